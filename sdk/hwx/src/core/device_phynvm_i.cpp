// The device API's operations on an external PHY's NVM: each public
// function is its hwxdev operation (device_ops_i.h), written below the
// families.
#include "device_ops_i.h"
#include "hwx/hwxphynvm.h"

// ---------------------------------------------------------------------------
// Detection and geometry.

HWX_PHY_NVM_TYPE HwxGetPhyNvmType(HWX_ADAPTER_HANDLE Handle) {
  // The hwxdev:: qualifier is essential here and in the forwards below: the public function has
  // the same name, so an unqualified call would find itself and recurse without end. The result is
  // an enum value and not a status, so a failure can reach the caller only as one of the type's
  // own values.
  return hwxdev::HwxGetPhyNvmType(Handle);
}
HWX_STATUS HwxGetPhyEepromInfo(HWX_ADAPTER_HANDLE Handle, HWX_PHY_EEPROM_INFO* Out) {
  // Handle and Out go on unchecked, and the status comes back unchanged. Any check on them
  // therefore belongs in the hwxdev operation; a check added here would not cover code that calls
  // that operation directly.
  return hwxdev::HwxGetPhyEepromInfo(Handle, Out);
}
HWX_STATUS HwxGetPhyEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  return hwxdev::HwxGetPhyEepromSize(Handle, Size);
}
HWX_STATUS HwxGetPhyFlashInfo(HWX_ADAPTER_HANDLE Handle, HWX_PHY_FLASH_INFO* Out) {
  return hwxdev::HwxGetPhyFlashInfo(Handle, Out);
}
HWX_STATUS HwxGetPhyFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  return hwxdev::HwxGetPhyFlashSize(Handle, Size);
}

// ---------------------------------------------------------------------------
// Byte and image access.

HWX_STATUS HwxReadPhyEeprom8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value) {
  // Offset goes on as given, with no range check against HwxGetPhyEepromSize at this level.
  return hwxdev::HwxReadPhyEeprom8(Handle, Offset, Value);
}
HWX_STATUS HwxWritePhyEeprom8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value) {
  return hwxdev::HwxWritePhyEeprom8(Handle, Offset, Value);
}
HWX_STATUS HwxReadPhyEepromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                 HWX_WRITE_FLASH_CALLBACK Callback) {
  // A read takes the same HWX_WRITE_FLASH_CALLBACK type as a write, so one callback can serve both
  // directions. Length is passed by value, so it cannot carry back how much was read; the returned
  // status is the one result besides the image bytes.
  return hwxdev::HwxReadPhyEepromImage(Handle, Image, Length, Callback);
}
HWX_STATUS HwxWritePhyEepromImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                  BOOLEAN IsEraseRequired, HWX_WRITE_FLASH_CALLBACK Callback) {
  // IsEraseRequired leaves the choice of an erase to the caller and is handed on untouched. This
  // function does not call HwxErasePhyEeprom itself, whatever the flag says.
  return hwxdev::HwxWritePhyEepromImage(Handle, Image, Length, IsEraseRequired, Callback);
}
HWX_STATUS HwxErasePhyEeprom(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxErasePhyEeprom(Handle);
}
HWX_STATUS HwxReadPhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value) {
  return hwxdev::HwxReadPhyFlash8(Handle, Offset, Value);
}
HWX_STATUS HwxWritePhyFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value) {
  return hwxdev::HwxWritePhyFlash8(Handle, Offset, Value);
}
HWX_STATUS HwxReadPhyFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16* Value) {
  // The wider accesses are operations of their own and are not built here from HwxReadPhyFlash8.
  // This level neither checks Offset for alignment nor scales it by the access width.
  return hwxdev::HwxReadPhyFlash16(Handle, Offset, Value);
}
HWX_STATUS HwxReadPhyFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32* Value) {
  return hwxdev::HwxReadPhyFlash32(Handle, Offset, Value);
}
HWX_STATUS HwxWritePhyFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT16 Value) {
  // Value goes down as a 16-bit number, with no byte swapping here, so the order of its bytes in
  // the flash is settled below this level.
  return hwxdev::HwxWritePhyFlash16(Handle, Offset, Value);
}
HWX_STATUS HwxWritePhyFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Value) {
  return hwxdev::HwxWritePhyFlash32(Handle, Offset, Value);
}
HWX_STATUS HwxReadPhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                HWX_WRITE_FLASH_CALLBACK Callback) {
  return hwxdev::HwxReadPhyFlashImage(Handle, Image, Length, Callback);
}
HWX_STATUS HwxWritePhyFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                 BOOLEAN IsEraseRequired, HWX_WRITE_FLASH_CALLBACK Callback) {
  // The argument order matches HwxWritePhyEepromImage, flag before callback. Ownership of the
  // flash is not taken here; it has its own pair of calls below.
  return hwxdev::HwxWritePhyFlashImage(Handle, Image, Length, IsEraseRequired, Callback);
}
HWX_STATUS HwxErasePhyFlash(HWX_ADAPTER_HANDLE Handle) { return hwxdev::HwxErasePhyFlash(Handle); }

