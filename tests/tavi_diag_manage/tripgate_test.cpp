// The Tripgate tests on simulated ports: the filter's three traffic passes
// on the T121 and a chipset part, what keeps the test from touching the
// hardware, and the T121's register test with the registers it leaves as
// it found them.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "../../sim/devices/tavitripgate.h"
#include "diax/diaxcodes.h"
#include "gorvchipsettest.h"
#include "managetest.h"
#include "tavi/tavi_d_manage.h"
#include "tavi/tavi_d_tripgate.h"
#include "taviids.h"

// A namespace of its own: the suite is compiled as one unit.
namespace tripgatetest {

using namespace taviids;

constexpr UINT32 kFull = HWX_INIT_FLAG_TXRX;
constexpr uint64_t kBlockFirst = 0xA000;
constexpr uint64_t kBlockLast = 0xAFFC;
constexpr UINT16 kT121Forced = 0x1B05;

hwxsim::TaviConfig Card(UINT16 device) {
  if ((device & 0xFF00) == 0x1C00) return gorvchipset::Card(device);
  hwxsim::TaviConfig config;
  config.device = device;
  config.ports = 1;
  return config;
}

class TripgateTest : public managetest::NodeTest {
 protected:
  hwxsim::TaviTripgate& block() { return model().tripgate(); }
  // Writes into the T121's block since the log was cleared.
  size_t BlockWrites() {
    return machine_.log()
        .Filter([](const hwxsim::Operation& op) {
          return op.kind == hwxsim::OperationKind("mmio-write") && op.address >= kBlockFirst &&
                 op.address <= kBlockLast;
        })
        .size();
  }
  // The block's registers that the test leaves: everything it wrote is 0.
  void ExpectBlockCleared(const DiaxTripgateMap& map, UINT32 stride) {
    for (const UINT32 entry : {0u, 2u, 3u, 4u, 6u, 7u, 12u, 14u, 15u})
      for (UINT32 element = 0; element < 2; ++element) {
        UINT32 value = 0xFFFFFFFF;
        _HwxReadTripgateReg32(handle(), map[entry] + element * stride, &value);
        EXPECT_EQ(value, 0u) << "entry " << entry << " element " << element;
      }
  }
};

struct FilterCase {
  std::string Name;
  UINT16 Device;
  const DiaxTripgateMap* Map;
  UINT32 Stride;
};
void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.Name; }

class FilterPassesTest : public TripgateTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterPassesTest, PassesTheThreePassesAndLeavesTheBlockOff) {
  const FilterCase& c = GetParam();
  // PHY resets allowed: a chipset part finds its PHY again after the test's
  // adapter resets.
  OpenNode(Card(c.Device), kFull | HWX_INIT_FLAG_UNLOAD_DRIVER);
  HWX_LINK_SETTINGS before{};
  before.Size = sizeof(before);
  HwxGetLinkSettings(handle(), &before);
  EXPECT_EQ(_DiaxT121TestTripgateFilter(node_, nullptr), HWX_STATUS_SUCCESS);
  ExpectBlockCleared(*c.Map, c.Stride);
  HWX_LINK_SETTINGS after{};
  after.Size = sizeof(after);
  HwxGetLinkSettings(handle(), &after);
  EXPECT_EQ(after.LoopbackMode, before.LoopbackMode);
  EXPECT_EQ(after.AutoNegEnabled, before.AutoNegEnabled);
  EXPECT_EQ(Register(handle(), 0x0400) & 0x2, 0u) << "the adapter is stopped";
  // A block that lets every frame through fails the first pass.
  block().SetPassEverything(true);
  EXPECT_EQ(_DiaxT121TestTripgateFilter(node_, nullptr), DIAX_TRIPGATE_TEST_FAILED);
  ExpectBlockCleared(*c.Map, c.Stride);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterPassesTest,
    ::testing::Values(FilterCase{"T121", kT121, &Global_GruskTripgateRegisterMap, 4},
                      FilterCase{"T121AlwaysOn", kT121Forced, &Global_GruskTripgateRegisterMap, 4},
                      FilterCase{"Vnq7", kVnq7, &Global_JshxTripgateRegisterMap,
                                 DIAX_TRIPGATE_JSHX_STRIDE}),
    casenames::ByName{});

// The chipset parts reach the block through the indirect registers: its
// enable takes, and the rules written stop and keep frames as on the T121.
TEST_F(TripgateTest, AChipsetPartsBlockIsReachedIndirectly) {
  OpenNode(Card(kVnq7), kFull);
  EXPECT_EQ(_DiaxIsTripgateDiagnosticEnabled(handle()), TRUE);
  const DiaxTripgateMap& map = Global_JshxTripgateRegisterMap;
  _EnableTripgateFilter(handle(), map, DIAX_TRIPGATE_JSHX_STRIDE, TRUE);
  std::vector<uint8_t> frame(TripgateFilterTestPktBufferInit.begin(),
                             TripgateFilterTestPktBufferInit.end());
  using Verdict = hwxsim::TaviTripgate::Verdict;
  EXPECT_EQ(block().Judge(0, frame), Verdict::kStop);
  frame[29] = 100;
  frame[33] = 127;
  EXPECT_EQ(block().Judge(0, frame), Verdict::kKeepFromHost);
  _EnableTripgateFilter(handle(), map, DIAX_TRIPGATE_JSHX_STRIDE, FALSE);
  EXPECT_EQ(block().Judge(0, frame), Verdict::kPass) << "rules that do not act";
  _DisableTripgateFilter(handle(), map, DIAX_TRIPGATE_JSHX_STRIDE);
  ExpectBlockCleared(map, DIAX_TRIPGATE_JSHX_STRIDE);
}

