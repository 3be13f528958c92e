// Word access: the bounds rule, EERD and its time-out, the checksum, the
// request/grant handshake, Microwire and SPI reads and writes on the
// simulated parts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "casenames.h"
#include "nvmtest.h"

namespace gorv_nvm_access_test {

using gorv_nvm_test::GorvNvmTest;
using ::testing::HasSubstr;

// Longer than an SPI part's write cycle.
constexpr uint64_t kWriteCycle = 10'000'000;

class GorvNvmAccessTest : public GorvNvmTest {};

TEST_F(GorvNvmAccessTest, EerdReadsUpToTheLastWordAndRefusesBeyondBeforeAnyAccess) {
  std::vector<uint16_t> nvm(256);
  for (size_t i = 0; i < nvm.size(); ++i) nvm[i] = static_cast<uint16_t>(0x100 + i);
  gorv_hw hw = EerdRecord(nvm);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  UINT16 word = 0;
  EXPECT_EQ(gorv_read_nvm(&hw, 255, 1, &word), GORV_OK);
  EXPECT_EQ(word, 0x1FF);
  struct Case {
    UINT16 offset;
    UINT16 words;
  };
  for (const Case& c : std::vector<Case>{{255, 2}, {256, 1}, {0, 0}, {0, 257}, {0xFFFF, 2}}) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.words);
    UINT16 data[2] = {0xAAAA, 0xAAAA};
    const size_t before = Accesses();
    MarkMessages();
    EXPECT_EQ(gorv_read_nvm_eerd(&hw, c.offset, c.words, data), GORV_ERR_NVM);
    EXPECT_EQ(Accesses(), before);
    EXPECT_EQ(data[0], 0xAAAA);
    EXPECT_EQ(Messages(HWX_DEBUG_MASK_DETAIL),
              "gorv_read_nvm_eerd: nvm parameter(s) out of bounds\n");
  }
}

TEST_F(GorvNvmAccessTest, AnEerdTimeOutKeepsTheWordsReadBeforeIt) {
  gorv_hw hw = EerdRecord({0x10, 0x11, 0x12, 0x13, 0x14});
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  model().FailReadsAt(3);
  UINT16 data[5] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
  MarkMessages();
  EXPECT_EQ(gorv_read_nvm(&hw, 0, 5, data), GORV_ERR_NVM);
  EXPECT_THAT(data, ::testing::ElementsAre(0x10, 0x11, 0x12, 0xAAAA, 0xAAAA));
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("gorv_read_nvm_eerd: NVM read error: -1\n"));
}

TEST_F(GorvNvmAccessTest, TheChecksumHoldsUntilAWordChanges) {
  // Read by SPI: each read waits for the part's write cycle.
  gorv_hw hw = SpiRecord(256, 16, 32, gorv_nvm_test::ValidImage({0x1234, 0x5678, 0x9ABC}));
  EXPECT_EQ(gorv_validate_nvm_checksum(&hw), GORV_OK);
  for (const UINT16 changed : {UINT16{0x00}, UINT16{0x20}, UINT16{0x3F}}) {
    SCOPED_TRACE(changed);
    UINT16 word = static_cast<UINT16>(model().spiEeprom()->Word(changed) ^ 0x0100);
    ASSERT_EQ(gorv_write_nvm(&hw, changed, 1, &word), GORV_OK);
    EXPECT_EQ(gorv_validate_nvm_checksum(&hw), GORV_ERR_NVM);
    // The update makes it hold again, by word 0x3F.
    EXPECT_EQ(gorv_update_nvm_checksum(&hw), GORV_OK);
    EXPECT_EQ(gorv_validate_nvm_checksum(&hw), GORV_OK);
  }
}

TEST_F(GorvNvmAccessTest, AnUpdateOverWordsSummingToTheConstantWritesZero) {
  std::vector<uint16_t> words(0x40, 0);
  words[0] = 0xBABA;
  words[0x3F] = 0x7777;
  gorv_hw hw = EerdRecord(words);
  EXPECT_EQ(gorv_update_nvm_checksum(&hw), GORV_OK);
  machine_.clock().Advance(kWriteCycle);
  EXPECT_EQ(model().spiEeprom()->Word(0x3F), 0);
}

TEST_F(GorvNvmAccessTest, AChecksumReadFailureEndsTheUpdateWithoutWriting) {
  gorv_hw hw = EerdRecord(gorv_nvm_test::ValidImage({}));
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  model().FailReadsAt(0x10);
  const uint64_t pages = model().spiEeprom()->pagesWritten();
  MarkMessages();
  EXPECT_EQ(gorv_update_nvm_checksum(&hw), GORV_ERR_NVM);
  EXPECT_EQ(model().spiEeprom()->pagesWritten(), pages);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("gorv_update_nvm_checksum_generic: NVM Read Error while updating "
                        "checksum.\n"));
  MarkMessages();
  EXPECT_EQ(gorv_validate_nvm_checksum(&hw), GORV_ERR_NVM);
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("gorv_validate_nvm_checksum_generic: NVM Read Error\n"));
}

