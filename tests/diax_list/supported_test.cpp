// The tests a node supports: the family's list with the preconfigured
// loopback added, the driverless list, and the 10G family's choice of its
// preferred loopback mode from that list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "linux/library/linuxlibraryos_i.h"
#include "listtest.h"

namespace {

using listtest::family;
using listtest::ListTest;
using testing::ElementsAreArray;

using platformtest::kToolFlags;

// The family's supported-test list, answered as every family's slot 78
// does: at most *count ids written, *count set to the whole number.
std::vector<UINT32> familyTests;

// The caller passes its capacity in count and gets the whole number back, even when not everything
// fitted. With the ids 5, 1, 2 and a capacity of 2 it writes 5 and 1, sets count to 3 and returns
// HWX_STATUS_NOT_ENOUGH_SPACE.
HWX_STATUS ListFamilyTests(DIAX_ADAPTER_NODE*, UINT32* count, UINT32* list) {
  // Read before count is overwritten with the whole number below.
  const UINT32 capacity = *count;
  std::copy_n(familyTests.begin(), std::min<size_t>(capacity, familyTests.size()), list);
  *count = static_cast<UINT32>(familyTests.size());
  return familyTests.size() > capacity ? HWX_STATUS_NOT_ENOUGH_SPACE : HWX_STATUS_SUCCESS;
}

// The library's normal mode, as with the kernel driver loaded: only then is
// the family asked for its list.
class NormalMode {
 public:
  // The destructor sets the mode to 0 and not to what it was before, so these objects must not be
  // nested.
  NormalMode() { Global_OsVariables.JxDriverMode = 1; }
  ~NormalMode() { Global_OsVariables.JxDriverMode = 0; }
};

class SupportedTest : public ListTest {
 protected:
  // An open T312 node whose supported-test slot lists familyTests.
  DIAX_ADAPTER_NODE* Open() {
    DIAX_ADAPTER_NODE* node = Claimed();
    // EXPECT rather than ASSERT, since a function that returns a value cannot use the fatal form.
    EXPECT_EQ(DiaxInitializeAdapter(kToolFlags, node), HWX_STATUS_SUCCESS);
    // Replaced only after the open, because initialisation rebuilds the table and would overwrite
    // it.
    node->FunctionTable.DiaxFuncGetSupportedTests = ListFamilyTests;
    return node;
  }
};

// Test 17 is appended when the list has a loopback test, does not name 17 already and leaves a
// free place. So 5, 1, 2 becomes 5, 1, 2, 17 with a count of 4, while the same list with a
// capacity of 3 stays as it is and still succeeds.
TEST_F(SupportedTest, TheFamilysListGainsThePreconfiguredLoopbackWhereItHasRoom) {
  const struct {
    const char* name;
    std::vector<UINT32> family;
    UINT32 capacity;
    HWX_STATUS status;
    std::vector<UINT32> listed;  // the first entries of the caller's list
    UINT32 count;
  } cases[] = {
      {"MAC loopback", {5, 1, 2}, 67, HWX_STATUS_SUCCESS, {5, 1, 2, 17}, 4},
      {"PHY loopback", {6}, 67, HWX_STATUS_SUCCESS, {6, 17}, 2},
      {"switch loopback", {56, 3}, 67, HWX_STATUS_SUCCESS, {56, 3, 17}, 3},
      {"preconfigured loopback listed already", {17, 56, 11}, 67, HWX_STATUS_SUCCESS,
       {17, 56, 11, 0}, 3},
      {"no loopback", {1, 3, 2}, 67, HWX_STATUS_SUCCESS, {1, 3, 2, 0}, 3},
      {"list exactly full", {5, 1, 2}, 3, HWX_STATUS_SUCCESS, {5, 1, 2}, 3},
      {"too small", {5, 1, 2}, 2, HWX_STATUS_NOT_ENOUGH_SPACE, {5, 1}, 3},
      {"nothing listed", {}, 67, HWX_STATUS_SUCCESS, {0}, 0},
  };
  // Opened before the mode changes, so the adapter is initialised in the driverless mode the
  // fixture set up.
  DIAX_ADAPTER_NODE* node = Open();
  const NormalMode normal;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    familyTests = c.family;
    // Zero is no listed id, so a trailing 0 in the expected entries proves that nothing was
    // appended there.
    std::vector<UINT32> list(c.capacity, 0);
    UINT32 count = c.capacity;
    EXPECT_EQ(DiaxGetSupportedTests(node, &count, list.data()), c.status);
    EXPECT_EQ(count, c.count);
    list.resize(c.listed.size());
    EXPECT_THAT(list, ElementsAreArray(c.listed));
  }
  node->FunctionTable.DiaxFuncGetSupportedTests = nullptr;
  UINT32 list[4] = {};
  UINT32 count = 4;
  EXPECT_EQ(DiaxGetSupportedTests(node, &count, list), HWX_STATUS_NOT_IMPLEMENTED);
}

