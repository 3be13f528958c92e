// The 10G family's loopback tests: the loopback body with its retries after
// a missed frame, the any-mode loopback and its PHY, transceiver and MAC
// forms, the preconfigured loopback tests and the external loopback by
// speed. Every form that set up a loopback leaves the link without one and
// the adapter stopped.
#include <algorithm>
#include <array>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "merx/merx_d.h"
#include "module3/merx_i.h"

namespace {

// Register 0 of MDIO device 1 on the copper PHYs: bit 11 powers the PHY down.
constexpr UINT32 kPmaDevice = 1;
constexpr HWX_REGISTER kPmaControl = 0;
constexpr UINT16 kPmaLowPower = 1 << 11;

constexpr UINT32 kOperatorStop = 1;
constexpr UINT32 kErrorMask = DIAX_DEBUG_MASK_TEST_FAILURE;
constexpr UINT32 kRequestMask = HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_ENTRY;

void Progress(const CHAR* line) { HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", line); }

bool WantsRandomData(const DIAX_TXRX_PARAMETERS& parameters) {
  return parameters.GenerateRandomPacketData || parameters.GenerateRandomPayloadData;
}

// The copper PHYs come out of a link reset powered down.
void PowerUpCopperPhy(HWX_ADAPTER_HANDLE handle) {
  const merx_phy_type type = _HwxMerxHw(handle)->phy.type;
  if (type != merx_phy_tn && type != merx_phy_aq) return;
  UINT16 control = 0;
  HwxReadPhyRegister16Ex(handle, kPmaDevice, kPmaControl, &control);
  HwxWritePhyRegister16Ex(handle, kPmaDevice, kPmaControl,
                          static_cast<UINT16>(control & ~kPmaLowPower));
}

void SetUnits(HWX_ADAPTER_HANDLE handle, BOOLEAN enable) {
  HwxSetTransmitUnit(handle, enable);
  HwxSetReceiveUnit(handle, enable);
}

// Whether a run that missed a frame is followed by another: only when the
// block asks to go on after a missing frame, and not when the operator
// stopped, when the run sent at most one frame (the resent one was missed
// again) or when the hardware counted too many bad frames.
bool MayRetry(DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS& parameters,
              const DIAX_STOP_FLAG* stopFlag, UINT64 sentBefore) {
  if (!parameters.ContinueOnMissingPacket) return false;
  if (*stopFlag == kOperatorStop) return false;
  if (node->DiagsStats.PacketsSent <= sentBefore + 1) return false;
  return _DiaxHwStatErrorsTolerated(node, parameters, "_DiaxMerxLoopback");
}

// The lock-step runs: a run ends at a missed frame; when the block asks to
// go on, the adapter is restarted and the next run resends from the first
// missing frame, up to the retry limit. A run sends the frames still missing
// (the lock-step counts its target from its own start), so the test sends
// PacketsToSend frames in all. Nothing is sent when no frame is asked for.
HWX_STATUS RunWithRetries(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                          HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                          DIAX_STOP_FLAG* stopFlag) {
  const UINT32 limit = _DiaxLoopbackRetryLimit(*parameters);
  DIAX_DIAGS_STATS& stats = node->DiagsStats;
  DIAX_TXRX_PARAMETERS run = *parameters;
  run.ContinueOnMissingPacket = FALSE;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  UINT32 retries = 0;
  while (stats.PacketsReceived < parameters->PacketsToSend) {
    const UINT64 sentBefore = stats.PacketsSent;
    if (parameters->PacketsToSend != DIAX_UNLIMITED_PACKETS)
      run.PacketsToSend = parameters->PacketsToSend - stats.PacketsReceived;
    status = _DiaxGenericTestTransmitAndReceiveLockStep(node, &run, node->MacAddress,
                                                        userDataLength, userData, stopFlag);
    if (status != DIAX_EXPECTED_PACKET_NOT_RECEIVED ||
        !MayRetry(node, *parameters, stopFlag, sentBefore))
      break;
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                        "_DiaxMerxLoopback resetting and continuing. Packets Sent: %d\n",
                        static_cast<UINT32>(stats.PacketsSent));
    _DiaxStartAdapterForTest(node, nullptr, settings, TRUE);
    stats.PacketsSent = stats.PacketsReceived;
    if (++retries > limit) {
      HwxMaskedDebugPrint(kErrorMask,
                          "_DiaxMerxLoopback - too many times a packet was expected and not "
                          "received.\n");
      break;
    }
  }
  return status;
}

// ---------------------------------------------------------------------------
// Preconfigured tests.

HWX_STATUS RunPreconfiguredLoopback(DIAX_ADAPTER_NODE* node, BOOLEAN phy,
                                    DIAX_STOP_FLAG* stopFlag) {
  if (!phy) {
    Progress("Running MAC loopback\n");
    return DiaxTestMacLoopback(node, nullptr, 0, nullptr, stopFlag,
                               DIAX_MERX_PRECONFIGURED_LOOPBACK_BLOCK);
  }
  if (HwxGetMediaType(node->AdapterHandle) != HWX_MEDIA_TYPE_COPPER) {
    Progress("Running Transceiver loopback\n");
    return DiaxTestTcvrLoopback(node, nullptr, 0, nullptr, stopFlag,
                                DIAX_MERX_PRECONFIGURED_LOOPBACK_BLOCK);
  }
  Progress("Running PHY loopback\n");
  return DiaxTestPhyLoopback(node, nullptr, 0, nullptr, stopFlag,
                             DIAX_MERX_PRECONFIGURED_LOOPBACK_BLOCK);
}

// ---------------------------------------------------------------------------
// External loopback.

// One speed of the request: the capability that lets it run, its count and
// the speed it runs at.
struct ExternalSpeed {
  HWX_SPEED_DUPLEX Capability;
  UINT32 DIAX_EXTERNAL_LOOPBACK_REQUEST::*Count;
  UINT32 Megabits;
};
constexpr std::array kExternalSpeeds{
    ExternalSpeed{HWX_SPEED_DUPLEX_10_FULL, &DIAX_EXTERNAL_LOOPBACK_REQUEST::Packets10Mb, 10},
    ExternalSpeed{HWX_SPEED_DUPLEX_100_FULL, &DIAX_EXTERNAL_LOOPBACK_REQUEST::Packets100Mb, 100},
    ExternalSpeed{HWX_SPEED_DUPLEX_1000_FULL, &DIAX_EXTERNAL_LOOPBACK_REQUEST::Packets1Gb, 1000},
    ExternalSpeed{HWX_SPEED_DUPLEX_10GB_FULL, &DIAX_EXTERNAL_LOOPBACK_REQUEST::Packets10Gb, 10000},
};

// The speed forced for a run at megabits.
struct ForcedSpeed {
  UINT32 Megabits;
  HWX_SPEED_DUPLEX Forced;
};
constexpr std::array kForcedSpeeds{
    ForcedSpeed{10, HWX_SPEED_DUPLEX_10_FULL},
    ForcedSpeed{100, HWX_SPEED_DUPLEX_100_FULL},
    ForcedSpeed{1000, HWX_SPEED_DUPLEX_1000_FULL},
    ForcedSpeed{10000, HWX_SPEED_DUPLEX_10GB_FULL},
};

HWX_SPEED_DUPLEX ForcedFor(UINT32 megabits) {
  const auto row = std::ranges::find(kForcedSpeeds, megabits, &ForcedSpeed::Megabits);
  return row != kForcedSpeeds.end() ? row->Forced : HWX_SPEED_DUPLEX_MAX;
}

constexpr DIAX_TXRX_PARAMETERS ExternalBlock(UINT32 packets) {
  DIAX_TXRX_PARAMETERS block{};
  block.PacketsToSend = packets;
  block.PacketsToReceive = packets;
  block.PacketSize = 1008;
  block.PacketFormat = 0xFFFFFFFFFF020000;
  block.ClearStatsCounts = TRUE;
  block.VerifyReceiveData = TRUE;
  block.ConfirmEveryTransmit = TRUE;
  return block;
}

}  // namespace

