// A family's dispatch-table filler as data: rows that each write one slot of
// an adapter's HWX_NDI_FUNCTION_TABLE, each with the condition under which it
// applies. A family lists its rows once, in order, and applies them with
// _HwxApplyFillRows; a later row that applies replaces what an earlier one
// wrote in the same slot, so a narrow condition refines a broad one.
#pragma once

#include <limits>
#include <span>
#include <type_traits>
#include <utility>

#include "hwx/hwxadapter.h"
#include "hwx/hwxfunctions.h"

using HwxSlotWriter = void (*)(HWX_NDI_FUNCTION_TABLE&);
// A writer of one slot of the private table.
using HwxPrivateSlotWriter = void (*)(HWX_NDI_PRIVATE_FUNCTION_TABLE&);

// The table a slot (a member pointer) belongs to and the function type it
// holds.
template <typename Member>
struct HwxSlotOf;
template <typename Table, typename Function>
struct HwxSlotOf<Function Table::*> {
  using TableType = Table;
  using FunctionType = Function;
};
template <auto Slot>
using HwxSlotTable = typename HwxSlotOf<decltype(Slot)>::TableType;
template <auto Slot>
using HwxSlotType = typename HwxSlotOf<decltype(Slot)>::FunctionType;

// Writes Function into Slot, of either table.
template <auto Slot, HwxSlotType<Slot> Function>
void _HwxFillSlot(HwxSlotTable<Slot>& table) {
  table.*Slot = Function;
}

// Empties Slot.
template <auto Slot>
void _HwxEmptySlot(HWX_NDI_FUNCTION_TABLE& table) {
  table.*Slot = nullptr;
}

// A filler row's writer: Function into Slot, or Slot emptied.
template <auto Slot, HwxSlotType<Slot> Function>
constexpr auto HwxFill = &_HwxFillSlot<Slot, Function>;
template <auto Slot>
constexpr HwxSlotWriter HwxEmpty = &_HwxEmptySlot<Slot>;

// The ends of a MAC type range that is open on that side.
constexpr HWX_MAC_TYPE kHwxLowestMacType = 0;
constexpr HWX_MAC_TYPE kHwxHighestMacType = std::numeric_limits<HWX_MAC_TYPE>::max();

// When a row applies: the adapter's MAC type lies in [First, Last] and the
// adapter has every fact of Need. A family gives the fact bits their meaning
// (revision, init flags, the device ID's role, the platform, ...).
struct HwxFillCondition {
  HWX_MAC_TYPE First;
  HWX_MAC_TYPE Last;
  UINT32 Need;
};

// A row for every MAC type, whatever the adapter's facts.
constexpr HwxFillCondition kHwxEveryAdapter = {kHwxLowestMacType, kHwxHighestMacType, 0};

struct HwxFillRow {
  HwxSlotWriter Write;
  HwxFillCondition When;
};

constexpr bool _HwxFillRowApplies(const HwxFillCondition& when, HWX_MAC_TYPE type, UINT32 facts) {
  return type >= when.First && type <= when.Last && (facts & when.Need) == when.Need;
}

// Writes, in order, every row that applies to an adapter of the MAC type
// with the facts.
inline void _HwxApplyFillRows(HWX_NDI_FUNCTION_TABLE& table, std::span<const HwxFillRow> rows,
                              HWX_MAC_TYPE type, UINT32 facts) {
  for (const HwxFillRow& row : rows)
    if (_HwxFillRowApplies(row.When, type, facts)) row.Write(table);
}
