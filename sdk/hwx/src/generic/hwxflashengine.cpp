// The generic flash write, erase and verify engine: whole-image and region
// writes, the verified image write of serial parts, the shared (combined)
// image write, and flash and NVM verification. The engine reaches
// the hardware only through the device API, so a family chooses the bit-
// banged lines, the window or its firmware by what it installs.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "allocation_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxos.h"
#include "hwxflash.h"
#include "slots_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// HwxGenericWriteFlashImageEx refuses a call without this flag, so the plain whole-image entry
// point has to pass it. The image goes down with the MAC address it carries.
constexpr UINT32 kWholeImageFlags = HWX_FLASH_FLAG_WRITE_IMAGE_MAC;

constexpr UINT32 kEraseAttempts = 10;
constexpr UINT32 kAfterEraseMicroseconds = 100;
// In bytes, 1 MiB. HwxGenericWriteSharedFlashImageEx rejects a shorter image before it touches the
// image or the flash.
constexpr UINT32 kSharedImageMinimum = 0x100000;
constexpr UINT32 kVerifyProgressEveryBytes = 1000;

// The modules a shared image writes, and those the NVM verification checks.
struct ModuleRange {
  HWX_FLASH_MODULES first;
  HWX_FLASH_MODULES last;
  HWX_FLASH_MODULES skipped;  // HWX_FLASH_MODULE_INVALID: none
};
constexpr ModuleRange kSharedImageModules = {HWX_FLASH_MODULE_SHADOW_RAM, HWX_FLASH_MODULE_BANK_A,
                                             HWX_FLASH_MODULE_INVALID};
// The PHY configuration module lies inside the walked range, so it has to be named as skipped.
// Otherwise a difference in it would fail HwxGenericVerifyNvm.
constexpr ModuleRange kVerifiedModules = {HWX_FLASH_MODULE_PCIE_ANALOG, HWX_FLASH_MODULE_BANK_A,
                                          HWX_FLASH_MODULE_PHY_CONFIG};

using ImageProgram = HWX_STATUS (*)(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 length,
                                    HWX_WRITE_FLASH_CALLBACK callback);
// The programming method of each HwxParallelProgramming, in its order.
constexpr std::array<ImageProgram, 3> kParallelPrograms = {
    _HwxNonPollingFlashWriteImage, _HwxPollingFlashWriteImage, _HwxPageFlashWriteImage};

bool IsValid(HWX_ADAPTER_HANDLE handle) {
  return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__) != FALSE;
}

// Repeats an erase until it succeeds, up to ten times, and lets the part
// settle after it. The last failure, traced.
template <typename Erase>
HWX_STATUS EraseWithRetries(Erase erase, const CHAR* failure) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 attempt = 0; attempt < kEraseAttempts; ++attempt) {
    status = erase();
    if (status == HWX_STATUS_SUCCESS) break;
  }
  if (status != HWX_STATUS_SUCCESS) {
    // The text goes through "%s" so that a percent sign in it could not be taken for a format
    // directive.
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "%s", failure);
    return status;
  }
  HwxDelayMicroseconds(kAfterEraseMicroseconds);
  return HWX_STATUS_SUCCESS;
}

// A program of the part between the family's write enable and disable, after
// a read that wakes the part up.
template <typename Program>
HWX_STATUS WithWritesEnabled(HWX_ADAPTER_HANDLE handle, Program program) {
  UINT8 ignored = 0;
  // Neither the value nor the status of this read matters; only the access itself is wanted.
  hwxdev::HwxReadFlash8(handle, 0, &ignored);
  hwxdev::HwxFlashWriteEnable(handle);
  const HWX_STATUS status = program();
  hwxdev::HwxFlashWriteDisable(handle);
  return status;
}

// The whole image from offset 0 by the method of the part's identifier.
HWX_STATUS ProgramImage(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 length,
                        HWX_WRITE_FLASH_CALLBACK callback) {
  const HWX_FLASH_INFORMATION& info = handle->FlashInfo;
  // A null part has two causes: the flash is serial, or its parallel identifier is not in the
  // table. Both go on to _HwxWriteFlashVerifiedImage, which programs the first and answers the
  // second with HWX_STATUS_FLASH_ID_UNKNOWN, so an unknown parallel part receives no program
  // command.
  const HwxParallelFlashPart* part =
      info.SerialFlash ? nullptr : _HwxFindParallelFlashPart(info.FlashId);
  if (part == nullptr) return _HwxWriteFlashVerifiedImage(handle, image, length, 0, callback);
  return kParallelPrograms[static_cast<size_t>(part->Method)](handle, image, length, callback);
}

