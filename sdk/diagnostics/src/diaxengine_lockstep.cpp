// The lock-step transmit and receive tests: one test frame (or one burst of
// copies) out, the same frame back, checked, and only then the next. Four
// variants share one frame: the entry (with VLAN tags, security
// associations and tuple filters), the burst, the transmit-offload variant
// that compares against the frames the hardware finished, and the variant
// that tolerates foreign (manageability) frames.
#include <cstring>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxengine.h"
#include "diaxhlpr.h"
#include "diaxpacket_builder.h"
#include "diaxpacket_offload.h"
#include "diaxpacket_segments.h"
#include "hwxdiax_i.h"

namespace {

constexpr UINT32 kReceiveAttempts = 500;
constexpr UINT32 kReceiveWaitMilliseconds = 200;
constexpr UINT32 kConfirmMilliseconds = 500;
constexpr const CHAR* kLockStepLoop = "_DiaxGenericTestTransmitAndReceiveLockStep";
constexpr UINT32 kDefaultPacingMicroseconds = 2;
// The transmit-offload variant goes on after this many missing frames when
// the block lets missing frames pass; the next one ends it.
constexpr UINT32 kMissingFramesTolerated = 10;
// ReceiveFlags bit 1: the descriptor write-back shows a CRC error.
constexpr UINT32 kReceiveFlagCrcError = 0x2;
// TransmitFlags bit 1: more copies of the burst follow.
constexpr UINT32 kTransmitFlagMoreFollow = 0x2;
// The expected segments of a segmented frame: room for this many, grown
// when a frame's segments need more.
constexpr UINT32 kSegmentBufferBytes = 18252;
constexpr UINT32 kMaxSegments = 32;

constexpr UINT32 kTrace = DIAX_DEBUG_MASK_TEST;
constexpr UINT32 kFailure = DIAX_DEBUG_MASK_TEST_FAILURE;

using Buffer = DiaxLibraryPtr<UINT8>;

// A packet count of the block that sets a target (0 and 0xFFFFFFFF do not).
bool IsTarget(UINT64 count) { return count != 0 && count != DIAX_UNLIMITED_PACKETS; }

bool RandomFrames(const DIAX_TXRX_PARAMETERS& parameters) {
  return parameters.GenerateRandomPacketData || parameters.GenerateRandomPayloadData ||
         parameters.GenerateRandomPacketSize;
}

bool IsCorrupt(HWX_STATUS status) {
  return status == DIAX_PACKET_FAILED_VALIDATION || status == DIAX_PACKET_FAILED_VLAN_VALIDATION;
}

// One lock-step test's state.
struct LockStep {
  LockStep(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8* destination,
           UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag)
      : Node(node),
        Parameters(parameters),
        Destination(destination),
        UserDataLength(userDataLength),
        UserData(userData),
        StopFlag(stopFlag) {}

  DIAX_ADAPTER_NODE* Node;
  DIAX_TXRX_PARAMETERS* Parameters;
  UINT8* Destination;
  UINT16 UserDataLength;
  void* UserData;
  DIAX_STOP_FLAG* StopFlag;

  Buffer Transmit;
  Buffer Receive;
  UINT32 Length = 0;  // of the built frame
  bool Built = false;
  UINT32 IpSecIndex = 0;
  UINT32 TupleIndex = 0;
  UINT32 TransmitFlags = 1;
  UINT32 ReceiveFlags = 0;
  UINT32 VlanId = 0;
  UINT64 SentAtStart = 0;
  // The transmit-offload variant's expected frame (its checksums as the
  // hardware finishes them) or expected segments.
  UINT8* Expected = nullptr;
  Buffer Segments;
  UINT32 SegmentBytes = 0;  // the room in Segments
  Buffer SegmentLengthTable;
  UINT32 SegmentRoom = 0;  // the entries in SegmentLengthTable
  UINT32 SegmentCount = 0;
  UINT32 MissingFrames = 0;
  // The last check of a frame counted a DataVerifyErrors.
  bool CountedCompareError = false;

