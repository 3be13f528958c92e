// Two adapters in one process: the two-adapter round trips and the peer
// test over every shared speed.
#include <algorithm>
#include <string>
#include <vector>

#include "peertest.h"

namespace {

using namespace peertest;

constexpr UINT64 kRoundTrips = 1000;

class DualAdapterTest : public PeerTest {
 protected:
  // Port 0 of card 0 and port 0 of card 1, joined by a cable.
  void OpenPair() {
    Build(2);
    Cable(0, 0, 1, 0);
    sender_ = Open(0, 0);
    responder_ = Open(1, 0);
    ASSERT_NE(sender_, nullptr);
    ASSERT_NE(responder_, nullptr);
    HwxEnableDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE);
  }
  static DIAX_TXRX_PARAMETERS Verified() {
    DIAX_TXRX_PARAMETERS block{};
    block.PacketsToSend = kRoundTrips;
    block.PacketsToReceive = kRoundTrips;
    block.PacketSize = 1008;
    block.PacketFormat = DIAX_DEFAULT_PACKET_FORMAT;
    block.VerifyReceiveData = TRUE;
    block.PacketVerifyPercentage = 100;
    block.ClearStatsCounts = TRUE;
    return block;
  }
  HWX_STATUS Run(DIAX_TXRX_PARAMETERS block) {
    return _DiaxGenericTestDualAdapterSenderResponder(sender_, responder_, &block, nullptr, 0,
                                                      nullptr, &stop_);
  }

  DIAX_ADAPTER_NODE* sender_ = nullptr;
  DIAX_ADAPTER_NODE* responder_ = nullptr;
  DIAX_STOP_FLAG stop_ = 0;
};