// A region must start on a sector; a part without sectors has one region.
HWX_STATUS CheckRegionOffset(const HWX_FLASH_CHIP_INFORMATION& chip, UINT32 offset) {
  // The small sector wins when the chip has both sizes, which allows more starting offsets. With
  // 0x1000-byte small sectors, offset 0x3000 passes, while 0x3800 leaves a remainder of 0x800 and
  // is refused.
  const UINT32 sector = chip.SmallSectorSize != 0 ? chip.SmallSectorSize : chip.LargeSectorSize;
  if (sector != 0) {
    if (offset % sector == 0) return HWX_STATUS_SUCCESS;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                        "Flash region offset does not align to Flash sector size.  Sector size = "
                        "0x%X and requested Region Offset = 0x%X\n",
                        sector, offset);
    return HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE;
  }
  // Without a sector size nothing smaller than the whole part can be erased, so offset 0 is the
  // one start that does not disturb data in front of the region.
  if (offset == 0) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                      "Flash sector erase not supported on this hardware.  Unable to program flash "
                      "at region offset 0x%X\n",
                      offset);
  return HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE;
}

// Reads [offset, offset + count) back by the serial lines and compares it
// with bytes: a serial program does not report a byte that did not take.
HWX_STATUS ReadBack(HWX_ADAPTER_HANDLE handle, const UINT8* bytes, UINT32 count, UINT32 offset) {
  // An empty range has nothing to compare and is a success; it returns before the allocation, so
  // no zero-length array is requested.
  if (count == 0) return HWX_STATUS_SUCCESS;
  const HwxScopedArray<UINT8> stored = _HwxAllocateArray<UINT8>(count, __FILE__, __LINE__);
  if (stored == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  // No callback is passed, so progress does not run a second time for bytes the program step has
  // already reported.
  const HWX_STATUS status =
      HwxSerialReadFlashImageFromOffset(handle, count, stored.get(), offset, nullptr, 0);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxCompareWrittenFlash(bytes, stored.get(), count, offset);
}

// count bytes at flash offset offset by the chip's bit-banged write, read
// back.
HWX_STATUS ProgramBySerialLines(HWX_ADAPTER_HANDLE handle, const UINT8* bytes, UINT32 count,
                                UINT32 offset, HWX_WRITE_FLASH_CALLBACK callback) {
  // This value stands if the chip's strategy matches none of the cases below; the check after the
  // switch then returns it and skips the read-back.
  HWX_STATUS status = HWX_STATUS_FLASH_ID_UNKNOWN;
  switch (handle->FlashInfo.FlashChipInfo.Strategy) {
    case HWX_FLASH_ATMEL_STRATEGY:
      status = _HwxAtmelSerialFlashWriteImage(handle, bytes, count, offset, callback);
      break;
    case HWX_FLASH_SST_STRATEGY:
      status = _HwxSstSerialFlashWriteImage(handle, bytes, count, offset, callback);
      break;
    case HWX_FLASH_DUMMY_STRATEGY:
      return HWX_STATUS_FLASH_ID_UNKNOWN;
  }
  if (status != HWX_STATUS_SUCCESS) return status;
  return ReadBack(handle, bytes, count, offset);
}

// Through the window, with flash ownership unless the family has none.
HWX_STATUS ProgramThroughWindow(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 length,
                                UINT32 start, HWX_WRITE_FLASH_CALLBACK callback) {
  // A part that came up write-protected takes no window write either.
  std::optional<HwxSerialFlashWriteAccess> access;
  if (handle->FlashInfo.MappedFlashAddress != nullptr) access.emplace(handle);
  const HWX_STATUS status =
      _HwxSerialFlashUsingBarsWriteImageWithSemaphore(handle, image, length, start, callback);
  // Only "not implemented" leads to the write without the semaphore. Any other failure, such as
  // ownership that could not be had, is returned as it is, because writing without ownership would
  // then ignore another user of the flash.
  if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  return _HwxSerialFlashUsingBarsWriteImage(handle, image, length, start, callback);
}

// The modules of a range that the adapter has, in increasing order.
std::vector<HWX_FLASH_MODULES> SupportedModules(HWX_ADAPTER_HANDLE handle, ModuleRange range) {
  std::vector<HWX_FLASH_MODULES> modules;
  // The counter is a plain integer because an enumerator cannot be incremented. The resulting
  // order is also the order in which modules are written and verified, so the first failure
  // reported is that of the lowest-numbered failing module.
  for (UINT32 module = range.first; module <= range.last; ++module) {
    const auto candidate = static_cast<HWX_FLASH_MODULES>(module);
    if (candidate != range.skipped && hwxdev::HwxIsFlashModuleSupported(handle, candidate))
      modules.push_back(candidate);
  }
  return modules;
}

// count little-endian words of bytes.
HwxScopedArray<UINT16> WordsOf(const UINT8* bytes, UINT32 count) {
  HwxScopedArray<UINT16> words =
      _HwxAllocateArray<UINT16>(std::max<UINT32>(count, 1), __FILE__, __LINE__);
  if (words == nullptr) return words;
  for (UINT32 i = 0; i < count; ++i)
    words[i] = static_cast<UINT16>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return words;
}

// Recomputes the manageability CRCs inside the image itself.
HWX_STATUS UpdateCrcsInImage(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 length) {
  const UINT32 count = length / 2;
  const HwxScopedArray<UINT16> words = WordsOf(image, count);
  if (words == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  const HWX_STATUS status = hwxdev::HwxUpdateManageabilityCrcs(handle, words.get(), count);
  if (status != HWX_STATUS_SUCCESS) return status;
  for (UINT32 i = 0; i < count; ++i) {
    image[2 * i] = static_cast<UINT8>(words[i]);
    image[2 * i + 1] = static_cast<UINT8>(words[i] >> 8);
  }
  return HWX_STATUS_SUCCESS;
}

// One module of a shared image: the shadow RAM as the EEPROM image, every
// other module by the module update.
HWX_STATUS WriteSharedModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT8* image,
                             UINT32 length, UINT32 flags) {
  UINT8* bytes = nullptr;
  UINT32 size = 0;
  const HWX_STATUS status =
      hwxdev::HwxGetModuleFromComboImage(handle, module, image, length, &bytes, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (module == HWX_FLASH_MODULE_SHADOW_RAM) {
    const HwxScopedArray<UINT16> words = WordsOf(bytes, size / 2);
    if (words == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
    // HwxGenericWriteSharedFlashImage passes no flags, so by default the image's MAC address is
    // not asked for here, the reverse of the whole-image write, which insists on it.
    const BOOLEAN writeMac = (flags & HWX_FLASH_FLAG_WRITE_IMAGE_MAC) != 0 ? TRUE : FALSE;
    return hwxdev::HwxWriteSharedEepromImage(handle, words.get(), size / 2, writeMac, TRUE, nullptr);
  }
  // Tested after the module has been located, so an image from which the option ROM cannot be
  // extracted still fails, even when the ROM on the adapter is to be kept. A kept ROM counts as
  // success and the remaining modules go on.
  if (module == HWX_FLASH_MODULE_OPTION_ROM && (flags & HWX_FLASH_FLAG_KEEP_OPTION_ROM) != 0)
    return HWX_STATUS_SUCCESS;
  return hwxdev::HwxUpdateFlashModule(handle, module, bytes, size);
}

// Image bytes [first, end) against the flash through the family's byte
// slot; progress counts against length.
HWX_STATUS CompareThroughWindow(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT64 first,
                                UINT64 end, UINT32 length, UINT32* failOffset,
                                HWX_WRITE_FLASH_CALLBACK callback) {
  for (UINT64 i = first; i < end; ++i) {
    if (i % kVerifyProgressEveryBytes == 0) _HwxReportFlashProgress(callback, i * 100 / length);
    UINT8 stored = 0;
    const HWX_STATUS read = hwxdev::HwxReadFlash8(handle, static_cast<UINT32>(i), &stored);
    if (read != HWX_STATUS_SUCCESS || stored != image[i]) {
      *failOffset = static_cast<UINT32>(i);
      // A byte that could not be read and a byte that differs both set *failOffset; the status
      // alone tells a failed access from wrong contents.
      return read != HWX_STATUS_SUCCESS ? HWX_STATUS_FLASH_READ_FAILED : HWX_STATUS_FLASH_IMAGE_BAD;
    }
  }
  return HWX_STATUS_SUCCESS;
}

// Image bytes [first, length) against the flash read by the serial lines.
HWX_STATUS CompareBySerialRead(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 first,
                               UINT32 length, UINT32* failOffset,
                               HWX_WRITE_FLASH_CALLBACK callback) {
  const UINT32 count = length - first;
  const HwxScopedArray<UINT8> stored =
      _HwxAllocateArray<UINT8>(std::max<UINT32>(count, 1), __FILE__, __LINE__);
  if (stored == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  // The share of the image in front of first, from which the serial read goes on counting. If
  // first is 0x100000 and length 0x200000, it starts at 50 percent. The product is formed in 64
  // bits because 100 times a flash offset can exceed 32.
  const UINT32 base = static_cast<UINT32>(UINT64{first} * 100 / length);
  if (HwxSerialReadFlashImageFromOffset(handle, count, stored.get(), first, callback, base) !=
      HWX_STATUS_SUCCESS) {
    *failOffset = first;
    return HWX_STATUS_FLASH_READ_FAILED;
  }
  const UINT8* begin = image + first;
  const UINT8* different = std::mismatch(begin, image + length, stored.get()).first;
  if (different == image + length) return HWX_STATUS_SUCCESS;
  *failOffset = static_cast<UINT32>(different - image);
  return HWX_STATUS_FLASH_IMAGE_BAD;
}

}  // namespace

// ---------------------------------------------------------------------------
// Image and region writes.

HWX_STATUS HwxGenericWriteFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                       UINT32 Flags, HWX_WRITE_FLASH_CALLBACK Callback) {
  if (!IsValid(Handle)) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "ERROR: Invalid adapter handle.\n");
    return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  }
  if ((Flags & HWX_FLASH_FLAG_WRITE_IMAGE_MAC) == 0) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                        "MAC address preservation not supported in generic function.\n");
    return HWX_STATUS_NOT_IMPLEMENTED;
  }
  const HWX_FLASH_INFORMATION& info = Handle->FlashInfo;
  // A serial part may be larger than its window, and the bytes past it are written by the serial
  // lines, so the limit is the size of the chip. A parallel part is held to the size the device
  // API gives.
  UINT32 capacity = info.ActualFlashSize;
  if (!info.SerialFlash) {
    const HWX_STATUS status = hwxdev::HwxGetFlashSize(Handle, &capacity);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  if (Image == nullptr || Length > capacity) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "ERROR: Bad flash image.\n");
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  // With this flag the caller answers for the part being erased already. All checks come before
  // this point, so a rejected image costs no flash contents.
  if ((Flags & HWX_FLASH_FLAG_NO_ERASE) == 0) {
    const HWX_STATUS status =
        EraseWithRetries([Handle, Length] { return HwxEraseSectorsForImage(Handle, Length); },
                         "ERROR: Flash erase failed\n");
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  // The lambda may capture by reference because WithWritesEnabled calls it before it returns.
  return WithWritesEnabled(Handle, [&] { return ProgramImage(Handle, Image, Length, Callback); });
}

