// The simple traffic tests of the families' tables: transmit only, receive
// only, transmit and receive, the incrementing-payload check, the blast of
// preloaded frames, and the receive loop over the receive queues in use.
#include <algorithm>
#include <array>
#include <cstdio>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "diaxpacket_blast.h"
#include "diaxpacket_builder.h"

namespace {

// PacketFormat packs several fields into one 64-bit value: bits 0 to 15 hold the payload pattern
// and bits 16 to 23 the packet type. 0xFFFFFFFFFF020001 therefore reads as payload pattern 1 and
// packet type 2.
constexpr UINT32 kPayloadPatternMask = 0xFFFF;
constexpr UINT64 kRingOfRandomFrames = 2;
constexpr UINT64 kUserDataPattern = 3;
constexpr UINT32 kPacketTypeShift = 16;
constexpr UINT32 kPacketTypeMask = 0xFF;
// Test frames and 802.3 frames with payload pattern 1: random data.
constexpr std::array<UINT64, 2> kRandomDataFormats{0xFFFFFFFFFF020001, 0xFFFFFFFFFF010001};
// Offload bits with which a fixed frame can still be sent from the ring.
constexpr UINT32 kRingOffloads = 0x70000000;
constexpr UINT32 kSettleMilliseconds = 2;
constexpr size_t kMacBytes = 6;
constexpr std::array<UINT8, kMacBytes> kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr UINT32 kMinimumFrame = 14;

using Buffer = DiaxLibraryPtr<UINT8>;

UINT64 PayloadPattern(const DIAX_TXRX_PARAMETERS* parameters) {
  return parameters->PacketFormat & kPayloadPatternMask;
}
// The fallback is one constant array shared by all callers; the const_cast only fits it to the
// slots' signatures, so nothing may write through the pointer returned here.
UINT8* OrBroadcast(UINT8* destination) {
  return destination != nullptr ? destination : const_cast<UINT8*>(kBroadcast.data());
}
void TraceSetUp(const CHAR* line) { HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TXRX_SETUP, "%s", line); }

// Starts an adapter that is stopped.
void StartIfStopped(DIAX_ADAPTER_NODE* node) {
  if (node->AdapterHandle->AdapterStopped == 1) HwxStartAdapter(node->AdapterHandle);
}

// Frames that cannot come from a ring of one fixed frame.
bool SendsFrameByFrame(const DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS* parameters) {
  // Any one condition is enough. On offloads alone, 0 and 0x10000001 can still go from the ring,
  // the second because it has one of the kRingOffloads bits, while 0x00000001 has none of them and
  // forces sending frame by frame.
  const UINT32 offloads = parameters->EnableOffloads;
  return parameters->GenerateRandomPacketData || parameters->GenerateRandomPacketSize ||
         HwxGetTxDescriptorType(node->AdapterHandle) != 0 ||
         parameters->OffloadContext.UseDescriptorPath ||
         (offloads != 0 && (offloads & kRingOffloads) == 0);
}

// The family fills DiaxFuncTransmit with a function of the transmit-and-receive signature; a
// family that leaves it empty gets HWX_STATUS_NOT_IMPLEMENTED instead of a call through null.
HWX_STATUS RunSlot2(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8* destination,
                    UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag) {
  const DIAX_FUNC_TRANSMIT_AND_RECEIVE slot = node->FunctionTable.DiaxFuncTransmit;
  if (slot == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
  return slot(node, parameters, destination, userDataLength, userData, stopFlag);
}

}  // namespace

