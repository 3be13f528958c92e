// Where the simulated 40G card's frames go: through a plug back into the
// port, over a cable to another card's port, to a station, or to a far end
// that absorbs them; the link a cable makes and its restarts; the faults of
// the port's receive side, injected frames, a link held down and stalled
// DMA.
#include <gtest/gtest.h>

#include <memory>

#include "hwxsim/ports.h"
#include "hwxsim/station.h"
#include "hwxsim/t401firmware.h"
#include "t401lan.h"

namespace wiretest {

using namespace t401lan;

constexpr uint64_t kFarRam = kRam + 0x1000000;

// Two cards of one machine, PF 0 of each with a receive queue 0 and
// transmit queue 0, their ports 0 not yet cabled.
struct TwoCards {
  explicit TwoCards(const hwxsim::T401Config& farConfig = {})
      : near(machine, hwxsim::AddT401Card(machine, "near", {.bus = 4}, {})),
        far(machine, hwxsim::AddT401Card(machine, "far", {.bus = 5}, farConfig), kFarRam) {
    for (LanPort* port : {&near, &far}) {
      port->StartRx({});
      port->StartTx(0);
    }
  }
  hwxsim::PortEndpoint& End(LanPort& port) { return port.model.lan().endpoint(0); }
  void Cable() { hwxsim::Connect(End(near), End(far), {}, machine.clock()); }

