// The 10/100 family's rings, as far as the adapter core reaches them.
#include "module1/pelo_txrx.h"

#include "hwx/hwxcodes.h"

HWX_STATUS _HwxPeloAllocateTransmitResources(HWX_ADAPTER_HANDLE, UINT32) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _HwxPeloAllocateReceiveResources(HWX_ADAPTER_HANDLE, UINT32) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _HwxPeloFreeTransmitResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }

HWX_STATUS _HwxPeloFreeReceiveResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }
