// A "tavi" card's PHY settings ("phy", "partner", "cable") and knobs
// ("mdic_stuck", "mdic_error", "phy_absent", "phy_smbus",
// "page_select_dropped", "link_never_up", the cable tests'
// "endless_cable_test", "cable_pulses_lost" and "cable_setup_never_done",
// and the zq's "phy_stays_up" and "energy_detect_never", each on one
// "port" or all of them and held for "hold_nanoseconds" or for good, and
// "pll_unconfigured" for a number of PMCSR "cycles", "spoiled_cable_tests"
// for a number of "runs" and "phy_stuck_bits").
#include <any>
#include <array>
#include <cstdint>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/mdiophy.h"
#include "tavicable.h"
#include "taviphy.h"

namespace hwxsim {
namespace {

using machinefile::Entry;

// The ports a knob acts on: the one it names, or every port.
std::vector<uint8_t> KnobPorts(const Entry& fault, const CardDescription& card) {
  const size_t ports = card.functions.size();
  if (const std::optional<Entry> port = fault.Find("port"))
    return {static_cast<uint8_t>(port->Number(ports - 1))};
  std::vector<uint8_t> all;
  for (size_t port = 0; port < ports; ++port) all.push_back(static_cast<uint8_t>(port));
  return all;
}

TaviPhys& PhysOf(TaviModel& model) { return model.phys(); }
TaviCableTests& CablesOf(TaviModel& model) { return model.phys().cables(); }

// A knob of the ports, of the PHYs or their cable tests, held for
// "hold_nanoseconds" or for good.
template <typename Part, Part& (*Of)(TaviModel&), void (Part::*Knob)(uint8_t, bool)>
FaultAction ReadHeld(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port", "hold_nanoseconds"});
  auto action = machinefile::HeldKnob<Part>(
      fault, [ports = KnobPorts(fault, card)](Part& part, bool on) {
        for (const uint8_t port : ports) (part.*Knob)(port, on);
      });
  return [action](Card& target) { action(Of(target.model<TaviModel>()), target.machine().clock()); };
}
template <void (TaviPhys::*Knob)(uint8_t, bool)>
constexpr auto ReadHeldKnob = &ReadHeld<TaviPhys, &PhysOf, Knob>;
template <void (TaviCableTests::*Knob)(uint8_t, bool)>
constexpr auto ReadHeldCableKnob = &ReadHeld<TaviCableTests, &CablesOf, Knob>;

FaultAction ReadPllUnconfigured(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port", "cycles"});
  const auto& config = std::any_cast<const TaviConfig&>(card.settings);
  const TaviGeneration& generation = *FindTaviGeneration(config.device);
  if (!TaviPhys::HasPll(generation))
    fault.Fail("a " + std::string(generation.name) + " has no PLL that waits for configuring");
  const auto cycles = static_cast<unsigned>(fault.NumberOr("cycles", 1, 1000));
  return [ports = KnobPorts(fault, card), cycles](Card& target) {
    for (const uint8_t port : ports)
      target.model<TaviModel>().phys().SetPllUnconfigured(port, cycles);
  };
}

// "lock_loss": {"port", "resets"} (for good without resets); only a chipset
// PHY has the bit.
FaultAction ReadLockLoss(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port", "resets"});
  const auto resets = fault.Find("resets")
                          ? static_cast<unsigned>(fault.NumberOr("resets", 1, 1000000))
                          : TaviPhys::kForGood;
  return [ports = KnobPorts(fault, card), resets](Card& target) {
    for (const uint8_t port : ports) target.model<TaviModel>().phys().SetLockLoss(port, resets);
  };
}

// "spoiled_cable_tests": {"port", "runs"} (for good without runs).
FaultAction ReadSpoiledCableTests(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port", "runs"});
  const auto runs = static_cast<uint32_t>(fault.NumberOr("runs", UINT32_MAX, UINT32_MAX));
  return [ports = KnobPorts(fault, card), runs](Card& target) {
    for (const uint8_t port : ports) target.model<TaviModel>().phys().cables().SpoilRuns(port, runs);
  };
}

// "phy_stuck_bits": {"port", "register" (clause 22), "mask", "value" (0)}:
// the mask's bits of the register read value, whatever is written (ports
// without a copper PHY are left alone).
FaultAction ReadPhyStuckBits(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"port", "register", "mask", "value"});
  const auto number = static_cast<uint16_t>(fault.Field("register").Number(31));
  const auto mask = static_cast<uint16_t>(fault.Field("mask").Number(0xFFFF));
  const auto value = static_cast<uint16_t>(fault.NumberOr("value", 0, 0xFFFF));
  return [ports = KnobPorts(fault, card), number, mask, value](Card& target) {
    for (const uint8_t port : ports)
      if (MdioPhy* phy = target.model<TaviModel>().phys().Phy(port); phy != nullptr)
        phy->StickBits(MdioDevice::kClause22, number, mask, value);
  };
}

