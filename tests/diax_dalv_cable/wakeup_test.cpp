// The 40G wake-up filter test on the simulated card: one broadcast frame in
// the node's preferred loopback must be received and reported by the
// wake-up status; the loopback is left and the adapter stopped afterwards.
#include <gtest/gtest.h>

#include "dalv/dalv_d.h"
#include "dalvnodetest.h"

namespace {

using dalvtest::DalvNodeTest;

constexpr HWX_STATUS kWakeUpFailed = 0xC86B8020;
constexpr uint64_t kWakeUpStatus = 0x6B600;

TEST_F(DalvNodeTest, TheWakeUpFilterTestNeedsTheStatusToReportTheFrame) {
  const struct {
    const char* name;
    bool lost;  // the port's wake-up matches never reach the status
    HWX_STATUS result;
    uint32_t status;  // 0x6B600 afterwards
  } cases[] = {
      {"the frame reported", false, HWX_STATUS_SUCCESS, 0x6},
      {"the status lost", true, kWakeUpFailed, 0},
  };
  Build();
  DIAX_ADAPTER_NODE* node = Node(0, dalvtest::kAllFlags);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->FunctionTable.DiaxFuncTestWakeUpFilters, _DiaxDalvTestWakeUpFilters);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model().lan().LoseWakeUpStatus(0, c.lost);
    Poke(kWakeUpStatus, 0);
    node->DiagsStats = {};
    DIAX_STOP_FLAG stop = 0;
    EXPECT_EQ(DiaxTestWakeUpFilters(node, &stop), c.result);
    EXPECT_EQ(Peek(kWakeUpStatus), c.status);
    // The frame went round the MAC loopback, which is off again.
    EXPECT_EQ(node->DiagsStats.PacketsReceived, 1u);
    EXPECT_FALSE(model().lan().MacLoopback(0));
  }
}

// Without link nothing is sent.
TEST_F(DalvNodeTest, TheWakeUpFilterTestWithoutLinkSendsNothing) {
  Build();
  DIAX_ADAPTER_NODE* node = Node(0, dalvtest::kAllFlags);
  ASSERT_NE(node, nullptr);
  node->PreferredLoopbackMode = HWX_LOOPBACK_MODE_NONE;
  firmware().HoldLinkDown(0, true);
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(DiaxTestWakeUpFilters(node, &stop), HWX_STATUS_NO_LINK);
  EXPECT_EQ(node->DiagsStats.PacketsSent, 0u);
}

}  // namespace
