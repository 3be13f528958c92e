// The device API's EEPROM, NVM, alternate-RAM and OTP operations with their
// generic fallbacks, the manageability CRCs and the generic EEPROM size
// probe.
#include "hwxeeprom.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "dispatch_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// The debug mask shared by the word, buffer, release-tag, OTP and probe messages of this file.
constexpr UINT32 kMaskEeprom = 0x40000;
constexpr UINT32 kMaskProbeEntry = 0x50200;

// The NVM words of the generic fallbacks.
constexpr UINT32 kMacAddressWord = 0;  // words 0-2
// Three words of two bytes each make the six bytes of a MAC address.
constexpr UINT32 kMacAddressWords = 3;
// The upper 16 bits of the part number; the next word holds the lower 16.
constexpr UINT32 kPartNumberHighWord = 8;
constexpr UINT32 kPartNumberLowWord = 9;
constexpr UINT16 kErasedWord = 0xFFFF;

// OTP bytes that an OTP write cannot use.
constexpr UINT32 kOtpReservedBytes = 8;

// The NVM configuration writes: "Adapter handle is invalid" also for a
// missing buffer.
constexpr HwxSlotRule<HWX_STATUS> kConfigWriteRule{HWX_STATUS_INVALID_ADAPTER_HANDLE,
                                                   HWX_STATUS_INVALID_ADAPTER_HANDLE,
                                                   HWX_STATUS_NOT_IMPLEMENTED};

// Keeps the first failure of a run of operations that goes on after one.
void KeepFirstFailure(HWX_STATUS& first, HWX_STATUS status) {
  // The status argument is evaluated before the call, so an operation written as the argument runs
  // even when an earlier one has failed. Loops here rely on that to go on after a failure: with
  // the results success, A, B the kept status is A.
  if (first == HWX_STATUS_SUCCESS) first = status;
}

// ---------------------------------------------------------------------------
// Traces.

void TraceEepromRead(HWX_STATUS status, UINT32 word, const UINT16* value) {
  // A trace takes the status first and then the operation's arguments after the handle, so its
  // parameter list has to change together with the operation's. The value is read only on success;
  // after a failure the caller's variable may hold nothing that the operation stored.
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskEeprom, "Read 0x%04x from word 0x%04x\n", *value, word);
  else
    HwxMaskedDebugPrint(kMaskEeprom, "Read from word %d failed code %08x %s\n", word, status,
                        HwxGetStatusCodeDescription(status));
}
void TraceEepromWrite(HWX_STATUS status, UINT32 word, UINT16 data) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskEeprom, "Wrote 0x%04x to word %d\n", data, word);
  else
    HwxMaskedDebugPrint(kMaskEeprom, "Write to word %d failed code %08x %s\n", word, status,
                        HwxGetStatusCodeDescription(status));
}
// The unnamed data pointer is there to match the operation's arguments; the buffer's contents are
// not printed.
void TraceBufferRead(HWX_STATUS status, UINT32 word, UINT32 count, const UINT16*) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskEeprom, "Read %04d words from offset 0x%04x\n", count, word);
  else
    HwxMaskedDebugPrint(kMaskEeprom, "Read from offset 0x%04x failed code %08x %s", word, status,
                        HwxGetStatusCodeDescription(status));
}
void TraceBufferWrite(HWX_STATUS status, UINT32 word, UINT32 count, const UINT16*) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskEeprom, "Writen buffer of %04d words from offset 0x%04x\n", count,
                        word);
  else
    HwxMaskedDebugPrint(kMaskEeprom, "Write buffer from offset 0x%04x failed code %08x %s", word,
                        status, HwxGetStatusCodeDescription(status));
}
// As with a word read, the tag is dereferenced only when the status says that it was read.
void TraceReltagRead(HWX_STATUS status, const UINT32* reltag) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskEeprom, "Read ReltagId: 0x%08x\n", *reltag);
  else
    HwxMaskedDebugPrint(kMaskEeprom, "Read ReltagId failed code %08x %s\n", status,
                        HwxGetStatusCodeDescription(status));
}
void TraceReltagWrite(HWX_STATUS status, UINT32 reltag) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskEeprom, "Wrote ReltagId 0x%08X\n", reltag);
  else
    HwxMaskedDebugPrint(kMaskEeprom, "Write ReltagId failed code %08X %s\n", status,
                        HwxGetStatusCodeDescription(status));
}

// Every OTP operation prints its failures.
HWX_STATUS OtpAnswer(HWX_STATUS status) {
  // The status passes through unchanged, so a return statement can wrap any call in this. The OTP
  // functions call one another through their public forms, so one failure can be printed at
  // several levels: a failed availability query under HwxWriteOtp32 is printed by the query, by
  // HwxReadOtp32 and by HwxWriteOtp32.
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kMaskEeprom, "%08x - %s\n", status, HwxGetStatusCodeDescription(status));
  return status;
}

// ---------------------------------------------------------------------------
// Wrapper shapes of their own.

// The image operations: only the image must be given; the family's other
// buffers are optional.
template <auto Slot, typename... Args>
HWX_STATUS DispatchWithImage(HWX_ADAPTER_HANDLE handle, UINT16* image, Args... args) {
  // The handle is checked before the image, so a call with both wrong answers for the handle. The
  // other pointers in args go to the family's function untested, which makes it responsible for
  // accepting null in them.
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (image == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxCallSlot<Slot, kHwxStatusRule>(handle, image, args...);
}

// The word-buffer operations: a buffer and at least one word.
template <auto Slot, auto Trace>
HWX_STATUS DispatchWordBuffer(HWX_ADAPTER_HANDLE handle, UINT32 word, UINT32 count, UINT16* data) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  // A count of 0 is an error here, not an empty success, so callers that compute a count have to
  // skip the call themselves when nothing is left to transfer.
  if (data == nullptr || count == 0) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxCallSlot<Slot, kHwxStatusRule, Trace>(handle, word, count, data);
}

// The alternate-RAM operations: a valid handle, the buffer when the
// operation takes one, and a start address below the RAM's size (read
// first, 0 when unknown). The end of the range is the family's to check.
template <auto Slot, typename... Args>
HWX_STATUS DispatchAltRam(HWX_ADAPTER_HANDLE handle, UINT32 address, Args... args) {
  // An invalid handle answers "invalid parameter" here, unlike in the image and word-buffer
  // wrappers above, which have a status of their own for it.
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_PARAMETER;
  // The fold tests each argument after the address, so one wrapper serves both the operations that
  // take a buffer and HwxWriteAltRam32, which passes a plain value.
  if ((_HwxIsNullPointer(args) || ...)) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  // The size is set back to 0 in case a failing query stored something. Without a known size the
  // next test is true for every address, so the operation is refused without reaching the family's
  // function.
  if (HwxGetAltRamSize(handle, &size) != HWX_STATUS_SUCCESS) size = 0;
  // With a size of 0x100, address 0xFF passes and 0x100 is refused.
  if (address >= size) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxCallSlot<Slot, kHwxStatusRule>(handle, address, args...);
}

// ---------------------------------------------------------------------------
// Generic fallbacks.

// The part number from NVM words 8 and 9; the first failed read answers.
HWX_STATUS ReadPartNumberFromNvm(HWX_ADAPTER_HANDLE handle, UINT32* partNumber) {
  // Both halves start at 0, so a read that fails without storing anything contributes zero bits.
  // The part number is written even on failure, and the caller must go by the status. Words 0x1234
  // and 0x5678 give 0x12345678.
  UINT16 high = 0;
  UINT16 low = 0;
  HWX_STATUS status = HwxReadEeprom16(handle, kPartNumberHighWord, &high);
  // The low word is read even when the high one failed; the first failure is still the one
  // reported.
  KeepFirstFailure(status, HwxReadEeprom16(handle, kPartNumberLowWord, &low));
  *partNumber = UINT32{high} << 16 | low;
  return status;
}

// The LAN MAC address from NVM words 0-2, low byte of each word first; the
// first failed read answers.
HWX_STATUS ReadLanMacAddressFromNvm(HWX_ADAPTER_HANDLE handle, UINT8* macAddress) {
  // All three words are read whatever happens, and all six bytes of the caller's buffer are
  // written even when the answer is a failure.
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 i = 0; i < kMacAddressWords; ++i) {
    // Declared inside the loop so that it is 0 again for each word. A failed read then does not
    // repeat the bytes of the word before it.
    UINT16 word = 0;
    KeepFirstFailure(status, HwxReadEeprom16(handle, kMacAddressWord + i, &word));
    // A word of 0x3412 gives the bytes 0x12 and 0x34, in that order. WriteLanMacAddressToNvm
    // builds its words the same way round, so the two must change together.
    macAddress[2 * i] = static_cast<UINT8>(word);
    macAddress[2 * i + 1] = static_cast<UINT8>(word >> 8);
  }
  return status;
}

