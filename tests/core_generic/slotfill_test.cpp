// The generic dispatch-table filler: which rows apply to an adapter (its MAC
// type within a row's range, every fact the row needs), and the order in
// which they write.
#include <gtest/gtest.h>

#include "slotfill_i.h"

namespace {

using FillTable = HWX_NDI_FUNCTION_TABLE;

// Applies rows to a dispatch table and reads the result back through one slot. A row pairs a
// writer with a condition: an inclusive range of MAC types and a mask of needed facts. The rows
// are tried in array order and the last one that applies decides the slot, so the functions return
// 1, 2 and 3 to show which row that was.
UINT32 FirstFamily(HWX_ADAPTER_HANDLE) { return 1; }
UINT32 SecondFamily(HWX_ADAPTER_HANDLE) { return 2; }
UINT32 ThirdFamily(HWX_ADAPTER_HANDLE) { return 3; }

// The three writers target the same slot on purpose; on different slots their order would leave no
// trace.
constexpr HwxSlotWriter kFirst = _HwxFillSlot<&FillTable::HwxFuncGetMsixMemorySize, FirstFamily>;
constexpr HwxSlotWriter kSecond = _HwxFillSlot<&FillTable::HwxFuncGetMsixMemorySize, SecondFamily>;
constexpr HwxSlotWriter kThird = _HwxFillSlot<&FillTable::HwxFuncGetMsixMemorySize, ThirdFamily>;

constexpr HwxFillCondition kAnyType = {kHwxLowestMacType, kHwxHighestMacType, 0};

TEST(SlotFillRows, AnAdapterTakesARowOnlyWithinItsRangeAndWithAllItsFacts) {
  // Need 0x5 asks for bits 0 and 2 together: facts 0xF hold both and apply, while 0x4 and 0x1 hold
  // one each and do not. Both ends of the range, 0x10 and 0x12, belong to it.
  constexpr HwxFillCondition kRange = {0x10, 0x12, 0x5};
  const struct {
    HWX_MAC_TYPE Type;
    UINT32 Facts;
    bool Applies;
  } cases[] = {
      {0x10, 0x5, true},  {0x12, 0x5, true},  {0x11, 0xF, true},  {0x0F, 0x5, false},
      {0x13, 0x5, false}, {0x11, 0x4, false}, {0x11, 0x1, false}, {0x11, 0x0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_HwxFillRowApplies(kRange, c.Type, c.Facts), c.Applies)
        << std::hex << c.Type << " facts " << c.Facts;
  EXPECT_TRUE(_HwxFillRowApplies(kAnyType, kHwxHighestMacType, 0));
  EXPECT_TRUE(_HwxFillRowApplies(kAnyType, kHwxLowestMacType, 0));
}

TEST(SlotFillRows, ALaterRowThatAppliesReplacesAnEarlierOne) {
  const HwxFillRow rows[] = {
      {kFirst, kAnyType},
      {kSecond, {0x20, 0x20, 0}},
      {kThird, {kHwxLowestMacType, kHwxHighestMacType, 0x2}},
  };
  // Type 0x20 with fact 0x2 meets all three conditions, and the third row wins with 3. Type 0x10
  // with facts 0x3 skips the second row and also ends at 3.
  const struct {
    HWX_MAC_TYPE Type;
    UINT32 Facts;
    UINT32 Answer;
  } cases[] = {{0x10, 0, 1}, {0x20, 0, 2}, {0x20, 0x2, 3}, {0x10, 0x3, 3}};
  for (const auto& c : cases) {
    FillTable table{};
    _HwxApplyFillRows(table, rows, c.Type, c.Facts);
    ASSERT_NE(table.HwxFuncGetMsixMemorySize, nullptr);
    EXPECT_EQ(table.HwxFuncGetMsixMemorySize(nullptr), c.Answer) << std::hex << c.Type;
  }
}

TEST(SlotFillRows, RowsThatDoNotApplyLeaveTheTableAsItWas) {
  FillTable table{};
  table.HwxFuncGetMsixMemorySize = FirstFamily;
  const HwxFillRow rows[] = {{kSecond, {0x20, 0x20, 0}},
                             {_HwxEmptySlot<&FillTable::HwxFuncGetMsixMemorySize>,
                              {kHwxLowestMacType, kHwxHighestMacType, 0x8}}};
  // Neither row applies: type 0x10 lies outside 0x20 to 0x20, and facts 0x7 lack bit 0x8. With
  // facts 0x8 the second row applies and writes null over the slot.
  _HwxApplyFillRows(table, rows, 0x10, 0x7);
  EXPECT_EQ(table.HwxFuncGetMsixMemorySize, FirstFamily);
  _HwxApplyFillRows(table, rows, 0x10, 0x8);
  EXPECT_EQ(table.HwxFuncGetMsixMemorySize, nullptr);
}

}  // namespace
