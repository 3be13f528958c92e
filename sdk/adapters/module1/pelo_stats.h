// The 10/100 family's statistics: the dump area the controller writes its
// counters into, accumulated into the adapter's 64-bit counters.
#pragma once

#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// The 184-byte dump area below 4 GB, its address given to the controller:
// 0 (also when it exists); 0xC86A2013 when none can be had.
HWX_STATUS _HwxPeloAllocateStatisticsArea(HWX_ADAPTER_HANDLE Handle);
void _HwxPeloFreeStatisticsArea(HWX_ADAPTER_HANDLE Handle);
// The 23 counters (184 bytes), after a dump of a started adapter: the
// status (0xC86A2003 when not started, with the last counters); 1 for a
// NULL buffer, 0xC86A0002 for fewer than 184 bytes; 0 for an invalid handle.
HWX_STATUS _HwxPeloGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer, UINT32 Size);
// A dump accumulated: 0.
HWX_STATUS _HwxPeloUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                        BOOLEAN Receive);
// After a dump: CRC plus alignment errors.
UINT32 _HwxPeloGetHwStatFailures(HWX_ADAPTER_HANDLE Handle);
// A dump that resets the hardware's counters, then every counter 0:
// 0xC86A2001 for an invalid handle, else 0.
HWX_STATUS _HwxPeloClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle);
