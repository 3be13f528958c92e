// The firmware-table searches in kernel-driver mode with user-space mapping
// disabled: every mapping, copy and unmapping is a request to the kernel
// support driver (request 0x801, functions 25, 49 and 26).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "biostest.h"

namespace {

using biostest::kWindow;
using biostest::Location;
using ::testing::HasSubstr;

using biostest::kEntryPoint;
using biostest::kStructures;
constexpr uint64_t kRoutingTable = 0xFD000;
// Lies in the first 0x30000 bytes of low memory, so a search with halved chunks meets it before
// the chunk that holds the failing page 0xFF000.
constexpr uint64_t kIscsiTable = 0xB0000;
constexpr UINT32 kMap = 25;
constexpr UINT32 kUnmap = 26;
constexpr UINT32 kCopyOut = 49;

class BiosDriverTest : public biostest::BiosTest {
 protected:
  BiosDriverTest() : BiosTest(Mode::DriverOnly) {}

  hwxsim::KernelSupportDriver& driver() { return machine_.kernelDriver(); }
  // Refused requests count too, so a failed mapping shows up as a map without an unmap.
  size_t Requests(UINT32 function) { return driver().CountRequests(0x801, function); }
  // Compares with the machine's RAM directly, not through the library, so a bad copy cannot
  // confirm itself. The range must be RAM: an empty span from RamAt is not caught here.
  bool SameAsRam(const void* bytes, uint64_t physical, size_t length) {
    return std::memcmp(bytes, machine_.memory().RamAt(physical, length).data(), length) == 0;
  }
};

TEST_F(BiosDriverTest, EverySearchMapsCopiesAndUnmapsThroughTheDriver) {
  AddAcpiTables({"FACP", "ASF!", "MCFG"});
  hwxsim::AddSmbiosTables(machine_, kEntryPoint, kStructures, std::vector<uint8_t>(0x40, 0x5A));
  hwxsim::AddIrqRoutingTable(machine_, kRoutingTable, 0x60);
  hwxsim::AddIscsiBootTable(machine_, kIscsiTable, {"VAREK", "SIMIBFT", 0x0308, 0x0401});
  // With user-space mapping on, a search could bypass the driver's copy requests and the counts
  // below would prove nothing.
  ASSERT_FALSE(HwxCanMapMemoryToUserSpace());

  const struct {
    const char* name;
    std::function<bool()> search;
  } searches[] = {
      {"MCFG", [] { return _HwxGetAcpiMcfgBaseAddress(hwxsim::kBiosArea) == kWindow; }},
      {"ASF",
       [this] {
         UINT32 length = 0;
         // 36 bytes is the table header alone, since AddAcpiTables gives this table an empty body.
         return _HwxGetAcpiAsfBaseAddress(&length, hwxsim::kBiosArea) == TableAt(1) && length == 36;
       }},
      {"BIOS tests",
       [] {
         return HwxTestBiosAcpi() == HWX_STATUS_SUCCESS && HwxTestBiosPciE() == HWX_STATUS_SUCCESS;
       }},
      {"SMBIOS",
       [this] {
         std::array<UINT8, HWX_SMBIOS_ENTRY_POINT_BYTES> entryPoint{};
         std::vector<UINT8> tables(0x40);
         UINT32 length = 0x40;
         return HwxGetSmbiosTables(entryPoint.data(), tables.data(), &length) ==
                    HWX_STATUS_SUCCESS &&
                SameAsRam(entryPoint.data(), kEntryPoint, entryPoint.size()) &&
                SameAsRam(tables.data(), kStructures, tables.size());
       }},
      {"IRQ routing",
       [this] {
         std::vector<UINT8> buffer(0x100);
         // The length goes in as the room in the buffer and comes back as the table's size, 0x60.
         UINT32 length = 0x100;
         return HwxGetPciIrqRoutingTable(buffer.data(), &length) == HWX_STATUS_SUCCESS &&
                length == 0x60 && SameAsRam(buffer.data(), kRoutingTable, length);
       }},
      {"iSCSI boot",
       [] {
         // The table's word 0x0401 is bus 4, device 0, function 1: 4 << 8 | 0 << 3 | 1. Function 2
         // would be 0x0402, which the table does not list.
         const HWX_DEVICE_LOCATION nic2 = Location(4, 0, 1);
         const HWX_DEVICE_LOCATION other = Location(4, 0, 2);
         return HwxIsAdapterIscsiBoot(&nic2) && !HwxIsAdapterIscsiBoot(&other);
       }},
  };
  for (const auto& s : searches) {
    // Requests pile up across searches; clearing them ties the counts to this one.
    driver().ClearRequests();
    EXPECT_TRUE(s.search()) << s.name;
    EXPECT_GT(Requests(kMap), 0u) << s.name;
    EXPECT_EQ(Requests(kUnmap), Requests(kMap)) << s.name;
    // One mapping may be read in several copies, so this is a lower bound, while unmaps must match
    // exactly.
    EXPECT_GE(Requests(kCopyOut), Requests(kMap)) << s.name;
    EXPECT_EQ(driver().mappings(), 0u) << s.name;
    EXPECT_EQ(platformtest::MappingsInUse(), 0u) << s.name;
  }
}

TEST_F(BiosDriverTest, RangesTheDriverCannotMapAreNeverReadThrough) {
  // An EFI machine: the root pointer from the system table.
  hwxsim::AddConfigurationWindow(machine_, kWindow, hwxsim::AcpiFirmware::Efi);
  EXPECT_EQ(_HwxGetAcpiMcfgBaseAddress(hwxsim::kBiosArea), kWindow);

  // A listed table the driver cannot map is skipped.
  ClearFirmware();
  AddAcpiTables({"FACP", "MCFG"});
  machine_.memory().FailMappings(TableAt(0), 1);
  EXPECT_EQ(_HwxGetAcpiMcfgBaseAddress(hwxsim::kBiosArea), kWindow);
  EXPECT_THAT(AcpiMessages(), HasSubstr("The physical address of Entry no. 0 is 0x000e0200\n"
                                        "The physical address of Entry no. 1 is 0x000e0300\n"));

  // The iSCSI chunks halve while the driver refuses them.
  ClearFirmware();
  hwxsim::AddIscsiBootTable(machine_, kIscsiTable, {});
  // The full chunk, 0xA0000 to 0xFFFFF, covers this page and is refused. Half of it, 0x30000 or
  // 196608 bytes, ends at 0xCFFFF and maps, and the table at 0xB0000 is inside.
  machine_.memory().FailMappings(0xFF000, 0x1000);
  driver().ClearRequests();
  EXPECT_EQ(_HwxFindIscsiIbftTable(), kIscsiTable);
  EXPECT_THAT(IscsiMessages(), HasSubstr("in 196608 byte chunks\n"));
  EXPECT_EQ(Requests(kMap), Requests(kUnmap) + 1) << "the refused 0x60000 bytes";

  // When no chunk size maps, nothing is read.
  machine_.memory().FailMappings(hwxsim::kLowMemory, 1);
  driver().ClearRequests();
  EXPECT_EQ(_HwxFindIscsiIbftTable(), 0u);
  // Each chunk size starts at the failing first byte, so each is refused: 393216 bytes, then nine
  // halvings down to 768, make ten requests.
  EXPECT_EQ(Requests(kMap), 10u);
  EXPECT_EQ(Requests(kUnmap) + Requests(kCopyOut), 0u);
}

}  // namespace
