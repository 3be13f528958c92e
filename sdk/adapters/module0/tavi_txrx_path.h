// The 1G family's data path: frames onto the transmit rings and off the
// receive rings, their status decoded into one flags word.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"
#include "module0/tavi_txrx.h"
#include "txpool_i.h"

// Transmit. A descriptor may go without data; data goes into one buffer of
// the transmit pool, and data longer than a pool buffer is refused with
// HWX_STATUS_PACKET_TOO_LARGE before anything is claimed.
HWX_STATUS _HwxTaviTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    void* Data, UINT32 DataLength,
                                                    UINT32* TransmitFlags, void* Descriptor);
HWX_STATUS _HwxTaviTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                             void* Descriptor);
HWX_STATUS _HwxTaviTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32 DataLength, UINT32* TransmitFlags);
HWX_STATUS _HwxTaviTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 void* Data, UINT32 DataLength, UINT32 Timeout,
                                                 UINT32* TransmitFlags);
HWX_STATUS _HwxTaviTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                        void* Data, UINT32 DataLength,
                                                        UINT32 Timeout, UINT32* TransmitFlags,
                                                        void* Descriptor);
// Waits up to Timeout polls, 1 us apart, for the last descriptor sent.
HWX_STATUS _HwxTaviConfirmTransmit(HWX_ADAPTER_HANDLE Handle, GORV_TX_CONTROL_STRUCT* TxControl,
                                   UINT32 Timeout, UINT32 Queue);
HWX_STATUS _HwxTaviLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                               UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount);
HWX_STATUS _HwxTaviTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                   UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount);

// Receive.
HWX_STATUS _HwxTaviReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   void* Data, UINT32* DataLength,
                                                   UINT32* StatusFlags, void* Descriptor);
HWX_STATUS _HwxTaviReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                      UINT32* DataLength, UINT32* ReceiveFlags);
// The receive-status decoders: 0 when they added to the flags,
// HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW when not.
HWX_STATUS _HwxTaviCheckRssInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                    HWX_GENERIC_DESCRIPTOR** Descriptor, UINT32* StatusFlags);
HWX_STATUS _HwxTaviCheckIpSecInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                      HWX_GENERIC_DESCRIPTOR** Descriptor, UINT32* StatusFlags);
HWX_STATUS _HwxTaviCheckWiresafeInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                         HWX_GENERIC_DESCRIPTOR** Descriptor, UINT32* StatusFlags);
// Keeps a copy of the descriptor, rearms it with its buffer and hands it
// back (tail), moving the software tail past it.
void _HwxTaviGiveRxDescToHardware(HWX_ADAPTER_HANDLE HwxAdapter, UINT32 Queue, UINT32 DescIndex);
HWX_STATUS _HwxTaviGiveCurrentRxResourceBackToHw(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
void* _HwxTaviGetCurrentRxHwBuffer(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
void* _HwxTaviGetCurrentTxHwBuffer(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
