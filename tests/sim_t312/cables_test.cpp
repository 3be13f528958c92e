// The T312's cabled links and the fault knobs of its data path.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hwxsim/machinefile.h"
#include "traffic.h"

namespace {

using namespace hwxsim::t312;
using traffic::Bench;
using traffic::MakeFrame;
using traffic::PortDriver;
using traffic::Received;

// Drives simulated T312 ports through register reads and writes and checks how cables and faults
// change link state, interrupt causes, descriptors and received frames. The tests start the rings,
// let virtual time run until the link is up, send through a PortDriver and compare what Take hands
// back. Time moves through Advance, Settle or the machine's clock, so exact nanoseconds can be
// checked. The T312KnobTest cases share a bench with one cable between two cards and set faults on
// either card. The last tests set the same faults from machine file text.
constexpr uint64_t kLinkUp = 10000000;  // T312Link's default time to link up
// Compared with the whole links register, so any further bit, such as
// kLinksAutoNegotiationComplete, makes the comparison fail.
constexpr uint32_t kUp10G = kLinksUp | 3u << kLinksSpeedShift;

// Fits no modules; the cabled links in the tests that use this role come up without them.
hwxsim::T312Config Copper() {
  hwxsim::T312Config config;
  config.role = hwxsim::T312Role::kCopper;
  return config;
}

// The link of a cable comes up at the fastest speed both ends' link modes
// offer, or not at all.
TEST(T312CableTest, ACabledLinkComesUpAtTheSpeedBothEndsOffer) {
  // Each row gives the link modes written at ports 0 and 1 and the links value expected at each.
  // In the third row the two values differ, because only the end set to 0xE000 reports
  // auto-negotiation complete. In the last row the ends share no speed, so both stay at 0.
  const struct {
    uint32_t autoc0;
    uint32_t autoc1;
    uint32_t links0;
    uint32_t links1;
  } cases[] = {
      {0x2000, 0x2000, kUp10G, kUp10G},
      {0xA000, 0x0000, kLinksUp | 2u << kLinksSpeedShift, kLinksUp | 2u << kLinksSpeedShift},
      {0xA000, 0xE000, kLinksUp | 1u << kLinksSpeedShift,
       kLinksUp | 1u << kLinksSpeedShift | kLinksAutoNegotiationComplete},
      {0x2000, 0xA000, 0, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.autoc0);
    // A new bench for each row, so no link state carries over. Ports 0 and 1 of the one card are
    // joined to each other.
    Bench bench(Copper(), 1);
    bench.card(0).Connect(0, bench.card(0), 1);
    // The mode goes in together with the restart bit at both ends before any time passes, so the
    // wait below counts from these writes.
    bench.port(0, 0).Write(kAutoc, row.autoc0 | kAutocRestart);
    bench.port(0, 1).Write(kAutoc, row.autoc1 | kAutocRestart);
    // Stops one nanosecond short, at 9,999,999, and then takes the last one, which pins the time
    // to link up exactly.
    bench.Advance(kLinkUp - 1);
    EXPECT_EQ(bench.port(0, 0).Read(kLinks), 0u);
    bench.Advance(1);
    EXPECT_EQ(bench.port(0, 0).Read(kLinks), row.links0);
    EXPECT_EQ(bench.port(0, 1).Read(kLinks), row.links1);
  }
}

// Built without Bench so that only cage 0 gets a module. With the cable from port 0 to port 1, the
// empty cage keeps both ends down even after the full time to link up.
TEST(T312CableTest, ACageRoleLinksOnlyWithAModuleAtBothEnds) {
  hwxsim::Machine machine;
  hwxsim::T312Config config;
  config.modules[0] = hwxsim::SfpModuleConfig{};
  hwxsim::Card& card = hwxsim::AddT312Card(machine, "nic0", {0, 3, 0, 0}, config);
  auto& model = card.model<hwxsim::T312Model>();
  model.Connect(0, model, 1);
  machine.clock().Advance(kLinkUp);
  EXPECT_EQ(model.HandleRead(*card.function(0), kRegisterBar, kLinks, 4), 0u);
  EXPECT_EQ(model.HandleRead(*card.function(1), kRegisterBar, kLinks, 4), 0u);
  // The port must be free before it can take another cable. Plug(0) then joins port 0 to itself,
  // so both ends of the link are the cage with the module.
  model.PullCable(0);
  model.Plug(0);
  machine.clock().Advance(kLinkUp);
  EXPECT_EQ(model.HandleRead(*card.function(0), kRegisterBar, kLinks, 4), kUp10G);
}

// Pulling the cable takes both ends down with the link-change cause; frames
// are lost then; plugging it again brings both up after the time to link up.
TEST(T312CableTest, APulledAndRepluggedCableTakesBothEndsDownAndUp) {
  Bench bench;
  bench.card(0).Connect(0, bench.card(1), 0);
  // Frames go one way only in this test, so one end needs just a transmit ring and the other just
  // a receive ring.
  bench.port(0, 0).StartTx(0);
  bench.port(1, 0).StartRx(0);
  bench.Settle();
  const auto ends = [&bench] { return std::array{&bench.port(0, 0), &bench.port(1, 0)}; };
  for (PortDriver* end : ends()) {
    EXPECT_EQ(end->Read(kLinks), kUp10G);
    // Reading the cause register clears it. Without this read, causes left from the link coming up
    // would still be there when the pull is checked for kLinkStatusChange alone.
    end->Read(kInterruptCause);
  }
  // Pulled at the far end from the card that connected it; either card may pull the cable.
  bench.card(1).PullCable(0);
  EXPECT_FALSE(bench.card(0).cabled(0));
  for (PortDriver* end : ends()) {
    EXPECT_EQ(end->Read(kLinks), 0u);
    EXPECT_EQ(end->Read(kInterruptCause), kLinkStatusChange);
  }
  // A frame sent without a link is lost, yet its descriptor is marked done, so a driver waiting on
  // the ring is not held up.
  bench.port(0, 0).Send(0, MakeFrame(traffic::kPort0Mac, 100));
  bench.Settle();
  EXPECT_TRUE(bench.port(1, 0).Take(0).empty()) << "lost without a link";
  EXPECT_EQ(bench.port(0, 0).TxDescriptor(0, 0)[3] & kTxDone, kTxDone) << "sent all the same";

  // Connected from the other card this time, with the ends swapped, to the same effect.
  bench.card(1).Connect(0, bench.card(0), 0);
  bench.Advance(kLinkUp - 1);
  for (PortDriver* end : ends()) {
    EXPECT_EQ(end->Read(kLinks), 0u);
    // Masked to the link bit, as a frame has been sent since the last read and other causes are
    // not the concern here.
    EXPECT_EQ(end->Read(kInterruptCause) & kLinkStatusChange, 0u) << "still down";
  }
  bench.Advance(1);
  for (PortDriver* end : ends()) {
    EXPECT_EQ(end->Read(kLinks), kUp10G);
    EXPECT_EQ(end->Read(kInterruptCause) & kLinkStatusChange, kLinkStatusChange);
  }
  // The result must be one frame and not two: the frame sent while the link was down was not kept
  // for later delivery.
  bench.port(0, 0).Send(0, MakeFrame(traffic::kPort0Mac, 100));
  bench.Settle();
  EXPECT_EQ(bench.port(1, 0).Take(0).size(), 1u);
}

// A restart of one end restarts the link at both.
TEST(T312CableTest, ARestartAtOneEndTakesTheOtherDownToo) {
  Bench bench({}, 1);
  bench.card(0).Connect(0, bench.card(0), 1);
  bench.Settle();
  // Writes back the mode just read and adds only the restart bit. Port 1 is never written, and its
  // link must be down before any time passes.
  bench.port(0, 0).Write(kAutoc, bench.port(0, 0).Read(kAutoc) | kAutocRestart);
  EXPECT_EQ(bench.port(0, 1).Read(kLinks), 0u);
  bench.Advance(kLinkUp);
  EXPECT_EQ(bench.port(0, 1).Read(kLinks), kUp10G);
}

// The first cable takes port 1 of card 1, so neither a second cable nor a plug to itself may use
// that port. The other refusals are for port 2, where a card has only ports 0 and 1, and for a
// card of another machine. Card 0's port 1 has no cable, so each refused Connect fails because of
// its far end.
TEST(T312CableTest, ACableJoinsFreePortsOfOneMachine) {
  Bench bench;
  bench.card(0).Connect(0, bench.card(1), 1);
  EXPECT_THROW(bench.card(0).Connect(1, bench.card(1), 1), std::invalid_argument);
  EXPECT_THROW(bench.card(1).Plug(1), std::invalid_argument);
  EXPECT_THROW(bench.card(0).Connect(1, bench.card(0), 2), std::invalid_argument);
  Bench other({}, 1);
  EXPECT_THROW(bench.card(0).Connect(1, other.card(0), 0), std::invalid_argument);
}

// Port 0 of card 0 sends four numbered frames to port 0 of card 1 over a
// cable; the knobs sit at card 1's receive side.
class T312KnobTest : public ::testing::Test {
 protected:
  // Both ends get both rings, because some tests send frames back or loop them. The cable is
  // connected before Settle so that each test starts with the link up.
  T312KnobTest() {
    bench_.card(0).Connect(0, bench_.card(1), 0);
    sender_.StartTx(0);
    sender_.StartRx(0);
    receiver_.StartTx(0);
    receiver_.StartRx(0);
    bench_.Settle();
  }
  // The number lands in byte 11, the last byte of the Ethernet source address, so numbered frames
  // keep the same length and destination.
  static std::vector<uint8_t> Numbered(uint8_t number) {
    return MakeFrame(traffic::kPort0Mac, 100, 0x0800, number);
  }
  // The numbers of the frames that reached the receiver's host.
  std::vector<uint8_t> SendFour() {
    // Settles before taking, so a number absent from the result means a lost frame and not a late
    // one. Take removes what it returns, which lets a test call this repeatedly and see just the
    // newest four.
    for (uint8_t number = 1; number <= 4; ++number) sender_.Send(0, Numbered(number));
    bench_.Settle();
    std::vector<uint8_t> numbers;
    for (const Received& frame : receiver_.Take(0)) numbers.push_back(frame.bytes[11]);
    return numbers;
  }

