// The 40G adapter layer's shadow RAM: the NVM ownership that brackets every
// device word access, the completion event that confirms every firmware
// write, the blank NVM's valid bank, and the words.
#include "module5/dalv_eeprom_i.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <span>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxmactypes.h"
#include "hwxeeprom.h"
#include "hwxpoll_i.h"
#include "module5/dalv_adminq.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_flash_i.h"
#include "module5/dalv_i.h"
#include "module5/dalv_nvm.h"
#include "module5/dalv_regs.h"

namespace {

// Reads, writes and checks shadow RAM words on a device that is driven directly through the shared
// code. Reads and checksum work run with the NVM ownership held, which includes a reference to the
// admin queue. A word write goes one of two ways by the programming mode: through registers, or as
// a firmware command whose completion event is awaited before the ownership is given back. The
// version and identifier calls are built from single word accesses, and some can take their words
// from an image in memory. Ownership, commands and waiting share the handle's dalv_hw.
constexpr UINT32 kShadowRamMask = HWX_DEBUG_MASK_EEPROM;
constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_EEPROM;
// The caller of _HwxDalvGetEepromVersion has to supply a buffer of this many characters, since
// that call is given no length.
constexpr UINT32 kVersionCharacters = 64;
constexpr UINT32 kWordBytes = 2;
constexpr UINT16 kBlankWord = 0xFFFF;

// The pointer word of each section, in the order of the section types.
constexpr UINT16 kSectionWords[] = {
    0x06, 0x0A, 0x0D, 0x37, 0x28, 0x27, 0x16, 0x30, 0x31, 0x2F, 0x17, 0x08,
    0x38, 0x3C, 0x3B, 0x4A, 0x48, 0x07, 0x3E, 0x03, 0x04, 0x09, 0x0E, 0x0F,
    0x46, 0x05, 0x0B, 0x40, 0x42, 0x44, 0x4B, 0x4D, 0x49, 0x4E,
};
// Ties the table to the section types: a type added at the end without its pointer word stops the
// build instead of leading past the table.
static_assert(std::size(kSectionWords) == HWX_DALV_FLASH_SECTION_IMMEDIATE_FIELDS + 1);

// The words that locate modules: the first chip's whole list; the second
// chip has no PCIe analog module and starts one word later.
constexpr UINT16 kPointerWords[] = {
    0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
    0x0E, 0x0F, 0x16, 0x17, 0x27, 0x28, 0x2F, 0x30, 0x31, 0x37, 0x38,
    0x3A, 0x3B, 0x3C, 0x40, 0x46, 0x44, 0x42, 0x48, 0x49, 0x4D, 0x4E,
};
constexpr std::span<const UINT16> kFirstChipPointers(kPointerWords);
// The second list is the first without its leading entry, so 0x03 has to stay in front. The check
// below catches a changed count but not a changed order.
constexpr std::span<const UINT16> kSecondChipPointers = kFirstChipPointers.subspan(1);
static_assert(kFirstChipPointers.size() == 33 && kSecondChipPointers.size() == 32);

// The blank NVM's word write through the shadow-RAM registers: the done bit
// polled every 10 us for at most 5 ms.
constexpr HwxPollTiming kSrctlDone = {500, _HwxMicroseconds(10), HwxPollOrder::kReadThenWait};

UINT32 ShadowRamSize(HWX_ADAPTER_HANDLE handle) {
  // The size stays 0 if the query gives none, and the callers then refuse each index as out of
  // range.
  UINT32 size = 0;
  _HwxDalvGetShadowRamSize(handle, &size);
  return size;
}

// The shared code's checksum result as the layer reports it.
HWX_STATUS ChecksumStatus(dalv_status_code status) {
  // Other errors of the shared code are folded in as well: an NVM access that fails comes out as a
  // failed checksum, not as a read error.
  return status == DALV_SUCCESS ? HWX_STATUS_SUCCESS : HWX_STATUS_MANAGEABILITY_CRC_FAILED;
}

bool WaitSrctlDone(dalv_hw* hw, UINT32* last) {
  return dalv_poll_until(
      hw, kSrctlDone, [&] { return dalv_rd32(hw, DALV_GLNVM_SRCTL); },
      [](UINT32 value) { return (value & DALV_GLNVM_SRCTL_DONE) != 0; }, last);
}

// A blank NVM has no firmware: the word goes straight into the shadow RAM.
// The control register keeps its other bits; the address of the access
// before is cleared, since OR-ing the new one into it would name another
// word.
HWX_STATUS WriteWordThroughRegisters(dalv_hw* hw, UINT32 index, UINT16 data) {
  UINT32 control = 0;
  // An access still under way has to finish first, since this one uses the same data and control
  // registers. The value read last is kept, because the new control word is built from it.
  if (WaitSrctlDone(hw, &control)) {
    // The data goes in before the control word, because the start bit sets the write going with
    // what the data register then holds.
    dalv_wr32(hw, DALV_GLNVM_SRDATA, data);
    dalv_wr32(hw, DALV_GLNVM_SRCTL,
              (control & ~DALV_GLNVM_SRCTL_ADDR_MASK) | DALV_GLNVM_SRCTL_START |
                  DALV_GLNVM_SRCTL_WRITE |
                  ((index << DALV_GLNVM_SRCTL_ADDR_SHIFT) & DALV_GLNVM_SRCTL_ADDR_MASK));
    if (WaitSrctlDone(hw, &control)) return HWX_STATUS_SUCCESS;
  }
  HwxMaskedDebugPrint(kShadowRamMask, "%s: Failed to write the Shadow RAM word (timeout) 0x%x\n",
                      "_HwxDalvWriteShadowRam16", index);
  return HWX_STATUS_EEPROM_WRITE_FAILURE;
}

// Firmware's update of one word, confirmed by its event; a word firmware
// refuses with EPERM is a read-only one.
HWX_STATUS WriteWordThroughFirmware(HWX_ADAPTER_HANDLE handle, UINT32 index, UINT16 data) {
  HWX_STATUS status = hwxdev::HwxAcquireFlashOwnership(handle, TRUE);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kShadowRamMask, "%s: Failed to aquire NVM ownership\n",
                        "_HwxDalvWriteShadowRam16");
    return status;
  }
  dalv_hw* hw = _HwxDalvHw(handle);
  // Success here only means that the command was accepted. On a refusal the queue's last status
  // tells the cause, and it is looked at right away, before another command can replace it.
  if (__dalv_write_nvm_word(hw, index, &data) == DALV_SUCCESS) {
    // The event speaks in bytes, so word 0x18 is awaited as offset 0x30 with length 2 in module 0.
    // The ownership is still held during this wait.
    status = _HwxDalvWaitForNvmUpdateCompletion(handle, 0, kWordBytes * index, kWordBytes);
  } else if (hw->aq.asq_last_status == DALV_AQ_RC_EPERM) {
    HwxMaskedDebugPrint(kShadowRamMask, "%s: Failed to write the Shadow RAM RO word 0x%x\n",
                        "_HwxDalvWriteShadowRam16", index);
    status = HWX_STATUS_READ_ONLY_WORD_WRITE_FAILED;
  } else {
    HwxMaskedDebugPrint(kShadowRamMask, "%s: Failed to write the Shadow RAM word 0x%x\n",
                        "_HwxDalvWriteShadowRam16", index);
    status = HWX_STATUS_EEPROM_WRITE_FAILURE;
  }
  // Each path after a successful acquisition comes through here. The release's result is dropped,
  // so that the write's status reaches the caller.
  hwxdev::HwxReleaseFlashOwnership(handle);
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Ownership, the update completion wait and the blank NVM's valid bank.

