// Ports, cables and loopback plugs shared by every model: a cable between a
// minimal port of a test's own and a T312 port carries frames both ways
// (the T312 sends back what arrives, in line loopback) and meets the
// receive faults of either end; the link comes up at the fastest speed both
// ends offer once the longer time to link up has passed since the later of
// the restarts and the plug; a pull takes both ends down and loses what was
// on its way; a loopback plug links a port with itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "hwxsim/machine.h"
#include "hwxsim/ports.h"
#include "hwxsim/t312.h"
#include "simtest.h"

namespace {

using hwxsim::Frame;
using hwxsim::FrameFaults;
using hwxsim::FrameSelection;
using hwxsim::kLinkSpeed100M;
using hwxsim::kLinkSpeed10G;
using hwxsim::kLinkSpeed1G;
using hwxsim::LinkOffer;
using hwxsim::PortEndpoint;

constexpr uint64_t kT312LinkUp = 10000000;  // the T312's default time to link up
constexpr uint64_t kDelay = 700;

// The smallest port a model can have: it offers its speeds, restarts when
// told, records what reaches it (after its receive faults) and every look
// at its link.
class MinimalPort final : public PortEndpoint {
 public:
  struct Arrival {
    uint64_t time;
    Frame frame;
  };
  struct Change {
    uint64_t time;
    uint32_t speed;
  };

  MinimalPort(hwxsim::VirtualClock& clock, uint32_t speeds, uint64_t upNanoseconds)
      : clock_(clock), speeds_(speeds), up_(upNanoseconds) {}

  void Restart() {
    restarted_ = clock_.Now();
    LinkChanged();
  }

  LinkOffer Offer() const override { return {speeds_, restarted_, up_}; }
  uint32_t LinkSpeed() const override {
    const std::optional<hwxsim::CabledLink> link = Link();
    return link ? link->SpeedAt(clock_.Now()) : 0;
  }
  void Receive(const Frame& arrived) override {
    Frame frame = arrived;
    if (!receiveFaults().Take(frame)) received.push_back({clock_.Now(), frame});
  }
  void LinkChanged() override { changes.push_back({clock_.Now(), LinkSpeed()}); }

  std::vector<Arrival> received;
  std::vector<Change> changes;

 private:
  hwxsim::VirtualClock& clock_;
  uint32_t speeds_;
  uint64_t up_;
  uint64_t restarted_ = 0;
};

Frame Numbered(uint8_t number) {
  Frame frame{.bytes = std::vector<uint8_t>(60, 0)};
  frame.bytes[0] = 0x02;  // destination 02:00:00:00:00:<number>
  frame.bytes[5] = number;
  frame.bytes[20] = number;
  return frame;
}

// A T312 card whose port 0 (copper: no module needed) returns every frame
// that reaches it back over its cable.
struct CableFixture : ::testing::Test {
  CableFixture() {
    hwxsim::T312Config config;
    config.role = hwxsim::T312Role::kCopper;
    t312 = &hwxsim::AddT312Card(machine, "nic0", simtest::Address(3, 0, 0), config)
                .model<hwxsim::T312Model>();
    t312->registers(0).Write(hwxsim::t312::kLineLoopbackControl, 4, hwxsim::t312::kLineLoopback);
  }
  hwxsim::VirtualClock& clock() { return machine.clock(); }
  PortEndpoint& t312Port() { return t312->endpoint(0); }

