// The manageability CRCs and checksums of the NVM areas, and the generic
// EEPROM size probe.
#include "hwxeeprom.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "device_ops_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "slots_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// Keeps the first failure of a run of operations that goes on after one.
void KeepFirstFailure(HWX_STATUS& first, HWX_STATUS status) {
  if (first == HWX_STATUS_SUCCESS) first = status;
}

// ---------------------------------------------------------------------------
// Manageability CRCs.

constexpr std::array<UINT8, 256> MakeCrcTable() {
  std::array<UINT8, 256> table{};
  for (UINT32 byte = 0; byte < table.size(); ++byte) {
    UINT32 crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1;
    table[byte] = static_cast<UINT8>(crc);
  }
  return table;
}

constexpr UINT8 CrcStep(UINT8 crc, UINT8 byte) { return Global_CrcTable[crc ^ byte]; }
constexpr UINT8 LowByte(UINT16 word) { return static_cast<UINT8>(word); }
constexpr UINT8 HighByte(UINT16 word) { return static_cast<UINT8>(word >> 8); }
constexpr UINT16 Swap(UINT16 word) { return static_cast<UINT16>(word << 8 | word >> 8); }

// Minimum NVM sizes of the calculators, in words.
constexpr UINT32 kSidebandMinimumWords = 511;
constexpr UINT32 kAsf2CrcMinimumWords = 511;
constexpr UINT32 kAsf2ChecksumMinimumWords = 496;
constexpr UINT32 kAsf1MinimumWords = 256;

// The ASF2 table: its pointer word, its length and the fixed range summed
// with it.
constexpr UINT32 kAsf2TablePointerWord = 0xF8;
constexpr UINT32 kAsf2TableWords = 92;
constexpr UINT32 kAsf2FixedFirstWord = 0x100;
constexpr UINT32 kAsf2FixedLastWord = 0x190;

// The ASF1 area's length in bytes.
constexpr UINT32 kAsf1AreaBytes = 367;

// Pointers that name no area, and one that names an unprogrammed one.
constexpr UINT16 kNoArea = 0;
constexpr UINT16 kBlankPointer = 0xFFFF;

// The NVM's size: the image's, or the device's (0 when unknown).
UINT32 NvmSize(HWX_ADAPTER_HANDLE handle, const UINT16* image, UINT32 imageWords) {
  if (image != nullptr) return imageWords;
  UINT32 size = 0;
  if (hwxdev::HwxGetEepromSize(handle, &size) != HWX_STATUS_SUCCESS) return 0;
  return size;
}

// The CRC over count words from first, each low byte then high byte; the
// first failed read answers.
HWX_STATUS CrcOverWords(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 imageWords, UINT32 first,
                        UINT32 count, UINT8* crc) {
  for (UINT32 index = first; index < first + count; ++index) {
    UINT16 word = 0;
    const HWX_STATUS status = _HwxReadEepromBuffer16(handle, index, image, imageWords, &word);
    if (status != HWX_STATUS_SUCCESS) return status;
    *crc = CrcStep(CrcStep(*crc, LowByte(word)), HighByte(word));
  }
  return HWX_STATUS_SUCCESS;
}

// The 16-bit sum of the byte-swapped words first .. first + count - 1.
HWX_STATUS SumSwappedWords(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 imageWords,
                           UINT32 first, UINT32 count, UINT16* sum) {
  for (UINT32 index = first; index < first + count; ++index) {
    UINT16 word = 0;
    const HWX_STATUS status = _HwxReadEepromBuffer16(handle, index, image, imageWords, &word);
    if (status != HWX_STATUS_SUCCESS) return status;
    *sum = static_cast<UINT16>(*sum + Swap(word));
  }
  return HWX_STATUS_SUCCESS;
}

