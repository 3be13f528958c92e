// The T314's and the T315 family's flash modules, combo images and image
// validation.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxos.h"
#include "hwx/hwxphynvm.h"
#include "hwxflash.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_eeprom.h"
#include "module3/merx_flash.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "module3/merx_t315.h"
#include "module3/module3.h"
#include "slots_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// These unit constants feed the size tables below: a shadow-RAM bank of 4 * kKilobyte is 0x1000
// bytes, the same as k4K.
constexpr UINT32 kKilobyte = 0x400;
constexpr UINT32 k4K = 0x1000;
// A pointer or size word with all bits set is what erased storage reads as, so it is treated as no
// value at all.
constexpr UINT16 kCorruptedPointer = 0xFFFF;
// T314: the second shadow-RAM bank is the active one.
constexpr UINT32 kSecondBankOffset = 0x1000;
// _HwxT314GetFlashVerifyStartOffset adds this to the caller's start, so a comparison begins behind
// the shadow-RAM banks.
constexpr UINT32 kVerifySkippedBytes = 0x2000;  // both T314 banks
// PHY firmware: a module holds at least the bytes of its version.
constexpr UINT32 kPhyFirmwareMinimum = MERX_PHY_FW_MODULE_VERSION + 2;
// The callers of _HwxT315GetFirmwareVersion must supply a buffer of at least this many characters,
// because every snprintf there is given this limit and not the real buffer size.
constexpr UINT32 kVersionText = 64;
// When _HwxT315GetNvmUpdateBehavior returns this value, Passes accepts an image whose security
// revision is below the installed one.
constexpr UINT8 kLowerRevisionsPass = 3;
// The modules that whole-image writes and validation consider.
constexpr UINT32 kFirstImageModule = 1;
// The range is inclusive and is walked by number. Ids in it that the device does not support are
// filtered out by IsSupported, so a gap in the enumeration does no harm.
constexpr UINT32 kLastImageModule = 21;
// The PHY-image reload (T314).
constexpr UINT32 kPhyDevice = MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE;
// _HwxT314ReloadPhyImage blocks its caller for this long on each call.
constexpr UINT32 kPhyReloadMilliseconds = 1000;
// The trace of the shadow-RAM part of a shared image.
constexpr UINT32 kNvmImageMask = HWX_DEBUG_MASK_EEPROM | HWX_DEBUG_MASK_FLASH;

// What tells the generations apart.
struct PointerRow {
  // PointerWord returns the first row that matches, so a module must appear only once in a table.
  HWX_FLASH_MODULES module;
  // An index into the NVM counted in 16-bit words, not bytes. Zero means that the module has no
  // pointer.
  UINT8 word;
};
// A module's size in bytes; 0: the free area's size (T315 family).
struct SizeRow {
  // A module missing from the size table makes ModuleSize and ModuleSizeFromImage fail with an
  // invalid parameter, apart from the T315 free area, which FixedSize handles itself.
  HWX_FLASH_MODULES module;
  UINT32 bytes;
};
// The shared functions take their differences from this record and also compare its address with
// &kT314 or &kT315. It must therefore be passed by reference: a copy would match neither address
// and would silently take the wrong branch.
struct Generation {
  // TraceFailure joins this prefix to an operation name, for example "_HwxT314" and
  // "WriteFlashModule".
  const char* prefix;  // of the traced function names
  std::array<PointerRow, 5> pointers;
  std::array<SizeRow, 5> sizes;
  // The length of one shadow-RAM bank and also the offset of the second bank, since BankOf looks
  // at 0 and at this value.
  UINT32 bankBytes;
  // In both tables this is twice bankBytes, so an image that passes the check in FindModule has
  // room for both banks.
  UINT32 smallestImage;
  // If true, a pointer word of 0 counts as corrupted in DecodePointer as well as 0xFFFF; if false,
  // 0 decodes to offset 0.
  bool zeroPointerCorrupted;
};

// Every size here is non-zero, so T314 sizes never come from the free-area size word. The option
// ROM's 512 KB is an upper limit that ShortenedOptionRom may cut down.
constexpr Generation kT314 = {"_HwxT314",
                              {{{HWX_FLASH_MODULE_OPTION_ROM, MERX_NVM_OPTION_ROM_PTR},
                                {HWX_FLASH_MODULE_PHY_FW, MERX_NVM_PHY_FW_PTR},
                                {HWX_FLASH_MODULE_OBK_IMAGE, MERX_FW_PTR},
                                {HWX_FLASH_MODULE_1ST_FREE_AREA, MERX_NVM_FREE_AREA_PTR_T314},
                                {HWX_FLASH_MODULE_SHADOW_RAM, 0}}},
                              {{{HWX_FLASH_MODULE_SHADOW_RAM, 4 * kKilobyte},
                                {HWX_FLASH_MODULE_OPTION_ROM, 512 * kKilobyte},
                                {HWX_FLASH_MODULE_PHY_FW, 256 * kKilobyte},
                                {HWX_FLASH_MODULE_OBK_IMAGE, 256 * kKilobyte},
                                {HWX_FLASH_MODULE_1ST_FREE_AREA, 256 * kKilobyte}}},
                              4 * kKilobyte,
                              8 * kKilobyte,
                              true};
// The PHY configuration and the first free area share one pointer word. The modules with size 0
// take the size of the free area, which is also where WriteT315Module puts new data.
constexpr Generation kT315 = {"_HwxT315",
                              {{{HWX_FLASH_MODULE_OPTION_ROM, MERX_NVM_OPTION_ROM_PTR},
                                {HWX_FLASH_MODULE_PHY_FW, MERX_NVM_PHY_FW_PTR},
                                {HWX_FLASH_MODULE_OBK_IMAGE, MERX_NVM_FIRMWARE_IMAGE_PTR},
                                {HWX_FLASH_MODULE_PHY_CONFIG, MERX_NVM_FREE_AREA_PTR},
                                {HWX_FLASH_MODULE_1ST_FREE_AREA, MERX_NVM_FREE_AREA_PTR}}},
                              {{{HWX_FLASH_MODULE_SHADOW_RAM, 16 * kKilobyte},
                                {HWX_FLASH_MODULE_PHY_CONFIG, 8 * kKilobyte},
                                {HWX_FLASH_MODULE_OPTION_ROM, 0},
                                {HWX_FLASH_MODULE_PHY_FW, 0},
                                {HWX_FLASH_MODULE_OBK_IMAGE, 0}}},
                              16 * kKilobyte,
                              0x8000,
                              false};

// Returns one of the two static records by reference, which is what the address comparisons
// elsewhere depend on.
const Generation& GenerationOf(HWX_ADAPTER_HANDLE handle) {
  return MerxIsT315Family(handle->HwxMacType) ? kT315 : kT314;
}

// The module's pointer word; nothing for a module without one (the T314's
// shadow RAM row only marks the end of its table).
std::optional<UINT8> PointerWord(const Generation& generation, HWX_FLASH_MODULES module) {
  // The test for a non-zero word makes the T314's shadow RAM come back as nothing, so a caller
  // must deal with that module before it dereferences the result.
  for (const PointerRow& row : generation.pointers)
    if (row.module == module && row.word != 0) return row.word;
  return std::nullopt;
}

// The module's fixed size; 0 for a size the free area gives; nothing for a
// module without a size. The T315's free area is its own size.
std::optional<UINT32> FixedSize(const Generation& generation, HWX_FLASH_MODULES module) {
  // The result 0 is a present value and differs from nullopt: 0 tells the caller to read the
  // free-area size word, while nullopt makes it reject the module.
  if (&generation == &kT315 && module == HWX_FLASH_MODULE_1ST_FREE_AREA) return 0;
  for (const SizeRow& row : generation.sizes)
    if (row.module == module) return row.bytes;
  return std::nullopt;
}

// Turns a pointer word into a byte offset. With the 4K flag set, the remaining bits count 4 KB
// blocks, so a remainder of 0x40 gives 0x40 * 0x1000 = 0x40000; without the flag the word is the
// offset as it stands.
std::optional<UINT32> DecodePointer(const Generation& generation, UINT16 word) {
  // This test must come before the flag test, because 0xFFFF also has the flag bit set and would
  // otherwise decode to a large but plausible offset.
  if (word == kCorruptedPointer || (generation.zeroPointerCorrupted && word == 0))
    return std::nullopt;
  // The multiplication is done in 32 bits. Even 0xFFFF blocks give 0xFFFF000, so it cannot
  // overflow.
  if ((word & MERX_NVM_MODULE_PTR_IN_4K) != 0)
    return UINT32{static_cast<UINT16>(word & ~MERX_NVM_MODULE_PTR_IN_4K)} * k4K;
  return word;
}