// Prepares the adapter, then picks one of two senders: the family's transmit slot for frames that
// can come from a ring, or _DiaxTransmit for frames that must be built one by one. The sender's
// status is the result of the test. The link settings are not used here.
HWX_STATUS _DiaxGenericTestTransmit(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS*, UINT8* destination, UINT16 userDataLength,
                                    void* userData, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  TraceSetUp("_DiaxGenericTestTransmit: starting the adapter\n");
  StartIfStopped(node);
  TraceSetUp("_DiaxGenericTestTransmit: enabling the transmitter\n");
  HwxSetTransmitUnit(node->AdapterHandle, TRUE);
  destination = OrBroadcast(destination);
  HwxSetOffloadMode(node->AdapterHandle, parameters->EnableOffloads);
  // This must come before the choice below, since SendsFrameByFrame reads the flag set here. The
  // whole 64-bit format has to match, not just its payload pattern, and the flag stays set in the
  // caller's block after the test.
  if (std::ranges::find(kRandomDataFormats, parameters->PacketFormat) != kRandomDataFormats.end())
    parameters->GenerateRandomPacketData = 1;
  node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING;
  HWX_STATUS status;
  // Payload pattern 2 is tested first, so it goes to the slot even when random data, random size
  // or the offloads would otherwise ask for _DiaxTransmit.
  if (PayloadPattern(parameters) == kRingOfRandomFrames) {
    TraceSetUp("Using _DiaxTransmitSamePacket for speed. Fast Random.\n");
    status = RunSlot2(node, parameters, destination, userDataLength, userData, stopFlag);
  } else if (SendsFrameByFrame(node, parameters)) {
    TraceSetUp("Random packet or Random size. Using _DiaxTransmit\n");
    status = _DiaxTransmit(node, parameters, destination, userDataLength, userData, stopFlag);
  } else {
    TraceSetUp("Using _DiaxTransmitSamePacket for speed.\n");
    status = RunSlot2(node, parameters, destination, userDataLength, userData, stopFlag);
  }
  // The wait follows failed sends as well, so the caller regains control no sooner than this after
  // the sender ends.
  HwxDelayMilliseconds(kSettleMilliseconds);
  return status;
}

// The receiver and the offload mode are set before _DiaxReceive takes over, and its status is
// passed on unchanged. The receive unit is left enabled on return.
HWX_STATUS _DiaxGenericTestReceive(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                   HWX_LINK_SETTINGS*, UINT16 userDataLength, void* userData,
                                   DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  StartIfStopped(node);
  HwxSetReceiveUnit(node->AdapterHandle, TRUE);
  HwxSetOffloadMode(node->AdapterHandle, parameters->EnableOffloads);
  node->TestStatus = DIAX_TEST_STATUS_RECEIVING;
  return _DiaxReceive(node, parameters, userDataLength, userData, stopFlag);
}

// Unlike the two one-way tests, this neither starts the adapter nor enables its units or offloads
// here. It marks the node and hands over to _DiaxTransmitAndReceive, which calls the family's
// slot.
HWX_STATUS _DiaxGenericTestTransmitAndReceive(DIAX_ADAPTER_NODE* node,
                                              DIAX_TXRX_PARAMETERS* parameters, HWX_LINK_SETTINGS*,
                                              UINT8* destination, UINT16 userDataLength,
                                              void* userData, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
  return _DiaxTransmitAndReceive(node, parameters, OrBroadcast(destination), userDataLength,
                                 userData, stopFlag);
}

// ---------------------------------------------------------------------------
// The incrementing payload.

namespace {

constexpr UINT64 kIncrementingFrames = 0xFFFFFFFFFF010000;  // 802.3, payload pattern 0
constexpr UINT32 kLengthFieldOffset = 12;
constexpr UINT32 kPayloadStart = 14;
constexpr UINT32 kBytesPerDumpLine = 8;

// The 802.3 length field (big-endian).
UINT32 LengthField(const UINT8* frame) {
  // The high byte comes first: bytes 0x05 and 0xDC at offsets 12 and 13 give 0x05DC, or 1500. The
  // first byte is widened before the shift.
  return UINT32{frame[kLengthFieldOffset]} << 8 | frame[kLengthFieldOffset + 1];
}

// Byte 14 + i holds i modulo 256.
void FillReference(UINT8* reference) {
  // The first 14 bytes, the header's place, are left unwritten. The cast does the wrapping: i =
  // 255 puts 0xFF at byte 269, and i = 256 puts 0x00 at byte 270.
  for (UINT32 i = 0; i + kPayloadStart < DIAX_FRAME_BUFFER_BYTES; ++i)
    reference[kPayloadStart + i] = static_cast<UINT8>(i);
}

// The received payload as the length field gives it, but never past the
// frame received.
void DumpPayload(const UINT8* frame, UINT32 received) {
  // Testing before subtracting keeps a frame of 14 bytes or fewer from wrapping to a huge unsigned
  // count. With 60 bytes received and a length field of 1500, 46 bytes are printed.
  const UINT32 available = received > kPayloadStart ? received - kPayloadStart : 0;
  const UINT32 bytes = std::min(LengthField(frame), available);
  for (UINT32 i = 0; i < bytes; ++i) {
    if (i % kBytesPerDumpLine == 0) HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "\n    ");
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%02X ", frame[kPayloadStart + i]);
  }
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "\n-- END OF RX PACKET DATA---\n");
}

