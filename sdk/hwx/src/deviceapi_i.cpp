// The device API. The register, PHY, I2C and analog operations sit on every
// register access of every family, so each is a handle search, one slot test
// and a masked trace that is formatted only when its mask is on.
#include <cstring>

#include "dispatch_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "os_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// Each bit selects one kind of trace, so reads and writes can be switched on separately. The mPHY
// and sideband traces share the two PHY bits.
constexpr UINT32 kMaskRegisterRead = 0x2;
constexpr UINT32 kMaskRegisterWrite = 0x4;
constexpr UINT32 kMaskPhyRead = 0x80;
constexpr UINT32 kMaskPhyWrite = 0x100;
constexpr UINT32 kMaskEntry = 0x10000;

// The invalid-handle and empty-slot answer of HwxGetPhyAddress: no address.
constexpr HwxSlotRule<UINT32> kNoPhyAddressRule{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
// HwxGetRxQueueCount: 0 for an invalid handle, one queue for an empty slot.
constexpr HwxSlotRule<UINT32> kRxQueueCountRule{0, 0, 1};
// HwxGetAdapterMsiXInterruptMask: 0 for an invalid handle, the not-implemented
// status in place of the mask for an empty slot.
constexpr HwxSlotRule<UINT32> kNoMsiXInterruptMaskRule{0, 0, HWX_STATUS_NOT_IMPLEMENTED};

// MAC register traces: successful accesses only.

void TraceRead32(HWX_STATUS status, HWX_REGISTER offset, const UINT32* value) {
  // A trace function takes the status first and then the operation's arguments after the handle,
  // in the same order. *value is read only on success, when the family has filled it; the pointer
  // itself is known to be given because _HwxDispatch refuses a NULL before the slot is called.
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskRegisterRead, "Read  MAC Register offset 0x%08x = 0x%08x\n", offset,
                        *value);
}
void TraceRead16(HWX_STATUS status, HWX_REGISTER offset, const UINT16* value) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskRegisterRead, "Read MAC Register (16-bit) offset 0x%08x = 0x%04x\n",
                        offset, *value);
}
void TraceRead8(HWX_STATUS status, HWX_REGISTER offset, const UINT8* value) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskRegisterRead, "Read MAC Register (8-bit) offset 0x%08x = 0x%02x\n",
                        offset, *value);
}
void TraceWrite32(HWX_STATUS status, HWX_REGISTER offset, UINT32 value) {
  // Writes carry the value itself rather than a pointer, so what is printed is what the caller
  // asked to write, not a value read back from the register.
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskRegisterWrite, "Write MAC Register offset 0x%08x = 0x%08x\n", offset,
                        value);
}
void TraceWrite16(HWX_STATUS status, HWX_REGISTER offset, UINT16 value) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskRegisterWrite, "Write MAC Register (16-bit) offset 0x%08x = 0x%04x\n",
                        offset, value);
}
void TraceWrite8(HWX_STATUS status, HWX_REGISTER offset, UINT8 value) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskRegisterWrite, "Write MAC Register (8-bit) offset 0x%08x = 0x%02x\n",
                        offset, value);
}

// PHY, mPHY and sideband traces: the value on success, the register on
// failure.

