// The 10G family's non-traffic hardware tests: the EEPROM test with its
// write-back test, the shadow-RAM commit test, the NVM-autoload check, the
// packet-memory tests (patterns, memory shorts, ECC), the fan-failure test
// and the hardware-alarm check.
#include <array>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "merx/merx_d.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_devices.h"
#include "module3/merx_eeprom.h"
#include "module3/merx_i.h"
#include "module3/merx_phy.h"
#include "module3/merx_regs.h"
#include "module3/merx_t314.h"
#include "module3/merx_t315.h"
#include "module3/module3.h"

namespace {

// The read's status is not passed on. The value starts at 0, so it is defined even if the read
// stores nothing.
UINT32 ReadRegister(HWX_ADAPTER_HANDLE handle, UINT32 offset) {
  UINT32 value = 0;
  HwxReadMacRegister32(handle, offset, &value);
  return value;
}

// ---------------------------------------------------------------------------
// EEPROM.

constexpr UINT16 kSignatureWord = 0;
constexpr UINT16 kSignatureMask = 0xC0;
// A word of 0x004A masks to 0x40 and passes, while an erased word of 0xFFFF masks to 0xC0 and is
// refused.
constexpr UINT16 kSignatureValid = 0x40;  // bits 7:6 = 01
constexpr UINT32 kEecPresentRereadMicroseconds = 100;

// Word 0's signature bits and the hardware's present bit (read again after
// a while when clear: the other port may be in its autoload); the status of
// the first that fails.
HWX_STATUS CheckEepromConfiguration(HWX_ADAPTER_HANDLE handle) {
  UINT16 signature = 0;
  if (HwxReadEeprom16(handle, kSignatureWord, &signature) != HWX_STATUS_SUCCESS)
    return _DiaxMakeCode(DIAX_EEPROM_TEST_FAILED);
  // A readable word with the wrong signature gives the unconfigured code, so callers can tell it
  // from a failed read, which gives the plain test failure.
  if ((signature & kSignatureMask) != kSignatureValid)
    return _DiaxMakeCode(DIAX_EEPROM_UNCONFIGURED);
  // The register's offset comes from the adapter's own table, so the same check serves MAC types
  // that keep it in different places.
  const UINT32 eec = _HwxMerxHw(handle)->mvals[MERX_MVALS_EEC];
  if ((ReadRegister(handle, eec) & MERX_EEC_PRES) != 0) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                      "Hardware does not believe EEPROM is present/valid in EEC bit 8.\n");
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                      "Delaying and rereading the EEC register again in case other port is in "
                      "EEPROM autoload.\n");
  // There is one second chance only: if the bit is still clear after this wait, the test fails.
  HwxDelayMicroseconds(kEecPresentRereadMicroseconds);
  if ((ReadRegister(handle, eec) & MERX_EEC_PRES) != 0) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                      "Hardware does not believe EEPROM is present/valid in EEC bit 8. Failing "
                      "test\n");
  return _DiaxMakeCode(DIAX_EEPROM_TEST_FAILED);
}

// ---------------------------------------------------------------------------
// Shadow RAM.

bool ThirdGeneration(HWX_ADAPTER_HANDLE handle) {
  // This relies on the order of the MAC type enumeration: T315 and every type numbered after it
  // count as third generation. A new type has to be placed accordingly.
  return handle->HwxMacType >= HWX_MAC_TYPE_MERX_T315;
}

bool ShadowBank(HWX_ADAPTER_HANDLE handle) {
  // The bit tells which of two banks is current. The shadow-RAM test compares its value before and
  // after a commit and attaches no meaning to either state.
  return (ReadRegister(handle, _HwxMerxHw(handle)->mvals[MERX_MVALS_EEC]) & MERX_EEC_SEC1VAL) != 0;
}

MERX_STATUS Commit(HWX_ADAPTER_HANDLE handle) {
  merx_hw* hw = _HwxMerxHw(handle);
  // The commit routine must match the generation, by the same split that ReadyForCommits uses.
  return ThirdGeneration(handle) ? merx_update_flash_T315(hw) : merx_update_flash_T314(hw);
}

// The copper generation's previous commit has ended; the third
// generation's firmware is valid.
bool ReadyForCommits(HWX_ADAPTER_HANDLE handle) {
  if (!ThirdGeneration(handle)) {
    // A commit still under way would disturb the ones the test is about to make, so its end is
    // awaited first.
    if (merx_poll_flash_update_done_T314(_HwxMerxHw(handle)) == MERX_SUCCESS) return true;
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Shadow RAM test failed: Previous ShadowRAM commit failed!\n");
    return false;
  }
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Shadow RAM test: Verifying firmware status.");
  // Starting from invalid means that only a successful query which also reports valid firmware
  // lets the test go on.
  HWX_FIRMWARE_STATUS firmware = HWX_FIRMWARE_INVALID;
  if (HwxGetFirmwareStatus(handle, &firmware) == HWX_STATUS_SUCCESS &&
      firmware == HWX_FIRMWARE_VALID)
    return true;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                      "Shadow RAM test failed: Flash not present or not valid!\n");
  return false;
}

