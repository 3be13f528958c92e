// The link services: the fibre and SerDes checks' transitions, set-up and
// poll against the simulated fibre partner; the copper check against the
// simulated copper partner; speed and duplex; collision distance; the MDI
// checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gorvmactest.h"
#include "module0/gorv_regs.h"

namespace {

using namespace gorvmactest;

// A fibre or SerDes port whose full-duplex flow control has been committed
// to TXCW, facing the partner given.
class GorvFibreTest : public GorvMacTest {
 protected:
  // The flow control mode has to be set before the commit, which builds TXCW from it. The log is
  // cleared after the commit, so a test sees only the writes of the check or set-up it calls.
  void Start(UINT16 device, const hwxsim::TaviFibrePartner& partner) {
    SetUp(Card(device));
    Partner(partner);
    hw_.phy.media_type = device == kT111Fibre ? gorv_media_type_fiber
                                              : gorv_media_type_internal_serdes;
    hw_.mac.ops.check_for_link = device == kT111Fibre ? gorv_check_for_fiber_link_generic
                                                      : gorv_check_for_serdes_link_generic;
    hw_.mac.ops.config_collision_dist = gorv_config_collision_dist_generic;
    hw_.fc.requested_mode = gorv_fc_full;
    hw_.fc.current_mode = gorv_fc_full;
    ASSERT_EQ(gorv_commit_fc_settings_generic(&hw_), GORV_OK);
    ClearLog();
  }
  // Can be called again in the middle of a test to change what the far end does. Port 0 matches
  // the default port Start leaves to SetUp.
  void Partner(const hwxsim::TaviFibrePartner& partner) {
    model().serdes().SetPartner(0, partner);
  }
  bool LinkUp() { return (Reg(GORV_STATUS_REG) & GORV_STATUS_LU) != 0; }
};

// Only negotiation is turned off. The signal keeps its default, so the port still sees light.
constexpr hwxsim::TaviFibrePartner kSilent = {.negotiates = false};
constexpr hwxsim::TaviFibrePartner kNegotiating = {};
// The two words carry the same ability bits and differ only in bit 31, which is set to negotiate
// and clear when the link is forced.
constexpr UINT32 kAutonegWord = 0x800001A0;
constexpr UINT32 kForcedWord = 0x000001A0;

// autoneg_failed carries the state from one check to the next: the first sets it, and the second
// finds it set and forces the link.
TEST_F(GorvFibreTest, FibreForcesTheLinkAfterOneCheckOfGraceAndGoesBackOnConfigWords) {
  Start(kT111Fibre, kSilent);
  // Light but no configuration words: the first check only notes it.
  EXPECT_EQ(gorv_check_for_fiber_link_generic(&hw_), GORV_OK);
  EXPECT_TRUE(hw_.mac.autoneg_failed);
  EXPECT_TRUE(Writes().empty());

  // The next forces the link up at full duplex with the resolved mode.
  EXPECT_EQ(gorv_check_for_fiber_link_generic(&hw_), GORV_OK);
  EXPECT_EQ(WritesTo(GORV_TXCW), (std::vector<Write>{{GORV_TXCW, kForcedWord}}));
  // Both flow control bits are expected because Start resolved the mode to gorv_fc_full.
  const UINT32 forced = GORV_CTRL_SLU | GORV_CTRL_FD | GORV_CTRL_RFCE | GORV_CTRL_TFCE;
  EXPECT_EQ(Reg(GORV_CTRL) & forced, forced);
  EXPECT_TRUE(LinkUp());
  // The forced link shows in STATUS, but this check sets serdes_has_link only when it goes back to
  // negotiating.
  EXPECT_FALSE(hw_.mac.serdes_has_link);

  // The partner negotiates again: auto-negotiation comes back.
  Partner(kNegotiating);
  ClearLog();
  EXPECT_EQ(gorv_check_for_fiber_link_generic(&hw_), GORV_OK);
  EXPECT_EQ(WritesTo(GORV_TXCW), (std::vector<Write>{{GORV_TXCW, kAutonegWord}}));
  // SLU must be dropped, or the link would stay forced whatever the negotiation found.
  EXPECT_EQ(Reg(GORV_CTRL) & GORV_CTRL_SLU, 0u);
  EXPECT_TRUE(hw_.mac.serdes_has_link);
  EXPECT_TRUE(LinkUp());
}

TEST_F(GorvFibreTest, FibreWithoutLightIsLeftAlone) {
  Start(kT111Fibre, {.signal = false, .negotiates = false});
  // With light, the second check would force the link. Three checks show that without it the grace
  // period never even starts.
  for (int check = 0; check < 3; ++check) EXPECT_EQ(gorv_check_for_fiber_link_generic(&hw_), GORV_OK);
  EXPECT_FALSE(hw_.mac.autoneg_failed);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(GorvFibreTest, SerdesForcesWithoutTheSignalTestAndReportsTheForcedLink) {
  Start(kT111Serdes, kSilent);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  EXPECT_EQ(gorv_check_for_serdes_link_generic(&hw_), GORV_OK);
  EXPECT_TRUE(hw_.mac.autoneg_failed);
  // Forcing and reporting take separate checks: this one writes TXCW and CTRL, and the next one
  // finds the link synchronised.
  EXPECT_EQ(gorv_check_for_serdes_link_generic(&hw_), GORV_OK);
  EXPECT_EQ(WritesTo(GORV_TXCW), (std::vector<Write>{{GORV_TXCW, kForcedWord}}));
  EXPECT_FALSE(hw_.mac.serdes_has_link);
  // Forced and synchronised: the link is up.
  EXPECT_EQ(gorv_check_for_serdes_link_generic(&hw_), GORV_OK);
  EXPECT_TRUE(hw_.mac.serdes_has_link);

  Partner(kNegotiating);
  // Marked here so that the text compared below comes from the next check alone.
  MarkMessages();
  EXPECT_EQ(gorv_check_for_serdes_link_generic(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_TXCW), kAutonegWord);
  EXPECT_TRUE(hw_.mac.serdes_has_link);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_DETAIL),
            "gorv_check_for_serdes_link_generic: Rx'ing /C/, enable AutoNeg and stop forcing "
            "link.\n"
            "gorv_check_for_serdes_link_generic: SERDES: Link up - autoneg completed "
            "successfully.\n");

