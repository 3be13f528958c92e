// The peer protocol: command frames, the responder, the sender side and the
// two-adapter tests.
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "diaxpacket_blast.h"
#include "diaxpacket_builder.h"
#include "hwxdiax_i.h"

namespace {

constexpr UINT32 kConfirmMilliseconds = 500;
constexpr UINT32 kDebugMaskLink = 0x2000;
constexpr UINT32 kAddressBytes = 6;
constexpr std::array<UINT8, kAddressBytes> kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The search for a responder and the sender stream the test frame (type 2)
// with payload pattern 0.
constexpr UINT64 kTestFramePacketFormat = 0xFFFFFFFFFF020000;
constexpr UINT32 kTestFrameSize = 1008;
// The responder's receive buffer: a frame and the fabric tag in front of it.
constexpr UINT32 kResponderBufferBytes = DIAX_FRAME_BUFFER_BYTES + DIAX_FABRIC_TAG_BYTES;
// The same bit is used three ways: looked up in the block's EnableOffloads, asked of the hardware
// and set as the offload mode.
constexpr UINT32 kOffloadFabricTag = 0x4000;
// As TxQueueNumber this makes the two-adapter test choose the sender's queue anew before each
// round trip.
constexpr UINT32 kRoundRobinQueue = 0xFFFFFFFF;
// How long a loop waits for received frames before it looks at its stop
// flag again.
constexpr UINT32 kReceiveWaitMilliseconds = 1;

using LibraryBuffer = DiaxLibraryPtr<UINT8>;

bool SameAddress(const UINT8* a, const UINT8* b) { return std::memcmp(a, b, kAddressBytes) == 0; }
bool IsZeroAddress(const UINT8* address) {
  constexpr std::array<UINT8, kAddressBytes> kZero{};
  return SameAddress(address, kZero.data());
}
const UINT8* SourceOf(const UINT8* frame) { return frame + kAddressBytes; }

// The destination becomes the source, the source the node's address.
void SwapAddresses(DIAX_ADAPTER_NODE* node, UINT8* frame) {
  // The order matters: the sender's address has to reach the destination field before the source
  // field is overwritten, or it would be lost. The old destination is dropped, so the reply to a
  // broadcast frame carries the node's own address as its source.
  std::memcpy(frame, SourceOf(frame), kAddressBytes);
  std::memcpy(frame + kAddressBytes, node->MacAddress, kAddressBytes);
}

bool Unlimited(UINT64 packets) { return packets == DIAX_UNLIMITED_PACKETS; }
bool AnyRandomGeneration(const DIAX_TXRX_PARAMETERS& parameters) {
  return parameters.GenerateRandomPacketData || parameters.GenerateRandomPayloadData ||
         parameters.GenerateRandomPacketSize || parameters.GenerateRandomPayloadSize;
}

bool CachedLinkUp(const DIAX_ADAPTER_NODE* node) {
  HWX_LINK_STATE state{};
  // Copied out of the node's stored state bytes into a typed object rather than read through a
  // cast pointer. This is the state last stored, with no query of the hardware, so it can be out
  // of date.
  std::memcpy(&state, node->LinkState, sizeof(state));
  return state.LinkEstablished == 1;
}

// The frames waiting on the node's current receive queue, after a short
// wait for the first.
UINT32 PendingFrames(DIAX_ADAPTER_NODE* node) {
  return _DiaxPollForPendingRxResource(node, HwxGetCurrentRxQueue(node->AdapterHandle),
                                       kReceiveWaitMilliseconds);
}

void TraceLine(UINT32 mask, const CHAR* line) { HwxMaskedDebugPrint(mask, "%s", line); }

void LogTransmitFailure(UINT32 queue, HWX_STATUS status) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                      "HwxTransmitDataAndConfirm on queue %d failed code %08x, %s\n", queue, status,
                      _DiaxDescriptionOf(status));
}

}  // namespace

// ---------------------------------------------------------------------------
// Command frames.

UINT32 _DiaxCommandOfFrame(const UINT8* frame, UINT32 length) {
  // The identifying call gets no length, so a frame must reach past the Command field before it is
  // handed over. A shorter one gives 0, which the responder treats as an ordinary frame to echo.
  constexpr UINT32 kCodeEnd = offsetof(DIAX_COMMAND_PACKET, Command) + sizeof(UINT32);
  return length >= kCodeEnd ? _DiaxIdentifyCommandPacket(frame) : 0;
}

HWX_STATUS _DiaxSendCommandPacket(DIAX_ADAPTER_NODE* node, const UINT8* destination, UINT32 command,
                                  const void* data, UINT32 size) {
  // The size limit keeps the copy inside the packet's data area and is checked even when data is
  // null.
  if (node == nullptr || destination == nullptr || size > DIAX_COMMAND_DATA_BYTES)
    return HWX_STATUS_INVALID_PARAMETER;
  const LibraryBuffer buffer = _DiaxAllocateBuffer(sizeof(DIAX_COMMAND_PACKET));
  if (buffer == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Starts zeroed so that data bytes not filled below go out as zeros; the full structure is sent
  // whatever the data size.
  DIAX_COMMAND_PACKET packet{};
  std::memcpy(packet.DestinationAddress, destination, sizeof(packet.DestinationAddress));
  std::memcpy(packet.SourceAddress, node->MacAddress, sizeof(packet.SourceAddress));
  packet.Size = sizeof(DIAX_COMMAND_PACKET);
  std::memcpy(packet.Tag, DIAX_COMMAND_TAG, sizeof(packet.Tag));
  packet.Command = command;
  if (data != nullptr) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_PACKET, "Data not null. Copying %d bytes\n", size);
    std::memcpy(packet.Data, data, size);
  }
  std::memcpy(buffer.get(), &packet, sizeof(packet));
  // Queue 0 is used regardless of the current queue, and the call is given 500 ms for the
  // confirmation, with the buffer alive until it returns.
  return HwxTransmitDataOnQueueAndConfirm(node->AdapterHandle, 0, buffer.get(), sizeof(packet),
                                          kConfirmMilliseconds, nullptr);
}

// ---------------------------------------------------------------------------
// The responder.

namespace {

// One responder run: the node, its block, its buffer (the frame from
// FrameOffset on, the fabric tag in front of it).
struct Responder {
  // These are borrowed pointers; the buffer belongs to _DiaxGenericActAsResponder and has to
  // outlive the use of this struct.
  DIAX_ADAPTER_NODE* Node;
  DIAX_TXRX_PARAMETERS* Parameters;
  DIAX_STOP_FLAG* StopFlag;
  UINT8* Buffer;
  // Zero or the length of the fabric tag. Received frames are stored behind the gap so that a tag
  // can later be put in front without moving the frame.
  UINT32 FrameOffset;

  UINT8* Frame() const { return Buffer + FrameOffset; }
};

// A command is acted on only when it is addressed to the node and, when the
// block names a peer, comes from it; any station on the segment could
// otherwise stop or reset the responder.
bool CommandIsForUs(const Responder& run) {
  const DIAX_TXRX_PARAMETERS& parameters = *run.Parameters;
  const UINT8* frame = run.Frame();
  // The destination must be the node's own address, so a broadcast command is not acted on.
  if (!SameAddress(frame, run.Node->MacAddress)) return false;
  // The sender is accepted when the restriction is off, when the expected address is all zeros,
  // meaning no peer was named, or when it matches.
  return !parameters.RestrictToExpectedSource || IsZeroAddress(parameters.ExpectedSourceAddress) ||
         SameAddress(SourceOf(frame), parameters.ExpectedSourceAddress);
}

void ReplyWithIeeeStatistics(const Responder& run) {
  TraceLine(DIAX_DEBUG_MASK_PACKET, "Responder received get IEEE stats command\n");
  DIAX_IEEE_STATS stats{};
  DiaxGetIeeeStats(run.Node, &stats);
  --stats.GoodPacketsReceived;  // the request itself
  // The command frame was not swapped, so its source field still names the station that asked. The
  // reply carries the same command code as the request.
  _DiaxSendCommandPacket(run.Node, SourceOf(run.Frame()), DIAX_COMMAND_GET_IEEE_STATS, &stats,
                         sizeof(stats));
}

// Acts on a command the responder knows; FALSE for any other code.
bool ActOnCommand(const Responder& run, UINT32 code) {
  switch (code) {
    case DIAX_COMMAND_RESET_ADAPTER:
      TraceLine(DIAX_DEBUG_MASK_PACKET, "Responder received reset adapter command\n");
      HwxResetAdapter(run.Node->AdapterHandle);
      return true;
    case DIAX_COMMAND_STOP:
      // Frames already counted into the current batch are still answered; the responder's loop
      // sees the flag after that.
      TraceLine(DIAX_DEBUG_MASK_PACKET, "Responder received stop command\n");
      *run.StopFlag = 1;
      return true;
    case DIAX_COMMAND_CLEAR_STATISTICS:
      TraceLine(DIAX_DEBUG_MASK_PACKET, "Responder received clear stats command\n");
      DiaxClearAdapterStatistics(run.Node);
      return true;
    case DIAX_COMMAND_GET_IEEE_STATS:
      ReplyWithIeeeStatistics(run);
      return true;
    default:
      return false;
  }
}

// The 8-byte fabric tag: the low halves of the receive descriptor's first
// two dwords, most significant byte first, the first shifted up 16 bits.
void PutFabricTag(UINT8* tag, const UINT8 (&descriptor)[16]) {
  // Descriptor dwords 0xAAAA1234 and 0xBBBB5678 give the words 0x12340000 and 0x00005678, stored
  // as the bytes 12 34 00 00 00 00 56 78. Shifting by 24, 16, 8 and 0 fixes the order of the bytes
  // in the tag independently of how the host stores a word.
  UINT32 first = 0;
  UINT32 second = 0;
  std::memcpy(&first, descriptor, sizeof(first));
  std::memcpy(&second, descriptor + sizeof(first), sizeof(second));
  const std::array<UINT32, 2> words = {(first & 0xFFFF) << 16, second & 0xFFFF};
  for (size_t word = 0; word < words.size(); ++word)
    for (size_t byte = 0; byte < 4; ++byte)
      tag[4 * word + byte] = static_cast<UINT8>(words[word] >> (24 - 8 * byte));
}

// Sends the frame back; FALSE when the transmit failed.
bool Echo(const Responder& run, UINT32 length, const UINT8 (&descriptor)[16]) {
  DIAX_ADAPTER_NODE* node = run.Node;
  if (!run.Parameters->SmartEchoDisabled) SwapAddresses(node, run.Frame());
  ++node->DiagsStats.PacketsReceived;
  HWX_PACKET_CONTEXT_INFO* context = _DiaxAdapterPacketContext(node);
  const bool tagged = run.Parameters->AddFabricTag == 1;
  // Set for both outcomes so that the context does not keep a tag setting from an earlier run.
  if (context != nullptr) context->FabricTagEnabled = tagged ? TRUE : FALSE;
  UINT8* start = run.Frame();
  if (tagged) {
    // The tag fills the gap in front of the frame, and sending starts there: a 100-byte frame
    // becomes 108 bytes. This needs the run's FrameOffset to have been set under the same
    // AddFabricTag condition.
    PutFabricTag(run.Buffer, descriptor);
    start = run.Buffer;
    length += DIAX_FABRIC_TAG_BYTES;
  }
  const UINT32 queue = HwxGetCurrentTxQueue(node->AdapterHandle);
  const HWX_STATUS status = _DiaxSendOnePacket(node, run.Parameters, queue, start, length, nullptr);
  if (status == HWX_STATUS_SUCCESS) return true;
  ++node->DiagsStats.TransmitFailures;
  LogTransmitFailure(queue, status);
  // Ends the batch. Frames not yet taken stay pending and are met on the next pass of the
  // responder's loop.
  return false;
}

// Receives and answers one frame; FALSE ends the batch.
bool AnswerOneFrame(const Responder& run) {
  DIAX_ADAPTER_NODE* node = run.Node;
  // The room behind the gap: a full frame buffer when tags are added, a tag's length more when
  // they are not.
  UINT32 length = kResponderBufferBytes - run.FrameOffset;
  UINT32 flags = 0;
  UINT8 descriptor[16] = {};
  if (HwxReceiveDataAndDescriptor(node->AdapterHandle, run.Frame(), &length, &flags, descriptor) !=
      HWX_STATUS_SUCCESS) {
    ++node->DiagsStats.ReceiveFailures;
    return true;
  }
  // A frame arrived although the stored state says the link is down, so the stored state is
  // refreshed.
  if (!CachedLinkUp(node)) {
    HwxMaskedDebugPrint(kDebugMaskLink, "Link changed rx packet - querying\n");
    _DiaxCheckForValidLinkState(node);
  }
  const UINT32 code = _DiaxCommandOfFrame(run.Frame(), length);
  if (code == 0) return Echo(run, length, descriptor);
  // This list must match the switch in ActOnCommand. A code added to the switch alone would be
  // echoed instead of acted on; one added here alone would be taken without effect.
  const bool known = code == DIAX_COMMAND_RESET_ADAPTER || code == DIAX_COMMAND_STOP ||
                     code == DIAX_COMMAND_CLEAR_STATISTICS || code == DIAX_COMMAND_GET_IEEE_STATS;
  if (!known) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_PACKET, "Responder received unhandled command 0x%x\n",
                        code);
    return Echo(run, length, descriptor);
  }
  // Known commands from elsewhere are dropped without an echo, whereas an unknown code above is
  // echoed whoever sent it.
  if (!CommandIsForUs(run)) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_PACKET,
                        "Responder dropped command 0x%x from an unexpected sender\n", code);
    return true;
  }
  ActOnCommand(run, code);
  return true;
}

