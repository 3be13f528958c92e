// The averaged copper TDR's arithmetic: one pulse's capture read against the
// reference curves, eight pulses averaged into a pair's result, the
// thresholds, and the history of every pulse of the last runs.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>
#include <span>

#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "tavi/tavi_d_phyio.h"
#include "tavi/tavi_d_tdr.h"
#include "tavi/tavi_d_tdr_tables.h"

namespace {

// Only words 0, 4 and 5 are read below: word 0 is an absolute limit on a DC-corrected sum of five
// samples, while words 4 and 5 are percentages of the short and open curves.
constexpr DIAX_TDR_THRESHOLDS kDefaultThresholds = {{200, 400, 60, 100, 75, 75}};
constexpr size_t kNearEndWord = 0;
constexpr size_t kShortWord = 4;
constexpr size_t kOpenWord = 5;

// Capture layout, counted from the marker byte.
constexpr INT8 kMarker = 127;
// The DC level comes from bytes 5 to 14 after the marker and the echo from bytes 19 to 269; bytes
// 15 to 18 are not read.
constexpr UINT32 kDcFirst = 5;
constexpr UINT32 kDcSamples = 10;
constexpr UINT32 kEchoFirst = 19;
constexpr UINT32 kCaptureBytes = kEchoFirst + DIAX_CUMBRO_TDR_SAMPLES;  // 270
constexpr INT32 kDcLimit = 100;

constexpr UINT32 kLastSample = DIAX_CUMBRO_TDR_SAMPLES - 1;
constexpr UINT32 kFirstPeakSample = 5;
constexpr UINT32 kNearEndSamples = 5;
// Compared with the raw sample, before DC correction. With a DC of -30, a sample of -128 corrects
// to only -98 and misses a level of -110, yet this floor still makes it a short.
constexpr INT32 kShortFloor = -126;  // a sample this low is a short at any level
constexpr INT32 kOpenCeiling = 125;  // a sample above this is an open at any level
// Neighbours that differ by this much or more make the echo too lopsided for a weighted distance.
constexpr INT32 kNeighbourSpread = 3;
constexpr double kPercent = 100.0;

// Inclusive on both sides: with a mean of 50, distances from 36 to 64 count.
constexpr INT64 kAverageWindow = 14;  // metres around the mean
constexpr UINT32 kMajority = 4;
constexpr UINT32 kStray = 1;

// The echo samples S[0]..S[250] of a capture.
using Echo = std::span<const INT8, DIAX_CUMBRO_TDR_SAMPLES>;

// Where the marker is: 0 for an empty capture or one that starts with it,
// else its first place from byte 1 on (length when there is none).
UINT32 MarkerOf(const INT8* capture, UINT32 length) {
  // The length test comes first so that an empty capture is never read. When no marker is found
  // the result equals length, which the caller's range check rejects.
  if (length == 0 || capture[0] == kMarker) return 0;
  const INT8* found = std::find(capture + 1, capture + length, kMarker);
  return static_cast<UINT32>(found - capture);
}

// A sample's place as the distance of an extreme at x of a curve whose side
// is positive (the maximum) or negative (the minimum); x moves to the middle
// of a three-sample plateau.
double ExtremeDistance(Echo s, UINT32& x, bool positive) {
  const DiaxCumbroTdrTable& lengths = DIAX_CUMBRO_TDR_LENGTH_TABLE;
  // The first and last samples lack a neighbour on one side, so reading on would leave the span.
  if (x == 0 || x == kLastSample) return lengths[x];
  const INT32 a = s[x];
  const INT32 b = s[x + 1];
  // A plateau of three needs S[x + 2]: at sample 249 only two are read.
  if (a == b && x + 2 <= kLastSample && s[x + 2] == a) return lengths[++x];
  // Two equal samples put the extreme halfway between them: samples 5 and 6, at 2.5 m and 3.3 m,
  // give 2.9 m.
  if (a == b) return 0.5 * lengths[x + 1] + 0.5 * lengths[x];
  const INT32 c = s[x - 1];
  // At least one neighbour must lie on the extreme's own side of zero, otherwise the sample stands
  // alone and its table distance is used.
  const bool beyondZero = positive ? (b > 0 || c > 0) : (b < 0 || c < 0);
  const INT32 weight = a + b + c;
  // A zero sum has no weights: the sample's own distance stands.
  if (!beyondZero || std::abs(c - b) >= kNeighbourSpread || weight == 0) return lengths[x];
  // The distance is the mean of three places weighted by their samples. Samples 10, 12 and 8 at
  // places 9, 10 and 11 (5.8, 6.6 and 7.4 m) give 196.4 / 30, about 6.5 m. In a trough the
  // negative signs cancel in each quotient.
  const float w = static_cast<float>(weight);
  return static_cast<double>(static_cast<float>(c) / w) * lengths[x - 1] +
         static_cast<double>(static_cast<float>(a) / w) * lengths[x] +
         static_cast<double>(static_cast<float>(b) / w) * lengths[x + 1];
}

// The cast truncates towards zero, so 75 percent of -133 is -99 and 75 percent of 94 is 70. Both
// kinds of level thus become slightly easier to reach.
INT32 Level(UINT32 percent, double reference) {
  return static_cast<INT32>(percent / kPercent * reference);
}

// The near end: the DC-corrected sum of the first five samples above the
// near-end level is a fault right at the port.
bool NearEnd(Echo s, INT32 dc, DIAX_TDR_CHANNEL_RESULT& r) {
  const auto first = s.first<kNearEndSamples>();
  // The DC level is in each of the five samples, so it is taken off five times. A raw sum of 250
  // with a DC of 5 leaves 225, which exceeds the default limit of 200.
  const INT32 sum = std::accumulate(first.begin(), first.end(), INT32{0}) -
                    static_cast<INT32>(kNearEndSamples) * dc;
  _DiaxTaviProgress("PulseNear0 substract DC Value %d", std::abs(sum));
  const INT32 level = static_cast<INT32>(Global_SerratTdrThresholds.Words[kNearEndWord]);
  if (std::abs(sum) <= level) return false;
  const UINT32 n =
      static_cast<UINT32>(std::max_element(first.begin(), first.end()) - first.begin());
  _DiaxTaviProgress("OpenS at %.1f meters\n", DIAX_CUMBRO_TDR_LENGTH_TABLE[n]);
  // The fraction is dropped: samples 0 to 3 report 0 m and sample 4, at 1.7 m, reports 1 m.
  r.Distance = static_cast<UINT32>(DIAX_CUMBRO_TDR_LENGTH_TABLE[n]);
  // Here the amplitude is the corrected sum and the threshold its absolute limit, unlike the
  // single-sample values the other outcomes report.
  r.Amplitude = sum;
  r.ThresholdToPass = level;
  r.SampleIndex = n;
  r.Status = sum <= 0 ? DIAX_TDR_SHORT : DIAX_TDR_OPEN;
  return true;
}

// The pulses of one status among those near the mean.
struct Tally {
  UINT32 Count = 0;
  UINT32 Sum = 0;
  // Integer mean with the fraction dropped; an empty tally gives 0 instead of dividing by zero.
  UINT32 Average() const { return Count == 0 ? 0 : Sum / Count; }
};

}  // namespace

