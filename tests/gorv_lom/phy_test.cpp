// The T142 behind the T130: paged access through register 22 or 29, the
// checked selection, copper set-up, the interconnect's reconfiguration at
// link-up, forced speed, cable length, the identifier and power-down.
#include <gtest/gtest.h>

#include <vector>

#include "../../sim/devices/taviphy.h"
#include "casenames.h"
#include "lomtest.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_phy.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_t130lan.h"
#include "module0/gorv_t130lan_regs.h"

namespace gorv_lom_phy_test {

using namespace gorvlomtest;

constexpr uint64_t kMdic = 0x0020;

TEST_F(GorvLomTest, APagedRegisterIsSelectedThroughRegister22OrFor30And31Through29) {
  struct Case {
    UINT32 offset;
    UINT32 select;
    UINT16 page;
    UINT32 reg;
  };
  // An offset is page << 5 | register, so 85 is 2 * 32 + 21 and 0x3E is 32 + 30. Registers 30 and
  // 31 take their page from register 29, the others from 22. The last row shows that a page 0
  // register is selected explicitly too.
  const Case cases[] = {
      {0x3E, 29, 1, 30},       // page 1 register 30
      {0x1F, 29, 0, 31},       // page 0 register 31
      {85, 22, 2, 21},         // page 2 register 21
      {6192, 22, 193, 16},     // page 193 register 16
      {GORV_PHY_AUTONEG_ADV, 22, 0, 4},
  };
  ASSERT_EQ(Start(), GORV_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    ClearLog();
    // The data depends on the offset, so a value left by another case cannot pass for this one.
    const auto data = static_cast<UINT16>(0x1000 + c.offset);
    ASSERT_EQ(gorv_write_phy_reg_t142_t130lan(&hw_, c.offset, data), GORV_OK);
    const std::vector<uint32_t> mdic = WritesTo(kMdic);
    // One access is exactly two MDIC writes, the page selection and then the data.
    ASSERT_EQ(mdic.size(), 2u);
    // The mask drops the bits above 25 and leaves bit 21, the register from bit 16 up and the data
    // in the low half. For offset 85 the first write carries register 22 with 2, and the second
    // register 21 with 0x1055.
    EXPECT_EQ(mdic[0] & 0x03FFFFFF, 1u << 21 | c.select << 16 | c.page);
    EXPECT_EQ(mdic[1] & 0x03FFFFFF, 1u << 21 | c.reg << 16 | data);
    // Read from the card's side first, so an error shared by the write and read functions cannot
    // hide.
    EXPECT_EQ(Phy(c.offset), data);
    UINT16 read = 0;
    ASSERT_EQ(gorv_read_phy_reg_t142_t130lan(&hw_, c.offset, &read), GORV_OK);
    EXPECT_EQ(read, data);
    EXPECT_EQ(Reg(GORV_SW_FW_SYNC), 0u) << "the PHY claim given back";
  }
}

// With mdic_wa_enable a selection that does not take fails the access
// before the register is touched; without it the access lands on the page
// that stayed.
TEST_F(GorvLomTest, ACheckedSelectionThatDoesNotReadBackFailsTheAccess) {
  struct Case {
    bool checked;
    bool dropped;
    GORV_STATUS status;
    uint16_t page_2;  // PHY 85 afterwards
    uint16_t page_0;  // register 21 of page 0 afterwards
    // The least simulated time the access has to take, in microseconds.
    uint64_t min_us;
  };
  // A checked selection that takes costs at least 600 us and writes page 2. A checked one that is
  // dropped fails with both registers still 0. An unchecked one that is dropped answers GORV_OK,
  // but 0x00AA lands in register 21 of page 0.
  const Case cases[] = {
      {true, false, GORV_OK, 0x00AA, 0, 600},
      {true, true, GORV_ERR_PHY, 0, 0, 200},
      {false, true, GORV_OK, 0, 0x00AA, 0},
  };
  ASSERT_EQ(Start(), GORV_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.checked << c.dropped);
    SetPhy(85, 0);
    SetPhy(21, 0);
    // The drop is lifted before page 0 is selected, because a drop left from the case before would
    // swallow that selection as well. Page 0 is then the page that stays if the selection under
    // test is dropped.
    model().phys().SetPageSelectDropped(0, false);
    ASSERT_EQ(gorv_write_phy_reg_mdic(&hw_, GORV_T142_PAGE_SELECT, 0), GORV_OK);
    hw_.dev_spec._t130lan.mdic_wa_enable = c.checked;
    model().phys().SetPageSelectDropped(0, c.dropped);
    const uint64_t start = Now();
    EXPECT_EQ(gorv_write_phy_reg_t142_t130lan(&hw_, 85, 0x00AA), c.status);
    // The clock counts nanoseconds, hence the factor of 1000.
    EXPECT_GE(Now() - start, c.min_us * 1000);
    EXPECT_EQ(Phy(85), c.page_2);
    EXPECT_EQ(Phy(21), c.page_0);
    EXPECT_EQ(Reg(GORV_SW_FW_SYNC), 0u);
  }
}

