// The 10G family's flash.
#include "module3/merx_flash.h"

#include <algorithm>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwxflash.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_hostif.h"
#include "module3/merx_i.h"
#include "module3/merx_t315.h"
#include "module3/module3.h"
#include "slotfill_i.h"
#include "slots_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// The register that tells whether the flash window follows the register
// window in BAR 0, the bits that say so, the window's offset in BAR 0, and
// the register's field with the window's size: 64 KB << the field, less the
// register window's share when the whole-window bit is clear.
struct FlashWindowRule {
  HWX_REGISTER Register;
  UINT32 PresentBits;
  // The offset also serves as the register window's share: the registers fill BAR 0 from its start
  // up to here, so WindowSize subtracts this same number.
  UINT64 Offset;
  merx_field_mask SizeField;
  UINT32 WholeWindowBit;
};
// Used for every type outside the T315 family that reaches WindowRule, so the T314 shares it with
// the T312. The flash begins 128 KB into BAR 0.
constexpr FlashWindowRule kT312Window = {MERX_FLASH_WINDOW_T312, MERX_FLASH_WINDOW_T312_PRESENT,
                                         0x20000, MERX_FLASH_WINDOW_T312_SIZE,
                                         MERX_FLASH_WINDOW_T312_WHOLE};
constexpr FlashWindowRule kT315Window = {MERX_BARCTRL_T315, MERX_BARCTRL_T315_PRESENT, 0x40000,
                                         MERX_BARCTRL_T315_SIZE, MERX_BARCTRL_T315_WHOLE};

// The T311 has no rule of its own and would get the T312's here, so FlashAddress and WindowSize
// deal with it before they ask.
const FlashWindowRule& WindowRule(HWX_MAC_TYPE type) {
  return MerxIsT315Family(type) ? kT315Window : kT312Window;
}

// The T311's flash window is its second memory resource.
constexpr UINT32 kT311FlashResource = 1;

// Window and flash sizes: 64 KB << a 3-bit field.
constexpr UINT32 kSizeUnit = 0x10000;
// The first window mapped, to identify the part.
constexpr UINT32 kProbeWindow = 0x5555;

// 10,000 polls 100 microseconds apart: the grant is awaited for about one second.
constexpr UINT32 kGrantPolls = 10000;
constexpr UINT32 kGrantPollMicroseconds = 100;

// The T314's register-level erase.
constexpr UINT32 kWholePart = 0xFFFFFFFF;
constexpr UINT32 kSectorBytes = 0x1000;
// 512 sectors of 4 KB cover 2 MB; the highest sector number accepted is 511.
constexpr UINT32 kSectors = 512;
// With 1 ms between polls an erase may take about 100 seconds before it counts as failed. The
// limit is the same for one sector and for the whole part.
constexpr UINT32 kErasePolls = 100000;
constexpr UINT32 kErasePollMilliseconds = 1;
constexpr UINT32 kSectorsPerOwnership = 4;
constexpr UINT32 kOwnershipPauseMilliseconds = 5;

// The T314's flash ownership.
constexpr UINT32 kOwnershipTries = 10;
// Ten tries at this distance make a caller wait up to about 8 seconds for a part that stays busy
// or owned.
constexpr UINT32 kOwnershipRetryMilliseconds = 800;

constexpr UINT16 kNoFlashId = 0xFFFF;

// The firmware's flash information: its identification bytes are valid when
// bit 7 of the bank byte is set.
constexpr UINT8 kJedecBankValid = 0x80;

bool IsValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__) != FALSE;
}

// The offset of FLA differs between generations, so it is looked up in the hardware's table of
// per-type values. Eec does the same for EEC.
HWX_REGISTER Fla(HWX_ADAPTER_STRUCTURE* adapter) {
  return merx_mval(_HwxMerxHw(adapter), MERX_MVALS_FLA);
}
HWX_REGISTER Eec(HWX_ADAPTER_STRUCTURE* adapter) {
  return merx_mval(_HwxMerxHw(adapter), MERX_MVALS_EEC);
}

// Read, change, write back: the other bits of FLA keep their values, so the request bit can change
// without disturbing the serial lines.
void SetFlaBits(HWX_ADAPTER_STRUCTURE* adapter, UINT32 bits, bool set) {
  const UINT32 fla = _HwxReadMacReg(adapter, Fla(adapter));
  hwxdev::HwxWriteMacRegister32(adapter, Fla(adapter), set ? fla | bits : fla & ~bits);
}

// Gives 0 when there is no window, which callers take as "no flash". With BAR 0 at 0xF0000000, a
// T312 whose present bits show gives 0xF0020000 and a T315 gives 0xF0040000.
UINT64 FlashAddress(HWX_ADAPTER_STRUCTURE* adapter, const HWX_DEVICE* device) {
  if (adapter->HwxMacType == HWX_MAC_TYPE_MERX_T311)
    return HwxGetMemoryResource(device, kT311FlashResource, HWX_IO_TYPE_MEM);
  const FlashWindowRule& rule = WindowRule(adapter->HwxMacType);
  // One present bit is enough: the result is 0 only when all of the rule's bits are clear.
  if ((_HwxReadMacReg(adapter, rule.Register) & rule.PresentBits) == 0) return 0;
  return adapter->HardwarePhysicalAddress + rule.Offset;
}

