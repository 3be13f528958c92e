// The cable tests of the other PHY generations on simulated copper ports
// through the real module 0: the node's cable-quality slot on each PHY's
// built-in test, and the TDR tests of slot 80.
#include <gtest/gtest.h>

#include <string>

#include "../../sim/devices/tavicable.h"
#include "../../sim/devices/taviphy.h"
#include "casenames.h"
#include "diax/diaxcodes.h"
#include "tavi/tavi_d_cable.h"
#include "tavidiagtest.h"

namespace {

using namespace tavidiag;
using hwxsim::TaviCableFault;
using hwxsim::TaviCablePairs;

constexpr TaviCableFault kGood = TaviCableFault::kGood;
constexpr TaviCableFault kShort = TaviCableFault::kShort;
constexpr TaviCableFault kOpen = TaviCableFault::kOpen;
constexpr TaviCableFault kMismatch = TaviCableFault::kMismatch;
constexpr TaviCablePairs kGoodCable{{{kGood, 30}, {kGood, 30}, {kGood, 30}, {kGood, 30}}};

class PhyCableTest : public TaviDiagTest {
 protected:
  // Port 0 of the card opened with full initialisation, its cable set.
  void Open(const hwxsim::TaviConfig& config, const TaviCablePairs& pairs = kGoodCable) {
    ASSERT_NE(OpenNode(config, kFull), nullptr);
    cables().SetCablePairs(0, pairs);
  }
  hwxsim::TaviCableTests& cables() { return model().phys().cables(); }

  // The node's cable-quality slot, or the body given; the record and
  // quality start at marks.
  HWX_STATUS Measure(DIAX_FUNC_GET_CABLE_QUALITY body = nullptr) {
    record_ = {0xAA, 0xAA, 0xAA, {}};
    quality_ = 0xAA;
    return body != nullptr ? body(node_, &quality_, &record_)
                           : DiaxGetCableQuality(node_, &quality_, &record_);
  }

