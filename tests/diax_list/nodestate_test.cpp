// What a node owns for the tests: the random table, the packet description
// store of full initialisation and the register-script list, and their
// release with the node.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <numeric>

#include "diaxdiag.h"
#include "diaxpacket.h"
#include "listtest.h"
#include "os_i.h"

namespace {

using listtest::ListTest;

using platformtest::kToolFlags;

using Table = std::array<UINT8, 256>;

Table TableOf(const DIAX_ADAPTER_NODE& node) {
  Table table;
  std::copy(std::begin(node.RandomTable), std::end(node.RandomTable), table.begin());
  return table;
}

void SetTable(DIAX_ADAPTER_NODE& node, const Table& table) {
  std::copy(table.begin(), table.end(), std::begin(node.RandomTable));
}

Table Identity() {
  Table table;
  std::iota(table.begin(), table.end(), UINT8{0});
  return table;
}

Table Sorted(Table table) {
  std::sort(table.begin(), table.end());
  return table;
}

// The generator seeded as the library does, then set to a known sequence.
void SeedKnown(unsigned seed) {
  _DiaxSeedRandomNumberGenerator();
  std::srand(seed);
}

TEST(RandomTableTest, ResetShuffleMakesAPermutationWhateverTheTableHeld) {
  auto node = std::make_unique<DIAX_ADAPTER_NODE>();
  SetTable(*node, Table{});  // all zero: no permutation
  node->RandomTable[9] = 0xFF;
  SeedKnown(1);
  _DiaxShuffleRandomTable(node.get(), TRUE);
  EXPECT_EQ(Sorted(TableOf(*node)), Identity());
  EXPECT_NE(TableOf(*node), Identity()) << "1024 swaps leave the order as it was";
}

TEST(RandomTableTest, PlainShuffleOnlySwapsEntries) {
  auto node = std::make_unique<DIAX_ADAPTER_NODE>();
  // Without reset a table that is not a permutation keeps its values.
  Table uneven{};
  std::fill(uneven.begin() + 128, uneven.end(), UINT8{7});
  SetTable(*node, uneven);
  SeedKnown(2);
  _DiaxShuffleRandomTable(node.get(), FALSE);
  EXPECT_EQ(Sorted(TableOf(*node)), uneven);
  EXPECT_NE(TableOf(*node), uneven);

  // A permutation stays one through repeated shuffles, each changing it.
  _DiaxShuffleRandomTable(node.get(), TRUE);
  for (int round = 0; round < 5; ++round) {
    const Table before = TableOf(*node);
    _DiaxShuffleRandomTable(node.get(), FALSE);
    EXPECT_EQ(Sorted(TableOf(*node)), Identity()) << round;
    EXPECT_NE(TableOf(*node), before) << round;
  }
  _DiaxShuffleRandomTable(nullptr, TRUE);
}

TEST(RandomTableTest, GeneratorIsSeededOncePerProcess) {
  _DiaxSeedRandomNumberGenerator();
  EXPECT_EQ(RandomNumberGeneratorSeeded, 1);
  std::srand(5);
  const int first = std::rand();
  std::srand(5);
  _DiaxSeedRandomNumberGenerator();
  EXPECT_EQ(std::rand(), first) << "a second seeding reseeded the generator";

  // Shuffling seeds no more either: the same sequence gives the same table.
  auto a = std::make_unique<DIAX_ADAPTER_NODE>();
  auto b = std::make_unique<DIAX_ADAPTER_NODE>();
  std::srand(3);
  _DiaxShuffleRandomTable(a.get(), TRUE);
  std::srand(3);
  _DiaxShuffleRandomTable(b.get(), TRUE);
  EXPECT_EQ(TableOf(*a), TableOf(*b));
}

// ---------------------------------------------------------------------------
// The packet description store.

TEST(PacketInfoTest, NewStoreIsEmptyAndCountsFromOne) {
  auto node = std::make_unique<DIAX_ADAPTER_NODE>();
  ASSERT_EQ(_DiaxInitializePacketInfo(node.get()), HWX_STATUS_SUCCESS);
  const DIAX_PACKET_INFO* store = node->PacketInfo;
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->PacketSequenceNumber, 1u);
  EXPECT_EQ(store->TcpSequenceNumber, 0u);
  EXPECT_EQ(store->KeepHeaderLengths, 0);
  EXPECT_EQ(store->FabricTag[0], 0u);
  EXPECT_EQ(store->FabricTag[1], 0u);
  for (const DIAX_PROTOCOL_HEADER& record : store->ProtocolHeaders) {
    EXPECT_EQ(record.HeaderType, 0u);
    EXPECT_EQ(record.HeaderLength, 0u);
    EXPECT_TRUE(std::all_of(std::begin(record.Header), std::end(record.Header),
                            [](UINT8 byte) { return byte == 0; }));
  }
  _HwxFreeMemory(node->PacketInfo, __FILE__, __LINE__);
  EXPECT_EQ(_DiaxInitializePacketInfo(nullptr), HWX_STATUS_SUCCESS);
}

