// The 1G family's flash: where it is, what part it is and how much of it
// may be used.
//
// Identification never writes the flash: an on-board NVM flash whose NVM is
// not valid is named from FLOP and EECD alone; the trial that commits a
// template NVM to find the part's opcodes runs only inside an image write
// that replaces the NVM anyway. A part's write protection is left as found:
// the chip row says it needs unprotecting and the core's write access lifts
// and restores the protection around each change.
#include "module0/tavi_flash.h"

#include <algorithm>
#include <array>
#include <vector>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwxflash.h"
#include "hwxpoll_i.h"
#include "module0/gorv_T111_regs.h"
#include "module0/gorv_jsh4lan_regs.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_eeprom.h"
#include "module0/tavi_i.h"
#include "module0/tavi_regs.h"
#include "slotfill_i.h"

namespace {

// The flash's offset in the register BAR.
constexpr UINT64 kRegisterBarFlashOffset = 0x20000;

// Sizes.
constexpr UINT32 kSizeUnit = 64 * 1024;
// Subtracted from a configured size when the configuration doesn't claim the full flash, but only
// from 256 KB up, so the result stays at 128 KB or more.
constexpr UINT32 kSharedPart = 128 * 1024;  // the registers' share of a window
// Assumed for an on-board flash shared with the device's firmware, where neither an ID nor a size
// field is consulted.
constexpr UINT32 kSharedFlashSize = 512 * 1024;
// Reported when the trial names a part; the trial finds opcodes and does not measure a size.
constexpr UINT32 kTrialFlashSize = 1024 * 1024;
// Also the bound of IdWindowByte, so 0x7FFF is the last index the temporary accessors take.
constexpr UINT32 kIdWindow = 0x8000;  // covers the parallel command addresses
constexpr UINT32 kChipsetBlockBytes = 0xA0;
// GFPREG counts its base and limit in sectors of this size.
constexpr UINT32 kChipsetSectorBytes = 4096;
// Shifted left by EECD's size field: a field of 13 gives 128 << 13, which is 1 MB.
constexpr UINT32 kNvmFlashUnit = 128;

// Identifiers.
constexpr UINT16 kNoFlashId = 0xFFFF;
// Assigned to the chipset flash without reading an ID from a part.
constexpr UINT16 kChipsetFlashId = 0xA086;
// This maker's parts are told apart by the capacity byte in ReadIdRegister, and they get no burst
// flag in FLOP.
constexpr UINT8 kSstMaker = 0xBF;

bool IsValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__) != FALSE;
}

template <typename... Args>
void Trace(UINT32 mask, const CHAR* format, Args... args) {
  HwxMaskedDebugPrint(mask, format, args...);
}
constexpr UINT32 kTraceFlash = HWX_DEBUG_MASK_FLASH | HWX_DEBUG_MASK_ADAPTER_ATTACH;

UINT32 Read(HWX_ADAPTER_STRUCTURE* adapter, HWX_REGISTER offset) {
  return _HwxReadMacReg(adapter, offset);
}
void Write(HWX_ADAPTER_STRUCTURE* adapter, HWX_REGISTER offset, UINT32 value) {
  hwxdev::HwxWriteMacRegister32(adapter, offset, value);
}

UINT32 Field(UINT32 value, UINT32 shift, UINT32 mask) { return (value >> shift) & mask; }

bool IsT126Family(HWX_MAC_TYPE type) {
  return type == HWX_MAC_TYPE_TAVI_T126 || type == HWX_MAC_TYPE_TAVI_T127;
}
bool IsOnBoardType(HWX_MAC_TYPE type) {
  return type == HWX_MAC_TYPE_TAVI_T113 || type == HWX_MAC_TYPE_TAVI_T114;
}
bool IsParallelType(HWX_MAC_TYPE type) {
  return type == HWX_MAC_TYPE_TAVI_T103 || type == HWX_MAC_TYPE_TAVI_T104 ||
         type == HWX_MAC_TYPE_TAVI_T105 || type == HWX_MAC_TYPE_TAVI_T106;
}
// T123 has BARCTRL at its own offset. Going through this helper keeps detection and ConfiguredSize
// on the same register.
HWX_REGISTER BarCtrl(HWX_MAC_TYPE type) {
  return type == HWX_MAC_TYPE_TAVI_T123 ? GORV_BARCTRL_T123 : TAVI_BAR_CTRL;
}

// Marks the flash as absent with ID 0xFFFF and zero sizes. The address and mapping fields are left
// alone, so a caller that also has to drop those must do it itself.
void ClearIdentity(HWX_FLASH_INFORMATION& info) {
  info.ActualFlashSize = 0;
  info.UsableFlashSize = 0;
  info.FlashId = kNoFlashId;
  info.FlashWritePercentage = 0;
  info.FlashChipInfo.FlashId = kNoFlashId;
}

// ---------------------------------------------------------------------------
// Detection.

// The flash window after the registers when BARCTRL shows one.
UINT64 RegisterBarWindow(HWX_ADAPTER_STRUCTURE* adapter) {
  // An answer of 0 means no window, which _HwxTaviDetectFlash turns into HWX_STATUS_NO_FLASH.
  if ((Read(adapter, BarCtrl(adapter->HwxMacType)) & TAVI_BAR_CTRL_FLASH_BITS) == 0) return 0;
  return adapter->HardwarePhysicalAddress + kRegisterBarFlashOffset;
}

// The t126 family's ID register: maker in bits 15:8, type in 23:16,
// capacity in 31:24; a low byte of 0xFF or all-ones upper bytes say none.
bool ReadIdRegister(HWX_ADAPTER_STRUCTURE* adapter) {
  // The outcome is left in FlashInfo.FlashId either way: the composed ID on success, 0xFFFF when
  // the register names no part.
  const UINT32 id = Read(adapter, TAVI_FLASH_ID_REGISTER);
  if ((id & 0xFF) == 0xFF || (id >> 8) == 0xFFFFFF) {
    adapter->FlashInfo.FlashId = kNoFlashId;
    return false;
  }
  const UINT32 maker = Field(id, 8, 0xFF);
  // The maker goes in the high byte and the type in the low one, except for maker 0xBF, whose low
  // byte is the capacity. So 0x1440EF00 gives 0xEF40, while 0x4125BF00 gives 0xBF41.
  adapter->FlashInfo.FlashId = static_cast<UINT16>(
      maker == kSstMaker ? 0xBF00 | Field(id, 24, 0xFF) : maker << 8 | Field(id, 16, 0xFF));
  return true;
}

