// The first 10G family's one binding to the platform layer: everything the
// shared code does to the device, the clock or the debug output goes through
// these functions, with the record's back-pointer as the adapter handle; and
// the register primitives built on them.
// Binds the family's names to the generic binding, hwxbinding_i.h.
#pragma once

#include "hwx/hwxdebug.h"
#include "hwx/hwxos.h"
#include "hwxbindingregs_i.h"
#include "module2/sedn_regs.h"
#include "module2/sedn_type.h"

using sedn_registers = HwxSlotRegisters<sedn_hw>;
inline constexpr auto& sedn_read_reg = sedn_registers::Read;
inline constexpr auto& sedn_write_reg = sedn_registers::Write;

inline constexpr HwxWriteFlush<sedn_registers, SEDN_STATUS> sedn_write_flush{};

inline constexpr auto& sedn_usec_delay = HwxDelayMicroseconds;
inline constexpr auto& sedn_msec_delay = HwxDelayMilliseconds;

inline constexpr HwxSetBits<sedn_registers> sedn_set_bits{};
inline constexpr HwxClearBits<sedn_registers> sedn_clear_bits{};

inline constexpr HwxPollRegister<sedn_registers> sedn_poll_reg{};

inline constexpr auto& sedn_trace_entry = _HwxTraceEntry;
// The debug area of the shared code's lines.
constexpr UINT32 SEDN_DEBUG_DETAIL = HWX_DEBUG_MASK_DETAIL;
