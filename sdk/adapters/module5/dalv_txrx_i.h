// The 40G adapter layer's queue rings: the per-queue ring records, their
// allocation, their programming through the LAN host-memory cache's queue
// contexts, queue enable and disable, the current queues, the receive
// descriptor type, release and the largest frame.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtxrx.h"
#include "txpool_i.h"

// One transmit queue's ring: 16-byte descriptors in DMA memory, their host
// copy prepared by the packet load, the pool buffer each slot carries and
// the head write-back word.
struct DALV_TX_CONTROL_STRUCT {
  UINT64 TxDescPhysical;  // 0: no ring
  HWX_GENERIC_DESCRIPTOR* TxDescVirtual;
  HWX_GENERIC_DESCRIPTOR* TxDescCache;
  UINT32 TxDescCount;  // a multiple of 8
  UINT32 TxOldestUsedDesc;
  UINT32 TxNextAvailDesc;
  UINT32 TxNumDescAvail;
  UINT32 HeadOffset;
  UINT32 TailOffset;
  UINT32* BufferIndex;  // per slot: the pool buffer, HWX_NO_TX_BUFFER for none
  UINT64 TxHeadPhysical;
  UINT32* TxHeadVirtual;  // the 4-byte head write-back location
};

// One receive queue's ring: RxDescCount 16-byte slots, one buffer each. In
// the 32-byte form a descriptor takes two slots, so descriptor i uses slot
// and buffer 2i and the ring wraps at half the slots.
struct DALV_RX_CONTROL_STRUCT {
  UINT64 RxDescPhysical;
  HWX_GENERIC_DESCRIPTOR* RxDescVirtual;
  HWX_GENERIC_DESCRIPTOR* RxDescStored;  // each slot as the device completed it
  UINT32 RxDescCount;
  UINT32 RxDescTailIndex;  // the next descriptor to look at
  UINT32 RxDescDoneCount;
  UINT64* RxBuffersPhysical;
  UINT8** RxBuffersVirtual;
  UINT32 RxNumBuffers;
  UINT32 HeadOffset;
  UINT32 TailOffset;  // the tail written at set-up: descriptors - 1
  HWX_DESCRIPTOR_TYPE DescriptorType;
};

// ---------------------------------------------------------------------------
// Counts, current queues, records and settings.

UINT32 _HwxDalvGetTxQueueCount(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxDalvGetRxQueueCount(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxDalvGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxDalvGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle);
// 1 for a queue not below the count. The queue becomes the current one; a
// queue without a ring gets one of the default size and is set up; a queue
// not enabled then is enabled (that answer). A failed allocation answers
// its status and leaves the queue alone.
HWX_STATUS _HwxDalvSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber);
HWX_STATUS _HwxDalvSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber);
// The current queue's descriptor count; 0 and HWX_STATUS_RESOURCE_UNAVAILABLE without a ring.
HWX_STATUS _HwxDalvGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
HWX_STATUS _HwxDalvGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
// Copies of a queue's record (the current one's, or that of QueueNumber: 1
// when it is not below the count).
HWX_STATUS _HwxDalvGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control);
HWX_STATUS _HwxDalvGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control);
HWX_STATUS _HwxDalvGetTxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                 void* Control);
HWX_STATUS _HwxDalvGetRxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                 void* Control);
HWX_DESCRIPTOR_TYPE _HwxDalvGetRxDescriptorType(HWX_ADAPTER_HANDLE Handle);
// Every receive queue takes the type, one with a ring set up again; 1 for a
// type above HWX_DESC_ADVANCED or without receive queues.
HWX_STATUS _HwxDalvSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
// The units have no switch of their own: 0.
HWX_STATUS _HwxDalvSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxDalvSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);

// ---------------------------------------------------------------------------
// Enable and disable.