// ---------------------------------------------------------------------------
// Flash ownership and the serial lines.

HWX_STATUS AcquireOwnership(HWX_ADAPTER_STRUCTURE* adapter, BOOLEAN write) {
  // Goes through the adapter's function table, so each generation's own ownership routine runs. An
  // empty slot shows up as HWX_STATUS_NOT_IMPLEMENTED, which TakeLines accepts and the
  // register-level erase does not.
  return _HwxCallSlot<&Table::HwxFuncAcquireFlashOwnership, kHwxStatusRule>(adapter, write);
}
void ReleaseOwnership(HWX_ADAPTER_STRUCTURE* adapter) {
  // The status is dropped: a family without ownership has nothing to release, and the callers have
  // their own result to report.
  _HwxCallSlot<&Table::HwxFuncReleaseFlashOwnership, kHwxStatusRule>(adapter);
}

// Flash ownership for reading (a family without ownership has nothing to
// take), then the grant of the lines, which are left idle: the part
// deselected, data in and clock low. Without the grant everything taken is
// given back and the lines are not touched.
HWX_STATUS TakeLines(HWX_ADAPTER_STRUCTURE* adapter) {
  const HWX_STATUS owned = AcquireOwnership(adapter, FALSE);
  if (owned != HWX_STATUS_SUCCESS && owned != HWX_STATUS_NOT_IMPLEMENTED) return owned;
  // The request follows the ownership and is withdrawn before it, so FLA's request bit is set only
  // by a holder of the flash.
  SetFlaBits(adapter, MERX_FLA_REQ, true);
  if (!merx_poll_reg(_HwxMerxHw(adapter),
                     {Fla(adapter), MERX_FLA_GNT, MERX_FLA_GNT, kGrantPolls,
                      merx_usec(kGrantPollMicroseconds), merx_poll_order::kReadThenWait})) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "The flash lines were not granted\n");
    // Undone in the reverse order of taking, the same two steps as GiveLinesBack. The caller gets
    // a timeout and must not call GiveLinesBack as well.
    SetFlaBits(adapter, MERX_FLA_REQ, false);
    ReleaseOwnership(adapter);
    return HWX_STATUS_TIMEOUT;
  }
  _HwxSerialFlashSetCS(adapter, TRUE);
  _HwxSerialFlashSetSI(adapter, FALSE);
  _HwxSerialFlashLowerClock(adapter);
  return HWX_STATUS_SUCCESS;
}

// The counterpart of a successful TakeLines. The request goes first, so that the lines are free by
// the time another owner can come in.
void GiveLinesBack(HWX_ADAPTER_STRUCTURE* adapter) {
  SetFlaBits(adapter, MERX_FLA_REQ, false);
  ReleaseOwnership(adapter);
}

// A core serial operation on lines held for its whole run.
template <auto Operation, typename... Args>
HWX_STATUS WithLines(HWX_ADAPTER_HANDLE handle, Args... args) {
  return _HwxWithHeldFlashLines<Operation, TakeLines, GiveLinesBack>(handle, args...);
}

// ---------------------------------------------------------------------------
// Sizes.

UINT32 SizeOfField(UINT32 value, merx_field_mask field) {
  // A 3-bit field gives 64 KB for 0, 512 KB for 3 (0x10000 << 3 = 0x80000) and 8 MB for 7.
  return kSizeUnit << merx_get_field(value, field);
}

// Less the register window's share when the window is not the flash's alone.
UINT32 LessSharedPart(UINT32 size, bool whole, UINT64 shared) {
  // A 512 KB window that shares 128 KB with the registers leaves 0x80000 - 0x20000 = 0x60000
  // bytes. A size not above the share is returned as it is, so the subtraction cannot wrap or give
  // 0.
  return !whole && size > shared ? static_cast<UINT32>(size - shared) : size;
}

UINT16 ReadNvmWord(HWX_ADAPTER_HANDLE handle, UINT32 word) {
  // Starts at 0 because the status of the read is not passed on. A size field of 0 then stands for
  // the smallest size, 64 KB.
  UINT16 value = 0;
  hwxdev::HwxReadEeprom16(handle, word, &value);
  return value;
}

// The NVM word that holds the flash size field and the whole-window bit: the
// PCIe section's flash configuration.
UINT16 NvmFlashSizeWord(HWX_ADAPTER_HANDLE handle) {
  // Two reads: the pointer word gives the section's start, and the flash configuration lies at a
  // fixed distance from it. The section may therefore move within the NVM.
  return ReadNvmWord(handle, ReadNvmWord(handle, MERX_NVM_PCIE_PTR) + MERX_NVM_PCIE_FLASH_CONFIG);
}

// The T311's window: 64 KB, or what a valid NVM gives.
UINT32 T311WindowSize(HWX_ADAPTER_HANDLE handle) {
  // The checksum comes first, so that a size from a corrupted NVM is not used to map the window.
  if (hwxdev::HwxValidateEepromChecksum(handle) != HWX_STATUS_SUCCESS) return kSizeUnit;
  return SizeOfField(NvmFlashSizeWord(handle), MERX_NVM_FLASH_SIZE);
}