// The ASF2 area pointer. On the device a pointer word beyond the EEPROM is
// read from the flash, and a pointer so read that does not lie inside the NVM
// names no area.
HWX_STATUS ReadAsf2Pointer(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 imageWords,
                           UINT32 pointerWord, UINT32 deviceWords, UINT32 limit, UINT16* pointer) {
  if (image != nullptr || pointerWord < deviceWords) {
    if (_HwxReadEepromBuffer16(handle, pointerWord, image, imageWords, pointer) !=
        HWX_STATUS_SUCCESS)
      return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
    return HWX_STATUS_SUCCESS;
  }
  const UINT64 byteOffset = UINT64{pointerWord} * 2;
  UINT32 flashSize = 0;
  if (_HwxCallSlot<&Table::HwxFuncGetFlashSize, kHwxStatusRule>(handle, &flashSize) !=
      HWX_STATUS_SUCCESS)
    flashSize = 0;
  if (byteOffset + 2 > flashSize) return HWX_STATUS_INVALID_PARAMETER;
  if (_HwxCallSlot<&Table::HwxFuncReadFlash16, kHwxStatusRule>(
          handle, static_cast<UINT32>(byteOffset), pointer) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
  if (*pointer >= limit) *pointer = kNoArea;
  return HWX_STATUS_SUCCESS;
}

// What a checker makes of an area pointer: absent, blank or an area.
enum class AreaPointer { kAbsent, kBlank, kArea };
AreaPointer ClassifyPointer(UINT16 pointer) {
  if (pointer == kNoArea) return AreaPointer::kAbsent;
  if (pointer == kBlankPointer) return AreaPointer::kBlank;
  return AreaPointer::kArea;
}
// A checker's answer for a pointer that names no area: 0 for an absent area,
// a read failure for a blank pointer; nothing when there is an area to check.
std::optional<HWX_STATUS> NoAreaAnswer(UINT16 pointer) {
  switch (ClassifyPointer(pointer)) {
    case AreaPointer::kAbsent:
      return HWX_STATUS_SUCCESS;
    case AreaPointer::kBlank:
      return HWX_STATUS_EEPROM_READ_FAILED;
    case AreaPointer::kArea:
      break;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The checkers: one evaluation driven by a table of the areas.

// A step whose failure answers with its own status.
constexpr HWX_STATUS kOwnStatus = HWX_STATUS_SUCCESS;

// The two arguments a checker is called with, and for the ASF2 area the
// calculation of its CRC.
struct AreaArguments {
  UINT32 First;
  UINT32 Second;
  HWX_ASF2_CRC_CALCULATION Asf2Calculation = nullptr;
};

// What a checker's calculation found: the pointer that names its area (when
// the checker has one: an absent or blank area ends the check), the word
// that keeps the value, and the value in the bits it owns there.
struct AreaFound {
  std::optional<UINT16> Pointer;
  UINT32 KeptWord = 0;
  UINT16 Value = 0;
};

using AreaCalculation = HWX_STATUS (*)(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 imageWords,
                                       const AreaArguments& arguments, AreaFound* found);

// How an area is checked: its calculation, the bits of the kept word that the
// value owns (the others stay as they are), whether the kept word (the first
// argument) is read before the calculation, whether a fix reads it as a check
// does, and the answer of each step that fails (kOwnStatus: its own).
struct AreaCheck {
  AreaCalculation Calculate;
  UINT16 OwnedBits;
  bool KeptFirst;
  bool FixReadsKept;
  HWX_STATUS CalculationFailed;
  HWX_STATUS ReadFailed;
  HWX_STATUS WriteFailed;
  HWX_STATUS Mismatch;
};

HWX_STATUS StepAnswer(HWX_STATUS status, HWX_STATUS mapped) {
  return mapped == kOwnStatus ? status : mapped;
}

HWX_STATUS FirmwareArea(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 imageWords,
                        const AreaArguments& arguments, AreaFound* found) {
  UINT8 crc = 0;
  UINT16 crcWord = 0;
  const HWX_STATUS status = _HwxCalculateEepromFwCrc(
      handle, image, imageWords, static_cast<UINT16>(arguments.First), &crc, &crcWord);
  *found = {crcWord, crcWord, static_cast<UINT16>(crc << 8)};
  return status;
}

HWX_STATUS SidebandArea(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 imageWords,
                        const AreaArguments& arguments, AreaFound* found) {
  UINT8 crc = 0;
  UINT16 area = 0;
  const HWX_STATUS status = _HwxCalculateEepromSidebandCrc(
      handle, image, imageWords, static_cast<UINT16>(arguments.First), &crc, &area);
  *found = {area, UINT32{area} + 1, crc};
  return status;
}

HWX_STATUS Asf2Area(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 imageWords,
                    const AreaArguments& arguments, AreaFound* found) {
  UINT8 crc = 0;
  UINT16 area = 0;
  const HWX_STATUS status =
      arguments.Asf2Calculation(handle, image, imageWords, arguments.First, &crc, &area);
  *found = {area, area, static_cast<UINT16>(crc << 8)};
  return status;
}

// The table starts at word 0xF8 byte-swapped and keeps its checksum
// byte-swapped after its last word.
HWX_STATUS Asf2TableArea(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 imageWords,
                         const AreaArguments&, AreaFound* found) {
  UINT16 pointer = 0;
  if (_HwxReadEepromBuffer16(handle, kAsf2TablePointerWord, image, imageWords, &pointer) !=
      HWX_STATUS_SUCCESS)
    return HWX_STATUS_EEPROM_READ_FAILED;
  const UINT16 table = Swap(pointer);
  found->Pointer = table;
  if (ClassifyPointer(table) != AreaPointer::kArea) return HWX_STATUS_SUCCESS;
  found->KeptWord = UINT32{table} + kAsf2TableWords;
  if (found->KeptWord > NvmSize(handle, image, imageWords))
    return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  UINT16 checksum = 0;
  if (_HwxCalculateEepromAsf2Checksum(handle, image, imageWords, table, &checksum) !=
      HWX_STATUS_SUCCESS)
    return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
  found->Value = Swap(checksum);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS Asf1Area(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 imageWords,
                    const AreaArguments& arguments, AreaFound* found) {
  UINT8 crc = 0;
  const HWX_STATUS status =
      _HwxCalculateEepromAsf1Crc(handle, image, imageWords, arguments.Second, &crc);
  *found = {std::nullopt, arguments.First, static_cast<UINT16>(crc << 8)};
  return status;
}

enum class Area { kFirmware, kSideband, kAsf2, kAsf2Table, kAsf1 };

constexpr std::array<AreaCheck, 5> kAreaChecks = {{
    {FirmwareArea, 0xFFFF, false, true, HWX_STATUS_MANAGEABILITY_CRC_FAILED,
     HWX_STATUS_EEPROM_READ_FAILED, HWX_STATUS_EEPROM_WRITE_FAILURE,
     HWX_STATUS_FIRMWARE_CRC_FAILED},
    {SidebandArea, 0xFFFF, false, true, HWX_STATUS_MANAGEABILITY_CRC_FAILED,
     HWX_STATUS_EEPROM_READ_FAILED, HWX_STATUS_EEPROM_WRITE_FAILURE,
     HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED},
    {Asf2Area, 0xFF00, false, true, HWX_STATUS_MANAGEABILITY_CRC_FAILED,
     HWX_STATUS_EEPROM_READ_FAILED, HWX_STATUS_EEPROM_WRITE_FAILURE,
     HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED},
    {Asf2TableArea, 0xFFFF, false, false, kOwnStatus, kOwnStatus, kOwnStatus,
     HWX_STATUS_ASF2_CHECKSUM_INVALID},
    {Asf1Area, 0xFF00, true, false, kOwnStatus, kOwnStatus, kOwnStatus,
     HWX_STATUS_ASF1_CRC_INVALID},
}};

// Checks the area's value, or with fix writes it: the calculation, an end
// for an area that is absent or blank, then the kept word compared under the
// value's bits or rewritten with them.
HWX_STATUS EvaluateArea(Area area, HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 imageWords,
                        const AreaArguments& arguments, BOOLEAN fix) {
  const AreaCheck& check = kAreaChecks[static_cast<size_t>(area)];
  UINT16 stored = 0;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (check.KeptFirst) {
    status = _HwxReadEepromBuffer16(handle, arguments.First, image, imageWords, &stored);
    if (status != HWX_STATUS_SUCCESS) return StepAnswer(status, check.ReadFailed);
  }
  AreaFound found;
  status = check.Calculate(handle, image, imageWords, arguments, &found);
  if (status != HWX_STATUS_SUCCESS) return StepAnswer(status, check.CalculationFailed);
  if (found.Pointer.has_value()) {
    if (const std::optional<HWX_STATUS> answer = NoAreaAnswer(*found.Pointer)) return *answer;
  }
  if (!check.KeptFirst && (!fix || check.FixReadsKept)) {
    status = _HwxReadEepromBuffer16(handle, found.KeptWord, image, imageWords, &stored);
    if (status != HWX_STATUS_SUCCESS) return StepAnswer(status, check.ReadFailed);
  }
  const UINT16 expected = static_cast<UINT16>(found.Value | (stored & ~check.OwnedBits));
  if (fix) {
    status = _HwxWriteEepromBuffer16(handle, found.KeptWord, image, imageWords, expected);
    return status == HWX_STATUS_SUCCESS ? status : StepAnswer(status, check.WriteFailed);
  }
  return (stored & check.OwnedBits) == (expected & check.OwnedBits) ? HWX_STATUS_SUCCESS
                                                                    : check.Mismatch;
}

// ---------------------------------------------------------------------------
// The size probe.

constexpr UINT32 kProbeLargestWords = 32768;
constexpr UINT32 kProbeSmallestWords = 32;
constexpr UINT32 kProbePasses = 9;
constexpr UINT16 kProbeMarker = 0xA5A5;

// The candidates' last words that one pass reads: K - 1 for K = candidate,
// candidate / 2, ... down to the smallest.
std::vector<UINT32> ProbedWords(UINT32 candidate) {
  std::vector<UINT32> words;
  for (UINT32 k = candidate; k >= kProbeSmallestWords; k /= 2) words.push_back(k - 1);
  return words;
}

// A marker that none of the words holds.
UINT16 ChooseMarker(const std::vector<UINT16>& words) {
  UINT16 marker = kProbeMarker;
  while (std::find(words.begin(), words.end(), marker) != words.end()) ++marker;
  return marker;
}

// Writes the saved word back and checks that it reads back.
HWX_STATUS RestoreWord(HWX_ADAPTER_HANDLE handle, UINT32 index, UINT16 saved) {
  HWX_STATUS status = hwxdev::HwxWriteEeprom16(handle, index, saved);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 readBack = 0;
  status = hwxdev::HwxReadEeprom16(handle, index, &readBack);
  if (status != HWX_STATUS_SUCCESS) return status;
  return readBack == saved ? HWX_STATUS_SUCCESS : HWX_STATUS_EEPROM_WRITE_FAILURE;
}

// One pass with the candidate size in EepromInfo.SizeInWords: the size the
// aliasing shows into *found. *reached stays false when the candidate's last
// word cannot be read: the candidate lies beyond what the device's addressing
// reaches, and nothing was written.
HWX_STATUS ProbeCandidate(HWX_ADAPTER_HANDLE handle, UINT32 candidate, UINT32* found,
                          bool* reached) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Testing for a %d word EEPROM\n", candidate);
  const std::vector<UINT32> probed = ProbedWords(candidate);
  std::vector<UINT16> before(probed.size());
  *reached = false;
  for (size_t i = 0; i < probed.size(); ++i) {
    const HWX_STATUS status = hwxdev::HwxReadEeprom16(handle, probed[i], &before[i]);
    if (status != HWX_STATUS_SUCCESS) return status;
    *reached = true;
  }
  const UINT32 marked = candidate - 1;
  const UINT16 saved = before.front();
  const UINT16 marker = ChooseMarker(before);

  HWX_STATUS status = hwxdev::HwxWriteEeprom16(handle, marked, marker);
  *found = candidate;
  for (size_t i = 0; status == HWX_STATUS_SUCCESS && i < probed.size(); ++i) {
    UINT16 word = 0;
    status = hwxdev::HwxReadEeprom16(handle, probed[i], &word);
    if (status == HWX_STATUS_SUCCESS && word != marker) {
      *found = 2 * (probed[i] + 1);
      HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Size is %d word\n", *found);
      break;
    }
  }
  KeepFirstFailure(status, RestoreWord(handle, marked, saved));
  return status;
}

// The probe by reading: a part of S words answers word w with word w mod S,
// so the first candidate K at which the part's first words read again is its
// size. First words that all hold one value tell no size apart.
constexpr UINT32 kReadProbeWindow = 64;

bool ReadWindow(HWX_ADAPTER_HANDLE handle, UINT32 first, std::vector<UINT16>& words) {
  for (UINT32 i = 0; i < words.size(); ++i)
    if (hwxdev::HwxReadEeprom16(handle, first + i, &words[i]) != HWX_STATUS_SUCCESS) return false;
  return true;
}

HWX_STATUS ProbeByReading(HWX_ADAPTER_HANDLE handle, UINT32* found) {
  std::vector<UINT16> first(kReadProbeWindow);
  if (!ReadWindow(handle, 0, first)) return HWX_STATUS_EEPROM_READ_FAILED;
  if (std::adjacent_find(first.begin(), first.end(), std::not_equal_to<>()) == first.end())
    return HWX_STATUS_EEPROM_SIZE_INCORRECT;
  std::vector<UINT16> again(kReadProbeWindow);
  for (UINT32 candidate = kProbeSmallestWords; candidate < kProbeLargestWords; candidate *= 2) {
    // A window out of reach shows no aliasing, as in the probe by marking.
    if (ReadWindow(handle, candidate, again) && again == first) {
      *found = candidate;
      return HWX_STATUS_SUCCESS;
    }
  }
  *found = kProbeLargestWords;
  return HWX_STATUS_SUCCESS;
}

}  // namespace

const std::array<UINT8, 256> Global_CrcTable = MakeCrcTable();

// ---------------------------------------------------------------------------
// Word access through an image or the device.

HWX_STATUS _HwxReadEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT16* Image,
                                  UINT32 ImageWords, UINT16* Value) {
  if (Image == nullptr) return hwxdev::HwxReadEeprom16(Handle, Index, Value);
  if (Index >= ImageWords) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Value = Image[Index];
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS _HwxWriteEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT16* Image,
                                   UINT32 ImageWords, UINT16 Value) {
  if (Image == nullptr) return hwxdev::HwxWriteEeprom16(Handle, Index, Value);
  if (Index >= ImageWords) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  Image[Index] = Value;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Firmware area CRC.

HWX_STATUS _HwxCalculateEepromFwCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                    UINT16 StartWord, UINT8* Crc, UINT16* CrcWordIndex) {
  if (Crc == nullptr || CrcWordIndex == nullptr || StartWord > NvmSize(Handle, Image, ImageWords))
    return HWX_STATUS_INVALID_PARAMETER;
  UINT16 length = 0;
  HWX_STATUS status = _HwxReadEepromBuffer16(Handle, StartWord, Image, ImageWords, &length);
  if (status != HWX_STATUS_SUCCESS) return status;
  const UINT16 end = static_cast<UINT16>(StartWord + length);
  UINT8 crc = 0;
  if (end > StartWord) {
    status = CrcOverWords(Handle, Image, ImageWords, StartWord, end - StartWord, &crc);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  *Crc = crc;
  *CrcWordIndex = end;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxEvaluateEepromFwCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                   UINT16 StartWord, BOOLEAN Fix) {
  return EvaluateArea(Area::kFirmware, Handle, Image, ImageWords, {StartWord, 0}, Fix);
}

// ---------------------------------------------------------------------------
// Sideband area CRC.

HWX_STATUS _HwxCalculateEepromSidebandCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                          UINT32 ImageWords, UINT16 PointerWord, UINT8* Crc,
                                          UINT16* AreaStart) {
  if (Crc == nullptr || AreaStart == nullptr ||
      NvmSize(Handle, Image, ImageWords) < kSidebandMinimumWords)
    return HWX_STATUS_INVALID_PARAMETER;
  if (_HwxReadEepromBuffer16(Handle, PointerWord, Image, ImageWords, AreaStart) !=
      HWX_STATUS_SUCCESS)
    return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
  if (ClassifyPointer(*AreaStart) != AreaPointer::kArea) return HWX_STATUS_SUCCESS;
  UINT16 length = 0;
  UINT8 crc = 0;
  if (_HwxReadEepromBuffer16(Handle, *AreaStart, Image, ImageWords, &length) !=
          HWX_STATUS_SUCCESS ||
      CrcOverWords(Handle, Image, ImageWords, UINT32{*AreaStart} + 2, length, &crc) !=
          HWX_STATUS_SUCCESS)
    return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
  *Crc = crc;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxEvaluateEepromSidebandCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                         UINT32 ImageWords, UINT16 PointerWord, BOOLEAN Fix) {
  return EvaluateArea(Area::kSideband, Handle, Image, ImageWords, {PointerWord, 0}, Fix);
}

// ---------------------------------------------------------------------------
// ASF2 area CRC.

HWX_STATUS _HwxCalculateEepromAsf2Crc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                      UINT32 PointerWord, UINT8* Crc, UINT16* AreaStart) {
  const UINT32 deviceWords = NvmSize(Handle, nullptr, 0);
  const UINT32 limit = Image != nullptr ? ImageWords : deviceWords;
  if (Crc == nullptr || AreaStart == nullptr || limit < kAsf2CrcMinimumWords)
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status =
      ReadAsf2Pointer(Handle, Image, ImageWords, PointerWord, deviceWords, limit, AreaStart);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (ClassifyPointer(*AreaStart) != AreaPointer::kArea) return HWX_STATUS_SUCCESS;
  return _HwxCalculateAsf2AreaCrc(Handle, Image, ImageWords, *AreaStart, Crc);
}

