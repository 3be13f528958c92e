// The switch-host family's queues: their resources, set-up, transmit mode,
// enables and accessors (brask_txrx.cpp), and the packet paths over them
// (brask_packets.cpp).
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtxrx.h"
#include "module6/brask_adapter.h"
#include "module6/brask_services.h"

// The receive descriptor: the read form software writes, the dword view and
// the write-back form the device returns.
union brask_rx_desc {
  struct {
    UINT64 pkt_addr;
    UINT64 hdr_addr;
    UINT64 reserved;
    UINT64 timestamp;
  } q;
  struct {
    UINT32 data;  // bits 0-3 the RSS type
    UINT32 rss;
    UINT32 staterr;
    UINT32 vlan_len;
    UINT32 glort;
    UINT32 unused[3];
  } d;
  struct {
    UINT16 pkt_info;
    UINT16 hdr_info;  // bits 5-14 header length, bit 15 small packet
    UINT16 rss_lower;
    UINT16 rss_upper;
    UINT16 status;  // bit 0 done, bit 1 end of packet
    UINT16 csum_err;
    UINT16 length;
    UINT16 vlan;
    UINT16 dglort;
    UINT16 sglort;
    UINT16 unused[6];
  } w;
};
static_assert(sizeof(brask_rx_desc) == 32);

// Transmit descriptor flags (byte 15).
constexpr UINT8 BRASK_TXD_FLAGS_DEFAULT = 0x64;
constexpr UINT8 BRASK_TXD_FLAG_BIT2 = 0x04;  // cleared by transmit flag 0x10
constexpr UINT8 BRASK_TXD_FLAG_LAST_FREE = 0x40;  // may take the third-last free descriptor
constexpr UINT8 BRASK_TXD_FLAG_FTAG = 0x10;
constexpr UINT8 BRASK_TXD_FLAG_DONE = 0x80;
// Receive status bits (write-back word at bytes 8-9).
constexpr UINT16 BRASK_RXD_STATUS_DONE = 0x0001;
constexpr UINT16 BRASK_RXD_STATUS_EOP = 0x0002;

// A queue's record; NULL when the records are missing or the number is not
// below the queue count.
BRASK_TX_CONTROL_STRUCT* _HwxBraskTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
BRASK_RX_CONTROL_STRUCT* _HwxBraskRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
// Bytes of a receive buffer, a transmit-pool buffer and the largest packet.
UINT32 _HwxBraskBufferBytes();

// ---------------------------------------------------------------------------
// Resources.

// Every transmit queue (and the transmit-buffer pool) or receive queue 0,
// with the allocation amount (0 or 0xFFFFFFFF: the default).
HWX_STATUS _HwxBraskAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                              void* CustomData);
HWX_STATUS _HwxBraskAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                             void* CustomData);
// One queue: what it lacks of its ring, host copy, buffer indexes and head
// write-back word (transmit) or receive buffers. A failure leaves the
// queue empty.
HWX_STATUS _HwxBraskAllocateTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Amount,
                                                      UINT32 Queue);
HWX_STATUS _HwxBraskAllocateReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Amount,
                                                     UINT32 Queue);
HWX_STATUS _HwxBraskFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
void _HwxBraskFreeTransmitResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
void _HwxBraskFreeReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);

// Programs every ring and the glort maps.
HWX_STATUS _HwxBraskSetupTxRxResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskSetupTransmitQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxBraskSetupReceiveQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);

// ---------------------------------------------------------------------------
// Modes and methods.

// The adapter's transmit mode, which queues take at their set-up.
HWX_STATUS _HwxBraskSetTxMode(HWX_ADAPTER_HANDLE Handle, HWX_TX_MODE TxMode);
HWX_TX_MODE _HwxBraskGetTxMode(HWX_ADAPTER_HANDLE Handle);
// A queue's mode: 0 pull, 1 push, 2 when its register cannot be read.
UINT32 _HwxBraskGetQueueTxMode(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
// Writes the queue's descriptor control whole (its enable bit cleared) when
// its mode differs.
HWX_STATUS _HwxBraskSetQueueTxMode(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 TxMode);
HWX_STATUS _HwxBraskSetTxModeInAllQueues(HWX_ADAPTER_HANDLE Handle, UINT32 TxMode);
HWX_STATUS _HwxBraskSetResourceCalculationMethod(HWX_ADAPTER_HANDLE Handle,
                                                 HWX_RESOURCE_METHOD Method, BOOLEAN Transmit);
UINT32 _HwxBraskGetSupportedResourceMethods(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
HWX_STATUS _HwxBraskSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
HWX_DESCRIPTOR_TYPE _HwxBraskGetRxDescriptorType(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Queues and units.

// Type 1 transmit, 0 receive: clears the queue's enable bit and waits for it
// (21 reads 5 ms apart).
HWX_STATUS _HwxBraskDisableQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 Type);
HWX_STATUS _HwxBraskDisableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxBraskSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxBraskSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxBraskSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber);
HWX_STATUS _HwxBraskSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber);
UINT32 _HwxBraskGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxBraskGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxBraskGetTxQueueCount(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxBraskGetRxQueueCount(HWX_ADAPTER_HANDLE Handle);
BOOLEAN _HwxBraskIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber, BOOLEAN Transmit);

