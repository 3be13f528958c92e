// The 100G shared code's shadow RAM on the simulated card: access limits,
// reads in sector pieces, the checksum and its holes, the part number, and
// the firmware's NVM lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "fenunvmtest.h"

namespace fenu_nvm_shared {

using fenunvmtest::FenuNvmTest;
using fenunvmtest::NvmCommand;
using fenutest::kMillisecond;
using ::testing::HasSubstr;

// The same mask switches the messages on and picks them out again, so the two uses have to agree.
constexpr UINT32 kDetail = 0x40;

TEST_F(FenuNvmTest, AccessesOutsideTheLimitsAreRefusedBeforeACommand) {
  fenu_hw& h = Opened({.srSize = 4096});
  HwxEnableDebugPrint(kDetail);
  // 2044 + 10 ends at 2054, past the sector boundary at 2048. 4090 + 10 ends at 4100, past the
  // last word at 4095. The last two cases cross a sector boundary as well, yet the message has to
  // name the limit of the whole RAM or of a single access.
  const struct {
    UINT32 offset;
    UINT16 words;
    const char* message;
  } cases[] = {
      {2044, 10, "NVM error: cannot spread over two sectors.\n"},
      {4090, 10, "NVM error: offset beyond SR limit.\n"},
      {0, 2049, "NVM error: tried to access 2049 words, limit is 2048.\n"},
  };
  std::vector<UINT16> data(4096);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.message);
    // The mark is moved for each case, so a message left by an earlier one cannot satisfy the
    // check.
    MarkMessages();
    EXPECT_EQ(fenu_read_sr_aq(&h, test.offset, test.words, data.data(), true), FENU_ERR_PARAM);
    EXPECT_EQ(fenu_write_sr_aq(&h, test.offset, test.words, data.data(), true), FENU_ERR_PARAM);
    EXPECT_THAT(Messages(kDetail), HasSubstr(test.message));
  }
  // The count covers all six refused calls and has to be taken before the read below, which does
  // send a command.
  EXPECT_EQ(SentAll(), 0u);
  // 2038 + 10 = 2048 ends exactly on the boundary without crossing it, which is the largest end a
  // read from this sector may have.
  EXPECT_EQ(fenu_read_sr_aq(&h, 2038, 10, data.data(), true), FENU_SUCCESS)
      << "up to a sector's end";
}

