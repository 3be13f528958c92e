/*
 * Launches a program with posix_spawn and gathers what it leaves behind. The child's standard
 * output and error go to two files in a fresh temporary folder, which are read only after the
 * child has been waited for, and the folder is then removed. Using files instead of pipes means
 * that a child with much output cannot block on a full pipe.
 */
#include "launchedprograms.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace launchedprograms {

std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

ProgramRun Run(const std::string& program, std::vector<std::string> environment) {
  char pattern[] = "/tmp/hwxsim-run-XXXXXX";
  EXPECT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, (folder + "/out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (folder + "/err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The pointers lead into the strings of the by-value parameter, which outlives the spawn; the
  // closing null ends the list.
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  pid_t child = 0;
  ProgramRun run;
  if (::posix_spawn(&child, path.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status and keeps -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.output = ReadText(folder + "/out");
  run.errors = ReadText(folder + "/err");
  std::filesystem::remove_all(folder);
  return run;
}

}  // namespace launchedprograms
