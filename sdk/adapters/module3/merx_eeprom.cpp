// The 10G family's EEPROM layer: detection, word access and checksum; the NVM
// word map and MAC addresses; image writes, kept configuration and
// manageability CRCs.
#include "module3/merx_eeprom.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <span>
#include <vector>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwxeeprom.h"
#include "keptblocks_i.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_i.h"
#include "module3/merx_nvm_checksum.h"
#include "module3/merx_nvm_records.h"
#include "module3/module3.h"
#include "os_i.h"
#include "slots_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// The family number in the high half of the library MAC type.
constexpr HWX_MAC_TYPE kFamilyNumber = 3;

// Detection.
constexpr UINT16 kTrialWord = 0xA5A5;
constexpr UINT16 kWideAddressBits = 16;
constexpr UINT16 kNarrowAddressBits = 8;
// The largest part each address width can have. 0x8000 words are 65536 bytes, as many as 16 bits
// can number. Manual detection uses these sizes when the control register reports none, and the
// size probe starts from them.
constexpr UINT16 kWideLargestWords = 0x8000;
constexpr UINT16 kNarrowLargestWords = 256;
// Goes into the shared code's semaphore_delay once the reported settings have validated. Detection
// itself runs with a delay of 0.
constexpr UINT32 kReadyDelayMilliseconds = 10;

// Shared-code answers that count as success for a buffer write.
constexpr MERX_STATUS kProtectedRegion = MERX_ERR_EEPROM_PROTECTED_REGION;

// Words of the MAC addresses in the NVM.
constexpr UINT32 kMacWords = 3;
// Two addresses of three words each, copied as one run in KeepSanAddresses.
constexpr UINT32 kSanMacWords = 6;  // both ports
// Two slots of three words, matching the slot numbers 0 and 1 that AltMacSlot gives: slot 1 starts
// at word 3 of the block.
constexpr UINT32 kAltMacWords = 6;

// The size field of word 0 describes parts from 64 words on.
constexpr UINT32 kSmallestSizedWords = 64;

// The two T311 devices whose LAN port is always their PCI function.
constexpr std::array<UINT16, 2> kFixedPortT311Devices = {0x7309, 0x730A};

// Manageability areas.
constexpr UINT32 kT315FirmwareEntries = 8;
// The counts include entry 0, the section at the location itself, so the loop in
// EvaluateFirmwareAreas reads the offset words 1 to 8 here and 1 to 7 for the plain T315.
constexpr UINT32 kT315EmFirmwareEntries = 9;
// The distance between the two banks at the start of a T314 flash image: the second starts at word
// 0x800 and ends at 0xFFF, which is why the smallest image accepted below is 0x1000 words.
constexpr UINT32 kShadowBankWords = 0x800;
constexpr UINT32 kSmallestT314FlashImage = 0x1000;
// A flash-size field of 4 selects the 0x10000-word length; every other value selects the
// 0x20000-word length.
constexpr UINT16 kSmallFlashImageField = 4;
constexpr UINT32 kSmallFlashImageWords = 0x10000;
constexpr UINT32 kLargeFlashImageWords = 0x20000;
// An exclusive bound: a size of 0x1FE words is still refused, 0x1FF is the first one accepted.
constexpr UINT32 kSmallestAsf2Nvm = 0x1FE;

// A port that cannot say how its flash is programmed is taken as unprotected.
inline constexpr HwxSlotRule<HWX_FLASH_MODE> kFlashModeRule{
    HWX_UNPROTECTED_FLASH_MODE, HWX_UNPROTECTED_FLASH_MODE, HWX_UNPROTECTED_FLASH_MODE};

HWX_ADAPTER_STRUCTURE* Adapter(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle);
}
HWX_MAC_TYPE MacType(HWX_ADAPTER_HANDLE handle) { return Adapter(handle)->HwxMacType; }
UINT32 PciFunction(HWX_ADAPTER_HANDLE handle) {
  return Adapter(handle)->DeviceLocation.Pci.Function;
}

// A pointer word names a section when it is neither 0 nor 0xFFFF.

UINT16 LowHalf(UINT32 value) { return static_cast<UINT16>(value); }
UINT16 HighHalf(UINT32 value) { return static_cast<UINT16>(value >> 16); }

// Address bytes 2n and 2n + 1 are word n, the first byte low.
UINT16 MacWord(const UINT8* mac, UINT32 n) {
  // The bytes 0x12, 0x34 at the start of an address become word 0 with the value 0x3412.
  // SplitMacWord is the exact inverse, so an address survives a write and a read unchanged.
  return static_cast<UINT16>(mac[2 * n] | mac[2 * n + 1] << 8);
}
void SplitMacWord(UINT16 word, UINT8* mac, UINT32 n) {
  mac[2 * n] = static_cast<UINT8>(word);
  mac[2 * n + 1] = static_cast<UINT8>(word >> 8);
}

// The shared code's answer as the operation's status.
HWX_STATUS FromShared(MERX_STATUS status, HWX_STATUS failure) {
  // MERX_OP_NOT_AVAILABLE is kept apart from real failures, so that a caller can tell a port
  // without the operation from a transfer that went wrong. The caller chooses the failure code
  // because reads and writes report different ones.
  if (status == MERX_SUCCESS) return HWX_STATUS_SUCCESS;
  if (status == MERX_OP_NOT_AVAILABLE) return HWX_STATUS_NOT_IMPLEMENTED;
  return failure;
}

// ---------------------------------------------------------------------------
// Detection steps.

// The width and size of an addressing mode in both records.
void ApplyEepromMode(HWX_ADAPTER_HANDLE handle, UINT16 addressBits, UINT16 words) {
  // The two records must agree: the shared code reads and writes by its own record, while sizes
  // given to callers come from EepromInfo. Detected and Present are left alone here;
  // _HwxMerxFillEepromInfo sets them once the type is settled.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Setting SPI %d bit address EEPROM\n", addressBits);
  merx_eeprom_info& shared = _HwxMerxHw(handle)->eeprom;
  HWX_EEPROM_INFORMATION& info = Adapter(handle)->EepromInfo;
  shared.type = merx_eeprom_spi;
  shared.address_bits = addressBits;
  shared.word_size = words;
  info.Type = HWX_EEPROM_SPI;
  info.AddressBits = addressBits;
  info.SizeInWords = words;
}

// Changes the width alone in both records, so the checksum can be retried with the other width
// while the reported type and size stay as they are.
void SetAddressBits(HWX_ADAPTER_HANDLE handle, UINT16 addressBits) {
  _HwxMerxHw(handle)->eeprom.address_bits = addressBits;
  Adapter(handle)->EepromInfo.AddressBits = addressBits;
}

// Any width other than 16 counts as the narrow one and gives 256 words.
UINT16 LargestWords(UINT16 addressBits) {
  return addressBits == kWideAddressBits ? kWideLargestWords : kNarrowLargestWords;
}

const CHAR* ChecksumVerdict(BOOLEAN correct) { return correct ? "Correct" : "Incorrect"; }

// A trial word that did not read back, and what it held before.
struct FailedTrial {
  UINT16 index;
  UINT16 kept;
};

// One trial of an addressing mode; a failure is remembered in failed.
BOOLEAN TryEepromMode(HWX_ADAPTER_HANDLE handle, UINT16 addressBits, UINT16 words,
                      std::vector<FailedTrial>& failed) {
  // The mode has to be applied before the first read, because that read already goes through it.
  // The word is read here as well as inside the trial, since the trial does not hand back the
  // value it saved when it fails.
  ApplyEepromMode(handle, addressBits, words);
  merx_hw* hw = _HwxMerxHw(handle);
  // The same index that _HwxMerxDoesEepromAccessWork derives from the word_size just applied:
  // 0x7FFF for 0x8000 words, 0xFF for 256.
  const UINT16 last = static_cast<UINT16>(words - 1);
  UINT16 kept = 0;
  const bool readable = merx_read_eeprom(hw, last, &kept) == MERX_SUCCESS;
  if (_HwxMerxDoesEepromAccessWork(handle)) return TRUE;
  // A word that could not be read has no value to put back, so it is not remembered.
  if (readable) failed.push_back({last, kept});
  return FALSE;
}

// Once a mode works, the words that failed trials may have changed are
// written back through it where they lie inside the part and differ.
void RestoreFailedTrials(HWX_ADAPTER_HANDLE handle, const std::vector<FailedTrial>& failed) {
  // The bound is the word_size of the mode that worked. If the 16-bit trial at word 0x7FFF failed
  // and the 8-bit mode with 256 words then worked, the entry lies outside the part and is skipped.
  // If 0x2000 words failed at 0x1FFF and 0x8000 words worked, word 0x1FFF is checked and put back
  // where needed.
  merx_hw* hw = _HwxMerxHw(handle);
  for (const FailedTrial& trial : failed) {
    if (trial.index >= hw->eeprom.word_size) continue;
    UINT16 now = 0;
    // A read that fails counts as a difference, so the kept value is then written without a
    // comparison.
    if (merx_read_eeprom(hw, trial.index, &now) == MERX_SUCCESS && now == trial.kept) continue;
    merx_write_eeprom(hw, trial.index, trial.kept);
  }
}

