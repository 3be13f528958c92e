// The data-centre feature tests: frames of every user priority reaching the
// receive queue of their priority behind the DCE arbiters, congestion
// notification frames steered by an EtherType filter, and the CM tag the
// hardware inserts into the frames it sends.
#include <cstring>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxfeature.h"
#include "diaxpacket.h"
#include "diaxpacket_builder.h"

namespace {

// Each test sends frames addressed to node->MacAddress and judges them by the receive queue they
// reach. The arbiter test keeps its class count and buffers in a DiaxDceArbiterTest that passes
// through a start step, repeated passes and an end step; the two BCN tests hold their buffers
// locally. The helpers also share state through the node's protocol records, the queue numbers in
// the parameters and the adapter's current queues, so these must be set before a frame is built,
// sent or awaited. One HWX_STATUS runs through the loops, and a missing frame ends the test that
// sent it.
constexpr UINT8 kVlanPacketType = 25;
constexpr UINT32 kRoundRobin = 0xFFFFFFFF;  // the engine takes the transmit queues in turn
constexpr UINT16 kPriorityShift = 13;
constexpr UINT16 kPriorityBits = 0x6000;  // bits 13 and 14 of the tag control word
constexpr UINT16 kBcnEtherType = 0x8886;
constexpr UINT32 kBcnFrameKind = 2;
// The receive flags hold the number of the matching filter from bit 20 upwards: 0x00300000 shifted
// right by 20 gives filter 3. Nothing is masked off, so a bit set above the number makes the
// comparison fail too.
constexpr UINT32 kEtherTypeFilterShift = 20;
constexpr UINT32 kWholeFrame = 100;  // verify percentage
constexpr UINT32 kBcnTxFramesPerQueue = 10;
// An upper limit, reached only when the adapter has more than one transmit queue.
constexpr UINT32 kBcnTxQueues = 2;
// Byte 16 is the first one after two 6-byte MAC addresses and a 4-byte VLAN tag.
constexpr UINT32 kCmTagOffset = 16;
constexpr UINT32 kCmTagBytes = 4;

// ---------------------------------------------------------------------------
// DCE arbiters.

// Readies receive queue priority x priorities of every priority, so that
// the first frames find their queue ready; then queue 0 again.
void ReadyPriorityQueues(HWX_ADAPTER_HANDLE handle, UINT32 priorities) {
  // With 8 priorities this selects queues 0, 8, 16 and so on up to 56. RunDcePass computes its
  // queue with the same product, so the two must change together or a frame is awaited on a queue
  // that was not readied here.
  for (UINT32 priority = 0; priority < priorities; ++priority)
    HwxSetCurrentRxQueue(handle, priority * priorities);
  HwxSetCurrentRxQueue(handle, 0);
}

// One pass: a frame of every priority, each awaited on receive queue
// priority x priorities. The last wait's status; DIAX_PACKET_FAILED_VALIDATION when a frame
// was missing.
HWX_STATUS RunDcePass(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT32 priorities,
                      UINT8* transmit, UINT8* receive) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 priority = 0; priority < priorities; ++priority) {
    const UINT16 length =
        _DiaxBuildPriorityFrame(node, parameters, node->MacAddress, priority, transmit);
    // TxQueueNumber still holds kRoundRobin from the entry point, so the transmit queue is settled
    // by this call. It has to come before the send, which reads the current transmit queue back
    // from the adapter.
    _DiaxSetTxRxQueue(node, parameters, TRUE);
    UINT32 flags = DIAX_TX_FLAGS_DEFAULT;
    _DiaxSendOnePacket(node, parameters, HwxGetCurrentTxQueue(handle), transmit, length, &flags);
    DiaxClearProtocolInfo(node);
    // Priority 3 of 8 is awaited on queue 24. Only this queue is read, so a frame that the
    // hardware put on another queue shows up as missing.
    const UINT32 queue = priority * priorities;
    HwxSetCurrentRxQueue(handle, queue);
    // Neither length nor flags are asked for: this test is about where a frame arrives, and the
    // received bytes are not compared with the sent ones here.
    status = _DiaxFeatureReceive(node, parameters, queue, receive, nullptr, nullptr);
    if (status == DIAX_EXPECTED_PACKET_NOT_RECEIVED) {
      HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                          "Packet was not received on expected queue in DCE arbiter test.\n");
      return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
    }
  }
  return status;
}

