// The 10/100 family's statistics dump area: what of it the adapter core
// needs so far. The area is not built yet: its allocation answers "Not
// Implemented" and there is nothing to free.
#pragma once

#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

HWX_STATUS _HwxPeloAllocateStatisticsArea(HWX_ADAPTER_HANDLE Handle);
void _HwxPeloFreeStatisticsArea(HWX_ADAPTER_HANDLE Handle);
