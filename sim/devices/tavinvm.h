// The faults of a "tavi" card's serial EEPROM as its machine-file "faults"
// name them (tavinvm.cpp).
#pragma once

#include <string_view>

#include "hwxsim/machinefile.h"

namespace hwxsim {

namespace machinefile {
class Entry;
}

// No action for a name that is not one of them.
FaultAction ReadTaviNvmFault(const machinefile::Entry& fault, std::string_view name,
                             const CardDescription& card);

}  // namespace hwxsim
