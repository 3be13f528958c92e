// The family's link: the SerDes state machine against a partner that
// negotiates, falls silent and sends invalid symbols; the copper and fiber
// set-ups; low-power link-up of the T114; the configuration wait; the PHY
// hang check; manageability and LEDs of the T114; the PHY's power-down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "hwxsim/taviserdes.h"
#include "module0/gorv_T111.h"
#include "module0/gorv_T111_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_regs.h"
#include "pcietest.h"

namespace gorv_pcie_link_test {

using namespace gorvpcietest;
using hwxsim::TaviFibrePartner;
using ::testing::HasSubstr;

class GorvPcieLinkTest : public PcieTest {
 protected:
  // One check of the SerDes link; the state it leaves and whether the trace
  // names the move.
  void Check(gorv_serdes_link_state state, bool has_link, const std::string& move) {
    MarkMessages();
    EXPECT_EQ(gorv_check_for_link(&hw_), GORV_OK);
    EXPECT_EQ(hw_.mac.serdes_link_state, state);
    EXPECT_EQ(hw_.mac.serdes_has_link, has_link);
    if (!move.empty()) {
      EXPECT_THAT(Detail(), HasSubstr("gorv_check_for_serdes_link_T111: " + move));
    }
  }
  void Partner(const TaviFibrePartner& partner) { model().serdes().SetPartner(0, partner); }
  bool Autonegotiating() { return (Reg(GORV_TXCW) & GORV_TXCW_ANE) != 0; }
};

TEST_F(GorvPcieLinkTest, TheSerdesLinkFollowsAPartnerThatNegotiatesFallsSilentAndReturns) {
  Start(SpiCard(kT111Serdes));
  ASSERT_EQ(setup_, GORV_OK);
  ASSERT_EQ(gorv_reset_hw(&hw_), GORV_OK);
  ASSERT_EQ(gorv_setup_link(&hw_), GORV_OK);
  EXPECT_EQ(WritesTo(GORV_SCTL), std::vector<uint32_t>{GORV_SCTL_FIBER_T111});
  // Puts the machine in a known state, so that the moves can be followed one check at a time; each
  // check below makes at most one.
  hw_.mac.serdes_link_state = gorv_serdes_link_down;

  Check(gorv_serdes_link_autoneg_progress, false, "DOWN      -> AN_PROG");
  EXPECT_TRUE(Autonegotiating());
  Check(gorv_serdes_link_autoneg_complete, true, "AN_PROG   -> AN_UP");
  Check(gorv_serdes_link_autoneg_complete, true, "");

  // The partner stops sending configuration words: the link drops, then is
  // forced up without auto-negotiation.
  Partner({.negotiates = false});
  // A silent partner isn't forced at once: one check drops the link and goes back to negotiating,
  // and the next, still without an answer, forces it.
  Check(gorv_serdes_link_autoneg_progress, false, "AN_UP     -> AN_PROG");
  Check(gorv_serdes_link_forced_up, true, "AN_PROG   -> FORCED_UP");
  EXPECT_FALSE(Autonegotiating());
  EXPECT_EQ(Reg(GORV_CTRL) & (GORV_CTRL_SLU | GORV_CTRL_FD), GORV_CTRL_SLU | GORV_CTRL_FD);
  Check(gorv_serdes_link_forced_up, true, "");

  // It negotiates again: back to auto-negotiation, the link no longer forced.
  Partner({});
  Check(gorv_serdes_link_autoneg_progress, false, "FORCED_UP -> AN_PROG");
  EXPECT_TRUE(Autonegotiating());
  EXPECT_EQ(Reg(GORV_CTRL) & GORV_CTRL_SLU, 0u);

  // A partner that answers but whose link is down sends the machine down.
  Partner({.autonegotiationNanoseconds = 1000 * kMillisecond});
  Check(gorv_serdes_link_down, false, "AN_PROG   -> DOWN");

  // Light lost: down from any state.
  hw_.mac.serdes_link_state = gorv_serdes_link_autoneg_complete;
  // The linked state was set by hand because the machine had just gone down, and the loss of light
  // is to be seen from a state with a link.
  Partner({.signal = false});
  Check(gorv_serdes_link_down, false, "ANYSTATE  -> DOWN");
}

TEST_F(GorvPcieLinkTest, InvalidSymbolsThatClearWithinFiveReadsRestartAutonegotiation) {
  struct Case {
    const char* name;
    bool negotiates;
    unsigned burst;  // reads of RXCW showing invalid symbols
    gorv_serdes_link_state state;
    const char* move;
    size_t reads;  // of RXCW: two, then the repetitions
  };
  // Reads are two plus up to five repetitions. A burst of 2 is used up by the first two, five
  // clean repetitions follow, and 7 reads end in negotiation. A burst of 3 still shows on the
  // first repetition, so the machine goes down after 3 reads. With a negotiating partner even a
  // burst of 7, covering all the reads, doesn't bring it down.
  const Case cases[] = {
      {"cleared at once, partner silent", false, 2, gorv_serdes_link_autoneg_progress,
       "ANYSTATE  -> AN_PROG", 7},
      {"still there on the first repetition", false, 3, gorv_serdes_link_down,
       "ANYSTATE  -> DOWN", 3},
      {"negotiating partner, longer burst", true, 7, gorv_serdes_link_autoneg_progress,
       "ANYSTATE  -> AN_PROG", 7},
  };
  Start(SpiCard(kT111Serdes));
  ASSERT_EQ(setup_, GORV_OK);
  ASSERT_EQ(gorv_setup_link(&hw_), GORV_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears ANE so that finding it set after the check proves the driver restarted
    // auto-negotiation, and isn't a leftover from set-up or the case before.
    CardWrite(GORV_TXCW, Reg(GORV_TXCW) & ~GORV_TXCW_ANE);
    hw_.mac.serdes_link_state = gorv_serdes_link_forced_up;
    Partner({.negotiates = c.negotiates});
    model().serdes().SendInvalidSymbols(0, c.burst);
    ClearLog();
    Check(c.state, false, c.move);
    EXPECT_EQ(ReadsOf(GORV_RXCW), c.reads);
    EXPECT_EQ(Autonegotiating(), c.state == gorv_serdes_link_autoneg_progress);
  }
}

TEST_F(GorvPcieLinkTest, TheCopperSetUpReleasesForcedSpeedAndNeedsAKnownPhy) {
  Start(SpiCard(kT114));
  ASSERT_EQ(setup_, GORV_OK);
  CardWrite(GORV_CTRL, GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX);
  ClearLog();
  EXPECT_EQ(gorv_setup_copper_link_T111(&hw_), GORV_OK);
  // Judged on the first CTRL write after the log was cleared: it must set link-up and drop both
  // force bits together.
  EXPECT_EQ(WritesTo(GORV_CTRL).front() & (GORV_CTRL_SLU | GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX),
            GORV_CTRL_SLU);
  hw_.phy.type = gorv_phy_t142;
  EXPECT_EQ(gorv_setup_copper_link_T111(&hw_), GORV_ERR_PHY);
}

TEST_F(GorvPcieLinkTest, TheClientPartsAskForFullFlowControlByDefault) {
  struct Case {
    gorv_mac_type type;
    gorv_fc_mode requested;
    gorv_fc_mode after;
  };
  // The NVM's word 0x0F asks for none.
  const Case cases[] = {{gorv_T114, gorv_fc_default, gorv_fc_full},
                        {gorv_T113, gorv_fc_rx_pause, gorv_fc_rx_pause},
                        {gorv_T111, gorv_fc_default, gorv_fc_none}};
  Start(SpiCard(kT114, 1024, std::vector<uint16_t>(0x40, 0)));
  ASSERT_EQ(setup_, GORV_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The type is changed in hw_ alone, so one card and one NVM serve all rows. The zeroed word
    // gives no flow control, as the T111 row shows; the T114 turns the default into full
    // regardless of it, and the T113's explicit request stays.
    hw_.mac.type = c.type;
    hw_.fc.requested_mode = c.requested;
    EXPECT_EQ(gorv_setup_link(&hw_), GORV_OK);
    EXPECT_EQ(hw_.fc.requested_mode, c.after);
  }
}

TEST_F(GorvPcieLinkTest, LowPowerLinkUpOfTheT114InD3NeedsAKnownAdvertisement) {
  struct Case {
    bool active;
    UINT16 advertised;
    UINT32 before;
    UINT32 after;
  };
  constexpr UINT32 kD3 = GORV_LPLU_CTRL_NOND0;
  // Activation sets the bit for the advertisements 0x2F, 0x0F and 0x03. For 0x2C it leaves the bit
  // as it was, set or clear, while still returning GORV_OK. Deactivation clears the bit even with
  // 0x2F advertised.
  const Case cases[] = {
      {true, 0x2F, 0, kD3},   {true, 0x0F, 0, kD3}, {true, 0x03, 0, kD3},
      {true, 0x2C, 0, 0},     {true, 0x2C, kD3, kD3}, {false, 0x2F, kD3, 0},
  };
  Start(SpiCard(kT114));
  ASSERT_EQ(setup_, GORV_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.advertised);
    CardWrite(GORV_LPLU_CTRL_T114, c.before | GORV_LPLU_CTRL_D0);
    hw_.phy.autoneg_advertised = c.advertised;
    EXPECT_EQ(gorv_set_d3_lplu_state(&hw_, c.active), GORV_OK);
    EXPECT_EQ(Reg(GORV_LPLU_CTRL_T114), c.after | GORV_LPLU_CTRL_D0) << "D0's bit kept";
  }
  EXPECT_EQ(gorv_set_d0_lplu_state(&hw_, false), GORV_OK);
  EXPECT_EQ(Reg(GORV_LPLU_CTRL_T114) & GORV_LPLU_CTRL_D0, 0u);
  EXPECT_EQ(gorv_set_d0_lplu_state(&hw_, true), GORV_OK);
  EXPECT_EQ(Reg(GORV_LPLU_CTRL_T114) & GORV_LPLU_CTRL_D0, GORV_LPLU_CTRL_D0);
}

