// The averaged copper TDR's arithmetic without a card: the reference
// curves, one pulse's capture read against them, eight pulses averaged,
// the thresholds, the history and the mismatch grade.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "casenames.h"
#include "diax/diaxcodes.h"
#include "tavi/tavi_d_tdr.h"
#include "tavi/tavi_d_tdr_tables.h"

namespace {

// Six words in the order the thresholds structure holds them. Word 5 is the percentage of the open
// curve that an echo has to reach to count as an open: 75 here gives the 0.75 factor expected in
// PulseRecordsItsLevelsAgainstTheDcLevel.
constexpr DIAX_TDR_THRESHOLDS kDefaults = {{200, 400, 60, 100, 75, 75}};

// The process-wide state as a fresh process has it.
void ResetTdrState() {
  Global_SerratTdrThresholds = kDefaults;
  // With this flag off each pulse reloads the default thresholds, so a test that needs its own
  // must go through the setter, which turns the flag on.
  Global_UseSerratThresholdSetupScreen = FALSE;
  Global_GcdLog = FALSE;
}

// Resets both before and after each test, because thresholds set by one test stay in the process
// and would change how the next test's pulses are classed.
class TdrStateTest : public ::testing::Test {
 protected:
  TdrStateTest() { ResetTdrState(); }
  ~TdrStateTest() override { ResetTdrState(); }
};

TEST(TdrTablesTest, CurvesKeepTheirCalibratedShape) {
  const DiaxCumbroTdrTable& lengths = DIAX_CUMBRO_TDR_LENGTH_TABLE;
  for (size_t s = 0; s < DIAX_CUMBRO_TDR_SAMPLES; ++s) {
    // Lengths are whole tenths of a metre. The comparison needs a tolerance because tenths have no
    // exact binary form.
    EXPECT_NEAR(lengths[s] * 10, std::round(lengths[s] * 10), 1e-9) << "sample " << s;
    if (s > 0) {
      // Distance may stand still between samples but not fall, and grows by at most 0.9 m. Samples
      // 249 and 250 sit right at that limit: 202.1 - 201.2 = 0.9, which is why the bound carries
      // the 1e-9.
      const double step = lengths[s] - lengths[s - 1];
      EXPECT_GE(step, -1e-9) << "sample " << s;
      EXPECT_LE(step, 0.9 + 1e-9) << "sample " << s;
      // The short curve climbs towards zero with distance, as from -147 at sample 50 to -133 at
      // sample 75: a farther short echoes more weakly.
      EXPECT_GE(DIAX_CUMBRO_TDR_SHORT_TABLE[s], DIAX_CUMBRO_TDR_SHORT_TABLE[s - 1]) << s;
    }
    for (const DiaxCumbroTdrTable* amplitudes :
         {&DIAX_CUMBRO_TDR_SHORT_TABLE, &DIAX_CUMBRO_TDR_OPEN_TABLE,
          &DIAX_CUMBRO_TDR_NEGMISMATCH_TABLE, &DIAX_CUMBRO_TDR_MISMATCH_POS_TABLE})
      EXPECT_EQ((*amplitudes)[s], std::round((*amplitudes)[s])) << "sample " << s;
  }
  // Calibrated points stand as given.
  EXPECT_DOUBLE_EQ(lengths[2], 0.1);
  EXPECT_DOUBLE_EQ(lengths[50], 39.2);
  EXPECT_DOUBLE_EQ(lengths[249], 201.2);
  EXPECT_DOUBLE_EQ(lengths[250], 202.1);
  EXPECT_EQ(DIAX_CUMBRO_TDR_SHORT_TABLE[50], -147.0);
  EXPECT_EQ(DIAX_CUMBRO_TDR_SHORT_TABLE[75], -133.0);
  EXPECT_EQ(DIAX_CUMBRO_TDR_OPEN_TABLE[25], 94.0);
  EXPECT_EQ(DIAX_CUMBRO_TDR_OPEN_TABLE[125], 77.0);
  EXPECT_EQ(DIAX_CUMBRO_TDR_NEGMISMATCH_TABLE[175], -6.0);
  EXPECT_EQ(DIAX_CUMBRO_TDR_MISMATCH_POS_TABLE[10], 50.0);
}

// A capture laid out as the PHY returns it: bytes before the marker, the
// marker, DC samples at +5, echo samples at +19 (all at the DC level unless
// set), exactly 270 bytes from the marker unless resized.
struct Capture {
  std::vector<INT8> bytes;
  size_t marker;

