// The 40G first chip's 10GBASE-T boards' cable quality: the copper PHY's
// reflectometry with the firmware's link management taken from every port
// for the run, and given back on every path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "dalv/dalv_d.h"
#include "dalvnodetest.h"
#include "hwxsim/t401phy.h"

namespace {

using dalvtest::DalvNodeTest;
using hwxsim::T401PhyDebugRequest;

constexpr HWX_STATUS kCableFailure = 0xC86B6010;
constexpr UINT32 kUntouched = 0xEE;
constexpr UINT32 kU = kUntouched;
// Fault kinds of the cable setting.
constexpr uint8_t kShort = 1;
constexpr uint8_t kOpen = 2;
constexpr uint8_t kTestError = 3;  // the PHY's code 1, an impedance fault

using Words = std::array<UINT32, 11>;

Words WordsOf(const DIAX_CABLE_RESULT& record) {
  Words words{};
  std::copy_n(reinterpret_cast<const UINT32*>(&record), words.size(), words.begin());
  return words;
}

DIAX_CABLE_RESULT Untouched() {
  DIAX_CABLE_RESULT record{};
  std::fill_n(reinterpret_cast<UINT32*>(&record), 11, kUntouched);
  return record;
}

constexpr hwxsim::CablePairs kGood{};

struct CableCase {
  const char* name;
  UINT32 pf;
  hwxsim::CablePairs pairs;  // the PF's port's cable
  bool never;                // the run never ends
  bool refused;              // the firmware refuses the first PHY debug request
  HWX_STATUS result;
  UINT32 quality;
  Words words;
};

// Every row on both boards: the looping board's PHY has its loopbacks in
// front of the reflectometry. After each row no port is left in PHY debug
// mode.
TEST_F(DalvNodeTest, CableQualityOnTheCopperBoardsLeavesDebugModeEveryTime) {
  const CableCase cases[] = {
      {"good cable", 0, kGood, false, false, 0, 9, Words{}},
      {"short on A at 30 m, open on B at 10 m",
       0,
       {{{kShort, 30}, {kOpen, 10}, {0, 3}, {0, 3}}},
       false,
       false,
       0,
       0,
       {2, 10, 2, 1, 30, 2, 10, 0, 0, 0, 0}},
      {"port 1's own cable: open on D at 7 m",
       1,
       {{{0, 3}, {0, 3}, {0, 3}, {kOpen, 7}}},
       false,
       false,
       0,
       0,
       {2, 7, 1, 0, 0, 0, 0, 0, 0, 2, 7}},
      {"impedance fault first",
       0,
       {{{kTestError, 40}, {kOpen, 10}, {0, 3}, {0, 3}}},
       false,
       false,
       kCableFailure,
       0,
       {3, 40, 1, 3, 40, kU, kU, kU, kU, kU, kU}},
      {"the run never ends",
       0,
       kGood,
       true,
       false,
       kCableFailure,
       kU,
       {kU, 100, kU, kU, kU, kU, kU, kU, kU, kU, kU}},
      {"debug mode refused",
       0,
       kGood,
       false,
       true,
       kCableFailure,
       kU,
       {kU, kU, kU, kU, kU, kU, kU, kU, kU, kU, kU}},
  };
  BuildCards({{.device = 0x7406}, {.device = 0x7407}});
  for (size_t card = 0; card < 2; ++card) {
    hwxsim::T401Model& board = model(card);
    for (const CableCase& c : cases) {
      SCOPED_TRACE(std::string(card == 0 ? "0x7406: " : "0x7407: ") + c.name);
      DIAX_ADAPTER_NODE* node = Node(card, dalvtest::kToolFlags, c.pf);
      ASSERT_NE(node, nullptr);
      ASSERT_EQ(node->FunctionTable.DiaxFuncGetCableQuality, _DiaxDalvGetCableQualityAq);
      // The other port's cable is open everywhere: only the node's own counts.
      board.phys().SetCablePairs(static_cast<uint8_t>(1 - c.pf),
                                 {{{kOpen, 1}, {kOpen, 1}, {kOpen, 1}, {kOpen, 1}}});
      board.phys().SetCablePairs(static_cast<uint8_t>(c.pf), c.pairs);
      board.phys().NeverFinishCableTest(static_cast<uint8_t>(c.pf), c.never);
      if (c.refused) board.firmware().Script(0x0622, {.retval = 14, .count = 1});
      const size_t requests = board.firmware().phyDebugRequests().size();
      UINT32 quality = kUntouched;
      DIAX_CABLE_RESULT record = Untouched();
      EXPECT_EQ(DiaxGetCableQuality(node, &quality, &record), c.result);
      EXPECT_EQ(quality, c.quality);
      EXPECT_EQ(WordsOf(record), c.words);
      const std::vector<T401PhyDebugRequest> taken(
          board.firmware().phyDebugRequests().begin() + static_cast<ptrdiff_t>(requests),
          board.firmware().phyDebugRequests().end());
      const auto pf = static_cast<uint8_t>(c.pf);
      if (c.refused)
        EXPECT_THAT(taken, ::testing::ElementsAre(T401PhyDebugRequest{pf, 0x00}));
      else
        EXPECT_THAT(taken, ::testing::ElementsAre(T401PhyDebugRequest{pf, 0x30},
                                                  T401PhyDebugRequest{pf, 0x00}));
      for (uint8_t port = 0; port < 2; ++port)
        EXPECT_EQ(board.firmware().phyDebug(port), hwxsim::T401PhyDebug::Off) << int{port};
      board.phys().NeverFinishCableTest(static_cast<uint8_t>(c.pf), false);
    }
  }
}

// Without a record the quality is still reported.
TEST_F(DalvNodeTest, CableQualityWithoutARecordReportsTheQuality) {
  Build({.device = 0x7406});
  DIAX_ADAPTER_NODE* node = Node();
  ASSERT_NE(node, nullptr);
  for (const auto& [pairs, expected] :
       {std::pair{kGood, 9u}, std::pair{hwxsim::CablePairs{{{kShort, 5}}}, 0u}}) {
    model().phys().SetCablePairs(0, pairs);
    UINT32 quality = kUntouched;
    EXPECT_EQ(DiaxGetCableQuality(node, &quality, nullptr), HWX_STATUS_SUCCESS);
    EXPECT_EQ(quality, expected);
  }
}

}  // namespace
