// The 40G external loopback through a plug on the simulated boards: a pass
// at each speed the port offers and the request counts (the first chip's
// second 10GBASE-T board at 10 Gb/s only, through its PHY), the five
// attempts without link, dropped and corrupted frames, the operator's stop
// and requests without counts.
#include <cstdio>
#include <string>

#include "dalvloopbacktest.h"

namespace dalv_loopback {
namespace {

using Kind = hwxsim::FrameSelection::Kind;
using Action = hwxsim::FrameFaults::Fault::Action;

// The entry point is given no buffer size, so this must hold the longest line. The cancel line
// expected below takes 65 bytes with its line end and terminator.
constexpr UINT32 kMessageBytes = 80;

// A request with the 100 Mb/s, 1, 10 and 40 Gb/s counts (and the two the
// family does not read).
DIAX_EXTERNAL_LOOPBACK_REQUEST Counts(UINT32 m100, UINT32 g1, UINT32 g10, UINT32 g40,
                                      UINT32 m10 = 0, UINT32 unused = 0) {
  // The fields run in another order than the parameters: Counts(11, 12, 13, 14, 15) becomes {15,
  // 11, 12, 0, 13, 14}.
  return {m10, m100, g1, unused, g10, g40};
}

// Holds the message buffer and stop flag that the runs of one test share. A test that sets the
// flag has to clear it before its next run.
class DalvExternalLoopbackTest : public DalvLoopbackTest {
 protected:
  // Takes the request by value so that a test can pass a temporary and the front end still gets an
  // address. The mark comes first, so Count sees only this run's lines.
  HWX_STATUS Run(DIAX_ADAPTER_NODE* node, DIAX_EXTERNAL_LOOPBACK_REQUEST request) {
    MarkMessages();
    return DiaxTestExternalLoopback(node, &request, message_, &stop_);
  }
  void PlugIn(size_t card) { hwxsim::Plug(model(card).lan().endpoint(0), machine_.clock()); }