// The responder's descriptor types and offload mode for the fabric tag.
void EnableFabricTagOffload(DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS& parameters) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Needs both the request in the block and a capable part; otherwise descriptor types and offload
  // mode stay as they are.
  if ((parameters.EnableOffloads & kOffloadFabricTag) == 0 ||
      !HwxIsOffloadCapable(handle, kOffloadFabricTag))
    return;
  HwxSetTxDescriptorType(handle, HWX_DESC_ADVANCED);
  HwxSetRxDescriptorType(handle, HWX_DESC_ADVANCED);
  HwxSetOffloadMode(handle, kOffloadFabricTag);
}

}  // namespace

// Runs until the stop flag is 1, set by the caller or by a stop command, then judges the run by
// its counters. The adapter is not started here, and the link settings are not used.
HWX_STATUS _DiaxGenericActAsResponder(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                      HWX_LINK_SETTINGS*, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS failure = _DiaxMakeCode(DIAX_TRANSMIT_FAILURE);
  const LibraryBuffer buffer = _DiaxAllocateBuffer(kResponderBufferBytes);
  if (buffer == nullptr) return failure;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const Responder run{node, parameters, stopFlag, buffer.get(),
                      parameters->AddFabricTag == 1 ? DIAX_FABRIC_TAG_BYTES : 0};
  // The verdict at the end compares the received and sent counters, so they start from zero.
  DiaxClearAdapterStatistics(node);
  _DiaxDetermineAndRunTxRxCallback(node);
  if (parameters->DropBadPackets == 1) HwxSetStoreBadPacket(handle, FALSE);
  EnableFabricTagOffload(node, *parameters);
  while (*stopFlag != 1) {
    if (HwxHasLinkChanged(handle) == TRUE) {
      HwxMaskedDebugPrint(kDebugMaskLink, "Link changed interrupt - querying\n");
      _DiaxCheckForValidLinkState(node);
    }
    // A snapshot: frames that arrive while the batch is answered wait for the next pass, so that
    // the stop flag and the link are looked at between batches.
    const UINT32 pending = PendingFrames(node);
    for (UINT32 frame = 0; frame < pending && AnswerOneFrame(run); ++frame) {
    }
    _DiaxDetermineAndRunTxRxCallback(node);
  }
  const HWX_STATUS status = _DiaxDetermineSenderResults(node);
  HwxSetOffloadMode(handle, 0);
  return status;
}

// Wraps the responder loop in adapter start and stop. The node alone is checked here; a null stop
// flag is refused by the inner call, after which the adapter is stopped as well.
HWX_STATUS _DiaxGenericTestResponder(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                     HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _DiaxStartAdapterForTest(node, parameters, settings, TRUE);
  const HWX_STATUS status = _DiaxGenericActAsResponder(node, parameters, settings, stopFlag);
  HwxStopAdapter(node->AdapterHandle);
  return status;
}

HWX_STATUS _DiaxDetermineSenderResults(DIAX_ADAPTER_NODE* node) {
  const DIAX_DIAGS_STATS& stats = node->DiagsStats;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "_DiaxDetermineSenderResults:\n");
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, " PacketsReceived = %d\n",
                      static_cast<UINT32>(stats.PacketsReceived));
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, " PacketsSent = %d\n",
                      static_cast<UINT32>(stats.PacketsSent));
  // More than a quarter of the sent count, rounded down, must have come in: 1,000 sent needs 251
  // received, 3 sent needs 1. With nothing sent and nothing received 0 > 0 is false, so an idle
  // run fails.
  return stats.PacketsReceived > stats.PacketsSent >> 2
             ? HWX_STATUS_SUCCESS
             : _DiaxMakeCode(DIAX_TOO_MANY_MISSING_PACKETS);
}

// ---------------------------------------------------------------------------
// Finding a responder.

namespace {

// Takes the pending frames; TRUE at the first that answers: ours, received
// whole and carrying the diagnostic signature.
bool TakeAnswer(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8* buffer) {
  // A frame that is not an answer is consumed and dropped. After the first match the rest stay in
  // the queue, and buffer holds the matching frame for the caller to read its source address from.
  UINT32 pending = 0;
  HwxGetReceiveResourceCount(node->AdapterHandle, &pending);
  for (UINT32 frame = 0; frame < pending; ++frame) {
    UINT32 length = DIAX_FRAME_BUFFER_BYTES;
    // The checks run from left to right, so the buffer is looked at after a successful receive,
    // not with the content of an earlier frame.
    if (HwxReceiveData(node->AdapterHandle, buffer, &length, nullptr) == HWX_STATUS_SUCCESS &&
        _DiaxIsPacketMyPacket(node, buffer, parameters) == 1 &&
        _DiaxPacketHasDiagnosticSignature(buffer))
      return true;
  }
  return false;
}

constexpr UINT32 kLocateWaitMilliseconds = 5;
constexpr UINT32 kFinderAttempts = 9;
// Attempt n sends up to 8 * n frames: 8, 16 and so on to 72, so nine full attempts come to 360.
constexpr UINT32 kFramesPerAttempt = 8;
constexpr UINT32 kRestartAfterAttempt = 4;
constexpr UINT32 kAttemptPauseMilliseconds = 100;

// Waits for link, resetting the adapter and its link once when it does not
// come.
bool FinderHasLink(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (_DiaxPollForValidLinkState(node, stopFlag, 0, FALSE)) return true;
  TraceLine(DIAX_DEBUG_MASK_TEST,
            "_DiaxFindResponder - Adapter didnt link. Resetting and retrying..\n");
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // The transmit and receive units are switched on after the resets, so that both are enabled when
  // the second wait begins. That second wait decides the result; there is no third.
  HwxResetAdapter(handle);
  HwxResetLink(handle, settings, nullptr);
  HwxSetTransmitUnit(handle, TRUE);
  HwxSetReceiveUnit(handle, TRUE);
  return _DiaxPollForValidLinkState(node, stopFlag, 0, FALSE);
}

}  // namespace

