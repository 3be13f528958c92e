// The whole flash of a 40G second chip written from an image through its
// SPI controller: onto a blank flash as it is, without an erase when asked,
// under ownership taken or already held, and with a dword that keeps
// failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dalvadaptertest.h"
#include "dalvnvmlayout.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "module5/dalv_flash_grz_i.h"
#include "module5/dalv_flash_i.h"

namespace dalv_grz_image {


constexpr uint16_t kSecondChip = 0x7440;
constexpr UINT32 kImageBytes = 0x20000;  // both banks
constexpr UINT16 kWrongChecksum = 0x1234;
constexpr UINT32 kMarker = 0x1F0000;  // past the image

// Words that hold MAC addresses in the test layout: the PCIe serial
// address's, port 0's and PF 0's.
constexpr UINT32 kMacWords[] = {0x160, 0x161, 0x162, 0x170, 0x171, 0x180, 0x439, 0x43A, 0x43B};

// An image of both banks: bank 0 valid with the test layout, its MAC words
// marked with `mark` in their high nibble, NVM version `version` and a
// checksum word that is wrong; bank 1 erased.
std::vector<UINT8> Image(uint16_t version, uint16_t mark = 0xA000) {
  std::vector<uint16_t> words = hwxsim::T401DefaultNvm();
  for (const auto& [word, value] : dalvtest::Layout()) words[word] = value;
  for (const UINT32 word : kMacWords) words[word] = static_cast<uint16_t>(mark | word);
  words[0x18] = version;
  words[0x3F] = kWrongChecksum;
  return dalvtest::WordImage(words, kImageBytes);
}

uint16_t WordOf(const std::vector<uint8_t>& bytes, UINT32 word) {
  return static_cast<uint16_t>(bytes[2 * word] | bytes[2 * word + 1] << 8);
}

// The progress the write reports, and a card whose controller starts
// failing once the write is at its end.
std::vector<UINT32> progress;
hwxsim::T401Model* failAtEnd = nullptr;
void Record(UINT32 percent) {
  progress.push_back(percent);
  if (failAtEnd != nullptr && percent == 99) failAtEnd->FailSpiTransactions(1);
}

class DalvGrzImageTest : public dalvtest::DalvAdapterTest {
 protected:
  void SetUp() override {
    progress.clear();
    failAtEnd = nullptr;
  }
  std::vector<uint8_t> Flash(size_t card = 0) { return FlashOf(card); }
  void Mark(size_t card) {
    const UINT8 marker[] = {0x5A, 0x5A, 0x5A, 0x5A};
    model(card).flash().ProgramNow(kMarker, marker);
  }
};

// Onto a flash whose first bytes are erased the image goes as it is: no
// addresses copied, the wrong checksum kept, progress every 10,000 bytes
// and 100 at the end. Mode 0x01 leaves the rest of the flash unerased.
TEST_F(DalvGrzImageTest, ABlankFlashTakesTheImageAsItIs) {
  std::vector<uint16_t> erased(0x8000, 0xFFFF);
  BuildCards({{.device = kSecondChip, .flashBytes = 0x200000, .nvm = erased},
              {.device = kSecondChip, .flashBytes = 0x200000, .nvm = erased}});
  const std::vector<UINT8> image = Image(0x4040);
  for (const UINT32 mode : {0x00u, 0x01u}) {
    SCOPED_TRACE(mode);
    progress.clear();
    const size_t card = mode;
    HWX_ADAPTER_HANDLE h = OpenCard(card);
    ASSERT_NE(h, nullptr);
    Mark(card);
    std::vector<UINT8> written = image;
    ASSERT_EQ(HwxWriteFlashImageEx(h, written.data(), kImageBytes, mode, Record),
              HWX_STATUS_SUCCESS);
    EXPECT_TRUE(written == image) << "nothing copied into the image";
    const std::vector<uint8_t> flash = Flash(card);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_EQ(flash[kMarker], mode == 0 ? 0xFF : 0x5A);
    ASSERT_EQ(progress.size(), (kImageBytes + 9999) / 10000 + 1);
    EXPECT_EQ(progress.front(), 0u);
    EXPECT_EQ(progress[progress.size() - 2], 99u);
    EXPECT_EQ(progress.back(), 100u);
  }
}

// In debug mode the write takes firmware's write ownership unless the
// adapter holds it already, and gives back only what it took. The card's
// valid bank is bank 1, so the flash's first bytes are erased.
TEST_F(DalvGrzImageTest, OwnershipIsTakenOnlyWhenNotHeld) {
  BuildCards({{.device = kSecondChip, .flashBytes = 0x200000, .bank = 1, .debugMode = true}});
  HWX_ADAPTER_HANDLE h = OpenCard(0);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(dalv(h).IsDebugModeOn);
  const std::vector<uint8_t> before = Flash();
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held);
    h->FlashInfo.FlashWriteOwnership = held ? TRUE : FALSE;
    const size_t requests = Opcodes().count(0x0008);
    const size_t releases = Opcodes().count(0x0009);
    std::vector<UINT8> image = Image(held ? 0x4040 : 0x4141);
    ASSERT_EQ(HwxWriteFlashImageEx(h, image.data(), kImageBytes, 0x01, nullptr),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(Opcodes().count(0x0008), requests + (held ? 0 : 1));
    EXPECT_EQ(Opcodes().count(0x0009), releases + (held ? 0 : 1));
    EXPECT_EQ(h->FlashInfo.FlashWriteOwnership, held ? TRUE : FALSE);
    if (held) {
      const std::vector<uint8_t> flash = Flash();
      EXPECT_TRUE(std::equal(image.begin(), image.begin() + 0x10000, flash.begin()));
      EXPECT_TRUE(std::equal(before.begin() + 0x10000, before.begin() + 0x20000,
                             flash.begin() + 0x10000))
          << "bank 1 not erased";
      // Bank 0 now holds an image: the next write starts from an erased
      // bank 0 again, as the card's valid bank 1 needs.
      model().flash().Load(before);
    }
  }
}

