// The switch-host family's adapter layer: the family record behind an
// adapter, its life cycle, the register rule (bit 31 selects BAR 4), the PEP
// number, the dispatch-table filler and the adapter services.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtxrx.h"
#include "module6/brask_type.h"

// The generic descriptors the queue records point at (txpool_i.h).
struct HWX_GENERIC_DESCRIPTOR;
struct HWX_GENERIC_32BYTE_DESCRIPTOR;

// Sizes of the register spaces.
constexpr UINT32 BRASK_BAR0_SIZE = 0x400000;
constexpr UINT32 BRASK_MSIX_SIZE = 8192;
constexpr UINT32 BRASK_BAR4_SIZE = 0x4000000;
constexpr UINT32 BRASK_QUEUE_COUNT = 128;
constexpr UINT8 BRASK_PEP_UNKNOWN = 255;

// One transmit queue's ring and buffers.
struct BRASK_TX_CONTROL_STRUCT {
  UINT64 TxDescPhysical;
  HWX_GENERIC_DESCRIPTOR* TxDescVirtual;
  HWX_GENERIC_DESCRIPTOR* TxDescStored;
  UINT32 TxDescCount;
  UINT32 TxOldestUsedDesc;
  UINT32 TxNextAvailDesc;
  UINT32 TxNumDescAvail;
  UINT32 HeadOffset;
  UINT32 TailOffset;
  UINT32* BufferIndex;
  UINT64 TxHeadPhysical;
  UINT32* TxHeadVirtual;
};

// One receive queue's ring and buffers.
struct BRASK_RX_CONTROL_STRUCT {
  UINT64 RxDescPhysical;
  HWX_GENERIC_32BYTE_DESCRIPTOR* RxDescVirtual;
  HWX_GENERIC_32BYTE_DESCRIPTOR* RxDescStored;
  UINT32 RxDescCount;
  UINT32 RxDescTailIndex;
  UINT32 RxDescDoneCount;
  UINT64* RxBuffersPhysical;
  void** RxBuffersVirtual;
  UINT32 RxNumBuffers;
  UINT32 HeadOffset;
  UINT32 TailOffset;
  UINT64 RxHeadPhysical;
  UINT32* RxHeadVirtual;
  HWX_DESCRIPTOR_TYPE DescriptorType;
};

struct HWX_BRASK_INTERFACE {
  brask_hw Shared;
  UINT64 BsmInterruptMask;
  UINT32 NumberOfTxQueues;
  UINT32 NumberOfRxQueues;
  UINT32 CurrentTxQueue;
  UINT32 CurrentRxQueue;
  UINT32 QueueBaseIndex;
  BRASK_TX_CONTROL_STRUCT* TxControl;
  BRASK_RX_CONTROL_STRUCT* RxControl;
  brask_hw_stats HwStats;
  BOOLEAN IsBar4Enabled;
  UINT8 PepNumber;
  // The SPI lock was taken by this adapter (its masks saved); a 528-byte
  // page part was asked for 512-byte pages.
  BOOLEAN FlashLockTaken;
  BOOLEAN PageSizeCommandSent;
};

