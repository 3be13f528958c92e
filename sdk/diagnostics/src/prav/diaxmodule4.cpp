// Diagnostics module 4: the module-4 10G family.
#include "diaxhlpr.h"
#include "prav/prav_d.h"

HWX_STATUS DiaxInitFuncPointersModule4(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node) {
  return _DiaxFillIfModuleSupports(location, node, 4, _DiaxPravInitFuncPointers);
}
