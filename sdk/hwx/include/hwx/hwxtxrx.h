// The device API's transmit and receive paths: queues, descriptor rings and
// buffers, single frames, bulk and blast packets, the packet buffer (FIFO) and
// the descriptor cache. Everything past the queue checks is the family's.
//
// The device API's conventions hold (hwx/hwxdeviceapi.h): HWX_STATUS_INVALID_ADAPTER_HANDLE for a
// handle that is not a live adapter, 1 for a missing pointer the operation
// needs, HWX_STATUS_NOT_IMPLEMENTED when the family lacks the operation; the comments name
// the answers that differ.
//
// Queues are counted from 0 per direction. The "OnQueue" forms take a queue
// below the family's queue count of their direction and answer their
// invalid-handle value for any other; the forms without a queue use the
// direction's current queue.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// Enumerations of the area.

// The direction of a queue.
enum HWX_QUEUE_TYPE : UINT32 {
  HWX_RX_QUEUE = 0,
  HWX_TX_QUEUE = 1,
};

// The format of a direction's descriptors.
enum HWX_DESCRIPTOR_TYPE : UINT32 {
  HWX_DESC_LEGACY = 0,
  HWX_DESC_ADVANCED = 1,
};

// A part of the packet buffer.
enum HWX_FIFO_TYPE : UINT32 {
  HWX_FIFO_TYPE_RX = 0,
  HWX_FIFO_TYPE_TX = 1,
  HWX_FIFO_TYPE_SWITCH = 2,
  HWX_FIFO_TYPE_TX_MNG = 3,
  HWX_FIFO_TYPE_RX_MNG = 4,
};

// A part of the descriptor cache.
enum HWX_DESCRIPTOR_CACHE_TYPE : UINT32 {
  HWX_DESCRIPTOR_CACHE_TYPE_RX = 0,
  HWX_DESCRIPTOR_CACHE_TYPE_TX = 1,
  HWX_DESCRIPTOR_CACHE_TYPE_SWITCH = 2,
};

// ---------------------------------------------------------------------------
// Queues and modes.

