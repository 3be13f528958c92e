// The transmit and receive path of the first generation's revision 0 (T311
// at PCI revision 0), which reads and writes its descriptors in host memory
// in ones' complement. The operations follow the ordinary ones step by step
// (merx_txrx.h); only what differs is done here.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"
#include "module3/merx_txrx.h"

HWX_STATUS _HwxMerxT311Rev0TransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                            void* Data, UINT32 DataLength,
                                                            UINT32* TransmitFlags,
                                                            void* TxDescriptor);
HWX_STATUS _HwxMerxT311Rev0TransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                         void* Data, UINT32 DataLength,
                                                         UINT32 Timeout, UINT32* TransmitFlags);
HWX_STATUS _HwxMerxT311Rev0GetTransmitDescriptorCountOnQueue(HWX_ADAPTER_HANDLE Handle,
                                                             UINT32 Queue, UINT32* ResourceCount);
HWX_STATUS _HwxMerxT311Rev0GetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                          UINT32* ResourceCount);
HWX_STATUS _HwxMerxT311Rev0ReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                           void* Data, UINT32* DataLength,
                                                           UINT32* ReceiveFlags,
                                                           void* RxDescriptor);
HWX_STATUS _HwxMerxT311Rev0LoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount);
HWX_STATUS _HwxMerxT311Rev0TransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                           UINT32 BufferSize, UINT32 PacketSize,
                                           UINT32* PacketCount);
// Received frames classified by MAC address (pools) on or off: 0.
HWX_STATUS _HwxMerxT311Rev0SetHwMacAddressPacketClassification(HWX_ADAPTER_HANDLE Handle,
                                                               BOOLEAN Enable);

// Waits for the last posted descriptor as the ordinary confirmation does:
// 0, or HWX_STATUS_TRANSMIT_TIMEOUT when Timeout is 0 or the attempts run out.
HWX_STATUS _HwxMerxT311Rev0ConfirmTransmit(HWX_ADAPTER_HANDLE Handle,
                                           MERX_TX_CONTROL_STRUCT* TxControl, UINT32 Timeout,
                                           UINT32 Queue);
void _HwxMerxT311Rev0GiveRxDescToHardware(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                          UINT32 DescIndex);
HWX_STATUS _HwxMerxT311Rev0SetupReceiveStructuresPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