DIAX_TDR_THRESHOLDS Global_SerratTdrThresholds = kDefaultThresholds;
// While FALSE, each pulse puts the default thresholds back before it is judged. Setting thresholds
// turns it TRUE, which is what lets them survive.
BOOLEAN Global_UseSerratThresholdSetupScreen = FALSE;
// The six history arrays share one index, pair times pulses per pair plus pulse number: pulse 3 of
// pair 2 is slot 19.
UINT32 Global_ChannelStatus[DIAX_TDR_HISTORY] = {};
UINT32 Global_ChannelDistance[DIAX_TDR_HISTORY] = {};
UINT32 Global_ChannelSampleIndex[DIAX_TDR_HISTORY] = {};
UINT32 Global_ChannelMaxSampleValue[DIAX_TDR_HISTORY] = {};
// Signed values are stored as their unsigned bit pattern, so a trough of -90 reads 0xFFFFFFA6 and
// must be cast back to INT32.
UINT32 Global_ChannelMinSampleValue[DIAX_TDR_HISTORY] = {};
UINT32 Global_ChannelThresholdToPass[DIAX_TDR_HISTORY] = {};
BOOLEAN Global_GcdLog = FALSE;

// Judges one pulse in a fixed order: short, near end, then open or good, the first match deciding.
// On failure the result stays zeroed, which is the undetermined status.
HWX_STATUS _DiaxTaviCumbroTdrPostProcessing(DIAX_TDR_CHANNEL_RESULT* pulse, UINT32 length,
                                            INT8* capture) {
  DIAX_TDR_CHANNEL_RESULT& r = *pulse;
  r = {};
  if (!Global_UseSerratThresholdSetupScreen) Global_SerratTdrThresholds = kDefaultThresholds;
  const UINT32 m = MarkerOf(capture, length);
  // The length is tested first because the unsigned subtraction would wrap for a short capture.
  // With 300 bytes, a marker up to place 30 leaves room for the full layout.
  if (length < kCaptureBytes || m > length - kCaptureBytes)
    return _DiaxMakeCode(DIAX_CABLE_DIAGNOSTIC_FAILURE);
  const INT8* dcFirst = capture + m + kDcFirst;
  // The divisor is made signed, since an unsigned one would turn a negative sum into a huge value.
  // The mean truncates towards zero: a sum of -37 gives -3.
  const INT32 dc =
      std::accumulate(dcFirst, dcFirst + kDcSamples, INT32{0}) / static_cast<INT32>(kDcSamples);
  if (dc < -kDcLimit || dc > kDcLimit) return _DiaxMakeCode(DIAX_CABLE_DIAGNOSTIC_FAILURE);
  const Echo s(capture + m + kEchoFirst, DIAX_CUMBRO_TDR_SAMPLES);

  // Strict comparisons keep the first of equal samples, which ExtremeDistance relies on because it
  // looks for a plateau only ahead.
  UINT32 p = kFirstPeakSample;
  UINT32 v = 0;
  for (UINT32 i = kFirstPeakSample; i <= kLastSample; ++i) {
    if (s[i] > s[p]) p = i;
    if (s[i] < s[v]) v = i;
  }
  // These calls must precede the level lookups: they may move p and v to a plateau's middle, and
  // the reference curves are read at the moved places.
  const double openDistance = ExtremeDistance(s, p, true);
  const double shortDistance = ExtremeDistance(s, v, false);
  const INT32 peak = s[p] - dc;
  const INT32 trough = s[v] - dc;
  r.MaxSampleValue = peak;
  r.MinSampleValue = trough;

  const INT32 shortLevel =
      Level(Global_SerratTdrThresholds.Words[kShortWord], DIAX_CUMBRO_TDR_SHORT_TABLE[v]);
  // At sample 100 the reference is -103 and the default level -77, so a corrected trough of -80 is
  // a short. Its table distance of 79.9 m would be stored as 79.
  if (trough <= shortLevel || s[v] <= kShortFloor) {
    _DiaxTaviProgress("Short at %.1f meters\n", shortDistance);
    r.SampleIndex = v;
    r.Status = DIAX_TDR_SHORT;
    r.Amplitude = trough;
    r.ThresholdToPass = shortLevel;
    r.Distance = static_cast<UINT32>(shortDistance);
    return HWX_STATUS_SUCCESS;
  }
  // NearEnd fills the result itself when it finds a fault and leaves it untouched otherwise.
  if (NearEnd(s, dc, r)) return HWX_STATUS_SUCCESS;

  const INT32 openLevel =
      Level(Global_SerratTdrThresholds.Words[kOpenWord], DIAX_CUMBRO_TDR_OPEN_TABLE[p]);
  // Set before the decision because a good pulse reports its peak and level too.
  r.ThresholdToPass = openLevel;
  r.Amplitude = peak;
  // Reaching the level is enough for an open: at sample 100 the default level is 69, so a peak of
  // 69 is open and 68 is good unless the raw sample is above the ceiling.
  if (peak < openLevel && s[p] <= kOpenCeiling) {
    _DiaxTaviProgress("No problem found in channel\n");
    r.Distance = 0;
    r.Status = DIAX_TDR_GOOD;
  } else {
    _DiaxTaviProgress("Open at %.1f meters\n", openDistance);
    r.SampleIndex = p;
    r.Distance = static_cast<UINT32>(openDistance);
    r.Status = DIAX_TDR_OPEN;
  }
  return HWX_STATUS_SUCCESS;
}

