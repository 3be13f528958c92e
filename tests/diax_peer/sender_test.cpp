// The sender side: the search for a responder and the stream to it (slot
// 32), against an echoing station and against the library's own responder.
#include <algorithm>
#include <string>
#include <vector>

#include "peertest.h"

namespace {

using namespace peertest;

constexpr UINT32 kFrames = 100;

// Frames the station got that are test frames to the destination.
size_t TestFramesTo(const hwxsim::Station& station, const Mac& destination) {
  return static_cast<size_t>(
      std::count_if(station.received().begin(), station.received().end(), [&](const auto& frame) {
        return std::equal(destination.begin(), destination.end(), frame.bytes.begin()) &&
               frame.bytes[12] == 0x88 && frame.bytes[13] == 0x87;
      }));
}

class SenderTest : public PeerTest {
 protected:
  void SetUp() override {
    Build();
    station_ = &Station(0, 0);
    node_ = Open(0, 0);
    ASSERT_NE(node_, nullptr);
    HwxEnableDebugPrint(DIAX_DEBUG_MASK_TEST);
  }
  HWX_STATUS Send(UINT32 frames = kFrames) {
    return node_->FunctionTable.DiaxFuncTestSender(node_, frames, nullptr, 0, nullptr, &stop_);
  }

  // Lets the frames still in the transmit ring reach the station.
  void Drain() { machine_.clock().Advance(100 * kMillisecond); }

  hwxsim::Station* station_ = nullptr;
  DIAX_ADAPTER_NODE* node_ = nullptr;
  DIAX_STOP_FLAG stop_ = 0;
};

// The station answers the first search frame; the stream's answers are
// counted until the last frame is sent, so those of the frames still in the
// ring or on the cable then are not.
TEST_F(SenderTest, AnEchoingStationIsFoundAtOnceAndAnswersTheStream) {
  station_->EchoAll();
  EXPECT_EQ(Send(), HWX_STATUS_SUCCESS);
  Drain();
  EXPECT_EQ(Lines(DIAX_DEBUG_MASK_TEST, "attempts to find responder"),
            std::vector<std::string>{"1 attempts to find responder"});
  EXPECT_EQ(TestFramesTo(*station_, kBroadcast), 1u);
  EXPECT_EQ(TestFramesTo(*station_, kStation), kFrames) << "streamed to the station's address";
  EXPECT_EQ(node_->DiagsStats.PacketsSent, kFrames);
  EXPECT_GT(node_->DiagsStats.PacketsReceived, kFrames / 4);
  EXPECT_LT(node_->DiagsStats.PacketsReceived, kFrames);
  EXPECT_EQ(node_->TestStatus, DIAX_TEST_STATUS_TRANSMITTING);
}

// More than a quarter of the frames must come back: 26 of 100 pass at the
// first attempt, 25 fail again in the paced second one.
TEST_F(SenderTest, TooFewAnswersFailAfterAPacedSecondAttempt) {
  const struct {
    UINT64 answers;
    HWX_STATUS status;
    size_t streamed;
  } cases[] = {
      {26, HWX_STATUS_SUCCESS, kFrames},
      {25, 0x886B700B, 2 * kFrames},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.answers);
    station_->ClearRecords();
    station_->EchoFirst(1 + row.answers);  // the search frame's answer first
    EXPECT_EQ(Send(), row.status);
    Drain();
    EXPECT_EQ(TestFramesTo(*station_, kStation), row.streamed);
  }
}

// The strict test: the lock-step transmission of verified frames of random
// size to the station the search found, which sends each one back.
TEST_F(SenderTest, TheStrictTestRunsLockStepToTheStationFound) {
  station_->EchoAll();
  EXPECT_EQ(DiaxStrictNetworkTest(node_, nullptr, 200, FALSE, &stop_), HWX_STATUS_SUCCESS);
  Drain();
  EXPECT_EQ(TestFramesTo(*station_, kStation), 200u);
  EXPECT_EQ(node_->DiagsStats.DataVerifySuccesses, 200u);
}

// Nine searches of 8, 16, ... 72 frames, the adapter restarted after the
// fourth; the lock-step sender then sends nothing more.
TEST_F(SenderTest, WithoutAResponderNineSearchesFailAndNothingMoreIsSent) {
  EXPECT_EQ(_DiaxGenericTestSenderLockStep(node_, 50, nullptr, 0, nullptr, 0xFF020001, &stop_),
            0x486B7001u);
  Drain();
  EXPECT_EQ(TestFramesTo(*station_, kBroadcast), 8u * (1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9));
  EXPECT_EQ(station_->received().size(), 360u) << "nothing but the searches";
  EXPECT_EQ(Lines(DIAX_DEBUG_MASK_TEST, "resetting and trying again").size(), 1u);
  EXPECT_EQ(Lines(DIAX_DEBUG_MASK_TEST, "attempts to find responder"),
            std::vector<std::string>{"9 attempts to find responder"});
}

// Port 0 streams to port 1 of the same card, whose responder runs inside
// the sender's periodic callback (every millisecond), a batch at a time:
// its own callback raises its stop flag. The ports link at 1 Gb/s: a batch
// takes what the receive ring holds (63 frames), half a millisecond's
// frames at that speed, a twentieth at 10 Gb/s.
class LibraryPeersTest : public PeerTest {
 protected:
  struct Peer {
    DIAX_ADAPTER_NODE* node = nullptr;
    DIAX_TXRX_PARAMETERS block{};
    DIAX_STOP_FLAG stop = 0;
    UINT32 calls = 0;
  };
  static void RunResponderBatch(void* context) {
    Peer& peer = *static_cast<Peer*>(context);
    peer.stop = 0;
    peer.calls = 0;
    _DiaxGenericActAsResponder(peer.node, &peer.block, nullptr, &peer.stop);
  }
  // The responder runs its callback as it starts and after each batch.
  static void EndBatch(void* context) {
    Peer& peer = *static_cast<Peer*>(context);
    if (++peer.calls > 1) peer.stop = 1;
  }
};

TEST_F(LibraryPeersTest, TheLibrarySenderPassesAgainstTheLibraryResponder) {
  Build(1, {SrModule(true)});
  Cable(0, 0, 0, 1);
  DIAX_ADAPTER_NODE* sender = Open(0, 0);
  Peer responder;
  responder.node = Open(0, 1);
  ASSERT_NE(sender, nullptr);
  ASSERT_NE(responder.node, nullptr);
  HWX_LINK_SETTINGS oneGigabit{};
  oneGigabit.Size = sizeof(oneGigabit);
  oneGigabit.AutoNegEnabled = TRUE;
  oneGigabit.AutoNegAdvertisedSpeedDuplex = HWX_SPEED_DUPLEX_1000_FULL;
  _DiaxStartAdapterForTest(responder.node, &responder.block, &oneGigabit, TRUE);
  ASSERT_EQ(DiaxRegisterTxRxCallback(responder.node, EndBatch, 1, &responder), HWX_STATUS_SUCCESS);
  ASSERT_EQ(DiaxRegisterTxRxCallback(sender, RunResponderBatch, 1, &responder), HWX_STATUS_SUCCESS);
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(DiaxTestSender(sender, 1000, &oneGigabit, 0, nullptr, &stop), HWX_STATUS_SUCCESS);
  EXPECT_EQ(sender->DiagsStats.PacketsSent, 1000u);
  EXPECT_GT(sender->DiagsStats.PacketsReceived, 250u);
}

}  // namespace
