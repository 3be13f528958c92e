// The scripted station at the far end of a T312 port's cable: it records
// what reaches it, echoes as a responder would, and sends frames at given
// virtual times.
#include <algorithm>

#include "hwxsim/machine.h"
#include "hwxsim/t312.h"

namespace hwxsim {

namespace {

constexpr size_t kAddressBytes = 6;

}  // namespace

void T312Station::SendAt(uint64_t time, std::vector<uint8_t> bytes, bool badFcs) {
  model_->machine().clock().Schedule(
      time, [this, bytes = std::move(bytes), badFcs] { Emit({.bytes = bytes, .badFcs = badFcs}); });
}

void T312Station::ClearRecords() {
  received_.clear();
  delivered_.clear();
  lost_ = 0;
}

// An echo goes back to the frame's source from the station's own address; a
// frame too short to hold both addresses is not echoed.
void T312Station::Take(const Frame& frame) {
  received_.push_back(frame);
  TakePtp(frame);
  if (echoesLeft_ == 0 || frame.bytes.size() < 2 * kAddressBytes) return;
  if (echoesLeft_) --*echoesLeft_;
  Frame echo = frame;
  std::copy_n(frame.bytes.begin() + kAddressBytes, kAddressBytes, echo.bytes.begin());
  std::copy(config_.address.begin(), config_.address.end(), echo.bytes.begin() + kAddressBytes);
  Emit(std::move(echo));
}

void T312Station::Emit(Frame frame) {
  frame.time = model_->machine().clock().Now();
  model_->SendFromStation(port_, frame);
}

}  // namespace hwxsim
