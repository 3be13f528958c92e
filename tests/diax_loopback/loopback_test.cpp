// The 10G loopback body through the front end's loopback entries on the
// simulated card: the preconfigured test's 50,000 frames, the retries after
// missed frames, the hardware-error threshold, corrupt frames, a loopback
// the link does not take and a run without frames; every case leaves the
// link without loopback and the adapter stopped.
#include <vector>

#include "diax/diaxtests.h"
#include "loopbacktest.h"

namespace loopbacktest {
namespace {

using hwxsim::T312Frames;
using Kind = hwxsim::T312Frames::Kind;

constexpr HWX_STATUS kNotReceived = DIAX_EXPECTED_PACKET_NOT_RECEIVED;
constexpr const char* kResetLine = "_DiaxMerxLoopback resetting and continuing";
constexpr const char* kTooManyLine = "too many times a packet was expected";
constexpr const char* kHwErrorLine = "returning error due to HW errors";

class LoopbackTest : public LoopbackNodeTest {
 protected:
  // The preconfigured test's block with fewer frames.
  static DIAX_TXRX_PARAMETERS Block(UINT64 frames) {
    DIAX_TXRX_PARAMETERS block = DIAX_PRECONFIGURED_LOOPBACK_BLOCK;
    block.PacketsToSend = frames;
    return block;
  }
  HWX_LINK_SETTINGS Settings() {
    HWX_LINK_SETTINGS settings{};
    EXPECT_EQ(HwxGetLinkSettings(node_->AdapterHandle, &settings), HWX_STATUS_SUCCESS);
    return settings;
  }
};

TEST_F(LoopbackTest, PreconfiguredLoopbackSendsReceivesAndVerifiesFiftyThousandFrames) {
  Open();
  ASSERT_EQ(node_->FunctionTable.DiaxFuncPreconfiguredLoopbackTest,
            _DiaxMerxPreconfiguredLoopbackTest);
  node_->PreferredLoopbackMode = HWX_LOOPBACK_MODE_MAC;
  EXPECT_EQ(DiaxPreconfiguredLoopbackTest(node_, &stop_), HWX_STATUS_SUCCESS);
  const DIAX_DIAGS_STATS& stats = node_->DiagsStats;
  EXPECT_EQ(stats.PacketsSent, 50000u);
  EXPECT_EQ(stats.PacketsReceived, 50000u);
  EXPECT_EQ(stats.DataVerifySuccesses, 50000u);
  EXPECT_EQ(stats.DataVerifyErrors, 0u);
  EXPECT_EQ(Count("Running MAC loopback"), 1u);
  EXPECT_EQ(Count("Loopback function returned 00000000"), 1u);
  EXPECT_EQ(Count(kResetLine), 0u);
  ExpectLoopbackLeft();
}

// The faults of the card's receive side, set before the test.
struct FaultCase {
  const char* name;
  UINT64 frames;
  std::vector<T312Frames> drops;
  std::vector<uint64_t> badFcs;  // the nth frames from now
  uint64_t flipped;              // the nth frame gets a byte inverted (0: none)
  bool verify;                   // VerifyReceiveData, else ContinueAfterVerifyError
  bool refuseLoopback;
  HWX_STATUS result;
  size_t restarts;  // adapter restarts after a missed frame
  bool tooMany;     // the retry limit ended the test
  bool hwErrors;    // the CRC errors ended the retries
  UINT64 received;  // frames received and verified (all the test's frames: 0)
  bool goOn = true; // ContinueOnMissingPacket
};

TEST_F(LoopbackTest, MissedCorruptAndRefusedFramesEndAsTheRetryPolicySays) {
  const FaultCase cases[] = {
      {"frame 500 dropped once, resent from there",
       1000,
       {{Kind::kNth, 500}},
       {},
       0,
       true,
       false,
       HWX_STATUS_SUCCESS,
       1,
       false,
       false,
       1000},
      // Without ContinueOnMissingPacket a missed frame is resent all the
      // same: the flag only lifts the retry limit's end.
      {"frame 150 of 300 dropped once, not going on",
       300,
       {{Kind::kNth, 150}},
       {},
       0,
       true,
       false,
       HWX_STATUS_SUCCESS,
       1,
       false,
       false,
       300,
       false},
      {"frame 500 dropped on its resend too",
       1000,
       {{Kind::kNth, 500}, {Kind::kNth, 501}},
       {},
       0,
       true,
       false,
       kNotReceived,
       1,
       false,
       false,
       499},
      // 4 retries from 20,000 frames, 3 below: one run more than retries.
      {"every 100th of 20,000",
       20000,
       {{Kind::kEveryKth, 100}},
       {},
       0,
       true,
       false,
       kNotReceived,
       5,
       true,
       false,
       5 * 99},
      {"every 100th of 10,000",
       10000,
       {{Kind::kEveryKth, 100}},
       {},
       0,
       true,
       false,
       kNotReceived,
       4,
       true,
       false,
       4 * 99},
      // The test goes on over frames with a bad FCS; the second CRC error
      // passes the threshold when frame 300 is missed.
      {"two CRC errors, then a miss",
       1000,
       {{Kind::kNth, 300}},
       {100, 200},
       0,
       false,
       false,
       kNotReceived,
       0,
       false,
       true,
       0},
      {"payload byte inverted",
       1000,
       {},
       {},
       500,
       true,
       false,
       DIAX_PACKET_FAILED_VALIDATION,
       0,
       false,
       false,
       499},
      {"MAC loopback not established",
       1000,
       {},
       {},
       0,
       true,
       true,
       DIAX_LOOPBACK_MODE_NOT_SET,
       0,
       false,
       false,
       0},
      {"no frames asked for",
       0,
       {},
       {},
       0,
       true,
       false,
       DIAX_NO_PACKETS_TRANSFERRED,
       0,
       false,
       false,
       0},
  };
  Open();
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    card().ClearFrameFaults(0);
    const size_t since = LogSize();
    for (const T312Frames& drop : c.drops) card().DropFrames(0, drop);
    for (const uint64_t nth : c.badFcs) card().SpoilFcs(0, nth);
    if (c.flipped != 0) card().FlipFrameByte(0, c.flipped, 100);
    card().RefuseLoopback(0, hwxsim::t312::Loopback::kMac, c.refuseLoopback);
    HWX_LINK_SETTINGS settings = Settings();
    DIAX_TXRX_PARAMETERS block = Block(c.frames);
    block.VerifyReceiveData = c.verify;
    block.ContinueAfterVerifyError = !c.verify;
    block.ContinueOnMissingPacket = c.goOn;
    EXPECT_EQ(DiaxTestMacLoopback(node_, &settings, 0, nullptr, &stop_, block), c.result);
    EXPECT_EQ(Count(kResetLine, since), c.restarts);
    EXPECT_EQ(Count(kTooManyLine, since), c.tooMany ? 1u : 0u);
    EXPECT_EQ(Count(kHwErrorLine, since), c.hwErrors ? 1u : 0u);
    EXPECT_EQ(node_->DiagsStats.DataVerifySuccesses, c.received);
    EXPECT_EQ(settings.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
    ExpectLoopbackLeft();
  }
}

// The slot's own form with the caller's settings, and the stop flag.
TEST_F(LoopbackTest, AnyModeLoopbackLeavesTheCallersSettingsWithoutLoopback) {
  Open();
  HWX_LINK_SETTINGS settings = Settings();
  DIAX_TXRX_PARAMETERS block = Block(200);
  EXPECT_EQ(
      _DiaxMerxTestLoopback(node_, &block, &settings, 0, nullptr, &stop_, HWX_LOOPBACK_MODE_MAC),
      HWX_STATUS_SUCCESS);
  EXPECT_EQ(settings.LoopbackMode, HWX_LOOPBACK_MODE_NONE);
  EXPECT_EQ(node_->DiagsStats.PacketsReceived, 200u);
  ExpectLoopbackLeft();
  // Stopped by the operator before the first frame: the link wait gives up
  // and nothing is sent.
  stop_ = 1;
  EXPECT_EQ(
      _DiaxMerxTestLoopback(node_, &block, nullptr, 0, nullptr, &stop_, HWX_LOOPBACK_MODE_MAC),
      HWX_STATUS_NO_LINK);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 0u);
  ExpectLoopbackLeft();
  EXPECT_EQ(_DiaxMerxLoopback(nullptr, &block, &settings, 0, nullptr, &stop_),
            HWX_STATUS_INVALID_PARAMETER);
}

}  // namespace
}  // namespace loopbacktest
