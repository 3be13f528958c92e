// The t126's flash modules as the life cycle needs them so far.
#include "module0/tavi_flash.h"

void _HwxT126InitFlashFunctions(HWX_ADAPTER_STRUCTURE*) {}
