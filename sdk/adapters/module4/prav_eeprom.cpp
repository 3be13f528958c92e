// The module-4 family's EEPROM: 1,024 words read and written one at a time
// through the command/data pair, found by a chain of section sizes.
#include "module4/prav_eeprom.h"

#include <algorithm>
#include <array>

#include "device_ops_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "module4/prav_binding.h"

namespace {

// Reads, writes and checks the EEPROM. A word access makes sure the section chain is known, checks
// the word against the size, starts a command and polls until its busy bit clears. The chain is
// worked out once and kept in the hardware record; signatures, the SW checksum and the MAC address
// are all found as offsets from its section starts. Image writes go word by word through the same
// path and finish with the checksum update.
constexpr UINT16 kWords = 1024;
// With 10 microseconds between polls, 100,000 polls give a command about one second before it
// times out.
constexpr UINT32 kBusyPolls = 100000;
constexpr UINT32 kBusyPollMicroseconds = 10;

// The signature word of each section, two letters low byte first.
constexpr std::array<UINT16, 5> kSignatures = {0x5746, 0x5753, 0x414D, 0x4F52, 0x464E};
// Three 16-bit words hold the six address bytes.
constexpr UINT32 kMacWords = 3;

void TraceEntry(const CHAR* function) { prav_trace_entry(HWX_DEBUG_MASK_EEPROM, function); }

// Starts a command and waits for its busy bit to clear.
HWX_STATUS RunCommand(HWX_ADAPTER_HANDLE handle, UINT32 command, UINT32 busy) {
  // The command carries the word number and the busy bit together, and the same register is then
  // polled for that bit to drop.
  prav_write_direct(handle, PRAV_EEPROM_COMMAND, command);
  if (prav_poll_direct(handle, PRAV_EEPROM_COMMAND, busy, 0,
                       {kBusyPolls, _HwxMicroseconds(kBusyPollMicroseconds),
                        HwxPollOrder::kWaitThenRead}))
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Eeprom command is in progress, Read Command: 0x%x\n",
                      command);
  return HWX_STATUS_TIMEOUT;
}

// The chain computed, and the word inside the EEPROM.
HWX_STATUS CheckWord(HWX_ADAPTER_HANDLE handle, UINT32 word) {
  // This must come first: it sets the word_size that the next line compares with.
  _HwxPravInitializeEepromInfo(handle);
  // Word 1023 is the last one accepted; 1024 is out of range.
  if (word < _HwxPravHw(handle)->eeprom.word_size) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_EEPROM, "Invalid word offset: 0x%x\n", word);
  return HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
}

// Returns a reference so that the chain code can fill in the start it looks up. Numbers outside 1
// to 4 fall through to FN, so public callers check the range beforehand.
UINT16& StartOf(prav_eeprom_info& eeprom, UINT32 section) {
  switch (section) {
    case PRAV_SECTION_FW: return eeprom.fw_section_start;
    case PRAV_SECTION_SW: return eeprom.sw_section_start;
    case PRAV_SECTION_MA: return eeprom.ma_section_start;
    case PRAV_SECTION_RO: return eeprom.ro_section_start;
    default: return eeprom.fn_section_start;
  }
}

}  // namespace

// Each step runs only if the one before succeeded, so Value keeps its old content on a bad word or
// a timeout.
HWX_STATUS _HwxPravReadEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 Word, UINT16* Value) {
  TraceEntry(__func__);
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS status = CheckWord(Handle, Word);
  if (status == HWX_STATUS_SUCCESS)
    status = RunCommand(Handle, Word | PRAV_EEPROM_READ_BUSY, PRAV_EEPROM_READ_BUSY);
  if (status == HWX_STATUS_SUCCESS)
    *Value = static_cast<UINT16>(prav_read_direct(Handle, PRAV_EEPROM_DATA) & PRAV_EEPROM_WORD_MASK);
  return status;
}

HWX_STATUS _HwxPravWriteEeprom16(HWX_ADAPTER_HANDLE Handle, UINT32 Word, UINT16 Value) {
  TraceEntry(__func__);
  HWX_STATUS status = CheckWord(Handle, Word);
  if (status != HWX_STATUS_SUCCESS) return status;
  // The data has to be in place before the command, since the command is what starts the write.
  prav_write_direct(Handle, PRAV_EEPROM_DATA, Value);
  status = RunCommand(Handle, Word | PRAV_EEPROM_WRITE_BUSY, PRAV_EEPROM_WRITE_BUSY);
  // The controller ends a write that did not land as it ends one that did:
  // the word read back tells them apart.
  UINT16 stored = 0;
  if (status == HWX_STATUS_SUCCESS) status = _HwxPravReadEeprom16(Handle, Word, &stored);
  if (status == HWX_STATUS_SUCCESS && stored != Value) return HWX_STATUS_EEPROM_WRITE_FAILURE;
  return status;
}