// Success is silent, so callers can pass every status through here without testing it first.
void TraceFailure(const Generation& generation, const char* operation, HWX_STATUS status) {
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Error: %s%s returned %x\n", generation.prefix,
                        operation, status);
}

// The index counts words, so word 3 is read from bytes 6 and 7, low byte first: bytes 0x34, 0x12
// give 0x1234. Nothing is checked against the image's end here; callers compare word * 2 + 2 with
// the size beforehand.
UINT16 ImageWord(const UINT8* bytes, UINT32 word) {
  return static_cast<UINT16>(bytes[2 * word] | bytes[2 * word + 1] << 8);
}

// A shadow-RAM bank starts with a control word whose bits 6-7 read 01.
bool ValidBank(const UINT8* bank) {
  // Both valid bits are compared, not just tested for non-zero, so an erased bank with both bits
  // set is not taken as valid.
  return (ImageWord(bank, MERX_NVM_CONTROL_WORD) & MERX_NVM_BANK_VALID_MASK) == MERX_NVM_BANK_VALID;
}

// A combo image as the module lookups see it: the T315EM_a's leading block
// skipped.
struct Image {
  // Points into the caller's buffer and owns nothing, so module pointers derived from it live only
  // as long as that buffer.
  UINT8* bytes;
  UINT32 size;
};

// On a T315EM_a, an image that does not start with a valid bank is taken to have a 4 KB block in
// front, and the view moves past it. Offsets found later are relative to the moved start, not to
// the caller's buffer.
std::optional<Image> UsableImage(HWX_ADAPTER_HANDLE handle, UINT8* bytes, UINT32 size) {
  // An empty image is passed on unchanged, so that ValidBank does not read from it; the size
  // checks of the callers then reject it.
  if (handle->HwxMacType != HWX_MAC_TYPE_MERX_T315EM_A || size == 0 || ValidBank(bytes))
    return Image{bytes, size};
  // Without this test the subtraction below would wrap around to a huge size.
  if (size < k4K) return std::nullopt;
  return Image{bytes + k4K, size - k4K};
}

// The valid shadow-RAM bank of the image: the first, else the second.
std::optional<UINT32> BankOf(const Generation& generation, const Image& image) {
  // The size is checked before ValidBank reads the bank. For the T315 family the second bank at
  // 0x4000 is considered only if the image has at least 0x8000 bytes, and only if the first bank
  // is not valid.
  for (const UINT32 bank : {0u, generation.bankBytes})
    if (UINT64{bank} + generation.bankBytes <= image.size && ValidBank(image.bytes + bank))
      return bank;
  return std::nullopt;
}

// The T315 family's free-area size from a shadow-RAM word.
HWX_STATUS FreeAreaBytes(UINT16 word, const char* message, UINT32* size) {
  // Both 0 and 0xFFFF are refused, and the caller's size is left untouched. Otherwise the word
  // counts 4 KB blocks: 0x80 gives 0x80000 bytes.
  if (word == 0 || word == kCorruptedPointer) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, message);
    return HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  *size = UINT32{word} * k4K;
  return HWX_STATUS_SUCCESS;
}

// The question goes through the device layer, so the answer depends on the adapter. For the option
// ROM of the T315 and T316 the support functions below read the pointer from the NVM each time.
bool IsSupported(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module) {
  return hwxdev::HwxIsFlashModuleSupported(handle, module) != FALSE;
}

// Flash bytes, through the generation's reads: the T314's window, the T315
// family's firmware (whole dwords by command, the last 1-3 bytes one by one).
HWX_STATUS ReadFlash(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 size, UINT8* buffer) {
  // Both paths take an absolute flash offset in bytes, so the caller has already added the
  // module's start.
  if (!MerxIsT315Family(handle->HwxMacType))
    return HwxMemReadFlashData(handle, offset, size, buffer, nullptr);
  return _HwxMerxHostIfReadFlashBytes(handle, offset, size, buffer);
}

// ---------------------------------------------------------------------------
// Offsets, sizes, combo images.

HWX_STATUS ModuleOffset(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT32* offset) {
  if (offset == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const Generation& generation = GenerationOf(handle);
  if (module == HWX_FLASH_MODULE_SHADOW_RAM) {
    // The && keeps the register from being read on the T315 family, for which the shadow RAM
    // always starts at 0.
    const bool second = &generation == &kT314 &&
                        (_HwxReadMacReg(handle, merx_mval(_HwxMerxHw(handle), MERX_MVALS_EEC)) &
                         MERX_EEC_SEC1VAL) != 0;
    *offset = second ? kSecondBankOffset : 0;
    return HWX_STATUS_SUCCESS;
  }
  const std::optional<UINT8> pointer = PointerWord(generation, module);
  // Reached for a module that has no row in the generation's table, for example the PHY
  // configuration on a T314.
  if (!pointer) return HWX_STATUS_INVALID_PARAMETER;
  UINT16 word = 0;
  const HWX_STATUS read = hwxdev::HwxReadEeprom16(handle, *pointer, &word);
  if (read != HWX_STATUS_SUCCESS) return read;
  // A word that fails to decode is reported with its own status, which
  // _HwxT314WriteSharedFlashImageEx uses to recognise a flash without a usable firmware pointer.
  const std::optional<UINT32> decoded = DecodePointer(generation, word);
  if (!decoded) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Shadow RAM pointer corrupted!\n");
    return HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED;
  }
  *offset = *decoded;
  return HWX_STATUS_SUCCESS;
}

// The T314's option ROM ends at the end of what holds it.
UINT32 ShortenedOptionRom(UINT32 size, UINT32 offset, UINT32 end) {
  // The sum is formed in 64 bits, so that a high offset cannot wrap and appear to fit.
  if (UINT64{offset} + size <= end) return size;
  // For size 0x80000 at offset 0x60000 and an end of 0x80000, the result is 0x20000. An offset at
  // or behind the end gives 0 and not a wrapped difference.
  const UINT32 shortened = end > offset ? end - offset : 0;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Warning! OROM size decreased to 0x%x", shortened);
  return shortened;
}

// Gives the size of a module as the device has it, by one of three ways: the fixed table size, the
// T314 option ROM cut at the end of the flash, or the T315 family's free-area size word.
HWX_STATUS ModuleSize(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT32* size) {
  const Generation& generation = GenerationOf(handle);
  const std::optional<UINT32> fixed = FixedSize(generation, module);
  if (size == nullptr || !fixed) return HWX_STATUS_INVALID_PARAMETER;
  // The T314 option ROM is held back here although it has a table size, since that size may reach
  // past the end of the flash.
  if (*fixed != 0 && !(&generation == &kT314 && module == HWX_FLASH_MODULE_OPTION_ROM)) {
    *size = *fixed;
    return HWX_STATUS_SUCCESS;
  }
  // Only the T314 option ROM gets this far with a non-zero size. Its start and the flash size are
  // both needed before it can be cut.
  if (*fixed != 0) {
    UINT32 offset = 0;
    UINT32 flash = 0;
    HWX_STATUS status = ModuleOffset(handle, module, &offset);
    if (status == HWX_STATUS_SUCCESS) status = hwxdev::HwxGetFlashSize(handle, &flash);
    if (status == HWX_STATUS_SUCCESS) *size = ShortenedOptionRom(*fixed, offset, flash);
    return status;
  }
  UINT16 word = 0;
  const HWX_STATUS read = hwxdev::HwxReadEeprom16(handle, MERX_NVM_FREE_AREA_SIZE, &word);
  if (read != HWX_STATUS_SUCCESS) return read;
  // What is left is a T315-family module whose size is that of the free area, counted in 4 KB
  // blocks.
  return FreeAreaBytes(word, "Shadow RAM FPA size corrupted!\n", size);
}

