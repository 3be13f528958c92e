// The family's virtual functions: SR-IOV enable and the listing of the
// enabled virtual functions on a T122 port (the parent), the device record
// of a virtual function built from its parent's SR-IOV capability, and a
// virtual function as an adapter of its own in its 16 KB register window.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// The parent.

// The locations of the port's enabled virtual functions (the NumVFs field
// of its SR-IOV capability): *Count is the array's capacity in and their
// number out. Without an array, or with one too small for them,
// HWX_STATUS_NOT_ENOUGH_SPACE and nothing written. VF i sits at device
// ((first-VF offset / 8) + i × stride) AND 0x7F with bit 0 of the parent's
// function number.
HWX_STATUS _HwxTaviScanForEnabledVirtualDevices(HWX_ADAPTER_HANDLE Handle,
                                                HWX_DEVICE_LOCATION* Location, UINT32* Count);
// Switches Number virtual functions on (the parent's flash BAR moved into VF
// BAR0, the parent's flash window given up; the VFs' addresses, derived
// from the parent's, in receive-address entries 0-15 with their pools) or
// off (the flash BAR put back). 0.
HWX_STATUS _HwxTaviEnableVirtualDevices(HWX_ADAPTER_HANDLE Handle, UINT32 Number, BOOLEAN Enable);

// ---------------------------------------------------------------------------
// Locations and device records.

// The virtual-function number of a location: bits 14:9 of its slot word,
// minus 8.
UINT32 _HwxTaviGetVfNumber(const HWX_DEVICE_LOCATION* Location);
// The device record of a virtual function, built from its parent's (a T122
// port): the VF device ID, resources 0 and 3 in the VF BARs.
// HWX_STATUS_RESOURCE_ALLOCATION_FAILED without memory;
// HWX_STATUS_INVALID_PCI_SLOT for a location of no virtual function or a
// parent of another type; the status of finding or reading the parent.
HWX_STATUS _HwxTaviGetVirtualDeviceInformation(HWX_DEVICE_LOCATION Location, HWX_DEVICE* Device);
// Opens a virtual function: its window mapped, its dispatch table filled,
// the shared code set up, and its parent opened last (no init flags), whose
// status is the answer. 1 for a NULL handle pointer or record;
// HWX_STATUS_INVALID_ADAPTER_HANDLE, HWX_STATUS_RESOURCE_ALLOCATION_FAILED,
// HWX_STATUS_ADAPTER_INIT_FAILED for an unknown type or no register mapping.
HWX_STATUS _HwxTaviVirtInitializeAdapter(HWX_DEVICE_LOCATION Location, void* DeviceInfo,
                                         HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);

// ---------------------------------------------------------------------------
// The VF adapter (tavi_virt_adapter.cpp).

// The VF adapter's dispatch table: every slot it has written, four emptied.
constexpr UINT32 TAVI_VF_FILLED_SLOTS = 68;
constexpr UINT32 TAVI_VF_EMPTIED_SLOTS = 4;
void _HwxTaviVirtInitAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Flags);
// Stops, sets up the hardware once when the top 8 init flags ask for it
// (neither none nor exactly 0x80: the VF's reset, which learns its address
// over the mailbox, and the shared code's start), and with 0x80000000
// allocates and programs two advanced rings each way; 0 or the failing
// step's status.
HWX_STATUS _HwxTaviVirtStartAdapter(HWX_ADAPTER_HANDLE Handle);
// Units and interrupts off, 500 ms; 0.
HWX_STATUS _HwxTaviVirtStopAdapter(HWX_ADAPTER_HANDLE Handle);
// Stop, the default link settings, then start with the hardware set up again.
HWX_STATUS _HwxTaviVirtResetAdapter(HWX_ADAPTER_HANDLE Handle);
// Releases the parent, then (with 0x80000000) stops and resets the VF,
// frees its rings and records and unmaps its windows; 0.
HWX_STATUS _HwxTaviVirtReleaseAdapter(HWX_ADAPTER_HANDLE Handle);

