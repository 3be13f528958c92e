// The switch-host family's SPI flash behind the switch register space.
#include "module6/brask_flash.h"

#include "hwx/hwxcodes.h"

// The flash is not reached yet: no flash is identified, and the adapter's
// flash information stays empty.
HWX_STATUS _HwxBraskGetFlashInformation(HWX_ADAPTER_HANDLE) { return HWX_STATUS_NOT_IMPLEMENTED; }
