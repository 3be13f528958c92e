/*
 * Simulates a PHY whose registers are reached both by MDIO calls and by byte-wise I2C transfers,
 * with an EEPROM behind some of those registers. Both ways end in ReadRegister and WriteRegister.
 * On I2C, Address opens a transfer, Receive collects and checks a request, and a following Address
 * with the read bit prepares the answer that Transmit sends. EEPROM access needs the offset, and
 * for a write the data, in their registers before the command is written.
 */
#include "hwxsim/eepromphy.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace hwxsim {
namespace {

// Runs in the constructor's initialiser list, so an oversized image is refused before the body
// copies it into the fixed EEPROM array.
const EepromPhyConfig& Checked(const EepromPhyConfig& config) {
  if (config.mdioAddress > 31)
    throw std::invalid_argument("an MDIO PHY address is 0-31, not " +
                                std::to_string(config.mdioAddress));
  if ((config.i2cAddress & 1) != 0)
    throw std::invalid_argument("an I2C device address is even, not " +
                                std::to_string(config.i2cAddress));
  if (config.eeprom.size() > EepromPhy::kEepromBytes)
    throw std::invalid_argument("an EEPROM image of " + std::to_string(config.eeprom.size()) +
                                " bytes for a 64 KB EEPROM");
  return config;
}

// The ones'-complement sum of two bytes.
uint8_t OnesComplementAdd(uint8_t first, uint8_t second) {
  // The carry is added back at the bottom: 0xFF + 0x02 is 0x101, which gives 0x02.
  const unsigned sum = unsigned{first} + second;
  return static_cast<uint8_t>(sum + (sum >> 8));
}

// The complement of the sum: bytes 0x12 and 0x34 add up to 0x46, so the checksum is 0xB9.
uint8_t Checksum(std::initializer_list<uint8_t> bytes) {
  uint8_t sum = 0;
  for (const uint8_t byte : bytes) sum = OnesComplementAdd(sum, byte);
  return static_cast<uint8_t>(~sum);
}

// The register that a combined transfer's two register bytes name.
uint16_t RegisterOf(uint8_t high, uint8_t low) {
  // Bit 0 of the high byte is the read flag and drops out, which leaves 15 bits of register
  // number: 0x81 and 0x0A name register 0x400A.
  return static_cast<uint16_t>((high & 0xFE) << 7 | low);
}

constexpr size_t kReadRequestBytes = 3;  // register high (bit 0 set), low, checksum
constexpr size_t kWriteBytes = 5;        // register high, low, value high, low, checksum

}  // namespace

EepromPhy::EepromPhy(const EepromPhyConfig& config) : config_(Checked(config)) {
  // Bytes past the end of the image read as 0xFF.
  eeprom_.fill(0xFF);
  std::copy(config.eeprom.begin(), config.eeprom.end(), eeprom_.begin());
  registers_[0] = config.identifier;
  registers_[kFirmwareVersion] = config.firmwareVersion;
  registers_[kEepromStatus] = kDone;
}

// Only a change of level acts. The release, not the assertion, counts as a reset and starts the
// time until the PHY is ready.
void EepromPhy::SetReset(bool asserted) {
  if (asserted == inReset_) return;
  inReset_ = asserted;
  if (asserted) {
    registers_.erase(2);
    return;
  }
  ++resets_;
  readyAt_ = (clock_ != nullptr ? clock_->Now() : 0) + config_.readyNanoseconds;
}

// The ready and EEPROM-loaded registers are worked out at each read, so values written to them do
// not show. Without a clock the PHY is ready at once. A register that was never set reads 0.
uint16_t EepromPhy::ReadRegister(uint16_t number) const {
  if (number == kReady) {
    const bool ready = !neverReady_ && (clock_ == nullptr || clock_->Now() >= readyAt_);
    return ready ? 1 : 0;
  }
  if (number == kEepromLoaded) return eepromFailed_ ? 0 : 1;
  const auto found = registers_.find(number);
  return found == registers_.end() ? 0 : found->second;
}