HWX_BRASK_INTERFACE* _HwxBraskInterface(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Family membership (the module's entry points build on these).

// The library MAC type of a PCI header's identity; 0 outside the family.
HWX_MAC_TYPE _HwxBraskGetMacTypeFromPci(const PCI_DEVICE* Pci);
BOOLEAN _HwxIsVorBraskDevice(const PCI_DEVICE* Pci);
// Clears the record's MAC type; 0 for another vendor, else the library MAC
// type of brask_set_mac_type's decision.
HWX_MAC_TYPE _HwxBraskGetMacTypeFromSharedCode(brask_hw* Hw);
// Sets the adapter's HwxMacType from its vendor information; TRUE when the
// device is the family's.
BOOLEAN _HwxBraskSetMacTypeFromPci(HWX_ADAPTER_STRUCTURE* Adapter);

// ---------------------------------------------------------------------------
// Life cycle and register access.

HWX_STATUS _HwxBraskInitializeAdapter(HWX_DEVICE_LOCATION Location, void* DeviceInfo,
                                      HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
HWX_STATUS _HwxBraskReleaseAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskStartAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskStopAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskResetAdapter(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                      UINT32* Value);
HWX_STATUS _HwxBraskWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                       UINT32 Value);
void* _HwxBraskGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle,
                                     HWX_PHYSICAL_ADDRESS* PhysicalAddress);
UINT32 _HwxBraskGetMsixMemorySize(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskReadPepNumber(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber);
HWX_STATUS _HwxBraskGetPepNumber(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber);

// BAR 0 register 0 bit 2: this endpoint may use the switch register space.
BOOLEAN _HwxBraskIsBar4Enabled(HWX_ADAPTER_HANDLE Handle);
// The physical address of memory resource Resource (0-2) and, when not yet
// mapped, its mapping of Length bytes into *Virtual.
HWX_PHYSICAL_ADDRESS _HwxBraskGetMemoryAddress(const HWX_DEVICE* Device, UINT32 Resource,
                                               UINT32 Length, void** Virtual);
// Maps the MSI-X table when the device has one.
void _HwxBraskGetMsixAddress(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device);
// Count bytes of the VPD from Address, through the VPD capability at
// CapabilityOffset of the location's configuration space.
HWX_STATUS _HwxBraskReadVpdCapabilityData(HWX_DEVICE_LOCATION Location, UINT32 CapabilityOffset,
                                          UINT16 Address, UINT32 Count, UINT8* Buffer);
HWX_STATUS _HwxBraskGetPepNumberFromVpdCapability(HWX_DEVICE_LOCATION Location,
                                                  UINT32 CapabilityOffset, UINT8* PepNumber);

// ---------------------------------------------------------------------------
// The filler.

void _HwxBraskInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode);

// ---------------------------------------------------------------------------
// Adapter services.

HWX_DEVICE_FAMILY _HwxBraskGetAdapterFamily(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxBraskGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskResetPhy(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId);
HWX_STATUS _HwxBraskSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxBraskSetPromiscuousMode(HWX_ADAPTER_HANDLE Handle, HWX_PROMISCUOUS_MODE Mode);
HWX_MEDIA_TYPE _HwxBraskGetMediaType(HWX_ADAPTER_HANDLE Handle);
BOOLEAN _HwxBraskHasLinkChanged(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                              HWX_LINK_STATE* State);
HWX_STATUS _HwxBraskGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State);
HWX_STATUS _HwxBraskGetLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
HWX_STATUS _HwxBraskGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle,
                                        HWX_SPEED_DUPLEX* Capabilities);
HWX_LINK_MODE _HwxBraskGetLinkMode(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskSetLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE Mode);
HWX_STATUS _HwxBraskGetSupportedLinkMode(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE* Modes,
                                         UINT32* Count);
void _HwxBraskSetupDefaultLinkSettings(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
HWX_STATUS _HwxBraskInitOffloadCapabilities(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskInitOffloadDefaults(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskSetOffloadMode(HWX_ADAPTER_HANDLE Handle, HWX_OFFLOAD_CAPABILITIES Mask);
BOOLEAN _HwxBraskIsRscCapable(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxBraskUpdatePacketContextInfo(HWX_ADAPTER_HANDLE Handle,
                                            HWX_PACKET_CONTEXT_INFO* PacketContextInfo);
HWX_STATUS _HwxBraskGetRssHwSpecs(HWX_ADAPTER_HANDLE Handle, UINT32* QueueCount,
                                  UINT32* RdTableEntries);
HWX_STATUS _HwxBraskSetupRss(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
UINT32 _HwxBraskGetQueueFromRDTable(HWX_ADAPTER_HANDLE Handle, UINT32 Index);
BOOLEAN _HwxBraskIsVlanIdEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 VlanId);
HWX_STATUS _HwxBraskSetupVlanFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxBraskGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer,
                                         UINT32 BufferSizeInBytes);
HWX_STATUS _HwxBraskClearAdapterStatistics(HWX_ADAPTER_HANDLE Handle);

// The switch loopback (BAR 0 register 1 bit 2).
HWX_LOOPBACK_MODE _HwxBraskGetLoopbackMode(HWX_ADAPTER_HANDLE Handle);
void _HwxBraskSetLoopbackMode(HWX_ADAPTER_HANDLE Handle, HWX_LOOPBACK_MODE Mode);

// The transmit descriptor's offload fields (bytes 12-13 mss, 14 hdrlen, 15
// flags) for the adapter's enabled offloads and packet context.
struct brask_tx_desc {
  UINT64 buffer_addr;
  UINT16 buflen;
  UINT16 vlan;
  UINT16 mss;
  UINT8 hdrlen;
  UINT8 flags;
};
static_assert(sizeof(brask_tx_desc) == 16);
HWX_STATUS _HwxBraskSetupHwOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                         brask_tx_desc* Descriptor);
