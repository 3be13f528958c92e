// The dispatch table of an adapter as the filler tests see it: slots by
// index, functions by address, and the slot a chosen case should end with.
#pragma once

#include <cstddef>
#include <cstring>

#include "hwx/hwxfunctions.h"

namespace filltest {

using Table = HWX_NDI_FUNCTION_TABLE;
constexpr size_t kSlotCount = sizeof(Table) / sizeof(void*);

template <typename Slot>
const void* Address(Slot function) {
  return reinterpret_cast<const void*>(function);
}

inline const void* SlotAt(const Table& table, size_t slot) {
  const void* value = nullptr;
  std::memcpy(&value, reinterpret_cast<const char*>(&table) + slot * sizeof(void*), sizeof value);
  return value;
}

// What a named case's table holds in a slot.
struct SlotWant {
  const char* Case;
  size_t Slot;
  const char* SlotName;
  const void* Function;  // NULL: the slot stays empty
};

}  // namespace filltest

// A SlotWant of the slot HwxFunc<slot>.
#define FILL_WANT(kase, slot, function)                                              \
  filltest::SlotWant {                                                               \
    kase, offsetof(filltest::Table, HwxFunc##slot) / sizeof(void*), #slot,           \
        filltest::Address<decltype(filltest::Table::HwxFunc##slot)>(function)        \
  }
