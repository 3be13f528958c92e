// The 100G direct flash path on the simulated card's flash controller:
// controller transfers, size discovery, sector rewrites, image writes that
// keep the card's MAC addresses and checksum, and the flash's own immediate
// fields and addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "fenuimage.h"
#include "fenumaclayout.h"
#include "fenutest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "module7/fenu_flash_i.h"
#include "module7/fenu_spi_i.h"

namespace fenu_spi {

using fenumaclayout::kCard;
using fenumaclayout::Lay;
using hwxsim::fpga100g::kSpiError;
using hwxsim::fpga100g::kSpiSizeMismatch;

constexpr UINT32 kFlashBytes = 0x800000;

class FenuSpiTest : public fenutest::FenuTest {
 protected:
  // A card in debug mode whose flash shows in BAR 0; with a valid image,
  // the flash's first bank holds the card's addresses and a checksum over
  // its first 4 KB, and the shadow RAM starts from it.
  HWX_ADAPTER_HANDLE Opened(bool valid = true, bool blank = false) {
    std::vector<uint16_t> ram(4096, 0);
    ram[0] = 0x0040;
    Lay(ram, kCard);
    for (UINT32 word = 0; word < 3; ++word)
      for (UINT32 pf = 0; pf < 8; ++pf)
        ram[0x229 + 4 * pf + word] = static_cast<uint16_t>(0x1000 + 0x10 * pf + word);
    ram[kCard.immediate + 2] = 0x6000;
    fenuimage::Image image(fenuimage::kBankBytes);
    image.Words(0, ram).Checksum(0, 2048);
    Build({.blank = blank,
           .flashImage = valid ? image.bytes() : std::vector<uint8_t>{},
           .debugMode = !blank,
           .flashWindow = true});
    handle_ = Open(fenutest::kToolFlags);
    return handle_;
  }
  uint16_t FlashWord(UINT32 byte) {
    return static_cast<uint16_t>(model_->flash().Byte(byte) | model_->flash().Byte(byte + 1) << 8);
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

TEST_F(FenuSpiTest, TheFlashIsSizedByProbesAndMappedOnce) {
  ASSERT_NE(Opened(), nullptr);
  EXPECT_EQ(handle_->FlashInfo.FlashId, 0xFAFA);
  EXPECT_NE(handle_->FlashInfo.MappedFlashAddress, nullptr);
  UINT32 size = 0;
  ASSERT_EQ(HwxGetFlashSize(handle_, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, kFlashBytes);
  EXPECT_EQ(handle_->FlashInfo.UsableFlashSize, kFlashBytes);
  UINT16 checksum = 0;
  ASSERT_EQ(_HwxFenuSpiCalculateChecksum(handle_, &checksum), HWX_STATUS_SUCCESS);
  EXPECT_EQ(checksum, FlashWord(2 * 0x3F)) << "the image's own checksum";
  // The mapped window reads the flash.
  PatchFlash(0x1234, std::vector<uint8_t>{0x5A});
  UINT8 byte = 0;
  ASSERT_EQ(HwxReadFlash8(handle_, 0x1234, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0x5A);
  // A flash that answers no probe has no size.
  model_->FailSpi(kSpiError, 11);
  ASSERT_EQ(_HwxFenuSpiDiscoverFlashSize(handle_, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0u);
}

TEST_F(FenuSpiTest, ControllerTransfersKeepTo64BytesInDwords) {
  ASSERT_NE(Opened(), nullptr);
  UINT32 size = 0;
  ASSERT_EQ(HwxGetFlashSize(handle_, &size), HWX_STATUS_SUCCESS);  // sized before the faults
  std::vector<UINT8> buffer(68);
  EXPECT_EQ(_HwxFenuSpiReadFlash(handle_, 0, buffer.data(), 65), HWX_STATUS_INVALID_PARAMETER);
  ASSERT_EQ(_HwxFenuSpiReadFlash(handle_, 0x40, buffer.data(), 64), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 64, model_->flash().bytes().begin() + 0x40));
  const struct {
    const char* name;
    bool stuck;
    uint32_t bits;
    HWX_STATUS read;
    HWX_STATUS write;
    HWX_STATUS erase;
  } faults[] = {
      {"busy", true, 0, HWX_STATUS_RESOURCE_UNAVAILABLE, HWX_STATUS_RESOURCE_UNAVAILABLE,
       HWX_STATUS_FLASH_ERASE_FAILED},
      {"error", false, kSpiError, HWX_STATUS_FLASH_READ_FAILED, HWX_STATUS_FLASH_READ_FAILED,
       HWX_STATUS_FLASH_ERASE_FAILED},
      {"size", false, kSpiSizeMismatch, HWX_STATUS_FLASH_READ_FAILED,
       HWX_STATUS_FLASH_READ_FAILED, HWX_STATUS_SUCCESS},
  };
  for (const auto& test : faults) {
    SCOPED_TRACE(test.name);
    model_->StickSpiBusy(test.stuck);
    model_->FailSpi(test.bits, 1);
    EXPECT_EQ(_HwxFenuSpiReadFlash(handle_, 0, buffer.data(), 4), test.read);
    model_->FailSpi(test.bits, 1);
    EXPECT_EQ(_HwxFenuSpiWriteFlash32(handle_, 0x100, 0), test.write);
    model_->FailSpi(test.bits, 1);
    EXPECT_EQ(_HwxFenuSpiEraseFlashSector(handle_, 7), test.erase);
  }
}

TEST_F(FenuSpiTest, ASectorIsRewrittenFromTheBuffer) {
  ASSERT_NE(Opened(), nullptr);
  std::vector<UINT8> buffer(4096);
  for (size_t byte = 0; byte < buffer.size(); ++byte) buffer[byte] = static_cast<UINT8>(byte * 3);
  PatchFlash(0x5000, std::vector<uint8_t>(4096, 0x00));  // programmed bits need the erase
  const uint8_t before = model_->flash().Byte(0x6000);
  ASSERT_EQ(_HwxFenuSpiWriteFlashSector(handle_, 5, buffer.data(), 4096), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), model_->flash().bytes().begin() + 0x5000));
  EXPECT_EQ(model_->flash().Byte(0x6000), before);
  EXPECT_EQ(_HwxFenuSpiWriteFlashSector(handle_, 5, buffer.data(), 4095),
            HWX_STATUS_INVALID_PARAMETER);
}

// A new image of the same layout, every address word 0xEEEE; bytes past
// its first bank erased.
std::vector<UINT8> NewImage(UINT32 bytes) {
  std::vector<uint16_t> words(0x1000, 0);
  words[0] = 0x0040;
  Lay(words, kCard);
  for (UINT32 word = 0x229; word < 0x229 + 32; ++word) words[word] = 0xEEEE;
  words[0x100] = 0x1234;
  fenuimage::Image image(std::max(bytes, fenuimage::kBankBytes));
  std::vector<UINT8> taken = image.Words(0, words).bytes();
  taken.resize(bytes);
  return taken;
}

TEST_F(FenuSpiTest, AnImageWriteKeepsTheCardsAddressesAndALiveChecksum) {
  ASSERT_NE(Opened(), nullptr);
  std::vector<UINT8> image = NewImage(0x20000);
  ASSERT_EQ(HwxWriteFlashImage(handle_, image.data(), static_cast<UINT32>(image.size()), nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(FlashWord(2 * 0x100), 0x1234);
  for (UINT32 pf = 0; pf < 8; ++pf) EXPECT_EQ(FlashWord(2 * (0x229 + 4 * pf)), 0x1000 + 0x10 * pf);
  EXPECT_EQ(FlashWord(2 * (kCard.immediate + 2)), 0x6000);
  UINT16 checksum = 0;
  ASSERT_EQ(_HwxFenuSpiCalculateChecksum(handle_, &checksum), HWX_STATUS_SUCCESS);
  EXPECT_EQ(FlashWord(2 * 0x3F), checksum);
  // An image larger than the flash leaves it as it is.
  const std::vector<uint8_t> before = FlashBytes(0, kFlashBytes);
  std::vector<UINT8> large(kFlashBytes + 4, 0);
  EXPECT_EQ(HwxWriteFlashImage(handle_, large.data(), static_cast<UINT32>(large.size()), nullptr),
            HWX_STATUS_FLASH_TOO_SMALL);
  EXPECT_TRUE(FlashBytes(0, kFlashBytes) == before);
}

TEST_F(FenuSpiTest, ABlankFlashTakesTheImageAsItIs) {
  ASSERT_NE(Opened(false), nullptr);
  std::vector<UINT8> image = NewImage(1001);
  image[1000] = 0x42;
  const UINT32 writes = model_->spiWrites();
  ASSERT_EQ(HwxWriteFlashImage(handle_, image.data(), 1001, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), model_->flash().bytes().begin()));
  EXPECT_EQ(model_->flash().Byte(1001), 0xFF);
  // Erase of every sector, then the image's non-erased dwords.
  EXPECT_GT(model_->spiWrites() - writes, kFlashBytes / 4096);
}

TEST_F(FenuSpiTest, FlashAddressesGoIntoTheValidBanksSectors) {
  ASSERT_NE(Opened(), nullptr);
  // The second bank is the valid one; a port address whose first four bytes
  // end a sector and whose last two lie in another.
  std::vector<uint8_t> flash = FlashBytes(0, kFlashBytes);
  std::copy_n(flash.begin(), 0x10000, flash.begin() + 0x10000);
  flash[0] = 0x80;
  std::vector<uint16_t> bank(0x8000);
  for (size_t word = 0; word < bank.size(); ++word)
    bank[word] = static_cast<uint16_t>(flash[0x10000 + 2 * word] | flash[0x10000 + 2 * word + 1] << 8);
  const UINT16 ports = 0x7FE;  // bytes 0xFFC-0xFFF of the bank's first sector
  bank[kCard.modules + 11] = ports;
  bank[kCard.modules + 12] = 0;
  bank[kCard.modules + 13] = 0x900;
  bank[kCard.modules + 14] = 0;
  for (size_t word = 0; word < 0x300 + 0x20; ++word) {
    flash[0x10000 + 2 * word] = static_cast<uint8_t>(bank[word]);
    flash[0x10000 + 2 * word + 1] = static_cast<uint8_t>(bank[word] >> 8);
  }
  model_->flash().Load(flash);
  model_->shadowRam() = bank;
  model_->shadowRam().resize(4096);
  const std::array<UINT8, 6> mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::array<UINT8, 6> sent = mac;
  ASSERT_EQ(_HwxFenuSpiWriteMacAddressByIndex(handle_, HWX_MAC_ADDRESS_PORT, sent.data(), 0),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(FlashBytes(0x10000 + 0xFFC, 4), std::vector<uint8_t>(mac.begin(), mac.begin() + 4));
  EXPECT_EQ(FlashBytes(0x10000 + 0x1200, 2), std::vector<uint8_t>(mac.begin() + 4, mac.end()));
  EXPECT_EQ(FlashWord(0), 0x0080);  // the first bank untouched
  EXPECT_EQ(FlashWord(2 * (kCard.immediate + 2)), 0x6000);
  EXPECT_EQ(FlashWord(0x10000 + 2 * (kCard.immediate + 2)), 0x1102);
  // No valid bank: nothing written.
  PatchFlash(0x10000, std::vector<uint8_t>{0xC0});
  const std::vector<uint8_t> before = FlashBytes(0, kFlashBytes);
  EXPECT_EQ(_HwxFenuSpiWriteMacAddressByIndex(handle_, HWX_MAC_ADDRESS_PF, sent.data(), 0),
            HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE);
  EXPECT_TRUE(FlashBytes(0, kFlashBytes) == before);
}

}  // namespace fenu_spi
