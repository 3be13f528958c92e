#include "hwxsim/mdiophy.h"

#include <stdexcept>
#include <string>

namespace hwxsim {

MdioPhy::MdioPhy(const MdioPhyConfig& config) : config_(config) {
  if (config.address > 31)
    throw std::invalid_argument("an MDIO PHY address is 0-31, not " +
                                std::to_string(config.address));
  const uint16_t high = static_cast<uint16_t>(config.identifier >> 16);
  const uint16_t low = static_cast<uint16_t>(config.identifier);
  for (const unsigned device : {kPmaPmd, kClause22}) {
    defaults_[Key(device, kIdentifierHigh)] = high;
    defaults_[Key(device, kIdentifierLow)] = low;
  }
  defaults_[Key(kPmaPmd, kSpeedAbility)] = config.speedAbility;
  defaults_[Key(kPmaPmd, kExtendedAbility)] = config.extendedAbility;
  for (const MdioRegister& entry : config.registers)
    defaults_[Key(entry.device, entry.number)] = entry.value;
  registers_ = defaults_;
}

uint16_t MdioPhy::Get(unsigned device, uint16_t number) const {
  const auto found = registers_.find(Key(device, number));
  const uint16_t value = found == registers_.end() ? 0 : found->second;
  return number == kControl && resetEnds_ ? value | kReset : value;
}

void MdioPhy::Set(unsigned device, uint16_t number, uint16_t value) {
  registers_[Key(device, number)] = value;
}

uint16_t MdioPhy::Read(unsigned device, uint16_t number, VirtualClock& time) {
  if (resetEnds_ && time.Now() >= *resetEnds_) resetEnds_.reset();
  const uint16_t value = Get(device, number);
  if (!stuck_ || stuck_->key != Key(device, number)) return value;
  return static_cast<uint16_t>((value & ~stuck_->mask) | (stuck_->value & stuck_->mask));
}

void MdioPhy::StickBits(unsigned device, uint16_t number, uint16_t mask, uint16_t value) {
  if (mask == 0) {
    stuck_.reset();
    return;
  }
  stuck_ = Stuck{Key(device, number), mask, value};
}

void MdioPhy::Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) {
  if (number == kControl && (value & kReset) != 0) {
    registers_ = defaults_;
    resetEnds_ = time.Now() + config_.resetNanoseconds;
    value &= ~kReset;
  }
  if (device == kAutoNegotiation && number == kControl) value &= ~kRestartAutoNegotiation;
  Set(device, number, value);
}

uint16_t MdioBus::Clause45(uint8_t address, unsigned device, Operation operation, uint16_t data,
                           VirtualClock& time) {
  MdioDevice* target = devices_[address % 32];
  if (target == nullptr) return operation == Operation::Read ? kNobody : 0;
  switch (operation) {
    case Operation::Address:
      target->Latch(device, data);
      return 0;
    case Operation::Write:
      target->Write(device, target->latched(device), data, time);
      return 0;
    case Operation::Read:
      return target->Read(device, target->latched(device), time);
  }
  return 0;
}

uint16_t MdioBus::Clause22(uint8_t address, uint16_t number, bool write, uint16_t data,
                           VirtualClock& time) {
  MdioDevice* target = devices_[address % 32];
  if (target == nullptr) return write ? 0 : kNobody;
  if (write) {
    target->Write(MdioDevice::kClause22, number, data, time);
    return 0;
  }
  return target->Read(MdioDevice::kClause22, number, time);
}

}  // namespace hwxsim
