// The 10G family's current queues and units: choosing the current transmit
// and receive queue (with a ring when it has none), the queue counts and
// copies of the queue records, enabling and disabling queues, and the
// transmit and receive units.
#include "module3/merx_txrx.h"

#include <cstring>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "devicememory_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "module3/merx_txrx_i.h"
#include "module3/module3.h"
#include "os_i.h"

using namespace merx_txrx;

namespace {

// Waited after a transmit queue's enable bit is set, on a port whose mac.is_fpga is set; other
// ports go on at once.
constexpr UINT32 kFpgaEnableWaitUs = 100;

using hwxmemory::CopyRecord;

// The ring size of a queue: HWX_STATUS_RESOURCE_UNAVAILABLE (and 0) without a ring.
template <typename Record>
HWX_STATUS RingSize(const Record* record, UINT32 count, bool hasRing, UINT32* out) {
  // Tested before the write below, so a null out-pointer is refused whether or not the queue has a
  // record.
  if (out == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *out = record != nullptr && hasRing ? count : 0;
  // The status follows the stored count, so a ring with a count of 0 is reported like a missing
  // one. A ring of 256 descriptors gives 256 and success.
  return *out == 0 ? HWX_STATUS_RESOURCE_UNAVAILABLE : HWX_STATUS_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// Queues.

HWX_STATUS _HwxMerxSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  HWX_STATUS status = HWX_STATUS_INVALID_PARAMETER;
  if (MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, QueueNumber)) {
    // Stored before the allocation, whose call carries no queue number, unlike the receive one.
    // The choice stays even when the allocation fails.
    merx->CurrentTxQueue = QueueNumber;
    status = HWX_STATUS_SUCCESS;
    if (tx->TxDescVirtual == nullptr) {
      status = _HwxMerxAllocateTransmitResources(Handle, kDefaultAmount, nullptr);
      if (status == HWX_STATUS_SUCCESS)
        _HwxMerxSetupTransmitStructuresPerQueue(Handle, tx, QueueNumber);
    }
    if (!hwxdev::HwxIsQueueEnabled(Handle, QueueNumber, TRUE)) {
      _HwxMerxSetRegBits(Handle, MERX_TXDCTL(QueueNumber), MERX_TXDCTL_ENABLE);
      if (merx->Shared.mac.is_fpga) HwxDelayMicroseconds(kFpgaEnableWaitUs);
    }
  }
  // Stands outside the lookup, so it also runs for a queue number without a record; the returned
  // status is still that of the steps above.
  if (Adapter(Handle)->OffloadInfo.EnabledOffload == HWX_OFFLOAD_DBC)
    hwxdev::HwxEnableTxRoundRobinQueue(Handle);
  return status;
}

// A repeated call for a queue that has a ring just stores the number. The enable bit is not
// touched here, unlike on the transmit side; _HwxMerxSetReceiveUnit sets it for the current queue.
HWX_STATUS _HwxMerxSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
  MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, QueueNumber);
  if (rx == nullptr) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  _HwxMerxInterface(Handle)->CurrentRxQueue = QueueNumber;
  if (rx->RxDescVirtual != nullptr) return HWX_STATUS_SUCCESS;
  const HWX_STATUS status =
      _HwxMerxAllocateReceiveResourcesPerQueue(Handle, kDefaultAmount, nullptr, QueueNumber);
  if (status == HWX_STATUS_SUCCESS) _HwxMerxSetupReceiveStructuresPerQueue(Handle, QueueNumber);
  return status;
}

UINT32 _HwxMerxGetTxQueueCount(HWX_ADAPTER_HANDLE Handle) {
  return _HwxMerxInterface(Handle)->NumberOfTxQueues;
}
UINT32 _HwxMerxGetRxQueueCount(HWX_ADAPTER_HANDLE Handle) {
  return _HwxMerxInterface(Handle)->NumberOfRxQueues;
}

HWX_STATUS _HwxMerxGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  // The current number may have no record, so the arguments below test tx before they read a
  // field.
  const MERX_TX_CONTROL_STRUCT* tx = TxQueue(Handle, _HwxMerxGetCurrentTxQueue(Handle));
  return RingSize(tx, tx ? tx->TxDescCount : 0, tx && tx->TxDescVirtual != nullptr, Count);
}
HWX_STATUS _HwxMerxGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count) {
  const MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, _HwxMerxGetCurrentRxQueue(Handle));
  return RingSize(rx, rx ? rx->RxDescCount : 0, rx && rx->RxDescVirtual != nullptr, Count);
}