class GorvMicrowireSizeTest : public GorvNvmTest, public ::testing::WithParamInterface<UINT16> {};

TEST_P(GorvMicrowireSizeTest, WordsRoundTripUpToTheLast) {
  const UINT16 size = GetParam();
  gorv_hw hw = MicrowireRecord(size);
  UINT16 written[3] = {0x1234, 0xABCD, 0x0F0F};
  const UINT16 offset = static_cast<UINT16>(size - 3);
  EXPECT_EQ(gorv_write_nvm(&hw, offset, 3, written), GORV_OK);
  for (UINT16 i = 0; i < 3; ++i) EXPECT_EQ(model().microwireEeprom()->Word(offset + i), written[i]);
  // The part takes a write only after the write enable (0x13 in five bits,
  // then zeros to the address's width), and is disabled after.
  EXPECT_FALSE(model().microwireEeprom()->writeEnabled());
  UINT16 read[4] = {};
  EXPECT_EQ(gorv_read_nvm(&hw, static_cast<UINT16>(offset - 1), 4, read), GORV_OK);
  EXPECT_THAT(read, ::testing::ElementsAre(0xFFFF, 0x1234, 0xABCD, 0x0F0F));
  EXPECT_TRUE(Released());
}

INSTANTIATE_TEST_SUITE_P(Sizes, GorvMicrowireSizeTest, ::testing::Values(64, 256),
                         [](const auto& info) { return std::to_string(info.param) + "Words"; });

// The bits the port clocked into the EEPROM while it was selected, one
// string per selection, from the EECD writes the card saw. A Microwire
// part is selected by CS high, an SPI part by CS low.
std::vector<std::string> Commands(const hwxsim::OperationLog& log, bool selectHigh) {
  std::vector<std::string> commands;
  std::string bits;
  bool wasSelected = false;
  UINT32 previous = selectHigh ? 0 : GORV_EECD_CS;
  for (const hwxsim::Operation& op : log.Select("mmio-write")) {
    if (op.address != GORV_EECD) continue;
    const auto eecd = static_cast<UINT32>(op.value);
    const bool selected = ((eecd & GORV_EECD_CS) != 0) == selectHigh;
    if (wasSelected && !selected && !bits.empty()) {
      commands.push_back(bits);
      bits.clear();
    }
    if (selected && (previous & GORV_EECD_SK) == 0 && (eecd & GORV_EECD_SK) != 0)
      bits += (eecd & GORV_EECD_DI) != 0 ? '1' : '0';
    previous = eecd;
    wasSelected = selected;
  }
  return commands;
}
std::vector<std::string> MicrowireCommands(const hwxsim::OperationLog& log) {
  return Commands(log, true);
}

TEST_F(GorvNvmAccessTest, MicrowireWritesAreEnabledAndDisabledAroundTheirWords) {
  gorv_hw hw = MicrowireRecord(64);
  machine_.log().Clear();
  UINT16 word = 0x8001;
  EXPECT_EQ(gorv_write_nvm(&hw, 5, 1, &word), GORV_OK);
  // Write enable 0x13 in five bits and four zero bits; WRITE 0x5, the
  // address in six bits, the word; write disable 0x10 and four zero bits.
  EXPECT_THAT(MicrowireCommands(machine_.log()), ::testing::ElementsAre("100110000",
                                                                        "101000101"
                                                                        "1000000000000001",
                                                                        "100000000"));
}

TEST_F(GorvNvmAccessTest, AMicrowireWriteThatNeverFinishesFailsReleased) {
  gorv_hw hw = MicrowireRecord(64);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  model().microwireEeprom()->HangAfterCycles(1);
  UINT16 words[3] = {1, 2, 3};
  MarkMessages();
  EXPECT_EQ(gorv_write_nvm(&hw, 10, 3, words), GORV_ERR_NVM);
  EXPECT_EQ(model().microwireEeprom()->Word(10), 1);
  EXPECT_NE(model().microwireEeprom()->Word(11), 2);
  EXPECT_TRUE(Released());
  EXPECT_THAT(Messages(HWX_DEBUG_MASK_DETAIL),
              HasSubstr("gorv_write_nvm_microwire: NVM Write did not complete\n"));
}

TEST_F(GorvNvmAccessTest, AWithheldGrantFailsWithTheRequestWithdrawn) {
  gorv_hw hw = MicrowireRecord(64);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  model().lines().faults().stopGrants = true;
  UINT16 word = 0xAAAA;
  MarkMessages();
  EXPECT_EQ(gorv_read_nvm(&hw, 0, 1, &word), GORV_ERR_NVM);
  EXPECT_EQ(word, 0xAAAA);
  EXPECT_EQ(CardRead(GORV_EECD) & GORV_EECD_REQ, 0u);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_DETAIL),
            "gorv_acquire_nvm_generic: Could not acquire NVM grant\n");
}

