// Module 3: the 10G family's entry points.
#include "module3/module3.h"

#include "hwx/hwxcodes.h"

// Placeholder until the 10G family's adapter layer lands (the family's issue
// replaces this): the module supports no device, so no parent device is
// recognised and no virtual-function record is built; the record is left
// untouched.
HWX_STATUS HwxModuleGetDeviceInformationModule3(HWX_DEVICE_LOCATION, HWX_DEVICE*) {
  return HWX_STATUS_INVALID_PCI_SLOT;
}
