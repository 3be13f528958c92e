// The part number: its numeric and string formats, the buffer sizes, the
// block's length word, and the raw copies between the device and an image.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "casenames.h"
#include "nvmtest.h"

namespace gorv_nvm_pba_test {

using gorv_nvm_test::GorvNvmTest;
using ::testing::HasSubstr;

// The block address sits well above words 0x08 and 0x09, and below the 0x60 words that PbaNvm
// returns, so a block of up to 0x10 words fits behind it.
constexpr UINT16 kBlock = 0x50;

// Words 0x08 and 0x09, and a string block at 0x50 of the given words.
std::vector<uint16_t> PbaNvm(uint16_t word8, uint16_t word9, std::vector<uint16_t> block = {}) {
  // The copy below does not check the length, so the block must stay within the 0x10 words between
  // kBlock and the end.
  std::vector<uint16_t> nvm(0x60, 0);
  nvm[0x08] = word8;
  nvm[0x09] = word9;
  std::copy(block.begin(), block.end(), nvm.begin() + kBlock);
  return nvm;
}

// "ABCDEFGHIJ" with its length word.
const std::vector<uint16_t> kTenCharacters = {6, 0x4142, 0x4344, 0x4546, 0x4748, 0x494A};

// GorvPbaLengthTest derives from this fixture too, so a change to String reaches its cases as
// well.
class GorvPbaTest : public GorvNvmTest {
 protected:
  // The string the generic read gives with a buffer of size bytes, or its
  // status.
  std::string String(gorv_hw& hw, UINT32 size, GORV_STATUS* status) {
    // The fill holds no zero byte, so the string compared by a test ends only where the read
    // itself put a terminator.
    std::vector<UINT8> buffer(size + 1, 0xEE);
    *status = gorv_read_pba_string(&hw, buffer.data(), size);
    // A failed read gives an empty string whatever the reason, so callers check the status as
    // well.
    return *status == GORV_OK ? std::string(reinterpret_cast<const char*>(buffer.data())) : "";
  }
};

TEST_F(GorvPbaTest, TheNumericFormatReadsAsSixDigitsDashZeroAndTwo) {
  gorv_hw hw = EerdRecord(PbaNvm(0x1234, 0x5678));
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  UINT32 number = 0;
  EXPECT_EQ(gorv_read_pba_num(&hw, &number), GORV_OK);
  // Word 0x08 is the high half and word 0x09 the low half.
  EXPECT_EQ(number, 0x12345678u);
  UINT32 length = 0;
  EXPECT_EQ(gorv_read_pba_length(&hw, &length), GORV_OK);
  // The ten characters of "123456-078" and the terminator make 11, so a buffer of 11 bytes is the
  // smallest that works and 10 is one short.
  EXPECT_EQ(length, 11u);
  GORV_STATUS status = GORV_OK;
  EXPECT_EQ(String(hw, 11, &status), "123456-078");
  EXPECT_EQ(status, GORV_OK);
  MarkMessages();
  EXPECT_EQ(String(hw, 10, &status), "");
  EXPECT_EQ(status, GORV_ERR_NO_SPACE);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("gorv_read_pba_string_generic: PBA string buffer too small\n"));
}

TEST_F(GorvPbaTest, TheStringFormatReadsItsBlock) {
  // 0xFAFA in word 0x08 marks the string format, and word 0x09 is then the block's address instead
  // of digits.
  gorv_hw hw = EerdRecord(PbaNvm(0xFAFA, kBlock, kTenCharacters));
  UINT32 length = 0;
  EXPECT_EQ(gorv_read_pba_length(&hw, &length), GORV_OK);
  // The length word counts itself: 6 words less that one leave 5, two characters each with the
  // high byte first (0x4142 is "AB"), plus the terminator: 5 * 2 + 1 = 11.
  EXPECT_EQ(length, 11u);
  GORV_STATUS status = GORV_OK;
  EXPECT_EQ(String(hw, 11, &status), "ABCDEFGHIJ");
  EXPECT_EQ(String(hw, 10, &status), "");
  EXPECT_EQ(status, GORV_ERR_NO_SPACE);
  UINT32 number = 0xAAAA;
  EXPECT_EQ(gorv_read_pba_num(&hw, &number), GORV_ERR_NVM_NOT_SUPPORTED);
  // A refused read leaves the caller's number as it was.
  EXPECT_EQ(number, 0xAAAAu);
}

class GorvPbaLengthTest : public GorvPbaTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(GorvPbaLengthTest, ABlockLengthOfZeroOrAllOnesIsInvalid) {
  // The block is a lone length word. The pointer and the marker are valid, so the length is the
  // only thing to refuse.
  const std::vector<uint16_t> nvm = PbaNvm(0xFAFA, kBlock, {GetParam()});
  gorv_hw hw = EerdRecord(nvm);
  UINT32 length = 0;
  EXPECT_EQ(gorv_read_pba_length(&hw, &length), GORV_ERR_PBA_SECTION);
  GORV_STATUS status = GORV_OK;
  // The 64 bytes keep a small buffer from being the reason for the failure.
  String(hw, 64, &status);
  EXPECT_EQ(status, GORV_ERR_PBA_SECTION);
  UINT16 size = 0;
  // A null image means the words come from the device; the same check must hold for both sources.
  EXPECT_EQ(gorv_get_pba_block_size(&hw, nullptr, 0, &size), GORV_ERR_PBA_SECTION);
  std::vector<UINT16> image(nvm.begin(), nvm.end());
  EXPECT_EQ(gorv_get_pba_block_size(&hw, image.data(), image.size(), &size), GORV_ERR_PBA_SECTION);
}

