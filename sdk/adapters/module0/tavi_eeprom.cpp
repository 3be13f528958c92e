// The 1G family's EEPROM layer: word access, detection of the part's kind
// and size, the size word, the EECD width fix-up and the reload (the
// checksum test: tavi_eeprom_checksum.cpp).
//
// Detection never leaves an NVM word changed: it tries the kind and width
// the shared code read from EECD first, writes nothing where it cannot read
// the word it would mark, puts back the words of failed trials through the
// setting that works, and when no setting works reports no size (and tries
// again on the next query) instead of guessing one that later writes would
// trust. An adapter opened to detect by reading writes no word at all: it
// takes the reported setting untried and the size by reading.
#include "module0/tavi_eeprom.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "hwxeeprom.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_flash.h"
#include "module0/tavi_i.h"
#include "module0/tavi_regs.h"

namespace {

// Detection.
constexpr UINT16 kMarker = 0xA5A5;
constexpr UINT16 kNarrowBits = 8;
constexpr UINT16 kWideBits = 16;
constexpr UINT16 kMicrowireSmallBits = 6;
constexpr UINT32 kLargestWords = 32768;
constexpr UINT16 kWideSpiWords = 16384;
constexpr UINT16 kNarrowWords = 256;
constexpr UINT16 kMicrowireSmallWords = 64;

// Waits.
constexpr UINT32 kSettleMicroseconds = 100;
constexpr UINT32 kEerdPolls = 10000;
constexpr UINT32 kEerdPollMicroseconds = 5;
constexpr UINT32 kReloadMilliseconds = 100;

HWX_ADAPTER_STRUCTURE* Adapter(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle);
}
gorv_hw* Hw(HWX_ADAPTER_STRUCTURE* adapter) { return _HwxTaviSharedCode(adapter); }
HWX_MAC_TYPE MacType(HWX_ADAPTER_HANDLE handle) { return Adapter(handle)->HwxMacType; }
bool Valid(HWX_ADAPTER_HANDLE handle) { return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__); }

template <typename... Args>
void Trace(const CHAR* format, Args... args) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, format, args...);
}

// The types whose bit-banging interface needs EECD bit 18 before an access.
bool NeedsBitBangReset(HWX_MAC_TYPE type) {
  return type >= HWX_MAC_TYPE_TAVI_T124 && type <= HWX_MAC_TYPE_TAVI_T125;
}
void ClearBitBangError(HWX_ADAPTER_HANDLE handle) {
  gorv_hw* hw = Hw(Adapter(handle));
  gorv_write_reg(hw, GORV_EECD, gorv_read_reg(hw, GORV_EECD) | TAVI_EECD_BIT_BANG_RESET);
}
bool DetectsByReading(const HWX_ADAPTER_STRUCTURE* adapter) {
  return (adapter->InitFlags & HWX_INIT_FLAG_DETECT_BY_READING) != 0;
}
bool EecdHas(HWX_ADAPTER_STRUCTURE* adapter, UINT32 bit) {
  return (gorv_read_reg(Hw(adapter), GORV_EECD) & bit) != 0;
}

// The size word's index: word 0x0F on the client parts, else 0x12.
UINT16 SizeWordIndex(HWX_MAC_TYPE type) {
  return HwxTaviIsClientPart(type) ? GORV_NVM_INIT_CONTROL2_REG : GORV_NVM_CFG;
}

// Word 0x12 names the size on the T111 when bits 15:14 are 01b and bits 3:0
// are not 0; on T130 and the server parts bit 4 must be set too.
bool SizeWordNamesSize(HWX_MAC_TYPE type, UINT16 word) {
  const bool signature = (word >> GORV_NVM_CFG_SIGNATURE_SHIFT) == GORV_NVM_CFG_SIGNATURE &&
                         (word & GORV_NVM_CFG_LOW_BITS) != 0;
  if (type == HWX_MAC_TYPE_TAVI_T111) return signature;
  const bool bit4Types = type == HWX_MAC_TYPE_TAVI_T130 || type == HWX_MAC_TYPE_TAVI_T121 ||
                         type == HWX_MAC_TYPE_TAVI_T122 || type > HWX_MAC_TYPE_TAVI_T122_VF;
  return bit4Types && signature && (word & GORV_NVM_CFG_BIT4) != 0;
}

struct Mode {
  gorv_nvm_type kind;
  UINT16 bits;
  bool operator==(const Mode&) const = default;
};

