// The 40G adapter layer's shadow RAM through the OS network driver: words
// and runs of words, the word write, the checksum's update and check, and
// the image write as one transaction of the driver.
#include <algorithm>
#include <array>

#include "allocation_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmactypes.h"
#include "linux/library/linuxbasedriver_i.h"
#include "module5/dalv_eeprom_i.h"
#include "module5/dalv_flash_driver_i.h"
#include "module5/dalv_regs.h"

namespace {

// Moves shadow RAM words between the caller and the flash by requests to the driver, and waits for
// the driver to be ready again after a write. The word and buffer calls check their index against
// the shadow RAM's size before a request goes out. The image write first reads the firmware
// version, which helps settle the words to leave alone, then lets ImageWriter open a transaction
// with its first write and continue it with the rest. The checksum's update follows the image's
// words, and a failure among them or in that update stops the transaction.
constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY;
constexpr UINT32 kNvmMask = HWX_DEBUG_MASK_OS_DRIVER_NVM;
constexpr UINT32 kImageMask = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_EEPROM;

constexpr UINT32 kLongWaitMs = 180000;
constexpr UINT32 kLongGridUs = 100000;
constexpr UINT32 kImageWaitMs = 4000;
constexpr UINT32 kWordGridUs = 1000;
constexpr UINT32 kChunkGridUs = 20000;

// What the checksum word and the other words add up to.
constexpr UINT16 kChecksumBase = 0xBABA;

// The image's bytes from kChunkStart to kChunkEnd go in 4 KB chunks, the
// others word by word.
constexpr UINT32 kChunkStart = 0x1000;
constexpr UINT32 kChunkEnd = 0xF000;
// The range is 0xE000 bytes, 14 whole chunks, so a long enough image leaves the chunked part
// exactly at kChunkEnd and goes back to single words there.
constexpr UINT32 kChunkBytes = 4096;
// The management firmware's version in its module.
constexpr UINT32 kFirmwareVersionOffset = 0x3C8;

// The shadow RAM's size in words.
HWX_STATUS ShadowRamWords(HWX_ADAPTER_HANDLE handle, UINT32* words) {
  const HWX_STATUS status = hwxdev::HwxGetEepromSize(handle, words);
  if (status == HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(kNvmMask, "Error: Can not retrieve Eeprom size.\n");
  return HWX_STATUS_EEPROM_SIZE_INCORRECT;
}

// The pointer words of the modules, and the version above which words 68
// and 77 count among them.
struct PointerWord {
  UINT32 word;
  bool firstChipOnly;
  bool newFirmwareOnly;
};
// Each word has one row, since the lookup answers from the first row that matches. The highest
// word is 77, byte 154, well below kChunkStart, so the image write meets these words in its
// word-by-word part, where they can be skipped.
constexpr std::array<PointerWord, 14> kPointerWords = {{
    {3, true, false},
    {4, false, false},
    {5, false, false},
    {9, false, false},
    {11, false, false},
    {12, false, false},
    {14, false, false},
    {15, false, false},
    {61, false, false},
    {64, false, false},
    {66, false, false},
    {68, false, true},
    {70, false, false},
    {77, false, true},
}};
// The bound itself still counts as old firmware: at 0x40016 words 68 and 77 are written like
// ordinary words, at 0x40017 they are left alone.
constexpr UINT32 kNewFirmwareAbove = 0x40016;

// One write of the image's transaction: the first opens it.
struct ImageWriter {
  HWX_ADAPTER_HANDLE handle;
  bool started = false;

  HWX_STATUS Write(UINT32 offset, const UINT8* data, UINT32 length) {
    HwxMaskedDebugPrint(kNvmMask, "Write offset: 0x%X, data size %d.\n", offset, length);
    const HWX_IOCTL_ACCESS_TYPE type =
        started ? HWX_IOCTL_CONTINUE_TRANSACTION : HWX_IOCTL_START_TRANSACTION;
    HWX_STATUS status = _HwxDalvBaseDriverRequest(
        [&] { return _HwxBaseDriverWriteFlash(handle, type, 0, offset, data, length); });
    // A refusal by a protected region counts as a finished write, so the image goes on with the
    // next offset instead of failing.
    if (status == HWX_STATUS_FLASH_REGION_PROTECTED) status = HWX_STATUS_SUCCESS;
    if (status == HWX_STATUS_SUCCESS) started = true;
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(kNvmMask, "Error: Can not write Shadow RAM, offset: %d.\n", offset);
    return status;
  }

  // A failure ends the transaction the writes opened.
  HWX_STATUS Fail(HWX_STATUS status) const {
    // The stop's own result is dropped, so that the caller gets the status that led to it.
    _HwxDalvBaseDriverStopTransaction(handle, HWX_FLASH_MODULE_SHADOW_RAM);
    return status;
  }
};

// The image's words and chunks, each written and waited for.
HWX_STATUS WriteImage(ImageWriter& writer, const UINT16* image, UINT32 words,
                      const UINT16* current, UINT32 firmwareVersion) {
  // The size comes in words, while the offsets and lengths below are bytes. The words are sent as
  // they lie in memory, which on a little-endian host is the low-byte-first order the flash keeps.
  const UINT32 bytes = 2 * words;
  const auto* data = reinterpret_cast<const UINT8*>(image);
  for (UINT32 offset = 0; offset < bytes;) {
    // Single words advance by 2 from 0, so they land exactly on 0x1000, where the chunks take
    // over. An image of 0x8000 words, 0x10000 bytes, goes as up to 2048 words, then 14 chunks,
    // then up to 2048 words more.
    const bool chunk = offset >= kChunkStart && offset < kChunkEnd;
    // The chunk that reaches the image's end is cut there.
    const UINT32 length = chunk ? std::min(kChunkBytes, bytes - offset) : 2;
    const UINT32 word = offset / 2;
    // Pointer words keep what the flash holds, and words that already match the current image cost
    // no write. A chunk is sent whole, whatever it holds.
    const bool skipped =
        !chunk && (_HwxDalvIsFlashModulePointer(writer.handle, firmwareVersion, word) ||
                   (current != nullptr && current[word] == image[word]));
    if (!skipped) {
      HWX_STATUS status = writer.Write(offset, data + offset, length);
      // The next write goes out only once the driver is ready again; a skipped word sent nothing
      // and needs no wait.
      if (status == HWX_STATUS_SUCCESS)
        status = _HwxDalvBaseDriverWaitForDriverReadiness(writer.handle, kImageWaitMs,
                                                          chunk ? kChunkGridUs : kWordGridUs);
      if (status != HWX_STATUS_SUCCESS) return status;
    }
    offset += length;
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxDalvBaseDriverReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex,
                                          UINT16* Value) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s.\n", __func__);
  if (Value == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Error: Invalid parameter.\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  UINT32 words = 0;
  HWX_STATUS status = ShadowRamWords(Handle, &words);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The limit is twice the shadow RAM's size, unlike in the buffer read and the word write. An
  // index below the size means a word of the valid bank; one from the size up is taken as a flash
  // word counted from the flash's start.
  if (WordIndex >= 2 * words) {
    HwxMaskedDebugPrint(kNvmMask, "Error: Offset is beyond Eeprom/Shadow RAM limit.\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // A commit moves the shadow RAM to the other bank: its words come from the
  // valid one, so that a word written reads back.
  UINT32 bank = 0;
  if (WordIndex < words) {
    status = _HwxDalvBaseDriverGetValidBankOffset(Handle, &bank);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  // The bank's offset is in bytes and the request wants a word: with the bank at 0x8000, word 0x10
  // is flash word 0x4000 + 0x10 = 0x4010.
  const UINT32 flashWord = bank / 2 + WordIndex;
  return _HwxDalvBaseDriverRequest(
      [&] { return _HwxBaseDriverReadEeprom16(Handle, flashWord, Value); });
}

HWX_STATUS _HwxDalvBaseDriverReadEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex,
                                                UINT32 WordCount, UINT16* Data) {
  if (Data == nullptr || WordCount == 0) {
    HwxMaskedDebugPrint(kNvmMask, "Error: Invalid parameter.\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  UINT32 words = 0;
  HWX_STATUS status = ShadowRamWords(Handle, &words);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The count is tested first so that the subtraction can't wrap, and no sum of index and count is
  // formed that could overflow. With 0x8000 words and a count of 0x10, the last index allowed is
  // 0x7FF0.
  if (WordCount > words || WordIndex > words - WordCount) {
    HwxMaskedDebugPrint(kNvmMask, "Error: Offset is beyond Eeprom limit.\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  auto* bytes = reinterpret_cast<UINT8*>(Data);
  status = _HwxDalvBaseDriverReadFlashModule(Handle, HWX_FLASH_MODULE_SHADOW_RAM, 2 * WordIndex,
                                             bytes, 2 * WordCount);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The flash holds each word low byte first; word i takes bytes 2i and
  // 2i + 1, so the words can be put together in place.
  for (UINT32 index = 0; index < WordCount; ++index)
    Data[index] = static_cast<UINT16>(bytes[2 * index] | bytes[2 * index + 1] << 8);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvBaseDriverWriteEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex,
                                           UINT16 Data) {
  UINT32 words = 0;
  HWX_STATUS status = ShadowRamWords(Handle, &words);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (WordIndex >= words) {
    HwxMaskedDebugPrint(kNvmMask, "Error: Offset is beyond Eeprom limit.\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // The word is a transaction of its own, unlike the image's writes. The checksum word is not
  // brought up to date here, so a caller that changes a word the checksum covers has to update it
  // afterwards.
  status = _HwxDalvBaseDriverRequest([&] {
    return _HwxBaseDriverWriteEeprom16(Handle, HWX_IOCTL_SINGLE_TRANSACTION, WordIndex, &Data);
  });
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxDalvBaseDriverWaitForDriverReadiness(Handle, kLongWaitMs, kLongGridUs);
}

HWX_STATUS _HwxDalvBaseDriverUpdateEepromChecksum(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s.\n", __func__);
  const UINT16 base = kChecksumBase;
  // The update takes two requests: this one puts 0xBABA into the checksum word, the later one asks
  // for the checksum's update. Each has its own wait, so the second is not sent before the driver
  // is ready again.
  HWX_STATUS status = _HwxDalvBaseDriverRequest([&] {
    return _HwxBaseDriverWriteEeprom16(Handle, HWX_IOCTL_CONTINUE_TRANSACTION,
                                       DALV_SR_SW_CHECKSUM_WORD, &base);
  });
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kNvmMask, "Error: Timeout while sending IOCLT.\n");
    return status;
  }
  status = _HwxDalvBaseDriverWaitForDriverReadiness(Handle, kLongWaitMs, kLongGridUs);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kNvmMask, "Error: Waiting for completion timeout.\n");
    // The checksum word's write opened a transaction: it is ended, or every
    // later single request would be refused.
    _HwxDalvBaseDriverStopTransaction(Handle, HWX_FLASH_MODULE_SHADOW_RAM);
    return status;
  }
  const auto low = static_cast<UINT8>(kChecksumBase);
  status = _HwxDalvBaseDriverRequest([&] {
    return _HwxBaseDriverWriteFlash(Handle, HWX_IOCTL_UPDATE_CHECKSUM, 0, 0, &low, sizeof low);
  });
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kNvmMask, "Error: Can't update EEPROM checksum.\n");
    return status;
  }
  status = _HwxDalvBaseDriverWaitForDriverReadiness(Handle, kLongWaitMs, kLongGridUs);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kNvmMask, "Error: Waiting for checksum update completion timeout.\n");
  return status;
}

// The checksum and the two pointers come from the same read as the words
// they are checked against: the valid bank.
HWX_STATUS _HwxDalvBaseDriverVerifyShadowRamSwChecksum(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kImageMask, "Entering %s.\n", __func__);
  UINT32 words = 0;
  HWX_STATUS status = hwxdev::HwxGetEepromSize(Handle, &words);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxScopedArray<UINT16> ram = _HwxAllocateArray<UINT16>(words, __FILE__, __LINE__);
  if (ram == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM | HWX_DEBUG_MASK_DRIVER_MAPPING,
                        "Can't allocate memory for Shadoe RAM module\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  status = hwxdev::HwxReadEepromBuffer16(Handle, 0, words, ram.get());
  if (status != HWX_STATUS_SUCCESS) return status;
  // A shadow RAM too small to hold the checksum word fails the check before that word is looked up
  // in the buffer.
  if (words <= DALV_SR_SW_CHECKSUM_WORD) return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
  const UINT32 vpd = ram[DALV_SR_VPD_PTR];
  const UINT32 autoload = ram[DALV_SR_PCIE_ALT_AUTO_LOAD_PTR];
  // Each of the two pointers is the index of its block's first word, and the block's words stay
  // out of the sum. A blank pointer of 0xFFFF leaves out nothing below word 0xFFFF.
  const auto excluded = [](UINT32 word, UINT32 start) {
    return word >= start && word < start + DALV_SR_POINTED_BLOCK_WORDS;
  };
  UINT16 sum = 0;
  for (UINT32 word = 0; word < words; ++word)
    if (word != DALV_SR_SW_CHECKSUM_WORD && !excluded(word, vpd) && !excluded(word, autoload))
      sum = static_cast<UINT16>(sum + ram[word]);
  // Sum and difference are both taken modulo 0x10000: words that add up to 0x1234 need the
  // checksum 0xA886, a sum of 0xC000 needs 0xFABA. Without the cast the second difference would be
  // a negative int and match no word.
  if (static_cast<UINT16>(kChecksumBase - sum) != ram[DALV_SR_SW_CHECKSUM_WORD])
    return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxDalvIsFlashModulePointer(HWX_ADAPTER_HANDLE Handle, UINT32 FirmwareVersion,
                                     UINT32 WordOffset) {
  const bool secondChip = Handle->HwxMacType == HWX_MAC_TYPE_DALV_T404;
  for (const PointerWord& row : kPointerWords) {
    if (row.word != WordOffset) continue;
    if (row.firstChipOnly && secondChip) return FALSE;
    return !row.newFirmwareOnly || FirmwareVersion > kNewFirmwareAbove;
  }
  return FALSE;
}

HWX_STATUS _HwxDalvBaseDriverWriteSharedEepromImage(HWX_ADAPTER_HANDLE Handle,
                                                    UINT16* ImageToWrite,
                                                    UINT32 ImageToWriteSize,
                                                    BOOLEAN WriteMacAddress, BOOLEAN,
                                                    UINT16* CurrentImage) {
  HwxMaskedDebugPrint(kImageMask, "Entering %s.\n", __func__);
  if ((Handle->InitFlags & HWX_INIT_FLAG_EEPROM) == 0) {
    HwxMaskedDebugPrint(kImageMask,
                        "%s: Access to the Shadow RAM (aka EEPROM) was not initialized. Use the "
                        "proper init level.\n",
                        __func__);
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  if (ImageToWrite == nullptr) return HWX_STATUS_EEPROM_IMAGE_BAD;
  std::array<UINT8, 4> version{};
  HWX_STATUS status = hwxdev::HwxReadFlashModule(Handle, HWX_FLASH_MODULE_OBK_IMAGE,
                                         kFirmwareVersionOffset, version.data(), version.size());
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kImageMask, "Can't read flash module.\n");
    return status;
  }
  // Bytes 1 and 0 make the upper half, bytes 3 and 2 the lower one: 04 00 16 00 in the flash gives
  // 0x00040016, the form in which kNewFirmwareAbove is written.
  const UINT32 firmwareVersion = UINT32{version[0]} << 16 | UINT32{version[1]} << 24 |
                                 UINT32{version[2]} | UINT32{version[3]} << 8;
  HwxMaskedDebugPrint(kImageMask, "FW version from flash: %X.\n", firmwareVersion);
  // This step is given the caller's own image to change, not a copy. It comes before the first
  // write, so a failure here has no transaction to stop.
  if (!WriteMacAddress) {
    status = _HwxDalvWriteMacAddressToImage(Handle, ImageToWrite, ImageToWriteSize);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kImageMask, "%s: Can not update image to write\n", __func__);
      return status;
    }
  }
  ImageWriter writer{Handle};
  // Without a current image, each single word that is no pointer is written. One that is given
  // must reach as far as the image's single words do, since both are indexed alike.
  status = WriteImage(writer, ImageToWrite, ImageToWriteSize, CurrentImage, firmwareVersion);
  if (status != HWX_STATUS_SUCCESS) return writer.Fail(status);
  // The checksum is updated once, after the last word, and inside the transaction the writes
  // opened; its failure therefore goes through Fail as well.
  status = hwxdev::HwxUpdateEepromChecksum(Handle);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kImageMask, "Error: Can not update Shadow RAM checksum in flash.\n");
    return writer.Fail(status);
  }
  return HWX_STATUS_SUCCESS;
}
