// The first 10G family's transmit and receive units, its packet-buffer FIFO
// window, and the ring, traffic and statistics operations. The rings are not
// built yet: those operations answer "Not Implemented" (and the value
// queries 0), as an empty slot would.
#include "adapters_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxtxrx.h"
#include "module2/olsk_i.h"
#include "module2/sedn_osdep.h"

namespace {

BOOLEAN IsValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

HWX_STATUS SetUnit(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 enable, BOOLEAN on) {
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  sedn_hw* hw = _HwxOlskHw(handle);
  if (on)
    sedn_set_bits(hw, reg, enable);
  else
    sedn_clear_bits(hw, reg, enable);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS HwxOlskSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return SetUnit(Handle, SEDN_TCTL, SEDN_TCTL_TXEN, Enable);
}

HWX_STATUS HwxOlskSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return SetUnit(Handle, SEDN_RCTL, SEDN_RCTL_RXEN, Enable);
}

// ---------------------------------------------------------------------------
// The FIFO window.

UINT32 HwxOlskGetFifoSize(HWX_ADAPTER_HANDLE) { return SEDN_FIFO_BYTES; }

HWX_STATUS _HwxOlskGetFifoRange(HWX_ADAPTER_HANDLE, HWX_FIFO_TYPE Type, UINT32* Start,
                                UINT32* End) {
  if (Start == nullptr || End == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const bool receive = Type == HWX_FIFO_TYPE_RX;
  *Start = (receive ? 0 : SEDN_FIFO_TX_START) / 4;
  *End = (receive ? SEDN_FIFO_TX_START : SEDN_FIFO_BYTES) / 4;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOlskReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 Dword, UINT32* Value) {
  const UINT64 offset = UINT64{Dword} * 4;
  if (!IsValid(Handle) || Value == nullptr || offset >= SEDN_FIFO_BYTES)
    return HWX_STATUS_INVALID_PARAMETER;
  const bool receive = offset < SEDN_FIFO_TX_START;
  const UINT64 inPart = receive ? offset : offset - SEDN_FIFO_TX_START;
  sedn_hw* hw = _HwxOlskHw(Handle);
  sedn_write_reg(hw, receive ? SEDN_FIFO_RX_PAGE : SEDN_FIFO_TX_PAGE,
                 static_cast<UINT32>(inPart >> SEDN_FIFO_PAGE_SHIFT));
  const UINT32 data = receive ? SEDN_FIFO_RX_DATA : SEDN_FIFO_TX_DATA;
  *Value = sedn_read_reg(hw, data + (Dword & (SEDN_FIFO_PAGE_DWORDS - 1)) * 4);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Rings, traffic and statistics: not built yet.

HWX_STATUS HwxOlskAllocateTransmitResources(HWX_ADAPTER_HANDLE, UINT32, void*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS HwxOlskAllocateReceiveResources(HWX_ADAPTER_HANDLE, UINT32, void*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS HwxOlskFreeTransmitResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_NOT_IMPLEMENTED; }
HWX_STATUS HwxOlskFreeReceiveResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_NOT_IMPLEMENTED; }
HWX_STATUS _HwxOlskSetupTxRxResources(HWX_ADAPTER_STRUCTURE*) { return HWX_STATUS_NOT_IMPLEMENTED; }
HWX_STATUS _HwxOlskTransmitDataOnQueue(HWX_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS _HwxOlskTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32,
                                                 UINT32*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS _HwxOlskTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE, UINT32, void*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS _HwxOlskTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE, UINT32, void*, UINT32,
                                                    UINT32*, void*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS _HwxOlskReceiveDataOnQueue(HWX_ADAPTER_HANDLE, UINT32, void*, UINT32*, UINT32*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS _HwxOlskReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE, UINT32, void*, UINT32*,
                                                   UINT32*, void*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS _HwxOlskLoadPackets(HWX_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32, UINT32*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS _HwxOlskTransmitPackets(HWX_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32, UINT32*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS _HwxOlskGetTransmitResourceCountOnQueue(HWX_ADAPTER_HANDLE, UINT32, UINT32*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS _HwxOlskGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE, UINT32, UINT32*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS _HwxOlskGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE, UINT32*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS _HwxOlskGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE, UINT32*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS HwxOlskGetTxControlStructure(HWX_ADAPTER_HANDLE, void*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS HwxOlskGetRxControlStructure(HWX_ADAPTER_HANDLE, void*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS HwxOlskGetAdapterStatistics(HWX_ADAPTER_HANDLE, void*, UINT32) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS HwxOlskClearAdapterStatistics(HWX_ADAPTER_HANDLE) { return HWX_STATUS_NOT_IMPLEMENTED; }
HWX_STATUS HwxOlskUpdateTxRxStatistics(HWX_ADAPTER_HANDLE, BOOLEAN, BOOLEAN) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
UINT32 _HwxOlskGetHwStatFailures(HWX_ADAPTER_HANDLE) { return 0; }
