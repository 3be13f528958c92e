// The dispatcher: each test number reaches its entry, with the callback
// armed around it as the number asks.
#include <string>
#include <vector>

#include "casenames.h"
#include "entrytest.h"

namespace entrytest {
namespace {

// One row of the dispatch table: the test number to send, the function that gives the index of the
// slot it must reach, and the fixture method that puts a recording fake there.
struct DispatchCase {
  UINT32 TestId;
  UINT32 (*Slot)();
  void (EntryTest::*InstallSlot)();
};

// Fills both Slot and InstallSlot from one name, so the slot a row installs and the slot it counts
// cannot drift apart.
#define SLOT(name) Index<&Table::name>, &EntryTest::Install<&Table::name>

// Numbers may share a slot: 5 and 6 do, and so do 51 to 54. Numbers 8, 12 and 14 are left out
// because this suite passes no argument and expects 0: 8 and 14 fail without one, and 12 finds no
// link. They have their own tests below.
const std::vector<DispatchCase> kDispatchCases{
    {1, SLOT(DiaxFuncTestEeprom)},
    {2, SLOT(DiaxFuncTestFifo)},
    {3, SLOT(DiaxFuncTestAdapterRegisters)},
    {4, SLOT(DiaxFuncTestAdapterInterrupt)},
    {5, SLOT(DiaxFuncPreconfiguredLoopbackTest)},
    {6, SLOT(DiaxFuncPreconfiguredLoopbackTest)},
    {11, SLOT(DiaxFuncTestForLink)},
    {13, SLOT(DiaxFuncTestTdr)},
    {15, SLOT(DiaxFuncTestForModem)},
    {16, SLOT(DiaxFuncTestMrx)},
    {18, SLOT(DiaxFuncPreconfiguredExtendedLoopbackTest)},
    {19, SLOT(DiaxFuncTestLoopback)},
    {20, SLOT(DiaxFuncTestTxChecksumOffload)},
    {21, SLOT(DiaxFuncTestRxChecksumOffload)},
    {22, SLOT(DiaxFuncTestVlan)},
    {23, SLOT(DiaxFuncTestQpartSupportInHw)},
    {24, SLOT(DiaxFuncTestNfsPacketIdentification)},
    {25, SLOT(DiaxFuncTestDceArbiters)},
    {26, SLOT(DiaxFuncTestMultipleRxQueues)},
    {27, SLOT(DiaxFuncTestMacSecOffload)},
    {28, SLOT(DiaxFuncTestIpSecOffload)},
    {29, SLOT(DiaxFuncTestIpSecTsoOffload)},
    {30, SLOT(DiaxFuncTestTimeSyncOffload)},
    {31, SLOT(DiaxFuncPreconfiguredRxFilterTest)},
    {32, SLOT(DiaxFuncTestTupleOffload)},
    {33, SLOT(DiaxFuncTestSctpTxCrcOffload)},
    {34, SLOT(DiaxFuncTestBcnTx)},
    {37, SLOT(DiaxFuncTestRscOffload)},
    {38, SLOT(DiaxFuncTestIov)},
    {39, SLOT(DiaxFuncTestFcoeTxRxFeatures)},
    {40, SLOT(DiaxFuncTestSctpRxCrcOffload)},
    {41, SLOT(DiaxFuncTestRss)},
    {42, SLOT(DiaxFuncTestPhyPowerDown)},
    {43, SLOT(DiaxFuncTestLinkDisconnect)},
    {44, SLOT(DiaxFuncTestAdapterMsiXInterrupt)},
    {45, SLOT(DiaxFuncTestPathmarkOffload)},
    {46, SLOT(DiaxFuncTestWakeUpFilters)},
    {47, SLOT(DiaxFuncTestFanFailure)},
    {48, SLOT(DiaxFuncTestEee)},
    {49, SLOT(DiaxFuncTestShadowRam)},
    {50, SLOT(DiaxFuncTestDmac)},
    {51, SLOT(DiaxFuncQavTestsEngine)},
    {52, SLOT(DiaxFuncQavTestsEngine)},
    {53, SLOT(DiaxFuncQavTestsEngine)},
    {54, SLOT(DiaxFuncQavTestsEngine)},
    {55, SLOT(DiaxFuncTestFlashSecurity)},
    {56, SLOT(DiaxFuncTestSwitchLoopback)},
    {57, SLOT(DiaxFuncTestNvgreFiltering)},
    {58, SLOT(DiaxFuncTestNvgreOffload)},
    {59, SLOT(DiaxFuncTestVxlanFiltering)},
    {60, SLOT(DiaxFuncTestVxlanOffload)},
    {61, SLOT(DiaxFuncTestPushMode)},
    {62, SLOT(DiaxFuncPreconfiguredPeBasicTest)},
    {64, SLOT(DiaxFuncTestAutoload)},
    {65, SLOT(DiaxFuncTestPcsPhyLoopback)},
    {66, SLOT(DiaxFuncTestPortVlan)},
};

// Gives each row a new fixture, so the recorder starts empty and only that row's slot is replaced.
class DispatchTest : public EntryTest, public ::testing::WithParamInterface<DispatchCase> {};

// The fake answers 0 because the recorder's queue is empty and its default answer is success. A 0
// alone would not show which slot ran, hence the count as well.
TEST_P(DispatchTest, TheNumberReachesItsEntry) {
  (this->*GetParam().InstallSlot)();
  // Sets every bit below the top one, so that an entry which first looks for its offload does not
  // turn the test away before its slot is reached.
  SetOffloads(0x7FFFFFFF);
  EXPECT_EQ(
      DiaxPerformDiagnosticTest(node_, nullptr, 0, GetParam().TestId, &stop_, nullptr, nullptr),
      0u);
  // The variant entries call their slot once per variant.
  EXPECT_GE(recorder.Count(GetParam().Slot()), 1u);
}

INSTANTIATE_TEST_SUITE_P(Tests, DispatchTest, ::testing::ValuesIn(kDispatchCases),
                         [](const auto& info) {
                           // The suffix comes from the number because test names must be unique
                           // and slots repeat: 5 and 6 become Test5 and Test6.
                           return "Test" + std::to_string(info.param.TestId);
                         });

// Compares arguments by address or value only. The fakes leave the node out of Arguments, so index
// 0 is whatever the slot receives after it.
TEST_F(EntryTest, DispatchedArgumentsReachTheirSlots) {
  Install<&Table::DiaxFuncTestExternalLoopback>();
  Install<&Table::DiaxFuncTestAutoload>();
  Install<&Table::DiaxFuncQavTestsEngine>();
  Install<&Table::DiaxFuncTestIPSecurity>();
  DIAX_EXTERNAL_LOOPBACK_REQUEST request{};
  CHAR message[80] = {};
  int parameters = 0;
  EXPECT_EQ(DiaxPerformDiagnosticTest(node_, nullptr, 0, 8, &stop_, &request, message), 0u);
  EXPECT_EQ(DiaxPerformDiagnosticTest(node_, nullptr, 0, 64, &stop_, nullptr, nullptr), 0u);
  EXPECT_EQ(DiaxPerformDiagnosticTest(node_, nullptr, 0, 53, &stop_, nullptr, nullptr), 0u);
  EXPECT_EQ(DiaxPerformDiagnosticTest(node_, nullptr, 0, 14, &stop_, &parameters, nullptr), 0u);
  // Without its parameters number 14 answers 1, although its slot is installed and would answer 0.
  EXPECT_EQ(DiaxPerformDiagnosticTest(node_, nullptr, 0, 14, &stop_, nullptr, nullptr), 1u);
  using Words = std::vector<std::uintptr_t>;
  EXPECT_EQ(recorder.Of(Index<&Table::DiaxFuncTestExternalLoopback>())[0].Arguments,
            (Words{Word(&request), Word(message), Word(&stop_)}));
  EXPECT_EQ(recorder.Of(Index<&Table::DiaxFuncTestAutoload>())[0].Arguments, Words{Word(&stop_)});
  // The slot is handed the test number itself, which is how 51 to 54 can share it. Word turns a
  // null pointer into 0, and anything of class type too, so the middle 0 says no more than that.
  EXPECT_EQ(recorder.Of(Index<&Table::DiaxFuncQavTestsEngine>())[0].Arguments,
            (Words{53, 0, Word(&stop_)}));
  EXPECT_EQ(recorder.Of(Index<&Table::DiaxFuncTestIPSecurity>())[0].Arguments,
            (Words{Word(&parameters), Word(&stop_)}));
}

// The slot is installed so that a call would be recorded. The empty list then shows that neither
// it nor one of the adapter operations the fixture fakes was reached before the failure.
TEST_F(EntryTest, ExternalLoopbackWithoutARequestFails) {
  Install<&Table::DiaxFuncTestExternalLoopback>();
  EXPECT_EQ(DiaxPerformDiagnosticTest(node_, nullptr, 0, 8, &stop_, nullptr, nullptr),
            kLoopbackFailed);
  EXPECT_STREQ(HwxGetStatusCodeDescription(kLoopbackFailed), "Loopback failed");
  EXPECT_TRUE(recorder.calls.empty());
}

// 0 and 67 lie on either side of the table's range, the others in its gaps. The whole printed text
// is compared, so just one of the five numbers may print a line.
TEST_F(EntryTest, NumbersWithoutATestAnswerNotImplementedNamedOnesWithALine) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_RESOURCES);
  for (UINT32 id : {0u, 7u, 9u, 10u, 67u})
    EXPECT_EQ(DiaxPerformDiagnosticTest(node_, nullptr, 0, id, &stop_, nullptr, nullptr),
              HWX_STATUS_NOT_IMPLEMENTED)
        << id;
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_RESOURCES),
            "Test 'Tranceiver Loopback' failed 0xc86a0003 (Not Implemented)\n");
}

