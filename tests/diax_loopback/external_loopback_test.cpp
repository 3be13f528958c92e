// The 10G external loopback through a plug on the simulated card: the
// speeds it runs by the port's capabilities and the request's counts, the
// five attempts without link, the operator's stop and the caller's message.
#include <string>

#include "loopbacktest.h"
#include "module3/merx_i.h"

namespace loopbacktest {
namespace {

constexpr HWX_STATUS kOperatorTermination = DIAX_OPERATOR_TERMINATION;
constexpr UINT32 kMessageBytes = 80;

// A request with the counts of 10 Mb/s, 100 Mb/s, 1 Gb/s and 10 Gb/s, then
// 40 Gb/s and the unused one.
DIAX_EXTERNAL_LOOPBACK_REQUEST Counts(UINT32 m10, UINT32 m100, UINT32 g1, UINT32 g10,
                                      UINT32 g40 = 0, UINT32 unused = 0) {
  return {m10, m100, g1, unused, g10, g40};
}

class ExternalLoopbackTest : public LoopbackNodeTest {
 protected:
  HWX_STATUS Run(DIAX_EXTERNAL_LOOPBACK_REQUEST request) {
    return DiaxTestExternalLoopback(node_, &request, message_, &stop_);
  }
  CHAR message_[kMessageBytes] = "an earlier test's line";
};

TEST_F(ExternalLoopbackTest, RequestsWithoutCountsOfTheFamilysSpeedsAnswerOne) {
  Open();
  ASSERT_EQ(node_->FunctionTable.DiaxFuncTestExternalLoopback, _DiaxMerxExternalLoopbackTest);
  EXPECT_EQ(Run(Counts(0, 0, 0, 0)), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Run(Counts(0, 0, 0, 0, 10, 10)), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Count("Incorrect number of packets set for all supported speeds"), 2u);
  EXPECT_EQ(_DiaxMerxExternalLoopbackTest(node_, nullptr, message_, &stop_),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Count("Performing Ext. Loopback"), 0u);
  // Only speeds the port is capable of run: none here.
  EXPECT_EQ(Run(Counts(10, 0, 0, 0)), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_STREQ(message_, "");
  EXPECT_EQ(Count("Performing Ext. Loopback"), 0u);
}

TEST_F(ExternalLoopbackTest, PlugLoopsEveryFrameBackAtTenGigabits) {
  Open(Copper(false));
  card().Plug(0);
  EXPECT_EQ(Run(Counts(0, 0, 0, 200)), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(message_, "");
  EXPECT_EQ(Count("Performing Ext. Loopback @ 10000Mbps"), 1u);
  EXPECT_EQ(Count("External Loopback success - 0 data verify failure, 200 data successes"), 1u);
  EXPECT_EQ(Count("ExternalLoopback test - successful."), 1u);
  ExpectLoopbackLeft();
}

// On a port capable of both, 10 and 100 Mb/s each run their own count at
// their own speed.
TEST_F(ExternalLoopbackTest, TenAndHundredMegabitCountsRunEachAtItsOwnSpeed) {
  Open(Copper(false));
  _HwxMerxHw(node_->AdapterHandle)->phy.speeds_supported =
      MERX_LINK_SPEED_10_FULL | MERX_LINK_SPEED_100_FULL;
  HWX_SPEED_DUPLEX capabilities = HWX_SPEED_DUPLEX_NONE;
  ASSERT_EQ(HwxGetLinkCapabilities(node_->AdapterHandle, &capabilities), HWX_STATUS_SUCCESS);
  ASSERT_EQ(capabilities, HWX_SPEED_DUPLEX_10_FULL | HWX_SPEED_DUPLEX_100_FULL);
  card().Plug(0);
  EXPECT_EQ(Run(Counts(50, 60, 0, 70)), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Count("Performing Ext. Loopback"), 2u);
  const size_t tenMegabits = Count("Performing Ext. Loopback @ 10Mbps");
  EXPECT_EQ(tenMegabits, 1u);
  EXPECT_EQ(Count("Performing Ext. Loopback @ 100Mbps"), 1u);
  EXPECT_EQ(Count("50 data successes"), 1u);
  EXPECT_EQ(Count("60 data successes"), 1u);
  // The 10 Mb/s pass comes first with its own count.
  const std::string log = DriverLog();
  EXPECT_LT(log.find("@ 10Mbps"), log.find("50 data successes"));
  EXPECT_LT(log.find("50 data successes"), log.find("@ 100Mbps"));
  ExpectLoopbackLeft();
}

TEST_F(ExternalLoopbackTest, LinkThatNeverComesUpFailsAfterFiveAttempts) {
  Open();
  card().HoldLinkDown(0, true);
  EXPECT_EQ(Run(Counts(0, 0, 0, 10)), HWX_STATUS_NO_LINK);
  EXPECT_EQ(Count("attempt"), 5u);
  EXPECT_EQ(Count("returns 0xc86a2008, attempt 5 of 5"), 1u);
  EXPECT_STREQ(message_, "External Loopback Test failed loopback at 10000Mbps.\n");
  EXPECT_EQ(Count("ExternalLoopback - 10000Mbps loopback failed. C86A2008"), 1u);
  EXPECT_EQ(Count("Extlb returns: "), 1u);
  ExpectLoopbackLeft();
}

TEST_F(ExternalLoopbackTest, OperatorStopAnswersTerminationWithTheCancelLine) {
  Open();
  card().Plug(0);
  stop_ = 1;
  EXPECT_EQ(Run(Counts(0, 0, 0, 10)), kOperatorTermination);
  EXPECT_STREQ(message_, "External Loopback Test cancelled by user during 10000Mbps test.\n");
  EXPECT_EQ(Count("ExternalLoopback @ 10000Mbps cancelled by user."), 1u);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 0u);
  ExpectLoopbackLeft();
}

// The message never holds more than 80 characters with its terminator; a
// missing message is no fault.
TEST_F(ExternalLoopbackTest, FailedSpeedAppendsItsLineWithinEightyCharacters) {
  Open();
  card().HoldLinkDown(0, true);
  const std::string earlier(70, 'x');
  CHAR message[kMessageBytes + 8];
  std::fill(std::begin(message), std::end(message), '#');
  std::copy(earlier.begin(), earlier.end(), message);
  message[earlier.size()] = '\0';
  EXPECT_EQ(_DiaxMerxPerformExternalLoopback(node_, 10000, 10, message, &stop_),
            HWX_STATUS_NO_LINK);
  EXPECT_EQ(std::string(message), earlier + "External ");
  EXPECT_EQ(message[kMessageBytes], '#');
  EXPECT_EQ(_DiaxMerxPerformExternalLoopback(node_, 10000, 10, nullptr, &stop_),
            HWX_STATUS_NO_LINK);
}

}  // namespace
}  // namespace loopbacktest
