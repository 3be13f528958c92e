// The 10G family's register, PHY, I2C, analog and sideband access: the
// register slots through the memory window, the I/O BAR or configuration
// space, the PHY's registers, identity and reset, the I2C devices, the paged
// analog registers and the internal PHY's sideband, and the station address.
#include "module3/merx_i.h"

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_ownslot_i.h"
#include "module3/module3.h"

namespace {

// HWX_IO_MODE: 0 automatic, 1 I/O ports, 2 memory.
constexpr HWX_IO_MODE kIoModePort = static_cast<HWX_IO_MODE>(1);

// A fixed answer for the family query below; it does not depend on the handle.
constexpr HWX_DEVICE_FAMILY kAdapterFamily = static_cast<HWX_DEVICE_FAMILY>(3);
constexpr UINT32 kMsixInterruptMask = 0xFFFF;

// A PHY address on the MDIO bus has five bits, so 0 to 31 are valid and this limit is itself
// allowed.
constexpr UINT32 kMaxPhyAddress = 31;
// A count, not a highest value: pages 0 to 14 pass the check and 15 is refused. The two sideband
// limits below are inclusive instead.
constexpr UINT32 kAnalogPageCount = 15;
constexpr UINT32 kMaxSidebandTarget = 7;
constexpr HWX_REGISTER kMaxSidebandRegister = 0xFFFF;

// One way of reaching the MAC registers: the two register slots' pair.
struct RegisterPath {
  // Both directions are kept in one object so that switching the path replaces them together and
  // reads cannot end up on a different route from writes.
  HWX_READ_MAC_REGISTER_32 Read;
  HWX_WRITE_MAC_REGISTER_32 Write;
};
constexpr RegisterPath kMemoryPath = {_HwxMerxReadMacRegister32, _HwxMerxWriteMacRegister32};
constexpr RegisterPath kIoPath = {_HwxMerxReadMacRegisterIo32, _HwxMerxWriteMacRegisterIo32};

// Only the two 32-bit MAC register slots change. Accesses made through the adapter's table follow
// the new path from then on, so this is a lasting switch and not a setting for one call.
void InstallRegisterPath(HWX_NDI_FUNCTION_TABLE& table, const RegisterPath& path) {
  table.HwxFuncReadMacRegister32 = path.Read;
  table.HwxFuncWriteMacRegister32 = path.Write;
}

// The file and line handed on are those of this helper, so they are the same for each caller and
// do not show which slot was entered.
BOOLEAN IsHandleValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

// The cast to a byte pointer makes the offset count bytes, not registers. There is no range check
// here: callers run IsInWindow first.
volatile UINT8* RegisterAddress(const HWX_ADAPTER_STRUCTURE* adapter, HWX_REGISTER offset) {
  return static_cast<volatile UINT8*>(adapter->RegisterSet) + offset;
}

// The limit is exclusive and is looked up by MAC type. An offset equal to the window size is
// already refused.
BOOLEAN IsInWindow(const HWX_ADAPTER_STRUCTURE* adapter, HWX_REGISTER offset) {
  return offset < _HwxMerxRegisterWindowSize(adapter->HwxMacType);
}

// The operations that module 3 reaches through the adapter's own dispatch
// table.
using Table = HWX_NDI_FUNCTION_TABLE;
// Going through the table slot, not a direct call, means that an adapter which has its own flash
// ownership method in the table gets that one.
HWX_STATUS AcquireFlashOwnership(HWX_ADAPTER_HANDLE handle, BOOLEAN write) {
  return _HwxMerxOwnSlot<&Table::HwxFuncAcquireFlashOwnership, kHwxStatusRule>(handle, write);
}
HWX_STATUS ReleaseFlashOwnership(HWX_ADAPTER_HANDLE handle) {
  return _HwxMerxOwnSlot<&Table::HwxFuncReleaseFlashOwnership, kHwxStatusRule>(handle);
}

// ---------------------------------------------------------------------------
// Configuration-space register path.

HWX_STATUS ConfigurePciCsr(HWX_ADAPTER_STRUCTURE* adapter) {
  // The test relies on the order of the MAC type enumeration: T312 and the types listed before it
  // are refused, and the window description stays untouched for them.
  if (adapter->HwxMacType <= HWX_MAC_TYPE_MERX_T312) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  HwxMaskedDebugPrint(
      HWX_DEBUG_MASK_ADAPTER_ATTACH,
      "Configure registers for Access to the CSR via PCI I/O Configuration Space\n");
  HWX_PCI_CSR_IO_MODE_INFORMATION& window = adapter->PciCsrIoInfo;
  window.PciIoAddrOffset = MERX_PCI_CSR_ADDRESS_DWORD;
  window.PciIoDataOffset = MERX_PCI_CSR_DATA_DWORD;
  window.PciIoAddrEnMask = MERX_PCI_CSR_ENABLE;
  // The lock is set up anew on each successful call, so this must not run while another thread
  // could be holding it.
  HwxInitializeSpinLock(&window.SpinLock);
  return HWX_STATUS_SUCCESS;
}

// Starts the read of an NVM word through the EEPROM read register.
HWX_STATUS StartNvmRead(HWX_ADAPTER_HANDLE handle, UINT32 word) {
  // The shift binds tighter than the OR, so the word number is first moved into the address field
  // and the start bit is added afterwards. Address and start go out in a single write.
  const UINT32 value = word << merx_field_shift(MERX_EEPROM_RW_ADDR) | MERX_EEPROM_RW_REG_START;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Set #%08x in #%08x CSR reg\n", value,
                      MERX_EERD);
  // Success means only that the request was written. Whether the word has arrived is for
  // FinishNvmRead to find out.
  return hwxdev::HwxWriteMacRegister32(handle, MERX_EERD, value);
}