// ---------------------------------------------------------------------------
// The register-script list.

// Appends a delay line to the node's script as the parser does.
void AppendScriptLine(DIAX_ADAPTER_NODE* node, UINT32 line) {
  auto* element = static_cast<DIAX_REGISTER_SCRIPT_NODE*>(
      _HwxAllocateMemory(sizeof(DIAX_REGISTER_SCRIPT_NODE), __FILE__, __LINE__));
  ASSERT_NE(element, nullptr);
  *element = {4, 1, 0, 100, 0xFFFFFFFF, line, nullptr};
  DIAX_REGISTER_SCRIPT_NODE** tail = &node->RegisterScript;
  while (*tail != nullptr) tail = &(*tail)->Next;
  *tail = element;
}

TEST(RegisterScriptTest, FreeingEmptiesTheList) {
  auto node = std::make_unique<DIAX_ADAPTER_NODE>();
  AppendScriptLine(node.get(), 1);
  AppendScriptLine(node.get(), 2);
  ASSERT_EQ(node->RegisterScript->Next->Line, 2u);
  EXPECT_EQ(_DiaxFreeRegisterScriptStructure(node.get()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node->RegisterScript, nullptr);
  // An empty list, and no node at all, are nothing to free.
  EXPECT_EQ(_DiaxFreeRegisterScriptStructure(node.get()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(_DiaxFreeRegisterScriptStructure(nullptr), HWX_STATUS_SUCCESS);
}

// ---------------------------------------------------------------------------
// Initialisation and release.

using NodeStateTest = ListTest;

TEST_F(NodeStateTest, InitialisationWithoutFullFlagLeavesTheTestStateAlone) {
  DIAX_ADAPTER_NODE* node = Claimed();
  SetTable(*node, Table{});
  ASSERT_EQ(DiaxInitializeAdapter(kToolFlags, node), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node->PacketInfo, nullptr);
  EXPECT_EQ(node->RxQueueStats, nullptr);
  EXPECT_EQ(TableOf(*node), Table{});
  // Full initialisation needs the kernel driver: in driverless mode the
  // library refuses it before the node gets anything.
  EXPECT_EQ(DiaxInitializeAdapter(HWX_INIT_FLAG_TXRX, node), HWX_STATUS_DRIVER_CONNECTION_FAILED);
  EXPECT_EQ(node->PacketInfo, nullptr);
  EXPECT_EQ(node->RxQueueStats, nullptr);
}

TEST_F(NodeStateTest, ReleaseFreesTheStoreAndTheScript) {
  const struct {
    const char* name;
    bool open;
    HWX_STATUS status;
  } cases[] = {
      {"open node", true, HWX_STATUS_SUCCESS},
      {"never opened", false, HWX_STATUS_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DIAX_ADAPTER_NODE* node = Claimed();
    if (c.open) {
      ASSERT_EQ(DiaxInitializeAdapter(kToolFlags, node), HWX_STATUS_SUCCESS);
    }
    ASSERT_EQ(_DiaxInitializePacketInfo(node), HWX_STATUS_SUCCESS);
    AppendScriptLine(node, 1);
    AppendScriptLine(node, 2);
    EXPECT_EQ(DiaxReleaseAdapter(node), c.status);
    EXPECT_EQ(node->PacketInfo, nullptr);
    EXPECT_EQ(node->RegisterScript, nullptr);
    DiaxFreeAdapterList(&list_);
  }
}

// Reopening an open node releases it first, store and script included.
TEST_F(NodeStateTest, ReinitialisingFreesWhatTheNodeHeld) {
  DIAX_ADAPTER_NODE* node = Claimed();
  ASSERT_EQ(DiaxInitializeAdapter(kToolFlags, node), HWX_STATUS_SUCCESS);
  ASSERT_EQ(_DiaxInitializePacketInfo(node), HWX_STATUS_SUCCESS);
  AppendScriptLine(node, 1);
  ASSERT_EQ(DiaxInitializeAdapter(kToolFlags, node), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node->PacketInfo, nullptr);
  EXPECT_EQ(node->RegisterScript, nullptr);
}

}  // namespace
