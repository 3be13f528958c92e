// The nl PHY: a 10 Gb/s PHY of the first 10G generation's SFP+ boards, in
// front of the port's cage. Besides what an MdioPhy has (its identifier, a
// reset through bit 15 of a register 0), on MDIO device 1:
// - 0xC79F bit 0: the PHY has link (the port's link, which needs a module);
// - 0xC00C bit 0: the receiver is still adapting (clear once adapted);
// - an I2C engine over the cage's module: writing 0xC30A with (device
//   address | 1) << 8 | byte offset starts a read of that byte (0xA0 the
//   identification page, 0xA2 the diagnostics page); 0xC30C bits 0-1 read 3
//   while it runs (kI2cNanoseconds), then 1 with the byte in the high half
//   of 0xC30B, or 2 when no module answers.
// Fault knobs: reads that never finish, reads that fail, a link whose
// receiver never adapts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "hwxsim/mdiophy.h"
#include "hwxsim/sfpmodule.h"

namespace hwxsim {

class NlPhy : public MdioPhy {
 public:
  static constexpr uint32_t kIdentifier = 0x03429050;
  static constexpr uint16_t kLink = 0xC79F;
  static constexpr uint16_t kAdaptation = 0xC00C;
  static constexpr uint16_t kI2cAddress = 0xC30A;
  static constexpr uint16_t kI2cData = 0xC30B;
  static constexpr uint16_t kI2cStatus = 0xC30C;
  static constexpr uint16_t kI2cPass = 1;
  static constexpr uint16_t kI2cFail = 2;
  static constexpr uint16_t kI2cBusy = 3;
  static constexpr uint64_t kI2cNanoseconds = 1000000;

  // module gives the cage's module (nullptr for an empty cage), linkUp the
  // port's link.
  NlPhy(uint8_t address, std::function<SfpModule*()> module, std::function<bool()> linkUp);

  uint16_t Read(unsigned device, uint16_t number, VirtualClock& time) override;
  void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) override;

  // Fault knobs, for reads started from now on and for the link.
  void StickI2c(bool stick) { i2cStuck_ = stick; }
  void FailI2c(bool fail) { i2cFails_ = fail; }
  void NeverAdapt(bool never) { neverAdapts_ = never; }

 private:
  std::function<SfpModule*()> module_;
  std::function<bool()> linkUp_;
  std::optional<uint64_t> i2cEnds_;  // of the read running; UINT64_MAX: never
  uint16_t i2cResult_ = 0;           // status when it ends
  uint8_t i2cByte_ = 0;
  bool i2cStuck_ = false;
  bool i2cFails_ = false;
  bool neverAdapts_ = false;
};

}  // namespace hwxsim
