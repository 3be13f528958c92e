// A pluggable optical module (SFP+, and QSFP+ in a QSFP cage) on its cage's
// I2C bus: two 256-byte pages, the identification EEPROM at device address
// 0xA0 and the diagnostic page at 0xA2 (a QSFP+ module uses only 0xA0).
//
// A write transfer's first byte sets the byte offset, later bytes are stored
// from there; a read transfer returns bytes from the offset on. The offset
// wraps inside the page.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "hwxsim/i2cbus.h"

namespace hwxsim {

struct SfpModuleConfig {
  std::array<uint8_t, 256> identification{};  // device address 0xA0
  std::array<uint8_t, 256> diagnostics{};     // device address 0xA2
  // How long the module holds the clock low after each byte.
  uint64_t stretchNanoseconds = 0;
};

class SfpModule : public I2cDevice {
 public:
  static constexpr uint8_t kIdentificationAddress = 0xA0;
  static constexpr uint8_t kDiagnosticsAddress = 0xA2;

  explicit SfpModule(const SfpModuleConfig& config) : config_(config) {}

  bool Address(uint8_t address) override;
  bool Receive(uint8_t byte) override;
  uint8_t Transmit() override;
  uint64_t StretchNanoseconds() const override { return config_.stretchNanoseconds; }

  std::array<uint8_t, 256>& identification() { return config_.identification; }
  std::array<uint8_t, 256>& diagnostics() { return config_.diagnostics; }

  // Fault knob: the module acknowledges count more times (addresses and
  // written bytes) and then never again, as a module pulled out in the middle
  // of a transfer (nothing: it always answers).
  void StopAcknowledgingAfter(std::optional<uint64_t> count) { acknowledgesLeft_ = count; }

 private:
  bool Acknowledge();

  SfpModuleConfig config_;
  std::array<uint8_t, 256>* page_ = &config_.identification;
  bool offsetNext_ = false;  // a write transfer's first byte is the offset
  uint8_t offset_ = 0;
  std::optional<uint64_t> acknowledgesLeft_;
};

}  // namespace hwxsim
