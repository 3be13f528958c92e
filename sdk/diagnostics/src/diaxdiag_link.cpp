// Tests around the link: whether it comes up, how long it takes and whether
// it stays up, holding the port in line loopback while the link comes and
// goes, and the cable check of an outside 10G copper PHY by its built-in
// reflectometry.
#include <array>

#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "hwxpoll_i.h"

namespace {

constexpr UINT32 kDebugMaskLink = 0x2000;
constexpr UINT32 kNoLink = 0xFFFFFFFF;  // the time to link when there is none

// Time to link: main passes, flop checks per pass and the time allowed.
constexpr UINT32 kMainPasses = 5;
constexpr UINT32 kFlopChecks = 5;
constexpr UINT32 kFlopCheckMilliseconds = 600;
constexpr UINT32 kLastLinkMillisecond = 29999;
constexpr UINT32 kFiberCheckMilliseconds = 500;
constexpr UINT32 kCopperCheckMilliseconds = 100;

constexpr UINT32 kLineLoopbackPollMilliseconds = 250;

// The outside PHY's reflectometry in MDIO device 30.
constexpr UINT32 kReflectometryDevice = 30;
constexpr HWX_REGISTER kReflectometryControl = 0xC470;
constexpr UINT16 kReflectometryRun = 0x0010;  // start, then busy
constexpr HWX_REGISTER kReflectometryStatus = 0xC800;
constexpr UINT16 kReflectometryFaults = 0x7777;  // a fault kind per pair
constexpr UINT32 kReflectometryResetMilliseconds = 50;
constexpr UINT32 kReflectometryStartMilliseconds = 10;
constexpr UINT32 kReflectometryPolls = 200;
constexpr UINT32 kReflectometryPollMilliseconds = 100;
constexpr UINT16 kReflectometryCode = 0x7;  // a pair's fault code in its nibble
constexpr UINT32 kReflectometryNibbleBits = 4;
constexpr UINT32 kReflectometryNoFaultDistance = 100;

// The cable quality words: no fault, a fault found.
constexpr UINT32 kQualityGood = 9;
constexpr UINT32 kQualityFault = 0;

// What each of the PHY's fault codes stands for: codes 4 and 7 a short and
// an open, 1-3 an impedance fault the PHY reports, the others none.
enum class CableFault { kNone, kShortOrOpen, kImpedance };
struct FaultCode {
  CableFault Fault;
  UINT32 Kind;  // the record's fault kind
};
constexpr std::array<FaultCode, 8> kFaultCodes{{
    {CableFault::kNone, 0},
    {CableFault::kImpedance, 3},
    {CableFault::kImpedance, 3},
    {CableFault::kImpedance, 3},
    {CableFault::kShortOrOpen, 1},
    {CableFault::kNone, 0},
    {CableFault::kNone, 0},
    {CableFault::kShortOrOpen, 2},
}};

// Each pair's distance register, pair A first, and where its distance goes.
struct PairDistance {
  const CHAR* Pair;
  HWX_REGISTER Register;
  UINT32 Index;
};
constexpr std::array kPairDistances{
    PairDistance{"A", 0xC801, 3},
    PairDistance{"B", 0xC803, 2},
    PairDistance{"C", 0xC805, 1},
    PairDistance{"D", 0xC807, 0},
};

bool Stopped(const DIAX_STOP_FLAG* stopFlag) { return stopFlag != nullptr && *stopFlag == 1; }

void Progress(const CHAR* format, auto... values) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, format, values...);
}

// Checks the link every interval until it is valid (TRUE) or the elapsed
// time passes the last millisecond allowed or the stop flag is seen (FALSE).
bool WaitForLink(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag, UINT32 interval,
                 UINT32& elapsed) {
  // Each look traces, waits the interval, then checks: as many looks as
  // keep the elapsed time within the last millisecond, and one more.
  const UINT32 looks =
      elapsed > kLastLinkMillisecond ? 1 : (kLastLinkMillisecond - elapsed) / interval + 1;
  bool up = false;
  _HwxPollFor({looks, _HwxMilliseconds(0), HwxPollOrder::kBackToBack}, [&] {
    Progress("Starting Link Check Loop. %d of 30000 ms have passed\n", elapsed);
    HwxDelayMilliseconds(interval);
    _DiaxDetermineAndRunTxRxCallback(node);
    up = _DiaxCheckForValidLinkState(node);
    if (up) return true;
    elapsed += interval;
    return Stopped(stopFlag);
  });
  return up;
}