// Sends one test frame over and over and looks for its echo after each send. The null check leaves
// out responder, because a null there selects plain counting. The block's pacing switch and packet
// format are overwritten for the caller too.
HWX_STATUS _DiaxLocateResponder(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                const UINT8* destination, UINT8* responder,
                                DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr || destination == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const LibraryBuffer transmit = _DiaxAllocateBuffer();
  const LibraryBuffer receive = _DiaxAllocateBuffer();
  if (transmit == nullptr || receive == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  node->TestStatus = DIAX_TEST_STATUS_LOCATING_RESPONDER;
  HWX_STATUS status = _DiaxMakeCode(DIAX_RESPONDER_NOT_FOUND);
  parameters->TxPacketPacingDisabled = TRUE;
  parameters->PacketFormat = kTestFramePacketFormat;
  DiaxClearAdapterStatistics(node);
  const UINT16 length = _DiaxBuildPacket(node, parameters, destination, 0, nullptr, transmit.get());
  _DiaxDetermineAndRunTxRxCallback(node);
  if (*stopFlag == 1) return status;
  for (;;) {
    HwxTransmitDataAndConfirm(node->AdapterHandle, transmit.get(), length, kConfirmMilliseconds,
                              nullptr);
    // Runs whatever the transmit returned, so a link that takes no frames still moves towards the
    // PacketsToSend limit and the search ends.
    _DiaxUpdateTxStats(node, parameters);
    HwxDelayMilliseconds(kLocateWaitMilliseconds);
    if (TakeAnswer(node, parameters, receive.get())) {
      // Without a place for the address an answer is counted and the sending goes on to the limit.
      // PacketsReceived is then the result, as the status stays at not found.
      if (responder == nullptr) {
        ++node->DiagsStats.PacketsReceived;
      } else {
        std::memcpy(responder, SourceOf(receive.get()), kAddressBytes);
        status = _DiaxMakeCode(DIAX_RESPONDER_FOUND);
        break;
      }
    }
    // Tested after the send, so at least one frame goes out even with a limit of 0.
    if (!Unlimited(parameters->PacketsToSend) &&
        node->DiagsStats.PacketsSent >= parameters->PacketsToSend)
      break;
    _DiaxDetermineAndRunTxRxCallback(node);
    if (*stopFlag == 1) break;
  }
  return status;
}

HWX_STATUS _DiaxFindResponder(DIAX_ADAPTER_NODE* node, UINT8* responder,
                              HWX_LINK_SETTINGS* settings, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || stopFlag == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  DIAX_TXRX_PARAMETERS parameters{};
  DiaxClearAdapterStatistics(node);
  node->TestStatus = DIAX_TEST_STATUS_WAITING_FOR_LINK;
  if (!FinderHasLink(node, settings, stopFlag)) {
    TraceLine(DIAX_DEBUG_MASK_TEST_FAILURE, "_DiaxFindResponder - *Invalid* link state!\n");
    return HWX_STATUS_NO_LINK;
  }
  TraceLine(DIAX_DEBUG_MASK_TEST, "_DiaxFindResponder - Adapter has valid link state!\n");
  node->TestStatus = DIAX_TEST_STATUS_LOCATING_RESPONDER;
  node->DiagsStats.PacketsReceived = 0;
  parameters.PacketFormat = kTestFramePacketFormat;
  parameters.AcceptBroadcastPackets = FALSE;
  parameters.PacketSize = kTestFrameSize;
  HWX_STATUS status = HWX_STATUS_INVALID_PARAMETER;  // no attempt ran
  UINT32 attempts = 0;
  // A whole-operation retry: each attempt runs the responder search again.
  for (UINT32 attempt = 1;
       attempt <= kFinderAttempts && node->DiagsStats.PacketsReceived == 0 && *stopFlag != 1;
       ++attempt) {
    ++attempts;
    parameters.PacketsToSend = kFramesPerAttempt * attempt;
    status = _DiaxLocateResponder(node, &parameters, kBroadcast.data(), responder, stopFlag);
    // The code was made by _DiaxMakeCode and is compared with the bare constant, so this relies on
    // both having the same value. Callers get plain success instead of the found code.
    if (status == DIAX_RESPONDER_FOUND) {
      node->TestStatus = DIAX_TEST_STATUS_RESPONDER_FOUND;
      TraceLine(DIAX_DEBUG_MASK_TEST, "Responder Found!\n");
      status = HWX_STATUS_SUCCESS;
      break;
    }
    // After the fourth empty attempt the adapter is started afresh and link awaited once more; the
    // result of that wait is not used, and the remaining attempts run either way.
    if (attempt == kRestartAfterAttempt) {
      TraceLine(DIAX_DEBUG_MASK_TEST,
                "Responder not found first try, resetting and trying again\n");
      _DiaxStartAdapterForTest(node, nullptr, settings, TRUE);
      _DiaxPollForValidLinkState(node, stopFlag, 0, FALSE);
    }
    HwxDelayMilliseconds(kAttemptPauseMilliseconds);
  }
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%d attempts to find responder\n", attempts);
  return status;
}

// ---------------------------------------------------------------------------
// The sender side.

namespace {

constexpr UINT32 kSenderAttempts = 2;

// Counts the pending frames that carry the diagnostic signature.
void CountAnswers(DIAX_ADAPTER_NODE* node, UINT8* buffer) {
  // Takes frames without the address check that TakeAnswer makes; those without the signature are
  // consumed and not counted.
  UINT32 pending = 0;
  HwxGetReceiveResourceCount(node->AdapterHandle, &pending);
  for (UINT32 frame = 0; frame < pending; ++frame) {
    UINT32 length = DIAX_FRAME_BUFFER_BYTES;
    if (HwxReceiveData(node->AdapterHandle, buffer, &length, nullptr) == HWX_STATUS_SUCCESS &&
        _DiaxPacketHasDiagnosticSignature(buffer))
      ++node->DiagsStats.PacketsReceived;
  }
}

// The frame for the next send: built for the first, and for every one when
// the block asks for random data.
struct FrameBuilder {
  DIAX_ADAPTER_NODE* Node;
  DIAX_TXRX_PARAMETERS* Parameters;
  const UINT8* Destination;
  UINT16 UserDataLength;
  const void* UserData;
  bool Random;
  UINT8* Buffer;
  UINT32 Index = 0;
  UINT16 Length = 0;

  // Index counts sends, not builds. With fixed data the first call builds and the later ones
  // return the stored Length for the unchanged buffer; with Random set each call rebuilds, and the
  // index passed to _DiaxSetIpSec moves on with it.
  UINT16 Next() {
    if (Index == 0 || Random) {
      _DiaxSetIpSec(Node, Parameters, Index);
      Length = _DiaxBuildPacket(Node, Parameters, Destination, UserDataLength, UserData, Buffer);
    }
    ++Index;
    return Length;
  }
};

}  // namespace

// Sends up to PacketsToSend frames and counts the echoes, up to two times: unpaced first, then
// with pacing on if too few came back. An unlimited run stays in the first attempt until stopped.
// The pacing switch and the packet format in the block are overwritten for the caller.
HWX_STATUS _DiaxTransmitToResponder(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    const UINT8* responder, UINT32, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr || responder == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const LibraryBuffer transmit = _DiaxAllocateBuffer();
  const LibraryBuffer receive = _DiaxAllocateBuffer();
  if (transmit == nullptr || receive == nullptr) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "_DiaxTransmitToResponder could not allocate Rx/Tx resources\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  // What a stop during the first attempt returns; in the second attempt a stop returns the first
  // attempt's verdict.
  HWX_STATUS result = _DiaxMakeCode(DIAX_TRANSMIT_FAILURE);
  if (!_DiaxPollForValidLinkState(node, stopFlag, 0, parameters->IgnoreLinkStatus)) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "_DiaxTransmitToResponder: No Link!\n");
    return HWX_STATUS_NO_LINK;
  }
  parameters->TxPacketPacingDisabled = TRUE;  // the first attempt runs unpaced
  for (UINT32 attempt = 1; attempt <= kSenderAttempts; ++attempt) {
    // Both the send loop and the verdict read these counters, so the second attempt has to start
    // from zero.
    DiaxClearAdapterStatistics(node);
    parameters->PacketFormat = kTestFramePacketFormat;
    FrameBuilder frames{
        node,
        parameters,
        responder,
        userDataLength,
        userData,
        parameters->GenerateRandomPacketData || parameters->GenerateRandomPayloadData,
        transmit.get()};
    while (Unlimited(parameters->PacketsToSend) ||
           node->DiagsStats.PacketsSent < parameters->PacketsToSend) {
      _DiaxDetermineAndRunTxRxCallback(node);
      if (*stopFlag == 1) return result;
      // Answers are collected before each send, so an echo of the last frame is not counted in
      // this attempt. This also empties the receive queue as the run goes on.
      CountAnswers(node, receive.get());
      const UINT16 length = frames.Next();
      const UINT32 queue = HwxGetCurrentTxQueue(node->AdapterHandle);
      const HWX_STATUS status =
          _DiaxSendOnePacket(node, parameters, queue, transmit.get(), length, nullptr);
      if (status != HWX_STATUS_SUCCESS) LogTransmitFailure(queue, status);
    }
    result = _DiaxDetermineSenderResults(node);
    if (result == HWX_STATUS_SUCCESS) break;
    parameters->TxPacketPacingDisabled = FALSE;
  }
  return result;
}

