// The 1G ports' LEDs, thermal sensor, EEE low-power idle, wake-up status and
// ULT fuses (hwxsim/tavipower.h).
#include "hwxsim/tavipower.h"

#include <any>
#include <array>
#include <cstdlib>
#include <string>

#include "../machinefileentry.h"
#include "hwxsim/machine.h"
#include "hwxsim/mdiophy.h"
#include "hwxsim/tavi.h"
#include "hwxsim/wakeupfilters.h"
#include "tavigenerationflags.h"
#include "taviphy.h"

namespace hwxsim {
namespace {

using machinefile::Entry;

constexpr uint64_t kLedctl = 0x0E00;
constexpr uint64_t kLedMultiplexer = 0x8130;
// LEDCTL gives each LED one byte, so LED 2 is bits 16-23 and the four fields fill the 32-bit
// register.
constexpr unsigned kLeds = 4;
constexpr unsigned kLedFieldBits = 8;
constexpr uint32_t kLedField = 0xFF;

constexpr uint64_t kReading = 0x8100;
constexpr uint64_t kThermalStatus = 0x8110;
constexpr uint64_t kTestMode = 0x811C;
constexpr uint32_t kTestModeOn = 1u << 31;
// Temperatures are held as sign and magnitude, not two's complement: bit 8 is the sign and the low
// byte the degrees, so -5 is 0x105.
constexpr uint32_t kSign = 1u << 8;
constexpr uint32_t kMagnitude = 0xFF;
// Each threshold register with its alarm's status bit.
// At reset they trip at 110, 115 and 120 degrees with 10 degrees of
// hysteresis, none armed.
struct Threshold {
  uint64_t offset;
  uint32_t alarm;
  uint32_t reset;
};
// The trip point is in bits 0-7 and the hysteresis in bits 16-23: 0x000A006E holds 0x6E = 110
// degrees and 0x0A = 10 degrees. UpdateAlarms unpacks them the same way.
constexpr std::array kThresholds = {Threshold{0x8104, 1u << 30, 0x000A006E},
                                    Threshold{0x8108, 1u << 1, 0x000A0073},
                                    Threshold{0x810C, 1u << 0, 0x000A0078}};
constexpr unsigned kHysteresisShift = 16;

constexpr uint64_t kEeer = 0x0E30;
constexpr uint64_t kEeeSu = 0x0E34;
constexpr uint32_t kLpiEnabled = 3u << 16;  // transmit and receive
constexpr uint32_t kLpiActive = 3u << 30;   // receive and transmit
constexpr uint16_t kPhyLoopback = 1u << 14;

constexpr uint64_t kWakeUpFilterControl = 0x5808;
constexpr uint64_t kWakeUpStatus = 0x5810;
constexpr uint64_t kUltLow = 0x5B7C;
constexpr uint64_t kUltHigh = 0x5B80;

// What a generation has of the areas here.
constexpr uint32_t kThermal = 0x1;
constexpr uint32_t kEee = 0x2;
constexpr uint32_t kWakeUp = 0x4;
constexpr uint32_t kUlt = 0x8;
// These flags decide both which registers Define sets up and which faults PowerKnob accepts. The
// LED control register is outside them and is defined for every generation.
constexpr std::array kPowerGenerations = {
    TaviGenerationFlags{"T121", kUlt},
    TaviGenerationFlags{"T122", kUlt},
    TaviGenerationFlags{"T123", kUlt | kWakeUp},
    TaviGenerationFlags{"t124", kUlt | kWakeUp | kEee | kThermal},
    TaviGenerationFlags{"t125", kUlt | kWakeUp | kEee | kThermal},
    TaviGenerationFlags{"t126", kUlt | kWakeUp | kEee},
    TaviGenerationFlags{"t127", kUlt | kWakeUp | kEee},
};

// A knob of the card's power area, held as the fault says.
FaultAction PowerKnob(const Entry& fault, const CardDescription& card, uint32_t needs,
                      std::function<void(TaviPower&, bool)> knob) {
  const TaviGeneration& generation =
      *FindTaviGeneration(std::any_cast<const TaviConfig&>(card.settings).device);
  // A fault the generation can't show is refused while it is read, before there is an action to
  // run. Any need other than kThermal is reported as EEE, so a knob for another area also needs
  // its own wording here.
  if ((FlagsOf(kPowerGenerations, generation) & needs) == 0)
    fault.Fail("a " + std::string(generation.name) + " has no " +
               (needs == kThermal ? "thermal sensor" : "EEE"));
  const auto held = machinefile::HeldKnob<TaviPower>(fault, std::move(knob));
  // The model is looked up only when the action runs, on the card it is then given; the hold is
  // timed by that machine's clock.
  return [held](Card& target) {
    TaviModel& model = target.model<TaviModel>();
    held(model.power(), model.machine().clock());
  };
}

FaultAction ReadAlarmsEarly(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  return PowerKnob(fault, card, kThermal,
                   [](TaviPower& power, bool on) { power.SetAlarmsEarly(on); });
}

FaultAction ReadThermalStatusForced(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"bits", "hold_nanoseconds"});
  constexpr uint32_t kForcible = TaviPower::kPowerDown | TaviPower::kThrottle | TaviPower::kCautions;
  const uint64_t bits = fault.Field("bits").Number(UINT32_MAX);
  // One bit outside the mask rejects the whole value: by the mask in the message, 0x00000003
  // passes but 0x40000003 fails.
  if ((bits & ~uint64_t{kForcible}) != 0)
    fault.Fail("only the power-down, throttle and caution bits (0x20202003) can be forced");
  return PowerKnob(fault, card, kThermal, [bits](TaviPower& power, bool on) {
    power.ForceThermalStatus(static_cast<uint32_t>(bits), on);
  });
}

