// Module 2: the first 10G generation's entry points into the adapter access library.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxstrings.h"
#include "hwx/hwxtypes.h"

// The branding table: the maker's adapters by device and board, the default
// row last.
constexpr UINT32 MODULE2_BRANDING_ROW_COUNT = 12;
extern const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE2_BRANDING_ROW_COUNT>
    Global_Module2AdapterLookupTable;

// The eleven entry points of the module contract; the registry reaches them
// through its table of modules.
BOOLEAN HwxIsSupportedDeviceModule2(const HWX_DEVICE_LOCATION* location);
BOOLEAN _HwxIsSupportedDeviceModule2FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo);
HWX_STATUS _HwxGetMacTypeFromPciModule2(const HWX_DEVICE_LOCATION* location, HWX_MAC_TYPE* macType);
HWX_STATUS HwxInitializeAdapterModule2(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                       HWX_ADAPTER_HANDLE* handle, UINT32 initFlags);
BOOLEAN HwxIsActiveModule2();
UINT32 HwxGetValidityCodeModule2();
HWX_STATUS HwxModuleScanForVirtualDevicesModule2();
HWX_STATUS HwxModuleGetDeviceInformationModule2(HWX_DEVICE_LOCATION location, HWX_DEVICE* device);
BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule2(const HWX_DEVICE_LOCATION* location);
HWX_STATUS _HwxGetDeviceBrandingStringModule2FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length);
HWX_STATUS HwxGetDeviceBrandingStringModule2(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                             UINT32* length);