// Manual detection found no addressing or no size to rely on. The trials
// forced SPI modes that may not be the part's: the size stays unknown (0),
// and the next size query starts again from the control register's report.
HWX_STATUS ManualDetectionFailed(HWX_ADAPTER_HANDLE handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Unable to detect EEPROM\n");
  // Clearing the flag lets _HwxMerxGetEepromSize enter its detection branch again. The type must
  // be set to uninitialized before the fill below, because it is the fill's default branch that
  // sets the size to 0.
  Adapter(handle)->EepromInfo.ManuallyDetected = FALSE;
  _HwxMerxHw(handle)->eeprom.type = merx_eeprom_uninitialized;
  _HwxMerxFillEepromInfo(handle);
  return HWX_STATUS_EEPROM_IMAGE_BAD;
}

void TraceWorkingMode(UINT16 addressBits) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM,
                      addressBits == kWideAddressBits
                          ? "Manually detected working 16 bit addressing mode.\n"
                          : "Manually detected working 8 bit addressing mode.\n");
}

// ---------------------------------------------------------------------------
// Word helpers over the device API.

HWX_STATUS ReadWord(HWX_ADAPTER_HANDLE handle, UINT32 index, UINT16* value) {
  return hwxdev::HwxReadEeprom16(handle, index, value);
}
HWX_STATUS WriteWord(HWX_ADAPTER_HANDLE handle, UINT32 index, UINT16 value) {
  return hwxdev::HwxWriteEeprom16(handle, index, value);
}

// Reads an address from three words; the first failure ends it.
HWX_STATUS ReadMacWords(HWX_ADAPTER_HANDLE handle, UINT32 first, UINT8* mac) {
  // When a later word fails, the bytes of the earlier words are already in mac, so the buffer is
  // meaningful only after a success.
  for (UINT32 n = 0; n < kMacWords; ++n) {
    UINT16 word = 0;
    const HWX_STATUS status = ReadWord(handle, first + n, &word);
    if (status != HWX_STATUS_SUCCESS) return status;
    SplitMacWord(word, mac, n);
  }
  return HWX_STATUS_SUCCESS;
}

// Writes an address into three words: the status of the last write.
HWX_STATUS WriteMacWords(HWX_ADAPTER_HANDLE handle, UINT32 first, const UINT8* mac) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 n = 0; n < kMacWords; ++n) status = WriteWord(handle, first + n, MacWord(mac, n));
  return status;
}

// The LAN core section pointer of the adapter's LAN port.
HWX_STATUS ReadLanCorePointer(HWX_ADAPTER_HANDLE handle, UINT16* pointer) {
  // Any port other than 0 takes the second pointer, which keeps the index at 0 or 1 whatever the
  // PCI function number is.
  return ReadWord(handle, MERX_NVM_LAN_CORE_PTR[_HwxMerxGetLanPort(handle) != 0 ? 1 : 0], pointer);
}

// Where the alternate address of the LAN port goes: the port, or with the
// functions swapped 1 for every port but port 1.
UINT32 AltMacSlot(HWX_ADAPTER_HANDLE handle) {
  // The port already has the function swap applied, and this undoes it. With swapped functions,
  // PCI function 0 is port 1 and gets slot 0, and function 1 is port 0 and gets slot 1. Without
  // the swap, port and function are the same number, so the slot follows the PCI function in both
  // cases.
  const UINT32 port = _HwxMerxGetLanPort(handle);
  if (!_HwxMerxGetLanFuncSelect(handle)) return port;
  return port != 1 ? 1 : 0;
}

// Writes up to three copies of the address: the LAN core section of the port, on port 0 of a T312
// also the serial address, and from the T312 on the alternate block. The returned status speaks
// for the first two; the alternate copy does not change it.
HWX_STATUS WriteLanMacAddress(HWX_ADAPTER_HANDLE handle, const UINT8* mac) {
  UINT16 pointer = 0;
  HWX_STATUS status = ReadLanCorePointer(handle, &pointer);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT32 size = 0;
  status = hwxdev::HwxGetEepromSize(handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // A blank or missing section, or one whose address words run past the
  // part, would scatter the address over unrelated words.
  if (!merx_nvm_pointer_valid(pointer) ||
      UINT32{pointer} + MERX_NVM_LAN_CORE_MAC + kMacWords > size)
    return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;

  status = WriteMacWords(handle, pointer + MERX_NVM_LAN_CORE_MAC, mac);
  const HWX_MAC_TYPE type = MacType(handle);
  // The serial address follows port 0's LAN address on this generation, and is touched only after
  // the LAN words were written. Port 1 must not overwrite it, since the adapter keeps one serial
  // address for both ports.
  if (status == HWX_STATUS_SUCCESS && type == HWX_MAC_TYPE_MERX_T312 &&
      _HwxMerxGetLanPort(handle) == 0)
    status = _HwxMerxWriteSerialMacAddress(handle, nullptr, 0, mac);
  // The T311 ends here, before the alternate block that later generations have.
  if (type == HWX_MAC_TYPE_MERX_T311) return status;

  // A pointer of 0 or 0xFFFF means that the NVM has no alternate block. Nothing is written then,
  // which is no failure of the LAN write.
  UINT16 alt = 0;
  if (ReadWord(handle, MERX_ALT_MAC_ADDR_PTR, &alt) == HWX_STATUS_SUCCESS &&
      merx_nvm_pointer_valid(alt))
    WriteMacWords(handle, alt + kMacWords * AltMacSlot(handle), mac);
  return status;
}

// The shared code writes the address in use, and the alternate SAN block gets a copy when its
// pointer names one. The status comes from the shared code alone, and each of its failures is
// reported as an unsupported feature. The alternate offset goes by the PCI function, not by the
// LAN port, so a function swap does not move it.
HWX_STATUS WriteSanMacAddress(HWX_ADAPTER_HANDLE handle, UINT8* mac) {
  const MERX_STATUS shared = merx_set_san_mac_addr(_HwxMerxHw(handle), mac);
  UINT16 pointer = 0;
  if (ReadWord(handle, MERX_ALT_SAN_MAC_ADDR_BLK_PTR, &pointer) == HWX_STATUS_SUCCESS &&
      merx_nvm_pointer_valid(pointer))
    WriteMacWords(
        handle, pointer + MERX_ALT_SAN_MAC_ADDR_PORT_OFFSET[PciFunction(handle) == 1 ? 1 : 0], mac);
  return shared == MERX_SUCCESS ? HWX_STATUS_SUCCESS : HWX_STATUS_FEATURE_NOT_SUPPORTED;
}

// ---------------------------------------------------------------------------
// Image helpers.

// Copies count device words from the device's index to the image's,
// stopping at the image's end or the first failed read.
void CopyDeviceWords(HWX_ADAPTER_HANDLE handle, std::span<UINT16> image, UINT32 imageIndex,
                     UINT32 deviceIndex, UINT32 count) {
  // Each word is read straight into the image. Words after a failed read keep what the image
  // brought with it, and an index past the image's end is not written.
  for (UINT32 n = 0; n < count && imageIndex + n < image.size(); ++n)
    if (ReadWord(handle, deviceIndex + n, &image[imageIndex + n]) != HWX_STATUS_SUCCESS) return;
}

// The section pointers of word index in the image and on the device, when
// both are valid.
bool BothPointersValid(HWX_ADAPTER_HANDLE handle, std::span<UINT16> image, UINT32 index,
                       UINT16* imagePointer, UINT16* devicePointer) {
  // Both pointers are needed because the image may place a section elsewhere than the device does.
  // The image is looked at first, so an image without the section costs no device read. The two
  // outputs count only when the result is true.
  if (index >= image.size()) return false;
  *imagePointer = image[index];
  return merx_nvm_pointer_valid(*imagePointer) &&
         ReadWord(handle, index, devicePointer) == HWX_STATUS_SUCCESS &&
         merx_nvm_pointer_valid(*devicePointer);
}

// Covers the sections of both ports, not just the one this handle belongs to, because the image
// replaces the words of both. With a section at 0x100 in the image and at 0x140 on the device, the
// address words move from 0x140 to 0x100, each plus the same offset.
void KeepLanAddresses(HWX_ADAPTER_HANDLE handle, std::span<UINT16> image) {
  for (UINT32 word : MERX_NVM_LAN_CORE_PTR) {
    UINT16 imagePointer = 0;
    UINT16 devicePointer = 0;
    if (BothPointersValid(handle, image, word, &imagePointer, &devicePointer))
      CopyDeviceWords(handle, image, imagePointer + MERX_NVM_LAN_CORE_MAC,
                      devicePointer + MERX_NVM_LAN_CORE_MAC, kMacWords);
  }
}

// Alternate addresses are the exception among the addresses: the device's are not carried over,
// and the image's are erased to 0xFFFF, both slots at once. An image without the pointer word or
// with a blank pointer stays unchanged.
void BlankAltAddresses(std::span<UINT16> image) {
  if (image.size() <= MERX_ALT_MAC_ADDR_PTR ||
      !merx_nvm_pointer_valid(image[MERX_ALT_MAC_ADDR_PTR]))
    return;
  // The pointer is widened to 32 bits, so adding the six words cannot wrap round to the start of
  // the image. A block that runs past the image's end is blanked up to that end.
  const UINT32 first = image[MERX_ALT_MAC_ADDR_PTR];
  for (UINT32 index = first; index < first + kAltMacWords && index < image.size(); ++index)
    image[index] = 0xFFFF;
}

// The section is located twice, once through the device's PCIe pointer and once through the
// image's, since the two may differ. A location of 0 together with a success means that there is
// no such section; both cases must be tested, or an address that was not read would go into the
// image.
void KeepSerialAddress(HWX_ADAPTER_HANDLE handle, std::span<UINT16> image) {
  UINT32 deviceLocation = 0;
  UINT32 imageLocation = 0;
  UINT8 mac[6] = {};
  if (_HwxIMerxGetSerialMacAddressLocation(handle, nullptr, 0, &deviceLocation) !=
          HWX_STATUS_SUCCESS ||
      deviceLocation == 0 || _HwxIMerxReadSerialMacAddress(handle, mac) != HWX_STATUS_SUCCESS)
    return;
  if (_HwxIMerxGetSerialMacAddressLocation(handle, image.data(), static_cast<UINT32>(image.size()),
                                           &imageLocation) != HWX_STATUS_SUCCESS ||
      imageLocation == 0)
    return;
  _HwxMerxWriteSerialMacAddress(handle, image.data(), static_cast<UINT32>(image.size()), mac);
}

// This pointer leads straight to the addresses, so no offset is added, unlike in the LAN core
// sections.
void KeepSanAddresses(HWX_ADAPTER_HANDLE handle, std::span<UINT16> image) {
  UINT16 imagePointer = 0;
  UINT16 devicePointer = 0;
  if (BothPointersValid(handle, image, MERX_SAN_MAC_ADDR_PTR, &imagePointer, &devicePointer))
    CopyDeviceWords(handle, image, imagePointer, devicePointer, kSanMacWords);
}

// The device words whose pointers an emulated EEPROM's image keeps, by
// generation.
std::vector<UINT32> FirmwarePointerWords(HWX_MAC_TYPE type) {
  // A generation outside the T314 and the T315 family gets an empty list, so that the caller's
  // loop copies nothing. Within the T315 family, the PHY firmware pointer is listed for the plain
  // T315 alone.
  constexpr UINT32 kT314Words[] = {MERX_NVM_FREE_AREA_PTR_T314, MERX_FW_PTR, MERX_NVM_PHY_FW_PTR,
                                   MERX_NVM_OPTION_ROM_PTR};
  if (type == HWX_MAC_TYPE_MERX_T314) return {std::begin(kT314Words), std::end(kT314Words)};
  if (!MerxIsT315Family(type)) return {};
  std::vector<UINT32> words = {MERX_NVM_FREE_AREA_PTR, MERX_NVM_FIRMWARE_IMAGE_PTR};
  if (type == HWX_MAC_TYPE_MERX_T315) words.push_back(MERX_NVM_PHY_FW_PTR);
  words.push_back(MERX_NVM_OPTION_ROM_PTR);
  return words;
}

// Writes the image word by word from word 0, skipping the words the device
// already holds; the first failed word ends it with its status.
HWX_STATUS WriteImageByWord(HWX_ADAPTER_HANDLE handle, const UINT16* image, UINT32 size,
                            const UINT16* current) {
  // current may be null, and then each word is written. Otherwise it must hold at least size
  // words, because it is indexed in step with the image. A word that is equal in both costs no
  // write, so an image that differs in three words needs three.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM,
                      "Writing EEPOM buffer did ont succeed, trying write by word");
  for (UINT32 index = 0; index < size; ++index) {
    if (current != nullptr && current[index] == image[index]) continue;
    const HWX_STATUS status = WriteWord(handle, index, image[index]);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint((HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_EEPROM),
                          "Writing EEPOM word failed, terminating the loop.");
      return status;
    }
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Kept configuration.

using Block = merx_eeprom_protected_block;

// The shared code's walks over the protected blocks.
struct SharedBlocks {
  // Borrowed from the adapter, not owned. The struct gives hwxkept::MergeProtectedBlocks one
  // interface of List, Read and Write, and reduces the shared code's status to a yes or no.
  merx_hw* hw;
  bool List(Block* blocks, UINT16* count, UINT32 mask, UINT16* words, UINT32 size) const {
    return merx_get_protected_blocks(hw, blocks, count, mask, words, size) == MERX_SUCCESS;
  }
  bool Read(Block* blocks, UINT16 count, UINT16* words, UINT32 size) const {
    return merx_read_protected_blocks(hw, blocks, count, words, size) == MERX_SUCCESS;
  }
  bool Write(Block* blocks, UINT16 count, UINT16* words, UINT32 size) const {
    return merx_write_protected_blocks(hw, blocks, count, words, size) == MERX_SUCCESS;
  }
};

// ---------------------------------------------------------------------------
// Manageability CRCs.

// The part of a T314 flash image that holds the manageability pointer
// block.
HWX_STATUS LocateT314PointerBlock(UINT16* image, UINT32 size, std::span<UINT16>* block) {
  // Checked before anything is read, because the validity test may look into both banks and the
  // second one needs words up to 0xFFF. On success, block is a view into the caller's image and
  // not a copy, so a CRC updated through it changes the image itself.
  if (size < kSmallestT314FlashImage) return HWX_STATUS_EEPROM_IMAGE_BAD;
  const auto valid = [](const UINT16* bank) {
    return (bank[MERX_NVM_CONTROL_WORD] & MERX_NVM_BANK_VALID_MASK) == MERX_NVM_BANK_VALID;
  };
  // The first bank wins when both are marked valid; the second is looked at only when the first is
  // not.
  const UINT16* bank = nullptr;
  if (valid(image))
    bank = image;
  else if (valid(image + kShadowBankWords))
    bank = image + kShadowBankWords;
  if (bank == nullptr) return HWX_STATUS_EEPROM_IMAGE_BAD;
  // The pointer must be flagged as counting in blocks. 0xFFFF has every bit set and would pass
  // that test, so the blank value is refused separately.
  const UINT16 pointer = bank[MERX_FW_PTR];
  if ((pointer & MERX_FW_PTR_IN_BLOCKS) == 0 || pointer == 0xFFFF)
    return HWX_STATUS_EEPROM_IMAGE_BAD;
  // The remainder keeps start below 0x10000 words. The length depends on the flash-size field:
  // with start at 0x2000 and the small length of 0x10000 words, the image needs at least 0x12000
  // words, and a shorter one is refused instead of being read past its end.
  const UINT32 start = UINT32{pointer} * MERX_FW_PTR_BLOCK % 0x10000;
  const UINT32 words =
      merx_get_field(bank[MERX_NVM_CONTROL_WORD], MERX_NVM_FLASH_SIZE) == kSmallFlashImageField
          ? kSmallFlashImageWords
          : kLargeFlashImageWords;
  if (size < start + words) return HWX_STATUS_FLASH_IMAGE_BAD;
  *block = std::span<UINT16>(image + start, words);
  return HWX_STATUS_SUCCESS;
}

// The ASF2 areas of T311-T314 at the pointer block's location.
HWX_STATUS EvaluateAsf2Areas(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 size, UINT32 location,
                             BOOLEAN update) {
  // Goes through all areas even after a failure, so that an update reaches the later ones too, and
  // returns the first status that was not a success. On the T314 the SMBus area needs its own
  // evaluation, because its pointer word may lie in the flash beyond the EEPROM.
  HWX_STATUS first = HWX_STATUS_SUCCESS;
  for (UINT32 offset : MERX_FW_ASF2_AREAS) {
    const UINT32 pointer = offset + location;
    const HWX_STATUS status =
        MacType(handle) == HWX_MAC_TYPE_MERX_T314 && offset == MERX_FW_SMBUS_ASF2_AREA_T314
            ? _HwxT314EvaluateSmbusAsf2Crc(handle, image, size, static_cast<UINT16>(pointer),
                                           update)
            : _HwxEvaluateEepromAsf2Crc(handle, image, size, pointer, update);
    if (first == HWX_STATUS_SUCCESS) first = status;
  }
  return first;
}

// The firmware sections of the T315 family: the list's first entry is the
// section at the location itself, every further entry adds the section
// offset kept in its word.
HWX_STATUS EvaluateFirmwareAreas(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 size,
                                 UINT32 location, BOOLEAN update) {
  // All section starts are collected before the first CRC is evaluated, so an offset word that
  // cannot be read ends the call with no CRC changed yet.
  const UINT32 entries =
      MacType(handle) == HWX_MAC_TYPE_MERX_T315 ? kT315FirmwareEntries : kT315EmFirmwareEntries;
  std::vector<UINT32> areas = {location};
  for (UINT32 entry = 1; entry < entries; ++entry) {
    UINT16 word = 0;
    const HWX_STATUS status = ReadWord(handle, entry + location, &word);
    if (status != HWX_STATUS_SUCCESS) return status;
    // The offset counts from the word that holds it. With location 0x400, entry 3 and a word of
    // 0x20, the section starts at 0x423. A word of 0 or 0xFFFF means that this section is absent,
    // which is no error.
    if (merx_nvm_pointer_valid(word)) areas.push_back(entry + word + location);
  }
  // Unlike EvaluateAsf2Areas, this stops at the first section that fails, and the sections after
  // it are neither checked nor updated.
  for (UINT32 area : areas) {
    const HWX_STATUS status =
        _HwxEvaluateEepromFwCrc(handle, image, size, static_cast<UINT16>(area), update);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

// The SMBus area's pointer: from the image (or the device) inside the
// EEPROM, else from the device's flash, where a pointer outside the NVM names
// no area.
HWX_STATUS ReadSmbusPointer(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 size,
                            UINT32 eepromWords, UINT16 pointerWord, UINT16* location) {
  // The flash is addressed in bytes, hence the doubling below: word 0x9000 is read at byte
  // 0x12000. The index is widened first, because the product can exceed 16 bits. A pointer set to
  // 0 here makes the caller report success without computing a CRC.
  if (pointerWord < eepromWords)
    return _HwxReadEepromBuffer16(handle, pointerWord, image, size, location);
  const HWX_STATUS status = _HwxCallSlot<&Table::HwxFuncReadFlash16, kHwxStatusRule>(
      handle, UINT32{pointerWord} * 2, location);
  if (status == HWX_STATUS_SUCCESS && *location >= size) *location = 0;
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Detection, word access and checksum.

void _HwxMerxFillEepromInfo(HWX_ADAPTER_HANDLE Handle) {
  // Copies the shared code's view of the part into the adapter's record. It must run again after
  // each change of type, size or width in the shared record, or callers keep seeing the old part.
  const merx_eeprom_info& shared = _HwxMerxHw(Handle)->eeprom;
  HWX_EEPROM_INFORMATION& info = Adapter(Handle)->EepromInfo;
  switch (shared.type) {
    case merx_eeprom_spi:
      info.Detected = TRUE;
      info.Present = TRUE;
      info.Type = HWX_EEPROM_SPI;
      info.SizeInWords = shared.word_size;
      info.AddressBits = shared.address_bits;
      break;
    // An emulated EEPROM lives in the flash and has no SPI address width, so AddressBits keeps its
    // former value.
    case merx_flash:
      info.Detected = TRUE;
      info.Present = TRUE;
      info.Type = HWX_EEPROM_EMULATED;
      info.SizeInWords = shared.word_size;
      break;
    // Both an absent part and one not yet detected end here. The size of 0 makes each later word
    // access fail its range check, so nothing is read or written through settings that are not
    // known to work.
    default:
      info.Present = FALSE;
      info.Type = HWX_EEPROM_NONE;
      info.SizeInWords = 0;
      info.AddressBits = shared.address_bits;
      break;
  }
}

HWX_STATUS _HwxMerxGetEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords) {
  if (SizeInWords == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  // An adapter opened without EEPROM access reports 0 words and success. The caller sees a part
  // with no words, and word accesses then answer that the index is out of range.
  if ((adapter->InitFlags & HWX_INIT_FLAG_EEPROM) == 0) {
    *SizeInWords = 0;
    return HWX_STATUS_SUCCESS;
  }
  // Detection is lazy: the first query that finds no usable type starts it. A manually detected
  // result is left as it is, so that later queries do not run the trials again.
  if (!adapter->EepromInfo.ManuallyDetected) {
    _HwxMerxFillEepromInfo(Handle);
    // The status of the detection is not passed on. When it fails, ManualDetectionFailed has set
    // the size to 0, so the caller gets 0 words with a success and must treat 0 as having no
    // usable EEPROM.
    const merx_eeprom_type type = _HwxMerxHw(Handle)->eeprom.type;
    if (type == merx_eeprom_uninitialized || type == merx_eeprom_none) _HwxMerxDetectEeprom(Handle);
  }
  *SizeInWords = adapter->EepromInfo.SizeInWords;
  return HWX_STATUS_SUCCESS;
}

// Tries the cheapest source first: what the shared code reads from the control register, then a
// checksum test of those settings, and last the manual trials, which write to the part. Manual
// detection is reached when no type is reported at all, or when the checksum fails on a T311 or
// T312.
HWX_STATUS _HwxMerxDetectEeprom(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Setting shared code EEPROM settings..\n");
  merx_init_eeprom_params(hw);
  // The delay is 0 while settings are still being tried, and gets its working value below once the
  // reported settings have proved right.
  hw->eeprom.semaphore_delay = 0;
  if (hw->eeprom.type == merx_eeprom_none) {
    HwxMaskedDebugPrint(
        HWX_DEBUG_MASK_EEPROM,
        "Manually detecting EEPROM settings because EEPROM image and EEC is invalid\n");
    return _HwxMerxManuallyDetectEeprom(Handle);
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM,
                      "Shared code settings seem to work - bypassing manual EEPROM detection.\n");
  _HwxMerxFillEepromInfo(Handle);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Validating EEPROM settings work\n");
  if (_HwxMerxAreStoredSettingsWorkable(Handle)) {
    hw->eeprom.semaphore_delay = kReadyDelayMilliseconds;
    return HWX_STATUS_SUCCESS;
  }
  // Generations after the T312 keep the reported settings even when the checksum does not match:
  // an image with a bad checksum is then still accessible, and no trial word is written to it.
  if (MacType(Handle) > HWX_MAC_TYPE_MERX_T312) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(
      HWX_DEBUG_MASK_EEPROM,
      "Manually detecting EEPROM settings because EEPROM image validation failed.\n");
  return _HwxMerxManuallyDetectEeprom(Handle);
}

// A test that writes nothing to the part: the settings count as workable when the checksum
// validates with them. The fill comes first because the type test below reads EepromInfo. An
// emulated EEPROM above the T314 has no address width to doubt and passes without a checksum.
BOOLEAN _HwxMerxAreStoredSettingsWorkable(HWX_ADAPTER_HANDLE Handle) {
  _HwxMerxFillEepromInfo(Handle);
  const HWX_EEPROM_INFORMATION& info = Adapter(Handle)->EepromInfo;
  if (MacType(Handle) > HWX_MAC_TYPE_MERX_T314 && info.Type == HWX_EEPROM_EMULATED) return TRUE;

  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Verifying EEPROM checksum\n");
  BOOLEAN correct = _HwxMerxVerifyEepromChecksum(Handle);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Checksum is %s\n", ChecksumVerdict(correct));
  if (correct) return TRUE;

  // The other width may be the part's; when it does not validate either, the
  // reported width stays, so that later writes are not sent with a width
  // nothing has shown to work.
  const UINT16 reported = _HwxMerxHw(Handle)->eeprom.address_bits;
  // A reported width of 8 is retried as 16, and anything else as 8. When the retry validates, the
  // new width stays in both records, so callers must read the width again after this call.
  SetAddressBits(Handle, reported == kNarrowAddressBits ? kWideAddressBits : kNarrowAddressBits);
  correct = _HwxMerxVerifyEepromChecksum(Handle);
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Checksum is %s\n", ChecksumVerdict(correct));
  if (!correct) SetAddressBits(Handle, reported);
  return correct;
}

HWX_STATUS _HwxMerxManuallyDetectEeprom(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering _HwxMerxManuallyDetectEeprom\n");
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  merx_hw* hw = _HwxMerxHw(Handle);
  // Both values must be saved before word_size is overwritten below, as they decide which modes
  // may be tried. A size of 0 stands for no report, and is used whenever the reported type is not
  // SPI.
  const UINT16 reportedBits = hw->eeprom.address_bits;
  const UINT16 reportedWords = hw->eeprom.type == merx_eeprom_spi ? hw->eeprom.word_size : 0;

  hw->eeprom.word_size = kWideLargestWords;
  _HwxMerxDetermineEepromType(Handle, reportedBits, reportedWords);
  // _HwxMerxDetermineEepromType returns nothing; this flag is its answer.
  if (!adapter->EepromInfo.ManuallyDetected) return ManualDetectionFailed(Handle);
  // Goes in as the largest size to consider and comes back as the size found. The fill that
  // follows carries it into EepromInfo, so both records end with the same number.
  UINT32 size = hw->eeprom.word_size;
  // A probe that could not finish leaves only the forced largest size, a
  // guess that a write must never rely on.
  if (_HwxGenericDetectEepromSize(adapter, &size) != HWX_STATUS_SUCCESS)
    return ManualDetectionFailed(Handle);
  hw->eeprom.word_size = static_cast<UINT16>(size);
  _HwxMerxFillEepromInfo(Handle);
  return HWX_STATUS_SUCCESS;
}

// Finds an addressing mode that works and marks it in ManuallyDetected. The checksum test comes
// first because it leaves the part unchanged; the trials after it overwrite the last word of each
// size they try.
void _HwxMerxDetermineEepromType(HWX_ADAPTER_HANDLE Handle, UINT16 ReportedBits,
                                 UINT16 ReportedWords) {
  HWX_EEPROM_INFORMATION& info = Adapter(Handle)->EepromInfo;
  merx_hw* hw = _HwxMerxHw(Handle);
  if (_HwxMerxAreStoredSettingsWorkable(Handle)) {
    // The checksum can validate although no type was reported. The part is then set up as SPI at
    // the current width, so that the size probe and the fill do not see an absent part.
    if (hw->eeprom.type == merx_eeprom_none) _HwxMerxSetEepromMode(Handle, hw->eeprom.address_bits);
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM,
                        "Initial settings for EEPROM addressing works, usiing %d bit addressing.\n",
                        hw->eeprom.address_bits);
    info.ManuallyDetected = TRUE;
    return;
  }

  // A part the control register reports is tried at its width only, first
  // at its reported size and then at the width's largest: a write sent with
  // the other width would land on unrelated words. Only without a report
  // are both widths tried, 16-bit first.
  struct Mode {
    UINT16 bits;
    UINT16 words;
  };
  std::vector<Mode> modes;
  // A report needs both a size and one of the two known widths. A report of 16 bits and 0x2000
  // words gives the trials 0x2000 and 0x8000, both at 16 bits. One of 8 bits and 256 words gives a
  // single trial, as its size is already the largest. Without a report, the trials are 16 bits
  // with 0x8000 words, then 8 bits with 256.
  const bool reported = ReportedWords != 0 &&
                        (ReportedBits == kWideAddressBits || ReportedBits == kNarrowAddressBits);
  if (reported) {
    modes.push_back({ReportedBits, ReportedWords});
    if (ReportedWords != LargestWords(ReportedBits))
      modes.push_back({ReportedBits, LargestWords(ReportedBits)});
  } else {
    for (UINT16 bits : {kWideAddressBits, kNarrowAddressBits})
      modes.push_back({bits, LargestWords(bits)});
  }

  std::vector<FailedTrial> failed;
  for (const Mode& mode : modes) {
    if (!TryEepromMode(Handle, mode.bits, mode.words, failed)) continue;
    info.ManuallyDetected = TRUE;
    TraceWorkingMode(mode.bits);
    // Must come before the mode is set to its largest size, because the restore decides by the
    // current word_size which of the changed words lie inside the part.
    RestoreFailedTrials(Handle, failed);
    // The size probe starts from the largest size of the width.
    _HwxMerxSetEepromMode(Handle, mode.bits);
    return;
  }
  HwxMaskedDebugPrint(
      (HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_EEPROM | HWX_DEBUG_MASK_ADAPTER_ATTACH),
      "EEPROM addressing mode manual detection not succeeded. No working addressing mode.\n");
}

// Forces the type to SPI in both records and takes the largest size of the width, which replaces
// any smaller size found before.
void _HwxMerxSetEepromMode(HWX_ADAPTER_HANDLE Handle, UINT16 AddressBits) {
  ApplyEepromMode(Handle, AddressBits, LargestWords(AddressBits));
}

// Proves a mode by writing a trial word to the last word of the assumed size and reading it back.
// It uses the shared code directly and not _HwxMerxReadEeprom16, whose range check depends on the
// very size that detection is still looking for.
BOOLEAN _HwxMerxDoesEepromAccessWork(HWX_ADAPTER_HANDLE Handle) {
  merx_hw* hw = _HwxMerxHw(Handle);
  const UINT16 last = static_cast<UINT16>(hw->eeprom.word_size - 1);
  UINT16 kept = 0;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Reading word 0x%x from EEPROM to save it off.\n",
                      last);
  // A word that cannot be saved is not overwritten.
  if (merx_read_eeprom(hw, last, &kept) != MERX_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM,
                        "Current settings do not work. EEPROM detection not yet complete.\n");
    return FALSE;
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Writing 0x%x to word 0x%x in EEPROM\n", kTrialWord,
                      last);
  // The status of the write is not looked at; the word read back decides. A part that takes the
  // write without an error but addresses another word is caught this way.
  merx_write_eeprom(hw, last, kTrialWord);
  UINT16 readBack = 0;
  const bool read = merx_read_eeprom(hw, last, &readBack) == MERX_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Read 0x%x from word 0x%x in EEPROM\n", readBack,
                      last);
  // The old value is not put back here, because a write through a mode that does not work could
  // land on another word. TryEepromMode remembers the word, and RestoreFailedTrials repairs it
  // once a working mode is known.
  if (!read || readBack != kTrialWord) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM,
                        "Current settings do not work. EEPROM detection not yet complete.\n");
    return FALSE;
  }
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Current settings work. EEPROM detection succeeded\n");
  merx_write_eeprom(hw, last, kept);
  return TRUE;
}