// The LAN MAC address into NVM words 0-2, the first byte of each pair as the
// low byte; the first failed write answers.
HWX_STATUS WriteLanMacAddressToNvm(HWX_ADAPTER_HANDLE handle, const UINT8* macAddress) {
  // The three words are written one by one, so a failure in the middle can leave a mix of old and
  // new address. Nothing here refreshes the NVM checksum; HwxUpdateEepromChecksum is a separate
  // call.
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 i = 0; i < kMacAddressWords; ++i) {
    // Bytes 0x12 and 0x34 become the word 0x3412, the reverse of the split in
    // ReadLanMacAddressFromNvm.
    const UINT16 word = static_cast<UINT16>(macAddress[2 * i + 1] << 8 | macAddress[2 * i]);
    KeepFirstFailure(status, HwxWriteEeprom16(handle, kMacAddressWord + i, word));
  }
  return status;
}

// Writes 0xFFFF to every word, going on after a failure; the first failure
// answers, 0xC86A0003 when the size is unknown.
HWX_STATUS EraseEepromGenerically(HWX_ADAPTER_HANDLE handle) {
  UINT32 size = 0;
  // A failed query counts as size 0, even if it stored a value, so the loop below cannot run with
  // a size that nobody vouched for.
  if (HwxGetEepromSize(handle, &size) != HWX_STATUS_SUCCESS) size = 0;
  HwxMaskedDebugPrint(kMaskEeprom, "Erasing EEPROM generically\n");
  // Size 0 means that there is no range to erase. Answering success would tell the caller that an
  // erase had taken place.
  if (size == 0) return HWX_STATUS_NOT_IMPLEMENTED;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // Each word goes through HwxWriteEeprom16, so each is traced and one bad word does not keep the
  // rest from being erased.
  for (UINT32 word = 0; word < size; ++word)
    KeepFirstFailure(status, HwxWriteEeprom16(handle, word, kErasedWord));
  return status;
}

// ---------------------------------------------------------------------------
// OTP helpers; the handle is valid.

// Whether the adapter's OTP is there; the query's failure answers.
HWX_STATUS QueryOtpAvailable(HWX_ADAPTER_HANDLE handle, BOOLEAN* available) {
  *available = FALSE;
  // The flag is cleared first, so it reads FALSE when the query fails without storing. Going
  // through the public function also gives the query its entry trace and its failure message.
  return HwxIsOtpAvailable(handle, available);
}

// The number of lock bits of the adapter's OTP.
UINT32 OtpLockBitCount(HWX_ADAPTER_HANDLE handle) {
  // The count comes from the record in the adapter structure and not from a query, so it is only
  // as current as that record.
  const HWX_OTP_INFORMATION& otp = _HwxHandleToStructurePtr(handle)->OtpInfo;
  // A record with no units per lock bit gives 0 instead of a division by zero. The division rounds
  // down: 64 units at 4 per bit give 16 lock bits, and so do 66.
  return otp.AccessUnitsPerLockBit == 0 ? 0 : otp.SizeInAccessUnits / otp.AccessUnitsPerLockBit;
}

// The argument rules of the whole-OTP read and write: data and its size
// given, the lock-bit array and its count given together or not at all.
bool OtpBufferArgumentsValid(const UINT8* data, const UINT32* dataSize, const BOOLEAN* lockBits,
                             const UINT32* lockBitCount) {
  // Comparing the two null tests accepts both pointers or neither. An array without its count
  // could not be checked for room, and a count without an array would have nowhere to put the
  // bits.
  return data != nullptr && dataSize != nullptr &&
         (lockBits == nullptr) == (lockBitCount == nullptr);
}

// Whether a caller's lock-bit array is too small for the OTP's lock bits.
bool LockBitsDoNotFit(HWX_ADAPTER_HANDLE handle, const UINT32* lockBitCount) {
  // No count means that the caller did not ask for lock bits, so there is nothing that could be
  // too small.
  return lockBitCount != nullptr && *lockBitCount < OtpLockBitCount(handle);
}

