// The 40G shared code's register access and primitives: everything it does
// to the device's registers or the clock goes through these, with the
// record's back-pointer as the adapter handle.
#pragma once

#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module5/dalv_osdep.h"
#include "module5/dalv_regs.h"
#include "module5/dalv_type.h"

// A register's value; 0 when the read fails or the record has no adapter.
inline UINT32 dalv_rd32(const dalv_hw* hw, UINT32 reg) {
  UINT32 value = 0;
  if (hw->back == nullptr ||
      _HwxReadListedMacRegister32(hw->back, reg, &value) != HWX_STATUS_SUCCESS)
    return 0;
  return value;
}

// Writes a register (nothing without an adapter).
inline void dalv_wr32(const dalv_hw* hw, UINT32 reg, UINT32 value) {
  if (hw->back != nullptr) _HwxWriteListedMacRegister32(hw->back, reg, value);
}

inline void dalv_usec_delay(UINT32 microseconds) { HwxDelayMicroseconds(microseconds); }
inline void dalv_msec_delay(UINT32 milliseconds) { HwxDelayMilliseconds(milliseconds); }

// Sets or clears bits of a register: read, change, write.
inline void dalv_set_bits(const dalv_hw* hw, UINT32 reg, UINT32 bits) {
  dalv_wr32(hw, reg, dalv_rd32(hw, reg) | bits);
}
inline void dalv_clear_bits(const dalv_hw* hw, UINT32 reg, UINT32 bits) {
  dalv_wr32(hw, reg, dalv_rd32(hw, reg) & ~bits);
}

// A counted poll of a register: until its bits under mask equal want,
// reading it at most reads times with the wait where order puts it.
struct dalv_poll {
  UINT32 reg;
  UINT32 mask;
  UINT32 want;
  UINT32 reads;
  HwxWait wait;
  HwxPollOrder order;
};

// Every poll of the shared code: read() until done(value), on the record's
// adapter, so that a read of all ones from an adapter that has left the bus
// ends it at once, as a time-out. *last (when given) receives the last value
// read.
template <typename Read, typename Done>
bool dalv_poll_until(const dalv_hw* hw, const HwxPollTiming& timing, Read&& read, Done&& done,
                     std::invoke_result_t<Read&>* last = nullptr) {
  return _HwxPollAdapter(hw->back, timing, read, done, last);
}

// A wait for firmware's events: look() takes what the receive queue holds
// and answers whether the wait is over. The queue's head is read before each
// look, so that an adapter that has left the bus ends the wait at once.
template <typename Look>
bool dalv_poll_events(const dalv_hw* hw, const HwxPollTiming& timing, Look&& look) {
  return dalv_poll_until(
      hw, timing, [hw] { return dalv_rd32(hw, hw->aq.arq.head); },
      [&look](UINT32) { return look(); });
}

// Runs the poll: true when a read showed the value.
inline bool dalv_poll_reg(const dalv_hw* hw, const dalv_poll& poll) {
  return dalv_poll_until(
      hw, {poll.reads, poll.wait, poll.order}, [&] { return dalv_rd32(hw, poll.reg); },
      [&](UINT32 value) { return (value & poll.mask) == poll.want; });
}
