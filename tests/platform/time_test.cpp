// Time stamps, busy delays and the periodic timer on the virtual clock, and
// the timer on the real host, where its callback runs on another thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "hwx/hwx.h"
#include "linux/library/linuxlibraryos_i.h"
#include "os_i.h"
#include "platformtest.h"

namespace {

using platformtest::PlatformTest;
using platformtest::ScopedWorkingDirectory;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

constexpr UINT64 kMillisecond = 1000000;
constexpr UINT64 kSecond = 1000000000;

class TimeTest : public PlatformTest {
 protected:
  UINT64 Now() { return machine_.clock().Now(); }
};

TEST_F(TimeTest, TimeStampIsTheMonotonicClock) {
  const UINT64 stamp = HwxGetTimeStamp();
  EXPECT_EQ(stamp, Now());
  machine_.clock().Advance(5 * kSecond);
  EXPECT_GE(HwxGetTimeStamp(), stamp + 5 * kSecond);
}

TEST_F(TimeTest, DelaysWaitTheirWholeTime) {
  const struct {
    UINT32 microseconds;
    UINT64 nanoseconds;
  } cases[] = {
      {0, 0},
      {1, 1000},
      {250000, 250 * kMillisecond},
      // Beyond 4,294,967 us a 32-bit product would wrap and cut the delay.
      {5000000, 5 * kSecond},
      {0xFFFFFFFF, 0xFFFFFFFFull * 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.microseconds);
    const UINT64 start = Now();
    HwxDelayMicroseconds(c.microseconds);
    const UINT64 waited = Now() - start;
    EXPECT_GE(waited, c.nanoseconds);
    EXPECT_LT(waited, c.nanoseconds + 1000);  // a few clock-read ticks
  }
}

TEST_F(TimeTest, MillisecondDelayIsMadeOfMicrosecondSlices) {
  UINT64 start = Now();
  HwxDelayMilliseconds(0);
  EXPECT_EQ(Now(), start);
  HwxDelayMilliseconds(3);
  EXPECT_GE(Now() - start, 3 * kMillisecond);
  EXPECT_LT(Now() - start, 3 * kMillisecond + 1000);
}

TEST_F(TimeTest, RatesAreAboutOneTickPerNanosecond) {
  // Measured once per process, on whichever clock was installed then.
  EXPECT_NEAR(static_cast<double>(HwxGetTimeStampsPerMillisecond()), 1e6, 1e4);
  EXPECT_NEAR(static_cast<double>(HwxGetTimeStampsPerMicrosecond()), 1e3, 10);
}

// Records when each callback ran and with which context.
struct TimerLog {
  hwxsim::Machine* machine;
  std::vector<std::pair<char, UINT64>> calls;
};

template <char Name>
void RecordCall(void* context) {
  auto* log = static_cast<TimerLog*>(context);
  log->calls.emplace_back(Name, log->machine->clock().Now());
}

TEST_F(TimeTest, NewRegistrationReplacesTheCallback) {
  TimerLog log{&machine_, {}};
  UINT32 id = 9;
  const UINT32 slow = 1500, fast = 100;
  ASSERT_EQ(HwxRegisterTimerCallback(RecordCall<'A'>, &slow, &log, &id), HWX_STATUS_SUCCESS);
  EXPECT_EQ(id, 0u);
  id = 9;
  const UINT64 registered = Now();
  ASSERT_EQ(HwxRegisterTimerCallback(RecordCall<'B'>, &fast, &log, &id), HWX_STATUS_SUCCESS);
  EXPECT_EQ(id, 0u);

  HwxDelayMilliseconds(2000);
  ASSERT_EQ(log.calls.size(), 20u);
  for (size_t call = 0; call < log.calls.size(); ++call) {
    EXPECT_EQ(log.calls[call].first, 'B');
    const UINT64 expected = registered + (call + 1) * 100 * kMillisecond;
    EXPECT_GE(log.calls[call].second, expected);
    EXPECT_LT(log.calls[call].second, expected + kMillisecond);
  }

  // Unregistering waits out the tail of one period: 100 / 1000 ... + 11 ms.
  log.calls.clear();
  const UINT64 start = Now();
  EXPECT_EQ(HwxUnregisterTimerCallback(0), HWX_STATUS_SUCCESS);
  EXPECT_GE(Now() - start, 111 * kMillisecond);
  EXPECT_LT(Now() - start, 112 * kMillisecond);
  HwxDelayMilliseconds(1000);
  EXPECT_TRUE(log.calls.empty());

  EXPECT_EQ(HwxUnregisterTimerCallback(1), HWX_STATUS_TIMER_CALLBACK_FAILED);
}

TEST_F(TimeTest, PeriodIsSecondsAndMilliseconds) {
  TimerLog log{&machine_, {}};
  UINT32 id = 0;
  const UINT32 period = 2250;
  ASSERT_EQ(HwxRegisterTimerCallback(RecordCall<'A'>, &period, &log, &id), HWX_STATUS_SUCCESS);
  const HWX_OS_TIMER& slot = Global_OsVariables.Timers[0];
  EXPECT_EQ(slot.Interval.Seconds, 2u);
  EXPECT_EQ(slot.Interval.Microseconds, 250000u);
  EXPECT_EQ(slot.FirstExpiry.Seconds, 2u);
  EXPECT_EQ(slot.FirstExpiry.Microseconds, 250000u);
  EXPECT_EQ(slot.Context, &log);
  HwxDelayMilliseconds(5000);
  EXPECT_EQ(log.calls.size(), 2u);

  // The tail of a 2,250 ms period is 250 ms: the wait is 261 ms.
  const UINT64 start = Now();
  EXPECT_EQ(HwxUnregisterTimerCallback(0), HWX_STATUS_SUCCESS);
  EXPECT_GE(Now() - start, 261 * kMillisecond);
  EXPECT_LT(Now() - start, 262 * kMillisecond);
  EXPECT_EQ(slot.Interval.Microseconds, 0u);
  EXPECT_EQ(slot.SlotId, 0u);
}

TEST_F(TimeTest, ZeroPeriodRegistersAndNeverFires) {
  TimerLog log{&machine_, {}};
  UINT32 id = 5;
  const UINT32 period = 0;
  EXPECT_EQ(HwxRegisterTimerCallback(RecordCall<'A'>, &period, &log, &id), HWX_STATUS_SUCCESS);
  EXPECT_EQ(id, 0u);
  HwxDelayMilliseconds(1000);
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(HwxUnregisterTimerCallback(0), HWX_STATUS_SUCCESS);
}

TEST_F(TimeTest, RegistrationRefusesNullArguments) {
  UINT32 id = 0;
  const UINT32 period = 10;
  EXPECT_EQ(HwxRegisterTimerCallback(nullptr, &period, nullptr, &id), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxRegisterTimerCallback(RecordCall<'A'>, nullptr, nullptr, &id),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxRegisterTimerCallback(RecordCall<'A'>, &period, nullptr, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
}

void PrintFromTimer(void*) { HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "timer\n"); }

TEST_F(TimeTest, CallbackMayPrint) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_OS);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "before\n");
  UINT32 id = 0;
  const UINT32 period = 10;
  ASSERT_EQ(HwxRegisterTimerCallback(PrintFromTimer, &period, nullptr, &id), HWX_STATUS_SUCCESS);
  HwxDelayMilliseconds(25);
  HwxUnregisterTimerCallback(id);
  // The callback ran at 10 and 20 ms (the rate was measured over a few
  // clock-read ticks more than 10 ms, so a count may show one less).
  EXPECT_THAT(DriverLog(), MatchesRegex("00004000:00000: before\n"
                                        "00004000:000(09|10): timer\n"
                                        "00004000:000(19|20): timer\n"));
}

