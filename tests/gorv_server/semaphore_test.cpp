// SW_FW_SYNC: the take waits out a firmware claim and gives up after 200
// tries; the give-back clears its claim even when SWSM stays stuck; the NVM
// ownership built on them; the single-port family's SWSM with its one
// forced clear.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../../sim/devices/tavisemaphores.h"
#include "adapters_i.h"
#include "casenames.h"
#include "module0/gorv_T121.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_t126.h"
#include "servertest.h"
#include "testfamily.h"

namespace gorv_server_semaphore_test {

using namespace gorvservertest;
using hwxsim::TaviSemaphores;
using ::testing::HasSubstr;

class GorvSwFwSyncTest : public GorvServerTest {
 protected:
  // The firmware holds a claim's bit for nanoseconds (0: for good).
  void FirmwareHolds(UINT16 claim, uint64_t nanoseconds) {
    // The firmware's claims are the same bits as the software's, 16 places higher: claim 0x0002 is
    // held as 0x00020000. A duration of 0 is translated to kForever, so the hold does not end by
    // itself.
    model().semaphores().Hold(TaviSemaphores::Which::kSwFwSync, UINT32{claim} << 16,
                              nanoseconds == 0 ? hwxsim::SemaphoreRegister::kForever : nanoseconds,
                              machine_.clock());
  }
};

TEST_F(GorvSwFwSyncTest, TheTakeWaitsOutAFirmwareClaimAndGivesUpAfter200Tries) {
  struct Case {
    const char* name;
    uint64_t firmware_ns;  // 0: for good
    GORV_STATUS status;
    uint64_t min_ms;
    uint64_t max_ms;
  };
  // 200 tries in about 1000 ms make 5 ms a try. The upper limits leave 10 ms of room, about two
  // tries. The endless hold is the last row because nothing in the loop takes it away again.
  const Case cases[] = {
      {"held half a second", 500 * kMillisecond, GORV_OK, 500, 510},
      {"held for good", 0, GORV_ERR_SWFW_SYNC, 1000, 1010},
  };
  Start(SpiCard(kT123, 1024));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkMessages();
    FirmwareHolds(GORV_SWFW_PHY0_SM, c.firmware_ns);
    const uint64_t start = Now();
    EXPECT_EQ(gorv_acquire_swfw_sync_T121(&hw_, GORV_SWFW_PHY0_SM), c.status);
    EXPECT_GE(Now() - start, c.min_ms * kMillisecond);
    EXPECT_LE(Now() - start, c.max_ms * kMillisecond);
    // Only the software's bit is looked at. After a time-out it must be 0, so a failed take leaves
    // no claim behind for the caller to give back.
    EXPECT_EQ(Reg(GORV_SW_FW_SYNC) & GORV_SWFW_PHY0_SM, c.status == GORV_OK ? 2u : 0u);
    // SWSM guards each look at SW_FW_SYNC, and it has to be free again after the time-out too, or
    // the other ports would be locked out.
    EXPECT_EQ(model().semaphores().swsm() & GORV_SWSM_SMBI, 0u) << "SWSM given back";
    EXPECT_EQ(Detail().find("SW_FW_SYNC timeout.") != std::string::npos, c.status != GORV_OK);
    if (c.status == GORV_OK) gorv_release_swfw_sync_T121(&hw_, GORV_SWFW_PHY0_SM);
  }
}

TEST_F(GorvSwFwSyncTest, AnotherClaimDoesNotStandInTheWayAndAStuckSwsmFailsAtOnce) {
  Start(SpiCard(kT123, 1024));
  FirmwareHolds(GORV_SWFW_EEP_SM, 0);
  EXPECT_EQ(gorv_acquire_swfw_sync_T121(&hw_, GORV_SWFW_PHY1_SM), GORV_OK);
  // The firmware's EEPROM claim 0x0001 shows in the upper half and the software's new claim 0x0004
  // in the lower. A take is held up only by its own bit.
  EXPECT_EQ(Reg(GORV_SW_FW_SYNC), 0x00010004u);
  // With SMBI held, SW_FW_SYNC cannot even be looked at. The take must fail at once and not spend
  // its 200 tries, each with its own wait for SWSM.
  model().HoldSwsm(GORV_SWSM_SMBI, true);
  const uint64_t start = Now();
  EXPECT_EQ(gorv_acquire_swfw_sync_T121(&hw_, GORV_SWFW_PHY2_SM), GORV_ERR_SWFW_SYNC);
  EXPECT_LT(Now() - start, 100 * kMillisecond) << "no tries after SWSM fails";
}

