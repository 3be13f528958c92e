// The T126's flash as modules. One serial flash, reached only through the
// hardware sequencer, holds two 4 KB banks of the shadow RAM, an option ROM,
// the management firmware and a free area where a new firmware is staged;
// pointer words of the NVM (or of an image) give where each lies. The
// programming mode decides which flash operations the port offers.
#include "module0/tavi_regs.h"
#include "module0/tavi_t126_flash.h"

#include <algorithm>
#include <array>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxflash.h"
#include "hwxpoll_i.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_flash.h"
#include "module0/tavi_i.h"
#include "module0/tavi_power.h"
#include "slotfill_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

constexpr UINT32 kFlashMessages = HWX_DEBUG_MASK_FLASH;
constexpr UINT32 kFirmwareMessages = 0x80000;

// The two banks fill bytes 0 to 8191, which is why the option ROM's place is 8192.
constexpr UINT32 kBankBytes = 4096;
constexpr UINT32 kOptionRomOffset = 8192;
// The limit itself still counts as too small: a flash of exactly 0x100000 bytes has no option ROM,
// and the tests below ask for more than this.
constexpr UINT32 kLargestFlashWithoutOptionRom = 0x100000;
// The byte that holds the validity bits (15:14 of word 0x12) of each bank in
// an image, and their value in a valid bank.
constexpr UINT32 kBank0Validity = 37;
// Word 0x12 takes bytes 36 and 37 of a bank, low byte first, so its bits 15:14 are the top two
// bits of byte 37. In the second bank that byte is 4096 + 37 = 4133.
constexpr UINT32 kBank1Validity = kBankBytes + kBank0Validity;
constexpr UINT8 kValidityMask = 0xC0;
// The two bits must read 01. A byte of 0x7F masks to 0x40 and is valid, while an erased 0xFF masks
// to 0xC0 and is not.
constexpr UINT8 kValidBank = 0x40;

constexpr UINT32 kVpdPointer = 0x2F;
constexpr UINT32 kVpdBytes = 0x400;
constexpr UINT32 kAlternateMacPointer = 0x37;
constexpr UINT32 kAlternateMacBytes = 6;
constexpr UINT16 kNoPointer = 0xFFFF;
constexpr UINT32 kProgressStep = 1000;
// The words verification never compares.
constexpr std::array<UINT32, 11> kSkippedWords = {0x00, 0x01, 0x02, 0x10, 0x11, 0x12,
                                                  0x30, 0x31, 0x3F, 0x40, 0x41};

constexpr UINT32 kChecksumWord = 0x3F;
constexpr UINT16 kChecksumTarget = 0xBABA;

constexpr UINT32 kOwnershipAttempts = 10;
// With ten tries and this wait between them, a claim that keeps being refused holds the caller for
// several seconds.
constexpr UINT32 kOwnershipWaitMs = 800;

// Erased flash reads as all ones, so 0xFFFF counts as never written, and 0 is taken as unset in
// the same way.
bool Usable(UINT16 word) { return word != 0 && word != 0xFFFF; }

// The low byte comes first: bytes 0x34 and 0x12 give 0x1234. Nothing is checked here, so the
// caller must know that the buffer reaches to byte 2 * word + 1.
UINT16 ImageWord(const UINT8* buffer, UINT32 word) {
  return static_cast<UINT16>(buffer[2 * word] | buffer[2 * word + 1] << 8);
}

// The sum is taken in 64 bits, so an offset near the top of the 32-bit range cannot wrap round and
// pass. A range that ends exactly at the buffer's end is held.
bool Holds(UINT32 bufferSize, UINT64 offset, UINT64 bytes) { return offset + bytes <= bufferSize; }
bool HoldsWord(UINT32 bufferSize, UINT32 word) { return Holds(bufferSize, 2 * word, 2); }

// The pointer word of the firmware and free-area modules.
UINT32 PointerWordOf(HWX_FLASH_MODULES module) {
  // Any module but the firmware gets the free area's word, so callers must first rule out the
  // shadow RAM and the option ROM, by IsPointerModule or by their own cases.
  return module == HWX_FLASH_MODULE_OBK_IMAGE ? kHwxT126FirmwarePointer : kHwxT126FreeAreaPointer;
}

bool IsPointerModule(HWX_FLASH_MODULES module) {
  return module == HWX_FLASH_MODULE_OBK_IMAGE || module == HWX_FLASH_MODULE_1ST_FREE_AREA;
}

UINT32 FlashSizeOrZero(HWX_ADAPTER_HANDLE handle) {
  UINT32 size = 0;
  // A size that cannot be read counts as 0, which makes the option ROM unsupported and not the
  // whole query a failure.
  if (hwxdev::HwxGetFlashSize(handle, &size) != HWX_STATUS_SUCCESS) return 0;
  return size;
}

// The option ROM's size from the firmware and free-area pointer words, read
// with read(word, &value); a pointer below the option ROM's place counts as
// corrupted, as the module would have no room.
template <typename Read>
HWX_STATUS OptionRomSize(Read&& read, UINT32* size) {
  struct PointerCheck {
    UINT32 Word;
    const char* Message;
  };
  static constexpr PointerCheck kPointers[] = {
      {kHwxT126FirmwarePointer, "Could not read correct FW pointer!\n"},
      {kHwxT126FreeAreaPointer, "Could not read correct Free Area pointer!\n"},
  };
  // The start value is larger than any decoded pointer, so the first pointer read replaces it.
  UINT32 smallest = UINT32_MAX;
  // The option ROM ends where the nearer of the two modules begins. With the firmware at 0x10000
  // and the free area at 0x80000 its size is 0x10000 - 0x2000 = 0xE000 bytes.
  for (const PointerCheck& pointer : kPointers) {
    UINT16 word = 0;
    const HWX_STATUS status = read(pointer.Word, &word);
    // Other failures, such as the buffer reader's HWX_STATUS_FLASH_IMAGE_BAD, go back unchanged.
    // The corrupted status goes on to the next test so that it gets its message there.
    if (status != HWX_STATUS_SUCCESS && status != HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED)
      return status;
    // The order of the tests keeps an unread or unset word from being decoded. A pointer at
    // exactly 8192 passes and yields a size of 0, which is how a missing option ROM shows itself.
    if (status != HWX_STATUS_SUCCESS || !Usable(word) ||
        _HwxT126DecodePointer(word) < kOptionRomOffset) {
      HwxMaskedDebugPrint(kFlashMessages, pointer.Message);
      return HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED;
    }
    smallest = std::min(smallest, _HwxT126DecodePointer(word));
  }
  *size = smallest - kOptionRomOffset;
  return HWX_STATUS_SUCCESS;
}

