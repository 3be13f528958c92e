/*
 * Models a word RAM and a byte EEPROM, each reached through address, data and command registers.
 * Address and data must be written first, as the command write acts on them at once. Busy is only
 * a deadline in virtual time that later status reads compare with the clock. Reset wipes both
 * memories but keeps the failure switches and the operation counts.
 */
#include "hwxsim/fhophymicro.h"

namespace hwxsim {

using namespace fhophy;

namespace {

constexpr uint16_t kResetControl = 0xF404;
constexpr uint16_t kFusesControl = 0xF418;
constexpr uint16_t kFusesEepromAccess = 1u << 0;
constexpr uint16_t kEepromStatus = 0xF428;
constexpr uint16_t kEepromPresent = 1u << 1;
constexpr uint16_t kYorlAddress = 0xF840;
constexpr uint16_t kYorlWriteData = 0xF841;
constexpr uint16_t kYorlReadData = 0xF842;
constexpr uint16_t kYorlCommand = 0xF843;
constexpr uint16_t kYorlControl = 0xF844;
constexpr uint16_t kYorlCrc = 0xF847;
constexpr uint16_t kYorlRead = 1;
constexpr uint16_t kYorlWrite = 2;
constexpr uint16_t kYorlBusy = 1u << 1;
constexpr uint16_t kIncrementOnRead = 1u << 0;
constexpr uint16_t kIncrementOnWrite = 1u << 1;
constexpr uint64_t kYorlBusyNanoseconds = 10'000;
constexpr uint16_t kI2cControl = 0xF848;
constexpr uint16_t kI2cAddress = 0xF849;
constexpr uint16_t kI2cStatus = 0xF84A;
constexpr uint16_t kI2cWriteData = 0xF84B;
constexpr uint16_t kI2cRead = 1u << 8;
constexpr unsigned kI2cCodeShift = 8;
constexpr uint16_t kI2cBusy = 2;
constexpr uint16_t kI2cFailed = 3;
constexpr uint64_t kEepromReadNanoseconds = 50'000;
constexpr uint64_t kEepromWriteNanoseconds = 300'000;

bool Served(uint16_t number) {
  switch (number) {
    case kResetControl:
    case kFusesControl:
    case kEepromStatus:
    case kYorlCrc:
      return true;
    default:
      // The ranges are 0xF840 to 0xF844 and 0xF848 to 0xF84B. A number between them, such as
      // 0xF845, goes unclaimed.
      return (number >= kYorlAddress && number <= kYorlControl) ||
             (number >= kI2cControl && number <= kI2cWriteData);
  }
}

}  // namespace

FhoPhyMicro::FhoPhyMicro(FhoPhy& phy) : phy_(phy) { Reset(); }

bool FhoPhyMicro::Owns(unsigned device, uint16_t number) const {
  return device == kMicroDevice && Served(number);
}

uint16_t FhoPhyMicro::Read(unsigned, uint16_t number, VirtualClock& time) {
  switch (number) {
    case kResetControl:
      return resetControl_;
    case kFusesControl:
      return fuses_;
    case kEepromStatus:
      return eepromPresent_ ? kEepromPresent : 0;
    case kYorlAddress:
      return yorlAddress_;
    case kYorlWriteData:
      return yorlWriteData_;
    case kYorlReadData:
      return yorlReadData_;
    case kYorlCommand:
      // Reads back the busy flag and not the last command written.
      return yorlStuck_ || time.Now() < yorlBusyUntil_ ? kYorlBusy : 0;
    case kYorlControl:
      return yorlControl_;
    case kYorlCrc:
      // Worked out over the whole RAM on each read, so it always reflects the latest writes.
      return crc();
    case kI2cControl:
      return i2cControl_;
    case kI2cAddress:
      return i2cAddress_;
    case kI2cStatus:
      return EepromStatus(time);
    case kI2cWriteData:
      return i2cWriteData_;
    default:
      return 0;
  }
}

void FhoPhyMicro::Write(unsigned, uint16_t number, uint16_t value, VirtualClock& time) {
  switch (number) {
    case kResetControl:
      resetControl_ = value;
      break;
    case kFusesControl:
      fuses_ = value;
      break;
    case kYorlAddress:
      yorlAddress_ = value;
      break;
    case kYorlWriteData:
      yorlWriteData_ = value;
      break;
    case kYorlCommand:
      YorlStep(value, time);
      break;
    case kYorlControl:
      yorlControl_ = value;
      break;
    case kI2cControl:
      StartEepromOperation(value, time);
      break;
    case kI2cAddress:
      i2cAddress_ = value;
      break;
    case kI2cWriteData:
      i2cWriteData_ = value;
      break;
    default:  // the status registers and the CRC are read-only
      break;
  }
}

// Also gives the two memories their size, so the constructor has to call it before any access
// indexes them. The EEPROM starts with all bytes 0xFF, and deadlines of zero mean not busy.
void FhoPhyMicro::Reset() {
  resetControl_ = fuses_ = 0;
  ram_.assign(kYorlWords, 0);
  yorlAddress_ = yorlWriteData_ = yorlReadData_ = yorlControl_ = 0;
  yorlBusyUntil_ = 0;
  eeprom_.assign(kEepromBytes, 0xFF);
  i2cControl_ = i2cAddress_ = i2cWriteData_ = i2cCode_ = 0;
  i2cByte_ = 0;
  i2cBusyUntil_ = 0;
}

// A CRC-16 with polynomial 0x1021 and start value 0xFFFF, most significant bit first. Each word
// feeds its low byte before its high byte, so 0x1234 goes in as 0x34, 0x12; swapping them changes
// the result.
uint16_t FhoPhyMicro::crc() const {
  uint16_t crc = 0xFFFF;
  for (const uint16_t word : ram_) {
    for (const uint8_t byte : {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)}) {
      crc ^= static_cast<uint16_t>(byte << 8);
      for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

// The RAM decodes 15 address bits: the address moves on from the last word
// to the first.
void FhoPhyMicro::YorlStep(uint16_t command, VirtualClock& time) {
  const uint16_t at = yorlAddress_ % kYorlWords;
  bool increment = false;
  if (command == kYorlRead) {
    yorlReadData_ = ram_[at];
    increment = (yorlControl_ & kIncrementOnRead) != 0;
  } else if (command == kYorlWrite) {
    ram_[at] = yorlWriteData_;
    increment = (yorlControl_ & kIncrementOnWrite) != 0;
  } else {
    // An unknown command moves no data and leaves the busy deadline alone.
    return;
  }
  if (increment) yorlAddress_ = static_cast<uint16_t>((at + 1) % kYorlWords);
  yorlBusyUntil_ = time.Now() + kYorlBusyNanoseconds;
}

// Any write to the control register starts an operation, and bit 8 makes it a read.
void FhoPhyMicro::StartEepromOperation(uint16_t control, VirtualClock& time) {
  i2cControl_ = control;
  const bool read = (control & kI2cRead) != 0;
  // Failed operations are counted too.
  ++(read ? eepromReads_ : eepromWrites_);
  // Set before the failure check, so a failure shows only after the usual time: 50 microseconds
  // for a read, 300 for a write.
  i2cBusyUntil_ = time.Now() + (read ? kEepromReadNanoseconds : kEepromWriteNanoseconds);
  if (eepromFails_ || (fuses_ & kFusesEepromAccess) == 0) {
    i2cCode_ = kI2cFailed;
    return;
  }
  i2cCode_ = 0;
  if (read) {
    // The byte is fetched now, so a later change of address does not affect it.
    i2cByte_ = eeprom_[i2cAddress_];
  } else {
    i2cByte_ = static_cast<uint8_t>(i2cWriteData_);
    eeprom_[i2cAddress_] = i2cByte_;
  }
}

uint16_t FhoPhyMicro::EepromStatus(VirtualClock& time) const {
  // The code sits above the data byte: with 0x5A held, busy reads as 0x025A and failed as 0x035A.
  // A failed operation leaves the byte of an earlier one there.
  const uint16_t code = eepromStuck_ || time.Now() < i2cBusyUntil_ ? kI2cBusy : i2cCode_;
  return static_cast<uint16_t>(code << kI2cCodeShift | i2cByte_);
}

}  // namespace hwxsim
