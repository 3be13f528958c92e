// The 1G family's PHY initialisation scripts as the life cycle needs them so
// far.
#include "module0/tavi_physcripts.h"

#include "hwx/hwxcodes.h"

HWX_STATUS _HwxTaviPhyInitScripts(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }
