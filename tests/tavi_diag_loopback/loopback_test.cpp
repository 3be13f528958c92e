// The 1G loopback tests on simulated ports: the loopback body through the
// front end's MAC and PHY loopback entries, with frames dropped or spoilt on
// the port's receive side and the loopback refused.
#include <string>

#include "diax/diaxcodes.h"
#include "hwxsim/ports.h"
#include "hwxsim/tavitraffic.h"
#include "diaxhlpr.h"
#include "tavi/tavi_d_loopback.h"
#include "tavidiagtest.h"
#include "taviloopbacktest.h"

namespace {

using namespace tavidiag;
using taviloopbacktest::Block;
using taviloopbacktest::Count;
using taviloopbacktest::TaviLoopbackTest;
using Action = hwxsim::FrameFaults::Fault::Action;
using Kind = hwxsim::FrameSelection::Kind;

constexpr const char* kRestart = "_DiaxTaviLoopback resetting and continuing.";

TEST_F(TaviLoopbackTest, MacAndPhyLoopbackVerifyEveryFrame) {
  Open(kT122);
  for (const auto entry : {DiaxTestMacLoopback, DiaxTestPhyLoopback}) {
    EXPECT_EQ(entry(node_, nullptr, 0, nullptr, &stop_, Block(200)), HWX_STATUS_SUCCESS);
    EXPECT_EQ(node_->DiagsStats.PacketsSent, 200u);
    EXPECT_EQ(node_->DiagsStats.DataVerifySuccesses, 200u);
    EXPECT_EQ(node_->DiagsStats.DataVerifyErrors, 0u);
    ExpectLeftWithoutLoopback();
  }
}

TEST_F(TaviLoopbackTest, OneDroppedFrameCostsOneRestart) {
  Open(kT122);
  Faults().Add({Action::kDrop, {Kind::kNth, 700}});
  EXPECT_EQ(DiaxTestMacLoopback(node_, nullptr, 0, nullptr, &stop_, Block(20000)),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Count(Progress(), kRestart), 1u);
  // The frame lost in flight is sent again: 20,000 frames in all.
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 20000u);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 20000u);
  ExpectLeftWithoutLoopback();
}

TEST_F(TaviLoopbackTest, FramesMissingInEveryChunkEndAfterTenChunks) {
  Open(kT122);
  Faults().Add({Action::kDrop, {Kind::kEveryKth, 100}});
  EXPECT_EQ(DiaxTestMacLoopback(node_, nullptr, 0, nullptr, &stop_, Block(50000)),
            DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  EXPECT_EQ(Count(Progress(), kRestart), 10u);
  EXPECT_LT(node_->DiagsStats.PacketsSent, 1100u);
  ExpectLeftWithoutLoopback();
}

TEST_F(TaviLoopbackTest, BadFramesAboveTheThresholdEndTheRunsEarly) {
  Open(kT122);
  DIAX_TXRX_PARAMETERS block = Block(20000);
  block.StopOnHwStatError = TRUE;
  Faults().Add({Action::kBadFcs, {Kind::kAllAfterNth, 10}});
  Faults().Add({Action::kDrop, {Kind::kNth, 20}});
  EXPECT_EQ(DiaxTestMacLoopback(node_, nullptr, 0, nullptr, &stop_, block),
            DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  EXPECT_EQ(Count(Progress(), kRestart), 0u);
  EXPECT_NE(Failures().find("_DiaxTaviLoopback returning error due to HW errors (CRC or "
                            "Alignment errors)\n"),
            std::string::npos);
  ExpectLeftWithoutLoopback();
}

TEST_F(TaviLoopbackTest, RefusedLoopbackSendsNothing) {
  Open(kT122);  // copper: the adapter layer refuses a transceiver loopback
  DIAX_TXRX_PARAMETERS block = Block(100);
  EXPECT_EQ(_DiaxTaviTestTransceiverLoopback(node_, &block, nullptr, 0, nullptr, &stop_),
            DIAX_LOOPBACK_MODE_NOT_SET);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 0u);
  EXPECT_TRUE(SentLengths().empty());
  EXPECT_NE(Failures().find("Asked for loopback mode 3 got 0\n"), std::string::npos) << Failures();
  ExpectLeftWithoutLoopback();
}

// A loop the hardware did not take (its register bits never stick): the
// link state shows no loopback, so the test fails at once and sends
// nothing, whether the port is open or has a loopback plug that would bring
// the frames back.
TEST_F(TaviLoopbackTest, ALoopbackTheHardwareDidNotTakeSendsNothing) {
  Open(kT122);
  model().traffic().SetLoopbackDropped(0, true);
  for (const bool plugged : {false, true}) {
    SCOPED_TRACE(plugged ? "plugged" : "open port");
    if (plugged) hwxsim::Plug(model().traffic().endpoint(0), machine_.clock());
    for (const auto entry : {DiaxTestMacLoopback, DiaxTestPhyLoopback}) {
      EXPECT_EQ(entry(node_, nullptr, 0, nullptr, &stop_, Block(200)), DIAX_LOOPBACK_MODE_NOT_SET);
      EXPECT_EQ(node_->DiagsStats.PacketsSent, 0u);
      EXPECT_TRUE(SentLengths().empty());
    }
  }
}

TEST_F(TaviLoopbackTest, NoFramesAskedIsNoFramesTransferred) {
  Open(kT122);
  EXPECT_EQ(DiaxTestMacLoopback(node_, nullptr, 0, nullptr, &stop_, Block(0)),
            DIAX_NO_PACKETS_TRANSFERRED);
  EXPECT_NE(Failures().find("_DiaxTaviLoopback: Zero packets sent\n"), std::string::npos);
  ExpectLeftWithoutLoopback();
}

TEST_F(TaviLoopbackTest, RevisionZeroSinglePortSendsWholeFramesOnQueueZero) {
  Open(kT126);
  DIAX_TXRX_PARAMETERS block = Block(50);
  block.GenerateRandomPacketSize = TRUE;
  block.MinRandomPacketSize = 64;
  block.MaxRandomPacketSize = 1500;
  EXPECT_EQ(DiaxTestMacLoopback(node_, nullptr, 0, nullptr, &stop_, block), HWX_STATUS_SUCCESS);
  ASSERT_FALSE(SentLengths().empty());
  for (const size_t length : SentLengths()) EXPECT_EQ(length, 1024u);
}

}  // namespace