  // Must stay declared before the two references: members are initialised in declaration order,
  // and the references bind to ports of this bench.
  Bench bench_;
  PortDriver& sender_ = bench_.port(0, 0);
  PortDriver& receiver_ = bench_.port(1, 0);
};

TEST_F(T312KnobTest, FramesAreDroppedByTheirCountFromNow) {
  // With a count of 2, kNth loses frame 2 alone, kEveryKth loses 2 and 4, and kAllAfterNth loses 3
  // and 4.
  const struct {
    hwxsim::T312Frames frames;
    std::vector<uint8_t> numbers;
  } cases[] = {
      {{hwxsim::T312Frames::Kind::kNth, 2}, {1, 3, 4}},
      {{hwxsim::T312Frames::Kind::kEveryKth, 2}, {1, 3}},
      {{hwxsim::T312Frames::Kind::kAllAfterNth, 2}, {1, 2}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.frames.count);
    // Removes the previous row's fault, whose drops would otherwise add to this row's. The new
    // count starts at DropFrames: the third row sends the ninth to twelfth frames of the test, yet
    // its first two still get through.
    bench_.card(1).ClearFrameFaults(0);
    bench_.card(1).DropFrames(0, row.frames);
    EXPECT_EQ(SendFour(), row.numbers);
  }
  bench_.card(1).ClearFrameFaults(0);
  EXPECT_EQ(SendFour(), (std::vector<uint8_t>{1, 2, 3, 4}));
  // Four calls of SendFour give 16 logged frames. The dropped ones are among them, since they are
  // lost only on arrival at card 1.
  EXPECT_EQ(bench_.Log("frame").size(), 16u) << "every frame crossed the cable";
}

TEST_F(T312KnobTest, AFaultTakesOneDirectionOfTheCable) {
  // The fault sits at card 0's receive side, and a count of 0 loses everything from the first
  // frame on. Frames from card 0 to card 1 are untouched, while the one sent back is lost.
  bench_.card(0).DropFrames(0, {hwxsim::T312Frames::Kind::kAllAfterNth, 0});
  EXPECT_EQ(SendFour().size(), 4u);
  receiver_.Send(0, Numbered(9));
  bench_.Settle();
  EXPECT_TRUE(sender_.Take(0).empty());
}

TEST_F(T312KnobTest, AFlippedByteKeepsAGoodFcs) {
  // Changes byte 40 of the second frame, which lies past the 14-byte Ethernet header, so the
  // address the frame is received by stays intact. The frame check sequence fits the changed
  // bytes, hence no error flag and no count in kCrcErrors.
  bench_.card(1).FlipFrameByte(0, 2, 40);
  for (uint8_t number = 1; number <= 3; ++number) sender_.Send(0, Numbered(number));
  bench_.Settle();
  const std::vector<Received> got = receiver_.Take(0);
  ASSERT_EQ(got.size(), 3u);
  std::vector<uint8_t> flipped = Numbered(2);
  flipped[40] ^= 0xFF;
  EXPECT_EQ(got[0].bytes, Numbered(1));
  EXPECT_EQ(got[1].bytes, flipped);
  EXPECT_EQ(got[1].errors, 0u);
  EXPECT_EQ(got[2].bytes, Numbered(3));
  EXPECT_EQ(receiver_.Read(kCrcErrors), 0u);
}

TEST_F(T312KnobTest, ABadFcsIsCountedAndDroppedUnlessBadPacketsAreStored) {
  // The order of the two rounds matters: the store bit is set in the second and not cleared again.
  for (const bool store : {false, true}) {
    SCOPED_TRACE(store);
    if (store) receiver_.Set(kFilterControl, kStoreBadPackets);
    // Set in each round, because the fault hits one frame only: the third from this call.
    bench_.card(1).SpoilFcs(0, 3);
    for (uint8_t number = 1; number <= 4; ++number) sender_.Send(0, Numbered(number));
    bench_.Settle();
    const std::vector<Received> got = receiver_.Take(0);
    ASSERT_EQ(got.size(), store ? 4u : 3u);
    for (const Received& frame : got)
      EXPECT_EQ(frame.errors, frame.bytes[11] == 3 ? kRxCrcError : 0u) << int{frame.bytes[11]};
    // Reading clears these counters, so both rounds expect 1, 3 and 4 and not running totals. A
    // stored bad frame is handed to the host but still does not count as good.
    EXPECT_EQ(receiver_.Read(kCrcErrors), 1u);
    EXPECT_EQ(receiver_.Read(kGoodRx), 3u);
    EXPECT_EQ(receiver_.Read(kTotalRx), 4u);
  }
}

TEST_F(T312KnobTest, AForeignFrameReachesTheReceivePath) {
  const std::vector<uint8_t> foreign = MakeFrame(traffic::kPort0Mac, 77, 0x0806, 0xEE);
  // An injected frame arrives at once, with no Settle before Take. The second one, with the last
  // argument true, has a bad frame check sequence, so it is counted and not delivered.
  bench_.card(1).InjectFrame(0, foreign);
  bench_.card(1).InjectFrame(0, foreign, true);
  const std::vector<Received> got = receiver_.Take(0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, foreign);
  EXPECT_EQ(receiver_.Read(kCrcErrors), 1u);
  EXPECT_TRUE(bench_.Log("frame").empty()) << "it crossed no cable";
}

TEST_F(T312KnobTest, AHeldLinkStaysDownAtBothEndsUntilLetGo) {
  // Clears the causes left by the fixture's link coming up, so that the hold must account for the
  // whole value read below.
  receiver_.Read(kInterruptCause);
  sender_.Read(kInterruptCause);
  bench_.card(1).HoldLinkDown(0, true);
  for (PortDriver* end : {&sender_, &receiver_}) {
    EXPECT_EQ(end->Read(kLinks), 0u);
    EXPECT_EQ(end->Read(kInterruptCause), kLinkStatusChange);
  }
  // These four frames are lost and not queued; once the link is back, the next call returns four
  // and not eight.
  EXPECT_TRUE(SendFour().empty());
  sender_.Write(kAutoc, sender_.Read(kAutoc) | kAutocRestart);
  bench_.Settle();
  EXPECT_EQ(sender_.Read(kLinks), 0u) << "a restart does not help";
  bench_.card(1).HoldLinkDown(0, false);
  EXPECT_EQ(receiver_.Read(kLinks), 0u) << "letting go restarts the link";
  bench_.Advance(kLinkUp);
  EXPECT_EQ(receiver_.Read(kLinks), kUp10G);
  EXPECT_EQ(SendFour().size(), 4u);
}

// A cable pulled and plugged at chosen virtual times, as the machine's
// clock runs them; a frame on its way when the cable goes is lost.
TEST_F(T312KnobTest, ACableIsPulledAndPluggedAtChosenTimes) {
  // The fixture's cable is replaced by one with a delay of 5000 ns, long enough for the cable to
  // be pulled while a frame is still on it.
  bench_.card(0).PullCable(0);
  bench_.card(0).Connect(0, bench_.card(1), 0, {.delayNanoseconds = 5000});
  bench_.Settle();
  hwxsim::VirtualClock& clock = bench_.machine.clock();
  const uint64_t start = clock.Now();
  // Scheduled at absolute times. The frame sent at start would arrive no sooner than start + 5000,
  // so the pull at start + 3000 catches it on the way.
  clock.Schedule(start + 3000, [this] { bench_.card(0).PullCable(0); });
  clock.Schedule(start + 20000,
                 [this] { bench_.card(1).Connect(0, bench_.card(0), 0, {.delayNanoseconds = 0}); });
  sender_.Send(0, Numbered(1));
  // Ends one nanosecond before the new cable is plugged. The next step runs that callback: the
  // port is cabled at once, but its link still needs the full time to come up.
  bench_.Advance(19999);
  EXPECT_EQ(sender_.Read(kLinks), 0u);
  EXPECT_TRUE(receiver_.Take(0).empty()) << "lost on the pulled cable";
  bench_.Advance(1);
  EXPECT_TRUE(bench_.card(0).cabled(0));
  bench_.Advance(kLinkUp);
  EXPECT_EQ(sender_.Read(kLinks), kUp10G);
}

// A loopback bit that does not take: the frames leave the port instead.
TEST_F(T312KnobTest, ARefusedLoopbackBitStaysClear) {
  bench_.card(0).RefuseLoopback(0, Loopback::kMac, true);
  bench_.card(0).RefuseLoopback(0, Loopback::kTransceiver, true);
  bench_.card(0).RefuseLoopback(0, Loopback::kLine, true);
  sender_.Set(kMacControl, kMacLoopback);
  sender_.Set(kLineLoopbackControl, kLineLoopback);
  // Analog registers are reached through one control register that holds the register number above
  // the value. The first write selects page 4, and the second writes 0x03 to register 0x86 on that
  // page.
  sender_.Write(kAnalogControl, uint32_t{kAnalogPage} << kAnalogRegisterShift | 4);
  sender_.Write(kAnalogControl, 0x86u << kAnalogRegisterShift | 0x03);
  EXPECT_EQ(sender_.Read(kMacControl) & kMacLoopback, 0u);
  EXPECT_EQ(sender_.Read(kLineLoopbackControl) & kLineLoopback, 0u);
  // Reading takes two steps: a write naming the register with the read bit, then a read whose low
  // byte is the value. Of the 0x03 written, 0x01 remains, so bit 1 was refused and bit 0 taken.
  sender_.Write(kAnalogControl, 0x86u << kAnalogRegisterShift | kAnalogRead);
  EXPECT_EQ(sender_.Read(kAnalogControl) & 0xFF, 0x01u) << "only the loopback bit refused";
  EXPECT_EQ(SendFour().size(), 4u);
  EXPECT_TRUE(sender_.Take(0).empty());
  // The refused write left the bit clear, so it is written again after the refusal is lifted. The
  // frames now come back to the sender and no longer reach the other card.
  bench_.card(0).RefuseLoopback(0, Loopback::kMac, false);
  sender_.Set(kMacControl, kMacLoopback);
  EXPECT_TRUE(SendFour().empty());
  EXPECT_EQ(sender_.Take(0).size(), 4u);
}

TEST(T312PhyKnobTest, ARefusedPhyLoopbackBitStaysClear) {
  Bench bench(Copper(), 1);
  bench.card(0).RefuseLoopback(0, Loopback::kPhy, true);
  PortDriver& port = bench.port(0, 0);
  // The data goes in first, since the command written next, with its busy bit, starts the
  // transfer. The check then looks at the PHY's register directly and not through another MDIO
  // read.
  port.Write(kMdioData, 0x4000);
  port.Write(kMdioCommand,
             1u << kMdioAddressShift | 1u << kMdioOperationShift | kMdioClause22 | kMdioBusy);
  EXPECT_EQ(bench.card(0).phy(0)->Get(hwxsim::MdioPhy::kClause22, 0) & 0x4000, 0);
}

// In line loopback the frames from the wire go back out, not to the host.
TEST_F(T312KnobTest, ALineLoopbackSendsTheWiresFramesBack) {
  receiver_.Set(kLineLoopbackControl, kLineLoopback);
  EXPECT_TRUE(SendFour().empty());
  const std::vector<Received> back = sender_.Take(0);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[0].bytes, Numbered(1));
  const std::vector<hwxsim::Operation> log = bench_.Log("frame");
  // Four frames out and four back. Entry 1 is the first frame on its way back from nic1, logged
  // before the second one leaves nic0; it has no queue because it came from no transmit ring.
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[1].device, "nic1");
  EXPECT_EQ(log[1].address, kNoQueue);
}

