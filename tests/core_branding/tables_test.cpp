// The branding tables the library carries, and the lookup rule on a table
// built to show each part of it.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "branding_i.h"
#include "hwx/hwx.h"
#include "module8/module8.h"
#include "module9/module9.h"

namespace {

// Ties a table to the label that SCOPED_TRACE prints, so that a failed check says which product's
// table it came from.
struct NamedTable {
  const char* name;
  HWX_BRANDING_TABLE rows;
};

// A table listed here gets all the row checks of the loop in the first test. The name of its
// default row is checked apart from the loop, one line for each table.
const NamedTable kProductTables[] = {
    {"generic", Global_GenericAdapterLookupTable},
    {"module 8", Global_Module8AdapterLookupTable},
    {"module 9", Global_Module9AdapterLookupTable},
};

// TRUE when every device that row b names is matched first by row a.
bool Covers(const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& a, const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& b) {
  // The wildcards count on the side of row a alone. A row with any revision covers the same row
  // with revision 3, but a row with revision 3 does not cover one with any revision. Vendor and
  // Device have no wildcard here, which agrees with the lookup test below, where 0xFFFF is matched
  // exactly.
  return a.Vendor == b.Vendor && a.Device == b.Device &&
         (a.SubVendor == HWX_ANY_SUBSYSTEM_ID || a.SubVendor == b.SubVendor) &&
         (a.SubDevice == HWX_ANY_SUBSYSTEM_ID || a.SubDevice == b.SubDevice) &&
         (a.Revision == HWX_ANY_REVISION_ID || a.Revision == b.Revision);
}

TEST(BrandingTablesTest, EveryRowIsCompleteAndReachableAndTheDefaultIsLast) {
  for (const NamedTable& table : kProductTables) {
    SCOPED_TRACE(table.name);
    ASSERT_FALSE(table.rows.empty());
    for (size_t i = 0; i < table.rows.size(); ++i) {
      const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& row = table.rows[i];
      SCOPED_TRACE("row " + std::to_string(i));
      // ASSERT leaves the test on a null name, because strlen on the next line and the std::string
      // built further down both need a real pointer.
      ASSERT_NE(row.AdapterName, nullptr);
      EXPECT_GT(strlen(row.AdapterName), 0u);
      EXPECT_NE(row.MacTypeString, nullptr);
      // The first matching row wins, so a general row placed before a special one would make the
      // special one unreachable. Comparing with every earlier row also catches plain duplicates.
      for (size_t earlier = 0; earlier < i; ++earlier)
        EXPECT_FALSE(Covers(table.rows[earlier], row)) << "hidden behind row " << earlier;
    }
    const ADAPTER_NAME_LOOKUP_TABLE_ENTRY& last = table.rows.back();
    EXPECT_EQ(last.Vendor, 0xFFFF);
    EXPECT_EQ(last.Device, 0xFFFF);
    EXPECT_EQ(last.SubVendor, HWX_ANY_SUBSYSTEM_ID);
    EXPECT_EQ(last.SubDevice, HWX_ANY_SUBSYSTEM_ID);
    EXPECT_EQ(last.Revision, HWX_ANY_REVISION_ID);
    // The bound i + 1 leaves out the default row, whose name has no maker. With start position 0,
    // rfind can match at the front or not at all, so a result of 0 means that the name starts with
    // the prefix.
    for (size_t i = 0; i + 1 < table.rows.size(); ++i)
      EXPECT_EQ(std::string(table.rows[i].AdapterName).rfind("Varek(R) ", 0), 0u)
          << "row " << i << " names a product of the maker";
  }
  EXPECT_STREQ(Global_GenericAdapterLookupTable.back().AdapterName, "Unknown Device");
  EXPECT_STREQ(Global_Module8AdapterLookupTable.back().AdapterName, "Unknown Device");
  EXPECT_STREQ(Global_Module9AdapterLookupTable.back().AdapterName, "Unknown Device");
}

constexpr UINT16 kVendor = 0x1234;
constexpr UINT16 kAny16 = HWX_ANY_SUBSYSTEM_ID;
constexpr UINT8 kAny8 = HWX_ANY_REVISION_ID;

// Sets the fields that the lookup compares and the name, and fills the rest with zeros and an
// empty string. It is constexpr so that the tables below can be constants.
constexpr ADAPTER_NAME_LOOKUP_TABLE_ENTRY Row(UINT16 vendor, UINT16 device, UINT16 subVendor,
                                              UINT16 subDevice, UINT8 revision, const CHAR* name) {
  return {vendor, device, subVendor, subDevice, revision, 0, 0, name, ""};
}

// Each row shows one part of the rule; the rows after it would match too.
constexpr std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, 9> kTable = {
    Row(kVendor, 0x0001, 0x0011, 0x0021, 3, "exact"),
    Row(kVendor, 0x0001, 0x0011, 0x0021, kAny8, "any revision"),
    Row(kVendor, 0x0001, 0x0011, kAny16, 3, "any subsystem device"),
    Row(kVendor, 0x0001, kAny16, 0x0021, 3, "any subsystem vendor"),
    Row(kVendor, 0x0001, kAny16, kAny16, kAny8, "any variant"),
    Row(kVendor, 0x0002, kAny16, kAny16, kAny8, nullptr),  // names nothing
    Row(kVendor, 0x0002, kAny16, kAny16, kAny8, "hidden by the unnamed row"),
    Row(0xFFFF, 0x0003, kAny16, kAny16, kAny8, "vendor 0xFFFF"),
    Row(0xFFFF, 0xFFFF, kAny16, kAny16, kAny8, "default"),
};

// Each identity differs from the one an earlier row wants in as little as possible. Revision 4
// fails the "exact" row and falls to "any revision"; subsystem device 0x0022 fails both of these
// and falls to "any subsystem device".
TEST(BrandingLookupTest, FirstMatchingRowWithWildcardsOnlyInSubsystemsAndRevision) {
  struct Case {
    HWX_ADAPTER_VENDOR_INFO identity;
    const char* name;
  };
  const Case cases[] = {
      {{kVendor, 0x0001, 0x0011, 0x0021, 3}, "exact"},
      {{kVendor, 0x0001, 0x0011, 0x0021, 4}, "any revision"},
      {{kVendor, 0x0001, 0x0011, 0x0022, 3}, "any subsystem device"},
      {{kVendor, 0x0001, 0x0012, 0x0021, 3}, "any subsystem vendor"},
      {{kVendor, 0x0001, 0x0012, 0x0022, 4}, "any variant"},
      {{kVendor, 0x0002, 0, 0, 0}, "default"},  // the first match names nothing
      {{kVendor, 0x0003, 0, 0, 0}, "default"},  // 0xFFFF is no vendor wildcard
      {{0x1235, 0x0001, 0x0011, 0x0021, 3}, "default"},
      {{0xFFFF, 0x0003, 0, 0, 0}, "vendor 0xFFFF"},  // matched exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No expected name is 99 characters long, so a lookup that leaves the length unwritten fails
    // the check below.
    UINT32 length = 99;
    const CHAR* name = _HwxLookupBrandingString(&c.identity, &length, kTable);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(length, strlen(c.name));
  }
}

TEST(BrandingLookupTest, DefaultRowWithoutNameGivesNoName) {
  constexpr std::array<ADAPTER_NAME_LOOKUP_TABLE_ENTRY, 2> table = {
      Row(kVendor, 0x0001, kAny16, kAny16, kAny8, "named"),
      Row(0xFFFF, 0xFFFF, kAny16, kAny16, kAny8, nullptr),
  };
  // Device 0x0002 differs from the 0x0001 of the named row, which leaves the unnamed default.
  const HWX_ADAPTER_VENDOR_INFO other = {kVendor, 0x0002, 0, 0, 0};
  UINT32 length = 99;
  EXPECT_EQ(_HwxLookupBrandingString(&other, &length, table), nullptr);
  EXPECT_EQ(length, 99u) << "no name, no length";

  // The buffer starts full of text, so the empty string can only come from the call. The length
  // goes in as the capacity, 8, and comes back as the length of the text, 0. Where the lookup
  // answers null, this function answers success with an empty name.
  CHAR buffer[8] = "xxxxxxx";
  length = sizeof buffer;
  EXPECT_EQ(_HwxGetDeviceBrandingStringFromVendorInfoTable(&other, buffer, &length, table),
            HWX_STATUS_SUCCESS);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(length, 0u);
}

}  // namespace
