// The 1G family's small diagnostics services on simulated ports: the
// supported tests, the statistics and byte counters, the update tool's
// opening that writes nothing, and the FIFO test's ECC switch.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "hwxdiax_i.h"
#include "module0/tavi_i.h"
#include "tavi/tavi_d.h"
#include "tavidiagtest.h"

namespace tavidiag {
namespace {

constexpr HWX_STATUS kNotEnoughSpace = 0xC86A0002;

// The supported list with room for every id.
std::vector<UINT32> Supported(DIAX_ADAPTER_NODE* node) {
  std::array<UINT32, DIAX_MAX_SUPPORTED_TESTS> ids{};
  UINT32 count = ids.size();
  EXPECT_EQ(_DiaxTaviGetSupportedTests(node, &count, ids.data()), HWX_STATUS_SUCCESS);
  return {ids.begin(), ids.begin() + std::min<UINT32>(count, ids.size())};
}

bool Lists(const std::vector<UINT32>& ids, UINT32 id) {
  return std::ranges::find(ids, id) != ids.end();
}

// An NVM image of 64 words with word 0x10 and the checksum word that makes
// them add up to 0xBABA.
std::vector<uint16_t> NvmWithWord10(uint16_t word10) {
  std::vector<uint16_t> words(0x40, 0);
  words[0x10] = word10;
  uint16_t sum = 0;
  for (const uint16_t word : words) sum = static_cast<uint16_t>(sum + word);
  words[0x3F] = static_cast<uint16_t>(0xBABA - sum);
  return words;
}

// The manageability board with its NVM in the on-board flash.
hwxsim::TaviConfig ManageabilityBoard(uint16_t word10) {
  hwxsim::TaviConfig config = Card(kT113);
  config.flash = hwxsim::TaviFlashPart{.bytes = 0x80000};
  config.nvm = NvmWithWord10(word10);
  return config;
}

class SupportedTestsTest : public TaviDiagTest {};

TEST_F(SupportedTestsTest, CapacityZeroStoresNothingAndAnswersTheFullCount) {
  ASSERT_NE(OpenNode(Card(kT111), kFull), nullptr);
  const std::vector<UINT32> all = Supported(node_);
  std::array<UINT32, 4> ids{7, 7, 7, 7};
  UINT32 count = 0;
  EXPECT_EQ(_DiaxTaviGetSupportedTests(node_, &count, ids.data()), kNotEnoughSpace);
  EXPECT_EQ(count, all.size());
  EXPECT_EQ(ids, (std::array<UINT32, 4>{7, 7, 7, 7}));
  // Room for two: the register and EEPROM tests, the count still all.
  count = 2;
  EXPECT_EQ(_DiaxTaviGetSupportedTests(node_, &count, ids.data()), kNotEnoughSpace);
  EXPECT_EQ(count, all.size());
  EXPECT_EQ(ids, (std::array<UINT32, 4>{3, 1, 7, 7}));
  EXPECT_FALSE(Lists(all, 63)) << "no flash-test slot, so no flash test";
}

struct ListCase {
  std::string Name;
  hwxsim::TaviConfig Config;
  UINT32 Flags;
  std::vector<UINT32> Want;  // the whole list, or the ids it ends with
  bool WholeList;
};
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.Name; }

class SupportedListTest : public TaviDiagTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(SupportedListTest, ListsThePortsTests) {
  const ListCase& c = GetParam();
  ASSERT_NE(OpenNode(c.Config, c.Flags), nullptr);
  const std::vector<UINT32> ids = Supported(node_);
  if (c.WholeList) {
    EXPECT_EQ(ids, c.Want);
  } else {
    ASSERT_GE(ids.size(), c.Want.size());
    EXPECT_EQ(std::vector<UINT32>(ids.end() - static_cast<ptrdiff_t>(c.Want.size()), ids.end()),
              c.Want);
  }
}

// Full initialisation with the flag that lets the blocked-reset query ask
// the firmware.
constexpr UINT32 kPhyResetsAsked = kFull | 0x10;
constexpr UINT32 kBlocksPhyResets = 1u << 18;  // MANC

hwxsim::TaviConfig PhyResetsBlocked(hwxsim::TaviConfig config) {
  config.firmware.present = true;
  config.firmware.manc |= kBlocksPhyResets;
  return config;
}

const ListCase kListCases[] = {
    {"PhyResetsBlocked", PhyResetsBlocked(Card(kT121)), kPhyResetsAsked, {3, 1}, true},
    {"T127PhyResetsBlocked", PhyResetsBlocked(Card(kT127)), kPhyResetsAsked, {3}, true},
    {"T126EndsWithItsOwnTests", [] {
       hwxsim::TaviConfig config = Card(kT126);
       config.flash = hwxsim::TaviFlashPart{};
       return config;
     }(),
     kFull, {49, 50, 55, 51, 52, 54, 53}, false},
};

INSTANTIATE_TEST_SUITE_P(Ports, SupportedListTest, ::testing::ValuesIn(kListCases),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                           return info.param.Name;
                         });

