// Scoped mappings of physical memory for the library's own reads and writes
// of firmware tables and configuration windows.
#pragma once

#include "hwx/hwxcodes.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxtypes.h"

namespace hwx {

// A physical range mapped for the life of the object and unmapped at its end.
// A mapping that failed keeps its status and no address: it is never read
// or written through.
class ScopedMapping {
 public:
  ScopedMapping(UINT64 physical, UINT32 length) : physical_(physical), length_(length) {
    UINT32 mappedLength = length;
    status_ = HwxMmapAddress(&mapped_, physical, &mappedLength);
  }
  ~ScopedMapping() {
    if (status_ == HWX_STATUS_SUCCESS) HwxUnmapAddress(mapped_, physical_, length_);
  }
  ScopedMapping(const ScopedMapping&) = delete;
  ScopedMapping& operator=(const ScopedMapping&) = delete;

  HWX_STATUS status() const { return status_; }
  UINT8* at(UINT32 offset) const { return static_cast<UINT8*>(mapped_) + offset; }

 private:
  UINT64 physical_;
  UINT32 length_;
  void* mapped_ = nullptr;
  HWX_STATUS status_;
};

// The status of a kernel-memory copy: one that did nothing answers NULL.
inline HWX_STATUS CopyStatus(const void* copied) {
  return copied != nullptr ? HWX_STATUS_SUCCESS : HWX_STATUS_IO_FAILURE;
}

}  // namespace hwx
