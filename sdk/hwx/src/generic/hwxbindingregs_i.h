// The register traits of the families' bindings whose records hold their
// adapter in back: the record's registers reached through the generic
// layer's register access for the shared hardware code.
#pragma once

#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwxbinding_i.h"

// A register of an adapter the family holds, through the register slot the
// family installed; 0 when the read fails or there is no adapter.
inline UINT32 _HwxReadHeldRegister32(HWX_ADAPTER_HANDLE Handle, UINT32 Register) {
  UINT32 value = 0;
  if (Handle == nullptr ||
      _HwxReadListedMacRegister32(Handle, Register, &value) != HWX_STATUS_SUCCESS)
    return 0;
  return value;
}

// Writes a register of an adapter the family holds (nothing without one);
// the shared code has no use for the library's status.
inline void _HwxWriteHeldRegister32(HWX_ADAPTER_HANDLE Handle, UINT32 Register, UINT32 Value) {
  if (Handle != nullptr) _HwxWriteListedMacRegister32(Handle, Register, Value);
}

// A 16-bit word of the record's adapter's PCI Express configuration space;
// 0 when it cannot be read.
template <typename Hw>
UINT16 _HwxReadBackPciWord(const Hw* hw, UINT32 offset) {
  return _HwxReadPciExWord(hw->back, offset);
}

// Writes such a word; the shared code has no use for the library's status.
template <typename Hw>
void _HwxWriteBackPciWord(const Hw* hw, UINT32 offset, UINT16 value) {
  _HwxWritePciExWord(hw->back, offset, value);
}

// The traits of a record whose registers (32-bit register numbers) go
// through the register slot the adapter layer installed, traced as the
// device API traces them: a read that fails or a record without an adapter
// reads 0, a write without one does nothing.
template <typename Hw>
struct HwxHeldRegisters : HwxBackRecord<Hw> {
  static UINT32 Read(const Hw* hw, UINT32 reg) { return _HwxReadHeldRegister32(hw->back, reg); }
  static void Write(const Hw* hw, UINT32 reg, UINT32 value) {
    _HwxWriteHeldRegister32(hw->back, reg, value);
  }
};

// The traits of a record whose registers go through the adapter's register
// slots as the device API reaches them (a read that fails reads 0).
template <typename Hw>
struct HwxSlotRegisters : HwxBackRecord<Hw> {
  static UINT32 Read(const Hw* hw, UINT32 reg) { return _HwxReadMacReg(hw->back, reg); }
  static void Write(const Hw* hw, UINT32 reg, UINT32 value) {
    hwxdev::HwxWriteMacRegister32(hw->back, reg, value);
  }
};
