// The link check and wait, the preferred loopback, the periodic callback and
// the wire speed.
#include <array>
#include <vector>

#include "enginetest.h"

namespace enginetest {
namespace {

constexpr UINT64 kMillisecond = 1'000'000;  // virtual nanoseconds

// The link state and link resets as the fakes answer them.
struct LinkFake {
  // The members are static because the replaced adapter operations are lambdas without captures.
  // They outlive a single test, so the Fake functions of the fixture reset them before use.
  static inline HWX_LINK_STATE state{};
  static inline UINT32 reads = 0;
  static inline HWX_STATUS resetAnswer = HWX_STATUS_SUCCESS;
  static inline std::vector<HWX_LINK_SETTINGS> resets;
};

class EngineLinkTest : public EngineNodeTest {
 protected:
  void SetUp() override {
    // Both masks are read back through Messages() further down: 0x2000 by the link check test, the
    // failure mask by the test of the traffic loops.
    ASSERT_NE(OpenForTraffic(DIAX_DEBUG_MASK_TEST_FAILURE | 0x2000), nullptr);
  }

  // Replaces the adapter's link state with the fake's.
  void FakeLinkState(BOOLEAN established, HWX_LOOPBACK_MODE mode) {
    LinkFake::state = {};
    LinkFake::state.LinkEstablished = established;
    LinkFake::state.LoopbackMode = mode;
    // Restarting the count here lets a test state how many times the link was read since its last
    // call of this function.
    LinkFake::reads = 0;
    operations().HwxFuncGetLinkState = [](HWX_ADAPTER_HANDLE, HWX_LINK_STATE* state) {
      ++LinkFake::reads;
      *state = LinkFake::state;
      // Set after the copy, which would otherwise overwrite it with the zero from the cleared fake
      // state.
      state->Size = sizeof(*state);
      return HWX_STATUS_SUCCESS;
    };
  }
  // Records a copy of the settings of each link reset and gives the chosen answer. The link itself
  // is not touched.
  void FakeLinkResets(HWX_STATUS answer) {
    LinkFake::resetAnswer = answer;
    LinkFake::resets.clear();
    operations().HwxFuncResetLink = [](HWX_ADAPTER_HANDLE, HWX_LINK_SETTINGS* settings,
                                       HWX_LINK_STATE*) {
      LinkFake::resets.push_back(*settings);
      return LinkFake::resetAnswer;
    };
  }