  // Filled beforehand so that a test can tell a buffer that was emptied from one that was never
  // written.
  CHAR message_[kMessageBytes] = "an earlier test's line";
  DIAX_STOP_FLAG stop_ = 0;
};

TEST_F(DalvExternalLoopbackTest, PlugLoopsTheFramesBackAtEachSpeedThePortOffers) {
  DIAX_ADAPTER_NODE* node = Open(kFortyG);
  ASSERT_NE(node, nullptr);
  // Run goes through the front end, so the slot has to hold the 40G family's function for the
  // checks below to be about it.
  ASSERT_EQ(node->FunctionTable.DiaxFuncTestExternalLoopback, _DiaxDalvExternalLoopbackTest);
  HWX_SPEED_DUPLEX capabilities = HWX_SPEED_DUPLEX_NONE;
  ASSERT_EQ(HwxGetLinkCapabilities(node->AdapterHandle, &capabilities), HWX_STATUS_SUCCESS);
  PlugIn(kFortyG);
  // Each speed gets its own count, so a success line names its pass: "13 data successes" can only
  // come from 10 Gb/s.
  EXPECT_EQ(Run(node, Counts(11, 12, 13, 14, 15)), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(message_, "");
  const struct {
    HWX_SPEED_DUPLEX speed;
    const char* pass;
    const char* successes;
  } speeds[] = {
      {HWX_SPEED_DUPLEX_100_FULL, "@ 100Mbps", "11 data successes"},
      {HWX_SPEED_DUPLEX_1000_FULL, "@ 1000Mbps", "12 data successes"},
      {HWX_SPEED_DUPLEX_10GB_FULL, "@ 10000Mbps", "13 data successes"},
      {HWX_SPEED_DUPLEX_40GB_FULL, "@ 40000Mbps", "14 data successes"},
  };
  size_t offered = 0;
  for (const auto& speed : speeds) {
    SCOPED_TRACE(speed.pass);
    // A speed missing from the port's capabilities must print neither its start line nor its
    // success line.
    const size_t runs = (capabilities & speed.speed) != 0 ? 1 : 0;
    offered += runs;
    EXPECT_EQ(Count(std::string("Performing Ext. Loopback ") + speed.pass), runs);
    EXPECT_EQ(Count(speed.successes), runs);
  }
  // Without this the loop would also pass on a port that reports no speeds, with 0 expected
  // everywhere.
  EXPECT_GT(offered, 1u);
  // The 10 Mb/s count is not the family's.
  EXPECT_EQ(Count("15 data successes"), 0u);
  EXPECT_EQ(Count("ExternalLoopback test - successful."), 1u);
  ExpectLoopbackLeft(node);
}

// The copper PHY loops the frames itself, at 10 Gb/s only, whatever the
// request counts.
TEST_F(DalvExternalLoopbackTest, SecondCopperBoardRunsTenGigabitsOnlyThroughItsPhy) {
  DIAX_ADAPTER_NODE* node = Open(kCopper);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(Run(node, Counts(10, 10, 10, 10)), HWX_STATUS_SUCCESS);
  // The bare prefix matches a pass at any speed, so one here and one at 10000Mbps leave no room
  // for another speed.
  EXPECT_EQ(Count("Performing Ext. Loopback"), 1u);
  EXPECT_EQ(Count("Performing Ext. Loopback @ 10000Mbps"), 1u);
  EXPECT_EQ(Count("10 data successes"), 1u);
  ExpectLoopbackLeft(node);
  // Without a 10 Gb/s count nothing runs.
  EXPECT_EQ(Run(node, Counts(10, 10, 0, 10)), HWX_STATUS_INVALID_PARAMETER);
  // Run set a new mark, so the pass of the first run no longer counts.
  EXPECT_EQ(Count("Performing Ext. Loopback"), 0u);
  EXPECT_EQ(Count("ExternalLoopback test error: "), 1u);
}

TEST_F(DalvExternalLoopbackTest, FailedPassesEndWithTheirStatusAndLine) {
  const struct {
    const char* name;
    bool linkDown;
    hwxsim::FrameFaults::Fault fault;
    UINT32 count;
    HWX_STATUS result;
    // 0 means the failure ends the pass without a retry, as for the corrupted byte.
    size_t attempts;  // lines of a retried attempt
  } cases[] = {
      {"link never up", true, {}, 10, HWX_STATUS_NO_LINK, 5},
      {"every other frame dropped",
       false,
       {Action::kDrop, {Kind::kEveryKth, 2}},
       10,
       DIAX_EXPECTED_PACKET_NOT_RECEIVED,
       5},
      {"a corrupted byte", false, {Action::kFlipByte, {Kind::kNth, 5}, 100}, 10,
       DIAX_PACKET_FAILED_VALIDATION, 0},
  };
  DIAX_ADAPTER_NODE* node = Open(kFortyG);
  ASSERT_NE(node, nullptr);
  PlugIn(kFortyG);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    firmware().HoldLinkDown(0, c.linkDown);
    // All cases share one board, so the previous case's fault has to go before the next is added.
    faults(kFortyG).Clear();
    // The case without link has only a default fault, which must not reach the model.
    if (!c.linkDown) faults(kFortyG).Add(c.fault);
    // Only 40 Gb/s has a count, so a single pass runs and every expected line names 40000Mbps.
    EXPECT_EQ(Run(node, Counts(0, 0, 0, c.count)), c.result);
    EXPECT_EQ(Count("attempt"), c.attempts);
    char last[64];
    std::snprintf(last, sizeof last, "returns 0x%08x, attempt 5 of 5", c.result);
    EXPECT_EQ(Count(last), c.attempts == 5 ? 1u : 0u);
    EXPECT_STREQ(message_, "External Loopback Test failed loopback at 40000Mbps.\n");
    char failed[64];
    // The code is in upper case without 0x here, but in lower case with it in the retry line
    // above.
    std::snprintf(failed, sizeof failed, "ExternalLoopback - 40000Mbps loopback failed. %08X",
                  c.result);
    EXPECT_EQ(Count(failed), 1u);
    EXPECT_EQ(Count("ExternalLoopback test error: "), 1u);
    ExpectLoopbackLeft(node);
  }
  // The last case leaves its fault set, so both settings are put back after the loop.
  firmware().HoldLinkDown(0, false);
  faults(kFortyG).Clear();
}

// A frame missed once is sent again in the next attempt, which passes.
TEST_F(DalvExternalLoopbackTest, DroppedFrameIsResentInTheNextAttempt) {
  DIAX_ADAPTER_NODE* node = Open(kFortyG);
  ASSERT_NE(node, nullptr);
  PlugIn(kFortyG);
  faults(kFortyG).Add({Action::kDrop, {Kind::kNth, 5}});
  // Calls the single pass directly, without the request handling around it.
  EXPECT_EQ(_DiaxDalvPerformExternalLoopback(node, HWX_SPEED_DUPLEX_40GB_FULL, 10, message_,
                                             &stop_),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Count("attempt 1 of 5"), 1u);
  // Only a failed attempt prints such a line, so a total of one shows that the second attempt
  // passed.
  EXPECT_EQ(Count("attempt"), 1u);
  EXPECT_EQ(Count("External Loopback success - 0 data verify failure, 10 data successes"), 1u);
  // A passing speed leaves the buffer alone; the empty string after a whole successful test comes
  // from the code around the pass.
  EXPECT_STREQ(message_, "an earlier test's line");
  ExpectLoopbackLeft(node);
}

TEST_F(DalvExternalLoopbackTest, StopAndRequestsWithoutCountsEndAtOnce) {
  DIAX_ADAPTER_NODE* node = Open(kFortyG);
  ASSERT_NE(node, nullptr);
  PlugIn(kFortyG);
  // Set before the call, so the test has to end before its first frame, which the zero PacketsSent
  // below confirms.
  stop_ = 1;
  MarkMessages();
  DIAX_EXTERNAL_LOOPBACK_REQUEST request = Counts(0, 0, 0, 10);
  EXPECT_EQ(_DiaxDalvExternalLoopbackTest(node, &request, message_, &stop_),
            DIAX_OPERATOR_TERMINATION);
  EXPECT_STREQ(message_, "External Loopback Test cancelled by user during 40000Mbps test.\n");
  EXPECT_EQ(Count("ExternalLoopback @ 40000Mbps cancelled by user."), 1u);
  EXPECT_EQ(node->DiagsStats.PacketsSent, 0u);
  ExpectLoopbackLeft(node);

  // Run passes the same flag, and the missing counts, not a stop, are to decide the next status.
  stop_ = 0;
  // Only the two fields the family does not read are filled, {10, 0, 0, 10, 0, 0}, which must be
  // treated like no counts at all.
  EXPECT_EQ(Run(node, Counts(0, 0, 0, 0, 10, 10)), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Count("Incorrect number of packets set for all supported speeds"), 1u);
  EXPECT_EQ(Count("Performing Ext. Loopback"), 0u);
  // Run always passes the address of its own copy, so a null request needs the direct call.
  EXPECT_EQ(_DiaxDalvExternalLoopbackTest(node, nullptr, message_, &stop_),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_DiaxDalvPerformExternalLoopback(nullptr, HWX_SPEED_DUPLEX_40GB_FULL, 10, nullptr,
                                             &stop_),
            HWX_STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace dalv_loopback
