// The 10G family's transmit and receive queues: the per-queue control records
// kept in the family's private record, allocation and release of rings and
// buffers, ring programming, the current queues, descriptor formats, the
// counting methods, the units and the packet-buffer partitioning; and the
// data paths over those rings (counting, posting, confirming, batches, blast
// mode, receiving).
//
// Rings, head write-back words and receive buffers are DMA memory. They are
// touched in place when the platform maps DMA memory into the process and
// through copies by the kernel support driver otherwise; every descriptor
// access goes through the generic descriptor helpers for that reason.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtxrx.h"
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
  UINT32 TxDescCount;  // a multiple of 8
  UINT32 TxOldestUsedDesc;
  UINT32 TxNextAvailDesc;  // the tail last written
  UINT32 TxNumDescAvail;   // free descriptors found by the last post
  UINT32 HeadOffset;
  UINT32 TailOffset;
  HWX_PHYSICAL_ADDRESS TxHeadPhysical;
  UINT32* TxHeadVirtual;  // the head write-back word
  HWX_DESCRIPTOR_TYPE DescriptorType;
  // Per descriptor: the transmit-pool buffer it points at, 0xFFFFFFFF for none.
  UINT32* BufferIndex;
};
typedef _MERX_TX_CONTROL_STRUCT MERX_TX_CONTROL_STRUCT;

// One receive queue.
struct _MERX_RX_CONTROL_STRUCT {
  HWX_PHYSICAL_ADDRESS RxDescPhysical;
  HWX_GENERIC_DESCRIPTOR* RxDescVirtual;  // NULL while the queue has no ring
  // Each descriptor as it was when it was last handed back to the controller.
  HWX_GENERIC_DESCRIPTOR* RxDescStored;
  UINT32 RxDescCount;
  UINT32 RxDescTailIndex;  // the next descriptor to read
  UINT32 RxDescDoneCount;  // finished descriptors found by the last count
  HWX_PHYSICAL_ADDRESS* RxBuffersPhysical;
  void** RxBuffersVirtual;
  UINT32 RxNumBuffers;
  UINT32 HeadOffset;
  UINT32 TailOffset;
  HWX_DESCRIPTOR_TYPE DescriptorType;
};
typedef _MERX_RX_CONTROL_STRUCT MERX_RX_CONTROL_STRUCT;

// The bytes of every receive buffer and transmit-pool buffer: 16 KiB, or the
// largest contiguous allocation when that is smaller.
UINT32 _HwxMerxBufferSize();

// How a descriptor moves between ring and host (the generic descriptor
// helpers' type): two quadwords, four dwords, or the low half as a quadword
// and the high half as dwords. Each is 16 bytes.
constexpr UINT32 MERX_DESC_ACCESS_QUADWORDS = 0;
constexpr UINT32 MERX_DESC_ACCESS_DWORDS = 1;
constexpr UINT32 MERX_DESC_ACCESS_MIXED = 2;

// ---------------------------------------------------------------------------
// Allocation and release. An amount of 0 or 0xFFFFFFFF asks for the default.
// Rings are the amount rounded up to a multiple of 8 descriptors; a ring
// whose size rounds to 0, or whose bytes exceed the largest contiguous
// allocation, is refused with HWX_STATUS_RESOURCE_ALLOCATION_FAILED and the queue's resources
// freed.

// The transmit-buffer pool (when the adapter has none; a partial pool is
// used) and a ring on every transmit queue: 32 descriptors on queue 0 and 8
// on the others by default. The pool's failure, or the first queue's.
HWX_STATUS _HwxMerxAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                             void* CustomData);
// A ring with its buffer-index array (unless the queue has one) and the head
// write-back word (unless it has one); 64 descriptors by default.
HWX_STATUS _HwxMerxAllocateTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle,
                                                     UINT32 AllocationAmount, void* CustomData,
                                                     MERX_TX_CONTROL_STRUCT* TxControl);
// Receive queue 0 (0 without the control array).
HWX_STATUS _HwxMerxAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                            void* CustomData);
// A ring with its stored copies (unless the queue has one) and a zero-filled
// buffer per descriptor (unless it has them); 64 descriptors by default on
// queue 0, 8 on the others.
HWX_STATUS _HwxMerxAllocateReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle,
                                                    UINT32 AllocationAmount, void* CustomData,
                                                    UINT32 Queue);
// Frees every transmit queue's ring, head word and buffer indexes, then the
// transmit-buffer pool: the pool's status.
HWX_STATUS _HwxMerxFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
void _HwxMerxFreeTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
// Frees every receive queue's ring, buffers and arrays: 0.
HWX_STATUS _HwxMerxFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
// 1 for a queue out of range.
HWX_STATUS _HwxMerxFreeReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
// The allocate queue takes over the release queue's ring and buffers (the
// buffers cleared) and the release queue is left empty: 0. HWX_STATUS_RESOURCE_ALLOCATION_FAILED
// when the release queue has no complete set of buffers; the allocate queue is then left empty and
// the release queue keeps what it has.
HWX_STATUS _HwxMerxMoveRxResourcesToQueue(HWX_ADAPTER_HANDLE Handle, UINT32 AllocateQueue,
                                          UINT32 ReleaseQueue);
