// The 1G family's cable tests of the other PHY generations: each PHY's own
// built-in cable test started through its registers, waited for, its four
// pair results read and turned into the cable record and quality; and the
// TDR tests of slot 80 over them.
#include "tavi/tavi_d_cable.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "hwxpoll_i.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_i.h"
#include "tavi/tavi_d_phyio.h"

namespace {

constexpr UINT32 kPairs = 4;
constexpr UINT32 kQualityGood = 9;
constexpr UINT32 kQualityFault = 0;
// Starting value for the nearest-fault search in DecodeFaults. It must stay above every distance
// Metres can give: the largest count, 255, comes to 195 metres with the Kestr offset and 175 with
// the M88 one.
constexpr UINT32 kNoFaultDistance = 300;
constexpr size_t kMessageBytes = 80;
constexpr size_t kPairLineBytes = 55;

// Fault kinds of the cable record.
constexpr UINT32 kGood = 0;
// The numbers of the kinds are fixed by their uses: 1 to 3 are what bits 14:13 of an M88 word hold
// as they stand, and the kinds also index the grade tables and the message tables below. Mismatch,
// 4, does not fit in two bits, so an M88 word cannot carry it.
constexpr UINT32 kShort = 1;
constexpr UINT32 kOpen = 2;
constexpr UINT32 kTestError = 3;
constexpr UINT32 kMismatch = 4;

// The M88 pair word: bits 14:13 the kind, bits 7:0 the distance count.
constexpr UINT32 kM88KindShift = 13;
constexpr UINT32 kKindMask = 3;
// The kind field in place, kKindMask << kM88KindShift: 3 << 13 = 0x6000. A word with neither bit
// set is a pair without a fault.
constexpr UINT32 kM88Faults = 0x6000;
constexpr UINT32 kCountMask = 0xFF;
// The Kestr pair word: bits 3:0 zero is good, else bit 15 an open.
constexpr UINT32 kKestrFault = 0x000F;
constexpr UINT32 kKestrOpen = 0x8000;
constexpr UINT32 kKestrFaults = 0x7FFF;
// Metres of a distance count: count x 0.8018 less the PHY's offset.
constexpr double kMetresPerCount = 0.8018;
constexpr double kM88Offset = 28.751;
constexpr double kKestrOffset = 8.751;

constexpr HWX_REGISTER kControl = 0;
constexpr UINT16 kPhyReset = 0x8000;
constexpr UINT16 kBusy = 0x8000;
// The M88 body runs the T101 check for MAC types up to and including this value and the T126 check
// for those above it.
constexpr HWX_MAC_TYPE kLastT101Check = 66;

// Timings of the checks.
constexpr UINT32 kStepMilliseconds = 10;
// Together with 70 polls of 100 ms this gives the roughly 10 seconds that the T101 and T126
// timeout message speaks of: 3000 + 70 x 100. PrintTiming also has the 3000 and the 100 written
// out in its text, so a change here must be made there too.
constexpr UINT32 kSettleMilliseconds = 3000;
constexpr UINT32 kLongSettleMilliseconds = 4000;
constexpr UINT32 kPollMilliseconds = 100;
constexpr UINT32 kShortPolls = 70;
constexpr UINT32 kLongPolls = 130;
constexpr UINT32 kPairSelectMilliseconds = 20;
constexpr UINT32 kAfterResetMilliseconds = 1000;
// Used with a wait of 1 ms, so the Atheros and LSI polls also give up after about 10 seconds.
constexpr UINT32 kFastPolls = 10000;
constexpr UINT32 kInvalidWaitMilliseconds = 10000;
constexpr UINT32 kTdrTestTries = 3;
constexpr UINT32 kTdrTestWaitMilliseconds = 1000;
constexpr UINT32 kCheckTries = 3;

// The failure the cable bodies and tests share for a faulty reading, a check that did not finish
// and tries that ran out; what was wrong with the cable travels in the record, not in the status.
HWX_STATUS Failure() { return _DiaxMakeCode(DIAX_CABLE_DIAGNOSTIC_FAILURE); }

// Read-modify-write, so the register's other bits go back as they were read.
void OrPhy(HWX_ADAPTER_HANDLE handle, HWX_REGISTER reg, UINT16 bits) {
  _DiaxTaviWritePhy(handle, reg, static_cast<UINT16>(_DiaxTaviReadPhy(handle, reg) | bits));
}
void AndPhy(HWX_ADAPTER_HANDLE handle, HWX_REGISTER reg, UINT16 mask) {
  _DiaxTaviWritePhy(handle, reg, static_cast<UINT16>(_DiaxTaviReadPhy(handle, reg) & mask));
}
// The status of the read is dropped; the value starts as 0, so a read that stores nothing answers
// 0.
UINT16 ReadPaged(HWX_ADAPTER_HANDLE handle, UINT32 page, HWX_REGISTER reg) {
  UINT16 value = 0;
  HwxReadPhyRegister16Ex(handle, page, reg, &value);
  return value;
}
void WritePaged(HWX_ADAPTER_HANDLE handle, UINT32 page, HWX_REGISTER reg, UINT16 value) {
  HwxWritePhyRegister16Ex(handle, page, reg, value);
}
void OrPaged(HWX_ADAPTER_HANDLE handle, UINT32 page, HWX_REGISTER reg, UINT16 bits) {
  WritePaged(handle, page, reg, static_cast<UINT16>(ReadPaged(handle, page, reg) | bits));
}

// "Reset the PHY": bit 15 of its control register by a read-modify-write.
void ResetPhy(HWX_ADAPTER_HANDLE handle) { OrPhy(handle, kControl, kPhyReset); }

// Reads with read() every wait, at most reads times, until done(value);
// *polls receives the number of reads made.
template <typename Read, typename Done>
bool Poll(UINT32 reads, UINT32 milliseconds, Read&& read, Done&& done, UINT32* polls = nullptr,
          UINT16* last = nullptr) {
  // The loop itself belongs to _HwxPollUntil, so the reads are counted inside the read callback.
  // The count is stored on a timeout as well, which lets PrintTiming report a run that never
  // finished.
  UINT32 count = 0;
  const bool seen = _HwxPollUntil(
      {reads, _HwxMilliseconds(milliseconds), HwxPollOrder::kReadThenWait},
      [&] {
        ++count;
        return read();
      },
      done, last);
  if (polls != nullptr) *polls = count;
  return seen;
}

// The timing lines of the M88-format checks.
void PrintTiming(UINT32 polls, UINT64 started) {
  // The difference is in the raw units of HwxGetTimeStamp and is printed as its high and low 32
  // bits; the poll count gives the time in milliseconds, so 5 polls stand for 3000 + 5 x 100 =
  // 3500.
  const UINT64 delta = HwxGetTimeStamp() - started;
  _DiaxTaviProgress("TDR time was: 3000 + (%d * 100) milliseconds.\n", polls);
  _DiaxTaviProgress("TDR delta timestamps: 0x%08X'%08X\n", static_cast<UINT32>(delta >> 32),
                    static_cast<UINT32>(delta));
}

void PrintResults(const UINT32 pairs[kPairs]) {
  for (UINT32 i = 0; i < kPairs; ++i) _DiaxTaviProgress("TDR test results - %08X\n", pairs[i]);
}

// TRUE when no pair word shows a fault in the mask's bits.
BOOLEAN CleanPairs(const UINT32 pairs[kPairs], UINT32 faults) {
  // The mask comes from the caller because the M88 and Kestr words mark faults in different bits.
  // Words that are all zero pass as clean, so this may be asked only after the run has finished
  // and the words have been read.
  if (std::none_of(pairs, pairs + kPairs, [faults](UINT32 w) { return (w & faults) != 0; }))
    return TRUE;
  _DiaxTaviProgress("TDR results indicate bad CAT-5 cable\n");
  return FALSE;
}

// A pair word's kind and metres.
struct PairFault {
  UINT32 Kind;
  UINT32 Metres;
};
// A count of 100 gives 80.18 - 28.751 = 51.4, so 51 metres on an M88 PHY, and 71 with the Kestr
// offset; the fraction is cut off. Small counts fall below the offset (count 0 gives -28.751) and
// are held at 0, since converting such a negative double to an unsigned integer is undefined.
UINT32 Metres(UINT32 word, double offset) {
  const double metres = static_cast<double>(word & kCountMask) * kMetresPerCount - offset;
  return metres < 0 ? 0 : static_cast<UINT32>(metres);
}
// Example: 0x4064 has 2 in bits 14:13, an open, and a count of 0x64 = 100, which is 51 metres.
PairFault DecodeM88(UINT32 word) {
  return {(word >> kM88KindShift) & kKindMask, Metres(word, kM88Offset)};
}
// Example: 0x8064 has a nonzero low nibble and bit 15 set, so it is an open, at count 100 or 71
// metres; 0x0064 would be a short at the same place. No word decodes to a test error here, so the
// early end in DecodeFaults concerns M88 words alone.
PairFault DecodeKestr(UINT32 word) {
  const UINT32 kind = (word & kKestrFault) == 0 ? kGood : (word & kKestrOpen) != 0 ? kOpen : kShort;
  return {kind, Metres(word, kKestrOffset)};
}

void ReportGood(DIAX_CABLE_RESULT& record, UINT32* quality) {
  _DiaxTaviProgress("Final Result: Channel Good\n");
  *quality = kQualityGood;
  // Also drops the 300 the bodies put into Distance before the check, which would otherwise be
  // reported as the distance of a fault on a good cable.
  record = {};
}

// The M88-format bodies' decoding of a faulty cable: each pair's kind and
// distance, the nearest short or open into words 0 and 1; an internal test
// error before any short or open ends the decoding with a failure.
HWX_STATUS DecodeFaults(const UINT32 pairs[kPairs], PairFault (*decode)(UINT32),
                        DIAX_CABLE_RESULT& record, UINT32* quality) {
  // The caller must have set record.Distance to kNoFaultDistance, or a near value already there
  // would hide the faults found here. Example: pair 0 short at 40 metres and pair 2 open at 25
  // leave Distance 25, FaultKind open and FaultyPairs 2.
  UINT32 count = 0;
  for (UINT32 i = 0; i < kPairs; ++i) {
    const PairFault fault = decode(pairs[i]);
    record.Pairs[i] = {fault.Kind, fault.Metres};
    if (fault.Kind == kShort || fault.Kind == kOpen) {
      // Strictly less, so of two faults at the same distance the lower-numbered pair gives the
      // kind.
      if (fault.Metres < record.Distance) {
        record.Distance = fault.Metres;
        record.FaultKind = fault.Kind;
        *quality = kQualityFault;
      }
      // Once this is above 0, a later test error is only noted in its own Pairs entry: it neither
      // ends the decoding nor counts as a faulty pair.
      ++count;
    } else if (fault.Kind == kTestError && count == 0) {
      record.Distance = fault.Metres;
      record.FaultKind = kTestError;
      *quality = kQualityFault;
      // The count is 0 on this path, so one faulty pair is reported; the pairs after it are not
      // decoded.
      record.FaultyPairs = count + 1;
      return Failure();
    }
  }
  record.FaultyPairs = count;
  return HWX_STATUS_SUCCESS;
}

// An M88-format check that answered FALSE without any pair showing a
// fault did not finish: the cable is a test error, not a good one.
bool Unfinished(const UINT32 pairs[kPairs]) {
  // The checks zero the four words first and fill them only when the run has ended, so a timeout
  // leaves every kind field 0, while a finished check that answered FALSE has at least one fault
  // bit set.
  return std::none_of(pairs, pairs + kPairs, [](UINT32 w) { return (w & kM88Faults) != 0; });
}

// Distance keeps the 300 the body set before the check, as no fault was located.
HWX_STATUS ReportUnfinished(DIAX_CABLE_RESULT& record, UINT32* quality) {
  record.FaultKind = kTestError;
  *quality = kQualityFault;
  return Failure();
}

// The Atheros and LSI checks. What a pair's kind does to the cable's
// quality: nothing, a fault that makes it 0, or a grade down from 7.
enum class Grade : UINT8 { kNone, kFault, kGraded };
using ResultCheck = BOOLEAN (*)(DIAX_ADAPTER_NODE*, UINT32[4], UINT32[4], BOOLEAN*);
// What differs between the two families of checks, so that RunResultBody can serve both. Grades is
// indexed by fault kind, and CheckOf is a function rather than a plain pointer because the LSI
// check depends on the PHY found at run time.
struct ResultBody {
  const CHAR* Entry;
  std::array<Grade, kMismatch + 1> Grades;  // by kind
  ResultCheck (*CheckOf)(DIAX_ADAPTER_NODE*);
  const CHAR* Exhausted;  // printed after the last failed try, or NULL
};

HWX_STATUS RunResultBody(const ResultBody& body, DIAX_ADAPTER_NODE* node, UINT32* quality,
                         DIAX_CABLE_RESULT* result) {
  _DiaxTaviProgress(body.Entry);
  // Declared outside the tries and not cleared between them, so a pair that a later try does not
  // reach keeps what an earlier one stored.
  UINT32 kinds[kPairs] = {};
  UINT32 distances[kPairs] = {};
  BOOLEAN good = FALSE;
  bool valid = false;
  for (UINT32 attempt = 0; attempt < kCheckTries && !valid; ++attempt)
    valid = body.CheckOf(node)(node, kinds, distances, &good) != FALSE;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (!valid) {
    // A failure does not end the body: the pairs that were measured are still graded into the
    // record, and the status alone tells that no try was valid. A caller must therefore look at
    // the status before it trusts the quality, which may still be 9.
    status = Failure();
    if (body.Exhausted != nullptr) _DiaxTaviProgress(body.Exhausted);
  }
  DIAX_CABLE_RESULT local{};
  // The caller may pass NULL for the result; the local record then takes the writes, so the code
  // below needs no further tests.
  DIAX_CABLE_RESULT& record = result != nullptr ? *result : local;
  *quality = kQualityGood;
  record = {};
  if (good != FALSE) return status;
  UINT32 graded = 0;
  for (UINT32 i = 0; i < kPairs; ++i) {
    record.Pairs[i].FaultKind = kinds[i];
    const Grade grade = kinds[i] < body.Grades.size() ? body.Grades[kinds[i]] : Grade::kNone;
    if (grade == Grade::kNone) continue;
    // Each graded pair overwrites the one before, so FaultKind and Distance end up as those of the
    // highest-numbered such pair, not the nearest as in DecodeFaults.
    record.FaultKind = kinds[i];
    record.Distance = distances[i];
    ++record.FaultyPairs;
    if (grade == Grade::kFault)
      *quality = kQualityFault;
    else
      ++graded;
  }
  constexpr UINT32 kGradeBase = 7;
  // Any fault has already made the quality 0 and wins over the grades. Otherwise one graded pair
  // gives 7 - 1 = 6 and four give 3, so a cable that is only graded down never reaches 0, the
  // value _DiaxTaviTdrTest treats as bad.
  if (*quality == kQualityGood && graded > 0) *quality = kGradeBase - graded;
  return status;
}

ResultCheck AthCheck(DIAX_ADAPTER_NODE*) { return _DiaxXjAthPerformTdrCheck; }
ResultCheck LsiCheck(DIAX_ADAPTER_NODE* node) {
  return _HwxTaviSharedCode(node->AdapterHandle)->phy.type == gorv_phy_t148
             ? _DiaxZobrLsiPerformTdrCheck
             : _DiaxXjLsiPerformTdrCheck;
}

// By kind: good, short, open, test error, mismatch. A short grades the
// Atheros cable down; the LSI PHYs grade mismatches, and a short (which
// only the t148 tells apart) fails the cable as an open does.
constexpr ResultBody kAthBody{
    "... In _DiaxXjAthGetCableQuality\n",
    {Grade::kNone, Grade::kGraded, Grade::kFault, Grade::kNone, Grade::kNone},
    AthCheck,
    nullptr};
constexpr ResultBody kLsiBody{
    "... In _DiaxXjLsiGetCableQuality\n",
    {Grade::kNone, Grade::kFault, Grade::kFault, Grade::kNone, Grade::kGraded},
    LsiCheck,
    "_DiaxXjLsiPerformTdrCheck did not get a valid cable status\n"};

// The Kestr-format check's frame, shared with the 88EC022 body.
using GoodCheck = BOOLEAN (*)(DIAX_ADAPTER_NODE*, UINT32[4], BOOLEAN*);
// The check answers two things: its return value says whether the run finished, and good whether
// the finished run was clean. An unfinished run therefore needs no look at the pair words, as the
// M88 body does; it fails at once and leaves quality unwritten.
HWX_STATUS RunGoodCheckBody(DIAX_ADAPTER_NODE* node, GoodCheck check, PairFault (*decode)(UINT32),
                            UINT32* quality, DIAX_CABLE_RESULT* result) {
  DIAX_CABLE_RESULT local{};
  DIAX_CABLE_RESULT& record = result != nullptr ? *result : local;
  record.Distance = kNoFaultDistance;
  UINT32 pairs[kPairs] = {};
  BOOLEAN good = FALSE;
  if (check(node, pairs, &good) == FALSE) return Failure();
  if (good != FALSE) {
    ReportGood(record, quality);
    return HWX_STATUS_SUCCESS;
  }
  return DecodeFaults(pairs, decode, record, quality);
}

// Appends text to the caller's message, kept within its 80 characters.
void Append(CHAR* message, const CHAR* text) {
  if (message != nullptr) HwxStringConcatenateSafe(message, kMessageBytes, text, kMessageBytes);
}

// The Zobr check's pair codes and their kinds (codes past 9 leave a pair good).
struct ZobrCode {
  // A printf format that gets the pair and the distance; the lines without a distance ignore the
  // second argument. NULL makes the check skip the code and leave the pair good.
  const CHAR* Line;
  UINT32 Kind;
  bool Fault;    // Good becomes FALSE
  bool Invalid;  // the result becomes FALSE
};

// The Zobr registers are reached indirectly: an address such as kZobrRun is written to register
// 16, and register 17 then reads or writes what it selects. The selection holds until the next
// write to register 16.
constexpr HWX_REGISTER kZobrSelect = 16;
constexpr HWX_REGISTER kZobrData = 17;
constexpr UINT16 kZobrRun = 0xBA1B;
constexpr UINT16 kZobrCodes = 0xBA1C;
// The first of four consecutive addresses, one for each pair: 0xBA1D to 0xBA20.
constexpr UINT16 kZobrDistanceA = 0xBA1D;

}  // namespace