// The checks of the dword accesses: an aligned offset inside an OTP that is
// there.
HWX_STATUS CheckOtpDword(HWX_ADAPTER_HANDLE handle, UINT32 byteOffset) {
  // Alignment needs no device access, so it is tested before the queries.
  if (byteOffset % 4 != 0) return HWX_STATUS_INVALID_PARAMETER;
  BOOLEAN available = FALSE;
  HWX_STATUS status = QueryOtpAvailable(handle, &available);
  if (status != HWX_STATUS_SUCCESS) return status;
  // A query that worked but found no OTP has its own answer, distinct from a query that failed.
  if (!available) return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  UINT32 size = 0;
  status = HwxGetOtpSize(handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // An offset equal to the size is already outside. For 256 bytes, 252 is the last accepted offset
  // and its dword covers bytes 252 to 255.
  return byteOffset < size ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_PARAMETER;
}

// ---------------------------------------------------------------------------
// Manageability CRCs.

constexpr std::array<UINT8, 256> MakeCrcTable() {
  // Each entry is the CRC-8 of one byte with polynomial 0x07, highest bit first. CrcStep can then
  // take a whole byte with one lookup instead of eight shifts.
  std::array<UINT8, 256> table{};
  for (UINT32 byte = 0; byte < table.size(); ++byte) {
    UINT32 crc = byte;
    // Bits shifted above bit 7 are left in place: only bit 7 is tested, eight shifts cannot
    // overflow 32 bits, and the cast below drops the excess. For byte 1, seven shifts give 0x80
    // and the eighth gives 0x100 ^ 0x07 = 0x107, stored as 0x07.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1;
    table[byte] = static_cast<UINT8>(crc);
  }
  return table;
}

// Takes the running CRC and the next byte to the new CRC. Both operands are 8 bits wide, so the
// index stays within the 256 entries. The calculators start from 0, where a single byte 0x01 gives
// 0x07 and leading zero bytes leave the CRC at 0.
constexpr UINT8 CrcStep(UINT8 crc, UINT8 byte) { return Global_CrcTable[crc ^ byte]; }
constexpr UINT8 LowByte(UINT16 word) { return static_cast<UINT8>(word); }
constexpr UINT8 HighByte(UINT16 word) { return static_cast<UINT8>(word >> 8); }
// 0x1234 becomes 0x3412; the cast drops the bits that the left shift pushes past 16.
constexpr UINT16 Swap(UINT16 word) { return static_cast<UINT16>(word << 8 | word >> 8); }

// Minimum NVM sizes of the calculators, in words.
constexpr UINT32 kSidebandMinimumWords = 511;
constexpr UINT32 kAsf2CrcMinimumWords = 511;
// 496 words is above the end of the fixed range, word 0x190 = 400, so an NVM that passes this
// minimum contains that whole range. The table is located by a pointer and needs its own check.
constexpr UINT32 kAsf2ChecksumMinimumWords = 496;
constexpr UINT32 kAsf1MinimumWords = 256;

// The ASF2 table: its pointer word, its length and the fixed range summed
// with it.
constexpr UINT32 kAsf2TablePointerWord = 0xF8;
// The checksum word follows directly after these words and is not among them.
constexpr UINT32 kAsf2TableWords = 92;
constexpr UINT32 kAsf2FixedFirstWord = 0x100;
// Inclusive, so the range has 0x190 - 0x100 + 1 = 145 words.
constexpr UINT32 kAsf2FixedLastWord = 0x190;

// The ASF1 area's length in bytes.
constexpr UINT32 kAsf1AreaBytes = 367;

// Pointers that name no area, and one that names an unprogrammed one.
constexpr UINT16 kNoArea = 0;
// The same value that an erased word holds, so a pointer that was not programmed is recognized by
// it.
constexpr UINT16 kBlankPointer = 0xFFFF;

// The NVM's size: the image's, or the device's (0 when unknown).
UINT32 NvmSize(HWX_ADAPTER_HANDLE handle, const UINT16* image, UINT32 imageWords) {
  // With an image the device is not asked at all; the caller's word count is taken as it is. An
  // unknown device size comes back as 0 and so fails the minimum-size tests of the calculators.
  if (image != nullptr) return imageWords;
  UINT32 size = 0;
  if (HwxGetEepromSize(handle, &size) != HWX_STATUS_SUCCESS) return 0;
  return size;
}

// The CRC over count words from first, each low byte then high byte; the
// first failed read answers.
HWX_STATUS CrcOverWords(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 imageWords, UINT32 first,
                        UINT32 count, UINT8* crc) {
  // The CRC is carried on from the value already in *crc, so a caller can feed header bytes first,
  // as the ASF2 calculator does. A count of 0 succeeds and leaves it alone. After a failed read it
  // holds a partial result that must be discarded.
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
  // Adds to what *sum already holds, which lets the ASF2 checksum run over two separate ranges
  // with one total. The total wraps at 65536.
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
  // An image is the complete source, so its pointer is read from it even past its end, where the
  // read fails. The flash comes into play only for the device itself.
  if (image != nullptr || pointerWord < deviceWords) {
    if (_HwxReadEepromBuffer16(handle, pointerWord, image, imageWords, pointer) !=
        HWX_STATUS_SUCCESS)
      return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
    return HWX_STATUS_SUCCESS;
  }
  // Flash is addressed in bytes. The product is 64 bits wide because a pointer word of 0x80000000
  // doubled in 32 bits would wrap to 0 and pass the range test below.
  const UINT64 byteOffset = UINT64{pointerWord} * 2;
  UINT32 flashSize = 0;
  // An unknown flash size becomes 0, so the next test refuses every offset.
  if (_HwxCallSlot<&Table::HwxFuncGetFlashSize, kHwxStatusRule>(handle, &flashSize) !=
      HWX_STATUS_SUCCESS)
    flashSize = 0;
  // Both bytes of the word must lie inside: with a flash of 0x1000 bytes, offset 0xFFE passes and
  // 0x1000 does not. Passing also shows that the offset fits the 32-bit argument below.
  if (byteOffset + 2 > flashSize) return HWX_STATUS_INVALID_PARAMETER;
  if (_HwxCallSlot<&Table::HwxFuncReadFlash16, kHwxStatusRule>(
          handle, static_cast<UINT32>(byteOffset), pointer) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
  // This test applies only to pointers from flash. With 32768 words, a blank 0xFFFF found there
  // becomes 0 and the evaluator answers success, while a blank pointer read from the EEPROM or an
  // image stays 0xFFFF and is answered as a read failure.
  if (*pointer >= limit) *pointer = kNoArea;
  return HWX_STATUS_SUCCESS;
}

// The checkers' common end for a CRC kept in a word: a fix writes the
// expected word (0xC86A200C when that fails); a check compares it with the
// stored one under the mask of the bits the CRC owns.
HWX_STATUS FixOrCompare(HWX_ADAPTER_HANDLE handle, UINT16* image, UINT32 imageWords, UINT32 index,
                        UINT16 stored, UINT16 expected, UINT16 crcMask, BOOLEAN fix,
                        HWX_STATUS mismatch) {
  // A fix writes without comparing first, so the word is written even when it was already right.
  // The whole word is replaced and the mask plays no part, so expected must already carry any bits
  // that are not the CRC's.
  if (fix) {
    return _HwxWriteEepromBuffer16(handle, index, image, imageWords, expected) == HWX_STATUS_SUCCESS
               ? HWX_STATUS_SUCCESS
               : HWX_STATUS_EEPROM_WRITE_FAILURE;
  }
  // With mask 0xFF00, a stored 0x3A10 against an expected 0x5B10 compares 0x3A00 with 0x5B00 and
  // gives the caller's mismatch status.
  return (stored & crcMask) == (expected & crcMask) ? HWX_STATUS_SUCCESS : mismatch;
}

// What a checker makes of an area pointer: absent, blank or an area.
enum class AreaPointer { kAbsent, kBlank, kArea };
// 0 and 0xFFFF are the two reserved values; anything else counts as an area, and whether it lies
// inside the NVM is left to the word reads that follow.
AreaPointer ClassifyPointer(UINT16 pointer) {
  if (pointer == kNoArea) return AreaPointer::kAbsent;
  if (pointer == kBlankPointer) return AreaPointer::kBlank;
  return AreaPointer::kArea;
}
// A checker's answer for a pointer that names no area: 0 for an absent area,
// a read failure for a blank pointer; nothing when there is an area to check.
std::optional<HWX_STATUS> NoAreaAnswer(UINT16 pointer) {
  // The evaluators return this answer before they look at Fix, so a fix does not write anything
  // when there is no area.
  switch (ClassifyPointer(pointer)) {
    case AreaPointer::kAbsent:
      return HWX_STATUS_SUCCESS;
    case AreaPointer::kBlank:
      return HWX_STATUS_EEPROM_READ_FAILED;
    case AreaPointer::kArea:
      break;
  }
  // Reached for a real area only: an empty result tells the evaluator to go on.
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The size probe.

constexpr UINT32 kProbeLargestWords = 32768;
// The lower end of the words read within one pass. It does not limit the candidates, which end
// higher; see the number of passes.
constexpr UINT32 kProbeSmallestWords = 32;
// Nine halvings starting from 32768 try 32768, 16384, 8192, 4096, 2048, 1024, 512, 256 and 128
// words.
constexpr UINT32 kProbePasses = 9;
constexpr UINT16 kProbeMarker = 0xA5A5;

// The candidates' last words that one pass reads: K - 1 for K = candidate,
// candidate / 2, ... down to the smallest.
std::vector<UINT32> ProbedWords(UINT32 candidate) {
  // The candidate's own last word comes first, and ProbeCandidate depends on that order. A
  // candidate of 128 gives the words 127, 63 and 31; 32768 gives eleven words.
  std::vector<UINT32> words;
  for (UINT32 k = candidate; k >= kProbeSmallestWords; k /= 2) words.push_back(k - 1);
  return words;
}

// A marker that none of the words holds.
UINT16 ChooseMarker(const std::vector<UINT16>& words) {
  // If a word already held the marker, it would look like an alias of the marked word, so the
  // value is raised until it is new. A word holding 0xA5A5 moves it to 0xA5A6. At most eleven
  // words are passed in, so a free value is soon found.
  UINT16 marker = kProbeMarker;
  while (std::find(words.begin(), words.end(), marker) != words.end()) ++marker;
  return marker;
}

// Writes the saved word back and checks that it reads back.
HWX_STATUS RestoreWord(HWX_ADAPTER_HANDLE handle, UINT32 index, UINT16 saved) {
  // A write that reports success is not enough here, because the probe has overwritten a word of
  // real contents. A different value on reading back is answered as a write failure.
  HWX_STATUS status = HwxWriteEeprom16(handle, index, saved);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 readBack = 0;
  status = HwxReadEeprom16(handle, index, &readBack);
  if (status != HWX_STATUS_SUCCESS) return status;
  return readBack == saved ? HWX_STATUS_SUCCESS : HWX_STATUS_EEPROM_WRITE_FAILURE;
}

// One pass with the candidate size in EepromInfo.SizeInWords: the size the
// aliasing shows into *found. *reached stays false when the candidate's last
// word cannot be read: the candidate lies beyond what the device's addressing
// reaches, and nothing was written.
HWX_STATUS ProbeCandidate(HWX_ADAPTER_HANDLE handle, UINT32 candidate, UINT32* found,
                          bool* reached) {
  // Relies on a small device ignoring the address bits it lacks, so that high addresses wrap onto
  // low ones. A marker is written to the candidate's last word and looked for at the last word of
  // each smaller size; the first place without it shows where the wrapping ends.
  HwxMaskedDebugPrint(kMaskEeprom, "Testing for a %d word EEPROM\n", candidate);
  const std::vector<UINT32> probed = ProbedWords(candidate);
  std::vector<UINT16> before(probed.size());
  *reached = false;
  // All the old values are read before the marker is written. They are needed to choose a marker
  // that none of the words holds and to restore the marked word.
  for (size_t i = 0; i < probed.size(); ++i) {
    const HWX_STATUS status = HwxReadEeprom16(handle, probed[i], &before[i]);
    // A failure on the first word leaves *reached false. A failure on a later word returns with it
    // true, and the caller then treats it as a real error. Either way nothing has been written
    // yet.
    if (status != HWX_STATUS_SUCCESS) return status;
    *reached = true;
  }
  const UINT32 marked = candidate - 1;
  // The first entry belongs to word candidate - 1, the one about to be overwritten.
  const UINT16 saved = before.front();
  const UINT16 marker = ChooseMarker(before);

  // From here until the restore the device holds the marker in place of its own data, so no path
  // in between may return.
  HWX_STATUS status = HwxWriteEeprom16(handle, marked, marker);
  *found = candidate;
  // A failed marker write skips the loop but still reaches the restore.
  for (size_t i = 0; status == HWX_STATUS_SUCCESS && i < probed.size(); ++i) {
    UINT16 word = 0;
    status = HwxReadEeprom16(handle, probed[i], &word);
    // On a device of 1024 words with candidate 32768, the write to word 32767 lands in word 1023.
    // Words 32767 down to 1023 all read as the marker, word 511 does not, and the size is 2 * (511
    // + 1) = 1024. If even the marked word lacks the marker, the result is twice the candidate,
    // which tells the caller to try a smaller one.
    if (status == HWX_STATUS_SUCCESS && word != marker) {
      *found = 2 * (probed[i] + 1);
      HwxMaskedDebugPrint(kMaskEeprom, "Size is %d word\n", *found);
      break;
    }
  }
  // Runs after success and after failure alike. A failed restore turns a successful pass into a
  // failure, but it does not hide an earlier error.
  KeepFirstFailure(status, RestoreWord(handle, marked, saved));
  return status;
}

}  // namespace

// Computed at compile time, so the CRC functions can be used before any start-up code has run.
const std::array<UINT8, 256> Global_CrcTable = MakeCrcTable();

// ---------------------------------------------------------------------------
// Word access.

HWX_STATUS HwxGetEepromSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords) {
  // The callers in this file do not trust the output after a failure: EraseEepromGenerically and
  // NvmSize both turn it into 0.
  return _HwxDispatch<&Table::HwxFuncGetEepromSize, kHwxStatusRule>(Handle, SizeInWords);
}
// The generic fallbacks, the CRC code and the size probe all read the device through this
// function, so each of their reads appears in the trace.
HWX_STATUS HwxReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16* Value) {
  return _HwxDispatch<&Table::HwxFuncReadEeprom16, kHwxStatusRule, TraceEepromRead>(
      Handle, WordIndex, Value);
}
// The generic erase, the MAC address fallback, the CRC fixes and the probe write through here, so
// the family's own write rules apply to them too.
HWX_STATUS HwxWriteEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data) {
  return _HwxDispatch<&Table::HwxFuncWriteEeprom16, kHwxStatusRule, TraceEepromWrite>(
      Handle, WordIndex, Data);
}
HWX_STATUS HwxReadEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 WordCount,
                                 UINT16* Data) {
  return DispatchWordBuffer<&Table::HwxFuncReadEepromBuffer16, TraceBufferRead>(Handle, WordIndex,
                                                                                WordCount, Data);
}
HWX_STATUS HwxWriteEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT32 WordCount,
                                  UINT16* Data) {
  return DispatchWordBuffer<&Table::HwxFuncWriteEepromBuffer16, TraceBufferWrite>(Handle, WordIndex,
                                                                                  WordCount, Data);
}
HWX_STATUS HwxEraseEepromImage(HWX_ADAPTER_HANDLE Handle) {
  // The fallback hangs on the status and not on the slot, so a family function that itself answers
  // "not implemented" also gets the generic erase. Any other failure is final and is not retried
  // word by word.
  const HWX_STATUS status = _HwxDispatch<&Table::HwxFuncEraseEepromImage, kHwxStatusRule>(Handle);
  if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  return EraseEepromGenerically(Handle);
}
HWX_EEPROM_INFORMATION* HwxGetEepromInfo(HWX_ADAPTER_HANDLE Handle) {
  // The result points into the adapter structure. The caller must not free it or use it after the
  // adapter is gone, and it sees later changes to the record.
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return nullptr;
  HWX_EEPROM_INFORMATION* info = &_HwxHandleToStructurePtr(Handle)->EepromInfo;
  // Size 0 is taken as not yet detected, so the size is queried on first use. The query's status
  // is dropped, and a caller may still find 0 in the record afterwards.
  if (info->SizeInWords == 0) {
    UINT32 size = 0;
    HwxGetEepromSize(Handle, &size);  // the family records what it finds in the record
  }
  return info;
}
HWX_STATUS HwxManuallyDetectEeprom(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncManuallyDetectEeprom, kHwxStatusRule>(Handle);
}
// Answers the size itself, so there is no status by which a caller could tell why no size came
// back.
UINT32 HwxGetEepromFlashSize(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxGetEepromFlashSize function\n");
  return _HwxDispatch<&Table::HwxFuncGetEepromFlashSize, kHwxNoValueRule<UINT32>>(Handle);
}

