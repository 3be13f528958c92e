// The memory-mapped configuration window: its base from the ACPI MCFG table,
// the window address of a function, and accesses through it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "hwxbios_i.h"
#include "hwxsim/firmware.h"
#include "pcietest.h"
#include "pciexp_i.h"

namespace {

using pcietest::Location;
using ::testing::HasSubstr;

// The window spans 256 MiB: 256 buses, 32 devices and 8 functions of 4096 bytes. From this base it
// runs up to 0xEFFFFFFF, so the last function's page starts at 0xEFFFF000.
constexpr UINT32 kConfigWindow = 0xE0000000;

class PcieWindowTest : public pcietest::PcieMachineTest {
 protected:
  PcieWindowTest() {
    // Function 1 has to exist on this card, because nic1_ names it and the next line writes to it.
    card_ = &AddCard("nic", 3, 0, 2);
    // Marks the last dword of the extended space: byte 0xFFC is dword index 1023, the highest
    // index a 32-bit access accepts.
    card_->function(1)->config().Set(0xFFC, 4, 0xCAFEF00D);
  }

  // The machine's firmware: the BIOS area, with the tables or without.
  void WithWindow() { hwxsim::AddConfigurationWindow(machine_, kConfigWindow); }
  // Plain RAM with no tables in it, so a search runs through readable memory and finds nothing.
  // Tables can still be added on top later.
  void WithoutTables() { machine_.AddRam(hwxsim::kBiosArea, hwxsim::kBiosAreaBytes); }

