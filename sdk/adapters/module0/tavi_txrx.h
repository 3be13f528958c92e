// The 1G family's transmit and receive rings: a record per queue, and the
// ring services the adapter's life cycle calls.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtxrx.h"
#include "hwx/hwxtypes.h"

// One transmit queue's ring and buffers.
struct GORV_TX_CONTROL_STRUCT {
  UINT64 TxDescPhysical;
  void* TxDescVirtual;
  UINT32 TxDescCount;
  UINT32 TxOldestUsedDesc;
  UINT32 TxNextAvailDesc;
  UINT32 TxNumDescAvail;
  UINT32 HeadOffset;
  UINT32 TailOffset;
  UINT64 TxHeadPhysical;
  UINT32* TxHeadVirtual;
  HWX_DESCRIPTOR_TYPE DescriptorType;
  UINT32* BufferIndex;
};
static_assert(sizeof(GORV_TX_CONTROL_STRUCT) == 72);

// One receive queue's ring and buffers.
struct GORV_RX_CONTROL_STRUCT {
  UINT64 RxDescPhysical;
  void* RxDescVirtual;
  void* RxDescStored;
  UINT32 RxDescCount;
  UINT32 RxDescTailIndex;
  UINT32 RxDescDoneCount;
  UINT64* RxBuffersPhysical;
  void** RxBuffersVirtual;
  UINT32 RxNumBuffers;
  UINT32 HeadOffset;
  UINT32 TailOffset;
  HWX_DESCRIPTOR_TYPE DescriptorType;
};
static_assert(sizeof(GORV_RX_CONTROL_STRUCT) == 72);

// The rings are not built yet: allocation, set-up, defaults and release
// answer 0 and leave every queue without a ring.
HWX_STATUS _HwxTaviAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                             void* CustomData);
HWX_STATUS _HwxTaviAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                            void* CustomData);
HWX_STATUS _HwxTaviFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviSetupTxRxResources(HWX_ADAPTER_HANDLE Handle);
void _HwxTaviSetupTxDefaults(HWX_ADAPTER_HANDLE Handle);
void _HwxTaviSetupRxDefaults(HWX_ADAPTER_HANDLE Handle);
void _HwxTaviResetAllTransmitBuffers(HWX_ADAPTER_HANDLE Handle);
// The transmit and the receive unit on or off (TCTL, RCTL bit 1).
void _HwxTaviSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
void _HwxTaviSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
