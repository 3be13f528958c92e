// The 40G adapter layer's queue rings: the per-queue ring records, their
// allocation and programming, and the largest frame.
#pragma once

#include "hwx/hwxadapter.h"

// One transmit queue's and one receive queue's ring records; the rings
// themselves are not built yet, so the records hold nothing.
struct DALV_TX_CONTROL_STRUCT {};
struct DALV_RX_CONTROL_STRUCT {};

HWX_STATUS _HwxDalvAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                             void* CustomData);
HWX_STATUS _HwxDalvAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                            void* CustomData);
HWX_STATUS _HwxDalvFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
// Programs every ring's location into the device.
HWX_STATUS _HwxDalvSetupTxRxResources(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxDalvCalculateMaxPacketSize(HWX_ADAPTER_HANDLE Handle);
