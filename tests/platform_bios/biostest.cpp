/*
 * Builds the machine the firmware-table tests run on and puts tables into its memory. The
 * constructor adds low memory before it starts the library, either driverless or through a loaded
 * kernel support driver. A test then places tables or patches single words, runs a search and
 * calls ClearFirmware before its next case. The destructor checks that no mapping was left behind.
 */
#include "biostest.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

namespace biostest {

BiosTest::BiosTest(Mode mode) {
  hwxsim::AddLowMemory(machine_);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_PCI | HWX_DEBUG_MASK_ADAPTER_ATTACH);
  if (mode == Mode::Driverless) {
    EXPECT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
    return;
  }
  hwxsim::KernelSupportDriver& driver = machine_.kernelDriver();
  driver.Install();
  driver.Load();
  driver.MakeNode();
  // The start tells the console about the driver.
  ::testing::internal::CaptureStdout();
  const HWX_STATUS status = HwxInitializeOsEx({0, 0, 0});
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, HWX_STATUS_SUCCESS);
  HwxDisableMapMemoryToUserSpace();
}

BiosTest::~BiosTest() {
  EXPECT_EQ(platformtest::MappingsInUse(), 0u);
  EXPECT_EQ(machine_.kernelDriver().mappings(), 0u);
}

void BiosTest::AddAcpiTables(std::initializer_list<const char*> signatures) {
  std::vector<uint32_t> entries;
  for (const char* signature : signatures) {
    // The index is the number of tables so far: the first lands at 0xE0200, the second at 0xE0300.
    const uint32_t at = TableAt(entries.size());
    if (std::strcmp(signature, "MCFG") == 0)
      hwxsim::AddMcfgTable(machine_, at, kWindow);
    else
      hwxsim::AddAcpiTable(machine_, at, signature);
    entries.push_back(at);
  }
  hwxsim::AddRootTable(machine_, kRootTable, entries);
  hwxsim::AddRootPointer(machine_, kRootPointer, static_cast<uint32_t>(kRootTable));
}

void BiosTest::Poke32(uint64_t physical, uint32_t value) {
  const std::span<uint8_t> ram = machine_.memory().RamAt(physical, sizeof value);
  // A fatal assertion leaves only this function; the calling test goes on.
  ASSERT_FALSE(ram.empty());
  std::memcpy(ram.data(), &value, sizeof value);
}

void BiosTest::ClearFirmware() {
  const std::span<uint8_t> low =
      machine_.memory().RamAt(hwxsim::kLowMemory, hwxsim::kLowMemoryBytes);
  // Tables above low memory stay in RAM, but the pointers to them go.
  std::fill(low.begin(), low.end(), 0);
  machine_.memory().ClearMappingFaults();
  hwxsim::FileTree& files = machine_.files();
  if (files.Exists(hwxsim::kEfiSystemTablePath)) files.Remove(hwxsim::kEfiSystemTablePath);
  if (files.Exists("/var/log/jxmod.log")) files.WriteFile("/var/log/jxmod.log", "");
}

}  // namespace biostest
