// The server family's link layer: the PCS set-up by link mode, the copper
// set-up around it, the SerDes link check and its speed (the t125's 2,500
// Mb/s grade), the SerDes power with pass-through, and the MAC features:
// collision distance, counters, EEE, the VLAN table, the VM pools, the
// receive FIFO flush and the packet-buffer sizes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwxsim/oplog.h"
#include "hwxsim/taviserdes.h"
#include "hwxsim/taviservermac.h"
#include "module0/gorv_T121_link.h"
#include "module0/gorv_T121_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_regs.h"
#include "servertest.h"

namespace gorv_server_link_test {

using namespace gorvservertest;
using hwxsim::TaviMedia;
using ::testing::HasSubstr;
using ::testing::Not;

// The two value bits and the two force bits are compared together, so a set-up that picks 1000
// full duplex but forgets to force it fails the test.
constexpr UINT32 kForced1000Full = GORV_CTRL_FD | GORV_CTRL_SPD_1000 | GORV_CTRL_FRCSPD |
                                   GORV_CTRL_FRCDPX;
// What PCS_LCTL shows when speed, duplex and flow control are forced. A negotiating SerDes port is
// expected to show just the first two, the 1000 and full-duplex values, with both force bits
// clear.
constexpr UINT32 kForcedPcs = GORV_PCS_LCTL_FSV_1000 | GORV_PCS_LCTL_FDV_FULL |
                              GORV_PCS_LCTL_FSD | GORV_PCS_LCTL_FORCE_FCTRL;
// Full and receive-only pause are expected to advertise both bits, transmit-only pause ASM_DIR
// alone, and no flow control neither.
constexpr UINT32 kPause = GORV_PCS_ANADV_PAUSE | GORV_PCS_ANADV_ASM_DIR;
constexpr UINT32 kModeMask = GORV_CTRL_EXT_LINK_MODE_MASK;

// A card whose port 0 is a SerDes port, its NVM all zeros.
hwxsim::TaviConfig SerdesCard(UINT16 device) {
  hwxsim::TaviConfig config = SpiCard(device, 1024, std::vector<uint16_t>(0x40, 0));
  config.media = {TaviMedia::kSerdes};
  return config;
}

// Tests call the driver on hw_ and inspect or prepare the simulated card with Reg and CardWrite.
// Changing hw_.mac.type alters what the driver takes the part for, while the card started by the
// test stays the same.
class GorvLinkTest : public GorvServerTest {
 protected:
  // The old mode has to be masked out before the new one goes in: going from mode 2 to mode 1 by
  // OR alone would give 3. The mode is passed unshifted, and the register's other bits are kept.
  void SetLinkMode(UINT32 mode) {
    CardWrite(GORV_CTRL_EXT,
              (Reg(GORV_CTRL_EXT) & ~kModeMask) | mode << GORV_CTRL_EXT_LINK_MODE_SHIFT);
  }
  // The type is T121 for the write alone and is then put back, so the word is written the same way
  // whichever type the last table row left in hw_.
  void WriteWord3(UINT16 word) {
    const gorv_mac_type type = hw_.mac.type;
    hw_.mac.type = gorv_T121;
    ASSERT_EQ(gorv_write_nvm(&hw_, 3, 1, &word), GORV_OK);
    hw_.mac.type = type;
  }
};

// The rows share one T121 card. Before each, the registers are put into a state the set-up has to
// change, so an expected bit cannot be there just because it was there before.
TEST_F(GorvLinkTest, ThePcsNegotiatesOrIsForcedByLinkModeAndNvmWord3) {
  struct Case {
    const char* name;
    // The type the driver is told, not the card's. The T123 row still runs on the T121 card, and
    // its difference shows in the missing pin bits and the ignored NVM word.
    gorv_mac_type type;
    UINT32 mode;
    // Chooses the media type too: an SGMII row is a copper port with sgmii_active set, the others
    // are internal SerDes.
    bool sgmii;
    bool autoneg;
    // Bit 14 (0x4000) is the one that matters: on a T121 in mode 3 it turns negotiation off.
    UINT16 word3;
    gorv_fc_mode fc;
    UINT32 ctrl;  // CTRL's bits besides set link up
    UINT32 pcs;   // PCS_LCTL's bits of interest
    UINT32 anadv;
    const char* message;
  };
  // Expected in CTRL for the T121 rows and expected clear for the T123 row.
  constexpr UINT32 kPins = GORV_CTRL_SWDPIN0 | GORV_CTRL_SWDPIN1;
  // Only an SGMII port clears the auto-negotiation time-out.
  constexpr UINT32 kTimeout = GORV_PCS_LCTL_AN_TIMEOUT;
  // Each choice is pinned by a row that asks for the opposite. SGMII negotiates although autoneg
  // is off and word 3 has bit 14 set, 1000BASE-KX is forced although autoneg is on, and a T123
  // negotiates although bit 14 is set.
  const Case cases[] = {
      {"SGMII, negotiating", gorv_T121, 2, true, true, 0, gorv_fc_full, kPins,
       GORV_PCS_LCTL_AN_ENABLE, kPause, "Configuring Autoneg:PCS_LCTL=0x"},
      {"SGMII, negotiating without autoneg", gorv_T121, 2, true, false, 0x4000, gorv_fc_none,
       kPins, GORV_PCS_LCTL_AN_ENABLE, 0, "Configuring Autoneg"},
      {"1000BASE-KX, autoneg asked", gorv_T121, 1, false, true, 0, gorv_fc_full,
       kPins | kForced1000Full, kForcedPcs | kTimeout, 0, "Configuring Forced Link:PCS_LCTL=0x"},
      {"SerDes, word 3 bit 14", gorv_T121, 3, false, true, 0x4000, gorv_fc_full,
       kPins | kForced1000Full, kForcedPcs | kTimeout, 0, "Configuring Forced Link"},
      {"SerDes, negotiating", gorv_T121, 3, false, true, 0, gorv_fc_rx_pause,
       kPins | kForced1000Full, GORV_PCS_LCTL_AN_ENABLE | GORV_PCS_LCTL_FSV_1000 |
       GORV_PCS_LCTL_FDV_FULL | kTimeout, kPause, "Configuring Autoneg"},
      {"T123 SerDes, word 3 not read", gorv_T123, 3, false, true, 0x4000, gorv_fc_tx_pause,
       kForced1000Full, GORV_PCS_LCTL_AN_ENABLE | GORV_PCS_LCTL_FSV_1000 |
       GORV_PCS_LCTL_FDV_FULL | kTimeout, GORV_PCS_ANADV_ASM_DIR, "Configuring Autoneg"},
  };
  // The mask is wider than what the rows expect. FORCE_LINK and FLV_LINK_UP are in no row's value,
  // so the set-up must have cleared them, and a force bit left on in a negotiating row fails too.
  constexpr UINT32 kWatched = kForcedPcs | GORV_PCS_LCTL_AN_ENABLE | GORV_PCS_LCTL_AN_TIMEOUT |
                              GORV_PCS_LCTL_FORCE_LINK | GORV_PCS_LCTL_FLV_LINK_UP;
  Start(SerdesCard(kT121));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWord3(c.word3);
    hw_.mac.type = c.type;
    hw_.phy.media_type = c.sgmii ? gorv_media_type_copper : gorv_media_type_internal_serdes;
    hw_.dev_spec._T121.sgmii_active = c.sgmii;
    hw_.mac.autoneg = c.autoneg;
    hw_.fc.requested_mode = c.fc;
    SetLinkMode(c.mode);
    // Set beforehand so that the set-up has to clear it, which is the check that the module gets
    // power.
    CardWrite(GORV_CTRL_EXT, Reg(GORV_CTRL_EXT) | GORV_CTRL_EXT_SDP3_DATA);
    CardWrite(GORV_CTRL, 0);
    // The time-out bit starts set because it tells the modes apart: SGMII rows expect it gone, the
    // others expect it kept.
    CardWrite(GORV_PCS_LCTL, GORV_PCS_LCTL_AN_TIMEOUT | GORV_PCS_LCTL_FORCE_LINK |
                                 GORV_PCS_LCTL_FLV_LINK_UP);
    CardWrite(GORV_PCS_ANADV, 0);
    MarkMessages();
    EXPECT_EQ(gorv_setup_serdes_link_T121(&hw_), GORV_OK);
    EXPECT_EQ(Reg(GORV_CTRL) & (kPins | kForced1000Full | GORV_CTRL_SLU), c.ctrl | GORV_CTRL_SLU);
    EXPECT_EQ(Reg(GORV_PCS_LCTL) & kWatched, c.pcs);
    EXPECT_EQ(Reg(GORV_PCS_ANADV) & kPause, c.anadv);
    EXPECT_EQ(Reg(GORV_CTRL_EXT) & GORV_CTRL_EXT_SDP3_DATA, 0u) << "the module powered";
    EXPECT_EQ(Reg(GORV_SCTL) & 0xFFFF, 0x0400u);
    EXPECT_THAT(Detail(), HasSubstr(c.message));
  }

