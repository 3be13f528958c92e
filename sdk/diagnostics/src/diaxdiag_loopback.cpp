// What the families' loopback tests share: the adapter's link settings now,
// leaving a loopback, the loopback body run from a family's table (its
// set-up into the mode and the check that it took, the lock-step runs with
// their retry limit, hardware-error check and restarts, and the end), the
// preconfigured test's frame, and the external loopback over a family's
// speeds with one pass: its link, its attempts and its end with the
// verdict, the clean-up and the message.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxhlpr.h"

namespace {

// Two paths lead to the shared lock-step runs. The table-driven body copies the caller's block,
// sets up the mode, repeats runs under the retry rules and switches the units off. The external
// path walks a family's speeds and calls a pass for each, whose attempts each start from a fresh
// adapter and link reset. Both judge by the counters in the node's DiagsStats, so the points where
// those are cleared, read or adjusted matter. Helpers that leave a loopback reset the link with
// mode NONE and then stop the adapter.
constexpr UINT32 kMessageBytes = 80;
// The retry trace in RunAttempts spells out "of 5", so the two must change together.
constexpr UINT32 kExternalAttempts = 5;
constexpr UINT32 kUnitsSettleMilliseconds = 5;
// The passes after a missed frame: 3, or one per 5,000 frames from 20,000
// frames on.
constexpr UINT32 kRetryLimit = 3;
// The quotient at this threshold is 4, so the limit never drops below kRetryLimit as the frame
// count grows.
constexpr UINT32 kFramesForOwnLimit = 20000;
constexpr UINT32 kFramesPerRetry = 5000;
constexpr UINT32 kOperatorStop = 1;
// A run that sent fewer frames is not retried.
constexpr UINT64 kLeastFramesOfARetriedRun = 2;
constexpr UINT32 kErrorMask = DIAX_DEBUG_MASK_TEST_FAILURE;
constexpr UINT32 kBodyEntryMask = HWX_DEBUG_MASK_ENTRY | DIAX_DEBUG_MASK_TEST;

constexpr UINT32 kRequestMask = HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_ENTRY;

// Whether the hardware's count of bad frames is within the block's
// threshold ("Errors: %d" traced); always without StopOnHwStatError.
bool HwStatErrorsWithin(DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS& parameters) {
  // Returns before the counter is read, so nothing is traced either.
  if (!parameters.StopOnHwStatError) return true;
  const UINT32 errors = HwxGetHwStatFailures(node->AdapterHandle);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Errors: %d\n", errors);
  // The threshold itself still passes: with a threshold of 0 the first error fails.
  return errors <= parameters.HwStatErrorThreshold;
}

// Whether the restarts, counted, passed the limit ("too many" traced then).
bool LimitPassed(UINT64 restarts, UINT32 limit, const DIAX_LOCKSTEP_RETRIES& retries) {
  // The caller has already counted the restart in question: with a limit of 3, restarts 1 to 3
  // pass and the fourth trips it.
  if (restarts <= limit) return false;
  HwxMaskedDebugPrint(kErrorMask, "%s", retries.TooManyLine);
  return true;
}

// Appends to the caller's message, which holds at most 80 characters with
// its terminator.
void AppendMessage(CHAR* message, const CHAR* format, UINT32 megabits) {
  if (message == nullptr) return;
  // The search stops at 79, so the terminator below stays inside the buffer even when the text has
  // none. With 70 characters used, 10 bytes remain and snprintf cuts the new text to 9 characters
  // and a terminator.
  const size_t used = strnlen(message, kMessageBytes - 1);
  message[used] = '\0';
  std::snprintf(message + used, kMessageBytes - used, format, megabits);
}

// The runs of a pass; the last run's status.
HWX_STATUS RunAttempts(DIAX_ADAPTER_NODE* node, const HWX_LINK_SETTINGS& link,
                       DIAX_TXRX_PARAMETERS* block, UINT8* destination, DIAX_STOP_FLAG* stopFlag) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 attempt = 1; attempt <= kExternalAttempts; ++attempt) {
    HwxResetAdapter(handle);
    // HwxResetLink takes a writable pointer, so each attempt hands it a fresh copy and starts from
    // the same link.
    HWX_LINK_SETTINGS settings = link;
    HwxResetLink(handle, &settings, nullptr);
    HwxSetTransmitUnit(handle, TRUE);
    HwxSetReceiveUnit(handle, TRUE);
    status = _DiaxGenericTestTransmitAndReceiveLockStepWithMngTolerance(node, block, destination,
                                                                        0, nullptr, stopFlag);
    // Only a missed frame or a missing link is worth another attempt; success and every other
    // failure end the loop. After the fifth attempt its status is returned as it is.
    if (status != DIAX_EXPECTED_PACKET_NOT_RECEIVED && status != HWX_STATUS_NO_LINK) break;
    HwxMaskedDebugPrint(kErrorMask,
                        "_DiaxGenericTestTransmitAndReceiveLockStep returns 0x%08x, attempt %d of "
                        "5\n",
                        status, attempt);
  }
  return status;
}

// The verdict of a pass whose last run answered status, the kept settings
// back and the report.
HWX_STATUS EndPass(DIAX_ADAPTER_NODE* node, UINT32 megabits, HWX_STATUS status,
                   HWX_LINK_SETTINGS* saved, CHAR* message, const DIAX_STOP_FLAG* stopFlag) {
  const DIAX_DIAGS_STATS& stats = node->DiagsStats;
  if (status == HWX_STATUS_SUCCESS) {
    // A run that reported success still fails the pass if a frame verified badly or if none was
    // verified at all. The trace can therefore print a literal 0 for the failures.
    if (stats.DataVerifyErrors != 0 || stats.DataVerifySuccesses == 0)
      status = _DiaxMakeCode(DIAX_EXTERNAL_LOOPBACK_FAILED);
    else
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                          "External Loopback success - %d data verify failure, %d data "
                          "successes\n",
                          0, static_cast<UINT32>(stats.DataVerifySuccesses));
  }
  // The link is put back before the verdict is reported, so cancelled and failed passes leave the
  // loopback as well.
  _DiaxLeaveLoopback(node->AdapterHandle, saved);
  return _DiaxReportExternalLoopbackPass(megabits, status, message, stopFlag);
}

void SetUnits(HWX_ADAPTER_HANDLE handle, BOOLEAN enable) {
  HwxSetTransmitUnit(handle, enable);
  HwxSetReceiveUnit(handle, enable);
}

// 0 when the body's loopback mode took (or is not checked); else the
// failure lines and 0xC86B701B.
HWX_STATUS CheckLoopbackMode(const DIAX_LOOPBACK_BODY& body, HWX_ADAPTER_HANDLE handle,
                             HWX_LOOPBACK_MODE asked, HWX_LINK_STATE* state) {
  // An unchecked body passes without a look at state. DIAX_MODE_READ_AGAIN refreshes state first;
  // any other value compares what the link reset in SetUpLoopback filled in.
  if (body.Check == DIAX_MODE_UNCHECKED) return HWX_STATUS_SUCCESS;
  if (body.Check == DIAX_MODE_READ_AGAIN) HwxGetLinkState(handle, state);
  if (state->LoopbackMode == asked) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kErrorMask,
                      "Failing loopbackmode because loopback state could not be established\n");
  if (body.TracesModes)
    HwxMaskedDebugPrint(kErrorMask, "Asked for loopback mode %x got %x\n", asked,
                        state->LoopbackMode);
  return _DiaxMakeCode(DIAX_LOOPBACK_MODE_NOT_SET);
}

// The body's set-up into the settings' loopback mode; 0 with the units on,
// or the check's status with them off.
HWX_STATUS SetUpLoopback(const DIAX_LOOPBACK_BODY& body, DIAX_ADAPTER_NODE* node,
                         DIAX_TXRX_PARAMETERS* block, HWX_LINK_SETTINGS* settings) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_LINK_STATE state{};
  state.Size = sizeof(state);
  if (body.StartsForTest) {
    // On this path nothing fills state, so a body that is checked needs DIAX_MODE_READ_AGAIN for
    // the comparison to see the adapter's mode.
    _DiaxStartAdapterForTest(node, block, settings, TRUE);
  } else {
    HwxResetLink(handle, settings, body.Check == DIAX_MODE_UNCHECKED ? nullptr : &state);
    // The hook runs after the link reset and before the mode check, so what it changes is in place
    // when the mode is judged.
    if (body.AfterLinkReset != nullptr) body.AfterLinkReset(handle);
    if (block->ClearStatsCounts) DiaxClearAdapterStatistics(node);
  }
  const HWX_STATUS status = CheckLoopbackMode(body, handle, settings->LoopbackMode, &state);
  // Without StartsForTest the units stay untouched until the mode is confirmed, so a failed check
  // has nothing to undo here. With it, they are switched off explicitly on failure.
  if (status == HWX_STATUS_SUCCESS && !body.StartsForTest) SetUnits(handle, TRUE);
  if (status != HWX_STATUS_SUCCESS && body.StartsForTest) SetUnits(handle, FALSE);
  return status;
}

// The end of the body's runs that answered status.
HWX_STATUS EndBody(const DIAX_LOOPBACK_BODY& body, DIAX_ADAPTER_NODE* node, HWX_STATUS status) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Gives frames still under way time to finish before the units stop. Bodies that collect no
  // hardware statistics skip the wait.
  if (body.StatsBytes != 0) HwxDelayMilliseconds(kUnitsSettleMilliseconds);
  SetUnits(handle, FALSE);
  // Read after the units are off, so test traffic no longer moves the counters. HardwareStats must
  // have room for StatsBytes.
  if (body.StatsBytes != 0 && node->HardwareStats != nullptr)
    HwxGetAdapterStatistics(handle, node->HardwareStats, body.StatsBytes);
  // Only a success is turned into the no-packets failure; an earlier error keeps its own code.
  if (status == HWX_STATUS_SUCCESS && node->DiagsStats.PacketsSent == 0) {
    HwxMaskedDebugPrint(kErrorMask, "%s", body.ZeroSentLine);
    return _DiaxMakeCode(DIAX_NO_PACKETS_TRANSFERRED);
  }
  return status;
}

}  // namespace

// Takes a snapshot by value, which callers keep to restore the link later or change for a test
// without touching the adapter.
HWX_LINK_SETTINGS _DiaxCurrentLinkSettings(HWX_ADAPTER_HANDLE handle) {
  HWX_LINK_SETTINGS settings{};
  settings.Size = sizeof(settings);
  HwxGetLinkSettings(handle, &settings);
  return settings;
}

// A single lock-step run addressed to the node's own MAC address, with the units on only for its
// duration. body is just the name used in the trace.
HWX_STATUS _DiaxLockStepWithUnits(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                  UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag,
                                  const CHAR* body) {
  constexpr UINT32 kUnitsSettleMilliseconds = 5;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const DiaxStopFlagOrLocal stop(stopFlag);
  HwxSetTransmitUnit(handle, TRUE);
  HwxSetReceiveUnit(handle, TRUE);
  const HWX_STATUS status = _DiaxGenericTestTransmitAndReceiveLockStep(
      node, parameters, node->MacAddress, userDataLength, userData, stop.get());
  HwxDelayMilliseconds(kUnitsSettleMilliseconds);
  // The units go off before the status is looked at, so success and failure leave them in the same
  // state.
  HwxSetTransmitUnit(handle, FALSE);
  HwxSetReceiveUnit(handle, FALSE);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (node->DiagsStats.PacketsSent == 0) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s: Zero packets sent\n", body);
    return _DiaxMakeCode(DIAX_NO_PACKETS_TRANSFERRED);
  }
  return HWX_STATUS_SUCCESS;
}

// Overwrites the mode in the caller's settings, so the structure no longer describes the loopback
// afterwards.
void _DiaxLeaveLoopback(HWX_ADAPTER_HANDLE handle, HWX_LINK_SETTINGS* settings) {
  settings->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  HwxResetLink(handle, settings, nullptr);
  HwxStopAdapter(handle);
}