// ---------------------------------------------------------------------------
// The checks.

BOOLEAN _DiaxT101PerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 pairs[4]) {
  constexpr HWX_REGISTER kPage = 29;
  constexpr HWX_REGISTER kData = 30;
  constexpr HWX_REGISTER kSelect = 22;
  constexpr HWX_REGISTER kTdr = 28;
  constexpr std::array<UINT16, 5> kSetup{0xCC00, 0xC800, 0xC400, 0xC000, 0xC100};
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // The zeros are what Unfinished recognises when the run times out before a word is read.
  std::fill_n(pairs, kPairs, 0u);
  const auto step = [&](HWX_REGISTER reg, UINT16 value) {
    _DiaxTaviWritePhy(handle, reg, value);
    HwxDelayMilliseconds(kStepMilliseconds);
  };
  step(kPage, 0x001E);
  for (const UINT16 value : kSetup) step(kData, value);
  step(kSelect, 0);
  // The same bit starts the run and reports it: the poll below waits for the PHY to clear it.
  _DiaxTaviWritePhy(handle, kTdr, kBusy);
  const UINT64 started = HwxGetTimeStamp();
  HwxDelayMilliseconds(kSettleMilliseconds);
  UINT32 polls = 0;
  const bool finished = Poll(
      kShortPolls, kPollMilliseconds, [&] { return _DiaxTaviReadPhy(handle, kTdr); },
      [](UINT16 v) { return (v & kBusy) == 0; }, &polls);
  BOOLEAN clean = FALSE;
  PrintTiming(polls, started);
  if (!finished) {
    _DiaxTaviProgress("TDR function did not complete in 10 sec.\n");
  } else {
    for (UINT32 i = 0; i < kPairs; ++i) {
      // All four results come through register 28; register 22 selects whose. The write and the 20
      // ms wait must come before the read.
      _DiaxTaviWritePhy(handle, kSelect, static_cast<UINT16>(i));
      HwxDelayMilliseconds(kPairSelectMilliseconds);
      pairs[i] = _DiaxTaviReadPhy(handle, kTdr);
    }
    PrintResults(pairs);
    clean = CleanPairs(pairs, kM88Faults);
  }
  // Done after a timeout as well, so the PHY is not left in the test setup written above.
  ResetPhy(handle);
  return clean;
}

