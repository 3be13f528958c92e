/*
 * Simulates an EEPROM on an I2C bus: an address byte selects it and sets the direction, the first
 * byte after a write address sets the offset, and later bytes are stored or read from there,
 * wrapping at the end.
 */
#include "hwxsim/i2ceeprom.h"

#include <stdexcept>
#include <string>

namespace hwxsim {

namespace {
constexpr size_t kMostBytes = 256;
constexpr uint8_t kReadBit = 0x01;
}  // namespace

I2cEeprom::I2cEeprom(uint8_t address, size_t bytes) : address_(address), bytes_(bytes, 0xFF) {
  if ((address & kReadBit) != 0) throw std::invalid_argument("an I2C EEPROM at an odd address");
  if (bytes == 0 || bytes > kMostBytes)
    throw std::invalid_argument("an I2C EEPROM of " + std::to_string(bytes) + " bytes");
}

bool I2cEeprom::Address(uint8_t address) {
  if ((address & ~kReadBit) != address_) return false;
  // A read address leaves offset_ alone, so a read goes on where the last transfer stopped.
  offsetNext_ = (address & kReadBit) == 0;
  return true;
}

bool I2cEeprom::Receive(uint8_t byte) {
  if (offsetNext_) {
    offset_ = static_cast<uint8_t>(byte % bytes_.size());
    offsetNext_ = false;
  } else {
    bytes_[Next()] = byte;
  }
  return true;
}

uint8_t I2cEeprom::Transmit() { return bytes_[Next()]; }

// The offset in use, moving the offset on.
uint8_t I2cEeprom::Next() {
  const uint8_t at = offset_;
  offset_ = static_cast<uint8_t>((offset_ + 1u) % bytes_.size());
  return at;
}

}  // namespace hwxsim