// The free area's size word as a byte count.
HWX_STATUS FreeAreaSize(UINT16 word, const char* message, UINT32* size) {
  // The word counts 4 KB units: 0x10 stands for 65536 bytes. The largest usable word, 0xFFFE,
  // still fits 32 bits after the multiplication.
  if (!Usable(word)) {
    HwxMaskedDebugPrint(kFlashMessages, message);
    return HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  *size = UINT32{word} * kBankBytes;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS Traced(HWX_STATUS status, const char* function) {
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kFlashMessages, "Error: %s returned %x\n", function, status);
  return status;
}

void Progress(HWX_WRITE_FLASH_CALLBACK callback, UINT64 done, UINT32 whole) {
  // The 64-bit count keeps the product with 100 from overflowing, and the test of whole prevents a
  // division by zero. Only multiples of 1000 report: 3000 of 8000 gives 37 percent.
  if (done % kProgressStep == 0 && whole != 0) _HwxReportFlashProgress(callback, done * 100 / whole);
}

// A byte of the shadow-RAM bank the verification skips.
bool Skipped(UINT32 byte, UINT16 vpd, UINT16 alternateMac) {
  // The pointer counts words and the byte index counts bytes from the start of the bank, hence the
  // doubling. An alternate MAC pointer of 0x40 skips bytes 0x80 to 0x85.
  const auto inside = [byte](UINT16 pointer, UINT32 bytes) {
    return pointer != kNoPointer && byte >= 2u * pointer && byte < 2u * pointer + bytes;
  };
  // Halving the index makes one listed word cover both of its bytes. Among the listed words are 0
  // to 2, where _HwxT126ProtectMacAddress puts the port's address, 0x12 with the validity bits and
  // 0x3F with the checksum, all of which can rightly differ between a device and an image.
  return std::find(kSkippedWords.begin(), kSkippedWords.end(), byte / 2) != kSkippedWords.end() ||
         inside(vpd, kVpdBytes) || inside(alternateMac, kAlternateMacBytes);
}

// Compares Bytes flash bytes from FlashStart with the image's from
// ImageStart; a mismatch answers Mismatch with its flash address.
struct Comparison {
  UINT32 FlashStart;
  UINT32 ImageStart;
  UINT32 Bytes;
  // This status is for differing bytes only. A flash read that fails gives
  // HWX_STATUS_FLASH_READ_FAILED instead, so a caller can tell the two apart if it passes
  // something else here.
  HWX_STATUS Mismatch;
};

HWX_STATUS ReadFlashByte(HWX_ADAPTER_HANDLE handle, UINT32 address, UINT8* value,
                         UINT32* failOffset) {
  if (hwxdev::HwxReadFlash8(handle, address, value) == HWX_STATUS_SUCCESS) return HWX_STATUS_SUCCESS;
  *failOffset = address;
  HwxMaskedDebugPrint(kFlashMessages, "Flash read error at offset 0x%x\n", address);
  return HWX_STATUS_FLASH_READ_FAILED;
}

HWX_STATUS Compare(HWX_ADAPTER_HANDLE handle, const Comparison& region, const UINT8* image,
                   UINT32 imageSize, UINT32* failOffset, HWX_WRITE_FLASH_CALLBACK callback) {
  // The whole image range is checked once, before the loop, which then indexes the image without
  // further tests.
  if (!Holds(imageSize, region.ImageStart, region.Bytes)) {
    *failOffset = region.FlashStart;
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  for (UINT32 i = 0; i < region.Bytes; ++i) {
    const UINT32 address = region.FlashStart + i;
    UINT8 value = 0;
    const HWX_STATUS status = ReadFlashByte(handle, address, &value, failOffset);
    if (status != HWX_STATUS_SUCCESS) return status;
    if (value != image[region.ImageStart + i]) {
      *failOffset = address;
      HwxMaskedDebugPrint(kFlashMessages, "Flash verify error at offset 0x%x\n", address);
      return region.Mismatch;
    }
    // The flash address, and not the index within the region, is set against the image size, so
    // the percentage carries on from one region to the next.
    Progress(callback, address, imageSize);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS ReadNvmWord(HWX_ADAPTER_HANDLE handle, UINT32 word, UINT16* value, UINT32* failOffset,
                       const char* message) {
  // On failure the offset reported is the NVM word number, whereas the flash errors report a byte
  // address.
  if (hwxdev::HwxReadEeprom16(handle, word, value) == HWX_STATUS_SUCCESS) return HWX_STATUS_SUCCESS;
  *failOffset = word;
  HwxMaskedDebugPrint(kFlashMessages, message, word);
  return HWX_STATUS_FLASH_READ_FAILED;
}

// The shadow-RAM bank: every byte but the skipped ones, the device's valid
// bank against the image's.
HWX_STATUS VerifyShadowRam(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 imageSize,
                           UINT32* failOffset, HWX_WRITE_FLASH_CALLBACK callback) {
  UINT16 vpd = 0;
  UINT16 alternateMac = 0;
  // Both pointers come from the device and not from the image, so the areas left out are the ones
  // the device itself uses.
  HWX_STATUS status = ReadNvmWord(handle, kVpdPointer, &vpd, failOffset,
                                  "Flash read error at offset 0x%x\n");
  if (status == HWX_STATUS_SUCCESS)
    status = ReadNvmWord(handle, kAlternateMacPointer, &alternateMac, failOffset,
                         "Flash read error at offset 0x%x\n");
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT32 bank = 0;
  status = hwxdev::HwxGetFlashModuleSize(handle, HWX_FLASH_MODULE_SHADOW_RAM, &bank);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kFlashMessages, "Error reading flash Shadow Ram module siz\n");
    return status;
  }
  UINT16 validity = 0;
  if (hwxdev::HwxReadFlash16(handle, 2 * 0x12, &validity) != HWX_STATUS_SUCCESS) {
    *failOffset = 2 * 0x12;
    HwxMaskedDebugPrint(kFlashMessages, "Flash read error at offset 0x%x\n", 2 * 0x12);
    return HWX_STATUS_FLASH_READ_FAILED;
  }
  // The image must reach byte 37 before its validity bits can be read below.
  if (!Holds(imageSize, kBank0Validity, 1)) return HWX_STATUS_FLASH_IMAGE_BAD;
  // The word was read low byte first, so its upper half is byte 37 of bank 0. Anything but 01 in
  // the two bits selects the second bank. Device and image are judged separately, so bank 1 of the
  // device may well be compared with bank 0 of the image.
  const UINT32 deviceBase = (validity >> 8 & kValidityMask) == kValidBank ? 0 : bank;
  const UINT32 imageBase = (image[kBank0Validity] & kValidityMask) == kValidBank ? 0 : bank;
  if (!Holds(imageSize, imageBase, bank)) {
    *failOffset = deviceBase;
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  // The index runs from the start of the bank and not from the start of the flash, as Skipped
  // expects, so the same words are left out whichever bank is in use.
  for (UINT32 i = 0; i < bank; ++i) {
    if (Skipped(i, vpd, alternateMac)) continue;
    UINT8 value = 0;
    status = ReadFlashByte(handle, deviceBase + i, &value, failOffset);
    if (status != HWX_STATUS_SUCCESS) return status;
    if (value != image[imageBase + i]) {
      *failOffset = deviceBase + i;
      HwxMaskedDebugPrint(kFlashMessages, "Flash verify error at offset 0x%x\n", deviceBase + i);
      return HWX_STATUS_FLASH_READ_FAILED;
    }
    Progress(callback, i, imageSize);
  }
  return HWX_STATUS_SUCCESS;
}

// A pointer word of the device for verification: read, usable, decoded.
HWX_STATUS DevicePointer(HWX_ADAPTER_HANDLE handle, UINT32 word, UINT32* offset,
                         UINT32* failOffset) {
  UINT16 value = 0;
  HWX_STATUS status =
      ReadNvmWord(handle, word, &value, failOffset, "Eeprom read error at offset 0x%x\n");
  if (status != HWX_STATUS_SUCCESS) return status;
  // The word is tested before it is decoded, as 0xFFFF is no address but the mark of an unwritten
  // word.
  if (value == 0xFFFF) {
    *failOffset = word;
    HwxMaskedDebugPrint(kFlashMessages, "Shadow RAM FW pointer corrupted!\n");
    return HWX_STATUS_FLASH_READ_FAILED;
  }
  *offset = _HwxT126DecodePointer(value);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS VerifyOptionRom(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 imageSize,
                           UINT32* failOffset, HWX_WRITE_FLASH_CALLBACK callback) {
  UINT32 device = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashModuleSize(handle, HWX_FLASH_MODULE_OPTION_ROM, &device);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kFlashMessages, "Error reading flash module size!\n");
    return status;
  }
  UINT32 inImage = 0;
  status = hwxdev::HwxGetFlashModuleSizeFromBuffer(handle, HWX_FLASH_MODULE_OPTION_ROM, image, imageSize,
                                           &inImage);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kFlashMessages, "Error reading flash module size from buffer!\n");
    return status;
  }
  // This has to precede the size comparison: an image without an option ROM is accepted whatever
  // the device holds, and would otherwise fail as a size mismatch.
  if (inImage == 0) return HWX_STATUS_SUCCESS;
  if (inImage != device) {
    *failOffset = kOptionRomOffset;
    HwxMaskedDebugPrint(kFlashMessages,
                        "Option ROM in file has different size than Option ROM in NVM!\n");
    return 1;
  }
  // The option ROM has the same fixed place in the flash and in an image, so both starts are 8192.
  return Compare(handle, {kOptionRomOffset, kOptionRomOffset, device, 1}, image, imageSize,
                 failOffset, callback);
}

