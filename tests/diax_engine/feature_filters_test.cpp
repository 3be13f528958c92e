// The address filtering tests on the simulated T312: queue partitioning on
// the card's pool layout (and on a family reporting no entries or no
// pools), the receive-address filters with a frame too many and one too
// few, and the spanning-tree listener against a station on the cable.
#include <string>
#include <vector>

#include "diax/diaxcodes.h"
#include "featuretest.h"

namespace featuretest {
namespace {

// Runs the engine's address filtering tests and judges them by their status code, the count of
// frames sent and the messages they leave. Faults come in from three sides: entries swapped in the
// node's function table or in the family's own table behind operations(), frames dropped or
// injected through the card model, and events scheduled on the machine's clock. The tests that
// loop over cases share one fixture, so a case has to put back or clear what the one before it
// changed.
class FilterFeatureTest : public FeatureTest {
 protected:
  UINT64 FramesSent() { return node_->DiagsStats.PacketsSent; }
  // The test frame (EtherType 0x8887) with payload pattern 1.
  static DIAX_TXRX_PARAMETERS QpartBlock() {
    DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
    block.VerifyReceiveData = TRUE;
    return block;
  }
};

UINT32 NoEntries(HWX_ADAPTER_HANDLE) { return 0; }
// The call reports success with zero pools, so the configuration failure the test expects has to
// come from the count and not from a failed call.
HWX_STATUS NoPools(HWX_ADAPTER_HANDLE, UINT32* pools, UINT32* queuesPerPool, BOOLEAN* contiguous) {
  *pools = 0;
  *queuesPerPool = 1;
  *contiguous = TRUE;
  return HWX_STATUS_SUCCESS;
}

// A filter that never leaves unicast promiscuous mode: the family's own
// call with that bit added.
HWX_SET_PROMISCUOUS_MODE familyPromiscuous = nullptr;
// Calls through familyPromiscuous, which must hold the family's function before this one is
// installed. Whatever mode the engine asks for, even one that turns all bits off, reaches the card
// with the UPE bit set.
HWX_STATUS StuckPromiscuous(HWX_ADAPTER_HANDLE handle, HWX_PROMISCUOUS_MODE mode) {
  return familyPromiscuous(handle,
                           static_cast<HWX_PROMISCUOUS_MODE>(mode | HWX_PROMISCUOUS_MODE_UPE));
}

// ---------------------------------------------------------------------------
// Queue partitioning.

TEST_F(FilterFeatureTest, QueuePartitionDeliversEachAddressOnItsPoolsQueue) {
  node_->FunctionTable.DiaxFuncSetupQpartForTest = _DiaxGenericSetupQpartForTest;
  DIAX_TXRX_PARAMETERS block = QpartBlock();
  EXPECT_EQ(_DiaxGenericTestQpartSupportInHw(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS)
      << Messages(DIAX_FEATURE_FAILURE);
  // Compared without a starting value, so this relies on the fixture's setup having sent nothing.
  EXPECT_EQ(FramesSent(), 256u);
  EXPECT_NE(Messages(DIAX_FEATURE_PROGRESS).find("Qpart support test passed.\n"),
            std::string::npos);
  EXPECT_EQ(node_->ThreadContexts, nullptr);
  // The pools are down again.
  EXPECT_EQ(HwxGetCurrentRxQueue(handle()), 0u);
}

TEST_F(FilterFeatureTest, QueuePartitionWithoutEntriesOrPoolsSendsNothing) {
  struct Case {
    const char* Name;
    void (*Fake)(HWX_NDI_FUNCTION_TABLE&);
  };
  const Case cases[] = {
      {"no entries", [](HWX_NDI_FUNCTION_TABLE& t) { t.HwxFuncGetNumberOfRarEntries = NoEntries; }},
      {"no pools", [](HWX_NDI_FUNCTION_TABLE& t) { t.HwxFuncGetNoOfQpartPoolsSupported = NoPools; }},
  };
  // A copy by value of the whole table. Restoring it at the top of each round lets the "no pools"
  // case run with the real entry count; otherwise NoEntries would still be in place and could
  // cause the failure by itself.
  const HWX_NDI_FUNCTION_TABLE family = operations();
  node_->FunctionTable.DiaxFuncSetupQpartForTest = _DiaxGenericSetupQpartForTest;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    operations() = family;
    c.Fake(operations());
    DIAX_TXRX_PARAMETERS block = QpartBlock();
    EXPECT_EQ(_DiaxGenericTestQpartSupportInHw(node_, &block, nullptr, nullptr),
              DIAX_HW_CONFIGURATION_FAILURE);
    EXPECT_EQ(FramesSent(), 0u);
  }
}

TEST_F(FilterFeatureTest, QueuePartitionAnswersAnEmptySlot15) {
  node_->FunctionTable.DiaxFuncSetupQpartForTest = nullptr;
  DIAX_TXRX_PARAMETERS block = QpartBlock();
  EXPECT_EQ(_DiaxGenericTestQpartSupportInHw(node_, &block, nullptr, nullptr),
            HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(FramesSent(), 0u);
}

// ---------------------------------------------------------------------------
// Receive-address filters.

TEST_F(FilterFeatureTest, ReceiveFiltersKeepSixMatchingFramesAndOnePromiscuous) {
  // Seven frames go out and seven come back: the six that match a filter and the one taken in
  // promiscuous mode.
  EXPECT_EQ(_DiaxGenericTestRxFilters(node_, nullptr), HWX_STATUS_SUCCESS)
      << Messages(DIAX_FEATURE_FAILURE);
  const std::string progress = Messages(DIAX_FEATURE_PROGRESS);
  EXPECT_NE(progress.find("Debug: Sent 7 packets received 7 packets\n"), std::string::npos);
  EXPECT_NE(progress.find("Starting Multicast RX Filter Test\n"), std::string::npos);
}

TEST_F(FilterFeatureTest, ReceiveFiltersReportAFrameTooManyOrTooFewAndRunBothPasses) {
  struct Case {
    const char* Name;
    bool StuckPromiscuous;  // unicast promiscuous stays on: frame 6 kept in pass 0
    UINT64 DropNth;         // 0: none
    HWX_STATUS Result;
    const char* Failure;
  };
  const Case cases[] = {
      {"one extra kept", true, 0, DIAX_UNEXPECTED_PACKET_RECEIVED,
       "Error: Received unexpected packets. Negative test failure\n"},
      {"one lost", false, 3, DIAX_EXPECTED_PACKET_NOT_RECEIVED,
       "Error: Sent 7 packets but only received 6 packets\n"},
  };
  familyPromiscuous = operations().HwxFuncSetPromiscuousMode;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    model().ClearFrameFaults(0);
    // With DropNth 3 the third frame is lost, so 7 sent leaves 6 received, as the expected message
    // says. A zero sets no drop.
    if (c.DropNth != 0) model().DropFrames(0, {hwxsim::T312Frames::Kind::kNth, c.DropNth});
    operations().HwxFuncSetPromiscuousMode =
        c.StuckPromiscuous ? StuckPromiscuous : familyPromiscuous;
    EXPECT_EQ(_DiaxGenericTestRxFilters(node_, nullptr), c.Result);
    const std::string failures = Messages(DIAX_FEATURE_FAILURE);
    EXPECT_NE(failures.find(c.Failure), std::string::npos) << failures;
    // The multicast pass must start even though the case fails, so an error in one pass may not
    // end the test early.
    EXPECT_NE(Messages(DIAX_FEATURE_PROGRESS).find("Starting Multicast RX Filter Test\n"),
              std::string::npos);
  }
  operations().HwxFuncSetPromiscuousMode = familyPromiscuous;
}

// ---------------------------------------------------------------------------
// Spanning tree.

constexpr UINT64 kMillisecond = 1000000;

// The 14 bytes listed are followed by 46 bytes of 0x42, which bring the frame to 60; resize leaves
// the listed bytes as they are.
std::vector<uint8_t> BridgeFrame() {
  std::vector<uint8_t> frame = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x00, 0x02,
                                0x5A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x26};
  frame.resize(60, 0x42);
  return frame;
}

TEST_F(FilterFeatureTest, SpanningTreeListenerFindsTheBridgeFrame) {
  // The bridge frame reaches the port's receive side half a second into
  // the wait.
  machine_.clock().ScheduleAfter(500 * kMillisecond,
                                 [this] { model().InjectFrame(0, BridgeFrame()); });
  BOOLEAN found = FALSE;
  DIAX_STOP_FLAG stop = 1;  // cleared by the listener
  const UINT64 start = Now();
  EXPECT_EQ(_DiaxTestForSpanningTree(node_, 5000, &found, &stop), HWX_STATUS_SUCCESS);
  EXPECT_EQ(found, TRUE);
  // Returning before the full 5000 ms shows that the frame ended the wait, not the timeout.
  EXPECT_LT(Now() - start, 5000 * kMillisecond);
}

TEST_F(FilterFeatureTest, SpanningTreeListenerWithoutABufferFailsAtOnce) {
  machine_.RefuseAllocations(2048);
  // Starts as TRUE so that the check below proves the listener wrote FALSE even on its failure
  // path.
  BOOLEAN found = TRUE;
  DIAX_STOP_FLAG stop = 0;
  const UINT64 start = Now();
  EXPECT_EQ(_DiaxTestForSpanningTree(node_, 5000, &found, &stop), DIAX_UNKNOWN_FAILURE);
  EXPECT_EQ(found, FALSE);
  // Less than a millisecond on the clock means the 5000 ms wait was never begun.
  EXPECT_LT(Now() - start, kMillisecond);
  machine_.RefuseAllocations(0);
}

TEST_F(FilterFeatureTest, SpanningTreeListenerWaitsItsTimeOrUntilStopped) {
  struct Case {
    const char* Name;
    UINT32 Milliseconds;
    UINT64 StopAfterMs;  // 0: never
    UINT64 WaitedMs;
  };
  // Both cases pass 0 milliseconds, which selects the default wait of 90000. In the second, the
  // flag raised at 2000 ms cuts that wait short.
  const Case cases[] = {
      {"default time", 0, 0, 90000},
      {"stopped", 0, 2000, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BOOLEAN found = TRUE;
    DIAX_STOP_FLAG stop = 0;
    // The callback holds a reference to this round's local flag, so it has to fire before the
    // round ends; the lower bound on the waited time checks that the listener stayed that long.
    if (c.StopAfterMs != 0)
      machine_.clock().ScheduleAfter(c.StopAfterMs * kMillisecond, [&stop] { stop = 1; });
    const UINT64 start = Now();
    EXPECT_EQ(_DiaxTestForSpanningTree(node_, c.Milliseconds, &found, &stop), HWX_STATUS_SUCCESS);
    EXPECT_EQ(found, FALSE);
    const UINT64 waited = (Now() - start) / kMillisecond;
    EXPECT_GE(waited, c.WaitedMs);
    // The listener may notice the end of its wait up to a second late: the stopped case passes
    // from 2000 to 2999 whole milliseconds.
    EXPECT_LT(waited, c.WaitedMs + 1000);
  }
  BOOLEAN found = FALSE;
  // A stop flag is required: a null one is refused with an error, although 0 milliseconds is a
  // valid time.
  EXPECT_EQ(_DiaxTestForSpanningTree(node_, 0, &found, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace featuretest
