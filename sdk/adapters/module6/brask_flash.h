// The switch-host family's SPI flash behind the switch register space.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// Identifies the flash and fills the adapter's flash information.
HWX_STATUS _HwxBraskGetFlashInformation(HWX_ADAPTER_HANDLE Handle);