// ---------------------------------------------------------------------------
// BCN receive.

enum class BcnRxVerdict { kPassed, kQuiet, kFailed };

// Sends one BCN frame on transmit queue 0 and judges its arrival on the
// queue through the filter; the status goes to *status.
BcnRxVerdict ReceiveBcnFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             UINT32 queue, UINT8 filterNumber, UINT8* transmit, UINT8* receive,
                             HWX_STATUS& status) {
  const UINT16 length =
      DiaxBuildFlowControlFrame(node, node->MacAddress, kBcnFrameKind, nullptr, transmit);
  UINT32 flags = DIAX_TX_FLAGS_DEFAULT;
  _DiaxSendOnePacket(node, parameters, 0, transmit, length, &flags);
  // Leaves the frame time to come back before the queue is read.
  HwxDelayMilliseconds(2);
  UINT32 received = 0;
  UINT32 receiveFlags = 0;
  status = _DiaxFeatureReceive(node, parameters, queue, receive, &received, &receiveFlags);
  // The checks run from the coarsest to the finest: arrival, then the filter number, then the
  // whole content. Each later check needs a received frame, so a missing one must be ruled out
  // first.
  if (status == DIAX_EXPECTED_PACKET_NOT_RECEIVED) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                        "BCN Rx Test Failed: Packet %d was not received on expected queue %d.\n",
                        queue, queue);
  } else if (receiveFlags >> kEtherTypeFilterShift != filterNumber) {
    HwxMaskedDebugPrint(
        DIAX_FEATURE_FAILURE,
        "BCN Rx Test Failed: Packet %d was filtered through incorrect ethertype filter.\n", queue);
  } else if (!_DiaxFastCheckPacketData(node, receive, received, transmit, length, kWholeFrame)) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE, "Packet doesn't match\n");
  } else {
    // The frame itself matched, but the wait returned some other status. That status is left as it
    // is, nothing is printed, and kQuiet lets the caller go on to its next queue.
    if (status != HWX_STATUS_SUCCESS) return BcnRxVerdict::kQuiet;
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                        "BCN Test Rx Passed: Packet %d was received on expected queue. %d\n", queue,
                        queue);
    return BcnRxVerdict::kPassed;
  }
  // All three failure branches end here. The wait may well have succeeded for a frame with the
  // wrong filter or content, so its status has to be replaced, or the caller would report success
  // after leaving its loop.
  status = _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  return BcnRxVerdict::kFailed;
}

// Every receive queue in turn behind the filter. The last queue's status.
HWX_STATUS RunBcnRxQueues(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                          UINT8 filterNumber, UINT32 queues, UINT8* transmit, UINT8* receive) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // Declared outside the loop because the filter is switched off after it, with the queue that was
  // in use when the loop ended.
  UINT32 last = 0;
  for (UINT32 queue = 0; queue < queues; ++queue) {
    last = queue;
    parameters->TxQueueNumber = 0;
    parameters->RxQueueNumber = queue;
    HwxSetCurrentRxQueue(handle, queue);
    HwxSetCurrentTxQueue(handle, 0);
    // The filter keeps its number and is pointed at one queue after another. This happens before
    // the frame is sent, so that the frame meets a filter already leading to the queue under test.
    status =
        HwxEnableEth2FilterRx(handle, static_cast<UINT8>(queue), filterNumber, kBcnEtherType, TRUE);
    // Without the filter no frame is sent. The queue is already noted in last, so the call after
    // the loop still covers it.
    if (status != HWX_STATUS_SUCCESS) break;
    if (ReceiveBcnFrame(node, parameters, queue, filterNumber, transmit, receive, status) ==
        BcnRxVerdict::kFailed)
      break;
  }
  // Reached after a failure as well as after a full run. The result of this call is not kept, so
  // it cannot hide the status of the test.
  HwxEnableEth2FilterRx(handle, static_cast<UINT8>(last), filterNumber, kBcnEtherType, FALSE);
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "BCN Rx test passed: Packets filtered correctly.\n");
  return status;
}