HWX_STATUS _HwxPravGetEepromSize(HWX_ADAPTER_HANDLE, UINT32* SizeInWords) {
  TraceEntry(__func__);
  *SizeInWords = kWords;
  return HWX_STATUS_SUCCESS;
}

// Each section's start follows from the one before: its size word (size in
// units of 4 words in the low byte, further copies in the high byte). The
// FN start counts RO once and the sizes of FW, SW and MA once more, as the
// chain is laid out. A word that cannot be read leaves the last one read in
// use; the starts are 16-bit and wrap.
HWX_STATUS _HwxPravInitializeEepromInfo(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  prav_eeprom_info& eeprom = _HwxPravHw(Handle)->eeprom;
  // The type doubles as the mark that the chain has been computed, so later calls return here.
  if (eeprom.type != prav_eeprom_uninitialized) return HWX_STATUS_SUCCESS;
  // Type and size are set before the first read: a word read goes through CheckWord, which calls
  // this function again, and it must then return at once with a usable size.
  eeprom.type = prav_eeprom_spi;
  eeprom.word_size = kWords;
  UINT16 word = 0;
  const auto read = [&](UINT32 at) {
    hwxdev::HwxReadEeprom16(Handle, at, &word);
    return word;
  };
  // For a size word of 0x0110, size gives 4 * 0x10 = 64 words and copies gives 1 + 1 = 2, so the
  // section takes up 128 words.
  const auto size = [](UINT16 sizeWord) {
    return static_cast<UINT16>(4 * (sizeWord & PRAV_SECTION_SIZE_UNITS));
  };
  const auto copies = [](UINT16 sizeWord) {
    return static_cast<UINT16>((sizeWord >> PRAV_SECTION_COPIES_SHIFT) + 1);
  };
  // A start that is already nonzero is kept, here and for the later sections.
  if (eeprom.fw_section_start == 0) {
    const UINT16 first = read(PRAV_EEPROM_FIRST_SECTION_WORD);
    UINT16 units = first & PRAV_EEPROM_FIRST_SECTION;
    if (first & PRAV_EEPROM_FIRST_SECTION_DOUBLED) units = static_cast<UINT16>(2 * units);
    // For example, 8 units put FW at word 33, or at word 65 when the doubling flag is set.
    eeprom.fw_section_start = static_cast<UINT16>(4 * units + 1);
  }
  UINT16 total = 0;
  UINT16 previous = eeprom.fw_section_start;
  // Each pass reads the size word of the previous section to place the next one. With FW at 33 and
  // size words 0x0110, 0x0004 and 0x0008 for FW, SW and MA, SW starts at 33 + 128 = 161, MA at 161
  // + 16 = 177 and RO at 177 + 32 = 209.
  for (const UINT32 section : {PRAV_SECTION_SW, PRAV_SECTION_MA, PRAV_SECTION_RO}) {
    // The size word is read even when the next start is already known, because the total below
    // needs it.
    const UINT16 sizeWord = read(previous + PRAV_SECTION_SIZE_WORD);
    UINT16& start = StartOf(eeprom, section);
    if (start == 0) start = static_cast<UINT16>(previous + size(sizeWord) * copies(sizeWord));
    // One copy of each section is counted here, whatever its number of copies.
    total = static_cast<UINT16>(total + size(sizeWord));
    previous = start;
  }
  // Continuing the example, total is 64 + 16 + 32 = 112; an RO size word of 0x0004 adds 16, so FN
  // starts at 209 + 16 + 112 = 337.
  if (eeprom.fn_section_start == 0)
    eeprom.fn_section_start =
        static_cast<UINT16>(previous + size(read(previous + PRAV_SECTION_SIZE_WORD)) + total);
  return HWX_STATUS_SUCCESS;
}

UINT16 _HwxPravGetEepromSectionStartOffset(HWX_ADAPTER_HANDLE Handle, UINT32 Section) {
  TraceEntry(__func__);
  // Returns 0 for a number that names no section, without touching the device.
  if (Section < PRAV_SECTION_FW || Section > PRAV_SECTION_FN) return 0;
  _HwxPravInitializeEepromInfo(Handle);
  return StartOf(_HwxPravHw(Handle)->eeprom, Section);
}