TEST_F(GorvPcieLinkTest, AConfigurationCycleThatNeverEndsIsMinus9) {
  Start(SpiCard(kT112));
  ASSERT_EQ(setup_, GORV_OK);
  EXPECT_EQ(gorv_get_cfg_done_T111(&hw_), GORV_OK);
  // The second argument names bits that read as 0 and the third bits that read as 1. With the done
  // bit held at 0 the driver waits until its limit, at least 100 ms.
  ForceReadBits(GORV_EEMNGCTL, GORV_NVM_CFG_DONE_PORT_0, 0);
  const uint64_t start = Now();
  EXPECT_EQ(gorv_get_cfg_done_T111(&hw_), GORV_ERR_NOT_COMPLETE);
  EXPECT_GE(Now() - start, 100 * kMillisecond);
  EXPECT_THAT(Detail(), HasSubstr("MNG configuration cycle has not completed."));
}

TEST_F(GorvPcieLinkTest, TheT114sManageabilityModeAndLedOn) {
  struct Case {
    UINT16 word0f;
    bool mng;
  };
  Start(SpiCard(kT114));
  ASSERT_EQ(setup_, GORV_OK);
  // Bits 13 and 14 decide: either one alone means manageability, while 0x9FFF has every other bit
  // set and both of these clear.
  for (const Case& c : {Case{0x2000, true}, Case{0x4000, true}, Case{0x9FFF, false}}) {
    UINT16 word = c.word0f;
    ASSERT_EQ(gorv_write_nvm(&hw_, GORV_NVM_INIT_CONTROL2_REG, 1, &word), GORV_OK);
    EXPECT_EQ(gorv_check_mng_mode(&hw_), c.mng) << c.word0f;
  }

  // LEDs 0 and 2 on: inverted while the link is down.
  hw_.mac.ledctl_mode2 = 0x0F0E070E;
  ForceReadBits(GORV_STATUS_REG, GORV_STATUS_LU, 0);
  EXPECT_EQ(gorv_led_on(&hw_), GORV_OK);
  // One byte for each LED, LED 0 lowest. The two that are 0x0E, LEDs 0 and 2, become 0x4E while
  // the link is down; 0x07 and 0x0F stay. With the link up the value is written unchanged.
  EXPECT_EQ(Reg(GORV_LEDCTL), 0x0F4E074Eu);
  ForceReadBits(GORV_STATUS_REG, 0, GORV_STATUS_LU);
  EXPECT_EQ(gorv_led_on(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_LEDCTL), 0x0F0E070Eu);
}

