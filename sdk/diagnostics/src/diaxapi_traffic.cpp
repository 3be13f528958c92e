// The loopback and traffic test entries: each readies the adapter as its
// test needs and calls one slot of the node's function table (or a body of
// the test engine).
#include <array>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"

namespace {

using Table = DIAX_FUNCTION_TABLE;

// Clears a stop request left over from an earlier run, so it has to come before the slot starts. A
// NULL flag is accepted because several entries take the flag as optional.
void ResetStopFlag(DIAX_STOP_FLAG* stopFlag) {
  if (stopFlag != nullptr) *stopFlag = 0;
}

// The selection is made on the adapter's handle, so it has to be in place before a slot runs.
// RunLoopbackSlot makes it after its own reset, not before.
void SetQueues(DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS& parameters) {
  HwxSetCurrentTxQueue(node->AdapterHandle, parameters.TxQueueNumber);
  HwxSetCurrentRxQueue(node->AdapterHandle, parameters.RxQueueNumber);
}

// Holds the node's test status at 1 for its lifetime.
class RunningTest {
 public:
  // The node is written without a check, so a caller has to rule out NULL before it creates the
  // guard.
  explicit RunningTest(DIAX_ADAPTER_NODE* node) : node_(node) {
    node_->TestStatus = DIAX_TEST_STATUS_RUNNING;
  }
  // Writes idle rather than the status found at construction. Guards on one node must therefore
  // not be nested: the inner one would mark the node idle while the outer test still runs.
  ~RunningTest() { node_->TestStatus = DIAX_TEST_STATUS_IDLE; }
  // A copy's destructor would set the node to idle while the first guard still stands for a
  // running test.
  RunningTest(const RunningTest&) = delete;
  RunningTest& operator=(const RunningTest&) = delete;

 private:
  // Borrowed, not owned; the node has to outlive the guard.
  DIAX_ADAPTER_NODE* node_;
};

// Calls the slot with the node and args under test status 1; an empty slot
// answers HWX_STATUS_NOT_IMPLEMENTED.
template <auto Slot, typename... Args>
HWX_STATUS CallWithStatus(DIAX_ADAPTER_NODE* node, Args... args) {
  // The guard is created ahead of the slot call and destroyed after the answer has been computed,
  // so the status covers the slot's whole run and falls back to idle on either answer.
  const RunningTest running(node);
  // The slot is a pointer to member fixed at compile time, while the argument types are deduced
  // from the call. A wrong argument list for a slot therefore fails to compile instead of failing
  // at run time.
  const auto slot = node->FunctionTable.*Slot;
  return slot != nullptr ? slot(node, args...) : HWX_STATUS_NOT_IMPLEMENTED;
}

// ---------------------------------------------------------------------------
// Loopback tests: one body, the entries' differences as rows.

// Calls an entry's slot: the block, the settings, the count, the value and
// the stop flag.
typedef HWX_STATUS (*LOOPBACK_CALL)(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 count, void* value,
                                    DIAX_STOP_FLAG* stopFlag);

// Each instantiation is a plain function with the LOOPBACK_CALL signature, which is what lets a
// constexpr row hold it. The node's table is read at call time, so one row serves nodes whose
// tables differ.
template <auto Slot>
HWX_STATUS CallLoopbackSlot(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                            HWX_LINK_SETTINGS* settings, UINT16 count, void* value,
                            DIAX_STOP_FLAG* stopFlag) {
  const DIAX_FUNC_LOOPBACK slot = node->FunctionTable.*Slot;
  // An empty slot is an ordinary answer here, not an error in the call. It reaches the ending line
  // like any other status.
  if (slot == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
  return slot(node, parameters, settings, count, value, stopFlag);
}

// Slot 16 in the settings' loopback mode, or the node's preferred one.
HWX_STATUS CallModeLoopbackSlot(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                HWX_LINK_SETTINGS* settings, UINT16 count, void* value,
                                DIAX_STOP_FLAG* stopFlag) {
  // This slot takes a loopback mode as an extra last argument, so it cannot go through
  // CallLoopbackSlot and has its own adapter to the LOOPBACK_CALL signature.
  const DIAX_FUNC_TEST_LOOPBACK slot = node->FunctionTable.DiaxFuncTestLoopback;
  if (slot == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
  // The caller's settings win even if their mode differs from the node's preference. The
  // preconfigured tests pass NULL settings and so run in PreferredLoopbackMode.
  const HWX_LOOPBACK_MODE mode =
      settings != nullptr ? settings->LoopbackMode : node->PreferredLoopbackMode;
  return slot(node, parameters, settings, count, value, stopFlag, mode);
}

// One row per loopback entry. RunLoopback and RunLoopbackSlot read the row and skip each line
// whose pointer is NULL, so a new loopback test needs a row and a thin entry, not another body.
struct LoopbackEntry {
  // Called without a NULL check, so each row has to supply it. An absent slot is dealt with inside
  // the function it points to.
  LOOPBACK_CALL Call;
  const CHAR* BeginLine;    // mask 0x100000, or NULL
  // Put in front of " Test ending returning", so it must not hold the word Test itself: "MAC
  // Loopback" prints as "MAC Loopback Test ending returning ...".
  const CHAR* EndName;      // the ending line's test name, or NULL for none
  const CHAR* InvalidLine;  // a NULL node's line (mask 0x10000), or NULL
  const CHAR* CallingLine;  // before the slot (mask 0x10000), or NULL
};

constexpr LoopbackEntry kMacLoopback{CallLoopbackSlot<&Table::DiaxFuncTestMacLoopback>,
                                     "\nMAC Loopback Test Beginning\n", "MAC Loopback", nullptr,
                                     nullptr};
constexpr LoopbackEntry kPhyLoopback{CallLoopbackSlot<&Table::DiaxFuncTestPhyLoopback>,
                                     "\nPHY Loopback Test Beginning\n", "PHY Loopback", nullptr,
                                     nullptr};
constexpr LoopbackEntry kPcsPhyLoopback{CallLoopbackSlot<&Table::DiaxFuncTestPcsPhyLoopback>,
                                        "\nPCS PHY Loopback Test Beginning\n", "PCS PHY Loopback",
                                        nullptr, nullptr};
constexpr LoopbackEntry kSwitchLoopback{CallLoopbackSlot<&Table::DiaxFuncTestSwitchLoopback>,
                                        "\nSwitch Loopback Test Beginning\n", "Switch Loopback",
                                        nullptr, nullptr};
// The reverse of the rows above: no beginning or ending line, but a line for a NULL node and one
// just before the slot call, both under the entry mask.
constexpr LoopbackEntry kTcvrLoopback{CallLoopbackSlot<&Table::DiaxFuncTestTcvrLoopback>, nullptr,
                                      nullptr, "DiaxTestTcvrLoopback Adapter node is invalid\n",
                                      "Calling DiaxFuncTestTcvrLoopback\n"};
// The mode is chosen at run time, so this row uses CallModeLoopbackSlot and has an ending line
// that names no particular loopback.
constexpr LoopbackEntry kModeLoopback{CallModeLoopbackSlot, nullptr, "Loopback", nullptr, nullptr};

// The slot's run on a readied adapter (steps 3 to 7).
HWX_STATUS RunLoopbackSlot(DIAX_ADAPTER_NODE* node, const LoopbackEntry& entry,
                           HWX_LINK_SETTINGS* settings, UINT16 count, void* value,
                           DIAX_STOP_FLAG* stopFlag, DIAX_TXRX_PARAMETERS& parameters) {
  // The reset comes before the queue selection and the clearing of statistics, so that neither is
  // done on an adapter that is about to be reset. A caller that has prepared the adapter itself
  // sets DontResetAdapter to keep that work.
  if (!parameters.DontResetAdapter) HwxResetAdapter(node->AdapterHandle);
  SetQueues(node, parameters);
  // Created after the reset, so the node reads as running during the clearing of statistics and
  // the slot, and as idle while the adapter is being reset.
  const RunningTest running(node);
  if (parameters.ClearStatsCounts) DiaxClearAdapterStatistics(node);
  if (entry.CallingLine != nullptr)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "%s", entry.CallingLine);
  // The slot gets the address of the entry's own copy of the parameters. Changes it makes there
  // are seen by the check below but do not reach the entry's caller.
  const HWX_STATUS status = entry.Call(node, &parameters, settings, count, value, stopFlag);
  // Frames that failed validation turn a pass into the warning; a failure
  // stays the answer.
  if (status == HWX_STATUS_SUCCESS && parameters.VerifyReceiveData &&
      node->DiagsStats.PacketsFailedValidation != 0)
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  return status;
}

// The common body of the six loopback entries. The parameters arrive by reference to the entry's
// by-value copy, so nothing done to them here outlives the call.
HWX_STATUS RunLoopback(DIAX_ADAPTER_NODE* node, const LoopbackEntry& entry,
                       HWX_LINK_SETTINGS* settings, UINT16 count, void* value,
                       DIAX_STOP_FLAG* stopFlag, DIAX_TXRX_PARAMETERS& parameters) {
  if (entry.BeginLine != nullptr) HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", entry.BeginLine);
  // Done before the node is looked at, so the flag is cleared even when the call is then refused
  // for a NULL node.
  ResetStopFlag(stopFlag);
  // This is the answer for a NULL node. It is held rather than returned at once so that the ending
  // line below still reports the refusal.
  HWX_STATUS status = HWX_STATUS_INVALID_PARAMETER;
  if (node != nullptr)
    status = RunLoopbackSlot(node, entry, settings, count, value, stopFlag, parameters);
  else if (entry.InvalidLine != nullptr)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "%s", entry.InvalidLine);
  // Printed for passes, failures and a NULL node alike, and after the guard in RunLoopbackSlot has
  // gone, so the node is already idle when the line appears.
  if (entry.EndName != nullptr)
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s Test ending returning %08x - %s\n", entry.EndName,
                        status, _DiaxDescriptionOf(status));
  return status;
}