// ---------------------------------------------------------------------------
// NVM autoload.

constexpr UINT32 kAutoloadFwsmMask = 0x0DF88040;
// The count must match exactly, so 0 fails as much as 2 does.
constexpr UINT32 kAutoloadResetCount = 1;

// ---------------------------------------------------------------------------
// Packet memory.

constexpr UINT32 kShortsBitStep = 4;
constexpr UINT32 kBitsPerDword = 32;
// The ECC test samples one dword in eight, at offsets 0, 8, 16 and so on.
constexpr UINT32 kEccDwordStep = 8;
constexpr UINT32 kEccSettleMicroseconds = 2;

// The FIFO calls take dword offsets while the size is divided down from bytes: 0x80000 bytes give
// 0x20000 dwords.
UINT32 FifoDwords(HWX_ADAPTER_HANDLE handle) { return HwxGetFifoSize(handle) / 4; }

UINT32 ReadFifo(HWX_ADAPTER_HANDLE handle, UINT32 dword) {
  UINT32 value = 0;
  HwxReadFifo32(handle, dword, &value);
  return value;
}

// Both packet buffers' ECC registers at once.
void SetEcc(HWX_ADAPTER_HANDLE handle, UINT32 value) {
  HwxWriteMacRegister32(handle, MERX_RXPB_ECC, value);
  HwxWriteMacRegister32(handle, MERX_TXPB_ECC, value);
}

// The dword as it reads with the ECC registers at value, a moment after
// they were set.
UINT32 ReadWithEcc(HWX_ADAPTER_HANDLE handle, UINT32 dword, UINT32 value) {
  // The order matters: the registers are set, given time to settle, and only then is the dword
  // read. They keep this value on return, so the next access runs under it unless it sets them
  // again.
  SetEcc(handle, value);
  HwxDelayMicroseconds(kEccSettleMicroseconds);
  return ReadFifo(handle, dword);
}

// ---------------------------------------------------------------------------
// Alarms.

bool FanCooled(const merx_hw& hw) { return hw.device_id == DIAX_MERX_FAN_COOLED_DEVICE_ID; }

// The fan's alarm: SDP1's level, read with the pin an input.
constexpr UINT32 kFanFailed = MERX_ESDP_SDP1;
// A set bit makes the pin an output, and clearing it makes the pin an input.
constexpr UINT32 kFanPinOutput = MERX_ESDP_SDP1_DIR;

}  // namespace

// ---------------------------------------------------------------------------

HWX_STATUS _DiaxMerxTestEeprom(DIAX_ADAPTER_NODE* node) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  UINT32 words = 0;
  HwxGetEepromSize(handle, &words);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Verifying EEPROM Checksum\n");
  const BOOLEAN checksum = _HwxMerxVerifyEepromChecksum(handle);
  // This runs before the checksum verdict is acted on, so it happens for a bad checksum as well.
  // Its result plays no part in the answer.
  HwxValidateManageabilityCrcs(handle, nullptr, 0);
  if (!checksum) return _DiaxMakeCode(DIAX_EEPROM_TEST_FAILED);

  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "EEPROM Checksum check passed\n");
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                      "Validating EEPROM size word and signature where applicable\n");
  HWX_STATUS result = HwxVerifyEepromSizeWord(handle);
  // A part without a size word to verify answers not implemented, which counts as a pass here and
  // leads on to the signature check.
  if (result == HWX_STATUS_SUCCESS || result == HWX_STATUS_NOT_IMPLEMENTED) {
    result = CheckEepromConfiguration(handle);
  } else {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "EEPROM configuration check failed (size word failed)\n");
    result = _DiaxMakeCode(DIAX_EEPROM_UNCONFIGURED);
  }

  // The information is fetched before the earlier result is returned, so failing to get it
  // replaces even an unconfigured result with the plain test failure.
  const HWX_EEPROM_INFORMATION* info = HwxGetEepromInfo(handle);
  if (info == nullptr) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Failed to read EEPROM info\n");
    return _DiaxMakeCode(DIAX_EEPROM_TEST_FAILED);
  }
  // Only an emulated EEPROM that has passed every check so far goes on to the write test, so
  // nothing is written to one already found bad.
  if (result != HWX_STATUS_SUCCESS || info->Type != HWX_EEPROM_EMULATED) return result;
  // The write-back step is skipped while tests that write the NVM are not
  // allowed; the checks before it stand as the test's answer.
  result = _DiaxMerxTestEepromWrite(node);
  return result == HWX_STATUS_NOT_IMPLEMENTED ? HWX_STATUS_SUCCESS : result;
}

