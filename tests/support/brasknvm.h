// Switch-host NVM images for tests: the simulator's layout of the family's
// flash (hwxsim/switchhostnvm.h), under the tests' name.
#pragma once

#include "hwxsim/switchhostnvm.h"

namespace brasknvm = hwxsim::switchhostnvm;
