// The 10/100 family's statistics area, as far as the adapter core reaches it.
#include "module1/pelo_stats.h"

#include "hwx/hwxcodes.h"

HWX_STATUS _HwxPeloAllocateStatisticsArea(HWX_ADAPTER_HANDLE) { return HWX_STATUS_NOT_IMPLEMENTED; }

void _HwxPeloFreeStatisticsArea(HWX_ADAPTER_HANDLE) {}
