// The receive-coalescing (RSC) feature test: the TCP segments of three
// flows, sent interleaved, must come back joined by the hardware into frames
// that equal the large frames they were cut from.
#include <array>
#include <cstring>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "hwxdiax_i.h"

namespace {

constexpr UINT32 kFlows = 3;
// The last byte of the IPv4 source address, which tells the flows apart:
// flow f sends from f + 2.
constexpr UINT32 kSourceAddressLastByte = 29;
constexpr UINT8 kFirstSource = 2;
// Coalesced frames are compared from here: the headers before it change.
constexpr UINT32 kComparedFrom = 55;
// The throttle timer that ends the coalesced frames, and the time they get.
constexpr UINT32 kThrottleVector = 0;
constexpr UINT32 kThrottleValue = 5;
constexpr UINT32 kSettleMilliseconds = 1000;
constexpr UINT32 kOfferedBytes = 12272;
// The write-back's count of coalesced segments: bits 17-20 of dword 0.
constexpr UINT32 kRscCountMask = 0x1E0000;

// One flow: its unsegmented frame and the segments cut from it.
struct RscFlow {
  DiaxLibraryPtr<UINT8> Frame = _DiaxAllocateBuffer();
  DiaxFrameSegments Segments;
  UINT32 Length = 0;
  bool Ready() const { return Frame != nullptr && Segments.Ready(); }
};
using RscFlows = std::array<RscFlow, kFlows>;

// Builds each flow's frame to the node's address, from its own source, and
// cuts it; 0, HWX_STATUS_NOT_ENOUGH_SPACE without memory, or the status of a cut that failed.
HWX_STATUS BuildFlows(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, RscFlows& flows,
                      UINT32* segments) {
  *segments = 0;
  for (UINT32 f = 0; f < kFlows; ++f) {
    RscFlow& flow = flows[f];
    if (!flow.Ready()) return HWX_STATUS_NOT_ENOUGH_SPACE;
    flow.Length = _DiaxBuildPacketForOffload(node, parameters, node->MacAddress, 0, nullptr,
                                             flow.Frame.get());
    flow.Frame.get()[kSourceAddressLastByte] = static_cast<UINT8>(kFirstSource + f);
    const HWX_STATUS cut = flow.Segments.Cut(node, flow.Frame.get(), flow.Length);
    if (cut != HWX_STATUS_SUCCESS) return cut;
    *segments += flow.Segments.Count;
  }
  return HWX_STATUS_SUCCESS;
}

// Sends segment s of every flow in turn, for as many indices as flow 0 has
// segments; a flow with fewer has nothing to send at the later indices. 0,
// or the status of the send that failed.
HWX_STATUS SendInterleaved(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                           const RscFlows& flows) {
  const UINT32 queue = HwxGetCurrentTxQueue(node->AdapterHandle);
  for (UINT32 s = 0; s < flows[0].Segments.Count; ++s) {
    node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING;
    for (const RscFlow& flow : flows) {
      if (s >= flow.Segments.Count) continue;
      const HWX_STATUS status = _DiaxSendOnePacket(node, parameters, queue, flow.Segments.Start(s),
                                                   flow.Segments.Lengths()[s], nullptr);
      if (status != HWX_STATUS_SUCCESS) {
        HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "RSC Offload: Transmit failed, exiting.\n");
        return status;
      }
    }
  }
  return HWX_STATUS_SUCCESS;
}

// A coalesced frame against each flow's unsegmented frame: 0 for the first
// that matches, else DIAX_PACKET_FAILED_VALIDATION.
HWX_STATUS ValidateCoalesced(DIAX_ADAPTER_NODE* node, const RscFlows& flows, const UINT8* received,
                             UINT32 length) {
  for (const RscFlow& flow : flows) {
    if (!_DiaxFastCheckPacketDataStartingAt(node, received, length, flow.Frame.get(), flow.Length,
                                            kComparedFrom))
      continue;
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                        "RSC Offload: Received RSC packet validated against source. PASS!\n");
    return HWX_STATUS_SUCCESS;
  }
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                      "RSC Offload: Received RSC packet did not match source packet as "
                      "expected.\n");
  return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
}