// The number of queues of a direction; 0 for an invalid handle, 1 when the
// family lacks the query.
UINT32 HwxGetTxQueueCount(HWX_ADAPTER_HANDLE Handle);
UINT32 HwxGetRxQueueCount(HWX_ADAPTER_HANDLE Handle);
// The current queue of a direction; 0 for an invalid handle or when the
// family lacks the query.
UINT32 HwxGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle);
UINT32 HwxGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle);
// Makes Queue the current one. A family without queue selection has queue 0
// only: 0 for it, HWX_STATUS_NOT_IMPLEMENTED for any other.
HWX_STATUS HwxSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS HwxSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS HwxEnableTxRoundRobinQueue(HWX_ADAPTER_HANDLE Handle);
// FALSE for an invalid handle or when the family lacks the query.
BOOLEAN HwxIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, BOOLEAN Transmit);
HWX_STATUS HwxDisableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS HwxSetTxMode(HWX_ADAPTER_HANDLE Handle, HWX_TX_MODE Mode);
// HWX_TX_MODE_UNSUPPORTED for an invalid handle or when the family lacks the
// query.
HWX_TX_MODE HwxGetTxMode(HWX_ADAPTER_HANDLE Handle);
// 0 for an invalid handle.
HWX_STATUS HwxSetTxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
HWX_STATUS HwxSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
// HWX_DESC_LEGACY for an invalid handle or when the family lacks the query.
HWX_DESCRIPTOR_TYPE HwxGetTxDescriptorType(HWX_ADAPTER_HANDLE Handle);
HWX_DESCRIPTOR_TYPE HwxGetRxDescriptorType(HWX_ADAPTER_HANDLE Handle);
// The adapter's resource method of the direction; 0 for an invalid handle.
HWX_RESOURCE_METHOD HwxGetCurrentResourceMethod(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
// The HWX_RESOURCE_METHOD bits the family supports for the direction; 0 for
// an invalid handle or when the family lacks the query.
UINT32 HwxGetSupportedResourceMethods(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
// 0 for an invalid handle.
HWX_STATUS HwxSetResourceCalculationMethod(HWX_ADAPTER_HANDLE Handle, HWX_RESOURCE_METHOD Method,
                                           BOOLEAN Transmit);
// Switches the transmit (receive) unit. On success the event callback
// HWX_EVENT_TX_UNIT_SWITCHED (HWX_EVENT_RX_UNIT_SWITCHED), when one is
// registered, is called with its context.
HWX_STATUS HwxSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS HwxSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Multiple receive queues are set up by the families themselves: these do
// nothing and answer 0.
HWX_STATUS HwxGetMultipleReceiveQueueConfig(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxConfigureMultipleReceiveQueues(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Rings, buffers and resources. CustomData is the family's, or NULL.

HWX_STATUS HwxAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                        void* CustomData);
HWX_STATUS HwxAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                       void* CustomData);
HWX_STATUS HwxFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxReleaseReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS HwxMoveAndSetupRxResourcesToQueue(HWX_ADAPTER_HANDLE Handle, UINT32 AllocateQueue,
                                             UINT32 ReleaseQueue);
// Rings and buffers for repeating packets of up to MaxPacketSize bytes;
// *NumberOfPackets in: the packets wanted, out: those set up. HWX_STATUS_INVALID_ADAPTER_HANDLE
// also for a NULL NumberOfPackets.
HWX_STATUS HwxAllocateTxBlastResources(HWX_ADAPTER_HANDLE Handle, UINT32 MaxPacketSize,
                                       UINT32* NumberOfPackets);
// The family's allocation amount of the direction; HWX_STATUS_INVALID_ADAPTER_HANDLE also for a
// NULL Count.
HWX_STATUS HwxGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
HWX_STATUS HwxGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
// Copies the family's control record of the current queue into Control.
HWX_STATUS HwxGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control);
HWX_STATUS HwxGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control);
// The same for a given queue. A family that keeps one control record answers
// for queue 0 with it (and HWX_STATUS_NOT_IMPLEMENTED for any other).
HWX_STATUS HwxGetTxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Control);
HWX_STATUS HwxGetRxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Control);
// The adapter's transmit-buffer pool; NULL for an invalid handle.
HWX_TX_CONTROL* HwxGetGenericTxControlPointer(HWX_ADAPTER_HANDLE Handle);
// Buffer Index of the pool; NULL for an invalid handle, an empty pool or an
// index outside it.
HWX_TX_BUFFER* HwxGetTxBuffer(HWX_ADAPTER_HANDLE Handle, UINT32 Index);
// The largest frame: the family recomputes it when it can, then the adapter's
// MaxPacketSize is stored in *Size. 0, or HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle
// or a NULL Size.
HWX_STATUS HwxGetMaxPacketSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
// Hands the offload context of the next packets to the family; the record is
// not checked.
HWX_STATUS HwxUpdatePacketContextInfo(HWX_ADAPTER_HANDLE Handle,
                                      HWX_PACKET_CONTEXT_INFO* PacketContextInfo);
// The packets a transmit queue can take now: the smaller of its free
// descriptors and the pool's free buffers.
HWX_STATUS HwxGetTransmitResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                              UINT32* Count);
// Count is passed to the family unchecked.
HWX_STATUS HwxGetTransmitResourceCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
// The frames waiting on a receive queue; 1 for an invalid handle, a queue out
// of range or a NULL Count.
HWX_STATUS HwxGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                             UINT32* Count);
HWX_STATUS HwxGetReceiveResourceCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
// Gives the queue's current receive descriptor back to the hardware; 1 for an
// invalid handle.
HWX_STATUS HwxGiveCurrentRxResourceBackToHw(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
// The buffer of the queue's current descriptor; NULL for an invalid handle or
// when the family lacks the query.
void* HwxGetCurrentTxHwBuffer(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
void* HwxGetCurrentRxHwBuffer(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);

// ---------------------------------------------------------------------------
// Single frames. The pointers go to the family as given (a descriptor may be
// sent without data, flags are optional). The confirming transmits wait at
// most TimeoutMs for the hardware; 0 means 500 ms.

constexpr UINT32 HWX_DEFAULT_CONFIRM_TIMEOUT_MS = 500;

HWX_STATUS HwxTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                  UINT32 DataLength, UINT32* TransmitFlags);
HWX_STATUS HwxTransmitData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength,
                           UINT32* TransmitFlags);
