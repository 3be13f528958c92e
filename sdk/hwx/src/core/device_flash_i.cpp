// The device API's flash operations: each public function is its hwxdev
// operation (device_ops_i.h), written below the families.
#include "device_ops_i.h"
#include "hwx/hwxflash.h"

// ---------------------------------------------------------------------------
// Identity and information.

HWX_STATUS HwxGetFlashChipId(HWX_ADAPTER_HANDLE Handle, UINT16* ChipId) {
  // The hwxdev qualifier is essential in these wrappers. Inside a function of the same name an
  // unqualified call would resolve to the function itself and recurse until the stack ran out.
  return hwxdev::HwxGetFlashChipId(Handle, ChipId);
}
// The size comes back through Size and the outcome as the return value. The wrapper touches
// neither, so what Size holds after a failure is decided by the hwxdev operation.
HWX_STATUS HwxGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  return hwxdev::HwxGetFlashSize(Handle, Size);
}
HWX_STATUS HwxGetFlashInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_INFORMATION* Out) {
  return hwxdev::HwxGetFlashInfoStructure(Handle, Out);
}
// This has the same signature as HwxGetFlashSize, so the compiler cannot catch one being called in
// place of the other.
HWX_STATUS HwxGetFlashChipSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  return hwxdev::HwxGetFlashChipSize(Handle, Size);
}
// The mode itself is the return value, with no HWX_STATUS beside it. A caller therefore gets no
// separate error code when the handle is bad.
HWX_FLASH_MODE HwxGetFlashProgrammingMode(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxGetFlashProgrammingMode(Handle);
}
// Two results are handed back through pointers, and neither pointer is tested here. A change to
// how NULL is answered belongs in the hwxdev operation.
HWX_STATUS HwxGetFlashAddress(HWX_ADAPTER_HANDLE Handle, void** VirtualAddress,
                              HWX_PHYSICAL_ADDRESS* PhysicalAddress) {
  return hwxdev::HwxGetFlashAddress(Handle, VirtualAddress, PhysicalAddress);
}
// ChipIndex is forwarded without a range check, so the status for an index that does not exist
// comes from the operation.
HWX_STATUS HwxSelectFlashChip(HWX_ADAPTER_HANDLE Handle, UINT32 ChipIndex) {
  return hwxdev::HwxSelectFlashChip(Handle, ChipIndex);
}
HWX_STATUS HwxGetFlashWritePercentage(HWX_ADAPTER_HANDLE Handle, UINT32* Percentage) {
  return hwxdev::HwxGetFlashWritePercentage(Handle, Percentage);
}

// ---------------------------------------------------------------------------
// Whole flash, regions and bytes.