struct SpiCase {
  UINT16 pageBytes;
  UINT16 offset;
  UINT16 words;
  uint64_t pages;
};

class GorvSpiPageTest : public GorvNvmTest, public ::testing::WithParamInterface<SpiCase> {};

TEST_P(GorvSpiPageTest, WritesGoPageByPageAndReadBackAsOneCommand) {
  const SpiCase& c = GetParam();
  gorv_hw hw = SpiRecord(256, 8, c.pageBytes);
  std::vector<UINT16> words(c.words);
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<UINT16>(0xA500 + i);
  const uint64_t before = model().spiEeprom()->pagesWritten();
  EXPECT_EQ(gorv_write_nvm(&hw, c.offset, c.words, words.data()), GORV_OK);
  // The last page's cycle starts when the write lets the part go.
  machine_.clock().Advance(kWriteCycle);
  EXPECT_EQ(model().spiEeprom()->pagesWritten() - before, c.pages);
  // Words from 128 on land there only when the ninth address bit travels in
  // the opcode (WRITE 0x0A).
  for (UINT16 i = 0; i < c.words; ++i)
    EXPECT_EQ(model().spiEeprom()->Word(c.offset + i), words[i]) << i;
  EXPECT_EQ(model().spiEeprom()->Word(c.offset + c.words), 0xFFFF);
  EXPECT_EQ(model().spiEeprom()->Word(c.offset - 1), 0xFFFF);
  // Read back as one command (READ 0x0B from word 128 on).
  std::vector<UINT16> read(c.words);
  EXPECT_EQ(gorv_read_nvm(&hw, c.offset, c.words, read.data()), GORV_OK);
  EXPECT_EQ(read, words);
  EXPECT_TRUE(Released());
}

INSTANTIATE_TEST_SUITE_P(Pages, GorvSpiPageTest,
                         ::testing::Values(
                             // Four words at 127: the page holding 127 (WRITE 0x02), then 128 on.
                             SpiCase{8, 127, 4, 2}, SpiCase{32, 127, 4, 2}, SpiCase{128, 127, 4, 2},
                             // Sixteen words from word 2: pages of 4, 16 and 64 words.
                             SpiCase{8, 2, 16, 5}, SpiCase{32, 2, 16, 2}, SpiCase{128, 2, 16, 1},
                             // Starting past 128.
                             SpiCase{32, 200, 10, 2}),
                         [](const auto& info) {
                           return "Page" + std::to_string(info.param.pageBytes) + "At" +
                                  std::to_string(info.param.offset) + "For" +
                                  std::to_string(info.param.words);
                         });

TEST_F(GorvNvmAccessTest, SpiWritesSendTheNinthAddressBitInTheOpcodeFromWord128On) {
  gorv_hw hw = SpiRecord(256, 8, 8);
  machine_.log().Clear();
  UINT16 words[4] = {1, 2, 3, 4};
  EXPECT_EQ(gorv_write_nvm(&hw, 127, 4, words), GORV_OK);
  // Per page: the status read, WREN, then WRITE with the byte address's low
  // eight bits: 0x02 at byte 0xFE, then 0x0A at byte 0x100.
  std::vector<std::string> heads;
  for (const std::string& command : Commands(machine_.log(), false)) {
    const std::string opcode = command.substr(0, 8);
    const bool write = opcode == "00000010" || opcode == "00001010";
    heads.push_back(command.substr(0, write ? 16 : 8));
  }
  EXPECT_THAT(heads, ::testing::ElementsAre("00000101", "00000110", "0000001011111110", "00000101",
                                            "00000110", "0000101000000000"));
}

TEST_F(GorvNvmAccessTest, SpiPartsWithSixteenAddressBitsRoundTrip) {
  gorv_hw hw = SpiRecord(16384, 16, 32);
  UINT16 words[3] = {0x0102, 0x0304, 0x0506};
  EXPECT_EQ(gorv_write_nvm(&hw, 16381, 3, words), GORV_OK);
  machine_.clock().Advance(kWriteCycle);
  UINT16 read[3] = {};
  EXPECT_EQ(gorv_read_nvm(&hw, 16381, 3, read), GORV_OK);
  EXPECT_THAT(read, ::testing::ElementsAre(0x0102, 0x0304, 0x0506));
  EXPECT_EQ(model().spiEeprom()->Word(16383), 0x0506);
}

TEST_F(GorvNvmAccessTest, ReloadAsksTheDeviceToReadItsNvmAgain) {
  gorv_hw hw = EerdRecord({});
  const size_t writes = machine_.log().Select("mmio-write").size();
  gorv_reload_nvm(&hw);
  const auto all = machine_.log().Select("mmio-write");
  ASSERT_EQ(all.size(), writes + 1);
  EXPECT_EQ(all.back().address, GORV_CTRL_EXT);
  EXPECT_NE(all.back().value & GORV_CTRL_EXT_EE_RST, 0u);
}

}  // namespace gorv_nvm_access_test