// Reads the EEPROM read register back; TRUE when the read worked and the
// register shows the word read (done, not started again).
BOOLEAN FinishNvmRead(HWX_ADAPTER_HANDLE handle, HWX_STATUS& status, UINT32& value) {
  // The register is read once, without polling. FALSE can therefore come with a success status,
  // when the read is not yet marked done, so callers must test the return value and not the status
  // alone.
  status = hwxdev::HwxReadMacRegister32(handle, MERX_EERD, &value);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH, "CSR via PCI I/O: PCIe Gen Config #%08X\n",
                      value);
  // Masking with both bits and comparing with the done bit alone demands done set and start clear.
  // The status is tested first, so a value from a failed register read is not judged.
  return status == HWX_STATUS_SUCCESS &&
         (value & (MERX_EEPROM_RW_REG_START | MERX_EEPROM_RW_REG_DONE)) == MERX_EEPROM_RW_REG_DONE;
}

// ---------------------------------------------------------------------------
// Paged analog access.

template <typename Access>
HWX_STATUS PagedAnalogAccess(HWX_ADAPTER_HANDLE handle, UINT32 page, Access access) {
  // The T311 takes the access directly: the page number is ignored, even one out of range, and
  // neither the semaphore nor the page select register is touched.
  if (_HwxHandleToStructurePtr(handle)->HwxMacType == HWX_MAC_TYPE_MERX_T311) return access();
  if (page >= kAnalogPageCount) return HWX_STATUS_INVALID_PARAMETER;
  merx_hw* hw = _HwxMerxHw(handle);
  // The selected page is state shared by all users of the analog registers. The guard is a local
  // object that lives until the access has run, so page selection and access stay together under
  // one hold.
  const merx_swfw_guard analog(hw, MERX_GSSR_MAC_CSR_SM);
  if (analog.status() != MERX_SUCCESS) return analog.status();
  // If the page cannot be selected the access is skipped, since it would reach whichever page was
  // selected before. The page is not put back afterwards, so it stays selected for later accesses.
  const HWX_STATUS status =
      merx_write_analog_reg8(hw, MERX_ANALOG_PAGE_SELECT, static_cast<UINT8>(page));
  return status == HWX_STATUS_SUCCESS ? access() : status;
}

HWX_STATUS PhyStatus(MERX_STATUS status) {
  // Each failure of the shared code becomes the same hardware failure, so its own code is lost
  // here. The I2C and analog methods pass that code through instead.
  return status == MERX_SUCCESS ? HWX_STATUS_SUCCESS : HWX_STATUS_HARDWARE_FAILURE;
}

}  // namespace

// ---------------------------------------------------------------------------
// Register slots.