// Picks the source of the address by MAC type: BARCTRL for the newer parts, the device's memory
// resources for the older ones. The T126 family must also show a part in its ID register, so a
// BARCTRL window without an ID still counts as no flash.
UINT64 DetectedAddress(HWX_ADAPTER_STRUCTURE* adapter, const HWX_DEVICE* device) {
  const HWX_MAC_TYPE type = adapter->HwxMacType;
  if (IsT126Family(type)) return ReadIdRegister(adapter) ? RegisterBarWindow(adapter) : 0;
  if (type >= HWX_MAC_TYPE_TAVI_T123) return RegisterBarWindow(adapter);
  const bool needsThirdResource =
      type == HWX_MAC_TYPE_TAVI_T114 ||
      (type >= HWX_MAC_TYPE_TAVI_T121 && type <= HWX_MAC_TYPE_TAVI_T122_VF);
  // Only the presence of resource 2 is tested here. The flash address itself comes from resource 1
  // or 0 below.
  if (needsThirdResource && HwxGetMemoryResource(device, 2, HWX_IO_TYPE_MEM) == 0) return 0;
  const UINT32 resource = type == HWX_MAC_TYPE_TAVI_VNQ_WKS ? 0 : 1;
  return HwxGetMemoryResource(device, resource, HWX_IO_TYPE_MEM);
}

// ---------------------------------------------------------------------------
// The chip row.

// Copies the row of id (the generic row for an unknown one) with size.
void Populate(HWX_ADAPTER_STRUCTURE* adapter, UINT16 id, UINT32 size) {
  // The lookup takes the ID by pointer, but id is this function's own copy, so a change the lookup
  // makes to it does not reach the caller.
  const HWX_FLASH_CHIP_INFORMATION* row = nullptr;
  _HwxGetFlashChipInformationById(&id, &row);
  _HwxSerialPopulateFlashInformation(adapter, row, size);
}

// ---------------------------------------------------------------------------
// Mapping.

void UnmapWindow(HWX_FLASH_INFORMATION& info, UINT32 length) {
  // The pointer is cleared after unmapping because _HwxTaviMapAndIdFlash reads a non-null pointer
  // as "already identified"; a stale one would also let accessors touch an unmapped window. A
  // second call does nothing.
  if (info.MappedFlashAddress == nullptr) return;
  HwxUnmapAddress(info.MappedFlashAddress, info.FlashAddress, length);
  info.MappedFlashAddress = nullptr;
}

// The chipset parts: the flash register block, whose GFPREG gives the
// gigabit region's size.
HWX_STATUS MapChipsetFlash(HWX_ADAPTER_STRUCTURE* adapter) {
  // Maps the controller's registers, not the flash contents, so MappedFlashAddress has a different
  // meaning on these parts. The size comes from GFPREG, and no serial or parallel identification
  // runs.
  HWX_FLASH_INFORMATION& info = adapter->FlashInfo;
  Trace(kTraceFlash, "Flash Address: %08X'%08X\n", static_cast<UINT32>(info.FlashAddress >> 32),
        static_cast<UINT32>(info.FlashAddress));
  if (info.FlashAddress == 0) return HWX_STATUS_NO_FLASH;
  Trace(kTraceFlash, "Mapping Jsh4 Flash Controller\n");
  UINT32 length = kChipsetBlockBytes;
  const HWX_STATUS mapped = HwxMmapAddress(&info.MappedFlashAddress, info.FlashAddress, &length);
  if (mapped != HWX_STATUS_SUCCESS) {
    // Keeps the pointer null so that the next call tries the mapping again instead of returning
    // success early.
    info.MappedFlashAddress = nullptr;
    return mapped;
  }
  gorv_hw* hw = _HwxTaviSharedCode(adapter);
  // The shared code reaches the flash registers through this copy of the pointer, and the GFPREG
  // read below is passed the same one. It has to be set again whenever the block is remapped.
  hw->flash_address = static_cast<UINT8*>(info.MappedFlashAddress);
  Trace(kTraceFlash, "Jsh4 Flash Controller Registers Mapped to: %8.8x",
        static_cast<UINT32>(reinterpret_cast<UINT64>(info.MappedFlashAddress)));
  Trace(kTraceFlash, "Reading flash size from Jsh4 flash controller register 0\n");
  const UINT32 gfpreg = _HwxGorvReadJsh4Reg(adapter, hw->flash_address, GORV_FLASH_GFPREG);
  const UINT32 base = gfpreg & GORV_GFPREG_BASE_MASK;
  const UINT32 limit = (gfpreg >> GORV_GFPREG_LIMIT_SHIFT) & GORV_GFPREG_BASE_MASK;
  // The limit names the last sector, so one more sector is added to the difference. Base 1 and
  // limit 2 give 4096 + 4096 = 8192 bytes, and an equal base and limit give one sector.
  const UINT32 size = (limit - base) * kChipsetSectorBytes + kChipsetSectorBytes;
  Trace(kTraceFlash, "Flash Size = 0x%08x\n", size);
  info.FlashId = kChipsetFlashId;
  info.FlashWritePercentage = 0;
  // No chip row is copied for this flash: the ID in FlashInfo names it while the row's ID says
  // none.
  info.FlashChipInfo.FlashId = kNoFlashId;
  info.ActualFlashSize = size;
  info.UsableFlashSize = size;
  return HWX_STATUS_SUCCESS;
}

// The parallel identification's byte accessors: the temporary window's
// bytes, reached directly, since the flash's size that the window
// accessors check against is not known until identification ends.
volatile UINT8* IdWindowByte(HWX_ADAPTER_HANDLE handle, UINT32 index) {
  // Gives null for a missing window or an index past it, which both accessors report as an invalid
  // parameter. This is what lets identification run even when the temporary mapping failed.
  auto* window = static_cast<volatile UINT8*>(handle->FlashInfo.MappedFlashAddress);
  return window == nullptr || index >= kIdWindow ? nullptr : window + index;
}

