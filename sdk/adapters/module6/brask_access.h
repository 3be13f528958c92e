// The switch-host family's register spaces and their access, and the PEP
// number from the VPD.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"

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
