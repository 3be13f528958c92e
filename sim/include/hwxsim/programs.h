// Programs and kernel modules of a simulated machine.
//
// No program really runs. Every argument vector handed to the host is
// recorded, and the answer is what the test scripted for the program: an exit
// status and standard output, or a handler that sees the argument vector. A
// script matches argv[0] as given or by its base name ("insmod" answers
// "/sbin/insmod" too). A program without a script answers 127 with no output,
// as a shell does for a command it cannot find.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hwxsim {

struct ProgramAnswer {
  int status = 0;
  std::string output;
};

using ProgramHandler = std::function<ProgramAnswer(const std::vector<std::string>& argv)>;

struct ModuleRemoval {
  std::string name;
  unsigned flags = 0;
};

class Programs {
 public:
  void Script(std::string program, ProgramAnswer answer);
  void Script(std::string program, ProgramHandler handler);
  // delete_module of this module fails with error (0: succeeds), or with
  // what the handler answers for the flags. Modules without a script fail
  // with ENOENT, as for a module that is not loaded.
  void ScriptModuleRemoval(std::string module, int error);
  using ModuleRemovalHandler = std::function<int(unsigned flags)>;
  void ScriptModuleRemoval(std::string module, ModuleRemovalHandler handler);

  // The host's side: RunProgram and DeleteModule.
  int Run(const std::vector<std::string>& argv, std::string* output);
  int DeleteModule(const char* name, unsigned flags);

  const std::vector<std::vector<std::string>>& runs() const { return runs_; }
  const std::vector<ModuleRemoval>& removals() const { return removals_; }
  void ClearRecords();

 private:
  std::map<std::string, ProgramHandler> scripts_;
  std::map<std::string, ModuleRemovalHandler> moduleRemovals_;
  std::vector<std::vector<std::string>> runs_;
  std::vector<ModuleRemoval> removals_;
};

}  // namespace hwxsim