// This PHY gives its verdicts as four 4-bit codes in one register and its distances in four
// others. The check merges them into M88 pair words, so CleanPairs, Unfinished and DecodeM88 work
// on them as on the T101's.
BOOLEAN _DiaxT126PerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 pairs[4]) {
  constexpr UINT32 kPage = 7;
  constexpr HWX_REGISTER kRun = 21;
  constexpr UINT16 kStart = 0x8400;
  constexpr UINT16 kRunning = 1u << 11;
  constexpr HWX_REGISTER kCodes = 20;
  constexpr HWX_REGISTER kPairA = 16;
  constexpr UINT32 kPowerManagement = 0x0E14;
  constexpr UINT32 kShortBit = 1u << 13;
  constexpr UINT32 kOpenBit = 1u << 14;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  std::fill_n(pairs, kPairs, 0u);
  UINT32 remembered = 0;
  HwxReadMacRegister32(handle, kPowerManagement, &remembered);
  // Bit 0 is off only for the length of the check; the value read before is written back at the
  // end, on the timeout path too. An early return added in between would leave the register
  // changed.
  HwxWriteMacRegister32(handle, kPowerManagement, remembered & ~1u);
  OrPaged(handle, kPage, kRun, kStart);
  HwxDelayMilliseconds(kStepMilliseconds);
  const UINT64 started = HwxGetTimeStamp();
  HwxDelayMilliseconds(kSettleMilliseconds);
  UINT32 polls = 0;
  const bool finished = Poll(
      kShortPolls, kPollMilliseconds, [&] { return ReadPaged(handle, kPage, kRun); },
      [](UINT16 v) { return (v & kRunning) == 0; }, &polls);
  BOOLEAN clean = FALSE;
  PrintTiming(polls, started);
  if (!finished) {
    _DiaxTaviProgress("TDR function did not complete in 10 sec.\n");
  } else {
    const UINT16 codes = ReadPaged(handle, kPage, kCodes);
    for (UINT32 i = 0; i < kPairs; ++i) {
      UINT32 word = ReadPaged(handle, kPage, kPairA + i);
      // Pair 0 has the lowest four bits. Codes of 0x1312 make pair 0 open (2), pair 2 short (3)
      // and pairs 1 and 3 good (1).
      switch ((codes >> (4 * i)) & 0xF) {
        case 1:
          break;
        case 2:
          word |= kOpenBit;
          break;
        case 3:
        case 4:
          word |= kShortBit;
          break;
        default:
          // Both bits together make kind 3, which DecodeM88 reads as a test error.
          word |= kOpenBit | kShortBit;
          _DiaxTaviProgress("Pair #%d is invalid, busy or wrong TDR codewas returned: 0x%04X\n", i,
                            word);
      }
      pairs[i] = word;
    }
    PrintResults(pairs);
    clean = CleanPairs(pairs, kM88Faults);
  }
  ResetPhy(handle);
  HwxWriteMacRegister32(handle, kPowerManagement, remembered);
  return clean;
}

