// The 1G ports' LEDs, thermal sensor, EEE low-power idle, wake-up status and
// ULT fuses.
//
// - LEDCTL (0x0E00): four LED fields of 8 bits (LED i in bits 8i+7:8i, the
//   mode in the low 4 bits). Every write that changes an LED's field is
//   logged ("led-mode": address the LED, value its new field) at the
//   virtual time of the write. The t125's LED multiplexer (0x8130) is plain
//   storage.
// - The thermal sensor (t124, t125), one per card, driven by a temperature
//   in degrees (the "temperature" setting, 40 by default; SetTemperature).
//   0x8100 reads it (bit 8 the sign, bits 7:0 the magnitude) unless the
//   port's test mode 0x811C has bit 31 set: then bits 8:0 of 0x811C are the
//   reading. The thresholds 0x8104, 0x8108 and 0x810C (bits 7:0 the trip
//   point, bits 23:16 the hysteresis) drive the alarms in the read-only
//   status 0x8110, bits 30, 1 and 0: an alarm sets above its trip point and
//   clears below the trip point less the hysteresis. At reset they trip at
//   110, 115 and 120 degrees with 10 degrees of hysteresis. Knobs: alarms a
//   degree early, and status bits forced on (the power-down bit 0, the
//   throttle bit 1, the caution bits 13, 21 and 29).
// - EEE (t124 to t127): EEER (0x0E30) bits 31 and 30 (transmit and receive
//   LPI) read set while bits 16 and 17 enable LPI, the link is up (or the
//   PHY loops back) and no frame has crossed the port for 50 us; EEE_SU
//   (0x0E34) is storage. Both keep what was last written through a port's
//   reset. Knob: LPI never reached.
// - Wake-up (from T123 on): a good received frame sets the status bits
//   (WUS, 0x5810) of the enabled filters (0x5808) it matches
//   (hwxsim/wakeupfilters.h); WUS clears the bits written as 1.
// - ULT fuses (from T121 on): 0x5B7C (low) and 0x5B80 (high) read the
//   "ult" setting and ignore writes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "hwxsim/machinefile.h"
#include "hwxsim/registerfile.h"

namespace hwxsim {

class TaviModel;
struct TaviConfig;

class TaviPower {
 public:
  // Bits of the thermal status a knob may force.
  static constexpr uint32_t kPowerDown = 1u << 0;
  static constexpr uint32_t kThrottle = 1u << 1;
  static constexpr uint32_t kCautions = 0x20202000;
  static constexpr uint64_t kLpiIdleNanoseconds = 50000;

  TaviPower(TaviModel& model, const TaviConfig& config, uint8_t ports);

  // The port's registers of the areas above its generation has.
  void Define(uint8_t port, RegisterFile& registers);
  // A frame crossed the port (sent or received): its LPI ends.
  void FrameSeen(uint8_t port);
  // A good frame reached the port's MAC: the wake-up filters it matches.
  void WakeUp(uint8_t port, std::span<const uint8_t> frame);

  // The sensor's temperature in degrees.
  void SetTemperature(int degrees);
  int temperature() const { return temperature_; }
  // The fuses both ULT registers read.
  void SetUltFuses(uint64_t fuses) { ult_ = fuses; }

  // Knobs.
  void SetAlarmsEarly(bool early);
  void ForceThermalStatus(uint32_t bits, bool on);
  // Writes to the three thermal thresholds leave the bits set.
  void SetThresholdBitsStuck(uint32_t bits, bool on);
  void SetLpiNeverReached(bool never) { lpiNeverReached_ = never; }

 private:
  struct Port {
    RegisterFile* registers = nullptr;
    uint64_t lastFrame = 0;
    uint32_t alarms = 0;
    uint32_t eeeControl = 0;  // EEER and EEE_SU as last written
    uint32_t eeeSetup = 0;
  };
  void DefineThermal(Port& port);
  void DefineEee(uint8_t index, Port& port);
  void DefineUlt(RegisterFile& registers);
  int Reading(const Port& port) const;
  void UpdateAlarms(Port& port);

  TaviModel& model_;
  uint32_t flags_;
  std::vector<Port> ports_;
  int temperature_;
  uint64_t ult_;
  bool alarmsEarly_ = false;
  uint32_t forcedStatus_ = 0;
  uint32_t stuckThresholdBits_ = 0;
  bool lpiNeverReached_ = false;
};

// The knobs "thermal_alarm_early", "thermal_status_forced" ("bits": of
// kPowerDown, kThrottle and kCautions) and "lpi_never_reached", each with
// "hold_nanoseconds"; empty for any other name.
FaultAction ReadTaviPowerFault(const machinefile::Entry& fault, std::string_view name,
                               const CardDescription& card);

}  // namespace hwxsim