  hwxsim::Machine machine;
  hwxsim::T312Model* t312 = nullptr;
};

TEST_F(CableFixture, FramesCrossBothWaysAndMeetTheFaultsOfTheEndTheyReach) {
  enum class At { kNone, kT312, kMinimal };
  const struct {
    const char* name;
    At at;
    FrameFaults::Fault fault;
    std::vector<uint8_t> back;  // the numbers that come back
    std::optional<uint8_t> changed;  // the one that comes back changed
  } cases[] = {
      {"no fault", At::kNone, {}, {1, 2, 3}, std::nullopt},
      {"the T312 drops the second",
       At::kT312,
       {.action = FrameFaults::Fault::Action::kDrop, .frames = {.count = 2}},
       {1, 3},
       std::nullopt},
      {"the T312 drops all after the first",
       At::kT312,
       {.action = FrameFaults::Fault::Action::kDrop,
        .frames = {.kind = FrameSelection::Kind::kAllAfterNth, .count = 1}},
       {1},
       std::nullopt},
      {"the minimal port drops every second",
       At::kMinimal,
       {.action = FrameFaults::Fault::Action::kDrop,
        .frames = {.kind = FrameSelection::Kind::kEveryKth, .count = 2}},
       {1, 3},
       std::nullopt},
      {"the minimal port flips a byte of the third",
       At::kMinimal,
       {.action = FrameFaults::Fault::Action::kFlipByte, .frames = {.count = 3}, .byte = 20},
       {1, 2, 3},
       3},
      {"the T312 spoils the FCS of the second",
       At::kT312,
       {.action = FrameFaults::Fault::Action::kBadFcs, .frames = {.count = 2}},
       {1, 2, 3},
       2},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    MinimalPort minimal(clock(), kLinkSpeed10G, 0);
    t312->ClearFrameFaults(0);
    if (row.at == At::kT312) t312Port().receiveFaults().Add(row.fault);
    if (row.at == At::kMinimal) minimal.receiveFaults().Add(row.fault);
    hwxsim::Connect(minimal, t312Port(), {.delayNanoseconds = kDelay}, clock());
    clock().Advance(kT312LinkUp);
    ASSERT_EQ(minimal.LinkSpeed(), kLinkSpeed10G);
    const uint64_t sent = clock().Now();
    for (uint8_t number = 1; number <= 3; ++number) EXPECT_TRUE(minimal.Send(Numbered(number)));
    clock().Advance(2 * kDelay - 1);
    EXPECT_TRUE(minimal.received.empty()) << "a frame crosses the cable twice";
    clock().Advance(1);
    ASSERT_EQ(minimal.received.size(), row.back.size());
    for (size_t index = 0; index < row.back.size(); ++index) {
      const uint8_t number = row.back[index];
      const MinimalPort::Arrival& arrival = minimal.received[index];
      EXPECT_EQ(arrival.time, sent + 2 * kDelay);
      Frame expected = Numbered(number);
      if (row.changed == number && row.fault.action == FrameFaults::Fault::Action::kFlipByte)
        expected.bytes[20] ^= 0xFF;
      EXPECT_EQ(arrival.frame.bytes, expected.bytes) << int{number};
      EXPECT_EQ(arrival.frame.badFcs,
                row.changed == number && row.fault.action == FrameFaults::Fault::Action::kBadFcs)
          << int{number};
    }
    hwxsim::PullCable(minimal);
  }
}

// The link over the cable, as the minimal port sees it, and the T312's
// LINKS: up at the fastest common speed after the longer time to link up,
// counted from the later of the plug and the restarts.
TEST_F(CableFixture, TheLinkComesUpAfterTheLongerTimeSinceTheLaterOfPlugAndRestarts) {
  using hwxsim::t312::kLinks;
  const struct {
    const char* name;
    uint32_t speeds;
    uint64_t up;
    uint64_t restartAfter;  // 0: no restart of the minimal port
    uint32_t speed;
    uint64_t upAfter;  // from the plug
  } cases[] = {
      {"both offer 10G, the T312 is slower", kLinkSpeed10G | kLinkSpeed1G, 1000, 0, kLinkSpeed10G,
       kT312LinkUp},
      {"the minimal port is slower", kLinkSpeed10G, 3 * kT312LinkUp, 0, kLinkSpeed10G,
       3 * kT312LinkUp},
      {"a restart of the minimal port starts over", kLinkSpeed10G, 1000, kT312LinkUp / 2,
       kLinkSpeed10G, kT312LinkUp / 2 + kT312LinkUp},
      {"no speed in common", kLinkSpeed100M, 1000, 0, 0, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    MinimalPort minimal(clock(), row.speeds, row.up);
    const uint64_t plugged = clock().Now();
    hwxsim::Connect(t312Port(), minimal, {}, clock());
    if (row.restartAfter != 0) {
      clock().Advance(row.restartAfter);
      minimal.Restart();
    }
    if (row.speed == 0) {
      clock().Advance(4 * kT312LinkUp);
      EXPECT_EQ(minimal.LinkSpeed(), 0u);
      EXPECT_EQ(t312->registers(0).Read(kLinks, 4) & hwxsim::t312::kLinksUp, 0u);
    } else {
      clock().AdvanceTo(plugged + row.upAfter - 1);
      EXPECT_EQ(minimal.LinkSpeed(), 0u);
      EXPECT_EQ(t312->registers(0).Read(kLinks, 4) & hwxsim::t312::kLinksUp, 0u);
      clock().Advance(1);
      EXPECT_EQ(minimal.LinkSpeed(), row.speed);
      EXPECT_EQ(t312Port().LinkSpeed(), row.speed);
      EXPECT_NE(t312->registers(0).Read(kLinks, 4) & hwxsim::t312::kLinksUp, 0u);
    }
    hwxsim::PullCable(t312Port());
    EXPECT_EQ(minimal.LinkSpeed(), 0u);
    EXPECT_EQ(t312->registers(0).Read(kLinks, 4) & hwxsim::t312::kLinksUp, 0u);
    EXPECT_FALSE(minimal.cabled());
    ASSERT_FALSE(minimal.changes.empty());
    EXPECT_EQ(minimal.changes.back().time, clock().Now()) << "the pull is told to both ends";
  }
}

// A frame on its way is lost when its cable is pulled, also when another
// cable is in by the time it would arrive; a port takes one cable.
TEST_F(CableFixture, APullLosesTheFramesOnTheirWay) {
  MinimalPort minimal(clock(), kLinkSpeed10G, 0);
  MinimalPort other(clock(), kLinkSpeed10G, 0);
  hwxsim::Connect(minimal, other, {.delayNanoseconds = kDelay}, clock());
  EXPECT_THROW(hwxsim::Connect(minimal, t312Port(), {}, clock()), std::invalid_argument);
  EXPECT_THROW(hwxsim::Connect(t312Port(), other, {}, clock()), std::invalid_argument);
  EXPECT_TRUE(minimal.Send(Numbered(1)));
  clock().Advance(kDelay / 2);
  hwxsim::PullCable(other);
  hwxsim::Connect(minimal, other, {.delayNanoseconds = kDelay}, clock());
  EXPECT_TRUE(other.Send(Numbered(2)));
  clock().Advance(2 * kDelay);
  EXPECT_TRUE(other.received.empty()) << "sent over the pulled cable";
  ASSERT_EQ(minimal.received.size(), 1u);
  EXPECT_EQ(minimal.received[0].frame.bytes, Numbered(2).bytes);
  hwxsim::PullCable(minimal);
  EXPECT_FALSE(minimal.Send(Numbered(3))) << "no cable";
}

// A loopback plug links a port with itself: what it sends comes straight
// back, at its own speed and time to link up; a plug is a cable (a second
// one is refused) and comes out again.
TEST_F(CableFixture, ALoopbackPlugLinksAPortWithItself) {
  const struct {
    const char* name;
    bool t312;
  } cases[] = {{"minimal port", false}, {"T312 port", true}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    MinimalPort minimal(clock(), kLinkSpeed1G | kLinkSpeed100M, 5000);
    PortEndpoint& port = row.t312 ? t312Port() : minimal;
    const uint64_t up = row.t312 ? kT312LinkUp : 5000;
    hwxsim::Plug(port, clock());
    EXPECT_EQ(port.partner(), &port);
    EXPECT_THROW(hwxsim::Plug(port, clock()), std::invalid_argument);
    clock().Advance(up - 1);
    EXPECT_EQ(port.LinkSpeed(), 0u);
    clock().Advance(1);
    EXPECT_EQ(port.LinkSpeed(), row.t312 ? kLinkSpeed10G : kLinkSpeed1G);
    if (!row.t312) {
      EXPECT_TRUE(minimal.Send(Numbered(7)));
      ASSERT_EQ(minimal.received.size(), 1u);
      EXPECT_EQ(minimal.received[0].time, clock().Now());
    }
    hwxsim::PullCable(port);
    EXPECT_FALSE(port.cabled());
    EXPECT_EQ(port.LinkSpeed(), 0u);
  }
}

}  // namespace
