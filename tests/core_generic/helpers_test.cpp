// MAC address arithmetic, paged PHY register numbers, upper-casing and the
// copy of an NVM image into a buffer.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cardtest.h"
#include "device_i.h"
#include "devicegen_i.h"

namespace cardtest {
namespace {

using Mac = std::array<UINT8, 6>;

// The increment goes to the byte at index 2 alone and wraps there: 0x21 + 0xF0 = 0x111 leaves
// 0x11, with no carry into the byte before it. In the last case 0xFF + 254 = 0x1FD leaves 0xFD.
// The other five bytes are copied as they are.
TEST(ComputeMacAddress, RaisesTheThirdByteWithoutCarry) {
  const struct {
    Mac base;
    UINT32 increment;
    Mac expected;
  } cases[] = {
      {{0x02, 0x00, 0x21, 0x0A, 0x0B, 0x0C}, 0xF0, {0x02, 0x00, 0x11, 0x0A, 0x0B, 0x0C}},
      {{0x02, 0x00, 0x21, 0x0A, 0x0B, 0x0C}, 0, {0x02, 0x00, 0x21, 0x0A, 0x0B, 0x0C}},
      {{0x02, 0x00, 0x01, 0xFF, 0xFF, 0xFF}, 1, {0x02, 0x00, 0x02, 0xFF, 0xFF, 0xFF}},
      {{0x02, 0xFF, 0xFF, 0x00, 0x00, 0x00}, 254, {0x02, 0xFF, 0xFD, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    Mac out{};
    EXPECT_EQ(_HwxComputeMacAddress(c.base.data(), c.increment, out.data()), HWX_STATUS_SUCCESS);
    EXPECT_EQ(out, c.expected) << "increment " << c.increment;
  }
}

TEST(ComputeMacAddress, RefusesLargeIncrementsAndMissingAddresses) {
  const Mac base{0x02, 0x00, 0x21, 0x0A, 0x0B, 0x0C};
  Mac out{};
  // 254, used in the test above, is the largest increment accepted; 255 is already refused.
  for (const UINT32 increment : {255u, 256u, 0xFFFFFFFFu})
    EXPECT_EQ(_HwxComputeMacAddress(base.data(), increment, out.data()),
              HWX_STATUS_INVALID_PARAMETER);
  // The refused calls must not have written a partial address.
  EXPECT_EQ(out, Mac{});
  EXPECT_EQ(_HwxComputeMacAddress(base.data(), 1, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxComputeMacAddress(nullptr, 1, out.data()), HWX_STATUS_INVALID_PARAMETER);
}

// The result is the page shifted left by five, joined with the low five bits of the register.
// Register 0x35 loses its upper bit and becomes 0x15, so page 2 gives 0x40 + 0x15 = 0x55. The
// result has 16 bits: page 0x7FF is the last that fits, and page 0x800 shifts out entirely,
// leaving only the register.
TEST(PagedPhyRegister, PutsThePageAboveTheFiveRegisterBits) {
  const struct {
    UINT32 page;
    HWX_REGISTER reg;
    UINT16 expected;
  } cases[] = {
      {0, 0x00, 0x0000}, {2, 0x35, 0x0055},     {2, 0x15, 0x0055},
      {1, 0x1F, 0x003F}, {0x7FF, 0x1F, 0xFFFF}, {0x800, 0x01, 0x0001},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_HwxPagedPhyRegister(c.page, c.reg), c.expected)
        << "page " << c.page << " register " << c.reg;
}

// The backquote and the opening brace are the direct neighbours of a and z in ASCII, and would
// change if a bound were off by one. The byte 0xE9 shows that characters beyond ASCII are left
// alone.
TEST(StrUpper, UpperCasesOnlyLowerCaseLetters) {
  const struct {
    std::string text, expected;
  } cases[] = {{"", ""},
               {"abcxyz", "ABCXYZ"},
               {"Mixed Case 10G-t312", "MIXED CASE 10G-T312"},
               {"`az{ AZ@[", "`AZ{ AZ@["},
               {"\xE9t\xE9", "\xE9T\xE9"}};
  for (const auto& c : cases) {
    std::string text = c.text;
    _HwxStrUpper(text.data());
    EXPECT_EQ(text, c.expected);
  }
  // A null string has to be tolerated; the check is simply that the call returns.
  _HwxStrUpper(nullptr);
}

// The image copy, with a family that records its size-word update.
class ImageToBufferTest : public CardTest {
 protected:
  void SetUp() override {
    Build();
    handle_ = Open(0);
    ASSERT_NE(handle_, nullptr);
    // The counter is static and outlives each test object, so it must be reset or a test would see
    // the value of the one before.
    sizeWordWords_ = 0;
    _HwxHandleToStructurePtr(handle_)->NdiFunctions.HwxFuncUpdateEepromSizeWord = UpdateSizeWord;
  }

  // Marks word 3 as the size word and remembers the length it was given.
  static HWX_STATUS UpdateSizeWord(HWX_ADAPTER_HANDLE, UINT16* image, UINT32 words, BOOLEAN*) {
    // The callback has to be a static function to fit the slot, so it can reach the test only
    // through static data.
    sizeWordWords_ = words;
    image[3] = 0x5151;
    return HWX_STATUS_NOT_IMPLEMENTED;  // ignored
  }

  static inline UINT32 sizeWordWords_ = 0;
  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

// Without the MAC address the first three words of the buffer stay as they were, and copying
// starts at word 3. The number of words is the smaller of the two lengths, so 8 image words into a
// buffer of 5 copy 5. In the last case only 2 words count, all of them MAC address, and nothing is
// written. Word 3 stays 0xEEEE there, so the size-word update is not applied to the buffer itself.
TEST_F(ImageToBufferTest, CopiesTheImageWithOrWithoutTheMacAddress) {
  const struct {
    BOOLEAN writeMac;
    UINT32 imageWords, bufferWords;
    std::vector<UINT16> expected;
  } cases[] = {
      {TRUE, 6, 8, {1, 2, 3, 0x5151, 5, 6, 0xEEEE, 0xEEEE}},
      {FALSE, 6, 8, {0xEEEE, 0xEEEE, 0xEEEE, 0x5151, 5, 6, 0xEEEE, 0xEEEE}},
      {TRUE, 8, 5, {1, 2, 3, 0x5151, 5, 0xEEEE, 0xEEEE, 0xEEEE}},
      {FALSE, 2, 8, {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE}},
  };
  for (const auto& c : cases) {
    // Made anew for each case because the callback writes to the image it is given. Both vectors
    // have 8 words whatever lengths are passed, which keeps index 3 valid and lets the marker
    // 0xEEEE reveal writes past the stated length.
    std::vector<UINT16> image{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<UINT16> buffer(8, 0xEEEE);
    EXPECT_EQ(_HwxGenericWriteEepromImageToBuffer(handle_, image.data(), c.imageWords, c.writeMac,
                                                  buffer.data(), c.bufferWords),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(buffer, c.expected) << "image " << c.imageWords << " buffer " << c.bufferWords;
    EXPECT_EQ(sizeWordWords_, std::min(c.imageWords, c.bufferWords));
  }
}

TEST_F(ImageToBufferTest, RefusesMissingArguments) {
  UINT16 word = 0;
  EXPECT_EQ(_HwxGenericWriteEepromImageToBuffer(nullptr, &word, 1, TRUE, &word, 1),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxGenericWriteEepromImageToBuffer(handle_, nullptr, 1, TRUE, &word, 1),
            HWX_STATUS_EEPROM_IMAGE_BAD);
  EXPECT_EQ(_HwxGenericWriteEepromImageToBuffer(handle_, &word, 1, TRUE, nullptr, 1),
            HWX_STATUS_EEPROM_IMAGE_BAD);
  // The refusals come before the size-word update. That matters here, as the callback writes word
  // 3 and these calls pass a single word.
  EXPECT_EQ(sizeWordWords_, 0u);
}

}  // namespace
}  // namespace cardtest
