// The 40G loopback body through the front end's loopback entries on the
// simulated boards: each mode on the boards that have it, the runs of 5,000
// frames and the retry limit the asked count sets, missed, bad and
// corrupted frames, a run the adapter counted nothing of, and the
// preconfigured tests. Every case leaves the link without loopback and the
// adapter stopped.
#include <vector>

#include "dalvloopbacktest.h"
#include "diax/diaxapi.h"
#include "hwxsim/t401loopback.h"

namespace dalv_loopback {
namespace {

using Kind = hwxsim::FrameSelection::Kind;
using Action = hwxsim::FrameFaults::Fault::Action;
using Fault = hwxsim::FrameFaults::Fault;

constexpr const char* kRestartLine = "  Resetting and continuing. Packets Sent: ";
constexpr const char* kTooManyLine = "  Too many times a packet was expected and not received.";
constexpr const char* kHwErrorLine = "  Returning error due to HW errors (CRC or Alignment errors)";

using FrontEnd = HWX_STATUS (*)(DIAX_ADAPTER_NODE*, HWX_LINK_SETTINGS*, UINT16, void*,
                                DIAX_STOP_FLAG*, DIAX_TXRX_PARAMETERS);

// 256-byte frames, every one verified; the count asked for sets only the
// retry limit.
DIAX_TXRX_PARAMETERS Block(UINT64 asked) {
  DIAX_TXRX_PARAMETERS block{};
  block.PacketsToSend = asked;
  block.PacketSize = 256;
  block.PacketFormat = 0xFFFFFFFFFF020001;
  block.PacketVerifyPercentage = 100;
  block.VerifyReceiveData = TRUE;
  block.ClearStatsCounts = TRUE;
  return block;
}

class DalvLoopbackBodyTest : public DalvLoopbackTest {
 protected:
  // The adapter's transmit count (asked before each frame, the block then
  // using the family's count) sets the stop flag once that many frames were
  // sent; counted is FALSE: the count reports no frame sent at all.
  void StopAfter(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS& block, UINT64 sent,
                 bool counted = true) {
    stopAfter = sent;
    countsFrames = counted;
    stopFlag = &stop_;
    block.UseDiaxHardwareStats = TRUE;
    node->FunctionTable.DiaxFuncUpdateTxStats = [](DIAX_ADAPTER_NODE* n) -> HWX_STATUS {
      if (n->DiagsStats.PacketsSent + 1 >= stopAfter) *stopFlag = 1;
      return countsFrames ? HWX_STATUS_NOT_IMPLEMENTED : HWX_STATUS_SUCCESS;
    };
  }

  DIAX_STOP_FLAG stop_ = 0;