HWX_STATUS IdWindowRead8(HWX_ADAPTER_HANDLE handle, UINT32 index, UINT8* value) {
  // On failure the caller's value is left unchanged.
  volatile UINT8* byte = IdWindowByte(handle, index);
  if (byte == nullptr || value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *value = HwxReadRegister8(byte);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS IdWindowWrite8(HWX_ADAPTER_HANDLE handle, UINT32 index, UINT8 value) {
  volatile UINT8* byte = IdWindowByte(handle, index);
  if (byte == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HwxWriteRegister8(byte, value);
  return HWX_STATUS_SUCCESS;
}

// The byte slots of the parallel identification, on every port that runs
// it.
using Table = HWX_NDI_FUNCTION_TABLE;
// The rows hold for every adapter, which is why ParallelIdentify can apply them with no facts set.
constexpr HwxFillRow kIdWindowRows[] = {
    {HwxFill<&Table::HwxFuncReadFlash8, IdWindowRead8>, kHwxEveryAdapter},
    {HwxFill<&Table::HwxFuncWriteFlash8, IdWindowWrite8>, kHwxEveryAdapter},
};

// The parallel identification with the byte slots on the temporary window,
// where a parallel part answers: the port's own slots check the unknown
// size, and T130's write the serial lines, where the command cycles would
// program a serial part. The port's own slots are back afterwards.
void ParallelIdentify(HWX_ADAPTER_STRUCTURE* adapter, UINT32* size, UINT16* id) {
  // The whole table is saved and put back, not just the two byte slots. A slot that identification
  // itself changed would therefore be lost on return.
  const HWX_NDI_FUNCTION_TABLE own = adapter->NdiFunctions;
  _HwxApplyFillRows(adapter->NdiFunctions, kIdWindowRows, adapter->HwxMacType, 0);
  _HwxGetFlashIdAndSize(adapter, size, id);
  adapter->NdiFunctions = own;
}

// Serial identification on lines held for all its commands.
HWX_STATUS SerialIdentify(HWX_ADAPTER_STRUCTURE* adapter) {
  // The object stays in scope until the return value has been computed, so the identification
  // commands run while the lines are held.
  const HwxHeldFlashLines lines(adapter, _HwxTaviTakeFlashLines, _HwxTaviGiveFlashLinesBack);
  // Without the lines no command is sent, and the caller sees the reason they could not be taken.
  if (lines.status() != HWX_STATUS_SUCCESS) return lines.status();
  return _HwxSerialGetFlashInformation(adapter);
}

// The on-board NVM flash once serial identification has run: a part not
// named by its ID is named from FLOP (the protected flash shared with the
// device's firmware) or from the configuration.
void IdentifyOnBoard(HWX_ADAPTER_STRUCTURE* adapter, bool serialNamed, UINT16* id, UINT32* size) {
  // Three outcomes: the serial ID stands, the configuration names the part, or the flash is the
  // protected one. The last two replace the id and size that Identify had so far.
  HWX_FLASH_INFORMATION& info = adapter->FlashInfo;
  if (serialNamed) {
    // With a valid NVM, FLOP keeps the opcodes the NVM configured. Without one, the opcodes of the
    // part just identified are written there.
    if (!_HwxTaviIsEepromValid(adapter)) _HwxTaviSetFlashOpcodesInRegisterSet(adapter);
    return;
  }
  // With this bit set, the part is named from FLOP and its size from EECD.
  if (Read(adapter, GORV_EECD) & TAVI_EECD_SOFTWARE_FLASH) {
    _HwxTaviGetConfiguredBorunFlashIdAndSize(adapter, size, id);
    // Set after the call above, because that call copies a chip row over FlashChipInfo and would
    // undo it.
    info.FlashChipInfo.NeedsUnprotect = TRUE;
    return;
  }
  *id = HWX_MAKER_VENDOR_ID;
  *size = kSharedFlashSize;
  Trace(kTraceFlash, "Shared and protected flash. Reading configuration data from register set\n");
  // Looks up the row by FLOP's sector-erase opcode. The id and size were given above and stand
  // even when the opcode matches no row.
  _HwxTaviSetSerialCommandsFromRegisterSet(adapter);
  // The firmware's part: the row only gives its opcodes.
  info.SerialFlash = FALSE;
  UINT32 words = 0;
  hwxdev::HwxGetEepromSize(adapter, &words);
  Trace(kTraceFlash, "Validating and correcting EEPROM checksum\n");
  // Read-only: the shared code's validation of this kind would commit.
  gorv_validate_nvm_checksum_generic(_HwxTaviSharedCode(adapter));
}

// Identification of the part behind the flash window: *id and *size as
// identification leaves them (0 when nothing is named).
void Identify(HWX_ADAPTER_STRUCTURE* adapter, UINT16* id, UINT32* size) {
  HWX_FLASH_INFORMATION& info = adapter->FlashInfo;
  const HWX_MAC_TYPE type = adapter->HwxMacType;
  // Parallel parts answer command cycles in the window, so the serial path and its FLOP setup are
  // skipped for them.
  if (IsParallelType(type)) {
    ParallelIdentify(adapter, size, id);
    info.FlashChipInfo.FlashSize = *size;
    return;
  }
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // A T126 in protected mode takes the secured flash's row instead of being asked for its ID over
  // the serial lines.
  if (type == HWX_MAC_TYPE_TAVI_T126 &&
      hwxdev::HwxGetFlashProgrammingMode(adapter) == HWX_PROTECTED_FLASH_MODE) {
    status = _HwxT126GetSecuredFlashId(adapter);
  } else {
    status = SerialIdentify(adapter);
  }
  *id = info.FlashId;
  *size = status == HWX_STATUS_SUCCESS ? info.ActualFlashSize : 0;
  // T130 can carry either kind of part. Parallel identification is tried only after the serial one
  // failed, and a non-zero size counts as success.
  if (status != HWX_STATUS_SUCCESS && type == HWX_MAC_TYPE_TAVI_T130) {
    ParallelIdentify(adapter, size, id);
    status = *size != 0 ? HWX_STATUS_SUCCESS : status;
  }
  // Placed after the T130 fallback because that can still turn the status into success. The
  // opcodes come from the chip row, so nothing is written for a part that was not named.
  if (status == HWX_STATUS_SUCCESS && type >= HWX_MAC_TYPE_TAVI_T121)
    _HwxTaviSetFlashOpcodesInRegisterSet(adapter);
  // Comes last because an on-board flash without a serial ID overrides both outputs, even though
  // the serial status was a failure.
  if (_HwxTaviIsBorunOnboardNvmFlash(adapter))
    IdentifyOnBoard(adapter, status == HWX_STATUS_SUCCESS, id, size);
}

// The size the device is configured to show of the flash.
UINT32 ConfiguredSize(HWX_ADAPTER_STRUCTURE* adapter, UINT32 working) {
  // On-board parts show their whole flash. Types up to T122_VF take the size from the NVM, and
  // later ones from BARCTRL.
  const HWX_MAC_TYPE type = adapter->HwxMacType;
  if (IsOnBoardType(type)) return working;
  if (type <= HWX_MAC_TYPE_TAVI_T122_VF) return _HwxTaviGetEepromFlashSize(adapter);
  const UINT32 barctrl = Read(adapter, BarCtrl(type));
  // The field is a power of two in 64 KB units: 3 gives 64 KB << 3 = 512 KB.
  const UINT32 size =
      kSizeUnit << Field(barctrl, TAVI_BAR_CTRL_SIZE_SHIFT, TAVI_BAR_CTRL_SIZE_MASK);
  // Unless the full flag is set, the registers take 128 KB of the window, so 512 KB shows 384 KB.
  // Sizes below 256 KB are kept whole; taking the share from 128 KB would leave nothing.
  return (barctrl & TAVI_BAR_CTRL_FULL) == 0 && size >= 2 * kSharedPart ? size - kSharedPart : size;
}

}  // namespace

// ---------------------------------------------------------------------------
// Detection and mapping.

HWX_STATUS _HwxTaviDetectFlash(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device) {
  // The address is stored even when it is 0, since _HwxTaviMapAndIdFlash uses that to decide
  // whether there is a window to map.
  const UINT64 address = DetectedAddress(Adapter, Device);
  Adapter->FlashInfo.FlashAddress = address;
  return address == 0 ? HWX_STATUS_NO_FLASH : HWX_STATUS_SUCCESS;
}

// Identifies the flash through a short temporary window, then maps it again at its usable size.
// The getters and I/O accessors call this each time, so it must return early once the work is
// done. A non-null mapping marks that state, except on the T126, which keeps no mapping.
HWX_STATUS _HwxTaviMapAndIdFlash(HWX_ADAPTER_STRUCTURE* Adapter) {
  HWX_FLASH_INFORMATION& info = Adapter->FlashInfo;
  const HWX_MAC_TYPE type = Adapter->HwxMacType;
  Trace(HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_ADAPTER_ATTACH,
        "Entering HwxTaviMapAndIdFlash, MacType: %x\n", type);
  // Without flash support the identity is reset, so that the getters report ID 0xFFFF and size 0
  // rather than old values.
  if (type == HWX_MAC_TYPE_TAVI_T125 || (Adapter->InitFlags & HWX_TAVI_INIT_FLAG_FLASH) == 0) {
    ClearIdentity(info);
    return HWX_STATUS_NO_FLASH;
  }
  const bool t126 = type == HWX_MAC_TYPE_TAVI_T126;
  // For other types the mode is only a filler value; the tests on it below are guarded by t126.
  const HWX_FLASH_MODE mode = t126 ? hwxdev::HwxGetFlashProgrammingMode(Adapter) : HWX_NO_FLASH_DETECTED;
  // A finished T126 has its window unmapped, so the usable size is what shows that identification
  // has already run.
  if (t126 && mode != HWX_NO_FLASH_DETECTED && info.UsableFlashSize != 0) return HWX_STATUS_SUCCESS;
  // Paths that fail to map reset this pointer to null, so identification runs again on the next
  // call instead of stopping here.
  if (info.MappedFlashAddress != nullptr) return HWX_STATUS_SUCCESS;
  if (t126 && mode == HWX_NO_FLASH_DETECTED) {
    ClearIdentity(info);
    return HWX_STATUS_SUCCESS;
  }
  // An on-board port whose NVM is not in flash has no flash to identify. That is reported as
  // success with ID 0 and size 0.
  if (IsOnBoardType(type) && !_HwxTaviIsBorunOnboardNvmFlash(Adapter)) {
    info.ActualFlashSize = 0;
    info.UsableFlashSize = 0;
    info.FlashId = 0;
    return HWX_STATUS_SUCCESS;
  }
  if (HwxTaviIsChipsetLan(type) && !gorv_device_has(Adapter->VendorInfo.Device, GORV_DEVICE_FPGA))
    return MapChipsetFlash(Adapter);

  Trace(kTraceFlash, "Flash Address: %08X'%08X\n", static_cast<UINT32>(info.FlashAddress >> 32),
        static_cast<UINT32>(info.FlashAddress));
  // A T126 goes on without an address; the mapping steps below are then skipped and identification
  // runs with no window.
  if (info.FlashAddress == 0 && !t126) return HWX_STATUS_NO_FLASH;
  // Passed by pointer to the mapping call and used again for the unmapping, so the two agree if
  // the call adjusts the length.
  UINT32 window = kIdWindow;
  // A failed mapping does not end identification: the window's byte accessors refuse a null
  // window.
  if (info.FlashAddress != 0 &&
      HwxMmapAddress(&info.MappedFlashAddress, info.FlashAddress, &window) != HWX_STATUS_SUCCESS)
    info.MappedFlashAddress = nullptr;
  UINT16 id = 0;
  UINT32 size = 0;
  Identify(Adapter, &id, &size);
  info.FlashChipInfo.FlashSize = size;
  // The temporary window goes before the final mapping, which reuses the same pointer field and
  // covers the usable size instead of 32 KB.
  if (info.FlashAddress != 0) {
    Trace(kTraceFlash, "Flash ID: %04X Size: %08X\n", id, size);
    UnmapWindow(info, window);
  }

  const UINT32 configured = ConfiguredSize(Adapter, size);
  // Keeps the physical size, while the usable size may be cut below. A 1 MB part configured for
  // 256 KB ends with 0x100000 actual and 0x40000 usable.
  info.ActualFlashSize = size;
  // The configuration can only shrink the flash. A configured size above the physical one is
  // ignored.
  if (configured < size) {
    Trace(kTraceFlash,
          "Physical flash size is larger than EEPROM setting - setting flash size to %d\n",
          static_cast<int>(configured));
    size = configured;
  }
  // Clearing the address as well makes later calls on parts other than the T126 stop at the
  // address test, without identifying again, until detection sets a new one.
  if (size == 0) {
    info.ActualFlashSize = 0;
    info.FlashAddress = 0;
    info.FlashId = 0;
    info.MappedFlashAddress = nullptr;
    Trace(HWX_DEBUG_MASK_OS, "_HwxTaviMapAndIdFlash: Cannot detect flash size (it is 0!)\n");
    return HWX_STATUS_NO_FLASH;
  }
  // If this mapping fails, the ID and sizes are still recorded, but _HwxTaviGetFlashAddress
  // answers that there is no flash.
  if (info.FlashAddress != 0) {
    UINT32 length = size;
    if (HwxMmapAddress(&info.MappedFlashAddress, info.FlashAddress, &length) != HWX_STATUS_SUCCESS)
      info.MappedFlashAddress = nullptr;
  }
  info.FlashWritePercentage = 0;
  info.FlashId = id;
  // Has to be set before the read below, because the window accessors check the index against the
  // flash's size.
  info.UsableFlashSize = size;
  // The value is only traced and a failure is ignored: on T123 the purpose is to have the first
  // flash read done here, before a caller depends on one.
  if (type == HWX_MAC_TYPE_TAVI_T123 && info.MappedFlashAddress != nullptr) {
    UINT8 first = 0;
    const HWX_STATUS read = hwxdev::HwxReadFlash8(Adapter, 0, &first);
    Trace(kTraceFlash, "Workaround for first FLASH read: value 0x%02X (0x%08x)\n", first, read);
  }
  // Once its own flash functions are installed, a T126 no longer keeps the window. The usable size
  // goes back to the physical size, so the configured limit does not apply, and being non-zero it
  // ends later calls early.
  if (t126) {
    _HwxT126InitFlashFunctions(Adapter);
    UnmapWindow(info, size);
    info.UsableFlashSize = info.ActualFlashSize;
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Getters.

namespace {

// The mapping status is dropped on purpose of the contract here: the getters' status depends on
// whether the resulting ID is a known one.
HWX_STATUS Identified(HWX_ADAPTER_STRUCTURE* adapter) {
  _HwxTaviMapAndIdFlash(adapter);
  return _HwxLookupFlashChipIdAndStatus(adapter->FlashInfo.FlashId, nullptr);
}

}  // namespace

HWX_STATUS _HwxTaviGetFlashChipId(HWX_ADAPTER_HANDLE Handle, UINT16* ChipId) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (ChipId == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The ID is written even when the status is a failure, so a port without flash can give 0xFFFF
  // or 0 along with the error.
  const HWX_STATUS status = Identified(Handle);
  *ChipId = Handle->FlashInfo.FlashId;
  return status;
}

// Reports the usable size, which the configuration may have made smaller than the physical part.
HWX_STATUS _HwxTaviGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = Identified(Handle);
  *Size = Handle->FlashInfo.UsableFlashSize;
  return status;
}

// Copies the whole record, mapping pointer included. That window still belongs to the adapter and
// the caller must not unmap it.
HWX_STATUS _HwxTaviGetFlashInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_INFORMATION* Info) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Info == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = Identified(Handle);
  *Info = Handle->FlashInfo;
  return status;
}

HWX_STATUS _HwxTaviGetFlashAddress(HWX_ADAPTER_HANDLE Handle, void** VirtualAddress,
                                   HWX_PHYSICAL_ADDRESS* PhysicalAddress) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (VirtualAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _HwxTaviMapAndIdFlash(Handle);
  const HWX_FLASH_INFORMATION& info = Handle->FlashInfo;
  // A T126 ends up here after successful identification, since its window was unmapped. On chipset
  // parts the address returned is that of the controller's register block. Both outputs are
  // untouched on failure.
  if (info.FlashId == 0 || info.FlashAddress == 0 || info.MappedFlashAddress == nullptr)
    return HWX_STATUS_NO_FLASH;
  *VirtualAddress = info.MappedFlashAddress;
  if (PhysicalAddress != nullptr) *PhysicalAddress = info.FlashAddress;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The NVM's view of the flash.

BOOLEAN _HwxTaviIsBorunOnboardNvmFlash(HWX_ADAPTER_STRUCTURE* Adapter) {
  // Relies on the shared code having already set nvm.type; before that the answer has no meaning.
  // Other MAC types are decided without looking at the shared code.
  return IsOnBoardType(Adapter->HwxMacType) &&
         _HwxTaviSharedCode(Adapter)->nvm.type == gorv_nvm_flash_hw;
}

BOOLEAN _HwxTaviIsEepromValid(HWX_ADAPTER_STRUCTURE* Adapter) {
  Trace(HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_ADAPTER_ATTACH, "Entering _HwxTaviIsEepromValid\n");
  // For on-board flash the presence bit alone decides, and no checksum is computed.
  if (_HwxTaviIsBorunOnboardNvmFlash(Adapter)) return (Read(Adapter, GORV_EECD) & GORV_EECD_PRES) != 0;
  Trace(HWX_DEBUG_MASK_ADAPTER_ATTACH, "Validating EEPROM checksum\n");
  return _HwxTaviVerifyEepromChecksum(Adapter);
}

namespace {

// The word starts at 0, so a failed read that stores nothing counts as 0, which in a size field
// means the smallest flash.
UINT16 NvmWord(HWX_ADAPTER_HANDLE handle, UINT32 index) {
  UINT16 word = 0;
  hwxdev::HwxReadEeprom16(handle, index, &word);
  return word;
}

// The NVM's flash-size exponent.
UINT32 NvmSizeExponent(HWX_ADAPTER_HANDLE handle) {
  // The size field sits in a different NVM word depending on the generation, so a new MAC type has
  // to be placed in the right branch here.
  const HWX_MAC_TYPE type = handle->HwxMacType;
  if (type == HWX_MAC_TYPE_TAVI_T124)
    return Field(NvmWord(handle, GORV_NVM_WORD28), GORV_NVM_WORD28_SIZE_SHIFT,
                 GORV_NVM_WORD28_SIZE_MASK);
  if (IsT126Family(type)) {
    const UINT32 value = NvmWord(handle, GORV_NVM_WORD11) & GORV_NVM_WORD11_SIZE_MASK;
    // Values 1 and 2 are treated like 0, so they mean 64 KB, while 3 means 512 KB.
    return value <= 2 ? 0 : value;
  }
  const UINT16 word = NvmWord(handle, GORV_NVM_INIT_CONTROL2_REG);
  // Same word for both, but the field's position and width differ for types before T111.
  return type < HWX_MAC_TYPE_TAVI_T111
             ? Field(word, GORV_NVM_WORD0F_OLD_SIZE_SHIFT, GORV_NVM_WORD0F_OLD_SIZE_MASK)
             : Field(word, GORV_NVM_WORD0F_SIZE_SHIFT, GORV_NVM_WORD0F_SIZE_MASK);
}

}  // namespace

UINT32 _HwxTaviGetEepromFlashSize(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return 0;
  // With no valid NVM to ask, the smallest size, 64 KB, is assumed. _HwxTaviMapAndIdFlash then
  // limits the usable flash to that.
  if (!_HwxTaviIsEepromValid(Handle)) return kSizeUnit;
  const HWX_MAC_TYPE type = Handle->HwxMacType;
  const UINT32 size = kSizeUnit << NvmSizeExponent(Handle);
  // Earlier types do not share the window with the registers, so the encoded size is final.
  if (type < HWX_MAC_TYPE_TAVI_T123) return size;
  const bool full =
      type == HWX_MAC_TYPE_TAVI_T123
          ? (NvmWord(Handle, GORV_NVM_INIT_CONTROL2_REG) & GORV_NVM_WORD0F_FULL_FLASH_T123) != 0
          : (NvmWord(Handle, GORV_NVM_WORD28) & GORV_NVM_WORD28_FULL_FLASH) != 0;
  // Exponent 4 gives 1 MB, or 896 KB once the registers' share is taken off. Exponent 1 gives 128
  // KB, which stays as it is. This follows the same rule as ConfiguredSize.
  return !full && size >= 2 * kSharedPart ? size - kSharedPart : size;
}

// ---------------------------------------------------------------------------
// On-board NVM flash.

namespace {

struct OpcodeId {
  UINT8 Opcode;
  UINT16 FlashId;
};

// The device-erase opcode the NVM configures in FLOP names the part.
constexpr std::array<OpcodeId, 4> kConfiguredParts = {{
    {0x62, 0x1F86},
    {0x60, 0xBF86},
    {0xC7, 0x9D86},
    {0x00, 0x2086},
}};

// FLOP's sector-erase opcode names the protected flash's row.
constexpr std::array<OpcodeId, 3> kProtectedRows = {{
    {0x20, 0xBF00},
    {0xD7, 0x9D00},
    {0xDB, 0x2000},
}};

// Gives a pointer into the constant table, or null when the opcode is not listed. The tables have
// static storage, so the pointer stays valid.
template <size_t N>
const OpcodeId* FindOpcode(const std::array<OpcodeId, N>& table, UINT8 opcode) {
  const auto* found = std::find_if(table.begin(), table.end(),
                                   [opcode](const OpcodeId& row) { return row.Opcode == opcode; });
  return found == table.end() ? nullptr : found;
}

}  // namespace

void _HwxTaviGetConfiguredBorunFlashIdAndSize(HWX_ADAPTER_STRUCTURE* Adapter, UINT32* FlashSize,
                                              UINT16* FlashId) {
  Trace(kTraceFlash,
        "Entering _HwxTaviGetConfiguredBorunFlashIdAndSize - reading and setting flash ID and "
        "size from the NVM\n");
  *FlashSize =
      kNvmFlashUnit << Field(Read(Adapter, GORV_EECD), TAVI_EECD_SIZE_SHIFT, TAVI_EECD_SIZE_MASK);
  // Only FLOP's low byte, the device-erase opcode, is compared. An opcode of 0x00 is a listed
  // value that names 0x2086, not a sign of an unknown part.
  const OpcodeId* part = FindOpcode(kConfiguredParts, static_cast<UINT8>(Read(Adapter, GORV_FLOP)));
  *FlashId = part == nullptr ? 0 : part->FlashId;
  // An unknown part becomes the generic row's.
  const HWX_FLASH_CHIP_INFORMATION* row = nullptr;
  _HwxGetFlashChipInformationById(FlashId, &row);
  _HwxSerialPopulateFlashInformation(Adapter, row, *FlashSize);
}

HWX_STATUS _HwxTaviSetFlashOpcodesInRegisterSet(HWX_ADAPTER_STRUCTURE* Adapter) {
  Trace(kTraceFlash | HWX_DEBUG_MASK_ENTRY,
        "Entering _HwxTaviSetFlashOpcodesInRegisterSet - programming FLOP register\n");
  // The chip row must already be filled in, since the opcodes are taken from it.
  const HWX_FLASH_CHIP_INFORMATION& chip = Adapter->FlashInfo.FlashChipInfo;
  const HWX_MAC_TYPE type = Adapter->HwxMacType;
  UINT32 flop = 0;
  // Other types leave the register as it is and still return success.
  if (type >= HWX_MAC_TYPE_TAVI_T121 || IsOnBoardType(type)) {
    flop = chip.ChipErase | UINT32{chip.SmallSectorErase} << TAVI_FLOP_SECTOR_SHIFT;
    if (IsOnBoardType(type)) {
      if (chip.SmallSectorSize == 4096) flop |= TAVI_FLOP4_K_SECTORS;
      // Burst writes are turned on except for maker 0xBF: ID 0xBF86 goes without the flag and
      // 0x9D86 gets it, matching the sets in kTrialSets.
      if ((chip.FlashId >> 8) != kSstMaker) flop |= TAVI_FLOP_BURST;
    }
    Write(Adapter, GORV_FLOP, flop);
  }
  Trace(kTraceFlash, "Wrote 0x%08X to FLOP offset 0x%08X register\n", flop, GORV_FLOP);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviSetSerialCommandsFromRegisterSet(HWX_ADAPTER_STRUCTURE* Adapter) {
  // The reverse of what _HwxTaviSetFlashOpcodesInRegisterSet writes: the shift drops the
  // device-erase opcode and the cast keeps eight bits. Opcode 0x20 selects row 0xBF00.
  const UINT8 sectorErase = static_cast<UINT8>(Read(Adapter, GORV_FLOP) >> TAVI_FLOP_SECTOR_SHIFT);
  const OpcodeId* row = FindOpcode(kProtectedRows, sectorErase);
  // An unlisted opcode leaves the chip information as it was.
  if (row == nullptr) return HWX_STATUS_FLASH_ID_UNKNOWN;
  Populate(Adapter, row->FlashId, kSharedFlashSize);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT126GetSecuredFlashId(HWX_ADAPTER_STRUCTURE* Adapter) {
  UINT16 id = HWX_SECURED_FLASH_ID;
  const HWX_FLASH_CHIP_INFORMATION* row = nullptr;
  _HwxGetFlashChipInformationById(&id, &row);
  UINT32 size = row->FlashSize;
  // A row without a size of its own takes it from FLA, where a field of 4 gives 64 KB << 4 = 1 MB.
  if (size == 0) {
    Adapter->FlashInfo.FlashId = HWX_SECURED_FLASH_ID;
    size = kSizeUnit << Field(Read(Adapter, GORV_FLA), TAVI_FLA_SIZE_SHIFT, TAVI_FLA_SIZE_MASK);
  }
  _HwxSerialPopulateFlashInformation(Adapter, row, size);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The flash through the I/O window: an address port and a data port.

namespace {

// Added to the byte index for the address port, so flash byte 0x10 is addressed as 0x80010.
constexpr UINT32 kIoFlashBase = 0x80000;
constexpr UINT16 kIoData = 4;

// Runs identification, then points the address port at the byte: the data
// port's address, or 0 when the ports cannot be reached (no I/O BAR, or a
// platform without port I/O), so that an access answers the failure instead
// of reading zeros or writing nothing.
UINT16 IoDataPort(HWX_ADAPTER_STRUCTURE* adapter, UINT32 byteIndex, UINT32 laneMask) {
  // Returns early once the flash is mapped. Its status is not used; reaching the ports is what
  // decides the result.
  _HwxTaviMapAndIdFlash(adapter);
  const UINT16 base = static_cast<UINT16>(adapter->HardwareIoAddress);
  if (base == 0 || !HwxWritePort32(base, byteIndex + kIoFlashBase)) return 0;
  // The mask keeps the low index bits that choose a byte lane of the data port. With mask 3, index
  // 0x1003 is accessed at base + 4 + 3.
  return static_cast<UINT16>(base + kIoData + (byteIndex & laneMask));
}

// The port function, value type and lane mask are template parameters, so the public functions
// below differ only in these three.
template <typename T, T (*ReadPort)(UINT16), UINT32 LaneMask>
HWX_STATUS ReadIo(HWX_ADAPTER_HANDLE handle, UINT32 byteIndex, T* value) {
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const UINT16 port = IoDataPort(handle, byteIndex, LaneMask);
  // The value is not written on this path, so the caller must go by the status.
  if (port == 0) return HWX_STATUS_IO_FAILURE;
  *value = ReadPort(port);
  return HWX_STATUS_SUCCESS;
}

template <typename T, BOOLEAN (*WritePort)(UINT16, T), UINT32 LaneMask>
HWX_STATUS WriteIo(HWX_ADAPTER_HANDLE handle, UINT32 byteIndex, T data) {
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const UINT16 port = IoDataPort(handle, byteIndex, LaneMask);
  // A data write the platform refuses is reported the same way as an address port that could not
  // be set.
  return port != 0 && WritePort(port, data) ? HWX_STATUS_SUCCESS : HWX_STATUS_IO_FAILURE;
}

}  // namespace

HWX_STATUS _HwxTaviReadFlashIo8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
  return ReadIo<UINT8, HwxReadPort8, 3>(Handle, ByteIndex, Value);
}
HWX_STATUS _HwxTaviReadFlashIo16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
  return ReadIo<UINT16, HwxReadPort16, 1>(Handle, ByteIndex, Value);
}
// Mask 0 puts the access at the data port itself whatever the low bits of ByteIndex are.
HWX_STATUS _HwxTaviReadFlashIo32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
  return ReadIo<UINT32, HwxReadPort32, 0>(Handle, ByteIndex, Value);
}
HWX_STATUS _HwxTaviWriteFlashIo8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data) {
  return WriteIo<UINT8, HwxWritePort8, 3>(Handle, ByteIndex, Data);
}
HWX_STATUS _HwxTaviWriteFlashIo16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data) {
  return WriteIo<UINT16, HwxWritePort16, 1>(Handle, ByteIndex, Data);
}
HWX_STATUS _HwxTaviWriteFlashIo32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data) {
  return WriteIo<UINT32, HwxWritePort32, 0>(Handle, ByteIndex, Data);
}