HWX_STATUS HwxGenericWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                     HWX_WRITE_FLASH_CALLBACK Callback) {
  return HwxGenericWriteFlashImageEx(Handle, Image, Length, kWholeImageFlags, Callback);
}

HWX_STATUS HwxGenericWriteFlashRegionEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                        UINT32 RegionOffset, UINT32 Flags,
                                        HWX_WRITE_FLASH_CALLBACK Callback) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_FLASH_INFORMATION& info = Handle->FlashInfo;
  if (!info.SerialFlash) return HWX_STATUS_NOT_IMPLEMENTED;
  const UINT32 size = info.ActualFlashSize;
  // This must come before the length test, whose subtraction would wrap for an offset beyond the
  // part. Comparing Length with the remainder also avoids a sum that could overflow: in a part of
  // 0x100000 bytes, offset 0xF0000 leaves room for 0x10000.
  if (RegionOffset > size) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Incorrect Region Offset 0x%X\n", RegionOffset);
    return HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE;
  }
  if (Image == nullptr || Length > size - RegionOffset) return HWX_STATUS_FLASH_IMAGE_BAD;
  HWX_STATUS status = CheckRegionOffset(info.FlashChipInfo, RegionOffset);
  if (status != HWX_STATUS_SUCCESS) return status;
  if ((Flags & HWX_FLASH_FLAG_NO_ERASE) == 0) {
    status = EraseWithRetries([=] { return hwxdev::HwxEraseFlashRegion(Handle, RegionOffset, Length); },
                              "Flash erase error\n");
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return WithWritesEnabled(Handle, [&] {
    return _HwxWriteFlashVerifiedImage(Handle, Image, Length, RegionOffset, Callback);
  });
}