// ---------------------------------------------------------------------------
// The loopback body and its forms.

HWX_STATUS _DiaxMerxLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                             DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr || settings == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const DiaxStopFlagOrLocal stop(stopFlag);
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (WantsRandomData(*parameters)) _DiaxShuffleRandomTable(node, FALSE);
  HwxReadAdapterMacAddress(handle, node->MacAddress);
  HWX_LINK_STATE state{};
  state.Size = sizeof(state);
  HwxResetLink(handle, settings, &state);
  PowerUpCopperPhy(handle);
  if (parameters->ClearStatsCounts) DiaxClearAdapterStatistics(node);
  if (state.LoopbackMode != settings->LoopbackMode) {
    HwxMaskedDebugPrint(kErrorMask,
                        "Failing loopbackmode because loopback state could not be established\n");
    return _DiaxMakeCode(DIAX_LOOPBACK_MODE_NOT_SET);
  }

  SetUnits(handle, TRUE);
  const HWX_STATUS status =
      RunWithRetries(node, parameters, settings, userDataLength, userData, stop.get());
  return _DiaxEndLoopbackBody(node, status, DIAX_MERX_HW_STATS_SIZE, "_DiaxMerxLoopback");
}

HWX_STATUS _DiaxMerxTestLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                                 DIAX_STOP_FLAG* stopFlag, HWX_LOOPBACK_MODE mode) {
  return _DiaxRunLoopbackInMode(_DiaxMerxLoopback, node, parameters, settings, userDataLength,
                                userData, stopFlag, mode);
}

