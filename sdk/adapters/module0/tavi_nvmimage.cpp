// The 1G family's whole-image work: a caller's image written to the NVM
// keeping the port's MAC addresses and size word, or copied into a buffer;
// the checksum validation and update; the manageability areas' CRCs per
// sub-family; the erase of the T108 and T111 NVM; the keep-configuration
// merge of the device's protected blocks into a new image.
#include "module0/tavi_eeprom.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <span>
#include <vector>

#include "adapters_i.h"
#include "allocation_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxeeprom.h"
#include "hwxflash.h"
#include "keptblocks_i.h"
#include "module0/gorv_T111_regs.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/tavi_flash.h"
#include "module0/tavi_i.h"
#include "module0/tavi_regs.h"
#include "module0/tavi_t126_flash.h"

namespace {

// A MAC address is six bytes, so it takes three 16-bit NVM words.
constexpr UINT32 kMacWords = 3;
// The shortest image, in words, whose alternate-address pointer is looked at. A shorter one is
// left alone, which keeps the pointer read inside the image.
constexpr UINT32 kAltBlockImageWords = 56;
// A word offset, not bytes. Pointers stored in the second bank count from that bank's start, so
// this is added to them before they index the image.
constexpr UINT16 kSecondBankOffset = 0x800;
constexpr UINT16 kSecondBankAltWord = kSecondBankOffset + GORV_NVM_ALT_MAC_ADDR_PTR;
// All ones except bit 4. The T111 erase stores this in the size word where the other words get
// 0xFFFF.
constexpr UINT16 kErasedSizeWord = 0xFFEF;

HWX_ADAPTER_STRUCTURE* Adapter(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle);
}
HWX_MAC_TYPE MacType(HWX_ADAPTER_HANDLE handle) { return Adapter(handle)->HwxMacType; }
gorv_hw* Hw(HWX_ADAPTER_HANDLE handle) { return _HwxTaviSharedCode(handle); }
// Both 0 and the erased value 0xFFFF mean that no block is pointed to.
bool PointerValid(UINT16 pointer) { return pointer != 0 && pointer != 0xFFFF; }

template <typename... Args>
void Trace(const CHAR* format, Args... args) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, format, args...);
}

// The ports whose alternate addresses the block holds.
UINT32 AltBlockPorts(HWX_MAC_TYPE type) { return type > HWX_MAC_TYPE_TAVI_T125 ? 1 : 4; }

// 3 x ports words from first on set to 0xFFFF, those inside the image.
void EraseAltBlock(std::span<UINT16> image, UINT32 first, UINT32 ports) {
  // With first 0x40 and 4 ports this covers words 0x40 to 0x4B; in an image of 0x45 words it stops
  // after 0x44. The bound is tested on each step because the pointer comes from the image and may
  // lead past its end.
  for (UINT32 index = first; index < first + kMacWords * ports && index < image.size(); ++index)
    image[index] = 0xFFFF;
}

// The port sections whose MAC words an image takes from the device: below
// the per-port sections only words 0-2 hold an address.
UINT32 MacSections(HWX_MAC_TYPE type) {
  // One section means that just the first entry of GORV_NVM_PORT_SECTIONS is used. The return
  // value is a count of entries in that table, so it must not exceed the table's size.
  if (!HwxTaviHasPortSections(type) || HwxTaviIsSinglePortPart(type)) return 1;
  return static_cast<UINT32>(GORV_NVM_PORT_SECTIONS.size());
}

// A word from the image when it holds it, else from the device.
HWX_STATUS ReadWord(HWX_ADAPTER_HANDLE handle, const UINT16* image, UINT32 imageWords, UINT32 index,
                    UINT16* value) {
  // A null image sends every read to the device. A short image is mixed: words below imageWords
  // come from the image and later ones from the NVM, so a walk can follow a pointer out of a
  // partial image.
  if (image != nullptr && index < imageWords) {
    *value = image[index];
    return HWX_STATUS_SUCCESS;
  }
  return hwxdev::HwxReadEeprom16(handle, index, value);
}

void ClearEecdBit(HWX_ADAPTER_HANDLE handle, UINT32 bit) {
  gorv_hw* hw = Hw(handle);
  // Read, change and write back, so the register's other bits keep their values.
  gorv_write_reg(hw, GORV_EECD, gorv_read_reg(hw, GORV_EECD) & ~bit);
}

// After an image: word 0 read once, and an SPI part's NVM reloaded.
void FinishImageWrite(HWX_ADAPTER_HANDLE handle) {
  UINT16 word = 0;
  // Neither the word nor the status is used, so a failed read here does not change the result of
  // the image write.
  hwxdev::HwxReadEeprom16(handle, 0, &word);
  if (Adapter(handle)->EepromInfo.Type == HWX_EEPROM_SPI) _HwxTaviReloadEeprom(handle);
}

