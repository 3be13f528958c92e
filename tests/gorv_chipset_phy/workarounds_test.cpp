// The chipset LAN's PHY workarounds on simulated chipset cards: EEE, K1 on
// the T146, low-power link-up in D3, the receive-address CRC, timing
// recovery, the interconnect's lock loss, jumbo frames and the revision-2
// EMI pairs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../sim/devices/taviphy.h"
#include "chipsetphytest.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_jsh4lan_phy.h"
#include "module0/gorv_jsh4lan_workarounds.h"
#include "module0/gorv_phy.h"

namespace gorv_chipset_phy_workarounds_test {

using gorvchipset::Card;
using gorvchipsetphy::PhyTest;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr uint64_t kPhyCtrl = 0x0F10;
constexpr uint64_t kRctl = 0x0100;
constexpr uint64_t kJumboFilter = 0x5F04;
// Bit 31 of register 0x0000. PhyResets counts the writes that carry it.
constexpr UINT32 kCtrlPhyReset = 1u << 31;

class WorkaroundTest : public PhyTest {
 protected:
  // The guard holds the PHY semaphore across the _locked read and lets it go on return. A failed
  // read is reported without ending the test, which then goes on with whatever value holds, 0 if
  // the call stored nothing.
  UINT16 Emi(UINT16 address) {
    UINT16 value = 0;
    const gorv_semaphore_guard lock = gorv_phy_semaphore(&hw_);
    EXPECT_EQ(gorv_read_emi_reg_locked(&hw_, address, &value), GORV_OK);
    return value;
  }
  void SetEmi(UINT16 address, UINT16 value) {
    const gorv_semaphore_guard lock = gorv_phy_semaphore(&hw_);
    EXPECT_EQ(gorv_write_emi_reg_locked(&hw_, address, value), GORV_OK);
  }
  UINT16 Leskar(UINT32 offset) {
    UINT16 value = 0;
    EXPECT_EQ(gorv_read_lskr_reg_generic(&hw_, offset, &value), GORV_OK);
    return value;
  }
  // Counts the logged writes to register 0 with bit 31 set and passes over its other writes. Clear
  // the log right before the call under test, or resets made by the set-up are counted too.
  size_t PhyResets() {
    const std::vector<uint32_t> ctrl = Writes(0x0000);
    return static_cast<size_t>(std::count_if(ctrl.begin(), ctrl.end(), [](uint32_t v) {
      return (v & kCtrlPhyReset) != 0;
    }));
  }
};

// EEE at link-up: disabled, both enables clear; the partner's 100 Mb/s EEE
// counts only when it can 100 Mb/s full duplex (register 5 bit 8).
struct EeeCase {
  const char* name;
  // Speeds the simulated partner offers. 0x27 is 0x2F without bit 3, the bit for 100 Mb/s full
  // duplex.
  uint16_t speeds;
  bool disable;
  UINT16 partner;
  // Bits expected in GORV_PHY_LPI_CTRL besides bit 0, which has to survive the call.
  UINT16 enables;
  UINT16 lpAbility;
};
class EeeTest : public WorkaroundTest, public ::testing::WithParamInterface<EeeCase> {};

TEST_P(EeeTest, EeeEnablesFollowBothSidesAndThePartner) {
  const EeeCase& c = GetParam();
  hwxsim::TaviConfig config = Card(gorvchipset::kVnqWkr);
  config.partner = {{.speeds = c.speeds}};
  Start(config, true);
  Wait(1'000'000);
  hw_.dev_spec.jsh4lan.eee_disable = c.disable;
  // Starts from 0, so a value found after the call was stored by the call and is not left from
  // Start.
  hw_.dev_spec.jsh4lan.eee_lp_ability = 0;
  SetEmi(GORV_EMI_EEE_LP_T148, c.partner);
  // The register just below the partner's gets bits 1 and 2 in every case, so the differences
  // between the cases come from the disable flag, the partner's value and its speeds.
  SetEmi(GORV_EMI_EEE_LP_T148 - 1, 0x0006);
  // Bits 14 and 13 start set and must go unless the case enables them again, as the disabled case
  // shows by expecting 0x0001. Bit 0 is set to show that the call changes the enables and keeps
  // the rest.
  PhyWrite(GORV_PHY_LPI_CTRL, 0x6001);
  ClearLog();
  EXPECT_EQ(gorv_set_eee_vnqlan(&hw_), GORV_OK);
  EXPECT_EQ(PhyRead(GORV_PHY_LPI_CTRL), 0x0001 | c.enables);
  EXPECT_EQ(hw_.dev_spec.jsh4lan.eee_lp_ability, c.lpAbility);
}

// The last two rows differ in speeds alone. With 0x2F the partner's 0x0006 is kept whole and both
// enables are set; with 0x27 it is cut to 0x0004 and just the 1000 enable is left.
INSTANTIATE_TEST_SUITE_P(
    Partners, EeeTest,
    ::testing::Values(EeeCase{"disabled", 0x2F, true, 0x0006, 0, 0},
                      EeeCase{"gigabit_only", 0x2F, false, 0x0004, GORV_PHY_LPI_1000_ENABLE, 0x0004},
                      EeeCase{"both", 0x2F, false, 0x0006,
                              GORV_PHY_LPI_1000_ENABLE | GORV_PHY_LPI_100_ENABLE, 0x0006},
                      EeeCase{"no_100_full", 0x27, false, 0x0006, GORV_PHY_LPI_1000_ENABLE, 0x0004}),
    [](const auto& info) { return std::string(info.param.name); });

// vnq's K1 at link-up: the NVM's setting, but never with the T146 at 1000
// Mb/s full duplex.
TEST_F(WorkaroundTest, TheT146AtGigabitFullDuplexGetsK1Off) {
  hwxsim::TaviConfig config = Card(gorvchipset::kVnq);
  // The identifier puts a T146 on the card, which the workaround needs to see before it overrides
  // the NVM.
  config.phy = {{.identifier = PHY_ID_T146_1}};
  Start(config, true);
  Wait(1'000'000);
  // With the NVM asking for K1, a cleared enable bit below can only come from the workaround.
  hw_.dev_spec.jsh4lan.nvm_k1_enabled = true;
  // Checks the starting state before the call: bits 15, 11 and 10 set and bit 14 clear. If the
  // simulated link came up otherwise, the K1 checks below would be testing another case.
  EXPECT_EQ(PhyRead(GORV_PHY_T146_STATUS) & 0xCC00, 0x8C00);
  EXPECT_EQ(gorv_k1_gig_workaround_xj(&hw_, true), GORV_OK);
  EXPECT_EQ(Leskar(GORV_LSKR_K1_CONFIG) & GORV_LSKR_K1_ENABLE, 0);
  EXPECT_EQ(PhyRead(GORV_PHY_PCS_STATUS), GORV_PHY_K1_LINK_UP);
  // The link argument decides here, not the simulated link, which is left as it was. Passing false
  // brings the NVM's setting back, so K1 is on again.
  EXPECT_EQ(gorv_k1_gig_workaround_xj(&hw_, false), GORV_OK);
  EXPECT_NE(Leskar(GORV_LSKR_K1_CONFIG) & GORV_LSKR_K1_ENABLE, 0) << "link down: the NVM's";
  EXPECT_EQ(PhyRead(GORV_PHY_PCS_STATUS), GORV_PHY_K1_LINK_DOWN);
}

// D3 low-power link-up only with an advertisement it can fall back from.
TEST_F(WorkaroundTest, D3LowPowerLinkUpNeedsAFallbackAdvertisement) {
  Start(Card(gorvchipset::kJsh6), true);
  // The first three sets hold more than one speed or duplex, while 0x08 holds a single one. For
  // 0x08 the call still answers GORV_OK but leaves the register at 0.
  for (const UINT16 advertised : {UINT16{0x2F}, UINT16{0x0F}, UINT16{0x03}, UINT16{0x08}}) {
    SCOPED_TRACE(advertised);
    // Cleared for each set, so the bit set for one advertisement cannot pass for the result of the
    // next.
    CardWrite(kPhyCtrl, 0);
    hw_.phy.autoneg_advertised = advertised;
    EXPECT_EQ(gorv_set_d3_lplu_state_jsh4lan(&hw_, true), GORV_OK);
    EXPECT_EQ(CardRead(kPhyCtrl), advertised == 0x08 ? 0u : GORV_PHY_CTRL_NOND0A_LPLU);
  }
  EXPECT_EQ(gorv_set_d3_lplu_state_jsh4lan(&hw_, false), GORV_OK);
  EXPECT_EQ(CardRead(kPhyCtrl), 0u);
}

// The CRC of six zero bytes is pinned to its known value. The other two addresses are compared
// just for being different, which shows that the result depends on the bytes. The third is the
// address that the jumbo test loads into entry 0.
TEST(RxDaCrc, IsTheEthernetCrcOfTheAddress) {
  const UINT8 zeros[6] = {};
  EXPECT_EQ(gorv_calc_rx_da_crc(zeros), 0xB1C2A1A3u);
  const UINT8 ones[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const UINT8 address[6] = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x40};
  EXPECT_NE(gorv_calc_rx_da_crc(ones), gorv_calc_rx_da_crc(zeros));
  EXPECT_NE(gorv_calc_rx_da_crc(address), gorv_calc_rx_da_crc(ones));
}

// Timing recovery: nothing up to the T145; the T147's EMI sequence from
// its base 0x2C0F.
TEST_F(WorkaroundTest, TimingRecoveryWritesOnlyOnLaterPhys) {
  Start(Card(gorvchipset::kVnq), true);
  {
    const gorv_semaphore_guard lock = gorv_phy_semaphore(&hw_);
    // Cleared with the semaphore already held, so neither the set-up's writes nor taking the
    // semaphore is in the log when it is checked.
    ClearLog();
    gorv_phy_timing_recovery_workaround_qz(&hw_);
  }
  EXPECT_THAT(PhyWrites(), IsEmpty());
}

TEST_F(WorkaroundTest, TimingRecoveryOnTheT147) {
  Start(Card(gorvchipset::kVnq7), true);
  {
    const gorv_semaphore_guard lock = gorv_phy_semaphore(&hw_);
    ClearLog();
    gorv_phy_timing_recovery_workaround_qz(&hw_);
  }
  // An EMI write is a pair: the address goes to register 16 and the data to register 17. Keeping
  // the text after "0.16=" leaves the addresses in the order they went out.
  std::vector<std::string> addresses;
  for (const std::string& w : PhyWrites(true))
    if (w.starts_with("0.16=")) addresses.push_back(w.substr(5));
  // The addresses lie around the base 0x2C0F, from 0x2C09, which is 6 below it, to 0x2C69, which
  // is 0x5A above it. The order is part of the check.
  EXPECT_EQ(addresses, (std::vector<std::string>{"0x2C09", "0x2C0F", "0x2C15", "0x2C2F", "0x2C31",
                                                 "0x2C33", "0x2C35", "0x2C37", "0x2C39", "0x2C3B",
                                                 "0x2C3D", "0x2C69"}));
  // Emi takes the semaphore itself, so these reads stand after the block whose guard has let it
  // go. They show the data that stayed in the PHY at the last two addresses.
  EXPECT_EQ(Emi(0x2C69), 0);
  EXPECT_EQ(Emi(0x2C3D), 7);
}

// The lock-loss check on jsh4: a lock that comes back after k PHY resets
// ends well; one that never does costs ten resets and gigabit.
TEST_F(WorkaroundTest, LockLossResetsThePhyAtMostTenTimes) {
  // The loss given to the model, the PHY resets it must cost and the answer. A loss of 3 costs
  // three resets and ends in GORV_OK; a loss for good stops at ten and ends in GORV_ERR_PHY.
  struct Case {
    unsigned lost;
    size_t resets;
    GORV_STATUS result;
  };
  hwxsim::TaviConfig config = Card(gorvchipset::kJsh4);
  Start(config, true);
  // The workaround is switched on through its setter, which takes effect on this device; the jsh5
  // test below shows the same call refused.
  gorv_set_lskr_lock_loss_workaround_jsh4lan(&hw_, true);
  EXPECT_TRUE(gorv_get_lskr_lock_loss_workaround_jsh4lan(&hw_));
  for (const Case& c : {Case{0, 0, GORV_OK}, Case{3, 3, GORV_OK},
                        Case{hwxsim::TaviPhys::kForGood, 10, GORV_ERR_PHY}}) {
    SCOPED_TRACE(c.lost);
    // Clears the two gigabit-disable bits, which mask 0x48 picks out below, so that they are seen
    // set just when this case sets them.
    CardWrite(kPhyCtrl, 0);
    Wait(1'000'000);
    model().phys().SetLockLoss(0, c.lost);
    ClearLog();
    EXPECT_EQ(gorv_lskr_lock_loss_workaround_jsh4lan(&hw_), c.result);
    EXPECT_EQ(PhyResets(), c.resets);
    EXPECT_EQ(CardRead(kPhyCtrl) & 0x48,
              c.result == GORV_OK ? 0u : GORV_PHY_CTRL_GBE_DISABLE | GORV_PHY_CTRL_NOND0A_GBE_DISABLE);
  }
  // The last row leaves the lock lost for good, so the model is put back before the fixture is
  // torn down.
  model().phys().SetLockLoss(0, 0);
}

TEST_F(WorkaroundTest, TheLockLossFlagIsJsh4s) {
  Start(Card(gorvchipset::kJsh5), true);
  // The refusal is reported at detail level, so that level has to be on before the setter runs.
  // The mask names no adapter, so it is put back to 0 at the end rather than left on for later
  // tests.
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  MarkMessages();
  gorv_set_lskr_lock_loss_workaround_jsh4lan(&hw_, true);
  EXPECT_FALSE(gorv_get_lskr_lock_loss_workaround_jsh4lan(&hw_));
  EXPECT_FALSE(hw_.dev_spec.jsh4lan.lskr_lock_loss_workaround_enabled);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("gorv_set_lskr_lock_loss_workaround_jsh4lan: Workaround applies to Jsh4 "
                        "only.\n"));
  HwxEnableDebugPrint(0);
}