HWX_STATUS _DiaxMerxTestPhyLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxMerxTestLoopback(node, parameters, settings, userDataLength, userData, stopFlag,
                               HWX_LOOPBACK_MODE_PHY);
}

HWX_STATUS _DiaxMerxTestTransceiverLoopback(DIAX_ADAPTER_NODE* node,
                                            DIAX_TXRX_PARAMETERS* parameters,
                                            HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                            void* userData, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxMerxTestLoopback(node, parameters, settings, userDataLength, userData, stopFlag,
                               HWX_LOOPBACK_MODE_TRANSCEIVER);
}

HWX_STATUS _DiaxMerxTestMacLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxMerxTestLoopback(node, parameters, settings, userDataLength, userData, stopFlag,
                               HWX_LOOPBACK_MODE_MAC);
}

// ---------------------------------------------------------------------------
// Preconfigured tests.

HWX_STATUS _DiaxMerxPerformPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, BOOLEAN phy,
                                                     BOOLEAN tso, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_LINK_SETTINGS saved = _DiaxCurrentLinkSettings(handle);
  Progress("_DiaxMerxPreconfiguredLoopbackTest\n");
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (tso) {
    status = DiaxPreconfiguredTsoTest(node, stopFlag);
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "TSO test function returned %08x\n", status);
  } else {
    status = RunPreconfiguredLoopback(node, phy, stopFlag);
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Loopback function returned %08x\n", status);
  }
  HwxSetResetDelay(handle, 0);
  _DiaxLeaveLoopback(handle, &saved);
  return status;
}

HWX_STATUS _DiaxMerxPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                              DIAX_STOP_FLAG* stopFlag) {
  return _DiaxMerxPerformPreconfiguredLoopbackTest(node, mode == DIAX_PRECONFIGURED_PHY_LOOPBACK,
                                                   FALSE, stopFlag);
}

HWX_STATUS _DiaxMerxPreconfiguredExtendedLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                                      DIAX_STOP_FLAG* stopFlag) {
  return _DiaxMerxPerformPreconfiguredLoopbackTest(node, mode == DIAX_PRECONFIGURED_PHY_LOOPBACK,
                                                   TRUE, stopFlag);
}

// ---------------------------------------------------------------------------
// External loopback.

HWX_STATUS _DiaxMerxExternalLoopbackTest(DIAX_ADAPTER_NODE* node,
                                         DIAX_EXTERNAL_LOOPBACK_REQUEST* request, CHAR* message,
                                         DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || request == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const bool anyCount = std::ranges::any_of(kExternalSpeeds, [request](const ExternalSpeed& speed) {
    return request->*speed.Count != 0;
  });
  if (!anyCount) {
    HwxMaskedDebugPrint(kRequestMask, "Incorrect number of packets set for all supported speeds");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  const DiaxStopFlagOrLocal stop(stopFlag);
  if (message != nullptr) message[0] = '\0';
  HWX_SPEED_DUPLEX capabilities = HWX_SPEED_DUPLEX_NONE;
  HwxGetLinkCapabilities(node->AdapterHandle, &capabilities);
  HWX_STATUS status = HWX_STATUS_INVALID_PARAMETER;  // no speed ran
  for (const ExternalSpeed& speed : kExternalSpeeds) {
    if ((capabilities & speed.Capability) == 0 || request->*speed.Count == 0) continue;
    status = _DiaxMerxPerformExternalLoopback(node, speed.Megabits, request->*speed.Count, message,
                                              stop.get());
    if (status != HWX_STATUS_SUCCESS) break;
  }
  if (status == HWX_STATUS_SUCCESS)
    Progress("ExternalLoopback test - successful.\n");
  else
    HwxMaskedDebugPrint(kErrorMask, "Extlb returns: %s\n", _DiaxDescriptionOf(status));
  return status;
}

HWX_STATUS _DiaxMerxPerformExternalLoopback(DIAX_ADAPTER_NODE* node, UINT32 megabits,
                                            UINT32 packets, CHAR* message,
                                            DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const DiaxStopFlagOrLocal stop(stopFlag);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Performing Ext. Loopback @ %dMbps ...\n", megabits);
  DIAX_TXRX_PARAMETERS block = ExternalBlock(packets);
  return _DiaxRunExternalLoopbackPass(node, megabits,
                                      _DiaxExternalLoopbackLink(ForcedFor(megabits), TRUE), &block,
                                      node->MacAddress, message, stop.get());
}