// ---------------------------------------------------------------------------
// BCN transmit.

// One frame on transmit queue t, awaited on receive queue 0 with the CM
// tag at byte 16 and 4 bytes more. 0, or the failure.
HWX_STATUS SendTaggedFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT32 queue,
                           UINT8* transmit, UINT8* receive) {
  const UINT16 length = _DiaxBuildPacket(node, parameters, node->MacAddress, 0, nullptr, transmit);
  UINT32 flags = DIAX_TX_FLAGS_DEFAULT;
  // The queue number given here is what the hardware must reflect in the last byte of the tag,
  // while the frame is awaited on receive queue 0 whatever the transmit queue.
  _DiaxSendOnePacket(node, parameters, queue, transmit, length, &flags);
  HwxDelayMilliseconds(2);
  UINT32 received = 0;
  const HWX_STATUS status = _DiaxFeatureReceive(node, parameters, 0, receive, &received, nullptr);
  if (status == DIAX_EXPECTED_PACKET_NOT_RECEIVED) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                        "BCN Tx Test Failed: Packet %d was not received on expected queue %d.\n",
                        queue, 0);
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  }
  // The first two bytes are EtherType 0x8886 in network order. The last is the complement of the
  // transmit queue number: 0xFF for queue 0 and 0xFE for queue 1, which shows that the tag belongs
  // to the queue that sent the frame.
  const UINT8 expected[kCmTagBytes] = {0x88, 0x86, 0x00, static_cast<UINT8>(~queue & 0xFF)};
  const UINT8* tag = receive + kCmTagOffset;
  // The tag is compared before the length, so a frame that came back without one is reported with
  // the bytes found in its place.
  if (std::memcmp(tag, expected, kCmTagBytes) != 0) {
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "BCN tag not inserted correctly.\n");
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                        "  BCN tag Received: %X %X %X %X  Expected: %X %X %X %X \n", tag[0], tag[1],
                        tag[2], tag[3], expected[0], expected[1], expected[2], expected[3]);
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  }
  if (status != HWX_STATUS_SUCCESS) return status;
  // The built length does not include the tag, since the hardware adds it on the way out: a frame
  // built with 100 bytes must come back with 104.
  if (received != length + kCmTagBytes) {
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "BCN tag not inserted correctly. \n");
    HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                        "Expected packet size %X, Received packet size %X \n", length + kCmTagBytes,
                        received);
    return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

UINT16 _DiaxBuildPriorityFrame(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                               const UINT8* destination, UINT32 priority, UINT8* buffer) {
  // Records of the previous frame are dropped first, so that the packet is built from this VLAN
  // record alone.
  DiaxClearProtocolInfo(node);
  DIAX_PROTOCOL_HEADER* vlan = DiaxAddProtocol(node, kVlanPacketType);
  // Without a record there is nowhere to write the priority or the destination, and the packet is
  // built without them.
  if (vlan != nullptr) {
    UINT16 tag = 0;
    // The tag is copied out and back with memcpy because the header is a byte array and need not
    // be aligned for a 16-bit access.
    std::memcpy(&tag, vlan->Header + DIAX_VLAN_TAG_OFFSET, sizeof tag);
    // The priority is shifted into place and the low 13 bits stay as they were: a tag of 0x0005
    // with priority 2 becomes 0x4005.
    tag = static_cast<UINT16>((tag & ~kPriorityBits) | priority << kPriorityShift);
    std::memcpy(vlan->Header + DIAX_VLAN_TAG_OFFSET, &tag, sizeof tag);
    // The destination stands at the very start of the header, and the caller must supply as many
    // bytes as the node's own MAC address has.
    std::memcpy(vlan->Header, destination, sizeof(node->MacAddress));
  }
  return DiaxBuildProtocolPacket(node, parameters, nullptr, 0, buffer);
}