HWX_STATUS _DiaxGenericTestSender(DIAX_ADAPTER_NODE* node, UINT32 packetsToSend,
                                  HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                  void* userData, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _DiaxStartAdapterForTest(node, nullptr, nullptr, TRUE);
  node->TestStatus = DIAX_TEST_STATUS_LOCATING_RESPONDER;
  std::array<UINT8, kAddressBytes> responder{};
  const HWX_STATUS found = _DiaxFindResponder(node, responder.data(), settings, stopFlag);
  if (found != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "_DiaxGenericTestSender: Responder Not Found\n");
    return found;
  }
  node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING;
  // The finder used a block of its own, so the values for the sending phase are set up from
  // scratch once the responder's address is known.
  DIAX_TXRX_PARAMETERS parameters{};
  parameters.PacketsToSend = packetsToSend;
  parameters.PacketSize = kTestFrameSize;
  parameters.PacketFormat = kTestFramePacketFormat;
  parameters.AcceptBroadcastPackets = FALSE;
  parameters.TxPacketPacingDisabled = FALSE;
  return _DiaxTransmitToResponder(node, &parameters, responder.data(), 0, userDataLength, userData,
                                  stopFlag);
}

// The same search as in _DiaxGenericTestSender; its failure status is passed up unchanged, and the
// address found goes to the lock-step test as its destination.
HWX_STATUS _DiaxGenericTestSenderLockStep(DIAX_ADAPTER_NODE* node, UINT32 packetsToSend,
                                          HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                          void* userData, UINT32 packetFormat,
                                          DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _DiaxStartAdapterForTest(node, nullptr, nullptr, TRUE);
  node->TestStatus = DIAX_TEST_STATUS_LOCATING_RESPONDER;
  std::array<UINT8, kAddressBytes> responder{};
  const HWX_STATUS found = _DiaxFindResponder(node, responder.data(), settings, stopFlag);
  if (found != HWX_STATUS_SUCCESS) return found;
  node->TestStatus = DIAX_TEST_STATUS_RESPONDER_FOUND;
  return _DiaxGenericTransmitToSenderLockStep(node, packetsToSend, settings, userDataLength,
                                              userData, packetFormat, responder.data(), stopFlag);
}

namespace {

constexpr UINT32 kLockStepMinSize = 100;
constexpr UINT32 kLockStepMaxSize = 1024;
constexpr UINT16 kRandomPayloadPattern = 1;

}  // namespace

