// The tunnel tests: the inner checksums of VXLAN and NVGRE frames inserted
// on transmit and found missing on receive, and the tunnel filters steering
// tunnelled frames to receive queue 1 while plain ones stay on queue 0.
#include <array>
#include <cstring>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxpacket_offload.h"

namespace {

// ---------------------------------------------------------------------------
// Frames.

// The frames of the tunnel tests, and their packet types and offloads.
enum TunnelFrame : UINT32 { kInnerTcp, kInnerUdp, kInnerSctp, kPlainTcp, kTunnelFrames };

// One row per frame kind. The same inner protocol has a different packet type in each tunnel,
// while the offloads are shared.
struct TunnelFrameRow {
  UINT8 VxlanType;
  UINT8 NvgreType;
  UINT32 Offloads;  // of the offload tests
};
// Indexed by TunnelFrame, so the rows must keep the order of the enumerators. The plain frame has
// the same type for both tunnels and needs no offloads.
constexpr std::array<TunnelFrameRow, kTunnelFrames> kTunnelFrameRows = {{
    {16, 13, HWX_OFFLOAD_IPV4_TX_CHECKSUM | HWX_OFFLOAD_TCP_TX_CHECKSUM},
    {17, 14, HWX_OFFLOAD_IPV4_TX_CHECKSUM | HWX_OFFLOAD_UDP_TX_CHECKSUM},
    {18, 15, HWX_OFFLOAD_IPV4_TX_CHECKSUM | HWX_OFFLOAD_SCTP_TX_CHECKSUM},
    {6, 6, 0},
}};

// Frame i is the first kind whose divisor divides i, else the fallback.
struct KindRule {
  // Must not be 0 in a rule that Count includes, since KindOf divides by it.
  UINT32 Divisor;
  TunnelFrame Kind;
};
struct KindRules {
  // Tried in order, so a number divisible by several divisors belongs to the earliest rule.
  std::array<KindRule, 3> Rules;
  // Number of rules in use. With only two given, the third is zero-filled, and this count keeps
  // KindOf from dividing by its 0.
  UINT32 Count;
  TunnelFrame Otherwise;
};
// Frame 15 is TCP because 5 is tried before 3, frame 9 is UDP and frame 7 SCTP. Of 100 frames this
// makes 20 TCP, 27 UDP and 53 SCTP.
constexpr KindRules kOffloadKinds{{{{5, kInnerTcp}, {3, kInnerUdp}}}, 2, kInnerSctp};
// Frame 35 is TCP, 15 UDP, 9 SCTP and 8 plain. Of 500 frames 229 are plain and stay on queue 0,
// the other 271 are tunnelled.
constexpr KindRules kFilteringKinds{
    {{{7, kInnerTcp}, {5, kInnerUdp}, {3, kInnerSctp}}}, 3, kPlainTcp};

// Frame 0 is divisible by everything and so gets the first rule's kind.
TunnelFrame KindOf(UINT32 i, const KindRules& rules) {
  for (UINT32 r = 0; r < rules.Count; ++r)
    if (i % rules.Rules[r].Divisor == 0) return rules.Rules[r].Kind;
  return rules.Otherwise;
}

// ---------------------------------------------------------------------------
// The two tunnels.

struct Tunnel {
  // Also decides whether a UDP port is registered and removed around the frames; NVGRE needs none.
  bool Vxlan;
  const CHAR* NoOffloadFrame;
  const CHAR* NoFilteredFrame;
  const CHAR* FilteringBanner;
};
constexpr Tunnel kVxlan{true, "No packet received in VXLAN offload test.\n",
                        "No packet received in VXLAN filtering test.\n",
                        "Starting VXLAN filtering test\n"};
constexpr Tunnel kNvgre{false, "No packet received in NVGRE offload test.\n",
                        "No packet received in NVGRE filtering test.\n",
                        "Starting NVGRE filtering test\n"};

UINT8 PacketTypeOf(const Tunnel& tunnel, TunnelFrame kind) {
  return tunnel.Vxlan ? kTunnelFrameRows[kind].VxlanType : kTunnelFrameRows[kind].NvgreType;
}

constexpr UINT16 kVxlanPort = 1023;
constexpr UINT8 kVxlanProtocol = 0;
constexpr UINT32 kTunnelQueue = 1;
constexpr UINT32 kOffloadFrames = 100;
constexpr UINT32 kFilteringFrames = 500;

// The frame buffers (one per kind) and the receive buffer.
struct TunnelBuffers {
  std::array<DiaxLibraryPtr<UINT8>, kTunnelFrames> Frames;
  // Filled by BuildFilteringFrames only. The offload tests build each frame just before sending it
  // and use that length directly.
  std::array<UINT16, kTunnelFrames> Lengths{};  // of the frames built once
  DiaxLibraryPtr<UINT8> Receive;

