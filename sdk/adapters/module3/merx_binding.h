// The 10G family's one binding to the platform layer: everything the shared
// hardware code does to the device, the clock or the debug output goes
// through these functions, with the record's back-pointer as the adapter
// handle.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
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