// The window the controller shows, in bytes.
UINT32 WindowSize(HWX_ADAPTER_STRUCTURE* adapter) {
  // The T311 has no window register to ask, so its size comes from the NVM. For the others the
  // register shows what the controller really decodes, which may differ from the answer of
  // _HwxIMerxGetEepromFlashSize.
  if (adapter->HwxMacType == HWX_MAC_TYPE_MERX_T311) return T311WindowSize(adapter);
  const FlashWindowRule& rule = WindowRule(adapter->HwxMacType);
  // Read once, so that the size and the whole-window bit come from the same state of the register.
  const UINT32 value = _HwxReadMacReg(adapter, rule.Register);
  return LessSharedPart(SizeOfField(value, rule.SizeField), (value & rule.WholeWindowBit) != 0,
                        rule.Offset);
}

// UsableFlashSize must still hold the length that Map stored, since it is handed on as the length
// to unmap. Change it only after this call.
void Unmap(HWX_FLASH_INFORMATION& info) {
  HwxUnmapAddress(info.MappedFlashAddress, info.FlashAddress, info.UsableFlashSize);
  info.MappedFlashAddress = nullptr;
  info.UsableFlashSize = 0;
}

// Maps length bytes of the window; UsableFlashSize becomes the mapped length
// (0 when the mapping fails).
void Map(HWX_FLASH_INFORMATION& info, UINT32 length) {
  // The length goes in by address, so what the mapping call leaves there, not what was asked for,
  // is recorded as usable.
  if (HwxMmapAddress(&info.MappedFlashAddress, info.FlashAddress, &length) != HWX_STATUS_SUCCESS) {
    info.MappedFlashAddress = nullptr;
    length = 0;
  }
  info.UsableFlashSize = length;
}

// The T315 family's flash programming mode; the earlier generations' part
// is always the host's to program.
HWX_FLASH_MODE Mode(HWX_ADAPTER_STRUCTURE* adapter) {
  return MerxIsT315Family(adapter->HwxMacType) ? _HwxT315GetFlashProgrammingMode(adapter)
                                               : HWX_UNPROTECTED_FLASH_MODE;
}

// Identification: by the firmware where it keeps the part from the host,
// else through the serial lines, held for all its commands.
HWX_STATUS IdentifyPart(HWX_ADAPTER_STRUCTURE* adapter, HWX_FLASH_MODE mode) {
  // The T315EM_a takes this way in every mode; the rest of the family only in protected mode. No
  // serial line is touched here, so none is taken.
  if (MerxIsT315Family(adapter->HwxMacType) &&
      (mode == HWX_PROTECTED_FLASH_MODE || adapter->HwxMacType == HWX_MAC_TYPE_MERX_T315EM_A))
    return _HwxT315GetSecuredFlashId(adapter);
  // The holder lives until the function returns, so the lines stay taken across the whole
  // identification and are given back after its last command.
  const HwxHeldFlashLines lines(adapter, TakeLines, GiveLinesBack);
  if (lines.status() != HWX_STATUS_SUCCESS) return lines.status();
  return _HwxSerialGetFlashInformation(adapter);
}

// The flash queries identify the part first.
HWX_STATUS Identified(HWX_ADAPTER_HANDLE handle) {
  // The status is not used here: the lookup below judges the ID that the call left in FlashInfo.
  // Without the flash init flag that ID is 0xFFFF.
  _HwxMerxMapAndIdFlash(handle);
  return _HwxLookupFlashChipIdAndStatus(handle->FlashInfo.FlashId, nullptr);
}

