// The 100G family's transmit and receive queues: their records, allocation,
// set-up, enables, accessors and release (fenu_txrx_i.cpp), and the data
// path over them (fenu_datapath_i.cpp).
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxtxrx.h"
#include "module7/fenu_type.h"
#include "txpool_i.h"

// A transmit queue's ring bookkeeping.
struct FENU_TX_CONTROL_STRUCT {
  HWX_PHYSICAL_ADDRESS TxDescPhysical;
  HWX_GENERIC_DESCRIPTOR* TxDescVirtual;  // null while not allocated
  HWX_GENERIC_DESCRIPTOR* TxDescCache;    // the packet loader's copy of the ring
  UINT32 TxDescCount;
  UINT32 TxOldestUsedDesc;
  UINT32 TxNextAvailDesc;
  UINT32 TxNumDescAvail;  // free descriptors as last counted
  UINT32 HeadOffset;
  UINT32 TailOffset;
  UINT32* BufferIndex;  // the pool buffer of each descriptor, HWX_NO_TX_BUFFER for none
  HWX_PHYSICAL_ADDRESS TxHeadPhysical;
  UINT32* TxHeadVirtual;
};

// A receive queue's ring bookkeeping. The ring has RxDescCount 16-byte
// slots; in the 32-byte form each descriptor takes two, so descriptor i
// uses slot and buffer 2i.
struct FENU_RX_CONTROL_STRUCT {
  HWX_PHYSICAL_ADDRESS RxDescPhysical;
  HWX_GENERIC_DESCRIPTOR* RxDescVirtual;  // null while not allocated
  HWX_GENERIC_DESCRIPTOR* RxDescStored;   // each slot as last received
  UINT32 RxDescCount;
  UINT32 RxDescTailIndex;  // the next descriptor to look at
  UINT32 RxDescDoneCount;
  HWX_PHYSICAL_ADDRESS* RxBuffersPhysical;
  void** RxBuffersVirtual;
  UINT32 RxNumBuffers;
  UINT32 HeadOffset;
  UINT32 TailOffset;  // the tail the set-up gives: descriptors - 1
  HWX_DESCRIPTOR_TYPE DescriptorType;
};

// The second quadword of a transmit descriptor: type in bits 3:0 (0xF
// written back when done, 1 a descriptor without data), end of packet,
// report status, the buffer length in bits 47:34.
constexpr UINT64 FENU_TXD_TYPE_MASK = 0xF;
constexpr UINT64 FENU_TXD_TYPE_DONE = 0xF;
constexpr UINT64 FENU_TXD_TYPE_NO_DATA = 0x1;
constexpr UINT64 FENU_TXD_EOP = 1u << 4;
constexpr UINT64 FENU_TXD_RS = 1u << 5;
constexpr unsigned FENU_TXD_LENGTH_SHIFT = 34;
constexpr UINT64 FENU_TXD_LENGTH_MASK = UINT64{0x3FFF} << FENU_TXD_LENGTH_SHIFT;

// The second quadword of a written-back receive descriptor: done, end of
// packet, first VLAN tag present, error bits 26:19, the length in 63:38;
// the first tag in bits 31:16 of the first dword. In the 32-byte form byte
// 16 bit 0 marks the second tag, which bytes 22-23 hold.
constexpr UINT64 FENU_RXD_DONE = 1u << 0;
constexpr UINT64 FENU_RXD_EOP = 1u << 1;
constexpr UINT64 FENU_RXD_VLAN = 1u << 2;
constexpr unsigned FENU_RXD_ERROR_SHIFT = 19;
constexpr UINT64 FENU_RXD_ERROR_MASK = 0xFF;
constexpr unsigned FENU_RXD_LENGTH_SHIFT = 38;
constexpr UINT64 FENU_RXD_LENGTH_MASK = 0x3FFFFFF;