HWX_STATUS HwxReadFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32* DataSize,
                             HWX_WRITE_FLASH_CALLBACK Callback) {
  // DataSize is a pointer here, whereas the image writers take their size by value, so the caller
  // must supply a variable and not a constant.
  return hwxdev::HwxReadFlashImage(Handle, Buffer, DataSize, Callback);
}
// This form has no Flags parameter and does not pick a default either. It goes to its own hwxdev
// operation and not through HwxWriteFlashImageEx, so a change made in the Ex wrapper would not
// reach it.
HWX_STATUS HwxWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                              HWX_WRITE_FLASH_CALLBACK Callback) {
  return hwxdev::HwxWriteFlashImage(Handle, Image, ImageSize, Callback);
}
HWX_STATUS HwxWriteFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                UINT32 Flags, HWX_WRITE_FLASH_CALLBACK Callback) {
  return hwxdev::HwxWriteFlashImageEx(Handle, Image, ImageSize, Flags, Callback);
}
// ImageSize and RegionOffset are neighbours of the same type, so swapped arguments still compile.
// The size comes first here, while HwxEraseFlashRegion takes the offset first.
HWX_STATUS HwxWriteFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                               UINT32 RegionOffset, HWX_WRITE_FLASH_CALLBACK Callback) {
  return hwxdev::HwxWriteFlashRegion(Handle, Image, ImageSize, RegionOffset, Callback);
}
// Three UINT32 arguments follow each other in the order size, offset, flags. Keep that order the
// same in the signature and in the forwarded call, because the compiler accepts any permutation.
HWX_STATUS HwxWriteFlashRegionEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                 UINT32 RegionOffset, UINT32 Flags,
                                 HWX_WRITE_FLASH_CALLBACK Callback) {
  return hwxdev::HwxWriteFlashRegionEx(Handle, Image, ImageSize, RegionOffset, Flags, Callback);
}
// The parameter list matches HwxWriteFlashImageEx exactly. Only the name chooses between the
// shared and the ordinary operation.
HWX_STATUS HwxWriteSharedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                      UINT32 Flags, HWX_WRITE_FLASH_CALLBACK Callback) {
  return hwxdev::HwxWriteSharedFlashImageEx(Handle, Image, ImageSize, Flags, Callback);
}
HWX_STATUS HwxWriteSharedFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                    HWX_WRITE_FLASH_CALLBACK Callback) {
  return hwxdev::HwxWriteSharedFlashImage(Handle, Image, ImageSize, Callback);
}
HWX_STATUS HwxEraseFlashImage(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxEraseFlashImage(Handle);
}
// Offset and size are passed on as given, with no check here that their sum stays inside 32 bits
// or inside the flash.
HWX_STATUS HwxEraseFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT32 RegionOffset, UINT32 RegionSize) {
  return hwxdev::HwxEraseFlashRegion(Handle, RegionOffset, RegionSize);
}
HWX_STATUS HwxReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
  return hwxdev::HwxReadFlash8(Handle, ByteIndex, Value);
}
// The position is called ByteIndex in the 8, 16 and 32 bit forms alike. It is forwarded without
// scaling by the access width and without an alignment check.
HWX_STATUS HwxReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
  return hwxdev::HwxReadFlash16(Handle, ByteIndex, Value);
}
HWX_STATUS HwxReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
  return hwxdev::HwxReadFlash32(Handle, ByteIndex, Value);
}
HWX_STATUS HwxWriteFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data) {
  return hwxdev::HwxWriteFlash8(Handle, ByteIndex, Data);
}
// Data is already UINT16 on entry, so a wider value loses its upper bits in the caller's
// conversion: 0x12345 arrives as 0x2345.
HWX_STATUS HwxWriteFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data) {
  return hwxdev::HwxWriteFlash16(Handle, ByteIndex, Data);
}
HWX_STATUS HwxWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data) {
  return hwxdev::HwxWriteFlash32(Handle, ByteIndex, Data);
}
HWX_STATUS HwxFlashWriteEnable(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxFlashWriteEnable(Handle);
}
HWX_STATUS HwxFlashWriteDisable(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxFlashWriteDisable(Handle);
}
// StartingOffset stands before the buffer and BufferSize after it, unlike the region writers,
// where the offset follows the size. FailOffset is an output and is handed on untested.
HWX_STATUS HwxVerifyFlash(HWX_ADAPTER_HANDLE Handle, UINT32 StartingOffset, UINT8* Buffer,
                          UINT32 BufferSize, UINT32* FailOffset,
                          HWX_WRITE_FLASH_CALLBACK Callback) {
  return hwxdev::HwxVerifyFlash(Handle, StartingOffset, Buffer, BufferSize, FailOffset, Callback);
}
// FailModule is a pointer that receives a module, whereas HwxVerifyNvmModule takes the module to
// check by value.
HWX_STATUS HwxVerifyNvm(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize,
                        HWX_FLASH_MODULES* FailModule, UINT32* FailOffset,
                        HWX_WRITE_FLASH_CALLBACK Callback) {
  return hwxdev::HwxVerifyNvm(Handle, Buffer, BufferSize, FailModule, FailOffset, Callback);
}
// The flags come before the image here, the reverse of the Ex writers. This is a call of its own:
// the write wrappers in this group do not invoke it.
HWX_STATUS HwxValidateImageForUpdate(HWX_ADAPTER_HANDLE Handle, UINT32 SecurityCheckFlags,
                                     UINT8* Image, UINT32 ImageSize) {
  return hwxdev::HwxValidateImageForUpdate(Handle, SecurityCheckFlags, Image, ImageSize);
}
HWX_STATUS HwxRunOemPostUpdate(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxRunOemPostUpdate(Handle);
}

