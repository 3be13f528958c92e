// The semaphores around every bit-banged transfer: a holder the code waits
// for, one it gives up on (clearing a stuck owner for the next caller), and
// the lines that are never granted.
#include <gtest/gtest.h>

#include <string>

#include "eepromtest.h"

namespace merxeeprom {
namespace {

// Each test builds a part, sets up a holder or a fault in the simulated device, then calls the
// driver routines on a hardware record. Checks cover the returned status and also the stored
// words, the write log or the semaphores, so a call that reports failure but still touches the
// part is caught.
constexpr uint32_t kFirmwareEeprom = 0x1 << t312::kFirmwareShift;

// The bits stay held for the given simulated time; a status of 0 means the write must land, any
// other that the word must keep its original value.
struct HoldCase {
  std::string name;
  uint64_t offset;  // SWSM or SW_FW_SYNC
  uint32_t bits;
  uint64_t nanoseconds;
  MERX_STATUS first;   // the write while held
  MERX_STATUS second;  // a write right after
};

class MerxSemaphoreTest : public MerxEepromTest, public ::testing::WithParamInterface<HoldCase> {};

// The two writes use different words, so each result is checked on its own. The write log is
// counted before the second write, which could add to it.
TEST_P(MerxSemaphoreTest, AWriteWaitsForOrGivesUpOnTheHolder) {
  const HoldCase& test = GetParam();
  BuildPart(512);
  model().HoldSemaphore(test.offset, test.bits, test.nanoseconds);
  UINT16 word = 0x1357;
  EXPECT_EQ(merx_write_eeprom(&hw_, 7, word), test.first);
  EXPECT_EQ(Word(7), test.first == MERX_SUCCESS ? word : Original(7, 1)[0]);
  EXPECT_EQ(EepromWrites().size(), test.first == MERX_SUCCESS ? 1u : 0u);
  word = 0x2468;
  EXPECT_EQ(merx_write_eeprom(&hw_, 8, word), test.second);
  EXPECT_EQ(Word(8), test.second == MERX_SUCCESS ? word : Original(8, 1)[0]);
}

// With 200 attempts of 5 ms the wait lasts about 1000 ms: 300 ms fits inside it, 5000 ms does not.
// A holder that stays forever survives the clearing, so both writes fail.
INSTANTIATE_TEST_SUITE_P(
    Holders, MerxSemaphoreTest,
    ::testing::Values(
        HoldCase{"FirmwareBriefly", t312::kSwFwSync, kFirmwareEeprom, 300 * kMillisecond, 0, 0},
        // Past 200 attempts of 5 ms the stuck bit is cleared for the next
        // caller.
        HoldCase{"FirmwareTooLong", t312::kSwFwSync, kFirmwareEeprom, 5000 * kMillisecond, -16, 0},
        HoldCase{"FirmwareForever", t312::kSwFwSync, kFirmwareEeprom, t312::kForever, -16, -16},
        HoldCase{"OtherDriverBriefly", t312::kSwsm, t312::kSmbi, 20 * kMillisecond, 0, 0},
        HoldCase{"OtherDriverForever", t312::kSwsm, t312::kSmbi, t312::kForever, -16, -16},
        HoldCase{"FirmwareSwesmbiForever", t312::kSwsm, t312::kSwesmbi, t312::kForever, -16, -16}),
    [](const auto& info) { return info.param.name; });

// The elapsed simulated time shows that the write did not go ahead while the bit was held.
TEST_F(MerxEepromTest, ABriefHolderIsWaitedFor) {
  BuildPart(512);
  model().HoldSemaphore(t312::kSwFwSync, kFirmwareEeprom, 300 * kMillisecond);
  const uint64_t start = machine_.clock().Now();
  ASSERT_EQ(merx_write_eeprom(&hw_, 7, 0x1357), MERX_SUCCESS);
  EXPECT_GE(machine_.clock().Now() - start, 300 * kMillisecond);
  ExpectSemaphoresFree();
}

// Here the semaphores are free and only the line grant is missing, so the error path itself must
// release what was taken, for the write and the read alike.
TEST_F(MerxEepromTest, WithoutTheGrantTheResourceIsGivenBack) {
  BuildPart(512);
  model().eepromLines().faults().stopGrants = true;
  EXPECT_EQ(merx_write_eeprom(&hw_, 7, 0x1357), MERX_ERR_EEPROM);
  UINT16 word = 0;
  EXPECT_EQ(merx_read_eeprom_bit_bang_generic(&hw_, 7, &word), MERX_ERR_EEPROM);
  EXPECT_TRUE(EepromWrites().empty());
  ExpectSemaphoresFree();
}

// The same endless SMBI holder makes a write fail with -16 when debug mode is off.
TEST_F(MerxEepromTest, InDebugModeSmbiAndSwesmbiAreLeftAlone) {
  BuildPart(512);
  hw_.mac.debug_mode = true;
  model().HoldSemaphore(t312::kSwsm, t312::kSmbi, t312::kForever);
  EXPECT_EQ(merx_write_eeprom(&hw_, 7, 0x1357), MERX_SUCCESS);
  EXPECT_EQ(Word(7), 0x1357);
}

// The word starts at 0, so 0xBEEF can only come from what port 1 stored.
TEST_F(MerxEepromTest, BothPortsShareThePart) {
  BuildPart(512);
  merx_hw port1 = MerxRecord(1);
  ASSERT_EQ(merx_write_eeprom(&port1, 9, 0xBEEF), MERX_SUCCESS);
  UINT16 word = 0;
  ASSERT_EQ(merx_read_eeprom(&hw_, 9, &word), MERX_SUCCESS);
  EXPECT_EQ(word, 0xBEEF);
}

}  // namespace
}  // namespace merxeeprom
