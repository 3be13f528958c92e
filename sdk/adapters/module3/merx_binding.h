// The 10G family's one binding to the platform layer: everything the shared
// hardware code does to the device, the clock or the debug output goes
// through these functions, with the record's back-pointer as the adapter
// handle; and the register primitives built on them (set and clear bits,
// poll a register, hold the software/firmware semaphore for a scope).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <type_traits>

#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_regs.h"
#include "module3/merx_type.h"

// A register's value; 0 when the read fails or the record has no adapter.
// The record's adapter is live while the shared code runs, so the access
// goes straight to the register slot the adapter layer installed, traced as
// the device API traces it.
inline UINT32 merx_read_reg(const merx_hw* hw, UINT32 reg) {
  UINT32 value = 0;
  if (hw->back == nullptr ||
      _HwxReadListedMacRegister32(hw->back, reg, &value) != HWX_STATUS_SUCCESS)
    return 0;
  return value;
}

// Writes a register (nothing without an adapter); the shared code has no use
// for the library's status.
inline void merx_write_reg(const merx_hw* hw, UINT32 reg, UINT32 value) {
  if (hw->back != nullptr) _HwxWriteListedMacRegister32(hw->back, reg, value);
}

// Makes earlier register writes take effect before a wait.
inline void merx_write_flush(const merx_hw* hw) { merx_read_reg(hw, MERX_STATUS_REG); }

// A 16-bit word of the port's PCI Express configuration space; 0 when it
// cannot be read.
inline UINT16 merx_read_pci_cfg_word(const merx_hw* hw, UINT32 offset) {
  return _HwxReadPciExWord(hw->back, offset);
}

// Writes a 16-bit word of the port's PCI Express configuration space; the
// shared code has no use for the library's status.
inline void merx_write_pci_cfg_word(const merx_hw* hw, UINT32 offset, UINT16 value) {
  _HwxWritePciExWord(hw->back, offset, value);
}

inline void merx_usec_delay(UINT32 microseconds) { HwxDelayMicroseconds(microseconds); }
inline void merx_msec_delay(UINT32 milliseconds) { HwxDelayMilliseconds(milliseconds); }

// The register or bit that the generation's offset table gives for index.
inline UINT32 merx_mval(const merx_hw* hw, merx_mvals_index index) { return hw->mvals[index]; }

// "Entering <function>" under the entry mask; called as merx_trace_entry(__func__).
inline void merx_trace_entry(const CHAR* function) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", function);
}

// A failure or detail line under the detail mask. The text is formatted here
// so that callers keep printf checking; the debug print cuts a line at 499
// characters, so the buffer loses nothing it would print.
inline void merx_debug(const CHAR* format, ...) __attribute__((format(printf, 1, 2)));
inline void merx_debug(const CHAR* format, ...) {
  CHAR line[500];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL, "%s", line);
}

// ---------------------------------------------------------------------------
// Register primitives.

// Sets bits of a register: read, OR, write.
inline void merx_set_bits(const merx_hw* hw, UINT32 reg, UINT32 bits) {
  merx_write_reg(hw, reg, merx_read_reg(hw, reg) | bits);
}
// Clears bits of a register: read, AND NOT, write.
inline void merx_clear_bits(const merx_hw* hw, UINT32 reg, UINT32 bits) {
  merx_write_reg(hw, reg, merx_read_reg(hw, reg) & ~bits);
}

// A wait, in the unit the hardware's timing is given in, and where a poll
// waits: the generic layer's.
using merx_wait = HwxWait;
constexpr merx_wait merx_usec(UINT32 amount) { return _HwxMicroseconds(amount); }
constexpr merx_wait merx_msec(UINT32 amount) { return _HwxMilliseconds(amount); }
using merx_poll_order = HwxPollOrder;

// A poll of a register: until its bits under mask equal want (or, with
// differs, no longer equal it), reading it at most reads times.
struct merx_poll {
  UINT32 reg;
  UINT32 mask;
  UINT32 want;
  UINT32 reads;
  merx_wait wait;
  merx_poll_order order;
  bool differs = false;
};

// Every poll of the family: reads with read() until done(value) holds, at
// most timing.Reads times; true when a read showed it. A read of all ones
// from a card that has left the bus ends the poll at once, as a time-out.
// *last (when given) receives the last value read.
template <typename Read, typename Done>
bool merx_poll_until(const merx_hw* hw, const HwxPollTiming& timing, Read&& read, Done&& done,
                     std::invoke_result_t<Read&>* last = nullptr) {
  return _HwxPollAdapter(hw->back, timing, read, done, last);
}

// A poll of a value behind a read that can fail (a PHY register behind the
// MDIO interface): read() fetches it into the caller's variable and answers
// its status, done() judges the variable. A failed read from a card that has
// left the bus ends the poll at once, as a time-out; a healthy card pays
// nothing for the check.
template <typename Read, typename Done>
bool merx_poll_fallible(const merx_hw* hw, const HwxPollTiming& timing, Read&& read, Done&& done) {
  bool failed = false;
  return _HwxPollUntilGone(
      timing,
      [&] {
        failed = read() != MERX_SUCCESS;
        return done();
      },
      [](bool shown) { return shown; },
      [&](bool) { return failed && _HwxIsAdapterGone(hw->back); });
}

// Runs the poll: true when a read showed the value; *last (when given)
// receives the last value read (0 when nothing was read).
inline bool merx_poll_reg(const merx_hw* hw, const merx_poll& poll, UINT32* last = nullptr) {
  return merx_poll_until(
      hw, {poll.reads, poll.wait, poll.order}, [&] { return merx_read_reg(hw, poll.reg); },
      [&](UINT32 value) { return ((value & poll.mask) == poll.want) != poll.differs; }, last);
}

// The software/firmware semaphore's resources of mask, held for a scope:
// taken at construction, given back at its end unless keep() passed them on
// to a later release. With take false nothing is taken and status() is 0.
class merx_swfw_guard {
 public:
  merx_swfw_guard(merx_hw* hw, UINT32 mask, bool take = true)
      : hw_(hw),
        mask_(mask),
        status_(take ? merx_acquire_swfw_semaphore(hw, mask) : MERX_SUCCESS),
        held_(take && status_ == MERX_SUCCESS) {}
  // Takes over resources the caller already holds (nothing when held is
  // false), to give them back at the end of the scope.
  static merx_swfw_guard adopt(merx_hw* hw, UINT32 mask, bool held) {
    merx_swfw_guard guard(hw, mask, false);
    guard.held_ = held;
    return guard;
  }
  merx_swfw_guard(merx_swfw_guard&& other) noexcept
      : hw_(other.hw_), mask_(other.mask_), status_(other.status_), held_(other.held_) {
    other.held_ = false;
  }
  merx_swfw_guard(const merx_swfw_guard&) = delete;
  merx_swfw_guard& operator=(const merx_swfw_guard&) = delete;
  merx_swfw_guard& operator=(merx_swfw_guard&&) = delete;
  ~merx_swfw_guard() {
    if (held_) merx_release_swfw_semaphore(hw_, mask_);
  }

  // The acquisition's answer: 0 when taken or nothing was to be taken.
  MERX_STATUS status() const { return status_; }
  bool held() const { return held_; }
  // Leaves the resources held after the scope, for a release elsewhere.
  void keep() { held_ = false; }

 private:
  merx_hw* hw_;
  UINT32 mask_;
  MERX_STATUS status_;
  bool held_;
};