// Wraps a body with adapter start, mode and clean-up. The caller's settings, if given, are changed
// in place: the mode is set to the one asked for and ends as NONE.
HWX_STATUS _DiaxRunLoopbackInMode(DIAX_FUNC_LOOPBACK body, DIAX_ADAPTER_NODE* node,
                                  DIAX_TXRX_PARAMETERS* parameters, HWX_LINK_SETTINGS* settings,
                                  UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag,
                                  HWX_LOOPBACK_MODE mode) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxClearAdapterStatistics(handle);
  HwxStartAdapter(handle);
  HWX_LINK_SETTINGS current = _DiaxCurrentLinkSettings(handle);
  // Without settings from the caller, the adapter's present ones carry the mode, so speed and
  // duplex stay as they were.
  HWX_LINK_SETTINGS* link = settings != nullptr ? settings : &current;
  link->LoopbackMode = mode;
  const HWX_STATUS status = body(node, parameters, link, userDataLength, userData, stopFlag);
  // Runs whatever the body answered, so a failed body does not leave the port in loopback.
  _DiaxLeaveLoopback(handle, link);
  return status;
}

HWX_LINK_SETTINGS _DiaxExternalLoopbackLink(HWX_SPEED_DUPLEX forced, BOOLEAN autoNeg) {
  HWX_LINK_SETTINGS link{};
  link.Size = sizeof(link);
  link.AutoNegEnabled = autoNeg;
  link.ForcedSpeedDuplex = forced;
  link.LoopbackMode = HWX_LOOPBACK_MODE_EXTERNAL;
  return link;
}

HWX_STATUS _DiaxRunExternalLoopbackPass(DIAX_ADAPTER_NODE* node, UINT32 megabits,
                                        const HWX_LINK_SETTINGS& link,
                                        DIAX_TXRX_PARAMETERS* block, UINT8* destination,
                                        CHAR* message, DIAX_STOP_FLAG* stopFlag) {
  // Must be read before the attempts reset the link into external loopback, or the pass would
  // restore the wrong settings.
  HWX_LINK_SETTINGS saved = _DiaxCurrentLinkSettings(node->AdapterHandle);
  // Cleared before the first attempt, so EndPass does not judge this speed by counts left from an
  // earlier one.
  DiaxClearAdapterStatistics(node);
  const HWX_STATUS status = RunAttempts(node, link, block, destination, stopFlag);
  return EndPass(node, megabits, status, &saved, message, stopFlag);
}

HWX_STATUS _DiaxReportExternalLoopbackPass(UINT32 megabits, HWX_STATUS status, CHAR* message,
                                           const DIAX_STOP_FLAG* stopFlag) {
  // The stop flag is tested first, so a cancelled pass reports the operator's termination even if
  // its last run succeeded or failed by itself.
  if (stopFlag != nullptr && *stopFlag == kOperatorStop) {
    AppendMessage(message, "External Loopback Test cancelled by user during %dMbps test.\n",
                  megabits);
    HwxMaskedDebugPrint(kErrorMask, "ExternalLoopback @ %dMbps cancelled by user.\n", megabits);
    return _DiaxMakeCode(DIAX_OPERATOR_TERMINATION);
  }
  if (status != HWX_STATUS_SUCCESS) {
    AppendMessage(message, "External Loopback Test failed loopback at %dMbps.\n", megabits);
    HwxMaskedDebugPrint(kErrorMask, "ExternalLoopback - %dMbps loopback failed. %08X\n", megabits,
                        status);
  }
  return status;
}

// 19,999 frames give 3, 20,000 give 4 and 50,000 give 10.
UINT32 _DiaxLoopbackRetryLimit(const DIAX_TXRX_PARAMETERS& parameters) {
  const auto toSend = static_cast<UINT32>(parameters.PacketsToSend);
  return toSend >= kFramesForOwnLimit ? toSend / kFramesPerRetry : kRetryLimit;
}

DIAX_NEXT_RUN _DiaxRestartAfterMissedFrame(const DIAX_ADAPTER_NODE* node,
                                           const DIAX_TXRX_PARAMETERS& /*block*/,
                                           const DIAX_RUN_RESULT& run) {
  // Any status but a missed frame ends the runs, success included, and so does a stop by the
  // operator.
  if (run.Status != DIAX_EXPECTED_PACKET_NOT_RECEIVED || run.Stop == kOperatorStop)
    return DIAX_RUNS_END;
  // With 100 frames sent before the run, a total of 102 earns a restart and 101 does not.
  return node->DiagsStats.PacketsSent >= run.SentBefore + kLeastFramesOfARetriedRun
             ? DIAX_RUN_AFTER_RESTART
             : DIAX_RUNS_END;
}

// Repeats lock-step runs until the counter chosen by retries.Until reaches the block's frame
// count, or until the condition, the hardware errors or a limit ends them. The table supplies the
// family's choices. stopFlag is dereferenced after each run and must not be null.
HWX_STATUS _DiaxRetryLockStep(DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS& block,
                              UINT32 limit, UINT8* destination, HWX_LINK_SETTINGS* settings,
                              UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag,
                              const DIAX_LOCKSTEP_RETRIES& retries) {
  DIAX_DIAGS_STATS& stats = node->DiagsStats;
  const UINT64 toSend = block.PacketsToSend;
  // Without a callback the bound is the largest 64-bit value, in effect none.
  const UINT64 runsAtMost =
      retries.RunsAtMost != nullptr ? retries.RunsAtMost(block) : ~static_cast<UINT64>(0);
  // Each run gets its own frame count in this copy, while the condition and the error check keep
  // seeing the original block.
  DIAX_TXRX_PARAMETERS run = block;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  UINT64 restarts = 0;
  // FirstAlways forces one run even if the counter has already reached the goal; from then on the
  // counter alone decides.
  for (bool first = retries.FirstAlways; first || stats.*retries.Until < toSend; first = false) {
    if (retries.PrepareRun != nullptr) retries.PrepareRun(node, &run);
    const UINT64 sentBefore = stats.PacketsSent;
    // Asks only for the frames still owed: with 1,000 wanted and 400 counted, the next run sends
    // 600. An unlimited count is passed on unchanged.
    if (toSend != DIAX_UNLIMITED_PACKETS)
      run.PacketsToSend = toSend - stats.*retries.SentFrom;
    status = _DiaxGenericTestTransmitAndReceiveLockStep(node, &run, destination, userDataLength,
                                                        userData, stopFlag);
    const DIAX_NEXT_RUN next =
        retries.Condition(node, block, {status, sentBefore, restarts, *stopFlag});
    // Goes straight to the next run, with no error check, no adapter restart and nothing counted
    // towards the limits.
    if (next == DIAX_RUN_AGAIN) continue;
    if (next == DIAX_RUNS_END) break;
    if (!HwStatErrorsWithin(node, block)) {
      HwxMaskedDebugPrint(kErrorMask, "%s", retries.HwErrorLine);
      break;
    }
    // Where the count is taken decides what the limit means. With a limit of 3, counting here
    // refuses the fourth restart, while counting after the restart lets it happen and then stops
    // before another run.
    if (retries.CountBeforeRestart && LimitPassed(++restarts, limit, retries)) break;
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, retries.RestartLine,
                        static_cast<UINT32>(stats.PacketsSent));
    _DiaxStartAdapterForTest(node, retries.RestartWithBlock ? &run : nullptr, settings, TRUE);
    // Writes off the frames that were sent but not received, so they count as unsent. With 500
    // sent and 499 received, a table that takes SentFrom from PacketsSent has the next run send
    // the missing one again.
    stats.PacketsSent = stats.PacketsReceived;
    if (!retries.CountBeforeRestart && LimitPassed(++restarts, limit, retries)) break;
    // The first run needs no restart, so a bound of 3 stops after the third restart, before a
    // fourth run.
    if (restarts >= runsAtMost) break;
  }
  // Hitting a limit does not change the code: the caller gets the last run's own status.
  return status;
}

// With tso set, the phy choice and the loopback callback are not used.
HWX_STATUS _DiaxRunPreconfiguredLoopback(DIAX_ADAPTER_NODE* node, BOOLEAN phy, BOOLEAN tso,
                                         DIAX_STOP_FLAG* stopFlag,
                                         DIAX_PRECONFIGURED_LOOPBACK loopback) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Taken before the test changes the link, and handed to _DiaxLeaveLoopback at the end.
  HWX_LINK_SETTINGS saved = _DiaxCurrentLinkSettings(handle);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (tso) {
    status = DiaxPreconfiguredTsoTest(node, stopFlag);
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "TSO test function returned %08x\n", status);
  } else {
    status = loopback(node, phy, stopFlag);
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Loopback function returned %08x\n", status);
  }
  // Set before _DiaxLeaveLoopback, whose link reset then runs with the delay at 0.
  HwxSetResetDelay(handle, 0);
  _DiaxLeaveLoopback(handle, &saved);
  return status;
}

