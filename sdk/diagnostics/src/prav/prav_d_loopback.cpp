// The module-4 family's loopback tests: the loopback body with its passes
// after a missed frame, the loopback test in a mode and its PHY form, the
// preconfigured test and the external loopback's single pass. Every form
// that set up a loopback leaves the link without one and the adapter
// stopped.
#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "prav/prav_d.h"

namespace {

constexpr UINT32 kLoopbackAttempts = 5;
constexpr UINT32 kExternalMegabits = 1000;

constexpr UINT32 kErrorMask = DIAX_DEBUG_MASK_TEST_FAILURE;
constexpr UINT32 kRequestMask = HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_ENTRY;

UINT8 kBroadcast[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void Progress(const CHAR* line) { HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", line); }

UINT8* Broadcast(DIAX_ADAPTER_NODE* /*node*/, const HWX_LINK_SETTINGS& /*settings*/) {
  return kBroadcast;
}

// The body: the link reset into the mode, not checked, then lock-step
// passes to the broadcast address. A pass ends at a missed frame; the
// adapter is then restarted and the next pass sends the frames still
// missing (the lock-step counts its target from its own start), so that
// the test sends PacketsToSend frames in all. The first pass is always
// made.
constexpr DIAX_LOOPBACK_BODY kLoopbackBody{
    .Name = "_DiaxPravLoopback",
    .Destination = Broadcast,
    .Check = DIAX_MODE_UNCHECKED,
    .Retries =
        {.Condition = _DiaxRestartAfterMissedFrame,
         .Until = &DIAX_DIAGS_STATS::PacketsReceived,
         .FirstAlways = TRUE,
         .SentFrom = &DIAX_DIAGS_STATS::PacketsReceived,
         .RestartLine = "_DiaxPravLoopback resetting and continuing. Packets Sent: %d\n",
         .TooManyLine =
             "_DiaxPravLoopback - too many times a packet was expected and not received.\n",
         .HwErrorLine =
             "_DiaxPravLoopback returning error due to HW errors (CRC or Alignment errors)\n"},
    .StatsBytes = DIAX_PRAV_HW_STATS_SIZE,
    .ZeroSentLine = "_DiaxPravLoopback: Zero packets sent\n"};

// The preconfigured test's block: frames of at most 1,024 bytes, to the
// broadcast address, a missed frame not resent.
DIAX_TXRX_PARAMETERS PreconfiguredBlock() {
  DIAX_TXRX_PARAMETERS block = DIAX_PRECONFIGURED_LOOPBACK_BLOCK;
  block.MaxRandomPacketSize = 1024;
  block.AcceptBroadcastPackets = TRUE;
  block.ContinueOnMissingPacket = FALSE;
  return block;
}

// One external pass's block, to the broadcast address.
DIAX_TXRX_PARAMETERS ExternalBlock(UINT32 packets) {
  DIAX_TXRX_PARAMETERS block = DiaxExternalLoopbackBlock(packets);
  block.AcceptBroadcastPackets = TRUE;
  return block;
}

}  // namespace

// ---------------------------------------------------------------------------
// The loopback body and its forms.

HWX_STATUS _DiaxPravLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                             DIAX_STOP_FLAG* stopFlag) {
  return _DiaxRunLoopbackBody(kLoopbackBody, node, parameters, settings, userDataLength, userData,
                              stopFlag);
}

HWX_STATUS _DiaxPravTestLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                                 DIAX_STOP_FLAG* stopFlag, HWX_LOOPBACK_MODE mode) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 attempt = 1; attempt <= kLoopbackAttempts; ++attempt) {
    if (attempt > 1) HwxResetAdapter(handle);
    HwxClearAdapterStatistics(handle);
    HWX_LINK_SETTINGS current = _DiaxCurrentLinkSettings(handle);
    HWX_LINK_SETTINGS* link = settings != nullptr ? settings : &current;
    link->LoopbackMode = mode;
    status = _DiaxPravLoopback(node, parameters, link, userDataLength, userData, stopFlag);
    _DiaxLeaveLoopback(handle, link);
    if (status != DIAX_EXPECTED_PACKET_NOT_RECEIVED) break;
  }
  return status;
}

HWX_STATUS _DiaxPravTestPhyLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxPravTestLoopback(node, parameters, settings, userDataLength, userData, stopFlag,
                               HWX_LOOPBACK_MODE_PHY);
}

// ---------------------------------------------------------------------------
// The preconfigured test.

HWX_STATUS _DiaxPravPerformPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, BOOLEAN phy,
                                                     BOOLEAN, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_LINK_SETTINGS saved = _DiaxCurrentLinkSettings(handle);
  Progress("_DiaxPravPreconfiguredLoopbackTest\n");
  const DIAX_TXRX_PARAMETERS block = PreconfiguredBlock();
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (phy) {
    Progress("Running PHY loopback\n");
    status = DiaxTestPhyLoopback(node, nullptr, 0, nullptr, stopFlag, block);
  } else {
    Progress("Running MAC loopback\n");
    status = DiaxTestMacLoopback(node, nullptr, 0, nullptr, stopFlag, block);
  }
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Loopback function returned %08x\n", status);
  _DiaxLeaveLoopback(handle, &saved);
  return status;
}

HWX_STATUS _DiaxPravPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                              DIAX_STOP_FLAG* stopFlag) {
  return _DiaxPravPerformPreconfiguredLoopbackTest(node, mode == DIAX_PRECONFIGURED_PHY_LOOPBACK,
                                                   FALSE, stopFlag);
}

// ---------------------------------------------------------------------------
// External loopback.

HWX_STATUS _DiaxPravExternalLoopbackTest(DIAX_ADAPTER_NODE* node,
                                         DIAX_EXTERNAL_LOOPBACK_REQUEST* request, CHAR* message,
                                         DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || request == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (request->Packets1Gb == 0) {
    HwxMaskedDebugPrint(kRequestMask, "Incorrect number of packets set for all supported speeds");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  if (message != nullptr) message[0] = '\0';
  Progress("External loopback at 10Gig running.\n");
  const HWX_STATUS status = _DiaxPravPerformExternalLoopback(node, kExternalMegabits,
                                                             request->Packets1Gb, message, stopFlag);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kErrorMask, "External loopback at 10Gig failed. Quitting\n");
  return status;
}

HWX_STATUS _DiaxPravPerformExternalLoopback(DIAX_ADAPTER_NODE* node, UINT32 megabits,
                                            UINT32 packets, CHAR* message,
                                            DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const DiaxStopFlagOrLocal stop(stopFlag);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Performing Ext. Loopback @ %dMbps ...\n", megabits);
  DIAX_TXRX_PARAMETERS block = ExternalBlock(packets);
  // Autonegotiation with nothing advertised and the speed left open.
  return _DiaxRunExternalLoopbackPass(node, megabits,
                                      _DiaxExternalLoopbackLink(HWX_SPEED_DUPLEX_MAX, TRUE),
                                      &block, kBroadcast, message, stop.get());
}
