// The 100G shadow RAM through the device API on the simulated card: the
// initialisation's size and blank mode, word writes confirmed by the
// firmware's event, the checksum, image writes in sector pieces, and the
// version, release tag, pointer words and part number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fenunvmtest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "module7/fenu_nvm_i.h"

namespace fenu_nvm_adapter {

using fenunvmtest::FenuNvmTest;
using fenunvmtest::NvmCommand;
using fenutest::kMillisecond;

// The update tool's view of a valid and a blank card: the size and word
// reads answer without an erase or update reaching the firmware.
TEST_F(FenuNvmTest, TheToolsInitialisationSizesTheShadowRamAndReadsIt) {
  // The two sizes sit on either side of the 3,000-word read below: words 0 to 2999 run past the
  // end of the first card, which stops at word 2047, and fit well inside the second.
  BuildCards({{.srSize = 2048}, {.srSize = 8192, .blank = true}});
  const struct {
    UINT32 words;
    bool blank;
    HWX_FLASH_MODE mode;
    HWX_STATUS checksum_update;  // a blank flash has no valid bank to checksum
  } cases[] = {{2048, false, HWX_PROTECTED_FLASH_MODE, HWX_STATUS_SUCCESS},
               {8192, true, HWX_BLANK_FLASH_MODE, HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE}};
  for (size_t card = 0; card < std::size(cases); ++card) {
    const auto& test = cases[card];
    SCOPED_TRACE(test.words);
    fenu_hw& h = OpenCard(card);
    EXPECT_EQ(h.nvm.blank_nvm_mode, test.blank);
    EXPECT_EQ(HwxGetFlashProgrammingMode(handle_), test.mode);
    // The word is put straight into the simulated RAM after the open, so a copy taken during the
    // initialisation would not hold it and the read has to go to the card.
    Ram()[0x123] = 0x4567;
    UINT32 size = 0;
    ASSERT_EQ(HwxGetEepromSize(handle_, &size), HWX_STATUS_SUCCESS);
    EXPECT_EQ(size, test.words);
    UINT16 value = 0;
    ASSERT_EQ(HwxReadEeprom16(handle_, 0x123, &value), HWX_STATUS_SUCCESS);
    EXPECT_EQ(value, 0x4567);
    std::vector<UINT16> words(3000);
    EXPECT_EQ(HwxReadEepromBuffer16(handle_, 0, 3000, words.data()),
              test.words >= 3000 ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_PARAMETER);
    // Both counts are taken before the checksum update below, which writes to the shadow RAM of
    // the valid card itself and would show up among the 0x0703 commands.
    EXPECT_TRUE(Sent(0x0702).empty());
    EXPECT_TRUE(Sent(0x0703).empty());
    EXPECT_EQ(HwxUpdateEepromChecksum(handle_), test.checksum_update);
  }
}

TEST_F(FenuNvmTest, WordWritesCountOnceTheFirmwareConfirmsThem) {
  fenu_hw& h = Opened({.srSize = 2048, .readOnlyWords = {0x30}});
  EXPECT_EQ(HwxWriteEeprom16(handle_, 0x200, 0x1234), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Ram()[0x200], 0x1234);
  // The API counts in words and the firmware in bytes: word 0x200 becomes 2 bytes at offset 0x400.
  // The last field is the lowest bit of the command's first parameter byte; it is clear for a
  // plain word write and set for the checksum write that ends an update.
  EXPECT_EQ(Sent(0x0703), (std::vector<NvmCommand>{{0, 2, 0x400, false}}));
  EXPECT_EQ(HwxWriteEeprom16(handle_, 0x30, 1), HWX_STATUS_READ_ONLY_WORD_WRITE_FAILED);
  // Words run from 0 to 2047, so 2048 is the first one outside, for the write and for the read
  // after it.
  EXPECT_EQ(HwxWriteEeprom16(handle_, 2048, 1), HWX_STATUS_INVALID_PARAMETER);
  UINT16 value = 0;
  EXPECT_EQ(HwxReadEeprom16(handle_, 2048, &value), HWX_STATUS_INVALID_PARAMETER);

  // Events of other offsets are dropped on the way to the right one.
  model_->firmware().MismatchNextConfirmation(3);
  EXPECT_EQ(HwxWriteEeprom16(handle_, 0x201, 5), HWX_STATUS_SUCCESS);

  // The seconds are how long one write waits for its event before it gives up, measured on the
  // test's clock. The device kind alone decides between the two: 80 s, or 200 s with is_fpga set.
  const struct {
    const char* name;
    BOOLEAN fpga;
    uint64_t seconds;
  } unconfirmed[] = {{"another device", FALSE, 80}, {"an FPGA", TRUE, 200}};
  model_->firmware().NeverConfirmUpdates(true);
  for (const auto& test : unconfirmed) {
    SCOPED_TRACE(test.name);
    // The flag is changed on the card already opened, which works because the wait looks at it for
    // each write and not just once during the open.
    h.is_fpga = test.fpga;
    const uint64_t start = Now();
    EXPECT_EQ(HwxWriteEeprom16(handle_, 0x202, 6), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
    // The lower bound catches a wait that gives up early, the upper one a wait that runs on: the
    // first case has to end between 80 s and 81 s.
    EXPECT_GE(Now() - start, test.seconds * 1000 * kMillisecond);
    EXPECT_LT(Now() - start, (test.seconds + 1) * 1000 * kMillisecond);
  }
}

TEST_F(FenuNvmTest, AWaitOnAQueueThatIsDownEnds) {
  fenu_hw& h = Opened();
  // Every look at a receive ring that is not running fails at once.
  const UINT16 entries = std::exchange(h.adminq.rq.count, UINT16{0});
  const uint64_t start = Now();
  // No update was sent before this call, so no confirmation can be on its way. The wait must count
  // the failing looks at the ring against its time limit, or it would never return.
  EXPECT_EQ(_HwxFenuWaitForNvmUpdateCompletion(handle_, 0, 0, 2),
            HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_GE(Now() - start, 200'000 * kMillisecond);
  // The ring gets its entry count back so that whatever uses the admin queue after the test finds
  // it as it was set up.
  h.adminq.rq.count = entries;
}

TEST_F(FenuNvmTest, WriteUpdateTheChecksumReadBackAndValidate) {
  Opened({.srSize = 4096});
  EXPECT_EQ(HwxValidateEepromChecksum(handle_), HWX_STATUS_SUCCESS) << "the card's image";
  ASSERT_EQ(HwxWriteEeprom16(handle_, 0x900, 0x00FF), HWX_STATUS_SUCCESS);
  // Writing a single word does not touch the stored checksum, so the card stays inconsistent until
  // the checksum is updated explicitly.
  EXPECT_EQ(HwxValidateEepromChecksum(handle_), HWX_STATUS_MANAGEABILITY_CRC_FAILED);
  ASSERT_EQ(HwxUpdateEepromChecksum(handle_), HWX_STATUS_SUCCESS);
  UINT16 checksum = 0;
  ASSERT_EQ(HwxCalculateEepromChecksum(handle_, &checksum), HWX_STATUS_SUCCESS);
  // The card's other summed words add up to zero, so the written word is the whole difference:
  // 0xBABA - 0x00FF = 0xB9BB.
  EXPECT_EQ(checksum, static_cast<UINT16>(0xBABA - 0x00FF));
  UINT16 stored = 0;
  ASSERT_EQ(HwxReadEeprom16(handle_, 0x3F, &stored), HWX_STATUS_SUCCESS);
  EXPECT_EQ(stored, checksum);
  EXPECT_EQ(HwxValidateEepromChecksum(handle_), HWX_STATUS_SUCCESS);
}

// A commit of the shadow RAM into the flash that fails is no success; it
// leaves the flash without a valid bank, and the next commit on a sound
// part mends it.
TEST_F(FenuNvmTest, AFailedCommitIsReportedAndTheNextMendsTheFlash) {
  std::vector<uint8_t> flash(0x2000, 0);
  flash[0] = 0x40;  // bank 0 valid
  Opened({.srSize = 4096, .flashImage = flash});
  ASSERT_EQ(model_->ValidBank(), std::optional<uint32_t>(0));
  // The word is written while the flash still works. That leaves the commit made by the checksum
  // update as the step that meets the failing programs.
  ASSERT_EQ(HwxWriteEeprom16(handle_, 0x900, 0x00FF), HWX_STATUS_SUCCESS);
  model_->flash().FailPrograms(true);
  EXPECT_EQ(HwxUpdateEepromChecksum(handle_), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_EQ(model_->ValidBank(), std::nullopt);
  model_->flash().FailPrograms(false);
  EXPECT_EQ(HwxUpdateEepromChecksum(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model_->ValidBank(), std::optional<uint32_t>(0));
  // Comparing the whole bank shows that the repeated commit also carries word 0x900, which was
  // written before the failure.
  EXPECT_EQ(model_->ValidBankWords(), std::optional<std::vector<uint16_t>>(Ram()));
}

TEST_F(FenuNvmTest, ImagesAreWrittenInSectorPieces) {
  const struct {
    const char* name;
    UINT32 image;
    std::vector<UINT16> readOnly;
    std::vector<NvmCommand> pieces;
    // A piece holds at most 2,048 words, which is 4,096 bytes. 3,000 words make one full piece and
    // one of 952 words, or 1,904 bytes. When the second is refused over word 2100, its 952 words
    // follow singly, which gives 2 + 952 + 1 = 955 updates with the checksum.
    size_t words;  // sent one by one, the refused one too
  } cases[] = {
      {"5,000 words over 4,096", 5000, {}, {{0, 4096, 0, false}, {0, 4096, 4096, false}}, 0},
      {"3,000 words", 3000, {}, {{0, 4096, 0, false}, {0, 1904, 4096, false}}, 0},
      {"a read-only word in the second piece",
       3000,
       {2100},
       {{0, 4096, 0, false}, {0, 1904, 4096, false}},
       952},
  };
  std::vector<hwxsim::Fpga100gConfig> cards;
  for (const auto& test : cases) cards.push_back({.srSize = 4096, .readOnlyWords = test.readOnly});
  BuildCards(cards);
  for (size_t card = 0; card < std::size(cases); ++card) {
    const auto& test = cases[card];
    SCOPED_TRACE(test.name);
    OpenCard(card);
    std::vector<UINT16> image(test.image);
    // Word n holds n + 1, so a piece written to the wrong place shows in the comparison. Left at
    // that, words 0x2F and 0x3E would point the two unsummed blocks at 0x30 and 0x3F, right around
    // the checksum word.
    std::iota(image.begin(), image.end(), UINT16{1});
    image[0x2F] = 0x100;  // the holes away from the words written
    image[0x3E] = 0x300;
    ASSERT_EQ(HwxWriteEepromImage(handle_, image.data(), test.image, TRUE, nullptr),
              HWX_STATUS_SUCCESS);
    std::vector<NvmCommand> updates = Sent(0x0703);
    // This has to stop the test on a shortfall, since the lines below take iterators and the last
    // element from the list without looking at its length.
    ASSERT_GE(updates.size(), test.pieces.size() + test.words + 1);
    EXPECT_EQ(std::vector<NvmCommand>(updates.begin(), updates.begin() + test.pieces.size()),
              test.pieces);
    EXPECT_EQ(updates.size(), test.pieces.size() + test.words + 1) << "and the checksum";
    EXPECT_EQ(updates.back(), (NvmCommand{0, 2, 0x7E, true}));
    // The samples are the two ends of the first sector, the start of the second and the last word
    // written: 4095 for the 5,000-word image, which is cut at the card's size, and 2999 for the
    // others.
    for (UINT32 word :
         {UINT32{0}, UINT32{2047}, UINT32{2048}, std::min(test.image, UINT32{4096}) - 1}) {
      if (std::find(test.readOnly.begin(), test.readOnly.end(), word) == test.readOnly.end()) {
        EXPECT_EQ(Ram()[word], image[word]) << word;
      }
    }
    for (UINT16 word : test.readOnly) EXPECT_EQ(Ram()[word], 0) << "skipped";
    EXPECT_EQ(HwxValidateEepromChecksum(handle_), HWX_STATUS_SUCCESS);
  }
}

TEST_F(FenuNvmTest, WordsThatAlreadyHoldTheImageAreLeftAlone) {
  Opened({.srSize = 2048, .readOnlyWords = {5}});
  std::vector<UINT16> image(2048, 0);
  image[7] = 0x77;
  image[9] = 0x99;
  std::vector<UINT16> current(Ram().begin(), Ram().end());
  // Passing the current words lets the fallback skip those that already match. With a null
  // pointer, as in the test above, it sends every word of the refused piece.
  ASSERT_EQ(HwxWriteEepromImage(handle_, image.data(), 2048, TRUE, current.data()),
            HWX_STATUS_SUCCESS);
  const std::vector<NvmCommand> updates = Sent(0x0703);
  // Word 5 gets the whole piece refused, though image and card both hold 0 there. Of the single
  // words only three differ: 7 at byte 14, 9 at byte 18 and 0x3F at byte 0x7E, where the image has
  // 0 and the card its checksum. The final update then puts a valid checksum back.
  EXPECT_EQ(updates, (std::vector<NvmCommand>{{0, 4096, 0, false},  // refused: word 5
                                              {0, 2, 14, false},
                                              {0, 2, 18, false},
                                              {0, 2, 0x7E, false},  // the image's checksum word
                                              {0, 2, 0x7E, true}}));
  EXPECT_EQ(Ram()[7], 0x77);

  model_->firmware().NeverConfirmUpdates(true);
  image[0] = 1;
  EXPECT_EQ(HwxWriteEepromImage(handle_, image.data(), 2048, TRUE, nullptr),
            HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED)
      << "an unconfirmed piece is not a written image";
}

TEST_F(FenuNvmTest, VersionReleaseTagPointersAndPartNumber) {
  Opened({.srSize = 2048});
  // The top digit goes before the dot and the low byte after it, while the digit between them is
  // not shown: 0x3A05 reads as 3.05 and 0x1012 as 1.12.
  Ram()[0x18] = 0x3A05;
  Ram()[0x29] = 0x1012;
  CHAR version[64] = {};
  ASSERT_EQ(HwxGetEepromVersion(handle_, version), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(version, "3.05 MAP1.12");

  ASSERT_EQ(HwxWriteReltagId(handle_, 0xCAFE1234), HWX_STATUS_SUCCESS);
  // The tag is stored low half first, in two neighbouring words.
  EXPECT_EQ(Ram()[0x2D], 0x1234);
  EXPECT_EQ(Ram()[0x2E], 0xCAFE);
  UINT32 tag = 0;
  ASSERT_EQ(HwxReadReltagId(handle_, &tag), HWX_STATUS_SUCCESS);
  EXPECT_EQ(tag, 0xCAFE1234u);
  // The version words above were set without a checksum update, so this passes only because the
  // tag write sums the whole shadow RAM again.
  EXPECT_EQ(HwxValidateEepromChecksum(handle_), HWX_STATUS_SUCCESS) << "the checksum follows";

  UINT32 pointers = 0;
  for (UINT32 word = 0; word < 100; ++word)
    pointers += HwxIsEepromWordPointer(handle_, word) ? 1 : 0;
  EXPECT_EQ(pointers, 32u);
  EXPECT_TRUE(HwxIsEepromWordPointer(handle_, 78));
  EXPECT_FALSE(HwxIsEepromWordPointer(handle_, 10));

  Ram()[0x15] = 0xFAFA;
  Ram()[0x16] = 0x300;
  // The length counts its own word, so 3 means two words of text. Each word gives its high byte
  // first: 0x4142 is "AB".
  Ram()[0x300] = 3;
  Ram()[0x301] = 0x4142;
  Ram()[0x302] = 0x4344;
  CHAR text[8] = {};
  UINT32 size = sizeof text;
  ASSERT_EQ(HwxReadPartNumberString(handle_, text, &size), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(text, "ABCD");
  // Four characters and their terminator need 5 bytes, so a size of 4 is one short. The size is
  // passed by address and therefore set anew before the call.
  size = 4;
  EXPECT_EQ(HwxReadPartNumberString(handle_, text, &size), HWX_STATUS_EEPROM_READ_FAILED);
}

}  // namespace fenu_nvm_adapter