// ---------------------------------------------------------------------------
// Whole-flash erases.

namespace {

// With 1 ms between polls, the erase gets about 100 seconds before it is reported as failed.
constexpr UINT32 kRegisterSetErasePolls = 100000;
// A fixed wait, used where the erase is not polled.
constexpr UINT32 kOnBoardEraseMilliseconds = 3000;
constexpr UINT16 kNvmFlashSize = 8192;  // T114: the NVM's share of the flash

// The on-board parts whose erase the register set runs.
constexpr std::array<UINT16, 3> kRegisterErasedParts = {0x9D86, 0xBF86, 0x1F86};

}  // namespace

HWX_STATUS _HwxTaviRegisterSetEraseFlashImage(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Kept so that the register can be put back unchanged after the erase.
  const UINT32 eecd = Read(Handle, GORV_EECD);
  Write(Handle, GORV_EECD, eecd & ~TAVI_EECD_WRITE_FIELD);
  Write(Handle, GORV_FLA, TAVI_FLA_ERASE_START);
  // Reading before waiting lets an erase that is already finished return without a delay.
  const bool done = _HwxPollUntil(
      {kRegisterSetErasePolls, _HwxMilliseconds(1), HwxPollOrder::kReadThenWait},
      [&] { return Read(Handle, GORV_FLA); },
      [](UINT32 value) { return (value & TAVI_FLA_BUSY) == 0; });
  if (!done)
    Trace(HWX_DEBUG_MASK_FLASH,
          "FLA bit indicates flash is busy and is not clearing. Erase did not succeed.\n");
  // Restored after a timeout too, so a failed erase does not leave the write field cleared.
  Write(Handle, GORV_EECD, eecd);
  return done ? HWX_STATUS_SUCCESS : HWX_STATUS_FLASH_WRITE_FAILED;
}

