// The 40G family's queue-partition set-up through MAC/VLAN filters and its
// tunnelled-packet (cloud) filters, on their own and under the generic
// tunnel filtering tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dalv/dalv_d.h"
#include "diaxfeature.h"
#include "featurestest.h"
#include "hwxdiax_i.h"

namespace dalv_features {
namespace {

constexpr UINT32 kSetupFailureMask = 0x18;
constexpr UINT32 kCloudMask = 0x200;
// Enable register of receive queue 0, with bit 0 as the enable bit. The registers lie four bytes
// apart, so queue 9 is at 0x120024.
constexpr uint64_t kRxQueueEnable = 0x120000;

// The address that lies the given number of steps above mac, computed by the library's own helper.
// mac itself stays unchanged.
hwxsim::MacAddress Raised(const UINT8* mac, UINT32 by) {
  hwxsim::MacAddress raised{};
  _HwxComputeMacAddress(mac, by, raised.data());
  return raised;
}

}  // namespace

// Set-up and take-down share the counts kept here: set-up writes them, and take-down works from
// whatever they hold at that moment. A test can therefore change them between the two calls.
class DalvQpartTest : public DalvFeaturesTest {
 protected:
  // Reset, as the generic queue-partition test readies the adapter.
  void OpenReset() {
    Open();
    HwxResetAdapter(handle_);
  }
  // Because it takes a parameter, this doesn't override gtest's virtual SetUp(), and the framework
  // still calls that one. The message mark is moved first, so Messages() afterwards shows this
  // call's output alone.
  HWX_STATUS SetUp(bool setup) {
    MarkMessages();
    return _DiaxDalvSetupQpartForTest(node_, &pools_, &queues_, &perPool_, &enabled_,
                                      setup ? TRUE : FALSE);
  }
  UINT32 pools_ = 0;
  UINT32 queues_ = 0;
  UINT32 perPool_ = 0;
  BOOLEAN enabled_ = FALSE;
};

TEST_F(DalvQpartTest, TenPoolsEachTakeTheirAddressOnTheirQueue) {
  OpenReset();
  UINT8 mac[6] = {};
  ASSERT_EQ(HwxReadAdapterMacAddress(handle_, mac), HWX_STATUS_SUCCESS);
  ASSERT_EQ(SetUp(true), HWX_STATUS_SUCCESS);
  EXPECT_EQ(pools_, 10u);
  EXPECT_EQ(queues_, 10u);
  EXPECT_EQ(perPool_, 1u);
  EXPECT_TRUE(enabled_);
  const hwxsim::T401Vsi& vsi = PfVsi();
  ASSERT_EQ(vsi.elements.size(), 10u);
  for (UINT32 pool = 0; pool < 10; ++pool) {
    SCOPED_TRACE(pool);
    // Pool 3, for example, must have the adapter's address raised by 3 and lead to queue 3, while
    // VLAN and flags are the same for all pools.
    EXPECT_EQ(vsi.elements[pool], (hwxsim::T401MacVlan{.mac = Raised(mac, pool),
                                                       .vlan = 1,
                                                       .flags = 9,
                                                       .queue = static_cast<uint16_t>(pool)}));
    EXPECT_EQ(Peek(kRxQueueEnable + 4 * pool) & 1, 1u) << "receive queue enabled";
  }
  // Queue 10 is the first one past the ten pools and must stay disabled.
  EXPECT_EQ(Peek(kRxQueueEnable + 4 * 10) & 1, 0u);
}

// The take-down removes as many filters as the pool count handed back,
// and frees the receive queues whatever the firmware answered.
TEST_F(DalvQpartTest, TakeDownRemovesThePoolCountHandedBack) {
  OpenReset();
  UINT8 mac[6] = {};
  ASSERT_EQ(HwxReadAdapterMacAddress(handle_, mac), HWX_STATUS_SUCCESS);
  HwxEnableDebugPrint(kSetupFailureMask);
  const struct {
    UINT32 handedBack;
    size_t left;
    HWX_STATUS status;
  } cases[] = {
      {10, 0, HWX_STATUS_SUCCESS},
      {4, 6, HWX_STATUS_SUCCESS},
      {0, 10, HWX_STATUS_SUCCESS},
      // Pools 10 and 11 have no filter: the firmware refuses the removal.
      {12, 0, kConfigurationFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handedBack);
    // All rows share one adapter, and filters left by one row are still there for the next. The
    // third row starts with the six left by the second and still ends with ten, so adding an
    // address again doesn't double it.
    ASSERT_EQ(SetUp(true), HWX_STATUS_SUCCESS);
    // Overwrites the 10 that set-up has just written, since take-down goes by this number.
    pools_ = c.handedBack;
    EXPECT_EQ(SetUp(false), c.status);
    const hwxsim::T401Vsi& vsi = PfVsi();
    ASSERT_EQ(vsi.elements.size(), c.left);
    if (c.left != 0) {
      // Removal starts at pool 0. Handing back 4 leaves six filters, the first of them at the
      // address raised by 10 - 6 = 4.
      EXPECT_EQ(vsi.elements.front().mac, Raised(mac, static_cast<UINT32>(10 - c.left)));
    }
    EXPECT_EQ(Messages(kSetupFailureMask),
              c.status == HWX_STATUS_SUCCESS ? "" : "Unable to remove MAC/VLAN filters\n");
    EXPECT_EQ(HwxGetCurrentRxQueue(handle_), 0u);
    EXPECT_EQ(HwxGetCurrentTxQueue(handle_), 0u);
    // Queue 9 is the last one set-up enabled. It must be off in every row, including those that
    // leave filters behind or end in an error.
    EXPECT_EQ(Peek(kRxQueueEnable + 4 * 9) & 1, 0u) << "receive resources freed";
  }
}

TEST_F(DalvQpartTest, RefusedCommandsFailTheSetUp) {
  Open();
  HwxEnableDebugPrint(kSetupFailureMask | 0x10000);
  const struct {
    const char* name;
    uint16_t opcode;
    bool setup;
    const char* line;
  } cases[] = {
      {"address", 0x0107, true, "Unable to get MAC address\n"},
      {"filters", 0x0250, true, "Unable to create MAC/VLAN filters\n"},
      {"address on take-down", 0x0107, false, "Unable to get MAC address\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed by the take-down row, which runs without a successful set-up before it to fill in the
    // count.
    pools_ = 10;
    // The refusal applies once, so the next row starts with firmware that answers normally again.
    firmware().Script(c.opcode, {.retval = hwxsim::T401Firmware::kEinval, .count = 1});
    EXPECT_EQ(SetUp(c.setup), kConfigurationFailure);
    EXPECT_EQ(Messages(kSetupFailureMask), c.line);
    EXPECT_EQ(Messages(0x10000), "Entering: _DiaxDalvSetupQpartForTest\n");
    // Holds for different reasons: a refused set-up adds no filter, and the take-down row had none
    // to begin with.
    EXPECT_TRUE(PfVsi().elements.empty());
  }
}

// ---------------------------------------------------------------------------
// Cloud filters.

TEST_F(DalvFeaturesTest, TheCloudFilterTakesBroadcastInnerFramesToQueueOne) {
  Open();
  HwxEnableDebugPrint(kCloudMask);
  // Inner frames to the broadcast address are steered to queue 1, which is also the queue number
  // passed to the calls below.
  const hwxsim::T401CloudFilter expected{
      .innerMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, .flags = 0x8A, .queue = 1};
  ASSERT_EQ(_DiaxDalvConfigureFiltersForTunneledPackets(node_, 1, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(PfVsi().cloudFilters, std::vector{expected});
  EXPECT_EQ(_DiaxDalvCleeanUpFiltersForTunneledPackets(node_, 1, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(PfVsi().cloudFilters.empty());
  // Nothing to remove, or an add the firmware refuses.
  EXPECT_EQ(_DiaxDalvCleeanUpFiltersForTunneledPackets(node_, 1, nullptr), kConfigurationFailure);
  model().RefuseCloudFilters(true);
  // Drops the output of the calls above, so the comparison sees the refused add alone.
  MarkMessages();
  EXPECT_EQ(_DiaxDalvConfigureFiltersForTunneledPackets(node_, 1, nullptr), kConfigurationFailure);
  EXPECT_EQ(Messages(kCloudMask),
            "_DiaxDalvConfigureFiltersForTunneledPackets: Cloud filter enablement failed\n");
  EXPECT_TRUE(PfVsi().cloudFilters.empty());
  // A null node is answered with status 1 by both functions, before any filter is touched.
  EXPECT_EQ(_DiaxDalvConfigureFiltersForTunneledPackets(nullptr, 1, nullptr), 1u);
  EXPECT_EQ(_DiaxDalvCleeanUpFiltersForTunneledPackets(nullptr, 1, nullptr), 1u);
}

// The generic filtering tests through the family's filters: tunnelled
// frames (GRE, and VXLAN on its UDP port) on queue 1, plain ones on queue
// 0; a refused filter ends the test before any frame. Each runs on a card
// of its own: a second run on the same node finds its queue 1 deaf.
TEST_F(DalvFeaturesTest, TunnelFilteringTestsSteerThroughTheCloudFilter) {
  // Each row names the generic test to run and whether the card refuses cloud filters. The card
  // member keeps its defaults in every row and is there to give each row a configuration of its
  // own.
  const struct {
    const char* name;
    HWX_STATUS(*run)
    (DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS*, DIAX_STOP_FLAG*);
    bool refused;
    HWX_STATUS status;
    dalvtest::NodeCard card;
  } cases[] = {
      {"NVGRE", _DiaxGenericTestNvgreFiltering, false, HWX_STATUS_SUCCESS, {}},
      {"VXLAN", _DiaxGenericTestVxlanFiltering, false, HWX_STATUS_SUCCESS, {}},
      {"refused", _DiaxGenericTestNvgreFiltering, true, kConfigurationFailure, {}},
  };
  // One configuration is collected per row, so the card index doubles as the row index.
  std::vector<hwxsim::T401Config> configs;
  for (const auto& c : cases) configs.push_back(c.card.config);
  BuildCards(configs);
  HwxEnableDebugPrint(kFailureMask);
  for (size_t card = 0; card < std::size(cases); ++card) {
    const auto& c = cases[card];
    SCOPED_TRACE(c.name);
    // node_ has to be set before MacLoopback() is called, because that reads its default settings
    // from this node.
    node_ = Node(card, dalvtest::kAllFlags);
    ASSERT_NE(node_, nullptr);
    model(card).RefuseCloudFilters(c.refused);
    HWX_LINK_SETTINGS settings = MacLoopback();
    DIAX_TXRX_PARAMETERS parameters{};
    parameters.PacketSize = 74;
    parameters.AcceptBroadcastPackets = TRUE;
    DIAX_STOP_FLAG stop = 0;
    MarkMessages();
    EXPECT_EQ(c.run(node_, &parameters, &settings, &stop), c.status) << Messages(kFailureMask);
    const hwxsim::T401Vsi* vsi =
        model(card).lan().embeddedSwitch().vsi(hwxsim::T401Firmware::VsiSeid(0));
    // In the refused row no filter ever went in. In the others this shows that the generic test
    // cleaned up after itself.
    EXPECT_TRUE(vsi->cloudFilters.empty()) << "removed again";
  }
}

}  // namespace dalv_features
