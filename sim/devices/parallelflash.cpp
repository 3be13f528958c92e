/*
 * Simulates a parallel flash part with either JEDEC or program-verify commands. Writes step a
 * state machine that recognises command sequences; a complete one sets a timed operation going
 * through Start. The stored bytes change when that clock event runs Program or Erase, and reads
 * before then return polling status instead of data. JEDEC parts with pages first gather bytes in
 * page_, under a timer of its own.
 */
#include "hwxsim/parallelflash.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <utility>

namespace hwxsim {

namespace {

constexpr uint32_t kSmallestPart = 0x8000;
constexpr uint32_t kLargestPart = 0x1000000;
constexpr uint32_t kCommandAddressMask = 0x7FFF;
constexpr uint32_t kUnlockAddress1 = 0x5555;
constexpr uint32_t kUnlockAddress2 = 0x2AAA;
constexpr uint8_t kUnlockData1 = 0xAA;
constexpr uint8_t kUnlockData2 = 0x55;

// JEDEC commands.
constexpr uint8_t kIdentify = 0x90;
constexpr uint8_t kExitIdentify = 0xF0;
constexpr uint8_t kProgram = 0xA0;
constexpr uint8_t kEraseSetup = 0x80;
constexpr uint8_t kChipErase = 0x10;
// Program-verify commands.
constexpr uint8_t kProgramSetup = 0x40;
constexpr uint8_t kProgramVerify = 0xC0;
constexpr uint8_t kEraseCommand = 0x20;
constexpr uint8_t kEraseVerify = 0xA0;
constexpr uint8_t kReadArray = 0x00;
constexpr uint8_t kReset = 0xFF;

constexpr uint8_t kErased = 0xFF;
constexpr uint8_t kToggleBit = 0x40;
constexpr uint8_t kDataPollBit = 0x80;

void Check(const ParallelFlashConfig& config) {
  if (!std::has_single_bit(config.bytes) || config.bytes < kSmallestPart ||
      config.bytes > kLargestPart)
    throw std::invalid_argument("a parallel flash part is a power of two from 32 KB to 16 MB");
  // A page size of 0 means byte programming; LoadPage's mask needs a power of two.
  if (config.pageBytes != 0 &&
      (config.commands != ParallelFlashCommands::kJedec || !std::has_single_bit(config.pageBytes) ||
       config.pageBytes > config.bytes))
    throw std::invalid_argument("pages are a power of two of a JEDEC part");
}

bool IsCommandAddress(uint32_t address, uint32_t expected) {
  // Just the low 15 address bits count, so 0xD555 also matches 0x5555.
  return (address & kCommandAddressMask) == expected;
}

}  // namespace

ParallelFlash::ParallelFlash(VirtualClock& clock, const ParallelFlashConfig& config)
    : clock_(clock), config_((Check(config), config)), bytes_(config.bytes, kErased) {}

ParallelFlash::~ParallelFlash() {
  // Both callbacks capture this and must not run after the part is gone.
  if (loadEnd_) clock_.Cancel(*loadEnd_);
  if (operation_) clock_.Cancel(*operation_);
}

void ParallelFlash::Load(std::span<const uint8_t> bytes) {
  if (bytes.size() > bytes_.size())
    throw std::invalid_argument("the contents do not fit the parallel flash part");
  std::fill(std::copy(bytes.begin(), bytes.end(), bytes_.begin()), bytes_.end(), kErased);
}

uint32_t ParallelFlash::WindowRead(uint64_t offset, unsigned width) {
  uint32_t value = 0;
  for (unsigned byte = 0; byte < width; ++byte)
    value |= uint32_t{ReadByte(static_cast<uint32_t>((offset + byte) % bytes_.size()))}
             << (8 * byte);
  return value;
}

void ParallelFlash::WindowWrite(uint64_t offset, unsigned width, uint32_t value) {
  // Each byte is a bus write of its own, lowest address first, and steps the state machine.
  for (unsigned byte = 0; byte < width; ++byte)
    WriteByte(static_cast<uint32_t>((offset + byte) % bytes_.size()),
              static_cast<uint8_t>(value >> (8 * byte)));
}

uint8_t ParallelFlash::ReadByte(uint32_t address) {
  // Reading ends the page load, so this same read already returns the status of any program it
  // starts.
  if (state_ == State::PageLoad) EndPageLoad();
  if (busy()) {
    toggle_ = !toggle_;
    // Bit 6 flips on each read and bit 7 is the inverse of the target's: for a target of 0x80 it
    // reads 0 until the operation ends.
    return static_cast<uint8_t>((toggle_ ? kToggleBit : 0) | (~target_ & kDataPollBit));
  }
  if (identifying_) {
    if (address == 0) return static_cast<uint8_t>(config_.id >> 8);
    if (address == 1) return static_cast<uint8_t>(config_.id);
    return 0;
  }
  return bytes_[address];
}

void ParallelFlash::WriteByte(uint32_t address, uint8_t value) {
  if (!writeEnabled_ || busy()) return;
  if (config_.commands == ParallelFlashCommands::kJedec) {
    JedecWrite(address, value);
  } else {
    ProgramVerifyWrite(address, value);
  }
}

void ParallelFlash::JedecWrite(uint32_t address, uint8_t value) {
  switch (state_) {
    case State::ProgramArmed:
      state_ = State::Read;
      StartProgram({{address, value}}, config_.programNanoseconds);
      return;
    case State::PageLoad:
      LoadPage(address, value);
      return;
    case State::Unlocked2:
    case State::EraseUnlocked2:
      if (IsCommandAddress(address, kUnlockAddress1)) {
        // The erase path accepts just the chip erase command; another value returns to Read with
        // nothing erased.
        const bool erase = state_ == State::EraseUnlocked2;
        state_ = State::Read;
        if (erase && value == kChipErase) {
          StartErase();
        } else if (!erase) {
          JedecCommand(value);
        }
        return;
      }
      break;
    case State::Unlocked1:
    case State::EraseUnlocked1:
      if (IsCommandAddress(address, kUnlockAddress2) && value == kUnlockData2) {
        state_ = state_ == State::Unlocked1 ? State::Unlocked2 : State::EraseUnlocked2;
        return;
      }
      break;
    case State::Read:
    case State::EraseArmed:
    case State::EraseSetup:
      if (IsCommandAddress(address, kUnlockAddress1) && value == kUnlockData1) {
        // EraseArmed remembers the first half of an erase, whose six data bytes are 0xAA, 0x55,
        // 0x80, 0xAA, 0x55, 0x10.
        state_ = state_ == State::EraseArmed ? State::EraseUnlocked1 : State::Unlocked1;
        return;
      }
      break;
  }
  // Out of sequence: start over; 0xF0 also ends identification.
  state_ = State::Read;
  if (value == kExitIdentify) identifying_ = false;
}

void ParallelFlash::JedecCommand(uint8_t command) {
  switch (command) {
    case kIdentify:
      identifying_ = true;
      break;
    case kExitIdentify:
      identifying_ = false;
      break;
    case kProgram:
      state_ = config_.pageBytes != 0 ? State::PageLoad : State::ProgramArmed;
      page_.clear();
      break;
    case kEraseSetup:
      state_ = State::EraseArmed;
      break;
    default:
      break;
  }
}

void ParallelFlash::ProgramVerifyWrite(uint32_t address, uint8_t value) {
  // Armed states come before command decoding: after 0x40, a write of 0x90 is data to program and
  // not the identify command.
  if (state_ == State::ProgramArmed) {
    state_ = State::Read;
    StartProgram({{address, value}}, config_.programNanoseconds);
    return;
  }
  if (state_ == State::EraseSetup) {
    state_ = State::Read;
    // Erase needs the same command twice; another second byte cancels it.
    if (value == kEraseCommand) StartErase();
    return;
  }
  if (value == kIdentify) {
    identifying_ = true;
    return;
  }
  switch (value) {
    case kProgramSetup:
      state_ = State::ProgramArmed;
      break;
    case kEraseCommand:
      state_ = State::EraseSetup;
      break;
    case kProgramVerify:
    case kEraseVerify:
    case kReadArray:
    case kExitIdentify:
    case kReset:
      state_ = State::Read;  // reads give the stored bytes
      break;
    default:
      return;  // not a command: identification goes on
  }
  identifying_ = false;
}

void ParallelFlash::LoadPage(uint32_t address, uint8_t value) {
  // With 128-byte pages the mask turns 0x1234 into 0x1200, the page start.
  const uint32_t pageMask = ~(config_.pageBytes - 1);
  if (!page_.empty() && (page_.begin()->first & pageMask) != (address & pageMask)) {
    EndPageLoad();  // a write outside the page ends the load and is dropped
    return;
  }
  page_[address] = value;
  // Each byte restarts the timer, so the load ends after loadNanoseconds without a write.
  if (loadEnd_) clock_.Cancel(*loadEnd_);
  loadEnd_ = clock_.ScheduleAfter(config_.loadNanoseconds, [this] {
    // The event is already running, so it is forgotten before EndPageLoad would cancel it.
    loadEnd_.reset();
    EndPageLoad();
  });
}

void ParallelFlash::EndPageLoad() {
  if (loadEnd_) clock_.Cancel(*loadEnd_);
  loadEnd_.reset();
  state_ = State::Read;
  if (!page_.empty()) StartProgram(std::exchange(page_, {}), config_.pageNanoseconds);
}

void ParallelFlash::StartProgram(std::map<uint32_t, uint8_t> bytes, uint64_t nanoseconds) {
  // Polling compares against the byte at the highest address, not the last one written; bytes must
  // not be empty.
  const uint8_t target = bytes.rbegin()->second;
  Start(nanoseconds, target, [this, bytes = std::move(bytes)] { Program(bytes); });
}

void ParallelFlash::StartErase() {
  Start(config_.eraseNanoseconds, kErased, [this] { Erase(); });
}

void ParallelFlash::Start(uint64_t nanoseconds, uint8_t target, std::function<void()> end) {
  target_ = target;
  operation_ = clock_.ScheduleAfter(nanoseconds, [this, end = std::move(end)] {
    // Cleared first, so an observer called from end() finds no operation outstanding.
    operation_.reset();
    end();
  });
}

void ParallelFlash::Program(const std::map<uint32_t, uint8_t>& bytes) {
  uint32_t unerased = 0;
  bool failed = false;
  for (const auto& [address, value] : bytes) {
    uint8_t& stored = bytes_[address];
    // Counts bytes programmed over old data; writing 0xFF changes nothing and is left out.
    if (stored != kErased && value != kErased) ++unerased;
    // Programming can only clear bits: 0xF0 programmed with 0x3C becomes 0x30 and is reported as
    // failed.
    if (address != failingByte_) stored &= value;
    failed |= stored != value;
  }
  if (programObserver_)
    programObserver_(bytes.begin()->first, static_cast<uint32_t>(bytes.size()), unerased, failed);
}

void ParallelFlash::Erase() {
  std::optional<uint8_t> kept;
  // The fault's address may lie beyond the part, so it wraps.
  if (unerasedByte_) kept = bytes_[*unerasedByte_ % bytes_.size()];
  std::fill(bytes_.begin(), bytes_.end(), kErased);
  if (kept) bytes_[*unerasedByte_ % bytes_.size()] = *kept;
  // A kept byte that was already erased is not a failure.
  if (eraseObserver_) eraseObserver_(kept.has_value() && *kept != kErased);
}

}  // namespace hwxsim