TEST_F(SupportedTestsTest, TheManageabilityBoardListsItsTestWhileTheNvmEnablesIt) {
  EXPECT_TRUE(_DiaxTaviIsDeviceIdMrxCapable(kT113));
  EXPECT_FALSE(_DiaxTaviIsDeviceIdMrxCapable(kT113 + 1));
  EXPECT_FALSE(_DiaxTaviIsDeviceIdMrxCapable(kT114));
  // Word 0x10's bits 3:2 both set, only one, the other.
  const std::array<uint16_t, 3> words{0x000C, 0x0008, 0x0004};
  UINT32 bus = 3;
  for (const uint16_t word : words) {
    hwxsim::TaviConfig config = ManageabilityBoard(word);
    config.ports = 1;
    AddCard(kT113, bus++, config);
  }
  Start();
  ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
  for (UINT32 board = 0; board < words.size(); ++board) {
    SCOPED_TRACE(board);
    DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, board);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(DiaxInitializeAdapter(kFull | kTool, node), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Lists(Supported(node), 16), board == 0);
  }
}

// ---------------------------------------------------------------------------
// Statistics.

// Counter registers of the port.
constexpr uint64_t kCrcErrors = 0x4000;
constexpr uint64_t kSymbolErrors = 0x4008;
constexpr uint64_t kMissed = 0x4010;
constexpr uint64_t kGoodReceived = 0x4074;
constexpr uint64_t kGoodTransmitted = 0x4080;
constexpr uint64_t kOctetsReceived = 0x40C0;
constexpr uint64_t kOctetsTransmitted = 0x40C8;

class StatisticsTest : public TaviDiagTest {
 protected:
  void Count(uint64_t counter, uint64_t amount) { model().Count(0, counter, amount); }
};

