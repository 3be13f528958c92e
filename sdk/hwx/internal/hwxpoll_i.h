// Polls: a value read again and again until it shows, at most a given number
// of times, with the waits where the hardware's timing puts them. The
// families, the generic layer and the diagnostics all poll through these.
#pragma once

#include <type_traits>

#include "hwx/hwxadapter.h"
#include "hwx/hwxos.h"
#include "hwx/hwxtypes.h"

// How a poll's waits grow from one to the next: the n-th wait (counted from
// 0) is the amount itself, the amount times n squared, or the amount doubled
// n times (the longest wait there is once doubling would shift past 32
// bits).
enum class HwxWaitGrowth : UINT8 { kFixed, kSquare, kDoubling };

// A wait, in the unit the hardware's timing is given in.
struct HwxWait {
  UINT32 Amount;
  bool Milliseconds;
  HwxWaitGrowth Growth = HwxWaitGrowth::kFixed;
};
constexpr HwxWait _HwxMicroseconds(UINT32 amount) { return {amount, false}; }
constexpr HwxWait _HwxMilliseconds(UINT32 amount) { return {amount, true}; }
constexpr HwxWait _HwxMillisecondsTimesSquare(UINT32 amount) {
  return {amount, true, HwxWaitGrowth::kSquare};
}
constexpr HwxWait _HwxMillisecondsDoubling(UINT32 amount) {
  return {amount, true, HwxWaitGrowth::kDoubling};
}

// The n-th wait of a poll (n counted from 0).
constexpr UINT32 _HwxWaitAmount(HwxWait wait, UINT32 n) {
  switch (wait.Growth) {
    case HwxWaitGrowth::kSquare:
      return wait.Amount * n * n;
    case HwxWaitGrowth::kDoubling:
      return n < 32 ? wait.Amount << n : ~UINT32{0};
    case HwxWaitGrowth::kFixed:
      break;
  }
  return wait.Amount;
}

inline void _HwxWaitFor(HwxWait wait, UINT32 n = 0) {
  if (wait.Milliseconds)
    HwxDelayMilliseconds(_HwxWaitAmount(wait, n));
  else
    HwxDelayMicroseconds(_HwxWaitAmount(wait, n));
}

// Where a poll waits.
enum class HwxPollOrder : UINT8 {
  kWaitThenRead,  // before every read
  kReadThenWait,  // after every read that does not show the value
  kWaitBetween,   // between two reads only
  kBackToBack,    // never: the read itself takes its time
};

// How a poll reads: at most Reads times, waiting Wait where Order says.
struct HwxPollTiming {
  UINT32 Reads;
  HwxWait Wait;
  HwxPollOrder Order;
};

// True for a value that reads as all ones: what every register read of a PCI
// function that has left the bus answers.
template <typename T>
constexpr bool _HwxIsAllOnes(T value) {
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
    return value == static_cast<T>(~T{});
  else
    return false;
}

// True when the adapter's PCI function no longer answers: its vendor ID reads
// 0xFFFF (a card that dropped off the bus).
bool _HwxIsAdapterGone(HWX_ADAPTER_HANDLE Handle);

// Reads with read() until done(value) holds: true when a read showed it.
// A read for which gone(value) holds ends the poll at once, as a time-out.
// *last (when given) receives the last value read (a value-initialised one
// when nothing was read).
template <typename Read, typename Done, typename Gone>
bool _HwxPollUntilGone(const HwxPollTiming& timing, Read&& read, Done&& done, Gone&& gone,
                       std::invoke_result_t<Read&>* last = nullptr) {
  std::invoke_result_t<Read&> value{};
  bool seen = false;
  UINT32 waits = 0;
  for (UINT32 count = 0; count < timing.Reads && !seen; ++count) {
    if (timing.Order == HwxPollOrder::kWaitThenRead ||
        (timing.Order == HwxPollOrder::kWaitBetween && count > 0))
      _HwxWaitFor(timing.Wait, waits++);
    value = read();
    if (gone(value)) break;
    seen = done(value);
    if (!seen && timing.Order == HwxPollOrder::kReadThenWait) _HwxWaitFor(timing.Wait, waits++);
  }
  if (last != nullptr) *last = value;
  return seen;
}

// Reads with read() until done(value) holds: true when a read showed it.
// *last (when given) receives the last value read (a value-initialised one
// when nothing was read).
template <typename Read, typename Done>
bool _HwxPollUntil(const HwxPollTiming& timing, Read&& read, Done&& done,
                   std::invoke_result_t<Read&>* last = nullptr) {
  return _HwxPollUntilGone(
      timing, read, done, [](const auto&) { return false; }, last);
}

// A poll of one adapter's registers: as _HwxPollUntil, but a read that
// answers all ones asks for the adapter's vendor ID, and an adapter that is
// gone ends the poll at once, as a time-out. A healthy adapter pays nothing
// but that test of the value.
template <typename Read, typename Done>
bool _HwxPollAdapter(HWX_ADAPTER_HANDLE Handle, const HwxPollTiming& timing, Read&& read,
                     Done&& done, std::invoke_result_t<Read&>* last = nullptr) {
  return _HwxPollUntilGone(
      timing, read, done,
      [Handle](const auto& value) { return _HwxIsAllOnes(value) && _HwxIsAdapterGone(Handle); },
      last);
}

// Asks check() until it answers true: true when it did.
template <typename Check>
bool _HwxPollFor(const HwxPollTiming& timing, Check&& check) {
  return _HwxPollUntil(timing, check, [](bool done) { return done; });
}

// A MAC register of the adapter read until its bits under Mask equal Want
// (a read that fails reads 0), ended at once when the adapter is gone: true
// when a read showed them. *Last (when
// given) receives the last value read.
bool _HwxPollMacRegister(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT32 Mask,
                         UINT32 Want, const HwxPollTiming& Timing, UINT32* Last = nullptr);
