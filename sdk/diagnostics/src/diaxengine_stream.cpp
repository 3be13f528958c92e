// Streaming transmit and receive: the preloaded ring of one fixed frame, the
// frame-by-frame form, their transmit and receive workers, and the per-queue
// worker scheme with its thread contexts.
//
// The platform runs a worker to its end inside HwxCreateThread, so the
// workers of one test run one after the other on the caller's thread: the
// transmit worker sends everything first, then the receive worker takes what
// came back. Only the periodic callback, which the loops run, can set the
// stop flag meanwhile.
#include <algorithm>
#include <array>
#include <cstring>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "diaxpacket.h"
#include "diaxpacket_blast.h"
#include "diaxpacket_builder.h"
#include "diaxpacket_headers.h"
#include "diaxpacket_offload.h"

namespace {

constexpr UINT32 kAllQueues = 0xFFFFFFFF;  // TxQueueNumber: every queue in turn
// Has the same value as kAllQueues but is a count, not a queue number. As the largest UINT32 it
// also bounds the minimum taken in SendNextLoad, so a 64-bit number of frames still to send fits
// the 32-bit count given to the card.
constexpr UINT32 kFillRing = 0xFFFFFFFF;   // a load count: the whole ring
constexpr UINT32 kPayloadPatternMask = 0xFFFF;
constexpr UINT64 kRandomPayloadPattern = 1;
constexpr UINT64 kRingOfRandomFrames = 2;  // payload pattern: a ring of random frames
constexpr UINT32 kWorkerPollMilliseconds = 100;
constexpr UINT32 kQueueWorkerPollMilliseconds = 50;
constexpr UINT32 kReceivePollMicroseconds = 5;
constexpr UINT32 kReceiveAttempts = 500;
// Only goes into the report NoFrameLeft makes after a transmit time-out; no loop here waits by it.
constexpr UINT32 kConfirmMilliseconds = 500;  // the time-out of a confirmed frame
constexpr size_t kMacBytes = 6;
// An Ethernet header holds the destination in bytes 0 to 5 and the source in bytes 6 to 11.
constexpr size_t kSourceOffset = 6;
constexpr std::array<UINT8, kMacBytes> kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

using Buffer = DiaxLibraryPtr<UINT8>;

// The unlimited mark has to be tested before a packet count is compared or reduced; the target
// checks and SendNextLoad both do so.
bool IsUnlimited(UINT64 packets) { return packets == DIAX_UNLIMITED_PACKETS; }
bool Stopped(const DIAX_STOP_FLAG* stopFlag) { return *stopFlag == 1; }
// The pattern sits in the low 16 bits of the packet format and the higher bits are dropped:
// 0x00050002 gives 2, the ring of random frames.
UINT64 PayloadPattern(const DIAX_TXRX_PARAMETERS* parameters) {
  return parameters->PacketFormat & kPayloadPatternMask;
}
// A destination the caller left out is broadcast.
const UINT8* OrBroadcast(const UINT8* destination) {
  return destination != nullptr ? destination : kBroadcast.data();
}
// Any of the four switches that make every frame new.
bool BuildsEveryFrame(const DIAX_TXRX_PARAMETERS* parameters) {
  return parameters->GenerateRandomPacketData || parameters->GenerateRandomPacketSize ||
         parameters->GenerateRandomPayloadData || parameters->GenerateRandomPayloadSize;
}
// Counts from the caller's start value, so frames the node had sent before this run are left out.
// With 100 at the start and 50 to send it turns true at 150. A higher total ends the run too,
// since a whole ring load can pass the target.
bool SendTargetReached(const DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS* parameters,
                       UINT64 sentAtStart) {
  return !IsUnlimited(parameters->PacketsToSend) &&
         node->DiagsStats.PacketsSent - sentAtStart >= parameters->PacketsToSend;
}
bool WaitForLink(DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS* parameters,
                 DIAX_STOP_FLAG* stopFlag) {
  return _DiaxPollForValidLinkState(node, stopFlag, 0, parameters->IgnoreLinkStatus);
}
void Pace(const DIAX_TXRX_PARAMETERS* parameters) {
  if (parameters->PacketPacingMicrosecondValue != 0)
    HwxDelayMicroseconds(parameters->PacketPacingMicrosecondValue);
}

// The frames per ring load: PacketsToSend when the ring holds more, else the
// whole ring.
UINT32 LoadCountFor(DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS* parameters) {
  // With a ring of 256, 100 packets to send give a load of 100, while 256 or 1000 give kFillRing.
  // Frames beyond one ring are sent by transmitting the same load again, not by loading more.
  UINT32 ring = 0;
  HwxGetTxResourceAllocationAmount(node->AdapterHandle, &ring);
  return parameters->PacketsToSend < ring ? static_cast<UINT32>(parameters->PacketsToSend)
                                          : kFillRing;
}

// Loads the current transmit queue: a ring of random frames for payload
// pattern 2, else count copies of the frame. The copies loaded.
UINT32 LoadQueue(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                 const UINT8* destination, UINT8* packet, UINT32 length, UINT32 count) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // The result of the ring builder is not used, so the ring size is reported as the number loaded,
  // and count plays no part.
  if (PayloadPattern(parameters) == kRingOfRandomFrames) {
    _DiaxBuildAndLoadPacketsRing(node, parameters, destination);
    UINT32 ring = 0;
    HwxGetTxResourceAllocationAmount(handle, &ring);
    return ring;
  }
  // The call gets the address of count, and what it leaves there is returned. As count is this
  // function's own copy, the caller's load count does not change.
  HwxLoadPackets(handle, HwxGetCurrentTxQueue(handle), packet, length, length, &count);
  return count;
}

// Loads the ring of the current transmit queue, or with TxQueueNumber -1
// the whole ring of every queue in turn.
void LoadRings(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, const UINT8* destination,
               UINT8* packet, UINT32 length, UINT32 loadCount) {
  UINT32 loaded = 0;
  // Each queue gets a full ring whatever loadCount says, because SendNextLoad moves to another
  // queue before each transmit and must find frames there. Four queues taking 256 frames each are
  // logged as 1024.
  if (parameters->TxQueueNumber == kAllQueues) {
    const UINT32 queues = HwxGetTxQueueCount(node->AdapterHandle);
    for (UINT32 queue = 0; queue < queues; ++queue) {
      // Must come before LoadQueue, which loads whatever transmit queue is current.
      _DiaxSetTxRxQueue(node, parameters, 1);
      loaded += LoadQueue(node, parameters, destination, packet, length, kFillRing);
    }
  } else {
    loaded = LoadQueue(node, parameters, destination, packet, length, loadCount);
  }
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TXRX_SETUP, "HwxLoadPackets added %d packets\n", loaded);
}

