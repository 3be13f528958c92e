// Module 5: the 40G family's entry points into the adapter access library.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxstrings.h"
#include "hwx/hwxtypes.h"

// The family's branding rows by device and subsystem ID, the default row
// ("Unknown Device") last.
constexpr UINT32 MODULE5_BRANDING_ROW_COUNT = 126;
extern const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE5_BRANDING_ROW_COUNT>
    Global_Module5AdapterLookupTable;

// The eleven entry points of the module contract; the registry reaches them
// through its table of modules.
BOOLEAN HwxIsSupportedDeviceModule5(const HWX_DEVICE_LOCATION* location);
BOOLEAN _HwxIsSupportedDeviceModule5FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo);
HWX_STATUS _HwxGetMacTypeFromPciModule5(const HWX_DEVICE_LOCATION* location, HWX_MAC_TYPE* macType);
HWX_STATUS HwxInitializeAdapterModule5(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                       HWX_ADAPTER_HANDLE* handle, UINT32 initFlags);
BOOLEAN HwxIsActiveModule5();
UINT32 HwxGetValidityCodeModule5();
HWX_STATUS HwxModuleScanForVirtualDevicesModule5();
HWX_STATUS HwxModuleGetDeviceInformationModule5(HWX_DEVICE_LOCATION location, HWX_DEVICE* device);
BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule5(const HWX_DEVICE_LOCATION* location);
HWX_STATUS _HwxGetDeviceBrandingStringModule5FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length);
HWX_STATUS HwxGetDeviceBrandingStringModule5(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                             UINT32* length);
