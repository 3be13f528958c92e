// The 10G family's one binding to the platform layer: everything the shared
// hardware code does to the device, the clock or the debug output goes
// through these functions, with the record's back-pointer as the adapter
// handle; and the register primitives built on them (set and clear bits,
// poll a register, hold the software/firmware semaphore for a scope).
#pragma once

#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwxbindingregs_i.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_regs.h"
#include "module3/merx_type.h"

// The record's registers: through the register slot the adapter layer
// installed, traced as the device API traces them; a read that fails or a
// record without an adapter reads 0, a write without one does nothing.
using merx_registers = HwxHeldRegisters<merx_hw>;
inline constexpr auto& merx_read_reg = merx_registers::Read;
inline constexpr auto& merx_write_reg = merx_registers::Write;

// Makes earlier register writes take effect before a wait.
inline constexpr HwxWriteFlush<merx_registers, MERX_STATUS_REG> merx_write_flush{};

// A 16-bit word of the port's PCI Express configuration space; 0 when it
// cannot be read.
inline constexpr auto& merx_read_pci_cfg_word = _HwxReadBackPciWord<merx_hw>;

// Writes a 16-bit word of the port's PCI Express configuration space; the
// shared code has no use for the library's status.
inline constexpr auto& merx_write_pci_cfg_word = _HwxWriteBackPciWord<merx_hw>;

inline constexpr auto& merx_usec_delay = HwxDelayMicroseconds;
inline constexpr auto& merx_msec_delay = HwxDelayMilliseconds;

// The register or bit that the generation's offset table gives for index.
inline UINT32 merx_mval(const merx_hw* hw, merx_mvals_index index) { return hw->mvals[index]; }

// "Entering <function>" under the entry mask; called as merx_trace_entry(__func__).
inline constexpr auto& merx_trace_entry = _HwxTraceEntry;
// A failure or detail line under the detail mask, printf-checked.
inline constexpr HwxDebugLineFn& merx_debug = _HwxDebugDetail;

// ---------------------------------------------------------------------------
// Register primitives.

inline constexpr HwxSetBits<merx_registers> merx_set_bits{};
inline constexpr HwxClearBits<merx_registers> merx_clear_bits{};

// A wait, in the unit the hardware's timing is given in, and where a poll
// waits: the generic layer's.
inline constexpr auto& merx_usec = _HwxMicroseconds;
inline constexpr auto& merx_msec = _HwxMilliseconds;
using merx_poll_order = HwxPollOrder;

// A poll of a register (HwxRegisterPoll), every other poll of the family on
// the record's adapter, and a register poll run.
using merx_poll = HwxRegisterPoll;
inline constexpr HwxPollUntil<merx_registers> merx_poll_until{};
inline constexpr HwxPollRegister<merx_registers> merx_poll_reg{};

// A poll of a value behind a read that can fail (a PHY register behind the
// MDIO interface): ended at once by a failed read from a card that is gone.
inline constexpr HwxPollFallible<merx_registers, MERX_SUCCESS> merx_poll_fallible{};

// The software/firmware semaphore's resources of mask, held for a scope.
struct merx_swfw_semaphore {
  using Record = merx_hw*;
  using Status = MERX_STATUS;
  using Resource = UINT32;
  static constexpr MERX_STATUS kSuccess = MERX_SUCCESS;
  static constexpr auto& Acquire = merx_acquire_swfw_semaphore;
  static constexpr auto& Release = merx_release_swfw_semaphore;
};
using merx_swfw_guard = HwxSemaphoreGuard<merx_swfw_semaphore>;
