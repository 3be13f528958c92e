// A machine with one simulated T312 card ("nic0" at 0000:03:00, both ports)
// served by the real module 3, and the library started driverless.
#pragma once

#include "cardtest.h"
#include "hwx/hwx.h"
#include "platformtest.h"

namespace merxadaptertest {

using cardtest::Port;
using platformtest::kToolFlags;
using platformtest::MappingsInUse;
using MerxAdapterTest = cardtest::ModuleCardTest;

}  // namespace merxadaptertest
