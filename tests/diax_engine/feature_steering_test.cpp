// The receive-steering tests on the simulated T312 in MAC loopback: RSS
// over the test table, the Pathmark filters and the five-tuple filters
// (through a slot-14 stand-in), each with the card misbehaving in the way
// the test must catch.
#include <string>

#include "adapters_i.h"
#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "featuretest.h"
#include "merx/merx_features.h"

namespace featuretest {
namespace {

// The two register ranges touch: 32 redirection registers of 4 bytes run from 0x5C00 to 0x5C7F,
// and the key starts at 0x5C80. A loop one step too long over the table would write into the key.
constexpr uint64_t kRedirectionTable = 0x5C00;
constexpr uint64_t kRssKey = 0x5C80;

class SteeringFeatureTest : public FeatureTest {
 protected:
  // The node's count runs on from test run to test run, so a test with several runs must compare
  // differences; the others rely on a freshly opened node.
  UINT64 FramesSent() { return node_->DiagsStats.PacketsSent; }
  bool Logged(UINT32 mask, const char* text) {
    // A plain substring search in one message area. A text with several lines therefore also
    // checks that these lines follow each other directly and in this order.
    return Messages(mask).find(text) != std::string::npos;
  }
  // Runs change on the card while the test waits for link, after the
  // adapter was readied.
  void DuringLinkWait(void (*change)(void*)) {
    // The callback gets this fixture as its untyped context, so change must cast back to
    // SteeringFeatureTest. The registration outlasts the run until DiaxUnregisterTxRxCallback. A
    // failed assertion here leaves only this helper, not the calling test.
    ASSERT_EQ(DiaxRegisterTxRxCallback(node_, change, 1, this), HWX_STATUS_SUCCESS);
  }
  // Returned by reference, so an assignment to a slot takes effect on the open adapter itself.
  HWX_NDI_FUNCTION_TABLE& dispatch() { return handle()->NdiFunctions; }
};

// ---------------------------------------------------------------------------
// RSS.

DIAX_TXRX_PARAMETERS RssBlock() {
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  block.DontResetAdapter = FALSE;
  block.EnableOffloads = HWX_OFFLOAD_RSS;
  return block;
}

TEST_F(SteeringFeatureTest, RssSendsEveryRedirectionEntryOnItsQueue) {
  UINT32 queues = 0;
  UINT32 entries = 0;
  // The frame count below depends on the table size: 128 entries against 88 test rows leave 128 -
  // 88 = 40 rows to be sent a second time.
  ASSERT_EQ(_HwxGetRssHwSpecs(handle(), &queues, &entries), HWX_STATUS_SUCCESS);
  EXPECT_EQ(entries, 128u);
  DIAX_TXRX_PARAMETERS block = RssBlock();
  EXPECT_EQ(_DiaxGenericTestRssOffload(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS)
      << Lines();
  // Rows 0-87, then 0-39 again.
  EXPECT_EQ(FramesSent(), 128u);
  EXPECT_TRUE(Logged(DIAX_FEATURE_PROGRESS, "_DiaxGenericTestRssOffload: Starting RSS test\n"));
}

// Change may be null for a case that leaves the registers alone. Mask names the message area
// searched for Message, and FramesSent tells how far the run got: 0 ends before the first frame, 1
// on it.
struct RssFaultCase {
  const char* Name;
  void (*Change)(void*);  // during the link wait
  bool SpoilHash;
  HWX_STATUS Result;
  UINT32 Mask;
  const char* Message;
  UINT64 FramesSent;
};

void WrongRedirectionTable(void* test) {
  auto& self = *static_cast<SteeringFeatureTest*>(test);
  // 32 registers hold the 128 entries, four to a register, so the loop clears the whole table.
  for (uint64_t i = 0; i < 32; ++i) self.PokeRegister(kRedirectionTable + 4 * i, 0);
}
// A key of zeros: every hash 0, every frame on entry 0's queue.
void ZeroRssKey(void* test) {
  auto& self = *static_cast<SteeringFeatureTest*>(test);
  // Ten registers of 4 bytes cover the 40-byte key.
  for (uint64_t i = 0; i < 10; ++i) self.PokeRegister(kRssKey + 4 * i, 0);
}

TEST_F(SteeringFeatureTest, RssCatchesAWrongTableHashOrQueue) {
  // The spoiled hash 99d908af differs from 19d908af in the top bit only. The low seven bits, which
  // index 128 entries, stay 0x2F (entry 47), so this case is wrong in the hash alone.
  const RssFaultCase cases[] = {
      {"redirection table", WrongRedirectionTable, false, kConfiguration, DIAX_FEATURE_ERROR,
       "_DiaxGenericTestRssOffload: RDTABLE did not get configured right, SW calcualated Rx "
       "Queue",
       0},
      {"hash", nullptr, true, kFailedValidation, DIAX_FEATURE_PROGRESS,
       "_DiaxGenericTestRssOffload: Hardware didnot calculate the right HASH for the Packet in "
       "RSS test\n Packet entry 0 Hardware Hash 99d908af Expected Hash 19d908af\n",
       1},
      // Row 0's hash selects queue 15; the frame reaches queue 0.
      {"queue", ZeroRssKey, false, kFailedValidation, DIAX_FEATURE_PROGRESS,
       "_DiaxGenericTestRssOffload: Packet erroneously received in queue 0 in RSS test\n"
       "_DiaxGenericTestRssOffload: RSS hash by the HW 0 and in SW 19d908af\n",
       1},
  };
  for (const RssFaultCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Change != nullptr) DuringLinkWait(c.Change);
    // Set in each round, also to false, so that the hash case's fault does not reach the queue
    // case.
    model().SpoilRssHash(0, c.SpoilHash);
    const UINT64 before = FramesSent();
    DIAX_TXRX_PARAMETERS block = RssBlock();
    EXPECT_EQ(_DiaxGenericTestRssOffload(node_, &block, nullptr, nullptr), c.Result);
    EXPECT_EQ(FramesSent() - before, c.FramesSent);
    EXPECT_TRUE(Logged(c.Mask, c.Message)) << Lines();
    // Without this the redirection-table change would run again in the hash case, which registers
    // no callback of its own.
    DiaxUnregisterTxRxCallback(node_);
  }
}

HWX_STATUS NoRssQueues(HWX_ADAPTER_HANDLE, UINT32* queues, UINT32* entries) {
  *queues = 0;
  *entries = 128;
  // Success with zero queues: the test under check has to look at the count, as the status gives
  // no hint.
  return HWX_STATUS_SUCCESS;
}

TEST_F(SteeringFeatureTest, RssWithoutQueuesEndsBeforeAnyFrame) {
  dispatch().HwxFuncGetRssHwSpecs = NoRssQueues;
  DIAX_TXRX_PARAMETERS block = RssBlock();
  EXPECT_EQ(_DiaxGenericTestRssOffload(node_, &block, nullptr, nullptr), kConfiguration);
  EXPECT_EQ(FramesSent(), 0u);
}

// ---------------------------------------------------------------------------
// Pathmark.

DIAX_TXRX_PARAMETERS PathmarkBlock() {
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  block.DontResetAdapter = FALSE;
  block.EnableOffloads = HWX_OFFLOAD_PATHMARK;
  block.AcceptBroadcastPackets = TRUE;
  return block;
}

TEST_F(SteeringFeatureTest, PathmarkSendsTheMatchingFramesThenBoth) {
  const UINT32 filters = HwxGetFilterCount(handle(), HWX_HW_FILTER_TYPE_FLOW_DIRECTION);
  DIAX_TXRX_PARAMETERS block = PathmarkBlock();
  EXPECT_EQ(_DiaxGenericTestPathmarkOffload(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS)
      << Lines();
  // One frame per filter in the first pass and two in the second: 8 filters would give 8 + 16 = 24
  // frames.
  EXPECT_EQ(FramesSent(), 3u * filters);
  EXPECT_TRUE(Logged(DIAX_FEATURE_PROGRESS, "Exiting Pathmark Offload test with status 0.\n"));
}

TEST_F(SteeringFeatureTest, PathmarkReportsAFrameInTheDefaultQueue) {
  // The frame still arrives, but in queue 0 instead of its filter's queue. It counts as missed,
  // and the run ends on that first frame.
  model().SteerFilteredFramesTo(0, 0);
  DIAX_TXRX_PARAMETERS block = PathmarkBlock();
  EXPECT_EQ(_DiaxGenericTestPathmarkOffload(node_, &block, nullptr, nullptr), kMissing);
  EXPECT_EQ(FramesSent(), 1u);
  EXPECT_TRUE(Logged(DIAX_FEATURE_ERROR,
                     "No packet received in Pathmark offload test.\n"
                     "Missed count 1, Packet count 0 \n"));
  EXPECT_TRUE(Logged(DIAX_FEATURE_PROGRESS, "Received in default queue instead \n"));
}

// The first generation has no flow-steering filters.
class FirstGenerationSteeringTest : public enginetest::EngineNodeTest {};

TEST_F(FirstGenerationSteeringTest, PathmarkWithoutFiltersPassesBothPasses) {
  hwxsim::T312Config config;
  config.device = 0x7301;
  // The device has to be chosen before the adapter is opened, so this test opens it itself with
  // its own configuration.
  ASSERT_NE(OpenForTraffic(kFeatureMasks, config), nullptr);
  // Guards the zero below: with no filters both passes have nothing to send, and success with no
  // frame is the right answer.
  ASSERT_EQ(HwxGetFilterCount(node_->AdapterHandle, HWX_HW_FILTER_TYPE_FLOW_DIRECTION), 0u);
  DIAX_TXRX_PARAMETERS block = PathmarkBlock();
  EXPECT_EQ(_DiaxGenericTestPathmarkOffload(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS)
      << DriverLog();
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 0u);
  EXPECT_NE(Messages(DIAX_FEATURE_PROGRESS).find("Exiting Pathmark Offload test with status 0.\n"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Five-tuple.

DIAX_TXRX_PARAMETERS TupleBlock() {
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  block.DontResetAdapter = FALSE;
  block.EnableOffloads = HWX_OFFLOAD_TUPLE;
  return block;
}

// The family's set-up with filter 0 made a catch-all of an unknown protocol.
HWX_STATUS UnknownProtocol(DIAX_ADAPTER_NODE* node, HWX_5TUPLE_INFO* info) {
  // The set-up runs first because it fills the list that the next two lines change.
  const HWX_STATUS status = _DiaxMerxConfigureTupleFiltersForTest(node, info);
  info->FilterInfo[0].Mask = 15;
  info->FilterInfo[0].ProtocolType = 3;
  if (status != HWX_STATUS_SUCCESS) return status;
  // The set-up ran before filter 0 was changed, so the changed list is handed to the adapter here,
  // and only when the set-up succeeded.
  return HwxSetTupleParams(node->AdapterHandle, info, TRUE);
}

TEST_F(SteeringFeatureTest, TupleFramesReachTheirFilterOrDefaultQueue) {
  node_->FunctionTable.DiaxFuncConfigureTupleFiltersForTest = _DiaxMerxConfigureTupleFiltersForTest;
  const UINT32 filters = HwxGetFilterCount(handle(), HWX_HW_FILTER_TYPE_TUPLE);
  DIAX_TXRX_PARAMETERS block = TupleBlock();
  EXPECT_EQ(_DiaxGenericTestTupleOffload(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS)
      << Lines();
  // Two frames per filter: frame 2i is made for filter i, and the odd frame after it is meant to
  // miss.
  EXPECT_EQ(FramesSent(), 2u * filters);
  // The run writes to the caller's block: it clears the offloads and turns broadcast on. A second
  // run needs a new block.
  EXPECT_EQ(block.EnableOffloads, 0u);
  EXPECT_EQ(block.AcceptBroadcastPackets, TRUE);
  // Frames 0, 2 and 4 match filters 0 (queue 0), 1 and 2; filter 1
  // (priority 2, mask 15) is SCTP's catch-all, whose queue 1 is SCTP's
  // default; frame 1 misses every filter.
  EXPECT_TRUE(Logged(DIAX_FEATURE_PROGRESS,
                     "Starting 5 Tuple Filter Support in HW test\nPacket received in queue 0\n"
                     "Packet received in queue 0\nPacket received in queue 1\n"
                     "Packet received in queue 0\nPacket received in queue 2\n"));
  EXPECT_TRUE(Logged(DIAX_FEATURE_PROGRESS, "Exiting 5 tuple Offload test with status 0.\n"));
}

TEST_F(SteeringFeatureTest, TupleEndsOnAProtocolWithoutDefaultQueue) {
  node_->FunctionTable.DiaxFuncConfigureTupleFiltersForTest = UnknownProtocol;
  DIAX_TXRX_PARAMETERS block = TupleBlock();
  EXPECT_EQ(_DiaxGenericTestTupleOffload(node_, &block, nullptr, nullptr), kConfiguration);
  // The missing default queue is found while the run is being prepared, before a frame leaves.
  EXPECT_EQ(FramesSent(), 0u);
}

TEST_F(SteeringFeatureTest, TupleWithoutSlot14EndsWithOffloadsOff) {
  node_->FunctionTable.DiaxFuncConfigureTupleFiltersForTest = nullptr;
  DIAX_TXRX_PARAMETERS block = TupleBlock();
  EXPECT_EQ(_DiaxGenericTestTupleOffload(node_, &block, nullptr, nullptr),
            HWX_STATUS_NOT_IMPLEMENTED);
  // The offloads are cleared on this early way out too, not only after a full run.
  EXPECT_EQ(block.EnableOffloads, 0u);
  EXPECT_EQ(FramesSent(), 0u);
}

}  // namespace
}  // namespace featuretest
