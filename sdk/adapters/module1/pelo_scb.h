// The 10/100 family's system control block and command unit: what of it the
// adapter core needs so far.
#pragma once

#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// The flash control byte's write enable and write disable: 0.
HWX_STATUS _HwxPeloEnableFlashWrite(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPeloDisableFlashWrite(HWX_ADAPTER_HANDLE Handle);
// Marks the adapter, its command unit and its receive unit stopped: 0;
// 0xC86A2001 for an invalid handle. (Nothing runs yet to be stopped.)
HWX_STATUS _HwxPeloStopAdapter(HWX_ADAPTER_HANDLE Handle);