// The 88EC022 and Kestr checks: the adapter and PHY reset, a run started,
// waited for, and its four words read.
namespace {
// Describes where a PHY keeps its run bit and its words, so that one routine can serve both
// checks; the way a run is started differs more and is passed in as a function.
struct WordCheck {
  UINT32 Page;  // 0: plain registers
  HWX_REGISTER Run;
  HWX_REGISTER First;
  UINT16 Valid;  // a bit the run register shows for valid data, 0: none
  UINT32 Faults;
};

UINT16 CheckRead(HWX_ADAPTER_HANDLE handle, const WordCheck& c, HWX_REGISTER reg) {
  return c.Page == 0 ? _DiaxTaviReadPhy(handle, reg) : ReadPaged(handle, c.Page, reg);
}

BOOLEAN RunWordCheck(DIAX_ADAPTER_NODE* node, const WordCheck& c, UINT32 pairs[4], BOOLEAN* good,
                     const auto& start) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  *good = FALSE;
  _DiaxTaviProgress("Reset the adapter..\n");
  HwxResetAdapter(handle);
  ResetPhy(handle);
  // The adapter and the PHY have both just been reset; the second's wait lets them come back
  // before the start function writes to the PHY.
  HwxDelayMilliseconds(kAfterResetMilliseconds);
  std::fill_n(pairs, kPairs, 0u);
  start(handle);
  HwxDelayMilliseconds(kLongSettleMilliseconds);
  bool finished = Poll(
      kLongPolls, kPollMilliseconds, [&] { return CheckRead(handle, c, c.Run); },
      [](UINT16 v) { return (v & kBusy) == 0; });
  if (finished && c.Valid != 0) {
    // The busy bit going away says only that the run ended. Where the PHY has a valid bit, the
    // register is read again, and without that bit the run counts as unfinished and the words stay
    // 0.
    finished = (CheckRead(handle, c, c.Run) & c.Valid) != 0;
    _DiaxTaviProgress(finished ? "PHY says TDR data is valid.\n"
                               : "PHY says TDR data is not valid.\n");
  }
  if (finished) {
    for (UINT32 i = 0; i < kPairs; ++i) pairs[i] = CheckRead(handle, c, c.First + i);
    PrintResults(pairs);
    *good = CleanPairs(pairs, c.Faults);
  } else {
    _DiaxTaviProgress("TDR function did not complete in 20 sec.\n");
  }
  ResetPhy(handle);
  // TRUE means the words can be used, not that the cable is good; that answer is in good.
  return finished ? TRUE : FALSE;
}
}  // namespace