// Watches an established link over the flop checks: TRUE when it changed.
bool LinkFlopped(DIAX_ADAPTER_NODE* node, UINT32& elapsed) {
  UINT32 check = 0;
  return _HwxPollFor(
      {kFlopChecks, _HwxMilliseconds(kFlopCheckMilliseconds), HwxPollOrder::kReadThenWait}, [&] {
        Progress("Starting Link Flop Check loop %d of 5.\n", check++);
        if (HwxHasLinkChanged(node->AdapterHandle)) {
          Progress("Link Flopped, restarting link check\n");
          return true;
        }
        elapsed += kFlopCheckMilliseconds;  // the wait that follows
        return false;
      });
}

// The main passes of the time-to-link test from the link reset at start:
// milliseconds from start to a link that stays up, or kNoLink.
UINT32 MeasureTimeToLink(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag, UINT64 start) {
  const UINT32 interval = HwxGetMediaType(node->AdapterHandle) == HWX_MEDIA_TYPE_FIBER
                              ? kFiberCheckMilliseconds
                              : kCopperCheckMilliseconds;
  UINT32 elapsed = 0;
  for (UINT32 pass = 0; pass < kMainPasses; ++pass) {
    Progress("Starting main TTL Loop %d of 5 max\n", pass);
    if (elapsed > kLastLinkMillisecond || !WaitForLink(node, stopFlag, interval, elapsed)) {
      Progress("No link obtained, failing test\n");
      return kNoLink;
    }
    const UINT64 linked = HwxGetTimeStamp();
    HwxHasLinkChanged(node->AdapterHandle);  // clears the indication
    if (!LinkFlopped(node, elapsed)) {
      Progress("Link didnt flop, exiting with pass\n");
      return static_cast<UINT32>((linked - start) / HwxGetTimeStampsPerMillisecond());
    }
  }
  return kNoLink;
}

UINT16 ReadReflectometry(DIAX_ADAPTER_NODE* node, HWX_REGISTER reg) {
  UINT16 value = 0;
  HwxReadPhyRegister16Ex(node->AdapterHandle, kReflectometryDevice, reg, &value);
  return value;
}

// Polls the run's busy bit: TRUE once it is clear.
bool ReflectometryDone(DIAX_ADAPTER_NODE* node) {
  return _HwxPollFor({kReflectometryPolls, _HwxMilliseconds(kReflectometryPollMilliseconds),
                     HwxPollOrder::kReadThenWait},
                    [&] {
                      return (ReadReflectometry(node, kReflectometryControl) &
                              kReflectometryRun) == 0;
                    });
}

// Fills the record from the status register's codes and the measured
// distances (pair A's in distances[3]); 0, or DIAX_CABLE_DIAGNOSTIC_FAILURE
// when an impedance fault comes before any short or open (the scan ends
// there). Without a fault code the cable is good.
HWX_STATUS ScanFaultCodes(DIAX_ADAPTER_NODE* node, const UINT32 distances[4],
                          DIAX_CABLE_RESULT& record, UINT32* quality) {
  const UINT16 status = ReadReflectometry(node, kReflectometryStatus);
  bool shortOrOpenSeen = false;
  bool faultSeen = false;
  UINT32 faulty = 0;
  HWX_STATUS result = HWX_STATUS_SUCCESS;
  for (UINT32 i = 0; i < kPairDistances.size(); ++i) {
    const FaultCode& code =
        kFaultCodes[(status >> (kReflectometryNibbleBits * i)) & kReflectometryCode];
    DIAX_CABLE_PAIR_RESULT& pair = record.Pairs[i];
    pair.Distance = distances[kPairDistances[i].Index];
    pair.FaultKind = code.Kind;
    if (code.Fault == CableFault::kNone) {
      pair.Distance = 0;
      continue;
    }
    faultSeen = true;
    if (code.Fault == CableFault::kShortOrOpen) {
      shortOrOpenSeen = true;
      ++faulty;
      _DiaxNoteNearestCableFault(&record, quality, code.Kind, pair.Distance);
    } else if (!shortOrOpenSeen) {
      record.Distance = pair.Distance;
      record.FaultKind = code.Kind;
      *quality = kQualityFault;
      ++faulty;
      result = _DiaxMakeCode(DIAX_CABLE_DIAGNOSTIC_FAILURE);
      break;
    }
  }
  if (!faultSeen) {
    *quality = kQualityGood;
    record.FaultKind = 0;
    record.Distance = 0;
  }
  record.FaultyPairs = faulty;
  return result;
}

}  // namespace

HWX_STATUS _DiaxGenericTestForLink(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HwxStartAdapter(node->AdapterHandle);
  node->TestStatus = DIAX_TEST_STATUS_WAITING_FOR_LINK;
  if (_DiaxPollForValidLinkState(node, stopFlag, 0, FALSE)) return HWX_STATUS_SUCCESS;
  return _DiaxMakeCode(DIAX_LINK_TEST_FAILED);
}

