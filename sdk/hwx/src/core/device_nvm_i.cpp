// The device API's EEPROM, NVM, alternate-RAM and OTP operations: each
// public function is its hwxdev operation (device_ops_i.h), written below
// the families.
#include "device_ops_i.h"
#include "hwx/hwxdeviceapi.h"

// ---------------------------------------------------------------------------
// Word access.

HWX_STATUS HwxGetEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords) {
  // The hwxdev qualifier keeps this from calling itself, as the public function has the same name.
  // Nothing is checked here: handle, pointers and status pass through unchanged, so argument rules
  // belong in the operation.
  return hwxdev::HwxGetEepromSize(Handle, SizeInWords);
}
HWX_STATUS HwxReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value) {
  // WordIndex counts 16-bit words, not bytes: the word at byte 6 of the image has index 3.
  return hwxdev::HwxReadEeprom16(Handle, WordIndex, Value);
}
HWX_STATUS HwxWriteEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data) {
  return hwxdev::HwxWriteEeprom16(Handle, WordIndex, Data);
}
HWX_STATUS HwxReadEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 WordCount,
                                 UINT16* Data) {
  // WordIndex and WordCount have the same type and stand side by side, so swapped arguments still
  // compile.
  return hwxdev::HwxReadEepromBuffer16(Handle, WordIndex, WordCount, Data);
}
HWX_STATUS HwxWriteEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 WordCount,
                                  UINT16* Data) {
  // Data is not const although this is a write, so a caller holding a const image needs a writable
  // copy or a cast.
  return hwxdev::HwxWriteEepromBuffer16(Handle, WordIndex, WordCount, Data);
}
HWX_STATUS HwxEraseEepromImage(HWX_ADAPTER_HANDLE Handle) {
  // Takes nothing but the handle, so a caller cannot limit the erase to a range.
  return hwxdev::HwxEraseEepromImage(Handle);
}
HWX_EEPROM_INFORMATION* HwxGetEepromInfo(HWX_ADAPTER_HANDLE Handle) {
  // No copy is made here: the caller receives the very pointer the operation returns, and a change
  // made through it changes the object it points to.
  return hwxdev::HwxGetEepromInfo(Handle);
}
HWX_STATUS HwxManuallyDetectEeprom(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxManuallyDetectEeprom(Handle);
}
UINT32 HwxGetEepromFlashSize(HWX_ADAPTER_HANDLE Handle) {
  // The size is the return value itself, so there is no separate status to test, unlike
  // HwxGetEepromSize.
  return hwxdev::HwxGetEepromFlashSize(Handle);
}

// ---------------------------------------------------------------------------
// Checksums, the size word and the manageability CRCs.

