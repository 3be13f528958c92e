// The per-function section checksums of the T123 and t124 and the
// keep-configuration lists of the T122 and T123 families.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "casenames.h"
#include "hwxsim/tavi.h"
#include "module0/gorv_T121.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_regs.h"
#include "servertest.h"

namespace gorv_server_checksum_test {

using namespace gorvservertest;

// Word offsets at which the checksummed sections begin. A section is 64 words long, so the last
// one ends at 0x100 + 0x3F = 0x13F, and words 0x40 to 0x7F belong to none.
constexpr uint16_t kSections[] = {0x0000, 0x0080, 0x00C0, 0x0100};

// An NVM whose four sections hold some words; the sections listed as valid
// carry their checksums, the others do not; word 3's bit 15 as given.
std::vector<uint16_t> Sections(bool compat, std::vector<uint16_t> valid) {
  // 0x140 words reach exactly to the end of the section at 0x100.
  std::vector<uint16_t> nvm(0x140, 0);
  // Each section gets a different non-zero word, 0x11, 0x91, 0xD1 and 0x111 in turn. A section
  // left without a checksum therefore sums to a small number that can't pass for 0xBABA.
  for (const uint16_t section : kSections) nvm[section + 5] = static_cast<uint16_t>(section + 0x11);
  if (compat) nvm[3] = 0x8000;
  // This has to come after word 3 is set. That word lies in section 0 and counts towards its sum,
  // so a bit added later would spoil a checksum already made.
  for (const uint16_t section : valid) Checksummed(nvm, section);
  return nvm;
}

// Adds up the 64 words of a section modulo 0x10000, checksum word included; a good section gives
// 0xBABA. It asks the simulated chip directly, so the result doesn't depend on the driver's own
// read path.
uint16_t SectionSum(hwxsim::TaviModel& model, uint16_t section) {
  uint16_t sum = 0;
  for (uint16_t i = 0; i < 64; ++i)
    sum = static_cast<uint16_t>(sum + model.spiEeprom()->Word(section + i));
  return sum;
}

class GorvSectionTest : public GorvServerTest {
 protected:
  // The EERD reads of the port since the log was cleared: the words read.
  std::vector<uint32_t> WordsRead() {
    std::vector<uint32_t> words;
    // The word address sits above the two lowest bits of the EERD value, so the shift recovers it:
    // a write of 0xFC asks for word 0x3F.
    for (const Write& write : WritesTo(GORV_EERD)) words.push_back(write.value >> 2);
    return words;
  }
};

struct ValidationCase {
  const char* name;
  UINT16 device;
  bool compat;
  std::vector<uint16_t> valid;
  GORV_STATUS status;
  // The highest word address read, which tells how far validation got: the start of the last
  // section looked at plus 0x3F. A stop at the section at 0x80 gives 0xBF.
  uint32_t last_word_read;
};
const ValidationCase validationCases[] = {
    {"T123 without the bit: section 0 only", kT123, false, {0x0000}, GORV_OK, 0x3F},
    {"T123 with the bit: all four", kT123, true, {0x0000, 0x0080, 0x00C0, 0x0100}, GORV_OK,
     0x13F},
    {"T123 with the bit, section 2 bad", kT123, true, {0x0000, 0x0080, 0x0100}, GORV_ERR_NVM,
     0xFF},
    {"t124 stops at the first bad section", kT124, false, {0x0000, 0x00C0, 0x0100},
     GORV_ERR_NVM, 0xBF},
    {"t124 all four", kT124, false, {0x0000, 0x0080, 0x00C0, 0x0100}, GORV_OK, 0x13F},
};

class GorvValidationTest : public GorvSectionTest,
                           public testing::WithParamInterface<ValidationCase> {};

TEST_P(GorvValidationTest, ValidationChecksTheSectionsTheTypeAndCompatibilityBitSay) {
  const ValidationCase& c = GetParam();
  SCOPED_TRACE(c.name);
  Start(SpiCard(c.device, 1024, Sections(c.compat, c.valid)));
  EXPECT_EQ(gorv_validate_nvm_checksum(&hw_), c.status);
  const std::vector<uint32_t> words = WordsRead();
  // Dereferencing max_element of an empty range is undefined, so an empty list has to end the test
  // here.
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(*std::max_element(words.begin(), words.end()), c.last_word_read);
}

INSTANTIATE_TEST_SUITE_P(Sections, GorvValidationTest, testing::ValuesIn(validationCases),
                         casenames::ByName());

// Starts with word 3 clear and no section valid. The bit must be in place before section 0 is
// summed: set afterwards, it would turn 0xBABA into 0x3ABA.
TEST_F(GorvSectionTest, TheT123UpdateSetsTheCompatibilityBitAndChecksumsEverySection) {
  Start(SpiCard(kT123, 1024, Sections(false, {})));
  ASSERT_EQ(gorv_update_nvm_checksum(&hw_), GORV_OK);
  // The chip is examined after another 50 ms of simulated time, so the expectations concern its
  // later contents and not those at the moment the call returns.
  Wait(50 * kMillisecond);
  EXPECT_EQ(model().spiEeprom()->Word(3), 0x8000);
  for (const uint16_t section : kSections)
    EXPECT_EQ(SectionSum(model(), section), 0xBABA) << section;
  // With the bit now set, validation covers all four sections and not just section 0, as the
  // second table row shows.
  EXPECT_EQ(gorv_validate_nvm_checksum(&hw_), GORV_OK);
}

TEST_F(GorvSectionTest, TheT124UpdateChecksumsEverySectionAndLeavesWord3) {
  Start(SpiCard(kT124, 1024, Sections(false, {})));
  ASSERT_EQ(gorv_update_nvm_checksum(&hw_), GORV_OK);
  Wait(50 * kMillisecond);
  EXPECT_EQ(model().spiEeprom()->Word(3), 0);
  for (const uint16_t section : kSections)
    EXPECT_EQ(SectionSum(model(), section), 0xBABA) << section;
}

// Word 0x85 lies in the second section. The update works section by section and does not undo
// earlier work: section 0 already has its new checksum when the read fails, while the section at
// 0x80 still sums to 0x91.
TEST_F(GorvSectionTest, AFailingReadEndsTheUpdateWithoutAWrite) {
  Start(SpiCard(kT124, 1024, Sections(false, {})));
  model().FailReadsAt(0x85);
  EXPECT_EQ(gorv_update_nvm_checksum(&hw_), GORV_ERR_NVM);
  EXPECT_NE(Detail().find("NVM Read Error while updating checksum."), std::string::npos);
  Wait(50 * kMillisecond);
  EXPECT_EQ(SectionSum(model(), 0x0000), 0xBABA) << "the first section is done";
  EXPECT_NE(SectionSum(model(), 0x0080), 0xBABA);
}

// Keep-configuration lists: an NVM whose iSCSI pointer (word 0x3D) names a
// block at 0x200, the other pointers pointing nowhere.
std::vector<uint16_t> KeepNvm() {
  std::vector<uint16_t> nvm(0x210, 0);
  nvm[0x37] = 0xFFFF;
  nvm[0x3C] = 0xFFFF;
  nvm[0x3D] = 0x200;
  // The block's second word is its length in bytes, so 20 is listed as 10 words.
  nvm[0x201] = 20;
  return nvm;
}

struct KeepCase {
  UINT16 device;
  UINT32 mask;
  UINT16 count;
};
const KeepCase keepCases[] = {
    {kT123, gorv_block_all, 12},  // 14 rows, the PXE and alternate-address pointers nowhere
    {kT122, gorv_block_all, 9},   // 11 rows, likewise
    {kT123, gorv_block_mac_address, 4},
    {kT122, gorv_block_flash_config, 3},
};

class GorvKeepTest : public GorvSectionTest, public testing::WithParamInterface<KeepCase> {};

TEST_P(GorvKeepTest, KeepListsCountThenList) {
  const KeepCase& c = GetParam();
  Start(SpiCard(c.device, 1024, KeepNvm()));
  UINT16 count = 0;
  // With no block array the call just reports how many blocks there are. That count sizes the
  // vector and is handed back as its capacity in the second call.
  ASSERT_EQ(gorv_get_protected_blocks(&hw_, nullptr, &count, c.mask, nullptr, 0), GORV_OK);
  EXPECT_EQ(count, c.count);
  std::vector<gorv_nvm_protected_block> blocks(count);
  ASSERT_EQ(gorv_get_protected_blocks(&hw_, blocks.data(), &count, c.mask, nullptr, 0), GORV_OK);
  // A pointer that leads nowhere must be dropped from the list, not returned as an entry of size
  // zero.
  for (const gorv_nvm_protected_block& block : blocks) EXPECT_NE(block.block_size, 0u);
}

INSTANTIATE_TEST_SUITE_P(Tables, GorvKeepTest, testing::ValuesIn(keepCases), [](const auto& info) {
  return casenames::Hex("Device", info.param.device) + casenames::Hex("Blocks", info.param.mask);
});

// The iSCSI block's size from images of different lengths: each listing
// derives its own.
TEST_F(GorvSectionTest, EachListingDerivesSizesAfresh) {
  Start(SpiCard(kT123, 1024, KeepNvm()));
  std::vector<uint16_t> image = KeepNvm();
  // The chip's own block says 20 bytes throughout, so 40 and 8 can only come from the image. The
  // expected sizes are 10, 10, 20 and 4 words; the repeated 20 would expose a size added to the
  // previous one.
  for (const uint16_t length : {20, 20, 40, 8}) {
    SCOPED_TRACE(length);
    image[0x201] = length;
    UINT16 count = 1;
    gorv_nvm_protected_block block{};
    ASSERT_EQ(gorv_get_protected_blocks_T123(&hw_, &block, &count, gorv_block_iscsi_boot_config,
                                             image.data(), static_cast<UINT32>(image.size())),
              GORV_OK);
    // The entry gives the address of the pointer word, not the 0x200 it points to.
    EXPECT_EQ(block.word_address, 0x3Du);
    EXPECT_EQ(block.block_size, length / 2u);
  }
}

TEST_F(GorvSectionTest, ANullCountIsRefusedWithoutTouchingTheBlocks) {
  Start(SpiCard(kT123, 1024, KeepNvm()));
  for (auto* list : {gorv_get_protected_blocks_T123, gorv_get_protected_blocks_T122}) {
    gorv_nvm_protected_block block{};
    // A marker value: it must survive the refused call, which shows that the argument is checked
    // before the array is written.
    block.word_address = 0x1234;
    EXPECT_EQ(list(&hw_, &block, nullptr, gorv_block_all, nullptr, 0), GORV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(block.word_address, 0x1234u);
  }
}

}  // namespace gorv_server_checksum_test