// Takes the frames waiting on the current receive queue once the throttle
// timer had its time. A frame that was not coalesced leaves DIAX_RSC_PACKETS_NOT_RECEIVED and
// the test goes on; one that matches no flow ends it with DIAX_PACKET_FAILED_VALIDATION.
HWX_STATUS ReceiveCoalesced(DIAX_ADAPTER_NODE* node, const RscFlows& flows) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxStartInterruptThrottleTimer(handle, kThrottleVector, kThrottleValue);
  HwxDelayMilliseconds(kSettleMilliseconds);
  const DiaxLibraryPtr<UINT8> buffer = _DiaxAllocateBuffer();
  const UINT32 queue = HwxGetCurrentRxQueue(handle);
  UINT32 waiting = 0;
  HwxGetReceiveResourceCountOnQueue(handle, queue, &waiting);
  if (waiting == 0 || buffer == nullptr) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                        "RSC Offload: No Packets Received or memory not allocated for receive "
                        "buffer.\n");
    return _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  }
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "RSC Offload: Transmit complete, receiving packets.\n");
  node->TestStatus = DIAX_TEST_STATUS_RECEIVING;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 taken = 0; taken < waiting; ++taken) {
    UINT32 length = kOfferedBytes;
    UINT32 flags = 0;
    std::array<UINT32, 4> descriptor{};
    const HWX_STATUS received = HwxReceiveDataAndDescriptorOnQueue(
        handle, queue, buffer.get(), &length, &flags, descriptor.data());
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Descriptor value: %08X'%08X\n", descriptor[1],
                        descriptor[0]);
    if (received != HWX_STATUS_SUCCESS) continue;
    if ((descriptor[0] & kRscCountMask) == 0) {
      HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                          "RSC Offload: Packet received was not an RSC packet.\n");
      status = _DiaxMakeCode(DIAX_RSC_PACKETS_NOT_RECEIVED);
      continue;
    }
    const HWX_STATUS validated = ValidateCoalesced(node, flows, buffer.get(), length);
    if (validated != HWX_STATUS_SUCCESS) return validated;
  }
  return status;
}

HWX_STATUS RunRsc(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters) {
  RscFlows flows;
  UINT32 segments = 0;
  const HWX_STATUS built = BuildFlows(node, parameters, flows, &segments);
  if (built != HWX_STATUS_SUCCESS) return built;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                      "RSC Offload: Sending packet segments. %d Segments created\n", segments);
  const HWX_STATUS sent = SendInterleaved(node, parameters, flows);
  if (sent != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "RSC Offload: Unable to transmit.\n");
    return sent;
  }
  return ReceiveCoalesced(node, flows);
}

}  // namespace

HWX_STATUS _DiaxGenericTestRscOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                      HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG*) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Starting RSC Offload Test.\n");
  node->TestStatus = DIAX_TEST_STATUS_RUNNING;
  HwxReadAdapterMacAddress(handle, node->MacAddress);
  HwxSetTxDescriptorType(handle, HWX_DESC_LEGACY);
  HwxSetRxDescriptorType(handle, HWX_DESC_ADVANCED);
  // The offload mode that cannot be set ends the test before any frame.
  const HWX_STATUS status = _DiaxStartAdapterForTest(node, parameters, settings, TRUE)
                                ? HWX_STATUS_INVALID_PARAMETER
                                : RunRsc(node, parameters);
  HwxSetOffloadMode(handle, 0);
  HwxStartInterruptThrottleTimer(handle, kThrottleVector, 0);
  HwxStopAdapter(handle);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Exiting RSC Offload test with status %d.\n", status);
  return status;
}
