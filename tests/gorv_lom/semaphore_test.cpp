// SW_FW_SYNC on the T130: each port's PHY claim, the interconnect claim
// the Leskar accesses take, 50 tries against a held claim, the give-back
// that clears its claim even when SWSM stays stuck, and the EEPROM's
// ownership built on them.
#include <gtest/gtest.h>

#include "lomtest.h"
#include "module0/gorv_T121.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_t130lan.h"
#include "module0/gorv_t130lan_regs.h"

namespace gorv_lom_semaphore_test {

using namespace gorvlomtest;

// Takes and returns claims in SW_FW_SYNC on a simulated T130 and reads the register after each
// step. A claim is a bit held by one owner; the EEPROM and Leskar routines take theirs first, do
// their work and give it back, also when the work fails. Firmware claims and a stuck SWSM come
// from the card model, and time is the simulation's, so waits can be bounded in milliseconds. A
// claim left behind would spoil the next round of a loop, so each round ends with the driver's
// claims cleared.
TEST_F(GorvLomTest, EachPortClaimsItsOwnPhyAndBothTheInterconnect) {
  struct Case {
    UINT32 port;
    GORV_STATUS (*acquire)(gorv_hw*);
    void (*release)(gorv_hw*);
    // Compared with the whole register, so a stray extra bit fails as well.
    UINT32 claim;
  };
  // The PHY bit depends on the port, 0x2 for port 0 and 0x4 for port 1, while both ports use the
  // same 0x8 for the interconnect.
  const Case cases[] = {
      {0, gorv_acquire_phy_t130lan, gorv_release_phy_t130lan, 0x2},
      {1, gorv_acquire_phy_t130lan, gorv_release_phy_t130lan, 0x4},
      {0, gorv_acquire_mac_csr_t130lan, gorv_release_mac_csr_t130lan, 0x8},
      {1, gorv_acquire_mac_csr_t130lan, gorv_release_mac_csr_t130lan, 0x8},
  };
  ASSERT_EQ(Start(), GORV_OK);
  gorv_hw ports[2] = {hw_, Record(1)};
  ASSERT_EQ(gorv_setup_init_funcs(&ports[1], true), GORV_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.claim);
    gorv_hw& hw = ports[c.port];
    ASSERT_EQ(c.acquire(&hw), GORV_OK);
    EXPECT_EQ(Reg(GORV_SW_FW_SYNC), c.claim);
    c.release(&hw);
    EXPECT_EQ(Reg(GORV_SW_FW_SYNC), 0u);
  }
}

TEST_F(GorvLomTest, AHeldClaimIsWaitedOutFor50TriesThenTimesOut) {
  struct Case {
    const char* name;
    uint64_t firmware_ns;  // 0: for good
    GORV_STATUS status;
    // Bounds on the simulated time the call may take, in milliseconds.
    uint64_t min_ms;
    uint64_t max_ms;
  };
  // 50 tries about 5 ms apart make the 250 ms of the second row; in the first the claim comes free
  // after some 20 tries, and the upper bound leaves room for the last wait. The endless hold has
  // to come last, since nothing in the loop lifts it.
  const Case cases[] = {
      {"held 100 ms", 100 * kMillisecond, GORV_OK, 100, 110},
      {"held for good", 0, GORV_ERR_SWFW_SYNC, 250, 270},
  };
  ASSERT_EQ(Start(), GORV_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkMessages();
    FirmwareHolds(GORV_SWFW_EEP_SM, c.firmware_ns);
    const uint64_t start = Now();
    EXPECT_EQ(gorv_acquire_nvm_t130lan(&hw_), c.status);
    EXPECT_GE(Now() - start, c.min_ms * kMillisecond);
    EXPECT_LE(Now() - start, c.max_ms * kMillisecond);
    EXPECT_EQ(Detail().find("gorv_acquire_swfw_sync_t130lan: Driver can't access resource, "
                            "SW_FW_SYNC timeout.") != std::string::npos,
              c.status != GORV_OK);
    // A claim that timed out was never taken, so there is nothing to give back.
    if (c.status == GORV_OK) gorv_release_nvm_t130lan(&hw_);
    // Only the low half, where the driver's claims sit, is compared, because the firmware's hold
    // in the second row is still in force here.
    EXPECT_EQ(Reg(GORV_SW_FW_SYNC) & 0xFFFF, 0u);
  }
}

