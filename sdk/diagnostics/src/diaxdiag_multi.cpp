// Several adapters of one machine exchanging test frames in one run: the
// streaming test over the front end's multi-adapter list, each row sending to
// its peer and receiving what arrives, and the lock-step form that sends and
// waits per row, with its launcher that first puts every row into external
// loopback.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "diaxpacket_builder.h"

namespace {

// The streaming test moves frames in pieces of this size at most.
constexpr UINT32 kPieceBytes = 2048;
// Also the size of a row's frame buffer in the streaming test. A frame this long goes out in six
// pieces: five of 2,048 bytes and a last one of 2,032.
constexpr UINT32 kLargestPacket = 12272;
constexpr UINT32 kLastPiece = 1;  // TransmitFlags and ReceiveFlags bit 0
// The length of an Ethernet header, two 6-byte addresses and a 2-byte type; a shorter first piece
// counts as not addressed to the row.
constexpr UINT32 kShortestAddressedPiece = 14;
constexpr UINT32 kStreamingPacingMicroseconds = 100;
constexpr UINT32 kLockStepPacingMicroseconds = 2;
constexpr UINT32 kLockStepReceiveMilliseconds = 200;

// A view of the front end's global list, taken anew at each call and cut to the array's size when
// the count is larger. The count must stay the same during a run: the frame buffers are allocated
// once per row and the row index wraps at their number.
std::span<DIAX_TXRX_LIST_ENTRY> Rows() {
  return {Global_AdapterTxrxList, std::min(Global_TxRxAdapterCount, DIAX_TXRX_LIST_SIZE)};
}

bool Stopped(const DIAX_STOP_FLAG* stopFlag) { return *stopFlag == 1; }
bool Receives(UINT32 role) {
  return role == DIAX_TXRX_ROLE_SEND_AND_RECEIVE || role == DIAX_TXRX_ROLE_RECEIVE_ONLY;
}
bool Sends(UINT32 role) {
  return role == DIAX_TXRX_ROLE_SEND_AND_RECEIVE || role == DIAX_TXRX_ROLE_SEND_ONLY;
}
// Zero and DIAX_UNLIMITED_PACKETS both mean that the count sets no target.
bool Limited(UINT64 count) { return count != 0 && count != DIAX_UNLIMITED_PACKETS; }

void Pace(const DIAX_TXRX_PARAMETERS* parameters, UINT32 fallback) {
  // The disable switch wins over a configured delay; a delay of 0 means the caller's fallback, 100
  // microseconds when streaming and 2 in lock step.
  if (parameters->TxPacketPacingDisabled == 1) return;
  const UINT32 pacing = parameters->PacketPacingMicrosecondValue;
  HwxDelayMicroseconds(pacing != 0 ? pacing : fallback);
}

// A row's frame: the whole built frame, its length and whether it was built.
struct RowFrame {
  DiaxLibraryPtr<UINT8> bytes;
  UINT32 length = 0;
  bool built = false;
};

// Builds the row's frame to its peer into the build buffer and keeps it
// (at most capacity bytes) when it was not built yet or random data asks
// for a new one each time.
void BuildRowFrame(DIAX_TXRX_LIST_ENTRY& row, DIAX_TXRX_PARAMETERS* parameters,
                   UINT16 userDataLength, void* userData, UINT8* build, RowFrame& frame,
                   UINT32 capacity, UINT32& frameIndex) {
  // A frame built once is reused until the end of the run unless random data is on. The index goes
  // up with builds, not sends, and is shared by the rows: with two rows and fixed data, row 0
  // builds with index 0, row 1 with index 1, and no further index is used.
  if (frame.built && parameters->GenerateRandomPacketData != 1 &&
      parameters->GenerateRandomPayloadData != 1)
    return;
  _DiaxSetIpSec(row.Node, parameters, frameIndex++);
  const UINT16 length =
      _DiaxBuildPacket(row.Node, parameters, row.MacAddress, userDataLength, userData, build);
  // Cut to the capacity so that the copy cannot run past the end of the row's buffer.
  frame.length = std::min<UINT32>(length, capacity);
  std::memcpy(frame.bytes.get(), build, frame.length);
  frame.built = true;
}

// Takes the pieces of one received packet (until a receive fails or the
// last piece came) and counts it as received or failed at its last piece;
// each piece is compared with the same slice of the row's own frame.
void ReceiveStreamedPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                           const RowFrame& frame, UINT8* piece) {
  bool good = true;
  for (UINT32 offset = 0;; offset += kPieceBytes) {
    UINT32 length = kPieceBytes;
    UINT32 flags = 0;
    if (HwxReceiveData(node->AdapterHandle, piece, &length, &flags) != HWX_STATUS_SUCCESS) return;
    // The first piece holds the Ethernet header, so the destination is checked at offset 0 alone.
    // A wrong address marks the packet bad, but the remaining pieces are still taken, or they
    // would be read as the start of the next packet.
    if (offset == 0 && parameters->AcceptBroadcastPackets != 1 &&
        (length < kShortestAddressedPiece || std::memcmp(piece, node->MacAddress, 6) != 0))
      good = false;
    if (parameters->VerifyReceiveData == 1) {
      // For a 5,000-byte frame the pieces at offsets 0, 2048 and 4096 are expected to hold 2048,
      // 2048 and 904 bytes; a piece beyond the end has an expected length of 0.
      const UINT32 expected =
          offset < frame.length ? std::min(frame.length - offset, kPieceBytes) : 0;
      if (!_DiaxFastCheckPacketData(node, piece, length, frame.bytes.get() + offset, expected,
                                    parameters->PacketVerifyPercentage))
        good = false;
    }
    if ((flags & kLastPiece) != 0) {
      ++(good ? node->DiagsStats.PacketsReceived : node->DiagsStats.PacketsFailedValidation);
      return;
    }
  }
}