HWX_STATUS HwxTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                            UINT32 DataLength, UINT32 TimeoutMs,
                                            UINT32* TransmitFlags);
HWX_STATUS HwxTransmitDataAndConfirm(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength,
                                     UINT32 TimeoutMs, UINT32* TransmitFlags);
HWX_STATUS HwxTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   void* Data, UINT32 DataLength, UINT32 TimeoutMs,
                                                   UINT32* TransmitFlags, void* TxDescriptor);
HWX_STATUS HwxTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                        void* TxDescriptor);
HWX_STATUS HwxTransmitDescriptor(HWX_ADAPTER_HANDLE Handle, void* TxDescriptor);
HWX_STATUS HwxTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                               UINT32 DataLength, UINT32* TransmitFlags,
                                               void* TxDescriptor);
HWX_STATUS HwxTransmitDataAndDescriptor(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 DataLength,
                                        UINT32* TransmitFlags, void* TxDescriptor);
HWX_STATUS HwxReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                 UINT32* DataLength, UINT32* ReceiveFlags);
HWX_STATUS HwxReceiveData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* DataLength,
                          UINT32* ReceiveFlags);
HWX_STATUS HwxReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                              UINT32* DataLength, UINT32* StatusFlags,
                                              void* RxDescriptor);
HWX_STATUS HwxReceiveDataAndDescriptor(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* DataLength,
                                       UINT32* StatusFlags, void* RxDescriptor);

// ---------------------------------------------------------------------------
// Bulk and blast packets.

// Loads the BufferSize / PacketSize packets of Data onto a transmit queue. 1
// unless the handle is valid, the queue in range, Data and PacketCount given,
// PacketSize neither 0 nor above the maximum packet size, and BufferSize a
// non-zero whole multiple of PacketSize.
HWX_STATUS HwxLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                          UINT32 PacketSize, UINT32* PacketCount);
// Sends *PacketCount packets on a transmit queue; 1 for an invalid handle, a
// queue out of range or a NULL PacketCount.
HWX_STATUS HwxTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                              UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount);
// 1 for an invalid handle or a NULL pointer.
HWX_STATUS HwxLoadBlastPacket(HWX_ADAPTER_HANDLE Handle, UINT8* Packet, UINT32 PacketSize);
HWX_STATUS HwxBlastTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* PacketCount);

// ---------------------------------------------------------------------------
// The packet buffer (FIFO) and the descriptor cache, by dword.

// 0 for an invalid handle or when the family lacks the query.
UINT32 HwxGetFifoSize(HWX_ADAPTER_HANDLE Handle);
// 1 for an invalid handle or a NULL pointer.
HWX_STATUS HwxGetFifoRange(HWX_ADAPTER_HANDLE Handle, HWX_FIFO_TYPE Type, UINT32* StartDword,
                           UINT32* EndDword);
HWX_STATUS HwxReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value);
HWX_STATUS HwxReadSelectedFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, HWX_FIFO_TYPE Type,
                                 UINT32* Value);
HWX_STATUS HwxWriteFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value);
// 0 for an invalid handle or when the family lacks the query.
UINT32 HwxGetDescriptorCacheSize(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxGetDescriptorCacheRange(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_CACHE_TYPE Type,
                                      UINT32* StartDword, UINT32* EndDword);
// 0 for an invalid handle or a NULL Value.
HWX_STATUS HwxReadDescriptorCache32(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT32* Value);
