// Virtual time of a simulated machine.
//
// Nothing in the simulated machine waits in real time. The monotonic clock
// starts at 1000 s and the real-time clock at 2026-01-01T00:00:00Z; both move
// together, and only when something moves them: a clock read through the host
// (a small tick, so that polling loops end), a delay through the host's
// SpinUntil (straight to its deadline), or a test calling Advance.
//
// Device models schedule their completions (write cycles, busy times, resets)
// as events; every advance runs the events that fall due, in time order, with
// Now() equal to the event's time while it runs.
//
// The interval timer fires only inside SpinUntil: the library waits nowhere
// else, and it never holds its debug-print lock across a delay, so the
// handler cannot find that lock taken. Each expiry runs the handler with
// Now() equal to the expiry; an expiry that clock-read ticks have already
// passed fires at the start of the next SpinUntil.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace hwxsim {

class VirtualClock {
 public:
  using EventId = uint64_t;

  static constexpr uint64_t kNanosecondsPerSecond = 1000000000ull;
  // Monotonic time at machine start.
  static constexpr uint64_t kMonotonicStart = 1000 * kNanosecondsPerSecond;
  // Real time at machine start: 2026-01-01T00:00:00Z.
  static constexpr uint64_t kRealTimeStart = 1767225600 * kNanosecondsPerSecond;
  // How far one clock read through the host moves time.
  static constexpr uint64_t kReadTick = 100;

  // Monotonic nanoseconds; reading does not move time.
  uint64_t Now() const { return now_; }
  uint64_t RealTimeNow() const { return now_ - kMonotonicStart + kRealTimeStart; }
  // The monotonic time at which the real-time clock reads realTime.
  static uint64_t MonotonicOfRealTime(uint64_t realTime);

  // Moves time forward, running every event that falls due on the way.
  void Advance(uint64_t nanoseconds) { AdvanceTo(now_ + nanoseconds); }
  // A time in the past only runs the events already due.
  void AdvanceTo(uint64_t nanoseconds);

  // Events: an event scheduled at or before Now() runs at the next advance.
  EventId Schedule(uint64_t atNanoseconds, std::function<void()> action);
  EventId ScheduleAfter(uint64_t delayNanoseconds, std::function<void()> action);
  // False when the event has already run or was never scheduled.
  bool Cancel(EventId id);

  // The interval timer: first expiry firstNanoseconds from now, then every
  // intervalNanoseconds (0: fires once). A first of 0 disarms it.
  void SetIntervalTimer(uint64_t intervalNanoseconds, uint64_t firstNanoseconds,
                        std::function<void()> handler);
  // Advances to deadline (a monotonic time), firing the interval timer at each
  // expiry on the way.
  void SpinUntil(uint64_t deadline);

 private:
  uint64_t now_ = kMonotonicStart;
  EventId nextId_ = 1;
  struct Event {
    uint64_t time;
    EventId id;
    std::function<void()> action;
  };
  // Ordered by (time, id), so same-time events run in the order they were
  // made: a heap with the earliest first. Few events are pending at a time,
  // and millions come and go in a long test: a heap in one vector makes no
  // allocation per event.
  static bool Later(const Event& a, const Event& b) {
    return a.time != b.time ? a.time > b.time : a.id > b.id;
  }
  std::vector<Event> events_;

  bool timerArmed_ = false;
  uint64_t timerExpiry_ = 0;
  uint64_t timerInterval_ = 0;
  std::function<void()> timerHandler_;
};

}  // namespace hwxsim