// A stalled port's engines do nothing until the stall ends, then catch up:
// what was sent goes, what arrived meanwhile is delivered.
TEST_F(T312KnobTest, AStalledPortCatchesUpWhenTheStallEnds) {
  // Card 0 stalls for 1 ms and card 1 until told otherwise, so sending and delivery can be checked
  // separately.
  bench_.card(0).StallDma(0, 1000000);
  bench_.card(1).StallDma(0, hwxsim::t312::kForever);
  sender_.Send(0, Numbered(1));
  bench_.Advance(999999);
  EXPECT_EQ(sender_.TxDescriptor(0, 0)[3] & kTxDone, 0u);
  // The stall is over at this instant, but the engine has only just resumed; the done bit comes
  // once the frame has gone out.
  bench_.Advance(1);
  EXPECT_EQ(sender_.TxDescriptor(0, 0)[3] & kTxDone, 0u) << "not yet on the wire";
  bench_.Settle();
  EXPECT_EQ(sender_.TxDescriptor(0, 0)[3] & kTxDone, kTxDone);
  EXPECT_TRUE(receiver_.Take(0).empty()) << "stalled for good";
  // A stall of 0 ends the current one at once, and the waiting frame is delivered.
  bench_.card(1).StallDma(0, 0);
  EXPECT_EQ(receiver_.Take(0).size(), 1u);
}