  // A partner that takes its time: configuration words but no link yet.
  Partner({.autonegotiationNanoseconds = 1000000000});
  // Negotiation takes the partner 1,000,000,000 ns, a full second, and the clock is not advanced,
  // so the check finds it unfinished.
  CardWrite(GORV_TXCW, kAutonegWord);
  MarkMessages();
  EXPECT_EQ(gorv_check_for_serdes_link_generic(&hw_), GORV_OK);
  EXPECT_FALSE(hw_.mac.serdes_has_link);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_DETAIL),
            "gorv_check_for_serdes_link_generic: SERDES: Link down - autoneg failed\n");
  HwxEnableDebugPrint(0);
}

TEST_F(GorvFibreTest, SetUpFindsTheNegotiatedLink) {
  Start(kT111Fibre, kNegotiating);
  // The link reset, an empty TCTL and the failed flag are each the opposite of what set-up should
  // leave, so the expectations below cannot pass on old state.
  CardWrite(GORV_CTRL, GORV_CTRL_LRST);
  CardWrite(GORV_TCTL, 0);
  hw_.mac.autoneg_failed = true;
  EXPECT_EQ(gorv_setup_fiber_serdes_link_generic(&hw_), GORV_OK);
  EXPECT_FALSE(hw_.mac.autoneg_failed);
  EXPECT_EQ(Reg(GORV_TXCW), kAutonegWord);
  EXPECT_EQ(Reg(GORV_CTRL) & GORV_CTRL_LRST, 0u);
  // TCTL was 0 before, so the whole register is the collision distance: 0x3F shifted left by 12,
  // or 0x3F000.
  EXPECT_EQ(Reg(GORV_TCTL), 0x3Fu << 12);
  EXPECT_TRUE(LinkUp());
}