TEST_F(FenuNvmTest, BufferReadsKeepToTheSectors) {
  fenu_hw& h = Opened({.srSize = 8192});
  // Each word holds its own offset, so the first and last word read tell whether the pieces were
  // joined in the right place.
  std::iota(Ram().begin(), Ram().end(), UINT16{0});
  const struct {
    UINT16 offset;
    UINT16 words;
    std::vector<NvmCommand> commands;
  } cases[] = {
      {2000, 100, {{0, 96, 4000, false}, {0, 104, 4096, true}}},
      {0, 4096, {{0, 4096, 0, false}, {0, 4096, 4096, true}}},
      {2047, 2050, {{0, 2, 4094, false}, {0, 4096, 4096, false}, {0, 2, 8192, true}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.offset);
    Mark();
    std::vector<UINT16> data(test.words);
    // The count goes in as the words wanted and comes back as the words read, so a copy is passed
    // and the case keeps its own.
    UINT16 words = test.words;
    ASSERT_EQ(fenu_read_sr_buffer(&h, test.offset, &words, data.data()), FENU_SUCCESS);
    EXPECT_EQ(words, test.words);
    EXPECT_EQ(Sent(0x0701), test.commands);
    EXPECT_EQ(data.front(), test.offset);
    EXPECT_EQ(data.back(), test.offset + test.words - 1);
  }
  UINT16 words = 200;
  std::vector<UINT16> data(words);
  // 8100 + 92 = 8192 is the end of the RAM. The first piece succeeds and the second starts
  // outside, so the call fails but still reports what it delivered.
  EXPECT_EQ(fenu_read_sr_buffer_aq(&h, 8100, &words, data.data()), FENU_ERR_PARAM);
  EXPECT_EQ(words, 92) << "up to the end, where the next piece was refused";
}

// The sum of the words outside the holes, as the checksum leaves them out.
UINT16 Expected(const std::vector<uint16_t>& ram, UINT32 vpd, UINT32 alternate) {
  UINT16 sum = 0;
  for (UINT32 word = 0; word < ram.size(); ++word) {
    // The checksum cannot include its own word at 0x3F. Each block is 512 words long from its
    // pointer, and a word that lies in both is left out just once.
    const bool hole = word == 0x3F || (word >= vpd && word < vpd + 512) ||
                      (word >= alternate && word < alternate + 512);
    if (!hole) sum = static_cast<UINT16>(sum + ram[word]);
  }
  // The sum wraps at 16 bits, so adding the stored checksum to it gives 0xBABA again.
  return static_cast<UINT16>(0xBABA - sum);
}

TEST_F(FenuNvmTest, TheChecksumLeavesOutItsWordAndTheTwoBlocks) {
  // The sizes and pointers cover blocks that lie apart, blocks that overlap and blocks that run
  // past the end. With 512 words, for example, the block at 0x100 would reach 0x2FF but the RAM
  // stops at 0x1FF. In the last case a block begins exactly at the second sector, word 0x800.
  const struct {
    UINT32 words;
    UINT16 vpd;
    UINT16 alternate;
  } cases[] = {
      {2048, 0x100, 0x400},
      {512, 0x100, 0x180},  // smaller than a sector: summed all the same
      {1024, 0x200, 0x300},
      {4096, 0x800, 0xC00},
  };
  std::vector<hwxsim::Fpga100gConfig> cards;
  for (const auto& test : cases) cards.push_back({.srSize = test.words});
  BuildCards(cards);
  for (size_t card = 0; card < std::size(cases); ++card) {
    const auto& test = cases[card];
    SCOPED_TRACE(test.words);
    fenu_hw& h = OpenCard(card);
    // None of these values is zero, so one word too many or too few changes the sum.
    for (UINT32 word = 0; word < test.words; ++word)
      Ram()[word] = static_cast<UINT16>(word * 7 + 1);
    // The pointers are set after the fill, which would otherwise overwrite them.
    Ram()[0x2F] = test.vpd;
    Ram()[0x3E] = test.alternate;
    UINT16 checksum = 0;
    ASSERT_EQ(fenu_calc_sr_checksum(&h, &checksum), FENU_SUCCESS);
    EXPECT_EQ(checksum, Expected(Ram(), test.vpd, test.alternate));
    // Word 0x3F still holds its fill value, 63 * 7 + 1 = 0x1BA, and not a checksum. The null
    // pointer shows that the caller may leave out the result.
    EXPECT_EQ(fenu_validate_sr_checksum(&h, nullptr), FENU_ERR_NVM_CHECKSUM);
    ASSERT_EQ(fenu_update_sr_checksum(&h), FENU_SUCCESS);
    EXPECT_EQ(Sent(0x0703).back(), (NvmCommand{0, 2, 0x7E, true}));
    UINT16 validated = 0;
    EXPECT_EQ(fenu_validate_sr_checksum(&h, &validated), FENU_SUCCESS);
    // Storing the checksum does not alter the sum, because its own word is left out.
    EXPECT_EQ(validated, checksum);
  }
}

TEST_F(FenuNvmTest, AnEmptyShadowRamSumsToTheBaseWithNothingRead) {
  fenu_hw& h = Opened();
  // The size is cleared on the opened card, so the sum has to follow this field and not ask the
  // device.
  h.nvm.sr_size = 0;
  UINT16 checksum = 0;
  EXPECT_EQ(fenu_calc_sr_checksum(&h, &checksum), FENU_SUCCESS);
  EXPECT_EQ(checksum, 0xBABA);
  EXPECT_EQ(SentAll(), 0u);
}

TEST_F(FenuNvmTest, ThePartNumberComesFromItsBlock) {
  fenu_hw& h = Opened({.srSize = 2048});
  HwxEnableDebugPrint(kDetail);
  const auto block = [&](UINT16 flags, UINT16 pointer, std::vector<UINT16> words) {
    Ram()[0x15] = flags;
    Ram()[0x16] = pointer;
    // The words are written without a bounds check, so a case whose pointer is near or past the
    // end of the RAM may list just the words that still fit.
    for (size_t index = 0; index < words.size(); ++index) Ram()[pointer + index] = words[index];
  };
  // Length 6 counts its own word and leaves five words of two characters, high byte first: 0x4731
  // is "G1". The ten characters and a terminator need 11 bytes, hence the pair of sizes 11 and 10
  // below.
  const std::vector<UINT16> six = {6, 0x4731, 0x3233, 0x2D34, 0x3536, 0x2D37};
  const struct {
    const char* name;
    UINT16 flags;
    UINT16 pointer;
    std::vector<UINT16> words;
    UINT32 size;
    fenu_status_code status;
    const char* message;
  } cases[] = {
      {"length 6 into 11", 0xFAFA, 0x100, six, 11, FENU_SUCCESS, ""},
      {"length 6 into 10", 0xFAFA, 0x100, six, 10, FENU_ERR_PARAM,
       "Buffer to small for PBA data.\n"},
      {"no block", 0x1234, 0x100, six, 11, FENU_ERR_NVM,
       "Failed to read PBA flags or flag is invalid.\n"},
      {"length 0", 0xFAFA, 0x100, {0}, 64, FENU_ERR_NVM, "Failed to read PBA Block size.\n"},
      {"past the end", 0xFAFA, 2045, {6}, 64, FENU_ERR_NVM, "Failed to read PBA Block size.\n"},
      {"pointer past the end",
       0xFAFA,
       2048,
       {},
       64,
       FENU_ERR_PARAM,
       "Failed to read PBA Block size.\n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    block(test.flags, test.pointer, test.words);
    MarkMessages();
    UINT8 text[64] = {};
    // The buffer has 64 bytes in every case; what gets refused is the size stated in the call.
    EXPECT_EQ(fenu_read_pba_string(&h, text, test.size), test.status);
    if (test.status == FENU_SUCCESS) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), "G123-456-7");
    } else {
      EXPECT_THAT(Messages(kDetail), HasSubstr(test.message));
    }
  }
}

