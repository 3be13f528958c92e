// The 1G family's timesync as the life cycle calls it.
#pragma once

#include "hwx/hwxadapter.h"

// The timesync defaults; nothing yet, 0.
HWX_STATUS _HwxTaviSetupTimesyncDefaults(HWX_ADAPTER_HANDLE Handle);