HWX_STATUS HwxUpdateEepromChecksum(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxUpdateEepromChecksum(Handle);
}
HWX_STATUS HwxValidateEepromChecksum(HWX_ADAPTER_HANDLE Handle) {
  // The verdict arrives as the status, so a mismatch and a failed read can be told apart only by
  // the code returned.
  return hwxdev::HwxValidateEepromChecksum(Handle);
}
HWX_STATUS HwxCalculateEepromChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum) {
  // Hands the checksum to the caller through the pointer, where HwxUpdateEepromChecksum takes only
  // the handle.
  return hwxdev::HwxCalculateEepromChecksum(Handle, Checksum);
}
HWX_STATUS HwxUpdateEepromChecksumAndCrc(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxUpdateEepromChecksumAndCrc(Handle);
}
HWX_STATUS HwxUpdateChecksumInImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image) {
  // Image is a byte pointer here, while the other image calls take 16-bit words, and no length
  // goes with it. The caller must supply a buffer as large as the operation expects.
  return hwxdev::HwxUpdateChecksumInImage(Handle, Image);
}
HWX_STATUS HwxCalculateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* SizeWord) {
  return hwxdev::HwxCalculateEepromSizeWord(Handle, SizeWord);
}
HWX_STATUS HwxUpdateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                   UINT32 ImageSizeInWords, BOOLEAN* Updated) {
  // The size is in 16-bit words, so a 4096-byte image is passed as 2048. Updated reports
  // separately from the status.
  return hwxdev::HwxUpdateEepromSizeWord(Handle, Image, ImageSizeInWords, Updated);
}
HWX_STATUS HwxVerifyEepromSizeWord(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxVerifyEepromSizeWord(Handle);
}
BOOLEAN HwxIsEepromSizeWordReadOnly(HWX_ADAPTER_HANDLE Handle) {
  // A BOOLEAN answer has no room for an error code, so a caller cannot learn from it that the
  // question itself failed.
  return hwxdev::HwxIsEepromSizeWordReadOnly(Handle);
}
BOOLEAN HwxIsEepromWordPointer(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex) {
  return hwxdev::HwxIsEepromWordPointer(Handle, WordIndex);
}
HWX_STATUS HwxValidateManageabilityCrcs(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                        UINT32 ImageSize) {
  // This parameter is ImageSize, without the InWords of HwxUpdateEepromSizeWord. Check which unit
  // the operation uses before passing a size on from one call to the other.
  return hwxdev::HwxValidateManageabilityCrcs(Handle, Image, ImageSize);
}
HWX_STATUS HwxUpdateManageabilityCrcs(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize) {
  return hwxdev::HwxUpdateManageabilityCrcs(Handle, Image, ImageSize);
}
HWX_ASF_SUPPORT HwxGetAsfEepromSupport(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize) {
  // Answers an HWX_ASF_SUPPORT value, not an HWX_STATUS, so it must not be compared with
  // HWX_STATUS_SUCCESS.
  return hwxdev::HwxGetAsfEepromSupport(Handle, Image, ImageSize);
}

// ---------------------------------------------------------------------------
// Whole images.

HWX_STATUS HwxWriteEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSizeInWords,
                               BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData) {
  // CurrentHardwareEepromData has no size of its own in the call; only the new image's length is
  // given, in words.
  return hwxdev::HwxWriteEepromImage(Handle, Image, ImageSizeInWords, WriteMacAddress,
                                     CurrentHardwareEepromData);
}
HWX_STATUS HwxWriteEepromImageKeepConfig(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                         BOOLEAN WriteToEeprom, UINT16* CurrentHardwareEepromData,
                                         UINT32 BlockTypeMask, void* ProtectedBlocks,
                                         UINT16 ProtectedBlocksCount) {
  // ProtectedBlocks is untyped, so the compiler cannot check its elements: caller and operation
  // must agree on their layout, with ProtectedBlocksCount giving their number. The BOOLEAN in
  // fourth place is WriteToEeprom, where the sibling calls have WriteMacAddress.
  return hwxdev::HwxWriteEepromImageKeepConfig(Handle, Image, ImageSize, WriteToEeprom,
                                               CurrentHardwareEepromData, BlockTypeMask,
                                               ProtectedBlocks, ProtectedBlocksCount);
}
HWX_STATUS HwxWriteSharedEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                     BOOLEAN WriteMacAddress, BOOLEAN WriteFirmwarePointers,
                                     UINT16* CurrentHardwareEepromData) {
  // Two BOOLEANs stand next to each other, MAC address first and firmware pointers second;
  // swapping them compiles without complaint.
  return hwxdev::HwxWriteSharedEepromImage(Handle, Image, ImageSize, WriteMacAddress,
                                           WriteFirmwarePointers, CurrentHardwareEepromData);
}
HWX_STATUS HwxWriteEepromImageToBuffer(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                       BOOLEAN WriteMacAddress, UINT16* Target, UINT32 TargetSize) {
  // Has a Target buffer with its own TargetSize in place of the current hardware data the other
  // image writers take.
  return hwxdev::HwxWriteEepromImageToBuffer(Handle, Image, ImageSize, WriteMacAddress, Target,
                                             TargetSize);
}
HWX_STATUS HwxGetEepromVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version) {
  // No buffer length is passed, so the caller must provide room for the longest text the operation
  // writes, terminator included.
  return hwxdev::HwxGetEepromVersion(Handle, Version);
}

// ---------------------------------------------------------------------------
// MAC addresses, part number and release tag.

