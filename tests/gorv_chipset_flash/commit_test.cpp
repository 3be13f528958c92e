// The chipset LAN's NVM commit on simulated chipset cards: writes held in
// the shadow RAM until the commit copies them into the other bank, the
// signatures moved, a commit that power cuts short, the bank erase in
// whole erase blocks, erase failures and the validation that commits the
// checksum-valid bit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../sim/devices/tavichipsetflash.h"
#include "gorvchipsettest.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_jsh4lan_flash.h"

namespace gorv_chipset_flash_commit_test {

using gorvchipset::Card;
using gorvchipset::ChipsetTest;
using gorvchipset::FlashCycle;
using gorvchipset::kEraseCycle;
using gorvchipset::kWriteCycle;

std::vector<uint16_t> Pattern() {
  std::vector<uint16_t> words(2048);
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(0x2000 + i);
  return words;
}

constexpr uint64_t kMillisecond = 1000000;

class CommitTest : public ChipsetTest {
 protected:
  // The 2,048 words of a bank as the part holds them.
  std::vector<UINT16> Bank(UINT32 bank) {
    const UINT32 start = hw_.nvm.flash_base_addr + bank * 2 * hw_.nvm.flash_bank_size;
    std::vector<UINT16> words(2048);
    for (UINT32 i = 0; i < words.size(); ++i) words[i] = PartWord(start + 2 * i);
    return words;
  }
  size_t ModifiedShadowWords() {
    size_t modified = 0;
    for (const gorv_shadow_ram& word : hw_.dev_spec.jsh4lan.shadow_ram) modified += word.modified;
    return modified;
  }
  size_t Count(const std::vector<FlashCycle>& cycles, UINT16 kind) {
    size_t count = 0;
    for (const FlashCycle& cycle : cycles) count += cycle.kind == kind;
    return count;
  }
};

// Byte and word commits (jsh6) and dword commits (vnq_wks) alike.
class CommitVariantTest : public CommitTest, public ::testing::WithParamInterface<UINT16> {};

TEST_P(CommitVariantTest, WritesStayInTheShadowRamUntilTheCommitCopiesThem) {
  Start(Card(GetParam(), {.nvm = Pattern()}));
  const std::vector<UINT16> before = Bank(0);
  UINT16 written[] = {0x1111, 0x2222, 0x3333};
  ASSERT_EQ(gorv_write_nvm(&hw_, 0x21, 3, written), GORV_OK);
  UINT16 read[3] = {};
  EXPECT_EQ(gorv_read_nvm(&hw_, 0x21, 3, read), GORV_OK);
  EXPECT_THAT(read, ::testing::ElementsAre(0x1111, 0x2222, 0x3333));
  EXPECT_EQ(Bank(0), before) << "the flash keeps the old words";
  EXPECT_EQ(Count(Cycles(), kWriteCycle), 0u);

  ASSERT_EQ(gorv_update_nvm_checksum(&hw_), GORV_OK);
  EXPECT_EQ(ModifiedShadowWords(), 0u);
  EXPECT_EQ(flash().ValidBank(), 1u);
  std::vector<UINT16> expected = before;
  expected[0x21] = 0x1111;
  expected[0x22] = 0x2222;
  expected[0x23] = 0x3333;
  UINT16 sum = 0;
  for (UINT32 i = 0; i < 0x3F; ++i) sum = static_cast<UINT16>(sum + expected[i]);
  expected[0x3F] = static_cast<UINT16>(0xBABA - sum);
  EXPECT_EQ(Bank(1), expected);
  EXPECT_EQ(Bank(0)[0x13] >> 8, 0x00) << "the old bank is given up";
  EXPECT_EQ(gorv_read_nvm(&hw_, 0x21, 3, read), GORV_OK);
  EXPECT_THAT(read, ::testing::ElementsAre(0x1111, 0x2222, 0x3333));
  EXPECT_EQ(gorv_validate_nvm_checksum(&hw_), GORV_OK);
}

INSTANTIATE_TEST_SUITE_P(Variants, CommitVariantTest,
                         ::testing::Values(gorvchipset::kJsh6, gorvchipset::kVnqWks),
                         [](const auto& info) { return info.param == gorvchipset::kJsh6 ? "bytes" : "dwords"; });

TEST_F(CommitTest, WithNoValidBankBankZeroIsCopiedIntoBankOneWithAValidChecksum) {
  Start(Card(gorvchipset::kVnqWkr, {.nvm = Pattern()}));
  PutPartWord(hw_.nvm.flash_base_addr + 0x26, 0xC013);
  ASSERT_FALSE(flash().ValidBank());
  const std::vector<UINT16> before = Bank(0);
  ASSERT_EQ(gorv_update_nvm_checksum(&hw_), GORV_OK);
  EXPECT_EQ(flash().ValidBank(), 1u);
  std::vector<UINT16> after = Bank(1);
  EXPECT_EQ(after[0x13], 0x8013);
  after[0x13] = before[0x13];
  after[0x3F] = before[0x3F];
  EXPECT_EQ(after, before) << "but the signature and the checksum";
  EXPECT_EQ(gorv_validate_nvm_checksum(&hw_), GORV_OK) << "the checksum counts the new signature";
}

struct PowerLost {};

// Power lost while the commit copies: the old bank stays the valid one and
// the new one is not (its signature still 11b).
TEST_F(CommitTest, PowerLostWhileCopyingLeavesTheOldBankValid) {
  Start(Card(gorvchipset::kJsh6, {.nvm = Pattern()}));
  UINT16 word = 0x4444;
  ASSERT_EQ(gorv_write_nvm(&hw_, 0x30, 1, &word), GORV_OK);
  machine_.clock().ScheduleAfter(200 * kMillisecond, [this] {
    card().SetPowered(false);
    throw PowerLost{};
  });
  EXPECT_THROW(gorv_update_nvm_checksum(&hw_), PowerLost);
  card().SetPowered(true);
  EXPECT_EQ(flash().ValidBank(), 0u);
  EXPECT_EQ(flash().NvmWord(0x30), 0x2030);
  EXPECT_EQ(Bank(1)[0x13] >> 14, 3) << "the new bank was being written";
  EXPECT_NE(Bank(1)[0x20], 0xFFFF) << "the copy had begun";
}

// The bank is erased whole, in cycles of the flash's erase block; a block
// that is larger than the bank or does not divide its start and size is
// refused before anything is erased.
struct EraseCase {
  const char* name;
  uint32_t erase_bytes;
  uint16_t first;
  uint16_t last;
  UINT32 bank_words;  // 0: as set up
  UINT32 base;        // 0: as set up
  GORV_STATUS result;
  std::vector<UINT32> addresses;
};

class EraseTest : public CommitTest, public ::testing::WithParamInterface<EraseCase> {};

std::vector<UINT32> Steps(UINT32 start, UINT32 step, UINT32 count) {
  std::vector<UINT32> addresses;
  for (UINT32 i = 0; i < count; ++i) addresses.push_back(start + i * step);
  return addresses;
}

TEST_P(EraseTest, ErasesTheWholeBankInEraseBlocks) {
  const EraseCase& c = GetParam();
  Start(Card(gorvchipset::kJsh6,
             {.firstSector = c.first, .lastSector = c.last, .eraseBytes = c.erase_bytes}));
  const UINT32 bank1 = hw_.nvm.flash_base_addr + 2 * hw_.nvm.flash_bank_size;
  const UINT32 bank_bytes = 2 * hw_.nvm.flash_bank_size;
  PutPartWord(bank1, 0x0000);
  PutPartWord(bank1 + bank_bytes - 2, 0x0000);
  if (c.bank_words != 0) hw_.nvm.flash_bank_size = c.bank_words;
  if (c.base != 0) hw_.nvm.flash_base_addr = c.base;
  EXPECT_EQ(gorv_erase_flash_bank_jsh4lan(&hw_, 1), c.result);
  std::vector<UINT32> addresses;
  for (const FlashCycle& cycle : Cycles()) {
    EXPECT_EQ(cycle.kind, kEraseCycle);
    addresses.push_back(cycle.address);
  }
  EXPECT_EQ(addresses, c.addresses);
  const UINT16 kept = c.result == GORV_OK ? 0xFFFF : 0x0000;
  EXPECT_EQ(PartWord(bank1), kept);
  EXPECT_EQ(PartWord(bank1 + bank_bytes - 2), kept);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, EraseTest,
    ::testing::Values(
        EraseCase{"bytes256", 256, 1, 2, 0, 0, GORV_OK, Steps(0x2000, 256, 16)},
        EraseCase{"kb4", 4096, 1, 2, 0, 0, GORV_OK, {0x2000}},
        EraseCase{"kb4_bank8", 4096, 2, 5, 0, 0, GORV_OK, {0x4000, 0x5000}},
        EraseCase{"kb64_bank64", 65536, 16, 47, 0, 0, GORV_OK, {0x20000}},
        EraseCase{"kb8_larger_than_bank", 8192, 2, 5, 2048, 0, GORV_ERR_NVM, {}},
        EraseCase{"kb8_misaligned", 8192, 2, 5, 0, 0x1000, GORV_ERR_NVM, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed erase cycle is repeated at the same address; the tenth failure
// of the whole erase ends it.
TEST_F(CommitTest, FailedEraseCyclesAreRepeatedUpToTenTimes) {
  Start(Card(gorvchipset::kJsh6, {.eraseBytes = 256}));
  for (const uint64_t failures : {9u, 10u}) {
    SCOPED_TRACE(failures);
    ClearLog();
    flash().FailCycle(2, failures);
    EXPECT_EQ(gorv_erase_flash_bank_jsh4lan(&hw_, 1), failures < 10 ? GORV_OK : GORV_ERR_NVM);
    const std::vector<FlashCycle> cycles = Cycles();
    ASSERT_EQ(cycles.size(), failures < 10 ? 16 + failures : 11);
    for (size_t i = 1; i <= failures && i < cycles.size(); ++i)
      EXPECT_EQ(cycles[i].address, 0x2100u) << "the second block again";
  }
}

// A cycle that never ends is polled 10,000,001 times, 1 us apart, and then
// ends the erase at once. The polls are not logged: ten million register
// reads would hold a gigabyte of log.
TEST_F(CommitTest, AnEraseCycleThatNeverEndsEndsTheEraseAtOnce) {
  Start(Card(gorvchipset::kJsh6));
  machine_.log().Mute("mmio-read");
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  MarkMessages();
  flash().SetCycleStuck(true);
  const uint64_t start = Now();
  EXPECT_EQ(gorv_erase_flash_bank_jsh4lan(&hw_, 1), GORV_ERR_NVM);
  EXPECT_GE(Now() - start, 10000 * kMillisecond);
  EXPECT_EQ(Cycles(), (std::vector<FlashCycle>{{kEraseCycle, 0x2000}}));
  flash().SetCycleStuck(false);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_DETAIL), "") << "the erase says nothing";
  HwxEnableDebugPrint(0);
}

// The checksum-valid bit: word 0x19 bit 6, on vnq_wkr and vnq_wks word 0x03
// bit 0.
struct ValidCase {
  const char* name;
  UINT16 device;
  UINT16 word;
  UINT16 bit;
};

class ValidationTest : public CommitTest, public ::testing::WithParamInterface<ValidCase> {};

TEST_P(ValidationTest, ValidationCommitsAClearChecksumValidBitFirst) {
  const ValidCase& c = GetParam();
  Start(Card(c.device, {.nvm = Pattern()}));
  const UINT32 bank0 = hw_.nvm.flash_base_addr;
  ASSERT_EQ(gorv_validate_nvm_checksum(&hw_), GORV_OK);
  EXPECT_EQ(Count(Cycles(), kWriteCycle) + Count(Cycles(), kEraseCycle), 0u)
      << "a set bit changes nothing";

  PutPartWord(bank0 + 2 * c.word, static_cast<UINT16>(PartWord(bank0 + 2 * c.word) & ~c.bit));
  ClearLog();
  EXPECT_EQ(gorv_validate_nvm_checksum(&hw_), GORV_OK);
  EXPECT_EQ(Count(Cycles(), kEraseCycle), 1u);
  EXPECT_EQ(Count(Cycles(), kWriteCycle), 2u * 2048 + 2);
  EXPECT_EQ(flash().ValidBank(), 1u);
  EXPECT_EQ(flash().NvmWord(c.word) & c.bit, c.bit);
}

INSTANTIATE_TEST_SUITE_P(Words, ValidationTest,
                         ::testing::Values(ValidCase{"word19", gorvchipset::kJsh6, 0x19, 0x40},
                                           ValidCase{"word3", gorvchipset::kVnqWkr, 0x03, 0x01}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace gorv_chipset_flash_commit_test
