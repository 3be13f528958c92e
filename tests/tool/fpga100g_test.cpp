// The tool beside the 100G family: the library finds the FPGA card's two
// functions, whose initialisation needs DMA memory the tool's driverless
// library does not have, so the tool reports them and updates the card as
// it would without them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "expected.h"
#include "fenuimage.h"
#include "flashimage.h"
#include "run.h"

namespace tooltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(ToolTest, TheFpgaCardIsFoundAndLeftAlone) {
  const Outcome run = Tarn("with-fpga100g", {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "InitializeAdapter failed\nInitializeAdapter failed\n");
  const std::string log = File("update.log");
  EXPECT_THAT(log, HasSubstr("4 Varek(R) device(s) were discovered.\n"));
  EXPECT_THAT(log, Not(HasSubstr("ID: 1F3A/7C00/")));
  EXPECT_THAT(log, HasSubstr("Of these, 1 need(s) updating.\n"));
  EXPECT_EQ(Nvm("nic0"), UpdatedCard(MachineNvm("card-a"), kKeptOfCardA));
}

// A 100G card's flash as an earlier run kept it in the state folder, and
// the shadow RAM the card starts with.
struct KeptFlash {
  const char* card;
  std::vector<uint8_t> flash;
  std::vector<uint8_t> shadowRam;
};

// The bank's shadow RAM of so many words: pointers to both modules, their
// contents and a checksum over it.
fenuimage::Image ValidImage(uint32_t bytes, unsigned bank, uint32_t words) {
  fenuimage::Image image(bytes);
  image.Words(bank, std::vector<uint16_t>(words, 0))
      .Bank(bank, true)
      .Module(bank, fenuimage::kNvmModuleWord, 0x40000, flashimage::Content(0x4000, 1))
      .Module(bank, fenuimage::kOptionRomWord, 0x20000, flashimage::Content(0x10000, 2))
      .Checksum(bank, words);
  return image;
}

std::vector<uint8_t> BankBytes(const fenuimage::Image& image, unsigned bank, uint32_t words) {
  const auto first = image.bytes().begin() + bank * fenuimage::kBankBytes;
  return {first, first + 2 * words};
}

// A shadow RAM of zeros with its checksum, as a card without a valid bank
// starts.
std::vector<uint8_t> FreshShadowRam(uint32_t words) {
  std::vector<uint8_t> fresh(2 * words, 0);
  fresh[2 * 0x3F] = 0xBA;
  fresh[2 * 0x3F + 1] = 0xBA;
  return fresh;
}

// The field of an exported log line ("" when it has none).
std::string FieldOf(const std::string& line, const std::string& name) {
  const size_t start = line.find(" " + name + "=");
  if (start == std::string::npos) return "";
  const size_t value = start + name.size() + 2;
  return line.substr(value, line.find(' ', value) - value);
}

// The exported log's lines of a card that program or erase its flash, or
// send it the NVM erase or update.
std::vector<std::string> FlashWritesOf(const std::string& log, const std::string& card) {
  std::vector<std::string> writes;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::string kind = FieldOf(line, "kind");
    const std::string address = FieldOf(line, "address");
    const bool nvmWrite = kind == "aq-command" && (address == "0x702" || address == "0x703");
    if (FieldOf(line, "device") == card && (nvmWrite || kind.starts_with("flash-") ||
                                            kind == "firmware-flash"))
      writes.push_back(line);
  }
  return writes;
}

// Valid, blank and debug-mode cards alike, their flash kept from an earlier
// run: each is reported, and neither its flash nor its shadow RAM is
// touched, while the other card is updated as before.
TEST_F(ToolTest, EveryKindOf100gCardIsLeftAlone) {
  const fenuimage::Image valid = ValidImage(0x100000, 0, 2048);
  const fenuimage::Image debug = ValidImage(0x400000, 1, 4096);
  fenuimage::Image blank(0x100000);
  blank.Bank(0, false).Bank(1, false).Bytes(0x20000, flashimage::Content(0x1000, 3));
  const KeptFlash cards[] = {{"valid", valid.bytes(), BankBytes(valid, 0, 2048)},
                             {"blank", blank.bytes(), FreshShadowRam(4096)},
                             {"debug", debug.bytes(), BankBytes(debug, 1, 4096)}};
  for (const KeptFlash& card : cards)
    std::ofstream(state_ / (std::string(card.card) + ".flash.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(card.flash.data()),
               static_cast<std::streamsize>(card.flash.size()));

  const Outcome run = Tarn("with-fpga100g-family", {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "InitializeAdapter failed\nInitializeAdapter failed\nInitializeAdapter failed\n");
  EXPECT_EQ(Nvm("nic0"), UpdatedCard(MachineNvm("card-a"), kKeptOfCardA));
  const std::string log = File("operations.log");
  EXPECT_THAT(log, HasSubstr("device=nic0 ")) << "the log was kept";
  for (const KeptFlash& card : cards) {
    SCOPED_TRACE(card.card);
    EXPECT_TRUE(Blob(std::string(card.card) + ".flash.bin") == card.flash);
    EXPECT_EQ(Blob(std::string(card.card) + ".shadowram.bin"), card.shadowRam);
    EXPECT_THAT(FlashWritesOf(log, card.card), ::testing::IsEmpty());
  }
}

// With the 100G cards' firmware silent the tool still reports each card it
// cannot initialise and updates the other.
TEST_F(ToolTest, SilentFirmwareOn100gCardsLeavesTheUpdateAsItIs) {
  const Outcome run = Tarn("with-fpga100g-silent", {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "InitializeAdapter failed\nInitializeAdapter failed\n");
  EXPECT_EQ(Nvm("nic0"), UpdatedCard(MachineNvm("card-a"), kKeptOfCardA));
  for (const char* card : {"valid", "debug"}) {
    SCOPED_TRACE(card);
    EXPECT_TRUE(Blob(std::string(card) + ".flash.bin") == std::vector<uint8_t>(0x100000, 0xFF));
    EXPECT_EQ(Blob(std::string(card) + ".shadowram.bin"), FreshShadowRam(4096));
  }
}

}  // namespace
}  // namespace tooltest
