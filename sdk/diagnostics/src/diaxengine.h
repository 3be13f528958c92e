// The traffic engine that every transmit and receive test runs on: readying
// the adapter, choosing queues, sending one test frame, waiting for and
// recognising received frames, comparing them with the frame sent, counting
// everything in the node's DIAX_DIAGS_STATS, the link wait, the periodic
// callback, the wire speed, the plain transmit and receive loops, the
// dispatchers of five function-table slots, the payload CRC check and the
// per-frame helpers (security association, VLAN tag, offload path), and the
// lock-step tests that run on them.
//
// The engine runs on one thread. Stop flags are the caller's; the value 1
// ends every loop at its next test.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// ---------------------------------------------------------------------------
// Preparation, link and queues (diaxengine.cpp).

// Readies the adapter for a test: shuffles the random table when the block
// asks for random data; a reset (or a start, or neither, as the block's
// DontResetAdapter and DontStartAdapter ask; a reset without a block); a
// link reset with the settings; the block's offload mode; a fresh cached
// link state; with enableUnits the transmit and receive units; K1 off on
// the MAC type that has it when DisableK1 asks. TRUE when the offload mode
// could not be set.
BOOLEAN _DiaxStartAdapterForTest(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 HWX_LINK_SETTINGS* settings, BOOLEAN enableUnits);
// Sets the current transmit (transmit 1) or receive queue from the block;
// -1 takes the next queue of the process-wide round robin (the receive side
// only enabled queues, keeping the current one when none is enabled).
void _DiaxSetTxRxQueue(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8 transmit);

// Refreshes the node's cached link state; TRUE when the link is up, or when
// the adapter loops back internally (every loopback mode but none and
// external).
BOOLEAN _DiaxCheckForValidLinkState(DIAX_ADAPTER_NODE* node);
// Waits for a valid link: the family's own wait (slot 81) when it has one;
// with ignoreLinkStatus a fixed 6 s; else a check every 100 ms (running the
// periodic callback) for up to milliseconds (0: 20,000) and 1 s more once
// the link is valid. FALSE at the deadline or when the stop flag is 1.
BOOLEAN _DiaxPollForValidLinkState(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                   UINT32 milliseconds, BOOLEAN ignoreLinkStatus);
// Resets the link with the settings, or without them into the node's
// preferred loopback mode (0xC86A0003 when it has none). "Adapter has no
// link" counts as success.
HWX_STATUS _DiaxSetPreferredLoopbackMode(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings);

// ---------------------------------------------------------------------------
// The bound of every sending loop.

// Watches a sending loop's count of frames the card took: once it has not
// grown for the engine's transmit time-out (the 500 ms a confirmed frame
// gets, longer by the block's pacing), Stalled traces "<loop>: Quitting
// because no frame left for %d ms.\n" and answers TRUE; the loop ends with
// the transmit failure (DIAX_TRANSMIT_FAILURE). While nothing leaves, each look waits
// 100 us first, so a queue that never moves ends the loop after a bounded
// number of looks.
class DiaxTransmitWatch {
 public:
  DiaxTransmitWatch(const DIAX_TXRX_PARAMETERS* parameters, UINT64 sent);
  bool Stalled(UINT64 sent, const CHAR* loop);
  // The trace of a loop in which no frame left for the milliseconds, and
  // the transmit failure it ends with.
  static HWX_STATUS NoFrameLeft(const CHAR* loop, UINT32 milliseconds);

 private:
  UINT64 Sent;
  UINT64 Since;           // time stamp at which Sent was last seen to grow
  UINT32 Milliseconds;    // the time-out
};

// ---------------------------------------------------------------------------
// One frame each way.

// Sends one frame on the queue (the block's descriptor path when it is on;
// the length rounded to 128 bytes on the MAC types that need it) with the
// TransmitFlags word (1 when none is given); on success counts it, moves to
// the next transmit queue in threaded tests and paces. The transmit call's
// status; nothing is counted on a failure.
HWX_STATUS _DiaxSendOnePacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                              UINT32 queue, UINT8* packet, UINT32 length, UINT32* transmitFlags);
// The frames waiting on the queue, polled every 5 us for up to milliseconds
// (running the periodic callback on queue 0); 0 at the time-out.
UINT32 _DiaxPollForPendingRxResource(DIAX_ADAPTER_NODE* node, UINT32 queue, UINT32 milliseconds);
// Waits up to 200 ms for a frame on the queue and takes frames until one is
// ours (counted; 0). *length is the buffer's capacity on entry and the
// frame's length on return; every attempt is offered the whole capacity.
// DIAX_EXPECTED_PACKET_NOT_RECEIVED when nothing came or a receive failed,
// DIAX_PACKET_FAILED_VALIDATION when only foreign frames came. The stop flag
// is not consulted.
HWX_STATUS _DiaxPollForAndReceivePacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                        UINT32 queue, UINT8* buffer, UINT32* length,
                                        DIAX_STOP_FLAG* stopFlag, UINT32* receiveFlags);
// 1 when the frame is ours on the queue (our address, the queue's thread
// context's destination, broadcast when accepted, the adapter's filters),
// restricted to the expected source when the block asks; 0 when not; other
// answers of the adapter's address check are handed up.
UINT8 _DiaxIsPacketMyPacketOnQueue(DIAX_ADAPTER_NODE* node, const UINT8* packet,
                                   DIAX_TXRX_PARAMETERS* parameters, UINT32 queue);
UINT8 _DiaxIsPacketMyPacket(DIAX_ADAPTER_NODE* node, const UINT8* packet,
                            DIAX_TXRX_PARAMETERS* parameters);

// ---------------------------------------------------------------------------
// Validation, comparison and counting.

// Counts a received frame and validates it: the payload against the
// expected frame when VerifyReceiveData asks and one is given, then the
// payload CRC when VerifyPacketDataCrc asks. 1 good, else 0.
UINT8 _DiaxValidatePacketAndIncrementStats(DIAX_ADAPTER_NODE* node,
                                           DIAX_TXRX_PARAMETERS* parameters, const UINT8* received,
                                           UINT32 receivedLength, const UINT8* expected,
                                           UINT32 expectedLength);
// Every byte from offset 44 (the packet format is not looked at).
UINT8 _DiaxCheckPacketData(DIAX_ADAPTER_NODE* node, UINT64 packetFormat, const UINT8* received,
                           UINT32 receivedLength, const UINT8* expected, UINT32 expectedLength);
// Compares the smaller length's bytes from offset 44 (WithHeader: 0), every
// (100 / percentage)th byte for a percentage of 1..100, else every byte
// (StartingAt: every byte from start). The first difference counts a
// DataVerifyErrors and stores both frames in the node's CorruptedPacketData;
// no difference counts a DataVerifySuccesses and clears IsStored.
BOOLEAN _DiaxFastCheckPacketData(DIAX_ADAPTER_NODE* node, const UINT8* received,
                                 UINT32 receivedLength, const UINT8* expected,
                                 UINT32 expectedLength, UINT32 percentage);
BOOLEAN _DiaxFastCheckPacketDataWithHeader(DIAX_ADAPTER_NODE* node, const UINT8* received,
                                           UINT32 receivedLength, const UINT8* expected,
                                           UINT32 expectedLength, UINT32 percentage);
BOOLEAN _DiaxFastCheckPacketDataStartingAt(DIAX_ADAPTER_NODE* node, const UINT8* received,
                                           UINT32 receivedLength, const UINT8* expected,
                                           UINT32 expectedLength, UINT32 start);
// TRUE when bytes 14-35 are four zero bytes and "ADAPTER DIAGNOSTIC".
BOOLEAN _DiaxPacketHasDiagnosticSignature(const UINT8* packet);
// Checks the CRC in bytes 44-47 (most significant byte first) of a received
// test frame of packet type 2 or above against the CRC-32 of its
// receivedLength bytes with those four taken as zero, counting the result;
// types 0 and 1 pass uncounted. 1 passed, 0 failed.
UINT8 _DiaxCheckPacketDataCrc(DIAX_ADAPTER_NODE* node, UINT64 packetFormat, const UINT8* received,
                              UINT32 receivedLength, const DIAX_NORMAL_PACKET_HEADER* header);

