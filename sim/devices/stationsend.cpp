// The scripted station's way out: every frame it sends (scripted frames,
// echoes, PTP messages) leaves through here.
#include "hwxsim/station.h"

namespace hwxsim {

// A frame leaves while the port at the far end shows the link; it is
// delivered when the same cable is still in at the end of its delay.
void Station::Emit(hwxsim::Frame frame) {
  const uint64_t time = clock_->Now();
  const PortEndpoint* port = partner();
  if (port == nullptr || port->LinkSpeed() == 0) {
    ++lost_;
    return;
  }
  Carry(frame, [this, time](bool arrived, const hwxsim::Frame& carried) {
    if (!arrived) {
      ++lost_;
      return;
    }
    delivered_.push_back({.time = time, .bytes = carried.bytes, .badFcs = carried.badFcs});
  });
}

}  // namespace hwxsim
