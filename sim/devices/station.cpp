// The scripted station at the far end of a port's cable: it records what
// reaches it, echoes as a responder would, and sends frames at given
// virtual times.
#include "hwxsim/station.h"

#include <algorithm>
#include <stdexcept>

namespace hwxsim {

void Station::SendAt(uint64_t time, std::vector<uint8_t> bytes, bool badFcs) {
  clock_->Schedule(time, [this, bytes = std::move(bytes), badFcs] {
    Emit({.bytes = bytes, .badFcs = badFcs});
  });
}

void Station::ClearRecords() {
  received_.clear();
  delivered_.clear();
  lost_ = 0;
}

uint32_t Station::LinkSpeed() const {
  const std::optional<CabledLink> link = Link();
  return link ? link->SpeedAt(clock_->Now()) : 0;
}

// An echo goes back to the frame's source from the station's own address; a
// frame too short to hold both addresses is not echoed. What the station
// sends may come straight back (a line loopback), so the frame taken is its
// own copy.
void Station::Receive(const hwxsim::Frame& arrived) {
  hwxsim::Frame frame = arrived;
  if (receiveFaults().Take(frame)) return;
  received_.push_back({.time = clock_->Now(), .bytes = frame.bytes, .badFcs = frame.badFcs});
  TakePtp(frame.bytes);
  if (echoesLeft_ == 0 || frame.bytes.size() < 2 * kMacAddressBytes) return;
  if (echoesLeft_) --*echoesLeft_;
  std::copy_n(frame.bytes.begin() + kMacAddressBytes, kMacAddressBytes, frame.bytes.begin());
  std::copy(config_.address.begin(), config_.address.end(), frame.bytes.begin() + kMacAddressBytes);
  Emit(std::move(frame));
}

Station& AttachStation(std::unique_ptr<Station>& slot, PortEndpoint& end, VirtualClock& clock,
                       const StationConfig& config, Cable cable) {
  if (end.cabled()) throw std::invalid_argument("the port has a cable already");
  if (slot)
    slot->Configure(config);
  else
    slot = std::make_unique<Station>(clock, config);
  Connect(end, *slot, cable, clock);
  return *slot;
}

}  // namespace hwxsim
