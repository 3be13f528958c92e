// Fixtures of the platform-layer tests: a simulated machine with the library's
// global state put back as the program starts, and a temporary working
// directory for the debug files that live in the working directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hwx/hwxadapter.h"
#include "hwx/hwxids.h"
#include "hwx/hwxtypes.h"
#include "hwxsim/machine.h"
#include "hwxsim/pci.h"

namespace platformtest {

// The flags the update tool initialises its adapters with.
constexpr UINT32 kToolFlags = HWX_INIT_FLAG_FLASH | HWX_INIT_FLAG_EEPROM;

// The debug print as the program starts: no masks, no stack, no files, no
// time origin. The driver log stream is closed, since it belongs to the host
// it was opened on.
void ResetDebugPrint();

// Makes a fresh temporary directory the working directory for its lifetime:
// relative paths ("./jxsdk.log", "JXSDK.LOG") reach the real file system even
// under a simulated machine.
class ScopedWorkingDirectory {
 public:
  ScopedWorkingDirectory();
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool Exists(const std::string& name) const;
  std::string Read(const std::string& name) const;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// A network controller function (class 0x020000) of the maker's card: the
// maker's vendor ID, the device ID, the card's subsystem IDs, revision 0, no
// BARs. A test changes what its machine needs.
hwxsim::PciFunctionSpec NetworkFunction(UINT16 device, UINT8 number = 0);

// The library's physical mappings that are in use.
UINT32 MappingsInUse();

// Releases every adapter the library holds.
void ReleaseAdapters();

// The line is among the messages; an empty line means that no message is
// there at all.
::testing::AssertionResult HasLineOrNone(const std::string& messages, const std::string& line);

// A root x86-64 simulated machine, installed for the test. The library's
// state is reset when the test ends, while the machine is still installed.
class PlatformTest : public ::testing::Test {
 protected:
  PlatformTest();
  ~PlatformTest() override;

  // The driver log file of the machine since the last mark ("" when it does
  // not exist).
  std::string DriverLog();
  // The driver log's lines written under exactly mask since the last mark,
  // without their prefix.
  std::string Messages(UINT32 mask);
  // Marks the end of the driver log: DriverLog and Messages show only what
  // is written after it, so each case of a table sees its own lines.
  void MarkMessages();

  hwxsim::Machine machine_;

 private:
  size_t messagesMark_ = 0;
  hwxsim::ScopedMachine installed_{machine_};
};

}  // namespace platformtest