HWX_STATUS _DiaxGenericTransmitToSenderLockStep(DIAX_ADAPTER_NODE* node, UINT32 packetsToSend,
                                                HWX_LINK_SETTINGS*, UINT16 userDataLength,
                                                void* userData, UINT32 packetFormat,
                                                UINT8* destination, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const DiaxLibraryPtr<DIAX_TXRX_PARAMETERS> parameters(static_cast<DIAX_TXRX_PARAMETERS*>(
      _HwxAllocateMemory(sizeof(DIAX_TXRX_PARAMETERS), __FILE__, __LINE__)));

  if (parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  DiaxClearAdapterStatistics(node);
  DIAX_TXRX_PARAMETERS& block = *parameters;
  block.AcceptBroadcastPackets = FALSE;
  block.PacketSize = kTestFrameSize;
  block.PacketsToSend = packetsToSend;
  block.TxPacketPacingDisabled = FALSE;
  block.VerifyReceiveData = TRUE;
  block.ClearStatsCounts = TRUE;
  block.PacketVerifyPercentage = 100;
  block.PacketFormat = packetFormat;
  block.GenerateRandomPacketSize = TRUE;
  block.MinRandomPacketSize = kLockStepMinSize;
  block.MaxRandomPacketSize = kLockStepMaxSize;
  block.ConfirmEveryTransmit = TRUE;
  // Set for runs without a fixed count (0 or the unlimited value) and left clear for counted ones.
  block.ContinueAfterVerifyError = packetsToSend == 0 || Unlimited(packetsToSend);
  // The pattern is in the low 16 bits: 0x00020001 gives 1 and turns on random data, 0x00020000
  // does not.
  if ((packetFormat & 0xFFFF) == kRandomPayloadPattern) {
    block.GenerateRandomPacketData = TRUE;
    block.GenerateRandomPayloadData = TRUE;
  }
  node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING;
  return _DiaxGenericTestTransmitAndReceiveLockStep(node, &block, destination, userDataLength,
                                                    userData, stopFlag);
}

// ---------------------------------------------------------------------------
// Two adapters in one process.

namespace {

// The buffers of the round trips: the frame sent, the frame at the
// responder and the frame received back.
struct RoundTrip {
  // Sender and Responder share the one parameter block, so whatever depends on the direction has
  // to be rewritten during a trip. The buffers belong to the caller.
  DIAX_ADAPTER_NODE* Sender;
  DIAX_ADAPTER_NODE* Responder;
  DIAX_TXRX_PARAMETERS* Parameters;
  DIAX_STOP_FLAG* StopFlag;
  UINT8* AtResponder;
  UINT8* Back;
};

// One frame there and back; 0, or the status that ends the test.
HWX_STATUS RunRoundTrip(const RoundTrip& trip, UINT8* frame, UINT32 length) {
  DIAX_TXRX_PARAMETERS& parameters = *trip.Parameters;
  const HWX_ADAPTER_HANDLE sender = trip.Sender->AdapterHandle;
  const HWX_ADAPTER_HANDLE responder = trip.Responder->AdapterHandle;
  const bool restrict = parameters.RestrictToExpectedSource == 1;
  HWX_STATUS status = _DiaxSendOnePacket(trip.Sender, trip.Parameters, HwxGetCurrentTxQueue(sender),
                                         frame, length, nullptr);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "HwxTransmitDataAndConfirm failed code %08x, %s\n", status,
                        _DiaxDescriptionOf(status));
    return status;
  }
  // Sets the source the responder should see. It is written again on each trip because the second
  // half of a trip can point it at the responder.
  if (restrict)
    std::memcpy(parameters.ExpectedSourceAddress, trip.Sender->MacAddress, kAddressBytes);
  // Goes in as the buffer's room and comes back as the frame's length, which is also the length
  // sent back.
  UINT32 received = DIAX_FRAME_BUFFER_BYTES;
  status =
      _DiaxPollForAndReceivePacket(trip.Responder, trip.Parameters, HwxGetCurrentRxQueue(responder),
                                   trip.AtResponder, &received, trip.StopFlag, nullptr);
  if (status != HWX_STATUS_SUCCESS) {
    TraceLine(DIAX_DEBUG_MASK_TEST_FAILURE, "Packet was sent but was not received by responder\n");
    return status;
  }
  const bool echo = parameters.SmartEchoDisabled != 1;
  if (echo) SwapAddresses(trip.Responder, trip.AtResponder);
  const UINT32 queue = HwxGetCurrentTxQueue(responder);
  status = _DiaxSendOnePacket(trip.Responder, trip.Parameters, queue, trip.AtResponder, received,
                              nullptr);
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Responder was unable to transmit on queue %d failed code %08x, %s\n",
                        queue, status, _DiaxDescriptionOf(status));
    return status;
  }
  // Depends on the swap: a swapped frame returns with the responder's address as source. Without
  // it the frame still names the sender, and the value set for the first leg is right for this one
  // too.
  if (restrict && echo)
    std::memcpy(parameters.ExpectedSourceAddress, trip.Responder->MacAddress, kAddressBytes);
  UINT32 back = DIAX_FRAME_BUFFER_BYTES;
  status = _DiaxPollForAndReceivePacket(trip.Sender, trip.Parameters, HwxGetCurrentRxQueue(sender),
                                        trip.Back, &back, trip.StopFlag, nullptr);
  if (status != HWX_STATUS_SUCCESS) {
    TraceLine(DIAX_DEBUG_MASK_TEST_FAILURE, "Packet was not received from the responder\n");
    return status;
  }
  if (parameters.VerifyReceiveData == 1 &&
      !_DiaxFastCheckPacketData(trip.Sender, trip.Back, back, frame, length,
                                parameters.PacketVerifyPercentage)) {
    TraceLine(DIAX_DEBUG_MASK_TEST_FAILURE,
              "Packet was received but failed verification (corrupted)\n");
    // A mismatch ends the test unless the block says to continue; then it is logged and the trip
    // returns success.
    if (parameters.ContinueAfterVerifyError != 1)
      return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  }
  return HWX_STATUS_SUCCESS;
}

bool NoTarget(UINT64 packets) { return packets == 0 || Unlimited(packets); }

// The round trips until the stop flag, an error, or both targets reached.
HWX_STATUS RunRoundTrips(const RoundTrip& trip, UINT8* frame, UINT16 userDataLength,
                         void* userData) {
  DIAX_TXRX_PARAMETERS& parameters = *trip.Parameters;
  const DIAX_DIAGS_STATS& stats = trip.Sender->DiagsStats;
  // The targets count from here, so a run works on counters that were not cleared: with 200
  // already sent and a target of 50 it ends at 250.
  const UINT64 sentBefore = stats.PacketsSent;
  const UINT64 receivedBefore = stats.PacketsReceived;
  bool received = NoTarget(parameters.PacketsToReceive);
  FrameBuilder frames{trip.Sender,    trip.Parameters, trip.Responder->MacAddress,
                      userDataLength, userData,        AnyRandomGeneration(parameters),
                      frame};
  while (*trip.StopFlag != 1) {
    const UINT16 length = frames.Next();
    if (parameters.TxQueueNumber == kRoundRobinQueue)
      _DiaxSetTxRxQueue(trip.Sender, trip.Parameters, TRUE);
    const HWX_STATUS status = RunRoundTrip(trip, frame, length);
    if (status != HWX_STATUS_SUCCESS) return status;
    received = received || stats.PacketsReceived - receivedBefore >= parameters.PacketsToReceive;
    const bool sent = !NoTarget(parameters.PacketsToSend) &&
                      stats.PacketsSent - sentBefore >= parameters.PacketsToSend;
    // Without a send target sent stays false, so such a run goes on until the stop flag or an
    // error.
    if (received && sent) return HWX_STATUS_SUCCESS;
  }
  // A stop is reported as HWX_STATUS_NO_LINK, not as success, even after good round trips.
  return HWX_STATUS_NO_LINK;
}

}  // namespace

