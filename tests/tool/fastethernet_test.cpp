// The tool beside the 10/100 family: it lists the 10/100 cards with their
// EEPROM sizes while it updates the card, and opening them and asking their
// size changes no EEPROM word and no flash byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "expected.h"
#include "run.h"

namespace tooltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The words the machine file gives a 10/100 card: the first ones and the last,
// the rest erased.
std::vector<uint16_t> TenHundredWords(uint32_t size, const std::vector<uint16_t>& first, uint16_t last) {
  std::vector<uint16_t> words(size, 0xFFFF);
  std::copy(first.begin(), first.end(), words.begin());
  words.back() = last;
  return words;
}

TEST_F(ToolTest, TenHundredCardsAreListedAndLeftAsTheyWere) {
  const Outcome run = Tarn("fast-ethernet", {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "");
  const std::string log = File("update.log");
  EXPECT_THAT(log, HasSubstr("3. ID: 1F3A/0F10/1F3A/0000\n"));
  EXPECT_THAT(log, HasSubstr("3. MAC Address: 021F3A001001\n"));
  EXPECT_THAT(log, HasSubstr("3. EEPROM size: 64 words\n"));
  EXPECT_THAT(log, HasSubstr("4. ID: 1F3A/0F52/1F3A/0001\n"));
  EXPECT_THAT(log, HasSubstr("4. EEPROM size: 256 words\n"));
  EXPECT_THAT(log, HasSubstr("Checksum updated.\n"));

  EXPECT_TRUE(SameWords(Nvm("lan0"), TenHundredWords(64, {0x1F02, 0x003A, 0x0110, 0x0000}, 0x7A81)));
  EXPECT_TRUE(SameWords(Nvm("lan1"), TenHundredWords(256, {0x1F02, 0x003A, 0x0210, 0x0800}, 0x1234)));
  std::vector<uint8_t> flash(0x20000, 0xFF);
  const std::vector<uint8_t> image = {0x55, 0xAA, 0x10, 0x20};
  std::copy(image.begin(), image.end(), flash.begin());
  EXPECT_EQ(Blob("lan1.flash.bin"), flash);

  const std::string operations = File("operations.log");
  EXPECT_THAT(operations, HasSubstr("device=nic0 function=-1 kind=eeprom-write "));
  EXPECT_THAT(operations, Not(HasSubstr("device=lan0")));
  EXPECT_THAT(operations, Not(HasSubstr("device=lan1")));
}

}  // namespace
}  // namespace tooltest