HWX_STATUS _HwxMerxReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value) {
  UINT32 size = 0;
  const HWX_STATUS status = hwxdev::HwxGetEepromSize(Handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The check must be made on the full 32-bit index: the cast below would turn 0x10005 into 5 and
  // read an unrelated word. It also refuses every index when the size is 0.
  if (WordIndex >= size) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  return merx_read_eeprom(_HwxMerxHw(Handle), static_cast<UINT16>(WordIndex), Value) == MERX_SUCCESS
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_EEPROM_READ_FAILED;
}

HWX_STATUS _HwxMerxWriteEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data) {
  UINT32 size = 0;
  const HWX_STATUS status = hwxdev::HwxGetEepromSize(Handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The same check as for reads, and more important here, since a shortened index would overwrite
  // a word the caller did not name.
  if (WordIndex >= size) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  return merx_write_eeprom(_HwxMerxHw(Handle), static_cast<UINT16>(WordIndex), Data) == MERX_SUCCESS
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_EEPROM_WRITE_FAILURE;
}

namespace {

// Whether a buffer of count words from first lies inside the EEPROM.
bool IsBufferInside(HWX_ADAPTER_HANDLE handle, UINT32 first, UINT32 count, const UINT16* data) {
  // Starts at 0, so a size query that fails makes every buffer count as outside.
  UINT32 size = 0;
  hwxdev::HwxGetEepromSize(handle, &size);
  // The count of 0 is excluded first, because with first at 5 the sum would be 4 and pass. The sum
  // is taken in 64 bits: first 0xFFFFFFFF with a count of 2 gives 0x100000000, which is refused,
  // where 32 bits would wrap to 0 and be accepted.
  return count != 0 && data != nullptr && UINT64{first} + count - 1 < size;
}

}  // namespace

HWX_STATUS _HwxMerxReadEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 WordCount,
                                      UINT16* Data) {
  // Has to come before the casts below, which drop the upper halves of the index and the count.
  if (!IsBufferInside(Handle, WordIndex, WordCount, Data)) return HWX_STATUS_INVALID_PARAMETER;
  return FromShared(merx_read_eeprom_buffer(_HwxMerxHw(Handle), static_cast<UINT16>(WordIndex),
                                            static_cast<UINT16>(WordCount), Data),
                    HWX_STATUS_EEPROM_READ_FAILED);
}

