// The T312's SPI EEPROM, driven through EEC line by line and read through
// EERD, as the family's EEPROM code does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "casenames.h"
#include "hwxsim/spieeprom.h"
#include "t312test.h"

namespace {

using namespace hwxsim::t312;
using hwxsim::SpiEeprom;
using t312test::Pattern;
using t312test::T312Driver;
using t312test::T312Test;
using ::testing::ElementsAreArray;

using t312test::kMillisecond;

class T312EepromTest : public T312Test {
 protected:
  // A card whose part holds a pattern in every word.
  void BuildPart(uint32_t words = 16384, uint32_t pageWords = 32, unsigned addressBits = 16,
                 uint64_t writeCycle = 5 * kMillisecond) {
    hwxsim::T312Config config;
    config.eeprom = {words, pageWords, addressBits, writeCycle};
    config.nvm = Pattern(words, 0x1234);
    Build(config);
  }
  uint16_t Word(uint32_t index) { return model_->eeprom().Word(index); }
  std::vector<uint16_t> Words(uint32_t first, uint32_t count) {
    std::vector<uint16_t> words;
    for (uint32_t index = first; index < first + count; ++index) words.push_back(Word(index));
    return words;
  }
  uint16_t ReadSpi(uint16_t offset) {
    uint16_t word = 0;
    EXPECT_EQ(port(0).ReadSpi(offset, {&word, 1}), 0);
    return word;
  }
  // The lines with the EEPROM acquired, for hand-made commands; releases it
  // after body.
  void WithEeprom(const std::function<void(const T312Driver&)>& body) {
    ASSERT_EQ(port(0).AcquireEeprom(), 0);
    ASSERT_EQ(port(0).Ready(), 0);
    body(port(0));
    port(0).ReleaseEeprom();
  }
  static uint8_t Status(const T312Driver& driver) {
    driver.Standby();
    driver.ShiftOut(SpiEeprom::kReadStatus, 8);
    return static_cast<uint8_t>(driver.ShiftIn(8));
  }
  static uint16_t Swap(uint16_t word) { return static_cast<uint16_t>(word << 8 | word >> 8); }
};

TEST_F(T312EepromTest, ReadRegisterAndBitBangedReadsAgree) {
  BuildPart();
  const std::vector<uint16_t> image = Pattern(16384, 0x1234);
  for (const uint16_t offset : {0x0000, 0x0001, 0x003F, 0x0100, 0x1234, 0x3FFE, 0x3FFF}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(port(0).ReadEerd(offset), image[offset]);
    EXPECT_EQ(port(1).ReadEerd(offset), image[offset]) << "both ports read the one part";
    EXPECT_EQ(ReadSpi(offset), image[offset]);
  }
}

TEST_F(T312EepromTest, ReadsRunOnAcrossThePartAndWrapToItsStart) {
  BuildPart(1024);
  const std::vector<uint16_t> image = Pattern(1024, 0x1234);
  std::vector<uint16_t> words(3);
  WithEeprom([&](const T312Driver& driver) {
    driver.Standby();
    driver.SendCommand(SpiEeprom::kRead, 1022);
    for (uint16_t& word : words) word = Swap(driver.ShiftIn(16));
  });
  EXPECT_THAT(words, ::testing::ElementsAre(image[1022], image[1023], image[0]));
}

class T312PageTest : public T312EepromTest, public ::testing::WithParamInterface<uint32_t> {};

// 128 words 0..127 in one WRITE command from a page start: a part with
// P-word pages keeps the last P of them, so its first word reads 128 - P, and
// the rest of the 128 words keep what they held.
TEST_P(T312PageTest, AWriteWrapsInsideItsPage) {
  const uint32_t pageWords = GetParam();
  BuildPart(16384, pageWords);
  std::vector<uint16_t> trial(128);
  for (uint16_t index = 0; index < 128; ++index) trial[index] = index;
  const std::vector<uint16_t> before = Words(256, 128);
  ASSERT_EQ(port(0).WriteSpi(256, trial, 128), 0);
  EXPECT_EQ(port(0).ReadEerd(256), 128 - pageWords);
  std::vector<uint16_t> expected = before;
  for (uint32_t index = 0; index < pageWords; ++index)
    expected[index] = static_cast<uint16_t>(128 - pageWords + index);
  EXPECT_EQ(Words(256, 128), expected);
}

// Four words from two words before a page's end run on at the page's start
// (and a one-word page keeps the last).
TEST_P(T312PageTest, AWriteFromMidPageWrapsToThePageStart) {
  const uint32_t pageWords = GetParam();
  BuildPart(16384, pageWords);
  const uint32_t start = pageWords >= 2 ? pageWords - 2 : 0;
  const std::vector<uint16_t> data = {0xA001, 0xA002, 0xA003, 0xA004};
  std::vector<uint16_t> expected = Words(512, pageWords + 1);
  for (uint32_t index = 0; index < data.size(); ++index)
    expected[(start + index) % pageWords] = data[index];
  ASSERT_EQ(port(0).WriteSpi(static_cast<uint16_t>(512 + start), data, 256), 0);  // one command
  EXPECT_EQ(Words(512, pageWords + 1), expected) << "the next page is not touched";
}

INSTANTIATE_TEST_SUITE_P(PageSizes, T312PageTest, ::testing::Values(1u, 8u, 32u, 64u, 128u),
                         [](const auto& info) { return std::to_string(info.param) + "BytePages"; });

TEST_F(T312EepromTest, PageWritesLandAndAreLoggedWordByWordAtTheEndOfTheirCycle) {
  BuildPart();
  const std::vector<uint16_t> data = Pattern(40, 0xC0DE);
  ASSERT_EQ(port(0).WriteSpi(0x100, data, 32), 0);
  EXPECT_EQ(Words(0x100, 40), data);
  const std::vector<hwxsim::Operation> writes = EepromWrites();
  ASSERT_EQ(writes.size(), 40u);
  for (size_t index = 0; index < writes.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(writes[index].function, -1);
    EXPECT_EQ(writes[index].address, 0x100 + index);
    EXPECT_EQ(writes[index].value, data[index]);
    EXPECT_EQ(writes[index].width, 2u);
    EXPECT_FALSE(writes[index].failed);
    EXPECT_EQ(writes[index].time, writes[index < 32 ? 0 : 32].time) << "one cycle per page";
  }
  EXPECT_GE(writes[32].time - writes[0].time, 10 * kMillisecond);
}

// The traffic figures of the part: every rising clock edge while selected is
// a bit; the host's wait after each WRITE is charged to the write cycle, the
// rest of its time on the selected part to clocking, and nothing while the
// part sits deselected and idle.
TEST_F(T312EepromTest, TrafficCountsBitsAndPagesAndChargesWaitsToTheWriteCycle) {
  BuildPart();
  const SpiEeprom& part = model_->eeprom();
  ASSERT_EQ(port(0).WriteSpi(0x100, Pattern(40, 0xC0DE), 32), 0);  // two pages
  machine_.clock().Advance(1000 * kMillisecond);
  EXPECT_EQ(part.pagesWritten(), 2u);
  // A status read (8 out, 8 in), then per page WREN, WRITE, a 16-bit address
  // and the words.
  constexpr uint64_t kBits = 16 + (8 + 8 + 16 + 32 * 16) + (8 + 8 + 16 + 8 * 16);
  EXPECT_EQ(part.traffic().bits, kBits);
  // Each page's 10 ms wait, from the standby that started its cycle.
  EXPECT_GE(part.traffic().waitNanoseconds, 20 * kMillisecond);
  EXPECT_LT(part.traffic().waitNanoseconds, 21 * kMillisecond);
  // Every bit takes at least its two 1 us clock edges.
  EXPECT_GE(part.traffic().clockingNanoseconds, kBits * 2000);
  EXPECT_LT(part.traffic().clockingNanoseconds, 5 * kMillisecond);
}

// Commands that must leave the part as it was.
TEST_F(T312EepromTest, WritesWithoutTheirPreconditionsDoNothing) {
  BuildPart();
  const struct {
    std::string name;
    std::function<void(const T312Driver&)> send;
  } cases[] = {
      {"no write enable",
       [](const T312Driver& driver) {
         driver.SendCommand(SpiEeprom::kWrite, 5);
         driver.ShiftOut(0xBEEF, 16);
       }},
      {"a partial byte",
       [](const T312Driver& driver) {
         driver.ShiftOut(SpiEeprom::kWriteEnable, 8);
         driver.Standby();
         driver.SendCommand(SpiEeprom::kWrite, 5);
         driver.ShiftOut(0xBEEF, 12);
       }},
      {"no data",
       [](const T312Driver& driver) {
         driver.ShiftOut(SpiEeprom::kWriteEnable, 8);
         driver.Standby();
         driver.SendCommand(SpiEeprom::kWrite, 5);
       }},
  };
  const uint16_t before = Word(5);
  for (const auto& command : cases) {
    SCOPED_TRACE(command.name);
    WithEeprom([&](const T312Driver& driver) {
      driver.Standby();
      command.send(driver);
      driver.Standby();
      driver.Wait(10000);
    });
    EXPECT_EQ(Word(5), before);
    EXPECT_TRUE(EepromWrites().empty());
  }
}

TEST_F(T312EepromTest, ThePartIsBusyForItsWriteCycleAndAnswersOnlyStatusMeanwhile) {
  BuildPart(16384, 32, 16, 3 * kMillisecond);
  const uint16_t before = Word(7);
  uint64_t start = 0;
  WithEeprom([&](const T312Driver& driver) {
    driver.Standby();
    driver.ShiftOut(SpiEeprom::kWriteEnable, 8);
    driver.Standby();
    driver.SendCommand(SpiEeprom::kWrite, 7);
    driver.ShiftOut(Swap(0x5A5A), 16);
    const uint32_t eec = driver.Read(kEec);
    driver.Write(kEec, eec | kEecChipSelect);  // the cycle starts
    start = machine_.clock().Now();
    driver.Write(kEec, eec);
    EXPECT_EQ(Status(driver), SpiEeprom::kStatusBusy | SpiEeprom::kStatusWriteEnabled);
    driver.Standby();
    driver.SendCommand(SpiEeprom::kRead, 7);
    EXPECT_EQ(driver.ShiftIn(16), 0u) << "no data while busy";
    machine_.clock().AdvanceTo(start + 3 * kMillisecond - 100000);  // a status read takes ~50 us
    EXPECT_EQ(Status(driver) & SpiEeprom::kStatusBusy, SpiEeprom::kStatusBusy);
    EXPECT_EQ(Word(7), before) << "programmed only when the cycle ends";
    machine_.clock().AdvanceTo(start + 3 * kMillisecond);
    EXPECT_EQ(Status(driver), 0u) << "the write-enable latch clears with the cycle";
  });
  EXPECT_EQ(Word(7), 0x5A5A);
  const std::vector<hwxsim::Operation> writes = EepromWrites();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].time, start + 3 * kMillisecond);
}

