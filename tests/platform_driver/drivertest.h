// The kernel support driver tests' fixture: a root x86-64 machine whose
// kernel support driver a test sets up (absent at first), with the library's
// start captured and its driver-client messages (mask 0x4000) in the driver
// log.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "hwx/hwx.h"
#include "hwxioctllib.h"
#include "hwxsim/kerneldriver.h"
#include "platformtest.h"

namespace drivertest {

constexpr HWX_OS_INIT_OPTIONS kDriverOnly = {0, 0, 0};
constexpr HWX_OS_INIT_OPTIONS kDriverOrDriverless = {0, 1, 0};
constexpr HWX_OS_INIT_OPTIONS kAnyVersion = {0, 0, 1};

class DriverTest : public platformtest::PlatformTest {
 protected:
  DriverTest();

  hwxsim::KernelSupportDriver& driver() { return machine_.kernelDriver(); }
  // Installs the module file; loaded: also loads it and makes its node, as
  // a machine that runs the driver already has them.
  void Install(bool loaded = false);
  // Starts the library; its standard output lands in output_.
  HWX_STATUS Start(HWX_OS_INIT_OPTIONS options);
  // The argument vectors of the programs the library ran, other than the
  // shell.
  std::vector<std::vector<std::string>> ModuleCommands();

  std::string output_;
};

}  // namespace drivertest