HWX_STATUS VerifyFirmware(HWX_ADAPTER_HANDLE handle, UINT32 deviceOffset, UINT8* image,
                          UINT32 imageSize, UINT32* failOffset,
                          HWX_WRITE_FLASH_CALLBACK callback) {
  if (!HoldsWord(imageSize, kHwxT126FirmwarePointer)) return HWX_STATUS_FLASH_IMAGE_BAD;
  // The firmware may lie elsewhere in the image than on the device. The image's place comes from
  // its own pointer word, the device's from the caller, and the length from the device.
  const UINT32 imageOffset = _HwxT126DecodePointer(ImageWord(image, kHwxT126FirmwarePointer));
  UINT32 size = 0;
  const HWX_STATUS status = hwxdev::HwxGetFlashModuleSize(handle, HWX_FLASH_MODULE_OBK_IMAGE, &size);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kFlashMessages, "Error reading FLASH FW module size");
    return status;
  }
  return Compare(handle, {deviceOffset, imageOffset, size, 1}, image, imageSize, failOffset,
                 callback);
}

}  // namespace

// ---------------------------------------------------------------------------
// Programming mode (its slot sets: tavi_t126_slots.cpp).

HWX_STATUS _HwxT126GetFirmwareStatus(HWX_ADAPTER_HANDLE Handle, HWX_FIRMWARE_STATUS* Status) {
  // The value 1 stands when the caller gives no place for the answer; otherwise the register read
  // replaces it.
  HWX_STATUS status = 1;
  if (Status != nullptr) {
    UINT32 fwsm = 0;
    // The word starts at 0, so a read that leaves it untouched reports the firmware as invalid
    // along with the failure. Callers should look at the returned status as well as at the answer.
    status = hwxdev::HwxReadMacRegister32(Handle, GORV_FWSM, &fwsm);
    const bool valid = (fwsm & GORV_FWSM_FW_VALID) != 0;
    HwxMaskedDebugPrint(kFirmwareMessages,
                        valid ? "Firmware is valid.\n" : "Firmware is corrupted!.\n");
    *Status = valid ? HWX_FIRMWARE_VALID : HWX_FIRMWARE_INVALID;
  }
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kFirmwareMessages, "Error: _HwxT126GetFirmwareStatus returned %x\n",
                        status);
  return status;
}