TEST_F(DualAdapterTest, AThousandVerifiedRoundTripsPass) {
  OpenPair();
  EXPECT_EQ(Run(Verified()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(sender_->DiagsStats.PacketsSent, kRoundTrips);
  EXPECT_EQ(sender_->DiagsStats.PacketsReceived, kRoundTrips);
  EXPECT_EQ(sender_->DiagsStats.DataVerifySuccesses, kRoundTrips);
  EXPECT_EQ(responder_->DiagsStats.PacketsSent, kRoundTrips);
}

// A byte flipped on the way back fails the comparison; a frame lost on the
// way there is missed at the responder.
TEST_F(DualAdapterTest, ACorruptedOrLostFrameEndsTheTest) {
  OpenPair();
  model(0).FlipFrameByte(0, 500, 100);
  EXPECT_EQ(Run(Verified()), 0x486B701Au);
  EXPECT_EQ(sender_->DiagsStats.DataVerifyErrors, 1u);
  EXPECT_EQ(sender_->DiagsStats.PacketsSent, 500u);

  model(0).ClearFrameFaults(0);
  model(1).DropFrames(0, {hwxsim::T312Frames::Kind::kNth, 300});
  EXPECT_EQ(Run(Verified()), 0xC86B7014u);
  EXPECT_EQ(Lines(DIAX_DEBUG_MASK_TEST_FAILURE, "Packet was sent but"),
            std::vector<std::string>{"Packet was sent but was not received by responder"});
}

// Without its frame buffers the loop never starts: the test answers 1 and
// stops both adapters, nothing sent.
TEST_F(DualAdapterTest, WithoutItsBuffersTheTestSendsNothing) {
  OpenPair();
  HwxEnableDebugPrint(DIAX_DEBUG_MASK_TEST);
  machine_.RefuseAllocations(DIAX_FRAME_BUFFER_BYTES);
  EXPECT_EQ(Run(Verified()), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(sender_->DiagsStats.PacketsSent, 0u);
  EXPECT_EQ(responder_->DiagsStats.PacketsSent, 0u);
  EXPECT_EQ(Lines(DIAX_DEBUG_MASK_TEST, "_DiaxGenericTestDualAdapterSenderResponder returning"),
            std::vector<std::string>{
                "_DiaxGenericTestDualAdapterSenderResponder returning 0x00000001!"});
}

TEST_F(DualAdapterTest, WithoutLinkTheTestDoesNotStart) {
  OpenPair();
  model(0).PullCable(0);
  EXPECT_EQ(Run(Verified()), HWX_STATUS_NO_LINK);
  EXPECT_EQ(sender_->DiagsStats.PacketsSent, 0u);
}

}  // namespace

namespace {

using namespace peertest;

// The peer test between two ports; the first node's test status at each
// call of its periodic callback is kept.
class PeerSpeedsTest : public PeerTest {
 protected:
  void OpenPorts(UINT32 secondCard, const std::vector<hwxsim::SfpModuleConfig>& modules) {
    Build(secondCard + 1, modules);
    Cable(0, 0, secondCard, secondCard == 0 ? 1 : 0);
    first_ = Open(0, 0);
    second_ = Open(secondCard, secondCard == 0 ? 1 : 0);
    ASSERT_NE(first_, nullptr);
    ASSERT_NE(second_, nullptr);
    ASSERT_EQ(DiaxRegisterTxRxCallback(first_, KeepStatus, 1, this), HWX_STATUS_SUCCESS);
    HwxEnableDebugPrint(DIAX_DEBUG_MASK_TEST | DIAX_DEBUG_MASK_TEST_FAILURE);
  }
  static void KeepStatus(void* context) {
    auto& test = *static_cast<PeerSpeedsTest*>(context);
    const UINT32 status = test.first_->TestStatus;
    if (test.statuses_.empty() || test.statuses_.back() != status) test.statuses_.push_back(status);
  }
  // Pulls the cable once the first node has sent frames of a pass: looks
  // every millisecond of virtual time.
  void PullDuringAPass() {
    machine_.clock().ScheduleAfter(kMillisecond, [this] {
      if (first_->DiagsStats.PacketsSent > 100)
        model(0).PullCable(0);
      else
        PullDuringAPass();
    });
  }
  static HWX_LOOPBACK_MODE LoopbackOf(DIAX_ADAPTER_NODE* node) {
    HWX_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    HwxGetLinkSettings(node->AdapterHandle, &settings);
    return settings.LoopbackMode;
  }
  HWX_STATUS Run() {
    DIAX_TXRX_PARAMETERS block{};
    block.PacketSize = 1008;
    block.PacketFormat = DIAX_DEFAULT_PACKET_FORMAT;
    return _DiaxGenericTestPeerSenderResponder(first_, second_, &block, &stop_);
  }

  DIAX_ADAPTER_NODE* first_ = nullptr;
  DIAX_ADAPTER_NODE* second_ = nullptr;
  DIAX_STOP_FLAG stop_ = 0;
  std::vector<UINT32> statuses_;
};

// Ports that share 1 and 10 Gb/s run those two rows; the two ports of one
// card link in external loopback.
TEST_F(PeerSpeedsTest, EverySharedSpeedRunsItsRow) {
  OpenPorts(0, {SrModule(true)});
  EXPECT_EQ(Run(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Lines(DIAX_DEBUG_MASK_TEST, "entered for testing"),
            (std::vector<std::string>{"Link 1 gbit entered for testing",
                                      "Link 10 gbit entered for testing"}));
  EXPECT_EQ(first_->DiagsStats.PacketsSent, 15000u) << "the last row's frames";
  EXPECT_NE(std::find(statuses_.begin(), statuses_.end(), 8u + 2), statuses_.end());
  EXPECT_NE(std::find(statuses_.begin(), statuses_.end(), 8u + 5), statuses_.end());
  EXPECT_EQ(LoopbackOf(first_), HWX_LOOPBACK_MODE_EXTERNAL);
}

TEST_F(PeerSpeedsTest, PortsThatShareNoSpeedCannotRun) {
  OpenPorts(1, {SrModule(false), SrModule(true, false)});
  EXPECT_EQ(Run(), 0xC86B701Fu);
  EXPECT_EQ(first_->DiagsStats.PacketsSent, 0u);
}

// A cable pulled during a pass: the pass is tried again, and without link
// the test ends with "Adapter has no link".
TEST_F(PeerSpeedsTest, APulledCableEndsTheTestWithoutLink) {
  OpenPorts(1, {SrModule(false), SrModule(false)});
  PullDuringAPass();
  EXPECT_EQ(Run(), HWX_STATUS_NO_LINK);
  EXPECT_EQ(Lines(DIAX_DEBUG_MASK_TEST_FAILURE, "Retrying").size(), 1u);
  EXPECT_EQ(Lines(DIAX_DEBUG_MASK_TEST, "Breaking out due to no link").size(), 4u)
      << "the four tries left";
  EXPECT_EQ(LoopbackOf(first_), HWX_LOOPBACK_MODE_NONE) << "ports of two cards";
}

}  // namespace