  // Takes count frame buffers and the receive buffer: 0, or HWX_STATUS_NOT_ENOUGH_SPACE
  // with the message.
  HWX_STATUS Allocate(UINT32 count) {
    bool complete = (Receive = _DiaxAllocateBuffer()) != nullptr;
    // The assignment stands before the && so that each buffer is requested even after an earlier
    // request failed.
    for (UINT32 kind = 0; kind < count; ++kind)
      complete = (Frames[kind] = _DiaxAllocateBuffer()) != nullptr && complete;
    if (complete) return HWX_STATUS_SUCCESS;
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR,
                        "Failed to allocate memory for received packets filters.\n");
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
};

// A status of the UDP tunnel functions that ends a test: anything but
// success and "Not Implemented" (the family has no such function).
bool TunnelCallFailed(HWX_STATUS status) {
  return status != HWX_STATUS_SUCCESS && status != HWX_STATUS_NOT_IMPLEMENTED;
}

// Registers port 1023 as the VXLAN port; its filter index into *index. 0 or
// DIAX_HW_CONFIGURATION_FAILURE with the message.
HWX_STATUS AddVxlanPort(HWX_ADAPTER_HANDLE handle, UINT8* index) {
  // The index is meant for RemoveVxlanPort later. Callers start it at 0, as a family without this
  // function still counts as success here.
  if (TunnelCallFailed(HwxAddUdpTunnel(handle, kVxlanPort, kVxlanProtocol, index))) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, " HwxAddUdpTunnel: Failed to configure UDP tunnel");
    return _DiaxMakeCode(DIAX_HW_CONFIGURATION_FAILURE);
  }
  // The port is given to the adapter by two separate calls, and a real failure of either one ends
  // the test.
  if (TunnelCallFailed(_HwxConfigureVxlanUdpPort(handle, kVxlanPort))) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                        " _HwxConfigureVxlanUdpPortHandle: Failed to configure UDP port for VXLAN");
    return _DiaxMakeCode(DIAX_HW_CONFIGURATION_FAILURE);
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS RemoveVxlanPort(HWX_ADAPTER_HANDLE handle, UINT8 index) {
  // Not implemented counts as removed, matching AddVxlanPort, which accepts it as added.
  return TunnelCallFailed(HwxDelUdpTunnel(handle, index))
             ? _DiaxMakeCode(DIAX_HW_CONFIGURATION_FAILURE)
             : HWX_STATUS_SUCCESS;
}

HWX_STATUS SendOnCurrentQueue(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                              UINT32 queue, UINT8* frame, UINT16 length) {
  // Set anew for each send, as the call receives its address.
  UINT32 flags = DIAX_TX_FLAGS_DEFAULT;
  // Whatever the reason, a failed send is reported to the caller as DIAX_PACKET_NOT_SENT.
  if (_DiaxSendOnePacket(node, parameters, queue, frame, length, &flags) == HWX_STATUS_SUCCESS)
    return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Failed to send packet.\n");
  return _DiaxMakeCode(DIAX_PACKET_NOT_SENT);
}

// ---------------------------------------------------------------------------
// Offload tests.

constexpr UINT32 kChecksumErrors =
    DIAX_RX_FLAGS_LAYER4_CHECKSUM_ERROR | DIAX_RX_FLAGS_IPV4_CHECKSUM_ERROR;

// The hardware's verdict on a frame: pass 0 (sent without checksums) needs
// both errors, pass 1 (checksums inserted) neither.
HWX_STATUS JudgeTunnelChecksums(UINT32 pass, UINT32 receiveFlags) {
  // One error bit is enough to fail here, because every inserted checksum has to be right.
  if (pass == 1 && (receiveFlags & kChecksumErrors) != 0) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                        "Tx offload failed - checksum corruption detected.\n");
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  }
  // Comparing with the whole mask demands both bits: a frame flagged only for its layer 4 checksum
  // still fails pass 0.
  if (pass == 0 && (receiveFlags & kChecksumErrors) != kChecksumErrors) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                        "Rx offload failed - no checksum corruption detected.\n");
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  }
  return HWX_STATUS_SUCCESS;
}