HWX_STATUS _DiaxMerxTestEepromWrite(DIAX_ADAPTER_NODE* node) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_ENTRY,
                      "Entering _DiaxMerxTestEepromWrite to test EEPROM writes for PXD\n");
  // A not-implemented answer is passed through unchanged. The EEPROM test turns it into success,
  // but a direct caller sees it as it is.
  return _DiaxTestNvmWordWrite(node);
}

// Two commits are made so that the banks swap and swap back: starting at bank 0, the current bank
// should go to 1 and return to 0. Only a commit that reports failure fails the test; an unexpected
// bank is merely logged.
HWX_STATUS _DiaxT314TestShadowRam(DIAX_ADAPTER_NODE* node) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (!ReadyForCommits(handle)) return _DiaxMakeCode(DIAX_FLASH_TEST_FAILED);

  // The starting bank has to be read before the first commit, since both later checks compare with
  // it.
  const bool bank = ShadowBank(handle);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                      "Shadow RAM test: Commiting Shadow RAM for the first time.\n");
  if (Commit(handle) != MERX_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Shadow RAM test failed: First Shadow RAM commit failed!\n");
    return _DiaxMakeCode(DIAX_FLASH_TEST_FAILED);
  }
  if (ShadowBank(handle) == bank)
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Shadow RAM test warning: Shadow RAM bank haven't changed for first "
                        "commit!\n");

  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                      "Shadow RAM test: Commiting Shadow RAM for the second time.\n");
  if (Commit(handle) != MERX_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Shadow RAM test failed: Second Shadow RAM commit failed!\n");
    return _DiaxMakeCode(DIAX_FLASH_TEST_FAILED);
  }
  // Two swaps end where they began, so here a difference from the starting bank is the unexpected
  // case, the reverse of the check after the first commit.
  if (ShadowBank(handle) != bank)
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Shadow RAM test warning: Shadow RAM bank haven't changed for second "
                        "commit!\n");
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxT315emVerifyNvmAutoload(DIAX_ADAPTER_NODE* node, void*) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // This is an exact match, so the other third-generation types are answered as not supported.
  if (handle->HwxMacType != HWX_MAC_TYPE_MERX_T315EM_X)
    return _DiaxMakeCode(DIAX_TEST_NOT_SUPPORTED);
  // The flag lets both registers be read and logged before the answer, so one run shows every
  // mismatch.
  bool loaded = true;
  const UINT32 fwsm = ReadRegister(handle, _HwxMerxHw(handle)->mvals[MERX_MVALS_FWSM]);
  // Within the mask the firmware-valid bit must be the only one set. A clear valid bit fails, and
  // so does any other masked bit that is set; bits outside the mask are ignored.
  if ((fwsm & kAutoloadFwsmMask) != MERX_FWSM_FW_VALID) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "FWSM register autoload failed! Read: 0x%08x!\n", fwsm);
    loaded = false;
  }
  const UINT32 resets = ReadRegister(handle, MERX_FWRESETCNT);
  if (resets != kAutoloadResetCount) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "FWRESETCNT register autoload failed! Expected 1, Read: 0x%08x!\n", resets);
    loaded = false;
  }
  return loaded ? HWX_STATUS_SUCCESS : _DiaxMakeCode(DIAX_REGISTER_TEST_FAILED);
}

// The first failing test ends the sequence and gives the answer. The later tests are then left
// out, including the adapter reset with which the ECC test begins.
HWX_STATUS _DiaxMerxTestFifo(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* StopFlag) {
  HWX_STATUS status = _DiaxGenericTestFifo(node, StopFlag);
  if (status == HWX_STATUS_SUCCESS) status = _DiaxMerxTestMemoryShorts(node, StopFlag);
  if (status == HWX_STATUS_SUCCESS) status = _DiaxMerxTestEcc(node, StopFlag);
  return status;
}

// Each dword takes eight patterns, 0x1, 0x10 and on up to 0x10000000, and each is read back before
// the next is written. The memory's former contents are lost. The stop flag is not consulted, so a
// good memory is always tested to its end.
HWX_STATUS _DiaxMerxTestMemoryShorts(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG*) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                      "Starting memory shorts test. Writing 0x1, 0x10, 0x100 etc to each memory "
                      "DWORD and reading it back.\n");
  HWX_STATUS result = HWX_STATUS_SUCCESS;
  const UINT32 dwords = FifoDwords(handle);
  for (UINT32 dword = 0; dword < dwords && result == HWX_STATUS_SUCCESS; ++dword) {
    for (UINT32 bit = 0; bit < kBitsPerDword; bit += kShortsBitStep) {
      const UINT32 expected = 1u << bit;
      HwxWriteFifo32(handle, dword, expected);
      const UINT32 value = ReadFifo(handle, dword);
      if (value == expected) continue;
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                          " Error: Expected 0x%08x but read 0x%08X from DWORD offset %d in FIFO\n",
                          expected, value, dword);
      // The break leaves only the bit loop; the failure code then ends the dword loop through its
      // condition, so the first bad dword is the only one logged.
      result = _DiaxMakeCode(DIAX_FIFO_TEST_FAILED);
      break;
    }
  }
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Completed memory shorts test\n");
  return result;
}