// Jumbo frames on and off: the PHY's receive path enabled again at the
// end, the filter, RCTL, Leskar and PHY fields as each way sets them.
TEST_F(WorkaroundTest, JumboFramesSetTheirFieldsBothWays) {
  Start(Card(gorvchipset::kVnq7), true);
  // Entry 0 holds 02 1F 3A 00 00 40. The low register carries the first four bytes with the first
  // in its lowest byte, and the low half of the high register carries the last two, so 0x4000
  // gives 00 and 40.
  CardWrite(GORV_RAL, 0x003A1F02);
  CardWrite(GORV_RAH, GORV_RAH_AV | 0x4000);
  // Entry 1 gets an address but no GORV_RAH_AV, so its CRC register must end at 0.
  CardWrite(GORV_RAL + 8, 0x12345678);
  CardWrite(GORV_RAH + 8, 0x9ABC);
  ASSERT_EQ(gorv_qz_jumbo_workaround_jsh4lan(&hw_, true), GORV_OK);
  EXPECT_EQ(PhyRead(GORV_PHY_RX_PATH) & GORV_PHY_RX_PATH_DISABLE, 0);
  // The shift binds before the mask, so this compares bits 17:14 with 0xE.
  EXPECT_EQ(CardRead(kJumboFilter) >> 14 & 0xF, 0xEu);
  EXPECT_NE(CardRead(kRctl) & GORV_RCTL_SECRC, 0u);
  EXPECT_EQ(Leskar(GORV_LSKR_JUMBO_CTRL) & 1, 1);
  EXPECT_EQ(Leskar(GORV_LSKR_JUMBO_FIELD) & 0x0F00, 0x0B00);
  // Bits 11:5 hold 0x37, which reads as 0x06E0 in place. Turning jumbo frames off brings the field
  // to 0.
  EXPECT_EQ(PhyRead(GORV_PHY_SMBUS_CTRL) & 0x0FE0, 0x37 << 5);
  EXPECT_EQ(PhyRead(GORV_PHY_SLOW_MODE) & GORV_PHY_SLOW_MODE_BIT13, 0);
  EXPECT_EQ(PhyRead(GORV_PHY_JUMBO_GAP) & 0x0FFC, 0x1F << 2);
  EXPECT_EQ(PhyRead(GORV_PHY_JUMBO_THRESHOLD), 0xF100);
  EXPECT_NE(PhyRead(GORV_PHY_PM_CTRL) & GORV_PHY_PM_CTRL_JUMBO, 0);
  const UINT8 address[6] = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x40};
  EXPECT_EQ(CardRead(GORV_RAICC), gorv_calc_rx_da_crc(address)) << "entry 0's CRC";
  EXPECT_EQ(CardRead(GORV_RAICC + 4), 0u) << "entry 1 is not valid";

  // Runs on the card as the first call left it, so a field that the way back failed to restore
  // would still show its jumbo value.
  ASSERT_EQ(gorv_qz_jumbo_workaround_jsh4lan(&hw_, false), GORV_OK);
  EXPECT_EQ(PhyRead(GORV_PHY_RX_PATH) & GORV_PHY_RX_PATH_DISABLE, 0);
  EXPECT_EQ(CardRead(kJumboFilter) >> 14 & 0xF, 0u);
  EXPECT_EQ(CardRead(kRctl) & GORV_RCTL_SECRC, 0u);
  EXPECT_EQ(Leskar(GORV_LSKR_JUMBO_CTRL) & 1, 0);
  // The same value as with jumbo frames on; this field does not tell the two settings apart.
  EXPECT_EQ(Leskar(GORV_LSKR_JUMBO_FIELD) & 0x0F00, 0x0B00);
  EXPECT_EQ(PhyRead(GORV_PHY_SMBUS_CTRL) & 0x0FE0, 0);
  EXPECT_NE(PhyRead(GORV_PHY_SLOW_MODE) & GORV_PHY_SLOW_MODE_BIT13, 0);
  EXPECT_EQ(PhyRead(GORV_PHY_JUMBO_GAP) & 0x0FFC, 0x08 << 2);
  EXPECT_EQ(PhyRead(GORV_PHY_JUMBO_THRESHOLD), 0x7E00);
  EXPECT_EQ(PhyRead(GORV_PHY_PM_CTRL) & GORV_PHY_PM_CTRL_JUMBO, 0);
}

