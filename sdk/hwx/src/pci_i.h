// Internals of PCI configuration access.
#pragma once

#include <span>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

// The capability list of a header: its pointer, the value that ends it, and
// the most steps a walk takes (a list of more capabilities than fit in the
// header, 48 of 4 bytes above 0x40, loops; the walk ends there).
constexpr UINT32 HWX_PCI_CAPABILITIES_POINTER = 0x34;
constexpr UINT32 HWX_PCI_CAPABILITY_LIST_END = 0xFF;
constexpr UINT32 HWX_PCI_MAX_CAPABILITY_STEPS = 48;

// One 0xFF byte lane for each of the low four bits of byteMask.
UINT32 _HwxPciByteLanes(UINT32 byteMask);

// A bus scan with its retries: up to five attempts while a scan finds no
// function. With array, read fills it (count: its capacity); without,
// countOnly counts the functions and the status is HWX_STATUS_NOT_ENOUGH_SPACE. *count is
// what the last attempt found.
HWX_STATUS _HwxScanBusWithRetries(HWX_DEVICE_LOCATION* array, UINT32* count,
                                  HWX_STATUS (*read)(HWX_DEVICE_LOCATION* array, UINT16* count),
                                  UINT16 (*countOnly)());

// Every function a scan finds, in an array from the library allocator that
// is freed with this object.
class ScannedLocations {
 public:
  using Scan = HWX_STATUS (*)(HWX_DEVICE_LOCATION* array, UINT32* count);

  explicit ScannedLocations(Scan scan);
  ~ScannedLocations();
  ScannedLocations(const ScannedLocations&) = delete;
  ScannedLocations& operator=(const ScannedLocations&) = delete;

  // HWX_STATUS_INVALID_PCI_SLOT when the counting scan finds nothing,
  // HWX_STATUS_RESOURCE_ALLOCATION_FAILED when the array cannot be allocated, else the status of
  // the scan that filled it.
  HWX_STATUS status() const { return status_; }
  std::span<const HWX_DEVICE_LOCATION> locations() const { return {locations_, count_}; }

 private:
  UINT32 count_ = 0;
  HWX_DEVICE_LOCATION* locations_ = nullptr;
  HWX_STATUS status_ = HWX_STATUS_SUCCESS;
};

// Writes a 16-bit value at a byte offset below 256: the low half of dword
// byteOffset / 4 (mask 0x3) when the offset is a multiple of 4, else its
// high half (mask 0xC).
HWX_STATUS _HwxWritePciConfig16(HWX_DEVICE_LOCATION location, UINT32 byteOffset, UINT16 value);
// Zeroes dwordCount dwords (1-64) of buffer, reads them from the start of
// configuration space and shows a substituted device ID with the maker's
// vendor ID. The status is the read's.
HWX_STATUS _HwxFillPciConfigSpec(HWX_DEVICE_LOCATION location, UINT32* buffer, UINT32 dwordCount);