HWX_STATUS _HwxMerxWriteEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex,
                                       UINT32 WordCount, UINT16* Data) {
  if (!IsBufferInside(Handle, WordIndex, WordCount, Data)) return HWX_STATUS_INVALID_PARAMETER;
  const MERX_STATUS status = merx_write_eeprom_buffer(
      _HwxMerxHw(Handle), static_cast<UINT16>(WordIndex), static_cast<UINT16>(WordCount), Data);
  // A protected region is turned into a success before the mapping, which would otherwise report a
  // write failure. _HwxMerxWriteSharedEepromImage can then go on to the checksum instead of
  // repeating the whole image word by word.
  return FromShared(status == kProtectedRegion ? MERX_SUCCESS : status,
                    HWX_STATUS_EEPROM_WRITE_FAILURE);
}

HWX_STATUS _HwxMerxCalculateEepromChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum) {
  // The shared code's validation doubles as the calculation: it is given a place for the checksum,
  // and a validation that fails is reported as a bad image.
  return merx_validate_eeprom_checksum(_HwxMerxHw(Handle), Checksum) == MERX_SUCCESS
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_EEPROM_IMAGE_BAD;
}

HWX_STATUS _HwxMerxValidateEepromChecksum(HWX_ADAPTER_HANDLE Handle) {
  return _HwxMerxVerifyEepromChecksum(Handle) ? HWX_STATUS_SUCCESS : HWX_STATUS_EEPROM_READ_FAILED;
}

BOOLEAN _HwxMerxVerifyEepromChecksum(HWX_ADAPTER_HANDLE Handle) {
  return merx_validate_eeprom_checksum(_HwxMerxHw(Handle), nullptr) == MERX_SUCCESS;
}