struct TunnelRun {
  DIAX_ADAPTER_NODE* Node;
  DIAX_TXRX_PARAMETERS* Parameters;
  HWX_LINK_SETTINGS* Settings;
  DIAX_STOP_FLAG* StopFlag;
  // Held by reference, like Buffers, so both must outlive the run; the test functions keep them in
  // their own scope or as constants.
  const Tunnel& Kind;
  TunnelBuffers& Buffers;
};

// Frame i of an offload pass: 0 when the hardware judged it as the pass
// expects.
HWX_STATUS RunOffloadFrame(const TunnelRun& run, UINT32 pass, UINT32 i) {
  DIAX_ADAPTER_NODE* node = run.Node;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const TunnelFrame kind = KindOf(i, kOffloadKinds);
  UINT8* frame = run.Buffers.Frames[kind].get();
  // The mode is set before the frame is built, as the builder is not told the offloads through its
  // arguments.
  HwxSetOffloadMode(handle, kTunnelFrameRows[kind].Offloads);
  run.Parameters->PacketFormat =
      _DiaxWithPacketType(run.Parameters->PacketFormat, PacketTypeOf(run.Kind, kind));
  const UINT16 length =
      _DiaxBuildPacketForOffload(node, run.Parameters, node->MacAddress, 0, nullptr, frame);
  // Pass 0 turns the offloads off between building and sending. The frame is still built for
  // checksum insertion, but nothing inserts them, which is what gives the receive side its errors
  // to find. Moving this line above the build would change the frame itself.
  if (pass == 0) HwxSetOffloadMode(handle, 0);
  const HWX_STATUS sent =
      SendOnCurrentQueue(node, run.Parameters, HwxGetCurrentTxQueue(handle), frame, length);
  if (sent != HWX_STATUS_SUCCESS) return sent;
  UINT32 flags = 0;
  const HWX_STATUS status = _DiaxFeatureReceive(node, run.Parameters, HwxGetCurrentRxQueue(handle),
                                                run.Buffers.Receive.get(), nullptr, &flags);
  // Only a missing frame gets the tunnel's message; other failures are returned without one.
  if (status == DIAX_EXPECTED_PACKET_NOT_RECEIVED)
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "%s", run.Kind.NoOffloadFrame);
  // The flags are judged only for a frame that really arrived.
  if (status != HWX_STATUS_SUCCESS) return status;
  return JudgeTunnelChecksums(pass, flags);
}

// Readies the adapter for a tunnel test with the tunnel tests' messages:
// 0 or the failing step's status (the step into *failed).
HWX_STATUS PrepareTunnelTest(const TunnelRun& run, DIAX_FEATURE_STEP* failed) {
  const HWX_STATUS status = _DiaxPrepareFeatureTest(
      run.Node, run.Parameters, run.Settings, run.StopFlag,
      DIAX_FEATURE_QUEUES_ZERO | DIAX_FEATURE_LINK_STATUS | DIAX_FEATURE_START_CHECKED, failed);
  // The step is read here in all cases, so failed must be non-null and start as
  // DIAX_FEATURE_STEP_NONE. For other steps the status is returned without a message.
  switch (*failed) {
    case DIAX_FEATURE_STEP_START:
      HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Failed to start adapter for test.\n");
      break;
    case DIAX_FEATURE_STEP_LOOPBACK:
      HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Failed to set loopback mode: 0x%08X, %s\n", status,
                          _DiaxDescriptionOf(status));
      break;
    case DIAX_FEATURE_STEP_LINK:
      HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Failed to get link\n");
      break;
    default:
      break;
  }
  return status;
}

// One offload pass (0 the receive side, 1 the transmit side).
HWX_STATUS RunOffloadPass(const TunnelRun& run, UINT32 pass) {
  DIAX_ADAPTER_NODE* node = run.Node;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  DIAX_FEATURE_STEP failed = DIAX_FEATURE_STEP_NONE;
  HWX_STATUS status = PrepareTunnelTest(run, &failed);
  // Nothing is released on this path; RunOffloadTest stops the adapter afterwards.
  if (status != HWX_STATUS_SUCCESS) return status;
  node->TestStatus = DIAX_TEST_STATUS_RUNNING;
  UINT8 filterIndex = 0;
  // Done anew in each pass, after the adapter was prepared, and undone at the end of a successful
  // pass before the next one adds the port again.
  if (run.Kind.Vxlan) status = AddVxlanPort(handle, &filterIndex);
  for (UINT32 i = 0;
       i < kOffloadFrames && status == HWX_STATUS_SUCCESS && !_DiaxFeatureStopped(run.StopFlag);
       ++i)
    status = RunOffloadFrame(run, pass, i);
  node->TestStatus = DIAX_TEST_STATUS_IDLE;
  // The preparation was asked to put the queues at 0, so this is the queue the frames came in on.
  HwxReleaseReceiveResourcesPerQueue(handle, 0);
  HwxDisableRxQueue(handle, 0);
  HwxSetOffloadMode(handle, 0);
  // Skipped after a failure, so the status returned is the one that ended the pass.
  if (run.Kind.Vxlan && status == HWX_STATUS_SUCCESS) status = RemoveVxlanPort(handle, filterIndex);
  return status;
}