// Pulses far from the mean of all eight are dropped before the vote. Seven opens at 50 m and one
// good at 0 have a mean of 43, so the good one falls out and the pair is open at 50 m. Four opens
// at 100 m and four goods at 0 are all 50 m off, leaving the pair undetermined.
void _DiaxTaviCumbroTdrGetAverageResults(DIAX_TDR_CHANNEL_RESULT pulses[8],
                                         DIAX_TDR_CHANNEL_RESULT* pair) {
  const std::span<const DIAX_TDR_CHANNEL_RESULT, DIAX_TDR_PULSES_PER_PAIR> all(
      pulses, DIAX_TDR_PULSES_PER_PAIR);
  UINT32 sum = 0;
  for (const DIAX_TDR_CHANNEL_RESULT& pulse : all) sum += pulse.Distance;
  const INT64 mean = sum / DIAX_TDR_PULSES_PER_PAIR;
  // By status: 0 undetermined, 1 good, 2 mismatch, 3 open, 4 short.
  std::array<Tally, DIAX_TDR_SHORT + 1> tallies{};
  for (const DIAX_TDR_CHANNEL_RESULT& pulse : all) {
    // Signed arithmetic lets a pulse lie beyond the mean without wrapping.
    const INT64 off = mean - static_cast<INT64>(pulse.Distance);
    if (off < -kAverageWindow || off > kAverageWindow) continue;
    if (pulse.Status == DIAX_TDR_UNDETERMINED || pulse.Status >= tallies.size()) {
      _DiaxTaviProgress(
          "_DiaxTaviCumbroTdrGetAverageResults: Error ChannelStatus of iteration %d is "
          "undefined\n",
          pulse.Distance);
      continue;
    }
    ++tallies[pulse.Status].Count;
    tallies[pulse.Status].Sum += pulse.Distance;
  }
  const UINT32 good = tallies[DIAX_TDR_GOOD].Count;
  const UINT32 open = tallies[DIAX_TDR_OPEN].Count;
  const UINT32 shorts = tallies[DIAX_TDR_SHORT].Count;
  // The first status whose pulses are the majority while the other two
  // kinds are strays.
  struct Rule {
    UINT32 Status;
    UINT32 Count;
    UINT32 OtherA;
    UINT32 OtherB;
  };
  // At most one rule can hold, as each needs four of its kind and at most one of the others.
  // Mismatches do not count against a rule: four shorts beside four mismatches still give a short.
  const std::array rules{Rule{DIAX_TDR_SHORT, shorts, good, open},
                         Rule{DIAX_TDR_GOOD, good, shorts, open},
                         Rule{DIAX_TDR_OPEN, open, shorts, good}};
  const auto rule = std::ranges::find_if(rules, [](const Rule& r) {
    return r.Count >= kMajority && r.OtherA <= kStray && r.OtherB <= kStray;
  });
  if (rule != rules.end()) {
    pair->Status = rule->Status;
    pair->Distance = tallies[rule->Status].Average();
  } else if (tallies[DIAX_TDR_MISMATCH].Count >= kMajority) {
    pair->Status = DIAX_TDR_MISMATCH;
    pair->Distance = tallies[DIAX_TDR_MISMATCH].Average();
  } else {
    // Distance is not written here, so it keeps what the caller put there.
    pair->Status = DIAX_TDR_UNDETERMINED;
  }
}

