// Whole-image writes, verification and whole-flash reads on the simulated
// card through the real module and the device API: a 128 KB part behind a
// 64 KB window, a part without a window, and the part's faults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flashtest.h"
#include "hwx/hwx.h"

namespace {

using namespace merxflash;
using ::testing::HasSubstr;

// The part is twice the window, so offsets from 0 to 0xFFFF can be reached through the window and
// offsets from 0x10000 on need the serial lines. The tests choose their sizes and offsets around
// that border.
constexpr UINT32 kPart = 0x20000;
constexpr UINT32 kWindow = 0x10000;
constexpr uint16_t kT314Device = 0x7340;

// The i >> 8 term shifts each 256-byte page by one against the page before, because i * 3 alone
// repeats every 256 bytes. With seed 0x40, byte 0 is 0x40, byte 1 is 0x43 and byte 0x100 is 0x41,
// so data written one page off is noticed.
std::vector<uint8_t> Pattern(uint32_t count, uint8_t seed) {
  std::vector<uint8_t> bytes(count);
  for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 3 + (i >> 8));
  return bytes;
}

// The card's part family ("MX 25L", which comes up write-protected) at
// 128 KB, behind a 64 KB window, holding a pattern.
hwxsim::T312Config Card(uint16_t device = HWX_T312_SFP_DEVICE_ID) {
  hwxsim::T312Config config;
  config.device = device;
  config.flash = PartWithJedec(kPart, {0xC2, 0x20, 0x11});
  config.flashWindow = kWindow;
  config.flashImage = Pattern(kPart, 0x40);
  return config;
}

class MerxImageWriteTest : public MerxFlashTest {
 protected:
  // The assertion's fatal failure leaves this helper but not the test that called it. The log is
  // cleared last, so that Programmed() and the erase check see just what the test does after the
  // device is opened.
  void BuildCard(const hwxsim::T312Config& config = Card()) {
    Build(config);
    Open();
    ASSERT_EQ(info().ActualFlashSize, kPart);
    machine_.log().Clear();
  }
  // Copies the bytes straight out of the simulated part without going through the device API, so a
  // write is checked independently of the driver's own reads. The range must lie inside the part.
  std::vector<uint8_t> Stored(uint32_t first, uint32_t count) {
    const auto bytes = flash().bytes().subspan(first, count);
    return {bytes.begin(), bytes.end()};
  }
  // The programs the part logged: through the window (one byte each) and by
  // the serial lines (page programs), and whether any programmed a byte
  // that was not erased.
  struct Programs {
    size_t window = 0;
    size_t serial = 0;
    // Starts at the highest value so that std::min takes the first address it meets; it keeps that
    // value when there were no serial programs.
    uint32_t firstSerial = UINT32_MAX;
    bool ontoUnerased = false;
  };
  // Tells the two paths apart by the width of the logged operation: one byte counts as a window
  // write, any other width as a page program.
  Programs Programmed() {
    Programs programs;
    for (const hwxsim::Operation& op : Log("flash-program")) {
      if (op.width == 1) {
        ++programs.window;
      } else {
        ++programs.serial;
        programs.firstSerial = std::min<uint32_t>(programs.firstSerial, op.address);
      }
      // A non-zero value in the log entry marks a program onto a byte that was not erased. The |=
      // keeps the flag set once one such entry is seen.
      programs.ontoUnerased |= op.value != 0;
    }
    return programs;
  }
};