// The move above, then the allocate queue programmed and made current.
// HWX_STATUS_INVALID_ADAPTER_HANDLE when either queue is out of range, there is no control array or
// the allocate queue has a ring.
HWX_STATUS _HwxMerxMoveAndSetupRxResourcesToQueue(HWX_ADAPTER_HANDLE Handle, UINT32 AllocateQueue,
                                                  UINT32 ReleaseQueue);

// ---------------------------------------------------------------------------
// Ring programming and defaults.

// Receive queue 0, then every transmit queue: 0.
HWX_STATUS _HwxMerxSetupTxRxResources(HWX_ADAPTER_HANDLE Handle);
// Every transmit queue that has a ring: 0.
HWX_STATUS _HwxMerxSetupTransmitStructures(HWX_ADAPTER_HANDLE Handle);
// Zeroes the ring, resets the indexes and the buffer indexes and writes the
// queue's registers; HWX_STATUS_RESOURCE_UNAVAILABLE without a ring.
HWX_STATUS _HwxMerxSetupTransmitStructuresPerQueue(HWX_ADAPTER_HANDLE Handle,
                                                   MERX_TX_CONTROL_STRUCT* TxControl,
                                                   UINT32 QueueNumber);
// Ring base, length, head 0 and tail 0, and the head write-back address when
// the adapter counts by head write-back.
HWX_STATUS _HwxMerxWriteTransmitRegisterDefaults(HWX_ADAPTER_HANDLE Handle,
                                                 MERX_TX_CONTROL_STRUCT* TxControl,
                                                 UINT32 QueueNumber);
// Receive queue 0.
HWX_STATUS _HwxMerxSetupReceiveStructures(HWX_ADAPTER_HANDLE Handle);
// The queue's ring handed to the controller, by the adapter's variant
// (revision 0 of the first generation, a virtual function or the ordinary
// one); HWX_STATUS_RESOURCE_UNAVAILABLE without a ring.
HWX_STATUS _HwxMerxSetupReceiveStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber);
HWX_STATUS _HwxMerxSetupReceiveStructuresPerQueueEx(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber);
// Filter control, the queue's buffer control and its pool's receive options.
HWX_STATUS _HwxMerxSetupRxDefaultsOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxMerxSetupRxDefaults(HWX_ADAPTER_HANDLE Handle);
// Padding, frames up to the buffer size and the largest frame.
HWX_STATUS _HwxMerxSetupTxDefaults(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Queues.

// 1 for a queue out of range, else the allocation's status (0 when nothing
// was allocated).
HWX_STATUS _HwxMerxSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber);
// HWX_STATUS_INVALID_ADAPTER_HANDLE for a queue out of range, else the allocation's status.
HWX_STATUS _HwxMerxSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber);
UINT32 _HwxMerxGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxMerxGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxMerxGetTxQueueCount(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxMerxGetRxQueueCount(HWX_ADAPTER_HANDLE Handle);
// The current queue's ring size; 0 and HWX_STATUS_RESOURCE_UNAVAILABLE without a ring.
HWX_STATUS _HwxMerxGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
HWX_STATUS _HwxMerxGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
// Copies of the current queue's control record, or a given queue's (1 for a
// queue out of range).
HWX_STATUS _HwxMerxGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* TxControl);
HWX_STATUS _HwxMerxGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* RxControl);
HWX_STATUS _HwxMerxGetTxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                 void* TxControl);
HWX_STATUS _HwxMerxGetRxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                 void* RxControl);
// The current transmit queue's control record itself: HWX_STATUS_INVALID_ADAPTER_HANDLE for an
// invalid handle, 1 for a NULL out-parameter.
HWX_STATUS _HwxMerxGetTxControlPointer(HWX_ADAPTER_HANDLE Handle,
                                       MERX_TX_CONTROL_STRUCT** TxControl);
// Bit 25 of the queue's descriptor control.
BOOLEAN _HwxMerxIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber, BOOLEAN Transmit);
// 1 for a queue out of range.
HWX_STATUS _HwxMerxDisableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);

// Descriptor formats: 1 for a type above advanced. Receive queues with a ring
// are programmed again at once; transmit queues take the type with their next
// descriptor.
HWX_STATUS _HwxMerxSetTxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
HWX_STATUS _HwxMerxSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
HWX_DESCRIPTOR_TYPE _HwxMerxGetTxDescriptorType(HWX_ADAPTER_HANDLE Handle);
HWX_DESCRIPTOR_TYPE _HwxMerxGetRxDescriptorType(HWX_ADAPTER_HANDLE Handle);

