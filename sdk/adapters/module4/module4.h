// Module 4: the separate 10G RDMA-style family's entry points into the adapter access library.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxstrings.h"
#include "hwx/hwxtypes.h"

#include <array>

// The eleven entry points of the module contract; the registry reaches them
// through its table of modules.
BOOLEAN HwxIsSupportedDeviceModule4(const HWX_DEVICE_LOCATION* location);
BOOLEAN _HwxIsSupportedDeviceModule4FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo);
HWX_STATUS _HwxGetMacTypeFromPciModule4(const HWX_DEVICE_LOCATION* location, HWX_MAC_TYPE* macType);
HWX_STATUS HwxInitializeAdapterModule4(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                       HWX_ADAPTER_HANDLE* handle, UINT32 initFlags);
BOOLEAN HwxIsActiveModule4();
UINT32 HwxGetValidityCodeModule4();
HWX_STATUS HwxModuleScanForVirtualDevicesModule4();
HWX_STATUS HwxModuleGetDeviceInformationModule4(HWX_DEVICE_LOCATION location, HWX_DEVICE* device);
BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule4(const HWX_DEVICE_LOCATION* location);
HWX_STATUS _HwxGetDeviceBrandingStringModule4FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length);
HWX_STATUS HwxGetDeviceBrandingStringModule4(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                             UINT32* length);

// TRUE when the PCI identity is one of the family's devices.
BOOLEAN _HwxIsVorPravDevice(const PCI_DEVICE* pci);

// The family's branding rows.
constexpr size_t MODULE4_BRANDING_ROW_COUNT = 6;
extern const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE4_BRANDING_ROW_COUNT>
    Global_Module4AdapterLookupTable;
