/*
 * Gives each test a clean library and a scratch directory, and reads the driver log back for it.
 * PlatformTest resets the debug print on both sides of a test and shuts the library down in
 * between. The log helpers share one mark: MarkMessages moves it, DriverLog cuts the log there and
 * Messages filters what remains.
 */
#include "platformtest.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "adapters_i.h"
#include "linux/library/linuxlibraryos_i.h"
#include "os_i.h"

namespace platformtest {

void ResetDebugPrint() {
  HwxDebugPrintCloseFile();
  _HwxSdkDebugPrintCloseFile();
  _HwxDebugPrintCloseDriverLog();
  Global_DebugPrintMask = 0;
  Global_SdkDebugPrintMask = 0;
  std::fill(std::begin(Global_DebugMaskStack), std::end(Global_DebugMaskStack), 0);
  Global_DebugMaskStackIndex = 0;
  Global_FileDebugPrintEnabled = 0;
  Global_SdkDebugPrintEnabled = 0;
  Global_DebugPrintToSyslog = 0;
  Global_DebugPrintTimeOrigin = 0;
}

ScopedWorkingDirectory::ScopedWorkingDirectory() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "hwx-platform-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  // Leaves the directory before deleting it, so the process is not left in a removed one.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool ScopedWorkingDirectory::Exists(const std::string& name) const {
  // symlink_status does not follow links, so a link whose target is missing still counts as
  // existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path_ / name));
}

std::string ScopedWorkingDirectory::Read(const std::string& name) const {
  std::ifstream file(path_ / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

hwxsim::PciFunctionSpec NetworkFunction(UINT16 device, UINT8 number) {
  hwxsim::PciFunctionSpec spec;
  spec.function = number;
  spec.vendor = HWX_MAKER_VENDOR_ID;
  spec.device = device;
  spec.subsystemVendor = HWX_CARD_SUBSYSTEM_VENDOR_ID;
  spec.subsystemDevice = HWX_CARD_SUBSYSTEM_ID;
  spec.classCode = 0x020000;
  return spec;
}

UINT32 MappingsInUse() {
  return static_cast<UINT32>(std::count_if(
      std::begin(Global_OsVariables.MappingTable), std::end(Global_OsVariables.MappingTable),
      [](const HWX_MEMORY_MAPPING& record) { return record.InUse != 0; }));
}

void ReleaseAdapters() {
  for (HWX_ADAPTER_HANDLE handle : Global_HwxAdapters)
    if (handle != nullptr) HwxReleaseAdapter(handle);
}

PlatformTest::PlatformTest() { ResetDebugPrint(); }

// This body runs before the members are destroyed, so the shutdown still reaches the simulated
// machine and not the real host.
PlatformTest::~PlatformTest() {
  HwxExitOs();
  _HwxOsSpecInitializeGlobalPointers();
  ResetDebugPrint();
}

::testing::AssertionResult HasLineOrNone(const std::string& messages, const std::string& line) {
  // Every string contains the empty one, so a plain search would accept an empty line against any
  // log; it is tested separately.
  const bool found = line.empty() ? messages.empty() : messages.find(line) != std::string::npos;
  if (found) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << (line.empty() ? "expected no message" : "expected \"" + line + "\"") << " in:\n"
         << messages;
}

std::string PlatformTest::DriverLog() {
  hwxsim::FileTree& files = machine_.files();
  if (!files.Exists("/var/log/jxmod.log")) return "";
  const std::string log = files.ReadFile("/var/log/jxmod.log");
  // A log shorter than the mark was started afresh: all of it is new.
  return log.size() < messagesMark_ ? log : log.substr(messagesMark_);
}

void PlatformTest::MarkMessages() {
  // Without this reset DriverLog would return only the tail: with the mark at 100 and a log of 150
  // bytes, the new mark would be 50 and old lines would show again.
  messagesMark_ = 0;
  messagesMark_ = DriverLog().size();
}

std::string PlatformTest::Messages(UINT32 mask) {
  // Each line starts with "%08x:%05d: ": the mask and the time.
  constexpr size_t kMaskDigits = 8;
  // Eight digits, the colon and the terminating null: ten bytes.
  char prefix[kMaskDigits + 2];
  snprintf(prefix, sizeof prefix, "%08x:", mask);
  std::istringstream log(DriverLog());
  std::string messages;
  for (std::string line; std::getline(log, line);) {
    if (line.compare(0, kMaskDigits + 1, prefix) != 0) continue;
    // The colon after the mask is followed directly by the time, so the first ": " ends the
    // prefix: "00000010:00042: link up" gives "link up".
    messages += line.substr(line.find(": ") + 2) + "\n";
  }
  return messages;
}

}  // namespace platformtest
