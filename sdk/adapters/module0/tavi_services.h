// The 1G adapter set-up services the life cycle calls: virtual-function IDs,
// bus information, queue counts, the driver-loaded bit, interrupts and the
// vnq_wks start-up workaround.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// The device ID is one the shared code types as a virtual function.
BOOLEAN _HwxTaviIsVirtualFunction(UINT16 DeviceId);
// The bus information; with UpdateShared the shared code reads it into its
// record.
void _HwxTaviGetBusInfo(HWX_ADAPTER_STRUCTURE* Adapter, BOOLEAN UpdateShared);
// One transmit and one receive queue until the queue counts are known.
void _HwxTaviDetermineQueueCounts(HWX_ADAPTER_STRUCTURE* Adapter);
// CTRL_EXT's driver-loaded bit (28) set or cleared.
void _HwxTaviSetDriverLoadedBit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Loaded);
// Masks every interrupt cause (IMC); enabling them is not built yet
// (HWX_STATUS_NOT_IMPLEMENTED).
HWX_STATUS _HwxTaviSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The vnq_wks's start-up workaround; nothing yet.
void _HwxTaviPerformWksSwWorkaround(HWX_ADAPTER_HANDLE Handle);
