// The 1G family's register tests: walking patterns over the register runs of
// the older MAC types, a check of the values registers hold after a device
// reset on the server lineage, and the PHY's advertisement register after a
// PHY reset on copper ports.
#include "tavi/tavi_d_registers.h"

#include <algorithm>
#include <optional>
#include <span>

#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_i.h"

namespace {

using PatternRow = DIAX_REG_PATTERN_TEST_ENTRY;
using MatrixRow = DIAX_REGISTER_MATRIX_ENTRY;

constexpr UINT32 kProgress = DIAX_DEBUG_MASK_TEST;
constexpr UINT32 kFailure = DIAX_DEBUG_MASK_TEST_FAILURE;
// What *FailedRegister holds when every run passed.
constexpr UINT32 kNoFailedRegister = 0xFFFFFFFF;
// The first MAC type whose copper ports end the pattern test with the PHY's.
constexpr HWX_MAC_TYPE kFirstPhyTested = HWX_MAC_TYPE_TAVI_T105;

}  // namespace

// ---------------------------------------------------------------------------
// The pattern tables.

constexpr std::array<PatternRow, 25> Global_t103RegTestMatrix = {{
    {GORV_VET, 0x0000FFFF, 0xFFFFFFFF, 1},
    {GORV_RDBAL, 0xFFFFF000, 0xFFFFFFFF, 1},
    {GORV_RDBAL1, 0xFFFFF000, 0xFFFFFFFF, 1},
    {GORV_RDBAH, 0xFFFFFFFF, 0xFFFFFFFF, 1},
    {GORV_RDBAH1, 0xFFFFFFFF, 0xFFFFF000, 1},
    {GORV_RDLEN, 0x000FFF80, 0x000FFFFF, 1},
    {GORV_RDLEN1, 0x000FFF80, 0x000FFFFF, 1},
    {GORV_RDH, 0x0000FFFF, 0x0000FFFF, 1},
    {GORV_RDH1, 0x0000FFFF, 0x0000FFFF, 1},
    {GORV_RDT, 0x0000FFFF, 0x0000FFFF, 1},
    {GORV_RDT1, 0x0000FFFF, 0x0000FFFF, 1},
    {GORV_MTA, 0xFFFFFFFF, 0xFFFFFFFF, GORV_MTA_ENTRIES},
    {GORV_FCRTH, 0x0000FFF8, 0x00000FFF, 1},
    {GORV_FCRTL, 0x8000FFF8, 0x8000FFF8, 1},
    {GORV_FCTTV, 0x0000FFFF, 0x0000FFFF, 1},
    {GORV_TXCW, 0xC000FFFF, 0xC000FFFF, 1},
    {GORV_T103_TX_0408, 0xFFFFFFC0, 0x0FFFFFFF, 1},
    {GORV_T103_TX_040C, 0xFFFFFFFF, 0x0FFFFFFF, 1},
    {GORV_IPG, 0x3FFFFFFF, 0x3FFFFFFF, 1},
    {GORV_TDBAL, 0xFFFFF000, 0x0FFFFFFF, 1},
    {GORV_TDBAH, 0xFFFFFFFF, 0x0FFFFFFF, 1},
    {GORV_TDLEN, 0x000FFF80, 0x000FFFFF, 1},
    {GORV_TDH, 0x0000FFFF, 0x0000FFFF, 1},
    {GORV_TDT, 0x0000FFFF, 0x0000FFFF, 1},
    {GORV_TIDV, 0x0000FFFF, 0x0000FFFF, 1},
}};

