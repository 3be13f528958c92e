// The switch-host loopback tests: the body's passes after missed frames, the
// loopback and switch-loopback tests, the push-mode and preconfigured tests,
// and the statistics they leave.
#include <gtest/gtest.h>

#include <vector>

#include "braskdiag.h"
#include "hwxsim/ports.h"

namespace brask_loopback {

using braskdiag::BraskDiagTest;
using braskdiag::Block;
using LoopbackTest = BraskDiagTest;
using Fault = hwxsim::FrameFaults::Fault;

// Runs one node through all the rows, so the fault list and the stuck bit are set afresh for each
// row. A setting left over from the row before would decide the next result.
TEST_F(LoopbackTest, LoopbackRowsByTrafficFault) {
  DIAX_ADAPTER_NODE* node = OpenNode();
  ASSERT_NE(node, nullptr);
  struct Case {
    const char* name;
    UINT64 frames;
    std::vector<Fault> faults;
    bool loopbackStuck;
    HWX_STATUS status;
  };
  // A single loss is made good: the row still expects all 300 frames received and verified. The
  // fault below it recurs, about ten losses in 1000 frames, and that ends the test with a missing
  // packet.
  const Fault dropThird{.action = Fault::Action::kDrop, .frames = {.count = 3}};
  const Fault dropEvery100th{.action = Fault::Action::kDrop,
                             .frames = {.kind = hwxsim::FrameSelection::Kind::kEveryKth, .count = 100}};
  // This frame does arrive, but with a changed byte, so the result is a validation failure and not
  // a missing packet.
  const Fault corrupt{.action = Fault::Action::kFlipByte, .frames = {.count = 5}, .byte = 60};
  const std::vector<Case> cases = {
      {"clean", 300, {}, false, HWX_STATUS_SUCCESS},
      {"dropped once", 300, {dropThird}, false, HWX_STATUS_SUCCESS},
      {"every 100th dropped", 1000, {dropEvery100th}, false, DIAX_EXPECTED_PACKET_NOT_RECEIVED},
      {"corrupted", 300, {corrupt}, false, DIAX_PACKET_FAILED_VALIDATION},
      {"no loopback", 300, {}, true, DIAX_LOOPBACK_MODE_NOT_SET},
      {"nothing to send", 0, {}, false, DIAX_NO_PACKETS_TRANSFERRED},
  };
  for (const Case& c : cases) {
    hwxsim::FrameFaults& faults = model_->endpoint(0).receiveFaults();
    faults.Clear();
    for (const Fault& fault : c.faults) faults.Add(fault);
    if (c.loopbackStuck)
      model_->SetStuckBits({.offset = 4, .mask = 4, .value = 0});
    else
      model_->ClearStuckBits();
    EXPECT_EQ(DiaxTestLoopback(node, nullptr, 0, nullptr, &stop_, Block(c.frames)), c.status)
        << c.name;
    if (c.status == HWX_STATUS_SUCCESS) {
      EXPECT_EQ(node->DiagsStats.PacketsReceived, c.frames) << c.name;
      EXPECT_EQ(node->DiagsStats.DataVerifySuccesses, c.frames) << c.name;
    }
    // Every form leaves the switch loopback off and the adapter stopped.
    if (!c.loopbackStuck) {
      EXPECT_EQ(model_->Peek(0, 1) & 4, 0u) << c.name;
    }
    EXPECT_TRUE(node->AdapterHandle->AdapterStopped) << c.name;
  }
}

TEST_F(LoopbackTest, SwitchLoopbackCountsInTheBasicStatistics) {
  DIAX_ADAPTER_NODE* node = OpenNode();
  ASSERT_NE(node, nullptr);
  // The damaged frame does not fail the run. It adds one CRC error, and another frame is sent in
  // its place so that 50 good ones are still received.
  model_->endpoint(0).receiveFaults().Add({.action = Fault::Action::kBadFcs, .frames = {.count = 7}});
  EXPECT_EQ(DiaxTestSwitchLoopback(node, nullptr, 0, nullptr, &stop_, Block(50)), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node->DiagsStats.PacketsReceived, 50u);
  // One frame more, with receive queue 0 off: it is dropped.
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // The loopback test left the adapter stopped with loopback off, so both are turned on again by
  // hand. Queue 0 must be disabled before the send, or the extra frame would be received instead
  // of missed.
  ASSERT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
  HwxWriteMacRegister32(handle, 1, 4);
  HwxSetTransmitUnit(handle, TRUE);
  ASSERT_EQ(HwxDisableRxQueue(handle, 0), HWX_STATUS_SUCCESS);
  std::vector<UINT8> frame(64, 0x5A);
  ASSERT_EQ(HwxTransmitDataOnQueue(handle, 0, frame.data(), 64, nullptr), HWX_STATUS_SUCCESS);
  DIAX_BASIC_HW_STATS stats{};
  EXPECT_EQ(DiaxGetBasicHwStats(node, &stats), HWX_STATUS_SUCCESS);
  EXPECT_EQ(stats.CrcErrors, 1u);
  EXPECT_EQ(stats.TotalPacketsReceived, 50u);
  // 50 good frames, one replacement for the frame with the bad checksum, and the one sent by hand:
  // 50 + 1 + 1 = 52.
  EXPECT_EQ(stats.TotalPacketsTransmitted, 52u);
  EXPECT_EQ(stats.MissedPackets, 1u);
  // The counters are unsigned, so a sum of 0 stands for three counters at 0; these fields stay
  // unfilled for this card.
  EXPECT_EQ(stats.ReceiveErrors + stats.GoodPacketsReceived + stats.GoodPacketsTransmitted, 0u);
  UINT64 bytes = 0;
  EXPECT_EQ(DiaxGetTotalBytesReceived(node, &bytes), HWX_STATUS_SUCCESS);
  // 50 frames of 64 bytes would give 3200. The frames have random sizes, so the total is only
  // bounded from below.
  EXPECT_GT(bytes, 50u * 64);
}

TEST_F(LoopbackTest, PushModeTestRunsInPushModeAndLeavesTheModeAsFound) {
  DIAX_ADAPTER_NODE* node = OpenNode();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(DiaxTestPushMode(node, &stop_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node->DiagsStats.PacketsReceived, 50000u);
  EXPECT_EQ(HwxGetTxMode(node->AdapterHandle), HWX_TX_MODE_PULL);
  // No tail write sent a frame: the queue was in push mode.
  EXPECT_EQ(model_->Peek(0, 0x8005), 0u);
  EXPECT_EQ(model_->Peek(0, 0x8006) & 0x10000000, 0x10000000u);

  // The second run starts from push mode and is made to fail, which shows that the mode is kept on
  // the failure path too and is not simply reset to pull.
  ASSERT_EQ(HwxSetTxMode(node->AdapterHandle, HWX_TX_MODE_PUSH), HWX_STATUS_SUCCESS);
  model_->endpoint(0).receiveFaults().Add(
      {.action = Fault::Action::kFlipByte, .frames = {.count = 10}, .byte = 70});
  EXPECT_EQ(DiaxTestPushMode(node, &stop_), DIAX_PACKET_FAILED_VALIDATION);
  EXPECT_EQ(HwxGetTxMode(node->AdapterHandle), HWX_TX_MODE_PUSH);
  // Nothing lowers the flag again, so this check has to stay last. A stop raised before the start
  // is answered as an invalid parameter.
  stop_ = 1;
  EXPECT_EQ(DiaxTestPushMode(node, &stop_), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(LoopbackTest, PreconfiguredLoopbackSendsAndVerifiesFiftyThousandFrames) {
  DIAX_ADAPTER_NODE* node = OpenNode();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(DiaxPreconfiguredMacLoopbackTest(node, &stop_, nullptr), HWX_STATUS_SUCCESS);
  // The frame count is the diagnostic's own, as no block is passed in. Equal received and verified
  // counts show that no frame was accepted without its data being compared.
  EXPECT_EQ(node->DiagsStats.PacketsReceived, 50000u);
  EXPECT_EQ(node->DiagsStats.DataVerifySuccesses, 50000u);
  EXPECT_TRUE(node->AdapterHandle->AdapterStopped);
}

}  // namespace brask_loopback

namespace brask_checksum {

using braskdiag::BraskDiagTest;
using ChecksumTest = BraskDiagTest;

TEST_F(ChecksumTest, ReceiveChecksumOffloadTellsGoodFromBadHeaders) {
  DIAX_ADAPTER_NODE* node = OpenNode();
  ASSERT_NE(node, nullptr);
  // No fault is injected and only the returned status is checked, so what counts as a good or bad
  // header is decided inside the diagnostic.
  EXPECT_EQ(DiaxTestRxChecksumOffload(node, nullptr, &stop_), HWX_STATUS_SUCCESS);
}

}  // namespace brask_checksum