HWX_STATUS _HwxTaviBorunEraseFlashImage(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_PARAMETER;
  // Identification has to come first, since the way to erase is chosen by FlashId.
  _HwxTaviMapAndIdFlash(Handle);
  const UINT16 id = Handle->FlashInfo.FlashId;
  // IdentifyOnBoard gives the protected flash the vendor ID as its flash ID, so the first test
  // refuses that flash, and the second refuses it by the EECD bit.
  if (id == HWX_MAKER_VENDOR_ID || (Read(Handle, GORV_EECD) & TAVI_EECD_SOFTWARE_FLASH) == 0)
    return HWX_STATUS_FLASH_WRITE_FAILED;
  // Parts outside the list, such as 0x2086, whose device-erase opcode in the tables is 0x00, are
  // erased with serial commands while the lines are held.
  if (std::find(kRegisterErasedParts.begin(), kRegisterErasedParts.end(), id) ==
      kRegisterErasedParts.end())
    return _HwxWithHeldFlashLines<_HwxSerialEraseFlashImage, _HwxTaviTakeFlashLines,
                                  _HwxTaviGiveFlashLinesBack>(Handle);
  Write(Handle, GORV_EECD, Read(Handle, GORV_EECD) & ~TAVI_EECD_WRITE_FIELD);
  Write(Handle, GORV_FLA, Read(Handle, GORV_FLA) | TAVI_FLA_ERASE_START);
  HwxDelayMilliseconds(kOnBoardEraseMilliseconds);
  // Ends the sequence by disabling writes, and the result returned is that of this step.
  return _HwxTaviDisableFlashWrites(Handle);
}

