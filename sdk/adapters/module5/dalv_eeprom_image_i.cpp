// The 40G adapter layer's shadow-RAM image writes: a whole image written
// page by page through firmware (or word by word when a page is refused),
// into a caller's buffer, or with the protected blocks kept; and the steps
// that first copy what belongs to the device into the image: its MAC
// addresses, module pointer words, PF allocations and feature
// configuration.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "allocation_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxmactypes.h"
#include "keptblocks_i.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_aq_nvm.h"
#include "module5/dalv_eeprom_i.h"
#include "module5/dalv_flash_i.h"
#include "module5/dalv_i.h"
#include "module5/dalv_nvm.h"
#include "module5/dalv_nvmconfig_i.h"

namespace {

constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY;
constexpr UINT32 kEepromMask = HWX_DEBUG_MASK_EEPROM;
constexpr UINT32 kKeepConfigMask = HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_EEPROM;
constexpr UINT32 kMacWords = 3;
// A page is 2048 words, so one update command carries at most 4096 bytes. A larger page must still
// keep 2 * words within the UINT16 length the command and the completion wait take.
constexpr UINT32 kPageWords = 2048;
// Serves both as the number of indexes tried for the PF, BMC and SAN addresses and as the number
// of PFs in PfLayout, so the two change together.
constexpr UINT32 kAddressesPerType = 16;
constexpr UINT32 kPorts = 4;

// An image with its size: every read and write through it is checked.
class CheckedImage {
 public:
  CheckedImage(UINT16* image, UINT32 size) : image_(image), size_(size) {}
  // The count is compared with the space left after first, since first + count could wrap around
  // 32 bits. With 100 words, first 98 and count 2 fit, count 3 does not. A null image holds
  // nothing, and a first equal to the size is refused even for a count of 0.
  bool Holds(UINT32 first, UINT32 count) const {
    return image_ != nullptr && first < size_ && count <= size_ - first;
  }
  // On a refusal *value is left as it was, so callers initialise it or look at the status first.
  HWX_STATUS Read(UINT32 index, UINT16* value) const {
    if (!Holds(index, 1)) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
    *value = image_[index];
    return HWX_STATUS_SUCCESS;
  }
  // Count words from values at index, all or none.
  HWX_STATUS Write(UINT32 index, const UINT16* values, UINT32 count) {
    if (!Holds(index, count)) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
    std::copy_n(values, count, image_ + index);
    return HWX_STATUS_SUCCESS;
  }
  HWX_STATUS Write(UINT32 index, UINT16 value) { return Write(index, &value, 1); }
  // Unchecked, unlike Read and Write: the caller must have asked Holds for the index before using
  // the pointer.
  const UINT16* At(UINT32 index) const { return image_ + index; }

 private:
  UINT16* image_;
  UINT32 size_;
};

bool FirstChip(HWX_ADAPTER_HANDLE handle) { return handle->HwxMacType == HWX_MAC_TYPE_DALV_T401; }

}  // namespace

// ---------------------------------------------------------------------------
// The image writes.

namespace {

// Sends one image write's pages in turn. The caller refills page before each Write, while current
// is the whole shadow RAM as last read, or null. One writer must serve the whole image, because
// retried and readOnly carry over from page to page.
struct PageWriter {
  HWX_ADAPTER_HANDLE handle;
  UINT16* page;
  const UINT16* current;
  // Belongs to the whole image, not to a page: the admin queue is reset once at most, and a later
  // critical error goes to the word path like other refusals.
  bool retried = false;
  // The words firmware kept read-only: the commit holds its own for them.
  std::vector<UINT32> readOnly = {};

  // One page of words at offset (words) of the shadow RAM.
  HWX_STATUS Write(UINT32 offset, UINT32 words) {
    // Runs at most twice: a second pass follows only a critical queue error, and by then retried
    // is set. Ownership is taken anew in each pass.
    for (;;) {
      HWX_STATUS status = hwxdev::HwxAcquireFlashOwnership(handle, TRUE);
      if (status != HWX_STATUS_SUCCESS) return status;
      // Firmware counts in bytes, the caller in words: the page at word 6144 goes out at byte
      // 12288, a full one with length 4096.
      const dalv_status_code sent = dalv_aq_update_nvm(
          _HwxDalvHw(handle), 0, 2 * offset, static_cast<UINT16>(2 * words), page, FALSE, nullptr);
      // A critical queue error is handled by resetting the queue and sending the same page again.
      // Ownership is given back before the reset because the next pass starts by acquiring it.
      if (sent == DALV_ERR_ADMIN_QUEUE_CRITICAL_ERROR && !retried) {
        hwxdev::HwxReleaseFlashOwnership(handle);
        _HwxDalvResetAdminQ(handle);
        retried = true;
        continue;
      }
      // A refused page is not yet a failure. Ownership is returned first, then the words are
      // written singly, and the result of that decides.
      if (sent != DALV_SUCCESS) {
        hwxdev::HwxReleaseFlashOwnership(handle);
        return WordByWord(offset, words);
      }
      // The ownership goes back whether or not the completion came.
      status =
          _HwxDalvWaitForNvmUpdateCompletion(handle, 0, 2 * offset, static_cast<UINT16>(2 * words));
      hwxdev::HwxReleaseFlashOwnership(handle);
      return status;
    }
  }