void _HwxMerxSetRegBits(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Bits) {
  // This is a read followed by a write with no lock held between them, so callers that change the
  // same register must serialise themselves. Bits already set stay set: 0x5 with Bits 0x2 gives
  // 0x7.
  hwxdev::HwxWriteMacRegister32(Handle, Offset, _HwxReadMacReg(Handle, Offset) | Bits);
}
void _HwxMerxClearRegBits(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Bits) {
  // Bits names what to clear, not what to keep: 0x7 with Bits 0x2 gives 0x5. The same need to
  // serialise applies as for setting bits.
  hwxdev::HwxWriteMacRegister32(Handle, Offset, _HwxReadMacReg(Handle, Offset) & ~Bits);
}

HWX_STATUS _HwxMerxReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                     UINT32* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  // The check must come before the access, because an offset past the window would touch memory
  // outside the mapped registers. On refusal *Value keeps its old content.
  if (!IsInWindow(adapter, Offset)) return HWX_STATUS_INVALID_MAC_REGISTER;
  *Value = HwxReadRegister32(RegisterAddress(adapter, Offset));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                      UINT32 Value) {
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  if (!IsInWindow(adapter, Offset)) return HWX_STATUS_INVALID_MAC_REGISTER;
  HwxWriteRegister32(RegisterAddress(adapter, Offset), Value);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxReadMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                       UINT32* Value) {
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  const PORT_ADDR base = adapter->HardwareIoAddress;
  // A base of zero stands for an adapter without an I/O port range. It is tested before the
  // offset, so this status wins when both are wrong.
  if (base == 0) return HWX_STATUS_IO_FAILURE;
  if (!IsInWindow(adapter, Offset)) return HWX_STATUS_INVALID_MAC_REGISTER;
  // The range works as an index and data pair: the offset goes to the base port and the data port
  // is 4 above it. With base 0xE000, register 0x8 is read by writing 0x8 to 0xE000 and reading
  // 0xE004. Another access between the two steps would move the index, so they must stay in order
  // and undisturbed.
  HwxWritePort32(base, Offset);
  *Value = HwxReadPort32(static_cast<PORT_ADDR>(base + 4));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxWriteMacRegisterIo32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                        UINT32 Value) {
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  const PORT_ADDR base = adapter->HardwareIoAddress;
  if (base == 0) return HWX_STATUS_IO_FAILURE;
  if (!IsInWindow(adapter, Offset)) return HWX_STATUS_INVALID_MAC_REGISTER;
  // The index must be written first; the data port acts on whichever register was selected last.
  HwxWritePort32(base, Offset);
  HwxWritePort32(static_cast<PORT_ADDR>(base + 4), Value);
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxMerxIsPciCsrSupported(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                      "Checking if the access to CSR via PCI I/O Configuration Space is allowed\n");
  // This call also fills in the adapter's window description, which stays filled in even when a
  // later step returns FALSE.
  if (ConfigurePciCsr(_HwxHandleToStructurePtr(Handle)) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "Access to CSR vis I/O PCI is not supported for this device\n");
    return FALSE;
  }
  // The configuration word is found in two reads: this first one fetches a pointer word, whose
  // data gives the start of the section that holds the wanted word.
  HWX_STATUS status = StartNvmRead(Handle, MERX_NVM_PCIE_PTR);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "CSR via PCI I/O: PCIe Gen Config WR error #%08x\n", status);
    return FALSE;
  }
  UINT32 value = 0;
  if (!FinishNvmRead(Handle, status, value)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "CSR via PCI I/O: PCIe Gen Config RD error #%08x\n", status);
    return FALSE;
  }
  // The data field of the first read is the section's start. If it held 0x0100, the second read
  // would ask for word 0x0100 + MERX_NVM_PCIE_CONFIG_WORD_2.
  status = StartNvmRead(
      Handle, merx_get_field(value, MERX_EEPROM_RW_REG_DATA) + MERX_NVM_PCIE_CONFIG_WORD_2);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "CSR via PCI I/O: PCIe Config Word 2 WR error #%08x\n", status);
    return FALSE;
  }
  if (!FinishNvmRead(Handle, status, value)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ADAPTER_ATTACH,
                        "CSR via PCI I/O: PCIe Config Word 2 RD error (#%08x)\n", status);
    return FALSE;
  }
  // TRUE rests on the MAC type and on both NVM reads having completed; the content of the second
  // word is only printed.
  return TRUE;
}