namespace {

// The completion wait: a short pause before each look for an event, a longer
// one when none was there, and the idle time allowed.
constexpr UINT32 kEventLookMs = 2;
constexpr UINT32 kIdleMs = 100;
// A look that finds the queue empty adds 100 ms, so this limit is reached after 800 of them, and
// the FPGA's after 2000. The 2 ms pauses before those looks are not counted, which makes the real
// time a little longer.
constexpr UINT32 kIdleLimitMs = 80000;
constexpr UINT32 kFpgaIdleLimitMs = 200000;
constexpr UINT32 kWaitMessageMask = HWX_DEBUG_MASK_EEPROM | HWX_DEBUG_MASK_OS_DRIVER_NVM;
constexpr UINT32 kTimeoutMessageMask = HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_OS_DRIVER_NVM;

// An update event repeats its command's module pointer (byte 1 of the
// parameters), length (bytes 2-3) and offset (bytes 4-7).
bool Completes(const dalv_aq_desc& event, UINT8 module, UINT32 offset, UINT16 length) {
  // The fields are put together low byte first: 02 00 in bytes 2-3 and 30 00 00 00 in bytes 4-7
  // mean 2 bytes at offset 0x30, which is word 0x18. Opcode, module, length and offset must all
  // match, or the event is not the one awaited.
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
  // A blank NVM has no firmware to ask, so nothing is taken here. The release tests the same flag
  // and gives nothing back, which keeps the two in balance.
  if (hw->nvm.blank_nvm_mode) return HWX_STATUS_SUCCESS;
  HWX_STATUS status = _HwxDalvAquireToolsAq(Handle);
  if (status == HWX_STATUS_SUCCESS &&
      dalv_acquire_nvm(hw, Write ? DALV_RESOURCE_WRITE : DALV_RESOURCE_READ) != DALV_SUCCESS) {
    // The queue reference goes back with the refusal: the caller holds no
    // ownership it would release.
    if (!dalv->IsDebugModeOn) _HwxDalvReleaseToolsAq(Handle);
    status = HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  }
  // Debug mode hides a refusal from the caller, who then goes on and releases as usual. That
  // release gives back the queue reference, which is why the refusal above keeps it in this mode.
  return dalv->IsDebugModeOn ? HWX_STATUS_SUCCESS : status;
}

HWX_STATUS _HwxDalvReleaseFlashOwnership(HWX_ADAPTER_HANDLE Handle) {
  dalv_hw* hw = _HwxDalvHw(Handle);
  if (hw->nvm.blank_nvm_mode) return HWX_STATUS_SUCCESS;
  // The NVM is given up before the queue reference, the reverse of the order in which they were
  // taken.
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
  bool completed = false;
  // Only the looks that find nothing count toward the limit; the wait has no
  // other bound.
  dalv_poll_events(hw, {~UINT32{0}, _HwxMilliseconds(kEventLookMs), HwxPollOrder::kWaitThenRead},
                   [&] {
                     dalv_arq_event_info event{};
                     // A look takes at most one event off the queue, and pending tells how many
                     // are left. An event that doesn't match is consumed and dropped, without
                     // adding to the idle time.
                     const dalv_status_code status = dalv_clean_arq_element(hw, &event, &pending);
                     if (status == DALV_SUCCESS) {
                       completed = Completes(event.desc, ModulePointer, Offset, Length);
                     } else if (status == DALV_ERR_ADMIN_QUEUE_NO_WORK) {
                       dalv_msec_delay(kIdleMs);
                       idle += kIdleMs;
                     } else {
                       // A queue that fails every look finds no event either:
                       // its looks count, so that the wait ends.
                       HwxMaskedDebugPrint(kWaitMessageMask, "%s - SC error %d on AQ (0x%X) \n",
                                           __func__, status, hw->aq.arq_last_status);
                       idle += kEventLookMs;
                     }
                     // The limit ends the wait only when no more events are pending, since one of
                     // those may be the awaited one.
                     return completed || (pending == 0 && idle >= limit);
                   });
  if (completed) return HWX_STATUS_SUCCESS;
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
  // The first word of each bank carries its mark. Both are read before anything is decided, and
  // *BankOffset stays untouched if either read fails.
  HWX_STATUS status = hwxdev::HwxReadFlash16(Handle, 0, &first);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "ERROR: Flash read failed\n");
    return status;
  }
  status = hwxdev::HwxReadFlash16(Handle, HWX_DALV_SR_SECOND_BANK, &second);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "ERROR: flash read failed\n");
    return status;
  }
  // Once two valid banks are ruled out, the first bank's mark alone picks the offset; with no
  // valid mark in either, the second bank is given.
  const bool firstValid = (first & HWX_DALV_SR_BANK_MARK_MASK) == HWX_DALV_SR_BANK_VALID;
  if (firstValid && (second & HWX_DALV_SR_BANK_MARK_MASK) == HWX_DALV_SR_BANK_VALID) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "ERROR: both banks marked valid\n");
    return HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE;
  }
  *BankOffset = firstValid ? 0 : HWX_DALV_SR_SECOND_BANK;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The shadow RAM.

