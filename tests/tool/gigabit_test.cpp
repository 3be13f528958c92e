// The tool beside every kind of 1G port: it updates the card and lists the
// 1G ports, and enumerating and sizing them writes, programs, erases and
// commits nothing on them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "expected.h"
#include "run.h"

namespace tooltest {
namespace {

using ::testing::HasSubstr;

TEST_F(ToolTest, GigabitPortsAreListedAndLeftAlone) {
  const Outcome run = Tarn("gigabit-family", {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "");
  const std::string log = File("update.log");
  EXPECT_THAT(log, HasSubstr("1 devices updated to Drosk/Varek FW 0210/4.25.\n"));
  for (const char* device :
       {"1908", "1B20", "1C40", "1B50", "1B5C", "1A00", "1938", "1A18", "1A1C"})
    EXPECT_THAT(log, HasSubstr(". ID: 1F3A/" + std::string(device) + "/1F3A/0000\n")) << device;
  const std::regex gigabit(R"(\n\d+\. Branding: Varek\(R\) Gigabit )");
  EXPECT_EQ(
      std::distance(std::sregex_iterator(log.begin(), log.end(), gigabit), std::sregex_iterator()),
      17);

  // No NVM word written, no flash byte programmed or erased, no shadow-RAM
  // word written (so no commit) on any 1G port: the scan finds even the
  // sizes of the two T111s whose NVM does not name its size by reading.
  const std::string operations = File("operations.log");
  const std::regex lanChange(
      R"(device=lan\d+ function=-?\d+ kind=(eeprom-write|flash-program|flash-erase|shadow-write))");
  EXPECT_FALSE(std::regex_search(operations, lanChange));
  for (const char* card : {"lan5", "lan6"}) EXPECT_EQ(Nvm(card).at(0x3FFF), 0xFFFF) << card;
  const std::regex t111Size(
      R"(, 16/[56]/0\)\n\d+\. ID: [^\n]*\n\d+\. Branding: [^\n]*\n\d+\. MAC Address: [^\n]*\n)"
      R"(\d+\. EEPROM size: (\d+) words)");
  int t111s = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), t111Size);
       it != std::sregex_iterator(); ++it, ++t111s)
    EXPECT_EQ((*it)[1], "16384") << "the size the write probe finds";
  EXPECT_EQ(t111s, 2);
}

}  // namespace
}  // namespace tooltest
