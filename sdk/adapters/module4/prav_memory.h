// The module-4 family's memory: zeroed DMA blocks on 4 KB boundaries for
// what the device reads and writes, and zeroed software records, each freed
// with its pointer cleared.
#pragma once

#include "devicegen_i.h"
#include "devicememory_i.h"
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

using hwxmemory::AllocateRecords;
using hwxmemory::FreeDma;
using hwxmemory::FreeRecords;

}  // namespace prav
