// The module registry's inside: the ten modules' rows of the module table,
// the integrity codes the modules must report, and the answers that every
// module gives in the same shape.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxmodules.h"
#include "hwx/hwxtypes.h"
#include "hwxmoduletable_i.h"

// Row N: module N's entry points.
extern const HWX_MODULE_TABLE Global_ModuleEntryPointTable;

// Entry N: the integrity code module N must report before it may initialise
// an adapter.
extern const std::array<UINT32, HWX_MODULE_COUNT> Global_DeviceValidityTable;

// A family's MAC-type answer for a device that it does not recognise: *macType
// is 0, and the status is that of reading the device's configuration header
// (1 for a NULL location).
HWX_STATUS _HwxGetMacTypeOfUnrecognisedDevice(const HWX_DEVICE_LOCATION* location,
                                              HWX_MAC_TYPE* macType);