TEST_F(GorvLomTest, TheCableLengthComesFromItsClassInTheTable) {
  struct Case {
    uint16_t reading;  // PHY 186
    GORV_STATUS status;
    UINT16 min;
    UINT16 max;
    UINT16 length;
  };
  // The class is the low three bits of the reading, so 0xFFF5 is class 5. The length is the middle
  // of the range rounded down: (60 + 115) / 2 = 87 and (60 + 255) / 2 = 157. Classes 6 and 7 fail
  // and store nothing.
  const Case cases[] = {
      {0, GORV_OK, 0, 60, 30},          {1, GORV_OK, 60, 115, 87},
      {3, GORV_OK, 150, 180, 165},      {0xFFF5, GORV_OK, 60, 255, 157},  // class 5
      {6, GORV_ERR_PHY, 0, 0, 0},       {7, GORV_ERR_PHY, 0, 0, 0},
  };
  ASSERT_EQ(Start(), GORV_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reading);
    // Zeroed for each case, so the failing classes are seen to leave the fields alone and not to
    // show the case before.
    hw_.phy.min_cable_length = hw_.phy.max_cable_length = hw_.phy.cable_length = 0;
    SetPhy(GORV_T142_CABLE, c.reading);
    EXPECT_EQ(gorv_get_cable_length(&hw_), c.status);
    EXPECT_EQ(hw_.phy.min_cable_length, c.min);
    EXPECT_EQ(hw_.phy.max_cable_length, c.max);
    EXPECT_EQ(hw_.phy.cable_length, c.length);
  }
}

TEST_F(GorvLomTest, AnotherPhyIdentifierFailsTheSetUp) {
  hwxsim::TaviConfig config = LomCard();
  config.phy = {{.identifier = 0x01410C50}};
  EXPECT_EQ(Start(config), GORV_ERR_PHY);
  // The identifier read from the PHY stays in the record even though the set-up fails.
  EXPECT_EQ(hw_.phy.id, 0x01410C50u);
}

// ---------------------------------------------------------------------------
// Link-up reconfiguration, by the speed the partner offers.

struct LinkCase {
  const char* name;
  uint16_t partner_speeds;
  UINT16 speed;
  UINT16 duplex;
  uint16_t leskar_16;
  UINT32 gap;
  // Expected state of bit 11 in PHY 6192: set for half duplex, clear for full.
  bool bit_11;
};
// Each partner offers a single speed and duplex, so the outcome of the negotiation is fixed. Below
// gigabit the Leskar register reads 4 and the gap 9, at gigabit 0 and 8; the duplex changes
// neither.
const LinkCase linkCases[] = {
    {"1000 full", 0x20, 1000, GORV_FULL_DUPLEX, 0, 8, false},
    {"100 half", 0x04, 100, GORV_HALF_DUPLEX, 4, 9, true},
    {"100 full", 0x08, 100, GORV_FULL_DUPLEX, 4, 9, false},
    {"10 half", 0x01, 10, GORV_HALF_DUPLEX, 4, 9, true},
};