void _DiaxTaviCumbroTdrStoreAllIndividualChannelResults(UINT32 pair,
                                                        DIAX_TDR_CHANNEL_RESULT pulses[8]) {
  // A pair number out of range uses pair 0's slots, which keeps the writes inside the arrays.
  const UINT32 first = (pair < DIAX_TDR_PAIRS ? pair : 0) * DIAX_TDR_PULSES_PER_PAIR;
  for (UINT32 k = 0; k < DIAX_TDR_PULSES_PER_PAIR; ++k) {
    const DIAX_TDR_CHANNEL_RESULT& pulse = pulses[k];
    Global_ChannelStatus[first + k] = pulse.Status;
    Global_ChannelDistance[first + k] = pulse.Distance;
    Global_ChannelSampleIndex[first + k] = pulse.SampleIndex;
    Global_ChannelMaxSampleValue[first + k] = static_cast<UINT32>(pulse.MaxSampleValue);
    Global_ChannelMinSampleValue[first + k] = static_cast<UINT32>(pulse.MinSampleValue);
    Global_ChannelThresholdToPass[first + k] = static_cast<UINT32>(pulse.ThresholdToPass);
  }
}

// The count is the pulses of one pair, not the entries copied; each output array needs room for
// the whole history.
void _DiaxTaviCumbroTdrGetAllIndividualChannelResults(UINT32* count, UINT32 status[32],
                                                      UINT32 distance[32], UINT32 sampleIndex[32],
                                                      UINT32 maxSampleValue[32],
                                                      UINT32 minSampleValue[32],
                                                      UINT32 thresholdToPass[32]) {
  *count = DIAX_TDR_PULSES_PER_PAIR;
  const auto copy = [](const UINT32* from, UINT32* to) { std::copy_n(from, DIAX_TDR_HISTORY, to); };
  copy(Global_ChannelStatus, status);
  copy(Global_ChannelDistance, distance);
  copy(Global_ChannelSampleIndex, sampleIndex);
  copy(Global_ChannelMaxSampleValue, maxSampleValue);
  copy(Global_ChannelMinSampleValue, minSampleValue);
  copy(Global_ChannelThresholdToPass, thresholdToPass);
}