// The parts that may carry either kind reach them through the bit-banged
// operations of the kind set; other read and write paths stay.
void UseBitBangOperations(gorv_nvm_info& nvm, gorv_nvm_type kind) {
  const bool microwire = kind == gorv_nvm_eeprom_microwire;
  if (nvm.ops.read == gorv_read_nvm_microwire || nvm.ops.read == gorv_read_nvm_spi)
    nvm.ops.read = microwire ? gorv_read_nvm_microwire : gorv_read_nvm_spi;
  if (nvm.ops.write == gorv_write_nvm_microwire || nvm.ops.write == gorv_write_nvm_spi)
    nvm.ops.write = microwire ? gorv_write_nvm_microwire : gorv_write_nvm_spi;
}

// A trial word that did not read back and what it held before.
struct FailedTrial {
  UINT16 index;
  UINT16 kept;
};

// One setting tried: nothing is written when the word to mark cannot be
// read; a failure is remembered for the restore.
bool TryMode(HWX_ADAPTER_STRUCTURE* adapter, Mode mode, std::vector<FailedTrial>& failed) {
  _HwxTaviSetEepromMode(adapter, mode.kind, mode.bits);
  gorv_hw* hw = Hw(adapter);
  const UINT16 last = static_cast<UINT16>(hw->nvm.word_size - 1);
  UINT16 kept = 0;
  if (gorv_read_nvm(hw, last, 1, &kept) != GORV_OK) {
    Trace("Cannot read word 0x%x to save it off; setting not tried.\n", last);
    return false;
  }
  if (_HwxTaviDoesEepromAccessWork(adapter)) return true;
  failed.push_back({last, kept});
  return false;
}

// Once a setting works, the words failed trials may have changed are put
// back through it where they lie inside the part and differ.
void RestoreFailedTrials(gorv_hw* hw, const std::vector<FailedTrial>& failed) {
  for (FailedTrial trial : failed) {
    if (trial.index >= hw->nvm.word_size) continue;
    UINT16 now = 0;
    if (gorv_read_nvm(hw, trial.index, 1, &now) == GORV_OK && now == trial.kept) continue;
    gorv_write_nvm(hw, trial.index, 1, &trial.kept);
  }
}

// Detection found nothing to rely on: no size, and the next query tries
// again.
void DetectionFailed(HWX_EEPROM_INFORMATION& info, gorv_hw* hw) {
  Trace("No EEPROM setting works; EEPROM size unknown.\n");
  info.SizeInWords = 0;
  info.Detected = FALSE;
  hw->nvm.word_size = 0;
}

// The number of halvings that bring size down to 1 (0 for 0).
int Halvings(UINT32 size) {
  int n = 0;
  for (; size > 1; size >>= 1) ++n;
  return n;
}

// A word from the image when it holds it, else from the device.
HWX_STATUS ReadImageOrDevice(HWX_ADAPTER_HANDLE handle, const UINT16* image, UINT32 imageWords,
                             UINT16 index, UINT16* value) {
  if (image != nullptr && imageWords > index) {
    *value = image[index];
    return HWX_STATUS_SUCCESS;
  }
  return hwxdev::HwxReadEeprom16(handle, index, value);
}

