// The generic FIFO and EEPROM tests: five patterns written through the
// adapter's packet-buffer FIFO and read back, and the stored EEPROM
// checksum compared with the computed one.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"

namespace {

// One 16-bit half of a random pattern from one generator call.
UINT32 RandomHalf() {
  // For rand() values from 0 up to 2^31 - 1 the product, scaled back by 2^-31, lands in 0..65535,
  // the range of a 16-bit half. A value of 2^30 gives 65535 / 2 = 32767.5, which the cast
  // truncates to 32767.
  const float scaled = static_cast<float>(std::rand()) * 65535.0f;
  return static_cast<UINT32>(static_cast<double>(scaled) * 0x1p-31);
}

// The chipset parts whose packet-buffer ECC would hide the patterns.
constexpr std::array kEccOffFirst{HWX_MAC_TYPE_TAVI_VNQ_WKR, HWX_MAC_TYPE_TAVI_VNQ_WKS};

constexpr UINT16 kWriteTestWord = 0x30;  // the boot configuration word
constexpr UINT16 kWriteTestValue = 0xDEAD;
constexpr UINT32 kWriteSettleMilliseconds = 100;

// Writes the word, brings the checksum up to date, lets the part settle and
// reads the word back into *read; false when any step failed.
bool WriteWordAndChecksum(HWX_ADAPTER_HANDLE handle, UINT16 value, UINT16* read) {
  *read = 0;
  // The three results go into separate variables instead of one && chain, so a failed write still
  // refreshes the checksum and still reads the word back for the caller's log.
  const bool written = HwxWriteEeprom16(handle, kWriteTestWord, value) == HWX_STATUS_SUCCESS;
  const bool summed = HwxUpdateEepromChecksum(handle) == HWX_STATUS_SUCCESS;
  HwxDelayMilliseconds(kWriteSettleMilliseconds);
  const bool readBack = HwxReadEeprom16(handle, kWriteTestWord, read) == HWX_STATUS_SUCCESS;
  return written && summed && readBack;
}

bool StopRequested(const DIAX_STOP_FLAG* stopFlag) { return stopFlag != nullptr && *stopFlag == 1; }

// Writes the pattern to every dword and reads it back at once, a second time
// after a difference; false at the first dword that still differs.
bool PatternHolds(HWX_ADAPTER_HANDLE handle, UINT32 dwordCount, UINT32 pattern) {
  for (UINT32 dword = 0; dword < dwordCount; ++dword) {
    UINT32 value = 0;
    HwxWriteFifo32(handle, dword, pattern);
    HwxReadFifo32(handle, dword, &value);
    if (value == pattern) continue;
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "_DiaxFifoPatternTest: DWORD %d ReadValue 0x%08x but expected 0x%08x. "
                        "Rereading..\n",
                        dword, value, pattern);
    // Reads again without writing again: a disturbed read passes on the second look, while a wrong
    // value held in the buffer is read a second time and fails.
    HwxReadFifo32(handle, dword, &value);
    if (value == pattern) continue;
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "_DiaxFifoPatternTest: DWORD %d ReadValue 0x%08x but expected 0x%08x. "
                        "Failing..\n",
                        dword, value, pattern);
    return false;
  }
  return true;
}

}  // namespace

// The upper half is taken in its own statement so that the order of the two generator calls is
// fixed. Halves 0x1234 and 0xABCD give 0x1234ABCD; the shift binds tighter than the OR.
UINT32 _DiaxRandomPattern() {
  _DiaxSeedRandomNumberGenerator();
  const UINT32 upper = RandomHalf();
  return upper << 16 | RandomHalf();
}