HWX_FLASH_MODE _HwxT126GetFlashProgrammingMode(HWX_ADAPTER_HANDLE Handle) {
  UINT32 eecd = 0;
  hwxdev::HwxReadMacRegister32(Handle, GORV_EECD, &eecd);
  // The tests run in order of precedence: without a flash nothing else is asked, and a protected
  // flash is reported as such whatever state the firmware is in.
  if ((eecd & GORV_EECD_FLASH_DETECTED) == 0) return HWX_NO_FLASH_DETECTED;
  UINT32 fla = 0;
  hwxdev::HwxReadMacRegister32(Handle, GORV_FLA, &fla);
  if ((fla & TAVI_FLA_PROTECTED) != 0) return HWX_PROTECTED_FLASH_MODE;
  HWX_FIRMWARE_STATUS firmware = HWX_FIRMWARE_INVALID;
  // The unprotected mode needs both a register that could be read and firmware marked valid.
  // Everything else that gets this far is treated as blank.
  if (_HwxT126GetFirmwareStatus(Handle, &firmware) == HWX_STATUS_SUCCESS &&
      firmware == HWX_FIRMWARE_VALID)
    return HWX_UNPROTECTED_FLASH_MODE;
  return HWX_BLANK_FLASH_MODE;
}

// ---------------------------------------------------------------------------
// Modules.

BOOLEAN _HwxT126IsFlashModuleSupported(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module) {
  switch (Module) {
    case HWX_FLASH_MODULE_SHADOW_RAM:
    case HWX_FLASH_MODULE_OBK_IMAGE:
    case HWX_FLASH_MODULE_1ST_FREE_AREA:
      return TRUE;
    case HWX_FLASH_MODULE_OPTION_ROM:
      // When the flash is too small, or its size cannot be read, this leaves the switch and ends
      // in the same message and FALSE as an unknown module.
      if (FlashSizeOrZero(Handle) > kLargestFlashWithoutOptionRom) return TRUE;
      break;
    default:
      break;
  }
  HwxMaskedDebugPrint(kFlashMessages, "Flash module not supported: %d\n", Module);
  return FALSE;
}

HWX_STATUS _HwxT126GetFlashModulePointer(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                         UINT8* ModulePointer) {
  // The answer is the number of the NVM word that holds the pointer, not the address stored in it.
  // Only the firmware and the free area have such a word; the other modules are refused.
  if (ModulePointer == nullptr || !IsPointerModule(Module) ||
      !hwxdev::HwxIsFlashModuleSupported(Handle, Module))
    return 1;
  *ModulePointer = static_cast<UINT8>(PointerWordOf(Module));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT126GetFlashModuleSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                      UINT32* ModuleSize) {
  if (ModuleSize == nullptr) return 1;
  if (Module == HWX_FLASH_MODULE_SHADOW_RAM) {
    *ModuleSize = kBankBytes;
    return HWX_STATUS_SUCCESS;
  }
  // A word that cannot be read counts as corrupted.
  const auto read = [Handle](UINT32 word, UINT16* value) {
    return hwxdev::HwxReadEeprom16(Handle, word, value) == HWX_STATUS_SUCCESS
               ? HWX_STATUS_SUCCESS
               : HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED;
  };
  // The option ROM has no size word of its own, so its size is worked out from its neighbours'
  // pointers.
  if (Module == HWX_FLASH_MODULE_OPTION_ROM) return OptionRomSize(read, ModuleSize);
  if (!IsPointerModule(Module)) return 1;
  UINT16 word = 0;
  // The firmware and the free area share this one size word, so both modules report the same size.
  // An unread word is turned into 0, which FreeAreaSize rejects with the right message.
  if (read(kHwxT126FreeAreaSize, &word) != HWX_STATUS_SUCCESS) word = 0;
  return FreeAreaSize(word, "Shadow RAM FPA size corrupted!\n", ModuleSize);
}