// ---------------------------------------------------------------------------
// Checksums, the size word and the manageability CRCs.

HWX_STATUS HwxUpdateEepromChecksum(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncUpdateEepromChecksum, kHwxStatusRule>(Handle);
}
HWX_STATUS HwxValidateEepromChecksum(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncValidateEepromChecksum, kHwxStatusRule>(Handle);
}
HWX_STATUS HwxCalculateEepromChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum) {
  return _HwxDispatch<&Table::HwxFuncCalculateEepromChecksum, kHwxStatusRule>(Handle, Checksum);
}
HWX_STATUS HwxUpdateEepromChecksumAndCrc(HWX_ADAPTER_HANDLE Handle) {
  // The CRC fix writes NVM words, so it comes before the checksum; in the other order a checksum
  // that covers those words would be out of date. Only the checksum's status is returned.
  HwxUpdateManageabilityCrcs(Handle, nullptr, 0);  // a family without these CRCs has none to fix
  return HwxUpdateEepromChecksum(Handle);
}
HWX_STATUS HwxUpdateChecksumInImage(HWX_ADAPTER_HANDLE Handle, UINT8* Image) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The slot is fetched by hand because its function takes the image alone and no handle. The
  // handle serves to pick the device family.
  const HWX_UPDATE_CHECKSUM_IN_IMAGE update =
      _HwxHandleToStructurePtr(Handle)->NdiFunctions.HwxFuncUpdateChecksumInImage;
  return update == nullptr ? HWX_STATUS_NOT_IMPLEMENTED : update(Image);
}
HWX_STATUS HwxCalculateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* SizeWord) {
  return _HwxDispatch<&Table::HwxFuncCalculateEepromSizeWord, kHwxStatusRule>(Handle, SizeWord);
}
HWX_STATUS HwxUpdateEepromSizeWord(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                   UINT32 ImageSizeInWords, BOOLEAN* Updated) {
  return _HwxDispatchOptionalPointers<&Table::HwxFuncUpdateEepromSizeWord, kHwxStatusRule>(
      Handle, Image, ImageSizeInWords, Updated);
}
HWX_STATUS HwxVerifyEepromSizeWord(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncVerifyEepromSizeWord, kHwxStatusRule>(Handle);
}
BOOLEAN HwxIsEepromSizeWordReadOnly(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncIsEepromSizeWordReadOnly, kHwxFlagOrNotImplementedRule>(
      Handle);
}
BOOLEAN HwxIsEepromWordPointer(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex) {
  return _HwxDispatch<&Table::HwxFuncIsEepromWordPointer, kHwxNoValueRule<BOOLEAN>>(Handle,
                                                                                    WordIndex);
}
HWX_STATUS HwxValidateManageabilityCrcs(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                        UINT32 ImageSize) {
  // Validation and update share one slot; the last argument, FALSE here, asks for a comparison
  // without writing.
  return _HwxDispatchOptionalPointers<&Table::HwxFuncEvaluateManageabilityCrcs, kHwxStatusRule>(
      Handle, Image, ImageSize, BOOLEAN{FALSE});
}
// The same evaluation with the fix flag set. HwxUpdateEepromChecksumAndCrc passes a null image
// with size 0 to have the device itself updated.
HWX_STATUS HwxUpdateManageabilityCrcs(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize) {
  return _HwxDispatchOptionalPointers<&Table::HwxFuncEvaluateManageabilityCrcs, kHwxStatusRule>(
      Handle, Image, ImageSize, BOOLEAN{TRUE});
}
HWX_ASF_SUPPORT HwxGetAsfEepromSupport(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize) {
  return _HwxDispatchOptionalPointers<&Table::HwxFuncGetAsfEepromSupport,
                                      kHwxNoValueRule<HWX_ASF_SUPPORT>>(Handle, Image, ImageSize);
}

// ---------------------------------------------------------------------------
// Whole images.