HWX_STATUS _HwxPravVerifyEepromSignature(HWX_ADAPTER_HANDLE Handle, UINT32 Section) {
  TraceEntry(__func__);
  // A number outside the five sections has no signature to compare and counts as a success.
  if (Section < PRAV_SECTION_FW || Section > PRAV_SECTION_FN) return HWX_STATUS_SUCCESS;
  // Starting from 0 makes a failed read end as a bad image, since none of the expected signatures
  // is 0.
  UINT16 signature = 0;
  _HwxPravReadEeprom16(
      Handle, _HwxPravGetEepromSectionStartOffset(Handle, Section) + PRAV_SECTION_SIGNATURE_WORD,
      &signature);
  // Sections count from 1 and the table from 0, so SW (2) uses entry 1.
  return signature == kSignatures[Section - 1] ? HWX_STATUS_SUCCESS : HWX_STATUS_EEPROM_IMAGE_BAD;
}

// Adds up the SW section's words from its start to just before its checksum word, modulo 65,536:
// 0xFFFF plus 2 gives 1. A failed read ends the loop, and Checksum then receives the sum so far,
// so callers must look at the status before using it.
HWX_STATUS _HwxPravCalculateEepromSwChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum) {
  TraceEntry(__func__);
  const UINT32 sw = _HwxPravGetEepromSectionStartOffset(Handle, PRAV_SECTION_SW);
  UINT16 sum = 0;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 word = sw; word < sw + PRAV_SW_CHECKSUM_WORD && status == HWX_STATUS_SUCCESS;
       ++word) {
    UINT16 value = 0;
    status = _HwxPravReadEeprom16(Handle, word, &value);
    if (status == HWX_STATUS_SUCCESS) sum = static_cast<UINT16>(sum + value);
  }
  if (Checksum != nullptr) *Checksum = sum;
  return status;
}