constexpr std::array<PatternRow, 19> Global_t104RegTestMatrix = {{
    {GORV_VET, 0x0000FFFF, 0xFFFFFFFF, 1},
    {GORV_RDTR, 0x0000FFFF, 0xFFFFFFFF, 1},
    {GORV_RDBAL, 0xFFFFFFF0, 0xFFFFFFFF, 1},
    {GORV_RDBAH, 0xFFFFFFFF, 0xFFFFFFFF, 1},
    {GORV_RDLEN, 0x000FFF80, 0x000FFFFF, 1},
    {GORV_RDH, 0x0000FFFF, 0x0000FFFF, 1},
    {GORV_RDT, 0x0000FFFF, 0x0000FFFF, 1},
    {GORV_MTA, 0xFFFFFFFF, 0xFFFFFFFF, GORV_MTA_ENTRIES},
    {GORV_FCRTH, 0x0000FFF8, 0x0000FFF8, 1},
    {GORV_FCRTL, 0x8000FFF8, 0x8000FFF8, 1},
    {GORV_FCTTV, 0x0000FFFF, 0x0000FFFF, 1},
    {GORV_TXCW, 0xC000FFFF, 0xC000FFFF, 1},
    {GORV_IPG, 0x3FFFFFFF, 0x3FFFFFFF, 1},
    {GORV_TDBAL, 0xFFFFFFF0, 0xFFFFFFFF, 1},
    {GORV_TDBAH, 0xFFFFFFFF, 0xFFFFFFFF, 1},
    {GORV_TDLEN, 0x000FFF80, 0x000FFFFF, 1},
    {GORV_TDH, 0x0000FFFF, 0x0000FFFF, 1},
    {GORV_TDT, 0x0000FFFF, 0x0000FFFF, 1},
    {GORV_TIDV, 0x0000FFFF, 0x0000FFFF, 1},
}};

// The chipset LAN's rows: the later MACs' without the VLAN EtherType and
// the transmit configuration word, over a multicast table of 32 entries.
constexpr std::array<PatternRow, 17> Global_EzrinRegTestMatrix = [] {
  std::array<PatternRow, 17> rows{};
  auto next = rows.begin();
  for (const PatternRow& row : std::span(Global_t104RegTestMatrix).subspan(1)) {
    if (row.Register == GORV_TXCW) continue;
    *next = row;
    if (row.Register == GORV_MTA) next->Count = GORV_MTA_ENTRIES_CHIPSET;
    ++next;
  }
  return rows;
}();

