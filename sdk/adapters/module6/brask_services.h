// The switch-host family's adapter services: the constant answers, the link
// (the PCI Express link between the host and the endpoint), the switch
// loopback, offloads and the packet context, RSS, VLAN filtering and the
// statistics.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtxrx.h"
#include "module6/brask_type.h"

// Services that return their answer by value, as this one does, have no status channel, so a
// caller cannot learn of a failure from the return value; those that return HWX_STATUS hand their
// answers back through pointers.
HWX_DEVICE_FAMILY _HwxBraskGetAdapterFamily(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxBraskGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskResetPhy(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId);
HWX_STATUS _HwxBraskSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxBraskSetPromiscuousMode(HWX_ADAPTER_HANDLE Handle, HWX_PROMISCUOUS_MODE Mode);
HWX_MEDIA_TYPE _HwxBraskGetMediaType(HWX_ADAPTER_HANDLE Handle);
BOOLEAN _HwxBraskHasLinkChanged(HWX_ADAPTER_HANDLE Handle);
// Takes the wanted settings and the link state as two separate records, so one call covers both
// the request and its outcome.
HWX_STATUS _HwxBraskResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                              HWX_LINK_STATE* State);
HWX_STATUS _HwxBraskGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State);
HWX_STATUS _HwxBraskGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
HWX_STATUS _HwxBraskGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle,
                                        HWX_SPEED_DUPLEX* Capabilities);
HWX_LINK_MODE _HwxBraskGetLinkMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskSetLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE Mode);
// The modes and their number travel through separate pointers, so read Modes only together with
// Count and only once the status has been checked.
HWX_STATUS _HwxBraskGetSupportedLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE* Modes,
                                         UINT32* Count);
// Returns nothing, unlike the other link services that take a settings record, so no error reaches
// the caller from here.
void _HwxBraskSetupDefaultLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
HWX_STATUS _HwxBraskInitOffloadCapabilities(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskInitOffloadDefaults(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskSetOffloadMode(HWX_ADAPTER_HANDLE Handle, HWX_OFFLOAD_CAPABILITIES Mask);
BOOLEAN _HwxBraskIsRscCapable(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskUpdatePacketContextInfo(HWX_ADAPTER_HANDLE Handle,
                                            HWX_PACKET_CONTEXT_INFO* PacketContextInfo);
// Two independent sizes come back: the number of queues and the number of redirection table
// entries. The entries are what _HwxBraskGetQueueFromRDTable indexes, so do not bound its Index by
// the queue count.
HWX_STATUS _HwxBraskGetRssHwSpecs(HWX_ADAPTER_HANDLE Handle, UINT32* QueueCount,
                                  UINT32* RdTableEntries);
HWX_STATUS _HwxBraskSetupRss(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
UINT32 _HwxBraskGetQueueFromRDTable(HWX_ADAPTER_HANDLE Handle, UINT32 Index);
BOOLEAN _HwxBraskIsVlanIdEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 VlanId);
HWX_STATUS _HwxBraskSetupVlanFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The buffer is untyped, so its length in bytes is the only thing that tells the callee how much
// room there is; pass the size of the whole record, not a count of counters.
HWX_STATUS _HwxBraskGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer,
                                         UINT32 BufferSizeInBytes);
HWX_STATUS _HwxBraskClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle);

// The switch loopback (BAR 0 register 1 bit 2).
HWX_LOOPBACK_MODE _HwxBraskGetLoopbackMode(HWX_ADAPTER_HANDLE Handle);
// Returns no status; a caller that has to know the resulting mode can ask _HwxBraskGetLoopbackMode
// afterwards.
void _HwxBraskSetLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LOOPBACK_MODE Mode);

// The transmit descriptor's offload fields (bytes 12-13 mss, 14 hdrlen, 15
// flags) for the adapter's enabled offloads and packet context.
struct brask_tx_desc {
  // Bytes 0-7, followed by buflen in bytes 8-9 and vlan in bytes 10-11. The order of the fields is
  // the layout itself, so they cannot be rearranged.
  UINT64 buffer_addr;
  UINT16 buflen;
  UINT16 vlan;
  UINT16 mss;
  UINT8 hdrlen;
  UINT8 flags;
};
// The fields add up to 8+2+2+2+1+1 = 16 bytes with no padding; widening or adding one breaks the
// build here instead of shifting the layout unnoticed.
static_assert(sizeof(brask_tx_desc) == 16);
HWX_STATUS _HwxBraskSetupHwOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                         brask_tx_desc* Descriptor);
