// Module 6: the switch-host family's entry points into the adapter access
// library and its branding table.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxstrings.h"
#include "hwx/hwxtypes.h"

// The family's branding rows, the default last.
constexpr UINT32 MODULE6_BRANDING_ROW_COUNT = 7;
extern const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE6_BRANDING_ROW_COUNT>
    Global_Module6AdapterLookupTable;

// The eleven entry points of the module contract; the registry reaches them
// through its table of modules.
BOOLEAN HwxIsSupportedDeviceModule6(const HWX_DEVICE_LOCATION* location);
BOOLEAN _HwxIsSupportedDeviceModule6FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo);
HWX_STATUS _HwxGetMacTypeFromPciModule6(const HWX_DEVICE_LOCATION* location, HWX_MAC_TYPE* macType);
HWX_STATUS HwxInitializeAdapterModule6(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                       HWX_ADAPTER_HANDLE* handle, UINT32 initFlags);
BOOLEAN HwxIsActiveModule6();
UINT32 HwxGetValidityCodeModule6();
HWX_STATUS HwxModuleScanForVirtualDevicesModule6();
HWX_STATUS HwxModuleGetDeviceInformationModule6(HWX_DEVICE_LOCATION location, HWX_DEVICE* device);
BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule6(const HWX_DEVICE_LOCATION* location);
HWX_STATUS _HwxGetDeviceBrandingStringModule6FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length);
HWX_STATUS HwxGetDeviceBrandingStringModule6(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                             UINT32* length);
