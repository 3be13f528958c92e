// Diagnostics module 6. Its family's diagnostics are not built yet, so it
// accepts no device.
#include "diaxhlpr.h"

HWX_STATUS DiaxInitFuncPointersModule6(HWX_DEVICE_LOCATION*, DIAX_ADAPTER_NODE*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}
