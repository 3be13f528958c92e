// The device API's flash operations (device_ops_i.h): identity and information
// with their fallbacks on the adapter's FlashInfo, whole-flash, region and byte
// access, verification, the flash modules, and flash ownership; and the
// generic module verification, which reaches the flash only through them.
#include "device_ops_i.h"

#include <algorithm>

#include "allocation_i.h"
#include "dispatch_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxflash.h"
#include "hwxflash.h"

namespace hwxdev {

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// HwxVerifyNvm's parameter error carries both bits, while the other errors in this code are
// printed under HWX_DEBUG_MASK_FLASH alone.
constexpr UINT32 kMaskVerifyError = HWX_DEBUG_MASK_FLASH | HWX_DEBUG_MASK_EEPROM;

// A 16 MB serial part of the chip table: no module updates or shared-image
// writes, and erases only inside its first 128 KB.
constexpr UINT16 kRestrictedFlashId = 0x0120;
// The limit is an exclusive end, held in 64 bits to match the sum it is compared with. An erase of
// 0x1000 bytes at 0x1F000 ends at exactly 0x20000 and passes; one byte more is refused.
constexpr UINT64 kRestrictedEraseLimit = 0x20000;

// An invalid handle answers 0 ("success") rather than an error.
constexpr HwxSlotRule<HWX_STATUS> kSelectChipRule{HWX_STATUS_SUCCESS, HWX_STATUS_INVALID_PARAMETER,
                                                  HWX_STATUS_NOT_IMPLEMENTED};
// An invalid handle reads as an unprotected part, a family that cannot tell
// as one without flash security.
constexpr HwxSlotRule<HWX_FLASH_MODE> kProgrammingModeRule{
    HWX_UNPROTECTED_FLASH_MODE, HWX_UNPROTECTED_FLASH_MODE, HWX_FLASH_SECURITY_NOT_SUPPORTED};

// The file and line handed on are those of this helper, so they are the same for whichever
// operation asked.
bool IsValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__) != FALSE;
}

// The answer without the family's: a value of FlashInfo, with the status of
// the part's identifier (HWX_STATUS_NO_FLASH when no flash is fitted).
template <typename Value>
HWX_STATUS FromFlashInfo(HWX_ADAPTER_HANDLE handle, Value* out, Value value) {
  *out = value;
  // The value has been stored by now, so the caller gets it even when the status is an error. Both
  // pointers are used unchecked: callers must have validated the handle and the output first. The
  // nullptr asks for the status alone.
  return _HwxLookupFlashChipIdAndStatus(handle->FlashInfo.FlashId, nullptr);
}

// The operations with a progress callback, which may be NULL; every other
// pointer argument is needed.
template <auto Slot, typename... Args>
HWX_STATUS DispatchWithProgress(HWX_ADAPTER_HANDLE handle, HWX_WRITE_FLASH_CALLBACK callback,
                                Args... args) {
  // The handle is tested before the pointers, so a call with both wrong answers with the handle's
  // error.
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The callback is kept out of the argument pack, which is why a NULL one gets past this test.
  if ((_HwxIsNullPointer(args) || ...)) return HWX_STATUS_INVALID_PARAMETER;
  // The callback moves from second place here to last place in the family's function; args must
  // already be in the order that function expects.
  return _HwxCallSlot<Slot, kHwxStatusRule>(handle, args..., callback);
}

// The module operations: the handle, then a module identifier the
// operations know (a bad one answers as a missing pointer does: 1, or
// FALSE), then the pointers.
template <auto Slot, const auto& Rule, typename... Args>
auto DispatchModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, Args... args) {
  // The return type is deduced, so the rule's values and the slot's result must have the same
  // type: HWX_STATUS for most operations, BOOLEAN for the two yes-or-no questions.
  if (!IsValid(handle)) return Rule.InvalidHandle;
  // HWX_FLASH_MODULE_LAST itself is accepted and the next value is refused. For operations without
  // pointers the pack is empty and the fold yields false, leaving the module test alone to decide.
  if (module > HWX_FLASH_MODULE_LAST || (_HwxIsNullPointer(args) || ...)) return Rule.NullPointer;
  return _HwxCallSlot<Slot, Rule>(handle, module, args...);
}

// The flash information record, read as the operations on a part that may
// be restricted need it.
HWX_STATUS ReadFlashInfo(HWX_ADAPTER_HANDLE handle, HWX_FLASH_INFORMATION* info) {
  *info = HWX_FLASH_INFORMATION{};
  // The handle is checked inside this call, so callers that test the returned status need no
  // IsValid of their own. The record is cleared beforehand so that a field the family leaves unset
  // reads as zero. The qualified name keeps argument-dependent lookup from adding a global
  // function of the same name.
  return hwxdev::HwxGetFlashInfoStructure(handle, info);
}

// Returns a reference into the adapter's own FlashInfo, so assigning to the result changes the
// stored ownership state. The handle must be valid already.
BOOLEAN& OwnershipFlag(HWX_ADAPTER_HANDLE handle, BOOLEAN write) {
  HWX_FLASH_INFORMATION& info = _HwxHandleToStructurePtr(handle)->FlashInfo;
  // Read and write ownership are separate flags; the acquire and release operations keep them
  // consistent with each other.
  return write ? info.FlashWriteOwnership : info.FlashReadOwnership;
}

}  // namespace

// ---------------------------------------------------------------------------
// Identity and information.

HWX_STATUS HwxGetFlashChipId(HWX_ADAPTER_HANDLE Handle, UINT16* ChipId) {
  // The family's function is asked first, and the stored identifier serves only when the family
  // has none.
  const HWX_STATUS status =
      _HwxDispatch<&Table::HwxFuncGetFlashChipId, kHwxStatusRule>(Handle, ChipId);
  // Any other status is final, including a failure reported by the family, so a real error is not
  // hidden behind the stored value. FromFlashInfo dereferences Handle and ChipId, so bad arguments
  // have to leave here as well.
  if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  return FromFlashInfo(Handle, ChipId, Handle->FlashInfo.FlashId);
}

// Falls back in the same way as HwxGetFlashChipId, to the usable size; HwxGetFlashChipSize gives
// the actual size of the part.
HWX_STATUS HwxGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  const HWX_STATUS status = _HwxDispatch<&Table::HwxFuncGetFlashSize, kHwxStatusRule>(Handle, Size);
  if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  return FromFlashInfo(Handle, Size, Handle->FlashInfo.UsableFlashSize);
}

HWX_STATUS HwxGetFlashInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_INFORMATION* Out) {
  const HWX_STATUS status =
      _HwxDispatch<&Table::HwxFuncGetFlashInfoStructure, kHwxStatusRule>(Handle, Out);
  // The fallback below reads through Handle and writes through Out, so it may run only after the
  // dispatch has accepted both.
  if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  const HWX_STATUS chip = _HwxLookupFlashChipIdAndStatus(Handle->FlashInfo.FlashId, nullptr);
  // Only a missing flash stops the copy, and Out is then left alone. Another lookup error still
  // yields the record with success, unlike FromFlashInfo, which passes that error on.
  if (chip == HWX_STATUS_NO_FLASH) return chip;
  *Out = Handle->FlashInfo;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxGetFlashChipSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  // The answer matches kSelectChipRule: success for an invalid handle. *Size is not written in
  // that case, so a caller should set it beforehand.
  if (!IsValid(Handle)) return HWX_STATUS_SUCCESS;
  if (Size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The family is not asked here; the actual size comes straight from FlashInfo, with the status
  // of the chip lookup.
  return FromFlashInfo(Handle, Size, Handle->FlashInfo.ActualFlashSize);
}

// The result is a mode and not a status, so problems with the handle or the family can show only
// as the modes chosen in kProgrammingModeRule.
HWX_FLASH_MODE HwxGetFlashProgrammingMode(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncGetFlashProgrammingMode, kProgrammingModeRule>(Handle);
}

HWX_STATUS HwxGetFlashAddress(HWX_ADAPTER_HANDLE Handle, void** VirtualAddress,
                              HWX_PHYSICAL_ADDRESS* PhysicalAddress) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Only the virtual address is required. PhysicalAddress goes to the family as it is, NULL
  // included, which is why the checks are written out here.
  if (VirtualAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxCallSlot<&Table::HwxFuncGetFlashAddress, kHwxStatusRule>(Handle, VirtualAddress,
                                                                      PhysicalAddress);
}

HWX_STATUS HwxSelectFlashChip(HWX_ADAPTER_HANDLE Handle, UINT32 ChipIndex) {
  // ChipIndex is passed on without a range check in this function.
  return _HwxDispatch<&Table::HwxFuncSelectFlashChip, kSelectChipRule>(Handle, ChipIndex);
}

HWX_STATUS HwxGetFlashWritePercentage(HWX_ADAPTER_HANDLE Handle, UINT32* Percentage) {
  // Unlike the size and identifier queries, this one has no stored value to fall back on, so the
  // dispatch result is final.
  return _HwxDispatch<&Table::HwxFuncGetFlashWritePercentage, kHwxStatusRule>(Handle, Percentage);
}

// ---------------------------------------------------------------------------
// Whole flash, regions and bytes.

HWX_STATUS HwxReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* DataSize,
                             HWX_WRITE_FLASH_CALLBACK Callback) {
  // Without a buffer the family tells the size it needs.
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // DataSize is needed even for a size query, since the answer is returned through it. Buffer and
  // Callback may both be NULL.
  if (DataSize == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxCallSlot<&Table::HwxFuncReadFlashImage, kHwxStatusRule>(Handle, Buffer, DataSize,
                                                                     Callback);
}

HWX_STATUS HwxWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                              HWX_WRITE_FLASH_CALLBACK Callback) {
  // Callback comes before the image arguments here because DispatchWithProgress takes it apart
  // from the pointers it checks.
  return DispatchWithProgress<&Table::HwxFuncWriteFlashImage>(Handle, Callback, Image, ImageSize);
}

HWX_STATUS HwxWriteFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                UINT32 Flags, HWX_WRITE_FLASH_CALLBACK Callback) {
  return DispatchWithProgress<&Table::HwxFuncWriteFlashImageEx>(Handle, Callback, Image, ImageSize,
                                                                Flags);
}

HWX_STATUS HwxWriteFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                               UINT32 RegionOffset, HWX_WRITE_FLASH_CALLBACK Callback) {
  return DispatchWithProgress<&Table::HwxFuncWriteFlashRegion>(Handle, Callback, Image, ImageSize,
                                                               RegionOffset);
}

HWX_STATUS HwxWriteFlashRegionEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                 UINT32 RegionOffset, UINT32 Flags,
                                 HWX_WRITE_FLASH_CALLBACK Callback) {
  return DispatchWithProgress<&Table::HwxFuncWriteFlashRegionEx>(Handle, Callback, Image, ImageSize,
                                                                 RegionOffset, Flags);
}

HWX_STATUS HwxWriteSharedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                      UINT32 Flags, HWX_WRITE_FLASH_CALLBACK Callback) {
  // The record is read before anything else, so a handle error or missing flash is reported before
  // the image is looked at.
  HWX_FLASH_INFORMATION info;
  HWX_STATUS status = ReadFlashInfo(Handle, &info);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The refusal comes before the write, so the callback is not called for a restricted part.
  if (info.FlashId == kRestrictedFlashId) return HWX_STATUS_FLASH_CHIP_NOT_SUPPORTED;
  // Without an image nothing is written, and status keeps the success of the information read.
  if (Image != nullptr)
    status = _HwxCallSlot<&Table::HwxFuncWriteSharedFlashImageEx, kHwxStatusRule>(
        Handle, Image, ImageSize, Flags, Callback);
  // Completion is reported here in addition to any progress the family's function reports. A
  // failed write does not produce this 100, but a call without an image does.
  if (Callback != nullptr && status == HWX_STATUS_SUCCESS) Callback(100);
  return status;
}

HWX_STATUS HwxWriteSharedFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                    HWX_WRITE_FLASH_CALLBACK Callback) {
  // The plain form is the extended one with no flags set, so the restricted-part check and the
  // final progress report apply to it too.
  return hwxdev::HwxWriteSharedFlashImageEx(Handle, Image, ImageSize, 0, Callback);
}

HWX_STATUS HwxEraseFlashImage(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncEraseFlashImage, kHwxStatusRule>(Handle);
}

HWX_STATUS HwxEraseFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT32 RegionOffset, UINT32 RegionSize) {
  HWX_FLASH_INFORMATION info;
  const HWX_STATUS status = ReadFlashInfo(Handle, &info);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The sum is made in 64 bits so that it cannot wrap. Offset 0xFFFFF000 with size 0x2000 gives
  // 0x100001000 and is refused, whereas 32 bits would give 0x1000 and pass.
  if (info.FlashId == kRestrictedFlashId &&
      UINT64{RegionOffset} + RegionSize > kRestrictedEraseLimit)
    return HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE;
  // For other parts no range is checked in this function; offset and size reach the family
  // unchanged. The handle was already validated by ReadFlashInfo.
  return _HwxCallSlot<&Table::HwxFuncEraseFlashRegion, kHwxStatusRule>(Handle, RegionOffset,
                                                                       RegionSize);
}

// The read and write operations of all three widths pass ByteIndex on as given, with no alignment
// or range test of their own.
HWX_STATUS HwxReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
  return _HwxDispatch<&Table::HwxFuncReadFlash8, kHwxStatusRule>(Handle, ByteIndex, Value);
}
HWX_STATUS HwxReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
  return _HwxDispatch<&Table::HwxFuncReadFlash16, kHwxStatusRule>(Handle, ByteIndex, Value);
}
HWX_STATUS HwxReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
  return _HwxDispatch<&Table::HwxFuncReadFlash32, kHwxStatusRule>(Handle, ByteIndex, Value);
}
HWX_STATUS HwxWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data) {
  return _HwxDispatch<&Table::HwxFuncWriteFlash8, kHwxStatusRule>(Handle, ByteIndex, Data);
}
HWX_STATUS HwxWriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data) {
  return _HwxDispatch<&Table::HwxFuncWriteFlash16, kHwxStatusRule>(Handle, ByteIndex, Data);
}
HWX_STATUS HwxWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data) {
  return _HwxDispatch<&Table::HwxFuncWriteFlash32, kHwxStatusRule>(Handle, ByteIndex, Data);
}
// Enabling and disabling writes leaves no mark in FlashInfo from here, unlike flash ownership,
// which is tracked in its flags.
HWX_STATUS HwxFlashWriteEnable(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncFlashWriteEnable, kHwxStatusRule>(Handle);
}
HWX_STATUS HwxFlashWriteDisable(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncFlashWriteDisable, kHwxStatusRule>(Handle);
}

HWX_STATUS HwxVerifyFlash(HWX_ADAPTER_HANDLE Handle, UINT32 StartingOffset, UINT8* Buffer,
                          UINT32 BufferSize, UINT32* FailOffset,
                          HWX_WRITE_FLASH_CALLBACK Callback) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxVerifyFlash function\n");
  // FailOffset is required even if the caller expects a match; only the callback is optional.
  // HwxVerifyNvm also comes through here when it compares the whole flash.
  return DispatchWithProgress<&Table::HwxFuncVerifyFlash>(Handle, Callback, StartingOffset, Buffer,
                                                          BufferSize, FailOffset);
}

HWX_STATUS HwxVerifyNvm(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize,
                        HWX_FLASH_MODULES* FailModule, UINT32* FailOffset,
                        HWX_WRITE_FLASH_CALLBACK Callback) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxVerifyNvm function\n");
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The checks are written out rather than left to DispatchWithProgress so that a missing pointer
  // is also logged.
  if (Buffer == nullptr || FailModule == nullptr || FailOffset == nullptr) {
    HwxMaskedDebugPrint(kMaskVerifyError, "%s error: invalid input parameter.\n", "HwxVerifyNvm");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  const HWX_STATUS status = _HwxCallSlot<&Table::HwxFuncVerifyNvm, kHwxStatusRule>(
      Handle, Buffer, BufferSize, FailModule, FailOffset, Callback);
  // A mismatch found by the family is final; only a family without this operation gets the
  // whole-flash comparison.
  if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  // Without the family's NVM layout the buffer is one image of the whole flash.
  const HWX_STATUS verified =
      hwxdev::HwxVerifyFlash(Handle, 0, Buffer, BufferSize, FailOffset, Callback);
  // A module is named only when the comparison ran and failed. On success, or when the family
  // cannot verify flash either, *FailModule keeps the caller's value.
  if (verified != HWX_STATUS_SUCCESS && verified != HWX_STATUS_NOT_IMPLEMENTED)
    *FailModule = HWX_GENERIC_FLASH_IMAGE;
  return verified;
}

HWX_STATUS HwxValidateImageForUpdate(HWX_ADAPTER_HANDLE Handle, UINT32 SecurityCheckFlags,
                                     UINT8* Image, UINT32 ImageSize) {
  return _HwxDispatch<&Table::HwxFuncValidateImageForUpdate, kHwxStatusRule>(
      Handle, SecurityCheckFlags, Image, ImageSize);
}

HWX_STATUS HwxRunOemPostUpdate(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncRunOemPostUpdate, kHwxStatusRule>(Handle);
}

// ---------------------------------------------------------------------------
// Flash modules.

BOOLEAN HwxIsFlashModuleSupported(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module) {
  // FALSE is also the answer for an invalid handle or a module out of range, so callers that need
  // to tell these apart must check the handle first, as HwxReadFlashModule does.
  return DispatchModule<&Table::HwxFuncIsFlashModuleSupported, kHwxNoValueRule<BOOLEAN>>(Handle,
                                                                                         Module);
}
BOOLEAN HwxIsFlashModuleSigned(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module) {
  return DispatchModule<&Table::HwxFuncIsFlashModuleSigned, kHwxNoValueRule<BOOLEAN>>(Handle,
                                                                                      Module);
}
HWX_STATUS HwxGetFlashModuleSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                 UINT32* Size) {
  return DispatchModule<&Table::HwxFuncGetFlashModuleSize, kHwxStatusRule>(Handle, Module, Size);
}
HWX_STATUS HwxGetFlashModuleSizeFromBuffer(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                           UINT8* Buffer, UINT32 BufferSize, UINT32* Size) {
  // Here the size is sought in the caller's buffer, while HwxGetFlashModuleSize takes no image and
  // asks about the device.
  return DispatchModule<&Table::HwxFuncGetFlashModuleSizeFromBuffer, kHwxStatusRule>(
      Handle, Module, Buffer, BufferSize, Size);
}
HWX_STATUS HwxGetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                      UINT8* ComboBuffer, UINT32 ComboBufferSize,
                                      UINT8** ModuleBuffer, UINT32* ModuleBufferSize) {
  // This goes through the plain dispatch, without DispatchModule's range test on Module.
  // _HwxGenericVerifyNvmModule asks HwxIsFlashModuleSupported before it calls this.
  return _HwxDispatch<&Table::HwxFuncGetModuleFromComboImage, kHwxStatusRule>(
      Handle, Module, ComboBuffer, ComboBufferSize, ModuleBuffer, ModuleBufferSize);
}
HWX_STATUS HwxGetFlashModulePointerOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                          UINT8* PointerWord) {
  return DispatchModule<&Table::HwxFuncGetFlashModulePointerOffset, kHwxStatusRule>(Handle, Module,
                                                                                    PointerWord);
}
HWX_STATUS HwxGetFlashModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                   UINT32* Offset) {
  return DispatchModule<&Table::HwxFuncGetFlashModuleOffset, kHwxStatusRule>(Handle, Module,
                                                                             Offset);
}

HWX_STATUS HwxReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT32 Offset,
                              UINT8* Buffer, UINT32 BufferSize) {
  // This must come before the support question, which answers FALSE for an invalid handle and
  // would turn a handle error into an unsupported module.
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // This also covers the range of Module: a value above HWX_FLASH_MODULE_LAST gets FALSE and is
  // reported as unsupported, not as an invalid parameter.
  if (!hwxdev::HwxIsFlashModuleSupported(Handle, Module)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                        "Error: Flash Module %d is not supported by this device.\n",
                        static_cast<int>(Module));
    return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  }
  // An empty read is an error, not a success that does nothing; the generic verification meets
  // this for a module of size 0.
  if (Buffer == nullptr || BufferSize == 0) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxCallSlot<&Table::HwxFuncReadFlashModule, kHwxStatusRule>(Handle, Module, Offset,
                                                                      Buffer, BufferSize);
}

HWX_STATUS HwxUpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT8* Buffer,
                                UINT32 BufferSize) {
  HWX_FLASH_INFORMATION info;
  const HWX_STATUS status = ReadFlashInfo(Handle, &info);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The part is judged before the arguments, so a restricted one answers with this status even
  // when Buffer is NULL.
  if (info.FlashId == kRestrictedFlashId) return HWX_STATUS_FLASH_CHIP_NOT_SUPPORTED;
  if (Buffer == nullptr || BufferSize == 0 || Module > HWX_FLASH_MODULE_LAST)
    return HWX_STATUS_INVALID_PARAMETER;
  // The zero stands where HwxReadFlashModule passes its Offset; callers of this function cannot
  // choose another.
  return _HwxCallSlot<&Table::HwxFuncUpdateFlashModule, kHwxStatusRule>(Handle, Module, UINT32{0},
                                                                        Buffer, BufferSize);
}

HWX_STATUS HwxUpdateFlashModuleChecksum(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module) {
  return DispatchModule<&Table::HwxFuncUpdateFlashModuleChecksum, kHwxStatusRule>(Handle, Module);
}

HWX_STATUS HwxVerifyNvmModule(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize,
                              HWX_FLASH_MODULES Module, UINT32* FailOffset,
                              HWX_WRITE_FLASH_CALLBACK Callback) {
  // Module travels among the ordinary arguments and is not range-checked on this path; the generic
  // fallback finds a bad value through HwxIsFlashModuleSupported.
  const HWX_STATUS status = DispatchWithProgress<&Table::HwxFuncVerifyNvmModule>(
      Handle, Callback, Buffer, BufferSize, Module, FailOffset);
  if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  // Reached only when the family lacks the operation, with the handle and pointers already
  // checked. Length 0 and unsupported modules are refused inside.
  return _HwxGenericVerifyNvmModule(Handle, Buffer, BufferSize, Module, FailOffset, Callback);
}

// ---------------------------------------------------------------------------
// Ownership.

HWX_STATUS HwxAcquireFlashOwnership(HWX_ADAPTER_HANDLE Handle, BOOLEAN Write) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering HwxAcquireFlashOwnership\n");
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // Reduced to exactly TRUE or FALSE so that write and !write name the two flags; the family still
  // receives the caller's original value.
  const BOOLEAN write = Write != FALSE;
  // Either kind already held brings the warning. A holder of read ownership asking for write is
  // released first, which clears both flags on success, and then acquires write, so only the write
  // flag ends up set.
  if (OwnershipFlag(Handle, write) || OwnershipFlag(Handle, !write)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Warning! Trying to reacquire flash ownership!\n");
    // Holding the same kind already is a success without a call to the family. Acquisitions are
    // not counted, so a single release ends the ownership however often it was acquired.
    if (OwnershipFlag(Handle, write)) return HWX_STATUS_SUCCESS;
    hwxdev::HwxReleaseFlashOwnership(Handle);  // the other kind goes first
  }
  const HWX_STATUS status =
      _HwxCallSlot<&Table::HwxFuncAcquireFlashOwnership, kHwxStatusRule>(Handle, Write);
  // The flag is set only after the family has granted ownership, so a failed attempt does not make
  // the next one look like a reacquisition.
  if (status == HWX_STATUS_SUCCESS) OwnershipFlag(Handle, write) = TRUE;
  return status;
}

HWX_STATUS HwxReleaseFlashOwnership(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering HwxReleaseFlashOwnership\n");
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // One release serves both kinds, so it is enough that either flag is set.
  if (!OwnershipFlag(Handle, TRUE) && !OwnershipFlag(Handle, FALSE)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                        "Warning! Trying to release flash ownership that was not acquired!\n");
    // Releasing what is not held counts as success, so cleanup code can call this without tracking
    // whether it acquired anything.
    return HWX_STATUS_SUCCESS;
  }
  const HWX_STATUS status =
      _HwxCallSlot<&Table::HwxFuncReleaseFlashOwnership, kHwxStatusRule>(Handle);
  // After a failure the flags stay set, so a later release calls the family again instead of
  // stopping at the warning above.
  if (status == HWX_STATUS_SUCCESS)
    OwnershipFlag(Handle, TRUE) = OwnershipFlag(Handle, FALSE) = FALSE;
  return status;
}

}  // namespace hwxdev

// ---------------------------------------------------------------------------
// Module verification for a family without its own.

HWX_STATUS _HwxGenericVerifyNvmModule(HWX_ADAPTER_HANDLE handle, UINT8* Image, UINT32 Length,
                                      HWX_FLASH_MODULES Module, UINT32* FailOffset,
                                      HWX_WRITE_FLASH_CALLBACK callback) {
  static constexpr CHAR kName[] = "_HwxGenericVerifyNvmModule";
  const int module = static_cast<int>(Module);
  // The handle is only compared with NULL here; an invalid one gets FALSE from the support
  // question below and is reported as an unsupported module.
  if (handle == nullptr || Image == nullptr || FailOffset == nullptr || Length == 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "%s: Error: Invalid parameter\n", kName);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // This test also keeps an out-of-range module from reaching HwxGetModuleFromComboImage, which
  // does not check the range itself.
  if (!hwxdev::HwxIsFlashModuleSupported(handle, Module)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "%s: Error: Module %d is not supported\n", kName,
                        module);
    return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  }
  UINT32 size = 0;
  // This is the device's size for the module; the image's own size is fetched separately below,
  // and the two must agree.
  HWX_STATUS status = hwxdev::HwxGetFlashModuleSize(handle, Module, &size);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Error: Unable to get module size\n");
    return status;
  }
  UINT8* fileModule = nullptr;
  UINT32 fileSize = 0;
  // On success fileModule must point to fileSize readable bytes. It is only read here and not
  // freed.
  status = hwxdev::HwxGetModuleFromComboImage(handle, Module, Image, Length, &fileModule, &fileSize);
  if (status != HWX_STATUS_SUCCESS) {
    // Both formats must take the same arguments in the same order, since one argument list serves
    // whichever is chosen.
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                        status == HWX_STATUS_FLASH_REGION_EMPTY
                            ? "%s: Error 0x%X - Empty module %d pointer\n"
                            : "%s: Error 0x%X - Problem getting module %d from combo image\n",
                        kName, status, module);
    return status;
  }
  // The comparison loop runs over both buffers with the single bound size, so equal sizes are what
  // keep it from reading past the end of a shorter file module.
  if (size != fileSize) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                        "%s: Error: Mismatch between sizes of module %d in flash (%d bytes) and "
                        "file (%d bytes)\n",
                        kName, module, static_cast<int>(size), static_cast<int>(fileSize));
    return HWX_STATUS_EEPROM_SIZE_INCORRECT;
  }
  // At least one byte is requested, so a size of 0 does not become an empty allocation;
  // HwxReadFlashModule then refuses that size as an invalid parameter. The scoped array owns the
  // copy, so the returns below need no cleanup.
  const HwxScopedArray<UINT8> stored =
      _HwxAllocateArray<UINT8>(std::max<UINT32>(size, 1), __FILE__, __LINE__);
  if (stored == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                        "%s: Error: Unable to allocate ModuleBufferFromFlash memory\n", kName);
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  // The whole module is read in one call before any byte is compared, so a read error is reported
  // as such and never as a mismatch.
  status = hwxdev::HwxReadFlashModule(handle, Module, 0, stored.get(), size);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "%s: Error 0x%X - read module %d failed\n", kName,
                        status, module);
    return status;
  }
  // Progress is reported about every tenth of the module. The minimum of 1 keeps the modulo below
  // from dividing by zero for modules under 10 bytes.
  const UINT32 step = std::max<UINT32>(size / 10, 1);
  for (UINT32 offset = 0; offset < size; ++offset) {
    // The first difference ends the check, and its offset counts from the start of the module, not
    // of the flash or the image. *FailOffset is written only in this case.
    if (stored[offset] != fileModule[offset]) {
      *FailOffset = offset;
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                          "%s: Error 0x%X - module %d verification failed on offset 0x%X\n", kName,
                          HWX_STATUS_FLASH_IMAGE_BAD, module, offset);
      return HWX_STATUS_FLASH_IMAGE_BAD;
    }
    // For 1000 bytes the step is 100: offset 0 reports 0, offset 100 gives 10100 / 1000 = 10, and
    // the last report, at offset 900, is 90. For 5 bytes each offset reports, from 20 to 100. The
    // product is made in 64 bits because offsets above about 42.9 million would overflow 32.
    if (offset % step == 0) _HwxReportFlashProgress(callback, (UINT64{offset} * 100 + 100) / size);
  }
  return HWX_STATUS_SUCCESS;
}
