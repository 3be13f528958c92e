// Module 0: the 1G family's entry points into the adapter access library.
#pragma once

#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

// Builds the device record of one of the family's virtual functions.
HWX_STATUS HwxModuleGetDeviceInformationModule0(HWX_DEVICE_LOCATION location, HWX_DEVICE* device);