// A queue's record with its ring, or null (no records, the queue beyond the
// count or without a ring).
FENU_TX_CONTROL_STRUCT* _HwxFenuTxRing(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
FENU_RX_CONTROL_STRUCT* _HwxFenuRxRing(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
// Descriptors of a receive ring, and the slot descriptor Index takes.
UINT32 _HwxFenuRxDescriptors(const FENU_RX_CONTROL_STRUCT* Rx);
UINT32 _HwxFenuRxSlot(const FENU_RX_CONTROL_STRUCT* Rx, UINT32 Index);

// ---------------------------------------------------------------------------
// Queue records, allocation, set-up and release.

// The maximum packet size and, with the transmit/receive flag, the PF's
// queues from its allocation registers and the records for them. Registers
// not valid: the flag is cleared, HWX_STATUS_CONFIGURATION_FAILED; no
// memory for the records: HWX_STATUS_RESOURCE_ALLOCATION_FAILED.
HWX_STATUS _HwxFenuInitializeAdapterTxRx(HWX_ADAPTER_HANDLE Handle);
// Frees every queue's rings and buffers and both record arrays.
void _HwxFenuFreeQueueRecords(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFenuAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount, void* CustomData);
HWX_STATUS _HwxFenuAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount, void* CustomData);
// What the queue lacks of its ring and buffers, amount rounded up to 8 (0 and
// 0xFFFFFFFF: 64); a failure frees the queue
// (HWX_STATUS_RESOURCE_ALLOCATION_FAILED).
HWX_STATUS _HwxFenuAllocateTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Amount, UINT32 Queue);
HWX_STATUS _HwxFenuAllocateReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Amount, UINT32 Queue);
HWX_STATUS _HwxFenuFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFenuFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
void _HwxFenuFreeTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
// A queue still enabled is not freed: HWX_STATUS_QUEUE_DISABLE_FAILED.
HWX_STATUS _HwxFenuFreeReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
// Programs the rings of every queue that has one into the device.
HWX_STATUS _HwxFenuSetupTxRxResources(HWX_ADAPTER_HANDLE Handle);
// A transmit queue's context through the firmware's add-queue command, a
// receive queue's through its context registers, then its enable.
HWX_STATUS _HwxFenuSetupTransmitStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxFenuSetupReceiveStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
// The receive context the set-up writes for the queue's ring.
fenu_rlan_ctx _HwxFenuReceiveContext(const FENU_RX_CONTROL_STRUCT* Rx);
// Sets or clears the queue's enable request and waits (21 reads 5 ms
// apart) for its state to follow.
HWX_STATUS _HwxFenuEnableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxFenuDisableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);

// ---------------------------------------------------------------------------
// The dispatch slots of the queues.

HWX_STATUS _HwxFenuSetMacAddress(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT8* Address);
UINT32 _HwxFenuCalculateMaxPacketSize(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFenuReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress);
HWX_STATUS _HwxFenuGetTxResourceAllocation(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
HWX_STATUS _HwxFenuGetRxResourceAllocation(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
HWX_STATUS _HwxFenuGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control);
HWX_STATUS _HwxFenuGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control);
HWX_STATUS _HwxFenuGetTxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Control);
HWX_STATUS _HwxFenuGetRxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Control);
HWX_STATUS _HwxFenuSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
HWX_DESCRIPTOR_TYPE _HwxFenuGetRxDescriptorType(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxFenuGetTxQueueCount(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxFenuGetRxQueueCount(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxFenuGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxFenuGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFenuSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxFenuSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
BOOLEAN _HwxFenuIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, BOOLEAN Transmit);
UINT32 _HwxFenuGetSupportedResourceMethods(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
HWX_STATUS _HwxFenuSetResourceCalculationMethod(HWX_ADAPTER_HANDLE Handle, HWX_RESOURCE_METHOD Method, BOOLEAN Transmit);
// The transmit descriptor count under the completion-queue method: not
// available (HWX_STATUS_NOT_IMPLEMENTED).
HWX_STATUS _HwxFenuGetTransmitDescriptorCountOnQueueCq(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* Count);

// ---------------------------------------------------------------------------
// The data path.

HWX_STATUS _HwxFenuGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* Count);
HWX_STATUS _HwxFenuGetTransmitDescriptorCountOnQueueWb(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* Count);
HWX_STATUS _HwxFenuTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength, UINT32* TransmitFlags);
HWX_STATUS _HwxFenuTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* TxDescriptor);
HWX_STATUS _HwxFenuTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength, UINT32 TimeoutMs, UINT32* TransmitFlags);
HWX_STATUS _HwxFenuTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength, UINT32* TransmitFlags, void* TxDescriptor);
HWX_STATUS _HwxFenuTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength, UINT32 TimeoutMs, UINT32* TransmitFlags, void* TxDescriptor);
// Waits up to Timeout + 1 polls 1 us apart for the last descriptor written
// to be written back, then releases its pool buffer.
HWX_STATUS _HwxFenuConfirmTransmit(HWX_ADAPTER_HANDLE Handle, FENU_TX_CONTROL_STRUCT* TxControl, UINT32 Timeout, UINT32 Queue);
HWX_STATUS _HwxFenuReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32* DataLength, UINT32* ReceiveFlags);
HWX_STATUS _HwxFenuReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32* DataLength, UINT32* StatusFlags, void* RxDescriptor);
// Saves the written-back descriptor, rearms it with its buffer and gives it
// to the device through the tail.
HWX_STATUS _HwxFenuGiveRxDescToHardware(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 Index);
// Test packets cut from Data into pool buffers and laid into the ring's copy
// (no dispatch slot takes them), and sent from there in one burst.
HWX_STATUS _HwxFenuLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount);
HWX_STATUS _HwxFenuTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount);
