// A blank 40G NVM's section addresses and software checksum, worked out from
// the flash, and the whole-flash read through the mapped window.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dalvadaptertest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "module5/dalv_eeprom_i.h"
#include "module5/dalv_flash_i.h"

namespace dalv_blank_checksum {

using dalvtest::kToolFlags;

constexpr UINT32 kBank1 = 0x10000;
constexpr UINT32 kBankWords = 0x8000;
constexpr UINT32 kSectionWords = 512;

UINT32 PointerWord(HWX_DALV_FLASH_SECTION_TYPE section) {
  UINT32 word = 0;
  EXPECT_EQ(_HwxDalvGetFlashSectionPointerOffset(section, &word), HWX_STATUS_SUCCESS);
  return word;
}

class DalvBlankChecksumTest : public dalvtest::DalvAdapterTest {
 protected:
  // A card opened with a blank NVM (no valid bank).
  HWX_ADAPTER_HANDLE OpenBlank(uint32_t flashBytes) {
    std::vector<uint16_t> blank = hwxsim::T401DefaultNvm();
    blank[0] = 0xFFFF;
    Build({.flashBytes = flashBytes, .nvm = blank});
    HWX_ADAPTER_HANDLE h = Open(kToolFlags);
    if (h != nullptr) {
      EXPECT_TRUE(hw(h).nvm.blank_nvm_mode);
    }
    return h;
  }
  // The flash then holds these words in bank 1, the rest erased (the card
  // keeps running without firmware).
  void LoadBank1(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes(model().flash().bytes().size(), 0xFF);
    for (UINT32 word = 0; word < words.size(); ++word) {
      bytes[kBank1 + 2 * word] = static_cast<uint8_t>(words[word]);
      bytes[kBank1 + 2 * word + 1] = static_cast<uint8_t>(words[word] >> 8);
    }
    model().flash().Load(bytes);
  }
};

// The checksum leaves out word 0x3F and the VPD and PCIe alternate sections
// that start on a word of the bank; one at the bank's last 512 words ends
// the walk, one in sector form (outside the bank) is never met. The section
// addresses follow the pointers' two forms.
TEST_F(DalvBlankChecksumTest, TheChecksumSkipsItsWordAndTheSectionsInTheBank) {
  const UINT32 vpdWord = PointerWord(HWX_DALV_FLASH_SECTION_VPD_MODULE);
  const UINT32 altWord = PointerWord(HWX_DALV_FLASH_SECTION_PCIE_ALT_AUTO_LOAD);
  struct Case {
    const char* name;
    UINT16 vpd;
    UINT16 alternate;
    UINT32 vpdAddress;
  };
  const Case cases[] = {
      {"no sections", 0xFFFF, 0xFFFF, 0x7FFF * 0x1000},
      {"VPD in the last 0x400 bytes", 0x7E00, 0xFFFF, kBank1 + 0xFC00},
      {"both in the bank, one after the other", 0x0100, 0x0300, kBank1 + 0x200},
      {"both in the bank, apart", 0x0600, 0x0100, kBank1 + 0xC00},
      {"VPD by sector", 0x8001, 0xFFFF, 0x1000},
  };
  std::vector<uint16_t> words(kBankWords);
  for (UINT32 word = 0; word < kBankWords; ++word) words[word] = static_cast<uint16_t>(word * 3 + 1);
  words[0] = 0x0040;
  HWX_ADAPTER_HANDLE h = OpenBlank(0x200000);
  ASSERT_NE(h, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    words[vpdWord] = c.vpd;
    words[altWord] = c.alternate;
    LoadBank1(words);
    const auto inSection = [](UINT16 pointer, UINT32 word) {
      return (pointer & 0x8000) == 0 && word >= pointer && word < pointer + kSectionWords;
    };
    UINT16 sum = 0;
    for (UINT32 word = 0; word < kBankWords; ++word)
      if (word != 0x3F && !inSection(c.vpd, word) && !inSection(c.alternate, word))
        sum = static_cast<UINT16>(sum + words[word]);
    UINT16 checksum = 0;
    ASSERT_EQ(_HwxDalvBlankFlashCalculateChecksum(h, &checksum), HWX_STATUS_SUCCESS);
    EXPECT_EQ(checksum, static_cast<UINT16>(0xBABA - sum));
    UINT32 address = 0;
    ASSERT_EQ(_HwxDalvBlankFlashGetSectionPointer(h, HWX_DALV_FLASH_SECTION_VPD_MODULE, &address),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(address, c.vpdAddress);
  }
}

}  // namespace dalv_blank_checksum

namespace dalv_blank_checksum {

// The whole flash read through the window, with progress every 10,000
// bytes; a short buffer is told the size, an unmapped flash is refused.
TEST_F(DalvBlankChecksumTest, TheWholeFlashIsReadThroughTheWindow) {
  HWX_ADAPTER_HANDLE h = OpenBlank(0x200000);
  ASSERT_NE(h, nullptr);
  const auto flash = model().flash().bytes();
  std::vector<uint8_t> bytes(flash.size(), 0xFF);
  for (size_t i = 0; i < bytes.size(); i += 997) bytes[i] = static_cast<uint8_t>(i >> 3);
  model().flash().Load(bytes);

  std::vector<UINT8> image(flash.size() - 1);
  UINT32 size = static_cast<UINT32>(image.size());
  EXPECT_EQ(HwxReadFlashImage(h, image.data(), &size, nullptr), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, flash.size());

  static std::vector<UINT32> progress;
  progress.clear();
  image.assign(flash.size(), 0);
  size = static_cast<UINT32>(image.size());
  ASSERT_EQ(HwxReadFlashImage(h, image.data(), &size, [](UINT32 p) { progress.push_back(p); }),
            HWX_STATUS_SUCCESS);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes.begin()));
  ASSERT_EQ(progress.size(), (flash.size() + 9999) / 10000);
  EXPECT_EQ(progress.front(), 0u);
  EXPECT_EQ(progress.back(), 99u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

  // Without the window the flash has no size to read.
  void* window = h->FlashInfo.MappedFlashAddress;
  h->FlashInfo.MappedFlashAddress = nullptr;
  EXPECT_EQ(_HwxDalvReadFlashImage(h, image.data(), &size, nullptr), HWX_STATUS_NO_FLASH);
  h->FlashInfo.MappedFlashAddress = window;
}

}  // namespace dalv_blank_checksum
