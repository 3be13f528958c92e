// The 1G family's PHY initialisation scripts.
#pragma once

#include "hwx/hwxadapter.h"

// Runs the scripts of the port's PHY; none yet, 0.
HWX_STATUS _HwxTaviPhyInitScripts(HWX_ADAPTER_HANDLE Handle);
