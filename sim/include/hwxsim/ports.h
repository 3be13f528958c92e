// Ports, cables and loopback plugs that every simulated network controller
// shares, so that ports of different families can be cabled together.
//
// A model's port implements PortEndpoint: what it offers a cabled link, the
// link it reports, and its receive side. A cable joins two endpoints (a
// loopback plug joins one to itself); the link over it comes up, at the
// fastest speed both ends offer, once the longer of the two ends' times to
// link up has passed since the later of their restarts and the plug. A frame
// an endpoint sends reaches the far end after the cable's delay, unless the
// cable was pulled meanwhile. Each endpoint keeps the fault knobs of its
// receive side (FrameFaults), which its model applies to every frame that
// reaches it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "hwxsim/clock.h"
#include "hwxsim/frames.h"

namespace hwxsim {

struct CardDescription;
namespace machinefile {
class Entry;
}

// Link speeds, a bit each: a set of them is what an end offers. A higher bit
// is a faster speed. The 10/100 links' modes below 100 Mb/s full duplex sit
// in the order auto-negotiation prefers them, so the fastest mode both ends
// offer is the one it picks.
constexpr uint32_t kLinkSpeed10MHalf = 0x01;
constexpr uint32_t kLinkSpeed10M = 0x02;  // full duplex
constexpr uint32_t kLinkSpeed100MHalf = 0x04;
constexpr uint32_t kLinkSpeed100M = 0x08;
constexpr uint32_t kLinkSpeed1G = 0x20;
constexpr uint32_t kLinkSpeed10G = 0x80;
constexpr uint32_t kLinkSpeed20G = 0x100;
constexpr uint32_t kLinkSpeed25G = 0x200;
constexpr uint32_t kLinkSpeed40G = 0x400;

// The fastest speed of a set (0 for none).
uint32_t FastestLinkSpeed(uint32_t speeds);

// Waits of a link that never ends.
constexpr uint64_t kNeverUp = UINT64_MAX;

// What an end offers a cabled link now: its speeds (0: nothing, as while its
// link is held down or it has no media), the virtual time of its last
// restart, and how long it takes from a restart to link up (kNeverUp: never).
struct LinkOffer {
  uint32_t speeds = 0;
  uint64_t restarted = 0;
  uint64_t upNanoseconds = 0;
};

// The link over a cable as both ends' offers make it.
struct CabledLink {
  uint32_t speeds = 0;  // what both ends offer
  uint64_t since = 0;   // the later of the two restarts and the plug
  uint64_t upNanoseconds = 0;  // the longer of the two ends' (kNeverUp: never)
  // The fastest speed both offer once the time to link up has passed since,
  // else 0.
  uint32_t SpeedAt(uint64_t now) const;
};

// A cable's own setting: from the end of a frame's wire time to its arrival
// at the far end.
struct Cable {
  uint64_t delayNanoseconds = 0;
};

// Which of the frames reaching a receive side a fault takes, counted from
// when it is set (the next frame is 1): the nth, every kth, or every one
// after the nth.
struct FrameSelection {
  enum class Kind { kNth, kEveryKth, kAllAfterNth };
  Kind kind = Kind::kNth;
  uint64_t count = 1;
};

// The fault knobs of a port's receive side, so per direction of a cable:
// frames dropped, a byte of a frame inverted (its FCS still good), a
// frame's FCS made bad. A fault for the nth frame ends after it.
class FrameFaults {
 public:
  struct Fault {
    enum class Action { kDrop, kFlipByte, kBadFcs };
    Action action = Action::kDrop;
    FrameSelection frames;
    size_t byte = 0;  // kFlipByte
  };

  void Add(Fault fault);
  // The knobs by kind: frames dropped; one byte of the nth frame inverted;
  // the nth frame's FCS made bad.
  void Drop(FrameSelection frames) { Add({.action = Fault::Action::kDrop, .frames = frames}); }
  void FlipByte(uint64_t nth, size_t byte) {
    Add({.action = Fault::Action::kFlipByte, .frames = {.count = nth}, .byte = byte});
  }
  void SpoilFcs(uint64_t nth) { Add({.action = Fault::Action::kBadFcs, .frames = {.count = nth}}); }
  void Clear() { armed_.clear(); }
  // A frame reaching the receive side meets the faults: true when one drops
  // it; the others change it.
  bool Take(Frame& frame);

