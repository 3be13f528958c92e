// Module 0: the 1G family's entry points into the adapter access library.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxstrings.h"
#include "hwx/hwxtypes.h"
#include "module0/gorv_type.h"

// The eleven entry points of the module contract; the registry reaches them
// through its table of modules.
BOOLEAN HwxIsSupportedDeviceModule0(const HWX_DEVICE_LOCATION* location);
BOOLEAN _HwxIsSupportedDeviceModule0FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo);
HWX_STATUS _HwxGetMacTypeFromPciModule0(const HWX_DEVICE_LOCATION* location, HWX_MAC_TYPE* macType);
HWX_STATUS HwxInitializeAdapterModule0(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                       HWX_ADAPTER_HANDLE* handle, UINT32 initFlags);
BOOLEAN HwxIsActiveModule0();
UINT32 HwxGetValidityCodeModule0();
HWX_STATUS HwxModuleScanForVirtualDevicesModule0();
// Builds the device record of one of the family's virtual functions.
HWX_STATUS HwxModuleGetDeviceInformationModule0(HWX_DEVICE_LOCATION location, HWX_DEVICE* device);
BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule0(const HWX_DEVICE_LOCATION* location);
HWX_STATUS _HwxGetDeviceBrandingStringModule0FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length);
HWX_STATUS HwxGetDeviceBrandingStringModule0(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                             UINT32* length);

// The library MAC type of each shared-code MAC type (gorv_undefined: 0).
extern const std::array<HWX_MAC_TYPE, gorv_num_macs> Global_TaviLibraryMacTypes;

// Device IDs the shared code does not list, typed as one it does.
struct TAVI_DEVICE_ID_REPLACEMENT {
  UINT16 Device;
  UINT16 TypedAs;
};
extern const std::array<TAVI_DEVICE_ID_REPLACEMENT, 2> Global_TaviDeviceIdReplacements;

// The family's branding table: a row per board of the maker for each device,
// a row per device for any board, the default row last.
constexpr UINT32 MODULE0_BRANDING_ROW_COUNT = 444;
extern const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE0_BRANDING_ROW_COUNT>
    Global_Module0AdapterLookupTable;
