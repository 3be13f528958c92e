// The 10G family's cable-quality tests (slot 42): the outside vendor's
// copper PHY reflectometry, the outside 10G PHY's, and the serial link's
// grade from its signal-to-noise ratio.
#include <algorithm>
#include <array>

#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "hwxpoll_i.h"
#include "merx/merx_d.h"
#include "merx/merx_ieee.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"

namespace {

// Grades a copper cable or serial link through three separate entry points that share small
// helpers for register reads and resets. The first resets the adapter, repeats a reflectometry run
// until it finds the cable good or its tries run out, then turns the last run's registers into
// per-pair faults and distances. The second wraps another PHY's own test in resets. The third
// reads a signal-to-noise ratio and looks it up in a threshold table. Results go to the quality
// value and an optional record.
constexpr UINT32 kPairs = 4;
constexpr UINT32 kNibbleBits = 4;

// Fault kinds of the cable record.
constexpr UINT32 kNoFault = 0;
constexpr UINT32 kShort = 1;
constexpr UINT32 kOpen = 2;
constexpr UINT32 kSerialLinkMarker = 5;

// The reflectometry registers are those of MDIO device 30.
constexpr UINT32 kTdrDevice = MERX_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE;
constexpr UINT32 kTenthsPerMetre = 10;
constexpr UINT32 kTdrStartMilliseconds = 10;
// With 100 ms between polls, 130 polls bound one run at about 13 seconds, so five runs that all
// time out take over a minute.
constexpr UINT32 kTdrPolls = 130;
constexpr UINT32 kTdrPollMilliseconds = 100;
constexpr UINT32 kTdrMeasurements = 5;
constexpr UINT32 kResetSettleMilliseconds = 500;
constexpr UINT32 kNoFaultDistance = 300;
constexpr std::array<const CHAR*, kPairs> kLengthLines{
    "TDR Pair A cable length - %04X\n", "TDR Pair B cable length - %04X\n",
    "TDR Pair C cable length - %04X\n", "TDR Pair D cable length - %04X\n"};

// The MAC reset around the outside 10G PHY's run on the copper generation.
constexpr HWX_MAC_TYPE kMacResetType = HWX_MAC_TYPE_MERX_T314;

void Progress(const CHAR* line) { HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", line); }

UINT16 ReadTdr(DIAX_ADAPTER_NODE* node, HWX_REGISTER reg) {
  UINT16 value = 0;
  HwxReadPhyRegister16Ex(node->AdapterHandle, kTdrDevice, reg, &value);
  return value;
}

void ResetPhy(DIAX_ADAPTER_NODE* node) { merx_reset_phy(_HwxMerxHw(node->AdapterHandle)); }

// The link reset of the adapter layer, then the adapter's reset.
void ResetMac(DIAX_ADAPTER_NODE* node) {
  _HwxMerxResetLink(node->AdapterHandle);
  HwxResetAdapter(node->AdapterHandle);
}

// The serial link's grade: 5 above the first threshold down to 1 above the
// last, else 0, for the physical layers of the row.
struct SnrGrades {
  UINT32 Layers;
  std::array<double, 5> Above;  // grades 5 to 1
};
// The first row sharing a bit with the layers wins, so a mask matching both rows is graded by the
// lower thresholds of the first.
constexpr std::array kSnrGrades{
    SnrGrades{HWX_PHYSICAL_LAYER_SFP_PLUS_CU | HWX_PHYSICAL_LAYER_10GBASE_KR |
                  HWX_PHYSICAL_LAYER_SFP_ACTIVE_DA,
              {19.0, 17.5, 16.0, 15.0, 14.0}},
    SnrGrades{HWX_PHYSICAL_LAYER_10GBASE_LR | HWX_PHYSICAL_LAYER_10GBASE_LRM |
                  HWX_PHYSICAL_LAYER_10GBASE_SR,
              {21.0, 19.5, 18.0, 17.0, 16.0}},
};

}  // namespace

// The grade is the distance from the first threshold exceeded to the end of the row: 17.2 dB in
// the first row passes over 19.0 and 17.5, stops at 16.0 (index 2) and gives 5 - 2 = 3. The
// comparison is strict, so exactly 19.0 grades 4.
BOOLEAN _DiaxMerxGradeSignalToNoise(UINT32 layers, double decibels, UINT32* grade) {
  const auto row = std::ranges::find_if(
      kSnrGrades, [layers](const SnrGrades& r) { return (layers & r.Layers) != 0; });
  if (row == kSnrGrades.end()) return FALSE;
  const auto above =
      std::ranges::find_if(row->Above, [decibels](double t) { return decibels > t; });
  *grade = static_cast<UINT32>(row->Above.end() - above);
  return TRUE;
}

// The return value says whether the run ended in time; the cable's verdict is in good. After a
// timeout the lengths are all 0 and good is FALSE.
BOOLEAN _DiaxMerxPerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 lengths[4], BOOLEAN* good) {
  *good = FALSE;
  std::fill_n(lengths, kPairs, 0u);
  HwxWritePhyRegister16Ex(node->AdapterHandle, kTdrDevice, MERX_MDIO_VENDOR_CONTROL, MERX_TDR_RUN);
  HwxDelayMilliseconds(kTdrStartMilliseconds);
  if (!_HwxPollFor({kTdrPolls, _HwxMilliseconds(kTdrPollMilliseconds), HwxPollOrder::kReadThenWait},
                   [&] { return (ReadTdr(node, MERX_MDIO_VENDOR_CONTROL) & MERX_TDR_RUN) == 0; }))
    return FALSE;
  for (UINT32 i = 0; i < kPairs; ++i) {
    lengths[i] = ReadTdr(node, MERX_TDR_LENGTH(i));
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, kLengthLines[i], lengths[i]);
  }
  *good = (ReadTdr(node, MERX_TDR_STATUS) & MERX_TDR_FAULTS) == 0;
  return TRUE;
}

