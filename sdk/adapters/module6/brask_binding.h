// The switch-host family's one binding to the platform layer: everything the
// shared hardware code does to the device, the clock or the debug output goes
// through these functions, with the record's back-pointer as the adapter
// handle; and the register primitives built on them.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxos.h"
#include "hwxpoll_i.h"
#include "module6/brask_regs.h"
#include "module6/brask_type.h"

// A register's value (a 32-bit register number); 0 when the read fails or
// the record has no adapter. The access goes to the register slot the
// adapter layer installed, traced as the device API traces it.
inline UINT32 brask_read_reg(const brask_hw* hw, UINT32 reg) {
  UINT32 value = 0;
  if (hw->back == nullptr ||
      _HwxReadListedMacRegister32(hw->back, reg, &value) != HWX_STATUS_SUCCESS)
    return 0;
  return value;
}

// Writes a register (nothing without an adapter); the shared code has no use
// for the library's status.
inline void brask_write_reg(const brask_hw* hw, UINT32 reg, UINT32 value) {
  if (hw->back != nullptr) _HwxWriteListedMacRegister32(hw->back, reg, value);
}

// Makes earlier register writes take effect before a wait.
inline void brask_write_flush(const brask_hw* hw) { brask_read_reg(hw, BRASK_CTRL); }

// A 16-bit word of the function's PCI configuration space; 0 when it cannot
// be read.
inline UINT16 brask_read_pci_cfg_word(const brask_hw* hw, UINT32 offset) {
  return _HwxReadPciExWord(hw->back, offset);
}

inline void brask_usec_delay(UINT32 microseconds) { HwxDelayMicroseconds(microseconds); }

// "Entering <function>" under the entry mask; called as brask_trace_entry(__func__).
inline void brask_trace_entry(const CHAR* function) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", function);
}

// A detail line of the shared code under the detail mask, formatted here so
// that callers keep printf checking.
inline void brask_debug(const CHAR* format, ...) __attribute__((format(printf, 1, 2)));
inline void brask_debug(const CHAR* format, ...) {
  CHAR line[500];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL, "%s", line);
}

// Reads a register until its bits under mask equal want: true when a read
// showed them. The poll ends at once, as a time-out, when the adapter reads
// all ones because it has left the bus.
inline bool brask_poll_reg(const brask_hw* hw, UINT32 reg, UINT32 mask, UINT32 want,
                           const HwxPollTiming& timing) {
  return _HwxPollAdapter(
      hw->back, timing, [hw, reg] { return brask_read_reg(hw, reg); },
      [mask, want](UINT32 value) { return (value & mask) == want; });
}

// Sets or clears bits of a register: read, modify, write.
inline void brask_set_bits(const brask_hw* hw, UINT32 reg, UINT32 bits) {
  brask_write_reg(hw, reg, brask_read_reg(hw, reg) | bits);
}
inline void brask_clear_bits(const brask_hw* hw, UINT32 reg, UINT32 bits) {
  brask_write_reg(hw, reg, brask_read_reg(hw, reg) & ~bits);
}
