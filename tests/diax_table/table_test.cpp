// The 10G family's whole list of tests, and the switch host's list, run
// through the diagnostics' test dispatcher on healthy simulated boards built
// from machine files alone (machines/): every test returns and answers as a
// healthy board does when it runs alone. Each board runs the list in parts,
// each part on its own opened node, in the list's order; the traffic tests
// (those send thousands of frames each, most of a whole list's time) are
// shared out among the parts, and the others are run by every part on the
// card's T312 boards and dealt out in turn on the other boards. The T312
// boards run their parts in reverse order too, so that no test's answer
// depends on what ran before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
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
// Tests a family lists that no board can pass today, with what each
// answers. Pinned here, not accepted: a change of any shows as a failure,
// and every other listed test must pass.
struct Pinned {
  UINT32 id;
  HWX_STATUS status;
};
// The 10G family's transceiver loopback (7), which the dispatcher runs by no
// id, and NVM security (55, listed from the T315 generation on), whose slot
// the family's table leaves empty, answer not implemented.
constexpr std::array<Pinned, 2> kListedButNotRunnable{{
    {7, HWX_STATUS_NOT_IMPLEMENTED},
    {55, HWX_STATUS_NOT_IMPLEMENTED},
}};
// The switch host's flash test (63) answers not supported: the front end
// runs a family's flash test only for a flash mapped into a memory window,
// and the switch host reaches its flash through the SPI controller of its
// switch register space alone.
constexpr std::array<Pinned, 1> kSwitchHostListedButNotRunnable{{
    {63, DIAX_TEST_NOT_SUPPORTED},
}};

std::string MachineText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A list's traffic tests shared out among the parts that run it.
using Shares = std::vector<std::vector<UINT32>>;

// The parts' shares of the traffic tests, about even in time: the extended
// loopback, TSO, Pathmark filter, TX and RX checksum, IPsec (with and without
// TSO), FIFO and the MAC, PHY and preconfigured loopbacks.
const Shares kTrafficShares{
    {18},
    {19},
    {45, 21, DIAX_TEST_PHY_LOOPBACK},
    {20, 28, DIAX_TEST_MAC_LOOPBACK},
    {DIAX_TEST_FIFO, 29, DIAX_TEST_LOOPBACK},
};
const auto kParts = static_cast<unsigned>(kTrafficShares.size());

bool IsTrafficTest(const Shares& shares, UINT32 id) {
  return std::ranges::any_of(shares, [id](const std::vector<UINT32>& share) {
    return std::ranges::find(share, id) != share.end();
  });
}

// Whether a part runs the test at the place of its list: a traffic test in
// the part's own share; any other in every part (everyOtherTest), else where
// its place is the part modulo the parts.
bool RunsInPart(const Shares& shares, unsigned part, bool everyOtherTest, UINT32 id, size_t place) {
  if (IsTrafficTest(shares, id)) return std::ranges::find(shares[part], id) != shares[part].end();
  return everyOtherTest || place % shares.size() == part;
}

struct Board {
  std::string name;  // the machine file's name in machines/, without ".json"
  bool reversed;
  bool everyOtherTest;  // each part runs every test outside the traffic
                        // shares; else those whose place is part modulo kParts
  unsigned part;

