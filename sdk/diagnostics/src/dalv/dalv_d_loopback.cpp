// The 40G family's loopback tests: the loopback body in runs of 5,000 frames
// to the broadcast address (in switch loopback to the port's own), the
// any-mode test and its wrappers, the preconfigured tests and external
// loopback by speed. Every form that set up a loopback leaves the link
// without one and the adapter stopped.
#include <array>

#include "dalv/dalv_d.h"
#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diax/diaxtests.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "module5/dalv_devices.h"

namespace {

constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY | DIAX_DEBUG_MASK_TEST;
constexpr UINT32 kErrorMask = DIAX_DEBUG_MASK_TEST_FAILURE;

// Every run of the body sends this many frames, whatever the caller asked
// for; the caller's count only sets the retry limit.
constexpr UINT64 kFramesPerRun = 5000;

UINT8 kBroadcast[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The first chip's second 10GBASE-T board, whose external loopback is the
// copper PHY's own and runs at 10 Gb/s only.
constexpr UINT16 kSecondCopperDevice = dalv_loopback_phy_device;

void Entering(const CHAR* function) { HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", function); }
void Progress(const CHAR* line) { HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", line); }

bool IsSecondCopperBoard(const DIAX_ADAPTER_NODE& node) {
  return node.AdapterHandle->VendorInfo.Device == kSecondCopperDevice;
}

// Each run of the body sends kFramesPerRun frames; in switch loopback the
// frames go to the port's own address and the link is not waited for.
void ShapeRuns(const DIAX_ADAPTER_NODE* /*node*/, const HWX_LINK_SETTINGS& settings,
               DIAX_TXRX_PARAMETERS* block) {
  block->AcceptBroadcastPackets = TRUE;
  block->ContinueOnMissingPacket = FALSE;
  block->PacketsToSend = kFramesPerRun;
  if (settings.LoopbackMode == HWX_LOOPBACK_MODE_SWITCH) block->IgnoreLinkStatus = TRUE;
}

UINT8* RunsDestination(DIAX_ADAPTER_NODE* node, const HWX_LINK_SETTINGS& settings) {
  return settings.LoopbackMode == HWX_LOOPBACK_MODE_SWITCH ? node->MacAddress : kBroadcast;
}

// The body: the adapter started for the test in the mode, the mode read
// back, then the runs: a missed frame leads to another run, which resends
// from the first missing frame up to the run's count, until the retry limit.
// A loopback that did not take sends nothing: its frames would leave the
// port and might come back through whatever is plugged in.
constexpr DIAX_LOOPBACK_BODY kLoopbackBody{
    .Name = "_DiaxDalvLoopback",
    .TracesEntry = TRUE,
    .ShapeBlock = ShapeRuns,
    .Destination = RunsDestination,
    .StartsForTest = TRUE,
    .Check = DIAX_MODE_READ_AGAIN,
    .TracesModes = TRUE,
    .Retries = {.Condition = _DiaxRestartAfterMissedFrame,
                .Until = &DIAX_DIAGS_STATS::PacketsReceived,
                .SentFrom = &DIAX_DIAGS_STATS::PacketsReceived,
                .CountBeforeRestart = TRUE,
                .RestartLine = "  Resetting and continuing. Packets Sent: %d\n",
                .TooManyLine = "  Too many times a packet was expected and not received.\n",
                .HwErrorLine = "  Returning error due to HW errors (CRC or Alignment errors)\n"},
    .ZeroSentLine = "  Zero packets sent\n"};

// ---------------------------------------------------------------------------
// Preconfigured tests.

HWX_STATUS RunPreconfiguredLoopback(DIAX_ADAPTER_NODE* node, BOOLEAN phy,
                                    DIAX_STOP_FLAG* stopFlag) {
  if (phy) {
    Progress("Running PHY loopback\n");
    return DiaxTestPhyLoopback(node, nullptr, 0, nullptr, stopFlag,
                               DIAX_PRECONFIGURED_LOOPBACK_BLOCK);
  }
  Progress("Running MAC loopback\n");
  return DiaxTestMacLoopback(node, nullptr, 0, nullptr, stopFlag,
                             DIAX_PRECONFIGURED_LOOPBACK_BLOCK);
}

// ---------------------------------------------------------------------------
// External loopback.

// The request's speeds in their order, each run at its own speed bit.
constexpr std::array kExternalSpeeds{
    DIAX_EXTERNAL_SPEED{HWX_SPEED_DUPLEX_100_FULL, &DIAX_EXTERNAL_LOOPBACK_REQUEST::Packets100Mb,
                        HWX_SPEED_DUPLEX_100_FULL},
    DIAX_EXTERNAL_SPEED{HWX_SPEED_DUPLEX_1000_FULL, &DIAX_EXTERNAL_LOOPBACK_REQUEST::Packets1Gb,
                        HWX_SPEED_DUPLEX_1000_FULL},
    DIAX_EXTERNAL_SPEED{HWX_SPEED_DUPLEX_10GB_FULL, &DIAX_EXTERNAL_LOOPBACK_REQUEST::Packets10Gb,
                        HWX_SPEED_DUPLEX_10GB_FULL},
    DIAX_EXTERNAL_SPEED{HWX_SPEED_DUPLEX_40GB_FULL, &DIAX_EXTERNAL_LOOPBACK_REQUEST::Packets40Gb,
                        HWX_SPEED_DUPLEX_40GB_FULL},
};

// The speed bits a pass may be asked for, in Mb/s as it is traced and
// reported.
struct SpeedMegabits {
  HWX_SPEED_DUPLEX Speed;
  UINT32 Megabits;
};
constexpr std::array kSpeedMegabits{
    SpeedMegabits{HWX_SPEED_DUPLEX_40GB_FULL, 40000},
    SpeedMegabits{HWX_SPEED_DUPLEX_100GB_FULL, 100000},
    SpeedMegabits{HWX_SPEED_DUPLEX_50GB_FULL, 50000},
    SpeedMegabits{HWX_SPEED_DUPLEX_25GB_FULL, 25000},
    SpeedMegabits{HWX_SPEED_DUPLEX_10GB_FULL, 10000},
    SpeedMegabits{HWX_SPEED_DUPLEX_1000_FULL, 1000},
    SpeedMegabits{HWX_SPEED_DUPLEX_100_FULL, 100},
    SpeedMegabits{HWX_SPEED_DUPLEX_100_HALF, 100},
};

UINT32 MegabitsOf(HWX_SPEED_DUPLEX speed) {
  for (const SpeedMegabits& row : kSpeedMegabits)
    if (row.Speed == speed) return row.Megabits;
  return 0;
}

HWX_STATUS PassAt(DIAX_ADAPTER_NODE* node, UINT32 speed, UINT32 packets, CHAR* message,
                  DIAX_STOP_FLAG* stopFlag) {
  return _DiaxDalvPerformExternalLoopback(node, static_cast<HWX_SPEED_DUPLEX>(speed), packets,
                                          message, stopFlag);
}

}  // namespace

// ---------------------------------------------------------------------------
// The loopback body and its forms.

HWX_STATUS _DiaxDalvLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                             DIAX_STOP_FLAG* stopFlag) {
  return _DiaxRunLoopbackBody(kLoopbackBody, node, parameters, settings, userDataLength, userData,
                              stopFlag);
}

HWX_STATUS _DiaxDalvTestLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData,
                                 DIAX_STOP_FLAG* stopFlag, HWX_LOOPBACK_MODE mode) {
  Entering("_DiaxDalvTestLoopback");
  return _DiaxRunLoopbackInMode(_DiaxDalvLoopback, node, parameters, settings, userDataLength,
                                userData, stopFlag, mode);
}

HWX_STATUS _DiaxDalvTestPhyLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxDalvTestLoopback(node, parameters, settings, userDataLength, userData, stopFlag,
                               HWX_LOOPBACK_MODE_PHY);
}

