// The simulated 10/100 controller's receive unit, the causes it and the
// command unit raise in the SCB, and their access to host memory.
#include <algorithm>

#include "fastethernetbytes.h"
#include "hwxsim/fastethernet.h"
#include "hwxsim/machine.h"
#include "hwxsim/memory.h"

namespace hwxsim {

using namespace fastethernet;

namespace {

constexpr uint8_t kCauseFrame = 0x40;
constexpr uint8_t kCauseNoResources = 0x10;

// An RFD's count and size, its data, and the count's filled and
// end-of-frame bits.
constexpr size_t kRfdCount = 12;
constexpr size_t kRfdSize = 14;
constexpr size_t kRfdData = 16;
constexpr uint16_t kFilledEndOfFrame = 0xC000;

// The standard counters by their place in the dump.
constexpr size_t kRcvGoodFrames = 9;
constexpr size_t kRcvResourceErrors = 12;

}  // namespace

void FastEthernetModel::Cause(uint8_t cause) {
  registers_.Poke(kScb, registers_.Peek(kScb) | uint32_t{cause} << kAckShift);
}

void FastEthernetModel::Receive(std::span<const uint8_t> frame) {
  if (ru_ != ReceiveUnit::kReady) {
    ++statistics_[kRcvResourceErrors];
    return;
  }
  const std::vector<uint8_t> header = Read(ruFrame_, kRfdData);
  const size_t length = std::min<size_t>({frame.size(), Le16(header, kRfdSize), kCountField});
  Write(ruFrame_ + kRfdData, frame.first(length));
  Write(ruFrame_ + kRfdCount,
        Le16Bytes(static_cast<uint16_t>(length | kFilledEndOfFrame)));
  Write(ruFrame_ + kStatus, Le16Bytes(kCompleteOk));
  ++statistics_[kRcvGoodFrames];
  Cause(kCauseFrame);
  if (Le16(header, kCommand) & kEndOfList) {
    ru_ = ReceiveUnit::kNoResources;
    Cause(kCauseNoResources);
  } else {
    ruFrame_ = Le32(header, kLink);
  }
}

std::vector<uint8_t> FastEthernetModel::Read(uint64_t physical, size_t bytes) {
  std::vector<uint8_t> data(bytes);
  machine().memory().DmaRead(*card().function(0), physical, data);
  return data;
}

void FastEthernetModel::Write(uint64_t physical, std::span<const uint8_t> bytes) {
  machine().memory().DmaWrite(*card().function(0), physical, bytes);
}

}  // namespace hwxsim