class GorvLomLinkTest : public GorvLomTest, public testing::WithParamInterface<LinkCase> {};

TEST_P(GorvLomLinkTest, TheInterconnectAndGapFollowTheLinkAndPhy6192Bit11TheDuplex) {
  const LinkCase& c = GetParam();
  hwxsim::TaviConfig config = LomCard();
  config.partner = {{.speeds = c.partner_speeds}};
  ASSERT_EQ(Start(config), GORV_OK);
  // Bit 11 starts opposite to what the case expects, so the call has to change it. Bit 0 starts
  // set and must come through: 0x0001 becomes 0x0801 for half duplex and the reverse for full.
  SetPhy(GORV_T142_REG6192, c.bit_11 ? 0x0001 : 0x0801);
  // Gives the simulated link time to come up before its speed is asked for.
  Wait(kMillisecond);
  UINT16 speed = 0;
  UINT16 duplex = 0;
  ASSERT_EQ(gorv_get_link_up_info_t130lan(&hw_, &speed, &duplex), GORV_OK);
  EXPECT_EQ(speed, c.speed);
  EXPECT_EQ(duplex, c.duplex);
  EXPECT_EQ(Leskar(GORV_LSKR_T130_SPEED), c.leskar_16);
  EXPECT_EQ(Reg(0x0410) & 0x3FF, c.gap);
  EXPECT_EQ(Phy(GORV_T142_REG6192), c.bit_11 ? 0x0801 : 0x0001);
}

INSTANTIATE_TEST_SUITE_P(Speeds, GorvLomLinkTest, testing::ValuesIn(linkCases),
                         casenames::ByName());

// ---------------------------------------------------------------------------
// Copper set-up.

struct CopperCase {
  const char* name;
  UINT8 mdix;
  bool polarity_off;
  bool managed;  // firmware in manageability mode 3
  bool reset_disable;
  // The value of the first write to the register. It is 0 in the row with resets disabled, where
  // no write is expected and the value goes unused.
  uint16_t pscr;  // PHY 16 as written (bits 6:5 and 1)
};
const CopperCase copperCases[] = {
    {"automatic", 0, false, false, false, GORV_T142_PSCR_AUTO},
    {"MDI, polarity off", 1, true, false, false,
     GORV_T142_PSCR_MDI | GORV_T142_PSCR_POLARITY_OFF},
    {"MDI-X, managed", 2, false, true, false, GORV_T142_PSCR_MDIX},
    {"reset disabled", 0, false, false, true, 0},
};

class GorvLomCopperTest : public GorvLomTest, public testing::WithParamInterface<CopperCase> {};

