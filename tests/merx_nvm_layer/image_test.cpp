// Whole-image writes: the device's addresses kept or replaced, the image
// clamped to the part, the word-by-word fallback, kept configuration blocks,
// and the checksum and manageability CRCs refreshed afterwards.
#include <algorithm>
#include <string>

#include "module3/merx_eeprom.h"
#include "module3/merx_nvm_access.h"
#include "nvmlayertest.h"

namespace nvmlayer {
namespace {

// An ASF2 area at word 0x500 named by the first manageability pointer word:
// word 15 locates the pointer block at 0x400.
constexpr uint16_t kPointerBlock = 0x400;
constexpr uint16_t kAsf2Area = 0x500;

std::vector<uint16_t> WithAsf2Area(std::vector<uint16_t> nvm, uint8_t storedCrc) {
  nvm[0xF] = kPointerBlock;
  for (uint16_t offset : {0, 5, 6, 7, 8, 10}) nvm[kPointerBlock + offset] = 0;
  nvm[kPointerBlock] = kAsf2Area;
  nvm[kAsf2Area] = static_cast<uint16_t>(storedCrc << 8 | 4);  // 4 words
  return nvm;
}

class ImageTest : public NvmLayerTest {
 protected:
  HWX_ADAPTER_HANDLE OpenCard(std::vector<uint16_t> nvm) {
    device_ = std::move(nvm);
    Build(device_);
    return Open(0);
  }
  std::vector<uint16_t> device_;
};

// The image's own addresses, or the device's kept: LAN, serial number and
// SAN from the device, the alternate section blanked.
struct MacFlagCase {
  std::string name;
  BOOLEAN writeMacAddress;
};

class MacFlagTest : public ImageTest, public ::testing::WithParamInterface<MacFlagCase> {};

TEST_P(MacFlagTest, KeepsTheDevicesAddressesUnlessTold) {
  HWX_ADAPTER_HANDLE handle = OpenCard(MappedNvm(0x1000));
  ASSERT_NE(handle, nullptr);
  std::vector<uint16_t> image = MappedNvm(0x2000);
  std::vector<uint16_t> expected = image;
  if (!GetParam().writeMacAddress) {
    for (uint32_t first : {kLanCore0 + 1, kLanCore1 + 1, kPcieSection + 0x11})
      for (uint32_t n = 0; n < 3; ++n) expected[first + n] = device_[first + n];
    for (uint32_t n = 0; n < 6; ++n) {
      expected[kSan + n] = device_[kSan + n];
      expected[kAlt + n] = 0xFFFF;
    }
  }
  EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), kWords, GetParam().writeMacAddress, nullptr),
            HWX_STATUS_SUCCESS);
  expected[0] = static_cast<uint16_t>((expected[0] & 0xF0FF) | 0x0800);  // the size word
  EXPECT_EQ(Eeprom(), WithChecksum(expected));
}

INSTANTIATE_TEST_SUITE_P(Flags, MacFlagTest,
                         ::testing::Values(MacFlagCase{"KeepDevice", FALSE},
                                           MacFlagCase{"ImagesOwn", TRUE}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ImageTest, ImageLargerThanThePartWritesThePartsSize) {
  HWX_ADAPTER_HANDLE handle = OpenCard(MappedNvm(0x1100));
  ASSERT_NE(handle, nullptr);
  std::vector<uint16_t> image = MappedNvm(0x2200);
  image.resize(kWords + 100, 0x1234);
  EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), kWords + 100, TRUE, nullptr),
            HWX_STATUS_SUCCESS);
  for (const auto& [word, value] : LastWrites()) ASSERT_LT(word, kWords);
  image.resize(kWords);
  image[0] = static_cast<uint16_t>((image[0] & 0xF0FF) | 0x0800);
  EXPECT_EQ(Eeprom(), WithChecksum(image));
}

TEST_F(ImageTest, ImageWriteRefreshesTheManageabilityCrcs) {
  HWX_ADAPTER_HANDLE handle = OpenCard(MappedNvm(0x1200));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxValidateManageabilityCrcs(handle, nullptr, 0), HWX_STATUS_SUCCESS);  // word 15 blank

  std::vector<uint16_t> image = WithAsf2Area(MappedNvm(0x2300), 0xEE);
  EXPECT_EQ(HwxValidateManageabilityCrcs(handle, image.data(), kWords),
            HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED);
  EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), kWords, TRUE, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxValidateManageabilityCrcs(handle, nullptr, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxValidateEepromChecksum(handle), HWX_STATUS_SUCCESS);
  EXPECT_NE(Word(kAsf2Area) >> 8, 0xEE);
}

// The fallback after a failed buffer write: words go one by one until one
// fails; a half-written image keeps the old checksum, so it reads as bad.
int wordsLeft = 0;
MERX_STATUS FailBuffer(merx_hw*, UINT16, UINT16, UINT16*) { return MERX_ERR_EEPROM; }
MERX_STATUS WriteUntilExhausted(merx_hw* hw, UINT16 offset, UINT16 data) {
  if (wordsLeft-- <= 0) return MERX_ERR_EEPROM;
  return merx_write_eeprom_generic(hw, offset, data);
}