HWX_STATUS _HwxPravVerifyEepromSwChecksum(HWX_ADAPTER_HANDLE Handle) {
  // The trace prints this fixed name, not the function's own, which matters when searching a log.
  prav_trace_entry(HWX_DEBUG_MASK_EEPROM, "_HwxPravVerifyEepromChecksum");
  UINT16 word = 0;
  // Word 0 serves as a probe: an EEPROM that cannot be read gets its own status here, apart from a
  // checksum mismatch.
  if (_HwxPravReadEeprom16(Handle, 0, &word) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_EEPROM_READ_FAILED;
  UINT16 sum = 0;
  HWX_STATUS status = hwxdev::HwxCalculateEepromChecksum(Handle, &sum);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 stored = 0;
  status = _HwxPravReadEeprom16(
      Handle, _HwxPravGetEepromSectionStartOffset(Handle, PRAV_SECTION_SW) + PRAV_SW_CHECKSUM_WORD,
      &stored);
  if (status != HWX_STATUS_SUCCESS) return status;
  return stored == sum ? HWX_STATUS_SUCCESS : HWX_STATUS_MANAGEABILITY_CRC_FAILED;
}

HWX_STATUS _HwxPravUpdateEepromSwSignature(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  return _HwxPravWriteEeprom16(
      Handle,
      _HwxPravGetEepromSectionStartOffset(Handle, PRAV_SECTION_SW) + PRAV_SECTION_SIGNATURE_WORD,
      kSignatures[PRAV_SECTION_SW - 1]);
}

HWX_STATUS _HwxPravUpdateEepromSwChecksum(HWX_ADAPTER_HANDLE Handle) {
  TraceEntry(__func__);
  // The signature is written before the sum is taken, so that the sum is computed over the section
  // as it will stand.
  _HwxPravUpdateEepromSwSignature(Handle);
  UINT16 word = 0;
  // The same probe of word 0 as in the verification, but the read's own status is passed on.
  HWX_STATUS status = _HwxPravReadEeprom16(Handle, 0, &word);
  if (status != HWX_STATUS_SUCCESS) return status;
  UINT16 sum = 0;
  status = hwxdev::HwxCalculateEepromChecksum(Handle, &sum);
  if (status != HWX_STATUS_SUCCESS) return status;
  return _HwxPravWriteEeprom16(
      Handle, _HwxPravGetEepromSectionStartOffset(Handle, PRAV_SECTION_SW) + PRAV_SW_CHECKSUM_WORD,
      sum);
}

// Byte 2i is the high byte of word SW + 5 + i; a port other than 0 adds its
// number to byte 5 (no carry).
HWX_STATUS _HwxPravReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress) {
  TraceEntry(__func__);
  if (MacAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Without a valid SW signature, the words at the address offset could be anything, so none is
  // reported as a MAC address.
  if (_HwxPravVerifyEepromSignature(Handle, PRAV_SECTION_SW) != HWX_STATUS_SUCCESS)
    return HWX_STATUS_EEPROM_IMAGE_BAD;
  const UINT32 sw = _HwxPravGetEepromSectionStartOffset(Handle, PRAV_SECTION_SW);
  // Collected locally, so that the caller's six bytes change only after all three words have been
  // read.
  std::array<UINT8, 6> address{};
  for (UINT32 pair = 0; pair < kMacWords; ++pair) {
    UINT16 word = 0;
    const HWX_STATUS status = _HwxPravReadEeprom16(Handle, sw + PRAV_SW_MAC_WORD + pair, &word);
    if (status != HWX_STATUS_SUCCESS) return status;
    address[2 * pair] = static_cast<UINT8>(word >> 8);
    address[2 * pair + 1] = static_cast<UINT8>(word);
  }
  // On port 1 a last byte of 0x10 becomes 0x11, while 0xFF wraps to 0x00 and byte 4 stays as it
  // is.
  address[5] = static_cast<UINT8>(address[5] + _HwxPravHw(Handle)->lan_id);
  std::copy(address.begin(), address.end(), MacAddress);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxPravWriteMacAddressToEeprom(HWX_ADAPTER_HANDLE Handle, HWX_MAC_ADDRESS_TYPE Type,
                                           UINT8* MacAddress) {
  TraceEntry(__func__);
  // Only the LAN address is handled; other address types are refused before the device is touched.
  if (Type != HWX_MAC_ADDRESS_LAN) return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  if (MacAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Only the three address words are written here, high byte first; the SW checksum is updated
  // separately.
  const UINT32 sw = _HwxPravGetEepromSectionStartOffset(Handle, PRAV_SECTION_SW);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 pair = 0; pair < kMacWords; ++pair)
    status = _HwxPravWriteEeprom16(
        Handle, sw + PRAV_SW_MAC_WORD + pair,
        static_cast<UINT16>(MacAddress[2 * pair] << 8 | MacAddress[2 * pair + 1]));
  return status;
}

HWX_STATUS _HwxPravWriteMacAddressToImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                          UINT32 ImageWords) {
  TraceEntry(__func__);
  const UINT32 first =
      _HwxPravGetEepromSectionStartOffset(Handle, PRAV_SECTION_SW) + PRAV_SW_MAC_WORD;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // With SW at 161 the address words are 166 to 168. An image of 167 words receives only word 166,
  // and one of 166 words or fewer is left unchanged, with success returned.
  for (UINT32 word = first; word < first + kMacWords && word < ImageWords; ++word) {
    status = _HwxPravReadEeprom16(Handle, word, &Image[word]);
    if (status != HWX_STATUS_SUCCESS) break;
  }
  return status;
}

HWX_STATUS _HwxPravWriteEepromImage(HWX_ADAPTER_HANDLE Handle, UINT16* Image, UINT32 ImageWords,
                                    BOOLEAN WriteMacAddress, UINT16* CurrentContents) {
  TraceEntry(__func__);
  if (Image == nullptr) return HWX_STATUS_EEPROM_IMAGE_BAD;
  // When the device is to keep its address, its own words are patched into the caller's Image
  // first, so the buffer passed in is modified.
  if (!WriteMacAddress) _HwxPravWriteMacAddressToImage(Handle, Image, ImageWords);
  // Words of the image beyond the EEPROM's size are ignored.
  const UINT32 words = std::min<UINT32>(kWords, ImageWords);
  for (UINT32 word = 0; word < words; ++word) {
    // CurrentContents is optional and saves writes of words that already match. When given, it
    // must hold at least as many words as are written and reflect what the device contains, since
    // a match is trusted without a read.
    if (CurrentContents != nullptr && CurrentContents[word] == Image[word]) continue;
    // A word that does not take ends the write: the checksum of an image
    // that is not all there is not written.
    const HWX_STATUS status = _HwxPravWriteEeprom16(Handle, word, Image[word]);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  // The checksum comes last, once every word is in place.
  return hwxdev::HwxUpdateEepromChecksum(Handle);
}

HWX_STATUS _HwxPravWriteEepromImageToBuffer(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                            UINT32 ImageWords, BOOLEAN WriteMacAddress,
                                            UINT16* Buffer, UINT32 BufferWords) {
  // Prepares in memory the image that a write would use, without writing to the EEPROM. The device
  // is read only when its own MAC address is to be kept, and Image is then changed as well.
  TraceEntry(__func__);
  if (Handle == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (Image == nullptr || Buffer == nullptr) return HWX_STATUS_EEPROM_IMAGE_BAD;
  if (!WriteMacAddress) _HwxPravWriteMacAddressToImage(Handle, Image, ImageWords);
  // The shorter length wins; Buffer words beyond the image keep their content.
  std::copy_n(Image, std::min(ImageWords, BufferWords), Buffer);
  return HWX_STATUS_SUCCESS;
}