// How finished descriptors are counted: default, write-back or head/tail
// math each way, head write-back for transmit only (it takes effect when the
// transmit ring is next programmed); 1 for anything else.
HWX_STATUS _HwxMerxSetResourceCalculationMethod(HWX_ADAPTER_HANDLE Handle,
                                                HWX_RESOURCE_METHOD Method, BOOLEAN Transmit);
UINT32 _HwxMerxGetSupportedResourceMethods(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit);

// The units: 0.
HWX_STATUS _HwxMerxSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxMerxSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);

// Packet-buffer partitioning: one buffer, 8 or 4 equal ones. The transmit
// side refuses any other value with 1; the receive side records it without
// writing.
HWX_STATUS _HwxMerxSetNumberOfTxPB(HWX_ADAPTER_HANDLE Handle, MERX_TX_FIFO_CONFIG FifoCfg);
HWX_STATUS _HwxMerxSetNumberOfRxPB(HWX_ADAPTER_HANDLE Handle, MERX_RX_FIFO_CONFIG FifoCfg);
HWX_STATUS _HwxMerxGetNumberOfTxPB(HWX_ADAPTER_HANDLE Handle, MERX_TX_FIFO_CONFIG* FifoCfg);
HWX_STATUS _HwxMerxGetNumberOfRxPB(HWX_ADAPTER_HANDLE Handle, MERX_RX_FIFO_CONFIG* FifoCfg);

// ---------------------------------------------------------------------------
// Data paths. Queues come tested by the device API.

// Free transmit descriptors by the adapter's transmit counting method,
// releasing the pool buffers of the descriptors found finished. A head or
// tail at or beyond the ring counts as nothing free. 1 for a NULL count
// (after the work).
HWX_STATUS _HwxMerxGetTransmitDescriptorCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                     UINT32* ResourceCount);
// Finished receive descriptors from the next one to read.
HWX_STATUS _HwxMerxGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                  UINT32* ResourceCount);
// Posts the caller's descriptor (changed in place) with Data copied into a
// pool buffer: 1 for no descriptor or data longer than a pool buffer,
// HWX_STATUS_RESOURCE_UNAVAILABLE without 4 free descriptors (3 for one that ends its packet) or a
// free pool buffer.
HWX_STATUS _HwxMerxTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    void* Data, UINT32 DataLength,
                                                    UINT32* TransmitFlags, void* TxDescriptor);
HWX_STATUS _HwxMerxTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                             void* TxDescriptor);
// Transmit flags: bit 0 ends the packet, bit 2 inserts the VLAN tag of bits
// 16-31 (legacy); no flags end the packet.
HWX_STATUS _HwxMerxTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32 DataLength, UINT32* TransmitFlags);
// Waits up to Timeout attempts 1 us apart for the last posted descriptor:
// 0, or HWX_STATUS_TRANSMIT_TIMEOUT.
HWX_STATUS _HwxMerxConfirmTransmit(HWX_ADAPTER_HANDLE Handle, MERX_TX_CONTROL_STRUCT* TxControl,
                                   UINT32 Timeout, UINT32 Queue);
HWX_STATUS _HwxMerxTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 void* Data, UINT32 DataLength, UINT32 Timeout,
                                                 UINT32* TransmitFlags);
HWX_STATUS _HwxMerxTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                        void* Data, UINT32 DataLength,
                                                        UINT32 Timeout, UINT32* TransmitFlags,
                                                        void* TxDescriptor);
// Writes *PacketCount descriptors for the packets of Data from the tail on,
// without moving the tail.
HWX_STATUS _HwxMerxLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                               UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount);
// Hands *PacketCount loaded descriptors to the controller.
HWX_STATUS _HwxMerxTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                   UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount);
// Blast mode: rings and pool for repeating *NumOfPackets packets of up to
// MaxPacketSize bytes across every transmit queue.
HWX_STATUS _HwxMerxAllocateTxBlastResources(HWX_ADAPTER_HANDLE Handle, UINT32 MaxPacketSize,
                                            UINT32* NumOfPackets);
HWX_STATUS _HwxMerxLoadBlastPacket(HWX_ADAPTER_HANDLE Handle, UINT8* TxPacket,
                                   UINT32 CurrentPktSize);
HWX_STATUS _HwxMerxBlastTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                        UINT32* PacketCount);
// Receives the next frame of the queue: HWX_STATUS_RESOURCE_UNAVAILABLE when none is there.
HWX_STATUS _HwxMerxReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   void* Data, UINT32* DataLength,
                                                   UINT32* ReceiveFlags, void* RxDescriptor);
HWX_STATUS _HwxMerxReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                      UINT32* DataLength, UINT32* ReceiveFlags);
// Hands the queue's descriptor DescIndex back to the controller.
void _HwxMerxGiveRxDescToHardware(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 DescIndex);
