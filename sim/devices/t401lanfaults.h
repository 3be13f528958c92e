// The LAN faults of a "t401" card's machine-file "faults".
#pragma once

#include <functional>
#include <string_view>

namespace hwxsim {

class T401Model;
struct CardDescription;
namespace machinefile {
class Entry;
}

// The named LAN fault's action; empty when the name is none of them.
std::function<void(T401Model& model)> ReadT401LanFault(const machinefile::Entry& fault,
                                                       std::string_view name,
                                                       const CardDescription& card);

}  // namespace hwxsim
