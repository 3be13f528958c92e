// The diagnostics front end: the entry points of the generic tests and the
// register scripts, over the engine, the generic tests and the IEEE modes.
#include "diax/diaxapi.h"

#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxfeature.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"
#include "ieee.h"

// ---------------------------------------------------------------------------
// Wrappers without a slot of their own.

HWX_STATUS DiaxGetCableDiagnostics() { return HWX_STATUS_NOT_IMPLEMENTED; }

// The fan check runs first, and a real fan failure ends the test before the overheating alarms are
// tried. HWX_STATUS_NOT_IMPLEMENTED from either check counts as a pass, so an adapter that has
// neither alarm answers HWX_STATUS_SUCCESS.
HWX_STATUS DiaxTestHwAlarm(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS fan = DiaxTestFanFailure(node);
  if (fan != HWX_STATUS_SUCCESS && fan != HWX_STATUS_NOT_IMPLEMENTED) return fan;
  const HWX_STATUS overheating = DiaxTestOverheatingAlarms(node);
  return overheating == HWX_STATUS_NOT_IMPLEMENTED ? HWX_STATUS_SUCCESS : overheating;
}

// Blocks the calling thread until somebody else sets *stopFlag to 1; other nonzero values do not
// end the loop. The flag is cleared on entry, so a stop has to be raised after the loop has begun.
// A reset in progress is finished before the flag is looked at again.
HWX_STATUS DiaxPerformResetLoop(HWX_ADAPTER_HANDLE* handle, DIAX_STOP_FLAG* stopFlag,
                                UINT32* counter) {
  if (handle == nullptr || stopFlag == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 resets = 0;
  *stopFlag = 0;
  if (counter != nullptr) *counter = 0;
  while (*stopFlag != 1) {
    HwxResetAdapter(*handle);
    // The counter is raised after the reset returns, so it reads 1 once the first reset is done
    // and can be polled while the loop runs. Without a counter no count is kept.
    if (counter != nullptr) *counter = ++resets;
  }
  return HWX_STATUS_SUCCESS;
}

// The unnamed value is ignored; it is there so that the signature fits the Preconfigured template,
// through which the dispatcher runs this as test 18.
HWX_STATUS DiaxPreconfiguredExtendedLoopbackTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                                 void* /*value*/) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_LOOPBACK_MODE preferred = node->PreferredLoopbackMode;
  if (preferred == HWX_LOOPBACK_MODE_PHY || preferred == HWX_LOOPBACK_MODE_TRANSCEIVER)
    return DiaxPreconfiguredExtendedPhyLoopbackTest(node, stopFlag);
  // Any other preference, including none, comes here: the MAC loopback runs only when the node
  // supports it. A PHY loopback is not tried as a second choice.
  if (DiaxIsTestSupported(node, DIAX_TEST_MAC_LOOPBACK))
    return DiaxPreconfiguredExtendedMacLoopbackTest(node, stopFlag);
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS DiaxSendCommandPacket(DIAX_ADAPTER_NODE* node, const UINT8* destination, UINT32 command,
                                 const void* data, UINT32 size) {
  if (node == nullptr || destination == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _DiaxSendCommandPacket(node, destination, command, data, size);
}

HWX_STATUS DiaxTestForSpanningTree(DIAX_ADAPTER_NODE* node, UINT32 milliseconds, BOOLEAN* found,
                                   DIAX_STOP_FLAG* stopFlag) {
  return _DiaxTestForSpanningTree(node, milliseconds, found, stopFlag);
}

// ---------------------------------------------------------------------------
// Register scripts and matrices.

namespace {

// Script files are read as root and drive register, EEPROM and flash writes.
constexpr UINT64 kScriptFileMaxBytes = 1024 * 1024;

// Parses the file into the node's script; parsed tells whether the parser
// ran (a file that could not be opened has no line to name).
HWX_STATUS ParseScriptFile(DIAX_ADAPTER_NODE* node, const CHAR* path, UINT32* line,
                           bool& parsed) {
  // Set before the first return, so that the caller can read it whatever the outcome.
  parsed = false;
  if (node == nullptr || path == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The file is opened before the old script is freed, so a path that cannot be opened, or is
  // refused by the size limit, leaves the node's earlier script in place.
  FILE* file = HwxOpenRegularFileForReading(path, kScriptFileMaxBytes);
  if (file == nullptr) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Cannot open script file '%s'\n", path);
    return _DiaxMakeCode(DIAX_SCRIPT_SYNTAX_ERROR);
  }
  // From here on the earlier script is gone, and a syntax error in the new file does not bring it
  // back.
  _DiaxFreeRegisterScriptStructure(node);
  // Means that the parser was started, not that it succeeded: it stays true when the parse fails,
  // which is when the line number is of use.
  parsed = true;
  const HWX_STATUS status = _DiaxParseOpenScriptFile(node, file, line);
  // The status is held in a local so that the file is closed after a failed parse as well as after
  // a good one.
  HwxCloseFile(file);
  return status;
}

}  // namespace

// The caller is not told whether the parser ran. When the file cannot be opened, *line is not
// written, so it should be preset if it is to be read after a failure.
HWX_STATUS DiaxParseScriptFile(DIAX_ADAPTER_NODE* node, const CHAR* path, UINT32* line) {
  bool parsed = false;
  return ParseScriptFile(node, path, line, parsed);
}

// Parses and then runs in one call. failedLine serves both steps: it takes the line of a syntax
// error from the parser, or goes on to the register test when the parse succeeded.
HWX_STATUS DiaxTestRegistersFromScriptFile(DIAX_ADAPTER_NODE* node, const CHAR* path,
                                           UINT32* failedOffset, UINT32* failedValue,
                                           UINT32* failedLine) {
  bool parsed = false;
  const HWX_STATUS status = ParseScriptFile(node, path, failedLine, parsed);
  if (status == HWX_STATUS_SUCCESS)
    return DiaxTestRegistersFromScriptStructure(node, failedOffset, failedValue, failedLine);
  // Without the parsed check this would print a line number that nobody had set, as happens when
  // the file could not be opened.
  if (parsed && failedLine != nullptr)
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Parsing register script file failed line %d\n", *failedLine);
  return status;
}

// Runs the script that the node already holds, so a parse must have filled it first.
// DiaxTestRegistersFromScriptFile ends here too.
HWX_STATUS DiaxTestRegistersFromScriptStructure(DIAX_ADAPTER_NODE* node, UINT32* failedOffset,
                                                UINT32* failedValue, UINT32* failedLine) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _DiaxTestRegistersFromScriptStructure(node, failedOffset, failedValue, failedLine);
}

