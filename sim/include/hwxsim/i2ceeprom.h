// A small serial EEPROM on an I2C bus: up to 256 bytes at one device
// address. A write transfer's first byte sets the byte offset and later
// bytes are stored from there; a read transfer returns bytes from the
// offset on. The offset wraps at the part's end.
#pragma once

#include <cstdint>
#include <vector>

#include "hwxsim/i2cbus.h"

namespace hwxsim {

class I2cEeprom : public I2cDevice {
 public:
  // Throws std::invalid_argument for an odd address or a size of 0 or above
  // 256 bytes.
  I2cEeprom(uint8_t address, size_t bytes);

  bool Address(uint8_t address) override;
  bool Receive(uint8_t byte) override;
  uint8_t Transmit() override;

  uint8_t address() const { return address_; }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  uint8_t Next();

  uint8_t address_;
  std::vector<uint8_t> bytes_;
  bool offsetNext_ = false;  // a write transfer's first byte is the offset
  uint8_t offset_ = 0;
};

}  // namespace hwxsim
