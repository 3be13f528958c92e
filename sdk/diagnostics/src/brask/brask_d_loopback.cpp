// The switch-host family's loopback tests: the loopback body with its retry
// allowance after missed frames, the loopback in a mode and in switch
// loopback, the push-mode test and the preconfigured test. Every form that
// set up a loopback leaves the link without one and the adapter stopped.
#include "brask/brask_d.h"
#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "module6/brask_txrx.h"

namespace {

void Progress(const CHAR* line) { HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", line); }

// The lock-step passes: a pass ends at a missed frame; the adapter is then
// restarted and the next pass sends the frames still missing, up to the
// retry allowance; a pass that ends well is followed by another while
// fewer than PacketsToSend frames were sent. Any stop flag ends the runs,
// and so does a pass that sent nothing new, which would otherwise be
// repeated for ever.
DIAX_NEXT_RUN NextRun(const DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS& block,
                      const DIAX_RUN_RESULT& run) {
  if (run.Status == HWX_STATUS_SUCCESS)
    return run.Stop != 0 || node->DiagsStats.PacketsSent == run.SentBefore ? DIAX_RUNS_END
                                                                           : DIAX_RUN_AGAIN;
  if (run.Status != _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED) || run.Stop != 0)
    return DIAX_RUNS_END;
  return _DiaxRestartAfterMissedFrame(node, block, run);
}

// The body: the link reset into the mode, its state read again once the
// statistics are cleared, then lock-step passes to the port's own address.
constexpr DIAX_LOOPBACK_BODY kLoopbackBody{
    .Name = "_DiaxBraskLoopback",
    .TracesEntry = TRUE,
    .Destination = _DiaxOwnAddress,
    .Check = DIAX_MODE_READ_AGAIN,
    .Retries =
        {.Condition = NextRun,
         .Until = &DIAX_DIAGS_STATS::PacketsSent,
         .SentFrom = &DIAX_DIAGS_STATS::PacketsReceived,
         .RestartLine = "_DiaxBraskLoopback resetting and continuing. Packets Sent: %d\n",
         .TooManyLine =
             "_DiaxBraskLoopback - too many times a packet was expected and not received.\n",
         .HwErrorLine =
             "_DiaxBraskLoopback returning error due to HW errors (CRC or Alignment errors)\n"},
    .StatsBytes = DIAX_BRASK_HW_STATS_SIZE,
    .ZeroSentLine = "_DiaxBraskLoopback: Zero packets sent\n"};

// The preconfigured test's loopback: the loopback test with the family's
// block, in whatever mode the adapter is.
HWX_STATUS RunPreconfiguredLoopback(DIAX_ADAPTER_NODE* node, BOOLEAN /*phy*/,
                                    DIAX_STOP_FLAG* stopFlag) {
  return DiaxTestLoopback(node, nullptr, 0, nullptr, stopFlag, DiaxBraskLoopbackBlock(false));
}

}  // namespace

HWX_STATUS _DiaxBraskLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                              HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                              DIAX_STOP_FLAG* stopFlag) {
  return _DiaxRunLoopbackBody(kLoopbackBody, node, parameters, settings, userDataLength, userData,
                              stopFlag);
}

HWX_STATUS _DiaxBraskTestLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                  HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                  void* userData, DIAX_STOP_FLAG* stopFlag,
                                  HWX_LOOPBACK_MODE mode) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Entering %s\n", "_DiaxBraskTestLoopback");
  return _DiaxRunLoopbackInMode(_DiaxBraskLoopback, node, parameters, settings, userDataLength,
                                userData, stopFlag, mode);
}

HWX_STATUS _DiaxBraskTestZymLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                     HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                     void* userData, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxBraskTestLoopback(node, parameters, settings, userDataLength, userData, stopFlag,
                                HWX_LOOPBACK_MODE_SWITCH);
}

HWX_STATUS _DiaxBraskTestPushMode(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || stopFlag == nullptr || *stopFlag != 0) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  Progress("Using generic preconfigured Switch loopback\n");
  DIAX_TXRX_PARAMETERS block = DiaxBraskLoopbackBlock(true);
  Progress("\nPush Mode Switch Loopback Test Beginning\n");
  *stopFlag = 0;
  HwxResetAdapter(handle);
  HwxSetCurrentTxQueue(handle, 0);
  HwxSetCurrentRxQueue(handle, 0);
  node->TestStatus = DIAX_TEST_STATUS_RUNNING;
  DiaxClearAdapterStatistics(node);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Entering %s\n", "_DiaxBraskTestPushMode");
  HwxClearAdapterStatistics(handle);
  const HWX_TX_MODE saved = HwxGetTxMode(handle);
  _HwxBraskSetTxMode(handle, HWX_TX_MODE_PUSH);
  HwxStartAdapter(handle);
  HWX_LINK_SETTINGS link = _DiaxCurrentLinkSettings(handle);
  link.LoopbackMode = HWX_LOOPBACK_MODE_SWITCH;
  HWX_STATUS status = _DiaxBraskLoopback(node, &block, &link, 0, nullptr, stopFlag);
  _DiaxLeaveLoopback(handle, &link);
  _HwxBraskSetTxMode(handle, saved);
  if (status == HWX_STATUS_SUCCESS && node->DiagsStats.PacketsFailedValidation != 0)
    status = _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  node->TestStatus = DIAX_TEST_STATUS_IDLE;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                      "Push Mode Switch Loopback Test ending returning %08x - %s\n", status,
                      _DiaxDescriptionOf(status));
  return status;
}

HWX_STATUS _DiaxBraskPerformPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, BOOLEAN tso,
                                                      DIAX_STOP_FLAG* stopFlag) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY | DIAX_DEBUG_MASK_TEST, "Entering %s\n",
                      "_DiaxBraskPerformPreconfiguredLoopbackTest");
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _DiaxRunPreconfiguredLoopback(node, FALSE, tso, stopFlag, RunPreconfiguredLoopback);
}

HWX_STATUS _DiaxBraskPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32,
                                               DIAX_STOP_FLAG* stopFlag) {
  return _DiaxBraskPerformPreconfiguredLoopbackTest(node, FALSE, stopFlag);
}
