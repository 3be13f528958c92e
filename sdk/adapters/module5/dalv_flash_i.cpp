// The 40G adapter layer's flash: the module layout (pointer words, sizes,
// support, free areas, modules cut out of whole-flash images).
#include "module5/dalv_flash_i.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_devices.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_eeprom_i.h"
#include "module5/dalv_i.h"
#include "module5/dalv_regs.h"
#include "hwx/hwxmactypes.h"

// ---------------------------------------------------------------------------
// The module table.

namespace {

constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY;
// NVM and flash failures.
constexpr UINT32 kFlashErrorMask = HWX_DEBUG_MASK_OS_DRIVER_NVM;

constexpr UINT32 k4K = 0x1000;
constexpr UINT32 kBankBytes = 0x10000;
// A pointer word is either absolute or relative. With the top bit set, the low 15 bits count 4 KB
// units from the start of the flash; with it clear, they count words from the valid shadow RAM
// bank.
constexpr UINT16 kPointerIn4K = 0x8000;
constexpr UINT16 kPointerValue = 0x7FFF;

// When a module is supported (structured NVMs; a flat NVM has only its
// own three).
enum class Support : UINT8 {
  // On a structured NVM the answer is no, yet the module may still exist on a flat one: the
  // whole-NVM row combines this rule with OnFlat set.
  kNever,
  kAlways,
  kFirstChip,
  kSecondChip,
  kPhyFirmwareBoards,  // the 25G external PHY boards
  kNewMapOrFirstChip,  // the PHY activity list
  kFirmwareOrSecondChip,  // configuration metadata: firmware that knows it
};
// kFirstChip means signed on the first chip and unsigned on the second, so this value cannot be
// read without the MAC type.
enum class Signed : UINT8 { kNo, kYes, kFirstChip };

// One module's layout. Pointer and size words are word indexes into the shadow RAM, not byte
// offsets. The rows are filled by position, so a field added or moved here must be matched in
// every initialiser and in the helpers below.
struct ModuleRow {
  UINT8 PointerWord;  // 0: none
  UINT8 FlatPointerWord;  // 0: none
  Support Rule;
  bool OnFlat;
  Signed Sign;
  UINT32 Bytes;  // 0: a free area sized by its size word
  UINT32 SecondChipBytes;
  UINT32 FlatBytes;
  UINT8 SizeWord;  // a free area's size in 4 KB units
  HWX_FLASH_MODULES Fpa;  // HWX_FLASH_MODULE_INVALID: none
};

constexpr UINT32 kBigModule = 0x122000;
constexpr UINT32 kBigModuleSecondChip = 0x138000;
constexpr auto kNoFpa = HWX_FLASH_MODULE_INVALID;
constexpr auto kFpa1 = HWX_FLASH_MODULE_1ST_FREE_AREA;
constexpr auto kFpa2 = HWX_FLASH_MODULE_2ND_FREE_AREA;
constexpr auto kFpa3 = HWX_FLASH_MODULE_3RD_FREE_AREA;

// Holds the place of an identifier with no module. The table is indexed by identifier, so removing
// such a row would shift every later module onto the wrong entry.
constexpr ModuleRow kNone{0, 0, Support::kNever, false, Signed::kNo, 0, 0, 0, 0, kNoFpa};
// An 8 KB module whose size is the same on both chips. It is absent from flat NVMs and is updated
// through the second free area.
constexpr ModuleRow Small(UINT8 pointer, Support rule, Signed sign = Signed::kNo) {
  return {pointer, 0, rule, false, sign, 0x2000, 0x2000, 0x2000, 0, kFpa2};
}
// A signed module whose size depends on both the chip and the NVM layout, updated through the
// first free area. Its flat size differs from its structured size, which is what makes the size
// query ask for the layout.
constexpr ModuleRow Big(UINT8 pointer, Support rule, bool onFlat, UINT8 flatPointer) {
  return {pointer, flatPointer, rule, onFlat, Signed::kYes, kBigModule, kBigModuleSecondChip,
          0xAF000, 0, kFpa1};
}
// The size word directly follows the pointer word: pointer 0x40 gives size word 0x41. The zero
// sizes are not real sizes; a nonzero SizeWord sends the size queries to the word instead.
constexpr ModuleRow FreeArea(UINT8 pointer) {
  return {pointer, 0, Support::kAlways, false, Signed::kNo, 0, 0, 0,
          static_cast<UINT8>(pointer + 1), kNoFpa};
}

// By identifier, 0-27. The PE settings' pointer word and the PHY activity
// list's support also depend on the revision and map version (below).
constexpr ModuleRow kModules[] = {
    /* 0 shadow RAM */ {0, 0, Support::kAlways, true, Signed::kNo, kBankBytes, kBankBytes,
                        kBankBytes, 0, kNoFpa},
    /* 1 PCIe analog */ Small(0x03, Support::kFirstChip, Signed::kFirstChip),
    /* 2 PHY analog */ Small(0x04, Support::kFirstChip, Signed::kFirstChip),
    /* 3 global */ Small(0x09, Support::kAlways),
    /* 4 */ kNone,
    /* 5 management */ Small(0x0E, Support::kAlways),
    /* 6 settings */ Small(0x0F, Support::kAlways),
    /* 7 option ROM */ Big(0x05, Support::kAlways, true, 0x44),
    /* 8 PE image */ Big(0x0C, Support::kSecondChip, false, 0),
    /* 9 PHY firmware */ {0x4F, 0, Support::kPhyFirmwareBoards, false, Signed::kNo, 0x20000,
                          0x20000, 0x20000, 0, kFpa3},
    /* 10 PE settings */ Small(0x3D, Support::kSecondChip),
    /* 11 PHY activity */ Small(0x3D, Support::kNewMapOrFirstChip),
    /* 12 metadata */ {0x4D, 0, Support::kFirmwareOrSecondChip, false, Signed::kNo, 0x20000,
                       0x20000, 0x20000, 0, kFpa3},
    /* 13 whole NVM */ {0, 0x42, Support::kNever, true, Signed::kYes, 0x200000, 0x200000,
                        0x200000, 0, kNoFpa},
    /* 14 */ kNone,
    /* 15 firmware image */ Big(0x0B, Support::kAlways, false, 0),
    /* 16-23 */ kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
    /* 24 */ FreeArea(0x40),
    /* 25 */ FreeArea(0x46),
    /* 26 */ FreeArea(0x44),
    /* 27 */ FreeArea(0x42),
};
constexpr UINT32 kSignedModules = 16;  // the signed column covers 0-15
constexpr UINT8 kNewPeSettingsWord = 0x53;

// The cast to unsigned turns a negative identifier into a large one, so a single comparison
// rejects both ends. Identifiers above 27 give null, which callers have to test before using the
// row.
const ModuleRow* RowOf(HWX_FLASH_MODULES module) {
  return static_cast<UINT32>(module) < std::size(kModules) ? &kModules[module] : nullptr;
}

bool FirstChip(HWX_ADAPTER_HANDLE handle) { return handle->HwxMacType == HWX_MAC_TYPE_DALV_T401; }
bool SecondChip(HWX_ADAPTER_HANDLE handle) {
  return handle->HwxMacType == HWX_MAC_TYPE_DALV_T404;
}

// Second-chip NVMs whose map puts the PE settings at word 0x53 and carries
// the PHY activity list: revision 0 above map 0x1034, revision 1 above
// 0x1024. A map version that cannot be read counts as 0.
bool NewSecondChipMap(HWX_ADAPTER_HANDLE handle) {
  UINT16 map = 0;
  if (_HwxDalvGetNvmMapVersion(handle, &map, nullptr, nullptr, 0) != HWX_STATUS_SUCCESS) map = 0;
  // Both limits are exclusive: with revision 0, map 0x1034 is still old and 0x1035 is new. Any
  // revision other than 0 or 1 counts as old whatever its map.
  const UINT8 revision = handle->VendorInfo.Revision;
  return (revision == 0 && map > 0x1034) || (revision == 1 && map > 0x1024);
}

// The management firmware's version as its image in the flash gives it, at
// byte 0x3C8, halves swapped (major in the high half).
constexpr UINT32 kImageVersionByte = 0x3C8;
// Major version 4, minor version 0x16, in the swapped form that FirmwareKnowsMetadata compares.
constexpr UINT32 kFirstMetadataFirmware = 0x40016;
// Decides by the firmware image stored in the flash, not by the version the admin queue structure
// holds, which is only logged beside it for comparison.
bool FirmwareKnowsMetadata(HWX_ADAPTER_HANDLE handle) {
  UINT8 bytes[4] = {};
  if (hwxdev::HwxReadFlashModule(handle, HWX_FLASH_MODULE_OBK_IMAGE, kImageVersionByte, bytes,
                         sizeof bytes) != HWX_STATUS_SUCCESS) {
    // An unreadable version counts as firmware without metadata support, so the caller sees an
    // unsupported module and not a read error.
    HwxMaskedDebugPrint(kFlashErrorMask, "Can't read flash module.\n");
    return false;
  }
  // Built byte by byte so that the result doesn't depend on host byte order. Bytes 04 00 16 00
  // give stored 0x00160004, and swapping the halves gives version 0x00040016, the lowest one
  // accepted. Without the swap the minor version would dominate the comparison.
  const UINT32 stored = bytes[0] | UINT32{bytes[1]} << 8 | UINT32{bytes[2]} << 16 |
                        UINT32{bytes[3]} << 24;
  const UINT32 version = stored << 16 | stored >> 16;
  const dalv_hw* hw = _HwxDalvHw(handle);
  HwxMaskedDebugPrint(kFlashErrorMask, "FW version from: structure: %X, flash: %X.\n",
                      UINT32{hw->aq.fw_maj_ver} << 16 | hw->aq.fw_min_ver, version);
  if (version >= kFirstMetadataFirmware) return true;
  HwxMaskedDebugPrint(kFlashErrorMask,
                      "WARNING: FW do not support ANVM images skipping Metadata module update.\n");
  return false;
}

// Applies to structured NVMs only; on a flat one the caller uses the OnFlat column instead.
bool RuleHolds(HWX_ADAPTER_HANDLE handle, Support rule) {
  switch (rule) {
    case Support::kNever: return false;
    case Support::kAlways: return true;
    case Support::kFirstChip: return FirstChip(handle);
    case Support::kSecondChip: return SecondChip(handle);
    case Support::kPhyFirmwareBoards:
      return dalv_is_25g_phy_device(handle->VendorInfo.Device);
    case Support::kNewMapOrFirstChip:
      // The map version is read only on the second chip, because the first chip's answer is
      // already settled.
      return FirstChip(handle) || (SecondChip(handle) && NewSecondChipMap(handle));
    case Support::kFirmwareOrSecondChip:
      // The chip test comes first so that the second chip is spared the flash read in
      // FirmwareKnowsMetadata.
      return SecondChip(handle) || FirmwareKnowsMetadata(handle);
  }
  // Reached only by a value outside the enumeration, which counts as unsupported.
  return false;
}

// The module's pointer word (0: none) on a flat or structured NVM.
UINT8 PointerWord(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, bool flat) {
  const ModuleRow* row = RowOf(module);
  if (row == nullptr) return 0;
  // The flat word is taken even when it is 0, with no fallback to the structured one: word 0x44 is
  // the option ROM's pointer on a flat NVM but a free area's on a structured one.
  if (flat) return row->FlatPointerWord;
  // PE settings and the PHY activity list both have 0x3D in the table. On a new second-chip map
  // both modules exist, so PE settings move to 0x53 and the activity list keeps 0x3D. On an older
  // map the activity list is unsupported there, and 0x3D belongs to PE settings alone.
  if (module == HWX_FLASH_MODULE_PE_SETTINGS && SecondChip(handle) && NewSecondChipMap(handle))
    return kNewPeSettingsWord;
  return row->PointerWord;
}

HWX_STATUS DeviceIsFlat(HWX_ADAPTER_HANDLE handle, bool* flat) {
  BOOLEAN answer = FALSE;
  // The null image makes the query look at the device's own NVM. On failure *flat becomes false,
  // which is no answer, so callers check the status first.
  const HWX_STATUS status = _HwxDalvIsFlatNvmImage(handle, &answer, nullptr, 0);
  *flat = answer != FALSE;
  return status;
}

// Where a pointer word's value places its module: in 4 KB units of the
// flash, or as a word offset from the bank at bank.
UINT32 PointedOffset(UINT16 pointer, UINT32 bank) {
  // Pointer 0x8123 gives 0x123 * 0x1000 = 0x123000 whatever the bank. Pointer 0x0400 with a bank
  // at 0x10000 gives 0x10000 + 0x800 = 0x10800. The largest 4 KB pointer gives 0x7FFF000, so the
  // product fits 32 bits.
  return (pointer & kPointerIn4K) != 0 ? (pointer & kPointerValue) * k4K : bank + 2u * pointer;
}

// A little-endian word of a byte image at a byte offset, when both its
// bytes lie inside.
bool ImageWord(const UINT8* image, UINT32 size, UINT32 offset, UINT16* value) {
  // The order of the tests matters: size - offset is unsigned and would wrap if offset were past
  // the end. With size 0x10, offset 0x0E passes and 0x0F fails, since only one byte is left. On
  // failure *value is untouched.
  if (offset >= size || size - offset < 2) return false;
  *value = static_cast<UINT16>(image[offset] | image[offset + 1] << 8);
  return true;
}

}  // namespace

