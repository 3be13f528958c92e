// The 1G family's offload set-ups as the life cycle calls them.
#pragma once

#include "hwx/hwxadapter.h"

// The offload capabilities of the port; none yet, 0.
HWX_STATUS _HwxTaviInitializeOffloadCapabilities(HWX_ADAPTER_HANDLE Handle);
// The adapter's MAC address into the shared code's permanent address.
HWX_STATUS _HwxTaviReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviSetupMacSecDefaults(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviSetupTupleDefaults(HWX_ADAPTER_HANDLE Handle);
