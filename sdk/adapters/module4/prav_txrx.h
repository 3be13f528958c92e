// The module-4 family's transmit, receive and statistics: send entries on
// the core's transmit-buffer pool, receive entries on the family's own
// buffers, loads and blasts, queue selection, the receive filters and the
// 19 hardware counters.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtxrx.h"
#include "hwx/hwxtypes.h"

// Bytes of a transmit or receive buffer.
UINT32 _HwxPravBufferBytes();

// Resources.
// The software queue records, then the transmit and receive resources; and
// their take-down.
HWX_STATUS _HwxPravCreateSwQueueContextAndResource(HWX_ADAPTER_HANDLE Handle, UINT32 Reserved);
// Takes only the handle, so it acts on the whole adapter. A single queue's buffers go through the
// PerQueue calls further down.
HWX_STATUS _HwxPravDestroyAllSwContextAndResource(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 Amount,
                                             void* CustomData);
HWX_STATUS _HwxPravFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 Amount,
                                            void* CustomData);
HWX_STATUS _HwxPravFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
// Amount is counted for this one queue. The send ring behind it has 32 entries of 64 bytes, 2048
// bytes in all, and its TxBufferIndex names the pool buffer that each send entry uses.
HWX_STATUS _HwxPravAllocateTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                     UINT32 Amount);
HWX_STATUS _HwxPravFreeTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
// Receive buffers are recorded in the queue pair itself, as matching arrays of virtual and
// physical addresses with RxNumBuffers as their count, so they stay apart from the transmit pool.
HWX_STATUS _HwxPravAllocateReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    UINT32 Amount);
HWX_STATUS _HwxPravFreeReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);

// Sending and receiving.
HWX_STATUS _HwxPravTransmitDataOnQueueBase(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                           UINT32 DataLength, UINT32 Flags);
// Flags come back through TransmitFlags here, whereas the base call takes its Flags by value.
// TimeoutMs is in milliseconds.
HWX_STATUS _HwxPravTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 void* Data, UINT32 DataLength, UINT32 TimeoutMs,
                                                 UINT32* TransmitFlags);
HWX_STATUS _HwxPravTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32 DataLength, UINT32* TransmitFlags);
// PacketCount is passed by address, so a caller should read its variable again afterwards and not
// rely on the number it passed in.
HWX_STATUS _HwxPravLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                               UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount);
HWX_STATUS _HwxPravTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                   UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount);
// DataLength is a pointer here but a plain value in the sends, so the caller must supply a
// variable for it.
HWX_STATUS _HwxPravReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                      UINT32* DataLength, UINT32* ReceiveFlags);
HWX_STATUS _HwxPravGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                  UINT32* Count);

// The receive ring and the defaults.
HWX_STATUS _HwxPravSetupTxRxResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravSetupReceiveStructures(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravSetupReceiveStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxPravSetupTxDefaults(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravSetupRxDefaults(HWX_ADAPTER_HANDLE Handle);

// Queues and their counts.
HWX_STATUS _HwxPravSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxPravSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
// This getter and the next three return the number itself and have no status, so a caller cannot
// learn of a failure from them. The allocation and descriptor counts below return a status and
// give the number through Count.
UINT32 _HwxPravGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxPravGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxPravGetTxQueueCount(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxPravGetRxQueueCount(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxPravGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
HWX_STATUS _HwxPravGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
HWX_STATUS _HwxPravGetTransmitDescriptorCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                     UINT32* Count);
HWX_DESCRIPTOR_TYPE _HwxPravGetTxDescriptorType(HWX_ADAPTER_HANDLE Handle);
HWX_DESCRIPTOR_TYPE _HwxPravGetRxDescriptorType(HWX_ADAPTER_HANDLE Handle);

// Units and filters.
HWX_STATUS _HwxPravSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Enable is a BOOLEAN for both units, while promiscuous mode takes a UINT32 Mode and so is not
// limited to on and off.
HWX_STATUS _HwxPravSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxPravSetPromiscuousMode(HWX_ADAPTER_HANDLE Handle, UINT32 Mode);
HWX_STATUS _HwxPravSetStoreBadPacket(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);

// Statistics.
HWX_STATUS _HwxPravUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                        BOOLEAN Receive);
// The buffer is untyped, so its size has to travel with it. The family's full counter record is 19
// counters of 8 bytes, 152 bytes, in the field order of prav_hw_stats.
HWX_STATUS _HwxPravGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer,
                                        UINT32 BufferSizeInBytes);
HWX_STATUS _HwxPravClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle);
