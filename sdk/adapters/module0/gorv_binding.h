// The 1G family's one binding to the platform layer: everything the shared
// hardware code does to the device, the clock or the debug output goes
// through these functions, with the record's back-pointer as the adapter
// handle; and the register primitives built on them (set and clear bits,
// poll a register for a masked value, hold a hardware semaphore for a
// scope).
// Binds the family's names to the generic binding, hwxbinding_i.h.
#pragma once

#include "adapters_i.h"
#include "devicegen_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpci.h"
#include "hwxbindingregs_i.h"
#include "module0/gorv_T103.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_type.h"
#include "module0/tavi_i.h"
#include "pci_i.h"

// The offset a register has on the port's MAC: the T103 (and a record whose
// type is not set yet) keeps some registers elsewhere.
inline UINT32 gorv_register_offset(const gorv_hw* hw, UINT32 reg) {
  return hw->mac.type < gorv_T104 ? gorv_translate_register_T103(reg) : reg;
}

// The record's registers at their offset on the port's MAC, reached as
// HwxHeldRegisters reaches them.
struct gorv_registers {
  using Record = const gorv_hw*;
  using Value = UINT32;
  static UINT32 Read(Record hw, UINT32 reg) {
    return _HwxReadHeldRegister32(hw->back, gorv_register_offset(hw, reg));
  }
  static void Write(Record hw, UINT32 reg, UINT32 value) {
    _HwxWriteHeldRegister32(hw->back, gorv_register_offset(hw, reg), value);
  }
  static HWX_ADAPTER_HANDLE Handle(Record hw) { return hw->back; }
};
inline constexpr auto& gorv_read_reg = gorv_registers::Read;
inline constexpr auto& gorv_write_reg = gorv_registers::Write;

// Element index of a register array: the base is translated, the index
// added after.
inline UINT32 gorv_read_reg_array(const gorv_hw* hw, UINT32 base, UINT32 index) {
  return _HwxReadHeldRegister32(hw->back, gorv_register_offset(hw, base) + 4 * index);
}
inline void gorv_write_reg_array(const gorv_hw* hw, UINT32 base, UINT32 index, UINT32 value) {
  _HwxWriteHeldRegister32(hw->back, gorv_register_offset(hw, base) + 4 * index, value);
}

inline constexpr HwxWriteFlush<gorv_registers, GORV_STATUS_REG> gorv_write_flush{};

inline constexpr auto& gorv_usec_delay = HwxDelayMicroseconds;
inline constexpr auto& gorv_msec_delay = HwxDelayMilliseconds;

inline constexpr auto& gorv_trace_entry = _HwxTraceEntry;
inline constexpr HwxDebugLineFn& gorv_debug = _HwxDebugDetail;

// ---------------------------------------------------------------------------
// PCI configuration space, port I/O and the chipset flash registers.

inline const HWX_ADAPTER_STRUCTURE* gorv_adapter(const gorv_hw* hw) {
  return _HwxHandleToStructurePtr(hw->back);
}

// The 16-bit word at byte offset reg of the port's configuration space: the
// low half of its dword at a multiple of 4, else the high half. Offsets
// past 256 leave *value as it was; 256 itself reads 0, since the
// configuration read refuses dword 64.
inline void gorv_read_pci_cfg(gorv_hw* hw, UINT32 reg, UINT16* value) {
  if (reg > GORV_PCI_CONFIG_BYTES) return;
  const bool low = reg % 4 == 0;
  UINT32 dword = 0;
  HwxReadPciConfigVariable(gorv_adapter(hw)->DeviceLocation, reg / 4, low ? 0x3 : 0xC, &dword);
  *value = static_cast<UINT16>(low ? dword : dword >> 16);
}

// Writes a 16-bit configuration word; without the kernel support driver the
// platform layer performs nothing.
inline void gorv_write_pci_cfg(gorv_hw* hw, UINT32 reg, UINT16* value) {
  _HwxWritePciConfig16(gorv_adapter(hw)->DeviceLocation, reg, *value);
}

// Memory write and invalidate in the PCI command register, from the command
// word the adapter layer keeps; only where the adapter was opened with PCI
// command access allowed.
inline void gorv_write_pci_command_mwi(gorv_hw* hw, bool enable) {
  if ((gorv_adapter(hw)->InitFlags & HWX_TAVI_INIT_FLAG_PCI_COMMAND) == 0) return;
  UINT16 command = enable ? static_cast<UINT16>(hw->bus.pci_cmd_word | GORV_PCI_COMMAND_MWI)
                          : static_cast<UINT16>(hw->bus.pci_cmd_word & ~GORV_PCI_COMMAND_MWI);
  gorv_write_pci_cfg(hw, GORV_PCI_COMMAND_REGISTER, &command);
}
inline void gorv_pci_set_mwi(gorv_hw* hw) { gorv_write_pci_command_mwi(hw, true); }
inline void gorv_pci_clear_mwi(gorv_hw* hw) { gorv_write_pci_command_mwi(hw, false); }