HWX_STATUS _DiaxMerxTestEcc(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG*) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // The reset comes before the MAC type check, so parts that skip the ECC test are reset too.
  HwxResetAdapter(handle);
  // This also relies on the enumeration's order: T311 and everything numbered before it pass
  // without being tested.
  if (handle->HwxMacType <= HWX_MAC_TYPE_MERX_T311) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Starting ECC test.\n");
  const UINT32 dwords = FifoDwords(handle);
  for (UINT32 dword = 0; dword < dwords; dword += kEccDwordStep) {
    // The 1 has to be written with the registers at 0. The two reads that follow look at this same
    // stored dword, first with the registers at 1 and then at 0.
    SetEcc(handle, 0);
    HwxWriteFifo32(handle, dword, 1);
    UINT32 value = ReadWithEcc(handle, dword, 1);
    // With ECC on, the lone set bit must be corrected away, so 0 is the right answer and the
    // stored 1 is the error.
    if (value != 0) {
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                          " Error (ECC on): Expected 0 but read 0x%08X from DWORD offset %d in "
                          "FIFO\n",
                          value, dword);
      return _DiaxMakeCode(DIAX_FIFO_TEST_FAILED);
    }
    // Reading the 1 back with the registers at 0 proves that the bit really was stored, so the 0
    // before it came from the correction and not from a lost write.
    value = ReadWithEcc(handle, dword, 0);
    if (value != 1) {
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                          " Error (ECC on): Expected 1 but read 0x%08X from DWORD offset %d in "
                          "FIFO\n",
                          value, dword);
      return _DiaxMakeCode(DIAX_FIFO_TEST_FAILED);
    }
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxMerxTestFanFailure(DIAX_ADAPTER_NODE* node) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const merx_hw& hw = *_HwxMerxHw(handle);
  // Both conditions must hold, the PHY type and the fan-cooled device ID. Any other adapter
  // answers not implemented rather than success.
  if (hw.phy.type != merx_phy_tn || !FanCooled(hw)) return HWX_STATUS_NOT_IMPLEMENTED;
  UINT32 sdp = ReadRegister(handle, MERX_ESDP);
  // While the pin is an output its level is not the fan's signal. It is turned into an input, and
  // the register is read again because the first value is stale. The pin stays an input
  // afterwards.
  if ((sdp & kFanPinOutput) != 0) {
    HwxWriteMacRegister32(handle, MERX_ESDP, sdp & ~kFanPinOutput);
    sdp = ReadRegister(handle, MERX_ESDP);
  }
  // A high level means that the fan has failed.
  return (sdp & kFanFailed) != 0 ? _DiaxMakeCode(DIAX_FAN_FAILED) : HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxMerxCheckHwAlarm(DIAX_ADAPTER_NODE* node, void*) {
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  merx_hw* hw = _HwxMerxHw(handle);
  switch (hw->phy.type) {
    case merx_phy_tn:
      // Fan-cooled adapters are judged by the fan alone and never reach the temperature check
      // below.
      if (FanCooled(*hw)) return DiaxTestFanFailure(node);
      if (!merx_device_has_flag(hw->device_id, MERX_DEVICE_COPPER_OVERTEMP_CHECK))
        return HWX_STATUS_NOT_IMPLEMENTED;
      // Any status other than success counts as overheated, whatever the reason for it.
      return merx_tn_check_overtemp(hw) != MERX_SUCCESS ? _DiaxMakeCode(DIAX_ADAPTER_OVERHEATED)
                                                        : HWX_STATUS_SUCCESS;
    case merx_phy_aq:
    case merx_phy_fw: {
      BOOLEAN overheated = FALSE;
      // An alarm needs both a successful check and a reported overheating. Everything else, a cool
      // adapter included, gives not implemented, so callers must not take that answer for a
      // failure.
      if (HwxCheckOverheating(handle, &overheated) == HWX_STATUS_SUCCESS && overheated)
        return _DiaxMakeCode(DIAX_ADAPTER_OVERHEATED);
      return HWX_STATUS_NOT_IMPLEMENTED;
    }
    default:
      return HWX_STATUS_NOT_IMPLEMENTED;
  }
}
