// The simulated 40G card's receive path (hwxsim/t401lan.h): the MAC's
// checks on a frame that reaches a port, then the receive queues the
// embedded switch (and RSS) steer it to, on the shared descriptor rings.
#include <utility>

#include "hwxsim/counters.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"
#include "hwxsim/t401lan.h"
#include "t401descriptors.h"
#include "t401offload.h"

namespace hwxsim {

using namespace t401;

namespace {

constexpr size_t kTagAt = 2 * kMacAddressBytes;
constexpr uint64_t kPortCounterStride = 8;

}  // namespace

void T401Lan::Arrive(uint8_t port, Frame& frame) {
  if (endpoint(port).receiveFaults().Take(frame)) return;
  Receive(port, frame);
}

void T401Lan::InjectFrame(uint8_t port, Frame frame) { Receive(port, frame); }

// The MAC's checks, then the VSIs the switch steers the frame to; the
// PF's own VSI takes it on the queue RSS picks while RSS is on.
void T401Lan::Receive(uint8_t port, const Frame& frame) {
  if (stalled_) return Hold([this, port, held = frame] { Receive(port, held); });
  const RegisterFile& registers = *function(port).registers;
  if (WireBytes(frame) > registers.Peek(kLargestFrame) >> kLargestFrameShift)
    return Count(port, kRxOversize);
  if (frame.badFcs) {
    Count(port, kCrcErrors);
    if ((registers.Peek(kStoreBadPackets) & kStoreBadPacketsBit) == 0) return;
  } else {
    RaiseWakeUp(port, frame);
  }
  switch_.CountPortReceived(port, frame);
  timeSync_.Received(port, frame.bytes);
  const std::vector<T401Delivery> deliveries = switch_.Steer(port, frame.bytes);
  if (deliveries.empty()) return Count(port, kRxDiscards);
  for (const T401Delivery& delivery : deliveries) {
    std::optional<T401RssChoice> rss;
    if (delivery.vsi == T401Firmware::VsiSeid(port)) rss = rss_.Steer(port, frame.bytes);
    T401Delivery steered = delivery;
    if (rss) steered.queue = rss->queue;
    if (DeliverToVsi(port, steered, frame, rss ? std::optional(rss->hash) : std::nullopt)) continue;
    switch_.CountVsiDiscard(delivery.vsi);
    Count(port, kRxDiscards);
  }
}

bool T401Lan::DeliverToVsi(uint8_t number, const T401Delivery& delivery, const Frame& frame,
                           std::optional<uint32_t> rssHash) {
  bool delivered = false;
  if (delivery.strippedTag) {
    const VlanTags tags = FrameVlanTags(frame.bytes);
    Frame stripped = frame;
    constexpr size_t kTagBytes = 4;
    stripped.bytes.erase(stripped.bytes.begin() + kTagAt, stripped.bytes.begin() + kTagAt + kTagBytes);
    delivered = Deliver(number, delivery.queue, stripped, rssHash, &tags);
  } else {
    delivered = Deliver(number, delivery.queue, frame, rssHash);
  }
  if (delivered) switch_.CountVsiReceived(delivery.vsi, frame);
  return delivered;
}

// The frame goes to the host with its FCS unless the queue strips it.
bool T401Lan::Deliver(uint8_t number, unsigned queue, const Frame& frame,
                      std::optional<uint32_t> rssHash, const VlanTags* tags) {
  Function& own = function(number);
  if (queue >= kLanQueues) return false;
  const std::optional<T401RxContext>& context = own.rxContexts[queue];
  if (!context || WireBytes(frame) > context->largestFrame) return false;
  const RxClassification found = ClassifyT401Frame(frame.bytes);
  const RxFrame written{.tags = tags != nullptr ? *tags : FrameVlanTags(frame.bytes),
                        .errors = (frame.badFcs ? kRxErrorCrc : 0) | found.errors |
                                  std::exchange(own.receiveErrors, 0),
                        .packetType = found.packetType,
                        .rssHash = rssHash};
  const RxFormat<RxFrame>& format = context->descriptorBytes == 32 ? kWideFormat : kNarrowFormat;
  if (context->stripCrc)
    return own.rx->Receive(queue, frame.bytes, context->bufferBytes, format, written);
  scratch_.assign(frame.bytes.begin(), frame.bytes.end());
  const uint32_t fcs = Crc32(frame.bytes) ^ (frame.badFcs ? 0xFFFFFFFF : 0);
  for (size_t byte = 0; byte < kFcsBytes; ++byte) scratch_.push_back(static_cast<uint8_t>(fcs >> (8 * byte)));
  return own.rx->Receive(queue, scratch_, context->bufferBytes, format, written);
}

void T401Lan::Count(uint8_t port, uint64_t counter) {
  AddWrapping(*function(port).registers, counter + kPortCounterStride * port, 1);
}

}  // namespace hwxsim