TEST_F(GorvFibreTest, SetUpWithoutLightStopsBeforeThePoll) {
  Start(kT111Fibre, {.signal = false});
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  MarkMessages();
  EXPECT_EQ(gorv_setup_fiber_serdes_link_generic(&hw_), GORV_OK);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              ::testing::EndsWith("gorv_setup_fiber_serdes_link_generic: No signal detected\n"));
  // Nothing polled: the STATUS reads are the two flushes.
  const std::vector<uint64_t> reads = Reads();
  // A poll would have added STATUS reads of its own to this count.
  EXPECT_EQ(std::count(reads.begin(), reads.end(), GORV_STATUS_REG), 2);
  HwxEnableDebugPrint(0);
}

TEST_F(GorvFibreTest, APollThatFindsNoLinkLetsTheCheckForceIt) {
  Start(kT111Fibre, kSilent);
  EXPECT_EQ(gorv_setup_fiber_serdes_link_generic(&hw_), GORV_OK);
  // Fifty STATUS reads 10 ms apart, then the check forces the link, having
  // been told auto-negotiation failed.
  EXPECT_FALSE(hw_.mac.autoneg_failed);
  EXPECT_EQ(Reg(GORV_TXCW), kForcedWord);
  EXPECT_TRUE(LinkUp());
}

// A check that fails: the poll answers its status.
GORV_STATUS CheckFails(gorv_hw*) { return GORV_ERR_PHY; }

TEST_F(GorvFibreTest, APollWhoseCheckFailsAnswersItsStatus) {
  Start(kT111Fibre, kSilent);
  // The poll calls the check through the operations table, so replacing the entry is enough to
  // make it fail.
  hw_.mac.ops.check_for_link = CheckFails;
  EXPECT_EQ(gorv_poll_fiber_serdes_link_generic(&hw_), GORV_ERR_PHY);
  // The poll returns the error before it clears the flag, so the flag stays set.
  EXPECT_TRUE(hw_.mac.autoneg_failed);
}

TEST_F(GorvCopperTest, TheCheckConfiguresTheLinkOnceItIsUp) {
  StartCopper();
  // The check does its work only while this flag is set, and clears it once it finds the link.
  hw_.mac.get_link_status = true;
  hw_.fc.requested_mode = gorv_fc_full;
  // 0x0DE1 offers 10 and 100 Mb/s at both duplexes (0x01E0) and both pause bits (0x0C00). Without
  // the pause bits, full flow control could not be resolved below.
  Advertise(0x0DE1, 0x0300);
  // Not up yet: asked again later.
  EXPECT_EQ(gorv_check_for_copper_link_generic(&hw_), GORV_OK);
  EXPECT_TRUE(hw_.mac.get_link_status);

  Wait(kCopperLinkNanoseconds);
  EXPECT_EQ(gorv_check_for_copper_link_generic(&hw_), GORV_OK);
  EXPECT_FALSE(hw_.mac.get_link_status);
  EXPECT_EQ(Reg(GORV_TCTL) & GORV_TCTL_COLD_MASK, 0x3Fu << 12);
  EXPECT_EQ(hw_.fc.current_mode, gorv_fc_full);

  // Once known, nothing is read.
  ClearLog();
  EXPECT_EQ(gorv_check_for_copper_link_generic(&hw_), GORV_OK);
  EXPECT_TRUE(Reads().empty());
}

TEST_F(GorvCopperTest, ALinkWithoutAutoNegotiationIsAnError) {
  StartCopper();
  hw_.mac.get_link_status = true;
  hw_.mac.autoneg = false;
  Wait(kCopperLinkNanoseconds);
  EXPECT_EQ(gorv_check_for_copper_link_generic(&hw_), GORV_ERR_CONFIG);
  // The flag is cleared even though the call fails, because the link itself was found.
  EXPECT_FALSE(hw_.mac.get_link_status);
}