HWX_STATUS ModuleSizeFromImage(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module,
                               const Image& image, UINT32* size) {
  const Generation& generation = GenerationOf(handle);
  const std::optional<UINT32> fixed = FixedSize(generation, module);
  if (size == nullptr || !fixed) return HWX_STATUS_INVALID_PARAMETER;
  // The T314 starts from the size the device reports. Only the option ROM is then measured again,
  // against the end of the image and from the image's own pointer.
  if (&generation == &kT314) {
    const HWX_STATUS status = ModuleSize(handle, module, size);
    if (status != HWX_STATUS_SUCCESS || module != HWX_FLASH_MODULE_OPTION_ROM) return status;
    const std::optional<UINT32> bank = BankOf(generation, image);
    // The bank is a byte offset and the pointer an index of words, hence the division: the second
    // bank at 0x1000 begins at word 0x800. With no valid bank the lookup falls back to the first.
    const UINT32 word = bank.value_or(0) / 2 + *PointerWord(generation, module);
    // Makes sure that both bytes of the pointer word lie in the image before ImageWord reads them.
    if (UINT64{word} * 2 + 2 > image.size) return HWX_STATUS_FLASH_IMAGE_BAD;
    const std::optional<UINT32> offset = DecodePointer(generation, ImageWord(image.bytes, word));
    // If the image's pointer does not decode, the size found from the device stays as the result.
    if (offset) *size = ShortenedOptionRom(*fixed, *offset, image.size);
    return HWX_STATUS_SUCCESS;
  }
  if (*fixed != 0) {
    *size = *fixed;
    return HWX_STATUS_SUCCESS;
  }
  // Word 65 of the bank the image's modules are found by.
  const UINT32 word = BankOf(generation, image).value_or(0) / 2 + MERX_NVM_FREE_AREA_SIZE;
  // The image may be shorter than a bank here, since this function can be called without the
  // minimum size check of FindModule.
  if (UINT64{word} * 2 + 2 > image.size) return HWX_STATUS_FLASH_IMAGE_BAD;
  return FreeAreaBytes(ImageWord(image.bytes, word), "Shadow RAM FPA size offset corrupted!\n",
                       size);
}

// Locates a module inside a combo image and returns a pointer into the caller's buffer; nothing is
// copied. The checks run from the whole to the part: image view, size, minimum length, valid bank,
// pointer word, and at last the module's end.
HWX_STATUS FindModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT8* combo,
                      UINT32 comboSize, UINT8** moduleBuffer, UINT32* moduleSize) {
  const Generation& generation = GenerationOf(handle);
  // Support is asked of the device, so an image's module is refused if this adapter does not use
  // it, even when the image contains it.
  if (combo == nullptr || moduleBuffer == nullptr || moduleSize == nullptr ||
      !IsSupported(handle, module))
    return HWX_STATUS_INVALID_PARAMETER;
  const std::optional<Image> image = UsableImage(handle, combo, comboSize);
  if (!image) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  // The T314 takes the device's size even for a module in an image, while the T315 family reads
  // the free-area size from the image itself.
  const HWX_STATUS sized = &generation == &kT314
                               ? ModuleSize(handle, module, &size)
                               : ModuleSizeFromImage(handle, module, *image, &size);
  if (sized != HWX_STATUS_SUCCESS) return sized;
  // Once this has passed, BankOf can fail only because neither control word is valid, not because
  // the image is too short for the banks.
  if (image->size < generation.smallestImage) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Given image is too small!\n");
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  const std::optional<UINT32> bank = BankOf(generation, *image);
  if (!bank) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "No valid Shadow RAM bank found in image!\n");
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  // The shadow RAM is the bank itself and has no pointer to follow. It must leave here, because
  // the dereference of PointerWord below needs a module with a pointer.
  if (module == HWX_FLASH_MODULE_SHADOW_RAM) {
    *moduleBuffer = image->bytes + *bank;
    *moduleSize = size;
    return HWX_STATUS_SUCCESS;
  }
  // On the T315 family a bit in the bank can declare the option ROM absent whatever its pointer
  // says. The status is that of an empty region, which whole-image writes and validation skip.
  if (&generation == &kT315 && module == HWX_FLASH_MODULE_OPTION_ROM &&
      (image->bytes[*bank + MERX_NVM_OPTION_ROM_ABSENT_BYTE] & MERX_NVM_OPTION_ROM_ABSENT) != 0)
    return HWX_STATUS_FLASH_REGION_EMPTY;
  // The PHY configuration's pointer is read from the image's start.
  const UINT32 base = module == HWX_FLASH_MODULE_PHY_CONFIG ? 0 : *bank;
  const UINT32 word = base / 2 + *PointerWord(generation, module);
  if (UINT64{word} * 2 + 2 > image->size) return HWX_STATUS_FLASH_IMAGE_BAD;
  const UINT16 pointer = ImageWord(image->bytes, word);
  // Here 0 means empty on both generations, although DecodePointer accepts 0 for the T315 family.
  // The two values refused here are also the only ones DecodePointer rejects, which is why its
  // result can be dereferenced below.
  if (pointer == 0 || pointer == kCorruptedPointer) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Pointer for module %d is empty\n",
                        static_cast<int>(module));
    *moduleSize = 0;
    return HWX_STATUS_FLASH_REGION_EMPTY;
  }
  const UINT32 offset = *DecodePointer(generation, pointer);
  // The sum is taken in 64 bits to keep it from wrapping. A module that ends exactly at the
  // image's end passes.
  if (UINT64{offset} + size > image->size) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                        "Corrupted image detected!\nModuleOffset + ModuleSize exceeds buffer "
                        "size\n");
    *moduleSize = 0;
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  // An erased byte at the start marks a PHY configuration that was not filled in. The read stays
  // in the image because the range check above has passed and this module's size is 8 KB.
  if (module == HWX_FLASH_MODULE_PHY_CONFIG && image->bytes[offset] == 0xFF)
    return HWX_STATUS_FLASH_REGION_EMPTY;
  *moduleBuffer = image->bytes + offset;
  *moduleSize = size;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS ModuleFromCombo(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT8* combo,
                           UINT32 comboSize, UINT8** moduleBuffer, UINT32* moduleSize) {
  // FindModule has many ways out, and this wrapper gives them a single place for the failure
  // trace.
  const HWX_STATUS status = FindModule(handle, module, combo, comboSize, moduleBuffer, moduleSize);
  TraceFailure(GenerationOf(handle), "GetModuleFromComboImage", status);
  return status;
}

// ---------------------------------------------------------------------------
// Reading and writing modules.

HWX_STATUS ReadModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT32 offset,
                      UINT8* buffer, UINT32 size) {
  // The module's size is needed first, because an offset at or behind its end is an error, whereas
  // a read that only runs over the end is shortened.
  UINT32 moduleSize = 0;
  if (buffer == nullptr || !IsSupported(handle, module) ||
      ModuleSize(handle, module, &moduleSize) != HWX_STATUS_SUCCESS || offset >= moduleSize)
    return HWX_STATUS_INVALID_PARAMETER;
  // The whole requested length is filled before it is shortened, so bytes behind the module's end
  // read as erased flash. With a module of 0x1000 bytes, an offset of 0xF00 and a size of 0x200,
  // the first 0x100 bytes are read and the rest stay 0xFF.
  std::fill_n(buffer, size, 0xFF);
  // The subtraction cannot wrap, since the offset was found to be below moduleSize, and this form
  // avoids adding offset and size in 32 bits.
  if (moduleSize - offset < size) {
    size = moduleSize - offset;
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                        "Warning: Requested Offset+BufferSize overlaps module size.\nRead size "
                        "reduced to %d\n",
                        static_cast<int>(size));
  }
  UINT32 start = 0;
  HWX_STATUS status = ModuleOffset(handle, module, &start);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                      "Requested to read Module=%d of size=0x%X from offset=0x%X\n",
                      static_cast<int>(module), size, offset);
  UINT32 flash = 0;
  status = hwxdev::HwxGetFlashSize(handle, &flash);
  if (status != HWX_STATUS_SUCCESS) return status;
  // A damaged pointer can put the module near or behind the flash's end, so the absolute end is
  // checked apart from the module's own limits. It also ensures that start + offset fits in 32
  // bits for the read.
  const UINT64 end = UINT64{start} + offset + size;
  if (end > flash) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                        "Error: Requested read region overlaps flash size!\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  return ReadFlash(handle, start + offset, size, buffer);
}

// The current LAN MAC address, kept across a module update that may bring
// another shadow RAM.
struct KeptMac {
  // Filled in WriteT315Module before anything is written, and written back to the NVM after the
  // module update.
  UINT8 bytes[6] = {};
};

