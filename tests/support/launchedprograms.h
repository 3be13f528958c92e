// A program of the build run as a child process, as the launcher tests run
// the simulation programs: exactly the environment given, standard output
// and standard error caught.
#pragma once

#include <string>
#include <vector>

namespace launchedprograms {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not start or exit
  std::string output;
  std::string errors;
};

// Runs the program (a path) without arguments and with exactly this
// environment.
ProgramRun Run(const std::string& program, std::vector<std::string> environment);

// A text file's contents ("" when it cannot be read).
std::string ReadText(const std::string& path);

}  // namespace launchedprograms
