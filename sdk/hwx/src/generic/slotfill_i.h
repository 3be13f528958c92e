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

// The function type that Slot holds.
template <auto Slot>
using HwxSlotType =
    std::remove_reference_t<decltype(std::declval<HWX_NDI_FUNCTION_TABLE&>().*Slot)>;

// Writes Function into Slot.
template <auto Slot, HwxSlotType<Slot> Function>
void _HwxFillSlot(HWX_NDI_FUNCTION_TABLE& table) {
  table.*Slot = Function;
}

// Empties Slot.
template <auto Slot>
void _HwxEmptySlot(HWX_NDI_FUNCTION_TABLE& table) {
  table.*Slot = nullptr;
}

// A filler row's writer: Function into Slot, or Slot emptied.
template <auto Slot, HwxSlotType<Slot> Function>
constexpr HwxSlotWriter HwxFill = &_HwxFillSlot<Slot, Function>;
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
