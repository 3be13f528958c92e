/*
 * Runs the tool as a child process and gathers what it leaves in files. The parent writes the
 * input text to .stdin, forks and waits; the child changes folder, sets two environment variables,
 * points its standard streams at files and executes the binary. The fixture makes one temporary
 * folder per test with the state folder inside it, so several runs within a test build on the
 * state the earlier ones left.
 */
#include "run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tooltest {
namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Each word is two bytes, low byte first: 0x34 0x12 reads as 0x1234. A file that cannot be read
// gives no words, and an odd last byte is dropped.
std::vector<uint16_t> ReadWords(const std::filesystem::path& path) {
  const std::string bytes = ReadText(path);
  std::vector<uint16_t> words(bytes.size() / 2);
  for (size_t index = 0; index < words.size(); ++index)
    words[index] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * index]) |
                                         static_cast<uint8_t>(bytes[2 * index + 1]) << 8);
  return words;
}

// In the child: the working folder, the machine, standard streams to files.
[[noreturn]] void Exec(const std::filesystem::path& work, const std::filesystem::path& state,
                       const std::string& machine, const std::vector<std::string>& arguments) {
  if (chdir(work.c_str()) != 0) _exit(126);
  setenv("HWX_SIM_MACHINE", (std::string(TOOL_MACHINES) + "/" + machine + ".json").c_str(), 1);
  setenv("HWX_SIM_STATE", state.c_str(), 1);
  const struct {
    const char* name;
    int fd;
    int flags;
  } streams[] = {{".stdin", 0, O_RDONLY},
                 {".stdout", 1, O_WRONLY | O_CREAT | O_TRUNC},
                 {".stderr", 2, O_WRONLY | O_CREAT | O_TRUNC}};
  for (const auto& stream : streams) {
    const int fd = open(stream.name, stream.flags, 0644);
    // Exit code 126 stands for a failed set-up step and 127 for a failed execv. _exit ends the
    // child without running the exit handlers or flushing the buffers it inherited from the test
    // process.
    if (fd < 0 || dup2(fd, stream.fd) < 0) _exit(126);
    close(fd);
  }
  std::vector<char*> argv = {const_cast<char*>(TARN_SIM)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(TARN_SIM, argv.data());
  _exit(127);
}

}  // namespace

void ToolTest::SetUp() {
  // mkdtemp replaces the X's in place, so this must be a writable array.
  char folder[] = "/tmp/tarn-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  work_ = folder;
  state_ = work_ / "state";
  std::filesystem::create_directory(state_);
}

void ToolTest::TearDown() { std::filesystem::remove_all(work_); }

Outcome RunTarn(const std::filesystem::path& work, const std::filesystem::path& state,
                const std::string& machine, const std::vector<std::string>& arguments,
                const std::string& input) {
  // The temporary stream closes at the end of this statement, so the input is complete before the
  // child opens it.
  std::ofstream(work / ".stdin") << input;
  Outcome run;
  const pid_t child = fork();
  if (child == 0) Exec(work, state, machine, arguments);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "cannot run " << TARN_SIM;
    return run;
  }
  // A child killed by signal 9 gives 137, as a shell would report it.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadText(work / ".stdout");
  run.err = ReadText(work / ".stderr");
  return run;
}

Outcome ToolTest::Tarn(const std::string& machine, const std::vector<std::string>& arguments,
                       const std::string& input) {
  return RunTarn(work_, state_, machine, arguments, input);
}

std::string ToolTest::File(const std::string& name) const { return ReadText(work_ / name); }

bool ToolTest::Exists(const std::string& name) const {
  return std::filesystem::exists(work_ / name);
}

std::vector<uint16_t> ToolTest::Nvm(const std::string& card) const {
  return ReadWords(state_ / (card + ".eeprom.bin"));
}

std::vector<uint8_t> ToolTest::Blob(const std::string& name) const {
  const std::string bytes = ReadText(state_ / name);
  return {bytes.begin(), bytes.end()};
}

std::vector<uint16_t> ToolTest::MachineNvm(const std::string& name) {
  return ReadWords(std::filesystem::path(TOOL_MACHINES) / (name + ".bin"));
}

}  // namespace tooltest
