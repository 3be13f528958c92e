// Module 4: the separate 10G RDMA-style family's entry points.
#include "module4/module4.h"

#include "hwx/hwxcodes.h"

namespace {

// The module's integrity code; the registry holds the same value for module 4.
constexpr UINT32 kValidityCode = 0x4D4F4434;

}  // namespace

BOOLEAN HwxIsActiveModule4() { return TRUE; }

UINT32 HwxGetValidityCodeModule4() { return kValidityCode; }

HWX_STATUS HwxModuleScanForVirtualDevicesModule4() { return HWX_STATUS_SUCCESS; }

// The family has one chip: every device is of MAC type 0x40001, known without
// reading the device.
HWX_STATUS _HwxGetMacTypeFromPciModule4(const HWX_DEVICE_LOCATION*, HWX_MAC_TYPE* macType) {
  *macType = 0x40001;
  return HWX_STATUS_SUCCESS;
}

BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule4(const HWX_DEVICE_LOCATION*) { return FALSE; }

// The family builds no device records: the record stays as it is.
HWX_STATUS HwxModuleGetDeviceInformationModule4(HWX_DEVICE_LOCATION, HWX_DEVICE*) {
  return HWX_STATUS_SUCCESS;
}

// Placeholders until the separate 10G RDMA-style family lands (the family's issue replaces them):
// the module recognises no device, so it supports none, initialises none and
// names none.
BOOLEAN HwxIsSupportedDeviceModule4(const HWX_DEVICE_LOCATION*) { return FALSE; }

BOOLEAN _HwxIsSupportedDeviceModule4FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*) { return FALSE; }

HWX_STATUS HwxInitializeAdapterModule4(HWX_DEVICE_LOCATION, const HWX_DEVICE*, HWX_ADAPTER_HANDLE*,
                                       UINT32) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

HWX_STATUS _HwxGetDeviceBrandingStringModule4FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*, CHAR*,
                                                            UINT32*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

HWX_STATUS HwxGetDeviceBrandingStringModule4(const HWX_DEVICE_LOCATION*, CHAR*, UINT32*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}
