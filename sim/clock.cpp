#include "hwxsim/clock.h"

#include <algorithm>

namespace hwxsim {

uint64_t VirtualClock::MonotonicOfRealTime(uint64_t realTime) {
  return realTime < kRealTimeStart ? 0 : realTime - kRealTimeStart + kMonotonicStart;
}

void VirtualClock::AdvanceTo(uint64_t nanoseconds) {
  const uint64_t target = std::max(nanoseconds, now_);
  while (!events_.empty() && events_.begin()->first.first <= target) {
    auto event = events_.extract(events_.begin());
    eventTimes_.erase(event.key().second);
    now_ = std::max(now_, event.key().first);
    event.mapped()();
  }
  now_ = target;
}

VirtualClock::EventId VirtualClock::Schedule(uint64_t atNanoseconds, std::function<void()> action) {
  const EventId id = nextId_++;
  events_.emplace(std::make_pair(atNanoseconds, id), std::move(action));
  eventTimes_.emplace(id, atNanoseconds);
  return id;
}

VirtualClock::EventId VirtualClock::ScheduleAfter(uint64_t delayNanoseconds,
                                                  std::function<void()> action) {
  return Schedule(now_ + delayNanoseconds, std::move(action));
}

bool VirtualClock::Cancel(EventId id) {
  const auto time = eventTimes_.find(id);
  if (time == eventTimes_.end()) return false;
  events_.erase(std::make_pair(time->second, id));
  eventTimes_.erase(time);
  return true;
}

void VirtualClock::SetIntervalTimer(uint64_t intervalNanoseconds, uint64_t firstNanoseconds,
                                    std::function<void()> handler) {
  timerArmed_ = firstNanoseconds != 0 && handler != nullptr;
  timerExpiry_ = now_ + firstNanoseconds;
  timerInterval_ = intervalNanoseconds;
  timerHandler_ = timerArmed_ ? std::move(handler) : nullptr;
}

void VirtualClock::SpinUntil(uint64_t deadline) {
  while (timerArmed_ && timerExpiry_ <= std::max(deadline, now_)) {
    AdvanceTo(timerExpiry_);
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