// Sends the next count frames of the loaded ring of the current transmit
// queue and counts them; *count becomes the frames the card took.
HWX_STATUS SendLoaded(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT32* count) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // The null pointer and zero lengths hand over no new frame, so what is sent is what LoadQueue
  // put in the ring beforehand. The count goes in as the number wanted and comes back as the
  // number taken.
  const HWX_STATUS status =
      HwxTransmitPackets(handle, HwxGetCurrentTxQueue(handle), nullptr, 0, 0, count);
  // Setting the count to 0 on failure lets SendNextLoad subtract it without looking at the status,
  // and nothing is added to the statistics.
  if (status != HWX_STATUS_SUCCESS) {
    *count = 0;
    return status;
  }
  // With the hardware statistics chosen, the count taken is not added here: the sent counter,
  // which the target checks and the stall watch read, is then left to _DiaxUpdateTxStats.
  if (parameters->UseDiaxHardwareStats == 1)
    _DiaxUpdateTxStats(node, parameters);
  else
    node->DiagsStats.PacketsSent += *count;
  return status;
}

// The next ring transmit of a same-packet sender: the smaller of the load
// count and the frames still to send, taken off those.
HWX_STATUS SendNextLoad(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT32 loadCount,
                        UINT64* remaining) {
  // The move comes before SendLoaded, which works on the current queue. With a fixed queue number
  // the queue chosen before the loop stays.
  if (parameters->TxQueueNumber == kAllQueues) _DiaxSetTxRxQueue(node, parameters, 1);
  // For 1000 frames and a load of kFillRing the first call asks for 1000. If the card takes 256,
  // 744 remain and the next call asks for those.
  UINT32 count = static_cast<UINT32>(std::min<UINT64>(loadCount, *remaining));
  const HWX_STATUS status = SendLoaded(node, parameters, &count);
  // Only frames the card took are subtracted, so what a failed or partial send left over is asked
  // for again. The inner minimum keeps the unsigned remainder from wrapping below 0 if more were
  // taken than were left.
  if (!IsUnlimited(parameters->PacketsToSend)) *remaining -= std::min<UINT64>(count, *remaining);
  Pace(parameters);
  return status;
}

// A received frame: validated against the expected one when the block asks
// (FALSE when that failed), else counted as received.
bool TakeReceived(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, const UINT8* buffer,
                  UINT32 length, const UINT8* expected, UINT32 expectedLength) {
  // Without verification neither buffer nor length is read, which is why ReceiveOne may receive
  // with no buffer at all.
  if (parameters->VerifyReceiveData != 1) {
    ++node->DiagsStats.PacketsReceived;
    return true;
  }
  return _DiaxValidatePacketAndIncrementStats(node, parameters, buffer, length, expected,
                                              expectedLength) == 1;
}

bool Tolerated(const DIAX_TXRX_PARAMETERS* parameters) {
  return parameters->ContinueAfterVerifyError == 1;
}

// Callers test for verification first: without it, a run that receives nothing is no failure.
HWX_STATUS NothingReceived() {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "No packet was received\n");
  return _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
}

// One frame into the buffer (none when the block does not verify); TRUE
// when one was waiting.
bool ReceiveOne(DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS* parameters, UINT8* buffer,
                UINT32* length) {
  *length = DIAX_FRAME_BUFFER_BYTES;
  // In the same-packet test the receive buffer is allocated only when verification is on, so this
  // choice agrees with what the caller holds.
  UINT8* into = parameters->VerifyReceiveData == 1 ? buffer : nullptr;
  return HwxReceiveData(node->AdapterHandle, into, length, nullptr) == HWX_STATUS_SUCCESS;
}

// The receive step of the same-packet loop: every frame waiting on the
// current receive queue. DIAX_PACKET_FAILED_VALIDATION at a failed validation the block does
// not tolerate, else 0; *received counts the frames taken.
HWX_STATUS TakeWaiting(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8* buffer,
                       const UINT8* expected, UINT32 expectedLength, UINT64* received) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  UINT32 waiting = 0;
  // The number is read once, so frames arriving during this step are left for the next pass and a
  // steady stream cannot keep the loop from sending.
  HwxGetReceiveResourceCountOnQueue(handle, HwxGetCurrentRxQueue(handle), &waiting);
  for (UINT32 frame = 0; frame < waiting; ++frame) {
    UINT32 length = 0;
    // Finding fewer frames than announced is not an error; the step ends with what it got.
    if (!ReceiveOne(node, parameters, buffer, &length)) break;
    // Counted before validation, so a frame that fails still counts as received and is not later
    // reported as nothing received.
    ++*received;
    if (!TakeReceived(node, parameters, buffer, length, expected, expectedLength) &&
        !Tolerated(parameters))
      return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
  }
  return HWX_STATUS_SUCCESS;
}

// The single loop of the same-packet test (Threads below 2).
HWX_STATUS SamePacketLoop(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                          DIAX_STOP_FLAG* stopFlag, UINT32 loadCount, UINT8* buffer,
                          const UINT8* expected, UINT32 expectedLength) {
  const UINT64 sentAtStart = node->DiagsStats.PacketsSent;
  UINT64 remaining = parameters->PacketsToSend;
  UINT64 received = 0;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The watch and the target check share one start count, taken before the first transmit. Taken
  // later, it would leave out frames of the first load.
  DiaxTransmitWatch watch(parameters, sentAtStart);
  while (!Stopped(stopFlag)) {
    status = SendNextLoad(node, parameters, loadCount, &remaining);
    // Only a hardware failure ends the loop at once. After other failed transmits the receive step
    // still runs and the send is tried again, until the watch finds that the sent count has
    // stalled.
    if (status == HWX_STATUS_HARDWARE_FAILURE) return _DiaxMakeCode(DIAX_SENDER_TEST_FAILED);
    // Receiving comes before the target check, so frames of the last load are still taken as far
    // as they have arrived.
    const HWX_STATUS validation =
        TakeWaiting(node, parameters, buffer, expected, expectedLength, &received);
    if (validation != HWX_STATUS_SUCCESS) return validation;
    if (SendTargetReached(node, parameters, sentAtStart)) break;
    if (watch.Stalled(node->DiagsStats.PacketsSent, "_DiaxGenericTransmitAndReceiveSamePacket"))
      return _DiaxMakeCode(DIAX_TRANSMIT_FAILURE);
    // The callback may set the stop flag, which the loop condition then sees before another
    // transmit.
    _DiaxDetermineAndRunTxRxCallback(node);
  }
  // This is the status of the last transmit only. Unavailable resources are no failure here,
  // because the loop would simply have tried again.
  if (status != HWX_STATUS_SUCCESS && status != HWX_STATUS_RESOURCE_UNAVAILABLE) return status;
  if (parameters->VerifyReceiveData == 1 && received == 0) return NothingReceived();
  return HWX_STATUS_SUCCESS;
}