HWX_STATUS _DiaxDalvTestPcsPhyLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                       HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                       void* userData, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxDalvTestLoopback(node, parameters, settings, userDataLength, userData, stopFlag,
                               HWX_LOOPBACK_MODE_PCS);
}

HWX_STATUS _DiaxDalvTestMacLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxDalvTestLoopback(node, parameters, settings, userDataLength, userData, stopFlag,
                               HWX_LOOPBACK_MODE_MAC);
}

HWX_STATUS _DiaxDalvTestVsiLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxDalvTestLoopback(node, parameters, settings, userDataLength, userData, stopFlag,
                               HWX_LOOPBACK_MODE_SWITCH);
}

// The family has no transceiver loopback: the slot runs PHY loopback.
HWX_STATUS _DiaxDalvTestTransceiverLoopback(DIAX_ADAPTER_NODE* node,
                                            DIAX_TXRX_PARAMETERS* parameters,
                                            HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                            void* userData, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxDalvTestPhyLoopback(node, parameters, settings, userDataLength, userData, stopFlag);
}

// ---------------------------------------------------------------------------
// Preconfigured tests.

HWX_STATUS _DiaxDalvPerformPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, BOOLEAN phy,
                                                     BOOLEAN tso, DIAX_STOP_FLAG* stopFlag) {
  Entering("_DiaxDalvPerformPreconfiguredLoopbackTest");
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _DiaxRunPreconfiguredLoopback(node, phy, tso, stopFlag, RunPreconfiguredLoopback);
}