// Counts a sent frame (the family's slot 5 first when UseDiaxHardwareStats
// asks); 0 or the slot's answer.
HWX_STATUS _DiaxUpdateTxStats(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters);
// The node's PacketsSent and PacketsReceived become the sums of the first
// count thread contexts'.
void _DiaxUpdateThreadTxrxStats(DIAX_ADAPTER_NODE* node, UINT32 count);
// Runs the registered periodic callback when its interval has passed.
void _DiaxDetermineAndRunTxRxCallback(DIAX_ADAPTER_NODE* node);
// The wire rates since the previous computation, from the family's byte
// totals (slots 76 and 77) and the time-stamp counter; 0.
HWX_STATUS _DiaxCalculateCurrentWireSpeed(DIAX_ADAPTER_NODE* node);
// Slot 75 of every family: the wire rates; the caller's value is not used.
HWX_STATUS _DiaxWireSpeedSlot(DIAX_ADAPTER_NODE* node, void* value);
// Whether the adapter's flash information names a flash: the families list
// the flash test then.
bool _DiaxAdapterHasFlash(HWX_ADAPTER_HANDLE handle);

// ---------------------------------------------------------------------------
// The plain loops.

// Sends PacketsToSend frames (0xFFFFFFFF: until the stop flag) once the link
// is valid; HWX_STATUS_NO_LINK without link, else 0 (failed sends are logged).
HWX_STATUS _DiaxTransmit(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                         UINT8* destination, UINT16 userDataLength, void* userData,
                         DIAX_STOP_FLAG* stopFlag);
// Receives and validates frames until the stop flag; HWX_STATUS_NO_LINK without
// link, DIAX_PACKET_FAILED_VALIDATION at a failed validation that the block does not tolerate.
HWX_STATUS _DiaxReceive(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                        UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// Dispatchers of the family's slots: 1 for a NULL node (or a NULL argument
// named below), HWX_STATUS_NOT_IMPLEMENTED for an empty slot, else the slot's answer.

HWX_STATUS _DiaxLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                         HWX_LINK_SETTINGS* settings, UINT32 userDataLength, void* userData,
                         DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxTransmitAndReceive(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                   UINT8* destination, UINT32 userDataLength, void* userData,
                                   DIAX_STOP_FLAG* stopFlag);
HWX_STATUS _DiaxSetupExternalLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                      DIAX_TXRX_PARAMETERS* parameters);
// Also 1 for a NULL second node or stop flag.
HWX_STATUS _DiaxTestIovMailbox(DIAX_ADAPTER_NODE* node, DIAX_ADAPTER_NODE* virtualFunction,
                               DIAX_STOP_FLAG* stopFlag);
// Zeroes *settings first; also 1 for a NULL record.
HWX_STATUS _DiaxGetDefaultLinkSettings(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings);

// ---------------------------------------------------------------------------
// Per-frame helpers (diaxengine_frame.cpp).

// Makes association (frameIndex modulo the associations in use) current on
// an adapter in IPsec offload mode, and with IPsec in EnableOffloads sets
// the block's packet type to 33. 0.
HWX_STATUS _DiaxSetIpSec(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                         UINT32 frameIndex);
// VLAN ids run 0..4095.
constexpr UINT32 DIAX_VLAN_ID_COUNT = 4096;
// The TransmitFlags word that tags a frame with the VLAN id: the
// insert-tag bit added to the word's low half, the id in bits 16-31.
UINT32 _DiaxVlanTransmitFlags(UINT32 transmitFlags, UINT32 vlanId);
// With VLAN filtering or stripping on, moves *vlanId to the next id to send
// and puts it, with the insert-tag bit, into *transmitFlags. 0.
HWX_STATUS _DiaxSetVlanTxFlag(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                              UINT32* transmitFlags, UINT32* vlanId);
// Judges a frame's receive status against the VLAN set-up: DIAX_PACKET_FAILED_VLAN_VALIDATION for a
// frame of a disabled id or with the wrong stripped tag, 0 for a disabled
// id's frame that did not come, else status.
HWX_STATUS _DiaxGetVlanResult(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                              UINT32 sentFlags, UINT32 receivedFlags, UINT32 vlanId,
                              HWX_STATUS status);