HWX_STATUS HwxReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress) {
  // The address is a bare byte pointer without a length; the buffer must hold a whole address.
  return hwxdev::HwxReadAdapterMacAddress(Handle, MacAddress);
}
HWX_STATUS HwxReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                       UINT8* MacAddress) {
  return hwxdev::HwxReadMacAddressFromEeprom(Handle, Type, MacAddress);
}
HWX_STATUS HwxWriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                      UINT8* MacAddress) {
  return hwxdev::HwxWriteMacAddressToEeprom(Handle, Type, MacAddress);
}
HWX_STATUS HwxReadMacAddressFromEepromByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                              UINT8* MacAddress, UINT32 Index) {
  // Index comes last, after the address, unlike HwxSetMacAddress, which takes the index first.
  return hwxdev::HwxReadMacAddressFromEepromByIndex(Handle, Type, MacAddress, Index);
}
HWX_STATUS HwxWriteMacAddressToEepromByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                             UINT8* MacAddress, UINT32 Index) {
  return hwxdev::HwxWriteMacAddressToEepromByIndex(Handle, Type, MacAddress, Index);
}
HWX_STATUS HwxReadPartNumber(HWX_ADAPTER_HANDLE Handle, UINT32* PartNumber) {
  // Yields the part number as one UINT32; the string form below is a separate operation, not a
  // formatting of this value.
  return hwxdev::HwxReadPartNumber(Handle, PartNumber);
}
HWX_STATUS HwxReadPartNumberString(HWX_ADAPTER_HANDLE Handle, CHAR* PartNumber, UINT32* Size) {
  // Size is passed by pointer, so the operation can change it. Set it again before reusing the
  // variable for another call.
  return hwxdev::HwxReadPartNumberString(Handle, PartNumber, Size);
}
HWX_STATUS HwxReadReltagId(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagId) {
  return hwxdev::HwxReadReltagId(Handle, ReltagId);
}
HWX_STATUS HwxWriteReltagId(HWX_ADAPTER_HANDLE Handle, UINT32 ReltagId) {
  return hwxdev::HwxWriteReltagId(Handle, ReltagId);
}

// ---------------------------------------------------------------------------
// Alternate NVM interface, feature configuration and PEP number.

BOOLEAN HwxIsAnvmSupported(HWX_ADAPTER_HANDLE Handle) { return hwxdev::HwxIsAnvmSupported(Handle); }
HWX_STATUS HwxReadNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT32 FieldId, UINT8* ConfigData,
                                     UINT16 BufferSize, UINT16* ItemCount) {
  // BufferSize is 16 bits wide, so a larger size is silently cut on the way in: 70000 arrives as
  // 4464. ItemCount is a pointer here because the count is a result.
  return hwxdev::HwxReadNvmImmediateFields(Handle, FieldId, ConfigData, BufferSize, ItemCount);
}
HWX_STATUS HwxWriteNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData,
                                      UINT16 BufferSize, UINT16 ItemCount) {
  // Unlike the read, this takes no field ID, which leaves ConfigData as the only argument that can
  // say which fields are meant. ItemCount is now an input, passed by value.
  return hwxdev::HwxWriteNvmImmediateFields(Handle, ConfigData, BufferSize, ItemCount);
}
HWX_STATUS HwxReadNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT32 FeatureId, UINT8* ConfigData,
                                   UINT16 BufferSize, UINT16* ItemCount) {
  // Has the same parameter types as HwxReadNvmImmediateFields, so the compiler will not notice a
  // feature ID passed to the wrong one of the two.
  return hwxdev::HwxReadNvmFeatureConfig(Handle, FeatureId, ConfigData, BufferSize, ItemCount);
}
HWX_STATUS HwxWriteNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData, UINT16 BufferSize,
                                    UINT16 ItemCount) {
  return hwxdev::HwxWriteNvmFeatureConfig(Handle, ConfigData, BufferSize, ItemCount);
}
HWX_STATUS HwxReadPepNumber(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber) {
  return hwxdev::HwxReadPepNumber(Handle, PepNumber);
}
HWX_STATUS HwxGetPepNumber(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber) {
  // Reading and getting the PEP number go to two different operations despite equal signatures; do
  // not fold one into the other.
  return hwxdev::HwxGetPepNumber(Handle, PepNumber);
}