TEST_P(GorvLomCopperTest, TheCopperSetUpPreparesTheInterconnectAndTheT142) {
  const CopperCase& c = GetParam();
  hwxsim::TaviConfig config = LomCard();
  if (c.managed) config.firmware = {.present = true, .mode = 3};
  config.partner = {{.present = false}};  // no link-up reconfiguration
  ASSERT_EQ(Start(config), GORV_OK);
  hw_.phy.mdix = c.mdix;
  hw_.phy.disable_polarity_correction = c.polarity_off;
  hw_.phy.reset_disable = c.reset_disable;
  hw_.mac.autoneg = true;
  // Both bits start set so that clearing them can be seen. The PHY values below likewise start
  // different from what the set-up should leave.
  CardWrite(GORV_CTRL_EXT, 0x3u << 22);
  SetPhy(GORV_T142_PSCR, 0x0062);  // automatic crossover, polarity off
  SetPhy(GORV_T142_REG26, 0x2000);
  SetPhy(GORV_T142_REG6192, 0x0801);
  ClearLog();
  ASSERT_EQ(gorv_setup_copper_link_t130lan(&hw_), GORV_OK);

  EXPECT_EQ(Reg(GORV_CTRL) & (GORV_CTRL_SLU | GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX), GORV_CTRL_SLU);
  EXPECT_EQ(Reg(GORV_CTRL_EXT) & 0x3u << 22, 0u);
  EXPECT_EQ(Leskar(GORV_LSKR_T130_REG4), 0xFFFF);
  EXPECT_EQ(Leskar(GORV_LSKR_T130_REG9) & 0x3F, 0x3F);
  EXPECT_NE(Leskar(GORV_LSKR_T130_REG2) & 0x10, 0);
  EXPECT_EQ(Leskar(GORV_LSKR_T130_REG0), 0x0808);
  EXPECT_NE(Leskar(GORV_LSKR_T130_REG31) & 0x2000, 0);

  // The first write to each register is the one compared, as it shows the set-up's own choice
  // whatever follows it.
  const std::vector<uint16_t> pscr = PhyWritesTo(GORV_T142_PSCR);
  const std::vector<uint16_t> mac_ctrl = PhyWritesTo(GORV_T142_MAC_CTRL);
  // With reset_disable neither register is written, while the interconnect checks above and the
  // register 26 check below hold in either case.
  if (c.reset_disable) {
    EXPECT_TRUE(pscr.empty());
    EXPECT_TRUE(mac_ctrl.empty());
  } else {
    ASSERT_FALSE(pscr.empty());
    EXPECT_EQ(pscr.front(), c.pscr);
    ASSERT_FALSE(mac_ctrl.empty());
    EXPECT_EQ(mac_ctrl.front() & 0x17, 0x17);
    const std::vector<uint16_t> control = PhyWritesTo(GORV_PHY_CONTROL);
    ASSERT_FALSE(control.empty());
    // New values in these registers take effect through a PHY reset, so the first write to the
    // control register has to carry the reset bit.
    EXPECT_NE(control.front() & GORV_MII_CR_RESET, 0) << "committed by a reset";
  }
  // One write of 0 is expected with or without a commit; the bit preset above must not survive.
  EXPECT_EQ(PhyWritesTo(GORV_T142_REG26), std::vector<uint16_t>{0});
  // Unless the firmware manages the port: 6196 bit 0 set, 6192 bit 11
  // cleared (a commit has reset the PHY's registers before they are read).
  const std::vector<uint16_t> none;
  EXPECT_EQ(PhyWritesTo(GORV_T142_REG6196), c.managed ? none : std::vector<uint16_t>{0x0001});
  // Without a commit the preset 0x0801 is still there, and clearing bit 11 gives 0x0001. After a
  // commit the register reads its reset value instead, so 0x0000 is written.
  const uint16_t reg6192 = c.reset_disable ? 0x0001 : 0x0000;
  EXPECT_EQ(PhyWritesTo(GORV_T142_REG6192), c.managed ? none : std::vector<uint16_t>{reg6192});
  EXPECT_EQ(PhyWritesTo(GORV_T142_REG6226), std::vector<uint16_t>{0x0010});
}

INSTANTIATE_TEST_SUITE_P(Settings, GorvLomCopperTest, testing::ValuesIn(copperCases),
                         casenames::ByName());

// ---------------------------------------------------------------------------
// Forced speed and power-down.

TEST_F(GorvLomTest, ForcingASpeedSetsTheT142sMacSpeedFor10Or100) {
  struct Case {
    UINT8 forced;  // mac.forced_speed_duplex
    uint16_t speed_field;
  };
  // Flags 0x1 and 0x2 take speed field 4, 0x4 and 0x8 take 5. With bit 4 added, the value written
  // is 0x14 or 0x15.
  const Case cases[] = {{0x1, 4}, {0x2, 4}, {0x4, 5}, {0x8, 5}};
  ASSERT_EQ(Start(), GORV_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forced);
    MarkMessages();
    ClearLog();
    hw_.mac.forced_speed_duplex = c.forced;
    // The low three bits start at 7, which is neither expected field, so a speed field that was
    // not replaced would show.
    SetPhy(GORV_T142_MAC_CTRL, 0x0007);
    SetPhy(GORV_T142_PSCR, 0x0060);
    ASSERT_EQ(gorv_phy_force_speed_duplex_t130lan(&hw_), GORV_OK);
    // The preset 0x0060 has both crossover bits set, and forcing a speed writes them back as 0.
    EXPECT_EQ(PhyWritesTo(GORV_T142_PSCR), std::vector<uint16_t>{0});
    EXPECT_NE(Detail().find("T142 PSCR: 0"), std::string::npos);
    const std::vector<uint16_t> control = PhyWritesTo(GORV_PHY_CONTROL);
    // A single control write carries both the reset and the forced mode, with autonegotiation off.
    ASSERT_EQ(control.size(), 1u);
    EXPECT_NE(control.front() & GORV_MII_CR_RESET, 0);
    EXPECT_EQ(control.front() & GORV_MII_CR_AUTO_NEG_EN, 0);
    EXPECT_EQ(PhyWritesTo(GORV_T142_MAC_CTRL),
              std::vector<uint16_t>{static_cast<uint16_t>(c.speed_field | 0x10)});
  }
}

