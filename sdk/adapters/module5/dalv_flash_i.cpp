// The 40G adapter layer's flash: ownership, the update completion wait and
// the blank NVM's valid bank.
#include "module5/dalv_flash_i.h"

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "module5/dalv_adminq.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_i.h"
#include "module5/dalv_nvm.h"

namespace {

// The completion wait: a short pause before each look for an event, a longer
// one when none was there, and the idle time allowed.
constexpr UINT32 kEventLookMs = 2;
constexpr UINT32 kIdleMs = 100;
constexpr UINT32 kIdleLimitMs = 80000;
constexpr UINT32 kFpgaIdleLimitMs = 200000;
constexpr UINT32 kWaitMessageMask = HWX_DEBUG_MASK_EEPROM | HWX_DEBUG_MASK_OS_DRIVER_NVM;
constexpr UINT32 kTimeoutMessageMask = HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_OS_DRIVER_NVM;

// The basic banks of a blank NVM and the mark of a valid one in its control
// word.
constexpr UINT32 kSecondBank = 0x10000;
constexpr UINT16 kBankMarkMask = 0xC0;
constexpr UINT16 kBankValid = 0x40;

// An update event repeats its command's module pointer (byte 1 of the
// parameters), length (bytes 2-3) and offset (bytes 4-7).
bool Completes(const dalv_aq_desc& event, UINT8 module, UINT32 offset, UINT16 length) {
  const UINT8* p = event.params.raw;
  const UINT16 sentLength = static_cast<UINT16>(p[2] | p[3] << 8);
  const UINT32 sentOffset = p[4] | UINT32{p[5]} << 8 | UINT32{p[6]} << 16 | UINT32{p[7]} << 24;
  return event.opcode == dalv_aqc_opc_nvm_update && p[1] == module && sentLength == length &&
         sentOffset == offset;
}

}  // namespace

HWX_STATUS _HwxDalvAcquireFlashOwnership(HWX_ADAPTER_HANDLE Handle, BOOLEAN Write) {
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(Handle);
  dalv_hw* hw = &dalv->Shared;
  if (hw->nvm.blank_nvm_mode) return HWX_STATUS_SUCCESS;
  HWX_STATUS status = _HwxDalvAquireToolsAq(Handle);
  if (status == HWX_STATUS_SUCCESS &&
      dalv_acquire_nvm(hw, Write ? DALV_RESOURCE_WRITE : DALV_RESOURCE_READ) != DALV_SUCCESS) {
    // The queue reference goes back with the refusal: the caller holds no
    // ownership it would release.
    if (!dalv->IsDebugModeOn) _HwxDalvReleaseToolsAq(Handle);
    status = HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  }
  return dalv->IsDebugModeOn ? HWX_STATUS_SUCCESS : status;
}

HWX_STATUS _HwxDalvReleaseFlashOwnership(HWX_ADAPTER_HANDLE Handle) {
  dalv_hw* hw = _HwxDalvHw(Handle);
  if (hw->nvm.blank_nvm_mode) return HWX_STATUS_SUCCESS;
  dalv_release_nvm(hw);
  _HwxDalvReleaseToolsAq(Handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvWaitForNvmUpdateCompletion(HWX_ADAPTER_HANDLE Handle, UINT8 ModulePointer,
                                              UINT32 Offset, UINT16 Length) {
  dalv_hw* hw = _HwxDalvHw(Handle);
  const UINT32 limit = hw->mac.is_fpga ? kFpgaIdleLimitMs : kIdleLimitMs;
  UINT32 idle = 0;
  UINT16 pending = 0;
  do {
    dalv_msec_delay(kEventLookMs);
    dalv_arq_event_info event{};
    const dalv_status_code status = dalv_clean_arq_element(hw, &event, &pending);
    if (status == DALV_SUCCESS) {
      if (Completes(event.desc, ModulePointer, Offset, Length)) return HWX_STATUS_SUCCESS;
    } else if (status == DALV_ERR_ADMIN_QUEUE_NO_WORK) {
      dalv_msec_delay(kIdleMs);
      idle += kIdleMs;
    } else {
      // A queue that fails every look finds no event either: its looks
      // count, so that the wait ends.
      HwxMaskedDebugPrint(kWaitMessageMask, "%s - SC error %d on AQ (0x%X) \n", __func__, status,
                          hw->aq.arq_last_status);
      idle += kEventLookMs;
    }
  } while (pending != 0 || idle < limit);
  HwxMaskedDebugPrint(kTimeoutMessageMask, "Function %s returned error 0x%X - %s\n", __func__,
                      HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED,
                      HwxGetStatusCodeDescription(HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED));
  return HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
}

HWX_STATUS _HwxDalvBlankFlashGetShadowRamPointer(HWX_ADAPTER_HANDLE Handle, UINT32* BankOffset) {
  if (BankOffset == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "ERROR: Invalid parameter\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  UINT16 first = 0;
  UINT16 second = 0;
  HWX_STATUS status = HwxReadFlash16(Handle, 0, &first);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "ERROR: Flash read failed\n");
    return status;
  }
  status = HwxReadFlash16(Handle, kSecondBank, &second);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "ERROR: flash read failed\n");
    return status;
  }
  const bool firstValid = (first & kBankMarkMask) == kBankValid;
  if (firstValid && (second & kBankMarkMask) == kBankValid) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "ERROR: both banks marked valid\n");
    return HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE;
  }
  *BankOffset = firstValid ? 0 : kSecondBank;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvGetModuleFromComboImage(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES, UINT8*, UINT32,
                                           UINT8**, UINT32*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
