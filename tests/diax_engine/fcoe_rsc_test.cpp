// The FCoE test on the simulated T312 in MAC loopback: the FC CRC the card
// appends, the receive redirection by exchange identifier, and the modes by
// MAC type and revision. The RSC test: three TCP flows coalesced by the
// card, a flow it leaves apart, and flows of different lengths.
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxdiag.h"
#include "featuretest.h"

namespace featuretest {
namespace {

class FcoeFeatureTest : public FeatureTest {
 protected:
  UINT64 FramesSent() { return node_->DiagsStats.PacketsSent; }
  // The front end's block: FCoE frames go to the broadcast address.
  static DIAX_TXRX_PARAMETERS FcoeBlock() {
    DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
    block.EnableOffloads = HWX_OFFLOAD_FCOE_TX_CRC;
    block.AcceptBroadcastPackets = TRUE;
    return block;
  }
  void Mark() { mark_ = Lines().size(); }
  std::string Since() { return Lines().substr(mark_); }

 private:
  size_t mark_ = 0;
};

struct ModesCase {
  HWX_MAC_TYPE MacType;
  UINT8 Revision;
  DIAX_FCOE_MODES Modes;
};

TEST(FcoeModesTest, TheMacTypeAndRevisionChooseTheModes) {
  const ModesCase cases[] = {
      {HWX_MAC_TYPE_MERX_T311, 1, {TRUE, FALSE, FALSE}},
      {HWX_MAC_TYPE_MERX_T312, 0, {TRUE, FALSE, FALSE}},
      {HWX_MAC_TYPE_MERX_T314, 0, {TRUE, FALSE, TRUE}},
      {HWX_MAC_TYPE_MERX_T314, 1, {TRUE, TRUE, TRUE}},
      {HWX_MAC_TYPE_MERX_T315, 0, {FALSE, TRUE, FALSE}},
  };
  for (const ModesCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.MacType << " revision " << +c.Revision);
    const DIAX_FCOE_MODES modes = _DiaxFcoeModes(c.MacType, c.Revision);
    EXPECT_EQ(modes.Legacy, c.Modes.Legacy);
    EXPECT_EQ(modes.Default, c.Modes.Default);
    EXPECT_EQ(modes.Switched, c.Modes.Switched);
  }
}

struct FcoeCase {
  const char* Name;
  bool SpoilCrc;
  UINT64 DroppedFrame;  // the nth frame lost (0: none)
  HWX_STATUS Result;
  UINT64 FramesSent;
  const char* Message;
};

TEST_F(FcoeFeatureTest, FramesComeBackOnTheirQueueWithTheCrcAsBuilt) {
  const FcoeCase cases[] = {
      {"legacy mode", false, 0, HWX_STATUS_SUCCESS, 2000, "Starting FCoE test\n"},
      {"bad CRC", true, 0, DIAX_PACKET_FAILED_VALIDATION, 1, "FcCrcExpected[3]="},
      {"frame elsewhere", false, 9, DIAX_EXPECTED_PACKET_NOT_RECEIVED, 9,
       " FCoE Redirector did not forward to correct queue, or packet went to wrong queue.\n"},
  };
  for (const FcoeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Mark();
    model().SpoilFcCrc(0, c.SpoilCrc);
    if (c.DroppedFrame != 0)
      model().DropFrames(0, hwxsim::T312Frames{hwxsim::T312Frames::Kind::kNth, c.DroppedFrame});
    DIAX_TXRX_PARAMETERS block = FcoeBlock();
    const UINT64 before = FramesSent();
    EXPECT_EQ(_DiaxGenericTestFcoeTxRxFeatures(node_, &block, nullptr, nullptr), c.Result)
        << Since();
    EXPECT_EQ(FramesSent() - before, c.FramesSent);
    EXPECT_NE(Since().find(c.Message), std::string::npos);
    // The T312 runs legacy mode without switching it.
    EXPECT_EQ(Since().find("Testing FCoE in"), std::string::npos);
    model().ClearFrameFaults(0);
  }
  model().SpoilFcCrc(0, false);
}

TEST_F(FcoeFeatureTest, ANullNodeFails) {
  DIAX_TXRX_PARAMETERS block = FcoeBlock();
  EXPECT_EQ(_DiaxGenericTestFcoeTxRxFeatures(nullptr, &block, nullptr, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
}

// The T314 by its revision.
struct T314Case {
  const char* Name;
  uint8_t Revision;
  UINT64 FramesSent;
  bool DefaultMode;
};

class FcoeT314Test : public enginetest::EngineNodeTest,
                     public testing::WithParamInterface<T314Case> {};

TEST_P(FcoeT314Test, TheRevisionDecidesTheDefaultMode) {
  const T314Case& c = GetParam();
  hwxsim::T312Config config;
  config.device = 0x7344;
  config.revision = c.Revision;
  DIAX_ADAPTER_NODE* node = OpenForTraffic(kFeatureMasks, config);
  ASSERT_NE(node, nullptr);
  DIAX_TXRX_PARAMETERS block{};
  block.PacketSize = 128;
  block.DontResetAdapter = TRUE;
  block.EnableOffloads = HWX_OFFLOAD_FCOE_TX_CRC;
  block.AcceptBroadcastPackets = TRUE;
  EXPECT_EQ(_DiaxGenericTestFcoeTxRxFeatures(node, &block, nullptr, nullptr), HWX_STATUS_SUCCESS)
      << DriverLog();
  EXPECT_EQ(node->DiagsStats.PacketsSent, c.FramesSent);
  const std::string progress = Messages(DIAX_FEATURE_PROGRESS);
  EXPECT_NE(progress.find("Testing FCoE in LEGACY mode."), std::string::npos);
  EXPECT_EQ(progress.find("Testing FCoE in default mode.") != std::string::npos, c.DefaultMode);
}

INSTANTIATE_TEST_SUITE_P(Revisions, FcoeT314Test,
                         testing::Values(T314Case{"revision0", 0, 2000, false},
                                         T314Case{"revision1", 1, 4000, true}),
                         [](const testing::TestParamInfo<T314Case>& info) {
                           return info.param.Name;
                         });

// ---------------------------------------------------------------------------
// Receive coalescing.

constexpr HWX_STATUS kNotCoalesced = DIAX_RSC_PACKETS_NOT_RECEIVED;
constexpr const char* kPassed =
    "RSC Offload: Received RSC packet validated against source. PASS!\n";
constexpr const char* kNotAnRscPacket = "RSC Offload: Packet received was not an RSC packet.\n";
// The segments' arrivals at the port: flow f's segment s is arrival 3s + f + 1.
constexpr UINT64 Arrival(UINT64 flow, UINT64 segment) { return 3 * segment + flow + 1; }
// Flow f sends from 192.68.0.(f + 2).
constexpr std::array<uint8_t, 4> FlowSource(uint8_t flow) {
  return {192, 68, 0, static_cast<uint8_t>(flow + 2)};
}

size_t Count(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

class RscFeatureTest : public FeatureTest {
 protected:
  // The front end's block: 1,800-byte TCP frames, cut at an MSS of 600.
  static DIAX_TXRX_PARAMETERS RscBlock() {
    DIAX_TXRX_PARAMETERS block = FeatureBlock(6);
    block.PacketSize = 1800;
    block.EnableOffloads = HWX_OFFLOAD_RSC;
    return block;
  }
  HWX_STATUS Run(DIAX_TXRX_PARAMETERS block) {
    HWX_LINK_SETTINGS settings = enginetest::MacLoopbackSettings();
    mark_ = Lines().size();
    sentBefore_ = node_->DiagsStats.PacketsSent;
    return _DiaxGenericTestRscOffload(node_, &block, &settings, nullptr);
  }
  std::string Since() { return Lines().substr(mark_); }
  UINT64 FramesSent() { return node_->DiagsStats.PacketsSent - sentBefore_; }
  // The RSC counts of the frames taken, in order, from their descriptor
  // lines.
  std::vector<UINT32> RscCounts() {
    static const std::regex kLine("Descriptor value: [0-9A-F]{8}'([0-9A-F]{8})");
    std::vector<UINT32> counts;
    const std::string text = Since();
    for (auto m = std::sregex_iterator(text.begin(), text.end(), kLine);
         m != std::sregex_iterator(); ++m)
      counts.push_back(static_cast<UINT32>(std::stoul((*m)[1].str(), nullptr, 16) >> 17 & 0xF));
    return counts;
  }

 private:
  size_t mark_ = 0;
  UINT64 sentBefore_ = 0;
};

struct RscCase {
  const char* Name;
  bool FlowOneApart;     // flow 1's segments are not coalesced
  UINT64 SpoiltArrival;  // a payload byte of that arrival inverted (0: none)
  HWX_STATUS Result;
  std::vector<UINT32> Counts;  // the frames taken, by their RSC counts
  size_t Passed;
};

TEST_F(RscFeatureTest, EachFlowComesBackCoalescedAsItsFrame) {
  const RscCase cases[] = {
      {"three flows", false, 0, HWX_STATUS_SUCCESS, {3, 3, 3}, 3},
      // Flow 1's segments come at once; flows 0 and 2 when the timer ends.
      {"a flow not coalesced", true, 0, kNotCoalesced, {0, 0, 0, 3, 3}, 2},
      {"a later frame fails", true, Arrival(2, 1), kFailedValidation, {0, 0, 0, 3, 3}, 1},
      {"a frame fails alone", false, Arrival(0, 2), kFailedValidation, {3}, 0},
  };
  for (const RscCase& c : cases) {
    SCOPED_TRACE(c.Name);
    model().LeaveFlowUncoalesced(0, c.FlowOneApart ? std::optional(FlowSource(1)) : std::nullopt);
    if (c.SpoiltArrival != 0) model().FlipFrameByte(0, c.SpoiltArrival, 100);
    EXPECT_EQ(Run(RscBlock()), c.Result) << Since();
    EXPECT_EQ(FramesSent(), 9u);
    EXPECT_EQ(RscCounts(), c.Counts);
    EXPECT_EQ(Count(Since(), kPassed), c.Passed);
    EXPECT_EQ(Count(Since(), kNotAnRscPacket), c.FlowOneApart ? 3u : 0u);
    EXPECT_NE(Since().find("RSC Offload: Sending packet segments. 9 Segments created\n"),
              std::string::npos);
    model().ClearFrameFaults(0);
  }
  model().LeaveFlowUncoalesced(0, std::nullopt);
}

// Random lengths give the flows 1 to 3 segments each: as many rounds go as
// flow 0 has segments, so a longer flow keeps its tail and a shorter one
// sends what it has; every frame sent comes back coalesced and matches.
TEST_F(RscFeatureTest, FlowZerosSegmentsDecideTheRounds) {
  DIAX_TXRX_PARAMETERS block = RscBlock();
  block.GenerateRandomPacketSize = TRUE;
  block.MinRandomPacketSize = 200;
  block.MaxRandomPacketSize = 1800;
  static const std::regex kCreated("(\\d+) Segments created");
  bool longer = false;
  bool shorter = false;
  _DiaxSeedRandomNumberGenerator();
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::srand(seed);
    ASSERT_EQ(Run(block), HWX_STATUS_SUCCESS) << Since();
    const std::vector<UINT32> counts = RscCounts();
    std::smatch created;
    const std::string text = Since();
    ASSERT_TRUE(std::regex_search(text, created, kCreated));
    ASSERT_EQ(counts.size(), 3u);
    UINT64 coalesced = 0;
    for (const UINT32 count : counts) {
      EXPECT_LE(count, counts[0]);
      shorter = shorter || count < counts[0];
      coalesced += count;
    }
    EXPECT_EQ(FramesSent(), coalesced);
    longer = longer || std::stoul(created[1].str()) > coalesced;
  }
  EXPECT_TRUE(longer);
  EXPECT_TRUE(shorter);
}

TEST_F(RscFeatureTest, NothingWaitingIsAMissingFrame) {
  model().DropFrames(0, hwxsim::T312Frames{hwxsim::T312Frames::Kind::kAllAfterNth, 0});
  EXPECT_EQ(Run(RscBlock()), kMissing);
  EXPECT_NE(Since().find("RSC Offload: No Packets Received or memory not allocated for receive "
                         "buffer.\n"),
            std::string::npos);
  model().ClearFrameFaults(0);
}

TEST_F(RscFeatureTest, TheEntryRunsSlot71InThePreferredLoopback) {
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(DiaxTestRscOffload(node_, nullptr, &stop), HWX_STATUS_SUCCESS) << Lines();
  EXPECT_EQ(Count(Lines(), kPassed), 3u);
  EXPECT_NE(Lines().find("Exiting RSC Offload test with status 0.\n"), std::string::npos);
}

TEST_F(RscFeatureTest, ANullNodeFails) {
  DIAX_TXRX_PARAMETERS block = RscBlock();
  EXPECT_EQ(_DiaxGenericTestRscOffload(nullptr, &block, nullptr, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace featuretest