// Here the run register is also the first of the four words, 0xB0 to 0xB3, so the words can be
// read only once bit 15 has cleared. There is no valid bit to test.
BOOLEAN _DiaxI88EC022PerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 pairs[4], BOOLEAN* good) {
  constexpr WordCheck kCheck{0, 0xB0, 0xB0, 0, kM88Faults};
  return RunWordCheck(node, kCheck, pairs, good, [&](HWX_ADAPTER_HANDLE handle) {
    _DiaxTaviWritePhy(handle, kCheck.Run, kBusy);
    HwxDelayMilliseconds(kStepMilliseconds);
  });
}

BOOLEAN _DiaxKestrPerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 pairs[4], BOOLEAN* good) {
  constexpr WordCheck kCheck{5, 23, 16, 1u << 14, kKestrFaults};
  constexpr HWX_REGISTER kEnable = 28;
  constexpr UINT16 kEnableBit = 1u << 7;
  return RunWordCheck(node, kCheck, pairs, good, [&](HWX_ADAPTER_HANDLE handle) {
    // The enable bit is set before the run bit is written, in a register of the same page; the
    // words are then read from registers 16 to 19.
    OrPaged(handle, kCheck.Page, kEnable, kEnableBit);
    WritePaged(handle, kCheck.Page, kCheck.Run, kBusy);
  });
}