HWX_STATUS DiaxTestAdapterRegistersWithMatrix(DIAX_ADAPTER_NODE* node,
                                              DIAX_REGISTER_MATRIX_ENTRY* rows, UINT32 rowCount,
                                              DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || rows == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Supplies a flag of its own when the caller gave none, so the engine gets a usable pointer. It
  // is a named local because that flag has to live until the call returns.
  const DiaxStopFlagOrLocal stop(stopFlag);
  return _DiaxGenericTestAdapterRegistersWithMatrix(node, rows, rowCount, stop.get());
}

HWX_STATUS DiaxTestDualAdapterSenderResponder(DIAX_ADAPTER_NODE* sender,
                                              DIAX_ADAPTER_NODE* responder,
                                              DIAX_TXRX_PARAMETERS* parameters,
                                              HWX_LINK_SETTINGS* settings, UINT32 userDataLength,
                                              void* userData, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxGenericTestDualAdapterSenderResponder(sender, responder, parameters, settings,
                                                    static_cast<UINT16>(userDataLength), userData,
                                                    stopFlag);
}

// The lanes belong to the node that the adapter names as its context.
HWX_STATUS DiaxSetIeeeHssLanes(HWX_ADAPTER_HANDLE handle, UINT32 request) {
  // The context is an untyped pointer and the cast checks nothing: the handle must be one whose
  // context was set to its DIAX_ADAPTER_NODE.
  return IeeeHssSetLanes(static_cast<DIAX_ADAPTER_NODE*>(HwxGetAdapterAppContext(handle)), request);
}
HWX_STATUS DiaxGetIeeeHssLanes(HWX_ADAPTER_HANDLE handle, UINT8* lanes) {
  return IeeeHssGetLanes(static_cast<DIAX_ADAPTER_NODE*>(HwxGetAdapterAppContext(handle)), lanes);
}

HWX_STATUS DiaxPerformIeeeHssTest(DIAX_ADAPTER_NODE* node, UINT32 testType, UINT32 value1,
                                  UINT32 value2, DIAX_STOP_FLAG* stopFlag) {
  // The stop flag is required here, unlike in the register matrix test, which makes a local one
  // when it is missing.
  if (node == nullptr || stopFlag == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return IeeeHssRunTest(node, testType, value1, value2, stopFlag);
}

HWX_STATUS DiaxPerformIeeeTest(DIAX_ADAPTER_NODE* node, UINT32 testType, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || stopFlag == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return IeeeRunTest(node, testType, stopFlag);
}

// The answer is a plain number and not a status, so a null node gives 0 instead of an error code.
UINT32 DiaxTestTimeToLink(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                          DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return 0;
  return _DiaxGenericTestTimeToLink(node, settings, stopFlag);
}

HWX_STATUS DiaxTestMultipleAdapterTransmitAndReceive(DIAX_TXRX_PARAMETERS* parameters,
                                                     HWX_LINK_SETTINGS* settings,
                                                     UINT16 userDataLength, void* userData,
                                                     DIAX_STOP_FLAG* stopFlag) {
  // The adapters come from a global list and not from the arguments, so it must be filled before
  // the call. It is checked first: an empty list answers DIAX_TXRX_LIST_EMPTY even when parameters
  // is null too.
  if (Global_TxRxAdapterCount == 0) return _DiaxMakeCode(DIAX_TXRX_LIST_EMPTY);
  if (parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _DiaxGenericTestMultipleAdapterTransmitAndReceive(parameters, settings, userDataLength,
                                                           userData, stopFlag);
}