// The give-back of both families, with SWSM free and stuck.
struct GiveBackCase {
  UINT16 device;
  // Called directly in the test and not through hw_.mac.ops, so each row names the give-back it
  // checks.
  void (*release)(gorv_hw*, UINT16);
  bool swsm_stuck;
};
const GiveBackCase giveBackCases[] = {
    {kT123, gorv_release_swfw_sync_T121, false},
    {kT123, gorv_release_swfw_sync_T121, true},
    {kT127, gorv_release_swfw_sync_t126, false},
    {kT127, gorv_release_swfw_sync_t126, true},
};

class GorvGiveBackTest : public GorvSwFwSyncTest,
                         public testing::WithParamInterface<GiveBackCase> {};

TEST_P(GorvGiveBackTest, TheGiveBackClearsItsClaimEvenWhenSwsmStaysStuck) {
  const GiveBackCase& c = GetParam();
  Start(c.device == kT123 ? SpiCard(kT123, 1024) : hwxsim::TaviConfig{.device = c.device});
  // Two claims are taken together, 0x0002 and 0x0001, so that giving back the first must leave
  // 0x0001 in the register. A give-back that wrote 0 would be noticed.
  ASSERT_EQ(hw_.mac.ops.acquire_swfw_sync(&hw_, GORV_SWFW_PHY0_SM | GORV_SWFW_EEP_SM), GORV_OK);
  // Otherwise the single-port family could use its one forced clear to free the stuck SMBI, and
  // the stuck case would not be tested. SWSM is made stuck only after the claims are taken, since
  // the take needs it.
  hw_.dev_spec._T121.clear_semaphore_once = false;
  model().HoldSwsm(GORV_SWSM_SMBI, c.swsm_stuck);
  ClearLog();
  c.release(&hw_, GORV_SWFW_PHY0_SM);
  EXPECT_EQ(Reg(GORV_SW_FW_SYNC), UINT32{GORV_SWFW_EEP_SM}) << "only the claim given back";
  EXPECT_EQ(Detail().find("claim 0x0002 cleared without it") != std::string::npos, c.swsm_stuck);
  // SWSM is given back only when it was taken.
  EXPECT_EQ(WritesTo(GORV_SWSM).empty(), c.swsm_stuck);
}

INSTANTIATE_TEST_SUITE_P(Families, GorvGiveBackTest, testing::ValuesIn(giveBackCases),
                         [](const auto& info) {
                           return casenames::Hex("Device", info.param.device) +
                                  (info.param.swsm_stuck ? "SwsmStuck" : "SwsmFree");
                         });

// The claim in SW_FW_SYNC comes first and the EECD grant second, and a failure of the second step
// has to undo the first. The two error codes tell which step failed.
TEST_F(GorvSwFwSyncTest, TheNvmIsOwnedUnderItsClaimAndAFailedGrantGivesTheClaimBack) {
  Start(SpiCard(kT123, 1024));
  ASSERT_EQ(gorv_acquire_nvm_T121(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_SW_FW_SYNC), 1u);
  EXPECT_NE(Reg(GORV_EECD) & GORV_EECD_GNT, 0u);
  gorv_release_nvm_T121(&hw_);
  EXPECT_EQ(Reg(GORV_SW_FW_SYNC), 0u);
  EXPECT_EQ(Reg(GORV_EECD) & GORV_EECD_REQ, 0u);

  // Another port holds the EEPROM's lines: no grant, the claim given back.
  gorv_hw other = Record(1);
  ASSERT_EQ(gorv_setup_init_funcs(&other, true), GORV_OK);
  // The generic acquire takes only the EECD lines and no SW_FW_SYNC claim. The first port
  // therefore gets its claim and fails at the grant, which is the path to be tested.
  ASSERT_EQ(gorv_acquire_nvm_generic(&other), GORV_OK);
  EXPECT_EQ(gorv_acquire_nvm_T121(&hw_), GORV_ERR_NVM);
  EXPECT_EQ(Reg(GORV_SW_FW_SYNC), 0u);

  // The other port still holds the lines, yet the answer is now the claim's error and not
  // GORV_ERR_NVM, because the claim is tried first.
  FirmwareHolds(GORV_SWFW_EEP_SM, 0);
  EXPECT_EQ(gorv_acquire_nvm_T121(&hw_), GORV_ERR_SWFW_SYNC);
}

