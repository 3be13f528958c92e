// The 10G family's one binding to the platform layer: everything the shared
// hardware code does to the device, the clock or the debug output goes
// through these functions, with the record's back-pointer as the adapter
// handle; and the register primitives built on them (set and clear bits,
// poll a register, hold the software/firmware semaphore for a scope).
// Binds the family's names to the generic binding, hwxbinding_i.h.
#pragma once

#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwxbindingregs_i.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_regs.h"
#include "module3/merx_type.h"

using merx_registers = HwxHeldRegisters<merx_hw>;
inline constexpr auto& merx_read_reg = merx_registers::Read;
inline constexpr auto& merx_write_reg = merx_registers::Write;

inline constexpr HwxWriteFlush<merx_registers, MERX_STATUS_REG> merx_write_flush{};

inline constexpr auto& merx_read_pci_cfg_word = _HwxReadBackPciWord<merx_hw>;
inline constexpr auto& merx_write_pci_cfg_word = _HwxWriteBackPciWord<merx_hw>;

inline constexpr auto& merx_usec_delay = HwxDelayMicroseconds;
inline constexpr auto& merx_msec_delay = HwxDelayMilliseconds;

// The register or bit that the generation's offset table gives for index.
inline UINT32 merx_mval(const merx_hw* hw, merx_mvals_index index) { return hw->mvals[index]; }

inline constexpr auto& merx_trace_entry = _HwxTraceEntry;
inline constexpr HwxDebugLineFn& merx_debug = _HwxDebugDetail;

// ---------------------------------------------------------------------------
// Register primitives.

inline constexpr HwxSetBits<merx_registers> merx_set_bits{};
inline constexpr HwxClearBits<merx_registers> merx_clear_bits{};

inline constexpr auto& merx_usec = _HwxMicroseconds;
inline constexpr auto& merx_msec = _HwxMilliseconds;
using merx_poll_order = HwxPollOrder;

using merx_poll = HwxRegisterPoll;
inline constexpr HwxPollUntil<merx_registers> merx_poll_until{};
inline constexpr HwxPollRegister<merx_registers> merx_poll_reg{};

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