HWX_STATUS _DiaxFifoPatternTest(DIAX_ADAPTER_NODE* node, UINT32 DwordCount,
                                DIAX_STOP_FLAG* StopFlag) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (std::ranges::find(kEccOffFirst, HwxGetMacType(handle)) != kEccOffFirst.end()) {
    const HWX_STATUS ecc = _HwxConfigureEcc(handle, FALSE);
    if (ecc != HWX_STATUS_SUCCESS) return ecc;
  }
  HWX_STATUS result = HWX_STATUS_SUCCESS;
  _DiaxSeedRandomNumberGenerator();
  // The stop flag is looked at between patterns, not inside one, so a stop takes effect after the
  // current pass over the buffer. A flag already set at entry leaves the result at success with no
  // pattern run.
  for (size_t i = 0; i < DIAX_TEST_PATTERNS.size() && !StopRequested(StopFlag); ++i) {
    const UINT32 pattern = i == DIAX_RANDOM_PATTERN ? _DiaxRandomPattern() : DIAX_TEST_PATTERNS[i];
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Running pattern test with pattern 0x%08x\n",
                        pattern);
    // A failure is recorded and the loop goes on, so the later patterns still run and a later pass
    // cannot clear the result.
    if (!PatternHolds(handle, DwordCount, pattern))
      result = _DiaxMakeCode(DIAX_FIFO_TEST_FAILED);
  }
  return result;
}

HWX_STATUS _DiaxGenericTestFifo(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* StopFlag) {
  _DiaxMakeCode(DIAX_FIFO_TEST_FAILED);
  const UINT32 bytes = HwxGetFifoSize(node->AdapterHandle);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Entering generic FIFO test.\n");
  // The patterns overwrite the packet buffer, so traffic is stopped first. The adapter is left
  // stopped, and the caller has to start it again before normal use.
  HwxStopAdapter(node->AdapterHandle);
  return _DiaxFifoPatternTest(node, bytes / 4, StopFlag);
}

HWX_STATUS _DiaxGenericTestEeprom(DIAX_ADAPTER_NODE* node, UINT16 ChecksumWord) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxStopAdapter(handle);
  UINT16 stored = 0;
  UINT16 computed = 0;
  HwxReadEeprom16(handle, ChecksumWord, &stored);
  HwxCalculateEepromChecksum(handle, &computed);
  if (stored != computed) return _DiaxMakeCode(DIAX_EEPROM_TEST_FAILED);
  const HWX_STATUS sizeWord = HwxVerifyEepromSizeWord(handle);
  // Not implemented counts as a pass, so a part without this check is judged by its checksum
  // alone.
  if (sizeWord == HWX_STATUS_SUCCESS || sizeWord == HWX_STATUS_NOT_IMPLEMENTED)
    return HWX_STATUS_SUCCESS;
  return _DiaxMakeCode(DIAX_EEPROM_UNCONFIGURED);
}

HWX_STATUS _DiaxTestNvmWordWrite(DIAX_ADAPTER_NODE* node) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (!DiaxAreIntrusiveTestsAllowed()) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                        "EEPROM write test skipped: tests that write the NVM are not allowed\n");
    return HWX_STATUS_NOT_IMPLEMENTED;
  }
  UINT16 saved = 0;
  if (HwxReadEeprom16(handle, kWriteTestWord, &saved) != HWX_STATUS_SUCCESS)
    return _DiaxMakeCode(DIAX_EEPROM_TEST_FAILED);

  HWX_STATUS result = HWX_STATUS_SUCCESS;
  UINT16 read = 0;
  if (!WriteWordAndChecksum(handle, kWriteTestValue, &read) || read != kWriteTestValue) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Eeprom write test failed. Wrote 0x%04x and read 0x%04x\n", kWriteTestValue,
                        read);
    // No return here: the saved word has to go back even when the test write failed.
    result = _DiaxMakeCode(DIAX_EEPROM_TEST_FAILED);
  }

  const bool restored = WriteWordAndChecksum(handle, saved, &read) && read == saved;
  // A failed restore skips the checksum validation. Either problem overrides the result of the
  // test write, since the part may now hold a wrong word.
  if (!restored || HwxValidateEepromChecksum(handle) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Eeprom write test failed. Wrote 0x%04x and read 0x%04x. Eeprom PXE word "
                        "0x%04x may be corrupted.\n",
                        saved, read, kWriteTestWord);
    return _DiaxMakeCode(DIAX_EEPROM_TEST_FAILED);
  }
  return result;
}
