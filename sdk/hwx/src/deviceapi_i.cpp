// The device API. The register, PHY, I2C and analog operations sit on every
// register access of every family, so each is a handle search, one slot test
// and a masked trace that is formatted only when its mask is on.
#include "dispatch_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

constexpr UINT32 kMaskRegisterRead = 0x2;
constexpr UINT32 kMaskRegisterWrite = 0x4;
constexpr UINT32 kMaskPhyRead = 0x80;
constexpr UINT32 kMaskPhyWrite = 0x100;
constexpr UINT32 kMaskEntry = 0x10000;
constexpr UINT32 kMaskEeprom = 0x40000;

// The NVM words of the generic fallbacks.
constexpr UINT32 kMacAddressWord = 0;  // words 0-2
constexpr UINT32 kMacAddressWords = 3;
constexpr UINT32 kPartNumberHighWord = 8;
constexpr UINT32 kPartNumberLowWord = 9;

// The invalid-handle and empty-slot answer of HwxGetPhyAddress: no address.
constexpr HwxSlotRule<UINT32> kNoPhyAddressRule{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

// MAC register traces: successful accesses only.

void TraceRead32(HWX_STATUS status, HWX_REGISTER offset, const UINT32* value) {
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
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskPhyRead, "Read mPHY Register offset 0x%08x = 0x%04x\n", reg, *value);
  else
    HwxMaskedDebugPrint(kMaskPhyRead, "FAILED to read mPHY Register offset 0x%08x\n", reg);
}
void TraceMphyWrite(HWX_STATUS status, HWX_REGISTER reg, UINT32 value, BOOLEAN) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskPhyWrite, "Write mPHY Register offset 0x%08x = 0x%04x\n", reg, value);
  else
    HwxMaskedDebugPrint(kMaskPhyWrite, "FAILED to Write mPHY Register offset 0x%08x\n", reg);
}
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

void TraceEepromRead(HWX_STATUS status, UINT32 word, const UINT16* value) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskEeprom, "Read 0x%04x from word 0x%04x\n", *value, word);
  else
    HwxMaskedDebugPrint(kMaskEeprom, "Read from word %d failed code %08x %s\n", word, status,
                        HwxGetStatusCodeDescription(status));
}

// The MSI-X accessors' check of a valid handle's dword index: 0xC86A0003
// when the adapter has no table, 1 when the dword lies outside it.
HWX_STATUS CheckMsixIndex(HWX_ADAPTER_HANDLE handle, UINT32 dwordIndex) {
  const UINT32 size = HwxGetMsixMemorySize(handle);
  if (size == 0) return HWX_STATUS_NOT_IMPLEMENTED;
  if (UINT64{dwordIndex} * 4 >= size) return HWX_STATUS_INVALID_PARAMETER;
  return HWX_STATUS_SUCCESS;
}

// The part number from NVM words 8 and 9; the status of the read of word 8.
HWX_STATUS ReadPartNumberFromNvm(HWX_ADAPTER_HANDLE handle, UINT32* partNumber) {
  UINT16 high = 0;
  UINT16 low = 0;
  const HWX_STATUS status = HwxReadEeprom16(handle, kPartNumberHighWord, &high);
  HwxReadEeprom16(handle, kPartNumberLowWord, &low);
  *partNumber = UINT32{high} << 16 | low;
  return status;
}

// The LAN MAC address from NVM words 0-2, low byte of each word first; the
// status of the read of the last word.
HWX_STATUS ReadLanMacAddressFromNvm(HWX_ADAPTER_HANDLE handle, UINT8* macAddress) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 i = 0; i < kMacAddressWords; ++i) {
    UINT16 word = 0;
    status = HwxReadEeprom16(handle, kMacAddressWord + i, &word);
    macAddress[2 * i] = static_cast<UINT8>(word);
    macAddress[2 * i + 1] = static_cast<UINT8>(word >> 8);
  }
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// MAC registers.