FaultAction ReadThresholdBitsStuck(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"bits", "hold_nanoseconds"});
  const uint64_t bits = fault.Field("bits").Number(UINT32_MAX);
  // Turning the knob changes no register by itself. The bits enter a threshold at its next write,
  // and stay there after release until the threshold is written again.
  return PowerKnob(fault, card, kThermal, [bits](TaviPower& power, bool on) {
    power.SetThresholdBitsStuck(static_cast<uint32_t>(bits), on);
  });
}

FaultAction ReadLpiNeverReached(const Entry& fault, const CardDescription& card) {
  fault.ExpectFault({"hold_nanoseconds"});
  return PowerKnob(fault, card, kEee,
                   [](TaviPower& power, bool on) { power.SetLpiNeverReached(on); });
}

using PowerFault = machinefile::FaultReader<FaultAction>;
constexpr std::array kPowerFaults = {
    PowerFault{"thermal_alarm_early", &ReadAlarmsEarly},
    PowerFault{"thermal_status_forced", &ReadThermalStatusForced},
    PowerFault{"thermal_threshold_bits_stuck", &ReadThresholdBitsStuck},
    PowerFault{"lpi_never_reached", &ReadLpiNeverReached},
};

}  // namespace

// A port has no registers until Define is called for it. SetTemperature allows for that, but
// WakeUp on a generation with wake-up needs Define to have run first.
TaviPower::TaviPower(TaviModel& model, const TaviConfig& config, uint8_t ports)
    : model_(model),
      flags_(FlagsOf(kPowerGenerations, model.generation())),
      ports_(ports),
      temperature_(config.temperature),
      ult_(config.ult) {}

// The hooks set here and in the helpers keep references to the port and its register file, so
// neither may move or go away while the registers are in use.
void TaviPower::Define(uint8_t index, RegisterFile& registers) {
  Port& port = ports_.at(index);
  port.registers = &registers;
  registers.Define({.offset = kLedctl});
  registers.OnWrite(kLedctl, [this, index, &registers](uint64_t offset, uint32_t previous,
                                                        uint32_t) {
    // Comparing old and new byte by byte records only the LEDs whose field changed: going from 0
    // to 0x00000E00 records LED 1 with field 0x0E and nothing for the others.
    const uint32_t now = registers.Peek(offset);
    for (unsigned led = 0; led < kLeds; ++led) {
      const uint32_t field = (now >> (kLedFieldBits * led)) & kLedField;
      if (field != ((previous >> (kLedFieldBits * led)) & kLedField))
        model_.Record("led-mode", index, led, field, 1);
    }
  });
  if ((flags_ & kThermal) != 0) DefineThermal(port);
  if ((flags_ & kEee) != 0) DefineEee(index, port);
  if ((flags_ & kWakeUp) != 0)
    registers.Define({.offset = kWakeUpStatus, .writable = 0, .writeOneToClear = 0xFFFFFFFF});
  if ((flags_ & kUlt) != 0) DefineUlt(registers);
}

