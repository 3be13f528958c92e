// The first 10G family's transmit, receive, FIFO and statistics operations.
// Every operation that takes a handle answers HWX_STATUS_INVALID_ADAPTER_HANDLE
// for one that is no adapter's and 1 for a NULL output, unless its line says
// otherwise.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxfunctions.h"
#include "module2/sedn_type.h"

HWX_STATUS HwxOlskAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 Amount,
                                            void* CustomData);
HWX_STATUS HwxOlskAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 Amount,
                                           void* CustomData);
HWX_STATUS HwxOlskFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxOlskFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
// Programs both rings: HWX_STATUS_RESOURCE_UNAVAILABLE for a ring not allocated.
HWX_STATUS _HwxOlskSetupTxRxResources(HWX_ADAPTER_STRUCTURE* Adapter);
HWX_STATUS _HwxOlskSetupTransmitStructures(HWX_ADAPTER_STRUCTURE* Adapter);
HWX_STATUS _HwxOlskSetupReceiveStructures(HWX_ADAPTER_STRUCTURE* Adapter);
// Bit 1 of transmit control (0x600) / receive control (0x100).
HWX_STATUS HwxOlskSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS HwxOlskSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxOlskTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32 Length, UINT32* Flags);
HWX_STATUS _HwxOlskTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 void* Data, UINT32 Length, UINT32 Timeout,
                                                 UINT32* Flags);
HWX_STATUS _HwxOlskTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                             void* Descriptor);
HWX_STATUS _HwxOlskTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    void* Data, UINT32 Length, UINT32* Flags,
                                                    void* Descriptor);
HWX_STATUS _HwxOlskReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                      UINT32* Length, UINT32* Flags);
HWX_STATUS _HwxOlskReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   void* Data, UINT32* Length, UINT32* Flags,
                                                   void* Descriptor);
HWX_STATUS _HwxOlskLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                               UINT32 BufferSize, UINT32 PacketSize, UINT32* Count);
HWX_STATUS _HwxOlskTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                   UINT32 BufferSize, UINT32 PacketSize, UINT32* Count);
HWX_STATUS _HwxOlskGetTransmitResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   UINT32* Count);
HWX_STATUS _HwxOlskGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                  UINT32* Count);
// The forms without a queue, on the one ring.
HWX_STATUS HwxOlskTransmitDescriptor(HWX_ADAPTER_HANDLE Handle, void* Descriptor);
HWX_STATUS HwxOlskTransmitDataAndDescriptor(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 Length,
                                            UINT32* Flags, void* Descriptor);
HWX_STATUS HwxOlskTransmitData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 Length,
                               UINT32* Flags);
HWX_STATUS HwxOlskTransmitDataAndConfirm(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32 Length,
                                         UINT32 Timeout, UINT32* Flags);
HWX_STATUS HwxOlskReceiveData(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* Length,
                              UINT32* Flags);
HWX_STATUS HwxOlskReceiveDataAndDescriptor(HWX_ADAPTER_HANDLE Handle, void* Data, UINT32* Length,
                                           UINT32* Flags, void* Descriptor);
HWX_STATUS HwxOlskGetTransmitResourceCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
HWX_STATUS HwxOlskGetReceiveResourceCount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
// The descriptor counts; HWX_STATUS_RESOURCE_UNAVAILABLE without the private record.
HWX_STATUS _HwxOlskGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
HWX_STATUS _HwxOlskGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
// Gives the receive descriptor at the tail index back to the hardware.
HWX_STATUS _HwxOlskGiveRxDescToHardware(HWX_ADAPTER_HANDLE Handle);
// A copy of the control record; the record itself; the release checks the
// handle only.
HWX_STATUS HwxOlskGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control);
HWX_STATUS HwxOlskGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control);
HWX_STATUS HwxOlskAcquireTxControlPointer(HWX_ADAPTER_HANDLE Handle,
                                          SEDN_TX_CONTROL_STRUCT** Control);
HWX_STATUS HwxOlskAcquireRxControlPointer(HWX_ADAPTER_HANDLE Handle,
                                          SEDN_RX_CONTROL_STRUCT** Control);
HWX_STATUS HwxOlskReleaseTxControlPointer(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxOlskReleaseRxControlPointer(HWX_ADAPTER_HANDLE Handle);
// Statistics: 336 bytes copy the statistics, 480 the register counters,
// other sizes HWX_STATUS_NOT_ENOUGH_SPACE; the counters are accumulated first.
HWX_STATUS HwxOlskGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer, UINT32 Size);
HWX_STATUS HwxOlskClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS HwxOlskUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                       BOOLEAN Receive);
UINT32 _HwxOlskGetHwStatFailures(HWX_ADAPTER_HANDLE Handle);
// 0x48000 bytes of packet buffer.
UINT32 HwxOlskGetFifoSize(HWX_ADAPTER_HANDLE Handle);
// Receive: dwords of bytes 0-0x40000; any other type: 0x40000-0x48000.
HWX_STATUS _HwxOlskGetFifoRange(HWX_ADAPTER_HANDLE Handle, HWX_FIFO_TYPE Type, UINT32* Start,
                                UINT32* End);
// One dword through the 4 KB page windows; 1 for a dword at or beyond the end.
HWX_STATUS _HwxOlskReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 Dword, UINT32* Value);