HWX_STATUS _HwxMerxSetIoMode(HWX_ADAPTER_HANDLE Handle, HWX_IO_MODE RegisterSet,
                             HWX_IO_MODE Flash) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_NOT_IMPLEMENTED;
  // Only the port mode selects the I/O path. Automatic, memory and unknown values all select the
  // memory path.
  InstallRegisterPath(_HwxHandleToStructurePtr(Handle)->NdiFunctions,
                      RegisterSet == kIoModePort ? kIoPath : kMemoryPath);
  // The register path has already been switched by now. A request for port mode in both arguments
  // installs the I/O path and still returns not implemented, so that status does not mean that
  // nothing changed.
  return Flash == kIoModePort ? HWX_STATUS_NOT_IMPLEMENTED : HWX_STATUS_SUCCESS;
}

void* _HwxMerxGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle,
                                    HWX_PHYSICAL_ADDRESS* PhysicalAddress) {
  const HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  // The physical address is optional; a caller that wants only the mapped address passes null.
  if (PhysicalAddress != nullptr) *PhysicalAddress = adapter->HardwarePhysicalAddress;
  return adapter->RegisterSet;
}

PORT_ADDR _HwxMerxGetRegisterSetIoAddress(HWX_ADAPTER_HANDLE Handle) {
  // Zero here is the value for which the I/O register methods return an I/O failure.
  return _HwxHandleToStructurePtr(Handle)->HardwareIoAddress;
}

UINT32 _HwxMerxGetMsixMemorySize(HWX_ADAPTER_HANDLE) { return MERX_MSIX_TABLE_SIZE; }

UINT32 _HwxMerxGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE) { return kMsixInterruptMask; }

HWX_DEVICE_FAMILY _HwxMerxGetAdapterFamily(HWX_ADAPTER_HANDLE) { return kAdapterFamily; }

// ---------------------------------------------------------------------------
// PHY.

UINT32 _HwxMerxGetPhyAddress(HWX_ADAPTER_HANDLE Handle) { return _HwxMerxHw(Handle)->phy.addr; }

HWX_STATUS _HwxMerxSetPhyAddress(HWX_ADAPTER_HANDLE Handle, UINT32 PhyAddress) {
  // The range is checked before the store, so a refused address leaves the old one in use. Nothing
  // is written to the hardware here.
  if (!IsHandleValid(Handle) || PhyAddress > kMaxPhyAddress) return HWX_STATUS_INVALID_PARAMETER;
  _HwxMerxHw(Handle)->phy.addr = PhyAddress;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId) {
  if (!IsHandleValid(Handle) || PhyId == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  merx_hw* hw = _HwxMerxHw(Handle);
  // An id of zero counts as not yet identified, so the PHY is probed only until an id is known.
  // The probe's status is not used: the caller gets success and whatever id is then stored,
  // possibly still zero.
  if (hw->phy.id == 0) merx_identify_phy(hw);
  *PhyId = hw->phy.id;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxReadPhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                       HWX_REGISTER Register, UINT16* Value) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The shared code takes the register before the page, the reverse of this method's own order.
  // The page is the MDIO device type, as the plain variant below shows.
  return PhyStatus(merx_read_phy_reg(_HwxMerxHw(Handle), Register, Page, Value));
}

HWX_STATUS _HwxMerxReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                     UINT16* Value) {
  // The handle and pointer checks are left to the extended method; only the device type is fixed
  // here.
  return _HwxMerxReadPhyRegister16Ex(Handle, MERX_MDIO_PMA_PMD_DEV_TYPE, Register, Value);
}

HWX_STATUS _HwxMerxWritePhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                        HWX_REGISTER Register, UINT16 Value) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  return PhyStatus(merx_write_phy_reg(_HwxMerxHw(Handle), Register, Page, Value));
}

HWX_STATUS _HwxMerxWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                      UINT16 Value) {
  return _HwxMerxWritePhyRegister16Ex(Handle, MERX_MDIO_PMA_PMD_DEV_TYPE, Register, Value);
}