  // Not SerDes-like: nothing happens. A word 3 that cannot be read ends the
  // set-up with the read's status.
  hw_.mac.type = gorv_T121;
  // Copper without SGMII is the case in which the function returns at once, so success with an
  // empty write log is the whole result.
  hw_.phy.media_type = gorv_media_type_copper;
  hw_.dev_spec._T121.sgmii_active = false;
  ClearLog();
  EXPECT_EQ(gorv_setup_serdes_link_T121(&hw_), GORV_OK);
  EXPECT_TRUE(Writes().empty());
  // Back to a T121 SerDes port in mode 3, the combination in which word 3 is read, so that the
  // failing read is reached.
  hw_.phy.media_type = gorv_media_type_internal_serdes;
  SetLinkMode(3);
  model().FailReadsAt(3);
  MarkMessages();
  EXPECT_NE(gorv_setup_serdes_link_T121(&hw_), GORV_OK);
  EXPECT_THAT(Detail(), HasSubstr("NVM Read Error"));
}

// A PHY-reset slot that counts its calls and answers as told.
int phy_resets = 0;
// The reset slot is a plain function pointer and can carry no state of its own, so the answer and
// the counter live outside the function. The test sets both anew for each row.
GORV_STATUS phy_reset_answer = GORV_OK;
// Counts before answering, so a reset that fails is counted as well; the failing SGMII row expects
// 1.
GORV_STATUS CountingReset(gorv_hw*) {
  ++phy_resets;
  return phy_reset_answer;
}