HWX_STATUS HwxWriteEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSizeInWords,
                               BOOLEAN WriteMacAddress, UINT16* CurrentHardwareEepromData) {
  // CurrentHardwareEepromData may be null here; only Image is tested before the family's function
  // gets the call.
  return DispatchWithImage<&Table::HwxFuncWriteEepromImage>(
      Handle, Image, ImageSizeInWords, WriteMacAddress, CurrentHardwareEepromData);
}
HWX_STATUS HwxWriteEepromImageKeepConfig(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                         BOOLEAN WriteToEeprom, UINT16* CurrentHardwareEepromData,
                                         UINT32 BlockTypeMask, void* ProtectedBlocks,
                                         UINT16 ProtectedBlocksCount) {
  return DispatchWithImage<&Table::HwxFuncWriteEepromImageKeepConfig>(
      Handle, Image, ImageSize, WriteToEeprom, CurrentHardwareEepromData, BlockTypeMask,
      ProtectedBlocks, ProtectedBlocksCount);
}
HWX_STATUS HwxWriteSharedEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                     BOOLEAN WriteMacAddress, BOOLEAN WriteFirmwarePointers,
                                     UINT16* CurrentHardwareEepromData) {
  return DispatchWithImage<&Table::HwxFuncWriteSharedEepromImage>(
      Handle, Image, ImageSize, WriteMacAddress, WriteFirmwarePointers, CurrentHardwareEepromData);
}
HWX_STATUS HwxWriteEepromImageToBuffer(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageSize,
                                       BOOLEAN WriteMacAddress, UINT16* Target, UINT32 TargetSize) {
  return DispatchWithImage<&Table::HwxFuncWriteEepromImageToBuffer>(
      Handle, Image, ImageSize, WriteMacAddress, Target, TargetSize);
}
HWX_STATUS HwxGetEepromVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version) {
  return _HwxDispatch<&Table::HwxFuncGetEepromVersion, kHwxParameterRule>(Handle, Version);
}

// ---------------------------------------------------------------------------
// MAC addresses, part number and release tag.

HWX_STATUS HwxReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress) {
  return _HwxDispatch<&Table::HwxFuncReadAdapterMacAddress, kHwxStatusRule>(Handle, MacAddress);
}
HWX_STATUS HwxReadMacAddressFromEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                       UINT8* MacAddress) {
  const HWX_STATUS status = _HwxDispatch<&Table::HwxFuncReadMacAddressFromEeprom, kHwxStatusRule>(
      Handle, Type, MacAddress);
  // Success and real failures end here. Only "not implemented" leads to the generic handling,
  // which uses MacAddress unchecked and so relies on the dispatcher having answered a missing
  // buffer with another status.
  if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  switch (Type) {
    case HWX_MAC_ADDRESS_LAN:
      return ReadLanMacAddressFromNvm(Handle, MacAddress);
    // There is no generic place for a SAN address, so the caller learns that the feature is
    // missing, not that the function is.
    case HWX_MAC_ADDRESS_SAN:
      return HWX_STATUS_FEATURE_NOT_SUPPORTED;
    default:
      return HWX_STATUS_NOT_IMPLEMENTED;
  }
}
HWX_STATUS HwxWriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                      UINT8* MacAddress) {
  const HWX_STATUS status = _HwxDispatch<&Table::HwxFuncWriteMacAddressToEeprom, kHwxStatusRule>(
      Handle, Type, MacAddress);
  // Unlike the read, a SAN write without family support keeps "not implemented". Only the LAN
  // address has a generic location to write to.
  if (status != HWX_STATUS_NOT_IMPLEMENTED || Type != HWX_MAC_ADDRESS_LAN) return status;
  return WriteLanMacAddressToNvm(Handle, MacAddress);
}
HWX_STATUS HwxReadMacAddressFromEepromByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                              UINT8* MacAddress, UINT32 Index) {
  return _HwxDispatch<&Table::HwxFuncReadMacAddressFromEepromByIndex, kHwxStatusRule>(
      Handle, Type, MacAddress, Index);
}
HWX_STATUS HwxWriteMacAddressToEepromByIndex(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                             UINT8* MacAddress, UINT32 Index) {
  return _HwxDispatch<&Table::HwxFuncWriteMacAddressToEepromByIndex, kHwxStatusRule>(
      Handle, Type, MacAddress, Index);
}
HWX_STATUS HwxReadPartNumber(HWX_ADAPTER_HANDLE Handle, UINT32* PartNumber) {
  const HWX_STATUS status =
      _HwxDispatch<&Table::HwxFuncReadPartNumber, kHwxStatusRule>(Handle, PartNumber);
  // The same pattern as the MAC address: the NVM words are used only when the family has no answer
  // of its own.
  if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  return ReadPartNumberFromNvm(Handle, PartNumber);
}
HWX_STATUS HwxReadPartNumberString(HWX_ADAPTER_HANDLE Handle, CHAR* PartNumber, UINT32* Size) {
  return _HwxDispatch<&Table::HwxFuncReadPartNumberString, kHwxStatusRule>(Handle, PartNumber,
                                                                           Size);
}
HWX_STATUS HwxReadReltagId(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagId) {
  return _HwxDispatch<&Table::HwxFuncReadReltagId, kHwxStatusRule, TraceReltagRead>(Handle,
                                                                                    ReltagId);
}
HWX_STATUS HwxWriteReltagId(HWX_ADAPTER_HANDLE Handle, UINT32 ReltagId) {
  return _HwxDispatch<&Table::HwxFuncWriteReltagId, kHwxStatusRule, TraceReltagWrite>(Handle,
                                                                                      ReltagId);
}

// ---------------------------------------------------------------------------
// Alternate NVM interface, feature configuration and PEP number.

BOOLEAN HwxIsAnvmSupported(HWX_ADAPTER_HANDLE Handle) {
  return _HwxDispatch<&Table::HwxFuncIsAnvmSupported, kHwxNoValueRule<BOOLEAN>>(Handle);
}
HWX_STATUS HwxReadNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT32 FieldId, UINT8* ConfigData,
                                     UINT16 BufferSize, UINT16* ItemCount) {
  return _HwxDispatch<&Table::HwxFuncReadNvmImmediateFields, kHwxStatusRule>(
      Handle, FieldId, ConfigData, BufferSize, ItemCount);
}
HWX_STATUS HwxWriteNvmImmediateFields(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData,
                                      UINT16 BufferSize, UINT16 ItemCount) {
  // The read counterpart uses the common status rule, so a missing buffer can be answered
  // differently by the two. Callers should not take the status of this one as proof that the
  // handle is bad.
  return _HwxDispatch<&Table::HwxFuncWriteNvmImmediateFields, kConfigWriteRule>(
      Handle, ConfigData, BufferSize, ItemCount);
}
HWX_STATUS HwxReadNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT32 FeatureId, UINT8* ConfigData,
                                   UINT16 BufferSize, UINT16* ItemCount) {
  return _HwxDispatch<&Table::HwxFuncReadNvmFeatureConfig, kHwxStatusRule>(
      Handle, FeatureId, ConfigData, BufferSize, ItemCount);
}
HWX_STATUS HwxWriteNvmFeatureConfig(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData, UINT16 BufferSize,
                                    UINT16 ItemCount) {
  return _HwxDispatch<&Table::HwxFuncWriteNvmFeatureConfig, kConfigWriteRule>(
      Handle, ConfigData, BufferSize, ItemCount);
}
HWX_STATUS HwxReadPepNumber(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber) {
  return _HwxDispatch<&Table::HwxFuncReadPepNumber, kHwxParameterRule>(Handle, PepNumber);
}
HWX_STATUS HwxGetPepNumber(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber) {
  return _HwxDispatch<&Table::HwxFuncGetPepNumber, kHwxParameterRule>(Handle, PepNumber);
}

// ---------------------------------------------------------------------------
// Alternate RAM.

HWX_STATUS HwxGetAltRamSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  // DispatchAltRam calls this before every alternate-RAM access, so a family has to offer it for
  // its read and write functions to be reachable.
  return _HwxDispatch<&Table::HwxFuncGetAltRamSize, kHwxParameterRule>(Handle, Size);
}
HWX_STATUS HwxReadAltRam(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize,
                         UINT32* Buffer) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_REGISTER_READ,
                      "Enter HwxReadAltRam function, Address: %x, BufferSize: %x\n", Address,
                      BufferSize);
  // Only the start address is tested against the RAM's size. BufferSize goes to the family's
  // function as given.
  return DispatchAltRam<&Table::HwxFuncReadAltRam>(Handle, Address, BufferSize, Buffer);
}
HWX_STATUS HwxWriteAltRam(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize,
                          UINT32* Buffer) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_REGISTER_WRITE,
                      "Enter HwxWriteAltRam function, Address: %x, BufferSize: %x\n", Address,
                      BufferSize);
  return DispatchAltRam<&Table::HwxFuncWriteAltRam>(Handle, Address, BufferSize, Buffer);
}
HWX_STATUS HwxReadAltRam32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32* Value) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_REGISTER_READ, "Enter HwxReadAltRam32 function, Address: %x\n",
                      Address);
  return DispatchAltRam<&Table::HwxFuncReadAltRam32>(Handle, Address, Value);
}
HWX_STATUS HwxWriteAltRam32(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Value) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_REGISTER_WRITE,
                      "Enter HwxWriteAltRam32 function, Address: %x, Value: %x\n", Address, Value);
  // The value travels through the same argument test as a buffer would, and the address limit is
  // the same.
  return DispatchAltRam<&Table::HwxFuncWriteAltRam32>(Handle, Address, Value);
}

