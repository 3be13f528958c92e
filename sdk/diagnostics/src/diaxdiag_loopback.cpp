// What the families' loopback tests share: the adapter's link settings now,
// leaving a loopback, the retry limit and the hardware-error check of a
// loopback body, and one external-loopback pass: its link, its attempts and
// its end with the verdict, the clean-up and the message.
#include <cstdio>
#include <cstring>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxhlpr.h"

namespace {

constexpr UINT32 kMessageBytes = 80;
constexpr UINT32 kExternalAttempts = 5;
constexpr UINT32 kUnitsSettleMilliseconds = 5;
// The passes after a missed frame: 3, or one per 5,000 frames from 20,000
// frames on.
constexpr UINT32 kRetryLimit = 3;
constexpr UINT32 kFramesForOwnLimit = 20000;
constexpr UINT32 kFramesPerRetry = 5000;
constexpr UINT32 kOperatorStop = 1;
constexpr UINT32 kErrorMask = DIAX_DEBUG_MASK_TEST_FAILURE;

// Appends to the caller's message, which holds at most 80 characters with
// its terminator.
void AppendMessage(CHAR* message, const CHAR* format, UINT32 megabits) {
  if (message == nullptr) return;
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
    HWX_LINK_SETTINGS settings = link;
    HwxResetLink(handle, &settings, nullptr);
    HwxSetTransmitUnit(handle, TRUE);
    HwxSetReceiveUnit(handle, TRUE);
    status = _DiaxGenericTestTransmitAndReceiveLockStepWithMngTolerance(node, block, destination,
                                                                        0, nullptr, stopFlag);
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
    if (stats.DataVerifyErrors != 0 || stats.DataVerifySuccesses == 0)
      status = _DiaxMakeCode(DIAX_EXTERNAL_LOOPBACK_FAILED);
    else
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                          "External Loopback success - %d data verify failure, %d data "
                          "successes\n",
                          0, static_cast<UINT32>(stats.DataVerifySuccesses));
  }
  _DiaxLeaveLoopback(node->AdapterHandle, saved);
  return _DiaxReportExternalLoopbackPass(megabits, status, message, stopFlag);
}

}  // namespace

HWX_LINK_SETTINGS _DiaxCurrentLinkSettings(HWX_ADAPTER_HANDLE handle) {
  HWX_LINK_SETTINGS settings{};
  settings.Size = sizeof(settings);
  HwxGetLinkSettings(handle, &settings);
  return settings;
}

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
  HwxSetTransmitUnit(handle, FALSE);
  HwxSetReceiveUnit(handle, FALSE);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (node->DiagsStats.PacketsSent == 0) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s: Zero packets sent\n", body);
    return _DiaxMakeCode(DIAX_NO_PACKETS_TRANSFERRED);
  }
  return HWX_STATUS_SUCCESS;
}

void _DiaxLeaveLoopback(HWX_ADAPTER_HANDLE handle, HWX_LINK_SETTINGS* settings) {
  settings->LoopbackMode = HWX_LOOPBACK_MODE_NONE;
  HwxResetLink(handle, settings, nullptr);
  HwxStopAdapter(handle);
}

HWX_STATUS _DiaxRunLoopbackInMode(DIAX_FUNC_LOOPBACK body, DIAX_ADAPTER_NODE* node,
                                  DIAX_TXRX_PARAMETERS* parameters, HWX_LINK_SETTINGS* settings,
                                  UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag,
                                  HWX_LOOPBACK_MODE mode) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxClearAdapterStatistics(handle);
  HwxStartAdapter(handle);
  HWX_LINK_SETTINGS current = _DiaxCurrentLinkSettings(handle);
  HWX_LINK_SETTINGS* link = settings != nullptr ? settings : &current;
  link->LoopbackMode = mode;
  const HWX_STATUS status = body(node, parameters, link, userDataLength, userData, stopFlag);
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
  HWX_LINK_SETTINGS saved = _DiaxCurrentLinkSettings(node->AdapterHandle);
  DiaxClearAdapterStatistics(node);
  const HWX_STATUS status = RunAttempts(node, link, block, destination, stopFlag);
  return EndPass(node, megabits, status, &saved, message, stopFlag);
}

HWX_STATUS _DiaxReportExternalLoopbackPass(UINT32 megabits, HWX_STATUS status, CHAR* message,
                                           const DIAX_STOP_FLAG* stopFlag) {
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

UINT32 _DiaxLoopbackRetryLimit(const DIAX_TXRX_PARAMETERS& parameters) {
  const auto toSend = static_cast<UINT32>(parameters.PacketsToSend);
  return toSend >= kFramesForOwnLimit ? toSend / kFramesPerRetry : kRetryLimit;
}

bool _DiaxHwStatErrorsTolerated(DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS& parameters,
                                const CHAR* body) {
  if (!parameters.StopOnHwStatError) return true;
  const UINT32 errors = HwxGetHwStatFailures(node->AdapterHandle);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Errors: %d\n", errors);
  if (errors <= parameters.HwStatErrorThreshold) return true;
  HwxMaskedDebugPrint(kErrorMask,
                      "%s returning error due to HW errors (CRC or Alignment errors)\n", body);
  return false;
}

HWX_STATUS _DiaxEndLoopbackBody(DIAX_ADAPTER_NODE* node, HWX_STATUS status, UINT32 statsBytes,
                                const CHAR* body) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxDelayMilliseconds(kUnitsSettleMilliseconds);
  HwxSetTransmitUnit(handle, FALSE);
  HwxSetReceiveUnit(handle, FALSE);
  if (node->HardwareStats != nullptr)
    HwxGetAdapterStatistics(handle, node->HardwareStats, statsBytes);
  if (status == HWX_STATUS_SUCCESS && node->DiagsStats.PacketsSent == 0) {
    HwxMaskedDebugPrint(kErrorMask, "%s: Zero packets sent\n", body);
    return _DiaxMakeCode(DIAX_NO_PACKETS_TRANSFERRED);
  }
  return status;
}