HWX_STATUS RunOffloadTest(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                          HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag,
                          const Tunnel& tunnel) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  TunnelBuffers buffers;
  const TunnelRun run{node, parameters, settings, stopFlag, tunnel, buffers};
  // No plain frame is sent in the offload tests, so its buffer stays empty.
  HWX_STATUS status = buffers.Allocate(kPlainTcp);
  // The transmit pass depends on the receive check proven in pass 0: without it, a missing error
  // flag in pass 1 would say nothing about the inserted checksums.
  for (UINT32 pass = 0; pass < 2 && status == HWX_STATUS_SUCCESS; ++pass)
    status = RunOffloadPass(run, pass);
  HwxStopAdapter(node->AdapterHandle);
  if (!tunnel.Vxlan)
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Exiting NVGRE offload test with status %d.\n",
                        status);
  node->TestStatus = DIAX_TEST_STATUS_IDLE;
  return status;
}

// ---------------------------------------------------------------------------
// Filtering tests.

// Builds each kind's frame once into its buffer.
void BuildFilteringFrames(const TunnelRun& run) {
  // The frames do not change between sends, so the 500 frames share these four buffers. Each
  // length is kept beside its buffer for the send.
  for (UINT32 kind = 0; kind < kTunnelFrames; ++kind) {
    run.Parameters->PacketFormat = _DiaxWithPacketType(
        run.Parameters->PacketFormat, PacketTypeOf(run.Kind, static_cast<TunnelFrame>(kind)));
    run.Buffers.Lengths[kind] = DiaxBuildPacket(run.Node, run.Parameters, run.Node->MacAddress, 0,
                                                nullptr, run.Buffers.Frames[kind].get());
  }
}

// RunFilteringTest calls this twice, once before taking buffers, so that a refusal ends the test
// early, and once more after the adapter was prepared.
HWX_STATUS ConfigureTunnelFilters(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters) {
  const HWX_STATUS status = DiaxConfigureFiltersForTunneledPackets(node, kTunnelQueue, parameters);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Failed to configure filters.\n");
  return status;
}

// Frame i of the filtering test: 0 when it came on its queue.
HWX_STATUS RunFilteringFrame(const TunnelRun& run, UINT32 transmitQueue, UINT32 i) {
  DIAX_ADAPTER_NODE* node = run.Node;
  const TunnelFrame kind = KindOf(i, kFilteringKinds);
  // The expected queue follows from the kind alone: frame 8 is plain and belongs on 0, frame 9 is
  // tunnelled SCTP and belongs on 1.
  const UINT32 queue = kind == kPlainTcp ? 0 : kTunnelQueue;
  // The parameters and the handle are both pointed at the expected queue before the frame is sent.
  run.Parameters->RxQueueNumber = queue;
  HwxSetCurrentRxQueue(node->AdapterHandle, queue);
  const HWX_STATUS sent =
      SendOnCurrentQueue(node, run.Parameters, transmitQueue, run.Buffers.Frames[kind].get(),
                         run.Buffers.Lengths[kind]);
  if (sent != HWX_STATUS_SUCCESS) return sent;
  UINT8* receive = run.Buffers.Receive.get();
  const HWX_STATUS status =
      _DiaxFeatureReceive(node, run.Parameters, queue, receive, nullptr, nullptr);
  if (status == HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Packet received in queue %d\n", queue);
    return HWX_STATUS_SUCCESS;
  }
  if (status != DIAX_EXPECTED_PACKET_NOT_RECEIVED) return status;
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "%s", run.Kind.NoFilteredFrame);
  // Looks for the lost frame on queue 0. If it is there, the original status is returned,
  // otherwise that of this second wait. For a plain frame this waits on the same queue again.
  const HWX_STATUS again = _DiaxFeatureReceive(node, run.Parameters, 0, receive, nullptr, nullptr);
  if (again != HWX_STATUS_SUCCESS) return again;
  HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Received in default queue instead.\n");
  return status;
}