// Runs the two workers one after the other and waits for each; the stop
// flag is 1 afterwards. A sender that ended with the transmit failure sent
// nothing to wait for: the receiver is not started. The receive worker's
// result, or the transmit worker's when that is 0.
HWX_STATUS RunWorkers(HWX_THREAD_FUNCTION transmitWorker, DIAX_TRANSMIT_THREAD_ARGUMENT* transmit,
                      DIAX_RECEIVE_THREAD_ARGUMENT* receive, DIAX_STOP_FLAG* stopFlag) {
  // The wait below visits both entries even when the second thread was not created, so they must
  // not hold leftovers.
  std::array<HWX_THREAD, 2> threads{};
  // Reading the sender's result here relies on HwxCreateThread returning only after the worker has
  // ended. If it returned earlier, the result would not be set yet and the receiver would be
  // started too soon.
  if (HwxCreateThread(transmitWorker, transmit, &threads[0]) == HWX_STATUS_SUCCESS &&
      transmit->Result != _DiaxMakeCode(DIAX_TRANSMIT_FAILURE))
    HwxCreateThread(_DiaxGenericReceiveThread, receive, &threads[1]);
  for (UINT32 index = 0; index < threads.size(); ++index) {
    while (HwxIsThreadRunning(&threads[index])) HwxDelayMilliseconds(kWorkerPollMilliseconds);
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Thread %d ended\n", index);
  }
  *stopFlag = 1;
  // ArgumentsFor starts both results at 0, so when the receiver never ran, the sender's failure is
  // what gets returned.
  return receive->Result != HWX_STATUS_SUCCESS ? receive->Result : transmit->Result;
}

// The two worker arguments of a test.
struct WorkerArguments {
  DIAX_TRANSMIT_THREAD_ARGUMENT Transmit;
  DIAX_RECEIVE_THREAD_ARGUMENT Receive;
};

// Fills what the two test forms have in common; the buffers, the expected frame and the load count
// stay zero until the caller sets them. Remaining is a copy, so the sender counts it down without
// changing the parameter block. The destination is passed on as given, and a null one is replaced
// by broadcast in the frame-by-frame transmit worker.
WorkerArguments ArgumentsFor(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                             UINT8* destination, UINT16 userDataLength, void* userData,
                             DIAX_STOP_FLAG* stopFlag) {
  WorkerArguments arguments{};
  arguments.Transmit.Node = node;
  arguments.Transmit.Parameters = parameters;
  arguments.Transmit.Remaining = parameters->PacketsToSend;
  arguments.Transmit.StopFlag = stopFlag;
  arguments.Transmit.Destination = destination;
  arguments.Transmit.UserDataLength = userDataLength;
  arguments.Transmit.UserData = userData;
  arguments.Receive.Node = node;
  arguments.Receive.Parameters = parameters;
  arguments.Receive.StopFlag = stopFlag;
  return arguments;
}

}  // namespace

void _DiaxTraceSamePacket(const CHAR* entryLine) {
  static constexpr std::array kExplanation{
      "This routine is used when one packet can be generated and\n",
      "transmitted over again - data pattern and size are fixed\n",
      "not random. The packet is built and the adapter's resources\n",
      "are filled with this packet. Then the adapter is told to\n",
      "keep transmitting as fast as possible (move tail to head - 1).\n",
  };
  // The text goes in as an argument and not as the format, so a percent sign in it is printed as
  // it stands.
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TXRX_SETUP, "%s", entryLine);
  for (const CHAR* line : kExplanation) HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TXRX_SETUP, "%s", line);
}

// ---------------------------------------------------------------------------
// The preloaded ring.

HWX_STATUS _DiaxGenericTransmitAndReceiveSamePacket(DIAX_ADAPTER_NODE* node,
                                                    DIAX_TXRX_PARAMETERS* parameters,
                                                    UINT8* destination, UINT16 userDataLength,
                                                    void* userData, DIAX_STOP_FLAG* stopFlag) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n",
                      "_DiaxGenericTransmitAndReceiveSamePacket");
  if (node == nullptr || parameters == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // Set before the choice between the two forms, because the frame-by-frame form called below does
  // not set the mode itself.
  HwxSetOffloadMode(handle, parameters->EnableOffloads);
  // Repeating a ring needs one fixed frame, so a random size or payload, a descriptor type other
  // than 0, the descriptor path or any offload sends the test to the frame-by-frame form. Pattern
  // 2 stays here even with these set, because its ring is filled with random frames beforehand.
  if (PayloadPattern(parameters) != kRingOfRandomFrames &&
      (parameters->GenerateRandomPacketSize == 1 ||
       PayloadPattern(parameters) == kRandomPayloadPattern || HwxGetTxDescriptorType(handle) != 0 ||
       parameters->OffloadContext.UseDescriptorPath || parameters->EnableOffloads != 0))
    return _DiaxGenericTransmitAndReceive(node, parameters, destination, userDataLength, userData,
                                          stopFlag);
  _DiaxTraceSamePacket("Entering _DiaxGenericTransmitAndReceiveSamePacket\n");
  _DiaxSetTxRxQueue(node, parameters, 1);
  if (!WaitForLink(node, parameters, stopFlag)) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "_DiaxTransmitAndReceive: Quitting because no link.\n");
    // A stop during the wait ends the test without an error; a false result with the flag still
    // clear is reported as a missing link.
    return Stopped(stopFlag) ? HWX_STATUS_SUCCESS : HWX_STATUS_NO_LINK;
  }
  const UINT8* to = OrBroadcast(destination);
  // This function owns the buffers, while the loop and the workers hold plain pointers to them.
  // That holds up because RunWorkers returns only after both workers have ended.
  const Buffer packet = _DiaxAllocateBuffer();
  Buffer received;
  Buffer expected;
  // Without verification both buffers stay null, and the receive steps then pass them along
  // unread.
  if (parameters->VerifyReceiveData == 1) {
    received = _DiaxAllocateBuffer();
    expected = _DiaxAllocateBuffer();
  }
  if (packet == nullptr || (parameters->VerifyReceiveData == 1 && (!received || !expected)))
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  const UINT32 length =
      _DiaxBuildPacket(node, parameters, to, userDataLength, userData, packet.get());
  // Copied after the build, so the frame received is compared with a separate buffer and not with
  // the one handed to the card. The whole buffer is copied, including the bytes beyond length.
  if (expected != nullptr) std::memcpy(expected.get(), packet.get(), DIAX_FRAME_BUFFER_BYTES);
  const UINT32 loadCount = LoadCountFor(node, parameters);
  LoadRings(node, parameters, to, packet.get(), length, loadCount);
  _DiaxDetermineAndRunTxRxCallback(node);
  // With 0 or 1 threads a single loop alternates between sending and receiving; from 2 on, all
  // sending is done before any receiving.
  if (parameters->Threads < 2)
    return SamePacketLoop(node, parameters, stopFlag, loadCount, received.get(), expected.get(),
                          length);
  WorkerArguments arguments =
      ArgumentsFor(node, parameters, destination, userDataLength, userData, stopFlag);
  arguments.Transmit.LoadCount = loadCount;
  arguments.Transmit.Packet = packet.get();
  arguments.Receive.ExpectedPacket = expected.get();
  arguments.Receive.ExpectedLength = length;
  arguments.Receive.ReceiveBuffer = received.get();
  return RunWorkers(_DiaxGenericTransmitSamePacketThread, &arguments.Transmit, &arguments.Receive,
                    stopFlag);
}

