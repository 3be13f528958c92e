// The 10G family's traffic feature tests: the DCE arbiters of the T312 and
// later, the FCoE transmit CRC offload and the third generation's time-sync
// test.
#include <algorithm>
#include <array>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "merx/merx_features.h"
#include "module3/merx_i.h"

namespace {

// ---------------------------------------------------------------------------
// DCE arbiters.

constexpr UINT32 kReceiveQueuesPerClass = 16;

// The first transmit queue of the traffic classes below Below: Step queues
// a class from Base on.
struct ClassTransmitQueues {
  UINT32 Below;
  UINT32 Step;
  // This is the intercept of the row's line, not the queue of its first class. The second row
  // starts at class 2, so its first queue is 32 + 16 * 2 = 64.
  UINT32 Base;
};
// The rows are searched from the top, so Below must ascend. The last row's limit is the largest
// UINT32, which catches every class from 4 up.
constexpr std::array kClassTransmitQueues{
    ClassTransmitQueues{2, 32, 0},
    ClassTransmitQueues{4, 16, 32},
    ClassTransmitQueues{~UINT32{0}, 8, 64},
};

// Classes 0 to 7 map to queues 0, 32, 64, 80, 96, 104, 112 and 120. Class 5, for instance, passes
// over the rows limited by 2 and 4 and gets 64 + 8 * 5 = 104.
UINT32 TransmitQueueOfClass(UINT32 trafficClass) {
  const auto* row = std::ranges::find_if(
      kClassTransmitQueues, [trafficClass](const auto& r) { return trafficClass < r.Below; });
  // The search result is used without an end check. That holds for every class but 0xFFFFFFFF,
  // which is not below even the last limit.
  return row->Base + row->Step * trafficClass;
}

// One pass: a frame of every class on its transmit queue, each awaited on
// its receive queue. 0, or DIAX_PACKET_FAILED_VALIDATION at the first frame missing.
HWX_STATUS RunArbiterPass(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                          DiaxDceArbiterTest& test) {
  for (UINT32 trafficClass = 0; trafficClass < test.Classes; ++trafficClass) {
    const UINT16 length = _DiaxBuildPriorityFrame(node, parameters, node->MacAddress, trafficClass,
                                                  test.Transmit.get());
    // The send takes the flags by pointer, so they are set afresh for every frame.
    UINT32 flags = DIAX_TX_FLAGS_DEFAULT;
    const HWX_STATUS sent = _DiaxSendOnePacket(node, parameters, TransmitQueueOfClass(trafficClass),
                                               test.Transmit.get(), length, &flags);
    // A send error is only logged here. The pass is decided by the receive below, which fails when
    // the frame does not arrive.
    if (sent != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Unable to transmit error 0x%d.\n", sent);
    DiaxClearProtocolInfo(node);
    // Receive queues are spaced evenly, unlike the transmit queues: class 3 is sent on queue 80
    // and awaited on queue 16 * 3 = 48.
    if (_DiaxFeatureReceive(node, parameters, kReceiveQueuesPerClass * trafficClass,
                            test.Receive.get(), nullptr, nullptr) != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                          "Packet was not received on expected queue in DCE arbiter test.\n");
      return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
    }
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                        "Packet WAS received on expected queue in DCE arbiter test.\n");
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// FCoE transmit CRC.

constexpr std::array<UINT8, 2> kFcoePacketTypes{23, 11};
// This caps the frames of one packet type, so a test of both types sends at most 2000.
constexpr UINT64 kFcoeFramesPerPass = 1000;
constexpr UINT32 kFcoeReceiveQueue = 0;

// One frame of the packet type: sent without its CRC and trailer, taken
// back and its appended CRC checked.
HWX_STATUS CheckAppendedFcCrc(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                              UINT8 packetType, DiaxFcoeBuffers& buffers) {
  // The clear must come before the add, so that the frame's own packet type is the only one
  // registered.
  DiaxClearProtocolInfo(node);
  DiaxAddProtocol(node, packetType);
  UINT32 crc = 0;
  // The send hands back both the count and the expected CRC, and the check after the receive needs
  // the two together.
  const UINT32 sent = _DiaxSendFcoeFrameWithoutTrailer(node, parameters, buffers, &crc);
  if (_DiaxFeatureReceive(node, parameters, kFcoeReceiveQueue, buffers.Receive.get(), nullptr,
                          nullptr) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                        "\nNo packet received in FCoE Tx checksum offload test.\n");
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  }
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Expected Crc = %08X\n", crc);
  return _DiaxCheckFcCrc(buffers.Receive.get(), sent, crc, "\nFcoe Crc does not match.\n");
}

// ---------------------------------------------------------------------------
// Time sync.

// The PHY types whose time-sync test loops back in the transceiver; the
// others loop back in the PHY.
constexpr std::array kTransceiverLoopbackPhys{merx_phy_t315em_kr, merx_phy_t315em_kx4};

HWX_LOOPBACK_MODE TimeSyncLoopback(HWX_ADAPTER_HANDLE handle) {
  const merx_phy_type phy = _HwxMerxHw(handle)->phy.type;
  return std::ranges::find(kTransceiverLoopbackPhys, phy) != kTransceiverLoopbackPhys.end()
             ? HWX_LOOPBACK_MODE_TRANSCEIVER
             : HWX_LOOPBACK_MODE_PHY;
}

}  // namespace

