// A T312 port's frames onto its cable, and the "frame" records of every
// frame that crosses a cable or loops back.
#include "hwxsim/machine.h"
#include "t312datapath.h"

namespace hwxsim {

using namespace t312;

// Without link the frame is lost; without a cable the far end absorbs it.
void T312Model::PutOnWire(uint8_t port, uint64_t queue, const Frame& frame) {
  Endpoint& end = ports_[port].end;
  if (!end.cabled() || (LinkStatus(port) & kLinksUp) == 0) return;
  LogFrame(port, queue, frame);
  end.Send(frame);
}

void T312Model::LogFrame(uint8_t port, uint64_t queue, const Frame& frame) const {
  if (!machine().log().records("frame")) return;
  Record("frame", port, queue, FrameDigest(frame.bytes), static_cast<unsigned>(frame.bytes.size()),
         frame.badFcs);
}

}  // namespace hwxsim
