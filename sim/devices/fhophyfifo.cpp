#include "hwxsim/fhophyfifo.h"

#include <algorithm>

#include "hwxsim/clock.h"

namespace hwxsim {

namespace {
constexpr unsigned kPmaDevice = 1;
constexpr uint16_t kIdentifierRegister = 2;
constexpr uint16_t kResetHigh = 0x20;
constexpr uint16_t kResetLow = 0x10;
}  // namespace

bool FhoPhyFifo::Owns(unsigned device, uint16_t number) const {
  if (device == kPmaDevice) return number == kIdentifierRegister;
  return device == kFifoDevice &&
         (number == kThresholdHigh || number == kThresholdLow || number == kUsage);
}

uint16_t FhoPhyFifo::Read(unsigned device, uint16_t number, VirtualClock& time) {
  if (device == kPmaDevice) return kIdentifier;
  Update(time);
  if (number == kThresholdHigh) return high_;
  if (number == kThresholdLow) return low_;
  return usage_;
}

void FhoPhyFifo::Write(unsigned device, uint16_t number, uint16_t value, VirtualClock& time) {
  if (device == kPmaDevice || number == kUsage) return;
  (number == kThresholdHigh ? high_ : low_) = value;
  Drain(time);
}

void FhoPhyFifo::Reset() {
  high_ = kResetHigh;
  low_ = kResetLow;
  level_ = 0;
  usage_ = 0;
  seen_ = framesSent_ ? framesSent_() : 0;
}

// The frames sent so far have left the FIFO.
void FhoPhyFifo::Drain(VirtualClock& time) {
  seen_ = framesSent_ ? framesSent_() : 0;
  lastFrameAt_ = time.Now();
  level_ = 0;
  usage_ = 0;
}

bool FhoPhyFifo::BelowHighThreshold(VirtualClock& time) {
  Update(time);
  return usage_ < high_;
}

// The frames sent since the last look fill the FIFO as one burst, after it
// emptied when the port was idle long enough.
void FhoPhyFifo::Update(VirtualClock& time) {
  const uint64_t now = time.Now();
  const uint64_t sent = framesSent_ ? framesSent_() : 0;
  seen_ = std::min(seen_, sent);  // the counters were reset
  const uint64_t burst = sent - seen_;
  seen_ = sent;
  if (now - lastFrameAt_ >= kIdleNanoseconds) level_ = 0;
  if (burst != 0) {
    lastFrameAt_ = now;
    if (!stuck_) level_ = static_cast<uint16_t>(std::min<uint64_t>(kEntries, level_ + burst));
  }
  usage_ = std::max(usage_, level_);
}

}  // namespace hwxsim