TEST_F(ImageTest, WordByWordFallbackStopsAtTheFirstFailure) {
  HWX_ADAPTER_HANDLE handle = OpenCard(MappedNvm(0x1300));
  ASSERT_NE(handle, nullptr);
  UINT32 size = 0;
  ASSERT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
  merx_eeprom_operations& ops = _HwxMerxHw(handle)->eeprom.ops;
  ops.write_buffer = FailBuffer;
  ops.write = WriteUntilExhausted;
  wordsLeft = 20;

  std::vector<uint16_t> image = MappedNvm(0x2400);
  // Words the device already holds are skipped.
  std::vector<uint16_t> current = device_;
  image[1] = current[1];
  EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), kWords, TRUE, current.data()),
            HWX_STATUS_EEPROM_WRITE_FAILURE);

  // The image now holds its size word. Twenty differing words were written;
  // the 21st failed, and nothing after it was tried.
  uint32_t failed = 0;
  for (uint32_t written = 0;; ++failed) {
    if (image[failed] == current[failed]) continue;
    if (written++ == 20) break;
  }
  std::vector<uint16_t> expected = device_;
  std::copy_n(image.begin(), failed, expected.begin());
  EXPECT_EQ(Eeprom(), expected);
  EXPECT_EQ(LastWrites().rbegin()->first, failed - 1);
  EXPECT_EQ(LastWrites().count(1), 0u);
  EXPECT_EQ(HwxValidateEepromChecksum(handle), HWX_STATUS_EEPROM_READ_FAILED);
}

TEST_F(ImageTest, WriteToBufferKeepsAddressesWithoutTouchingThePart) {
  HWX_ADAPTER_HANDLE handle = OpenCard(MappedNvm(0x1400));
  ASSERT_NE(handle, nullptr);
  std::vector<uint16_t> image = MappedNvm(0x2500);
  std::vector<uint16_t> target(100, 0);
  EXPECT_EQ(HwxWriteEepromImageToBuffer(handle, image.data(), kWords, FALSE, target.data(), 100),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(target[0], (image[0] & 0xF0FF) | 0x0800);
  EXPECT_EQ(std::vector<uint16_t>(target.begin() + 1, target.end()),
            std::vector<uint16_t>(image.begin() + 1, image.begin() + 100));
  EXPECT_EQ(image[kLanCore0 + 1], device_[kLanCore0 + 1]);
  EXPECT_TRUE(Writes().empty());
}

// Kept configuration: the device's preboot words (0x30-0x36), the low bits of
// word 0x38 and the serial-number words of the PCIe section travel into the
// image, which is then written with a valid checksum.
TEST_F(ImageTest, KeptConfigurationMergesTheDevicesBlocks) {
  HWX_ADAPTER_HANDLE handle = OpenCard(MappedNvm(0x1500));
  ASSERT_NE(handle, nullptr);
  std::vector<uint16_t> image = MappedNvm(0x2600);
  std::vector<uint16_t> current = device_;
  std::vector<uint16_t> expected = image;
  for (uint32_t word = 0x30; word <= 0x36; ++word) expected[word] = device_[word];
  expected[0x38] = static_cast<uint16_t>((image[0x38] & ~0x3) | (device_[0x38] & 0x3));
  for (uint32_t n = 0; n < 3; ++n)
    expected[kPcieSection + 0x11 + n] = device_[kPcieSection + 0x11 + n];

  EXPECT_EQ(
      HwxWriteEepromImageKeepConfig(handle, image.data(), kWords, FALSE, current.data(),
                                    merx_type_preboot_data | merx_type_general_config, nullptr, 0),
      HWX_STATUS_SUCCESS);
  EXPECT_EQ(image, expected);
  EXPECT_TRUE(Writes().empty());

  image = MappedNvm(0x2600);
  EXPECT_EQ(
      HwxWriteEepromImageKeepConfig(handle, image.data(), kWords, TRUE, current.data(),
                                    merx_type_preboot_data | merx_type_general_config, nullptr, 0),
      HWX_STATUS_SUCCESS);
  expected[0] = static_cast<uint16_t>((expected[0] & 0xF0FF) | 0x0800);
  EXPECT_EQ(Eeprom(), WithChecksum(expected));
}

TEST_F(ImageTest, KeptConfigurationOfMismatchedBlocksWritesNothing) {
  HWX_ADAPTER_HANDLE handle = OpenCard(MappedNvm(0x1600));
  ASSERT_NE(handle, nullptr);
  std::vector<uint16_t> image = MappedNvm(0x2700);
  image[kLanCore0] = 6;  // the image's LAN core section is longer than the device's
  EXPECT_EQ(HwxWriteEepromImageKeepConfig(handle, image.data(), kWords, TRUE, nullptr,
                                          merx_type_lan_core_module, nullptr, 0),
            HWX_STATUS_EEPROM_MERGE_FAILED);
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(Eeprom(), device_);
}

}  // namespace
}  // namespace nvmlayer
