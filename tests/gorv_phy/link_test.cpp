// Copper link set-up on the simulated PHYs: the advertisement and the
// restart of auto-negotiation, the auto-negotiation wait and the link poll,
// forced speed and duplex in the PHY and CTRL, the M88 wait and clock
// restore, each PHY kind's copper set-up and master/slave resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "casenames.h"
#include "gorvphytest.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_mac.h"

namespace gorvphytest {
namespace {

// The commit, reset and low-power slots the tests install: they count.
struct Slots {
  // Counts the set-up's calls to the PHY table's commit slot. The functions that install such
  // counters do no PHY work, so a test sees the set-up's own register traffic without that of a
  // real commit or reset.
  int commits = 0;
  int resets = 0;
  int d3_off = 0;
  int d0_off = 0;
};
Slots slots;
GORV_STATUS CountCommit(gorv_hw*) {
  ++slots.commits;
  return GORV_OK;
}
GORV_STATUS CountReset(gorv_hw*) {
  ++slots.resets;
  return GORV_OK;
}
GORV_STATUS CountD3(gorv_hw*, bool active) {
  // A call that turns the state on adds nothing, so d3_off stands for the number of times
  // low-power link-up was switched off, not for the number of calls.
  slots.d3_off += active ? 0 : 1;
  return GORV_OK;
}
GORV_STATUS CountD0(gorv_hw*, bool active) {
  slots.d0_off += active ? 0 : 1;
  return GORV_OK;
}

class LinkTest : public GorvPhyTest {
 protected:
  // The counters are one global shared by the tests, so they are zeroed here first. SetUp has to
  // run before the slots are filled, since it sets up the record's tables. The mask 0x2F allows 10
  // and 100 Mb/s in both duplexes (bits 3:0) and 1000 full (0x20), but not 1000 half (0x10).
  void SetUpLink(const hwxsim::TaviConfig& config) {
    slots = {};
    SetUp(config);
    hw_.phy.ops.commit = CountCommit;
    hw_.phy.ops.reset = CountReset;
    hw_.phy.ops.set_d3_lplu_state = CountD3;
    hw_.phy.ops.set_d0_lplu_state = CountD0;
    hw_.phy.autoneg_mask = 0x2F;
  }

