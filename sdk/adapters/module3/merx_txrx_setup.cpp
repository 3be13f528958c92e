// The 10G family's queue set-up: each queue's rings programmed by the
// adapter's kind (the first generation's revision 0, a virtual function or
// any other port), and the operations that set the rings up again.
#include "module3/merx_txrx.h"

#include <algorithm>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "module3/merx_txrx_T311_rev0.h"
#include "module3/merx_txrx_i.h"
#include "module3/merx_txrx_path.h"
#include "module3/merx_virt.h"
#include "os_i.h"

using namespace merx_txrx;

namespace {

// The first generation's revision 0, whose descriptors are complemented.
bool IsT311Revision0(HWX_ADAPTER_HANDLE handle) {
  // Both tests are needed: revision 0 of a later MAC type uses one of the other set-up paths.
  const HWX_ADAPTER_STRUCTURE* adapter = Adapter(handle);
  return adapter->HwxMacType == HWX_MAC_TYPE_MERX_T311 && adapter->VendorInfo.Revision == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Rings by the adapter's kind.

HWX_STATUS _HwxMerxSetupTransmitStructuresPerQueue(HWX_ADAPTER_HANDLE Handle,
                                                   MERX_TX_CONTROL_STRUCT* TxControl,
                                                   UINT32 QueueNumber) {
  MERX_TX_CONTROL_STRUCT& tx = *TxControl;
  // Leaves before the record or a register is touched, which lets _HwxMerxSetupTransmitStructures
  // walk over queues that have no ring.
  if (tx.TxDescVirtual == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // Descriptors of an earlier use must be gone before the indexes restart at 0, or their old
  // contents could be taken for new work.
  HwxKMemset(tx.TxDescVirtual, 0, RingBytes(tx.TxDescCount));
  tx.TxNextAvailDesc = 0;
  // Next and oldest index are both 0 on the fresh ring, so this count is what marks it as empty:
  // 256 free out of 256.
  tx.TxNumDescAvail = tx.TxDescCount;
  // Forgets which buffers the slots held without releasing them here. BufferIndex must have room
  // for TxDescCount entries.
  std::fill_n(tx.BufferIndex, tx.TxDescCount, HWX_NO_TX_BUFFER);
  tx.TxOldestUsedDesc = 0;
  // The software state is reset by now, so both register paths start from the same empty ring.
  if (IsVirtualAdapter(Handle))
    return _HwxMerxVirtWriteTransmitRegisterDefaults(Handle, TxControl, QueueNumber);
  return _HwxMerxWriteTransmitRegisterDefaults(Handle, TxControl, QueueNumber);
}

// Reports success even before the queue records exist, and also when a queue has no ring and is
// passed over.
HWX_STATUS _HwxMerxSetupTransmitStructures(HWX_ADAPTER_HANDLE Handle) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  if (merx->TxControl == nullptr) return HWX_STATUS_SUCCESS;
  for (UINT32 queue = 0; queue < merx->NumberOfTxQueues; ++queue)
    _HwxMerxSetupTransmitStructuresPerQueue(Handle, &merx->TxControl[queue], queue);
  return HWX_STATUS_SUCCESS;
}

// The revision 0 test comes first, then the virtual one; a port that matches neither takes the
// common path.
HWX_STATUS _HwxMerxSetupReceiveStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber) {
  if (IsT311Revision0(Handle))
    return _HwxMerxT311Rev0SetupReceiveStructuresPerQueue(Handle, QueueNumber);
  if (IsVirtualAdapter(Handle))
    return _HwxMerxVirtSetupReceiveStructuresPerQueue(Handle, QueueNumber);
  return _HwxMerxSetupReceiveStructuresPerQueueEx(Handle, QueueNumber);
}

// Sets up queue 0 alone, while the transmit counterpart walks all its queues. Another receive
// queue is set up when _HwxMerxSetCurrentRxQueue gives it a ring.
HWX_STATUS _HwxMerxSetupReceiveStructures(HWX_ADAPTER_HANDLE Handle) {
  return _HwxMerxSetupReceiveStructuresPerQueue(Handle, 0);
}

HWX_STATUS _HwxMerxSetupTxRxResources(HWX_ADAPTER_HANDLE Handle) {
  _HwxMerxSetupReceiveStructures(Handle);
  _HwxMerxSetupTransmitStructures(Handle);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Set-up again: the receive format, a virtual function's rings and its
// current transmit queue.

HWX_STATUS _HwxMerxSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  // All checks come before the loop, so a refused call changes no queue. The first relies on
  // HWX_DESC_ADVANCED being the highest valid type.
  if (Type > HWX_DESC_ADVANCED || merx->RxControl == nullptr || merx->NumberOfRxQueues == 0)
    return HWX_STATUS_INVALID_PARAMETER;
  for (UINT32 queue = 0; queue < merx->NumberOfRxQueues; ++queue) {
    MERX_RX_CONTROL_STRUCT& rx = merx->RxControl[queue];
    // A queue already in this format keeps its ring as it is, with no reset.
    if (rx.DescriptorType == Type) continue;
    HwxMaskedDebugPrint(kResourceMask, "Setting descriptor type %d in queue %d\n", Type, queue);
    rx.DescriptorType = Type;
    // A ring laid out in the old format has to be set up again. A queue without one just records
    // the type for its later set-up.
    if (rx.RxDescVirtual != nullptr) _HwxMerxSetupReceiveStructuresPerQueue(Handle, queue);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxMoveAndSetupRxResourcesToQueue(HWX_ADAPTER_HANDLE Handle, UINT32 AllocateQueue,
                                                  UINT32 ReleaseQueue) {
  MERX_RX_CONTROL_STRUCT* target = RxQueue(Handle, AllocateQueue);
  // The target must be without a ring, since the move would otherwise replace one it still holds.
  // A refusal here leaves both queues unchanged.
  if (target == nullptr || RxQueue(Handle, ReleaseQueue) == nullptr ||
      target->RxDescVirtual != nullptr)
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_STATUS status = _HwxMerxMoveRxResourcesToQueue(Handle, AllocateQueue, ReleaseQueue);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The ring now belongs to another queue number, whose own registers have to be programmed with
  // it. The current queue changes after that, so a failed move keeps the old choice.
  _HwxMerxSetupReceiveStructuresPerQueue(Handle, AllocateQueue);
  _HwxMerxInterface(Handle)->CurrentRxQueue = AllocateQueue;
  return HWX_STATUS_SUCCESS;
}

// Every queue in the advanced format, then the rings.
HWX_STATUS _HwxMerxVirtSetupTxRxResources(HWX_ADAPTER_HANDLE Handle) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  // The format goes into the records first, so that the set-up at the end finds it there.
  for (UINT32 q = 0; q < merx->NumberOfTxQueues; ++q)
    merx->TxControl[q].DescriptorType = HWX_DESC_ADVANCED;
  for (UINT32 q = 0; q < merx->NumberOfRxQueues; ++q)
    merx->RxControl[q].DescriptorType = HWX_DESC_ADVANCED;
  return _HwxMerxSetupTxRxResources(Handle);
}

HWX_STATUS _HwxMerxVirtSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  MERX_TX_CONTROL_STRUCT* tx = _HwxMerxTxQueue(Handle, Queue);
  // Returns before the current queue is changed, so an unknown number leaves the earlier choice in
  // force.
  if (tx == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _HwxMerxInterface(Handle)->CurrentTxQueue = Queue;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (tx->TxDescVirtual == nullptr) {
    status = _HwxMerxAllocateTransmitResources(Handle, kDefaultAmount, nullptr);
    if (status == HWX_STATUS_SUCCESS)
      status = _HwxMerxSetupTransmitStructuresPerQueue(Handle, tx, Queue);
  }
  // A virtual function reaches its queue through the MERX_VFTX registers, not through MERX_TXDCTL,
  // though the enable mask is the same.
  if (!_HwxMerxVirtIsQueueEnabled(Handle, Queue, TRUE))
    _HwxMerxSetRegBits(Handle, MERX_VFTX(Queue, MERX_VF_DESC_CTRL), MERX_TXDCTL_ENABLE);
  return status;
}
