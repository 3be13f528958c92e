// An I2C port expander: eight pins with byte registers 0 (input levels), 1
// (output levels), 2 (input polarity) and 3 (directions, 1 an input; all
// inputs at power-up). A write gives the register pointer and then data for
// it; a read after a repeated start sends the register the pointer names.
// A pin set as an output drives its output level; an input reads high.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "hwxsim/i2cbus.h"

namespace hwxsim {

class PortExpander : public I2cDevice {
 public:
  static constexpr uint8_t kInput = 0;
  static constexpr uint8_t kOutput = 1;
  static constexpr uint8_t kPolarity = 2;
  static constexpr uint8_t kDirection = 3;

  explicit PortExpander(uint8_t address = 0xE0) : address_(address) {}

  bool Address(uint8_t address) override;
  bool Receive(uint8_t byte) override;
  uint8_t Transmit() override;

  uint8_t reg(uint8_t number) const { return registers_[number & 3]; }
  // The pin's level: its output level while it is an output, else high.
  bool Pin(unsigned bit) const;
  // Called after every write of the output or direction register.
  void OnPins(std::function<void()> changed) { changed_ = std::move(changed); }
  // Fault knob: the expander acknowledges nothing.
  void StopAcknowledging(bool stop) { silent_ = stop; }

 private:
  uint8_t address_;
  std::array<uint8_t, 4> registers_{0xFF, 0xFF, 0x00, 0xFF};
  uint8_t pointer_ = 0;
  bool pointerNext_ = false;  // the next byte written is the pointer
  bool silent_ = false;
  std::function<void()> changed_;
};

}  // namespace hwxsim
