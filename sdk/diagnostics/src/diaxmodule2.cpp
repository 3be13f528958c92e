// Diagnostics module 2. Its family's diagnostics are not built yet, so it
// accepts no device.
#include "diaxhlpr.h"

HWX_STATUS DiaxInitFuncPointersModule2(HWX_DEVICE_LOCATION*, DIAX_ADAPTER_NODE*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}