// The start's status gates the loop, so a failed start runs no pass and is returned as it is. The
// first failing pass also ends the loop, and its code is the answer.
HWX_STATUS _DiaxT312TestDceArbiters(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // This changes the caller's structure, and the value is still TRUE on return.
  parameters->ConfirmEveryTransmit = TRUE;
  DiaxDceArbiterTest test;
  HWX_STATUS status = _DiaxStartDceArbiterTest(node, parameters, settings, stopFlag, test);
  for (UINT32 pass = 0; pass < DIAX_DCE_ARBITER_PASSES && status == HWX_STATUS_SUCCESS; ++pass) {
    // The stop flag is looked at between passes only, so a pass that has begun still goes through
    // its classes. A stop leaves the status at success.
    if (_DiaxFeatureStopped(stopFlag)) break;
    status = RunArbiterPass(node, parameters, test);
  }
  // The end is called after a failed start too, so it has to cope with a test that was only partly
  // set up.
  _DiaxEndDceArbiterTest(node, test);
  return status;
}

// After the null check there is a single way out: each step depends on the status so far, so the
// clean-up is reached whatever fails.
HWX_STATUS _DiaxMerxTestFcoeTxCrcOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                         HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_STATUS status = _DiaxPrepareFeatureTest(node, parameters, settings, stopFlag, 0, nullptr);
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "LoopBack Mode in fcoe test= %d\n",
                      settings != nullptr ? settings->LoopbackMode : node->PreferredLoopbackMode);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Testing FCOE TX CRC offload.\n");
  DiaxFcoeBuffers buffers;
  // A failed preparation keeps its own code; missing buffers are reported only when the
  // preparation succeeded.
  if (status == HWX_STATUS_SUCCESS && !buffers.Present()) status = HWX_STATUS_NOT_ENOUGH_SPACE;
  if (status == HWX_STATUS_SUCCESS) node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
  // With PacketsToSend at 250 each type gets 250 frames, 500 in all; with 5000 each gets 1000.
  // With 0 nothing is sent and the prepared test succeeds.
  const UINT64 frames = std::min(parameters->PacketsToSend, kFcoeFramesPerPass);
  for (const UINT8 packetType : kFcoePacketTypes) {
    if (status != HWX_STATUS_SUCCESS) break;
    parameters->PacketFormat = _DiaxFeaturePacketFormat(packetType);
    for (UINT64 sent = 0; sent < frames && status == HWX_STATUS_SUCCESS; ++sent) {
      // The break leaves only this type's loop. The next type checks the flag before its first
      // frame, so a flag that stays set ends that one as well.
      if (_DiaxFeatureStopped(stopFlag)) break;
      status = CheckAppendedFcCrc(node, parameters, packetType, buffers);
    }
  }
  _DiaxCleanUpFeatureTestPlain(node);
  return status;
}

HWX_STATUS _DiaxT315TestTimeSyncSupportinHw(DIAX_ADAPTER_NODE* node,
                                            DIAX_TXRX_PARAMETERS* parameters,
                                            HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // This lives at function scope because settings may point to it until the generic test returns.
  HWX_LINK_SETTINGS defaults{};
  // Settings from the caller are used untouched, loopback mode included. Only the defaults get a
  // loopback mode chosen by PHY type.
  if (settings == nullptr) {
    if (_DiaxGetDefaultLinkSettings(node, &defaults) != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Unable to get link settings!\n");
      return _DiaxMakeCode(DIAX_TIMESYNC_TEST_FAILED);
    }
    defaults.LoopbackMode = TimeSyncLoopback(node->AdapterHandle);
    settings = &defaults;
  }
  return _DiaxGenericTestTimeSyncSupportinHw(node, parameters, settings, stopFlag);
}
