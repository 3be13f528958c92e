// Module 0: the 1G family's entry points.
#include "module0/module0.h"

#include "hwx/hwxcodes.h"

// Placeholder until the 1G family lands (the family's issue replaces this):
// the module supports no device, so no parent device is recognised and no
// virtual-function record is built; the record is left untouched.
HWX_STATUS HwxModuleGetDeviceInformationModule0(HWX_DEVICE_LOCATION, HWX_DEVICE*) {
  return HWX_STATUS_INVALID_PCI_SLOT;
}
