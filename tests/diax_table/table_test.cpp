// The 10G family's whole list of tests run through the diagnostics' test
// dispatcher on healthy simulated boards built from machine files alone
// (machines/): every test returns and answers as a healthy board does when
// it runs alone. Each board runs the list in parts, each part on its own
// opened node, in the list's order; the traffic tests (those send thousands
// of frames each, most of a whole list's time) are shared out among the
// parts, and the others are run by every part on the card's T312 boards and
// dealt out in turn on the other boards. The T312 boards run their parts in
// reverse order too, so that no test's answer depends on what ran before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cardtest.h"
#include "casenames.h"
#include "diax/diax.h"
#include "merx/merx_d.h"

namespace {

// The network test looks for a responder at the far end of the cable; a
// loopback plug has none, so it warns.
constexpr UINT32 kNetworkTest = 12;
constexpr UINT32 kExternalLoopbackTest = 8;
constexpr UINT32 kDmaCoalescingTest = 50;
// Tests the family lists that no board can pass today, each answering not
// implemented: the transceiver loopback (7), which the dispatcher runs by no
// id, and NVM security (55, listed from the T315 generation on), whose slot
// the family's table leaves empty. Pinned here, not accepted: a change of
// either shows as a failure, and every other listed test must pass.
constexpr std::array<UINT32, 2> kListedButNotRunnable{7, 55};

std::string MachineText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The parts' shares of the traffic tests, about even in time: the extended
// loopback, TSO, Pathmark filter, TX and RX checksum, IPsec (with and without
// TSO), FIFO and the MAC, PHY and preconfigured loopbacks.
const std::vector<std::vector<UINT32>> kTrafficShares{
    {18},
    {19},
    {45, 21, DIAX_TEST_PHY_LOOPBACK},
    {20, 28, DIAX_TEST_MAC_LOOPBACK},
    {DIAX_TEST_FIFO, 29, DIAX_TEST_LOOPBACK},
};
const auto kParts = static_cast<unsigned>(kTrafficShares.size());

bool IsTrafficTest(UINT32 id) {
  return std::ranges::any_of(kTrafficShares, [id](const std::vector<UINT32>& share) {
    return std::ranges::find(share, id) != share.end();
  });
}

struct Board {
  std::string name;  // the machine file's name in machines/, without ".json"
  bool reversed;
  bool everyOtherTest;  // each part runs every test outside the traffic
                        // shares; else those whose place is part modulo kParts
  unsigned part;

  bool Runs(UINT32 id, size_t place) const {
    if (IsTrafficTest(id)) return std::ranges::find(kTrafficShares[part], id) != kTrafficShares[part].end();
    return everyOtherTest || place % kParts == part;
  }
};

// A board's list in parts, in the list's order.
std::vector<Board> InParts(const std::string& name) {
  std::vector<Board> boards;
  for (unsigned part = 0; part < kParts; ++part) boards.push_back({name, false, false, part});
  return boards;
}

// A T312 board's list in parts that each run every test outside the traffic
// shares, in both orders.
std::vector<Board> InBothOrders(const std::string& name) {
  std::vector<Board> boards;
  for (const bool reversed : {false, true})
    for (unsigned part = 0; part < kParts; ++part) boards.push_back({name, reversed, true, part});
  return boards;
}

class WholeTableTest : public cardtest::MachineFileTest,
                       public ::testing::WithParamInterface<Board> {
 protected:
  ~WholeTableTest() override { DiaxFreeAdapterList(&list_); }

  // Port 0 of the board's card opened as a diagnostics node for traffic.
  DIAX_ADAPTER_NODE* OpenBoard() {
    const std::string path =
        (std::filesystem::path(DIAX_TABLE_MACHINES) / (GetParam().name + ".json")).string();
    Load(MachineText(path), path, {0, 0, 0});
    // No test here reads the operation log's register accesses or frames,
    // which a whole list's traffic would make by the million.
    loaded().log().Mute("mmio-read");
    loaded().log().Mute("mmio-write");
    loaded().log().Mute("frame");
    EXPECT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
    DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, 0);
    if (node == nullptr) return nullptr;
    const HWX_STATUS status =
        DiaxInitializeAdapter(HWX_INIT_FLAG_TXRX | platformtest::kToolFlags, node);
    EXPECT_EQ(status, HWX_STATUS_SUCCESS);
    return status == HWX_STATUS_SUCCESS ? node : nullptr;
  }

  static std::vector<UINT32> Listed(DIAX_ADAPTER_NODE* node) {
    std::vector<UINT32> list(DIAX_MAX_SUPPORTED_TESTS);
    auto count = static_cast<UINT32>(list.size());
    EXPECT_EQ(DiaxGetSupportedTests(node, &count, list.data()), HWX_STATUS_SUCCESS);
    list.resize(count);
    return list;
  }

  // The test by its id, as a caller that knows only the id runs it; the
  // external loopback is asked for 100 frames at 10 Gb/s.
  static HWX_STATUS Run(DIAX_ADAPTER_NODE* node, UINT32 id) {
    DIAX_EXTERNAL_LOOPBACK_REQUEST request{};
    request.Packets10Gb = 100;
    CHAR message[1024] = {};
    return DiaxPerformDiagnosticTest(node, nullptr, 0, id, nullptr,
                                     id == kExternalLoopbackTest ? &request : nullptr, message);
  }

