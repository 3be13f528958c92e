// The 0xBABA checksum over words 0x00-0x3E and the sections the pointer
// words 0x03-0x0E name: calculate, validate and update on images with
// sections, absent sections and a section that runs past the part.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "eepromtest.h"

namespace merxeeprom {
namespace {

constexpr uint32_t kCardWords = 16384;

struct ChecksumCase {
  std::string name;
  std::map<uint32_t, uint16_t> words;  // on top of an image without sections
  bool readable;                       // every checksummed word is inside the part
};

// Words 0x00-0x3F with small values and every pointer word absent, the rest
// of the part a pattern.
std::vector<uint16_t> Image(const std::map<uint32_t, uint16_t>& words) {
  std::vector<uint16_t> image = Pattern(kCardWords, 0x2345);
  for (uint32_t word = 0; word < 0x40; ++word) image[word] = static_cast<uint16_t>(0x1111 * word);
  for (uint32_t word = 0x03; word <= 0x0E; ++word) image[word] = 0xFFFF;
  for (const auto& [word, value] : words) image[word] = value;
  return image;
}

class MerxChecksumTest : public MerxEepromTest,
                         public ::testing::WithParamInterface<ChecksumCase> {};

TEST_P(MerxChecksumTest, CalculateValidateAndUpdate) {
  const ChecksumCase& test = GetParam();
  const std::vector<uint16_t> image = Image(test.words);
  BuildPart(kCardWords, 32, 16, image);
  const uint16_t stored = image[MERX_NVM_CHECKSUM_WORD];
  if (!test.readable) {
    EXPECT_EQ(merx_calc_eeprom_checksum_generic(&hw_), MERX_ERR_EEPROM);
    EXPECT_EQ(merx_validate_eeprom_checksum_generic(&hw_, nullptr), MERX_ERR_EEPROM);
    EXPECT_EQ(merx_update_eeprom_checksum_generic(&hw_), MERX_ERR_EEPROM);
    EXPECT_EQ(Word(MERX_NVM_CHECKSUM_WORD), stored);
    return;
  }
  const INT32 checksum = merx_calc_eeprom_checksum_generic(&hw_);
  EXPECT_EQ(checksum, hwxsim::T312NvmChecksum(image));
  UINT16 computed = 0;
  EXPECT_EQ(merx_validate_eeprom_checksum_generic(&hw_, &computed),
            checksum == stored ? MERX_SUCCESS : MERX_ERR_EEPROM_CHECKSUM);
  EXPECT_EQ(computed, checksum);

  ASSERT_EQ(merx_update_eeprom_checksum(&hw_), MERX_SUCCESS);
  EXPECT_EQ(Word(MERX_NVM_CHECKSUM_WORD), checksum);
  EXPECT_EQ(EepromWrites().size(), 1u);
  EXPECT_EQ(merx_validate_eeprom_checksum(&hw_, nullptr), MERX_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Images, MerxChecksumTest,
    ::testing::Values(ChecksumCase{"NoSections", {}, true},
                      ChecksumCase{"Sections",
                                   {{0x04, 0x100},
                                    {0x100, 4},
                                    {0x0A, 0x2000},
                                    {0x2000, 0x30},
                                    {0x0E, 0x3F00},
                                    {0x3F00, 0xFF}},
                                   true},
                      // Pointers 0 and 0xFFFF, and lengths 0 and 0xFFFF, name nothing.
                      ChecksumCase{
                          "AbsentSections",
                          {{0x03, 0}, {0x05, 0x200}, {0x200, 0}, {0x06, 0x300}, {0x300, 0xFFFF}},
                          true},
                      // The last section word is one past the part.
                      ChecksumCase{"SectionPastTheEnd", {{0x07, 0x3FF0}, {0x3FF0, 0x10}}, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(MerxEepromTest, NoSectionsGiveBabaLessTheSumOfTheFirstWords) {
  const std::vector<uint16_t> image = Image({});
  BuildPart(kCardWords, 32, 16, image);
  uint16_t sum = 0;
  for (uint32_t word = 0; word < MERX_NVM_CHECKSUM_WORD; ++word)
    sum = static_cast<uint16_t>(sum + image[word]);
  EXPECT_EQ(merx_calc_eeprom_checksum_generic(&hw_), static_cast<uint16_t>(0xBABA - sum));
}

TEST_F(MerxEepromTest, OneChangedSectionWordFailsValidationWithTheNewValue) {
  BuildPart(kCardWords, 32, 16, Image({{0x04, 0x100}, {0x100, 4}}));
  ASSERT_EQ(merx_update_eeprom_checksum(&hw_), MERX_SUCCESS);
  const uint16_t stored = Word(MERX_NVM_CHECKSUM_WORD);
  ASSERT_EQ(merx_write_eeprom(&hw_, 0x102, static_cast<UINT16>(Word(0x102) + 3)), MERX_SUCCESS);
  UINT16 computed = 0;
  EXPECT_EQ(merx_validate_eeprom_checksum(&hw_, &computed), MERX_ERR_EEPROM_CHECKSUM);
  EXPECT_EQ(computed, static_cast<uint16_t>(stored - 3));
}

}  // namespace
}  // namespace merxeeprom