  // The page's words that differ from the current image (all of them
  // without one); a word firmware keeps read-only is passed over.
  HWX_STATUS WordByWord(UINT32 offset, UINT32 words) {
    // The two buffers are indexed differently: page starts at 0 for each page, current at the
    // start of the shadow RAM. Current must therefore cover the words being written, not just one
    // page.
    for (UINT32 i = 0; i < words; ++i) {
      // Skipping equal words spares a firmware command for each of them, which matters because
      // this path sends words one at a time.
      if (current != nullptr && current[offset + i] == page[i]) continue;
      const HWX_STATUS status = _HwxDalvWriteShadowRam16(handle, offset + i, page[i]);
      // The absolute word index is recorded so that VerifyCommittedBank can leave the word out.
      // Without that, the firmware's own value there would be taken for a failed write.
      if (status == HWX_STATUS_READ_ONLY_WORD_WRITE_FAILED) readOnly.push_back(offset + i);
      else if (status != HWX_STATUS_SUCCESS) return status;
    }
    return HWX_STATUS_SUCCESS;
  }
};

// The firmware answers a commit before knowing that its flash work took:
// the bank the commit made valid is read back, and a word that is not the
// one written answers a write failure. The control word's validity bits are
// the commit's, the checksum word the firmware's, and a read-only word is
// the firmware's own.
HWX_STATUS VerifyCommittedBank(HWX_ADAPTER_HANDLE handle, const UINT16* image, UINT32 words,
                               const std::vector<UINT32>& readOnly) {
  // The bank is a byte position in the flash, so word n is read at bank + 2 * n. It must be looked
  // up after the commit, since the commit decides which bank is valid.
  UINT32 bank = 0;
  HWX_STATUS status = _HwxDalvBlankFlashGetShadowRamPointer(handle, &bank);
  if (status != HWX_STATUS_SUCCESS) return status;
  for (UINT32 word = 0; word < words; ++word) {
    if (word == DALV_SR_SW_CHECKSUM_WORD ||
        std::find(readOnly.begin(), readOnly.end(), word) != readOnly.end())
      continue;
    UINT16 value = 0;
    status = hwxdev::HwxReadFlash16(handle, bank + 2 * word, &value);
    if (status != HWX_STATUS_SUCCESS) return status;
    // The complement is computed as an int, hence the cast back to 16 bits. The control word is
    // compared without its mark bits, other words in full.
    const UINT16 mask =
        word == DALV_SR_CONTROL_WORD ? static_cast<UINT16>(~DALV_SR_BANK_MARK) : 0xFFFF;
    // The image passed in must be the one as written, with the device's addresses and pointer
    // words already merged, or this comparison would stop at them.
    if ((value & mask) != (image[word] & mask)) {
      HwxMaskedDebugPrint(kEepromMask, "%s: word 0x%x of the committed bank reads 0x%x, not 0x%x\n",
                          __func__, word, value, image[word]);
      return HWX_STATUS_EEPROM_WRITE_FAILURE;
    }
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// Prepares the image, writes it in pages, commits it through the checksum and reads the committed
// bank back. The merging is done in the caller's buffer, so after the call ImageToWrite may hold
// the device's addresses and pointer words, even when a later step failed.
HWX_STATUS _HwxDalvWriteSharedShadowRamImage(HWX_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                             UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress,
                                             BOOLEAN WriteFirmwarePointers,
                                             UINT16* CurrentHardwareEepromData) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s.\n", __func__);
  if (ImageToWrite == nullptr) return HWX_STATUS_EEPROM_IMAGE_BAD;
  HwxScopedArray<UINT16> page = _HwxAllocateArray<UINT16>(kPageWords, __FILE__, __LINE__);
  if (page == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  // Tested before the image is touched, so a handle opened without EEPROM access gets its buffer
  // back unchanged.
  if ((Handle->InitFlags & HWX_INIT_FLAG_EEPROM) == 0) {
    HwxMaskedDebugPrint(kEepromMask,
                        "%s: Access to the Shadow RAM (aka EEPROM) was not initialized. Use the "
                        "proper init level.\n",
                        __func__);
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (!WriteMacAddress) {
    // A failure here stops the write before a page is sent, since the image would otherwise
    // replace the device's addresses with its own.
    status = _HwxDalvWriteMacAddressToImage(Handle, ImageToWrite, ImageToWriteSize);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kEepromMask, "%s: Can not update image to write\n", __func__);
      return status;
    }
  }
  if (!WriteFirmwarePointers) _HwxDalvWritePointersToImage(Handle, ImageToWrite, ImageToWriteSize);
  UINT32 deviceWords = 0;
  status = hwxdev::HwxGetEepromSize(Handle, &deviceWords);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The smaller size bounds both the read from the image and the write to the device. A shorter
  // image leaves the shadow-RAM words past its end unsent.
  const UINT32 words = std::min(deviceWords, ImageToWriteSize);
  PageWriter writer{Handle, page.get(), CurrentHardwareEepromData};
  // The last page may be short: 5000 words go out as 2048, 2048 and 904.
  for (UINT32 offset = 0; offset < words; offset += kPageWords) {
    const UINT32 count = std::min(kPageWords, words - offset);
    std::copy_n(ImageToWrite + offset, count, page.get());
    status = writer.Write(offset, count);
    // A half-written image is not committed: the valid bank keeps the old
    // one.
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  // Must come after the last page, as this is the step that makes the new content valid.
  status = hwxdev::HwxUpdateEepromChecksum(Handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  return VerifyCommittedBank(Handle, ImageToWrite, words, writer.readOnly);
}

HWX_STATUS _HwxDalvWriteShadowRamImage(HWX_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                       UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress,
                                       UINT16* CurrentHardwareEepromData) {
  // The FALSE stands for the firmware pointers: a plain image write keeps the device's own module
  // pointer words, whatever the image holds there.
  return hwxdev::HwxWriteSharedEepromImage(Handle, ImageToWrite, ImageToWriteSize, WriteMacAddress, FALSE,
                                   CurrentHardwareEepromData);
}

HWX_STATUS _HwxDalvWriteShadowRamImageToBuffer(HWX_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                               UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress,
                                               UINT16* EepromImageData,
                                               UINT32 EepromImageDataSize) {
  if (ImageToWrite == nullptr || EepromImageData == nullptr) return HWX_STATUS_EEPROM_IMAGE_BAD;
  if (!WriteMacAddress) _HwxDalvWriteMacAddressToImage(Handle, ImageToWrite, ImageToWriteSize);
  // The smaller size is copied, so a larger target keeps its old words past the image's end. The
  // addresses were merged into ImageToWrite itself, which is therefore changed as well as the
  // target.
  std::copy_n(ImageToWrite, std::min(ImageToWriteSize, EepromImageDataSize), EepromImageData);
  return HWX_STATUS_SUCCESS;
}

namespace {

using Block = dalv_eeprom_protected_block;

// The shared code's walks over the protected blocks.
struct SharedBlocks {
  // This object is handed to hwxkept::MergeProtectedBlocks, which sees plain success or failure
  // instead of the shared code's status values. List takes the count by pointer, while Read and
  // Write take it by value.
  dalv_hw* hw;
  bool List(Block* blocks, UINT16* count, UINT32 mask, UINT16* words, UINT32 size) const {
    return dalv_get_protected_blocks(hw, blocks, count, mask, words, size) == DALV_SUCCESS;
  }
  bool Read(Block* blocks, UINT16 count, UINT16* words, UINT32 size) const {
    return dalv_read_protected_blocks(hw, blocks, count, words, size) == DALV_SUCCESS;
  }
  bool Write(Block* blocks, UINT16 count, UINT16* words, UINT32 size) const {
    return dalv_write_protected_blocks(hw, blocks, count, words, size) == DALV_SUCCESS;
  }
};

}  // namespace

HWX_STATUS _HwxDalvWriteShadowRamImageKeepConfig(HWX_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                                 UINT32 ImageToWriteSize, BOOLEAN WriteToEeprom,
                                                 UINT16* CurrentHardwareEepromData,
                                                 UINT32 BlockTypeMask, void* ProtectedBlocks,
                                                 UINT16 ProtectedBlocksCount) {
  HwxMaskedDebugPrint(kKeepConfigMask, "Entering %s.\n", __func__);
  if (ImageToWrite == nullptr) return HWX_STATUS_EEPROM_IMAGE_BAD;
  // Ownership covers the merge alone, because the merge may read the device's current blocks.
  HWX_STATUS status = hwxdev::HwxAcquireFlashOwnership(Handle, TRUE);
  if (status != HWX_STATUS_SUCCESS) return status;
  status = hwxkept::MergeProtectedBlocks(
      SharedBlocks{_HwxDalvHw(Handle)}, {kEepromMask, true}, ImageToWrite, ImageToWriteSize,
      CurrentHardwareEepromData, BlockTypeMask, static_cast<Block*>(ProtectedBlocks),
      ProtectedBlocksCount);
  // Given back on failure too, and before the write below, whose page writer acquires ownership
  // for itself page by page.
  hwxdev::HwxReleaseFlashOwnership(Handle);
  // Without WriteToEeprom the merged image in the caller's buffer is the whole result.
  if (status != HWX_STATUS_SUCCESS || !WriteToEeprom) return status;
  // FALSE takes the device's MAC addresses, TRUE leaves the image's pointer words alone. The
  // merged blocks were placed by the image's own layout, so the device's pointers must not replace
  // it here.
  return hwxdev::HwxWriteSharedEepromImage(Handle, ImageToWrite, ImageToWriteSize, FALSE, TRUE,
                                   CurrentHardwareEepromData);
}

// ---------------------------------------------------------------------------
// The device's MAC addresses into an image.

HWX_STATUS _HwxDalvWriteMacAddressToImageByIndex(HWX_ADAPTER_HANDLE Handle,
                                                 HWX_MAC_ADDRESS_TYPE Type, UINT32 Index,
                                                 UINT16* Image, UINT32 ImageSize) {
  // A port address has a separate offset for its third word, so the run of three words written
  // below does not fit it. PreservePortAddresses deals with those.
  if (Type == HWX_MAC_ADDRESS_PORT) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 offset = 0;
  HWX_STATUS status =
      _HwxDalvGetMacAddressOffset(Handle, Type, Index, &offset, nullptr, Image, ImageSize);
  if (status != HWX_STATUS_SUCCESS) return status;
  CheckedImage image(Image, ImageSize);
  // The place comes from the image's own pointers, so it is checked before the device is read and
  // before a word is written.
  if (!image.Holds(offset, kMacWords)) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  UINT8 mac[6] = {};
  // The offset was looked up in the image but the address is read from the device, as the two may
  // keep it at different places.
  status = hwxdev::HwxReadMacAddressFromEepromByIndex(Handle, Type, mac, Index);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 words[kMacWords] = {};
  // Bytes go low first: 00 11 22 33 44 55 becomes the words 0x1100, 0x3322 and 0x5544.
  for (UINT32 i = 0; i < kMacWords; ++i) words[i] = _HwxDalvMacWord(mac, i);
  status = image.Write(offset, words, kMacWords);
  // Of the types handled here, only the PCIe serial address also has immediate fields, which must
  // agree with the words just written.
  if (status != HWX_STATUS_SUCCESS || Type != HWX_MAC_ADDRESS_PCI_SERIAL) return status;
  status = _HwxDalvWriteMacAddressToImmediateField(Handle, Type, mac, Index, Image, ImageSize);
  // An image lacking the section or the field has nothing to keep in step, so that answer counts
  // as success.
  return status == HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE ? HWX_STATUS_SUCCESS : status;
}

namespace {

// Where each PF's LAN address lies in the image and which port the image
// and the device give it; the main PF of each device port (its lowest).
struct PfLayout {
  // An empty entry means the PF was not reached, because ReadPfLayout stops at the first failing
  // PF. Users of the layout must test each entry before taking its value.
  std::optional<UINT32> lanOffset[kAddressesPerType];
  std::optional<UINT32> imagePort[kAddressesPerType];
  std::optional<UINT32> mainPf[kPorts];
};

// A position outside the image ends the whole preservation with
// HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE; any other failure only the step
// that met it (the answer is then 0).
HWX_STATUS OutsideOnly(HWX_STATUS status) {
  // Lets callers carry on after, say, a failed device read, yet stop when the image's pointers
  // lead outside it.
  return status == HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE ? status : HWX_STATUS_SUCCESS;
}

HWX_STATUS ReadPfLayout(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 size, PfLayout* layout) {
  struct Step {
    HWX_STATUS status;
    const CHAR* failure;
  };
  for (UINT32 pf = 0; pf < kAddressesPerType; ++pf) {
    UINT32 offset = 0;
    UINT32 devicePort = 0;
    UINT32 imagePort = 0;
    // The braced list makes the three calls, in order, before the loop looks at the first status.
    // A failure of the first therefore does not spare the other two, but its message and status
    // are the ones used.
    for (const Step& step : {
             Step{_HwxDalvGetMacAddressOffset(handle, HWX_MAC_ADDRESS_LAN, pf, &offset, nullptr,
                                              image, size),
                  "Error: Failed to read LAN MAC Address offset.\n"},
             Step{_HwxDalvReadPfPortNum(handle, pf, &devicePort, nullptr, 0),
                  "Error: Failed to read PF Port Num (EEPROM).\n"},
             Step{_HwxDalvReadPfPortNum(handle, pf, &imagePort, image, size),
                  "Error: Failed to read PF Port Num (NVM image).\n"},
         }) {
      if (step.status != HWX_STATUS_SUCCESS) {
        HwxMaskedDebugPrint(kEepromMask, "%s", step.failure);
        // Entries of this PF and later ones stay empty, those of earlier PFs remain usable. With a
        // failure other than out of range the caller continues with this partial layout.
        return OutsideOnly(step.status);
      }
    }
    layout->lanOffset[pf] = offset;
    // PFs are visited in rising order and the first one is kept: if PFs 1, 5 and 9 share device
    // port 1, its main PF is 1. Port numbers of 4 and above are passed over, which keeps the index
    // inside mainPf.
    if (devicePort < kPorts && !layout->mainPf[devicePort]) layout->mainPf[devicePort] = pf;
    // Stored without a range check, so PreservePortAddresses compares it with kPorts before using
    // it as an index.
    layout->imagePort[pf] = imagePort;
  }
  return HWX_STATUS_SUCCESS;
}

// The image's LAN address of a PF whose place is known.
bool ImageLanAddress(const CheckedImage& image, const PfLayout& layout, UINT32 pf, UINT8* mac) {
  // On false the caller's mac is untouched, which the replacement in PreservePortAddresses relies
  // on to keep the device's address.
  if (!layout.lanOffset[pf] || !image.Holds(*layout.lanOffset[pf], kMacWords)) return false;
  for (UINT32 i = 0; i < kMacWords; ++i)
    _HwxDalvPutMacWord(mac, i, *image.At(*layout.lanOffset[pf] + i));
  return true;
}

// The device's port addresses placed at the image's ports: each device
// port's main PF decides where its address goes; an address that the image
// gives another PF as its LAN address becomes the main PF's own.
HWX_STATUS PreservePortAddresses(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 size,
                                 const PfLayout& layout) {
  // Works in two passes. The first places each device port's address at the image port of its main
  // PF; the second gives the addresses left over to the image ports still free. Here placed is
  // indexed by device port and written by image port.
  const CheckedImage checked(image, size);
  UINT8 macs[kPorts][6] = {};
  bool placed[kPorts] = {};
  bool written[kPorts] = {};
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The result is returned as a flag and also left in the shared status, which is what the
  // function finally answers.
  const auto write = [&](UINT8* mac, UINT32 port) {
    status = _HwxDalvWriteMacAddressForPort(handle, mac, port, image, size);
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(kEepromMask, "Error: Failed to write Port MAC address to image.\n");
    return status == HWX_STATUS_SUCCESS;
  };
  for (UINT32 port = 0; port < kPorts; ++port) {
    status = hwxdev::HwxReadMacAddressFromEepromByIndex(handle, HWX_MAC_ADDRESS_PORT, macs[port], port);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kEepromMask, "Error: Failed to read Port MAC address.\n");
      return status;
    }
    if (!layout.mainPf[port]) continue;
    const UINT32 main = *layout.mainPf[port];
    const std::optional<UINT32> target = layout.imagePort[main];
    // Skipping leaves the port unplaced for the second pass. This happens when the main PF has no
    // usable image port or when an earlier device port already took it, so no image port is
    // written twice.
    if (!target || *target >= kPorts || written[*target]) continue;
    for (UINT32 pf = 0; pf < kAddressesPerType; ++pf) {
      UINT8 lan[6] = {};
      // Suppose device port 1 has main PF 1, which the image puts on port 2. If the image's LAN
      // address of PF 5 equals that port's address, image port 2 receives PF 1's LAN address
      // instead.
      if (pf != main && ImageLanAddress(checked, layout, pf, lan) &&
          std::memcmp(lan, macs[port], sizeof lan) == 0) {
        ImageLanAddress(checked, layout, main, macs[port]);
        break;
      }
    }
    if (!write(macs[port], *target)) return status;
    written[*target] = true;
    placed[port] = true;
  }
  bool failed = false;
  // The failed test ends the pass after the first refused write, whose status is then returned.
  for (UINT32 port = 0; port < kPorts && !(port > 0 && failed); ++port) {
    if (placed[port]) continue;
    // Takes the lowest free image port. If device ports 0 and 2 went to image ports 1 and 0,
    // device port 1 gets image port 2 and device port 3 gets 3.
    const bool* free = std::find(std::begin(written), std::end(written), false);
    if (free == std::end(written)) break;
    const auto target = static_cast<UINT32>(free - std::begin(written));
    failed = !write(macs[port], target);
    if (!failed) written[target] = true;
  }
  return status;
}

}  // namespace

HWX_STATUS _HwxDalvWriteMacAddressToImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                          UINT32 ImageSize) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s.\n", __func__);
  // The PCIe serial address exists once, at index 0. It comes first, and a failure of it ends the
  // call before the other addresses are touched.
  HWX_STATUS status = _HwxDalvWriteMacAddressToImageByIndex(Handle, HWX_MAC_ADDRESS_PCI_SERIAL, 0,
                                                            Image, ImageSize);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kEepromMask, "Error: Failed to preserve PCIe Serial MAC Address.\n");
    return status;
  }
  struct Kind {
    HWX_MAC_ADDRESS_TYPE type;
    const CHAR* failure;
  };
  constexpr Kind kKinds[] = {
      {HWX_MAC_ADDRESS_PF, "Error: Failed to preserve LAN MAC Address.\n"},
      {HWX_MAC_ADDRESS_BMC, "Error: Failed to preserve BMC MAC Address.\n"},
      {HWX_MAC_ADDRESS_SAN, "Error: Failed to preserve SAN MAC Address.\n"},
  };
  // A failure inside the image's bounds stops this loop for the remaining types and indexes, but
  // the port addresses below are still preserved. Addresses already copied stay in the image.
  bool failed = false;
  for (UINT32 index = 0; index < kAddressesPerType && !failed; ++index) {
    for (const Kind& kind : kKinds) {
      status = _HwxDalvWriteMacAddressToImageByIndex(Handle, kind.type, index, Image, ImageSize);
      if (status == HWX_STATUS_SUCCESS) continue;
      HwxMaskedDebugPrint(kEepromMask, "%s", kind.failure);
      // A place outside the image means its pointers cannot be followed, so the whole preservation
      // ends here rather than moving on to the ports.
      if (OutsideOnly(status) != HWX_STATUS_SUCCESS) return status;
      failed = true;
      break;
    }
  }
  PfLayout layout;
  // Runs after the PF addresses are in place, because the port step compares against the LAN
  // addresses found in the image at that moment.
  status = ReadPfLayout(Handle, Image, ImageSize, &layout);
  if (status != HWX_STATUS_SUCCESS) return status;
  status = PreservePortAddresses(Handle, Image, ImageSize, layout);
  if (OutsideOnly(status) != HWX_STATUS_SUCCESS) return status;
  // The 40 Gb entries are specific to the first chip; on it, the answer is the status of this last
  // step.
  if (FirstChip(Handle)) {
    status = _HwxDalvPreserve40gMacAddresses(Handle, Image, ImageSize);
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(kEepromMask, "Error: Failed to preserve 40Gb MAC addresses.\n");
  }
  return status;
}