TEST_F(FenuNvmTest, TheLockIsWaitedForWhileSomeoneHoldsIt) {
  fenu_hw& h = Opened();
  HwxEnableDebugPrint(kDetail);
  // A reader gives up after 3 s and a writer after 18 s, so a lock held for 2 s is still obtained.
  const struct {
    const char* name;
    std::optional<uint64_t> hold;
    fenu_aq_resource_access_type access;
    fenu_status_code status;
    uint64_t waited;  // at least
  } cases[] = {
      {"free", std::nullopt, FENU_RESOURCE_WRITE, FENU_SUCCESS, 0},
      {"held 2 s", 2000 * kMillisecond, FENU_RESOURCE_READ, FENU_SUCCESS, 2000 * kMillisecond},
      {"held for good, to read", hwxsim::NvmResourceLease::kForever, FENU_RESOURCE_READ,
       FENU_ERR_AQ_ERROR, 3000 * kMillisecond},
      {"held for good, to write", hwxsim::NvmResourceLease::kForever, FENU_RESOURCE_WRITE,
       FENU_ERR_AQ_ERROR, 18000 * kMillisecond},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The empty value in the first case means nobody holds the lock.
    model_->firmware().HoldResource(test.hold);
    MarkMessages();
    const uint64_t start = Now();
    EXPECT_EQ(fenu_acquire_nvm(&h, test.access), test.status);
    EXPECT_GE(Now() - start, test.waited);
    if (test.status == FENU_SUCCESS) {
      EXPECT_EQ(model_->firmware().resourceHolder(), 0);
      EXPECT_GT(h.nvm.hw_semaphore_timeout, 0u);
      EXPECT_EQ(fenu_release_nvm(&h), FENU_SUCCESS);
      EXPECT_FALSE(model_->firmware().resourceHolder());
    } else {
      // The tight upper bound of 100 ms shows that the wait ends at its limit, and the timeout
      // field below must not suggest a lock that was never obtained.
      EXPECT_LT(Now() - start, test.waited + 100 * kMillisecond);
      EXPECT_EQ(h.nvm.hw_semaphore_timeout, 0u);
      EXPECT_THAT(Messages(kDetail), HasSubstr("NVM acquire timed out.\n"));
    }
  }
  // The lock is taken for good here, so success can only come from skipping the request. The count
  // of commands starts again because the cases above sent some.
  model_->firmware().HoldResource(hwxsim::NvmResourceLease::kForever);
  h.nvm.blank_nvm_mode = TRUE;
  Mark();
  EXPECT_EQ(fenu_acquire_nvm(&h, FENU_RESOURCE_WRITE), FENU_SUCCESS)
      << "nothing to take in blank mode";
  EXPECT_EQ(fenu_release_nvm(&h), FENU_SUCCESS);
  EXPECT_EQ(SentAll(), 0u);
}