HWX_STATUS SetFlashWrites(HWX_ADAPTER_HANDLE handle, UINT32 field) {
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The whole write-enable field is cleared before the new value goes in, because OR alone could
  // mix the enable and disable values. EEC's other bits are kept.
  const UINT32 eec = _HwxReadMacReg(handle, Eec(handle));
  hwxdev::HwxWriteMacRegister32(handle, Eec(handle), (eec & ~MERX_EEC_FWE) | field);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// Has to run before _HwxMerxMapAndIdFlash, which maps from the address stored here and reports no
// flash while it is 0.
HWX_STATUS _HwxMerxStoreFlashAddress(HWX_ADAPTER_STRUCTURE* adapter, const HWX_DEVICE* device) {
  const UINT64 address = FlashAddress(adapter, device);
  adapter->FlashInfo.FlashAddress = address;
  HwxMaskedDebugPrint((HWX_DEBUG_MASK_FLASH | HWX_DEBUG_MASK_ADAPTER_ATTACH),
                      "Flash Physical Address: %08X'%08X\n", static_cast<UINT32>(address >> 32),
                      static_cast<UINT32>(address));
  return address == 0 ? HWX_STATUS_NO_FLASH : HWX_STATUS_SUCCESS;
}

void _HwxMerxSetFlashDetectRegisters(HWX_ADAPTER_STRUCTURE* adapter) {
  HWX_SERIAL_FLASH_OFFSETS& offsets = adapter->FlashInfo.SerialFlashOffsets;
  // Cleared as a whole first, so members not set below hold zero and nothing remains of an earlier
  // description.
  offsets = HWX_SERIAL_FLASH_OFFSETS{};
  offsets.FlashClockRegister = {Fla(adapter), MERX_FLA_SCK, MERX_FLA_CS};
  offsets.FlashDataRegister = {Fla(adapter), MERX_FLA_SI, MERX_FLA_SO,
                               static_cast<UINT8>(merx_field_shift(MERX_FLA_SO))};
  // The core's engine calls these two around its transactions, so code that goes through it
  // reaches the lines by the same TakeLines and GiveLinesBack as WithLines.
  offsets._HwxEnableSerialFlashInterface = _HwxMerxSerialFlashEnableBitInterface;
  offsets._HwxDisableSerialFlashInterface = _HwxMerxSerialFlashDisableBitInterface;
}

void _HwxMerxSerialFlashEnableBitInterface(HWX_ADAPTER_STRUCTURE* adapter) { TakeLines(adapter); }

void _HwxMerxSerialFlashDisableBitInterface(HWX_ADAPTER_STRUCTURE* adapter) {
  GiveLinesBack(adapter);
}

// Works in two mappings. A small window is mapped while the part is identified and is then
// dropped; the real one follows, as long as the part and the controller's window allow. Calling it
// again is cheap once it has succeeded, which is why the queries below simply call it each time.
HWX_STATUS _HwxMerxMapAndIdFlash(HWX_ADAPTER_STRUCTURE* adapter) {
  HWX_FLASH_INFORMATION& info = adapter->FlashInfo;
  // The record is filled in as "no flash" rather than left alone, so queries that read FlashInfo
  // afterwards find sizes of 0 and the ID 0xFFFF.
  if ((adapter->InitFlags & HWX_INIT_FLAG_FLASH) == 0) {
    info.ActualFlashSize = 0;
    info.UsableFlashSize = 0;
    info.FlashId = kNoFlashId;
    info.FlashChipInfo.FlashId = kNoFlashId;
    info.FlashWritePercentage = 0;
    return HWX_STATUS_NO_FLASH;
  }
  // A mapping left in place means an earlier call finished. This is the normal state for the
  // earlier generations and for a blank T315-family part.
  if (info.MappedFlashAddress != nullptr) return HWX_STATUS_SUCCESS;
  const HWX_FLASH_MODE mode = Mode(adapter);
  // A T315-family part that the firmware serves stays unmapped once known.
  if (MerxIsT315Family(adapter->HwxMacType) && mode != HWX_NO_FLASH_DETECTED &&
      info.UsableFlashSize != 0)
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint((HWX_DEBUG_MASK_FLASH | HWX_DEBUG_MASK_ADAPTER_ATTACH),
                      "Flash Address: %08X'%08X\n", static_cast<UINT32>(info.FlashAddress >> 32),
                      static_cast<UINT32>(info.FlashAddress));
  if (info.FlashAddress == 0) return HWX_STATUS_NO_FLASH;

  Map(info, kProbeWindow);
  const HWX_STATUS identified = IdentifyPart(adapter, mode);
  HwxMaskedDebugPrint((HWX_DEBUG_MASK_FLASH | HWX_DEBUG_MASK_ADAPTER_ATTACH),
                      "Flash ID: %04X Size: %08X\n", info.FlashId, info.ActualFlashSize);
  _HwxMerxSetFlashOpcodesInRegisterSet(adapter);
  // The status is examined only after the probe window is gone. Left mapped after a failure, it
  // would make the next call return success at the check for an existing mapping; this way the
  // next call tries again.
  Unmap(info);
  if (identified != HWX_STATUS_SUCCESS) return identified;

  const UINT32 window = WindowSize(adapter);
  if (window < info.ActualFlashSize)
    HwxMaskedDebugPrint((HWX_DEBUG_MASK_FLASH | HWX_DEBUG_MASK_ADAPTER_ATTACH),
                        "Physical flash size is larger than EEPROM setting - setting flash size "
                        "to %d\n",
                        static_cast<int>(window));
  info.FlashWritePercentage = 0;
  // The smaller of the two is mapped. A 1 MB part behind a window of 0x60000 bytes gives 0x60000
  // usable bytes, while ActualFlashSize keeps the full 1 MB.
  Map(info, std::min(window, info.ActualFlashSize));
  // These parts keep their mapping and their present functions. A blank part is not served by the
  // firmware, so the window stays its way in.
  if (!MerxIsT315Family(adapter->HwxMacType) || mode == HWX_BLANK_FLASH_MODE)
    return HWX_STATUS_SUCCESS;
  // From here on the part is reached through the firmware.
  _HwxT315InitFlashFunctions(adapter);
  Unmap(info);
  // Must follow Unmap, which needs the mapped length and then zeroes the field. The firmware
  // reaches the whole part, so the window no longer limits the size. A size other than 0 without a
  // mapping also marks the part as known for later calls.
  info.UsableFlashSize = info.ActualFlashSize;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetFlashOpcodesInRegisterSet(HWX_ADAPTER_STRUCTURE* adapter) {
  const HWX_FLASH_CHIP_INFORMATION& chip = adapter->FlashInfo.FlashChipInfo;
  // The comparison relies on the MAC types being numbered in order of generation: up to the T312
  // the controller gets the large-sector opcode, from the T314 on the small-sector one.
  const UINT8 sectorErase =
      adapter->HwxMacType <= HWX_MAC_TYPE_MERX_T312 ? chip.LargeSectorErase : chip.SmallSectorErase;
  // Chip erase goes in bits 8-15 and sector erase in bits 0-7: opcodes 0xC7 and 0x20 give 0xC720.
  // Widening before the shift keeps the arithmetic unsigned.
  const UINT32 flop = UINT32{chip.ChipErase} << 8 | sectorErase;
  if (_HwxReadMacReg(adapter, MERX_FLOP) == flop) return HWX_STATUS_SUCCESS;
  hwxdev::HwxWriteMacRegister32(adapter, MERX_FLOP, flop);
  HwxMaskedDebugPrint((HWX_DEBUG_MASK_FLASH | HWX_DEBUG_MASK_ADAPTER_ATTACH),
                      "Wrote %X to FLOP register\n", flop);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Queries and write enable.

HWX_STATUS _HwxMerxGetFlashChipId(HWX_ADAPTER_HANDLE Handle, UINT16* ChipId) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (ChipId == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Identification must come before the copy, as it fills the field. The output is written even
  // when the status is a failure, so callers have to look at the status.
  const HWX_STATUS status = Identified(Handle);
  *ChipId = Handle->FlashInfo.FlashId;
  return status;
}

// Answers the usable size, not the part's physical one: the mapped length where the window is
// used, the whole part where the firmware serves it.
HWX_STATUS _HwxMerxGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = Identified(Handle);
  *Size = Handle->FlashInfo.UsableFlashSize;
  return status;
}

// The caller gets a copy of the record as it stands now. The mapped address in it is good only
// while the adapter keeps that mapping.
HWX_STATUS _HwxMerxGetFlashInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_INFORMATION* Info) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Info == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = Identified(Handle);
  *Info = Handle->FlashInfo;
  return status;
}