// ---------------------------------------------------------------------------
// OTP.

HWX_STATUS HwxInitializeOtp(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxDetectOtp function\n");
  return OtpAnswer(_HwxDispatch<&Table::HwxFuncInitializeOtp, kHwxParameterRule>(Handle));
}
HWX_STATUS HwxIsOtpAvailable(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Available) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxIsOtpAvailable function\n");
  return OtpAnswer(
      _HwxDispatch<&Table::HwxFuncIsOtpAvailable, kHwxParameterRule>(Handle, Available));
}
HWX_STATUS HwxGetOtpSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInBytes) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxGetOtpSize function\n");
  return OtpAnswer(_HwxDispatch<&Table::HwxFuncGetOtpSize, kHwxParameterRule>(Handle, SizeInBytes));
}

namespace {

// The static functions here hold the logic, and the public ones below add the entry trace and
// OtpAnswer. Early returns can therefore be added here without losing the failure message.
HWX_STATUS ReadOtp(HWX_ADAPTER_HANDLE handle, UINT8* data, UINT32* dataSize, BOOLEAN* lockBits,
                   UINT32* lockBitCount) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__) ||
      !OtpBufferArgumentsValid(data, dataSize, lockBits, lockBitCount))
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  // The size query comes before the room test because it supplies the number to compare with, and
  // its failure is the answer.
  const HWX_STATUS status = HwxGetOtpSize(handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The buffer must hold the whole OTP, since no partial read is offered: for 256 bytes, a
  // *dataSize of 255 is refused. The lock-bit array is tested in the same step, before anything is
  // read.
  if (LockBitsDoNotFit(handle, lockBitCount) || *dataSize < size)
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  return _HwxCallSlot<&Table::HwxFuncReadOtp, kHwxStatusRule>(handle, data, dataSize, lockBits,
                                                              lockBitCount);
}

HWX_STATUS WriteOtp(HWX_ADAPTER_HANDLE handle, UINT8* data, UINT32* dataSize, BOOLEAN* lockBits,
                    UINT32* lockBitCount) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__) ||
      !OtpBufferArgumentsValid(data, dataSize, lockBits, lockBitCount))
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  HWX_STATUS status = HwxGetOtpSize(handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // An OTP of 256 bytes leaves 248 for data. The comparison keeps the subtraction from wrapping
  // for an OTP of 8 bytes or less, where nothing is usable.
  const UINT32 usable = size > kOtpReservedBytes ? size - kOtpReservedBytes : 0;
  // The size test runs the other way from ReadOtp: here the data must fit into the OTP, so smaller
  // amounts are accepted.
  if (LockBitsDoNotFit(handle, lockBitCount) || *dataSize > usable)
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  status = _HwxCallSlot<&Table::HwxFuncWriteOtp, kHwxStatusRule>(handle, data, dataSize, lockBits,
                                                                 lockBitCount);
  // Not every family has this copy step. The slot is fetched directly so that a missing one ends
  // in the write's success and not in a "not implemented" failure.
  const HWX_WRITE_OTP_TO_SHADOW_RAM copy =
      _HwxHandleToStructurePtr(handle)->NdiFunctions.HwxFuncWriteOtpToShadowRam;
  if (status != HWX_STATUS_SUCCESS || copy == nullptr) return status;
  // The copy's status becomes the answer. A failure reported from here therefore comes after the
  // OTP itself has been written, and that cannot be undone.
  return copy(handle, data, dataSize);
}

HWX_STATUS ReadOtp32(HWX_ADAPTER_HANDLE handle, UINT32 byteOffset, UINT32* value) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__) || value == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // Alignment, presence and range are settled here, so the family's function sees only offsets
  // inside an OTP that exists.
  const HWX_STATUS status = CheckOtpDword(handle, byteOffset);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxCallSlot<&Table::HwxFuncReadOtp32, kHwxStatusRule>(handle, byteOffset, value);
}

// OTP bits only go from 0 to 1: a value that would clear a set bit cannot be
// written, and the value already stored is not written again. The read of
// the current value makes the dword checks.
HWX_STATUS WriteOtp32(HWX_ADAPTER_HANDLE handle, UINT32 byteOffset, UINT32 value) {
  UINT32 current = 0;
  const HWX_STATUS status = HwxReadOtp32(handle, byteOffset, &current);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Leaving early saves a write that would change nothing.
  if (current == value) return HWX_STATUS_SUCCESS;
  // The test finds bits that are set now and clear in the new value. Stored 0x0F with new 0x0E
  // leaves 0x01 and is refused; new 0x1F leaves 0 and is written.
  if ((current & ~value) != 0) return HWX_STATUS_OTP_CANNOT_BE_UPDATED;
  return _HwxCallSlot<&Table::HwxFuncWriteOtp32, kHwxStatusRule>(handle, byteOffset, value);
}

HWX_STATUS GetOtpLockBit(HWX_ADAPTER_HANDLE handle, UINT32 byteOffset, BOOLEAN* locked) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__) || locked == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 size = 0;
  const HWX_STATUS status = HwxGetOtpSize(handle, &size);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Only the range is checked: unlike the dword accesses, a lock-bit query accepts an unaligned
  // offset and does not ask whether the OTP is there.
  if (byteOffset >= size) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxCallSlot<&Table::HwxFuncGetOtpLockBit, kHwxStatusRule>(handle, byteOffset, locked);
}

// A lock bit, like every OTP bit, can be set but never cleared.
HWX_STATUS SetOtpLockBit(HWX_ADAPTER_HANDLE handle, UINT32 byteOffset, BOOLEAN lock) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__)) return HWX_STATUS_INVALID_PARAMETER;
  BOOLEAN locked = FALSE;
  // The current state is read through the public function, which also checks the offset, so a bad
  // offset is refused before any write.
  const HWX_STATUS status = HwxGetOtpLockBit(handle, byteOffset, &locked);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Asking for the state that is already there succeeds without touching the hardware, so the call
  // can be repeated.
  if (locked == lock) return HWX_STATUS_SUCCESS;
  if (locked == TRUE && lock == FALSE) return HWX_STATUS_OTP_CANNOT_BE_UPDATED;
  if (locked == FALSE && lock == TRUE)
    return _HwxCallSlot<&Table::HwxFuncSetOtpLockBit, kHwxStatusRule>(handle, byteOffset,
                                                                      BOOLEAN{TRUE});
  // Reached when one of the flags is neither TRUE nor FALSE; nothing is written then. Callers
  // should pass exactly one of the two constants.
  return HWX_STATUS_SUCCESS;
}

// The queries of an OTP that must be there. A failed availability query
// answers its own status when queryFailureIsAnswer, else 0xC86A0005 as an
// OTP that is not there.
template <auto Slot, typename Out>
HWX_STATUS DispatchAvailableOtp(HWX_ADAPTER_HANDLE handle, Out* out, bool queryFailureIsAnswer) {
  if (!_HwxIsHandleValidFunc(handle, __FILE__, __LINE__) || out == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  BOOLEAN available = FALSE;
  const HWX_STATUS status = QueryOtpAvailable(handle, &available);
  // A query that failed says nothing about the OTP, so each caller chooses whether to see the
  // cause or the plain "not enabled" answer.
  if (status != HWX_STATUS_SUCCESS)
    return queryFailureIsAnswer ? status : HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  if (!available) return HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW;
  return _HwxCallSlot<Slot, kHwxStatusRule>(handle, out);
}

}  // namespace