// ---------------------------------------------------------------------------
// The library's own loopback preset.

constexpr DIAX_TXRX_PARAMETERS MakeLoopbackPreset() {
  // Value initialisation zeroes whatever is not set below. DontResetAdapter thus stays FALSE, so a
  // run with the plain preset resets the adapter, and both queue numbers stay 0.
  DIAX_TXRX_PARAMETERS preset{};
  preset.PacketsToSend = 50000;
  preset.PacketSize = 1008;
  // The bounds for random sizes, with GenerateRandomPacketSize set below: 100 to 1024. The TSO
  // test replaces both bounds in its own copy.
  preset.MinRandomPacketSize = 100;
  preset.MaxRandomPacketSize = 1024;
  preset.HwStatErrorThreshold = 1;
  // The low 16 bits, which SendsUserData reads as the payload pattern, are 1 and not the 3 that
  // stands for the caller's data. That fits the NULL value and count of 0 that the preconfigured
  // tests pass.
  preset.PacketFormat = 0xFFFFFFFFFF020001;
  preset.PacketVerifyPercentage = 100;
  preset.ClearStatsCounts = TRUE;
  preset.StopOnDescWbError = TRUE;
  preset.ConfirmEveryTransmit = TRUE;
  preset.ContinueOnMissingPacket = TRUE;
  preset.GenerateRandomPacketData = TRUE;
  preset.GenerateRandomPayloadData = TRUE;
  preset.GenerateRandomPacketSize = TRUE;
  preset.StopOnHwStatError = TRUE;
  preset.VerifyReceiveData = TRUE;
  return preset;
}
// Built at compile time and passed by value to the entries, so a slot that alters its block cannot
// alter the preset for the next test.
constexpr DIAX_TXRX_PARAMETERS kLoopbackPreset = MakeLoopbackPreset();

// The TSO loopback: TCP frames of random size up to the adapter's largest,
// on an adapter that the test has reset itself.
constexpr UINT64 kTsoPacketFormat = 0xFFFFFFFFFF060001;
constexpr UINT32 kTsoMinimumPacketSize = 64;

