// The device API's operations on an external PHY's NVM (device_ops_i.h):
// geometry detected once and kept in PhyInfo, byte and image access checked
// against it, PHY flash ownership as a flag of the adapter record, the PHY
// identification NVM, PHY firmware modules and the PHY image reload.
#include "device_ops_i.h"

#include "dispatch_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxphynvm.h"

namespace hwxdev {

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// One kind of memory behind the PHY: its record in PhyInfo, the slot that
// detects it and fills that record, and its messages.
struct PhyEeprom {
  using Info = HWX_PHY_EEPROM_INFO;
  // A pointer to member rather than a function, so QueryInfo can pass it as a template argument to
  // _HwxCallSlot, which looks the slot up in the table of the adapter at hand.
  static constexpr auto Detect = &Table::HwxFuncDetectPhyEeprom;
  // Returns a reference into the adapter record, not a copy, so what the detection slot stores
  // there is visible to the caller afterwards. It dereferences the structure unchecked, so the
  // handle must have passed IsValid first.
  static Info& Record(HWX_ADAPTER_HANDLE handle) {
    return _HwxHandleToStructurePtr(handle)->PhyInfo.EepromInfo;
  }
  static constexpr const CHAR* kOffsetOutOfRange = "Specified offset is not in range of Eeprom.\n";
  static constexpr const CHAR* kImageTooLarge = "Eeprom size is too small to fit image.\n";
};

// The flash counterpart, with the same member names, which is all that the templates below rely
// on. Its record also carries FlashAcquired, the flag that ChangePhyFlashOwnership keeps, so that
// flag shares its storage with the detected geometry.
struct PhyFlash {
  using Info = HWX_PHY_FLASH_INFO;
  static constexpr auto Detect = &Table::HwxFuncDetectPhyFlash;
  static Info& Record(HWX_ADAPTER_HANDLE handle) {
    return _HwxHandleToStructurePtr(handle)->PhyInfo.FlashInfo;
  }
  static constexpr const CHAR* kOffsetOutOfRange = "Specified offset is not in range of flash.\n";
  static constexpr const CHAR* kImageTooLarge = "Flash size is too small to fit image.\n";
};

// Shared by both memories, since it speaks of the caller's buffer; the messages about the memory
// itself come from the PhyEeprom and PhyFlash types.
constexpr const CHAR* kBufferTooSmall = "Buffer is too small to fit image.\n";

// Turns the BOOLEAN answer into a bool. The file and line handed over are those of this helper, so
// they are the same whichever operation asked.
bool IsValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__) != FALSE;
}

// Refuses an access outside the memory: its message, and 1.
HWX_STATUS OutOfRange(const CHAR* message) {
  // The message goes through "%s" rather than as the format itself, so a percent sign in it would
  // be printed and not interpreted.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_PHY_NVM, "%s", message);
  return HWX_STATUS_INVALID_PARAMETER;
}

// The memory's record, detected by the family unless it already is; out
// receives the record either way. The handle is valid.
template <typename Memory>
HWX_STATUS QueryInfo(HWX_ADAPTER_HANDLE handle, typename Memory::Info* out) {
  // Must stay a reference: the slot called below fills the record in the adapter, and the copy to
  // out has to read what it stored there.
  typename Memory::Info& record = Memory::Record(handle);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // Detected is tested here but not set here; that is left to the family's slot. As long as the
  // flag stays clear, for instance after a failed detection, each further query calls the slot
  // again. Once it is set, the record is served without touching the hardware.
  if (!record.Detected) status = _HwxCallSlot<Memory::Detect, kHwxStatusRule>(handle);
  *out = record;
  // This is the status of the detection just made, or success when the record was already there.
  // Since out has been written in both cases, the status alone tells whether its contents mean
  // anything.
  return status;
}

