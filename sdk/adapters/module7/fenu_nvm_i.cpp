// The 100G family's shadow RAM in the adapter layer: every access bracketed
// by the core's flash ownership, and every write confirmed by the
// firmware's NVM-update event before it counts.
#include "module7/fenu_nvm_i.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "hwxeeprom.h"
#include "module7/fenu_binding.h"
#include "module7/fenu_controlq.h"
#include "module7/fenu_mac_i.h"
#include "module7/fenu_nvm.h"
#include "module7/fenu_record_i.h"
#include "module7/fenu_regs.h"

namespace {

// Gives the adapter layer its shadow-RAM operations by wrapping the shared code and turning its
// status codes into HWX ones. Range checks rely on the sr_size the shared code keeps, so that must
// be set up first. Word and buffer reads and the checksum calls run inside Owned; writes take
// ownership for writing, send the command and wait for the firmware's update event before giving
// it back. A whole image goes out sector by sector, and the checksum update comes last. The
// release tag and version go through the core's word calls instead.
constexpr UINT32 kAreaShadowRam = HWX_DEBUG_MASK_EEPROM;
// The version buffer's size is not passed in, so the caller of _HwxFenuGetEepromVersion must
// provide at least this many bytes.
constexpr UINT32 kVersionBytes = 64;

// The shadow-RAM words that point somewhere else.
constexpr UINT32 kPointerWords[] = {4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 15, 22, 23, 39, 40, 47,
                                    48, 49, 55, 56, 58, 59, 60, 61, 62, 64, 65, 66, 68, 72, 77, 78};

UINT32 ShadowRamSize(HWX_ADAPTER_HANDLE handle) { return _HwxFenuHw(handle)->nvm.sr_size; }

// The core's flash ownership around one shared-code operation; a failed
// take is returned, else the operation's status with the give-back's when
// the operation succeeded.
template <typename Operation>
HWX_STATUS Owned(HWX_ADAPTER_HANDLE handle, BOOLEAN write, Operation operation) {
  HWX_STATUS status = hwxdev::HwxAcquireFlashOwnership(handle, write);
  if (status != HWX_STATUS_SUCCESS) return status;
  status = operation();
  // Given back after a failed operation too, or the ownership would stay taken after the error
  // return.
  const HWX_STATUS released = hwxdev::HwxReleaseFlashOwnership(handle);
  return status == HWX_STATUS_SUCCESS ? released : status;
}

// Folds every shared-code failure into the checksum error, so a failed lock, read or allocation
// looks the same as a wrong sum.
HWX_STATUS ChecksumFailed(fenu_status_code status) {
  return status == FENU_SUCCESS ? HWX_STATUS_SUCCESS : HWX_STATUS_MANAGEABILITY_CRC_FAILED;
}

}  // namespace

// The size is the shared code's, and the adapter's EEPROM record says an
// emulated one of that size is there.
HWX_STATUS _HwxFenuGetShadowRamSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords) {
  return _HwxGetEmulatedEepromSize(Handle, ShadowRamSize(Handle), SizeInWords, kAreaShadowRam,
                                   "ERROR: Access to the Shadow RAM (aka EEPROM) was not "
                                   "initialized. Use the proper init level.\n");
}

HWX_STATUS _HwxFenuReadShadowRam16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Beyond guarding the range, this makes the cast to 16 bits below lossless, since sr_size itself
  // has 16 bits.
  if (WordIndex >= ShadowRamSize(Handle)) {
    HwxMaskedDebugPrint(kAreaShadowRam, "ERROR: Offset is beyond Shadow RAM limit.\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  return Owned(Handle, FALSE, [&] {
    if (fenu_read_sr_word(_HwxFenuHw(Handle), static_cast<UINT16>(WordIndex), Value) ==
        FENU_SUCCESS)
      return HWX_STATUS_SUCCESS;
    HwxMaskedDebugPrint(kAreaShadowRam, "ERROR: Failed to read the Shadow RAM word 0x%x\n",
                        WordIndex);
    return HWX_STATUS_EEPROM_READ_FAILED;
  });
}