  DIAX_STOP_FLAG stop_ = 0;
};

// Every mode is tried with the link down and then up. With the link up all of them are valid, so
// the table lists the answers for the link being down.
TEST_F(EngineLinkTest, InternalLoopbacksAreValidWithoutLinkExternalAndNoneAreNot) {
  constexpr std::array<std::pair<HWX_LOOPBACK_MODE, BOOLEAN>, 8> kModes{{
      {HWX_LOOPBACK_MODE_NONE, FALSE},
      {HWX_LOOPBACK_MODE_MAC, TRUE},
      {HWX_LOOPBACK_MODE_PHY, TRUE},
      {HWX_LOOPBACK_MODE_TRANSCEIVER, TRUE},
      {HWX_LOOPBACK_MODE_EXTERNAL, FALSE},
      {HWX_LOOPBACK_MODE_MPHY, TRUE},
      {HWX_LOOPBACK_MODE_SWITCH, TRUE},
      {HWX_LOOPBACK_MODE_PCS, TRUE},
  }};
  for (const auto& [mode, valid] : kModes) {
    SCOPED_TRACE(mode);
    FakeLinkState(FALSE, mode);
    EXPECT_EQ(_DiaxCheckForValidLinkState(node_), valid);
    FakeLinkState(TRUE, mode);
    EXPECT_TRUE(_DiaxCheckForValidLinkState(node_));
  }
  // The speed is printed as 0x0 because FakeLinkState() clears the whole state and then sets just
  // the link flag and the loopback mode.
  EXPECT_NE(Messages(0x2000).find("_DiaxCheckForValidLinkState - link: FALSE, speed: 0x0, "
                                  "loopback: 0x4, returning FALSE\n"),
            std::string::npos);
}

// The link is down the whole time, yet the answer is TRUE: the function just lets a fixed 6
// seconds of virtual time pass, and the read counter shows that it never asked for the state.
TEST_F(EngineLinkTest, IgnoringTheLinkWaitsSixSecondsWithoutReadingIt) {
  FakeLinkState(FALSE, HWX_LOOPBACK_MODE_NONE);
  const UINT64 start = Now();
  EXPECT_TRUE(_DiaxPollForValidLinkState(node_, &stop_, 0, TRUE));
  EXPECT_GE(Now() - start, 6000 * kMillisecond);
  EXPECT_LT(Now() - start, 6001 * kMillisecond);
  EXPECT_EQ(LinkFake::reads, 0u);
}

TEST_F(EngineLinkTest, TheWaitEndsAtTheDeadlineOrOnTheStopFlag) {
  FakeLinkState(FALSE, HWX_LOOPBACK_MODE_NONE);
  UINT64 start = Now();
  // A limit of 0 stands for the default of 20 seconds. The state is read once per 100 ms, which
  // gives 20000 / 100 = 200 reads before the wait gives up.
  EXPECT_FALSE(_DiaxPollForValidLinkState(node_, &stop_, 0, FALSE));
  EXPECT_GE(Now() - start, 20000 * kMillisecond);
  EXPECT_LT(Now() - start, 20200 * kMillisecond);
  EXPECT_EQ(LinkFake::reads, 200u);
  start = Now();
  // A limit other than 0 is taken in milliseconds and replaces the default.
  EXPECT_FALSE(_DiaxPollForValidLinkState(node_, &stop_, 500, FALSE));
  EXPECT_LT(Now() - start, 510 * kMillisecond);
  // A flag that is already raised ends the wait before the first read, and the answer is FALSE as
  // it is at the deadline.
  stop_ = 1;
  LinkFake::reads = 0;
  EXPECT_FALSE(_DiaxPollForValidLinkState(node_, &stop_, 0, FALSE));
  EXPECT_EQ(LinkFake::reads, 0u);
}

// The total of 1100 ms is made of the first 100 ms polling step and the extra second after the
// link was found valid.
TEST_F(EngineLinkTest, AValidLinkIsGivenOneSecondMore) {
  FakeLinkState(TRUE, HWX_LOOPBACK_MODE_NONE);
  const UINT64 start = Now();
  EXPECT_TRUE(_DiaxPollForValidLinkState(node_, &stop_, 0, FALSE));
  EXPECT_GE(Now() - start, 1100 * kMillisecond);
  EXPECT_LT(Now() - start, 1120 * kMillisecond);
}

TEST_F(EngineLinkTest, TheFamilysOwnWaitDecidesByItsLowByte) {
  // The replacement returns a 32-bit status, of which the low byte becomes the answer: 0x101 gives
  // 1. When this slot is filled, the general wait and its link reads are left out.
  node_->FunctionTable.DiaxFuncPollForValidLinkState =
      [](DIAX_ADAPTER_NODE*, DIAX_STOP_FLAG*, UINT32, BOOLEAN) -> HWX_STATUS { return 0x101; };
  FakeLinkState(FALSE, HWX_LOOPBACK_MODE_NONE);
  EXPECT_EQ(_DiaxPollForValidLinkState(node_, &stop_, 0, TRUE), 1);
  EXPECT_EQ(LinkFake::reads, 0u);
}

TEST_F(EngineLinkTest, TheTrafficLoopsEndWithoutLink) {
  // The link is held down before the adapter is started. No MAC loopback settings are passed,
  // since that mode counts as valid without a link and the loops would then have no reason to
  // quit.
  model().HoldLinkDown(0, true);
  _DiaxStartAdapterForTest(node_, nullptr, nullptr, TRUE);
  DIAX_TXRX_PARAMETERS block = LoopbackBlock();
  block.PacketsToSend = 5;
  EXPECT_EQ(_DiaxTransmit(node_, &block, nullptr, 0, nullptr, &stop_), kNoLink);
  EXPECT_EQ(_DiaxReceive(node_, &block, 0, nullptr, &stop_), kNoLink);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 0u);
  const std::string failures = Messages(DIAX_DEBUG_MASK_TEST_FAILURE);
  EXPECT_NE(failures.find("_DiaxTransmit: Quitting because no link.\n"), std::string::npos);
  EXPECT_NE(failures.find("_DiaxReceive: Quitting because no link.\n"), std::string::npos);
}

TEST_F(EngineLinkTest, PreferredLoopback) {
  FakeLinkResets(HWX_STATUS_SUCCESS);
  // Without a preferred mode there is nothing to set, so the call answers before any link reset is
  // made.
  node_->PreferredLoopbackMode = HWX_LOOPBACK_MODE_NONE;
  EXPECT_EQ(_DiaxSetPreferredLoopbackMode(node_, nullptr), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_TRUE(LinkFake::resets.empty());
  node_->PreferredLoopbackMode = HWX_LOOPBACK_MODE_PHY;
  // A reset that reports no link still counts as success here, while another error is handed back
  // unchanged, as the last part of the test shows.
  for (HWX_STATUS answer : {HWX_STATUS_SUCCESS, HWX_STATUS_NO_LINK}) {
    FakeLinkResets(answer);
    EXPECT_EQ(_DiaxSetPreferredLoopbackMode(node_, nullptr), HWX_STATUS_SUCCESS);
    ASSERT_EQ(LinkFake::resets.size(), 1u);
    EXPECT_EQ(LinkFake::resets[0].LoopbackMode, HWX_LOOPBACK_MODE_PHY);
    EXPECT_EQ(LinkFake::resets[0].ForcedSpeedDuplex, 0x8000);
    EXPECT_EQ(LinkFake::resets[0].AutoNegEnabled, FALSE);
  }
  FakeLinkResets(HWX_STATUS_INVALID_PARAMETER);
  // Settings given by the caller are used as they are: the recorded reset asks for MAC although
  // the node still prefers PHY.
  HWX_LINK_SETTINGS given = MacLoopbackSettings();
  EXPECT_EQ(_DiaxSetPreferredLoopbackMode(node_, &given), HWX_STATUS_INVALID_PARAMETER);
  ASSERT_EQ(LinkFake::resets.size(), 1u);
  EXPECT_EQ(LinkFake::resets[0].LoopbackMode, HWX_LOOPBACK_MODE_MAC) << "the caller's settings";
}

// ---------------------------------------------------------------------------
// The periodic callback.

struct CallbackRecord {
  std::vector<UINT64> times;
  // The callback receives nothing but a context pointer, so the clock it reads has to travel with
  // the record.
  hwxsim::VirtualClock* clock = nullptr;
};

void RecordCall(void* context) {
  auto* record = static_cast<CallbackRecord*>(context);
  record->times.push_back(record->clock->Now());
}

TEST_F(EngineLinkTest, ACallbackRunsOncePerIntervalWhileAPollWaits) {
  CallbackRecord record{{}, &machine_.clock()};
  ASSERT_EQ(DiaxRegisterTxRxCallback(node_, RecordCall, 250, &record), HWX_STATUS_SUCCESS);
  // Starts the first interval now. Otherwise the first call would depend on whatever time stamp
  // the node held before.
  node_->TxRxCallback.LastCallTimeStamp = HwxGetTimeStamp();
  const UINT64 start = Now();
  EXPECT_EQ(_DiaxPollForPendingRxResource(node_, 0, 800), 0u) << "nothing arrives";
  const UINT64 end = Now();
  // A poll of 800 ms has room for 800 / 250 = 3 calls. The count is derived from the time really
  // spent, so it stays right if the poll runs slightly over.
  ASSERT_EQ(record.times.size(), (end - start) / (250 * kMillisecond));
  UINT64 previous = start;
  for (UINT64 time : record.times) {
    // Measured from call to call, so a callback that drifted or ran twice in one interval would be
    // caught.
    EXPECT_GE(time - previous, 250 * kMillisecond);
    EXPECT_LT(time - previous, 251 * kMillisecond);
    previous = time;
  }
  // Polling another queue runs no callback.
  record.times.clear();
  // 600 ms would be long enough for two calls, so the empty record is not due to a short wait.
  EXPECT_EQ(_DiaxPollForPendingRxResource(node_, 1, 600), 0u);
  EXPECT_TRUE(record.times.empty());
}

TEST_F(EngineLinkTest, NoCallbackWithoutRegistration) {
  node_->TxRxCallback = {};
  _DiaxDetermineAndRunTxRxCallback(node_);  // nothing to run, nothing to crash
  CallbackRecord record{{}, &machine_.clock()};
  // A function is set, but an interval of 0 counts as no registration. It does not mean running at
  // every poll.
  node_->TxRxCallback = {0, RecordCall, 0, &record};
  _DiaxDetermineAndRunTxRxCallback(node_);
  EXPECT_TRUE(record.times.empty()) << "an interval of 0";
}

// ---------------------------------------------------------------------------
// The wire speed.

struct ByteCounters {
  // Running totals that the replaced family functions report. The test advances them to simulate
  // traffic without sending a frame.
  static inline UINT64 transmitted = 0;
  static inline UINT64 received = 0;
};

TEST_F(EngineLinkTest, WireSpeedFromTheFamilysByteTotalsAndVirtualTime) {
  node_->FunctionTable.DiaxFuncGetTotalBytesTransmitted = [](DIAX_ADAPTER_NODE*, UINT64* bytes) {
    *bytes = ByteCounters::transmitted;
    return HWX_STATUS_SUCCESS;
  };
  node_->FunctionTable.DiaxFuncGetTotalBytesReceived = [](DIAX_ADAPTER_NODE*, UINT64* bytes) {
    *bytes = ByteCounters::received;
    return HWX_STATUS_SUCCESS;
  };
  DIAX_DIAGS_STATS& stats = node_->DiagsStats;
  ByteCounters::transmitted = 1000;
  ByteCounters::received = 500;
  // With the previous totals equal to the current ones, just the bytes added below enter the
  // speed.
  stats.PreviousBytesTransmitted = 1000;
  stats.PreviousBytesReceived = 500;
  // One second after the previous computation (a clock read moves the
  // virtual time by one tick first).
  stats.PreviousTimeStamp = Now() + hwxsim::VirtualClock::kReadTick - 1000 * kMillisecond;
  ByteCounters::transmitted += 125'000'000;  // 1 Gb/s
  ByteCounters::received += 62'500'000;      // 0.5 Gb/s
  EXPECT_EQ(_DiaxCalculateCurrentWireSpeed(node_), HWX_STATUS_SUCCESS);
  ASSERT_EQ(stats.CurrentTimeStamp - stats.PreviousTimeStamp, 0u) << "taken over";
  // Single precision: 125,001,256 bytes a second, 1,000,010,048 bits.
  EXPECT_EQ(stats.TransmitBitsPerSecond, 1'000'010'048u);
  EXPECT_EQ(stats.ReceiveBitsPerSecond, 500'005'024u);
  // Megabits are units of 1,048,576 bits, rounded down: 1,000,010,048 / 1,048,576 = 953.7 gives
  // 953, and 500,005,024 gives 476. The total adds the two rounded values, 1429, where rounding
  // the sum would have given 1430.
  EXPECT_EQ(stats.TransmitMegabitsPerSecond, 953u);
  EXPECT_EQ(stats.ReceiveMegabitsPerSecond, 476u);
  EXPECT_EQ(stats.TotalMegabitsPerSecond, 953u + 476u);
  // The current total, 1000 + 125,000,000, becomes the starting point of the next computation.
  EXPECT_EQ(stats.PreviousBytesTransmitted, 125'001'000u);
  EXPECT_EQ(stats.PreviousTimeStamp, stats.CurrentTimeStamp);
  // A second computation at the same time stamp only clears the total.
  const DIAX_DIAGS_STATS before = stats;
  // Set to the very stamp that the next clock read will return, so no time has elapsed and there
  // is no interval to divide by. The speeds and previous totals then stay as they were.
  stats.PreviousTimeStamp = Now() + hwxsim::VirtualClock::kReadTick;
  const UINT64 stamp = stats.PreviousTimeStamp;
  EXPECT_EQ(_DiaxCalculateCurrentWireSpeed(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(stats.CurrentTimeStamp, stamp);
  EXPECT_EQ(stats.TotalMegabitsPerSecond, 0u);
  EXPECT_EQ(stats.TransmitBitsPerSecond, before.TransmitBitsPerSecond);
  EXPECT_EQ(stats.ReceiveMegabitsPerSecond, before.ReceiveMegabitsPerSecond);
  EXPECT_EQ(stats.PreviousBytesTransmitted, before.PreviousBytesTransmitted);
  // Slot 75 of the 10G table runs the same computation.
  ByteCounters::transmitted += 1000;
  // Reading the clock moves virtual time on, so this call sees elapsed time again and does a full
  // update, including the previous byte totals.
  EXPECT_EQ(DiaxCalculateCurrentWireSpeed(node_, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_GT(stats.CurrentTimeStamp, stamp);
  EXPECT_EQ(stats.PreviousBytesTransmitted, ByteCounters::transmitted);
}

// Here the totals come from the simulated card. In MAC loopback each frame sent to the node's own
// address is also received, so both directions grow by the same amount.
TEST_F(EngineLinkTest, WireSpeedOfTheCardsOwnCountersInMacLoopback) {
  DIAX_TXRX_PARAMETERS block = LoopbackBlock();
  HWX_LINK_SETTINGS settings = MacLoopbackSettings();
  _DiaxStartAdapterForTest(node_, &block, &settings, TRUE);
  const HWX_ADAPTER_HANDLE handle = node_->AdapterHandle;
  // The family's totals are those its statistics held at their last refresh.
  std::vector<UINT8> record(16384);
  // ASSERT_EQ returns from the lambda only, so a failed refresh is reported but does not end the
  // test itself.
  const auto refresh = [&] {
    ASSERT_EQ(HwxGetAdapterStatistics(handle, record.data(), static_cast<UINT32>(record.size())),
              HWX_STATUS_SUCCESS);
  };
  refresh();
  _DiaxCalculateCurrentWireSpeed(node_);
  const DIAX_DIAGS_STATS& stats = node_->DiagsStats;
  // Copied by value because stats is a reference and the second computation overwrites these
  // totals.
  const UINT64 transmitted = stats.TotalBytesTransmitted;
  const UINT64 received = stats.TotalBytesReceived;
  block.PacketsToSend = 20;
  ASSERT_EQ(_DiaxTransmit(node_, &block, node_->MacAddress, 0, nullptr, &stop_),
            HWX_STATUS_SUCCESS);
  // Needed before the second computation, which would otherwise see the totals from before the
  // transmit and find no traffic.
  refresh();
  _DiaxCalculateCurrentWireSpeed(node_);
  // 20 frames of 1,008 bytes and their FCS each way.
  EXPECT_EQ(stats.TotalBytesTransmitted - transmitted, 20u * 1012);
  EXPECT_EQ(stats.TotalBytesReceived - received, 20u * 1012);
  EXPECT_EQ(stats.PreviousBytesTransmitted, stats.TotalBytesTransmitted);
  EXPECT_GT(stats.TransmitBitsPerSecond, 0u);
  EXPECT_GT(stats.ReceiveBitsPerSecond, 0u);
}

}  // namespace
}  // namespace enginetest