// The single-port family's SWSM: a stale SMBI (taken and never given back
// by another agent) is cleared once after set-up; the next one fails.
TEST_F(GorvSwFwSyncTest, AStuckSmbiIsClearedOnceAndTheNextFails) {
  Start({.device = kT127});
  ASSERT_TRUE(hw_.dev_spec._T121.clear_semaphore_once);
  struct Case {
    GORV_STATUS status;
    bool flag_after;
  };
  // The first round uses up clear_semaphore_once and succeeds; the second finds the same stuck
  // SMBI with the flag already false and fails.
  const Case cases[] = {{GORV_OK, false}, {GORV_ERR_NVM, false}};
  for (const Case& c : cases) {
    // Reading SWSM is what takes SMBI: the read itself sets the bit, so the driver finds it taken.
    // The write of 0 at the end of the round frees it for the next one.
    CardRead(GORV_SWSM);  // another agent takes SMBI and goes away
    MarkMessages();
    EXPECT_EQ(gorv_get_hw_semaphore_t126(&hw_), c.status);
    EXPECT_EQ(hw_.dev_spec._T121.clear_semaphore_once, c.flag_after);
    EXPECT_EQ(Detail().find("SMBI bit is set.") != std::string::npos, c.status != GORV_OK);
    CardWrite(GORV_SWSM, 0);
  }
}

// EECD as read with a stale bit-banging error shown in it.
UINT32 shownError = 0;
// Adds the bits only to what the driver reads from EECD; the card's register is not changed. The
// error therefore stays visible after the driver has cleared it.
HWX_STATUS ReadWithError(HWX_ADAPTER_HANDLE handle, HWX_REGISTER offset, UINT32* value) {
  const HWX_STATUS status = testfamily::ReadRegister32(handle, offset, value);
  if (offset == GORV_EECD) *value |= shownError;
  return status;
}

struct BitBangCase {
  UINT16 device;
  UINT32 shown;
  UINT32 clear;  // 0: nothing cleared
};
// The T123 shows the error in bit 15 and clears it by writing that bit. The T124 shows it in bit
// 16 or 17 and clears either with bit 18. The T122 ignores bit 15, and with no error shown nothing
// is cleared.
const BitBangCase bitBangCases[] = {
    {kT123, 1u << 15, 1u << 15},
    {kT124, 1u << 16, 1u << 18},
    {kT124, 1u << 17, 1u << 18},
    {kT122, 1u << 15, 0},
    {kT123, 0, 0},
};

class GorvBitBangTest : public GorvSwFwSyncTest, public testing::WithParamInterface<BitBangCase> {};

TEST_P(GorvBitBangTest, AStaleBitBangingErrorIsClearedWhenTheNvmIsTaken) {
  const BitBangCase& c = GetParam();
  Start(SpiCard(c.device, 1024));
  // The variable is global and outlives a test, so each row sets it, also to 0. The read function
  // is swapped only after Start, which keeps the made-up error out of the set-up.
  shownError = c.shown;
  _HwxHandleToStructurePtr(hw_.back)->NdiFunctions.HwxFuncReadMacRegister32 = ReadWithError;
  ASSERT_EQ(gorv_acquire_nvm_T121(&hw_), GORV_OK);
  gorv_release_nvm_T121(&hw_);
  const std::vector<Write> eecd = WritesTo(GORV_EECD);
  ASSERT_FALSE(eecd.empty());
  // The clearing must come before the request: in the first T124 row the first EECD write has bits
  // 16 and 18 but not the request bit. Where nothing is cleared, the first write is the request
  // itself, with the shown bits carried along from the value read.
  EXPECT_EQ(eecd.front().value & (c.shown | c.clear | GORV_EECD_REQ),
            c.clear != 0 ? c.shown | c.clear : GORV_EECD_REQ | c.shown);
  EXPECT_EQ(Detail().find("Nvm bit banging access error detected and cleared.") != std::string::npos,
            c.clear != 0);
}

INSTANTIATE_TEST_SUITE_P(Types, GorvBitBangTest, testing::ValuesIn(bitBangCases),
                         [](const auto& info) {
                           return casenames::Hex("Device", info.param.device) +
                                  casenames::Hex("Shown", info.param.shown);
                         });

}  // namespace gorv_server_semaphore_test
