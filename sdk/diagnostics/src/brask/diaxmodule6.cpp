// Diagnostics module 6: the switch-host family.
#include "brask/brask_d.h"
#include "diaxhlpr.h"

HWX_STATUS DiaxInitFuncPointersModule6(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node) {
  return _DiaxFillIfModuleSupports(location, node, 6, _DiaxBraskInitFuncPointers);
}
