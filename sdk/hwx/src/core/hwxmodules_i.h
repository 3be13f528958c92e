// The module registry's inside: the ten modules' rows of the module table
// and the integrity codes the modules must report.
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
