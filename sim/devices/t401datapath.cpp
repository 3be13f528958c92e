// The simulated 40G card's transmit path (hwxsim/t401lan.h): transmit
// queues sending frames on the port's wire, on the shared descriptor rings,
// and the stalls that hold the data path's work (the receive path:
// t401receive.cpp).
#include <algorithm>
#include <array>
#include <utility>

#include "hwxsim/counters.h"
#include "hwxsim/machine.h"
#include "hwxsim/t401.h"
#include "hwxsim/t401firmware.h"
#include "hwxsim/t401lan.h"
#include "t401descriptors.h"
#include "t401offload.h"

namespace hwxsim {

using namespace t401;

namespace {

constexpr uint16_t kVlanType = 0x8100;
constexpr uint64_t kPreambleAndGap = 20;  // wire bytes around each frame
constexpr uint64_t kUnlinkedMegabits = 40000;

}  // namespace

uint64_t T401Lan::Now() const { return model_.machine().clock().Now(); }

// ---------------------------------------------------------------------------
// Transmit.

// Every whole packet between the fetch point and the tail goes out, one
// after another on the port's wire.
void T401Lan::Kick(uint8_t number, unsigned queue) {
  // A stalled path or a queue that is not running leaves its descriptors where they are. EndStall
  // kicks the queues again, so a tail moved during a stall is picked up then.
  Function& own = function(number);
  if (stalled_ || !own.tx->Running(queue)) return;
  for (;;) {
    Outgoing outgoing = NewOutgoing(queue);
    // The packet points at the queue's own stored context, so a context descriptor fetched for one
    // packet is still there for later packets of that queue.
    T401TxPacket packet{.context = &own.contextDescriptors[queue]};
    // Without another whole packet the unused buffers go back to the spare list, which is the
    // loop's only way out.
    if (!own.tx->NextPacket(queue, kTxFormat, packet, outgoing.frame.bytes, outgoing.descriptors))
      return Recycle(std::move(outgoing));
    Finish(number, outgoing, packet);
    uint64_t wire = 0;
    for (const Frame& frame : outgoing.frames) wire += WireNanoseconds(number, frame);
    // A packet starts after the transmit latency or when the port's wire is free, whichever is
    // later. With a latency of 500, a packet kicked at 1000 while the wire is taken until 1800
    // starts at 1800, not 1500.
    const uint64_t start = std::max(Now() + kTransmitLatency, own.wireFreeAt);
    own.wireFreeAt = start + wire;
    // Each port's end times never decrease, so Complete can take the front of onWire without being
    // told which packet it is for.
    own.onWire.push_back(std::move(outgoing));
    model_.machine().clock().Schedule(
        own.wireFreeAt, [this, number, generation = generation_] { Complete(number, generation); });
  }
}

namespace {

// A frame sent without the FCS bit carries its own FCS in its last 4 bytes.
void TakeCarriedFcs(Frame& frame) {
  std::vector<uint8_t>& bytes = frame.bytes;
  // A frame too short to hold an FCS is marked bad and keeps its bytes.
  if (bytes.size() < kFcsBytes) {
    frame.badFcs = true;
    return;
  }
  const size_t end = bytes.size() - kFcsBytes;
  uint32_t carried = 0;
  // The carried FCS is read low byte first: 78 56 34 12 becomes 0x12345678.
  for (size_t byte = 0; byte < kFcsBytes; ++byte) carried |= uint32_t{bytes[end + byte]} << (8 * byte);
  bytes.resize(end);
  frame.badFcs = carried != Crc32(bytes);
}

}  // namespace

// The carried FCS must come off before the offloads run, or its 4 bytes would be treated as
// payload. The VLAN tag goes in last, so the offloads and the checksum spoiling work on the frame
// without the descriptor's tag.
void T401Lan::Finish(uint8_t number, Outgoing& outgoing, const T401TxPacket& packet) {
  if (!packet.insertFcs) TakeCarriedFcs(outgoing.frame);
  outgoing.frames = ApplyT401TxOffloads(
      std::move(outgoing.frame), {.command = packet.command, .context = packet.offloadContext});
  T401Checksum& spoil = function(number).spoil;
  for (Frame& frame : outgoing.frames) {
    // The request stays set until SpoilT401Checksum returns true for some frame, then is cleared,
    // so the packet's later frames are left alone.
    if (spoil != T401Checksum::kNone && SpoilT401Checksum(frame.bytes, spoil))
      spoil = T401Checksum::kNone;
    if (packet.tag) InsertVlanTag(frame.bytes, kVlanType, *packet.tag);
  }
}

void T401Lan::SpoilNextChecksum(uint8_t port, T401Checksum which) { function(port).spoil = which; }

void T401Lan::MarkNextReceived(uint8_t port, uint8_t errorBits) {
  function(port).receiveErrors = errorBits;
}

uint64_t T401Lan::WireNanoseconds(uint8_t port, const Frame& frame) const {
  const uint64_t linked = model_.firmware().LinkMegabits(port);
  const uint64_t megabits = linked == 0 ? kUnlinkedMegabits : linked;
  const uint64_t bits = (WireBytes(frame) + kPreambleAndGap) * 8;
  // Bits times 1000 over megabits per second gives nanoseconds, rounded up. If WireBytes gives 64,
  // that is 84 * 8 = 672 bits, and 16.8 ns at 40000 becomes 17.
  return (bits * 1000 + megabits - 1) / megabits;
}

// Frames leave the wire in the order they went on it.
void T401Lan::Complete(uint8_t number, uint64_t generation) {
  // A completion scheduled under an earlier generation must not pop a packet that belongs to the
  // present one. Held completions pass this test again when they run.
  if (generation != generation_) return;
  if (stalled_) return Hold([this, number, generation] { Complete(number, generation); });
  Function& own = function(number);
  Outgoing outgoing = std::move(own.onWire.front());
  own.onWire.pop_front();
  Sent(number, outgoing);
  Recycle(std::move(outgoing));
}

// Write-back of a queue disabled meanwhile is forgotten with its ring.
void T401Lan::Sent(uint8_t number, Outgoing& outgoing) {
  Function& own = function(number);
  const unsigned queue = outgoing.queue;
  // A disabled queue has no context, so its descriptors and head are left alone, but its frames
  // still go out below.
  if (own.txContexts[queue]) {
    own.tx->Sent(queue, kTxFormat, outgoing.descriptors);
    WriteHeadBack(number, queue, outgoing.descriptors.end);
  }
  for (Frame& frame : outgoing.frames) {
    const T401Vsi& sender = switch_.Sender(number, queue);
    // The port VLAN is added only to a frame without a tag, and before the time stamp, the
    // counters and the loopback check, which therefore work on the tagged frame.
    if (const std::optional<uint16_t> vlan = sender.portVlan(); vlan && !FrameVlanTags(frame.bytes).first)
      InsertVlanTag(frame.bytes, kVlanType, *vlan);
    timeSync_.Sent(number, frame.bytes, WireNanoseconds(number, frame));
    switch_.CountVsiSent(sender.seid, frame);
    // A frame for a local VSI is neither counted on the port nor transmitted. If its delivery
    // fails, the discard is counted on the receiving VSI.
    if (const std::optional<T401Delivery> local = switch_.LoopBack(sender, frame.bytes)) {
      if (!DeliverToVsi(number, *local, frame)) switch_.CountVsiDiscard(local->vsi);
      continue;
    }
    switch_.CountPortSent(number, frame);
    Transmit(number, queue, frame);
  }
}

void T401Lan::WriteHeadBack(uint8_t number, unsigned queue, uint32_t head) {
  const T401TxContext& context = *function(number).txContexts[queue];
  if (!context.headWriteBack) return;
  const std::array<uint8_t, 4> bytes = {static_cast<uint8_t>(head), static_cast<uint8_t>(head >> 8),
                                        static_cast<uint8_t>(head >> 16),
                                        static_cast<uint8_t>(head >> 24)};
  model_.machine().memory().DmaWrite(*model_.card().function(number),
                                     context.headWriteBackAddress, bytes);
}

// A spare's vectors are reused to save allocations. Everything the last packet left must be reset
// here, including the frame that Finish moved from.
T401Lan::Outgoing T401Lan::NewOutgoing(unsigned queue) {
  Outgoing outgoing;
  if (!spare_.empty()) {
    outgoing = std::move(spare_.back());
    spare_.pop_back();
  }
  outgoing.queue = queue;
  outgoing.frame.bytes.clear();
  outgoing.frame.badFcs = false;
  outgoing.frames.clear();
  outgoing.descriptors.data.clear();
  outgoing.descriptors.end = 0;
  return outgoing;
}

void T401Lan::Recycle(Outgoing outgoing) { spare_.push_back(std::move(outgoing)); }

// ---------------------------------------------------------------------------
// Stalls.

void T401Lan::Stall(uint64_t nanoseconds) {
  // Each call takes a new serial, so only the latest stall's timer can end it. After Stall(100)
  // and then Stall(500), the first timer carries an old serial and EndStall ignores it.
  const uint64_t serial = ++stallSerial_;
  if (nanoseconds == 0) return EndStall(serial);
  stalled_ = true;
  if (nanoseconds != kForever)
    model_.machine().clock().ScheduleAfter(nanoseconds, [this, serial] { EndStall(serial); });
}

// Held work runs in its order, then the queues catch up with their tails.
void T401Lan::EndStall(uint64_t serial) {
  if (serial != stallSerial_) return;
  stalled_ = false;
  while (!held_.empty() && !stalled_) {
    const std::function<void()> work = std::move(held_.front());
    // The entry is removed before it runs, since the work may itself change the list. If it starts
    // a new stall, the loop stops and the rest stays held in order.
    held_.pop_front();
    work();
  }
  for (uint8_t number = 0; number < functions_.size(); ++number)
    for (unsigned queue = 0; queue < kLanQueues; ++queue) Kick(number, queue);
}

}  // namespace hwxsim
