// The 40G family's non-traffic hardware tests: the register test in its
// three stages (mapped registers, the same list through firmware, the PHY
// rows), the NVM test and the shadow-RAM commit test.
#include <algorithm>
#include <array>
#include <vector>

#include "dalv/dalv_d.h"
#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_aq_debug.h"
#include "module5/dalv_devices.h"
#include "module5/dalv_diag.h"
#include "module5/dalv_i.h"
#include "module5/dalv_phy_i.h"

namespace {

constexpr UINT32 kProgress = DIAX_DEBUG_MASK_TEST;       // 0x100000
constexpr UINT32 kStageFailure = HWX_DEBUG_MASK_RESOURCES;  // 0x800000

HWX_STATUS RegisterTestFailed() { return _DiaxMakeCode(DIAX_REGISTER_TEST_FAILED); }

void StopAdapter(HWX_ADAPTER_HANDLE handle) {
  HwxMaskedDebugPrint(kProgress, "Stopping the adapter\n");
  HwxStopAdapter(handle);
}

// ---------------------------------------------------------------------------
// The firmware path.

constexpr std::array<UINT32, 4> kAqPatterns = {0x5A5A5A5A, 0xA5A5A5A5, 0x00000000, 0xFFFFFFFF};
// The rows whose count is the function's transmit queue count, and those
// whose count is its MSI-X vector count less the PF's own vector.
constexpr UINT32 kTxQueueRow = 0x104000;
constexpr std::array<UINT32, 5> kVectorRows = {0x30000, 0x30800, 0x31000, 0x3C000, 0x3A000};

// The list with this function's counts: a copy, so that counts set for one
// adapter never reach another adapter's run.
auto ListForFunction(const dalv_hw& hw) {
  auto list = dalv_reg_list;
  const dalv_hw_capabilities& caps = hw.func_caps;
  for (dalv_diag_reg_test_info& row : list) {
    if (row.offset == kTxQueueRow && caps.num_tx_qp != 0) row.elements = caps.num_tx_qp;
    const bool vectorRow =
        std::find(kVectorRows.begin(), kVectorRows.end(), row.offset) != kVectorRows.end();
    if (vectorRow && caps.num_msix_vectors != 0) row.elements = caps.num_msix_vectors - 1;
  }
  return list;
}

// Every pattern written through firmware at the port's register and read
// back; the port's register gets its saved value back, so the test leaves
// no register changed (the element's own offset is another port's).
bool ElementHolds(HWX_ADAPTER_HANDLE handle, dalv_hw* hw, UINT32 reg, UINT32 mask) {
  const UINT32 target = reg + 4 * hw->port;
  UINT32 saved = 0;
  HwxReadMacRegister32(handle, target, &saved);
  bool holds = true;
  for (const UINT32 pattern : kAqPatterns) {
    UINT64 read = 0;
    holds = dalv_aq_debug_write_register(hw, target, pattern & mask, nullptr) == DALV_SUCCESS &&
            dalv_aq_debug_read_register(hw, target, &read, nullptr) == DALV_SUCCESS &&
            (static_cast<UINT32>(read) & mask) == (pattern & mask);
    if (!holds) break;
  }
  dalv_aq_debug_write_register(hw, target, saved, nullptr);
  return holds;
}

// ---------------------------------------------------------------------------
// The PHY rows.

constexpr UINT16 kCopperPattern = 0xAAAA;
constexpr UINT16 kCopperComplement = 0x5555;

struct PhyTestRegister {
  UINT16 Device;
  UINT16 Register;
  UINT16 Mask;
};
// The 10GBASE-T PHYs' registers that keep the masked bits of what is written.
constexpr std::array kCopperRegisters{
    PhyTestRegister{1, 0x0009, 0x001F},
    PhyTestRegister{4, 0xD401, 0x2FFF},
    PhyTestRegister{30, 0x0103, 0xFFFF},
    PhyTestRegister{30, 0x0105, 0xFFFF},
};
// The 25G PHY's identifier.
constexpr PhyTestRegister kFhoIdentifier{1, 0x0002, 0xFFFF};
constexpr UINT16 kFhoIdentifierValue = 0x002B;

// The 10GBASE-T boards whose PHY registers are tested: the first chip's two
// and the second chip's one.
constexpr std::array<UINT16, 3> kCopperTestDevices = {0x7406, 0x7407, 0x7446};
static_assert(std::all_of(kCopperTestDevices.begin(), kCopperTestDevices.end(),
                          [](UINT16 device) { return dalv_is_copper_phy_device(device); }));

bool IsCopperTestDevice(UINT16 device) {
  return std::find(kCopperTestDevices.begin(), kCopperTestDevices.end(), device) !=
         kCopperTestDevices.end();
}

std::vector<DIAX_REGISTER_MATRIX_ENTRY> CopperRows() {
  std::vector<DIAX_REGISTER_MATRIX_ENTRY> rows;
  for (const PhyTestRegister& reg : kCopperRegisters)
    for (const UINT16 pattern : {kCopperPattern, kCopperComplement}) {
      DIAX_REGISTER_MATRIX_ENTRY& row = rows.emplace_back();
      _DiaxDalvFillTestRegisterMatrixEntry(reg.Device, reg.Register, pattern & reg.Mask, reg.Mask,
                                           pattern, 1, &row);
    }
  return rows;
}

std::vector<DIAX_REGISTER_MATRIX_ENTRY> FhoRows() {
  std::vector<DIAX_REGISTER_MATRIX_ENTRY> rows(1);
  _DiaxDalvFillTestRegisterMatrixEntry(kFhoIdentifier.Device, kFhoIdentifier.Register,
                                       kFhoIdentifierValue, kFhoIdentifier.Mask, 0, 0, &rows[0]);
  return rows;
}

// ---------------------------------------------------------------------------
// The shadow RAM.

constexpr UINT32 kBankControlWord = 0;
constexpr UINT16 kBankValidityMask = 0xC0;
constexpr UINT16 kBankValid = 0x40;

HWX_STATUS FlashTestFailed(const CHAR* line) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, line);
  return _DiaxMakeCode(DIAX_FLASH_TEST_FAILED);
}

