// The function table's wrappers: one rule of data each over the shared body.
#include "diax/diaxapi.h"

#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"

namespace {

using Table = DIAX_FUNCTION_TABLE;

constexpr UINT32 kStatus = DIAX_SLOT_STATUS;
constexpr UINT32 kTraced = DIAX_SLOT_TRACE;
// The flags are bits, so the rules below build their behaviour by joining them.
constexpr UINT32 kStatusTraced = DIAX_SLOT_STATUS | DIAX_SLOT_TRACE;
// The tests that need the adapter in a known state.
constexpr UINT32 kReadyTest = DIAX_SLOT_STATUS | DIAX_SLOT_RESET | DIAX_SLOT_NOT_READY;
// Numbers count the arguments handed to the slot after the node and stop flag, starting at 0. In
// DiaxGetTotalBytesReceived, argument 0 is therefore the bytes pointer.
constexpr UINT32 kArg0 = DiaxCheckedArgument(0);

// The three makers fill the rule by position: behaviour, checked arguments, test name, debug line,
// the line's mask and the reset line. Rules written out with braces must keep the same order.
constexpr DIAX_SLOT_RULE Plain(UINT32 checked = 0) {
  return {DIAX_SLOT_PLAIN, checked, nullptr, nullptr, 0, nullptr};
}
// A test name may be null, as in the rules that carry no trace flag.
constexpr DIAX_SLOT_RULE Named(UINT32 behaviour, const CHAR* testName, UINT32 checked = 0) {
  return {behaviour, checked, testName, nullptr, 0, nullptr};
}
constexpr DIAX_SLOT_RULE AfterLine(const CHAR* line, UINT32 mask, UINT32 checked = 0) {
  return {DIAX_SLOT_PLAIN, checked, nullptr, line, mask, nullptr};
}

constexpr DIAX_SLOT_RULE kPlain = Plain();
// Marks only argument 0. In DiaxGetCableQuality that is the quality pointer; the result pointer
// after it is not among the checked ones.
constexpr DIAX_SLOT_RULE kFirstChecked = Plain(kArg0);
// All three output pointers are marked, because DiaxGetMrxStatus may write through them itself
// after the call.
constexpr DIAX_SLOT_RULE kMrxStatus =
    Plain(kArg0 | DiaxCheckedArgument(1) | DiaxCheckedArgument(2));
// The slot gets the mode before the caller's stop flag, which must be given
// and not yet raised.
constexpr DIAX_SLOT_RULE kExtendedLoopback{
    DIAX_SLOT_REFUSE_RAISED_STOP, DiaxCheckedArgument(1), nullptr, nullptr, 0, nullptr};
// The same behaviour as the extended loopback, but the stop flag is the only argument of this
// slot, so it is number 0 here instead of 1.
constexpr DIAX_SLOT_RULE kRxFilter{
    DIAX_SLOT_REFUSE_RAISED_STOP, kArg0, nullptr, nullptr, 0, nullptr};
// Argument 1 is the stop flag; the link settings, argument 0, are not marked as checked.
constexpr DIAX_SLOT_RULE kEee = Plain(DiaxCheckedArgument(1));
// Used for both configuring and cleaning up the filters, so the same line belongs to both
// operations.
constexpr DIAX_SLOT_RULE kTunnelFilters =
    AfterLine("\nSetting device filters for cloud traffic\n", DIAX_DEBUG_MASK_TEST_ENTRY);
constexpr DIAX_SLOT_RULE kPushMode = AfterLine("DiaxTestPushMode\n", DIAX_DEBUG_MASK_TEST, kArg0);

constexpr DIAX_SLOT_RULE kFlashSecurity = Named(kStatusTraced, "Flash Security");
// Traced but without DIAX_SLOT_STATUS, as is the firmware interface test below, unlike the flash
// security and interrupt rules around them.
constexpr DIAX_SLOT_RULE kMrx = Named(kTraced, "MRX");
constexpr DIAX_SLOT_RULE kFirmwareInterface = Named(kTraced, "Firmware Interface");
constexpr DIAX_SLOT_RULE kMsiXInterrupt = Named(kStatusTraced, "MSI-X Interrupt");
constexpr DIAX_SLOT_RULE kInterrupt = Named(kStatusTraced, "Interrupt");
constexpr DIAX_SLOT_RULE kExternalLoopback =
    Named(kStatusTraced | DIAX_SLOT_CLEAR_STATISTICS, "External Loopback");
// Joins status, reset, not-ready and trace. The FIFO rule has the same four plus the stop flag.
constexpr DIAX_SLOT_RULE kEeprom = Named(kReadyTest | kTraced, "EEPROM");
constexpr DIAX_SLOT_RULE kShadowRam = Named(kReadyTest | kTraced, "Shadow RAM");
constexpr DIAX_SLOT_RULE kFifo = Named(kReadyTest | DIAX_SLOT_STOP | kTraced, "FIFO");
// Written out with braces because it is the one rule here that carries a reset line, the sixth
// field, which the makers leave null.
constexpr DIAX_SLOT_RULE kRegisters{kReadyTest | DIAX_SLOT_STOP | kTraced,
                                    0,
                                    "Register",
                                    nullptr,
                                    0,
                                    "Resetting adapter to put it into a known state\n"};
constexpr DIAX_SLOT_RULE kModem = Named(kReadyTest | DIAX_SLOT_STOP, nullptr);
constexpr DIAX_SLOT_RULE kIpSecurity = Named(kReadyTest | DIAX_SLOT_STOP, nullptr);
// The four Qav rules differ only in their name. They are separate because the wrappers share one
// slot, and the rule is a template argument fixed for each wrapper.
constexpr DIAX_SLOT_RULE kQavBandwidth1Q = Named(kReadyTest | kTraced, "QAV-SR for 1 queue");
constexpr DIAX_SLOT_RULE kQavBandwidth2Q = Named(kReadyTest | kTraced, "QAV-SR for 2 queues");
constexpr DIAX_SLOT_RULE kQavPriority = Named(kReadyTest | kTraced, "QAV Priority");
constexpr DIAX_SLOT_RULE kQavFetchConst = Named(kReadyTest | kTraced, "QAV Constant Fetch Time");
// Takes DIAX_SLOT_RESET_REFUSES where the ready tests take DIAX_SLOT_NOT_READY, so it cannot be
// built from kReadyTest.
constexpr DIAX_SLOT_RULE kDmac =
    Named(kStatusTraced | DIAX_SLOT_RESET | DIAX_SLOT_RESET_REFUSES, "DMA Coalescing");
// The reset's answer is not looked at.
constexpr DIAX_SLOT_RULE kPacketMemory = Named(DIAX_SLOT_RESET, nullptr);
// Resets and watches the stop flag, but has neither the not-ready flag nor the trace flag.
constexpr DIAX_SLOT_RULE kTdr = Named(kStatus | DIAX_SLOT_RESET | DIAX_SLOT_STOP, nullptr);

// The Qav tests' ids, which the one slot receives first.
constexpr UINT32 kQavBandwidth1QTest = 51;
constexpr UINT32 kQavBandwidth2QTest = 52;
constexpr UINT32 kQavPriorityTest = 53;
constexpr UINT32 kQavFetchConstTest = 54;

}  // namespace

