// Module 3: the 10G family's entry points.
#include "module3/module3.h"

#include "hwx/hwxcodes.h"
#include "hwxmodules_i.h"

namespace {

// The module's integrity code; the registry holds the same value for module 3.
constexpr UINT32 kValidityCode = 0x4D4F4433;

}  // namespace

BOOLEAN HwxIsActiveModule3() { return TRUE; }

UINT32 HwxGetValidityCodeModule3() { return kValidityCode; }

HWX_STATUS HwxModuleScanForVirtualDevicesModule3() { return HWX_STATUS_SUCCESS; }

// Placeholders until the 10G family lands (the family's issue replaces them):
// the module recognises no device, so it supports none, initialises none and
// names none.
BOOLEAN HwxIsSupportedDeviceModule3(const HWX_DEVICE_LOCATION*) { return FALSE; }

BOOLEAN _HwxIsSupportedDeviceModule3FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*) { return FALSE; }

HWX_STATUS _HwxGetMacTypeFromPciModule3(const HWX_DEVICE_LOCATION* location,
                                        HWX_MAC_TYPE* macType) {
  return _HwxGetMacTypeOfUnrecognisedDevice(location, macType);
}

HWX_STATUS HwxInitializeAdapterModule3(HWX_DEVICE_LOCATION, const HWX_DEVICE*, HWX_ADAPTER_HANDLE*,
                                       UINT32) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

HWX_STATUS _HwxGetDeviceBrandingStringModule3FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*, CHAR*,
                                                            UINT32*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

HWX_STATUS HwxGetDeviceBrandingStringModule3(const HWX_DEVICE_LOCATION*, CHAR*, UINT32*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule3(const HWX_DEVICE_LOCATION*) { return FALSE; }

// Placeholder until the 10G family's adapter layer lands (the family's issue
// replaces this): the module supports no device, so no parent device is
// recognised and no virtual-function record is built; the record is left
// untouched.
HWX_STATUS HwxModuleGetDeviceInformationModule3(HWX_DEVICE_LOCATION, HWX_DEVICE*) {
  return HWX_STATUS_INVALID_PCI_SLOT;
}
