// The 10/100 family's command-block and receive-frame rings: what of them
// the adapter core needs so far. The rings themselves are not built yet:
// their allocation answers "Not Implemented" and there is nothing to free.
#pragma once

#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

HWX_STATUS _HwxPeloAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 Count);
HWX_STATUS _HwxPeloAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 Count);
// 0, also when there is no ring.
HWX_STATUS _HwxPeloFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPeloFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
