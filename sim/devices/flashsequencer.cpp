/*
 * Puts a flash part behind four registers: control, data, count and semaphore. The count has to be
 * written before the command, because a write to control takes it along with the address and
 * opcode. Data then moves up to four bytes at a time through the data register's hooks, and a read
 * of control works out the status. Words move at once, while busyUntil_ makes them look in
 * progress on the virtual clock, so a driver must wait for done between words. The semaphore is
 * noted in the events but does not gate commands.
 */
#include "hwxsim/flashsequencer.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace hwxsim {

namespace {

constexpr uint32_t kAddressMask = 0x00FFFFFF;
constexpr uint32_t kOpcodeShift = 24;
constexpr uint32_t kOpcodeMask = 0xF;
// Comes to 0x0FFFFFFF, since the shift binds tighter than the or.
constexpr uint32_t kCommandMask = kAddressMask | kOpcodeMask << kOpcodeShift;
constexpr uint32_t kCountMask = 0xFFF;
constexpr uint32_t kSemaphoreBit = 0x1;
constexpr uint32_t kWordBytes = 4;
constexpr uint8_t kErased = 0xFF;

}  // namespace

FlashSequencer::FlashSequencer(VirtualClock& clock, SpiFlash& flash, RegisterFile& registers,
                               const FlashSequencerConfig& config)
    : clock_(clock), flash_(flash), registers_(registers), config_(config) {
  const FlashSequencerRegisters& at = config_.registers;
  std::array<uint64_t, 4> offsets = {at.control, at.data, at.count, at.semaphore};
  // Sorting puts equal offsets side by side, where adjacent_find can see them.
  std::sort(offsets.begin(), offsets.end());
  if (std::adjacent_find(offsets.begin(), offsets.end()) != offsets.end())
    throw std::invalid_argument("the sequencer's registers need offsets of their own");

  registers_.Define({.offset = at.control});
  // The status depends on the clock and the flash, so it is worked out at each read. The hooks
  // hold this, so the sequencer must stay in place as long as the registers may call them.
  registers_.OnRead(at.control,
                    [this](uint64_t) { registers_.Poke(config_.registers.control, Control()); });
  registers_.OnWrite(at.control, [this](uint64_t, uint32_t, uint32_t value) { Command(value); });
  registers_.Define({.offset = at.data});
  registers_.OnRead(at.data, [this](uint64_t) { TakeData(); });
  registers_.OnWrite(at.data, [this](uint64_t, uint32_t, uint32_t value) { Program(value); });
  registers_.Define({.offset = at.count, .writable = kCountMask});
  registers_.Define({.offset = at.semaphore, .writable = kSemaphoreBit});
  registers_.OnWrite(at.semaphore,
                     [this](uint64_t, uint32_t, uint32_t value) { Semaphore(value); });
}

bool FlashSequencer::Busy() const {
  return neverComplete_ || clock_.Now() < busyUntil_ || flash_.busy();
}

uint32_t FlashSequencer::Control() {
  // An erase is judged once, at the first status read after it ends, so a driver must read the
  // status before its next command to learn of a failure.
  if (operation_ == Operation::kErase && !Busy()) {
    // An erase that the part refused or that left bytes behind did not take.
    const auto bytes = flash_.bytes().subspan(eraseFirst_, eraseBytes_);
    failed_ =
        failed_ || std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != kErased; });
    operation_ = Operation::kNone;
  }
  uint32_t value = command_ & kCommandMask;
  if (accepted_) value |= kAccepted;
  value |= Busy() ? kRunning : kDone;
  if (failed_) value |= kFailed;
  return value;
}

void FlashSequencer::Command(uint32_t value) {
  command_ = value;
  const uint32_t opcode = value >> kOpcodeShift & kOpcodeMask;
  address_ = value & kAddressMask;
  // A copy is taken here: writing the count register later does not change a running operation.
  remaining_ = registers_.Peek(config_.registers.count) & kCountMask;
  accepted_ = !rejectCommands_ && opcode <= kOpcodeErasePart && !Busy();
  failed_ = false;
  if (accepted_) {
    switch (opcode) {
      case kOpcodeRead:
        StartRead();
        break;
      case kOpcodeWrite:
        operation_ = Operation::kWrite;
        break;
      default:
        StartErase(opcode);
        break;
    }
  }
  const bool moves = opcode == kOpcodeRead || opcode == kOpcodeWrite;
  // Recorded after the switch, because StartErase can still take back accepted_.
  events_.push_back({FlashSequencerEvent::Kind::kCommand, clock_.Now(), value & kAddressMask,
                     opcode, moves ? registers_.Peek(config_.registers.count) & kCountMask : 0,
                     accepted_, held_});
}