// What one round of the test needs, kept together so that Step can run again and again on the same
// buffers. The pointers are borrowed: the test that fills the struct owns the buffers and must
// outlive it.
struct IncrementingRun {
  DIAX_ADAPTER_NODE* Node;
  DIAX_TXRX_PARAMETERS* Parameters;
  UINT8* Destination;
  UINT8* Packet;
  UINT8* Received;
  const UINT8* Reference;

  // Sends a new frame. TRUE when it came back and equals the reference;
  // *waiting tells whether a frame was waiting at all.
  bool Step(bool* waiting, bool* compared) {
    const HWX_ADAPTER_HANDLE handle = Node->AdapterHandle;
    // The buffer is reused each round; clearing it keeps bytes of an earlier good frame from
    // standing in for bytes that did not arrive this time.
    std::fill_n(Received, DIAX_FRAME_BUFFER_BYTES, 0);
    const UINT32 length = _DiaxBuildPacket(Node, Parameters, Destination, 0, nullptr, Packet);
    // The queue has to be chosen before HwxGetCurrentTxQueue reads it back, because the send names
    // its queue explicitly. The same call with 0 comes before the receive below.
    _DiaxSetTxRxQueue(Node, Parameters, 1);
    const UINT32 queue = HwxGetCurrentTxQueue(handle);
    const HWX_STATUS status = _DiaxSendOnePacket(Node, Parameters, queue, Packet, length, nullptr);
    // A failed send is only logged. The round goes on to look for a waiting frame, and what it
    // finds there decides the outcome.
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                          "HwxTransmitDataAndConfirm on queue %d failed code %08x, %s\n", queue,
                          status, _DiaxDescriptionOf(status));
    UINT32 pending = 0;
    HwxGetReceiveResourceCount(handle, &pending);
    *waiting = pending != 0;
    *compared = false;
    if (!*waiting) return false;
    _DiaxSetTxRxQueue(Node, Parameters, 0);
    // Goes in as the room in the buffer and is afterwards used as the number of bytes received,
    // which bounds the dump.
    UINT32 received = DIAX_FRAME_BUFFER_BYTES;
    // A failed receive leaves *waiting true and *compared false, so the caller does not count it
    // as a mismatch and tries another round.
    if (HwxReceiveData(handle, Received, &received, nullptr) != HWX_STATUS_SUCCESS) return false;
    ++Node->DiagsStats.PacketsReceived;
    // The length to compare comes from the frame's own length field, so it may be anything up to
    // 65535. The cap keeps the check inside both the received and the reference buffer.
    const UINT32 size = std::min(DIAX_FRAME_BUFFER_BYTES, LengthField(Received));
    *compared = true;
    if (_DiaxFastCheckPacketData(Node, Received, size, Reference, size, 100)) return true;
    DumpPayload(Received, received);
    return false;
  }
};

}  // namespace