HWX_STATUS _HwxMerxUpdateEepromChecksum(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint((HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_EEPROM),
                      "Entering _HwxMerxUpdateEepromChecksum to update checksum in EEPROM\n");
  return merx_update_eeprom_checksum(_HwxMerxHw(Handle)) == MERX_SUCCESS
             ? HWX_STATUS_SUCCESS
             : HWX_STATUS_EEPROM_WRITE_FAILURE;
}

// ---------------------------------------------------------------------------
// NVM word map, versions, LAN port and MAC addresses.

BOOLEAN _HwxMerxIsEepromWordPointer(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex) {
  // The high half of the MAC type is the family, so a type of 0x30002 belongs to family 3 and
  // passes. Adapters of other families have no pointers in this word map. Both ends of the pointer
  // range below are included.
  if ((MacType(Handle) >> 16) != kFamilyNumber) return FALSE;
  return WordIndex == MERX_PHY_INIT_OFFSET_NL ||
         (WordIndex >= MERX_NVM_FIRST_POINTER && WordIndex <= MERX_FW_PTR);
}

HWX_STATUS _HwxMerxReadReltagId(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagId) {
  // Cleared before the call, so the ID is 0 when the shared code fills in none.
  merx_nvm_version version{};
  merx_get_nvm_version(_HwxMerxHw(Handle), &version);
  *ReltagId = version.etk_id;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxWriteReltagId(HWX_ADAPTER_HANDLE Handle, UINT32 ReltagId) {
  // The high word is written only after the low one succeeded. If the first write fails, the old
  // ID stays whole instead of mixing halves of two IDs. An ID of 0x80001234 goes out as 0x1234 and
  // then 0x8000.
  if (WriteWord(Handle, MERX_ETK_ID_LOW, LowHalf(ReltagId)) == HWX_STATUS_SUCCESS)
    WriteWord(Handle, MERX_ETK_ID_HIGH, HighHalf(ReltagId));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxGetOriginalReltagIdOffset(UINT32* ReltagIdOffset) {
  if (ReltagIdOffset == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *ReltagIdOffset = 0;
  return HWX_STATUS_SUCCESS;
}

HWX_ASF_SUPPORT _HwxMerxGetAsfEepromSupport(HWX_ADAPTER_HANDLE, UINT16*, UINT32) {
  return HWX_ASF2_SUPPORTED;
}

// Tells whether the NVM swaps the two PCI functions. The T315 family keeps the bit in a fixed
// control word, while the earlier generations keep it in the PCIe section, which takes a second
// read through its pointer. A word that cannot be read counts as not swapped.
BOOLEAN _HwxMerxGetLanFuncSelect(HWX_ADAPTER_HANDLE Handle) {
  const HWX_MAC_TYPE type = MacType(Handle);
  UINT16 word = 0;
  if (MerxIsT315Family(type))
    return ReadWord(Handle, MERX_NVM_CONTROL_WORD_1, &word) == HWX_STATUS_SUCCESS &&
           (word & MERX_NVM_T315_FUNCTION_SELECT) != 0;
  UINT16 pcie = 0;
  if (ReadWord(Handle, MERX_NVM_PCIE_PTR, &pcie) != HWX_STATUS_SUCCESS ||
      ReadWord(Handle, pcie + MERX_NVM_PCIE_CONTROL, &word) != HWX_STATUS_SUCCESS)
    return FALSE;
  const UINT16 bit = type == HWX_MAC_TYPE_MERX_T311 ? MERX_NVM_PCIE_FUNCTION_SELECT_T311
                                                    : MERX_NVM_PCIE_FUNCTION_SELECT;
  return (word & bit) != 0;
}

// Without a swap, the port is the PCI function. With it, function 0 becomes port 1 and any other
// function becomes port 0. The fixed-port devices are answered first, so that a select bit in
// their NVM has no effect.
UINT32 _HwxMerxGetLanPort(HWX_ADAPTER_HANDLE Handle) {
  const UINT32 function = PciFunction(Handle);
  const UINT16 device = Adapter(Handle)->VendorInfo.Device;
  if (std::find(kFixedPortT311Devices.begin(), kFixedPortT311Devices.end(), device) !=
      kFixedPortT311Devices.end())
    return function;
  if (!_HwxMerxGetLanFuncSelect(Handle)) return function;
  return function == 0 ? 1 : 0;
}

HWX_STATUS _HwxMerxGetEepromVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version) {
  // The caller's buffer must have room for 64 characters including the end mark, since no length
  // is passed in.
  constexpr size_t kVersionChars = 64;
  if (Handle == nullptr || Version == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT16 low = 0;
  UINT16 high = 0;
  HWX_STATUS status = ReadWord(Handle, MERX_DEVSTART_VERSION_WORD, &low);
  if (status == HWX_STATUS_SUCCESS) status = ReadWord(Handle, MERX_OEM_NVM_VERSION_WORD, &high);
  if (status != HWX_STATUS_SUCCESS) return status;
  const HWX_MAC_TYPE type = MacType(Handle);
  // Up to the T312 the version is the two words in hexadecimal: 0x12 and 0xA give "0012.000a".
  // Later generations pack it into one word, where major 4, minor 0x12 and ID 3 give "4.12.3" on
  // the T314. The T315 family has no ID part and uses its own mask for the minor number.
  if (type <= HWX_MAC_TYPE_MERX_T312) {
    std::snprintf(Version, kVersionChars, "%04x.%04x", low, high);
    return HWX_STATUS_SUCCESS;
  }
  UINT16 v = 0;
  status = ReadWord(Handle, MERX_NVM_VERSION_WORD, &v);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (type == HWX_MAC_TYPE_MERX_T314)
    std::snprintf(
        Version, kVersionChars, "%.1x.%02x.%.1x", merx_get_field(v, MERX_NVM_VERSION_MAJOR),
        merx_get_field(v, MERX_NVM_VERSION_MINOR), merx_get_field(v, MERX_NVM_VERSION_ID));
  else
    std::snprintf(Version, kVersionChars, "%.1x.%02x", merx_get_field(v, MERX_NVM_VERSION_MAJOR),
                  merx_get_field(v, MERX_NVM_VERSION_MINOR_T315));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxCalculateEepromSizeWordEx(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                             UINT32 ImageSizeInWords, UINT16* SizeWord) {
  UINT32 size = 0;
  HWX_STATUS status = hwxdev::HwxGetEepromSize(Handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The field cannot describe a part below 64 words (nor an EEPROM the
  // adapter was not opened for).
  if (size < kSmallestSizedWords) return HWX_STATUS_EEPROM_SIZE_INCORRECT;
  // The field is the base-2 logarithm of the size, less 6. 64 words give 0; 0x2000 words have a
  // bit width of 14 and give 7; 0x8000 words give 9. A size that is no power of two is rounded
  // down. Below 64 words the result would be negative, which the check above prevents.
  const UINT16 field = static_cast<UINT16>(std::bit_width(size) - 1 - 6);
  UINT16 base = 0;
  // Only the size bits are computed; the rest of the control word comes from the image when there
  // is one, else from the device. Taking it from the other source would overwrite unrelated
  // settings.
  if (Image != nullptr && ImageSizeInWords != 0) {
    base = Image[MERX_NVM_CONTROL_WORD];
  } else {
    status = ReadWord(Handle, MERX_NVM_CONTROL_WORD, &base);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  *SizeWord = static_cast<UINT16>((base & ~MERX_NVM_SIZE) | merx_prep_field(field, MERX_NVM_SIZE));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxCalculateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* SizeWord) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY,
                      "Entering _HwxMerxCalculateEepromSizeWord to calculate the EEPROM size value "
                      "to be written to the EEPROM\n");
  return _HwxMerxCalculateEepromSizeWordEx(Handle, nullptr, 0, SizeWord);
}

HWX_STATUS _HwxMerxUpdateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                        UINT32 ImageSizeInWords, BOOLEAN* Updated) {
  if (Updated != nullptr) *Updated = FALSE;
  // The size field is maintained for SPI parts alone. Other types return success with Updated left
  // at FALSE.
  if (Adapter(Handle)->EepromInfo.Type != HWX_EEPROM_SPI) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY,
                      "Entering _HwxMerxUpdateEepromSizeWord to update the EEPROM size in the "
                      "EEPROM\n");
  // A null or empty image means that the device's own control word is the target. The same test
  // picks the source inside the calculation, so both always work on the same word.
  const bool inImage = Image != nullptr && ImageSizeInWords != 0;
  UINT16 sizeWord = 0;
  HWX_STATUS status = _HwxMerxCalculateEepromSizeWordEx(Handle, Image, ImageSizeInWords, &sizeWord);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 current = 0;
  if (inImage) {
    current = Image[MERX_NVM_CONTROL_WORD];
  } else {
    status = ReadWord(Handle, MERX_NVM_CONTROL_WORD, &current);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  // A word that is already right is not written again, and Updated stays FALSE. It becomes TRUE
  // only after a change that succeeded.
  if (current == sizeWord) return HWX_STATUS_SUCCESS;
  if (inImage)
    Image[MERX_NVM_CONTROL_WORD] = sizeWord;
  else
    status = WriteWord(Handle, MERX_NVM_CONTROL_WORD, sizeWord);
  if (Updated != nullptr) *Updated = status == HWX_STATUS_SUCCESS;
  return status;
}

HWX_STATUS _HwxMerxVerifyEepromSizeWord(HWX_ADAPTER_HANDLE Handle) {
  if (Adapter(Handle)->EepromInfo.Type != HWX_EEPROM_SPI) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY,
                      "Entering _HwxMerxVerifyEepromSizeWord to verify the EEPROM size is set "
                      "correctly in the EEPROM\n");
  UINT16 expected = 0;
  UINT16 stored = 0;
  const HWX_STATUS calculated = hwxdev::HwxCalculateEepromSizeWord(Handle, &expected);
  const HWX_STATUS read = ReadWord(Handle, MERX_NVM_CONTROL_WORD, &stored);
  // When both steps failed, the status of the calculation is returned and not that of the read. A
  // mismatch has its own code, so a caller can tell a wrong size field from an unreadable one.
  if (calculated != HWX_STATUS_SUCCESS) return calculated;
  if (read != HWX_STATUS_SUCCESS) return read;
  return expected == stored ? HWX_STATUS_SUCCESS : HWX_STATUS_EEPROM_SIZE_INCORRECT;
}

HWX_STATUS _HwxMerxReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                            UINT8* MacAddress) {
  UINT16 pointer = 0;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  switch (Type) {
    case HWX_MAC_ADDRESS_SAN:
      // Each failure of the shared code, a read error included, is reported as an unsupported
      // feature.
      return merx_get_san_mac_addr(_HwxMerxHw(Handle), MacAddress) == MERX_SUCCESS
                 ? HWX_STATUS_SUCCESS
                 : HWX_STATUS_FEATURE_NOT_SUPPORTED;
    case HWX_MAC_ADDRESS_LAN:
      status = ReadLanCorePointer(Handle, &pointer);
      if (status != HWX_STATUS_SUCCESS) return status;
      return ReadMacWords(Handle, pointer + MERX_NVM_LAN_CORE_MAC, MacAddress);
    case HWX_MAC_ADDRESS_ALT:
      status = ReadWord(Handle, MERX_ALT_MAC_ADDR_PTR, &pointer);
      if (status != HWX_STATUS_SUCCESS) return status;
      return ReadMacWords(Handle, pointer, MacAddress);
    case HWX_MAC_ADDRESS_PCI_SERIAL:
      return _HwxIMerxReadSerialMacAddress(Handle, MacAddress);
    default:
      return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  }
}

HWX_STATUS _HwxMerxWriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                           UINT8* MacAddress) {
  switch (Type) {
    case HWX_MAC_ADDRESS_SAN:
      return WriteSanMacAddress(Handle, MacAddress);
    case HWX_MAC_ADDRESS_PCI_SERIAL:
      return _HwxMerxWriteSerialMacAddress(Handle, nullptr, 0, MacAddress);
    case HWX_MAC_ADDRESS_LAN:
      return WriteLanMacAddress(Handle, MacAddress);
    // The alternate address falls in here too: it cannot be written by its own type, but is
    // written together with the LAN address.
    default:
      return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  }
}

HWX_STATUS _HwxIMerxReadMacAddressByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                          UINT8* MacAddress, UINT32) {
  if (Type != HWX_MAC_ADDRESS_PCI_SERIAL) return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  return _HwxIMerxReadSerialMacAddress(Handle, MacAddress);
}

