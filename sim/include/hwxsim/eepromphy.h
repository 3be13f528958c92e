// A PHY of another maker that keeps its firmware in a 64 KB EEPROM behind
// indirect registers. It answers on an MDIO bus at its address (clause-45
// frames; every MDIO device reaches the same registers) and on an I2C bus at
// its I2C address with combined transfers:
//
// - write: the address byte, the register's high part (register bits 14..8
//   in bits 7..1, bit 0 clear), its low byte, the value's high and low bytes
//   and a checksum (the ones' complement of the ones'-complement sum of the
//   four bytes);
// - read: the address byte, the register's high part with bit 0 set, its low
//   byte and a checksum of those two; then, after a repeated start, the
//   address byte for reading, and the PHY sends the register's high and low
//   bytes and their checksum (and then ones, whatever the host acknowledges).
// A write whose checksum does not match is not acknowledged and does
// nothing; after a write that was taken, a read (a repeated start and the
// address byte for reading) gives the status byte 0xFF. A read request whose
// checksum does not match is taken, and the PHY answers it with 0xBADA and
// the checksum byte 0xBD.
//
// Registers: 0 reads the identifier (0x03E5 unless the configuration gives
// another); 0x5005 EEPROM command (1 reads
// the byte at the offset in 0x5007 into 0x5008, 2 writes the low byte of
// 0x5009 there), 0x5006 status (bit 0 done: clear from a command until it has
// finished, which is at once); 17 (EEPROM write enable), 20 and every other
// register are storage; writing 0xDEAD to 13 makes the PHY reload its
// EEPROM (counted); 34 reads the firmware version.
//
// As the T315 system-on-chip boards' CS4227 retimer it also has a reset
// line (SetReset): held in reset it acknowledges nothing on I2C and loses
// its registers; released, register 0x181 reads 1 once `readyNanoseconds`
// have passed (on the clock given to UseClock; at once without one), and
// register 0x5001 bit 0 says its EEPROM loaded. Register 2 and the lane
// registers are storage.
//
// Every register write is kept in writes(), for tests.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "hwxsim/i2cbus.h"
#include "hwxsim/mdiophy.h"

namespace hwxsim {

struct EepromPhyConfig {
  uint8_t mdioAddress = 0;    // 0-31
  uint8_t i2cAddress = 0xBE;  // even
  uint16_t identifier = 0x03E5;  // register 0
  uint16_t firmwareVersion = 0x0410;
  // The EEPROM from byte 0; the rest erased (0xFF).
  std::vector<uint8_t> eeprom;
  // As a retimer: from the release of its reset line to ready.
  uint64_t readyNanoseconds = 100000000;
};

class EepromPhy : public MdioDevice, public I2cDevice {
 public:
  static constexpr uint32_t kEepromBytes = 0x10000;
  static constexpr uint16_t kIdentifier = 0x03E5;
  static constexpr uint16_t kEepromCommand = 0x5005;
  static constexpr uint16_t kEepromStatus = 0x5006;
  static constexpr uint16_t kEepromOffset = 0x5007;
  static constexpr uint16_t kEepromReadData = 0x5008;
  static constexpr uint16_t kEepromWriteData = 0x5009;
  static constexpr uint16_t kReload = 13;
  static constexpr uint16_t kWriteEnable = 17;
  static constexpr uint16_t kImageWritten = 20;
  static constexpr uint16_t kFirmwareVersion = 34;
  static constexpr uint16_t kReadCommand = 1;
  static constexpr uint16_t kWriteCommand = 2;
  static constexpr uint16_t kDone = 0x1;
  static constexpr uint16_t kReloadKey = 0xDEAD;

  // Throws std::invalid_argument for an MDIO address above 31, an odd I2C
  // address or an EEPROM image larger than the part.
  explicit EepromPhy(const EepromPhyConfig& config);

  // MDIO.
  uint8_t mdioAddress() const override { return config_.mdioAddress; }
  uint16_t Read(unsigned device, uint16_t number, VirtualClock& time) override;
  void Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) override;
  // I2C.
  bool Address(uint8_t address) override;
  bool Receive(uint8_t byte) override;
  uint8_t Transmit() override;

  std::array<uint8_t, kEepromBytes>& eeprom() { return eeprom_; }
  const std::vector<MdioWrite>& writes() const { return writes_; }
  void ClearWrites() { writes_.clear(); }
  unsigned reloads() const { return reloads_; }

  // Fault knobs: EEPROM commands never finish (the done bit stays clear); a
  // write of the byte at this offset never finishes and changes nothing
  // (nothing: every write finishes).
  void NeverDone(bool never) { neverDone_ = never; }
  void FailWriteAt(std::optional<uint16_t> offset) { failingWrite_ = offset; }

  // The retimer's side. The clock its readiness counts on; its reset line
  // (asserted: in reset); how many resets it has been through.
  static constexpr uint16_t kReady = 0x181;
  static constexpr uint16_t kEepromLoaded = 0x5001;
  void UseClock(VirtualClock& clock) { clock_ = &clock; }
  void SetReset(bool asserted);
  unsigned resets() const { return resets_; }
  // A register's value as the test sets it (no write logged).
  void Set(uint16_t number, uint16_t value) { registers_[number] = value; }
  // Knobs: never ready after a reset; its EEPROM did not load; no
  // acknowledge on I2C.
  void NeverReady(bool never) { neverReady_ = never; }
  void FailEepromLoad(bool failed) { eepromFailed_ = failed; }
  void StopAcknowledging(bool stop) { silent_ = stop; }
  // Fault knob: the status byte after a write reads 0xFE.
  void AnswerBadStatus(bool bad) { badStatus_ = bad; }

  static constexpr uint8_t kWriteStatus = 0xFF;
  static constexpr uint8_t kBadStatus = 0xFE;
  static constexpr uint8_t kBadRequestHigh = 0xBA;
  static constexpr uint8_t kBadRequestLow = 0xDA;
  static constexpr uint8_t kBadRequestChecksum = 0xBD;

 private:
  uint16_t ReadRegister(uint16_t number) const;
  void WriteRegister(uint16_t number, uint16_t value);
  void RunEepromCommand(uint16_t command);

  EepromPhyConfig config_;
  std::array<uint8_t, kEepromBytes> eeprom_;
  std::map<uint16_t, uint16_t> registers_;
  std::vector<MdioWrite> writes_;
  unsigned reloads_ = 0;
  VirtualClock* clock_ = nullptr;
  bool inReset_ = false;
  uint64_t readyAt_ = 0;
  unsigned resets_ = 0;
  bool neverReady_ = false;
  bool eepromFailed_ = false;
  bool silent_ = false;
  bool neverDone_ = false;
  std::optional<uint16_t> failingWrite_;
  // The combined transfer under way.
  enum class Request { Read, BadRead, Write };
  std::vector<uint8_t> received_;
  Request request_ = Request::Read;
  bool badStatus_ = false;
  std::vector<uint8_t> answer_;
  size_t answered_ = 0;
  uint16_t readRegister_ = 0;
};

}  // namespace hwxsim