// ---------------------------------------------------------------------------
// Accessors.

HWX_STATUS _HwxBraskGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control);
HWX_STATUS _HwxBraskGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control);
HWX_STATUS _HwxBraskGetTxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                  void* Control);
HWX_STATUS _HwxBraskGetRxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 QueueNumber,
                                                  void* Control);
HWX_STATUS _HwxBraskGetTxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
HWX_STATUS _HwxBraskGetRxResourceAllocationAmount(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
UINT32 _HwxBraskCalculateMaxPacketSize(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxBraskGetHwStatFailures(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskSetStoreBadPacket(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxBraskSetMacAddress(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT8* Address);

// ---------------------------------------------------------------------------
// Packet paths.

// Writes the descriptor's four dwords into push slot DescIndex (0-255).
HWX_STATUS _HwxBraskPushDescriptor(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32 DescIndex,
                                   const brask_tx_desc* Descriptor);
HWX_STATUS _HwxBraskTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                        UINT32 DataLength, UINT32* TransmitFlags);
HWX_STATUS _HwxBraskTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                  void* Data, UINT32 DataLength, UINT32 Timeout,
                                                  UINT32* TransmitFlags);
HWX_STATUS _HwxBraskTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                     void* Data, UINT32 DataLength,
                                                     UINT32* TransmitFlags, void* TxDescriptor);
HWX_STATUS _HwxBraskTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                         void* Data, UINT32 DataLength,
                                                         UINT32 Timeout, UINT32* TransmitFlags,
                                                         void* TxDescriptor);
HWX_STATUS _HwxBraskTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                              void* TxDescriptor);
// Waits up to Timeout polls 1 us apart for the last descriptor written.
HWX_STATUS _HwxBraskConfirmTransmit(HWX_ADAPTER_HANDLE Handle, BRASK_TX_CONTROL_STRUCT* TxControl,
                                    UINT32 Timeout, UINT32 Queue);
HWX_STATUS _HwxBraskGetTransmitResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    UINT32* ResourceCount);
HWX_STATUS _HwxBraskGetTransmitDescriptorCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                      UINT32* ResourceCount);
HWX_STATUS _HwxBraskGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                   UINT32* ResourceCount);
HWX_STATUS _HwxBraskLoadPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount);
HWX_STATUS _HwxBraskTransmitPackets(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                    UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount);
HWX_STATUS _HwxBraskReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32* DataLength, UINT32* ReceiveFlags);
HWX_STATUS _HwxBraskReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                    void* Data, UINT32* DataLength,
                                                    UINT32* ReceiveFlags, void* RxDescriptor);
// The RSS type into bits 23-26 of the flags and the hash into the adapter's
// RSS record; HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW for type 0.
HWX_STATUS _HwxBraskCheckRssInRxDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                     const brask_rx_desc* Descriptor, UINT32* StatusFlags);
// Saves the written-back descriptor, rearms it with its buffer and moves the
// tail to it.
HWX_STATUS _HwxBraskGiveRxDescToHardware(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                         UINT32 DescIndex);

// The port's MAC address through the shared code (00:11:22:33:44:55 when it
// yields a multicast or zero address), or from the flash's serial-numbers
// module by PEP number.
HWX_STATUS _HwxBraskReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress);
HWX_STATUS _HwxBraskReadMacAddressFromFlash(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress);
HWX_STATUS _HwxBraskReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                             UINT8* MacAddress);

// Brings the adapter's hardware statistics up to date.
HWX_STATUS _HwxBraskUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                         BOOLEAN Receive);