TEST_F(EntryTest, TheStopFlagIsClearedAndALocalOneServesWithoutIt) {
  Install<&Table::DiaxFuncTestFifo>();
  // Stands for a stop left over from an earlier run. The dispatcher must clear it before the new
  // test begins to look at it.
  stop_ = 1;
  DiaxPerformDiagnosticTest(node_, nullptr, 0, 2, &stop_, nullptr, nullptr);
  EXPECT_EQ(stop_, 0u);
  EXPECT_EQ(DiaxPerformDiagnosticTest(node_, nullptr, 0, 2, nullptr, nullptr, nullptr), 0u);
  const auto calls = recorder.Of(Index<&Table::DiaxFuncTestFifo>());
  ASSERT_EQ(calls.size(), 2u);
  // With no flag from the caller the slot still gets a usable address, the dispatcher's own. It is
  // kept here as a number and must not be followed once the call is over.
  EXPECT_NE(calls[1].Arguments[0], 0u);
}

// The network test's link reset carries the speed the caller asks for.
HWX_SPEED_DUPLEX advertised = HWX_SPEED_DUPLEX_NONE;
BOOLEAN autoNeg = FALSE;
// Takes the place of the adapter's link reset. A reset without settings keeps the values seen
// last, so it cannot wipe out what an earlier one carried.
HWX_STATUS RecordAdvertised(HWX_ADAPTER_HANDLE, HWX_LINK_SETTINGS* settings, HWX_LINK_STATE*) {
  if (settings != nullptr) {
    advertised = settings->AutoNegAdvertisedSpeedDuplex;
    autoNeg = settings->AutoNegEnabled;
  }
  return HWX_STATUS_SUCCESS;
}