// ---------------------------------------------------------------------------
// Flash modules.

BOOLEAN HwxIsFlashModuleSupported(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module) {
  return hwxdev::HwxIsFlashModuleSupported(Handle, Module);
}
BOOLEAN HwxIsFlashModuleSigned(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module) {
  return hwxdev::HwxIsFlashModuleSigned(Handle, Module);
}
HWX_STATUS HwxGetFlashModuleSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                 UINT32* Size) {
  return hwxdev::HwxGetFlashModuleSize(Handle, Module, Size);
}
// The size is asked of a caller's buffer here. BufferSize is the length of the input and Size the
// output, so the two must not be mixed up.
HWX_STATUS HwxGetFlashModuleSizeFromBuffer(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                           UINT8* Buffer, UINT32 BufferSize, UINT32* Size) {
  return hwxdev::HwxGetFlashModuleSizeFromBuffer(Handle, Module, Buffer, BufferSize, Size);
}
// ModuleBuffer is a pointer to a pointer: the operation hands back an address and a length, and
// the caller passes no destination buffer of its own.
HWX_STATUS HwxGetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                      UINT8* ComboBuffer, UINT32 ComboBufferSize,
                                      UINT8** ModuleBuffer, UINT32* ModuleBufferSize) {
  return hwxdev::HwxGetModuleFromComboImage(Handle, Module, ComboBuffer, ComboBufferSize,
                                            ModuleBuffer, ModuleBufferSize);
}
// The output is a UINT8, not the UINT32 that HwxGetFlashModuleOffset fills, so the two calls
// cannot share a result variable.
HWX_STATUS HwxGetFlashModulePointerOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                          UINT8* PointerWord) {
  return hwxdev::HwxGetFlashModulePointerOffset(Handle, Module, PointerWord);
}
HWX_STATUS HwxGetFlashModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                   UINT32* Offset) {
  return hwxdev::HwxGetFlashModuleOffset(Handle, Module, Offset);
}
// Offset precedes the buffer and BufferSize follows it. Both are UINT32, but the pointer between
// them makes a swap less likely to compile.
HWX_STATUS HwxReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT32 Offset,
                              UINT8* Buffer, UINT32 BufferSize) {
  return hwxdev::HwxReadFlashModule(Handle, Module, Offset, Buffer, BufferSize);
}
HWX_STATUS HwxUpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module, UINT8* Buffer,
                                UINT32 BufferSize) {
  return hwxdev::HwxUpdateFlashModule(Handle, Module, Buffer, BufferSize);
}
HWX_STATUS HwxUpdateFlashModuleChecksum(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module) {
  return hwxdev::HwxUpdateFlashModuleChecksum(Handle, Module);
}
// Module comes after the buffer here, while the other module operations take it directly after the
// handle.
HWX_STATUS HwxVerifyNvmModule(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize,
                              HWX_FLASH_MODULES Module, UINT32* FailOffset,
                              HWX_WRITE_FLASH_CALLBACK Callback) {
  return hwxdev::HwxVerifyNvmModule(Handle, Buffer, BufferSize, Module, FailOffset, Callback);
}

// ---------------------------------------------------------------------------
// Ownership.

HWX_STATUS HwxAcquireFlashOwnership(HWX_ADAPTER_HANDLE Handle, BOOLEAN Write) {
  return hwxdev::HwxAcquireFlashOwnership(Handle, Write);
}
HWX_STATUS HwxReleaseFlashOwnership(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxReleaseFlashOwnership(Handle);
}