  hwxsim::Card* card_ = nullptr;
  // Function 1 rather than 0, so a lost function number would show as a wrong address: function 1
  // adds 0x1000.
  const HWX_DEVICE_LOCATION nic1_ = Location(3, 0, 1);
};

// The address is base + (bus << 20) + (device << 15) + (function << 12). Bus 3, function 1 gives
// 0xE0000000 + 0x300000 + 0x1000 = 0xE0301000; device 0x1C gives 0x1C << 15 = 0xE0000.
TEST_F(PcieWindowTest, AFunctionsWindowAddressFollowsBusDeviceAndFunction) {
  WithWindow();
  const struct {
    HWX_DEVICE_LOCATION location;
    UINT32 address;
  } cases[] = {
      {Location(0, 0, 0), 0xE0000000},    {Location(3, 0, 1), 0xE0301000},
      {Location(0, 0x1C, 0), 0xE00E0000}, {Location(255, 31, 7), 0xEFFFF000},
      {Location(3, 0, 1, 1), 0xE0301000},  // the segment is not used
  };
  for (const auto& c : cases) {
    UINT32 address = 0;
    EXPECT_EQ(_HwxGetPciExpressBaseAddress(c.location, &address), HWX_STATUS_SUCCESS);
    EXPECT_EQ(address, c.address);
  }
  UINT32 base = 0;
  // The variant without a location hands out the bare base, with no function offset added.
  EXPECT_EQ(HwxGetPciExpressBaseAddress(&base), HWX_STATUS_SUCCESS);
  EXPECT_EQ(base, kConfigWindow);
  EXPECT_EQ(HwxGetPciExpressBaseAddress(nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxGetPciExpressBaseAddress(nic1_, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

// The log proves the order of the walk, so the first call must be the one that searches; later
// calls answer from the kept base.
TEST_F(PcieWindowTest, TheBaseIsSearchedOnceAndThenKept) {
  WithWindow();
  UINT32 base = 0;
  EXPECT_EQ(HwxGetPciExpressBaseAddress(&base), HWX_STATUS_SUCCESS);
  // The root table lists another table first: the walk passes over it.
  EXPECT_THAT(PciMessages(), HasSubstr("max entries in hex 2\n"
                                       "The physical address of Entry no. 0 is 0x000e0200\n"
                                       "Some signature found\n"
                                       "ASF signature does not match\n"
                                       "The physical address of Entry no. 1 is 0x000e0300\n"
                                       "Some signature found\n"
                                       "Mcfg ACPI table Base Address = E0000000\n"
                                       "PCI-E Base Address for current adapter = E0000000\n"));
  EXPECT_EQ(Global_AcpiMcfgBaseAddrValid, 1);

  // Kept: tables that change later are not read again.
  hwxsim::AddConfigurationWindow(machine_, 0xD0000000);
  // The tables now name 0xD0000000, so getting 0xE0000000 back shows that the kept value wins.
  EXPECT_EQ(HwxGetPciExpressBaseAddress(&base), HWX_STATUS_SUCCESS);
  EXPECT_EQ(base, kConfigWindow);
  EXPECT_THAT(DriverLog(),
              HasSubstr("Mcfg ACPI table Base Address was already found = E0000000\n"));
}

// A failed search is not remembered, unlike a successful one, so firmware tables that turn up
// later are still found.
TEST_F(PcieWindowTest, WithoutAnMcfgTableTheBaseIsSearchedAgainNextTime) {
  WithoutTables();
  // A marker value: on failure the caller's variable must stay as it was.
  UINT32 base = 0x5A5A5A5A;
  EXPECT_EQ(HwxGetPciExpressBaseAddress(&base), HWX_STATUS_ACPI_TABLE_NOT_FOUND);
  EXPECT_EQ(base, 0x5A5A5A5Au);
  EXPECT_THAT(PciMessages(), HasSubstr("Mcfg ACPI table not found\n"));
  UINT32 value = 0;
  EXPECT_EQ(_HwxGenericReadPciExConfig32(nic1_, 0, &value), HWX_STATUS_ACPI_TABLE_NOT_FOUND);
  // Cleared so that the check below sees the configuration writes of the next call alone.
  machine_.log().Clear();
  // The register argument counts dwords, hence 0x3C / 4 = 15. Without a base the call must fail
  // before it writes anything.
  EXPECT_EQ(_HwxGenericWritePciExConfig32(nic1_, 0x3C / 4, 0), HWX_STATUS_ACPI_TABLE_NOT_FOUND);
  EXPECT_TRUE(ConfigWrites("nic").empty());

  hwxsim::AddConfigurationWindow(machine_, kConfigWindow);
  EXPECT_EQ(HwxGetPciExpressBaseAddress(&base), HWX_STATUS_SUCCESS);
  EXPECT_EQ(base, kConfigWindow);
}

TEST_F(PcieWindowTest, ReadsThroughTheWindowSeeTheConfigurationSpace) {
  WithWindow();
  UINT32 value = 0;
  EXPECT_EQ(_HwxGenericReadPciExConfig32(nic1_, 0, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x73121F3Au);
  EXPECT_EQ(_HwxGenericReadPciExConfig32(nic1_, 1023, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xCAFEF00Du);
  // Index 1024 would be byte 4096, the first one past the function's configuration space.
  EXPECT_EQ(_HwxGenericReadPciExConfig32(nic1_, 1024, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxGenericReadPciExConfig32(nic1_, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);

  std::array<UINT8, 4096> window{};
  std::array<UINT8, 4096> sysfs{};
  // The same 4096 bytes are fetched by both routes, through the window and through sysfs, and must
  // agree byte for byte.
  EXPECT_EQ(_HwxGenericReadPciExConfigSpace(nic1_, 0, 4096, window.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxReadPciExConfigspace(nic1_, 0, 4096, sysfs.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(window, sysfs);
  UINT8 bytes[5] = {};
  // Neither offset nor length needs alignment: 4091 + 5 = 4096 ends exactly at the limit, while
  // 4092 + 5 = 4097 is refused.
  EXPECT_EQ(_HwxGenericReadPciExConfigSpace(nic1_, 4091, 5, bytes), HWX_STATUS_SUCCESS);
  EXPECT_EQ(0, std::memcmp(bytes, sysfs.data() + 4091, 5));
  EXPECT_EQ(_HwxGenericReadPciExConfigSpace(nic1_, 4092, 5, bytes), HWX_STATUS_INVALID_PARAMETER);
  // The offset itself must lie below 4096, so even an empty read at 4096 is an error.
  EXPECT_EQ(_HwxGenericReadPciExConfigSpace(nic1_, 4096, 0, bytes), HWX_STATUS_INVALID_PARAMETER);

  // An absent function reads as all ones with a success status, so callers must look at the value
  // to detect it.
  EXPECT_EQ(_HwxGenericReadPciExConfig32(Location(9, 0, 0), 0, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xFFFFFFFFu) << "nothing answers there";
}

TEST_F(PcieWindowTest, DriverlessWindowWritesGoThroughSysfs) {
  WithWindow();
  EXPECT_EQ(_HwxGenericWritePciExConfig32(nic1_, 0x100 / 4, 0x11223344), HWX_STATUS_SUCCESS);
  EXPECT_EQ(card_->function(1)->config().Read(0x100, 4), 0x11223344u);
  EXPECT_THAT(PciMessages(), HasSubstr("PCI-E write 0x11223344 to DWORD 0x0040, Phys: 0xe0301100 - "
                                       "PCI-E Base: 0xe0301000, PCI-E Byte Offset: 0x00000100\n"));
  const UINT8 bytes[3] = {0xAA, 0xBB, 0xCC};
  // An odd start is split into aligned pieces: one byte at 0x101, then two at 0x102. Byte 0x100
  // keeps its 0x44 from the write above, which gives 0xCCBBAA44.
  EXPECT_EQ(_HwxGenericWritePciExConfigSpace(nic1_, 0x101, sizeof bytes, bytes),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(card_->function(1)->config().Read(0x100, 4), 0xCCBBAA44u);
  // Entries are function, offset and size. The first is the dword write from the start of the
  // test, as the log was not cleared in between.
  EXPECT_EQ(ConfigWrites("nic"), (std::vector<Write>{{1, 0x100, 4}, {1, 0x101, 1}, {1, 0x102, 2}}));

  // Where sysfs has no such function, the write fails instead of vanishing.
  EXPECT_EQ(_HwxGenericWritePciExConfig32(Location(9, 0, 0), 0, 0), HWX_STATUS_INVALID_PCI_SLOT);
  EXPECT_EQ(_HwxGenericWritePciExConfig32(nic1_, 1024, 0), HWX_STATUS_INVALID_PARAMETER);
  // 4095 + 2 = 4097 crosses the end; the write has the same limit as the read.
  EXPECT_EQ(_HwxGenericWritePciExConfigSpace(nic1_, 4095, 2, bytes), HWX_STATUS_INVALID_PARAMETER);
}

// The search returns the physical address of the signature, or 0 when there is none, so 0 can't
// stand for a valid hit.
TEST_F(PcieWindowTest, TheRootPointerIsSearchedInSixteenByteSteps) {
  std::span<uint8_t> area = machine_.AddRam(hwxsim::kBiosArea, hwxsim::kBiosAreaBytes);
  // Eight characters are copied without a terminator; the trailing blank belongs to the signature.
  // Offset 0x1008 is 8 past a step, so the search must miss it.
  std::memcpy(area.data() + 0x1008, "RSD PTR ", 8);  // not on a 16-byte boundary
  EXPECT_EQ(_HwxFindRsdPtrStructureTable(hwxsim::kBiosArea), 0u);
  std::memcpy(area.data() + 0x1FFF0, "RSD PTR ", 8);  // the last step
  EXPECT_EQ(_HwxFindRsdPtrStructureTable(hwxsim::kBiosArea), hwxsim::kBiosArea + 0x1FFF0);
  // From here a search of the same length would run past the top of the 64-bit address range; the
  // answer is 0, as for a missing signature.
  EXPECT_EQ(_HwxFindRsdPtrStructureTable(UINT64_MAX - 0x1000), 0u);
}

}  // namespace