// The filtering test's frames, once the adapter is ready and the tunnel
// filters are set.
HWX_STATUS RunFilteringFrames(const TunnelRun& run, UINT8* filterIndex) {
  DIAX_ADAPTER_NODE* node = run.Node;
  HWX_STATUS status =
      run.Kind.Vxlan ? AddVxlanPort(node->AdapterHandle, filterIndex) : HWX_STATUS_SUCCESS;
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "%s", run.Kind.FilteringBanner);
  node->TestStatus = DIAX_TEST_STATUS_RUNNING;
  // Read once, since the frame loop changes only the receive queue.
  const UINT32 transmitQueue = HwxGetCurrentTxQueue(node->AdapterHandle);
  for (UINT32 i = 0;
       i < kFilteringFrames && status == HWX_STATUS_SUCCESS && !_DiaxFeatureStopped(run.StopFlag);
       ++i)
    status = RunFilteringFrame(run, transmitQueue, i);
  return status;
}

// Removes the tunnel filters and port, releases the two queues, turns the
// offloads off and stops the adapter; a port that cannot be removed leaves
// the rest as it is (DIAX_HW_CONFIGURATION_FAILURE).
HWX_STATUS CleanUpFilteringTest(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                const Tunnel& tunnel, UINT8 filterIndex) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // The filters go first, before the port and the queues they steer to.
  DiaxCleanUpFiltersForTunneledPackets(node, kTunnelQueue, parameters);
  if (tunnel.Vxlan && RemoveVxlanPort(handle, filterIndex) != HWX_STATUS_SUCCESS)
    return _DiaxMakeCode(DIAX_HW_CONFIGURATION_FAILURE);
  for (const UINT32 queue : {0u, kTunnelQueue}) {
    HwxReleaseReceiveResourcesPerQueue(handle, queue);
    HwxDisableRxQueue(handle, queue);
  }
  HwxSetOffloadMode(handle, 0);
  HwxStopAdapter(handle);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS RunFilteringTest(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                            HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag,
                            const Tunnel& tunnel) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  TunnelBuffers buffers;
  const TunnelRun run{node, parameters, settings, stopFlag, tunnel, buffers};
  // Up to the return below the adapter has not been prepared, so a failure there leaves without
  // stopping it.
  HWX_STATUS status = ConfigureTunnelFilters(node, parameters);
  if (status == HWX_STATUS_SUCCESS) status = buffers.Allocate(kTunnelFrames);
  if (status != HWX_STATUS_SUCCESS) return status;
  // Needs all four buffers, hence after the allocation.
  BuildFilteringFrames(run);
  DIAX_FEATURE_STEP failed = DIAX_FEATURE_STEP_NONE;
  status = PrepareTunnelTest(run, &failed);
  if (status != HWX_STATUS_SUCCESS) {
    // A refused loopback mode leaves the adapter running.
    if (failed != DIAX_FEATURE_STEP_LOOPBACK) HwxStopAdapter(node->AdapterHandle);
  } else {
    // Stays 0 for NVGRE, where the clean-up does not use it.
    UINT8 filterIndex = 0;
    status = ConfigureTunnelFilters(node, parameters);
    if (status == HWX_STATUS_SUCCESS) status = RunFilteringFrames(run, &filterIndex);
    // Runs whether or not the filters and frames succeeded. A failed clean-up replaces the test's
    // own status.
    const HWX_STATUS cleanUp = CleanUpFilteringTest(node, parameters, tunnel, filterIndex);
    if (cleanUp != HWX_STATUS_SUCCESS) status = cleanUp;
  }
  if (!tunnel.Vxlan)
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Exiting NVGRE filtering test with status %d.\n",
                        status);
  node->TestStatus = DIAX_TEST_STATUS_IDLE;
  return status;
}

}  // namespace

// The four entry points differ only in the tunnel description and the shared routine they pick;
// the null checks are made in that routine.
HWX_STATUS _DiaxGenericTestVxlanOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                        HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  return RunOffloadTest(node, parameters, settings, stopFlag, kVxlan);
}
HWX_STATUS _DiaxGenericTestNvgreOffload(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                        HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  return RunOffloadTest(node, parameters, settings, stopFlag, kNvgre);
}
HWX_STATUS _DiaxGenericTestVxlanFiltering(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                          HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  return RunFilteringTest(node, parameters, settings, stopFlag, kVxlan);
}
HWX_STATUS _DiaxGenericTestNvgreFiltering(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                          HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  return RunFilteringTest(node, parameters, settings, stopFlag, kNvgre);
}
