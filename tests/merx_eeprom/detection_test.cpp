// Page-size detection: only a size the read-back explains is taken, and the
// words the trial changed are put back where the caller's write will not
// cover them.
#include <gtest/gtest.h>

#include "eepromtest.h"

namespace merxeeprom {
namespace {

struct DetectionCase {
  uint32_t pageWords;
  UINT16 offset;
  UINT16 detected;
};

class MerxDetectionTest : public MerxEepromTest,
                          public ::testing::WithParamInterface<DetectionCase> {};

TEST_P(MerxDetectionTest, TheSizeTheReadBackExplains) {
  const DetectionCase test = GetParam();
  BuildPart(16384, test.pageWords);
  ASSERT_EQ(merx_init_eeprom_params(&hw_), MERX_SUCCESS);
  ASSERT_EQ(merx_detect_eeprom_page_size_generic(&hw_, test.offset), MERX_SUCCESS);
  EXPECT_EQ(hw_.eeprom.word_page_size, test.detected);
  // Below the offset nothing the trial wrapped onto stays changed.
  const uint32_t window = test.offset & ~127u;
  EXPECT_EQ(Words(window, test.offset - window), Original(window, test.offset - window));
  ExpectSemaphoresFree();
}

INSTANTIATE_TEST_SUITE_P(Parts, MerxDetectionTest,
                         ::testing::Values(DetectionCase{1, 0, 1}, DetectionCase{8, 0, 8},
                                           DetectionCase{32, 256, 32}, DetectionCase{128, 0, 128},
                                           // Bursts that end at 128-word boundaries never cross a
                                           // larger page.
                                           DetectionCase{256, 0, 128},
                                           // From mid-page the first burst wraps onto words below
                                           // the offset.
                                           DetectionCase{8, 100, 8}, DetectionCase{32, 1000, 32}),
                         [](const auto& info) {
                           const DetectionCase& c = info.param;
                           return "Page" + std::to_string(c.pageWords) +
                                  (c.offset != 0 ? "From" + std::to_string(c.offset) : "");
                         });

TEST_F(MerxEepromTest, AnUnexplainedTrialIsUndoneAndLeavesSingleWords) {
  BuildPart(16384, 32);
  ASSERT_EQ(merx_init_eeprom_params(&hw_), MERX_SUCCESS);
  // The first of the trial's two bursts is refused, the second lands.
  model().eeprom().RefuseWrites(1);
  ASSERT_EQ(merx_detect_eeprom_page_size_generic(&hw_, 64), MERX_SUCCESS);
  EXPECT_EQ(hw_.eeprom.word_page_size, 0);
  EXPECT_EQ(Words(0, 256), Original(0, 256));
  // 32 trial words landed (one page of 128-159) and were put back one by one.
  const std::vector<hwxsim::Operation> writes = EepromWrites();
  ASSERT_EQ(writes.size(), 64u);
  for (size_t i = 32; i < writes.size(); ++i)
    EXPECT_EQ(writes[i].value, Original(static_cast<uint32_t>(writes[i].address), 1)[0]);
  ExpectSemaphoresFree();
}

TEST_F(MerxEepromTest, ADetectionThatCannotWriteIsReportedAndWritesNothing) {
  BuildPart(16384, 32);
  model().HoldSemaphore(t312::kSwFwSync, 0x1 << t312::kFirmwareShift, t312::kForever);
  std::vector<UINT16> image = Pattern(1024, 0x0F0F);
  EXPECT_EQ(merx_write_eeprom_buffer(&hw_, 0, 1024, image.data()), MERX_ERR_SWFW_SYNC);
  EXPECT_EQ(hw_.eeprom.word_page_size, 0);
  EXPECT_TRUE(EepromWrites().empty());
  EXPECT_EQ(Words(0, 1024), Original(0, 1024));
}

TEST_F(MerxEepromTest, SmallWritesNeverDetectAndGoWordByWord) {
  BuildPart(16384, 32);
  std::vector<UINT16> words = Pattern(128, 0x7777);
  ASSERT_EQ(merx_write_eeprom_buffer(&hw_, 40, 128, words.data()), MERX_SUCCESS);
  EXPECT_EQ(hw_.eeprom.word_page_size, 0);
  EXPECT_EQ(Words(40, 128), words);
  EXPECT_EQ(EepromWrites().size(), 128u);
}

}  // namespace
}  // namespace merxeeprom