HWX_STATUS _HwxDalvGetFlashSectionPointerOffset(HWX_DALV_FLASH_SECTION_TYPE Section,
                                                UINT32* PointerOffset) {
  // The section type serves as an index, so it is bounded first. The result is the word that holds
  // the section's pointer, not the pointer itself: type 0 gives 0x06.
  if (PointerOffset == nullptr || Section >= std::size(kSectionWords))
    return HWX_STATUS_INVALID_PARAMETER;
  *PointerOffset = kSectionWords[Section];
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvGetShadowRamSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s.\n", __func__);
  return _HwxGetEmulatedEepromSize(Handle, _HwxDalvHw(Handle)->nvm.sr_size, SizeInWords,
                                   kShadowRamMask,
                                   "_HwxDalvGetShadowRamSize: Access to the Shadow RAM (aka "
                                   "EEPROM) was not initialized. Use the proper init level.\n");
}

HWX_STATUS _HwxDalvReadShadowRam16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (WordIndex >= ShadowRamSize(Handle)) {
    HwxMaskedDebugPrint(kShadowRamMask, "%s: Offset is beyond Shadow RAM limit.\n", __func__);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  HWX_STATUS status = hwxdev::HwxAcquireFlashOwnership(Handle, FALSE);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kShadowRamMask, "%s: Failed to acquire NVM ownership\n", __func__);
    return status;
  }
  if (__dalv_read_nvm_word(_HwxDalvHw(Handle), static_cast<UINT16>(WordIndex), Value) !=
      DALV_SUCCESS) {
    HwxMaskedDebugPrint(kShadowRamMask, "%s: Failed to read the Shadow RAM word 0x%x\n", __func__,
                        WordIndex);
    // There is no return here, since the ownership has to be released first.
    status = HWX_STATUS_EEPROM_READ_FAILED;
  }
  const HWX_STATUS released = hwxdev::HwxReleaseFlashOwnership(Handle);
  // A failed read outranks a failed release, whose status shows only when the read went well.
  return status == HWX_STATUS_SUCCESS ? released : status;
}

