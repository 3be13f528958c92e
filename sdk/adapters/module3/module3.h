// Module 3: the 10G family's entry points into the adapter access library
// and the helpers that tell a device's MAC type from its PCI identity.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmactypes.h"
#include "hwx/hwxstrings.h"
#include "hwx/hwxtypes.h"
#include "module3/merx_type.h"

// The third generation: T315 and its two system-on-chip variants.
constexpr bool MerxIsT315Family(HWX_MAC_TYPE type) {
  return type >= HWX_MAC_TYPE_MERX_T315 && type <= HWX_MAC_TYPE_MERX_T315EM_A;
}

// The branding table: the maker's and its resellers' products, the default
// row last.
constexpr UINT32 MODULE3_BRANDING_ROW_COUNT = 205;
extern const std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, MODULE3_BRANDING_ROW_COUNT>
    Global_Module3AdapterLookupTable;

// The two T315EM_a device IDs with the alternate NVM interface.
constexpr std::array<UINT16, 2> MODULE3_ANVM_DEVICE_IDS = {HWX_T315EM_A_VEXLANE_DEVICE_ID, 0x737C};

// ---------------------------------------------------------------------------
// The eleven entry points of the module contract; the registry reaches them
// through its table of modules.
BOOLEAN HwxIsSupportedDeviceModule3(const HWX_DEVICE_LOCATION* location);
BOOLEAN _HwxIsSupportedDeviceModule3FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO* vendorInfo);
// *macType 0, then the device's type; HWX_STATUS_INVALID_PCI_SLOT when no PCI record can be
// allocated; otherwise the status of reading the configuration header (1 for
// a NULL location).
HWX_STATUS _HwxGetMacTypeFromPciModule3(const HWX_DEVICE_LOCATION* location, HWX_MAC_TYPE* macType);
HWX_STATUS HwxInitializeAdapterModule3(HWX_DEVICE_LOCATION location, const HWX_DEVICE* device,
                                       HWX_ADAPTER_HANDLE* handle, UINT32 initFlags);
BOOLEAN HwxIsActiveModule3();
UINT32 HwxGetValidityCodeModule3();
HWX_STATUS HwxModuleScanForVirtualDevicesModule3();
// Builds the device record of one of the family's virtual functions.
HWX_STATUS HwxModuleGetDeviceInformationModule3(HWX_DEVICE_LOCATION location, HWX_DEVICE* device);
BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule3(const HWX_DEVICE_LOCATION* location);
HWX_STATUS _HwxGetDeviceBrandingStringModule3FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length);
HWX_STATUS HwxGetDeviceBrandingStringModule3(const HWX_DEVICE_LOCATION* location, CHAR* buffer,
                                             UINT32* length);

// ---------------------------------------------------------------------------
// MAC-type helpers.

// The library MAC type of the record's PCI identity, 0 outside the family;
// the record's shared MAC type is set on the way.
HWX_MAC_TYPE _HwxMerxGetMacTypeFromSharedCode(merx_hw* hw);
// The same for a configuration header; 0 also when no work record can be
// allocated.
HWX_MAC_TYPE _HwxMerxGetMacTypeFromPci(const PCI_DEVICE* pci);
// TRUE when the configuration header is a device of the family.
BOOLEAN _HwxIsVorMerxDevice(const PCI_DEVICE* pci);
// Stores the MAC type of the adapter's vendor information in the adapter
// record; TRUE when it is not 0.
BOOLEAN _HwxMerxSetMacTypeFromPci(HWX_ADAPTER_STRUCTURE* adapter);
