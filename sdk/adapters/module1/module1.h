// Module 1: the 10/100 family's entry points into the adapter access library.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

// The eleven entry points of the module contract; the registry reaches them
// through its table of modules.
BOOLEAN HwxIsSupportedDeviceModule1(const HWX_DEVICE_LOCATION* location);
BOOLEAN _HwxIsSupportedDeviceModule1FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo);
HWX_STATUS _HwxGetMacTypeFromPciModule1(const HWX_DEVICE_LOCATION* location, HWX_MAC_TYPE* macType);
HWX_STATUS HwxInitializeAdapterModule1(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                       HWX_ADAPTER_HANDLE* handle, UINT32 initFlags);
BOOLEAN HwxIsActiveModule1();
UINT32 HwxGetValidityCodeModule1();
HWX_STATUS HwxModuleScanForVirtualDevicesModule1();
HWX_STATUS HwxModuleGetDeviceInformationModule1(HWX_DEVICE_LOCATION location, HWX_DEVICE* device);
BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule1(const HWX_DEVICE_LOCATION* location);
HWX_STATUS _HwxGetDeviceBrandingStringModule1FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length);
HWX_STATUS HwxGetDeviceBrandingStringModule1(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                             UINT32* length);
