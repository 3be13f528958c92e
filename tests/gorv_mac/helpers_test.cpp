// The SWSM semaphore, statistics clearing, adaptive IFS, the 8-bit control
// windows, stopping the adapter and the automatic NVM read's completion.
#include <gtest/gtest.h>

#include <vector>

#include "gorvmactest.h"
#include "module0/gorv_regs.h"

namespace {

using namespace gorvmactest;

// Reading SWSM is itself an attempt: a port that finds SMBI clear takes it by that read. The read
// through port 1 therefore shows SMBI set only because port 0 holds it.
TEST_F(GorvMacTest, TheSemaphoreIsTakenAndGivenBack) {
  SetUp({});
  hw_.nvm.word_size = 64;
  ASSERT_EQ(gorv_get_hw_semaphore_generic(&hw_), GORV_OK);
  EXPECT_EQ(Reg(GORV_SWSM) & (GORV_SWSM_SMBI | GORV_SWSM_SWESMBI),
            GORV_SWSM_SMBI | GORV_SWSM_SWESMBI);
  // The other port finds it taken.
  EXPECT_NE(CardRead(GORV_SWSM, 1) & GORV_SWSM_SMBI, 0u);
  gorv_put_hw_semaphore_generic(&hw_);
  EXPECT_EQ(CardRead(GORV_SWSM, 1) & GORV_SWSM_SWESMBI, 0u);
}

TEST_F(GorvMacTest, TheSemaphoreIsTriedOnceMoreThanTheNvmHasWords) {
  SetUp(Card(kT111));
  // The other port holds SMBI: its read found it clear and took it.
  ASSERT_EQ(CardRead(GORV_SWSM, 1) & GORV_SWSM_SMBI, 0u);
  // The tries are the word count plus one: 0 words still give one SWSM read, and 9 words give ten.
  for (const UINT16 words : {UINT16{0}, UINT16{9}}) {
    hw_.nvm.word_size = words;
    ClearLog();
    EXPECT_EQ(gorv_get_hw_semaphore_generic(&hw_), GORV_ERR_NVM) << words;
    EXPECT_EQ(Reads(), std::vector<uint64_t>(words + 1u, GORV_SWSM)) << words;
    // SMBI was never won, so SWESMBI is not asked for and there is nothing to give back.
    EXPECT_TRUE(Writes().empty()) << words;
  }
}

TEST_F(GorvMacTest, ASemaphoreTheFirmwareHoldsIsGivenBackWhole) {
  SetUp({});
  hw_.nvm.word_size = 3;
  // SMBI is free here, so the call gets past the first half of the semaphore and fails on the
  // second, which the firmware keeps.
  model().HoldSwsm(GORV_SWSM_SWESMBI, true);
  EXPECT_EQ(gorv_get_hw_semaphore_generic(&hw_), GORV_ERR_NVM);
  // The hold ends before the next read, so that read shows what the call left behind and not the
  // firmware's bit.
  model().HoldSwsm(GORV_SWSM_SWESMBI, false);
  // Both bits given back: the other port takes SMBI at once.
  EXPECT_EQ(CardRead(GORV_SWSM, 1) & (GORV_SWSM_SMBI | GORV_SWSM_SWESMBI), 0u);
  const std::vector<Write> swsm = WritesTo(GORV_SWSM);
  ASSERT_FALSE(swsm.empty());
  // The last SWSM write must have both bits clear. Leaving SMBI set would lock the other port out
  // after a failed call.
  EXPECT_EQ(swsm.back().value & (GORV_SWSM_SMBI | GORV_SWSM_SWESMBI), 0u);
}

TEST_F(GorvMacTest, StatisticsAreReadInOrder) {
  SetUp({});
  // A count other than zero, so that the zero at the end shows the clearing read used it up.
  model().Count(0, 0x4010, 5);
  gorv_clear_hw_cntrs_base_generic(&hw_);
  // The whole list is compared, so a missing, extra or reordered read fails. Offsets in the gaps,
  // such as 0x405C, must not be read.
  const std::vector<uint64_t> expected = {
      0x4000, 0x4008, 0x4010, 0x4014, 0x4018, 0x401C, 0x4020, 0x4028, 0x4030, 0x4038,
      0x4040, 0x4048, 0x404C, 0x4050, 0x4054, 0x4058, 0x4074, 0x4078, 0x407C, 0x4080,
      0x4088, 0x408C, 0x4090, 0x4094, 0x40A0, 0x40A4, 0x40A8, 0x40AC, 0x40B0, 0x40C0,
      0x40C4, 0x40C8, 0x40CC, 0x40D0, 0x40D4, 0x40F0, 0x40F4};
  EXPECT_EQ(Reads(), expected);
  EXPECT_EQ(Reg(0x4010), 0u);
}

// The value steps up when collisions times ifs_ratio exceed the packets and there are more than
// 1,000 packets. With 2,000 packets and 1,000 collisions, 4,000 is above 2,000, so 50 becomes 60.
// With 1,001 packets and 10 collisions, 40 is below 1,001, so the value stays. It returns to 0
// once the packets are down to 1,000.
TEST_F(GorvMacTest, AdaptiveIfsStepsUpUnderCollisionsAndBackWhenQuiet) {
  SetUp({});
  gorv_mac_info& mac = hw_.mac;
  mac.adaptive_ifs = true;
  gorv_reset_adaptive(&hw_);
  EXPECT_EQ(mac.ifs_min_val, 40);
  EXPECT_EQ(mac.ifs_max_val, 80);
  EXPECT_EQ(mac.ifs_step_size, 10);
  EXPECT_EQ(mac.ifs_ratio, 4);
  struct Row {
    UINT32 packets;
    UINT32 collisions;
    bool in_ifs;
    UINT16 value;
  };
  // Collisions high enough in every row but the quiet ones.
  const Row rows[] = {{1000, 1000, false, 0},  // 1,000 packets are not enough
                      {1001, 1000, true, 40}, {1001, 1000, true, 50}, {2000, 1000, true, 60},
                      {2000, 1000, true, 70}, {2000, 1000, true, 80}, {2000, 1000, true, 80},
                      {1001, 10, true, 80},   // quiet but busy: kept
                      {1000, 10, false, 0}};
  // The rows build on each other, since the value and the mode carry over in mac. Their order
  // matters.
  for (const Row& row : rows) {
    mac.tx_packet_delta = row.packets;
    mac.collision_delta = row.collisions;
    gorv_update_adaptive(&hw_);
    EXPECT_EQ(mac.in_ifs_mode, row.in_ifs) << row.packets << " " << row.value;
    EXPECT_EQ(mac.current_ifs_val, row.value) << row.packets << " " << row.value;
    EXPECT_EQ(Reg(GORV_AIT), row.value) << row.packets << " " << row.value;
  }
  // The reset writes once, the steps from 40 to 80 five times and the return to 0 once. Rows that
  // keep the value write nothing.
  EXPECT_EQ(WritesTo(GORV_AIT).size(), 7u);

  mac.adaptive_ifs = false;
  // A value the reset would have set to 0 were adaptive IFS on.
  mac.current_ifs_val = 50;
  ClearLog();
  gorv_reset_adaptive(&hw_);
  mac.tx_packet_delta = 5000;
  gorv_update_adaptive(&hw_);
  EXPECT_EQ(mac.current_ifs_val, 50);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(GorvMacTest, AnEightBitWindowWriteWaitsForReady) {
  SetUp({});
  constexpr UINT32 kWindow = 0x0024;
  EXPECT_EQ(gorv_write_8bit_ctrl_reg(&hw_, kWindow, 0x12, 0xA5), GORV_OK);
  EXPECT_EQ(model().serdes().window(0, kWindow, 0x12), 0xA5);
  // The offset goes above the data byte: 0x12 shifted left by 8, with 0xA5 in the low bits, gives
  // 0x12A5.
  EXPECT_EQ(WritesTo(kWindow), (std::vector<Write>{{kWindow, 0x12A5}}));
  // A register that never says it is ready.
  ClearLog();
  EXPECT_EQ(gorv_write_8bit_ctrl_reg(&hw_, GORV_TCTL, 0x12, 0xA5), GORV_ERR_PHY);
  // The poll gives up after 640 reads and answers a PHY error.
  EXPECT_EQ(Reads().size(), 640u);
}

// A reset the stop runs, counted.
int stopResets = 0;
// Stands in for the real reset, so the only register write left to see is the stop's own interrupt
// mask.
GORV_STATUS CountReset(gorv_hw*) {
  ++stopResets;
  return GORV_OK;
}

TEST_F(GorvMacTest, StoppingMasksInterruptsAndResetsOnce) {
  SetUp({});
  hw_.mac.ops.reset_hw = CountReset;
  stopResets = 0;
  bool stopped = false;
  gorv_stop_adapter(&hw_, &stopped);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(stopResets, 1);
  EXPECT_EQ(Writes(), (std::vector<Write>{{GORV_IMC, 0xFFFFFFFF}}));
  ClearLog();
  // The caller's flag is still true from the first call, which makes this one return without
  // touching the card.
  gorv_stop_adapter(&hw_, &stopped);
  EXPECT_EQ(stopResets, 1);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(GorvMacTest, TheAutomaticReadMustFinishWithinTenMilliseconds) {
  SetUp({});
  EXPECT_EQ(gorv_get_auto_rd_done_generic(&hw_), GORV_OK);
  model().HoldAutoRead(true);
  CardWrite(GORV_CTRL_EXT, GORV_CTRL_EXT_EE_RST);
  // 20 ms is twice the limit, so it is the hold and not a short wait that keeps the read
  // unfinished.
  Wait(20000000);
  ClearLog();
  EXPECT_EQ(gorv_get_auto_rd_done_generic(&hw_), GORV_ERR_NOT_COMPLETE);
  // One EECD read for each of the ten milliseconds.
  EXPECT_EQ(Reads(), std::vector<uint64_t>(10, GORV_EECD));
  model().HoldAutoRead(false);
  EXPECT_EQ(gorv_get_auto_rd_done_generic(&hw_), GORV_OK);
}

}  // namespace
