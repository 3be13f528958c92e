// The service tests on the simulated card in MAC loopback: hardware time
// stamps of PTP frames, the wake-up filters' three verdicts, and the flash
// security of the T312 and T315 generations.
#include <string>

#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "featuretest.h"

namespace featuretest {
namespace {

constexpr uint32_t kArp = HWX_WAKEUP_ARP_BIT;

class ServiceFeatureTest : public FeatureTest {
 protected:
  // The total runs on across calls, so tests that loop over cases read it before and after each
  // run and compare the difference.
  UINT64 FramesSent() { return node_->DiagsStats.PacketsSent; }
  // The wake-up frames go to the broadcast address but the second.
  static DIAX_TXRX_PARAMETERS WakeUpBlock() {
    DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
    // The broadcast frames come back to the port through loopback, so the port has to accept them.
    block.AcceptBroadcastPackets = TRUE;
    return block;
  }
};

// ---------------------------------------------------------------------------
// Time stamps.

struct TimeSyncCase {
  const char* Name;
  UINT32 Offloads;  // the time-sync offload stamps both ways
  HWX_STATUS Result;
  // Tells how far the body got: 256 for a full run, 1 when it gives up at the first frame.
  UINT64 FramesSent;
  const char* Message;
};

// Both cases expect the message that a packet was received. The second one therefore fails for the
// missing stamp and not for a lost frame: with no offload enabled the first frame arrives
// unstamped, and the body returns after sending just that one.
TEST_F(ServiceFeatureTest, TimeSyncStampsEveryFrameOrFailsAtTheFirstUnstampedOne) {
  const TimeSyncCase cases[] = {
      {"stamped", HWX_OFFLOAD_TIMESYNC, HWX_STATUS_SUCCESS, 256,
       "TimeSync Test successfully received packet.\n"},
      {"no stamp", 0, DIAX_TIMESYNC_TEST_FAILED, 1,
       "TimeSync Test successfully received packet.\n"},
  };
  for (const TimeSyncCase& c : cases) {
    SCOPED_TRACE(c.Name);
    DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
    block.EnableOffloads = c.Offloads;
    const UINT64 before = FramesSent();
    EXPECT_EQ(_DiaxGenericTestTimeSyncSupportinHw(node_, &block, nullptr, nullptr), c.Result)
        << Lines();
    EXPECT_EQ(FramesSent() - before, c.FramesSent);
    EXPECT_EQ(block.PacketFormat, 0xFFFFFFFFFF370001u);
    EXPECT_NE(Messages(DIAX_FEATURE_PROGRESS).find(c.Message), std::string::npos);
  }
}

TEST_F(ServiceFeatureTest, TimeSyncReportsALostFrame) {
  // Frames are lost only after the third, so the run starts well and fails midway. Stamping stays
  // enabled, which keeps this result apart from the DIAX_TIMESYNC_TEST_FAILED of an unstamped
  // frame.
  model().DropFrames(0, hwxsim::T312Frames{hwxsim::T312Frames::Kind::kAllAfterNth, 3});
  DIAX_TXRX_PARAMETERS block = FeatureBlock(2);
  block.EnableOffloads = HWX_OFFLOAD_TIMESYNC;
  EXPECT_EQ(_DiaxGenericTestTimeSyncSupportinHw(node_, &block, nullptr, nullptr),
            DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  EXPECT_NE(Messages(DIAX_FEATURE_ERROR).find("Packet was not received TimeSync test.\n"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Wake-up filters.

struct VerdictCase {
  UINT32 Pass;
  UINT32 Status;
  bool Passes;
};

// Calls the verdict directly, without a card. Pass 0 tolerates MAG, MC and BC, pass 1 MAG and EX,
// and pass 2 BC and MC; a bit from outside the pass's set fails it. BC, for example, is fine in
// pass 0 but refused in pass 1. Pass 0 also accepts a status with no bits, while 3 is not a valid
// pass and is refused even then.
TEST(WakeUpVerdictTest, EachPassAllowsOnlyItsOwnBits) {
  const VerdictCase cases[] = {
      {0, 0, true},
      {0, HWX_WAKEUP_MAG_BIT | HWX_WAKEUP_MC_BIT | HWX_WAKEUP_BC_BIT, true},
      {0, kArp, false},
      {0, HWX_WAKEUP_EX_BIT, false},
      {1, HWX_WAKEUP_MAG_BIT | HWX_WAKEUP_EX_BIT, true},
      {1, HWX_WAKEUP_BC_BIT, false},
      {2, HWX_WAKEUP_BC_BIT | HWX_WAKEUP_MC_BIT, true},
      {2, HWX_WAKEUP_MAG_BIT, false},
      {2, HWX_WAKEUP_FLX3_BIT, false},
      {3, 0, false},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "pass " << c.Pass << " status " << c.Status);
    // Comparing with TRUE turns the library's BOOLEAN answer into the bool that the table holds.
    EXPECT_EQ(_DiaxWakeUpVerdict(c.Pass, static_cast<HWX_WAKEUP_STATUS>(c.Status)) == TRUE,
              c.Passes);
  }
}

struct WakeUpCase {
  const char* Name;
  uint32_t ExtraStatus;  // the card's knob: bits every frame raises too
  HWX_STATUS Result;
  // Each pass sends one frame, so this count shows where the run ended: 1 means pass 0 refused the
  // status, 3 means pass 2 was reached.
  UINT64 FramesSent;
  const char* Message;
};

// The extra bit decides which pass fails. ARP and EX are outside pass 0's set, so the run ends
// after one frame. MAG is allowed in passes 0 and 1 and is refused only in pass 2, after three
// frames.
TEST_F(ServiceFeatureTest, WakeUpFiltersPassTheCardsOwnBitsAndFailAnExtraOne) {
  const WakeUpCase cases[] = {
      {"the card's own bits", 0, HWX_STATUS_SUCCESS, 3,
       "DiaxTestWakeUpFilters: Filter check for BC / MC passed!\n"},
      {"ARP in pass 0", kArp, DIAX_WAKEUP_TEST_FAILED, 1,
       "DiaxTestWakeUpFilters: Error, filter check fail for MAG / MC / BC.\n"},
      {"exact address in pass 0", HWX_WAKEUP_EX_BIT, DIAX_WAKEUP_TEST_FAILED, 1,
       "DiaxTestWakeUpFilters: Error, filter check fail for MAG / MC / BC.\n"},
      {"magic in pass 2", HWX_WAKEUP_MAG_BIT, DIAX_WAKEUP_TEST_FAILED, 3,
       "DiaxTestWakeUpFilters: Error, filter check fail for BC / MC.\n"},
  };
  for (const WakeUpCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Set for each case, including 0 for none. The table relies on this replacing the previous
    // case's bits: if ARP or EX lingered, the last case would stop in pass 0 after one frame
    // instead of three.
    model().AddWakeUpStatus(0, c.ExtraStatus);
    DIAX_TXRX_PARAMETERS block = WakeUpBlock();
    const UINT64 before = FramesSent();
    EXPECT_EQ(_DiaxGenericTestWakeUpFilters(node_, &block, nullptr, nullptr), c.Result) << Lines();
    EXPECT_EQ(FramesSent() - before, c.FramesSent);
    EXPECT_NE(Lines().find(c.Message), std::string::npos);
  }
}

TEST_F(ServiceFeatureTest, WakeUpFiltersRaiseTheExactAddressBitForTheOwnAddress) {
  DIAX_TXRX_PARAMETERS block = WakeUpBlock();
  ASSERT_EQ(_DiaxGenericTestWakeUpFilters(node_, &block, nullptr, nullptr), HWX_STATUS_SUCCESS);
  // The last pass's frame left its bits; the second pass's own-address
  // frame raises EX, which pass 0 and 2 would refuse.
  HWX_WAKEUP_STATUS status = HWX_WAKEUP_FILTERS_NONE;
  HwxGetWakeUpStatus(handle(), &status);
  // Masks out the two bits that pass 2 allows; whatever remains, such as EX or MAG left over from
  // the pass before, fails the check. It does not demand that BC or MC be set.
  EXPECT_EQ(status & ~(HWX_WAKEUP_BC_BIT | HWX_WAKEUP_MC_BIT), 0u);
  EXPECT_NE(Lines().find("DiaxTestWakeUpFilters: Filter check for MAG / EX passed!\n"),
            std::string::npos);
}

// Goes through the public entry points instead of the generic bodies that the other tests call.
// The stop flag stays 0 throughout, so neither run is cut short, and the time stamp test has to
// succeed without a block from the caller.
TEST_F(ServiceFeatureTest, TheFrontEndRunsTheTestsFromTheFamilysSlots) {
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(DiaxTestWakeUpFilters(node_, &stop), HWX_STATUS_SUCCESS) << Lines();
  EXPECT_EQ(DiaxTestTimeSyncOffload(node_, nullptr, &stop), HWX_STATUS_SUCCESS) << Lines();
}

// ---------------------------------------------------------------------------
// Flash security.

TEST_F(ServiceFeatureTest, FlashSecurityIsNotSupportedOnTheT312) {
  EXPECT_EQ(_DiaxGenericTestFlashSecurity(node_), DIAX_TEST_NOT_SUPPORTED);
  // The announcement is expected even though the answer is "not supported", which shows that the
  // body reports its start before it gives up.
  EXPECT_NE(Messages(DIAX_FEATURE_PROGRESS)
                .find("DiaxGenericTestFlashSecurity: Running Flash security Test\n"),
            std::string::npos);
  EXPECT_EQ(_DiaxGenericTestFlashSecurity(nullptr), HWX_STATUS_INVALID_PARAMETER);
}

struct FlashSecurityCase {
  const char* Name;
  bool Flash;
  bool Protected;
  uint32_t Fwsm;
  HWX_STATUS Result;
};

constexpr uint32_t kFirmwareValid = 0x8000;  // FWSM bit 15
constexpr uint16_t kT315Device = 0x7352;

// Derives from the engine fixture directly because each case has to open the node on a card
// configured its own way.
class FlashSecurityT315Test : public enginetest::EngineNodeTest,
                              public testing::WithParamInterface<FlashSecurityCase> {};

TEST_P(FlashSecurityT315Test, OnlyAProtectedFlashPasses) {
  const FlashSecurityCase& c = GetParam();
  hwxsim::T312Config config;
  config.device = kT315Device;
  config.flashProtected = c.Protected;
  config.manageability.fwsm = c.Fwsm;
  // Flash is present in the default configuration, so only the case without one has to remove it.
  // Every setting must be in place before OpenForTraffic, which receives the configuration.
  if (!c.Flash) config.flash.reset();
  DIAX_ADAPTER_NODE* node = OpenForTraffic(kFeatureMasks, config);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(_DiaxGenericTestFlashSecurity(node), c.Result);
}

// Only the protected flash passes. "blank" differs from "unprotected" just in an FWSM of 0,
// without the valid bit, and must fail the same way; a card with no flash also reports a failure,
// not "not supported". The names become part of the test names, so they must be unique and free of
// spaces, hence "noFlash".
INSTANTIATE_TEST_SUITE_P(
    Modes, FlashSecurityT315Test,
    testing::Values(FlashSecurityCase{"protected", true, true, kFirmwareValid, HWX_STATUS_SUCCESS},
                    FlashSecurityCase{"unprotected", true, false, kFirmwareValid,
                                      DIAX_FLASH_SECURITY_TEST_FAILED},
                    FlashSecurityCase{"blank", true, false, 0, DIAX_FLASH_SECURITY_TEST_FAILED},
                    FlashSecurityCase{"noFlash", false, false, kFirmwareValid,
                                      DIAX_FLASH_SECURITY_TEST_FAILED}),
    [](const testing::TestParamInfo<FlashSecurityCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace featuretest