TEST_F(GorvCopperTest, SpeedAndDuplexFollowTheNegotiatedLink) {
  StartCopper();
  struct Row {
    UINT16 advertisement;
    UINT16 gigabit;
    UINT16 speed;
    UINT16 duplex;
  };
  // Each row offers a single mode, so the negotiated result can only be that one. The low bit, set
  // in each row, is the selector field and not a speed.
  const Row rows[] = {{0x0001, 0x0200, 1000, GORV_FULL_DUPLEX},
                      {0x0101, 0, 100, GORV_FULL_DUPLEX},
                      {0x0081, 0, 100, GORV_HALF_DUPLEX},
                      {0x0041, 0, 10, GORV_FULL_DUPLEX},
                      {0x0021, 0, 10, GORV_HALF_DUPLEX}};
  for (const Row& row : rows) {
    // Both registers are rewritten for each row, so the gigabit offer of the first row does not
    // carry over and win in the later ones.
    Advertise(row.advertisement, row.gigabit);
    Wait(kCopperLinkNanoseconds);
    UINT16 speed = 0;
    UINT16 duplex = 0;
    EXPECT_EQ(gorv_get_speed_and_duplex_copper_generic(&hw_, &speed, &duplex), GORV_OK);
    EXPECT_EQ(speed, row.speed) << row.advertisement;
    EXPECT_EQ(duplex, row.duplex) << row.advertisement;
  }
  UINT16 speed = 0;
  UINT16 duplex = 0;
  // The last row left the copper link at 10 Mb/s half duplex, so 1000 and full show that the fibre
  // answer is fixed and not read from STATUS.
  EXPECT_EQ(gorv_get_speed_and_duplex_fiber_serdes_generic(&hw_, &speed, &duplex), GORV_OK);
  EXPECT_EQ(speed, 1000);
  EXPECT_EQ(duplex, GORV_FULL_DUPLEX);
}

TEST_F(GorvMacTest, CollisionDistanceKeepsTheRestOfTctl) {
  SetUp({});
  // All ones show that the old distance is cleared before the new one goes in. 0x0A then shows the
  // reverse, that the other bits survive: 0x3F000 with 0x0A gives 0x3F00A.
  CardWrite(GORV_TCTL, 0xFFFFFFFF);
  gorv_config_collision_dist_generic(&hw_);
  EXPECT_EQ(Reg(GORV_TCTL), (0xFFFFFFFF & ~GORV_TCTL_COLD_MASK) | 0x3Fu << 12);
  CardWrite(GORV_TCTL, 0x0000000A);
  gorv_config_collision_dist_generic(&hw_);
  EXPECT_EQ(Reg(GORV_TCTL), 0x0003F00Au);
}

TEST(GorvMdiSetting, ForcedSettingsNeedAutoNegotiationOff) {
  struct Row {
    bool autoneg;
    UINT8 mdix;
    GORV_STATUS status;
    UINT8 after;
  };
  // With auto-negotiation off, only 1 and 2 are accepted. 0 and 3 are refused, and the setting
  // falls back to 1.
  const Row rows[] = {{true, 0, GORV_OK, 0},  {true, 3, GORV_OK, 3},  {false, 1, GORV_OK, 1},
                      {false, 2, GORV_OK, 2}, {false, 0, GORV_ERR_CONFIG, 1},
                      {false, 3, GORV_ERR_CONFIG, 1}};
  for (const Row& row : rows) {
    gorv_hw hw{};
    hw.mac.autoneg = row.autoneg;
    hw.phy.mdix = row.mdix;
    EXPECT_EQ(gorv_validate_mdi_setting_generic(&hw), row.status) << int{row.mdix};
    EXPECT_EQ(hw.phy.mdix, row.after) << int{row.mdix};
    // Put back because the first check may have changed it to 1. The crossover check has to see
    // the row's own value, and it accepts and keeps each of them.
    hw.phy.mdix = row.mdix;
    EXPECT_EQ(gorv_validate_mdi_setting_crossover_generic(&hw), GORV_OK);
    EXPECT_EQ(hw.phy.mdix, row.mdix);
  }
}

}  // namespace
