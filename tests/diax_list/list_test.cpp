// The adapter list: selection types, the user filter, the sort by segment,
// bus, device and function, the list operations and the scan that also
// opens its nodes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device_i.h"
#include "diaxhlpr.h"
#include "listtest.h"

namespace {

using listtest::kClaimed;
using listtest::kSegmentOneSubsystem;
using listtest::kUnclaimed;
using listtest::ListTest;
using listtest::Sbdf;
using listtest::SbdfsOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The claimed functions in list order.
const std::vector<Sbdf> kSupported{{0, 2, 0, 0}, {0, 5, 0, 0}, {0, 5, 0, 1}, {1, 1, 0, 0}};

// 0xFFFF in a field matches every value, so this row alone passes each supported adapter.
constexpr DIAX_ADAPTER_FILTER kAny{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

// The cases share list_, so each scan must replace the list before it; the last two, which select
// nothing, also show that no earlier nodes linger.
TEST_F(ListTest, SelectionTypesTakeTheirDevicesInLocationOrder) {
  struct Case {
    const char* name;
    UINT32 type;
    std::vector<Sbdf> expected;
  };
  const std::vector<Case> cases{
      {"supported", DIAX_SELECT_SUPPORTED, kSupported},
      {"network class",
       DIAX_SELECT_NETWORK_CLASS,
       {{0, 2, 0, 0}, {0, 3, 0, 0}, {0, 5, 0, 0}, {0, 5, 0, 1}, {1, 1, 0, 0}}},
      {"all",
       DIAX_SELECT_ALL,
       {{0, 2, 0, 0}, {0, 3, 0, 0}, {0, 4, 0, 0}, {0, 5, 0, 0}, {0, 5, 0, 1}, {1, 1, 0, 0}}},
      {"alternate NVM (no family has it)", DIAX_SELECT_ANVM_SUPPORTED, {}},
      {"unknown type", 7, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HWX_STATUS expected =
        c.expected.empty() ? DIAX_ADAPTER_LIST_NOT_GENERATED : HWX_STATUS_SUCCESS;
    EXPECT_EQ(DiaxGenerateAdapterList(c.type, FALSE, &list_), expected);
    EXPECT_THAT(SbdfsOf(list_), ElementsAreArray(c.expected));
    EXPECT_EQ(DiaxGetNumberOfAdaptersInList(list_), c.expected.size());
  }
  EXPECT_STREQ(HwxGetStatusCodeDescription(DIAX_ADAPTER_LIST_NOT_GENERATED),
               "Adapter list was not generated");
}

TEST_F(ListTest, ScannedNodesAreDescribedNotOpened) {
  ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
  // Indexes count from 0: 3 is the last of the four supported functions, the one in segment 1, and
  // 4 is past the end and gives null.
  const DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, 3);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->AdapterHandle, nullptr);
  EXPECT_EQ(node->HwxDevice.Signature, HWX_DEVICE_SIGNATURE);
  EXPECT_EQ(node->PciDevice.DeviceId, kClaimed);
  EXPECT_EQ(node->PciDevice.SubsystemId, kSegmentOneSubsystem);
  EXPECT_EQ(DiaxGetNthAdapter(list_, 4), nullptr);
}

TEST_F(ListTest, UserFilterNarrowsTheSelection) {
  const DIAX_ADAPTER_FILTER segmentOne[] = {
      {HWX_MAKER_VENDOR_ID, kClaimed, 0xFFFF, kSegmentOneSubsystem}};
  // A device with this id sits on bus 3 of segment 0, but a filter can only take away from what
  // the selection type chose, so this row yields nothing.
  const DIAX_ADAPTER_FILTER unclaimed[] = {{HWX_MAKER_VENDOR_ID, kUnclaimed, 0xFFFF, 0xFFFF}};
  const DIAX_ADAPTER_FILTER twoRows[] = {{0x1234, 0xFFFF, 0xFFFF, 0xFFFF}, kAny};
  struct Case {
    const char* name;
    const DIAX_ADAPTER_FILTER* rows;
    UINT32 count;
    std::vector<Sbdf> expected;
  };
  const std::vector<Case> cases{
      {"wildcard row", &kAny, 1, kSupported},
      {"one device's row", segmentOne, 1, {{1, 1, 0, 0}}},
      {"a later row matches", twoRows, 2, kSupported},
      {"count 0 is no filter", segmentOne, 0, kSupported},
      {"a row for a device no module supports", unclaimed, 1, {}},
  };
  const DIAX_ADAPTER_FILTER inForce[] = {kAny};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The filter belongs to no list and lasts from one case to the next, so it is dropped before
    // the case sets its own.
    DiaxFreeUserAdapterFilter();
    DiaxSetUserAdapterFilter(inForce, 7);  // replaced by the case's rows
    ASSERT_EQ(DiaxSetUserAdapterFilter(c.rows, c.count), HWX_STATUS_SUCCESS);
    // The status goes unchecked because the case that selects nothing does not answer success; the
    // list's contents decide.
    DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_);
    EXPECT_THAT(SbdfsOf(list_), ElementsAreArray(c.expected));
  }
  DiaxFreeUserAdapterFilter();
  DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_);
  EXPECT_THAT(SbdfsOf(list_), ElementsAreArray(kSupported));
}