// Writes to the read-only registers are logged too, but change nothing.
void EepromPhy::WriteRegister(uint16_t number, uint16_t value) {
  writes_.push_back({0, number, value});
  if (number == 0 || number == kEepromStatus || number == kFirmwareVersion) return;
  registers_[number] = value;
  if (number == kEepromCommand) RunEepromCommand(value);
  if (number == kReload && value == kReloadKey) ++reloads_;
}

// The EEPROM finishes a command at once, unless a fault keeps it from
// finishing.
void EepromPhy::RunEepromCommand(uint16_t command) {
  const uint16_t offset = ReadRegister(kEepromOffset);
  const bool fails = neverDone_ || (command == kWriteCommand && failingWrite_ == offset);
  registers_[kEepromStatus] = fails ? 0 : kDone;
  if (fails) return;
  if (command == kReadCommand) registers_[kEepromReadData] = eeprom_[offset];
  if (command == kWriteCommand)
    eeprom_[offset] = static_cast<uint8_t>(ReadRegister(kEepromWriteData));
}

uint16_t EepromPhy::Read(unsigned, uint16_t number, VirtualClock&) { return ReadRegister(number); }

void EepromPhy::Write(unsigned, uint16_t number, uint16_t value, VirtualClock&) {
  WriteRegister(number, value);
}

// Returns whether the PHY acknowledges. With bit 0 set the answer is fixed here, so its two value
// bytes and checksum belong together even if the register changes during the transfer. The kind of
// answer follows from the last request that Receive accepted.
bool EepromPhy::Address(uint8_t address) {
  if (silent_ || inReset_ || (address & 0xFE) != config_.i2cAddress) return false;
  if ((address & 1) != 0) {
    answered_ = 0;
    if (request_ == Request::Write) {
      answer_ = {badStatus_ ? kBadStatus : kWriteStatus};
    } else if (request_ == Request::BadRead) {
      answer_ = {kBadRequestHigh, kBadRequestLow, kBadRequestChecksum};
    } else {
      const uint16_t value = ReadRegister(readRegister_);
      const auto high = static_cast<uint8_t>(value >> 8);
      const auto low = static_cast<uint8_t>(value);
      answer_ = {high, low, Checksum({high, low})};
    }
  } else {
    received_.clear();
  }
  return true;
}

// Bit 0 of the first byte decides the length: 3 bytes for a read request, 5 for a write. Bytes
// beyond that are refused.
bool EepromPhy::Receive(uint8_t byte) {
  received_.push_back(byte);
  const bool readRequest = (received_.front() & 1) != 0;
  const size_t whole = readRequest ? kReadRequestBytes : kWriteBytes;
  if (received_.size() > whole) return false;
  if (received_.size() < whole) return true;
  const std::vector<uint8_t>& b = received_;
  if (readRequest) {
    // A read request with a wrong checksum is taken, and answered with the
    // bad-request word.
    request_ = byte == Checksum({b[0], b[1]}) ? Request::Read : Request::BadRead;
    readRegister_ = RegisterOf(b[0], b[1]);
    return true;
  }
  // A write with a wrong checksum is not acknowledged and touches no register, unlike a read
  // request, whose error shows in the answer.
  if (byte != Checksum({b[0], b[1], b[2], b[3]})) return false;
  WriteRegister(RegisterOf(b[0], b[1]), static_cast<uint16_t>(b[2] << 8 | b[3]));
  request_ = Request::Write;
  return true;
}

// After its checksum byte the PHY leaves the data line high, so that the
// host, which acknowledges every byte, can end the transfer.
uint8_t EepromPhy::Transmit() {
  return answered_ < answer_.size() ? answer_[answered_++] : uint8_t{0xFF};
}

}  // namespace hwxsim
