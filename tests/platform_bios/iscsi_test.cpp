// The iSCSI boot firmware table in low memory and the NICs it names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "biostest.h"

namespace {

using biostest::Location;
using ::testing::HasSubstr;
using ::testing::Not;

// NIC 1 at bus 3, device 1, function 0; NIC 2 at bus 4, device 0, function 1.
constexpr uint16_t kNic1 = 0x0308;
constexpr uint16_t kNic2 = 0x0401;
constexpr uint64_t kTable = 0xA1000;

class IscsiTest : public biostest::BiosTest {
 protected:
  void AddTable(uint64_t at, const char* oemId = "VAREK", const char* oemTableId = "SIMIBFT") {
    hwxsim::AddIscsiBootTable(machine_, at, {oemId, oemTableId, kNic1, kNic2});
  }
};

TEST_F(IscsiTest, TheTableNamesTheBootNicsByTheirLocationWords) {
  AddTable(kTable);
  const struct {
    HWX_DEVICE_LOCATION location;
    BOOLEAN boot;
    const char* tested;
  } cases[] = {
      {Location(3, 1, 0), TRUE, "Testing against nic 1 @ b/d/f = 3/1/0\n"},
      {Location(4, 0, 1), TRUE,
       "Testing against nic 1 @ b/d/f = 3/1/0\n"
       "Testing against nic 2 @ b/d/f = 4/0/1\n"},
      {Location(3, 1, 1), FALSE,
       "Testing against nic 1 @ b/d/f = 3/1/0\n"
       "Testing against nic 2 @ b/d/f = 4/0/1\n"},
      {Location(1, 3, 0), FALSE,
       "Testing against nic 1 @ b/d/f = 3/1/0\n"
       "Testing against nic 2 @ b/d/f = 4/0/1\n"},
  };
  for (const auto& c : cases) {
    ClearFirmware();
    AddTable(kTable);
    EXPECT_EQ(HwxIsAdapterIscsiBoot(&c.location), c.boot) << c.tested;
    EXPECT_EQ(IscsiMessages(), std::string("Testing adapter for iSCSI boot\n"
                                           "Scanning low mem for iBFT table in 393216 byte chunks\n"
                                           "Found a match for the table's signature. Checking for "
                                           "VAREK OEM ID\n"
                                           "OEM ID Matched. Returning address of the table.\n"
                                           "Found iSCSI table at address 0x000a1000\n"
                                           "Table was found. Comparing bus/dev/funcs.\n") +
                                   c.tested + "iSCSI table was " +
                                   (c.boot ? "Found\n" : "Not Found\n"));
  }
}

TEST_F(IscsiTest, WithoutATableOfTheOemNoAdapterBootsFromIt) {
  const HWX_DEVICE_LOCATION nic1 = Location(3, 1, 0);
  EXPECT_FALSE(HwxIsAdapterIscsiBoot(&nic1));
  EXPECT_THAT(IscsiMessages(), Not(HasSubstr("Table was found")));
  EXPECT_FALSE(HwxIsAdapterIscsiBoot(nullptr));

  // Another OEM's table is logged with its table ID and not used; the search
  // goes on to one of the OEM.
  AddTable(kTable, "OTHER", "FOREIGN");
  EXPECT_FALSE(HwxIsAdapterIscsiBoot(&nic1));
  EXPECT_THAT(IscsiMessages(), HasSubstr("OEM ID did not match (FOREIGN )\n"));
  // A table ID that fills its field is printed without what follows it.
  AddTable(kTable, "VAREX", "12345678");
  AddTable(0xC2000);
  EXPECT_EQ(_HwxFindIscsiIbftTable(), 0xC2000u);
  EXPECT_THAT(IscsiMessages(), HasSubstr("OEM ID did not match (12345678)\n"));
}

TEST_F(IscsiTest, TheChunkSizeHalvesWhileTheChunkCannotBeMapped) {
  const struct {
    uint64_t failing;    // a page whose mappings fail
    uint64_t table;      // where the table lies
    const char* chunks;  // the chunk size the search tells
    UINT64 found;
  } cases[] = {
      {0xFF000, 0xB0000, "196608", 0xB0000},
      // The second 0x30000-byte chunk holds the failing page: never scanned.
      {0xFF000, 0xE0000, "196608", 0},
      {0xA2000, 0xA4000, "6144", 0xA4000},
  };
  for (const auto& c : cases) {
    ClearFirmware();
    AddTable(c.table);
    machine_.memory().FailMappings(c.failing, 0x1000);
    EXPECT_EQ(_HwxFindIscsiIbftTable(), c.found) << c.chunks;
    EXPECT_THAT(IscsiMessages(), HasSubstr(std::string("Scanning low mem for iBFT table in ") +
                                           c.chunks + " byte chunks\n"));
  }

  // When no size can be mapped, there is no table.
  ClearFirmware();
  AddTable(kTable);
  machine_.memory().FailMappings(hwxsim::kLowMemory, 1);
  const HWX_DEVICE_LOCATION nic1 = Location(3, 1, 0);
  EXPECT_FALSE(HwxIsAdapterIscsiBoot(&nic1));
  EXPECT_EQ(IscsiMessages(),
            "Testing adapter for iSCSI boot\n"
            "Scanning low mem for iBFT table in 384 byte chunks\n"
            "HwxMmapFailed, cannot look for iSCSI table\n");
}

TEST_F(IscsiTest, AChunkIsScannedWhereAWholeTableFitsInIt) {
  // The last offset of a 0x60000-byte chunk from 0xA0000 below size - 470.
  AddTable(0xFFE20);
  EXPECT_EQ(_HwxFindIscsiIbftTable(), 0xFFE20u);
  EXPECT_EQ(_HwxScanMemoryForIscsiTable(0xFF000, 0xE20 + 470), 0u);
  EXPECT_EQ(_HwxScanMemoryForIscsiTable(0xFF000, 0xE20 + 471), 0xFFE20u);
  EXPECT_EQ(_HwxScanMemoryForIscsiTable(0xFF000, 470), 0u);
}

}  // namespace
