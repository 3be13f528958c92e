// The knobs of a "t312" card's NVM, flash, management firmware and external
// PHYs' flash as its machine-file "faults" name them (t312nvmfaults.cpp).
#pragma once

#include <any>
#include <functional>
#include <string_view>

#include "../machinefileentry.h"
#include "hwxsim/t312.h"

namespace hwxsim::t312 {

using CardAction = std::function<void(T312Model& model)>;

// The configuration the card's "settings" were read into.
inline const T312Config& SettingsOf(const CardDescription& card) {
  return std::any_cast<const T312Config&>(card.settings);
}

// A knob switched on when its fault falls due and, when the fault gives
// "hold_nanoseconds", switched off again that long after.
CardAction HeldKnob(const machinefile::Entry& fault, std::function<void(T312Model&, bool)> knob);

// The fault of that name among the NVM, flash, firmware and external-PHY
// ones; empty when it names none of them.
FaultAction ReadNvmFault(const machinefile::Entry& fault, std::string_view name,
                         const CardDescription& card);

}  // namespace hwxsim::t312
