// The 40G adapter layer's queue rings. The rings are not built yet: the
// allocations and the programming succeed with nothing to do, so the life
// cycle runs its transmit/receive steps around them.
#include "module5/dalv_txrx_i.h"

#include "hwx/hwxcodes.h"

HWX_STATUS _HwxDalvAllocateTransmitResources(HWX_ADAPTER_HANDLE, UINT32, void*) {
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS _HwxDalvAllocateReceiveResources(HWX_ADAPTER_HANDLE, UINT32, void*) {
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS _HwxDalvFreeTransmitResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }
HWX_STATUS _HwxDalvFreeReceiveResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }
HWX_STATUS _HwxDalvSetupTxRxResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }
UINT32 _HwxDalvCalculateMaxPacketSize(HWX_ADAPTER_HANDLE) { return 0; }