// On the real host the callback runs on the host's timer thread, never as a
// signal handler on the interrupted thread: a callback that prints while the
// program holds the debug-print lock waits for the lock instead of
// deadlocking.
std::atomic<int> realCallbackState{0};  // 1: entered, 2: printed

void PrintFromRealTimer(void*) {
  int expected = 0;
  if (!realCallbackState.compare_exchange_strong(expected, 1)) return;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS, "real timer\n");
  realCallbackState = 2;
}

bool WaitFor(int state) {
  for (int poll = 0; poll < 10000 && realCallbackState < state; ++poll)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return realCallbackState >= state;
}

TEST(RealTimerTest, CallbackThatPrintsWhileTheLockIsHeldDoesNotDeadlock) {
  platformtest::ResetDebugPrint();
  ScopedWorkingDirectory directory;
  ASSERT_EQ(HwxDebugPrintOpenFile("debug.log"), HWX_STATUS_SUCCESS);
  HwxEnableDebugPrint(HWX_DEBUG_MASK_OS);
  HwxGetTimeStampsPerMillisecond();  // measured before the lock is held
  realCallbackState = 0;

  HwxAcquireSpinLock(&Global_DebugSyncSpinLock);
  UINT32 id = 0;
  const UINT32 period = 1;
  ASSERT_EQ(HwxRegisterTimerCallback(PrintFromRealTimer, &period, nullptr, &id),
            HWX_STATUS_SUCCESS);
  const bool entered = WaitFor(1);
  EXPECT_TRUE(entered);
  EXPECT_EQ(realCallbackState, 1);  // waiting for the lock
  HwxReleaseSpinLock(&Global_DebugSyncSpinLock);
  EXPECT_TRUE(WaitFor(2));
  EXPECT_EQ(HwxUnregisterTimerCallback(id), HWX_STATUS_SUCCESS);

  HwxDebugPrintCloseFile();
  EXPECT_THAT(directory.Read("debug.log"), HasSubstr(": real timer\n"));
  platformtest::ResetDebugPrint();
}

}  // namespace
