// The switch-host family's one binding to the platform layer: everything the
// shared hardware code does to the device, the clock or the debug output goes
// through these functions, with the record's back-pointer as the adapter
// handle; and the register primitives built on them.
#pragma once

#include "hwx/hwxos.h"
#include "hwxbindingregs_i.h"
#include "module6/brask_regs.h"
#include "module6/brask_type.h"

// The record's registers (32-bit register numbers), through the register
// slot the adapter layer installed, traced as the device API traces them; a
// read that fails or a record without an adapter reads 0, a write without
// one does nothing.
using brask_registers = HwxHeldRegisters<brask_hw>;
inline constexpr auto& brask_read_reg = brask_registers::Read;
inline constexpr auto& brask_write_reg = brask_registers::Write;

// Makes earlier register writes take effect before a wait.
inline constexpr HwxWriteFlush<brask_registers, BRASK_CTRL> brask_write_flush{};

// A 16-bit word of the function's PCI configuration space; 0 when it cannot
// be read.
inline constexpr auto& brask_read_pci_cfg_word = _HwxReadBackPciWord<brask_hw>;

inline constexpr auto& brask_usec_delay = HwxDelayMicroseconds;

// "Entering <function>" under the entry mask; called as brask_trace_entry(__func__).
inline constexpr auto& brask_trace_entry = _HwxTraceEntry;
// A detail line of the shared code under the detail mask, printf-checked.
inline constexpr HwxDebugLineFn& brask_debug = _HwxDebugDetail;

// Reads a register until its bits under mask equal want: true when a read
// showed them. The poll ends at once, as a time-out, when the adapter reads
// all ones because it has left the bus.
inline constexpr HwxPollRegister<brask_registers> brask_poll_reg{};

// Sets or clears bits of a register: read, modify, write.
inline constexpr HwxSetBits<brask_registers> brask_set_bits{};
inline constexpr HwxClearBits<brask_registers> brask_clear_bits{};