// The value pointer is not marked as checked by kPlain and goes on to the slot as given.
HWX_STATUS DiaxCalculateCurrentWireSpeed(DIAX_ADAPTER_NODE* node, void* value) {
  return _DiaxCallSlot<&Table::DiaxFuncCalculateCurrentWireSpeed, kPlain>(node, nullptr, value);
}
HWX_STATUS DiaxGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  return _DiaxCallSlot<&Table::DiaxFuncGetTotalBytesReceived, kFirstChecked>(node, nullptr, bytes);
}
HWX_STATUS DiaxGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  return _DiaxCallSlot<&Table::DiaxFuncGetTotalBytesTransmitted, kFirstChecked>(node, nullptr,
                                                                                bytes);
}
// The stop flag is passed twice: first for the shared body, whose rule refuses a raised one, then
// as the slot's last argument, so the family can watch it while the test runs.
HWX_STATUS DiaxPreconfiguredExtendedMacLoopbackTest(DIAX_ADAPTER_NODE* node,
                                                    DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncPreconfiguredExtendedLoopbackTest, kExtendedLoopback>(
      node, stopFlag, DIAX_PRECONFIGURED_MAC_LOOPBACK, stopFlag);
}
HWX_STATUS DiaxPreconfiguredExtendedPhyLoopbackTest(DIAX_ADAPTER_NODE* node,
                                                    DIAX_STOP_FLAG* stopFlag) {
  // The same slot and rule as the MAC variant; only the mode, argument 0, tells the family which
  // loopback to run.
  return _DiaxCallSlot<&Table::DiaxFuncPreconfiguredExtendedLoopbackTest, kExtendedLoopback>(
      node, stopFlag, DIAX_PRECONFIGURED_PHY_LOOPBACK, stopFlag);
}
BOOLEAN DiaxIsDesSupported(DIAX_ADAPTER_NODE* node, UINT32 cipherType) {
  // Answers a yes or no instead of a status, so it does not use the shared body and makes its own
  // checks. A null node or a family without the slot counts as not supported.
  if (node == nullptr || node->FunctionTable.DiaxFuncIsDesSupported == nullptr) return FALSE;
  return node->FunctionTable.DiaxFuncIsDesSupported(node, cipherType);
}
HWX_STATUS DiaxGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                               DIAX_CABLE_RESULT* result) {
  return _DiaxCallSlot<&Table::DiaxFuncGetCableQuality, kFirstChecked>(node, nullptr, quality,
                                                                       result);
}
HWX_STATUS DiaxGetMrxStatus(DIAX_ADAPTER_NODE* node, UINT32* state, UINT32* code,
                            UINT32* firmwareCodes) {
  // On any status other than not implemented, the three outputs are left as the call left them;
  // the defaults below cover only that one case.
  const HWX_STATUS status = _DiaxCallSlot<&Table::DiaxFuncGetMrxStatus, kMrxStatus>(
      node, nullptr, state, code, firmwareCodes);
  if (status == HWX_STATUS_NOT_IMPLEMENTED) {
    // Without the family's engine: not running, and no firmware codes.
    *state = 0;
    *code = 1;
    *firmwareCodes = 0;
  }
  return status;
}
HWX_STATUS DiaxTestTripgateFilter(DIAX_ADAPTER_NODE* node, void* value) {
  return _DiaxCallSlot<&Table::DiaxFuncTestTripgateFilter, kPlain>(node, nullptr, value);
}
HWX_STATUS DiaxGetIeeeStats(DIAX_ADAPTER_NODE* node, DIAX_IEEE_STATS* stats) {
  return _DiaxCallSlot<&Table::DiaxFuncGetIeeeStats, kFirstChecked>(node, nullptr, stats);
}
// Both arguments are plain values, so the rule has no pointer to mark.
HWX_STATUS DiaxSetMacAddressPacketClassification(DIAX_ADAPTER_NODE* node, UINT32 classification,
                                                 BOOLEAN enable) {
  return _DiaxCallSlot<&Table::DiaxFuncSetMacAddressPacketClassification, kPlain>(
      node, nullptr, classification, enable);
}
HWX_STATUS DiaxTestPhyPowerDown(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestPhyPowerDown, kPlain>(node, nullptr);
}
HWX_STATUS DiaxTestLinkDisconnect(DIAX_ADAPTER_NODE* node, BOOLEAN prepare, void* value) {
  return _DiaxCallSlot<&Table::DiaxFuncTestLinkDisconnect, kPlain>(node, nullptr, prepare, value);
}
HWX_STATUS DiaxTestIov(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  // Here the stop flag is the slot's argument 0, so kFirstChecked applies to the flag itself. The
  // rule has no stop behaviour of its own.
  return _DiaxCallSlot<&Table::DiaxFuncTestIov, kFirstChecked>(node, stopFlag, stopFlag);
}
HWX_STATUS DiaxPreconfiguredRxFilterTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncPreconfiguredRxFilterTest, kRxFilter>(node, stopFlag,
                                                                             stopFlag);
}
HWX_STATUS DiaxTestFanFailure(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestFanFailure, kPlain>(node, nullptr);
}
HWX_STATUS DiaxCheckHwAlarm(DIAX_ADAPTER_NODE* node, void* value) {
  return _DiaxCallSlot<&Table::DiaxFuncCheckHwAlarm, kPlain>(node, nullptr, value);
}
HWX_STATUS DiaxTestOverheatingAlarms(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestOverheatingAlarms, kPlain>(node, nullptr);
}
HWX_STATUS DiaxTestEee(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                       DIAX_STOP_FLAG* stopFlag) {
  // The slot gets the settings before the stop flag, which is why kEee marks argument 1.
  return _DiaxCallSlot<&Table::DiaxFuncTestEee, kEee>(node, stopFlag, settings, stopFlag);
}
HWX_STATUS DiaxPreconfiguredPeBasicTest(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncPreconfiguredPeBasicTest, kPlain>(node, nullptr);
}
HWX_STATUS DiaxTestAutoload(DIAX_ADAPTER_NODE* node, void* value) {
  return _DiaxCallSlot<&Table::DiaxFuncTestAutoload, kPlain>(node, nullptr, value);
}
HWX_STATUS DiaxPreconfiguredIwarpLoopbackTest(DIAX_ADAPTER_NODE* node, void* value) {
  return _DiaxCallSlot<&Table::DiaxFuncPreconfiguredIwarpLoopbackTest, kPlain>(node, nullptr,
                                                                               value);
}
HWX_STATUS DiaxConfigureFiltersForTunneledPackets(DIAX_ADAPTER_NODE* node, UINT32 tunnelType,
                                                  DIAX_TXRX_PARAMETERS* parameters) {
  // The tunnel type and parameter block have the same order here and in the clean-up call, so a
  // caller can pass the same pair to both.
  return _DiaxCallSlot<&Table::DiaxFuncConfigureFiltersForTunneledPackets, kTunnelFilters>(
      node, nullptr, tunnelType, parameters);
}
HWX_STATUS DiaxCleanUpFiltersForTunneledPackets(DIAX_ADAPTER_NODE* node, UINT32 tunnelType,
                                                DIAX_TXRX_PARAMETERS* parameters) {
  return _DiaxCallSlot<&Table::DiaxFuncCleanUpFiltersForTunneledPackets, kTunnelFilters>(
      node, nullptr, tunnelType, parameters);
}
HWX_STATUS DiaxTestPushMode(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncTestPushMode, kPushMode>(node, stopFlag, stopFlag);
}
HWX_STATUS DiaxGetBasicHwStats(DIAX_ADAPTER_NODE* node, DIAX_BASIC_HW_STATS* stats) {
  // Tested here and not by the rule, because a null node or block answers with a status code of
  // its own. That leaves nothing to mark, so kPlain is enough.
  if (node == nullptr || stats == nullptr) return HWX_STATUS_STATUS_NOT_SET;
  return _DiaxCallSlot<&Table::DiaxFuncGetBasicHwStats, kPlain>(node, nullptr, stats);
}
HWX_STATUS DiaxTestFlashSecurity(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestFlashSecurity, kFlashSecurity>(node, nullptr);
}
HWX_STATUS DiaxTestMrx(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestMrx, kMrx>(node, nullptr);
}
HWX_STATUS DiaxTestFirmwareInterface(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestFirmwareInterface, kFirmwareInterface>(node, nullptr);
}
HWX_STATUS DiaxTestAdapterMsiXInterrupt(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestAdapterMsiXInterrupt, kMsiXInterrupt>(node, nullptr);
}
HWX_STATUS DiaxTestAdapterInterrupt(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestAdapterInterrupt, kInterrupt>(node, nullptr);
}
HWX_STATUS DiaxTestExternalLoopback(DIAX_ADAPTER_NODE* node,
                                    DIAX_EXTERNAL_LOOPBACK_REQUEST* request, CHAR* message,
                                    DIAX_STOP_FLAG* stopFlag) {
  // Gives the slot a usable flag when the caller passes none. The object has to live until the
  // call returns, as the slot holds the pointer from get() while the test runs.
  const DiaxStopFlagOrLocal stop(stopFlag);
  // The shared body gets a null stop flag, since the external loopback rule has no stop behaviour;
  // the flag goes to the slot alone.
  return _DiaxCallSlot<&Table::DiaxFuncTestExternalLoopback, kExternalLoopback>(
      node, nullptr, request, message, stop.get());
}
HWX_STATUS DiaxTestEeprom(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestEeprom, kEeprom>(node, nullptr);
}
HWX_STATUS DiaxTestShadowRam(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestShadowRam, kShadowRam>(node, nullptr);
}
HWX_STATUS DiaxTestFifo(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  // Passed to the shared body as well, because kFifo includes DIAX_SLOT_STOP.
  return _DiaxCallSlot<&Table::DiaxFuncTestFifo, kFifo>(node, stopFlag, stopFlag);
}
HWX_STATUS DiaxTestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                    DIAX_STOP_FLAG* stopFlag) {
  // The failing register is reported through argument 0. No argument is marked as checked in
  // kRegisters, so the pointer reaches the slot as given.
  return _DiaxCallSlot<&Table::DiaxFuncTestAdapterRegisters, kRegisters>(node, stopFlag,
                                                                         failedRegister, stopFlag);
}
HWX_STATUS DiaxTestForModem(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  // This slot takes nothing but the node, so the stop flag serves only the shared body.
  return _DiaxCallSlot<&Table::DiaxFuncTestForModem, kModem>(node, stopFlag);
}
HWX_STATUS DiaxTestIPSecurity(DIAX_ADAPTER_NODE* node, void* parameters, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncTestIPSecurity, kIpSecurity>(node, stopFlag, parameters,
                                                                    stopFlag);
}
HWX_STATUS DiaxTestQavBandwidth1Q(DIAX_ADAPTER_NODE* node, void* value, DIAX_STOP_FLAG* stopFlag) {
  // The id comes first and selects the test within the shared engine slot, so the id and the
  // rule's name must be changed together. The stop flag goes to the slot only; the Qav rules have
  // no stop behaviour.
  return _DiaxCallSlot<&Table::DiaxFuncQavTestsEngine, kQavBandwidth1Q>(
      node, nullptr, kQavBandwidth1QTest, value, stopFlag);
}
HWX_STATUS DiaxTestQavBandwidth2Q(DIAX_ADAPTER_NODE* node, void* value, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncQavTestsEngine, kQavBandwidth2Q>(
      node, nullptr, kQavBandwidth2QTest, value, stopFlag);
}
HWX_STATUS DiaxTestQavPriority(DIAX_ADAPTER_NODE* node, void* value, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncQavTestsEngine, kQavPriority>(
      node, nullptr, kQavPriorityTest, value, stopFlag);
}
HWX_STATUS DiaxTestQavFetchConst(DIAX_ADAPTER_NODE* node, void* value, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncQavTestsEngine, kQavFetchConst>(
      node, nullptr, kQavFetchConstTest, value, stopFlag);
}
HWX_STATUS DiaxTestDmac(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestDmac, kDmac>(node, nullptr);
}
HWX_STATUS DiaxTestMemoryShorts(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  // As in the external loopback test, a caller may leave out the stop flag. The ECC test below
  // does the same and shares the kPacketMemory rule.
  const DiaxStopFlagOrLocal stop(stopFlag);
  return _DiaxCallSlot<&Table::DiaxFuncTestMemoryShorts, kPacketMemory>(node, nullptr, stop.get());
}
HWX_STATUS DiaxTestEcc(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  const DiaxStopFlagOrLocal stop(stopFlag);
  return _DiaxCallSlot<&Table::DiaxFuncTestEcc, kPacketMemory>(node, nullptr, stop.get());
}
HWX_STATUS DiaxTestTdr(DIAX_ADAPTER_NODE* node, CHAR* message, DIAX_STOP_FLAG* stopFlag) {
  // The message buffer is handed on as given, as kTdr marks no argument.
  const HWX_STATUS status =
      _DiaxCallSlot<&Table::DiaxFuncTestTdr, kTdr>(node, stopFlag, message, stopFlag);
  // Adds a debug line for a family without this slot, then returns the status unchanged, so the
  // caller can still tell a missing test from a failed one.
  if (status == HWX_STATUS_NOT_IMPLEMENTED)
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "TDR not supported by this adapter\n");
  return status;
}