void TracePhyRead(HWX_STATUS status, HWX_REGISTER reg, const UINT16* value) {
  // Unlike the MAC traces, a failure is printed too, but without the value, since nothing says
  // that the output was written.
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskPhyRead, "Read PHY Register offset 0x%08x = 0x%04x\n", reg, *value);
  else
    HwxMaskedDebugPrint(kMaskPhyRead, "FAILED to read PHY Register offset 0x%08x\n", reg);
}
void TracePhyReadEx(HWX_STATUS status, UINT32 page, HWX_REGISTER reg, const UINT16* value) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskPhyRead, "Read PHY Register page 0x%04x, offset 0x%08x = 0x%04x\n",
                        page, reg, *value);
  else
    HwxMaskedDebugPrint(kMaskPhyRead, "FAILED to read PHY Register page 0x%04x, offset 0x%08x\n",
                        page, reg);
}
void TracePhyWrite(HWX_STATUS status, HWX_REGISTER reg, UINT16 data) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskPhyWrite, "Write PHY Register offset 0x%08x = 0x%04x\n", reg, data);
  else
    HwxMaskedDebugPrint(kMaskPhyWrite, "FAILED to Write PHY Register offset 0x%08x\n", reg);
}
void TracePhyWriteEx(HWX_STATUS status, UINT32 page, HWX_REGISTER reg, UINT16 data) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskPhyWrite, "Write PHY Register page 0x%04x, offset 0x%08x = 0x%04x\n",
                        page, reg, data);
  else
    HwxMaskedDebugPrint(kMaskPhyWrite, "FAILED to Write PHY Register page 0x%04x, offset 0x%08x\n",
                        page, reg);
}
void TraceMphyRead(HWX_STATUS status, HWX_REGISTER reg, const UINT32* value) {
  // %04x sets a minimum width, not a limit: a 32-bit value such as 0x12345678 is still printed in
  // full, while 0x5 becomes 0x0005.
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskPhyRead, "Read mPHY Register offset 0x%08x = 0x%04x\n", reg, *value);
  else
    HwxMaskedDebugPrint(kMaskPhyRead, "FAILED to read mPHY Register offset 0x%08x\n", reg);
}
// The unnamed last parameter is the line override. It has to stay in the signature, because the
// trace receives every argument the slot receives, even one it does not print.
void TraceMphyWrite(HWX_STATUS status, HWX_REGISTER reg, UINT32 value, BOOLEAN) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskPhyWrite, "Write mPHY Register offset 0x%08x = 0x%04x\n", reg, value);
  else
    HwxMaskedDebugPrint(kMaskPhyWrite, "FAILED to Write mPHY Register offset 0x%08x\n", reg);
}
// The unnamed UINT32 is the target, which the message leaves out; two accesses to the same offset
// on different targets therefore look alike in the trace.
void TraceSideBandRead(HWX_STATUS status, HWX_REGISTER reg, UINT32, const UINT32* value) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskPhyRead, "Read SB OCFX Register offset 0x%08x = 0x%08x\n", reg,
                        *value);
  else
    HwxMaskedDebugPrint(kMaskPhyRead, "FAILED to read SB OCFX Register offset 0x%08x\n", reg);
}
void TraceSideBandWrite(HWX_STATUS status, HWX_REGISTER reg, UINT32, UINT32 value) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskPhyWrite, "Written SB OCFX Register offset 0x%08x = 0x%08x\n", reg,
                        value);
  else
    HwxMaskedDebugPrint(kMaskPhyWrite, "FAILED to write SB OCFX Register offset 0x%08x\n", reg);
}

