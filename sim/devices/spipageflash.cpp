/*
 * Simulates an SPI flash part whose commands arrive bit by bit through the base class. Select
 * resets the command state, Decode turns the first byte into a phase, and Sampled moves on through
 * address, dummy byte and data as whole fields arrive. Programs and erases do not touch the array
 * while their bytes come in: Deselect starts them as timed operations, and their end changes the
 * contents and calls the observers. A page-size change is only noted and comes into force at
 * PowerCycle.
 */
#include "hwxsim/spipageflash.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

namespace hwxsim {
namespace {

constexpr unsigned kAddressBits = 24;
constexpr uint32_t kSmallestPart = 0x1000;
constexpr uint32_t kLargestPart = 0x1000000;

// Hands its argument back so that the constructor can check it inside the initializer list; a bad
// config throws before the object exists.
const SpiPageFlashConfig& Checked(const SpiPageFlashConfig& config) {
  if (!std::has_single_bit(config.bytes) || config.bytes < kSmallestPart ||
      config.bytes > kLargestPart)
    throw std::invalid_argument("a page flash part holds a power of two from 4 KB to 16 MB, not " +
                                std::to_string(config.bytes) + " bytes");
  if (config.identification.empty())
    throw std::invalid_argument("a page flash part answers its identification with some bytes");
  // With eight pages a block, larger pages of 528 bytes need 4224 bytes, so a part of 4096 bytes
  // is refused.
  if (!std::has_single_bit(config.pageBytes) || config.largerPageBytes < config.pageBytes ||
      config.largerPageBytes * SpiPageFlash::kBlockPages > config.bytes)
    throw std::invalid_argument("a page flash part's pages are a power of two, the larger ones no "
                                "smaller, and a block of eight fits the part");
  return config;
}

}  // namespace

SpiPageFlash::SpiPageFlash(const SpiPageFlashConfig& config)
    : config_(Checked(config)),
      bytes_(config.bytes, 0xFF),
      binaryPages_(config.binaryPages),
      binaryPagesNext_(config.binaryPages) {}

uint8_t SpiPageFlash::status() const {
  return static_cast<uint8_t>((busy() ? 0 : kStatusReady) |
                              (eraseErrorShown_ ? kStatusEraseError : 0) |
                              (config_.sectorProtection ? kStatusProtected : 0) |
                              (binaryPages_ ? kStatusBinaryPages : 0));
}

void SpiPageFlash::Load(std::span<const uint8_t> bytes) { Replace(bytes_, bytes, "a flash image"); }

void SpiPageFlash::PowerCycle() {
  // The pending operation goes first, so its end cannot change the array after the power cycle.
  // The contents themselves stay.
  AbandonOperation();
  phase_ = Phase::Idle;
  pending_.clear();
  binaryPages_ = binaryPagesNext_;
}

void SpiPageFlash::Select() {
  phase_ = Phase::Opcode;
  opcode_ = 0;
  pending_.clear();
  sequence_.clear();
}

void SpiPageFlash::Sampled() {
  switch (phase_) {
    case Phase::Opcode:
      if (const std::optional<uint8_t> opcode = TakeByte()) Decode(*opcode);
      break;
    case Phase::Address:
      if (fieldBits() == kAddressBits) {
        address_ = Index(field());
        ClearField();
        if (opcode_ == kArrayRead) {
          phase_ = Phase::ReadData;
          StartOutput(bytes_[address_]);
        } else {
          // A block erase also waits in WriteData, though it needs no data: Deselect takes that
          // phase as proof that the whole address came in.
          phase_ = opcode_ == kPageRead ? Phase::Dummy : Phase::WriteData;
        }
      }
      break;
    case Phase::Dummy:
      if (TakeByte()) {
        phase_ = Phase::ReadData;
        StartOutput(bytes_[address_]);
      }
      break;
    case Phase::WriteData:
      if (const std::optional<uint8_t> value = TakeByte()) Buffer(*value);
      break;
    default:
      break;
  }
}

void SpiPageFlash::Decode(uint8_t opcode) {
  phase_ = Phase::Idle;
  // While an operation runs, other commands leave the phase Idle, so the rest of their bits are
  // ignored until the next Select.
  if (busy() && opcode != kPageStatus) return;
  opcode_ = opcode;
  switch (opcode) {
    case kIdentify:
      phase_ = Phase::Identify;
      answerIndex_ = 0;
      // Leaves the index at 1, so NextOutput goes on with the second byte. Checked has made sure
      // that there is a first.
      StartOutput(config_.identification[answerIndex_++]);
      return;
    case kPageStatus:
      phase_ = Phase::ReadStatus;
      StartOutput(status());
      return;
    case kPageRead:
    case kArrayRead:
    case kPageProgram:
    case kBlockErase:
      phase_ = Phase::Address;
      return;
    case kChipErase:
    case kConfigure:
      phase_ = Phase::WriteData;  // the bytes of the command's sequence
      return;
    default:
      return;
  }
}

// A program's bytes wrap inside their page; a sequence's are kept in order.
void SpiPageFlash::Buffer(uint8_t value) {
  if (opcode_ != kPageProgram) {
    sequence_.push_back(value);
    return;
  }
  pending_.push_back({address_, value});
  const uint32_t page = PageSize();
  // With 512-byte pages, address 1023 is followed by 512. If the page size does not divide the
  // part, the last page is cut short, and min holds the address at the part's last byte.
  address_ = std::min(address_ - address_ % page + (address_ + 1) % page, byteCount() - 1);
}

uint32_t SpiPageFlash::PageSize() const {
  return PageAddressed() ? config_.largerPageBytes : config_.pageBytes;
}

uint32_t SpiPageFlash::Index(uint32_t address) const {
  if (!PageAddressed()) return address % byteCount();
  // The byte field is as wide as the larger page needs: 10 bits for 528. Address 0xC05 is then
  // page 3, byte 5, index 3 * 528 + 5 = 1589.
  const auto byteBits = static_cast<unsigned>(std::bit_width(config_.largerPageBytes - 1));
  const uint32_t page = address >> byteBits;
  const uint32_t byte = address & ((1u << byteBits) - 1);
  return static_cast<uint32_t>((uint64_t{page} * config_.largerPageBytes + byte) % byteCount());
}

void SpiPageFlash::StartBlockErase(VirtualClock& clock) {
  const uint32_t block = kBlockPages * PageSize();
  const uint32_t start = address_ - address_ % block;
  const uint32_t bytes = std::min(block, byteCount() - start);
  StartOperation(clock, config_.blockEraseNanoseconds, [this, start, bytes] {
    // The knob is read when the erase ends, so setting it midway still counts. The contents then
    // stay as they were.
    if (!eraseError_)
      std::fill_n(bytes_.begin() + start, bytes, uint8_t{0xFF});
    eraseErrorShown_ = eraseError_;
    if (eraseObserver_) eraseObserver_(start, bytes, eraseError_);
  });
}

bool SpiPageFlash::Outputting() const {
  return phase_ == Phase::ReadData || phase_ == Phase::ReadStatus || phase_ == Phase::Identify;
}

uint8_t SpiPageFlash::NextOutput() {
  if (phase_ == Phase::ReadStatus) return status();
  if (phase_ == Phase::Identify)
    return config_.identification[answerIndex_++ % config_.identification.size()];
  address_ = (address_ + 1) % byteCount();
  return bytes_[address_];
}

// What a command asked for starts when chip select rises after whole bytes.
void SpiPageFlash::Deselect(VirtualClock& clock) {
  const Phase phase = phase_;
  phase_ = Phase::Idle;
  // A command cut off inside a byte does nothing.
  if (fieldBits() != 0 || busy()) return;
  if (phase == Phase::WriteData && opcode_ == kBlockErase) return StartBlockErase(clock);
  if (phase != Phase::WriteData) return;
  const auto sequenceIs = [this](const std::array<uint8_t, 3>& bytes) {
    // Given both ends, std::equal also compares lengths, so a longer or shorter sequence does not
    // match.
    return std::equal(sequence_.begin(), sequence_.end(), bytes.begin(), bytes.end());
  };
  if (opcode_ == kPageProgram && !pending_.empty()) {
    StartOperation(clock, config_.programNanoseconds, [this, bytes = std::move(pending_)] {
      for (const PendingByte& byte : bytes) bytes_[byte.address] = byte.value;
      if (programObserver_)
        programObserver_(bytes.front().address, static_cast<uint32_t>(bytes.size()));
    });
    pending_.clear();
  } else if (opcode_ == kChipErase && sequenceIs(kChipEraseBytes)) {
    StartOperation(clock, config_.eraseNanoseconds, [this] {
      if (!eraseError_) std::fill(bytes_.begin(), bytes_.end(), uint8_t{0xFF});
      eraseErrorShown_ = eraseError_;
      if (eraseObserver_) eraseObserver_(0, byteCount(), eraseError_);
    });
  } else if (opcode_ == kConfigure && sequenceIs(kBinaryPagesBytes)) {
    binaryPagesNext_ = true;
  }
}

}  // namespace hwxsim
