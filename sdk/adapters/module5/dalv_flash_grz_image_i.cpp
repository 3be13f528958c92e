// The 40G family's second chip's whole-image write through its SPI
// controller: the image's dwords after an erase, the device's MAC addresses
// kept and its checksum brought up to date over a flash that held an image.
#include <algorithm>
#include <cstring>

#include "device_ops_i.h"
#include "hwx/hwxdebug.h"
#include "module5/dalv_flash_grz_i.h"
#include "module5/dalv_flash_i.h"

namespace {

constexpr UINT32 kFlashMask = HWX_DEBUG_MASK_FLASH;
constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY;

// The whole-image write: its modes (0x01 no erase first, 0x02 the image as
// it is), the tries for each dword and how often it reports its progress.
constexpr UINT32 kModeNoErase = 0x01;
constexpr UINT32 kModeAsIs = 0x02;
constexpr unsigned kDwordTries = 4;
constexpr UINT32 kProgressBytes = 10000;

// The image's dwords written in order, erased ones (all ones) skipped, each
// tried up to four times. A last partial dword is padded with erased bytes,
// so that nothing is read past the image.
HWX_STATUS WriteDwords(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 imageSize,
                       HWX_WRITE_FLASH_CALLBACK displayPercent) {
  for (UINT32 offset = 0; offset < imageSize; offset += 4) {
    if (displayPercent != nullptr && offset % kProgressBytes == 0)
      displayPercent(static_cast<UINT32>(100ull * offset / imageSize));
    UINT32 dword = 0xFFFFFFFF;
    std::memcpy(&dword, image + offset, std::min<UINT32>(4, imageSize - offset));
    if (dword == 0xFFFFFFFF) continue;
    HWX_STATUS status = HWX_STATUS_SUCCESS;
    for (unsigned attempt = 0; attempt < kDwordTries; ++attempt) {
      status = _HwxGrzWriteFlash32(handle, offset, dword);
      if (status == HWX_STATUS_SUCCESS) break;
    }
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kFlashMask, "ERROR: Flash write failed on offset 0x%X (Status: 0x%X).\n",
                          offset, status);
      return status;
    }
  }
  return HWX_STATUS_SUCCESS;
}

// Erases unless the mode says not to, writes the image and, over a flash
// that held an image, brings the checksum up to date.
HWX_STATUS EraseAndWrite(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 imageSize,
                         UINT32 mode, bool keepDevice, HWX_WRITE_FLASH_CALLBACK displayPercent) {
  if ((mode & kModeNoErase) == 0) {
    const HWX_STATUS status = hwxdev::HwxEraseFlashImage(handle);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kFlashMask, "ERROR: Flash erase failed\n");
      return status;
    }
  }
  HwxMaskedDebugPrint(kFlashMask, "Flash write started.\n");
  HWX_STATUS status = WriteDwords(handle, image, imageSize, displayPercent);
  HwxMaskedDebugPrint(kFlashMask, "Flash write done.\n");
  // A checksum over a partly written image would make it look valid.
  if (status == HWX_STATUS_SUCCESS && keepDevice) {
    status = _HwxDalvBlankFlashUpdateChecksum(handle);
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(kFlashMask, "ERROR: Failed to update checksum\n");
  }
  if (displayPercent != nullptr) displayPercent(100);
  return status;
}

}  // namespace

HWX_STATUS _HwxGrzWriteFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                    UINT32 Mode, HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Image == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const bool keepDevice = !_HwxDalvBlankFlashIsErased(Handle) && (Mode & kModeAsIs) == 0;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (keepDevice) {
    HwxMaskedDebugPrint(kFlashMask, "Valid image found in flash - preserve MAC addresses\n");
    status = _HwxDalvBlankFlashKeepMacAddresses(Handle, Image, ImageSize);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  const bool takeOwnership = !Handle->FlashInfo.FlashWriteOwnership;
  if (takeOwnership) {
    status = hwxdev::HwxAcquireFlashOwnership(Handle, TRUE);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kFlashMask, "ERROR: Failed to acquire flash ownership\n");
      return status;
    }
  }
  status = EraseAndWrite(Handle, Image, ImageSize, Mode, keepDevice, DisplayPercent);
  if (takeOwnership) hwxdev::HwxReleaseFlashOwnership(Handle);
  return status;
}

HWX_STATUS _HwxGrzWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                  HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  return _HwxGrzWriteFlashImageEx(Handle, Image, ImageSize, 0, DisplayPercent);
}