// Each dword is tried four times: three failures are survived, a fourth
// ends the write at that dword, which is not written, nor anything after.
TEST_F(DalvGrzImageTest, ADwordFailingFourTimesEndsTheWrite) {
  std::vector<uint16_t> erased(0x8000, 0xFFFF);
  BuildCards({{.device = kSecondChip, .flashBytes = 0x200000, .nvm = erased},
              {.device = kSecondChip, .flashBytes = 0x200000, .nvm = erased}});
  const std::vector<UINT8> image = Image(0x4040);
  const struct {
    uint64_t failures;
    HWX_STATUS status;
  } cases[] = {{3, HWX_STATUS_SUCCESS}, {4, HWX_STATUS_FLASH_READ_FAILED}};
  for (size_t card = 0; card < std::size(cases); ++card) {
    SCOPED_TRACE(cases[card].failures);
    HWX_ADAPTER_HANDLE h = OpenCard(card);
    ASSERT_NE(h, nullptr);
    model(card).FailSpiTransactions(cases[card].failures);
    std::vector<UINT8> written = image;
    EXPECT_EQ(HwxWriteFlashImageEx(h, written.data(), kImageBytes, 0x01, nullptr),
              cases[card].status);
    const std::vector<uint8_t> flash = Flash(card);
    if (cases[card].status == HWX_STATUS_SUCCESS)
      EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    else
      EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; }));
  }
}