TEST_F(TripgateTest, WithoutTheBlockForDiagnosticsNothingIsWritten) {
  OpenNode(Card(kT121), kFull);
  block().SetDiagnosticsDisabled(true);
  machine_.log().Clear();
  EXPECT_EQ(_DiaxT121TestTripgateFilter(node_, nullptr), DIAX_TEST_NOT_SUPPORTED);
  EXPECT_EQ(BlockWrites(), 0u);
  EXPECT_EQ(machine_.log()
                .Filter([](const hwxsim::Operation& op) {
                  return op.kind == hwxsim::OperationKind("mmio-write");
                })
                .size(),
            0u);
}

TEST_F(TripgateTest, AServerPortWithoutTheBlockIsNotTested) {
  OpenNode(Card(kT122), kFull);
  machine_.log().Clear();
  EXPECT_EQ(_DiaxT121TestTripgateFilter(node_, nullptr), DIAX_TEST_NOT_SUPPORTED);
  EXPECT_EQ(machine_.log()
                .Filter([](const hwxsim::Operation& op) {
                  return op.kind == hwxsim::OperationKind("mmio-write");
                })
                .size(),
            0u);
}

// ---------------------------------------------------------------------------
// The register test.

std::map<uint64_t, UINT32> ReadBlock(TripgateTest& test, HWX_ADAPTER_HANDLE handle) {
  std::map<uint64_t, UINT32> values;
  for (const DIAX_TRIPGATE_REG_TEST_ENTRY& row : Global_GruskTripgateRegTestMatrix)
    for (UINT32 j = 0; j < row.Count; ++j) {
      UINT32 value = 0;
      HwxReadMacRegister32(handle, row.Register + 4 * j, &value);
      values[row.Register + 4 * j] = value;
    }
  static_cast<void>(test);
  return values;
}

TEST_F(TripgateTest, TheRegisterTestPassesAndWritesEveryRegisterBack) {
  OpenNode(Card(kT121Forced), kFull);
  // Values of the block's own as the manageability side left them.
  SetRegister(handle(), 0xA0C0, 0x12345678);
  SetRegister(handle(), 0xA800, 0x00010203);
  const std::map<uint64_t, UINT32> before = ReadBlock(*this, handle());
  EXPECT_EQ(_DiaxT121TestTripgateRegisters(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(ReadBlock(*this, handle()), before);
  EXPECT_EQ(Register(handle(), 0xA000) & 0x3, 0u) << "the forced board's block off again";
}

TEST_F(TripgateTest, AStuckBitEndsTheRegisterTestAtItsRegister) {
  OpenNode(Card(kT121Forced), kFull);
  const std::map<uint64_t, UINT32> before = ReadBlock(*this, handle());
  // 0xA8C0 (row 5) keeps bit 0 at 1: 0x55555555 still reads right, so the
  // register fails in the second half (0xAAAAAAAA), row 23.
  constexpr uint64_t kStuck = 0xA8C0;
  model().SetStuckBits({.offset = kStuck, .mask = 0x1, .value = 0x1});
  machine_.log().Clear();
  EXPECT_EQ(_DiaxT121TestTripgateRegisters(node_), DIAX_REGISTER_TEST_FAILED);
  const auto written = [this](uint64_t offset) {
    return machine_.log()
        .Filter([offset](const hwxsim::Operation& op) {
          return op.kind == hwxsim::OperationKind("mmio-write") && op.address == offset;
        })
        .size();
  };
  EXPECT_EQ(written(kStuck), 3u) << "both patterns, then the value it had";
  EXPECT_EQ(written(0xA940), 2u) << "the row before it ran, once, and was written back";
  EXPECT_EQ(written(0xA9C0), 2u) << "only its first half ran";
  model().ClearStuckBits();
  // The value found there was read with the stuck bit set.
  std::map<uint64_t, UINT32> expected = before;
  expected[kStuck] |= 0x1;
  EXPECT_EQ(ReadBlock(*this, handle()), expected);
}

TEST_F(TripgateTest, TheRegisterTestNeedsTheBlockForDiagnostics) {
  OpenNode(Card(kT121), kFull);
  block().SetDiagnosticsDisabled(true);
  SetRegister(handle(), 0xA000, 0x3);
  machine_.log().Clear();
  EXPECT_EQ(_DiaxT121TestTripgateRegisters(node_), DIAX_REGISTER_TEST_FAILED);
  EXPECT_EQ(BlockWrites(), 0u);
}

}  // namespace tripgatetest