HWX_STATUS WriteT315Module(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT8* data,
                           UINT32 size);
HWX_STATUS WriteT314Module(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT8* data,
                           UINT32 size);

HWX_STATUS WriteModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT8* data,
                       UINT32 size) {
  // The two writers differ in how a module becomes active: the T314 swaps pointers in software,
  // the T315 family asks its firmware to do the update.
  const HWX_STATUS status = MerxIsT315Family(handle->HwxMacType)
                                ? WriteT315Module(handle, module, data, size)
                                : WriteT314Module(handle, module, data, size);
  TraceFailure(GenerationOf(handle), "WriteFlashModule", status);
  return status;
}

HWX_STATUS UpdateModule(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT32 offset,
                        UINT8* data, UINT32 size) {
  // A size of 0 is refused, so every write that gets further has at least one byte.
  if (data == nullptr || size == 0 || !IsSupported(handle, module))
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 moduleSize = 0;
  const HWX_STATUS sized = ModuleSize(handle, module, &moduleSize);
  if (sized != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Error reading module size.\n");
    return sized;
  }
  // Written as a subtraction because offset + size could overflow. Unlike ReadModule, an update
  // that runs over the module's end is refused and not shortened.
  if (offset >= moduleSize || moduleSize - offset < size) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                        "Error: Requested Offset+BufferSize overlaps module size.\n");
    return HWX_STATUS_FLASH_IMAGE_BAD;
  }
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // At offset 0 the data goes to the writer as given. At any other offset the module is rebuilt
  // first, since the writers take only data that starts at the module's beginning.
  if (offset == 0) {
    status = WriteModule(handle, module, data, size);
  } else {
    // The whole module, read and patched.
    std::vector<UINT8> merged;
    try {
      // A module can be hundreds of kilobytes long, so a failed allocation is turned into a status
      // and no exception leaves this function.
      merged.assign(moduleSize, 0xFF);
    } catch (const std::bad_alloc&) {
      return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    status = ReadModule(handle, module, 0, merged.data(), moduleSize);
    // Nothing has been written yet at this point, so a failed read leaves the flash as it was.
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Error reading module %d.\n",
                          static_cast<int>(module));
      return status;
    }
    // With a module of 0x2000 bytes, an offset of 0x100 and a size of 0x10, bytes 0x100 to 0x10F
    // are replaced and the full 0x2000 bytes are written. The range check above keeps the copy
    // inside merged.
    std::copy_n(data, size, merged.begin() + offset);
    status = WriteModule(handle, module, merged.data(), moduleSize);
  }
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Error writing module %d.\n",
                        static_cast<int>(module));
  return status;
}

// The provisioning area's offset and size; too small for the data: HWX_STATUS_FLASH_TOO_SMALL.
HWX_STATUS ProvisioningArea(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES area, UINT32 size,
                            UINT32* offset) {
  UINT32 areaSize = 0;
  // The offset is stored before the size is compared, so the caller must look at the status before
  // using it.
  HWX_STATUS status = ModuleOffset(handle, area, offset);
  if (status == HWX_STATUS_SUCCESS) status = ModuleSize(handle, area, &areaSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (size <= areaSize) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Module too big for provisioning area.\n");
  return HWX_STATUS_FLASH_TOO_SMALL;
}

// Writes the module's data into the area and reads it back.
HWX_STATUS WriteArea(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT8* data, UINT32 size,
                     bool readBack) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Writing new image to free area\n");
  // The status of the write is returned at once if it failed. The read-back catches the case in
  // which the write reported success but the flash holds other bytes.
  HWX_STATUS status = hwxdev::HwxWriteFlashRegion(handle, data, size, offset, nullptr);
  if (status != HWX_STATUS_SUCCESS || !readBack) return status;
  std::vector<UINT8> written(size);
  status = ReadFlash(handle, offset, size, written.data());
  if (status != HWX_STATUS_SUCCESS) return status;
  return std::equal(written.begin(), written.end(), data) ? HWX_STATUS_SUCCESS
                                                          : HWX_STATUS_FLASH_WRITE_FAILED;
}