// TxControl carries no size, so the caller must supply room for a whole MERX_TX_CONTROL_STRUCT.
HWX_STATUS _HwxMerxGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* TxControl) {
  return CopyRecord(TxQueue(Handle, _HwxMerxGetCurrentTxQueue(Handle)), TxControl);
}
HWX_STATUS _HwxMerxGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* RxControl) {
  return CopyRecord(RxQueue(Handle, _HwxMerxGetCurrentRxQueue(Handle)), RxControl);
}
HWX_STATUS _HwxMerxGetTxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                 void* TxControl) {
  return CopyRecord(TxQueue(Handle, QueueNumber), TxControl);
}
HWX_STATUS _HwxMerxGetRxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                 void* RxControl) {
  return CopyRecord(RxQueue(Handle, QueueNumber), RxControl);
}

// Hands out the record itself, not a copy, so a write through the pointer changes the adapter's
// own state. Success can come with a null pointer, when the current queue has no record.
HWX_STATUS _HwxMerxGetTxControlPointer(HWX_ADAPTER_HANDLE Handle,
                                       MERX_TX_CONTROL_STRUCT** TxControl) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (TxControl == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *TxControl = TxQueue(Handle, _HwxMerxGetCurrentTxQueue(Handle));
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxMerxIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber, BOOLEAN Transmit) {
  const bool exists =
      Transmit ? TxQueue(Handle, QueueNumber) != nullptr : RxQueue(Handle, QueueNumber) != nullptr;
  if (!exists) return FALSE;
  const UINT32 control = Transmit ? MERX_TXDCTL(QueueNumber) : MERX_RXDCTL(QueueNumber);
  // One mask serves both directions, which relies on the enable bit having the same place in
  // TXDCTL and RXDCTL.
  return (_HwxReadMacReg(Handle, control) & MERX_TXDCTL_ENABLE) != 0;
}

HWX_STATUS _HwxMerxDisableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  if (RxQueue(Handle, Queue) == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Just the enable bit goes; the ring and the record stay, and this function does not poll for
  // the queue to stop.
  _HwxMerxClearRegBits(Handle, MERX_RXDCTL(Queue), MERX_RXDCTL_ENABLE);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Units.

HWX_STATUS _HwxMerxSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  // Read first so that the other RXCTRL bits keep their values in both branches.
  UINT32 control = _HwxReadMacReg(Handle, MERX_RXCTRL);
  if (Enable) {
    const UINT32 queue = _HwxMerxGetCurrentRxQueue(Handle);
    // The queue is enabled first, then its tail is moved to the last descriptor (511 for a ring of
    // 512), and the unit itself is started last, by the call at the end.
    _HwxMerxSetRegBits(Handle, MERX_RXDCTL(queue), MERX_RXDCTL_ENABLE);
    if (const MERX_RX_CONTROL_STRUCT* rx = RxQueue(Handle, queue))
      hwxdev::HwxWriteMacRegister32(Handle, MERX_RDT(queue), rx->RxDescCount - 1);
    control |= MERX_RXCTRL_RXEN;
  } else {
    // Stops the unit as a whole; the queues' own enable bits stay as they were.
    control &= ~MERX_RXCTRL_RXEN;
  }
  merx_enable_rx_dma(_HwxMerxHw(Handle), control);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  // Relies on the order of the HwxMacType values: types after HWX_MAC_TYPE_MERX_T311 get the
  // DMATXCTL writes.
  const bool hasDmaControl = Adapter(Handle)->HwxMacType > HWX_MAC_TYPE_MERX_T311;
  if (Enable) {
    // Choosing the current queue again readies it: this family's set-current functions allocate a
    // missing ring and set the enable bit.
    hwxdev::HwxSetCurrentTxQueue(Handle, _HwxMerxGetCurrentTxQueue(Handle));
    if (hasDmaControl) _HwxMerxSetRegBits(Handle, MERX_DMATXCTL, MERX_DMATXCTL_TE);
    return HWX_STATUS_SUCCESS;
  }
  const UINT32 queues = _HwxMerxGetTxQueueCount(Handle);
  // Enabling concerns the current queue, but disabling walks them all, since earlier choices may
  // have left several enabled.
  for (UINT32 queue = 0; queue < queues; ++queue)
    if (_HwxMerxIsQueueEnabled(Handle, queue, TRUE))
      _HwxMerxClearRegBits(Handle, MERX_TXDCTL(queue), MERX_TXDCTL_ENABLE);
  if (hasDmaControl) _HwxMerxClearRegBits(Handle, MERX_DMATXCTL, MERX_DMATXCTL_TE);
  return HWX_STATUS_SUCCESS;
}
