// The 1G family's offload set-ups as the life cycle needs them so far.
#include "module0/tavi_offload.h"

#include "hwx/hwxcodes.h"
#include "module0/gorv_api.h"
#include "module0/tavi_i.h"

HWX_STATUS _HwxTaviInitializeOffloadCapabilities(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }

HWX_STATUS _HwxTaviReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle) {
  return gorv_read_mac_addr(_HwxTaviSharedCode(Handle)) == GORV_OK ? HWX_STATUS_SUCCESS
                                                                    : HWX_STATUS_HARDWARE_FAILURE;
}

HWX_STATUS _HwxTaviSetupMacSecDefaults(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }
HWX_STATUS _HwxTaviSetupTupleDefaults(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }

HWX_STATUS _HwxTaviSetupHwOffloadInDesc(HWX_ADAPTER_HANDLE, UINT32, HWX_GENERIC_DESCRIPTOR*,
                                        HWX_GENERIC_DESCRIPTOR*, BOOLEAN*) {
  return HWX_STATUS_SUCCESS;
}