HWX_STATUS _DiaxGenericTestDualAdapterSenderResponder(
    DIAX_ADAPTER_NODE* sender, DIAX_ADAPTER_NODE* responder, DIAX_TXRX_PARAMETERS* parameters,
    HWX_LINK_SETTINGS* settings, UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  if (sender == nullptr || responder == nullptr || parameters == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // From here on the function runs through to the two stops at its end, so neither adapter is left
  // running after a missing link or a failed allocation.
  for (DIAX_ADAPTER_NODE* node : {sender, responder})
    _DiaxStartAdapterForTest(node, parameters, settings, TRUE);
  if (parameters->ClearStatsCounts == 1) {
    DiaxClearAdapterStatistics(sender);
    DiaxClearAdapterStatistics(responder);
  }
  _DiaxSetTxRxQueue(sender, parameters, TRUE);
  _DiaxSetTxRxQueue(sender, parameters, FALSE);
  sender->TestStatus = DIAX_TEST_STATUS_WAITING_FOR_LINK;
  HWX_STATUS status = HWX_STATUS_NO_LINK;
  if (!_DiaxPollForValidLinkState(sender, stopFlag, 0, parameters->IgnoreLinkStatus) ||
      !_DiaxPollForValidLinkState(responder, stopFlag, 0, parameters->IgnoreLinkStatus)) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Test did not start because one of the adapters did not have link - "
                        "returning 0x%x\n",
                        HWX_STATUS_NO_LINK);
  } else {
    const LibraryBuffer frame = _DiaxAllocateBuffer();
    const LibraryBuffer back = _DiaxAllocateBuffer();
    const LibraryBuffer atResponder = _DiaxAllocateBuffer();
    _DiaxDetermineAndRunTxRxCallback(sender);
    sender->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
    status = frame == nullptr || back == nullptr || atResponder == nullptr
                 ? HWX_STATUS_INVALID_PARAMETER
                 : RunRoundTrips(
                       {sender, responder, parameters, stopFlag, atResponder.get(), back.get()},
                       frame.get(), userDataLength, userData);
  }
  HwxStopAdapter(sender->AdapterHandle);
  HwxStopAdapter(responder->AdapterHandle);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                      "_DiaxGenericTestDualAdapterSenderResponder returning 0x%08x!\n", status);
  return status;
}

// ---------------------------------------------------------------------------
// The peer test over every shared speed.

namespace {

constexpr UINT32 kPeerTries = 5;
constexpr UINT32 kPeerRetryPauseMilliseconds = 2000;
// Link tries within one pass attempt; with five attempts per speed the link can be tried 15 times
// before the speed is given up.
constexpr UINT32 kResetTries = 3;
// Bus and device of the location word.
constexpr UINT32 kBusAndDeviceBits = 13;

struct PeerSpeed {
  // Must be a single speed: it is masked against both adapters' capabilities and then advertised
  // alone.
  HWX_SPEED_DUPLEX Bit;
  UINT32 Packets;
  const CHAR* Line;
};

// In test order; row n links as test status 8 + n.
constexpr std::array kPeerSpeeds{
    PeerSpeed{HWX_SPEED_DUPLEX_10_FULL, 500, "Link 10mbit entered for testing\n"},
    PeerSpeed{HWX_SPEED_DUPLEX_100_FULL, 5000, "Link 100mbit entered for testing\n"},
    PeerSpeed{HWX_SPEED_DUPLEX_1000_FULL, 15000, "Link 1 gbit entered for testing\n"},
    PeerSpeed{HWX_SPEED_DUPLEX_2_5GB_FULL, 15000, "Link 2.5 gbit entered for testing\n"},
    PeerSpeed{HWX_SPEED_DUPLEX_5GB_FULL, 15000, "Link 5 gbit entered for testing\n"},
    PeerSpeed{HWX_SPEED_DUPLEX_10GB_FULL, 15000, "Link 10 gbit entered for testing\n"},
    PeerSpeed{HWX_SPEED_DUPLEX_20GB_FULL, 15000, "Link 20 gbit entered for testing\n"},
    PeerSpeed{HWX_SPEED_DUPLEX_25GB_FULL, 15000, "Link 25 gbit entered for testing\n"},
    PeerSpeed{HWX_SPEED_DUPLEX_40GB_FULL, 15000, "Link 40 gbit entered for testing\n"},
    PeerSpeed{HWX_SPEED_DUPLEX_50GB_FULL, 15000, "Link 50 gbit entered for testing\n"},
};
// The progress value is this base plus the table row, so row 0 shows 8 and row 3 shows 11.
// Inserting a row shifts the status of the rows after it.
constexpr UINT32 kPeerStatusBase = 8;

UINT32 BusAndDevice(const DIAX_ADAPTER_NODE* node) {
  UINT32 word = 0;
  // The mask keeps bits 0..12, 0x1FFF. Two locations that differ from bit 13 upwards alone compare
  // equal, which is how two functions of one device are recognised.
  std::memcpy(&word, &node->DeviceLocation, sizeof(word));
  return word & ((1u << kBusAndDeviceBits) - 1);
}

// Statuses after which the pass is tried again.
bool Retried(HWX_STATUS status) {
  // These can pass with a fresh link; any other failure, such as a failed validation, ends the
  // tries at once.
  return status == DIAX_EXPECTED_PACKET_NOT_RECEIVED || status == HWX_STATUS_NO_LINK ||
         status == HWX_STATUS_TRANSMIT_TIMEOUT;
}

// Up to five tries of the two-adapter test at one speed.
HWX_STATUS RunPeerPass(DIAX_ADAPTER_NODE* first, DIAX_ADAPTER_NODE* second,
                       DIAX_TXRX_PARAMETERS* parameters, HWX_LINK_SETTINGS* settings, UINT32 pass,
                       DIAX_STOP_FLAG* stopFlag) {
  HWX_STATUS status = DIAX_EXPECTED_PACKET_NOT_RECEIVED;
  // A whole-operation retry: each attempt resets both adapters and runs the test again.
  for (UINT32 attempt = 1; attempt <= kPeerTries; ++attempt) {
    // Shows the speed while linking; it is set again on each try because the transmit status below
    // replaces it.
    first->TestStatus = static_cast<DIAX_TEST_STATUS>(kPeerStatusBase + pass);
    // The reset also fails at once when the stop flag is set, so after a stop the tries left run
    // through without touching the adapters and give HWX_STATUS_NO_LINK.
    if (!_DiaxGenericTestPeerSenderResponderReset(first, second, settings, stopFlag)) {
      TraceLine(DIAX_DEBUG_MASK_TEST, "Breaking out due to no link\n");
      status = HWX_STATUS_NO_LINK;
      continue;
    }
    if (attempt > 1) HwxDelayMilliseconds(kPeerRetryPauseMilliseconds);
    TraceLine(DIAX_DEBUG_MASK_TEST, "Calling DiaxTestDualAdapterSenderResponder\n");
    first->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
    // Null settings go in because the reset above has already brought up link at this speed. The
    // callee stops both adapters at its end, so a new try has to begin with the reset again.
    status = _DiaxGenericTestDualAdapterSenderResponder(first, second, parameters, nullptr, 0,
                                                        nullptr, stopFlag);
    if (status == HWX_STATUS_SUCCESS) break;
    const bool retried = Retried(status);
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        retried ? "Error: %s on pass %d. Retrying....\n"
                                : "Error: %s on pass %d. breaking and ending test...\n",
                        _DiaxDescriptionOf(status), pass);
    if (!retried) break;
  }
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                      "Pass %d of DiaxTestDualAdapterSenderResponder returned code 0x%08x %s\n",
                      pass, status, _DiaxDescriptionOf(status));
  return status;
}

}  // namespace

