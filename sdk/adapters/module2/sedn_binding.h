// The first 10G family's one binding to the platform layer: everything the
// shared code does to the device, the clock or the debug output goes through
// these functions, with the record's back-pointer as the adapter handle; and
// the register primitives built on them.
#pragma once

#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwxpoll_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "module2/sedn_regs.h"
#include "module2/sedn_type.h"

// A register's value through the adapter's register slot; 0 when the read
// fails.
inline UINT32 sedn_read_reg(const sedn_hw* hw, UINT32 reg) { return _HwxReadMacReg(hw->back, reg); }

// Writes a register through the adapter's register slot; the shared code has
// no use for the library's status.
inline void sedn_write_reg(const sedn_hw* hw, UINT32 reg, UINT32 value) {
  hwxdev::HwxWriteMacRegister32(hw->back, reg, value);
}

// Makes earlier register writes take effect before a wait.
inline void sedn_write_flush(const sedn_hw* hw) { sedn_read_reg(hw, SEDN_STATUS); }

inline void sedn_usec_delay(UINT32 microseconds) { HwxDelayMicroseconds(microseconds); }
inline void sedn_msec_delay(UINT32 milliseconds) { HwxDelayMilliseconds(milliseconds); }

inline void sedn_set_bits(const sedn_hw* hw, UINT32 reg, UINT32 bits) {
  sedn_write_reg(hw, reg, sedn_read_reg(hw, reg) | bits);
}
inline void sedn_clear_bits(const sedn_hw* hw, UINT32 reg, UINT32 bits) {
  sedn_write_reg(hw, reg, sedn_read_reg(hw, reg) & ~bits);
}

// A register read until its bits under mask equal want, with the timing
// given: TRUE when a read showed them. A card that has left the bus ends the
// poll at once, as a time-out.
inline BOOLEAN sedn_poll_reg(const sedn_hw* hw, UINT32 reg, UINT32 mask, UINT32 want,
                             const HwxPollTiming& timing) {
  return _HwxPollMacRegister(hw->back, reg, mask, want, timing) ? TRUE : FALSE;
}

// "Entering <function>" under the entry mask; called as
// sedn_trace_entry(__func__).
inline void sedn_trace_entry(const CHAR* function) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", function);
}

// The debug area of the shared code's lines.
constexpr UINT32 SEDN_DEBUG_DETAIL = HWX_DEBUG_MASK_DETAIL;
