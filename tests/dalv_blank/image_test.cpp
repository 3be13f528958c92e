// The whole flash of a 40G first chip with a blank NVM written from an
// image: onto an erased flash as it is, over a written one with the
// device's MAC addresses kept and the checksum updated; the card then comes
// up from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "dalvadaptertest.h"
#include "dalvnvmlayout.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "module5/dalv_flash_i.h"

namespace dalv_blank_image {

using dalvtest::kToolFlags;

constexpr UINT32 kImageBytes = 0x20000;  // both banks
constexpr UINT32 kWrongChecksum = 0x1234;

// The words that hold MAC addresses in the test layout: the PCIe serial
// address, the four ports' (first words, third words), the sixteen PFs'
// and the four 40 Gb sub-sections.
std::vector<UINT32> MacWords() {
  std::vector<UINT32> words = {0x160, 0x161, 0x162};
  for (UINT32 port = 0; port < 4; ++port)
    words.insert(words.end(), {0x170 + 2 * port, 0x171 + 2 * port, 0x180 + 2 * port});
  for (UINT32 pf = 0; pf < 16; ++pf)
    words.insert(words.end(), {0x439 + 4 * pf, 0x43A + 4 * pf, 0x43B + 4 * pf});
  for (UINT32 word = 0x300; word < 0x340; word += 0x10)
    words.insert(words.end(), {word, word + 1, word + 2, word + 3});
  return words;
}

// An image of both banks: bank 0 valid with the test layout, its MAC
// words marked with `mark` in their high nibble, NVM version `version`
// and a checksum word that is wrong; bank 1 erased.
std::vector<UINT8> Image(uint16_t mark, uint16_t version) {
  std::vector<uint16_t> words = hwxsim::T401DefaultNvm();
  for (const auto& [word, value] : dalvtest::Layout()) words[word] = value;
  for (const UINT32 word : MacWords()) words[word] = static_cast<uint16_t>(mark | (word & 0xFFF));
  words[0x18] = version;
  words[0x3F] = kWrongChecksum;
  std::vector<UINT8> image(kImageBytes, 0xFF);
  for (UINT32 word = 0; word < words.size(); ++word) {
    image[2 * word] = static_cast<UINT8>(words[word]);
    image[2 * word + 1] = static_cast<UINT8>(words[word] >> 8);
  }
  return image;
}

uint16_t WordOf(const std::vector<uint8_t>& bytes, UINT32 word) {
  return static_cast<uint16_t>(bytes[2 * word] | bytes[2 * word + 1] << 8);
}

// The progress the write reports, and a fault it may set on the way.
std::vector<UINT32> progress;
hwxsim::T401Model* faultAtEnd = nullptr;

void Record(UINT32 percent) {
  progress.push_back(percent);
  if (faultAtEnd != nullptr && percent == 99) faultAtEnd->StickFlashBusy(true);
}

class DalvBlankImageTest : public dalvtest::DalvAdapterTest {
 protected:
  void SetUp() override {
    progress.clear();
    faultAtEnd = nullptr;
  }
  // A card with an erased 2 MB flash, opened: no firmware runs.
  HWX_ADAPTER_HANDLE OpenErased() {
    std::vector<uint16_t> erased(0x8000, 0xFFFF);
    Build({.flashBytes = 0x200000, .nvm = erased});
    HWX_ADAPTER_HANDLE h = Open(kToolFlags);
    if (h != nullptr) {
      EXPECT_TRUE(hw(h).nvm.blank_nvm_mode);
    }
    return h;
  }
  std::vector<uint8_t> Flash() {
    const auto bytes = model().flash().bytes();
    return {bytes.begin(), bytes.end()};
  }
  // The flash holds the image and is erased past it.
  void ExpectFlashHolds(const std::vector<UINT8>& image) {
    const std::vector<uint8_t> flash = Flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + image.size(), flash.end(),
                            [](uint8_t b) { return b == 0xFF; }));
  }
};

// Onto an erased flash the image goes as it is whatever the flags: no
// addresses copied, no checksum update; each 10,000 bytes report progress.
// Power-cycled, the card comes up with firmware from it.
TEST_F(DalvBlankImageTest, AnErasedFlashTakesTheImageAsItIsAndTheCardComesUp) {
  HWX_ADAPTER_HANDLE h = OpenErased();
  ASSERT_NE(h, nullptr);
  std::vector<UINT8> image = Image(0xA000, 0x4040);
  for (const UINT32 flags : {0x01u, 0x00u}) {
    SCOPED_TRACE(flags);
    progress.clear();
    ASSERT_EQ(_HwxDalvEraseFlashImage(h), HWX_STATUS_SUCCESS);
    std::vector<UINT8> written = image;
    ASSERT_EQ(HwxWriteFlashImageEx(h, written.data(), kImageBytes, flags, Record),
              HWX_STATUS_SUCCESS);
    EXPECT_TRUE(written == image);
    ExpectFlashHolds(image);
    ASSERT_EQ(progress.size(), (kImageBytes + 9999) / 10000);
    EXPECT_EQ(progress.front(), 0u);
    EXPECT_EQ(progress.back(), 99u);
  }
  platformtest::ReleaseAdapters();
  model().card().SetPowered(false);
  model().card().SetPowered(true);
  EXPECT_EQ(model().loadedBank(), std::optional<uint8_t>(0));
  h = Open(kToolFlags);
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(hw(h).nvm.blank_nvm_mode);
  UINT16 version = 0;
  EXPECT_EQ(HwxReadEeprom16(h, 0x18, &version), HWX_STATUS_SUCCESS);
  EXPECT_EQ(version, 0x4040);
  ExpectFlashHolds(image);
}