// The checked entry in front of QueryInfo. A bad handle and a null out give the same parameter
// status here, unlike the ownership and identification NVM operations, which report a bad handle
// with a status of its own.
template <typename Memory>
HWX_STATUS GetInfo(HWX_ADAPTER_HANDLE handle, typename Memory::Info* out) {
  // The handle has to be tested before QueryInfo, which goes straight to the record behind it, and
  // out before it is assigned through.
  if (!IsValid(handle) || out == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return QueryInfo<Memory>(handle, out);
}

// The memory's size, detected as for its record; the handle is valid.
template <typename Memory>
HWX_STATUS QuerySize(HWX_ADAPTER_HANDLE handle, UINT32* size) {
  // QueryInfo copies the whole record, so a local one takes it and only its Size is passed on.
  typename Memory::Info info{};
  // A failed detection does not end the function early: size is still written, with whatever the
  // record holds. Callers must therefore look at the status before they use the size, as
  // AccessByte, ReadImage and WriteImage do.
  const HWX_STATUS status = QueryInfo<Memory>(handle, &info);
  *size = info.Size;
  return status;
}

// The checked entry in front of QuerySize. The image and byte operations call QuerySize directly
// instead, because they have already validated the handle and pass the address of a local.
template <typename Memory>
HWX_STATUS GetSize(HWX_ADAPTER_HANDLE handle, UINT32* size) {
  if (!IsValid(handle) || size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return QuerySize<Memory>(handle, size);
}

// A byte at an offset below the memory's size; value is the byte, or where
// it goes.
template <typename Memory, auto Slot, typename Value>
HWX_STATUS AccessByte(HWX_ADAPTER_HANDLE handle, UINT32 offset, Value value) {
  // Value is UINT8* for a read and UINT8 for a write, so the null test goes through a helper that
  // accepts either type instead of a plain comparison with nullptr.
  if (!IsValid(handle) || _HwxIsNullPointer(value)) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  // The first access to a memory may run its detection from here, so even a single byte read can
  // take as long as a detection and can fail with its status.
  const HWX_STATUS status = QuerySize<Memory>(handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The last valid offset is size - 1: with a size of 256, offset 255 goes on and 256 is refused.
  // A size of 0 refuses every offset, so the slot is not reached at all.
  if (offset >= size) return OutOfRange(Memory::kOffsetOutOfRange);
  return _HwxCallSlot<Slot, kHwxParameterRule>(handle, offset, value);
}

// A whole image into a buffer of at least the memory's size.
template <typename Memory, auto Slot>
HWX_STATUS ReadImage(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 length,
                     HWX_WRITE_FLASH_CALLBACK callback) {
  // Length is not tested here, since a value of 0 is caught by the comparison below whenever the
  // memory has a size.
  if (!IsValid(handle) || image == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  const HWX_STATUS status = QuerySize<Memory>(handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The buffer may be larger than the memory but not smaller: for a size of 4096, a length of 4095
  // is refused, while 4096 and 8192 pass.
  if (length < size) return OutOfRange(kBufferTooSmall);
  // The slot receives the caller's length, not the detected size, so with an oversized buffer the
  // two differ and the family sees the larger number.
  return _HwxCallSlot<Slot, kHwxParameterRule>(handle, image, length, callback);
}

// An image that fits the memory.
template <typename Memory, auto Slot>
HWX_STATUS WriteImage(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 length,
                      BOOLEAN isEraseRequired, HWX_WRITE_FLASH_CALLBACK callback) {
  // The handle and the pointer are settled before QuerySize, so a call refused for either of them
  // does not start a detection.
  if (!IsValid(handle) || image == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  const HWX_STATUS status = QuerySize<Memory>(handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The comparison is the reverse of that in ReadImage: an image may be shorter than the memory
  // but not longer. For a size of 4096, lengths up to and including 4096 pass and 4097 is refused.
  if (size < length) return OutOfRange(Memory::kImageTooLarge);
  // The erase request and the callback are handed through unread; whether and when to erase is
  // decided behind the slot.
  return _HwxCallSlot<Slot, kHwxParameterRule>(handle, image, length, isEraseRequired, callback);
}

// Takes or gives back the PHY flash: only on a change of FlashAcquired is
// the family asked, and the flag follows its success.
template <auto Slot>
HWX_STATUS ChangePhyFlashOwnership(HWX_ADAPTER_HANDLE handle, BOOLEAN acquire,
                                   const CHAR* warning) {
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // A reference, so the assignment after the slot call changes the adapter record itself.
  // HwxGetPhyFlashInfo copies the same record and thus shows this flag to its callers.
  BOOLEAN& held = _HwxHandleToStructurePtr(handle)->PhyInfo.FlashInfo.FlashAcquired;
  // Both sides are reduced to bool first, so any nonzero BOOLEAN counts as TRUE. Held and acquire
  // both TRUE, or both FALSE, end here; held FALSE with acquire TRUE goes on to the slot.
  if ((held != FALSE) == (acquire != FALSE)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "%s", warning);
    // Asking for the state already reached is a success with a warning. Ownership is a flag and
    // not a count: after two acquires, a single release gives the flash back and a second one only
    // warns.
    return HWX_STATUS_SUCCESS;
  }
  const HWX_STATUS status = _HwxCallSlot<Slot, kHwxStatusRule>(handle);
  // On failure the flag keeps its old value, so the caller can repeat the call and the family is
  // asked again instead of the request being taken as already done.
  if (status == HWX_STATUS_SUCCESS) held = acquire;
  return status;
}

// The PHY identification NVM: a valid handle, the pointer the operation
// needs, and an adapter that has such an NVM.
template <auto Slot, typename... Args>
HWX_STATUS CallPhyIdNvm(HWX_ADAPTER_HANDLE handle, bool argumentsGiven, Args... args) {
  // The order of the three tests fixes which status wins: a bad handle is reported before a
  // missing pointer, and both before a missing NVM. The handle also has to come first because the
  // support query goes to the adapter.
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (!argumentsGiven) return HWX_STATUS_INVALID_PARAMETER;
  // Support is asked of the family on each call and not kept in the adapter record, unlike the
  // geometry of the EEPROM and flash.
  if (!hwxdev::HwxIsPhyIdNvmSupported(handle)) return HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;
  return _HwxCallSlot<Slot, kHwxStatusRule>(handle, args...);
}

}  // namespace

// ---------------------------------------------------------------------------
// Detection and geometry.

HWX_PHY_NVM_TYPE HwxGetPhyNvmType(HWX_ADAPTER_HANDLE Handle) {
  // The enum has no room for a status, so a bad handle reads the same as an adapter without PHY
  // NVM. The type comes from the record as it stands; unlike the info and size queries, this one
  // starts no detection.
  if (!IsValid(Handle)) return HWX_PHY_NO_NVM;
  return _HwxHandleToStructurePtr(Handle)->PhyInfo.NvmType;
}

HWX_STATUS HwxGetPhyEepromInfo(HWX_ADAPTER_HANDLE Handle, HWX_PHY_EEPROM_INFO* Out) {
  return GetInfo<PhyEeprom>(Handle, Out);
}
HWX_STATUS HwxGetPhyEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  return GetSize<PhyEeprom>(Handle, Size);
}
// Out receives a snapshot. A later acquire or release changes FlashAcquired in the adapter record
// but not in a copy taken earlier.
HWX_STATUS HwxGetPhyFlashInfo(HWX_ADAPTER_HANDLE Handle, HWX_PHY_FLASH_INFO* Out) {
  return GetInfo<PhyFlash>(Handle, Out);
}
HWX_STATUS HwxGetPhyFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  return GetSize<PhyFlash>(Handle, Size);
}

// ---------------------------------------------------------------------------
// Byte and image access.

HWX_STATUS HwxReadPhyEeprom8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value) {
  return AccessByte<PhyEeprom, &Table::HwxFuncReadPhyEeprom8>(Handle, Offset, Value);
}
HWX_STATUS HwxWritePhyEeprom8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value) {
  return AccessByte<PhyEeprom, &Table::HwxFuncWritePhyEeprom8>(Handle, Offset, Value);
}
HWX_STATUS HwxReadPhyEepromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                 HWX_WRITE_FLASH_CALLBACK Callback) {
  return ReadImage<PhyEeprom, &Table::HwxFuncReadPhyEepromImage>(Handle, Image, Length, Callback);
}
HWX_STATUS HwxWritePhyEepromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                  BOOLEAN IsEraseRequired, HWX_WRITE_FLASH_CALLBACK Callback) {
  return WriteImage<PhyEeprom, &Table::HwxFuncWritePhyEepromImage>(Handle, Image, Length,
                                                                   IsEraseRequired, Callback);
}
// An erase takes no offset or length, so it has nothing to check against the geometry and goes to
// the slot without detecting the memory.
HWX_STATUS HwxErasePhyEeprom(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncErasePhyEeprom, kHwxParameterRule>(Handle);
}

HWX_STATUS HwxReadPhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value) {
  return AccessByte<PhyFlash, &Table::HwxFuncReadPhyFlash8>(Handle, Offset, Value);
}
HWX_STATUS HwxWritePhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value) {
  return AccessByte<PhyFlash, &Table::HwxFuncWritePhyFlash8>(Handle, Offset, Value);
}
// The 16-bit and 32-bit flash accesses dispatch directly instead of going through AccessByte, so
// the offset reaches the family just as the caller gave it.
HWX_STATUS HwxReadPhyFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16* Value) {
  return _HwxDispatch<&Table::HwxFuncReadPhyFlash16, kHwxParameterRule>(Handle, Offset, Value);
}
HWX_STATUS HwxReadPhyFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32* Value) {
  return _HwxDispatch<&Table::HwxFuncReadPhyFlash32, kHwxParameterRule>(Handle, Offset, Value);
}
HWX_STATUS HwxWritePhyFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16 Value) {
  return _HwxDispatch<&Table::HwxFuncWritePhyFlash16, kHwxParameterRule>(Handle, Offset, Value);
}
HWX_STATUS HwxWritePhyFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value) {
  return _HwxDispatch<&Table::HwxFuncWritePhyFlash32, kHwxParameterRule>(Handle, Offset, Value);
}
HWX_STATUS HwxReadPhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                HWX_WRITE_FLASH_CALLBACK Callback) {
  return ReadImage<PhyFlash, &Table::HwxFuncReadPhyFlashImage>(Handle, Image, Length, Callback);
}
HWX_STATUS HwxWritePhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                 BOOLEAN IsEraseRequired, HWX_WRITE_FLASH_CALLBACK Callback) {
  return WriteImage<PhyFlash, &Table::HwxFuncWritePhyFlashImage>(Handle, Image, Length,
                                                                 IsEraseRequired, Callback);
}
HWX_STATUS HwxErasePhyFlash(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncErasePhyFlash, kHwxParameterRule>(Handle);
}

// ---------------------------------------------------------------------------
// PHY flash ownership.

HWX_STATUS HwxAcquirePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle) {
  // The slot and the wanted state must match: TRUE goes with the acquiring slot and FALSE with the
  // releasing one, because the template stores this value as the new flag once the slot succeeds.
  return ChangePhyFlashOwnership<&Table::HwxFuncAcquirePhyFlashOwnership>(
      Handle, TRUE, "Warning! Trying to reacquire PHY flash ownership!\n");
}
HWX_STATUS HwxReleasePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle) {
  return ChangePhyFlashOwnership<&Table::HwxFuncReleasePhyFlashOwnership>(
      Handle, FALSE, "Warning! Trying to release flash ownership that was not acquired!\n");
}

// ---------------------------------------------------------------------------
// The PHY identification NVM.

BOOLEAN HwxIsPhyIdNvmSupported(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncIsPhyIdNvmSupported, kHwxNoValueRule<BOOLEAN>>(Handle);
}
HWX_STATUS HwxReadPhyIdNvm8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Data) {
  // The template cannot tell which of its arguments is the pointer that matters, so the null test
  // is made here and passed as a bool ahead of the slot's own arguments.
  return CallPhyIdNvm<&Table::HwxFuncReadPhyIdNvm8>(Handle, Data != nullptr, ByteIndex, Data);
}
HWX_STATUS HwxWritePhyIdNvm8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data) {
  // A byte to write comes by value, so no pointer can be missing and the argument test is passed
  // as met.
  return CallPhyIdNvm<&Table::HwxFuncWritePhyIdNvm8>(Handle, true, ByteIndex, Data);
}
HWX_STATUS HwxReadPhyIdNvmImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                HWX_WRITE_FLASH_CALLBACK Callback) {
  return CallPhyIdNvm<&Table::HwxFuncReadPhyIdNvmImage>(Handle, Image != nullptr, Image, Size,
                                                        Callback);
}
HWX_STATUS HwxWritePhyIdNvmImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                 HWX_WRITE_FLASH_CALLBACK Callback) {
  return CallPhyIdNvm<&Table::HwxFuncWritePhyIdNvmImage>(Handle, Image != nullptr, Image, Size,
                                                         Callback);
}

// ---------------------------------------------------------------------------
// PHY firmware.

HWX_STATUS HwxDownloadPhyFirmwareModule(HWX_ADAPTER_HANDLE Handle, HWX_FW_MODULE_TYPE Type,
                                        UINT8* Buffer, UINT32* Size) {
  return _HwxDispatch<&Table::HwxFuncDownloadPhyFirmwareModule, kHwxParameterRule>(Handle, Type,
                                                                                   Buffer, Size);
}
HWX_STATUS HwxUploadPhyFirmwareModule(HWX_ADAPTER_HANDLE Handle, HWX_FW_MODULE_TYPE Type,
                                      UINT8* Image, UINT32 Size,
                                      HWX_WRITE_FLASH_CALLBACK Callback) {
  // An upload needs an image and a size other than 0. The combined test goes in as the second
  // argument of the checked dispatch, ahead of the arguments meant for the slot.
  return _HwxDispatchChecked<&Table::HwxFuncUploadPhyFirmwareModule, kHwxParameterRule>(
      Handle, Image != nullptr && Size != 0, Type, Image, Size, Callback);
}
HWX_STATUS HwxReloadPhyImage(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncReloadPhyImage, kHwxStatusRule>(Handle);
}

}  // namespace hwxdev