HWX_STATUS _HwxMerxGetFlashAddress(HWX_ADAPTER_HANDLE Handle, void** VirtualAddress,
                                   HWX_PHYSICAL_ADDRESS* PhysicalAddress) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (VirtualAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _HwxMerxMapAndIdFlash(Handle);
  const HWX_FLASH_INFORMATION& info = Handle->FlashInfo;
  // Both are checked because a part served by the firmware has a usable size but no mapping; it
  // has no address to give and counts as no flash here.
  if (info.UsableFlashSize == 0 || info.MappedFlashAddress == nullptr) return HWX_STATUS_NO_FLASH;
  *VirtualAddress = info.MappedFlashAddress;
  if (PhysicalAddress != nullptr) *PhysicalAddress = info.FlashAddress;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxEnableFlashWrites(HWX_ADAPTER_HANDLE Handle) {
  return SetFlashWrites(Handle, MERX_EEC_FWE_EN);
}

// Nothing counts the enables: the field is simply replaced, so one call here ends any number of
// earlier enables.
HWX_STATUS _HwxMerxDisableFlashWrites(HWX_ADAPTER_HANDLE Handle) {
  return SetFlashWrites(Handle, MERX_EEC_FWE_DIS);
}

// Asks the settings, not the part, and does not identify or map anything. Where the size field and
// the whole-window bit are kept depends on the generation, hence the branches.
UINT32 _HwxIMerxGetEepromFlashSize(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return 0;
  const HWX_MAC_TYPE type = Handle->HwxMacType;
  if (type == HWX_MAC_TYPE_MERX_T311) return T311WindowSize(Handle);
  if (type == HWX_MAC_TYPE_MERX_T312) {
    if (hwxdev::HwxValidateEepromChecksum(Handle) != HWX_STATUS_SUCCESS) return kSizeUnit;
    // On the T312 one word holds both the size and the whole-window bit. A field of 2 gives
    // 0x40000, less 0x20000 for the registers when the bit is clear, so 0x20000 bytes.
    const UINT16 word = NvmFlashSizeWord(Handle);
    return LessSharedPart(SizeOfField(word, MERX_NVM_FLASH_SIZE),
                          (word & MERX_NVM_FLASH_WHOLE_WINDOW) != 0, kT312Window.Offset);
  }
  // From the T314 on the size field sits in the NVM's control word, while the whole-window bit is
  // still found elsewhere: in the PCIe section for the T314, in the window register for the T315
  // family.
  const UINT32 size = SizeOfField(ReadNvmWord(Handle, MERX_NVM_CONTROL_WORD), MERX_NVM_FLASH_SIZE);
  if (type == HWX_MAC_TYPE_MERX_T314)
    return LessSharedPart(size, (NvmFlashSizeWord(Handle) & MERX_NVM_FLASH_WHOLE_WINDOW) != 0,
                          kT312Window.Offset);
  const bool whole = (_HwxReadMacReg(Handle, kT315Window.Register) & kT315Window.WholeWindowBit);
  // A field of 5 gives 0x200000; with the whole-window bit clear the T315 family's 0x40000 of
  // registers come off, which leaves 0x1C0000.
  return LessSharedPart(size, whole, kT315Window.Offset);
}

// ---------------------------------------------------------------------------
// Serial erase and status-register write.

HWX_STATUS _HwxMerxSerialEraseFlashImage(HWX_ADAPTER_HANDLE Handle) {
  // An erase is a series of separate commands to the part. Holding the lines once around all of
  // them keeps other users from getting in between.
  return WithLines<_HwxSerialEraseFlashImage>(Handle);
}

HWX_STATUS _HwxMerxSerialEraseFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT32 RegionOffset,
                                          UINT32 RegionSize) {
  return WithLines<_HwxSerialEraseFlashRegion>(Handle, RegionOffset, RegionSize);
}

