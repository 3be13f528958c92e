// The 40G shared code's register access and primitives: everything it does
// to the device's registers or the clock goes through these, with the
// record's back-pointer as the adapter handle.
// Binds the family's names to the generic binding, hwxbinding_i.h.
#pragma once

#include "hwx/hwxos.h"
#include "hwxbindingregs_i.h"
#include "module5/dalv_osdep.h"
#include "module5/dalv_regs.h"
#include "module5/dalv_type.h"

using dalv_registers = HwxHeldRegisters<dalv_hw>;
inline constexpr auto& dalv_rd32 = dalv_registers::Read;
inline constexpr auto& dalv_wr32 = dalv_registers::Write;

inline constexpr auto& dalv_usec_delay = HwxDelayMicroseconds;
inline constexpr auto& dalv_msec_delay = HwxDelayMilliseconds;

inline constexpr HwxSetBits<dalv_registers> dalv_set_bits{};
inline constexpr HwxClearBits<dalv_registers> dalv_clear_bits{};

using dalv_poll = HwxRegisterPoll;
inline constexpr HwxPollRegister<dalv_registers> dalv_poll_reg{};
inline constexpr HwxPollUntil<dalv_registers> dalv_poll_until{};

// A wait for firmware's events: look() takes what the receive queue holds
// and answers whether the wait is over. The queue's head is read before each
// look, so that an adapter that has left the bus ends the wait at once.
template <typename Look>
bool dalv_poll_events(const dalv_hw* hw, const HwxPollTiming& timing, Look&& look) {
  return dalv_poll_until(
      hw, timing, [hw] { return dalv_rd32(hw, hw->aq.arq.head); },
      [&look](UINT32) { return look(); });
}
