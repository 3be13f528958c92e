// The 100G family's private record, reached from a handle, and the bracket
// of the adapter layer's admin-queue use.
#pragma once

#include "hwx/hwxadapter.h"
#include "module7/fenu_type.h"

// A transmit and a receive queue's ring bookkeeping, one per queue.
struct FENU_TX_CONTROL_STRUCT;
struct FENU_RX_CONTROL_STRUCT;

// The family's private record, the adapter's AdapterInterface. The shared
// code's record comes first: both have the same address.
struct HWX_FENU_INTERFACE {
  fenu_hw Shared;
  UINT32 TxQueueBaseIndex;
  UINT32 RxQueueBaseIndex;
  UINT32 TxQueueCount;
  UINT32 RxQueueCount;
  UINT32 CurrentTxQueue;
  UINT32 CurrentRxQueue;
  FENU_TX_CONTROL_STRUCT* TxControl;
  FENU_RX_CONTROL_STRUCT* RxControl;
  BOOLEAN IsStarted;
  BOOLEAN IsAqEnabled;
  BOOLEAN IsFwEnabled;
  BOOLEAN IsDebugModeOn;  // the unprotected flash programming mode
  BOOLEAN IsDebugModeFlashSizeValid;
};

HWX_FENU_INTERFACE* _HwxFenuInterface(HWX_ADAPTER_HANDLE Handle);
fenu_hw* _HwxFenuHw(HWX_ADAPTER_HANDLE Handle);

// Bracket the adapter layer's admin-queue use; nothing to do here.
HWX_STATUS _HwxFenuAquireToolsAq(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFenuReleaseToolsAq(HWX_ADAPTER_HANDLE Handle);
