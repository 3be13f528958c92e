// The function table's thin wrappers on the simulated card served by the real
// module 3, with chosen slots replaced by recording fakes: each wrapper calls
// its own slot with its arguments in order and prepares the adapter as its
// behaviour asks; the wrappers without a slot of their own; the packet and
// parameter-block entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cardtest.h"
#include "device_i.h"
#include "diax/diax.h"
#include "diaxhlpr.h"
#include "diaxpacket.h"
#include "hwxdiax_i.h"
#include "hwxsim/t312.h"
#include "linux/library/linuxlibraryos_i.h"

// Named apart: the folder's tests are compiled as one unit.
namespace wrappertest {
namespace {

using Table = DIAX_FUNCTION_TABLE;

// What every recording fake answers: a code no wrapper makes itself.
constexpr HWX_STATUS kFakeAnswer = 0xC86B7777;
// The status of a wrapper whose reset failed. The stuck-reset test also checks the text it is
// described with.
constexpr HWX_STATUS kAdapterNotReady = 0xC86B600C;

// ---------------------------------------------------------------------------
// The recording fakes and the adapter resets they are compared with.

std::uintptr_t Word(auto argument) {
  // Pointers and integers end up in one word type, so the arguments of differently typed slots can
  // be kept and compared in one vector. Arrays arrive as pointers because the parameter is taken
  // by value.
  if constexpr (std::is_pointer_v<decltype(argument)>)
    return reinterpret_cast<std::uintptr_t>(argument);
  else
    return static_cast<std::uintptr_t>(argument);
}

// One call of a fake: what it received after the node, the node's test
// status and the caller's stop flag at that moment, and the resets before it.
struct SlotCall {
  // The slot's position in the function table, counted in pointers as SlotIndex does.
  UINT32 Slot;
  std::vector<std::uintptr_t> Arguments;
  UINT32 TestStatus;
  // Holds 0xFFFFFFFF when no flag is being watched, which cannot be mistaken for a clear or a
  // raised flag.
  UINT32 StopFlag;
  UINT32 ResetsBefore;
};

// The fakes are plain functions without a context argument, so what they see has to go into one
// global object.
struct Recorder {
  std::vector<SlotCall> calls;
  UINT32 resets = 0;
  const DIAX_STOP_FLAG* stopFlag = nullptr;  // the flag whose value a call records
  HWX_RESET_ADAPTER reset = nullptr;         // the family's own reset
  // The watched flag and the family's reset are kept, because CountedReset still needs the latter
  // after a clear.
  void Clear() {
    calls.clear();
    resets = 0;
  }
};
Recorder recorder;

// The count goes up before the family's reset runs, so a reset that fails is counted too.
HWX_STATUS CountedReset(HWX_ADAPTER_HANDLE handle) {
  ++recorder.resets;
  return recorder.reset(handle);
}

// The start that ends the family's reset: it succeeds, so the reset answers
// whether the port came out of it.
HWX_STATUS Started(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }

// The distance in bytes divided by the size of a pointer. With eight-byte pointers, a slot 24
// bytes into the table has index 3.
UINT32 SlotIndex(const void* table, const void* slot) {
  return static_cast<UINT32>((static_cast<const char*>(slot) - static_cast<const char*>(table)) /
                             sizeof(void*));
}

// Reaching the member through a table reference yields a reference type, which has to be stripped
// to get the function pointer type that Fake is specialised on.
template <auto Slot>
using SlotType = std::remove_reference_t<decltype(std::declval<Table&>().*Slot)>;

// Left without a body, so installing a fake for a slot whose type does not match the
// specialisation below fails to compile.
template <auto Slot, typename Type = SlotType<Slot>>
struct Fake;
// The result and argument types are taken from the slot's own type, so the fake has exactly the
// signature the table expects and needs no cast.
template <auto Slot, typename Result, typename... Args>
struct Fake<Slot, Result (*)(DIAX_ADAPTER_NODE*, Args...)> {
  // Everything is recorded during the call. The node's status and the stop flag may change again
  // once the wrapper regains control, so reading them afterwards would not show what the slot saw.
  static Result Body(DIAX_ADAPTER_NODE* node, Args... args) {
    recorder.calls.push_back({SlotIndex(&node->FunctionTable, &(node->FunctionTable.*Slot)),
                              {Word(args)...},
                              node->TestStatus,
                              recorder.stopFlag != nullptr ? *recorder.stopFlag : 0xFFFFFFFFu,
                              recorder.resets});
    // The answer is converted to the slot's result type, so a narrower result loses the upper
    // bits. The IsDesSupported case expects the same cut value.
    return static_cast<Result>(kFakeAnswer);
  }
};

template <auto Slot>
void Install(Table& table) {
  table.*Slot = Fake<Slot>::Body;
}
template <auto Slot>
void Empty(Table& table) {
  table.*Slot = nullptr;
}
// The index does not depend on which table it is worked out from, so this one matches what a fake
// records from the node's table.
template <auto Slot>
UINT32 Index() {
  static Table table;
  return SlotIndex(&table, &(table.*Slot));
}

// ---------------------------------------------------------------------------
// The fixture: port 0 of the card, opened as a diagnostics node, its resets
// counted and its start successful.

class WrapperTest : public cardtest::DiaxNodeTest {
 protected:
  // When the node cannot be opened the constructor stops here and leaves node_ null. Each test
  // using the fixture's node therefore asserts on it first.
  WrapperTest() {
    HwxEnableDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE);
    if (OpenNode() == nullptr) return;
    HWX_NDI_FUNCTION_TABLE& slots = _HwxHandleToStructurePtr(node_->AdapterHandle)->NdiFunctions;
    // The recorder is cleared before the reset is stored in it, since the assignment would
    // otherwise wipe the stored pointer.
    recorder = Recorder{};
    // The family's reset is saved before the slot is overwritten. In the other order CountedReset
    // would find itself there and call itself without end.
    recorder.reset = slots.HwxFuncResetAdapter;
    slots.HwxFuncResetAdapter = CountedReset;
    slots.HwxFuncStartAdapter = Started;
  }
  // Drops the pointer to the finished test's stop flag and the saved reset, so nothing from this
  // card carries over into the next test.
  ~WrapperTest() override { recorder = Recorder{}; }
};

// ---------------------------------------------------------------------------
// The slot wrappers as a table.

// The arguments the wrappers are called with.
struct Args {
  // A recognisable value that is not null. The fakes compare it as a number and do not follow it.
  void* value = reinterpret_cast<void*>(0x5A5A);
  UINT32 word = 0;
  // Three separate words give three different addresses, so a wrapper that swaps its output
  // arguments is caught.
  UINT32 words[3] = {};
  UINT64 bytes = 0;
  DIAX_STOP_FLAG stop = 0;
  DIAX_CABLE_RESULT cable{};
  DIAX_IEEE_STATS ieee{};
  DIAX_BASIC_HW_STATS basic{};
  DIAX_EXTERNAL_LOOPBACK_REQUEST request{};
  HWX_LINK_SETTINGS settings{};
  DIAX_TXRX_PARAMETERS parameters{};
  CHAR message[80] = {};
  BOOLEAN contiguous = FALSE;
};

using Words = std::vector<std::uintptr_t>;

// What a wrapper does besides calling its slot.
enum Behaviour : UINT32 {
  kPlain = 0,
  kStatus = 0x1,         // test status 1 during the call
  kStop = 0x2,           // the stop flag set to 0 first
  kNotReady = 0x4,       // reset first; a failed one answers 0xC86B600C
  kResetRefuses = 0x8,   // reset first; a failed one answers 1
  kResetIgnored = 0x10,  // reset first; its answer is not looked at
};
// Whichever way a failed reset is treated, each of these behaviours means exactly one reset before
// the slot.
constexpr UINT32 kResets = kNotReady | kResetRefuses | kResetIgnored;

// One row of the table. The rows are filled by position, so a new field belongs at the end with a
// default, or each row has to change.
struct WrapperCase {
  const char* Name;
  UINT32 Slot;
  // Install and Empty are kept as function pointers because the slot is a template argument and
  // cannot be picked at run time from the index.
  void (*Install)(Table&);
  void (*Empty)(Table&);
  // The rows use lambdas without captures, which convert to plain function pointers. What they
  // need therefore has to come through the node and the Args.
  HWX_STATUS (*Call)(DIAX_ADAPTER_NODE* node, Args& args);
  Words (*Expected)(Args& args);  // what the slot receives after the node
  // The wrapper with its checked argument NULL (NULL: none is checked).
  HWX_STATUS (*CallWithNull)(DIAX_ADAPTER_NODE* node, Args& args) = nullptr;
  UINT32 Behaviour = kPlain;
  // The rows for which this is not the usual refusal override it: GetBasicHwStats has its own
  // status, and IsDesSupported answers FALSE.
  HWX_STATUS Refusal = HWX_STATUS_INVALID_PARAMETER;  // a NULL node or argument
  HWX_STATUS Empty_ = HWX_STATUS_NOT_IMPLEMENTED;
  HWX_STATUS Answer = kFakeAnswer;
};

// Expands to three initialisers, the index, the installer and the emptier, in the order of the
// fields of WrapperCase. Naming the slot once keeps the three in agreement.
#define SLOT(name) Index<&Table::name>(), Install<&Table::name>, Empty<&Table::name>
#define W(x) Word(x)

// The table is built on the first call and then shared by the parameterised tests and the
// stuck-reset test. A row without a NULL call has no argument check tested here; for some stop
// flags that is because the wrapper supplies its own.
const std::vector<WrapperCase>& Cases() {
  static const std::vector<WrapperCase> cases{
      {"CalculateCurrentWireSpeed", SLOT(DiaxFuncCalculateCurrentWireSpeed),
       [](auto* n, Args& a) { return DiaxCalculateCurrentWireSpeed(n, a.value); },
       [](Args& a) { return Words{W(a.value)}; }},
      {"GetTotalBytesReceived", SLOT(DiaxFuncGetTotalBytesReceived),
       [](auto* n, Args& a) { return DiaxGetTotalBytesReceived(n, &a.bytes); },
       [](Args& a) { return Words{W(&a.bytes)}; },
       [](auto* n, Args&) { return DiaxGetTotalBytesReceived(n, nullptr); }},
      {"GetTotalBytesTransmitted", SLOT(DiaxFuncGetTotalBytesTransmitted),
       [](auto* n, Args& a) { return DiaxGetTotalBytesTransmitted(n, &a.bytes); },
       [](Args& a) { return Words{W(&a.bytes)}; },
       [](auto* n, Args&) { return DiaxGetTotalBytesTransmitted(n, nullptr); }},
      {"PreconfiguredExtendedMacLoopbackTest", SLOT(DiaxFuncPreconfiguredExtendedLoopbackTest),
       [](auto* n, Args& a) { return DiaxPreconfiguredExtendedMacLoopbackTest(n, &a.stop); },
       [](Args& a) {
         // The MAC and PHY variants share one slot and differ in the mode placed before the flag:
         // 0 here, 1 for PHY.
         return Words{0, W(&a.stop)};
       },
       [](auto* n, Args&) { return DiaxPreconfiguredExtendedMacLoopbackTest(n, nullptr); }},
      {"PreconfiguredExtendedPhyLoopbackTest", SLOT(DiaxFuncPreconfiguredExtendedLoopbackTest),
       [](auto* n, Args& a) { return DiaxPreconfiguredExtendedPhyLoopbackTest(n, &a.stop); },
       [](Args& a) {
         return Words{1, W(&a.stop)};
       },
       [](auto* n, Args&) { return DiaxPreconfiguredExtendedPhyLoopbackTest(n, nullptr); }},
      {"IsDesSupported", SLOT(DiaxFuncIsDesSupported),
       [](auto* n, Args&) { return HWX_STATUS{DiaxIsDesSupported(n, 3)}; },
       [](Args&) { return Words{3}; }, nullptr, kPlain, FALSE, FALSE,
       static_cast<BOOLEAN>(kFakeAnswer)},
      {"GetCableQuality", SLOT(DiaxFuncGetCableQuality),
       [](auto* n, Args& a) { return DiaxGetCableQuality(n, &a.word, &a.cable); },
       [](Args& a) {
         // The order matters, as both are addresses and a swap would still look plausible. The
         // NULL call below leaves out the first of them.
         return Words{W(&a.word), W(&a.cable)};
       },
       [](auto* n, Args& a) { return DiaxGetCableQuality(n, nullptr, &a.cable); }},
      {"GetMrxStatus", SLOT(DiaxFuncGetMrxStatus),
       [](auto* n, Args& a) { return DiaxGetMrxStatus(n, &a.words[0], &a.words[1], &a.words[2]); },
       [](Args& a) {
         // The NULL call leaves out the middle pointer and supplies the outer two, so the refusal
         // must come from that one.
         return Words{W(&a.words[0]), W(&a.words[1]), W(&a.words[2])};
       },
       [](auto* n, Args& a) { return DiaxGetMrxStatus(n, &a.words[0], nullptr, &a.words[2]); }},
      {"TestTripgateFilter", SLOT(DiaxFuncTestTripgateFilter),
       [](auto* n, Args& a) { return DiaxTestTripgateFilter(n, a.value); },
       [](Args& a) { return Words{W(a.value)}; }},
      {"GetIeeeStats", SLOT(DiaxFuncGetIeeeStats),
       [](auto* n, Args& a) { return DiaxGetIeeeStats(n, &a.ieee); },
       [](Args& a) { return Words{W(&a.ieee)}; },
       [](auto* n, Args&) { return DiaxGetIeeeStats(n, nullptr); }},
      {"SetMacAddressPacketClassification", SLOT(DiaxFuncSetMacAddressPacketClassification),
       [](auto* n, Args&) { return DiaxSetMacAddressPacketClassification(n, 7, TRUE); },
       [](Args&) {
         return Words{7, TRUE};
       }},
      {"TestPhyPowerDown", SLOT(DiaxFuncTestPhyPowerDown),
       [](auto* n, Args&) { return DiaxTestPhyPowerDown(n); }, [](Args&) { return Words{}; }},
      {"TestLinkDisconnect", SLOT(DiaxFuncTestLinkDisconnect),
       [](auto* n, Args& a) { return DiaxTestLinkDisconnect(n, TRUE, a.value); },
       [](Args& a) {
         return Words{TRUE, W(a.value)};
       }},
      {"TestIov", SLOT(DiaxFuncTestIov), [](auto* n, Args& a) { return DiaxTestIov(n, &a.stop); },
       [](Args& a) { return Words{W(&a.stop)}; },
       [](auto* n, Args&) { return DiaxTestIov(n, nullptr); }},
      {"PreconfiguredRxFilterTest", SLOT(DiaxFuncPreconfiguredRxFilterTest),
       [](auto* n, Args& a) { return DiaxPreconfiguredRxFilterTest(n, &a.stop); },
       [](Args& a) { return Words{W(&a.stop)}; },
       [](auto* n, Args&) { return DiaxPreconfiguredRxFilterTest(n, nullptr); }},
      {"TestFanFailure", SLOT(DiaxFuncTestFanFailure),
       [](auto* n, Args&) { return DiaxTestFanFailure(n); }, [](Args&) { return Words{}; }},
      {"CheckHwAlarm", SLOT(DiaxFuncCheckHwAlarm),
       [](auto* n, Args& a) { return DiaxCheckHwAlarm(n, a.value); },
       [](Args& a) { return Words{W(a.value)}; }},
      {"TestOverheatingAlarms", SLOT(DiaxFuncTestOverheatingAlarms),
       [](auto* n, Args&) { return DiaxTestOverheatingAlarms(n); }, [](Args&) { return Words{}; }},
      {"TestEee", SLOT(DiaxFuncTestEee),
       [](auto* n, Args& a) { return DiaxTestEee(n, &a.settings, &a.stop); },
       [](Args& a) {
         // Just the stop flag is tried as NULL; the settings pointer is passed in both calls.
         return Words{W(&a.settings), W(&a.stop)};
       },
       [](auto* n, Args& a) { return DiaxTestEee(n, &a.settings, nullptr); }},
      {"PreconfiguredPeBasicTest", SLOT(DiaxFuncPreconfiguredPeBasicTest),
       [](auto* n, Args&) { return DiaxPreconfiguredPeBasicTest(n); },
       [](Args&) { return Words{}; }},
      {"TestAutoload", SLOT(DiaxFuncTestAutoload),
       [](auto* n, Args& a) { return DiaxTestAutoload(n, a.value); },
       [](Args& a) { return Words{W(a.value)}; }},
      {"PreconfiguredIwarpLoopbackTest", SLOT(DiaxFuncPreconfiguredIwarpLoopbackTest),
       [](auto* n, Args& a) { return DiaxPreconfiguredIwarpLoopbackTest(n, a.value); },
       [](Args& a) { return Words{W(a.value)}; }},
      {"ConfigureFiltersForTunneledPackets", SLOT(DiaxFuncConfigureFiltersForTunneledPackets),
       [](auto* n, Args& a) { return DiaxConfigureFiltersForTunneledPackets(n, 1, &a.parameters); },
       [](Args& a) {
         return Words{1, W(&a.parameters)};
       }},
      {"CleanUpFiltersForTunneledPackets", SLOT(DiaxFuncCleanUpFiltersForTunneledPackets),
       [](auto* n, Args& a) { return DiaxCleanUpFiltersForTunneledPackets(n, 2, &a.parameters); },
       [](Args& a) {
         return Words{2, W(&a.parameters)};
       }},
      {"TestPushMode", SLOT(DiaxFuncTestPushMode),
       [](auto* n, Args& a) { return DiaxTestPushMode(n, &a.stop); },
       [](Args& a) { return Words{W(&a.stop)}; },
       [](auto* n, Args&) { return DiaxTestPushMode(n, nullptr); }},
      {"GetBasicHwStats", SLOT(DiaxFuncGetBasicHwStats),
       [](auto* n, Args& a) { return DiaxGetBasicHwStats(n, &a.basic); },
       [](Args& a) { return Words{W(&a.basic)}; },
       [](auto* n, Args&) { return DiaxGetBasicHwStats(n, nullptr); }, kPlain,
       HWX_STATUS_STATUS_NOT_SET},
      {"TestFlashSecurity", SLOT(DiaxFuncTestFlashSecurity),
       [](auto* n, Args&) { return DiaxTestFlashSecurity(n); }, [](Args&) { return Words{}; },
       nullptr, kStatus},
      {"TestMrx", SLOT(DiaxFuncTestMrx), [](auto* n, Args&) { return DiaxTestMrx(n); },
       [](Args&) { return Words{}; }},
      {"TestFirmwareInterface", SLOT(DiaxFuncTestFirmwareInterface),
       [](auto* n, Args&) { return DiaxTestFirmwareInterface(n); }, [](Args&) { return Words{}; }},
      {"TestAdapterMsiXInterrupt", SLOT(DiaxFuncTestAdapterMsiXInterrupt),
       [](auto* n, Args&) { return DiaxTestAdapterMsiXInterrupt(n); },
       [](Args&) { return Words{}; }, nullptr, kStatus},
      {"TestAdapterInterrupt", SLOT(DiaxFuncTestAdapterInterrupt),
       [](auto* n, Args&) { return DiaxTestAdapterInterrupt(n); }, [](Args&) { return Words{}; },
       nullptr, kStatus},
      {"TestExternalLoopback", SLOT(DiaxFuncTestExternalLoopback),
       [](auto* n, Args& a) { return DiaxTestExternalLoopback(n, &a.request, a.message, &a.stop); },
       [](Args& a) {
         // No NULL call is given, since a missing stop flag is not refused here. A later test
         // shows that the slot then gets a local one.
         return Words{W(&a.request), W(a.message), W(&a.stop)};
       },
       nullptr, kStatus},
      {"TestEeprom", SLOT(DiaxFuncTestEeprom), [](auto* n, Args&) { return DiaxTestEeprom(n); },
       [](Args&) { return Words{}; }, nullptr, kStatus | kNotReady},
      {"TestFifo", SLOT(DiaxFuncTestFifo),
       [](auto* n, Args& a) { return DiaxTestFifo(n, &a.stop); },
       [](Args& a) { return Words{W(&a.stop)}; }, nullptr, kStatus | kNotReady | kStop},
      {"TestAdapterRegisters", SLOT(DiaxFuncTestAdapterRegisters),
       [](auto* n, Args& a) { return DiaxTestAdapterRegisters(n, &a.word, &a.stop); },
       [](Args& a) {
         // The flag itself is passed on, not a copy, and the wrapper has to lower it before the
         // slot sees it.
         return Words{W(&a.word), W(&a.stop)};
       },
       nullptr, kStatus | kNotReady | kStop},
      {"TestShadowRam", SLOT(DiaxFuncTestShadowRam),
       [](auto* n, Args&) { return DiaxTestShadowRam(n); }, [](Args&) { return Words{}; }, nullptr,
       kStatus | kNotReady},
      {"TestForModem", SLOT(DiaxFuncTestForModem),
       [](auto* n, Args& a) { return DiaxTestForModem(n, &a.stop); }, [](Args&) { return Words{}; },
       nullptr, kStatus | kNotReady | kStop},
      {"TestIPSecurity", SLOT(DiaxFuncTestIPSecurity),
       [](auto* n, Args& a) { return DiaxTestIPSecurity(n, a.value, &a.stop); },
       [](Args& a) {
         return Words{W(a.value), W(&a.stop)};
       },
       nullptr, kStatus | kNotReady | kStop},
      {"TestQavBandwidth1Q", SLOT(DiaxFuncQavTestsEngine),
       [](auto* n, Args& a) { return DiaxTestQavBandwidth1Q(n, a.value, &a.stop); },
       [](Args& a) {
         // The four Qav wrappers go through one engine slot and are told apart by the number in
         // front, 51 to 54. They are not marked as lowering the stop flag, so Run hands it to them
         // clear.
         return Words{51, W(a.value), W(&a.stop)};
       },
       nullptr, kStatus | kNotReady},
      {"TestQavBandwidth2Q", SLOT(DiaxFuncQavTestsEngine),
       [](auto* n, Args& a) { return DiaxTestQavBandwidth2Q(n, a.value, &a.stop); },
       [](Args& a) {
         return Words{52, W(a.value), W(&a.stop)};
       },
       nullptr, kStatus | kNotReady},
      {"TestQavPriority", SLOT(DiaxFuncQavTestsEngine),
       [](auto* n, Args& a) { return DiaxTestQavPriority(n, a.value, &a.stop); },
       [](Args& a) {
         return Words{53, W(a.value), W(&a.stop)};
       },
       nullptr, kStatus | kNotReady},
      {"TestQavFetchConst", SLOT(DiaxFuncQavTestsEngine),
       [](auto* n, Args& a) { return DiaxTestQavFetchConst(n, a.value, &a.stop); },
       [](Args& a) {
         return Words{54, W(a.value), W(&a.stop)};
       },
       nullptr, kStatus | kNotReady},
      {"TestDmac", SLOT(DiaxFuncTestDmac), [](auto* n, Args&) { return DiaxTestDmac(n); },
       [](Args&) { return Words{}; }, nullptr, kStatus | kResetRefuses},
      {"TestMemoryShorts", SLOT(DiaxFuncTestMemoryShorts),
       [](auto* n, Args& a) { return DiaxTestMemoryShorts(n, &a.stop); },
       [](Args& a) { return Words{W(&a.stop)}; }, nullptr, kResetIgnored},
      {"TestEcc", SLOT(DiaxFuncTestEcc), [](auto* n, Args& a) { return DiaxTestEcc(n, &a.stop); },
       [](Args& a) { return Words{W(&a.stop)}; }, nullptr, kResetIgnored},
      {"TestTdr", SLOT(DiaxFuncTestTdr),
       [](auto* n, Args& a) { return DiaxTestTdr(n, a.message, &a.stop); },
       [](Args& a) {
         // The reset's answer is ignored here, yet the status and the lowered flag are still
         // expected, so this row combines three behaviours.
         return Words{W(a.message), W(&a.stop)};
       },
       nullptr, kStatus | kResetIgnored | kStop},
      {"SetupQpartForTest", SLOT(DiaxFuncSetupQpartForTest),
       [](auto* n, Args& a) {
         return _DiaxSetupQpartForTest(n, &a.words[0], &a.words[1], &a.words[2], &a.contiguous,
                                       TRUE);
       },
       [](Args& a) {
         // Three words, the contiguous flag's address and the final TRUE, in the order the wrapper
         // received them.
         return Words{W(&a.words[0]), W(&a.words[1]), W(&a.words[2]), W(&a.contiguous), TRUE};
       }},
  };
  return cases;
}

#undef SLOT
#undef W

std::string CaseName(const testing::TestParamInfo<WrapperCase>& info) { return info.param.Name; }
// GoogleTest finds this by its name and argument types. Without it a failing case would be printed
// as the raw bytes of the row.
void PrintTo(const WrapperCase& c, std::ostream* os) { *os << c.Name; }

class SlotWrapperTest : public WrapperTest, public testing::WithParamInterface<WrapperCase> {
 protected:
  // The wrapper's call with its arguments, the stop flag raised first where
  // the wrapper lowers it.
  HWX_STATUS Run(DIAX_ADAPTER_NODE* node) {
    // A wrapper marked kStop starts with the flag at 1, so the 0 its fake records proves the
    // lowering. The others start at 0, because some of them refuse a raised flag.
    args_.stop = GetParam().Behaviour & kStop ? 1 : 0;
    recorder.stopFlag = &args_.stop;
    // Cleared right before the call, so the counts belong to this one run.
    recorder.Clear();
    return GetParam().Call(node, args_);
  }

