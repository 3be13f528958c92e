// The update tool's road through module 3: enumeration of both functions,
// the size query and the report words, then the chunked write of a whole
// image at function 0 and the checksum update, on a card with a valid and
// one with a bad checksum.
#include <string>

#include "nvmlayertest.h"

namespace nvmlayer {
namespace {

constexpr UINT32 kChunkWords = 1024;
constexpr UINT32 kReportWords[] = {0x195, 0x196, 0x15, 0x29};

struct RoadCase {
  std::string name;
  bool badChecksum;
  // Whether enumeration may detect the EEPROM by trial writes, each of which
  // must be undone.
  bool trialWrites;
};

class ToolRoadTest : public NvmLayerTest, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(ToolRoadTest, WritesExactlyTheImageAndLeavesTheCardAloneUntilThen) {
  std::vector<uint16_t> original = MappedNvm(0x1234);
  if (GetParam().badChecksum) original[t312::kChecksumWord] ^= 0x5A5A;
  Build(original);

  for (UINT32 function : {0u, 1u}) {
    HWX_ADAPTER_HANDLE handle = Open(function);
    ASSERT_NE(handle, nullptr);
    UINT32 size = 0;
    EXPECT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
    EXPECT_EQ(size, kWords);
    for (UINT32 word : kReportWords) {
      UINT16 value = 0;
      EXPECT_EQ(HwxReadEeprom16(handle, word, &value), HWX_STATUS_SUCCESS);
      EXPECT_EQ(value, original[word]) << word;
    }
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  }
  EXPECT_EQ(Eeprom(), original);
  EXPECT_EQ(Writes().empty(), !GetParam().trialWrites);
  for (const auto& [word, value] : LastWrites()) EXPECT_EQ(value, original[word]) << word;
  machine_.log().Clear();

  std::vector<uint16_t> image = MappedNvm(0x0777);
  image[t312::kChecksumWord] = 0;
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  for (UINT32 chunk = 0; chunk < kWords / kChunkWords; ++chunk)
    ASSERT_EQ(HwxWriteEepromBuffer16(handle, chunk * kChunkWords, kChunkWords,
                                     image.data() + chunk * kChunkWords),
              HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxValidateEepromChecksum(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);

  image = WithChecksum(image);
  EXPECT_EQ(Eeprom(), image);
  // Every word was written, and the last value each one got is the image's.
  const std::map<uint64_t, uint64_t> last = LastWrites();
  EXPECT_EQ(last.size(), kWords);
  for (const auto& [word, value] : last) {
    ASSERT_LT(word, kWords);
    EXPECT_EQ(value, image[word]) << word;
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, ToolRoadTest,
                         ::testing::Values(RoadCase{"ValidChecksum", false, false},
                                           RoadCase{"BadChecksum", true, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace nvmlayer
