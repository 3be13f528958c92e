// The 10/100 family's loopback tests: the loopback body, the MAC and PHY
// loopbacks, the external loopback at 10 and 100 Mb/s with its attempts,
// and the preconfigured loopback. Every form that set a loopback up leaves
// the link without one.

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "module1/pelo_phy.h"
#include "pelo/pelo_d.h"

namespace {

// Runs test frames through the adapter with its link looped back at the MAC, at the PHY or outside
// the adapter. The public tests prepare link settings and hand them to _DiaxPeloLoopback, which
// resets the link, confirms the mode and lets the shared lock-step engine send and compare. That
// body returns with the loopback still set, so its callers undo it: RunInLoopback for the MAC and
// PHY tests, _DiaxPeloTestExternalLoopback for the external one. External requests go through an
// attempt loop for each speed, and the preconfigured test only chooses between the shared MAC and
// PHY tests.
constexpr UINT32 kExternalAttempts = 3;
constexpr UINT32 kFailureMask = DIAX_DEBUG_MASK_TEST_FAILURE;
constexpr UINT32 kRequestMask = HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_ENTRY;

// The line is passed as an argument to "%s", so a percent sign in it is printed and not taken as a
// format.
void Progress(const CHAR* line) { HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", line); }

// The preconfigured test's block: fewer frames, of 100 to 1,510 bytes.
DIAX_TXRX_PARAMETERS PreconfiguredBlock() {
  // The block is a copy of the shared constant, so the changes below stay local to this test.
  DIAX_TXRX_PARAMETERS block = DIAX_PRECONFIGURED_LOOPBACK_BLOCK;
  block.PacketsToSend = 10000;
  block.MinRandomPacketSize = 100;
  block.MaxRandomPacketSize = 1510;
  return block;
}

// One external pass's block (no transmit confirmed) and link.
DIAX_TXRX_PARAMETERS ExternalBlock(UINT32 packets) {
  DIAX_TXRX_PARAMETERS block = DiaxExternalLoopbackBlock(packets);
  block.ConfirmEveryTransmit = FALSE;
  return block;
}

constexpr UINT32 k10Megabits = 10;
constexpr UINT32 k100Megabits = 100;

// The link of an external pass: the speed forced, no autonegotiation.
HWX_LINK_SETTINGS ExternalLink(UINT32 megabits) {
  // Only 10 selects the 10 Mb/s setting; another value falls through to 100 Mb/s full duplex.
  return _DiaxExternalLoopbackLink(
      megabits == k10Megabits ? HWX_SPEED_DUPLEX_10_FULL : HWX_SPEED_DUPLEX_100_FULL, FALSE);
}

// The body in a loopback mode with the caller's settings or the adapter's
// (forcing the speed given); the adapter is then left without a loopback
// and stopped.
HWX_STATUS RunInLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                         HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                         DIAX_STOP_FLAG* stopFlag, HWX_LOOPBACK_MODE mode,
                         HWX_SPEED_DUPLEX forced) {
  // The node is checked here because its handle is needed before the body makes its own check.
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxStartAdapter(handle);
  HWX_LINK_SETTINGS current = _DiaxCurrentLinkSettings(handle);
  // When the caller passes settings, they are changed in place: the mode and the forced speed
  // written below remain in the caller's structure. Without them a local copy of the adapter's
  // current settings is used.
  HWX_LINK_SETTINGS* link = settings != nullptr ? settings : &current;
  link->LoopbackMode = mode;
  // HWX_SPEED_DUPLEX_NONE means "do not force": the MAC test passes it and keeps the speed already
  // in the settings, while the PHY test passes HWX_SPEED_DUPLEX_MAX.
  if (forced != HWX_SPEED_DUPLEX_NONE) link->ForcedSpeedDuplex = forced;
  const HWX_STATUS status =
      _DiaxPeloLoopback(node, parameters, link, userDataLength, userData, stopFlag);
  // Runs whatever the body returned, since the body can fail after it has already set the
  // loopback. The status kept is the body's.
  _DiaxLeaveLoopback(handle, link);
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// The body and the MAC and PHY loopbacks.

HWX_STATUS _DiaxPeloLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                             DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr || settings == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Refreshes the node's address from the adapter before frames are sent.
  HwxReadAdapterMacAddress(handle, node->MacAddress);
  HWX_LINK_STATE state{};
  state.Size = sizeof(state);
  // The reset applies the requested mode and fills in the state it reached; the comparison below
  // relies on that state, not on the call's return value.
  HwxResetLink(handle, settings, &state);
  DiaxClearAdapterStatistics(node);
  // Frames sent without the loopback would not come back, so a mode that did not take hold ends
  // the test with its own code before anything is sent.
  if (state.LoopbackMode != settings->LoopbackMode) {
    Progress("_DiaxPeloLoopback: Loopback Mode in LinkSettings and LinkState is different\n");
    return _DiaxMakeCode(DIAX_LOOPBACK_MODE_NOT_SET);
  }
  return _DiaxLockStepWithUnits(node, parameters, userDataLength, userData, stopFlag,
                                "_DiaxPeloLoopback");
}

HWX_STATUS _DiaxPeloTestMacLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag) {
  Progress("_DiaxPeloTestMacLoopback - ENTRY\n");
  return RunInLoopback(node, parameters, settings, userDataLength, userData, stopFlag,
                       HWX_LOOPBACK_MODE_MAC, HWX_SPEED_DUPLEX_NONE);
}