TEST_F(EntryTest, NetworkTestAdvertisesTheCallersSpeed) {
  adapter().NdiFunctions.HwxFuncResetLink = RecordAdvertised;
  // The speed travels through the untyped argument pointer, so it must be a UINT32 that lives
  // until the call returns.
  UINT32 speed = HWX_SPEED_DUPLEX_100_FULL;
  // The search finds no link on this adapter.
  EXPECT_EQ(DiaxPerformDiagnosticTest(node_, nullptr, 0, 12, &stop_, &speed, nullptr), 0xC86A2008u);
  EXPECT_EQ(advertised, HWX_SPEED_DUPLEX_100_FULL);
  EXPECT_TRUE(autoNeg);
}

// ---------------------------------------------------------------------------
// The callback.

UINT32 callbacks = 0;
void* callbackContext = nullptr;
void CountCallback(void* context) {
  ++callbacks;
  callbackContext = context;
}
// Does nothing and leaves the count alone; the tests tell it from CountCallback by its address.
void OtherCallback(void*) {}

// The counter and the context are globals that outlive a fixture, so they are zeroed before each
// test.
class CallbackTest : public EntryTest {
 protected:
  CallbackTest() {
    callbacks = 0;
    callbackContext = nullptr;
  }
};

// A test that lasts 1,200 ms.
HWX_STATUS LongEeprom(DIAX_ADAPTER_NODE* node) {
  // Records the call by hand as the fake would, since this function replaces the fake in the slot.
  recorder.calls.push_back(Call{Index<&Table::DiaxFuncTestEeprom>(), {}, node->TestStatus});
  HwxDelayMilliseconds(1200);
  return HWX_STATUS_SUCCESS;
}

// The interval passed is 0, which gives 500 ms. The test lasts 1,200 ms, so ticks fall at 500 and
// 1,000, and the wait afterwards ends at 1,200 + 500 = 1,700. A third tick would be due at 1,500,
// inside that wait, so a count of 2 also shows that the timer stopped with the test.
TEST_F(CallbackTest, TheTimerRunsEveryIntervalAndTheDispatcherWaitsOneAfter) {
  node_->FunctionTable.DiaxFuncTestEeprom = LongEeprom;
  const UINT64 start = HwxGetTimeStamp();
  EXPECT_EQ(DiaxPerformDiagnosticTest(node_, CountCallback, 0, 1, &stop_, nullptr, nullptr), 0u);
  // The division rounds down, so the measured time is never overstated against the lower bound
  // below.
  const UINT64 elapsedMs = (HwxGetTimeStamp() - start) / HwxGetTimeStampsPerMillisecond();
  EXPECT_EQ(callbacks, 2u);  // at 500 and 1,000 ms
  EXPECT_EQ(callbackContext, node_);
  EXPECT_GE(elapsedMs, 1700u);  // the test, then one interval
  // Nothing runs once the test is over.
  HwxDelayMilliseconds(2000);
  // The 2,000 ms just waited are four intervals, enough for a timer still running to raise the
  // count.
  EXPECT_EQ(callbacks, 2u);
  EXPECT_EQ(node_->TxRxCallback.IntervalMilliseconds, 0u);
}

