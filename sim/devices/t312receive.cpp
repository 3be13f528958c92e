// The T312's receive side. A frame that reaches a port meets, in order: the
// fault knobs at the port's receive side; a line loopback, which sends it
// back out instead of to the host; the MAC, which counts it and checks its
// FCS and size (frames above 1,518 bytes, or MHADD's limit with jumbo frames
// on, 4 more with a VLAN tag; frames below 64 bytes), dropping bad frames
// unless bad packets are stored; the time stamp; the receive filter; receive
// steering; the checksum checks and the security engines' status (both
// reading the network header where t312tags.cpp finds it); the VLAN tag's
// stripping by the queue's descriptor control; receive coalescing; the
// queue's ring.
#include <algorithm>

#include "t312datapath.h"

namespace hwxsim::t312 {
namespace {

constexpr uint64_t kMinimumFrame = 64;
constexpr uint32_t kSpoiledHashBit = 0x80000000;     // the RSS hash knob's

}  // namespace

void DataPath::Arrive(Frame frame) {
  if (model_.endpoint(port_).receiveFaults().Take(frame)) return;
  if ((registers_.Peek(kLineLoopbackControl) & kLineLoopback) != 0)
    return model_.PutOnWire(port_, kNoQueue, frame);
  Receive(frame);
  spare_.Give(std::move(frame.bytes));
}

void DataPath::Place(const MacAddress& destination, std::optional<unsigned> queue) {
  std::erase_if(placed_, [&](const auto& entry) { return entry.first == destination; });
  if (queue) placed_.emplace_back(destination, *queue);
}

std::optional<unsigned> DataPath::PlacedQueue(std::span<const uint8_t> frame) const {
  for (const auto& [destination, queue] : placed_)
    if (frame.size() >= destination.size() &&
        std::equal(destination.begin(), destination.end(), frame.begin()))
      return queue;
  return std::nullopt;
}

void DataPath::Receive(Frame& frame) {
  if ((registers_.Peek(kRxControl) & kRxEnable) == 0) return;
  counters.Arrived(frame);
  const std::optional<uint16_t> tag = VlanTag(registers_, frame.bytes);
  uint64_t limit = (registers_.Peek(kMacControl) & kMacJumboFrames) != 0
                       ? registers_.Peek(kMaxFrameSize) >> kMaxFrameSizeShift
                       : uint64_t{kStandardMaxFrame};
  if (tag) limit += kVlanTagBytes;
  const uint64_t bytes = WireBytes(frame);
  ReceiveInfo info;
  info.crcError = frame.badFcs;
  if (frame.badFcs) counters.Add(kStatCrcErrors);
  if (bytes < kMinimumFrame) counters.Add(kStatUndersize);
  if (bytes > limit) counters.Add(kStatOversize);
  info.bad = frame.badFcs || bytes < kMinimumFrame || bytes > limit;
  if (info.bad && (registers_.Peek(kFilterControl) & kStoreBadPackets) == 0) return;
  if (!info.bad) {
    time.StampReceived(frame);
    RaiseWakeUp(frame.bytes);
  }
  const FilterVerdict verdict = FilterFrame(registers_, frame.bytes, passDisabledVlanIds);
  if (!verdict.accepted) return;
  const std::optional<LinkLayer> link =
      ReadLinkLayer(registers_, frame.bytes, {model_.ReadsTagHeaders(), model_.ReadsCtsL3Tag()});
  const Steering steering = Steer(frame.bytes, link);
  const unsigned queue = PlacedQueue(frame.bytes).value_or(steering.queue.value_or(verdict.queue));
  info.rss = steering.rss;
  if (info.rss && spoiledRssHash) info.rss->hash ^= kSpoiledHashBit;
  info.etherTypeFilter = steering.etherTypeFilter;
  CheckReceivedChecksums(registers_, frame.bytes, link, info,
                         generation() == T312Generation::kT315);
  info.packetType = ReceivedPacketType(registers_, frame.bytes, link);
  info.security = SecurityOf(frame.bytes, link);
  if (info.security) TakeSecurity(frame.bytes, link, info);
  if (tag && queue < kQueues && StripsVlanTags(queue)) info.strippedTag = tag;
  if (!coalescing.Take(queue, frame, info)) ToHost(queue, frame, info);
}

// The T311 strips every queue's tags with its VLAN control's bit 31; later
// generations strip a queue's with its descriptor control's bit 30.
bool DataPath::StripsVlanTags(unsigned queue) const {
  if (generation() == T312Generation::kT311)
    return (registers_.Peek(kVlanControl) & kT311StripVlan) != 0;
  return (registers_.Peek(RxQueueRegister(queue, kDescriptorControl)) & kStripVlan) != 0;
}

}  // namespace hwxsim::t312