// While stalled, arrivals wait in the receive packet buffer, as many as it
// holds; the others are missed.
TEST_F(T312KnobTest, AStalledPortHoldsWhatItsPacketBufferHolds) {
  receiver_.Write(kRxPacketBufferSize, 0x400);  // 1 KiB: nine 104-byte frames fit
  bench_.card(1).StallDma(0, hwxsim::t312::kForever);
  // Each 100-byte frame takes 104 bytes with its check sequence: nine use 936 of the 1024 bytes,
  // and a tenth would need 1040. All twelve must arrive before the stall ends, which leaves three
  // to be missed.
  for (uint8_t number = 1; number <= 12; ++number) sender_.Send(0, Numbered(number));
  bench_.Settle();
  bench_.card(1).StallDma(0, 0);
  EXPECT_EQ(receiver_.Take(0).size(), 9u);
  EXPECT_EQ(receiver_.Read(kRxMissed), 3u);
}

// The same knobs as a card's faults in a machine file: port 0 plugged to
// itself loses its 2nd frame, spoils the 3rd and flips a byte of the 4th;
// port 1 refuses MAC loopback, its link is held down for 1 ms, its engines
// stall for 2 ms and a frame is placed on its receive path at 3 ms.
TEST(T312KnobFileTest, MachineFilesSetTheKnobsAsFaults) {
  const std::unique_ptr<hwxsim::Machine> machine = hwxsim::LoadMachine(R"({
    "cards": [{"name": "nic0", "model": "t312", "location": "0000:03:00",
               "settings": {"role": "copper"},
               "faults": [
                 {"fault": "drop_frames", "port": 0, "nth": 2},
                 {"fault": "bad_fcs", "port": 0, "nth": 3},
                 {"fault": "flip_frame_byte", "port": 0, "nth": 4, "byte": 20},
                 {"fault": "refuse_loopback", "port": 1, "loopback": "mac"},
                 {"fault": "link_down", "port": 1, "hold_nanoseconds": 1000000},
                 {"fault": "stall_dma", "port": 1, "nanoseconds": 2000000},
                 {"fault": "inject_frame", "port": 1, "bytes": [255, 255, 255, 255, 255, 255,
                   2, 0, 0, 0, 0, 1, 8, 6, 0, 1, 8, 0, 6, 4], "at_nanoseconds": 3000000}]}],
    "ram": [{"address": "0x10000000", "size": "0x2000000"}],
    "cables": [{"ends": ["nic0.0", "nic0.0"]}]})",
                                                                       "knobs.json");
  // Rings and buffers live in the RAM the file declares, so its range must cover kRamBytes from
  // kRamBase.
  traffic::Ram ram(machine->memory().RamAt(traffic::kRamBase, traffic::kRamBytes));
  hwxsim::Card& card = *machine->FindCard("nic0");
  PortDriver port0(*machine, *card.function(0), ram);
  PortDriver port1(*machine, *card.function(1), ram);
  for (PortDriver* port : {&port0, &port1}) {
    port->StartTx(0);
    port->StartRx(0);
  }
  // Set before any frame is sent to port 0, as those frames are addressed to kPort0Mac.
  port0.Write(ReceiveAddressLow(0), 0x003A1F02);
  port0.Write(ReceiveAddressHigh(0), 0x80001000);
  port1.Set(kMacControl, kMacLoopback);
  EXPECT_EQ(port1.Read(kMacControl) & kMacLoopback, 0u);
  EXPECT_EQ(port1.Read(kLinks), 0u);
  port1.Send(0, MakeFrame(traffic::kPort0Mac, 64));
  // Reaches the exact end of the 2 ms stall, when the frame is still not marked done.
  machine->clock().Advance(2000000);
  EXPECT_EQ(port1.TxDescriptor(0, 0)[3] & kTxDone, 0u) << "stalled";
  machine->clock().Advance(50000000);
  EXPECT_EQ(port1.TxDescriptor(0, 0)[3] & kTxDone, kTxDone);
  EXPECT_EQ(port1.Read(kLinks), kUp10G);
  // The frame placed at 3 ms is counted although the hold ended only at 1 ms and the link needs 10
  // ms more to come up, so placing a frame needs no link.
  EXPECT_EQ(port1.Read(kTotalRx), 1u) << "the placed frame";
  // The first frames on port 0, so the counts in the file match these numbers. Each fault counts
  // every arrival, even one another fault drops: frame 2 is lost, yet the third and fourth are
  // still frames 3 and 4. Frame 3 is dropped for its check sequence, leaving 1 and 4.
  for (uint8_t number = 1; number <= 4; ++number)
    port0.Send(0, MakeFrame(traffic::kPort0Mac, 100, 0x0800, number));
  machine->clock().Advance(50000000);
  const std::vector<Received> got = port0.Take(0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].bytes, MakeFrame(traffic::kPort0Mac, 100, 0x0800, 1));
  std::vector<uint8_t> flipped = MakeFrame(traffic::kPort0Mac, 100, 0x0800, 4);
  flipped[20] ^= 0xFF;
  EXPECT_EQ(got[1].bytes, flipped);
  EXPECT_EQ(port0.Read(kCrcErrors), 1u);
}