namespace {

static_assert(Global_EzrinRegTestMatrix.back().Register == GORV_TIDV);

// ---------------------------------------------------------------------------
// The values after a device reset, and their changes by MAC type.

// A row compared after the reset, read only.
constexpr MatrixRow Expect(UINT32 reg, UINT32 mask, UINT32 expected) {
  return {reg, mask, expected, 0, 0, 0, 0, 0, 0};
}

constexpr UINT32 kResetRowCount = 12;
constexpr std::array<MatrixRow, kResetRowCount> kResetRows = {{
    Expect(GORV_CTRL, 0xE403F706, 0x00000200),
    Expect(GORV_CTRL_EXT, 0xE923B03F, 0x00000000),
    Expect(GORV_EECD, 0xFFFF80F0, 0x00000010),
    Expect(GORV_EERD, 0x00000001, 0x00000000),
    Expect(GORV_FLA, 0xFFFFFFB0, 0x00000000),
    Expect(GORV_FCAL, 0xFFFFFFFF, GORV_FLOW_CONTROL_ADDRESS_LOW),
    Expect(GORV_FCAH, 0xFFFFFFFF, GORV_FLOW_CONTROL_ADDRESS_HIGH),
    Expect(GORV_FCT, 0xFFFFFFFF, GORV_FLOW_CONTROL_TYPE),
    Expect(GORV_VET, 0xFFFFFFFF, 0x81008100),
    Expect(GORV_FCTTV, 0xFFFFFFFF, 0x00000000),
    Expect(GORV_TXCW, 0x7FFF0000, 0x00000000),
    Expect(GORV_FLOP, 0xFFFF0000, 0x00000000),
}};

// Row indexes of the registers the changes name.
enum ResetRow : UINT32 { kExtendedControl = 1, kEecdRow = 2, kEerdRow = 3, kFlaRow = 4, kFlopRow = 11 };

// A change to one row for the MAC types first..last: a new mask, a new
// expected value, or the row skipped (marked passed).
struct ResetRowChange {
  HWX_MAC_TYPE first;
  HWX_MAC_TYPE last;
  UINT32 row;
  std::optional<UINT32> mask;
  std::optional<UINT32> expected;
  bool skip;
};

constexpr HWX_MAC_TYPE kLastType = 0xFFFF;
constexpr HWX_MAC_TYPE kT124 = HWX_MAC_TYPE_TAVI_T124;
constexpr HWX_MAC_TYPE kT125 = HWX_MAC_TYPE_TAVI_T125;
constexpr HWX_MAC_TYPE kSinglePort = HWX_MAC_TYPE_TAVI_T126;

// Applied in this order.
constexpr std::array<ResetRowChange, 9> kResetRowChanges = {{
    {kT124, kT124, kEecdRow, {}, 0x00080010, false},
    {kT125, kT125, kEecdRow, {}, 0x00080010, false},
    {kT125, kT125, kFlaRow, {}, {}, true},
    {kT125, kT125, kFlopRow, {}, {}, true},
    {kT124, kLastType, kExtendedControl, 0xE823B03F, {}, false},
    {kSinglePort, kLastType, kEecdRow, {}, {}, true},
    {kSinglePort, kLastType, kFlopRow, {}, {}, true},
    {kSinglePort, kLastType, kEerdRow, 0x00000003, 0x00000003, false},
    {kSinglePort, kLastType, kFlaRow, 0x00000000, 0x00000000, false},
}};

// The single-port parts without an identified flash do not test EERD.
bool SkipsEerd(HWX_ADAPTER_HANDLE handle, HWX_MAC_TYPE type) {
  if (type == HWX_MAC_TYPE_TAVI_T127) return true;
  if (type != HWX_MAC_TYPE_TAVI_T126) return false;
  HWX_FLASH_INFORMATION flash{};
  HwxGetFlashInfoStructure(handle, &flash);
  return flash.FlashId == 0xFFFF;
}

std::array<MatrixRow, kResetRowCount> ResetRowsFor(HWX_ADAPTER_HANDLE handle, HWX_MAC_TYPE type) {
  std::array<MatrixRow, kResetRowCount> rows = kResetRows;
  for (const ResetRowChange& change : kResetRowChanges) {
    if (type < change.first || type > change.last) continue;
    MatrixRow& row = rows[change.row];
    if (change.mask) row.Mask = *change.mask;
    if (change.expected) row.ExpectedValue = *change.expected;
    if (change.skip) row.Passed = 1;
  }
  if (type >= kSinglePort && SkipsEerd(handle, type)) rows[kEerdRow] = rows[kEecdRow];
  return rows;
}

// ---------------------------------------------------------------------------
// Shared steps.

void ResetAndStop(HWX_ADAPTER_HANDLE handle) {
  HwxResetAdapter(handle);
  HwxStopAdapter(handle);
}

void ResetAfterTest(HWX_ADAPTER_HANDLE handle) {
  HwxMaskedDebugPrint(kProgress, "Resetting the adapter to clear bad values in registers\n");
  ResetAndStop(handle);
}

bool IsCopper(HWX_ADAPTER_HANDLE handle) {
  return HwxGetMediaType(handle) == HWX_MEDIA_TYPE_COPPER;
}

// The chipset types whose CTRL is only read: up to three reads until one is
// neither 0 nor all ones, each bad one traced.
void ReadChipsetControl(HWX_ADAPTER_HANDLE handle) {
  constexpr UINT32 kReads = 3;
  for (UINT32 read = 0; read < kReads; ++read) {
    UINT32 value = 0;
    HwxReadMacRegister32(handle, GORV_CTRL, &value);
    if (value != 0 && value != 0xFFFFFFFF) return;
    HwxMaskedDebugPrint(kFailure, "CTRL Reg read: 0x%08x\n", value);
  }
}

bool IsChipsetLan(HWX_MAC_TYPE type) {
  return type >= HWX_MAC_TYPE_TAVI_JSH4 && type <= HWX_MAC_TYPE_TAVI_VNQ_WKS;
}

std::span<const PatternRow> PatternRowsFor(HWX_MAC_TYPE type) {
  if (IsChipsetLan(type)) return Global_EzrinRegTestMatrix;
  if (type < HWX_MAC_TYPE_TAVI_T104) return Global_t103RegTestMatrix;
  return Global_t104RegTestMatrix;
}

// The first row whose pattern test counts errors, traced; null when every
// row passed.
const PatternRow* FirstFailingRow(DIAX_ADAPTER_NODE* node, std::span<const PatternRow> rows,
                                  UINT32 failureMask, DIAX_STOP_FLAG* stopFlag) {
  for (const PatternRow& row : rows) {
    HwxMaskedDebugPrint(kProgress, "Testing register %08x\n", row.Register);
    const UINT32 errors =
        _DiaxPatternTest(node, row.Register, row.ReadMask, row.WriteMask, row.Count, stopFlag);
    if (errors == 0) continue;
    HwxMaskedDebugPrint(failureMask, "MAC register test failed with %d errors\n", errors);
    HwxMaskedDebugPrint(failureMask, "Last register tested CSR offset %08x\n", row.Register);
    return &row;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The PHY register test.

constexpr UINT32 kPhyAttempts = 3;
constexpr UINT16 kAdvertisedModes = GORV_NWAY_AR_10T_HD_CAPS | GORV_NWAY_AR_10T_FD_CAPS |
                                    GORV_NWAY_AR_100TX_HD_CAPS | GORV_NWAY_AR_100TX_FD_CAPS;
constexpr UINT16 kTestAdvertisement = 0x0C61;
// What register 4 gets back after the test: the advertisement after a PHY
// soft reset, or the modes alone after an adapter reset.
constexpr UINT16 kRestoreAfterSoftReset = 0x0DE1;
constexpr UINT16 kRestoreAfterAdapterReset = kAdvertisedModes;

// The PHYs that take a soft reset through their control register.
bool TakesSoftReset(gorv_phy_type type) {
  constexpr std::array kSoftReset = {gorv_phy_phq, gorv_phy_phq_2, gorv_phy_phq_3, gorv_phy_zq};
  return std::find(kSoftReset.begin(), kSoftReset.end(), type) != kSoftReset.end();
}

// Resets the PHY; the value register 4 gets back when the attempt passes.
UINT16 ResetPhy(HWX_ADAPTER_HANDLE handle) {
  if (TakesSoftReset(_HwxTaviSharedCode(handle)->phy.type)) {
    HwxMaskedDebugPrint(kProgress, "Soft reset the PHY\n");
    UINT16 control = 0;
    HwxReadPhyRegister16(handle, GORV_PHY_CONTROL, &control);
    HwxWritePhyRegister16(handle, GORV_PHY_CONTROL, control | GORV_MII_CR_RESET);
    return kRestoreAfterSoftReset;
  }
  HwxMaskedDebugPrint(kProgress, "Perform full adapter RESET to reset PHY\n");
  ResetAndStop(handle);
  return kRestoreAfterAdapterReset;
}

// One attempt: the PHY reset, the advertisement's modes checked, a test value
// written and read back.
HWX_STATUS PhyAttempt(HWX_ADAPTER_HANDLE handle) {
  const UINT16 restore = ResetPhy(handle);
  HwxDelayMilliseconds(1000);
  _HwxTaviDetectPhy(handle);
  UINT16 value = 0;
  HwxReadPhyRegister16(handle, GORV_PHY_AUTONEG_ADV, &value);
  if ((value & kAdvertisedModes) != kAdvertisedModes) {
    HwxMaskedDebugPrint(kFailure, "PHY Reset Test FAILED - PHY reg %d read 0x%04x after reset\n",
                        GORV_PHY_AUTONEG_ADV, value);
    return _DiaxMakeCode(DIAX_PHY_REGISTER_TEST_FAILED);
  }
  HwxWritePhyRegister16(handle, GORV_PHY_AUTONEG_ADV, kTestAdvertisement);
  value = 0;
  HwxReadPhyRegister16(handle, GORV_PHY_AUTONEG_ADV, &value);
  if (value != kTestAdvertisement) {
    HwxMaskedDebugPrint(kFailure,
                        "PHY Read/Write Test FAILED - PHY reg %d wrote 0x%04x but read 0x%04x\n",
                        GORV_PHY_AUTONEG_ADV, kTestAdvertisement, value);
    return _DiaxMakeCode(DIAX_PHY_WRITE_FAILED);
  }
  HwxWritePhyRegister16(handle, GORV_PHY_AUTONEG_ADV, restore);
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _DiaxTaviTestPhyRegisters(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  _DiaxMakeCode(DIAX_PHY_NOT_DETECTED);
  HwxMaskedDebugPrint(kProgress, "Testing PHY registers\n");
  if (HwxGetMacType(handle) == HWX_MAC_TYPE_TAVI_JSH4) {
    ResetAndStop(handle);
    HwxDelayMilliseconds(500);
  }
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 attempt = 0; attempt < kPhyAttempts; ++attempt) {
    status = PhyAttempt(handle);
    if (status == HWX_STATUS_SUCCESS) break;
  }
  return status;
}

HWX_STATUS _DiaxTaviTestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                         DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const DiaxStopFlagOrLocal stop(stopFlag);
  HwxMaskedDebugPrint(kProgress, "Entering Gigabit tavi register test\n");
  HwxMaskedDebugPrint(kProgress, "Stopping the adapter\n");
  HwxStopAdapter(handle);
  const HWX_MAC_TYPE type = HwxGetMacType(handle);
  if (type == HWX_MAC_TYPE_TAVI_VNQ || type == HWX_MAC_TYPE_TAVI_VNQ7) {
    ReadChipsetControl(handle);
  } else {
    const UINT32 failureMask = IsChipsetLan(type) ? kProgress : kFailure;
    if (const PatternRow* failed = FirstFailingRow(node, PatternRowsFor(type), failureMask, stop.get())) {
      // The caller's pointer reaches here unchecked from the front end.
      if (failedRegister != nullptr) *failedRegister = failed->Register;
      const HWX_STATUS status = _DiaxMakeCode(DIAX_REGISTER_TEST_FAILED);
      ResetAfterTest(handle);
      return status;
    }
  }
  if (failedRegister != nullptr) *failedRegister = kNoFailedRegister;
  ResetAfterTest(handle);
  if (type >= kFirstPhyTested && IsCopper(handle)) return _DiaxTaviTestPhyRegisters(node);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxT121TestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32*,
                                         DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const DiaxStopFlagOrLocal stop(stopFlag);
  std::array<MatrixRow, kResetRowCount> rows = ResetRowsFor(handle, HwxGetMacType(handle));
  HwxMaskedDebugPrint(kProgress, "Entering Gigabit T121 register test rows = %d\n",
                      kResetRowCount);
  // Register tracing joins the check while diagnostics tracing is on.
  constexpr UINT32 kRegisterTracing = 0x6;
  UINT32 maskIndex = 0;
  HwxDebugPrintCheckAndPushMask(kProgress, kRegisterTracing, &maskIndex, TRUE);
  HwxMaskedDebugPrint(kProgress, "Issuing a ctrl.reset to reset the register set\n");
  UINT32 control = 0;
  HwxReadMacRegister32(handle, GORV_CTRL, &control);
  HwxWriteMacRegister32(handle, GORV_CTRL, control | GORV_CTRL_RST);
  HwxMaskedDebugPrint(kProgress, "Checking register set after reset for expected values\n");
  HwxDelayMilliseconds(100);
  HWX_STATUS status =
      _DiaxGenericTestAdapterRegistersWithMatrix(node, rows.data(), kResetRowCount, stop.get());
  if (status == HWX_STATUS_SUCCESS) {
    ResetAndStop(handle);
    if (IsCopper(handle)) status = _DiaxTaviTestPhyRegisters(node);
  }
  HwxDebugPrintCheckAndPopMask(kProgress, maskIndex);
  return status;
}
