// Virtual time: events, clock reads, delays and the interval timer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "hwxsim/clock.h"
#include "simtest.h"

namespace {

using hwxsim::VirtualClock;
using ::testing::ElementsAre;

constexpr uint64_t kMillisecond = 1000000;
constexpr uint64_t kSecond = VirtualClock::kNanosecondsPerSecond;

// Flattens the time to plain nanoseconds, so that 1000 s and 100 ns become 1000000000100.
uint64_t Nanoseconds(const timespec& time) {
  return static_cast<uint64_t>(time.tv_sec) * kSecond + static_cast<uint64_t>(time.tv_nsec);
}

TEST(VirtualClockTest, EventsRunInTimeOrderAtTheirOwnTime) {
  VirtualClock clock;
  const uint64_t start = clock.Now();
  std::vector<std::pair<char, uint64_t>> ran;
  // The inner closure copies the name because the parameter is gone once note returns; the clock
  // and the list outlive it and are held by reference.
  auto note = [&](char name) { return [&, name] { ran.emplace_back(name, clock.Now()); }; };
  const VirtualClock::EventId late = clock.ScheduleAfter(300, note('L'));
  clock.ScheduleAfter(100, note('A'));
  clock.ScheduleAfter(100, note('B'));
  // Due at 50, this event would run first in the advance below, so its absence from the list
  // proves the cancellation.
  const VirtualClock::EventId cancelled = clock.ScheduleAfter(50, note('X'));
  EXPECT_TRUE(clock.Cancel(cancelled));

  // Stops between the events at 100 and the one at 300. A and B are due together and must run in
  // the order they were scheduled.
  clock.Advance(250);
  EXPECT_THAT(ran, ElementsAre(std::pair('A', start + 100), std::pair('B', start + 100)));
  EXPECT_EQ(clock.Now(), start + 250);

  clock.AdvanceTo(start + 1000);
  // The event sees its own due time, not the target of the advance, which is 700 later.
  EXPECT_EQ(ran.back(), std::pair('L', start + 300));
  EXPECT_FALSE(clock.Cancel(late));
  EXPECT_FALSE(clock.Cancel(cancelled));
}

TEST(VirtualClockTest, AnEventScheduledByAnEventRunsInTheSameAdvance) {
  VirtualClock clock;
  uint64_t completed = 0;
  // The inner delay counts from the outer event's time: 10 + 5 = 15, not from the advance's end at
  // 100.
  clock.ScheduleAfter(10, [&] { clock.ScheduleAfter(5, [&] { completed = clock.Now(); }); });
  clock.Advance(100);
  EXPECT_EQ(completed, VirtualClock::kMonotonicStart + 15);
}

class HostClockTest : public simtest::InstalledMachine, public ::testing::Test {
 protected:
  // Goes through the host call, so reading costs virtual time, unlike asking the machine's clock
  // for Now.
  uint64_t Read(clockid_t clock) {
    timespec time{};
    EXPECT_EQ(host_.ClockGetTime(clock, &time), 0);
    return Nanoseconds(time);
  }
};

TEST_F(HostClockTest, ClocksStartAtFixedPointsAndEveryReadTicks) {
  // Each read first moves time on by 100 ns, and both clocks share that movement: the real-time
  // read in between is why the second monotonic read shows 300. Now adds no tick.
  EXPECT_EQ(Read(CLOCK_MONOTONIC), 1000 * kSecond + 100);
  EXPECT_EQ(Read(CLOCK_REALTIME), 1767225600 * kSecond + 200);
  EXPECT_EQ(Read(CLOCK_MONOTONIC), 1000 * kSecond + 300);
  EXPECT_EQ(machine_.clock().Now(), 1000 * kSecond + 300);

  timespec time{};
  EXPECT_EQ(host_.ClockGetTime(CLOCK_THREAD_CPUTIME_ID, &time), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(HostClockTest, FiveSecondDelayCostsExactlyFiveVirtualSeconds) {
  uint64_t eventTime = 0;
  const uint64_t start = Read(CLOCK_MONOTONIC);
  machine_.clock().ScheduleAfter(2 * kSecond, [&] { eventTime = machine_.clock().Now(); });

  // The spin runs the event due on the way at its own time and ends exactly on the deadline,
  // without a further tick.
  host_.SpinUntil(CLOCK_MONOTONIC, start + 5 * kSecond);

  EXPECT_EQ(machine_.clock().Now(), start + 5 * kSecond);
  EXPECT_EQ(eventTime, start + 2 * kSecond);
}

TEST_F(HostClockTest, RealTimeDeadlinesMoveBothClocks) {
  const uint64_t realStart = Read(CLOCK_REALTIME);
  host_.SpinUntil(CLOCK_REALTIME, realStart + kSecond);
  EXPECT_EQ(machine_.clock().RealTimeNow(), realStart + kSecond);
}

class IntervalTimerTest : public HostClockTest {
 protected:
  // The timer takes a plain function and a context pointer, so the fixture travels through the
  // context.
  static void Note(void* context) {
    auto* self = static_cast<IntervalTimerTest*>(context);
    self->fired_.push_back(self->machine_.clock().Now());
  }
  std::vector<uint64_t> fired_;
};

TEST_F(IntervalTimerTest, HandlerRunsAtEachVirtualExpiry) {
  const uint64_t start = machine_.clock().Now();
  // Both times are in microseconds, the period first and then the first delay: expiries fall at
  // 150, 250, 350 and 450 ms, and the next, at 550, lies past the spin's end.
  ASSERT_EQ(host_.SetIntervalTimer(100000, 150000, &Note, this), 0);

  host_.SpinUntil(CLOCK_MONOTONIC, start + 500 * kMillisecond);

  EXPECT_THAT(fired_, ElementsAre(start + 150 * kMillisecond, start + 250 * kMillisecond,
                                  start + 350 * kMillisecond, start + 450 * kMillisecond));
  EXPECT_EQ(machine_.clock().Now(), start + 500 * kMillisecond);

  // A first delay of 0 disarms the timer even though a period is given. Left armed, it would fire
  // again at 550 ms, within the next spin.
  ASSERT_EQ(host_.SetIntervalTimer(100000, 0, &Note, this), 0);  // disarm
  host_.SpinUntil(CLOCK_MONOTONIC, start + 2 * kSecond);
  EXPECT_EQ(fired_.size(), 4u);
}

TEST_F(IntervalTimerTest, OneShotPassedByClockReadsFiresAtTheNextDelay) {
  const uint64_t start = machine_.clock().Now();
  ASSERT_EQ(host_.SetIntervalTimer(0, 1, &Note, this), 0);  // once, after 1 us
  // Twenty reads of 100 ns take the clock to 2000 ns, past the expiry at 1000 ns.
  for (int read = 0; read < 20; ++read) Read(CLOCK_MONOTONIC);
  EXPECT_TRUE(fired_.empty()) << "clock reads alone never run the handler";

  // The spin has no time to pass but still delivers the pending expiry, so the handler sees the
  // current 2000 ns and not the 1000 ns at which it fell due.
  host_.SpinUntil(CLOCK_MONOTONIC, 0);  // a deadline already passed
  ASSERT_EQ(fired_.size(), 1u);
  EXPECT_EQ(fired_[0], start + 2000);

  host_.SpinUntil(CLOCK_MONOTONIC, start + kSecond);
  EXPECT_EQ(fired_.size(), 1u);
}

}  // namespace
