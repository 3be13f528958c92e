// The data-centre tests on the simulated card in MAC loopback: the first
// generation's DCE arbiters' priority queues, and on the T312 BCN frames
// steered by an EtherType filter and the CM tag inserted on transmit.
#include <string>
#include <utility>
#include <vector>

#include "adapters_i.h"
#include "diax/diaxcodes.h"
#include "featuretest.h"

namespace featuretest {
namespace {

constexpr HWX_STATUS kDceFailedValidation = DIAX_PACKET_FAILED_VALIDATION;
constexpr uint64_t kEtherTypeFilter = 0x5128;
constexpr uint32_t kFilterEnable = 0x80000000;

class DceFeatureTest : public FeatureTest {
 protected:
  UINT64 FramesSent() { return node_->DiagsStats.PacketsSent; }
  // Marks the log's end; Logged looks at what came after the mark.
  void Mark() { mark_ = Lines().size(); }
  bool Logged(const std::string& line) {
    return Lines().substr(mark_).find(line) != std::string::npos;
  }

 private:
  size_t mark_ = 0;
};

// The simulated host's DMA memory holds fewer than the card's 128 queues of
// each kind ready at once: the adapter reports fewer.
UINT32 reportedRxQueues = 0;
UINT32 ReportedRxQueues(HWX_ADAPTER_HANDLE) { return reportedRxQueues; }
constexpr UINT32 kReportedTxQueues = 32;
UINT32 ReportedTxQueues(HWX_ADAPTER_HANDLE) { return kReportedTxQueues; }

// ---------------------------------------------------------------------------
// DCE arbiters.

struct DceCase {
  const char* Name;
  std::optional<std::pair<unsigned, unsigned>> Misrouted;  // priority, queue
  HWX_STATUS Result;
  UINT64 FramesSent;
};

// The body of the first generation, on a T311 port.
class FirstGenerationDceTest : public DceFeatureTest {
 protected:
  void SetUp() override {
    hwxsim::T312Config config;
    config.device = 0x7301;
    ASSERT_NE(OpenForTraffic(kFeatureMasks, config), nullptr);
  }
};

TEST_F(FirstGenerationDceTest, EveryPriorityArrivesOnItsQueue) {
  const DceCase cases[] = {
      // 500 passes of the family's 8 priorities.
      {"every priority", std::nullopt, HWX_STATUS_SUCCESS, 4000},
      // Priority 3 belongs on queue 24.
      {"priority 3 elsewhere", std::pair{3u, 25u}, kDceFailedValidation, 4},
  };
  EXPECT_EQ(node_->FunctionTable.DiaxFuncTestDceArbiters, _DiaxGenericTestDceArbiters);
  // The engine takes the transmit queues in turn.
  _HwxHandleToStructurePtr(handle())->NdiFunctions.HwxFuncGetTxQueueCount = ReportedTxQueues;
  for (const DceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Mark();
    model().MisroutePriority(0, c.Misrouted);
    DIAX_TXRX_PARAMETERS block = FeatureBlock(25);
    const UINT64 before = FramesSent();
    EXPECT_EQ(_DiaxGenericTestDceArbiters(node_, &block, nullptr, nullptr), c.Result) << Lines();
    EXPECT_EQ(FramesSent() - before, c.FramesSent);
    EXPECT_EQ(Logged("Packet was not received on expected queue in DCE arbiter test.\n"),
              c.Result != HWX_STATUS_SUCCESS);
    // The arbiters are off again.
    EXPECT_EQ(HwxGetOffloadMode(handle()), HWX_OFFLOAD_CAPABILITIES_NONE);
  }
}

// ---------------------------------------------------------------------------
// BCN receive.

struct BcnRxCase {
  const char* Name;
  UINT32 Queues;                     // the receive queues the adapter reports
  std::optional<unsigned> Reported;  // the filter the card reports
  HWX_STATUS Result;
  const char* Message;
};

TEST_F(DceFeatureTest, BcnFramesComeThroughTheFilterOnEveryQueue) {
  const BcnRxCase cases[] = {
      {"filter 1", 64, std::nullopt, HWX_STATUS_SUCCESS,
       "BCN Rx test passed: Packets filtered correctly.\n"},
      {"filter 3 reported", 64, 3u, kDceFailedValidation,
       "BCN Rx Test Failed: Packet 0 was filtered through incorrect ethertype filter.\n"},
      {"no receive queues", 0, std::nullopt, HWX_STATUS_SUCCESS,
       "BCN Rx test passed: Packets filtered correctly.\n"},
  };
  _HwxHandleToStructurePtr(handle())->NdiFunctions.HwxFuncGetRxQueueCount = ReportedRxQueues;
  for (const BcnRxCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Mark();
    model().ReportEtherTypeFilter(0, c.Reported);
    reportedRxQueues = c.Queues;
    DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
    ASSERT_EQ(_DiaxPrepareFeatureTest(node_, &block, nullptr, nullptr, 0, nullptr),
              HWX_STATUS_SUCCESS);
    const UINT64 before = FramesSent();
    EXPECT_EQ(_DiaxGenericTestBcnRx(node_, &block, 1, nullptr), c.Result) << Lines();
    EXPECT_TRUE(Logged(c.Message));
    if (c.Result == HWX_STATUS_SUCCESS && c.Queues != 0) {
      EXPECT_EQ(FramesSent() - before, c.Queues);
      EXPECT_TRUE(Logged("BCN Test Rx Passed: Packet 5 was received on expected queue. 5\n"));
    }
    EXPECT_EQ(Peek(kEtherTypeFilter + 4) & kFilterEnable, 0u);
  }
}

// ---------------------------------------------------------------------------
// BCN transmit.

struct BcnTxCase {
  const char* Name;
  bool OmitTag;
  UINT64 DroppedFrame;  // the nth frame lost on the way (0: none)
  HWX_STATUS Result;
  UINT64 FramesSent;
  const char* Message;
};

TEST_F(DceFeatureTest, TheCmTagCarriesTheInvertedQueue) {
  const BcnTxCase cases[] = {
      {"tagged", false, 0, HWX_STATUS_SUCCESS, 20,
       "BCN Tx test passed: CM tag inserted correctly.\n"},
      // Queue 0's first frame fails and ends the test.
      {"no tag", true, 0, kDceFailedValidation, 1, "  BCN tag Received: "},
      // Queue 0 loses its third frame: queue 1 is not tested.
      {"queue 0 loses a frame", false, 3, kDceFailedValidation, 3,
       "BCN Tx Test Failed: Packet 0 was not received on expected queue 0.\n"},
  };
  for (const BcnTxCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Mark();
    model().OmitCmTag(0, c.OmitTag);
    if (c.DroppedFrame != 0)
      model().DropFrames(0, hwxsim::T312Frames{hwxsim::T312Frames::Kind::kNth, c.DroppedFrame});
    DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
    block.EnableOffloads = HWX_OFFLOAD_CMTAG;
    const UINT64 before = FramesSent();
    EXPECT_EQ(_DiaxGenericTestBcnTx(node_, &block, nullptr, nullptr), c.Result) << Lines();
    EXPECT_EQ(FramesSent() - before, c.FramesSent);
    EXPECT_TRUE(Logged(c.Message));
    EXPECT_EQ(Logged("BCN Tx test passed: CM tag inserted correctly.\n"),
              c.Result == HWX_STATUS_SUCCESS);
    model().ClearFrameFaults(0);
  }
  model().OmitCmTag(0, false);
}

UINT32 OneTxQueue(HWX_ADAPTER_HANDLE) { return 1; }

TEST_F(DceFeatureTest, WithOneTransmitQueueOnlyQueueZeroSends) {
  operations().HwxFuncGetTxQueueCount = OneTxQueue;
  machine_.log().Clear();
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  block.EnableOffloads = HWX_OFFLOAD_CMTAG;
  EXPECT_EQ(_DiaxGenericTestBcnTx(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS) << Lines();
  EXPECT_EQ(FramesSent(), 10u);
  const std::vector<hwxsim::Operation> frames = machine_.log().Select("frame");
  EXPECT_EQ(frames.size(), 10u);
  for (const hwxsim::Operation& frame : frames) EXPECT_EQ(frame.address, 0u);
}

}  // namespace
}  // namespace featuretest