// The CTRL and PHPM steps come before any PHY work, so the rows that end in GORV_ERR_PHY still
// expect CTRL prepared and PHPM cleared.
TEST_F(GorvLinkTest, TheCopperSetUpPreparesTheMacThenThePhyByItsType) {
  struct Case {
    const char* name;
    gorv_mac_type type;
    gorv_phy_type phy;
    bool sgmii;
    GORV_STATUS reset;
    GORV_STATUS status;
    // Whether GO_LINK_D is expected to go; the t125 row expects PHPM to be left as it was.
    bool phpm_cleared;
    int resets;  // the T145-kind set-up resets the PHY once too
    const char* message;
  };
  // With SGMII there are two resets, one ahead of the PHY set-up and one inside it. If the first
  // fails, the set-up stops there and the count stays at 1. An unknown PHY type is refused without
  // a reset.
  const Case cases[] = {
      {"T123 PHY", gorv_T123, gorv_phy_T123, false, GORV_OK, GORV_OK, true, 1, nullptr},
      {"t125: no internal PHY power state", gorv_t125, gorv_phy_T123, false, GORV_OK, GORV_OK,
       false, 1, nullptr},
      {"unknown PHY type", gorv_T123, gorv_phy_unknown, false, GORV_OK, GORV_ERR_PHY, true, 0,
       nullptr},
      {"SGMII PHY reset first", gorv_T123, gorv_phy_T123, true, GORV_OK, GORV_OK, true, 2,
       nullptr},
      {"SGMII PHY reset fails", gorv_T123, gorv_phy_T123, true, GORV_ERR_PHY, GORV_ERR_PHY, true,
       1, "Error resetting the PHY."},
  };
  Start(SpiCard(kT123, 1024, std::vector<uint16_t>(0x40, 0)));
  ASSERT_EQ(hw_.phy.type, gorv_phy_T123);
  // Put in after Start, so the resets counted are those of the calls below. It also lets a row
  // decide whether the reset succeeds.
  hw_.phy.ops.reset = CountingReset;
  hw_.mac.autoneg = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hw_.mac.type = c.type;
    hw_.phy.type = c.phy;
    hw_.dev_spec._T121.sgmii_active = c.sgmii;
    phy_resets = 0;
    phy_reset_answer = c.reset;
    SetLinkMode(c.sgmii ? GORV_LINK_MODE_SGMII : GORV_LINK_MODE_PHY);
    // Starts with both force bits set and set link up clear, the reverse of what the set-up must
    // leave.
    CardWrite(GORV_CTRL, GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX);
    // The extra low bit is a witness: it must survive, which shows that GO_LINK_D is cleared
    // without overwriting the rest of the register.
    CardWrite(GORV_PHPM, GORV_PHPM_GO_LINK_D | 1);
    MarkMessages();
    const uint64_t start = Now();
    EXPECT_EQ(gorv_setup_copper_link_T121(&hw_), c.status);
    EXPECT_EQ(Reg(GORV_CTRL) & (GORV_CTRL_SLU | GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX),
              GORV_CTRL_SLU);
    EXPECT_EQ(Reg(GORV_PHPM), c.phpm_cleared ? 1u : GORV_PHPM_GO_LINK_D | 1);
    EXPECT_EQ(phy_resets, c.resets);
    // Checked in both directions: SGMII rows must take at least 300 ms, even when the reset then
    // fails, and the others must take less.
    EXPECT_EQ(Now() - start >= 300 * kMillisecond, c.sgmii);
    if (c.message != nullptr) {
      EXPECT_THAT(Detail(), HasSubstr(c.message));
    }
  }
}

// Takes the link up and then down on one port, and follows the two flags in hw_.mac that have to
// move in opposite directions.
TEST_F(GorvLinkTest, TheSerdesLinkCheckReadsThePcsAndFollowsThePartner) {
  Start(SerdesCard(kT121));
  hw_.mac.autoneg = false;
  ASSERT_EQ(gorv_setup_serdes_link_T121(&hw_), GORV_OK);
  Wait(kMillisecond);
  // Asks for a check. Finding the link clears the flag and losing the link sets it again, so that
  // a later check looks anew.
  hw_.mac.get_link_status = true;
  EXPECT_EQ(gorv_check_for_link_T121(&hw_), GORV_OK);
  EXPECT_TRUE(hw_.mac.serdes_has_link);
  EXPECT_FALSE(hw_.mac.get_link_status);
  UINT16 speed = 0;
  UINT16 duplex = 0;
  EXPECT_EQ(gorv_get_link_up_info_T121(&hw_, &speed, &duplex), GORV_OK);
  EXPECT_EQ(speed, 1000);
  EXPECT_EQ(duplex, GORV_FULL_DUPLEX);

  // Taking the partner's signal away is the only change; the port's own set-up stays as it was.
  model().serdes().SetPartner(0, {.signal = false});
  Wait(kMillisecond);
  gorv_check_for_link_T121(&hw_);
  EXPECT_FALSE(hw_.mac.serdes_has_link);
  EXPECT_TRUE(hw_.mac.get_link_status);
  // A link that is down is not an error: the call succeeds and reports 0 for both. The variables
  // still hold 1000 and full duplex from before, so the zeros must have been written by this call.
  EXPECT_EQ(gorv_get_link_up_info_T121(&hw_, &speed, &duplex), GORV_OK);
  EXPECT_EQ(speed, 0);
  EXPECT_EQ(duplex, 0);
}

// The speed is read before and after the grade is switched, with the link set-up untouched in
// between, so the change from 1000 to 2500 comes from the grade alone.
TEST_F(GorvLinkTest, AT125OfTheFastGradeReports2500FullDuplex) {
  Start(SerdesCard(kT125));
  hw_.mac.autoneg = false;
  ASSERT_EQ(gorv_setup_serdes_link_T121(&hw_), GORV_OK);
  Wait(kMillisecond);
  UINT16 speed = 0;
  UINT16 duplex = 0;
  EXPECT_EQ(gorv_get_pcs_speed_and_duplex_T121(&hw_, &speed, &duplex), GORV_OK);
  EXPECT_EQ(speed, 1000);
  model().serverMac().SetFastGrade(true);
  MarkMessages();
  EXPECT_EQ(gorv_get_pcs_speed_and_duplex_T121(&hw_, &speed, &duplex), GORV_OK);
  EXPECT_EQ(speed, 2500);
  EXPECT_EQ(duplex, GORV_FULL_DUPLEX);
  EXPECT_THAT(Detail(), HasSubstr("2500 Mbs, "));
  EXPECT_THAT(Detail(), HasSubstr("Full Duplex"));
}

// Each row starts powered, asks for a shutdown, and then powers up again. Power shows in two
// places that must agree: the PCS enable bit is set and the SDP3 bit is clear.
TEST_F(GorvLinkTest, TheSerdesStaysPoweredWhileManageabilityPassesTrafficThrough) {
  hwxsim::TaviConfig config = SerdesCard(kT123);
  config.firmware = {.present = true};
  Start(config);
  struct Case {
    const char* name;
    gorv_media_type media;
    bool sgmii;
    bool firmware;
    bool powered_down;
  };
  // Power goes off when the port is SerDes or SGMII and no pass-through needs it. Plain copper is
  // left alone even without firmware.
  const Case cases[] = {
      {"SerDes, pass-through", gorv_media_type_internal_serdes, false, true, false},
      {"SerDes, no firmware", gorv_media_type_internal_serdes, false, false, true},
      {"SGMII, no firmware", gorv_media_type_copper, true, false, true},
      {"copper", gorv_media_type_copper, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hw_.phy.media_type = c.media;
    hw_.dev_spec._T121.sgmii_active = c.sgmii;
    hw_.mac.asf_firmware_present = c.firmware;
    CardWrite(GORV_PCS_CFG0, GORV_PCS_CFG_PCS_EN);
    CardWrite(GORV_CTRL_EXT, Reg(GORV_CTRL_EXT) & ~GORV_CTRL_EXT_SDP3_DATA);
    gorv_shutdown_serdes_link_T121(&hw_);
    EXPECT_EQ(Reg(GORV_PCS_CFG0) & GORV_PCS_CFG_PCS_EN, c.powered_down ? 0u : GORV_PCS_CFG_PCS_EN);
    EXPECT_EQ(Reg(GORV_CTRL_EXT) & GORV_CTRL_EXT_SDP3_DATA,
              c.powered_down ? GORV_CTRL_EXT_SDP3_DATA : 0u);
    // Also called in the rows that never lost power, where it has to leave the powered state as it
    // is.
    gorv_power_up_serdes_link_T121(&hw_);
    EXPECT_EQ(Reg(GORV_PCS_CFG0) & GORV_PCS_CFG_PCS_EN, GORV_PCS_CFG_PCS_EN);
    EXPECT_EQ(Reg(GORV_CTRL_EXT) & GORV_CTRL_EXT_SDP3_DATA, 0u);
  }
}

TEST_F(GorvLinkTest, CollisionDistanceCountersAndTheVlanTable) {
  Start(SerdesCard(kT124));
  CardWrite(GORV_TCTL_EXT, 0xFFFFFFFF);
  gorv_config_collision_dist_T121(&hw_);
  // Starting from all ones, only bits 19:10 may change: they become 63, while bits 31:20 and 9:0
  // keep their ones, giving 0xFFF0FFFF.
  EXPECT_EQ(Reg(GORV_TCTL_EXT), 0xFFF00000u | 63u << 10 | 0x3FF);

  for (const bool serdes : {true, false}) {
    SCOPED_TRACE(serdes ? "SerDes" : "copper");
    hw_.phy.media_type = serdes ? gorv_media_type_internal_serdes : gorv_media_type_copper;
    ClearLog();
    gorv_clear_hw_cntrs_T121(&hw_);
    std::vector<uint64_t> read;
    // Reading the counters is how the driver clears them, so the evidence is the log of register
    // reads and not a value left behind.
    for (const hwxsim::Operation& op : machine_.log().Select(hwxsim::OperationKind("mmio-read")))
      read.push_back(op.address);
    for (const UINT32 counter : GORV_T121_STATISTICS)
      EXPECT_NE(std::find(read.begin(), read.end(), counter), read.end()) << counter;
    // Expected among the reads for SerDes and absent for copper.
    EXPECT_EQ(std::find(read.begin(), read.end(), GORV_SCVPC) != read.end(), serdes);
  }

  ClearLog();
  gorv_write_vfta_t124(&hw_, 5, 0x00F000F0);
  // The t124 kind writes each table entry ten times over. Entry 5 is at byte offset 20, and the
  // log must hold ten equal writes to it.
  EXPECT_EQ(WritesTo(GORV_VFTA + 4 * 5), std::vector<Write>(10, {GORV_VFTA + 4 * 5, 0x00F000F0}));
  EXPECT_EQ(Reg(GORV_VFTA + 4 * 5), 0x00F000F0u);
  ClearLog();
  gorv_clear_vfta_t124(&hw_);
  // 128 entries times ten writes each. A plain single pass over the table would give 128.
  EXPECT_EQ(Writes().size(), 1280u);
  EXPECT_EQ(Reg(GORV_VFTA + 4 * 5), 0u);
}

// The call asks for 1G and not 100M. What becomes of that depends on the type, the media and
// eee_disable.
TEST_F(GorvLinkTest, EeeAdvertisementOnTheT124KindOfCopperPorts) {
  struct Case {
    const char* name;
    gorv_mac_type type;
    gorv_media_type media;
    bool disabled;
    bool clock_stop;
    UINT32 ipcnfg;  // bits 3:2 after
    UINT32 eeer;    // bits 18:16 after
    bool touched;
  };
  const Case cases[] = {
      {"t124, 1G only", gorv_t124, gorv_media_type_copper, false, false, 0x8, 0x70000, true},
      {"t124, clock stop set", gorv_t124, gorv_media_type_copper, false, true, 0x8, 0x70000, true},
      {"t124, disabled", gorv_t124, gorv_media_type_copper, true, false, 0, 0, true},
      {"T123", gorv_T123, gorv_media_type_copper, false, false, 0x4, 0x10000, false},
      {"t124 SerDes", gorv_t124, gorv_media_type_internal_serdes, false, false, 0x4, 0x10000,
       false},
  };
  Start(SpiCard(kT124, 1024));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hw_.mac.type = c.type;
    hw_.phy.media_type = c.media;
    hw_.dev_spec._T121.eee_disable = c.disabled;
    // Bit 2 is chosen so that the three outcomes differ: 0x4 stays when nothing is done, 0x8 means
    // 1G replaced it, and 0 means EEE was disabled. EEER below works alike with 0x10000, 0x70000
    // and 0.
    CardWrite(GORV_IPCNFG, 0x4);
    CardWrite(GORV_EEER, 0x10000);
    CardWrite(GORV_EEE_SU, c.clock_stop ? GORV_EEE_SU_LPI_CLK_STP : 0);
    ClearLog();
    MarkMessages();
    EXPECT_EQ(gorv_set_eee_t124(&hw_, true, false), GORV_OK);
    EXPECT_EQ(Reg(GORV_IPCNFG) & 0xC, c.ipcnfg);
    EXPECT_EQ(Reg(GORV_EEER) & GORV_EEER_LPI_ALL, c.eeer);
    EXPECT_EQ(Writes().empty(), !c.touched);
    // The clock-stop bit earns a message but changes nothing else: that row expects the same
    // registers and status as the one before it.
    EXPECT_EQ(Detail().find("LPI Clock Stop Bit should not be set!") != std::string::npos,
              c.clock_stop);
  }
}

TEST_F(GorvLinkTest, VmPoolsReplicationLoopbackAndAntiSpoofing) {
  Start(SpiCard(kT124, 1024));
  struct Case {
    const char* name;
    gorv_mac_type type;
    bool enable;
    int pf;
    UINT32 reg;          // the transmit switch control; 0: none
    // Bits 7:0 and 15:8 hold one bit per pool each, set for every pool but the PF's own. For pf 3
    // each byte is 0xFF without 0x08, so 0xF7F7; pf 8 matches no pool and leaves 0xFFFF.
    UINT32 anti_spoof;   // its bits 15:0 after
  };
  const Case cases[] = {
      {"t124, pf 7", gorv_t124, true, 7, GORV_DTXSWC, 0x7F7F},
      {"t125, pf 0", gorv_t125, true, 0, GORV_DTXSWC, 0xFEFE},
      {"T122, pf 3", gorv_T122, true, 3, GORV_DTXSWC_T122, 0xF7F7},
      {"t124, off", gorv_t124, false, 2, GORV_DTXSWC, 0},
      {"t124, pf out of range", gorv_t124, true, 8, GORV_DTXSWC, 0xFFFF},
      {"T121 has no switch", gorv_T121, true, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hw_.mac.type = c.type;
    // The low half must be replaced and the upper half kept. With pf 7 and loopback on, 0x00AA0055
    // becomes 0x80AA7F7F.
    CardWrite(GORV_DTXSWC, 0x00AA0055);
    CardWrite(GORV_DTXSWC_T122, 0x00AA0055);
    ClearLog();
    gorv_qpart_set_anti_spoofing_pf(&hw_, c.enable, c.pf);
    gorv_qpart_set_loopback_pf(&hw_, true);
    // Neither transmit switch register may be written for a type without one, whatever was asked.
    if (c.reg == 0) {
      EXPECT_TRUE(Writes().empty());
      continue;
    }
    EXPECT_EQ(Reg(c.reg), 0x80AA0000u | c.anti_spoof);
    gorv_qpart_set_loopback_pf(&hw_, false);
    EXPECT_EQ(Reg(c.reg) & GORV_DTXSWC_VMDQ_LOOPBACK_EN, 0u);
  }
  // hw_ still has type T121 from the last row, and VT_CTL is written all the same: replication is
  // not tied to the type here.
  gorv_qpart_set_replication_pf(&hw_, true);
  EXPECT_EQ(Reg(GORV_VT_CTL), GORV_VT_CTL_VM_REPL_EN);
  gorv_qpart_set_replication_pf(&hw_, false);
  EXPECT_EQ(Reg(GORV_VT_CTL), 0u);
}

TEST_F(GorvLinkTest, ReceivePacketBufferSizesByIndex) {
  // Index 11 is the first without a size and gives 0. The huge index after the loop checks that
  // the bound holds far beyond the table as well.
  const UINT16 expected[] = {36, 72, 144, 1, 2, 4, 8, 16, 35, 70, 140, 0};
  for (UINT32 index = 0; index < 12; ++index)
    EXPECT_EQ(gorv_rxpbs_adjust_T123(index), expected[index]) << index;
  EXPECT_EQ(gorv_rxpbs_adjust_T123(0xFFFFFFFF), 0);
}

class GorvFifoFlushTest : public GorvLinkTest {
 protected:
  static UINT32 Rxdctl(UINT32 queue) { return GORV_RXDCTL_BASE + GORV_RXDCTL_STRIDE * queue; }
  // Each queue gets a different value, the enable bit plus its own number, so a value restored to
  // the wrong queue would show. The log is cleared last because these writes are logged too.
  void Prepare() {
    for (UINT32 queue = 0; queue < 4; ++queue)
      CardWrite(Rxdctl(queue), GORV_RXDCTL_QUEUE_ENABLE | queue);
    CardWrite(GORV_RLPML, 0x1234);
    CardWrite(GORV_RCTL, 0x0400000E);
    CardWrite(GORV_RFCTL, 0x00040000);
    ClearLog();
    MarkMessages();
  }
};

TEST_F(GorvFifoFlushTest, TheFlushRestoresEveryRegisterItChanged) {
  struct Case {
    const char* name;
    bool queue_runs;
    const char* message;
  };
  const Case cases[] = {
      {"queues stop", false, nullptr},
      {"queue 3 never stops", true, "Queue disable timed out after 10ms"},
  };
  hwxsim::TaviConfig config = SpiCard(kT121, 256);
  config.firmware = {.present = true};
  Start(config);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only queue 3 of port 0 is affected. The first row passes false, so the time-out must come
    // from the switch and not from the flush itself.
    model().serverMac().SetQueueNeverStops(0, 3, c.queue_runs);
    Prepare();
    const uint64_t start = Now();
    gorv_rx_fifo_flush_T121(&hw_);
    for (UINT32 queue = 0; queue < 4; ++queue)
      EXPECT_EQ(Reg(Rxdctl(queue)), GORV_RXDCTL_QUEUE_ENABLE | queue);
    EXPECT_EQ(Reg(GORV_RLPML), 0x1234u);
    EXPECT_EQ(Reg(GORV_RCTL), 0x0400000Eu);
    // Not quite the starting value: the flush leaves the filter bit 0x00010000 added to the
    // 0x00040000 that was there.
    EXPECT_EQ(Reg(GORV_RFCTL), 0x00050000u);
    // The exact order is the point. First bits 1 and 2 go off and bit 5 comes on, then bit 1 is
    // set again to receive for a moment, and at last the saved value returns.
    EXPECT_EQ(WritesTo(GORV_RCTL), (std::vector<Write>{{GORV_RCTL, 0x04000028},
                                                       {GORV_RCTL, 0x0400002A},
                                                       {GORV_RCTL, 0x0400000E}}));
    // The filter bit goes on first; bit 0x00040000 is then off during the flush and comes back at
    // the end.
    EXPECT_EQ(WritesTo(GORV_RFCTL), (std::vector<Write>{{GORV_RFCTL, 0x00050000},
                                                        {GORV_RFCTL, 0x00010000},
                                                        {GORV_RFCTL, 0x00050000}}));
    EXPECT_EQ(WritesTo(GORV_RLPML), (std::vector<Write>{{GORV_RLPML, 0}, {GORV_RLPML, 0x1234}}));
    // A queue that does not stop costs the full 10 ms and a message, but the flush still runs and
    // restores everything checked above.
    if (c.message != nullptr) {
      EXPECT_THAT(Detail(), HasSubstr(c.message));
      EXPECT_GE(Now() - start, 10 * kMillisecond);
    } else {
      EXPECT_THAT(Detail(), Not(HasSubstr("Queue disable")));
    }
  }

  // Other types, or no manageability receive: only the filter bit.
  for (const bool t121 : {false, true}) {
    // Each pass fails one of the two conditions: a T123 with manageability receive on, then a T121
    // with it off. The one RFCTL write must be the whole log, so no queue was stopped.
    hw_.mac.type = t121 ? gorv_T121 : gorv_T123;
    CardWrite(GORV_MANC, t121 ? 0 : GORV_MANC_RCV_TCO_EN);
    Prepare();
    gorv_rx_fifo_flush_T121(&hw_);
    EXPECT_EQ(Writes(), (std::vector<Write>{{GORV_RFCTL, 0x00050000}}));
  }
}

}  // namespace gorv_server_link_test
