// The module-4 family's memory: zeroed DMA blocks on 4 KB boundaries for
// what the device reads and writes, and zeroed software records, each freed
// with its pointer cleared.
#pragma once

#include "allocation_i.h"
#include "devicegen_i.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"

namespace prav {

constexpr UINT32 kDmaAlignment = 4096;

inline void* AllocateDma(HWX_ADAPTER_HANDLE handle, UINT32 bytes, HWX_PHYSICAL_ADDRESS* physical) {
  void* memory =
      _HwxAllocateDeviceDmaMemory(handle, bytes, kDmaAlignment, physical, __FILE__, __LINE__);
  if (memory != nullptr) HwxKMemset(memory, 0, bytes);
  return memory;
}

template <typename T>
void FreeDma(HWX_ADAPTER_HANDLE handle, T*& memory) {
  if (memory != nullptr) _HwxFreeDeviceDmaMemory(handle, memory, __FILE__, __LINE__);
  memory = nullptr;
}

template <typename T>
T* AllocateRecords(UINT32 count) {
  void* memory = _HwxAllocateMemory(count * sizeof(T), __FILE__, __LINE__);
  if (memory != nullptr) HwxKMemset(memory, 0, count * sizeof(T));
  return static_cast<T*>(memory);
}

template <typename T>
void FreeRecords(T*& memory) {
  if (memory != nullptr) _HwxFreeMemory(memory, __FILE__, __LINE__);
  memory = nullptr;
}

template <typename T>
void FreeRecords(void*& memory) {
  T* typed = static_cast<T*>(memory);
  FreeRecords(typed);
  memory = nullptr;
}

}  // namespace prav