// The preconfigured tests need a real flag and refuse to start when it is already 1. The check has
// to come before the loopback entries, since these clear the flag and would lose a stop raised
// earlier. The order of the conditions keeps a NULL flag from being read.
bool MayStartPreconfigured(const DIAX_ADAPTER_NODE* node, const DIAX_STOP_FLAG* stopFlag) {
  return node != nullptr && stopFlag != nullptr && *stopFlag != 1;
}

// The family's own preconfigured loopback (slot 46); HWX_STATUS_NOT_IMPLEMENTED when it has
// none.
HWX_STATUS FamilyPreconfiguredLoopback(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                       DIAX_STOP_FLAG* stopFlag) {
  const DIAX_FUNC_PRECONFIGURED_LOOPBACK slot =
      node->FunctionTable.DiaxFuncPreconfiguredLoopbackTest;
  // A slot that is present may also answer HWX_STATUS_NOT_IMPLEMENTED. The callers treat that like
  // an empty slot and go on to the generic test, so a family can support one mode and decline
  // another.
  return slot != nullptr ? slot(node, mode, stopFlag) : HWX_STATUS_NOT_IMPLEMENTED;
}

// Passes the text as an argument to "%s", so a percent sign in a line would not be taken as a
// format.
void GenericLine(const CHAR* line) { HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", line); }

}  // namespace

// ---------------------------------------------------------------------------
// Loopback entries.

HWX_STATUS DiaxTestLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings, UINT16 count,
                            void* value, DIAX_STOP_FLAG* stopFlag,
                            DIAX_TXRX_PARAMETERS parameters) {
  return RunLoopback(node, kModeLoopback, settings, count, value, stopFlag, parameters);
}
HWX_STATUS DiaxTestMacLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings, UINT16 count,
                               void* value, DIAX_STOP_FLAG* stopFlag,
                               DIAX_TXRX_PARAMETERS parameters) {
  return RunLoopback(node, kMacLoopback, settings, count, value, stopFlag, parameters);
}
HWX_STATUS DiaxTestPhyLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings, UINT16 count,
                               void* value, DIAX_STOP_FLAG* stopFlag,
                               DIAX_TXRX_PARAMETERS parameters) {
  return RunLoopback(node, kPhyLoopback, settings, count, value, stopFlag, parameters);
}
HWX_STATUS DiaxTestPcsPhyLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                  UINT16 count, void* value, DIAX_STOP_FLAG* stopFlag,
                                  DIAX_TXRX_PARAMETERS parameters) {
  return RunLoopback(node, kPcsPhyLoopback, settings, count, value, stopFlag, parameters);
}
HWX_STATUS DiaxTestSwitchLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                  UINT16 count, void* value, DIAX_STOP_FLAG* stopFlag,
                                  DIAX_TXRX_PARAMETERS parameters) {
  return RunLoopback(node, kSwitchLoopback, settings, count, value, stopFlag, parameters);
}
HWX_STATUS DiaxTestTcvrLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings, UINT16 count,
                                void* value, DIAX_STOP_FLAG* stopFlag,
                                DIAX_TXRX_PARAMETERS parameters) {
  return RunLoopback(node, kTcvrLoopback, settings, count, value, stopFlag, parameters);
}

HWX_STATUS DiaxPreconfiguredMacLoopbackTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                            void* /*value*/) {
  if (!MayStartPreconfigured(node, stopFlag)) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS family =
      FamilyPreconfiguredLoopback(node, DIAX_PRECONFIGURED_MAC_LOOPBACK, stopFlag);
  // Any other answer from the family is final, failures included. The generic run stands in for an
  // absent test, not for one that failed.
  if (family != HWX_STATUS_NOT_IMPLEMENTED) return family;
  GenericLine("Using generic preconfigured MAC loopback\n");
  // NULL settings and a count of 0 leave the choices to the preset. The entry called here resets
  // the adapter and clears the stop flag itself, so neither is done above.
  return DiaxTestMacLoopback(node, nullptr, 0, nullptr, stopFlag, kLoopbackPreset);
}

HWX_STATUS DiaxPreconfiguredPhyLoopbackTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                            void* /*value*/) {
  if (!MayStartPreconfigured(node, stopFlag)) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS family =
      FamilyPreconfiguredLoopback(node, DIAX_PRECONFIGURED_PHY_LOOPBACK, stopFlag);
  if (family != HWX_STATUS_NOT_IMPLEMENTED) return family;
  GenericLine("Using generic preconfigured PHY loopback\n");
  // The media type picks the generic test: copper runs the PHY loopback, and any other media type
  // runs the transceiver loopback. The family's own test, asked first, is given the PHY mode in
  // both cases.
  if (HwxGetMediaType(node->AdapterHandle) != HWX_MEDIA_TYPE_COPPER)
    return DiaxTestTcvrLoopback(node, nullptr, 0, nullptr, stopFlag, kLoopbackPreset);
  return DiaxTestPhyLoopback(node, nullptr, 0, nullptr, stopFlag, kLoopbackPreset);
}

HWX_STATUS DiaxPreconfiguredPcsPhyLoopbackTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                               void* /*value*/) {
  // Goes straight to the generic run; the family's preconfigured slot is not asked for this
  // loopback.
  if (!MayStartPreconfigured(node, stopFlag)) return HWX_STATUS_INVALID_PARAMETER;
  GenericLine("Using generic preconfigured PHY PCS loopback\n");
  return DiaxTestPcsPhyLoopback(node, nullptr, 0, nullptr, stopFlag, kLoopbackPreset);
}

HWX_STATUS DiaxPreconfiguredSwitchLoopbackTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                               void* /*value*/) {
  if (!MayStartPreconfigured(node, stopFlag)) return HWX_STATUS_INVALID_PARAMETER;
  GenericLine("Using generic preconfigured Switch loopback\n");
  return DiaxTestSwitchLoopback(node, nullptr, 0, nullptr, stopFlag, kLoopbackPreset);
}