  // The registers the transactions wrote, in order.
  std::vector<uint32_t> WrittenRegisters() {
    // This covers what the port was given since the log was last cleared, so a test that checks an
    // exact list across several calls has to call ClearLog between them. PhySet works on the
    // card's side and adds nothing here.
    std::vector<uint32_t> registers;
    for (const Mdio& t : Transactions())
      if (t.write) registers.push_back(t.reg);
    return registers;
  }
  // Reads count as well as writes, so a false answer means that the register was left out of the
  // traffic altogether.
  bool Touched(uint32_t reg) {
    for (const Mdio& t : Transactions())
      if (t.reg == reg) return true;
    return false;
  }
};

// A card whose partner never brings the link up.
hwxsim::TaviConfig NoPartner(UINT16 device, uint32_t identifier = 0) {
  // With no partner present a wait for link or auto-negotiation can only end by running out, which
  // makes its rounds and its length on the simulated clock measurable.
  hwxsim::TaviConfig config = Card(device, identifier);
  config.partner = {{.present = false}};
  return config;
}

// Bits 8:5 of register 4, the advertisement register: 10 half, 10 full, 100 half and 100 full.
constexpr uint16_t kSpeeds10100 = 0x01E0;

// The request 0x10 (1000 half) and the mask 0x2F have no bit in common, so 0x10 & 0x2F is 0 and
// the whole mask is taken instead. Registers 4 and 9 start at 0 so that the exact values compared
// below come from the call alone.
TEST_F(LinkTest, AutonegAdvertisesTheMaskWhenMaskingLeavesNothing) {
  SetUpLink(Card(kT111));
  PhySet(4, 0);
  PhySet(9, 0);
  hw_.phy.autoneg_advertised = 0x10;
  hw_.fc.current_mode = gorv_fc_full;
  ASSERT_EQ(gorv_copper_link_autoneg(&hw_), GORV_OK);
  EXPECT_EQ(hw_.phy.autoneg_advertised, 0x2F);
  EXPECT_EQ(PhyGet(4), kSpeeds10100 | GORV_PHY_NWAY_PAUSE | GORV_PHY_NWAY_ASM_DIR);
  EXPECT_EQ(PhyGet(9), GORV_CR_1000T_FD_CAPS);
  EXPECT_TRUE(hw_.mac.get_link_status);
  // The restart: auto-negotiation enabled and restarted in register 0.
  const Mdio last = Transactions().back();
  EXPECT_EQ(last.reg, 0u);
  EXPECT_EQ(last.data & (GORV_MII_CR_AUTO_NEG_EN | GORV_MII_CR_RESTART_AUTO_NEG),
            GORV_MII_CR_AUTO_NEG_EN | GORV_MII_CR_RESTART_AUTO_NEG);
}

// Here the set-up function is called directly, so the fallback to the mask seen in the test before
// does not take place. Both registers start with their speed bits set, which shows that the old
// advertisement is cleared and not merely added to.
TEST_F(LinkTest, AdvertisementAloneWithHalfGigabitAdvertisesNoSpeed) {
  SetUpLink(Card(kT111));
  PhySet(4, kSpeeds10100);
  PhySet(9, GORV_CR_1000T_FD_CAPS | GORV_CR_1000T_HD_CAPS);
  hw_.phy.autoneg_advertised = 0x10;
  hw_.fc.current_mode = gorv_fc_none;
  ASSERT_EQ(gorv_phy_setup_autoneg(&hw_), GORV_OK);
  EXPECT_EQ(PhyGet(4) & (kSpeeds10100 | GORV_PHY_NWAY_PAUSE | GORV_PHY_NWAY_ASM_DIR), 0);
  EXPECT_EQ(PhyGet(9) & (GORV_CR_1000T_FD_CAPS | GORV_CR_1000T_HD_CAPS), 0);
}

TEST_F(LinkTest, WithoutGigabitInTheMaskRegisterNineIsNeverTouched) {
  SetUpLink(Card(kT111));
  // The mask lacks 0x20 while the request 0x2F still has it. The mask decides whether register 9
  // is used, so the register is not even read.
  hw_.phy.autoneg_mask = 0x0F;
  hw_.phy.autoneg_advertised = 0x2F;
  ASSERT_EQ(gorv_phy_setup_autoneg(&hw_), GORV_OK);
  EXPECT_EQ(PhyGet(4) & kSpeeds10100, kSpeeds10100);
  EXPECT_FALSE(Touched(9));
}

// Receive-only pause cannot be expressed on its own in the two advertisement bits, so
// gorv_fc_rx_pause is advertised like full. Transmit-only sets just the direction bit. A value
// outside the enumeration, such as 7, and the unresolved default are both refused.
TEST_F(LinkTest, PauseBitsFollowTheFlowControlMode) {
  SetUpLink(Card(kT111));
  struct Case {
    UINT32 mode;
    GORV_STATUS status;
    uint16_t pause;
  };
  constexpr uint16_t kBoth = GORV_PHY_NWAY_PAUSE | GORV_PHY_NWAY_ASM_DIR;
  for (const Case& c : {Case{gorv_fc_none, GORV_OK, 0}, Case{gorv_fc_rx_pause, GORV_OK, kBoth},
                        Case{gorv_fc_tx_pause, GORV_OK, GORV_PHY_NWAY_ASM_DIR},
                        Case{gorv_fc_full, GORV_OK, kBoth}, Case{7, GORV_ERR_CONFIG, 0},
                        Case{gorv_fc_default, GORV_ERR_CONFIG, 0}}) {
    SCOPED_TRACE(c.mode);
    // Both bits start set, so that the modes needing fewer of them must clear what they find: with
    // gorv_fc_tx_pause the symmetric bit has to go and the direction bit has to stay.
    PhySet(4, kBoth);
    ClearLog();
    hw_.fc.current_mode = static_cast<gorv_fc_mode>(c.mode);
    hw_.phy.autoneg_advertised = 0x2F;
    ASSERT_EQ(gorv_phy_setup_autoneg(&hw_), c.status);
    // A refused mode must leave the PHY as it was, so the mode has to be judged before the first
    // register write. Reads are not ruled out by this check.
    if (c.status != GORV_OK) {
      EXPECT_TRUE(WrittenRegisters().empty());
      continue;
    }
    EXPECT_EQ(PhyGet(4) & kBoth, c.pause);
  }
}

TEST_F(LinkTest, AutonegWaitTimesOutWithoutError) {
  SetUpLink(NoPartner(kT111));
  const uint64_t start = Now();
  EXPECT_EQ(gorv_wait_autoneg(&hw_), GORV_OK);
  // The wait gives up after 45 rounds. Each reads the status register twice, which makes 90
  // commands, and then waits 100 ms, so the whole takes at least 4.5 s of simulated time. Running
  // out is not reported as an error, so the caller has to look for link itself.
  EXPECT_EQ(Transactions().size(), 90u);
  EXPECT_GE(Now() - start, 45u * 100000000);
  // Auto-negotiation done: the wait ends at once; an empty slot waits not.
  ClearLog();
  hw_.phy.ops.read_reg = nullptr;
  EXPECT_EQ(gorv_wait_autoneg(&hw_), GORV_OK);
  EXPECT_TRUE(Transactions().empty());
}

TEST_F(LinkTest, RestartWaitsForAutonegWhenAsked) {
  SetUpLink(Card(kT111));
  hw_.phy.autoneg_advertised = 0x2F;
  // This makes the restart wait inside gorv_copper_link_autoneg. The single poll round with
  // interval 0 afterwards can therefore find the link without any waiting of its own.
  hw_.phy.autoneg_wait_to_complete = true;
  ASSERT_EQ(gorv_copper_link_autoneg(&hw_), GORV_OK);
  bool link = false;
  ASSERT_EQ(gorv_phy_has_link_generic(&hw_, 1, 0, &link), GORV_OK);
  EXPECT_TRUE(link);
}

// Below 1000 us the interval is waited as it is; from there on it is cut to whole milliseconds, so
// 1500 us becomes 1 ms. For 999 us three rounds take 3 * (999000 + 100000) = 3297000 ns. The upper
// bound leaves 20 us for the rest of the work.
TEST_F(LinkTest, LinkPollWaitsItsIntervalInMillisecondsFromOneMillisecond) {
  SetUpLink(NoPartner(kT111));
  struct Case {
    UINT32 interval_us;
    uint64_t wait_ns;  // per round
  };
  // Each round reads register 1 twice (50 us each).
  for (const Case& c : {Case{999, 999000}, Case{1500, 1000000}, Case{2000, 2000000}}) {
    SCOPED_TRACE(c.interval_us);
    // It starts true so that the false below must have been written by the poll.
    bool link = true;
    const uint64_t start = Now();
    ASSERT_EQ(gorv_phy_has_link_generic(&hw_, 3, c.interval_us, &link), GORV_OK);
    EXPECT_FALSE(link);
    EXPECT_GE(Now() - start, 3 * (c.wait_ns + 100000));
    EXPECT_LT(Now() - start, 3 * (c.wait_ns + 100000) + 20000);
  }
}

TEST_F(LinkTest, LinkPollStopsOnLinkOrOnAFailedRead) {
  SetUpLink(Card(kT111));
  // Gives the simulated link a millisecond to come up, so that the poll finds it.
  Wait(1000000);
  bool link = false;
  ASSERT_EQ(gorv_phy_has_link_generic(&hw_, 5, 10, &link), GORV_OK);
  EXPECT_TRUE(link);
  // Both reads of a round fail: the poll ends with the failure, the rounds
  // not used up.
  model().phys().SetMdicError(0, true);
  // Cleared so that the true below can only come from this call. The flag tells that the poll
  // ended before its rounds were used up, which is also the case when it ends on an error. A
  // caller therefore has to check the status before it believes the flag.
  link = false;
  EXPECT_EQ(gorv_phy_has_link_generic(&hw_, 5, 10, &link), GORV_ERR_PHY);
  EXPECT_TRUE(link);
  // Without a read slot: 0, and *success as it was.
  hw_.phy.ops.read_reg = nullptr;
  link = false;
  EXPECT_EQ(gorv_phy_has_link_generic(&hw_, 5, 10, &link), GORV_OK);
  EXPECT_FALSE(link);
}

TEST_F(LinkTest, ForcedModeSetsCtrlAndPhyControl) {
  SetUpLink(Card(kT111));
  struct Case {
    UINT8 forced;
    UINT32 ctrl;  // duplex and speed bits
    UINT16 control;
  };
  for (const Case& c :
       {Case{0x1, 0, 0}, Case{0x2, GORV_CTRL_FD, GORV_MII_CR_FULL_DUPLEX},
        Case{0x4, GORV_CTRL_SPD_100, GORV_MII_CR_SPEED_100},
        Case{0x8, GORV_CTRL_FD | GORV_CTRL_SPD_100, GORV_MII_CR_FULL_DUPLEX | GORV_MII_CR_SPEED_100}}) {
    SCOPED_TRACE(int{c.forced});
    // CTRL starts with automatic speed detection, a speed selection and full duplex, and the PHY
    // value below with auto-negotiation and 1000 Mb/s. The half-duplex case 0x1 must clear all of
    // these, so leftovers from either side would show.
    CardWrite(GORV_CTRL, GORV_CTRL_ASDE | GORV_CTRL_SPD_SEL | GORV_CTRL_FD);
    hw_.mac.forced_speed_duplex = c.forced;
    hw_.fc.current_mode = gorv_fc_full;
    UINT16 control = GORV_MII_CR_AUTO_NEG_EN | GORV_MII_CR_SPEED_1000 | GORV_MII_CR_FULL_DUPLEX;
    gorv_phy_force_speed_duplex_setup(&hw_, &control);
    EXPECT_EQ(control, c.control);
    EXPECT_EQ(Reg(GORV_CTRL) & (GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX | GORV_CTRL_ASDE |
                                GORV_CTRL_SPD_SEL | GORV_CTRL_FD),
              GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX | c.ctrl);
    // Pause is agreed through auto-negotiation, which a forced link does without, so the requested
    // full flow control is turned off here.
    EXPECT_EQ(hw_.fc.current_mode, gorv_fc_none);
  }
}

// The forced functions with their family's registers, without waiting.
TEST_F(LinkTest, ForcedFunctionsWriteTheirRegistersAndReturnWithoutWaiting) {
  SetUpLink(Card(kT111));
  hw_.mac.forced_speed_duplex = 0x8;
  struct Case {
    GORV_STATUS (*force)(gorv_hw*);
    UINT32 reg;
    uint16_t cleared;
  };
  // The cleared bits are 13:12 for the PHQ register and 7:6 for the PQR one, so 0xFFFF must become
  // 0xCFFF and 0xFF3F with every other bit kept. The T145 case has no such register to check,
  // which reg 0 marks.
  for (const Case& c : {Case{gorv_phy_force_speed_duplex_phq, GORV_PHQ_PORT_CTRL, 0x3000},
                        Case{gorv_phy_force_speed_duplex_pqr, GORV_PQR_MDIX_CTRL, 0x00C0},
                        Case{gorv_phy_force_speed_duplex_T145, 0, 0}}) {
    PhySet(0, 0x1140);
    if (c.reg != 0) PhySet(static_cast<uint16_t>(c.reg), 0xFFFF);
    ClearLog();
    ASSERT_EQ(c.force(&hw_), GORV_OK);
    // The mask 0x3140 picks both speed bits, the auto-negotiation enable and the duplex bit. From
    // 0x1140 the forced 100 full must give 0x2100: enable and the 1000 Mb/s bit off, the 100 Mb/s
    // bit on, duplex kept.
    EXPECT_EQ(PhyGet(0) & 0x3140, GORV_MII_CR_SPEED_100 | GORV_MII_CR_FULL_DUPLEX);
    if (c.reg != 0) {
      EXPECT_EQ(PhyGet(static_cast<uint16_t>(c.reg)), 0xFFFF & ~c.cleared);
    }
    // Register 1 holds the link status. Leaving it untouched shows that no link poll was started,
    // as autoneg_wait_to_complete is not set.
    EXPECT_FALSE(Touched(1));
  }
}

TEST_F(LinkTest, ForcedPhqWaitsForTheForcedLink) {
  SetUpLink(Card(kT111));
  hw_.mac.forced_speed_duplex = 0x8;
  // The one difference in set-up from the test before: with the wait asked for, the function goes
  // on to poll register 1 until the forced link is up.
  hw_.phy.autoneg_wait_to_complete = true;
  ASSERT_EQ(gorv_phy_force_speed_duplex_phq(&hw_), GORV_OK);
  EXPECT_TRUE(Touched(1));
  EXPECT_TRUE(model().phys().LinkUp(0));
}

// The M88 wait on a slow forced link: the older M88s get their DSP reset,
// the newer ones only a message; only the older ones get the clock back.
struct M88Case {
  uint32_t id;
  // It stands for three things that go together for the identifiers listed below: the DSP reset,
  // the 25 MHz transmit clock bit in register 20 and carrier sense on transmit in register 16.
  bool dsp_reset;
};

// Takes the slots and helpers of LinkTest and adds the identifier as the parameter, so that one
// test body covers both groups of M88.
class M88ForcedTest : public LinkTest, public testing::WithParamInterface<M88Case> {};

TEST_P(M88ForcedTest, SlowLinkAndClockRestore) {
  const M88Case& c = GetParam();
  // Without a partner the forced 10 full link (0x2) stays down, so the first wait runs out and the
  // function enters its path for a slow link.
  SetUpLink(NoPartner(kT113, c.id));
  hw_.mac.forced_speed_duplex = 0x2;
  hw_.phy.autoneg_wait_to_complete = true;
  // Automatic crossover starts switched on. Forcing has to clear these two bits for both groups,
  // as checked below.
  PhySet(16, 0x0060);
  PhySet(20, 0);
  ASSERT_EQ(gorv_phy_force_speed_duplex_m88(&hw_), GORV_OK);
  EXPECT_EQ(slots.commits, 1);
  const std::vector<uint32_t> written = WrittenRegisters();
  // The page choice in register 29 followed by the two writes of gorv_phy_reset_dsp_generic to
  // register 30. The three must be adjacent; other writes may stand before and after them, hence
  // the search for a run and not a comparison of the whole list.
  const std::vector<uint32_t> dsp = {29, 30, 30};
  const bool reset = std::search(written.begin(), written.end(), dsp.begin(), dsp.end()) != written.end();
  EXPECT_EQ(reset, c.dsp_reset);
  EXPECT_EQ(PhyGet(20) & GORV_M88_EPSCR_TX_CLK_25, c.dsp_reset ? GORV_M88_EPSCR_TX_CLK_25 : 0);
  EXPECT_EQ(PhyGet(16) & GORV_M88_PSCR_AUTO_X_MODE, 0);
  EXPECT_EQ((PhyGet(16) & GORV_M88_PSCR_ASSERT_CRS_ON_TX) != 0, c.dsp_reset);
}

INSTANTIATE_TEST_SUITE_P(Identifiers, M88ForcedTest,
                         testing::Values(M88Case{PHY_ID_M88_T113, true},
                                         M88Case{PHY_ID_M88_T101, true},
                                         M88Case{PHY_ID_M88_C90, false},
                                         M88Case{PHY_ID_M88E1543, false}),
                         [](const auto& info) { return casenames::Hex("Phy", info.param.id); });

// Crossover lives in bits 6:5 of register 16. The values 1, 2 and 3 give 0x00, 0x20 and 0x40; 0
// and any unknown value such as 4 or 255 fall back to 0x60. Bit 1 starts set and survives just in
// the case that disables polarity correction, so the set-up must clear it as well as set it.
TEST_F(LinkTest, M88SetupCrossoverPolarityAndDownshift) {
  SetUpLink(Card(kT113));
  struct Case {
    UINT8 mdix;
    uint16_t crossover;
  };
  for (const Case& c : {Case{0, 0x60}, Case{1, 0x00}, Case{2, 0x20}, Case{3, 0x40}, Case{4, 0x60},
                        Case{255, 0x60}}) {
    SCOPED_TRACE(int{c.mdix});
    hw_.phy.mdix = c.mdix;
    hw_.phy.disable_polarity_correction = c.mdix == 2;
    PhySet(16, 0x0002);
    ASSERT_EQ(gorv_copper_link_setup_m88(&hw_), GORV_OK);
    EXPECT_EQ(PhyGet(16), c.crossover | GORV_M88_PSCR_ASSERT_CRS_ON_TX | (c.mdix == 2 ? 0x2 : 0));
  }
  // One commit for each of the six cases above; the calls below are made after this check and are
  // not counted.
  EXPECT_EQ(slots.commits, 6);
  // The revision decides the downshift counters of register 20.
  struct Rev {
    uint32_t id;
    uint32_t revision;
    uint16_t reg20;
  };
  // Bits 11:8 start at 0xF. Identifier and revision decide together: T113 at revision 2 ends with
  // 9 there, while T113 at revision 1 and T101 at revision 2 end with 1. These three also gain
  // 0x70. Revision 4 keeps 0x0F00 as found.
  for (const Rev& r : {Rev{PHY_ID_M88_T113, 2, 0x0970}, Rev{PHY_ID_M88_T113, 1, 0x0170},
                       Rev{PHY_ID_M88_T101, 2, 0x0170}, Rev{PHY_ID_M88_T113, 4, 0x0F00}}) {
    hw_.phy.id = r.id;
    hw_.phy.revision = r.revision;
    PhySet(20, 0x0F00);
    ASSERT_EQ(gorv_copper_link_setup_m88(&hw_), GORV_OK);
    EXPECT_EQ(PhyGet(20), r.reg20) << std::hex << r.id << " revision " << r.revision;
  }
}

TEST_F(LinkTest, ZqSecondRevisionCommitsWithoutDownshiftFirst) {
  SetUpLink(Card(kT114));
  hw_.phy.id = PHY_ID_ZQ_R2;
  PhySet(16, 0);
  ASSERT_EQ(gorv_copper_link_setup_m88(&hw_), GORV_OK);
  // The first entry of the transactions is the read of register 16, so t[1] and t[2] below are its
  // two writes and t[3] and t[4] the extra pair. On this kind the bit named for carrier sense
  // serves as the downshift enable: it is written clear, committed, and set by the second write.
  // That accounts for the second commit.
  EXPECT_EQ(WrittenRegisters(), (std::vector<uint32_t>{16, 16, 29, 30}));
  const std::vector<Mdio> t = Transactions();
  EXPECT_EQ(t[1].data & GORV_M88_PSCR_ASSERT_CRS_ON_TX, 0);
  EXPECT_NE(t[2].data & GORV_M88_PSCR_ASSERT_CRS_ON_TX, 0);
  EXPECT_EQ(t[3], W(1, 29, 3));
  EXPECT_EQ(t[4], W(1, 30, 0));
  EXPECT_EQ(slots.commits, 2);
  // The first revision: downshift in one write, no extra pair.
  hw_.phy.id = PHY_ID_ZQ;
  ClearLog();
  ASSERT_EQ(gorv_copper_link_setup_m88(&hw_), GORV_OK);
  EXPECT_EQ(WrittenRegisters(), (std::vector<uint32_t>{16}));
}

TEST_F(LinkTest, T146DownshiftInRegisterTwenty) {
  SetUpLink(Card(kVnq, PHY_ID_T146_1));
  Use(gorv_read_phy_reg_m88, gorv_write_phy_reg_m88);
  PhySet(20, 0x003C);
  ASSERT_EQ(gorv_copper_link_setup_m88(&hw_), GORV_OK);
  // Bits 4:2 lose the value 7 they started with and bit 5 stays set: 0x003C without 0x001C is
  // 0x0020.
  EXPECT_EQ(PhyGet(20), 0x0020);
}

// The identifier decides what mdix 3 means: the C90 treats it as fully automatic (0x60), the DC0
// has the separate setting 0x40. An unknown value such as 7 also gives 0x60. The M88E1543 needs
// one commit more than the others.
TEST_F(LinkTest, NewerM88SetupCrossoverAndDownshiftCounter) {
  struct Case {
    uint32_t id;
    UINT8 mdix;
    uint16_t crossover;
    int commits;
  };
  SetUpLink(Card(kT113));
  for (const Case& c : {Case{PHY_ID_M88_C90, 3, 0x60, 1}, Case{PHY_ID_M88_DC0, 3, 0x40, 1},
                        Case{PHY_ID_M88_DC0, 1, 0x00, 1}, Case{PHY_ID_M88E1543, 2, 0x20, 2},
                        Case{PHY_ID_T126, 7, 0x60, 1}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " mdix " << int{c.mdix});
    // Zeroed for each case, since the commits expected are those of a single set-up.
    slots = {};
    hw_.phy.id = c.id;
    hw_.phy.mdix = c.mdix;
    hw_.phy.ms_type = gorv_ms_force_master;
    // The counter in bits 14:12 starts at 7 and has to end at 5, so a set-up that only set bits
    // without clearing the field first would leave 0x7000.
    PhySet(16, 0x7000);
    PhySet(9, 0);
    ASSERT_EQ(gorv_copper_link_setup_m88_gen2(&hw_), GORV_OK);
    EXPECT_EQ(PhyGet(16), c.crossover | 0x5000 | GORV_M88_PSCR_ASSERT_CRS_ON_TX);
    EXPECT_EQ(slots.commits, c.commits);
    EXPECT_EQ(PhyGet(9), GORV_CR_1000T_MS_ENABLE | GORV_CR_1000T_MS_VALUE);
  }
}

TEST_F(LinkTest, PhqSetupResetsDisablesLowPowerAndSetsCrossover) {
  SetUpLink(Card(kT102));
  hw_.phy.type = gorv_phy_phq;
  struct Case {
    UINT8 mdix;
    uint16_t bits;  // 18: bits 13:12
  };
  for (const Case& c : {Case{1, 0x0000}, Case{2, 0x2000}, Case{0, 0x1000}, Case{3, 0x1000}}) {
    SCOPED_TRACE(int{c.mdix});
    hw_.phy.mdix = c.mdix;
    // For mdix 1 both bits must end at 0, so they start set; in the other cases they start clear
    // and one of them must be set.
    PhySet(18, c.mdix == 1 ? 0x3000 : 0);
    ASSERT_EQ(gorv_copper_link_setup_phq(&hw_), GORV_OK);
    EXPECT_EQ(PhyGet(18) & 0x3000, c.bits);
  }
  EXPECT_EQ(slots.resets, 4);
  EXPECT_EQ(slots.d3_off, 4);
  EXPECT_EQ(slots.d0_off, 4);
  // Without auto-negotiation it ends at register 18.
  EXPECT_FALSE(Touched(9));
  // 1000 full only: Gearlok and manual master/slave off, then master/slave.
  hw_.mac.autoneg = true;
  hw_.phy.autoneg_advertised = 0x20;
  hw_.phy.ms_type = gorv_ms_hw_default;
  PhySet(16, 0x0080);
  // The manual bit found here is cleared before gorv_set_master_slave_mode reads the register.
  // That is why the original type recorded below is automatic, and why the hardware default, which
  // writes back what it finds, leaves just the 1000 full bit.
  PhySet(9, GORV_CR_1000T_MS_ENABLE | GORV_CR_1000T_FD_CAPS);
  ASSERT_EQ(gorv_copper_link_setup_phq(&hw_), GORV_OK);
  EXPECT_EQ(PhyGet(16), 0);
  EXPECT_EQ(PhyGet(9), GORV_CR_1000T_FD_CAPS);
  EXPECT_EQ(hw_.phy.original_ms_type, gorv_ms_auto);
  // Another PHQ kind: no D3 step; an empty D0 slot is skipped.
  hw_.phy.type = gorv_phy_phq_2;
  hw_.phy.ops.set_d0_lplu_state = nullptr;
  slots = {};
  ASSERT_EQ(gorv_copper_link_setup_phq(&hw_), GORV_OK);
  EXPECT_EQ(slots.d3_off, 0);
}

TEST_F(LinkTest, T145SetupCarrierSenseDownshiftAndCrossover) {
  SetUpLink(Card(kVnq));
  Use(gorv_read_phy_reg_xj, gorv_write_phy_reg_xj);
  struct Case {
    UINT8 mdix;
    uint16_t crossover;
  };
  // Register 18 starts with both crossover bits, 10:9, set, so each case has to clear at least
  // one: 1 clears both, 2 keeps bit 9, and 0 and 3 keep bit 10. Register 22 starts at 0 and gains
  // bit 15 and bits 11:10.
  for (const Case& c : {Case{1, 0x0000}, Case{2, 0x0200}, Case{0, 0x0400}, Case{3, 0x0400}}) {
    SCOPED_TRACE(int{c.mdix});
    hw_.phy.mdix = c.mdix;
    PhySet(22, 0);
    PhySet(18, 0x0600);
    ASSERT_EQ(gorv_copper_link_setup_T145(&hw_), GORV_OK);
    EXPECT_EQ(PhyGet(22), 0x8C00);
    EXPECT_EQ(PhyGet(18), c.crossover);
  }
  EXPECT_EQ(slots.resets, 0);
}

// The kind in the record steers the set-up, not the card behind it. T147 leaves bit 15 of register
// 22 clear and does not reset. T123 then adds bit 15 to the 0x0C00 already there and calls the
// reset slot once.
TEST_F(LinkTest, T145SetupOnT147AndT123) {
  SetUpLink(Card(kVnq7));
  hw_.phy.type = gorv_phy_T147;
  PhySet(22, 0);
  ASSERT_EQ(gorv_copper_link_setup_T145(&hw_), GORV_OK);
  EXPECT_EQ(PhyGet(22), 0x0C00);
  EXPECT_EQ(slots.resets, 0);
  hw_.phy.type = gorv_phy_T123;
  ASSERT_EQ(gorv_copper_link_setup_T145(&hw_), GORV_OK);
  EXPECT_EQ(PhyGet(22), 0x8C00);
  EXPECT_EQ(slots.resets, 1);
}

TEST_F(LinkTest, MasterSlaveRecordsTheFoundModeAndAlwaysWrites) {
  SetUpLink(Card(kT111));
  struct Case {
    uint16_t found;
    gorv_ms_type original;
    gorv_ms_type wanted;
    uint16_t written;
  };
  constexpr uint16_t kEnable = GORV_CR_1000T_MS_ENABLE;
  constexpr uint16_t kMaster = GORV_CR_1000T_MS_VALUE;
  // The enable bit tells whether the role is forced and the value bit which role. Found with
  // enable and value set, the port was a forced master; asked for slave, just the value bit goes.
  // With the value bit alone the original type is automatic, as the value means nothing without
  // the enable, and it is written back unchanged.
  for (const Case& c : {Case{kEnable | kMaster, gorv_ms_force_master, gorv_ms_force_slave, kEnable},
                        Case{kEnable, gorv_ms_force_slave, gorv_ms_force_master, kEnable | kMaster},
                        Case{kMaster, gorv_ms_auto, gorv_ms_auto, kMaster},
                        Case{kEnable, gorv_ms_force_slave, gorv_ms_hw_default, kEnable}}) {
    PhySet(9, c.found);
    ClearLog();
    hw_.phy.ms_type = c.wanted;
    ASSERT_EQ(gorv_set_master_slave_mode(&hw_), GORV_OK);
    EXPECT_EQ(hw_.phy.original_ms_type, c.original);
    EXPECT_EQ(PhyGet(9), c.written);
    EXPECT_EQ(WrittenRegisters(), (std::vector<uint32_t>{9}));
  }
}

TEST_F(LinkTest, ResetDisableLeavesThePhyAlone) {
  SetUpLink(Card(kT111));
  hw_.phy.reset_disable = true;
  // Refusing is not an error: each set-up answers GORV_OK before its first PHY access, so a caller
  // cannot tell from the status that nothing was configured.
  for (GORV_STATUS (*setup)(gorv_hw*) : {gorv_copper_link_setup_m88, gorv_copper_link_setup_m88_gen2,
                                         gorv_copper_link_setup_phq, gorv_copper_link_setup_T145})
    EXPECT_EQ(setup(&hw_), GORV_OK);
  EXPECT_TRUE(Transactions().empty());
  EXPECT_EQ(slots.resets, 0);
}

TEST_F(LinkTest, SetupStopsAtTheFirstFailingAccess) {
  SetUpLink(Card(kT111));
  model().phys().SetMdicError(0, true);
  hw_.phy.autoneg_advertised = 0x2F;
  EXPECT_EQ(gorv_copper_link_autoneg(&hw_), GORV_ERR_PHY);
  // The flag that asks for a new link check is set only after a successful restart, so a failure
  // on the way leaves it false.
  EXPECT_FALSE(hw_.mac.get_link_status);
  EXPECT_EQ(gorv_set_master_slave_mode(&hw_), GORV_ERR_PHY);
  // One command for each of the two calls: the first access fails and nothing is tried after it.
  // The failed commands are in the log too.
  EXPECT_EQ(Transactions().size(), 2u);
}

// The generic copper set-up: auto-negotiation or the forced mode, a short
// look for link, and on link the MAC's flow-control resolution.
TEST_F(LinkTest, GenericSetupWithoutLinkStillAnswersZero) {
  SetUpLink(NoPartner(kT111));
  hw_.mac.autoneg = true;
  hw_.phy.autoneg_advertised = 0x2F;
  hw_.fc.requested_mode = gorv_fc_full;
  hw_.fc.current_mode = gorv_fc_full;
  CardWrite(GORV_CTRL, 0);
  // Cleared after the test's own write to CTRL, so that the list below holds the set-up's writes
  // alone.
  ClearLog();
  EXPECT_EQ(gorv_setup_copper_link_generic(&hw_), GORV_OK);
  EXPECT_TRUE(hw_.mac.get_link_status);
  // Flow control is resolved into CTRL only once a link is found. Without one CTRL stays
  // unwritten, and the pending link check is left to finish the job later.
  EXPECT_TRUE(WritesTo(GORV_CTRL).empty());
}

TEST_F(LinkTest, GenericSetupResolvesFlowControlOnceTheLinkIsUp) {
  SetUpLink(Card(kT111));
  hw_.mac.autoneg = true;
  hw_.phy.media_type = gorv_media_type_copper;
  // The resolution needs the media type and this slot, which tells it the speed and duplex of the
  // link. CTRL is cleared below so that both flow-control bits must come from the set-up.
  hw_.mac.ops.get_link_up_info = gorv_get_speed_and_duplex_copper_generic;
  hw_.phy.autoneg_advertised = 0x2F;
  hw_.fc.requested_mode = gorv_fc_full;
  hw_.fc.current_mode = gorv_fc_full;
  CardWrite(GORV_CTRL, 0);
  ASSERT_EQ(gorv_setup_copper_link_generic(&hw_), GORV_OK);
  EXPECT_EQ(hw_.fc.current_mode, gorv_fc_full);
  EXPECT_EQ(Reg(GORV_CTRL) & (GORV_CTRL_RFCE | GORV_CTRL_TFCE), GORV_CTRL_RFCE | GORV_CTRL_TFCE);
}

TEST_F(LinkTest, GenericSetupForcesThroughItsSlot) {
  SetUpLink(Card(kT111));
  hw_.mac.autoneg = false;
  hw_.phy.media_type = gorv_media_type_copper;
  hw_.mac.forced_speed_duplex = 0x8;
  hw_.phy.ops.force_speed_duplex = gorv_phy_force_speed_duplex_phq;
  // Both flow-control bits start set, so their absence afterwards shows that the resolution
  // cleared them.
  CardWrite(GORV_CTRL, GORV_CTRL_RFCE | GORV_CTRL_TFCE);
  ASSERT_EQ(gorv_setup_copper_link_generic(&hw_), GORV_OK);
  // Forcing leaves flow control off, and the resolution forces that.
  EXPECT_EQ(hw_.fc.current_mode, gorv_fc_none);
  EXPECT_EQ(Reg(GORV_CTRL) & (GORV_CTRL_RFCE | GORV_CTRL_TFCE), 0u);
  EXPECT_NE(Reg(GORV_CTRL) & GORV_CTRL_FRCSPD, 0u);
  // A failing forced mode is answered.
  model().phys().SetMdicError(0, true);
  EXPECT_EQ(gorv_setup_copper_link_generic(&hw_), GORV_ERR_PHY);
}

}  // namespace
}  // namespace gorvphytest
