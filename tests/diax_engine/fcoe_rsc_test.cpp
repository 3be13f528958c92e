// The FCoE test on the simulated T312 in MAC loopback: the FC CRC the card
// appends, the receive redirection by exchange identifier, and the modes by
// MAC type and revision.
#include <string>

#include "diax/diaxcodes.h"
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

}  // namespace
}  // namespace featuretest