TEST_F(FenuNvmTest, TheReleaseIsRepeatedWhileItTimesOut) {
  fenu_hw& h = Opened();
  ASSERT_EQ(fenu_acquire_nvm(&h, FENU_RESOURCE_READ), FENU_SUCCESS);
  // The first release outlasts the send's wait; the firmware is quick again
  // by the time the second comes.
  model_->adminQueueFaults().Delay(0x0009, 300 * kMillisecond);
  // This has to be scheduled before the release, which does not return until its retries are over.
  // At 260 ms the first send has already given up, and the second meets no delay.
  machine_.clock().ScheduleAfter(
      260 * kMillisecond, [this] { model_->adminQueueFaults().Delay(0x0009, std::nullopt); });
  Mark();
  EXPECT_EQ(fenu_release_nvm(&h), FENU_SUCCESS);
  EXPECT_EQ(Sent(0x0009).size(), 2u);
  EXPECT_FALSE(model_->firmware().resourceHolder());
}

TEST_F(FenuNvmTest, TheSizeAndModeComeFromTheDevice) {
  const struct {
    UINT32 words;
    bool blank;
    fenu_status_code status;
  } cases[] = {{512, false, FENU_SUCCESS},
               {32768, false, FENU_SUCCESS},
               {4096, true, FENU_ERR_NVM_BLANK_MODE}};
  std::vector<hwxsim::Fpga100gConfig> cards;
  for (const auto& test : cases) cards.push_back({.srSize = test.words, .blank = test.blank});
  BuildCards(cards);
  for (size_t card = 0; card < std::size(cases); ++card) {
    const auto& test = cases[card];
    SCOPED_TRACE(test.words);
    fenu_hw& h = OpenCard(card);
    // What the open filled in is wiped, so the values checked below come from this one call.
    h.nvm = {};
    // Blank mode is reported as an error status, yet the size is filled in all the same; only the
    // write timeout stays at zero.
    EXPECT_EQ(fenu_init_nvm(&h), test.status);
    EXPECT_EQ(h.nvm.sr_size, test.words);
    EXPECT_EQ(h.nvm.blank_nvm_mode, test.blank);
    EXPECT_EQ(h.nvm.write_timeout, test.blank ? 0u : 18000u);
  }
}

}  // namespace fenu_nvm_shared
