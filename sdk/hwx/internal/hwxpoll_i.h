// Polls: a value read again and again until it shows, at most a given number
// of times, with the waits where the hardware's timing puts them. The
// families, the generic layer and the diagnostics all poll through these.
#pragma once

#include <type_traits>

#include "hwx/hwxadapter.h"
#include "hwx/hwxos.h"
#include "hwx/hwxtypes.h"

// A wait, in the unit the hardware's timing is given in.
struct HwxWait {
  UINT32 Amount;
  bool Milliseconds;
};
constexpr HwxWait _HwxMicroseconds(UINT32 amount) { return {amount, false}; }
constexpr HwxWait _HwxMilliseconds(UINT32 amount) { return {amount, true}; }
inline void _HwxWaitFor(HwxWait wait) {
  if (wait.Milliseconds)
    HwxDelayMilliseconds(wait.Amount);
  else
    HwxDelayMicroseconds(wait.Amount);
}

// Where a poll waits.
enum class HwxPollOrder : UINT8 {
  kWaitThenRead,  // before every read
  kReadThenWait,  // after every read that does not show the value
  kWaitBetween,   // between two reads only
};

// How a poll reads: at most Reads times, waiting Wait where Order says.
struct HwxPollTiming {
  UINT32 Reads;
  HwxWait Wait;
  HwxPollOrder Order;
};

// Reads with read() until done(value) holds: true when a read showed it.
// *last (when given) receives the last value read (a value-initialised one
// when nothing was read).
template <typename Read, typename Done>
bool _HwxPollUntil(const HwxPollTiming& timing, Read&& read, Done&& done,
                   std::invoke_result_t<Read&>* last = nullptr) {
  std::invoke_result_t<Read&> value{};
  bool seen = false;
  for (UINT32 count = 0; count < timing.Reads && !seen; ++count) {
    if (timing.Order == HwxPollOrder::kWaitThenRead ||
        (timing.Order == HwxPollOrder::kWaitBetween && count > 0))
      _HwxWaitFor(timing.Wait);
    value = read();
    seen = done(value);
    if (!seen && timing.Order == HwxPollOrder::kReadThenWait) _HwxWaitFor(timing.Wait);
  }
  if (last != nullptr) *last = value;
  return seen;
}

// Asks check() until it answers true: true when it did.
template <typename Check>
bool _HwxPollFor(const HwxPollTiming& timing, Check&& check) {
  return _HwxPollUntil(timing, check, [](bool done) { return done; });
}

// A MAC register of the adapter read until its bits under Mask equal Want
// (a read that fails reads 0): true when a read showed them. *Last (when
// given) receives the last value read.
bool _HwxPollMacRegister(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT32 Mask,
                         UINT32 Want, const HwxPollTiming& Timing, UINT32* Last = nullptr);
