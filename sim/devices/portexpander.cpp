/*
 * Models an eight-pin port expander on a two-wire bus: a write's first byte sets pointer_, later
 * bytes go into the register it selects, and a read returns that register.
 */
#include "hwxsim/portexpander.h"

namespace hwxsim {

bool PortExpander::Address(uint8_t address) {
  if (silent_ || (address & 0xFE) != address_) return false;
  // A write starts with the pointer; a read sends from where it points.
  pointerNext_ = (address & 1) == 0;
  return true;
}

bool PortExpander::Receive(uint8_t byte) {
  if (pointerNext_) {
    pointer_ = byte & 3;
    pointerNext_ = false;
    return true;
  }
  if (pointer_ == kInput) return true;
  registers_[pointer_] = byte;
  if ((pointer_ == kOutput || pointer_ == kDirection) && changed_) changed_();
  return true;
}

uint8_t PortExpander::Transmit() {
  if (pointer_ != kInput) return registers_[pointer_];
  uint8_t levels = 0;
  for (unsigned bit = 0; bit < 8; ++bit)
    if (Pin(bit)) levels |= static_cast<uint8_t>(1u << bit);
  return levels;
}

// A direction bit of 1 makes the pin an input, which reads high because nothing here drives it
// low.
bool PortExpander::Pin(unsigned bit) const {
  const bool output = (registers_[kDirection] >> bit & 1) == 0;
  return !output || (registers_[kOutput] >> bit & 1) != 0;
}

}  // namespace hwxsim
