// The 10G family's own diagnostics slots on the simulated card served by the
// real module 3: default link settings, the supported-test list and the
// preferred loopback it decides, and the statistics slots.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cardtest.h"
#include "device_i.h"
#include "diax/diax.h"
#include "hwxsim/t312.h"
#include "linux/library/linuxlibraryos_i.h"
#include "merx/merx_d.h"
#include "module3/merx_i.h"

namespace {

// Port 0 of a card with the given device ID, opened as a diagnostics node.
class MerxSlotsTest : public cardtest::DiaxNodeTest {
 protected:
  // OpenNode can give back a null node, so each test asserts on the result before it touches the
  // node.
  DIAX_ADAPTER_NODE* OpenCard(UINT16 device = HWX_T312_SFP_DEVICE_ID) {
    hwxsim::T312Config config;
    config.device = device;
    return OpenNode(config);
  }

  // The reference goes into the live adapter structure. Assigning to a slot through it changes
  // what the next call on this node's adapter reaches, with no copy to write back.
  static HWX_NDI_FUNCTION_TABLE& Slots(DIAX_ADAPTER_NODE* node) {
    return _HwxHandleToStructurePtr(node->AdapterHandle)->NdiFunctions;
  }
  // This record belongs to the adapter layer and is separate from the node's own HardwareStats
  // block, so a test has to fill the one its slot reads.
  static merx_hw_stats& AdapterLayerStats(DIAX_ADAPTER_NODE* node) {
    return _HwxMerxInterface(node->AdapterHandle)->HwStats;
  }
  // The count goes in as the list's capacity and comes back as the number of ids written, and the
  // vector is then cut to it. The status check is an EXPECT because an ASSERT cannot be used in a
  // function that returns a value.
  static std::vector<UINT32> SupportedTests(DIAX_ADAPTER_NODE* node) {
    std::vector<UINT32> list(DIAX_MAX_SUPPORTED_TESTS);
    UINT32 count = static_cast<UINT32>(list.size());
    EXPECT_EQ(node->FunctionTable.DiaxFuncGetSupportedTests(node, &count, list.data()),
              HWX_STATUS_SUCCESS);
    list.resize(count);
    return list;
  }
};

// ---------------------------------------------------------------------------
// What the card's kind decides: default link settings, the test list and the
// loopback chosen with full initialisation.

struct CardKind {
  // It becomes the suffix of the generated test name, so it has to be unique and made of letters,
  // digits or underscores.
  const char* Name;
  UINT16 Device;
  BOOLEAN AutoNeg;
  // One of the two is zero for each card: copper advertises its speeds and forces none, fibre
  // forces one and advertises none.
  UINT32 Advertised, Forced;
  std::vector<UINT32> Tests;
  HWX_LOOPBACK_MODE FullInitLoopback;
};

// The T312 generation's tests after the fibre or copper specific ones, time
// sync last.
const std::vector<UINT32> kT312Tail{2,  7,  11, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 31, 44,
                                    32, 33, 34, 36, 37, 39, 28, 29, 27, 41, 40, 45, 46, 30};

// The head is taken by value so that the tail can be appended to the copy. Seven ids in front of
// the 29 of the tail make a list of 36.
std::vector<UINT32> T312List(std::vector<UINT32> head) {
  head.insert(head.end(), kT312Tail.begin(), kT312Tail.end());
  return head;
}

class MerxCardKindTest : public MerxSlotsTest, public testing::WithParamInterface<CardKind> {};

INSTANTIATE_TEST_SUITE_P(
    Cards, MerxCardKindTest,
    testing::Values(
        // Fibre: forced 10G, external loopback (8), MAC loopback preferred.
        CardKind{"Sfp", HWX_T312_SFP_DEVICE_ID, FALSE, 0, HWX_SPEED_DUPLEX_10GB_FULL,
                 T312List({63, 1, 3, 4, 12, 5, 8}), HWX_LOOPBACK_MODE_MAC},
        // Copper: negotiated, PHY loopback (6) listed and preferred.
        CardKind{
            "Copper", HWX_T312_COPPER_DEVICE_ID, TRUE,
            HWX_SPEED_DUPLEX_10GB_FULL | HWX_SPEED_DUPLEX_1000_FULL | HWX_SPEED_DUPLEX_100_FULL, 0,
            T312List({63, 1, 3, 4, 12, 5, 6}), HWX_LOOPBACK_MODE_PHY}),
    [](const testing::TestParamInfo<CardKind>& info) { return info.param.Name; });

// The structure is filled with 0xA5 first, so a field the slot sets to zero can be told from one
// it leaves alone.
TEST_P(MerxCardKindTest, DefaultLinkSettingsPutThePortsSpeedsInTheFieldOfItsLinkKind) {
  DIAX_ADAPTER_NODE* node = OpenCard(GetParam().Device);
  ASSERT_NE(node, nullptr);
  HWX_LINK_SETTINGS settings;
  std::memset(&settings, 0xA5, sizeof settings);
  ASSERT_EQ(node->FunctionTable.DiaxFuncGetDefaultLinkSettings(node, &settings),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(settings.Size, 32u);
  EXPECT_EQ(settings.AutoNegEnabled, GetParam().AutoNeg);
  EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, GetParam().Advertised);
  EXPECT_EQ(settings.ForcedSpeedDuplex, GetParam().Forced);
  EXPECT_EQ(settings.AutoNegAdvertisedFlowControl, HWX_FLOW_CONTROL_NONE);
  EXPECT_EQ(settings.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
  EXPECT_EQ(settings.WaitForAutoNegToComplete, FALSE);
  // The slot does not write this field, so the fill pattern must survive. The cast compares it as
  // a plain number, because the pattern is no named value of the field.
  EXPECT_EQ(static_cast<UINT32>(settings.AutoNegAdvertisedMode), 0xA5A5A5A5u) << "the caller's";
}

TEST_P(MerxCardKindTest, ListsTheTestsOfItsGenerationAndMedia) {
  DIAX_ADAPTER_NODE* node = OpenCard(GetParam().Device);
  ASSERT_NE(node, nullptr);
  // Comparing whole vectors checks the order and the length as well as the ids.
  EXPECT_EQ(SupportedTests(node), GetParam().Tests);
}

// The front end asks the family for its list only with the kernel driver.
class DriverMode {
 public:
  // The setting is global to the process. Clearing it in the destructor restores it even when a
  // failed ASSERT leaves the test early.
  DriverMode() { Global_OsVariables.JxDriverMode = 1; }
  ~DriverMode() { Global_OsVariables.JxDriverMode = 0; }
};

TEST_P(MerxCardKindTest, FullInitialisationPrefersPhyLoopbackWhereTheListHasIt) {
  DIAX_ADAPTER_NODE* node = OpenCard(GetParam().Device);
  ASSERT_NE(node, nullptr);
  // The mode is raised after the node is open, so the opening itself runs without it and just the
  // initialisation below sees it.
  const DriverMode driver;
  ASSERT_EQ(_DiaxMerxAdapterSpecificInit(node, HWX_INIT_FLAG_TXRX), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node->PreferredLoopbackMode, GetParam().FullInitLoopback);
}

// ---------------------------------------------------------------------------
// The list's limits.

BOOLEAN ResetBlocked(HWX_ADAPTER_HANDLE) { return TRUE; }

// The same card lists 36 tests when resets are allowed. With the slot replaced, the list shrinks
// to ids 1 and 3.
TEST_F(MerxSlotsTest, BlockedPhyResetsLeaveOnlyTheEepromAndRegisterTests) {
  DIAX_ADAPTER_NODE* node = OpenCard();
  ASSERT_NE(node, nullptr);
  Slots(node).HwxFuncCheckIfPhyResetIsBlocked = ResetBlocked;
  EXPECT_EQ(SupportedTests(node), (std::vector<UINT32>{1, 3}));
}

TEST_F(MerxSlotsTest, ShortListTakesTheFirstIdsAndCountsThemAll) {
  DIAX_ADAPTER_NODE* node = OpenCard();
  ASSERT_NE(node, nullptr);
  constexpr UINT32 kUntouched = 0xDEADBEEF;
  // The vector is longer than the capacity of 2 passed in, so a write past that capacity would
  // land in the last two entries and show up there.
  std::vector<UINT32> list(4, kUntouched);
  UINT32 count = 2;
  EXPECT_EQ(node->FunctionTable.DiaxFuncGetSupportedTests(node, &count, list.data()),
            HWX_STATUS_NOT_ENOUGH_SPACE);
  // The count comes back as the full 36, not the 2 that fitted, so a caller can size its list and
  // ask again.
  EXPECT_EQ(count, T312List({63, 1, 3, 4, 12, 5, 8}).size());
  EXPECT_EQ(list, (std::vector<UINT32>{63, 1, kUntouched, kUntouched}));
}

// ---------------------------------------------------------------------------
// Statistics.

// A statistics record with a distinct value in every counter the slots read.
merx_hw_stats Counters() {
  // The four error counters are separate bits, so a sum tells which of them went into it: 15 is
  // all four, 6 is illerrc and errbc.
  merx_hw_stats stats{};
  stats.crcerrs = 1;
  stats.illerrc = 2;
  stats.errbc = 4;
  stats.rfc = 8;
  stats.mpctotal = 100;
  // Each buffer gets its own bit from bit 8 up, clear of the error counters. The one is 64 bits
  // wide so that the shift is done in the counter's width.
  for (UINT32 i = 0; i < MERX_MAX_PACKET_BUFFERS; ++i) stats.mpc[i] = UINT64{1} << (8 + i);
  stats.gprc = 200;
  stats.gptc = 300;
  stats.tpr = 400;
  stats.tpt = 500;
  stats.gotc = 600;
  stats.tor = 700;
  return stats;
}

// What the family's statistics slots saw and answer.
struct FamilyStats {
  HWX_STATUS answer = HWX_STATUS_SUCCESS;
  UINT32 size = 0;
  // The defaults are the opposite of what the transmit refresh should pass, so a call that did not
  // happen or had its flags swapped fails the checks.
  BOOLEAN transmit = FALSE, receive = TRUE;
} family;

// The counters are copied whatever the answer is, which lets a test see what a slot does with data
// that arrives with a failing status.
HWX_STATUS ReadCounters(HWX_ADAPTER_HANDLE, void* buffer, UINT32 size) {
  family.size = size;
  const merx_hw_stats counters = Counters();
  std::memcpy(buffer, &counters, sizeof counters);
  return family.answer;
}

HWX_STATUS RefreshTransmitCounter(HWX_ADAPTER_HANDLE handle, BOOLEAN transmit, BOOLEAN receive) {
  family.transmit = transmit;
  family.receive = receive;
  // 77 differs from the 500 that Counters puts here, so the copied value shows whether the refresh
  // ran first.
  _HwxMerxInterface(handle)->HwStats.tpt = 77;
  return HWX_STATUS_SUCCESS;
}

TEST_F(MerxSlotsTest, IeeeStatsSumTheReceiveErrorsAndBufferMissesAndPassTheReadsStatus) {
  DIAX_ADAPTER_NODE* node = OpenCard();
  ASSERT_NE(node, nullptr);
  Slots(node).HwxFuncGetAdapterStatistics = ReadCounters;
  for (HWX_STATUS answer : {HWX_STATUS_SUCCESS, HWX_STATUS_NOT_IMPLEMENTED}) {
    SCOPED_TRACE(answer);
    family = FamilyStats{.answer = answer};
    DIAX_IEEE_STATS stats;
    std::memset(&stats, 0xA5, sizeof stats);
    EXPECT_EQ(node->FunctionTable.DiaxFuncGetIeeeStats(node, &stats), answer);
    EXPECT_EQ(family.size, DIAX_MERX_HW_STATS_SIZE);
    EXPECT_EQ(stats.GoodPacketsReceived, 200u);
    EXPECT_EQ(stats.CrcErrors, 1u);
    // The sum of the per-buffer counts, bits 8 to 15, and not mpctotal, which is 100.
    EXPECT_EQ(stats.MissedPackets, 0xFF00u);
    EXPECT_EQ(stats.ExpectedPackets, 0xA5A5A5A5A5A5A5A5u) << "the caller's";
    // 1 + 2 + 4 + 8: crcerrs, illerrc, errbc and rfc.
    EXPECT_EQ(stats.ReceiveErrors, 15u);
    EXPECT_EQ(stats.TotalPacketsReceived, 400u);
  }
}

TEST_F(MerxSlotsTest, IeeeStatsWithoutAFamilyReadAreZeroAndNotImplemented) {
  DIAX_ADAPTER_NODE* node = OpenCard();
  ASSERT_NE(node, nullptr);
  Slots(node).HwxFuncGetAdapterStatistics = nullptr;
  DIAX_IEEE_STATS stats;
  std::memset(&stats, 0xA5, sizeof stats);
  EXPECT_EQ(node->FunctionTable.DiaxFuncGetIeeeStats(node, &stats), HWX_STATUS_NOT_IMPLEMENTED);
  // The block was filled with 0xA5, so zeros here mean the slot wrote them even though it had no
  // counters to read.
  EXPECT_EQ(stats.GoodPacketsReceived, 0u);
  EXPECT_EQ(stats.MissedPackets, 0u);
  EXPECT_EQ(stats.TotalPacketsReceived, 0u);
}

TEST_F(MerxSlotsTest, BasicStatsCopyTheRefreshedBlockOrWhatItHeld) {
  DIAX_ADAPTER_NODE* node = OpenCard();
  ASSERT_NE(node, nullptr);
  DIAX_BASIC_HW_STATS stats;
  EXPECT_EQ(node->FunctionTable.DiaxFuncGetBasicHwStats(nullptr, &stats),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(node->FunctionTable.DiaxFuncGetBasicHwStats(node, nullptr),
            HWX_STATUS_INVALID_PARAMETER);

  const struct {
    const char* name;
    HWX_GET_ADAPTER_STATISTICS read;
  } cases[] = {{"the family refreshes the block", ReadCounters},
               {"a failed read leaves the block as it was", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Slots(node).HwxFuncGetAdapterStatistics = c.read;
    family = FamilyStats{.answer = HWX_STATUS_NOT_IMPLEMENTED};
    // Clearing the block first means that the first case can get its numbers from ReadCounters
    // alone. The second case then loads the same counters by hand, so both expect equal results.
    std::memset(node->HardwareStats, 0, DIAX_MERX_HW_STATS_SIZE);
    if (c.read == nullptr) {
      const merx_hw_stats held = Counters();
      std::memcpy(node->HardwareStats, &held, sizeof held);
    }
    std::memset(&stats, 0xA5, sizeof stats);
    // Success is expected in both cases, although the read answers not implemented in the first
    // and does not exist in the second.
    ASSERT_EQ(node->FunctionTable.DiaxFuncGetBasicHwStats(node, &stats), HWX_STATUS_SUCCESS);
    // This is mpctotal, unlike the IEEE slot, which adds up the buffers.
    EXPECT_EQ(stats.MissedPackets, 100u);
    EXPECT_EQ(stats.CrcErrors, 1u);
    // 2 + 4: illerrc and errbc, without the crcerrs and rfc that the IEEE sum includes.
    EXPECT_EQ(stats.ReceiveErrors, 6u);
    EXPECT_EQ(stats.GoodPacketsReceived, 200u);
    EXPECT_EQ(stats.GoodPacketsTransmitted, 300u);
    EXPECT_EQ(stats.TotalPacketsReceived, 400u);
    EXPECT_EQ(stats.TotalPacketsTransmitted, 500u);
  }
}

TEST_F(MerxSlotsTest, ByteCountersAndTransmitCounterComeFromTheAdapterLayersRecord) {
  DIAX_ADAPTER_NODE* node = OpenCard();
  ASSERT_NE(node, nullptr);
  // The record is written directly and no statistics slot is replaced yet, so the byte counts must
  // be read from here: 600 is gotc and 700 is tor.
  AdapterLayerStats(node) = Counters();
  UINT64 bytes = 0;
  EXPECT_EQ(node->FunctionTable.DiaxFuncGetTotalBytesTransmitted(node, &bytes), HWX_STATUS_SUCCESS);
  EXPECT_EQ(bytes, 600u);
  EXPECT_EQ(node->FunctionTable.DiaxFuncGetTotalBytesReceived(node, &bytes), HWX_STATUS_SUCCESS);
  EXPECT_EQ(bytes, 700u);

  // The transmit counter is refreshed, transmit side only, before the copy.
  Slots(node).HwxFuncUpdateTxRxStatistics = RefreshTransmitCounter;
  family = FamilyStats{};
  EXPECT_EQ(node->FunctionTable.DiaxFuncUpdateTxStats(node), HWX_STATUS_SUCCESS);
  EXPECT_EQ(family.transmit, TRUE);
  EXPECT_EQ(family.receive, FALSE);
  EXPECT_EQ(node->DiagsStats.PacketsSent, 77u);
}

}  // namespace
