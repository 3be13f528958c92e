// The chipset LAN's flash NVM on simulated chipset cards: the set-up's
// geometry, the bounds of NVM reads, the dword reads of vnq_wks with the
// shadow RAM, the valid bank, the single cycles and their attempts, the
// retrying writer, an invalid descriptor and the LED settings word.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../sim/devices/tavichipsetflash.h"
#include "gorvchipsettest.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_jsh4lan_flash.h"

namespace gorv_chipset_flash_access_test {

using gorvchipset::Card;
using gorvchipset::ChipsetTest;
using gorvchipset::FlashCycle;
using gorvchipset::kReadCycle;
using gorvchipset::kWriteCycle;
using ::testing::HasSubstr;

// An image whose word i is 0x1000 + i (the sim sets the signature, the
// checksum-valid bit and the checksum).
std::vector<uint16_t> Image() {
  // The 2,048 words fill one default bank. Each value gives away its own offset, so a read from a
  // wrong place shows: word 0x21 reads 0x1021 and word 2047 reads 0x17FF.
  std::vector<uint16_t> words(2048);
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(0x1000 + i);
  return words;
}

// Byte addresses in the flash part, 0x1000 bytes or 2,048 words apart. The vnq_wks cases don't use
// them, because their region starts at 0 and their cycles are given as plain addresses.
constexpr uint32_t kBank0 = 0x1000;  // the default region's banks
constexpr uint32_t kBank1 = 0x2000;

class FlashAccessTest : public ChipsetTest {};

// The sectors are 4 KB each and first and last are both included; base is in bytes, bank_words in
// 16-bit words. A bank is half the region: sectors 4 to 11 are 8 * 4096 = 32,768 bytes, so a bank
// has 16,384 bytes or 8,192 words, and the base is 4 * 4096 = 0x4000.
struct GeometryCase {
  const char* name;
  UINT16 device;
  uint16_t first;
  uint16_t last;
  UINT32 base;
  UINT32 bank_words;
};

class FlashGeometryTest : public ChipsetTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(FlashGeometryTest, SetUpTakesTheRegionFromGfpregOrStrap) {
  const GeometryCase& c = GetParam();
  Start(Card(c.device, {.firstSector = c.first, .lastSector = c.last}));
  EXPECT_EQ(hw_.nvm.type, gorv_nvm_flash_sw);
  EXPECT_EQ(hw_.nvm.flash_base_addr, c.base);
  EXPECT_EQ(hw_.nvm.flash_bank_size, c.bank_words);
  // The NVM stays at 2,048 words even where the bank is larger, as with the 8,192-word banks of
  // the vnq_wkr case.
  EXPECT_EQ(hw_.nvm.word_size, 2048);
  // One entry stands for the shadow RAM after set-up: not modified, and holding the erased value
  // 0xFFFF.
  EXPECT_FALSE(hw_.dev_spec.jsh4lan.shadow_ram[7].modified);
  EXPECT_EQ(hw_.dev_spec.jsh4lan.shadow_ram[7].value, 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(Generations, FlashGeometryTest,
                         ::testing::Values(GeometryCase{"jsh6", gorvchipset::kJsh6, 1, 2, 0x1000, 2048},
                                           GeometryCase{"vnq_wkr", gorvchipset::kVnqWkr, 4, 11, 0x4000, 8192},
                                           GeometryCase{"vnq_wks", gorvchipset::kVnqWks, 0, 3, 0, 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pointer is cleared after Start, and the set-up is then called again directly, so the missing
// mapping is what makes it fail.
TEST_F(FlashAccessTest, SetUpWithoutTheFlashBlockMappedFails) {
  Start(Card(gorvchipset::kJsh6));
  hw_.flash_address = nullptr;
  EXPECT_EQ(gorv_init_nvm_params_jsh4lan(&hw_), GORV_ERR_CONFIG);
}

TEST_F(FlashAccessTest, ReadsOutsideTheImageAreRefusedBeforeAnyCycle) {
  Start(Card(gorvchipset::kVnqWkr, {.nvm = Image()}));
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  struct Case {
    UINT16 offset;
    UINT16 words;
    GORV_STATUS result;
  };
  // The cases sit on both sides of the limit: 2047 + 1 = 2048 just fits, while 2000 + 49 = 2049 is
  // one word too many. Offset 2048 is the first past the end, and a count of zero is refused even
  // at a good offset.
  for (const Case& c : {Case{2047, 1, GORV_OK}, Case{2048, 1, GORV_ERR_NVM},
                        Case{0, 0, GORV_ERR_NVM}, Case{2000, 49, GORV_ERR_NVM}}) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.words));
    // Without a fresh log the cycles of the first, successful case would still be there when the
    // refused ones expect none.
    ClearLog();
    MarkMessages();
    // As large as the longest request, so a read that was wrongly let through would still stay
    // inside the buffer.
    std::vector<UINT16> data(49, 0);
    EXPECT_EQ(gorv_read_nvm(&hw_, c.offset, c.words, data.data()), c.result);
    if (c.result == GORV_OK) {
      EXPECT_EQ(data[0], 0x1000 + 2047);
      // Only the last cycle is compared, which leaves room for cycles that look for the valid bank
      // first. Word 2047 lies at 0x1000 + 4094 = 0x1FFE.
      EXPECT_EQ(Cycles().back(), (FlashCycle{kReadCycle, kBank0 + 2 * 2047}));
    } else {
      EXPECT_TRUE(Cycles().empty());
      EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
                  ::testing::EndsWith("gorv_read_nvm_jsh4lan: nvm parameter(s) out of bounds\n"
                                      "gorv_read_nvm_jsh4lan: NVM read error: -1\n"));
    }
  }
  HwxEnableDebugPrint(0);
}

// vnq_wks reads dwords: a lone word from the dword of the even word at or
// before it, a pair from the dword at its first word; modified words come
// from the shadow RAM, and a pair of them needs no flash at all. Every read
// first finds the valid bank (bank 0's signature, in the dword at word 0x13).
TEST_F(FlashAccessTest, VnqWksReadsDwordsAroundTheShadowRam) {
  Start(Card(gorvchipset::kVnqWks, {.nvm = Image()}));
  UINT16 shadowed[] = {0xA1A1, 0xB2B2};
  // These writes reach only the shadow RAM and are not committed, so 0x31, 0x40 and 0x41 stay
  // modified for all the cases below. The flash still holds the image's values there.
  ASSERT_EQ(gorv_write_nvm(&hw_, 0x31, 1, &shadowed[0]), GORV_OK);
  ASSERT_EQ(gorv_write_nvm(&hw_, 0x40, 2, shadowed), GORV_OK);
  struct Case {
    const char* name;
    UINT16 offset;
    UINT16 words;
    std::vector<UINT16> data;
    std::vector<FlashCycle> cycles;
  };
  // Byte address 0x26, as the region of this card starts at 0 and bank 0 is the valid one.
  const FlashCycle bank{kReadCycle, 2 * 0x13};
  // The three-word case shows both paths in one read: 0x40 and 0x41 come as a pair from the shadow
  // RAM, then 0x42 is left as a lone even word and costs one dword cycle at 0x84.
  const std::vector<Case> cases = {
      {"one odd word", 0x21, 1, {0x1021}, {bank, {kReadCycle, 2 * 0x20}}},
      {"one even word", 0x20, 1, {0x1020}, {bank, {kReadCycle, 2 * 0x20}}},
      {"a pair from an odd word", 0x21, 2, {0x1021, 0x1022}, {bank, {kReadCycle, 2 * 0x21}}},
      {"a pair, the second modified", 0x30, 2, {0x1030, 0xA1A1}, {bank, {kReadCycle, 2 * 0x30}}},
      {"a pair, both modified", 0x40, 2, {0xA1A1, 0xB2B2}, {bank}},
      {"three words", 0x40, 3, {0xA1A1, 0xB2B2, 0x1042}, {bank, {kReadCycle, 2 * 0x42}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    std::vector<UINT16> data(c.words);
    EXPECT_EQ(gorv_read_nvm(&hw_, c.offset, c.words, data.data()), GORV_OK);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(Cycles(), c.cycles);
  }
}

// bank is the value expected in the output, also where result is an error. cycles lists the
// signature reads in order and is empty where EECD alone decides.
struct BankCase {
  const char* name;
  UINT16 device;
  bool bank0_valid;
  bool bank1_valid;
  GORV_STATUS result;
  UINT32 bank;
  std::vector<FlashCycle> cycles;
};

class FlashBankTest : public ChipsetTest, public ::testing::WithParamInterface<BankCase> {};

TEST_P(FlashBankTest, TheValidBankComesFromEecdOnJsh4AndJsh5ElseFromTheSignature) {
  const BankCase& c = GetParam();
  Start(Card(c.device));
  // flash_bank_size counts words, while the part is addressed in bytes.
  const UINT32 bank_bytes = 2 * hw_.nvm.flash_bank_size;
  const UINT32 base = hw_.nvm.flash_base_addr;
  // The signature is the top two bits of word 0x13: 0x8000 gives 10b, which is valid, while 0xC000
  // and 0xFFFF both give 11b. The word is stored low byte first, so the byte reads go to 0x27 and
  // the dword reads of vnq_wks to 0x26.
  PutPartWord(base + 0x26, c.bank0_valid ? 0x8000 : 0xC000);
  PutPartWord(base + bank_bytes + 0x26, c.bank1_valid ? 0x8000 : 0xFFFF);
  // Neither bank, so the check below proves that the output is written; with no valid bank it must
  // become 0.
  UINT32 bank = 7;
  EXPECT_EQ(gorv_valid_nvm_bank_detect_jsh4lan(&hw_, &bank), c.result);
  EXPECT_EQ(bank, c.bank);
  EXPECT_EQ(Cycles(), c.cycles);
}

// Bank 1 is read only after bank 0 has failed. jsh4_none shows the fallback: when EECD names no
// valid bank, jsh4 reads both signatures as jsh6 does, and then fails.
INSTANTIATE_TEST_SUITE_P(
    Banks, FlashBankTest,
    ::testing::Values(
        BankCase{"jsh4_eecd_bank0", gorvchipset::kJsh4, true, false, GORV_OK, 0, {}},
        BankCase{"jsh5_eecd_bank1", gorvchipset::kJsh5, false, true, GORV_OK, 1, {}},
        BankCase{"jsh6_bank0", gorvchipset::kJsh6, true, false, GORV_OK, 0,
                 {{kReadCycle, kBank0 + 0x27}}},
        BankCase{"jsh6_bank1", gorvchipset::kJsh6, false, true, GORV_OK, 1,
                 {{kReadCycle, kBank0 + 0x27}, {kReadCycle, kBank1 + 0x27}}},
        BankCase{"jsh4_none", gorvchipset::kJsh4, false, false, GORV_ERR_NVM, 0,
                 {{kReadCycle, kBank0 + 0x27}, {kReadCycle, kBank1 + 0x27}}},
        BankCase{"wks_bank1", gorvchipset::kVnqWks, false, true, GORV_OK, 1,
                 {{kReadCycle, 0x26}, {kReadCycle, 0x1026}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A read or write is attempted 11 times while its cycle ends with the
// error: the 11th failure fails it.
TEST_F(FlashAccessTest, ACycleIsAttemptedElevenTimes) {
  Start(Card(gorvchipset::kJsh6, {.nvm = Image()}));
  for (const uint64_t failures : {10u, 11u}) {
    SCOPED_TRACE(failures);
    ClearLog();
    // Failing starts at the first cycle. With 10 failures the 11th attempt succeeds and with 11 it
    // fails too, so both cases make exactly 11 cycles and only the result tells them apart.
    flash().FailCycle(1, failures);
    UINT16 word = 0;
    // The offset is in words from the start of the region, so 0x10 is byte address 0x1020 and
    // holds 0x1010.
    EXPECT_EQ(gorv_read_flash_word_jsh4lan(&hw_, 0x10, &word),
              failures < 11 ? GORV_OK : GORV_ERR_NVM);
    EXPECT_EQ(Cycles().size(), 11u);
    if (failures < 11) {
      EXPECT_EQ(word, 0x1010);
    }
  }
}

TEST_F(FlashAccessTest, TheRetryingWriterTriesAHundredAndOneTimes) {
  Start(Card(gorvchipset::kJsh6));
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  // failing_cycles counts single flash cycles; writes counts whole byte writes, the first one and
  // its retries.
  struct Case {
    uint64_t failing_cycles;
    GORV_STATUS result;
    size_t writes;
  };
  // Each write fails after its 11 attempts.
  for (const Case& c : {Case{101 * 11, GORV_ERR_NVM, 101}, Case{11, GORV_OK, 2}}) {
    SCOPED_TRACE(c.failing_cycles);
    ClearLog();
    MarkMessages();
    flash().FailCycle(1, c.failing_cycles);
    // The offset is in bytes from the region's base: 0x1000 + 0x1100 = 0x2100, which is 0x100 into
    // bank 1. The messages print it in decimal, as 4352.
    EXPECT_EQ(gorv_retry_write_flash_byte_jsh4lan(&hw_, 0x1100, 0x5A), c.result);
    const std::vector<FlashCycle> cycles = Cycles();
    // All writes but the last use up 11 cycles. A successful last write needs one, so 11 failures
    // give 11 + 1 = 12 cycles; a failing one needs 11, so the other case gives 1,100 + 11 = 1,111.
    EXPECT_EQ(cycles.size(), 11 * (c.writes - 1) + (c.result == GORV_OK ? 1 : 11));
    EXPECT_EQ(cycles.back(), (FlashCycle{kWriteCycle, kBank1 + 0x100}));
    const std::string messages = Messages(HWX_DEBUG_MASK_DETAIL);
    size_t retries = 0;
    for (size_t at = messages.find("Retrying Byte 5A at offset 4352"); at != std::string::npos;
         at = messages.find("Retrying Byte 5A at offset 4352", at + 1))
      ++retries;
    EXPECT_EQ(retries, c.writes - 1);
    // The failing case has to run first: it expects the byte still erased, and the successful case
    // leaves 0x5A there.
    EXPECT_EQ(part().Byte(kBank1 + 0x100), c.result == GORV_OK ? 0x5A : 0xFF);
  }
  HwxEnableDebugPrint(0);
}

// The error comes while a cycle is being set up, so read, write and erase all fail with no cycle
// started. The retrying writer still goes through its own retries, as its message shows.
TEST_F(FlashAccessTest, AnInvalidDescriptorFailsEveryCycleWithoutRetrying) {
  Start(Card(gorvchipset::kJsh6));
  flash().SetDescriptorInvalid(true);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  MarkMessages();
  UINT16 word = 0;
  EXPECT_EQ(gorv_read_flash_word_jsh4lan(&hw_, 0x10, &word), GORV_ERR_NVM);
  EXPECT_EQ(gorv_retry_write_flash_byte_jsh4lan(&hw_, 0x10, 0), GORV_ERR_NVM);
  EXPECT_EQ(gorv_erase_flash_bank_jsh4lan(&hw_, 1), GORV_ERR_NVM);
  EXPECT_TRUE(Cycles().empty());
  const std::string messages = Messages(HWX_DEBUG_MASK_DETAIL);
  EXPECT_THAT(messages, HasSubstr("gorv_flash_cycle_init_jsh4lan: Flash descriptor invalid.  SW "
                                  "Sequencing must be used.\n"));
  EXPECT_THAT(messages, HasSubstr("Retrying Byte 00 at offset 16"));
  HwxEnableDebugPrint(0);
}

TEST_F(FlashAccessTest, ArgumentsOutsideAPrimitiveAreRefused) {
  Start(Card(gorvchipset::kVnqWkr));
  UINT16 word = 0;
  UINT32 dword = 0;
  // Each call breaks one rule: a size of 3 bytes, an address that needs a 25th bit, a write of 4
  // bytes, a null result pointer, and a dword read on a generation other than vnq_wks.
  EXPECT_EQ(gorv_read_flash_data_jsh4lan(&hw_, 0, 3, &word), GORV_ERR_NVM);
  EXPECT_EQ(gorv_read_flash_data_jsh4lan(&hw_, 0x1000000, 1, &word), GORV_ERR_NVM);
  EXPECT_EQ(gorv_write_flash_data_jsh4lan(&hw_, 0, 4, 0), GORV_ERR_NVM);
  EXPECT_EQ(gorv_read_flash_word_jsh4lan(&hw_, 0, nullptr), GORV_ERR_NVM);
  EXPECT_EQ(gorv_read_flash_data32_jsh4lan(&hw_, 0, &dword), GORV_ERR_NVM) << "dwords: vnq_wks";
  EXPECT_TRUE(Cycles().empty());
}

TEST_F(FlashAccessTest, VnqWksRefusesBytesAndWords) {
  Start(Card(gorvchipset::kVnqWks));
  UINT8 byte = 0;
  EXPECT_EQ(gorv_read_flash_byte_jsh4lan(&hw_, 0, &byte), GORV_ERR_NVM);
  EXPECT_EQ(gorv_write_flash_byte_jsh4lan(&hw_, 0, 0), GORV_ERR_NVM);
  EXPECT_EQ(gorv_write_flash_word_jsh4lan(&hw_, 0, 0), GORV_ERR_NVM);
  // Dwords are the right size here, so this call and the next are refused for their arguments: an
  // address beyond 24 bits and a null pointer.
  EXPECT_EQ(gorv_write_flash_data32_jsh4lan(&hw_, 0x1000000, 0), GORV_ERR_NVM);
  EXPECT_EQ(gorv_read_flash_dword_jsh4lan(&hw_, 0, nullptr), GORV_ERR_NVM);
  EXPECT_TRUE(Cycles().empty());
}

TEST_F(FlashAccessTest, TheLedSettingsWordDefaultsWhenMissingOrUnreadable) {
  Start(Card(gorvchipset::kJsh6));
  struct Case {
    const char* name;
    UINT16 stored;
    bool readable;
    UINT16 expected;
  };
  // The last two cases store the same 0x1234 and differ only in whether the flash can be read, so
  // the default in the first of them comes from the failed read.
  for (const Case& c : {Case{"zero", 0x0000, true, 0x1981}, Case{"erased", 0xFFFF, true, 0x1981},
                        Case{"unreadable", 0x1234, false, 0x1981},
                        Case{"set", 0x1234, true, 0x1234}}) {
    SCOPED_TRACE(c.name);
    PutPartWord(kBank0 + 2 * 0x04, c.stored);
    // Set anew for each case, which also makes the flash readable again after the unreadable one.
    flash().SetDescriptorInvalid(!c.readable);
    UINT16 data = 0;
    // An unreadable word is not reported as an error: the caller gets GORV_OK and the default.
    EXPECT_EQ(hw_.nvm.ops.valid_led_default(&hw_, &data), GORV_OK);
    EXPECT_EQ(data, c.expected);
  }
}

}  // namespace gorv_chipset_flash_access_test
