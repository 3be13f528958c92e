// The T312's receive coalescing. A good TCP segment of an unfragmented IPv4
// packet, bound for a queue in the advanced format whose RSC control is on,
// starts a coalesced frame of its flow or joins the flow's open frame when
// its sequence number follows on from it: the payload is appended and the
// frame's IPv4 total length and header checksum made right. A segment that
// does not follow on, or that would take the frame past the queue's receive
// buffer or past 15 segments, ends the open frame and starts the next.
//
// An open frame goes to the host when the throttle timer of its queue's
// interrupt vector ends: the timer starts with the first frame opened while
// its interval is not 0, or with a write of an interval while frames are
// open; a stopped timer (interval 0) holds them. The last descriptor of a
// coalesced frame carries the count of its segments.
#include "hwxsim/machine.h"
#include "t312datapath.h"

namespace hwxsim::t312 {
namespace {

constexpr unsigned kMostSegments = kRxRscCountField;
constexpr uint32_t kBufferUnit = 1024;

}  // namespace

void Coalescing::Define(RegisterFile& registers) {
  for (unsigned vector = 0; vector < kVectors; ++vector) {
    registers.Define({.offset = ThrottleRegister(vector)});
    registers.OnWrite(ThrottleRegister(vector),
                      [this, vector](uint64_t, uint32_t, uint32_t) { Arm(vector); });
  }
}

void Coalescing::Reset() {
  open_.clear();
  for (std::optional<uint64_t>& timer : timers_) {
    if (timer) path_.machine().clock().Cancel(*timer);
    timer.reset();
  }
}

bool Coalescing::Coalesces(unsigned queue, const TcpSegment& segment) const {
  const RegisterFile& registers = path_.registers();
  if ((registers.Peek(RscControl(queue)) & kRscEnable) == 0 ||
      (registers.Peek(RxBufferControl(queue)) & kDescriptorFormatField) == 0 ||
      segment.payload == 0)
    return false;
  return !uncoalescedSource ||
         !std::equal(uncoalescedSource->begin(), uncoalescedSource->end(), segment.flow.begin());
}

bool Coalescing::Fits(const Open& open, const TcpSegment& segment) const {
  const uint64_t buffer =
      uint64_t{path_.registers().Peek(RxBufferControl(open.queue)) & kBufferSizeField} *
      kBufferUnit;
  return open.info.coalesced < kMostSegments && open.frame.bytes.size() + segment.payload <= buffer;
}

bool Coalescing::Take(unsigned queue, const Frame& frame, const ReceiveInfo& info) {
  if (info.bad || queue >= kQueues) return false;
  const std::optional<TcpSegment> segment = ReadTcpSegment(frame.bytes);
  if (!segment || !Coalesces(queue, *segment)) return false;
  const auto open = std::find_if(open_.begin(), open_.end(), [&](const Open& o) {
    return o.queue == queue && o.flow == segment->flow;
  });
  if (open != open_.end() && open->next == segment->sequence && Fits(*open, *segment)) {
    AppendSegment(open->frame.bytes, frame.bytes, *segment);
    open->next += static_cast<uint32_t>(segment->payload);
    ++open->info.coalesced;
    return true;
  }
  if (open != open_.end()) Close(open);
  Start(queue, frame, info, *segment);
  return true;
}

void Coalescing::Start(unsigned queue, const Frame& frame, const ReceiveInfo& info,
                       const TcpSegment& segment) {
  Open open{.queue = queue,
            .flow = segment.flow,
            .next = segment.sequence + static_cast<uint32_t>(segment.payload),
            .frame = frame,
            .info = info};
  open.frame.bytes.resize(segment.payloadAt + segment.payload);  // the padding goes
  open.info.coalesced = 1;
  open_.push_back(std::move(open));
  const unsigned vector = VectorOf(queue);
  if (!timers_[vector]) Arm(vector);
}

void Coalescing::Close(std::vector<Open>::iterator open) {
  const Open closed = std::move(*open);
  open_.erase(open);
  path_.ToHost(closed.queue, closed.frame, closed.info);
}

uint64_t Coalescing::Interval(unsigned vector) const {
  return uint64_t{path_.registers().Peek(ThrottleRegister(vector)) >> kThrottleIntervalShift &
                  kThrottleIntervalField} *
         kThrottleUnitNanoseconds;
}

std::vector<Coalescing::Open>::iterator Coalescing::FirstOn(unsigned vector) {
  return std::find_if(open_.begin(), open_.end(),
                      [vector](const Open& open) { return VectorOf(open.queue) == vector; });
}

void Coalescing::Arm(unsigned vector) {
  VirtualClock& clock = path_.machine().clock();
  if (timers_[vector]) clock.Cancel(*timers_[vector]);
  timers_[vector].reset();
  const uint64_t interval = Interval(vector);
  if (interval != 0 && FirstOn(vector) != open_.end())
    timers_[vector] = clock.ScheduleAfter(interval, [this, vector] { Expire(vector); });
}

void Coalescing::Expire(unsigned vector) {
  timers_[vector].reset();
  for (auto open = FirstOn(vector); open != open_.end(); open = FirstOn(vector)) Close(open);
}

}  // namespace hwxsim::t312
