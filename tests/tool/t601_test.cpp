// End to end with the module-4 family beside the card: the tool lists and
// opens the T601 ports, updates only the card, and leaves both T601s'
// EEPROM and flash exactly as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "expected.h"
#include "hwxsim/t601.h"
#include "run.h"

namespace tooltest {
namespace {

using ::testing::HasSubstr;

// The blobs' bytes as the machine file builds them.
std::vector<uint8_t> EepromBytes(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> bytes;
  for (const uint16_t word : words) {
    bytes.push_back(static_cast<uint8_t>(word));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  return bytes;
}

class WithT601 : public ToolTest {};

TEST_F(WithT601, TheCardIsUpdatedAndTheT601sNvmIsUntouched) {
  const Outcome run = Tarn("with-t601", {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "");
  const std::string log = File("update.log");
  EXPECT_THAT(log, HasSubstr("ID: 1F3B/7601/1F3B/0001\n"));
  EXPECT_THAT(log, HasSubstr("Of these, 1 need(s) updating.\n"));
  EXPECT_EQ(Nvm("nic0"), UpdatedCard(MachineNvm("card-a"), kKeptOfCardA));

  std::vector<uint8_t> flash(0x100000, 0xFF);
  for (uint8_t byte = 0; byte < 8; ++byte) flash[byte] = static_cast<uint8_t>(byte + 1);
  EXPECT_TRUE(Blob("t601.eeprom.bin") == EepromBytes(hwxsim::T601ChainImage({})));
  EXPECT_TRUE(Blob("t601.flash.bin") == flash);
  EXPECT_TRUE(Blob("blank.eeprom.bin") == std::vector<uint8_t>(2048, 0xFF));
  EXPECT_TRUE(Blob("blank.flash.bin") == std::vector<uint8_t>(0x100000, 0xFF));
}

}  // namespace
}  // namespace tooltest