HWX_STATUS _DiaxGenericTransmitSamePacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                          UINT8* destination, UINT16 userDataLength, void* userData,
                                          DIAX_STOP_FLAG* stopFlag) {
  _DiaxTraceSamePacket("Entering _DiaxGenericTransmitSamePacket\n");
  if (node == nullptr || parameters == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // Chosen once, since this sender does not move the queue in its loop: LoadQueue and SendLoaded
  // both work on whatever queue is current.
  HwxSetCurrentTxQueue(node->AdapterHandle, parameters->TxQueueNumber);
  if (!WaitForLink(node, parameters, stopFlag)) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "_DiaxTransmitSamePacket: Quitting because no link.\n");
    return HWX_STATUS_NO_LINK;
  }
  const Buffer packet = _DiaxAllocateBuffer();
  if (packet == nullptr) return HWX_STATUS_NOT_ENOUGH_SPACE;
  const UINT8* to = OrBroadcast(destination);
  const UINT32 length =
      _DiaxBuildPacket(node, parameters, to, userDataLength, userData, packet.get());
  const UINT32 loadCount = LoadCountFor(node, parameters);
  // The ring is loaded by the LoadQueue call inside this argument list, so removing the print
  // would remove the load as well.
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TXRX_SETUP, "HwxLoadPackets added %d packets\n",
                      LoadQueue(node, parameters, to, packet.get(), length, loadCount));
  _DiaxDetermineAndRunTxRxCallback(node);
  const UINT64 sentAtStart = node->DiagsStats.PacketsSent;
  DiaxTransmitWatch watch(parameters, sentAtStart);
  while (!Stopped(stopFlag)) {
    // SendLoaded overwrites the count, so it is set anew for each pass. The whole load is asked
    // for each time and the target is checked afterwards: with a ring of 256 taken in full and
    // 1000 frames to send, the run ends after four loads at 1024.
    UINT32 count = loadCount;
    // Any failed transmit ends this sender at once, whereas SamePacketLoop stops at once only for
    // a hardware failure.
    if (SendLoaded(node, parameters, &count) != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                          "_DiaxTransmitSamePacket: Quitting because of transmit failure.\n");
      return _DiaxMakeCode(DIAX_TRANSMIT_FAILURE);
    }
    Pace(parameters);
    _DiaxDetermineAndRunTxRxCallback(node);
    if (SendTargetReached(node, parameters, sentAtStart)) break;
    if (watch.Stalled(node->DiagsStats.PacketsSent, "_DiaxTransmitSamePacket"))
      return _DiaxMakeCode(DIAX_TRANSMIT_FAILURE);
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Frame by frame.

namespace {

// The frame's destination when the block cycles through several: number
// index (0, 1, ... N - 1, then 0 again) derived from the given one.
void CycleDestination(DIAX_TXRX_PARAMETERS* parameters, const UINT8* destination, UINT8* packet,
                      UINT32* index) {
  // With 0 or 1 addresses the destination the builder wrote stays in the frame and the index does
  // not move.
  if (parameters->NumberOfDestinationAddresses <= 1) return;
  std::array<UINT8, kMacBytes> address{};
  // Each address is derived from the given one and not from the one before, so with 3 addresses
  // the index runs 0, 1, 2, 0. Only the destination in the finished frame changes; nothing else is
  // rebuilt.
  _HwxComputeMacAddress(destination, *index, address.data());
  _DiaxSetDestinationAddress(address.data(), packet);
  *index = (*index + 1) % parameters->NumberOfDestinationAddresses;
}

// Builds the next frame when none is built yet or every frame is new (the
// security association of the frame index first).
struct FrameSource {
  DIAX_ADAPTER_NODE* Node;
  DIAX_TXRX_PARAMETERS* Parameters;
  // Must not be null, since the address cycling derives from it; both users pass it through
  // OrBroadcast first.
  const UINT8* Destination;
  UINT16 UserDataLength;
  void* UserData;
  // Borrowed from the caller. While Built is true it holds the last frame built, which is sent
  // again unless a random switch asks for a new one.
  UINT8* Packet;
  UINT32 Length = 0;
  // Counts builds, not sends: it stays at 1 while one frame is sent over and over.
  UINT32 FrameIndex = 0;
  // Moves with the sends, so the addresses cycle even when the frame is not rebuilt.
  UINT32 DestinationIndex = 0;
  bool Built = false;

  // Builds (when needed), picks the transmit queue and the frame's
  // destination, and sends it on the current transmit queue.
  HWX_STATUS SendNext() {
    if (!Built || BuildsEveryFrame(Parameters)) {
      // Comes before the build so that the frame is built with the association of its own index: 0
      // for the first frame, 1 for the second.
      _DiaxSetIpSec(Node, Parameters, FrameIndex++);
      Length = _DiaxBuildPacket(Node, Parameters, Destination, UserDataLength, UserData, Packet);
      Built = true;
    }
    // Has to run before the current queue is read below, or the frame would go out on the queue of
    // the previous send.
    _DiaxSetTxRxQueue(Node, Parameters, 1);
    // Done after the build, which is given the plain destination and would overwrite the cycled
    // one.
    CycleDestination(Parameters, Destination, Packet, &DestinationIndex);
    const UINT32 queue = HwxGetCurrentTxQueue(Node->AdapterHandle);
    return _DiaxSendOnePacket(Node, Parameters, queue, Packet, Length, nullptr);
  }
};

bool SentAll(const DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS* parameters) {
  return !IsUnlimited(parameters->PacketsToSend) &&
         node->DiagsStats.PacketsSent >= parameters->PacketsToSend;
}

HWX_STATUS FrameByFrameLoop(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                            DIAX_STOP_FLAG* stopFlag, FrameSource& source, UINT8* buffer,
                            const UINT8* expected, UINT32 expectedLength) {
  DiaxTransmitWatch watch(parameters, node->DiagsStats.PacketsSent);
  while (!Stopped(stopFlag)) {
    const HWX_STATUS status = source.SendNext();
    // A failed send is only logged and the loop goes on; if the sent count stops growing, the
    // watch ends the test.
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "_DiaxSendOnePacket failed code %08x, %s\n",
                          status, _DiaxDescriptionOf(status));
    // The value 0 goes with receiving, as the 1 in SendNext goes with sending, so the queue is
    // chosen again before each direction.
    _DiaxSetTxRxQueue(node, parameters, 0);
    UINT32 length = DIAX_FRAME_BUFFER_BYTES;
    // One receive is tried after each send, and finding no frame is not an error. A frame is put
    // through validation even when verification is off, but its result ends the test only with
    // verification on and errors not tolerated.
    if (HwxReceiveData(node->AdapterHandle, buffer, &length, nullptr) == HWX_STATUS_SUCCESS &&
        _DiaxValidatePacketAndIncrementStats(node, parameters, buffer, length, expected,
                                             expectedLength) != 1 &&
        parameters->VerifyReceiveData == 1 && !Tolerated(parameters))
      return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
    if (SentAll(node, parameters)) break;
    if (watch.Stalled(node->DiagsStats.PacketsSent, "_DiaxGenericTransmitAndReceive"))
      return _DiaxMakeCode(DIAX_TRANSMIT_FAILURE);
    _DiaxDetermineAndRunTxRxCallback(node);
  }
  return HWX_STATUS_SUCCESS;
}

}  // namespace