HWX_STATUS HwxReadMacRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset, UINT32* Value) {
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
  return _HwxDispatchOptionalPointers<&Table::HwxFuncGetRegisterSetAddress, kHwxNoValueRule<void*>>(
      Handle, PhysicalAddress);
}
PORT_ADDR HwxGetRegisterSetIoAddress(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetRegisterSetIoAddress, kHwxNoValueRule<PORT_ADDR>>(Handle);
}
UINT32 HwxGetMsixMemorySize(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetMsixMemorySize, kHwxNoValueRule<UINT32>>(Handle);
}
HWX_STATUS HwxReadMsixMemory32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex, UINT32* Value) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_STATUS status = CheckMsixIndex(Handle, DwordIndex);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxCallSlot<&Table::HwxFuncReadMsixMemory32, kHwxStatusRule>(Handle, DwordIndex, Value);
}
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
HWX_STATUS HwxWriteMphyRegister32(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register, UINT32 Value,
                                  BOOLEAN LineOverride) {
  return _HwxDispatch<&Table::HwxFuncWriteMphyRegister32, kHwxStatusRule, TraceMphyWrite>(
      Handle, Register, Value, LineOverride);
}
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
  return _HwxDispatch<&Table::HwxFuncGetPhyAddress, kNoPhyAddressRule>(Handle);
}
HWX_STATUS HwxGetPhyId(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId) {
  return _HwxDispatch<&Table::HwxFuncGetPhyId, kHwxParameterRule>(Handle, PhyId);
}
HWX_STATUS HwxGetPhyVendor(HWX_ADAPTER_HANDLE Handle, UINT16* Vendor) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__) || Vendor == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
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
HWX_STATUS HwxReadI2CByte(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset, UINT8 DeviceAddress,
                          UINT8* Value) {
  return _HwxDispatch<&Table::HwxFuncReadI2CByte, kHwxStatusRule>(Handle, ByteOffset, DeviceAddress,
                                                                  Value);
}
HWX_STATUS HwxReadI2CCombined(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16* Value,
                              UINT8 DeviceAddress) {
  return _HwxDispatch<&Table::HwxFuncReadI2CCombined, kHwxStatusRule>(Handle, Offset, Value,
                                                                      DeviceAddress);
}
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
// NVM words and the values kept at fixed words.

HWX_STATUS HwxReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value) {
  return _HwxDispatch<&Table::HwxFuncReadEeprom16, kHwxStatusRule, TraceEepromRead>(
      Handle, WordIndex, Value);
}
HWX_STATUS HwxReadPartNumber(HWX_ADAPTER_HANDLE Handle, UINT32* PartNumber) {
  const HWX_STATUS status =
      _HwxDispatch<&Table::HwxFuncReadPartNumber, kHwxStatusRule>(Handle, PartNumber);
  if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  return ReadPartNumberFromNvm(Handle, PartNumber);
}
HWX_STATUS HwxReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                       UINT8* MacAddress) {
  const HWX_STATUS status = _HwxDispatch<&Table::HwxFuncReadMacAddressFromEeprom, kHwxStatusRule>(
      Handle, Type, MacAddress);
  if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  switch (Type) {
    case HWX_MAC_ADDRESS_LAN:
      return ReadLanMacAddressFromNvm(Handle, MacAddress);
    case HWX_MAC_ADDRESS_SAN:
      return HWX_STATUS_FEATURE_NOT_SUPPORTED;
    default:
      return HWX_STATUS_NOT_IMPLEMENTED;
  }
}
BOOLEAN HwxIsEepromSizeWordReadOnly(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncIsEepromSizeWordReadOnly, kHwxFlagOrNotImplementedRule>(
      Handle);
}

// ---------------------------------------------------------------------------
// Link.

BOOLEAN HwxHasLinkChanged(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncHasLinkChanged, kHwxFlagOrNotImplementedRule>(Handle);
}
