// Module 7: the 100G family's entry points.
#include "module7/module7.h"

#include "devicegen_i.h"
#include "hwx/hwxcodes.h"

namespace {

// The module's integrity code; the registry holds the same value for module 7.
constexpr UINT32 kValidityCode = 0x4D4F4437;

}  // namespace

BOOLEAN HwxIsActiveModule7() { return TRUE; }

UINT32 HwxGetValidityCodeModule7() { return kValidityCode; }

HWX_STATUS HwxModuleScanForVirtualDevicesModule7() { return HWX_STATUS_SUCCESS; }

// Every device of the family carries the alternate NVM interface.
BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule7(const HWX_DEVICE_LOCATION*) { return TRUE; }

// The family builds no device records: the record stays as it is.
HWX_STATUS HwxModuleGetDeviceInformationModule7(HWX_DEVICE_LOCATION, HWX_DEVICE*) {
  return HWX_STATUS_SUCCESS;
}

// Placeholders until the 100G family lands (the family's issue replaces them):
// the module recognises no device, so it supports none, initialises none and
// names none.
BOOLEAN HwxIsSupportedDeviceModule7(const HWX_DEVICE_LOCATION*) { return FALSE; }

BOOLEAN _HwxIsSupportedDeviceModule7FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*) { return FALSE; }

HWX_STATUS _HwxGetMacTypeFromPciModule7(const HWX_DEVICE_LOCATION* location,
                                        HWX_MAC_TYPE* macType) {
  return _HwxGetMacTypeOfUnrecognisedDevice(location, macType);
}

HWX_STATUS HwxInitializeAdapterModule7(HWX_DEVICE_LOCATION, const HWX_DEVICE*, HWX_ADAPTER_HANDLE*,
                                       UINT32) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

HWX_STATUS _HwxGetDeviceBrandingStringModule7FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*, CHAR*,
                                                            UINT32*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

HWX_STATUS HwxGetDeviceBrandingStringModule7(const HWX_DEVICE_LOCATION*, CHAR*, UINT32*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}