HWX_STATUS _DiaxGenericTransmitAndReceive(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                          UINT8* destination, UINT16 userDataLength, void* userData,
                                          DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // This writes to the caller's parameter block and stays set after the return. It makes
  // BuildsEveryFrame true, so FrameSource builds a new frame for each send.
  if (PayloadPattern(parameters) == kRandomPayloadPattern)
    parameters->GenerateRandomPayloadData = 1;
  if (!WaitForLink(node, parameters, stopFlag)) return HWX_STATUS_NO_LINK;
  // Must come before the loops start their watch: cleared later, the sent count would fall below
  // the value the watch began with.
  if (parameters->ClearStatsCounts == 1) DiaxClearAdapterStatistics(node);
  const UINT8* to = OrBroadcast(destination);
  const Buffer received = _DiaxAllocateBuffer();
  const Buffer packet = _DiaxAllocateBuffer();
  Buffer expected;
  UINT32 expectedLength = 0;
  if (parameters->VerifyReceiveData == 1) {
    expected = _DiaxAllocateBuffer();
    if (expected != nullptr) {
      // The expected frame is made by the same two steps, with the same index 0, as the first
      // frame of FrameSource.
      _DiaxSetIpSec(node, parameters, 0);
      expectedLength =
          _DiaxBuildPacket(node, parameters, to, userDataLength, userData, expected.get());
    }
  }
  _DiaxDetermineAndRunTxRxCallback(node);
  node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
  if (parameters->Threads < 2) {
    // The callback has just run and may have set the stop flag, in which case the test ends before
    // a frame is sent.
    if (Stopped(stopFlag) || received == nullptr || packet == nullptr) return HWX_STATUS_SUCCESS;
    // The values fill the first six members in the order of their declaration, and the counters
    // keep their defaults. A member inserted before Packet would shift them; FrameSource is set up
    // the same way in the transmit worker.
    FrameSource source{node, parameters, to, userDataLength, userData, packet.get()};
    return FrameByFrameLoop(node, parameters, stopFlag, source, received.get(), expected.get(),
                            expectedLength);
  }
  WorkerArguments arguments =
      ArgumentsFor(node, parameters, destination, userDataLength, userData, stopFlag);
  arguments.Transmit.Packet = packet.get();
  arguments.Receive.ExpectedPacket = expected.get();
  arguments.Receive.ExpectedLength = expectedLength;
  arguments.Receive.ReceiveBuffer = received.get();
  return RunWorkers(_DiaxGenericTransmitThread, &arguments.Transmit, &arguments.Receive, stopFlag);
}

// ---------------------------------------------------------------------------
// The two workers.

void _DiaxGenericTransmitThread(void* argument) {
  auto* worker = static_cast<DIAX_TRANSMIT_THREAD_ARGUMENT*>(argument);
  if (worker == nullptr) return;
  DIAX_ADAPTER_NODE* node = worker->Node;
  DIAX_TXRX_PARAMETERS* parameters = worker->Parameters;
  FrameSource source{node,
                     parameters,
                     OrBroadcast(worker->Destination),
                     worker->UserDataLength,
                     worker->UserData,
                     worker->Packet};
  DiaxTransmitWatch watch(parameters, node->DiagsStats.PacketsSent);
  while (!Stopped(worker->StopFlag) && worker->Packet != nullptr) {
    _DiaxSetTxRxQueue(node, parameters, 0);
    // Each send replaces the last result, so an earlier failure followed by a good send is not
    // reported. What RunWorkers reads is the last send's result, unless the watch puts its own in
    // place.
    worker->Result = source.SendNext();
    if (worker->Result != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                          "HwxTransmitDataAndConfirm failed code %08x, %s\n", worker->Result,
                          _DiaxDescriptionOf(worker->Result));
    if (SentAll(node, parameters)) break;
    if (watch.Stalled(node->DiagsStats.PacketsSent, "_DiaxGenericTransmitThread")) {
      // This code, unlike an ordinary send error, makes RunWorkers leave the receiver out.
      worker->Result = _DiaxMakeCode(DIAX_TRANSMIT_FAILURE);
      break;
    }
    _DiaxDetermineAndRunTxRxCallback(node);
  }
}

void _DiaxGenericTransmitSamePacketThread(void* argument) {
  auto* worker = static_cast<DIAX_TRANSMIT_THREAD_ARGUMENT*>(argument);
  if (worker == nullptr) return;
  DIAX_ADAPTER_NODE* node = worker->Node;
  DIAX_TXRX_PARAMETERS* parameters = worker->Parameters;
  worker->Result = HWX_STATUS_SUCCESS;
  DiaxTransmitWatch watch(parameters, node->DiagsStats.PacketsSent);
  while (!Stopped(worker->StopFlag)) {
    // The status is not used: a failed send takes nothing off Remaining and is tried again, and
    // only the watch turns a lasting failure into a result.
    SendNextLoad(node, parameters, worker->LoadCount, &worker->Remaining);
    if (SentAll(node, parameters)) break;
    if (watch.Stalled(node->DiagsStats.PacketsSent, "_DiaxGenericTransmitSamePacketThread")) {
      worker->Result = _DiaxMakeCode(DIAX_TRANSMIT_FAILURE);
      break;
    }
    _DiaxDetermineAndRunTxRxCallback(node);
  }
}

