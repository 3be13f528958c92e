/*
 * Simulates PHYs on an MDIO bus, with registers kept in a sparse map by device and number. The bus
 * passes each frame to the device at its address; a Clause 45 read or write uses the register
 * number that an earlier address operation latched. A Clause 22 access may be led on to a bank, an
 * MMD register or a selected page before it reaches the map. A reset restores the defaults and
 * shows the reset bit until its time is over.
 */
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
  // The configured registers come last, so they win over the identifier and abilities set above.
  for (const MdioRegister& entry : config.registers)
    defaults_[Key(entry.device, entry.number)] = entry.value;
  registers_ = defaults_;
}

void MdioPhy::SetIdentifier(uint32_t identifier) {
  config_.identifier = identifier;
  for (const unsigned device : {kPmaPmd, kClause22}) {
    // Changing the defaults as well lets the new identifier survive a reset.
    for (auto* map : {&defaults_, &registers_}) {
      (*map)[Key(device, kIdentifierHigh)] = static_cast<uint16_t>(identifier >> 16);
      (*map)[Key(device, kIdentifierLow)] = static_cast<uint16_t>(identifier);
    }
  }
}

// Picks the slot that the bank's address register currently names, so that register must be
// written before the data register is used.
uint16_t* MdioPhy::BankRegister(uint16_t number) {
  if (config_.debugBank && number == kDebugData) return &debug_[Get(kClause22, kDebugAddress)];
  if (config_.indirectBank && number == kIndirectData)
    return &indirect_[Get(kClause22, kIndirectAddress)];
  return nullptr;
}

std::optional<unsigned> MdioPhy::MmdDevice(uint16_t number) const {
  constexpr uint16_t kFunction = 0xC000;
  constexpr uint16_t kDevice = 0x1F;
  if (!config_.mmdAccess || number != kMmdData) return std::nullopt;
  const uint16_t control = Get(kClause22, kMmdControl);
  // Zero in the top two bits selects the address function, where a write to the data register sets
  // mmdAddress_ instead. A control value of 0x4007 thus reaches device 7, while 0x0007 does not.
  if ((control & kFunction) == 0) return std::nullopt;
  return control & kDevice;
}

const MdioPageSelect* MdioPhy::SelectOf(uint16_t number) const {
  if (!config_.pages) return nullptr;
  for (const MdioPageSelect& select : config_.pageSelects)
    if (select.number == number) return &select;
  return nullptr;
}

uint16_t MdioPhy::PageOf(uint16_t number) const {
  // The page select registers are never paged themselves; otherwise a driver could not find its
  // way back from a page.
  if (!config_.pages || number > 31 || SelectOf(number) != nullptr) return 0;
  for (const MdioPageSelect& select : config_.pageSelects)
    if ((select.paged >> number & 1) != 0) return groupPages_[select.group % 2];
  return 0;
}

unsigned MdioPhy::PagedDevice(unsigned device, uint16_t number) const {
  if (device != kClause22) return device;
  const uint16_t page = PageOf(number);
  return page == 0 ? device : PageDevice(page);
}

uint16_t MdioPhy::Get(unsigned device, uint16_t number) const {
  const auto found = registers_.find(Key(device, number));
  const uint16_t value = found == registers_.end() ? 0 : found->second;
  // Absent registers read as zero. The reset bit is not stored but added while a reset is running.
  return number == kControl && resetEnds_ ? value | kReset : value;
}

void MdioPhy::Set(unsigned device, uint16_t number, uint16_t value) {
  registers_[Key(device, number)] = value;
}

uint16_t MdioPhy::Read(unsigned device, uint16_t number, VirtualClock& time) {
  // No event ends a reset: the first read at or after its end time does, so this must precede the
  // lookups.
  if (resetEnds_ && time.Now() >= *resetEnds_) resetEnds_.reset();
  if (device == kClause22) {
    if (const uint16_t* bank = BankRegister(number)) return *bank;
    if (const std::optional<unsigned> mmd = MmdDevice(number)) return Get(*mmd, mmdAddress_);
  }
  device = PagedDevice(device, number);
  const uint16_t value = Get(device, number);
  if (!stuck_ || stuck_->key != Key(device, number)) return value;
  // Stuck bits replace the stored ones on reading only. A value of 0x1234 with mask 0x00F0 and
  // stuck value 0x0050 reads as 0x1254.
  return static_cast<uint16_t>((value & ~stuck_->mask) | (stuck_->value & stuck_->mask));
}

void MdioPhy::StickBits(unsigned device, uint16_t number, uint16_t mask, uint16_t value) {
  if (mask == 0) {
    stuck_.reset();
    return;
  }
  stuck_ = Stuck{Key(device, number), mask, value};
}

// Also returns to page 0, but leaves the banks, the MMD address and the stuck bits as they are.
void MdioPhy::Reset(VirtualClock& time) {
  registers_ = defaults_;
  groupPages_ = {};
  resetEnds_ = time.Now() + config_.resetNanoseconds;
}

void MdioPhy::Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) {
  // Logs the device and number as the caller gave them, before any redirection.
  if (config_.logWrites) writes_.push_back({device, number, value, time.Now()});
  if (device == kClause22) {
    if (uint16_t* bank = BankRegister(number)) {
      *bank = value;
      return;
    }
    if (const std::optional<unsigned> mmd = MmdDevice(number)) {
      Set(*mmd, mmdAddress_, value);
      return;
    }
    if (config_.mmdAccess && number == kMmdData) mmdAddress_ = value;
  }
  device = PagedDevice(device, number);
  if (device == kClause22)
    if (const MdioPageSelect* select = SelectOf(number))
      groupPages_[select->group % 2] = static_cast<uint16_t>(value >> select->shift & select->mask);
  if (number == kControl && (value & kReset) != 0) {
    // The reset comes before the store, so the other bits of this write survive on top of the
    // defaults.
    Reset(time);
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