// TRUE when VerifyReceiveData is on and the adapter's offload mode has a
// transmit checksum or segmentation offload.
BOOLEAN _DiaxCheckIfTxOffloadIsRequired(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters);

// ---------------------------------------------------------------------------
// Lock-step tests (diaxengine_lockstep.cpp): one test frame out, the same
// frame back and checked, then the next, until the block's targets are
// reached, the stop flag is 1 or a frame is missing
// (DIAX_EXPECTED_PACKET_NOT_RECEIVED) or corrupt (DIAX_PACKET_FAILED_VALIDATION,
// DIAX_PACKET_FAILED_VLAN_VALIDATION) and the block does not let that pass. A
// NULL destination means broadcast. 1 for a NULL node, HWX_STATUS_NO_LINK
// without link; otherwise 0 when the last frame came back good, else the last
// status.

// The family's slot 37: hands the call to the transmit-offload variant when
// the adapter's transmit offloads change the frames, to the burst variant
// when BytesPerTransmit is set.
HWX_STATUS _DiaxGenericTestTransmitAndReceiveLockStep(DIAX_ADAPTER_NODE* node,
                                                      DIAX_TXRX_PARAMETERS* parameters,
                                                      UINT8* destination, UINT16 userDataLength,
                                                      void* userData, DIAX_STOP_FLAG* stopFlag);
// Bursts of copies that carry BytesPerTransmit bytes, received from queue 0.
HWX_STATUS _DiaxGenericTestTransmitAndReceiveLockStepEx(DIAX_ADAPTER_NODE* node,
                                                        DIAX_TXRX_PARAMETERS* parameters,
                                                        UINT8* destination, UINT16 userDataLength,
                                                        void* userData, DIAX_STOP_FLAG* stopFlag);
// The lines a lock-step test opens and closes with: its entry line, its
// closing line, the form of the sent count's line, and whether the closing
// lines show DataVerifySuccesses.
struct DIAX_LOCKSTEP_LINES {
  const CHAR* EntryLine;
  const CHAR* ClosingLine;
  const CHAR* SentLine;
  BOOLEAN ReportsSuccesses;
};
// The entry line and the explanation of lock-step (the comparison's line
// when VerifyReceiveData is on).
void _DiaxTraceLockStepStart(const DIAX_LOCKSTEP_LINES& lines,
                             const DIAX_TXRX_PARAMETERS* parameters);
// The lines of a refused frame that may be a foreign one: the count of
// frames received so far and the status of the refusal.
void _DiaxTraceRefusedFrame(UINT64 packetsReceived, HWX_STATUS status);
// The closing line, the node's counts against the block's and the result.
void _DiaxTraceLockStepFinish(const DIAX_LOCKSTEP_LINES& lines, const DIAX_ADAPTER_NODE* node,
                              const DIAX_TXRX_PARAMETERS* parameters, HWX_STATUS status);
// Offload-built frames compared with what the hardware made of them (segment
// by segment under segmentation); HWX_STATUS_NOT_ENOUGH_SPACE when its buffers cannot be had.
HWX_STATUS _DiaxGenericTestTransmitAndReceiveLockStepWithTxOffload(
    DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8* destination,
    UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag);
// A foreign frame in place of the test frame passes (the manageability unit
// may send one).
HWX_STATUS _DiaxGenericTestTransmitAndReceiveLockStepWithMngTolerance(
    DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8* destination,
    UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag);

// ---------------------------------------------------------------------------
// Streaming transmit and receive (diaxengine_stream.cpp): the sender keeps
// the transmit queue busy and received frames are taken as they come. With
// Threads of 2 or more the work is split into a transmit and a receive
// worker, which the platform runs one after the other, each to its end.

// The entry line and the explanation of a same-packet body (mask 0x18).
void _DiaxTraceSamePacket(const CHAR* entryLine);