TEST(T312KnobFileTest, BadKnobsAreRefusedWithTheirMessages) {
  const struct {
    std::string fault;
    std::string message;
  } cases[] = {
      {R"({"fault": "drop_frames", "port": 0})",
       "knobs.json: cards[0].faults[0]: a \"drop_frames\" fault takes one of \"nth\", \"every\" "
       "and \"after\""},
      {R"({"fault": "drop_frames", "port": 0, "nth": 1, "every": 2})",
       "knobs.json: cards[0].faults[0]: a \"drop_frames\" fault takes one of \"nth\", \"every\" "
       "and \"after\""},
      {R"({"fault": "bad_fcs", "port": 2})",
       "knobs.json: cards[0].faults[0].port: 0x2 is out of range (at most 0x1)"},
      {R"({"fault": "stall_dma", "nanoseconds": 5})",
       "knobs.json: cards[0].faults[0]: missing \"port\""},
      {R"({"fault": "stall_dma", "port": 0, "nanoseconds": 0})",
       "knobs.json: cards[0].faults[0].nanoseconds: must be at least 1"},
      {R"({"fault": "refuse_loopback", "port": 0, "loopback": "pcs"})",
       "knobs.json: cards[0].faults[0].loopback: \"pcs\" is not a loopback (\"mac\", \"phy\", "
       "\"transceiver\", \"line\")"},
      {R"({"fault": "inject_frame", "port": 0, "bytes": []})",
       "knobs.json: cards[0].faults[0].bytes: a frame has bytes"},
      {R"({"fault": "link_down", "port": 0, "after": 3})",
       "knobs.json: cards[0].faults[0]: unknown key \"after\""},
  };
  for (const auto& bad : cases) {
    // Puts the row's fault in as the only one of the only card, which is why the messages point at
    // cards[0].faults[0].
    const std::string text =
        R"({"cards": [{"name": "nic0", "model": "t312", "location": "0000:03:00", "faults": [)" +
        bad.fault + "]}]}";
    // Stays in place if the text loads without an error, so a wrongly accepted fault shows up as a
    // mismatch. An exception of another type is not caught here and fails the test.
    std::string message = "(loaded)";
    try {
      hwxsim::LoadMachine(text, "knobs.json");
    } catch (const hwxsim::MachineFileError& error) {
      message = error.what();
    }
    EXPECT_EQ(message, bad.message);
  }
}

}  // namespace
