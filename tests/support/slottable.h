// The operation tables of the 10G shared code as data: a test names each slot
// by its offset in its table and compares what the slot holds with a
// function's address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cardtest {

// A function's address as a slot holds it.
template <typename F>
uintptr_t AddressOf(F* function) {
  uintptr_t address = 0;
  static_assert(sizeof(function) == sizeof(address));
  std::memcpy(&address, &function, sizeof(address));
  return address;
}

// What the table holds at offset.
inline uintptr_t SlotAt(const void* table, size_t offset) {
  uintptr_t address = 0;
  std::memcpy(&address, static_cast<const uint8_t*>(table) + offset, sizeof(address));
  return address;
}

}  // namespace cardtest
