// The switch-host family's queues: the transmit mode and the statistics
// update. Queue resources are not built yet: allocation and ring set-up
// answer that they are not implemented, so no queue ever holds resources and
// freeing finds nothing to free.
#include "module6/brask_txrx.h"

#include "adapters_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "module6/brask_api.h"
#include "module6/brask_i.h"
#include "module6/brask_regs.h"

namespace {

// Bit 28 of a queue's transmit descriptor control: push mode.
constexpr UINT32 kTxdctlPush = 0x10000000;
constexpr UINT32 kTxdctlPushShift = 28;
constexpr UINT32 kUnreadableMode = HWX_TX_MODE_UNSUPPORTED;

const CHAR* ModeName(UINT32 mode) { return mode != 0 ? "Push" : "Pull"; }

}  // namespace

HWX_STATUS _HwxBraskAllocateTransmitResources(HWX_ADAPTER_HANDLE, UINT32, void*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS _HwxBraskAllocateReceiveResources(HWX_ADAPTER_HANDLE, UINT32, void*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS _HwxBraskSetupTxRxResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_NOT_IMPLEMENTED; }
HWX_STATUS _HwxBraskSetTxModeInAllQueues(HWX_ADAPTER_HANDLE, UINT32) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS _HwxBraskFreeTransmitResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }
HWX_STATUS _HwxBraskFreeReceiveResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }

HWX_STATUS _HwxBraskSetTxMode(HWX_ADAPTER_HANDLE Handle, HWX_TX_MODE TxMode) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Set the default TX mode to %s\n", ModeName(TxMode));
  _HwxHandleToStructurePtr(Handle)->TxMode = TxMode;
  return HWX_STATUS_SUCCESS;
}

HWX_TX_MODE _HwxBraskGetTxMode(HWX_ADAPTER_HANDLE Handle) {
  return _HwxHandleToStructurePtr(Handle)->TxMode;
}

UINT32 _HwxBraskGetQueueTxMode(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  UINT32 value = 0;
  if (HwxReadMacRegister32(Handle, BRASK_QUEUE_REG(BRASK_TXDCTL, Queue), &value) !=
      HWX_STATUS_SUCCESS)
    return kUnreadableMode;
  return (value & kTxdctlPush) >> kTxdctlPushShift;
}

HWX_STATUS _HwxBraskUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN, BOOLEAN) {
  HWX_BRASK_INTERFACE* brask = _HwxBraskInterface(Handle);
  brask_update_hw_stats(&brask->Shared, &brask->HwStats);
  return HWX_STATUS_SUCCESS;
}
