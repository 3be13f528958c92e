// Module 9: an empty module. It supports no device and is not built in; its
// integrity code 0 matches no entry of the registry's table, so the registry
// never lets it initialise an adapter.
#include "module9/module9.h"

#include "branding_i.h"
#include "hwx/hwxcodes.h"
#include "hwxmoduletable_i.h"

BOOLEAN HwxIsSupportedDeviceModule9(const HWX_DEVICE_LOCATION*) { return FALSE; }

BOOLEAN _HwxIsSupportedDeviceModule9FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*) { return FALSE; }

HWX_STATUS _HwxGetMacTypeFromPciModule9(const HWX_DEVICE_LOCATION*, HWX_MAC_TYPE* macType) {
  *macType = 0;
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

HWX_STATUS HwxInitializeAdapterModule9(HWX_DEVICE_LOCATION, const HWX_DEVICE*, HWX_ADAPTER_HANDLE*,
                                       UINT32) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

BOOLEAN HwxIsActiveModule9() { return FALSE; }

UINT32 HwxGetValidityCodeModule9() { return 0; }

HWX_STATUS HwxModuleScanForVirtualDevicesModule9() { return HWX_STATUS_SUCCESS; }

HWX_STATUS HwxModuleGetDeviceInformationModule9(HWX_DEVICE_LOCATION, HWX_DEVICE*) {
  return HWX_STATUS_SUCCESS;
}

BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule9(const HWX_DEVICE_LOCATION*) { return FALSE; }

// One row, the default: every device is "Unknown Device".
constexpr std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, 1> Global_Module9AdapterLookupTable = {{
    {0xFFFF, 0xFFFF, HWX_ANY_SUBSYSTEM_ID, HWX_ANY_SUBSYSTEM_ID, HWX_ANY_REVISION_ID, 0, 0,
     HWX_UNKNOWN_DEVICE_NAME, ""},
}};

HWX_STATUS _HwxGetDeviceBrandingStringModule9FromVendorInfo(
    const HWX_ADAPTER_VENDOR_INFO* vendorInfo, CHAR* buffer, UINT32* length) {
  return _HwxGetDeviceBrandingStringFromVendorInfoTable(vendorInfo, buffer, length,
                                                        Global_Module9AdapterLookupTable);
}

HWX_STATUS HwxGetDeviceBrandingStringModule9(const HWX_DEVICE_LOCATION*, CHAR*, UINT32*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

// The module's entry in the registry, with the registry's integrity code for
// the module, which the module does not report; the registry asks it about
// the alternate NVM interface last.
extern const HWX_MODULE_ENTRY Global_HwxModuleEntry9 = {HWX_MODULE_ROW(9), 0x4D4F4439, 9};