HWX_STATUS _DiaxStartDceArbiterTest(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag,
                                    DiaxDceArbiterTest& test) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  _DiaxStartAdapterForTest(node, parameters, settings, TRUE);
  parameters->PacketFormat = _DiaxFeaturePacketFormat(kVlanPacketType);
  // Also receives the address of test.Classes, the number of priorities that the queue formula and
  // the passes use afterwards. On failure the test ends here, before loopback is set up and
  // buffers are allocated.
  const HWX_STATUS status = HwxSetHwDceArbiterConfiguration(handle, TRUE, &test.Classes);
  if (status != HWX_STATUS_SUCCESS) return status;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "Running DCE Arbiter test\n");
  _DiaxSetPreferredLoopbackMode(node, settings);
  // A caller without a stop flag gets a local one that starts at zero, so the poll is always
  // handed a valid pointer.
  DIAX_STOP_FLAG idle = 0;
  _DiaxPollForValidLinkState(node, stopFlag != nullptr ? stopFlag : &idle, 0,
                             parameters->IgnoreLinkStatus);
  HwxReadAdapterMacAddress(handle, node->MacAddress);
  // The buffers belong to test, not to this function, because the passes use them after it has
  // returned.
  test.Transmit = _DiaxAllocateBuffer();
  test.Receive = _DiaxAllocateBuffer();
  if (test.Transmit == nullptr || test.Receive == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  return HWX_STATUS_SUCCESS;
}

void _DiaxEndDceArbiterTest(DIAX_ADAPTER_NODE* node, DiaxDceArbiterTest& test) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Both units are switched off before the adapter is stopped, and the arbiters are unconfigured
  // last. The caller runs this even when the start step failed, so it must cope with a test that
  // got only part of the way.
  HwxSetTransmitUnit(handle, FALSE);
  HwxSetReceiveUnit(handle, FALSE);
  HwxSetOffloadMode(handle, 0);
  HwxStopAdapter(handle);
  HwxSetHwDceArbiterConfiguration(handle, FALSE, &test.Classes);
}

HWX_STATUS _DiaxGenericTestDceArbiters(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                       HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  parameters->TxQueueNumber = kRoundRobin;
  DiaxDceArbiterTest test;
  HWX_STATUS status = _DiaxStartDceArbiterTest(node, parameters, settings, stopFlag, test);
  // Classes is used only after a successful start, which is when the arbiter configuration has
  // been accepted.
  if (status == HWX_STATUS_SUCCESS) ReadyPriorityQueues(node->AdapterHandle, test.Classes);
  for (UINT32 pass = 0; pass < DIAX_DCE_ARBITER_PASSES && status == HWX_STATUS_SUCCESS; ++pass)
    status = RunDcePass(node, parameters, test.Classes, test.Transmit.get(), test.Receive.get());
  _DiaxEndDceArbiterTest(node, test);
  return status;
}

