// Diagnostics module 0: the 1G family.
#include "diaxhlpr.h"
#include "tavi/tavi_d.h"

HWX_STATUS DiaxInitFuncPointersModule0(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node) {
  return _DiaxFillIfModuleSupports(location, node, 0, _DiaxTaviInitFuncPointers);
}
