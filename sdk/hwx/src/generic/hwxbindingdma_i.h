// Device-visible (DMA) memory of the families' bindings whose records hold
// their adapter in back: an allocation recorded in the shared code's memory
// record (its va, pa and size) and its release, which clears the record.
#pragma once

#include "devicegen_i.h"
#include "hwx/hwxcodes.h"

// size bytes aligned to alignment through the record's adapter, recorded in
// mem. HWX_STATUS_INVALID_PARAMETER (mem untouched) for a size of 0 or past
// 32 bits, a record without an adapter or no mem;
// HWX_STATUS_RESOURCE_ALLOCATION_FAILED (mem untouched) when none is left.
// file and line name the caller in the allocator's traces.
template <typename Hw, typename Mem>
HWX_STATUS _HwxAllocateRecordDma(const Hw* hw, Mem* mem, UINT64 size, UINT32 alignment,
                                 const CHAR* file, UINT32 line) {
  if (size == 0 || size > UINT32{0xFFFFFFFF} || hw->back == nullptr || mem == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  HWX_PHYSICAL_ADDRESS physical = 0;
  void* memory = _HwxAllocateDeviceDmaMemory(hw->back, static_cast<UINT32>(size), alignment,
                                             &physical, file, line);
  if (memory == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  mem->va = memory;
  mem->pa = physical;
  mem->size = size;
  return HWX_STATUS_SUCCESS;
}

// Frees the memory mem records and clears the record;
// HWX_STATUS_INVALID_PARAMETER (nothing freed) without mem or without an
// adapter. file and line name the caller in the allocator's traces.
template <typename Hw, typename Mem>
HWX_STATUS _HwxFreeRecordDma(const Hw* hw, Mem* mem, const CHAR* file, UINT32 line) {
  if (mem == nullptr || hw->back == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _HwxFreeDeviceDmaMemory(hw->back, mem->va, file, line);
  *mem = {};
  return HWX_STATUS_SUCCESS;
}
