// The device API on a handle that names no usable adapter: a table of calls
// across the areas (life cycle, registers, PHY, link, EEPROM, MAC address,
// flash, statistics, firmware), each with its answer for an invalid handle.
#pragma once

#include "hwx/hwxadapter.h"

namespace refusedcalls {

// Runs every call of the table on the handle and expects each to answer as
// for an invalid handle.
void ExpectEveryCallRefused(HWX_ADAPTER_HANDLE handle);

}  // namespace refusedcalls