// The MSI-X accessors' check of a valid handle's dword index: 0xC86A0003
// when the adapter has no table, 1 when the dword lies outside it.
HWX_STATUS CheckMsixIndex(HWX_ADAPTER_HANDLE handle, UINT32 dwordIndex) {
  // The size is asked anew on each access, so every MSI-X read or write costs a second dispatch.
  // Both accessors have validated the handle before they come here, so a size of 0 is taken to
  // mean that there is no table.
  const UINT32 size = HwxGetMsixMemorySize(handle);
  if (size == 0) return HWX_STATUS_NOT_IMPLEMENTED;
  // The size is in bytes and the index in dwords. With a size of 256, index 63 starts at byte 252
  // and passes, while 64 starts at 256 and is refused. The product is taken in 64 bits, because in
  // 32 bits an index of 0x40000000 would wrap to 0 and pass.
  if (UINT64{dwordIndex} * 4 >= size) return HWX_STATUS_INVALID_PARAMETER;
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// MAC registers.

HWX_STATUS HwxReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32* Value) {
  // The template arguments fix everything that differs between these wrappers: the slot, the
  // answers to failed checks and the trace. The reads here use kHwxParameterRule and the direct
  // writes kHwxStatusRule, so a changed rule is a change in what callers see on failure.
  return _HwxDispatch<&Table::HwxFuncReadMacRegister32, kHwxParameterRule, TraceRead32>(
      Handle, Offset, Value);
}
HWX_STATUS HwxReadMacRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT16* Value) {
  return _HwxDispatch<&Table::HwxFuncReadMacRegister16, kHwxParameterRule, TraceRead16>(
      Handle, Offset, Value);
}
HWX_STATUS HwxReadMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8* Value) {
  return _HwxDispatch<&Table::HwxFuncReadMacRegister8, kHwxParameterRule, TraceRead8>(
      Handle, Offset, Value);
}
HWX_STATUS HwxWriteMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32 Value) {
  return _HwxDispatch<&Table::HwxFuncWriteMacRegister32, kHwxStatusRule, TraceWrite32>(
      Handle, Offset, Value);
}
HWX_STATUS HwxWriteMacRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT16 Value) {
  return _HwxDispatch<&Table::HwxFuncWriteMacRegister16, kHwxStatusRule, TraceWrite16>(
      Handle, Offset, Value);
}
HWX_STATUS HwxWriteMacRegister8(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT8 Value) {
  return _HwxDispatch<&Table::HwxFuncWriteMacRegister8, kHwxStatusRule, TraceWrite8>(Handle, Offset,
                                                                                     Value);
}
// The indexed accesses name no trace, so the register masks show nothing of them, and read and
// write share one rule, unlike the direct accesses above.
HWX_STATUS HwxReadIndexedMacRegister32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32* Value) {
  return _HwxDispatch<&Table::HwxFuncReadIndexedMacRegister32, kHwxParameterRule>(Handle, Offset,
                                                                                  Value);
}
HWX_STATUS HwxWriteIndexedMacRegister32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value) {
  return _HwxDispatch<&Table::HwxFuncWriteIndexedMacRegister32, kHwxParameterRule>(Handle, Offset,
                                                                                   Value);
}

// ---------------------------------------------------------------------------
// Register windows and the MSI-X table.

void* HwxGetRegisterSetAddress(HWX_ADAPTER_HANDLE Handle, HWX_PHYSICAL_ADDRESS* PhysicalAddress) {
  // PhysicalAddress may be NULL for a caller that wants only the mapped address, so the pointer
  // check is left out and the family receives the NULL as it is.
  return _HwxDispatchOptionalPointers<&Table::HwxFuncGetRegisterSetAddress, kHwxNoValueRule<void*>>(
      Handle, PhysicalAddress);
}
PORT_ADDR HwxGetRegisterSetIoAddress(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetRegisterSetIoAddress, kHwxNoValueRule<PORT_ADDR>>(Handle);
}
UINT32 HwxGetMsixMemorySize(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetMsixMemorySize, kHwxNoValueRule<UINT32>>(Handle);
}
// The checks run in a fixed order: handle, presence of a table, index, then Value. A NULL Value on
// an adapter without a table is therefore answered with 0xC86A0003, not with the parameter error.
// The final call goes straight to the slot because the handle has already been checked.
HWX_STATUS HwxReadMsixMemory32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex, UINT32* Value) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_STATUS status = CheckMsixIndex(Handle, DwordIndex);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxCallSlot<&Table::HwxFuncReadMsixMemory32, kHwxStatusRule>(Handle, DwordIndex, Value);
}
// The same order of checks as the read, with no pointer to test. An index outside the table never
// reaches the family.
HWX_STATUS HwxWriteMsixMemory32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex, UINT32 Value) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_STATUS status = CheckMsixIndex(Handle, DwordIndex);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxCallSlot<&Table::HwxFuncWriteMsixMemory32, kHwxStatusRule>(Handle, DwordIndex, Value);
}

// ---------------------------------------------------------------------------
// PHY, mPHY and sideband registers.

