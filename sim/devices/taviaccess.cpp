// The faults of the 1G controllers' access paths: the filter block's done
// bit held clear, the mPHY held busy, a port left in D3.
#include "hwxsim/taviaccess.h"

#include <any>
#include <array>
#include <string>
#include <algorithm>

#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "hwxsim/pci.h"
#include "hwxsim/tavi.h"

namespace hwxsim {
namespace {

using machinefile::Entry;

constexpr uint64_t kFilterCommand = 0x5B60;
constexpr uint32_t kFilterDone = 1u << 2;
constexpr size_t kPmcsr = 0x44;
constexpr uint32_t kPowerStateMask = 0x3;
constexpr uint32_t kD3 = 0x3;
constexpr uint16_t kDecoding = config::kCommandMemorySpace | config::kCommandIoSpace;

// The generations with the filter block (the chipset parts) and the mPHY.
constexpr std::array<std::string_view, 7> kChipsetParts = {"jsh4", "jsh5", "jsh6",   "vnq",
                                                           "vnq7", "vnq_wkr", "vnq_wks"};

const TaviGeneration& GenerationOf(const CardDescription& card) {
  // The settings must hold a TaviConfig whose device FindTaviGeneration knows. Any other type
  // makes any_cast throw std::bad_any_cast, and the lookup's result is dereferenced as it comes.
  return *FindTaviGeneration(std::any_cast<const TaviConfig&>(card.settings).device);
}

// The port a knob acts on: the one it names, port 0 by default.
uint8_t PortOf(const Entry& fault, const CardDescription& card) {
  // The last function's index is the upper bound, so a two-port card takes 0 or 1. The card needs
  // at least one function for that bound to mean anything.
  return static_cast<uint8_t>(fault.NumberOr("port", 0, card.functions.size() - 1));
}

// Works in two steps: the card is checked and the knob built while the entry is read, and the
// returned action applies the knob later to a Card. The action holds its own copy of the knob, so
// it refers to no local of this function.
FaultAction ReadFilterNeverDone(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  const TaviGeneration& generation = GenerationOf(card);
  if (!TaviAccess::HasFilterBlock(generation))
    fault.Fail("a " + std::string(generation.name) + " has no manageability filter block");
  const auto knob =
      machinefile::HeldKnob<TaviAccess>(fault, [](TaviAccess& access, bool on) {
        access.SetFilterNeverDone(on);
      });
  return [knob](Card& target) {
    TaviModel& model = target.model<TaviModel>();
    knob(model.access(), model.machine().clock());
  };
}

FaultAction ReadMphyFault(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port", "hold_nanoseconds"});
  const TaviGeneration& generation = GenerationOf(card);
  if (!TaviAccess::HasMphy(generation))
    fault.Fail("a " + std::string(generation.name) + " has no mPHY");
  // The port is fixed here and captured by value, because the knob's callback is handed only the
  // access object and the on flag.
  const auto knob = machinefile::HeldKnob<TaviAccess>(
      fault, [port = PortOf(fault, card)](TaviAccess& access, bool on) {
        access.SetMphyFault(port, on);
      });
  return [knob](Card& target) {
    TaviModel& model = target.model<TaviModel>();
    knob(model.access(), model.machine().clock());
  };
}

// Takes no hold time, unlike the other two faults: the action passes no clock, and nothing in it
// brings the port back.
FaultAction ReadPowerState(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"state", "port"});
  const Entry state = fault.Field("state");
  if (state.Text() != "d3") state.Fail("the only power state a port can be left in is \"d3\"");
  return [port = PortOf(fault, card)](Card& target) {
    target.model<TaviModel>().access().LeaveInD3(port);
  };
}

using AccessFault = machinefile::FaultReader<FaultAction>;
// A new fault needs a reader of this signature and a row here under its machine-file name.
constexpr std::array kAccessFaults = {
    AccessFault{"filter_never_done", &ReadFilterNeverDone},
    AccessFault{"mphy_fault", &ReadMphyFault},
    AccessFault{"power_state", &ReadPowerState},
};

}  // namespace

bool TaviAccess::HasFilterBlock(const TaviGeneration& generation) {
  // Whole names are compared, so "vnq" does not cover "vnq7" and each variant needs its own entry.
  return std::find(kChipsetParts.begin(), kChipsetParts.end(), generation.name) !=
         kChipsetParts.end();
}

bool TaviAccess::HasMphy(const TaviGeneration& generation) { return generation.name == "t125"; }

void TaviAccess::Define(uint8_t, RegisterFile& registers) {
  if (!HasFilterBlock(model_.generation())) return;
  // Runs on a read of the register and clears bit 2 in the stored value, so 0x7 becomes 0x3. The
  // cleared bit stays cleared when the fault ends, until something sets it again. The hook keeps
  // this and registers by reference, so both must outlive it.
  registers.PrependOnRead(kFilterCommand, [this, &registers](uint64_t offset) {
    if (filterNeverDone_) registers.Poke(offset, registers.Peek(offset) & ~kFilterDone);
  });
}

void TaviAccess::SetMphyFault(uint8_t port, bool on) { model_.serdes().SetMphyBusy(port, on); }

void TaviAccess::LeaveInD3(uint8_t port) {
  ConfigSpace& config = model_.card().function(port)->config();
  // Only the two power-state bits change: 0x0008 becomes 0x000B.
  config.Write(kPmcsr, 2, (config.Read(kPmcsr, 2) & ~kPowerStateMask) | kD3);
  // Memory and I/O decoding go off together while the other command bits stay: 0x0007 becomes
  // 0x0004, which leaves bus mastering on.
  config.Write(config::kCommand, 2, config.Read(config::kCommand, 2) & ~kDecoding);
}

FaultAction ReadTaviAccessFault(const Entry& fault, std::string_view name,
                                const CardDescription& card) {
  return machinefile::ReadFault(kAccessFaults, fault, name, card);
}

}  // namespace hwxsim
