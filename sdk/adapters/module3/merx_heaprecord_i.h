// The 10G family's work records on the library's heap.
#pragma once

#include <memory>

#include "os_i.h"

// A zero-filled work record on the library's heap, freed with its owner;
// NULL when it cannot be allocated.
struct HeapFree {
  void operator()(void* record) const { _HwxFreeMemory(record, __FILE__, __LINE__); }
};
template <typename Record>
using HeapRecord = std::unique_ptr<Record, HeapFree>;

template <typename Record>
HeapRecord<Record> AllocateRecord() {
  return HeapRecord<Record>(
      static_cast<Record*>(_HwxAllocateMemory(sizeof(Record), __FILE__, __LINE__)));
}