// A register of the VF's window: an offset off the list of its registers is
// traced and still accessed (the dword that holds it); one at 0x4000 or
// beyond answers HWX_STATUS_INVALID_MAC_REGISTER.
HWX_STATUS _HwxTaviVirtReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                         UINT32* Value);
HWX_STATUS _HwxTaviVirtWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                          UINT32 Value);
BOOLEAN _HwxTaviVirtDoesRegisterExist(HWX_REGISTER Offset);
// Fixed answers: interrupts set-up does nothing (0), MSI-X interrupt mask 7,
// MSI-X window 0x4000, family 0, largest packet the smaller of the largest
// contiguous allocation and 9,216, offloads 0x2055.
HWX_STATUS _HwxTaviVirtSetInterrupts(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
UINT32 _HwxTaviVirtGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxTaviVirtGetMsixMemorySize(HWX_ADAPTER_HANDLE Handle);
HWX_DEVICE_FAMILY _HwxTaviVirtGetAdapterFamily(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxTaviVirtCalculateMaxPacketSize(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviVirtInitializeOffloadCapabilities(HWX_ADAPTER_HANDLE Handle);
// TRUE for a record the shared code types as the t124 or a later type.
BOOLEAN _HwxTaviVirtIsSupportedVendorDevice(const HWX_DEVICE* Device);
// A dword of the VF's configuration space through the parent's 0x5B88 and
// 0x5B8C; 0.
HWX_STATUS _HwxTaviVirtReadPciConfig32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex, UINT32* Value);
HWX_STATUS _HwxTaviVirtWritePciConfig32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex, UINT32 Value);

// Units: on, the VF's bits in the parent's enables and queue 0 running; off,
// every queue stopped. 0.
HWX_STATUS _HwxTaviVirtSetTransmitUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
HWX_STATUS _HwxTaviVirtSetReceiveUnit(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The queue's split control and its pool's offload control; 0.
HWX_STATUS _HwxTaviVirtSetupRxDefaultsOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
// Advanced descriptors only: any other type asked for is traced and
// advanced set; 0.
HWX_STATUS _HwxTaviVirtSetTxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
HWX_STATUS _HwxTaviVirtSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
BOOLEAN _HwxTaviVirtIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, BOOLEAN Transmit);

// Link state, capabilities and media are the parent's; the link reset only
// reports the state; the address is the parent's receive-address entry of
// the VF's number. The link-change flag is TRUE at the adapter's first
// query, FALSE after.
HWX_STATUS _HwxTaviVirtGetLinkState(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* LinkState);
HWX_STATUS _HwxTaviVirtGetLinkCapabilities(HWX_ADAPTER_HANDLE Handle,
                                           HWX_SPEED_DUPLEX* Capabilities);
HWX_MEDIA_TYPE _HwxTaviVirtGetMediaType(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviVirtResetLink(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* LinkSettings,
                                 HWX_LINK_STATE* LinkState);
BOOLEAN _HwxTaviVirtHasLinkChanged(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviVirtReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress);

// Statistics: the VF's 32-bit counters folded into 64-bit totals. 1 for a
// NULL buffer, HWX_STATUS_NOT_ENOUGH_SPACE for one smaller than the 672
// bytes of counters.
void _HwxTaviVirtUpdateStat(UINT64* Total, UINT32 Value, UINT32* Wraps);
HWX_STATUS _HwxTaviVirtUpdateTxRxStatistics(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                            BOOLEAN Receive);
HWX_STATUS _HwxTaviVirtGetAdapterStatistics(HWX_ADAPTER_HANDLE Handle, void* Buffer,
                                            UINT32 BufferSize);

// Mail with the parent's driver over mailbox 0: 0, or HWX_STATUS_TIMEOUT
// after about 0.5 s without a message, or 2.5 s without an acknowledgement.
HWX_STATUS _HwxTaviRcvVirtualFunctionMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Msg);
HWX_STATUS _HwxTaviSendVirtualFunctionMail(HWX_ADAPTER_HANDLE Handle, HWX_VIRTUAL_MAIL_MSG* Msg);