 private:
  static inline UINT64 stopAfter = 0;
  static inline bool countsFrames = true;
  static inline DIAX_STOP_FLAG* stopFlag = nullptr;
};

TEST_F(DalvLoopbackBodyTest, EachModeBringsTheFramesBackOnTheBoardsThatHaveIt) {
  const struct {
    const char* name;
    size_t card;
    FrontEnd run;
  } cases[] = {
      {"MAC, 40G board", kFortyG, DiaxTestMacLoopback},
      {"switch, 40G board", kFortyG, DiaxTestSwitchLoopback},
      {"PHY, copper board", kCopper, DiaxTestPhyLoopback},
      // The family has no transceiver loopback: its slot runs PHY loopback.
      {"transceiver slot, copper board", kCopper, DiaxTestTcvrLoopback},
      {"PHY, 25G board", k25G, DiaxTestPhyLoopback},
      {"PCS, 25G board", k25G, DiaxTestPcsPhyLoopback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DIAX_ADAPTER_NODE* node = Open(c.card);
    ASSERT_NE(node, nullptr);
    MarkMessages();
    DIAX_TXRX_PARAMETERS block = Block(100);
    StopAfter(node, block, 30);
    EXPECT_EQ(c.run(node, nullptr, 0, nullptr, &stop_, block), HWX_STATUS_SUCCESS)
        << Messages(DIAX_DEBUG_MASK_TEST_FAILURE);
    EXPECT_EQ(node->DiagsStats.PacketsSent, 30u);
    EXPECT_EQ(node->DiagsStats.DataVerifySuccesses, 30u);
    EXPECT_EQ(node->DiagsStats.DataVerifyErrors, 0u);
    EXPECT_EQ(Count("Entering _DiaxDalvTestLoopback"), 1u);
    EXPECT_EQ(Count("Entering _DiaxDalvLoopback"), 1u);
    ExpectLoopbackLeft(node);
  }
}

// The runs and retries in MAC loopback, with the faults of the port's
// receive side set before the test.
TEST_F(DalvLoopbackBodyTest, RunsOfFiveThousandFramesAreRetriedUpToTheAskedCountsLimit) {
  struct Case {
    const char* name;
    UINT64 asked;
    std::vector<Fault> faults;
    bool stopOnHwErrors;
    HWX_STATUS result;
    size_t restarts;
    bool tooMany;
    bool hwErrors;
    UINT64 verified;
    UINT64 sent;
  };
  const Case cases[] = {
      {"100,000 asked and none missed: one run of 5,000", 100000, {}, false, HWX_STATUS_SUCCESS, 0,
       false, false, 5000, 5000},
      // A retry resends from the first missing frame up to the run's 5,000.
      {"frame 100 dropped once: the rest of the run follows",
       100000,
       {{Action::kDrop, {Kind::kNth, 100}}},
       false,
       HWX_STATUS_SUCCESS,
       1,
       false,
       false,
       5000,
       5000},
      // 100,000 frames asked allow 20 retries; 10,000 allow 3.
      {"every 100th of 100,000 dropped",
       100000,
       {{Action::kDrop, {Kind::kEveryKth, 100}}},
       false,
       DIAX_EXPECTED_PACKET_NOT_RECEIVED,
       20,
       true,
       false,
       21 * 99,
       21 * 99 + 1},
      {"every 100th of 10,000 dropped",
       10000,
       {{Action::kDrop, {Kind::kEveryKth, 100}}},
       false,
       DIAX_EXPECTED_PACKET_NOT_RECEIVED,
       3,
       true,
       false,
       4 * 99,
       4 * 99 + 1},
      {"the resent frame dropped too",
       100000,
       {{Action::kDrop, {Kind::kNth, 100}}, {Action::kDrop, {Kind::kNth, 101}}},
       false,
       DIAX_EXPECTED_PACKET_NOT_RECEIVED,
       1,
       false,
       false,
       99,
       100},
      // The bad frame is dropped and counted; none is tolerated.
      {"a bad FCS past the threshold",
       100000,
       {{Action::kBadFcs, {Kind::kNth, 50}}},
       true,
       DIAX_EXPECTED_PACKET_NOT_RECEIVED,
       0,
       false,
       true,
       49,
       50},
      {"a corrupted byte",
       100000,
       {{Action::kFlipByte, {Kind::kNth, 50}, 100}},
       false,
       DIAX_PACKET_FAILED_VALIDATION,
       0,
       false,
       false,
       49,
       50},
  };
  DIAX_ADAPTER_NODE* node = Open(kFortyG);
  ASSERT_NE(node, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    faults(kFortyG).Clear();
    for (const Fault& fault : c.faults) faults(kFortyG).Add(fault);
    MarkMessages();
    DIAX_TXRX_PARAMETERS block = Block(c.asked);
    block.StopOnHwStatError = c.stopOnHwErrors;
    EXPECT_EQ(DiaxTestMacLoopback(node, nullptr, 0, nullptr, &stop_, block), c.result);
    EXPECT_EQ(Count(kRestartLine), c.restarts);
    EXPECT_EQ(Count(kTooManyLine), c.tooMany ? 1u : 0u);
    EXPECT_EQ(Count(kHwErrorLine), c.hwErrors ? 1u : 0u);
    EXPECT_EQ(node->DiagsStats.DataVerifySuccesses, c.verified);
    EXPECT_EQ(node->DiagsStats.PacketsSent, c.sent);
    ExpectLoopbackLeft(node);
  }
}

// A PHY loopback the copper PHY refuses: its frames would leave through the
// port and come back through the plug there, so nothing is sent.
TEST_F(DalvLoopbackBodyTest, ALoopbackThatDoesNotTakeSendsNothing) {
  DIAX_ADAPTER_NODE* node = Open(kCopper);
  ASSERT_NE(node, nullptr);
  hwxsim::Plug(model(kCopper).lan().endpoint(0), machine_.clock());
  model(kCopper).loopbacks().RefusePhyLoopback(true);
  MarkMessages();
  EXPECT_EQ(DiaxTestPhyLoopback(node, nullptr, 0, nullptr, &stop_, Block(5000)),
            DIAX_LOOPBACK_MODE_NOT_SET);
  model(kCopper).loopbacks().RefusePhyLoopback(false);
  EXPECT_EQ(node->DiagsStats.PacketsSent, 0u);
  EXPECT_EQ(node->DiagsStats.PacketsReceived, 0u);
  EXPECT_EQ(Count("Failing loopbackmode because loopback state could not be established"), 1u);
  EXPECT_EQ(Count("Asked for loopback mode 2 got 0"), 1u);
  ExpectLoopbackLeft(node);
}

// The body with the caller's block and settings: the block stays as given,
// the settings end without loopback; a run the adapter counted nothing of
// answers that no frame was transferred.
TEST_F(DalvLoopbackBodyTest, CallersBlockStaysAndARunCountingNothingAnswersNoTransfer) {
  DIAX_ADAPTER_NODE* node = Open(kFortyG);
  ASSERT_NE(node, nullptr);
  HWX_LINK_SETTINGS settings{};
  ASSERT_EQ(_DiaxDalvGetDefaultLinkSettings(node, &settings), HWX_STATUS_SUCCESS);
  DIAX_TXRX_PARAMETERS block = Block(100000);
  StopAfter(node, block, 10);
  const DIAX_TXRX_PARAMETERS given = block;
  EXPECT_EQ(_DiaxDalvTestMacLoopback(node, &block, &settings, 0, nullptr, &stop_),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(node->DiagsStats.PacketsReceived, 10u);
  EXPECT_EQ(block.PacketsToSend, given.PacketsToSend);
  EXPECT_EQ(block.ContinueOnMissingPacket, given.ContinueOnMissingPacket);
  EXPECT_EQ(block.AcceptBroadcastPackets, given.AcceptBroadcastPackets);
  EXPECT_EQ(settings.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
  ExpectLoopbackLeft(node);

  node->DiagsStats = {};
  stop_ = 0;
  MarkMessages();
  StopAfter(node, block, 1, false);
  EXPECT_EQ(_DiaxDalvTestMacLoopback(node, &block, nullptr, 0, nullptr, &stop_),
            DIAX_NO_PACKETS_TRANSFERRED);
  EXPECT_EQ(node->DiagsStats.PacketsReceived, 1u);
  EXPECT_EQ(Count("  Zero packets sent"), 1u);
  ExpectLoopbackLeft(node);

  EXPECT_EQ(_DiaxDalvLoopback(node, nullptr, &settings, 0, nullptr, &stop_),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_DiaxDalvLoopback(node, &block, nullptr, 0, nullptr, &stop_),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_DiaxDalvTestLoopback(nullptr, &block, nullptr, 0, nullptr, &stop_,
                                  HWX_LOOPBACK_MODE_MAC),
            HWX_STATUS_INVALID_PARAMETER);
}

// The preconfigured tests run the body with the preset block: 50,000 frames
// of random size and data asked, so one run of 5,000 with a limit of 10.
TEST_F(DalvLoopbackBodyTest, PreconfiguredMacLoopbackRunsFiveThousandRandomFrames) {
  DIAX_ADAPTER_NODE* node = Open(kFortyG);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->PreferredLoopbackMode, HWX_LOOPBACK_MODE_MAC);
  MarkMessages();
  EXPECT_EQ(DiaxPreconfiguredLoopbackTest(node, &stop_), HWX_STATUS_SUCCESS)
      << Messages(DIAX_DEBUG_MASK_TEST_FAILURE);
  EXPECT_EQ(node->DiagsStats.PacketsSent, 5000u);
  EXPECT_EQ(node->DiagsStats.DataVerifySuccesses, 5000u);
  EXPECT_EQ(node->DiagsStats.DataVerifyErrors, 0u);
  EXPECT_EQ(Count("Entering _DiaxDalvPerformPreconfiguredLoopbackTest"), 1u);
  EXPECT_EQ(Count("Running MAC loopback"), 1u);
  EXPECT_EQ(Count("Loopback function returned 00000000"), 1u);
  ExpectLoopbackLeft(node);
}

TEST_F(DalvLoopbackBodyTest, PreconfiguredPhyLoopbackRunsOnTheCopperBoard) {
  DIAX_ADAPTER_NODE* node = Open(kCopper);
  ASSERT_NE(node, nullptr);
  MarkMessages();
  EXPECT_EQ(node->FunctionTable.DiaxFuncPreconfiguredLoopbackTest(
                node, DIAX_PRECONFIGURED_PHY_LOOPBACK, &stop_),
            HWX_STATUS_SUCCESS)
      << Messages(DIAX_DEBUG_MASK_TEST_FAILURE);
  EXPECT_EQ(node->DiagsStats.DataVerifySuccesses, 5000u);
  EXPECT_EQ(Count("Running PHY loopback"), 1u);
  EXPECT_EQ(Count("Loopback function returned 00000000"), 1u);
  ExpectLoopbackLeft(node);
  EXPECT_EQ(_DiaxDalvPerformPreconfiguredLoopbackTest(nullptr, FALSE, FALSE, &stop_),
            HWX_STATUS_INVALID_PARAMETER);
}

// The extended test is the front end's TSO test, stopped here by the
// operator from the node's periodic callback once 20 frames were sent.
TEST_F(DalvLoopbackBodyTest, PreconfiguredExtendedTestRunsTheTsoTest) {
  DIAX_ADAPTER_NODE* node = Open(kFortyG);
  ASSERT_NE(node, nullptr);
  struct OperatorStop {
    DIAX_ADAPTER_NODE* node;
    DIAX_STOP_FLAG* flag;
  } stop{node, &stop_};
  const auto check = [](void* context) {
    const auto* operatorStop = static_cast<OperatorStop*>(context);
    if (operatorStop->node->DiagsStats.PacketsSent >= 20) *operatorStop->flag = 1;
  };
  ASSERT_EQ(DiaxRegisterTxRxCallback(node, check, 1, &stop), HWX_STATUS_SUCCESS);
  MarkMessages();
  EXPECT_EQ(node->FunctionTable.DiaxFuncPreconfiguredExtendedLoopbackTest(
                node, DIAX_PRECONFIGURED_MAC_LOOPBACK, &stop_),
            HWX_STATUS_SUCCESS)
      << Messages(DIAX_DEBUG_MASK_TEST_FAILURE);
  EXPECT_GE(node->DiagsStats.PacketsSent, 20u);
  EXPECT_LT(node->DiagsStats.PacketsSent, 5000u);
  EXPECT_EQ(Count("TSO test function returned 00000000"), 1u);
  EXPECT_EQ(Count("Running"), 0u);
  ExpectLoopbackLeft(node);
  EXPECT_EQ(DiaxUnregisterTxRxCallback(node), HWX_STATUS_SUCCESS);
}

}  // namespace
}  // namespace dalv_loopback