// A word read through the shared code once the index is known to lie inside
// the NVM; the shared code's answer passes unchanged.
HWX_STATUS ReadWordInBounds(HWX_ADAPTER_HANDLE handle, UINT32 index, UINT16* value) {
  UINT32 size = 0;
  const HWX_STATUS status = hwxdev::HwxGetEepromSize(handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (index >= size) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  return static_cast<HWX_STATUS>(
      gorv_read_nvm(Hw(Adapter(handle)), static_cast<UINT16>(index), 1, value));
}

// The T111's locked size word is rewritten by its firmware, which runs a
// patch placed in NVM words 512-579 and pointed at by word 0xF8; the
// firmware recognises these words.
constexpr UINT32 kPatchFirstWord = 512;
constexpr std::array<UINT16, 68> kT111SizeWordPatch = [] {
  std::array<UINT16, 68> words{};
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<UINT16>(0x5A00 + i);
  return words;
}();
constexpr UINT32 kPatchLastWord = kPatchFirstWord + kT111SizeWordPatch.size() - 1;
constexpr UINT16 kPatchPointerWord = 0xF8;
constexpr UINT16 kPatchPointer = 0x200;
constexpr UINT32 kPatchStartMicroseconds = 500;
constexpr UINT32 kPatchPolls = 100;
constexpr UINT32 kPatchPollMilliseconds = 20;

// The words the patch displaced, put back whatever happened.
struct PatchedWords {
  std::array<UINT16, 68> saved{};
  UINT32 placed = 0;  // words 512 on that were read and overwritten
  std::optional<UINT16> pointer;
  std::optional<UINT16> checksum;  // word 0x3F carries the new value to the firmware
};

HWX_STATUS PlacePatch(HWX_ADAPTER_HANDLE handle, PatchedWords& patched, UINT16 value) {
  for (UINT32 i = 0; i < kT111SizeWordPatch.size(); ++i) {
    HWX_STATUS status = hwxdev::HwxReadEeprom16(handle, kPatchFirstWord + i, &patched.saved[i]);
    if (status != HWX_STATUS_SUCCESS) return status;
    patched.placed = i + 1;
    status = hwxdev::HwxWriteEeprom16(handle, kPatchFirstWord + i, kT111SizeWordPatch[i]);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  UINT16 pointer = 0;
  HWX_STATUS status = hwxdev::HwxReadEeprom16(handle, kPatchPointerWord, &pointer);
  if (status != HWX_STATUS_SUCCESS) return status;
  patched.pointer = pointer;
  status = hwxdev::HwxWriteEeprom16(handle, kPatchPointerWord, kPatchPointer);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 checksum = 0;
  status = hwxdev::HwxReadEeprom16(handle, GORV_NVM_CHECKSUM_REG, &checksum);
  if (status != HWX_STATUS_SUCCESS) return status;
  patched.checksum = checksum;
  return hwxdev::HwxWriteEeprom16(handle, GORV_NVM_CHECKSUM_REG, value);
}

HWX_STATUS RunPatch(HWX_ADAPTER_HANDLE handle) {
  gorv_hw* hw = Hw(Adapter(handle));
  gorv_write_reg(hw, GORV_SWSM, gorv_read_reg(hw, GORV_SWSM) | TAVI_FIRMWARE_CONTROL_PATCH);
  gorv_write_reg(hw, GORV_HICR, TAVI_FIRMWARE_COMMAND_RUN_PATCH);
  HwxDelayMicroseconds(kPatchStartMicroseconds);
  if (gorv_poll_reg(hw, {GORV_FWSM, TAVI_FIRMWARE_STATUS_BUSY, 0, kPatchPolls,
                         gorv_msec(kPatchPollMilliseconds), gorv_poll_order::kReadThenWait}))
    return HWX_STATUS_SUCCESS;
  Trace("FW did not release semaphore!\n");
  return HWX_STATUS_EEPROM_SIZE_WRITE_FAILED;
}

HWX_STATUS ExpectWord(HWX_ADAPTER_HANDLE handle, UINT16 index, UINT16 expected) {
  UINT16 word = 0;
  const HWX_STATUS status = hwxdev::HwxReadEeprom16(handle, index, &word);
  if (status != HWX_STATUS_SUCCESS) return status;
  return word == expected ? HWX_STATUS_SUCCESS : HWX_STATUS_EEPROM_SIZE_WRITE_FAILED;
}

void RemovePatch(HWX_ADAPTER_HANDLE handle, const PatchedWords& patched) {
  if (patched.checksum) hwxdev::HwxWriteEeprom16(handle, GORV_NVM_CHECKSUM_REG, *patched.checksum);
  if (patched.pointer) hwxdev::HwxWriteEeprom16(handle, kPatchPointerWord, *patched.pointer);
  for (UINT32 i = 0; i < patched.placed; ++i)
    hwxdev::HwxWriteEeprom16(handle, kPatchFirstWord + i, patched.saved[i]);
}

// The NVM's size for a buffer access: a missing buffer and a first word at
// or past the end answer 1, a failing size query its status.
HWX_STATUS BufferStart(HWX_ADAPTER_HANDLE handle, UINT32 first, const UINT16* data, UINT32* size) {
  if (data == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status = hwxdev::HwxGetEepromSize(handle, size);
  if (status != HWX_STATUS_SUCCESS) return status;
  return first < *size ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_PARAMETER;
}

// The kind is known only once the size has been asked for: a fresh adapter's
// record says Microwire.
bool SpiDetected(HWX_ADAPTER_HANDLE handle) {
  UINT32 size = 0;
  hwxdev::HwxGetEepromSize(handle, &size);
  return Adapter(handle)->EepromInfo.Type == HWX_EEPROM_SPI;
}

}  // namespace

// ---------------------------------------------------------------------------
// Detection.

GORV_STATUS _HwxTaviInitNvmParams(gorv_hw* Hw) {
  const GORV_STATUS status = gorv_init_nvm_params(Hw);
  Hw->nvm.semaphore_delay = 0;
  return status;
}

void _HwxTaviCopySharedCodeEepromSettings(HWX_ADAPTER_STRUCTURE* Adapter) {
  const gorv_nvm_info& nvm = Hw(Adapter)->nvm;
  HWX_EEPROM_INFORMATION& info = Adapter->EepromInfo;
  switch (nvm.type) {
    case gorv_nvm_eeprom_microwire:
      info.Type = HWX_EEPROM_MICROWIRE;
      break;
    case gorv_nvm_flash_hw:
      info.Type = HWX_EEPROM_EMULATED;
      break;
    default:
      info.Type = HWX_EEPROM_SPI;
      break;
  }
  info.AddressBits = nvm.address_bits;
  info.PageSize = nvm.page_size;
  info.SizeInWords = nvm.word_size;
}

BOOLEAN _HwxTaviAreStoredSettingsWorkable(HWX_ADAPTER_STRUCTURE* Adapter) {
  const HWX_MAC_TYPE type = Adapter->HwxMacType;
  if (type >= HWX_MAC_TYPE_TAVI_T111 && type != HWX_MAC_TYPE_TAVI_JSH6 &&
      !EecdHas(Adapter, GORV_EECD_PRES)) {
    Trace("HW does not believe EEPROM is present and valid. Flagging settings as unworkable.\n");
    return FALSE;
  }
  _HwxTaviCopySharedCodeEepromSettings(Adapter);
  if (type < HWX_MAC_TYPE_TAVI_T102) return TRUE;
  Trace("Verifying EEPROM checksum\n");
  if (_HwxTaviVerifyEepromChecksum(Adapter)) {
    Trace("Checksum is %s\n", "Correct");
    return TRUE;
  }
  Trace("Checksum is %s\n", "Incorrect");
  gorv_nvm_info& nvm = Hw(Adapter)->nvm;
  const bool toWide = Adapter->EepromInfo.AddressBits == kNarrowBits;
  nvm.address_bits = toWide ? kWideBits : kNarrowBits;
  nvm.page_size = toWide ? 32 : 8;
  Adapter->EepromInfo.AddressBits = nvm.address_bits;
  Adapter->EepromInfo.PageSize = nvm.page_size;
  return _HwxTaviVerifyEepromChecksum(Adapter);
}

void _HwxTaviSetEepromMode(HWX_ADAPTER_STRUCTURE* Adapter, gorv_nvm_type Kind, UINT16 AddressBits) {
  gorv_nvm_info& nvm = Hw(Adapter)->nvm;
  HWX_EEPROM_INFORMATION& info = Adapter->EepromInfo;
  UseBitBangOperations(nvm, Kind);
  if (Kind == gorv_nvm_eeprom_microwire) {
    Trace("Setting Microwire %d bit address EEPROM\n", AddressBits);
    nvm.type = gorv_nvm_eeprom_microwire;
    nvm.opcode_bits = 3;
    nvm.delay_usec = 50;
    nvm.address_bits = AddressBits;
    nvm.word_size = AddressBits == kMicrowireSmallBits ? kMicrowireSmallWords : kNarrowWords;
    info.Type = HWX_EEPROM_MICROWIRE;
    info.AddressBits = AddressBits;
    info.SizeInWords = nvm.word_size;
    return;
  }
  Trace("Setting SPI %d bit address EEPROM\n", AddressBits);
  nvm.delay_usec = 1;
  nvm.type = gorv_nvm_eeprom_spi;
  nvm.address_bits = AddressBits;
  info.Type = HWX_EEPROM_SPI;
  info.AddressBits = AddressBits;
  _HwxTaviUpdateEepromRegister(Adapter);
  if (AddressBits == kWideBits) {
    nvm.page_size = 32;
    nvm.opcode_bits = 8;
    nvm.word_size = kWideSpiWords;
  } else {
    nvm.address_bits = kNarrowBits;
    nvm.page_size = 8;
    nvm.word_size = kNarrowWords;
  }
}

BOOLEAN _HwxTaviDoesEepromAccessWork(HWX_ADAPTER_STRUCTURE* Adapter) {
  gorv_hw* hw = Hw(Adapter);
  UINT16 last = static_cast<UINT16>(hw->nvm.word_size - 1);
  Trace("Entering _HwxTaviDoesEepromAccessWork to test EEPROM settings by trial and error\n");
  Trace("Reading word 0x%x from EEPROM to save it off.\n", last);
  UINT16 saved = 0;
  if (gorv_read_nvm(hw, last, 1, &saved) != GORV_OK) return FALSE;
  UINT16 marker = saved == kMarker ? static_cast<UINT16>(kMarker - 1) : kMarker;
  Trace("Writing 0x%x to word 0x%x in EEPROM\n", marker, last);
  gorv_write_nvm(hw, last, 1, &marker);
  UINT16 back = 0;
  const bool readBack = gorv_read_nvm(hw, last, 1, &back) == GORV_OK;
  Trace("Read 0x%x from word 0x%x in EEPROM\n", back, last);
  if (!readBack || back != marker) {
    Trace("Current settings do not work. EEPROM detection not yet complete.\n");
    return FALSE;
  }
  Trace("Current settings work. EEPROM detection succeeded\n");
  gorv_write_nvm(hw, last, 1, &saved);
  return TRUE;
}

BOOLEAN _HwxTaviDetermineEepromType(HWX_ADAPTER_STRUCTURE* Adapter) {
  Trace("Entering _HwxTaviDetermineEepromType - current EEPROM settings were not workable\n");
  const HWX_MAC_TYPE type = Adapter->HwxMacType;
  gorv_hw* hw = Hw(Adapter);
  // What EECD tells the shared code is tried first (the settings check may
  // have switched the width since).
  _HwxTaviInitNvmParams(hw);
  const Mode reported{hw->nvm.type, hw->nvm.address_bits};
  Adapter->EepromInfo.ManuallyDetected = TRUE;
  if (HwxTaviIsClientPart(type)) _HwxTaviSetEepromMode(Adapter, gorv_nvm_eeprom_spi, kWideBits);
  if (_HwxTaviAreStoredSettingsWorkable(Adapter)) return TRUE;

  std::vector<Mode> modes;
  if (reported.kind == gorv_nvm_eeprom_microwire || reported.kind == gorv_nvm_eeprom_spi)
    modes.push_back(reported);
  constexpr Mode kMicrowireModes[] = {{gorv_nvm_eeprom_microwire, kMicrowireSmallBits},
                                      {gorv_nvm_eeprom_microwire, kNarrowBits}};
  constexpr Mode kSpiModes[] = {{gorv_nvm_eeprom_spi, kWideBits},
                                {gorv_nvm_eeprom_spi, kNarrowBits}};
  auto add = [&modes](Mode mode) {
    if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
  };
  if (HwxTaviMayHaveMicrowire(type))
    for (Mode mode : kMicrowireModes) add(mode);
  for (Mode mode : kSpiModes) add(mode);

  // Found by reading alone: the first setting a trial would try (what
  // EECD reports, where it names an EEPROM) is taken untried.
  if (DetectsByReading(Adapter)) {
    Trace("Taking the reported EEPROM setting without a trial write.\n");
    _HwxTaviSetEepromMode(Adapter, modes.front().kind, modes.front().bits);
    return TRUE;
  }
  std::vector<FailedTrial> failed;
  for (Mode mode : modes) {
    if (!TryMode(Adapter, mode, failed)) continue;
    RestoreFailedTrials(hw, failed);
    return TRUE;
  }
  return FALSE;
}

BOOLEAN _HwxTaviDetectEepromSize(HWX_ADAPTER_STRUCTURE* Adapter) {
  gorv_hw* hw = Hw(Adapter);
  HWX_EEPROM_INFORMATION& info = Adapter->EepromInfo;
  UINT16 word = 0;
  if (gorv_read_nvm(hw, GORV_NVM_CFG, 1, &word) == GORV_OK &&
      SizeWordNamesSize(Adapter->HwxMacType, word)) {
    info.SizeInWords = 1u << (6 + ((word >> 10) & 0xF));
    Trace("HEPSize different than 0000, took the EEPROM size from word 0x12\n");
  } else if (DetectsByReading(Adapter) && hw->nvm.address_bits == kNarrowBits) {
    // Reads cannot see an 8-bit part wrap (every higher word answers from
    // its upper half); its addressing ends at 256 words.
    info.SizeInWords = kNarrowWords;
  } else {
    hw->nvm.word_size = static_cast<UINT16>(kLargestWords);
    UINT32 found = 0;
    const auto probe =
        DetectsByReading(Adapter) ? _HwxGenericReadEepromSize : _HwxGenericDetectEepromSize;
    if (probe(Adapter, &found) != HWX_STATUS_SUCCESS) return FALSE;
    info.SizeInWords = found;
  }
  if (info.SizeInWords > kLargestWords) info.SizeInWords = kLargestWords;
  hw->nvm.word_size = static_cast<UINT16>(info.SizeInWords);
  return TRUE;
}

void _HwxTaviDetectAndIdEeprom(HWX_ADAPTER_STRUCTURE* Adapter, BOOLEAN Forced) {
  Trace("Entering _HwxTaviDetectAndIdEeprom\n");
  gorv_hw* hw = Hw(Adapter);
  HWX_EEPROM_INFORMATION& info = Adapter->EepromInfo;
  _HwxTaviInitNvmParams(hw);
  // The size queries of the word accesses made while detecting answer the
  // size being tried instead of starting another detection.
  info.Detected = TRUE;
  switch (hw->nvm.type) {
    case gorv_nvm_none:
      info.Present = FALSE;
      info.Type = HWX_EEPROM_NONE;
      info.SizeInWords = 0;
      return;
    case gorv_nvm_flash_hw:
    case gorv_nvm_flash_sw:
      info.Present = TRUE;
      info.Type = HWX_EEPROM_EMULATED;
      info.SizeInWords = hw->nvm.word_size;
      // Read-only: the validate slot of these kinds commits flash.
      gorv_validate_nvm_checksum_generic(hw);
      Trace("Detected emulated eeprom type.\n");
      return;
    default:
      break;
  }
  info.Present = TRUE;
  if (!Forced && _HwxTaviAreStoredSettingsWorkable(Adapter)) {
    hw->nvm.semaphore_delay = 10;
  } else {
    if (!_HwxTaviDetermineEepromType(Adapter)) return DetectionFailed(info, hw);
    if (info.Type == HWX_EEPROM_SPI) {
      Trace("SPI EEPROM Detected\n");
      if (!_HwxTaviDetectEepromSize(Adapter)) return DetectionFailed(info, hw);
    } else {
      Trace("Non-SPI EEPROM Detected. Skipping size detection.\n");
    }
  }
  Trace("EepromSize: %d\n", info.SizeInWords);
}

HWX_STATUS _HwxTaviGetEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords) {
  if (!Valid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (SizeInWords == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  *SizeInWords = 0;
  if ((adapter->InitFlags & HWX_TAVI_INIT_FLAG_NVM) == 0) return HWX_STATUS_SUCCESS;
  if (!adapter->EepromInfo.Detected) {
    if (HwxTaviIsChipsetLan(adapter->HwxMacType) &&
        !gorv_device_has(adapter->VendorInfo.Device, GORV_DEVICE_FPGA))
      _HwxTaviMapAndIdFlash(adapter);
    _HwxTaviDetectAndIdEeprom(adapter, FALSE);
  }
  *SizeInWords = adapter->EepromInfo.SizeInWords;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviManuallyDetectEeprom(HWX_ADAPTER_HANDLE Handle) {
  _HwxTaviDetectAndIdEeprom(Adapter(Handle), TRUE);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Word access.

HWX_STATUS _HwxTaviReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value) {
  if (!Valid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (NeedsBitBangReset(MacType(Handle))) ClearBitBangError(Handle);
  const HWX_STATUS status = ReadWordInBounds(Handle, WordIndex, Value);
  HwxDelayMicroseconds(kSettleMicroseconds);
  return status;
}

HWX_STATUS _HwxTaviReadEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 WordCount,
                                      UINT16* Data) {
  UINT32 size = 0;
  const HWX_STATUS status = BufferStart(Handle, WordIndex, Data, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  for (UINT32 n = 0; n < WordCount && WordIndex + n < size; ++n) {
    const HWX_STATUS read = _HwxTaviReadEeprom16(Handle, WordIndex + n, &Data[n]);
    if (read != HWX_STATUS_SUCCESS) return read;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviWriteEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex,
                                       UINT32 WordCount, UINT16* Data) {
  UINT32 size = 0;
  const HWX_STATUS status = BufferStart(Handle, WordIndex, Data, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // A buffer running past the end is refused before any word is written:
  // writing its head and answering success would hide the words lost.
  if (WordCount > size - WordIndex) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  for (UINT32 n = 0; n < WordCount; ++n) {
    const HWX_STATUS written = _HwxTaviWriteEeprom16(Handle, WordIndex + n, Data[n]);
    if (written != HWX_STATUS_SUCCESS) return written;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTaviWriteEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data) {
  if (!Valid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (NeedsBitBangReset(MacType(Handle))) ClearBitBangError(Handle);
  UINT32 size = 0;
  const HWX_STATUS status = hwxdev::HwxGetEepromSize(Handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (WordIndex >= size) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  gorv_hw* hw = Hw(Adapter(Handle));
  const auto index = static_cast<UINT16>(WordIndex);
  const GORV_STATUS written = gorv_write_nvm(hw, index, 1, &Data);
  UINT16 scratch = 0;
  const GORV_STATUS read = gorv_read_nvm(hw, index, 1, &scratch);
  HwxDelayMicroseconds(kSettleMicroseconds);
  // A shadow RAM is plain memory: a word that reads back otherwise did not
  // land, though the part said the write was done.
  const bool landed = hw->nvm.type != gorv_nvm_flash_hw || (read == GORV_OK && scratch == Data);
  return written == GORV_OK && landed ? HWX_STATUS_SUCCESS : HWX_STATUS_EEPROM_WRITE_FAILURE;
}

HWX_STATUS _HwxTaviEerdReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value) {
  if (!Valid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  const HWX_STATUS status = hwxdev::HwxGetEepromSize(Handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (WordIndex >= size) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  gorv_hw* hw = Hw(Adapter(Handle));
  gorv_write_reg(hw, GORV_EERD, WordIndex << GORV_NVM_RW_ADDR_SHIFT | GORV_NVM_RW_REG_START);
  const bool done =
      gorv_poll_reg(hw, {GORV_EERD, GORV_NVM_RW_REG_DONE, GORV_NVM_RW_REG_DONE, kEerdPolls,
                         gorv_usec(kEerdPollMicroseconds), gorv_poll_order::kReadThenWait});
  *Value = static_cast<UINT16>(gorv_read_reg(hw, GORV_EERD) >> GORV_NVM_RW_REG_DATA_SHIFT);
  return done ? HWX_STATUS_SUCCESS : HWX_STATUS_TIMEOUT;
}

// ---------------------------------------------------------------------------
// Size word.

HWX_STATUS _HwxTaviCalculateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* SizeWord,
                                           UINT16* Image, UINT32 ImageSizeInWords) {
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  if (!SpiDetected(Handle)) return HWX_STATUS_SUCCESS;
  _HwxTaviDetectAndIdEeprom(adapter, TRUE);
  UINT32 size = 0;
  HWX_STATUS status = hwxdev::HwxGetEepromSize(Handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  const HWX_MAC_TYPE type = adapter->HwxMacType;
  int n = Halvings(size) - 6;
  if (type < HWX_MAC_TYPE_TAVI_T111 && n != 0) --n;
  const bool client = HwxTaviIsClientPart(type);
  const UINT16 index = SizeWordIndex(type);
  const auto field = static_cast<UINT16>(
      static_cast<unsigned>(n) << (client ? GORV_NVM_WORD0F_SIZE_SHIFT : GORV_NVM_SIZE_SHIFT));
  UINT16 current = 0;
  status = ReadImageOrDevice(Handle, Image, ImageSizeInWords, index, &current);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (client) {
    *SizeWord = static_cast<UINT16>((current & ~GORV_NVM_WORD0F_CLIENT_SIZE_MASK) | field);
  } else if (type < HWX_MAC_TYPE_TAVI_T111) {
    UINT16 word = static_cast<UINT16>((current & ~GORV_NVM_SIZE_MASK) | field);
    if (adapter->EepromInfo.AddressBits == kWideBits)
      word |= GORV_NVM_CFG_WIDE_ADDRESS;
    else
      word &= static_cast<UINT16>(~GORV_NVM_CFG_WIDE_ADDRESS);
    *SizeWord = word;
  } else {
    *SizeWord = static_cast<UINT16>((current & ~GORV_NVM_SIZE_MASK_T111) | field);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS HwxTaviCalculateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* SizeWord) {
  return _HwxTaviCalculateEepromSizeWord(Handle, SizeWord, nullptr, 0);
}

HWX_STATUS _HwxTaviUpdateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                        UINT32 ImageSizeInWords, BOOLEAN* Updated) {
  if (Updated != nullptr) *Updated = FALSE;
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(Handle);
  if (!SpiDetected(Handle)) return HWX_STATUS_SUCCESS;
  UINT16 computed = 0;
  HWX_STATUS status = _HwxTaviCalculateEepromSizeWord(Handle, &computed, Image, ImageSizeInWords);
  if (status != HWX_STATUS_SUCCESS) return status;
  const UINT16 index = SizeWordIndex(adapter->HwxMacType);
  UINT16 current = 0;
  status = ReadImageOrDevice(Handle, Image, ImageSizeInWords, index, &current);
  if (status != HWX_STATUS_SUCCESS || current == computed) return status;
  Trace("Word 12h = 0x%04x. Need to write 0x%04x\n", current, computed);
  if (Image != nullptr && ImageSizeInWords > index)
    Image[index] = computed;
  else if (adapter->HwxMacType == HWX_MAC_TYPE_TAVI_T111)
    status = _HwxT111WriteWord12h(Handle, computed, adapter->EepromInfo.SizeInWords);
  else
    status = hwxdev::HwxWriteEeprom16(Handle, index, computed);
  if (Updated != nullptr) *Updated = status == HWX_STATUS_SUCCESS;
  return status;
}

HWX_STATUS _HwxTaviVerifyEepromSizeWord(HWX_ADAPTER_HANDLE Handle) {
  if (!EecdHas(Adapter(Handle), TAVI_EECD_SIZE_CHECK)) return HWX_STATUS_SUCCESS;
  UINT16 computed = 0;
  HWX_STATUS status = HwxTaviCalculateEepromSizeWord(Handle, &computed);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 stored = 0;
  status = hwxdev::HwxReadEeprom16(Handle, GORV_NVM_CFG, &stored);
  if (status != HWX_STATUS_SUCCESS) return status;
  return stored == computed ? HWX_STATUS_SUCCESS : HWX_STATUS_EEPROM_SIZE_INCORRECT;
}

BOOLEAN _HwxTaviIsEepromSizeWordReadOnly(HWX_ADAPTER_HANDLE Handle) {
  return MacType(Handle) == HWX_MAC_TYPE_TAVI_T111 && EecdHas(Adapter(Handle), GORV_EECD_PRES);
}

HWX_STATUS _HwxTaviGenericCalculateEepromSizeWord(HWX_ADAPTER_HANDLE, UINT16*) {
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS _HwxTaviGenericUpdateEepromSizeWord(HWX_ADAPTER_HANDLE, UINT16*, UINT32, BOOLEAN*) {
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS _HwxTaviGenericVerifyEepromSizeWord(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }

// ---------------------------------------------------------------------------
// EECD fix-up and reload.

void _HwxTaviUpdateEepromRegister(HWX_ADAPTER_STRUCTURE* Adapter) {
  const HWX_MAC_TYPE type = Adapter->HwxMacType;
  const bool hasField = (type >= HWX_MAC_TYPE_TAVI_T113 && type <= HWX_MAC_TYPE_TAVI_T130) ||
                        type >= HWX_MAC_TYPE_TAVI_T121;
  // Before detection the width is unknown; the field EECD reports is kept.
  const UINT16 bits = Adapter->EepromInfo.AddressBits;
  if (!hasField || (bits != kNarrowBits && bits != kWideBits)) return;
  Trace("Updating the EECD register for EEPROM type\n");
  gorv_hw* hw = Hw(Adapter);
  const UINT32 eecd = gorv_read_reg(hw, GORV_EECD);
  const UINT32 field = eecd & TAVI_EECD_WIDTH_FIELD;
  if (field == TAVI_EECD_WIDTH8 && bits != kNarrowBits)
    gorv_write_reg(hw, GORV_EECD, (eecd & ~TAVI_EECD_WIDTH_FIELD) | TAVI_EECD_WIDTH16);
  else if (field == TAVI_EECD_WIDTH16 && bits != kWideBits)
    gorv_write_reg(hw, GORV_EECD, (eecd & ~TAVI_EECD_WIDTH_FIELD) | TAVI_EECD_WIDTH8);
}

HWX_STATUS _HwxTaviReloadEeprom(HWX_ADAPTER_HANDLE Handle) {
  gorv_hw* hw = Hw(Adapter(Handle));
  gorv_write_reg(hw, GORV_CTRL_EXT, gorv_read_reg(hw, GORV_CTRL_EXT) | GORV_CTRL_EXT_EE_RST);
  HwxDelayMilliseconds(kReloadMilliseconds);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The T111's locked size word.

HWX_STATUS _HwxT111WriteWord12h(HWX_ADAPTER_HANDLE Handle, UINT16 Value, UINT32 NvmWords) {
  UINT16 current = 0;
  HWX_STATUS status = hwxdev::HwxReadEeprom16(Handle, GORV_NVM_CFG, &current);
  if (status != HWX_STATUS_SUCCESS || current == Value) return status;
  if (!EecdHas(Adapter(Handle), GORV_EECD_PRES))
    return hwxdev::HwxWriteEeprom16(Handle, GORV_NVM_CFG, Value);
  Trace("Word 12h is locked, must unlock\n");
  if (NvmWords <= kPatchLastWord + 1) {
    Trace(
        "Cannot update word 12h with FW patch because EEPROM is not large enough to write patch "
        "data. Size = %d words\n",
        NvmWords);
    return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  }
  PatchedWords patched;
  status = PlacePatch(Handle, patched, Value);
  if (status == HWX_STATUS_SUCCESS) status = RunPatch(Handle);
  // A firmware that released its semaphore without running the patch left
  // the old word: that is a failed write, not a success.
  if (status == HWX_STATUS_SUCCESS) status = ExpectWord(Handle, GORV_NVM_CFG, Value);
  RemovePatch(Handle, patched);
  return status;
}