// Sends the row's frame in pieces of at most 2,048 bytes, the last one
// marked; counted when every piece was taken (a frame of no bytes only
// counts).
void SendStreamedPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                        const RowFrame& frame) {
  bool taken = true;
  for (UINT32 offset = 0; offset < frame.length && taken; offset += kPieceBytes) {
    const UINT32 length = std::min(frame.length - offset, kPieceBytes);
    UINT32 flags = offset + length == frame.length ? kLastPiece : 0;
    taken = HwxTransmitData(node->AdapterHandle, frame.bytes.get() + offset, length, &flags) ==
            HWX_STATUS_SUCCESS;
  }
  // Counts once per frame, not per piece; a frame broken off at a refused piece leaves the send
  // count as it was.
  if (taken) _DiaxUpdateTxStats(node, parameters);
}

// Waits for link on every row with a role: 0, HWX_STATUS_NO_LINK at the first row
// without link, 1 when no row has a role.
HWX_STATUS WaitForRowsLink(DIAX_TXRX_PARAMETERS* parameters, DIAX_STOP_FLAG* stopFlag) {
  bool anyRole = false;
  UINT32 index = 0;
  for (DIAX_TXRX_LIST_ENTRY& row : Rows()) {
    if (row.Role != DIAX_TXRX_ROLE_NONE) {
      anyRole = true;
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Polling for link on adapter %d\n", index);
      if (!_DiaxPollForValidLinkState(row.Node, stopFlag, 0, parameters->IgnoreLinkStatus)) {
        HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                            "Adapter %d does not have link, breaking\n", index);
        return HWX_STATUS_NO_LINK;
      }
    }
    // Counts rows without a role too, so the number in the log is the row's place in the list.
    ++index;
  }
  return anyRole ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_PARAMETER;
}

}  // namespace

HWX_STATUS _DiaxGenericTestMultipleAdapterTransmitAndReceive(DIAX_TXRX_PARAMETERS* parameters,
                                                             HWX_LINK_SETTINGS* settings,
                                                             UINT16 userDataLength, void* userData,
                                                             DIAX_STOP_FLAG* stopFlag) {
  if (parameters == nullptr || stopFlag == nullptr || Rows().empty() ||
      std::ranges::any_of(Rows(),
                          [](const DIAX_TXRX_LIST_ENTRY& row) { return row.Node == nullptr; }))
    return HWX_STATUS_INVALID_PARAMETER;
  for (DIAX_TXRX_LIST_ENTRY& row : Rows()) {
    const HWX_ADAPTER_HANDLE handle = row.Node->AdapterHandle;
    if (settings != nullptr) HwxResetLink(handle, settings, nullptr);
    HwxStartAdapter(handle);
    HwxSetTransmitUnit(handle, TRUE);
    HwxSetReceiveUnit(handle, TRUE);
    _DiaxSetTxRxQueue(row.Node, parameters, 1);
    _DiaxSetTxRxQueue(row.Node, parameters, 0);
  }
  const HWX_STATUS status =
      _DiaxGenericMultipleAdapterTransmitAndReceive(parameters, userDataLength, userData, stopFlag);
  // The status was kept above so that the adapters are stopped on the way out of a failed run too.
  for (DIAX_TXRX_LIST_ENTRY& row : Rows()) HwxStopAdapter(row.Node->AdapterHandle);
  return status;
}