// Measures one pair at a time, each with up to three tries of its own. A pair that uses them up
// ends the whole check with FALSE, and RunResultBody may then start again from pair 0, up to three
// times.
BOOLEAN _DiaxXjAthPerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 kinds[4], UINT32 distances[4],
                                  BOOLEAN* good) {
  constexpr HWX_REGISTER kRun = 22;
  constexpr HWX_REGISTER kStatus = 28;
  constexpr UINT16 kStart = 1;
  constexpr UINT16 kResultMask = 0x0300;
  constexpr UINT16 kInvalid = 0x0300;
  constexpr UINT16 kOpenResult = 0x0200;
  constexpr UINT16 kShortResult = 0x0100;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxResetAdapter(handle);
  *good = FALSE;
  for (UINT32 p = 0; p < kPairs; ++p) {
    bool done = false;
    // A whole-operation retry: each attempt starts the pair's measurement again.
    for (UINT32 attempt = 0; attempt < kCheckTries && !done; ++attempt) {
      // The pair number goes into bits 9:8 beside the start bit: pair 2 is started with 0x0201.
      // The PHY clears bit 0 when the measurement is over.
      const auto control = static_cast<UINT16>((p << 8) | kStart);
      _DiaxTaviWritePhy(handle, kRun, control);
      _DiaxTaviProgress("Control register %d\n", control);
      if (!Poll(
              kFastPolls, 1, [&] { return _DiaxTaviReadPhy(handle, kRun); },
              [](UINT16 v) { return (v & kStart) == 0; })) {
        _DiaxTaviProgress("The TDR test did not complete, will try again\n");
        continue;
      }
      const UINT16 status = _DiaxTaviReadPhy(handle, kStatus);
      _DiaxTaviProgress("Status register %d\n", status);
      // Has to be sorted out first: the invalid result has both bits set and would otherwise pass
      // the test of the short bit below.
      if ((status & kResultMask) == kInvalid) {
        _DiaxTaviProgress(
            "The TDR test results were invalid, delaying 10 seconds for link to stabilize "
            "at the link partner\n");
        HwxDelayMilliseconds(kInvalidWaitMilliseconds);
        continue;
      }
      // Unlike the counts of the M88 and Kestr words, this one is used as metres without scaling.
      distances[p] = status & kCountMask;
      _DiaxTaviProgress("Analysis pass %d of 3, looking at pair %d\n", attempt, p + 1);
      if ((status & kResultMask) == kOpenResult) {
        _DiaxTaviProgress("Analysis pair is open at %d meters\n", distances[p]);
        kinds[p] = kOpen;
      } else if ((status & kShortResult) != 0) {
        _DiaxTaviProgress("Analysis pair is short at %d meters\n", distances[p]);
        kinds[p] = kShort;
      } else {
        _DiaxTaviProgress("Analysis pair is good\n");
        kinds[p] = kGood;
      }
      _DiaxTaviProgress("Test completed for pair %d\n", p + 1);
      done = true;
    }
    if (!done) {
      _DiaxTaviProgress("The TDR test didnot succeed for pair %d\n", p);
      HwxResetAdapter(handle);
      return FALSE;
    }
  }
  *good = std::all_of(kinds, kinds + kPairs, [](UINT32 k) { return k == kGood; }) ? TRUE : FALSE;
  HwxResetAdapter(handle);
  return TRUE;
}

namespace {
constexpr HWX_REGISTER kLsiMode = 23;
constexpr HWX_REGISTER kLsiStandby = 18;
constexpr UINT16 kLsiStandbyRequest = 0x0004;
constexpr HWX_REGISTER kLsiStandbyStatus = 26;
constexpr UINT16 kLsiInStandby = 0x8000;

// Both LSI checks' way into standby: true once the PHY shows it.
bool EnterStandby(HWX_ADAPTER_HANDLE handle, UINT16 modeMask) {
  // The mode bits are cleared before standby is requested. The mask 0x9FFF of the one check clears
  // bits 14 and 13, the 0xDFFF of the other bit 13 alone.
  AndPhy(handle, kLsiMode, modeMask);
  OrPhy(handle, kLsiStandby, kLsiStandbyRequest);
  UINT32 polls = 0;
  const bool entered = Poll(
      kFastPolls, 1, [&] { return _DiaxTaviReadPhy(handle, kLsiStandbyStatus); },
      [](UINT16 v) { return (v & kLsiInStandby) != 0; }, &polls);
  if (entered) _DiaxTaviProgress("Standby entered on attempt %d\n", polls);
  return entered;
}
}  // namespace