  bool Runs(UINT32 id, size_t place) const {
    return RunsInPart(kTrafficShares, part, everyOtherTest, id, place);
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

// A healthy board built from its machine file, opened as a diagnostics node.
class BoardTest : public cardtest::MachineFileTest {
 protected:
  ~BoardTest() override { DiaxFreeAdapterList(&list_); }

  // Port 0 of the board's card opened as a diagnostics node for traffic.
  DIAX_ADAPTER_NODE* OpenBoard(const std::string& name) {
    const std::string path =
        (std::filesystem::path(DIAX_TABLE_MACHINES) / (name + ".json")).string();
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
  // passes; the pinned ones answer what is pinned); for a
  // test it does not list, 0 where the test still runs, else
  // not implemented (the family's table leaves the slot empty, or the
  // dispatcher has no row for it) or the missing feature's answer.
  static ::testing::AssertionResult Healthy(UINT32 id, bool listed, HWX_STATUS status,
                                            std::span<const Pinned> pins) {
    std::vector<HWX_STATUS> expected{HWX_STATUS_SUCCESS};
    if (!listed)
      expected.insert(expected.end(), {HWX_STATUS_NOT_IMPLEMENTED, DIAX_TEST_NOT_SUPPORTED});
    const auto pinned = std::ranges::find(pins, id, &Pinned::id);
    if (listed && pinned != pins.end()) expected = {pinned->status};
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

class WholeTableTest : public BoardTest, public ::testing::WithParamInterface<Board> {
 protected:
  DIAX_ADAPTER_NODE* OpenBoard() { return BoardTest::OpenBoard(GetParam().name); }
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
    EXPECT_TRUE(Healthy(id, std::ranges::find(listed, id) != listed.end(), Run(node, id),
                        kListedButNotRunnable));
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

// The switch host's list of tests in parts, in the list's order, reversed
// and shuffled: each part runs every test of the list outside the traffic
// shares and its own share (TSO; RX checksum and the preconfigured loopback;
// TX checksum, switch loopback and push mode; RSS and VLAN), so that every
// listed test passes whatever ran before it. The board's flash holds the
// family's NVM layout with valid checksums, and its switch register space is
// open to it, so the list ends with the flash test (pinned above).
enum class Order { kListed, kReversed, kShuffled };

const Shares kSwitchHostShares{
    {19},
    {21, DIAX_TEST_LOOPBACK},
    {20, DIAX_TEST_SWITCH_LOOPBACK, 61},
    {41, 22},
};

struct SwitchHostPart {
  Order order;
  unsigned part;
};

class SwitchHostTableTest : public BoardTest, public ::testing::WithParamInterface<SwitchHostPart> {};

TEST_P(SwitchHostTableTest, EveryListedTestPasses) {
  DIAX_ADAPTER_NODE* node = OpenBoard("switch-host");
  ASSERT_NE(node, nullptr);
  std::vector<UINT32> tests = Listed(node);
  const unsigned part = GetParam().part;
  for (const UINT32 id : kSwitchHostShares[part])
    EXPECT_NE(std::ranges::find(tests, id), tests.end()) << "test " << id << " is not listed";
  if (GetParam().order == Order::kReversed) std::ranges::reverse(tests);
  // A fixed seed: a failing order is found again.
  if (GetParam().order == Order::kShuffled) std::ranges::shuffle(tests, std::mt19937(162));
  for (size_t place = 0; place < tests.size(); ++place) {
    const UINT32 id = tests[place];
    if (!RunsInPart(kSwitchHostShares, part, true, id, place)) continue;
    EXPECT_TRUE(Healthy(id, true, Run(node, id), kSwitchHostListedButNotRunnable));
  }
}

std::vector<SwitchHostPart> SwitchHostParts() {
  std::vector<SwitchHostPart> parts;
  for (const Order order : {Order::kListed, Order::kReversed, Order::kShuffled})
    for (unsigned part = 0; part < kSwitchHostShares.size(); ++part) parts.push_back({order, part});
  return parts;
}

std::string SwitchHostCaseName(const ::testing::TestParamInfo<SwitchHostPart>& info) {
  constexpr std::array<const char*, 3> kOrders{"InListOrder", "Reversed", "Shuffled"};
  return std::string(kOrders[static_cast<size_t>(info.param.order)]) + "_Part" +
         std::to_string(info.param.part + 1);
}

INSTANTIATE_TEST_SUITE_P(SwitchHost, SwitchHostTableTest, ::testing::ValuesIn(SwitchHostParts()),
                         SwitchHostCaseName);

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