HWX_STATUS _DiaxGenericMultipleAdapterTransmitAndReceive(DIAX_TXRX_PARAMETERS* parameters,
                                                         UINT16 userDataLength, void* userData,
                                                         DIAX_STOP_FLAG* stopFlag) {
  if (parameters == nullptr || stopFlag == nullptr || Rows().empty())
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS link = WaitForRowsLink(parameters, stopFlag);
  if (link != HWX_STATUS_SUCCESS) return link;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Adapters have link. Proceeding with the test.\n");

  // Changes the caller's block, and the lower size stays there after the run.
  parameters->PacketSize = std::min(parameters->PacketSize, kLargestPacket);
  const DiaxLibraryPtr<UINT8> piece = _DiaxAllocateBuffer(kPieceBytes);
  const DiaxLibraryPtr<UINT8> build = _DiaxAllocateBuffer();
  std::vector<RowFrame> frames(Rows().size());
  bool allocated = piece != nullptr && build != nullptr;
  for (UINT32 index = 0; index < frames.size() && allocated; ++index) {
    frames[index].bytes = _DiaxAllocateBuffer(kLargestPacket);
    if (frames[index].bytes == nullptr) {
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                          "_DiaxGenericMultipleAdapterTxRx: Allocation of TxPacket[%d] failed!\n",
                          index);
      allocated = false;
    }
  }
  if (!allocated) return HWX_STATUS_INVALID_PARAMETER;
  // The loop below ends by comparing the absolute send counter with the target, so old counts must
  // go first. The Node of each row is used here whatever its role, so it must not be null.
  for (DIAX_TXRX_LIST_ENTRY& row : Rows()) {
    DiaxClearAdapterStatistics(row.Node);
    row.Node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
  }

  UINT32 frameIndex = 0;
  // One row is served per turn, in list order and then back to the first, and the stop flag is
  // read between turns. A turn receives before it sends and takes at most one packet.
  for (UINT32 index = 0; !Stopped(stopFlag); index = (index + 1) % frames.size()) {
    DIAX_TXRX_LIST_ENTRY& row = Rows()[index];
    BuildRowFrame(row, parameters, userDataLength, userData, build.get(), frames[index],
                  kLargestPacket, frameIndex);
    if (Receives(row.Role)) ReceiveStreamedPacket(row.Node, parameters, frames[index], piece.get());
    if (Sends(row.Role)) {
      SendStreamedPacket(row.Node, parameters, frames[index]);
      Pace(parameters, kStreamingPacingMicroseconds);
    }
    // The first row to reach the target ends the run for all of them. With two sending rows, a
    // target of 10 and no failed sends, row 0 gets there while row 1 has sent 9.
    if (parameters->PacketsToSend != DIAX_UNLIMITED_PACKETS &&
        row.Node->DiagsStats.PacketsSent == parameters->PacketsToSend)
      break;
  }
  // Reaching the target and being stopped both give success; lost or bad packets show in the rows'
  // statistics, not in this status.
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxLaunchMultipleAdapterExternalLoopback(DIAX_TXRX_PARAMETERS* parameters,
                                                      HWX_LINK_SETTINGS* settings,
                                                      DIAX_STOP_FLAG* stopFlag) {
  if (parameters == nullptr || stopFlag == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  for (DIAX_TXRX_LIST_ENTRY& row : Rows()) {
    const HWX_STATUS status = _DiaxSetupExternalLoopback(row.Node, settings, parameters);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                          "_DiaxLaunchMultipleAdapterExternalLoopback: Setup External Failed\n");
      return status;
    }
  }
  return _DiaxGenericMultiTransmitAndReceiveLockStep(parameters, stopFlag);
}