// ---------------------------------------------------------------------------
// Alternate RAM.

HWX_STATUS HwxGetAltRamSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  return hwxdev::HwxGetAltRamSize(Handle, Size);
}
HWX_STATUS HwxReadAltRam(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize,
                         UINT32* Buffer) {
  // Address comes before BufferSize and both are UINT32, so their order is not checked. Buffer
  // holds 32-bit values, and the name BufferSize does not say whether it counts those or bytes.
  return hwxdev::HwxReadAltRam(Handle, Address, BufferSize, Buffer);
}
HWX_STATUS HwxWriteAltRam(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize,
                          UINT32* Buffer) {
  return hwxdev::HwxWriteAltRam(Handle, Address, BufferSize, Buffer);
}
HWX_STATUS HwxReadAltRam32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32* Value) {
  return hwxdev::HwxReadAltRam32(Handle, Address, Value);
}
HWX_STATUS HwxWriteAltRam32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Value) {
  return hwxdev::HwxWriteAltRam32(Handle, Address, Value);
}

// ---------------------------------------------------------------------------
// OTP.

HWX_STATUS HwxInitializeOtp(HWX_ADAPTER_HANDLE Handle) { return hwxdev::HwxInitializeOtp(Handle); }
HWX_STATUS HwxIsOtpAvailable(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Available) {
  // There are two answers: look at Available only after the status says success.
  return hwxdev::HwxIsOtpAvailable(Handle, Available);
}
HWX_STATUS HwxGetOtpSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInBytes) {
  // OTP sizes are in bytes, whereas HwxGetEepromSize counts words, so the two cannot be compared
  // directly.
  return hwxdev::HwxGetOtpSize(Handle, SizeInBytes);
}
HWX_STATUS HwxReadOtp(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* DataSize, BOOLEAN* LockBits,
                      UINT32* LockBitCount) {
  // Data and LockBits are separate arrays with separate counts. Both counts are pointers, so the
  // operation can change them.
  return hwxdev::HwxReadOtp(Handle, Data, DataSize, LockBits, LockBitCount);
}
HWX_STATUS HwxWriteOtp(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* DataSize, BOOLEAN* LockBits,
                       UINT32* LockBitCount) {
  // OTP is one-time programmable, so a written bit cannot be put back. The counts are pointers
  // here too and need setting again before a repeated call.
  return hwxdev::HwxWriteOtp(Handle, Data, DataSize, LockBits, LockBitCount);
}
HWX_STATUS HwxReadOtp32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Value) {
  // ByteOffset counts bytes although the value is 32 bits wide, so successive values lie at 0, 4,
  // 8 and so on.
  return hwxdev::HwxReadOtp32(Handle, ByteOffset, Value);
}
HWX_STATUS HwxWriteOtp32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32 Value) {
  return hwxdev::HwxWriteOtp32(Handle, ByteOffset, Value);
}
HWX_STATUS HwxGetOtpLockBit(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN* Locked) {
  return hwxdev::HwxGetOtpLockBit(Handle, ByteOffset, Locked);
}
HWX_STATUS HwxSetOtpLockBit(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN Lock) {
  // Lock is passed on even when FALSE; whether a lock bit can be cleared is for the operation to
  // answer in its status.
  return hwxdev::HwxSetOtpLockBit(Handle, ByteOffset, Lock);
}
HWX_STATUS HwxGetOtpProtectionStatus(HWX_ADAPTER_HANDLE Handle, BOOLEAN* ProtectionEnabled) {
  return hwxdev::HwxGetOtpProtectionStatus(Handle, ProtectionEnabled);
}
HWX_STATUS HwxGetAvailableOtpSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInBytes) {
  return hwxdev::HwxGetAvailableOtpSize(Handle, SizeInBytes);
}
HWX_STATUS HwxGetOtpInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_OTP_INFORMATION* Out) {
  // The caller provides the structure, and the operation fills it through the pointer.
  return hwxdev::HwxGetOtpInfoStructure(Handle, Out);
}
HWX_STATUS HwxGetOtpVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version) {
  return hwxdev::HwxGetOtpVersion(Handle, Version);
}
