// Ports, cables and loopback plugs (ports.h), and the machine-file readers
// of a cable's plan and of a port's receive-side faults.
#include "hwxsim/ports.h"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>

#include "../machinefileentry.h"

namespace hwxsim {
namespace {

// Every cable has its own number, so that a frame on its way over one that
// is pulled and plugged again is lost.
uint64_t NextCable() {
  static uint64_t last = 0;
  return ++last;
}

// Index counts from one. With a count of 3, kNth takes frame 3, kEveryKth takes 3, 6 and 9, and
// kAllAfterNth takes 4 onward. The zero test keeps the remainder from dividing by zero.
bool Takes(const FrameSelection& frames, uint64_t index) {
  switch (frames.kind) {
    case FrameSelection::Kind::kNth:
      return index == frames.count;
    case FrameSelection::Kind::kEveryKth:
      return frames.count != 0 && index % frames.count == 0;
    case FrameSelection::Kind::kAllAfterNth:
      return index > frames.count;
  }
  return false;
}

}  // namespace

// Speeds are a bit set in which the highest bit wins: 0b0110 gives 0b0100, and an empty set gives
// 0.
uint32_t FastestLinkSpeed(uint32_t speeds) { return std::bit_floor(speeds); }

// Zero stands for no link yet. Testing now against since first keeps the unsigned subtraction from
// wrapping, and comparing the difference avoids a sum that could overflow with a huge wait.
uint32_t CabledLink::SpeedAt(uint64_t now) const {
  if (now < since || now - since < upNanoseconds) return 0;
  return FastestLinkSpeed(speeds);
}

// Remembers the arrivals so far, so the fault counts only later frames: armed after 5 arrivals, an
// nth of 1 strikes the sixth.
void FrameFaults::Add(Fault fault) { armed_.push_back({fault, arrivals_}); }

// Applies each matching fault in the order of arming, even after one has dropped the frame, and
// returns whether the frame is lost.
bool FrameFaults::Take(Frame& frame) {
  ++arrivals_;
  bool dropped = false;
  for (const Armed& armed : armed_) {
    if (!Takes(armed.fault.frames, arrivals_ - armed.start)) continue;
    switch (armed.fault.action) {
      case Fault::Action::kDrop:
        dropped = true;
        break;
      case Fault::Action::kFlipByte:
        if (armed.fault.byte < frame.bytes.size()) frame.bytes[armed.fault.byte] ^= 0xFF;
        break;
      case Fault::Action::kBadFcs:
        frame.badFcs = true;
        break;
    }
  }
  // An nth fault can strike only once, so it goes when its count is reached; the other kinds stay
  // armed. This runs after the loop, which must not lose elements while it walks armed_.
  std::erase_if(armed_, [this](const Armed& armed) {
    return armed.fault.frames.kind == FrameSelection::Kind::kNth &&
           arrivals_ - armed.start >= armed.fault.frames.count;
  });
  return dropped;
}

// Both ends must offer a speed for it to count, the latest restart or plugging starts the wait,
// and the slower end sets its length. Waits of 10 and 30 give 30.
std::optional<CabledLink> PortEndpoint::Link() const {
  if (!cable_) return std::nullopt;
  const LinkOffer own = Offer();
  const LinkOffer far = cable_->partner->Offer();
  return CabledLink{.speeds = own.speeds & far.speeds,
                    .since = std::max({own.restarted, far.restarted, cable_->plugged}),
                    .upNanoseconds = std::max(own.upNanoseconds, far.upNanoseconds)};
}

void Connect(PortEndpoint& end, PortEndpoint& other, Cable cable, VirtualClock& clock) {
  if (end.cabled() || other.cabled()) throw std::invalid_argument("the port has a cable already");
  const uint64_t now = clock.Now();
  const uint64_t serial = NextCable();
  // Both ends are attached before either is told, so Link() already finds the partner from within
  // LinkChanged. With a loopback plug the two passes write the same attachment twice.
  for (auto [self, partner] : {std::pair{&end, &other}, std::pair{&other, &end}}) {
    self->cable_ = PortEndpoint::Attachment{.partner = partner,
                                            .clock = &clock,
                                            .delay = cable.delayNanoseconds,
                                            .plugged = now,
                                            .serial = serial};
    self->everCabled_ = true;
  }
  end.LinkChanged();
  if (&other != &end) other.LinkChanged();
  const uint64_t up = end.Link()->upNanoseconds;
  if (up == kNeverUp) return;
  // Tells both ends again when the longer wait is over, because SpeedAt gives 0 until then.
  clock.Schedule(now + up, [&end, &other] {
    end.LinkChanged();
    other.LinkChanged();
  });
}

void PullCable(PortEndpoint& end) {
  if (!end.cable_) return;
  // The partner has to be fetched before the reset, which discards the only pointer to it. On a
  // loopback plug the partner is the end itself, so one reset and one notice are enough.
  PortEndpoint& other = *end.cable_->partner;
  end.cable_.reset();
  end.LinkChanged();
  if (&other == &end) return;
  other.cable_.reset();
  other.LinkChanged();
}

// Machine files.

using machinefile::Entry;

CablePlan ReadCablePlan(const Entry& entry) {
  CablePlan plan;
  plan.cable.delayNanoseconds = entry.NumberOr("delay", 0, UINT32_MAX);
  plan.plugAt = entry.NumberOr("plug_at", 0, UINT32_MAX * uint64_t{1000});
  if (const std::optional<Entry> pull = entry.Find("pull_at")) {
    plan.pullAt = pull->Number(UINT32_MAX * uint64_t{1000});
    // Equal times fail as well: with a plug_at of 500, pull_at must be at least 501.
    if (*plan.pullAt <= plan.plugAt) pull->Fail("the cable is pulled before it goes in");
  }
  return plan;
}

// Times count from kMonotonicStart, not from the moment of the call. A plugAt of zero plugs the
// cable before this returns, without going through the clock.
void PlanCable(VirtualClock& clock, const CablePlan& plan, std::function<void(Cable)> plug,
               std::function<void()> pull) {
  if (plan.plugAt == 0)
    plug(plan.cable);
  else
    clock.Schedule(VirtualClock::kMonotonicStart + plan.plugAt,
                   [plug, cable = plan.cable] { plug(cable); });
  if (plan.pullAt) clock.Schedule(VirtualClock::kMonotonicStart + *plan.pullAt, std::move(pull));
}

namespace {

using PortFault = machinefile::FaultReader<PortFaultAction>;

// Exactly one of "nth", "every" and "after".
PortFaultAction ReadDropFrames(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"port", "nth", "every", "after"});
  constexpr std::array<std::pair<std::string_view, FrameSelection::Kind>, 3> kKinds = {{
      {"nth", FrameSelection::Kind::kNth},
      {"every", FrameSelection::Kind::kEveryKth},
      {"after", FrameSelection::Kind::kAllAfterNth},
  }};
  std::vector<FrameSelection> given;
  for (const auto& [key, kind] : kKinds)
    if (const std::optional<Entry> count = fault.Find(key)) given.push_back({kind, count->Number()});
  // One test catches both a fault with none of the keys and a fault with several.
  if (given.size() != 1)
    fault.Fail("a \"drop_frames\" fault takes one of \"nth\", \"every\" and \"after\"");
  return [frames = given[0]](PortEndpoint& end) { end.receiveFaults().Drop(frames); };
}

PortFaultAction ReadFlipFrameByte(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"port", "nth", "byte"});
  const uint64_t nth = fault.NumberOr("nth", 1, UINT64_MAX);
  const size_t byte = fault.Field("byte").Number(UINT32_MAX);
  return [nth, byte](PortEndpoint& end) { end.receiveFaults().FlipByte(nth, byte); };
}

PortFaultAction ReadBadFcs(const Entry& fault, const CardDescription&) {
  fault.ExpectFault({"port", "nth"});
  return [nth = fault.NumberOr("nth", 1, UINT64_MAX)](PortEndpoint& end) {
    end.receiveFaults().SpoilFcs(nth);
  };
}

// ReadPortFault hands this table to the lookup by name, so a new kind of fault needs a row here.
constexpr std::array kPortFaults = {
    PortFault{"drop_frames", &ReadDropFrames},
    PortFault{"flip_frame_byte", &ReadFlipFrameByte},
    PortFault{"bad_fcs", &ReadBadFcs},
};

}  // namespace

PortFaultAction ReadPortFault(const Entry& fault, std::string_view name,
                              const CardDescription& card) {
  return machinefile::ReadFault(kPortFaults, fault, name, card);
}

}  // namespace hwxsim
