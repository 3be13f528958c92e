// The 40G adapter layer's queue rings: the per-queue ring records, their
// allocation, their programming through the LAN host-memory cache's queue
// contexts, queue enable and disable, the current queues, the receive
// descriptor type, release and the largest frame.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtxrx.h"
#include "module5/dalv_vlan_i.h"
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

// A receive ring in the 32-byte form: descriptor i takes slots 2i and
// 2i + 1 and uses buffer 2i, and the ring wraps at half the slots.
inline bool _HwxDalvIsWideRx(const DALV_RX_CONTROL_STRUCT& Rx) {
  return Rx.DescriptorType == HWX_DESC_ADVANCED;
}
inline UINT32 _HwxDalvRxDescriptors(const DALV_RX_CONTROL_STRUCT& Rx) {
  return _HwxDalvIsWideRx(Rx) ? Rx.RxDescCount / 2 : Rx.RxDescCount;
}
inline UINT32 _HwxDalvRxSlot(const DALV_RX_CONTROL_STRUCT& Rx, UINT32 Index) {
  return _HwxDalvIsWideRx(Rx) ? 2 * Index : Index;
}

// ---------------------------------------------------------------------------
// Counts, current queues, records and settings.

// The queue's record; NULL for a queue not below the count.
DALV_TX_CONTROL_STRUCT* _HwxDalvTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
DALV_RX_CONTROL_STRUCT* _HwxDalvRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);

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

// ---------------------------------------------------------------------------
// The transmit and receive paths. Every path answers
// HWX_STATUS_RESOURCE_UNAVAILABLE for a queue without a ring before it
// touches the queue.

// Transmit: write-back and head write-back (5); receive: write-back (1).
UINT32 _HwxDalvGetSupportedResourceMethods(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
// Default and write-back either way, head write-back for transmit only;
// anything else 1 with nothing stored.
HWX_STATUS _HwxDalvSetResourceCalculationMethod(HWX_ADAPTER_HANDLE Handle,
                                                HWX_RESOURCE_METHOD Method, BOOLEAN Transmit);
// Free transmit descriptors less 2 (0 for 2 or fewer), the pool buffers of
// the completed ones released; 1 for a NULL ResourceCount.
HWX_STATUS _HwxDalvGetTransmitDescriptorCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                     UINT32* ResourceCount);
// Completed receive descriptors from the next one to take, also kept in
// RxDescDoneCount; 1 for a NULL ResourceCount.
HWX_STATUS _HwxDalvGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                  UINT32* ResourceCount);
// A data descriptor built from the flags and the adapter's offloads (a
// context descriptor first when they need one), then sent.
HWX_STATUS _HwxDalvTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32 DataLength, UINT32* TransmitFlags);
// Sends the caller's 16-byte descriptor: a context descriptor as it is
// (no tail write), a data descriptor with Data copied into a pool buffer it
// points at (the caller's record takes the buffer) and the tail moved past
// it. 1 for a NULL descriptor or data that would not fit a pool buffer;
// HWX_STATUS_RESOURCE_UNAVAILABLE with fewer than 4 free resources (3 for
// a descriptor with QW1 bit 4) or no pool buffer.
HWX_STATUS _HwxDalvTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    void* Data, UINT32 DataLength,
                                                    UINT32* TransmitFlags, void* TxDescriptor);
HWX_STATUS _HwxDalvTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                             void* TxDescriptor);
// The sends followed by a confirmation; a failed send is answered at once.
HWX_STATUS _HwxDalvTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 void* Data, UINT32 DataLength, UINT32 Timeout,
                                                 UINT32* TransmitFlags);
HWX_STATUS _HwxDalvTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                        void* Data, UINT32 DataLength,
                                                        UINT32 Timeout, UINT32* TransmitFlags,
                                                        void* TxDescriptor);
// Polls, 1 us apart, until the last descriptor sent is complete (type 0xF;
// with head write-back, the head at the tail): HWX_STATUS_TRANSMIT_TIMEOUT after more
// than 10 x Timeout polls.
HWX_STATUS _HwxDalvConfirmTransmit(HWX_ADAPTER_HANDLE Handle, DALV_TX_CONTROL_STRUCT* TxControl,
                                   UINT32 Timeout, UINT32 Queue);
// Takes the next received frame: its flags, at most *DataLength bytes (the
// length taken back in *DataLength), a copy of its descriptor; the
// descriptor is armed again. LLDP frames are passed over, at most 4 in a
// row. HWX_STATUS_RESOURCE_UNAVAILABLE when no frame waits.
HWX_STATUS _HwxDalvReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   void* Data, UINT32* DataLength,
                                                   UINT32* ReceiveFlags, void* RxDescriptor);