// Has three outcomes. A failure status means that the location could not be found out, a success
// with a location of 0 means that the NVM has no PCIe section, and a success with another value
// gives the first address word. Callers must test both the status and the location.
HWX_STATUS _HwxIMerxGetSerialMacAddressLocation(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                                UINT32 ImageSizeInWords, UINT32* Location) {
  *Location = 0;
  UINT16 pointer = 0;
  UINT32 size = ImageSizeInWords;
  if (Image != nullptr) {
    // The image must reach the pointer word itself before it can be read. An image of exactly
    // MERX_NVM_PCIE_PTR words ends one word short of it.
    if (ImageSizeInWords <= MERX_NVM_PCIE_PTR) return HWX_STATUS_CONFIGURATION_FAILED;
    pointer = Image[MERX_NVM_PCIE_PTR];
  } else {
    _HwxMerxGetEepromSize(Handle, &size);
    const HWX_STATUS status = ReadWord(Handle, MERX_NVM_PCIE_PTR, &pointer);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  // A pointer that is blank or leads past the end is answered as having no section. This comes
  // before the generation test, so even an unsupported generation gets a success when its pointer
  // is blank.
  if (!merx_nvm_pointer_valid(pointer) || pointer >= size) return HWX_STATUS_SUCCESS;
  switch (MacType(Handle)) {
    case HWX_MAC_TYPE_MERX_T312:
    case HWX_MAC_TYPE_MERX_T314:
      *Location = pointer + MERX_NVM_PCIE_SERIAL_MAC;
      return HWX_STATUS_SUCCESS;
    case HWX_MAC_TYPE_MERX_T315:
      *Location = pointer + MERX_NVM_PCIE_SERIAL_MAC_T315;
      return HWX_STATUS_SUCCESS;
    // The T311 and the T315 system-on-chip variants have no known place for this address.
    default:
      return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  }
}

HWX_STATUS _HwxIMerxReadSerialMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress) {
  UINT32 location = 0;
  HWX_STATUS status = _HwxIMerxGetSerialMacAddressLocation(Handle, nullptr, 0, &location);
  // With no section this returns a success and leaves MacAddress untouched. A caller that must
  // tell the two apart has to ask for the location itself, as KeepSerialAddress does.
  if (status != HWX_STATUS_SUCCESS || location == 0) return status;
  for (UINT32 n = 0; n < kMacWords; ++n) {
    UINT16 word = 0;
    status = ReadWord(Handle, location + n, &word);
    if (status == HWX_STATUS_SUCCESS) SplitMacWord(word, MacAddress, n);
  }
  return status;
}

HWX_STATUS _HwxMerxWriteSerialMacAddress(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                         UINT32 ImageSizeInWords, const UINT8* MacAddress) {
  UINT32 location = 0;
  HWX_STATUS status =
      _HwxIMerxGetSerialMacAddressLocation(Handle, Image, ImageSizeInWords, &location);
  if (status != HWX_STATUS_SUCCESS || location == 0) return status;
  for (UINT32 n = 0; n < kMacWords; ++n) {
    if (Image != nullptr) {
      // Address words that would lie past the image's end are dropped, and the call still
      // succeeds. On the device, by contrast, the first write that fails ends the call with its
      // status.
      if (location + n < ImageSizeInWords) Image[location + n] = MacWord(MacAddress, n);
      continue;
    }
    status = WriteWord(Handle, location + n, MacWord(MacAddress, n));
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxWriteMacAddressToImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                          UINT32 ImageSizeInWords) {
  // A view and not a copy: the steps below edit the caller's image in place. They carry the
  // device's own addresses into it, so that an image made for many adapters does not give them all
  // the same address.
  const std::span<UINT16> image(Image, ImageSizeInWords);
  const HWX_MAC_TYPE type = MacType(Handle);
  KeepLanAddresses(Handle, image);
  if (type >= HWX_MAC_TYPE_MERX_T312) BlankAltAddresses(image);
  // The upper bound matches the generations for which a serial address location is known. The T311
  // keeps only its LAN addresses.
  if (type >= HWX_MAC_TYPE_MERX_T312 && type <= HWX_MAC_TYPE_MERX_T315)
    KeepSerialAddress(Handle, image);
  if (type >= HWX_MAC_TYPE_MERX_T312) KeepSanAddresses(Handle, image);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Image writes, kept configuration and manageability CRCs.

HWX_STATUS _HwxMerxWriteEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                    UINT32 ImageSizeInWords, BOOLEAN WriteMacAddress,
                                    UINT16* CurrentHardwareEepromData) {
  // The FALSE leaves the firmware pointers to the device: its current ones are copied into the
  // image before it is written, instead of the image's own being used.
  return _HwxMerxWriteSharedEepromImage(Handle, Image, ImageSizeInWords, WriteMacAddress, FALSE,
                                        CurrentHardwareEepromData);
}

// Prepares the image in place, writes it as one buffer and renews the checksum and CRCs. When the
// buffer write fails, the same image is written word by word. The caller's image is changed on the
// way, so it no longer matches its source afterwards.
HWX_STATUS _HwxMerxWriteSharedEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                          UINT32 ImageSize, BOOLEAN WriteMacAddress,
                                          BOOLEAN WriteFirmwarePointers,
                                          UINT16* CurrentHardwareEepromData) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  const HWX_FLASH_MODE mode =
      _HwxCallSlot<&Table::HwxFuncGetFlashProgrammingMode, kFlashModeRule>(Handle);
  if (Image == nullptr) return HWX_STATUS_EEPROM_IMAGE_BAD;
  UINT32 eepromWords = 0;
  hwxdev::HwxGetEepromSize(Handle, &eepromWords);
  // FALSE keeps the device's addresses by copying them into the image first; TRUE lets the image's
  // own addresses through.
  if (!WriteMacAddress) _HwxMerxWriteMacAddressToImage(Handle, Image, ImageSize);

  // Holds for types numbered above the T315 whose flash is protected. For these the firmware
  // pointers and the size word are not prepared, the buffer write is left out, and the image goes
  // straight to the word-by-word path.
  const bool protectedWrite =
      MacType(Handle) > HWX_MAC_TYPE_MERX_T315 && mode == HWX_PROTECTED_FLASH_MODE;
  // An image longer than the part is cut to it. When the size query fails, eepromWords stays 0 and
  // so does the size of the buffer write.
  UINT32 size = std::min(ImageSize, eepromWords);
  if (!protectedWrite) {
    if (!WriteFirmwarePointers) _HwxMerxWriteFirmwarePointersToImage(Handle, Image, ImageSize);
    // Must come before the write, so that the size field goes out with the image, and before the
    // checksum, which is renewed last over the words actually stored.
    hwxdev::HwxUpdateEepromSizeWord(Handle, Image, size, nullptr);
    if (hwxdev::HwxWriteEepromBuffer16(Handle, 0, size, Image) == HWX_STATUS_SUCCESS)
      return hwxdev::HwxUpdateEepromChecksumAndCrc(Handle);
  } else {
    size = ImageSize;
  }
  // A half-written image must not get a checksum that makes it look whole.
  const HWX_STATUS status = WriteImageByWord(Handle, Image, size, CurrentHardwareEepromData);
  if (status != HWX_STATUS_SUCCESS) return status;
  return hwxdev::HwxUpdateEepromChecksumAndCrc(Handle);
}

