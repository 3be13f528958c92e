// The 1G family's register test (slot 22) on simulated ports of each kind:
// walking patterns on the older MAC types, the values after a device reset on
// the server lineage, and the PHY's advertisement register after a PHY reset
// on copper ports.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "../../sim/devices/taviphy.h"
#include "casenames.h"
#include "diax/diax.h"
#include "diax/diaxcodes.h"
#include "hwxsim/mdiophy.h"
#include "hwxsim/oplog.h"
#include "tavi/tavi_d_registers.h"
#include "tavicardtest.h"
#include "taviids.h"

namespace {

using namespace taviids;

constexpr UINT32 kUntouched = 0x5EED5EED;
constexpr UINT32 kNoFailure = 0xFFFFFFFF;
constexpr UINT16 kAdvertisement = 4;
constexpr UINT16 kTestAdvertisement = 0x0C61;
constexpr uint64_t kCtrl = 0x0000;
constexpr uint32_t kCtrlReset = 1u << 26;
constexpr uint64_t kMdic = 0x0020;
constexpr uint64_t kVlanEtherType = 0x0038;
constexpr uint64_t kMulticastTable = 0x5200;
constexpr uint64_t kOldMulticastTable = 0x0200;  // the oldest MAC's

class TaviRegisterTest : public tavicardtest::TaviCardTest {
 protected:
  ~TaviRegisterTest() override { DiaxFreeAdapterList(&list_); }

  // Port 0 of a card of the device, opened as a diagnostics node with the
  // update tool's flags; the test fails when that fails.
  void Open(UINT16 device) {
    AddCard(device);
    StartDriverless();
    ASSERT_EQ(DiaxGenerateAdapterList(DIAX_SELECT_SUPPORTED, FALSE, &list_), HWX_STATUS_SUCCESS);
    node_ = DiaxGetNthAdapter(list_, 0);
    ASSERT_NE(node_, nullptr);
    ASSERT_EQ(DiaxInitializeAdapter(tavicardtest::kToolFlags, node_), HWX_STATUS_SUCCESS);
  }

  // The register test as the node's table runs it; the failed register
  // starts as kUntouched, the operation log and the PHY's writes empty.
  HWX_STATUS Run(UINT32* failed, DIAX_STOP_FLAG* stop) {
    if (failed != nullptr) *failed = kUntouched;
    if (hwxsim::MdioPhy* phy = Phy()) phy->ClearWrites();
    machine_.log().Clear();
    return HwxGetMacType(node_->AdapterHandle) < HWX_MAC_TYPE_TAVI_T121
               ? _DiaxTaviTestAdapterRegisters(node_, failed, stop)
               : _DiaxT121TestAdapterRegisters(node_, failed, stop);
  }
  HWX_STATUS Run(UINT32* failed = nullptr) { return Run(failed, &stop_); }

  hwxsim::MdioPhy* Phy() { return model().phys().Phy(0); }
  // Each attempt of the PHY test that gets so far writes its test value.
  size_t PhyAttempts() {
    size_t count = 0;
    if (hwxsim::MdioPhy* phy = Phy())
      for (const hwxsim::MdioTimedWrite& write : phy->writes())
        count += write.number == kAdvertisement && write.value == kTestAdvertisement ? 1 : 0;
    return count;
  }
  uint16_t Advertisement() { return Phy()->Get(hwxsim::MdioDevice::kClause22, kAdvertisement); }

  std::vector<hwxsim::Operation> Writes(uint64_t offset) {
    return machine_.log().Filter([offset](const hwxsim::Operation& op) {
      return op.kind == hwxsim::OperationKind("mmio-write") && op.address == offset;
    });
  }
  // The walking patterns ran over the multicast table: fifty passes write
  // its first entry fifty times (an adapter reset writes it once or twice),
  // at its place in either register map.
  bool Walked() {
    return Writes(kMulticastTable).size() + Writes(kOldMulticastTable).size() >= 50;
  }
  void Stick(uint64_t offset, uint32_t mask, uint32_t value = 0) {
    model().SetStuckBits({.offset = offset, .mask = mask, .value = value});
  }

  DIAX_ADAPTER_LIST list_ = nullptr;
  DIAX_ADAPTER_NODE* node_ = nullptr;
  DIAX_STOP_FLAG stop_ = 0;
};

// ---------------------------------------------------------------------------
// Ports as the cards come.

struct DeliveredCase {
  const char* name;
  UINT16 device;
  bool walks;      // the walking patterns run (over the multicast table)
  bool reportsRegister;  // the failed register is written (0xFFFFFFFF)
  bool phyTested;  // the PHY test ran (and passed at its first attempt)
};

class DeliveredPortTest : public TaviRegisterTest,
                          public ::testing::WithParamInterface<DeliveredCase> {};

TEST_P(DeliveredPortTest, Passes) {
  const DeliveredCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.device));
  UINT32 failed = 0;
  EXPECT_EQ(Run(&failed), HWX_STATUS_SUCCESS);
  EXPECT_EQ(failed, c.reportsRegister ? kNoFailure : kUntouched);
  EXPECT_EQ(Walked(), c.walks);
  EXPECT_EQ(PhyAttempts(), c.phyTested ? 1u : 0u);
  if (!c.phyTested) {
    EXPECT_TRUE(Writes(kMdic).empty());
  }
}