// Picks the preconfigured test that matches the node's preferred loopback mode. The tests it calls
// check the stop flag, so this function needs to check only the node, which it reads itself.
HWX_STATUS DiaxPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  switch (node->PreferredLoopbackMode) {
    // PHY and transceiver share one test because that test chooses between the two by media type.
    case HWX_LOOPBACK_MODE_PHY:
    case HWX_LOOPBACK_MODE_TRANSCEIVER:
      return DiaxPreconfiguredPhyLoopbackTest(node, stopFlag, nullptr);
    case HWX_LOOPBACK_MODE_SWITCH:
      GenericLine("And here comes the Switch loopback test...\n");
      return DiaxPreconfiguredSwitchLoopbackTest(node, stopFlag, nullptr);
    // Takes the MAC mode and every mode not named above. Support is asked for here because MAC is
    // also the fallback, and the node may not have it.
    default:
      if (!DiaxIsTestSupported(node, DIAX_TEST_MAC_LOOPBACK)) return HWX_STATUS_NOT_IMPLEMENTED;
      return DiaxPreconfiguredMacLoopbackTest(node, stopFlag, nullptr);
  }
}

// Runs the mode loopback with TSO switched on. The order matters: reset, save the offload mode,
// set up TSO, run without a second reset, then put the saved mode back.
HWX_STATUS DiaxPreconfiguredTsoTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  if (!MayStartPreconfigured(node, stopFlag)) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxResetAdapter(handle);
  // Read after the reset and before the change, so what is put back at the end is the mode the
  // adapter had just after its reset.
  const HWX_OFFLOAD_CAPABILITIES saved = HwxGetOffloadMode(handle);
  HwxSetOffloadMode(handle, HWX_OFFLOAD_TSO);
  HwxSetTxDescriptorType(handle, HWX_DESC_ADVANCED);
  // A local copy, since the fields below differ from the shared constant preset.
  DIAX_TXRX_PARAMETERS parameters = kLoopbackPreset;
  // Differs from the preset's format in bits 16 to 23, which hold 0x06 in place of 0x02. The
  // payload pattern in the low 16 bits stays 1.
  parameters.PacketFormat = kTsoPacketFormat;
  parameters.MinRandomPacketSize = kTsoMinimumPacketSize;
  HwxGetMaxPacketSize(handle, &parameters.MaxRandomPacketSize);
  parameters.PacketVerifyPercentage = 0;
  // Without this, RunLoopbackSlot would reset the adapter after the offload mode and descriptor
  // type had been set for the test.
  parameters.DontResetAdapter = TRUE;
  parameters.EnableOffloads = HWX_OFFLOAD_TSO;
  // NULL settings make the mode loopback use the node's preferred mode. The answer is held, not
  // returned, so that the offload mode is put back whether the test passes or fails.
  const HWX_STATUS status = DiaxTestLoopback(node, nullptr, 0, nullptr, stopFlag, parameters);
  HwxSetOffloadMode(handle, saved);
  return status;
}

// ---------------------------------------------------------------------------
// Traffic entries.

namespace {

// The payload pattern that sends the caller's data.
constexpr UINT64 kUserDataPattern = 3;
constexpr UINT64 kPayloadPatternMask = 0xFFFF;

// Looks at the low 16 bits and ignores the rest of the format. 0xFFFFFFFFFF020003 masks to 3 and
// sends the caller's data; 0xFFFFFFFFFF020001 masks to 1 and does not.
bool SendsUserData(const DIAX_TXRX_PARAMETERS& parameters) {
  return (parameters.PacketFormat & kPayloadPatternMask) == kUserDataPattern;
}

}  // namespace

HWX_STATUS DiaxTestTransmit(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                            UINT8* destination, UINT16 length, void* buffer,
                            DIAX_STOP_FLAG* stopFlag, DIAX_TXRX_PARAMETERS parameters) {
  ResetStopFlag(stopFlag);
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // A missing or empty buffer is refused only when the format asks for the caller's data. With
  // another pattern, NULL and 0 are accepted. The check precedes any change to the adapter.
  if (SendsUserData(parameters) && (buffer == nullptr || length == 0))
    return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Setting queues: TX Queue: %d, RX Queue: %d\n",
                      parameters.TxQueueNumber, parameters.RxQueueNumber);
  SetQueues(node, parameters);
  // The last argument is FALSE for this test and the link test, and TRUE for the tests in this
  // file that also receive.
  _DiaxStartAdapterForTest(node, &parameters, settings, FALSE);
  return CallWithStatus<&Table::DiaxFuncTestTransmit>(node, &parameters, settings, destination,
                                                      length, buffer, stopFlag);
}

// Sets the test status and calls the slot with no reset, start or queue selection before it, so
// the adapter is handed over in the state the caller left it.
HWX_STATUS DiaxTestBlastTransmit(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                 UINT8* destination, const CHAR* blastFileName,
                                 DIAX_STOP_FLAG* stopFlag, void* /*pointer*/,
                                 DIAX_TXRX_PARAMETERS parameters) {
  ResetStopFlag(stopFlag);
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The caller's data comes from a file in this test, so the file name takes the place of the
  // buffer and length that DiaxTestTransmit checks.
  if (SendsUserData(parameters) && blastFileName == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return CallWithStatus<&Table::DiaxFuncTestBlastTransmit>(node, &parameters, settings, destination,
                                                           blastFileName, stopFlag);
}

HWX_STATUS DiaxTestReceive(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings, UINT16 count,
                           void* value, DIAX_STOP_FLAG* stopFlag, DIAX_TXRX_PARAMETERS parameters) {
  ResetStopFlag(stopFlag);
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Both resets depend on DontResetAdapter. When it is set, the link is left as it is even if
  // settings are given, though the settings still reach the slot.
  if (!parameters.DontResetAdapter) {
    HwxResetAdapter(node->AdapterHandle);
    if (settings != nullptr) HwxResetLink(node->AdapterHandle, settings, nullptr);
  }
  // Comes after the reset, as in the loopback tests. The transmit queue is left alone because this
  // test selects a queue for receiving only.
  HwxSetCurrentRxQueue(node->AdapterHandle, parameters.RxQueueNumber);
  return CallWithStatus<&Table::DiaxFuncTestReceive>(node, &parameters, settings, count, value,
                                                     stopFlag);
}

HWX_STATUS DiaxTestTransmitAndReceive(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                      UINT8* destination, UINT16 count, void* value,
                                      DIAX_STOP_FLAG* stopFlag, DIAX_TXRX_PARAMETERS parameters) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", "DiaxTestTransmitAndReceive");
  ResetStopFlag(stopFlag);
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  SetQueues(node, parameters);
  // Starts the adapter with the caller's settings before the status becomes running; the guard is
  // created inside CallWithStatus and covers the slot alone.
  _DiaxStartAdapterForTest(node, &parameters, settings, TRUE);
  return CallWithStatus<&Table::DiaxFuncTestTransmitAndReceive>(
      node, &parameters, settings, destination, count, value, stopFlag);
}