// Over a written flash the device's MAC addresses and 40 Gb entries are
// kept and the checksum made right; flag 0x02 writes the image unchanged;
// a checksum update that fails is answered.
TEST_F(DalvBlankImageTest, AWrittenFlashKeepsTheDevicesAddresses) {
  HWX_ADAPTER_HANDLE h = OpenErased();
  ASSERT_NE(h, nullptr);
  std::vector<UINT8> first = Image(0xA000, 0x4040);
  ASSERT_EQ(HwxWriteFlashImage(h, first.data(), kImageBytes, nullptr), HWX_STATUS_SUCCESS);

  std::vector<UINT8> second = Image(0xB000, 0x4141);
  ASSERT_EQ(HwxWriteFlashImage(h, second.data(), kImageBytes, nullptr), HWX_STATUS_SUCCESS);
  std::vector<uint8_t> flash = Flash();
  for (const UINT32 word : MacWords()) EXPECT_EQ(WordOf(flash, word), 0xA000 | word) << word;
  EXPECT_EQ(WordOf(flash, 0x18), 0x4141);
  UINT16 checksum = 0;
  ASSERT_EQ(_HwxDalvBlankFlashCalculateChecksum(h, &checksum), HWX_STATUS_SUCCESS);
  EXPECT_EQ(WordOf(flash, 0x3F), checksum);
  EXPECT_NE(checksum, kWrongChecksum);

  std::vector<UINT8> unchanged = Image(0xB000, 0x4141);
  ASSERT_EQ(HwxWriteFlashImageEx(h, unchanged.data(), kImageBytes, 0x02, nullptr),
            HWX_STATUS_SUCCESS);
  ExpectFlashHolds(Image(0xB000, 0x4141));

  // The part turns busy after the last byte: the checksum's sector cannot
  // be erased.
  faultAtEnd = &model();
  std::vector<UINT8> third = Image(0xC000, 0x4242);
  EXPECT_EQ(HwxWriteFlashImage(h, third.data(), kImageBytes, Record),
            HWX_STATUS_FLASH_WRITE_FAILED);
  model().StickFlashBusy(false);
  flash = Flash();
  EXPECT_EQ(WordOf(flash, 0x18), 0x4242);
  EXPECT_EQ(WordOf(flash, 0x3F), kWrongChecksum);
}

// In firmware debug mode the device's addresses are read through firmware
// and kept the same way.
TEST_F(DalvBlankImageTest, DebugModeKeepsTheDevicesAddressesToo) {
  const std::vector<UINT8> first = Image(0xA000, 0x4040);
  std::vector<uint16_t> words(0x8000);
  for (UINT32 word = 0; word < words.size(); ++word) words[word] = WordOf(first, word);
  Build({.flashBytes = 0x200000, .nvm = words, .debugMode = true});
  HWX_ADAPTER_HANDLE h = Open(kToolFlags);
  ASSERT_NE(h, nullptr);
  ASSERT_FALSE(hw(h).nvm.blank_nvm_mode);
  std::vector<UINT8> second = Image(0xB000, 0x4141);
  ASSERT_EQ(HwxWriteFlashImage(h, second.data(), kImageBytes, nullptr), HWX_STATUS_SUCCESS);
  const std::vector<uint8_t> flash = Flash();
  for (const UINT32 word : MacWords()) EXPECT_EQ(WordOf(flash, word), 0xA000 | word) << word;
  EXPECT_EQ(WordOf(flash, 0x18), 0x4141);
  UINT16 checksum = 0;
  ASSERT_EQ(_HwxDalvBlankFlashCalculateChecksum(h, &checksum), HWX_STATUS_SUCCESS);
  EXPECT_EQ(WordOf(flash, 0x3F), checksum);
}

// A byte that is never programmed ends the write with its status.
TEST_F(DalvBlankImageTest, AByteNeverWrittenEndsTheWrite) {
  HWX_ADAPTER_HANDLE h = OpenErased();
  ASSERT_NE(h, nullptr);
  model().StickByteWrite(true);
  std::vector<UINT8> image = Image(0xA000, 0x4040);
  EXPECT_EQ(HwxWriteFlashImage(h, image.data(), kImageBytes, nullptr),
            HWX_STATUS_FLASH_WRITE_FAILED);
  model().StickByteWrite(false);
  EXPECT_EQ(Flash()[0], 0xFF);
}

// An image larger than the flash is refused before anything is erased or
// written.
TEST_F(DalvBlankImageTest, AnImageLargerThanTheFlashIsRefused) {
  HWX_ADAPTER_HANDLE h = OpenErased();
  ASSERT_NE(h, nullptr);
  UINT32 flashSize = 0;
  ASSERT_EQ(HwxGetFlashSize(h, &flashSize), HWX_STATUS_SUCCESS);
  std::vector<UINT8> image(flashSize + 1, 0x5A);
  EXPECT_EQ(HwxWriteFlashImage(h, image.data(), flashSize + 1, nullptr),
            HWX_STATUS_FLASH_TOO_SMALL);
  const std::vector<uint8_t> flash = Flash();
  EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

}  // namespace dalv_blank_image
