/*
 * Answers program runs and kernel module removals from handlers registered by name, so no process
 * is started here and no module is unloaded. The fixed-answer overloads wrap their value in a
 * handler, and registering a name again replaces its earlier handler. A request is recorded before
 * its handler is looked up, so unscripted ones are on record too.
 */
#include "hwxsim/programs.h"

#include <cerrno>

namespace hwxsim {

void Programs::Script(std::string program, ProgramAnswer answer) {
  Script(std::move(program),
         [answer = std::move(answer)](const std::vector<std::string>&) { return answer; });
}

void Programs::Script(std::string program, ProgramHandler handler) {
  scripts_[std::move(program)] = std::move(handler);
}

void Programs::ScriptModuleRemoval(std::string module, int error) {
  ScriptModuleRemoval(std::move(module), [error](unsigned) { return error; });
}

void Programs::ScriptModuleRemoval(std::string module, ModuleRemovalHandler handler) {
  moduleRemovals_[std::move(module)] = std::move(handler);
}

int Programs::Run(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) {
    errno = EINVAL;
    return -1;
  }
  runs_.push_back(argv);
  const std::string& program = argv.front();
  auto script = scripts_.find(program);
  // A script for a bare name also serves a full path: "/sbin/tool" falls back to "tool". Without a
  // slash, rfind gives npos and npos + 1 wraps to 0, so the whole name is looked up again.
  if (script == scripts_.end()) script = scripts_.find(program.substr(program.rfind('/') + 1));
  // An unscripted program gives 127, the status a shell reports for a command it cannot find.
  const ProgramAnswer answer =
      script != scripts_.end() ? script->second(argv) : ProgramAnswer{127, ""};
  if (output != nullptr) *output = answer.output;
  return answer.status;
}

int Programs::DeleteModule(const char* name, unsigned flags) {
  removals_.push_back({name, flags});
  const auto scripted = moduleRemovals_.find(name);
  // Handlers return an errno value, with 0 for success; it is turned into the -1 and errno of a
  // system call below.
  const int error = scripted != moduleRemovals_.end() ? scripted->second(flags) : ENOENT;
  if (error == 0) return 0;
  errno = error;
  return -1;
}

void Programs::ClearRecords() {
  runs_.clear();
  removals_.clear();
}

}  // namespace hwxsim
