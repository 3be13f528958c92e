// Module 7: the 100G family's entry points into the adapter access library.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxstrings.h"
#include "hwx/hwxtypes.h"

// The eleven entry points of the module contract; the registry reaches them
// through its table of modules.
BOOLEAN HwxIsSupportedDeviceModule7(const HWX_DEVICE_LOCATION* location);
BOOLEAN _HwxIsSupportedDeviceModule7FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo);
HWX_STATUS _HwxGetMacTypeFromPciModule7(const HWX_DEVICE_LOCATION* location, HWX_MAC_TYPE* macType);
HWX_STATUS HwxInitializeAdapterModule7(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                       HWX_ADAPTER_HANDLE* handle, UINT32 initFlags);
BOOLEAN HwxIsActiveModule7();
UINT32 HwxGetValidityCodeModule7();
HWX_STATUS HwxModuleScanForVirtualDevicesModule7();
HWX_STATUS HwxModuleGetDeviceInformationModule7(HWX_DEVICE_LOCATION location, HWX_DEVICE* device);
BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule7(const HWX_DEVICE_LOCATION* location);
HWX_STATUS _HwxGetDeviceBrandingStringModule7FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length);
HWX_STATUS HwxGetDeviceBrandingStringModule7(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                             UINT32* length);

// The family's branding table: the FPGA device's row for any board, and the
// default row last.
constexpr UINT32 MODULE7_BRANDING_ROW_COUNT = 2;
extern const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE7_BRANDING_ROW_COUNT>
    Global_Module7AdapterLookupTable;
