// The copper PHY's reflectometry on MDIO device 30; see t312reflectometry.h.
#include "t312reflectometry.h"

namespace hwxsim::t312 {
namespace {

constexpr unsigned kNibbleBits = 4;
constexpr unsigned kDistanceShift = 8;

}  // namespace

bool Reflectometry::Running(const VirtualClock& time) const {
  return endsAt_ && (never_ || time.Now() < *endsAt_);
}

// The status holds pair A's fault kind in bits 15-12 down to pair D's in
// bits 3-0; the distance registers hold each pair's metres in their high byte.
uint16_t Reflectometry::Result(uint16_t number) const {
  if (number == kReflectometryStatus) {
    uint16_t status = 0;
    for (const T312CablePair& pair : pairs_)
      status = static_cast<uint16_t>(status << kNibbleBits | (pair.fault & 0xF));
    return status;
  }
  const unsigned offset = number - kReflectometryDistanceA;
  if (offset % 2 != 0) return 0;
  return static_cast<uint16_t>(pairs_[offset / 2].metres << kDistanceShift);
}

uint16_t Reflectometry::Read(unsigned device, uint16_t number, VirtualClock& time) {
  if (device != kReflectometryDevice) return phy_.Read(device, number, time);
  if (number == kReflectometryControl) return Running(time) ? kReflectometryStart : 0;
  if (number >= kReflectometryStatus && number <= kReflectometryDistanceD) return Result(number);
  return phy_.Read(device, number, time);
}

void Reflectometry::Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) {
  if (device == kReflectometryDevice && number == kReflectometryControl &&
      (value & kReflectometryStart) != 0) {
    endsAt_ = time.Now() + kReflectometryNanoseconds;
    return;
  }
  phy_.Write(device, number, value, time);
}

}  // namespace hwxsim::t312
