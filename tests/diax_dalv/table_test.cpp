// The 40G family's table on the simulated boards: the slots each board gets,
// the preferred loopback, the basic statistics, the default link settings
// and the supported-test list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "dalv/dalv_d.h"
#include "dalvnodetest.h"
#include "hwxsim/frames.h"
#include "hwxsim/t401switch.h"

namespace {

using dalvtest::DalvNodeTest;
using ::testing::ElementsAreArray;

// The table is copied whole into an array of pointers and each non-null entry is counted, so a
// slot counts without being named here. This works only while the structure holds nothing but
// pointer-sized members.
size_t FilledSlots(const DIAX_FUNCTION_TABLE& table) {
  constexpr size_t kSlots = sizeof(table) / sizeof(void*);
  std::array<void*, kSlots> slots{};
  std::memcpy(slots.data(), &table, sizeof(table));
  size_t filled = 0;
  for (void* slot : slots) filled += slot != nullptr;
  return filled;
}

hwxsim::T401Config BoardOf(uint16_t device) { return {.device = device}; }
// Device capability 3 (port partitioning) or 241 (flex-10 partitioning).
hwxsim::T401Config Partitioned(uint16_t device, uint16_t capability) {
  hwxsim::T401Config config{.device = device};
  config.deviceCapabilities = {{.id = capability, .number = 1}};
  return config;
}

using Table = DIAX_FUNCTION_TABLE;
// What one board's table must look like. slots is the total number of filled entries, cableTest
// covers the cable quality slot alone, and fhoTests covers three slots that must be filled
// together or not at all.
struct TableCase {
  const char* name;
  hwxsim::T401Config config;
  size_t slots;
  bool cableTest;
  bool fhoTests;
  HWX_LOOPBACK_MODE preferred;
};

TEST_F(DalvNodeTest, EachBoardGetsItsSlotsAndPreferredLoopback) {
  const TableCase cases[] = {
      {"first chip", BoardOf(0x740A), 65, false, false, HWX_LOOPBACK_MODE_MAC},
      {"first chip's first 10GBASE-T", BoardOf(0x7406), 66, true, false, HWX_LOOPBACK_MODE_MAC},
      {"first chip's second 10GBASE-T", BoardOf(0x7407), 66, true, false, HWX_LOOPBACK_MODE_MAC},
      {"25G board", BoardOf(0x7408), 68, false, true, HWX_LOOPBACK_MODE_MAC},
      {"second 25G board", BoardOf(0x7409), 68, false, true, HWX_LOOPBACK_MODE_MAC},
      {"second chip", BoardOf(0x7440), 65, false, false, HWX_LOOPBACK_MODE_SWITCH},
      {"second chip's 10GBASE-T", BoardOf(0x7446), 65, false, false, HWX_LOOPBACK_MODE_SWITCH},
      {"port partitioning", Partitioned(0x740A, 3), 65, false, false, HWX_LOOPBACK_MODE_SWITCH},
      {"flex-10 partitioning", Partitioned(0x740A, 241), 65, false, false,
       HWX_LOOPBACK_MODE_SWITCH},
  };
  // Card n is built from row n, so the row index below also picks the node.
  BuildBoards(cases);
  for (size_t card = 0; card < std::size(cases); ++card) {
    const TableCase& c = cases[card];
    SCOPED_TRACE(c.name);
    DIAX_ADAPTER_NODE* node = Node(card);
    ASSERT_NE(node, nullptr);
    const Table& table = node->FunctionTable;
    // The total catches a slot gained or lost that the named checks below don't look at. The
    // optional slots add up: 65 plus the cable test makes 66, and 65 plus the three fhoTests slots
    // makes 68.
    EXPECT_EQ(FilledSlots(table), c.slots);
    EXPECT_EQ(table.DiaxFuncGetCableQuality != nullptr, c.cableTest);
    EXPECT_EQ(table.DiaxFuncTestFifo != nullptr, c.fhoTests);
    EXPECT_EQ(table.DiaxFuncTestOverheatingAlarms != nullptr, c.fhoTests);
    EXPECT_EQ(table.DiaxFuncTestPcsPhyLoopback != nullptr, c.fhoTests);
    // Slots no family fills, and the IEEE statistics this family lacks.
    EXPECT_EQ(table.DiaxFuncGetIeeeStats, nullptr);
    EXPECT_EQ(table.DiaxFuncPollForValidLinkState, nullptr);
    EXPECT_EQ(node->PreferredLoopbackMode, c.preferred);
    EXPECT_NE(DiaxGetHardwareStatsStruct(node), nullptr);
  }
}

// Fills the six destination address bytes with one value: 0x02 gives 02:02:02:02:02:02, a unicast
// address because the lowest bit of its first byte is clear, and 0xFF gives broadcast. bytes must
// be at least 6, since the fill doesn't check the size.
hwxsim::Frame FrameTo(uint8_t first, size_t bytes = 64) {
  hwxsim::Frame frame;
  frame.bytes.assign(bytes, 0);
  std::fill_n(frame.bytes.begin(), 6, first);
  return frame;
}

TEST_F(DalvNodeTest, BasicStatisticsComeFromThePortAndVsiCounters) {
  Build();
  DIAX_ADAPTER_NODE* node = Node();
  ASSERT_NE(node, nullptr);
  // A first reading is kept so that the checks rest on differences and not on counters starting at
  // zero.
  DIAX_BASIC_HW_STATS before{};
  ASSERT_EQ(DiaxGetBasicHwStats(node, &before), HWX_STATUS_SUCCESS);
  hwxsim::T401Switch& counters = model().lan().embeddedSwitch();
  const hwxsim::Frame unicast = FrameTo(0x02);
  const hwxsim::Frame broadcast = FrameTo(0xFF);
  // One unicast and one broadcast frame are received, so the expected 2 is only reached if the
  // packet count adds up both kinds.
  counters.CountPortReceived(0, unicast);
  counters.CountPortReceived(0, broadcast);
  for (int n = 0; n < 3; ++n) counters.CountPortSent(0, broadcast);
  DIAX_BASIC_HW_STATS stats{};
  ASSERT_EQ(DiaxGetBasicHwStats(node, &stats), HWX_STATUS_SUCCESS);
  EXPECT_EQ(stats.GoodPacketsReceived - before.GoodPacketsReceived, 2u);
  EXPECT_EQ(stats.GoodPacketsTransmitted - before.GoodPacketsTransmitted, 3u);

  // The node's block gone: the read fails and the record stays all zeros.
  void* block = node->HardwareStats;
  // The block is only unhooked for this check. Its pointer stays in the local variable and has to
  // go back into the node before the test ends.
  node->HardwareStats = nullptr;
  // A non-zero value is planted so that the zero expected below proves the failing call cleared
  // the record. The transmitted count is already non-zero from the successful read above.
  stats.CrcErrors = 7;
  EXPECT_EQ(_DiaxDalvGetBasicHwStats(node, &stats), 0x486B6004u);
  EXPECT_EQ(stats.CrcErrors, 0u);
  EXPECT_EQ(stats.GoodPacketsTransmitted, 0u);
  node->HardwareStats = block;
}

TEST_F(DalvNodeTest, DefaultLinkSettingsAdvertiseTheCapabilitiesOr10G) {
  Build();
  DIAX_ADAPTER_NODE* node = Node();
  ASSERT_NE(node, nullptr);
  HWX_SPEED_DUPLEX capabilities = HWX_SPEED_DUPLEX_NONE;
  ASSERT_EQ(HwxGetLinkCapabilities(node->AdapterHandle, &capabilities), HWX_STATUS_SUCCESS);
  // Guards the last check of this test: if the capabilities were 10G alone, the fallback could not
  // be told apart from them.
  ASSERT_NE(capabilities, HWX_SPEED_DUPLEX_10GB_FULL);
  HWX_LINK_SETTINGS settings{};
  settings.Size = sizeof(settings);
  ASSERT_EQ(_DiaxDalvGetDefaultLinkSettings(node, &settings), HWX_STATUS_SUCCESS);
  // The size set before the call comes back as 0, so a caller can't count on it surviving.
  EXPECT_EQ(settings.Size, 0u);
  EXPECT_TRUE(settings.AutoNegEnabled);
  EXPECT_TRUE(settings.WaitForAutoNegToComplete);
  EXPECT_EQ(settings.AutoNegAdvertisedFlowControl, 0u);
  EXPECT_EQ(settings.ForcedSpeedDuplex, 0xFFFFu);
  EXPECT_EQ(settings.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, capabilities);

  // With command 0x0600 refused, the call still succeeds and advertises 10G full duplex in place
  // of the capabilities.
  firmware().Script(0x0600, {.retval = 14});
  ASSERT_EQ(_DiaxDalvGetDefaultLinkSettings(node, &settings), HWX_STATUS_SUCCESS);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, HWX_SPEED_DUPLEX_10GB_FULL);
}