void FlashSequencer::StartRead() {
  operation_ = Operation::kRead;
  pending_ = false;
  // The first word is fetched without waiting for a data read. With a count of 0 nothing is
  // latched, and the data register keeps its old word.
  if (remaining_ != 0) Fetch();
}

void FlashSequencer::StartErase(uint32_t opcode) {
  const bool sector = opcode == kOpcodeEraseSector;
  const uint32_t bytes = sector ? kSectorBytes : 0;
  const auto& erases = flash_.config().erases;
  // An entry of 0 bytes stands for the erase of the whole part. A part without a fitting entry
  // gets the command refused.
  const auto erase = std::find_if(erases.begin(), erases.end(),
                                  [bytes](const SpiFlashErase& e) { return e.bytes == bytes; });
  if (erase == erases.end()) {
    accepted_ = false;
    return;
  }
  const uint32_t size = static_cast<uint32_t>(flash_.bytes().size());
  // The address wraps at the part's size, then drops to the start of its sector: with 4 KB sectors
  // and a 1 MB part, 0x101234 becomes 0x1000. The mask needs a sector size that is a power of two.
  eraseFirst_ = sector ? address_ % size & ~(kSectorBytes - 1) : 0;
  eraseBytes_ = sector ? kSectorBytes : size;
  operation_ = Operation::kErase;
  Started();
  flash_.EraseNow(clock_, erase->opcode, eraseFirst_);
}

void FlashSequencer::Fetch() {
  const uint32_t count = std::min(kWordBytes, remaining_);
  latched_ = 0;
  // The lowest address goes into the lowest byte: 11 22 33 44 gives 0x44332211. A count of 6 takes
  // two fetches, and the second leaves the upper two bytes zero.
  for (uint32_t i = 0; i < count; ++i) latched_ |= uint32_t{flash_.Byte(address_ + i)} << 8 * i;
  address_ += count;
  remaining_ -= count;
  pending_ = true;
  busyUntil_ = clock_.Now() + config_.wordNanoseconds;
  Started();
}

void FlashSequencer::TakeData() {
  if (operation_ != Operation::kRead || !pending_ || Busy()) return;  // the last word stays
  // The latched word is handed over before the next Fetch overwrites it.
  registers_.Poke(config_.registers.data, latched_);
  pending_ = false;
  if (remaining_ != 0)
    Fetch();
  else
    operation_ = Operation::kNone;
}

void FlashSequencer::Program(uint32_t value) {
  if (operation_ != Operation::kWrite || remaining_ == 0 || Busy())
    return;  // not expected: dropped
  const uint32_t count = std::min(kWordBytes, remaining_);
  std::array<uint8_t, kWordBytes> bytes{};
  for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(value >> 8 * i);
  const std::span<const uint8_t> word(bytes.data(), count);
  flash_.ProgramNow(address_, word);
  // Programming flash can only clear bits, so a byte that was not erased reads back different:
  // 0xF0 over 0x0F gives 0x00. The failure lasts over later words until the next command.
  for (uint32_t i = 0; i < count; ++i) failed_ = failed_ || flash_.Byte(address_ + i) != bytes[i];
  // Recorded before the address moves on, so that the event names this word's own address.
  events_.push_back(
      {FlashSequencerEvent::Kind::kWord, clock_.Now(), address_, kOpcodeWrite, count, true, held_});
  address_ += count;
  remaining_ -= count;
  busyUntil_ = clock_.Now() + config_.wordNanoseconds;
  Started();
  if (remaining_ == 0) operation_ = Operation::kNone;
}

// Counts each fetched word, programmed word and started erase. With 2 set, two operations finish
// and the third stays busy.
void FlashSequencer::Started() {
  if (!operationsBeforeHang_) return;
  if (*operationsBeforeHang_ == 0) {
    neverComplete_ = true;
    operationsBeforeHang_.reset();
  } else {
    --*operationsBeforeHang_;
  }
}

void FlashSequencer::Semaphore(uint32_t value) {
  using Kind = FlashSequencerEvent::Kind;
  const bool asked = (value & kSemaphoreBit) != 0;
  if (asked && !held_) {
    held_ = !withholdSemaphore_;
    events_.push_back({held_ ? Kind::kSemaphoreTaken : Kind::kSemaphoreRefused, clock_.Now()});
  } else if (!asked && held_) {
    held_ = false;
    events_.push_back({Kind::kSemaphoreReleased, clock_.Now()});
  }
  // Replaces the bit as written, so that a driver whose request was refused reads back 0.
  registers_.Poke(config_.registers.semaphore, held_ ? kSemaphoreBit : 0);
}

}  // namespace hwxsim