HWX_STATUS _DiaxGenericTestBcnRx(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 UINT8 filterNumber, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 queues = HwxGetRxQueueCount(handle);
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "BCN Rx Test Info: Test Started.\n");
  DIAX_STOP_FLAG idle = 0;
  // The link is required here: without it the test returns before it changes the descriptor type
  // or allocates anything.
  if (!DiaxPollForValidLinkState(node, stopFlag != nullptr ? stopFlag : &idle, 0)) {
    HwxMaskedDebugPrint(DIAX_FEATURE_FAILURE,
                        "BCN Rx test failed: No valid link could be established.\n");
    return HWX_STATUS_NO_LINK;
  }
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "BCN Rx Test Info: Number of Rx Queues: %d\n", queues);
  HwxSetRxDescriptorType(handle, HWX_DESC_ADVANCED);
  HwxReadAdapterMacAddress(handle, node->MacAddress);
  DiaxLibraryPtr<UINT8> transmit = _DiaxAllocateBuffer();
  DiaxLibraryPtr<UINT8> receive = _DiaxAllocateBuffer();
  if (transmit == nullptr || receive == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  const HWX_STATUS status =
      RunBcnRxQueues(node, parameters, filterNumber, queues, transmit.get(), receive.get());
  HwxFreeReceiveResources(handle);
  // The loop leaves the last tested queue current, so both directions go back to queue 0.
  HwxSetCurrentRxQueue(handle, 0);
  HwxSetCurrentTxQueue(handle, 0);
  return status;
}

HWX_STATUS _DiaxGenericTestBcnTx(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS, "BCN Tx Test Info: Test Started.\n");
  DIAX_FEATURE_STEP failed = DIAX_FEATURE_STEP_NONE;
  HWX_STATUS status = _DiaxPrepareFeatureTest(node, parameters, settings, stopFlag, 0, &failed);
  // Only these two steps get a message here; the status of any failed step still keeps the frames
  // from being sent.
  if (failed == DIAX_FEATURE_STEP_LOOPBACK || failed == DIAX_FEATURE_STEP_START)
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR,
                        " _DiaxGenericTestBcnTx: Could not setup link 0x%08x - %s\n", status,
                        HwxGetStatusCodeDescription(status));
  DiaxLibraryPtr<UINT8> transmit = _DiaxAllocateBuffer();
  DiaxLibraryPtr<UINT8> receive = _DiaxAllocateBuffer();
  // The status is tested first, so that a missing buffer does not replace the error of a failed
  // setup.
  if (status == HWX_STATUS_SUCCESS && (transmit == nullptr || receive == nullptr)) {
    HwxMaskedDebugPrint(DIAX_FEATURE_ERROR, " _DiaxGenericTestBcnTx: Memory allocation error \n");
    status = HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  if (status == HWX_STATUS_SUCCESS) {
    parameters->TxQueueNumber = 0;
    parameters->RxQueueNumber = 0;
    parameters->PacketFormat = _DiaxFeaturePacketFormat(kVlanPacketType);
    HwxSetCurrentRxQueue(handle, 0);
    HwxSetCurrentTxQueue(handle, 0);
    const UINT32 count = HwxGetTxQueueCount(handle);
    // Eight transmit queues give 2 tested ones, and a single queue gives 1.
    const UINT32 queues = count > 1 ? kBcnTxQueues : count;
    // The first queue that fails ends the test with its failure.
    for (UINT32 queue = 0; queue < queues && status == HWX_STATUS_SUCCESS; ++queue) {
      parameters->TxQueueNumber = queue;
      HwxSetCurrentTxQueue(handle, queue);
      // Both loop conditions look at the status, so one bad frame ends the inner and the outer
      // loop. A full run over two queues sends 20 frames.
      for (UINT32 frame = 0; frame < kBcnTxFramesPerQueue && status == HWX_STATUS_SUCCESS; ++frame)
        status = SendTaggedFrame(node, parameters, queue, transmit.get(), receive.get());
    }
    if (status == HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(DIAX_FEATURE_PROGRESS,
                          "BCN Tx test passed: CM tag inserted correctly.\n");
  }
  // Runs on every path past the parameter check, including a failed setup or allocation.
  _DiaxCleanUpFeatureTest(node);
  return status;
}