TEST_F(SupportedTest, WithoutAListOnlyTheLargestCountIsAnswered) {
  DIAX_ADAPTER_NODE* node = Open();
  UINT32 count = 3;
  EXPECT_EQ(DiaxGetSupportedTests(node, &count, nullptr), HWX_STATUS_NOT_ENOUGH_SPACE);
  // The answer is the size of list that is always enough, not the number of tests this node
  // supports.
  EXPECT_EQ(count, 67u);
  UINT32 list[1];
  EXPECT_EQ(DiaxGetSupportedTests(node, nullptr, list), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxGetSupportedTests(nullptr, &count, list), HWX_STATUS_INVALID_PARAMETER);
}

// In driverless mode the list is filled although the status is an error, and count keeps the
// caller's capacity. A caller cannot tell from either how many ids were written, so the test fills
// the list with 99 and looks for where it remains.
TEST_F(SupportedTest, DriverlessListHoldsEepromRegisterAndFifoAsRoomAllows) {
  DIAX_ADAPTER_NODE* node = Open();
  familyTests = {6};  // not asked
  for (const UINT32 capacity : {67u, 2u}) {
    SCOPED_TRACE(capacity);
    std::vector<UINT32> list(capacity, 99);
    UINT32 count = capacity;
    EXPECT_EQ(DiaxGetSupportedTests(node, &count, list.data()), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(count, capacity);
    const std::vector<UINT32> expected =
        capacity == 2 ? std::vector<UINT32>{1, 3} : std::vector<UINT32>{1, 3, 2, 99};
    list.resize(expected.size());
    EXPECT_THAT(list, ElementsAreArray(expected));
  }
  EXPECT_FALSE(DiaxIsTestSupported(node, 6));
  // Found although the list call reports an error in this mode, so the lookup must not give up on
  // that status.
  EXPECT_TRUE(DiaxIsTestSupported(node, 2));
}

TEST_F(SupportedTest, IsTestSupportedLooksOnlyAtTheListedIds) {
  DIAX_ADAPTER_NODE* node = Open();
  const NormalMode normal;
  familyTests = {1, 3, 6};
  EXPECT_TRUE(DiaxIsTestSupported(node, 6));
  EXPECT_TRUE(DiaxIsTestSupported(node, 17));  // added for the PHY loopback
  // Places of the list that were not filled must not pass for a test with id 0.
  EXPECT_FALSE(DiaxIsTestSupported(node, 0));
  EXPECT_FALSE(DiaxIsTestSupported(node, 5));
  // A family with more ids than the 67 places: only those that fit count.
  familyTests.assign(80, 1);
  // Index 66 is the last of the 67 places and index 67 the first id that does not fit. The family
  // reports a count of 80 here, so a search that trusted the count would run past the end of the
  // list.
  familyTests[66] = 44;
  familyTests[67] = 45;
  EXPECT_TRUE(DiaxIsTestSupported(node, 44));
  EXPECT_FALSE(DiaxIsTestSupported(node, 45));
  EXPECT_FALSE(DiaxIsTestSupported(nullptr, 1));
}

// Full initialisation picks PHY loopback only on 0x30001 and 0x30002, and only if test 6 is
// listed; otherwise it picks MAC loopback. Driverless, the family is not asked and the fixed list
// has no test 6, so the result is MAC even though familyTests names it.
TEST_F(SupportedTest, TenGigPreferredLoopbackFollowsTheListOnlyWithFullInitialisation) {
  const struct {
    const char* name;
    HWX_MAC_TYPE macType;
    std::vector<UINT32> family;
    UINT32 flags;
    bool normalMode;
    HWX_LOOPBACK_MODE mode;
  } cases[] = {
      {"T312 listing PHY loopback",
       0x30002,
       {1, 6},
       HWX_INIT_FLAG_TXRX,
       true,
       HWX_LOOPBACK_MODE_PHY},
      {"T312 without it", 0x30002, {1, 5}, HWX_INIT_FLAG_TXRX, true, HWX_LOOPBACK_MODE_MAC},
      {"T311 listing it", 0x30001, {6}, HWX_INIT_FLAG_TXRX, true, HWX_LOOPBACK_MODE_PHY},
      {"T314 listing it", 0x30003, {6}, HWX_INIT_FLAG_TXRX, true, HWX_LOOPBACK_MODE_MAC},
      {"T315 listing it", 0x30004, {6}, HWX_INIT_FLAG_TXRX, true, HWX_LOOPBACK_MODE_MAC},
      {"the tool's flags", 0x30002, {6}, kToolFlags, true, HWX_LOOPBACK_MODE_TRANSCEIVER},
      {"driverless", 0x30002, {6}, HWX_INIT_FLAG_TXRX, false, HWX_LOOPBACK_MODE_MAC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    family.macType = c.macType;
    familyTests = c.family;
    DIAX_ADAPTER_NODE* node = Open();
    {
      // The scope ends before the node is freed, so the release runs in driverless mode again.
      const NormalMode normal;
      if (!c.normalMode) Global_OsVariables.JxDriverMode = 0;
      // Called straight from the table, because opening with this flag is refused in driverless
      // mode. The node was already set up once with the tool's flags by Open.
      EXPECT_EQ(node->FunctionTable.DiaxFuncAdapterSpecificInit(node, c.flags), HWX_STATUS_SUCCESS);
    }
    EXPECT_EQ(node->PreferredLoopbackMode, c.mode);
    DiaxFreeAdapterList(&list_);
  }
}

}  // namespace