// ---------------------------------------------------------------------------
// T114: the NVM keeps the flash's first 8 KB; images go behind it.

HWX_STATUS _HwxTaviSedgrimWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                          HWX_WRITE_FLASH_CALLBACK Callback) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The sum is made in 64 bits so that a huge ImageSize can't wrap around and pass. On a 128 KB
  // flash the largest image is 0x1E000 bytes. Identification must have run before, because a size
  // of 0 refuses any image.
  if (Image == nullptr || Handle->FlashInfo.ActualFlashSize < UINT64{ImageSize} + kNvmFlashSize)
    return HWX_STATUS_FLASH_IMAGE_BAD;
  // The generic writer is given one image for the whole range, so the NVM's 8 KB are read back
  // into its front and written again with their own content.
  std::vector<UINT8> whole(UINT64{ImageSize} + kNvmFlashSize);
  for (UINT32 index = 0; index < kNvmFlashSize; ++index) {
    const HWX_STATUS read = hwxdev::HwxReadFlash8(Handle, index, &whole[index]);
    // Stops before anything is written, so an unreadable NVM is not replaced by zeros.
    if (read != HWX_STATUS_SUCCESS) return read;
  }
  std::copy(Image, Image + ImageSize, whole.begin() + kNvmFlashSize);
  // The cast loses nothing, since the size was checked against the 32-bit ActualFlashSize above.
  return HwxGenericWriteFlashImage(Handle, whole.data(), static_cast<UINT32>(whole.size()),
                                   Callback);
}

