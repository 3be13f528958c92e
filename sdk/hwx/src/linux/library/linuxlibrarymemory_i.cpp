// The Linux OS layer's memory services: the library allocator, memory copies
// and the choice of the descriptor that physical memory is mapped through.
#include "linux/library/linuxlibrarymemory_i.h"

#include <cstdlib>
#include <cstring>

#include "hwx/hwxdebug.h"
#include "hwxioctllib.h"
#include "os_i.h"

void* _HwxAllocateMemory(UINT32 size, const CHAR*, UINT32) {
  // Every caller relies on the zero fill: no caller clears a fresh record.
  return calloc(1, size);
}

void _HwxFreeMemory(void* memory, const CHAR*, UINT32) { free(memory); }

void* HwxMemoryCopy(void* destination, const void* source, size_t length) {
  return memcpy(destination, source, length);
}

void* HwxMemoryCopySafe(void* destination, size_t count, const void* source, size_t) {
  return memcpy(destination, source, count);
}

BOOLEAN _HwxOsSpecIsMappingByJxDriverPossible() {
  if (!HwxIsJxDriverConnected()) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS,
                        "_HwxOsSpecIsMappingByJxDriverPossible: Jx driver not connected - mapping "
                        "with /dev/hwx is not possible!\n");
    return FALSE;
  }
  // The probe of a connected driver (kernel release, IOMMU, a trial mapping
  // of /dev/hwx) joins with the physical-mapping services; until then memory
  // is always mapped through /dev/mem.
  return FALSE;
}
