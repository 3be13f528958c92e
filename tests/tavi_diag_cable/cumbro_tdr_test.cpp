// The averaged copper TDR on a simulated T111 copper port (its phq_2 PHY)
// through the real module 0: pulses captured on the receive path, eight
// per pair averaged, the pairs combined; the capture file and the PHY
// set-up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "../../sim/devices/tavicable.h"
#include "../../sim/devices/taviphy.h"
#include "casenames.h"
#include "diax/diaxcodes.h"
#include "tavi/tavi_d_tdr.h"
#include "tavidiagtest.h"
#include "temporaryfolder.h"

namespace {

using namespace tavidiag;
using hwxsim::TaviCableFault;
using hwxsim::TaviCablePairs;

constexpr TaviCablePairs kSoundCable{{{TaviCableFault::kGood, 30},
                                      {TaviCableFault::kGood, 30},
                                      {TaviCableFault::kGood, 30},
                                      {TaviCableFault::kGood, 30}}};
// One captured frame is 14 + 270 = 284 bytes, so the capture proper starts at byte 14.
constexpr size_t kCaptureFrameBytes = 14 + 270;  // header and capture
// Four pairs with eight evaluated pulses each give 32.
constexpr size_t kPulses = 4 * 8;

class CumbroTdrTest : public TaviDiagTest {
 protected:
  // The switch takes no node, so its state outlasts a test. It is turned off before and after each
  // one, so that a test which enables it does not make later ones write capture files.
  CumbroTdrTest() { _DiaxSerratCableDiagnosticsLogFileDisable(); }
  ~CumbroTdrTest() override {
    _DiaxSerratCableDiagnosticsLogFileDisable();
    // The working folder belongs to the whole process. It is put back in the destructor's body,
    // which runs before the member folder_ is destroyed; home_ is empty unless InFolder was
    // called.
    if (!home_.empty()) std::filesystem::current_path(home_);
  }

  void Open(const TaviCablePairs& pairs = kSoundCable) {
    ASSERT_NE(OpenNode(Card(kT111), kFull), nullptr);
    // This makes sure the port really got the averaged TDR; otherwise the results below would
    // describe another measurement.
    ASSERT_EQ(table().DiaxFuncGetCableQuality, _DiaxTaviCumbroGetCableQuality);
    cables().SetCablePairs(0, pairs);
  }
  hwxsim::TaviCableTests& cables() { return model().phys().cables(); }

  HWX_STATUS Measure() {
    // The result fields are filled with 0xAA first, so that an expected 0 proves the measurement
    // wrote it and is not left over from an earlier call.
    record_ = {0xAA, 0xAA, 0xAA, {}};
    quality_ = 0xAA;
    return DiaxGetCableQuality(node_, &quality_, &record_);
  }

  // Runs the test inside a folder of its own, where the debug files land.
  void InFolder() {
    // The old folder must be saved before the change, since the destructor returns to it. The
    // debug files are opened by relative name, so this has to run before anything that writes
    // them.
    home_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
  }