TEST_F(MerxImageWriteTest, AWindowSizedImageIsErasedWrittenThroughTheWindowAndVerified) {
  BuildCard();
  std::vector<UINT8> image = Pattern(kWindow, 0x9C);
  ASSERT_EQ(HwxWriteFlashImage(handle_, image.data(), kWindow, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Stored(0, kWindow), image);
  // The same seed and size as in Card(), so this is what the part held before the write.
  const std::vector<uint8_t> before = Pattern(kPart, 0x40);
  EXPECT_EQ(Stored(kWindow, 0x100),
            std::vector<uint8_t>(before.begin() + kWindow, before.begin() + kWindow + 0x100))
      << "past the image the part is kept";
  EXPECT_FALSE(Log("flash-erase").empty());
  const Programs programs = Programmed();
  // One logged program for every byte, 65536 in all, which shows that no byte was written twice or
  // skipped.
  EXPECT_EQ(programs.window, kWindow);
  EXPECT_EQ(programs.serial, 0u);
  EXPECT_FALSE(programs.ontoUnerased);
  // The part comes up write-protected, so the write has to lift the protection first and must put
  // all the kProtection bits back afterwards.
  EXPECT_EQ(flash().status() & kProtection, kProtection) << "the part is protected again";
  UINT32 failOffset = 0;
  EXPECT_EQ(HwxVerifyFlash(handle_, 0, image.data(), kWindow, &failOffset, nullptr),
            HWX_STATUS_SUCCESS);
}

TEST_F(MerxImageWriteTest, ALargerImageSendsItsTailBySerialLinesAndVerifiesItThere) {
  BuildCard();
  // 0x18000 bytes are the window's 0x10000 plus a tail of 0x8000.
  std::vector<UINT8> image = Pattern(0x18000, 0x17);
  ASSERT_EQ(HwxWriteFlashImage(handle_, image.data(), 0x18000, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Stored(0, 0x18000), image);
  const Programs programs = Programmed();
  EXPECT_EQ(programs.window, kWindow);
  // The tail goes out in pages of 256 bytes, which makes 128 programs. The next check has the
  // first of them start exactly where the window ends.
  EXPECT_EQ(programs.serial, 0x8000u / 256);
  EXPECT_EQ(programs.firstSerial, kWindow);
  EXPECT_FALSE(programs.ontoUnerased);
  UINT32 failOffset = 0;
  EXPECT_EQ(HwxVerifyFlash(handle_, 0, image.data(), 0x18000, &failOffset, nullptr),
            HWX_STATUS_SUCCESS);
}

TEST_F(MerxImageWriteTest, WithoutAWindowEverythingGoesBySerialLines) {
  const hwxsim::T312Config config = Card();
  const UINT64 window =
      hwxsim::T312Function(config, {0, 3, 0, 0}, 0).spec.bars[0].address + kRegisterWindow;
  // The mapping has to be made to fail before BuildCard opens the device, because the window is
  // mapped while opening. The address is computed from the same config that the card is built
  // with, as BAR 0 plus the window's offset.
  machine_.memory().FailMappings(window, kWindow);
  BuildCard(config);
  // BuildCard has already checked that the full part size is found, so losing the window costs the
  // mapping and not the size.
  ASSERT_EQ(info().MappedFlashAddress, nullptr);
  ASSERT_TRUE(info().SerialFlash);
  std::vector<UINT8> image = Pattern(0x3000, 0x61);
  ASSERT_EQ(HwxWriteFlashImage(handle_, image.data(), 0x3000, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Stored(0, 0x3000), image);
  const Programs programs = Programmed();
  EXPECT_EQ(programs.window, 0u);
  EXPECT_EQ(programs.serial, 0x3000u / 256);
  EXPECT_FALSE(programs.ontoUnerased);
  UINT32 failOffset = 0;
  EXPECT_EQ(HwxVerifyFlash(handle_, 0, image.data(), 0x3000, &failOffset, nullptr),
            HWX_STATUS_SUCCESS);
  // Changes one bit in the last byte of the buffer, not in the flash. Verification must therefore
  // read right to the end by the serial lines and report 0x2FFF.
  image[0x2FFF] ^= 0x01;
  EXPECT_EQ(HwxVerifyFlash(handle_, 0, image.data(), 0x3000, &failOffset, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_EQ(failOffset, 0x2FFFu);
}

// A byte that will not program fails the window write (traced with its
// offset); the serial lines take the whole image over, and the byte still
// does not take: the write fails, it never answers 0.
TEST_F(MerxImageWriteTest, AByteThatWillNotProgramFailsTheWrite) {
  BuildCard();
  // Switched on before the write, since the offsets of the failures are checked in the debug log.
  HwxEnableDebugPrint(kFlashMask);
  flash().FailProgramAt(0x1234);
  std::vector<UINT8> image = Pattern(0x2000, 0x3A);
  EXPECT_EQ(HwxWriteFlashImage(handle_, image.data(), 0x2000, nullptr),
            HWX_STATUS_FLASH_WRITE_FAILED);
  EXPECT_THAT(DriverLog(), HasSubstr("_HwxSerialFlashUsingBarsWriteImage: Flash write failed for "
                                     "offset 0x1234\n"));
  // 32 page programs cover all 0x2000 bytes, so the serial lines start again from offset 0 and not
  // from the byte that failed.
  EXPECT_EQ(Programmed().serial, 0x2000u / 256) << "the serial lines took the image over";
  EXPECT_THAT(DriverLog(),
              HasSubstr("_HwxWriteFlashVerifiedImage: Flash write failed for offset 0x1234\n"));
  // The range begins just after the bad byte and runs into the next page, up to 0x1334. The rest
  // of the failing page and the page after it are still written.
  EXPECT_EQ(Stored(0x1235, 0x100),
            std::vector<uint8_t>(image.begin() + 0x1235, image.begin() + 0x1335));
}

struct ChangedCase {
  const char* name;
  UINT32 startingOffset;
  // Counted from the start of the image, not from startingOffset. With a start of 0x100 and a
  // change at 0x8000, the reported offset is 0x8000 and not 0x7F00.
  UINT32 changed;
};

class MerxVerifyTest : public MerxImageWriteTest,
                       public ::testing::WithParamInterface<ChangedCase> {};

TEST_P(MerxVerifyTest, AByteChangedAfterwardsIsFoundWhereItIs) {
  const ChangedCase& c = GetParam();
  BuildCard();
  // Uses the seed that Card() filled the flash with, so the image matches without a write and the
  // one flipped bit is the sole difference.
  std::vector<UINT8> image = Pattern(kPart, 0x40);
  image.resize(0x18000);
  image[c.changed] ^= 0x08;
  UINT32 failOffset = 0;
  // The buffer and the size describe the whole image even when the check starts at 0x100.
  EXPECT_EQ(HwxVerifyFlash(handle_, c.startingOffset, image.data(), 0x18000, &failOffset, nullptr),
            HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_EQ(failOffset, c.changed);
}

INSTANTIATE_TEST_SUITE_P(Changes, MerxVerifyTest,
                         ::testing::Values(ChangedCase{"InTheWindow", 0, 0x8000},
                                           ChangedCase{"PastTheWindow", 0, 0x12345},
                                           ChangedCase{"InTheWindowFromAnOffset", 0x100, 0x8000},
                                           ChangedCase{"LastByteFromAnOffset", 0x100, 0x17FFF}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MerxImageWriteTest, TheFlashWordsAreTheWindowsOnTheCard) {
  BuildCard();
  UINT32 value = 0;
  // The last aligned word inside the window. Its bytes are 0x33, 0x36, 0x39 and 0x3C, and the
  // lowest address goes into the lowest bits, which gives 0x3C393633.
  ASSERT_EQ(HwxReadFlash32(handle_, kWindow - 4, &value), HWX_STATUS_SUCCESS);
  const std::vector<uint8_t> contents = Pattern(kPart, 0x40);
  EXPECT_EQ(value, UINT32{contents[kWindow - 4]} | UINT32{contents[kWindow - 3]} << 8 |
                       UINT32{contents[kWindow - 2]} << 16 | UINT32{contents[kWindow - 1]} << 24);
  // Offset 0xFFFD is not a multiple of four, and a word read there would also run past the window.
  EXPECT_EQ(HwxReadFlash32(handle_, kWindow - 3, &value), HWX_STATUS_INVALID_PARAMETER);
  // The card has no flash modules: the module writes answer as empty slots.
  UINT8 byte = 0;
  EXPECT_EQ(HwxReadFlashModule(handle_, HWX_FLASH_MODULE_OPTION_ROM, 0, &byte, 1),
            HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE);
  EXPECT_EQ(HwxUpdateFlashModule(handle_, HWX_FLASH_MODULE_OPTION_ROM, &byte, 1),
            HWX_STATUS_NOT_IMPLEMENTED);
}

// T314 and later read the whole flash in ownership, through the window and
// by the serial lines past it.
TEST_F(MerxImageWriteTest, AT314ReadsTheWholeFlashThroughTheWindowAndTheSerialLines) {
  hwxsim::T312Config config = Card(kT314Device);
  // Replaces the protected start-up status of the part; it must be set before the card is built
  // from the config.
  config.flash->status = 0;
  BuildCard(config);
  std::vector<UINT8> buffer(kPart);
  // One byte short of the window. The refused call writes the size it needs back into the same
  // variable, and that is the window's 0x10000, not the part's 0x20000.
  UINT32 size = kWindow - 1;
  EXPECT_EQ(HwxReadFlashImage(handle_, buffer.data(), &size, nullptr), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, kWindow);
  // The variable now holds 0x10000 from the refused call, so it is set again to ask for the whole
  // part.
  size = kPart;
  ASSERT_EQ(HwxReadFlashImage(handle_, buffer.data(), &size, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(buffer, config.flashImage);
  EXPECT_FALSE(info().FlashReadOwnership) << "ownership is given back";
}

}  // namespace