HWX_STATUS _HwxMerxGetPhyFwVersion(HWX_ADAPTER_HANDLE Handle, UINT16* PhyFwVersion) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  merx_hw* hw = _HwxMerxHw(Handle);
  // The PHY type must have been detected before this call. For other types the version is left
  // unwritten.
  if (hw->phy.type != merx_phy_tn && hw->phy.type != merx_phy_aq)
    return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  return static_cast<HWX_STATUS>(merx_get_phy_firmware_version(hw, PhyFwVersion));
}

HWX_STATUS _HwxMerxResetPhy(HWX_ADAPTER_HANDLE Handle) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY, "Calling into shared code to reset the PHY\n");
  UINT32 index = 0;
  // The index remembers which debug mask entry to take back, so the pop below must be reached on
  // each path; do not return between the two.
  HwxDebugPrintCheckAndPushMask(HWX_DEBUG_MASK_PHY, HWX_DEBUG_MASK_DETAIL, &index, TRUE);
  merx_hw* hw = _HwxMerxHw(Handle);
  // The flag is raised for this one reset and lowered whatever the outcome, so it does not carry
  // over to resets started elsewhere. That is why the status is kept and translated only
  // afterwards.
  hw->phy.reset_if_overtemp = true;
  const MERX_STATUS status = merx_reset_phy(hw);
  hw->phy.reset_if_overtemp = false;
  HwxDebugPrintCheckAndPopMask(HWX_DEBUG_MASK_PHY, index);
  if (status == MERX_SUCCESS) return HWX_STATUS_SUCCESS;
  // A PHY without a reset operation is told apart from a reset that was tried and failed; the
  // remaining errors share one status.
  if (status == MERX_OP_NOT_AVAILABLE) return HWX_STATUS_NOT_IMPLEMENTED;
  return HWX_STATUS_ADAPTER_RESET_FAILED;
}

BOOLEAN _HwxMerxCheckIfPhyResetIsBlocked(HWX_ADAPTER_HANDLE Handle) {
  // Without this init flag the veto bit is not consulted, nor is the register read, and a reset
  // counts as allowed.
  if ((_HwxHandleToStructurePtr(Handle)->InitFlags & MERX_INIT_FLAG_PHY_VETO) == 0) return FALSE;
  return (_HwxReadMacReg(Handle, MERX_MMNGC) & MERX_MMNGC_MNG_VETO) != 0;
}

void _HwxMerxDetectPhy(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  // The init hook is optional and runs before identification. Neither result is returned, so
  // callers must look at the stored PHY data to see what was found.
  if (hw->phy.ops.init != nullptr) hw->phy.ops.init(hw);
  merx_identify_phy(hw);
}

HWX_STATUS _HwxMerxAcquirePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering: %s\n", __func__);
  // The PHY's flash has no lock of its own here: it shares the NVM ownership. TRUE asks for write
  // access, and a successful call must be paired with the release below.
  const HWX_STATUS status = AcquireFlashOwnership(Handle, TRUE);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint((HWX_DEBUG_MASK_PHY_READ | HWX_DEBUG_MASK_PHY_WRITE),
                        "ERROR: Failed to get NVM ownership (to arbitrate PHY flash access).\n");
  return status;
}

HWX_STATUS _HwxMerxReleasePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering: %s\n", __func__);
  const HWX_STATUS status = ReleaseFlashOwnership(Handle);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(
        (HWX_DEBUG_MASK_PHY_READ | HWX_DEBUG_MASK_PHY_WRITE),
        "ERROR: Failed to release NVM ownership (to arbitrate PHY flash access).\n");
  return status;
}

// ---------------------------------------------------------------------------
// I2C, analog and sideband registers.

HWX_STATUS _HwxMerxReadI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8* Value) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_PARAMETER;
  // The shared code's status goes out by cast, unchanged: a -38 from below reaches the caller as
  // -38, where the PHY register methods would return a hardware failure.
  return static_cast<HWX_STATUS>(merx_read_i2c_eeprom(_HwxMerxHw(Handle), ByteOffset, Value));
}

HWX_STATUS _HwxMerxWriteI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 Value) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_PARAMETER;
  return static_cast<HWX_STATUS>(merx_write_i2c_eeprom(_HwxMerxHw(Handle), ByteOffset, Value));
}