// Whether the first bank's control word marks it valid; false when the
// flash cannot be read.
bool ReadFirstBankValid(HWX_ADAPTER_HANDLE handle, bool* valid) {
  UINT16 word = 0;
  if (HwxReadFlash16(handle, kBankControlWord, &word) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kProgress, "ERROR - failed to read first basic bank control word\n");
    return false;
  }
  *valid = (word & kBankValidityMask) == kBankValid;
  return true;
}

// One commit; its validity afterwards must be `expected`.
HWX_STATUS CommitExpecting(HWX_ADAPTER_HANDLE handle, bool expected) {
  if (HwxUpdateEepromChecksum(handle) != HWX_STATUS_SUCCESS)
    return FlashTestFailed("Shadow RAM test failed: Update SW XSum failed!\n");
  bool valid = false;
  if (!ReadFirstBankValid(handle, &valid)) return _DiaxMakeCode(DIAX_FLASH_TEST_FAILED);
  if (valid != expected) return FlashTestFailed("Shadow RAM test failed: ShadowRAM commit failed!\n");
  return HWX_STATUS_SUCCESS;
}

std::vector<UINT16> ReadShadowRam(HWX_ADAPTER_HANDLE handle, bool* read) {
  UINT32 size = 0;
  HwxGetEepromSize(handle, &size);
  std::vector<UINT16> words(size);
  *read = !words.empty() && HwxReadEepromBuffer16(handle, 0, static_cast<UINT32>(words.size()),
                                                  words.data()) == HWX_STATUS_SUCCESS;
  return words;
}

}  // namespace

// A failed mapped stage is the test's failure; the other stages still run
// and print, so that one run shows every stage's outcome.
HWX_STATUS _DiaxDalvTestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                         DIAX_STOP_FLAG* stopFlag) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(kProgress, "Entering dalv register test\n");
  StopAdapter(handle);
  HWX_STATUS result = HWX_STATUS_SUCCESS;
  if (dalv_diag_reg_test(_HwxDalvHw(handle)) != DALV_SUCCESS) {
    HwxMaskedDebugPrint(kStageFailure, "Registers test via mapped BAR failed.\n");
    result = RegisterTestFailed();
  }
  if (_HwxDalvInterface(handle)->IsAqEnabled) {
    const HWX_STATUS aq = _DiaxDalvTestAdapterRegistersAq(node);
    if (aq != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kStageFailure, "Registers test via AQ failed.\n");
      return aq;
    }
  }
  const HWX_STATUS phy = _DiaxDalvTestPhyRegisters(node, stopFlag);
  if (phy != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kStageFailure, "PHY registers test failed.\n");
    return phy;
  }
  if (result == HWX_STATUS_SUCCESS && failedRegister != nullptr) *failedRegister = 0xFFFFFFFF;
  return result;
}

HWX_STATUS _DiaxDalvTestAdapterRegistersAq(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(kProgress, "Entering dalv register test via AQ command\n");
  StopAdapter(handle);
  dalv_hw* hw = _HwxDalvHw(handle);
  // The firmware's commands go through the tools queue where the library
  // holds it only around such work.
  if (_HwxDalvAquireToolsAq(handle) != HWX_STATUS_SUCCESS) return RegisterTestFailed();
  bool held = true;
  for (const dalv_diag_reg_test_info& row : ListForFunction(*hw)) {
    if (row.offset == 0 || !held) break;
    for (UINT32 element = 0; element < row.elements && held; ++element)
      held = ElementHolds(handle, hw, row.offset + element * row.stride, row.mask);
  }
  _HwxDalvReleaseToolsAq(handle);
  return held ? HWX_STATUS_SUCCESS : RegisterTestFailed();
}