HWX_STATUS _DiaxDalvPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                              DIAX_STOP_FLAG* stopFlag) {
  return _DiaxDalvPerformPreconfiguredLoopbackTest(node, mode == DIAX_PRECONFIGURED_PHY_LOOPBACK,
                                                   FALSE, stopFlag);
}

HWX_STATUS _DiaxDalvPreconfiguredExtendedLoopbackTest(DIAX_ADAPTER_NODE* node, UINT32 mode,
                                                      DIAX_STOP_FLAG* stopFlag) {
  return _DiaxDalvPerformPreconfiguredLoopbackTest(node, mode == DIAX_PRECONFIGURED_PHY_LOOPBACK,
                                                   TRUE, stopFlag);
}

// ---------------------------------------------------------------------------
// External loopback.

HWX_STATUS _DiaxDalvExternalLoopbackTest(DIAX_ADAPTER_NODE* node,
                                         DIAX_EXTERNAL_LOOPBACK_REQUEST* request, CHAR* message,
                                         DIAX_STOP_FLAG* stopFlag) {
  Entering("_DiaxDalvExternalLoopbackTest");
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_SPEED_DUPLEX capabilities = HWX_SPEED_DUPLEX_NONE;
  HwxGetLinkCapabilities(node->AdapterHandle, &capabilities);
  HWX_DEVICE device{};
  const HWX_STATUS read = HwxGetDeviceInformation(node->DeviceLocation, &device);
  if (read != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(kErrorMask, "ExternalLoopback test error: %s\n", _DiaxDescriptionOf(read));
  else if (device.DeviceId == kSecondCopperDevice)
    capabilities = HWX_SPEED_DUPLEX_10GB_FULL;
  return _DiaxRunExternalLoopbackSpeeds(node, request, kExternalSpeeds, capabilities, PassAt,
                                        "ExternalLoopback test error: %s\n", message, stopFlag);
}

HWX_STATUS _DiaxDalvPerformExternalLoopback(DIAX_ADAPTER_NODE* node, HWX_SPEED_DUPLEX speed,
                                            UINT32 packets, CHAR* message,
                                            DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const DiaxStopFlagOrLocal stop(stopFlag);
  const UINT32 megabits = MegabitsOf(speed);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Performing Ext. Loopback @ %dMbps ...\n", megabits);
  DIAX_TXRX_PARAMETERS block = DiaxExternalLoopbackBlock(packets);
  block.AcceptBroadcastPackets = TRUE;
  block.IgnoreLinkStatus = IsSecondCopperBoard(*node);
  HWX_LINK_SETTINGS link = _DiaxExternalLoopbackLink(speed, TRUE);
  link.AutoNegAdvertisedSpeedDuplex = speed;
  return _DiaxRunExternalLoopbackPass(node, megabits, link, &block, kBroadcast, message,
                                      stop.get());
}