// ---------------------------------------------------------------------------
// PHY flash ownership.

HWX_STATUS HwxAcquirePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle) {
  // Acquire and release are separate calls with no scope object to pair them, so a caller that
  // acquires must also release on its error paths. Both statuses are passed back for the caller to
  // test.
  return hwxdev::HwxAcquirePhyFlashOwnership(Handle);
}
HWX_STATUS HwxReleasePhyFlashOwnership(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxReleasePhyFlashOwnership(Handle);
}

// ---------------------------------------------------------------------------
// The PHY identification NVM.

BOOLEAN HwxIsPhyIdNvmSupported(HWX_ADAPTER_HANDLE Handle) {
  // The answer is a plain BOOLEAN, so a caller cannot tell from FALSE alone why the NVM is
  // unavailable.
  return hwxdev::HwxIsPhyIdNvmSupported(Handle);
}
HWX_STATUS HwxReadPhyIdNvm8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Data) {
  return hwxdev::HwxReadPhyIdNvm8(Handle, ByteIndex, Data);
}
HWX_STATUS HwxWritePhyIdNvm8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data) {
  return hwxdev::HwxWritePhyIdNvm8(Handle, ByteIndex, Data);
}
HWX_STATUS HwxReadPhyIdNvmImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                HWX_WRITE_FLASH_CALLBACK Callback) {
  return hwxdev::HwxReadPhyIdNvmImage(Handle, Image, Size, Callback);
}
HWX_STATUS HwxWritePhyIdNvmImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Size,
                                 HWX_WRITE_FLASH_CALLBACK Callback) {
  // Unlike the EEPROM and flash image writes, this one has no IsEraseRequired argument, so the
  // caller has no say in erasing through this call.
  return hwxdev::HwxWritePhyIdNvmImage(Handle, Image, Size, Callback);
}

// ---------------------------------------------------------------------------
// PHY firmware.

HWX_STATUS HwxDownloadPhyFirmwareModule(HWX_ADAPTER_HANDLE Handle, HWX_FW_MODULE_TYPE Type,
                                        UINT8* Buffer, UINT32* Size) {
  // Size is a pointer here but a plain value in HwxUploadPhyFirmwareModule, so only the download
  // can hand a size back to its caller. Type selects the module in both.
  return hwxdev::HwxDownloadPhyFirmwareModule(Handle, Type, Buffer, Size);
}
HWX_STATUS HwxUploadPhyFirmwareModule(HWX_ADAPTER_HANDLE Handle, HWX_FW_MODULE_TYPE Type,
                                      UINT8* Image, UINT32 Size,
                                      HWX_WRITE_FLASH_CALLBACK Callback) {
  return hwxdev::HwxUploadPhyFirmwareModule(Handle, Type, Image, Size, Callback);
}
HWX_STATUS HwxReloadPhyImage(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxReloadPhyImage(Handle);
}