// The sender has ended before this worker starts, so the frames it sent are
// already waiting: every one is taken before the stop flag is looked at.
void _DiaxGenericReceiveThread(void* argument) {
  auto* worker = static_cast<DIAX_RECEIVE_THREAD_ARGUMENT*>(argument);
  if (worker == nullptr) return;
  DIAX_ADAPTER_NODE* node = worker->Node;
  DIAX_TXRX_PARAMETERS* parameters = worker->Parameters;
  worker->Result = HWX_STATUS_SUCCESS;
  UINT64 received = 0;
  // There is no packet target here. The loop ends when nothing is waiting and the stop flag is
  // set, or at a failed validation that is not tolerated. Until then it polls every 5 microseconds
  // and runs the callback, which is what can set the flag.
  for (;;) {
    UINT32 length = 0;
    if (ReceiveOne(node, parameters, worker->ReceiveBuffer, &length)) {
      ++received;
      if (parameters->VerifyReceiveData != 1) {
        ++node->DiagsStats.PacketsPassedValidation;
      } else if (_DiaxValidatePacketAndIncrementStats(node, parameters, worker->ReceiveBuffer,
                                                      length, worker->ExpectedPacket,
                                                      worker->ExpectedLength) != 1 &&
                 !Tolerated(parameters)) {
        worker->Result = _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
        return;
      }
      continue;
    }
    if (Stopped(worker->StopFlag)) break;
    _DiaxDetermineAndRunTxRxCallback(node);
    HwxDelayMicroseconds(kReceivePollMicroseconds);
  }
  if (parameters->VerifyReceiveData == 1 && received == 0) worker->Result = NothingReceived();
}

// ---------------------------------------------------------------------------
// The per-queue worker scheme.

UINT32 DiaxGetTxrxThreadCount(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters) {
  if (node == nullptr || parameters == nullptr || parameters->EnableThreadedTxrx != 1 ||
      parameters->Threads <= 1)
    return 1;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // A worker sends and receives on the same queue number, so only numbers that exist in both
  // directions count. With 8 threads asked for, 4 transmit queues, 2 receive queues and 16
  // processors the result is 2.
  const UINT32 queues = std::min(HwxGetTxQueueCount(handle), HwxGetRxQueueCount(handle));
  return std::min({parameters->Threads, queues, HwxGetLogicalCpuCount()});
}

namespace {

void FreeContext(DIAX_THREAD_CONTEXT& context) {
  _HwxFreeMemory(context.TransmitBuffer, __FILE__, __LINE__);
  _HwxFreeMemory(context.ReceiveBuffer, __FILE__, __LINE__);
  _HwxFreeMemory(context.PacketInfo, __FILE__, __LINE__);
  // Resets the pointers and the counters, so nothing in the context refers to the freed memory.
  context = {};
}

// The context's buffers and its copy of the node's packet description.
bool FillContext(const DIAX_ADAPTER_NODE* node, DIAX_THREAD_CONTEXT& context) {
  context.PacketInfo = static_cast<DIAX_PACKET_INFO*>(
      _HwxAllocateMemory(sizeof(DIAX_PACKET_INFO), __FILE__, __LINE__));
  // Calling release leaves the buffer in the context as a plain pointer that no scope frees any
  // more; FreeContext has to do it.
  context.TransmitBuffer = _DiaxAllocateBuffer().release();
  context.ReceiveBuffer = _DiaxAllocateBuffer().release();
  // All three allocations are tried before this check. On failure those that succeeded stay in the
  // context for _DiaxFreeThreadContexts to free.
  if (context.PacketInfo == nullptr || context.TransmitBuffer == nullptr ||
      context.ReceiveBuffer == nullptr)
    return false;
  // Copies the structure itself, so what a worker's build changes in it does not reach the node's
  // description or another worker's.
  if (node->PacketInfo != nullptr) *context.PacketInfo = *node->PacketInfo;
  return true;
}

}  // namespace

DIAX_THREAD_ARGUMENT* _DiaxAllocateAndInitializeThreadContexts(DIAX_ADAPTER_NODE* node,
                                                               HWX_SPIN_LOCK* lock, UINT32 count) {
  // Done before the checks, so the lock is initialised even when the function returns null.
  if (lock != nullptr) HwxInitializeSpinLock(lock);
  if (node == nullptr || count == 0) return nullptr;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Allocating %d thread contexts\n", count);
  // Only memory is provided here. The node, parameters, index and stop flag of each entry must be
  // filled in before the workers are started.
  auto* arguments = static_cast<DIAX_THREAD_ARGUMENT*>(
      _HwxAllocateMemory(count * sizeof(DIAX_THREAD_ARGUMENT), __FILE__, __LINE__));
  // The node holds the contexts and the caller gets the arguments; both are given back together
  // through _DiaxFreeThreadContexts. The node should hold no earlier contexts at this point, since
  // its pointer is overwritten.
  node->ThreadContexts = static_cast<DIAX_THREAD_CONTEXT*>(
      _HwxAllocateMemory(count * sizeof(DIAX_THREAD_CONTEXT), __FILE__, __LINE__));
  bool complete = arguments != nullptr && node->ThreadContexts != nullptr;
  // Stops at the first context that cannot be filled. The whole set is then freed, so the caller
  // gets either a complete set or null.
  for (UINT32 index = 0; complete && index < count; ++index)
    complete = FillContext(node, node->ThreadContexts[index]);
  if (complete) return arguments;
  _DiaxFreeThreadContexts(node, arguments, count);
  return nullptr;
}

// The count must be the one used for the allocation: a smaller one would leave buffers unfreed, a
// larger one would run past the end of the array.
void _DiaxFreeThreadContexts(DIAX_ADAPTER_NODE* node, DIAX_THREAD_ARGUMENT* arguments,
                             UINT32 count) {
  if (node == nullptr) return;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Freeing thread contexts\n");
  // The buffers go first, because the only pointers to them are in the array that is freed next.
  if (node->ThreadContexts != nullptr)
    for (UINT32 index = 0; index < count; ++index) FreeContext(node->ThreadContexts[index]);
  _HwxFreeMemory(node->ThreadContexts, __FILE__, __LINE__);
  // The per-queue worker tests this pointer before it starts, so null keeps it from using freed
  // contexts.
  node->ThreadContexts = nullptr;
  _HwxFreeMemory(arguments, __FILE__, __LINE__);
}