BOOLEAN _HwxDalvIsFlashModuleSupported(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module) {
  bool flat = false;
  // A layout that can't be determined is reported as unsupported, so FALSE doesn't prove that the
  // device lacks the module.
  if (DeviceIsFlat(Handle, &flat) != HWX_STATUS_SUCCESS) return FALSE;
  const ModuleRow* row = RowOf(Module);
  if (row == nullptr) return FALSE;
  return (flat ? row->OnFlat : RuleHolds(Handle, row->Rule)) ? TRUE : FALSE;
}

BOOLEAN _HwxDalvIsFlashModuleSigned(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module) {
  // The range test has to come first, because it is also what keeps the direct index into kModules
  // below inside the table. An unsupported module is never reported as signed.
  if (static_cast<UINT32>(Module) >= kSignedModules || !hwxdev::HwxIsFlashModuleSupported(Handle, Module))
    return FALSE;
  const Signed sign = kModules[Module].Sign;
  return sign == Signed::kYes || (sign == Signed::kFirstChip && FirstChip(Handle)) ? TRUE : FALSE;
}

// A free area's size is read from the device; other sizes come from the table, chosen by layout
// first and chip second. *ModuleSize is written only on success.
HWX_STATUS _HwxDalvGetFlashModuleSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                      UINT32* ModuleSize) {
  const ModuleRow* row = RowOf(Module);
  if (row == nullptr || ModuleSize == nullptr || !hwxdev::HwxIsFlashModuleSupported(Handle, Module))
    return HWX_STATUS_INVALID_PARAMETER;
  // The size word counts 4 KB units: 0x20 means 0x20000 bytes. A 16-bit count times 0x1000 is at
  // most 0xFFFF000, so it can't overflow.
  if (row->SizeWord != 0) {
    UINT16 units = 0;
    const HWX_STATUS status = hwxdev::HwxReadEeprom16(Handle, row->SizeWord, &units);
    if (status != HWX_STATUS_SUCCESS) return status;
    *ModuleSize = units * k4K;
    return HWX_STATUS_SUCCESS;
  }
  bool flat = false;
  // Only rows whose flat size differs need the layout, which here means those made by Big. For the
  // others the query is skipped, and a failure of it can't spoil their answer.
  if (row->Bytes != row->FlatBytes) {
    const HWX_STATUS status = DeviceIsFlat(Handle, &flat);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  *ModuleSize = flat ? row->FlatBytes : SecondChip(Handle) ? row->SecondChipBytes : row->Bytes;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvGetFlashModuleSizeFromBuffer(HWX_ADAPTER_HANDLE Handle,
                                                HWX_FLASH_MODULES Module, UINT8* Buffer,
                                                UINT32 BufferSize, UINT32* ModuleSize) {
  // A free area's size is taken from Buffer, which must start at the shadow RAM's word 0, since no
  // bank is searched for. For module 24, size word 0x41 is read from byte 0x82. Any other module
  // has a fixed size, so the buffer is ignored and the device query answers.
  const ModuleRow* row = RowOf(Module);
  if (row == nullptr || row->SizeWord == 0)
    return hwxdev::HwxGetFlashModuleSize(Handle, Module, ModuleSize);
  UINT16 units = 0;
  if (Buffer == nullptr || ModuleSize == nullptr ||
      !ImageWord(Buffer, BufferSize, 2u * row->SizeWord, &units))
    return HWX_STATUS_INVALID_PARAMETER;
  *ModuleSize = units * k4K;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvGetFlashModulePointerOffset(HWX_ADAPTER_HANDLE Handle,
                                               HWX_FLASH_MODULES Module, UINT8* ModulePointer) {
  if (ModulePointer == nullptr || !hwxdev::HwxIsFlashModuleSupported(Handle, Module))
    return HWX_STATUS_INVALID_PARAMETER;
  bool flat = false;
  const HWX_STATUS status = DeviceIsFlat(Handle, &flat);
  if (status != HWX_STATUS_SUCCESS) return status;
  const UINT8 word = PointerWord(Handle, Module, flat);
  // The result is a word index, and 0 stands for none. The shadow RAM is supported but has no
  // pointer word, so it fails here; code that handles it must branch off before asking.
  if (word == 0) return HWX_STATUS_INVALID_PARAMETER;
  *ModulePointer = word;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvGetFlashModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                        UINT32* ModuleOffset) {
  if (ModuleOffset == nullptr || !hwxdev::HwxIsFlashModuleSupported(Handle, Module))
    return HWX_STATUS_INVALID_PARAMETER;
  // The shadow RAM has no pointer to follow. Its place is found from the control word at the start
  // of each of its two banks, and both are read before either is judged, so a failed read of the
  // second ends the query even if the first is valid.
  if (Module == HWX_FLASH_MODULE_SHADOW_RAM) {
    UINT16 first = 0;
    UINT16 second = 0;
    HWX_STATUS status = hwxdev::HwxReadFlash16(Handle, 0, &first);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kFlashErrorMask,
                          "%s: ERROR - failed to read first basic bank control word\n", __func__);
      return status;
    }
    status = hwxdev::HwxReadFlash16(Handle, HWX_DALV_SR_SECOND_BANK, &second);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kFlashErrorMask,
                          "%s: ERROR - failed to read second basic bank control word\n", __func__);
      return status;
    }
    // The first bank wins when both carry the valid mark.
    if ((first & HWX_DALV_SR_BANK_MARK_MASK) == HWX_DALV_SR_BANK_VALID)
      *ModuleOffset = 0;
    else if ((second & HWX_DALV_SR_BANK_MARK_MASK) == HWX_DALV_SR_BANK_VALID)
      *ModuleOffset = HWX_DALV_SR_SECOND_BANK;
    return HWX_STATUS_SUCCESS;
  }
  UINT8 word = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashModulePointerOffset(Handle, Module, &word);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 pointer = 0;
  status = hwxdev::HwxReadEeprom16(Handle, word, &pointer);
  if (status != HWX_STATUS_SUCCESS) return status;
  // A 4 KB pointer is absolute, so the answer needs no bank lookup and can't fail on one.
  if ((pointer & kPointerIn4K) != 0) {
    *ModuleOffset = PointedOffset(pointer, 0);
    return HWX_STATUS_SUCCESS;
  }
  // A word offset counts from the valid bank.
  UINT32 bank = 0;
  status = hwxdev::HwxGetFlashModuleOffset(Handle, HWX_FLASH_MODULE_SHADOW_RAM, &bank);
  if (status == HWX_STATUS_SUCCESS) *ModuleOffset = PointedOffset(pointer, bank);
  return status;
}