HWX_STATUS HwxReadOtp(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* DataSize, BOOLEAN* LockBits,
                      UINT32* LockBitCount) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxReadOtp function\n");
  return OtpAnswer(ReadOtp(Handle, Data, DataSize, LockBits, LockBitCount));
}
HWX_STATUS HwxWriteOtp(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* DataSize, BOOLEAN* LockBits,
                       UINT32* LockBitCount) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxWriteOtp function\n");
  return OtpAnswer(WriteOtp(Handle, Data, DataSize, LockBits, LockBitCount));
}
HWX_STATUS HwxReadOtp32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Value) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxReadOtp32 function\n");
  return OtpAnswer(ReadOtp32(Handle, ByteOffset, Value));
}
HWX_STATUS HwxWriteOtp32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32 Value) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxWriteOtp32 function\n");
  return OtpAnswer(WriteOtp32(Handle, ByteOffset, Value));
}
HWX_STATUS HwxGetOtpLockBit(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN* Locked) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxGetOtpLockBit function\n");
  return OtpAnswer(GetOtpLockBit(Handle, ByteOffset, Locked));
}
HWX_STATUS HwxSetOtpLockBit(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, BOOLEAN Lock) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxSetOtpLockBit function\n");
  return OtpAnswer(SetOtpLockBit(Handle, ByteOffset, Lock));
}
HWX_STATUS HwxGetOtpProtectionStatus(HWX_ADAPTER_HANDLE Handle, BOOLEAN* ProtectionEnabled) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxGetOtpProtectionStatus function\n");
  return OtpAnswer(
      DispatchAvailableOtp<&Table::HwxFuncGetOtpProtectionStatus>(Handle, ProtectionEnabled, true));
}
// Passes false, so a failed availability query is reported as a feature that is not enabled.
// HwxGetOtpProtectionStatus passes true and reports the query's own status.
HWX_STATUS HwxGetAvailableOtpSize(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInBytes) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxGetAvailableOtpSize function\n");
  return OtpAnswer(
      DispatchAvailableOtp<&Table::HwxFuncGetAvailableOtpSize>(Handle, SizeInBytes, false));
}
HWX_STATUS HwxGetOtpInfoStructure(HWX_ADAPTER_HANDLE Handle, HWX_OTP_INFORMATION* Out) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Enter HwxGetOtpInfoStructure function\n");
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__) || Out == nullptr)
    return OtpAnswer(HWX_STATUS_INVALID_PARAMETER);
  BOOLEAN available = FALSE;
  const HWX_STATUS status = QueryOtpAvailable(Handle, &available);
  // Out receives a copy, so later changes to the adapter's record do not show in it. When the
  // query works but finds no OTP, Out stays as it was and the answer is still success, so a caller
  // should clear it beforehand.
  if (available && status == HWX_STATUS_SUCCESS) *Out = _HwxHandleToStructurePtr(Handle)->OtpInfo;
  return OtpAnswer(status);
}
HWX_STATUS HwxGetOtpVersion(HWX_ADAPTER_HANDLE Handle, CHAR* Version) {
  return OtpAnswer(_HwxDispatch<&Table::HwxFuncGetOtpVersion, kHwxParameterRule>(Handle, Version));
}

// ---------------------------------------------------------------------------
// Word access through an image or the device.