// Success means only that the workers were run and waited for. A worker's own failure is in the
// Result of its argument, which the caller has to read.
HWX_STATUS _DiaxCreateAndWaitForThreads(HWX_THREAD_FUNCTION worker, DIAX_THREAD_ARGUMENT* arguments,
                                        UINT32 count) {
  if (worker == nullptr || arguments == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Creating %d threads\n", count);
  for (UINT32 index = 0; index < count; ++index)
    HwxCreateThread(worker, &arguments[index], &arguments[index].Thread);
  DIAX_ADAPTER_NODE* node = count != 0 ? arguments[0].Node : nullptr;
  for (UINT32 index = 0; index < count; ++index) {
    do {
      // The delay comes before the first look, so a worker that has already ended still costs one
      // poll: 4 workers take at least 200 milliseconds. The statistics are refreshed in the waits
      // for indexes 2 and 3, then once more after the loop.
      HwxDelayMilliseconds(kQueueWorkerPollMilliseconds);
      if (index >= 2) _DiaxUpdateThreadTxrxStats(node, count);
    } while (HwxIsThreadRunning(&arguments[index].Thread));
  }
  // Gives the final totals, and is the only update when there were fewer than three workers.
  _DiaxUpdateThreadTxrxStats(node, count);
  return HWX_STATUS_SUCCESS;
}

namespace {

bool InLoopback(const DIAX_ADAPTER_NODE* node) {
  HWX_LINK_STATE state{};
  // The state is copied out and not read through a cast pointer, so the alignment of LinkState
  // does not matter.
  std::memcpy(&state, node->LinkState, sizeof(state));
  // Both ends belong to the range, so the loopback modes must be numbered without a gap holding
  // some other mode.
  return state.LoopbackMode >= HWX_LOOPBACK_MODE_MAC &&
         state.LoopbackMode <= HWX_LOOPBACK_MODE_EXTERNAL;
}

// The builder works on the node's packet description: a worker builds with
// its own copy, put in its place for the build.
class OwnPacketInfo {
 public:
  // The exchange is visible to everything that uses this node, not just to this worker, until the
  // destructor runs. It therefore depends on the workers running one after the other; overlapping
  // builds would see each other's description.
  OwnPacketInfo(DIAX_ADAPTER_NODE* node, DIAX_PACKET_INFO* own)
      : node_(node), kept_(node->PacketInfo) {
    node_->PacketInfo = own;
  }
  // Runs however the build is left, so the node does not keep pointing to a copy that is freed
  // with the contexts.
  ~OwnPacketInfo() { node_->PacketInfo = kept_; }
  // A copy would put the old pointer back a second time, perhaps over a later exchange.
  OwnPacketInfo(const OwnPacketInfo&) = delete;
  OwnPacketInfo& operator=(const OwnPacketInfo&) = delete;

 private:
  DIAX_ADAPTER_NODE* node_;
  DIAX_PACKET_INFO* kept_;
};

// One per-queue worker's lock-step run.
class QueueWorker {
 public:
  // Reaches through the node to its contexts at once, so both must exist;
  // _DiaxGenericTransmitReceiveThread checks that first. The index serves as both the context's
  // place in the array and the queue number.
  explicit QueueWorker(DIAX_THREAD_ARGUMENT& argument)
      : argument_(argument),
        node_(argument.Node),
        parameters_(argument.Parameters),
        context_(node_->ThreadContexts[argument.Index]),
        queue_(argument.Index) {}

  HWX_STATUS Run();

 private:
  void ChooseAddresses();
  void BuildIfNeeded();
  HWX_STATUS Send();
  HWX_STATUS ReceiveStep();
  HWX_STATUS Judge(HWX_STATUS status) const;
  bool TargetsReached();

  DIAX_THREAD_ARGUMENT& argument_;
  // Must stay declared before context_: members are initialised in the order of declaration, and
  // the context is found through this pointer.
  DIAX_ADAPTER_NODE* node_;
  DIAX_TXRX_PARAMETERS* parameters_;
  DIAX_THREAD_CONTEXT& context_;
  UINT32 queue_;
  // Not owned: it points to the given destination, to the broadcast address or into the context.
  const UINT8* destination_ = nullptr;
  bool stampSource_ = false;  // the frames go to the given destination from our own address
  UINT32 length_ = 0;
  bool built_ = false;
  UINT32 frameIndex_ = 0;
  // Handed to the VLAN step by address in Send and read again in ReceiveStep, so a received frame
  // is judged by the flags and the VLAN id of the send just before it.
  UINT32 transmitFlags_ = 1;
  UINT32 vlanId_ = 0;
  // The context's count at the start of the run, so the send target covers only the frames of this
  // run.
  UINT64 sentAtStart_ = 0;
  bool receiveDone_ = false;
  bool sendDone_ = false;
};

// In a loopback mode the frames go to the address derived from the given
// one and this queue; otherwise to the given one, from the address derived
// from our own.
void QueueWorker::ChooseAddresses() {
  const UINT8* given = OrBroadcast(argument_.Destination);
  stampSource_ = !InLoopback(node_);
  // The derived address lands in ExpectedDestination in both modes but has two uses: in loopback
  // it is where the frames go, otherwise it is the source that BuildIfNeeded writes into them.
  // This must therefore run before the first build.
  _HwxComputeMacAddress(stampSource_ ? node_->MacAddress : given, queue_,
                        context_.ExpectedDestination);
  destination_ = stampSource_ ? given : context_.ExpectedDestination;
}

void QueueWorker::BuildIfNeeded() {
  // With none of these set, the first frame is sent again each time. With offloads on, it is built
  // anew for each send even if its content is fixed.
  if (built_ && !parameters_->GenerateRandomPacketData && !parameters_->GenerateRandomPayloadData &&
      !parameters_->GenerateRandomPacketSize && parameters_->EnableOffloads == 0)
    return;
  _DiaxSetIpSec(node_, parameters_, frameIndex_);
  _DiaxSetTuplePacket(node_, parameters_, frameIndex_);
  ++frameIndex_;
  // Lasts to the end of this method, so the node has its own description back before Send runs.
  const OwnPacketInfo own(node_, context_.PacketInfo);
  length_ = _DiaxBuildPacket(node_, parameters_, destination_, argument_.UserDataLength,
                             argument_.UserData, context_.TransmitBuffer);
  // Done after the build, which fills the same buffer; bytes 6 to 11 are then replaced by this
  // queue's address.
  if (stampSource_)
    std::memcpy(context_.TransmitBuffer + kSourceOffset, context_.ExpectedDestination, kMacBytes);
  built_ = true;
}

// The engine counts every frame sent in a threaded test in the first
// context; a frame of this worker's queue belongs to its own.
HWX_STATUS QueueWorker::Send() {
  _DiaxSetVlanTxFlag(node_, parameters_, &transmitFlags_, &vlanId_);
  DIAX_THREAD_CONTEXT& first = node_->ThreadContexts[0];
  // The difference between this count and the one after the send is this worker's alone only
  // because no other worker sends in between.
  const UINT64 firstBefore = first.PacketsSent;
  const HWX_STATUS status = _DiaxSendOnePacket(node_, parameters_, queue_, context_.TransmitBuffer,
                                               length_, &transmitFlags_);
  // If a send on queue 2 takes the first context from 10 to 11, one frame was counted: the first
  // goes back to 10 and this context gains 1. On queue 0 both are the same context and the count
  // is already in place. The move does not depend on the send's status.
  if (&first != &context_) {
    const UINT64 counted = first.PacketsSent - firstBefore;
    first.PacketsSent -= counted;
    context_.PacketsSent += counted;
  }
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "HwxTransmitDataAndConfirm on queue %d failed code %08x, %s\n", queue_,
                        status, _DiaxDescriptionOf(status));
  return status;
}

// Receives this step's frame on the queue, trying again after frames that
// are not ours or differ, up to 500 attempts.
HWX_STATUS QueueWorker::ReceiveStep() {
  const HWX_STATUS missing = _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  for (UINT32 attempt = 0; attempt < kReceiveAttempts; ++attempt) {
    UINT32 length = DIAX_FRAME_BUFFER_BYTES;
    UINT32 receiveFlags = 0;
    // Cleared so that bytes left from a longer frame cannot be taken for data of this one.
    std::memset(context_.ReceiveBuffer, 0, DIAX_FRAME_BUFFER_BYTES);
    HWX_STATUS status =
        _DiaxPollForAndReceivePacket(node_, parameters_, queue_, context_.ReceiveBuffer, &length,
                                     argument_.StopFlag, &receiveFlags);
    // A missing frame goes through the VLAN judgement as well as a received one, and the code
    // below goes by the status that returns. Other failures keep their status.
    if (status == HWX_STATUS_SUCCESS || status == missing)
      status =
          _DiaxGetVlanResult(node_, parameters_, transmitFlags_, receiveFlags, vlanId_, status);
    if (status == missing) {
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                          "_DiaxGenericTransmitReceiveThread - RxResources = 0, timed out retry "
                          "%d of %d\n",
                          attempt, kReceiveAttempts);
      // A time-out on the first attempt means that no frame came, so nothing was corrupted. On a
      // later attempt, frames came but none was accepted, which counts as one verify error: two
      // differing frames and then a time-out leave a net increase of 1, since their own errors
      // were taken back.
      if (attempt == 0) {
        HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                            "Expected packet is not received. No data corruption occurred, but "
                            "packet is missing\n");
        return missing;
      }
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                          "Incrementing packet validation error count\n");
      ++node_->DiagsStats.DataVerifyErrors;
      return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
    }
    // The transmit buffer still holds this step's frame, because nothing is built until
    // ReceiveStep returns. Without verification the first frame received is accepted uncompared.
    const bool differs =
        status == HWX_STATUS_SUCCESS && parameters_->VerifyReceiveData == 1 &&
        !_DiaxFastCheckPacketData(node_, context_.ReceiveBuffer, length, context_.TransmitBuffer,
                                  length_, parameters_->PacketVerifyPercentage);
    // A failed validation reported by the receive itself is tried again like a differing frame;
    // other failures, a failed VLAN check among them, end the step here.
    if (status != HWX_STATUS_SUCCESS && status != _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION))
      return status;
    if (status == HWX_STATUS_SUCCESS && !differs) return status;
    // Refused: not ours, or not the frame sent. Its comparison error is
    // taken back; the next frame waiting may be the one.
    if (differs) --node_->DiagsStats.DataVerifyErrors;
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Corrupted packet #%d or it wasnt ours we sent, MyPacket = %d\n",
                        static_cast<UINT32>(context_.PacketsReceived), 1);
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Status = %x.\n", status);
  }
  return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
}

