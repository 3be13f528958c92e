// The flash-chip table, its lookups and the population of FlashInfo.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hwx/hwx.h"
#include "hwxflash.h"

namespace {

// Walks the whole table, so a row added later is checked without touching the test. The set
// catches an identifier used twice, which would leave one of the two rows out of reach for a
// lookup by identifier.
TEST(FlashChipTableTest, IdentifiersAreUniqueAndEveryRowIsComplete) {
  std::set<UINT16> ids;
  for (const HWX_FLASH_CHIP_INFORMATION& row : Global_FlashChipTable) {
    SCOPED_TRACE(row.FlashId);
    EXPECT_TRUE(ids.insert(row.FlashId).second) << "duplicate identifier";
    // Has to end the test on failure, because building a std::string from a null pointer is
    // undefined.
    ASSERT_NE(row.StringName, nullptr);
    EXPECT_FALSE(std::string(row.StringName).empty());
    EXPECT_LE(row.Strategy, HWX_FLASH_DUMMY_STRATEGY);
    EXPECT_NE(row.BulkWrite, 0);
    // A sector size of 0 means that the part has no such sector and needs no opcode; a size
    // without an opcode could not be erased.
    EXPECT_TRUE(row.SmallSectorSize == 0 || row.SmallSectorErase != 0) << "small sector opcode";
    EXPECT_TRUE(row.LargeSectorSize == 0 || row.LargeSectorErase != 0) << "large sector opcode";
    const CHAR* name = nullptr;
    EXPECT_EQ(_HwxLookupFlashChipIdAndStatus(row.FlashId, &name), HWX_STATUS_SUCCESS)
        << "a row's identifier means a part";
  }
  // The generic row has a fixed place at the head of the table.
  EXPECT_EQ(Global_FlashChipTable[0].FlashId, HWX_GENERIC_FLASH_ID);
}

// The identifier goes in and comes out: for the unknown 0x1234 the lookup answers FALSE, changes
// the identifier to the generic one and still hands back a usable row.
TEST(FlashChipTableTest, LookupFindsTheRowOrGivesTheGenericOne) {
  struct Case {
    UINT16 id;
    BOOLEAN found;
    UINT16 idAfter;
    const char* name;
    UINT32 size;
  };
  const Case cases[] = {
      {0x2020, TRUE, 0x2020, "Numonyx M25P Family", 0},
      {0xBF41, TRUE, 0xBF41, "SST 25VF016B", 0x200000},
      {0x1C30, TRUE, 0x1C30, "EON EN25Q  Family", 0},
      {0xFEFE, TRUE, 0xFEFE, "40G Protected Flash", 0},
      {0x1234, FALSE, HWX_GENERIC_FLASH_ID, "Generic JEDEC Flash", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A copy, because the lookup may overwrite it while the case has to keep its value.
    UINT16 id = c.id;
    const HWX_FLASH_CHIP_INFORMATION* row = nullptr;
    EXPECT_EQ(_HwxGetFlashChipInformationById(&id, &row), c.found);
    EXPECT_EQ(id, c.idAfter);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->StringName, c.name);
    EXPECT_EQ(row->FlashSize, c.size);
  }
}

TEST(FlashChipTableTest, NoFlashIdentifiersHaveNoName) {
  for (const UINT16 id : {0x0000, 0x9090, 0x9292, 0xE700, 0xFFFF}) {
    // Starts out non-null, so that the null afterwards shows that the lookup cleared it.
    const CHAR* name = "unchanged";
    EXPECT_EQ(_HwxLookupFlashChipIdAndStatus(id, &name), HWX_STATUS_NO_FLASH) << id;
    EXPECT_EQ(name, nullptr);
  }
  // The name is optional; leaving it out does not change the status.
  EXPECT_EQ(_HwxLookupFlashChipIdAndStatus(0x9292, nullptr), HWX_STATUS_NO_FLASH);
}

TEST(FlashInformationTest, PopulateCopiesTheRowWithTheCallersSize) {
  struct Case {
    UINT16 id;
    UINT32 size;
  };
  for (const Case c : {Case{0xBF41, 0x200000}, Case{0xC220, 0x400000}}) {
    HWX_ADAPTER_STRUCTURE adapter{};
    // Set beforehand to a value unlike either case's size, so that an overwrite by the populate
    // call would show.
    adapter.FlashInfo.UsableFlashSize = 0x10000;
    UINT16 id = c.id;
    const HWX_FLASH_CHIP_INFORMATION* row = nullptr;
    ASSERT_TRUE(_HwxGetFlashChipInformationById(&id, &row));
    ASSERT_EQ(_HwxSerialPopulateFlashInformation(&adapter, row, c.size), HWX_STATUS_SUCCESS);
    const HWX_FLASH_INFORMATION& info = adapter.FlashInfo;
    EXPECT_EQ(info.FlashId, c.id);
    EXPECT_TRUE(info.SerialFlash);
    EXPECT_EQ(info.ActualFlashSize, c.size);
    // The caller's size, and not the row's, ends up in the copied chip information as well.
    EXPECT_EQ(info.FlashChipInfo.FlashSize, c.size);
    EXPECT_EQ(info.UsableFlashSize, 0x10000u) << "the family's";
    EXPECT_EQ(info.FlashChipInfo.LargeSectorSize, row->LargeSectorSize);
    EXPECT_EQ(info.FlashChipInfo.Strategy, row->Strategy);
    EXPECT_STREQ(info.FlashChipInfo.StringName, row->StringName);
  }
  EXPECT_EQ(Global_FlashChipTable[38].LargeSectorSize, 0x1000Au);
  EXPECT_EQ(Global_FlashChipTable[38].Strategy, HWX_FLASH_SST_STRATEGY);

  HWX_ADAPTER_STRUCTURE adapter{};
  EXPECT_EQ(_HwxSerialPopulateFlashInformation(&adapter, nullptr, 1), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxSerialPopulateFlashInformation(nullptr, &Global_FlashChipTable[1], 1),
            HWX_STATUS_INVALID_PARAMETER);
  // The structure started zeroed, so the flag still being FALSE shows that the refused call did
  // not mark the flash as serial.
  EXPECT_FALSE(adapter.FlashInfo.SerialFlash);
}

}  // namespace
