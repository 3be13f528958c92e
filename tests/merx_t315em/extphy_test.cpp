// The external 10GBASE-T PHY of the system-on-chip copper boards on the
// simulated card: its initialisation, link, lowest common speed, low-power
// link-up, alarms, reset and the MAC's link check.
#include <gtest/gtest.h>

#include <vector>

#include "casenames.h"
#include "module3/merx_regs.h"
#include "t315emtest.h"

namespace t315emtest {
namespace {

using namespace hwxsim::t312;

constexpr unsigned kPma = 1;
constexpr unsigned kAutoNeg = 7;
constexpr unsigned kVendor = 30;
constexpr UINT16 kLowPower = 0x0800;  // 30.0 bit 11

// Adds to the board fixture a started external PHY and access to its registers from the
// simulation's side, so that a test can set what the driver will find and look at what it left.
class ExtPhyTest : public T315emTest {
 protected:
  // The assertions end only this helper and not the test that called it. The type check matters
  // because the functions under test are those of the external copper PHY.
  void StartPhy(uint16_t device, UINT32 port = 0, std::vector<uint16_t> nvm = {}) {
    hwxsim::T312Config config = Config(device);
    config.nvm = std::move(nvm);
    Start(config, port);
    ASSERT_EQ(InitPhy(), MERX_SUCCESS);
    ASSERT_EQ(hw_.phy.type, merx_phy_t315em_ext_t);
  }
  // Follows the port of the current record, so a test started on port 1 changes and reads port 1's
  // PHY.
  hwxsim::NvrPhy& Phy() { return *model().extPhy(static_cast<uint8_t>(hw_.bus.lan_id)); }
  // Goes through a timed write, so that a reset bit set this way takes effect with the clock. The
  // write log is cleared afterwards to keep the test's own writes out of the driver's.
  void Set(unsigned device, uint16_t number, uint16_t value) {
    Phy().Write(device, number, value, machine_.clock());
    Phy().ClearWrites();
  }
  bool PoweredDown() { return (Phy().Get(kVendor, 0) & kLowPower) != 0; }
};

TEST_F(ExtPhyTest, TheLinkIsTheSecondReadOfTheAutoNegotiationStatus) {
  StartPhy(kXCopper);
  bool up = false;
  EXPECT_EQ(merx_ext_phy_t_t315em_get_link(&hw_, &up), MERX_SUCCESS);
  EXPECT_TRUE(up);
  // The link bit latches a drop until it is read, so one read could report an old state; the
  // driver relies on a second read for the present one.
  Phy().SetLink(false);
  EXPECT_EQ(merx_ext_phy_t_t315em_get_link(&hw_, &up), MERX_SUCCESS);
  EXPECT_FALSE(up);
}

// word3 is NVM control word 3, whose bits forbid 10 Gb/s for each port separately; partner1G says
// that the partner offers nothing faster than 1 Gb/s.
struct LcdCase {
  const char* name;
  bool partner1G;
  UINT16 word3;
  UINT32 port;
  merx_link_speed lcd;
};

class LcdTest : public ExtPhyTest, public testing::WithParamInterface<LcdCase> {};

TEST_P(LcdTest, TheLowestCommonSpeedFollowsThePartnerAndTheNvm) {
  const LcdCase& c = GetParam();
  StartPhy(kXCopper, c.port);
  Set(kAutoNeg, 0xE820, c.partner1G ? 0x8000 : 0);
  // Set on the record after the start, in place of a value from the NVM. The result begins as
  // 0xFF, so an unknown speed also has to be stored by the call.
  hw_.eeprom.ctrl_word_3 = c.word3;
  merx_link_speed lcd = 0xFF;
  EXPECT_EQ(merx_get_lcd_t_t315em(&hw_, &lcd), MERX_SUCCESS);
  EXPECT_EQ(lcd, c.lcd);
}

// A partner limited to 1 Gb/s decides first, even with 10 Gb/s forbidden. Otherwise bit 0x40
// counts for port 0 and 0x100 for port 1, and a forbidden 10 Gb/s leaves no common speed.
INSTANTIATE_TEST_SUITE_P(
    Partners, LcdTest,
    testing::Values(LcdCase{"partner 1G only", true, 0x40, 0, MERX_LINK_SPEED_1GB_FULL},
                    LcdCase{"10G", false, 0, 0, MERX_LINK_SPEED_10GB_FULL},
                    LcdCase{"10G forbidden", false, 0x40, 0, MERX_LINK_SPEED_UNKNOWN},
                    LcdCase{"port 1 bit on port 0", false, 0x100, 0, MERX_LINK_SPEED_10GB_FULL},
                    LcdCase{"port 1 bit on port 1", false, 0x100, 1, MERX_LINK_SPEED_UNKNOWN}),
    casenames::ByName());

// NVM word 0x38 (control word 3) with low-power link-up allowed.
std::vector<uint16_t> LpluNvm() {
  std::vector<uint16_t> nvm(0x40, 0);
  nvm[0x38] = 0x0008;
  return nvm;
}

TEST_F(ExtPhyTest, LowPowerLinkUpKeepsALinkAtTheLowestSpeedAndPowersDownOtherwise) {
  StartPhy(kXCopper, 0, LpluNvm());
  // Wake-on-LAN gives a reason to keep the link alive; without it or manageability the PHY would
  // be powered down at once.
  hw_.wol_enabled = true;
  // Already at 10 Gb/s, the lowest speed both ends share: nothing to do.
  EXPECT_EQ(merx_enter_lplu_t_t315em(&hw_), MERX_SUCCESS);
  EXPECT_EQ(hw_.eeprom.ctrl_word_3, 0x0008);
  EXPECT_FALSE(PoweredDown());
  // At 1 Gb/s with a 10 Gb/s partner: the link is set up again at 10 Gb/s,
  // the advertised speeds kept.
  Set(kAutoNeg, 0xC800, 5);
  hw_.phy.autoneg_advertised = MERX_LINK_SPEED_1GB_FULL;
  // The register is cleared first so that the 0x400 found afterwards can only come from the forced
  // set-up.
  model().SetSideband(kSidebandKr, 0x420C, 0);
  EXPECT_EQ(merx_enter_lplu_t_t315em(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Sideband(0x420C), 0x400u) << "iXFI forced to 10 Gb/s";
  // The set-up has to restrict the advertised speeds for a moment; the caller's choice must be
  // back afterwards, or the next normal link-up would use the wrong one.
  EXPECT_EQ(hw_.phy.autoneg_advertised, MERX_LINK_SPEED_1GB_FULL);
  EXPECT_FALSE(PoweredDown());
  // Without wake-on-LAN or manageability, or without a link: powered down.
  hw_.wol_enabled = false;
  EXPECT_EQ(merx_enter_lplu_t_t315em(&hw_), MERX_SUCCESS);
  EXPECT_TRUE(PoweredDown());
}

// The board's setting removes the operation from the table, and a direct call still has to succeed
// without touching the PHY.
TEST_F(ExtPhyTest, LowPowerLinkUpIsOffWhenTheBoardSaysSo) {
  hwxsim::T312Config config = Config(kXCopper);
  config.lpluControl = 0x40;
  Start(config);
  ASSERT_EQ(InitPhy(), MERX_SUCCESS);
  EXPECT_EQ(hw_.phy.ops.enter_lplu, nullptr);
  EXPECT_EQ(merx_enter_lplu_t_t315em(&hw_), MERX_SUCCESS);
  EXPECT_FALSE(PoweredDown());
  EXPECT_TRUE(Phy().writes().empty());
}

TEST_F(ExtPhyTest, TheAlarmsGiveALinkChangeOrPowerAnOverheatedPhyDown) {
  StartPhy(kXCopper);
  // Starts as true, so the first call has to clear it even though no alarm is pending.
  bool lsc = true;
  EXPECT_EQ(merx_get_lasi_ext_t_t315em(&hw_, &lsc), MERX_SUCCESS);
  EXPECT_FALSE(lsc);
  Phy().RaiseLinkStatusChange();
  EXPECT_EQ(merx_get_lasi_ext_t_t315em(&hw_, &lsc), MERX_SUCCESS);
  EXPECT_TRUE(lsc);
  // The fault that says the PHY overheated: powered down, no link change.
  Phy().RaiseLinkStatusChange();
  Phy().RaiseFault(0x8007);
  EXPECT_EQ(merx_get_lasi_ext_t_t315em(&hw_, &lsc), MERX_ERR_OVERTEMP);
  EXPECT_FALSE(lsc);
  EXPECT_TRUE(PoweredDown());
  // Clears the low-power bit, so that the next power-down can be told from the one before.
  Set(kVendor, 0, 0);
  Phy().RaiseOverTemperature();
  EXPECT_EQ(merx_get_lasi_ext_t_t315em(&hw_, &lsc), MERX_ERR_OVERTEMP);
  EXPECT_TRUE(PoweredDown());
  // Another fault is only read.
  Set(kVendor, 0, 0);
  Phy().RaiseFault(0x8006);
  EXPECT_EQ(merx_get_lasi_ext_t_t315em(&hw_, &lsc), MERX_SUCCESS);
  EXPECT_FALSE(PoweredDown());
}

TEST_F(ExtPhyTest, ALinkChangeSetsTheInternalLinkUpAtThePhysRate) {
  StartPhy(kXCopper);
  Set(kAutoNeg, 0xC800, 5);  // 1 Gb/s
  // A marker value that a link set-up would overwrite; finding it unchanged proves that no set-up
  // ran.
  model().SetSideband(kSidebandKr, 0x420C, 0x20000000);
  EXPECT_EQ(merx_handle_lasi_ext_t_t315em(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Sideband(0x420C), 0x20000000u) << "no change, nothing set up";
  Phy().RaiseLinkStatusChange();
  EXPECT_EQ(merx_handle_lasi_ext_t_t315em(&hw_), MERX_SUCCESS);
  // 0x200 is the forced 1 Gb/s setting, against 0x400 for 10 Gb/s in the low-power test.
  EXPECT_EQ(Sideband(0x420C), 0x200u);
  // A rate that is neither, once the restarted link is up again.
  machine_.clock().SpinUntil(machine_.clock().Now() + 20 * cardtest::kMillisecond);
  Set(kAutoNeg, 0xC800, 3);
  EXPECT_EQ(merx_setup_internal_phy_t_t315em(&hw_), MERX_ERR_INVALID_LINK_SETTINGS);
}

TEST_F(ExtPhyTest, TheResetResetsThePhyThenEnablesItsAlarms) {
  StartPhy(kXCopper);
  // Drops what the start wrote, so that the first entry in the log belongs to the reset.
  Phy().ClearWrites();
  EXPECT_EQ(merx_reset_phy_t_T315em(&hw_), MERX_SUCCESS);
  ASSERT_FALSE(Phy().writes().empty());
  EXPECT_EQ(Phy().writes().front(), (hwxsim::MdioWrite{4, 0, 0x8000})) << "the reset first";
  // The alarm enables have to come after the reset, which would otherwise undo them.
  EXPECT_EQ(Phy().Get(kVendor, 0xD400) & 0x4010, 0x4010);
  EXPECT_EQ(Phy().Get(kVendor, 0xFF01) & 0x1004, 0x1004);
  EXPECT_EQ(Phy().Get(kVendor, 0xFF00) & 0x0001, 0x0001);
  EXPECT_EQ(Phy().Get(kAutoNeg, 0xD401) & 1, 1);
}

TEST_F(ExtPhyTest, VariantAEnablesNoLinkAlarmMask) {
  StartPhy(kACopper);
  EXPECT_EQ(merx_enable_lasi_ext_t_t315em(&hw_), MERX_SUCCESS);
  // The auto-negotiation alarm mask stays 0 on this variant, while the vendor alarms are enabled
  // as on the other board.
  EXPECT_EQ(Phy().Get(kAutoNeg, 0xD401), 0);
  EXPECT_EQ(Phy().Get(kVendor, 0xD400) & 0x4010, 0x4010);
}

TEST_F(ExtPhyTest, TheInitialisationUnmasksAfterAReset) {
  StartPhy(kXCopper);
  // All bits are set so that the one cleared by unmasking, bit 15, stands out: 0xFFFF becomes
  // 0x7FFF.
  Set(kVendor, 0xC479, 0xFFFF);
  EXPECT_EQ(merx_init_ext_t_t315em(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Phy().Get(kVendor, 0xC479), 0xFFFF) << "no reset done: untouched";
  Set(4, 0, 0x8000);  // a PHY XS reset, done after its time
  // Waits 300 ms of virtual time, since the PHY reports a finished reset only after that reset has
  // run its course.
  machine_.clock().SpinUntil(machine_.clock().Now() + 300000000);
  EXPECT_EQ(merx_init_ext_t_t315em(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Phy().Get(kVendor, 0xC479), 0x7FFF);
}

TEST_F(ExtPhyTest, TheMacLinkCheckAsksThePhy) {
  StartPhy(kXCopper);
  merx_link_speed speed = 0;
  bool up = false;
  EXPECT_EQ(merx_check_link(&hw_, &speed, &up, false), MERX_SUCCESS);
  EXPECT_TRUE(up);
  // Only the external PHY's link is taken down, so a check that looked at the MAC alone would
  // still answer up.
  Phy().SetLink(false);
  EXPECT_EQ(merx_check_link(&hw_, &speed, &up, false), MERX_SUCCESS);
  EXPECT_FALSE(up);
  // Both the stored media type and the lookup function are changed, so the direct call sees fiber
  // whichever it consults and has to refuse it.
  hw_.phy.media_type = merx_media_type_fiber;
  hw_.mac.ops.get_media_type = [](merx_hw*) { return merx_media_type_fiber; };
  EXPECT_EQ(merx_check_link_t_T315em(&hw_, &speed, &up, false), MERX_ERR_CONFIG);
}

}  // namespace
}  // namespace t315emtest
