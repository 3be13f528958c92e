// The tool's built-in EEPROM image: everything the tool relies on (its
// section pointers, version words and the card's IDs), and that it is a
// sound NVM of the card's family: sections inside the image and apart from
// one another and from the fixed words, a size word that agrees with the
// part, and a checksum that the family's own code accepts on a simulated card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cardtest.h"
#include "hwx/hwxids.h"
#include "module3/merx_nvm_access.h"
#include "module3/merx_nvm_checksum.h"

extern const std::uint16_t built_in_image[16384];

namespace {

constexpr uint32_t kWords = 16384;

bool Names(uint16_t word) { return word != 0 && word != 0xFFFF; }

struct Extent {
  std::string name;
  uint32_t first;
  uint32_t end;  // one past the last word
};

std::vector<uint16_t> Image() { return {built_in_image, built_in_image + kWords}; }

// A section whose first word is its length in words (the checksummed kind).
Extent LengthSection(const std::vector<uint16_t>& image, uint32_t pointerWord) {
  const uint32_t first = image[pointerWord];
  return {"section of word " + std::to_string(pointerWord), first, first + 1 + image.at(first)};
}

// The sections the update preserves into, each as long as the tool copies.
std::vector<Extent> Sections(const std::vector<uint16_t>& image) {
  std::vector<Extent> sections = {LengthSection(image, 0x06), LengthSection(image, 0x09),
                                  LengthSection(image, 0x0A)};
  const uint32_t iscsi = image[0x17];
  sections.push_back({"iSCSI", iscsi, iscsi + (image.at(iscsi + 1) + 1u) / 2});
  const struct {
    uint32_t pointerWord;
    uint32_t words;
  } blocks[] = {{0x27, 9}, {0x28, 6}, {0x37, 6}};
  for (const auto& block : blocks)
    sections.push_back({"block of word " + std::to_string(block.pointerWord),
                        image[block.pointerWord], image[block.pointerWord] + block.words});
  return sections;
}

TEST(BuiltInImage, PointerWordsNameSectionsInsideTheImage) {
  const std::vector<uint16_t> image = Image();
  for (uint32_t pointerWord : {0x06u, 0x09u, 0x0Au, 0x17u, 0x27u, 0x28u, 0x37u}) {
    EXPECT_TRUE(Names(image[pointerWord])) << pointerWord;
    EXPECT_LT(image[pointerWord], kWords) << pointerWord;
  }
}

TEST(BuiltInImage, SectionsStayApartFromEachOtherAndFromTheFixedWords) {
  const std::vector<uint16_t> image = Image();
  std::vector<Extent> extents = Sections(image);
  extents.push_back({"fixed words 0x00-0x3F", 0, 0x40});
  extents.push_back({"the card's IDs", 0x195, 0x197});
  std::sort(extents.begin(), extents.end(),
            [](const Extent& a, const Extent& b) { return a.first < b.first; });
  for (size_t index = 1; index < extents.size(); ++index)
    EXPECT_LE(extents[index - 1].end, extents[index].first)
        << extents[index - 1].name << " overlaps " << extents[index].name;
  // Every preserved range ends at or below word 0x3FFE.
  for (const Extent& extent : extents) EXPECT_LE(extent.end, 0x3FFFu) << extent.name;
}

TEST(BuiltInImage, SerialNumberMacLiesInsideThePcieSection) {
  const std::vector<uint16_t> image = Image();
  EXPECT_LE(image[0x06] + 0x11u + 3, LengthSection(image, 0x06).end);
}

TEST(BuiltInImage, OtherPointerWordsAreAbsentOrSoundSections) {
  const std::vector<uint16_t> image = Image();
  for (uint32_t pointerWord = 0x03; pointerWord <= 0x0F; ++pointerWord) {
    if (pointerWord == 0x06 || pointerWord == 0x09 || pointerWord == 0x0A) continue;
    if (image[pointerWord] == 0xFFFF) continue;
    const Extent section = LengthSection(image, pointerWord);
    EXPECT_LE(section.end, kWords) << pointerWord;
  }
  EXPECT_EQ(image[0x2B], 0xFFFF);
}

TEST(BuiltInImage, VersionWordsAndTheCardsIds) {
  const std::vector<uint16_t> image = Image();
  EXPECT_NE(image[0x15], 0xFFFF);
  // The maker's version shows as 4.25: bits 12-15, 4-7 and 0-3.
  EXPECT_EQ(image[0x29] >> 12, 4);
  EXPECT_EQ((image[0x29] >> 4) & 0xF, 2);
  EXPECT_EQ(image[0x29] & 0xF, 5);
  EXPECT_EQ(image[0x195], HWX_CARD_SUBSYSTEM_ID);
  EXPECT_EQ(image[0x196], HWX_CARD_SUBSYSTEM_VENDOR_ID);
}

class BuiltInImageOnCard : public cardtest::CardTest {};

TEST_F(BuiltInImageOnCard, SizeWordAgreesWithThePartAndTheChecksumHolds) {
  hwxsim::T312Config config;
  config.nvm = Image();
  Build(config);
  merx_hw hw = MerxRecord(0);
  ASSERT_NE(hw.back, nullptr);
  ASSERT_EQ(merx_init_eeprom_params_generic(&hw), MERX_SUCCESS);
  EXPECT_EQ(hw.eeprom.word_size, kWords);
  // Word 0 bits 8-11: log2(size in words) - 6.
  EXPECT_EQ(1u << (((built_in_image[0] >> 8) & 0xF) + 6), hw.eeprom.word_size);

  UINT16 computed = 0;
  EXPECT_EQ(merx_validate_eeprom_checksum_generic(&hw, &computed), MERX_SUCCESS);
  EXPECT_EQ(computed, built_in_image[MERX_NVM_CHECKSUM_WORD]);
  HwxReleaseAdapter(hw.back);
}

}  // namespace
