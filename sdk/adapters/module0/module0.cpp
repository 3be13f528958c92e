// Module 0: the 1G family's entry points.
#include "module0/module0.h"

#include "devicegen_i.h"
#include "hwx/hwxcodes.h"

namespace {

// The module's integrity code; the registry holds the same value for module 0.
constexpr UINT32 kValidityCode = 0x4D4F4430;

}  // namespace

BOOLEAN HwxIsActiveModule0() { return TRUE; }

UINT32 HwxGetValidityCodeModule0() { return kValidityCode; }

HWX_STATUS HwxModuleScanForVirtualDevicesModule0() { return HWX_STATUS_SUCCESS; }

BOOLEAN HwxIsAnvmSupportedByAdapterFamilyModule0(const HWX_DEVICE_LOCATION*) { return FALSE; }

// Placeholders until the 1G family lands (the family's issue replaces them):
// the module recognises no device, so it supports none, initialises none and
// names none.
BOOLEAN HwxIsSupportedDeviceModule0(const HWX_DEVICE_LOCATION*) { return FALSE; }

BOOLEAN _HwxIsSupportedDeviceModule0FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*) { return FALSE; }

HWX_STATUS _HwxGetMacTypeFromPciModule0(const HWX_DEVICE_LOCATION* location,
                                        HWX_MAC_TYPE* macType) {
  return _HwxGetMacTypeOfUnrecognisedDevice(location, macType);
}

HWX_STATUS HwxInitializeAdapterModule0(HWX_DEVICE_LOCATION, const HWX_DEVICE*, HWX_ADAPTER_HANDLE*,
                                       UINT32) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

HWX_STATUS _HwxGetDeviceBrandingStringModule0FromVendorInfo(const HWX_ADAPTER_VENDOR_INFO*, CHAR*,
                                                            UINT32*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

HWX_STATUS HwxGetDeviceBrandingStringModule0(const HWX_DEVICE_LOCATION*, CHAR*, UINT32*) {
  return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
}

// Placeholder until the 1G family lands (the family's issue replaces this):
// the module supports no device, so no parent device is recognised and no
// virtual-function record is built; the record is left untouched.
HWX_STATUS HwxModuleGetDeviceInformationModule0(HWX_DEVICE_LOCATION, HWX_DEVICE*) {
  return HWX_STATUS_INVALID_PCI_SLOT;
}
