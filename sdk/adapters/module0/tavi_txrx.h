// The 1G family's transmit and receive rings: a record per queue, their
// allocation, release and programming per MAC generation, queue selection
// and state, descriptor formats and the counts of free and finished
// descriptors.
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

// The size of every receive and transmit-pool buffer: 16 KB, or the
// largest contiguous allocation when that is smaller.
UINT32 _HwxTaviBufferSize();
// RCTL's buffer-size bits (with the size extension, bit 25) for a receive
// buffer of RxSize bytes; 0x30000 for a size the bits cannot express.
UINT32 _HwxTaviRctlSizeBits(UINT32 RxSize);
// The queue's record; NULL without the array or for a queue out of range.
GORV_TX_CONTROL_STRUCT* _HwxTaviTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
GORV_RX_CONTROL_STRUCT* _HwxTaviRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);

// Allocation and release. An amount of 0 or 0xFFFFFFFF takes the default.
HWX_STATUS _HwxTaviAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                             void* CustomData);
HWX_STATUS _HwxTaviAllocateTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                     UINT32 AllocationAmount);
HWX_STATUS _HwxTaviAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                            void* CustomData);
HWX_STATUS _HwxTaviAllocateReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    UINT32 AllocationAmount);
HWX_STATUS _HwxTaviFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
void _HwxTaviFreeTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxTaviFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviFreeReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);

// Ring programming and defaults.
HWX_STATUS _HwxTaviSetupTxRxResources(HWX_ADAPTER_HANDLE Handle);
void _HwxTaviSetupTransmitStructures(HWX_ADAPTER_HANDLE Handle);
void _HwxTaviSetupTransmitStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
void _HwxTaviSetupReceiveStructures(HWX_ADAPTER_HANDLE Handle);
void _HwxTaviSetupReceiveStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
void _HwxTaviSetupReceiveRegistersPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
void _HwxT111SetupReceiveRegistersPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
void _HwxT121SetupReceiveRegistersPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
void _HwxT123SetupReceiveRegistersPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
void _HwxTaviSetupRxDefaultsOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
void _HwxTaviSetupRxDefaults(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviSetupTxDefaults(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviResetAllTransmitBuffers(HWX_ADAPTER_HANDLE Handle);

// Queues.
HWX_STATUS _HwxTaviSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber);
HWX_STATUS _HwxTaviSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber);
UINT32 _HwxTaviGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxTaviGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxTaviGetTxQueueCount(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxTaviGetRxQueueCount(HWX_ADAPTER_HANDLE Handle);
BOOLEAN _HwxTaviIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber, BOOLEAN Transmit);
HWX_STATUS _HwxTaviDisableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);

// Descriptor formats and resource methods.
HWX_STATUS _HwxTaviSetTxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
HWX_STATUS _HwxTaviSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
HWX_DESCRIPTOR_TYPE _HwxTaviGetTxDescriptorType(HWX_ADAPTER_HANDLE Handle);
HWX_DESCRIPTOR_TYPE _HwxTaviGetRxDescriptorType(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxTaviGetSupportedResourceMethods(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
HWX_STATUS _HwxTaviSetResourceCalculationMethod(HWX_ADAPTER_HANDLE Handle,
                                                HWX_RESOURCE_METHOD Method, BOOLEAN Transmit);

// Counts of free transmit and finished receive descriptors.
HWX_STATUS _HwxTaviGetTransmitDescriptorCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                     UINT32* ResourceCount);
HWX_STATUS _HwxTaviGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                  UINT32* ResourceCount);
HWX_STATUS _HwxTaviGetTransmitResourceCount(HWX_ADAPTER_HANDLE Handle, UINT32* ResourceCount);
HWX_STATUS _HwxTaviGetReceiveResourceCount(HWX_ADAPTER_HANDLE Handle, UINT32* ResourceCount);
HWX_STATUS _HwxTaviGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
HWX_STATUS _HwxTaviGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);

// Copies of queue records.
HWX_STATUS _HwxTaviGetTxControlPointer(HWX_ADAPTER_HANDLE Handle,
                                       GORV_TX_CONTROL_STRUCT** TxControl);
HWX_STATUS _HwxTaviGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Copy);
HWX_STATUS _HwxTaviGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Copy);
HWX_STATUS _HwxTaviGetTxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                 void* Copy);
HWX_STATUS _HwxTaviGetRxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                 void* Copy);

// The transmit and the receive unit on or off.
HWX_STATUS _HwxTaviSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxTaviSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);

// Packet totals and error counters into the port's statistics.
HWX_STATUS _HwxTaviUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN TxStats,
                                        BOOLEAN RxStats);
UINT32 _HwxTaviGetHwStatFailures(HWX_ADAPTER_HANDLE Handle);