TEST_F(GorvLomTest, TheGiveBackClearsItsClaimEvenWhenSwsmStaysStuck) {
  ASSERT_EQ(Start(), GORV_OK);
  for (const bool stuck : {false, true}) {
    SCOPED_TRACE(stuck);
    // Two claims are taken so that giving one back can be told from clearing the whole register.
    ASSERT_EQ(gorv_acquire_swfw_sync_t130lan(&hw_, GORV_SWFW_EEP_SM | GORV_SWFW_CSR_SM), GORV_OK);
    // SWSM gets stuck only after the claims are taken, so the give-back alone has to cope with it.
    model().HoldSwsm(GORV_SWSM_SMBI, stuck);
    MarkMessages();
    ClearLog();
    gorv_release_swfw_sync_t130lan(&hw_, GORV_SWFW_CSR_SM);
    EXPECT_EQ(Reg(GORV_SW_FW_SYNC), UINT32{GORV_SWFW_EEP_SM}) << "only the claim given back";
    EXPECT_EQ(Detail().find("claim 0x0008 cleared without it") != std::string::npos, stuck);
    EXPECT_EQ(WritesTo(GORV_SWSM).empty(), stuck) << "SWSM given back only when taken";
    // SWSM is freed before the EEPROM claim goes back, which leaves the register clear for the
    // next round.
    model().HoldSwsm(GORV_SWSM_SMBI, false);
    gorv_release_swfw_sync_t130lan(&hw_, GORV_SWFW_EEP_SM);
  }
}

TEST_F(GorvLomTest, TheEepromIsOwnedUnderItsClaimAndAFailedGrantGivesTheClaimBack) {
  ASSERT_EQ(Start(), GORV_OK);
  ASSERT_EQ(gorv_acquire_nvm_t130lan(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_SW_FW_SYNC), UINT32{GORV_SWFW_EEP_SM});
  EXPECT_NE(Reg(GORV_EECD) & GORV_EECD_GNT, 0u);
  gorv_release_nvm_t130lan(&hw_);
  EXPECT_EQ(Reg(GORV_SW_FW_SYNC), 0u);
  EXPECT_EQ(Reg(GORV_EECD) & GORV_EECD_REQ, 0u);

  // The other port holds the EEPROM's lines: no grant, the claim given back.
  gorv_hw other = Record(1);
  ASSERT_EQ(gorv_setup_init_funcs(&other, true), GORV_OK);
  // The generic routine takes the EEPROM's lines without a claim in SW_FW_SYNC. Port 0 therefore
  // gets its claim and fails only at the grant, which is why the answer is GORV_ERR_NVM and not
  // GORV_ERR_SWFW_SYNC.
  ASSERT_EQ(gorv_acquire_nvm_generic(&other), GORV_OK);
  EXPECT_EQ(gorv_acquire_nvm_t130lan(&hw_), GORV_ERR_NVM);
  EXPECT_EQ(Reg(GORV_SW_FW_SYNC), 0u);
  gorv_release_nvm_generic(&other);
}

TEST_F(GorvLomTest, LeskarRegistersAreReachedUnderTheInterconnectClaim) {
  ASSERT_EQ(Start(), GORV_OK);
  ASSERT_EQ(gorv_write_lskr_reg_t130lan(&hw_, 4, 0xA5C3), GORV_OK);
  EXPECT_EQ(Leskar(4), 0xA5C3);
  // Register 4 in the upper half and the data in the lower, in a single write.
  EXPECT_EQ(WritesTo(GORV_LSKRCTRLSTA), std::vector<uint32_t>{0x0004A5C3});
  UINT16 data = 0;
  ASSERT_EQ(gorv_read_lskr_reg_t130lan(&hw_, 4, &data), GORV_OK);
  EXPECT_EQ(data, 0xA5C3);
  EXPECT_EQ(Reg(GORV_SW_FW_SYNC), 0u);

  // From here on the firmware keeps the interconnect, so both directions must give up before they
  // touch Leskar 4.
  FirmwareHolds(GORV_SWFW_CSR_SM);
  EXPECT_EQ(gorv_write_lskr_reg_t130lan(&hw_, 4, 0), GORV_ERR_SWFW_SYNC);
  EXPECT_EQ(gorv_read_lskr_reg_t130lan(&hw_, 4, &data), GORV_ERR_SWFW_SYNC);
  EXPECT_EQ(Leskar(4), 0xA5C3) << "nothing written without the claim";
}

}  // namespace gorv_lom_semaphore_test