// Writes each word and reads it back.
HWX_STATUS WriteWords(HWX_ADAPTER_HANDLE handle,
                      const std::array<std::pair<UINT8, UINT16>, 2>& words) {
  // The words are written in the order given, and the first failure stops the loop. The first word
  // may then be changed already, so the caller has to restore both.
  for (const auto& [word, value] : words) {
    UINT16 found = 0;
    HWX_STATUS status = hwxdev::HwxWriteEeprom16(handle, word, value);
    if (status == HWX_STATUS_SUCCESS) status = hwxdev::HwxReadEeprom16(handle, word, &found);
    // The comparison is made only if both accesses succeeded; otherwise found would still hold its
    // initial 0.
    if (status == HWX_STATUS_SUCCESS && found != value) status = HWX_STATUS_EEPROM_WRITE_FAILURE;
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

// The module's pointer and the area's change places, and the NVM is
// committed; any failure puts the old words (and the checksum word) back, so
// the old module stays active and the NVM's checksum fits it.
HWX_STATUS SwapPointers(HWX_ADAPTER_HANDLE handle, UINT8 moduleWord, UINT8 areaWord) {
  // With a module written in place there is nothing to swap, but the checksum is still renewed and
  // the NVM committed.
  if (moduleWord == areaWord) return hwxdev::HwxUpdateEepromChecksumAndCrc(handle);
  UINT16 module = 0;
  UINT16 area = 0;
  UINT16 checksum = 0;
  // All three old words are read before the first write, as they are what a failure puts back. A
  // failed read returns here with the NVM unchanged.
  HWX_STATUS status = hwxdev::HwxReadEeprom16(handle, moduleWord, &module);
  if (status == HWX_STATUS_SUCCESS) status = hwxdev::HwxReadEeprom16(handle, areaWord, &area);
  if (status == HWX_STATUS_SUCCESS)
    status = hwxdev::HwxReadEeprom16(handle, MERX_NVM_CHECKSUM_WORD, &checksum);
  if (status != HWX_STATUS_SUCCESS) return status;
  // If the module is at pointer A and the free area at B, the module's word becomes B, where the
  // new data lies, and the area's word becomes A. The old module's place is then the free area for
  // the next update.
  status = WriteWords(handle, {{{moduleWord, area}, {areaWord, module}}});
  if (status == HWX_STATUS_SUCCESS) status = hwxdev::HwxUpdateEepromChecksumAndCrc(handle);
  if (status != HWX_STATUS_SUCCESS) {
    // The results of these writes are not looked at, so the caller gets the status of the step
    // that failed first.
    hwxdev::HwxWriteEeprom16(handle, moduleWord, module);
    hwxdev::HwxWriteEeprom16(handle, areaWord, area);
    hwxdev::HwxWriteEeprom16(handle, MERX_NVM_CHECKSUM_WORD, checksum);
  }
  return status;
}

HWX_STATUS WriteT314Module(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT8* data,
                           UINT32 size) {
  if (data == nullptr || size == 0 || !IsSupported(handle, module))
    return HWX_STATUS_INVALID_PARAMETER;
  // The option ROM and the PHY firmware overwrite their own place. Other modules go to the first
  // free area, which leaves the active copy untouched until the pointers change.
  const bool inPlace = module == HWX_FLASH_MODULE_OPTION_ROM || module == HWX_FLASH_MODULE_PHY_FW;
  const HWX_FLASH_MODULES area = inPlace ? module : HWX_FLASH_MODULE_1ST_FREE_AREA;
  UINT32 offset = 0;
  HWX_STATUS status = ProvisioningArea(handle, area, size, &offset);
  // The data is read back and compared before any pointer changes, so a bad write to the free area
  // never becomes the active module.
  if (status == HWX_STATUS_SUCCESS) status = WriteArea(handle, offset, data, size, true);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The shadow RAM is left out because PointerWord gives nothing for it and the dereference would
  // be invalid. For the PHY firmware and the free area both words are the same, which makes
  // SwapPointers only renew the checksum.
  if (module != HWX_FLASH_MODULE_SHADOW_RAM && module != HWX_FLASH_MODULE_OPTION_ROM)
    status = SwapPointers(handle, *PointerWord(kT314, module), *PointerWord(kT314, area));
  // The PHY goes on running its old firmware until it is reloaded, so this comes last, once the
  // flash and the NVM are complete.
  if (status == HWX_STATUS_SUCCESS && module == HWX_FLASH_MODULE_PHY_FW)
    status = hwxdev::HwxReloadPhyImage(handle);
  return status;
}

// SW_FW_SYNC's update-in-progress bit, set for the scope once it was found
// clear, and cleared on every way out.
class UpdateInProgress {
 public:
  // Reads the register once. If the bit is already set, another update owns it, and the object
  // leaves the register alone and reports that through set().
  explicit UpdateInProgress(HWX_ADAPTER_HANDLE handle)
      : handle_(handle), register_(merx_mval(_HwxMerxHw(handle), MERX_MVALS_SW_FW_SYNC)) {
    const UINT32 value = _HwxReadMacReg(handle, register_);
    if ((value & MERX_GSSR_UPDATE_IN_PROGRESS) != 0) return;
    hwxdev::HwxWriteMacRegister32(handle, register_, value | MERX_GSSR_UPDATE_IN_PROGRESS);
    set_ = true;
  }
  // Clears the bit only if this object set it, so that a refused update does not end somebody
  // else's. The register is read again to keep changes made to its other bits in the meantime.
  ~UpdateInProgress() {
    if (!set_) return;
    hwxdev::HwxWriteMacRegister32(
        handle_, register_, _HwxReadMacReg(handle_, register_) & ~MERX_GSSR_UPDATE_IN_PROGRESS);
  }
  // A copy would clear the bit a second time, possibly after another update had set it.
  UpdateInProgress(const UpdateInProgress&) = delete;
  UpdateInProgress& operator=(const UpdateInProgress&) = delete;

  // Must be asked after construction, because the constructor cannot return a failure.
  bool set() const { return set_; }

 private:
  HWX_ADAPTER_HANDLE handle_;
  HWX_REGISTER register_;
  bool set_ = false;
};

HWX_STATUS WriteT315Module(HWX_ADAPTER_HANDLE handle, HWX_FLASH_MODULES module, UINT8* data,
                           UINT32 size) {
  // On an FPGA the PHY firmware write counts as done before the arguments are even looked at, so a
  // whole-image write carries on with the next module.
  if (module == HWX_FLASH_MODULE_PHY_FW && _HwxMerxHw(handle)->mac.is_fpga)
    return HWX_STATUS_SUCCESS;
  if (data == nullptr || size == 0 || !IsSupported(handle, module))
    return HWX_STATUS_INVALID_PARAMETER;
  // PHY firmware carries its version word, which must be in the data.
  if (module == HWX_FLASH_MODULE_PHY_FW && size < kPhyFirmwareMinimum)
    return HWX_STATUS_FLASH_IMAGE_BAD;
  UINT32 offset = 0;
  // Every module goes to the first free area, whatever its own place is, so the data must fit
  // there.
  HWX_STATUS status = ProvisioningArea(handle, HWX_FLASH_MODULE_1ST_FREE_AREA, size, &offset);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                      "Upgrading NVM module - redirecting writes to 1st free area\n");
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Storing current MAC address.\n");
  KeptMac mac;
  // The address is read before the flash is touched. If it cannot be read, the update stops here,
  // because there would be nothing to put back afterwards.
  status = hwxdev::HwxReadMacAddressFromEeprom(handle, HWX_MAC_ADDRESS_LAN, mac.bytes);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Error: Cannot read MAC address!\n");
    return status;
  }
  {
    // The inner braces set the lifetime of this object: the bit is cleared when the block ends, on
    // the early returns as well, and so before the firmware is asked to update the module.
    const UpdateInProgress update(handle);
    if (!update.set()) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                          "Another image update in progress, wait until it's finished and "
                          "retry\n");
      return HWX_STATUS_IMAGE_UPDATE_IN_PROGRESS;
    }
    // No read-back is requested here, unlike on the T314, so only the status of the write decides
    // whether the update goes on.
    status = WriteArea(handle, offset, data, size, false);
  }
  // The data lies in the free area until this command makes the firmware take it over for the
  // given module.
  if (status == HWX_STATUS_SUCCESS) status = _HwxMerxHostIfFlashModuleUpdate(handle, module);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Reverting MAC Address\n");
  status = hwxdev::HwxWriteMacAddressToEeprom(handle, HWX_MAC_ADDRESS_LAN, mac.bytes);
  // The address words are covered by the NVM checksum, so it is renewed after they are written.
  if (status == HWX_STATUS_SUCCESS) status = hwxdev::HwxUpdateEepromChecksumAndCrc(handle);
  if (status != HWX_STATUS_SUCCESS || module != HWX_FLASH_MODULE_PHY_FW) return status;
  // The version is stored high byte first in the module, unlike the image's other words: bytes
  // 0x01, 0x23 give 0x0123. The minimum size checked above keeps both bytes inside the data.
  const auto version = static_cast<UINT16>(data[MERX_PHY_FW_MODULE_VERSION] << 8 |
                                           data[MERX_PHY_FW_MODULE_VERSION + 1]);
  // The version word is written before the reload, so a failed write leaves the PHY without a
  // reload.
  status = hwxdev::HwxWriteEeprom16(handle, MERX_PHY_FW_VERSION_WORD, version);
  if (status == HWX_STATUS_SUCCESS) status = hwxdev::HwxReloadPhyImage(handle);
  return status;
}

// ---------------------------------------------------------------------------
// Whole images.

HWX_STATUS WriteProtectedImage(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 size, UINT32 flags,
                               HWX_WRITE_FLASH_CALLBACK progress) {
  // The modules are collected before anything is written. The progress needs their number, and
  // support for the option ROM depends on an NVM pointer that the updates may change.
  std::vector<HWX_FLASH_MODULES> modules;
  for (UINT32 id = kFirstImageModule; id <= kLastImageModule; ++id)
    if (IsSupported(handle, static_cast<HWX_FLASH_MODULES>(id)))
      modules.push_back(static_cast<HWX_FLASH_MODULES>(id));
  if (progress != nullptr) progress(0);
  if (modules.empty()) return HWX_STATUS_INVALID_PARAMETER;
  for (size_t n = 0; n < modules.size(); ++n) {
    const HWX_FLASH_MODULES module = modules[n];
    if (module == HWX_FLASH_MODULE_OPTION_ROM && (flags & HWX_FLASH_FLAG_KEEP_OPTION_ROM) != 0)
      continue;
    UINT8* bytes = nullptr;
    UINT32 bytesSize = 0;
    HWX_STATUS status = ModuleFromCombo(handle, module, image, size, &bytes, &bytesSize);
    // An empty region is not an error: the image brings nothing for this module, and the device
    // keeps what it has.
    if (status == HWX_STATUS_FLASH_REGION_EMPTY) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Warning: Empty module pointer %x\n", module);
      continue;
    }
    // Writes the module from offset 0, which takes UpdateModule's direct path without reading the
    // old contents.
    if (status == HWX_STATUS_SUCCESS) status = UpdateModule(handle, module, 0, bytes, bytesSize);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Error: Problem updating module %x\n", module);
      // Modules written earlier in the loop stay written; only the rest of the image is dropped.
      return status;
    }
    // Multiplying before dividing keeps the fraction: the second of four modules gives 2 * 100 / 4
    // = 50.
    if (progress != nullptr) progress(static_cast<UINT32>((n + 1) * 100 / modules.size()) & 0xFF);
  }
  return HWX_STATUS_SUCCESS;
}

