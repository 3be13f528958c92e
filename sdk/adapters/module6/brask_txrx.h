// The switch-host family's queues: their resources, set-up and transmit
// mode, and the statistics the packet paths keep.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtxrx.h"

// Resources of every queue with the allocation amount (0xFFFFFFFF: the
// default).
HWX_STATUS _HwxBraskAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                              void* CustomData);
HWX_STATUS _HwxBraskAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                             void* CustomData);
HWX_STATUS _HwxBraskFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
// Programs every ring and the glort maps.
HWX_STATUS _HwxBraskSetupTxRxResources(HWX_ADAPTER_HANDLE Handle);

// The adapter's transmit mode, which queues take at their set-up.
HWX_STATUS _HwxBraskSetTxMode(HWX_ADAPTER_HANDLE Handle, HWX_TX_MODE TxMode);
HWX_TX_MODE _HwxBraskGetTxMode(HWX_ADAPTER_HANDLE Handle);
// A queue's mode: 0 pull, 1 push, 2 when its register cannot be read.
UINT32 _HwxBraskGetQueueTxMode(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxBraskSetTxModeInAllQueues(HWX_ADAPTER_HANDLE Handle, UINT32 TxMode);

// Brings the adapter's hardware statistics up to date.
HWX_STATUS _HwxBraskUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                         BOOLEAN Receive);
