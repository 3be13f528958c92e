// Module 5: the 40G family's entry points.
#include "module5/module5.h"

#include "devicegen_i.h"
#include "hwx/hwxcodes.h"

namespace {

// The module's integrity code; the registry holds the same value for module 5.
constexpr UINT32 kValidityCode = 0x4D4F4435;

}  // namespace

BOOLEAN HwxIsActiveModule5() { return TRUE; }

UINT32 HwxGetValidityCodeModule5() { return kValidityCode; }

HWX_STATUS HwxModuleScanForVirtualDevicesModule5() { return HWX_STATUS_SUCCESS; }

// The family builds no device records: the record stays as it is.
HWX_STATUS HwxModuleGetDeviceInformationModule5(HWX_DEVICE_LOCATION, HWX_DEVICE*) {
  return HWX_STATUS_SUCCESS;
}

// Placeholders until the 40G family lands (the family's issue replaces them):
// the module recognises no device, so it supports none, initialises none and
// names none.
BOOLEAN HwxIsSupportedDeviceModule5(const HWX_DEVICE_LOCATION*) { return FALSE; }

BOOLEAN _HwxIsSupportedDeviceModule5FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*) { return FALSE; }

HWX_STATUS _HwxGetMacTypeFromPciModule5(const HWX_DEVICE_LOCATION* location,
                                        HWX_MAC_TYPE* macType) {
  return _HwxGetMacTypeOfUnrecognisedDevice(location, macType);
}

HWX_STATUS HwxInitializeAdapterModule5(HWX_DEVICE_LOCATION, const HWX_DEVICE*, HWX_ADAPTER_HANDLE*,
                                       UINT32) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

HWX_STATUS _HwxGetDeviceBrandingStringModule5FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*, CHAR*,
                                                            UINT32*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

HWX_STATUS HwxGetDeviceBrandingStringModule5(const HWX_DEVICE_LOCATION*, CHAR*, UINT32*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule5(const HWX_DEVICE_LOCATION*) { return FALSE; }
