// Module 1: the 10/100 family's entry points.
#include "module1/module1.h"

#include "devicegen_i.h"
#include "hwx/hwxcodes.h"

namespace {

// The module's integrity code; the registry holds the same value for module 1.
constexpr UINT32 kValidityCode = 0x4D4F4431;

}  // namespace

BOOLEAN HwxIsActiveModule1() { return TRUE; }

UINT32 HwxGetValidityCodeModule1() { return kValidityCode; }

HWX_STATUS HwxModuleScanForVirtualDevicesModule1() { return HWX_STATUS_SUCCESS; }

BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule1(const HWX_DEVICE_LOCATION*) { return FALSE; }

// The family builds no device records: the record stays as it is.
HWX_STATUS HwxModuleGetDeviceInformationModule1(HWX_DEVICE_LOCATION, HWX_DEVICE*) {
  return HWX_STATUS_SUCCESS;
}

// Placeholders until the 10/100 family lands (the family's issue replaces them):
// the module recognises no device, so it supports none, initialises none and
// names none.
BOOLEAN HwxIsSupportedDeviceModule1(const HWX_DEVICE_LOCATION*) { return FALSE; }

BOOLEAN _HwxIsSupportedDeviceModule1FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*) { return FALSE; }

HWX_STATUS _HwxGetMacTypeFromPciModule1(const HWX_DEVICE_LOCATION* location,
                                        HWX_MAC_TYPE* macType) {
  return _HwxGetMacTypeOfUnrecognisedDevice(location, macType);
}

HWX_STATUS HwxInitializeAdapterModule1(HWX_DEVICE_LOCATION, const HWX_DEVICE*, HWX_ADAPTER_HANDLE*,
                                       UINT32) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

HWX_STATUS _HwxGetDeviceBrandingStringModule1FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*, CHAR*,
                                                            UINT32*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

HWX_STATUS HwxGetDeviceBrandingStringModule1(const HWX_DEVICE_LOCATION*, CHAR*, UINT32*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}
