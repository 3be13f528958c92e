// Module 0: the 1G family's entry points into the adapter access library.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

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