  HWX_ADAPTER_HANDLE Handle() const { return Node->AdapterHandle; }
  DIAX_DIAGS_STATS& Stats() const { return Node->DiagsStats; }
  UINT32* SegmentLengths() const { return reinterpret_cast<UINT32*>(SegmentLengthTable.get()); }
};

// Room for count segments of bytes in all, the buffers grown when they are
// smaller; false when memory is short.
bool MakeRoomForSegments(LockStep& run, UINT32 count, UINT32 bytes) {
  if (count > run.SegmentRoom) {
    run.SegmentLengthTable = _DiaxAllocateBuffer(count * sizeof(UINT32));
    run.SegmentRoom = run.SegmentLengthTable != nullptr ? count : 0;
  }
  if (bytes > run.SegmentBytes) {
    run.Segments = _DiaxAllocateBuffer(bytes);
    run.SegmentBytes = run.Segments != nullptr ? bytes : 0;
  }
  return count <= run.SegmentRoom && bytes <= run.SegmentBytes;
}

// ---------------------------------------------------------------------------
// Checking a received frame.

// The frame against the one expected from offset 44 (WithHeader: 0), then
// its payload CRC when the block asks.
using CompareRoutine = BOOLEAN (*)(DIAX_ADAPTER_NODE*, const UINT8*, UINT32, const UINT8*, UINT32,
                                   UINT32);
HWX_STATUS CheckFrame(LockStep& run, UINT32 received, const UINT8* expected, UINT32 expectedLength,
                      CompareRoutine compare) {
  const UINT8* frame = run.Receive.get();
  run.CountedCompareError = !compare(run.Node, frame, received, expected, expectedLength,
                                     run.Parameters->PacketVerifyPercentage);
  if (run.CountedCompareError) return DIAX_PACKET_FAILED_VALIDATION;
  if (run.Parameters->VerifyPacketDataCrc == 1 &&
      !_DiaxCheckPacketDataCrc(run.Node, run.Parameters->PacketFormat, frame, received,
                               reinterpret_cast<const DIAX_NORMAL_PACKET_HEADER*>(frame)))
    return DIAX_PACKET_FAILED_VALIDATION;
  return HWX_STATUS_SUCCESS;
}

// The whole test frame, or nothing to compare without VerifyReceiveData.
HWX_STATUS CheckTestFrame(LockStep& run, UINT32 received) {
  if (run.Parameters->VerifyReceiveData != 1) return HWX_STATUS_SUCCESS;
  return CheckFrame(run, received, run.Transmit.get(), run.Length, _DiaxFastCheckPacketData);
}

// A write-back that shows a CRC error refuses the frame when the block asks.
bool WriteBackShowsCrcError(LockStep& run) {
  if (!run.Parameters->StopOnDescWbError || (run.ReceiveFlags & kReceiveFlagCrcError) == 0)
    return false;
  HwxMaskedDebugPrint(kFailure, "Descriptor write-back shows a CRC error! Stopping the loop\n");
  return true;
}

// ---------------------------------------------------------------------------
// Receiving with retries.

// Receives one frame into the receive buffer: 0 with *length its length,
// DIAX_EXPECTED_PACKET_NOT_RECEIVED when none came, another status for a frame refused unchecked.
using ReceiveRoutine = HWX_STATUS (*)(LockStep& run, UINT32* length);
// Judges a received frame of the given length: 0 good, DIAX_PACKET_FAILED_VLAN_VALIDATION final,
// any other status refuses it.
using JudgeRoutine = HWX_STATUS (*)(LockStep& run, UINT32 length, UINT32 segment);

struct ReceivePath {
  const CHAR* TimeoutLine;  // "... retry %d of %d\n"
  ReceiveRoutine ReceiveOne;
  JudgeRoutine Judge;
};

// A refused frame may be a foreign one and the caller receives again: its
// comparison's DataVerifyErrors is taken back (it is counted when no good
// frame follows).
void Refuse(LockStep& run, HWX_STATUS status) {
  if (run.CountedCompareError) --run.Stats().DataVerifyErrors;
  _DiaxTraceRefusedFrame(run.Stats().PacketsReceived, status);
}

// Receives until a good frame (0), a frame that ends the step (DIAX_PACKET_FAILED_VLAN_VALIDATION),
// nothing more (DIAX_EXPECTED_PACKET_NOT_RECEIVED at the first attempt, else a validation error
// counted against the refused frame) or 500 refused frames.
HWX_STATUS ReceiveWithRetries(LockStep& run, const ReceivePath& path, UINT32 segment) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT32 attempt = 0; attempt < kReceiveAttempts; ++attempt) {
    UINT32 length = DIAX_FRAME_BUFFER_BYTES;
    run.CountedCompareError = false;
    status = path.ReceiveOne(run, &length);
    if (status == DIAX_EXPECTED_PACKET_NOT_RECEIVED) {
      HwxMaskedDebugPrint(kFailure, path.TimeoutLine, attempt, kReceiveAttempts);
      if (attempt == 0) {
        HwxMaskedDebugPrint(kFailure,
                            "Expected packet is not received. No data corruption occurred, but "
                            "packet is missing\n");
        return _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
      }
      HwxMaskedDebugPrint(kFailure, "Incrementing packet validation error count\n");
      ++run.Stats().DataVerifyErrors;
      return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
    }
    if (status == HWX_STATUS_SUCCESS) status = path.Judge(run, length, segment);
    if (status == HWX_STATUS_SUCCESS || status == DIAX_PACKET_FAILED_VLAN_VALIDATION) return status;
    Refuse(run, status);
  }
  return status;
}