BOOLEAN _DiaxXjLsiPerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 kinds[4], UINT32 distances[4],
                                  BOOLEAN* good) {
  constexpr HWX_REGISTER kRun = 30;
  constexpr UINT16 kStart = 0xC000;
  constexpr UINT16 kValid = 1u << 14;
  constexpr HWX_REGISTER kResult = 31;
  constexpr UINT32 kResultPasses = 4;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxResetAdapter(handle);
  *good = FALSE;
  EnterStandby(handle, 0x9FFF);
  OrPhy(handle, kRun, kStart);
  UINT16 last = 0;
  const bool finished = Poll(
      kFastPolls, 1, [&] { return _DiaxTaviReadPhy(handle, kRun); },
      [](UINT16 v) { return (v & kBusy) == 0; }, nullptr, &last);
  // Taken from the last value the poll read, so the register is not read again. On failure the
  // answer is FALSE, and RunResultBody makes another try after the 10 seconds.
  if ((last & kValid) == 0) {
    _DiaxTaviProgress(
        "The TDR test results were invalid, delaying 10 seconds for link to stabilize at "
        "the link partner\n");
    HwxDelayMilliseconds(kInvalidWaitMilliseconds);
    return FALSE;
  }
  if (!finished) {
    _DiaxTaviProgress("The TDR test did not complete\n");
    return FALSE;
  }
  // Every pair starts good, so one that none of the four reads below names stays good.
  std::fill_n(kinds, kPairs, kGood);
  *good = TRUE;
  BOOLEAN result = TRUE;
  for (UINT32 pass = 1; pass <= kResultPasses; ++pass) {
    // Each read of this register describes one pair and names it in bits 1:0, so the pass number
    // is not the pair number. Example: 0x80A1 has 2 in bits 15:14, pair 1 and 0x28 = 40 metres, an
    // open or short on pair 1.
    const UINT16 value = _DiaxTaviReadPhy(handle, kResult);
    const UINT32 pair = value & 0x3;
    const UINT32 metres = (value >> 2) & kCountMask;
    _DiaxTaviProgress("Analysis pass %d of 4, looking at pair %d\n", pass, pair);
    switch (value >> 14) {
      case 2:
        _DiaxTaviProgress("Analysis pair is open/short at %d meters\n", metres);
        // The PHY does not tell an open from a short here; both are stored as open, and the LSI
        // grades treat the two alike.
        kinds[pair] = kOpen;
        *good = FALSE;
        break;
      case 1:
        _DiaxTaviProgress("Analysis pair is mismatched at %d meters\n", metres);
        kinds[pair] = kMismatch;
        *good = FALSE;
        break;
      case 3:
        _DiaxTaviProgress("Analysis says test was invalid\n");
        // The other pairs are still decoded; the FALSE makes RunResultBody repeat the whole check
        // while it has tries left.
        result = FALSE;
        break;
      default:
        _DiaxTaviProgress("Analysis pair is good\n");
        kinds[pair] = kGood;
    }
    distances[pair] = metres;
  }
  HwxResetAdapter(handle);
  return result;
}

// Uses the same start and running bits and the same 4-bit pair codes as the T126 check, but
// reaches the registers through the select and data pair and answers kinds and distances instead
// of M88 words.
BOOLEAN _DiaxZobrLsiPerformTdrCheck(DIAX_ADAPTER_NODE* node, UINT32 kinds[4], UINT32 distances[4],
                                    BOOLEAN* good) {
  constexpr UINT16 kStart = 0x8400;
  constexpr UINT16 kRunning = 1u << 11;
  constexpr std::array<ZobrCode, 10> kCodes{{
      {"Analysis pair (%d) is invalid\n", kTestError, false, true},
      {"Analysis pair (%d) is well terminated\n", kGood, false, false},
      {"Analysis pair (%d) is open at %d meters\n", kOpen, true, false},
      {"Analysis pair (%d) is short at %d meters\n", kShort, true, false},
      {"Analysis pair (%d) is short at %d meters\n", kShort, true, false},
      {nullptr, kGood, false, false},
      {nullptr, kGood, false, false},
      {nullptr, kGood, false, false},
      {nullptr, kGood, false, false},
      {"Analysis pair (%d) is busy\n", kTestError, false, false},
  }};
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxResetAdapter(handle);
  *good = FALSE;
  if (!EnterStandby(handle, 0xDFFF)) {
    _DiaxTaviProgress("PHY can not enter standby mode.\n");
    HwxResetAdapter(handle);
    return FALSE;
  }
  _DiaxTaviWritePhy(handle, kZobrSelect, kZobrRun);
  // Register 16 still selects the run register, so this write and the poll after it go to the same
  // place; selecting anything else in between would break the poll.
  OrPhy(handle, kZobrData, kStart);
  if (!Poll(
          kFastPolls, 1, [&] { return _DiaxTaviReadPhy(handle, kZobrData); },
          [](UINT16 v) { return (v & kRunning) == 0; })) {
    _DiaxTaviProgress("The TDR test did not complete\n");
    HwxResetAdapter(handle);
    return FALSE;
  }
  std::fill_n(kinds, kPairs, kGood);
  *good = TRUE;
  BOOLEAN result = TRUE;
  _DiaxTaviWritePhy(handle, kZobrSelect, kZobrCodes);
  const UINT16 codes = _DiaxTaviReadPhy(handle, kZobrData);
  for (UINT32 p = 0; p < kPairs; ++p) {
    // The codes were read in full before the loop because this write moves the selection away from
    // them.
    _DiaxTaviWritePhy(handle, kZobrSelect, static_cast<UINT16>(kZobrDistanceA + p));
    distances[p] = _DiaxTaviReadPhy(handle, kZobrData);
    // Example: codes of 0x1121 give pair 1 the code 2, an open, and the other three the code 1,
    // well terminated.
    const UINT32 code = (codes >> (4 * p)) & 0xF;
    if (code >= kCodes.size() || kCodes[code].Line == nullptr) continue;
    const ZobrCode& row = kCodes[code];
    _DiaxTaviProgress(row.Line, p, distances[p]);
    kinds[p] = row.Kind;
    if (row.Fault) *good = FALSE;
    if (row.Invalid) result = FALSE;
  }
  HwxResetAdapter(handle);
  return result;
}

// ---------------------------------------------------------------------------
// The bodies.

HWX_STATUS _DiaxTaviM88GetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                       DIAX_CABLE_RESULT* result) {
  DIAX_CABLE_RESULT local{};
  DIAX_CABLE_RESULT& record = result != nullptr ? *result : local;
  record.Distance = kNoFaultDistance;
  _DiaxTaviProgress("... In _DiaxM88GetCableQuality");
  UINT32 pairs[kPairs] = {};
  const BOOLEAN clean = HwxGetMacType(node->AdapterHandle) <= kLastT101Check
                            ? _DiaxT101PerformTdrCheck(node, pairs)
                            : _DiaxT126PerformTdrCheck(node, pairs);
  if (clean != FALSE) {
    ReportGood(record, quality);
    return HWX_STATUS_SUCCESS;
  }
  // Must come before DecodeFaults, which would find no fault in such words and answer success with
  // no faulty pairs.
  if (Unfinished(pairs)) return ReportUnfinished(record, quality);
  return DecodeFaults(pairs, DecodeM88, record, quality);
}

