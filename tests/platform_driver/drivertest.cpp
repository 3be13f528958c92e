/*
 * Puts the simulated driver into its starting state, runs the library's start with its output
 * captured, and filters the programs it ran.
 */
#include "drivertest.h"

#include <gtest/gtest.h>

namespace drivertest {

DriverTest::DriverTest() { HwxEnableDebugPrint(HWX_DEBUG_MASK_OS); }

void DriverTest::Install(bool loaded) {
  driver().Install();
  if (!loaded) return;
  driver().Load();
  driver().MakeNode();
}

HWX_STATUS DriverTest::Start(HWX_OS_INIT_OPTIONS options) {
  ::testing::internal::CaptureStdout();
  const HWX_STATUS status = HwxInitializeOsEx(options);
  // Replaces the text of an earlier start.
  output_ = ::testing::internal::GetCapturedStdout();
  return status;
}

std::vector<std::vector<std::string>> DriverTest::ModuleCommands() {
  std::vector<std::vector<std::string>> commands;
  // front() needs a non-empty vector, so each run must at least name its program.
  for (const std::vector<std::string>& argv : machine_.programs().runs())
    if (argv.front() != "/bin/sh") commands.push_back(argv);
  return commands;
}

}  // namespace drivertest