// The entry variant: the current receive queue, ownership by the engine.
HWX_STATUS ReceiveOnCurrentQueue(LockStep& run, UINT32* length) {
  return _DiaxPollForAndReceivePacket(run.Node, run.Parameters, HwxGetCurrentRxQueue(run.Handle()),
                                      run.Receive.get(), length, run.StopFlag, &run.ReceiveFlags);
}

HWX_STATUS JudgeEntryFrame(LockStep& run, UINT32 length, UINT32) {
  const HWX_STATUS status = _DiaxGetVlanResult(run.Node, run.Parameters, run.TransmitFlags,
                                               run.ReceiveFlags, run.VlanId, HWX_STATUS_SUCCESS);
  if (status != HWX_STATUS_SUCCESS) return status;
  if (WriteBackShowsCrcError(run)) return DIAX_PACKET_FAILED_VALIDATION;
  return CheckTestFrame(run, length);
}

constexpr ReceivePath kEntryReceive{"RxResources = 0, timed out retry %d of %d\n",
                                    ReceiveOnCurrentQueue, JudgeEntryFrame};

// A failed receive call counts as a frame that did not come.
HWX_STATUS ReceiveFailed(HWX_STATUS status) {
  HwxMaskedDebugPrint(kFailure, "HwxReceiveData failed with %x - %s\n", status,
                      _DiaxDescriptionOf(status));
  return DIAX_EXPECTED_PACKET_NOT_RECEIVED;
}