HWX_STATUS _HwxDalvReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                      UINT32* DataLength, UINT32* ReceiveFlags);
// Copies BufferSize / PacketSize packets into pool buffers and prepares
// *PacketCount descriptors (0xFFFFFFFF: the ring's count; else at most the
// free resources) from the tail on in TxDescCache, the buffers in rotation.
HWX_STATUS _HwxDalvLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                               UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount);
// Loads (with Data), then moves *PacketCount prepared descriptors into the
// ring with one tail write.
HWX_STATUS _HwxDalvTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                   UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount);

// Hands receive descriptor DescIndex back to the device with its buffer,
// keeping the completed copy in RxDescStored.
void _HwxDalvGiveRxDescToHardware(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 DescIndex);
// With filter status 3: the packet type's RSS flag into *StatusFlags and
// the hash into the adapter's CurrentRssHash, 0; else
// HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW.
HWX_STATUS _HwxDalvCheckRssInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                    HWX_GENERIC_DESCRIPTOR* RxDesc, UINT32* StatusFlags);
// The data descriptor's checksum fields from the packet context.
HWX_STATUS _HwxDalvSetupChecksumOffloadInDesc(HWX_ADAPTER_HANDLE Handle,
                                              HWX_GENERIC_DESCRIPTOR* TxDataDesc);
// Segmentation, or checksums with a tunnel's context descriptor; whether
// the context descriptor is needed goes to *ContextDescUsed.
HWX_STATUS _HwxDalvSetupHwOffloadInDesc(HWX_ADAPTER_HANDLE Handle,
                                        HWX_GENERIC_DESCRIPTOR* TxDataDesc,
                                        HWX_GENERIC_DESCRIPTOR* ContextDesc,
                                        BOOLEAN* ContextDescUsed);

// ---------------------------------------------------------------------------
// Statistics, VLAN set-ups and receive filters (dalv_txrx_filter_i.cpp).

// One counter: the low register and, for a pair, the high one (0: a 32-bit
// counter), as events since the base. A 32-bit counter below its base
// wrapped (the difference mod 2^32); a pair below its base was reset (its
// value).
void _HwxDalvComputeStat(HWX_ADAPTER_HANDLE Handle, UINT32 RegLow, UINT32 RegHigh, UINT64* Stat,
                         UINT64 StatBase);
// The transmit and/or receive counters into HwStats; 0.
HWX_STATUS _HwxDalvUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN TxStats,
                                        BOOLEAN RxStats);
// Every counter into HwStats, copied whole (816 bytes): 0xC86A0002 for a
// smaller buffer, 1 for none; nothing is read then.
HWX_STATUS _HwxDalvGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* StatisticsBuffer,
                                        UINT32 BufferSizeInBytes);
// The counters now become the base; 0.
HWX_STATUS _HwxDalvClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle);
// CRC errors since the last clear.
UINT32 _HwxDalvGetHwStatFailures(HWX_ADAPTER_HANDLE Handle);

// 127 MAC/VLAN filters of the adapter's address for VLANs 1-127 on the main
// VSI, with its anti-spoof checks (Enable), or their removal.
HWX_STATUS _HwxDalvSetupVlanFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Whether the range's filters are installed, for VLAN IDs below 128.
BOOLEAN _HwxDalvIsVlanIdEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 VlanId);
// One filter of the address on the main VSI, any VLAN; Index is not used.
HWX_STATUS _HwxDalvSetMacAddress(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT8* Address);
// Broadcast (bit 0x4), unicast (0x1) and multicast (0x2) promiscuity on or
// off, in that order; the first refusal ends it with 0xC86A0A02.
HWX_STATUS _HwxDalvSetPromiscuousMode(HWX_ADAPTER_HANDLE Handle, HWX_PROMISCUOUS_MODE Mode);
HWX_STATUS _HwxDalvSetStoreBadPacket(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The PF's LAN address from the firmware (through the tools queue when it
// is the queue in use); a refused read: 0xC86A2019.
HWX_STATUS _HwxDalvReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress);
// The family's link defaults; an FPGA board advertises 1 Gb/s, others what
// the link reports, auto-negotiating as the PHY's abilities say
// (0xC86A0A02 when they cannot be read).
HWX_STATUS _HwxDalvSetDefaultLinkSettings(HWX_ADAPTER_HANDLE Handle,
                                          HWX_LINK_SETTINGS* LinkSettings);