// Writes image words [first, size) that differ from the current contents
// (all without them), skipping skip when given; the first failure ends it.
HWX_STATUS WriteImageWords(HWX_ADAPTER_HANDLE handle, const UINT16* image, UINT32 first,
                           UINT32 size, const UINT16* current, std::optional<UINT32> skip) {
  // Words written before a failure stay in the NVM; nothing is rolled back.
  for (UINT32 index = first; index < size; ++index) {
    // The current contents are indexed like the image, so the caller's array must hold at least
    // size words.
    if (current != nullptr && current[index] == image[index]) continue;
    // An empty optional compares unequal to any index, so without a skip word this test lets every
    // index through.
    if (skip == index) continue;
    // Takes the family's own word write, one word at a time in rising order.
    const HWX_STATUS status = _HwxTaviWriteEeprom16(handle, index, image[index]);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Manageability walks.

struct Walk {
  HWX_ADAPTER_HANDLE handle;
  // May be null, in which case Read takes each word from the device.
  UINT16* image;
  UINT32 words;
  // Handed to the evaluators as their last argument; the walks fill it from the caller's Update
  // flag.
  BOOLEAN fix;

  HWX_STATUS Read(UINT32 index, UINT16* value) const {
    return ReadWord(handle, image, words, index, value);
  }
  // The two positions use different units: crcWord counts words and startByte counts bytes. In
  // Asf1(0xF7, 128) the area starts at byte 128, which is word 0x40.
  HWX_STATUS Asf1(UINT32 crcWord, UINT32 startByte) const {
    return _HwxEvaluateEepromAsf1Crc(handle, image, words, crcWord, startByte, fix);
  }
  HWX_STATUS Asf2(UINT32 pointerWord) const {
    return _HwxEvaluateEepromAsf2Crc(handle, image, words, pointerWord, fix);
  }
  // The pointer is narrowed to 16 bits here because the sideband evaluator takes a UINT16, unlike
  // the ASF2 one.
  HWX_STATUS Sideband(UINT32 pointerWord) const {
    return _HwxEvaluateEepromSidebandCrc(handle, image, words, static_cast<UINT16>(pointerWord),
                                         fix);
  }
  // ASF2 areas in order; the first failure answers.
  HWX_STATUS Asf2Areas(std::initializer_list<UINT32> pointers) const {
    // The order of the list decides which failure is reported, and areas after the failing one are
    // neither checked nor updated.
    for (UINT32 pointer : pointers) {
      const HWX_STATUS status = Asf2(pointer);
      if (status != HWX_STATUS_SUCCESS) return status;
    }
    return HWX_STATUS_SUCCESS;
  }
  // Manageability mode: bits 10:8 of the mode word are 2.
  HWX_STATUS Managed(UINT32 modeWord, bool* managed) const {
    UINT16 mode = 0;
    // The flag is computed even when the read failed, so callers must test the status before they
    // use it. A mode word of 0x0200 gives 2 and counts as managed; 0x0600 gives 6 and does not.
    const HWX_STATUS status = Read(modeWord, &mode);
    *managed = (mode >> 8 & 7) == 2;
    return status;
  }
  // Outside manageability mode, the ASF1 area behind base word B (when B is
  // not 0): its CRC in word B + 0xB7, the area from byte 2B.
  HWX_STATUS Asf1Behind(UINT32 baseWord) const {
    UINT16 base = 0;
    const HWX_STATUS status = Read(baseWord, &base);
    // A base of 0 means there is no area, which counts as success.
    if (status != HWX_STATUS_SUCCESS || base == 0) return status;
    // A base of 0x40 gives CRC word 0xF7 and start byte 128, the same place the fixed layouts name
    // directly. A base of 0x80 gives 0x137 and 256, as in the T113's second layout.
    return Asf1(base + 0xB7u, 2u * base);
  }
};

// A result that counts: neither success nor an unreadable area.
bool Counts(HWX_STATUS status) {
  // Used by the T124 walk to let an area that cannot be read pass without hiding an earlier
  // result.
  return status != HWX_STATUS_SUCCESS && status != HWX_STATUS_EEPROM_READ_FAILED;
}

// A free function with the Walker signature, so that the table can point at it; it runs the fixed
// ASF1 layout and nothing more.
HWX_STATUS WalkAsf1Only(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                        BOOLEAN Update) {
  return Walk{Handle, Image, ImageSize, Update}.Asf1(0xF7, 128);
}

using Walker = HWX_STATUS (*)(HWX_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN);
// Both ends of the range are included, and the match compares enum values, so the rows depend on
// the order of HWX_MAC_TYPE.
struct WalkRow {
  HWX_MAC_TYPE first;
  HWX_MAC_TYPE last;
  Walker walker;
};
// The lookup takes the first row whose range holds the type. A type that no row covers has nothing
// to evaluate and gets success.
constexpr WalkRow kWalks[] = {
    {HWX_MAC_TYPE_TAVI_T101, HWX_MAC_TYPE_TAVI_T106, WalkAsf1Only},
    {HWX_MAC_TYPE_TAVI_T102, HWX_MAC_TYPE_TAVI_T102, _HwxT102EvaluateEepromAsfCrc},
    {HWX_MAC_TYPE_TAVI_T108, HWX_MAC_TYPE_TAVI_T108, _HwxT102EvaluateEepromAsfCrc},
    {HWX_MAC_TYPE_TAVI_T111, HWX_MAC_TYPE_TAVI_T111, _HwxT111EvaluateEepromAsfCrc},
    {HWX_MAC_TYPE_TAVI_T113, HWX_MAC_TYPE_TAVI_T113, _HwxT113EvaluateEepromAsfCrc},
    {HWX_MAC_TYPE_TAVI_T130, HWX_MAC_TYPE_TAVI_T130, _HwxHrkqEvaluateEepromAsfCrc},
    {HWX_MAC_TYPE_TAVI_T121, HWX_MAC_TYPE_TAVI_T122_VF, _HwxT121EvaluateEepromAsfCrc},
    {HWX_MAC_TYPE_TAVI_T123, HWX_MAC_TYPE_TAVI_T123, _HwxT123EvaluateEepromAsfCrc},
    {HWX_MAC_TYPE_TAVI_T124, HWX_MAC_TYPE_TAVI_T124, _HwxT124EvaluateEepromAsfCrc},
    {HWX_MAC_TYPE_TAVI_T125, HWX_MAC_TYPE_TAVI_T126, _HwxT124EvaluateEepromAsfCrc},
};

}  // namespace

// ---------------------------------------------------------------------------
// Manageability walks of the sub-families.

HWX_STATUS _HwxT102EvaluateEepromAsfCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                        BOOLEAN Update) {
  const Walk walk{Handle, Image, ImageSize, Update};
  // The CRC goes first. If it fails, the checksum over the same area is not evaluated and the
  // CRC's status is returned.
  const HWX_STATUS status = walk.Asf1(0xF7, 128);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxEvaluateEepromAsf2Checksum(walk.handle, walk.image, walk.words, 0xF7, 128, walk.fix);
}

