// The 1G interrupt tests on simulated ports: the cause test and MSI test of
// slot 23, the MSI-X tests of slot 86 in their three forms, and the
// propagation test through the kernel support driver.
#include <initializer_list>
#include <string>
#include <vector>

#include "../../sim/devices/taviirq.h"
#include "casenames.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "hwxsim/messageinterrupts.h"
#include "tavi/tavi_d_interrupts.h"
#include "tavidiagtest.h"

namespace {

using namespace tavidiag;

// Offsets of the two capabilities in configuration space. The word at 0x72 that the T122
// vector-count message names is the upper half of the dword at kMsixCapability.
constexpr size_t kMsiCapability = 0x50;
constexpr size_t kMsixCapability = 0x70;
// Register offsets in BAR 0, matched against the addresses in the operation log by Writes().
constexpr UINT32 kIcs = 0x00C8;
constexpr UINT32 kIms = 0x00D0;
constexpr UINT32 kEics = 0x1520;
constexpr UINT32 kGpie = 0x1514;
constexpr UINT32 kIvar = 0x00E4;

// Builds a mask from bit numbers: Bits({0, 1, 4}) is 0x13. A number given twice changes nothing,
// but each must be below 32, the width of the shifted value.
constexpr UINT32 Bits(std::initializer_list<UINT32> bits) {
  UINT32 mask = 0;
  for (const UINT32 bit : bits) mask |= 1u << bit;
  return mask;
}
// Bits 0-4, 6 and 7, or 0xDF. The rows of the cause map start from this set, add their own bits
// and, in two cases, take one away.
constexpr UINT32 kCommon = Bits({0, 1, 2, 3, 4, 6, 7});
// The causes of every type from the T101 on that has no row of its own.
constexpr UINT32 kLaterCauses = kCommon | Bits({9, 10, 12, 15, 16});

// Splits a mask into its single-bit values, lowest first: 0x13 gives {0x1, 0x2, 0x10}. The cause
// test writes ICS once per cause in that order, so the result compares directly with Writes(kIcs).
std::vector<UINT32> BitsOf(UINT32 mask) {
  std::vector<UINT32> bits;
  for (UINT32 bit = 0; bit < 32; ++bit)
    if ((mask >> bit) & 1) bits.push_back(1u << bit);
  return bits;
}

class TaviInterruptsTest : public TaviDiagTest {
 protected:
  // Opens the node and takes the state that ExpectCleanedUp() compares with. The snapshots come
  // after opening, so whatever opening changed counts as the starting state. The log is cleared
  // and the messages marked last, so that later checks see only what the test itself did.
  void Open(UINT16 device, UINT8 revision = 0) {
    hwxsim::TaviConfig config = Card(device);
    config.revision = revision;
    ASSERT_NE(OpenNode(config, kFull), nullptr);
    HwxEnableDebugPrint(DIAX_DEBUG_MASK_TEST | DIAX_DEBUG_MASK_TEST_FAILURE);
    config_ = Config();
    table_ = MsixTable();
    machine_.log().Clear();
    MarkMessages();
  }
  hwxsim::PciFunction& function() { return *cards_.at(0)->function(0); }
  // The MSI capability's control, address and data dwords and the MSI-X
  // control dword.
  std::vector<UINT32> Config() {
    const hwxsim::ConfigSpace& space = function().config();
    return {space.Read(kMsiCapability, 4), space.Read(kMsiCapability + 4, 4),
            space.Read(kMsiCapability + 8, 4), space.Read(kMsiCapability + 12, 4),
            space.Read(kMsixCapability, 4)};
  }
  // Reads 32 entries of 16 bytes, 128 dwords in all. A function without message interrupts gives
  // an empty table both before and after a test, so the comparison still holds there.
  std::vector<UINT32> MsixTable() {
    std::vector<UINT32> table;
    hwxsim::MessageInterrupts* messages = function().messageInterrupts();
    if (messages == nullptr) return table;
    for (uint64_t offset = 0; offset < 32 * 16; offset += 4)
      table.push_back(messages->table().Peek(offset));
    return table;
  }
  // The values written to one BAR 0 register of function 0 since the log was last cleared, oldest
  // first. Repeats are kept, so tests can check the order and the number of writes.
  std::vector<UINT32> Writes(uint64_t offset) {
    std::vector<UINT32> values;
    for (const hwxsim::Operation& op : machine_.log().Select("mmio-write", "lan3"))
      if (op.address == offset && op.function == 0 && op.bar == 0)
        values.push_back(static_cast<UINT32>(op.value));
    return values;
  }
  void SetFaults(const hwxsim::TaviInterruptFaults& faults) {
    model().interrupts().SetFaults(0, faults);
  }
  std::string Progress() { return Messages(DIAX_DEBUG_MASK_TEST); }
  std::string Failures() { return Messages(DIAX_DEBUG_MASK_TEST_FAILURE); }
  // True when the line occurs anywhere in the text, so a caller may pass just the fixed beginning
  // or end of a message.
  static bool Has(const std::string& lines, const std::string& line) {
    return lines.find(line) != std::string::npos;
  }
  // What every test from the MSI part on leaves: the adapter stopped, its
  // mask empty, configuration space and the MSI-X table as they began, the
  // node's interrupt resources freed.
  void ExpectCleanedUp() {
    // Called after failing runs as well as passing ones, since a test that stops at a fault must
    // still give everything back.
    EXPECT_TRUE(adapter(handle()).AdapterStopped);
    EXPECT_EQ(Register(handle(), kIms), 0u);
    EXPECT_EQ(Config(), config_);
    EXPECT_EQ(MsixTable(), table_);
    EXPECT_EQ(node_->MsiXVectors, nullptr);
    EXPECT_EQ(node_->MsiXTargetPage, nullptr);
    EXPECT_EQ(node_->MsiTargetPage, nullptr);
    EXPECT_EQ(node_->MsiXVectorCount, 0u);
  }

