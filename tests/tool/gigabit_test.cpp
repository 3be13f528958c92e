// The tool beside every kind of 1G port: it updates the card and lists the
// 1G ports, and enumerating and sizing them programs, erases and commits
// nothing on them.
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

  // No flash byte programmed or erased, no shadow-RAM word written (so no
  // commit) on any 1G port. The only EEPROM writes are the size probe's on
  // the two T111s whose NVM does not name its size: the last word marked
  // and put back.
  const std::string operations = File("operations.log");
  const std::regex lanChange(
      R"(device=lan\d+ function=-?\d+ kind=(flash-program|flash-erase|shadow-write))");
  EXPECT_FALSE(std::regex_search(operations, lanChange));
  const std::regex lanWrite(
      R"(device=(lan\d+) function=-1 kind=eeprom-write bar=-1 address=(0x[0-9a-f]+))");
  for (auto it = std::sregex_iterator(operations.begin(), operations.end(), lanWrite);
       it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE((*it)[1] == "lan5" || (*it)[1] == "lan6") << (*it)[1];
    EXPECT_EQ((*it)[2], "0x3fff");
  }
  for (const char* card : {"lan5", "lan6"}) EXPECT_EQ(Nvm(card).at(0x3FFF), 0xFFFF) << card;
}

}  // namespace
}  // namespace tooltest