HWX_STATUS HwxReadPhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT16* Value) {
  return _HwxDispatch<&Table::HwxFuncReadPhyRegister16, kHwxStatusRule, TracePhyRead>(
      Handle, Register, Value);
}
// The page is an argument of its own and comes before the register, both here and in the trace.
// Page and register are both passed as plain numbers, so nothing catches a swapped pair unless
// their types differ.
HWX_STATUS HwxReadPhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page, HWX_REGISTER Register,
                                  UINT16* Value) {
  return _HwxDispatch<&Table::HwxFuncReadPhyRegister16Ex, kHwxStatusRule, TracePhyReadEx>(
      Handle, Page, Register, Value);
}
HWX_STATUS HwxWritePhyRegister16(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT16 Data) {
  return _HwxDispatch<&Table::HwxFuncWritePhyRegister16, kHwxStatusRule, TracePhyWrite>(
      Handle, Register, Data);
}
HWX_STATUS HwxWritePhyRegister16Ex(HWX_ADAPTER_HANDLE Handle, UINT32 Page, HWX_REGISTER Register,
                                   UINT16 Data) {
  return _HwxDispatch<&Table::HwxFuncWritePhyRegister16Ex, kHwxStatusRule, TracePhyWriteEx>(
      Handle, Page, Register, Data);
}
HWX_STATUS HwxReadMphyRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT32* Value) {
  return _HwxDispatch<&Table::HwxFuncReadMphyRegister32, kHwxStatusRule, TraceMphyRead>(
      Handle, Register, Value);
}
// LineOverride is passed through to the family untouched; this layer attaches no meaning to it.
HWX_STATUS HwxWriteMphyRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT32 Value,
                                  BOOLEAN LineOverride) {
  return _HwxDispatch<&Table::HwxFuncWriteMphyRegister32, kHwxStatusRule, TraceMphyWrite>(
      Handle, Register, Value, LineOverride);
}
// Target stands between the register and the value in the slot's arguments, and the trace function
// has to keep a place for it there.
HWX_STATUS HwxReadSideBandOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                         UINT32 Target, UINT32* Value) {
  return _HwxDispatch<&Table::HwxFuncReadSideBandOcfxRegister32, kHwxStatusRule, TraceSideBandRead>(
      Handle, Register, Target, Value);
}
HWX_STATUS HwxWriteSideBandOcfxRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                          UINT32 Target, UINT32 Value) {
  return _HwxDispatch<&Table::HwxFuncWriteSideBandOcfxRegister32, kHwxStatusRule,
                      TraceSideBandWrite>(Handle, Register, Target, Value);
}

// ---------------------------------------------------------------------------
// PHY identity and selection.

UINT32 HwxGetPhyAddress(HWX_ADAPTER_HANDLE Handle) {
  // Callers must compare the result with 0xFFFFFFFF before using it as an address, since there is
  // no separate status to tell them that the query failed.
  return _HwxDispatch<&Table::HwxFuncGetPhyAddress, kNoPhyAddressRule>(Handle);
}
HWX_STATUS HwxGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId) {
  return _HwxDispatch<&Table::HwxFuncGetPhyId, kHwxParameterRule>(Handle, PhyId);
}
HWX_STATUS HwxGetPhyVendor(HWX_ADAPTER_HANDLE Handle, UINT16* Vendor) {
  // The handle is checked here because the status of HwxGetPhyId is ignored further down; without
  // this test an invalid handle would come back as success with vendor 0.
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__) || Vendor == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // The zero matters: it is what remains when the id query fails without writing. The vendor is
  // the upper half of the id, so 0x12345678 gives 0x1234.
  UINT32 phyId = 0;
  HwxGetPhyId(Handle, &phyId);  // an unknown PHY reads as vendor 0
  *Vendor = static_cast<UINT16>(phyId >> 16);
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS HwxGetPhyFirmwareVersion(HWX_ADAPTER_HANDLE Handle, UINT16* Version) {
  return _HwxDispatch<&Table::HwxFuncGetPhyFirmwareVersion, kHwxParameterRule>(Handle, Version);
}
HWX_STATUS HwxSetPhyAddress(HWX_ADAPTER_HANDLE Handle, UINT32 PhyAddress) {
  return _HwxDispatch<&Table::HwxFuncSetPhyAddress, kHwxStatusRule>(Handle, PhyAddress);
}
HWX_STATUS HwxSetPhyDevice(HWX_ADAPTER_HANDLE Handle, UINT32 PhyId) {
  return _HwxDispatch<&Table::HwxFuncSetPhyDevice, kHwxStatusRule>(Handle, PhyId);
}