HWX_STATUS DiaxTestTransmitAndReceiveLockStep(DIAX_ADAPTER_NODE* node, UINT8* destination,
                                              UINT16 count, void* value, DIAX_STOP_FLAG* stopFlag,
                                              DIAX_TXRX_PARAMETERS parameters) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  SetQueues(node, parameters);
  // This entry takes no link settings, so the start gets NULL.
  // DiaxTestTransmitAndReceiveLockStepWithLink is the entry for a caller that has settings.
  _DiaxStartAdapterForTest(node, &parameters, nullptr, TRUE);
  return CallWithStatus<&Table::DiaxFuncTestTransmitAndReceiveLockStep>(
      node, &parameters, destination, count, value, stopFlag);
}

// Selects the queues but does not reset or start the adapter, so the caller has to have it ready.
HWX_STATUS DiaxTestTransmitAndReceiveIncPayload(DIAX_ADAPTER_NODE* node, UINT8* destination,
                                                DIAX_STOP_FLAG* stopFlag,
                                                DIAX_TXRX_PARAMETERS parameters) {
  ResetStopFlag(stopFlag);
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  SetQueues(node, parameters);
  return CallWithStatus<&Table::DiaxFuncTestTransmitAndReceiveIncPayload>(node, &parameters,
                                                                          destination, stopFlag);
}

HWX_STATUS DiaxTestResponder(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                             DIAX_STOP_FLAG* stopFlag, DIAX_TXRX_PARAMETERS parameters) {
  ResetStopFlag(stopFlag);
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // The queues are all that is prepared here. The link settings go to the slot unapplied, unlike
  // in DiaxTestSender, which resets the link with them first.
  SetQueues(node, parameters);
  return CallWithStatus<&Table::DiaxFuncTestResponder>(node, &parameters, settings, stopFlag);
}

HWX_STATUS DiaxTestSender(DIAX_ADAPTER_NODE* node, UINT32 packetsToSend,
                          HWX_LINK_SETTINGS* settings, UINT16 count, void* value,
                          DIAX_STOP_FLAG* stopFlag) {
  ResetStopFlag(stopFlag);
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Settings are optional: NULL keeps the present link. There is no parameter block in this entry,
  // so no queue is selected and the current ones stay in use.
  if (settings != nullptr) HwxResetLink(node->AdapterHandle, settings, nullptr);
  return CallWithStatus<&Table::DiaxFuncTestSender>(node, packetsToSend, settings, count, value,
                                                    stopFlag);
}

// The lock-step test with link handling around it: start the adapter, wait, poll for a link, then
// run the slot and repeat it while packets go missing and the parameters allow it.
HWX_STATUS DiaxTestTransmitAndReceiveLockStepWithLink(DIAX_ADAPTER_NODE* node,
                                                      HWX_LINK_SETTINGS* settings,
                                                      UINT8* destination, UINT16 count, void* value,
                                                      DIAX_STOP_FLAG* stopFlag,
                                                      DIAX_TXRX_PARAMETERS parameters) {
  constexpr UINT32 kSettleMilliseconds = 1500;
  // The flag is required here, unlike in most traffic entries, because the loop and the return
  // read it directly.
  if (node == nullptr || stopFlag == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *stopFlag = 0;
  _DiaxStartAdapterForTest(node, &parameters, settings, TRUE);
  if (parameters.ClearStatsCounts) DiaxClearAdapterStatistics(node);
  // Gives the link 1.5 seconds after the start before its state is polled.
  HwxDelayMilliseconds(kSettleMilliseconds);
  // Stays the answer when the poll finds no valid link, since the slot is then not called.
  HWX_STATUS status = HWX_STATUS_NO_LINK;
  if (_DiaxPollForValidLinkState(node, stopFlag, 0, parameters.IgnoreLinkStatus)) {
    // The slot runs at least once. A repeat needs all three conditions: the missing-packet answer,
    // ContinueOnMissingPacket, and a flag that is not 1. Any other answer, pass or failure, ends
    // the loop at once.
    do {
      // Each pass has its own guard, so the node goes briefly idle between repeats. The same
      // parameter block is reused, so changes a slot makes to it carry over into the next pass.
      status = CallWithStatus<&Table::DiaxFuncTestTransmitAndReceiveLockStep>(
          node, &parameters, destination, count, value, stopFlag);
      // A raised stop flag ends the repetition as it ends every test.
    } while (status == DIAX_EXPECTED_PACKET_NOT_RECEIVED && parameters.ContinueOnMissingPacket &&
             *stopFlag != 1);
  }
  // A stop is not a failure. If the flag is 1, the answer is success even when the last pass
  // missed a packet or the poll found no link.
  return *stopFlag == 1 ? HWX_STATUS_SUCCESS : status;
}

// ---------------------------------------------------------------------------
// Link, virtual-function, timesync, congestion-notification and flash tests.

HWX_STATUS DiaxTestForLink(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "\nLink Test Beginning\n");
  ResetStopFlag(stopFlag);
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Declared outside the block below so that the answer survives it. The block ends the guard, and
  // the node is idle before the ending line is printed.
  HWX_STATUS status;
  {
    const RunningTest running(node);
    HWX_LINK_SETTINGS settings{};
    // Starts from the node's default link settings, not from those the caller may have used
    // before, because this entry takes no settings.
    _DiaxGetDefaultLinkSettings(node, &settings);
    _DiaxStartAdapterForTest(node, nullptr, &settings, FALSE);
    const DIAX_FUNC_STOPPABLE slot = node->FunctionTable.DiaxFuncTestForLink;
    status = slot != nullptr ? slot(node, stopFlag) : HWX_STATUS_NOT_IMPLEMENTED;
  }
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Link Test ending returning %08x - %s\n", status,
                      _DiaxDescriptionOf(status));
  return status;
}