void TaviPower::DefineThermal(Port& port) {
  RegisterFile& registers = *port.registers;
  registers.Define({.offset = kLedMultiplexer});
  registers.Define({.offset = kReading, .writable = 0});
  registers.Define({.offset = kTestMode});
  registers.Define({.offset = kThermalStatus, .writable = 0});
  for (const Threshold& threshold : kThresholds) {
    registers.Define({.offset = threshold.offset, .reset = threshold.reset});
    // The stuck bits are ORed in after the write has landed: with 0x80 stuck, writing a trip of
    // 0x6E (110) leaves 0xEE (238). The alarms follow at the next status read or temperature
    // change.
    registers.OnWrite(threshold.offset, [this, &port](uint64_t offset, uint32_t, uint32_t) {
      port.registers->Poke(offset, port.registers->Peek(offset) | stuckThresholdBits_);
    });
  }
  registers.OnRead(kReading, [this, &port](uint64_t offset) {
    const int reading = Reading(port);
    port.registers->Poke(offset, reading < 0 ? kSign | static_cast<uint32_t>(-reading)
                                             : static_cast<uint32_t>(reading));
  });
  // Alarms are brought up to date on each read, so new thresholds or test values count. Forced
  // bits are added only to the value read, never to port.alarms, so they disappear once the knob
  // is released.
  registers.OnRead(kThermalStatus, [this, &port](uint64_t offset) {
    UpdateAlarms(port);
    port.registers->Poke(offset, port.alarms | forcedStatus_);
  });
}

void TaviPower::DefineEee(uint8_t index, Port& port) {
  RegisterFile& registers = *port.registers;
  registers.Define({.offset = kEeer, .writable = ~kLpiActive});
  registers.Define({.offset = kEeeSu});
  // The EEE set-up stays through a port's reset: what was last written is
  // put back once the registers have taken their reset values.
  port.eeeControl = registers.Peek(kEeer);
  port.eeeSetup = registers.Peek(kEeeSu);
  registers.OnWrite(kEeer, [&port](uint64_t offset, uint32_t, uint32_t) {
    // An earlier read may have left the active bits in the register; without the mask a reset
    // would restore them as if they were set-up.
    port.eeeControl = port.registers->Peek(offset) & ~kLpiActive;
  });
  registers.OnWrite(kEeeSu, [&port](uint64_t offset, uint32_t, uint32_t) {
    port.eeeSetup = port.registers->Peek(offset);
  });
  model_.OnReset([index, &port](uint8_t reset) {
    // The hook hears of other ports' resets too, and must leave this port's registers alone for
    // those.
    if (reset != index) return;
    port.registers->Poke(kEeer, port.eeeControl);
    port.registers->Poke(kEeeSu, port.eeeSetup);
  });
  registers.OnRead(kEeer, [this, index, &port](uint64_t offset) {
    RegisterFile& file = *port.registers;
    // The last read's result is still stored, so the active bits are dropped before the state is
    // worked out afresh.
    const uint32_t eeer = file.Peek(offset) & ~kLpiActive;
    const MdioPhy* phy = model_.phys().Phy(index);
    // A PHY in loopback counts as having a link, so idle can be reached without a partner.
    const bool looped = phy != nullptr && (phy->Get(MdioPhy::kClause22, 0) & kPhyLoopback) != 0;
    const bool idle = model_.machine().clock().Now() - port.lastFrame >= kLpiIdleNanoseconds;
    // Both directions must be enabled: 0x00030000 can read back as 0xC0030000, while 0x00010000
    // never gains the active bits.
    const bool lpi = (eeer & kLpiEnabled) == kLpiEnabled && !lpiNeverReached_ && idle &&
                     (looped || model_.phys().LinkUp(index));
    file.Poke(offset, lpi ? eeer | kLpiActive : eeer);
  });
}

