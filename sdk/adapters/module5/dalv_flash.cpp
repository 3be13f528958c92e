// The 40G adapter layer's flash updates through firmware: the checks of an
// update image against the device (the free areas' size words and the
// validation block of each signed module), one module's update, erase and
// read, whole images written module by module (with the management
// firmware's transition step) or as a flat NVM's two modules, their
// verification, and the firmware's OEM post-update step.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <vector>

#include "adapters_i.h"
#include "allocation_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxids.h"
#include "hwx/hwxmactypes.h"
#include "hwxflash.h"
#include "module5/dalv_adminq.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_aq_nvm.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_eeprom_i.h"
#include "module5/dalv_flash_i.h"
#include "module5/dalv_i.h"
#include "module5/dalv_regs.h"
#include "txpool_i.h"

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
    status = hwxdev::HwxReadEeprom16(handle, sizeWord, &device);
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
  status = hwxdev::HwxGetFlashModuleSize(handle, module, &moduleSize);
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
    status = hwxdev::HwxReadFlashModule(handle, module, base + check.offset, flash.data(), check.bytes);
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
    if (!hwxdev::HwxIsFlashModuleSupported(Handle, module) || !_HwxDalvIsFlashModuleSigned(Handle, module))
      continue;
    const HWX_STATUS status = CheckSignedModule(Handle, SecurityCheckFlags, module, Image, ImageSize);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Module updates and reads through the firmware.

