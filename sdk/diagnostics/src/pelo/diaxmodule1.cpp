// Diagnostics module 1: the 10/100 family.
#include "diaxhlpr.h"
#include "pelo/pelo_d.h"

// Hands module number 1 and the 10/100 table filler to the shared check.
HWX_STATUS DiaxInitFuncPointersModule1(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node) {
  return _DiaxFillIfModuleSupports(location, node, 1, _DiaxPeloInitFuncPointers);
}
