// The generic layer's default rows: each fills one slot for every adapter,
// a family's rows go over them, and a family row replaces or empties a
// default.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "hwxflash.h"
#include "slotdefaults_i.h"

namespace {

using DefaultsTable = HWX_NDI_FUNCTION_TABLE;

// The slots of the table as an array of pointers, to find what a row wrote.
constexpr size_t kDefaultsSlotCount = sizeof(DefaultsTable) / sizeof(void*);
const void* DefaultsSlotAt(const DefaultsTable& table, size_t slot) {
  const void* value = nullptr;
  std::memcpy(&value, reinterpret_cast<const char*>(&table) + slot * sizeof(void*), sizeof(void*));
  return value;
}

HWX_STATUS FamilyReadFlash32(HWX_ADAPTER_HANDLE, UINT32, UINT32* value) {
  *value = 0x5A5A5A5A;
  return HWX_STATUS_SUCCESS;
}

TEST(SlotDefaultRows, EachFillsItsOwnSlotWithAFunctionForEveryAdapter) {
  std::set<size_t> filled;
  for (const HwxFillRow& row : _HwxDefaultFillRows()) {
    EXPECT_EQ(row.When.First, kHwxEveryAdapter.First);
    EXPECT_EQ(row.When.Last, kHwxEveryAdapter.Last);
    EXPECT_EQ(row.When.Need, 0u);
    DefaultsTable table{};
    row.Write(table);
    size_t written = 0;
    for (size_t slot = 0; slot < kDefaultsSlotCount; ++slot) {
      if (DefaultsSlotAt(table, slot) == nullptr) continue;
      ++written;
      EXPECT_TRUE(filled.insert(slot).second) << "slot " << slot << " has two defaults";
    }
    EXPECT_EQ(written, 1u);
  }
}

TEST(SlotDefaultRows, AFamilyRowReplacesOrEmptiesADefaultAndTheRestStay) {
  const HwxFillRow rows[] = {
      {HwxFill<&DefaultsTable::HwxFuncReadFlash32, FamilyReadFlash32>, kHwxEveryAdapter},
      {HwxEmpty<&DefaultsTable::HwxFuncReadMsixMemory32>, kHwxEveryAdapter},
  };
  DefaultsTable table{};
  _HwxApplyFillRowsOverDefaults(table, rows, 0x30002, 0);
  EXPECT_EQ(table.HwxFuncReadFlash32, FamilyReadFlash32);
  EXPECT_EQ(table.HwxFuncReadMsixMemory32, nullptr);
  EXPECT_EQ(table.HwxFuncVerifyFlash, _HwxVerifyFlash);
  EXPECT_EQ(table.HwxFuncReadFlash16, HwxMemReadFlash16);
  // A slot no default fills stays as the family left it.
  EXPECT_EQ(table.HwxFuncGetMsixMemorySize, nullptr);
}

}  // namespace
