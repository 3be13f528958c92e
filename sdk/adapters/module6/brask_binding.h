// The switch-host family's one binding to the platform layer: everything the
// shared hardware code does to the device, the clock or the debug output goes
// through these functions, with the record's back-pointer as the adapter
// handle; and the register primitives built on them.
// Binds the family's names to the generic binding, hwxbinding_i.h.
#pragma once

#include "hwx/hwxos.h"
#include "hwxbindingregs_i.h"
#include "module6/brask_regs.h"
#include "module6/brask_type.h"

using brask_registers = HwxHeldRegisters<brask_hw>;
inline constexpr auto& brask_read_reg = brask_registers::Read;
inline constexpr auto& brask_write_reg = brask_registers::Write;

inline constexpr HwxWriteFlush<brask_registers, BRASK_CTRL> brask_write_flush{};

inline constexpr auto& brask_read_pci_cfg_word = _HwxReadBackPciWord<brask_hw>;

inline constexpr auto& brask_usec_delay = HwxDelayMicroseconds;

inline constexpr auto& brask_trace_entry = _HwxTraceEntry;
inline constexpr HwxDebugLineFn& brask_debug = _HwxDebugDetail;

inline constexpr HwxPollRegister<brask_registers> brask_poll_reg{};

inline constexpr HwxSetBits<brask_registers> brask_set_bits{};
inline constexpr HwxClearBits<brask_registers> brask_clear_bits{};