BOOLEAN _HwxDalvIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber, BOOLEAN Transmit);
// Asks for the queue and polls its status 21 times 5 ms apart:
// HWX_STATUS_QUEUE_ENABLE_FAILED when it never shows. An enabled queue is left as it is,
// except on an FPGA.
HWX_STATUS _HwxDalvEnableQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, HWX_QUEUE_TYPE QueueType);
// Withdraws the request and polls likewise, then waits 50 ms:
// HWX_STATUS_QUEUE_DISABLE_FAILED when the status stays. A disabled queue is left at once.
HWX_STATUS _HwxDalvDisableQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                HWX_QUEUE_TYPE QueueType);
HWX_STATUS _HwxDalvDisableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);

// ---------------------------------------------------------------------------
// Allocation, set-up and release.

// The transmit-buffer pool when the adapter has none, then transmit queue
// 0's ring (0 or 0xFFFFFFFF: the default amount).
HWX_STATUS _HwxDalvAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                             void* CustomData);
// Receive queue 0's ring and buffers; 1 without receive records.
HWX_STATUS _HwxDalvAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                            void* CustomData);
// What one queue lacks of its ring, host copy and buffer indexes (transmit)
// or its buffers (receive). A failure frees what the queue holds:
// HWX_STATUS_RESOURCE_ALLOCATION_FAILED. 1 for a queue not below the count.
HWX_STATUS _HwxDalvAllocateTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle,
                                                     UINT32 AllocationAmount, void* CustomData,
                                                     UINT32 Queue);
HWX_STATUS _HwxDalvAllocateReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle,
                                                    UINT32 AllocationAmount, void* CustomData,
                                                    UINT32 Queue);
// Disables and frees every transmit queue, then the pool (its status).
HWX_STATUS _HwxDalvFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
// Disables and frees every receive queue; a queue that stays enabled is kept
// and makes the answer HWX_STATUS_QUEUE_DISABLE_FAILED.
HWX_STATUS _HwxDalvFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
// A queue still enabled is refused (HWX_STATUS_QUEUE_DISABLE_FAILED, nothing freed);
// otherwise its context is cleared and its memory freed. 1 for a queue not
// below the count.
HWX_STATUS _HwxDalvFreeTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxDalvFreeReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
// Gives AllocateQueue the receive buffers of ReleaseQueue (its whole record
// when it has no ring), sets it up and makes it current.
// HWX_STATUS_RESOURCE_ALLOCATION_FAILED for either queue not below the count, or when the
// buffers cannot all be moved (AllocateQueue then freed).
HWX_STATUS _HwxDalvMoveAndSetupRxResourcesToQueue(HWX_ADAPTER_HANDLE Handle, UINT32 AllocateQueue,
                                                  UINT32 ReleaseQueue);

// Programs a transmit queue: its ring emptied, its registers and its
// context, then enables it. HWX_STATUS_RESOURCE_UNAVAILABLE without a ring,
// HWX_STATUS_CONFIGURATION_FAILED when the context cannot be written.
HWX_STATUS _HwxDalvSetupTransmitStructuresPerQueue(HWX_ADAPTER_HANDLE Handle,
                                                   DALV_TX_CONTROL_STRUCT* TxControl, UINT32 Queue);
void _HwxDalvSetupTransmitStructures(HWX_ADAPTER_HANDLE Handle);
// Programs a receive queue that has a ring: every descriptor armed with its
// buffer, the context, the tail, then enables it.
void _HwxDalvSetupReceiveStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
// Receive queue 0.
void _HwxDalvSetupReceiveStructures(HWX_ADAPTER_HANDLE Handle);
// Every transmit queue, then receive queue 0; always 0.
HWX_STATUS _HwxDalvSetupTxRxResources(HWX_ADAPTER_HANDLE Handle);

// The port's largest frame, at most one receive buffer; also kept as the
// adapter's MaxPacketSize.
UINT32 _HwxDalvCalculateMaxPacketSize(HWX_ADAPTER_HANDLE Handle);