HWX_STATUS _DiaxRunExternalLoopbackSpeeds(DIAX_ADAPTER_NODE* node,
                                          const DIAX_EXTERNAL_LOOPBACK_REQUEST* request,
                                          std::span<const DIAX_EXTERNAL_SPEED> speeds,
                                          HWX_SPEED_DUPLEX capabilities, DIAX_EXTERNAL_PASS pass,
                                          const CHAR* failureLine, CHAR* message,
                                          DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || request == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Count is a pointer to a member of the request, so each table row picks its own frame count.
  // Capabilities play no part in this check.
  const bool anyCount = std::ranges::any_of(
      speeds, [request](const DIAX_EXTERNAL_SPEED& speed) { return request->*speed.Count != 0; });
  if (!anyCount) {
    HwxMaskedDebugPrint(kRequestMask, "Incorrect number of packets set for all supported speeds");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  const DiaxStopFlagOrLocal stop(stopFlag);
  // Emptied once here, because the passes append their lines to it.
  if (message != nullptr) message[0] = '\0';
  // This stands when every speed with a count is one the capabilities lack.
  HWX_STATUS status = HWX_STATUS_INVALID_PARAMETER;  // no speed ran
  for (const DIAX_EXTERNAL_SPEED& speed : speeds) {
    if ((capabilities & speed.Capability) == 0 || request->*speed.Count == 0) continue;
    status = pass(node, speed.Pass, request->*speed.Count, message, stop.get());
    // The first failing speed ends the test, so later speeds are not tried and its status is the
    // result.
    if (status != HWX_STATUS_SUCCESS) break;
  }
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "ExternalLoopback test - successful.\n");
  else
    HwxMaskedDebugPrint(kErrorMask, failureLine, _DiaxDescriptionOf(status));
  return status;
}

// Returns a pointer into the node, not a copy, so an address read into MacAddress later is seen
// through it.
UINT8* _DiaxOwnAddress(DIAX_ADAPTER_NODE* node, const HWX_LINK_SETTINGS& /*settings*/) {
  return node->MacAddress;
}

// Runs a family's table entry from set-up to end. Destination is called without a null test, so
// every table must supply it, whereas ShapeBlock may be null.
HWX_STATUS _DiaxRunLoopbackBody(const DIAX_LOOPBACK_BODY& body, DIAX_ADAPTER_NODE* node,
                                DIAX_TXRX_PARAMETERS* parameters, HWX_LINK_SETTINGS* settings,
                                UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag) {
  if (body.TracesEntry) HwxMaskedDebugPrint(kBodyEntryMask, "Entering %s\n", body.Name);
  if (node == nullptr || parameters == nullptr || settings == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const DiaxStopFlagOrLocal stop(stopFlag);
  if (!body.StartsForTest &&
      (parameters->GenerateRandomPacketData || parameters->GenerateRandomPayloadData))
    _DiaxShuffleRandomTable(node, FALSE);
  // ShapeBlock may change this copy freely; the caller's parameters stay as given.
  DIAX_TXRX_PARAMETERS block = *parameters;
  if (body.ShapeBlock != nullptr) body.ShapeBlock(node, *settings, &block);
  UINT8* destination = body.Destination(node, *settings);
  // Refreshes MacAddress after the destination was chosen. A body using _DiaxOwnAddress still
  // sends to the refreshed address, since it holds a pointer to that field.
  HwxReadAdapterMacAddress(node->AdapterHandle, node->MacAddress);
  HWX_STATUS status = SetUpLoopback(body, node, &block, settings);
  // EndBody is not needed here, because SetUpLoopback returns a failure with the units off.
  if (status != HWX_STATUS_SUCCESS) return status;
  // The retry limit comes from the caller's frame count, not from one that ShapeBlock may have
  // changed.
  status = _DiaxRetryLockStep(node, block, _DiaxLoopbackRetryLimit(*parameters), destination,
                              settings, userDataLength, userData, stop.get(), body.Retries);
  return EndBody(body, node, status);
}
