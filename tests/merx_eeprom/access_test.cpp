// EEPROM access on the simulated card: the read register, bit-banged SPI
// reads and page writes under the semaphores, and page-size detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "eepromtest.h"

namespace merxeeprom {
namespace {

// Exercises the EEPROM read and write calls against a simulated part and compares what they return
// or program with the part's own contents. BuildPart comes first in each test: it creates the
// card, fills hw_ and remembers the starting words. The calls then go through hw_, while Word,
// Words and EepromWrites look at the simulated part directly, so driver code is not checked
// against itself. Parameterised suites vary the part's shape, the run's range, the page size and
// the point at which a write cycle hangs.
struct PartShape {
  uint32_t words;
  unsigned addressBits;
};

class MerxEepromShapeTest : public MerxEepromTest,
                            public ::testing::WithParamInterface<PartShape> {};

TEST_P(MerxEepromShapeTest, ParamsComeFromEecAndBothReadPathsAgree) {
  const PartShape shape = GetParam();
  BuildPart(shape.words, 32, shape.addressBits);
  // Fills hw_.eeprom from the EEC register, so the type, size and address width checked below are
  // read from the card.
  ASSERT_EQ(merx_init_eeprom_params_generic(&hw_), MERX_SUCCESS);
  EXPECT_EQ(hw_.eeprom.type, merx_eeprom_spi);
  EXPECT_EQ(hw_.eeprom.word_size, shape.words);
  EXPECT_EQ(hw_.eeprom.address_bits, shape.addressBits);
  EXPECT_EQ(hw_.eeprom.semaphore_delay, 10u);

  const uint32_t last = shape.words - 1;
  // Word 128 is byte 256, the first byte address that does not fit in 8 bits, so 127 and 128
  // straddle the point where an 8-bit part needs one more address bit.
  for (const uint32_t offset : {0u, 1u, 127u, 128u, last / 2, last}) {
    // Pattern sets bit 15 in each word, so a read that reports success but leaves this zero in
    // place cannot match.
    UINT16 by_register = 0;
    UINT16 by_spi = 0;
    ASSERT_EQ(merx_read_eerd_generic(&hw_, static_cast<UINT16>(offset), &by_register),
              MERX_SUCCESS);
    ASSERT_EQ(merx_read_eeprom_bit_bang_generic(&hw_, static_cast<UINT16>(offset), &by_spi),
              MERX_SUCCESS);
    EXPECT_EQ(by_register, Word(offset)) << offset;
    EXPECT_EQ(by_spi, Word(offset)) << offset;
  }
  ExpectSemaphoresFree();
}

INSTANTIATE_TEST_SUITE_P(Parts, MerxEepromShapeTest,
                         ::testing::Values(PartShape{16384, 16}, PartShape{512, 16},
                                           PartShape{256, 8}),
                         [](const auto& info) {
                           // Test names must be unique and alphanumeric; PartShape{256, 8} becomes
                           // Words256AddressBits8.
                           return "Words" + std::to_string(info.param.words) + "AddressBits" +
                                  std::to_string(info.param.addressBits);
                         });

TEST_F(MerxEepromTest, BufferReadsCrossChunksAndTheA8Boundary) {
  BuildPart(256, 32, 8);
  std::vector<UINT16> by_spi(256);
  std::vector<UINT16> by_register(256);
  ASSERT_EQ(merx_read_eeprom_buffer_bit_bang_generic(&hw_, 0, 256, by_spi.data()), MERX_SUCCESS);
  ASSERT_EQ(merx_read_eerd_buffer_generic(&hw_, 0, 256, by_register.data()), MERX_SUCCESS);
  EXPECT_EQ(by_spi, Words(0, 256));
  EXPECT_EQ(by_register, Words(0, 256));
}

TEST_F(MerxEepromTest, EightBitPartsWriteAcrossWord128) {
  // With 8-word pages the 16 words from 120 fill two whole pages, 120-127 and 128-135, one on
  // either side of the boundary.
  BuildPart(256, 8, 8);
  std::vector<UINT16> words = Pattern(16, 0x4242);
  ASSERT_EQ(merx_write_eeprom_buffer_bit_bang_generic(&hw_, 120, 16, words.data()), MERX_SUCCESS);
  EXPECT_EQ(Words(120, 16), words);
  // If the extra address bit were lost, words 128-135 would land on 0-7, which this comparison
  // would show.
  EXPECT_EQ(Words(0, 120), Original(0, 120));
  EXPECT_EQ(Words(136, 120), Original(136, 120));
}

// A run that does not fit is refused before any line is touched.
struct RangeCase {
  std::string name;
  // The register reads, SPI reads and SPI writes share this signature, so one test body can run
  // them all.
  MERX_STATUS (*operation)(merx_hw*, UINT16, UINT16, UINT16*);
  UINT16 offset;
  UINT16 words;
  MERX_STATUS expected;
};

class MerxEepromRangeTest : public MerxEepromTest,
                            public ::testing::WithParamInterface<RangeCase> {};

TEST_P(MerxEepromRangeTest, RunsOutsideThePartFailFirst) {
  const RangeCase& test = GetParam();
  // In a part of 512 words, 12 words from 500 end exactly at 512 and fit, while 13 reach one word
  // past it.
  BuildPart(512);
  // A run of zero words still gets a one-word buffer, so the call receives a real pointer and the
  // count alone is at fault.
  std::vector<UINT16> buffer(std::max<size_t>(test.words, 1), 0x5A5A);
  // Drops what building the card logged, so the checks below see just the call under test.
  machine_.log().Clear();
  EXPECT_EQ(test.operation(&hw_, test.offset, test.words, buffer.data()), test.expected);
  if (test.expected != MERX_SUCCESS) {
    // The SPI lines are driven through EEC, so a refused run must leave no write to it; runs that
    // fit are exempt.
    for (const hwxsim::Operation& write : machine_.log().Select("mmio-write"))
      EXPECT_NE(write.address, t312::kEec);
  }
  EXPECT_TRUE(EepromWrites().empty() || test.expected == MERX_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MerxEepromRangeTest,
    ::testing::Values(
        RangeCase{"RegisterNoWords", merx_read_eerd_buffer_generic, 0, 0, -32},
        RangeCase{"RegisterPastTheEnd", merx_read_eerd_buffer_generic, 512, 1, -1},
        RangeCase{"SpiReadNoWords", merx_read_eeprom_buffer_bit_bang_generic, 0, 0, -32},
        RangeCase{"SpiReadToTheEnd", merx_read_eeprom_buffer_bit_bang_generic, 500, 12, 0},
        RangeCase{"SpiReadOnePast", merx_read_eeprom_buffer_bit_bang_generic, 500, 13, -1},
        RangeCase{"WriteNoWords", merx_write_eeprom_buffer_bit_bang_generic, 0, 0, -32},
        RangeCase{"WriteToTheEnd", merx_write_eeprom_buffer_bit_bang_generic, 508, 4, 0},
        RangeCase{"WriteOnePast", merx_write_eeprom_buffer_bit_bang_generic, 508, 5, -1}),
    [](const auto& info) { return info.param.name; });

TEST_F(MerxEepromTest, WithoutAnEepromEveryAccessFails) {
  BuildPart();
  // Clears the present bit behind the driver's back, after BuildPart has set the card up.
  model().registers(0).Poke(t312::kEec, model().registers(0).Peek(t312::kEec) & ~t312::kEecPresent);
  // Makes the next read work out the type again from EEC, which now shows no part; the later calls
  // then start from merx_eeprom_none.
  hw_.eeprom.type = merx_eeprom_uninitialized;
  UINT16 word = 0;
  EXPECT_EQ(merx_read_eerd_generic(&hw_, 0, &word), MERX_ERR_EEPROM);
  EXPECT_EQ(hw_.eeprom.type, merx_eeprom_none);
  EXPECT_EQ(hw_.eeprom.word_size, 0);
  EXPECT_EQ(merx_read_eeprom_bit_bang_generic(&hw_, 0, &word), MERX_ERR_EEPROM);
  EXPECT_EQ(merx_write_eeprom_generic(&hw_, 0, word), MERX_ERR_EEPROM);
}

TEST_F(MerxEepromTest, TheWriteRegisterTimesOutWhereTheControllerHasNone) {
  BuildPart();
  EXPECT_EQ(merx_write_eewr_generic(&hw_, 4, 0x1111), MERX_ERR_EEPROM);
  // Word 4 still holds 0x9638 from the pattern (0x1234 + 4 * 0x0101, with bit 15 set), not 0x1111.
  EXPECT_EQ(Word(4), Original(4, 1)[0]);
}

// A 1,024-word buffer write at word 0: the page size is detected, the words
// land, and nothing stays held.
struct PageCase {
  uint32_t pageWords;
  // Write commands the part turns down, counted from the first one, which belongs to the detection
  // trial.
  uint64_t refusedWrites;
  // Expected word_page_size; 0 means no size was found.
  UINT16 detected;
};

class MerxEepromPageTest : public MerxEepromTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(MerxEepromPageTest, ABufferWriteDetectsThePageAndLandsIntact) {
  const PageCase test = GetParam();
  BuildPart(16384, test.pageWords);
  // Has to follow BuildPart, since it acts on the part that call creates.
  model().eeprom().RefuseWrites(test.refusedWrites);
  std::vector<UINT16> image = Pattern(1024, 0x0F0F);
  ASSERT_EQ(merx_write_eeprom_buffer(&hw_, 0, 1024, image.data()), MERX_SUCCESS);
  EXPECT_EQ(hw_.eeprom.word_page_size, test.detected);
  EXPECT_EQ(Words(0, 1024), image);
  // The 128 words after the run must be untouched, so a burst that runs on past word 1023 is
  // caught.
  EXPECT_EQ(Words(1024, 128), Original(1024, 128));
  // The trial programs one page (nothing when refused); then every word once.
  const uint32_t trial = test.refusedWrites ? 0 : test.pageWords;
  // A 32-word page gives 32 + 1024 = 1056 programmed words; a refused trial gives 1024.
  EXPECT_EQ(EepromWrites().size(), trial + 1024);
  ExpectSemaphoresFree();
}

INSTANTIATE_TEST_SUITE_P(Pages, MerxEepromPageTest,
                         ::testing::Values(PageCase{32, 0, 32}, PageCase{8, 0, 8},
                                           PageCase{64, 0, 64},
                                           // A refused trial: one word per command.
                                           PageCase{32, 1, 0}),
                         [](const auto& info) {
                           // The suffix keeps the two 32-word cases apart, as duplicate test names
                           // are not allowed.
                           return "Page" + std::to_string(info.param.pageWords) +
                                  (info.param.refusedWrites != 0 ? "TrialRefused" : "");
                         });

// A part whose write cycle never ends has not taken the words: the write
// waits for the part after its last page and answers -1, the lines and
// semaphores given back.
struct HangCase {
  std::string name;
  // Write cycles that complete before the one that does not end.
  uint64_t cyclesBeforeHang;
  UINT16 words;     // 1: the single-word write
  uint32_t landed;  // leading words that were programmed
};

// GoogleTest finds this by argument type and prints the case name instead of the raw bytes.
void PrintTo(const HangCase& test, std::ostream* out) { *out << test.name; }

class MerxEepromHangTest : public MerxEepromTest, public ::testing::WithParamInterface<HangCase> {};

TEST_P(MerxEepromHangTest, AWriteIntoAPartThatStaysBusyFails) {
  const HangCase test = GetParam();
  BuildPart(16384, 32);
  ASSERT_EQ(merx_init_eeprom_params(&hw_), MERX_SUCCESS);
  // Set by hand so the 64-word runs go out in page bursts; with no page size, runs this short are
  // written word by word. It also means no detection trial uses up the cycles counted below.
  hw_.eeprom.word_page_size = 32;
  model().eeprom().HangAfterCycles(test.cyclesBeforeHang);
  std::vector<UINT16> image = Pattern(test.words, 0x0F0F);
  const MERX_STATUS status = test.words == 1 ? merx_write_eeprom_generic(&hw_, 64, image[0])
                                             : merx_write_eeprom_buffer_bit_bang_generic(
                                                   &hw_, 64, test.words, image.data());
  EXPECT_EQ(status, MERX_ERR_EEPROM);
  // Shows the failure came from the hung cycle and not from a refusal before the part was reached.
  EXPECT_TRUE(model().eeprom().busy());
  std::vector<uint16_t> expected = Original(64, test.words);
  // Starts from the original words and overlays the part of the image that was programmed. In
  // LastPage, words 64-95 land and 96-127 keep their old values.
  std::copy_n(image.begin(), test.landed, expected.begin());
  EXPECT_EQ(Words(64, test.words), expected);
  // The failure path must release the same locks and lines as a successful write.
  ExpectSemaphoresFree();
}

// With one good cycle LastPage hangs on its second page; with none, EarlierPage hangs on its
// first, so neither page lands.
INSTANTIATE_TEST_SUITE_P(Hangs, MerxEepromHangTest,
                         ::testing::Values(HangCase{"SingleWord", 0, 1, 0},
                                           HangCase{"LastPage", 1, 64, 32},
                                           // The later page's commands find the part busy.
                                           HangCase{"EarlierPage", 0, 64, 0}),
                         casenames::ByName());

}  // namespace
}  // namespace merxeeprom