HWX_STATUS _HwxMerxSerialFlashWriteStatusRegister(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
  return WithLines<_HwxSerialFlashWriteStatusRegister>(Handle, Enable);
}

// ---------------------------------------------------------------------------
// T314 register-level erase and ownership.

HWX_STATUS _HwxMerxRegisterSetEraseFlash(HWX_ADAPTER_HANDLE Handle, UINT32 Sector) {
  // Takes no ownership itself; the image and region erases below hold it around their calls, and
  // any other caller has to do the same.
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Sector != kWholePart && Sector >= kSectors) return HWX_STATUS_INVALID_PARAMETER;
  // The sector number is placed in its own field beside the command bit: sector 5 erases bytes
  // 0x5000 to 0x5FFF. The whole-part command carries no sector.
  const UINT32 command = Sector == kWholePart
                             ? MERX_FLA_DEVICE_ERASE
                             : merx_prep_field(Sector, MERX_FLA_SECTOR) | MERX_FLA_SECTOR_ERASE;
  const HWX_REGISTER fla = Fla(Handle);
  const HWX_REGISTER eec = Eec(Handle);
  // Kept so that the write-enable state the caller had set returns after the erase, whichever it
  // was.
  const UINT32 eecFound = _HwxReadMacReg(Handle, eec);
  hwxdev::HwxWriteMacRegister32(Handle, eec, eecFound & ~MERX_EEC_FWE);
  // The command is added to what FLA holds, so writing it does not drop a request bit or change
  // the lines.
  hwxdev::HwxWriteMacRegister32(Handle, fla, _HwxReadMacReg(Handle, fla) | command);
  // Waits before the first read, which gives the controller time to show the busy bit; a read
  // straight after the command could find it still clear and take the erase for finished.
  const bool erased = merx_poll_reg(
      _HwxMerxHw(Handle), {fla, MERX_FLA_BUSY, 0, kErasePolls, merx_msec(kErasePollMilliseconds),
                           merx_poll_order::kWaitThenRead});
  // Put back before the result is judged, so a timeout also leaves EEC as it was found.
  hwxdev::HwxWriteMacRegister32(Handle, eec, eecFound);
  if (erased) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                      "FLA bit indicates flash is busy and is not clearing. Erase did not "
                      "succeed.\n");
  return HWX_STATUS_FLASH_WRITE_FAILED;
}

HWX_STATUS _HwxMerxRegisterSetEraseFlashImage(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_STATUS owned = AcquireOwnership(Handle, TRUE);
  // Unlike TakeLines, this also stops at HWX_STATUS_NOT_IMPLEMENTED: without real ownership
  // nothing is erased.
  if (owned != HWX_STATUS_SUCCESS) return owned;
  const HWX_STATUS status = _HwxMerxRegisterSetEraseFlash(Handle, kWholePart);
  ReleaseOwnership(Handle);
  return status;
}

HWX_STATUS _HwxMerxRegisterSetEraseFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT32 RegionOffset,
                                               UINT32 RegionSize) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Only the offset has to be aligned. A size that ends inside a sector is rounded up, so that
  // whole sector is erased.
  if (RegionOffset % kSectorBytes != 0) return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS status = AcquireOwnership(Handle, TRUE);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Unable to acquire access!\n");
    return status;
  }
  // The first sector not to erase, computed in 64 bits so that a large offset plus size cannot
  // wrap. Offset 0x2000 with size 0x1800 gives 0x47FF / 0x1000 = 4, so sectors 2 and 3 go; size 0
  // gives 2 and the loop does not run.
  const UINT64 end = (UINT64{RegionOffset} + RegionSize + kSectorBytes - 1) / kSectorBytes;
  for (UINT32 sector = RegionOffset / kSectorBytes; sector < end; ++sector) {
    // Sector numbers are checked here one at a time, so a region that runs past sector 511 ends
    // with an invalid parameter at sector 512, after the earlier sectors have been erased.
    status = _HwxMerxRegisterSetEraseFlash(Handle, sector);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Unable to erase sector %x!\n", sector);
      // Leaves the loop rather than the function, because ownership is still held and has to be
      // released below.
      break;
    }
    // Counts by absolute sector number, not from the region's start: a region from sector 2 pauses
    // after sector 4, then after 8.
    if (sector == 0 || sector % kSectorsPerOwnership != 0) continue;
    // Others get the part between groups of sectors.
    ReleaseOwnership(Handle);
    HwxDelayMilliseconds(kOwnershipPauseMilliseconds);
    status = AcquireOwnership(Handle, TRUE);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Lost flash access!\n");
      // Returns directly: ownership was released above and not regained, so the release at the end
      // must not run.
      return status;
    }
  }
  ReleaseOwnership(Handle);
  return status;
}

