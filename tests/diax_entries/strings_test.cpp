// Test names and status strings.
#include <cstring>
#include <set>
#include <string>

#include "entrytest.h"

namespace entrytest {
namespace {

TEST(TestNameTest, TheTableIsSearchedFromTheTop) {
  // Id 31 has two rows, as the next test shows, so this name depends on the search taking the
  // first one. Ids 9 and 62 have no row and get the fallback text.
  EXPECT_STREQ(DiaxGetTestNameString(31), "RX Filters");
  EXPECT_STREQ(DiaxGetTestNameString(9), "Unknown");
  EXPECT_STREQ(DiaxGetTestNameString(62), "Unknown");
  EXPECT_STREQ(DiaxGetTestNameString(16), "Varek(R) MRX");
  EXPECT_STREQ(DiaxGetTestNameString(65), "PCS PHY Loopback");
  EXPECT_STREQ(DiaxGetTestNameString(0xFFFFFFFF), "Unknown");
}

TEST(TestNameTest, EveryRowHasANameAndOnly31StandsTwice) {
  std::set<UINT32> ids;
  std::set<UINT32> twice;
  for (const DIAX_TEST_NAME& row : DiaxTestNameString) {
    ASSERT_NE(row.Name, nullptr);
    EXPECT_GT(std::strlen(row.Name), 0u);
    // insert reports false in second when the id is already in the set, so twice collects the
    // repeated ids.
    if (!ids.insert(row.TestId).second) twice.insert(row.TestId);
  }
  EXPECT_EQ(twice, std::set<UINT32>{31});
  // The last row carries the end id. The loop above covers it as well, so it needs a name that is
  // not empty.
  EXPECT_EQ(DiaxTestNameString[DIAX_TEST_NAME_ROWS - 1].TestId, DIAX_TEST_NAME_END);
  for (UINT32 unnamed : {9u, 10u, 49u, 50u, 51u, 52u, 53u, 54u, 62u, 63u, 66u})
    EXPECT_EQ(ids.count(unnamed), 0u) << unnamed;
}

class StatusStringTest : public platformtest::PlatformTest {};

TEST_F(StatusStringTest, ABufferAsLongAsTheTextHasNoRoomForItsTerminator) {
  const std::string text = "Not Implemented";
  ASSERT_STREQ(HwxGetStatusCodeDescription(HWX_STATUS_NOT_IMPLEMENTED), text.c_str());
  char buffer[32];
  // The filling makes any byte that the entry leaves alone recognisable.
  std::memset(buffer, 'x', sizeof(buffer));
  // The text has 15 characters. With a length of 15 the entry writes 14 of them and the
  // terminator, and reports 16 as the length needed.
  UINT32 length = static_cast<UINT32>(text.size());
  EXPECT_EQ(DiaxGetStatusCodeString(HWX_STATUS_NOT_IMPLEMENTED, buffer, &length),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(length, text.size() + 1);
  EXPECT_EQ(std::string(buffer), text.substr(0, text.size() - 1));
  EXPECT_EQ(buffer[text.size()], 'x');  // nothing written past the given length

  length = static_cast<UINT32>(text.size() + 1);
  EXPECT_EQ(DiaxGetStatusCodeString(HWX_STATUS_NOT_IMPLEMENTED, buffer, &length), 0u);
  EXPECT_EQ(std::string(buffer), text);
  EXPECT_EQ(length, text.size() + 1);
}

TEST_F(StatusStringTest, WithoutABufferOnlyTheLengthIsAnswered) {
  UINT32 length = 0;
  // The length needed is reported through the same variable that held the 0, so a caller can ask
  // first and allocate afterwards.
  EXPECT_EQ(DiaxGetStatusCodeString(HWX_STATUS_NOT_IMPLEMENTED, nullptr, &length),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(length, std::strlen("Not Implemented") + 1);
  char buffer[4] = {'x', 'x', 'x', 'x'};
  length = 0;
  EXPECT_EQ(DiaxGetStatusCodeString(HWX_STATUS_NOT_IMPLEMENTED, buffer, &length),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(buffer[0], 'x');  // a length of 0 receives nothing
  EXPECT_EQ(DiaxGetStatusCodeString(HWX_STATUS_NOT_IMPLEMENTED, buffer, nullptr), 1u);
}

TEST_F(StatusStringTest, ACodeWithoutTextAnswersStringNotFoundAndAnEmptyString) {
  char buffer[8] = {'x', 'x'};
  UINT32 length = sizeof(buffer);
  EXPECT_EQ(DiaxGetStatusCodeString(0xC86B7FFF, buffer, &length), kStringNotFound);
  EXPECT_EQ(buffer[0], '\0');
  // For a code without text the length keeps the 8 that was passed in.
  EXPECT_EQ(length, sizeof(buffer));
  EXPECT_STREQ(HwxGetStatusCodeDescription(kStringNotFound),
               "String was not found in string table");
}

}  // namespace
}  // namespace entrytest