namespace {

constexpr UINT32 kIovResetMask = HWX_DEBUG_MASK_PHY;
constexpr UINT32 kIovSetupMask = DIAX_DEBUG_MASK_TXRX_SETUP;

// Writes the virtual function test's values over a block that already exists. It returns the same
// block, not a copy.
DIAX_TXRX_PARAMETERS& PresetIov(DIAX_TXRX_PARAMETERS& parameters) {
  parameters.PacketsToSend = 500;
  parameters.DiagTestMaxMissingPackets = 10;
  parameters.PacketSize = 1008;
  parameters.PacketVerifyPercentage = 100;
  parameters.PacketFormat = 0xFFFFFFFFFF020001;
  parameters.MinRandomPacketSize = 64;
  parameters.MaxRandomPacketSize = 1500;
  parameters.HwStatErrorThreshold = 1;
  parameters.ClearStatsCounts = TRUE;
  parameters.VerifyReceiveData = TRUE;
  parameters.GenerateRandomPacketData = TRUE;
  parameters.GenerateRandomPayloadData = TRUE;
  parameters.GenerateRandomPacketSize = TRUE;
  parameters.ConfirmEveryTransmit = TRUE;
  parameters.StopOnHwStatError = TRUE;
  parameters.StopOnDescWbError = TRUE;
  // Written out, unlike in MakeLoopbackPreset, because this function does not zero the block first
  // and cannot rely on the fields being FALSE.
  parameters.ContinueOnMissingPacket = FALSE;
  parameters.DontResetAdapter = FALSE;
  return parameters;
}

// This and the four functions after it fix the extra arguments of their calls, so that all of them
// share the one-argument signature the step table needs.
HWX_STATUS ResetIovAdapter(HWX_ADAPTER_HANDLE handle) { return HwxResetAdapter(handle); }
HWX_STATUS EnableTransmit(HWX_ADAPTER_HANDLE handle) { return HwxSetTransmitUnit(handle, TRUE); }
HWX_STATUS EnableReceive(HWX_ADAPTER_HANDLE handle) { return HwxSetReceiveUnit(handle, TRUE); }
HWX_STATUS AdvancedTxDescriptors(HWX_ADAPTER_HANDLE handle) {
  return HwxSetTxDescriptorType(handle, HWX_DESC_ADVANCED);
}
HWX_STATUS AdvancedRxDescriptors(HWX_ADAPTER_HANDLE handle) {
  return HwxSetRxDescriptorType(handle, HWX_DESC_ADVANCED);
}

// The virtual function's set-up steps in order, each with its failure line.
struct IovSetupStep {
  // Anything other than HWX_STATUS_SUCCESS counts as a failure and ends the set-up.
  HWX_STATUS (*Run)(HWX_ADAPTER_HANDLE handle);
  // The debug mask for the failure line. The reset reports under a different mask from the later
  // steps.
  UINT32 Mask;
  const CHAR* FailureLine;
};
// Run from top to bottom. The reset stands first so that the units and descriptor types are set on
// an adapter that has already been reset.
constexpr std::array kIovSetup{
    IovSetupStep{ResetIovAdapter, kIovResetMask,
                 "DiaxTestIovTransmitAndReceive: Adapter reset failed\n"},
    IovSetupStep{EnableTransmit, kIovSetupMask,
                 "DiaxTestIovTransmitAndReceive: Could not enable transmit unit\n"},
    IovSetupStep{EnableReceive, kIovSetupMask,
                 "DiaxTestIovTransmitAndReceive: Could not enable receive unit\n"},
    IovSetupStep{AdvancedTxDescriptors, kIovSetupMask,
                 "DiaxTestIovTransmitAndReceive: Could not set transmit descriptor type\n"},
    IovSetupStep{AdvancedRxDescriptors, kIovSetupMask,
                 "DiaxTestIovTransmitAndReceive: Could not set receive descriptor type\n"},
};

// Stops at the first failing step and prints its line, leaving the later steps undone. Earlier
// steps are not undone here; the caller stops the adapter whatever the result.
bool SetUpIovAdapter(HWX_ADAPTER_HANDLE handle) {
  for (const IovSetupStep& step : kIovSetup) {
    if (step.Run(handle) == HWX_STATUS_SUCCESS) continue;
    HwxMaskedDebugPrint(step.Mask, "%s", step.FailureLine);
    return false;
  }
  return true;
}

// The lock-step run to the node's own address, once more after a reset when
// it fails.
HWX_STATUS RunIovLockStep(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                          DIAX_STOP_FLAG* stopFlag) {
  // Calls the engine's generic body directly, so the node's function table plays no part. The
  // count of 0 and NULL value mean that no caller's data is sent.
  const HWX_STATUS first = _DiaxGenericTestTransmitAndReceiveLockStep(
      node, parameters, node->MacAddress, 0, nullptr, stopFlag);
  // Any failure leads to the second run, whatever its cause. The second answer then replaces the
  // first.
  if (first == HWX_STATUS_SUCCESS) return first;
  HwxResetAdapter(node->AdapterHandle);
  return _DiaxGenericTestTransmitAndReceiveLockStep(node, parameters, node->MacAddress, 0, nullptr,
                                                    stopFlag);
}

}  // namespace