TEST_F(GorvLomTest, AForcedLinkThatNeverComesResetsTheDspAndWaitsAgain) {
  hwxsim::TaviConfig config = LomCard();
  // With no partner the link stays down, so both waits run to their end.
  config.partner = {{.present = false}};
  ASSERT_EQ(Start(config), GORV_OK);
  hw_.mac.forced_speed_duplex = 0x8;
  // Without this flag the function is not asked to wait for the link, and the DSP path would not
  // be reached.
  hw_.phy.autoneg_wait_to_complete = true;
  const uint64_t start = Now();
  // A link that never comes is not an error here: the answer is still GORV_OK.
  ASSERT_EQ(gorv_phy_force_speed_duplex_t130lan(&hw_), GORV_OK);
  // Two waits of 20 tries at 100 ms make 4000 ms; the bound leaves one try of slack.
  EXPECT_GE(Now() - start, 3900 * kMillisecond) << "two waits of 20 tries 100 ms apart";
  EXPECT_NE(Detail().find("Waiting for forced speed/duplex link on T142 phy."), std::string::npos);
  // Offset 30 is page 0 register 30, so its page goes through register 29, and PhyWrites leaves
  // those selections out.
  EXPECT_EQ(PhyWritesTo(30), (std::vector<uint16_t>{0x00C1, 0})) << "the DSP reset";
  EXPECT_EQ(PhyWritesTo(GORV_T142_MAC_CTRL).size(), 1u) << "the speed field written last";
}

struct PowerCase {
  const char* name;
  bool managed;
  bool reset_blocked;  // MANC bit 18
  bool powered_down;
};
// The PHY loses power in the plain row alone; either firmware management or the reset block is
// enough to keep it up.
const PowerCase powerCases[] = {
    {"plain", false, false, true},
    {"managed", true, false, false},
    {"PHY resets blocked", false, true, false},
};

class GorvLomPowerTest : public GorvLomTest, public testing::WithParamInterface<PowerCase> {};

TEST_P(GorvLomPowerTest, ThePhyIsPoweredDownOnlyWithoutManageabilityOrAResetBlock) {
  const PowerCase& c = GetParam();
  hwxsim::TaviConfig config = LomCard();
  if (c.managed) config.firmware = {.present = true, .mode = 3};
  ASSERT_EQ(Start(config), GORV_OK);
  // Set after Start, so the set-up itself runs without the block and just the power-down meets it.
  if (c.reset_blocked) CardWrite(GORV_MANC, GORV_MANC_BLK_PHY_RST_ON_IDE);
  gorv_power_down_phy(&hw_);
  // Looks at the power-down bit in the PHY itself, since gorv_power_down_phy is called without a
  // result to check.
  EXPECT_EQ((Phy(GORV_PHY_CONTROL) & GORV_MII_CR_POWER_DOWN) != 0, c.powered_down);
}

INSTANTIATE_TEST_SUITE_P(Cases, GorvLomPowerTest, testing::ValuesIn(powerCases),
                         casenames::ByName());

}  // namespace gorv_lom_phy_test
