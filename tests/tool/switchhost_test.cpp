// End to end with two switch-host cards beside the card: the tool opens
// every device with the flash flag, updates only the card, and leaves both
// switch hosts' flash bytes and the DataFlash's page size as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "expected.h"
#include "run.h"

namespace tooltest {
namespace {

std::vector<uint8_t> FlashWith(uint32_t offset, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> flash(0x100000, 0xFF);
  for (size_t index = 0; index < bytes.size(); ++index) flash[offset + index] = bytes[index];
  return flash;
}

class WithSwitchHost : public ToolTest {};

TEST_F(WithSwitchHost, TheCardIsUpdatedAndTheSwitchHostFlashIsUntouched) {
  const Outcome run = Tarn("with-switch-host", {"-auto"}, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(File("update.log"), ::testing::HasSubstr("Of these, 1 need(s) updating.\n"));
  EXPECT_EQ(Nvm("nic0"), UpdatedCard(MachineNvm("card-a"), kKeptOfCardA));
  EXPECT_TRUE(Blob("swnor.flash.bin") == FlashWith(0, {1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(Blob("swdf.flash.bin") == FlashWith(600, {9, 10, 11, 12}));
  // 528-byte pages now and after the next power cycle: no page-size command.
  EXPECT_TRUE(Blob("swdf.pagesize.bin") == std::vector<uint8_t>{0});
}

}  // namespace
}  // namespace tooltest