TEST_F(T312EepromTest, AnEightBitPartTakesAddressBitEightFromTheOpcode) {
  BuildPart(256, 16, 8);
  EXPECT_EQ(port(0).Read(kEec) & (kEecAddress16 | 0x7800u), 2u << kEecSizeShift);
  const std::vector<uint16_t> image = Pattern(256, 0x1234);
  for (const uint16_t offset : {0, 127, 128, 200, 255}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(ReadSpi(offset), image[offset]);
    EXPECT_EQ(port(0).ReadEerd(offset), image[offset]);
  }
  const std::vector<uint16_t> data = {0xB126, 0xB127, 0xB128, 0xB129};
  ASSERT_EQ(port(0).WriteSpi(126, data, 16), 0);
  EXPECT_EQ(Words(126, 4), data);
  EXPECT_EQ(Words(0, 2), Pattern(2, 0x1234)) << "words 128 and 129 did not land at 0 and 1";
  uint16_t withoutA8 = 0;
  WithEeprom([&](const T312Driver& driver) {
    driver.Standby();
    driver.ShiftOut(SpiEeprom::kRead, 8);
    driver.ShiftOut((200 * 2) & 0xFF, 8);
    withoutA8 = Swap(driver.ShiftIn(16));
  });
  EXPECT_EQ(withoutA8, image[72]);
}

