// EEPROM detection through the size query, word and buffer access with their
// ranges, and the mapping of the shared code's answers.
#include <string>

#include "casenames.h"
#include "nvmlayertest.h"

namespace nvmlayer {
namespace {

// A card whose initialisation read no EEPROM word, so that the first size
// query runs the detection.
struct DetectionCase {
  std::string name;
  hwxsim::SpiEepromConfig part;
  bool badChecksum;
  bool writeProtected;
  uint64_t refusedWrites;  // WRITE commands the part refuses first
  UINT32 size;             // what the size query reports
  UINT16 addressBits;      // 0: not checked (no EEPROM found)
  BOOLEAN manuallyDetected;
  UINT32 semaphoreDelay;  // milliseconds after each release
};

class DetectionTest : public NvmLayerTest, public ::testing::WithParamInterface<DetectionCase> {};

TEST_P(DetectionTest, FindsThePartAndLeavesEveryWordAsItWas) {
  const DetectionCase& c = GetParam();
  std::vector<uint16_t> nvm = WithChecksum(Pattern(c.part.words, 0x2468));
  if (c.badChecksum) nvm[t312::kChecksumWord] ^= 0x0F0F;
  Build(nvm, c.part);
  model_->eeprom().SetWriteProtected(c.writeProtected);
  model_->eeprom().RefuseWrites(c.refusedWrites);

  HWX_ADAPTER_HANDLE handle = OpenUndetected(0);
  ASSERT_NE(handle, nullptr);
  UINT32 size = 1;
  EXPECT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, c.size);
  const HWX_EEPROM_INFORMATION& info = _HwxHandleToStructurePtr(handle)->EepromInfo;
  EXPECT_EQ(info.ManuallyDetected, c.manuallyDetected);
  if (c.addressBits != 0) {
    EXPECT_EQ(info.AddressBits, c.addressBits);
  }
  EXPECT_EQ(_HwxMerxHw(handle)->eeprom.semaphore_delay, c.semaphoreDelay);