// Null selects the defaults, but they too then count as set, so pulses no longer reset them.
void _DiaxTaviCumbroTdrSetIndividualThresholds(const DIAX_TDR_THRESHOLDS* thresholds) {
  Global_SerratTdrThresholds = thresholds != nullptr ? *thresholds : kDefaultThresholds;
  Global_UseSerratThresholdSetupScreen = TRUE;
}

void _DiaxTaviCumbroTdrGetIndividualThresholds(DIAX_TDR_THRESHOLDS* thresholds) {
  *thresholds = Global_SerratTdrThresholds;
}

void _DiaxSerratCableDiagnosticsLogFileEnable() { Global_GcdLog = TRUE; }
void _DiaxSerratCableDiagnosticsLogFileDisable() { Global_GcdLog = FALSE; }
BOOLEAN _DiaxSerratCableDiagnosticsLogFileStatus() { return Global_GcdLog ? TRUE : FALSE; }

HWX_STATUS _DiaxT105xWhatIsTheImpedenceMismatchQuality(UINT32 mismatched, UINT32* quality) {
  constexpr UINT32 kOneMismatch = 6;
  // Fewer mismatched pairs give a higher figure: 1 gives 6 and 2 gives 5. Outside the range
  // quality is left unwritten.
  if (mismatched == 0 || mismatched > DIAX_TDR_PAIRS)
    return _DiaxMakeCode(DIAX_CABLE_DIAGNOSTIC_FAILURE);
  *quality = kOneMismatch + 1 - mismatched;
  return HWX_STATUS_SUCCESS;
}