HWX_STATUS _DiaxPeloTestPhyLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag) {
  return RunInLoopback(node, parameters, settings, userDataLength, userData, stopFlag,
                       HWX_LOOPBACK_MODE_PHY, HWX_SPEED_DUPLEX_MAX);
}

// ---------------------------------------------------------------------------
// External loopback.

HWX_STATUS _DiaxPeloExternalLoopbackTest(DIAX_ADAPTER_NODE* node,
                                         DIAX_EXTERNAL_LOOPBACK_REQUEST* request, CHAR* message,
                                         DIAX_STOP_FLAG* stopFlag) {
  if (request == nullptr) return _DiaxMakeCode(DIAX_LOOPBACK_FAILED);
  // A count of zero skips that speed, so two zeros would test nothing and are refused. With counts
  // of 0 and 500 only the 100 Mb/s pass runs.
  if (request->Packets10Mb == 0 && request->Packets100Mb == 0) {
    HwxMaskedDebugPrint(kRequestMask, "Incorrect number of packets set for all supported speeds");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // Cleared before the passes, so that text left by an earlier call is not taken for this one's.
  if (message != nullptr) message[0] = '\0';
  if (request->Packets10Mb != 0) {
    // The 10 Mb/s pass goes first, and its failure ends the request without trying 100 Mb/s.
    const HWX_STATUS status = _DiaxPeloPerformExternalLoopback(node, k10Megabits,
                                                               request->Packets10Mb, message, stopFlag);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  if (request->Packets100Mb != 0) {
    const HWX_STATUS status = _DiaxPeloPerformExternalLoopback(
        node, k100Megabits, request->Packets100Mb, message, stopFlag);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kFailureMask, "Extlb returns %08x\n", status);
      return status;
    }
  }
  Progress("ExternalLoopback test - successful.\n");
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxPeloPerformExternalLoopback(DIAX_ADAPTER_NODE* node, UINT32 megabits,
                                            UINT32 packets, CHAR* message,
                                            DIAX_STOP_FLAG* stopFlag) {
  // This is also the answer if each reset in the loop fails, because a failed reset leaves the
  // result as it was. After an earlier attempt that failed in the loopback itself, that attempt's
  // code is kept instead.
  HWX_STATUS result = _DiaxMakeCode(DIAX_ADAPTER_NOT_READY);
  HWX_STATUS reset = HWX_STATUS_SUCCESS;
  for (UINT32 attempt = 0; attempt < kExternalAttempts; ++attempt) {
    // Checked on each attempt, so a stop raised during one attempt keeps the next from touching
    // the adapter.
    if (node == nullptr || stopFlag == nullptr || *stopFlag != 0) {
      result = _DiaxMakeCode(DIAX_ADAPTER_NOT_READY);
      HwxMaskedDebugPrint(kFailureMask,
                          "_DiaxPeloPerformExternalLoopback: HwxResetAdapter Failed %x\n", reset);
      continue;
    }
    DIAX_TXRX_PARAMETERS block = ExternalBlock(packets);
    reset = HwxResetAdapter(node->AdapterHandle);
    if (reset != HWX_STATUS_SUCCESS) continue;
    // A missing link is not retried: the loop ends at once and HWX_STATUS_NO_LINK is reported.
    if (!_DiaxPollForValidLinkState(node, stopFlag, 0, FALSE)) {
      result = HWX_STATUS_NO_LINK;
      break;
    }
    // Built anew for each attempt, because _DiaxPeloTestExternalLoopback hands the settings back
    // with autonegotiation on and the loopback mode cleared. Reused, they would run the second
    // attempt without a loopback.
    HWX_LINK_SETTINGS link = ExternalLink(megabits);
    result = _DiaxPeloTestExternalLoopback(node, &block, &link, stopFlag);
    // Other failures go round again, up to three attempts in total.
    if (result == HWX_STATUS_SUCCESS || result == HWX_STATUS_NO_LINK) break;
  }
  return _DiaxReportExternalLoopbackPass(megabits, result, message, stopFlag);
}

HWX_STATUS _DiaxPeloTestExternalLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                         HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  DiaxClearAdapterStatistics(node);
  HwxStartAdapter(handle);
  HWX_LINK_STATE state{};
  state.Size = sizeof(state);
  HwxGetLinkState(handle, &state);
  // Read before the link is changed, because the advertised speeds held here are needed to restore
  // autonegotiation after the pass.
  HWX_LINK_SETTINGS current = _DiaxCurrentLinkSettings(handle);
  HWX_LINK_SETTINGS* link = settings;
  if (link == nullptr) {
    current.LoopbackMode = HWX_LOOPBACK_MODE_EXTERNAL;
    current.ForcedSpeedDuplex = HWX_SPEED_DUPLEX_MAX;
    link = &current;
  }
  link->WaitForAutoNegToComplete = TRUE;
  // Set even in settings the caller supplied, so the pass runs at the forced speed.
  link->AutoNegEnabled = FALSE;
  const HWX_STATUS status = _DiaxPeloLoopback(node, parameters, link, 0, nullptr, stopFlag);
  // A pass's own settings advertise nothing: auto-negotiation comes back
  // with what the adapter advertised before, or the link would never come up
  // again for the next pass.
  link->AutoNegEnabled = TRUE;
  // A list the caller did supply is kept; only an empty one is filled from the adapter's earlier
  // settings.
  if (link->AutoNegAdvertisedSpeedDuplex == HWX_SPEED_DUPLEX_NONE)
    link->AutoNegAdvertisedSpeedDuplex = current.AutoNegAdvertisedSpeedDuplex;
  link->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  // Applies the restored settings. No state is requested, and the status returned is that of the
  // loopback, not of this reset.
  HwxResetLink(handle, link, nullptr);
  return status;
}

// ---------------------------------------------------------------------------
// The preconfigured loopback.

HWX_STATUS _DiaxPeloPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                              DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  Progress("_DiaxPeloPreconfiguredLoopbackTest\n");
  const DIAX_TXRX_PARAMETERS block = PreconfiguredBlock();
  UINT32 phyId = 0;
  HwxGetPhyId(node->AdapterHandle, &phyId);
  // The PHY loopback needs both the matching mode and a PHY that _HwxPeloIsSpecialPhy does not
  // pick out. Other combinations, including an unknown mode, run the MAC loopback.
  if (mode == DIAX_PRECONFIGURED_PHY_LOOPBACK && !_HwxPeloIsSpecialPhy(phyId))
    return DiaxTestPhyLoopback(node, nullptr, 0, nullptr, stopFlag, block);
  return DiaxTestMacLoopback(node, nullptr, 0, nullptr, stopFlag, block);
}