HWX_STATUS _HwxReadEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT16* Image,
                                  UINT32 ImageWords, UINT16* Value) {
  // A null image selects the device. This one switch lets all the CRC and checksum functions below
  // work on a loaded image or on the hardware with the same code.
  if (Image == nullptr) return HwxReadEeprom16(Handle, Index, Value);
  // An image access does not use the handle, and the caller's word count is the only bound on the
  // array.
  if (Index >= ImageWords) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *Value = Image[Index];
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS _HwxWriteEepromBuffer16(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT16* Image,
                                   UINT32 ImageWords, UINT16 Value) {
  // With an image, the fix functions change the caller's array in place and the device is not
  // touched.
  if (Image == nullptr) return HwxWriteEeprom16(Handle, Index, Value);
  if (Index >= ImageWords) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  Image[Index] = Value;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Firmware area CRC.

HWX_STATUS _HwxCalculateEepromFwCrc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                    UINT16 StartWord, UINT8* Crc, UINT16* CrcWordIndex) {
  // A device of unknown size counts as 0 words, so any start word above 0 is refused before a read
  // is tried.
  if (Crc == nullptr || CrcWordIndex == nullptr || StartWord > NvmSize(Handle, Image, ImageWords))
    return HWX_STATUS_INVALID_PARAMETER;
  UINT16 length = 0;
  HWX_STATUS status = _HwxReadEepromBuffer16(Handle, StartWord, Image, ImageWords, &length);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The first word holds the area's length and counts itself. Start 0x100 with length 0x10 gives a
  // CRC over words 0x100 to 0x10F and puts the CRC word at 0x110.
  const UINT16 end = static_cast<UINT16>(StartWord + length);
  UINT8 crc = 0;
  // The end is kept in 16 bits and can wrap: start 0xFFF0 with length 0x20 ends at 0x0010. In that
  // case, and for a length of 0, no word is read and the CRC is 0.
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
  UINT8 crc = 0;
  UINT16 crcWord = 0;
  // Every calculation failure becomes the same status, so the cause of a failed read is visible
  // only in the trace.
  if (_HwxCalculateEepromFwCrc(Handle, Image, ImageWords, StartWord, &crc, &crcWord) !=
      HWX_STATUS_SUCCESS)
    return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
  // Here the position of the CRC word is classified, not a pointer read from the NVM. A start of 0
  // with length 0 gives position 0 and is answered as an absent area.
  if (const std::optional<HWX_STATUS> answer = NoAreaAnswer(crcWord)) return *answer;
  UINT16 stored = 0;
  if (_HwxReadEepromBuffer16(Handle, crcWord, Image, ImageWords, &stored) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_EEPROM_READ_FAILED;
  // The CRC sits in the high byte and the low byte must be 0: a CRC of 0x5B is stored as 0x5B00.
  // The full mask makes a non-zero low byte a mismatch as well.
  return FixOrCompare(Handle, Image, ImageWords, crcWord, stored, static_cast<UINT16>(crc << 8),
                      0xFFFF, Fix, HWX_STATUS_FIRMWARE_CRC_FAILED);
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
  // Success without a CRC: *Crc is not written. A caller has to look at *AreaStart before using
  // it, as _HwxEvaluateEepromSidebandCrc does.
  if (ClassifyPointer(*AreaStart) != AreaPointer::kArea) return HWX_STATUS_SUCCESS;
  UINT16 length = 0;
  UINT8 crc = 0;
  // Word 0 of the area is the length, word 1 the CRC, and the data starts at word 2. An area at
  // 0x200 with length 0x10 is summed over 0x202 to 0x211. The || makes sure that the length has
  // been read before it is used, and the 32-bit start keeps an area near 0xFFFF from wrapping.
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
  UINT8 crc = 0;
  UINT16 area = 0;
  if (_HwxCalculateEepromSidebandCrc(Handle, Image, ImageWords, PointerWord, &crc, &area) !=
      HWX_STATUS_SUCCESS)
    return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
  if (const std::optional<HWX_STATUS> answer = NoAreaAnswer(area)) return *answer;
  // The CRC has a word of its own between the length and the data, so it is not part of what it
  // covers.
  const UINT32 crcWord = UINT32{area} + 1;
  UINT16 stored = 0;
  if (_HwxReadEepromBuffer16(Handle, crcWord, Image, ImageWords, &stored) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_EEPROM_READ_FAILED;
  // Here the CRC sits in the low byte with a high byte of 0, the opposite of the firmware area:
  // 0x5B is stored as 0x005B.
  return FixOrCompare(Handle, Image, ImageWords, crcWord, stored, crc, 0xFFFF, Fix,
                      HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED);
}

// ---------------------------------------------------------------------------
// ASF2 area CRC.

HWX_STATUS _HwxCalculateEepromAsf2Crc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                      UINT32 PointerWord, UINT8* Crc, UINT16* AreaStart) {
  // The device's size is needed even though the limit may come from the image, because
  // ReadAsf2Pointer uses it to decide between EEPROM and flash.
  const UINT32 deviceWords = NvmSize(Handle, nullptr, 0);
  const UINT32 limit = Image != nullptr ? ImageWords : deviceWords;
  if (Crc == nullptr || AreaStart == nullptr || limit < kAsf2CrcMinimumWords)
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS status =
      ReadAsf2Pointer(Handle, Image, ImageWords, PointerWord, deviceWords, limit, AreaStart);
  if (status != HWX_STATUS_SUCCESS) return status;
  // As in the sideband calculator, *Crc stays unwritten when the pointer names no area.
  if (ClassifyPointer(*AreaStart) != AreaPointer::kArea) return HWX_STATUS_SUCCESS;
  // The header word counts with its CRC byte as 0.
  UINT16 header = 0;
  if (_HwxReadEepromBuffer16(Handle, *AreaStart, Image, ImageWords, &header) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
  // The header's low byte is the area's length in words, the header included; its high byte is the
  // CRC itself.
  const UINT8 length = LowByte(header);
  UINT8 crc = 0;
  if (length > 0) {
    // A header of 0x5B10 enters the CRC as the bytes 0x10 and 0x00, followed by the 15 words after
    // it. Taking the stored CRC byte in would make the result depend on the value being checked. A
    // length of 0 skips all this and leaves the CRC at 0.
    crc = CrcStep(CrcStep(crc, length), 0);
    if (CrcOverWords(Handle, Image, ImageWords, UINT32{*AreaStart} + 1, length - 1u, &crc) !=
        HWX_STATUS_SUCCESS)
      return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
  }
  *Crc = crc;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxEvaluateEepromAsf2Crc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                     UINT32 PointerWord, BOOLEAN Fix) {
  UINT8 crc = 0;
  UINT16 area = 0;
  if (_HwxCalculateEepromAsf2Crc(Handle, Image, ImageWords, PointerWord, &crc, &area) !=
      HWX_STATUS_SUCCESS)
    return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
  if (const std::optional<HWX_STATUS> answer = NoAreaAnswer(area)) return *answer;
  UINT16 header = 0;
  if (_HwxReadEepromBuffer16(Handle, area, Image, ImageWords, &header) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_EEPROM_READ_FAILED;
  // The length byte is carried over into the expected word, so a fix replaces the CRC byte alone.
  // The mask limits the comparison to that same byte.
  return FixOrCompare(Handle, Image, ImageWords, area, header,
                      static_cast<UINT16>(crc << 8 | LowByte(header)), 0xFF00, Fix,
                      HWX_STATUS_MANAGEABILITY_CHECKSUM_FAILED);
}

// ---------------------------------------------------------------------------
// ASF2 table checksum.

HWX_STATUS _HwxCalculateEepromAsf2Checksum(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                           UINT32 ImageWords, UINT16 TableStart, UINT16* Checksum) {
  if (Checksum == nullptr || NvmSize(Handle, Image, ImageWords) < kAsf2ChecksumMinimumWords)
    return HWX_STATUS_INVALID_PARAMETER;
  // One running total covers the fixed range and then the table. The result is its negative, so
  // that total and checksum add up to 0 in 16 bits: a total of 0x1234 gives 0xEDCC.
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
  // The two unnamed parameters are ignored: the pointer is read from the fixed word 0xF8 whatever
  // the caller passes.
  const UINT32 size = NvmSize(Handle, Image, ImageWords);
  UINT16 pointer = 0;
  if (_HwxReadEepromBuffer16(Handle, kAsf2TablePointerWord, Image, ImageWords, &pointer) !=
      HWX_STATUS_SUCCESS)
    return HWX_STATUS_EEPROM_READ_FAILED;
  // The pointer is stored with its bytes swapped, so 0x0002 names word 0x0200. The reserved values
  // 0 and 0xFFFF are the same either way round, so they can be tested after the swap.
  const UINT16 table = Swap(pointer);
  if (const std::optional<HWX_STATUS> answer = NoAreaAnswer(table)) return *answer;
  // A table at 0x200 has its checksum at 0x200 + 92 = 0x25C. The 32-bit sum cannot wrap for a
  // table near the top of the 16-bit range.
  const UINT32 checksumWord = UINT32{table} + kAsf2TableWords;
  if (checksumWord > size) return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
  UINT16 checksum = 0;
  if (_HwxCalculateEepromAsf2Checksum(Handle, Image, ImageWords, table, &checksum) !=
      HWX_STATUS_SUCCESS)
    return HWX_STATUS_MANAGEABILITY_CRC_FAILED;
  // The words are swapped before they are summed, so the result is swapped back for storage:
  // 0xEDCC is kept as 0xCCED.
  const UINT16 expected = Swap(checksum);
  // The write's own status is returned here, unlike in FixOrCompare, which maps any failure to one
  // code.
  if (Fix) return _HwxWriteEepromBuffer16(Handle, checksumWord, Image, ImageWords, expected);
  UINT16 stored = 0;
  const HWX_STATUS status =
      _HwxReadEepromBuffer16(Handle, checksumWord, Image, ImageWords, &stored);
  if (status != HWX_STATUS_SUCCESS) return status;
  return stored == expected ? HWX_STATUS_SUCCESS : HWX_STATUS_ASF2_CHECKSUM_INVALID;
}

// ---------------------------------------------------------------------------
// ASF1 area CRC.

HWX_STATUS _HwxCalculateEepromAsf1Crc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                      UINT32 StartByte, UINT8* Crc) {
  if (Crc == nullptr || NvmSize(Handle, Image, ImageWords) < kAsf1MinimumWords)
    return HWX_STATUS_INVALID_PARAMETER;
  // The area is given in bytes although the NVM is read in words. Starting at byte 0x20 it covers
  // words 0x10 to 0xC7.
  const UINT32 end = StartByte + kAsf1AreaBytes;
  UINT8 crc = 0;
  for (UINT32 byte = StartByte; byte < end; byte += 2) {
    UINT16 word = 0;
    // Dividing by 2 drops the lowest bit, so the CRC starts with the low byte of a word and
    // StartByte should be even.
    const HWX_STATUS status = _HwxReadEepromBuffer16(Handle, byte / 2, Image, ImageWords, &word);
    if (status != HWX_STATUS_SUCCESS) return status;
    crc = CrcStep(crc, LowByte(word));
    // The length of 367 is odd, so the last word gives only its low byte. Its high byte lies
    // outside the area and must not enter the CRC.
    if (byte + 1 != end) crc = CrcStep(crc, HighByte(word));
  }
  *Crc = crc;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxEvaluateEepromAsf1Crc(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                     UINT32 CrcWord, UINT32 StartByte, BOOLEAN Fix) {
  UINT16 stored = 0;
  // The stored word is read first, and for a fix as well, because its low byte has to be
  // preserved.
  HWX_STATUS status = _HwxReadEepromBuffer16(Handle, CrcWord, Image, ImageWords, &stored);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT8 crc = 0;
  status = _HwxCalculateEepromAsf1Crc(Handle, Image, ImageWords, StartByte, &crc);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The CRC owns the high byte. With the low byte copied from the stored word, comparing whole
  // words below really compares the CRC alone, and a fix leaves the low byte as it was.
  const UINT16 expected = static_cast<UINT16>(crc << 8 | LowByte(stored));
  if (Fix) return _HwxWriteEepromBuffer16(Handle, CrcWord, Image, ImageWords, expected);
  return stored == expected ? HWX_STATUS_SUCCESS : HWX_STATUS_ASF1_CRC_INVALID;
}

// ---------------------------------------------------------------------------
// The size probe.

HWX_STATUS _HwxGenericDetectEepromSize(HWX_ADAPTER_STRUCTURE* Adapter, UINT32* SizeInWords) {
  HwxMaskedDebugPrint(kMaskProbeEntry, "Entering _HwxGenericDetectEepromSize\n");
  if (Adapter == nullptr || SizeInWords == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The structure pointer itself serves as the handle, so the probe can use the ordinary word
  // functions with their traces.
  HWX_ADAPTER_HANDLE handle = Adapter;
  // A reference, because each pass changes the adapter's own record. While the probe runs, that
  // field holds a trial size, so nothing else should rely on it.
  UINT32& recorded = Adapter->EepromInfo.SizeInWords;
  // Kept so that a failed probe can leave the record as it found it.
  const UINT32 before = recorded;
  UINT32 found = 0;
  bool reachedAny = false;
  HWX_STATUS unreachable = HWX_STATUS_SUCCESS;
  // Goes from the largest size down, because wrapping shows only when the candidate is at least as
  // large as the device.
  for (UINT32 pass = 0, candidate = kProbeLargestWords; pass < kProbePasses;
       ++pass, candidate /= 2) {
    recorded = candidate;
    bool reached = false;
    const HWX_STATUS status = ProbeCandidate(handle, candidate, &found, &reached);
    if (!reached) {
      // A word out of reach shows no aliasing: the candidate is passed over,
      // as the aliasing rule passes over a size whose end does not read back.
      unreachable = status;
      // The same result that ProbeCandidate gives when the marker does not read back: larger than
      // the candidate, so not accepted as a size.
      found = 2 * candidate;
      continue;
    }
    reachedAny = true;
    // The device was reached, so this is a real error and not a sign of a smaller size; trying on
    // would only write to a failing device.
    if (status != HWX_STATUS_SUCCESS) {
      recorded = before;
      return status;
    }
    // A found size up to the candidate means that the marker was seen and its extent is known.
    // Twice the candidate means that it was not seen, and the next smaller size is tried. For 1024
    // words that wrap, the first pass already ends the loop.
    if (candidate >= found) break;
  }
  // Not one candidate could be read, so there is no evidence for any size. The failure of the last
  // pass, at 128 words, is the answer.
  if (!reachedAny) {
    recorded = before;
    return unreachable;
  }
  // The result replaces the trial size in the record, where HwxGetEepromInfo finds it without
  // another query.
  recorded = found;
  *SizeInWords = found;
  return HWX_STATUS_SUCCESS;
}