HWX_STATUS _HwxT126GetFlashModuleSizeFromBuffer(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES Module,
                                                UINT8* Buffer, UINT32 BufferSize,
                                                UINT32* ModuleSize) {
  if (ModuleSize == nullptr || Buffer == nullptr) return 1;
  if (Module == HWX_FLASH_MODULE_SHADOW_RAM) {
    *ModuleSize = kBankBytes;
    return HWX_STATUS_SUCCESS;
  }
  // A word the buffer does not hold makes the image bad.
  const auto read = [Buffer, BufferSize](UINT32 word, UINT16* value) {
    // This differs from the device's reader above: a short buffer is the image's fault, and
    // OptionRomSize passes this status on where it would report an unreadable device word as a
    // corrupted pointer.
    if (!HoldsWord(BufferSize, word)) return HWX_STATUS_FLASH_IMAGE_BAD;
    *value = ImageWord(Buffer, word);
    return HWX_STATUS_SUCCESS;
  };
  if (Module == HWX_FLASH_MODULE_OPTION_ROM) return OptionRomSize(read, ModuleSize);
  if (!IsPointerModule(Module)) return 1;
  UINT16 word = 0;
  const HWX_STATUS status = read(kHwxT126FreeAreaSize, &word);
  if (status != HWX_STATUS_SUCCESS) return status;
  return FreeAreaSize(word, "Shadow RAM FPA size offset corrupted!\n", ModuleSize);
}

HWX_STATUS _HwxT126GetFlashModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                        UINT32* ModuleOffset) {
  if (ModuleOffset == nullptr || !hwxdev::HwxIsFlashModuleSupported(Handle, Module)) return 1;
  switch (Module) {
    case HWX_FLASH_MODULE_SHADOW_RAM: {
      UINT32 eecd = 0;
      // The bank in use is taken from EECD here, while _HwxT126VerifyCommit goes by the validity
      // bits stored in the flash.
      hwxdev::HwxReadMacRegister32(Handle, GORV_EECD, &eecd);
      *ModuleOffset = (eecd & TAVI_EECD_BANK1) != 0 ? kBankBytes : 0;
      return HWX_STATUS_SUCCESS;
    }
    case HWX_FLASH_MODULE_OPTION_ROM: {
      UINT32 size = 0;
      const HWX_STATUS status = hwxdev::HwxGetFlashSize(Handle, &size);
      if (status != HWX_STATUS_SUCCESS) return status;
      if (size <= kLargestFlashWithoutOptionRom) return HWX_STATUS_FLASH_REGION_EMPTY;
      *ModuleOffset = kOptionRomOffset;
      return HWX_STATUS_SUCCESS;
    }
    // Only the firmware and the free area get this far, since the support check has turned away
    // all but the four known modules.
    default: {
      UINT16 word = 0;
      const HWX_STATUS status = hwxdev::HwxReadEeprom16(Handle, PointerWordOf(Module), &word);
      // The word starts at 0, so a failed read that leaves it untouched is not mistaken for an
      // erased pointer, and the read's own status goes back. The word is decoded only after a good
      // read.
      if (word == 0xFFFF) {
        HwxMaskedDebugPrint(kFlashMessages, "Shadow RAM FPA pointer corrupted!\n");
        return HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED;
      }
      *ModuleOffset = status == HWX_STATUS_SUCCESS ? _HwxT126DecodePointer(word) : word;
      return status;
    }
  }
}

HWX_STATUS _HwxT126GetFlashModuleOffsetFromBuffer(HWX_ADAPTER_HANDLE Handle,
                                                  HWX_FLASH_MODULES Module, UINT8* Buffer,
                                                  UINT32 BufferSize, UINT32* ModuleOffset) {
  if (ModuleOffset == nullptr || Buffer == nullptr || !hwxdev::HwxIsFlashModuleSupported(Handle, Module))
    return 1;
  if (Module == HWX_FLASH_MODULE_SHADOW_RAM) {
    // Each validity byte is tested against the buffer's length first, so an image holding only the
    // first bank is simply found to have no valid second one.
    const auto valid = [&](UINT32 byte) {
      return Holds(BufferSize, byte, 1) && (Buffer[byte] & kValidityMask) == kValidBank;
    };
    // Bank 0 wins when both banks are marked valid, the same preference that _HwxT126VerifyCommit
    // has for the flash.
    if (valid(kBank0Validity)) {
      *ModuleOffset = 0;
    } else if (valid(kBank1Validity)) {
      *ModuleOffset = kBankBytes;
    } else {
      HwxMaskedDebugPrint(kFlashMessages, "No valid Shadow RAM bank found in image!\n");
      return HWX_STATUS_FLASH_IMAGE_BAD;
    }
    return HWX_STATUS_SUCCESS;
  }
  // The option ROM's place is fixed, so the buffer is not consulted. Whether there is one at all
  // depends on the size of the device's flash.
  if (Module == HWX_FLASH_MODULE_OPTION_ROM)
    return _HwxT126GetFlashModuleOffset(Handle, Module, ModuleOffset);
  UINT8 pointer = 0;
  const HWX_STATUS status = _HwxT126GetFlashModulePointer(Handle, Module, &pointer);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The pointer is a word number below 256, so this fails only for an image too short to hold that
  // word.
  if (!HoldsWord(BufferSize, pointer)) return HWX_STATUS_FLASH_IMAGE_BAD;
  const UINT16 word = ImageWord(Buffer, pointer);
  // An unset pointer means that the image does not carry this module, which callers can tell from
  // a damaged image by the status.
  if (!Usable(word)) {
    HwxMaskedDebugPrint(kFlashMessages, "Pointer for module %d is empty\n", Module);
    return HWX_STATUS_FLASH_REGION_EMPTY;
  }
  *ModuleOffset = _HwxT126DecodePointer(word);
  return HWX_STATUS_SUCCESS;
}

