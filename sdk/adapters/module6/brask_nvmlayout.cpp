// The switch-host family's NVM layout: the modules the base configuration
// module describes.
#include "module6/brask_flash.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxos.h"
#include "hwxflash.h"
#include "hwxpoll_i.h"
#include "module6/brask_adapter.h"
#include "module6/brask_flash_i.h"
#include "module6/brask_nvmlayout.h"
#include "module6/brask_regs.h"

using namespace brask_flash;

// Bit n of kSupportedModules answers for module number n. The range test comes first, so the mask
// is not shifted for a number above HWX_FLASH_MODULE_BANK_AB.
BOOLEAN _HwxBraskIsFlashModuleSupported(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES Module) {
  return Module <= HWX_FLASH_MODULE_BANK_AB && (kSupportedModules >> Module & 1) != 0;
}

// The offset returned is that of the module's pointer field within the base configuration module,
// not the address of the module itself; _HwxBraskGetFlashModuleOffset follows the pointer.
HWX_STATUS _HwxBraskGetFlashModulePointer(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES Module,
                                          UINT8* PointerOffset) {
  const ModuleRow* row = RowOf(Module);
  if (row == nullptr || PointerOffset == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *PointerOffset = row->PointerOffset;
  return HWX_STATUS_SUCCESS;
}

// Returns 0 for a module without a row, so a caller has to rule out unknown modules beforehand if
// it needs to tell them apart.
UINT32 _HwxBraskGetModuleSizeOffsetInBaseConf(HWX_FLASH_MODULES Module) {
  const ModuleRow* row = RowOf(Module);
  return row != nullptr ? row->SizeOffset : 0;
}

// The offset counts from the start of the module, so callers add it to the module's flash address
// or to its first byte in an image. An unknown module gives 0.
UINT32 _HwxBraskGetModuleChecksumOffset(HWX_FLASH_MODULES Module) {
  const ModuleRow* row = RowOf(Module);
  return row != nullptr ? row->ChecksumOffset : 0;
}

// The base module is summed over a fixed area, every other known module over its full size. Both
// the flash and the image checksum depend on this length. An unknown module gets a different
// status here than from the size and offset queries.
HWX_STATUS _HwxBraskGetModuleChecksumAreaSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                              UINT32* Size) {
  if (RowOf(Module) == nullptr) return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  if (IsBase(Module)) {
    *Size = kBaseChecksumArea;
    return HWX_STATUS_SUCCESS;
  }
  return hwxdev::HwxGetFlashModuleSize(Handle, Module, Size);
}