namespace {

// The auto-generated pointers section's 40 Gb entries and the immediate
// field of each one's first word.
struct FortyGbEntry {
  UINT32 entry;
  UINT16 field;
};
constexpr FortyGbEntry kFortyGbEntries[] = {
    {0x2F, 0xC83E}, {0x31, 0xCA3E}, {0x33, 0x643E}, {0x35, 0x663E}};
constexpr UINT16 kLastMapWithout40Gb = 0x2047;
// Distance from the field of an address's first position to that of its second: 0xC83E is followed
// by 0xD83E.
constexpr UINT16 kFieldStep = 0x1000;
// Size of the result buffer per entry: two positions of two words.
constexpr UINT32 kEntryWords = 4;

// The start of the sub-section an entry pair points to (their sum) and
// the attribute word before it, from the device or the image.
template <typename ReadWord>
HWX_STATUS LocateEntry(ReadWord read, UINT32 entry, UINT32* start, UINT16* attribute) {
  // Follows the section pointer, then the entry's two words. With low 0x1200 and high 0x0034 the
  // sub-section starts at 0x1234 and its attribute word is at 0x1233. The same walk serves device
  // and image, as read supplies the words.
  UINT16 section = 0;
  UINT16 low = 0;
  UINT16 high = 0;
  HWX_STATUS status = read(HWX_DALV_SR_AUTO_GEN_POINTERS_WORD, &section);
  if (status == HWX_STATUS_SUCCESS) status = read(UINT32{section} + entry, &low);
  if (status == HWX_STATUS_SUCCESS) status = read(UINT32{section} + entry + 1, &high);
  if (status != HWX_STATUS_SUCCESS) return status;
  *start = static_cast<UINT16>(low + high);
  // A start of 0 makes this index wrap to the largest UINT32, which CheckedImage refuses as out of
  // range.
  return read(*start - 1, attribute);
}

}  // namespace