// The unnamed argument is not used: reading and writing take the same semaphore, so readers shut
// each other out as well.
HWX_STATUS _HwxT314AcquireFlashOwnership(HWX_ADAPTER_HANDLE Handle, BOOLEAN) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The part's busy bit, then the semaphore; a card gone from the bus (FLA
  // reading all ones) ends the tries at once.
  if (merx_poll_until(
          _HwxMerxHw(Handle),
          {kOwnershipTries, merx_msec(kOwnershipRetryMilliseconds), merx_poll_order::kReadThenWait},
          [&] { return _HwxReadMacReg(Handle, Fla(Handle)); },
          [&](UINT32 fla) {
            // The order matters: the semaphore is tried only when the part is idle, so a try that
            // finds it busy leaves nothing to release. When this test succeeds, the semaphore is
            // already held.
            return (fla & MERX_FLA_BUSY) == 0 &&
                   merx_acquire_swfw_semaphore(_HwxMerxHw(Handle), MERX_GSSR_EEP_SM) ==
                       MERX_SUCCESS;
          }))
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Error: Unable to acquire SW semaphore\n");
  return HWX_STATUS_TIMEOUT;
}

// Call it once for each successful acquire. It does not check who holds the semaphore.
HWX_STATUS _HwxT314ReleaseFlashOwnership(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  merx_release_swfw_semaphore(_HwxMerxHw(Handle), MERX_GSSR_EEP_SM);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// T315 family.

HWX_STATUS _HwxT315GetSecuredFlashId(HWX_ADAPTER_STRUCTURE* adapter) {
  _MERX_HOSTIF_FLASH_INFO answer{};
  if (_HwxMerxHostIfGetFlashInfo(adapter, &answer) != MERX_SUCCESS)
    answer = _MERX_HOSTIF_FLASH_INFO{};  // no answer: the secured part, size unknown
  UINT16 id = HWX_SECURED_FLASH_ID;
  // Bit 7 of the bank byte vouches for the other two. Manufacturer 0x12 and first byte 0x34 then
  // make the ID 0x1234; otherwise the secured part's ID stays.
  if ((answer.JedecIdBank & kJedecBankValid) != 0)
    id = static_cast<UINT16>(answer.JedecIdManufacturer << 8 | answer.JedecId1stByte);
  const HWX_FLASH_CHIP_INFORMATION* row = nullptr;
  _HwxGetFlashChipInformationById(&id, &row);
  // The firmware gives the size with its most significant byte first: bytes 00 20 00 00 mean
  // 0x200000, 2 MB. A zeroed answer stays 0, the unknown size.
  _HwxSerialPopulateFlashInformation(adapter, row, merx_big_endian32(answer.FlashSize));
  return HWX_STATUS_SUCCESS;
}

namespace {

// Lowest type, highest type and the facts required; 0 asks for none, so these rows hold in every
// flash mode.
constexpr HwxFillCondition kFromT315 = {HWX_MAC_TYPE_MERX_T315, kHwxHighestMacType, 0};
constexpr HwxFillCondition kSystemOnChip = {HWX_MAC_TYPE_MERX_T315EM_X,
                                            HWX_MAC_TYPE_MERX_T315EM_A, 0};
// A T315-family part behind the firmware that the host may still drive
// itself (T315EM_a's never); a blank one the firmware does not serve.
constexpr HwxFillCondition kHostDrivenFlash = {HWX_MAC_TYPE_MERX_T315, HWX_MAC_TYPE_MERX_T315EM_X,
                                               MERX_FILL_FLASH_OPEN};
// The rows below name some slots more than once, from the general case to the special one, so
// their order must be kept. For a blank part the 8-bit write goes from the firmware's function to
// the serial one and ends at the one through the window.
constexpr HwxFillCondition kBlankFlash = {HWX_MAC_TYPE_MERX_T315, HWX_MAC_TYPE_MERX_T315EM_X,
                                          MERX_FILL_FLASH_OPEN | MERX_FILL_FLASH_BLANK};

// Once the part is known, the T315 family reaches its flash through the
// firmware: the words, regions, images and modules.
constexpr HwxFillRow kFirmwareFlashRows[] = {
    {HwxFill<&Table::HwxFuncReadFlash32, _HwxMerxHostIfReadFlash32>, kFromT315},
    {HwxFill<&Table::HwxFuncReadFlash16, _HwxMerxHostIfReadFlash16>, kFromT315},
    {HwxFill<&Table::HwxFuncReadFlash8, _HwxMerxHostIfReadFlash8>, kFromT315},
    {HwxFill<&Table::HwxFuncWriteFlash8, _HwxMerxHostIfWriteFlash8>, kFromT315},
    {HwxFill<&Table::HwxFuncWriteFlash16, _HwxMerxHostIfWriteFlash16>, kFromT315},
    {HwxFill<&Table::HwxFuncWriteFlash32, _HwxMerxHostIfWriteFlash32>, kFromT315},
    // The firmware's flash controller needs no write enable.
    {HwxFill<&Table::HwxFuncFlashWriteEnable, _HwxFlswFlashWriteEnable>, kFromT315},
    {HwxFill<&Table::HwxFuncFlashWriteDisable, _HwxFlswFlashWriteDisable>, kFromT315},
    {HwxFill<&Table::HwxFuncGetFlashModuleSizeFromBuffer, _HwxT315GetFlashModuleSizeFromBuffer>,
     kFromT315},
    {HwxFill<&Table::HwxFuncEraseFlashRegion, _HwxMerxHostIfEraseFlashRegion>, kFromT315},
    {HwxFill<&Table::HwxFuncReadFlashImage, _HwxMerxHostIfReadFlashImage>, kFromT315},
    {HwxFill<&Table::HwxFuncWriteFlashRegion, _HwxMerxHostIfWriteFlashRegion>, kFromT315},
    {HwxFill<&Table::HwxFuncIsFlashModuleSupported, _HwxT315IsFlashModuleSupported>, kFromT315},
    {HwxFill<&Table::HwxFuncIsFlashModuleSupported, _HwxT316IsFlashModuleSupported>, kSystemOnChip},
    {HwxFill<&Table::HwxFuncGetFlashModuleSize, _HwxT315GetFlashModuleSize>, kFromT315},
    {HwxFill<&Table::HwxFuncGetFlashModulePointerOffset, _HwxT315GetFlashModulePointer>, kFromT315},
    {HwxFill<&Table::HwxFuncGetFlashModuleOffset, _HwxT315GetFlashModuleOffset>, kFromT315},
    {HwxFill<&Table::HwxFuncVerifyFlash, _HwxVerifyFlash>, kFromT315},
    {HwxFill<&Table::HwxFuncWriteFlashImage, _HwxT315WriteProtectedFlashImage>, kFromT315},
    {HwxFill<&Table::HwxFuncWriteSharedFlashImageEx, _HwxT315WriteSharedFlashImageEx>, kFromT315},
    {HwxFill<&Table::HwxFuncValidateImageForUpdate, _HwxT315ValidateImageForUpdate>, kFromT315},
    {HwxFill<&Table::HwxFuncReadFlashModule, _HwxT315ReadFlashModule>, kFromT315},
    {HwxFill<&Table::HwxFuncUpdateFlashModule, _HwxT315UpdateFlashModule>, kFromT315},

    // The host may drive the part itself: by the serial lines, a blank part
    // through the window, which the firmware does not serve.
    {HwxFill<&Table::HwxFuncWriteFlash8, HwxSerialWriteFlash8>, kHostDrivenFlash},
    {HwxFill<&Table::HwxFuncReadFlash8, HwxSerialReadFlash8>, kHostDrivenFlash},
    {HwxFill<&Table::HwxFuncWriteFlashImage, _HwxT315DebugWriteFlashImage>, kHostDrivenFlash},
    {HwxFill<&Table::HwxFuncVerifyFlash, _HwxT315DebugVerifyFlash>, kHostDrivenFlash},
    {HwxFill<&Table::HwxFuncEraseFlashImage, _HwxMerxSerialEraseFlashImage>, kHostDrivenFlash},
    {HwxFill<&Table::HwxFuncWriteFlash8, HwxMemWriteFlash8>, kBlankFlash},
    {HwxFill<&Table::HwxFuncReadFlash8, HwxMemReadFlash8>, kBlankFlash},
};

}  // namespace

// Turns the mode into bits the rows can ask for: protected gives 0, unprotected 0x200, blank
// 0x600. A blank part is thus open too and matches the host-driven rows as well as its own.
UINT32 _HwxMerxFlashModeFacts(HWX_FLASH_MODE Mode) {
  UINT32 facts = 0;
  if (Mode != HWX_PROTECTED_FLASH_MODE) facts |= MERX_FILL_FLASH_OPEN;
  if (Mode == HWX_BLANK_FLASH_MODE) facts |= MERX_FILL_FLASH_BLANK;
  return facts;
}

// Takes the mode from the caller and reads no register for it. Each row's range begins at the T315
// or later, so an earlier type matches none and its table is unchanged.
void _HwxMerxApplyFirmwareFlashRows(HWX_ADAPTER_STRUCTURE* Adapter, HWX_FLASH_MODE Mode) {
  _HwxApplyFillRows(Adapter->NdiFunctions, kFirmwareFlashRows, Adapter->HwxMacType,
                    _HwxMerxFlashModeFacts(Mode));
}

void _HwxT315InitFlashFunctions(HWX_ADAPTER_STRUCTURE* adapter) {
  // Returns before the mode is read, since only the T315 family has one to ask for. It depends,
  // like the FLOP choice, on the numbering of the types.
  if (adapter->HwxMacType <= HWX_MAC_TYPE_MERX_T314) return;
  _HwxMerxApplyFirmwareFlashRows(adapter, _HwxT315GetFlashProgrammingMode(adapter));
}