using PhyFault = machinefile::FaultReader<FaultAction>;
constexpr std::array kPhyFaults = {
    PhyFault{"mdic_stuck", ReadHeldKnob<&TaviPhys::SetMdicStuck>},
    PhyFault{"mdic_error", ReadHeldKnob<&TaviPhys::SetMdicError>},
    PhyFault{"phy_absent", ReadHeldKnob<&TaviPhys::SetAbsent>},
    PhyFault{"phy_smbus", ReadHeldKnob<&TaviPhys::SetSmbus>},
    PhyFault{"page_select_dropped", ReadHeldKnob<&TaviPhys::SetPageSelectDropped>},
    PhyFault{"link_never_up", ReadHeldKnob<&TaviPhys::SetLinkNeverUp>},
    PhyFault{"phy_stays_up", ReadHeldKnob<&TaviPhys::SetStaysUp>},
    PhyFault{"energy_detect_never", ReadHeldKnob<&TaviPhys::SetEnergyDetectNever>},
    PhyFault{"pll_unconfigured", &ReadPllUnconfigured},
    PhyFault{"lock_loss", &ReadLockLoss},
    PhyFault{"endless_cable_test", ReadHeldCableKnob<&TaviCableTests::NeverFinish>},
    PhyFault{"spoiled_cable_tests", &ReadSpoiledCableTests},
    PhyFault{"cable_pulses_lost", ReadHeldCableKnob<&TaviCableTests::SetPulsesLost>},
    PhyFault{"cable_setup_never_done", ReadHeldCableKnob<&TaviCableTests::SetSetupNeverDone>},
    PhyFault{"phy_stuck_bits", &ReadPhyStuckBits},
};

}  // namespace

// "phy": [{"id", "address", "external", "i2c"} per port].
void ReadTaviPhy(const Entry& value, TaviConfig& config) {
  for (const Entry& item : value.Items()) {
    item.ExpectObject({"id", "address", "external", "i2c"});
    TaviPhySetting phy;
    phy.identifier = static_cast<uint32_t>(item.NumberOr("id", 0, UINT32_MAX));
    phy.address = static_cast<uint8_t>(item.NumberOr("address", 1, 31));
    phy.external = item.FlagOr("external", false);
    phy.i2c = item.FlagOr("i2c", false);
    if (phy.i2c && (phy.address < 1 || phy.address > 7))
      item.Field("address").Fail("a PHY on I2C is at address 1-7");
    config.phy.push_back(phy);
  }
}

// "partner": [{"present", "speeds", "pause", "link_nanoseconds"} per port].
void ReadTaviPartner(const Entry& value, TaviConfig& config) {
  for (const Entry& item : value.Items()) {
    item.ExpectObject({"present", "speeds", "pause", "link_nanoseconds"});
    TaviPartner partner;
    partner.present = item.FlagOr("present", true);
    partner.speeds = static_cast<uint16_t>(item.NumberOr("speeds", partner.speeds, 0x3F));
    partner.pause = static_cast<uint8_t>(item.NumberOr("pause", partner.pause, 3));
    partner.linkNanoseconds =
        item.NumberOr("link_nanoseconds", partner.linkNanoseconds, UINT64_MAX / 2);
    config.partner.push_back(partner);
  }
}

// "cable": [[up to four {"fault", "metres"} from pair A] per port]; fault
// 0 good, 1 short, 2 open, 3 impedance mismatch; pairs not given stay good
// pairs of 3 m.
void ReadTaviCable(const Entry& value, TaviConfig& config) {
  constexpr unsigned kLastFault = static_cast<unsigned>(TaviCableFault::kMismatch);
  for (const Entry& port : value.Items()) {
    const std::vector<Entry> items = port.Items();
    TaviCablePairs pairs{};
    if (items.size() > pairs.size()) port.Fail("a cable has four pairs");
    for (size_t index = 0; index < items.size(); ++index) {
      items[index].ExpectObject({"fault", "metres"});
      pairs[index].fault =
          static_cast<TaviCableFault>(items[index].NumberOr("fault", 0, kLastFault));
      pairs[index].metres =
          static_cast<uint8_t>(items[index].NumberOr("metres", pairs[index].metres, 0xFF));
    }
    config.cable.push_back(pairs);
  }
}

FaultAction ReadTaviPhyFault(const Entry& fault, std::string_view name,
                             const CardDescription& card) {
  return machinefile::ReadFault(kPhyFaults, fault, name, card);
}

}  // namespace hwxsim