// The oldest MAC (type 1) walks its own map and has no PHY test; type 54
// walks nothing; fibre and SerDes ports have no PHY test.
INSTANTIATE_TEST_SUITE_P(
    Ports, DeliveredPortTest,
    ::testing::Values(DeliveredCase{"T103", kT103, true, true, false},
                      DeliveredCase{"T106", kT106, true, true, true},
                      DeliveredCase{"T111", kT111, true, true, true},
                      DeliveredCase{"T111 fibre", kT111Fibre, true, true, false},
                      DeliveredCase{"T111 SerDes", kT111Serdes, true, true, false},
                      DeliveredCase{"jsh4", kJsh4, true, true, true},
                      DeliveredCase{"vnq7", kVnq7, false, true, true},
                      DeliveredCase{"T121", kT121, false, false, true},
                      DeliveredCase{"t125", kT125, false, false, true},
                      DeliveredCase{"t127", kT127, false, false, true}),
    casenames::ByName{});

// ---------------------------------------------------------------------------
// A register that does not keep a bit.

struct StuckCase {
  const char* name;
  UINT16 device;
  uint64_t offset;  // in the port's register window
  uint32_t mask;
  UINT32 reported;  // the failing run's first register
};

class StuckPatternTest : public TaviRegisterTest,
                         public ::testing::WithParamInterface<StuckCase> {};