UINT32 _DiaxGenericTestTimeToLink(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                  DIAX_STOP_FLAG* stopFlag) {
  DiaxLibraryPtr<HWX_LINK_SETTINGS> record(static_cast<HWX_LINK_SETTINGS*>(
      _HwxAllocateMemory(sizeof(HWX_LINK_SETTINGS), __FILE__, __LINE__)));
  Progress("\nBeginning Time To Link Test\n");
  UINT32 result = kNoLink;
  if (node != nullptr && record != nullptr) {
    Progress("Reseting Adapter");
    HwxResetAdapter(node->AdapterHandle);
    if (settings == nullptr) {
      HwxGetLinkSettings(node->AdapterHandle, record.get());
      settings = record.get();
    }
    const UINT64 start = HwxGetTimeStamp();
    Progress("Reseting Link on Adapter\n");
    HwxResetLink(node->AdapterHandle, settings, nullptr);
    result = MeasureTimeToLink(node, stopFlag, start);
  }
  record.reset();
  Progress("Time To Link Test ending returning %d milliseconds\n", result);
  return result;
}

HWX_STATUS DiaxTestLineLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || stopFlag == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS status = _DiaxStartAdapterForTest(node, nullptr, settings, TRUE);
  _DiaxDetermineAndRunTxRxCallback(node);
  while (*stopFlag != 1) {
    if (HwxHasLinkChanged(node->AdapterHandle)) {
      HwxMaskedDebugPrint(kDebugMaskLink, "Link changed interrupt - querying\n");
      _DiaxCheckForValidLinkState(node);
      status = HwxSetLineLoopback(node->AdapterHandle, TRUE);
      if (status == HWX_STATUS_NOT_IMPLEMENTED) break;
    }
    HwxDelayMilliseconds(kLineLoopbackPollMilliseconds);
  }
  HwxSetLineLoopback(node->AdapterHandle, FALSE);
  HwxStopAdapter(node->AdapterHandle);
  return status;
}

UINT8 _DiaxAquantiaPerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 distances[4], UINT8* cableGood) {
  if (node == nullptr || distances == nullptr || cableGood == nullptr) return 0;
  *cableGood = 0;
  HwxResetAdapter(node->AdapterHandle);
  HwxDelayMilliseconds(kReflectometryResetMilliseconds);
  for (const PairDistance& pair : kPairDistances) distances[pair.Index] = 0;
  HwxWritePhyRegister16Ex(node->AdapterHandle, kReflectometryDevice, kReflectometryControl,
                          kReflectometryRun);
  HwxDelayMilliseconds(kReflectometryStartMilliseconds);
  if (!ReflectometryDone(node)) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "TDR function did not complete in 20 sec.\n");
    return 0;
  }
  for (const PairDistance& pair : kPairDistances) {
    distances[pair.Index] = ReadReflectometry(node, pair.Register) >> 8;
    Progress("Distance for Pair %s worst Reflection - %d meters\n", pair.Pair,
             distances[pair.Index]);
  }
  if ((ReadReflectometry(node, kReflectometryStatus) & kReflectometryFaults) != 0)
    Progress("TDR results indicate bad cable\n");
  else
    *cableGood = 1;
  return 1;
}

void _DiaxReportCableGood(DIAX_CABLE_RESULT* record, UINT32* quality) {
  Progress("Final Result: Channel Good\n");
  *quality = kQualityGood;
  *record = {};
}

void _DiaxNoteNearestCableFault(DIAX_CABLE_RESULT* record, UINT32* quality, UINT32 kind,
                                UINT32 distance) {
  if (distance >= record->Distance) return;
  record->Distance = distance;
  record->FaultKind = kind;
  *quality = kQualityFault;
}

HWX_STATUS _DiaxAquantiaGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                        DIAX_CABLE_RESULT* result, BOOLEAN* finished) {
  DIAX_CABLE_RESULT local{};
  DIAX_CABLE_RESULT& record = result != nullptr ? *result : local;
  record.Distance = kReflectometryNoFaultDistance;
  UINT32 distances[kPairDistances.size()] = {};
  UINT8 good = 0;
  const bool ran = _DiaxAquantiaPerformTdrCheck(node, distances, &good) != 0;
  if (finished != nullptr) *finished = ran ? TRUE : FALSE;
  if (!ran) return _DiaxMakeCode(DIAX_CABLE_DIAGNOSTIC_FAILURE);
  if (good == 0) return ScanFaultCodes(node, distances, record, quality);
  _DiaxReportCableGood(&record, quality);
  return HWX_STATUS_SUCCESS;
}