HWX_STATUS _HwxT111EvaluateEepromAsfCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                        BOOLEAN Update) {
  const Walk walk{Handle, Image, ImageSize, Update};
  bool managed = false;
  // The mode is read before any area is touched, so an unreadable mode word ends the walk with
  // nothing updated.
  HWX_STATUS status = walk.Managed(0x13, &managed);
  if (status != HWX_STATUS_SUCCESS) return status;
  status = walk.Asf1(0xF7, 128);
  if (status == HWX_STATUS_SUCCESS) status = walk.Asf2Areas({0xFA, 0xFB});
  // Areas 0xFA and 0xFB are walked in either mode; these two are added in manageability mode, and
  // then only if all earlier areas passed.
  if (status == HWX_STATUS_SUCCESS && managed) status = walk.Asf2Areas({0xFC, 0xFD});
  return status;
}

HWX_STATUS _HwxT113EvaluateEepromAsfCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                        BOOLEAN Update) {
  const Walk walk{Handle, Image, ImageSize, Update};
  UINT16 word = 0;
  const HWX_STATUS status = walk.Read(GORV_NVM_FUTURE_INIT_WORD1, &word);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Bit 0 chooses between two places for the same layout. Clear: area from word 0x40, CRC in word
  // 0xF7. Set: area from word 0x80, CRC in word 0x137. In both the CRC lies 0xB7 words after the
  // start.
  return (word & 1) == 0 ? walk.Asf1(0xF7, 128) : walk.Asf1(0x137, 256);
}

HWX_STATUS _HwxHrkqEvaluateEepromAsfCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                        BOOLEAN Update) {
  const Walk walk{Handle, Image, ImageSize, Update};
  bool managed = false;
  HWX_STATUS status = walk.Managed(0x13, &managed);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Word 0x44 has two roles. Outside manageability mode it is the base of an ASF1 area; in that
  // mode it is one of the ASF2 pointers walked below.
  if (!managed) status = walk.Asf1Behind(0x44);
  // Walked in both modes, but not after an ASF1 failure.
  if (status == HWX_STATUS_SUCCESS) status = walk.Asf2(0x45);
  if (status == HWX_STATUS_SUCCESS && managed)
    status = walk.Asf2Areas({0x48, 0x44, 0x40, 0x46, 0x47});
  return status;
}

HWX_STATUS _HwxT121EvaluateEepromAsfCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                        BOOLEAN Update) {
  const Walk walk{Handle, Image, ImageSize, Update};
  bool managed = false;
  HWX_STATUS status = walk.Managed(0x54, &managed);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The same scheme as the Hrkq walk with other words: 0x54 holds the mode, and 0x56 is an ASF1
  // base outside manageability mode and an ASF2 pointer within it.
  if (!managed) status = walk.Asf1Behind(0x56);
  if (status == HWX_STATUS_SUCCESS) status = walk.Asf2Areas({0x50, 0x57});
  if (status == HWX_STATUS_SUCCESS && managed) status = walk.Asf2Areas({0x56, 0x58, 0x59, 0x5B});
  return status;
}

