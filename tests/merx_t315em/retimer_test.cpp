// The CS4227 retimer both ports of the x SFP board share, reset through the
// port expander and coordinated by the markers in its scratch register, and
// the a SFP 2 board's retimer on MDIO, on the simulated card.
#include <gtest/gtest.h>

#include "module3/merx_regs.h"
#include "t315emtest.h"

namespace t315emtest {
namespace {

using namespace hwxsim::t312;

// Exercises the driver's reset and check of the shared retimer, then the link set-up that writes a
// port's lane in it. The tests put a marker or a fault into the simulated retimer or port
// expander, run the driver on hw_, and read back the reset count, the scratch register and the
// semaphore bits. Waiting runs on the machine's virtual clock, so an event scheduled there can
// play the part of the other port.
constexpr uint16_t kScratch = 2;

class RetimerTest : public T315emTest {
 protected:
  // The retimer functions are called here without InitPhy, so the semaphore mask they work under
  // is set by hand.
  void StartSfp(UINT32 port = 0) {
    Start(kXSfp, port);
    hw_.phy.phy_semaphore_mask = MERX_GSSR_SHARED_I2C_SM;
  }
  hwxsim::EepromPhy& Retimer() { return *model().retimer(); }
  uint16_t Scratch() {
    hwxsim::VirtualClock& clock = machine_.clock();
    return Retimer().Read(0, kScratch, clock);
  }
  uint64_t Now() { return machine_.clock().Now(); }
};

TEST_F(RetimerTest, TheResetPulsesTheExpandersLineAndWaitsForTheRetimer) {
  StartSfp();
  const uint64_t before = Now();
  EXPECT_EQ(merx_reset_cs4227(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Retimer().resets(), 1u);
  const hwxsim::PortExpander& expander = *model().portExpander();
  EXPECT_EQ(expander.reg(3) & 0x2, 0) << "the line an output";
  EXPECT_EQ(expander.reg(1) & 0x2, 0x2) << "released";
  // A lower bound in virtual time: the driver has to wait for the retimer before it looks at its
  // state.
  EXPECT_GE(Now() - before, 450 * cardtest::kMillisecond);
}

TEST_F(RetimerTest, ARetimerWhoseEepromDidNotLoadOrThatNeverGetsReadyFailsTheReset) {
  StartSfp();
  Retimer().FailEepromLoad(true);
  EXPECT_EQ(merx_reset_cs4227(&hw_), MERX_ERR_PHY);
  // Clears the first fault, so the second failure comes from readiness alone. Both failures happen
  // after the pulse, hence two resets in all.
  Retimer().FailEepromLoad(false);
  Retimer().NeverReady(true);
  EXPECT_EQ(merx_reset_cs4227(&hw_), MERX_ERR_PHY);
  EXPECT_EQ(Retimer().resets(), 2u);
}

TEST_F(RetimerTest, AnExpanderThatDoesNotAnswerFailsTheResetBeforeAnyPulse) {
  StartSfp();
  model().portExpander()->StopAcknowledging(true);
  EXPECT_EQ(merx_reset_cs4227(&hw_), MERX_ERR_I2C);
  EXPECT_EQ(Retimer().resets(), 0u);
}

TEST_F(RetimerTest, TheCompleteMarkerMeansNoReset) {
  StartSfp();
  Retimer().Set(kScratch, MERX_CS4227_RESET_COMPLETE);
  merx_check_cs4227(&hw_);
  EXPECT_EQ(Retimer().resets(), 0u);
  // Mask 0x1806 covers bits 1, 2, 11 and 12, and none may stay set after the check.
  EXPECT_EQ(model().registers(0).Peek(kSwFwSync) & 0x1806, 0u) << "the mask given back";
}

TEST_F(RetimerTest, WithoutAMarkerThePortResetsTheRetimerAndLeavesTheCompleteMarker) {
  StartSfp();
  merx_check_cs4227(&hw_);
  EXPECT_EQ(Retimer().resets(), 1u);
  EXPECT_EQ(Scratch(), MERX_CS4227_RESET_COMPLETE);
}

TEST_F(RetimerTest, TheOtherPortsMarkerMakesThisPortWaitForItsReset) {
  StartSfp(1);
  Retimer().Set(kScratch, MERX_CS4227_RESET_PENDING);
  // The other port finishes its reset 100 ms later.
  machine_.clock().ScheduleAfter(100 * cardtest::kMillisecond,
                                 [this] { Retimer().Set(kScratch, MERX_CS4227_RESET_COMPLETE); });
  // The wait inside this call moves the clock past the scheduled event, and the driver then sees
  // the complete marker and has no reset to do.
  merx_check_cs4227(&hw_);
  EXPECT_EQ(Retimer().resets(), 0u);
  // A marker that stays: after 15 attempts this port resets it.
  Retimer().Set(kScratch, MERX_CS4227_RESET_PENDING);
  merx_check_cs4227(&hw_);
  EXPECT_EQ(Retimer().resets(), 1u);
  EXPECT_EQ(Scratch(), MERX_CS4227_RESET_COMPLETE);
}

TEST_F(RetimerTest, ARetimerThatDoesNotAnswerIsResetAndLeftWithoutAMarker) {
  StartSfp();
  Retimer().StopAcknowledging(true);
  merx_check_cs4227(&hw_);
  // The reset line hangs on the port expander, so a retimer that is silent on I2C can still be
  // pulsed.
  EXPECT_EQ(Retimer().resets(), 1u);
  Retimer().StopAcknowledging(false);
  EXPECT_EQ(Scratch(), 0);
}

TEST_F(RetimerTest, IdentificationOfTheXSfpBoardChecksTheRetimer) {
  Start(kXSfp);
  // The cage is empty, but the retimer is checked before that is reported, so the failed
  // identification still leaves it reset and marked.
  EXPECT_EQ(InitPhy(), MERX_ERR_SFP_NOT_PRESENT);
  EXPECT_EQ(Retimer().resets(), 1u);
  EXPECT_EQ(Scratch(), MERX_CS4227_RESET_COMPLETE);
}

TEST_F(RetimerTest, TheSfpSetUpOfPort1WritesItsLaneOfTheRetimer) {
  hwxsim::T312Config config = Config(kXSfp);
  config.nwMngIfSel = 0x01000000;  // internal PHY mode
  Start(config, 1);
  InitPhy();
  // Stands for a plugged copper cable, as the cage of the simulated board is empty.
  hw_.phy.sfp_type = merx_sfp_type_da_cu_core1;
  EXPECT_EQ(merx_setup_mac_link(&hw_, MERX_LINK_SPEED_10GB_FULL, false), MERX_SUCCESS);
  // Lanes lie 0x1000 apart from 0x12B0, so port 1 uses 0x22B0.
  EXPECT_EQ(Retimer().Read(0, 0x22B0, machine_.clock()), MERX_CS4227_EDC_MODE_CX1);
  EXPECT_EQ(Sideband(0x820C) & 0x20040000, 0x20040000u) << "KR at 10 Gb/s";
}

TEST_F(RetimerTest, TheSfp2BoardReachesItsRetimerOnMdio) {
  Start(kASfp2, 1);
  EXPECT_EQ(InitPhy(), MERX_ERR_SFP_NOT_PRESENT);
  EXPECT_EQ(hw_.phy.type, merx_phy_cs4227);
  EXPECT_EQ(hw_.phy.addr, 31u);
  hw_.phy.sfp_type = merx_sfp_type_srlr_core1;
  EXPECT_EQ(merx_setup_mac_link(&hw_, MERX_LINK_SPEED_10GB_FULL, false), MERX_SUCCESS);
  EXPECT_EQ(Retimer().Read(0, 0x12B0 + 0x1000, machine_.clock()), MERX_CS4227_EDC_MODE_SR);
  // Several slices: the instance counts too.
  Retimer().Set(0x19F, 0x10);
  // Each instance adds two lanes to the port's number: instance 1 and port 1 give lane 3, an
  // offset of 0x3000.
  hw_.bus.instance_id = 1;
  EXPECT_EQ(merx_setup_mac_link(&hw_, MERX_LINK_SPEED_10GB_FULL, false), MERX_SUCCESS);
  EXPECT_EQ(Retimer().Read(0, 0x12B0 + 0x3000, machine_.clock()), MERX_CS4227_EDC_MODE_SR);
}

}  // namespace
}  // namespace t315emtest
