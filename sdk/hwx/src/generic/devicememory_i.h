// The families' queue and ring memory: device DMA blocks and zeroed software
// records of the library's allocator, each freed with its pointer cleared so
// that a second release is harmless; copies of queue records for callers.
#pragma once

#include <cstring>

#include "allocation_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"

namespace hwxmemory {

template <typename T>
void FreeDma(HWX_ADAPTER_HANDLE handle, T*& memory) {
  if (memory != nullptr) _HwxFreeDeviceDmaMemory(handle, memory, __FILE__, __LINE__);
  memory = nullptr;
}

// NULL also when the records' bytes do not fit the allocator's 32-bit size:
// a size cut short would hand out fewer records than counted.
template <typename T>
T* AllocateRecords(UINT32 count) {
  const UINT64 bytes = UINT64{count} * sizeof(T);
  if (bytes > 0xFFFFFFFF) return nullptr;
  void* memory = _HwxAllocateMemory(static_cast<UINT32>(bytes), __FILE__, __LINE__);
  if (memory != nullptr) HwxKMemset(memory, 0, static_cast<UINT32>(bytes));
  return static_cast<T*>(memory);
}

template <typename T>
void FreeRecords(T*& memory) {
  if (memory != nullptr) _HwxFreeMemory(memory, __FILE__, __LINE__);
  memory = nullptr;
}

// Records held through an untyped pointer.
template <typename T>
void FreeRecords(void*& memory) {
  T* typed = static_cast<T*>(memory);
  FreeRecords(typed);
  memory = nullptr;
}

// Copies a queue's record into the caller's buffer: 1 for a queue that does
// not exist or no buffer.
template <typename Record>
HWX_STATUS CopyRecord(const Record* record, void* out) {
  if (record == nullptr || out == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  std::memcpy(out, record, sizeof(Record));
  return HWX_STATUS_SUCCESS;
}

}  // namespace hwxmemory
