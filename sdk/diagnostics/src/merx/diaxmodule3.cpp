// Diagnostics module 3: the 10G family.
#include "diaxhlpr.h"
#include "merx/merx_d.h"

HWX_STATUS DiaxInitFuncPointersModule3(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node) {
  return _DiaxFillIfModuleSupports(location, node, 3, _DiaxMerxInitFuncPointers);
}
