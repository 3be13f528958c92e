// The 40G lock-step test in batches of eight frames on the simulated card in
// MAC loopback: its targets, random sizes, the stop flag, and a frame that
// does not come back.
#include <gtest/gtest.h>

#include <string>

#include "dalv/dalv_d.h"
#include "dalv/dalv_d_tests.h"
#include "dalvnodetest.h"
#include "diaxengine.h"
#include "hwxsim/ports.h"

namespace dalv_lockstep {

using dalvtest::DalvNodeTest;

constexpr HWX_STATUS kNotReceived = 0xC86B7014;
constexpr UINT32 kTestMask = 0x100000;
constexpr UINT32 kFailureMask = 0x900000;

class DalvLockStepTest : public DalvNodeTest {
 protected:
  // PF 0 ready for traffic on queue 0 in MAC loopback, 256-byte test
  // frames compared byte for byte.
  void Open() {
    Build();
    HwxEnableDebugPrint(kTestMask | kFailureMask);
    node_ = Node(0, dalvtest::kAllFlags);
    ASSERT_NE(node_, nullptr);
    HWX_LINK_SETTINGS settings{};
    ASSERT_EQ(_DiaxDalvGetDefaultLinkSettings(node_, &settings), HWX_STATUS_SUCCESS);
    settings.LoopbackMode = HWX_LOOPBACK_MODE_MAC;
    parameters_.PacketSize = 256;
    parameters_.PacketFormat = 0xFFFFFFFFFF020001;
    parameters_.PacketVerifyPercentage = 100;
    parameters_.VerifyReceiveData = TRUE;
    _DiaxStartAdapterForTest(node_, &parameters_, &settings, TRUE);
    ASSERT_EQ(HwxSetCurrentTxQueue(node_->AdapterHandle, 0), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetCurrentRxQueue(node_->AdapterHandle, 0), HWX_STATUS_SUCCESS);
  }
  HWX_STATUS Run() {
    node_->DiagsStats = {};
    stop_ = 0;
    MarkMessages();
    return _DiaxDalvTestTransmitAndReceiveLockStep(node_, &parameters_, node_->MacAddress, 0,
                                                   nullptr, &stop_);
  }
  // Sets the stop flag once that many frames were sent (each send asks the
  // family's transmit count first when UseDiaxHardwareStats is on).
  void StopAfter(UINT64 sent) {
    stopAfter = sent;
    stopFlag = &stop_;
    parameters_.UseDiaxHardwareStats = TRUE;
    node_->FunctionTable.DiaxFuncUpdateTxStats = [](DIAX_ADAPTER_NODE* node) -> HWX_STATUS {
      if (node->DiagsStats.PacketsSent + 1 >= stopAfter) *stopFlag = 1;
      return HWX_STATUS_NOT_IMPLEMENTED;
    };
  }

  DIAX_ADAPTER_NODE* node_ = nullptr;
  DIAX_TXRX_PARAMETERS parameters_{};
  DIAX_STOP_FLAG stop_ = 0;

 private:
  static inline UINT64 stopAfter = 0;
  static inline DIAX_STOP_FLAG* stopFlag = nullptr;
};

TEST_F(DalvLockStepTest, BatchesRunUntilBothTargetsAreReachedCountingEachAcceptedFrame) {
  Open();
  struct {
    const char* name;
    bool randomSizes;
    UINT64 toSend;
    UINT64 toReceive;
  } const cases[] = {
      {"fixed size, two batches", false, 16, 16},
      {"random sizes, three batches", true, 24, 24},
      // The send target is met after the first batch; the receive target
      // keeps the test going.
      {"receive target", false, 8, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    parameters_.GenerateRandomPacketSize = c.randomSizes;
    parameters_.MinRandomPacketSize = 64;
    parameters_.MaxRandomPacketSize = 1500;
    parameters_.PacketsToSend = c.toSend;
    parameters_.PacketsToReceive = c.toReceive;
    EXPECT_EQ(Run(), HWX_STATUS_SUCCESS) << Messages(kFailureMask);
    EXPECT_EQ(node_->DiagsStats.PacketsReceived, c.toReceive);
    EXPECT_EQ(node_->DiagsStats.PacketsSent, c.toReceive);
    EXPECT_EQ(node_->DiagsStats.DataVerifyErrors, 0u);
    EXPECT_EQ(node_->DiagsStats.DataVerifySuccesses, c.toReceive);
    const std::string lines = Messages(kTestMask);
    EXPECT_NE(lines.find("Entering _DiaxDalvTestTransmitAndReceiveLockStep\n"), std::string::npos);
    EXPECT_NE(lines.find("_DiaxDalvTransmitAndReceiveLockStep Finish stats:\n"),
              std::string::npos);
  }
}

TEST_F(DalvLockStepTest, UnlimitedSendingRunsUntilTheStopFlag) {
  Open();
  parameters_.PacketsToSend = DIAX_UNLIMITED_PACKETS;
  parameters_.PacketsToReceive = 8;
  StopAfter(40);
  EXPECT_EQ(Run(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 40u);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 40u);
  // A stop flag already set ends the link wait: nothing is sent.
  parameters_.UseDiaxHardwareStats = FALSE;
  node_->DiagsStats = {};
  stop_ = 1;
  EXPECT_EQ(_DiaxDalvTestTransmitAndReceiveLockStep(node_, &parameters_, node_->MacAddress, 0,
                                                    nullptr, &stop_),
            HWX_STATUS_NO_LINK);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 0u);
  EXPECT_EQ(_DiaxDalvTestTransmitAndReceiveLockStep(nullptr, &parameters_, nullptr, 0, nullptr,
                                                    &stop_),
            1u);
}

TEST_F(DalvLockStepTest, AFrameMissingAtTheFirstAttemptEndsTheBatchAtOnce) {
  Open();
  parameters_.PacketsToSend = 16;
  parameters_.PacketsToReceive = 16;
  // Only the first two frames of the first batch come back.
  hwxsim::FrameFaults::Fault drop;
  drop.frames = {hwxsim::FrameSelection::Kind::kAllAfterNth, 2};
  model().lan().endpoint(0).receiveFaults().Add(drop);
  EXPECT_EQ(Run(), kNotReceived);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 8u) << "one batch";
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 0u);
  const std::string lines = Messages(kFailureMask);
  EXPECT_NE(lines.find("RxResources = 0, timed out retry 0 of 500\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Expected packet not received, total rx packets so far: 0\n"),
            std::string::npos);
  model().lan().endpoint(0).receiveFaults().Clear();
  EXPECT_EQ(Run(), HWX_STATUS_SUCCESS) << "the next run starts clean";
}

}  // namespace dalv_lockstep
