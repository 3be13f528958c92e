// The 10G cable-quality bodies behind DiaxGetCableQuality: the outside
// vendor's reflectometry and the outside 10G PHY's on the copper role, both
// from the simulated port's one cable setting, and the serial link's grade
// from its signal-to-noise ratio.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>

#include "loopbacktest.h"

namespace loopbacktest {
namespace {

using Pairs = hwxsim::T312CablePairs;

// Kinds of the simulated cable setting.
constexpr uint8_t kShort = 1;
constexpr uint8_t kOpen = 2;
constexpr UINT32 kUntouched = 0xEE;

DIAX_CABLE_RESULT Untouched() {
  DIAX_CABLE_RESULT record{};
  std::fill_n(reinterpret_cast<UINT32*>(&record), 11, kUntouched);
  return record;
}

std::array<UINT32, 11> Words(const DIAX_CABLE_RESULT& record) {
  std::array<UINT32, 11> words{};
  std::copy_n(reinterpret_cast<const UINT32*>(&record), 11, words.begin());
  return words;
}

class CableTest : public LoopbackNodeTest {
 public:
  using LoopbackNodeTest::card;
  using LoopbackNodeTest::Open;
  DIAX_ADAPTER_NODE* node() { return node_; }
};

struct CableCase {
  const char* name;
  bool outside10gPhy;
  Pairs pairs;
  uint32_t spoiledRuns;  // runs that find pair A open first
  bool never;            // the run never ends
  HWX_STATUS result;
  UINT32 quality;
  std::array<UINT32, 11> words;
};

constexpr Pairs kGood{{{0, 3}, {0, 3}, {0, 3}, {0, 3}}};
constexpr std::array<UINT32, 11> kZero{};
constexpr UINT32 kU = kUntouched;

// Runs the cases of one PHY on a port of the copper role with it.
void RunCableCases(CableTest& test, bool outside10gPhy) {
  const CableCase cases[] = {
      {"outside vendor, all pairs good", false, kGood, 0, false, 0, 9, kZero},
      {"outside vendor, pair C open at 25 m",
       false,
       {{{0, 3}, {0, 3}, {kOpen, 25}, {0, 3}}},
       0,
       false,
       0,
       0,
       {2, 25, 1, 0, 3, 0, 3, 2, 25, 0, 3}},
      {"outside vendor, bad first then good", false, kGood, 1, false, 0, 9, kZero},
      {"outside vendor, never ends",
       false,
       kGood,
       0,
       true,
       DIAX_CABLE_DIAGNOSTIC_FAILURE,
       kU,
       {kU, 300, kU, kU, kU, kU, kU, kU, kU, kU, kU}},
      {"outside 10G PHY, short on A at 30 m, open on B at 10 m",
       true,
       {{{kShort, 30}, {kOpen, 10}, {0, 3}, {0, 3}}},
       0,
       false,
       0,
       0,
       {2, 10, 2, 1, 30, 2, 10, 0, 0, 0, 0}},
      {"outside 10G PHY, all pairs good", true, kGood, 0, false, 0, 9, kZero},
      {"outside 10G PHY, never ends",
       true,
       kGood,
       0,
       true,
       DIAX_CABLE_DIAGNOSTIC_FAILURE,
       kU,
       {kU, 100, kU, kU, kU, kU, kU, kU, kU, kU, kU}},
  };
  test.Open(Copper(outside10gPhy));
  DIAX_ADAPTER_NODE* node = test.node();
  EXPECT_EQ(node->FunctionTable.DiaxFuncGetCableQuality,
            outside10gPhy ? _DiaxMerxGetCableQualityAq : _DiaxMerxGetCableQuality);
  for (const CableCase& c : cases) {
    if (c.outside10gPhy != outside10gPhy) continue;
    SCOPED_TRACE(c.name);
    test.card().SetCablePairs(0, c.pairs);
    test.card().SpoilCableTests(0, c.spoiledRuns);
    test.card().NeverFinishCableTest(0, c.never);
    UINT32 quality = kUntouched;
    DIAX_CABLE_RESULT record = Untouched();
    EXPECT_EQ(DiaxGetCableQuality(node, &quality, &record), c.result);
    EXPECT_EQ(quality, c.quality);
    EXPECT_EQ(Words(record), c.words);
    // Without a record the quality is still reported.
    if (c.result == HWX_STATUS_SUCCESS) {
      quality = kUntouched;
      EXPECT_EQ(DiaxGetCableQuality(node, &quality, nullptr), HWX_STATUS_SUCCESS);
      EXPECT_EQ(quality, c.quality);
    }
  }
}

TEST_F(CableTest, OutsideVendorPhyReportsTheNearestFaultAndEachPair) {
  RunCableCases(*this, false);
}
TEST_F(CableTest, OutsideTenGigPhyReportsTheNearestFaultAndEachPair) { RunCableCases(*this, true); }

// A bad cable takes five runs until one finds it good; the outside vendor's
// run reports pair lengths in tenths of a metre.
// The T315EM_x copper board's external 10GBASE-T PHY measures the cable as
// the outside 10G PHY does.
TEST_F(CableTest, TheSystemOnChipBoardsExternalPhyMeasuresTheCable) {
  hwxsim::T312Config config = Copper(false);
  config.device = 0x7364;
  Open(config);
  ASSERT_EQ(node_->FunctionTable.DiaxFuncGetCableQuality, _DiaxMerxGetCableQualityAq);
  card().SetCablePairs(0, {{{kShort, 30}, {kOpen, 10}, {0, 3}, {0, 3}}});
  UINT32 quality = kUntouched;
  DIAX_CABLE_RESULT record = Untouched();
  EXPECT_EQ(DiaxGetCableQuality(node_, &quality, &record), HWX_STATUS_SUCCESS);
  EXPECT_EQ(quality, 0u);
  EXPECT_EQ(Words(record), (std::array<UINT32, 11>{2, 10, 2, 1, 30, 2, 10, 0, 0, 0, 0}));
}

TEST_F(CableTest, OutsideVendorRunRepeatsUntilGoodAndReadsTenthsOfAMetre) {
  Open(Copper(false));
  card().SetCablePairs(0, {{{0, 12}, {0, 34}, {0, 56}, {0, 78}}});
  UINT32 lengths[4] = {1, 1, 1, 1};
  BOOLEAN good = FALSE;
  EXPECT_TRUE(_DiaxMerxPerformTdrCheck(node_, lengths, &good));
  EXPECT_TRUE(good);
  EXPECT_THAT(lengths, ::testing::ElementsAre(120, 340, 560, 780));
  // Five bad runs in a row: the cable stays bad, with pair A open at 3 m.
  card().SpoilCableTests(0, 5);
  UINT32 quality = kUntouched;
  DIAX_CABLE_RESULT record = Untouched();
  const size_t since = LogSize();
  EXPECT_EQ(DiaxGetCableQuality(node_, &quality, &record), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Count("TDR Pair A cable length", since), 5u);
  EXPECT_EQ(quality, 0u);
  EXPECT_EQ(record.FaultKind, 2u);
  EXPECT_EQ(record.Distance, 3u);
}

// An impedance fault before any short or open ends the scan with a
// failure; after one it is only recorded.
TEST_F(CableTest, OutsideTenGigPhyImpedanceFaultEndsTheScanOnlyWhenFirst) {
  constexpr uint8_t kTestError = 3;  // the PHY's code 1
  Open(Copper(true));
  struct Case {
    const char* name;
    Pairs pairs;
    HWX_STATUS result;
    std::array<UINT32, 11> words;
  };
  const Case cases[] = {
      {"impedance first",
       {{{kTestError, 40}, {kOpen, 10}, {0, 3}, {0, 3}}},
       DIAX_CABLE_DIAGNOSTIC_FAILURE,
       {3, 40, 1, 3, 40, kU, kU, kU, kU, kU, kU}},
      {"impedance after an open",
       {{{kOpen, 10}, {kTestError, 40}, {0, 3}, {0, 3}}},
       0,
       {2, 10, 1, 2, 10, 3, 40, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    card().SetCablePairs(0, c.pairs);
    UINT32 quality = kUntouched;
    DIAX_CABLE_RESULT record = Untouched();
    EXPECT_EQ(DiaxGetCableQuality(node_, &quality, &record), c.result);
    EXPECT_EQ(quality, 0u);
    EXPECT_EQ(Words(record), c.words);
  }
}

TEST(SerialLinkGrade, ThresholdsArePassedOnlyWhenExceeded) {
  struct Case {
    UINT32 layers;
    double decibels;
    UINT32 grade;
  };
  constexpr UINT32 kKr = HWX_PHYSICAL_LAYER_10GBASE_KR;
  constexpr UINT32 kSr = HWX_PHYSICAL_LAYER_10GBASE_SR;
  const Case cases[] = {
      {kKr, 19.0, 4},
      {kKr, 19.01, 5},
      {kKr, 14.0, 0},
      {kKr, 14.01, 1},
      {kSr, 21.0, 4},
      {kSr, 21.01, 5},
      {kSr, 16.0, 0},
      {kSr, 17.5, 2},
      {HWX_PHYSICAL_LAYER_SFP_PLUS_CU, 17.6, 4},
      {HWX_PHYSICAL_LAYER_10GBASE_LRM, 18.5, 3},
  };
  for (const Case& c : cases) {
    UINT32 grade = 99;
    EXPECT_TRUE(_DiaxMerxGradeSignalToNoise(c.layers, c.decibels, &grade));
    EXPECT_EQ(grade, c.grade) << c.layers << " " << c.decibels;
  }
  UINT32 grade = 99;
  EXPECT_FALSE(_DiaxMerxGradeSignalToNoise(HWX_PHYSICAL_LAYER_10GBASE_KX4, 30.0, &grade));
  EXPECT_EQ(grade, 99u);
}

// An SFP+ port with a 10GBASE-SR module of a supported maker: 20 dB grades
// 4 and 0 dB grades 0 on the optical table; without link the ratio's
// failure comes back and nothing is written.
TEST_F(CableTest, SerialLinkGradesTheMeasuredRatio) {
  Open(enginetest::Fibre());
  EXPECT_EQ(node_->FunctionTable.DiaxFuncGetCableQuality, _DiaxMerxGetCableQualitySerialLink);
  HWX_LINK_STATE state{};
  state.Size = sizeof(state);
  HwxResetLink(node_->AdapterHandle, nullptr, &state);
  HwxDelayMilliseconds(100);
  struct Case {
    uint16_t error;
    uint8_t b;
    UINT32 grade;
  };
  for (const Case& c : {Case{1, 5, 4}, Case{100, 5, 0}}) {
    card().SetSignalQuality(0, c.error, c.b);
    UINT32 quality = kUntouched;
    DIAX_CABLE_RESULT record = Untouched();
    EXPECT_EQ(DiaxGetCableQuality(node_, &quality, &record), HWX_STATUS_SUCCESS);
    EXPECT_EQ(quality, c.grade);
    EXPECT_EQ(record.FaultKind, 5u);
    EXPECT_EQ(record.Distance, kUntouched);
    quality = kUntouched;
    EXPECT_EQ(DiaxGetCableQuality(node_, &quality, nullptr), HWX_STATUS_SUCCESS);
    EXPECT_EQ(quality, c.grade);
  }
  card().HoldLinkDown(0, true);
  HwxDelayMilliseconds(100);
  UINT32 quality = kUntouched;
  DIAX_CABLE_RESULT record = Untouched();
  EXPECT_EQ(DiaxGetCableQuality(node_, &quality, &record), HWX_STATUS_NO_LINK);
  EXPECT_EQ(quality, kUntouched);
  EXPECT_EQ(record.FaultKind, kUntouched);
}

}  // namespace
}  // namespace loopbacktest