namespace {

HWX_STATUS ModuleFromComboImage(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module,
                                UINT8* combo, UINT32 comboSize, UINT8** moduleBuffer,
                                UINT32* moduleSize) {
  if (combo == nullptr || moduleBuffer == nullptr || moduleSize == nullptr ||
      !hwxdev::HwxIsFlashModuleSupported(handle, module))
    return 1;
  *moduleBuffer = nullptr;
  // From here on the module pointer is null until the last step, so a caller that gets a failure
  // from any test below is not left with a stale address.
  HWX_STATUS status =
      hwxdev::HwxGetFlashModuleSizeFromBuffer(handle, module, combo, comboSize, moduleSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  // An image must hold both banks, 8192 bytes, even though only one of them is handed out.
  if (module == HWX_FLASH_MODULE_SHADOW_RAM && comboSize < 2 * kBankBytes) {
    HwxMaskedDebugPrint(kFlashMessages, "Given image is too small!\n");
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  UINT32 offset = 0;
  if (module == HWX_FLASH_MODULE_OPTION_ROM) {
    status = _HwxT126GetFlashModuleOffset(handle, module, &offset);
    // A firmware pointer that names the option ROM's own place leaves no room for one, so the
    // image has no option ROM.
    if (status == HWX_STATUS_SUCCESS && HoldsWord(comboSize, kHwxT126FirmwarePointer) &&
        ImageWord(combo, kHwxT126FirmwarePointer) == _HwxT126EncodePointer(kOptionRomOffset))
      status = HWX_STATUS_FLASH_REGION_EMPTY;
    // An empty region does not end the work here. The bounds test still runs, and the closing
    // return hands the empty status on with the module pointer and size filled in, so callers have
    // to check the status before using them.
    if (status != HWX_STATUS_SUCCESS && status != HWX_STATUS_FLASH_REGION_EMPTY) return status;
  } else {
    status = _HwxT126GetFlashModuleOffsetFromBuffer(handle, module, combo, comboSize, &offset);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  // Offset and size both come from the image or the device and not from the caller, so their sum
  // is tested against the real buffer before a pointer into it is given out.
  if (!Holds(comboSize, offset, *moduleSize)) {
    *moduleSize = 0;
    HwxMaskedDebugPrint(kFlashMessages,
                        "Corrupted image detected!\nModuleOffset + ModuleSize exceeds buffer "
                        "size\n");
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  *moduleBuffer = combo + offset;
  return status;
}

}  // namespace

HWX_STATUS _HwxT126GetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                           UINT8* ComboBuffer, UINT32 ComboBufferSize,
                                           UINT8** ModuleBuffer, UINT32* ModuleBufferSize) {
  return Traced(ModuleFromComboImage(Handle, Module, ComboBuffer, ComboBufferSize, ModuleBuffer,
                                     ModuleBufferSize),
                "_HwxT126GetModuleFromComboImage");
}

// ---------------------------------------------------------------------------
// Protection and ownership.

BOOLEAN _HwxT126IsFlashRegionProtected(HWX_ADAPTER_HANDLE Handle, UINT32 RegionStart,
                                       UINT32 RegionSize) {
  // The two shadow-RAM banks take the first 8192 bytes, and a region that starts in them is
  // refused without asking where the firmware lies.
  if (RegionStart < 2 * kBankBytes) return TRUE;
  UINT32 offset = 0;
  UINT32 size = 0;
  // When the firmware cannot be located, the answer is that the region is protected, so doubt
  // stops a write and does not let it through.
  if (_HwxT126GetFlashModuleOffset(Handle, HWX_FLASH_MODULE_OBK_IMAGE, &offset) !=
      HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kFlashMessages, "Error reading FLASH module offset");
    return TRUE;
  }
  if (_HwxT126GetFlashModuleSize(Handle, HWX_FLASH_MODULE_OBK_IMAGE, &size) !=
      HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kFlashMessages, "Error reading FLASH module size");
    return TRUE;
  }
  // Both ends are the last byte inside and not the first one after, and they are computed in 64
  // bits so that a large region cannot wrap round. Firmware at 0x10000 with a size of 0x10000 ends
  // at 0x1FFFF.
  const UINT64 moduleEnd = UINT64{offset} + size - 1;
  const UINT64 regionEnd = UINT64{RegionStart} + RegionSize - 1;
  HwxMaskedDebugPrint(kFlashMessages, "Protected module Start 0x%x, End 0x%x\n", offset,
                      static_cast<UINT32>(moduleEnd));
  HwxMaskedDebugPrint(kFlashMessages, "Tried to write from 0x%x to 0x%x\n", RegionStart,
                      static_cast<UINT32>(regionEnd));
  // The two ranges are apart only if one ends before the other begins. With the firmware above, a
  // region starting at 0x20000 may be written, while 0x2000 bytes from 0x1F000 overlap it and are
  // refused.
  if (moduleEnd < RegionStart || regionEnd < offset) return FALSE;
  HwxMaskedDebugPrint(kFlashMessages, "Tried to write to protected region!\n");
  return TRUE;
}

HWX_STATUS _HwxT126WriteFlashRegionWithProtectionCheck(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                                       UINT32 ImageSize, UINT32 RegionOffset,
                                                       HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // The size tested is that of the whole image, since all of it goes to the flash from
  // RegionOffset on.
  if (_HwxT126IsFlashRegionProtected(Handle, RegionOffset, ImageSize)) {
    HwxMaskedDebugPrint(kFlashMessages, "ERROR: Trying to write to protected region\n");
    return HWX_STATUS_FLASH_REGION_PROTECTED;
  }
  return _HwxFlswWriteFlashRegion(Handle, Image, ImageSize, RegionOffset, DisplayPercent);
}

HWX_STATUS _HwxT126AcquireFlashOwnership(HWX_ADAPTER_HANDLE Handle, BOOLEAN Write) {
  // Reading needs no claim: only a writer takes the semaphore, and a reader gets success at once.
  if (!Write) return HWX_STATUS_SUCCESS;
  gorv_hw* hw = _HwxTaviSharedCode(Handle);
  // A refused claim asks whether the card is still there: one gone from the
  // bus ends the tries at once.
  const bool acquired = _HwxPollUntilGone(
      {kOwnershipAttempts, _HwxMilliseconds(kOwnershipWaitMs), HwxPollOrder::kWaitBetween},
      [hw] { return hw->nvm.ops.acquire(hw) == GORV_OK; }, [](bool taken) { return taken; },
      [Handle](bool taken) { return !taken && _HwxIsAdapterGone(Handle); });
  // Tries that run out and a card that has gone both end in the timeout status below, so a caller
  // cannot tell them apart from the result.
  if (acquired) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kFlashMessages, "Error: Unable to acquire SW semaphore\n");
  return HWX_STATUS_TIMEOUT;
}

