/*
 * Simulates an SPI EEPROM of 16-bit words. Select begins an opcode, and Sampled gathers input bits
 * and moves phase_ on through address and data. Reads send their bytes at once, while writes only
 * fill pending_ or pendingStatus_. Deselect decides whether these start a write cycle, and
 * EndCycle, run by the clock, changes the memory or the protection bits. During a cycle only the
 * status command is decoded, so the buffered bytes stay as they were.
 */
#include "hwxsim/spieeprom.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

namespace hwxsim {
namespace {

void Check(const SpiEepromConfig& config) {
  if (!std::has_single_bit(config.words) || config.words < 64 || config.words > 32768)
    throw std::invalid_argument("an SPI EEPROM holds a power of two from 64 to 32768 words, not " +
                                std::to_string(config.words));
  if (config.addressBits != 8 && config.addressBits != 16)
    throw std::invalid_argument("an SPI EEPROM has 8-bit or 16-bit addresses");
  // Eight address bits plus the one carried in the opcode reach 512 bytes, which is 256 words.
  if (config.addressBits == 8 && config.words > 256)
    throw std::invalid_argument("an SPI EEPROM with 8-bit addresses holds at most 256 words");
  if (!std::has_single_bit(config.pageWords) || config.pageWords > config.words)
    throw std::invalid_argument("an SPI EEPROM page is a power of two of words, at most the part");
}

}  // namespace

// The comma expression lets Check throw before config_ is filled. slots_ maps each byte position
// in a page to its entry in pending_, or to kEmptySlot.
SpiEeprom::SpiEeprom(const SpiEepromConfig& config)
    : config_((Check(config), config)),
      bytes_(size_t{config.words} * 2, 0xFF),
      slots_(size_t{config.pageWords} * 2, kEmptySlot) {}

SpiEeprom::~SpiEeprom() {
  // The scheduled event points at this object, so it must not outlive it. A hung cycle has no
  // event to cancel.
  if (cycle_ && cycle_->event) cycle_->clock->Cancel(*cycle_->event);
}

uint8_t SpiEeprom::status() const {
  return static_cast<uint8_t>((busy() ? kStatusBusy : 0) |
                              (writeEnabled_ ? kStatusWriteEnabled : 0) | blockProtect_ |
                              (writeProtected_ ? kStatusWriteProtectEnable : 0));
}

// The index wraps at the end of the part, and the low byte comes first: 0x34, 0x12 reads as
// 0x1234.
uint16_t SpiEeprom::Word(uint32_t index) const {
  const uint32_t byte = index % config_.words * 2;
  return static_cast<uint16_t>(bytes_[byte] | bytes_[byte + 1] << 8);
}

void SpiEeprom::Load(std::span<const uint8_t> bytes) { Replace(bytes_, bytes, "an EEPROM image"); }

void SpiEeprom::Select() { phase_ = Phase::Opcode; }

// A WRITE or WRSR that ends after whole bytes, with the latch set, starts a
// write cycle (unless the part is write-protected or refuses the WRITE: then
// it only clears the latch). Anything else just ends.
void SpiEeprom::Deselect(VirtualClock& clock) {
  const bool wholeBytes = fieldBits() == 0;
  const bool write = phase_ == Phase::WriteData && wholeBytes && !pending_.empty();
  const bool writeStatus = phase_ == Phase::Ignore && opcode_ == kWriteStatus &&
                           pendingStatus_.has_value() && wholeBytes;
  phase_ = Phase::Idle;
  // These tests come before the refusal count, so a write without the latch, or during a cycle,
  // does not use up a refusal.
  if (busy() || !(write || writeStatus) || !writeEnabled_) return;
  const bool refused = write && writesToRefuse_ > 0;
  if (refused) --writesToRefuse_;
  if (writeProtected_ || refused) {
    writeEnabled_ = false;
    return;
  }
  StartCycle(clock, writeStatus);
}

void SpiEeprom::Sampled() {
  switch (phase_) {
    case Phase::Opcode:
      if (const std::optional<uint8_t> opcode = TakeByte()) Decode(*opcode);
      break;
    case Phase::Address:
      if (fieldBits() == config_.addressBits) TakeAddress();
      break;
    case Phase::WriteData:
      if (const std::optional<uint8_t> value = TakeByte()) Buffer(*value);
      break;
    case Phase::WriteStatus:
      // TakeByte yields nothing until a byte is complete, so pendingStatus_ stays empty for a
      // cut-off command. After one byte the phase moves on and no second byte replaces it.
      pendingStatus_ = TakeByte();
      if (pendingStatus_) phase_ = Phase::Ignore;
      break;
    default:
      break;
  }
}

void SpiEeprom::Decode(uint8_t opcode) {
  // Small parts carry the ninth address bit in the READ or WRITE opcode. It is stripped here and
  // added back in TakeAddress, where address 0x10 becomes 0x110.
  const uint8_t withoutA8 = static_cast<uint8_t>(opcode & ~kA8);
  a8_ = config_.addressBits == 8 && (withoutA8 == kRead || withoutA8 == kWrite) &&
        opcode != withoutA8;
  if (a8_) opcode = withoutA8;
  opcode_ = opcode;
  phase_ = Phase::Ignore;
  if (busy() && opcode != kReadStatus) return;
  switch (opcode) {
    case kWriteEnable:
      writeEnabled_ = true;
      break;
    case kReadStatus:
      phase_ = Phase::ReadStatus;
      StartOutput(status());
      break;
    case kWriteStatus:
      pendingStatus_.reset();
      phase_ = Phase::WriteStatus;
      break;
    case kRead:
    case kWrite:
      phase_ = Phase::Address;
      break;
    default:
      break;
  }
}

void SpiEeprom::TakeAddress() {
  address_ = ((a8_ ? 0x100u : 0u) | field()) % byteCount();
  ClearField();
  if (opcode_ == kRead) {
    phase_ = Phase::ReadData;
    StartOutput(bytes_[address_]);
    return;
  }
  phase_ = Phase::WriteData;
  // Empties just the slots the last WRITE used; this needs pending_ and so has to come before it
  // is cleared.
  for (const PendingByte& byte : pending_) slots_[byte.address % slots_.size()] = kEmptySlot;
  pending_.clear();
}

bool SpiEeprom::Outputting() const {
  return phase_ == Phase::ReadData || phase_ == Phase::ReadStatus;
}

// READ runs on across the whole part; RDSR repeats the status.
uint8_t SpiEeprom::NextOutput() {
  // The status is worked out again for each byte, so a host polling within one selection sees the
  // cycle end.
  if (phase_ == Phase::ReadStatus) return status();
  address_ = (address_ + 1) % byteCount();
  return bytes_[address_];
}

void SpiEeprom::Buffer(uint8_t value) {
  const uint32_t pageBytes = static_cast<uint32_t>(slots_.size());
  const uint32_t slot = address_ % pageBytes;
  if (slots_[slot] == kEmptySlot) {
    slots_[slot] = static_cast<uint32_t>(pending_.size());
    pending_.push_back({address_, value});
  } else {
    // A byte loaded again takes the new value but keeps its first place in the load order that
    // Program follows.
    pending_[slots_[slot]].value = value;
  }
  // Wraps within the page: with 32-byte pages, address 95 is slot 31 and goes on at 64.
  address_ = address_ - slot + (slot + 1) % pageBytes;
}

void SpiEeprom::StartCycle(VirtualClock& clock, bool writesStatus) {
  if (cyclesBeforeHang_ && *cyclesBeforeHang_ == 0) {
    // Without an event EndCycle never runs, so the part stays busy until PowerOff.
    cycle_ = Cycle{&clock, std::nullopt, writesStatus};
    return;
  }
  if (cyclesBeforeHang_) --*cyclesBeforeHang_;
  const VirtualClock::EventId event =
      clock.ScheduleAfter(config_.writeCycleNanoseconds, [this] { EndCycle(); });
  cycle_ = Cycle{&clock, event, writesStatus};
}

void SpiEeprom::EndCycle() {
  // The flag lives in cycle_ and must be copied out before the reset.
  const bool writesStatus = cycle_->writesStatus;
  cycle_.reset();
  writeEnabled_ = false;
  if (writesStatus) {
    blockProtect_ = *pendingStatus_ & kStatusBlockProtect;
    return;
  }
  ++pagesWritten_;
  Program();
}

// Programs the page buffer word by word in load order.
void SpiEeprom::Program() {
  const uint32_t pageBytes = static_cast<uint32_t>(slots_.size());
  std::vector<bool> seen(config_.pageWords, false);
  uint32_t landed = 0;
  for (const PendingByte& first : pending_) {
    const uint32_t word = first.address / 2;
    const uint32_t inPage = first.address % pageBytes / 2;
    // pending_ holds bytes, so a word can turn up twice; it is programmed once, at its first byte.
    if (seen[inPage]) continue;
    seen[inPage] = true;
    // A word that fails here is left alone but still reported. With wordsLanding_ at 2, the first
    // two words that pass are stored and later ones fail.
    bool failed = Protected(first.address) || (locked_ && locked_(word)) ||
                  (writesLeft_ && *writesLeft_ == 0) ||
                  (wordsLanding_ && landed == *wordsLanding_);
    if (!failed) {
      for (const uint32_t byte : {word * 2, word * 2 + 1}) {
        const uint32_t slot = slots_[byte % pageBytes];
        // When only one byte of a word was loaded, the other keeps its old content.
        if (slot != kEmptySlot) bytes_[byte] = pending_[slot].value;
      }
      if (writesLeft_) --*writesLeft_;
      ++landed;
      failed = StickBitOf(word);
    }
    if (observer_) observer_(word, Word(word), failed);
  }
}

// Puts the stuck bit back to its level in word; true when that changed what
// was written.
bool SpiEeprom::StickBitOf(uint32_t word) {
  // A stuck bit without a word applies to every word. With bit 3 stuck low, 0x000F becomes 0x0007
  // and counts as a failure.
  if (!stuckBit_ || (stuckBit_->word && *stuckBit_->word % config_.words != word)) return false;
  const uint16_t written = Word(word);
  const uint16_t mask = static_cast<uint16_t>(1u << stuckBit_->bit);
  const uint16_t held = stuckBit_->level ? written | mask : written & ~mask;
  bytes_[word * 2] = static_cast<uint8_t>(held);
  bytes_[word * 2 + 1] = static_cast<uint8_t>(held >> 8);
  return held != written;
}

// Memory changes only in EndCycle, so a cycle cut off here leaves the old bytes in place. The
// block protection bits survive.
void SpiEeprom::PowerOff() {
  if (cycle_ && cycle_->event) cycle_->clock->Cancel(*cycle_->event);
  cycle_.reset();
  phase_ = Phase::Idle;
  writeEnabled_ = false;
  pendingStatus_.reset();
}

bool SpiEeprom::Protected(uint32_t address) const {
  // On an 8192-byte part, level 1 protects from 6144, level 2 from 4096 and level 3 everything.
  switch (blockProtect_ >> 2) {
    case 1:
      return address >= byteCount() / 4 * 3;
    case 2:
      return address >= byteCount() / 2;
    case 3:
      return true;
    default:
      return false;
  }
}

}  // namespace hwxsim