HWX_STATUS _HwxCalculateAsf2AreaCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                    UINT16 AreaStart, UINT8* Crc) {
  // The header word counts with its CRC byte as 0.
  UINT16 header = 0;
  if (_HwxReadEepromBuffer16(Handle, AreaStart, Image, ImageWords, &header) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
  const UINT8 length = LowByte(header);
  UINT8 crc = 0;
  if (length > 0) {
    crc = CrcStep(CrcStep(crc, length), 0);
    if (CrcOverWords(Handle, Image, ImageWords, UINT32{AreaStart} + 1, length - 1u, &crc) !=
        HWX_STATUS_SUCCESS)
      return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
  }
  *Crc = crc;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxEvaluateEepromAsf2Crc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                     UINT32 PointerWord, BOOLEAN Fix) {
  return _HwxEvaluateEepromAsf2CrcBy(_HwxCalculateEepromAsf2Crc, Handle, Image, ImageWords,
                                     PointerWord, Fix);
}

HWX_STATUS _HwxEvaluateEepromAsf2CrcBy(HWX_ASF2_CRC_CALCULATION Calculate,
                                       HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                       UINT32 PointerWord, BOOLEAN Fix) {
  return EvaluateArea(Area::kAsf2, Handle, Image, ImageWords, {PointerWord, 0, Calculate}, Fix);
}

// ---------------------------------------------------------------------------
// ASF2 table checksum.

HWX_STATUS _HwxCalculateEepromAsf2Checksum(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                           UINT32 ImageWords, UINT16 TableStart, UINT16* Checksum) {
  if (Checksum == nullptr || NvmSize(Handle, Image, ImageWords) < kAsf2ChecksumMinimumWords)
    return HWX_STATUS_INVALID_PARAMETER;
  UINT16 sum = 0;
  HWX_STATUS status = SumSwappedWords(Handle, Image, ImageWords, kAsf2FixedFirstWord,
                                      kAsf2FixedLastWord - kAsf2FixedFirstWord + 1, &sum);
  if (status == HWX_STATUS_SUCCESS)
    status = SumSwappedWords(Handle, Image, ImageWords, TableStart, kAsf2TableWords, &sum);
  if (status != HWX_STATUS_SUCCESS) return status;
  *Checksum = static_cast<UINT16>(0 - sum);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxEvaluateEepromAsf2Checksum(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                          UINT32 ImageWords, UINT32, UINT32, BOOLEAN Fix) {
  return EvaluateArea(Area::kAsf2Table, Handle, Image, ImageWords, {0, 0}, Fix);
}

// ---------------------------------------------------------------------------
// ASF1 area CRC.

HWX_STATUS _HwxCalculateEepromAsf1Crc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                      UINT32 StartByte, UINT8* Crc) {
  if (Crc == nullptr || NvmSize(Handle, Image, ImageWords) < kAsf1MinimumWords)
    return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 end = StartByte + kAsf1AreaBytes;
  UINT8 crc = 0;
  for (UINT32 byte = StartByte; byte < end; byte += 2) {
    UINT16 word = 0;
    const HWX_STATUS status = _HwxReadEepromBuffer16(Handle, byte / 2, Image, ImageWords, &word);
    if (status != HWX_STATUS_SUCCESS) return status;
    crc = CrcStep(crc, LowByte(word));
    if (byte + 1 != end) crc = CrcStep(crc, HighByte(word));
  }
  *Crc = crc;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxEvaluateEepromAsf1Crc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                     UINT32 CrcWord, UINT32 StartByte, BOOLEAN Fix) {
  return EvaluateArea(Area::kAsf1, Handle, Image, ImageWords, {CrcWord, StartByte}, Fix);
}

// ---------------------------------------------------------------------------
// The size probe.

HWX_STATUS _HwxGenericDetectEepromSize(HWX_ADAPTER_STRUCTURE* Adapter, UINT32* SizeInWords) {
  HwxMaskedDebugPrint(
      (HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_EEPROM | HWX_DEBUG_MASK_ADAPTER_ATTACH),
      "Entering _HwxGenericDetectEepromSize\n");
  if (Adapter == nullptr || SizeInWords == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_ADAPTER_HANDLE handle = Adapter;
  UINT32& recorded = Adapter->EepromInfo.SizeInWords;
  const UINT32 before = recorded;
  UINT32 found = 0;
  bool reachedAny = false;
  HWX_STATUS unreachable = HWX_STATUS_SUCCESS;
  for (UINT32 pass = 0, candidate = kProbeLargestWords; pass < kProbePasses;
       ++pass, candidate /= 2) {
    recorded = candidate;
    bool reached = false;
    const HWX_STATUS status = ProbeCandidate(handle, candidate, &found, &reached);
    if (!reached) {
      // A word out of reach shows no aliasing: the candidate is passed over,
      // as the aliasing rule passes over a size whose end does not read back.
      unreachable = status;
      found = 2 * candidate;
      continue;
    }
    reachedAny = true;
    if (status != HWX_STATUS_SUCCESS) {
      recorded = before;
      return status;
    }
    if (candidate >= found) break;
  }
  if (!reachedAny) {
    recorded = before;
    return unreachable;
  }
  recorded = found;
  *SizeInWords = found;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxGenericReadEepromSize(HWX_ADAPTER_STRUCTURE* Adapter, UINT32* SizeInWords) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_EEPROM,
                      "Entering _HwxGenericReadEepromSize\n");
  if (Adapter == nullptr || SizeInWords == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32& recorded = Adapter->EepromInfo.SizeInWords;
  const UINT32 before = recorded;
  recorded = kProbeLargestWords;
  UINT32 found = 0;
  const HWX_STATUS status = ProbeByReading(Adapter, &found);
  recorded = status == HWX_STATUS_SUCCESS ? found : before;
  if (status == HWX_STATUS_SUCCESS) *SizeInWords = found;
  return status;
}

HWX_STATUS _HwxGetEmulatedEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32 Words, UINT32* SizeInWords,
                                     UINT32 Mask, const CHAR* Refusal) {
  if (SizeInWords == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *SizeInWords = 0;
  if ((Handle->InitFlags & HWX_INIT_FLAG_EEPROM) == 0) {
    HwxMaskedDebugPrint(Mask, "%s", Refusal);
    return HWX_STATUS_SUCCESS;
  }
  *SizeInWords = Words;
  HWX_EEPROM_INFORMATION& eeprom = Handle->EepromInfo;
  eeprom.Detected = TRUE;
  eeprom.Present = TRUE;
  eeprom.Type = HWX_EEPROM_EMULATED;
  eeprom.SizeInWords = Words;
  return HWX_STATUS_SUCCESS;
}
