// The link tests on the simulated T312: the link test of slot 25, the time
// to link with flops, the line loopback against the scripted station and the
// outside PHY's reflectometry on the copper role.
#include <gmock/gmock.h>

#include <sstream>
#include <string>
#include <vector>

#include "casenames.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "enginetest.h"

namespace {

using enginetest::Copper;
using enginetest::EngineNodeTest;
using enginetest::Fibre;

constexpr uint64_t kMs = 1000000;  // virtual nanoseconds
constexpr UINT32 kNoLink = 0xFFFFFFFF;
constexpr UINT32 kDebugMaskLink = 0x2000;
constexpr uint64_t kLineLoopbackRegister = 0x42B8;
constexpr UINT32 kLineLoopbackBit = 1u << 11;

class LinkTest : public EngineNodeTest {
 protected:
  hwxsim::T312Model& card() { return *model_; }
  // The debug lines of the test-progress area that contain the text.
  size_t Count(const std::string& text, UINT32 mask = DIAX_DEBUG_MASK_TEST) {
    // Counts lines, not occurrences, over the whole log so far. A second run within one test
    // therefore adds to the first run's count.
    std::istringstream lines(Messages(mask));
    size_t count = 0;
    for (std::string line; std::getline(lines, line);)
      if (line.find(text) != std::string::npos) ++count;
    return count;
  }
  // The link held down for a moment at each of the times from now.
  void FlopAt(const std::vector<uint64_t>& times) {
    // The times are relative to the clock at the call. Each flop lasts 1 ms of virtual time, and
    // the events fire only while the code under test lets that clock advance.
    for (const uint64_t time : times) {
      machine_.clock().ScheduleAfter(time, [this] { card().HoldLinkDown(0, true); });
      machine_.clock().ScheduleAfter(time + kMs, [this] { card().HoldLinkDown(0, false); });
    }
  }
  DIAX_STOP_FLAG stop_ = 0;
};

struct LinkTestCase {
  const char* name;
  uint64_t up;
  HWX_STATUS status;
  // atLeast is inclusive and below is exclusive.
  uint64_t atLeast, below;  // virtual time the test takes
};
class LinkTestByLink : public LinkTest, public ::testing::WithParamInterface<LinkTestCase> {};

TEST_P(LinkTestByLink, AnswersByWhetherTheLinkComesUpWithinTwentySeconds) {
  const LinkTestCase& c = GetParam();
  ASSERT_NE(OpenForTraffic(0, Copper(c.up)), nullptr);
  // Read after the port is open, so the time spent opening it is not measured.
  const UINT64 start = Now();
  EXPECT_EQ(DiaxTestForLink(node_, &stop_), c.status);
  EXPECT_GE(Now() - start, c.atLeast);
  EXPECT_LT(Now() - start, c.below);
}
INSTANTIATE_TEST_SUITE_P(
    UpOrNever, LinkTestByLink,
    ::testing::Values(
        LinkTestCase{"up after two seconds", 2000 * kMs, HWX_STATUS_SUCCESS, 1000 * kMs,
                     4000 * kMs},
        LinkTestCase{"never up", hwxsim::t312::kForever, DIAX_LINK_TEST_FAILED, 20000 * kMs,
                     21000 * kMs}),
    casenames::ByName());

TEST_F(LinkTest, LinkFailureHasItsMessage) {
  ASSERT_NE(OpenForTraffic(0, Copper(hwxsim::t312::kForever)), nullptr);
  ASSERT_EQ(_DiaxGenericTestForLink(node_, &stop_), DIAX_LINK_TEST_FAILED);
  EXPECT_STREQ(HwxGetStatusCodeDescription(DIAX_LINK_TEST_FAILED), "Link test failed");
  // A null node is refused with its own status, not reported as a failed link.
  EXPECT_EQ(_DiaxGenericTestForLink(nullptr, &stop_), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(LinkTest, TimeToLinkOfACopperLinkThatStaysUp) {
  ASSERT_NE(OpenForTraffic(DIAX_DEBUG_MASK_TEST, Copper(2300 * kMs)), nullptr);
  const UINT32 milliseconds = _DiaxGenericTestTimeToLink(node_, nullptr, &stop_);
  EXPECT_GE(milliseconds, 2300u);
  // The copper link is looked at about every 100 ms (300 checks in 30 s in the never-up case), so
  // a link up at 2300 ms may be seen one step later; the bound leaves 10 ms more.
  EXPECT_LE(milliseconds, 2410u);
  EXPECT_EQ(Count("Link didnt flop, exiting with pass"), 1u);
  // With no flop the check loop runs its full five rounds before the test passes.
  EXPECT_EQ(Count("Starting Link Flop Check loop"), 5u);
  EXPECT_EQ(Count("Time To Link Test ending returning " + std::to_string(milliseconds)), 1u);
}

struct NeverUpCase {
  const char* name;  // the media
  bool fibre;
  size_t checks;
};
class TimeToLinkNeverUp : public LinkTest, public ::testing::WithParamInterface<NeverUpCase> {};

TEST_P(TimeToLinkNeverUp, ChecksForThirtySecondsByMedia) {
  const NeverUpCase& c = GetParam();
  const uint64_t never = hwxsim::t312::kForever;
  ASSERT_NE(OpenForTraffic(DIAX_DEBUG_MASK_TEST, c.fibre ? Fibre(never) : Copper(never)), nullptr);
  const UINT64 start = Now();
  // The stop flag may be null; the test then runs for its full time.
  EXPECT_EQ(_DiaxGenericTestTimeToLink(node_, nullptr, nullptr), kNoLink);
  EXPECT_GE(Now() - start, 30000 * kMs);
  EXPECT_EQ(Count("Starting Link Check Loop."), c.checks);
  EXPECT_EQ(Count("No link obtained, failing test"), 1u);
}
// Both media wait the same 30 s but at different steps: 300 checks are 100 ms apart on copper, 60
// checks are 500 ms apart on fibre.
INSTANTIATE_TEST_SUITE_P(Media, TimeToLinkNeverUp,
                         ::testing::Values(NeverUpCase{"copper", false, 300},
                                           NeverUpCase{"fibre", true, 60}),
                         casenames::ByName());

TEST_F(LinkTest, AFloppingLinkIsMeasuredAgainAndFailsAfterFivePasses) {
  // Up 1 s after the link reset; a flop 1.5 s in is seen in the first flop
  // checks, the link comes up again 1 s after it.
  ASSERT_NE(OpenForTraffic(DIAX_DEBUG_MASK_TEST, Copper(1000 * kMs)), nullptr);
  FlopAt({1500 * kMs});
  const UINT32 again = _DiaxGenericTestTimeToLink(node_, nullptr, &stop_);
  // The result covers both passes: the flop at 1500 ms plus 1000 ms to link again gives about 2500
  // ms, inside 2000 to 2700.
  EXPECT_GE(again, 2000u);
  EXPECT_LE(again, 2700u);
  EXPECT_EQ(Count("Link Flopped, restarting link check"), 1u);
  // Passes are numbered from 0, so the one restart is loop 1 and the fifth pass below is loop 4.
  EXPECT_EQ(Count("Starting main TTL Loop 1 of 5 max"), 1u);

  // A flop in every pass: the fifth gives -1.
  std::vector<uint64_t> flops;
  // Flops at 1.5, 3.5, 5.5, 7.5 and 9.5 s. The link returns 1 s after each, at 2.5 s for the
  // first, so it has been up for 1 s when the next flop hits that pass's checks.
  for (uint64_t pass = 0; pass < 5; ++pass) flops.push_back((1500 + 2000 * pass) * kMs);
  FlopAt(flops);
  EXPECT_EQ(_DiaxGenericTestTimeToLink(node_, nullptr, &stop_), kNoLink);
  EXPECT_EQ(Count("Starting main TTL Loop 4 of 5 max"), 1u);
  // One restart line from the first run and five from the second, as the log is not cleared
  // between them.
  EXPECT_EQ(Count("Link Flopped, restarting link check"), 1u + 5u);
}

TEST_F(LinkTest, StopFlagEndsTheLinkChecks) {
  ASSERT_NE(OpenForTraffic(0, Copper(hwxsim::t312::kForever)), nullptr);
  // Set before the start, so the test must give up within a second instead of checking for thirty.
  stop_ = 1;
  const UINT64 start = Now();
  EXPECT_EQ(_DiaxGenericTestTimeToLink(node_, nullptr, &stop_), kNoLink);
  EXPECT_LT(Now() - start, 1000 * kMs);
  EXPECT_EQ(_DiaxGenericTestTimeToLink(nullptr, nullptr, &stop_), kNoLink);
}

TEST_F(LinkTest, LineLoopbackReturnsTheStationsFramesAndSwitchesOnAgainAfterALinkChange) {
  ASSERT_NE(OpenForTraffic(kDebugMaskLink, Fibre(10 * kMs)), nullptr);
  hwxsim::Station& station = card().AttachStation(0, {});
  const std::vector<UINT8> frame(64, 0x5A);
  // SendAt takes an absolute time and ScheduleAfter a delay from now. With start read here both
  // count from the same moment: frame at 0.5 s, bit cleared at 1 s, flop at 1.1 s, frame at 2 s,
  // stop at 3 s.
  const UINT64 start = Now();
  station.SendAt(start + 500 * kMs, frame);
  // The bit cleared behind the test's back, then a link change: on again.
  machine_.clock().ScheduleAfter(1000 * kMs, [this] {
    card().registers(0).Poke(kLineLoopbackRegister,
                             card().registers(0).Peek(kLineLoopbackRegister) & ~kLineLoopbackBit);
  });
  FlopAt({1100 * kMs});
  station.SendAt(start + 2000 * kMs, frame);
  UINT32 atEnd = 0;
  machine_.clock().ScheduleAfter(3000 * kMs, [this, &atEnd] {
    // Sampled before the stop flag is raised, because the test clears the bit on its way out and a
    // later read could not show that it had been on.
    atEnd = card().registers(0).Peek(kLineLoopbackRegister);
    stop_ = 1;
  });
  EXPECT_EQ(DiaxTestLineLoopback(node_, nullptr, &stop_), HWX_STATUS_SUCCESS);
  EXPECT_NE(atEnd & kLineLoopbackBit, 0u);
  EXPECT_EQ(card().registers(0).Peek(kLineLoopbackRegister) & kLineLoopbackBit, 0u);
  EXPECT_EQ(Count("Link changed interrupt - querying", kDebugMaskLink), 2u);  // up; the flop
  // The second frame was sent after the bit had been cleared, so its return shows that the link
  // change switched the loopback on again.
  ASSERT_EQ(station.received().size(), 2u);
  EXPECT_EQ(station.received()[0].bytes, frame);
  EXPECT_EQ(station.received()[1].bytes, frame);
}

TEST_F(LinkTest, LineLoopbackEndsWhenALoopbackModeIsActive) {
  ASSERT_NE(OpenForTraffic(kDebugMaskLink, Fibre(10 * kMs)), nullptr);
  HWX_LINK_SETTINGS settings{};
  ASSERT_EQ(HwxGetLinkSettings(node_->AdapterHandle, &settings), HWX_STATUS_SUCCESS);
  // The other settings stay as the port reported them, so the loopback mode is the one reason to
  // refuse.
  settings.LoopbackMode = HWX_LOOPBACK_MODE_MAC;
  const UINT64 start = Now();
  // A backstop: should the test not end by itself, the flag stops it after 60 s and the time check
  // below fails instead of the run hanging.
  machine_.clock().ScheduleAfter(60000 * kMs, [this] { stop_ = 1; });
  EXPECT_EQ(DiaxTestLineLoopback(node_, &settings, &stop_), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_LT(Now() - start, 60000 * kMs);
  EXPECT_EQ(card().registers(0).Peek(kLineLoopbackRegister) & kLineLoopbackBit, 0u);
  EXPECT_EQ(DiaxTestLineLoopback(nullptr, nullptr, &stop_), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(LinkTest, ReflectometryReadsEachPairAndJudgesTheCable) {
  struct Case {
    const char* name;
    hwxsim::T312CablePairs pairs;
    bool never;
    UINT8 completed, good;
    // In the reverse order of pairs, which lists A first: pair B's short at 12 comes back at index
    // 2.
    UINT32 distances[4];  // as stored: D, C, B, A
  };
  const Case cases[] = {
      {"healthy", {{{0, 40}, {0, 41}, {0, 42}, {0, 43}}}, false, 1, 1, {43, 42, 41, 40}},
      {"pair B short", {{{0, 40}, {1, 12}, {0, 42}, {0, 43}}}, false, 1, 0, {43, 42, 12, 40}},
      {"never done", {}, true, 0, 0, {0, 0, 0, 0}},
  };
  ASSERT_NE(OpenForTraffic(0, Copper(10 * kMs)), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    card().SetCablePairs(0, c.pairs);
    card().NeverFinishCableTest(0, c.never);
    // Filled with 9, a value no case expects, so an output left unwritten shows up. The case that
    // never finishes must still write zeros.
    UINT32 distances[4] = {9, 9, 9, 9};
    UINT8 good = 9;
    const UINT64 start = Now();
    // The return value says whether the measurement finished, good whether the cable passed: a
    // short gives 1 and 0.
    EXPECT_EQ(_DiaxAquantiaPerformTdrCheck(node_, distances, &good), c.completed);
    EXPECT_EQ(good, c.good);
    EXPECT_THAT(distances, ::testing::ElementsAreArray(c.distances));
    if (c.never) {
      // An unfinished measurement is waited for at least 20 s before the check gives up.
      EXPECT_GE(Now() - start, 20000 * kMs);
    }
  }
  // The status words as the outside PHY shows them: pair A in the low
  // nibble; a short is code 4, a test error code 1.
  UINT16 status = 0;
  card().SetCablePairs(0, {{{0, 40}, {1, 12}, {0, 42}, {0, 43}}});
  ASSERT_EQ(HwxReadPhyRegister16Ex(node_->AdapterHandle, 30, 0xC800, &status), HWX_STATUS_SUCCESS);
  // Pair B is the second nibble, so its short reads as 4 << 4 = 0x0040.
  EXPECT_EQ(status, 0x0040);
  card().SetCablePairs(0, {{{0, 40}, {0, 41}, {3, 42}, {0, 43}}});
  // The last case left the cable test set never to finish; without this the check below would time
  // out.
  card().NeverFinishCableTest(0, false);
  ASSERT_EQ(HwxReadPhyRegister16Ex(node_->AdapterHandle, 30, 0xC800, &status), HWX_STATUS_SUCCESS);
  // Pair C is the third nibble, and its fault 3 reads as error code 1: 1 << 8 = 0x0100.
  EXPECT_EQ(status, 0x0100);
  UINT8 good = 1;
  UINT32 distances[4] = {};
  // A test error on one pair still counts as a finished measurement, but good, preset to 1, must
  // drop to 0.
  EXPECT_EQ(_DiaxAquantiaPerformTdrCheck(node_, distances, &good), 1);
  EXPECT_EQ(good, 0);
}

}  // namespace
