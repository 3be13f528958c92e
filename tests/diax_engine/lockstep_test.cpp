// The lock-step tests on the simulated card in MAC loopback: 1,008-byte test
// frames with their payload CRC, checked byte for byte, with the card's
// frame faults (a dropped frame, a flipped byte, a foreign frame), the
// targets, the burst, the foreign-frame tolerant variant and the link wait.
#include <string>
#include <vector>

#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "enginetest.h"
#include "hwxsim/t312traffic.h"

namespace enginetest {
namespace {

constexpr HWX_STATUS kNotReceived = DIAX_EXPECTED_PACKET_NOT_RECEIVED;
constexpr HWX_STATUS kFailedValidation = DIAX_PACKET_FAILED_VALIDATION;
constexpr UINT32 kFrameBytes = 1008;
constexpr UINT64 kSecond = 1000 * cardtest::kMillisecond;

using hwxsim::T312Frames;

// A short frame to another station, as the manageability unit might put on
// the port.
std::vector<uint8_t> ForeignFrame() {
  std::vector<uint8_t> frame(60, 0x11);
  const uint8_t header[14] = {0x02, 0x99, 0x99, 0x99, 0x99, 0x99, 0x02,
                              0x88, 0x88, 0x88, 0x88, 0x88, 0x08, 0x00};
  std::copy(std::begin(header), std::end(header), frame.begin());
  return frame;
}

class LockStepTest : public EngineNodeTest {
 public:
  hwxsim::T312Model& card() { return model(); }
  // Port 0 ready for traffic on queues 0, in MAC loopback unless said
  // otherwise, its statistics cleared.
  void Open(HWX_LOOPBACK_MODE loopback = HWX_LOOPBACK_MODE_MAC) {
    // The port's own address, in the NVM's LAN core module at 0x100.
    hwxsim::T312Config config;
    config.nvm.assign(0x40, 0);
    config.nvm[0x9] = 0x100;
    config.macs[0] = hwxsim::MacAddress{0x02, 0x1F, 0x3A, 0x00, 0x52, 0x01};
    ASSERT_NE(OpenForTraffic(DIAX_DEBUG_MASK_TEST | HWX_DEBUG_MASK_ENTRY, config), nullptr);
    ASSERT_EQ(node_->MacAddress[4], 0x52);
    HWX_LINK_SETTINGS settings{};
    ASSERT_EQ(_DiaxGetDefaultLinkSettings(node_, &settings), HWX_STATUS_SUCCESS);
    settings.LoopbackMode = loopback;
    parameters_.PacketsToSend = 1000;
    parameters_.PacketSize = kFrameBytes;
    parameters_.PacketFormat = 0xFFFFFFFFFF020001;
    parameters_.PacketVerifyPercentage = 100;
    parameters_.ConfirmEveryTransmit = TRUE;
    parameters_.VerifyReceiveData = TRUE;
    parameters_.CalculatePacketDataCrc = TRUE;
    parameters_.VerifyPacketDataCrc = TRUE;
    _DiaxStartAdapterForTest(node_, &parameters_, &settings, TRUE);
    ASSERT_EQ(HwxSetCurrentTxQueue(node_->AdapterHandle, 0), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetCurrentRxQueue(node_->AdapterHandle, 0), HWX_STATUS_SUCCESS);
    ASSERT_EQ(DiaxClearAdapterStatistics(node_), HWX_STATUS_SUCCESS);
  }
  // TCP frames (they carry no payload CRC) through advanced descriptors, with
  // the transmit offloads of mode on.
  void OffloadTraffic(UINT32 mode) {
    ASSERT_EQ(HwxSetTxDescriptorType(node_->AdapterHandle, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetOffloadMode(node_->AdapterHandle, mode), HWX_STATUS_SUCCESS);
    parameters_.PacketFormat = 0xFFFFFFFFFF060001;
    parameters_.VerifyPacketDataCrc = FALSE;
  }
  HWX_STATUS Run() {
    return _DiaxGenericTestTransmitAndReceiveLockStep(node_, &parameters_, node_->MacAddress, 0,
                                                      nullptr, &stop_);
  }
  HWX_STATUS RunTolerant() {
    return _DiaxGenericTestTransmitAndReceiveLockStepWithMngTolerance(
        node_, &parameters_, node_->MacAddress, 0, nullptr, &stop_);
  }
  const DIAX_DIAGS_STATS& stats() { return node_->DiagsStats; }
  UINT64 Sent() { return node_->DiagsStats.PacketsSent; }
  void Stop() { stop_ = 1; }
  using EngineNodeTest::Now;

  // Runs action once, right after frame `sent` has been sent and has come
  // back (the family's transmit count is asked first when UseDiaxHardware
  // Stats is on; answering "not implemented" leaves the counting to the
  // engine).
  void AfterFrame(UINT64 sent, void (*action)(LockStepTest&)) {
    hookTest = this;
    hookFrame = sent;
    hookAction = action;
    parameters_.UseDiaxHardwareStats = TRUE;
    node_->FunctionTable.DiaxFuncUpdateTxStats = [](DIAX_ADAPTER_NODE* node) -> HWX_STATUS {
      if (node->DiagsStats.PacketsSent + 1 == hookFrame) hookAction(*hookTest);
      return HWX_STATUS_NOT_IMPLEMENTED;
    };
  }

  DIAX_TXRX_PARAMETERS parameters_{};
  DIAX_STOP_FLAG stop_ = 0;

 private:
  static inline LockStepTest* hookTest = nullptr;
  static inline UINT64 hookFrame = 0;
  static inline void (*hookAction)(LockStepTest&) = nullptr;
};

// ---------------------------------------------------------------------------
// The entry variant in MAC loopback, one case per fault.

struct LockStepCase {
  const char* Name;
  void (*Arrange)(LockStepTest& test);
  HWX_STATUS Result;
  UINT64 Sent;
  UINT64 Received;
  UINT64 VerifySuccesses;
  UINT64 VerifyErrors;
};
void PrintTo(const LockStepCase& c, std::ostream* os) { *os << c.Name; }

class LockStepCaseTest : public LockStepTest, public ::testing::WithParamInterface<LockStepCase> {
 public:
  static void Continue(LockStepTest& test) { test.parameters_.ContinueOnMissingPacket = TRUE; }
  static void Inject(LockStepTest& test) { test.card().InjectFrame(0, ForeignFrame()); }
  static void InjectAndDropNext(LockStepTest& test) {
    Inject(test);
    test.card().DropFrames(0, T312Frames{T312Frames::Kind::kNth, 1});
  }
};

const LockStepCase kLockStepCases[] = {
    {"ThousandFrames", [](LockStepTest&) {}, HWX_STATUS_SUCCESS, 1000, 1000, 1000, 0},
    {"FlippedPayloadByteOfFrame500", [](LockStepTest& t) { t.card().FlipFrameByte(0, 500, 100); },
     kFailedValidation, 500, 500, 499, 1},
    {"Frame500Dropped",
     [](LockStepTest& t) {
       t.card().DropFrames(0, {T312Frames::Kind::kNth, 500});
     },
     kNotReceived, 500, 499, 499, 0},
    {"Frame500DroppedAndMissingFramesTolerated",
     [](LockStepTest& t) {
       LockStepCaseTest::Continue(t);
       t.card().DropFrames(0, {T312Frames::Kind::kNth, 500});
     },
     HWX_STATUS_SUCCESS, 1000, 999, 999, 0},
    // The foreign frame waits on the queue behind frame 9 and comes before
    // frame 10: it is passed over and frame 10 compared whole.
    {"ShortForeignFrameBeforeFrame10",
     [](LockStepTest& t) { t.AfterFrame(9, LockStepCaseTest::Inject); }, HWX_STATUS_SUCCESS, 1000,
     1000, 1000, 0},
    {"ForeignFrameAndFrame10Dropped",
     [](LockStepTest& t) { t.AfterFrame(9, LockStepCaseTest::InjectAndDropNext); },
     kFailedValidation, 10, 9, 9, 1},
};

TEST_P(LockStepCaseTest, EndsWithTheCountsOfTheFault) {
  const LockStepCase& c = GetParam();
  Open();
  c.Arrange(*this);
  EXPECT_EQ(Run(), c.Result);
  EXPECT_EQ(stats().PacketsSent, c.Sent);
  EXPECT_EQ(stats().PacketsReceived, c.Received);
  EXPECT_EQ(stats().DataVerifyErrors, c.VerifyErrors);
  // Every good frame was compared whole and carried a good CRC.
  EXPECT_EQ(stats().DataVerifySuccesses, c.VerifySuccesses);
  EXPECT_EQ(stats().PayloadCrcSuccesses, c.VerifySuccesses);
  EXPECT_EQ(stats().PayloadCrcErrors, 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, LockStepCaseTest, ::testing::ValuesIn(kLockStepCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LockStepTest, AFlippedPayloadByteIsStoredWithBothFrames) {
  Open();
  model().FlipFrameByte(0, 500, 100);
  ASSERT_EQ(Run(), kFailedValidation);
  const DIAX_CORRUPTED_PACKET_DATA* stored = DiaxGetCorruptedPacketData(node_);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->BadOffset, 100u);
  EXPECT_EQ(stored->CompareSize, kFrameBytes);
  // The frames differ in that byte alone, inverted on the way.
  std::vector<UINT8> received(stored->ReceivedPacket, stored->ReceivedPacket + kFrameBytes);
  received[100] = static_cast<UINT8>(~received[100]);
  EXPECT_EQ(std::memcmp(received.data(), stored->ExpectedPacket, kFrameBytes), 0);
  const std::string lines = Messages(DIAX_DEBUG_MASK_TEST_FAILURE);
  EXPECT_NE(lines.find("Corrupted packet #500 or it wasnt ours we sent, MyPacket = 1\n"),
            std::string::npos);
  EXPECT_NE(lines.find("RxResources = 0, timed out retry 1 of 500\n"), std::string::npos);
  EXPECT_NE(lines.find("Incrementing packet validation error count\n"), std::string::npos);
  EXPECT_NE(lines.find("Breaking due to corrupted packet\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Targets.

TEST_F(LockStepTest, WithoutASendLimitTheTestRunsUntilTheCallbackStopsIt) {
  Open();
  parameters_.PacketsToSend = DIAX_UNLIMITED_PACKETS;
  // Every 200 ms; the first call that finds frames sent notes the time, the
  // first one 200 ms after it stops the test.
  static UINT64 firstFrames;
  static UINT64 stoppedAt;
  firstFrames = 0;
  ASSERT_EQ(DiaxRegisterTxRxCallback(
                node_,
                [](void* context) {
                  auto& test = *static_cast<LockStepTest*>(context);
                  if (test.Sent() == 0) return;
                  if (firstFrames == 0) {
                    firstFrames = test.Now();
                  } else if (test.Now() - firstFrames >= 200 * cardtest::kMillisecond) {
                    stoppedAt = test.Sent();
                    test.Stop();
                  }
                },
                200, this),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Run(), HWX_STATUS_SUCCESS);
  EXPECT_GT(stoppedAt, 1000u);
  EXPECT_EQ(stats().PacketsSent, stoppedAt);
  EXPECT_EQ(stats().PacketsReceived, stoppedAt);
}

TEST_F(LockStepTest, TheTestEndsWhenBothTargetsAreReached) {
  const struct {
    UINT64 ToReceive;
    UINT64 ToSend;
    UINT64 Steps;
  } cases[] = {{100, 50, 100}, {50, 100, 100}, {0, 20, 20}, {DIAX_UNLIMITED_PACKETS, 20, 20}};
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ToReceive);
    ASSERT_EQ(DiaxClearAdapterStatistics(node_), HWX_STATUS_SUCCESS);
    parameters_.PacketsToReceive = c.ToReceive;
    parameters_.PacketsToSend = c.ToSend;
    EXPECT_EQ(Run(), HWX_STATUS_SUCCESS);
    EXPECT_EQ(stats().PacketsSent, c.Steps);
    EXPECT_EQ(stats().PacketsReceived, c.Steps);
  }
  EXPECT_NE(Messages(DIAX_DEBUG_MASK_TEST).find("RxDone - PacketsSent = 100/100\n"),
            std::string::npos);
}

TEST_F(LockStepTest, AStopFlagRaisedBeforeTheFirstFrameLeavesPacketMissing) {
  Open();
  // The link wait alone would end on the flag.
  parameters_.IgnoreLinkStatus = TRUE;
  stop_ = 1;
  EXPECT_EQ(Run(), kNotReceived);
  EXPECT_EQ(stats().PacketsSent, 0u);
}

// ---------------------------------------------------------------------------
// Tags and write-back errors.

TEST_F(LockStepTest, TaggedFramesGoToEnabledIdsAndComeBackStripped) {
  Open();
  // Every id but 32-63 and the even ones from 4064 on; the tags are
  // stripped on receive.
  ASSERT_EQ(HwxSetupVlanFiltering(node_->AdapterHandle, TRUE), HWX_STATUS_SUCCESS);
  parameters_.VlanFilteringEnabled = TRUE;
  parameters_.VlanStrippingEnabled = TRUE;
  parameters_.PacketsToSend = 40;
  HwxEnableDebugPrint(DIAX_DEBUG_MASK_PACKET_DETAIL);
  EXPECT_EQ(Run(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(stats().PacketsReceived, 40u);
  EXPECT_EQ(stats().DataVerifySuccesses, 40u);
  // Ids 1 to 31, then 64 to 72.
  const std::string lines = Messages(DIAX_DEBUG_MASK_PACKET_DETAIL);
  EXPECT_NE(lines.find("Received packet and stripped VLAN tag: 0x001F\n"
                       "Received packet and stripped VLAN tag: 0x0040\n"),
            std::string::npos);
  EXPECT_NE(lines.find("Received packet and stripped VLAN tag: 0x0048\n"), std::string::npos);
  EXPECT_EQ(lines.find("Received packet and stripped VLAN tag: 0x0020\n"), std::string::npos);
}

TEST_F(LockStepTest, AWriteBackCrcErrorRefusesTheFrameWhenAsked) {
  Open();
  // Frames with a bad FCS reach the host, marked in the write-back.
  ASSERT_EQ(HwxSetStoreBadPacket(node_->AdapterHandle, TRUE), HWX_STATUS_SUCCESS);
  model().SpoilFcs(0, 4);
  parameters_.PacketsToSend = 10;
  parameters_.StopOnDescWbError = TRUE;
  EXPECT_EQ(Run(), kFailedValidation);
  EXPECT_EQ(stats().PacketsSent, 4u);
  EXPECT_EQ(stats().DataVerifyErrors, 1u);
  EXPECT_NE(Messages(DIAX_DEBUG_MASK_TEST_FAILURE)
                .find("Descriptor write-back shows a CRC error! Stopping the loop\n"),
            std::string::npos);

  // Without the switch the frame is judged by its bytes alone.
  ASSERT_EQ(DiaxClearAdapterStatistics(node_), HWX_STATUS_SUCCESS);
  model().SpoilFcs(0, 4);
  parameters_.StopOnDescWbError = FALSE;
  EXPECT_EQ(Run(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(stats().PacketsReceived, 10u);
}

// ---------------------------------------------------------------------------
// Transmit offloads.

struct OffloadCase {
  const char* Name;
  UINT32 Mode;
  UINT32 PacketSize;
  UINT32 Mss;  // the adapter's segment size
};

// The entry hands the test to the transmit-offload variant, which compares
// what the hardware made of each frame: the checksums it inserted, or each
// segment it cut (the frames' TCP payload is 4,000 - 54 bytes; at 100 bytes
// a segment more segments than the test's first buffers hold).
TEST_F(LockStepTest, WithTransmitOffloadsTheHardwaresFramesAreCompared) {
  const OffloadCase cases[] = {
      {"IPv4 checksum", HWX_OFFLOAD_IPV4_TX_CHECKSUM, kFrameBytes, 1448},
      {"TCP checksum", HWX_OFFLOAD_TCP_TX_CHECKSUM, kFrameBytes, 1448},
      {"both checksums", HWX_OFFLOAD_IPV4_TX_CHECKSUM | HWX_OFFLOAD_TCP_TX_CHECKSUM, kFrameBytes,
       1448},
      {"segmentation", HWX_OFFLOAD_TSO, 4000, 1448},
      {"4 segments", HWX_OFFLOAD_TSO, 4000, 1000},
      {"40 segments", HWX_OFFLOAD_TSO, 4000, 100},
  };
  Open();
  for (const OffloadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const HWX_TSO_INFO tso{c.Mss};
    ASSERT_EQ(HwxSetTsoParams(node_->AdapterHandle, &tso), HWX_STATUS_SUCCESS);
    OffloadTraffic(c.Mode);
    ASSERT_EQ(DiaxClearAdapterStatistics(node_), HWX_STATUS_SUCCESS);
    parameters_.PacketSize = c.PacketSize;
    parameters_.PacketsToSend = 5;
    EXPECT_EQ(Run(), HWX_STATUS_SUCCESS);
    EXPECT_EQ(stats().PacketsSent, 5u);
    const UINT32 payload = c.PacketSize - 54;
    const bool cut = c.Mode == HWX_OFFLOAD_TSO;
    const UINT64 frames = cut ? (payload + c.Mss - 1) / c.Mss : 1;
    EXPECT_TRUE(!cut || frames > 1);
    EXPECT_EQ(stats().PacketsReceived, 5 * frames);
    EXPECT_EQ(stats().DataVerifySuccesses, 5 * frames);
    EXPECT_EQ(stats().DataVerifyErrors, 0u);
  }
  EXPECT_NE(Messages(DIAX_DEBUG_MASK_TEST)
                .find("Entering _DiaxGenericTestTransmitAndReceiveLockStepWithTxOffload\n"),
            std::string::npos);
}

// Ten missing frames pass when the block lets missing frames pass; the
// eleventh ends the transmit-offload variant.
TEST_F(LockStepTest, TheTransmitOffloadVariantToleratesTenMissingFrames) {
  Open();
  OffloadTraffic(HWX_OFFLOAD_IPV4_TX_CHECKSUM);
  parameters_.ContinueOnMissingPacket = TRUE;
  model().DropFrames(0, T312Frames{T312Frames::Kind::kEveryKth, 1});
  EXPECT_EQ(Run(), kNotReceived);
  EXPECT_EQ(stats().PacketsSent, 11u);
  EXPECT_EQ(stats().PacketsReceived, 0u);
}

// A segment that comes back changed fails the step like any frame.
TEST_F(LockStepTest, ACorruptSegmentFailsTheTransmitOffloadVariant) {
  Open();
  OffloadTraffic(HWX_OFFLOAD_TSO);
  parameters_.PacketSize = 4000;
  parameters_.PacketsToSend = 5;
  model().FlipFrameByte(0, 2, 300);
  EXPECT_EQ(Run(), kFailedValidation);
  EXPECT_EQ(stats().PacketsSent, 1u);
  EXPECT_EQ(stats().PacketsReceived, 1u);
  EXPECT_EQ(stats().DataVerifyErrors, 1u);
  EXPECT_NE(Messages(DIAX_DEBUG_MASK_TEST)
                .find("_DiaxGenericTestTransmitAndReceiveLockStepWithTxOffload Finish stats:\n"
                      "   PacketsSent = 1\n"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// The burst.

TEST_F(LockStepTest, ABurstSendsEnoughCopiesForBytesPerTransmit) {
  Open();
  // 3,000 bytes of 1,008-byte frames: three copies a step, so 31 frames
  // take 11 steps.
  parameters_.BytesPerTransmit = 3000;
  parameters_.PacketsToSend = 31;
  EXPECT_EQ(Run(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(stats().PacketsSent, 33u);
  EXPECT_EQ(stats().PacketsReceived, 33u);
  EXPECT_EQ(stats().DataVerifySuccesses, 33u);
  const std::string lines = Messages(DIAX_DEBUG_MASK_TEST);
  EXPECT_NE(lines.find("Entering _DiaxGenericTestTransmitAndReceiveLockStepEx\n"),
            std::string::npos);
  EXPECT_NE(lines.find("_DiaxGenericTransmitAndReceiveLockStepEx Finish stats:\n"
                       "   PacketsSent = 33\n"),
            std::string::npos);
}

// A frame that could not be built (an empty header list) is one copy of
// length 0, which the transmit call judges; the burst does not divide by
// its length.
TEST_F(LockStepTest, ABurstOfAFrameThatCouldNotBeBuiltIsOneCopy) {
  Open();
  static std::vector<UINT32> lengths;
  static UINT32 flags;
  lengths.clear();
  operations().HwxFuncTransmitDataOnQueueAndConfirm = [](HWX_ADAPTER_HANDLE, UINT32, void*,
                                                          UINT32 length, UINT32, UINT32* given) {
    lengths.push_back(length);
    flags = *given;
    return HWX_STATUS_INVALID_PARAMETER;
  };
  parameters_.BytesPerTransmit = 3000;
  parameters_.PacketFormat = 0xFFFFFFFFFF370001;  // the caller's header list, left empty
  parameters_.VerifyPacketDataCrc = FALSE;
  EXPECT_EQ(Run(), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(lengths, std::vector<UINT32>{0});
  EXPECT_EQ(flags & 0x2, 0u) << "no more copies follow";
  EXPECT_EQ(stats().PacketsSent, 0u);
}

// ---------------------------------------------------------------------------
// The variant that tolerates foreign frames.

TEST_F(LockStepTest, TheTolerantVariantPassesAForeignFrameAndFailsACorruptOne) {
  Open();
  parameters_.PacketsToSend = 20;
  AfterFrame(5, [](LockStepTest& t) {
    // Frame 6 is lost; the foreign frame stands in for it.
    t.card().InjectFrame(0, ForeignFrame());
    t.card().DropFrames(0, T312Frames{T312Frames::Kind::kNth, 1});
  });
  EXPECT_EQ(RunTolerant(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(stats().PacketsSent, 20u);
  EXPECT_EQ(stats().PacketsReceived, 19u);
  EXPECT_NE(Messages(DIAX_DEBUG_MASK_TEST)
                .find("Unexpected packet detected, possibly MNG packet. Ignoring\n"),
            std::string::npos);

  // Our own frame 3, changed on the way.
  ASSERT_EQ(DiaxClearAdapterStatistics(node_), HWX_STATUS_SUCCESS);
  parameters_.UseDiaxHardwareStats = FALSE;
  model().FlipFrameByte(0, 3, 200);
  EXPECT_EQ(RunTolerant(), kFailedValidation);
  EXPECT_EQ(stats().PacketsSent, 3u);
  EXPECT_EQ(stats().DataVerifyErrors, 1u);
  EXPECT_NE(Messages(DIAX_DEBUG_MASK_TEST_FAILURE).find("Corrupted packet #3 detected\n"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// The link.

TEST_F(LockStepTest, WithoutLinkTheTestQuitsAfterTheLinkWait) {
  Open(HWX_LOOPBACK_MODE_NONE);
  model().HoldLinkDown(0, true);
  EXPECT_EQ(Run(), HWX_STATUS_NO_LINK);
  EXPECT_EQ(stats().PacketsSent, 0u);
  EXPECT_NE(Messages(DIAX_DEBUG_MASK_TEST_FAILURE)
                .find("Quitting because no valid link or loopback state.\n"),
            std::string::npos);
}

TEST_F(LockStepTest, IgnoringTheLinkWaitsSixSecondsWithoutLookingAtIt) {
  Open(HWX_LOOPBACK_MODE_NONE);
  model().HoldLinkDown(0, true);
  HwxEnableDebugPrint(DIAX_DEBUG_MASK_TEST | 0x2000);
  parameters_.IgnoreLinkStatus = TRUE;
  static UINT64 firstFrameSent;
  AfterFrame(1, [](LockStepTest& t) { firstFrameSent = t.Now(); });
  const UINT64 start = Now();
  // The frame is lost on the way.
  EXPECT_EQ(Run(), kNotReceived);
  // Besides the wait, the library measures its time-stamp rate once (100 ms).
  const UINT64 waited = firstFrameSent - start;
  EXPECT_GE(waited, 6 * kSecond);
  EXPECT_LT(waited, 6 * kSecond + 110 * cardtest::kMillisecond);
  EXPECT_EQ(Messages(0x2000), "");
  EXPECT_EQ(stats().PacketsSent, 1u);
}

// ---------------------------------------------------------------------------
// The frame of every variant.

TEST_F(LockStepTest, ANullNodeAnswers1) {
  Open();
  EXPECT_EQ(_DiaxGenericTestTransmitAndReceiveLockStep(nullptr, &parameters_, nullptr, 0, nullptr,
                                                       &stop_),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_NE(
      Messages(DIAX_DEBUG_MASK_TEST_FAILURE).find("Invalid adapter node so test cannot be run\n"),
      std::string::npos);
}

TEST_F(LockStepTest, TheLinesOfAGoodRun) {
  Open();
  parameters_.PacketsToSend = 3;
  ASSERT_EQ(Run(), HWX_STATUS_SUCCESS);
  EXPECT_NE(
      Messages(HWX_DEBUG_MASK_ENTRY).find("Entering _DiaxGenericTestTransmitAndReceiveLockStep\n"),
      std::string::npos);
  const std::string lines = Messages(DIAX_DEBUG_MASK_TEST);
  EXPECT_NE(lines.find("Entering _DiaxGenericTestTransmitAndReceiveLockStep\n"
                       "This routine performs tx/rx in lock-step. This means\n"
                       "we TX one packet, poll for write-back to show packet is transmitted,\n"
                       "we poll hardware for a packet to receive, and we receive the packet\n"
                       "Then we byte compare the sent to the received packet.\n"),
            std::string::npos);
  EXPECT_NE(lines.find("_DiaxGenericTransmitAndReceiveLockStep Finish stats:\n"
                       "   PacketsSent: 3\n"
                       "   PacketsReceived: 3\n"
                       "   PacketsToSend: 3\n"
                       "   Verification Success: 3\n"
                       "   Verification Errors: 0\n"
                       "   Returning code 0x00000000 - "),
            std::string::npos);
}

// The 10G family's slot 37 runs the test through the front end's entry.
TEST_F(LockStepTest, TheFamilysLockStepSlotRunsTheTest) {
  Open();
  parameters_.PacketsToSend = 5;
  parameters_.DontResetAdapter = TRUE;
  parameters_.DontStartAdapter = TRUE;
  EXPECT_EQ(
      DiaxTestTransmitAndReceiveLockStep(node_, node_->MacAddress, 0, nullptr, &stop_, parameters_),
      HWX_STATUS_SUCCESS);
  EXPECT_EQ(stats().PacketsReceived, 5u);
}

}  // namespace
}  // namespace enginetest