// Sends frames with a counting payload and checks each one that comes back, until a frame differs
// or the stop flag is set. The adapter is started whether or not it was stopped, and both units
// and the link must be ready before the first round. The three buffers free themselves on every
// return.
HWX_STATUS _DiaxGenericTestTransmitAndReceiveIncPayload(DIAX_ADAPTER_NODE* node,
                                                        DIAX_TXRX_PARAMETERS* parameters,
                                                        UINT8* destination,
                                                        DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (HwxStartAdapter(handle) != HWX_STATUS_SUCCESS) return HWX_STATUS_INVALID_PARAMETER;
  HwxSetTransmitUnit(handle, TRUE);
  HwxSetReceiveUnit(handle, TRUE);
  if (!_DiaxPollForValidLinkState(node, stopFlag, 0, parameters->IgnoreLinkStatus))
    return HWX_STATUS_INVALID_PARAMETER;
  const Buffer packet = _DiaxAllocateBuffer();
  const Buffer received = _DiaxAllocateBuffer();
  const Buffer reference = _DiaxAllocateBuffer();
  if (packet == nullptr || received == nullptr || reference == nullptr)
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  // Both settings are written into the caller's block and are not put back, so the block describes
  // this test's frames once it has run.
  parameters->PacketFormat = kIncrementingFrames;
  parameters->GenerateRandomPacketSize = 1;
  // A local copy is needed because the next lines write the broadcast address through the pointer.
  // When the caller passes a destination, its six bytes are overwritten with 0xFF.
  std::array<UINT8, kMacBytes> broadcast = kBroadcast;
  UINT8* to = destination != nullptr ? destination : broadcast.data();
  std::copy(kBroadcast.begin(), kBroadcast.end(), to);
  FillReference(reference.get());
  _DiaxDetermineAndRunTxRxCallback(node);
  node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
  // A stop requested before the first round ends the test as a success, with no frame sent.
  if (*stopFlag == 1) return HWX_STATUS_SUCCESS;
  IncrementingRun run{node, parameters, to, packet.get(), received.get(), reference.get()};
  // This is what a failing round returns until some round finds no frame waiting. From then on the
  // code for a missing packet replaces it, and later good rounds do not set it back.
  HWX_STATUS result = HWX_STATUS_INVALID_PARAMETER;
  bool lastGood = false;
  for (;;) {
    bool waiting = false;
    bool compared = false;
    lastGood = run.Step(&waiting, &compared);
    if (!waiting) result = _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
    // Only a frame that was received and found different ends the test at once. A missing frame or
    // a failed receive lets the loop continue.
    if (compared && !lastGood) return result;
    _DiaxDetermineAndRunTxRxCallback(node);
    // On a stop, the last round alone decides: if its frame came back intact the test succeeds,
    // even when earlier rounds lost frames.
    if (*stopFlag == 1) return lastGood ? HWX_STATUS_SUCCESS : result;
  }
}

// ---------------------------------------------------------------------------
// Blasting preloaded frames.

namespace {

// Loads PacketsToSend frames built from the blast file's packets, each as
// user data behind the packet type's headers. A file that cannot be opened
// (or is not a regular file) loads nothing; the loading ends at a read that
// yields no byte.
void LoadFromBlastFile(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                       const UINT8* destination, const CHAR* name, UINT32 headerSize, UINT8* packet,
                       UINT8* data) {
  FILE* file = HwxOpenRegularFileForReading(name, ~UINT64{0});
  if (file == nullptr) return;
  const UINT32 size = parameters->PacketSize;
  for (UINT64 k = 0; k < parameters->PacketsToSend; ++k) {
    // The room left for user data is the configured frame size less the headers. The subtraction
    // cannot wrap, because _DiaxGenericTestBlastTransmit refuses a PacketSize below headerSize.
    const UINT16 bytes = _DiaxReadOneBlastPacket(file, data, size - headerSize);
    if (bytes == 0) break;
    // Each frame gets a size fitted to the bytes read, passed to the builder through the parameter
    // block. With 42 header bytes and 100 bytes read it is 142; a sum below 14 is raised to 14.
    parameters->PacketSize = std::max(headerSize + bytes, kMinimumFrame);
    const UINT32 length = _DiaxBuildPacket(node, parameters, destination, bytes, data, packet);
    HwxLoadBlastPacket(node->AdapterHandle, packet, length);
  }
  HwxCloseFile(file);
  // Puts the caller's size back, since the loop changed it for each packet.
  parameters->PacketSize = size;
}

// Each frame is built anew in the same buffer, without user data, and loaded before the next build
// overwrites it.
void LoadBuilt(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, const UINT8* destination,
               UINT8* packet) {
  for (UINT64 k = 0; k < parameters->PacketsToSend; ++k) {
    const UINT32 length = _DiaxBuildPacket(node, parameters, destination, 0, nullptr, packet);
    HwxLoadBlastPacket(node->AdapterHandle, packet, length);
  }
}

}  // namespace