INSTANTIATE_TEST_SUITE_P(Lengths, GorvPbaLengthTest, ::testing::Values(0, 0xFFFF),
                         [](const auto& info) { return casenames::Hex("Length", info.param); });

TEST_F(GorvPbaTest, MissingBuffersAreRefused) {
  // The record is valid, so the null pointer is the only cause of each refusal.
  gorv_hw hw = EerdRecord(PbaNvm(0x1234, 0x5678));
  EXPECT_EQ(gorv_read_pba_length(&hw, nullptr), GORV_ERR_BAD_ARGUMENT);
  EXPECT_EQ(gorv_read_pba_string(&hw, nullptr, 11), GORV_ERR_BAD_ARGUMENT);
}

TEST_F(GorvPbaTest, AFlashlessSinglePortPartHasNoPbaString) {
  // The fixture's own record helpers would fix the device and overwrite the NVM operations. Here
  // the entries that the driver's set-up picks for this device must answer.
  Build({.device = 0x1B5C});
  gorv_hw hw = Record();
  ASSERT_EQ(gorv_setup_init_funcs(&hw, false), GORV_OK);
  UINT8 buffer[16] = {};
  EXPECT_EQ(gorv_read_pba_string(&hw, buffer, sizeof buffer), GORV_ERR_PBA_SECTION);
}

TEST_F(GorvPbaTest, RawCopiesBetweenTheDeviceAndAnImage) {
  gorv_hw hw = EerdRecord(PbaNvm(0xFAFA, kBlock, kTenCharacters));
  UINT16 block[8] = {};
  gorv_pba pba = {{0, 0}, block};
  EXPECT_EQ(gorv_read_pba_raw(&hw, nullptr, 0, 8, &pba), GORV_OK);
  EXPECT_EQ(pba.word[0], 0xFAFA);
  EXPECT_EQ(pba.word[1], kBlock);
  EXPECT_THAT(std::vector<UINT16>(block, block + 6), ::testing::ElementsAreArray(kTenCharacters));
  // The block has 6 words, so room for 5 is refused.
  EXPECT_EQ(gorv_read_pba_raw(&hw, nullptr, 0, 5, &pba), GORV_ERR_PARAM);

  // Into an image whose block lies inside it, and one that ends too early.
  std::vector<UINT16> image(0x60, 0);
  // The block's length comes from its own first word, 6, and its place from pba.word[1]: it ends
  // at 0x56, inside the 0x60 words.
  EXPECT_EQ(gorv_write_pba_raw(&hw, image.data(), image.size(), &pba), GORV_OK);
  EXPECT_EQ(image[0x08], 0xFAFA);
  EXPECT_EQ(image[0x09], kBlock);
  EXPECT_THAT(std::vector<UINT16>(image.begin() + kBlock, image.begin() + kBlock + 6),
              ::testing::ElementsAreArray(kTenCharacters));
  // Words 0x08 and 0x09 fit here, but only 3 of the block's 6 words do.
  std::vector<UINT16> shortImage(kBlock + 3, 0);
  EXPECT_EQ(gorv_write_pba_raw(&hw, shortImage.data(), shortImage.size(), &pba), GORV_ERR_PARAM);
  // Nine words hold word 0x08 but not word 0x09.
  EXPECT_EQ(gorv_write_pba_raw(&hw, image.data(), 9, &pba), GORV_ERR_PARAM);

  // Back from the image.
  UINT16 copy[8] = {};
  gorv_pba fromImage = {{0, 0}, copy};
  EXPECT_EQ(gorv_read_pba_raw(&hw, image.data(), image.size(), 8, &fromImage), GORV_OK);
  EXPECT_THAT(std::vector<UINT16>(copy, copy + 6), ::testing::ElementsAreArray(kTenCharacters));
  UINT16 size = 0;
  EXPECT_EQ(gorv_get_pba_block_size(&hw, image.data(), image.size(), &size), GORV_OK);
  EXPECT_EQ(size, 6);
  // With kBlock words the pointer can be read, but the length word is the first one past the end.
  EXPECT_EQ(gorv_get_pba_block_size(&hw, image.data(), kBlock, &size), GORV_ERR_PARAM);

  // The numeric format has no block.
  gorv_pba numeric = {{0x1234, 0x5678}, nullptr};
  // The marker is replaced by 0x1234, so a null block is accepted here and the size that follows
  // is 0 with a good status, not an error.
  EXPECT_EQ(gorv_write_pba_raw(&hw, image.data(), image.size(), &numeric), GORV_OK);
  EXPECT_EQ(gorv_get_pba_block_size(&hw, image.data(), image.size(), &size), GORV_OK);
  EXPECT_EQ(size, 0);
}

}  // namespace gorv_nvm_pba_test
