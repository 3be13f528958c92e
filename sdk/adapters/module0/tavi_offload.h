// The 1G family's receive filters, offload switches, per-packet transmit
// offload descriptors and the offload set-ups (IPsec, Wiresafe, CM tag,
// RSS, 5-tuple and EtherType filters, receive addresses).
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "txpool_i.h"

// Test material, not a secret: the word the Wiresafe defaults put in all
// four words of the transmit and the receive key, so that both ends of a
// test agree without a key exchange. A caller that needs another key
// replaces it before the defaults are set up.
extern UINT32 Global_HwxTaviWiresafeDefaultKeyWord;

// ---------------------------------------------------------------------------
// Receive switches and receive-address entries.

// Switches offloads on and off to the requested set, in a fixed order; the
// last step's status. HWX_STATUS_FEATURE_NOT_SUPPORTED below T111 and for
// IPsec asked together with MAC security.
HWX_STATUS _HwxTaviSetOffloadMode(HWX_ADAPTER_HANDLE Handle, HWX_OFFLOAD_CAPABILITIES EnableOffloadMode);
// Mode bit 0 unicast, bit 1 multicast, bit 2 broadcast.
HWX_STATUS _HwxTaviSetPromiscuousMode(HWX_ADAPTER_HANDLE Handle, HWX_PROMISCUOUS_MODE Mode);
HWX_STATUS _HwxTaviSetStoreBadPacket(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxTaviSetupVlanFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
BOOLEAN _HwxTaviIsVlanIdEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 VlanId);
// HWX_STATUS_HARDWARE_FAILURE when the shared code refuses the entry (one
// the firmware locks).
HWX_STATUS _HwxTaviSetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 RarEntry);
// 1 for an entry number past the port's entries.
HWX_STATUS _HwxTaviGetRarEntry(HWX_ADAPTER_HANDLE Handle, UINT32 RarEntryOffset, UINT8* MacAddress,
                               UINT64* Vind, BOOLEAN* Av);
HWX_STATUS _HwxTaviSetHwMacAddressPacketClassification(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Each output optional.
HWX_STATUS _HwxTaviGetNoOfQpartPoolsSupported(HWX_ADAPTER_HANDLE Handle, UINT32* Pools,
                                              UINT32* QueuesPerPool,
                                              BOOLEAN* ContiguousQueuesInPool);
// The T122's two user priorities.
HWX_STATUS _HwxTaviSetHwDceArbiterConfiguration(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                UINT32* NumberOfUserPriorities);

// One RXCSUM bit each; 0.
HWX_STATUS _HwxTaviEnableIpVer4RxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviDisableIpVer4RxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviEnableIpVer6RxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviDisableIpVer6RxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviEnableTcpUdpRxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviDisableTcpUdpRxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviEnableSctpRxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviDisableSctpRxChecksumOffloadMode(HWX_ADAPTER_HANDLE Handle);
// TCTL bit 3; 0.
HWX_STATUS _HwxTaviEnableTsoOffloadMode(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Per-packet transmit offload: the data descriptor's offload fields and,
// when one is needed, a context descriptor to send ahead of it
// (*ContextDescUsed). Queues in the legacy format get nothing, 0.

HWX_STATUS _HwxTaviSetupHwOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                        HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                        HWX_GENERIC_DESCRIPTOR* ContextDescriptor,
                                        BOOLEAN* ContextDescUsed);
HWX_STATUS _HwxTaviSetupTxOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                        HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                        HWX_GENERIC_DESCRIPTOR* ContextDescriptor,
                                        BOOLEAN* ContextDescUsed);
HWX_STATUS _HwxTaviSetupExtDescTxOffload(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                         HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                         HWX_GENERIC_DESCRIPTOR* ContextDescriptor);
HWX_STATUS _HwxTaviSetupAdvDescTxOffload(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                         HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                         HWX_GENERIC_DESCRIPTOR* ContextDescriptor,
                                         BOOLEAN* ContextDescUsed);
HWX_STATUS _HwxTaviSetupIpSecInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                    HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                    HWX_GENERIC_DESCRIPTOR* ContextDescriptor);
HWX_STATUS _HwxTaviSetupMacSecInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                     HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                     HWX_GENERIC_DESCRIPTOR* ContextDescriptor);
HWX_STATUS _HwxTaviSetupTimeSyncInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                       HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                       HWX_GENERIC_DESCRIPTOR* ContextDescriptor);
HWX_STATUS _HwxTaviSetupCmTagOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                           HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                           HWX_GENERIC_DESCRIPTOR* ContextDescriptor);

// ---------------------------------------------------------------------------
// Offload set-ups.

// The capability word by MAC type; HWX_STATUS_NOT_IMPLEMENTED below T111
// (the word kept).
HWX_STATUS _HwxTaviInitializeOffloadCapabilities(HWX_ADAPTER_HANDLE Handle);
// IPsec on the T122: enable bits, then the SA array added to or deleted
// from the tables. HWX_STATUS_TIMEOUT when the receive table stays busy, 1
// when a deletion finds no receive entry.
HWX_STATUS _HwxTaviSetupIpSecOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN UseDefault, BOOLEAN Enable);
void _HwxTaviIpSecSetEnableBit(HWX_ADAPTER_HANDLE Handle, BOOLEAN EnableTxIpSec,
                               BOOLEAN EnableRxIpSec);
UINT32 _HwxTaviGetUsedSaCount(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxTaviGetIpSecMaxSaCount(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviSetupMacSecDefaults(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviSetupMacSecOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN UseDefault, BOOLEAN Enable);
BOOLEAN _HwxTaviIsWiresafeCapable(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviSetupCmTagOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
UINT32 _HwxTaviGetFilterCount(HWX_ADAPTER_HANDLE Handle, HWX_HW_FILTER_TYPE Type);
HWX_STATUS _HwxTaviSetupTupleFilters(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
void _HwxTaviDisableTupleFilter(HWX_ADAPTER_HANDLE Handle, UINT32 Filter);
HWX_STATUS _HwxTaviSetupTupleDefaults(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviSetupRss(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Leaves the table as it is when the queue count is 0 (pools in use).
HWX_STATUS _HwxTaviSetupRssRedirectionTable(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviGetRssHwSpecs(HWX_ADAPTER_HANDLE Handle, UINT32* QueueCount,
                                 UINT32* RdTableEntries);
UINT32 _HwxTaviGetQueueFromRDTable(HWX_ADAPTER_HANDLE Handle, UINT32 Index);
HWX_STATUS _HwxTaviEnableEth2FilterRx(HWX_ADAPTER_HANDLE Handle, UINT8 RxQueue, UINT8 FilterNumber,
                                      UINT16 Ethertype, BOOLEAN Enable);
BOOLEAN _HwxTaviCheckMacAdrForQueue(HWX_ADAPTER_HANDLE Handle, UINT8* MacAdr, UINT32 Queue);
// 1 for an index past the type's entries, HWX_STATUS_HARDWARE_FAILURE when
// the shared code refuses the entry.
HWX_STATUS _HwxTaviSetMacAddress(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT8* Address);
UINT32 _HwxTaviGetNumberOfRarEntries(HWX_ADAPTER_HANDLE Handle);
// Receive address 0 (after an NVM reload when it is empty) into MacAddress
// (when given) and the shared code's current and permanent address.
HWX_STATUS _HwxTaviReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress);
HWX_STATUS _HwxTaviUpdatePacketContextInfo(HWX_ADAPTER_HANDLE Handle,
                                           HWX_PACKET_CONTEXT_INFO* PacketContextInfo);
