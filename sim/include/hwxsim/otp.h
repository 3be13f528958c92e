// A one-time-programmable memory (OTP) as a device carries it: access units
// (4 bytes by default) that are read and programmed whole, least significant
// byte at the lowest address, and a lock bit per group of units.
//
// Programming can only set bits: a unit holds the OR of what it held and
// what was programmed, and a program that wanted a set bit cleared is
// reported as not taken. Once a group's lock bit is set (it never clears),
// the group refuses programs. The last 16 bytes are ordinary storage, taking
// any value, as the device keeps its own data there; lock bits do not guard
// them.
//
// A family reaches the part through its own primitives (availability, unit
// read and program, lock-bit read and set); tests look at the store and the
// log of programs and locks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hwxsim {

struct OtpConfig {
  uint32_t unitBytes = 4;     // 1 to 4
  uint32_t units = 64;        // at least 1
  uint32_t unitsPerLock = 2;  // at least 1
};

// A program or a lock the part took or refused, in order.
struct OtpEvent {
  enum class Kind { kProgram, kLock };
  Kind kind;
  uint32_t offset = 0;  // the unit's byte offset; for a lock, its group's first byte
  uint32_t value = 0;   // what was programmed
  bool taken = false;
};

class Otp {
 public:
  static constexpr uint32_t kStorageBytes = 16;  // the tail of ordinary storage

  // A new part is all zeros and unlocked. Throws std::invalid_argument for a
  // configuration outside the ranges above.
  explicit Otp(const OtpConfig& config);

  const OtpConfig& config() const { return config_; }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  uint32_t lockGroupBytes() const { return config_.unitBytes * config_.unitsPerLock; }

  // The family's side. Offsets are byte offsets of a unit (a multiple of the
  // unit size inside the part); others are refused. A read that fails gives
  // nothing.
  std::optional<uint32_t> ReadUnit(uint32_t offset) const;
  // Whether the unit holds value afterwards (refused units keep theirs).
  bool ProgramUnit(uint32_t offset, uint32_t value);
  // The lock bit of the group that holds the byte at offset (FALSE past the
  // last whole group).
  bool Locked(uint32_t offset) const;
  // Sets that lock bit; false when offset lies past the last whole group.
  bool Lock(uint32_t offset);

  // The store and the log, as tests see them.
  std::span<const uint8_t> bytes() const { return bytes_; }
  // Replaces the contents from byte 0 (the rest zero) without programming;
  // throws std::invalid_argument when they do not fit.
  void Load(std::span<const uint8_t> bytes);
  const std::vector<OtpEvent>& events() const { return events_; }

  // Fault knobs: the device has no OTP (its family says so); reads of the
  // unit at offset fail (nothing: none do).
  void SetPresent(bool present) { present_ = present; }
  bool present() const { return present_; }
  void FailReadAt(std::optional<uint32_t> offset) { failingRead_ = offset; }

 private:
  bool IsUnit(uint32_t offset) const;
  uint32_t Unit(uint32_t offset) const;
  uint32_t LockGroups() const { return config_.units / config_.unitsPerLock; }

  OtpConfig config_;
  std::vector<uint8_t> bytes_;
  std::vector<bool> locks_;
  std::vector<OtpEvent> events_;
  bool present_ = true;
  std::optional<uint32_t> failingRead_;
};

}  // namespace hwxsim