HWX_STATUS DiaxTestIovTransmitAndReceive(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  DIAX_TXRX_PARAMETERS* parameters = DiaxAllocateTxrxParametersStructure(TRUE);
  // Nothing has been done to the adapter yet, so this return needs no clean-up. Every path after
  // it passes through the stop and the free below.
  if (parameters == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  PresetIov(*parameters);
  // A failed set-up skips the run and gives the not-ready code; the step's own status is seen only
  // as a failure line in the debug output.
  const HWX_STATUS status = SetUpIovAdapter(node->AdapterHandle)
                                ? RunIovLockStep(node, parameters, stopFlag)
                                : _DiaxMakeCode(DIAX_ADAPTER_NOT_READY);
  // Reached after a pass, a failed run and a failed set-up alike, so the adapter is not left
  // running by this test.
  HwxStopAdapter(node->AdapterHandle);
  // The block is owned here and lent to the lock-step runs, so it can be freed only after both
  // have returned.
  _HwxFreeMemory(parameters, __FILE__, __LINE__);
  return status;
}

HWX_STATUS DiaxTestTimesyncLoop(DIAX_ADAPTER_NODE* node, DIAX_TIMESYNC_PARAMETERS* parameters,
                                DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Asked before the queues or timesync mode are touched, so an adapter without full timesync is
  // left unchanged.
  if (!HwxIsOffloadCapable(handle, HWX_OFFLOAD_TIMESYNC_FULL))
    return _DiaxMakeCode(DIAX_TEST_NOT_SUPPORTED);
  SetQueues(node, parameters->TxrxParameters);
  // Every mode other than master is run as slave, so an unknown value takes the slave path. The
  // same flag later picks the slot, which keeps the adapter's mode and the slot in step.
  const bool master = parameters->Mode == HWX_TIMESYNC_MASTER;
  HwxSetTimesyncMode(handle, master ? HWX_TIMESYNC_MASTER : HWX_TIMESYNC_SLAVE);
  HwxSetTimesyncSystemTimerResolution(handle, parameters->TimerResolution);
  // A target-time clock that cannot be set up does not end the test. The request is cleared in the
  // caller's own block, so the slot runs without it and the caller can see that it was dropped.
  // The second setting is narrowed to its low 32 bits.
  if (parameters->UseTargetTimeClock &&
      HwxTimesyncSetupTargetTimeClock(handle, parameters->TargetTimeClockSettings[0],
                                      static_cast<UINT32>(parameters->TargetTimeClockSettings[1]),
                                      TRUE) != HWX_STATUS_SUCCESS)
    parameters->UseTargetTimeClock = 0;
  _DiaxStartAdapterForTest(node, &parameters->TxrxParameters, nullptr, TRUE);
  if (master)
    return CallWithStatus<&Table::DiaxFuncTestTimesyncMasterMode>(node, parameters, stopFlag);
  return CallWithStatus<&Table::DiaxFuncTestTimesyncSlaveMode>(node, parameters, stopFlag);
}

namespace {

// Fields not named stay zero, among them VerifyReceiveData and DontResetAdapter. The low 16 bits
// of the format are 0 here, so this preset does not ask for the caller's data either.
constexpr DIAX_TXRX_PARAMETERS MakeBcnRxPreset() {
  DIAX_TXRX_PARAMETERS preset{};
  preset.PacketCountLimit = 100;
  preset.PacketsToSend = 1;
  preset.PacketsToReceive = 1;
  preset.PacketSize = 60;
  preset.PacketFormat = 0xFFFFFFFFFF020000;
  preset.ClearStatsCounts = TRUE;
  preset.ConfirmEveryTransmit = TRUE;
  return preset;
}
constexpr DIAX_TXRX_PARAMETERS kBcnRxPreset = MakeBcnRxPreset();

// The priorities of a full run, and the one priority of a short run.
constexpr UINT8 kBcnPriorities = 8;
constexpr UINT8 kBcnShortRunPriority = 4;
constexpr UINT32 kLoopbackSettleMilliseconds = 100;

// One round of slot 63 at the priority. Without the caller's settings the
// round runs in the node's preferred loopback mode, the adapter's own mode
// put back after it.
HWX_STATUS RunBcnRxRound(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                         DIAX_TXRX_PARAMETERS& parameters, UINT8 priority,
                         DIAX_STOP_FLAG* stopFlag) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Covers the loopback change and its undoing as well as the slot, since the guard lasts to the
  // end of the round.
  const RunningTest running(node);
  DiaxClearAdapterStatistics(node);
  _DiaxStartAdapterForTest(node, &parameters, settings, TRUE);
  HWX_LINK_SETTINGS current{};
  // The structure's size is filled in before HwxGetLinkSettings is given it.
  current.Size = sizeof(current);
  const bool ownLoopback = settings == nullptr;
  HWX_LOOPBACK_MODE saved = HWX_LOOPBACK_MODE_NONE;
  // Changes the loopback mode alone and sends the other settings back as they were read. With the
  // caller's settings this is skipped, because the start above has already been given them.
  if (ownLoopback) {
    HwxGetLinkSettings(handle, &current);
    saved = current.LoopbackMode;
    current.LoopbackMode = node->PreferredLoopbackMode;
    HwxResetLink(handle, &current, nullptr);
    // Lets the link settle for 100 milliseconds in the new loopback mode before the slot uses it.
    HwxDelayMilliseconds(kLoopbackSettleMilliseconds);
  }
  const DIAX_FUNC_TEST_BCN_RX slot = node->FunctionTable.DiaxFuncTestBcnRx;
  const HWX_STATUS status =
      slot != nullptr ? slot(node, &parameters, priority, stopFlag) : HWX_STATUS_NOT_IMPLEMENTED;
  // An empty slot gives an answer rather than an early return, so the saved mode is put back in
  // that case too.
  if (ownLoopback) {
    current.LoopbackMode = saved;
    HwxResetLink(handle, &current, nullptr);
  }
  return status;
}

}  // namespace

