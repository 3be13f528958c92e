/*
 * Keeps simulated time that moves when a caller advances it, and runs callbacks as that time
 * passes them. One-shot events wait in a heap ordered by Later, while one interval timer is held
 * apart from them. AdvanceTo runs the events that have come due; SpinUntil also fires the timer,
 * stepping through AdvanceTo so events due earlier run before each expiry.
 */
#include "hwxsim/clock.h"

#include <algorithm>

namespace hwxsim {

uint64_t VirtualClock::MonotonicOfRealTime(uint64_t realTime) {
  // Real time before the start gives 0, not a wrapped difference; kRealTimeStart + 5 gives
  // kMonotonicStart + 5.
  return realTime < kRealTimeStart ? 0 : realTime - kRealTimeStart + kMonotonicStart;
}

void VirtualClock::AdvanceTo(uint64_t nanoseconds) {
  const uint64_t target = std::max(nanoseconds, now_);
  while (!events_.empty() && events_.front().time <= target) {
    std::pop_heap(events_.begin(), events_.end(), Later);
    // Taken out of the heap before it runs, so the action may itself schedule or cancel events.
    Event event = std::move(events_.back());
    events_.pop_back();
    now_ = std::max(now_, event.time);
    event.action();
  }
  now_ = target;
}

VirtualClock::EventId VirtualClock::Schedule(uint64_t atNanoseconds, std::function<void()> action) {
  const EventId id = nextId_++;
  events_.push_back({atNanoseconds, id, std::move(action)});
  std::push_heap(events_.begin(), events_.end(), Later);
  return id;
}

VirtualClock::EventId VirtualClock::ScheduleAfter(uint64_t delayNanoseconds,
                                                  std::function<void()> action) {
  return Schedule(now_ + delayNanoseconds, std::move(action));
}

bool VirtualClock::Cancel(EventId id) {
  const auto event =
      std::find_if(events_.begin(), events_.end(), [id](const Event& e) { return e.id == id; });
  // An event that has run, or is running now, is no longer in the heap and gives false.
  if (event == events_.end()) return false;
  events_.erase(event);
  // Erasing from the middle breaks the heap order that AdvanceTo relies on.
  std::make_heap(events_.begin(), events_.end(), Later);
  return true;
}

void VirtualClock::SetIntervalTimer(uint64_t intervalNanoseconds, uint64_t firstNanoseconds,
                                    std::function<void()> handler) {
  // A zero first delay or an empty handler disarms the timer.
  timerArmed_ = firstNanoseconds != 0 && handler != nullptr;
  timerExpiry_ = now_ + firstNanoseconds;
  timerInterval_ = intervalNanoseconds;
  timerHandler_ = timerArmed_ ? std::move(handler) : nullptr;
}

void VirtualClock::SpinUntil(uint64_t deadline) {
  // From time 0, a timer first due at 10 with interval 10 and a deadline of 25 fires at 10 and 20,
  // then time moves to 25.
  while (timerArmed_ && timerExpiry_ <= std::max(deadline, now_)) {
    AdvanceTo(timerExpiry_);
    // The next expiry is set before the handler runs, so a re-arm made by the handler is not
    // overwritten. A zero interval fires once.
    if (timerInterval_ == 0)
      timerArmed_ = false;
    else
      timerExpiry_ += timerInterval_;
    // The handler may re-arm or disarm the timer; it runs from a copy.
    const std::function<void()> handler = timerHandler_;
    handler();
  }
  AdvanceTo(deadline);
}

}  // namespace hwxsim