// The image's shadow-RAM module as little-endian words.
HWX_STATUS ShadowRamWords(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 size,
                          std::vector<UINT16>& words, UINT8** bytes) {
  // On success, bytes points at the bank inside the caller's image, so
  // _HwxT315PreserveMacAddressInFlashImage can write changed words back to the same place.
  UINT32 bytesSize = 0;
  const HWX_STATUS status =
      ModuleFromCombo(handle, HWX_FLASH_MODULE_SHADOW_RAM, image, size, bytes, &bytesSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  try {
    // One word for two bytes: the 4 KB bank of a T314 gives 2048 words and the 16 KB bank of the
    // T315 family 8192.
    words.resize(bytesSize / 2);
  } catch (const std::bad_alloc&) {
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  for (UINT32 word = 0; word < words.size(); ++word) words[word] = ImageWord(*bytes, word);
  return HWX_STATUS_SUCCESS;
}

// The image's shadow RAM goes to the NVM, the device's firmware pointers
// kept (and, on the T315 family, its free-area words).
HWX_STATUS WriteShadowRamPortion(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 size,
                                 UINT32 flags) {
  std::vector<UINT16> words;
  UINT8* bytes = nullptr;
  HWX_STATUS status = ShadowRamWords(handle, image, size, words, &bytes);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (MerxIsT315Family(handle->HwxMacType)) {
    // These two words describe the device's free area. They are read after the modules were
    // written, so the copy holds the device's present values and not those of the image.
    for (const UINT32 word : {64u, 65u}) {
      if (word >= words.size()) break;
      status = hwxdev::HwxReadEeprom16(handle, word, &words[word]);
      if (status != HWX_STATUS_SUCCESS) return status;
    }
  }
  HwxMaskedDebugPrint(kNvmImageMask, "Writing EEPROM portion of shared flash image.\n");
  return hwxdev::HwxWriteSharedEepromImage(handle, words.data(), static_cast<UINT32>(words.size()),
                                   (flags & HWX_FLASH_FLAG_WRITE_IMAGE_MAC) != 0, TRUE, nullptr);
}

// One check of the validation: the bytes at the trailer field in the image
// and in the installed module.
struct Check {
  // The bit of the caller's check flags that turns this check on. Bit 0x2 is not in the table; it
  // belongs to the free-area check in _HwxT315ValidateImageForUpdate.
  UINT32 flag;
  // Counted in bytes from the start of the trailer, not from the start of the module.
  UINT32 field;
  // ValidateModule reads this many bytes into an array of MERX_MODULE_TRAILER_KEY_BYTES, so no
  // check may be longer than that.
  UINT32 bytes;
  // Both texts are used as formats with a status first and a module number second, and a new row
  // has to take its arguments in that order.
  const char* readError;
  const char* mismatch;
};
// The checks run in this order and the first failure ends the validation, so the order decides
// which error is reported.
constexpr std::array<Check, 5> kChecks = {{
    {0x4, MERX_MODULE_TRAILER_MODULE_ID, 4,
     "ERROR 0x%X: Could not read LAD ModuleID for module %d\n",
     "ERROR 0x%X: LAD ModuleID for module %d do not match\n"},
    {0x8, MERX_MODULE_TRAILER_SIZE, 4, "ERROR 0x%X: Could not read Module Size for module %d\n",
     "ERROR 0x%X: Module Size for module %d do not match\n"},
    {0x1, MERX_MODULE_TRAILER_SECURITY_REVISION, 4,
     "ERROR 0x%X: Could not read module %d Security Revision\n",
     "ERROR 0x%X: Module %d has Security Revision lower than one in NVM\n"},
    {0x10, MERX_MODULE_TRAILER_DEVICE_ID, 2, "ERROR 0x%X: Could not read DeviceID for module %d\n",
     "ERROR 0x%X: Device ID for module %d do not match\n"},
    {0x20, MERX_MODULE_TRAILER_KEY, MERX_MODULE_TRAILER_KEY_BYTES,
     "ERROR 0x%X: Could not read module %d RSA Private Key\n",
     "ERROR 0x%X: RSA Private Key for module %d do not match\n"},
}};

UINT32 Dword(const UINT8* bytes) {
  UINT32 value = 0;
  // Copying avoids an unaligned access, since a trailer field can lie at any address in the image.
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

bool Passes(HWX_ADAPTER_HANDLE handle, const Check& check, const UINT8* image,
            const UINT8* installed) {
  // All fields but the security revision must match byte for byte.
  if (check.field != MERX_MODULE_TRAILER_SECURITY_REVISION)
    return std::equal(image, image + check.bytes, installed);
  // An equal or higher revision passes: installed 3 accepts 3 or 4 and refuses 2, unless the
  // device's update behavior allows lower ones. That behavior is asked for only when the
  // comparison fails.
  return Dword(image) >= Dword(installed) ||
         _HwxT315GetNvmUpdateBehavior(handle) == kLowerRevisionsPass;
}

HWX_STATUS ValidateModule(HWX_ADAPTER_HANDLE handle, UINT32 flags, HWX_FLASH_MODULES module,
                          const UINT8* bytes, UINT32 size) {
  // Keeps the subtraction below from wrapping when the module is shorter than its trailer.
  if (size < MERX_MODULE_TRAILER_BYTES) return HWX_STATUS_FLASH_IMAGE_BAD;
  // The firmware image carries this block at its beginning, the other modules at their end. A
  // module of size S has it at S - MERX_MODULE_TRAILER_BYTES.
  const UINT32 trailer =
      module == HWX_FLASH_MODULE_OBK_IMAGE ? 0 : size - MERX_MODULE_TRAILER_BYTES;
  for (const Check& check : kChecks) {
    if ((flags & check.flag) == 0) continue;
    UINT8 installed[MERX_MODULE_TRAILER_KEY_BYTES] = {};
    // The trailer's position comes from the size of the image's module and is used for the
    // installed one too, so the two are compared at the same offset.
    const HWX_STATUS read =
        ReadModule(handle, module, trailer + check.field, installed, check.bytes);
    if (read != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, check.readError, read, static_cast<int>(module));
      return read;
    }
    if (!Passes(handle, check, bytes + trailer + check.field, installed)) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, check.mismatch, HWX_STATUS_FLASH_IMAGE_BAD,
                          static_cast<int>(module));
      return HWX_STATUS_FLASH_IMAGE_BAD;
    }
  }
  return HWX_STATUS_SUCCESS;
}

// The image's free-area size must be the device's.
HWX_STATUS ValidateFreeArea(HWX_ADAPTER_HANDLE handle, UINT8* image, UINT32 size) {
  constexpr HWX_FLASH_MODULES kFree = HWX_FLASH_MODULE_1ST_FREE_AREA;
  std::vector<UINT16> words;
  UINT8* bytes = nullptr;
  // Also checks that the image has a valid bank, so this step can refuse an image before any
  // module is looked at.
  HWX_STATUS status = ShadowRamWords(handle, image, size, words, &bytes);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "ERROR 0x%X: Cannot get module %d from image\n",
                        status, HWX_FLASH_MODULE_SHADOW_RAM);
    return status;
  }
  UINT8 pointer = 0;
  status = _HwxT315GetFlashModulePointer(handle, kFree, &pointer);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                        "ERROR 0x%X: Cannot get FPA module %d pointer offset\n", status, kFree);
    return status;
  }
  UINT16 device = 0;
  // The size word directly follows the free area's pointer word, hence the index pointer + 1.
  status = hwxdev::HwxReadEeprom16(handle, pointer + 1u, &device);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "ERROR 0x%X: Cannot get FPA module %d size\n", status,
                        kFree);
    return status;
  }
  // The raw words are compared without decoding them. An image whose shadow RAM is too short to
  // contain the word is refused like a mismatch.
  if (pointer + 1u < words.size() && words[pointer + 1u] == device) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "ERROR 0x%X: FPA Module %d size mismatch\n",
                      HWX_STATUS_FLASH_IMAGE_BAD, kFree);
  return HWX_STATUS_FLASH_IMAGE_BAD;
}

}  // namespace

// ---------------------------------------------------------------------------
// Supported modules, pointers, sizes, offsets.

BOOLEAN _HwxT314IsFlashModuleSupported(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module) {
  (void)Handle;
  // The set is fixed and does not depend on the adapter, so the option ROM counts as supported
  // even if its pointer is unusable.
  return Module == HWX_FLASH_MODULE_SHADOW_RAM || Module == HWX_FLASH_MODULE_OPTION_ROM ||
         Module == HWX_FLASH_MODULE_PHY_FW || Module == HWX_FLASH_MODULE_OBK_IMAGE ||
         Module == HWX_FLASH_MODULE_1ST_FREE_AREA;
}

namespace {
// The option ROM is there when its pointer leads somewhere.
BOOLEAN OptionRomFound(HWX_ADAPTER_HANDLE handle) {
  // Only the status matters. A failed NVM read counts as not found, the same as a corrupted
  // pointer.
  UINT32 offset = 0;
  return ModuleOffset(handle, HWX_FLASH_MODULE_OPTION_ROM, &offset) == HWX_STATUS_SUCCESS;
}
}  // namespace

