// Module 9: an empty module. It supports no device and is not built in; its
// integrity code 0 matches no entry of the registry's table, so the registry
// never lets it initialise an adapter.
#include "module9/module9.h"

#include "hwx/hwxcodes.h"
#include "hwxmodules_i.h"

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

// The module's branding table has one row, the default, which matches every
// device.
HWX_STATUS _HwxGetDeviceBrandingStringModule9FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*,
                                                            CHAR* buffer, UINT32* length) {
  return _HwxCopyBrandingString(HWX_UNKNOWN_DEVICE_NAME, buffer, length);
}

HWX_STATUS HwxGetDeviceBrandingStringModule9(const HWX_DEVICE_LOCATION*, CHAR*, UINT32*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}