HWX_STATUS _HwxDalvReadShadowRamBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex,
                                         UINT32 DataLength, UINT16* Data) {
  UINT32 size = 0;
  hwxdev::HwxGetEepromSize(Handle, &size);
  // The sum is formed in 64 bits, because 0xFFFFFFFF + 2 - 1 would wrap to 0 in 32 bits and pass.
  // A length of 0 is refused before the subtraction, and a size left at 0 refuses each request.
  if (Data == nullptr || DataLength == 0 || UINT64{WordIndex} + DataLength - 1 >= size)
    return HWX_STATUS_INVALID_PARAMETER;
  return _HwxDalvWithFlashOwnership(Handle, FALSE, [&] {
    auto words = static_cast<UINT16>(DataLength);
    return __dalv_read_nvm_buffer(_HwxDalvHw(Handle), static_cast<UINT16>(WordIndex), &words,
                                  Data) == DALV_SUCCESS
               ? HWX_STATUS_SUCCESS
               : HWX_STATUS_EEPROM_READ_FAILED;
  });
}

HWX_STATUS _HwxDalvWriteShadowRam16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s.\n", __func__);
  if (WordIndex >= ShadowRamSize(Handle)) {
    HwxMaskedDebugPrint(kShadowRamMask, "%s: word offset 0x%x\n", __func__, WordIndex);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // Any mode but the protected one writes through the registers. Neither way updates the checksum;
  // a caller does that after its last word, as _HwxDalvWriteReltagId does.
  if (_HwxDalvGetFlashProgrammingMode(Handle) != HWX_PROTECTED_FLASH_MODE) {
    HwxMaskedDebugPrint(kShadowRamMask, "%s: working in the blank NVM programming mode\n",
                        __func__);
    return WriteWordThroughRegisters(_HwxDalvHw(Handle), WordIndex, Data);
  }
  HwxMaskedDebugPrint(kShadowRamMask, "%s: working in the normal NVM programming mode\n", __func__);
  return WriteWordThroughFirmware(Handle, WordIndex, Data);
}