TEST_F(StatisticsTest, BasicAndIeeeCountersComeFromTheSameRead) {
  ASSERT_NE(OpenNode(Card(kT111), kFull), nullptr);
  ASSERT_NE(node_->HardwareStats, nullptr);
  Count(kGoodReceived, 40);
  Count(kCrcErrors, 3);
  Count(kSymbolErrors, 2);
  Count(kMissed, 5);
  Count(kGoodTransmitted, 9);

  DIAX_BASIC_HW_STATS basic{};
  ASSERT_EQ(_DiaxTaviGetBasicHwStats(node_, &basic), HWX_STATUS_SUCCESS);
  EXPECT_EQ(basic.MissedPackets, 5u);
  EXPECT_EQ(basic.CrcErrors, 3u);
  EXPECT_EQ(basic.ReceiveErrors, 2u);
  EXPECT_EQ(basic.GoodPacketsReceived, 40u);
  EXPECT_EQ(basic.GoodPacketsTransmitted, 9u);

  // Both read the adapter layer's accumulated counters: the IEEE read sees
  // the new frames on top, and the basic read that follows the same.
  Count(kGoodReceived, 7);
  DIAX_IEEE_STATS ieee{};
  ieee.ExpectedPackets = 99;
  ieee.TotalPacketsReceived = 98;
  ASSERT_EQ(_DiaxTaviGetIeeeStats(node_, &ieee), HWX_STATUS_SUCCESS);
  EXPECT_EQ(ieee.GoodPacketsReceived, 47u);
  EXPECT_EQ(ieee.CrcErrors, 3u);
  EXPECT_EQ(ieee.MissedPackets, 5u);
  EXPECT_EQ(ieee.ExpectedPackets, 99u) << "the caller's";
  EXPECT_EQ(ieee.TotalPacketsReceived, 98u) << "the caller's";
  ASSERT_EQ(_DiaxTaviGetBasicHwStats(node_, &basic), HWX_STATUS_SUCCESS);
  EXPECT_EQ(basic.GoodPacketsReceived, ieee.GoodPacketsReceived);
  // Slot 5 makes the engine's transmit count the hardware's.
  constexpr uint64_t kPacketsTransmitted = 0x40D4;
  Count(kPacketsTransmitted, 12);
  ASSERT_EQ(table().DiaxFuncUpdateTxStats(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node_->DiagsStats.PacketsSent, 12u);
  EXPECT_EQ(_DiaxTaviGetBasicHwStats(nullptr, &basic), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_DiaxTaviGetBasicHwStats(node_, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(StatisticsTest, WithoutABlockNeitherReadWritesAndBasicAnswersOperatorTermination) {
  ASSERT_NE(OpenNode(Card(kT111), kFull), nullptr);
  _HwxFreeMemory(node_->HardwareStats, __FILE__, __LINE__);
  node_->HardwareStats = nullptr;
  Count(kGoodReceived, 40);
  DIAX_IEEE_STATS ieee{};
  ieee.GoodPacketsReceived = 5;
  EXPECT_EQ(_DiaxTaviGetIeeeStats(node_, &ieee), HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  EXPECT_EQ(ieee.GoodPacketsReceived, 5u);
  DIAX_BASIC_HW_STATS basic;
  std::memset(&basic, 0xFF, sizeof basic);
  EXPECT_EQ(_DiaxTaviGetBasicHwStats(node_, &basic), DIAX_OPERATOR_TERMINATION);
  const DIAX_BASIC_HW_STATS zero{};
  EXPECT_EQ(std::memcmp(&basic, &zero, sizeof basic), 0);
}

TEST_F(StatisticsTest, ByteCountersGiveTheLastReadsTotals) {
  ASSERT_NE(OpenNode(Card(kT111), kFull), nullptr);
  Count(kOctetsReceived, 0x123456789);
  Count(kOctetsTransmitted, 4096);
  UINT64 received = 0;
  UINT64 transmitted = 0;
  // Not read yet: the adapter layer's record still holds nothing of them.
  ASSERT_EQ(_DiaxTaviGetTotalBytesReceived(node_, &received), HWX_STATUS_SUCCESS);
  EXPECT_EQ(received, 0u);
  std::array<UINT8, DIAX_TAVI_HW_STATS_SIZE> block{};
  ASSERT_EQ(HwxGetAdapterStatistics(handle(), block.data(), block.size()), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_DiaxTaviGetTotalBytesReceived(node_, &received), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_DiaxTaviGetTotalBytesTransmitted(node_, &transmitted), HWX_STATUS_SUCCESS);
  EXPECT_EQ(received, 0x123456789u);
  EXPECT_EQ(transmitted, 4096u);
}

// ---------------------------------------------------------------------------
// The update tool's opening.

// Opened with the tool's flags, the filler and slots 6, 11 and 78 only read
// the port: a server port, a T126 with its flash, and the manageability
// board, whose list reads an NVM word.
TEST_F(TaviDiagTest, TheToolsOpeningWritesNothing) {
  hwxsim::TaviConfig t126 = Card(kT126);
  t126.flash = hwxsim::TaviFlashPart{};
  hwxsim::TaviConfig board = ManageabilityBoard(0x000C);
  board.ports = 1;
  const std::vector<hwxsim::TaviConfig> cards = {Card(kT121), t126, board};
  UINT32 bus = 3;
  for (const hwxsim::TaviConfig& config : cards) AddCard(config.device, bus++, config);
  Start();
  ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
  // The first port of each card.
  for (UINT32 index = 0; DIAX_ADAPTER_NODE* node = DiaxGetNthAdapter(list_, index); ++index) {
    if (node->DeviceLocation.Pci.Function != 0) continue;
    SCOPED_TRACE(node->HwxDevice.DeviceId);
    ASSERT_EQ(DiaxInitializeAdapter(kTool, node), HWX_STATUS_SUCCESS);
    machine_.log().Clear();
    std::memset(&node->FunctionTable, 0, sizeof node->FunctionTable);
    ASSERT_EQ(_DiaxTaviInitFuncPointers(node), HWX_STATUS_SUCCESS);
    const DIAX_FUNCTION_TABLE& filled = node->FunctionTable;
    void* const block = node->HardwareStats;
    ASSERT_EQ(filled.DiaxFuncAllocateHwStats(node), HWX_STATUS_SUCCESS);
    _HwxFreeMemory(block, __FILE__, __LINE__);
    ASSERT_EQ(filled.DiaxFuncAdapterSpecificInit(node, kTool), HWX_STATUS_SUCCESS);
    std::array<UINT32, DIAX_MAX_SUPPORTED_TESTS> ids{};
    UINT32 count = ids.size();
    ASSERT_EQ(filled.DiaxFuncGetSupportedTests(node, &count, ids.data()), HWX_STATUS_SUCCESS);
    EXPECT_FALSE(machine_.log().entries().empty()) << "the port was read";
    // Reads only; the NVM word is read through EERD, whose start request
    // and EECD's NVM request and release are register writes that change
    // nothing stored.
    constexpr uint64_t kEecd = 0x10;
    constexpr uint64_t kEerd = 0x14;
    for (const hwxsim::Operation& op : machine_.log().entries()) {
      const bool nvmRead = op.kind == hwxsim::OperationKind("mmio-write") &&
                           (op.address == kEerd || op.address == kEecd);
      EXPECT_TRUE(op.kind == hwxsim::OperationKind("mmio-read") || nvmRead)
          << op.kind << " at 0x" << std::hex << op.address;
    }
  }
}

// ---------------------------------------------------------------------------
// The FIFO test's ECC switch.

constexpr uint64_t kRxExtraControl = 0x100C;
constexpr UINT32 kEccEnable = 1u << 16;

TEST_F(TaviDiagTest, TheFifoTestSwitchesEccOffFirstOnTheVnqWkr) {
  ASSERT_NE(OpenNode(Card(kVnqWkr), kFull), nullptr);
  ASSERT_EQ(HwxWriteMacRegister32(handle(), kRxExtraControl, kEccEnable | 0x3),
            HWX_STATUS_SUCCESS);
  DIAX_STOP_FLAG stop = 0;
  machine_.log().Clear();
  EXPECT_EQ(_DiaxFifoPatternTest(node_, 4, &stop), HWX_STATUS_SUCCESS);
  const std::vector<hwxsim::Operation> writes = machine_.log().Select("mmio-write");
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front().address, kRxExtraControl);
  EXPECT_EQ(writes.front().value, 0x3u);

  // A refused switch is the answer, and nothing is tested.
  _HwxHandleToStructurePtr(handle())->NdiFunctions._HwxFuncConfigureEcc = nullptr;
  machine_.log().Clear();
  EXPECT_EQ(_DiaxFifoPatternTest(node_, 4, &stop), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_TRUE(machine_.log().Select("mmio-write").empty());
}

TEST_F(TaviDiagTest, TheFifoTestLeavesEccAloneOnOtherParts) {
  ASSERT_NE(OpenNode(Card(kVnq7), kFull), nullptr);
  ASSERT_EQ(HwxWriteMacRegister32(handle(), kRxExtraControl, kEccEnable), HWX_STATUS_SUCCESS);
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(_DiaxFifoPatternTest(node_, 4, &stop), HWX_STATUS_SUCCESS);
  UINT32 value = 0;
  ASSERT_EQ(HwxReadMacRegister32(handle(), kRxExtraControl, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value & kEccEnable, kEccEnable);
}

}  // namespace
}  // namespace tavidiag