// Records the node's callback as the loopback slot sees it.
DIAX_TXRX_CALLBACK seen{};
HWX_STATUS SeeCallback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS*, UINT16,
                       void*, DIAX_STOP_FLAG*) {
  // A copy is needed because the node's callback is cleared again by the time the dispatcher
  // returns.
  seen = node->TxRxCallback;
  return HWX_STATUS_SUCCESS;
}

// The node's callback as the network test's link reset sees it.
HWX_STATUS SeeCallbackAtLinkReset(HWX_ADAPTER_HANDLE, HWX_LINK_SETTINGS*, HWX_LINK_STATE*) {
  // A link reset receives only the adapter's handle, so the node comes from the recorder, where
  // the fixture's constructor put it.
  seen = recorder.node->TxRxCallback;
  return HWX_STATUS_SUCCESS;
}

struct CallbackCase {
  UINT32 TestId;
  bool NodeCallback;  // else the platform timer
};

TEST_F(CallbackTest, LoopbackAndNetworkTestsUseTheNodesCallbackTheOthersTheTimer) {
  // Every slot these tests reach first records the node's callback.
  recorder.onCall = [](DIAX_ADAPTER_NODE* node) { seen = node->TxRxCallback; };
  Install<&Table::DiaxFuncTestMacLoopback>();
  Install<&Table::DiaxFuncPreconfiguredLoopbackTest>();  // 5 and 6 take the family's
  Install<&Table::DiaxFuncTestPcsPhyLoopback>();
  Install<&Table::DiaxFuncTestEeprom>();
  Install<&Table::DiaxFuncTestFifo>();
  adapter().NdiFunctions.HwxFuncResetLink = SeeCallbackAtLinkReset;
  const CallbackCase cases[] = {{5, true},  {6, true},  {12, true},
                                {65, true}, {1, false}, {2, false}};
  for (const CallbackCase& c : cases) {
    // Cleared for each case, so that a callback seen by the case before cannot satisfy this one.
    seen = {};
    // The count runs on through the loop and number 12 raises it, so each case compares with its
    // own starting value.
    const UINT32 before = callbacks;
    DiaxPerformDiagnosticTest(node_, CountCallback, 0, c.TestId, &stop_, nullptr, nullptr);
    // The network test's search waits for a link that never comes, running
    // the node's callback meanwhile; the others end within an interval.
    if (c.TestId != 12) {
      EXPECT_EQ(callbacks, before) << c.TestId;
    }
    if (c.NodeCallback) {
      EXPECT_EQ(seen.IntervalMilliseconds, 500u) << c.TestId;
      EXPECT_EQ(seen.Callback, CountCallback) << c.TestId;
      EXPECT_EQ(seen.Context, node_) << c.TestId;
    } else {
      EXPECT_EQ(seen.IntervalMilliseconds, 0u) << c.TestId;
    }
    // The node must be left without a callback, as a node that holds one keeps it and the next
    // case would see the old one.
    EXPECT_EQ(node_->TxRxCallback.IntervalMilliseconds, 0u) << c.TestId;
  }
}

TEST_F(CallbackTest, ACallbackTheNodeHeldBeforeStaysAfterTheTest) {
  node_->FunctionTable.DiaxFuncTestMacLoopback = SeeCallback;
  // With the family's slot empty, number 5 falls back to the MAC loopback slot, where SeeCallback
  // sits.
  Empty<&Table::DiaxFuncPreconfiguredLoopbackTest>();
  int context = 0;
  ASSERT_EQ(DiaxRegisterTxRxCallback(node_, OtherCallback, 250, &context), 0u);
  // Asks for CountCallback every 100 ms, but the node already holds OtherCallback at 250 ms. The
  // held one wins during the test and is left in place after it, context included.
  EXPECT_EQ(DiaxPerformDiagnosticTest(node_, CountCallback, 100, 5, &stop_, nullptr, nullptr), 0u);
  EXPECT_EQ(seen.Callback, OtherCallback);
  EXPECT_EQ(node_->TxRxCallback.Callback, OtherCallback);
  EXPECT_EQ(node_->TxRxCallback.IntervalMilliseconds, 250u);
  EXPECT_EQ(node_->TxRxCallback.Context, &context);
  // Registering over a held callback is refused, which also proves that the dispatcher did not
  // release it.
  EXPECT_EQ(DiaxRegisterTxRxCallback(node_, CountCallback, 1, nullptr), kCallbackNotRegistered);
}

}  // namespace
}  // namespace entrytest
