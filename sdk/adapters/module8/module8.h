// Module 8: an empty module that keeps the module contract.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxstrings.h"
#include "hwx/hwxtypes.h"

// The eleven entry points of the module contract; the registry reaches them
// through its table of modules.
BOOLEAN HwxIsSupportedDeviceModule8(const HWX_DEVICE_LOCATION* location);
BOOLEAN _HwxIsSupportedDeviceModule8FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo);
HWX_STATUS _HwxGetMacTypeFromPciModule8(const HWX_DEVICE_LOCATION* location, HWX_MAC_TYPE* macType);
HWX_STATUS HwxInitializeAdapterModule8(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                       HWX_ADAPTER_HANDLE* handle, UINT32 initFlags);
BOOLEAN HwxIsActiveModule8();
UINT32 HwxGetValidityCodeModule8();
HWX_STATUS HwxModuleScanForVirtualDevicesModule8();
HWX_STATUS HwxModuleGetDeviceInformationModule8(HWX_DEVICE_LOCATION location, HWX_DEVICE* device);
BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule8(const HWX_DEVICE_LOCATION* location);
HWX_STATUS _HwxGetDeviceBrandingStringModule8FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length);
HWX_STATUS HwxGetDeviceBrandingStringModule8(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                             UINT32* length);

// The module's branding table.
extern const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, 1> Global_Module8AdapterLookupTable;