  // Every trial word was put back, and the part's last word still reads.
  EXPECT_EQ(Eeprom(), nvm);
  for (const auto& [word, value] : LastWrites()) EXPECT_EQ(value, nvm[word]) << word;
  if (c.size == 0) return;
  UINT16 last = 0;
  EXPECT_EQ(HwxReadEeprom16(handle, c.size - 1, &last), HWX_STATUS_SUCCESS);
  EXPECT_EQ(last, nvm[c.size - 1]);
  EXPECT_EQ(HwxReadEeprom16(handle, c.size, &last), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
}

constexpr hwxsim::SpiEepromConfig kWide = {16384, 32, 16, 5 * kMillisecond};
constexpr hwxsim::SpiEepromConfig kSmallWide = {4096, 32, 16, 5 * kMillisecond};
constexpr hwxsim::SpiEepromConfig kNarrow = {256, 8, 8, 5 * kMillisecond};

INSTANTIATE_TEST_SUITE_P(
    Parts, DetectionTest,
    ::testing::Values(
        // The checksum validates: the stored settings are taken as they are.
        DetectionCase{"StoredSettingsWorkable", kWide, false, false, 0, 16384, 16, FALSE, 10},
        // A bad checksum: trial writes at the reported width, then the probe.
        DetectionCase{"BadChecksum", kWide, true, false, 0, 16384, 16, TRUE, 0},
        DetectionCase{"BadChecksumSmallPart", kSmallWide, true, false, 0, 4096, 16, TRUE, 0},
        DetectionCase{"BadChecksumNarrowPart", kNarrow, true, false, 0, 256, 8, TRUE, 0},
        // The trial at the reported size fails; the width's largest size works.
        DetectionCase{"FirstTrialRefused", kWide, true, false, 1, 16384, 16, TRUE, 0},
        // Both trials at the reported width fail: no write goes out with the
        // other width, which would land on unrelated words.
        DetectionCase{"ReportedWidthRefused", kWide, true, false, 2, 0, 0, FALSE, 0},
        // No trial word reads back: no EEPROM.
        DetectionCase{"NoWorkingAddressing", kWide, true, true, 0, 0, 0, FALSE, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(NvmLayerTest, ManualDetectionWithoutAWorkingModeReportsABadImage) {
  std::vector<uint16_t> nvm = Pattern(kWords, 0x1357);
  Build(nvm);
  model_->eeprom().SetWriteProtected(true);
  HWX_ADAPTER_HANDLE handle = OpenUndetected(0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxManuallyDetectEeprom(handle), HWX_STATUS_EEPROM_IMAGE_BAD);
  UINT16 word = 0;
  EXPECT_EQ(HwxReadEeprom16(handle, 0, &word), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(Eeprom(), nvm);
}

// A part with a bad checksum that hangs after one, two or three write cycles
// of the detection (the trial's write and restore, the probe's marker), in
// the cycle that follows: the probe cannot finish, so no size is guessed. The size stays unknown, and
// no word can be reached through it.
class HangingDetectionTest : public NvmLayerTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(HangingDetectionTest, LeavesTheSizeUnknown) {
  std::vector<uint16_t> nvm = WithChecksum(Pattern(kWords, 0x2468));
  nvm[t312::kChecksumWord] ^= 0x0F0F;
  Build(nvm);
  model_->eeprom().HangAfterCycles(GetParam());
  HWX_ADAPTER_HANDLE handle = OpenUndetected(0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxManuallyDetectEeprom(handle), HWX_STATUS_EEPROM_IMAGE_BAD);
  const HWX_EEPROM_INFORMATION& info = _HwxHandleToStructurePtr(handle)->EepromInfo;
  EXPECT_FALSE(info.ManuallyDetected);
  EXPECT_EQ(info.SizeInWords, 0u);
  UINT32 size = 1;
  EXPECT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0u);
  UINT16 word = 0;
  EXPECT_EQ(HwxReadEeprom16(handle, 0, &word), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(HwxWriteEepromBuffer16(handle, 0, 1, &word), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(model_->eeprom().busy());
}

INSTANTIATE_TEST_SUITE_P(CyclesBeforeTheHang, HangingDetectionTest, ::testing::Values(1, 2, 3),
                         [](const auto& info) {
                           return "After" + std::to_string(info.param) + "Cycles";
                         });

TEST_F(NvmLayerTest, WithoutEepromAccessTheSizeIsZeroAndNoWordIsReached) {
  Build(MappedNvm(0x1111));
  HWX_ADAPTER_HANDLE handle = Open(0, 0x40000000);
  ASSERT_NE(handle, nullptr);
  UINT32 size = 1;
  EXPECT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0u);
  UINT16 word = 0;
  EXPECT_EQ(HwxReadEeprom16(handle, 0, &word), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(HwxWriteEeprom16(handle, 0, 1), HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(HwxWriteEepromBuffer16(handle, 0, 1, &word), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(Writes().empty());
}

// Word and buffer indexes and counts at and past the end.
struct RangeCase {
  std::string name;
  bool write;
  bool buffer;
  UINT32 first;
  UINT32 count;
  HWX_STATUS status;
};

class RangeTest : public NvmLayerTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTest, AcceptsTheLastWordAndRefusesWhatFollows) {
  const RangeCase& c = GetParam();
  const std::vector<uint16_t> nvm = MappedNvm(0x2222);
  Build(nvm);
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  std::vector<UINT16> data(c.count + 1, 0x0BAD);
  HWX_STATUS status = 0;
  if (c.buffer)
    status = c.write ? HwxWriteEepromBuffer16(handle, c.first, c.count, data.data())
                     : HwxReadEepromBuffer16(handle, c.first, c.count, data.data());
  else
    status = c.write ? HwxWriteEeprom16(handle, c.first, data[0])
                     : HwxReadEeprom16(handle, c.first, data.data());
  EXPECT_EQ(status, c.status);
  if (status != HWX_STATUS_SUCCESS) {
    EXPECT_TRUE(Writes().empty());
  } else if (!c.write) {
    for (UINT32 n = 0; n < std::max(c.count, 1u); ++n) EXPECT_EQ(data[n], nvm[c.first + n]);
  } else {
    EXPECT_EQ(Word(c.first), 0x0BAD);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, RangeTest,
    ::testing::Values(
        RangeCase{"ReadLastWord", false, false, kWords - 1, 0, HWX_STATUS_SUCCESS},
        RangeCase{"ReadPastEnd", false, false, kWords, 0, HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE},
        RangeCase{"WriteLastWord", true, false, kWords - 1, 0, HWX_STATUS_SUCCESS},
        RangeCase{"WritePastEnd", true, false, kWords, 0, HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE},
        RangeCase{"ReadBufferEndingAtLastWord", false, true, kWords - 4, 4, HWX_STATUS_SUCCESS},
        RangeCase{"ReadBufferPastEnd", false, true, kWords - 4, 5, HWX_STATUS_INVALID_PARAMETER},
        RangeCase{"WriteBufferEndingAtLastWord", true, true, kWords - 4, 4, HWX_STATUS_SUCCESS},
        RangeCase{"WriteBufferPastEnd", true, true, kWords - 4, 5, HWX_STATUS_INVALID_PARAMETER},
        RangeCase{"WriteBufferOfNoWords", true, true, 0, 0, HWX_STATUS_INVALID_PARAMETER}),
    [](const auto& info) { return info.param.name; });

// The shared code's buffer answers as statuses.
MERX_STATUS sharedAnswer = 0;
MERX_STATUS AnswerBuffer(merx_hw*, UINT16, UINT16, UINT16*) { return sharedAnswer; }

struct AnswerCase {
  std::string name;
  bool write;
  MERX_STATUS shared;
  HWX_STATUS status;
};

class SharedAnswerTest : public NvmLayerTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(SharedAnswerTest, BecomesTheOperationsStatus) {
  const AnswerCase& c = GetParam();
  Build(MappedNvm(0x3333));
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  merx_eeprom_operations& ops = _HwxMerxHw(handle)->eeprom.ops;
  (c.write ? ops.write_buffer : ops.read_buffer) = AnswerBuffer;
  sharedAnswer = c.shared;
  UINT16 data[4] = {};
  EXPECT_EQ(c.write ? HwxWriteEepromBuffer16(handle, 0, 4, data)
                    : HwxReadEepromBuffer16(handle, 0, 4, data),
            c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SharedAnswerTest,
    ::testing::Values(
        AnswerCase{"ReadDone", false, MERX_SUCCESS, HWX_STATUS_SUCCESS},
        AnswerCase{"ReadEmptySlot", false, MERX_OP_NOT_AVAILABLE, HWX_STATUS_NOT_IMPLEMENTED},
        AnswerCase{"ReadFailed", false, MERX_ERR_EEPROM, HWX_STATUS_EEPROM_READ_FAILED},
        AnswerCase{"WriteDone", true, MERX_SUCCESS, HWX_STATUS_SUCCESS},
        AnswerCase{"WriteIntoProtectedRegion", true, MERX_ERR_EEPROM_PROTECTED_REGION,
                   HWX_STATUS_SUCCESS},
        AnswerCase{"WriteEmptySlot", true, MERX_OP_NOT_AVAILABLE, HWX_STATUS_NOT_IMPLEMENTED},
        AnswerCase{"WriteFailed", true, MERX_ERR_EEPROM, HWX_STATUS_EEPROM_WRITE_FAILURE}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace nvmlayer
