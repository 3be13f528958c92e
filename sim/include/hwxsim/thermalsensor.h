// An external thermal sensor on a two-wire bus, as a board puts it beside
// the controller: byte registers behind a register pointer, at device
// address 0xF8.
//
// A write transfer's first byte sets the register pointer, later bytes are
// written from there (the pointer moves on); a read transfer returns bytes
// from the pointer on. The temperatures of its four diodes are in registers
// 0x00, 0x01, 0x23 and 0x2A, which only the test sets; their limits are in
// 0x20, 0x19, 0x1A and 0x30, which the host writes. Other registers read 0
// and ignore writes.
#pragma once

#include <array>
#include <cstdint>

#include "hwxsim/i2cbus.h"

namespace hwxsim {

class ThermalSensor : public I2cDevice {
 public:
  static constexpr uint8_t kAddress = 0xF8;
  static constexpr std::array<uint8_t, 4> kTemperatures = {0x00, 0x01, 0x23, 0x2A};
  static constexpr std::array<uint8_t, 4> kLimits = {0x20, 0x19, 0x1A, 0x30};

  bool Address(uint8_t address) override;
  bool Receive(uint8_t byte) override;
  uint8_t Transmit() override;

  // Diode 0-3's temperature, and the limit the host set for it.
  void SetTemperature(unsigned diode, uint8_t degrees) {
    registers_[kTemperatures.at(diode)] = degrees;
  }
  uint8_t limit(unsigned diode) const { return registers_[kLimits.at(diode)]; }
  // Fault knob: a silent sensor acknowledges nothing, as a board without one.
  void Silence(bool silent) { silent_ = silent; }

 private:
  static bool Writable(uint8_t offset);

  std::array<uint8_t, 256> registers_{};
  bool pointerNext_ = false;  // a write transfer's first byte is the pointer
  uint8_t pointer_ = 0;
  bool silent_ = false;
};

}  // namespace hwxsim