HWX_STATUS _HwxT123EvaluateEepromAsfCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                        BOOLEAN Update) {
  const Walk walk{Handle, Image, ImageSize, Update};
  bool managed = false;
  const HWX_STATUS status = walk.Managed(0x54, &managed);
  // Outside manageability mode this type has no area to evaluate, so the walk ends with success.
  if (status != HWX_STATUS_SUCCESS || !managed) return status;
  // The last four pointers are word 0x11 plus 0, 0x80, 0xC0 and 0x100. The first area that fails
  // ends the walk.
  for (UINT32 pointer : {0x57u, 0x11u, 0x91u, 0xD1u, 0x111u}) {
    const HWX_STATUS area = walk.Sideband(pointer);
    if (area != HWX_STATUS_SUCCESS) return area;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxT124EvaluateEepromAsfCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                        BOOLEAN Update) {
  const Walk walk{Handle, Image, ImageSize, Update};
  UINT16 p = 0;
  // Word 0x51 holds the base p of a table, and the areas below are found at offsets from it. An
  // unreadable or erased base means there is nothing to check, so the answer is success.
  if (walk.Read(0x51, &p) != HWX_STATUS_SUCCESS || p == 0xFFFF) return HWX_STATUS_SUCCESS;
  const HWX_STATUS s1 = walk.Asf2(p + 3u);
  const HWX_STATUS s2 = walk.Asf2(p + 7u);
  // Both areas are evaluated first, then one result is kept. A counting s2 wins; otherwise s1
  // stands. If s1 succeeds and s2 is merely unreadable, e is success.
  const HWX_STATUS e = Counts(s2) ? s2 : s1;
  const HWX_STATUS s3 = walk.Asf2(p + 11u);
  HWX_STATUS result = HWX_STATUS_SUCCESS;
  for (int round = 0; round < 3; ++round) {
    UINT16 q = 0;
    const HWX_STATUS read = walk.Read(p + 12u, &q);
    // An unreadable table word replaces the results gathered so far and ends the rounds.
    if (read != HWX_STATUS_SUCCESS) {
      result = read;
      break;
    }
    // Set before q is tested, so that an erased q still reports the areas at p + 3, p + 7 and p +
    // 11. Here any s3 other than success wins, an unreadable one included.
    result = s3 != HWX_STATUS_SUCCESS ? s3 : e;
    if (q == 0xFFFF) break;
    bool failed = false;
    // Covers pointers q, q + 1 and q + 2. The first one that fails becomes the result and stops
    // both loops.
    for (UINT32 i = 0; i < 3 && !failed; ++i) {
      const HWX_STATUS area = walk.Asf2(q + i);
      if (area != HWX_STATUS_SUCCESS) {
        result = area;
        failed = true;
      }
    }
    if (failed) break;
  }
  // Evaluated whatever the result so far, so with Update set this area is handled even after an
  // earlier failure.
  const HWX_STATUS s4 = walk.Sideband(p + 15u);
  UINT16 w = 0;
  // The mode is reached in two steps: word p + 3 gives w, and word w + 1 holds the mode. A failed
  // read of either is returned in place of the collected result.
  HWX_STATUS status = walk.Read(p + 3u, &w);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 mode = 0;
  status = walk.Read(w + 1u, &mode);
  if (status != HWX_STATUS_SUCCESS) return status;
  // An unreadable sideband area leaves the earlier result standing; any other failure there
  // replaces it.
  const HWX_STATUS a = Counts(s4) ? s4 : result;
  if ((mode >> 8 & 7) != 2) return a;
  const HWX_STATUS s6 = walk.Asf2(p + 6u);
  HWX_STATUS c = s6 != HWX_STATUS_SUCCESS ? s6 : a;
  // Unlike Asf2Areas this loop does not stop at a failure, and the last one wins. If offsets 5 and
  // 14 both fail, the status of offset 14 is returned.
  for (UINT32 offset : {5u, 8u, 13u, 14u}) {
    const HWX_STATUS area = walk.Asf2(p + offset);
    if (area != HWX_STATUS_SUCCESS) c = area;
  }
  return c;
}

// ---------------------------------------------------------------------------
// MAC words in an image.

HWX_STATUS _HwxTaviWriteMacAddressToImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                          UINT32 ImageSize) {
  const HWX_MAC_TYPE type = MacType(Handle);
  const UINT32 sections = MacSections(type);
  // The caller's image is changed in place. If a device read fails, the words already copied stay
  // in it.
  for (UINT32 p = 0; p < sections; ++p)
    for (UINT32 n = 0; n < kMacWords; ++n) {
      const UINT32 index = GORV_NVM_PORT_SECTIONS[p] + n;
      // A short image can end inside or before a later port's section; the words it lacks are
      // skipped without an error.
      if (index >= ImageSize) continue;
      const HWX_STATUS status = hwxdev::HwxReadEeprom16(Handle, index, &Image[index]);
      if (status != HWX_STATUS_SUCCESS) return status;
    }
  // The pointer tested is the one in the caller's image, not the device's. The addresses it leads
  // to are erased rather than copied from the device.
  if (HwxTaviClearsAlternateMacBlock(type) && ImageSize >= kAltBlockImageWords &&
      PointerValid(Image[GORV_NVM_ALT_MAC_ADDR_PTR]))
    EraseAltBlock({Image, ImageSize}, Image[GORV_NVM_ALT_MAC_ADDR_PTR], AltBlockPorts(type));
  return HWX_STATUS_SUCCESS;
}

void _HwxClearAlternateMacAddressToImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                         UINT32 ImageSize) {
  const HWX_MAC_TYPE type = MacType(Handle);
  // Types that do not clear the block, and images too short to hold its pointer, are left
  // unchanged.
  if (!HwxTaviClearsAlternateMacBlock(type) || ImageSize < kAltBlockImageWords) return;
  const std::span<UINT16> image{Image, ImageSize};
  const UINT32 ports = AltBlockPorts(type);
  if (PointerValid(image[GORV_NVM_ALT_MAC_ADDR_PTR]))
    EraseAltBlock(image, image[GORV_NVM_ALT_MAC_ADDR_PTR], ports);
  // The length test comes first so that the pointer word is not read beyond the image. A stored
  // pointer of 0x40 means word 0x840, because it counts from the second bank.
  if (ImageSize > kSecondBankAltWord && PointerValid(image[kSecondBankAltWord]))
    EraseAltBlock(image, static_cast<UINT16>(image[kSecondBankAltWord] + kSecondBankOffset), ports);
}

// ---------------------------------------------------------------------------
// Image writers.

// ---------------------------------------------------------------------------
// On-board NVM flash (T113, T114): the image's flash words follow the part.

namespace {

// The number of words saved before a trial, 4096 bytes in all.
constexpr UINT32 kShadowWords = 2048;

// Finds the part by trial when its configuration does not name it. The trial
// commits a template NVM, so the NVM's words are kept first, in *kept, for
// the words beyond the image.
HWX_STATUS IdentifyOnBoardPart(HWX_ADAPTER_HANDLE handle, std::vector<UINT16>* kept) {
  _HwxTaviMapAndIdFlash(handle);
  HWX_FLASH_INFORMATION& info = Adapter(handle)->FlashInfo;
  // A part that was identified leaves kept empty, and the writer takes an empty vector to mean
  // that nothing has to be restored.
  if (info.FlashId != HWX_GENERIC_FLASH_ID) return HWX_STATUS_SUCCESS;
  kept->assign(kShadowWords, 0xFFFF);
  // All the words are read before the trial starts. A failed read returns here, while the NVM is
  // still as it was.
  for (UINT32 index = 0; index < kShadowWords; ++index) {
    const HWX_STATUS status = hwxdev::HwxReadEeprom16(handle, index, &(*kept)[index]);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  UINT32 size = 0;
  UINT16 id = 0;
  // The size and ID are needed just to make the call; the caller gets only the status.
  return _HwxTaviGetBorunFlashIdAndSize(Adapter(handle), &size, &id);
}

void SetFlashWords(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 size) {
  const HWX_FLASH_INFORMATION& info = Adapter(handle)->FlashInfo;
  const HWX_FLASH_CHIP_INFORMATION& chip = info.FlashChipInfo;
  const bool t114 = MacType(handle) == HWX_MAC_TYPE_TAVI_T114;
  // Each word is guarded by its own length test, so a short image is patched as far as it reaches.
  // Here the low byte stays and the erase opcode fills the high byte: 0x1234 with opcode 0x20
  // becomes 0x2034.
  if (size > GORV_NVM_WORD11)
    image[GORV_NVM_WORD11] =
        static_cast<UINT16>((image[GORV_NVM_WORD11] & 0x00FF) | chip.SmallSectorErase << 8);
  if (size > GORV_NVM_CFG) {
    // Keeps bits 6, 4, 1 and 0 of the image's word, sets bits 14 to 9, and sets bit 2 for
    // 4096-byte sectors. An image word of 0xFFFF with such sectors gives 0x7E57.
    UINT16 word = static_cast<UINT16>((image[GORV_NVM_CFG] & 0x0053) | 0x7E00 |
                                      (chip.SmallSectorSize == 4096 ? 4 : 0));
    // The T114 also needs bits 7 and 4 set. The 0x7E57 of the example above becomes 0x7ED7.
    if (t114) word = static_cast<UINT16>((word & 0x00FF) | 0x90 | 0x7E00);
    image[GORV_NVM_CFG] = word;
  }
  if (!t114) return;
  if (size > GORV_NVM_INIT_CONTROL2_REG) {
    // For a power of two this is its exponent less 7. A size of 0x40000 shifts down to 0x800,
    // which has 11 trailing zeros, so bits 11:8 of the word become 0xB.
    const UINT32 exponent = static_cast<UINT32>(std::countr_zero(info.ActualFlashSize >> 7));
    image[GORV_NVM_INIT_CONTROL2_REG] =
        static_cast<UINT16>((image[GORV_NVM_INIT_CONTROL2_REG] & 0xF0FF) | (exponent & 0xF) << 8);
  }
  // The chip erase opcode fills the high byte and the low byte becomes 0; nothing of the image's
  // word is kept.
  if (size > GORV_NVM_WORD4A) image[GORV_NVM_WORD4A] = static_cast<UINT16>(chip.ChipErase << 8);
}

}  // namespace

HWX_STATUS _HwxTaviWriteEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                    BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWX_STATUS_EEPROM_IMAGE_BAD;
  UINT32 nvmWords = 0;
  HWX_STATUS status = hwxdev::HwxGetEepromSize(Handle, &nvmWords);
  // With WriteMacAddress false the device's addresses go into the image first, so the word loop
  // below writes back the values the NVM already has.
  if (status == HWX_STATUS_SUCCESS && !WriteMacAddress)
    status = _HwxTaviWriteMacAddressToImage(Handle, Image, ImageSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  // From here on nothing beyond the shorter of image and NVM is patched or written.
  const UINT32 size = std::min(ImageSize, nvmWords);
  const HWX_MAC_TYPE type = MacType(Handle);
  std::optional<UINT32> written;
  std::vector<UINT16> kept;
  // On-board flash gets its size word from SetFlashWords, which needs the part identified first;
  // other NVMs go through the shared size-word update.
  if (_HwxTaviIsBorunOnboardNvmFlash(Adapter(Handle))) {
    status = IdentifyOnBoardPart(Handle, &kept);
    if (status != HWX_STATUS_SUCCESS) return status;
    SetFlashWords(Handle, Image, size);
  } else {
    // A failure is not returned at once. The later steps test the status, so the writes are left
    // out but FinishImageWrite still runs.
    status = _HwxTaviUpdateEepromSizeWord(Handle, Image, size, nullptr);
  }
  if (HwxTaviIsClientPart(type)) {
    if (Adapter(Handle)->EepromInfo.Type == HWX_EEPROM_EMULATED)
      ClearEecdBit(Handle, TAVI_EECD_EMULATED_WRITE_BIT);
  } else if (status == HWX_STATUS_SUCCESS && size > GORV_NVM_CFG) {
    // A locked size word takes the firmware's way, once.
    UINT16 device = 0;
    // The special path is taken when the device's size word can be read, differs from the image's,
    // is read-only and not erased, and the part is a T111. In other cases the word goes through
    // the ordinary loop.
    if (hwxdev::HwxReadEeprom16(Handle, GORV_NVM_CFG, &device) == HWX_STATUS_SUCCESS &&
        Image[GORV_NVM_CFG] != device && _HwxTaviIsEepromSizeWordReadOnly(Handle) &&
        device != 0xFFFF && type == HWX_MAC_TYPE_TAVI_T111) {
      status = _HwxT111WriteWord12h(Handle, Image[GORV_NVM_CFG], nvmWords);
      // Makes the word loop pass over this word, which the ordinary write would otherwise try
      // again.
      written = GORV_NVM_CFG;
    }
  }
  if (status == HWX_STATUS_SUCCESS)
    status = WriteImageWords(Handle, Image, 0, size, CurrentHardwareEepromData, written);
  // After a trial the words beyond the image come back from before it.
  if (status == HWX_STATUS_SUCCESS && !kept.empty())
    status = WriteImageWords(Handle, kept.data(), size, static_cast<UINT32>(kept.size()), nullptr,
                             {});
  // The checksum and CRCs come last because they cover the words just written. They are left out
  // after a failure.
  if (status == HWX_STATUS_SUCCESS) status = hwxdev::HwxUpdateEepromChecksumAndCrc(Handle);
  // Runs after success and failure alike.
  FinishImageWrite(Handle);
  return status;
}

HWX_STATUS _HwxT12xWriteEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                    BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData) {
  if (Image == nullptr) return HWX_STATUS_EEPROM_IMAGE_BAD;
  UINT32 nvmWords = 0;
  HWX_STATUS status = hwxdev::HwxGetEepromSize(Handle, &nvmWords);
  UINT32 first = 0;
  if (status == HWX_STATUS_SUCCESS && !WriteMacAddress) {
    status = _HwxTaviWriteMacAddressToImage(Handle, Image, ImageSize);
    // When addresses are kept, words 0 to 2 are not written at all. Other ports' address words are
    // still written, with the device values just copied into the image.
    first = kMacWords;
  }
  if (status != HWX_STATUS_SUCCESS) return status;
  const UINT32 size = std::min(ImageSize, nvmWords);
  status = _HwxTaviUpdateEepromSizeWord(Handle, Image, size, nullptr);
  if (status == HWX_STATUS_SUCCESS)
    status = WriteImageWords(Handle, Image, first, size, CurrentHardwareEepromData, {});
  if (status == HWX_STATUS_SUCCESS) status = hwxdev::HwxUpdateEepromChecksumAndCrc(Handle);
  // The reload does not depend on the status, so an SPI part reloads its NVM even after a write
  // that stopped early.
  if (Adapter(Handle)->EepromInfo.Type == HWX_EEPROM_SPI) _HwxTaviReloadEeprom(Handle);
  return status;
}

