// Diagnostics module 2: the first 10G family.
#include "diaxhlpr.h"
#include "olsk/olsk_d.h"

HWX_STATUS DiaxInitFuncPointersModule2(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node) {
  return _DiaxFillIfModuleSupports(location, node, 2, _DiaxOlskInitFuncPointers);
}
