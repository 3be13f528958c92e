// The Linux OS services: time stamps and busy delays, the periodic timer,
// spin locks, atomics and port I/O.
#include "linux/library/linuxhwxlibrary.h"

#include <cstring>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwxioctllib.h"
#include "linux/host/hwxhost.h"
#include "linux/library/linuxlibraryos_i.h"

namespace {

constexpr UINT64 kNanosecondsPerSecond = 1000000000;
constexpr UINT64 kNanosecondsPerMicrosecond = 1000;
constexpr UINT64 kMicrosecondsPerSecond = 1000000;
constexpr UINT32 kMillisecondsPerSecond = 1000;
constexpr UINT32 kMicrosecondsPerMillisecond = 1000;

// Time stamps come from the monotonic clock, or from the real-time clock when
// the monotonic one cannot be read.
constexpr clockid_t kTimeStampClocks[] = {CLOCK_MONOTONIC, CLOCK_REALTIME};

// Reads the first clock that answers: FALSE when none does.
bool ReadTimeStamp(clockid_t* clock, UINT64* nanoseconds) {
  for (const clockid_t candidate : kTimeStampClocks) {
    struct timespec now {};
    if (hwx::HwxGetHost().ClockGetTime(candidate, &now) == 0) {
      *clock = candidate;
      *nanoseconds = static_cast<UINT64>(now.tv_sec) * kNanosecondsPerSecond +
                     static_cast<UINT64>(now.tv_nsec);
      return true;
    }
  }
  return false;
}

// Time-stamp ticks that pass during delay, divided by divisor.
template <typename Delay>
UINT64 MeasureTicks(Delay delay, UINT64 divisor) {
  const UINT64 start = HwxGetTimeStamp();
  delay();
  return (HwxGetTimeStamp() - start) / divisor;
}

HWX_TIME_VALUE TimeValueOfMilliseconds(UINT32 milliseconds) {
  return {milliseconds / kMillisecondsPerSecond,
          UINT64{milliseconds % kMillisecondsPerSecond} * kMicrosecondsPerMillisecond};
}

UINT64 MicrosecondsOf(const HWX_TIME_VALUE& time) {
  return time.Seconds * kMicrosecondsPerSecond + time.Microseconds;
}

// The timer's handler once its callback has been unregistered.
void IgnoreAlarm(void*) {}

// The first timer slot whose slot id is id, or nullptr.
HWX_OS_TIMER* FindTimerSlot(UINT32 id) {
  for (HWX_OS_TIMER& slot : Global_OsVariables.Timers)
    if (slot.SlotId == id) return &slot;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Time.

UINT64 HwxGetTimeStamp() {
  clockid_t clock;
  UINT64 nanoseconds = 0;
  ReadTimeStamp(&clock, &nanoseconds);
  return nanoseconds;
}

UINT64 HwxGetRealTimeSeconds() {
  struct timespec now {};
  if (hwx::HwxGetHost().ClockGetTime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
  return static_cast<UINT64>(now.tv_sec);
}

void HwxDelayMicroseconds(UINT32 microseconds) {
  if (!_HwxIsDriverlessModeOs()) {
    HwxDelayMicrosecondsIoctl(microseconds);
    return;
  }
  clockid_t clock;
  UINT64 start;
  if (!ReadTimeStamp(&clock, &start)) return;  // no clock: the delay ends at once
  // 64-bit arithmetic: delays longer than 4,294,967 microseconds are not cut.
  hwx::HwxGetHost().SpinUntil(clock, start + UINT64{microseconds} * kNanosecondsPerMicrosecond);
}

void HwxDelayMilliseconds(UINT32 milliseconds) {
  for (UINT32 slice = 0; slice < milliseconds; ++slice)
    HwxDelayMicroseconds(kMicrosecondsPerMillisecond);
}

UINT64 HwxGetTimeStampsPerMillisecond() {
  // A plain flag, not a guarded static: a timer callback that prints during
  // the first measurement's delay measures again instead of deadlocking.
  static bool measured = false;
  static UINT64 ticks = 0;
  if (!measured) {
    ticks = MeasureTicks([] { HwxDelayMicroseconds(10000); }, 10);
    measured = true;
  }
  return ticks;
}

UINT64 HwxGetTimeStampsPerMicrosecond() {
  static bool measured = false;
  static UINT64 ticks = 0;
  if (!measured) {
    ticks = MeasureTicks([] { HwxDelayMilliseconds(100); }, 100000);
    measured = true;
  }
  return ticks;
}

// ---------------------------------------------------------------------------
// Periodic timer. The host runs the handler outside signal context (on a
// timer thread, or from a simulated clock), so a callback may print and take
// locks like any other code.

void _HwxOsSpecBeginTimerCallbackLoop(void*) {
  const HWX_OS_TIMER& timer = Global_OsVariables.Timers[0];
  if (timer.Callback != nullptr) timer.Callback(timer.Context);
}

HWX_STATUS HwxRegisterTimerCallback(HWX_TIMER_CALLBACK callback, const UINT32* periodMilliseconds,
                                    void* context, UINT32* id) {
  if (callback == nullptr || periodMilliseconds == nullptr || id == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // A slot is free while its id is 0. The first slot's id is its number, 0,
  // so every registration takes the first slot and replaces its callback.
  HWX_OS_TIMER* slot = FindTimerSlot(0);
  if (slot == nullptr) return HWX_STATUS_TIMER_CALLBACK_FAILED;
  const HWX_TIME_VALUE period = TimeValueOfMilliseconds(*periodMilliseconds);
  *slot = {callback, static_cast<UINT32>(slot - Global_OsVariables.Timers), period, period,
           context};
  if (hwx::HwxGetHost().SetIntervalTimer(MicrosecondsOf(slot->Interval),
                                         MicrosecondsOf(slot->FirstExpiry),
                                         _HwxOsSpecBeginTimerCallbackLoop, nullptr) != 0) {
    *slot = {};
    return HWX_STATUS_INVALID_PARAMETER;
  }
  *id = slot->SlotId;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxUnregisterTimerCallback(UINT32 id) {
  HWX_OS_TIMER* slot = FindTimerSlot(id);
  if (slot == nullptr) return HWX_STATUS_TIMER_CALLBACK_FAILED;
  const UINT64 tailMicroseconds = slot->Interval.Microseconds;
  slot->Interval = {};
  slot->FirstExpiry = {};
  slot->SlotId = 0;
  const HWX_STATUS status = hwx::HwxGetHost().SetIntervalTimer(0, 0, IgnoreAlarm, nullptr) == 0
                                ? HWX_STATUS_SUCCESS
                                : HWX_STATUS_TIMER_CALLBACK_FAILED;
  // Let a callback that is running finish before the caller frees its context.
  HwxDelayMilliseconds(static_cast<UINT32>(tailMicroseconds / kMicrosecondsPerMillisecond) + 11);
  return status;
}

// ---------------------------------------------------------------------------
// Threads.

void _HwxOsSpecThreadHandler(HWX_THREAD* thread) {
  thread->Running = TRUE;
  thread->Function(thread->Context);
  thread->Running = FALSE;
}

// ---------------------------------------------------------------------------
// Spin locks: mutexes, whose errors are logged and otherwise ignored.

void HwxInitializeSpinLock(HWX_SPIN_LOCK* lock) {
  const int error = pthread_mutex_init(lock, nullptr);
  if (error != 0)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_MEMORY, "Error while initialize mutex: %s", strerror(error));
}

void HwxAcquireSpinLock(HWX_SPIN_LOCK* lock) {
  const int error = pthread_mutex_lock(lock);
  if (error != 0)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_MEMORY, "Error while locking mutex: %s", strerror(error));
}

void HwxReleaseSpinLock(HWX_SPIN_LOCK* lock) {
  const int error = pthread_mutex_unlock(lock);
  if (error != 0)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_MEMORY, "Error while release mutex: %s", strerror(error));
}

void HwxFreeSpinLock(HWX_SPIN_LOCK* lock) {
  const int error = pthread_mutex_destroy(lock);
  if (error != 0)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_MEMORY, "Error while destroying mutex: %s", strerror(error));
}

// ---------------------------------------------------------------------------
// Atomics and port I/O: only the kernel driver performs them.

UINT32 HwxAtomicIncrement32(UINT32* value) { return HwxAtomicIncrement32Ioctl(value); }

UINT32 HwxAtomicDecrement32(UINT32* value) { return HwxAtomicDecrement32Ioctl(value); }

BOOLEAN HwxOsSupportsIoMode() { return Global_OsVariables.PortIoWord > 0; }

UINT8 HwxReadPort8(UINT16 port) { return HwxOsSupportsIoMode() ? HwxReadPort8Ioctl(port) : 0; }

UINT16 HwxReadPort16(UINT16 port) { return HwxOsSupportsIoMode() ? HwxReadPort16Ioctl(port) : 0; }

UINT32 HwxReadPort32(UINT16 port) { return HwxOsSupportsIoMode() ? HwxReadPort32Ioctl(port) : 0; }

BOOLEAN HwxWritePort8(UINT16 port, UINT8 value) {
  return HwxOsSupportsIoMode() ? HwxWritePort8Ioctl(port, value) : FALSE;
}

BOOLEAN HwxWritePort16(UINT16 port, UINT16 value) {
  return HwxOsSupportsIoMode() ? HwxWritePort16Ioctl(port, value) : FALSE;
}

BOOLEAN HwxWritePort32(UINT16 port, UINT32 value) {
  return HwxOsSupportsIoMode() ? HwxWritePort32Ioctl(port, value) : FALSE;
}
