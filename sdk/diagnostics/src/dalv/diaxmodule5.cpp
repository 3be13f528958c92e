// Diagnostics module 5: the 40G family.
#include "dalv/dalv_d.h"
#include "diaxhlpr.h"

HWX_STATUS DiaxInitFuncPointersModule5(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node) {
  return _DiaxFillIfModuleSupports(location, node, 5, _DiaxDalvInitFuncPointers);
}