namespace {

constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY;
constexpr UINT32 kUpdateErrorMask = HWX_DEBUG_MASK_OS_DRIVER_NVM | HWX_DEBUG_MASK_RESOURCES;
constexpr UINT32 kRestartMask = HWX_DEBUG_MASK_OS_DRIVER_NVM | HWX_DEBUG_MASK_PHY;
// A failed module update: this base with the module's identifier.
constexpr HWX_STATUS kModuleUpdateFailed = HWX_STATUS_NVM_UPDATE_FAILED & ~0xFFu;
constexpr UINT32 kChunkBytes = 0x1000;
constexpr UINT16 kWholeArea = 0xFFFF;
// The NVM resource is taken again before a chunk when less of its lease
// is left (microseconds of the device timer).
constexpr INT64 kLeaseRenewalUs = 80'000'000;
// The waits for an NVM command's event: a pause after each look that finds
// none (or another event), and the time allowed.
constexpr UINT32 kEventPollMs = 100;
constexpr UINT32 kEventWaitMs = 80'000;

HWX_STATUS ModuleFailure(const CHAR* function, HWX_STATUS status, HWX_FLASH_MODULES module) {
  HwxMaskedDebugPrint(kUpdateErrorMask, "%s: Error 0x%X - %s. NVM Module (%d) update failed.\n",
                      function, status, HwxGetStatusCodeDescription(status), module);
  return kModuleUpdateFailed | (static_cast<UINT32>(module) & 0xFF);
}

// Waits for the firmware's event of the opcode; other events are dropped.
bool WaitForEvent(dalv_hw* hw, UINT16 opcode, dalv_aq_desc* found) {
  return dalv_poll_events(
      hw, {kEventWaitMs / kEventPollMs + 1, _HwxMilliseconds(kEventPollMs), HwxPollOrder::kWaitBetween},
      [&] {
        dalv_arq_event_info event{};
        UINT16 pending = 0;
        if (dalv_clean_arq_element(hw, &event, &pending) != DALV_SUCCESS ||
            event.desc.opcode != opcode)
          return false;
        *found = event.desc;
        return true;
      });
}

// What is left of the NVM resource's lease on the device timer. The timer
// is 32 bits wide and wraps, so the difference is taken modulo 2^32 and
// read as signed: a lease that has already run out is negative.
INT64 LeaseLeftUs(const dalv_hw* hw) {
  const UINT32 now = dalv_rd32(hw, DALV_GLVFGEN_TIMER);
  return static_cast<INT32>(static_cast<UINT32>(hw->nvm.hw_semaphore_timeout) - now);
}

// The management firmware restarts with its new image: the queue and the
// adapter are brought back.
HWX_STATUS RestartAfterFirmwareImage(HWX_ADAPTER_HANDLE handle) {
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(handle);
  dalv_hw* hw = &dalv->Shared;
  HWX_ADAPTER_STRUCTURE* adapter = _HwxHandleToStructurePtr(handle);
  // The restarted firmware no longer grants the resource.
  adapter->FlashInfo.FlashReadOwnership = FALSE;
  adapter->FlashInfo.FlashWriteOwnership = FALSE;
  const bool driverless = hwxdev::HwxIsDriverlessMode();
  HWX_STATUS status = _HwxDalvWaitForResetCompletion(handle);
  if (status == HWX_STATUS_SUCCESS && !driverless) status = hwxdev::HwxShutdownAdminQ(handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The adapter keeps its stopped mark: the start below then brings a
  // stopped adapter up with its full set-up, instead of only marking it
  // started.
  if (dalv->IsFwEnabled && !driverless) {
    status = hwxdev::HwxInitializeAdminQ(handle, hw->aq.num_arq_entries);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  dalv->CurrentTxQueue = 0;
  dalv->CurrentRxQueue = 0;
  // An adapter opened without transmit and receive has no buffers to reset;
  // that is no failure of the update.
  _HwxResetAllTransmitBuffers(adapter);
  return hwxdev::HwxStartAdapter(handle);
}

// Writes the chunks of a module with the NVM resource taken, renewing it
// when its lease runs short: each chunk staged at its offset, waited for
// at the free area's pointer word.
HWX_STATUS WriteChunks(HWX_ADAPTER_HANDLE handle, UINT8 pointer, UINT8 fpaPointer,
                       const UINT8* buffer, UINT32 size) {
  dalv_hw* hw = _HwxDalvHw(handle);
  for (UINT32 offset = 0; offset < size; offset += kChunkBytes) {
    if (LeaseLeftUs(hw) < kLeaseRenewalUs) {
      hwxdev::HwxReleaseFlashOwnership(handle);
      if (hwxdev::HwxAcquireFlashOwnership(handle, TRUE) != HWX_STATUS_SUCCESS)
        return HWX_STATUS_FLASH_WRITE_FAILED;
    }
    const auto length = static_cast<UINT16>(std::min(kChunkBytes, size - offset));
    const bool last = offset + length == size;
    const dalv_status_code sent =
        dalv_aq_update_nvm(hw, pointer, offset, length, const_cast<UINT8*>(buffer + offset),
                           last ? TRUE : FALSE, nullptr);
    if (sent == DALV_ERR_ADMIN_QUEUE_CRITICAL_ERROR) return HWX_STATUS_ADMIN_QUEUE_CRITICAL_ERROR;
    if (sent != DALV_SUCCESS) return HWX_STATUS_FLASH_WRITE_FAILED;
    const HWX_STATUS status = _HwxDalvWaitForNvmUpdateCompletion(handle, fpaPointer, offset, length);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

// The pointer word of the free area that stages the module's updates.
HWX_STATUS FpaPointer(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT8* pointer) {
  UINT32 fpa = HWX_FLASH_MODULE_INVALID;
  const HWX_STATUS status = _HwxDalvGetFlashModuleFpa(handle, module, &fpa);
  if (status != HWX_STATUS_SUCCESS) return status;
  return hwxdev::HwxGetFlashModulePointerOffset(handle, static_cast<HWX_FLASH_MODULES>(fpa), pointer);
}

HWX_STATUS EraseFpa(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module) {
  if (module == HWX_FLASH_MODULE_SHADOW_RAM || !hwxdev::HwxIsFlashModuleSupported(handle, module))
    return HWX_STATUS_INVALID_PARAMETER;
  UINT8 pointer = 0;
  HWX_STATUS status = FpaPointer(handle, module, &pointer);
  if (status != HWX_STATUS_SUCCESS) return status;
  status = hwxdev::HwxAcquireFlashOwnership(handle, TRUE);
  if (status != HWX_STATUS_SUCCESS) return status;
  dalv_hw* hw = _HwxDalvHw(handle);
  dalv_status_code sent = dalv_aq_erase_nvm(hw, pointer, 0, kWholeArea, TRUE, nullptr);
  if (sent == DALV_ERR_ADMIN_QUEUE_CRITICAL_ERROR) {
    status = _HwxDalvResetAdminQ(handle);
    if (status != HWX_STATUS_SUCCESS) {
      hwxdev::HwxReleaseFlashOwnership(handle);
      return status;
    }
    sent = dalv_aq_erase_nvm(hw, pointer, 0, kWholeArea, TRUE, nullptr);
  }
  dalv_aq_desc event{};
  const bool erased = sent == DALV_SUCCESS &&
                      WaitForEvent(hw, dalv_aqc_opc_nvm_erase, &event) && event.retval == 0;
  hwxdev::HwxReleaseFlashOwnership(handle);
  return erased ? HWX_STATUS_SUCCESS : HWX_STATUS_FLASH_WRITE_FAILED;
}

HWX_STATUS WriteModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT8* buffer,
                       UINT32* size) {
  if (buffer == nullptr || size == nullptr || !hwxdev::HwxIsFlashModuleSupported(handle, module))
    return HWX_STATUS_INVALID_PARAMETER;
  UINT8 pointer = 0;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (module != HWX_FLASH_MODULE_SHADOW_RAM)
    status = hwxdev::HwxGetFlashModulePointerOffset(handle, module, &pointer);
  UINT8 fpaPointer = 0;
  if (status == HWX_STATUS_SUCCESS) status = FpaPointer(handle, module, &fpaPointer);
  if (status != HWX_STATUS_SUCCESS) return status;
  status = hwxdev::HwxAcquireFlashOwnership(handle, TRUE);
  if (status != HWX_STATUS_SUCCESS) return status;
  status = WriteChunks(handle, pointer, fpaPointer, buffer, *size);
  if (module == HWX_FLASH_MODULE_OBK_IMAGE)
    HwxMaskedDebugPrint(kRestartMask, "OBK Image Update: OBKR reset start\n");
  hwxdev::HwxReleaseFlashOwnership(handle);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kUpdateErrorMask, "Function %s returned error 0x%X - %s\n",
                        "_HwxDalvWriteFlashModule", status, HwxGetStatusCodeDescription(status));
    return status;
  }
  if (module == HWX_FLASH_MODULE_NVM) {
    // The firmware names the reset the new NVM needs once it has taken it.
    dalv_aq_desc event{};
    if (WaitForEvent(_HwxDalvHw(handle), dalv_aqc_opc_nvm_update, &event))
      _HwxDalvInterface(handle)->NvmUpdateRequiredReset =
          static_cast<HWX_DALV_RESET_TYPE>(event.params.raw[0]);
  }
  if (module == HWX_FLASH_MODULE_OBK_IMAGE) status = RestartAfterFirmwareImage(handle);
  return status;
}

// The module's whole content with the caller's bytes at the offset.
HWX_STATUS MergeAtOffset(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT32 offset,
                         const UINT8* buffer, UINT32 bufferSize, UINT32 moduleSize,
                         HwxScopedArray<UINT8>* merged) {
  *merged = _HwxAllocateArray<UINT8>(moduleSize, __FILE__, __LINE__);
  if (*merged == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  std::memset(merged->get(), 0xFF, moduleSize);
  const HWX_STATUS status = _HwxDalvReadFlashModule(handle, module, 0, merged->get(), moduleSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  std::memcpy(merged->get() + offset, buffer, bufferSize);
  return HWX_STATUS_SUCCESS;
}

// The firmware answers a module's update before knowing that its flash
// work took: the module is read back once through the flash window where
// the valid bank places it, and a byte that is not the one written answers
// a flash write failure.
HWX_STATUS VerifyCommittedModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module,
                                 const UINT8* data, UINT32 size) {
  UINT32 start = 0;
  HWX_STATUS status = _HwxDalvGetCommittedModuleOffset(handle, module, &start);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (start == kModuleNowhere) {
    HwxMaskedDebugPrint(kUpdateErrorMask, "%s: the valid bank places module %d nowhere\n",
                        __func__, module);
    return HWX_STATUS_FLASH_WRITE_FAILED;
  }
  for (UINT32 at = 0; at < size; at += sizeof(UINT32)) {
    const UINT32 width = std::min<UINT32>(sizeof(UINT32), size - at);
    UINT32 value = 0;
    if (width == sizeof(UINT32)) {
      status = hwxdev::HwxReadFlash32(handle, start + at, &value);
    } else {
      for (UINT32 byte = 0; byte < width && status == HWX_STATUS_SUCCESS; ++byte) {
        UINT8 read = 0;
        status = hwxdev::HwxReadFlash8(handle, start + at + byte, &read);
        value |= UINT32{read} << (8 * byte);
      }
    }
    if (status != HWX_STATUS_SUCCESS) return status;
    if (value != Little(data + at, width)) {
      HwxMaskedDebugPrint(kUpdateErrorMask,
                          "%s: module %d reads 0x%X at byte 0x%X of the flash, not 0x%X\n",
                          __func__, module, value, start + at, Little(data + at, width));
      return HWX_STATUS_FLASH_WRITE_FAILED;
    }
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS UpdateModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT32 offset,
                        UINT8* buffer, UINT32 bufferSize) {
  UINT32 moduleSize = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashModuleSize(handle, module, &moduleSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (offset >= moduleSize || moduleSize - offset < bufferSize) {
    HwxMaskedDebugPrint(kUpdateErrorMask,
                        "%s: Error - Requested Offset+BufferSize overlaps module size 0x%X\n",
                        "_HwxDalvUpdateFlashModule", moduleSize);
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  HwxScopedArray<UINT8> merged;
  UINT8* data = buffer;
  UINT32 size = bufferSize;
  if (offset != 0) {
    status = MergeAtOffset(handle, module, offset, buffer, bufferSize, moduleSize, &merged);
    if (status != HWX_STATUS_SUCCESS) return status;
    data = merged.get();
    size = moduleSize;
  }
  status = _HwxDalvEraseFlashModuleFpa(handle, module);
  if (status == HWX_STATUS_SUCCESS) status = _HwxDalvWriteFlashModule(handle, module, data, &size);
  if (status == HWX_STATUS_SUCCESS) status = VerifyCommittedModule(handle, module, data, size);
  return status;
}

// The length of the read chunk at offset: up to the next 4 KB boundary, at
// most what is left.
UINT32 ReadChunk(UINT32 offset, UINT32 left) {
  return std::min(kChunkBytes - offset % kChunkBytes, left);
}

// Reads one chunk with the resource taken for reading; a critical queue
// error brings the queue down and up again and reads the chunk once more.
HWX_STATUS ReadOneChunk(HWX_ADAPTER_HANDLE handle, UINT8 pointer, UINT32 offset, UINT8* data,
                        UINT32 length, bool last) {
  dalv_hw* hw = _HwxDalvHw(handle);
  for (;;) {
    if (hwxdev::HwxAcquireFlashOwnership(handle, FALSE) != HWX_STATUS_SUCCESS)
      return HWX_STATUS_RESOURCE_UNAVAILABLE;
    const dalv_status_code sent = dalv_aq_read_nvm(hw, pointer, offset, static_cast<UINT16>(length),
                                                   data, last ? TRUE : FALSE, nullptr);
    hwxdev::HwxReleaseFlashOwnership(handle);
    if (sent != DALV_ERR_ADMIN_QUEUE_CRITICAL_ERROR)
      return sent == DALV_SUCCESS ? HWX_STATUS_SUCCESS : HWX_STATUS_FLASH_READ_FAILED;
    HWX_STATUS status = hwxdev::HwxShutdownAdminQ(handle);
    if (status == HWX_STATUS_SUCCESS) status = _HwxDalvWaitForResetCompletion(handle);
    if (status == HWX_STATUS_SUCCESS)
      status = hwxdev::HwxInitializeAdminQ(handle, hw->aq.num_arq_entries);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
}

HWX_STATUS ReadModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT32 offset,
                      UINT8* buffer, UINT32 bufferSize) {
  UINT32 moduleSize = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashModuleSize(handle, module, &moduleSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (offset >= moduleSize) return HWX_STATUS_INVALID_PARAMETER;
  if (moduleSize - offset < bufferSize) {
    HwxMaskedDebugPrint(kUpdateErrorMask,
                        "Error: Requested Offset+BufferSize overlaps module size.\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  UINT8 pointer = 0;
  if (module == HWX_FLASH_MODULE_SHADOW_RAM) {
    UINT32 bank = 0;
    status = _HwxDalvGetFlashModuleOffset(handle, module, &bank);
    offset += bank;
  } else {
    status = hwxdev::HwxGetFlashModulePointerOffset(handle, module, &pointer);
  }
  if (status != HWX_STATUS_SUCCESS) return status;
  std::memset(buffer, 0xFF, bufferSize);
  for (UINT32 done = 0; done < bufferSize;) {
    const UINT32 length = ReadChunk(offset + done, bufferSize - done);
    status = ReadOneChunk(handle, pointer, offset + done, buffer + done, length,
                          done + length == bufferSize);
    if (status != HWX_STATUS_SUCCESS) return status;
    done += length;
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxDalvUpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                     UINT32 Offset, UINT8* Buffer, UINT32 BufferSize) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (Module == HWX_FLASH_MODULE_SHADOW_RAM || !hwxdev::HwxIsFlashModuleSupported(Handle, Module))
    return ModuleFailure(__func__, HWX_STATUS_INVALID_PARAMETER, Module);
  const HWX_STATUS status = _HwxDalvWithToolsAq(
      Handle, [&] { return UpdateModule(Handle, Module, Offset, Buffer, BufferSize); });
  return status == HWX_STATUS_SUCCESS ? status : ModuleFailure(__func__, status, Module);
}

HWX_STATUS _HwxDalvEraseFlashModuleFpa(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module) {
  const HWX_STATUS status = _HwxDalvWithToolsAq(Handle, [&] { return EraseFpa(Handle, Module); });
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Error: _HwxDalvEraseFlashModule returned %x\n",
                        status);
  return status;
}

HWX_STATUS _HwxDalvWriteFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                    UINT8* Buffer, UINT32* BufferSize) {
  return _HwxDalvWithToolsAq(Handle, [&] { return WriteModule(Handle, Module, Buffer, BufferSize); });
}

HWX_STATUS _HwxDalvReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                   UINT32 Offset, UINT8* Buffer, UINT32 BufferSize) {
  if (!hwxdev::HwxIsFlashModuleSupported(Handle, Module)) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = _HwxDalvWithToolsAq(
      Handle, [&] { return ReadModule(Handle, Module, Offset, Buffer, BufferSize); });
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kUpdateErrorMask, "Error: _HwxDalvReadFlashModule returned %x\n", status);
  return status;
}

HWX_STATUS _HwxDalvRunOemPostUpdate(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDalvWithToolsAq(Handle, [&] {
    const dalv_status_code sent = dalv_aq_oem_post_update(_HwxDalvHw(Handle), nullptr);
    return sent == DALV_SUCCESS || sent == DALV_ERR_NOT_IMPLEMENTED
               ? HWX_STATUS_SUCCESS
               : HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  });
}

// ---------------------------------------------------------------------------
// Whole NVM images: every module written in turn, the device's own data
// kept in the shadow RAM; the flat NVM's two modules; verification.

namespace {

constexpr UINT32 kImageMask = HWX_DEBUG_MASK_OS_DRIVER_NVM;
constexpr UINT32 kWriteOwnMacs = 0x00000002;
constexpr UINT32 kSkipOptionRom = 0x00000004;
constexpr UINT32 kKeepImageFeatureConfig = 0x00000008;
constexpr UINT32 kSkipValidation = 0x00000020;
constexpr UINT32 kKeepImageMfpConfig = 0x80000000;
constexpr UINT32 kEveryCheck = 0xFFFFFFFF;
// While the image is written, a reset waits this long (100 ms units)
// before its status is polled.
constexpr UINT32 kResetDelayDuringUpdate = 31;
constexpr UINT32 kShadowRamProgress = 5;
// The transition firmware: an image of the management firmware staged in
// the first free area of NVMs that predate the adaptive NVM, for this
// device, with its module ID and its version at the place the running
// image keeps its own.
constexpr UINT16 kTransitionDevice = HWX_T401_DEVICE_ID;
constexpr UINT32 kDeviceIdByte = 644;
constexpr UINT32 kModuleIdByte = 60;
constexpr UINT32 kModuleIdMask = 0x3FFFFFFF;
constexpr UINT32 kLanModuleId = 1;
constexpr UINT32 kVersionByte = 0x3C8;
constexpr UINT32 kVersionBytes = 4;
// The map versions whose modules 5 and 6 are verified.
constexpr UINT16 kLastMapWithoutSettings = 0x2010;
constexpr UINT16 kOldMapWithSettings = 0x1016;

bool SecondChip(HWX_ADAPTER_HANDLE handle) { return handle->HwxMacType == HWX_MAC_TYPE_DALV_T404; }

// The supported modules among first to last, in increasing order.
std::vector<HWX_FLASH_MODULES> SupportedModules(HWX_ADAPTER_HANDLE handle, UINT32 first) {
  std::vector<HWX_FLASH_MODULES> modules;
  for (UINT32 id = first; id <= kLastModule; ++id) {
    const auto module = static_cast<HWX_FLASH_MODULES>(id);
    if (hwxdev::HwxIsFlashModuleSupported(handle, module)) modules.push_back(module);
  }
  return modules;
}

// Keeps the reset delay register at the update's value for its lifetime.
class ResetDelayDuringUpdate {
 public:
  explicit ResetDelayDuringUpdate(HWX_ADAPTER_HANDLE handle)
      : hw_(_HwxDalvHw(handle)), saved_(dalv_rd32(hw_, DALV_GLGEN_RSTCTL)) {
    dalv_wr32(hw_, DALV_GLGEN_RSTCTL, kResetDelayDuringUpdate);
  }
  ~ResetDelayDuringUpdate() { dalv_wr32(hw_, DALV_GLGEN_RSTCTL, saved_); }
  ResetDelayDuringUpdate(const ResetDelayDuringUpdate&) = delete;
  ResetDelayDuringUpdate& operator=(const ResetDelayDuringUpdate&) = delete;

 private:
  dalv_hw* hw_;
  UINT32 saved_;
};

HWX_STATUS CannotCut(HWX_STATUS status, HWX_FLASH_MODULES module) {
  HwxMaskedDebugPrint(kImageMask, "ERROR 0x%X: Cannot get module %d from image\n", status, module);
  return status;
}

// The image's shadow RAM as words, with the device's PF allocations and
// feature configuration kept unless the flags say otherwise, written over
// the device's own copy.
HWX_STATUS WriteShadowRam(HWX_ADAPTER_HANDLE handle, const UINT8* module, UINT32 bytes,
                          UINT32 flags) {
  const UINT32 words = bytes / 2;
  HwxScopedArray<UINT16> image = _HwxAllocateArray<UINT16>(words, __FILE__, __LINE__);
  HwxScopedArray<UINT16> device = _HwxAllocateArray<UINT16>(words, __FILE__, __LINE__);
  if (image == nullptr || device == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  for (UINT32 word = 0; word < words; ++word)
    image[word] = static_cast<UINT16>(module[2 * word] | module[2 * word + 1] << 8);
  if ((flags & kKeepImageMfpConfig) == 0 &&
      _HwxDalvPreserveMfpConfig(handle, image.get(), words) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kImageMask, "ERROR: Can not update image to write\n");
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  if ((flags & kKeepImageFeatureConfig) == 0) {
    const HWX_STATUS status = _HwxDalvPreserveFeatureConfig(handle, image.get(), words);
    if (status != HWX_STATUS_SUCCESS && status != HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW) {
      HwxMaskedDebugPrint(kImageMask,
                          "ERROR: Can not update image to write (preserve Feature Configuration)\n");
      return status;
    }
  }
  // Without the device's copy the image is written as it is.
  hwxdev::HwxReadEepromBuffer16(handle, 0, words, device.get());
  return hwxdev::HwxWriteEepromImage(handle, image.get(), words, (flags & kWriteOwnMacs) != 0 ? TRUE : FALSE,
                             device.get());
}

// One module of the image written: the shadow RAM merged with the device's
// data, the option ROM left out when asked, any other module updated.
HWX_STATUS WriteImageModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT8* image,
                            UINT32 imageSize, UINT32 flags, HWX_WRITE_FLASH_CALLBACK progress) {
  UINT8* cut = nullptr;
  UINT32 cutSize = 0;
  const HWX_STATUS status =
      _HwxDalvGetModuleFromComboImage(handle, module, image, imageSize, &cut, &cutSize);
  if (status != HWX_STATUS_SUCCESS) {
    if (module != HWX_FLASH_MODULE_CONFIGURATION_METADATA) return CannotCut(status, module);
    HwxMaskedDebugPrint(kImageMask, "WARNING: None-ANVM image skipping Metadata module update.\n");
    return HWX_STATUS_SUCCESS;
  }
  if (module == HWX_FLASH_MODULE_SHADOW_RAM) {
    _HwxReportFlashProgress(progress, kShadowRamProgress);
    return WriteShadowRam(handle, cut, cutSize, flags);
  }
  if (module == HWX_FLASH_MODULE_OPTION_ROM && (flags & kSkipOptionRom) != 0)
    return HWX_STATUS_SUCCESS;
  return hwxdev::HwxUpdateFlashModule(handle, module, cut, cutSize);
}

// Every supported module 0-21 in turn; a critical queue error resets the
// queue and handles the module again.
HWX_STATUS WriteStructuredModules(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 imageSize,
                                  UINT32 flags, HWX_WRITE_FLASH_CALLBACK progress) {
  const std::vector<HWX_FLASH_MODULES> modules = SupportedModules(handle, 0);
  for (size_t index = 0; index < modules.size(); ++index) {
    const HWX_FLASH_MODULES module = modules[index];
    HwxMaskedDebugPrint(kImageMask, "Updating module 0x%X.\n", module);
    HWX_STATUS status;
    while ((status = WriteImageModule(handle, module, image, imageSize, flags, progress)) ==
           HWX_STATUS_ADMIN_QUEUE_CRITICAL_ERROR) {
      status = _HwxDalvResetAdminQ(handle);
      if (status != HWX_STATUS_SUCCESS) return status;
    }
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kImageMask, "ERROR 0x%X: Failed updating module %d\n", status, module);
      return status;
    }
    _HwxReportFlashProgress(progress, 100 * (index + 1) / modules.size());
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS WriteStructuredImage(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 imageSize,
                                UINT32 flags, HWX_WRITE_FLASH_CALLBACK progress) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if ((flags & kSkipValidation) == 0) {
    status = hwxdev::HwxValidateImageForUpdate(handle, kEveryCheck, image, imageSize);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  status = _HwxDalvPreUpdateObkImage(handle, image, imageSize);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kImageMask,
                        "ERROR 0x%X: Cannot pre-update OBK Image to enable support for Adaptive "
                        "NVM.\n",
                        status);
    return status;
  }
  status = WriteStructuredModules(handle, image, imageSize, flags, progress);
  if (status != HWX_STATUS_SUCCESS || SecondChip(handle)) return status;
  status = hwxdev::HwxRunOemPostUpdate(handle);
  if (status == HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(kImageMask, "ERROR: Can't run OEM post update flow\n");
  if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  HwxMaskedDebugPrint(kImageMask, "OEM post update is not implemented.\n");
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS WriteSharedImage(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 imageSize,
                            UINT32 flags, HWX_WRITE_FLASH_CALLBACK progress) {
  BOOLEAN deviceFlat = FALSE;
  BOOLEAN imageFlat = FALSE;
  HWX_STATUS status = _HwxDalvIsFlatNvmImage(handle, &deviceFlat, nullptr, 0);
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxDalvIsFlatNvmImage(handle, &imageFlat, image, imageSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (deviceFlat && imageFlat) {
    status = _HwxDalvWriteFlatFlashImage(handle, image, imageSize, flags, progress);
    HwxMaskedDebugPrint(kImageMask, "Flat NVM Image Update completed (0x%X).\n", status);
    return status;
  }
  if (deviceFlat || imageFlat) {
    HwxMaskedDebugPrint(kImageMask,
                        "ERROR: Incompatible NVM images (one of the images is non-Flat NVM "
                        "Image).\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  return WriteStructuredImage(handle, image, imageSize, flags, progress);
}

// The image's free area that stages the management firmware's image,
// where older images carry the transition firmware.
HWX_STATUS TransitionArea(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 imageSize,
                          UINT8** area, UINT32* bytes) {
  UINT32 fpa = HWX_FLASH_MODULE_INVALID;
  const HWX_STATUS status = _HwxDalvGetFlashModuleFpa(handle, HWX_FLASH_MODULE_OBK_IMAGE, &fpa);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxDalvGetModuleFromComboImage(handle, static_cast<HWX_FLASH_MODULES>(fpa), image,
                                         imageSize, area, bytes);
}

// Whether the area holds a transition firmware for this device: its device
// ID and LAN module ID, inside the area.
bool HoldsTransitionFirmware(const UINT8* area, UINT32 bytes) {
  if (bytes < kVersionByte + kVersionBytes || Little(area + kDeviceIdByte, 2) != kTransitionDevice) {
    HwxMaskedDebugPrint(kImageMask, "Double Update not applicable - Device ID not equal to 0x%X\n",
                        kTransitionDevice);
    return false;
  }
  if ((Little(area + kModuleIdByte, 4) & kModuleIdMask) != kLanModuleId) {
    HwxMaskedDebugPrint(kImageMask,
                        "Double Update not applicable - LAN Module ID not equal to 0x1\n");
    return false;
  }
  return true;
}

// Writes the transition firmware as the management firmware's image: the
// module's size from the start of the area, which may be larger than it.
HWX_STATUS WriteTransitionFirmware(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 imageSize) {
  UINT8* area = nullptr;
  UINT32 areaBytes = 0;
  UINT32 moduleBytes = 0;
  HWX_STATUS status = TransitionArea(handle, image, imageSize, &area, &areaBytes);
  if (status == HWX_STATUS_SUCCESS)
    status = hwxdev::HwxGetFlashModuleSize(handle, HWX_FLASH_MODULE_OBK_IMAGE, &moduleBytes);
  if (status == HWX_STATUS_SUCCESS && moduleBytes > areaBytes) status = HWX_STATUS_FLASH_IMAGE_BAD;
  if (status != HWX_STATUS_SUCCESS) return CannotCut(status, HWX_FLASH_MODULE_OBK_IMAGE);
  status = hwxdev::HwxUpdateFlashModule(handle, HWX_FLASH_MODULE_OBK_IMAGE, area, moduleBytes);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kImageMask, "ERROR 0x%X: Cannot pre-update (CRQ407) OBK Image.\n", status);
  return status;
}

// The configuration metadata is verified when image and flash both have
// the adaptive NVM, skipped when neither has; one alone is a bad image.
HWX_STATUS MetadataToVerify(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 imageSize,
                            bool* verify) {
  BOOLEAN inImage = FALSE;
  BOOLEAN inFlash = FALSE;
  const HWX_STATUS status = _HwxDalvIsAdaptiveNvmEnabled(handle, image, imageSize, &inImage, &inFlash);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (inImage != inFlash) {
    HwxMaskedDebugPrint(kImageMask,
                        "%s: Error 0x%X - Adaptive NVM is not supported in both Image and Flash\n",
                        "_HwxDalvVerifyNvm", HWX_STATUS_FLASH_IMAGE_BAD);
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  *verify = inImage != FALSE;
  return HWX_STATUS_SUCCESS;
}

// Modules 1-21 compared with the flash; the management and settings
// modules only on maps that verify them.
HWX_STATUS VerifyModules(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 imageSize,
                         HWX_FLASH_MODULES* failModule, UINT32* failOffset,
                         HWX_WRITE_FLASH_CALLBACK progress) {
  UINT16 map = 0;
  HWX_STATUS status = _HwxDalvGetNvmMapVersion(handle, &map, nullptr, nullptr, 0);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kImageMask, "ERROR: Failed to get NVM map version\n");
    return status;
  }
  std::vector<HWX_FLASH_MODULES> modules = SupportedModules(handle, 1);
  if (map <= kLastMapWithoutSettings && map != kOldMapWithSettings)
    std::erase_if(modules, [](HWX_FLASH_MODULES module) {
      return module == HWX_FLASH_MODULE_MNG || module == HWX_FLASH_MODULE_OBK_SETTINGS;
    });
  for (size_t index = 0; index < modules.size(); ++index) {
    const HWX_FLASH_MODULES module = modules[index];
    if (module == HWX_FLASH_MODULE_CONFIGURATION_METADATA) {
      bool verify = false;
      status = MetadataToVerify(handle, image, imageSize, &verify);
      if (status != HWX_STATUS_SUCCESS) return status;
      if (!verify) continue;
    }
    status = _HwxGenericVerifyNvmModule(handle, image, imageSize, module, failOffset, nullptr);
    if (status != HWX_STATUS_SUCCESS) {
      *failModule = module;
      HwxMaskedDebugPrint(kImageMask, "%s: Error 0x%X - module %d verification failed\n",
                          "_HwxDalvVerifyNvm", status, module);
      return status;
    }
    _HwxReportFlashProgress(progress, 100 * (index + 1) / modules.size());
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxDalvWriteSharedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                           UINT32 ImageSize, UINT32 Flags,
                                           HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  const ResetDelayDuringUpdate delay(Handle);
  return _HwxDalvWithToolsAq(
      Handle, [&] { return WriteSharedImage(Handle, Image, ImageSize, Flags, DisplayPercent); });
}

HWX_STATUS _HwxDalvWriteFlatFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                       UINT32 Flags, HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  return _HwxDalvWithToolsAq(Handle, [&] {
    constexpr HWX_FLASH_MODULES kFlatModules[] = {HWX_FLASH_MODULE_OPTION_ROM,
                                                  HWX_FLASH_MODULE_NVM};
    UINT32 percent = 0;
    for (const HWX_FLASH_MODULES module : kFlatModules) {
      HwxMaskedDebugPrint(kImageMask, "Updating module 0x%X.\n", module);
      UINT8* cut = nullptr;
      UINT32 cutSize = 0;
      HWX_STATUS status =
          _HwxDalvGetModuleFromComboImage(Handle, module, Image, ImageSize, &cut, &cutSize);
      if (status != HWX_STATUS_SUCCESS) return CannotCut(status, module);
      if (module != HWX_FLASH_MODULE_OPTION_ROM || (Flags & kSkipOptionRom) == 0) {
        status = hwxdev::HwxUpdateFlashModule(Handle, module, cut, cutSize);
        if (status != HWX_STATUS_SUCCESS) {
          HwxMaskedDebugPrint(kImageMask, "ERROR 0x%X: Failed updating module %d\n", status,
                              module);
          return status;
        }
      }
      percent += 100 / std::size(kFlatModules);
      _HwxReportFlashProgress(DisplayPercent, percent);
    }
    return HWX_STATUS_SUCCESS;
  });
}

HWX_STATUS _HwxDalvPreUpdateObkImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  return _HwxDalvWithToolsAq(Handle, [&] {
    UINT8* area = nullptr;
    UINT32 bytes = 0;
    HWX_STATUS status = TransitionArea(Handle, Image, ImageSize, &area, &bytes);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kImageMask, "ERROR 0x%X: Cannot get ShadowRAM module from image\n",
                          status);
      return status;
    }
    if (!HoldsTransitionFirmware(area, bytes)) return HWX_STATUS_SUCCESS;
    UINT8 running[kVersionBytes] = {};
    status = hwxdev::HwxReadFlashModule(Handle, HWX_FLASH_MODULE_OBK_IMAGE, kVersionByte, running,
                                kVersionBytes);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kImageMask,
                          "ERROR 0x%X: Could not read FW Version for module OBK Image\n", status);
      return status;
    }
    if (std::memcmp(running, area + kVersionByte, kVersionBytes) != 0) {
      HwxMaskedDebugPrint(kImageMask,
                          "WARNING: transition FW version do not match running FW version.\n");
      return HWX_STATUS_SUCCESS;
    }
    HwxMaskedDebugPrint(kImageMask,
                        "Upgrading from NVM Image without Adaptive NVM support to one with this "
                        "support enabled.\n");
    return WriteTransitionFirmware(Handle, Image, ImageSize);
  });
}

HWX_STATUS _HwxDalvVerifyNvm(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize,
                             HWX_FLASH_MODULES* FailModule, UINT32* FailOffset,
                             HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  const HWX_STATUS taken = _HwxDalvAquireToolsAq(Handle);
  if (taken != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kImageMask, "%s: Error: Unable to acquire admin queue \n", __func__);
    return taken;
  }
  const HWX_STATUS status = VerifyModules(Handle, Buffer, BufferSize, FailModule, FailOffset,
                                          DisplayPercent);
  _HwxDalvReleaseToolsAq(Handle);
  return status;
}