// ---------------------------------------------------------------------------
// mPHY modes.

HWX_STATUS HwxSetMphyGbeMode(HWX_ADAPTER_HANDLE Handle) {
  // The entry trace comes before any check, so it appears even when the handle turns out to be
  // invalid or the slot empty. It shows that the call was made, not that the mode was set. The two
  // calls below work the same way.
  HwxMaskedDebugPrint(kMaskEntry, "Enter HwxSetMphyGbeMode function\n");
  return _HwxDispatch<&Table::HwxFuncSetMphyGbeMode, kHwxParameterRule>(Handle);
}
HWX_STATUS HwxSetMphyTolvarMode(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kMaskEntry, "Enter HwxSetMphyTolvarMode function\n");
  return _HwxDispatch<&Table::HwxFuncSetMphyTolvarMode, kHwxParameterRule>(Handle);
}
HWX_STATUS HwxSetMphyLoopbackInTolvarMode(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kMaskEntry, "Enter HwxSetMphyLoopbackInTolvarMode function\n");
  return _HwxDispatch<&Table::HwxFuncSetMphyLoopbackInTolvarMode, kHwxParameterRule>(Handle);
}

// ---------------------------------------------------------------------------
// I2C devices and analog registers.

HWX_STATUS HwxReadI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8* Value) {
  return _HwxDispatch<&Table::HwxFuncReadI2CEeprom8, kHwxStatusRule>(Handle, ByteOffset, Value);
}
HWX_STATUS HwxWriteI2CEeprom8(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 Value) {
  return _HwxDispatch<&Table::HwxFuncWriteI2CEeprom8, kHwxStatusRule>(Handle, ByteOffset, Value);
}
// The device address comes before the value here, but after it in the combined accesses. Integer
// arguments convert silently, so a swapped pair in a write compiles without an error.
HWX_STATUS HwxReadI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                          UINT8* Value) {
  return _HwxDispatch<&Table::HwxFuncReadI2CByte, kHwxStatusRule>(Handle, ByteOffset, DeviceAddress,
                                                                  Value);
}
// Offset and value are 16 bits wide, against 8 in the byte accesses. Value is not the last
// argument, but the pointer check covers every position, so a NULL is still refused.
HWX_STATUS HwxReadI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16* Value,
                              UINT8 DeviceAddress) {
  return _HwxDispatch<&Table::HwxFuncReadI2CCombined, kHwxStatusRule>(Handle, Offset, Value,
                                                                      DeviceAddress);
}
// The variant for a chosen MDIO port has a slot of its own. A family that fills only the plain
// byte read does not get this one with it; no fallback connects the two.
HWX_STATUS HwxReadI2CByteByMdioPort(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset,
                                    UINT8 DeviceAddress, UINT8 MdioPort, UINT8* Value) {
  return _HwxDispatch<&Table::HwxFuncReadI2CByteByMdioPort, kHwxStatusRule>(
      Handle, ByteOffset, DeviceAddress, MdioPort, Value);
}
HWX_STATUS HwxWriteI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                           UINT8 Value) {
  return _HwxDispatch<&Table::HwxFuncWriteI2CByte, kHwxStatusRule>(Handle, ByteOffset,
                                                                   DeviceAddress, Value);
}
HWX_STATUS HwxWriteI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16 Value,
                               UINT8 DeviceAddress) {
  return _HwxDispatch<&Table::HwxFuncWriteI2CCombined, kHwxStatusRule>(Handle, Offset, Value,
                                                                       DeviceAddress);
}
HWX_STATUS HwxReadAnalogReg8(HWX_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register,
                             UINT8* Value) {
  return _HwxDispatch<&Table::HwxFuncReadAnalogReg8, kHwxStatusRule>(Handle, Page, Register, Value);
}
HWX_STATUS HwxWriteAnalogReg8(HWX_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register,
                              UINT8 Value) {
  return _HwxDispatch<&Table::HwxFuncWriteAnalogReg8, kHwxStatusRule>(Handle, Page, Register,
                                                                      Value);
}