// Slot 1: loads the transmit ring with one fixed frame (payload pattern 2: a
// ring of random frames) and lets the card send it over and over, taking and
// validating what comes back; frames that cannot stay fixed (random sizes,
// pattern 1, descriptor types or paths, offloads) go packet by packet. 0
// (DIAX_EXPECTED_PACKET_NOT_RECEIVED when VerifyReceiveData asks and nothing
// came back), HWX_STATUS_NO_LINK without link (0 when the stop flag is already
// 1), HWX_STATUS_NOT_ENOUGH_SPACE without memory, DIAX_SENDER_TEST_FAILED when
// the card refuses the ring, DIAX_PACKET_FAILED_VALIDATION at a failed validation the block does
// not tolerate.
HWX_STATUS _DiaxGenericTransmitAndReceiveSamePacket(DIAX_ADAPTER_NODE* node,
                                                    DIAX_TXRX_PARAMETERS* parameters,
                                                    UINT8* destination, UINT16 userDataLength,
                                                    void* userData, DIAX_STOP_FLAG* stopFlag);
// Slot 1 of the 10/100 family: builds and sends frame by frame, taking one
// received frame after each. 0, HWX_STATUS_NO_LINK without link, DIAX_PACKET_FAILED_VALIDATION at a
// failed validation the block does not tolerate.
HWX_STATUS _DiaxGenericTransmitAndReceive(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                          UINT8* destination, UINT16 userDataLength, void* userData,
                                          DIAX_STOP_FLAG* stopFlag);
// Slot 2: the preloaded ring, transmit only. 0, HWX_STATUS_NO_LINK without link,
// DIAX_TRANSMIT_FAILURE when a ring transmit fails.
HWX_STATUS _DiaxGenericTransmitSamePacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                          UINT8* destination, UINT16 userDataLength, void* userData,
                                          DIAX_STOP_FLAG* stopFlag);

// The transmit worker's argument (zeroed before use).
struct DIAX_TRANSMIT_THREAD_ARGUMENT {
  DIAX_ADAPTER_NODE* Node;
  DIAX_TXRX_PARAMETERS* Parameters;
  UINT64 Remaining;  // frames still to send (starts at PacketsToSend)
  UINT32 LoadCount;  // frames per ring load (the same-packet worker)
  UINT8* Packet;     // the transmit buffer
  DIAX_STOP_FLAG* StopFlag;
  UINT8* Destination;
  UINT16 UserDataLength;
  void* UserData;
  HWX_STATUS Result;  // written by the worker
};
// The receive worker's argument (zeroed before use).
struct DIAX_RECEIVE_THREAD_ARGUMENT {
  DIAX_ADAPTER_NODE* Node;
  DIAX_TXRX_PARAMETERS* Parameters;
  UINT8* ExpectedPacket;  // NULL when VerifyReceiveData is off
  UINT32 ExpectedLength;
  UINT8* ReceiveBuffer;
  DIAX_STOP_FLAG* StopFlag;
  HWX_STATUS Result;  // written by the worker
};

// Workers (HWX_THREAD_FUNCTION bodies; the result goes into the argument).
// Builds and sends frame by frame until PacketsSent reaches PacketsToSend or
// the stop flag; the result is the last send's status.
void _DiaxGenericTransmitThread(void* argument);
// Sends the loaded ring, LoadCount frames at a time, until PacketsSent
// reaches PacketsToSend or the stop flag; the result is 0.
void _DiaxGenericTransmitSamePacketThread(void* argument);
// Takes and (with VerifyReceiveData) validates every frame waiting, and ends
// once none is waiting and the stop flag is 1. 0; DIAX_PACKET_FAILED_VALIDATION at a failed
// validation the block does not tolerate; DIAX_EXPECTED_PACKET_NOT_RECEIVED when VerifyReceiveData
// asks and no frame came.
void _DiaxGenericReceiveThread(void* argument);

// The per-queue worker scheme: one lock-step worker per queue, each with its
// thread context on the node.

// Allocates count worker arguments and hangs count thread contexts (with
// their buffers and packet-description copies) on the node; the lock is
// initialised in every case. NULL, with everything freed, when memory is
// short.
DIAX_THREAD_ARGUMENT* _DiaxAllocateAndInitializeThreadContexts(DIAX_ADAPTER_NODE* node,
                                                               HWX_SPIN_LOCK* lock, UINT32 count);