HWX_STATUS _HwxTaviSedgrimEraseFlashImage(HWX_ADAPTER_HANDLE Handle) {
  HWX_FLASH_INFORMATION info{};
  hwxdev::HwxGetFlashInfoStructure(Handle, &info);
  // Keeps the subtraction below from giving zero or wrapping. The record starts zeroed, so a
  // failed query that fills nothing in also ends here.
  if (info.ActualFlashSize <= kNvmFlashSize) return HWX_STATUS_NO_FLASH;
  return HwxEraseFlashSectorRange(Handle, kNvmFlashSize, info.ActualFlashSize - kNvmFlashSize);
}

HWX_STATUS _HwxTaviGetFlashVerifyStartOffset(HWX_ADAPTER_HANDLE Handle, UINT32* StartOffset) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (StartOffset == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Adds to the caller's value rather than setting it, so the caller must initialize it: 0 becomes
  // 0x2000 on T114 and stays 0 elsewhere.
  if (Handle->HwxMacType == HWX_MAC_TYPE_TAVI_T114) *StartOffset += kNvmFlashSize;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// On-board NVM flash: identification by trial.

namespace {

// 2048 words are 4 KB, the whole range the trial fills before committing.
constexpr UINT32 kTrialWords = 2048;
// The same offset in two neighbouring 4 KB sectors. Byte 0x46 lies in NVM word 0x23, which
// kTrialHeader leaves at 0xFFFF; a header with another value there would make the check for 0xFF
// fail.
constexpr std::array<UINT32, 2> kMarkedBytes = {0x46, 0x1046};
constexpr UINT32 kMarkWaitMilliseconds = 100;
constexpr UINT32 kCommitWaitMilliseconds = 200;
constexpr UINT32 kSmallSector = 4096;
constexpr UINT32 kBurstShift = 5;

// The opcode sets tried, in order, and the part each names.
struct TrialSet {
  UINT16 FlashId;
  UINT8 DeviceErase;
  UINT8 SectorErase;
  // Only whether this equals 4096 matters to the commit; 256 simply selects the other setting.
  UINT32 SectorBytes;
  BOOLEAN Burst;
};
// The order matters, because the first set that works ends the search.
constexpr std::array<TrialSet, 3> kTrialSets = {{
    {0xBF86, 0x60, 0x20, 4096, FALSE},
    {0x9D86, 0xC7, 0xD7, 4096, TRUE},
    {0x2086, 0x00, 0xDB, 256, TRUE},
}};

// The NVM header committed by the trial: the placeholder MAC address
// 88:88:88:88:87:88 and this port's own device ID and vendor in the
// identifier words.
constexpr UINT16 kVendorWord = 0xFFF0;  // marks the maker's vendor ID
// HeaderWord replaces both markers wherever they appear, so neither can be used as a literal word
// in the header.
constexpr UINT16 kDeviceWord = 0xFFF1;  // marks the port's device ID
// Each word holds its first byte in the low half, so 0x8887 gives the address bytes 87:88. Words
// beyond the table are filled with 0xFFFF, and the commit step overwrites the three that carry
// opcodes and sector size.
constexpr std::array<UINT16, 0x50> kTrialHeader = {
    0x8888, 0x8888, 0x8887, 0x0B30,      0xFFFF,      0x00AB,      0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0x226B, 0x0000, kVendorWord, kDeviceWord, kVendorWord, 0x9D5E, 0x0001, 0x2000,
    0x7E14, 0x0000, 0x0000, 0x0008,      0x0000,      0x0700,      0x6CC9, 0x3150, 0x070E,
    0x040B, 0x0984, 0x0000, 0xC100,      0x0706,      0x1000,      0x0000, 0x0F04, 0xFFFF,
    0x4D01, 0xFFFF, 0xFFFF, 0xFFFF,      0xFFFF,      0xFFFF,      0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0x0100,      0x4000,      0x0001,      0x4007, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,      0xFFFF,      0xFFFF,      0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0x8000, 0x8000, kDeviceWord, kDeviceWord, kDeviceWord, 0x0000, 0x0000, 0x0000,
    0x00F0, 0x0EC0, 0x6000, 0x0000,      0xE000,      0x0000,      0x0701, 0x000C,
};

UINT16 HeaderWord(HWX_ADAPTER_STRUCTURE* adapter, UINT16 word) {
  if (word == kVendorWord) return HWX_MAKER_VENDOR_ID;
  if (word == kDeviceWord) return adapter->VendorInfo.Device;
  return word;
}

// Zeroes the marked bytes, which only an erase with the right opcodes
// brings back to 0xFF.
void MarkSectors(HWX_ADAPTER_STRUCTURE* adapter) {
  // Programming can clear bits without an erase, so zeros can be written before the part's erase
  // opcodes are known. Writes are enabled only for these two bytes, and the waits give each one
  // time to finish.
  _HwxTaviEnableFlashWrites(adapter);
  hwxdev::HwxWriteFlash8(adapter, kMarkedBytes[0], 0);
  HwxDelayMilliseconds(kMarkWaitMilliseconds);
  hwxdev::HwxWriteFlash8(adapter, kMarkedBytes[1], 0);
  _HwxTaviDisableFlashWrites(adapter);
  HwxDelayMilliseconds(kMarkWaitMilliseconds);
}

}  // namespace

// One trial: puts the opcodes in FLOP, stores the same choice in the NVM words so that the
// committed image agrees with it, commits, and then checks whether a marked byte was erased. The
// marks and the header must already be in place.
HWX_STATUS _HwxTaviFillAndCommitShadowRam(HWX_ADAPTER_STRUCTURE* Adapter, UINT8 DeviceEraseCommand,
                                          UINT8 SectorEraseCommand, UINT32 SectorEraseByteCount,
                                          BOOLEAN AllowBurstWrite) {
  Trace(kTraceFlash, "Entering _HwxTaviFillAndCommitShadowRam\n");
  const bool small = SectorEraseByteCount == kSmallSector;
  Write(Adapter, GORV_FLOP,
        DeviceEraseCommand | UINT32{SectorEraseCommand} << TAVI_FLOP_SECTOR_SHIFT |
            (small ? TAVI_FLOP4_K_SECTORS : 0) | (AllowBurstWrite ? TAVI_FLOP_BURST : 0));
  // The sector-erase opcode goes in the high byte: 0xD7 is stored as 0xD700.
  hwxdev::HwxWriteEeprom16(Adapter, GORV_NVM_WORD11, static_cast<UINT16>(SectorEraseCommand << 8));
  // The two values differ in bit 2, which is set for 4 KB sectors.
  hwxdev::HwxWriteEeprom16(Adapter, GORV_NVM_CFG, small ? 0x7E14 : 0x7E10);
  // The device-erase opcode goes in the high byte and the burst choice in bit 5, so 0xC7 with
  // burst is stored as 0xC720.
  hwxdev::HwxWriteEeprom16(
      Adapter, GORV_NVM_WORD4A,
      static_cast<UINT16>(DeviceEraseCommand << 8 | (AllowBurstWrite ? 1u << kBurstShift : 0)));
  // Starts the commit, so FLOP and the NVM words above must be written first.
  Write(Adapter, GORV_EECD, Read(Adapter, GORV_EECD) | TAVI_EECD_COMMIT);
  HwxDelayMilliseconds(kCommitWaitMilliseconds);
  // One restored byte is enough. A failed read counts as not erased.
  for (const UINT32 marked : kMarkedBytes) {
    UINT8 value = 0;
    if (hwxdev::HwxReadFlash8(Adapter, marked, &value) == HWX_STATUS_SUCCESS && value == 0xFF)
      return HWX_STATUS_SUCCESS;
  }
  return HWX_STATUS_FLASH_ID_UNKNOWN;
}

HWX_STATUS _HwxTaviGetBorunFlashIdAndSize(HWX_ADAPTER_STRUCTURE* Adapter, UINT32* FlashSize,
                                          UINT16* FlashId) {
  Trace(kTraceFlash | HWX_DEBUG_MASK_ENTRY,
        "Entering _HwxTaviGetBorunFlashIdAndSize - using protected flash trial and error "
        "mechanism to detect the flash\n");
  *FlashSize = kTrialFlashSize;
  // Done before the marks and the commits, and not repeated between the trials.
  Write(Adapter, GORV_EECD, Read(Adapter, GORV_EECD) & ~TAVI_EECD_TRIAL_CLEAR);
  // Marked once for all the trials: a set with the wrong opcodes leaves the zeros in place for the
  // next one.
  MarkSectors(Adapter);
  for (UINT32 word = 0; word < kTrialWords; ++word) {
    const UINT16 value =
        word < kTrialHeader.size() ? HeaderWord(Adapter, kTrialHeader[word]) : 0xFFFF;
    const HWX_STATUS status = hwxdev::HwxWriteEeprom16(Adapter, word, value);
    // The outputs are not final on this path, so the caller must go by the status.
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  HWX_STATUS status = HWX_STATUS_FLASH_ID_UNKNOWN;
  for (const TrialSet& set : kTrialSets) {
    *FlashId = set.FlashId;
    status = _HwxTaviFillAndCommitShadowRam(Adapter, set.DeviceErase, set.SectorErase,
                                            set.SectorBytes, set.Burst);
    if (status == HWX_STATUS_SUCCESS) {
      // The chip row is filled in only for the set that worked. If none does, the ID becomes
      // 0xFFFF and the size 0.
      Populate(Adapter, set.FlashId, kTrialFlashSize);
      return HWX_STATUS_SUCCESS;
    }
  }
  *FlashId = kNoFlashId;
  *FlashSize = 0;
  return status;
}
