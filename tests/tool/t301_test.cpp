// The tool beside a first-generation 10G card: every family is enumerated,
// and opening the T301 for its identity and EEPROM size changes neither its
// EEPROM nor its flash while the card beside it is updated.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "expected.h"
#include "hwxsim/t301.h"
#include "run.h"

namespace tooltest {
namespace {

std::vector<uint8_t> LittleEndianBytes(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> bytes;
  for (const uint16_t word : words) {
    bytes.push_back(static_cast<uint8_t>(word));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  return bytes;
}

using T301Beside = ToolTest;

TEST_F(T301Beside, TheCardIsUpdatedAndTheT301ListedWithoutAWrite) {
  const Outcome run = Tarn("t301-beside", {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Nvm("nic0")[0x15], 0x0210);

  const std::string log = File("update.log");
  EXPECT_THAT(log, ::testing::HasSubstr("3. ID: 1F3A/72A2/1F3A/0000\n"
                                        "3. Branding: Varek(R) T301 10 Gigabit SR Server Adapter\n"
                                        "3. MAC Address: 021F3A010000\n"
                                        "3. EEPROM size: 64 words\n"));
  EXPECT_EQ(Count(log, "Writing 1024 bytes at offset "), 16u);

  const uint8_t mac[6] = {0x02, 0x1F, 0x3A, 0x01, 0x00, 0x00};
  EXPECT_EQ(Blob("opt0.eeprom.bin"),
            LittleEndianBytes(hwxsim::T301EepromImage(HWX_T301_TXN17201_DEVICE_ID, mac)));
  std::vector<uint8_t> flash = LittleEndianBytes(MachineNvm("card-b"));
  flash.resize(128 * 1024, 0xFF);
  EXPECT_EQ(Blob("opt0.flash.bin"), flash);
  const std::string operations = File("operations.log");
  EXPECT_THAT(operations, ::testing::HasSubstr("device=nic0"));
  EXPECT_THAT(operations, ::testing::Not(::testing::HasSubstr("device=opt0")));
}

}  // namespace
}  // namespace tooltest