HWX_STATUS _HwxDalvVerifyShadowRamSwChecksum(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s.\n", __func__);
  return _HwxDalvWithFlashOwnership(Handle, FALSE, [&] {
    return ChecksumStatus(dalv_validate_nvm_checksum(_HwxDalvHw(Handle), nullptr));
  });
}

HWX_STATUS _HwxDalvCalculateShadowRamSwChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s.\n", __func__);
  if (Checksum == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The value is computed but not compared with the stored checksum word; that is left to the
  // caller.
  return _HwxDalvWithFlashOwnership(Handle, FALSE, [&] {
    return ChecksumStatus(dalv_calc_nvm_checksum(_HwxDalvHw(Handle), Checksum));
  });
}

// The checksum word's update is confirmed by its event like any word's.
HWX_STATUS _HwxDalvUpdateShadowRamSwChecksum(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s.\n", __func__);
  return _HwxDalvWithFlashOwnership(Handle, TRUE, [&] {
    if (dalv_update_nvm_checksum(_HwxDalvHw(Handle)) != DALV_SUCCESS) {
      HwxMaskedDebugPrint(kShadowRamMask, "ERROR: Failed to update checksum\n");
      return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
    }
    // The event is expected for 2 bytes in module 0 at twice the checksum word's index. Waiting
    // inside the lambda makes the confirmation part of the work done under the ownership.
    return _HwxDalvWaitForNvmUpdateCompletion(Handle, 0, kWordBytes * DALV_SR_SW_CHECKSUM_WORD,
                                              kWordBytes);
  });
}