// Takes the pointer from the valid bank in the flash itself, where _HwxDalvGetFlashModuleOffset
// goes through HwxReadEeprom16. ModuleOffset must not be null, and it is written only when every
// step succeeds.
HWX_STATUS _HwxDalvGetCommittedModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                            UINT32* ModuleOffset) {
  UINT8 word = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashModulePointerOffset(Handle, Module, &word);
  UINT32 bank = 0;
  if (status == HWX_STATUS_SUCCESS) status = _HwxDalvBlankFlashGetShadowRamPointer(Handle, &bank);
  UINT16 pointer = 0;
  // The pointer word is an index, so it is doubled to give a byte offset within the bank: word
  // 0x40 lies 0x80 bytes in.
  if (status == HWX_STATUS_SUCCESS) status = hwxdev::HwxReadFlash16(Handle, bank + 2u * word, &pointer);
  // Low 15 bits all ones mean no module, so both 0x7FFF and 0xFFFF give kModuleNowhere. That is
  // returned with success, and callers must compare the offset with it before using it as an
  // address.
  if (status != HWX_STATUS_SUCCESS) return status;
  *ModuleOffset =
      (pointer & kPointerValue) == kPointerValue ? kModuleNowhere : PointedOffset(pointer, bank);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvGetFlashModuleFpa(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                     UINT32* FpaModule) {
  if (FpaModule == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  bool flat = false;
  const HWX_STATUS status = DeviceIsFlat(Handle, &flat);
  if (status != HWX_STATUS_SUCCESS) return status;
  const ModuleRow* row = RowOf(Module);
  // On a flat NVM a module is its own update area. On a structured one it is the free area from
  // its row; a module without one, such as the shadow RAM, leaves *FpaModule as the caller set it,
  // still with success.
  if (flat)
    *FpaModule = Module;
  else if (row != nullptr && row->Fpa != kNoFpa)
    *FpaModule = row->Fpa;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvGetImageShadowRamOffset(const UINT8* Image, UINT32 ImageSize, UINT32* Offset) {
  if (Image == nullptr || Offset == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Only the low byte of each bank's control word is tested. The size conditions keep that byte
  // inside the image, so an empty image or one that ends before the second bank is handled without
  // reading past it. The first bank wins if both are valid.
  if (ImageSize > 0 && (Image[0] & HWX_DALV_SR_BANK_MARK_MASK) == HWX_DALV_SR_BANK_VALID) {
    *Offset = 0;
    return HWX_STATUS_SUCCESS;
  }
  if (ImageSize > HWX_DALV_SR_SECOND_BANK &&
      (Image[HWX_DALV_SR_SECOND_BANK] & HWX_DALV_SR_BANK_MARK_MASK) == HWX_DALV_SR_BANK_VALID) {
    *Offset = HWX_DALV_SR_SECOND_BANK;
    return HWX_STATUS_SUCCESS;
  }
  HwxMaskedDebugPrint(kFlashErrorMask, "Error: Both SR basic banks are invalid. Status: %x\n",
                      HWX_STATUS_FLASH_IMAGE_BAD);
  return HWX_STATUS_FLASH_IMAGE_BAD;
}

// Nothing is copied: *ModuleBuffer points into ComboBuffer and is usable only as long as that
// buffer is. Support, the pointer word's index and the module's size come from the device, while
// the pointer's value and the valid bank come from the image. Both outputs are written only on
// success.
HWX_STATUS _HwxDalvGetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                           UINT8* ComboBuffer, UINT32 ComboBufferSize,
                                           UINT8** ModuleBuffer, UINT32* ModuleBufferSize) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  // The image must reach past the start of the second bank even when the first bank turns out to
  // be the valid one.
  if (ComboBuffer == nullptr || ModuleBuffer == nullptr || ModuleBufferSize == nullptr ||
      !hwxdev::HwxIsFlashModuleSupported(Handle, Module) ||
      ComboBufferSize <= HWX_DALV_SR_SECOND_BANK)
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 offset = 0;
  if (_HwxDalvGetImageShadowRamOffset(ComboBuffer, ComboBufferSize, &offset) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_FLASH_IMAGE_BAD;
  UINT8 word = 0;
  if (Module != HWX_FLASH_MODULE_SHADOW_RAM &&
      hwxdev::HwxGetFlashModulePointerOffset(Handle, Module, &word) == HWX_STATUS_SUCCESS) {
    UINT16 pointer = 0;
    if (!ImageWord(ComboBuffer, ComboBufferSize, offset + 2u * word, &pointer))
      return HWX_STATUS_FLASH_IMAGE_BAD;
    // Tested before the pointer is decoded, since an absent marker would otherwise be turned into
    // an ordinary-looking offset.
    if (_HwxDalvIsSectionAbsent(pointer)) {
      HwxMaskedDebugPrint(kFlashErrorMask, "Error: Invalid module pointer. Status: %x\n",
                          HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE);
      return HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE;
    }
    // A word offset counts from the valid bank, as in the flash itself.
    offset = (pointer & kPointerIn4K) != 0 ? (pointer & kPointerValue) * k4K
                                           : offset + 2u * pointer;
  }
  // Besides rejecting a pointer past the image, this keeps the subtraction in the size check below
  // from wrapping.
  if (offset >= ComboBufferSize) {
    HwxMaskedDebugPrint(kFlashErrorMask, "Error: Module offset exceeds buffer size. Status: %x\n",
                        HWX_STATUS_INVALID_PARAMETER);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  UINT32 size = 0;
  const HWX_STATUS status = hwxdev::HwxGetFlashModuleSize(Handle, Module, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Written as a subtraction so that offset + size can't overflow. In a 0x400000-byte image a
  // module at 0x3FF000 has 0x1000 bytes left, so an 8 KB module there is refused.
  if (size > ComboBufferSize - offset) return HWX_STATUS_INVALID_PARAMETER;
  *ModuleBuffer = ComboBuffer + offset;
  *ModuleBufferSize = size;
  return HWX_STATUS_SUCCESS;
}

namespace {

// The management firmware's version word in its module.
constexpr UINT32 kImageVersionOffset = 0x3C8;

}  // namespace

HWX_STATUS _HwxDalvGetFirmwareVersionFromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                               UINT32 ImageSize, UINT32* Version) {
  UINT8* module = nullptr;
  UINT32 moduleBytes = 0;
  // The module comes back as a pointer into Image, so there is nothing to free. On any failure
  // *Version keeps its old value.
  const HWX_STATUS status = _HwxDalvGetModuleFromComboImage(
      Handle, HWX_FLASH_MODULE_OBK_IMAGE, Image, ImageSize, &module, &moduleBytes);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The version word must lie inside the module found.
  if (moduleBytes < kImageVersionOffset + sizeof(UINT32)) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 word = 0;
  // Copied because the module may start at an address not aligned for a 32-bit read. The halves
  // are then swapped to put the major version on top: 0x00160004 becomes 0x00040016.
  std::memcpy(&word, module + kImageVersionOffset, sizeof word);
  *Version = word << 16 | word >> 16;
  return HWX_STATUS_SUCCESS;
}

namespace {

// The shadow-RAM module of a whole-flash image as words.
HWX_STATUS ShadowRamWords(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 size,
                          std::vector<UINT16>* words) {
  UINT8* module = nullptr;
  UINT32 bytes = 0;
  const HWX_STATUS status = hwxdev::HwxGetModuleFromComboImage(handle, HWX_FLASH_MODULE_SHADOW_RAM, image,
                                                       size, &module, &bytes);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The vector must have its size before memcpy fills it. A 0x10000-byte shadow RAM gives 0x8000
  // words, held in a copy of their own, so the image's alignment doesn't matter and the words
  // outlive it.
  words->assign(bytes / 2, 0);
  std::memcpy(words->data(), module, words->size() * 2);
  return HWX_STATUS_SUCCESS;
}

// Structure versions up to the last structured one are structured; the next one and everything
// above it count as flat.
constexpr UINT16 kFirstFlatStructure = HWX_DALV_SR_LAST_STRUCTURED_VERSION + 1;
constexpr UINT16 kFirstAdaptiveMap = 0x2024;
constexpr UINT32 kAdaptiveWords[] = {HWX_DALV_SR_METADATA_WORD, HWX_DALV_SR_FEATURE_CONFIG_WORD,
                                     HWX_DALV_SR_IMMEDIATE_FIELDS_WORD};

}  // namespace

HWX_STATUS _HwxDalvIsFlatNvmImage(HWX_ADAPTER_HANDLE Handle, BOOLEAN* IsFlatNvm, UINT8* Image,
                                  UINT32 ImageSize) {
  if (IsFlatNvm == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  std::vector<UINT16> words;
  // With an image the answer describes that image; without one the vector stays empty and the
  // version query below gets a null pointer, so that it describes the device.
  if (Image != nullptr) {
    // A failed cut is the answer: there are no words to read.
    const HWX_STATUS status = ShadowRamWords(Handle, Image, ImageSize, &words);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  UINT16 structure = 0;
  // Only the structure version is asked for, so the map version's pointer is null. *IsFlatNvm is
  // left alone if the query fails.
  const HWX_STATUS status =
      _HwxDalvGetNvmMapVersion(Handle, nullptr, &structure, Image != nullptr ? words.data() : nullptr,
                               static_cast<UINT32>(words.size()));
  if (status != HWX_STATUS_SUCCESS) return status;
  *IsFlatNvm = structure >= kFirstFlatStructure ? TRUE : FALSE;
  return HWX_STATUS_SUCCESS;
}

// Image and flash are judged by the same test: a map version of at least 0x2024 and all three
// adaptive words present. Both answers start as FALSE and are set together at the end, so after
// any failure both read FALSE, even if the image's part was already known.
HWX_STATUS _HwxDalvIsAdaptiveNvmEnabled(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                        BOOLEAN* EnabledInImage, BOOLEAN* EnabledInFlash) {
  if (EnabledInImage == nullptr || EnabledInFlash == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *EnabledInImage = FALSE;
  *EnabledInFlash = FALSE;
  std::vector<UINT16> words;
  HWX_STATUS status = ShadowRamWords(Handle, Image, ImageSize, &words);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kFlashErrorMask, "ERROR 0x%X: Cannot get ShadowRAM module from image\n",
                        status);
    return status;
  }
  // An older map decides alone: with 0x2023 the answer is no, whatever the three words hold.
  bool inImage = words[HWX_DALV_SR_MAP_VERSION_WORD] >= kFirstAdaptiveMap;
  for (const UINT32 word : kAdaptiveWords)
    inImage = inImage && !_HwxDalvIsSectionAbsent(words[word]);
  UINT16 map = 0;
  status = _HwxDalvGetNvmMapVersion(Handle, &map, nullptr, nullptr, 0);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kFlashErrorMask, "ERROR 0x%X: Failed to get NVM map version\n", status);
    return status;
  }
  bool inFlash = map >= kFirstAdaptiveMap;
  for (const UINT32 word : kAdaptiveWords) {
    // One missing word settles the answer, so the remaining words aren't read from the device and
    // can't fail the call.
    if (!inFlash) break;
    UINT16 value = 0;
    status = hwxdev::HwxReadEeprom16(Handle, word, &value);
    if (status != HWX_STATUS_SUCCESS) return status;
    inFlash = !_HwxDalvIsSectionAbsent(value);
  }
  *EnabledInImage = inImage ? TRUE : FALSE;
  *EnabledInFlash = inFlash ? TRUE : FALSE;
  return HWX_STATUS_SUCCESS;
}