// Follows the module's 24-bit pointer, read byte by byte from the base configuration module at the
// start of flash.
HWX_STATUS _HwxBraskGetFlashModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                         UINT32* Offset) {
  if (Offset == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const ModuleRow* row = RowOf(Module);
  if (row == nullptr) {
    FlashTrace("Error: Unknown module %d\n", Module);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // The base module holds the pointers and has none to follow: it lies at address 0.
  if (IsBase(Module)) {
    *Offset = 0;
    return HWX_STATUS_SUCCESS;
  }
  UINT8 bytes[3] = {};
  for (UINT32 index = 0; index < 3; ++index) {
    const HWX_STATUS status =
        hwxdev::HwxReadFlash8(Handle, row->PointerOffset + index, &bytes[index]);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  *Offset = Pointer24(bytes);
  // An empty pointer is reported with its own status, so a caller can tell an absent module from a
  // failed read. *Offset already holds the empty pointer value at this point and must not be used
  // as an address.
  if (IsEmptyPointer(*Offset)) {
    FlashTrace("Pointer for module %d is empty\n", Module);
    return HWX_STATUS_FLASH_REGION_EMPTY;
  }
  return HWX_STATUS_SUCCESS;
}

// The size is one byte in the base configuration module, counted in units of kModuleUnit bytes;
// the base module's own size is a constant.
HWX_STATUS _HwxBraskGetFlashModuleSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                       UINT32* Size) {
  const ModuleRow* row = RowOf(Module);
  if (row == nullptr || Size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (IsBase(Module)) {
    *Size = kBaseModuleSize;
    return HWX_STATUS_SUCCESS;
  }
  UINT8 units = 0;
  const HWX_STATUS status = hwxdev::HwxReadFlash8(Handle, row->SizeOffset, &units);
  // Neither 0 nor 0xFF, the value of erased flash, counts as a size, which leaves 1 to 254 units.
  if (units == 0 || units == 0xFF) {
    FlashTrace("Module %d size corrupted!\n", Module);
    return HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  if (status != HWX_STATUS_SUCCESS) return status;
  *Size = units * kModuleUnit;
  return HWX_STATUS_SUCCESS;
}

// Only bit 0 of the byte decides: 0x02 means bank A, 0x03 means bank B.
BOOLEAN _HwxBraskIsBankAActive(HWX_ADAPTER_HANDLE Handle) {
  UINT8 bankByte = 0;
  hwxdev::HwxReadFlash8(Handle, kActiveBankByte, &bankByte);
  return (bankByte & 1) == 0;
}

// Reads up to Size bytes from Offset within the module. A request running past the module's end is
// shortened and still succeeds, and the caller learns of it only from the trace. An Offset at or
// beyond the end is refused.
HWX_STATUS _HwxBraskReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                    UINT32 Offset, UINT8* Buffer, UINT32 Size) {
  UINT32 moduleSize = 0;
  if (Buffer == nullptr || RowOf(Module) == nullptr ||
      hwxdev::HwxGetFlashModuleSize(Handle, Module, &moduleSize) != HWX_STATUS_SUCCESS ||
      Offset >= moduleSize)
    return HWX_STATUS_INVALID_PARAMETER;
  // The fill covers the size originally requested, before it is shortened, so bytes beyond the
  // module's end read as 0xFF like erased flash.
  std::fill_n(Buffer, Size, UINT8{0xFF});
  // The sum is taken in 64 bits so that a large Size cannot wrap past the test. With a module of
  // 0x1000 bytes, Offset 0xF00 and Size 0x200, the end would be 0x1100, so Size becomes 0x100 and
  // the last 0x100 bytes of Buffer stay 0xFF. Offset is below moduleSize here, so the subtraction
  // cannot underflow.
  if (UINT64{Offset} + Size > moduleSize) {
    Size = moduleSize - Offset;
    FlashTrace(
        "Warning: Requested Offset+BufferSize overlaps module size.\nRead size reduced to %d\n",
        Size);
  }
  UINT32 address = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashModuleOffset(Handle, Module, &address);
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("Failed to obtain module offset for module %d\n", Module);
    FlashTrace("Error: _HwxBraskReadFlashModule returned %x\n", status);
    return status;
  }
  FlashTrace("Requested to read Module=%d of size=0x%X from offset=0x%X\n", Module, Size, Offset);
  UINT32 flashSize = 0;
  // The pointer and size come from flash contents and may describe a region beyond the device, so
  // the end is checked against the real flash size, again in 64 bits. An unknown flash size is
  // refused the same way.
  if (hwxdev::HwxGetFlashSize(Handle, &flashSize) != HWX_STATUS_SUCCESS ||
      UINT64{address} + Offset + Size > flashSize) {
    FlashTrace("Error: Requested read region overlaps flash size!\n");
    FlashTrace("Error: _HwxBraskReadFlashModule returned %x\n", HWX_STATUS_INVALID_PARAMETER);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // A request for no bytes succeeds without touching flash, but only after the module and offset
  // have passed the checks above.
  if (Size == 0) return HWX_STATUS_SUCCESS;
  status = _HwxBraskReadFlashData(Handle, address + Offset, Buffer, &Size, nullptr);
  if (status != HWX_STATUS_SUCCESS)
    FlashTrace("Error: _HwxBraskReadFlashModule returned %x\n", status);
  return status;
}

// Sums the module's checksum area byte by byte. The result covers this module alone; callers fold
// in the partner module where the base configuration and a bank share one checksum.
HWX_STATUS _HwxBraskCalculateModuleChecksumFromBuffer(HWX_ADAPTER_HANDLE Handle,
                                                      HWX_FLASH_MODULES Module, const UINT8* Buffer,
                                                      UINT32 Size, UINT16* Checksum) {
  UINT32 area = 0;
  const HWX_STATUS status = _HwxBraskGetModuleChecksumAreaSize(Handle, Module, &area);
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("Could not get checksum area size.\n");
    return status;
  }
  // Size may exceed the area, and the surplus is ignored; a shorter buffer is treated as a bad
  // image because the loop below reads the whole area.
  if (Buffer == nullptr || Size < area) {
    FlashTrace("Buffer too small.\n");
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  // RowOf cannot return null here, since the area size query above fails for a module without a
  // row.
  const ModuleRow& row = *RowOf(Module);
  // The sum and the subtraction of kChecksumBase both wrap at 16 bits. Where a row has OwnChecksum
  // set, the two bytes of the stored checksum are left out, as the result is compared with them;
  // otherwise every byte of the area counts.
  UINT16 sum = 0;
  for (UINT32 index = 0; index < area; ++index)
    if (!row.OwnChecksum || (index != row.ChecksumOffset && index != row.ChecksumOffset + 1))
      sum = static_cast<UINT16>(sum + Buffer[index]);
  *Checksum = static_cast<UINT16>(sum - kChecksumBase);
  return HWX_STATUS_SUCCESS;
}

// For the base module the partner is whichever bank is active; for a bank it is the base module,
// whether or not that bank is active. Other modules return their own sum. If the partner's sum
// fails, *Checksum is left with the uncombined value, so it is valid only on success.
HWX_STATUS _HwxBraskGetModuleChecksum(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                      UINT16* Checksum) {
  HWX_STATUS status = OwnChecksum(Handle, Module, Checksum);
  if (status != HWX_STATUS_SUCCESS || !(IsBase(Module) || IsBank(Module))) return status;
  // The base checksum covers the active bank too.
  UINT16 other = 0;
  status = OwnChecksum(
      Handle, IsBase(Module) ? ActiveBank(Handle) : HWX_FLASH_MODULE_BASE_CONFIGURATION, &other);
  if (status == HWX_STATUS_SUCCESS) *Checksum = Combined(*Checksum, other);
  return status;
}

// Recomputes each checksum from flash and compares it with the word stored in the module, stopping
// at the first failure. The banks are not listed because the active one is already folded into the
// base module's checksum.
HWX_STATUS _HwxBraskValidateNvmChecksums(HWX_ADAPTER_HANDLE Handle) {
  for (const HWX_FLASH_MODULES module :
       {HWX_FLASH_MODULE_BASE_CONFIGURATION, HWX_FLASH_MODULE_SERIAL_NUMBERS,
        HWX_FLASH_MODULE_EMBERFOLD_CONFIG}) {
    UINT16 computed = 0;
    UINT32 address = 0;
    HWX_STATUS status = Traced(_HwxBraskGetModuleChecksum(Handle, module, &computed),
                               "Error getting module %d checksum.\n", module);
    if (status != HWX_STATUS_SUCCESS) return status;
    status = Traced(hwxdev::HwxGetFlashModuleOffset(Handle, module, &address),
                    "Error getting module %d offset.\n", module);
    if (status != HWX_STATUS_SUCCESS) return status;
    UINT16 stored = 0;
    // The checksum offset is relative to the module, so the module's flash address has to be
    // added.
    status =
        hwxdev::HwxReadFlash16(Handle, address + _HwxBraskGetModuleChecksumOffset(module), &stored);
    if (status != HWX_STATUS_SUCCESS) return status;
    if (stored != computed) {
      FlashTrace("Checksum verification for module %d failed.\n", module);
      return HWX_STATUS_FLASH_IMAGE_BAD;
    }
  }
  return HWX_STATUS_SUCCESS;
}

// Version must have room for kVersionLength characters. The fields are printed in hexadecimal from
// bits 16-23, 24-31 and 8-11: a dword of 0x12345678 gives "34.12.6".
HWX_STATUS _HwxBraskGetEepromVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version) {
  UINT32 dword = 0;
  const HWX_STATUS status = hwxdev::HwxReadFlash32(Handle, kVersionAddress, &dword);
  if (status != HWX_STATUS_SUCCESS) return status;
  snprintf(Version, kVersionLength, "%.02x.%02x.%.01x", dword >> 16 & 0xFF, dword >> 24,
           dword >> 8 & 0xF);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskReadReltagId(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagId) {
  const HWX_STATUS status = hwxdev::HwxReadFlash32(Handle, kReltagAddress, ReltagId);
  // On failure the output is set to kBadReltag, so a caller that looks only at the value does not
  // take leftover data for an identifier.
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("%s: Error reading ReltagId: 0x%08x\n", __func__, status);
    *ReltagId = kBadReltag;
  }
  return status;
}

HWX_STATUS _HwxBraskWriteReltagId(HWX_ADAPTER_HANDLE Handle, UINT32 ReltagId) {
  const HWX_STATUS status = hwxdev::HwxWriteFlash32(Handle, kReltagAddress, ReltagId);
  if (status != HWX_STATUS_SUCCESS)
    FlashTrace("%s: Error writing ReltagId: 0x%08x\n", __func__, status);
  return status;
}

HWX_STATUS _HwxBraskGetOriginalReltagIdOffset(UINT32* Offset) {
  *Offset = kReltagAddress;
  return HWX_STATUS_SUCCESS;
}

// The image counterpart of _HwxBraskGetFlashModuleSize: the same size byte and the same limits,
// but taken from the base configuration module at the start of Image. The base module's size is
// constant, so it is answered even without an image.
HWX_STATUS _HwxBraskGetFlashModuleSizeFromBuffer(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES Module,
                                                 UINT8* Image, UINT32 ImageSize, UINT32* Size) {
  const ModuleRow* row = RowOf(Module);
  if (row == nullptr || Size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (IsBase(Module)) {
    *Size = kBaseModuleSize;
    return HWX_STATUS_SUCCESS;
  }
  if (Image == nullptr) return HWX_STATUS_RESOURCE_UNAVAILABLE;
  // The size byte must lie inside both the supplied image and the base configuration module. This
  // also keeps the index below within Image.
  if (std::min(ImageSize, kBaseModuleSize) <= row->SizeOffset) {
    FlashTrace("Module size offset is higher than Base Configuration module size!\n");
    return HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  const UINT8 units = Image[row->SizeOffset];
  if (units == 0 || units == 0xFF) {
    FlashTrace("Module size value in Base Configuration module is corrupted!\n");
    return HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  *Size = units * kModuleUnit;
  return HWX_STATUS_SUCCESS;
}

namespace {

// Finds a module inside an image. Nothing is copied: *moduleBytes points into the caller's image
// and is valid only as long as that buffer. Once the arguments and image size are accepted,
// *moduleBytes is null on every failure.
HWX_STATUS LocateInImage(Handle handle, HWX_FLASH_MODULES module, UINT8* image, UINT32 imageSize,
                         UINT8** moduleBytes, UINT32* moduleSize) {
  const ModuleRow* row = RowOf(module);
  if (image == nullptr || moduleBytes == nullptr || moduleSize == nullptr || row == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  if (imageSize < kBaseModuleSize) {
    FlashTrace("Given image is too small!\n");
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  *moduleBytes = nullptr;
  UINT32 size = 0;
  HWX_STATUS status =
      hwxdev::HwxGetFlashModuleSizeFromBuffer(handle, module, image, imageSize, &size);
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("Failed to get module %d from buffer!\n", module);
    return status;
  }
  if (IsBase(module)) {
    *moduleBytes = image;
    *moduleSize = kBaseModuleSize;
    return HWX_STATUS_SUCCESS;
  }
  const UINT32 pointer = Pointer24(image + row->PointerOffset);
  // A module the image does not carry is reported separately from a damaged image, which lets
  // _HwxBraskVerifyNvmModule trace it as a warning.
  if (IsEmptyPointer(pointer)) {
    *moduleSize = 0;
    FlashTrace("Pointer for module %d is empty\n", module);
    return HWX_STATUS_FLASH_REGION_EMPTY;
  }
  // The end is computed in 64 bits, and a module that ends exactly at the end of the image still
  // fits.
  if (UINT64{pointer} + size <= imageSize) {
    *moduleBytes = image + pointer;
    *moduleSize = size;
    return HWX_STATUS_SUCCESS;
  }
  // Bank B alone may be cut short by the end of the image. With an image of 0x100000 bytes, a
  // pointer of 0xC0000 and a size of 0x60000, the end would be 0x120000, so the caller gets the
  // 0x40000 bytes present. Any other module in that position, or a bank B starting at or past the
  // end, is a bad image.
  if (module == HWX_FLASH_MODULE_BANK_B && pointer < imageSize) {
    *moduleBytes = image + pointer;
    *moduleSize = imageSize - pointer;
    return HWX_STATUS_SUCCESS;
  }
  *moduleSize = 0;
  FlashTrace("Corrupted image detected! ModuleOffset + ModuleSize exceeds buffer size\n");
  return HWX_STATUS_FLASH_IMAGE_BAD;
}

}  // namespace

HWX_STATUS _HwxBraskGetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                            UINT8* Image, UINT32 ImageSize, UINT8** ModuleBytes,
                                            UINT32* ModuleSize) {
  const HWX_STATUS status =
      LocateInImage(Handle, Module, Image, ImageSize, ModuleBytes, ModuleSize);
  if (status != HWX_STATUS_SUCCESS)
    FlashTrace("Error: _HwxBraskGetModuleFromComboImage returned %x\n", status);
  return status;
}

// Checks an image on its own, without comparing it with flash contents. The serial number module
// is not checked here, unlike in _HwxBraskValidateNvmChecksums.
HWX_STATUS _HwxBraskVerifyNvmFileImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize) {
  if (Image == nullptr || ImageSize <= kActiveBankByte) return HWX_STATUS_FLASH_IMAGE_BAD;
  // The base checksum below is always combined with bank A, so an image that marks bank B as
  // active is turned away first.
  if (Image[kActiveBankByte] & 1) {
    FlashTrace("Error: Images with active bank B are not supported\n");
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  for (const HWX_FLASH_MODULES module :
       {HWX_FLASH_MODULE_BASE_CONFIGURATION, HWX_FLASH_MODULE_EMBERFOLD_CONFIG}) {
    UINT8* bytes = nullptr;
    UINT32 size = 0;
    HWX_STATUS status =
        hwxdev::HwxGetModuleFromComboImage(Handle, module, Image, ImageSize, &bytes, &size);
    if (status != HWX_STATUS_SUCCESS) {
      FlashTrace("Error: Problem getting module %x from file\n", module);
      return status;
    }
    UINT16 checksum = 0;
    status = _HwxBraskCalculateModuleChecksumFromBuffer(Handle, module, bytes, size, &checksum);
    // The stored base checksum covers bank A as well, so both sums are needed before comparing. If
    // bank A cannot be located or summed, the combined value is meaningless, and the status test
    // that follows discards it.
    if (status == HWX_STATUS_SUCCESS && IsBase(module)) {
      UINT8* bank = nullptr;
      UINT32 bankSize = 0;
      UINT16 bankChecksum = 0;
      status = hwxdev::HwxGetModuleFromComboImage(Handle, HWX_FLASH_MODULE_BANK_A, Image, ImageSize,
                                                  &bank, &bankSize);
      if (status == HWX_STATUS_SUCCESS)
        status = _HwxBraskCalculateModuleChecksumFromBuffer(Handle, HWX_FLASH_MODULE_BANK_A, bank,
                                                            bankSize, &bankChecksum);
      checksum = Combined(checksum, bankChecksum);
    }
    if (status != HWX_STATUS_SUCCESS) {
      FlashTrace("Failed to calculate checksum.\n");
      return status;
    }
    if (StoredWord(bytes + _HwxBraskGetModuleChecksumOffset(module)) != checksum) {
      FlashTrace("Module %x checksum verification in NVM file failed.\n", module);
      return HWX_STATUS_FLASH_IMAGE_BAD;
    }
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxBraskValidateImageForUpdate(HWX_ADAPTER_HANDLE Handle, UINT32, UINT8* Image,
                                           UINT32 ImageSize) {
  return _HwxBraskVerifyNvmFileImage(Handle, Image, ImageSize);
}

// Compares no further than the bytes read from flash: an image module
// longer than the flash module fails at the flash module's end.
HWX_STATUS _HwxBraskVerifyNvmModule(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                    HWX_FLASH_MODULES Module, UINT32* FailOffset,
                                    HWX_WRITE_FLASH_CALLBACK) {
  if (FailOffset == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // BANK_AB is replaced by the active bank before the row lookup, so the size, the image data and
  // the skipped offsets all belong to the bank actually compared.
  if (Module == HWX_FLASH_MODULE_BANK_AB) {
    Module = ActiveBank(Handle);
    FlashTrace("%s: Warning - verification will be done on currently active module Bank %s\n",
               __func__, Module == HWX_FLASH_MODULE_BANK_A ? "A" : "B");
  }
  const ModuleRow* row = RowOf(Module);
  UINT32 flashSize = 0;
  HWX_STATUS status = row != nullptr ? hwxdev::HwxGetFlashModuleSize(Handle, Module, &flashSize)
                                     : HWX_STATUS_INVALID_PARAMETER;
  if (status != HWX_STATUS_SUCCESS) return status;
  std::unique_ptr<UINT8[]> flash = ModuleMemory(flashSize);
  if (!flash) {
    FlashTrace("%s: Error 0x%X - memory allocation failed for module %d\n", __func__,
               HWX_STATUS_RESOURCE_ALLOCATION_FAILED, Module);
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  UINT8* bytes = nullptr;
  UINT32 size = 0;
  status = hwxdev::HwxGetModuleFromComboImage(Handle, Module, Image, ImageSize, &bytes, &size);
  // An empty module in the image is traced as a warning, yet the status is still returned, so
  // _HwxBraskVerifyNvm stops on it too.
  if (status == HWX_STATUS_FLASH_REGION_EMPTY) {
    FlashTrace("%s: Warning 0x%X - Module %d is empty\n", __func__, status, Module);
    return status;
  }
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("%s: Error 0x%X - get module %d form NVM Image failed\n", __func__, status, Module);
    return status;
  }
  status = hwxdev::HwxReadFlashModule(Handle, Module, 0, flash.get(), flashSize);
  if (status != HWX_STATUS_SUCCESS) {
    FlashTrace("%s: Error 0x%X - read module %d failed\n", __func__, status, Module);
    return status;
  }
  // The image's length sets the range. If the flash module has 0x2000 bytes and the image's has
  // 0x1800, the last 0x800 bytes of flash are not compared.
  for (UINT32 offset = 0; offset < size; ++offset) {
    // Offsets the module's row excludes may differ between image and device without failing.
    // *FailOffset, set at the first real difference, counts from the start of the module, not of
    // the flash.
    if (IsSkipped(*row, offset)) continue;
    if (offset < flashSize && bytes[offset] == flash[offset]) continue;
    *FailOffset = offset;
    FlashTrace("%s: Error 0x%X - module %d verification failed on offset 0x%X\n", __func__,
               HWX_STATUS_FLASH_IMAGE_BAD, Module, offset);
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  return HWX_STATUS_SUCCESS;
}

// Verifies the modules in a fixed order and stops at the first failure. FailModule and Callback
// may be null; FailOffset may not, since the per-module check refuses a null one.
HWX_STATUS _HwxBraskVerifyNvm(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                              HWX_FLASH_MODULES* FailModule, UINT32* FailOffset,
                              HWX_WRITE_FLASH_CALLBACK Callback) {
  // Each number is the progress passed to Callback once that module has matched, so 100 is
  // reported only after bank A passes.
  constexpr Step kSteps[] = {{HWX_FLASH_MODULE_BASE_CONFIGURATION, 20},
                             {HWX_FLASH_MODULE_SERIAL_NUMBERS, 40},
                             {HWX_FLASH_MODULE_EMBERFOLD_CONFIG, 60},
                             {HWX_FLASH_MODULE_BANK_A, 100}};
  for (const Step& step : kSteps) {
    // The active bank is tested only when bank A's turn comes, after the three other modules have
    // matched. This failure leaves *FailModule and *FailOffset unset.
    if (step.Module == HWX_FLASH_MODULE_BANK_A && !_HwxBraskIsBankAActive(Handle)) {
      FlashTrace("%s: Bank B cannot be active on properly configured device\n", __func__);
      return HWX_STATUS_FLASH_IMAGE_BAD;
    }
    const HWX_STATUS status =
        _HwxBraskVerifyNvmModule(Handle, Image, ImageSize, step.Module, FailOffset, nullptr);
    // *FailOffset is meaningful only when the contents differed. A module that could not be read
    // or located also ends here, with *FailModule set but no offset written.
    if (status != HWX_STATUS_SUCCESS) {
      if (FailModule != nullptr) *FailModule = step.Module;
      FlashTrace("%s: Error 0x%X - module %d verification failed\n", __func__, status, step.Module);
      return status;
    }
    if (Callback != nullptr) Callback(step.Progress);
  }
  return HWX_STATUS_SUCCESS;
}