  // 270 bytes hold the 19 up to the first echo sample plus samples 0 to 250, the last at marker +
  // 269. The leading bytes are zeroed so that none of them can pass for the marker, 127.
  explicit Capture(INT8 dc, size_t before = 0) : bytes(before + 270, dc), marker(before) {
    std::fill_n(bytes.begin(), before, INT8{0});
    bytes[marker] = 127;
  }
  // The sample must be 250 or less and the value must fit a signed byte. Returning the capture
  // itself lets a table row chain calls on a temporary, which is then copied into the row.
  Capture& Echo(size_t sample, int value) {
    bytes[marker + 19 + sample] = static_cast<INT8>(value);
    return *this;
  }
  // Sets consecutive samples: Echoes(100, {80, 80, 80}) fills 100, 101 and 102.
  Capture& Echoes(size_t first, std::initializer_list<int> values) {
    for (const int value : values) Echo(first++, value);
    return *this;
  }
};

struct PulseCase {
  const char* name;
  Capture capture;
  UINT32 status;
  double distance;  // the table distance before truncation
  UINT32 sampleIndex;
};

// Expected distances come from the same table the decoder uses, so the cases check which samples
// are picked and how they are weighted, not the table's values.
double L(size_t s) { return DIAX_CUMBRO_TDR_LENGTH_TABLE[s]; }

// Echoes are judged after the DC level is taken off, yet raw extremes decide by themselves: 126
// over a DC level of 100 is only 26 but still an open, while 125 is good. A lone peak is placed by
// weighting it with its neighbours: 40, 90 and 41 sum to 171, the divisor of each weight. A
// two-sample plateau lies halfway between its samples but reports the index of the first.
const PulseCase kPulseCases[] = {
    {"FlatEchoIsGood", Capture(3), DIAX_TDR_GOOD, 0, 0},
    {"DcLevelOf100IsAccepted", Capture(100), DIAX_TDR_GOOD, 0, 0},
    {"MarkerAfterLeadingBytesIsFound", Capture(0, 7).Echo(60, 80), DIAX_TDR_OPEN, L(60), 60},
    // -126 is a short even where the DC-corrected value stays above the
    // short level.
    {"MinimumOfMinus126IsAShortAtAnyLevel", Capture(-100).Echo(120, -126), DIAX_TDR_SHORT, L(120),
     120},
    {"MinimumOfMinus125AboveTheLevelIsGood", Capture(-100).Echo(120, -125), DIAX_TDR_GOOD, 0, 0},
    {"PeakOf126IsAnOpenBelowTheOpenLevel", Capture(100).Echo(60, 126), DIAX_TDR_OPEN, L(60), 60},
    {"PeakOf125BelowTheOpenLevelIsGood", Capture(100).Echo(60, 125), DIAX_TDR_GOOD, 0, 0},
    {"ThreeSamplePlateauReportsTheMiddle", Capture(0).Echoes(100, {80, 80, 80}), DIAX_TDR_OPEN,
     L(101), 101},
    {"TwoSamplePlateauReportsTheMidpoint", Capture(0).Echoes(100, {80, 80}), DIAX_TDR_OPEN,
     0.5 * L(101) + 0.5 * L(100), 100},
    // At sample 249 there is no third sample to read.
    {"PlateauAtTheLastButOneSampleIsTwoSamples", Capture(0).Echoes(249, {80, 80}), DIAX_TDR_OPEN,
     0.5 * L(250) + 0.5 * L(249), 249},
    {"PeakWithPositiveNeighboursIsWeighted", Capture(0).Echoes(99, {40, 90, 41}), DIAX_TDR_OPEN,
     40.0f / 171 * L(99) + 90.0f / 171 * L(100) + 41.0f / 171 * L(101), 100},
    {"ShortAt12Metres", Capture(0).Echo(17, -128), DIAX_TDR_SHORT, L(17), 17},
    {"NearEndSwingUpIsAnOpenAtThePort", Capture(0).Echoes(0, {50, 60, 60, 50, 50}), DIAX_TDR_OPEN,
     L(1), 1},
    {"NearEndSwingDownIsAShortAtThePort", Capture(0).Echoes(0, {-50, -50, -50, -50, -50}),
     DIAX_TDR_SHORT, L(0), 0},
};

class TdrPulseTest : public TdrStateTest, public ::testing::WithParamInterface<PulseCase> {};

TEST_P(TdrPulseTest, ReadsThePulse) {
  // A copy, since the parameter is const and the call is given a writable buffer; the shared table
  // row stays unchanged.
  PulseCase c = GetParam();
  DIAX_TDR_CHANNEL_RESULT r{};
  ASSERT_EQ(_DiaxTaviCumbroTdrPostProcessing(&r, static_cast<UINT32>(c.capture.bytes.size()),
                                             c.capture.bytes.data()),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(r.Status, c.status);
  // Both sides are whole metres with the fraction dropped, so a midpoint or weighted distance is
  // compared only after truncation.
  EXPECT_EQ(r.Distance, static_cast<UINT32>(c.distance));
  if (c.status != DIAX_TDR_GOOD) {
    EXPECT_EQ(r.SampleIndex, c.sampleIndex);
  }
}
INSTANTIATE_TEST_SUITE_P(Captures, TdrPulseTest, ::testing::ValuesIn(kPulseCases),
                         casenames::ByName{});

struct RejectCase {
  const char* name;
  Capture capture;
  // Kept apart from the buffer's size, so a case can announce fewer bytes than it really holds.
  size_t length;
};

Capture WithoutMarker() {
  Capture c(0);
  c.bytes[0] = 0;
  return c;
}

// Each case lies just past a limit. With four leading bytes, 4 + 269 = 273 leaves one byte less
// than the 270 needed from the marker on. A DC level of 101 either way is refused, where the pulse
// cases accept 100.
const RejectCase kRejectCases[] = {
    {"EmptyCapture", Capture(0), 0},           {"MarkerWith269BytesFromIt", Capture(0, 4), 4 + 269},
    {"NoMarker", WithoutMarker(), 270},        {"DcLevelOf101", Capture(101), 270},
    {"DcLevelOfMinus101", Capture(-101), 270},
};

class TdrRejectTest : public TdrStateTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(TdrRejectTest, IsNotAPulse) {
  RejectCase c = GetParam();
  DIAX_TDR_CHANNEL_RESULT r{};
  // Starts as good, so a rejection that left the record alone would fail the check below.
  r.Status = DIAX_TDR_GOOD;
  EXPECT_EQ(
      _DiaxTaviCumbroTdrPostProcessing(&r, static_cast<UINT32>(c.length), c.capture.bytes.data()),
      DIAX_CABLE_DIAGNOSTIC_FAILURE);
  EXPECT_EQ(r.Status, DIAX_TDR_UNDETERMINED);
}
INSTANTIATE_TEST_SUITE_P(Captures, TdrRejectTest, ::testing::ValuesIn(kRejectCases),
                         casenames::ByName{});

TEST_F(TdrStateTest, OpenWithZeroWeightSumKeepsTheSampleDistance) {
  // Samples 4, 5, 6 of 1, 0, -1 sum to zero: the sample's own distance
  // stands rather than a division by zero.
  DIAX_TDR_THRESHOLDS thresholds = kDefaults;
  // Zero percent of the open curve lets even a flat, near-zero echo count as an open.
  thresholds.Words[5] = 0;
  _DiaxTaviCumbroTdrSetIndividualThresholds(&thresholds);
  Capture c(0);
  c.Echo(4, 1).Echo(5, 0);
  // With the rest at -1, the 0 at sample 5 is the highest value from there on, and its neighbours
  // 1 and -1 cancel in the weight sum.
  for (size_t s = 6; s < DIAX_CUMBRO_TDR_SAMPLES; ++s) c.Echo(s, -1);
  DIAX_TDR_CHANNEL_RESULT r{};
  ASSERT_EQ(_DiaxTaviCumbroTdrPostProcessing(&r, 270, c.bytes.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(r.Status, DIAX_TDR_OPEN);
  EXPECT_EQ(r.Distance, static_cast<UINT32>(L(5)));
}

TEST_F(TdrStateTest, PulseRecordsItsLevelsAgainstTheDcLevel) {
  Capture c(10);
  c.Echo(80, 60).Echo(150, -20);
  DIAX_TDR_CHANNEL_RESULT r{};
  ASSERT_EQ(_DiaxTaviCumbroTdrPostProcessing(&r, 270, c.bytes.data()), HWX_STATUS_SUCCESS);
  // Levels are stored relative to the DC level of 10: 60 - 10 = 50 and -20 - 10 = -30.
  EXPECT_EQ(r.MaxSampleValue, 50);
  EXPECT_EQ(r.MinSampleValue, -30);
  EXPECT_EQ(r.Status, DIAX_TDR_GOOD);
  EXPECT_EQ(r.Amplitude, 50);
  // The threshold is taken from the open curve at the peak's own sample, 80, and is recorded even
  // though the pulse is good.
  EXPECT_EQ(r.ThresholdToPass, static_cast<INT32>(0.75 * DIAX_CUMBRO_TDR_OPEN_TABLE[80]));
}

TEST_F(TdrStateTest, ThresholdsStaySetOnceSetEvenToNull) {
  // Unset thresholds are reloaded with every pulse.
  Global_SerratTdrThresholds.Words[5] = 10;
  Capture c(0);
  c.Echo(60, 30);
  DIAX_TDR_CHANNEL_RESULT r{};
  ASSERT_EQ(_DiaxTaviCumbroTdrPostProcessing(&r, 270, c.bytes.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(r.Status, DIAX_TDR_GOOD);
  DIAX_TDR_THRESHOLDS read{};
  _DiaxTaviCumbroTdrGetIndividualThresholds(&read);
  EXPECT_EQ(read.Words[5], 75u);

  // Set thresholds hold: a low open threshold makes the same pulse an open.
  DIAX_TDR_THRESHOLDS low = kDefaults;
  low.Words[5] = 10;
  _DiaxTaviCumbroTdrSetIndividualThresholds(&low);
  ASSERT_EQ(_DiaxTaviCumbroTdrPostProcessing(&r, 270, c.bytes.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(r.Status, DIAX_TDR_OPEN);

  // The setter above left the flag on; it has to be off again for the null call to be seen turning
  // it on.
  ResetTdrState();
  _DiaxTaviCumbroTdrSetIndividualThresholds(nullptr);
  EXPECT_EQ(Global_UseSerratThresholdSetupScreen, TRUE);
  _DiaxTaviCumbroTdrGetIndividualThresholds(&read);
  EXPECT_EQ(std::vector<UINT32>(read.Words, read.Words + 6),
            std::vector<UINT32>(kDefaults.Words, kDefaults.Words + 6));
}

// Eight pulses of the given statuses and distances.
struct AverageCase {
  const char* name;
  std::array<std::pair<UINT32, UINT32>, 8> pulses;  // status, distance
  UINT32 status;
  UINT32 distance;
};

constexpr UINT32 G = DIAX_TDR_GOOD;
constexpr UINT32 O = DIAX_TDR_OPEN;
constexpr UINT32 S = DIAX_TDR_SHORT;
constexpr UINT32 M = DIAX_TDR_MISMATCH;
constexpr UINT32 U = DIAX_TDR_UNDETERMINED;

// Only pulses that agree with the outcome enter the distance. The opens sum to 283, and 283 / 7
// gives 40, where counting the good stray's 0 would give 35. The shorts sum to 99, and 99 / 8
// gives 12. Four good pulses carry the pair against four mismatches, but three beside five
// undetermined ones do not.
const AverageCase kAverageCases[] = {
    {"EightGood", {{{G, 0}, {G, 0}, {G, 0}, {G, 0}, {G, 0}, {G, 0}, {G, 0}, {G, 0}}}, G, 0},
    {"ShortsAveraged",
     {{{S, 12}, {S, 13}, {S, 12}, {S, 12}, {S, 14}, {S, 12}, {S, 12}, {S, 12}}},
     S,
     12},
    {"OpensWithOneGoodStray",
     {{{O, 40}, {O, 41}, {O, 40}, {O, 40}, {O, 40}, {O, 42}, {O, 40}, {G, 0}}},
     O,
     40},
    {"ThreeShortThreeOpenTwoGood",
     {{{S, 5}, {S, 5}, {S, 5}, {O, 6}, {O, 6}, {O, 6}, {G, 0}, {G, 0}}},
     U,
     0},
    // The mean is 51: the open at 100 m is more than 14 m off and not
    // counted, the shorts at 44 are.
    {"PulsesFarFromTheMeanAreLeftOut",
     {{{S, 44}, {S, 44}, {S, 44}, {S, 44}, {S, 44}, {S, 44}, {S, 44}, {O, 100}}},
     S,
     44},
    {"UndeterminedPulsesCountNothing",
     {{{U, 0}, {U, 0}, {U, 0}, {U, 0}, {U, 0}, {G, 0}, {G, 0}, {G, 0}}},
     U,
     0},
    {"MismatchMajority",
     {{{M, 20}, {M, 22}, {M, 20}, {M, 20}, {M, 20}, {U, 20}, {U, 20}, {U, 20}}},
     M,
     20},
    {"GoodRuleBeforeMismatch",
     {{{M, 8}, {M, 8}, {M, 8}, {M, 8}, {G, 0}, {G, 0}, {G, 0}, {G, 0}}},
     G,
     0},
};

class TdrAverageTest : public ::testing::TestWithParam<AverageCase> {};

TEST_P(TdrAverageTest, CombinesThePulses) {
  const AverageCase& c = GetParam();
  DIAX_TDR_CHANNEL_RESULT pulses[8] = {};
  for (size_t k = 0; k < 8; ++k) {
    pulses[k].Status = c.pulses[k].first;
    pulses[k].Distance = c.pulses[k].second;
  }
  DIAX_TDR_CHANNEL_RESULT pair{};
  _DiaxTaviCumbroTdrGetAverageResults(pulses, &pair);
  EXPECT_EQ(pair.Status, c.status);
  EXPECT_EQ(pair.Distance, c.distance);
}
INSTANTIATE_TEST_SUITE_P(Pulses, TdrAverageTest, ::testing::ValuesIn(kAverageCases),
                         casenames::ByName{});

TEST(TdrHistoryTest, PairsFillTheirOwnEightEntries) {
  DIAX_TDR_CHANNEL_RESULT pulses[8] = {};
  // Filled in member order: distance, status, sample index, a 0 that is not checked, threshold,
  // highest and lowest level. Reordering the structure's members would silently shift these
  // values.
  for (UINT32 k = 0; k < 8; ++k) pulses[k] = {k + 1, 3, 100 + k, 0, -7, 20, -30};
  _DiaxTaviCumbroTdrStoreAllIndividualChannelResults(2, pulses);
  for (UINT32 k = 0; k < 8; ++k) pulses[k].Distance = 50 + k;
  _DiaxTaviCumbroTdrStoreAllIndividualChannelResults(7, pulses);  // counts as pair 0

  UINT32 count = 0;
  // Room for four pairs of eight. Pair p starts at entry 8 * p, so pair 2 takes 16 to 23. The
  // entries of pairs 1 and 3 are not checked, as nothing is stored for them here.
  UINT32 status[32], distance[32], sample[32], max[32], min[32], threshold[32];
  _DiaxTaviCumbroTdrGetAllIndividualChannelResults(&count, status, distance, sample, max, min,
                                                   threshold);
  // The count is pulses per pair, not the 32 entries in all.
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(distance[0], 50u);
  EXPECT_EQ(distance[7], 57u);
  EXPECT_EQ(distance[16], 1u);
  EXPECT_EQ(distance[23], 8u);
  EXPECT_EQ(status[17], 3u);
  EXPECT_EQ(sample[18], 102u);
  // Signed levels travel through unsigned arrays and must be cast back to be read as negative.
  EXPECT_EQ(static_cast<INT32>(threshold[16]), -7);
  EXPECT_EQ(max[16], 20u);
  EXPECT_EQ(static_cast<INT32>(min[16]), -30);
}

TEST(TdrMismatchQualityTest, GradesByMismatchedPairs) {
  const std::array<UINT32, 4> grades{6, 5, 4, 3};
  for (UINT32 n = 1; n <= 4; ++n) {
    UINT32 quality = 99;
    EXPECT_EQ(_DiaxT105xWhatIsTheImpedenceMismatchQuality(n, &quality), HWX_STATUS_SUCCESS);
    EXPECT_EQ(quality, grades[n - 1]);
  }
  // Outside one to four pairs the call fails and leaves the caller's quality as it was, here the
  // mark of 99.
  for (const UINT32 n : {0u, 5u}) {
    UINT32 quality = 99;
    EXPECT_EQ(_DiaxT105xWhatIsTheImpedenceMismatchQuality(n, &quality),
              DIAX_CABLE_DIAGNOSTIC_FAILURE);
    EXPECT_EQ(quality, 99u);
  }
}

TEST(TdrCaptureSwitchTest, StaysOffUntilTurnedOn) {
  EXPECT_EQ(_DiaxSerratCableDiagnosticsLogFileStatus(), FALSE);
  _DiaxSerratCableDiagnosticsLogFileEnable();
  EXPECT_EQ(_DiaxSerratCableDiagnosticsLogFileStatus(), TRUE);
  // Also leaves the process-wide switch off for whatever test runs next.
  _DiaxSerratCableDiagnosticsLogFileDisable();
  EXPECT_EQ(_DiaxSerratCableDiagnosticsLogFileStatus(), FALSE);
}

}  // namespace