void TaviPower::DefineUlt(RegisterFile& registers) {
  registers.Define({.offset = kUltLow, .writable = 0});
  registers.Define({.offset = kUltHigh, .writable = 0});
  // The 64-bit value is split over two registers: 0x1122334455667788 reads 0x55667788 here and
  // 0x11223344 from the high one.
  registers.OnRead(kUltLow, [this, &registers](uint64_t offset) {
    registers.Poke(offset, static_cast<uint32_t>(ult_));
  });
  registers.OnRead(kUltHigh, [this, &registers](uint64_t offset) {
    registers.Poke(offset, static_cast<uint32_t>(ult_ >> 32));
  });
}

void TaviPower::FrameSeen(uint8_t port) {
  // This restarts the idle time that the EEER read hook measures; no timer runs, so low-power idle
  // shows only when the register is read.
  ports_.at(port).lastFrame = model_.machine().clock().Now();
}

void TaviPower::WakeUp(uint8_t index, std::span<const uint8_t> frame) {
  // Without this area the status register was never defined by Define, so there is nowhere to
  // raise a bit.
  if ((flags_ & kWakeUp) == 0) return;
  RegisterFile& registers = *ports_.at(index).registers;
  const uint32_t raised = MatchedWakeUpFilters(frame, OwnReceiveAddress(registers),
                                               registers.Peek(kWakeUpFilterControl));
  // New matches join the earlier ones, which stay until software writes ones to them.
  if (raised != 0) registers.Poke(kWakeUpStatus, registers.Peek(kWakeUpStatus) | raised);
}

int TaviPower::Reading(const Port& port) const {
  const uint32_t test = port.registers->Peek(kTestMode);
  // Test mode replaces the sensor for this port only: 0x80000105 reads as -5 whatever the card's
  // temperature.
  if ((test & kTestModeOn) == 0) return temperature_;
  const int magnitude = static_cast<int>(test & kMagnitude);
  return (test & kSign) != 0 ? -magnitude : magnitude;
}

// An alarm sets above its trip point (at it, when early) and clears below
// the trip point less the hysteresis; in between it stays as it was.
void TaviPower::UpdateAlarms(Port& port) {
  const int reading = Reading(port);
  for (const Threshold& threshold : kThresholds) {
    const uint32_t value = port.registers->Peek(threshold.offset);
    const int trip = static_cast<int>(value & kMagnitude);
    const int hysteresis = static_cast<int>((value >> kHysteresisShift) & kMagnitude);
    // With a trip of 110 and hysteresis of 10, the alarm sets at 111 (at 110 when early), holds
    // from 100 up, and clears at 99.
    if (reading > trip - (alarmsEarly_ ? 1 : 0))
      port.alarms |= threshold.alarm;
    else if (reading < trip - hysteresis)
      port.alarms &= ~threshold.alarm;
  }
}

void TaviPower::SetTemperature(int degrees) {
  temperature_ = degrees;
  // Alarms are updated at once so a short peak isn't lost between status reads: 112 and then 105
  // degrees leaves the 110-degree alarm set. Ports not yet defined have no thresholds to look at.
  for (Port& port : ports_)
    if (port.registers != nullptr && (flags_ & kThermal) != 0) UpdateAlarms(port);
}

// Nothing is re-evaluated here; the shifted trip point takes effect at the next status read or
// temperature change.
void TaviPower::SetAlarmsEarly(bool early) { alarmsEarly_ = early; }

void TaviPower::ForceThermalStatus(uint32_t bits, bool on) {
  // Bits are not counted per fault: when two holds share a bit, the first release drops it for
  // both.
  forcedStatus_ = on ? forcedStatus_ | bits : forcedStatus_ & ~bits;
}

void TaviPower::SetThresholdBitsStuck(uint32_t bits, bool on) {
  stuckThresholdBits_ = on ? stuckThresholdBits_ | bits : stuckThresholdBits_ & ~bits;
}

FaultAction ReadTaviPowerFault(const Entry& fault, std::string_view name,
                               const CardDescription& card) {
  return machinefile::ReadFault(kPowerFaults, fault, name, card);
}

}  // namespace hwxsim