HWX_STATUS _DiaxTavi88EC022GetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                           DIAX_CABLE_RESULT* result) {
  _DiaxTaviProgress("... In _DiaxTavi88EC022GetCableQuality");
  // The check and the decoder are chosen together because the two checks deliver different word
  // formats; pairing one with the other's decoder would misread both kinds and distances.
  if (HwxGetMacType(node->AdapterHandle) == HWX_MAC_TYPE_TAVI_T130)
    return RunGoodCheckBody(node, _DiaxI88EC022PerformTdrCheck, DecodeM88, quality, result);
  return RunGoodCheckBody(node, _DiaxKestrPerformTdrCheck, DecodeKestr, quality, result);
}

HWX_STATUS _DiaxKestrGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                     DIAX_CABLE_RESULT* result) {
  return RunGoodCheckBody(node, _DiaxKestrPerformTdrCheck, DecodeKestr, quality, result);
}

HWX_STATUS _DiaxXjAthGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                     DIAX_CABLE_RESULT* result) {
  return RunResultBody(kAthBody, node, quality, result);
}

HWX_STATUS _DiaxXjLsiGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                     DIAX_CABLE_RESULT* result) {
  return RunResultBody(kLsiBody, node, quality, result);
}

// ---------------------------------------------------------------------------
// Slot 80.

HWX_STATUS _DiaxTaviTdrTest(DIAX_ADAPTER_NODE* node, CHAR* message, DIAX_STOP_FLAG*) {
  _DiaxTaviProgress("Entering _DiaxTaviTdrTest to start TDR\n");
  if (message != nullptr) message[0] = '\0';
  UINT32 quality = kQualityGood;
  DIAX_CABLE_RESULT record{};
  if (_HwxPollFor({kTdrTestTries, _HwxMilliseconds(kTdrTestWaitMilliseconds),
                   HwxPollOrder::kReadThenWait},
                  [&] {
                    // The status is tested first, so a quality left by a failed call does not
                    // count. Any quality other than 0 passes, which includes a cable that was only
                    // graded down, to 6 for example.
                    return DiaxGetCableQuality(node, &quality, &record) == HWX_STATUS_SUCCESS &&
                           quality != 0;
                  }))
    return HWX_STATUS_SUCCESS;
  constexpr std::array<const CHAR*, 4> kLines{" Cable UNDETERMINED\n", " Cable is SHORT\n",
                                              " Cable is OPEN\n", " Cable TEST ERROR\n"};
  // Indexed by fault kind; a record without a fault kind, or with one past the table such as
  // mismatch (4), gets the UNDETERMINED line.
  Append(message, kLines[record.FaultKind < kLines.size() ? record.FaultKind : 0]);
  return Failure();
}

HWX_STATUS _DiaxT101TdrTest(DIAX_ADAPTER_NODE* node, CHAR* message, DIAX_STOP_FLAG* stopFlag) {
  constexpr std::array<const CHAR*, 4> kKinds{"", "Short", "Open", "Internal TDR Test Error"};
  if (message != nullptr) message[0] = '\0';
  UINT32 pairs[kPairs] = {};
  if (_DiaxT101PerformTdrCheck(node, pairs) == FALSE) {
    // A run that timed out has no pairs to list, so it fails with the message left empty.
    if (Unfinished(pairs)) return Failure();
    _DiaxTaviProgress("TDR test - Some bad pairs found.\n");
    bool listed = false;
    for (UINT32 i = 0; i < kPairs; ++i) {
      const UINT32 kind = DecodeM88(pairs[i]).Kind;
      if (kind == kGood) continue;
      // The heading goes in once, before the first bad pair, and not at all when every pair is
      // good.
      if (!listed) Append(message, "TDR Test located problems on pair(s):\n");
      listed = true;
      // One byte longer than the size given to the formatter and zeroed, so the text is terminated
      // even if all 55 bytes are used.
      CHAR line[kPairLineBytes + 1] = {};
      HwxPrintStringFormattedSafe(line, kPairLineBytes, "   Pair %d - %s [0x%04X]\n", i,
                                  kKinds[kind], pairs[i]);
      Append(message, line);
    }
    const auto bad = [&](UINT32 i) { return DecodeM88(pairs[i]).Kind != kGood; };
    const bool noneGood = bad(0) && bad(1) && bad(2) && bad(3);
    // A fault on pair 2 or 3 is enough for the not-found answer. Faults on pairs 0 and 1 alone are
    // listed in the message, and the test goes on to the stop check and can still succeed.
    if (noneGood || bad(2) || bad(3)) {
      constexpr const CHAR* kNoCable = "Connection test failed to locate valid CAT-5 cable.\n";
      Append(message, kNoCable);
      _DiaxTaviProgress(kNoCable);
      return _DiaxMakeCode(DIAX_CABLE_NOT_FOUND);
    }
  }
  // The flag is looked at only here, after the check has run to its end, so a stop request does
  // not shorten the wait, and a cable already found bad is reported as such rather than as
  // cancelled.
  if (stopFlag != nullptr && *stopFlag == 1) {
    Append(message, "Connection test cancelled by user.\n");
    _DiaxTaviProgress("TDR test cancelled by user.\n");
    return _DiaxMakeCode(DIAX_OPERATOR_TERMINATION);
  }
  return HWX_STATUS_SUCCESS;
}
