// The module-4 family's same-packet engine: one frame is built and loaded
// into the send ring, which is then posted again and again without data;
// for every frame waiting the engine takes one send completion off the NIC
// completion queue and receives the frame.
#include <algorithm>
#include <iterator>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "diaxpacket_builder.h"
#include "module4/prav_i.h"
#include "prav/prav_d.h"

namespace {

constexpr UINT32 kBufferBytes = 16 * 1024;
constexpr UINT32 kFillTheRing = 0xFFFFFFFF;
constexpr UINT64 kSamePacketFormat = 0xFFFFFFFFFF060001;
constexpr UINT64 kPayloadPatternMask = 0xFFFF;
constexpr UINT64 kRandomPayloadPattern = 1;
constexpr UINT32 kOperatorStop = 1;
constexpr UINT8 kBroadcast[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

using Buffer = DiaxLibraryPtr<UINT8>;

void Trace(const CHAR* line) { HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TXRX_SETUP, "%s", line); }

// Frames that cannot stay fixed go frame by frame.
bool NeedsEveryFrameBuilt(HWX_ADAPTER_HANDLE handle, const DIAX_TXRX_PARAMETERS& parameters) {
  return parameters.GenerateRandomPacketSize ||
         (parameters.PacketFormat & kPayloadPatternMask) == kRandomPayloadPattern ||
         HwxGetTxDescriptorType(handle) != 0 || parameters.EnableOffloads != 0 ||
         parameters.OffloadContext.UseDescriptorPath == 1;
}

// Frames per post: PacketsToSend when the ring holds more, else the whole
// ring.
UINT32 FramesPerPost(HWX_ADAPTER_HANDLE handle, const DIAX_TXRX_PARAMETERS& parameters) {
  UINT32 ring = 0;
  HwxGetTxResourceAllocationAmount(handle, &ring);
  return parameters.PacketsToSend < ring ? static_cast<UINT32>(parameters.PacketsToSend)
                                         : kFillTheRing;
}

// Every frame puts two entries into the port's event queue (its send and
// its receive completion), and entries past the queue's size are lost with
// their frames: a post sends at most the frames half the queue holds.
UINT32 FramesTheEventQueueHolds(HWX_ADAPTER_HANDLE handle) {
  const auto* adapter = static_cast<const HWX_PRAV_INTERFACE*>(HwxGetAdapterInterface(handle));
  const auto* ceq = adapter != nullptr
                        ? static_cast<const PRAV_SW_CEQ_CONTEXT*>(adapter->CeqSwContext)
                        : nullptr;
  return ceq != nullptr ? ceq->Size / 2 : kFillTheRing;
}

// Posts the loaded frames again and counts them; the remaining count goes
// down by what the card took.
void PostLoaded(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT32 perPost,
                UINT64* remaining) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 most = std::min(perPost, FramesTheEventQueueHolds(handle));
  UINT32 count = static_cast<UINT32>(std::min<UINT64>(most, *remaining));
  if (HwxTransmitPackets(handle, HwxGetCurrentTxQueue(handle), nullptr, 0, 0, &count) !=
      HWX_STATUS_SUCCESS)
    count = 0;
  if (*remaining != DIAX_UNLIMITED_PACKETS) *remaining -= std::min<UINT64>(count, *remaining);
  if (parameters->UseDiaxHardwareStats)
    _DiaxUpdateTxStats(node, parameters);
  else
    node->DiagsStats.PacketsSent += count;
  if (parameters->PacketPacingMicrosecondValue != 0)
    HwxDelayMicroseconds(parameters->PacketPacingMicrosecondValue);
}

// Every frame waiting: its send completion, then the frame (into the
// receive buffer when verifying). FALSE at a validation failure the block
// does not tolerate; a failed receive is not counted.
bool TakeWaiting(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8* received,
                 const UINT8* expected, UINT32 expectedLength) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  UINT32 waiting = 0;
  HwxGetReceiveResourceCountOnQueue(handle, 0, &waiting);
  const UINT32 nicQueue = _HwxPravNicQueueId(handle);
  for (UINT32 frame = 0; frame < waiting; ++frame) {
    _HwxPravCheckCompletionForNICWqe(handle, nicQueue, TRUE, 0, 0);
    UINT32 length = kBufferBytes;
    if (HwxReceiveDataOnQueue(handle, 0, received, &length, nullptr) != HWX_STATUS_SUCCESS)
      continue;
    if (!parameters->VerifyReceiveData) {
      ++node->DiagsStats.PacketsReceived;
      continue;
    }
    if (_DiaxValidatePacketAndIncrementStats(node, parameters, received, length, expected,
                                             expectedLength) != 1 &&
        !parameters->ContinueAfterVerifyError)
      return false;
  }
  return true;
}

}  // namespace