  std::vector<UINT32> config_;
  std::vector<UINT32> table_;
};

// ---------------------------------------------------------------------------
// The cause map, as the cause test fires it on each kind of port.

struct CauseCase {
  const char* name;
  UINT16 device;
  // The ICS bits expected for this device, as one mask.
  UINT32 causes;
};

class TaviCauseMapTest : public TaviInterruptsTest,
                         public ::testing::WithParamInterface<CauseCase> {};

// Calls the cause test directly rather than through slot 23, where a port with MSI would fire the
// map a second time.
TEST_P(TaviCauseMapTest, CauseTestFiresEveryCauseOfTheMapInOrder) {
  Open(GetParam().device);
  EXPECT_EQ(_DiaxTaviTestInterruptOnAdapter(node_), TRUE);
  EXPECT_EQ(Writes(kIcs), BitsOf(GetParam().causes));
}

// The t103 row is 0xDF plus bits 5 and 8, or 0x1FF, so nine writes from 0x1 to 0x100 are expected.
// The t114 and t122 rows need their outer parentheses: & binds tighter than |, so without them the
// removed bit would come back from kCommon.
INSTANTIATE_TEST_SUITE_P(
    Types, TaviCauseMapTest,
    ::testing::Values(
        CauseCase{"t103", kT103, kCommon | Bits({5, 8})},
        CauseCase{"t104", kT104, kCommon | Bits({9, 10})}, CauseCase{"t101", kT101, kLaterCauses},
        CauseCase{"t111", kT111, kLaterCauses},
        CauseCase{"t114", kT114, (kCommon | Bits({9, 15, 16, 17, 18})) & ~Bits({3})},
        CauseCase{"jsh4", kJsh4, kCommon | Bits({5, 9, 12, 15, 16, 17, 18, 19, 20, 21})},
        CauseCase{"vnq", kVnq, kLaterCauses},
        CauseCase{"t121", kT121,
                  kCommon | Bits({9, 10, 11, 12, 13, 14, 18, 20, 21, 22, 23, 24, 25, 26, 28})},
        CauseCase{
            "t122", kT122,
            (kCommon | Bits({5, 8, 9, 11, 12, 13, 14, 15, 18, 20, 22, 23, 24, 25, 26, 28, 30})) &
                ~Bits({1})},
        CauseCase{"t123", kT123, kLaterCauses}),
    [](const ::testing::TestParamInfo<CauseCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Slot 23.

class TaviInterruptsDeviceTest : public TaviInterruptsTest,
                                 public ::testing::WithParamInterface<UINT16> {};

TEST_P(TaviInterruptsDeviceTest, InterruptTestPassesAsDelivered) {
  Open(GetParam());
  EXPECT_EQ(DiaxTestAdapterInterrupt(node_), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Has(Progress(), "Resetting Adapter to put into known state.\n"));
  ExpectCleanedUp();
}

// The T106 has no MSI and ends after the causes, while the other two go on to the MSI part; the
// same clean state is expected of them all.
INSTANTIATE_TEST_SUITE_P(AsDelivered, TaviInterruptsDeviceTest,
                         ::testing::Values(kT106, kT121, kT123),
                         [](const auto& info) { return casenames::Hex("Device", info.param); });

TEST_F(TaviInterruptsTest, InterruptTestOfAFunctionWithoutMsiIsTheCauseTest) {
  Open(kT106);  // before the T111: no MSI
  EXPECT_EQ(DiaxTestAdapterInterrupt(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Writes(kIcs), BitsOf(kLaterCauses));
  EXPECT_FALSE(Has(Progress(), "Entering Generic PCI-E MSI Interrupt Test\n"));
}

TEST_F(TaviInterruptsTest, InterruptTestWithMsiFiresTheMapTwice) {
  Open(kT123);
  EXPECT_EQ(DiaxTestAdapterInterrupt(node_), HWX_STATUS_SUCCESS);
  std::vector<UINT32> twice = BitsOf(kLaterCauses);
  // Copied before the insert, because a vector must not be given a range of its own elements to
  // insert. The twelve causes become 24 expected writes: one round for the cause test, one for the
  // MSI test.
  const std::vector<UINT32> once = twice;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(Writes(kIcs), twice);
  EXPECT_TRUE(Has(Progress(), "Entering Generic PCI-E MSI Interrupt Test\n"));
}

TEST_F(TaviInterruptsTest, InterruptTestFailures) {
  struct Case {
    const char* name;
    hwxsim::TaviInterruptFaults faults;
    const char* line;
  };
  // Each fault must end in its own last line. Bit 7 is reported by its value, 128; a dropped
  // message leaves 0000 where BEEF was expected; and flipping 0x10 in BEEF gives BEFF.
  const Case cases[] = {
      {"unlatched",
       {.unlatchedCauses = 1u << 7},
       " Failed. The ICR did not respond to the ICS trigger for bit 128\n"},
      {"no message", {.messages = {.dropMsi = true}}, "Message Received/Expected 0000/BEEF\n"},
      {"wrong data", {.messages = {.dataFlip = 0x10}}, "Message Received/Expected BEFF/BEEF\n"},
  };
  Open(kT121);
  // All cases share one opened node, so each run also starts from the state the failed run before
  // it left. Marking the messages again keeps an earlier case's lines out of Failures().
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    SetFaults(test.faults);
    MarkMessages();
    EXPECT_EQ(DiaxTestAdapterInterrupt(node_), DIAX_INTERRUPT_TEST_FAILED);
    EXPECT_TRUE(Failures().ends_with(test.line)) << Failures();
    ExpectCleanedUp();
  }
}

// This port returns before the MSI part and is left running, so ExpectCleanedUp(), which wants the
// adapter stopped, does not apply. The checks here show instead that no MSI page was allocated and
// configuration space did not change.
TEST_F(TaviInterruptsTest, InterruptTestOfTheVnq7AnswersAfterTheCausesAdapterRunning) {
  Open(kVnq7);
  EXPECT_EQ(DiaxTestAdapterInterrupt(node_), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(adapter(handle()).AdapterStopped);
  EXPECT_FALSE(Has(Progress(), "Entering Generic PCI-E MSI Interrupt Test\n"));
  EXPECT_EQ(node_->MsiTargetPage, nullptr);
  EXPECT_EQ(Config(), config_);
}

class TaviRevisionTest : public TaviInterruptsTest, public ::testing::WithParamInterface<UINT8> {};

TEST_P(TaviRevisionTest, InterruptTestClearsTheWorkaroundBitOfRevisionZeroOnly) {
  Open(kT126, GetParam());
  EXPECT_EQ(DiaxTestAdapterInterrupt(node_), HWX_STATUS_SUCCESS);
  // The reset sets the bit; revision 0 then clears it before the causes.
  bool cleared = false;
  // One GPIE write with bit 4 clear is enough to count. For revision 1 every GPIE write during the
  // test must therefore carry the bit.
  for (const UINT32 value : Writes(kGpie)) cleared = cleared || (value & 0x10) == 0;
  EXPECT_EQ(cleared, GetParam() == 0);
}

INSTANTIATE_TEST_SUITE_P(Revisions, TaviRevisionTest, ::testing::Values(0, 1),
                         [](const auto& info) { return casenames::Hex("Revision", info.param); });

// ---------------------------------------------------------------------------
// Slot 86.

struct Generation {
  const char* name;
  UINT16 device;
  // The progress line printed on entry, which shows that the body for this generation ran and not
  // another's.
  const char* entry;
};

class TaviMsixTest : public TaviInterruptsTest, public ::testing::WithParamInterface<Generation> {};

TEST_P(TaviMsixTest, MsixTestPassesAsDelivered) {
  Open(GetParam().device);
  EXPECT_EQ(DiaxTestAdapterMsiXInterrupt(node_), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(Has(Progress(), GetParam().entry));
  EXPECT_FALSE(Has(Failures(), "Failed")) << Failures();
  ExpectCleanedUp();
}

// Both faults must be reported as a message mismatch followed by a dump of the table entry
// concerned.
TEST_P(TaviMsixTest, MsixTestFailsOnAVectorNeverDeliveredOrWithWrongData) {
  struct Case {
    hwxsim::MessageInterruptFaults messages;
    const char* line;
  };
  Open(GetParam().device);
  // The dropped vectors are a bit mask, so 1u << 2 loses vector 2 alone and entry 2 is dumped. The
  // data flip names no vector and so already shows at entry 0. The expected lines stop at 0x
  // because the register values after it are not compared.
  for (const Case& test : {Case{{.droppedVectors = 1u << 2}, " MSIx Table[2] DWORD3 = 0x"},
                           Case{{.dataFlip = 0x80000000}, " MSIx Table[0] DWORD0 = 0x"}}) {
    SCOPED_TRACE(test.line);
    SetFaults({.messages = test.messages});
    MarkMessages();
    EXPECT_EQ(DiaxTestAdapterMsiXInterrupt(node_), DIAX_INTERRUPT_TEST_FAILED);
    EXPECT_TRUE(Has(Failures(), " MSI-X Interrupt Test: Failed. Message Received/Expected"));
    EXPECT_TRUE(Has(Failures(), test.line)) << Failures();
    ExpectCleanedUp();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Generations, TaviMsixTest,
    ::testing::Values(Generation{"t114", kT114, "Entering T114 MSI-X Interrupt Test\n"},
                      Generation{"t121", kT121, "Entering T121 MSI-X Interrupt Test\n"},
                      Generation{"t122", kT122, "Entering T122 MSI-X Interrupt Test\n"}),
    [](const ::testing::TestParamInfo<Generation>& info) { return info.param.name; });

TEST_F(TaviInterruptsTest, MsixTestOfTheT114RoutesEveryCauseToEachVector) {
  Open(kT114);
  EXPECT_EQ(DiaxTestAdapterMsiXInterrupt(node_), HWX_STATUS_SUCCESS);
  // Each hex digit routes one of the five causes and is 8 plus the vector number: vector 0 gives
  // 0x88888 and vector 3 gives 0xBBBBB. All five causes thus point at the vector under test, which
  // is why 25 ICS writes follow.
  EXPECT_EQ(Writes(kIvar), (std::vector<UINT32>{0x88888, 0x99999, 0xAAAAA, 0xBBBBB, 0xCCCCC}));
  // Causes 20-24 for each of the five vectors.
  EXPECT_EQ(Writes(kIcs).size(), 25u);
}

// The messages themselves arrive here; only the separate auto-clear check can fail, and it has its
// own failure line.
TEST_F(TaviInterruptsTest, MsixTestFailsWhenAutoClearDoesNotClear) {
  Open(kT122);
  SetFaults({.noAutoClear = true});
  EXPECT_EQ(DiaxTestAdapterMsiXInterrupt(node_), DIAX_INTERRUPT_TEST_FAILED);
  EXPECT_TRUE(Has(Failures(), "MSI-X Interrupt Test:  Failed Auto-Clear test.")) << Failures();
  ExpectCleanedUp();
}

TEST_F(TaviInterruptsTest, MsixTestOfTheT122TestsOnlyTheVectorsAnnounced) {
  Open(kT122);
  // Set after Open() and before the test, which must take its vector count from what the function
  // announces. Three vectors mean EICS writes of 1 << 0, 1 << 1 and 1 << 2 and no more.
  function().messageInterrupts()->AnnounceVectors(3);
  EXPECT_EQ(DiaxTestAdapterMsiXInterrupt(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Writes(kEics), (std::vector<UINT32>{0x1, 0x2, 0x4}));
  EXPECT_TRUE(Has(Progress(), "3 MSIx vectors enabled by PCI-E 0x72 (EEPROM word 0x16)\n"));
}

// Runs the T121 body by itself, so the reset and the interrupt resources that it relies on are set
// up here first.
TEST_F(TaviInterruptsTest, MsixTestOfTheT121WithOneVectorFiresItOnce) {
  Open(kT121);
  HwxResetAdapter(handle());
  DiaxSetExtendedInterruptCapabilities(node_);
  // With only one vector to begin with, lowering the count below would prove nothing.
  ASSERT_GT(node_->MsiXVectorCount, 1u);
  const UINT32 vectors = node_->MsiXVectorCount;
  node_->MsiXVectorCount = 1;
  // Drops the writes of the reset and set-up, leaving only the EICS writes of the body.
  machine_.log().Clear();
  EXPECT_EQ(_DiaxT121TestMsiXInterrupts(node_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Writes(kEics), std::vector<UINT32>{0x1});
  // The real count goes back before the resources are freed, so that the release works with the
  // same count as the set-up.
  node_->MsiXVectorCount = vectors;
  _DiaxFreeExtendedInterruptCapabilities(node_);
  EXPECT_EQ(MsixTable(), table_);
}

TEST_F(TaviInterruptsTest, MsixTestOfOtherGenerations) {
  Open(kT113);
  // The T113 has no MSI-X records: the slot answers without a test.
  EXPECT_EQ(DiaxTestAdapterMsiXInterrupt(node_), HWX_STATUS_SUCCESS);
  // The text is the common ending of the entry lines, so its absence shows that no generation's
  // body was entered. The family's own function, called directly, reports the missing support that
  // the slot answers with success.
  EXPECT_FALSE(Has(Progress(), " MSI-X Interrupt Test\n")) << Progress();
  EXPECT_EQ(_DiaxTaviTestMsiXInterrupts(node_), HWX_STATUS_FEATURE_NOT_SUPPORTED);
}

// ---------------------------------------------------------------------------
// Propagation.

TEST_F(TaviInterruptsTest, PropagationFollowsTheDriversHook) {
  Open(kT111);
  EXPECT_EQ(_DiaxTaviTestInterruptPropagation(node_), TRUE);
  EXPECT_TRUE(Has(Progress(), "Interrupt HAS been propagated to the system\n"));
  // Refused only after a first run with the hook in place, so the same node gives both answers and
  // the second cannot rest on the first run's result.
  driver().RefuseInterruptHook(HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_EQ(_DiaxTaviTestInterruptPropagation(node_), FALSE);
}

}  // namespace
