// The tool beside the 100G family: the library finds the FPGA card's two
// functions, whose initialisation needs DMA memory the tool's driverless
// library does not have, so the tool reports them and updates the card as
// it would without them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected.h"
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

// Valid, blank and debug-mode cards alike: each is reported, none has its
// shadow RAM touched, and the other card is updated as before.
TEST_F(ToolTest, EveryKindOf100gCardIsLeftAlone) {
  const Outcome run = Tarn("with-fpga100g-family", {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "InitializeAdapter failed\nInitializeAdapter failed\nInitializeAdapter failed\n");
  EXPECT_EQ(Nvm("nic0"), UpdatedCard(MachineNvm("card-a"), kKeptOfCardA));
  const struct {
    const char* card;
    size_t words;
  } cards[] = {{"valid", 2048}, {"blank", 4096}, {"debug", 4096}};
  for (const auto& card : cards) {
    SCOPED_TRACE(card.card);
    std::vector<uint8_t> fresh(2 * card.words, 0);
    fresh[2 * 0x3F] = 0xBA;  // the checksum of a shadow RAM of zeros
    fresh[2 * 0x3F + 1] = 0xBA;
    EXPECT_EQ(Blob(std::string(card.card) + ".shadowram.bin"), fresh);
  }
}

}  // namespace
}  // namespace tooltest
