/*
 * Simulates a serial EEPROM one line change at a time. Drive compares the new levels with the last
 * ones and hands rising clock edges to Sampled, which shifts bits into a field until Decoded finds
 * it complete and picks the next phase. A WRITE is just remembered at that point; the fall of chip
 * select turns it into a timed cycle on the virtual clock, and the word changes when EndCycle
 * runs.
 */
#include "hwxsim/microwireeeprom.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace hwxsim {
namespace {

constexpr unsigned kOpcodeBits = 2;
constexpr unsigned kDataBits = 16;

const MicrowireEepromConfig& Checked(const MicrowireEepromConfig& config) {
  if (config.words != 64 && config.words != 256)
    throw std::invalid_argument("a Microwire EEPROM holds 64 or 256 words, not " +
                                std::to_string(config.words));
  return config;
}

}  // namespace

MicrowireEeprom::MicrowireEeprom(const MicrowireEepromConfig& config)
    : config_(Checked(config)), words_(config.words, 0xFFFF) {}

MicrowireEeprom::~MicrowireEeprom() {
  // The scheduled callback captures this, so it must not outlive the part; a hung cycle has no
  // event to cancel.
  if (cycle_ && cycle_->event) cycle_->clock->Cancel(*cycle_->event);
}

void MicrowireEeprom::Load(std::span<const uint16_t> words) {
  if (words.size() != words_.size())
    throw std::invalid_argument("a Microwire EEPROM image of " + std::to_string(words.size()) +
                                " words for a part of " + std::to_string(words_.size()));
  std::copy(words.begin(), words.end(), words_.begin());
}

bool MicrowireEeprom::dataOut() const {
  if (busy()) return false;
  return phase_ == Phase::ReadData && lines_.chipSelect ? bitOut_ : true;
}

void MicrowireEeprom::Drive(SpiLines lines, VirtualClock& clock) {
  const SpiLines previous = lines_;
  lines_ = lines;
  if (previous.chipSelect && !lines.chipSelect) Deselected(clock);
  if (!lines.chipSelect) return;
  if (!previous.chipSelect) {
    phase_ = Phase::Start;
    field_ = 0;
    bits_ = 0;
  }
  // A clock that rises in the same call as chip select is not an edge: the part must already have
  // been selected.
  if (lines.clock && !previous.clock && previous.chipSelect == lines.chipSelect)
    Sampled(lines.dataIn);
}

// A rising edge while selected: the bit goes into the current field, or the
// READ's next data bit comes out.
void MicrowireEeprom::Sampled(bool bit) {
  if (busy()) return;
  switch (phase_) {
    case Phase::Start:
      if (bit) phase_ = Phase::Opcode;
      return;
    case Phase::ReadData:
      // Bit 15 comes first. The count is tested before the shift, so edges after the 16th give 0
      // instead of shifting by a wrapped amount.
      bitOut_ = outBits_ < kDataBits && (output_ >> (kDataBits - 1 - outBits_) & 1) != 0;
      ++outBits_;
      return;
    case Phase::Ignore:
      ++bits_;  // a bit too many spoils a WRITE
      return;
    default:
      break;
  }
  field_ = field_ << 1 | (bit ? 1 : 0);
  ++bits_;
  Decoded();
}

// A field is complete: the opcode, the address, or a WRITE's data.
void MicrowireEeprom::Decoded() {
  const unsigned wanted = phase_ == Phase::Opcode    ? kOpcodeBits
                          : phase_ == Phase::Address ? addressBits()
                                                     : kDataBits;
  if (bits_ < wanted) return;
  const uint32_t value = field_;
  field_ = 0;
  bits_ = 0;
  if (phase_ == Phase::Opcode) {
    opcode_ = value;
    phase_ = Phase::Address;
  } else if (phase_ == Phase::Address) {
    address_ = value;
    if (opcode_ == kRead) {
      output_ = Word(address_);
      outBits_ = 0;
      bitOut_ = false;  // the dummy bit
      phase_ = Phase::ReadData;
    } else if (opcode_ == kWrite) {
      phase_ = Phase::WriteData;
    } else {
      // The top two address bits choose the operation: with 8 address bits, 0xC0 >> 6 is 3 and
      // enables writes, 0x00 disables them, and other patterns change nothing.
      const uint32_t top = value >> (addressBits() - 2);
      if (opcode_ == kEnableDisable && top == 0b11) writeEnabled_ = true;
      if (opcode_ == kEnableDisable && top == 0b00) writeEnabled_ = false;
      phase_ = Phase::Ignore;
    }
  } else {
    pending_ = static_cast<uint16_t>(value);
    phase_ = Phase::Ignore;
  }
}

// Chip select fell: a WRITE that took its 16 data bits, and nothing more,
// starts its cycle when writes are enabled.
void MicrowireEeprom::Deselected(VirtualClock& clock) {
  const bool write = phase_ == Phase::Ignore && opcode_ == kWrite && pending_ && bits_ == 0;
  phase_ = Phase::Start;
  if (!write || busy() || !writeEnabled_ || writeProtected_) {
    pending_.reset();
    return;
  }
  // At a count of 0 the cycle gets no event, so EndCycle is not scheduled and the part hangs until
  // PowerOff; a count of 2 lets two cycles run first.
  if (cyclesBeforeHang_ && *cyclesBeforeHang_ == 0) {
    cycle_ = Cycle{&clock, std::nullopt};
    return;
  }
  if (cyclesBeforeHang_) --*cyclesBeforeHang_;
  // A failing cycle takes its full time but leaves the word alone; with no count set, cycles land.
  const bool lands = !cyclesBeforeFailing_ || *cyclesBeforeFailing_ > 0;
  if (cyclesBeforeFailing_ && lands) --*cyclesBeforeFailing_;
  cycle_ = Cycle{&clock, clock.ScheduleAfter(config_.writeCycleNanoseconds, [this] { EndCycle(); }),
                 lands};
}

void MicrowireEeprom::EndCycle() {
  const bool lands = cycle_->lands;
  cycle_.reset();
  if (lands) words_[address_] = *pending_;
  pending_.reset();
  if (lands && observer_) observer_(address_, words_[address_]);
}

// Cuts a running cycle short, leaving the old word, and forgets the write enable; the stored words
// survive.
void MicrowireEeprom::PowerOff() {
  if (cycle_ && cycle_->event) cycle_->clock->Cancel(*cycle_->event);
  cycle_.reset();
  pending_.reset();
  writeEnabled_ = false;
  phase_ = Phase::Start;
  lines_ = Undriven();
}

}  // namespace hwxsim