TEST_F(T312EepromTest, AddressesAliasModuloThePartsSize) {
  BuildPart(1024);
  const std::vector<uint16_t> image = Pattern(1024, 0x1234);
  EXPECT_EQ(port(0).ReadEerd(1024 + 5), image[5]);
  EXPECT_EQ(port(0).ReadEerd(0x3FFF), image[1023]);
  EXPECT_EQ(ReadSpi(2048 + 7), image[7]);
  const uint16_t data[] = {0xA5A5};
  ASSERT_EQ(port(0).WriteSpi(3 * 1024 + 9, data, 32), 0);
  EXPECT_EQ(Word(9), 0xA5A5);
  ASSERT_EQ(EepromWrites().size(), 1u);
  EXPECT_EQ(EepromWrites()[0].address, 9u);
}

class T312BlockProtectTest : public T312EepromTest,
                             public ::testing::WithParamInterface<uint8_t> {};

// WRSR sets the block-protect bits; protected words keep their value and
// their writes are logged as failed.
TEST_P(T312BlockProtectTest, ProtectedWordsRefuseWrites) {
  const uint8_t protect = GetParam();
  BuildPart(1024);
  WithEeprom([&](const T312Driver& driver) {
    driver.Standby();
    driver.ShiftOut(SpiEeprom::kWriteEnable, 8);
    driver.Standby();
    driver.ShiftOut(SpiEeprom::kWriteStatus, 8);
    driver.ShiftOut(static_cast<uint16_t>(protect << 2), 8);
    driver.Standby();
    driver.Wait(10000);
    EXPECT_EQ(Status(driver), protect << 2);
  });
  const struct {
    uint16_t word;
    uint8_t lowestProtect;  // the first setting that protects the word
  } words[] = {{0, 3}, {511, 3}, {512, 2}, {767, 2}, {768, 1}, {1023, 1}};
  for (const auto& target : words) {
    SCOPED_TRACE(target.word);
    machine_.log().Clear();
    const uint16_t before = Word(target.word);
    const uint16_t data[] = {static_cast<uint16_t>(~before)};
    ASSERT_EQ(port(0).WriteSpi(target.word, data, 32), 0);
    const bool refused = protect != 0 && protect >= target.lowestProtect;
    EXPECT_EQ(Word(target.word), refused ? before : data[0]);
    ASSERT_EQ(EepromWrites().size(), 1u);
    EXPECT_EQ(EepromWrites()[0].failed, refused);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, T312BlockProtectTest, ::testing::Values(0, 1, 2, 3),
                         [](const auto& info) {
                           return "BlockProtect" + std::to_string(info.param);
                         });

TEST_F(T312EepromTest, AFailingPartLandsOnlyTheFirstWords) {
  BuildPart();
  model_->eeprom().FailWritesAfter(3);
  const std::vector<uint16_t> before = Words(64, 8);
  const std::vector<uint16_t> data = Pattern(8, 0xF00D);
  ASSERT_EQ(port(0).WriteSpi(64, data, 32), 0);
  std::vector<uint16_t> expected = before;
  std::copy(data.begin(), data.begin() + 3, expected.begin());
  EXPECT_EQ(Words(64, 8), expected);
  const std::vector<hwxsim::Operation> writes = EepromWrites();
  ASSERT_EQ(writes.size(), 8u);
  for (size_t index = 0; index < writes.size(); ++index) {
    EXPECT_EQ(writes[index].failed, index >= 3) << index;
    EXPECT_EQ(writes[index].value, expected[index]) << index;
  }
}

TEST_F(T312EepromTest, AWriteProtectedPartStartsNoWriteCycle) {
  BuildPart();
  model_->eeprom().SetWriteProtected(true);
  const std::vector<uint16_t> before = Words(64, 8);
  ASSERT_EQ(port(0).WriteSpi(64, Pattern(8, 0xF00D), 32), 0);
  EXPECT_EQ(Words(64, 8), before);
  EXPECT_TRUE(EepromWrites().empty());
  WithEeprom([](const T312Driver& driver) {
    EXPECT_EQ(Status(driver), hwxsim::SpiEeprom::kStatusWriteProtectEnable);
  });
}

TEST_F(T312EepromTest, RefusedWritesStartNoCycleAndLaterWritesLand) {
  BuildPart();
  model_->eeprom().RefuseWrites(2);
  const std::vector<uint16_t> before = Words(64, 8);
  for (int refused = 0; refused < 2; ++refused) {
    ASSERT_EQ(port(0).WriteSpi(64, Pattern(8, 0xF00D), 32), 0);
    EXPECT_EQ(Words(64, 8), before);
  }
  EXPECT_TRUE(EepromWrites().empty());
  ASSERT_EQ(port(0).WriteSpi(64, Pattern(8, 0xF00D), 32), 0);
  EXPECT_EQ(Words(64, 8), Pattern(8, 0xF00D));
  EXPECT_EQ(EepromWrites().size(), 8u);
}

// The hang fault: the cycles before it end normally; the next one never
// ends, so its page is never programmed and the part answers busy for good.
TEST_F(T312EepromTest, AHungWriteCycleKeepsThePartBusy) {
  BuildPart();
  model_->eeprom().HangAfterCycles(1);
  const std::vector<uint16_t> before = Words(32, 32);
  ASSERT_EQ(port(0).WriteSpi(0, Pattern(64, 0xF00D), 32), 0);
  EXPECT_EQ(Words(0, 32), Pattern(32, 0xF00D));
  EXPECT_EQ(Words(32, 32), before);
  machine_.clock().AdvanceTo(machine_.clock().Now() + 1000 * kMillisecond);
  EXPECT_NE(port(0).WriteSpi(64, Pattern(8, 0xBEEF), 32), 0) << "the part never gets ready";
  EXPECT_EQ(Words(32, 32), before);
}

// A part that lands only the first words of each write cycle's page buffer:
// the rest keep their values and are logged as failed.
TEST_F(T312EepromTest, APartlyLandingPartProgramsTheFirstWordsOfEachPage) {
  BuildPart();
  model_->eeprom().LandPartly(3);
  const std::vector<uint16_t> before = Words(0, 64);
  const std::vector<uint16_t> data = Pattern(64, 0xF00D);
  ASSERT_EQ(port(0).WriteSpi(0, data, 32), 0);
  std::vector<uint16_t> expected = before;
  for (const uint32_t page : {0u, 32u})
    std::copy_n(data.begin() + page, 3, expected.begin() + page);
  EXPECT_EQ(Words(0, 64), expected);
  const std::vector<hwxsim::Operation> writes = EepromWrites();
  ASSERT_EQ(writes.size(), 64u);
  for (size_t index = 0; index < writes.size(); ++index)
    EXPECT_EQ(writes[index].failed, index % 32 >= 3) << index;
}

// A stuck bit holds its level in what is programmed, in one word or in all;
// a word it changed is logged as failed.
TEST_F(T312EepromTest, AStuckBitHoldsItsLevelInWhatIsProgrammed) {
  const struct {
    std::optional<uint32_t> word;
    unsigned bit;
    bool level;
    uint16_t first;  // where four words are written
  } cases[] = {{65, 2, true, 64}, {std::nullopt, 15, false, 128}};
  BuildPart();
  for (const auto& stuck : cases) {
    SCOPED_TRACE(stuck.bit);
    machine_.log().Clear();
    model_->eeprom().StickBit(hwxsim::SpiEeprom::StuckBit{stuck.word, stuck.bit, stuck.level});
    const std::vector<uint16_t> data = {0x0000, 0x0000, 0xFFFF, 0xFFFF};
    ASSERT_EQ(port(0).WriteSpi(stuck.first, data, 32), 0);
    std::vector<uint16_t> expected = data;
    const auto mask = static_cast<uint16_t>(1u << stuck.bit);
    for (uint32_t index = 0; index < expected.size(); ++index)
      if (!stuck.word || *stuck.word == stuck.first + index)
        expected[index] = stuck.level ? expected[index] | mask : expected[index] & ~mask;
    EXPECT_EQ(Words(stuck.first, 4), expected);
    const std::vector<hwxsim::Operation> writes = EepromWrites();
    ASSERT_EQ(writes.size(), 4u);
    for (uint32_t index = 0; index < 4; ++index)
      EXPECT_EQ(writes[index].failed, expected[index] != data[index]) << index;
  }
}

// Slot power lost in a write cycle: the page is never programmed, nobody
// holds the lines, and the part is idle when power comes back.
TEST_F(T312EepromTest, APowerLossLosesTheWriteCycleInProgress) {
  BuildPart();
  const std::vector<uint16_t> before = Words(64, 2);
  ASSERT_EQ(port(0).AcquireEeprom(), 0);
  ASSERT_EQ(port(0).Ready(), 0);
  port(0).Standby();
  port(0).ShiftOut(SpiEeprom::kWriteEnable, 8);
  port(0).Standby();
  port(0).SendCommand(SpiEeprom::kWrite, 64);
  port(0).ShiftOut(0x1111, 16);
  port(0).ShiftOut(0x2222, 16);
  port(0).Standby();
  ASSERT_TRUE(model_->eeprom().busy());
  card_->SetPowered(false);
  EXPECT_FALSE(model_->eeprom().busy());
  EXPECT_FALSE(model_->eepromLines().holder().has_value());
  machine_.clock().AdvanceTo(machine_.clock().Now() + 100 * kMillisecond);
  card_->SetPowered(true);
  EXPECT_EQ(Words(64, 2), before);
  EXPECT_TRUE(EepromWrites().empty());
  EXPECT_FALSE(model_->eeprom().busy());
}

// The read register never finishes a read of the failing word; the others
// read as usual.
TEST_F(T312EepromTest, TheReadRegisterNeverFinishesTheFailingWord) {
  BuildPart();
  model_->FailReadsAt(5);
  EXPECT_EQ(port(0).ReadEerd(5), 0xFFFFFFFFu);
  EXPECT_EQ(port(0).ReadEerd(6), Word(6));
  model_->FailReadsAt(std::nullopt);
  EXPECT_EQ(port(0).ReadEerd(5), Word(5));
}

}  // namespace