HWX_STATUS _HwxTaviWriteEepromImageToBuffer(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                            UINT32 ImageSize, BOOLEAN WriteMacAddress,
                                            UINT16* Buffer, UINT32 BufferSize) {
  if (Handle == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (Image == nullptr || Buffer == nullptr) return HWX_STATUS_EEPROM_IMAGE_BAD;
  UINT32 first = 0;
  if (!WriteMacAddress) {
    const HWX_STATUS status = _HwxTaviWriteMacAddressToImage(Handle, Image, ImageSize);
    if (status != HWX_STATUS_SUCCESS) return status;
    // The first port's address words in the buffer are left as the caller had them.
    first = kMacWords;
  }
  const UINT32 size = std::min(ImageSize, BufferSize);
  hwxdev::HwxUpdateEepromSizeWord(Handle, Image, size, nullptr);
  // Tests the sections after the first one, since the start index already passes over the first.
  // The MAC type plays no part in the test.
  const auto isOtherPortsMac = [](UINT32 index) {
    return std::any_of(GORV_NVM_PORT_SECTIONS.begin() + 1, GORV_NVM_PORT_SECTIONS.end(), [index](UINT16 start) {
      return index >= start && index < start + kMacWords;
    });
  };
  // When addresses are kept, the skipped positions are not filled in, so the caller must have put
  // their contents in the buffer beforehand.
  for (UINT32 index = first; index < size; ++index)
    if (WriteMacAddress || !isOtherPortsMac(index)) Buffer[index] = Image[index];
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Checksum.

HWX_STATUS _HwxTaviValidateEepromChecksum(HWX_ADAPTER_HANDLE Handle) {
  // Every failure of the shared code becomes the same status, so a caller cannot tell a wrong
  // checksum from a failed read.
  return gorv_validate_nvm_checksum(Hw(Handle)) == GORV_OK ? HWX_STATUS_SUCCESS
                                                           : HWX_STATUS_EEPROM_READ_FAILED;
}

namespace {

// A T114 word of the emulated NVM that must agree with the flash part that
// holds the NVM, and how it is put right.
struct T114FlashWordFix {
  UINT16 word;
  const CHAR* message;
  // Returns the value the word needs for the given part. Returning the input unchanged means that
  // no write is needed.
  UINT16 (*fixed)(UINT16 value, const HWX_FLASH_CHIP_INFORMATION& chip);
};

// Word 0x12 appears twice. Each row reads the device anew, so the second row builds on what the
// first one wrote.
constexpr T114FlashWordFix kT114FlashWordFixes[] = {
    {0x11, "  Fixing word 11h, was incorrect sector erase opcode.\n",
     [](UINT16 value, const HWX_FLASH_CHIP_INFORMATION& chip) {
       return static_cast<UINT16>((value & 0x00FF) | (chip.SmallSectorErase & 0xFF) << 8);
     }},
    {0x12, "  Fixing word 12h, was incorrect sector erase size.\n",
     [](UINT16 value, const HWX_FLASH_CHIP_INFORMATION& chip) {
       // Bits 3:2 hold the sector size: 00 for 256 bytes and 01 for 4096. For other sizes the word
       // stays as it is.
       if (chip.SmallSectorSize == 256) return static_cast<UINT16>(value & ~0x000C);
       if (chip.SmallSectorSize == 4096) return static_cast<UINT16>((value & ~0x000C) | 0x0004);
       return value;
     }},
    {0x12, "  Fixing word 12h, setting FLOP loaded from NVM.\n",
     [](UINT16 value, const HWX_FLASH_CHIP_INFORMATION&) {
       return static_cast<UINT16>(value | 0x0080);
     }},
    {0x15, "  Fixing word 15h, disabling HW NVM ID.\n",
     [](UINT16 value, const HWX_FLASH_CHIP_INFORMATION&) {
       return static_cast<UINT16>(value & ~0x0080);
     }},
};

// Puts the T114's flash words right before the checksum covers them: the
// part reads its opcodes and sector size from them.
void FixT114FlashWords(HWX_ADAPTER_HANDLE handle) {
  Trace("Checking and updating T114 flash OpCodes\n");
  HWX_FLASH_INFORMATION info{};
  // Without flash information there is nothing to compare with, so the words stay and the checksum
  // update goes on.
  if (hwxdev::HwxGetFlashInfoStructure(handle, &info) != HWX_STATUS_SUCCESS) return;
  for (const T114FlashWordFix& fix : kT114FlashWordFixes) {
    UINT16 value = 0;
    // An unreadable word skips its own row only; the rows after it are still tried.
    if (hwxdev::HwxReadEeprom16(handle, fix.word, &value) != HWX_STATUS_SUCCESS) continue;
    const UINT16 fixed = fix.fixed(value, info.FlashChipInfo);
    // A word that is already right is not written again.
    if (fixed == value) continue;
    Trace("%s", fix.message);
    hwxdev::HwxWriteEeprom16(handle, fix.word, fixed);
  }
}

}  // namespace

HWX_STATUS _HwxTaviUpdateEepromChecksum(HWX_ADAPTER_HANDLE Handle) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_MAC_TYPE type = MacType(Handle);
  // The chipset parts mark their NVM as written by the library.
  struct Mark {
    HWX_MAC_TYPE first;
    HWX_MAC_TYPE last;
    UINT16 word;
    UINT16 bit;
  };
  constexpr Mark kMarks[] = {
      {HWX_MAC_TYPE_TAVI_JSH4, HWX_MAC_TYPE_TAVI_VNQ7, 0x19, 1u << 6},
      {HWX_MAC_TYPE_TAVI_VNQ_WKR, HWX_MAC_TYPE_TAVI_VNQ_WKS, 0x03, 1u << 0},
  };
  // The marks are set before the checksum is computed, since it has to cover them. A mark that
  // cannot be read is passed over without ending the update.
  for (const Mark& mark : kMarks) {
    UINT16 word = 0;
    if (type >= mark.first && type <= mark.last &&
        hwxdev::HwxReadEeprom16(Handle, mark.word, &word) == HWX_STATUS_SUCCESS)
      hwxdev::HwxWriteEeprom16(Handle, mark.word, static_cast<UINT16>(word | mark.bit));
  }
  if (type == HWX_MAC_TYPE_TAVI_T114 && Adapter(Handle)->EepromInfo.Type == HWX_EEPROM_EMULATED)
    FixT114FlashWords(Handle);
  const GORV_STATUS status = gorv_update_nvm_checksum(Hw(Handle));
  UINT16 word = 0;
  // Read before the status is tested, so it also happens after a failed update.
  hwxdev::HwxReadEeprom16(Handle, 0, &word);
  if (status != GORV_OK) return HWX_STATUS_EEPROM_WRITE_FAILURE;
  // The part's done bit says only that the commit ended: what the flash now
  // holds is what a power-up brings back, so it is read and compared.
  if (type == HWX_MAC_TYPE_TAVI_T126 && Hw(Handle)->nvm.type == gorv_nvm_flash_hw)
    return _HwxT126VerifyCommit(Handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviEvaluateManageabilityCrcs(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                             UINT32 ImageSize, BOOLEAN Update) {
  const HWX_MAC_TYPE type = MacType(Handle);
  for (const WalkRow& row : kWalks)
    if (type >= row.first && type <= row.last) return row.walker(Handle, Image, ImageSize, Update);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Erase.

HWX_STATUS _HwxT111EraseEepromImage(HWX_ADAPTER_HANDLE Handle) {
  Trace("Erasing Serrat EEPROM image\n");
  UINT32 size = 0;
  hwxdev::HwxGetEepromSize(Handle, &size);
  // This is what the caller gets when the reported size is 0, because the loop then does not run.
  HWX_STATUS status = HWX_STATUS_INVALID_ADAPTER_HANDLE;
  for (UINT32 index = 0; index < size; ++index) {
    // The size word goes through the T111's own write, as in the image writer, and gets 0xFFEF;
    // the other words take the ordinary write.
    status = index == GORV_NVM_CFG ? _HwxT111WriteWord12h(Handle, kErasedSizeWord, size)
                                   : hwxdev::HwxWriteEeprom16(Handle, index, 0xFFFF);
    if (status != HWX_STATUS_SUCCESS) break;
  }
  // Also runs after a failed write, when the NVM may be partly erased.
  _HwxTaviReloadEeprom(Handle);
  return status;
}

// ---------------------------------------------------------------------------
// Keep-configuration write.

namespace {

using Block = gorv_nvm_protected_block;

// The shared code's walks over the protected blocks.
struct SharedBlocks {
  // Used by the three walks below, which turn the shared code's status into a bool for the merge
  // template. The pointer is borrowed from the adapter.
  gorv_hw* hw;
  bool List(Block* blocks, UINT16* count, UINT32 mask, UINT16* words, UINT32 size) const {
    return gorv_get_protected_blocks(hw, blocks, count, mask, words, size) == GORV_OK;
  }
  bool Read(Block* blocks, UINT16 count, UINT16* words, UINT32 size) const {
    return gorv_read_protected_blocks(hw, blocks, count, words, size) == GORV_OK;
  }
  bool Write(Block* blocks, UINT16 count, UINT16* words, UINT32 size) const {
    return gorv_write_protected_blocks(hw, blocks, count, words, size) == GORV_OK;
  }
};

}  // namespace

HWX_STATUS _HwxTaviWriteEepromImageKeepConfig(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                              UINT32 ImageSize, BOOLEAN WriteToEeprom,
                                              UINT16* CurrentHardwareEepromData,
                                              UINT32 BlockTypeMask, void* ProtectedBlocks,
                                              UINT16 ProtectedBlocksCount) {
  Trace("Entering _HwxTaviWriteEepromImageKeepConfig\n");
  // The merge works on the caller's image before anything reaches the NVM. If it fails, the write
  // below is left out and its status is returned.
  HWX_STATUS status = hwxkept::MergeProtectedBlocks(
      SharedBlocks{Hw(Handle)}, {HWX_DEBUG_MASK_EEPROM}, Image, ImageSize, CurrentHardwareEepromData,
      BlockTypeMask, static_cast<Block*>(ProtectedBlocks), ProtectedBlocksCount);
  // The write passes TRUE for the MAC addresses, so the words in the merged image are taken as
  // they stand. The current contents serve the merge and then let the writer pass over equal
  // words.
  if (status == HWX_STATUS_SUCCESS && WriteToEeprom)
    status = hwxdev::HwxWriteEepromImage(Handle, Image, ImageSize, TRUE, CurrentHardwareEepromData);
  return status;
}