  Args args_;
};

INSTANTIATE_TEST_SUITE_P(Wrappers, SlotWrapperTest, testing::ValuesIn(Cases()), CaseName);

// For TestFifo the flag starts at 1. The fake must then record the running status, a flag of 0 and
// one earlier reset, and its answer must come back unchanged with the node idle again.
TEST_P(SlotWrapperTest, CallsItsSlotWithItsArgumentsAndPreparesTheAdapter) {
  ASSERT_NE(node_, nullptr);
  const WrapperCase& c = GetParam();
  c.Install(node_->FunctionTable);
  ASSERT_EQ(Run(node_), c.Answer);
  ASSERT_EQ(recorder.calls.size(), 1u);
  const SlotCall& call = recorder.calls[0];
  EXPECT_EQ(call.Slot, c.Slot);
  // The expected words are worked out from the same args_ object the call used, so addresses can
  // be compared directly.
  EXPECT_EQ(call.Arguments, c.Expected(args_));
  EXPECT_EQ(call.TestStatus, c.Behaviour & kStatus ? DIAX_TEST_STATUS_RUNNING : 0u);
  EXPECT_EQ(call.StopFlag, 0u);
  const UINT32 resets = c.Behaviour & kResets ? 1 : 0;
  EXPECT_EQ(call.ResetsBefore, resets) << "the reset comes before the slot";
  // Together with the count taken inside the call, this shows that no further reset follows the
  // slot.
  EXPECT_EQ(recorder.resets, resets);
  // Holds for wrappers that set a test status and for those that do not.
  EXPECT_EQ(node_->TestStatus, DIAX_TEST_STATUS_IDLE);
}

// The slot is filled first, so a wrapper that checks too late would be caught by a recorded call
// or a reset. It is emptied afterwards, and then the answer and the idle status are what count.
TEST_P(SlotWrapperTest, RefusesANullNodeOrArgumentAndAnswersAnEmptySlot) {
  ASSERT_NE(node_, nullptr);
  const WrapperCase& c = GetParam();
  c.Install(node_->FunctionTable);
  EXPECT_EQ(Run(nullptr), c.Refusal);
  if (c.CallWithNull != nullptr) {
    // The flag in args_ is still as Run left it. That is 0 for each row with a NULL call, so the
    // refusal cannot come from a raised flag.
    EXPECT_EQ(c.CallWithNull(node_, args_), c.Refusal);
  }
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(recorder.resets, 0u);

  c.Empty(node_->FunctionTable);
  EXPECT_EQ(Run(node_), c.Empty_);
  // A wrapper that sets the running status has to put it back even when there was no slot to call.
  EXPECT_EQ(node_->TestStatus, DIAX_TEST_STATUS_IDLE);
}

// A reset that never ends: the not-ready wrappers answer 0xC86B600C and
// leave the slot alone, the DMA-coalescing test answers 1, the packet-memory
// and TDR tests go on.
TEST_F(WrapperTest, AStuckResetStopsOnlyTheWrappersThatNeedAReadyAdapter) {
  ASSERT_NE(node_, nullptr);
  // From here on a reset does not complete, so the family's own reset fails behind CountedReset.
  model().StickResets(true);
  for (const WrapperCase& c : Cases()) {
    if ((c.Behaviour & kResets) == 0) continue;
    SCOPED_TRACE(c.Name);
    c.Install(node_->FunctionTable);
    // Fresh arguments for each wrapper, so one that writes to its arguments cannot influence the
    // next.
    Args args;
    recorder.Clear();
    const HWX_STATUS status = c.Call(node_, args);
    // One attempt and no retry. It is counted although it fails, because the counter goes up
    // first.
    EXPECT_EQ(recorder.resets, 1u);
    EXPECT_EQ(node_->TestStatus, DIAX_TEST_STATUS_IDLE);
    if (c.Behaviour & kNotReady) {
      EXPECT_EQ(status, kAdapterNotReady);
      EXPECT_STREQ(HwxGetStatusCodeDescription(status), "Adapter not ready");
      EXPECT_TRUE(recorder.calls.empty());
    } else if (c.Behaviour & kResetRefuses) {
      // The same status as for a bad argument, so a caller cannot tell a failed reset from a NULL
      // node by this answer.
      EXPECT_EQ(status, HWX_STATUS_INVALID_PARAMETER);
      EXPECT_TRUE(recorder.calls.empty());
    } else {
      // The remaining rows, TestMemoryShorts, TestEcc and TestTdr, still reach their slot and pass
      // on its answer.
      EXPECT_EQ(status, kFakeAnswer);
      EXPECT_EQ(recorder.calls.size(), 1u);
    }
  }
}

// These wrappers treat a raised flag as a reason not to start, where the kStop ones lower it and
// go on. The flag must still be 1 at the end, so that the caller's request to stop is not lost.
TEST_F(WrapperTest, WrappersThatRefuseARaisedStopFlagDoNotCallTheirSlot) {
  ASSERT_NE(node_, nullptr);
  Install<&Table::DiaxFuncPreconfiguredExtendedLoopbackTest>(node_->FunctionTable);
  Install<&Table::DiaxFuncPreconfiguredRxFilterTest>(node_->FunctionTable);
  DIAX_STOP_FLAG stop = 1;
  EXPECT_EQ(DiaxPreconfiguredExtendedMacLoopbackTest(node_, &stop), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxPreconfiguredExtendedPhyLoopbackTest(node_, &stop), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxPreconfiguredRxFilterTest(node_, &stop), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(stop, 1u);
}

TEST_F(WrapperTest, WithoutAStopFlagTheSlotGetsALocalOneThatIsClear) {
  ASSERT_NE(node_, nullptr);
  Install<&Table::DiaxFuncTestExternalLoopback>(node_->FunctionTable);
  Install<&Table::DiaxFuncTestMemoryShorts>(node_->FunctionTable);
  Install<&Table::DiaxFuncTestEcc>(node_->FunctionTable);
  DIAX_EXTERNAL_LOOPBACK_REQUEST request{};
  EXPECT_EQ(DiaxTestExternalLoopback(node_, &request, nullptr, nullptr), kFakeAnswer);
  EXPECT_EQ(DiaxTestMemoryShorts(node_, nullptr), kFakeAnswer);
  EXPECT_EQ(DiaxTestEcc(node_, nullptr), kFakeAnswer);
  ASSERT_EQ(recorder.calls.size(), 3u);
  for (const SlotCall& call : recorder.calls) {
    // The flag is the last argument of all three slots. The pointer is compared with null and not
    // followed, because the local flag it pointed to is gone once the wrapper has returned.
    const auto* flag = reinterpret_cast<const DIAX_STOP_FLAG*>(call.Arguments.back());
    ASSERT_NE(flag, nullptr) << call.Slot;
  }
}

// ---------------------------------------------------------------------------
// The wrappers' edge cases on the card.

TEST_F(WrapperTest, NoFamilyHasTheMacAddressClassification) {
  ASSERT_NE(node_, nullptr);
  // No fake is installed, so this is the answer with the table as the card's own family filled it.
  EXPECT_EQ(DiaxSetMacAddressPacketClassification(node_, 1, TRUE), HWX_STATUS_NOT_IMPLEMENTED);
}

// Writes 7 into all three outputs before refusing, so the test can tell whether the wrapper
// overwrites what a refusing slot left behind.
HWX_STATUS MrxNotImplemented(DIAX_ADAPTER_NODE*, UINT32* state, UINT32* code, UINT32* codes) {
  *state = *code = *codes = 7;
  return HWX_STATUS_NOT_IMPLEMENTED;
}

TEST_F(WrapperTest, MrxStatusWithoutTheFamilysAnswerIsZeroOneZero) {
  ASSERT_NE(node_, nullptr);
  // The typed null gives both list elements the same type, which the loop needs. An empty slot and
  // one that refuses must lead to the same outputs.
  for (DIAX_FUNC_GET_MRX_STATUS slot : {DIAX_FUNC_GET_MRX_STATUS{nullptr}, MrxNotImplemented}) {
    node_->FunctionTable.DiaxFuncGetMrxStatus = slot;
    // 9 is neither the slot's 7 nor an expected result, so an output nobody wrote would be
    // noticed.
    UINT32 state = 9, code = 9, codes = 9;
    EXPECT_EQ(DiaxGetMrxStatus(node_, &state, &code, &codes), HWX_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(codes, 0u);
  }
}

HWX_STATUS TdrNotImplemented(DIAX_ADAPTER_NODE*, CHAR*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

// The wrapper lowers the flag before it finds out that there is no test, so the flag comes back as
// 0 although nothing ran.
TEST_F(WrapperTest, TdrWithoutTheFamilysTestSaysSoAndLeavesTheStatusIdle) {
  ASSERT_NE(node_, nullptr);
  for (DIAX_FUNC_TEST_TDR slot : {DIAX_FUNC_TEST_TDR{nullptr}, TdrNotImplemented}) {
    node_->FunctionTable.DiaxFuncTestTdr = slot;
    DIAX_STOP_FLAG stop = 1;
    EXPECT_EQ(DiaxTestTdr(node_, nullptr, &stop), HWX_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(stop, 0u);
    EXPECT_EQ(node_->TestStatus, DIAX_TEST_STATUS_IDLE);
  }
  // One line for each pass of the loop. The fixture's constructor turned this message mask on, and
  // without it there would be nothing to compare.
  EXPECT_EQ(Messages(DIAX_DEBUG_MASK_TEST_FAILURE),
            "TDR not supported by this adapter\nTDR not supported by this adapter\n");
}

// ---------------------------------------------------------------------------
// Wrappers without a slot of their own.

HWX_STATUS fanAnswer = 0;
// The two slots take just the node, so their answers are set through globals before each case.
HWX_STATUS overheatingAnswer = 0;
HWX_STATUS Fan(DIAX_ADAPTER_NODE*) { return fanAnswer; }
HWX_STATUS Overheating(DIAX_ADAPTER_NODE*) { return overheatingAnswer; }

// A real fan failure wins, even when the overheating test fails as well. A missing or
// unimplemented test counts as no alarm, so with neither slot the result is success.
TEST_F(WrapperTest, HwAlarmIsTheFanFailureElseTheOverheatingAnswer) {
  ASSERT_NE(node_, nullptr);
  constexpr HWX_STATUS kFanFailed = 0xC86B8018;
  constexpr HWX_STATUS kOverheated = 0xC86B8019;
  const struct {
    const char* Name;
    DIAX_FUNCTION FanSlot, OverheatingSlot;
    HWX_STATUS FanAnswer, OverheatingAnswer, Result;
  } cases[] = {
      {"neither slot", nullptr, nullptr, 0, 0, HWX_STATUS_SUCCESS},
      {"a failed fan is the result", Fan, Overheating, kFanFailed, kOverheated, kFanFailed},
      {"no fan test, overheated", nullptr, Overheating, 0, kOverheated, kOverheated},
      {"fan passes, no overheating test", Fan, Overheating, 0, HWX_STATUS_NOT_IMPLEMENTED,
       HWX_STATUS_SUCCESS},
      {"fan not implemented, overheating passes", Fan, Overheating, HWX_STATUS_NOT_IMPLEMENTED, 0,
       HWX_STATUS_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    node_->FunctionTable.DiaxFuncTestFanFailure = c.FanSlot;
    node_->FunctionTable.DiaxFuncTestOverheatingAlarms = c.OverheatingSlot;
    fanAnswer = c.FanAnswer;
    overheatingAnswer = c.OverheatingAnswer;
    // With a failed fan and an overheated card the result is 0xC86B8018, the fan's code. With no
    // fan slot it is 0xC86B8019.
    EXPECT_EQ(DiaxTestHwAlarm(node_), c.Result);
  }
  EXPECT_EQ(DiaxTestHwAlarm(nullptr), HWX_STATUS_INVALID_PARAMETER);
}

struct StopAfter {
  DIAX_STOP_FLAG* flag;
};
// Runs as the timer's callback and ends the loop from outside, since the loop has no count to stop
// at.
void RaiseStop(void* context) { *static_cast<StopAfter*>(context)->flag = 1; }

TEST_F(WrapperTest, ResetLoopCountsResetsUntilTheTimerRaisesTheStopFlag) {
  ASSERT_NE(node_, nullptr);
  DIAX_STOP_FLAG stop = 1;  // lowered by the loop before it starts
  StopAfter stopper{&stop};
  const UINT32 period = 500;
  UINT32 id = 0;
  ASSERT_EQ(HwxRegisterTimerCallback(RaiseStop, &period, &stopper, &id), HWX_STATUS_SUCCESS);
  // A starting value of 99 shows that the loop counts from zero; otherwise the counter could not
  // equal the number of resets.
  UINT32 counter = 99;
  HWX_ADAPTER_HANDLE handle = node_->AdapterHandle;
  EXPECT_EQ(DiaxPerformResetLoop(&handle, &stop, &counter), HWX_STATUS_SUCCESS);
  // The callback writes through pointers to locals of this test, so it has to be unregistered
  // before they go out of scope.
  EXPECT_EQ(HwxUnregisterTimerCallback(id), HWX_STATUS_SUCCESS);
  EXPECT_EQ(stop, 1u);
  // More than one reset shows that the raised flag was lowered at the start and that the loop
  // repeated.
  EXPECT_GT(counter, 1u);
  EXPECT_EQ(counter, recorder.resets);

  EXPECT_EQ(DiaxPerformResetLoop(nullptr, &stop, &counter), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxPerformResetLoop(&handle, nullptr, &counter), HWX_STATUS_INVALID_PARAMETER);
}

std::vector<UINT32> supportedTests;
// Stands in for the family's list. It ignores the capacity it is given, and the lists used below
// hold two ids at most.
HWX_STATUS ListTests(DIAX_ADAPTER_NODE*, UINT32* count, UINT32* list) {
  std::copy(supportedTests.begin(), supportedTests.end(), list);
  *count = static_cast<UINT32>(supportedTests.size());
  return HWX_STATUS_SUCCESS;
}

// The front end asks the family for its test list only with the kernel
// driver.
class DriverMode {
 public:
  // The destructor clears the mode again, so later tests in the same process do not inherit it.
  DriverMode() { Global_OsVariables.JxDriverMode = 1; }
  ~DriverMode() { Global_OsVariables.JxDriverMode = 0; }
};

// PHY or transceiver as the preferred mode gives mode 1 without looking at the list, which is
// empty in those cases. Otherwise the list must contain test 5, which gives mode 0. With {1, 6}
// the slot is not called and the answer is not implemented.
TEST_F(WrapperTest, ExtendedLoopbackFollowsThePreferredModeThenTheMacTest) {
  ASSERT_NE(node_, nullptr);
  const DriverMode driver;
  Install<&Table::DiaxFuncPreconfiguredExtendedLoopbackTest>(node_->FunctionTable);
  node_->FunctionTable.DiaxFuncGetSupportedTests = ListTests;
  const struct {
    HWX_LOOPBACK_MODE Preferred;
    std::vector<UINT32> Tests;
    HWX_STATUS Result;
    std::uintptr_t Mode;  // what the slot receives; 9: not called
  } cases[] = {
      {HWX_LOOPBACK_MODE_PHY, {}, kFakeAnswer, 1},
      {HWX_LOOPBACK_MODE_TRANSCEIVER, {}, kFakeAnswer, 1},
      {HWX_LOOPBACK_MODE_MAC, {1, 5}, kFakeAnswer, 0},
      {HWX_LOOPBACK_MODE_NONE, {5}, kFakeAnswer, 0},
      {HWX_LOOPBACK_MODE_MAC, {1, 6}, HWX_STATUS_NOT_IMPLEMENTED, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "preferred " << c.Preferred);
    node_->PreferredLoopbackMode = c.Preferred;
    supportedTests = c.Tests;
    recorder.Clear();
    DIAX_STOP_FLAG stop = 0;
    EXPECT_EQ(DiaxPreconfiguredExtendedLoopbackTest(node_, &stop, nullptr), c.Result);
    // 9 is no real mode, so it can stand for a slot that was not called.
    const std::uintptr_t mode = recorder.calls.empty() ? 9 : recorder.calls[0].Arguments[0];
    EXPECT_EQ(mode, c.Mode);
  }
  EXPECT_EQ(DiaxPreconfiguredExtendedLoopbackTest(nullptr, nullptr, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(WrapperTest, MultiAdapterTrafficWithAnEmptyListSaysSo) {
  // The test depends on no earlier one having left adapters in the global list, so that is checked
  // first.
  ASSERT_EQ(Global_TxRxAdapterCount, 0u);
  DIAX_TXRX_PARAMETERS parameters{};
  // With an empty list the parameter block makes no difference: a NULL one gets the same status.
  for (DIAX_TXRX_PARAMETERS* block : {&parameters, static_cast<DIAX_TXRX_PARAMETERS*>(nullptr)}) {
    const HWX_STATUS status =
        DiaxTestMultipleAdapterTransmitAndReceive(block, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(status, 0xC86B600Eu);
    EXPECT_STREQ(HwxGetStatusCodeDescription(status), "Multi adapter tx/rx list is empty");
  }
}

UINT32 clearedStatistics = 0;
HWX_STATUS CountClears(HWX_ADAPTER_HANDLE) {
  ++clearedStatistics;
  return HWX_STATUS_SUCCESS;
}

TEST_F(WrapperTest, ClearingStatisticsZeroesTheNodesAndTheAdapters) {
  ASSERT_NE(node_, nullptr);
  _HwxHandleToStructurePtr(node_->AdapterHandle)->NdiFunctions.HwxFuncClearAdapterStatistics =
      CountClears;
  // Filled with a pattern first, so that the zeros found afterwards must have been written by the
  // call.
  std::memset(&node_->DiagsStats, 0xA5, sizeof node_->DiagsStats);
  clearedStatistics = 0;
  EXPECT_EQ(DiaxClearAdapterStatistics(node_), HWX_STATUS_SUCCESS);
  const DIAX_DIAGS_STATS zero{};
  EXPECT_EQ(std::memcmp(&node_->DiagsStats, &zero, sizeof zero), 0);
  // One call clears both sides: the node's own counters and, through the adapter's slot, those of
  // the adapter.
  EXPECT_EQ(clearedStatistics, 1u);
  EXPECT_EQ(DiaxClearAdapterStatistics(nullptr), HWX_STATUS_INVALID_PARAMETER);
}

BOOLEAN linkStopWasClear = FALSE;
// The flag is examined during the call, because the local one the wrapper supplies does not
// outlive it. The answer is 0x101, and its low byte, 1, must come out as TRUE.
HWX_STATUS FamilyLinkWait(DIAX_ADAPTER_NODE*, DIAX_STOP_FLAG* stop, UINT32, BOOLEAN) {
  linkStopWasClear = stop != nullptr && *stop == 0;
  return 0x100 | TRUE;  // only the low byte counts
}

TEST_F(WrapperTest, LinkPollUsesTheFamilysWaitWithALocalStopFlag) {
  ASSERT_NE(node_, nullptr);
  node_->FunctionTable.DiaxFuncPollForValidLinkState = FamilyLinkWait;
  EXPECT_EQ(DiaxPollForValidLinkState(node_, nullptr, 0), TRUE);
  EXPECT_TRUE(linkStopWasClear);
  // These two functions have no status to return, so a NULL node gives the plain negative answer:
  // FALSE here and a time of 0 below.
  EXPECT_EQ(DiaxPollForValidLinkState(nullptr, nullptr, 0), FALSE);
  EXPECT_EQ(DiaxTestTimeToLink(nullptr, nullptr, nullptr), 0u);
}

// For each function one argument at a time is NULL and the rest are valid, so each refusal can be
// traced to that argument. The cable diagnostics call takes no arguments and just answers not
// implemented.
TEST_F(WrapperTest, PassThroughsRefuseTheirNullArguments) {
  ASSERT_NE(node_, nullptr);
  const UINT8 destination[6] = {};
  DIAX_STOP_FLAG stop = 0;
  EXPECT_EQ(DiaxSendCommandPacket(nullptr, destination, 1, nullptr, 0),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxSendCommandPacket(node_, nullptr, 1, nullptr, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxPerformIeeeHssTest(nullptr, 1, 2, 3, &stop), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxPerformIeeeHssTest(node_, 1, 2, 3, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxPerformIeeeTest(nullptr, 1, &stop), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxPerformIeeeTest(node_, 1, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(DiaxGetCableDiagnostics(), HWX_STATUS_NOT_IMPLEMENTED);
}

// ---------------------------------------------------------------------------
// Test packets and the parameter block.

TEST_F(WrapperTest, BuildPacketCutsTheFrameToTheBuffer) {
  ASSERT_NE(node_, nullptr);
  ASSERT_EQ(_DiaxInitializePacketInfo(node_), HWX_STATUS_SUCCESS);  // the packet store
  DIAX_TXRX_PARAMETERS parameters{};
  // Asks for a frame larger than DIAX_FRAME_BUFFER_BYTES, so the builder has to cut it.
  parameters.PacketSize = 20000;
  constexpr UINT8 kGuard = 0xA5;
  // The 64 extra bytes behind the frame buffer hold the guard pattern. A frame that was not cut
  // would overwrite them and fail in the loop below.
  std::vector<UINT8> buffer(DIAX_FRAME_BUFFER_BYTES + 64, kGuard);
  EXPECT_EQ(DiaxBuildPacket(node_, &parameters, nullptr, 20000, nullptr, buffer.data()),
            DIAX_FRAME_BUFFER_BYTES);
  for (size_t i = DIAX_FRAME_BUFFER_BYTES; i < buffer.size(); ++i)
    ASSERT_EQ(buffer[i], kGuard) << i;

  // The result is a length, so a refusal is reported as 0 and not as a status.
  EXPECT_EQ(DiaxBuildPacket(nullptr, &parameters, nullptr, 0, nullptr, buffer.data()), 0u);
  EXPECT_EQ(DiaxBuildPacket(node_, nullptr, nullptr, 0, nullptr, buffer.data()), 0u);
  EXPECT_EQ(DiaxBuildPacket(node_, &parameters, nullptr, 0, nullptr, nullptr), 0u);
}

TEST_F(WrapperTest, SimplePacketTakesTheDestinationAsTwelveHexadecimalCharacters) {
  ASSERT_NE(node_, nullptr);
  ASSERT_EQ(_DiaxInitializePacketInfo(node_), HWX_STATUS_SUCCESS);  // the packet store
  std::vector<UINT8> buffer(DIAX_FRAME_BUFFER_BYTES);
  // A length of 100 means the packet was built as asked. Either letter case is accepted and NULL
  // is allowed, while 11 characters, 13 characters or a G among the twelve give 0.
  const struct {
    const CHAR* Destination;
    UINT16 Length;
  } cases[] = {
      {nullptr, 100},     {"001D5A123456", 100}, {"001d5a12345f", 100},
      {"001D5A12345", 0}, {"001D5A1234567", 0},  {"001D5A12345G", 0},
  };
  for (const auto& c : cases) {
    // A null pointer cannot be streamed as text, so the trace uses a word in its place.
    SCOPED_TRACE(c.Destination != nullptr ? c.Destination : "NULL");
    EXPECT_EQ(DiaxBuildSimplePacket(node_, c.Destination, 2, 0, 100, nullptr, 0, buffer.data()),
              c.Length);
  }
  EXPECT_EQ(DiaxBuildSimplePacket(nullptr, nullptr, 2, 0, 100, nullptr, 0, buffer.data()), 0u);
  EXPECT_EQ(DiaxBuildSimplePacket(node_, nullptr, 2, 0, 100, nullptr, 0, nullptr), 0u);
}

// Needs no card, so it is a plain test without the fixture.
TEST(TxrxParametersTest, AFreshBlockIsZeroWithTheDefaultsWhenAsked) {
  DIAX_TXRX_PARAMETERS zero{};
  for (BOOLEAN defaults : {FALSE, TRUE}) {
    DIAX_TXRX_PARAMETERS* block = DiaxAllocateTxrxParametersStructure(defaults);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->ClearStatsCounts, defaults);
    EXPECT_EQ(block->PacketFormat, defaults ? 0xFFFFFFFFFF020000u : 0u);
    // The two fields that carry defaults are set back to zero, and the whole block is then
    // compared with a zero one. This shows that the defaults touch no other field.
    block->ClearStatsCounts = FALSE;
    block->PacketFormat = 0;
    EXPECT_EQ(std::memcmp(block, &zero, sizeof zero), 0);
    // The block belongs to the caller once it is returned, so the test frees it with the library's
    // own function on each pass.
    _HwxFreeMemory(block, __FILE__, __LINE__);
  }
}

}  // namespace
}  // namespace wrappertest