namespace {

// One lock-step exchange of a row: its frame sent, one frame awaited on the
// current receive queue and compared. The receive status: 0, or DIAX_EXPECTED_PACKET_NOT_RECEIVED
// when none came.
HWX_STATUS ExchangeLockStep(DIAX_TXRX_LIST_ENTRY& row, DIAX_TXRX_PARAMETERS* parameters,
                            const RowFrame& frame, UINT8* received) {
  DIAX_ADAPTER_NODE* node = row.Node;
  // The frame goes out as a single piece, so the last-piece mark is set from the start.
  UINT32 flags = kLastPiece;
  if (HwxTransmitData(node->AdapterHandle, frame.bytes.get(), frame.length, &flags) ==
      HWX_STATUS_SUCCESS)
    _DiaxUpdateTxStats(node, parameters);
  Pace(parameters, kLockStepPacingMicroseconds);
  // Read once so that the wait and the receive work on the same queue.
  const UINT32 queue = HwxGetCurrentRxQueue(node->AdapterHandle);
  if (_DiaxPollForPendingRxResource(node, queue, kLockStepReceiveMilliseconds) == 0) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Expected packet not received.\n");
    return _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  }
  UINT32 length = DIAX_FRAME_BUFFER_BYTES;
  const HWX_STATUS status =
      HwxReceiveDataOnQueue(node->AdapterHandle, queue, received, &length, nullptr);
  if (status != HWX_STATUS_SUCCESS) return status;
  // A frame that fails the comparison is not added to the received count here, but the exchange
  // still returns success, so the run goes on and has to reach its receive target with later
  // frames.
  if (parameters->VerifyReceiveData != 1 ||
      _DiaxFastCheckPacketData(node, received, length, frame.bytes.get(), frame.length,
                               parameters->PacketVerifyPercentage))
    ++node->DiagsStats.PacketsReceived;
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _DiaxGenericMultiTransmitAndReceiveLockStep(DIAX_TXRX_PARAMETERS* parameters,
                                                       DIAX_STOP_FLAG* stopFlag) {
  if (parameters == nullptr || stopFlag == nullptr || Rows().empty())
    return HWX_STATUS_INVALID_PARAMETER;
  UINT32 index = 0;
  for (DIAX_TXRX_LIST_ENTRY& row : Rows()) {
    _DiaxSetTxRxQueue(row.Node, parameters, 1);
    _DiaxSetTxRxQueue(row.Node, parameters, 0);
    // Unlike the streaming test this wants link on rows without a role as well; the first row
    // without it is marked in the list and ends the test before a frame is sent.
    if (!_DiaxPollForValidLinkState(row.Node, stopFlag, 0, parameters->IgnoreLinkStatus)) {
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                          "_DiaxGenericMultiTransmitAndReceiveLockStep: No link adapter %d.\n",
                          index);
      row.NoLink = 1;
      return HWX_STATUS_NO_LINK;
    }
    ++index;
  }
  const bool receiveTargetAtStart = !Limited(parameters->PacketsToReceive);

  const DiaxLibraryPtr<UINT8> received = _DiaxAllocateBuffer();
  const DiaxLibraryPtr<UINT8> build = _DiaxAllocateBuffer();
  std::vector<RowFrame> frames(Rows().size());
  for (RowFrame& frame : frames) frame.bytes = _DiaxAllocateBuffer();
  if (received == nullptr || build == nullptr ||
      std::ranges::any_of(frames, [](const RowFrame& frame) { return frame.bytes == nullptr; }))
    return HWX_STATUS_INVALID_PARAMETER;

  HWX_STATUS status = HWX_STATUS_SUCCESS;
  UINT32 frameIndex = 0;
  for (index = 0; !Stopped(stopFlag); index = (index + 1) % frames.size()) {
    DIAX_TXRX_LIST_ENTRY& row = Rows()[index];
    if (row.Role != DIAX_TXRX_ROLE_NONE) {
      row.Node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
      BuildRowFrame(row, parameters, 0, nullptr, build.get(), frames[index],
                    DIAX_FRAME_BUFFER_BYTES, frameIndex);
      status = ExchangeLockStep(row, parameters, frames[index], received.get());
    }
    const DIAX_DIAGS_STATS& stats = row.Node->DiagsStats;
    const bool receiveTarget =
        receiveTargetAtStart || stats.PacketsReceived >= parameters->PacketsToReceive;
    const bool sendTarget =
        Limited(parameters->PacketsToSend) && stats.PacketsSent >= parameters->PacketsToSend;
    // Both targets have to be met by the same row. Sending 100 with PacketsToReceive at 0 ends
    // once a row has sent 100; without a send limit sendTarget stays false and the loop runs until
    // the stop flag.
    if (receiveTarget && sendTarget) break;
  }
  // Holds the outcome of the last exchange made; a failure of any kind is reported as
  // HWX_STATUS_INVALID_PARAMETER.
  return status == HWX_STATUS_SUCCESS ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_PARAMETER;
}