HWX_STATUS _HwxT126ReleaseFlashOwnership(HWX_ADAPTER_HANDLE Handle) {
  gorv_hw* hw = _HwxTaviSharedCode(Handle);
  hw->nvm.ops.release(hw);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Module read.

namespace {

HWX_STATUS ReadModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT32 offset,
                      UINT8* buffer, UINT32 bufferSize) {
  UINT32 moduleSize = 0;
  // The size is asked for only when the module is supported. An offset equal to the module's size
  // is refused, as there would be nothing left to read.
  if (buffer == nullptr || !hwxdev::HwxIsFlashModuleSupported(handle, module) ||
      hwxdev::HwxGetFlashModuleSize(handle, module, &moduleSize) != HWX_STATUS_SUCCESS ||
      offset >= moduleSize)
    return 1;
  // The whole buffer is filled first, so whatever the module does not cover looks like erased
  // flash. Reading 200 bytes from offset 4000 of a 4096-byte module gives 96 bytes of data and 104
  // of 0xFF.
  std::fill_n(buffer, bufferSize, UINT8{0xFF});
  UINT32 readSize = bufferSize;
  if (moduleSize - offset < readSize) {
    readSize = moduleSize - offset;
    HwxMaskedDebugPrint(kFlashMessages,
                        "Warning: Requested Offset+BufferSize overlaps module size.\nRead size "
                        "reduced to %d\n",
                        readSize);
  }
  UINT32 moduleOffset = 0;
  HWX_STATUS status = _HwxT126GetFlashModuleOffset(handle, module, &moduleOffset);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(kFlashMessages, "Requested to read Module=%d of size=0x%X from offset=0x%X\n",
                      module, moduleSize, moduleOffset);
  // A region that ends exactly at the flash's end is still inside it.
  UINT32 flashSize = 0;
  const UINT64 start = UINT64{moduleOffset} + offset;
  // The start is a 64-bit sum, so the test cannot be passed by wrapping round. After it the
  // address fits 32 bits, which the cast in the loop relies on.
  if (hwxdev::HwxGetFlashSize(handle, &flashSize) != HWX_STATUS_SUCCESS ||
      start + readSize > flashSize) {
    HwxMaskedDebugPrint(kFlashMessages, "Error: Requested read region overlaps flash size!\n");
    return 1;
  }
  status = hwxdev::HwxAcquireFlashOwnership(handle, FALSE);
  if (status != HWX_STATUS_SUCCESS) return status;
  // A failed read ends the loop through its condition and not by a return, so the release below
  // runs on every path.
  for (UINT32 i = 0; i < readSize && status == HWX_STATUS_SUCCESS;) {
    const UINT32 address = static_cast<UINT32>(start) + i;
    // Four bytes are read at a time while at least four remain, then single bytes: a length of 10
    // takes two dwords and two bytes, and the last dword cannot run past the buffer.
    if (readSize - i >= 4) {
      UINT32 dword = 0;
      status = hwxdev::HwxReadFlash32(handle, address, &dword);
      // The lowest byte of the dword belongs to the lowest address, so shifting it out keeps the
      // flash's byte order whatever the host's is.
      for (UINT32 byte = 0; byte < 4; ++byte)
        buffer[i + byte] = static_cast<UINT8>(dword >> 8 * byte);
      i += 4;
    } else {
      status = hwxdev::HwxReadFlash8(handle, address, &buffer[i]);
      i += 1;
    }
  }
  hwxdev::HwxReleaseFlashOwnership(handle);
  return status == HWX_STATUS_SUCCESS ? HWX_STATUS_SUCCESS : HWX_STATUS_FLASH_READ_FAILED;
}

}  // namespace

HWX_STATUS _HwxT126ReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                   UINT32 Offset, UINT8* Buffer, UINT32 BufferSize) {
  return Traced(ReadModule(Handle, Module, Offset, Buffer, BufferSize), "_HwxT126ReadFlashModule");
}

// ---------------------------------------------------------------------------
// Verification.