// The step's outcome as the test's: 0 to go on, else the status that ends
// it.
HWX_STATUS QueueWorker::Judge(HWX_STATUS status) const {
  // ContinueOnMissingPacket covers lost frames and ContinueAfterVerifyError covers wrong ones;
  // neither switch stands in for the other.
  if (status == _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED)) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Expected packet not received, total rx packets so far: %d\n",
                        static_cast<UINT32>(context_.PacketsReceived));
    return parameters_->ContinueOnMissingPacket == 1 ? HWX_STATUS_SUCCESS : status;
  }
  if (status == _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION) ||
      status == _DiaxMakeCode(DIAX_PACKET_FAILED_VLAN_VALIDATION)) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Breaking due to corrupted packet\n");
    return Tolerated(parameters_) ? HWX_STATUS_SUCCESS : status;
  }
  // Success passes through, and a failure of another kind ends the test whatever the two switches
  // say.
  return status;
}

// Both 0 and the unlimited mark mean that there is no target.
bool IsTarget(UINT64 packets) { return packets != 0 && !IsUnlimited(packets); }

bool QueueWorker::TargetsReached() {
  if (IsTarget(parameters_->PacketsToReceive) &&
      context_.PacketsReceived >= parameters_->PacketsToReceive)
    receiveDone_ = true;
  if (IsTarget(parameters_->PacketsToSend) &&
      context_.PacketsSent - sentAtStart_ >= parameters_->PacketsToSend)
    sendDone_ = true;
  // The marks stay set once reached, so the targets may fall in different steps: with 10 to send
  // and 5 to receive, the fifth received frame sets one mark and the tenth sent frame ends the
  // run. Without a send target sendDone_ stays false, and the run lasts until the stop flag or a
  // failing step.
  return receiveDone_ && sendDone_;
}

HWX_STATUS QueueWorker::Run() {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Starting Thread.  Context ptr => %p\n",
                      static_cast<void*>(&context_));
  ChooseAddresses();
  // The worker's queue, made current both ways, is ready to run.
  HwxSetCurrentTxQueue(node_->AdapterHandle, queue_);
  HwxSetCurrentRxQueue(node_->AdapterHandle, queue_);
  sentAtStart_ = context_.PacketsSent;
  // A missing receive target counts as already reached, so the send target alone can end the run.
  receiveDone_ = !IsTarget(parameters_->PacketsToReceive);
  // This is what gets returned when the stop flag is already set and not one step runs.
  HWX_STATUS status = _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  while (!Stopped(argument_.StopFlag)) {
    // A stop set by this callback is seen by the loop only after the step that follows, though the
    // receive poll is given the flag as well.
    if (queue_ == 0) _DiaxDetermineAndRunTxRxCallback(node_);
    BuildIfNeeded();
    status = Send();
    // Handled before the receive step, which would otherwise wait for a frame that was never
    // confirmed as sent.
    if (status == HWX_STATUS_TRANSMIT_TIMEOUT)
      return DiaxTransmitWatch::NoFrameLeft("_DiaxGenericTransmitReceiveThread",
                                            kConfirmMilliseconds);
    if (status != HWX_STATUS_SUCCESS) return status;
    status = ReceiveStep();
    if (Judge(status) != HWX_STATUS_SUCCESS) return status;
    if (TargetsReached()) break;
  }
  return status;
}

}  // namespace

void _DiaxGenericTransmitReceiveThread(void* argument) {
  auto* worker = static_cast<DIAX_THREAD_ARGUMENT*>(argument);
  // The constructor and Run use these pointers without checking them. When one is missing the
  // worker ends and leaves Result as the caller set it.
  if (worker == nullptr || worker->Node == nullptr || worker->Parameters == nullptr ||
      worker->StopFlag == nullptr || worker->Node->ThreadContexts == nullptr)
    return;
  worker->Result = QueueWorker(*worker).Run();
}