namespace {

// The device's words of the shadow RAM, or with a blank NVM of its valid
// bank in the flash.
struct DeviceWords {
  HWX_ADAPTER_HANDLE handle;
  bool blank;
  // Has the shape LocateEntry expects of its reader, so the same object finds the sub-section and
  // then fetches its words.
  HWX_STATUS operator()(UINT32 word, UINT16* value) const {
    return blank ? _HwxDalvReadWord(handle, word, value, nullptr, 0)
                 : hwxdev::HwxReadEeprom16(handle, word, value);
  }
  HWX_STATUS Read(UINT32 first, UINT32 count, UINT16* values) const {
    // A blank NVM has no buffer read here, so its words are fetched one at a time. The loop stops
    // at the first failure and leaves the remaining values unset.
    if (!blank) return hwxdev::HwxReadEepromBuffer16(handle, first, count, values);
    HWX_STATUS status = HWX_STATUS_SUCCESS;
    for (UINT32 i = 0; i < count && status == HWX_STATUS_SUCCESS; ++i)
      status = (*this)(first + i, &values[i]);
    return status;
  }
};

// Finds the same entry separately in device and image, since the sub-section can lie at different
// offsets, and copies the device's words over the image's.
HWX_STATUS CopyAutogenEntry(const DeviceWords& device, UINT32 entry, UINT16* imageWords,
                            UINT32 imageSize, UINT16* result, UINT32 resultSize) {
  CheckedImage image(imageWords, imageSize);
  UINT32 deviceStart = 0;
  UINT16 deviceAttribute = 0;
  HWX_STATUS status = LocateEntry(device, entry, &deviceStart, &deviceAttribute);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT32 imageStart = 0;
  UINT16 imageAttribute = 0;
  status = LocateEntry([&](UINT32 word, UINT16* value) { return image.Read(word, value); }, entry,
                       &imageStart, &imageAttribute);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The attribute's bits above the low five count pairs of words. Device 0x0060 gives 3 and image
  // 0x0040 gives 2, so 2 pairs or 4 words are copied, and the smaller count keeps the copy inside
  // both sub-sections.
  const UINT32 words = 2u * std::min(deviceAttribute >> 5, imageAttribute >> 5);
  // An empty sub-section on either side is a success that leaves both the image and result
  // unchanged.
  if (words == 0) return HWX_STATUS_SUCCESS;
  if (!image.Holds(imageStart, words)) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  HwxScopedArray<UINT16> data = _HwxAllocateArray<UINT16>(words, __FILE__, __LINE__);
  if (data == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  // Read into a buffer of its own, so a device read that fails halfway leaves the image as it was.
  status = device.Read(deviceStart, words, data.get());
  if (status != HWX_STATUS_SUCCESS) return status;
  image.Write(imageStart, data.get(), words);
  // Result gets the words whole or not at all: one that is too small is left unchanged, without an
  // error.
  if (result != nullptr && words <= resultSize) std::copy_n(data.get(), words, result);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _HwxDalvPreserveAutogenPtrData(HWX_ADAPTER_HANDLE Handle, UINT32 Entry, UINT16* Image,
                                          UINT32 ImageSize, UINT16* Result, UINT32 ResultSize) {
  return CopyAutogenEntry({Handle, false}, Entry, Image, ImageSize, Result, ResultSize);
}

HWX_STATUS _HwxDalvBlankFlashPreserveAutogenPtrData(HWX_ADAPTER_HANDLE Handle, UINT32 Entry,
                                                    UINT16* Image, UINT32 ImageSize, UINT16* Result,
                                                    UINT32 ResultSize) {
  // Differs from the function above in reading the valid flash bank. The signatures match so that
  // _HwxDalvPreserve40gMacAddresses can choose between them.
  return CopyAutogenEntry({Handle, true}, Entry, Image, ImageSize, Result, ResultSize);
}

HWX_STATUS _HwxDalvPreserve40gMacAddresses(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                           UINT32 ImageSize) {
  UINT16 deviceMap = 0;
  UINT16 imageMap = 0;
  UINT16 imageStructure = 0;
  HWX_STATUS status = _HwxDalvGetNvmMapVersion(Handle, &deviceMap, nullptr, nullptr, 0);
  if (status == HWX_STATUS_SUCCESS)
    status = _HwxDalvGetNvmMapVersion(Handle, &imageMap, &imageStructure, Image, ImageSize);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kEepromMask, "ERROR: Can not retrieve NVM image Map Version.\n");
    return status;
  }
  // Both maps must be above 0x2047, as the entries have to exist on the device and in the image.
  // Otherwise there is nothing to preserve, which is a success despite the message.
  if (!FirstChip(Handle) || deviceMap <= kLastMapWithout40Gb || imageMap <= kLastMapWithout40Gb) {
    HwxMaskedDebugPrint(kEepromMask, "ERROR: 40Gb MAC addresses not supported.\n");
    return HWX_STATUS_SUCCESS;
  }
  for (UINT32 index = 0; index < std::size(kFortyGbEntries); ++index) {
    UINT16 result[kEntryWords] = {};
    const auto copy = _HwxDalvHw(Handle)->nvm.blank_nvm_mode
                          ? _HwxDalvBlankFlashPreserveAutogenPtrData
                          : _HwxDalvPreserveAutogenPtrData;
    status = copy(Handle, kFortyGbEntries[index].entry, Image, ImageSize, result, kEntryWords);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kEepromMask, "ERROR: failed to preserve 40Gb MAC filed %d.\n", index);
      return status;
    }
    // Structured images have no immediate fields, so copying the sub-section was the whole job.
    if (imageStructure <= HWX_DALV_SR_LAST_STRUCTURED_VERSION) continue;
    UINT16 field = kFortyGbEntries[index].field;
    // Entry 0 sets 0xC83E, 0xC83F, 0xD83E and 0xD83F from result words 0 to 3. Entry 1, being odd,
    // sets only 0xCA3E and 0xDA3E, from words 0 and 2.
    for (UINT32 position = 0; position < 2; ++position, field += kFieldStep) {
      status = _HwxDalvWriteImmediateField(Handle, field, result[2 * position], Image, ImageSize);
      if (status == HWX_STATUS_SUCCESS && index % 2 == 0)
        status = _HwxDalvWriteImmediateField(Handle, static_cast<UINT16>(field + 1),
                                             result[2 * position + 1], Image, ImageSize);
      // A missing field is tolerated. Another failure leaves only the loop over the two positions,
      // and the next entry is still copied.
      if (status != HWX_STATUS_SUCCESS && status != HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE) {
        HwxMaskedDebugPrint(kEepromMask, "ERROR: failed to preserve 40Gb MAC filed %d in ANVM.\n",
                            index);
        break;
      }
    }
  }
  return status;
}

