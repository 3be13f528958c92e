// What a "tavi" card's faults do to its model, as each area's table of
// faults reads them.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>

#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "hwxsim/tavi.h"

namespace hwxsim {

using TaviAction = std::function<void(TaviModel& model)>;

// A knob of the model switched on when the fault falls due and, when the
// fault gives "hold_nanoseconds", off again that long after.
inline TaviAction HeldTaviKnob(const machinefile::Entry& fault,
                               std::function<void(TaviModel& model, bool on)> knob) {
  return [held = machinefile::HeldKnob<TaviModel>(fault, std::move(knob))](TaviModel& model) {
    held(model, model.machine().clock());
  };
}

// The named fault of an area's table, acting on the card's model; no action
// for a name the table does not have.
template <size_t Size>
FaultAction ReadTaviFaultFrom(const std::array<machinefile::FaultReader<TaviAction>, Size>& table,
                              const machinefile::Entry& fault, std::string_view name,
                              const CardDescription& card) {
  TaviAction action = machinefile::ReadFault(table, fault, name, card);
  if (!action) return {};
  return [action = std::move(action)](Card& target) { action(target.model<TaviModel>()); };
}

}  // namespace hwxsim
