/*
 * Simulates one-time programmable memory, where programming sets bits but does not clear them. The
 * last kStorageBytes are the exception: they are overwritten and ignore locks. Attempts to program
 * or lock are logged with whether they took, while Load replaces the contents without a log entry.
 */
#include "hwxsim/otp.h"

#include <algorithm>
#include <stdexcept>

namespace hwxsim {

namespace {

constexpr uint32_t kWidestUnit = 4;

const OtpConfig& Checked(const OtpConfig& config) {
  if (config.unitBytes == 0 || config.unitBytes > kWidestUnit || config.units == 0 ||
      config.unitsPerLock == 0)
    throw std::invalid_argument("an OTP has units of 1 to 4 bytes, some units and lock groups");
  return config;
}

}  // namespace

// The group count rounds down: 10 units at 4 per lock give 2 locks, and the last 2 units cannot be
// locked.
Otp::Otp(const OtpConfig& config)
    : config_(Checked(config)),
      bytes_(config.unitBytes * config.units, 0),
      locks_(config.units / config.unitsPerLock, false) {}

bool Otp::IsUnit(uint32_t offset) const {
  return offset < size() && offset % config_.unitBytes == 0;
}

uint32_t Otp::Unit(uint32_t offset) const {
  uint32_t value = 0;
  for (uint32_t i = 0; i < config_.unitBytes; ++i) value |= uint32_t{bytes_[offset + i]} << 8 * i;
  return value;
}

std::optional<uint32_t> Otp::ReadUnit(uint32_t offset) const {
  if (!IsUnit(offset) || offset == failingRead_) return std::nullopt;
  return Unit(offset);
}

bool Otp::ProgramUnit(uint32_t offset, uint32_t value) {
  const uint32_t bits = 8 * config_.unitBytes;
  // Shifting a 32-bit 1 by 32 is undefined, so 4-byte units get their mask separately.
  value &= bits == 32 ? UINT32_MAX : (1u << bits) - 1;
  bool taken = false;
  if (IsUnit(offset)) {
    const bool storage = offset + kStorageBytes >= size();
    if (storage || !Locked(offset)) {
      // Outside the storage tail, stored 0b0101 programmed with 0b0011 becomes 0b0111, which
      // differs from the request and so is not taken.
      const uint32_t stored = storage ? value : Unit(offset) | value;
      for (uint32_t i = 0; i < config_.unitBytes; ++i)
        bytes_[offset + i] = static_cast<uint8_t>(stored >> 8 * i);
    }
    // Judged by reading back, so a locked unit that already holds the value counts as taken.
    taken = Unit(offset) == value;
  }
  events_.push_back({OtpEvent::Kind::kProgram, offset, value, taken});
  return taken;
}

bool Otp::Locked(uint32_t offset) const {
  const uint32_t group = offset / lockGroupBytes();
  return group < locks_.size() && locks_[group];
}

bool Otp::Lock(uint32_t offset) {
  const uint32_t group = offset / lockGroupBytes();
  const bool taken = group < locks_.size();
  if (taken) locks_[group] = true;
  events_.push_back({OtpEvent::Kind::kLock, group * lockGroupBytes(), 1, taken});
  return taken;
}

void Otp::Load(std::span<const uint8_t> bytes) {
  if (bytes.size() > bytes_.size()) throw std::invalid_argument("the contents do not fit the OTP");
  std::fill(std::copy(bytes.begin(), bytes.end(), bytes_.begin()), bytes_.end(), 0);
}

}  // namespace hwxsim
