// The 1G family's adapter statistics: the MAC's clear-on-read counters
// accumulated into the port's 64-bit software counters.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// Clears the MAC's counters and the software ones.
HWX_STATUS _HwxTaviClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle);
// Adds what the counters hold to the software counters and copies all 84
// (672 bytes) into Buffer: 1 for a NULL Buffer, HWX_STATUS_NOT_ENOUGH_SPACE
// for a smaller one (the counters keep what was added).
HWX_STATUS _HwxTaviGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer,
                                        UINT32 BufferSizeInBytes);
