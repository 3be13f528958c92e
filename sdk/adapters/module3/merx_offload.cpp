// The 10G family's offload descriptors and receive offload status; see
// merx_offload.h.
#include "module3/merx_offload.h"

#include "hwx/hwxcodes.h"

HWX_STATUS _HwxMerxSetupHwOffloadInDesc(HWX_ADAPTER_HANDLE, UINT32, HWX_GENERIC_DESCRIPTOR*,
                                        HWX_GENERIC_DESCRIPTOR*, BOOLEAN* ContextDescUsed) {
  if (ContextDescUsed != nullptr) *ContextDescUsed = TRUE;
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _HwxMerxCheckRssInRxDesc(HWX_ADAPTER_HANDLE, UINT32, HWX_GENERIC_DESCRIPTOR*, UINT32*) {
  return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
}

HWX_STATUS _HwxMerxCheckIpSecInRxDesc(HWX_ADAPTER_HANDLE, UINT32, HWX_GENERIC_DESCRIPTOR*,
                                      UINT32*) {
  return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
}

HWX_STATUS _HwxMerxCheckWiresafeInRxDesc(HWX_ADAPTER_HANDLE, UINT32, HWX_GENERIC_DESCRIPTOR*,
                                         UINT32*) {
  return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
}
