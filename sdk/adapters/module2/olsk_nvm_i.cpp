// The first 10G family's EEPROM and flash operations: the device API's
// EEPROM slots over the shared code's Microwire access, the image write, and
// the flash in the second memory window, identified by the core's parallel
// ID sequence and mapped as far as the EEPROM declares.
#include <algorithm>
#include <array>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwxflash.h"
#include "module2/olsk_nvm_i.h"
#include "module2/olsk_record_i.h"
#include "module2/sedn_binding.h"
#include "module2/sedn_ee.h"

namespace {

constexpr UINT32 kFlashResource = 1;

// The identification's window: the part's command cycles reach offsets
// 0x5555 and 0x2AAA, so the window takes in 0x5555 itself.
constexpr UINT32 kProbeWindow = 0x5556;
// While the part is being identified its ID is not known yet, and the
// window's accessors refuse every offset of a flash without one: the probe
// stands in until the answer comes.
constexpr UINT16 kProbingId = 0x0001;

// The flash size that word 15's size code declares.
constexpr std::array<UINT32, 4> kDeclaredSizes = {0x10000, 0x20000, 0x40000, 0x80000};
// The size when the EEPROM's checksum is wrong.
constexpr UINT32 kUndeclaredSize = 0x10000;

BOOLEAN IsValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__);
}

// Maps length bytes of the flash; the usable size becomes what was mapped.
void Map(HWX_FLASH_INFORMATION& info, UINT32 length) {
  if (HwxMmapAddress(&info.MappedFlashAddress, info.FlashAddress, &length) != HWX_STATUS_SUCCESS) {
    info.MappedFlashAddress = nullptr;
    length = 0;
  }
  info.UsableFlashSize = length;
}

void Unmap(HWX_FLASH_INFORMATION& info) {
  if (info.MappedFlashAddress != nullptr)
    HwxUnmapAddress(info.MappedFlashAddress, info.FlashAddress, info.UsableFlashSize);
  info.MappedFlashAddress = nullptr;
  info.UsableFlashSize = 0;
}

// The size the EEPROM declares; 64 KB when its checksum is wrong.
UINT32 DeclaredFlashSize(sedn_hw* hw) {
  if (sedn_calculate_eeprom_checksum(hw) != sedn_read_eeprom(hw, SEDN_EEPROM_CHECKSUM_WORD))
    return kUndeclaredSize;
  const UINT16 word = sedn_read_eeprom(hw, SEDN_EEPROM_FLASH_SIZE_WORD);
  return kDeclaredSizes[word >> SEDN_EEPROM_FLASH_SIZE_SHIFT & SEDN_EEPROM_FLASH_SIZE_MASK];
}

HWX_STATUS WriteFlashField(HWX_ADAPTER_HANDLE handle, UINT32 field) {
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  hwxdev::HwxWriteMacRegister32(handle, SEDN_EECD, field);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// EEPROM.

HWX_STATUS HwxOlskGetEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Size = SEDN_EEPROM_WORDS;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxOlskReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 Word, UINT16* Value) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (Word >= SEDN_EEPROM_WORDS) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  *Value = sedn_read_eeprom(_HwxOlskHw(Handle), static_cast<UINT16>(Word));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxOlskWriteEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 Word, UINT16 Value) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Word >= SEDN_EEPROM_WORDS) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  return sedn_write_eeprom(_HwxOlskHw(Handle), static_cast<UINT16>(Word), Value);
}

HWX_STATUS HwxOlskCalculateEepromChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Checksum == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Checksum = sedn_calculate_eeprom_checksum(_HwxOlskHw(Handle));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxOlskUpdateEepromChecksum(HWX_ADAPTER_HANDLE Handle) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  return sedn_update_eeprom_checksum(_HwxOlskHw(Handle));
}

HWX_STATUS HwxOlskWriteEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                   BOOLEAN WriteMacAddress, UINT16* Current) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWX_STATUS_EEPROM_IMAGE_BAD;
  sedn_hw* hw = _HwxOlskHw(Handle);
  const UINT32 end = std::min(SEDN_EEPROM_WORDS, ImageWords);
  // A word that does not take ends the write before the checksum is made:
  // a checksum over a half-written image would hide the fault.
  for (UINT32 word = WriteMacAddress ? 0 : SEDN_EEPROM_MAC_WORDS; word < end; ++word) {
    if (Current != nullptr && Current[word] == Image[word]) continue;
    const HWX_STATUS status = sedn_write_eeprom(hw, static_cast<UINT16>(word), Image[word]);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return hwxdev::HwxUpdateEepromChecksumAndCrc(Handle);
}

HWX_STATUS HwxOlskReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (MacAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  sedn_get_ee_mac_addr(_HwxOlskHw(Handle), MacAddress);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Flash.

HWX_STATUS HwxOlskGetFlashAddress(HWX_ADAPTER_HANDLE Handle, void** Virtual,
                                  HWX_PHYSICAL_ADDRESS* Physical) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Virtual == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_FLASH_INFORMATION& info = Handle->FlashInfo;
  if (_HwxLookupFlashChipIdAndStatus(info.FlashId, nullptr) != HWX_STATUS_SUCCESS ||
      info.FlashAddress == 0 || info.MappedFlashAddress == nullptr)
    return HWX_STATUS_NO_FLASH;
  *Virtual = info.MappedFlashAddress;
  if (Physical != nullptr) *Physical = info.FlashAddress;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOlskEnableFlashWrites(HWX_ADAPTER_HANDLE Handle) {
  return WriteFlashField(Handle, SEDN_EECD_FLASH_WRITE_ENABLE);
}

HWX_STATUS _HwxOlskDisableFlashWrites(HWX_ADAPTER_HANDLE Handle) {
  return WriteFlashField(Handle, SEDN_EECD_FLASH_WRITE_DISABLE);
}

HWX_STATUS _HwxOlskDetectFlash(HWX_ADAPTER_STRUCTURE* Adapter, const HWX_DEVICE* Device) {
  Adapter->FlashInfo.FlashAddress = HwxGetMemoryResource(Device, kFlashResource, HWX_IO_TYPE_MEM);
  return Adapter->FlashInfo.FlashAddress == 0 ? HWX_STATUS_NO_FLASH : HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxOlskMapAndIdFlash(HWX_ADAPTER_STRUCTURE* Adapter) {
  HWX_FLASH_INFORMATION& info = Adapter->FlashInfo;
  if (info.FlashAddress == 0) return HWX_STATUS_NO_FLASH;
  Map(info, kProbeWindow);
  info.FlashId = kProbingId;
  UINT32 chipSize = 0;
  UINT16 id = 0;
  _HwxGetFlashIdAndSize(Adapter, &chipSize, &id);
  Unmap(info);

  info.ActualFlashSize = chipSize;
  Map(info, std::min(chipSize, DeclaredFlashSize(_HwxOlskHw(Adapter))));
  info.FlashId = id;
  info.FlashWritePercentage = 0;
  return HWX_STATUS_SUCCESS;
}