BOOLEAN _HwxT315IsFlashModuleSupported(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module) {
  // The option ROM alone depends on the NVM, so its support can change when the pointer is
  // rewritten.
  if (Module == HWX_FLASH_MODULE_OPTION_ROM) return OptionRomFound(Handle);
  return Module == HWX_FLASH_MODULE_SHADOW_RAM || Module == HWX_FLASH_MODULE_PHY_FW ||
         Module == HWX_FLASH_MODULE_OBK_IMAGE || Module == HWX_FLASH_MODULE_1ST_FREE_AREA;
}

// Differs from the T315 in one module: the PHY configuration takes the place of the PHY firmware.
BOOLEAN _HwxT316IsFlashModuleSupported(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module) {
  if (Module == HWX_FLASH_MODULE_OPTION_ROM) return OptionRomFound(Handle);
  return Module == HWX_FLASH_MODULE_SHADOW_RAM || Module == HWX_FLASH_MODULE_OBK_IMAGE ||
         Module == HWX_FLASH_MODULE_PHY_CONFIG || Module == HWX_FLASH_MODULE_1ST_FREE_AREA;
}

HWX_STATUS _HwxT314GetFlashModulePointer(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                         UINT8* PointerWord) {
  (void)Handle;
  // The :: is needed because the parameter PointerWord hides the function of the same name.
  const std::optional<UINT8> word = ::PointerWord(kT314, Module);
  if (PointerWord == nullptr || !word) return HWX_STATUS_INVALID_PARAMETER;
  *PointerWord = *word;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT315GetFlashModulePointer(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                         UINT8* PointerWord) {
  (void)Handle;
  // As the table is the whole T315 family's, this also answers for modules that
  // _HwxT315IsFlashModuleSupported refuses, such as the PHY configuration.
  const std::optional<UINT8> word = ::PointerWord(kT315, Module);
  if (PointerWord == nullptr || !word) return HWX_STATUS_INVALID_PARAMETER;
  *PointerWord = *word;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT314GetFlashModuleSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                      UINT32* Size) {
  return ModuleSize(Handle, Module, Size);
}

HWX_STATUS _HwxT315GetFlashModuleSize(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                      UINT32* Size) {
  return ModuleSize(Handle, Module, Size);
}

HWX_STATUS _HwxT314GetFlashModuleSizeFromBuffer(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                                UINT8* Buffer, UINT32 BufferSize, UINT32* Size) {
  if (Buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The buffer is used as it is; the leading block that UsableImage skips concerns only the
  // T315EM_a.
  return ModuleSizeFromImage(Handle, Module, Image{Buffer, BufferSize}, Size);
}

HWX_STATUS _HwxT315GetFlashModuleSizeFromBuffer(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                                UINT8* Buffer, UINT32 BufferSize, UINT32* Size) {
  if (Buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The same view as in FindModule, so the size word is looked up in the bank by which the modules
  // are found.
  const std::optional<Image> image = UsableImage(Handle, Buffer, BufferSize);
  if (!image) return HWX_STATUS_INVALID_PARAMETER;
  return ModuleSizeFromImage(Handle, Module, *image, Size);
}

HWX_STATUS _HwxT314GetFlashModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                        UINT32* Offset) {
  return ModuleOffset(Handle, Module, Offset);
}

HWX_STATUS _HwxT315GetFlashModuleOffset(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                        UINT32* Offset) {
  return ModuleOffset(Handle, Module, Offset);
}

HWX_STATUS _HwxT314GetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                           UINT8* ComboBuffer, UINT32 ComboBufferSize,
                                           UINT8** ModuleBuffer, UINT32* ModuleBufferSize) {
  return ModuleFromCombo(Handle, Module, ComboBuffer, ComboBufferSize, ModuleBuffer,
                         ModuleBufferSize);
}

HWX_STATUS _HwxT315GetModuleFromComboImage(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                           UINT8* ComboBuffer, UINT32 ComboBufferSize,
                                           UINT8** ModuleBuffer, UINT32* ModuleBufferSize) {
  return ModuleFromCombo(Handle, Module, ComboBuffer, ComboBufferSize, ModuleBuffer,
                         ModuleBufferSize);
}

// ---------------------------------------------------------------------------
// Module reads, updates and writes.

HWX_STATUS _HwxT314ReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                   UINT32 Offset, UINT8* Buffer, UINT32 BufferSize) {
  // The trace prefix is given directly, while the read itself chooses the generation from the
  // handle.
  const HWX_STATUS status = ReadModule(Handle, Module, Offset, Buffer, BufferSize);
  TraceFailure(kT314, "ReadFlashModule", status);
  return status;
}

HWX_STATUS _HwxT315ReadFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                   UINT32 Offset, UINT8* Buffer, UINT32 BufferSize) {
  const HWX_STATUS status = ReadModule(Handle, Module, Offset, Buffer, BufferSize);
  TraceFailure(kT315, "ReadFlashModule", status);
  return status;
}

HWX_STATUS _HwxT314UpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                     UINT32 Offset, UINT8* Buffer, UINT32 BufferSize) {
  return UpdateModule(Handle, Module, Offset, Buffer, BufferSize);
}

HWX_STATUS _HwxT315UpdateFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                     UINT32 Offset, UINT8* Buffer, UINT32 BufferSize) {
  return UpdateModule(Handle, Module, Offset, Buffer, BufferSize);
}

HWX_STATUS _HwxT314WriteFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                    UINT8* Buffer, UINT32 BufferSize) {
  return WriteModule(Handle, Module, Buffer, BufferSize);
}

HWX_STATUS _HwxT315WriteFlashModule(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                    UINT8* Buffer, UINT32 BufferSize) {
  return WriteModule(Handle, Module, Buffer, BufferSize);
}

// ---------------------------------------------------------------------------
// Whole images.

HWX_STATUS _HwxT314WriteProtectedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                              UINT32 ImageSize, UINT32 Flags,
                                              HWX_WRITE_FLASH_CALLBACK Progress) {
  const HWX_STATUS status = WriteProtectedImage(Handle, Image, ImageSize, Flags, Progress);
  TraceFailure(kT314, "WriteProtectedFlashImageEx", status);
  return status;
}

HWX_STATUS _HwxT315WriteProtectedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                              UINT32 ImageSize, UINT32 Flags,
                                              HWX_WRITE_FLASH_CALLBACK Progress) {
  const HWX_STATUS status = WriteProtectedImage(Handle, Image, ImageSize, Flags, Progress);
  TraceFailure(kT315, "WriteProtectedFlashImageEx", status);
  return status;
}

HWX_STATUS _HwxT315WriteProtectedFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                            UINT32 ImageSize, HWX_WRITE_FLASH_CALLBACK Progress) {
  return _HwxT315WriteProtectedFlashImageEx(Handle, Image, ImageSize, 0, Progress);
}

HWX_STATUS _HwxT314WriteSharedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                           UINT32 ImageSize, UINT32 Flags,
                                           HWX_WRITE_FLASH_CALLBACK Progress) {
  // Only the status of the lookup is used. A firmware pointer of 0 or 0xFFFF leads to the generic
  // write, while other failures go on to the module-wise path.
  UINT32 offset = 0;
  // A blank or damaged flash has no firmware image to go by: the image is
  // written as a whole.
  if (ModuleOffset(Handle, HWX_FLASH_MODULE_OBK_IMAGE, &offset) ==
      HWX_STATUS_SHADOW_RAM_POINTERS_CORRUPTED)
    return HwxGenericWriteSharedFlashImage(Handle, Image, ImageSize, Progress);
  HWX_STATUS status = _HwxT314WriteProtectedFlashImageEx(Handle, Image, ImageSize, Flags, Progress);
  // The NVM part is written only after every module was written, so a failed module leaves the
  // shadow RAM free of the new image's settings.
  if (status == HWX_STATUS_SUCCESS) status = WriteShadowRamPortion(Handle, Image, ImageSize, Flags);
  TraceFailure(kT314, "WriteSharedFlashImageEx", status);
  return status;
}

