// The responder (slot 33) against a station that sends it test frames and
// command frames.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "peertest.h"

namespace {

using namespace peertest;

constexpr Mac kStranger = {0x02, 0x5A, 0x00, 0x00, 0x00, 0x02};
constexpr UINT32 kUnknownCode = 9;
// When the station's script starts, after the responder's start and link.
constexpr uint64_t kResponderScriptStart = 6000 * kMillisecond;
// When the test gives up on a responder that does not stop.
constexpr uint64_t kGiveUp = 10000 * kMillisecond;

struct Sent {
  std::vector<UINT8> bytes;
  bool echoed;  // comes back with the addresses swapped
};

class ResponderTest : public PeerTest {
 protected:
  void SetUp() override {
    Build();
    station_ = &Station(0, 0);
    node_ = Open(0, 0);
    ASSERT_NE(node_, nullptr);
  }

  // Runs slot 33 while the station sends the frames, 1 ms apart; then a
  // stop command addressed to the node from the station (the peer). The
  // frames that came back to the station; given_up when only the test's
  // own deadline ended the responder.
  std::vector<std::vector<UINT8>> Run(const std::vector<std::vector<UINT8>>& frames,
                                      DIAX_TXRX_PARAMETERS block = {}) {
    const uint64_t start = Now() + kResponderScriptStart;
    uint64_t at = start;
    for (const std::vector<UINT8>& frame : frames) station_->SendAt(at += kMillisecond, frame);
    station_->SendAt(at + kMillisecond, Command(DIAX_COMMAND_STOP));
    stop_ = 0;
    givenUp_ = false;
    machine_.clock().Schedule(start + kGiveUp, [this] {
      givenUp_ = stop_ != 1;
      stop_ = 1;
    });
    status_ = DiaxTestResponder(node_, nullptr, &stop_, block);
    std::vector<std::vector<UINT8>> back;
    for (const hwxsim::Station::Frame& frame : station_->received())
      back.push_back(frame.bytes);
    return back;
  }
  std::vector<UINT8> Command(UINT32 code, const Mac& source = kStation,
                             const Mac* destination = nullptr) {
    return CommandFrame(destination != nullptr ? *destination : Mac(PortMac(0, 0)), source, code);
  }
  std::vector<UINT8> Test(UINT8 seed) { return TestFrame(PortMac(0, 0), kStation, seed); }
  // The frame as the responder sends it back: to its source, from the node.
  static std::vector<UINT8> Swapped(std::vector<UINT8> frame) {
    std::copy(frame.begin() + 6, frame.begin() + 12, frame.begin());
    const Mac node = PortMac(0, 0);
    std::copy(node.begin(), node.end(), frame.begin() + 6);
    return frame;
  }
  // Resets of port 0 (device or link) from the time on.
  size_t ResetsSince(uint64_t time) {
    size_t resets = 0;
    for (const hwxsim::Operation& op : machine_.log().Select("mmio-write", "nic0"))
      if (op.function == 0 && op.bar == 0 && op.address == hwxsim::t312::kDeviceControl &&
          (op.value &
           (hwxsim::t312::kDeviceControlReset | hwxsim::t312::kDeviceControlLinkReset)) != 0 &&
          op.time >= time)
        ++resets;
    return resets;
  }

  hwxsim::Station* station_ = nullptr;
  DIAX_ADAPTER_NODE* node_ = nullptr;
  DIAX_STOP_FLAG stop_ = 0;
  bool givenUp_ = false;
  HWX_STATUS status_ = 0;
};

// Test frames and commands it does not know come back; the commands it
// acts on never do.
TEST_F(ResponderTest, EchoesTestFramesAndUnknownCommandsOnly) {
  const std::vector<UINT8> unknown = Command(kUnknownCode);
  const std::vector<std::vector<UINT8>> back =
      Run({Test(1), unknown, Command(DIAX_COMMAND_CLEAR_STATISTICS), Test(2)});
  EXPECT_FALSE(givenUp_);
  EXPECT_EQ(back, (std::vector<std::vector<UINT8>>{Swapped(Test(1)), Swapped(unknown),
                                                   Swapped(Test(2))}));
  EXPECT_EQ(status_, HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 1u) << "counted again from the clear";
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 1u);
}

// The adapter is reset and the loop goes on; the reset leaves the port
// without receive, so only the caller's stop flag ends it.
TEST_F(ResponderTest, AResetCommandResetsTheAdapterAndTheLoopGoesOn) {
  const uint64_t script = Now() + kResponderScriptStart;
  const std::vector<std::vector<UINT8>> back = Run({Command(DIAX_COMMAND_RESET_ADAPTER)});
  EXPECT_TRUE(givenUp_) << "still running at the deadline";
  EXPECT_TRUE(back.empty());
  EXPECT_GT(ResetsSince(script), 0u);
}

TEST_F(ResponderTest, AStopCommandEndsTheLoop) {
  const std::vector<std::vector<UINT8>> back = Run({Command(DIAX_COMMAND_STOP), Test(1)});
  EXPECT_FALSE(givenUp_);
  EXPECT_TRUE(back.empty()) << "the test frame after the stop is not answered";
  EXPECT_EQ(status_, 0x886B700Bu) << "nothing was echoed: too many missing";
}

