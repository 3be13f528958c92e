// The family's semaphores: SWSM with its stale-SMBI count, the NVM claim
// built on it and on EECD's request and grant, and the client parts'
// software flag.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "casenames.h"
#include "module0/gorv_T111.h"
#include "module0/gorv_regs.h"
#include "pcietest.h"

namespace gorv_pcie_semaphore_test {

using namespace gorvpcietest;
using ::testing::HasSubstr;
using ::testing::Not;

class GorvPcieSemaphoreTest : public PcieTest {};

TEST_F(GorvPcieSemaphoreTest, AStuckSmbiIsCountedAndFromTheThirdOnReadOnce) {
  Start(SpiCard(kT111, 1024));
  ASSERT_EQ(setup_, GORV_OK);
  model().HoldSwsm(GORV_SWSM_SMBI, true);
  // Each attempt still takes SWESMBI: only the other port is not excluded.
  const size_t reads[] = {1025, 1025, 1025, 1, 1};
  // With 1024 words a full poll is 1025 reads, one more than the word count. The counter reaches 3
  // on the third timeout, and the attempts after that look at SMBI once instead of waiting out the
  // poll.
  for (UINT32 attempt = 0; attempt < std::size(reads); ++attempt) {
    SCOPED_TRACE(attempt);
    // The read count and the message are checked per attempt, so both start afresh here.
    ClearLog();
    MarkMessages();
    EXPECT_EQ(gorv_get_hw_semaphore_T111(&hw_), GORV_OK);
    // Two more reads set SWESMBI and check it.
    EXPECT_EQ(ReadsOf(GORV_SWSM), reads[attempt] + 2);
    EXPECT_EQ(Reg(GORV_SWSM) & GORV_SWSM_SWESMBI, GORV_SWSM_SWESMBI);
    EXPECT_EQ(hw_.dev_spec._T111.smb_counter, attempt + 1);
    EXPECT_THAT(Detail(), HasSubstr("Driver can't access device - SMBI bit is set."));
    gorv_put_hw_semaphore_T111(&hw_);
  }
  // A free SMBI is taken at the first read and nothing is counted.
  model().HoldSwsm(GORV_SWSM_SMBI, false);
  MarkMessages();
  EXPECT_EQ(gorv_get_hw_semaphore_T111(&hw_), GORV_OK);
  // Success does not reset the count either: it stays at the five timeouts above.
  EXPECT_EQ(hw_.dev_spec._T111.smb_counter, 5u);
  EXPECT_THAT(Detail(), Not(HasSubstr("SMBI bit is set")));
}

TEST_F(GorvPcieSemaphoreTest, ASwesmbiThatNeverHoldsReleasesBothBits) {
  Start(SpiCard(kT111, 64));
  ASSERT_EQ(setup_, GORV_OK);
  // Under this hold the SWESMBI that the driver sets does not read back as set, so each try fails
  // until the limit is reached.
  model().HoldSwsm(GORV_SWSM_SWESMBI, true);
  const uint64_t start = Now();
  EXPECT_EQ(gorv_get_hw_semaphore_T111(&hw_), GORV_ERR_NVM);
  // A 64-word card gets 65 tries with 64 gaps of 50 us between them, so at least 3.2 ms pass.
  EXPECT_GE(Now() - start, 64 * 50 * kMicrosecond) << "65 tries 50 us apart";
  EXPECT_EQ(WritesTo(GORV_SWSM).back() & (GORV_SWSM_SMBI | GORV_SWSM_SWESMBI), 0u);
  EXPECT_THAT(Detail(), HasSubstr("gorv_get_hw_semaphore_T111: Driver can't access the NVM"));
  model().HoldSwsm(GORV_SWSM_SWESMBI, false);
  EXPECT_EQ(gorv_get_hw_semaphore_T111(&hw_), GORV_OK) << "SMBI was given back";
}

struct ClaimCase {
  UINT16 device;
  bool grant_blocked;
  GORV_STATUS status;
  bool requested;  // EECD's request was written
};
using GorvPcieClaimTest = PcieCaseTest<ClaimCase>;

TEST_P(GorvPcieClaimTest, TheNvmClaimTakesSwsmThenTheGrantOnTheServerPartsOnly) {
  const ClaimCase& c = GetParam();
  Start(SpiCard(c.device, 256));
  ASSERT_EQ(setup_, GORV_OK);
  // Blocking the grant affects only a claim that asks for it. The T113 does not write EECD here,
  // so its claim succeeds with the grant blocked, while the T111 fails and must undo the SWSM step
  // it had already done.
  model().lines().faults().stopGrants = c.grant_blocked;
  EXPECT_EQ(gorv_acquire_nvm_T111(&hw_), c.status);
  EXPECT_EQ(WritesTo(GORV_EECD).empty(), !c.requested);
  const bool held = c.status == GORV_OK;
  EXPECT_EQ(Reg(GORV_SWSM) & GORV_SWSM_SWESMBI, held ? GORV_SWSM_SWESMBI : 0u)
      << "a failed grant gives SWSM back";
  // A failed claim holds nothing, so there is nothing to release.
  if (!held) return;
  gorv_release_nvm_T111(&hw_);
  EXPECT_EQ(Reg(GORV_SWSM) & GORV_SWSM_SWESMBI, 0u);
  EXPECT_EQ(Reg(GORV_EECD) & GORV_EECD_REQ, 0u);
}

INSTANTIATE_TEST_SUITE_P(Types, GorvPcieClaimTest,
                         ::testing::Values(ClaimCase{kT111, false, GORV_OK, true},
                                           ClaimCase{kT111, true, GORV_ERR_NVM, true},
                                           ClaimCase{kT113, false, GORV_OK, false},
                                           ClaimCase{kT113, true, GORV_OK, false}),
                         [](const auto& info) {
                           return casenames::Hex("Device", info.param.device) +
                                  (info.param.grant_blocked ? "GrantBlocked" : "GrantFree");
                         });

// The pair is stored as plain function pointers because each type has functions of its own, and
// both must behave alike.
struct FlagCase {
  UINT16 device;
  GORV_STATUS (*get)(gorv_hw*);
  void (*put)(gorv_hw*);
};
using GorvPcieFlagTest = PcieCaseTest<FlagCase>;

TEST_P(GorvPcieFlagTest, TheSoftwareFlagGivesUpAfterTenClaims) {
  const FlagCase& c = GetParam();
  Start(SpiCard(c.device, 256));
  ASSERT_EQ(setup_, GORV_OK);
  EXPECT_EQ(c.get(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_EXTCNF_CTRL) & GORV_EXTCNF_CTRL_SWFLAG, GORV_EXTCNF_CTRL_SWFLAG);
  c.put(&hw_);
  EXPECT_EQ(Reg(GORV_EXTCNF_CTRL) & GORV_EXTCNF_CTRL_SWFLAG, 0u);

  // A flag that never reads back set: ten claims 2 ms apart, then
  // software's claim is cleared and -2.
  ForceReadBits(GORV_EXTCNF_CTRL, GORV_EXTCNF_CTRL_SWFLAG, 0);
  // Just the reads are forced, so the claims still reach the card and are logged. Clearing here
  // leaves out the writes of the successful round above, which would spoil the count of eleven.
  ClearLog();
  MarkMessages();
  const uint64_t start = Now();
  EXPECT_EQ(c.get(&hw_), GORV_ERR_PHY);
  // Ten claims have nine gaps of 2 ms, hence 18 ms; the upper bound catches a loop that runs much
  // longer.
  EXPECT_GE(Now() - start, 18 * kMillisecond);
  EXPECT_LT(Now() - start, 50 * kMillisecond);
  EXPECT_EQ(WritesTo(GORV_EXTCNF_CTRL).size(), 11u) << "ten claims and the clear";
  EXPECT_EQ(Reg(GORV_EXTCNF_CTRL) & GORV_EXTCNF_CTRL_SWFLAG, 0u);
  EXPECT_THAT(Detail(), HasSubstr("Driver can't access the PHY"));
}

INSTANTIATE_TEST_SUITE_P(
    Types, GorvPcieFlagTest,
    ::testing::Values(FlagCase{kT113, gorv_get_hw_semaphore_T113, gorv_put_hw_semaphore_T113},
                      FlagCase{kT114, gorv_get_hw_semaphore_T114, gorv_put_hw_semaphore_T114}),
    [](const auto& info) { return casenames::Hex("Device", info.param.device); });

}  // namespace gorv_pcie_semaphore_test