  DIAX_CABLE_RESULT record_{};
  UINT32 quality_ = 0;
  TemporaryFolder folder_{"tdr"};
  std::filesystem::path home_;
};

TEST_F(CumbroTdrTest, FourGoodPairsMakeAGoodCable) {
  Open();
  EXPECT_EQ(Measure(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(record_.FaultKind, 0u);
  EXPECT_EQ(record_.FaultyPairs, 0u);
  // A good cable rates 9 in these tests, and a cable with a fault or an undetermined pair rates 0.
  EXPECT_EQ(quality_, 9u);
  for (const DIAX_CABLE_PAIR_RESULT& pair : record_.Pairs) EXPECT_EQ(pair.FaultKind, 0u);
}

TEST_F(CumbroTdrTest, NearestShortOutranksAFartherOpen) {
  Open({{{TaviCableFault::kOpen, 40},
         {TaviCableFault::kGood, 30},
         {TaviCableFault::kShort, 12},
         {TaviCableFault::kGood, 30}}});
  // Finding a fault counts as a successful measurement. The cable takes the kind and distance of
  // the short at 12, not of the open at 40, while FaultyPairs counts both pairs. The kinds are 0
  // good, 1 short, 2 open and 3 undetermined.
  EXPECT_EQ(Measure(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(record_.FaultKind, 1u);
  EXPECT_EQ(record_.Distance, 12u);
  EXPECT_EQ(record_.FaultyPairs, 2u);
  EXPECT_EQ(quality_, 0u);
  EXPECT_EQ(record_.Pairs[0].FaultKind, 2u);
  EXPECT_EQ(record_.Pairs[0].Distance, 40u);
  EXPECT_EQ(record_.Pairs[2].FaultKind, 1u);

  // Every pulse of the run is in the history, pair by pair.
  UINT32 count = 0;
  // Each array must hold 4 pairs times 8 pulses. Pulse p of pair n is at n * 8 + p, so index 7 is
  // the last pulse of pair 0 and index 16 the first of pair 2.
  UINT32 status[32], distance[32], sample[32], max[32], min[32], threshold[32];
  _DiaxTaviCumbroTdrGetAllIndividualChannelResults(&count, status, distance, sample, max, min,
                                                   threshold);
  EXPECT_EQ(status[0], DIAX_TDR_OPEN);
  EXPECT_EQ(distance[7], 40u);
  EXPECT_EQ(status[8], DIAX_TDR_GOOD);
  EXPECT_EQ(status[16], DIAX_TDR_SHORT);
  EXPECT_EQ(distance[16], 12u);
}

// Captures that cannot be read leave every pair undetermined.
struct SpoilCase {
  const char* name;
  // A plain function pointer suffices because the lambdas capture nothing; the port number and
  // pair are written into each of them.
  void (*spoil)(hwxsim::TaviCableTests& cables);
};
const SpoilCase kSpoilCases[] = {
    {"CutShort", [](hwxsim::TaviCableTests& c) { c.SetCaptureCutShort(0, true); }},
    {"WithoutMarker", [](hwxsim::TaviCableTests& c) { c.SetCaptureWithoutMarker(0, true); }},
    {"NeverComingBack", [](hwxsim::TaviCableTests& c) { c.SetPulsesLost(0, true); }},
};

class CumbroSpoiltTest : public CumbroTdrTest, public ::testing::WithParamInterface<SpoilCase> {};

TEST_P(CumbroSpoiltTest, PairsAreUndetermined) {
  Open();
  GetParam().spoil(cables());
  // Unlike a short or an open, which is a result, a cable with no readable pair makes the call
  // itself fail, with fault kind 3.
  EXPECT_EQ(Measure(), DIAX_CABLE_DIAGNOSTIC_FAILURE);
  EXPECT_EQ(record_.FaultKind, 3u);
  EXPECT_EQ(record_.FaultyPairs, 4u);
  EXPECT_EQ(quality_, 0u);
}
INSTANTIATE_TEST_SUITE_P(Captures, CumbroSpoiltTest, ::testing::ValuesIn(kSpoilCases),
                         casenames::ByName{});

// Pair C's captures alone cannot be read: that pair is undetermined and
// makes the cable a test error, unless another pair shows a fault, which
// outranks it.
constexpr unsigned kPairC = 2;
// The third argument limits the damage to one pair; the cases above leave it out and spoil all
// four.
const SpoilCase kOnePairCases[] = {
    {"CutShort", [](hwxsim::TaviCableTests& c) { c.SetCaptureCutShort(0, true, kPairC); }},
    {"WithoutMarker",
     [](hwxsim::TaviCableTests& c) { c.SetCaptureWithoutMarker(0, true, kPairC); }},
};

class CumbroOnePairSpoiltTest : public CumbroTdrTest,
                                public ::testing::WithParamInterface<SpoilCase> {};

TEST_P(CumbroOnePairSpoiltTest, OnlyThatPairIsUndetermined) {
  Open();
  GetParam().spoil(cables());
  EXPECT_EQ(Measure(), DIAX_CABLE_DIAGNOSTIC_FAILURE);
  EXPECT_EQ(record_.FaultKind, 3u);
  EXPECT_EQ(record_.FaultyPairs, 1u);
  EXPECT_EQ(quality_, 0u);
  for (unsigned pair = 0; pair < 4; ++pair)
    EXPECT_EQ(record_.Pairs[pair].FaultKind, pair == kPairC ? 3u : 0u) << pair;

  // The cable is changed but the spoiling stays in force, as pair C is still undetermined
  // afterwards. The open at 40 now decides the cable, so the call succeeds, and FaultyPairs is 2:
  // the open pair and the unreadable one.
  cables().SetCablePairs(0, {{{TaviCableFault::kOpen, 40},
                              {TaviCableFault::kGood, 30},
                              {TaviCableFault::kGood, 30},
                              {TaviCableFault::kGood, 30}}});
  EXPECT_EQ(Measure(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(record_.FaultKind, 2u);
  EXPECT_EQ(record_.Distance, 40u);
  EXPECT_EQ(record_.FaultyPairs, 2u);
  EXPECT_EQ(record_.Pairs[kPairC].FaultKind, 3u);
  EXPECT_EQ(quality_, 0u);
}
INSTANTIATE_TEST_SUITE_P(Captures, CumbroOnePairSpoiltTest, ::testing::ValuesIn(kOnePairCases),
                         casenames::ByName{});

TEST_F(CumbroTdrTest, SplitPulsesLeaveThePairUndetermined) {
  Open();
  using F = TaviCableFault;
  // The first pulse of a run is not evaluated.
  cables().QueuePulseKinds(0, {F::kGood, F::kShort, F::kShort, F::kShort, F::kOpen, F::kOpen,
                               F::kOpen, F::kGood, F::kGood});
  // Nine kinds were queued: the first is skipped, and the other eight split into three short,
  // three open and two good, so no kind has a majority. The queue is used up by pair 0, which is
  // why pair 1 is again read as good.
  EXPECT_EQ(Measure(), DIAX_CABLE_DIAGNOSTIC_FAILURE);
  EXPECT_EQ(record_.FaultKind, 3u);
  EXPECT_EQ(record_.Pairs[0].FaultKind, 3u);
  EXPECT_EQ(record_.Pairs[1].FaultKind, 0u);
  EXPECT_EQ(quality_, 0u);
}

// The limit is inclusive: 100 still gives a good cable and 101 makes the pulses unusable. The
// level is set for the whole port, so all four pairs fail together.
TEST_F(CumbroTdrTest, DcLevelOf100CountsAndOf101DoesNot) {
  Open();
  cables().SetDcLevel(0, 100);
  EXPECT_EQ(Measure(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(quality_, 9u);
  cables().SetDcLevel(0, 101);
  EXPECT_EQ(Measure(), DIAX_CABLE_DIAGNOSTIC_FAILURE);
  EXPECT_EQ(record_.FaultKind, 3u);
  EXPECT_EQ(record_.FaultyPairs, 4u);
}

TEST_F(CumbroTdrTest, SetupBitsThatNeverComeDoNotStopTheMeasurement) {
  Open();
  cables().SetSetupNeverDone(0, true);
  // Called directly, the PHY set-up reports its failure; the measurement below carries on
  // regardless and still rates the cable 9.
  EXPECT_EQ(_DiaxTaviCumbroTdrConfigPhy(node_), DIAX_PHY_CONFIGURATION_FAILED);
  EXPECT_EQ(Measure(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(quality_, 9u);
}

TEST_F(CumbroTdrTest, CaptureSwitchAppendsEveryGoodPulse) {
  InFolder();
  Open();
  _DiaxSerratCableDiagnosticsLogFileEnable();
  EXPECT_EQ(Measure(), HWX_STATUS_SUCCESS);
  const std::filesystem::path file = folder_.path() / "GcdRxPac.hex";
  ASSERT_TRUE(std::filesystem::is_regular_file(file));
  // Each of the 32 pulses adds its 284-byte frame and a 15-byte separator, 9568 bytes in all. An
  // extra or missing pulse would change the size.
  EXPECT_EQ(std::filesystem::file_size(file), kPulses * (kCaptureFrameBytes + 15));
  // The comparison is exact within the mask: the file must be readable and writable by its owner,
  // with no access for group or others.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The separator of 15 asterisks follows directly after the frame, so the next record starts at
  // byte 299.
  EXPECT_EQ(bytes.substr(kCaptureFrameBytes, 15), std::string(15, '*'));
  EXPECT_EQ(static_cast<unsigned char>(bytes[14]), 0x7F);
}

// Something other than a regular file in the capture file's place is
// refused, and the pairs fail.
enum class Squatter { kLink, kFifo, kFolder };
// The names are indexed by the enum's value, so their order must match that of Squatter.
constexpr const char* kSquatterNames[] = {"Link", "Fifo", "Folder"};

class CumbroCaptureFileTest : public CumbroTdrTest,
                              public ::testing::WithParamInterface<Squatter> {};

TEST_P(CumbroCaptureFileTest, RefusesAnythingButARegularFile) {
  InFolder();
  const std::filesystem::path file = folder_.path() / "GcdRxPac.hex";
  const std::filesystem::path target = folder_.path() / "target";
  switch (GetParam()) {
    case Squatter::kLink:
      // The temporary stream is closed at the end of the statement, so the target is one byte long
      // on disk before the link is made.
      std::ofstream(target).put('x');
      std::filesystem::create_symlink(target, file);
      break;
    case Squatter::kFifo:
      // Nothing reads from this pipe. A blocking open for writing would wait for a reader, so the
      // refusal has to come without such a wait or the test hangs.
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
      break;
    case Squatter::kFolder:
      std::filesystem::create_directory(file);
      break;
  }
  Open();
  _DiaxSerratCableDiagnosticsLogFileEnable();
  EXPECT_EQ(Measure(), DIAX_CABLE_DIAGNOSTIC_FAILURE);
  EXPECT_EQ(record_.FaultKind, 3u);
  if (GetParam() == Squatter::kLink) {
    // The target still has its single byte, which shows that nothing was written through the link.
    EXPECT_EQ(std::filesystem::file_size(target), 1u);
  }
}
INSTANTIATE_TEST_SUITE_P(Squatters, CumbroCaptureFileTest,
                         ::testing::Values(Squatter::kLink, Squatter::kFifo, Squatter::kFolder),
                         [](const auto& info) {
                           return std::string(kSquatterNames[static_cast<int>(info.param)]);
                         });

TEST_F(CumbroTdrTest, RegisterDumpAppendsALinePerRegister) {
  InFolder();
  Open();
  // The dump runs twice to show that the second call appends to the file instead of replacing it:
  // 2 * 28 = 56 lines.
  EXPECT_EQ(_DiaxTaviCumbroPrintOutRegisters(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_DiaxTaviCumbroPrintOutRegisters(node_), HWX_STATUS_SUCCESS);
  std::ifstream in(folder_.path() / "RegDump.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2 * 28u);
  // Calling rfind with position 0 tests for a prefix. The register numbers of the first, second
  // and last lines pin the order of the dump, while the values themselves are left unchecked.
  EXPECT_EQ(lines.front().rfind("reg 0x0000 value: 0x", 0), 0u) << lines.front();
  EXPECT_EQ(lines[1].rfind("reg 0x2F58 value: 0x", 0), 0u) << lines[1];
  EXPECT_EQ(lines.back().rfind("reg 0x4012 value: 0x", 0), 0u) << lines.back();
}

}  // namespace
