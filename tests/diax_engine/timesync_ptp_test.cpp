// The time-synchronisation master and slave bodies against the scripted
// station's PTP roles on the simulated T312, with a 1 s sync interval.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "casenames.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "enginetest.h"

namespace timesyncptptest {
namespace {

namespace ptp = hwxsim::ptp;

constexpr uint64_t kMs = 1000000;  // virtual nanoseconds
constexpr uint64_t kSecond = 1000 * kMs;
constexpr uint64_t kCableDelay = 400;
constexpr UINT32 kDebugMaskTimesync = 0x1000000;
constexpr UINT64 kIncrementRegister = 0x8C14;
constexpr UINT64 kIncrementField = 0xFFFFFF;
// The port's clock steps by its increment every 16 ns.
constexpr UINT64 kClockStep = 16;

hwxsim::T312Config CopperCard() {
  hwxsim::T312Config config;
  config.device = HWX_T312_COPPER_DEVICE_ID;
  config.role = hwxsim::T312Role::kCopper;
  return config;
}

// Lets virtual time pass inside the bodies' receive loops, which wait
// nowhere: every millisecond of loop time the callback moves the clock on.
void PassTime(void* context) { static_cast<hwxsim::VirtualClock*>(context)->Advance(20 * kMs); }

class TimesyncPtpTest : public enginetest::EngineNodeTest {
 protected:
  // Port 0 with time stamping on in the mode and resolution, its link to the
  // station up.
  void Start(HWX_TIMESYNC_MODE mode, HWX_TIMESYNC_PERIOD resolution) {
    ASSERT_NE(OpenForTraffic(kDebugMaskTimesync | DIAX_DEBUG_MASK_TEST, CopperCard()), nullptr);
    handle_ = node_->AdapterHandle;
    station_ = &model_->AttachStation(0, {}, {.delayNanoseconds = kCableDelay});
    ASSERT_EQ(HwxStartAdapter(handle_), HWX_STATUS_SUCCESS);
    HwxSetTransmitUnit(handle_, TRUE);
    HwxSetReceiveUnit(handle_, TRUE);
    ASSERT_EQ(HwxSetTxDescriptorType(handle_, HWX_DESC_ADVANCED), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetTimesyncMode(handle_, mode), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetTimesyncSystemTimerResolution(handle_, resolution), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxSetOffloadMode(handle_, HWX_OFFLOAD_TIMESYNC), HWX_STATUS_SUCCESS);
    ASSERT_TRUE(DiaxPollForValidLinkState(node_, nullptr, 0));
    ASSERT_EQ(DiaxRegisterTxRxCallback(node_, PassTime, 1, &machine_.clock()), HWX_STATUS_SUCCESS);
    timesync_.TimerResolution = resolution;
    timesync_.SyncInterval = {1, HWX_TIMESYNC_SECONDS};
  }
  hwxsim::MacAddress PortAddress() const {
    hwxsim::MacAddress address;
    std::copy_n(node_->MacAddress, address.size(), address.begin());
    return address;
  }
  UINT64 PortTime() {
    UINT64 time = 0;
    EXPECT_EQ(HwxTimesyncGetSystemTime(handle_, &time), HWX_STATUS_SUCCESS);
    return time;
  }
  // Runs the body until the virtual time has passed.
  HWX_STATUS Run(HWX_STATUS (*body)(DIAX_ADAPTER_NODE*, DIAX_TIMESYNC_PARAMETERS*, DIAX_STOP_FLAG*),
                 uint64_t nanoseconds) {
    machine_.clock().ScheduleAfter(nanoseconds, [this] { stop_ = 1; });
    return body(node_, &timesync_, &stop_);
  }
  // The station's messages of a type (what reached it, or what it sent).
  static std::vector<hwxsim::Station::Frame> OfType(
      const std::vector<hwxsim::Station::Frame>& frames, uint8_t type) {
    std::vector<hwxsim::Station::Frame> found;
    for (const auto& frame : frames)
      if (ptp::IsPtp(frame.bytes) && ptp::Type(frame.bytes) == type) found.push_back(frame);
    return found;
  }
  size_t Count(const std::string& text) {
    std::istringstream lines(Messages(kDebugMaskTimesync));
    size_t count = 0;
    for (std::string line; std::getline(lines, line);)
      if (line.find(text) != std::string::npos) ++count;
    return count;
  }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
  hwxsim::Station* station_ = nullptr;
  DIAX_TIMESYNC_PARAMETERS timesync_{};
  DIAX_STOP_FLAG stop_ = 0;
};

TEST_F(TimesyncPtpTest, MasterSendsSyncAndFollowUpEachIntervalAndAnswersDelayRequests) {
  Start(HWX_TIMESYNC_MASTER, {1, HWX_TIMESYNC_NANO_SECONDS});
  station_->ActAsPtpSlave();
  // The port's clock against virtual time (the master never adjusts it).
  const uint64_t base = PortTime() - Now();
  EXPECT_EQ(Run(_DiaxGenericTestTimesyncMasterMode, 5 * kSecond + 500 * kMs), HWX_STATUS_SUCCESS);

  const auto syncs = OfType(station_->received(), ptp::kSync);
  const auto followUps = OfType(station_->received(), ptp::kFollowUp);
  ASSERT_GE(syncs.size(), 5u);
  ASSERT_LE(syncs.size(), 6u);
  ASSERT_EQ(followUps.size(), syncs.size());
  EXPECT_EQ(timesync_.SyncsSent, syncs.size());
  EXPECT_EQ(timesync_.FollowUpsSent, syncs.size());
  for (size_t index = 0; index < syncs.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(ptp::Sequence(followUps[index].bytes), ptp::Sequence(syncs[index].bytes));
    if (index > 0) {
      EXPECT_EQ(ptp::Sequence(syncs[index].bytes), ptp::Sequence(syncs[index - 1].bytes) + 1);
      EXPECT_GE(syncs[index].time - syncs[index - 1].time, kSecond);
      EXPECT_LT(syncs[index].time - syncs[index - 1].time, kSecond + 100 * kMs);
    }
    // The Sync left the port a cable's delay before it reached the station.
    const uint64_t left = syncs[index].time - kCableDelay + base;
    EXPECT_LE(ptp::Time(followUps[index].bytes), left);
    EXPECT_GT(ptp::Time(followUps[index].bytes) + kClockStep, left);
  }

  // Each of the station's Delay_Req answered with the time it arrived.
  const auto requests = OfType(station_->delivered(), ptp::kDelayRequest);
  const auto responses = OfType(station_->received(), ptp::kDelayResponse);
  ASSERT_EQ(requests.size(), syncs.size());
  ASSERT_EQ(responses.size(), requests.size());
  EXPECT_EQ(timesync_.DelayRequestsReceived, requests.size());
  EXPECT_EQ(timesync_.DelayResponsesSent, requests.size());
  for (size_t index = 0; index < responses.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(ptp::Sequence(responses[index].bytes), ptp::Sequence(requests[index].bytes));
    const uint64_t arrived = requests[index].time + kCableDelay + base;
    EXPECT_LE(ptp::Time(responses[index].bytes), arrived);
    EXPECT_GT(ptp::Time(responses[index].bytes) + kClockStep, arrived);
  }
}

TEST_F(TimesyncPtpTest, MasterSendsNoSyncWithinTheFirstInterval) {
  Start(HWX_TIMESYNC_MASTER, {1, HWX_TIMESYNC_NANO_SECONDS});
  EXPECT_EQ(Run(_DiaxGenericTestTimesyncMasterMode, 500 * kMs), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(OfType(station_->received(), ptp::kSync).empty());
  EXPECT_EQ(timesync_.SyncsSent, 0u);
}

struct SlaveCase {
  const char* name;
  UINT8 noClockAdjustment;
};
class TimesyncSlave : public TimesyncPtpTest, public ::testing::WithParamInterface<SlaveCase> {};

TEST_P(TimesyncSlave, MeasuresPathDelayAndOffsetAgainstTheStation) {
  Start(HWX_TIMESYNC_SLAVE, {1, HWX_TIMESYNC_NANO_SECONDS});
  timesync_.NoClockAdjustment = GetParam().noClockAdjustment;
  // The port's clock 5,000 ns ahead of the station's.
  station_->SetPtpClock(PortTime() - 5000);
  station_->ActAsPtpMaster(PortAddress(), kSecond);
  const UINT64 before = PortTime() - Now();
  EXPECT_EQ(Run(_DiaxGenericTestTimesyncSlaveMode, 3 * kSecond + 500 * kMs), HWX_STATUS_SUCCESS);
  EXPECT_EQ(timesync_.SyncsReceived, 3u);
  EXPECT_EQ(timesync_.FollowUpsReceived, 3u);
  EXPECT_EQ(timesync_.DelayRequestsSent, 3u);
  EXPECT_EQ(timesync_.DelayResponsesReceived, 3u);
  EXPECT_NEAR(static_cast<double>(timesync_.PathDelay), 400.0, 16.0);
  EXPECT_EQ(Count("Timesync, "), 1u + 3u);  // the heading and one line per exchange
  const INT64 moved = static_cast<INT64>(PortTime() - Now() - before);
  if (timesync_.NoClockAdjustment) {
    EXPECT_EQ(moved, 0);
  } else {
    // -5,000 ns at the first exchange, nothing left to correct after it.
    EXPECT_NEAR(static_cast<double>(moved), -5000.0, 32.0);
  }
  EXPECT_EQ(timesync_.AdjustmentBuffer, nullptr) << "the window is freed at the end";
}
INSTANTIATE_TEST_SUITE_P(Adjusting, TimesyncSlave,
                         ::testing::Values(SlaveCase{"adjusts", 0}, SlaveCase{"measures only", 1}),
                         casenames::ByName());

TEST_F(TimesyncPtpTest, SlaveIgnoresAFollowUpOfAnotherSyncAndAnEarlyDelayResponse) {
  Start(HWX_TIMESYNC_SLAVE, {1, HWX_TIMESYNC_NANO_SECONDS});
  station_->SetPtpClock(PortTime());
  const hwxsim::MacAddress port = PortAddress();
  const hwxsim::MacAddress from = station_->config().address;
  const UINT64 start = Now();
  // After the body's link wait: a Delay_Resp before any exchange, a Sync 7,
  // a Follow_Up of Sync 8 and a Delay_Resp of Sync 7.
  station_->SendAt(start + 1500 * kMs, ptp::Message(port, from, ptp::kDelayResponse, 0, 12345));
  station_->SendAt(start + 1600 * kMs, ptp::Message(port, from, ptp::kSync, 7, 0));
  station_->SendAt(start + 1700 * kMs, ptp::Message(port, from, ptp::kFollowUp, 8, 999));
  station_->SendAt(start + 1800 * kMs, ptp::Message(port, from, ptp::kDelayResponse, 7, 12345));
  EXPECT_EQ(Run(_DiaxGenericTestTimesyncSlaveMode, 2000 * kMs), HWX_STATUS_SUCCESS);
  EXPECT_EQ(timesync_.SyncsReceived, 1u);
  EXPECT_EQ(timesync_.FollowUpsReceived, 0u);
  EXPECT_EQ(timesync_.DelayRequestsSent, 0u);
  EXPECT_TRUE(OfType(station_->received(), ptp::kDelayRequest).empty());
  // Both Delay_Resp match the exchange's id (0, then 7) but find no T1.
  EXPECT_EQ(timesync_.DelayResponsesReceived, 2u);
  EXPECT_EQ(timesync_.PathDelay, 0);
  EXPECT_EQ(Count("Timesync, "), 1u) << "the heading only";
}

struct RateCase {
  const char* name;
  UINT32 window;
  size_t corrections;
};
class TimesyncRate : public TimesyncPtpTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(TimesyncRate, AFastClockIsSlowedAfterAFullWindow) {
  // Femtosecond resolution: the increment register can show 10 ppm.
  constexpr uint64_t kFemtosecondsPerNanosecond = 1000000;
  Start(HWX_TIMESYNC_SLAVE, {1, HWX_TIMESYNC_FEMTO_SECONDS});
  model_->SetTimeRateError(0, 10000);  // 10 ppm fast
  timesync_.AdjustmentBufferSize = GetParam().window;
  station_->SetPtpClock(PortTime(), kFemtosecondsPerNanosecond);
  station_->ActAsPtpMaster(PortAddress(), kSecond);
  const UINT32 increment = model_->registers(0).Peek(kIncrementRegister) & kIncrementField;
  EXPECT_EQ(Run(_DiaxGenericTestTimesyncSlaveMode, 9 * kSecond + 500 * kMs), HWX_STATUS_SUCCESS);
  EXPECT_EQ(timesync_.DelayResponsesReceived, 9u);
  EXPECT_EQ(Count("Adjustment Buffer, "), 1u + GetParam().corrections);
  const UINT32 after = model_->registers(0).Peek(kIncrementRegister) & kIncrementField;
  if (GetParam().corrections == 0) {
    EXPECT_EQ(after, increment);
  } else {
    EXPECT_LT(after, increment);
  }
  EXPECT_EQ(timesync_.AdjustmentBuffer, nullptr) << "the window is freed at the end";
}
INSTANTIATE_TEST_SUITE_P(Window, TimesyncRate,
                         ::testing::Values(RateCase{"eight", 8, 1}, RateCase{"none", 0, 0}),
                         casenames::ByName());

}  // namespace
}  // namespace timesyncptptest
