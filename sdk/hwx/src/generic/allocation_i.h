// Memory of the library's allocator held for a scope: freed when the scope
// ends, whichever way it ends.
#pragma once

#include <cstdint>
#include <memory>

#include "hwx/hwxtypes.h"
#include "hwxdiax_i.h"

struct HwxFreeMemory {
  void operator()(void* memory) const { _HwxFreeMemory(memory, __FILE__, __LINE__); }
};

template <typename T>
using HwxScopedArray = std::unique_ptr<T[], HwxFreeMemory>;

// count zero-filled elements, or an empty holder when the allocator fails
// (or the size does not fit its argument). file and line name the caller.
template <typename T>
HwxScopedArray<T> _HwxAllocateArray(UINT64 count, const CHAR* file, UINT32 line) {
  const UINT64 bytes = count * sizeof(T);
  if (count != 0 && (bytes / sizeof(T) != count || bytes > UINT32_MAX)) return nullptr;
  return HwxScopedArray<T>(
      static_cast<T*>(_HwxAllocateMemory(static_cast<UINT32>(bytes), file, line)));
}