// Works in two stages: first PacketsToSend frames are loaded into the adapter, then the family's
// blast slot sends the loaded set. Loading comes after the adapter start and before the
// transmitter is enabled. The file name matters only for payload pattern 3; other patterns use
// frames built here.
HWX_STATUS _DiaxGenericTestBlastTransmit(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                         HWX_LINK_SETTINGS* settings, UINT8* destination,
                                         const CHAR* blastFileName, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const UINT32 packetType = (parameters->PacketFormat >> kPacketTypeShift) & kPacketTypeMask;
  const UINT32 headerSize = DiaxGetHeaderSize(node, packetType);
  // The frames are built in frame buffers: a size outside them, or without
  // room for the headers, builds nothing sound.
  if (parameters->PacketSize < headerSize || parameters->PacketSize > DIAX_FRAME_BUFFER_BYTES)
    return HWX_STATUS_INVALID_PARAMETER;
  TraceSetUp("_DiaxGenericTestTransmit: starting the adapter\n");
  _DiaxStartAdapterForTest(node, parameters, settings, FALSE);
  const Buffer packet = _DiaxAllocateBuffer();
  const Buffer data = _DiaxAllocateBuffer();
  if (packet == nullptr || data == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  destination = OrBroadcast(destination);
  if (PayloadPattern(parameters) == kUserDataPattern)
    LoadFromBlastFile(node, parameters, destination, blastFileName, headerSize, packet.get(),
                      data.get());
  else
    LoadBuilt(node, parameters, destination, packet.get());
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  TraceSetUp("Setting All queues for RX and TX in Custom Blast mode\n");
  const UINT32 queues = HwxGetTxQueueCount(handle);
  // Makes each transmit queue current in turn, which leaves the last one current.
  // _DiaxCustomBlastTransmit later sends on all these queues by number, from 0 to queues - 1.
  for (UINT32 queue = 0; queue < queues; ++queue) HwxSetCurrentTxQueue(handle, queue);
  HwxSetCurrentRxQueue(handle, parameters->RxQueueNumber);
  TraceSetUp("_DiaxGenericTestTransmit: enabling the transmitter\n");
  HwxSetTransmitUnit(handle, TRUE);
  node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING;
  TraceSetUp("Custom Packets Blasting Using _DiaxCustomBlastTransmit\n");
  const DIAX_FUNC_TO_DESTINATION slot = node->FunctionTable.DiaxFuncCustomBlastTransmit;
  const HWX_STATUS status =
      slot != nullptr ? slot(node, parameters, destination, stopFlag) : HWX_STATUS_NOT_IMPLEMENTED;
  HwxDelayMilliseconds(kSettleMilliseconds);
  return status;
}

// Sends what was loaded beforehand, over and over, on each transmit queue until the stop flag is
// set. It builds no frames itself, so the destination is unused: the loaded frames already carry
// their addresses.
HWX_STATUS _DiaxCustomBlastTransmit(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    UINT8*, DIAX_STOP_FLAG* stopFlag) {
  TraceSetUp("Entering _DiaxCustomBlastTransmit\n");
  TraceSetUp("This routine is used when all the packets are preload from a file and \n");
  TraceSetUp("transmitted over again accross multiple Q. \n");
  if (node == nullptr || parameters == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  if (!_DiaxPollForValidLinkState(node, stopFlag, 0, parameters->IgnoreLinkStatus)) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "_DiaxTransmitSamePacket: Quitting because no link.\n");
    return HWX_STATUS_NO_LINK;
  }
  _DiaxDetermineAndRunTxRxCallback(node);
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  const UINT32 queues = HwxGetTxQueueCount(handle);
  // The watch starts from the present count, because PacketsSent may already hold frames of
  // earlier work.
  DiaxTransmitWatch watch(parameters, node->DiagsStats.PacketsSent);
  while (*stopFlag != 1) {
    // A queue that fails starts the pass over the queues again.
    for (UINT32 queue = 0; queue < queues && *stopFlag != 1; ++queue) {
      UINT32 sent = 0;
      // Leaving the inner loop is not the end of the test: the next pass begins at queue 0. If
      // queue 1 of 4 fails, queues 2 and 3 are not tried in that pass. A lasting failure ends
      // through the watch below.
      if (HwxBlastTransmitPackets(handle, queue, &sent) != HWX_STATUS_SUCCESS) break;
      node->DiagsStats.PacketsSent += sent;
      // The pause follows each queue's whole batch, not each frame, so pacing spaces out the
      // batches.
      if (parameters->PacketPacingMicrosecondValue != 0)
        HwxDelayMicroseconds(parameters->PacketPacingMicrosecondValue);
    }
    if (watch.Stalled(node->DiagsStats.PacketsSent, "_DiaxCustomBlastTransmit"))
      return _DiaxMakeCode(DIAX_TRANSMIT_FAILURE);
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Receiving on the queues in use.

namespace {

constexpr UINT32 kQueueTraceMask = HWX_DEBUG_MASK_DESCRIPTOR;
constexpr UINT32 kIdleMicroseconds = 5;

// Takes every frame waiting on the queue, counting each in the queue's
// record; *last becomes the status of each receive made. The frames taken.
UINT32 DrainQueue(DIAX_ADAPTER_NODE* node, UINT32 queue, HWX_STATUS* last) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxMaskedDebugPrint(kQueueTraceMask, "Attempting receive on queue %d\n", queue);
  UINT32 waiting = 0;
  HwxGetReceiveResourceCountOnQueue(handle, queue, &waiting);
  if (waiting == 0) return 0;
  HwxMaskedDebugPrint(kQueueTraceMask, "Queue %d has %d packets\n", queue, waiting);
  UINT32 taken = 0;
  for (UINT32 frame = 0; frame < waiting; ++frame) {
    UINT32 length = 0;
    *last = HwxReceiveDataOnQueue(handle, queue, nullptr, &length, nullptr);
    // A failed receive uses up its turn but does not end the loop. With 5 waiting and 2 failures,
    // 3 is returned and the record grows by 3.
    if (*last == HWX_STATUS_SUCCESS) {
      ++node->RxQueueStats[queue].PacketsReceived;
      ++taken;
    } else {
      HwxMaskedDebugPrint(kQueueTraceMask,
                          "Queue %d, packet %d failed HwxReceiveData code 0x%08x\n", queue, frame,
                          *last);
    }
  }
  return taken;
}

}  // namespace

// Polls the queues marked Enabled until stopped, counting frames per queue in RxQueueStats, which
// must have an entry for every receive queue of the adapter. The node's overall receive count is
// not touched here.
HWX_STATUS _DiaxGenericMultiQueueReceive(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Entering _DiaxGenericMultiQueueReceive\n");
  if (node == nullptr || node->RxQueueStats == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxSetReceiveUnit(handle, TRUE);
  if (!_DiaxPollForValidLinkState(node, stopFlag, 0, FALSE)) {
    HwxMaskedDebugPrint(kQueueTraceMask, "_DiaxGenericMultiQueueReceive quitting due to no link\n");
    return HWX_STATUS_NO_LINK;
  }
  const UINT32 queues = HwxGetRxQueueCount(handle);
  for (UINT32 queue = 0; queue < queues; ++queue)
    if (node->RxQueueStats[queue].Enabled == 1) HwxSetCurrentRxQueue(handle, queue);
  // Holds the outcome of the latest receive on whichever queue made it, so an earlier failure is
  // hidden by a later success. It stays a success if no frame ever arrives.
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  while (*stopFlag != 1) {
    // Counts successful receives over all queues in the pass, so a pass in which every receive
    // failed also takes the idle wait.
    UINT32 taken = 0;
    for (UINT32 queue = 0; queue < queues && *stopFlag != 1; ++queue) {
      if (node->RxQueueStats[queue].Enabled == 1)
        taken += DrainQueue(node, queue, &status);
      else
        HwxMaskedDebugPrint(kQueueTraceMask,
                            "Skipping receive on queue %d - it's not marked in use\n", queue);
    }
    // A pass that found nothing gives the card (and the user's timer) time.
    if (taken == 0) HwxDelayMicroseconds(kIdleMicroseconds);
  }
  // Reached only through the stop flag. The receive resources are released first, then queue 0 is
  // made current again in both directions for whatever uses the adapter next.
  HwxFreeReceiveResources(handle);
  HwxSetCurrentTxQueue(handle, 0);
  HwxSetCurrentRxQueue(handle, 0);
  return status;
}