HWX_STATUS _DiaxMerxGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                    DIAX_CABLE_RESULT* result) {
  Progress("Entering function _DiaxMerxGetCableQuality ...");
  DIAX_CABLE_RESULT local{};
  // With no caller record a local one takes its place, so the code below can write without null
  // checks.
  DIAX_CABLE_RESULT& record = result != nullptr ? *result : local;
  record.Distance = kNoFaultDistance;
  HwxResetAdapter(node->AdapterHandle);
  HwxDelayMilliseconds(kResetSettleMilliseconds);
  UINT32 lengths[kPairs] = {};
  BOOLEAN good = FALSE;
  BOOLEAN finished = FALSE;
  // A finished run that shows a fault is repeated as well, and one good run ends the loop. Both
  // flags describe the latest run, so a timeout in the fifth fails the test even if an earlier run
  // finished.
  for (UINT32 run = 0; run < kTdrMeasurements && !(finished && good); ++run)
    finished = _DiaxMerxPerformTdrCheck(node, lengths, &good);
  if (!finished) return _DiaxMakeCode(DIAX_CABLE_DIAGNOSTIC_FAILURE);

  UINT32 faulty = 0;
  if (good) {
    _DiaxReportCableGood(&record, quality);
  } else {
    Progress("TDR results indicate bad cable\n");
    const UINT16 status = ReadTdr(node, MERX_TDR_STATUS);
    for (UINT32 i = 0; i < kPairs; ++i) {
      // Pair A has the lowest four bits: status 0x0420 gives 0, 2, 4 and 0 for pairs A to D.
      const UINT16 nibble = (status >> (kNibbleBits * i)) & 0xF;
      DIAX_CABLE_PAIR_RESULT& pair = record.Pairs[i];
      // Integer division drops the tenths: a reading of 123 is stored as 12 metres.
      pair.Distance = lengths[i] / kTenthsPerMetre;
      pair.FaultKind = kNoFault;
      if ((nibble & MERX_TDR_PAIR_FAULT) == 0) continue;
      pair.FaultKind = (nibble & MERX_TDR_PAIR_SHORT) != 0 ? kShort : kOpen;
      _DiaxNoteNearestCableFault(&record, quality, pair.FaultKind, pair.Distance);
      ++faulty;
    }
  }
  record.FaultyPairs = faulty;
  ResetPhy(node);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxMerxGetCableQualityAq(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                      DIAX_CABLE_RESULT* result) {
  Progress("Entering function _DiaxMerxGetCableQualityAq ...");
  const bool resetsMac = HwxGetMacType(node->AdapterHandle) == kMacResetType;
  if (resetsMac) ResetMac(node);
  BOOLEAN finished = FALSE;
  const HWX_STATUS status = _DiaxAquantiaGetCableQuality(node, quality, result, &finished);
  // The closing resets depend on the finished flag, not on the status.
  if (!finished) return status;
  ResetPhy(node);
  if (resetsMac) ResetMac(node);
  return status;
}

HWX_STATUS _DiaxMerxGetCableQualitySerialLink(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                              DIAX_CABLE_RESULT* result) {
  Progress("Entering function _DiaxMerxGetCableQualitySerialLink ...");
  double decibels = 0;
  const HWX_STATUS status = _IeeeHssGetSnr(node, &decibels);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (result != nullptr) result->FaultKind = kSerialLinkMarker;
  HWX_PHYSICAL_LAYER_TYPE layers = HWX_PHYSICAL_LAYER_UNKNOWN;
  HwxGetSupportedPhysicalLayerType(node->AdapterHandle, &layers);
  UINT32 grade = 0;
  // Layers found in neither row leave the caller's quality value as it was, and the call still
  // returns success.
  if (_DiaxMerxGradeSignalToNoise(layers, decibels, &grade)) *quality = grade;
  return HWX_STATUS_SUCCESS;
}
