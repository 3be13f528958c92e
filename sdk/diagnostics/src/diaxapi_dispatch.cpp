// The dispatcher: runs a test by its number, with an optional periodic
// callback armed around it.
#include <algorithm>
#include <array>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"

namespace {

// What a test entry may take from the dispatcher's caller and preparation.
struct DispatchArguments {
  DIAX_ADAPTER_NODE* Node;
  // Comes from the dispatcher's DiaxStopFlagOrLocal, so the entries have a flag even when the
  // caller passed none.
  DIAX_STOP_FLAG* StopFlag;
  // The meaning depends on the test: a DIAX_EXTERNAL_LOOPBACK_REQUEST for 8, a UINT32 speed for
  // 12, an untyped value handed on for 14. Nothing checks the type, so the caller must match it to
  // the test number.
  void* Parameters;
  // Used as a character buffer by tests 8 and 13; the other entries do not look at it.
  void* Buffer;
  // Points to a local of DiaxPerformDiagnosticTest, so it is valid for one run only, and test 12
  // may change it without touching the caller's settings.
  HWX_LINK_SETTINGS* Link;  // the family's default settings
};

using Run = HWX_STATUS (*)(const DispatchArguments& a);

struct DispatchedTest {
  UINT32 TestId;
  Run Entry;  // the entry with the arguments it gets
};

// Test 8: the family's external loopback with the caller's request and
// message buffer; without a request the loopback cannot run.
HWX_STATUS RunExternalLoopback(const DispatchArguments& a) {
  // Checked before the node, so a call with neither a request nor a node answers
  // DIAX_LOOPBACK_FAILED and not HWX_STATUS_INVALID_PARAMETER.
  if (a.Parameters == nullptr) return _DiaxMakeCode(DIAX_LOOPBACK_FAILED);
  if (a.Node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The slot is read from the node's own function table, so the code that runs depends on the
  // adapter's family; an empty slot means that the family has no such test.
  const DIAX_FUNC_TEST_EXTERNAL_LOOPBACK slot = a.Node->FunctionTable.DiaxFuncTestExternalLoopback;
  if (slot == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
  return slot(a.Node, static_cast<DIAX_EXTERNAL_LOOPBACK_REQUEST*>(a.Parameters),
              static_cast<CHAR*>(a.Buffer), a.StopFlag);
}

// Test 12: the caller's parameters, when given, hold the speed to advertise.
HWX_STATUS RunNetworkTest(const DispatchArguments& a) {
  // Without parameters the family's default settings go to the test unchanged.
  if (a.Parameters != nullptr) {
    a.Link->AutoNegAdvertisedSpeedDuplex =
        static_cast<HWX_SPEED_DUPLEX>(*static_cast<const UINT32*>(a.Parameters));
    // An advertised speed has a meaning only while the link is negotiated, so auto-negotiation is
    // switched on with it, even where the defaults had it off.
    a.Link->AutoNegEnabled = TRUE;
  }
  return DiaxPreconfiguredNetworkTest(a.Node, a.Link, a.StopFlag);
}

HWX_STATUS RunRegisterTest(const DispatchArguments& a) {
  // The entry needs somewhere to put the failing register, but the dispatcher has no way to pass
  // it on: its caller gets the status alone.
  UINT32 failedRegister = 0;
  return DiaxTestAdapterRegisters(a.Node, &failedRegister, a.StopFlag);
}

HWX_STATUS RunTsoTest(const DispatchArguments& a) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Calling Preconfigured Tso Test\n");
  return DiaxPreconfiguredTsoTest(a.Node, a.StopFlag);
}

// A feature entry: no link settings, the stop flag.
template <HWX_STATUS (*Entry)(DIAX_ADAPTER_NODE*, HWX_LINK_SETTINGS*, DIAX_STOP_FLAG*)>
HWX_STATUS Feature(const DispatchArguments& a) {
  // The entry is a template argument, so each test gets a plain function of its own that fits the
  // Run pointer, with nothing to capture. The four templates below work the same way and differ
  // only in the arguments they pass.
  return Entry(a.Node, nullptr, a.StopFlag);
}
// An entry of the node alone.
template <HWX_STATUS (*Entry)(DIAX_ADAPTER_NODE*)>
HWX_STATUS NodeOnly(const DispatchArguments& a) {
  return Entry(a.Node);
}
// An entry of the node and the stop flag.
template <HWX_STATUS (*Entry)(DIAX_ADAPTER_NODE*, DIAX_STOP_FLAG*)>
HWX_STATUS Stoppable(const DispatchArguments& a) {
  return Entry(a.Node, a.StopFlag);
}
// A preconfigured test: the stop flag and no value.
template <HWX_STATUS (*Entry)(DIAX_ADAPTER_NODE*, DIAX_STOP_FLAG*, void*)>
HWX_STATUS Preconfigured(const DispatchArguments& a) {
  return Entry(a.Node, a.StopFlag, nullptr);
}
// A Qav test: value 0 and the stop flag.
template <HWX_STATUS (*Entry)(DIAX_ADAPTER_NODE*, void*, DIAX_STOP_FLAG*)>
HWX_STATUS WithNoValue(const DispatchArguments& a) {
  return Entry(a.Node, nullptr, a.StopFlag);
}

// Rows are found by number and not by position, so gaps are allowed: 7, 9 and 10 have no row and
// answer HWX_STATUS_NOT_IMPLEMENTED. Numbers must stay unique, since the search stops at the first
// match. The lambdas must not capture, or they would no longer convert to Run. Tests 35 and 36
// share one entry and differ in the value 1 or 2 they pass.
constexpr std::array kDispatchedTests{
    DispatchedTest{1, NodeOnly<DiaxTestEeprom>},
    DispatchedTest{2, Stoppable<DiaxTestFifo>},
    DispatchedTest{3, RunRegisterTest},
    DispatchedTest{4, NodeOnly<DiaxTestAdapterInterrupt>},
    DispatchedTest{5, Preconfigured<DiaxPreconfiguredMacLoopbackTest>},
    DispatchedTest{6, Preconfigured<DiaxPreconfiguredPhyLoopbackTest>},
    DispatchedTest{8, RunExternalLoopback},
    DispatchedTest{11, Stoppable<DiaxTestForLink>},
    DispatchedTest{12, RunNetworkTest},
    DispatchedTest{13,
                   [](const DispatchArguments& a) {
                     return DiaxTestTdr(a.Node, static_cast<CHAR*>(a.Buffer), a.StopFlag);
                   }},
    DispatchedTest{14,
                   [](const DispatchArguments& a) {
                     // Test 14 cannot run without the caller's parameters, so their absence is
                     // answered here, before the entry is called.
                     if (a.Parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
                     return DiaxTestIPSecurity(a.Node, a.Parameters, a.StopFlag);
                   }},
    DispatchedTest{15, Stoppable<DiaxTestForModem>},
    DispatchedTest{16, NodeOnly<DiaxTestMrx>},
    DispatchedTest{17, Stoppable<DiaxPreconfiguredLoopbackTest>},
    DispatchedTest{18, Preconfigured<DiaxPreconfiguredExtendedLoopbackTest>},
    DispatchedTest{19, RunTsoTest},
    DispatchedTest{20, Feature<DiaxTestTxChecksumOffload>},
    DispatchedTest{21, Feature<DiaxTestRxChecksumOffload>},
    DispatchedTest{22, Feature<DiaxTestVlan>},
    DispatchedTest{23, Feature<DiaxTestQpartSupportInHw>},
    DispatchedTest{24, Feature<DiaxTestNfsPacketIdentification>},
    DispatchedTest{25, Feature<DiaxTestDceArbiters>},
    DispatchedTest{26, Feature<DiaxTestMultipleRxQueues>},
    DispatchedTest{27, Feature<DiaxTestMacSecOffload>},
    DispatchedTest{28, Feature<DiaxTestIpSecOffload>},
    DispatchedTest{29, Feature<DiaxTestIpSecTsoOffload>},
    DispatchedTest{30, Feature<DiaxTestTimeSyncOffload>},
    DispatchedTest{31, Stoppable<DiaxPreconfiguredRxFilterTest>},
    DispatchedTest{32, Feature<DiaxTestTupleOffload>},
    DispatchedTest{33, Feature<DiaxTestSctpTxCrcOffload>},
    DispatchedTest{34, Feature<DiaxTestBcnTx>},
    DispatchedTest{
        35,
        [](const DispatchArguments& a) { return DiaxTestBcnRx(a.Node, nullptr, 1, a.StopFlag); }},
    DispatchedTest{
        36,
        [](const DispatchArguments& a) { return DiaxTestBcnRx(a.Node, nullptr, 2, a.StopFlag); }},
    DispatchedTest{37, Feature<DiaxTestRscOffload>},
    DispatchedTest{38, Stoppable<DiaxTestIov>},
    DispatchedTest{39, Feature<DiaxTestFcoeTxRxFeatures>},
    DispatchedTest{40, Feature<DiaxTestSctpRxCrcOffload>},
    DispatchedTest{41, Feature<DiaxTestRss>},
    DispatchedTest{42, NodeOnly<DiaxTestPhyPowerDown>},
    DispatchedTest{
        43,
        [](const DispatchArguments& a) { return DiaxTestLinkDisconnect(a.Node, TRUE, nullptr); }},
    DispatchedTest{44, NodeOnly<DiaxTestAdapterMsiXInterrupt>},
    DispatchedTest{45, Feature<DiaxTestPathmarkOffload>},
    DispatchedTest{46, Stoppable<DiaxTestWakeUpFilters>},
    DispatchedTest{47, NodeOnly<DiaxTestHwAlarm>},
    DispatchedTest{48, Feature<DiaxTestEee>},
    DispatchedTest{49, NodeOnly<DiaxTestShadowRam>},
    DispatchedTest{50, NodeOnly<DiaxTestDmac>},
    DispatchedTest{51, WithNoValue<DiaxTestQavBandwidth1Q>},
    DispatchedTest{52, WithNoValue<DiaxTestQavBandwidth2Q>},
    DispatchedTest{53, WithNoValue<DiaxTestQavPriority>},
    DispatchedTest{54, WithNoValue<DiaxTestQavFetchConst>},
    DispatchedTest{55, NodeOnly<DiaxTestFlashSecurity>},
    DispatchedTest{56, Preconfigured<DiaxPreconfiguredSwitchLoopbackTest>},
    DispatchedTest{57, Feature<DiaxTestNvgreFiltering>},
    DispatchedTest{58, Feature<DiaxTestNvgreOffload>},
    DispatchedTest{59, Feature<DiaxTestVxlanFiltering>},
    DispatchedTest{60, Feature<DiaxTestVxlanOffload>},
    DispatchedTest{61, Stoppable<DiaxTestPushMode>},
    DispatchedTest{62, NodeOnly<DiaxPreconfiguredPeBasicTest>},
    DispatchedTest{63, NodeOnly<DiaxTestFlash>},
    // The autoload slot takes a caller's value: the stop flag here.
    DispatchedTest{64,
                   [](const DispatchArguments& a) {
                     return DiaxTestAutoload(a.Node, const_cast<UINT32*>(a.StopFlag));
                   }},
    DispatchedTest{65, Preconfigured<DiaxPreconfiguredPcsPhyLoopbackTest>},
    DispatchedTest{66, Feature<DiaxTestPortVlan>},
};

// Compares the TestId of each row in turn. For example, 12 finds RunNetworkTest, while 7 reaches
// the end of the table and runs nothing.
HWX_STATUS RunTest(UINT32 testId, const DispatchArguments& arguments) {
  const auto row = std::ranges::find(kDispatchedTests, testId, &DispatchedTest::TestId);
  if (row == kDispatchedTests.end()) return HWX_STATUS_NOT_IMPLEMENTED;
  return row->Entry(arguments);
}

// ---------------------------------------------------------------------------
// The periodic callback around the test.

constexpr UINT32 kDefaultCallbackIntervalMilliseconds = 500;

// The tests whose transmit/receive loops run the node's own callback; the
// others get the platform timer.
constexpr std::array kNodeCallbackTests{5u, 6u, 12u, 65u};

// Must give the same answer for the whole life of an ArmedCallback, as it decides both how the
// callback is registered and how it is removed. The constructor therefore asks once and keeps the
// result.
bool UsesNodeCallback(UINT32 testId) {
  return std::ranges::find(kNodeCallbackTests, testId) != kNodeCallbackTests.end();
}

// Arms the callback for one test and disarms only what it armed: a node
// that held a callback already keeps it, a timer that could not be
// registered is not unregistered.
class ArmedCallback {
 public:
  // An interval of 0 becomes 500 milliseconds. The node is also what the callback is registered
  // with, so it has to outlive this object.
  ArmedCallback(DIAX_ADAPTER_NODE* node, HWX_TIMER_CALLBACK callback, UINT32 interval,
                UINT32 testId)
      : node_(node),
        given_(callback != nullptr),
        interval_(interval != 0 ? interval : kDefaultCallbackIntervalMilliseconds),
        nodeCallback_(UsesNodeCallback(testId)) {
    // Without a callback nothing is armed, and the destructor returns at once, so such a test has
    // no added delay.
    if (!given_) return;
    // Exactly one of the two registrations is tried, and a failure is only remembered: the test
    // still runs, without its callback. The timer's number is written to timerId_ for the
    // destructor to use.
    armed_ = nodeCallback_
                 ? DiaxRegisterTxRxCallback(node_, callback, interval_, node_) == HWX_STATUS_SUCCESS
                 : HwxRegisterTimerCallback(callback, &interval_, node_, &timerId_) ==
                       HWX_STATUS_SUCCESS;
  }
  // Disarms first and waits afterwards, so that no new call is started during the wait.
  ~ArmedCallback() {
    if (!given_) return;
    if (armed_) {
      if (nodeCallback_)
        DiaxUnregisterTxRxCallback(node_);
      else
        HwxUnregisterTimerCallback(timerId_);
    }
    // Waits one interval, which gives a callback already under way time to end before the
    // dispatcher returns. This applies whenever a callback was given, even if it could not be
    // armed: with the default interval, the call takes half a second longer.
    HwxDelayMilliseconds(interval_);
  }
  // A copy would disarm the same callback a second time when it is destroyed.
  ArmedCallback(const ArmedCallback&) = delete;
  ArmedCallback& operator=(const ArmedCallback&) = delete;

 private:
  DIAX_ADAPTER_NODE* node_;
  // Tells whether a callback was passed, not whether it was armed; the wait in the destructor
  // depends on this one.
  bool given_;
  UINT32 interval_;
  bool nodeCallback_;
  // Stays false unless the registration succeeded, which keeps the destructor from removing a
  // callback that belongs to someone else.
  bool armed_ = false;
  // Has a meaning only when armed_ is true and nodeCallback_ is false.
  UINT32 timerId_ = 0;
};

// Says nothing for a number without a name, so an unknown test fails with its status alone. A
// named test that answers HWX_STATUS_NOT_IMPLEMENTED is printed as failed too.
void FailureLine(UINT32 testId, HWX_STATUS status) {
  if (status == HWX_STATUS_SUCCESS || _DiaxFindTestName(testId) == nullptr) return;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_RESOURCES, "Test '%s' failed 0x%x (%s)\n",
                      DiaxGetTestNameString(testId), status, _DiaxDescriptionOf(status));
}

}  // namespace

// Prepares default link settings and a stop flag, arms the callback, runs the table's entry and
// hands back its status unchanged. What parameters and buffer must point to depends on testId.
HWX_STATUS DiaxPerformDiagnosticTest(DIAX_ADAPTER_NODE* node, HWX_TIMER_CALLBACK callback,
                                     UINT32 intervalMilliseconds, UINT32 testId,
                                     DIAX_STOP_FLAG* stopFlag, void* parameters, void* buffer) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", "DiaxPerformDiagnosticTest");
  HWX_LINK_SETTINGS link{};
  _DiaxGetDefaultLinkSettings(node, &link);
  // The flag is cleared just below, whether it is the caller's or the local one, so a stop counts
  // only when it is raised after this call has begun.
  const DiaxStopFlagOrLocal stop(stopFlag);
  *stop.get() = 0;
  HWX_STATUS status;
  {
    // The block sets the callback's lifetime: it is disarmed at the closing brace, after the
    // failure line is printed and before the status is returned. The object needs its name, since
    // an unnamed one would be destroyed before the test started.
    const ArmedCallback armed(node, callback, intervalMilliseconds, testId);
    // The braces fill DispatchArguments in the order of its fields. Parameters and Buffer are both
    // void*, so swapping those two would still compile.
    status = RunTest(testId, {node, stop.get(), parameters, buffer, &link});
    FailureLine(testId, status);
  }
  return status;
}
