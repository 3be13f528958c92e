// The 1G family's one binding to the platform layer: everything the shared
// hardware code does to the device, the clock or the debug output goes
// through these functions, with the record's back-pointer as the adapter
// handle; and the register primitives built on them (set and clear bits,
// poll a register for a masked value, hold a hardware semaphore for a
// scope).
#pragma once

#include <cstdarg>
#include <cstdio>

#include "adapters_i.h"
#include "devicegen_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwx/hwxpci.h"
#include "hwxpoll_i.h"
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

// A register's value; 0 when the read fails or the record has no adapter.
// The adapter is live while the shared code runs, so the access goes
// straight to the register slot the adapter layer installed, traced as the
// device API traces it.
inline UINT32 gorv_read_reg(const gorv_hw* hw, UINT32 reg) {
  UINT32 value = 0;
  if (hw->back == nullptr || _HwxReadListedMacRegister32(hw->back, gorv_register_offset(hw, reg),
                                                         &value) != HWX_STATUS_SUCCESS)
    return 0;
  return value;
}

// Writes a register (nothing without an adapter); the shared code has no use
// for the library's status.
inline void gorv_write_reg(const gorv_hw* hw, UINT32 reg, UINT32 value) {
  if (hw->back != nullptr)
    _HwxWriteListedMacRegister32(hw->back, gorv_register_offset(hw, reg), value);
}

// Element index of a register array: the base is translated, the index
// added after.
inline UINT32 gorv_read_reg_array(const gorv_hw* hw, UINT32 base, UINT32 index) {
  UINT32 value = 0;
  if (hw->back == nullptr ||
      _HwxReadListedMacRegister32(hw->back, gorv_register_offset(hw, base) + 4 * index, &value) !=
          HWX_STATUS_SUCCESS)
    return 0;
  return value;
}
inline void gorv_write_reg_array(const gorv_hw* hw, UINT32 base, UINT32 index, UINT32 value) {
  if (hw->back != nullptr)
    _HwxWriteListedMacRegister32(hw->back, gorv_register_offset(hw, base) + 4 * index, value);
}

// Makes earlier register writes reach the device before a wait.
inline void gorv_write_flush(const gorv_hw* hw) { gorv_read_reg(hw, GORV_STATUS_REG); }

inline void gorv_usec_delay(UINT32 microseconds) { HwxDelayMicroseconds(microseconds); }
inline void gorv_msec_delay(UINT32 milliseconds) { HwxDelayMilliseconds(milliseconds); }

// ---------------------------------------------------------------------------
// Traces.

// "Entering <function>" under the entry mask; called as
// gorv_trace_entry(__func__).
inline void gorv_trace_entry(const CHAR* function) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", function);
}

// A failure or detail line under the shared code's mask. The text is
// formatted here so that callers keep printf checking; the debug print cuts
// a line at 499 characters, so the buffer loses nothing it would print.
inline void gorv_debug(const CHAR* format, ...) __attribute__((format(printf, 1, 2)));
inline void gorv_debug(const CHAR* format, ...) {
  CHAR line[500];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL, "%s", line);
}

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

// Sets bits of a register: read, OR, write.
inline void gorv_set_bits(const gorv_hw* hw, UINT32 reg, UINT32 bits) {
  gorv_write_reg(hw, reg, gorv_read_reg(hw, reg) | bits);
}
// Clears bits of a register: read, AND NOT, write.
inline void gorv_clear_bits(const gorv_hw* hw, UINT32 reg, UINT32 bits) {
  gorv_write_reg(hw, reg, gorv_read_reg(hw, reg) & ~bits);
}

// A wait, in the unit the hardware's timing is given in.
using gorv_wait = HwxWait;
constexpr gorv_wait gorv_usec(UINT32 amount) { return _HwxMicroseconds(amount); }
constexpr gorv_wait gorv_msec(UINT32 amount) { return _HwxMilliseconds(amount); }
using gorv_poll_order = HwxPollOrder;

// A counted poll of a register: until its bits under mask equal want,
// reading it at most reads times.
struct gorv_poll {
  UINT32 reg;
  UINT32 mask;
  UINT32 want;
  UINT32 reads;
  gorv_wait wait;
  gorv_poll_order order;
};

// Runs the poll: true when a read showed the value; *last (when given)
// receives the last value read (0 when nothing was read). A card that is
// gone (reads all ones and its vendor ID too) ends it at once, as a
// time-out.
inline bool gorv_poll_reg(const gorv_hw* hw, const gorv_poll& poll, UINT32* last = nullptr) {
  return _HwxPollAdapter(
      hw->back, {poll.reads, poll.wait, poll.order}, [&] { return gorv_read_reg(hw, poll.reg); },
      [&](UINT32 value) { return (value & poll.mask) == poll.want; }, last);
}

// A poll of the card in predicate form: read() until done(value) holds, as
// the timing says; true when a read showed it. A card that is gone (a read
// of all ones, and its vendor ID too) ends it at once, as a time-out.
template <typename Read, typename Done>
bool gorv_poll_until(const gorv_hw* hw, const HwxPollTiming& timing, Read&& read, Done&& done,
                     std::invoke_result_t<Read&>* last = nullptr) {
  return _HwxPollAdapter(hw->back, timing, read, done, last);
}

// I2CCMD (an SGMII PHY's registers, an SFP module's bytes): ready within
// 200 reads 50 us apart.
constexpr gorv_poll gorv_i2ccmd_ready = {GORV_I2CCMD,   GORV_I2CCMD_READY, GORV_I2CCMD_READY, 200,
                                         gorv_usec(50), gorv_poll_order::kWaitThenRead};

// A hardware semaphore held for a scope: taken by acquire at construction,
// given back by release at the end of the scope when it was taken.
class gorv_semaphore_guard {
 public:
  using acquire_fn = GORV_STATUS (*)(gorv_hw*);
  using release_fn = void (*)(gorv_hw*);

  gorv_semaphore_guard(gorv_hw* hw, acquire_fn acquire, release_fn release)
      : hw_(hw), release_(release), status_(acquire(hw)) {}
  gorv_semaphore_guard(const gorv_semaphore_guard&) = delete;
  gorv_semaphore_guard& operator=(const gorv_semaphore_guard&) = delete;
  ~gorv_semaphore_guard() {
    if (status_ == GORV_OK) release_(hw_);
  }

  // The acquisition's answer: 0 when the semaphore is held.
  GORV_STATUS status() const { return status_; }

 private:
  gorv_hw* hw_;
  release_fn release_;
  GORV_STATUS status_;
};
