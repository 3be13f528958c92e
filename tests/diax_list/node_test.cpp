// Adapter nodes: initialisation with diagnostics module selection and the
// 10G family's table, re-initialisation, release, the accessors, the
// multi-adapter list and the node's periodic callback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "device_i.h"
#include "diaxhlpr.h"
#include "listtest.h"

namespace {

using listtest::family;
using listtest::ListTest;

using platformtest::kToolFlags;
// With these offload bits the table of MAC type 0x30002 grows from 68 to 70 slots, and slot 35 is
// one of the two.
constexpr UINT32 kTimesyncFull = 0x8010000;

using Slots = std::array<const void*, DIAX_FUNCTION_TABLE_SLOTS>;

// Copies the function table out as plain pointers, so a slot number is the position of a member in
// the table. This holds only while the table is made of pointers alone and has at least
// DIAX_FUNCTION_TABLE_SLOTS of them; inserting a member renumbers every slot after it.
Slots SlotsOf(const DIAX_ADAPTER_NODE& node) {
  Slots slots;
  std::memcpy(slots.data(), &node.FunctionTable, sizeof(slots));
  return slots;
}

UINT32 FilledSlots(const DIAX_ADAPTER_NODE& node) {
  UINT32 count = 0;
  // The comparison adds one for a filled slot and nothing for an empty one.
  for (const void* slot : SlotsOf(node)) count += slot != nullptr;
  return count;
}

bool Filled(const DIAX_ADAPTER_NODE& node, UINT32 slot) { return SlotsOf(node)[slot] != nullptr; }

using NodeTest = ListTest;

// Fills the open node's table again as full initialisation (init flag bit
// 31) would: the library refuses that flag in driverless mode, the table
// does not.
void RefillWithFullInitialisation(DIAX_ADAPTER_NODE* node) {
  // The flags go straight into the node because the table code takes them from there and has no
  // parameter for them. The adapter stays open as it was; only the table is filled anew.
  node->InitFlags = HWX_INIT_FLAG_TXRX;
  ASSERT_EQ(_DiaxInitFuncPointers(&node->DeviceLocation, node), HWX_STATUS_SUCCESS);
}

TEST_F(NodeTest, InitialisingTheT312OpensFillsTheTableAndSetsTheNodeUp) {
  DIAX_ADAPTER_NODE* node = Claimed();
  ASSERT_EQ(DiaxInitializeAdapter(kToolFlags, node), HWX_STATUS_SUCCESS);
  ASSERT_NE(DiaxGetAdapterHandle(node), nullptr);
  // The adapter's application context leads back to its node, so code that holds only the handle
  // can find the node.
  EXPECT_EQ(HwxGetAdapterAppContext(node->AdapterHandle), node);
  EXPECT_EQ(DiaxGetHwxInitFlags(node), kToolFlags);
  EXPECT_EQ(FilledSlots(*node), 68u);
  // Slots 42, 17 and 94 are the PHY tests that appear only with full initialisation, so the tool's
  // flags must leave them empty.
  for (UINT32 slot : {9, 39, 62, 81, 42, 17, 94}) EXPECT_FALSE(Filled(*node, slot)) << slot;
  EXPECT_NE(DiaxGetHardwareStatsStruct(node), nullptr);
  EXPECT_EQ(node->PreferredLoopbackMode, HWX_LOOPBACK_MODE_TRANSCEIVER);
  // The byte counters read the family's statistics record, untouched so far.
  UINT64 bytes = 1;
  EXPECT_EQ(node->FunctionTable.DiaxFuncGetTotalBytesReceived(node, &bytes), HWX_STATUS_SUCCESS);
  EXPECT_EQ(bytes, 0u);
}

TEST_F(NodeTest, TheTenGigTableFollowsTheGeneration) {
  struct Case {
    HWX_MAC_TYPE macType;
    UINT32 offload;
    UINT32 slots;
    // Shadow RAM 99, NFS 56, tuple offload 83, BCN transmit 64, NVM autoload
    // 74, IPsec 60, DMA coalescing 100, time sync master 35.
    std::array<bool, 8> has;
  };
  // The order matches the columns of has: entry i of a case tells whether slot kProbes[i] is
  // filled. A probe added here needs a column in every case.
  constexpr std::array<UINT32, 8> kProbes{99, 56, 83, 64, 74, 60, 100, 35};
  const Case cases[] = {
      {0x30001, 0, 50, {false, true, false, false, false, false, false, false}},
      {0x30002, 0, 68, {false, true, true, true, false, true, false, false}},
      {0x30002, kTimesyncFull, 70, {false, true, true, true, false, true, false, true}},
      {0x30003, 0, 69, {true, true, true, true, false, true, false, false}},
      {0x30004, 0, 72, {true, false, false, true, false, true, true, false}},
      {0x30005, 0, 73, {true, false, false, true, true, true, true, false}},
      {0x30006, 0, 71, {true, false, false, false, false, true, true, false}},
      {0x30064, 0, 71, {true, false, false, false, false, true, true, false}},
  };
  // This PHY type gets all three PHY tests, which is what makes the fixed difference of three hold
  // for every generation below.
  family.phyType = merx_phy_tn;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.macType << " offload " << c.offload);
    // Set before the open, since the family copies the MAC type and offload bits into the adapter
    // at that moment; a later change would not reach the open node.
    family.macType = c.macType;
    family.supportedOffload = c.offload;
    DIAX_ADAPTER_NODE* node = Claimed();
    ASSERT_EQ(DiaxInitializeAdapter(kToolFlags, node), HWX_STATUS_SUCCESS);
    EXPECT_EQ(FilledSlots(*node), c.slots);
    for (UINT32 i = 0; i < kProbes.size(); ++i)
      EXPECT_EQ(Filled(*node, kProbes[i]), c.has[i]) << "slot " << std::dec << kProbes[i];
    // Full initialisation adds the cable, PHY-loopback and alarm tests of
    // the PHY to every generation.
    RefillWithFullInitialisation(node);
    // For 0x30002 without offload bits this is 68 + 3 = 71. Counting the whole table also shows
    // that refilling does not drop or add other slots.
    EXPECT_EQ(FilledSlots(*node), c.slots + 3);
    // Frees the node so that the next round starts with a new one, with no table or adapter
    // carried over from this MAC type.
    DiaxFreeAdapterList(&list_);
  }
}

