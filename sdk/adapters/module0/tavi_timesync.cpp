// The 1G family's timesync as the life cycle needs it so far.
#include "module0/tavi_timesync.h"

#include "hwx/hwxcodes.h"

HWX_STATUS _HwxTaviSetupTimesyncDefaults(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }
