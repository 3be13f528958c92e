// PHY status on the simulated PHYs: information with the link up and down,
// polarity and downshift per PHY kind, each cable-length reading and its
// range checks, low-power link-up, the resets, the PHQ-3 script, power and
// the link-stall workaround.
#include <gtest/gtest.h>

#include <vector>

#include "gorvphytest.h"
#include "module0/gorv_binding.h"

namespace gorvphytest {
namespace {

using StatusTest = GorvPhyTest;

// The speeds use the same bits as the advertisement mask: 0x2F lets the link reach 1000 full,
// while 0x0F stops it at 100 Mb/s. Tests use the pair to take both sides of the gigabit checks.
hwxsim::TaviConfig Partner(UINT16 device, uint16_t speeds, uint32_t identifier = 0) {
  hwxsim::TaviConfig config = Card(device, identifier);
  config.partner = {{.speeds = speeds}};
  return config;
}

// The port has no partner, so the information functions meet a link that is down however long they
// wait.
hwxsim::TaviConfig Unplugged(UINT16 device) {
  hwxsim::TaviConfig config = Card(device);
  config.partner = {{.present = false}};
  return config;
}

// Page and register of a page-select offset of the PHQ pair.
constexpr uint16_t PhqPage(UINT32 offset) { return static_cast<uint16_t>(offset >> 5); }
// The low five bits are the register and the rest is the page: 0x11B1 gives 0x11B1 >> 5 = 141 as
// the page and 0x11B1 & 0x1F = 17 as the register.
constexpr uint16_t PhqRegister(UINT32 offset) { return static_cast<uint16_t>(offset & 0x1F); }

TEST_F(StatusTest, InformationIsRefusedWithTheLinkDown) {
  SetUp(Unplugged(kT111));
  hw_.phy.media_type = gorv_media_type_copper;
  // A marker value: a refused call must not replace the last cable length with a new or undefined
  // one.
  hw_.phy.cable_length = 42;
  for (GORV_STATUS (*info)(gorv_hw*) : {gorv_get_phy_info_m88, gorv_get_phy_info_phq,
                                        gorv_get_phy_info_pqr, gorv_get_phy_info_T145})
    EXPECT_EQ(info(&hw_), GORV_ERR_CONFIG);
  EXPECT_EQ(hw_.phy.cable_length, 42);
  // The M88 refuses other media before it looks at the link.
  ClearLog();
  hw_.phy.media_type = gorv_media_type_fiber;
  EXPECT_EQ(gorv_get_phy_info_m88(&hw_), GORV_ERR_CONFIG);
  EXPECT_TRUE(Transactions().empty());
}

TEST_F(StatusTest, M88InformationAtGigabitAndBelow) {
  SetUp(Partner(kT113, 0x2F));
  hw_.phy.media_type = gorv_media_type_copper;
  hw_.phy.ops.get_cable_length = gorv_get_cable_length_m88;
  // The information functions refuse a link that is down, so the simulated link gets a millisecond
  // to come up first.
  Wait(1000000);
  PhySet(16, GORV_M88_PSCR_POLARITY_REVERSAL);
  ASSERT_EQ(gorv_get_phy_info_m88(&hw_), GORV_OK);
  EXPECT_TRUE(hw_.phy.polarity_correction);
  EXPECT_EQ(hw_.phy.cable_polarity, gorv_rev_polarity_normal);
  EXPECT_FALSE(hw_.phy.is_mdix);
  // The length is the middle of the range that the index stands for, (0 + 50) / 2 = 25.
  EXPECT_EQ(hw_.phy.cable_length, 25);  // index 0: 0-50 m
  EXPECT_EQ(hw_.phy.local_rx, gorv_1000t_rx_status_ok);
  EXPECT_EQ(hw_.phy.remote_rx, gorv_1000t_rx_status_ok);
}

TEST_F(StatusTest, M88InformationBelowGigabitLeavesCableAndReceiversUndefined) {
  SetUp(Partner(kT113, 0x0F));
  hw_.phy.media_type = gorv_media_type_copper;
  hw_.phy.ops.get_cable_length = gorv_get_cable_length_m88;
  Wait(1000000);
  ASSERT_EQ(gorv_get_phy_info_m88(&hw_), GORV_OK);
  // 255 is the length for unknown. The cable-length slot is filled, so it is the speed and not an
  // empty slot that keeps the reading from being taken.
  EXPECT_EQ(hw_.phy.cable_length, 255);
  EXPECT_EQ(hw_.phy.local_rx, gorv_1000t_rx_status_undefined);
  EXPECT_EQ(hw_.phy.remote_rx, gorv_1000t_rx_status_undefined);
}

TEST_F(StatusTest, PhqPqrAndT145InformationFromTheirRegisters) {
  SetUp(Partner(kT111, 0x2F));
  Use(gorv_read_phy_reg_phq, gorv_write_phy_reg_phq);
  // A fixed 40 in place of a real reading shows whether the information function went through the
  // slot. At gigabit the result is 40; the PQR part below, not at gigabit, ends at 255 although
  // the same slot is still installed.
  hw_.phy.ops.get_cable_length = [](gorv_hw* hw) {
    hw->phy.cable_length = 40;
    return GORV_OK;
  };
  Wait(1000000);
  // PHQ at 1000 Mb/s with MDI-X; the polarity from register 180.
  PhySet(17, 0xC000 | GORV_PHQ_PSSR_MDIX);
  PhySet(PhqRegister(GORV_PHQ_PHY_PCS_1000_POLARITY), 0x0008, PhqPage(GORV_PHQ_PHY_PCS_1000_POLARITY));
  ASSERT_EQ(gorv_get_phy_info_phq(&hw_), GORV_OK);
  EXPECT_TRUE(hw_.phy.polarity_correction);
  EXPECT_EQ(hw_.phy.cable_polarity, gorv_rev_polarity_reversed);
  EXPECT_TRUE(hw_.phy.is_mdix);
  EXPECT_EQ(hw_.phy.cable_length, 40);
  EXPECT_EQ(hw_.phy.local_rx, gorv_1000t_rx_status_ok);

  // PQR with polarity correction off: the polarity from register 17.
  Use(ReadMdic, WriteMdic);
  PhySet(17, GORV_PQR_SR_POLARITY_OFF | GORV_PQR_SR_POLARITY);
  PhySet(28, GORV_PQR_MDIX_STATUS);
  ASSERT_EQ(gorv_get_phy_info_pqr(&hw_), GORV_OK);
  EXPECT_FALSE(hw_.phy.polarity_correction);
  EXPECT_EQ(hw_.phy.cable_polarity, gorv_rev_polarity_reversed);
  EXPECT_TRUE(hw_.phy.is_mdix);
  EXPECT_EQ(hw_.phy.cable_length, 255);
  EXPECT_EQ(hw_.phy.local_rx, gorv_1000t_rx_status_undefined);

  // T145 at 100 Mb/s: undefined; at 1000 the cable slot's length.
  hw_.phy.ops.get_cable_length = gorv_get_cable_length_T145;
  // Bits 9:8 of register 26 carry the speed: 0x0100 is 100 Mb/s and 0x0200, used further down, is
  // 1000. These set values decide, not the gigabit link of the simulated partner.
  PhySet(26, 0x0100 | GORV_T145_STATUS_POLARITY);
  ASSERT_EQ(gorv_get_phy_info_T145(&hw_), GORV_OK);
  EXPECT_EQ(hw_.phy.cable_polarity, gorv_rev_polarity_reversed);
  EXPECT_FALSE(hw_.phy.is_mdix);
  EXPECT_EQ(hw_.phy.cable_length, 255);
  PhySet(26, 0x0200 | GORV_T145_STATUS_MDIX);
  // The length in metres sits above two other bits, so 77 is written as 77 << 2 = 308 and must be
  // shifted back.
  PhySet(31, 77 << 2);
  ASSERT_EQ(gorv_get_phy_info_T145(&hw_), GORV_OK);
  EXPECT_EQ(hw_.phy.cable_polarity, gorv_rev_polarity_normal);
  EXPECT_TRUE(hw_.phy.is_mdix);
  EXPECT_EQ(hw_.phy.cable_length, 77);
}

TEST_F(StatusTest, PolarityByKind) {
  SetUp(Card(kT111));
  struct Case {
    GORV_STATUS (*check)(gorv_hw*);
    bool correction;
    uint16_t reg;
    uint16_t value;
    gorv_rev_polarity polarity;
  };
  // With correction on, the PQR takes its polarity from bit 8 of register 16; with it off, from
  // bit 5 of register 17. The fifth case sets the register 17 bit with correction on and must read
  // normal, which shows that the two are not mixed. The value 0xFFFD sets everything except the
  // M88's bit.
  const std::vector<Case> cases = {
      {gorv_check_polarity_m88, false, 17, 0x0002, gorv_rev_polarity_reversed},
      {gorv_check_polarity_m88, false, 17, 0xFFFD, gorv_rev_polarity_normal},
      {gorv_check_polarity_phq, false, 17, 0x0002, gorv_rev_polarity_reversed},
      {gorv_check_polarity_pqr, true, 16, 0x0100, gorv_rev_polarity_reversed},
      {gorv_check_polarity_pqr, true, 17, 0x0020, gorv_rev_polarity_normal},
      {gorv_check_polarity_pqr, false, 17, 0x0020, gorv_rev_polarity_reversed},
      {gorv_check_polarity_T145, false, 26, 0x0400, gorv_rev_polarity_reversed},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    // Clears what the case before left in the three registers, so that a check reading the wrong
    // one finds 0.
    for (const uint16_t reg : {16, 17, 26}) PhySet(reg, 0);
    PhySet(c.reg, c.value);
    hw_.phy.polarity_correction = c.correction;
    hw_.phy.cable_polarity = gorv_rev_polarity_undefined;
    ASSERT_EQ(c.check(&hw_), GORV_OK);
    EXPECT_EQ(hw_.phy.cable_polarity, c.polarity);
  }
  // A failed read leaves the polarity alone.
  model().phys().SetMdicError(0, true);
  EXPECT_EQ(gorv_check_polarity_T145(&hw_), GORV_ERR_PHY);
  // The reversed value is left over from the last case of the loop, which used the same check.
  EXPECT_EQ(hw_.phy.cable_polarity, gorv_rev_polarity_reversed);
}

TEST_F(StatusTest, DownshiftByKind) {
  SetUp(Card(kT111));
  struct Case {
    gorv_phy_type type;
    uint16_t reg17;
    uint16_t reg19;
    bool downgraded;
  };
  // M88, t126 and ZQ report a downshift in bit 5 of register 17, PHQ-2 and PHQ-3 in bit 15 of
  // register 19. The cases that set the other group's bit must read false. T145 reads false with
  // both bits set, as this function has no source for it.
  for (const Case& c : {Case{gorv_phy_m88, 0x0020, 0, true}, Case{gorv_phy_t126, 0, 0x8000, false},
                        Case{gorv_phy_zq, 0x0020, 0, true}, Case{gorv_phy_phq_2, 0x0020, 0, false},
                        Case{gorv_phy_phq_3, 0, 0x8000, true}, Case{gorv_phy_T145, 0x0020, 0x8000, false}}) {
    SCOPED_TRACE(c.type);
    PhySet(17, c.reg17);
    PhySet(19, c.reg19);
    hw_.phy.type = c.type;
    // Starts as the opposite of the expected answer, so a call that writes nothing fails,
    // including for the kinds without a downshift bit.
    hw_.phy.speed_downgraded = !c.downgraded;
    ASSERT_EQ(gorv_check_downshift(&hw_), GORV_OK);
    EXPECT_EQ(hw_.phy.speed_downgraded, c.downgraded);
  }
}

TEST_F(StatusTest, M88CableLengthByIndex) {
  SetUp(Card(kT111));
  struct Case {
    uint16_t index;
    GORV_STATUS status;
    UINT16 min;
    UINT16 max;
    UINT16 length;
  };
  // The index picks the lower bound and the entry after it the upper one, and the length is their
  // mean, rounded down: index 5 gives 140 and 255, so 395 / 2 = 197. Indices 6 and 7 are refused,
  // and the three fields keep the 1, 2 and 3 they were given.
  for (const Case& c : {Case{0, GORV_OK, 0, 50, 25}, Case{4, GORV_OK, 140, 140, 140},
                        Case{5, GORV_OK, 140, 255, 197}, Case{6, GORV_ERR_PHY, 1, 2, 3},
                        Case{7, GORV_ERR_PHY, 1, 2, 3}}) {
    SCOPED_TRACE(c.index);
    hw_.phy.min_cable_length = 1;
    hw_.phy.max_cable_length = 2;
    hw_.phy.cable_length = 3;
    // The index occupies bits 9:7. The 0xC07F sets bits on either side of it, so a wrong mask or
    // shift would change the result.
    PhySet(17, static_cast<uint16_t>(c.index << 7 | 0xC07F));
    ASSERT_EQ(gorv_get_cable_length_m88(&hw_), c.status);
    EXPECT_EQ(hw_.phy.min_cable_length, c.min);
    EXPECT_EQ(hw_.phy.max_cable_length, c.max);
    EXPECT_EQ(hw_.phy.cable_length, c.length);
  }
}

TEST_F(StatusTest, Phq2CableLengthFromTheFourAgcReadings) {
  SetUp(Card(kT111));
  Use(gorv_read_phy_reg_phq, gorv_write_phy_reg_phq);
  // Register 17 on pages 141, 149, 165 and 197, one reading each.
  constexpr UINT32 kAgc[] = {0x11B1, 0x12B1, 0x14B1, 0x18B1};
  struct Case {
    uint16_t index[4];
    GORV_STATUS status;
    UINT16 min;
    UINT16 max;
    UINT16 length;
  };
  // Index 43 is 48 m, 9 is 5 m; 107 (104 m) and 45 (54 m) are dropped as
  // the longest and shortest around 80 (60 m) and 60 (72 m).
  for (const Case& c : {Case{{43, 43, 43, 43}, GORV_OK, 33, 63, 48},
                        Case{{9, 9, 9, 9}, GORV_OK, 0, 20, 10},
                        Case{{107, 80, 60, 45}, GORV_OK, 51, 81, 66},
                        Case{{43, 0, 43, 43}, GORV_ERR_PHY, 1, 2, 3},
                        Case{{43, 43, 43, 113}, GORV_ERR_PHY, 1, 2, 3}}) {
    SCOPED_TRACE(testing::Message() << c.index[0] << " " << c.index[1] << " " << c.index[2] << " "
                                    << c.index[3]);
    hw_.phy.min_cable_length = 1;
    hw_.phy.max_cable_length = 2;
    hw_.phy.cable_length = 3;
    for (int i = 0; i < 4; ++i)
      PhySet(PhqRegister(kAgc[i]), static_cast<uint16_t>(c.index[i] << 9 | 0x1FF), PhqPage(kAgc[i]));
    ASSERT_EQ(gorv_get_cable_length_phq_2(&hw_), c.status);
    EXPECT_EQ(hw_.phy.min_cable_length, c.min);
    EXPECT_EQ(hw_.phy.max_cable_length, c.max);
    EXPECT_EQ(hw_.phy.cable_length, c.length);
  }
}

TEST_F(StatusTest, T126CableDiagnosticInCentimetresOrMetres) {
  SetUp(Card(kT126));
  Use(gorv_read_phy_reg_t151, gorv_write_phy_reg_t151);
  PhySet(17, 1234, 7);  // register 16 + address 1
  PhySet(21, 0, 7);
  ASSERT_EQ(gorv_get_cable_length_m88_gen2(&hw_), GORV_OK);
  // With the unit bit clear the reading is in centimetres and the division drops the rest: 1234 /
  // 100 = 12. Minimum and maximum take the same value, since this is a measurement and not a
  // range.
  EXPECT_EQ(hw_.phy.cable_length, 12);
  EXPECT_EQ(hw_.phy.min_cable_length, 12);
  EXPECT_EQ(hw_.phy.max_cable_length, 12);
  PhySet(21, GORV_M88_GEN2_CABLE_METRES, 7);
  ASSERT_EQ(gorv_get_cable_length_m88_gen2(&hw_), GORV_OK);
  EXPECT_EQ(hw_.phy.cable_length, 1234);
}

TEST_F(StatusTest, NewerM88CableLengthOnItsPageWithThePageRestored) {
  SetUp(Card(kT113, PHY_ID_M88_C90));
  // Register 22 selects the page. Starting on page 2 instead of 0 lets the test tell a restored
  // page from one that was simply reset.
  PhySet(22, 2);
  // The index has the same place and meaning as in the older M88's register 17, so 5 again gives
  // 140 to 255 m and 197.
  PhySet(26, 5 << 7, 5);
  ASSERT_EQ(gorv_get_cable_length_m88_gen2(&hw_), GORV_OK);
  EXPECT_EQ(hw_.phy.min_cable_length, 140);
  EXPECT_EQ(hw_.phy.max_cable_length, 255);
  EXPECT_EQ(hw_.phy.cable_length, 197);
  EXPECT_EQ(PhyGet(22), 2);
  // Past the table: -2 with the cable page still selected.
  PhySet(26, 6 << 7, 5);
  EXPECT_EQ(gorv_get_cable_length_m88_gen2(&hw_), GORV_ERR_PHY);
  EXPECT_EQ(PhyGet(22), 5);
  // The later M88s read page 7; another identifier has no cable reading.
  PhySet(22, 2);
  hw_.phy.id = PHY_ID_M88E1512;
  PhySet(17, 3000, 7);
  PhySet(21, 0, 7);
  ASSERT_EQ(gorv_get_cable_length_m88_gen2(&hw_), GORV_OK);
  // 3000 cm divided by 100, as on the T126; the page is put back as well.
  EXPECT_EQ(hw_.phy.cable_length, 30);
  EXPECT_EQ(PhyGet(22), 2);
  hw_.phy.id = PHY_ID_M88_T113;
  EXPECT_EQ(gorv_get_cable_length_m88_gen2(&hw_), GORV_ERR_PHY);
}

TEST_F(StatusTest, T145CableLength) {
  SetUp(Card(kT111));
  hw_.phy.cable_length = 9;
  // The all-ones field, 255, is the undefined mark and is refused with the old length kept. The
  // next value down, 254, is a valid length, and the two low bits set beside it below must not
  // leak into it.
  PhySet(31, 255 << 2);
  EXPECT_EQ(gorv_get_cable_length_T145(&hw_), GORV_ERR_PHY);
  EXPECT_EQ(hw_.phy.cable_length, 9);
  PhySet(31, 254 << 2 | 0x3);
  ASSERT_EQ(gorv_get_cable_length_T145(&hw_), GORV_OK);
  EXPECT_EQ(hw_.phy.cable_length, 254);
}

TEST_F(StatusTest, PhyLowPowerLinkUpInD3AndD0) {
  SetUp(Card(kT111));
  struct Case {
    GORV_STATUS (*set)(gorv_hw*, bool);
    bool active;
    UINT16 advertised;
    gorv_gearlok gearlok;
    uint16_t reg25;
    uint16_t reg16;
  };
  constexpr uint16_t kStart25 = 0x0006;
  constexpr uint16_t kStart16 = 0x0080;
  // In register 25 bit 2 belongs to D3 and bit 1 to D0; bit 7 of register 16 is gearlok. Turning
  // D3 on with 0x2E advertised does nothing, while 0x2F and 0x03 are accepted. Since bit 2 already
  // starts set, the cleared gearlok bit is what shows that the call acted. D0 has no such
  // condition on the advertised speeds.
  for (const Case& c : {
           Case{gorv_set_d3_lplu_state_generic, true, 0x2F, gorv_gearlok_default, 0x0006, 0x0000},
           Case{gorv_set_d3_lplu_state_generic, true, 0x03, gorv_gearlok_default, 0x0006, 0x0000},
           Case{gorv_set_d3_lplu_state_generic, true, 0x2E, gorv_gearlok_default, kStart25, kStart16},
           Case{gorv_set_d3_lplu_state_generic, false, 0x2F, gorv_gearlok_default, 0x0002, kStart16},
           Case{gorv_set_d3_lplu_state_generic, false, 0x2F, gorv_gearlok_off, 0x0002, 0x0000},
           Case{gorv_set_d0_lplu_state_T121, true, 0x2E, gorv_gearlok_default, 0x0006, 0x0000},
           Case{gorv_set_d0_lplu_state_T121, false, 0x2F, gorv_gearlok_on, 0x0004, 0x0080},
       }) {
    SCOPED_TRACE(testing::Message() << c.active << " " << c.advertised << " " << c.gearlok);
    PhySet(25, kStart25);
    PhySet(16, kStart16);
    // The case that must switch gearlok on starts with the bit clear; otherwise the value it was
    // given would already pass.
    if (c.gearlok == gorv_gearlok_on) PhySet(16, 0);
    hw_.phy.autoneg_advertised = c.advertised;
    hw_.phy.gearlok = c.gearlok;
    ASSERT_EQ(c.set(&hw_, c.active), GORV_OK);
    EXPECT_EQ(PhyGet(25), c.reg25);
    EXPECT_EQ(PhyGet(16), c.reg16);
  }
}

TEST_F(StatusTest, T123LowPowerLinkUpInThePowerManagementRegister) {
  SetUp(Card(kT123));
  struct Case {
    GORV_STATUS (*set)(gorv_hw*, bool);
    bool active;
    UINT16 advertised;
    gorv_gearlok gearlok;
    UINT32 start;
    UINT32 written;
  };
  // One register holds it all here: 0x1 is gearlok, 0x2 is D0 and 0x4 is D3. Turning D3 on takes
  // 0x1 to 0x4, as gearlok goes off with it. Turning it off clears 0x4 and sets, clears or keeps
  // 0x1 for gearlok on, off or default, so 0x5 becomes 0x1 with default and 0x0 with off.
  for (const Case& c : {
           Case{gorv_set_d3_lplu_state_T123, true, 0x0F, gorv_gearlok_on, 0x1, 0x4},
           Case{gorv_set_d3_lplu_state_T123, true, 0x2E, gorv_gearlok_on, 0x1, 0x1},
           Case{gorv_set_d3_lplu_state_T123, false, 0x2E, gorv_gearlok_on, 0x4, 0x1},
           Case{gorv_set_d3_lplu_state_T123, false, 0x2E, gorv_gearlok_off, 0x5, 0x0},
           Case{gorv_set_d3_lplu_state_T123, false, 0x2E, gorv_gearlok_default, 0x5, 0x1},
           Case{gorv_set_d0_lplu_state_T123, true, 0x2E, gorv_gearlok_default, 0x1, 0x2},
           Case{gorv_set_d0_lplu_state_T123, false, 0x2E, gorv_gearlok_on, 0x2, 0x1},
       }) {
    SCOPED_TRACE(testing::Message() << c.active << " " << c.advertised << " " << c.gearlok);
    CardWrite(GORV_PHY_PM, c.start);
    hw_.phy.autoneg_advertised = c.advertised;
    hw_.phy.gearlok = c.gearlok;
    EXPECT_EQ(c.set(&hw_, c.active), GORV_OK);
    EXPECT_EQ(Reg(GORV_PHY_PM), c.written);
  }
}

TEST_F(StatusTest, HardwareResetPulsesCtrlUnlessFirmwareBlocksIt) {
  SetUp(Card(kT111));
  hw_.phy.ops.check_reset_block = gorv_check_reset_block_generic;
  hw_.phy.ops.get_cfg_done = gorv_get_cfg_done_generic;
  hw_.phy.reset_delay_us = 100;
  CardWrite(GORV_MANC, GORV_MANC_BLK_PHY_RST_ON_IDE);
  ClearLog();
  // A blocked reset is answered with GORV_OK, and the block is checked before the semaphore is
  // taken, so there is nothing to release.
  EXPECT_EQ(gorv_phy_hw_reset_generic(&hw_), GORV_OK);
  EXPECT_TRUE(WritesTo(GORV_CTRL).empty());
  EXPECT_EQ(semaphore.taken, 0);

  CardWrite(GORV_MANC, 0);
  const UINT32 ctrl = Reg(GORV_CTRL);
  const uint64_t start = Now();
  EXPECT_EQ(gorv_phy_hw_reset_generic(&hw_), GORV_OK);
  // The reset bit is added to the value read from CTRL and the same value is then written back, so
  // the other CTRL bits hold through the pulse.
  EXPECT_EQ(WritesTo(GORV_CTRL),
            (std::vector<Write>{{GORV_CTRL, ctrl | GORV_CTRL_PHY_RST}, {GORV_CTRL, ctrl}}));
  // The waits add up to 100 us of the record's reset delay, a further 150 us, and the 10 ms of
  // gorv_get_cfg_done_generic: at least 10.25 ms.
  EXPECT_GE(Now() - start, (100u + 150u) * 1000 + 10000000);
  EXPECT_EQ(semaphore.taken, 1);
  EXPECT_EQ(semaphore.given, 1);
  EXPECT_TRUE(Transactions().empty());

  // A semaphore not obtained: no reset.
  semaphore.answer = GORV_ERR_SWFW_SYNC;
  ClearLog();
  EXPECT_EQ(gorv_phy_hw_reset_generic(&hw_), GORV_ERR_SWFW_SYNC);
  EXPECT_TRUE(WritesTo(GORV_CTRL).empty());
}

TEST_F(StatusTest, HardwareResetOfTheFpgaModelSetsRegister24) {
  SetUp(Card(kT111));
  // The flag and the identifier are set in the record only; the card is still a T111 and the
  // function goes by the record.
  hw_.mac.is_fpga = true;
  hw_.phy.id = PHY_ID_M88_CD0;
  ASSERT_EQ(gorv_phy_hw_reset_generic(&hw_), GORV_OK);
  // The complete traffic of this reset: a single write, with no read of the register first.
  EXPECT_EQ(Transactions(), (std::vector<Mdio>{W(1, 24, 0x4104)}));
}

TEST_F(StatusTest, SoftwareAndDspResets) {
  SetUp(Card(kT111));
  PhySet(0, 0x1140);
  ASSERT_EQ(gorv_phy_sw_reset_generic(&hw_), GORV_OK);
  ASSERT_EQ(gorv_phy_reset_dsp_generic(&hw_), GORV_OK);
  // The software reset keeps the register and adds bit 15: 0x1140 | 0x8000 = 0x9140. The DSP reset
  // writes register 30 blindly, on and then off again, and does not choose a page in register 29,
  // so that is up to its caller.
  EXPECT_EQ(Transactions(), (std::vector<Mdio>{R(1, 0), W(1, 0, 0x9140), W(1, 30, 0x00C1),
                                               W(1, 30, 0x0000)}));
  // Empty slots: nothing to do.
  hw_.phy.ops.read_reg = nullptr;
  hw_.phy.ops.write_reg = nullptr;
  ClearLog();
  EXPECT_EQ(gorv_phy_sw_reset_generic(&hw_), GORV_OK);
  EXPECT_EQ(gorv_phy_reset_dsp_generic(&hw_), GORV_OK);
  EXPECT_TRUE(Transactions().empty());
}

// The PHQ-3 script's writes, as the write slot sees them; the slot fails.
std::vector<std::pair<UINT32, UINT16>> script;
// It fails after recording, so the script can reach its full 32 entries only if it ignores the
// status of each write.
GORV_STATUS RecordFailing(gorv_hw*, UINT32 offset, UINT16 data) {
  script.emplace_back(offset, data);
  return GORV_ERR_PHY;
}

TEST(PhyScriptTest, Phq3ScriptWritesItsPairsInOrderWhateverFails) {
  // A bare record without a card: the write slot is the one thing installed, so the script has to
  // manage without reading any register.
  gorv_hw hw{};
  hw.phy.ops.write_reg = RecordFailing;
  script.clear();
  EXPECT_EQ(gorv_phy_init_script_phq3(&hw), GORV_OK);
  ASSERT_EQ(script.size(), 32u);
  EXPECT_EQ(script.front(), (std::pair<UINT32, UINT16>{0x2F5B, 0x9018}));
  // Four spots, first, eleventh, twenty-fourth and last, pin the order. Register 0 is written at
  // two of them: 0x0140 has auto-negotiation off, and the closing 0x1340 switches it on and
  // restarts it.
  EXPECT_EQ(script[10], (std::pair<UINT32, UINT16>{0x0000, 0x0140}));
  EXPECT_EQ(script[23], (std::pair<UINT32, UINT16>{0x1895, 0x0003}));
  EXPECT_EQ(script.back(), (std::pair<UINT32, UINT16>{0x0000, 0x1340}));
}

TEST_F(StatusTest, PowerUpAndDownFlipRegisterZeroBitEleven) {
  SetUp(Card(kT111));
  PhySet(0, 0x1140);
  gorv_power_down_phy_copper(&hw_);
  // Bit 11 is added to the value found, 0x1140 | 0x0800 = 0x1940, and power-up takes just that bit
  // away again, so speed and duplex settings survive the cycle.
  EXPECT_EQ(PhyGet(0), 0x1940);
  gorv_power_up_phy_copper(&hw_);
  EXPECT_EQ(PhyGet(0), 0x1140);
  // A failed read counts as 0.
  model().phys().SetMdicError(0, true);
  ClearLog();
  gorv_power_down_phy_copper(&hw_);
  EXPECT_EQ(Transactions().back(), W(1, 0, 0x0800));
}

TEST_F(StatusTest, LinkStallWorkaroundOnTheT146AtGigabit) {
  SetUp(Partner(kVnq, 0x2F, PHY_ID_T146_1));
  Use(gorv_read_phy_reg_xj, gorv_write_phy_reg_xj);
  Wait(1000000);
  const uint64_t start = Now();
  ASSERT_EQ(gorv_link_stall_workaround_xj(&hw_), GORV_OK);
  EXPECT_GE(Now() - start, 200000000u);
  const std::vector<Mdio> t = Transactions();
  ASSERT_GE(t.size(), 2u);
  // The workaround sets bit 2 of register 16 and then clears it, with bit 10 kept set through both
  // writes. One more command lies between the two, so the first write is found third from the end.
  // The 200 ms wait checked above comes on top of the simulated access times.
  EXPECT_EQ(t[t.size() - 3], W(1, 16, 0x0404));
  EXPECT_EQ(t.back(), W(1, 16, 0x0400));
  EXPECT_EQ(PhyGet(16, 776), 0x0400);
  // In loopback, on another PHY kind, or below 1000 Mb/s: nothing.
  PhySet(0, 0x4140);
  ClearLog();
  ASSERT_EQ(gorv_link_stall_workaround_xj(&hw_), GORV_OK);
  EXPECT_EQ(Transactions().size(), 1u);
  hw_.phy.type = gorv_phy_T145;
  ClearLog();
  ASSERT_EQ(gorv_link_stall_workaround_xj(&hw_), GORV_OK);
  EXPECT_TRUE(Transactions().empty());
}

TEST_F(StatusTest, LinkStallWorkaroundWaitsNotBelowGigabit) {
  // The partner offers at most 100 Mb/s, so the function stops once it has read the speed, without
  // the pulse on register 16 that the gigabit case makes.
  SetUp(Partner(kVnq, 0x0F, PHY_ID_T146_1));
  Use(gorv_read_phy_reg_xj, gorv_write_phy_reg_xj);
  Wait(1000000);
  ASSERT_EQ(gorv_link_stall_workaround_xj(&hw_), GORV_OK);
  // Register 0, then the page and register 17: no fix.
  EXPECT_EQ(Transactions().size(), 3u);
}

TEST_F(StatusTest, ConfigurationDoneWaitsTenMilliseconds) {
  SetUp(Card(kT111));
  const uint64_t start = Now();
  EXPECT_EQ(gorv_get_cfg_done_generic(&hw_), GORV_OK);
  EXPECT_GE(Now() - start, 10000000u);
  // The 10 us margin keeps the wait at ten milliseconds and rules out a further delay or a poll
  // after it.
  EXPECT_LT(Now() - start, 10010000u);
}

}  // namespace
}  // namespace gorvphytest