// The run's first register is reported, whichever of its registers failed;
// the adapter is reset after the test's writes, clearing what they left (the
// VLAN EtherType, whose run passed), and no PHY test follows.
TEST_P(StuckPatternTest, NamesTheRunAndResets) {
  const StuckCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.device));
  const UINT32 vlanEtherType = Register(node_->AdapterHandle, kVlanEtherType);
  Stick(c.offset, c.mask);
  UINT32 failed = 0;
  EXPECT_EQ(Run(&failed), DIAX_REGISTER_TEST_FAILED);
  EXPECT_EQ(failed, c.reported);
  EXPECT_EQ(Register(node_->AdapterHandle, kVlanEtherType), vlanEtherType);
  EXPECT_EQ(PhyAttempts(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Registers, StuckPatternTest,
    ::testing::Values(
        StuckCase{"T106 multicast entry 5", kT106, kMulticastTable + 4 * 5, 0x1, kMulticastTable},
        StuckCase{"T106 receive length", kT106, 0x2808, 0x80, 0x2808},
        // The oldest map keeps the table at 0x0200: the row's offset is named.
        StuckCase{"T103 multicast entry 5", kT103, kOldMulticastTable + 4 * 5, 0x1,
                  kMulticastTable},
        StuckCase{"jsh4 last multicast entry", kJsh4, kMulticastTable + 4 * 31, 0x80000000,
                  kMulticastTable},
        StuckCase{"jsh4 receive delay", kJsh4, 0x2820, 0x8000, 0x2820}),
    casenames::ByName{});

// The front end hands the caller's pointer on as it is: without one the test
// still runs and answers. A missing stop flag stops nothing.
TEST_F(TaviRegisterTest, RunsWithoutFailedRegisterOrStopFlag) {
  ASSERT_NO_FATAL_FAILURE(Open(kT106));
  EXPECT_EQ(Run(nullptr, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(PhyAttempts(), 1u);
  Stick(kMulticastTable + 4 * 100, 0x10);
  EXPECT_EQ(Run(nullptr, nullptr), DIAX_REGISTER_TEST_FAILED);
}

// A raised stop flag ends the walks with no errors counted.
TEST_F(TaviRegisterTest, StopFlagEndsTheWalks) {
  ASSERT_NO_FATAL_FAILURE(Open(kT106));
  Stick(kMulticastTable, 0x1);
  stop_ = 1;
  UINT32 failed = 0;
  EXPECT_EQ(Run(&failed), HWX_STATUS_SUCCESS);
  EXPECT_EQ(failed, kNoFailure);
  EXPECT_FALSE(Walked());
}

// ---------------------------------------------------------------------------
// The server lineage's check after a device reset.

struct ResetCheckCase {
  const char* name;
  UINT16 device;
  std::vector<std::pair<uint64_t, uint32_t>> stuck;  // offset, bits stuck at the other level
  HWX_STATUS status;
};

class ResetCheckTest : public TaviRegisterTest,
                       public ::testing::WithParamInterface<ResetCheckCase> {};

TEST_P(ResetCheckTest, ComparesTheTypesRows) {
  const ResetCheckCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.device));
  // The bits are stuck at the level opposite to their reset value.
  for (const auto& [offset, bits] : c.stuck)
    Stick(offset, bits, ~Register(node_->AdapterHandle, static_cast<UINT32>(offset)) & bits);
  UINT32 failed = 0;
  EXPECT_EQ(Run(&failed), c.status);
  EXPECT_EQ(failed, kUntouched);
  EXPECT_GE(Writes(kCtrl).size(), 1u);
  EXPECT_NE(Writes(kCtrl).front().value & kCtrlReset, 0u);
}

// A stuck-bits knob holds one register at a time: each case sticks one.
INSTANTIATE_TEST_SUITE_P(
    Types, ResetCheckTest,
    ::testing::Values(
        ResetCheckCase{"T121 EECD", kT121, {{0x0010, 0x10}}, DIAX_REGISTER_TEST_FAILED},
        ResetCheckCase{"T121 flow type", kT121, {{0x0030, 0x1}}, DIAX_REGISTER_TEST_FAILED},
        ResetCheckCase{"t125 FLA ignored", kT125, {{0x001C, 0x10}}, HWX_STATUS_SUCCESS},
        ResetCheckCase{"t125 FLOP ignored", kT125, {{0x103C, 0x10000}}, HWX_STATUS_SUCCESS},
        ResetCheckCase{"t125 EECD", kT125, {{0x0010, 0x80000}}, DIAX_REGISTER_TEST_FAILED},
        ResetCheckCase{"t125 extended control bit 24", kT125, {{0x0018, 0x01000000}},
                       HWX_STATUS_SUCCESS},
        ResetCheckCase{"T121 extended control bit 24", kT121, {{0x0018, 0x01000000}},
                       DIAX_REGISTER_TEST_FAILED},
        ResetCheckCase{"t127 EECD ignored", kT127, {{0x0010, 0xFFFFFFFF}}, HWX_STATUS_SUCCESS},
        ResetCheckCase{"t127 EERD ignored", kT127, {{0x0014, 0x3}}, HWX_STATUS_SUCCESS},
        ResetCheckCase{"t127 FLOP ignored", kT127, {{0x103C, 0xFFFF0000}}, HWX_STATUS_SUCCESS},
        ResetCheckCase{"t127 VLAN EtherType", kT127, {{0x0038, 0x1}}, DIAX_REGISTER_TEST_FAILED}),
    casenames::ByName{});

// ---------------------------------------------------------------------------
// The PHY's advertisement register.

struct PhyCase {
  const char* name;
  UINT16 device;
  uint16_t stuckMask;  // register 4's bits stuck at 0
  HWX_STATUS status;
  size_t attempts;     // of the write and read-back
  // Register 4 afterwards where the test passed: 0x0DE1 after a PHY soft
  // reset, 0x01E0 after an adapter reset.
  uint16_t left;
};

class PhyRegisterTest : public TaviRegisterTest, public ::testing::WithParamInterface<PhyCase> {};

TEST_P(PhyRegisterTest, ResetsAndExercisesTheAdvertisement) {
  const PhyCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(c.device));
  // The tool's flags leave the PHY unknown, which takes the adapter reset:
  // detected, it takes its own where it has one.
  _HwxTaviDetectPhy(node_->AdapterHandle);
  if (c.stuckMask != 0)
    Phy()->StickBits(hwxsim::MdioDevice::kClause22, kAdvertisement, c.stuckMask, 0);
  EXPECT_EQ(Run(), c.status);
  EXPECT_EQ(PhyAttempts(), c.attempts);
  if (c.status == HWX_STATUS_SUCCESS) {
    EXPECT_EQ(Advertisement(), c.left);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Phys, PhyRegisterTest,
    ::testing::Values(
        PhyCase{"T111 soft reset", kT111, 0, HWX_STATUS_SUCCESS, 1, 0x0DE1},
        PhyCase{"T121 soft reset", kT121, 0, HWX_STATUS_SUCCESS, 1, 0x0DE1},
        PhyCase{"T106 adapter reset", kT106, 0, HWX_STATUS_SUCCESS, 1, 0x01E0},
        PhyCase{"t125 adapter reset", kT125, 0, HWX_STATUS_SUCCESS, 1, 0x01E0},
        // The write does not take: three attempts, each written.
        PhyCase{"T106 bit 11 stuck", kT106, 0x0800, DIAX_PHY_WRITE_FAILED, 3, 0},
        // The reset leaves a mode out: no attempt gets to the write.
        PhyCase{"T111 bit 8 stuck", kT111, 0x0100, DIAX_PHY_REGISTER_TEST_FAILED, 0, 0}),
    casenames::ByName{});

}  // namespace