TEST_F(GorvPcieLinkTest, ThePhyHangCheckReadsRegister21ThenRegister10) {
  Start(SpiCard(kT114));
  ASSERT_EQ(setup_, GORV_OK);
  EXPECT_FALSE(gorv_check_phy_T114(&hw_)) << "a PHY that answers";
  ForceReadBits(GORV_MDIC, 0, GORV_MDIC_DATA_MASK);
  EXPECT_TRUE(gorv_check_phy_T114(&hw_)) << "a PHY that reads all ones";
}

TEST_F(GorvPcieLinkTest, ThePhyStaysPoweredWhileManageabilityUsesIt) {
  Start(SpiCard(kT114));
  ASSERT_EQ(setup_, GORV_OK);
  struct Case {
    UINT16 word0f;
    bool down;
  };
  // 0x2000 is one of the manageability modes above, so the PHY must stay on; 0 isn't, so the PHY
  // goes down.
  for (const Case& c : {Case{0x2000, false}, Case{0x0000, true}}) {
    SCOPED_TRACE(c.word0f);
    UINT16 word = c.word0f;
    ASSERT_EQ(gorv_write_nvm(&hw_, GORV_NVM_INIT_CONTROL2_REG, 1, &word), GORV_OK);
    // Rewritten each round so that the power-down bit read back below comes from this round's
    // call, whose result isn't otherwise visible here.
    ASSERT_EQ(gorv_write_phy_reg(&hw_, GORV_PHY_CONTROL, GORV_MII_CR_AUTO_NEG_EN), GORV_OK);
    gorv_power_down_phy(&hw_);
    UINT16 control = 0;
    ASSERT_EQ(gorv_read_phy_reg(&hw_, GORV_PHY_CONTROL, &control), GORV_OK);
    EXPECT_EQ((control & GORV_MII_CR_POWER_DOWN) != 0, c.down);
  }
}

}  // namespace gorv_pcie_link_test