HWX_STATUS HwxGenericWriteFlashRegion(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                      UINT32 RegionOffset, HWX_WRITE_FLASH_CALLBACK Callback) {
  return HwxGenericWriteFlashRegionEx(Handle, Image, Length, RegionOffset, 0, Callback);
}

// A failed window write is not resumed: the serial lines program the whole range again from start.
// When the window write succeeds, only the bytes beyond UsableFlashSize are left for them. The
// caller has erased the range and enabled writes beforehand.
HWX_STATUS _HwxWriteFlashVerifiedImage(HWX_ADAPTER_HANDLE handle, const UINT8* image, UINT32 length,
                                       UINT32 start, HWX_WRITE_FLASH_CALLBACK callback) {
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_FLASH_INFORMATION& info = handle->FlashInfo;
  if (!info.SerialFlash) return HWX_STATUS_FLASH_ID_UNKNOWN;
  if (image == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS status = ProgramThroughWindow(handle, image, length, start, callback);
  if (status != HWX_STATUS_SUCCESS) {
    // The window could not take the image (or there is none): all of it by
    // the serial lines.
    status = ProgramBySerialLines(handle, image, length, start, callback);
  } else if (UINT64{start} + length > info.UsableFlashSize) {
    // What lies past the window, from where the window ended.
    const UINT32 first = std::max(start, info.UsableFlashSize);
    const UINT32 skipped = first - start;
    status = ProgramBySerialLines(handle, image + skipped, length - skipped, first, callback);
  }
  if (status == HWX_STATUS_SUCCESS) _HwxReportFlashProgress(callback, 100);
  return status;
}

HWX_STATUS HwxGenericWriteSharedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                             UINT32 Flags, HWX_WRITE_FLASH_CALLBACK Callback) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering HwxGenericWriteSharedFlashImageEx. \n");
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_EEPROM_INFORMATION* eeprom = hwxdev::HwxGetEepromInfo(Handle);
  // A shared image carries the EEPROM contents as its shadow RAM module, so the write applies only
  // where the EEPROM is emulated in flash.
  if (eeprom == nullptr || eeprom->Type != HWX_EEPROM_EMULATED) return HWX_STATUS_NOT_IMPLEMENTED;
  UINT32 flashSize = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashSize(Handle, &flashSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (Length < kSharedImageMinimum || Length > flashSize) return HWX_STATUS_FLASH_IMAGE_BAD;
  // Changes the caller's buffer, and has to precede the loop, because the modules are taken from
  // this same image and should carry the new CRCs.
  status = UpdateCrcsInImage(Handle, Image, Length);
  if (status != HWX_STATUS_SUCCESS) return status;
  const std::vector<HWX_FLASH_MODULES> modules = SupportedModules(Handle, kSharedImageModules);
  // Stops at the first module that fails; those written before it stay written. Four modules
  // report 0, 25, 50 and 75 percent as each begins. With no supported module the body, and so its
  // division, is not reached.
  for (size_t index = 0; index < modules.size() && status == HWX_STATUS_SUCCESS; ++index) {
    _HwxReportFlashProgress(Callback, index * 100 / modules.size());
    status = WriteSharedModule(Handle, modules[index], Image, Length, Flags);
  }
  _HwxReportFlashProgress(Callback, 100);
  return status;
}

HWX_STATUS HwxGenericWriteSharedFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                                           HWX_WRITE_FLASH_CALLBACK Callback) {
  return HwxGenericWriteSharedFlashImageEx(Handle, Image, Length, 0, Callback);
}

HWX_STATUS _HwxGenericEraseFlashRegion(HWX_ADAPTER_HANDLE, UINT32, UINT32) {
  return HWX_STATUS_TIMEOUT;
}

// ---------------------------------------------------------------------------
// Verification.

HWX_STATUS _HwxVerifyFlash(HWX_ADAPTER_HANDLE handle, UINT32 StartingOffset, UINT8* Image,
                           UINT32 Length, UINT32* FailOffset, HWX_WRITE_FLASH_CALLBACK callback) {
  if (!IsValid(handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr || FailOffset == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 window = 0;
  UINT32 chip = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashSize(handle, &window);
  if (status == HWX_STATUS_SUCCESS) status = hwxdev::HwxGetFlashChipSize(handle, &chip);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The bound is the chip, not the window: an image longer than the window is still compared, its
  // tail by the serial read.
  if (Length > chip) return HWX_STATUS_FLASH_TOO_SMALL;
  UINT32 familyStart = 0;
  status =
      _HwxCallSlot<&Table::HwxFuncGetFlashVerifyStartOffset, kHwxStatusRule>(handle, &familyStart);
  if (status != HWX_STATUS_SUCCESS && status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  // The compared range runs from the start to the end of the image.
  const UINT64 first = UINT64{familyStart} + StartingOffset;
  if (first >= Length) return HWX_STATUS_SUCCESS;
  status = hwxdev::HwxAcquireFlashOwnership(handle, FALSE);
  if (status != HWX_STATUS_SUCCESS && status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  // A family without ownership is compared without it, and then nothing may be released. Release
  // follows the window compare at once, whatever its result, and comes before the serial read.
  const bool owned = status == HWX_STATUS_SUCCESS;
  // For an image of 0x180000 bytes and a window of 0x100000, this compares the first 0x100000
  // bytes and the serial read below the other 0x80000. If first lies past the window, this part is
  // empty and the serial read begins at first.
  status = CompareThroughWindow(handle, Image, first, std::min<UINT64>(Length, window), Length,
                                FailOffset, callback);
  if (owned) hwxdev::HwxReleaseFlashOwnership(handle);
  if (status == HWX_STATUS_SUCCESS && Length > window)
    status =
        CompareBySerialRead(handle, Image, static_cast<UINT32>(std::max<UINT64>(first, window)),
                            Length, FailOffset, callback);
  if (status == HWX_STATUS_SUCCESS) _HwxReportFlashProgress(callback, 100);
  return status;
}

HWX_STATUS HwxGenericVerifyNvm(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 Length,
                               HWX_FLASH_MODULES* FailModule, UINT32* FailOffset,
                               HWX_WRITE_FLASH_CALLBACK Callback) {
  if (!IsValid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr || FailModule == nullptr || FailOffset == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const std::vector<HWX_FLASH_MODULES> modules = SupportedModules(Handle, kVerifiedModules);
  for (size_t index = 0; index < modules.size(); ++index) {
    const HWX_FLASH_MODULES module = modules[index];
    UINT32 size = 0;
    HWX_STATUS status = hwxdev::HwxGetFlashModuleSize(Handle, module, &size);
    // A module whose size cannot be read ends the verification without setting *FailModule, so the
    // caller may rely on that output only after a failed comparison.
    if (status != HWX_STATUS_SUCCESS) return status;
    // The module check gets no callback, since its own percentages would mix with those reported
    // here per module: three modules give 33, 66 and 100.
    status = _HwxGenericVerifyNvmModule(Handle, Image, Length, module, FailOffset, nullptr);
    if (status != HWX_STATUS_SUCCESS) {
      *FailModule = module;
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "%s: Error 0x%X - module %d verification failed\n",
                          "HwxGenericVerifyNvm", status, static_cast<int>(module));
      return status;
    }
    _HwxReportFlashProgress(Callback, (index + 1) * 100 / modules.size());
  }
  return HWX_STATUS_SUCCESS;
}

// Stored must hold at least count bytes, as std::mismatch bounds only the first range. The trace
// gives the flash offset, not the index in the buffer: a difference at index 4 of a write at
// 0x2000 shows as 0x2004.
HWX_STATUS _HwxCompareWrittenFlash(const UINT8* written, const UINT8* stored, UINT32 count,
                                   UINT32 offset) {
  const UINT8* different = std::mismatch(written, written + count, stored).first;
  if (different == written + count) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                      "_HwxWriteFlashVerifiedImage: Flash write failed for offset 0x%x\n",
                      static_cast<UINT32>(offset + (different - written)));
  return HWX_STATUS_FLASH_WRITE_FAILED;
}
