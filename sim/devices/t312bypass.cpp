// A bypass board's controller on port 0's software-definable pins.
#include <algorithm>
#include <array>

#include "hwxsim/t312.h"

namespace hwxsim {
namespace {

using namespace t312;

// The controller's lines on the pins, per board: level bits of the pin
// register; a pin's direction bit is 8 places higher.
struct BypassBoard {
  uint16_t device;
  uint32_t sdi;  // data to the controller
  uint32_t sck;  // clock
  uint32_t sdo;  // data from the controller
};
constexpr std::array<BypassBoard, 2> kBypassBoards = {{
    {HWX_T312_BYPASS_DEVICE_ID, 0x01, 0x80, 0x40},
    {HWX_T314_BYPASS_DEVICE_ID, 0x01, 0x04, 0x02},
}};
constexpr unsigned kDirectionShift = 8;
constexpr uint8_t kBypassPort = 0;

const BypassBoard* BoardOf(uint16_t device) {
  const auto row = std::find_if(kBypassBoards.begin(), kBypassBoards.end(),
                                [device](const BypassBoard& row) { return row.device == device; });
  return row == kBypassBoards.end() ? nullptr : &*row;
}

bool IsOutput(uint32_t sdp, uint32_t pin) { return (sdp & pin << kDirectionShift) != 0; }

// The line's level: the pin's when it drives it, else high.
bool Line(uint32_t sdp, uint32_t pin) { return !IsOutput(sdp, pin) || (sdp & pin) != 0; }

}  // namespace

void T312Model::MakeBypass() {
  if (BoardOf(config_.device) != nullptr) bypass_.emplace(config_.bypass);
}

void T312Model::DriveBypass(uint8_t port) {
  if (!bypass_ || port != kBypassPort) return;
  const BypassBoard& board = *BoardOf(config_.device);
  const uint32_t sdp = ports_[port].registers.Peek(kSdp);
  bypass_->Drive(Line(sdp, board.sdi), Line(sdp, board.sck));
}

uint32_t T312Model::BypassPins(uint8_t port, uint32_t sdp) {
  if (!bypass_ || port != kBypassPort) return sdp;
  const BypassBoard& board = *BoardOf(config_.device);
  if (IsOutput(sdp, board.sdo)) return sdp;
  return bypass_->sdo() ? sdp | board.sdo : sdp & ~board.sdo;
}

}  // namespace hwxsim