HWX_STATUS _HwxT126VerifyCommit(HWX_ADAPTER_HANDLE Handle) {
  // All failures share one status, and the message alone tells them apart.
  const auto failed = [](const char* message, UINT32 offset) {
    HwxMaskedDebugPrint(kFlashMessages, message, offset);
    return HWX_STATUS_EEPROM_WRITE_FAILURE;
  };
  // The bank the part loads at power-up: bank 0 when its validity bits say
  // so, else bank 1 when its do.
  UINT8 validity0 = 0;
  UINT8 validity1 = 0;
  if (hwxdev::HwxReadFlash8(Handle, kBank0Validity, &validity0) != HWX_STATUS_SUCCESS ||
      hwxdev::HwxReadFlash8(Handle, kBank1Validity, &validity1) != HWX_STATUS_SUCCESS)
    return failed("Flash read error at offset 0x%x\n", kBank0Validity);
  // Both validity bytes are read from the flash itself, so this judges what was really stored and
  // not the copy in the shadow RAM.
  const bool bank0 = (validity0 & kValidityMask) == kValidBank;
  if (!bank0 && (validity1 & kValidityMask) != kValidBank)
    return failed("No valid shadow RAM bank after the commit (%u)\n", 0);
  const UINT32 bank = bank0 ? 0 : kBankBytes;
  UINT32 words = 0;
  std::array<UINT16, kBankBytes / 2> shadow{};
  if (hwxdev::HwxGetEepromSize(Handle, &words) != HWX_STATUS_SUCCESS) words = 0;
  // The array holds one bank, 4096 / 2 = 2048 words. The limit keeps the read below within it and
  // also makes the cast to 16 bits lossless.
  words = std::min<UINT32>(words, shadow.size());
  if (gorv_read_nvm(_HwxTaviSharedCode(Handle), 0, static_cast<UINT16>(words), shadow.data()) !=
      GORV_OK)
    return failed("Shadow RAM read error at word 0x%x\n", 0);
  for (UINT32 word = 0; word < words; ++word) {
    UINT16 flash = 0;
    // The word number is doubled to a byte address within the chosen bank: word 0x12 of bank 1
    // lies at 4096 + 36 = 4132.
    if (hwxdev::HwxReadFlash16(Handle, bank + 2 * word, &flash) != HWX_STATUS_SUCCESS ||
        flash != shadow[word])
      return failed("Flash commit verify error at offset 0x%x\n", bank + 2 * word);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxVerifyFlashT126(HWX_ADAPTER_HANDLE Handle, UINT32, UINT8* Buffer, UINT32 BufferSize,
                               UINT32* FailOffset, HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  if (Buffer == nullptr || FailOffset == nullptr) return 1;
  // The parts are checked one after another, shadow RAM, pointers, option ROM and firmware, and
  // each runs only if the one before passed, so the offset reported belongs to the first failure.
  HWX_STATUS status = VerifyShadowRam(Handle, Buffer, BufferSize, FailOffset, DisplayPercent);
  UINT32 freeArea = 0;
  UINT32 firmware = 0;
  if (status == HWX_STATUS_SUCCESS)
    status = DevicePointer(Handle, kHwxT126FreeAreaPointer, &freeArea, FailOffset);
  if (status == HWX_STATUS_SUCCESS)
    status = DevicePointer(Handle, kHwxT126FirmwarePointer, &firmware, FailOffset);
  if (status != HWX_STATUS_SUCCESS) return status;
  // A module that begins at 8192 sits where the option ROM would be, so the device has none and
  // the image's option ROM is not compared.
  if (freeArea == kOptionRomOffset || firmware == kOptionRomOffset)
    HwxMaskedDebugPrint(kFlashMessages, "Option ROM not present in Flash ");
  else
    status = VerifyOptionRom(Handle, Buffer, BufferSize, FailOffset, DisplayPercent);
  if (status == HWX_STATUS_SUCCESS)
    status = VerifyFirmware(Handle, firmware, Buffer, BufferSize, FailOffset, DisplayPercent);
  // Progress is reported at multiples of 1000 only and need not end on 100, so the last step is
  // given here, and only after success.
  if (status == HWX_STATUS_SUCCESS) _HwxReportFlashProgress(DisplayPercent, 100);
  return status;
}

HWX_STATUS _HwxVerifyNvmT126(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize,
                             HWX_FLASH_MODULES*, UINT32* FailOffset,
                             HWX_WRITE_FLASH_CALLBACK DisplayPercent) {
  // The list of modules is not used: the parts of the image that _HwxVerifyFlashT126 covers are
  // checked whatever modules were asked for.
  return _HwxVerifyFlashT126(Handle, 0, Buffer, BufferSize, FailOffset, DisplayPercent);
}

// ---------------------------------------------------------------------------
// Images.

HWX_STATUS _HwxT126ProtectMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize) {
  std::array<UINT8, 6> mac{};
  // If the device's address cannot be read, the call returns before the image is touched, and the
  // caller learns that the address was not carried over.
  const HWX_STATUS status = hwxdev::HwxReadMacAddressFromEeprom(Handle, HWX_MAC_ADDRESS_LAN, mac.data());
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kFlashMessages | HWX_DEBUG_MASK_RESOURCES, "MAC Address cannot be saved\n");
    return status;
  }
  const auto all = [&mac](UINT8 value) {
    return std::all_of(mac.begin(), mac.end(), [value](UINT8 b) { return b == value; });
  };
  // An address of all zeros or all ones is a blank one, so the image keeps its own. This counts as
  // success, as does an absent or empty image.
  if (all(0x00) || all(0xFF) || ImageSize == 0 || Image == nullptr) return HWX_STATUS_SUCCESS;
  // The address takes the first six bytes, or fewer in a shorter image. Those are words 0 to 2,
  // which the checksum covers, so _HwxTaviUpdateChecksumInImage has to come after this and not
  // before.
  std::copy_n(mac.begin(), std::min<UINT32>(ImageSize, mac.size()), Image);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviUpdateChecksumInImage(UINT8* Image) {
  // No length is passed, so the caller must supply at least 128 bytes, words 0 to 0x3F.
  if (Image == nullptr) return 1;
  UINT16 sum = 0;
  // The sum is kept to 16 bits and leaves out the checksum word itself, so running this again on
  // the same image gives the same result.
  for (UINT32 word = 0; word < kChecksumWord; ++word)
    sum = static_cast<UINT16>(sum + ImageWord(Image, word));
  // The checksum is what brings the sum of all 64 words to 0xBABA. A sum of 0x1234 needs 0xA886;
  // for a sum of 0xC000 the subtraction wraps to 0xFABA, which still adds up to 0xBABA in 16 bits.
  const UINT16 checksum = static_cast<UINT16>(kChecksumTarget - sum);
  // The word is stored low byte first, at bytes 126 and 127, the order in which ImageWord reads
  // it.
  Image[2 * kChecksumWord] = static_cast<UINT8>(checksum);
  Image[2 * kChecksumWord + 1] = static_cast<UINT8>(checksum >> 8);
  return HWX_STATUS_SUCCESS;
}