HWX_STATUS _HwxMerxWriteEepromImageToBuffer(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                            UINT32 ImageSize, BOOLEAN WriteMacAddress,
                                            UINT16* Target, UINT32 TargetSize) {
  if (Handle == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (Image == nullptr || Target == nullptr) return HWX_STATUS_EEPROM_IMAGE_BAD;
  if (!WriteMacAddress) _HwxMerxWriteMacAddressToImage(Handle, Image, ImageSize);
  // The shorter of the two lengths bounds both the size-word update and the copy, so the target is
  // not overrun. Words of the target beyond the image keep their contents. The source image
  // receives the addresses and the size word too, and no checksum is computed here.
  const UINT32 size = std::min(ImageSize, TargetSize);
  hwxdev::HwxUpdateEepromSizeWord(Handle, Image, size, nullptr);
  std::copy_n(Image, size, Target);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxMerxWriteEepromImageKeepConfig(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                             UINT32 ImageSize, BOOLEAN WriteToEeprom,
                                             UINT16* CurrentHardwareEepromData,
                                             UINT32 BlockTypeMask, void* ProtectedBlocks,
                                             UINT16 ProtectedBlocksCount) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering HwxMerxWriteEepromImageKeepConfig\n");
  // The merge works on the caller's image, so with WriteToEeprom FALSE the caller still gets the
  // image with the kept blocks in it and can write it later.
  HWX_STATUS status = hwxkept::MergeProtectedBlocks(
      SharedBlocks{_HwxMerxHw(Handle)}, {HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_EEPROM}, Image,
      ImageSize, CurrentHardwareEepromData, BlockTypeMask, static_cast<Block*>(ProtectedBlocks),
      ProtectedBlocksCount);
  // A merge that failed must not reach the device, as it would replace the configuration it was
  // meant to keep. The TRUE writes the addresses found in the image, so the device's are not
  // copied over the merged result.
  if (status == HWX_STATUS_SUCCESS && WriteToEeprom)
    status = hwxdev::HwxWriteEepromImage(Handle, Image, ImageSize, TRUE, CurrentHardwareEepromData);
  return status;
}

HWX_STATUS _HwxMerxWriteFirmwarePointersToImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                                UINT32 ImageSize) {
  // Only an emulated EEPROM shares its flash with the firmware these pointers lead to. Replacing
  // them with the image's values could point the device at places where its firmware does not lie.
  if (Adapter(Handle)->EepromInfo.Type != HWX_EEPROM_EMULATED) return HWX_STATUS_SUCCESS;
  for (UINT32 word : FirmwarePointerWords(MacType(Handle))) {
    UINT16 pointer = 0;
    if (word < ImageSize && ReadWord(Handle, word, &pointer) == HWX_STATUS_SUCCESS &&
        merx_nvm_pointer_valid(pointer))
      Image[word] = pointer;
  }
  // Just the flash-size bits are taken from the device, since they describe the flash that is
  // fitted; the other bits of the control word stay the image's.
  UINT16 control = 0;
  if (ImageSize > MERX_NVM_CONTROL_WORD &&
      ReadWord(Handle, MERX_NVM_CONTROL_WORD, &control) == HWX_STATUS_SUCCESS)
    Image[MERX_NVM_CONTROL_WORD] = static_cast<UINT16>(
        (Image[MERX_NVM_CONTROL_WORD] & ~MERX_NVM_FLASH_SIZE) | (control & MERX_NVM_FLASH_SIZE));
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxEvaluateEepromManageabilityCrcs(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                                   UINT32 ImageSize, BOOLEAN Update) {
  const HWX_MAC_TYPE type = MacType(Handle);
  // On a T314, an image longer than one bank is taken as a whole flash image. Lengths from 0x801
  // to 0xFFF words enter this branch but are too short for both banks and come back as a bad
  // image; up to 0x800 words the ordinary path below is used.
  if (type == HWX_MAC_TYPE_MERX_T314 && Image != nullptr && ImageSize > kShadowBankWords) {
    std::span<UINT16> block;
    const HWX_STATUS status = LocateT314PointerBlock(Image, ImageSize, &block);
    if (status != HWX_STATUS_SUCCESS) return status;
    // The location is 0 because the block already starts at the pointer block. The areas are then
    // counted from there, and an update writes through to the caller's image.
    return EvaluateAsf2Areas(Handle, block.data(), static_cast<UINT32>(block.size()), 0, Update);
  }
  UINT16 pointer = 0;
  const HWX_STATUS status = _HwxReadEepromBuffer16(Handle, MERX_FW_PTR, Image, ImageSize, &pointer);
  if (status != HWX_STATUS_SUCCESS) return status;
  // A blank pointer means that there is no manageability firmware, so there is no CRC to check and
  // the result is a success.
  if (!merx_nvm_pointer_valid(pointer)) return HWX_STATUS_SUCCESS;
  // With the flag set, the rest of the pointer counts blocks: a number of 3 stands for word 3 *
  // MERX_FW_PTR_BLOCK. The flag must be removed before the multiplication, or it would count as
  // part of the block number. Without the flag, the pointer is the word index itself.
  const UINT32 location =
      (pointer & MERX_FW_PTR_IN_BLOCKS)
          ? UINT32{static_cast<UINT16>(pointer & ~MERX_FW_PTR_IN_BLOCKS)} * MERX_FW_PTR_BLOCK
          : pointer;
  if (MerxIsT315Family(type))
    return EvaluateFirmwareAreas(Handle, Image, ImageSize, location, Update);
  return EvaluateAsf2Areas(Handle, Image, ImageSize, location, Update);
}

HWX_STATUS _HwxT314CalculateSmbusAsf2Crc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                         UINT16 PointerWord, UINT8* Crc, UINT16* Location) {
  UINT32 eepromWords = 0;
  hwxdev::HwxGetEepromSize(Handle, &eepromWords);
  // The limit is the image's length when there is one, else the size of the EEPROM. If the size
  // query fails without an image, the limit is 0 and the call is refused below.
  const UINT32 size = Image != nullptr ? ImageSize : eepromWords;
  if (size <= kSmallestAsf2Nvm || Crc == nullptr || Location == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  if (ReadSmbusPointer(Handle, Image, size, eepromWords, PointerWord, Location) !=
      HWX_STATUS_SUCCESS)
    return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
  // No SMBus area is a success, but Crc is not written then. A caller must look at Location first
  // and use Crc only when it names an area.
  if (!merx_nvm_pointer_valid(*Location)) return HWX_STATUS_SUCCESS;
  return _HwxCalculateAsf2AreaCrc(Handle, Image, ImageSize, *Location, Crc);
}

HWX_STATUS _HwxT314EvaluateSmbusAsf2Crc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                        UINT16 PointerWord, BOOLEAN Update) {
  // The core's ASF2 check, over the CRC of the area the SMBus pointer names.
  constexpr HWX_ASF2_CRC_CALCULATION kSmbusCalculation =
      [](HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 imageSize, UINT32 pointerWord, UINT8* crc,
         UINT16* location) {
        // The narrowing loses nothing, because the pointer word that travels through the core's
        // check is the 16-bit PointerWord passed in below.
        return _HwxT314CalculateSmbusAsf2Crc(handle, image, imageSize,
                                             static_cast<UINT16>(pointerWord), crc, location);
      };
  return _HwxEvaluateEepromAsf2CrcBy(kSmbusCalculation, Handle, Image, ImageSize, PointerWord,
                                     Update);
}