HWX_STATUS _HwxFenuReadShadowRamBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex,
                                         UINT32 WordCount, UINT16* Data) {
  // The count of 0 is refused before 1 is subtracted, and the sum is taken in 64 bits: index
  // 0xFFFFFFFF with count 2 would otherwise wrap to 0 and pass. Index and count that pass both fit
  // the 16-bit casts.
  if (Data == nullptr || WordCount == 0 ||
      WordIndex + UINT64{WordCount} - 1 >= ShadowRamSize(Handle))
    return HWX_STATUS_INVALID_PARAMETER;
  return Owned(Handle, FALSE, [&] {
    // The number of words actually read comes back here and is dropped; a partial read is reported
    // as a failure, though Data may already hold its first words.
    auto words = static_cast<UINT16>(WordCount);
    return fenu_read_sr_buffer(_HwxFenuHw(Handle), static_cast<UINT16>(WordIndex), &words, Data) ==
                   FENU_SUCCESS
               ? HWX_STATUS_SUCCESS
               : HWX_STATUS_EEPROM_READ_FAILED;
  });
}

HWX_STATUS _HwxFenuWriteShadowRam16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data) {
  if (WordIndex >= ShadowRamSize(Handle)) {
    HwxMaskedDebugPrint(kAreaShadowRam, "ERROR: Incorect word offset \n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  HwxMaskedDebugPrint(kAreaShadowRam, "Working in the normal NVM programming mode\n");
  // Ownership is handled by hand rather than through Owned: the result of giving it back is
  // ignored and the write's own status is returned.
  HWX_STATUS status = hwxdev::HwxAcquireFlashOwnership(Handle, TRUE);
  if (status != HWX_STATUS_SUCCESS) return status;
  fenu_hw* hw = _HwxFenuHw(Handle);
  if (__fenu_write_sr_word(hw, WordIndex, &Data) == FENU_SUCCESS) {
    // The event is matched by module 0, byte offset and byte length, so word 0x3F waits for offset
    // 0x7E and 2 bytes. Ownership is kept until the wait is over.
    status = _HwxFenuWaitForNvmUpdateCompletion(Handle, 0, 2 * WordIndex, sizeof Data);
  } else if (hw->adminq.sq_last_status == FENU_AQ_RC_EPERM) {
    HwxMaskedDebugPrint(kAreaShadowRam, "ERROR: Failed to write the Shadow RAM RO word 0x%x\n",
                        WordIndex);
    status = HWX_STATUS_READ_ONLY_WORD_WRITE_FAILED;
  } else {
    HwxMaskedDebugPrint(kAreaShadowRam, "ERROR: Failed to write the Shadow RAM word 0x%x\n",
                        WordIndex);
    status = HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
  }
  hwxdev::HwxReleaseFlashOwnership(Handle);
  return status;
}

HWX_STATUS _HwxFenuVerifyShadowRamSwChecksum(HWX_ADAPTER_HANDLE Handle) {
  const HWX_STATUS status = Owned(Handle, FALSE, [&] {
    return ChecksumFailed(fenu_validate_sr_checksum(_HwxFenuHw(Handle), nullptr));
  });
  // A failure to take or give back ownership is reported as a checksum error as well, so this
  // status alone does not prove the stored sum is wrong.
  return status == HWX_STATUS_SUCCESS ? status : HWX_STATUS_MANAGEABILITY_CRC_FAILED;
}

HWX_STATUS _HwxFenuCalculateShadowRamSwChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum) {
  if (Checksum == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = Owned(Handle, FALSE, [&] {
    return ChecksumFailed(fenu_calc_sr_checksum(_HwxFenuHw(Handle), Checksum));
  });
  return status == HWX_STATUS_SUCCESS ? status : HWX_STATUS_MANAGEABILITY_CRC_FAILED;
}

HWX_STATUS _HwxFenuUpdateShadowRamSwChecksum(HWX_ADAPTER_HANDLE Handle) {
  // Ownership is taken for writing because fenu_update_sr_checksum claims no lock itself. Unlike
  // in the two functions above, an ownership failure keeps its own status here.
  return Owned(Handle, TRUE, [&] {
    if (fenu_update_sr_checksum(_HwxFenuHw(Handle)) != FENU_SUCCESS) {
      HwxMaskedDebugPrint(kAreaShadowRam, "ERROR: Failed to update checksum\n");
      return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
    }
    return _HwxFenuWaitForNvmUpdateCompletion(Handle, 0, 2 * FENU_SR_SW_CHECKSUM_WORD,
                                              sizeof(UINT16));
  });
}

HWX_STATUS _HwxFenuReadReltagId(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagId) {
  if (ReltagId == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT16 low = 0;
  UINT16 high = 0;
  // A half that cannot be read counts as 0 and the call still succeeds, so 0 can also mean an
  // unreadable tag. Halves of 0x8000 and 0x1234 make 0x80001234.
  if (hwxdev::HwxReadEeprom16(Handle, FENU_SR_RELTAG_LOW, &low) != HWX_STATUS_SUCCESS) low = 0;
  if (hwxdev::HwxReadEeprom16(Handle, FENU_SR_RELTAG_HIGH, &high) != HWX_STATUS_SUCCESS) high = 0;
  *ReltagId = UINT32{high} << 16 | low;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxFenuWriteReltagId(HWX_ADAPTER_HANDLE Handle, UINT32 ReltagId) {
  HWX_STATUS status =
      hwxdev::HwxWriteEeprom16(Handle, FENU_SR_RELTAG_LOW, static_cast<UINT16>(ReltagId & 0xFFFF));
  if (status == HWX_STATUS_SUCCESS)
    status = hwxdev::HwxWriteEeprom16(Handle, FENU_SR_RELTAG_HIGH, static_cast<UINT16>(ReltagId >> 16));
  // The tag's words change the sum, so the checksum follows once both halves are written. If the
  // high half fails, the low one has already been written and the checksum is not updated.
  if (status == HWX_STATUS_SUCCESS) status = hwxdev::HwxUpdateEepromChecksum(Handle);
  return status;
}

// Words 0x8015 and 0x2003 give "8.15 MAP2.03": the top digit, then the low byte as two hex digits,
// with bits 11:8 not shown. Version is not written unless both words are read.
HWX_STATUS _HwxFenuGetEepromVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version) {
  if (Version == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT16 version = 0;
  UINT16 map = 0;
  HWX_STATUS status = hwxdev::HwxReadEeprom16(Handle, FENU_SR_NVM_DEV_STARTER_VERSION, &version);
  if (status == HWX_STATUS_SUCCESS) status = hwxdev::HwxReadEeprom16(Handle, FENU_SR_NVM_MAP_VERSION, &map);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Bits 15:12 the major version, bits 7:0 the minor.
  snprintf(Version, kVersionBytes, "%.1x.%02x MAP%.1x.%02x", version >> 12, version & 0xFF,
           map >> 12, map & 0xFF);
  return HWX_STATUS_SUCCESS;
}

// A plain search of the table, so its order does not matter: word 11 is a pointer, word 10 is not.
BOOLEAN _HwxFenuIsShadowRamWordAPointer(HWX_ADAPTER_HANDLE, UINT32 WordIndex) {
  return std::find(std::begin(kPointerWords), std::end(kPointerWords), WordIndex) !=
         std::end(kPointerWords);
}

HWX_STATUS _HwxFenuReadPartNumberString(HWX_ADAPTER_HANDLE Handle, CHAR* PartNumber, UINT32* Size) {
  if (PartNumber == nullptr || Size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // *Size is the buffer's capacity in bytes, NUL included, and is not updated. A buffer that is
  // too small gives the same read error as a failed read. No flash ownership is taken here; the
  // shared code locks for each word.
  if (fenu_read_pba_string(_HwxFenuHw(Handle), reinterpret_cast<UINT8*>(PartNumber), *Size) ==
      FENU_SUCCESS)
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kAreaShadowRam, "ERROR: Failed to read Part Number string.\n");
  return HWX_STATUS_EEPROM_READ_FAILED;
}

HWX_STATUS _HwxFenuWriteShadowRamImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                       UINT32 ImageSizeInWords, BOOLEAN WriteMacAddress,
                                       UINT16* CurrentHardwareEepromData) {
  return hwxdev::HwxWriteSharedEepromImage(Handle, Image, ImageSizeInWords, WriteMacAddress, FALSE,
                                   CurrentHardwareEepromData);
}

namespace {

// A piece the firmware refused, word by word: words that already hold the
// image's value are left alone and read-only words skipped; any other
// failure ends the piece.
HWX_STATUS WriteWordByWord(HWX_ADAPTER_HANDLE handle, const UINT16* image, UINT32 first,
                           UINT32 words, const UINT16* current) {
  for (UINT32 word = first; word < first + words; ++word) {
    // current is indexed by the same absolute word as the image, so it must reach as far as the
    // words being written. Without it every word is written.
    if (current != nullptr && current[word] == image[word]) continue;
    // Takes and gives back flash ownership for each word, so the caller must not be holding it.
    const HWX_STATUS status = _HwxFenuWriteShadowRam16(handle, word, image[word]);
    if (status != HWX_STATUS_SUCCESS && status != HWX_STATUS_READ_ONLY_WORD_WRITE_FAILED)
      return status;
  }
  return HWX_STATUS_SUCCESS;
}

// Reads a confirmed piece back: a firmware's confirmation does not show
// that the words took.
HWX_STATUS CheckPiece(HWX_ADAPTER_HANDLE handle, UINT16* page, const UINT16* image, UINT32 first,
                      UINT32 words) {
  // The read-back overwrites page, whose staged copy is no longer needed once the firmware has
  // confirmed the write.
  const HWX_STATUS status = hwxdev::HwxReadEepromBuffer16(handle, first, words, page);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The first differing word is reported by its absolute index: a mismatch at page + 5 in a piece
  // starting at 0x800 is word 0x805.
  const UINT16* differs = std::mismatch(page, page + words, image + first).first;
  if (differs == page + words) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kAreaShadowRam, "ERROR: Failed to write the Shadow RAM word 0x%x\n",
                      first + static_cast<UINT32>(differs - page));
  return HWX_STATUS_EEPROM_WRITE_FAILURE;
}

// One piece of at most a sector: in one confirmed command when the firmware
// takes it (and read back), else word by word.
HWX_STATUS WritePiece(HWX_ADAPTER_HANDLE handle, UINT16* page, const UINT16* image, UINT32 first,
                      UINT32 words, const UINT16* current) {
  // page holds the outgoing words first and the read-back afterwards, so it must have room for a
  // full sector.
  std::copy_n(image + first, words, page);
  HWX_STATUS status = hwxdev::HwxAcquireFlashOwnership(handle, TRUE);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (__fenu_write_sr_buffer(_HwxFenuHw(handle), first, static_cast<UINT16>(words), page) ==
      FENU_SUCCESS) {
    status =
        _HwxFenuWaitForNvmUpdateCompletion(handle, 0, 2 * first, static_cast<UINT16>(2 * words));
    hwxdev::HwxReleaseFlashOwnership(handle);
    // An accepted command whose confirmation fails ends the piece here; the word-by-word path is
    // only for a command the firmware refused.
    if (status != HWX_STATUS_SUCCESS) return status;
    return CheckPiece(handle, page, image, first, words);
  }
  // Has to come before the fallback, which takes ownership again for each word.
  hwxdev::HwxReleaseFlashOwnership(handle);
  return WriteWordByWord(handle, image, first, words, current);
}

}  // namespace

// The checksum update commits the shadow RAM into the flash, so it follows
// only an image whose every piece took: after a failed piece the flash keeps
// the image it had, and the failure is what the caller learns.
HWX_STATUS _HwxFenuWriteSharedShadowRamImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                             UINT32 ImageSize, BOOLEAN WriteMacAddress, BOOLEAN,
                                             UINT16* CurrentHardwareEepromData) {
  if (Image == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  auto* page =
      static_cast<UINT16*>(fenu_calloc(FENU_SR_SECTOR_SIZE_IN_WORDS * UINT32{sizeof(UINT16)}));
  if (page == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // Checked before the image is touched, so a handle opened without EEPROM access leaves the
  // caller's buffer unchanged.
  if ((Handle->InitFlags & HWX_INIT_FLAG_EEPROM) == 0) {
    HwxMaskedDebugPrint(kAreaShadowRam,
                        "%%ERROR: Access to the Shadow RAM (aka EEPROM) was not initialized. Use "
                        "the proper init level.\n");
    status = HWX_STATUS_RESOURCE_UNAVAILABLE;
  } else if (!WriteMacAddress) {
    // Without WriteMacAddress the device keeps its own addresses: they are copied into the
    // caller's Image in place, before any piece is sent. With it, the addresses already in the
    // image are written.
    status = _HwxFenuWriteMacAddressToImage(Handle, Image, ImageSize);
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(kAreaShadowRam, "ERROR: Can not update image to write");
  }
  UINT32 size = 0;
  if (status == HWX_STATUS_SUCCESS) status = hwxdev::HwxGetEepromSize(Handle, &size);
  if (status != HWX_STATUS_SUCCESS) {
    fenu_free(page);
    return status;
  }
  // An image longer than the shadow RAM is cut to its size; a shorter one leaves the remaining
  // words as they are.
  const UINT32 words = std::min(ImageSize, size);
  // Starting at 0 and stepping by whole sectors keeps each piece inside one sector, as the shared
  // code's range check demands. Two and a half sectors go as two full pieces and a half one, and
  // the first failure stops the loop.
  for (UINT32 first = 0; first < words && status == HWX_STATUS_SUCCESS;
       first += FENU_SR_SECTOR_SIZE_IN_WORDS)
    status = WritePiece(Handle, page, Image, first,
                        std::min(FENU_SR_SECTOR_SIZE_IN_WORDS, words - first),
                        CurrentHardwareEepromData);
  fenu_free(page);
  return status != HWX_STATUS_SUCCESS ? status : hwxdev::HwxUpdateEepromChecksum(Handle);
}
