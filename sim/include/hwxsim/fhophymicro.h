// The 25G external PHY's part: the micro-controller, device 31 of the PHY.
//
// - 0xF404 reset control: storage; while any of bits 13-15 is set the
//   PHY's parts are held in reset (Held()).
// - 0xF418 fuses control: storage; bit 0 opens the EEPROM to the I2C
//   interface below.
// - 0xF428 EEPROM status: bit 1 set when the PHY reports its EEPROM (the
//   setting `phy_eeprom`, on by default).
// - The Yorl RAM, 0x8000 words, zero at power-up: 0xF840 the word address,
//   0xF841 write data, 0xF842 read data, 0xF843 command (1: read the word at
//   the address into the read data, 2: write the write data to it; the step
//   is done at once, and reads show bit 1, busy, for 10 µs after it, or for
//   good with the fault `yorl_busy`), 0xF844 control (bit 0: the address
//   moves on after a read step, bit 1: after a write step), 0xF847 the
//   CRC-16 (polynomial 0x1021, start 0xFFFF) over the whole RAM, each word
//   low byte first.
// - The EEPROM, 64 KB, erased (0xFF) at power-up, behind its I2C interface:
//   0xF849 the byte address, 0xF84B write data (bits 0-7), 0xF848 control
//   (writing it starts an operation: bit 8 set a read, clear a write),
//   0xF84A status (bits 8-10 the code: 2 while an operation runs, 50 µs for
//   a read and 300 µs for a write, then 0; bits 0-7 the byte read or
//   written). An operation with fuses-control bit 0 clear ends with code 3
//   and changes nothing. Faults: `phy_eeprom_busy` (code 2 for good),
//   `phy_eeprom_fail` (every operation ends with code 3).
// - 0xF860-0xF866 (the EEPROM-to-RAM transfer parameters) are plain
//   storage of the PHY.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "hwxsim/fhophy.h"

namespace hwxsim {

namespace fhophy {
constexpr unsigned kMicroDevice = 31;
constexpr uint32_t kYorlWords = 0x8000;
constexpr uint32_t kEepromBytes = 0x10000;
constexpr uint16_t kResetHeld = 0xE000;
}  // namespace fhophy

class FhoPhyMicro : public FhoPhy::Part {
 public:
  explicit FhoPhyMicro(FhoPhy& phy);

  bool Owns(unsigned device, uint16_t number) const override;
  uint16_t Read(unsigned device, uint16_t number, VirtualClock& time) override;
  void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) override;
  void Reset() override;

  // The PHY's other parts are held in reset.
  bool Held() const { return (resetControl_ & fhophy::kResetHeld) != 0; }
  uint16_t resetControl() const { return resetControl_; }
  uint16_t fuses() const { return fuses_; }
  const std::vector<uint16_t>& ram() const { return ram_; }
  const std::vector<uint8_t>& eeprom() const { return eeprom_; }
  std::vector<uint8_t>& eeprom() { return eeprom_; }
  // The CRC the PHY shows for its RAM.
  uint16_t crc() const;
  // EEPROM operations started (reads and writes).
  uint64_t eepromReads() const { return eepromReads_; }
  uint64_t eepromWrites() const { return eepromWrites_; }

  // The setting and the faults; they outlast a reset.
  void ReportEeprom(bool present) { eepromPresent_ = present; }
  void StickEepromBusy(bool stuck) { eepromStuck_ = stuck; }
  void FailEeprom(bool fail) { eepromFails_ = fail; }
  void StickYorlBusy(bool stuck) { yorlStuck_ = stuck; }

 private:
  void YorlStep(uint16_t command, VirtualClock& time);
  void StartEepromOperation(uint16_t control, VirtualClock& time);
  uint16_t EepromStatus(VirtualClock& time) const;

  FhoPhy& phy_;
  uint16_t resetControl_ = 0;
  uint16_t fuses_ = 0;
  std::vector<uint16_t> ram_;
  uint16_t yorlAddress_ = 0;
  uint16_t yorlWriteData_ = 0;
  uint16_t yorlReadData_ = 0;
  uint16_t yorlControl_ = 0;
  uint64_t yorlBusyUntil_ = 0;
  std::vector<uint8_t> eeprom_;
  uint16_t i2cControl_ = 0;
  uint16_t i2cAddress_ = 0;
  uint16_t i2cWriteData_ = 0;
  uint16_t i2cCode_ = 0;  // the code once the operation is over
  uint8_t i2cByte_ = 0;
  uint64_t i2cBusyUntil_ = 0;
  uint64_t eepromReads_ = 0;
  uint64_t eepromWrites_ = 0;
  bool eepromPresent_ = true;
  bool eepromStuck_ = false;
  bool eepromFails_ = false;
  bool yorlStuck_ = false;
};

}  // namespace hwxsim