  DIAX_CABLE_RESULT record_{};
  UINT32 quality_ = 0;
};

// Module 0 does not tell the T146 on a T121 nor the t148 of the vnq_wkr
// by their identifiers, and a vnq opened without PHY resets has no cable
// slot for its T145: their bodies run directly, on the PHY type named.
struct Direct {
  DIAX_FUNC_GET_CABLE_QUALITY Body = nullptr;
  gorv_phy_type Phy = gorv_phy_unknown;
};
constexpr Direct kAth{_DiaxXjAthGetCableQuality, gorv_phy_T146};
constexpr Direct kZobr{_DiaxXjLsiGetCableQuality, gorv_phy_t148};
constexpr Direct kLsiT145{_DiaxXjLsiGetCableQuality, gorv_phy_T145};

struct BodyCase {
  const char* name;
  UINT16 device;
  uint32_t phy;  // 0: the card's own
  Direct direct;
  TaviCablePairs pairs;
  HWX_STATUS status;
  UINT32 word0;
  UINT32 word1;
  UINT32 word2;
  UINT32 quality;
};

const BodyCase kBodyCases[] = {
    // The M88 body over the T101 check.
    {"M88GoodCable", kT113, 0, {}, kGoodCable, HWX_STATUS_SUCCESS, 0, 0, 0, 9},
    {"M88ShortAt22Metres",
     kT113,
     0,
     {},
     {{{kShort, 22}, {kGood, 30}, {kGood, 30}, {kGood, 30}}},
     HWX_STATUS_SUCCESS,
     1,
     22,
     1,
     0},
    {"M88NearestOfTwoFaults",
     kT113,
     0,
     {},
     {{{kOpen, 40}, {kGood, 30}, {kShort, 12}, {kGood, 30}}},
     HWX_STATUS_SUCCESS,
     1,
     12,
     2,
     0},
    {"M88OpenAtTheNearEndIsZeroMetres",
     kT113,
     0,
     {},
     {{{kOpen, 0}, {kGood, 30}, {kGood, 30}, {kGood, 30}}},
     HWX_STATUS_SUCCESS,
     2,
     0,
     1,
     0},
    // The M88-format PHYs cannot tell a mismatch: it is an internal error.
    {"M88InternalErrorOnPairAEndsTheTest",
     kT113,
     0,
     {},
     {{{kMismatch, 10}, {kShort, 5}, {kGood, 30}, {kGood, 30}}},
     DIAX_CABLE_DIAGNOSTIC_FAILURE,
     3,
     10,
     1,
     0},
    {"M88InternalErrorAfterAShortIsIgnored",
     kT113,
     0,
     {},
     {{{kShort, 5}, {kGood, 30}, {kMismatch, 10}, {kGood, 30}}},
     HWX_STATUS_SUCCESS,
     1,
     5,
     1,
     0},
    // The M88 body over the T126 check.
    {"T126OpenOnPairB",
     kT126,
     0,
     {},
     {{{kGood, 30}, {kOpen, 50}, {kGood, 30}, {kGood, 30}}},
     HWX_STATUS_SUCCESS,
     2,
     50,
     1,
     0},
    {"T126GoodCable", kT126, 0, {}, kGoodCable, HWX_STATUS_SUCCESS, 0, 0, 0, 9},
    // The 88EC022 body.
    {"T142ShortOnPairC",
     kT130,
     0,
     {},
     {{{kGood, 30}, {kGood, 30}, {kShort, 30}, {kGood, 30}}},
     HWX_STATUS_SUCCESS,
     1,
     30,
     1,
     0},
    {"T142GoodCable", kT130, 0, {}, kGoodCable, HWX_STATUS_SUCCESS, 0, 0, 0, 9},
    // The Kestr body.
    {"ZqOpenAtZeroMetres",
     kT114,
     0,
     {},
     {{{kOpen, 0}, {kGood, 30}, {kGood, 30}, {kGood, 30}}},
     HWX_STATUS_SUCCESS,
     2,
     0,
     1,
     0},
    {"ZqGoodCable", kT114, 0, {}, kGoodCable, HWX_STATUS_SUCCESS, 0, 0, 0, 9},
    // The Atheros body: the last faulty pair gives words 0 and 1.
    {"T146PairAOpen",
     kT121,
     hwxsim::taviphy::kT146[0],
     kAth,
     {{{kOpen, 20}, {kGood, 30}, {kGood, 30}, {kGood, 30}}},
     HWX_STATUS_SUCCESS,
     2,
     20,
     1,
     0},
    {"T146PairsAAndCShortGradeFive",
     kT121,
     hwxsim::taviphy::kT146[0],
     kAth,
     {{{kShort, 20}, {kGood, 30}, {kShort, 25}, {kGood, 30}}},
     HWX_STATUS_SUCCESS,
     1,
     25,
     2,
     5},
    // The LSI bodies.
    {"T145OneMismatchGradeSix",
     kVnq,
     0,
     kLsiT145,
     {{{kGood, 30}, {kGood, 30}, {kMismatch, 15}, {kGood, 30}}},
     HWX_STATUS_SUCCESS,
     4,
     15,
     1,
     6},
    {"T123OneMismatchGradeSix",
     kT123,
     0,
     {},
     {{{kGood, 30}, {kMismatch, 15}, {kGood, 30}, {kGood, 30}}},
     HWX_STATUS_SUCCESS,
     4,
     15,
     1,
     6},
    {"T123OpenOutranksTheGrade",
     kT123,
     0,
     {},
     {{{kMismatch, 10}, {kOpen, 15}, {kGood, 30}, {kGood, 30}}},
     HWX_STATUS_SUCCESS,
     2,
     15,
     2,
     0},
    // A short fails the cable rather than passing it as good.
    {"T148ShortOnPairD",
     kVnqWkr,
     0,
     kZobr,
     {{{kGood, 30}, {kGood, 30}, {kGood, 30}, {kShort, 7}}},
     HWX_STATUS_SUCCESS,
     1,
     7,
     1,
     0},
    {"T148GoodCable", kVnqWkr, 0, kZobr, kGoodCable, HWX_STATUS_SUCCESS, 0, 0, 0, 9},
};

class PhyCableBodyTest : public PhyCableTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(PhyCableBodyTest, FillsTheRecord) {
  const BodyCase& c = GetParam();
  Open(c.phy != 0 ? WithPhy(c.device, c.phy) : Card(c.device), c.pairs);
  if (c.direct.Body != nullptr) _HwxTaviSharedCode(handle())->phy.type = c.direct.Phy;
  EXPECT_EQ(Measure(c.direct.Body), c.status);
  EXPECT_EQ(record_.FaultKind, c.word0);
  EXPECT_EQ(record_.Distance, c.word1);
  EXPECT_EQ(record_.FaultyPairs, c.word2);
  EXPECT_EQ(quality_, c.quality);
}
INSTANTIATE_TEST_SUITE_P(Phys, PhyCableBodyTest, ::testing::ValuesIn(kBodyCases),
                         casenames::ByName{});

// A fault at the very near end reports a distance count below the
// decoder's offset: it is at 0 m, not at a negative or wrapped distance.
struct NearEndCase {
  const char* name;
  UINT16 device;
  TaviCableFault fault;
  uint16_t count;
  UINT32 word0;
};
const NearEndCase kNearEndCases[] = {
    {"M88ShortCount30", kT113, kShort, 30, 1},  // pair word 0x201E
    {"ZqOpenCount5", kT114, kOpen, 5, 2},       // pair word 0x8005
};

class PhyCableNearEndTest : public PhyCableTest,
                            public ::testing::WithParamInterface<NearEndCase> {};

TEST_P(PhyCableNearEndTest, CountsBelowTheOffsetAreZeroMetres) {
  const NearEndCase& c = GetParam();
  Open(Card(c.device), {{{kGood, 30}, {c.fault, 0}, {kGood, 30}, {kGood, 30}}});
  cables().SetFaultCount(0, c.count);
  EXPECT_EQ(Measure(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(record_.FaultKind, c.word0);
  EXPECT_EQ(record_.Distance, 0u);
  EXPECT_EQ(record_.Pairs[1].FaultKind, c.word0);
  EXPECT_EQ(record_.Pairs[1].Distance, 0u);
  EXPECT_EQ(record_.FaultyPairs, 1u);
}
INSTANTIATE_TEST_SUITE_P(Phys, PhyCableNearEndTest, ::testing::ValuesIn(kNearEndCases),
                         casenames::ByName{});

// A check that never finishes fails every body, the M88 one included.
struct StuckCase {
  const char* name;
  UINT16 device;
  uint32_t phy;
  Direct direct;
};
// (The T146's check polls 10,000 times per attempt, nine attempts in all:
// its never-ending run is left to the invalid results below.)
const StuckCase kStuckCases[] = {
    {"M88", kT113, 0, {}}, {"T126", kT126, 0, {}}, {"T142", kT130, 0, {}},
    {"Zq", kT114, 0, {}},  {"T123", kT123, 0, {}}, {"T148", kVnqWkr, 0, kZobr},
};
const StuckCase kInvalidCases[] = {
    {"M88", kT113, 0, {}},
    {"T126", kT126, 0, {}},
    {"T142", kT130, 0, {}},
    {"Zq", kT114, 0, {}},
    {"T146", kT121, hwxsim::taviphy::kT146[0], kAth},
    {"T123", kT123, 0, {}},
    {"T148", kVnqWkr, 0, kZobr},
};

class PhyCableStuckTest : public PhyCableTest, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(PhyCableStuckTest, NeverFinishingCheckFails) {
  const StuckCase& c = GetParam();
  Open(c.phy != 0 ? WithPhy(c.device, c.phy) : Card(c.device));
  if (c.direct.Body != nullptr) _HwxTaviSharedCode(handle())->phy.type = c.direct.Phy;
  cables().NeverFinish(0, true);
  EXPECT_EQ(Measure(c.direct.Body), DIAX_CABLE_DIAGNOSTIC_FAILURE);
}
INSTANTIATE_TEST_SUITE_P(Phys, PhyCableStuckTest, ::testing::ValuesIn(kStuckCases),
                         casenames::ByName{});

// Results the PHY marks invalid fail every body.
class PhyCableInvalidTest : public PhyCableTest, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(PhyCableInvalidTest, InvalidResultsFail) {
  const StuckCase& c = GetParam();
  Open(c.phy != 0 ? WithPhy(c.device, c.phy) : Card(c.device));
  if (c.direct.Body != nullptr) _HwxTaviSharedCode(handle())->phy.type = c.direct.Phy;
  cables().SetInvalid(0, true);
  EXPECT_EQ(Measure(c.direct.Body), DIAX_CABLE_DIAGNOSTIC_FAILURE);
}
INSTANTIATE_TEST_SUITE_P(Phys, PhyCableInvalidTest, ::testing::ValuesIn(kInvalidCases),
                         casenames::ByName{});

TEST_F(PhyCableTest, StandbyNeverEnteredFailsTheT148) {
  Open(Card(kVnqWkr));
  _HwxTaviSharedCode(handle())->phy.type = kZobr.Phy;
  cables().SetStandbyNeverEntered(0, true);
  EXPECT_EQ(Measure(kZobr.Body), DIAX_CABLE_DIAGNOSTIC_FAILURE);
}

TEST_F(PhyCableTest, NullRecordStillGivesTheQuality) {
  Open(Card(kT123), {{{kGood, 30}, {kMismatch, 15}, {kMismatch, 15}, {kGood, 30}}});
  UINT32 quality = 0;
  EXPECT_EQ(DiaxGetCableQuality(node_, &quality, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(quality, 5u);
}

TEST_F(PhyCableTest, TdrTestRetriesAfterABadRun) {
  Open(Card(kT114));
  cables().SpoilRuns(0, 1);
  CHAR message[80] = "left";
  EXPECT_EQ(DiaxTestTdr(node_, message, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(message, "");
}

TEST_F(PhyCableTest, TdrTestGivesUpAfterThreeCallsASecondApart) {
  Open(Card(kT114), {{{kShort, 9}, {kGood, 30}, {kGood, 30}, {kGood, 30}}});
  CHAR message[80] = {};
  const UINT64 before = HwxGetTimeStamp();
  EXPECT_EQ(DiaxTestTdr(node_, message, nullptr), DIAX_CABLE_DIAGNOSTIC_FAILURE);
  // Each call resets and waits over five seconds; three waits of a second follow them.
  EXPECT_GE(HwxGetTimeStamp() - before, 3 * (5000 + 1000) * HwxGetTimeStampsPerMillisecond());
  EXPECT_STREQ(message, " Cable is SHORT\n");
}

struct T101Case {
  const char* name;
  TaviCablePairs pairs;
  HWX_STATUS status;
  const char* message;
};

const T101Case kT101Cases[] = {
    {"GoodCable", kGoodCable, HWX_STATUS_SUCCESS, ""},
    {"OnlyPair1Short",
     {{{kGood, 30}, {kShort, 22}, {kGood, 30}, {kGood, 30}}},
     HWX_STATUS_SUCCESS,
     "TDR Test located problems on pair(s):\n   Pair 1 - Short [0x2040]\n"},
    {"Pair3Short",
     {{{kGood, 30}, {kGood, 30}, {kGood, 30}, {kShort, 22}}},
     DIAX_CABLE_NOT_FOUND,
     "TDR Test located problems on pair(s):\n   Pair 3 - Short [0x2040]\nConnection test failed "
     "to locate valid CAT-5 cable.\n"},
};

class T101TdrTest : public PhyCableTest, public ::testing::WithParamInterface<T101Case> {};

TEST_P(T101TdrTest, ReportsTheBadPairs) {
  const T101Case& c = GetParam();
  Open(Card(kT113), c.pairs);
  CHAR message[80] = "left";
  EXPECT_EQ(DiaxTestTdr(node_, message, nullptr), c.status);
  // The message keeps to its 80 characters.
  EXPECT_EQ(std::string(message), std::string(c.message).substr(0, 79));
}
INSTANTIATE_TEST_SUITE_P(Cables, T101TdrTest, ::testing::ValuesIn(kT101Cases), casenames::ByName{});

TEST_F(PhyCableTest, T101TdrTestStopsOnTheStopFlagAndFailsAnUnfinishedCheck) {
  Open(Card(kT113));
  DIAX_STOP_FLAG stop = 1;
  CHAR message[80] = {};
  EXPECT_EQ(_DiaxT101TdrTest(node_, message, &stop), DIAX_OPERATOR_TERMINATION);
  EXPECT_STREQ(message, "Connection test cancelled by user.\n");

  // An unfinished check leaves no pair word: not a pass.
  cables().NeverFinish(0, true);
  EXPECT_EQ(_DiaxT101TdrTest(node_, message, nullptr), DIAX_CABLE_DIAGNOSTIC_FAILURE);
}

}  // namespace
