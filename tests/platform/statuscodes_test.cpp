// The status-code table: its pre-filled rows, HwxMakeCode and the lookup.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hwx/hwxcodes.h"
#include "hwxcodes_i.h"

namespace {

// Registrations stay in the process-wide table; each test gets it back as the
// program starts.
class StatusCodesTest : public ::testing::Test {
 protected:
  // GoogleTest calls this even after an ASSERT has left the test body, so a failing test does not
  // pass its rows on.
  void TearDown() override { Global_CodeStruct = saved_; }

 private:
  // A copy of the whole table, taken when the fixture is built and so before the test body
  // registers anything.
  std::array<HWX_CODE_STRUCT, HWX_CODE_TABLE_ROWS> saved_ = Global_CodeStruct;
};

TEST_F(StatusCodesTest, PrefilledRowsAreCompleteAndUnique) {
  std::set<HWX_STATUS> seen;
  for (const HWX_CODE_TEXT& code : Global_PrefilledCodes) {
    SCOPED_TRACE(::testing::Message() << std::hex << code.Status);
    // The second member of the result of insert is false when the value was already in the set.
    EXPECT_TRUE(seen.insert(code.Status).second) << "duplicate value";
    ASSERT_NE(code.Text, nullptr);
    EXPECT_NE(std::string(code.Text), "");
    // Severity 3 errors, except the three notices that begin 0x086A.
    const HWX_STATUS high = code.Status & 0xFFFF0000;
    EXPECT_TRUE(high == 0xC86A0000 || high == 0x086A0000);
  }
  EXPECT_EQ(seen.size(), 146u);
}

TEST_F(StatusCodesTest, TableStartsWithThePrefilledRowsInOrder) {
  for (UINT32 row = 0; row < HWX_CODE_TABLE_ROWS; ++row) {
    SCOPED_TRACE(row);
    const HWX_CODE_STRUCT& entry = Global_CodeStruct[row];
    // Rows 0 to 145 hold the pre-filled codes; the rest are free and must be zero, since the
    // lookup of a new value depends on finding them unused.
    if (row < HWX_PREFILLED_CODE_ROWS) {
      EXPECT_EQ(entry.InUse, 1);
      EXPECT_EQ(entry.Status, Global_PrefilledCodes[row].Status);
      EXPECT_STREQ(entry.Text, Global_PrefilledCodes[row].Text);
    } else {
      EXPECT_EQ(entry.InUse, 0);
      EXPECT_EQ(entry.Status, 0u);
    }
  }
  EXPECT_EQ(Global_CodeStruct[0].Status, 0xC86A0002u);
  EXPECT_EQ(Global_CodeStruct[145].Status, 0xC86A1010u);
}

TEST_F(StatusCodesTest, DescriptionsOfKnownAndUnknownCodes) {
  const struct {
    // The pre-filled rows all begin 0xC86A or 0x086A, so the texts for 0 and 1 do not come from
    // them. Two values may share one text, as 0xC86A202A and 0xC86A202D do; only the values are
    // unique.
    HWX_STATUS status;
    const char* text;  // nullptr: no row holds the value
  } cases[] = {
      {0, "Success"},
      {1, "A parameter was invalid"},
      {0xC86A0003, "Not Implemented"},
      {0xC86A8009, "Access Denied"},
      {0xC86A202A, "Failed to calculate Manageability CRC/Checksum."},
      {0xC86A202D, "Failed to calculate Manageability CRC/Checksum."},
      {0x086A200E, "Flash ID is unknown"},
      {0xC86A200E, nullptr},  // the severity is part of the value
      {0xC86A1010, "Host interface send command failed"},
      {0xC86A4001, nullptr},
      {0xC86B8002, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.status);
    if (c.text == nullptr)
      EXPECT_EQ(HwxGetStatusCodeDescription(c.status), nullptr);
    else
      EXPECT_STREQ(HwxGetStatusCodeDescription(c.status), c.text);
  }
}

TEST_F(StatusCodesTest, MakeCodeBuildsValues) {
  const struct {
    // The severity fills the top two bits, 0x086 the fixed middle, then come four bits of facility
    // and 16 of code: 3, 0xA and 0x2001 give 0xC0000000 + 0x08600000 + 0xA0000 + 0x2001 =
    // 0xC86A2001.
    UINT32 severity, facility, code;
    HWX_STATUS expected;
  } cases[] = {
      {3, 0xA, 0x2001, 0xC86A2001},
      {3, 0xB, 0x8002, 0xC86B8002},
      {1, 0xB, 0x701A, 0x486B701A},
      {0, 0xA, 0x200E, 0x086A200E},
      {0, 0xB, 0, 0},  // severity and code 0: 0 whatever the facility
      {0, 0, 1, 0x08600001},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HwxMakeCode(c.severity, c.facility, c.code, "text"), c.expected)
        << c.severity << " " << c.facility << " " << c.code;
}

TEST_F(StatusCodesTest, MakeCodeRegistersNewTextsOnce) {
  EXPECT_EQ(HwxMakeCode(3, 0xB, 0x8002, "Interrupt test failed"), 0xC86B8002u);
  EXPECT_STREQ(HwxGetStatusCodeDescription(0xC86B8002), "Interrupt test failed");
  // The first free row follows directly after the 146 pre-filled ones.
  EXPECT_EQ(Global_CodeStruct[146].Status, 0xC86B8002u);

  // A value registered twice keeps its first text; a pre-filled value keeps
  // its own.
  HwxMakeCode(3, 0xB, 0x8002, "Another text");
  EXPECT_STREQ(HwxGetStatusCodeDescription(0xC86B8002), "Interrupt test failed");
  HwxMakeCode(3, 0xA, 0x2001, "Some other text");
  EXPECT_STREQ(HwxGetStatusCodeDescription(0xC86A2001), "Adapter handle is invalid");
  // Neither repeated registration used up a row, so 147 is still free.
  EXPECT_EQ(Global_CodeStruct[147].InUse, 0);

  // Zero is never registered: an empty row already holds it.
  EXPECT_EQ(HwxMakeCode(0, 0xB, 0, "Zero"), 0u);
  EXPECT_EQ(Global_CodeStruct[147].InUse, 0);
  EXPECT_STREQ(HwxGetStatusCodeDescription(0), "Success");
}

TEST_F(StatusCodesTest, FullTableReturnsValuesWithoutText) {
  const UINT32 freeRows = HWX_CODE_TABLE_ROWS - HWX_PREFILLED_CODE_ROWS;
  ASSERT_EQ(freeRows, 854u);
  // Every code from 0 to 853 gives a new value, so each call takes one row. Code 0 counts too,
  // because severity 1 keeps its value from being zero.
  for (UINT32 code = 0; code < freeRows; ++code)
    ASSERT_EQ(HwxMakeCode(1, 0xB, code, "filler"), 0x486B0000u + code);
  // The value in the last row, 0x486B0000 + 853 = 0x486B0355: the table can be filled to its end.
  EXPECT_STREQ(HwxGetStatusCodeDescription(0x486B0000u + freeRows - 1), "filler");

  // A full table costs only the description; the value is built and returned as before.
  EXPECT_EQ(HwxMakeCode(3, 0xB, 0x7777, "late"), 0xC86B7777u);
  EXPECT_EQ(HwxGetStatusCodeDescription(0xC86B7777), nullptr);
  // A pre-filled text is still found, so the late registration did not push it out.
  EXPECT_STREQ(HwxGetStatusCodeDescription(0xC86A8017), "JX driver cannot be loaded.");
}

}  // namespace