// The PHY type decides first: the three external types get every test, the firmware PHY all but
// the cable test. Other types depend on the physical layer, where a serial link gives the cable
// test alone. An FPGA gets none, even with a PHY type that would otherwise have all three.
TEST_F(NodeTest, FullInitialisationAddsThePhysTestsByPhyType) {
  constexpr UINT32 kSerialLink = HWX_PHYSICAL_LAYER_10GBASE_SR;
  constexpr UINT32 kTenGigBaseT = HWX_PHYSICAL_LAYER_10GBASE_T;
  const struct {
    const char* name;
    merx_phy_type phyType;
    bool fpga;
    UINT32 layers;
    bool cable, phyLoopback, alarm;  // slots 42, 17, 94
  } cases[] = {
      {"tn", merx_phy_tn, false, 0, true, true, true},
      {"aq", merx_phy_aq, false, 0, true, true, true},
      {"t315em_ext_t", merx_phy_t315em_ext_t, false, 0, true, true, true},
      {"firmware PHY", merx_phy_fw, false, kSerialLink, false, true, true},
      {"other on a serial link", merx_phy_none, false, kSerialLink, true, false, false},
      {"other on 10GBASE-T", merx_phy_none, false, kTenGigBaseT, false, false, false},
      {"tn on an FPGA", merx_phy_tn, true, kSerialLink, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    family.phyType = c.phyType;
    family.fpga = c.fpga;
    // Answered through the family's physical-layer function, so it matters only where the choice
    // depends on the link.
    family.physicalLayers = c.layers;
    DIAX_ADAPTER_NODE* node = Claimed();
    ASSERT_EQ(DiaxInitializeAdapter(kToolFlags, node), HWX_STATUS_SUCCESS);
    RefillWithFullInitialisation(node);
    EXPECT_EQ(Filled(*node, 42), c.cable);
    EXPECT_EQ(Filled(*node, 17), c.phyLoopback);
    EXPECT_EQ(Filled(*node, 94), c.alarm);
    // The base is the 68 slots of the default MAC type 0x30002, and each bool adds zero or one.
    // The firmware PHY gives 68 + 0 + 1 + 1 = 70.
    EXPECT_EQ(FilledSlots(*node), 68u + c.cable + c.phyLoopback + c.alarm);
    DiaxFreeAdapterList(&list_);
  }
}

TEST_F(NodeTest, ReinitialisingReleasesFirstAndRebuildsTheTable) {
  family.macType = 0x30003;
  DIAX_ADAPTER_NODE* node = Claimed();
  ASSERT_EQ(DiaxInitializeAdapter(kToolFlags, node), HWX_STATUS_SUCCESS);
  // Kept because the second initialisation replaces the node's handle, and the release has to be
  // matched with the old one.
  const HWX_ADAPTER_HANDLE first = node->AdapterHandle;
  ASSERT_TRUE(Filled(*node, 99));

  // The first MAC type fills slot 99 and this one does not, so a table that was only added to, and
  // not cleared first, would still show it.
  family.macType = 0x30002;
  ASSERT_EQ(DiaxInitializeAdapter(HWX_INIT_FLAG_EEPROM, node), HWX_STATUS_SUCCESS);
  // Exactly one release, of the first adapter: the new one must still be open.
  EXPECT_THAT(family.released, testing::ElementsAre(first));
  EXPECT_FALSE(Filled(*node, 99));
  EXPECT_EQ(FilledSlots(*node), 68u);
  EXPECT_EQ(HwxGetAdapterAppContext(node->AdapterHandle), node);
  EXPECT_EQ(DiaxGetHwxInitFlags(node), HWX_INIT_FLAG_EEPROM);
}

TEST_F(NodeTest, ReleaseFreesTheNodesAdapter) {
  DIAX_ADAPTER_NODE* node = Claimed();
  // A node without an adapter is refused before the family is reached, which is why the released
  // list stays empty.
  EXPECT_EQ(DiaxReleaseAdapter(node), HWX_STATUS_INVALID_PARAMETER);  // never opened
  EXPECT_EQ(DiaxReleaseAdapter(nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(family.released.empty());

  ASSERT_EQ(DiaxInitializeAdapter(kToolFlags, node), HWX_STATUS_SUCCESS);
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  EXPECT_EQ(DiaxReleaseAdapter(node), HWX_STATUS_SUCCESS);
  EXPECT_THAT(family.released, testing::ElementsAre(handle));
  EXPECT_EQ(node->AdapterHandle, nullptr);
  EXPECT_EQ(node->HardwareStats, nullptr);
  // The first release set the handle to null, so a second one is answered like a node that was
  // never opened and does not release the adapter twice.
  EXPECT_EQ(DiaxReleaseAdapter(node), HWX_STATUS_INVALID_PARAMETER);
}

// Serves as a recognisable address in the function table; the test compares the pointer and does
// not call it.
HWX_STATUS Marker(DIAX_ADAPTER_NODE*) { return HWX_STATUS_SUCCESS; }

TEST_F(NodeTest, FailedOpenLeavesNoAdapterAndTheTableAsItWas) {
  DIAX_ADAPTER_NODE* node = Claimed();
  // Planted before the open. Clearing or rebuilding the table on the failing path would remove it.
  node->FunctionTable.DiaxFuncTestPhyPowerDown = Marker;
  family.initStatus = HWX_STATUS_HARDWARE_FAILURE;
  EXPECT_EQ(DiaxInitializeAdapter(kToolFlags, node), HWX_STATUS_HARDWARE_FAILURE);
  EXPECT_EQ(node->AdapterHandle, nullptr);
  EXPECT_EQ(node->FunctionTable.DiaxFuncTestPhyPowerDown, Marker);
  // The failed adapter must also be gone from the library's own array, or its place would stay
  // taken.
  for (HWX_ADAPTER_HANDLE handle : Global_HwxAdapters) EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(DiaxInitializeAdapter(kToolFlags, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(NodeTest, DeviceOfAFamilyWithoutDiagnosticsOpensWithAnEmptyTable) {
  // Has to come before the node is added, because adding it with TRUE also opens the adapter and
  // needs a family that claims the device.
  ClaimUnclaimedAsModule7();
  DIAX_ADAPTER_NODE* node = DiaxAddDeviceLocationToList(&list_, listtest::Location({0, 3, 0, 0}),
                                                        nullptr, TRUE, kToolFlags);
  ASSERT_NE(node, nullptr);
  EXPECT_NE(node->AdapterHandle, nullptr);
  // The open itself succeeds and keeps its adapter. Code that uses such a node must expect null in
  // any slot, and null hardware statistics.
  EXPECT_EQ(FilledSlots(*node), 0u);
  EXPECT_EQ(node->HardwareStats, nullptr);
  EXPECT_STREQ(HwxGetStatusCodeDescription(DIAX_FUNCTION_TABLE_INIT_FAILURE),
               "Function table init failure");
}

TEST_F(NodeTest, GeneratedNodeIsDescribedFromItsLocation) {
  DIAX_ADAPTER_NODE node;
  // Fills the node with a pattern so that a field left unwritten shows; a null handle afterwards
  // can only come from the call.
  std::memset(&node, 0xA5, sizeof(node));
  const HWX_DEVICE_LOCATION location = listtest::Location({1, 1, 0, 0});
  ASSERT_EQ(DiaxGenerateAdapterNode(&location, &node), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node.AdapterHandle, nullptr);
  // Only the function on segment 1 has this subsystem ID, so the value shows that the segment was
  // used when the device was read.
  EXPECT_EQ(node.PciDevice.SubsystemId, listtest::kSegmentOneSubsystem);
  EXPECT_EQ(listtest::SbdfOf(node), (listtest::Sbdf{1, 1, 0, 0}));
  EXPECT_EQ(DiaxGenerateAdapterNode(nullptr, &node), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxGenerateAdapterNode(&location, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(NodeTest, AccessorsAnswerNothingForANullNode) {
  EXPECT_EQ(DiaxGetAdapterHandle(nullptr), nullptr);
  EXPECT_EQ(DiaxGetPermanentNetAddress(nullptr), nullptr);
  EXPECT_EQ(DiaxGetDeviceLocationStruct(nullptr), nullptr);
  EXPECT_EQ(DiaxGetDeviceInfoStruct(nullptr), nullptr);
  EXPECT_EQ(DiaxGetDiagsStatsStruct(nullptr), nullptr);
  EXPECT_EQ(DiaxGetHardwareStatsStruct(nullptr), nullptr);
  EXPECT_EQ(DiaxGetHwxInitFlags(nullptr), 0u);
  EXPECT_EQ(DiaxGetCurrentTestStatus(nullptr), 0u);
  EXPECT_EQ(DiaxGetCorruptedPacketData(nullptr), nullptr);
}

TEST_F(NodeTest, CorruptedPacketDataShowsOnlyWhenMarked) {
  DIAX_ADAPTER_NODE* node = Claimed();
  EXPECT_EQ(DiaxGetCorruptedPacketData(node), nullptr);
  // The flag alone decides. The accessor returns the record inside the node, not a copy, so the
  // pointer is good only as long as the node.
  node->CorruptedPacketData.IsStored = 1;
  EXPECT_EQ(DiaxGetCorruptedPacketData(node), &node->CorruptedPacketData);
  // Initialisation clears the record.
  ASSERT_EQ(DiaxInitializeAdapter(kToolFlags, node), HWX_STATUS_SUCCESS);
  EXPECT_EQ(DiaxGetCorruptedPacketData(node), nullptr);
}

TEST_F(NodeTest, MultiAdapterListHoldsSixteenEntries) {
  DIAX_ADAPTER_NODE* node = Claimed();
  const UINT8 mac[6] = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x07};
  // The same node and address are added each time, so the list does not reject duplicates. The
  // role is the index, which lets the last entry be recognised by role 15.
  for (UINT32 i = 0; i < DIAX_TXRX_LIST_SIZE; ++i)
    ASSERT_EQ(DiaxAddAdapterToTxRxList(node, mac, i), HWX_STATUS_SUCCESS) << i;
  // The seventeenth entry is refused and must leave the sixteen before it, and the size,
  // unchanged.
  EXPECT_EQ(DiaxAddAdapterToTxRxList(node, mac, 16), DIAX_TXRX_LIST_FULL);
  EXPECT_STREQ(HwxGetStatusCodeDescription(DIAX_TXRX_LIST_FULL),
               "Multi adapter tx/rx list is full");
  EXPECT_EQ(DiaxGetAdapterMultiTxrxListSize(), DIAX_TXRX_LIST_SIZE);
  const DIAX_TXRX_LIST_ENTRY& last = DiaxGetAdapterMultiTxrxList()[15];
  EXPECT_EQ(last.Node, node);
  EXPECT_EQ(last.Role, 15u);
  EXPECT_EQ(std::memcmp(last.MacAddress, mac, sizeof(mac)), 0);

  EXPECT_EQ(DiaxClearTxRxList(), HWX_STATUS_SUCCESS);
  EXPECT_EQ(DiaxGetAdapterMultiTxrxListSize(), 0u);
  EXPECT_EQ(DiaxGetAdapterMultiTxrxList()[0].Node, nullptr);
  // Refused entries must not take up a place, which the size of zero below confirms.
  EXPECT_EQ(DiaxAddAdapterToTxRxList(nullptr, mac, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxAddAdapterToTxRxList(node, nullptr, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxGetAdapterMultiTxrxListSize(), 0u);
}

void Tick(void*) {}

TEST_F(NodeTest, TxRxCallbackRegistersOnceUntilUnregistered) {
  DIAX_ADAPTER_NODE* node = Claimed();
  int context = 0;
  // An interval of zero is refused just as a missing function or node is. None of the three
  // attempts may leave anything behind, so unregistering afterwards finds no callback.
  EXPECT_EQ(DiaxRegisterTxRxCallback(node, Tick, 0, &context), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxRegisterTxRxCallback(node, nullptr, 10, &context), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxRegisterTxRxCallback(nullptr, Tick, 10, &context), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxUnregisterTxRxCallback(node), DIAX_CALLBACK_NOT_REGISTERED);

  // A stale time stamp, to show that registering starts the interval again from zero.
  node->TxRxCallback.LastCallTimeStamp = 99;
  ASSERT_EQ(DiaxRegisterTxRxCallback(node, Tick, 10, &context), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node->TxRxCallback.IntervalMilliseconds, 10u);
  EXPECT_EQ(node->TxRxCallback.Context, &context);
  EXPECT_EQ(node->TxRxCallback.LastCallTimeStamp, 0u);
  // A node holds one callback, and a second registration does not replace the first. The status is
  // the same one that unregistering gives when there is no callback.
  EXPECT_EQ(DiaxRegisterTxRxCallback(node, Tick, 20, nullptr), DIAX_CALLBACK_NOT_REGISTERED);
  EXPECT_STREQ(HwxGetStatusCodeDescription(DIAX_CALLBACK_NOT_REGISTERED),
               "Callback could not be registered");

  // Initialisation clears the callback.
  ASSERT_EQ(DiaxInitializeAdapter(kToolFlags, node), HWX_STATUS_SUCCESS);
  // The cleared callback leaves the place free, so the next registration succeeds without
  // unregistering first. Whoever reopens a node has to register again.
  EXPECT_EQ(node->TxRxCallback.IntervalMilliseconds, 0u);
  ASSERT_EQ(DiaxRegisterTxRxCallback(node, Tick, 10, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(DiaxUnregisterTxRxCallback(node), HWX_STATUS_SUCCESS);
  EXPECT_EQ(node->TxRxCallback.Callback, nullptr);
  EXPECT_EQ(DiaxUnregisterTxRxCallback(nullptr), HWX_STATUS_INVALID_PARAMETER);
}

}  // namespace
