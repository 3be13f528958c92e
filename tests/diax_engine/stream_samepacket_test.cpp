// The preloaded ring of one frame (slot 1 of the 10G table) and its two
// workers, on the simulated T312 in MAC loopback.
#include <gmock/gmock.h>

#include "casenames.h"
#include "streamtest.h"

namespace enginetest {
namespace {

using testing::HasSubstr;
using testing::Not;

class SamePacketTest : public StreamNodeTest {
 protected:
  void SetUp() override {
    StartLoopback();
    CountRingCalls();
  }
  HWX_STATUS Run() {
    return _DiaxGenericTransmitAndReceiveSamePacket(node_, &block_, node_->MacAddress, 0, nullptr,
                                                    &stop_);
  }
  // Frames still on the way come in, and what is waiting on queue 0.
  UINT32 WaitingLater() {
    HwxDelayMilliseconds(10);
    UINT32 waiting = 0;
    HwxGetReceiveResourceCountOnQueue(node_->AdapterHandle, 0, &waiting);
    return waiting;
  }
};

// 100 frames on a ring of 128: the ring holds only those 100, they go once
// and every one comes back compared. The pacing lets them all arrive before
// the receive step.
TEST_F(SamePacketTest, FewerFramesThanTheRingAreLoadedSentAndValidatedOnce) {
  block_.PacketsToSend = 100;
  block_.PacketPacingMicrosecondValue = 1000;
  EXPECT_EQ(Run(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(ringCalls.loadCounts, std::vector<UINT32>{100});
  EXPECT_THAT(Messages(DIAX_DEBUG_MASK_TXRX_SETUP),
              HasSubstr("HwxLoadPackets added 100 packets\n"));
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 100u);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 100u);
  EXPECT_EQ(node_->DiagsStats.PacketsPassedValidation, 100u);
  EXPECT_EQ(node_->DiagsStats.DataVerifySuccesses, 100u);
  EXPECT_EQ(WaitingLater(), 0u) << "nothing sent beyond the 100";
}

// Frames that cannot stay fixed take the frame-by-frame body: nothing is
// loaded and the ring's explanation is not given.
TEST_F(SamePacketTest, FramesThatCannotStayFixedGoFrameByFrame) {
  const struct {
    const char* name;
    UINT64 format;
    UINT8 randomSize;
    UINT32 offloads;
  } cases[] = {
      {"payload pattern 1", 0xFFFFFFFFFF020001, 0, 0},
      {"random sizes", 0xFFFFFFFFFF020000, 1, 0},
      {"offloads", 0xFFFFFFFFFF020000, 0, 1},
      {"all three", 0xFFFFFFFFFF020001, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DiaxClearAdapterStatistics(node_);
    ringCalls = RingCalls();
    HwxEnableDebugPrint(DIAX_DEBUG_MASK_TXRX_SETUP);  // starts the log afresh
    block_.PacketFormat = c.format;
    block_.GenerateRandomPacketSize = c.randomSize;
    block_.MinRandomPacketSize = 64;
    block_.MaxRandomPacketSize = 1500;
    block_.EnableOffloads = c.offloads;
    block_.VerifyReceiveData = FALSE;
    block_.PacketsToSend = 20;
    EXPECT_EQ(Run(), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(ringCalls.loadCounts.empty());
    EXPECT_EQ(ringCalls.transmits, 0u);
    EXPECT_EQ(node_->DiagsStats.PacketsSent, 20u);
    EXPECT_THAT(Messages(DIAX_DEBUG_MASK_TXRX_SETUP), Not(HasSubstr("HwxLoadPackets added")));
  }
}

// Payload pattern 2 keeps the ring, even with random sizes: ring size + 1
// loads of random frames.
TEST_F(SamePacketTest, PayloadPatternTwoPreloadsARingOfRandomFrames) {
  block_.PacketFormat = 0xFFFFFFFFFF020002;
  block_.GenerateRandomPacketSize = 1;
  block_.MinRandomPacketSize = 64;
  block_.MaxRandomPacketSize = 1500;
  block_.VerifyReceiveData = FALSE;
  block_.PacketsToSend = 50;
  EXPECT_EQ(Run(), HWX_STATUS_SUCCESS);
  ASSERT_EQ(ringCalls.loadCounts.size(), 129u);
  EXPECT_EQ(ringCalls.loadCounts.front(), 0xFFFFFFFFu);
  EXPECT_EQ(ringCalls.loadCounts.back(), 1u);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 50u);
}

TEST_F(SamePacketTest, NothingComingBackIsAMissingFrame) {
  model().DropFrames(0, {hwxsim::T312Frames::Kind::kAllAfterNth, 0});
  block_.PacketsToSend = 20;
  EXPECT_EQ(Run(), kStreamNoFrame);
  EXPECT_THAT(Messages(DIAX_DEBUG_MASK_TEST_FAILURE), HasSubstr("No packet was received\n"));
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 20u);
}

TEST_F(SamePacketTest, ARingTheCardRefusesFailsTheSender) {
  ringCalls.transmitAnswer = HWX_STATUS_HARDWARE_FAILURE;
  block_.PacketsToSend = 20;
  EXPECT_EQ(Run(), 0xC86B8008u);
  EXPECT_STREQ(HwxGetStatusCodeDescription(0xC86B8008), "Sender test failed");
  EXPECT_EQ(ringCalls.transmits, 1u);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 0u);
}

// The third frame comes back with byte 600 inverted.
struct CorruptionCase {
  const char* name;
  UINT8 tolerated;  // ContinueAfterVerifyError
};
class SamePacketCorruptionTest : public SamePacketTest,
                                 public testing::WithParamInterface<CorruptionCase> {};

TEST_P(SamePacketCorruptionTest, ACorruptedFrameEndsTheLoopUnlessTolerated) {
  const UINT8 tolerated = GetParam().tolerated;
  model().FlipFrameByte(0, 3, 600);
  block_.ContinueAfterVerifyError = tolerated;
  block_.PacketsToSend = 10;
  block_.PacketPacingMicrosecondValue = 1000;
  EXPECT_EQ(Run(), tolerated ? HWX_STATUS_SUCCESS : kStreamBadFrame);
  EXPECT_EQ(node_->DiagsStats.PacketsFailedValidation, 1u);
  EXPECT_EQ(node_->CorruptedPacketData.BadOffset, 600u);
  EXPECT_EQ(node_->DiagsStats.PacketsPassedValidation, tolerated ? 9u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Tolerance, SamePacketCorruptionTest,
                         testing::Values(CorruptionCase{"ends", 0}, CorruptionCase{"tolerated", 1}),
                         casenames::ByName());

// The two workers: the sender sends everything, then the receiver takes
// what came back until the caller's callback raises the stop flag.
TEST_F(SamePacketTest, TwoWorkersValidateEveryFrameTheRingSent) {
  block_.Threads = 2;
  block_.PacketsToSend = 100;
  StopAtCallback(5);
  EXPECT_EQ(Run(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(stop_, 1u);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 100u);
  EXPECT_EQ(node_->DiagsStats.PacketsPassedValidation, 100u);
  EXPECT_THAT(Messages(DIAX_DEBUG_MASK_TEST), HasSubstr("Thread 0 ended\nThread 1 ended\n"));
}

TEST_F(SamePacketTest, TwoWorkersAnswerTheReceiversFailedValidation) {
  model().FlipFrameByte(0, 40, 100);
  block_.Threads = 2;
  block_.PacketsToSend = 100;
  StopAtCallback(5);
  EXPECT_EQ(Run(), kStreamBadFrame);
  EXPECT_EQ(node_->DiagsStats.PacketsPassedValidation, 39u);
  EXPECT_EQ(node_->DiagsStats.PacketsFailedValidation, 1u);
}

// Without a limit the sender runs until the callback stops it; the frames
// waiting are still taken, no more than the receive ring held.
TEST_F(SamePacketTest, AnUnlimitedSenderLeavesTheWaitingFramesToTheReceiver) {
  block_.Threads = 2;
  block_.PacketsToSend = DIAX_UNLIMITED_PACKETS;
  StopAtCallback(3);
  EXPECT_EQ(Run(), HWX_STATUS_SUCCESS);
  const UINT64 validated = node_->DiagsStats.PacketsPassedValidation;
  EXPECT_GT(validated, 0u);
  EXPECT_LE(validated, 256u);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, validated);
  EXPECT_GT(node_->DiagsStats.PacketsSent, validated);
}

TEST_F(SamePacketTest, AnUnlimitedSenderWhoseFramesAllGetLostFindsNothing) {
  model().DropFrames(0, {hwxsim::T312Frames::Kind::kAllAfterNth, 0});
  block_.Threads = 2;
  block_.PacketsToSend = DIAX_UNLIMITED_PACKETS;
  StopAtCallback(3);
  EXPECT_EQ(Run(), kStreamNoFrame);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 0u);
}

class SamePacketWithoutLinkTest : public StreamNodeTest {};

TEST_F(SamePacketWithoutLinkTest, NoLinkAnswersNoLinkUnlessAlreadyStopped) {
  ASSERT_NE(OpenForTraffic(), nullptr);
  DIAX_TXRX_PARAMETERS block{};
  block.PacketFormat = 0xFFFFFFFFFF020000;
  block.PacketSize = 100;
  HWX_LINK_SETTINGS settings{};
  settings.Size = sizeof(settings);
  _DiaxStartAdapterForTest(node_, &block, &settings, TRUE);
  ASSERT_FALSE(_DiaxCheckForValidLinkState(node_));
  const struct {
    DIAX_STOP_FLAG stop;
    HWX_STATUS expected;
  } cases[] = {{0, kStreamNoLink}, {1, HWX_STATUS_SUCCESS}};
  for (const auto& c : cases) {
    DIAX_STOP_FLAG stop = c.stop;
    EXPECT_EQ(_DiaxGenericTransmitAndReceiveSamePacket(node_, &block, nullptr, 0, nullptr, &stop),
              c.expected);
    EXPECT_EQ(_DiaxGenericTransmitSamePacket(node_, &block, nullptr, 0, nullptr, &stop),
              kStreamNoLink);
  }
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 0u);
}

}  // namespace
}  // namespace enginetest