// The request is answered with code 6 to its source; the good frames the
// port counted, less the request itself.
TEST_F(ResponderTest, AnIeeeStatisticsRequestIsAnsweredToTheRequester) {
  const std::vector<std::vector<UINT8>> back =
      Run({Test(1), Test(2), Test(3), Command(DIAX_COMMAND_GET_IEEE_STATS)});
  ASSERT_EQ(back.size(), 4u);
  const std::vector<UINT8>& reply = back[3];
  ASSERT_EQ(reply.size(), sizeof(DIAX_COMMAND_PACKET));
  EXPECT_TRUE(std::equal(kStation.begin(), kStation.end(), reply.begin()));
  UINT32 code = 0;
  std::memcpy(&code, reply.data() + 26, sizeof(code));
  EXPECT_EQ(code, DIAX_COMMAND_GET_IEEE_STATS);
  DIAX_IEEE_STATS stats{};
  std::memcpy(&stats, reply.data() + 30, sizeof(stats));
  EXPECT_EQ(stats.GoodPacketsReceived, 3u) << "four frames came, the request not counted";
}

// Commands not addressed to the node, or from a stranger when the block
// names the peer, are dropped: the loop goes on and answers what follows.
// A stored runt behind such a command is not read as one.
TEST_F(ResponderTest, CommandsFromElsewhereAreDropped) {
  HwxEnableDebugPrint(0x20);
  DIAX_TXRX_PARAMETERS block{};
  block.RestrictToExpectedSource = TRUE;
  std::copy(kStation.begin(), kStation.end(), block.ExpectedSourceAddress);
  const uint64_t script = Now() + kResponderScriptStart;
  std::vector<UINT8> runt = Command(DIAX_COMMAND_STOP);
  runt.resize(20);
  // The port stores bad frames (a runt is one) by the time the script runs.
  StoreBadFramesFrom(Now() + kResponderScriptStart);
  const std::vector<std::vector<UINT8>> back =
      Run({Command(DIAX_COMMAND_STOP, kStation, &kBroadcast),
           Command(DIAX_COMMAND_RESET_ADAPTER, kStranger), Command(DIAX_COMMAND_STOP, kStranger),
           runt, Test(1)},
          block);
  EXPECT_FALSE(givenUp_) << "the peer's stop ended it";
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back.back(), Swapped(Test(1)));
  EXPECT_EQ(Lines(0x20, "Responder dropped").size(), 3u);
  EXPECT_TRUE(Lines(0x20, "Responder received reset").empty());
  EXPECT_EQ(ResetsSince(script), 0u);
}

// With AddFabricTag the echo leads with the 8-byte tag; the frame is
// received behind it, into the rest of the buffer.
TEST_F(ResponderTest, WithAFabricTagTheEchoLeadsWithTheTag) {
  DIAX_TXRX_PARAMETERS block{};
  block.AddFabricTag = TRUE;
  const std::vector<std::vector<UINT8>> back = Run({Test(1)}, block);
  ASSERT_EQ(back.size(), 1u);
  const std::vector<UINT8> expected = Swapped(Test(1));
  ASSERT_EQ(back[0].size(), expected.size() + 8);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), back[0].begin() + 8));
}

// Behind the tag the buffer holds 16,384 bytes: a frame 8 bytes short of
// that comes back whole behind the tag, as one frame of the port's largest
// transmit (16,384 bytes); a frame that fills the room is still received
// whole, but its tagged echo is too long to send and counts as a transmit
// failure.
TEST_F(ResponderTest, WithAFabricTagTheLargestFramesFillTheBufferAndNoMore) {
  const struct {
    size_t frameBytes;
    bool echoed;
  } cases[] = {{16376, true}, {16384, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frameBytes);
    station_->ClearRecords();
    std::vector<UINT8> frame = Test(1);
    frame.resize(c.frameBytes);
    for (size_t index = 1008; index < frame.size(); ++index)
      frame[index] = static_cast<UINT8>(index * 7);
    DIAX_TXRX_PARAMETERS block{};
    block.AddFabricTag = TRUE;
    const std::vector<std::vector<UINT8>> back = Run({frame}, block);
    EXPECT_FALSE(givenUp_);
    EXPECT_EQ(node_->DiagsStats.PacketsReceived, 1u) << "received whole and echoed";
    EXPECT_EQ(node_->DiagsStats.TransmitFailures, c.echoed ? 0u : 1u);
    ASSERT_EQ(back.size(), c.echoed ? 1u : 0u);
    if (!c.echoed) continue;
    const std::vector<UINT8> expected = Swapped(frame);
    ASSERT_EQ(back[0].size(), c.frameBytes + 8);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), back[0].begin() + 8));
  }
}

TEST_F(ResponderTest, WithSmartEchoDisabledFramesGoBackUnchanged) {
  DIAX_TXRX_PARAMETERS block{};
  block.SmartEchoDisabled = TRUE;
  const std::vector<UINT8> unknown = Command(kUnknownCode);
  const std::vector<std::vector<UINT8>> back = Run({Test(1), unknown}, block);
  EXPECT_EQ(back, (std::vector<std::vector<UINT8>>{Test(1), unknown}));
}

}  // namespace
