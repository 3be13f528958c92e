/*
 * Simulates a PHY's registers and the SPI flash it reaches through them. Store and Stored keep
 * plain registers in a map, while ReadAlarm works out alarm and link status. A write to the NVR
 * control register makes RunCommand move the bytes to or from the flash at once, yet Read shows
 * the command as busy until its time is up. Resets are likewise end times that Read compares with
 * the clock, so no events are scheduled for them.
 */
#include "hwxsim/nvrphy.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace hwxsim {

SpiFlashConfig NvrPhyFlash() {
  SpiFlashConfig flash;
  flash.bytes = 0x100000;
  flash.identification = {{0x9F, 0, {0x1F, 0x45, 0x01}}};
  flash.erases = {{0xC7, 0, 2000 * SpiFlashConfig::kMillisecond}};
  flash.status = 0;
  return flash;
}

namespace {

const NvrPhyConfig& Checked(const NvrPhyConfig& config) {
  if (config.address > 31)
    throw std::invalid_argument("an MDIO PHY address is 0-31, not " +
                                std::to_string(config.address));
  return config;
}

}  // namespace

NvrPhy::NvrPhy(const NvrPhyConfig& config) : config_(Checked(config)) {
  // Exactly one of the two parts is built, which part() relies on; config.flash is ignored when a
  // page flash is given.
  if (config.pageFlash) {
    pageFlash_.emplace(*config.pageFlash);
  } else {
    flash_.emplace(config.flash);
  }
  Store(kPmaDevice, 2, static_cast<uint16_t>(config.identifier >> 16));
  Store(kPmaDevice, 3, static_cast<uint16_t>(config.identifier));
  Store(kNvrDevice, kFirmwareVersion, config.firmwareVersion);
  Store(kPmaDevice, kExtendedAbility, config.extendedAbility);
  Store(kAutoNegotiationDevice, kRate, config.rate);
  Store(kAutoNegotiationDevice, kPartnerStatus, config.partner1GOnly ? 0x8000 : 0);
}

SpiPart& NvrPhy::part() {
  if (flash_) return *flash_;
  return *pageFlash_;
}

uint16_t NvrPhy::Stored(unsigned device, uint16_t number) const {
  const auto found = registers_.find(Key(device, number));
  return found == registers_.end() ? 0 : found->second;
}

void NvrPhy::Store(unsigned device, uint16_t number, uint16_t value) {
  // Stuck bits override the stored value: 0x00F0 with mask 0x0030 and levels 0x0010 becomes
  // 0x00D0.
  if (stuckBits_ && stuckBits_->device == device && stuckBits_->number == number)
    value = static_cast<uint16_t>((value & ~stuckBits_->mask) |
                                  (stuckBits_->levels & stuckBits_->mask));
  registers_[Key(device, number)] = value;
}

void NvrPhy::StickBits(unsigned device, uint16_t number, uint16_t mask, uint16_t levels) {
  stuckBits_.reset();
  if (mask == 0) return;
  stuckBits_ = StuckBits{device, number, mask, levels};
  // Stores the present value again so the stuck bits show at once.
  Store(device, number, Stored(device, number));
}

uint16_t NvrPhy::Get(unsigned device, uint16_t number) const { return Stored(device, number); }

void NvrPhy::RaiseFault(uint16_t message) {
  globalAlarms_ |= kAlarmDeviceFault;
  Store(kNvrDevice, kFaultMessage, message);
}

std::optional<uint16_t> NvrPhy::ReadAlarm(unsigned device, uint16_t number) {
  // Reading clears these alarms, so a second read gives 0; the summary registers leave them set.
  const auto take = [](uint16_t& alarms) { return std::exchange(alarms, uint16_t{0}); };
  if (device == kNvrDevice) {
    switch (number) {
      case kAlarmSummary:
        return (globalAlarms_ | linkAlarms_) != 0 ? 1 : 0;
      case kVendorAlarmGroups:
        return static_cast<uint16_t>((globalAlarms_ != 0 ? 0x1000 : 0) |
                                     (linkAlarms_ != 0 ? 0x0004 : 0));
      case kGlobalAlarms:
        return take(globalAlarms_);
      default:
        return std::nullopt;
    }
  }
  if (device == kAutoNegotiationDevice) {
    switch (number) {
      case kAlarmSummary:
        return linkAlarms_ != 0 ? 0x0200 : 0;
      case kLinkAlarms:
        return take(linkAlarms_);
      case kLinkStatus:
        return linkUp_ ? 0x0004 : 0;
      default:
        return std::nullopt;
    }
  }
  if (device == kPmaDevice && number == kResetAlarms)
    return std::exchange(resetDone_, false) ? 0x0003 : 0;
  return std::nullopt;
}