  // What a healthy board answers: 0 for a test it lists (a listed test
  // passes; those of kListedButNotRunnable answer not implemented); for a
  // test it does not list, 0 where the test still runs, else
  // not implemented (the family's table leaves the slot empty, or the
  // dispatcher has no row for it) or the missing feature's answer.
  static ::testing::AssertionResult Healthy(UINT32 id, bool listed, HWX_STATUS status) {
    std::vector<HWX_STATUS> expected{HWX_STATUS_SUCCESS};
    if (!listed)
      expected.insert(expected.end(), {HWX_STATUS_NOT_IMPLEMENTED, DIAX_TEST_NOT_SUPPORTED});
    if (listed && std::ranges::find(kListedButNotRunnable, id) != kListedButNotRunnable.end())
      expected = {HWX_STATUS_NOT_IMPLEMENTED};
    if (id == kNetworkTest) expected = {DIAX_RESPONDER_NOT_FOUND};
    if (std::ranges::find(expected, status) != expected.end())
      return ::testing::AssertionSuccess();
    // One message, so that the status is written in hexadecimal.
    return ::testing::AssertionFailure()
           << (::testing::Message()
               << "test " << id << " (" << DiaxGetTestNameString(id) << (listed ? ", listed" : "")
               << ") answered 0x" << std::hex << status);
  }

  DIAX_ADAPTER_LIST list_ = nullptr;
};

TEST_P(WholeTableTest, EveryTestAnswersAsItDoesAloneInTheListsOrder) {
  DIAX_ADAPTER_NODE* node = OpenBoard();
  ASSERT_NE(node, nullptr);
  const std::vector<UINT32> listed = Listed(node);
  std::vector<UINT32> tests = _DiaxMerxFamilyTests();
  if (GetParam().reversed) std::ranges::reverse(tests);
  for (size_t place = 0; place < tests.size(); ++place) {
    const UINT32 id = tests[place];
    if (!GetParam().Runs(id, place)) continue;
    EXPECT_TRUE(Healthy(id, std::ranges::find(listed, id) != listed.end(), Run(node, id)));
  }
}

// Every traffic test the parts share out is one of the family's, so none of
// the family's traffic tests is left out of every part.
TEST(TrafficSharesTest, NameOnlyTheFamilysTests) {
  const std::vector<UINT32> tests = _DiaxMerxFamilyTests();
  for (const auto& share : kTrafficShares)
    for (const UINT32 id : share) EXPECT_NE(std::ranges::find(tests, id), tests.end()) << "test " << id;
}

std::string CaseName(const ::testing::TestParamInfo<Board>& info) {
  const Board& board = info.param;
  return casenames::Identifier(board.name) + (board.reversed ? "_Reversed" : "") +
         "_Part" + std::to_string(board.part + 1);
}

// The card's two T312 boards, each with a loopback plug on port 0, in both
// orders.
INSTANTIATE_TEST_SUITE_P(T312Copper, WholeTableTest,
                         ::testing::ValuesIn(InBothOrders("t312-copper")), CaseName);
INSTANTIATE_TEST_SUITE_P(T312Sfp, WholeTableTest,
                         ::testing::ValuesIn(InBothOrders("t312-sfp")), CaseName);
// The T312 of revision 2, which adds the CTS and SIA tag headers, in both
// orders.
INSTANTIATE_TEST_SUITE_P(T312SfpRevision2, WholeTableTest,
                         ::testing::ValuesIn(InBothOrders("t312-sfp-rev2")), CaseName);

// The other generations' boards, with a loopback plug on port 0 too.
INSTANTIATE_TEST_SUITE_P(T311Copper, WholeTableTest, ::testing::ValuesIn(InParts("t311-copper")),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(T311Fibre, WholeTableTest, ::testing::ValuesIn(InParts("t311-fibre")),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(T314, WholeTableTest, ::testing::ValuesIn(InParts("t314")), CaseName);
INSTANTIATE_TEST_SUITE_P(T315, WholeTableTest, ::testing::ValuesIn(InParts("t315")), CaseName);
INSTANTIATE_TEST_SUITE_P(T315EmCopper, WholeTableTest,
                         ::testing::ValuesIn(InParts("t315em-copper")), CaseName);
INSTANTIATE_TEST_SUITE_P(T315EmKr, WholeTableTest, ::testing::ValuesIn(InParts("t315em-kr")),
                         CaseName);

// The T315's DMA coalescing test sends frames the card can send and ends.
class T315BoardTest : public WholeTableTest {};

TEST_P(T315BoardTest, DmaCoalescingPasses) {
  DIAX_ADAPTER_NODE* node = OpenBoard();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(Run(node, kDmaCoalescingTest), HWX_STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(T315, T315BoardTest, ::testing::Values(Board{"t315", false, false, 0}),
                         [](const ::testing::TestParamInfo<Board>& info) {
                           return casenames::Identifier(info.param.name);
                         });

}  // namespace
