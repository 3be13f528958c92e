// The switch-host family's adapter layer: the family record behind an
// adapter, its life cycle, the register rule (bit 31 selects BAR 4), the PEP
// number, the dispatch-table filler and the adapter services.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtxrx.h"
#include "module6/brask_adapter.h"
#include "module6/brask_services.h"
#include "module6/brask_setup.h"
#include "module6/brask_type.h"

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