HWX_STATUS _DiaxDalvTestPhyRegisters(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_ENTRY, "Entering %s\n", "_DiaxDalvTestPhyRegisters");
  const UINT16 device = handle->VendorInfo.Device;
  const bool copper = IsCopperTestDevice(device);
  if (!copper && !dalv_is_25g_phy_device(device)) return HWX_STATUS_SUCCESS;
  // The copper boards' PHYs are taken from every port, the 25G PHY from this
  // port only.
  if (_HwxDalvSetPhyDebugMode(handle, TRUE, copper ? TRUE : FALSE) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(kStageFailure,
                        "Can't disable link manageability for PHY registers test.\n");
    return RegisterTestFailed();
  }
  std::vector<DIAX_REGISTER_MATRIX_ENTRY> rows = copper ? CopperRows() : FhoRows();
  const DiaxStopFlagOrLocal stop(stopFlag);
  const HWX_STATUS result = _DiaxGenericTestPhyRegistersWithMatrix(
      node, rows.data(), static_cast<UINT32>(rows.size()), stop.get());
  if (result != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kStageFailure, "PHY registers test failed.\n");
  _HwxDalvSetPhyDebugMode(handle, FALSE, FALSE);
  return result;
}

void _DiaxDalvFillTestRegisterMatrixEntry(UINT16 device, UINT16 reg, UINT16 expected, UINT16 mask,
                                          UINT16 writeValue, UINT8 write,
                                          DIAX_REGISTER_MATRIX_ENTRY* entry) {
  entry->Register = UINT32{device} << 16 | reg;
  entry->ExpectedValue = expected;
  entry->Mask = mask;
  entry->WriteValue = writeValue;
  entry->Write = write;
}

HWX_STATUS _DiaxDalvTestEeprom(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", "_DiaxDalvTestEeprom");
  HwxStopAdapter(handle);
  if (_HwxDalvAquireToolsAq(handle) != HWX_STATUS_SUCCESS)
    return _DiaxMakeCode(DIAX_EEPROM_TEST_FAILED);
  HWX_STATUS result = _DiaxMakeCode(DIAX_EEPROM_TEST_FAILED);
  if (HwxAcquireFlashOwnership(handle, FALSE) == HWX_STATUS_SUCCESS) {
    if (dalv_diag_eeprom_test(_HwxDalvHw(handle)) == DALV_SUCCESS) result = HWX_STATUS_SUCCESS;
    HwxReleaseFlashOwnership(handle);
  }
  _HwxDalvReleaseToolsAq(handle);
  return result;
}

// Two commits write the NVM twice, so the test runs only where the front end
// allows such tests. The shadow RAM read before the commits must read the
// same after them: two commits store what the RAM held and leave the first
// bank's validity as it began.
HWX_STATUS _DiaxDalvTestShadowRam(DIAX_ADAPTER_NODE* node) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (!DiaxAreIntrusiveTestsAllowed()) {
    HwxMaskedDebugPrint(kProgress,
                        "Shadow RAM test skipped: tests that write the NVM are not allowed\n");
    return HWX_STATUS_NOT_IMPLEMENTED;
  }
  HwxMaskedDebugPrint(kProgress, "Shadow RAM test: Verifying firmware status.");
  HWX_FIRMWARE_STATUS firmware = HWX_FIRMWARE_VALID;
  if (HwxGetFirmwareStatus(handle, &firmware) != HWX_STATUS_SUCCESS ||
      firmware != HWX_FIRMWARE_VALID)
    return FlashTestFailed("Shadow RAM test failed: Flash not present or not valid!\n");
  // A commit stores a freshly computed checksum: an invalid one would be
  // made valid by the test.
  if (HwxValidateEepromChecksum(handle) != HWX_STATUS_SUCCESS)
    return FlashTestFailed("Shadow RAM test failed: Shadow RAM checksum is not valid!\n");
  bool read = false;
  const std::vector<UINT16> before = ReadShadowRam(handle, &read);
  if (!read) return FlashTestFailed("Shadow RAM test failed: Shadow RAM could not be read!\n");
  bool firstValid = false;
  if (!ReadFirstBankValid(handle, &firstValid)) return _DiaxMakeCode(DIAX_FLASH_TEST_FAILED);
  for (const bool expected : {!firstValid, firstValid}) {
    const HWX_STATUS committed = CommitExpecting(handle, expected);
    if (committed != HWX_STATUS_SUCCESS) return committed;
  }
  const std::vector<UINT16> after = ReadShadowRam(handle, &read);
  if (!read || after != before)
    return FlashTestFailed("Shadow RAM test failed: ShadowRAM commit failed!\n");
  return HWX_STATUS_SUCCESS;
}