uint16_t NvrPhy::Read(unsigned device, uint16_t number, VirtualClock& time) {
  const uint64_t now = time.Now();
  if (softResetEnds_ && now >= *softResetEnds_) softResetEnds_.reset();
  if (phyResetEnds_ && now >= *phyResetEnds_) phyResetEnds_.reset();
  // Done before ReadAlarm, so the first read after the reset's end already reports it.
  if (xsResetEnds_ && now >= *xsResetEnds_) {
    xsResetEnds_.reset();
    resetDone_ = true;
  }
  if (const std::optional<uint16_t> alarm = ReadAlarm(device, number)) return *alarm;
  const uint16_t value = Stored(device, number);
  // Start and busy are added here and not stored, so they vanish once commandEnds_ has passed,
  // unless the NVR is stuck.
  if (device == kNvrDevice && number == kNvrControl)
    return nvrStuck_ || now < commandEnds_ ? value | kNvrStart | kNvrBusy : value;
  if (device == kNvrDevice && number == kStandardControl && softResetEnds_) return value | kReset;
  if (device == kPmaDevice && number == kStandardControl && phyResetEnds_) return value | kReset;
  return value;
}

void NvrPhy::Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) {
  writes_.push_back({device, number, value});
  const bool reset = (value & kReset) != 0;
  if (device == kNvrDevice && number == kNvrControl) {
    Store(device, number, value & ~(kNvrStart | kNvrBusy));
    if ((value & kNvrStart) != 0) RunCommand(value, time);
    return;
  }
  if (number == kStandardControl && device == kPhyXsDevice && reset) {
    // The PHY XS reset: its end shows in the reset alarms.
    xsResetEnds_ = time.Now() + config_.resetNanoseconds;
    Store(device, number, value & ~kReset);
    return;
  }
  if (number == kStandardControl && (device == kNvrDevice || device == kPmaDevice)) {
    std::optional<uint64_t>& ends = device == kNvrDevice ? softResetEnds_ : phyResetEnds_;
    // Writing without the reset bit ends a running reset early.
    ends.reset();
    if (reset) ends = time.Now() + config_.resetNanoseconds;
    // A reset of the NVR device closes an open transfer, so the next command sends its command
    // byte again.
    if (reset && device == kNvrDevice) EndTransfer(time);
    Store(device, number, value & ~kReset);
    return;
  }
  Store(device, number, value);
}

// Runs one command: the start of a transfer unless one is open, then the
// data bytes; the offset advances by them.
void NvrPhy::RunCommand(uint16_t command, VirtualClock& time) {
  // Set before the ownership test: without ownership the command looks busy for its time but
  // reaches neither the flash nor the data registers.
  commandEnds_ = time.Now() + config_.commandNanoseconds;
  if (Stored(kNvrDevice, kNvrProvisioning3) != kHostOwns) return;
  const uint16_t configuration = Stored(kNvrDevice, kNvrConfiguration1);
  // The configuration packs three byte counts: 0x0403 means 4 data bytes, no dummy bytes and 3
  // address bytes.
  const unsigned dataBytes = configuration >> 8 & 7;
  const unsigned dummyBytes = configuration >> 4 & 7;
  const unsigned addressBytes = configuration & 3;
  uint32_t offset =
      uint32_t{Stored(kNvrDevice, kNvrOffsetHigh)} << 16 | Stored(kNvrDevice, kNvrOffsetLow);
  // In an open transfer the flash carries on from the last byte, so command, address and dummy
  // bytes are left out.
  if (!open_) {
    part().Drive({false, false, false}, time);
    Transfer(static_cast<uint8_t>(command), time);
    // High byte first: offset 0x012345 with 3 address bytes goes out as 0x01, 0x23, 0x45.
    for (unsigned byte = addressBytes; byte > 0; --byte)
      Transfer(static_cast<uint8_t>(offset >> (8 * (byte - 1))), time);
    for (unsigned byte = 0; byte < dummyBytes; ++byte) Transfer(0, time);
  }
  const bool toFlash = (command & kNvrToFlash) != 0;
  uint32_t data =
      uint32_t{Stored(kNvrDevice, kNvrDataHigh)} << 16 | Stored(kNvrDevice, kNvrDataLow);
  for (unsigned byte = 0; byte < dataBytes; ++byte) {
    // Data goes low byte first and wraps after four: in a 5-byte read the fifth byte replaces the
    // first.
    const unsigned shift = 8 * (byte % 4);
    const uint8_t in = Transfer(static_cast<uint8_t>(data >> shift), time);
    if (!toFlash) data = (data & ~(0xFFu << shift)) | uint32_t{in} << shift;
  }
  Store(kNvrDevice, kNvrDataLow, static_cast<uint16_t>(data));
  Store(kNvrDevice, kNvrDataHigh, static_cast<uint16_t>(data >> 16));
  // Lets the host go on without rewriting the offset; 0xFFFE plus 4 is 0x10002, which carries into
  // the high register.
  offset += dataBytes;
  Store(kNvrDevice, kNvrOffsetHigh, static_cast<uint16_t>(offset >> 16));
  Store(kNvrDevice, kNvrOffsetLow, static_cast<uint16_t>(offset));
  open_ = (command & kNvrKeepOpen) != 0;
  if (!open_) EndTransfer(time);
}

uint8_t NvrPhy::Transfer(uint8_t out, VirtualClock& time) {
  return SpiTransferByte(part(), out, time);
}

// Raising chip select ends the transfer. open_ is cleared here as well because a reset arrives
// without going through RunCommand.
void NvrPhy::EndTransfer(VirtualClock& time) {
  part().Drive({true, false, false}, time);
  open_ = false;
}

}  // namespace hwxsim