// The list of a node, as many ids as it has.
std::vector<UINT32> SupportedTests(DIAX_ADAPTER_NODE* node) {
  // The list is fetched in two calls. A count of 0 with no list yields only the number of ids,
  // reported as not enough space unless there are none, and the second call with exactly that much
  // room must succeed.
  UINT32 count = 0;
  const HWX_STATUS counted = _DiaxDalvGetSupportedTests(node, &count, nullptr);
  EXPECT_EQ(counted, count == 0 ? HWX_STATUS_SUCCESS : HWX_STATUS_NOT_ENOUGH_SPACE);
  std::vector<UINT32> list(count);
  EXPECT_EQ(_DiaxDalvGetSupportedTests(node, &count, list.data()), HWX_STATUS_SUCCESS);
  return list;
}

// tests holds the complete list in the order the library must report it.
struct ListCase {
  const char* name;
  hwxsim::T401Config config;
  std::vector<UINT32> tests;
};

TEST_F(DalvNodeTest, TheSupportedListFollowsChipBoardAndPartitioning) {
  // Every board has a flash: 63 follows the shadow RAM.
  const std::vector<UINT32> head = {1, 3, 55, 49, 63, 11, 4};
  // Puts the common first seven ids in front of a board's own. The port partitioning row can't use
  // it, because its list lacks id 11 out of the middle of that head.
  const auto list = [&head](std::vector<UINT32> tail) {
    std::vector<UINT32> all = head;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  const std::vector<UINT32> offloads = {19, 20, 21, 41};
  const std::vector<UINT32> tunnels = {57, 58, 59, 60, 66, 23, 22};
  // Strings the parts together in the order given, which matters because the lists are compared in
  // order. The first chip's row comes to 7 + 5 + 4 + 1 + 7 = 24 ids.
  const auto join = [](std::initializer_list<std::vector<UINT32>> parts) {
    std::vector<UINT32> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // Rows are best read as differences from the first one. The boards without wake-up lack id 46,
  // for example, and the subsystem vendor row differs from the first in nothing else.
  const ListCase cases[] = {
      {"first chip", BoardOf(0x740A),
       list(join({{56, 5, 8, 12, 31}, offloads, {46}, tunnels}))},
      {"first 10GBASE-T: no external loopback", BoardOf(0x7406),
       list(join({{56, 5, 12, 31}, offloads, {46}, tunnels}))},
      {"second 10GBASE-T: PHY loopback, no wake-up", BoardOf(0x7407),
       list(join({{56, 5, 8, 6, 12, 31}, offloads, tunnels}))},
      {"25G board", BoardOf(0x7408),
       list(join({{56, 5, 8, 6, 65, 47, 2, 12, 31}, offloads, {46}, tunnels}))},
      {"second chip", BoardOf(0x7440), list(join({{56, 8, 12}, offloads, tunnels, {62}}))},
      {"subsystem vendor without wake-up",
       hwxsim::T401Config{.device = 0x740A, .subsystemVendor = DIAX_DALV_NO_WAKE_UP_SUBSYSTEM_VENDOR},
       list(join({{56, 5, 8, 12, 31}, offloads, tunnels}))},
      {"port partitioning: no link test, no port loopbacks", Partitioned(0x740A, 3),
       join({{1, 3, 55, 49, 63, 4, 56, 31}, offloads, tunnels})},
      {"flex-10 partitioning ends at the interrupt test", Partitioned(0x740A, 241), head},
      {"flex-10 on the second chip adds the protocol engine", Partitioned(0x7440, 241),
       list({62})},
  };
  BuildBoards(cases);
  for (size_t card = 0; card < std::size(cases); ++card) {
    SCOPED_TRACE(cases[card].name);
    DIAX_ADAPTER_NODE* node = Node(card);
    ASSERT_NE(node, nullptr);
    // Compares order as well as content, so an id in the wrong place fails too.
    EXPECT_THAT(SupportedTests(node), ElementsAreArray(cases[card].tests));
  }
}

TEST_F(DalvNodeTest, AShortListGetsItsFirstIdsAndTheFullCount) {
  Build();
  DIAX_ADAPTER_NODE* node = Node();
  ASSERT_NE(node, nullptr);
  const size_t full = SupportedTests(node).size();
  // The fourth entry lies beyond the count of 3 passed in, so its marker value must survive the
  // call.
  std::array<UINT32, 4> list = {0, 0, 0, 0xABCD};
  UINT32 count = 3;
  EXPECT_EQ(_DiaxDalvGetSupportedTests(node, &count, list.data()), HWX_STATUS_NOT_ENOUGH_SPACE);
  // The count works both ways: it goes in as the room available and comes back as the number of
  // ids there are, even though only three were written.
  EXPECT_EQ(count, full);
  EXPECT_THAT(list, ElementsAreArray({1u, 3u, 55u, 0xABCDu}));
}

}  // namespace

namespace {

// Without the kernel support driver: the OS driver bound to the PF carries
// the NVM.
class DalvDriverlessTest : public platformtest::PlatformTest {
 protected:
  // A derived destructor runs before its base's, so the list is freed while the base fixture still
  // exists.
  ~DalvDriverlessTest() override { DiaxFreeAdapterList(&list_); }

  // The order matters: the card is added and its driver loaded and bound before the library
  // starts, so that the library finds them in place. The node returned belongs to list_ and must
  // not be freed by the test.
  DIAX_ADAPTER_NODE* Node(UINT32 flags) {
    hwxsim::AddT401Card(machine_, "nic3", {0, 3, 0, 0}, {});
    machine_.networkDrivers().Load("dalv", "1.0");
    machine_.networkDrivers().Bind({0, 3, 0, 0}, "dalv", "eth0");
    EXPECT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
    EXPECT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
    DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, 0);
    // Returning early keeps a missing adapter from being initialized. The caller's assertion then
    // ends the test.
    if (node == nullptr) return nullptr;
    EXPECT_EQ(DiaxInitializeAdapter(flags, node), HWX_STATUS_SUCCESS);
    return node;
  }

  DIAX_ADAPTER_LIST list_ = nullptr;
};

TEST_F(DalvDriverlessTest, DriverlessWithoutInitFlagBit28NothingIsListed) {
  DIAX_ADAPTER_NODE* node = Node(dalvtest::kToolFlags);
  ASSERT_NE(node, nullptr);
  // Both halves of the test depend on this mode, so the test stops here if the library started
  // otherwise.
  ASSERT_TRUE(HwxIsDriverlessMode());
  // Room for eight ids is offered, so the 0 that comes back means an empty list and not a lack of
  // space.
  UINT32 count = 8;
  std::array<UINT32, 8> list{};
  EXPECT_EQ(_DiaxDalvGetSupportedTests(node, &count, list.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 0u);
  // The flag is set on a node that is already initialized and takes effect at the next call, so
  // the list is worked out anew from the node's flags. Eight entries are then too few, and the
  // first id is still delivered.
  node->InitFlags |= HWX_INIT_FLAG_UNLOAD_DRIVER;
  count = 8;
  EXPECT_EQ(_DiaxDalvGetSupportedTests(node, &count, list.data()), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(list[0], 1u);
}

}  // namespace