HWX_STATUS _HwxMerxReadI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                               UINT8* Value) {
  // The handle is not checked in the two byte methods and the two combined ones, so callers must
  // pass a valid one.
  return static_cast<HWX_STATUS>(
      merx_read_i2c_byte(_HwxMerxHw(Handle), ByteOffset, DeviceAddress, Value));
}

HWX_STATUS _HwxMerxWriteI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                                UINT8 Value) {
  return static_cast<HWX_STATUS>(
      merx_write_i2c_byte(_HwxMerxHw(Handle), ByteOffset, DeviceAddress, Value));
}

HWX_STATUS _HwxMerxReadI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16* Value,
                                   UINT8 DeviceAddress) {
  // The device address comes last in this method but first in the shared call, so keep the order
  // in mind when changing either.
  return static_cast<HWX_STATUS>(merx_read_link(_HwxMerxHw(Handle), DeviceAddress, Offset, Value));
}

HWX_STATUS _HwxMerxWriteI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16 Value,
                                    UINT8 DeviceAddress) {
  return static_cast<HWX_STATUS>(merx_write_link(_HwxMerxHw(Handle), DeviceAddress, Offset, Value));
}

HWX_STATUS _HwxMerxReadAnalogReg8(HWX_ADAPTER_HANDLE Handle, UINT32 Register, UINT8* Value) {
  if (!IsHandleValid(Handle) || Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // No page is chosen here. On MAC types with paged registers the access reaches the page selected
  // last, so callers who need a certain page use the extended method.
  return static_cast<HWX_STATUS>(merx_read_analog_reg8(_HwxMerxHw(Handle), Register, Value));
}

HWX_STATUS _HwxMerxWriteAnalogReg8(HWX_ADAPTER_HANDLE Handle, UINT32 Register, UINT8 Value) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_PARAMETER;
  return static_cast<HWX_STATUS>(merx_write_analog_reg8(_HwxMerxHw(Handle), Register, Value));
}

HWX_STATUS _HwxMerxReadAnalogReg8Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register,
                                    UINT8* Value) {
  if (!IsHandleValid(Handle) || Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The page is selected and the semaphore held by the time the lambda runs. It calls the plain
  // method, which checks the handle a second time.
  return PagedAnalogAccess(Handle, Page,
                           [&] { return _HwxMerxReadAnalogReg8(Handle, Register, Value); });
}

HWX_STATUS _HwxMerxWriteAnalogReg8Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register,
                                     UINT8 Value) {
  if (!IsHandleValid(Handle)) return HWX_STATUS_INVALID_PARAMETER;
  return PagedAnalogAccess(Handle, Page,
                           [&] { return _HwxMerxWriteAnalogReg8(Handle, Register, Value); });
}

HWX_STATUS _HwxMerxReadSBOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                        UINT32 Target, UINT32* Value) {
  // Both limits are inclusive: targets 0 to 7 and registers up to 0xFFFF. Arguments outside them
  // are refused before the sideband is touched.
  if (Target > kMaxSidebandTarget || Register > kMaxSidebandRegister || Value == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  if (merx_read_ocfx_sb_reg(_HwxMerxHw(Handle), Register, Target, Value) == MERX_SUCCESS)
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_READ, "Error reading from SB OCFX");
  return HWX_STATUS_OCFX_ACCESS_FAILED;
}

HWX_STATUS _HwxMerxWriteSBOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                         UINT32 Target, UINT32 Value) {
  if (Target > kMaxSidebandTarget || Register > kMaxSidebandRegister)
    return HWX_STATUS_INVALID_PARAMETER;
  // As with the read, any error of the shared code becomes the one access-failed status, but here
  // without a debug message.
  if (merx_write_ocfx_sb_reg(_HwxMerxHw(Handle), Register, Target, Value) == MERX_SUCCESS)
    return HWX_STATUS_SUCCESS;
  return HWX_STATUS_OCFX_ACCESS_FAILED;
}

// ---------------------------------------------------------------------------
// Receive addresses.

HWX_STATUS _HwxMerxReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress) {
  // The shared code's status as it is: the address held in receive-address
  // entry 0.
  return static_cast<HWX_STATUS>(merx_get_mac_addr(_HwxMerxHw(Handle), MacAddress));
}