// The PCI Express capability is never read: always 1 (failure), the value
// untouched, so a PCI Express bus's speed and width stay unknown.
inline GORV_STATUS gorv_read_pcie_cap_reg(gorv_hw*, UINT32, UINT16*) { return 1; }

inline UINT32 gorv_io_read(gorv_hw*, unsigned long port) {
  return HwxReadPort32(static_cast<UINT16>(port));
}
inline void gorv_io_write(gorv_hw*, unsigned long port, UINT32 value) {
  HwxWritePort32(static_cast<UINT16>(port), value);
}

// MAC registers through the I/O BAR, for the legacy families' resets.
inline void _HwxGorvWriteMacRegPortIo(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value) {
  _HwxTaviWriteMacRegisterIo32(handle, offset, value);
}
inline UINT32 _HwxGorvReadMacRegPortIo(HWX_ADAPTER_HANDLE handle, UINT32 offset) {
  UINT32 value = 0;
  _HwxTaviReadMacRegisterIo32(handle, offset, &value);
  return value;
}

// The chipset flash registers: plain accesses at base + offset (the handle
// is not used).
inline volatile UINT8* gorv_jsh4_address(UINT8* base, UINT32 offset) {
  return static_cast<volatile UINT8*>(base) + offset;
}
inline UINT8 _HwxGorvReadJsh4Reg8(HWX_ADAPTER_HANDLE, UINT8* base, UINT32 offset) {
  return HwxReadRegister8(gorv_jsh4_address(base, offset));
}
inline UINT16 _HwxGorvReadJsh4Reg16(HWX_ADAPTER_HANDLE, UINT8* base, UINT32 offset) {
  return HwxReadRegister16(gorv_jsh4_address(base, offset));
}
inline UINT32 _HwxGorvReadJsh4Reg(HWX_ADAPTER_HANDLE, UINT8* base, UINT32 offset) {
  return HwxReadRegister32(gorv_jsh4_address(base, offset));
}
inline void _HwxGorvWriteJsh4Reg8(HWX_ADAPTER_HANDLE, UINT8* base, UINT32 offset, UINT8 value) {
  HwxWriteRegister8(gorv_jsh4_address(base, offset), value);
}
inline void _HwxGorvWriteJsh4Reg16(HWX_ADAPTER_HANDLE, UINT8* base, UINT32 offset, UINT16 value) {
  HwxWriteRegister16(gorv_jsh4_address(base, offset), value);
}
inline void _HwxGorvWriteJsh4Reg(HWX_ADAPTER_HANDLE, UINT8* base, UINT32 offset, UINT32 value) {
  HwxWriteRegister32(gorv_jsh4_address(base, offset), value);
}

// ---------------------------------------------------------------------------
// Locks: the shared code takes none (exclusion is by hardware semaphores);
// its lock requests only say so.

inline void gorv_init_lock(gorv_lock*) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL, "Shared code requesting mutex init, we ignore");
}
inline GORV_STATUS gorv_acquire_lock(gorv_lock*) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL, "Shared code requesting mutex acquire, we ignore");
  return GORV_OK;
}
inline void gorv_release_lock(gorv_lock*) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL, "Shared code requesting mutex release, we ignore");
}

// ---------------------------------------------------------------------------
// Register primitives.

inline constexpr HwxSetBits<gorv_registers> gorv_set_bits{};
inline constexpr HwxClearBits<gorv_registers> gorv_clear_bits{};

using gorv_wait = HwxWait;
inline constexpr auto& gorv_usec = _HwxMicroseconds;
inline constexpr auto& gorv_msec = _HwxMilliseconds;
using gorv_poll_order = HwxPollOrder;

using gorv_poll = HwxRegisterPoll;
inline constexpr HwxPollRegister<gorv_registers> gorv_poll_reg{};
inline constexpr HwxPollUntil<gorv_registers> gorv_poll_until{};

// I2CCMD (an SGMII PHY's registers, an SFP module's bytes): ready within
// 200 reads 50 us apart.
constexpr gorv_poll gorv_i2ccmd_ready = {GORV_I2CCMD,   GORV_I2CCMD_READY, GORV_I2CCMD_READY, 200,
                                         gorv_usec(50), gorv_poll_order::kWaitThenRead};

// A hardware semaphore held for a scope: taken by its acquire function,
// given back by its release function when it was taken.
struct gorv_semaphore {
  using acquire_fn = GORV_STATUS (*)(gorv_hw*);
  using release_fn = void (*)(gorv_hw*);
  using Record = gorv_hw*;
  using Status = GORV_STATUS;
  struct Resource {
    acquire_fn acquire;
    release_fn release;
  };
  static constexpr GORV_STATUS kSuccess = GORV_OK;
  static GORV_STATUS Acquire(gorv_hw* hw, const Resource& lock) { return lock.acquire(hw); }
  static void Release(gorv_hw* hw, const Resource& lock) { lock.release(hw); }
};
class gorv_semaphore_guard : public HwxSemaphoreGuard<gorv_semaphore> {
 public:
  gorv_semaphore_guard(gorv_hw* hw, gorv_semaphore::acquire_fn acquire,
                       gorv_semaphore::release_fn release)
      : HwxSemaphoreGuard(hw, {acquire, release}) {}
};
