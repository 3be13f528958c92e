// The 1G family's ring services as the life cycle needs them so far.
#include "module0/tavi_txrx.h"

#include "adapters_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "module0/gorv_regs.h"

namespace {

void SetUnit(HWX_ADAPTER_HANDLE handle, HWX_REGISTER control, UINT32 enable, BOOLEAN on) {
  UINT32 value = 0;
  if (HwxReadMacRegister32(handle, control, &value) != HWX_STATUS_SUCCESS) return;
  HwxWriteMacRegister32(handle, control, on ? value | enable : value & ~enable);
}

}  // namespace

HWX_STATUS _HwxTaviAllocateTransmitResources(HWX_ADAPTER_HANDLE, UINT32, void*) {
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS _HwxTaviAllocateReceiveResources(HWX_ADAPTER_HANDLE, UINT32, void*) {
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS _HwxTaviFreeTransmitResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }
HWX_STATUS _HwxTaviFreeReceiveResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }
HWX_STATUS _HwxTaviSetupTxRxResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }
void _HwxTaviSetupTxDefaults(HWX_ADAPTER_HANDLE) {}
void _HwxTaviSetupRxDefaults(HWX_ADAPTER_HANDLE) {}
void _HwxTaviResetAllTransmitBuffers(HWX_ADAPTER_HANDLE) {}

void _HwxTaviSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  SetUnit(Handle, GORV_TCTL, GORV_TCTL_EN, Enable);
}
void _HwxTaviSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  SetUnit(Handle, GORV_RCTL, GORV_RCTL_EN, Enable);
}
