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

const SpiPageFlashConfig& Checked(const SpiPageFlashConfig& config) {
  if (!std::has_single_bit(config.bytes) || config.bytes < kSmallestPart ||
      config.bytes > kLargestPart)
    throw std::invalid_argument("a page flash part holds a power of two from 4 KB to 16 MB, not " +
                                std::to_string(config.bytes) + " bytes");
  if (config.identification.empty())
    throw std::invalid_argument("a page flash part answers its identification with some bytes");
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
                              (binaryPages_ ? kStatusBinaryPages : 0));
}

void SpiPageFlash::Load(std::span<const uint8_t> bytes) { Replace(bytes_, bytes, "a flash image"); }

void SpiPageFlash::PowerCycle() {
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
        address_ = field() % byteCount();
        ClearField();
        phase_ = opcode_ == kPageRead ? Phase::Dummy : Phase::WriteData;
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
  if (busy() && opcode != kPageStatus) return;
  opcode_ = opcode;
  switch (opcode) {
    case kIdentify:
      phase_ = Phase::Identify;
      answerIndex_ = 0;
      StartOutput(config_.identification[answerIndex_++]);
      return;
    case kPageStatus:
      phase_ = Phase::ReadStatus;
      StartOutput(status());
      return;
    case kPageRead:
    case kPageProgram:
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
  address_ = address_ - address_ % kPageBytes + (address_ + 1) % kPageBytes;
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
  if (phase != Phase::WriteData || fieldBits() != 0 || busy()) return;
  const auto sequenceIs = [this](const std::array<uint8_t, 3>& bytes) {
    return std::equal(sequence_.begin(), sequence_.end(), bytes.begin(), bytes.end());
  };
  if (opcode_ == kPageProgram && !pending_.empty()) {
    StartOperation(clock, config_.programNanoseconds, [this, bytes = std::move(pending_)] {
      for (const PendingByte& byte : bytes) bytes_[byte.address] = byte.value;
    });
    pending_.clear();
  } else if (opcode_ == kChipErase && sequenceIs(kChipEraseBytes)) {
    StartOperation(clock, config_.eraseNanoseconds, [this] {
      if (!eraseError_) std::fill(bytes_.begin(), bytes_.end(), uint8_t{0xFF});
      eraseErrorShown_ = eraseError_;
    });
  } else if (opcode_ == kConfigure && sequenceIs(kBinaryPagesBytes)) {
    binaryPagesNext_ = true;
  }
}

}  // namespace hwxsim
