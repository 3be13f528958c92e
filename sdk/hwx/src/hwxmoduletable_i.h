// The module table: the eleven entry points that every family module
// provides, and the table through which the library calls them. Only the
// module registry fills it; the platform layer calls a family's entry point
// through it, never the family's own functions.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxmodules.h"
#include "hwx/hwxtypes.h"

// The entry points with the longest argument lists.
using HWX_MODULE_INITIALIZE_ADAPTER = HWX_STATUS(HWX_DEVICE_LOCATION location,
                                                 const HWX_DEVICE* device,
                                                 HWX_ADAPTER_HANDLE* handle, UINT32 initFlags);
using HWX_MODULE_BRANDING_FROM_VENDOR_INFO = HWX_STATUS(const HWX_ADAPTER_VENDOR_INFO* vendorInfo,
                                                        CHAR* buffer, UINT32* length);
using HWX_MODULE_BRANDING = HWX_STATUS(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                       UINT32* length);

// The eleven entry points that every module provides, in this order; module
// N's functions carry its number (HwxIsSupportedDeviceModuleN, ...).
struct HWX_MODULE_ENTRY_POINTS {
  // TRUE when the device at the location belongs to the family.
  BOOLEAN (*IsSupportedDevice)(const HWX_DEVICE_LOCATION* location);
  // The same test for a device known only by its PCI identity.
  BOOLEAN (*IsSupportedDeviceFromVendorInfo)(const HWX_ADAPTER_VENDOR_INFO* vendorInfo);
  // Writes 0, then the library MAC type of the device.
  HWX_STATUS (*GetMacTypeFromPci)(const HWX_DEVICE_LOCATION* location, HWX_MAC_TYPE* macType);
  // Initialises the adapter whose new record *handle holds;
  // HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE when the module does not support the device.
  HWX_MODULE_INITIALIZE_ADAPTER* InitializeAdapter;
  // Whether the module is built in.
  BOOLEAN (*IsActive)();
  // The module's integrity code.
  UINT32 (*GetValidityCode)();
  // The hook for a scan of virtual functions.
  HWX_STATUS (*ScanForVirtualDevices)();
  // Fills or corrects the device record of the location.
  HWX_STATUS (*GetDeviceInformation)(HWX_DEVICE_LOCATION location, HWX_DEVICE* device);
  // Whether the family supports the alternate NVM interface.
  BOOLEAN (*IsAnvmSupportedByAdapterFamily)(const HWX_DEVICE_LOCATION* location);
  // The device's branding name, by identity and by location
  // (HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE when the module does not support the device).
  HWX_MODULE_BRANDING_FROM_VENDOR_INFO* GetDeviceBrandingStringFromVendorInfo;
  HWX_MODULE_BRANDING* GetDeviceBrandingString;
};

// Module N's row, its eleven entry points in the order of
// HWX_MODULE_ENTRY_POINTS.
#define HWX_MODULE_ROW(N)                                                                         \
  HWX_MODULE_ENTRY_POINTS {                                                                       \
    HwxIsSupportedDeviceModule##N, _HwxIsSupportedDeviceModule##N##FromVendorInfo,                \
        _HwxGetMacTypeFromPciModule##N, HwxInitializeAdapterModule##N, HwxIsActiveModule##N,      \
        HwxGetValidityCodeModule##N, HwxModuleScanForVirtualDevicesModule##N,                     \
        HwxModuleGetDeviceInformationModule##N, HwxIsAnvmSupportedByAdapterFamilyModule##N,       \
        _HwxGetDeviceBrandingStringModule##N##FromVendorInfo, HwxGetDeviceBrandingStringModule##N \
  }

using HWX_MODULE_TABLE = std::array<HWX_MODULE_ENTRY_POINTS, HWX_MODULE_COUNT>;

// The table the library asks: the registry's own rows, unless a test puts a
// table with test families in its place.
extern const HWX_MODULE_TABLE* Global_ModuleEntryPoints;

// What a module gives the registry: its entry points, the integrity code it
// must report before it may initialise an adapter, and its place (0 first) in
// the order the registry asks the modules about the alternate NVM interface.
// Module N defines its entry as Global_HwxModuleEntryN in its moduleN.cpp.
struct HWX_MODULE_ENTRY {
  HWX_MODULE_ENTRY_POINTS EntryPoints;
  UINT32 ValidityCode;
  UINT32 AnvmPlace;
};

// Module N's entry at N. The build writes the list from the module folders,
// so every module is linked wherever the registry is.
extern const std::array<const HWX_MODULE_ENTRY*, HWX_MODULE_COUNT> Global_HwxModuleEntries;
