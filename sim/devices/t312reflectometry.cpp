// The copper PHY's reflectometry on MDIO device 30; see t312reflectometry.h.
#include "t312reflectometry.h"

#include <array>

namespace hwxsim::t312 {
namespace {

constexpr unsigned kNibbleBits = 4;
constexpr unsigned kDistanceShift = 8;
constexpr uint16_t kTenthsPerMetre = 10;

// The outside 10G PHY's fault code of each fault kind (0 none, 1 short,
// 2 open, 3 test error, 4 impedance mismatch): 4 a short, 7 an open, 1-3
// impedance faults.
constexpr std::array<uint16_t, 5> kFaultCodes{0, 4, 7, 1, 2};
// The outside vendor's nibble of each kind: bit 1 a fault, bit 0 a short.
constexpr std::array<uint16_t, 5> kCableTestNibbles{0, 3, 2, 2, 2};

// One nibble per pair, pair A in bits 3-0.
uint16_t Nibbles(const CablePairs& pairs, const std::array<uint16_t, 5>& byKind) {
  uint16_t status = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const uint8_t kind = pairs[i].fault;
    const uint16_t nibble = kind < byKind.size() ? byKind[kind] : byKind.back();
    status = static_cast<uint16_t>(status | nibble << (kNibbleBits * i));
  }
  return status;
}

}  // namespace

bool Reflectometry::Running(const VirtualClock& time) const {
  return endsAt_ && (never_ || time.Now() < *endsAt_);
}

void Reflectometry::Start(const VirtualClock& time, bool cableTest) {
  endsAt_ = time.Now() + runNanoseconds_;
  cableTest_ = cableTest;
  spoiled_ = spoiledRuns_ != 0;
  if (spoiled_) --spoiledRuns_;
}

uint16_t Reflectometry::Result(uint16_t number) const {
  if (number == kReflectometryStatus) return Nibbles(Found(), kFaultCodes);
  const unsigned offset = number - kReflectometryDistanceA;
  if (offset % 2 != 0) return 0;
  return static_cast<uint16_t>(Found()[offset / 2].metres << kDistanceShift);
}

uint16_t Reflectometry::CableTestResult(uint16_t number) const {
  if (number == kCableTestStatus) return Nibbles(Found(), kCableTestNibbles);
  return static_cast<uint16_t>(Found()[number - kCableTestLengthA].metres * kTenthsPerMetre);
}

uint16_t Reflectometry::Read(unsigned device, uint16_t number, VirtualClock& time) {
  if (device != kReflectometryDevice) return phy_.Read(device, number, time);
  if (number == kReflectometryControl) return Running(time) ? kReflectometryStart : 0;
  if (number >= kReflectometryStatus && number <= kReflectometryDistanceD) return Result(number);
  if (cableTest_ && number >= kCableTestStatus && number <= kCableTestLengthD)
    return CableTestResult(number);
  const uint16_t own = phy_.Read(device, number, time);
  if (number != kCableTestControl) return own;
  const bool busy = cableTest_ && Running(time);
  return static_cast<uint16_t>((own & ~kCableTestStart) | (busy ? kCableTestStart : 0));
}

void Reflectometry::Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) {
  if (device == kReflectometryDevice && number == kReflectometryControl &&
      (value & kReflectometryStart) != 0) {
    Start(time, false);
    return;
  }
  if (device == kReflectometryDevice && number == kCableTestControl &&
      (value & kCableTestStart) != 0) {
    Start(time, true);
    return;
  }
  phy_.Write(device, number, value, time);
}

}  // namespace hwxsim::t312