HWX_STATUS DiaxTestBcnRx(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings, UINT32 rounds,
                         DIAX_STOP_FLAG* stopFlag) {
  // One copy serves all rounds and is passed by reference, so a change a slot makes in one round
  // is still there in the next.
  DIAX_TXRX_PARAMETERS parameters = kBcnRxPreset;
  ResetStopFlag(stopFlag);
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Serves as a probe: HWX_STATUS_NOT_IMPLEMENTED ends the test before the reset, and any other
  // answer lets it go on.
  const HWX_STATUS filter = HwxEnableEth2FilterRx(handle, 0, 0, 0, FALSE);
  if (filter == HWX_STATUS_NOT_IMPLEMENTED) return filter;
  HwxResetAdapter(handle);
  // The count is only compared with 1 and does not set the number of rounds. Values of 0 and 1 run
  // priority 4 once; 2 and 100 both run priorities 0 to 7 once each.
  const bool allPriorities = rounds > 1;
  const UINT8 first = allPriorities ? 0 : kBcnShortRunPriority;
  const UINT8 last = allPriorities ? kBcnPriorities - 1 : kBcnShortRunPriority;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT8 priority = first; priority <= last; ++priority)
    status = RunBcnRxRound(node, settings, parameters, priority, stopFlag);
  // The adapter is stopped once, after the last round, since each round starts it again.
  HwxStopAdapter(handle);
  return status;
}

namespace {

// What the flash allows before the family's test: 0 when it may run, else
// the test's answer.
HWX_STATUS CheckFlashForTest(HWX_ADAPTER_HANDLE handle) {
  HWX_FLASH_INFORMATION flash{};
  // A failed query and a zero address get the same answer, not supported, because either way there
  // is no window to test through.
  if (HwxGetFlashInfoStructure(handle, &flash) != HWX_STATUS_SUCCESS || flash.FlashAddress == 0) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                        "Flash test was not run because the flash memory BAR is not present\n");
    return _DiaxMakeCode(DIAX_TEST_NOT_SUPPORTED);
  }
  // The window exists but the size is 0, so the flash was not identified. That counts as a
  // failure, not as unsupported, and the ID is printed to help tell which part it was.
  if (flash.ActualFlashSize == 0) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Flash test failed because flash was unknown\n");
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, " FlashID: 0x%04x\n", flash.FlashId);
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, " Flash Size: 0x%08x\n",
                        flash.ActualFlashSize);
    return _DiaxMakeCode(DIAX_FLASH_TEST_FAILED);
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

// A flash without its window is not tested at all: the family's test does
// not run, so its answer cannot report a pass for it.
HWX_STATUS DiaxTestFlash(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Created before the flash check, so the node reads as running there too and goes idle on each
  // return below.
  const RunningTest running(node);
  const HWX_STATUS check = CheckFlashForTest(node->AdapterHandle);
  if (check != HWX_STATUS_SUCCESS) return check;
  const DIAX_FUNCTION slot = node->FunctionTable.DiaxFuncTestFlash;
  const HWX_STATUS status = slot != nullptr ? slot(node) : HWX_STATUS_NOT_IMPLEMENTED;
  // A family without a flash test counts as a pass, but only after the check above has found a
  // window and a size. An answer of HWX_STATUS_NOT_IMPLEMENTED from the slot itself is treated the
  // same.
  return status == HWX_STATUS_NOT_IMPLEMENTED ? HWX_STATUS_SUCCESS : status;
}

// ---------------------------------------------------------------------------
// Multi-queue receive.

namespace {

// The two highest UINT32 values are commands, not indexes, and are far above any practical queue
// count.
constexpr UINT32 kDisableAllQueues = 0xFFFFFFFE;
constexpr UINT32 kEnableAllQueues = 0xFFFFFFFF;

}  // namespace

HWX_STATUS DiaxEnableMultiQueueReceiveOnQueue(DIAX_ADAPTER_NODE* node, UINT32 queue) {
  if (node == nullptr || node->RxQueueStats == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 queues = HwxGetRxQueueCount(node->AdapterHandle);
  // Has to come before the range check, which would refuse both command values as too large.
  if (queue == kDisableAllQueues || queue == kEnableAllQueues) {
    // The comparison gives the value to store: 0xFFFFFFFF writes true to each queue's field, and
    // 0xFFFFFFFE writes false.
    for (UINT32 i = 0; i < queues; ++i) node->RxQueueStats[i].Enabled = queue == kEnableAllQueues;
    return HWX_STATUS_SUCCESS;
  }
  // Indexes start at 0, so with 4 queues 3 is accepted and 4 is refused. This check keeps the
  // write below inside RxQueueStats.
  if (queue >= queues) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Cannot enable queue 0x%08x. Invalid range\n",
                        queue);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // Adds to the queues already enabled. To receive on queue 2 alone, a caller first passes
  // 0xFFFFFFFE and then 2.
  node->RxQueueStats[queue].Enabled = TRUE;
  return HWX_STATUS_SUCCESS;
}

// Gives 0 both for an invalid node or queue and for a queue that has received nothing, so a caller
// cannot tell these apart from the answer.
UINT64 DiaxGetPacketsCountReceivedOnQueue(DIAX_ADAPTER_NODE* node, UINT32 queue) {
  if (node == nullptr || node->RxQueueStats == nullptr ||
      queue >= HwxGetRxQueueCount(node->AdapterHandle))
    return 0;
  return node->RxQueueStats[queue].PacketsReceived;
}

HWX_STATUS DiaxMultiQueueReceive(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                 DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || node->RxQueueStats == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 queues = HwxGetRxQueueCount(node->AdapterHandle);
  bool anyEnabled = false;
  for (UINT32 i = 0; i < queues; ++i) anyEnabled = anyEnabled || node->RxQueueStats[i].Enabled;
  // Queues have to be enabled through DiaxEnableMultiQueueReceiveOnQueue beforehand. The refusal
  // comes before the link or the statistics are touched.
  if (!anyEnabled) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "DiaxMultiQueueReceive exiting. No queues enabled\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  if (settings != nullptr) HwxResetLink(node->AdapterHandle, settings, nullptr);
  // Cleared after the link reset and just before receiving, so that the clearing is the last step
  // before the run.
  DiaxClearAdapterStatistics(node);
  // The engine's generic body is called directly, with no slot and no RunningTest guard here.
  return _DiaxGenericMultiQueueReceive(node, stopFlag);
}
