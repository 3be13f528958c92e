// The 25G boards' external PHY tests: the PHY FIFO's threshold test and the
// temperature-alarm test.
#include <gtest/gtest.h>

#include "dalv/dalv_d.h"
#include "dalvnodetest.h"
#include "hwxsim/fhophy.h"
#include "hwxsim/fhophyfifo.h"

namespace {

using dalvtest::DalvNodeTest;
using dalvtest::kAllFlags;
using hwxsim::FhoPhyFifo;

// A stuck FIFO and a refused debug mode both answer this one status, so the tests also check the
// state left behind.
constexpr HWX_STATUS kFifoTestFailed = 0xC86B8009;

class FhoTest : public DalvNodeTest {
 protected:
  // Every PHY of port 0 has its FIFO thresholds as at power-up.
  void ExpectThresholdsRestored(size_t card = 0) {
    hwxsim::VirtualClock& clock = machine_.clock();
    for (uint8_t device = 0; device < 4; ++device) {
      hwxsim::FhoPhy* phy = model(card).phys().fhoPhy(0, device);
      // A missing PHY ends this helper before the null pointer is read, but the calling test
      // carries on.
      ASSERT_NE(phy, nullptr);
      EXPECT_EQ(phy->Read(31, FhoPhyFifo::kThresholdHigh, clock), 0x20);
      EXPECT_EQ(phy->Read(31, FhoPhyFifo::kThresholdLow, clock), 0x10);
    }
  }
  // The last PHY debug request gave the port back to the firmware.
  void ExpectDebugModeLeft(size_t card = 0) {
    const auto& requests = model(card).firmware().phyDebugRequests();
    // back() on an empty vector is undefined, so a run that never asked for debug mode has to stop
    // here.
    ASSERT_FALSE(requests.empty());
    // Bit 0x10 marks a port taken in debug mode: a last request of 0x30 or 0x10 fails here, while
    // 0x00 passes.
    EXPECT_EQ(requests.back().flags & 0x10, 0);
  }
};

TEST_F(FhoTest, ABurstInPhyLoopbackFillsTheFifoOnBoth25GBoards) {
  const dalvtest::NodeCard boards[] = {{{.device = 0x7408}}, {{.device = 0x7409}}};
  BuildBoards(boards);
  for (size_t card = 0; card < std::size(boards); ++card) {
    SCOPED_TRACE(card);
    DIAX_ADAPTER_NODE* node = Node(card, kAllFlags);
    ASSERT_NE(node, nullptr);
    DIAX_STOP_FLAG stop = 0;
    EXPECT_EQ(_DiaxDalvTestFifo(node, &stop), HWX_STATUS_SUCCESS);
    ExpectThresholdsRestored(card);
    ExpectDebugModeLeft(card);
  }
}

TEST_F(FhoTest, AStuckFifoFailsWithEverythingPutBack) {
  Build({.device = 0x7408});
  DIAX_ADAPTER_NODE* node = Node(0, kAllFlags);
  ASSERT_NE(node, nullptr);
  // The fault is set once the node is initialised, so only the FIFO test itself meets it.
  model().phys().StickFifo(true);
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(_DiaxDalvTestFifo(node, &stop), kFifoTestFailed);
  ExpectThresholdsRestored();
  ExpectDebugModeLeft();
}

TEST_F(FhoTest, RefusedDebugModeFailsTheFifoTestTouchingNoThreshold) {
  Build({.device = 0x7408});
  DIAX_ADAPTER_NODE* node = Node(0, kAllFlags);
  ASSERT_NE(node, nullptr);
  hwxsim::FhoPhy& phy = *model().phys().fhoPhy(0, 0);
  // 0x33 differs from the power-up 0x20, so a run that wrote the default despite the refusal would
  // show.
  phy.Write(31, FhoPhyFifo::kThresholdHigh, 0x33, machine_.clock());
  // Command 0x0622 now answers 14, which refuses debug mode.
  firmware().Script(0x0622, {.retval = 14});
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(_DiaxDalvTestFifo(node, &stop), kFifoTestFailed);
  EXPECT_EQ(phy.Read(31, FhoPhyFifo::kThresholdHigh, machine_.clock()), 0x33);
}

}  // namespace