// ---------------------------------------------------------------------------
// PF allocations, feature configuration and pointer words.

HWX_STATUS _HwxDalvPreserveMfpConfig(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize) {
  if (_HwxDalvHw(Handle)->nvm.blank_nvm_mode) {
    HwxMaskedDebugPrint(kEepromMask,
                        "Error: MFP configuration preservation not supported in Flash Blank "
                        "mode.\n");
    return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  }
  HwxMaskedDebugPrint(kEepromMask, "Preserving PF Allocation and OEM Technology fields.\n");
  CheckedImage image(Image, ImageSize);
  // Turns a failed device read into an empty value, because here such a failure skips a step
  // rather than becoming the answer.
  const auto device = [Handle](UINT32 word) {
    UINT16 value = 0;
    return hwxdev::HwxReadEeprom16(Handle, word, &value) == HWX_STATUS_SUCCESS ? std::optional(value)
                                                                       : std::nullopt;
  };
  // The MAC table's start in each, its OEM word (+4) and the PF allocation
  // block that +5 locates (its length first).
  UINT16 imageTable = 0;
  HWX_STATUS status = image.Read(HWX_DALV_SR_MAC_TABLE_WORD, &imageTable);
  const std::optional<UINT16> deviceTable = device(HWX_DALV_SR_MAC_TABLE_WORD);
  // Image failures are returned as they are; when only the device's table word is unreadable, the
  // status returned is success and the image stays unchanged.
  if (status != HWX_STATUS_SUCCESS || !deviceTable) return status;
  // Copied independently of the allocations: the OEM word stays in the image even if the block
  // below turns out not to match.
  if (const std::optional<UINT16> oem = device(*deviceTable + 4u)) {
    status = image.Write(imageTable + 4u, *oem);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  UINT16 imageLink = 0;
  UINT16 imageLength = 0;
  status = image.Read(imageTable + 5u, &imageLink);
  // The link counts from its own word. With a table at 0x100 and a link of 0x20, the length is at
  // 0x125 and the data starts at 0x126.
  if (status == HWX_STATUS_SUCCESS) status = image.Read(imageTable + 5u + imageLink, &imageLength);
  if (status != HWX_STATUS_SUCCESS) return status;
  const UINT32 imageBlock = imageTable + 5u + imageLink;
  const std::optional<UINT16> deviceLink = device(*deviceTable + 5u);
  if (!deviceLink) return HWX_STATUS_SUCCESS;
  const UINT32 deviceBlock = *deviceTable + 5u + *deviceLink;
  const std::optional<UINT16> deviceLength = device(deviceBlock);
  if (!deviceLength) return HWX_STATUS_SUCCESS;
  // Blocks of different lengths are not copied even in part; the image keeps its own allocations.
  if (*deviceLength != imageLength) {
    HwxMaskedDebugPrint(kEepromMask, "Error: Can not preserve PF allocations, size mismatch.\n");
    return HWX_STATUS_SUCCESS;
  }
  if (imageLength == 0) return HWX_STATUS_SUCCESS;
  if (!image.Holds(imageBlock + 1, imageLength)) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  HwxScopedArray<UINT16> data = _HwxAllocateArray<UINT16>(imageLength, __FILE__, __LINE__);
  // If the buffer or the device read fails, the image keeps its allocations and the answer is
  // still success.
  if (data != nullptr &&
      hwxdev::HwxReadEepromBuffer16(Handle, deviceBlock + 1, imageLength, data.get()) == HWX_STATUS_SUCCESS)
    image.Write(imageBlock + 1, data.get(), imageLength);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxDalvPreserveFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                         UINT32 ImageSize) {
  // Both lists are read in two calls: one without a buffer to learn the count, one to fill an
  // array of that size.
  UINT32 deviceCount = 0;
  HWX_STATUS status = _HwxDalvReadNvmConfig(Handle, nullptr, &deviceCount);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kEepromMask, "No preservation of Feature Configuration on device.\n");
    return status;
  }
  // At least one record is allocated, so an empty list does not depend on how a zero-length
  // allocation behaves.
  HwxScopedArray<HWX_DALV_FCID> device =
      _HwxAllocateArray<HWX_DALV_FCID>(std::max<UINT32>(deviceCount, 1), __FILE__, __LINE__);
  if (device == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  status = _HwxDalvReadNvmConfig(Handle, device.get(), &deviceCount);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kEepromMask,
                        "Error: Cannot read ANVM Feature Configuration from device.\n");
    return status;
  }
  UINT32 imageCount = 0;
  status = _HwxDalvReadNvmConfigFromBuffer(Handle, Image, ImageSize, nullptr, &imageCount);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kEepromMask, "No preservation of Feature Configuration in image.\n");
    return status;
  }
  HwxScopedArray<HWX_DALV_FCID> image =
      _HwxAllocateArray<HWX_DALV_FCID>(std::max<UINT32>(imageCount, 1), __FILE__, __LINE__);
  if (image == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  status = _HwxDalvReadNvmConfigFromBuffer(Handle, Image, ImageSize, image.get(), &imageCount);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kEepromMask, "Error: Cannot read ANVM Feature Configuration from image.\n");
    return status;
  }
  HWX_DALV_FCID* imageEnd = image.get() + imageCount;
  for (UINT32 i = 0; i < deviceCount; ++i) {
    const HWX_DALV_FCID& kept = device[i];
    // Records are matched by feature, not by position, since device and image may list them in a
    // different order. The first match in the image is the one updated.
    HWX_DALV_FCID* match = std::find_if(image.get(), imageEnd, [&](const HWX_DALV_FCID& record) {
      return record.FeatureMajor == kept.FeatureMajor && record.FeatureMinor == kept.FeatureMinor;
    });
    // A feature the image does not know is dropped; image records without a counterpart on the
    // device keep their own configuration.
    if (match == imageEnd) continue;
    match->ConfigurationMajor = kept.ConfigurationMajor;
    match->ConfigurationMinor = kept.ConfigurationMinor;
  }
  // The list goes back with its original count, because matching changes configuration values and
  // neither adds nor removes records.
  status = _HwxDalvWriteNvmConfigToBuffer(Handle, Image, ImageSize, image.get(), imageCount);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kEepromMask, "Error: Feature Configuration preservation failed.\n");
  return status;
}

void _HwxDalvWritePointersToImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize) {
  // The module pointer words the device keeps; the second chip has no PCIe
  // analog module (word 0x03).
  constexpr UINT32 kPointerWords[] = {0x03, 0x04, 0x05, 0x09, 0x0B, 0x0C, 0x0E, 0x0F, 0x40, 0x46};
  const bool second = Handle->HwxMacType == HWX_MAC_TYPE_DALV_T404;
  CheckedImage image(Image, ImageSize);
  for (const UINT32 word : kPointerWords) {
    UINT16 value = 0;
    // Skipped words keep the image's value and no failure is reported. The bounds test comes
    // before the device read, so a short image costs no reads for words it cannot take.
    if ((second && word == 0x03) || !image.Holds(word, 1) ||
        hwxdev::HwxReadEeprom16(Handle, word, &value) != HWX_STATUS_SUCCESS)
      continue;
    image.Write(word, value);
  }
}