// Over a written flash the device's MAC addresses are kept and the
// checksum made right through the controller's sector write; mode 0x02
// writes the image as it is; a checksum whose sector cannot be erased is
// answered.
TEST_F(DalvGrzImageTest, AWrittenFlashKeepsTheDevicesAddresses) {
  std::vector<uint16_t> erased(0x8000, 0xFFFF);
  BuildCards({{.device = kSecondChip, .flashBytes = 0x200000, .nvm = erased}});
  HWX_ADAPTER_HANDLE h = OpenCard(0);
  ASSERT_NE(h, nullptr);
  std::vector<UINT8> first = Image(0x4040, 0xA000);
  ASSERT_EQ(HwxWriteFlashImage(h, first.data(), kImageBytes, nullptr), HWX_STATUS_SUCCESS);

  std::vector<UINT8> second = Image(0x4141, 0xB000);
  ASSERT_EQ(HwxWriteFlashImage(h, second.data(), kImageBytes, nullptr), HWX_STATUS_SUCCESS);
  std::vector<uint8_t> flash = Flash();
  for (const UINT32 word : kMacWords) EXPECT_EQ(WordOf(flash, word), 0xA000 | word) << word;
  EXPECT_EQ(WordOf(flash, 0x18), 0x4141);
  UINT16 checksum = 0;
  ASSERT_EQ(_HwxDalvBlankFlashCalculateChecksum(h, &checksum), HWX_STATUS_SUCCESS);
  EXPECT_EQ(WordOf(flash, 0x3F), checksum);
  EXPECT_NE(checksum, kWrongChecksum);

  std::vector<UINT8> unchanged = Image(0x4141, 0xB000);
  ASSERT_EQ(HwxWriteFlashImageEx(h, unchanged.data(), kImageBytes, 0x02, nullptr),
            HWX_STATUS_SUCCESS);
  flash = Flash();
  EXPECT_TRUE(std::equal(unchanged.begin(), unchanged.end(), flash.begin()));
  EXPECT_TRUE(unchanged == Image(0x4141, 0xB000));

  // Past the last image byte (bank 1 is all erased bytes) the checksum's
  // sector erase fails.
  failAtEnd = &model();
  std::vector<UINT8> third = Image(0x4242, 0xC000);
  EXPECT_EQ(HwxWriteFlashImage(h, third.data(), kImageBytes, Record),
            HWX_STATUS_FLASH_ERASE_FAILED);
  flash = Flash();
  EXPECT_EQ(WordOf(flash, 0x18), 0x4242);
  EXPECT_EQ(WordOf(flash, 0x3F), kWrongChecksum);
}

// A write that fails over a written flash leaves its checksum alone rather
// than making the partly written image look whole; an image whose size
// ends inside a dword is written to its last byte and no further.
TEST_F(DalvGrzImageTest, APartialWriteGetsNoChecksumAndNoByteBeyondTheImage) {
  std::vector<uint16_t> erased(0x8000, 0xFFFF);
  BuildCards({{.device = kSecondChip, .flashBytes = 0x200000, .nvm = erased},
              {.device = kSecondChip, .flashBytes = 0x200000, .nvm = erased}});
  HWX_ADAPTER_HANDLE h = OpenCard(0);
  ASSERT_NE(h, nullptr);
  std::vector<UINT8> first = Image(0x4040);
  ASSERT_EQ(HwxWriteFlashImage(h, first.data(), kImageBytes, nullptr), HWX_STATUS_SUCCESS);
  model(0).FailSpiTransactions(4);
  std::vector<UINT8> second = Image(0x4141);
  EXPECT_EQ(HwxWriteFlashImageEx(h, second.data(), kImageBytes, 0x01, nullptr),
            HWX_STATUS_FLASH_READ_FAILED);
  EXPECT_EQ(WordOf(Flash(0), 0x3F), kWrongChecksum);

  HWX_ADAPTER_HANDLE tiny = OpenCard(1);
  ASSERT_NE(tiny, nullptr);
  std::vector<UINT8> bytes = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(HwxWriteFlashImageEx(tiny, bytes.data(), 6, 0x01, nullptr), HWX_STATUS_SUCCESS);
  const std::vector<uint8_t> flash = Flash(1);
  EXPECT_EQ(std::vector<uint8_t>(flash.begin(), flash.begin() + 8),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0xFF, 0xFF}));
}

}  // namespace dalv_grz_image
