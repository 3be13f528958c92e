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

void Progress(const CHAR* line) { HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", line); }

// The copper PHYs come out of a link reset powered down.
void PowerUpCopperPhy(HWX_ADAPTER_HANDLE handle) {
  const merx_phy_type type = _HwxMerxHw(handle)->phy.type;
  if (type != merx_phy_tn && type != merx_phy_aq) return;
  UINT16 control = 0;
  HwxReadPhyRegister16Ex(handle, kPmaDevice, kPmaControl, &control);
  HwxWritePhyRegister16Ex(handle, kPmaDevice, kPmaControl,
                          static_cast<UINT16>(control & ~kPmaLowPower));
}

// A run ends at the first missed frame.
void StopAtMissedFrame(const DIAX_ADAPTER_NODE* /*node*/, const HWX_LINK_SETTINGS& /*settings*/,
                       DIAX_TXRX_PARAMETERS* block) {
  block->ContinueOnMissingPacket = FALSE;
}

// The body: the link reset into the mode (the copper PHY powered up again),
// then lock-step runs to the port's own address; a run ends at a missed
// frame, the adapter is restarted and the next run resends from the first
// missing frame, up to the retry limit, so that the test sends
// PacketsToSend frames in all.
constexpr DIAX_LOOPBACK_BODY kLoopbackBody{
    .Name = "_DiaxMerxLoopback",
    .ShapeBlock = StopAtMissedFrame,
    .Destination = _DiaxOwnAddress,
    .AfterLinkReset = PowerUpCopperPhy,
    .Check = DIAX_MODE_FROM_RESET,
    .Retries =
        {.Condition = _DiaxRestartAfterMissedFrame,
         .Until = &DIAX_DIAGS_STATS::PacketsReceived,
         .SentFrom = &DIAX_DIAGS_STATS::PacketsReceived,
         .RestartLine = "_DiaxMerxLoopback resetting and continuing. Packets Sent: %d\n",
         .TooManyLine =
             "_DiaxMerxLoopback - too many times a packet was expected and not received.\n",
         .HwErrorLine =
             "_DiaxMerxLoopback returning error due to HW errors (CRC or Alignment errors)\n"},
    .StatsBytes = DIAX_MERX_HW_STATS_SIZE,
    .ZeroSentLine = "_DiaxMerxLoopback: Zero packets sent\n"};

// ---------------------------------------------------------------------------
// Preconfigured tests.

HWX_STATUS RunPreconfiguredLoopback(DIAX_ADAPTER_NODE* node, BOOLEAN phy,
                                    DIAX_STOP_FLAG* stopFlag) {
  if (!phy) {
    Progress("Running MAC loopback\n");
    return DiaxTestMacLoopback(node, nullptr, 0, nullptr, stopFlag,
                               DIAX_PRECONFIGURED_LOOPBACK_BLOCK);
  }
  if (HwxGetMediaType(node->AdapterHandle) != HWX_MEDIA_TYPE_COPPER) {
    Progress("Running Transceiver loopback\n");
    return DiaxTestTcvrLoopback(node, nullptr, 0, nullptr, stopFlag,
                                DIAX_PRECONFIGURED_LOOPBACK_BLOCK);
  }
  Progress("Running PHY loopback\n");
  return DiaxTestPhyLoopback(node, nullptr, 0, nullptr, stopFlag,
                             DIAX_PRECONFIGURED_LOOPBACK_BLOCK);
}

// ---------------------------------------------------------------------------
// External loopback.

// The request's speeds in their order, each with the speed it runs at in
// Mb/s.
constexpr std::array kExternalSpeeds{
    DIAX_EXTERNAL_SPEED{HWX_SPEED_DUPLEX_10_FULL, &DIAX_EXTERNAL_LOOPBACK_REQUEST::Packets10Mb, 10},
    DIAX_EXTERNAL_SPEED{HWX_SPEED_DUPLEX_100_FULL, &DIAX_EXTERNAL_LOOPBACK_REQUEST::Packets100Mb,
                        100},
    DIAX_EXTERNAL_SPEED{HWX_SPEED_DUPLEX_1000_FULL, &DIAX_EXTERNAL_LOOPBACK_REQUEST::Packets1Gb,
                        1000},
    DIAX_EXTERNAL_SPEED{HWX_SPEED_DUPLEX_10GB_FULL, &DIAX_EXTERNAL_LOOPBACK_REQUEST::Packets10Gb,
                        10000},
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

}  // namespace

// ---------------------------------------------------------------------------
// The loopback body and its forms.

HWX_STATUS _DiaxMerxLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                             DIAX_STOP_FLAG* stopFlag) {
  return _DiaxRunLoopbackBody(kLoopbackBody, node, parameters, settings, userDataLength, userData,
                              stopFlag);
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
  Progress("_DiaxMerxPreconfiguredLoopbackTest\n");
  return _DiaxRunPreconfiguredLoopback(node, phy, tso, stopFlag, RunPreconfiguredLoopback);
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
  HWX_SPEED_DUPLEX capabilities = HWX_SPEED_DUPLEX_NONE;
  HwxGetLinkCapabilities(node->AdapterHandle, &capabilities);
  return _DiaxRunExternalLoopbackSpeeds(node, request, kExternalSpeeds, capabilities,
                                        _DiaxMerxPerformExternalLoopback, "Extlb returns: %s\n",
                                        message, stopFlag);
}

HWX_STATUS _DiaxMerxPerformExternalLoopback(DIAX_ADAPTER_NODE* node, UINT32 megabits,
                                            UINT32 packets, CHAR* message,
                                            DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const DiaxStopFlagOrLocal stop(stopFlag);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Performing Ext. Loopback @ %dMbps ...\n", megabits);
  DIAX_TXRX_PARAMETERS block = DiaxExternalLoopbackBlock(packets);
  return _DiaxRunExternalLoopbackPass(node, megabits,
                                      _DiaxExternalLoopbackLink(ForcedFor(megabits), TRUE), &block,
                                      node->MacAddress, message, stop.get());
}
