// The 10G family's traffic feature bodies on the simulated card in
// loopback: the T312's DCE arbiter test (each class from its own transmit
// queue to receive queue 16 x class), the FCoE transmit CRC offload test
// (the CRC the card appends, compared with the builder's) and the third
// generation's time-sync test (its loopback chosen by PHY type).
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "diax/diaxcodes.h"
#include "featuretest.h"
#include "merx/merx_features.h"

namespace featuretest {
namespace merxtraffic {

// DCB: the receive arbiter's control (bit 6 disables it) and the user
// priority map; the receive control's enable bit.
constexpr uint64_t kRxArbiterControl = 0x2430;
constexpr UINT32 kRxArbiterDisable = 0x40;
constexpr uint64_t kRxPriorityMap = 0x3020;
constexpr uint64_t kRxControl = 0x3000;
constexpr UINT32 kRxEnable = 0x1;

class MerxTrafficTest : public FeatureTest {
 protected:
  UINT64 FramesSent() { return node_->DiagsStats.PacketsSent; }
  bool Logged(const std::string& line) { return Lines().find(line) != std::string::npos; }
  // The transmit queues of the frames that looped back since the log was
  // cleared, with how many each sent.
  std::multiset<uint64_t> TransmitQueues() {
    std::multiset<uint64_t> queues;
    for (const hwxsim::Operation& frame : machine_.log().Select("frame"))
      queues.insert(frame.address);
    return queues;
  }
  // What every path leaves: the receive unit off, no offload mode.
  void ExpectUndone() {
    EXPECT_EQ(Peek(kRxControl) & kRxEnable, 0u);
    EXPECT_EQ(HwxGetOffloadMode(handle()), HWX_OFFLOAD_CAPABILITIES_NONE);
  }
};

// ---------------------------------------------------------------------------
// DCE arbiters.

struct ArbiterCase {
  const char* Name;
  std::optional<std::pair<unsigned, unsigned>> Misrouted;  // priority, queue
  HWX_STATUS Result;
  UINT64 FramesSent;
  const char* Line;
};

TEST_F(MerxTrafficTest, ArbiterTestSendsEachClassFromItsQueueToQueue16TimesTheClass) {
  const ArbiterCase cases[] = {
      {"8 classes", std::nullopt, HWX_STATUS_SUCCESS, 4000,
       "Packet WAS received on expected queue in DCE arbiter test.\n"},
      // Class 3 belongs on queue 48.
      {"class 3 elsewhere", std::pair{3u, 49u}, kFailedValidation, 4,
       "Packet was not received on expected queue in DCE arbiter test.\n"},
  };
  MuteRegisterAccesses();
  for (const ArbiterCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MarkMessages();
    machine_.log().Clear();
    model().MisroutePriority(0, c.Misrouted);
    DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
    const UINT64 before = FramesSent();
    EXPECT_EQ(_DiaxT312TestDceArbiters(node_, &block, nullptr, nullptr), c.Result) << Lines();
    EXPECT_EQ(FramesSent() - before, c.FramesSent);
    EXPECT_TRUE(Logged("Running DCE Arbiter test\n"));
    EXPECT_TRUE(Logged(c.Line)) << Lines();
    EXPECT_TRUE(block.ConfirmEveryTransmit);
    EXPECT_EQ(block.PacketFormat, 0xFFFFFFFFFF190001u);
    // The arbiters are off again.
    EXPECT_NE(Peek(kRxArbiterControl) & kRxArbiterDisable, 0u);
    EXPECT_EQ(Peek(kRxPriorityMap), 0u);
    ExpectUndone();
  }
  model().MisroutePriority(0, std::nullopt);
}

TEST_F(MerxTrafficTest, ArbiterFramesLeaveFromTheFirstQueueOfTheirClass) {
  MuteRegisterAccesses();
  machine_.log().Clear();
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  ASSERT_EQ(_DiaxT312TestDceArbiters(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS);
  const std::multiset<uint64_t> queues = TransmitQueues();
  EXPECT_EQ((std::set<uint64_t>(queues.begin(), queues.end())),
            (std::set<uint64_t>{0, 32, 64, 80, 96, 104, 112, 120}));
  EXPECT_EQ(queues.count(104), 500u);
}

TEST_F(MerxTrafficTest, ArbiterTestEndsAtTheStopFlag) {
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  DIAX_STOP_FLAG stop = 1;
  EXPECT_EQ(_DiaxT312TestDceArbiters(node_, &block, nullptr, &stop), HWX_STATUS_SUCCESS);
  EXPECT_EQ(FramesSent(), 0u);
  EXPECT_NE(Peek(kRxArbiterControl) & kRxArbiterDisable, 0u);
  ExpectUndone();
}

// ---------------------------------------------------------------------------
// FCoE transmit CRC.

// FCoE frames go to the broadcast address; the card appends their FC CRC.
DIAX_TXRX_PARAMETERS FcoeCrcBlock(UINT64 frames) {
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2, frames);
  block.EnableOffloads = HWX_OFFLOAD_FCOE_TX_CRC;
  block.AcceptBroadcastPackets = TRUE;
  return block;
}

enum class FcoeFault { kNone, kSpoiltCrc, kNoFrames };

struct FcoeCrcCase {
  const char* Name;
  UINT64 Frames;  // the block's PacketsToSend
  FcoeFault Fault;
  HWX_STATUS Result;
  UINT64 FramesSent;
  std::vector<const char*> Lines;
};

TEST_F(MerxTrafficTest, FcoeCrcTestComparesTheAppendedCrcWithTheBuilders) {
  const FcoeCrcCase cases[] = {
      // Packet types 23 and 11, 5 frames each.
      {"as delivered",
       5,
       FcoeFault::kNone,
       HWX_STATUS_SUCCESS,
       10,
       {"Testing FCOE TX CRC offload.\n", "Expected Crc = "}},
      // No limit: 1,000 frames a pass.
      {"no limit", 0xFFFFFFFF, FcoeFault::kNone, HWX_STATUS_SUCCESS, 2000, {"Expected Crc = "}},
      {"wrong appended CRC",
       5,
       FcoeFault::kSpoiltCrc,
       kFailedValidation,
       1,
       {"\nFcoe Crc does not match.\n",
        "FcCrcExpected[0]=", "FcCrcExpected[1]=", "FcCrcExpected[2]=", "FcCrcExpected[3]="}},
      {"no frame",
       5,
       FcoeFault::kNoFrames,
       kFailedValidation,
       1,
       {"\nNo packet received in FCoE Tx checksum offload test.\n"}},
  };
  for (const FcoeCrcCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MarkMessages();
    model().SpoilFcCrc(0, c.Fault == FcoeFault::kSpoiltCrc);
    if (c.Fault == FcoeFault::kNoFrames)
      model().DropFrames(0, hwxsim::T312Frames{hwxsim::T312Frames::Kind::kAllAfterNth, 0});
    DIAX_TXRX_PARAMETERS block = FcoeCrcBlock(c.Frames);
    const UINT64 before = FramesSent();
    EXPECT_EQ(_DiaxMerxTestFcoeTxCrcOffload(node_, &block, nullptr, nullptr), c.Result) << Lines();
    EXPECT_EQ(FramesSent() - before, c.FramesSent);
    EXPECT_TRUE(Logged("LoopBack Mode in fcoe test= "));
    for (const char* line : c.Lines) EXPECT_TRUE(Logged(line)) << line;
    ExpectUndone();
    model().SpoilFcCrc(0, false);
    model().ClearFrameFaults(0);
  }
}

TEST_F(MerxTrafficTest, FcoeCrcTestLineNamesTheFourBytesMostSignificantFirst) {
  model().SpoilFcCrc(0, true);
  DIAX_TXRX_PARAMETERS block = FcoeCrcBlock(1);
  ASSERT_EQ(_DiaxMerxTestFcoeTxCrcOffload(node_, &block, nullptr, nullptr), kFailedValidation);
  // The CRC appended one too high differs in its least significant byte,
  // which the frame carries first.
  const std::string failures = Messages(DIAX_FEATURE_FAILURE);
  unsigned expected[4] = {};
  unsigned received[4] = {};
  for (unsigned i = 0; i < 4; ++i) {
    const std::string head = "FcCrcExpected[" + std::to_string(i) + "]=";
    const size_t at = failures.find(head);
    ASSERT_NE(at, std::string::npos) << failures;
    unsigned index = 0;
    unsigned offset = 0;
    unsigned byte = 0;
    ASSERT_EQ(std::sscanf(failures.c_str() + at, "FcCrcExpected[%u]=%X, RxBuffer[%u+%u]=%X", &index,
                          &expected[i], &offset, &byte, &received[i]),
              5);
    EXPECT_EQ(byte, i);
  }
  EXPECT_EQ((expected[0] + 1) & 0xFF, received[0]);
  EXPECT_EQ(expected[1], received[1]);
  EXPECT_EQ(expected[2], received[2]);
  EXPECT_EQ(expected[3], received[3]);
}

// ---------------------------------------------------------------------------
// Third-generation time sync.

// The loopback mode of every link reset, in order.
std::vector<HWX_LOOPBACK_MODE> resetModes;
HWX_RESET_LINK realResetLink = nullptr;
HWX_STATUS RecordingResetLink(HWX_ADAPTER_HANDLE handle, HWX_LINK_SETTINGS* settings,
                              HWX_LINK_STATE* state) {
  if (settings != nullptr) resetModes.push_back(settings->LoopbackMode);
  return realResetLink(handle, settings, state);
}

struct TimeSyncCase {
  const char* Name;
  UINT16 Device;
  std::optional<hwxsim::T312Role> Role;  // nothing: the device's own
  HWX_LOOPBACK_MODE Loopback;
};

class ThirdGenerationTimeSyncTest : public MerxTrafficTest,
                                    public testing::WithParamInterface<TimeSyncCase> {
 protected:
  void SetUp() override {
    hwxsim::T312Config config;
    config.device = GetParam().Device;
    config.role = GetParam().Role;
    ASSERT_NE(OpenForTraffic(kFeatureMasks, config), nullptr);
    realResetLink = operations().HwxFuncResetLink;
    operations().HwxFuncResetLink = RecordingResetLink;
    resetModes.clear();
  }
};

TEST_P(ThirdGenerationTimeSyncTest, LoopsBackInThePhyOrTheTransceiverByPhyType) {
  EXPECT_EQ(node_->FunctionTable.DiaxFuncTestTimeSyncOffload, _DiaxT315TestTimeSyncSupportinHw);
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  block.EnableOffloads = HWX_OFFLOAD_TIMESYNC;
  // The simulated third-generation ports loop frames back at the MAC only,
  // so the run finds no frame; what counts is the mode the link was reset
  // with.
  _DiaxT315TestTimeSyncSupportinHw(node_, &block, nullptr, nullptr);
  ASSERT_FALSE(resetModes.empty());
  for (const HWX_LOOPBACK_MODE mode : resetModes) EXPECT_EQ(mode, GetParam().Loopback);
}

TEST_P(ThirdGenerationTimeSyncTest, CallerSettingsArePassedOnUnchanged) {
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  block.EnableOffloads = HWX_OFFLOAD_TIMESYNC;
  HWX_LINK_SETTINGS settings{};
  settings.Size = sizeof(settings);
  settings.LoopbackMode = HWX_LOOPBACK_MODE_MAC;
  EXPECT_EQ(_DiaxT315TestTimeSyncSupportinHw(node_, &block, &settings, nullptr), HWX_STATUS_SUCCESS)
      << Lines();
  ASSERT_FALSE(resetModes.empty());
  for (const HWX_LOOPBACK_MODE mode : resetModes) EXPECT_EQ(mode, HWX_LOOPBACK_MODE_MAC);
}

TEST_P(ThirdGenerationTimeSyncTest, WithoutDefaultLinkSettingsTheTestFails) {
  node_->FunctionTable.DiaxFuncGetDefaultLinkSettings = nullptr;
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  EXPECT_EQ(_DiaxT315TestTimeSyncSupportinHw(node_, &block, nullptr, nullptr),
            DIAX_TIMESYNC_TEST_FAILED);
  EXPECT_NE(Messages(DIAX_FEATURE_FAILURE).find("Unable to get link settings!\n"),
            std::string::npos);
  EXPECT_EQ(FramesSent(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ThirdGenerationTimeSyncTest,
    testing::Values(
        TimeSyncCase{"T315Copper", 0x7350, hwxsim::T312Role::kCopper, HWX_LOOPBACK_MODE_PHY},
        TimeSyncCase{"KrBackplane", 0x7360, std::nullopt, HWX_LOOPBACK_MODE_TRANSCEIVER},
        TimeSyncCase{"Kx4Backplane", 0x7361, std::nullopt, HWX_LOOPBACK_MODE_TRANSCEIVER}),
    [](const testing::TestParamInfo<TimeSyncCase>& info) { return std::string(info.param.Name); });

}  // namespace merxtraffic
}  // namespace featuretest