HWX_STATUS _HwxDalvReadReltagId(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagId) {
  if (ReltagId == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The identifier is stored as two 16-bit halves: a low word of 0x1234 and a high word of 0x8000
  // make 0x80001234.
  UINT16 low = 0;
  UINT16 high = 0;
  hwxdev::HwxReadEeprom16(Handle, HWX_DALV_SR_RELTAG_LOW_WORD, &low);
  hwxdev::HwxReadEeprom16(Handle, HWX_DALV_SR_RELTAG_HIGH_WORD, &high);
  *ReltagId = UINT32{high} << 16 | low;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvWriteReltagId(HWX_ADAPTER_HANDLE Handle, UINT32 ReltagId) {
  HWX_STATUS status =
      hwxdev::HwxWriteEeprom16(Handle, HWX_DALV_SR_RELTAG_LOW_WORD, static_cast<UINT16>(ReltagId));
  // Each step runs only if the one before succeeded, and a single checksum update serves both
  // halves. A failed word therefore ends the call before the checksum is touched.
  if (status == HWX_STATUS_SUCCESS)
    status =
        hwxdev::HwxWriteEeprom16(Handle, HWX_DALV_SR_RELTAG_HIGH_WORD, static_cast<UINT16>(ReltagId >> 16));
  return status == HWX_STATUS_SUCCESS ? hwxdev::HwxUpdateEepromChecksum(Handle) : status;
}

HWX_STATUS _HwxDalvGetEepromVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version) {
  if (Version == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT16 nvm = 0;
  UINT16 map = 0;
  HWX_STATUS status = hwxdev::HwxReadEeprom16(Handle, HWX_DALV_SR_NVM_VERSION_WORD, &nvm);
  if (status == HWX_STATUS_SUCCESS)
    status = hwxdev::HwxReadEeprom16(Handle, HWX_DALV_SR_MAP_VERSION_WORD, &map);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The top 4 bits and the low 8 bits of each word are printed in hexadecimal: 0x8015 and 0x5003
  // give "8.15 MAP5.03".
  std::snprintf(Version, kVersionCharacters, "%.1x.%02x MAP%.1x.%02x", nvm >> 12, nvm & 0xFF,
                map >> 12, map & 0xFF);
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxDalvIsShadowRamWordAPointer(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex) {
  const std::span<const UINT16> words =
      hwxdev::HwxGetMacType(Handle) == HWX_MAC_TYPE_DALV_T404 ? kSecondChipPointers : kFirstChipPointers;
  // Word 0x03 is a pointer on the first chip and not on the T404. This list is not the one the OS
  // driver's image write goes by: 0x06 is a pointer here but not there, and 0x4D counts here
  // whatever the firmware version.
  return std::find(words.begin(), words.end(), WordIndex) != words.end();
}

HWX_STATUS _HwxDalvGetOriginalReltagIdOffset(UINT32* ReltagIdOffset) {
  if (ReltagIdOffset == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *ReltagIdOffset = HWX_DALV_SR_ORIGINAL_RELTAG_WORD;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvGetNvmMapVersion(HWX_ADAPTER_HANDLE Handle, UINT16* MapVersion,
                                    UINT16* StructureVersion, UINT16* Image, UINT32 ImageSize) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s.\n", __func__);
  // Either output may be null when it isn't wanted, but not both.
  if (MapVersion == nullptr && StructureVersion == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM, "ERROR %s: invalid input parameter\n",
                        __func__);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  constexpr const CHAR* kUnread = "ERROR: Failed to read recognize NVM map version\n";
  UINT16 word = 0;
  if (MapVersion != nullptr) {
    HWX_STATUS status =
        _HwxDalvReadWord(Handle, HWX_DALV_SR_MAP_VERSION_WORD, &word, Image, ImageSize);
    // A blank map version is an error, while a blank structure version is reported as 0 further
    // down.
    if (status == HWX_STATUS_SUCCESS && word == kBlankWord)
      status = HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE;
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kShadowRamMask, "%s", kUnread);
      return status;
    }
    *MapVersion = word;
  }
  if (StructureVersion != nullptr) {
    const HWX_STATUS status =
        _HwxDalvReadWord(Handle, HWX_DALV_SR_STRUCTURE_VERSION_WORD, &word, Image, ImageSize);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kShadowRamMask, "%s", kUnread);
      return status;
    }
    *StructureVersion = word == kBlankWord ? 0 : word;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvReadWord(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value,
                            UINT16* Image, UINT32 ImageSize) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // An image that is given takes precedence, and the device is then not touched. ImageSize counts
  // words, as WordIndex does.
  if (Image != nullptr) {
    if (WordIndex >= ImageSize) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
    *Value = Image[WordIndex];
    return HWX_STATUS_SUCCESS;
  }
  if (_HwxDalvGetFlashProgrammingMode(Handle) == HWX_PROTECTED_FLASH_MODE)
    return hwxdev::HwxReadEeprom16(Handle, WordIndex, Value);
  UINT32 bank = 0;
  const HWX_STATUS status = _HwxDalvBlankFlashGetShadowRamPointer(Handle, &bank);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Outside the protected mode the flash is read directly, at an offset in bytes: with the bank at
  // 0x8000, word 0x10 is at 0x8020.
  return hwxdev::HwxReadFlash16(Handle, bank + kWordBytes * WordIndex, Value);
}
