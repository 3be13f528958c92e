// The 40G adapter layer's checks of an update image against the device: the
// free areas' size words and the validation block of each signed module,
// read from the image and from the flash through firmware.
#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_flash_i.h"
#include "module5/dalv_i.h"

namespace {

constexpr UINT32 kMessageMask = 0x80000;

constexpr UINT32 kCheckSecurityRevision = 0x01;
constexpr UINT32 kCheckFreeAreas = 0x02;
constexpr UINT32 kLastModule = 21;
// A signed module's validation block: its last bytes, or (the management
// firmware's image) its first.
constexpr UINT32 kBlockBytes = 660;
constexpr HWX_FLASH_MODULES kFreeAreas[] = {HWX_FLASH_MODULE_1ST_FREE_AREA,
                                            HWX_FLASH_MODULE_2ND_FREE_AREA};

// One field of the validation block compared between image and flash. The
// security revision is compared as an order (not lower), every other field
// for equality.
struct BlockCheck {
  UINT32 flag;
  UINT32 offset;
  UINT32 bytes;
  const CHAR* readFailed;
  const CHAR* mismatch;
};
constexpr UINT32 kKeyBytes = 260;
constexpr BlockCheck kBlockChecks[] = {
    {0x04, 0x3C, 4, "ERROR 0x%X: Could not read LAD ModuleID for module %d\n",
     "ERROR 0x%X: LAD ModuleID for module %d do not match\n"},
    {0x08, 0x18, 4, "ERROR 0x%X: Could not read Module Size for module %d\n",
     "ERROR 0x%X: Module Size for module %d do not match\n"},
    {kCheckSecurityRevision, 0x28, 4,
     "ERROR 0x%X: Could not read module %d Security Revision\n",
     "ERROR 0x%X: Module %d has Security Revision lower than one in running NVM\n"},
    {0x10, 0x284, 2, "ERROR 0x%X: Could not read DeviceID for module %d\n",
     "ERROR 0x%X: Device ID for module %d do not match\n"},
    {0x20, 0x80, kKeyBytes, "ERROR 0x%X: Could not read module %d RSA Private Key\n",
     "ERROR 0x%X: RSA Private Key for module %d do not match\n"},
};

HWX_STATUS Failed(const CHAR* format, HWX_STATUS status, UINT32 module) {
  HwxMaskedDebugPrint(kMessageMask, format, status, module);
  return status;
}

UINT32 Little(const UINT8* bytes, UINT32 width) {
  UINT32 value = 0;
  for (UINT32 byte = 0; byte < width; ++byte) value |= UINT32{bytes[byte]} << (8 * byte);
  return value;
}

// The device's and the image's size word of each free area. The image's
// word is read from its shadow-RAM module, inside the image only.
HWX_STATUS CheckFreeAreas(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 imageSize) {
  UINT8* shadowRam = nullptr;
  UINT32 shadowRamSize = 0;
  HWX_STATUS status = _HwxDalvGetModuleFromComboImage(handle, HWX_FLASH_MODULE_SHADOW_RAM, image,
                                                      imageSize, &shadowRam, &shadowRamSize);
  if (status != HWX_STATUS_SUCCESS)
    return Failed("ERROR 0x%X: Cannot get module %d from image\n", status, 0);
  for (const HWX_FLASH_MODULES area : kFreeAreas) {
    UINT8 pointer = 0;
    status = _HwxDalvGetFlashModulePointerOffset(handle, area, &pointer);
    if (status != HWX_STATUS_SUCCESS)
      return Failed("ERROR 0x%X: Cannot get FPA module %d pointer offset\n", status, area);
    const UINT32 sizeWord = pointer + 1u;
    UINT16 device = 0;
    status = HwxReadEeprom16(handle, sizeWord, &device);
    if (status != HWX_STATUS_SUCCESS)
      return Failed("ERROR 0x%X: Cannot get FPA module %d size\n", status, area);
    if (2 * sizeWord + 2 > shadowRamSize ||
        Little(shadowRam + 2 * sizeWord, 2) != device)
      return Failed("ERROR 0x%X: FPA Module %d size mismatch\n", HWX_STATUS_FLASH_IMAGE_BAD, area);
  }
  return HWX_STATUS_SUCCESS;
}

// Reads the firmware's capabilities again, so that its current exemption
// from the security revision check is the one applied. The exemption is
// cleared first: firmware that no longer reports it no longer grants it.
HWX_STATUS RefreshSecRevExemption(HWX_ADAPTER_HANDLE handle, BOOLEAN* disabled) {
  dalv_hw* hw = _HwxDalvHw(handle);
  hw->func_caps.sec_rev_disabled = FALSE;
  const HWX_STATUS status = _HwxDalvDiscoverCapabilities(handle, FALSE);
  if (status == HWX_STATUS_ADMIN_QUEUE_CRITICAL_ERROR) _HwxDalvResetAdminQ(handle);
  *disabled = hw->func_caps.sec_rev_disabled;
  return status;
}

// The image's security revision against the flash's, with the firmware's
// exemption refreshed first.
HWX_STATUS CheckSecurityRevision(HWX_ADAPTER_HANDLE handle, const BlockCheck& check,
                                 UINT32 module, UINT32 image, UINT32 flash) {
  BOOLEAN disabled = FALSE;
  const HWX_STATUS status = RefreshSecRevExemption(handle, &disabled);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (image < flash) {
    if (!disabled) return Failed(check.mismatch, HWX_STATUS_FLASH_IMAGE_BAD, module);
    HwxMaskedDebugPrint(kMessageMask, "NvmImageFieleValue<NvmValue\n, %d, %d", image, flash);
  }
  HwxMaskedDebugPrint(kMessageMask, disabled ? "FW disables sec_rev check\n"
                                             : "FW enables sec_rev check\n");
  return HWX_STATUS_SUCCESS;
}

// The selected fields of one signed module's validation block.
HWX_STATUS CheckSignedModule(HWX_ADAPTER_HANDLE handle, UINT32 flags, HWX_FLASH_MODULES module,
                             UINT8* image, UINT32 imageSize) {
  UINT8* cut = nullptr;
  UINT32 cutSize = 0;
  HWX_STATUS status =
      _HwxDalvGetModuleFromComboImage(handle, module, image, imageSize, &cut, &cutSize);
  if (status != HWX_STATUS_SUCCESS)
    return Failed("ERROR 0x%X: Cannot get module %d from image\n", status, module);
  UINT32 moduleSize = 0;
  status = HwxGetFlashModuleSize(handle, module, &moduleSize);
  if (status != HWX_STATUS_SUCCESS)
    return Failed("ERROR 0x%X: Cannot get module %d from image\n", status, module);
  // A module too small to hold its block, or a block outside the cut, is a
  // bad image rather than a read before or past the buffer.
  const bool atStart = module == HWX_FLASH_MODULE_OBK_IMAGE;
  if (moduleSize < kBlockBytes || (atStart ? kBlockBytes : moduleSize) > cutSize)
    return Failed("ERROR 0x%X: Cannot get module %d from image\n", HWX_STATUS_FLASH_IMAGE_BAD,
                  module);
  const UINT32 base = atStart ? 0 : moduleSize - kBlockBytes;
  for (const BlockCheck& check : kBlockChecks) {
    if ((flags & check.flag) == 0) continue;
    std::array<UINT8, kKeyBytes> flash{};
    status = HwxReadFlashModule(handle, module, base + check.offset, flash.data(), check.bytes);
    if (status != HWX_STATUS_SUCCESS) return Failed(check.readFailed, status, module);
    const UINT8* field = cut + base + check.offset;
    if (check.flag == kCheckSecurityRevision) {
      status = CheckSecurityRevision(handle, check, module, Little(field, check.bytes),
                                     Little(flash.data(), check.bytes));
      if (status != HWX_STATUS_SUCCESS) return status;
    } else if (std::memcmp(field, flash.data(), check.bytes) != 0) {
      return Failed(check.mismatch, HWX_STATUS_FLASH_IMAGE_BAD, module);
    }
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxDalvValidateImageForUpdate(HWX_ADAPTER_HANDLE Handle, UINT32 SecurityCheckFlags,
                                          UINT8* Image, UINT32 ImageSize) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  if ((SecurityCheckFlags & kCheckFreeAreas) != 0) {
    const HWX_STATUS status = CheckFreeAreas(Handle, Image, ImageSize);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  // Without a block check selected no module is cut out of the image.
  const bool anyBlockCheck = std::any_of(
      std::begin(kBlockChecks), std::end(kBlockChecks),
      [&](const BlockCheck& check) { return (SecurityCheckFlags & check.flag) != 0; });
  for (UINT32 id = 0; anyBlockCheck && id <= kLastModule; ++id) {
    const auto module = static_cast<HWX_FLASH_MODULES>(id);
    if (!HwxIsFlashModuleSupported(Handle, module) || !_HwxDalvIsFlashModuleSigned(Handle, module))
      continue;
    const HWX_STATUS status = CheckSignedModule(Handle, SecurityCheckFlags, module, Image, ImageSize);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}
