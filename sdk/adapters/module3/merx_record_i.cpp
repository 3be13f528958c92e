// The 10G family's adapter records, from a handle: the private and shared-code
// records, each queue's control record and the current queues.
#include "module3/merx_i.h"

#include "adapters_i.h"
#include "module3/merx_txrx.h"
#include "module3/merx_txrx_path.h"

// The cast is unchecked, so the handle must belong to an adapter whose AdapterInterface holds this
// family's record.
_HWX_MERX_INTERFACE* _HwxMerxInterface(HWX_ADAPTER_HANDLE Handle) {
  return static_cast<_HWX_MERX_INTERFACE*>(_HwxHandleToStructurePtr(Handle)->AdapterInterface);
}

// Points into the private record itself, so it is valid only as long as that record and is not
// freed separately.
merx_hw* _HwxMerxHw(HWX_ADAPTER_HANDLE Handle) { return &_HwxMerxInterface(Handle)->Shared; }

MERX_TX_CONTROL_STRUCT* _HwxMerxTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  // Null means no control array yet or an index past the end: with 4 queues, 3 gives the last
  // record and 4 gives null.
  if (merx->TxControl == nullptr || Queue >= merx->NumberOfTxQueues) return nullptr;
  return &merx->TxControl[Queue];
}

MERX_RX_CONTROL_STRUCT* _HwxMerxRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue) {
  _HWX_MERX_INTERFACE* merx = _HwxMerxInterface(Handle);
  if (merx->RxControl == nullptr || Queue >= merx->NumberOfRxQueues) return nullptr;
  return &merx->RxControl[Queue];
}

// Returns the stored index without a range check; _HwxMerxTxQueue does that check when the index
// is turned into a record.
UINT32 _HwxMerxGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle) {
  return _HwxMerxInterface(Handle)->CurrentTxQueue;
}
UINT32 _HwxMerxGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle) {
  return _HwxMerxInterface(Handle)->CurrentRxQueue;
}
