/*
 * Simulates a bus device with a register pointer: the first byte of a write sets the pointer,
 * later bytes store only into the limit registers, and reads carry on from wherever the pointer
 * stands.
 */
#include "hwxsim/thermalsensor.h"

#include <algorithm>

namespace hwxsim {

bool ThermalSensor::Address(uint8_t address) {
  if (silent_ || (address & 0xFE) != kAddress) return false;
  pointerNext_ = (address & 1) == 0;
  return true;
}

bool ThermalSensor::Receive(uint8_t byte) {
  if (pointerNext_) {
    pointer_ = byte;
    pointerNext_ = false;
    return true;
  }
  if (Writable(pointer_)) registers_[pointer_] = byte;
  ++pointer_;
  return true;
}

uint8_t ThermalSensor::Transmit() { return registers_[pointer_++]; }

bool ThermalSensor::Writable(uint8_t offset) {
  return std::find(kLimits.begin(), kLimits.end(), offset) != kLimits.end();
}

}  // namespace hwxsim
