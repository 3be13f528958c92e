// The 10G family's transmit and receive queues: the per-queue control records
// kept in the family's private record, the packet-buffer partitioning, and the
// release of what the queues hold.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// A descriptor as software keeps it: two 64-bit halves.
struct HWX_GENERIC_DESCRIPTOR;

// Packet-buffer partitioning.
enum MERX_TX_FIFO_CONFIG : UINT32 {
  MERX_TX_SINGLE_FIFO = 0,
  MERX_TX_8_FIFO = 1,
  MERX_TX_4_FIFO = 2,
};
enum MERX_RX_FIFO_CONFIG : UINT32 {
  MERX_RX_SINGLE_FIFO = 0,
  MERX_RX_8_FIFO = 1,
  MERX_RX_4_FIFO = 2,
};

// One transmit queue.
struct _MERX_TX_CONTROL_STRUCT {
  HWX_PHYSICAL_ADDRESS TxDescPhysical;  // 0 while the queue has no ring
  HWX_GENERIC_DESCRIPTOR* TxDescVirtual;
  UINT32 TxDescCount;
  UINT32 TxOldestUsedDesc;
  UINT32 TxNextAvailDesc;
  UINT32 TxNumDescAvail;
  UINT32 HeadOffset;
  UINT32 TailOffset;
  HWX_PHYSICAL_ADDRESS TxHeadPhysical;
  UINT32* TxHeadVirtual;
  HWX_DESCRIPTOR_TYPE DescriptorType;
  // Per descriptor: the transmit-pool buffer it points at, 0xFFFFFFFF for none.
  UINT32* BufferIndex;
};
typedef _MERX_TX_CONTROL_STRUCT MERX_TX_CONTROL_STRUCT;

// One receive queue.
struct _MERX_RX_CONTROL_STRUCT {
  HWX_PHYSICAL_ADDRESS RxDescPhysical;
  HWX_GENERIC_DESCRIPTOR* RxDescVirtual;  // NULL while the queue has no ring
  HWX_GENERIC_DESCRIPTOR* RxDescStored;
  UINT32 RxDescCount;
  UINT32 RxDescTailIndex;
  UINT32 RxDescDoneCount;
  HWX_PHYSICAL_ADDRESS* RxBuffersPhysical;
  void** RxBuffersVirtual;
  UINT32 RxNumBuffers;
  UINT32 HeadOffset;
  UINT32 TailOffset;
  HWX_DESCRIPTOR_TYPE DescriptorType;
};
typedef _MERX_RX_CONTROL_STRUCT MERX_RX_CONTROL_STRUCT;

// Frees the rings and buffers of every transmit (receive) queue; 0.
HWX_STATUS _HwxMerxFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
