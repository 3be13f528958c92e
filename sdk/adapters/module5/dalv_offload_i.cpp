// The 40G adapter layer's offloads. Their defaults are not built yet: the
// adapter starts with none.
#include "hwx/hwxcodes.h"
#include "module5/dalv_i.h"

HWX_STATUS _HwxDalvInitOffloadCapabilities(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }
