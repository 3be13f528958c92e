// The device API's EEPROM, NVM, alternate-RAM and OTP operations
// (device_ops_i.h) with their generic fallbacks.
#include "device_ops_i.h"

#include <algorithm>

#include "dispatch_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"

namespace hwxdev {

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// The NVM words of the generic fallbacks.
constexpr UINT32 kMacAddressWord = 0;  // words 0-2
// Three words of two bytes each make the six bytes of a MAC address.
constexpr UINT32 kMacAddressWords = 3;
// Word 8 supplies bits 31-16 of the part number and word 9 bits 15-0.
constexpr UINT32 kPartNumberHighWord = 8;
constexpr UINT32 kPartNumberLowWord = 9;
constexpr UINT16 kErasedWord = 0xFFFF;

// OTP bytes that an OTP write cannot use.
constexpr UINT32 kOtpReservedBytes = 8;

// The NVM configuration writes: "Adapter handle is invalid" also for a
// missing buffer.
constexpr HwxSlotRule<HWX_STATUS> kConfigWriteRule{HWX_STATUS_INVALID_ADAPTER_HANDLE,
                                                   HWX_STATUS_INVALID_ADAPTER_HANDLE,
                                                   HWX_STATUS_NOT_IMPLEMENTED};

// Keeps the first failure of a run of operations that goes on after one.
void KeepFirstFailure(HWX_STATUS& first, HWX_STATUS status) {
  // Once a failure is stored, later answers are dropped: success, failure A, success, failure B
  // leaves A. The caller starts from HWX_STATUS_SUCCESS or from its first operation's answer.
  if (first == HWX_STATUS_SUCCESS) first = status;
}

// ---------------------------------------------------------------------------
// Traces.

void TraceEepromRead(HWX_STATUS status, UINT32 word, const UINT16* value) {
  // The parameters follow the order in which _HwxCallSlot passes them: the answer, then the
  // arguments after the handle. *value is read only after a success, and _HwxDispatch has refused
  // a NULL pointer before the trace can run.
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Read 0x%04x from word 0x%04x\n", *value, word);
  else
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Read from word %d failed code %08x %s\n", word,
                        status, HwxGetStatusCodeDescription(status));
}
// A call refused for its handle is not traced, because _HwxDispatch returns before _HwxCallSlot;
// an empty slot is traced as a failure.
void TraceEepromWrite(HWX_STATUS status, UINT32 word, UINT16 data) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Wrote 0x%04x to word %d\n", data, word);
  else
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Write to word %d failed code %08x %s\n", word,
                        status, HwxGetStatusCodeDescription(status));
}
// The unnamed pointer is unused but has to stay, since the trace is called with every argument of
// the operation after the handle.
void TraceBufferRead(HWX_STATUS status, UINT32 word, UINT32 count, const UINT16*) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Read %04d words from offset 0x%04x\n", count, word);
  else
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Read from offset 0x%04x failed code %08x %s", word,
                        status, HwxGetStatusCodeDescription(status));
}
void TraceBufferWrite(HWX_STATUS status, UINT32 word, UINT32 count, const UINT16*) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Writen buffer of %04d words from offset 0x%04x\n",
                        count, word);
  else
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM,
                        "Write buffer from offset 0x%04x failed code %08x %s", word, status,
                        HwxGetStatusCodeDescription(status));
}
// As with the word read, the pointer is followed only on success and was checked for NULL by
// _HwxDispatch.
void TraceReltagRead(HWX_STATUS status, const UINT32* reltag) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Read ReltagId: 0x%08x\n", *reltag);
  else
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Read ReltagId failed code %08x %s\n", status,
                        HwxGetStatusCodeDescription(status));
}
void TraceReltagWrite(HWX_STATUS status, UINT32 reltag) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Wrote ReltagId 0x%08X\n", reltag);
  else
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Write ReltagId failed code %08X %s\n", status,
                        HwxGetStatusCodeDescription(status));
}

// Every OTP operation prints its failures.
HWX_STATUS OtpAnswer(HWX_STATUS status) {
  // Public OTP operations call one another, so one failure can be printed several times. A failed
  // availability query during HwxWriteOtp32 is printed by HwxIsOtpAvailable, then by HwxReadOtp32,
  // then by HwxWriteOtp32.
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "%08x - %s\n", status,
                        HwxGetStatusCodeDescription(status));
  // The status passes through unchanged, so a return statement can be wrapped without altering its
  // answer.
  return status;
}

// ---------------------------------------------------------------------------
// Wrapper shapes of their own.

// The image operations: only the image must be given; the family's other
// buffers are optional.
template <auto Slot, typename... Args>
HWX_STATUS DispatchWithImage(HWX_ADAPTER_HANDLE handle, UINT16* image, Args... args) {
  // _HwxDispatch does not fit here: it would refuse a call whose optional buffer is NULL. Only
  // image is tested, and the remaining arguments reach the family as the caller gave them.
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (image == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxCallSlot<Slot, kHwxStatusRule>(handle, image, args...);
}

// The word-buffer operations: a buffer and at least one word.
template <auto Slot, auto Trace>
HWX_STATUS DispatchWordBuffer(HWX_ADAPTER_HANDLE handle, UINT32 word, UINT32 count, UINT16* data) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // A count of 0 is answered here, so the family is never asked for an empty transfer.
  if (data == nullptr || count == 0) return HWX_STATUS_INVALID_PARAMETER;
  // The arguments go on as word, count, data, the order that both the slot and the buffer traces
  // take.
  return _HwxCallSlot<Slot, kHwxStatusRule, Trace>(handle, word, count, data);
}

// The alternate-RAM operations: a valid handle, the buffer when the
// operation takes one, and a start address below the RAM's size (read
// first, 0 when unknown). The end of the range is the family's to check.
template <auto Slot, typename... Args>
HWX_STATUS DispatchAltRam(HWX_ADAPTER_HANDLE handle, UINT32 address, Args... args) {
  // An invalid handle answers HWX_STATUS_INVALID_PARAMETER here, although the slot is called with
  // kHwxStatusRule. _HwxCallSlot uses only that rule's empty-slot answer, so its invalid-handle
  // answer never applies.
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_PARAMETER;
  // Arguments that are not pointers count as present, so the dword write, which passes its value
  // directly, has nothing refused by this line.
  if ((_HwxIsNullPointer(args) || ...)) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  // The size is set back to 0 after a failure in case the family stored something before failing.
  if (hwxdev::HwxGetAltRamSize(handle, &size) != HWX_STATUS_SUCCESS) size = 0;
  // The first address past the end is refused: with a size of 0x100, 0xFF passes and 0x100 does
  // not. An unknown size of 0 refuses every address, so a family that fills the access slots must
  // also answer the size query.
  if (address >= size) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxCallSlot<Slot, kHwxStatusRule>(handle, address, args...);
}

// ---------------------------------------------------------------------------
// Generic fallbacks.

// The part number from NVM words 8 and 9; the first failed read answers.
HWX_STATUS ReadPartNumberFromNvm(HWX_ADAPTER_HANDLE handle, UINT32* partNumber) {
  // Both halves start at 0, so a read that fails without storing anything contributes zero bits.
  UINT16 high = 0;
  UINT16 low = 0;
  HWX_STATUS status = hwxdev::HwxReadEeprom16(handle, kPartNumberHighWord, &high);
  // The low word is read even when the high word failed, and *partNumber is written in either
  // case. Words 0x1234 and 0x5678 give 0x12345678; the caller must check the status before using
  // the number.
  KeepFirstFailure(status, hwxdev::HwxReadEeprom16(handle, kPartNumberLowWord, &low));
  *partNumber = UINT32{high} << 16 | low;
  return status;
}

// The LAN MAC address from NVM words 0-2, low byte of each word first; the
// first failed read answers.
HWX_STATUS ReadLanMacAddressFromNvm(HWX_ADAPTER_HANDLE handle, UINT8* macAddress) {
  // macAddress must have room for six bytes. All of them are written even when a read fails, so
  // they mean something only with a successful answer.
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 i = 0; i < kMacAddressWords; ++i) {
    // Declared inside the loop so that a failed read cannot repeat the bytes of the previous word.
    UINT16 word = 0;
    KeepFirstFailure(status, hwxdev::HwxReadEeprom16(handle, kMacAddressWord + i, &word));
    // The cast keeps the low byte: a word of 0x1100 stores 0x00 at the even index and 0x11 at the
    // odd one.
    macAddress[2 * i] = static_cast<UINT8>(word);
    macAddress[2 * i + 1] = static_cast<UINT8>(word >> 8);
  }
  return status;
}

// The LAN MAC address into NVM words 0-2, the first byte of each pair as the
// low byte; the first failed write answers.
HWX_STATUS WriteLanMacAddressToNvm(HWX_ADAPTER_HANDLE handle, const UINT8* macAddress) {
  // The inverse of ReadLanMacAddressFromNvm; the two must keep the same byte order, or an address
  // written by one would be read back swapped by the other.
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 i = 0; i < kMacAddressWords; ++i) {
    // Bytes 0x00, 0x11 become the word 0x1100.
    const UINT16 word = static_cast<UINT16>(macAddress[2 * i + 1] << 8 | macAddress[2 * i]);
    // The remaining words are still written after a failure, so a failed answer can leave the NVM
    // with a mix of old and new address bytes. Updating the checksum is a separate operation,
    // HwxUpdateEepromChecksum.
    KeepFirstFailure(status, hwxdev::HwxWriteEeprom16(handle, kMacAddressWord + i, word));
  }
  return status;
}

// Writes 0xFFFF to every word, going on after a failure; the first failure
// answers, HWX_STATUS_NOT_IMPLEMENTED when the size is unknown.
HWX_STATUS EraseEepromGenerically(HWX_ADAPTER_HANDLE handle) {
  UINT32 size = 0;
  // An unknown size is treated like a size of 0, whatever the failed query may have stored.
  if (hwxdev::HwxGetEepromSize(handle, &size) != HWX_STATUS_SUCCESS) size = 0;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Erasing EEPROM generically\n");
  // Without a size there is no end for the loop, so nothing is written and the caller gets the
  // same answer as for an empty erase slot.
  if (size == 0) return HWX_STATUS_NOT_IMPLEMENTED;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // Each word goes through the public write, so it is dispatched and traced on its own. The word
  // size of the EEPROM bounds the loop, making size - 1 the last index written.
  for (UINT32 word = 0; word < size; ++word)
    KeepFirstFailure(status, hwxdev::HwxWriteEeprom16(handle, word, kErasedWord));
  return status;
}

// ---------------------------------------------------------------------------
// OTP helpers; the handle is valid.

// Whether the adapter's OTP is there; the query's failure answers.
HWX_STATUS QueryOtpAvailable(HWX_ADAPTER_HANDLE handle, BOOLEAN* available) {
  *available = FALSE;
  // The FALSE stored beforehand stands when the slot is empty or the family fails without storing
  // an answer.
  return hwxdev::HwxIsOtpAvailable(handle, available);
}

// The number of lock bits of the adapter's OTP.
UINT32 OtpLockBitCount(HWX_ADAPTER_HANDLE handle) {
  // The counts come from the adapter's own OTP record, not from a new query of the hardware.
  const HWX_OTP_INFORMATION& otp = _HwxHandleToStructurePtr(handle)->OtpInfo;
  // One lock bit covers AccessUnitsPerLockBit units: 64 units at 8 per bit give 8 lock bits. A
  // zero divisor gives a count of 0, which makes no caller's array too small.
  return otp.AccessUnitsPerLockBit == 0 ? 0 : otp.SizeInAccessUnits / otp.AccessUnitsPerLockBit;
}

// The argument rules of the whole-OTP read and write: data and its size
// given, the lock-bit array and its count given together or not at all.
bool OtpBufferArgumentsValid(const UINT8* data, const UINT32* dataSize, const BOOLEAN* lockBits,
                             const UINT32* lockBitCount) {
  // Comparing the two NULL tests accepts both pointers or neither; an array without its count, or
  // a count without its array, is refused.
  return data != nullptr && dataSize != nullptr &&
         (lockBits == nullptr) == (lockBitCount == nullptr);
}

// Whether a caller's lock-bit array is too small for the OTP's lock bits.
bool LockBitsDoNotFit(HWX_ADAPTER_HANDLE handle, const UINT32* lockBitCount) {
  // No count means the caller did not ask for lock bits, so there is nothing to fit. With 8 lock
  // bits, a count of 7 is too small and 8 is enough.
  return lockBitCount != nullptr && *lockBitCount < OtpLockBitCount(handle);
}

// The checks of the dword accesses: an aligned offset inside an OTP that is
// there.
HWX_STATUS CheckOtpDword(HWX_ADAPTER_HANDLE handle, UINT32 byteOffset) {
  // Alignment is tested before anything is asked of the family; offset 6 leaves a remainder of 2
  // and is refused.
  if (byteOffset % 4 != 0) return HWX_STATUS_INVALID_PARAMETER;
  BOOLEAN available = FALSE;
  HWX_STATUS status = QueryOtpAvailable(handle, &available);
  if (status != HWX_STATUS_SUCCESS) return status;
  // A query that worked and found no OTP gets its own answer, distinct from a query that failed.
  if (!available) return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  UINT32 size = 0;
  status = hwxdev::HwxGetOtpSize(handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // In an OTP of 64 bytes, offset 60 is the last dword accepted and 64 is refused.
  return byteOffset < size ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_PARAMETER;
}

}  // namespace

// ---------------------------------------------------------------------------
// Word access.

HWX_STATUS HwxGetEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords) {
  // The size is in 16-bit words, not bytes; the generic erase uses it directly as its loop bound.
  return _HwxDispatch<&Table::HwxFuncGetEepromSize, kHwxStatusRule>(Handle, SizeInWords);
}
// The generic fallbacks for the part number and the LAN MAC address read through this operation,
// so a family that fills only this slot supports both of them.
HWX_STATUS HwxReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value) {
  return _HwxDispatch<&Table::HwxFuncReadEeprom16, kHwxStatusRule, TraceEepromRead>(
      Handle, WordIndex, Value);
}
// The generic erase and the LAN MAC address fallback write through this operation. When its slot
// is empty, they answer HWX_STATUS_NOT_IMPLEMENTED as their first failure.
HWX_STATUS HwxWriteEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data) {
  return _HwxDispatch<&Table::HwxFuncWriteEeprom16, kHwxStatusRule, TraceEepromWrite>(
      Handle, WordIndex, Data);
}
// Word index and count are handed on without a test against the EEPROM's size; only a missing
// buffer and a count of 0 are refused here.
HWX_STATUS HwxReadEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 WordCount,
                                 UINT16* Data) {
  return DispatchWordBuffer<&Table::HwxFuncReadEepromBuffer16, TraceBufferRead>(Handle, WordIndex,
                                                                                WordCount, Data);
}
// Data is not const because it shares DispatchWordBuffer's signature with the read.
HWX_STATUS HwxWriteEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 WordCount,
                                  UINT16* Data) {
  return DispatchWordBuffer<&Table::HwxFuncWriteEepromBuffer16, TraceBufferWrite>(Handle, WordIndex,
                                                                                  WordCount, Data);
}
HWX_STATUS HwxEraseEepromImage(HWX_ADAPTER_HANDLE Handle) {
  const HWX_STATUS status = _HwxDispatch<&Table::HwxFuncEraseEepromImage, kHwxStatusRule>(Handle);
  // The fallback runs for an empty slot and also for a family function that itself answers not
  // implemented. Any other failure, an invalid handle included, returns here, so the generic erase
  // starts with a valid handle.
  if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  return EraseEepromGenerically(Handle);
}
// The pointer leads into the adapter's own structure, so the caller must not free it and sees
// later changes to the record through it.
HWX_EEPROM_INFORMATION* HwxGetEepromInfo(HWX_ADAPTER_HANDLE Handle) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return nullptr;
  HWX_EEPROM_INFORMATION* info = &_HwxHandleToStructurePtr(Handle)->EepromInfo;
  // A size of 0 is taken as a record not filled yet. The query's answer is dropped, so after a
  // failed detection the caller still gets the record and has to look at SizeInWords itself.
  if (info->SizeInWords == 0) {
    UINT32 size = 0;
    hwxdev::HwxGetEepromSize(Handle, &size);  // the family records what it finds in the record
  }
  return info;
}
HWX_STATUS HwxManuallyDetectEeprom(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncManuallyDetectEeprom, kHwxStatusRule>(Handle);
}
// 0 stands for an invalid handle and an empty slot as well as for a family's answer of 0, so a
// caller cannot tell these apart.
UINT32 HwxGetEepromFlashSize(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxGetEepromFlashSize function\n");
  return _HwxDispatch<&Table::HwxFuncGetEepromFlashSize, kHwxNoValueRule<UINT32>>(Handle);
}

// ---------------------------------------------------------------------------
// Checksums, the size word and the manageability CRCs.

HWX_STATUS HwxUpdateEepromChecksum(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncUpdateEepromChecksum, kHwxStatusRule>(Handle);
}
HWX_STATUS HwxValidateEepromChecksum(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncValidateEepromChecksum, kHwxStatusRule>(Handle);
}
HWX_STATUS HwxCalculateEepromChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum) {
  return _HwxDispatch<&Table::HwxFuncCalculateEepromChecksum, kHwxStatusRule>(Handle, Checksum);
}
HWX_STATUS HwxUpdateEepromChecksumAndCrc(HWX_ADAPTER_HANDLE Handle) {
  // The CRCs go first because updating them can change words that the checksum covers; a checksum
  // made earlier would then be stale. This step's status is not used, and an invalid handle is
  // still reported by the checksum update below.
  hwxdev::HwxUpdateManageabilityCrcs(Handle, nullptr,
                                     0);  // a family without these CRCs has none to fix
  // This is the only status the caller gets: success tells that the checksum was updated, not that
  // any CRC was.
  return hwxdev::HwxUpdateEepromChecksum(Handle);
}
HWX_STATUS HwxUpdateChecksumInImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // This slot's function takes only the image and no adapter handle. _HwxCallSlot passes the
  // handle first, so the slot is tested and called by hand here.
  const HWX_UPDATE_CHECKSUM_IN_IMAGE update =
      _HwxHandleToStructurePtr(Handle)->NdiFunctions.HwxFuncUpdateChecksumInImage;
  return update == nullptr ? HWX_STATUS_NOT_IMPLEMENTED : update(Image);
}
HWX_STATUS HwxCalculateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* SizeWord) {
  return _HwxDispatch<&Table::HwxFuncCalculateEepromSizeWord, kHwxStatusRule>(Handle, SizeWord);
}
// Image and Updated may both be NULL on their way to the family, which has to handle that itself.
HWX_STATUS HwxUpdateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                   UINT32 ImageSizeInWords, BOOLEAN* Updated) {
  return _HwxDispatchOptionalPointers<&Table::HwxFuncUpdateEepromSizeWord, kHwxStatusRule>(
      Handle, Image, ImageSizeInWords, Updated);
}
HWX_STATUS HwxVerifyEepromSizeWord(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncVerifyEepromSizeWord, kHwxStatusRule>(Handle);
}
// There are three answers: TRUE, FALSE and 3 for an empty slot. A caller that merely tests for
// nonzero would take 3 as yes, so it should compare with TRUE. An invalid handle answers FALSE.
BOOLEAN HwxIsEepromSizeWordReadOnly(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncIsEepromSizeWordReadOnly, kHwxFlagOrNotImplementedRule>(
      Handle);
}
// Unlike the read-only query above, an empty slot answers FALSE here, so "not a pointer" and "not
// known" look the same.
BOOLEAN HwxIsEepromWordPointer(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex) {
  return _HwxDispatch<&Table::HwxFuncIsEepromWordPointer, kHwxNoValueRule<BOOLEAN>>(Handle,
                                                                                    WordIndex);
}
// Shares one slot with HwxUpdateManageabilityCrcs; the final FALSE asks the family to check
// without updating. Image may be NULL.
HWX_STATUS HwxValidateManageabilityCrcs(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                        UINT32 ImageSize) {
  return _HwxDispatchOptionalPointers<&Table::HwxFuncEvaluateManageabilityCrcs, kHwxStatusRule>(
      Handle, Image, ImageSize, BOOLEAN{FALSE});
}
// The final TRUE is the only difference from the validation. HwxUpdateEepromChecksumAndCrc calls
// this with a NULL image and size 0, so the pointer check must stay off.
HWX_STATUS HwxUpdateManageabilityCrcs(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize) {
  return _HwxDispatchOptionalPointers<&Table::HwxFuncEvaluateManageabilityCrcs, kHwxStatusRule>(
      Handle, Image, ImageSize, BOOLEAN{TRUE});
}
// A failed check answers the value-initialized HWX_ASF_SUPPORT, which is the enumeration's zero
// value.
HWX_ASF_SUPPORT HwxGetAsfEepromSupport(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize) {
  return _HwxDispatchOptionalPointers<&Table::HwxFuncGetAsfEepromSupport,
                                      kHwxNoValueRule<HWX_ASF_SUPPORT>>(Handle, Image, ImageSize);
}

// ---------------------------------------------------------------------------
// Whole images.

HWX_STATUS HwxWriteEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSizeInWords,
                               BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData) {
  // CurrentHardwareEepromData may be NULL; only Image is required.
  return DispatchWithImage<&Table::HwxFuncWriteEepromImage>(
      Handle, Image, ImageSizeInWords, WriteMacAddress, CurrentHardwareEepromData);
}
HWX_STATUS HwxWriteEepromImageKeepConfig(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                         BOOLEAN WriteToEeprom, UINT16* CurrentHardwareEepromData,
                                         UINT32 BlockTypeMask, void* ProtectedBlocks,
                                         UINT16 ProtectedBlocksCount) {
  // ProtectedBlocks and its count are passed on together without being compared, so a NULL list
  // with a nonzero count reaches the family as given.
  return DispatchWithImage<&Table::HwxFuncWriteEepromImageKeepConfig>(
      Handle, Image, ImageSize, WriteToEeprom, CurrentHardwareEepromData, BlockTypeMask,
      ProtectedBlocks, ProtectedBlocksCount);
}
HWX_STATUS HwxWriteSharedEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                     BOOLEAN WriteMacAddress, BOOLEAN WriteFirmwarePointers,
                                     UINT16* CurrentHardwareEepromData) {
  return DispatchWithImage<&Table::HwxFuncWriteSharedEepromImage>(
      Handle, Image, ImageSize, WriteMacAddress, WriteFirmwarePointers, CurrentHardwareEepromData);
}
HWX_STATUS HwxWriteEepromImageToBuffer(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                       BOOLEAN WriteMacAddress, UINT16* Target, UINT32 TargetSize) {
  // Target is not tested here, even though it is the destination; the family receives it together
  // with TargetSize.
  return DispatchWithImage<&Table::HwxFuncWriteEepromImageToBuffer>(
      Handle, Image, ImageSize, WriteMacAddress, Target, TargetSize);
}
// No buffer size is passed, so the caller must supply room for the longest version string the
// family writes.
HWX_STATUS HwxGetEepromVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version) {
  return _HwxDispatch<&Table::HwxFuncGetEepromVersion, kHwxParameterRule>(Handle, Version);
}

// ---------------------------------------------------------------------------
// MAC addresses, part number and release tag.

HWX_STATUS HwxReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress) {
  return _HwxDispatch<&Table::HwxFuncReadAdapterMacAddress, kHwxStatusRule>(Handle, MacAddress);
}
HWX_STATUS HwxReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                       UINT8* MacAddress) {
  // A NULL MacAddress is refused inside this call with a different status, so the fallback below
  // can store its six bytes without a check of its own.
  const HWX_STATUS status = _HwxDispatch<&Table::HwxFuncReadMacAddressFromEeprom, kHwxStatusRule>(
      Handle, Type, MacAddress);
  if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  switch (Type) {
    case HWX_MAC_ADDRESS_LAN:
      return ReadLanMacAddressFromNvm(Handle, MacAddress);
    // The generic NVM words hold only a LAN address. A SAN address answers that the feature is not
    // supported, while other types keep the not-implemented answer.
    case HWX_MAC_ADDRESS_SAN:
      return HWX_STATUS_FEATURE_NOT_SUPPORTED;
    default:
      return HWX_STATUS_NOT_IMPLEMENTED;
  }
}
HWX_STATUS HwxWriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                      UINT8* MacAddress) {
  const HWX_STATUS status = _HwxDispatch<&Table::HwxFuncWriteMacAddressToEeprom, kHwxStatusRule>(
      Handle, Type, MacAddress);
  // Only a LAN address has a generic write. Every other type, SAN included, returns the dispatch
  // answer, so an empty slot gives HWX_STATUS_NOT_IMPLEMENTED here where the read answers
  // HWX_STATUS_FEATURE_NOT_SUPPORTED for SAN.
  if (status != HWX_STATUS_NOT_IMPLEMENTED || Type != HWX_MAC_ADDRESS_LAN) return status;
  return WriteLanMacAddressToNvm(Handle, MacAddress);
}
HWX_STATUS HwxReadMacAddressFromEepromByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                              UINT8* MacAddress, UINT32 Index) {
  // The indexed forms have no NVM fallback; an empty slot is the final answer, even for a LAN
  // address.
  return _HwxDispatch<&Table::HwxFuncReadMacAddressFromEepromByIndex, kHwxStatusRule>(
      Handle, Type, MacAddress, Index);
}
HWX_STATUS HwxWriteMacAddressToEepromByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                             UINT8* MacAddress, UINT32 Index) {
  return _HwxDispatch<&Table::HwxFuncWriteMacAddressToEepromByIndex, kHwxStatusRule>(
      Handle, Type, MacAddress, Index);
}
HWX_STATUS HwxReadPartNumber(HWX_ADAPTER_HANDLE Handle, UINT32* PartNumber) {
  const HWX_STATUS status =
      _HwxDispatch<&Table::HwxFuncReadPartNumber, kHwxStatusRule>(Handle, PartNumber);
  // The fallback is tried only for not implemented. A real read failure from the family is
  // returned rather than hidden behind the words at 8 and 9.
  if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  return ReadPartNumberFromNvm(Handle, PartNumber);
}
HWX_STATUS HwxReadPartNumberString(HWX_ADAPTER_HANDLE Handle, CHAR* PartNumber, UINT32* Size) {
  // Both the buffer and Size are required; a NULL Size is refused before the family is called.
  return _HwxDispatch<&Table::HwxFuncReadPartNumberString, kHwxStatusRule>(Handle, PartNumber,
                                                                           Size);
}
HWX_STATUS HwxReadReltagId(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagId) {
  return _HwxDispatch<&Table::HwxFuncReadReltagId, kHwxStatusRule, TraceReltagRead>(Handle,
                                                                                    ReltagId);
}
HWX_STATUS HwxWriteReltagId(HWX_ADAPTER_HANDLE Handle, UINT32 ReltagId) {
  return _HwxDispatch<&Table::HwxFuncWriteReltagId, kHwxStatusRule, TraceReltagWrite>(Handle,
                                                                                      ReltagId);
}

// ---------------------------------------------------------------------------
// Alternate NVM interface, feature configuration and PEP number.

BOOLEAN HwxIsAnvmSupported(HWX_ADAPTER_HANDLE Handle) {
  // An empty slot answers FALSE, so a family without the interface needs no function of its own to
  // say so.
  return _HwxDispatch<&Table::HwxFuncIsAnvmSupported, kHwxNoValueRule<BOOLEAN>>(Handle);
}
HWX_STATUS HwxReadNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT32 FieldId, UINT8* ConfigData,
                                     UINT16 BufferSize, UINT16* ItemCount) {
  // ConfigData and ItemCount are both pointers here and must both be given; in the write below
  // ItemCount is a plain value and a 0 is passed on.
  return _HwxDispatch<&Table::HwxFuncReadNvmImmediateFields, kHwxStatusRule>(
      Handle, FieldId, ConfigData, BufferSize, ItemCount);
}
HWX_STATUS HwxWriteNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData,
                                      UINT16 BufferSize, UINT16 ItemCount) {
  // With kConfigWriteRule a caller cannot tell a missing buffer from an invalid handle by the
  // status alone.
  return _HwxDispatch<&Table::HwxFuncWriteNvmImmediateFields, kConfigWriteRule>(
      Handle, ConfigData, BufferSize, ItemCount);
}
HWX_STATUS HwxReadNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT32 FeatureId, UINT8* ConfigData,
                                   UINT16 BufferSize, UINT16* ItemCount) {
  return _HwxDispatch<&Table::HwxFuncReadNvmFeatureConfig, kHwxStatusRule>(
      Handle, FeatureId, ConfigData, BufferSize, ItemCount);
}
HWX_STATUS HwxWriteNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData, UINT16 BufferSize,
                                    UINT16 ItemCount) {
  return _HwxDispatch<&Table::HwxFuncWriteNvmFeatureConfig, kConfigWriteRule>(
      Handle, ConfigData, BufferSize, ItemCount);
}
HWX_STATUS HwxReadPepNumber(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber) {
  // Reading and getting the PEP number use separate slots, so a family can support one while the
  // other answers not implemented.
  return _HwxDispatch<&Table::HwxFuncReadPepNumber, kHwxParameterRule>(Handle, PepNumber);
}
HWX_STATUS HwxGetPepNumber(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber) {
  return _HwxDispatch<&Table::HwxFuncGetPepNumber, kHwxParameterRule>(Handle, PepNumber);
}

// ---------------------------------------------------------------------------
// Alternate RAM.

HWX_STATUS HwxGetAltRamSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  // DispatchAltRam asks this before each access, so an empty slot here makes every alternate-RAM
  // read and write answer HWX_STATUS_INVALID_PARAMETER.
  return _HwxDispatch<&Table::HwxFuncGetAltRamSize, kHwxParameterRule>(Handle, Size);
}
HWX_STATUS HwxReadAltRam(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize,
                         UINT32* Buffer) {
  // Printed before any check, so refused calls appear in the trace too.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_REGISTER_READ,
                      "Enter HwxReadAltRam function, Address: %x, BufferSize: %x\n", Address,
                      BufferSize);
  // Only Address is compared with the RAM's size; BufferSize goes to the family unchecked, and a
  // NULL Buffer is refused.
  return DispatchAltRam<&Table::HwxFuncReadAltRam>(Handle, Address, BufferSize, Buffer);
}
HWX_STATUS HwxWriteAltRam(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize,
                          UINT32* Buffer) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_REGISTER_WRITE,
                      "Enter HwxWriteAltRam function, Address: %x, BufferSize: %x\n", Address,
                      BufferSize);
  return DispatchAltRam<&Table::HwxFuncWriteAltRam>(Handle, Address, BufferSize, Buffer);
}
HWX_STATUS HwxReadAltRam32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32* Value) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_REGISTER_READ, "Enter HwxReadAltRam32 function, Address: %x\n",
                      Address);
  return DispatchAltRam<&Table::HwxFuncReadAltRam32>(Handle, Address, Value);
}
HWX_STATUS HwxWriteAltRam32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Value) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_REGISTER_WRITE,
                      "Enter HwxWriteAltRam32 function, Address: %x, Value: %x\n", Address, Value);
  // Value is passed by value, so the handle and the address are the only things that can be
  // refused before the slot is called.
  return DispatchAltRam<&Table::HwxFuncWriteAltRam32>(Handle, Address, Value);
}

// ---------------------------------------------------------------------------
// OTP.

HWX_STATUS HwxInitializeOtp(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxDetectOtp function\n");
  // An invalid handle answers HWX_STATUS_INVALID_PARAMETER, as it does in the other OTP
  // operations.
  return OtpAnswer(_HwxDispatch<&Table::HwxFuncInitializeOtp, kHwxParameterRule>(Handle));
}
HWX_STATUS HwxIsOtpAvailable(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Available) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxIsOtpAvailable function\n");
  // The internal checks reach this through QueryOtpAvailable, so its entry line and any failure
  // also show up in traces of other OTP operations.
  return OtpAnswer(
      _HwxDispatch<&Table::HwxFuncIsOtpAvailable, kHwxParameterRule>(Handle, Available));
}
HWX_STATUS HwxGetOtpSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInBytes) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxGetOtpSize function\n");
  // The size is in bytes. The bounds checks of the reads, writes and lock bits all depend on it,
  // so a family that leaves this slot empty blocks those operations.
  return OtpAnswer(_HwxDispatch<&Table::HwxFuncGetOtpSize, kHwxParameterRule>(Handle, SizeInBytes));
}

namespace {

HWX_STATUS ReadOtp(HWX_ADAPTER_HANDLE handle, UINT8* data, UINT32* dataSize, BOOLEAN* lockBits,
                   UINT32* lockBitCount) {
  // The handle is tested first, and either failure gives the same status.
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__) ||
      !OtpBufferArgumentsValid(data, dataSize, lockBits, lockBitCount))
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  const HWX_STATUS status = hwxdev::HwxGetOtpSize(handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // On entry *dataSize is the buffer's capacity and must hold the whole OTP: for 256 bytes, 255 is
  // refused. Partial reads go through HwxReadOtp32 instead.
  if (LockBitsDoNotFit(handle, lockBitCount) || *dataSize < size)
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  return _HwxCallSlot<&Table::HwxFuncReadOtp, kHwxStatusRule>(handle, data, dataSize, lockBits,
                                                              lockBitCount);
}

HWX_STATUS WriteOtp(HWX_ADAPTER_HANDLE handle, UINT8* data, UINT32* dataSize, BOOLEAN* lockBits,
                    UINT32* lockBitCount) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__) ||
      !OtpBufferArgumentsValid(data, dataSize, lockBits, lockBitCount))
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  HWX_STATUS status = hwxdev::HwxGetOtpSize(handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // An OTP of 256 bytes leaves 248 usable. The comparison prevents unsigned wraparound: for a size
  // of 4, the bare subtraction would give 4294967292 and let any length through.
  const UINT32 usable = size > kOtpReservedBytes ? size - kOtpReservedBytes : 0;
  // The size test runs the other way from the read: data shorter than the usable bytes is accepted
  // and only longer data is refused. The lock-bit array must still cover all lock bits.
  if (LockBitsDoNotFit(handle, lockBitCount) || *dataSize > usable)
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  status = _HwxCallSlot<&Table::HwxFuncWriteOtp, kHwxStatusRule>(handle, data, dataSize, lockBits,
                                                                 lockBitCount);
  const HWX_WRITE_OTP_TO_SHADOW_RAM copy =
      _HwxHandleToStructurePtr(handle)->NdiFunctions.HwxFuncWriteOtpToShadowRam;
  // The copy to shadow RAM follows only a successful OTP write. A family without that slot is
  // finished here with the write's own answer.
  if (status != HWX_STATUS_SUCCESS || copy == nullptr) return status;
  // The copy's status becomes the answer, so a failure returned from here comes after the OTP
  // itself has been written.
  return copy(handle, data, dataSize);
}

HWX_STATUS ReadOtp32(HWX_ADAPTER_HANDLE handle, UINT32 byteOffset, UINT32* value) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__) || value == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // Alignment, presence and range are settled here, so the family's function sees only an aligned
  // offset inside the OTP.
  const HWX_STATUS status = CheckOtpDword(handle, byteOffset);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxCallSlot<&Table::HwxFuncReadOtp32, kHwxStatusRule>(handle, byteOffset, value);
}

// OTP bits only go from 0 to 1: a value that would clear a set bit cannot be
// written, and the value already stored is not written again. The read of
// the current value makes the dword checks.
HWX_STATUS WriteOtp32(HWX_ADAPTER_HANDLE handle, UINT32 byteOffset, UINT32 value) {
  UINT32 current = 0;
  // The public read also checks the handle, so none is needed here. If the current value cannot be
  // read, nothing is written, because the bits that would be cleared are unknown.
  const HWX_STATUS status = hwxdev::HwxReadOtp32(handle, byteOffset, &current);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (current == value) return HWX_STATUS_SUCCESS;
  // The mask finds bits that are set now and clear in the new value. From 0x0F, writing 0x1F gives
  // 0 and goes ahead; writing 0x0E gives 0x01 and is refused.
  if ((current & ~value) != 0) return HWX_STATUS_OTP_CANNOT_BE_UPDATED;
  return _HwxCallSlot<&Table::HwxFuncWriteOtp32, kHwxStatusRule>(handle, byteOffset, value);
}

HWX_STATUS GetOtpLockBit(HWX_ADAPTER_HANDLE handle, UINT32 byteOffset, BOOLEAN* locked) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__) || locked == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  const HWX_STATUS status = hwxdev::HwxGetOtpSize(handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Any byte offset below the size is accepted; unlike the dword accesses, no alignment is
  // required.
  if (byteOffset >= size) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxCallSlot<&Table::HwxFuncGetOtpLockBit, kHwxStatusRule>(handle, byteOffset, locked);
}

// A lock bit, like every OTP bit, can be set but never cleared.
HWX_STATUS SetOtpLockBit(HWX_ADAPTER_HANDLE handle, UINT32 byteOffset, BOOLEAN lock) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_PARAMETER;
  BOOLEAN locked = FALSE;
  // The public query also checks the offset against the OTP's size, so SetOtpLockBit needs no
  // range check of its own.
  const HWX_STATUS status = hwxdev::HwxGetOtpLockBit(handle, byteOffset, &locked);
  if (status != HWX_STATUS_SUCCESS) return status;
  // A bit already in the wanted state succeeds without touching the OTP, which makes repeated
  // calls harmless.
  if (locked == lock) return HWX_STATUS_SUCCESS;
  // Unlocking is refused before the family is called.
  if (locked == TRUE && lock == FALSE) return HWX_STATUS_OTP_CANNOT_BE_UPDATED;
  if (locked == FALSE && lock == TRUE)
    return _HwxCallSlot<&Table::HwxFuncSetOtpLockBit, kHwxStatusRule>(handle, byteOffset,
                                                                      BOOLEAN{TRUE});
  return HWX_STATUS_SUCCESS;
}

// The queries of an OTP that must be there. A failed availability query
// answers its own status when queryFailureIsAnswer, else HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW as an
// OTP that is not there.
template <auto Slot, typename Out>
HWX_STATUS DispatchAvailableOtp(HWX_ADAPTER_HANDLE handle, Out* out, bool queryFailureIsAnswer) {
  // The handle must be validated before QueryOtpAvailable, and out is tested here because
  // _HwxCallSlot makes no pointer check.
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__) || out == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  BOOLEAN available = FALSE;
  const HWX_STATUS status = QueryOtpAvailable(handle, &available);
  // The flag changes only the status reported for a failed query; in either case the slot is not
  // called and *out is left alone.
  if (status != HWX_STATUS_SUCCESS)
    return queryFailureIsAnswer ? status : HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  if (!available) return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  return _HwxCallSlot<Slot, kHwxStatusRule>(handle, out);
}

}  // namespace

HWX_STATUS HwxReadOtp(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* DataSize, BOOLEAN* LockBits,
                      UINT32* LockBitCount) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxReadOtp function\n");
  // The checks and the call live in ReadOtp so that each of its return paths passes through
  // OtpAnswer once; the other wrappers of this kind work the same way.
  return OtpAnswer(ReadOtp(Handle, Data, DataSize, LockBits, LockBitCount));
}
HWX_STATUS HwxWriteOtp(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* DataSize, BOOLEAN* LockBits,
                       UINT32* LockBitCount) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxWriteOtp function\n");
  // The failure printed can come from the OTP write or from the shadow-RAM copy after it.
  return OtpAnswer(WriteOtp(Handle, Data, DataSize, LockBits, LockBitCount));
}
HWX_STATUS HwxReadOtp32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Value) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxReadOtp32 function\n");
  return OtpAnswer(ReadOtp32(Handle, ByteOffset, Value));
}
HWX_STATUS HwxWriteOtp32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32 Value) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxWriteOtp32 function\n");
  // The entry line of HwxReadOtp32 follows this one in the trace, because the current value is
  // read before each write.
  return OtpAnswer(WriteOtp32(Handle, ByteOffset, Value));
}
HWX_STATUS HwxGetOtpLockBit(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN* Locked) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxGetOtpLockBit function\n");
  return OtpAnswer(GetOtpLockBit(Handle, ByteOffset, Locked));
}
HWX_STATUS HwxSetOtpLockBit(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN Lock) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxSetOtpLockBit function\n");
  return OtpAnswer(SetOtpLockBit(Handle, ByteOffset, Lock));
}
HWX_STATUS HwxGetOtpProtectionStatus(HWX_ADAPTER_HANDLE Handle, BOOLEAN* ProtectionEnabled) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxGetOtpProtectionStatus function\n");
  // With true, a failed availability query is reported with its own status, so a caller can tell
  // it from an OTP that is not there.
  return OtpAnswer(
      DispatchAvailableOtp<&Table::HwxFuncGetOtpProtectionStatus>(Handle, ProtectionEnabled, true));
}
HWX_STATUS HwxGetAvailableOtpSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInBytes) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxGetAvailableOtpSize function\n");
  // With false, a failed availability query and a missing OTP both answer
  // HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW.
  return OtpAnswer(
      DispatchAvailableOtp<&Table::HwxFuncGetAvailableOtpSize>(Handle, SizeInBytes, false));
}
HWX_STATUS HwxGetOtpInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_OTP_INFORMATION* Out) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxGetOtpInfoStructure function\n");
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__) || Out == nullptr)
    return OtpAnswer(HWX_STATUS_INVALID_PARAMETER);
  BOOLEAN available = FALSE;
  const HWX_STATUS status = QueryOtpAvailable(Handle, &available);
  // The caller receives a copy of the record, not a pointer into the adapter as from
  // HwxGetEepromInfo. *Out is written only when the OTP is there; otherwise it keeps its contents,
  // and the answer is still the query's status, so success alone does not show that it was filled.
  if (available && status == HWX_STATUS_SUCCESS) *Out = _HwxHandleToStructurePtr(Handle)->OtpInfo;
  return OtpAnswer(status);
}
HWX_STATUS HwxGetOtpVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version) {
  // As with the EEPROM version, no buffer size is passed, so Version must have room for whatever
  // the family writes.
  return OtpAnswer(_HwxDispatch<&Table::HwxFuncGetOtpVersion, kHwxParameterRule>(Handle, Version));
}

}  // namespace hwxdev