// The burst variant: queue 0, ownership checked here.
HWX_STATUS ReceiveBurstCopy(LockStep& run, UINT32* length) {
  if (_DiaxPollForPendingRxResource(run.Node, 0, kReceiveWaitMilliseconds) == 0)
    return DIAX_EXPECTED_PACKET_NOT_RECEIVED;
  const HWX_STATUS status =
      HwxReceiveData(run.Handle(), run.Receive.get(), length, &run.ReceiveFlags);
  if (status != HWX_STATUS_SUCCESS) return ReceiveFailed(status);
  if (_DiaxIsPacketMyPacket(run.Node, run.Receive.get(), run.Parameters) != 1) {
    HwxMaskedDebugPrint(kTrace, "Packet is not destined for me or header is corrupted\n");
    return DIAX_PACKET_FAILED_VALIDATION;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS JudgeBurstCopy(LockStep& run, UINT32 length, UINT32) {
  const HWX_STATUS status = CheckTestFrame(run, length);
  if (status == HWX_STATUS_SUCCESS) ++run.Stats().PacketsReceived;
  return status;
}

constexpr ReceivePath kBurstReceive{
    "_DiaxGenericTestTransmitAndReceiveLockStepEx - RxResources = 0, timed out retry %d of %d\n",
    ReceiveBurstCopy, JudgeBurstCopy};

// The transmit-offload variant: the current receive queue, no ownership
// test (the comparison refuses what is not ours).
HWX_STATUS ReceiveOffloadFrame(LockStep& run, UINT32* length) {
  const UINT32 queue = HwxGetCurrentRxQueue(run.Handle());
  if (_DiaxPollForPendingRxResource(run.Node, queue, kReceiveWaitMilliseconds) == 0)
    return DIAX_EXPECTED_PACKET_NOT_RECEIVED;
  const HWX_STATUS status =
      HwxReceiveDataOnQueue(run.Handle(), queue, run.Receive.get(), length, &run.ReceiveFlags);
  return status == HWX_STATUS_SUCCESS ? status : ReceiveFailed(status);
}

// Segment k of a segmented frame against expected segment k (from byte 0),
// found behind the k segments before it; an unsegmented frame whole, from
// byte 44.
HWX_STATUS JudgeOffloadFrame(LockStep& run, UINT32 length, UINT32 segment) {
  if (WriteBackShowsCrcError(run)) return DIAX_PACKET_FAILED_VALIDATION;
  HWX_STATUS status;
  if (run.SegmentCount == 0) {
    status = CheckFrame(run, length, run.Expected, run.Length, _DiaxFastCheckPacketData);
  } else {
    UINT32 offset = 0;
    const UINT32* lengths = run.SegmentLengths();
    for (UINT32 k = 0; k < segment; ++k) offset += lengths[k];
    status = CheckFrame(run, length, run.Segments.get() + offset, lengths[segment],
                        _DiaxFastCheckPacketDataWithHeader);
  }
  if (status == HWX_STATUS_SUCCESS) ++run.Stats().PacketsReceived;
  return status;
}

constexpr ReceivePath kOffloadReceive{
    "_DiaxGenericTestTransmitAndReceiveLockStepWithTxOffload - RxResources = 0, timed out retry "
    "%d or %d\n",
    ReceiveOffloadFrame, JudgeOffloadFrame};

// ---------------------------------------------------------------------------
// Building and sending.

UINT32 BuildTestFrame(LockStep& run) {
  return _DiaxBuildPacket(run.Node, run.Parameters, run.Destination, run.UserDataLength,
                          run.UserData, run.Transmit.get());
}

// The entry variant first picks the security association and tuple filter
// of the frame.
UINT32 BuildEntryFrame(LockStep& run) {
  _DiaxSetIpSec(run.Node, run.Parameters, run.IpSecIndex++);
  _DiaxSetTuplePacket(run.Node, run.Parameters, run.TupleIndex++);
  return BuildTestFrame(run);
}

// The offload-built frame and what should come back: with segmentation on,
// the segments the hardware should cut it into; with the TCP checksum
// offload, the frame with the checksums the hardware inserts (the built
// frame carries only the pseudo-header sum there); else the frame itself.
UINT32 BuildOffloadFrame(LockStep& run) {
  _DiaxSetIpSec(run.Node, run.Parameters, run.IpSecIndex++);
  UINT8* frame = run.Transmit.get();
  const UINT32 length = _DiaxBuildPacketForOffload(run.Node, run.Parameters, run.Destination,
                                                   run.UserDataLength, run.UserData, frame);
  const UINT32 mode = HwxGetOffloadMode(run.Handle());
  run.SegmentCount = 0;
  run.Expected = frame;
  UINT32 count = 0;
  UINT32 bytes = 0;
  if ((mode & HWX_OFFLOAD_TSO) != 0) {
    if (_DiaxGetPacketSegmentsSize(run.Node, length, &count, &bytes) != HWX_STATUS_SUCCESS ||
        !MakeRoomForSegments(run, count, bytes) ||
        _DiaxBuildPacketSegments(run.Node, frame, length, run.Segments.get(), run.SegmentLengths(),
                                 &run.SegmentCount) != HWX_STATUS_SUCCESS)
      run.SegmentCount = 0;
  } else if ((mode & HWX_OFFLOAD_TCP_TX_CHECKSUM) != 0) {
    UINT8* finished = run.Segments.get();
    std::memcpy(finished, frame, length);
    if (_DiaxFinishTcpChecksums(run.Node, finished, length) == HWX_STATUS_SUCCESS)
      run.Expected = finished;
  }
  return length;
}

void LogSendFailure(HWX_STATUS status, UINT32 queue) {
  HwxMaskedDebugPrint(kFailure, "HwxTransmitDataAndConfirm on queue %d failed code %08x, %s\n",
                      queue, status, _DiaxDescriptionOf(status));
}

// One frame on the next transmit queue.
HWX_STATUS SendOne(LockStep& run) {
  _DiaxSetTxRxQueue(run.Node, run.Parameters, 1);
  const UINT32 queue = HwxGetCurrentTxQueue(run.Handle());
  const HWX_STATUS status = _DiaxSendOnePacket(run.Node, run.Parameters, queue, run.Transmit.get(),
                                               run.Length, &run.TransmitFlags);
  if (status != HWX_STATUS_SUCCESS) LogSendFailure(status, queue);
  return status;
}

HWX_STATUS SendTagged(LockStep& run) {
  _DiaxSetVlanTxFlag(run.Node, run.Parameters, &run.TransmitFlags, &run.VlanId);
  return SendOne(run);
}

// The copies of one burst: enough frames to carry BytesPerTransmit bytes
// (one when no frame could be built, which the transmit call then judges).
UINT32 BurstCopies(const LockStep& run) {
  return run.Length == 0 ? 1 : (run.Parameters->BytesPerTransmit + run.Length - 1) / run.Length;
}

HWX_STATUS SendBurst(LockStep& run) {
  DIAX_TXRX_PARAMETERS& parameters = *run.Parameters;
  const UINT32 copies = BurstCopies(run);
  for (UINT32 copy = 0; copy < copies; ++copy) {
    UINT32 flags = copy + 1 < copies ? run.TransmitFlags | kTransmitFlagMoreFollow
                                     : run.TransmitFlags & ~kTransmitFlagMoreFollow;
    const HWX_STATUS status =
        parameters.ConfirmEveryTransmit
            ? HwxTransmitDataAndConfirm(run.Handle(), run.Transmit.get(), run.Length,
                                        kConfirmMilliseconds, &flags)
            : HwxTransmitData(run.Handle(), run.Transmit.get(), run.Length, &flags);
    if (status != HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kFailure, "HwxTransmitDataAndConfirm failed code %08x, %s\n", status,
                          _DiaxDescriptionOf(status));
      return status;
    }
    _DiaxUpdateTxStats(run.Node, run.Parameters);
  }
  if (!parameters.TxPacketPacingDisabled)
    HwxDelayMicroseconds(parameters.PacketPacingMicrosecondValue != 0
                             ? parameters.PacketPacingMicrosecondValue
                             : kDefaultPacingMicroseconds);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Receiving one step's frames.

HWX_STATUS ReceiveEntryStep(LockStep& run) { return ReceiveWithRetries(run, kEntryReceive, 0); }

HWX_STATUS ReceiveBurst(LockStep& run) {
  const UINT32 copies = BurstCopies(run);
  for (UINT32 copy = 0; copy < copies; ++copy) {
    const HWX_STATUS status = ReceiveWithRetries(run, kBurstReceive, 0);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS ReceiveOffloadStep(LockStep& run) {
  const UINT32 frames = run.SegmentCount != 0 ? run.SegmentCount : 1;
  for (UINT32 segment = 0; segment < frames; ++segment) {
    const HWX_STATUS status = ReceiveWithRetries(run, kOffloadReceive, segment);
    if (status != HWX_STATUS_SUCCESS) return status;
  }
  return HWX_STATUS_SUCCESS;
}

// A foreign frame passes (it may be the manageability unit's); the test
// frame must match.
HWX_STATUS ReceiveTolerantStep(LockStep& run) {
  UINT32 length = DIAX_FRAME_BUFFER_BYTES;
  const HWX_STATUS status = ReceiveOnCurrentQueue(run, &length);
  if (status == DIAX_EXPECTED_PACKET_NOT_RECEIVED) {
    HwxMaskedDebugPrint(
        kFailure,
        "Expected packet is not received. No data corruption occurred, but packet is "
        "missing\n");
    return _DiaxMakeCode(status);
  }
  if (status == DIAX_PACKET_FAILED_VALIDATION) {
    HwxMaskedDebugPrint(kTrace, "Unexpected packet detected, possibly MNG packet. Ignoring\n");
    return HWX_STATUS_SUCCESS;
  }
  if (status != HWX_STATUS_SUCCESS) return status;
  if (CheckTestFrame(run, length) == HWX_STATUS_SUCCESS) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kFailure, "Corrupted packet #%d detected\n",
                      static_cast<UINT32>(run.Stats().PacketsReceived));
  return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
}

// ---------------------------------------------------------------------------
// The shared frame of the four variants.

struct Variant {
  DIAX_LOCKSTEP_LINES Lines;
  bool RebuildsForOffloads;   // a new frame every step while EnableOffloads is set
  bool CountsSentSinceStart;  // the send target counts from the test's start
  bool ToleratesMissing;      // ContinueOnMissingPacket lets only 10 missing frames pass
  bool NeedsSegments;         // the expected-segment buffer
  UINT32 (*Build)(LockStep& run);
  HWX_STATUS (*Send)(LockStep& run);
  HWX_STATUS (*ReceiveStep)(LockStep& run);
};

constexpr Variant kEntry{{"Entering _DiaxGenericTestTransmitAndReceiveLockStep\n",
                          "_DiaxGenericTransmitAndReceiveLockStep Finish stats:\n",
                          "   PacketsSent: %d\n", TRUE},
                         true,
                         true,
                         false,
                         false,
                         BuildEntryFrame,
                         SendTagged,
                         ReceiveEntryStep};
constexpr Variant kBurst{{"Entering _DiaxGenericTestTransmitAndReceiveLockStepEx\n",
                          "_DiaxGenericTransmitAndReceiveLockStepEx Finish stats:\n",
                          "   PacketsSent = %d\n", FALSE},
                         false,
                         false,
                         false,
                         false,
                         BuildTestFrame,
                         SendBurst,
                         ReceiveBurst};
constexpr Variant kTxOffload{
    {"Entering _DiaxGenericTestTransmitAndReceiveLockStepWithTxOffload\n",
     "_DiaxGenericTestTransmitAndReceiveLockStepWithTxOffload Finish stats:\n",
     "   PacketsSent = %d\n", FALSE},
    false,
    false,
    true,
    true,
    BuildOffloadFrame,
    SendOne,
    ReceiveOffloadStep};
constexpr Variant kMngTolerance{
    {"Entering _DiaxGenericTestTransmitAndReceiveLockStepWithMngTolerance\n",
     "_DiaxGenericTestTransmitAndReceiveLockStepWithMngTolerance Finish stats:\n",
     "   PacketsSent: %d\n", TRUE},
    true,
    false,
    false,
    false,
    BuildTestFrame,
    SendOne,
    ReceiveTolerantStep};

bool NeedsBuild(const Variant& variant, const LockStep& run) {
  return !run.Built || RandomFrames(*run.Parameters) ||
         (variant.RebuildsForOffloads && run.Parameters->EnableOffloads != 0);
}

// Whether the test goes on after a step that ended with status.
bool GoesOn(const Variant& variant, LockStep& run, HWX_STATUS status) {
  const DIAX_TXRX_PARAMETERS& parameters = *run.Parameters;
  if (status == DIAX_EXPECTED_PACKET_NOT_RECEIVED) {
    HwxMaskedDebugPrint(kFailure, "Expected packet not received, total rx packets so far: %d\n",
                        static_cast<UINT32>(run.Stats().PacketsReceived));
    if (!parameters.ContinueOnMissingPacket) return false;
    return !variant.ToleratesMissing || ++run.MissingFrames <= kMissingFramesTolerated;
  }
  if (IsCorrupt(status)) {
    if (parameters.ContinueAfterVerifyError) return true;
    HwxMaskedDebugPrint(kFailure, "Breaking due to corrupted packet\n");
    return false;
  }
  return status == HWX_STATUS_SUCCESS;
}

// Marks the targets reached; true when both are.
bool TargetsReached(const Variant& variant, LockStep& run, bool& received, bool& sent) {
  const DIAX_TXRX_PARAMETERS& parameters = *run.Parameters;
  const DIAX_DIAGS_STATS& stats = run.Stats();
  if (!received && stats.PacketsReceived >= parameters.PacketsToReceive) {
    HwxMaskedDebugPrint(kTrace, "RxDone - PacketsSent = %d/%d\n",
                        static_cast<UINT32>(stats.PacketsReceived),
                        static_cast<UINT32>(parameters.PacketsToReceive));
    received = true;
  }
  if (IsTarget(parameters.PacketsToSend)) {
    const UINT64 counted =
        variant.CountsSentSinceStart ? stats.PacketsSent - run.SentAtStart : stats.PacketsSent;
    sent = sent || counted >= parameters.PacketsToSend;
  }
  return received && sent;
}

HWX_STATUS RunLockStep(const Variant& variant, LockStep& run) {
  DiaxDebugPrintTxrxParametersStructure(run.Parameters);
  _DiaxTraceLockStepStart(variant.Lines, run.Parameters);
  DIAX_ADAPTER_NODE* node = run.Node;
  if (node == nullptr) {
    HwxMaskedDebugPrint(kFailure, "Invalid adapter node so test cannot be run\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  DIAX_TXRX_PARAMETERS& parameters = *run.Parameters;
  if (!_DiaxPollForValidLinkState(node, run.StopFlag, 0, parameters.IgnoreLinkStatus)) {
    HwxMaskedDebugPrint(kFailure, "Quitting because no valid link or loopback state.\n");
    return HWX_STATUS_NO_LINK;
  }
  run.Transmit = _DiaxAllocateBuffer();
  run.Receive = _DiaxAllocateBuffer();
  if (variant.NeedsSegments && (run.Transmit == nullptr || run.Receive == nullptr ||
                                !MakeRoomForSegments(run, kMaxSegments, kSegmentBufferBytes)))
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  _DiaxDetermineAndRunTxRxCallback(node);
  node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
  run.SentAtStart = node->DiagsStats.PacketsSent;

  HWX_STATUS status = _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  bool received = !IsTarget(parameters.PacketsToReceive);
  bool sent = false;
  const bool buffers = run.Transmit != nullptr && run.Receive != nullptr;
  DiaxTransmitWatch watch(&parameters, run.SentAtStart);
  while (buffers && *run.StopFlag != 1) {
    _DiaxDetermineAndRunTxRxCallback(node);
    if (*run.StopFlag == 1) break;
    if (NeedsBuild(variant, run)) {
      run.Length = variant.Build(run);
      run.Built = true;
    }
    status = variant.Send(run);
    // A confirmed frame the card did not send within its time-out.
    if (status == HWX_STATUS_TRANSMIT_TIMEOUT)
      status = DiaxTransmitWatch::NoFrameLeft(kLockStepLoop, kConfirmMilliseconds);
    if (status != HWX_STATUS_SUCCESS) break;
    std::memset(run.Receive.get(), 0, DIAX_FRAME_BUFFER_BYTES);
    status = variant.ReceiveStep(run);
    if (!GoesOn(variant, run, status) || TargetsReached(variant, run, received, sent)) break;
    if (watch.Stalled(node->DiagsStats.PacketsSent, kLockStepLoop)) {
      status = _DiaxMakeCode(DIAX_TRANSMIT_FAILURE);
      break;
    }
  }
  _DiaxTraceLockStepFinish(variant.Lines, run.Node, run.Parameters, status);
  return status;
}

HWX_STATUS Run(const Variant& variant, DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
               UINT8* destination, UINT16 userDataLength, void* userData,
               DIAX_STOP_FLAG* stopFlag) {
  LockStep run(node, parameters, destination, userDataLength, userData, stopFlag);
  return RunLockStep(variant, run);
}

}  // namespace

HWX_STATUS _DiaxGenericTestTransmitAndReceiveLockStep(DIAX_ADAPTER_NODE* node,
                                                      DIAX_TXRX_PARAMETERS* parameters,
                                                      UINT8* destination, UINT16 userDataLength,
                                                      void* userData, DIAX_STOP_FLAG* stopFlag) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_ENTRY, "Entering %s\n", __func__);
  // A NULL node is refused by the common frame.
  if (node != nullptr && _DiaxCheckIfTxOffloadIsRequired(node, parameters))
    return _DiaxGenericTestTransmitAndReceiveLockStepWithTxOffload(
        node, parameters, destination, userDataLength, userData, stopFlag);
  if (node != nullptr && parameters->BytesPerTransmit != 0)
    return _DiaxGenericTestTransmitAndReceiveLockStepEx(node, parameters, destination,
                                                        userDataLength, userData, stopFlag);
  return Run(kEntry, node, parameters, destination, userDataLength, userData, stopFlag);
}

HWX_STATUS _DiaxGenericTestTransmitAndReceiveLockStepEx(DIAX_ADAPTER_NODE* node,
                                                        DIAX_TXRX_PARAMETERS* parameters,
                                                        UINT8* destination, UINT16 userDataLength,
                                                        void* userData, DIAX_STOP_FLAG* stopFlag) {
  return Run(kBurst, node, parameters, destination, userDataLength, userData, stopFlag);
}

HWX_STATUS _DiaxGenericTestTransmitAndReceiveLockStepWithTxOffload(
    DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8* destination,
    UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag) {
  return Run(kTxOffload, node, parameters, destination, userDataLength, userData, stopFlag);
}

HWX_STATUS _DiaxGenericTestTransmitAndReceiveLockStepWithMngTolerance(
    DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8* destination,
    UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag) {
  return Run(kMngTolerance, node, parameters, destination, userDataLength, userData, stopFlag);
}

void _DiaxTraceLockStepStart(const DIAX_LOCKSTEP_LINES& lines,
                             const DIAX_TXRX_PARAMETERS* parameters) {
  const auto trace = [](const CHAR* line) { HwxMaskedDebugPrint(kTrace, "%s", line); };
  trace(lines.EntryLine);
  trace("This routine performs tx/rx in lock-step. This means\n");
  trace("we TX one packet, poll for write-back to show packet is transmitted,\n");
  trace("we poll hardware for a packet to receive, and we receive the packet\n");
  if (parameters->VerifyReceiveData == 1)
    trace("Then we byte compare the sent to the received packet.\n");
}

void _DiaxTraceRefusedFrame(UINT64 packetsReceived, HWX_STATUS status) {
  HwxMaskedDebugPrint(kFailure, "Corrupted packet #%d or it wasnt ours we sent, MyPacket = %d\n",
                      static_cast<UINT32>(packetsReceived), 1);
  HwxMaskedDebugPrint(kFailure, "The packet may have arrived from an external source.\n");
  HwxMaskedDebugPrint(kFailure,
                      "We'll attempt to receive again to see if other packets are pending.\n");
  HwxMaskedDebugPrint(kFailure, "Status = %x.\n", status);
}

void _DiaxTraceLockStepFinish(const DIAX_LOCKSTEP_LINES& lines, const DIAX_ADAPTER_NODE* node,
                              const DIAX_TXRX_PARAMETERS* parameters, HWX_STATUS status) {
  const DIAX_DIAGS_STATS& stats = node->DiagsStats;
  HwxMaskedDebugPrint(kTrace, "%s", lines.ClosingLine);
  HwxMaskedDebugPrint(kTrace, lines.SentLine, static_cast<UINT32>(stats.PacketsSent));
  HwxMaskedDebugPrint(kTrace, "   PacketsReceived: %d\n",
                      static_cast<UINT32>(stats.PacketsReceived));
  HwxMaskedDebugPrint(kTrace, "   PacketsToSend: %d\n",
                      static_cast<UINT32>(parameters->PacketsToSend));
  if (lines.ReportsSuccesses)
    HwxMaskedDebugPrint(kTrace, "   Verification Success: %d\n",
                        static_cast<UINT32>(stats.DataVerifySuccesses));
  HwxMaskedDebugPrint(kTrace, "   Verification Errors: %d\n",
                      static_cast<UINT32>(stats.DataVerifyErrors));
  HwxMaskedDebugPrint(kTrace, "   Returning code 0x%08x - %s\n", status,
                      _DiaxDescriptionOf(status));
}
