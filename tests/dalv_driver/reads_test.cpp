// Reads through the OS driver: shadow-RAM words of both banks, runs of words
// from the valid bank, flash bytes, words and dwords, the flash's size and
// image, and module reads in pieces that end on 4 KB boundaries.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "drivertest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "module5/dalv_flash_driver_i.h"

namespace dalv_driver_reads {

using namespace dalvdrivertest;
using hwxsim::T401DriverNvm;

// Compares what the library's read calls return with bytes the tests programmed straight into the
// simulated flash, and with the driver's log of requests. The fixture leaves bank 1 as the only
// valid bank, while the size and image tests build their own card. Opening empties the log, so
// request counts cover just the reads that follow, and tests clear it again before counting a
// later call. Flash offsets are in bytes but shadow-RAM addresses in words, so kBank1 is word
// 0x8000.
constexpr uint32_t kBank1 = 0x10000;

class DalvDriverReadTest : public DalvDriverTest {
 protected:
  void SetUp() override {
    std::vector<uint16_t> image = hwxsim::T401DefaultNvm();
    image[0x30] = 0x1111;
    // The first bank is the older one: bank 1 is the valid one.
    Build({.nvm = image, .bank = 1});
    // Must come before Open, so that the opening already finds a single valid bank.
    model().flash().ProgramNow(0, std::vector<uint8_t>{0x00, 0x00});  // bank 0 invalid
    handle_ = Open();
  }
  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

TEST_F(DalvDriverReadTest, WordsReachBothBanksAndRunsComeFromTheValidOne) {
  UINT16 word = 0;
  EXPECT_EQ(HwxReadEeprom16(handle_, 0x30, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, 0x1111) << "the valid bank's word";
  // Word 0x8000 is byte 0x10000, the start of bank 1. The two banks end at word 0xFFFF, which
  // makes 0x10000 the first address refused.
  EXPECT_EQ(HwxReadEeprom16(handle_, 0x8000, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, 0x0040) << "bank 1's control word";
  EXPECT_EQ(HwxReadEeprom16(handle_, 0x10000, &word), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxDalvBaseDriverReadEeprom16(handle_, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);

  // The run starts one word early, so word 0x30 lands in words[1].
  std::vector<UINT16> words(3);
  EXPECT_EQ(HwxReadEepromBuffer16(handle_, 0x2F, 3, words.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(words[1], model().shadowRam()[0x30]);
  EXPECT_EQ(words[1], 0x1111) << "the valid bank";
  // A run must stay inside one bank of 0x8000 words, and 0x7FFE + 3 = 0x8001 is one too many.
  EXPECT_EQ(HwxReadEepromBuffer16(handle_, 0x7FFE, 3, words.data()),
            HWX_STATUS_INVALID_PARAMETER);
  // In 32 bits 0xFFFFFFFF + 2 becomes 1, which would pass a plain check of the end against the
  // bank size.
  EXPECT_EQ(HwxReadEepromBuffer16(handle_, 0xFFFFFFFF, 2, words.data()),
            HWX_STATUS_INVALID_PARAMETER) << "no wrap-around";
  EXPECT_EQ(HwxReadEepromBuffer16(handle_, 0, 0, words.data()), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(DalvDriverReadTest, AModuleIsReadInPiecesEndingOnPageBoundaries) {
  std::vector<UINT8> bytes(4);
  // Two bytes remain before the boundary at 0x1000, so the four bytes split into 2 + 2.
  EXPECT_EQ(HwxReadFlashModule(handle_, HWX_FLASH_MODULE_SHADOW_RAM, 0x0FFE, bytes.data(), 4),
            HWX_STATUS_SUCCESS);
  std::vector<Request> pieces;
  // Reads of the banks' control words lie at lower offsets and are filtered out here.
  for (const Request& each : Requests())
    if (!each.write && each.offset >= kBank1 + 0x0FFE) pieces.push_back(each);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].offset, kBank1 + 0x0FFE);
  EXPECT_EQ(pieces[1].offset, kBank1 + 0x1000);
  EXPECT_EQ(pieces[1].length, 2u);

  // Module offsets count bytes: 0x10000 is just past the 64 KB module, and 0xFFFE + 4 ends at
  // 0x10002.
  const struct {
    UINT32 offset;
    UINT32 size;
    HWX_STATUS status;
  } refused[] = {
      {0x10000, 1, HWX_STATUS_INVALID_PARAMETER},
      {0xFFFE, 4, HWX_STATUS_INVALID_PARAMETER},
  };
  for (const auto& c : refused)
    EXPECT_EQ(HwxReadFlashModule(handle_, HWX_FLASH_MODULE_SHADOW_RAM, c.offset, bytes.data(),
                                 c.size),
              c.status);

  // No valid bank left: no word of the shadow RAM, nor the module, is read.
  model().flash().ProgramNow(kBank1, std::vector<uint8_t>{0x00});
  UINT16 word = 0;
  EXPECT_EQ(HwxReadEeprom16(handle_, 0x30, &word), HWX_STATUS_NO_EEPROM);
  EXPECT_NE(HwxReadFlashModule(handle_, HWX_FLASH_MODULE_SHADOW_RAM, 0, bytes.data(), 4),
            HWX_STATUS_SUCCESS);
}

TEST_F(DalvDriverReadTest, FlashReadsStayInsideTheFlash) {
  // 0x1FFF is the last byte of a 4 KB page, so 0x12 lies in one page and the other three bytes in
  // the next. The lower address gives the lower byte, hence 0x3412.
  model().flash().ProgramNow(0x1FFF, std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78});
  UINT8 byte = 0;
  UINT16 word = 0;
  UINT32 dword = 0;
  EXPECT_EQ(HwxReadFlash8(handle_, 0x1FFF, &byte), HWX_STATUS_SUCCESS);
  EXPECT_EQ(byte, 0x12);
  Clear();
  EXPECT_EQ(HwxReadFlash16(handle_, 0x1FFF, &word), HWX_STATUS_SUCCESS);
  EXPECT_EQ(word, 0x3412);
  EXPECT_EQ(Requests().size(), 2u) << "across a page: two bytes";
  EXPECT_EQ(HwxReadFlash32(handle_, 0x1FFF, &dword), HWX_STATUS_SUCCESS);
  EXPECT_EQ(dword, 0x78563412u);
  // The start is inside the 4 MB flash but the end, 0x400002, is not.
  EXPECT_EQ(HwxReadFlash32(handle_, 0x3FFFFE, &dword), HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(HwxReadFlash8(handle_, 0x400000, &byte), HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE);
}

TEST_F(DalvDriverTest, TheFlashSizeIsProbedFromTheLargest) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  // A nonzero size would be returned without asking the driver, as the end of this test shows.
  handle->FlashInfo.ActualFlashSize = 0;
  UINT32 size = 0;
  EXPECT_EQ(_HwxDalvBaseDriverGetFlashSize(handle, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0x400000u);
  EXPECT_EQ(handle->FlashInfo.ActualFlashSize, 0x400000u);
  ASSERT_EQ(Requests().size(), 2u);
  // Each probe reads the last byte of a candidate size, here 0x800000 - 1. The first one that can
  // be read settles the size.
  EXPECT_EQ(Requests()[0].offset, 0x7FFFFFu);
  EXPECT_EQ(Requests()[0].error, EINVAL) << "no 8 MB";
  EXPECT_EQ(Requests()[1].offset, 0x3FFFFFu);
  Clear();
  EXPECT_EQ(_HwxDalvBaseDriverGetFlashSize(handle, &size), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Requests().empty()) << "kept";
}

TEST_F(DalvDriverTest, WithoutAReadableFlashThereIsNone) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open();
  handle->FlashInfo.ActualFlashSize = 0;
  // With no count given, the failure lasts through all the probes.
  driver().FailRequests(T401DriverNvm::Kind::kRead, EIO);
  UINT32 size = 1;
  EXPECT_EQ(_HwxDalvBaseDriverGetFlashSize(handle, &size), HWX_STATUS_NO_FLASH);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(Requests().size(), 3u) << "8, 4 and 2 MB";
}

UINT32 lastPercent = 0;
UINT32 percentCalls = 0;
void Percent(UINT32 percent) {
  lastPercent = percent;
  ++percentCalls;
}

TEST_F(DalvDriverTest, TheFlashImageIsReadPageByPage) {
  Build({.flashBytes = 0x200000});
  HWX_ADAPTER_HANDLE handle = Open();
  model().flash().ProgramNow(0x1FFFFF, std::vector<uint8_t>{0x5A});
  std::vector<UINT8> image(0x200000);
  // One byte short: the call refuses before reading anything and stores the needed size, which the
  // next call then passes in.
  UINT32 size = 0x1FFFFF;
  EXPECT_EQ(HwxReadFlashImage(handle, image.data(), &size, Percent), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, 0x200000u);
  EXPECT_TRUE(Requests().empty());
  percentCalls = 0;
  EXPECT_EQ(HwxReadFlashImage(handle, image.data(), &size, Percent), HWX_STATUS_SUCCESS);
  EXPECT_EQ(image.back(), 0x5A);
  EXPECT_EQ(image[0], model().flash().bytes()[0]);
  // One call per page: 0x200000 / 0x1000 = 0x200.
  EXPECT_EQ(percentCalls, 0x200u);
  EXPECT_EQ(lastPercent, 100u);
  // Only one request fails, so a retry would have succeeded: EIO ends the read at once.
  driver().FailRequests(T401DriverNvm::Kind::kRead, EIO, 1);
  EXPECT_EQ(HwxReadFlashImage(handle, image.data(), &size, nullptr),
            HWX_STATUS_IO_DRIVER_CALL_FAILED);
}

}  // namespace dalv_driver_reads
