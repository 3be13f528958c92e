// Internals of PCI configuration access.
#pragma once

#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

// Writes a 16-bit value at a byte offset below 256: the low half of dword
// byteOffset / 4 (mask 0x3) when the offset is a multiple of 4, else its
// high half (mask 0xC).
HWX_STATUS _HwxWritePciConfig16(HWX_DEVICE_LOCATION location, UINT32 byteOffset, UINT16 value);
// Zeroes dwordCount dwords (1-64) of buffer, reads them from the start of
// configuration space and shows a substituted device ID with the maker's
// vendor ID. The status is the read's.
HWX_STATUS _HwxFillPciConfigSpec(HWX_DEVICE_LOCATION location, UINT32* buffer, UINT32 dwordCount);