HWX_STATUS _DiaxPravTransmitAndReceiveSamePacket(DIAX_ADAPTER_NODE* node,
                                                 DIAX_TXRX_PARAMETERS* parameters,
                                                 UINT8* destination, UINT16 userDataLength,
                                                 void* userData, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const DiaxStopFlagOrLocal stop(stopFlag);
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  Trace("Entering _DiaxPravTransmitAndReceiveSamePacket before clearing stats\n");
  DiaxClearAdapterStatistics(node);
  Trace("Entering _DiaxPravTransmitAndReceiveSamePacket after clearing stats\n");
  if (NeedsEveryFrameBuilt(handle, *parameters)) {
    Trace("Entering _DiaxPravTransmitAndReceive instead of bulk transmit\n");
    return _DiaxGenericTransmitAndReceive(node, parameters, destination, userDataLength, userData,
                                          stop.get());
  }
  _DiaxTraceSamePacket("Entering _DiaxPravTransmitAndReceiveSamePacket\n");
  parameters->TxQueueNumber = 0;
  parameters->RxQueueNumber = 0;
  _DiaxSetTxRxQueue(node, parameters, 1);
  if (!_DiaxPollForValidLinkState(node, stop.get(), 0, parameters->IgnoreLinkStatus)) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "_DiaxTransmitAndReceive: Quitting because no link.\n");
    return HWX_STATUS_NO_LINK;
  }

  const Buffer packet = _DiaxAllocateBuffer(kBufferBytes);
  parameters->PacketFormat = kSamePacketFormat;
  const bool verify = parameters->VerifyReceiveData;
  Buffer received;
  Buffer expected;
  if (verify) {
    received = _DiaxAllocateBuffer(kBufferBytes);
    expected = _DiaxAllocateBuffer(kBufferBytes);
  }
  if (packet == nullptr || (verify && (received == nullptr || expected == nullptr)))
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  const UINT8* to = destination != nullptr ? destination : kBroadcast;
  const UINT32 length = _DiaxBuildPacket(node, parameters, to, userDataLength, userData, packet.get());
  // What comes back is the same frame, to the broadcast address.
  if (verify) {
    std::copy_n(packet.get(), kBufferBytes, expected.get());
    std::copy(std::begin(kBroadcast), std::end(kBroadcast), expected.get());
  }
  const UINT32 perPost = FramesPerPost(handle, *parameters);
  UINT32 loaded = perPost;
  HwxLoadPackets(handle, HwxGetCurrentTxQueue(handle), packet.get(), length, length, &loaded);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TXRX_SETUP, "HwxLoadPackets added %d packets\n", loaded);
  _DiaxDetermineAndRunTxRxCallback(node);

  UINT64 remaining = parameters->PacketsToSend;
  // A ring the card stops taking ends the run rather than spinning on.
  DiaxTransmitWatch watch(parameters, node->DiagsStats.PacketsSent);
  while (*stop.get() != kOperatorStop) {
    PostLoaded(node, parameters, perPost, &remaining);
    if (!TakeWaiting(node, parameters, received.get(), expected.get(), length))
      return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
    if (parameters->PacketsToSend != DIAX_UNLIMITED_PACKETS &&
        node->DiagsStats.PacketsSent >= parameters->PacketsToSend)
      break;
    if (watch.Stalled(node->DiagsStats.PacketsSent, "_DiaxPravTransmitAndReceiveSamePacket"))
      return _DiaxMakeCode(DIAX_TRANSMIT_FAILURE);
    _DiaxDetermineAndRunTxRxCallback(node);
  }
  return HWX_STATUS_SUCCESS;
}