TEST_F(ListTest, SettingTheFilterInForceChangesNothing) {
  const DIAX_ADAPTER_FILTER rows[] = {kAny, kAny};
  ASSERT_EQ(DiaxSetUserAdapterFilter(rows, 2), HWX_STATUS_SUCCESS);
  // Sharing either the array or the count with the filter in force is enough for a refusal: here
  // the same rows with count 1, then another array with the same count 2.
  EXPECT_EQ(DiaxSetUserAdapterFilter(rows, 1), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxSetUserAdapterFilter(&kAny, 2), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxFreeUserAdapterFilter(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(DiaxSetUserAdapterFilter(nullptr, 3), HWX_STATUS_INVALID_PARAMETER);
}

// The answer is 0 for equal locations, 1 when a comes first and 2 when b does. The first differing
// field decides: bus 2 precedes bus 3 although its device 9 and function 7 are larger, and the
// last case puts the highest location of segment 0 before the lowest of segment 1.
TEST_F(ListTest, ComparisonDecidesBySegmentThenBusDeviceFunction) {
  struct Case {
    Sbdf a, b;
    UINT32 expected;
  };
  const Case cases[] = {
      {{0, 3, 1, 2}, {0, 3, 1, 2}, 0},    {{0, 9, 0, 0}, {1, 1, 0, 0}, 1},
      {{1, 1, 0, 0}, {0, 9, 0, 0}, 2},    {{0, 2, 9, 7}, {0, 3, 0, 0}, 1},
      {{0, 3, 1, 7}, {0, 3, 2, 0}, 1},    {{0, 3, 2, 1}, {0, 3, 2, 0}, 2},
      {{0, 255, 31, 7}, {1, 0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    DIAX_ADAPTER_NODE a{};
    DIAX_ADAPTER_NODE b{};
    a.DeviceLocation = listtest::Location(c.a);
    b.DeviceLocation = listtest::Location(c.b);
    EXPECT_EQ(_DiaxComparePciSbdf(&a, &b), c.expected)
        << c.a.Segment << ":" << c.a.Bus << ":" << c.a.Device << "." << c.a.Function;
  }
}

TEST_F(ListTest, SortKeepsTheOrderOfEqualLocations) {
  // Added as bus 5, 2, 5, 2; the flags tell the copies apart.
  const UINT32 buses[] = {5, 2, 5, 2};
  // With FALSE the nodes are not opened, so InitFlags can carry the loop index as a tag.
  for (UINT32 i = 0; i < 4; ++i)
    ASSERT_NE(DiaxAddPciLocationToList(&list_, listtest::Location({0, buses[i], 0, 0}), nullptr,
                                       FALSE, i),
              nullptr);
  _DiaxSortAdapterList(&list_, _DiaxComparePciSbdf);
  std::vector<UINT32> order;
  for (DIAX_ADAPTER_LIST element = list_; element != nullptr; element = element->Next)
    order.push_back(element->Node.InitFlags);
  // Bus 2 comes first with tags 1 and 3, then bus 5 with 0 and 2; a sort that swapped nodes
  // comparing equal could give 3, 1 or 2, 0 instead.
  EXPECT_THAT(order, ElementsAre(1, 3, 0, 2));
}

TEST_F(ListTest, AddedLocationsKeepTheirRecords) {
  DIAX_ADAPTER_NODE* byDevice = DiaxAddDeviceLocationToList(
      &list_, listtest::Location({1, 1, 0, 0}), nullptr, FALSE, HWX_INIT_FLAG_EEPROM);
  DIAX_ADAPTER_NODE* byPci =
      DiaxAddPciLocationToList(&list_, listtest::Location({0, 3, 0, 0}), nullptr, FALSE, 0);
  ASSERT_NE(byDevice, nullptr);
  ASSERT_NE(byPci, nullptr);
  // Adding appends without sorting: segment 1 stays ahead of segment 0 because it was added first.
  // The returned pointers are the list's own nodes, not copies.
  EXPECT_EQ(DiaxGetNthAdapter(list_, 0), byDevice);
  EXPECT_EQ(DiaxGetNthAdapter(list_, 1), byPci);
  EXPECT_EQ(byDevice->HwxDevice.Signature, HWX_DEVICE_SIGNATURE);
  EXPECT_EQ(byDevice->PciDevice.SubsystemId, kSegmentOneSubsystem);
  EXPECT_EQ(DiaxGetHwxInitFlags(byDevice), HWX_INIT_FLAG_EEPROM);
  // Adding by PCI location leaves the device record's signature at 0, while the PCI record is
  // filled.
  EXPECT_EQ(byPci->HwxDevice.Signature, 0u);
  EXPECT_EQ(byPci->PciDevice.DeviceId, kUnclaimed);

  // Nothing at the location: the unread record is taken as an empty PCI one.
  DIAX_ADAPTER_NODE* empty =
      DiaxAddDeviceLocationToList(&list_, listtest::Location({0, 9, 0, 0}), nullptr, FALSE, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->HwxDevice.Signature, 0u);
  EXPECT_EQ(empty->PciDevice.VendorId, 0u);
}

TEST_F(ListTest, ScanWithInitialisationOpensNodesThatStayTheirAdaptersContext) {
  ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, TRUE, &list_), HWX_STATUS_SUCCESS);
  for (UINT32 i = 0; i < kSupported.size(); ++i) {
    DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, i);
    ASSERT_NE(node->AdapterHandle, nullptr);
    // The context is the node's address, so sorting by location must not leave an adapter pointing
    // at a node that now describes another device.
    EXPECT_EQ(HwxGetAdapterAppContext(node->AdapterHandle), node);
    EXPECT_EQ(DiaxGetAdapterNodeFromHandle(node->AdapterHandle, list_), node);
  }
  // Added one by one, too.
  DIAX_ADAPTER_LIST added = nullptr;
  // This function is already open as list_'s first node; a separate list lets the free below
  // release just one adapter while list_'s four stay open.
  DIAX_ADAPTER_NODE* node = DiaxAddDeviceLocationToList(&added, listtest::Location({0, 2, 0, 0}),
                                                        nullptr, TRUE, HWX_INIT_FLAG_EEPROM);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(HwxGetAdapterAppContext(node->AdapterHandle), node);
  DiaxFreeAdapterList(&added);
  EXPECT_EQ(added, nullptr);
  EXPECT_EQ(listtest::family.released.size(), 1u);
}

TEST_F(ListTest, FreeingTheListReleasesOpenNodes) {
  ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, TRUE, &list_), HWX_STATUS_SUCCESS);
  // A second scan frees the first list, releasing its adapters.
  ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
  // Four adapters were open in the first list; the second list's nodes were never opened, so
  // freeing it below leaves the count at four.
  EXPECT_EQ(listtest::family.released.size(), kSupported.size());
  DiaxFreeAdapterList(&list_);
  EXPECT_EQ(list_, nullptr);
  EXPECT_EQ(listtest::family.released.size(), kSupported.size());
  // Releasing must also clear each adapter's slot in the global table, so that no handle outlives
  // its node.
  for (HWX_ADAPTER_HANDLE handle : Global_HwxAdapters) EXPECT_EQ(handle, nullptr);
}

}  // namespace