 private:
  struct Armed {
    Fault fault;
    uint64_t start = 0;  // arrivals counted when it was set
  };
  std::vector<Armed> armed_;
  uint64_t arrivals_ = 0;
};

// A port of a model, as cables see it.
class PortEndpoint {
 public:
  PortEndpoint() = default;
  PortEndpoint(const PortEndpoint&) = delete;
  PortEndpoint& operator=(const PortEndpoint&) = delete;
  virtual ~PortEndpoint() = default;

  // What the port offers a cabled link now.
  virtual LinkOffer Offer() const = 0;
  // The speed the port reports its link up at now (0: down).
  virtual uint32_t LinkSpeed() const = 0;
  // A frame from the cable reaches the port's receive side.
  virtual void Receive(const Frame& frame) = 0;
  // The cable went in or out, the link's time to come up has passed, or
  // the far end restarted: the port looks at its link again.
  virtual void LinkChanged() = 0;

  bool cabled() const { return cable_.has_value(); }
  // A cable went in once (it may have been pulled since).
  bool everCabled() const { return everCabled_; }
  // The far end of the cable (this endpoint for a loopback plug); nullptr
  // without a cable.
  PortEndpoint* partner() const { return cable_ ? cable_->partner : nullptr; }
  // The link over the cable; nothing without a cable.
  std::optional<CabledLink> Link() const;
  // Sends a frame over the cable: the far end receives it after the
  // cable's delay, if the same cable is still in; false without a cable.
  // The caller checks the link.
  bool Send(const Frame& frame) {
    return Carry(frame, [](bool, const Frame&) {});
  }
  // Send, telling arrived(arrived, frame) at the end of the delay whether
  // the frame reached the far end (before the far end receives it).
  template <typename Arrived>
  bool Carry(const Frame& frame, Arrived arrived);

  // The fault knobs of the port's receive side.
  FrameFaults& receiveFaults() { return faults_; }

 private:
  friend void Connect(PortEndpoint& end, PortEndpoint& other, Cable cable, VirtualClock& clock);
  friend void PullCable(PortEndpoint& end);

  struct Attachment {
    PortEndpoint* partner = nullptr;
    VirtualClock* clock = nullptr;
    uint64_t delay = 0;
    uint64_t plugged = 0;  // virtual time
    uint64_t serial = 0;   // which cable: a frame on its way over a pulled one is lost
  };
  bool Carries(uint64_t serial) const { return cable_ && cable_->serial == serial; }

  std::optional<Attachment> cable_;
  bool everCabled_ = false;
  FrameFaults faults_;
};

// Joins two endpoints of one machine with a cable (the same endpoint twice:
// a loopback plug): both look at their link now and again once its time to
// come up has passed. Throws std::invalid_argument for an endpoint that has
// a cable already.
void Connect(PortEndpoint& end, PortEndpoint& other, Cable cable, VirtualClock& clock);
inline void Plug(PortEndpoint& end, VirtualClock& clock) { Connect(end, end, {}, clock); }
// Takes the cable away from both its ends (nothing without one).
void PullCable(PortEndpoint& end);

template <typename Arrived>
bool PortEndpoint::Carry(const Frame& frame, Arrived arrived) {
  if (!cable_) return false;
  PortEndpoint* far = cable_->partner;
  if (cable_->delay == 0) {
    arrived(true, frame);
    far->Receive(frame);
    return true;
  }
  cable_->clock->ScheduleAfter(
      cable_->delay, [far, serial = cable_->serial, frame, arrived = std::move(arrived)] {
        const bool there = far->Carries(serial);
        arrived(there, frame);
        if (there) far->Receive(frame);
      });
  return true;
}

// Machine files. A cable's own keys besides its ends: "delay" (0),
// "plug_at" (0: from the start) and "pull_at" (never when absent; after
// plug_at), virtual nanoseconds after the machine's start.
struct CablePlan {
  Cable cable;
  uint64_t plugAt = 0;
  std::optional<uint64_t> pullAt;
};
CablePlan ReadCablePlan(const machinefile::Entry& entry);
// Plugs the cable, and pulls it, at the plan's times (plug now when plugAt
// is 0).
void PlanCable(VirtualClock& clock, const CablePlan& plan, std::function<void(Cable)> plug,
               std::function<void()> pull);

// The receive-side faults a card's "faults" name ("drop_frames",
// "flip_frame_byte", "bad_fcs"), with the key that picks the card's port
// ("port", which the model reads); empty for another fault.
using PortFaultAction = std::function<void(PortEndpoint& end)>;
PortFaultAction ReadPortFault(const machinefile::Entry& fault, std::string_view name,
                              const CardDescription& card);

}  // namespace hwxsim
