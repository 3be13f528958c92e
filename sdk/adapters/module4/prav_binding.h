// The module-4 family's one binding to the platform layer: the adapter's
// records, direct and indexed register access (the pair chosen by the port,
// pair 0 for the MDIO register), the port-bit set, polls, delays and traces.
// Binds the family's names to the generic binding, hwxbinding_i.h.
#pragma once

#include <cstdarg>

#include "adapters_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwxbinding_i.h"
#include "module4/prav_regs.h"
#include "module4/prav_type.h"

inline HWX_PRAV_INTERFACE* _HwxPravInterface(HWX_ADAPTER_HANDLE Handle) {
  return static_cast<HWX_PRAV_INTERFACE*>(_HwxHandleToStructurePtr(Handle)->AdapterInterface);
}

inline prav_hw* _HwxPravHw(HWX_ADAPTER_HANDLE Handle) { return &_HwxPravInterface(Handle)->Hw; }

// The indexed pair a register goes through: the port's, but pair 0 for the
// MDIO register, which the ports share.
inline UINT32 _HwxPravGetRegIndex(HWX_ADAPTER_HANDLE Handle, UINT32 Register) {
  return Register == PRAV_IDX_MDIO ? 0 : _HwxPravHw(Handle)->lan_id;
}

// Direct registers of the mapped window (the caller keeps the offset inside
// it).
struct prav_direct_registers : HwxHandleRecord<UINT32> {
  static UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 offset) {
    return HwxReadRegister32(static_cast<volatile UINT8*>(handle->RegisterSet) + offset);
  }
  static void Write(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value) {
    HwxWriteRegister32(static_cast<volatile UINT8*>(handle->RegisterSet) + offset, value);
  }
};
inline constexpr auto& prav_read_direct = prav_direct_registers::Read;
inline constexpr auto& prav_write_direct = prav_direct_registers::Write;

// An indexed register: its number into the pair's address register, then
// its data register.
struct prav_indexed_registers : HwxHandleRecord<UINT32> {
  static UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 reg) {
    const UINT32 pair = _HwxPravGetRegIndex(handle, reg) * PRAV_INDEX_PAIR_STRIDE;
    prav_write_direct(handle, PRAV_INDEX_ADDRESS + pair, reg);
    return prav_read_direct(handle, PRAV_INDEX_DATA + pair);
  }
  static void Write(HWX_ADAPTER_HANDLE handle, UINT32 reg, UINT32 value) {
    const UINT32 pair = _HwxPravGetRegIndex(handle, reg) * PRAV_INDEX_PAIR_STRIDE;
    prav_write_direct(handle, PRAV_INDEX_ADDRESS + pair, reg);
    prav_write_direct(handle, PRAV_INDEX_DATA + pair, value);
  }
};
inline constexpr auto& prav_read_indexed = prav_indexed_registers::Read;
inline constexpr auto& prav_write_indexed = prav_indexed_registers::Write;

// The port's bit of a register shared by the ports: read, OR in
// 1 << lan_id, write back.
inline void prav_set_port_bit(HWX_ADAPTER_HANDLE handle, UINT32 reg) {
  HwxSetBits<prav_indexed_registers>{}(handle, reg, 1u << _HwxPravHw(handle)->lan_id);
}

inline constexpr HwxUpdateBits<prav_indexed_registers> prav_update_indexed{};

// The port's register of a per-port block.
inline UINT32 prav_port_reg(HWX_ADAPTER_HANDLE handle, UINT32 reg) {
  return _HwxPravHw(handle)->lan_id * PRAV_PORT_STRIDE + reg;
}

// The port's lane registers (port 1 in the second block).
inline UINT32 prav_lane_status_reg(HWX_ADAPTER_HANDLE handle) {
  return _HwxPravHw(handle)->lan_id == 1 ? PRAV_IDX_LANE_STATUS1 : PRAV_IDX_LANE_STATUS0;
}
inline UINT32 prav_lane_sync_reg(HWX_ADAPTER_HANDLE handle) {
  return _HwxPravHw(handle)->lan_id == 1 ? PRAV_IDX_LANE_SYNC1 : PRAV_IDX_LANE_SYNC0;
}
// The port's enable bits of the reset and port control register.
inline void prav_enable_port(HWX_ADAPTER_HANDLE handle) {
  const UINT32 bits = _HwxPravHw(handle)->lan_id == 1 ? PRAV_PORT1_ENABLE : PRAV_PORT0_ENABLE;
  HwxSetBits<prav_direct_registers>{}(handle, PRAV_RESET_CONTROL, bits);
}

inline constexpr auto& prav_usec_delay = HwxDelayMicroseconds;
inline constexpr auto& prav_msec_delay = HwxDelayMilliseconds;

inline constexpr HwxPollRegister<prav_direct_registers> prav_poll_direct{};
inline constexpr HwxPollRegister<prav_indexed_registers> prav_poll_indexed{};

// "Entering function <name> ..." under the mask; called with __func__.
inline void prav_trace_entry(UINT32 mask, const CHAR* function) {
  HwxMaskedDebugPrint(mask, "Entering function %s ...\n", function);
}