  hwxsim::Machine machine;
  LanPort near;
  LanPort far;
};

// The cable's link comes up once both ends' times have passed; frames sent
// before are lost, later ones reach the far card's receive queue 0.
TEST(T401Wire, ACableCarriesFramesToAnotherCardOnceItsLinkIsUp) {
  TwoCards cards;
  cards.Cable();
  EXPECT_EQ(cards.near.model.firmware().LinkMegabits(0), 0u);
  cards.near.Send(0, TestFrame(100, 1));
  cards.near.Advance(10 * kMicrosecond);
  EXPECT_FALSE(cards.far.RxDone(0)) << "lost while the link is down";
  cards.near.Advance(kMillisecond);
  EXPECT_EQ(cards.near.model.firmware().LinkMegabits(0), 40000u);
  EXPECT_EQ(cards.far.model.firmware().LinkMegabits(0), 40000u);
  const std::vector<uint8_t> frame = TestFrame(200, 2);
  cards.near.Send(0, frame);
  cards.near.Advance(10 * kMicrosecond);
  EXPECT_EQ(cards.far.RxBytes(0), frame);
  EXPECT_FALSE(cards.near.RxDone(0)) << "nothing comes back";
  EXPECT_EQ(cards.near.Logged("frame"), 1u);
}

// The link runs at the fastest speed both ends offer; a restart of either
// end takes it down until the time to link up has passed again.
TEST(T401Wire, TheCabledLinkTakesTheFastestCommonSpeedAfterEachRestart) {
  hwxsim::T401Config tenGig;
  tenGig.links = {{.speed = 0x08}};
  TwoCards cards(tenGig);
  cards.Cable();
  cards.near.Advance(kMillisecond);
  EXPECT_EQ(cards.near.model.firmware().LinkMegabits(0), 10000u);
  EXPECT_EQ(cards.far.model.firmware().LinkMegabits(0), 10000u);

  cards.far.model.firmware().SetLink(0, tenGig.links[0]);
  EXPECT_EQ(cards.near.model.firmware().LinkMegabits(0), 0u) << "the far end restarted";
  cards.near.Advance(kMillisecond);
  EXPECT_EQ(cards.near.model.firmware().LinkMegabits(0), 10000u);

  // A station offering 10 and 1 Gb/s, up after its own 10 ms.
  hwxsim::PullCable(cards.End(cards.near));
  EXPECT_EQ(cards.near.model.firmware().LinkMegabits(0), 0u) << "a pulled cable";
  hwxsim::Station& station = cards.near.model.lan().AttachStation(0);
  cards.near.Advance(5 * kMillisecond);
  EXPECT_EQ(cards.near.model.firmware().LinkMegabits(0), 0u);
  cards.near.Advance(5 * kMillisecond);
  EXPECT_EQ(cards.near.model.firmware().LinkMegabits(0), 10000u);
  const std::vector<uint8_t> frame = TestFrame(90, 4);
  cards.near.Send(0, frame);
  cards.near.Advance(10 * kMicrosecond);
  ASSERT_EQ(station.received().size(), 1u);
  EXPECT_EQ(station.received()[0].bytes, frame);
  const std::vector<uint8_t> answer = TestFrame(70, 5);
  station.SendAt(cards.near.model.machine().clock().Now(), answer);
  cards.near.Advance(kMicrosecond);
  EXPECT_EQ(cards.near.RxBytes(0), answer);
}

// A port that never had a cable has its link from its setting and sends
// to a far end that takes everything: nothing is received or logged.
TEST(T401Wire, WithoutACableTheFarEndAbsorbsFrames) {
  LanCard nic;
  nic.StartRx({});
  nic.StartTx(0);
  nic.Advance(kMillisecond);
  EXPECT_EQ(nic.model.firmware().LinkMegabits(0), 40000u);
  nic.Send(0, TestFrame(100));
  nic.Advance(10 * kMicrosecond);
  EXPECT_EQ(nic.TxQword1(0, 0) & 0xF, 0xFu) << "sent";
  EXPECT_FALSE(nic.RxDone(0));
  EXPECT_EQ(nic.Logged("frame"), 0u);
}

// Machine files: a plug and a cable between two cards' ports.
TEST(T401Wire, MachineFilePlugsAndCables) {
  {
    SCOPED_TRACE("plug");
    LanFileCard nic("{}", "", R"([{"ends": ["nic.1", "nic.1"]}, {"ends": ["nic.0", "nic.0"]}])");
    nic.StartRx({});
    nic.StartTx(0);
    nic.Advance(kMillisecond);
    const std::vector<uint8_t> frame = TestFrame(100, 9);
    nic.Send(0, frame);
    nic.Advance(10 * kMicrosecond);
    EXPECT_EQ(nic.RxBytes(0), frame);
  }
  {
    SCOPED_TRACE("cable");
    LanFileCard nic(R"({"functions": 4})", "", R"([{"ends": ["nic.3", "far.2"]}])");
    EXPECT_TRUE(nic.model.lan().endpoint(3).cabled());
    EXPECT_FALSE(nic.model.lan().endpoint(0).cabled());
  }
  try {
    LanFileCard nic(R"({"functions": 2})", "", R"([{"ends": ["nic.2", "far.0"]}])");
    ADD_FAILURE() << "a port the card does not have";
  } catch (const hwxsim::MachineFileError& error) {
    EXPECT_NE(std::string(error.what()).find("has ports 0-1"), std::string::npos) << error.what();
  }
}

// The port's faults: each shows on the next frame that arrives.
TEST(T401Wire, ReceiveSideFaultsAndInjectedFrames) {
  const std::vector<uint8_t> frame = TestFrame(100, 6);
  struct Case {
    std::string fault;
    void (*check)(LanFileCard& nic, const std::vector<uint8_t>& frame);
  };
  const Case cases[] = {
      {R"({"fault": "drop_frames", "nth": 1})",
       [](LanFileCard& nic, const std::vector<uint8_t>& sent) {
         EXPECT_EQ(nic.RxBytes(0), sent) << "the second frame";
         EXPECT_FALSE(nic.RxDone(1));
       }},
      {R"({"fault": "flip_frame_byte", "byte": 20})",
       [](LanFileCard& nic, const std::vector<uint8_t>& sent) {
         std::vector<uint8_t> flipped = sent;
         flipped[20] ^= 0xFF;
         EXPECT_EQ(nic.RxBytes(0), flipped);
         EXPECT_EQ(nic.RxBytes(1), sent);
       }},
      {R"({"fault": "bad_fcs"})",
       [](LanFileCard& nic, const std::vector<uint8_t>& sent) {
         EXPECT_EQ(nic.Counter(kCrcErrors), 1u);
         EXPECT_EQ(nic.RxBytes(0), sent);
         EXPECT_FALSE(nic.RxDone(1));
       }},
      {R"({"fault": "inject_frame", "at_nanoseconds": 50000000, "bytes": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 8, 0]})",
       [](LanFileCard& nic, const std::vector<uint8_t>& sent) {
         EXPECT_EQ(nic.RxBytes(0), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 8, 0}));
         EXPECT_EQ(nic.RxBytes(1), sent);
         EXPECT_EQ(nic.RxBytes(2), sent);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    LanFileCard nic("{}", c.fault);
    nic.StartRx({});
    nic.StartTx(0);
    nic.MacLoopback(true);
    nic.Advance(60 * kMillisecond);
    nic.Send(0, frame);
    nic.Advance(10 * kMicrosecond);
    nic.Send(0, frame);
    nic.Advance(10 * kMicrosecond);
    c.check(nic, frame);
  }
}

// A link held down loses the frames sent meanwhile and restarts after the
// hold; stalled DMA holds frames until the stall ends, then sends them.
TEST(T401Wire, LinkDownAndStalledDma) {
  const std::string plug = R"([{"ends": ["nic.0", "nic.0"]}])";
  {
    SCOPED_TRACE("link_down");
    LanFileCard nic("{}",
                    R"({"fault": "link_down", "at_nanoseconds": 10000000, "hold_nanoseconds": 20000000})",
                    plug);
    nic.StartRx({});
    nic.StartTx(0);
    nic.Advance(15 * kMillisecond);
    nic.Send(0, TestFrame(64, 1));
    nic.Advance(10 * kMicrosecond);
    EXPECT_FALSE(nic.RxDone(0)) << "lost while held down";
    nic.Advance(15 * kMillisecond);
    EXPECT_EQ(nic.model.firmware().LinkMegabits(0), 0u) << "restarted at the end of the hold";
    nic.Advance(kMillisecond);
    nic.Send(0, TestFrame(64, 2));
    nic.Advance(10 * kMicrosecond);
    EXPECT_EQ(nic.RxBytes(0), TestFrame(64, 2));
  }
  {
    SCOPED_TRACE("stall_dma");
    LanFileCard nic("{}", R"({"fault": "stall_dma", "at_nanoseconds": 10000000, "nanoseconds": 5000000})");
    nic.StartRx({});
    nic.StartTx(0);
    nic.MacLoopback(true);
    nic.Advance(11 * kMillisecond);
    nic.Send(0, TestFrame(64, 3));
    nic.Advance(kMillisecond);
    EXPECT_EQ(nic.TxQword1(0, 0) & 0xF, 0u) << "not fetched while stalled";
    EXPECT_FALSE(nic.RxDone(0));
    nic.Advance(4 * kMillisecond);
    EXPECT_EQ(nic.TxQword1(0, 0) & 0xF, 0xFu);
    EXPECT_EQ(nic.RxBytes(0), TestFrame(64, 3));
  }
}

}  // namespace wiretest
