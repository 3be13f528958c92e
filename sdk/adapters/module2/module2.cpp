// Module 2: the first 10G generation's entry points.
#include "module2/module2.h"

#include "hwx/hwxcodes.h"

namespace {

// The module's integrity code; the registry holds the same value for module 2.
constexpr UINT32 kValidityCode = 0x4D4F4432;

}  // namespace

BOOLEAN HwxIsActiveModule2() { return TRUE; }

UINT32 HwxGetValidityCodeModule2() { return kValidityCode; }

HWX_STATUS HwxModuleScanForVirtualDevicesModule2() { return HWX_STATUS_SUCCESS; }

// The family has one chip: every device is of MAC type 0x20001, known without
// reading the device.
HWX_STATUS _HwxGetMacTypeFromPciModule2(const HWX_DEVICE_LOCATION*, HWX_MAC_TYPE* macType) {
  *macType = 0x20001;
  return HWX_STATUS_SUCCESS;
}

BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule2(const HWX_DEVICE_LOCATION*) { return FALSE; }

// The family builds no device records: the record stays as it is.
HWX_STATUS HwxModuleGetDeviceInformationModule2(HWX_DEVICE_LOCATION, HWX_DEVICE*) {
  return HWX_STATUS_SUCCESS;
}

// Placeholders until the first 10G generation lands (the family's issue replaces them):
// the module recognises no device, so it supports none, initialises none and
// names none.
BOOLEAN HwxIsSupportedDeviceModule2(const HWX_DEVICE_LOCATION*) { return FALSE; }

BOOLEAN _HwxIsSupportedDeviceModule2FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*) { return FALSE; }

HWX_STATUS HwxInitializeAdapterModule2(HWX_DEVICE_LOCATION, const HWX_DEVICE*, HWX_ADAPTER_HANDLE*,
                                       UINT32) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

HWX_STATUS _HwxGetDeviceBrandingStringModule2FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*, CHAR*,
                                                            UINT32*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

HWX_STATUS HwxGetDeviceBrandingStringModule2(const HWX_DEVICE_LOCATION*, CHAR*, UINT32*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}