// Frees the count contexts of the node (ThreadContexts becomes NULL) and the
// argument array when given.
void _DiaxFreeThreadContexts(DIAX_ADAPTER_NODE* node, DIAX_THREAD_ARGUMENT* arguments,
                             UINT32 count);
// Starts the worker with each argument and waits for each in turn; the
// thread counters are folded into the node (after each poll from the third
// worker on, and once at the end). 0.
HWX_STATUS _DiaxCreateAndWaitForThreads(HWX_THREAD_FUNCTION worker, DIAX_THREAD_ARGUMENT* arguments,
                                        UINT32 count);
// The per-queue worker (a DIAX_THREAD_ARGUMENT): lock-step traffic on the
// queue of its index, counted in that queue's context; the result is its
// last status.
void _DiaxGenericTransmitReceiveThread(void* argument);

// ---------------------------------------------------------------------------
// The simple traffic tests of the families' tables (diaxengine_simple.cpp).
// A NULL node answers 1.

// Slot 26: transmit only, on the preloaded ring when the frames can stay
// fixed (payload pattern 2 always), else frame by frame; HWX_STATUS_NOT_IMPLEMENTED when the
// ring is wanted and slot 2 is empty.
HWX_STATUS _DiaxGenericTestTransmit(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    HWX_LINK_SETTINGS* settings, UINT8* destination,
                                    UINT16 userDataLength, void* userData,
                                    DIAX_STOP_FLAG* stopFlag);
// Slot 28: receives and validates until the stop flag.
HWX_STATUS _DiaxGenericTestReceive(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                   HWX_LINK_SETTINGS* settings, UINT16 userDataLength,
                                   void* userData, DIAX_STOP_FLAG* stopFlag);
// Slot 31: slot 1 to the destination (NULL: broadcast).
HWX_STATUS _DiaxGenericTestTransmitAndReceive(DIAX_ADAPTER_NODE* node,
                                              DIAX_TXRX_PARAMETERS* parameters,
                                              HWX_LINK_SETTINGS* settings, UINT8* destination,
                                              UINT16 userDataLength, void* userData,
                                              DIAX_STOP_FLAG* stopFlag);
// Slot 38: 802.3 frames of random sizes with incrementing payload bytes to
// broadcast (written into destination), each received and compared with the
// reference bytes; 0 when stopped after a good receive, DIAX_EXPECTED_PACKET_NOT_RECEIVED after a
// step without a frame, 1 without start or link, HWX_STATUS_NOT_ENOUGH_SPACE without memory.
HWX_STATUS _DiaxGenericTestTransmitAndReceiveIncPayload(DIAX_ADAPTER_NODE* node,
                                                        DIAX_TXRX_PARAMETERS* parameters,
                                                        UINT8* destination,
                                                        DIAX_STOP_FLAG* stopFlag);
// Slot 27: loads PacketsToSend blast frames (payload pattern 3: from the
// blast file named) and runs slot 3 over every transmit queue. 1 for a
// PacketSize outside the packet type's header size..16,384 or without
// memory; HWX_STATUS_NOT_IMPLEMENTED when slot 3 is empty.
HWX_STATUS _DiaxGenericTestBlastTransmit(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                         HWX_LINK_SETTINGS* settings, UINT8* destination,
                                         const CHAR* blastFileName, DIAX_STOP_FLAG* stopFlag);
// Slot 3: blasts the preloaded rings of every transmit queue until the stop
// flag, counting PacketsSent. 0; HWX_STATUS_NO_LINK without link.
HWX_STATUS _DiaxCustomBlastTransmit(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                    UINT8* destination, DIAX_STOP_FLAG* stopFlag);
// Receives on every receive queue marked in use until the stop flag,
// counting each queue's frames in the node's RxQueueStats, then frees the
// receive resources and makes queue 0 current both ways. The status of the
// last receive; HWX_STATUS_NO_LINK without link.
HWX_STATUS _DiaxGenericMultiQueueReceive(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag);
