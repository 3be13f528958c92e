// The firmware-managed PHY of the T315EM_a firmware-PHY boards, the PHY
// token and variant a's semaphores, and clause-22 MDIO, on the simulated
// card's firmware.
#include <gtest/gtest.h>

#include "casenames.h"
#include "module3/merx_regs.h"
#include "t315emtest.h"

namespace t315emtest {
namespace {

using namespace hwxsim::t312;

// Opens boards with Start, arms the simulated firmware or PHY with an answer, calls the driver on
// hw_ and compares the outcome with what the model recorded. Commands counts logged requests by
// their first byte and SwFwSync peeks at port 0's semaphore register, so retries and releases are
// checked from the card's side. The command log grows until ClearCommands, so a test that counts
// twice has to clear it in between.
class FwPhyTest : public T315emTest {
 protected:
  // Counts from the last ClearCommands on. The exact totals below rely on Start leaving no request
  // of the same code in the log.
  size_t Commands(uint8_t command) {
    size_t count = 0;
    for (const hwxsim::T312Firmware::Command& c : firmware().commands())
      if (c.request[0] == command) ++count;
    return count;
  }
  // Looks at port 0 alone, which is the port that Start opens here when it is given none.
  UINT32 SwFwSync() { return model().registers(0).Peek(kSwFwSync); }
};

TEST_F(FwPhyTest, TheAcquireRetriesABusyTokenAndGivesItsBitsBackMeanwhile) {
  Start(kFwPhy);
  firmware().HoldPhyToken(3);
  EXPECT_EQ(merx_acquire_swfw_sync_T315a(&hw_, MERX_GSSR_TOKEN_SM | 0x2), MERX_SUCCESS);
  // Three busy answers and the one that grants the token make four requests.
  EXPECT_EQ(Commands(kPhyTokenCommand), 4u);
  EXPECT_EQ(firmware().tokenHolder(), 0);
  EXPECT_EQ(SwFwSync() & 0x2, 0x2u);
  // The release has to undo both halves of the acquire: the token held in the firmware and
  // resource bit 0x2 in the register.
  merx_release_swfw_sync_T315a(&hw_, MERX_GSSR_TOKEN_SM | 0x2);
  EXPECT_FALSE(firmware().tokenHolder().has_value());
  EXPECT_EQ(SwFwSync() & 0x2, 0u);
}

TEST_F(FwPhyTest, NineHundredNinetyNineBusyAnswersGiveMinus40AndARefusalMinus39AtOnce) {
  Start(kFwPhy);
  // Without a count the token stays busy, so the acquire runs into its own limit.
  firmware().HoldPhyToken();
  EXPECT_EQ(merx_acquire_swfw_sync_T315a(&hw_, MERX_GSSR_TOKEN_SM | 0x2), MERX_ERR_TOKEN_RETRY);
  EXPECT_EQ(Commands(kPhyTokenCommand), 999u);
  EXPECT_EQ(SwFwSync() & 0x2, 0u) << "no resource bit kept";
  // Lifts the hold and empties the log. Otherwise the 999 earlier requests would be in the next
  // count and the busy answer could hide the refusal.
  firmware().HoldPhyToken(0);
  firmware().ClearCommands();
  firmware().RefusePhyToken(0x02);
  // A refusal is final where a busy answer is not, so a single request is sent.
  EXPECT_EQ(merx_acquire_swfw_sync_T315a(&hw_, MERX_GSSR_TOKEN_SM), MERX_ERR_FW_RESP_INVALID);
  EXPECT_EQ(Commands(kPhyTokenCommand), 1u);
}

TEST_F(FwPhyTest, TheTokenGoesToOnePortAtATime) {
  Start(kFwPhy);
  merx_hw other = MerxRecord(1);
  // This record has not been through Start, so its port number is set here. The holder reported at
  // the end is port 1 because of it.
  other.mac.ops.set_lan_id(&other);
  EXPECT_EQ(merx_get_phy_token(&hw_), MERX_SUCCESS);
  EXPECT_EQ(merx_get_phy_token(&other), MERX_ERR_TOKEN_RETRY);
  // A put from a port that does not hold the token is refused and leaves the holder's claim alone,
  // which is why the holder's own put still succeeds.
  EXPECT_EQ(merx_put_phy_token(&other), MERX_ERR_FW_RESP_INVALID);
  EXPECT_EQ(merx_put_phy_token(&hw_), MERX_SUCCESS);
  EXPECT_EQ(merx_get_phy_token(&other), MERX_SUCCESS);
  EXPECT_EQ(firmware().tokenHolder(), 1);
}

TEST_F(FwPhyTest, IdentificationTakesSpeedsRevisionAndIdentifier) {
  Start(kFwPhy);
  hwxsim::T312FirmwarePhy& phy = firmware().firmwarePhy(0);
  phy.identifier = 0x01410DD5;  // the low nibble is not the identifier's
  phy.revision = 3;
  // Bits 2, 3 and 5 of the firmware's speed mask, which the driver translates into its own link
  // speed flags.
  phy.speeds = 0x2C;  // 1 Gb/s, 2.5 Gb/s, 10 Gb/s
  EXPECT_EQ(merx_identify_phy_fw(&hw_), MERX_SUCCESS);
  EXPECT_EQ(hw_.phy.type, merx_phy_fw);
  EXPECT_EQ(hw_.phy.id, 0x01410DD0u);
  EXPECT_EQ(hw_.phy.revision, 3u);
  EXPECT_EQ(hw_.phy.speeds_supported,
            MERX_LINK_SPEED_1GB_FULL | MERX_LINK_SPEED_2_5GB_FULL | MERX_LINK_SPEED_10GB_FULL);
  // An identifier of 0 is refused, the speeds still taken.
  phy.identifier = 0;
  // Differs from the first mask, so a stale value from the successful call cannot pass for a fresh
  // one.
  phy.speeds = 0x01;
  EXPECT_EQ(merx_identify_phy_fw(&hw_), MERX_ERR_PHY_ADDR_INVALID);
  EXPECT_EQ(hw_.phy.speeds_supported, MERX_LINK_SPEED_10_FULL);
}

TEST_F(FwPhyTest, ALinkSetUpWithNothingAdvertisedAdvertisesTheThreeLowSpeeds) {
  Start(kFwPhy);
  // The low bits of the word are the speeds in the firmware's numbering and bits 16-17 the pause
  // request. Transmit pause with 1 Gb/s gives 1 in bits 16-17 and bit 2, so 0x00490004; no pause
  // with 10 Gb/s and 100 Mb/s gives bits 5 and 1, so 0x00480022.
  const struct {
    merx_fc_mode mode;
    merx_link_speed advertised;
    UINT32 word;
  } cases[] = {
      {merx_fc_full, 0, 0x004B0007},
      {merx_fc_tx_pause, MERX_LINK_SPEED_1GB_FULL, 0x00490004},
      {merx_fc_none, MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_100_FULL, 0x00480022},
  };
  for (const auto& c : cases) {
    hw_.fc.requested_mode = c.mode;
    hw_.phy.autoneg_advertised = c.advertised;
    EXPECT_EQ(merx_setup_fw_link(&hw_), MERX_SUCCESS);
    EXPECT_EQ(firmware().firmwarePhy(0).setupWord, c.word) << c.mode;
  }
  // The last row left its own speeds here. Zero asks for the default again, which the driver also
  // writes back into the field: 0x2A holds its flags for the three speeds.
  hw_.phy.autoneg_advertised = 0;
  EXPECT_EQ(merx_setup_fw_link(&hw_), MERX_SUCCESS);
  EXPECT_EQ(hw_.phy.autoneg_advertised, 0x2Au);
  // Strict IEEE refuses receive pause alone; an over-temperature answer.
  hw_.fc.strict_ieee = true;
  hw_.fc.requested_mode = merx_fc_rx_pause;
  EXPECT_EQ(merx_setup_fw_link(&hw_), MERX_ERR_INVALID_LINK_SETTINGS);
  // Receive pause alone is accepted again, so the next failure can only come from the temperature.
  hw_.fc.strict_ieee = false;
  firmware().firmwarePhy(0).setupOverTemperature = true;
  EXPECT_EQ(merx_setup_fw_link(&hw_), MERX_ERR_OVERTEMP);
}

TEST_F(FwPhyTest, AnActivityRetriesFiveTimesThenAnswersMinus33) {
  Start(kFwPhy);
  // Four failed answers leave the fifth and last try to succeed. With five failures below the
  // count is the same and only the status differs.
  firmware().AnswerActivity(kActivityLinkInfo, 0x02, 4);
  EXPECT_EQ(merx_check_overtemp_fw(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Commands(kPhyActivityCommand), 5u);
  firmware().ClearCommands();
  firmware().AnswerActivity(kActivityLinkInfo, 0x02, 5);
  EXPECT_EQ(merx_check_overtemp_fw(&hw_), MERX_ERR_HOST_INTERFACE_COMMAND);
  EXPECT_EQ(Commands(kPhyActivityCommand), 5u);
}

TEST_F(FwPhyTest, AnOverheatedPhyIsForcedDown) {
  Start(kFwPhy);
  EXPECT_EQ(merx_check_overtemp_fw(&hw_), MERX_SUCCESS);
  // The check alone must not take a PHY of normal temperature down.
  EXPECT_FALSE(firmware().firmwarePhy(0).forcedDown);
  firmware().firmwarePhy(0).overTemperature = true;
  EXPECT_EQ(merx_check_overtemp_fw(&hw_), MERX_ERR_OVERTEMP);
  EXPECT_TRUE(firmware().firmwarePhy(0).forcedDown);
}

TEST_F(FwPhyTest, TheResetResetsInitialisesAndSetsTheLinkUpUnlessBlocked) {
  Start(kFwPhy);
  EXPECT_EQ(merx_reset_phy_fw(&hw_), MERX_SUCCESS);
  // A reference to the model's live record, so the counters read after the second call include
  // that call.
  const hwxsim::T312FirmwarePhy& phy = firmware().firmwarePhy(0);
  EXPECT_EQ(phy.resets, 1u);
  EXPECT_EQ(phy.inits, 1u);
  EXPECT_TRUE(phy.setupWord.has_value());
  // A blocked reset still answers success, so callers cannot tell from the status that nothing was
  // done.
  hw_.phy.reset_disable = true;
  EXPECT_EQ(merx_reset_phy_fw(&hw_), MERX_SUCCESS);
  EXPECT_EQ(phy.resets, 1u);
}

TEST_F(FwPhyTest, ThePauseResultComesFromTheFirmwaresLinkInformation) {
  Start(kFwPhy);
  const struct {
    uint8_t local;  // bit 0 transmit, bit 1 receive
    uint8_t partner;
    bool linkUp;
    merx_fc_mode result;
    bool negotiated;
  } cases[] = {
      {3, 3, true, merx_fc_full, true},     {2, 1, true, merx_fc_rx_pause, true},
      {1, 2, true, merx_fc_tx_pause, true}, {1, 3, true, merx_fc_none, true},
      {3, 3, false, merx_fc_full, false},  // auto-negotiation not complete
  };
  // Local 2 with partner 1 means this side only receives and the partner only transmits, hence
  // receive pause. Local 1 with partner 3 gives none, although the partner could receive: the
  // result is not a plain match of the bits.
  for (const auto& c : cases) {
    hwxsim::T312FirmwarePhy& phy = firmware().firmwarePhy(0);
    phy.pause = c.local;
    phy.partnerPause = c.partner;
    phy.linkUp = c.linkUp;
    // Also the expected result of the last row, where the driver falls back to the requested mode
    // because nothing was negotiated.
    hw_.fc.requested_mode = merx_fc_full;
    hw_.fc.disable_fc_autoneg = false;
    merx_fc_autoneg_sgmii_t315em_a(&hw_);
    EXPECT_EQ(hw_.fc.current_mode, c.result) << int{c.local} << int{c.partner};
    EXPECT_EQ(hw_.fc.fc_was_autonegged, c.negotiated);
  }
}

TEST_F(FwPhyTest, Clause22RegistersAtTheAddressTheSelectionGives) {
  hwxsim::T312Config config = Config(kFwPhy);
  config.phy.address = 5;
  config.phy.registers.push_back({hwxsim::MdioDevice::kClause22, 4, 0x01E1});
  Start(config);
  // The accesses below need the address that this initialisation finds, so the test stops here if
  // it fails.
  ASSERT_EQ(InitPhy(), MERX_SUCCESS);
  EXPECT_EQ(hw_.phy.addr, 5u);
  UINT16 value = 0;
  EXPECT_EQ(merx_read_phy_reg(&hw_, 4, 0, &value), MERX_SUCCESS);
  EXPECT_EQ(value, 0x01E1);
  EXPECT_EQ(merx_write_phy_reg(&hw_, 4, 0, 0x0DE1), MERX_SUCCESS);
  EXPECT_EQ(model().phy(0)->Get(hwxsim::MdioDevice::kClause22, 4), 0x0DE1);
  // Under the token, given back after each access.
  EXPECT_FALSE(firmware().tokenHolder().has_value());
  model().StickMdioBusy(true);
  // With the MDIO command stuck busy, both directions have to give up and report the PHY error
  // instead of waiting on.
  EXPECT_EQ(merx_read_phy_reg_mdi_22(&hw_, 4, 0, &value), MERX_ERR_PHY);
  EXPECT_EQ(merx_write_phy_reg_mdi_22(&hw_, 4, 0, 1), MERX_ERR_PHY);
}

TEST_F(FwPhyTest, ATokenThatIsNeverFreeFailsThePhyAccessWithMinus16) {
  Start(kACopper);
  firmware().RefusePhyToken(0x02);
  UINT16 value = 0;
  // The access reports that its lock failed, not the MERX_ERR_FW_RESP_INVALID that the token
  // request itself gives for this refusal.
  EXPECT_EQ(merx_read_phy_reg_t315a(&hw_, 1, 1, &value), MERX_ERR_SWFW_SYNC);
}

}  // namespace
}  // namespace t315emtest
