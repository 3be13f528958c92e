// The tool beside the 40G family: the library finds and opens every 40G
// function (a first-chip card of two PFs, one of them held by the OS
// network driver, a second-chip card and a first-chip card whose NVM is
// blank), the tool reports them as not matching, updates the card as it
// would without them, and leaves the 40G flashes exactly as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "expected.h"
#include "hwxsim/t401.h"
#include "run.h"

namespace tooltest {
namespace {

using ::testing::HasSubstr;

// A 4 MB flash as the machine file builds it: the shadow RAM's words in
// bank 0, the rest erased.
std::vector<uint8_t> FlashOf(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> flash(0x400000, 0xFF);
  for (size_t word = 0; word < words.size(); ++word) {
    flash[2 * word] = static_cast<uint8_t>(words[word]);
    flash[2 * word + 1] = static_cast<uint8_t>(words[word] >> 8);
  }
  return flash;
}

TEST_F(ToolTest, The40gFunctionsAreListedAndLeftAlone) {
  const Outcome run = Tarn("with-40g");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Nvm("nic0"), UpdatedCard(MachineNvm("card-a"), kKeptOfCardA));

  const std::string log = File("update.log");
  EXPECT_THAT(log, HasSubstr("6 Varek(R) device(s) were discovered.\n"));
  for (const char* function : {"(3, 8/0/0)", "(4, 8/0/1)", "(5, 9/0/0)", "(6, 10/0/0)"}) {
    SCOPED_TRACE(function);
    std::string header = "Adapter #/Bus/Device/Function: ";
    header += function;
    const size_t at = log.find(header);
    ASSERT_NE(at, std::string::npos);
    const size_t verdict = log.find("This device ", at);
    EXPECT_EQ(log.compare(verdict, 47, "This device doesn't match the [match] section.\n"), 0);
  }
  EXPECT_THAT(log, HasSubstr("ID: 1F3A/7440/"));
  EXPECT_THAT(log, HasSubstr("Of these, 1 need(s) updating.\n"));

  // No admin-queue command, flash program or erase reached a 40G card, and
  // each flash holds what the card started with.
  std::istringstream lines(File("operations.log"));
  size_t others = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find(" device=nic0 ") == std::string::npos) ++others;
  EXPECT_EQ(others, 0u);
  const std::vector<uint8_t> valid = FlashOf(hwxsim::T401DefaultNvm());
  EXPECT_TRUE(Blob("first.flash.bin") == valid);
  EXPECT_TRUE(Blob("second.flash.bin") == valid);
  EXPECT_TRUE(Blob("blank.flash.bin") == std::vector<uint8_t>(0x400000, 0xFF));
}

}  // namespace
}  // namespace tooltest