// ---------------------------------------------------------------------------
// Link.

BOOLEAN HwxHasLinkChanged(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncHasLinkChanged, kHwxFlagOrNotImplementedRule>(Handle);
}
// An empty slot counts as one queue, so a result of 0 points to an invalid handle or to a family
// that reported 0 itself.
UINT32 HwxGetRxQueueCount(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetRxQueueCount, kRxQueueCountRule>(Handle);
}
// A NULL Type is not stopped here but handed to the family, whose answer is returned.
// HwxGetPhyLayerTypeString relies on this call and treats every status except success as an
// unknown layer.
HWX_STATUS HwxGetSupportedPhysicalLayerType(HWX_ADAPTER_HANDLE Handle,
                                            HWX_PHYSICAL_LAYER_TYPE* Type) {
  return _HwxDispatchOptionalPointers<&Table::HwxFuncGetSupportedPhysicalLayerType,
                                      kHwxParameterRule>(Handle, Type);
}

// ---------------------------------------------------------------------------
// Interrupts.

HWX_STATUS HwxStartInterruptThrottleTimer(HWX_ADAPTER_HANDLE Handle, UINT32 Vector,
                                          UINT32 TimerValue) {
  return _HwxDispatch<&Table::HwxFuncStartInterruptThrottleTimer, kHwxStatusRule>(Handle, Vector,
                                                                                  TimerValue);
}
// The status and the mask share one return value, so a caller has to rule out 0xC86A0003 before
// treating the bits as interrupt vectors.
UINT32 HwxGetAdapterMsiXInterruptMask(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetAdapterMsiXInterruptMask, kNoMsiXInterruptMaskRule>(Handle);
}
HWX_STATUS HwxGetMsiCapabilities(HWX_ADAPTER_HANDLE Handle, UINT32* CapabilityOffset,
                                 BOOLEAN* Present) {
  // The pointers are tested before the handle, so a NULL output gives the parameter error even
  // when the handle is invalid too.
  if (CapabilityOffset == nullptr || Present == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = _HwxDispatch<&Table::HwxFuncGetMsiCapabilities, kHwxStatusRule>(
      Handle, CapabilityOffset, Present);
  // An adapter without this query is described as having no capability, so the outputs are defined
  // although the status is still 0xC86A0003. After any other failure they hold whatever the caller
  // or the family left in them.
  if (status == HWX_STATUS_NOT_IMPLEMENTED) {
    *CapabilityOffset = 0;
    *Present = FALSE;
  }
  return status;
}
HWX_STATUS HwxGetMsiXCapabilities(HWX_ADAPTER_HANDLE Handle, UINT32* InterruptMask,
                                  HWX_PHYSICAL_ADDRESS* TableBarAddress, UINT32* TableOffset,
                                  UINT32* CapabilityOffset, BOOLEAN* Present) {
  const HWX_STATUS status = _HwxDispatch<&Table::HwxFuncGetMsiXCapabilities, kHwxParameterRule>(
      Handle, InterruptMask, TableBarAddress, TableOffset, CapabilityOffset, Present);
  // Writing through the five pointers is possible without a test of their own: _HwxDispatch
  // refuses a missing one with the rule's answer, and 0xC86A0003 arises only past that check, from
  // an empty slot or the family.
  if (status == HWX_STATUS_NOT_IMPLEMENTED) {
    *InterruptMask = 0;
    *TableBarAddress = 0;
    *TableOffset = 0;
    *CapabilityOffset = 0;
    *Present = FALSE;
  }
  return status;
}

// ---------------------------------------------------------------------------
// Virtual functions.

// Locations NULL is the counting call, which the family answers.
HWX_STATUS HwxScanForEnabledVirtualDevices(HWX_ADAPTER_HANDLE Handle,
                                           HWX_DEVICE_LOCATION* Locations, UINT32* Count) {
  // Count needs its own test because the dispatch used here checks no pointers, which is what lets
  // a NULL Locations through. As this test comes first, a NULL Count is reported ahead of an
  // invalid handle.
  if (Count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxDispatchOptionalPointers<&Table::HwxFuncScanForEnabledVirtualDevices,
                                      kHwxParameterRule>(Handle, Locations, Count);
}

// ---------------------------------------------------------------------------
// Offload parameters.

BOOLEAN HwxIsOffloadCapable(HWX_ADAPTER_HANDLE Handle, UINT32 Mask) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return FALSE;
  // Every bit of Mask has to be supported, not just one: with 0x1 supported, a mask of 0x3 gives
  // FALSE. A mask of 0 asks for nothing and is TRUE for any valid handle.
  return (_HwxHandleToStructurePtr(Handle)->OffloadInfo.SupportedOffload & Mask) == Mask;
}
HWX_STATUS HwxSetTsoParams(HWX_ADAPTER_HANDLE Handle, const HWX_TSO_INFO* TsoInfo) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__) || TsoInfo == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // The whole structure is copied into the adapter's record, replacing all earlier settings, so a
  // caller changing one field must supply the others as well. No slot is called; this step only
  // stores the values.
  _HwxHandleToStructurePtr(Handle)->TsoInfo = *TsoInfo;
  return HWX_STATUS_SUCCESS;
}
UINT32 HwxGetIpSecMaxSecurityAssociations(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetIpSecMaxSaCount, kHwxNoValueRule<UINT32>>(Handle);
}
// Stores the IPsec settings in the adapter's record while keeping the association table in memory
// that the record holds. The table is allocated on the first call and reused afterwards, so a
// caller's own table is copied and need not outlive the call.
HWX_STATUS HwxSetIpSecParams(HWX_ADAPTER_HANDLE Handle, const HWX_IPSEC_INFO* IpSecInfo) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__) || IpSecInfo == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(Handle);
  // The size follows from the family's maximum, not from the number of associations in use. A
  // caller that supplies SaInfo must therefore provide that many entries, because the copy below
  // reads all of them.
  const UINT32 bytes = HwxGetIpSecMaxSecurityAssociations(Handle) * sizeof(HWX_IPSEC_SA_INFO);
  HWX_IPSEC_SA_INFO* table = adapter->IpSecInfo.SaInfo;
  // An existing table is reused without a size check, which relies on the family's maximum staying
  // the same between calls. If the allocation fails, the function returns before the record is
  // changed, so the earlier settings remain.
  if (table == nullptr) {
    table = static_cast<HWX_IPSEC_SA_INFO*>(_HwxAllocateMemory(bytes, __FILE__, __LINE__));
    if (table == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // This assignment also overwrites SaInfo with the caller's pointer, so the next line has to put
  // the record's own table back. Without it the table would be lost and the record would point
  // into the caller's memory.
  adapter->IpSecInfo = *IpSecInfo;
  adapter->IpSecInfo.SaInfo = table;
  // A NULL SaInfo updates the other settings only and leaves the contents of the table as they
  // were.
  if (IpSecInfo->SaInfo != nullptr) std::memcpy(table, IpSecInfo->SaInfo, bytes);
  return HWX_STATUS_SUCCESS;
}