// Runs the two-adapter test at the speeds both adapters support, slowest first, and ends at the
// first speed that fails. The caller's block keeps the changes made to it: the reset, start and
// clear switches and the last packet count.
HWX_STATUS _DiaxGenericTestPeerSenderResponder(DIAX_ADAPTER_NODE* first, DIAX_ADAPTER_NODE* second,
                                               DIAX_TXRX_PARAMETERS* parameters,
                                               DIAX_STOP_FLAG* stopFlag) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  TraceLine(DIAX_DEBUG_MASK_TEST, "Entering peer sender responder test.\n");
  if (first == nullptr || second == nullptr || parameters == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  HWX_LINK_SETTINGS settings{};
  settings.Size = sizeof(settings);
  settings.AutoNegEnabled = TRUE;
  // Two functions of one device on this chipset are linked through external loopback mode; in
  // other setups the mode keeps its zero value.
  if (BusAndDevice(first) == BusAndDevice(second) &&
      HwxGetMacType(first->AdapterHandle) == HWX_MAC_TYPE_MERX_T312)
    settings.LoopbackMode = HWX_LOOPBACK_MODE_EXTERNAL;
  HWX_SPEED_DUPLEX firstSpeeds = HWX_SPEED_DUPLEX_NONE;
  HWX_SPEED_DUPLEX secondSpeeds = HWX_SPEED_DUPLEX_NONE;
  for (const auto& [node, speeds] :
       {std::pair{first, &firstSpeeds}, std::pair{second, &secondSpeeds}}) {
    const HWX_STATUS status = HwxGetLinkCapabilities(node->AdapterHandle, speeds);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Get Link Capabilities failed - %s.\n",
                          _DiaxDescriptionOf(status));
      return _DiaxMakeCode(DIAX_HW_CONFIGURATION_FAILURE);
    }
  }
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Link Capabilities: 0x%08x, 0x%08x\n", firstSpeeds,
                      secondSpeeds);
  // The peer reset resets the adapters and brings up link itself, so the test is told not to reset
  // or start them and lose that link.
  parameters->DontResetAdapter = TRUE;
  parameters->DontStartAdapter = TRUE;
  parameters->ClearStatsCounts = TRUE;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  bool tried = false;
  for (UINT32 pass = 0; pass < kPeerSpeeds.size() && status == HWX_STATUS_SUCCESS; ++pass) {
    if (*stopFlag == 1) {
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Breaking due to user hitting escape - pass %d\n",
                          pass);
      break;
    }
    const PeerSpeed& speed = kPeerSpeeds[pass];
    // With 1 Gbit and 10 Gbit as the speeds in common, rows 2 and 5 run and the others are skipped
    // here.
    if ((firstSpeeds & secondSpeeds & speed.Bit) == 0) continue;
    TraceLine(DIAX_DEBUG_MASK_TEST, speed.Line);
    tried = true;
    parameters->PacketsToSend = speed.Packets;
    settings.AutoNegAdvertisedSpeedDuplex = speed.Bit;
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Linking at speed %d (0=10, 1=100, 2=1gb, 3=10gb)\n",
                        pass);
    status = RunPeerPass(first, second, parameters, &settings, pass, stopFlag);
  }
  if (!tried && status == HWX_STATUS_SUCCESS) {
    TraceLine(DIAX_DEBUG_MASK_TEST,
              "The test was unable to run. No link speeds were in common on the two adapters.\n");
    return _DiaxMakeCode(DIAX_NO_COMPATIBLE_LINK_PARTNER);
  }
  return status;
}

// Makes up to three rounds of reset and wait; FALSE means a null argument, a stop or three rounds
// without link on both.
BOOLEAN _DiaxGenericTestPeerSenderResponderReset(DIAX_ADAPTER_NODE* first,
                                                 DIAX_ADAPTER_NODE* second,
                                                 HWX_LINK_SETTINGS* settings,
                                                 DIAX_STOP_FLAG* stopFlag) {
  if (first == nullptr || second == nullptr || stopFlag == nullptr) return FALSE;
  for (UINT32 attempt = 1; attempt <= kResetTries && *stopFlag != 1; ++attempt) {
    TraceLine(DIAX_DEBUG_MASK_TEST, "Resetting both adapters\n");
    // Both adapters are reset before either link is, so that neither comes up against a partner
    // about to be reset.
    HwxResetAdapter(first->AdapterHandle);
    HwxResetAdapter(second->AdapterHandle);
    HwxResetLink(first->AdapterHandle, settings, nullptr);
    HwxResetLink(second->AdapterHandle, settings, nullptr);
    if (DiaxPollForValidLinkState(first, stopFlag, 0) &&
        DiaxPollForValidLinkState(second, stopFlag, 0))
      return TRUE;
    HwxMaskedDebugPrint(
        DIAX_DEBUG_MASK_TEST_FAILURE,
        "Could not link at speed %d... resetting and retrying - previous link attempts %d\n",
        settings != nullptr ? static_cast<UINT32>(settings->AutoNegAdvertisedSpeedDuplex) : 0u,
        attempt);
  }
  return FALSE;
}