// A revision-2 controller with a T145 of revision 2: the ten EMI pairs go
// out in order under one hold of the software flag.
TEST_F(WorkaroundTest, RevisionTwoEmiPairsGoOutUnderOneHold) {
  Start(Card(gorvchipset::kVnq), true);
  // Both revisions are put in the record after Start, so the direct call below is what sees them
  // as 2.
  hw_.revision_id = 2;
  hw_.phy.revision = 2;
  ClearLog();
  EXPECT_EQ(gorv_xj_phy_workarounds_jsh4lan(&hw_), GORV_OK);
  const std::vector<std::string> log = PhyLog(true);
  const auto first = std::find(log.begin(), log.end(), "0.16=0x8823");
  ASSERT_NE(first, log.end());
  ASSERT_NE(first, log.begin());
  // The entry right before the first address must be the taking of the flag.
  EXPECT_EQ(*(first - 1), "take");
  // Ten pairs make 20 register writes, and the 21st entry is the release. A release and new taking
  // between two pairs would shift the list and fail the comparison.
  const std::vector<std::string> pairs(first, first + 21);
  EXPECT_EQ(pairs, (std::vector<std::string>{
                       "0.16=0x8823", "0.17=0x0018", "0.16=0x8824", "0.17=0x0016",
                       "0.16=0x8825", "0.17=0x001A", "0.16=0x888C", "0.17=0x0007",
                       "0.16=0x888D", "0.17=0x0007", "0.16=0x888E", "0.17=0x0007",
                       "0.16=0x8827", "0.17=0x0001", "0.16=0x8835", "0.17=0x0001",
                       "0.16=0x8834", "0.17=0x0001", "0.16=0x8833", "0.17=0x0002", "give"}));
}

}  // namespace gorv_chipset_phy_workarounds_test