HWX_STATUS _HwxT315WriteSharedFlashImageEx(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                           UINT32 ImageSize, UINT32 Flags,
                                           HWX_WRITE_FLASH_CALLBACK Progress) {
  // Starts as success so that the write goes ahead when validation does not apply, that is,
  // outside protected mode or when the caller asked to skip it.
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (_HwxT315GetFlashProgrammingMode(Handle) == HWX_PROTECTED_FLASH_MODE &&
      (Flags & HWX_FLASH_FLAG_SKIP_VALIDATION) == 0)
    status = _HwxT315ValidateImageForUpdate(Handle, 0xFFFFFFFF, Image, ImageSize);
  // The whole image has been validated by now, so a bad module is found before the first one is
  // written.
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxT315WriteProtectedFlashImageEx(Handle, Image, ImageSize, Flags, Progress);
  if (status == HWX_STATUS_SUCCESS) status = WriteShadowRamPortion(Handle, Image, ImageSize, Flags);
  TraceFailure(kT315, "WriteSharedFlashImageEx", status);
  return status;
}

HWX_STATUS _HwxT315ValidateImageForUpdate(HWX_ADAPTER_HANDLE Handle, UINT32 SecurityCheckFlags,
                                          UINT8* Image, UINT32 ImageSize) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "Entering %s\n", __func__);
  if (Image == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // This check concerns the image as a whole and runs once, ahead of the checks made for each
  // module.
  if ((SecurityCheckFlags & 0x2) != 0) {
    const HWX_STATUS status = ValidateFreeArea(Handle, Image, ImageSize);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  for (UINT32 id = kFirstImageModule; id <= kLastImageModule; ++id) {
    const auto module = static_cast<HWX_FLASH_MODULES>(id);
    // The PHY configuration is written by whole-image writes but takes no part in the trailer
    // checks.
    if (!IsSupported(Handle, module) || module == HWX_FLASH_MODULE_PHY_CONFIG) continue;
    UINT8* bytes = nullptr;
    UINT32 size = 0;
    HWX_STATUS status = ModuleFromCombo(Handle, module, Image, ImageSize, &bytes, &size);
    // A module that the image leaves empty will not be written either, so there is nothing to
    // compare.
    if (status == HWX_STATUS_FLASH_REGION_EMPTY) continue;
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, "ERROR 0x%X: Cannot get module %d from image\n",
                          status, static_cast<int>(module));
      return status;
    }
    status = ValidateModule(Handle, SecurityCheckFlags, module, bytes, size);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT315PreserveMacAddressInFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                                  UINT32 ImageSize) {
  std::vector<UINT16> words;
  UINT8* bytes = nullptr;
  HWX_STATUS status = ShadowRamWords(Handle, Image, ImageSize, words, &bytes);
  if (status != HWX_STATUS_SUCCESS) return status;
  const auto count = static_cast<UINT32>(words.size());
  // Changes only the copy in words; the caller's image stays as it was until the loop at the end.
  status = _HwxMerxWriteMacAddressToImage(Handle, words.data(), count);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Has to follow the change of address, because the checksum covers it.
  const INT32 checksum = merx_calc_checksum_T315(_HwxMerxHw(Handle), words.data(), count);
  // A negative result is an error and not a checksum. The second test keeps the assignment below
  // inside words.
  if (checksum < 0 || MERX_NVM_CHECKSUM_WORD >= count) return HWX_STATUS_FLASH_IMAGE_BAD;
  words[MERX_NVM_CHECKSUM_WORD] = static_cast<UINT16>(checksum);
  // Writes every word back low byte first, the reverse of ImageWord. It changes the caller's image
  // in place, in the one bank that was found valid.
  for (UINT32 word = 0; word < count; ++word) {
    bytes[2 * word] = static_cast<UINT8>(words[word]);
    bytes[2 * word + 1] = static_cast<UINT8>(words[word] >> 8);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT315DebugWriteFlashImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image, UINT32 ImageSize,
                                        HWX_WRITE_FLASH_CALLBACK Progress) {
  // The caller's buffer holds the device's MAC address and a new checksum afterwards, and that
  // changed image is what gets written.
  const HWX_STATUS status = _HwxT315PreserveMacAddressInFlashImage(Handle, Image, ImageSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  return HwxGenericWriteFlashImage(Handle, Image, ImageSize, Progress);
}

HWX_STATUS _HwxT315DebugVerifyFlash(HWX_ADAPTER_HANDLE Handle, UINT32 StartingOffset, UINT8* Buffer,
                                    UINT32 BufferSize, UINT32* FailOffset,
                                    HWX_WRITE_FLASH_CALLBACK Progress) {
  // The image gets the device's MAC address before the comparison; otherwise a flash written by
  // _HwxT315DebugWriteFlashImage would differ in the address and the checksum. The caller's buffer
  // is changed here as well.
  const HWX_STATUS status = _HwxT315PreserveMacAddressInFlashImage(Handle, Buffer, BufferSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxVerifyFlash(Handle, StartingOffset, Buffer, BufferSize, FailOffset, Progress);
}

HWX_STATUS _HwxT314GetFlashVerifyStartOffset(HWX_ADAPTER_HANDLE Handle, UINT32* ImageStart) {
  (void)Handle;
  // The parameter is both input and output: the skipped bytes are added to the caller's value, so
  // it must be initialised. A start of 0 becomes 0x2000.
  if (ImageStart == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *ImageStart += kVerifySkippedBytes;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT315GetFirmwareVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version) {
  if (Version == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Asked first, so that a device without flash gets its own text and status and not a read error.
  if (_HwxT315GetFlashProgrammingMode(Handle) == HWX_NO_FLASH_DETECTED) {
    std::snprintf(Version, kVersionText, "Flash not present");
    return HWX_STATUS_NO_FLASH;
  }
  UINT32 offset = 0;
  HWX_STATUS status = ModuleOffset(Handle, HWX_FLASH_MODULE_OBK_IMAGE, &offset);
  if (status != HWX_STATUS_SUCCESS) {
    std::snprintf(Version, kVersionText, "Error reading EEPROM");
    return status;
  }
  UINT16 word = 0;
  // The version is at a fixed distance from the start of the firmware image, which was found
  // through its NVM pointer.
  status = hwxdev::HwxReadFlash16(Handle, offset + MERX_FW_IMAGE_VERSION, &word);
  if (status != HWX_STATUS_SUCCESS) {
    std::snprintf(Version, kVersionText, "Error reading FLASH");
    return status;
  }
  // The high byte is the major and the low byte the minor number, both printed in decimal: 0x010A
  // becomes "REV:1.10".
  std::snprintf(Version, kVersionText, "REV:%d.%d", word >> 8, word & 0xFF);
  return HWX_STATUS_SUCCESS;
}

// Starts the reload by a pulse on a MAC register and by two PHY register changes, and then waits.
// It returns success in any case, so a caller cannot learn from the status whether the PHY took
// the new image.
HWX_STATUS _HwxT314ReloadPhyImage(HWX_ADAPTER_HANDLE Handle) {
  const HWX_REGISTER reload = merx_mval(_HwxMerxHw(Handle), MERX_MVALS_FLA_PHY_RELOAD);
  const UINT32 value = _HwxReadMacReg(Handle, reload);
  // Sets the reload bit, and the next write clears it again. Both use the value read before, so
  // the other bits keep their state.
  hwxdev::HwxWriteMacRegister32(Handle, reload, value | MERX_FLA_PHY_RELOAD);
  hwxdev::HwxWriteMacRegister32(Handle, reload, value & ~MERX_FLA_PHY_RELOAD);
  UINT16 phy = 0;
  // The write depends on the read, since without a value read from the PHY the other bits of the
  // register would be overwritten.
  if (hwxdev::HwxReadPhyRegister16Ex(Handle, kPhyDevice, MERX_PHY_RELOAD_CLEAR, &phy) == HWX_STATUS_SUCCESS)
    hwxdev::HwxWritePhyRegister16Ex(Handle, kPhyDevice, MERX_PHY_RELOAD_CLEAR, phy & ~MERX_PHY_RELOAD_BIT);
  if (hwxdev::HwxReadPhyRegister16Ex(Handle, kPhyDevice, MERX_PHY_RELOAD_SET, &phy) == HWX_STATUS_SUCCESS)
    hwxdev::HwxWritePhyRegister16Ex(Handle, kPhyDevice, MERX_PHY_RELOAD_SET, phy | MERX_PHY_RELOAD_BIT);
  // The wait comes after both ways of starting the reload, and the caller continues only when it
  // is over.
  HwxDelayMilliseconds(kPhyReloadMilliseconds);
  return HWX_STATUS_SUCCESS;
}
