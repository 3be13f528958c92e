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

constexpr HWX_STATUS kFifoTestFailed = 0xC86B8009;

class FhoTest : public DalvNodeTest {
 protected:
  // Port 0's PHY's FIFO thresholds, high then low.
  std::pair<uint16_t, uint16_t> Thresholds(size_t card = 0) {
    hwxsim::VirtualClock& clock = machine_.clock();
    hwxsim::FhoPhy* phy = model(card).phys().portFhoPhy(0);
    if (phy == nullptr) return {};
    return {phy->Read(31, FhoPhyFifo::kThresholdHigh, clock),
            phy->Read(31, FhoPhyFifo::kThresholdLow, clock)};
  }
  // The last PHY debug request gave the port back to the firmware.
  void ExpectDebugModeLeft(size_t card = 0) {
    const auto& requests = model(card).firmware().phyDebugRequests();
    ASSERT_FALSE(requests.empty());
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
    const auto before = Thresholds(card);
    DIAX_STOP_FLAG stop = 0;
    EXPECT_EQ(_DiaxDalvTestFifo(node, &stop), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Thresholds(card), before);
    ExpectDebugModeLeft(card);
  }
}

TEST_F(FhoTest, AStuckFifoFailsWithEverythingPutBack) {
  Build({.device = 0x7408});
  DIAX_ADAPTER_NODE* node = Node(0, kAllFlags);
  ASSERT_NE(node, nullptr);
  model().phys().StickFifo(true);
  const auto before = Thresholds();
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(_DiaxDalvTestFifo(node, &stop), kFifoTestFailed);
  EXPECT_EQ(Thresholds(), before);
  ExpectDebugModeLeft();
}

TEST_F(FhoTest, RefusedDebugModeFailsTheFifoTestTouchingNoThreshold) {
  Build({.device = 0x7408});
  DIAX_ADAPTER_NODE* node = Node(0, kAllFlags);
  ASSERT_NE(node, nullptr);
  hwxsim::FhoPhy& phy = *model().phys().portFhoPhy(0);
  phy.Write(31, FhoPhyFifo::kThresholdHigh, 0x33, machine_.clock());
  firmware().Script(0x0622, {.retval = 14});
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(_DiaxDalvTestFifo(node, &stop), kFifoTestFailed);
  EXPECT_EQ(phy.Read(31, FhoPhyFifo::kThresholdHigh, machine_.clock()), 0x33);
}

class TemperatureTest : public FhoTest {
 protected:
  DIAX_ADAPTER_NODE* Open() {
    Build({.device = 0x7408});
    DiaxSetIntrusiveTestsAllowed(TRUE);
    return Node();
  }
  // Port 0's PHY's temperature register: the threshold in the high byte.
  uint16_t Temperature() {
    return model().phys().portFhoPhy(0)->Read(31, 0xF707, machine_.clock());
  }
};

TEST_F(TemperatureTest, TheAlarmRisesClearsOnItsReadAndTheThresholdGoesBack) {
  DIAX_ADAPTER_NODE* node = Open();
  ASSERT_NE(node, nullptr);
  const uint16_t before = Temperature();
  EXPECT_EQ(_DiaxDalvFhoTemperatureThresholdTest(node), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Temperature() >> 8, before >> 8);
  ExpectDebugModeLeft();
}

TEST_F(TemperatureTest, OffTheTestNeverWritesTheThreshold) {
  DIAX_ADAPTER_NODE* node = Open();
  ASSERT_NE(node, nullptr);
  DiaxSetIntrusiveTestsAllowed(FALSE);
  const uint16_t before = Temperature();
  const size_t requests = firmware().phyDebugRequests().size();
  EXPECT_EQ(_DiaxDalvFhoTemperatureThresholdTest(node), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(Temperature(), before);
  EXPECT_EQ(firmware().phyDebugRequests().size(), requests);
}

TEST_F(TemperatureTest, AnAlarmThatNeverRisesFailsWithTheThresholdBack) {
  DIAX_ADAPTER_NODE* node = Open();
  ASSERT_NE(node, nullptr);
  model().phys().SilenceAlarm(true);
  const uint16_t before = Temperature();
  EXPECT_EQ(_DiaxDalvFhoTemperatureThresholdTest(node), 0xC86B8021u);
  EXPECT_EQ(Temperature() >> 8, before >> 8);
  ExpectDebugModeLeft();
}

}  // namespace
