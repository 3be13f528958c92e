// The traffic engine: adapter preparation, queue choice, one frame each way,
// recognition of the node's own frames, the link wait, the plain loops and
// the parameter dump. The checks of a received frame are
// diaxengine_verify.cpp, the counting and the wire speed
// diaxengine_stats.cpp, the slot dispatchers diaxengine_slots.cpp.
#include "diaxengine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "diaxpacket_builder.h"
#include "diaxpacket_checksum.h"
#include "hwxpoll_i.h"

namespace {

constexpr UINT32 kDebugMaskLink = 0x2000;
constexpr UINT32 kDebugMaskTxRx = DIAX_DEBUG_MASK_TXRX_SETUP;

// The MAC types of other families that some steps name.
constexpr HWX_MAC_TYPE kMacTypeWithK1 = 54;                       // HWX_MAC_TYPE_TAVI_VNQ7
constexpr std::array<HWX_MAC_TYPE, 2> kMacTypesRounding{68, 69};  // _TAVI_T126, _TAVI_T127
constexpr UINT32 kRoundingUnit = 128;

// Serves twice: as the wait of a confirmed transmit, and as the base of the time DiaxTransmitWatch
// lets pass without a new frame.
constexpr UINT32 kConfirmMilliseconds = 500;
// Applies when the block's pacing value is 0. Switching pacing off altogether takes
// TxPacketPacingDisabled, not a zero value.
constexpr UINT32 kDefaultPacingMicroseconds = 2;
constexpr UINT32 kReceiveWaitMilliseconds = 200;
constexpr UINT32 kReceivePollMicroseconds = 5;

constexpr UINT32 kNextQueue = 0xFFFFFFFF;  // TxQueueNumber / RxQueueNumber: round robin

constexpr size_t kMacBytes = 6;
constexpr size_t kSourceOffset = 6;

using Mac = std::array<UINT8, kMacBytes>;
constexpr Mac kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Destination of the comparison frame _DiaxReceive builds; that frame goes to the validation and
// is not transmitted there.
constexpr Mac kReceiveExpectedDestination{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};

// The round-robin positions of the queue choice, shared by every node.
UINT32 TxQueueNumber = 0;
// Both positions share their names with fields of the parameter block: the bare name is the
// position last chosen, parameters->RxQueueNumber is what the caller asks for.
UINT32 RxQueueNumber = 0;

// Reads six bytes. Copying them out lets addresses be compared with == whatever the alignment of
// the frame.
Mac MacAt(const UINT8* bytes) {
  Mac mac;
  std::memcpy(mac.data(), bytes, kMacBytes);
  return mac;
}

bool IsUnlimited(UINT64 packets) { return packets == DIAX_UNLIMITED_PACKETS; }

const CHAR* TrueOrFalse(bool value) { return value ? "TRUE" : "FALSE"; }

}  // namespace

// ---------------------------------------------------------------------------
// Readying the adapter.

namespace {

// The line goes through "%s", so a percent sign in it would be printed and not taken as a
// conversion.
void StartTrace(const CHAR* line) { HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", line); }

// The reset or start the block asks for (a reset without a block).
void ResetOrStart(DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS* parameters) {
  // DontStartAdapter counts only once DontResetAdapter is set; a block with DontStartAdapter alone
  // still gets the reset. A failed reset or start is traced and the preparation goes on.
  if (parameters == nullptr || !parameters->DontResetAdapter) {
    StartTrace("_DiaxStartAdapterForTest: Resetting adapter\n");
    if (HwxResetAdapter(node->AdapterHandle) != HWX_STATUS_SUCCESS)
      StartTrace("_DiaxStartAdapterForTest: Can't reset adapter\n");
  } else if (parameters->DontStartAdapter) {
    StartTrace("_DiaxStartAdapterForTest: Skipping adapter reset and start\n");
  } else {
    StartTrace("_DiaxStartAdapterForTest: Starting adapter\n");
    if (HwxStartAdapter(node->AdapterHandle) != HWX_STATUS_SUCCESS)
      StartTrace("_DiaxStartAdapterForTest: Can't start adapter\n");
  }
}

}  // namespace

// Returns TRUE when the offload mode could not be set, so TRUE is the failure answer here. A
// failed reset, start or link reset does not show in the result, and neither does a link that is
// still down. Without a parameter block the offload step is skipped and the answer is FALSE.
BOOLEAN _DiaxStartAdapterForTest(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                 HWX_LINK_SETTINGS* settings, BOOLEAN enableUnits) {
  // The table is shuffled only for a block that asks for random data, and before any frame of the
  // test is built.
  if (parameters != nullptr &&
      (parameters->GenerateRandomPacketData || parameters->GenerateRandomPayloadData))
    _DiaxShuffleRandomTable(node, FALSE);
  ResetOrStart(node, parameters);
  if (settings != nullptr) {
    StartTrace("_DiaxStartAdapterForTest: Resetting link\n");
    HwxResetLink(node->AdapterHandle, settings, nullptr);
  } else {
    StartTrace("_DiaxStartAdapterForTest: Skipping link reset\n");
  }
  BOOLEAN offloadFailed = FALSE;
  if (parameters != nullptr)
    offloadFailed =
        HwxSetOffloadMode(node->AdapterHandle, parameters->EnableOffloads) != HWX_STATUS_SUCCESS;
  // The check below copies just sizeof(HWX_LINK_STATE) bytes, which may be fewer than LinkState
  // holds; clearing the whole array first keeps old bytes from surviving behind them. The check is
  // called for this refresh alone: its answer is dropped and nothing waits for the link.
  std::memset(node->LinkState, 0, sizeof(node->LinkState));
  _DiaxCheckForValidLinkState(node);
  // The units are switched on last among the common steps, after the reset, the link and the
  // offload mode have been dealt with.
  if (enableUnits) {
    HwxSetTransmitUnit(node->AdapterHandle, TRUE);
    HwxSetReceiveUnit(node->AdapterHandle, TRUE);
  }
  if (parameters != nullptr && parameters->DisableK1 == 1 &&
      HwxGetMacType(node->AdapterHandle) == kMacTypeWithK1)
    HwxConfigureK1(node->AdapterHandle, FALSE);
  return offloadFailed;
}

// ---------------------------------------------------------------------------
// Queue choice.

namespace {

// The position after position among count queues (0 after the last; a
// position at or beyond the count, left by a node with more queues, also
// starts again at 0).
UINT32 NextPosition(UINT32 position, UINT32 count) {
  // With 4 queues, 2 gives 3 and 3 gives 0; a position of 7 left by a larger adapter gives 0, and
  // so does a count of 0.
  return count != 0 && position + 1 < count ? position + 1 : 0;
}

void SetTxQueue(DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS* parameters) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // A fixed queue leaves the shared position alone, and the adapter is written only when its
  // current queue differs.
  if (parameters->TxQueueNumber != kNextQueue) {
    if (HwxGetCurrentTxQueue(handle) != parameters->TxQueueNumber)
      HwxSetCurrentTxQueue(handle, parameters->TxQueueNumber);
    return;
  }
  // Advances before choosing, so the very first round-robin call on an adapter with 4 queues
  // selects queue 1, and queue 0 comes up after queue 3.
  TxQueueNumber = NextPosition(TxQueueNumber, HwxGetTxQueueCount(handle));
  HwxSetCurrentTxQueue(handle, TxQueueNumber);
}

void SetRxQueue(DIAX_ADAPTER_NODE* node, const DIAX_TXRX_PARAMETERS* parameters) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  // A fixed receive queue is set as given, without the enabled test that the round robin makes.
  if (parameters->RxQueueNumber != kNextQueue) {
    HwxSetCurrentRxQueue(handle, parameters->RxQueueNumber);
    return;
  }
  const UINT32 count = HwxGetRxQueueCount(handle);
  // With no receive queues the adapter's current queue and the shared position both stay as they
  // are; the subtraction below needs a count of at least 1.
  if (count == 0) return;
  // A position this adapter does not have starts again at queue 0: every
  // queue is a candidate then.
  if (RxQueueNumber >= count) RxQueueNumber = count - 1;
  const UINT32 candidates = count - RxQueueNumber;
  // Steps forward until an enabled queue turns up. With 4 queues and the position at 1 the tries
  // are 2, 3 and 0. When none of them is enabled the adapter keeps its current queue, and the
  // position has come to rest at 0.
  for (UINT32 tried = 0; tried < candidates; ++tried) {
    RxQueueNumber = NextPosition(RxQueueNumber, count);
    if (HwxIsQueueEnabled(handle, RxQueueNumber, FALSE)) {
      HwxSetCurrentRxQueue(handle, RxQueueNumber);
      return;
    }
  }
}

}  // namespace

// Exactly 1 selects the transmit side, any other value the receive side. Under round robin every
// call moves the shared position, so a repeated call is not harmless repetition: it skips to
// another queue. Callers that need the number must read it back from the adapter afterwards, as
// _DiaxTransmit does.
void _DiaxSetTxRxQueue(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters, UINT8 transmit) {
  if (node == nullptr || parameters == nullptr) return;
  if (transmit == 1)
    SetTxQueue(node, parameters);
  else
    SetRxQueue(node, parameters);
}

// ---------------------------------------------------------------------------
// The link.

namespace {

// Used when the caller passes 0 milliseconds, as both plain loops do. At one look per 100 ms this
// makes 200 looks.
constexpr UINT32 kDefaultLinkWaitMilliseconds = 20000;
constexpr UINT32 kLinkPollMilliseconds = 100;
// Added after the link is found, on top of the caller's limit.
constexpr UINT32 kLinkSettleMilliseconds = 1000;
constexpr UINT32 kIgnoredLinkWaitMilliseconds = 5000;

// What a look at the link found.
enum class LinkLook : UINT8 { kGoing, kUp, kStopped };

// The loopback modes in which the adapter's own traffic comes back without
// a link partner.
constexpr std::array kInternalLoopbacks{
    HWX_LOOPBACK_MODE_MAC,  HWX_LOOPBACK_MODE_PHY,    HWX_LOOPBACK_MODE_TRANSCEIVER,
    HWX_LOOPBACK_MODE_MPHY, HWX_LOOPBACK_MODE_SWITCH, HWX_LOOPBACK_MODE_PCS,
};

}  // namespace

// Besides answering, this refreshes node->LinkState, so each look of the link wait leaves the
// latest state there. A loopback mode from the table counts as valid even while LinkEstablished is
// 0.
BOOLEAN _DiaxCheckForValidLinkState(DIAX_ADAPTER_NODE* node) {
  // Guards the memcpy below: a link state that outgrew the node's array would otherwise write past
  // it.
  static_assert(sizeof(HWX_LINK_STATE) <= sizeof(node->LinkState));
  // The status of the query is not examined; starting from zeros means a field the call leaves
  // unwritten reads as 0 and not as stack contents.
  HWX_LINK_STATE state{};
  state.Size = sizeof(state);
  HwxGetLinkState(node->AdapterHandle, &state);
  std::memcpy(node->LinkState, &state, sizeof(state));
  const bool valid =
      state.LinkEstablished == 1 ||
      std::ranges::find(kInternalLoopbacks, state.LoopbackMode) != kInternalLoopbacks.end();
  HwxMaskedDebugPrint(kDebugMaskLink,
                      "_DiaxCheckForValidLinkState - link: %s, speed: 0x%x, loopback: 0x%x, "
                      "returning %s\n",
                      TrueOrFalse(state.LinkEstablished == 1), state.LinkSpeedDuplex,
                      state.LoopbackMode, TrueOrFalse(valid));
  return valid;
}

// Waits for a usable link in one of three ways: the family's own routine, a fixed delay, or a
// bounded poll. FALSE stands for both a timeout and a stop, so a caller that must tell them apart
// has to look at the stop flag. The flag is dereferenced unchecked on the polling path and must
// not be null there.
BOOLEAN _DiaxPollForValidLinkState(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                   UINT32 milliseconds, BOOLEAN ignoreLinkStatus) {
  const DIAX_FUNC_POLL_FOR_VALID_LINK_STATE familyWait =
      node->FunctionTable.DiaxFuncPollForValidLinkState;
  // A family routine replaces everything below, including the handling of ignoreLinkStatus and of
  // the stop flag. Only the low byte of its answer counts: 0x100 reads as FALSE.
  if (familyWait != nullptr)
    return static_cast<BOOLEAN>(familyWait(node, stopFlag, milliseconds, ignoreLinkStatus) & 0xFF);
  // Waits a fixed 5000 + 1000 ms. Neither the link nor the stop flag is looked at, and
  // node->LinkState is not refreshed.
  if (ignoreLinkStatus) {
    HwxDelayMilliseconds(kIgnoredLinkWaitMilliseconds);
    HwxDelayMilliseconds(kLinkSettleMilliseconds);
    return TRUE;
  }
  const UINT32 limit = milliseconds != 0 ? milliseconds : kDefaultLinkWaitMilliseconds;
  // Rounds up to whole looks: 250 ms gives 2 + 1 = 3, 50 ms gives 1. Testing the remainder avoids
  // the overflow that adding 99 before the division could cause near the 32-bit limit.
  const UINT32 looks = limit / kLinkPollMilliseconds + (limit % kLinkPollMilliseconds != 0);
  // A stop is seen before the first wait and after every look.
  if (*stopFlag == 1) return FALSE;
  LinkLook found = LinkLook::kGoing;
  _HwxPollUntil(
      {looks, _HwxMilliseconds(kLinkPollMilliseconds), HwxPollOrder::kWaitThenRead},
      [&] {
        // Keeps the periodic callback running during a wait that can last many seconds.
        _DiaxDetermineAndRunTxRxCallback(node);
        // The link is tested before the flag, so a link that comes up in the same look as a stop
        // still counts as up.
        if (_DiaxCheckForValidLinkState(node)) return LinkLook::kUp;
        return *stopFlag == 1 ? LinkLook::kStopped : LinkLook::kGoing;
      },
      [](LinkLook look) { return look != LinkLook::kGoing; }, &found);
  // kGoing here means the looks ran out, kStopped that the caller gave up.
  if (found != LinkLook::kUp) return FALSE;
  HwxDelayMilliseconds(kLinkSettleMilliseconds);
  return TRUE;
}

// The entry for callers that may have no stop flag: the inner wait reads *stopFlag unchecked, so
// the pointer goes through DiaxStopFlagOrLocal first. The link status is always respected here.
BOOLEAN DiaxPollForValidLinkState(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                  UINT32 milliseconds) {
  if (node == nullptr) return FALSE;
  const DiaxStopFlagOrLocal stop(stopFlag);
  return _DiaxPollForValidLinkState(node, stop.get(), milliseconds, FALSE);
}

// Resets the link with the caller's settings or, without any, into the node's preferred loopback
// mode. A node that prefers none gets NOT_IMPLEMENTED and its link is left untouched.
HWX_STATUS _DiaxSetPreferredLoopbackMode(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Declared outside the branch because settings may point at it until HwxResetLink returns.
  HWX_LINK_SETTINGS preferred{};
  if (settings == nullptr) {
    if (node->PreferredLoopbackMode == HWX_LOOPBACK_MODE_NONE) return HWX_STATUS_NOT_IMPLEMENTED;
    preferred.Size = sizeof(preferred);
    preferred.ForcedSpeedDuplex = static_cast<HWX_SPEED_DUPLEX>(0x8000);
    preferred.LoopbackMode = node->PreferredLoopbackMode;
    settings = &preferred;
  }
  const HWX_STATUS status = HwxResetLink(node->AdapterHandle, settings, nullptr);
  // A reset that ends without a link is accepted as success, for the caller's own settings as well
  // as for the preferred ones; other failures pass through.
  return status == HWX_STATUS_NO_LINK ? HWX_STATUS_SUCCESS : status;
}

// ---------------------------------------------------------------------------
// The bound of every sending loop.

namespace {

constexpr UINT32 kStallLookMicroseconds = 100;

}  // namespace

// The pacing is added because a successful send waits that long before the loop sees the new
// count: with 2,000,000 us the limit is 500 + 2000 = 2500 ms. Pacing below 1000 us adds nothing.
// The block must not be null.
DiaxTransmitWatch::DiaxTransmitWatch(const DIAX_TXRX_PARAMETERS* parameters, UINT64 sent)
    : Sent(sent),
      Since(HwxGetTimeStamp()),
      Milliseconds(kConfirmMilliseconds + parameters->PacketPacingMicrosecondValue / 1000) {}

// Meant to be called once per pass of a sending loop with the running count of sent frames. Any
// change of the count, even to a lower value after the statistics were cleared, restarts the time.
// TRUE tells the loop to end; the trace has been written by then.
bool DiaxTransmitWatch::Stalled(UINT64 sent, const CHAR* loop) {
  if (sent != Sent) {
    Sent = sent;
    Since = HwxGetTimeStamp();
    return false;
  }
  // At least 1, so that a timer reporting 0 stamps per millisecond cannot cause a division by
  // zero.
  const UINT64 perMillisecond = std::max<UINT64>(HwxGetTimeStampsPerMillisecond(), 1);
  const UINT64 waited = (HwxGetTimeStamp() - Since) / perMillisecond;
  if (waited < Milliseconds) {
    // A failed send returns from _DiaxSendOnePacket before its pacing, so this short delay is what
    // keeps a loop of failures from spinning.
    HwxDelayMicroseconds(kStallLookMicroseconds);
    return false;
  }
  NoFrameLeft(loop, Milliseconds);
  return true;
}

// Traces and hands back the code in one step, so that a loop can return the call's result
// directly. Stalled uses it for the trace alone.
HWX_STATUS DiaxTransmitWatch::NoFrameLeft(const CHAR* loop, UINT32 milliseconds) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                      "%s: Quitting because no frame left for %d ms.\n", loop, milliseconds);
  return _DiaxMakeCode(DIAX_TRANSMIT_FAILURE);
}

// ---------------------------------------------------------------------------
// Sending one frame.

namespace {

// Both conditions must hold: one of the two listed MAC types, and revision 0 of the device.
bool NeedsRounding(const DIAX_ADAPTER_NODE* node) {
  return std::ranges::find(kMacTypesRounding, HwxGetMacType(node->AdapterHandle)) !=
             kMacTypesRounding.end() &&
         node->PciDevice.RevisionId == 0;
}

// A multiple of 128, at least 128.
UINT32 RoundTo128(UINT32 length) {
  // Rounds down, except below 128: 300 gives 256, 128 stays, 100 gives 128. A longer frame
  // therefore loses its tail, and a shorter one is sent with bytes beyond its length, so the
  // buffer must hold at least 128 bytes.
  return length < kRoundingUnit ? kRoundingUnit : length / kRoundingUnit * kRoundingUnit;
}

// Sends through the descriptors the caller keeps in the block's offload context. The context is
// used in place, so the length rewritten below stays in the block for the next frame.
HWX_STATUS SendOnDescriptorPath(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                UINT32 queue, UINT8* packet, UINT32 length, UINT32* flags,
                                bool rounding) {
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  DIAX_OFFLOAD_CONTEXT& context = parameters->OffloadContext;
  // The context descriptor goes on the queue ahead of the data it belongs to. Two zero words mean
  // there is none to send.
  if (context.ContextDescriptor[0] != 0 || context.ContextDescriptor[1] != 0)
    HwxTransmitDescriptorOnQueue(handle, queue, context.ContextDescriptor);
  // The low 16 bits of the data descriptor, when not zero, override the length passed in. That
  // length was rounded by the caller, so the override has to be rounded again.
  if (context.DataDescriptor != 0 && (context.DataDescriptor & 0xFFFF) != 0) {
    length = static_cast<UINT32>(context.DataDescriptor & 0xFFFF);
    if (rounding) length = RoundTo128(length);
    // Puts the final length back so that descriptor and call agree, and keeps the upper 48 bits. A
    // low part of 300 (0x012C) becomes 256 (0x0100) when rounding; on the next frame 256 rounds to
    // itself, so the rewriting does not drift.
    context.DataDescriptor = (context.DataDescriptor & ~UINT64{0xFFFF}) | (length & 0xFFFF);
  }
  void* options = &context.DataDescriptorOptions;
  return parameters->ConfirmEveryTransmit == 1
             ? HwxTransmitDataAndDescOnQueueAndConfirm(handle, queue, packet, length,
                                                       kConfirmMilliseconds, flags, options)
             : HwxTransmitDataAndDescriptorOnQueue(handle, queue, packet, length, flags, options);
}

}  // namespace

// Sends one frame, then counts it, moves to the next queue for a threaded node, and paces. All
// three follow-ups happen only after success, which is why the sending loops can take an unchanged
// count as a sign of failure.
HWX_STATUS _DiaxSendOnePacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                              UINT32 queue, UINT8* packet, UINT32 length, UINT32* transmitFlags) {
  if (node == nullptr || parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Works on a copy: without a caller's value the flags are 1, and whatever the transmit call
  // writes back does not reach the caller.
  UINT32 flags = transmitFlags != nullptr ? *transmitFlags : 1;
  const bool rounding = NeedsRounding(node);
  if (rounding) length = RoundTo128(length);
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HWX_STATUS status;
  // The descriptor path comes first because it handles ConfirmEveryTransmit itself; testing the
  // confirmation earlier would bypass the descriptors.
  if (parameters->OffloadContext.UseDescriptorPath)
    status = SendOnDescriptorPath(node, parameters, queue, packet, length, &flags, rounding);
  else if (parameters->ConfirmEveryTransmit == 1)
    status = HwxTransmitDataOnQueueAndConfirm(handle, queue, packet, length, kConfirmMilliseconds,
                                              &flags);
  else
    status = HwxTransmitDataOnQueue(handle, queue, packet, length, &flags);
  if (status != HWX_STATUS_SUCCESS) return status;
  _DiaxUpdateTxStats(node, parameters);
  // Chooses the queue for the following frame, not for the one just sent, whose number came in as
  // an argument.
  if (node->ThreadContexts != nullptr) _DiaxSetTxRxQueue(node, parameters, 1);
  if (parameters->TxPacketPacingDisabled != 1)
    HwxDelayMicroseconds(parameters->PacketPacingMicrosecondValue != 0
                             ? parameters->PacketPacingMicrosecondValue
                             : kDefaultPacingMicroseconds);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Receiving.

namespace {

// A failed query counts as an empty queue, so the callers treat it as nothing to receive yet.
UINT32 PendingOn(const DIAX_ADAPTER_NODE* node, UINT32 queue) {
  UINT32 count = 0;
  if (HwxGetReceiveResourceCountOnQueue(node->AdapterHandle, queue, &count) != HWX_STATUS_SUCCESS)
    return 0;
  return count;
}

void PrintMac(const CHAR* label, const UINT8* mac) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s: %2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x\n", label,
                      mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

// With thread contexts the expected address is the one of this queue, so queue must be a valid
// index into them.
void TraceForeign(const DIAX_ADAPTER_NODE* node, const UINT8* packet, UINT32 queue) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                      "Packet is not destined for me or header is corrupted.  Queue = %X\n", queue);
  PrintMac("Dest", packet);
  if (node->ThreadContexts != nullptr)
    PrintMac("Expected", node->ThreadContexts[queue].ExpectedDestination);
}

// A threaded node counts in the context of the queue and leaves the node's own total alone.
void CountReceived(DIAX_ADAPTER_NODE* node, UINT32 queue) {
  if (node->ThreadContexts != nullptr)
    ++node->ThreadContexts[queue].PacketsReceived;
  else
    ++node->DiagsStats.PacketsReceived;
}

}  // namespace

// Returns the number of pending receive resources, or 0 when the time ran out. It takes no frame
// from the queue; that is left to the caller.
UINT32 _DiaxPollForPendingRxResource(DIAX_ADAPTER_NODE* node, UINT32 queue, UINT32 milliseconds) {
  if (node == nullptr) return 0;
  // A count beyond 32 bits (a wait of more than six hours) is cut to the
  // largest the poll takes.
  const UINT32 reads = static_cast<UINT32>(
      std::min<UINT64>(UINT64{milliseconds} * 1000 / kReceivePollMicroseconds, UINT32_MAX));
  // The usual 200 ms become 200 * 1000 / 5 = 40000 reads. The product above is formed in 64 bits
  // because in 32 it would wrap from 4,294,968 ms on.
  UINT32 count = 0;
  _HwxPollAdapter(
      node->AdapterHandle,
      {reads, _HwxMicroseconds(kReceivePollMicroseconds), HwxPollOrder::kReadThenWait},
      [&] {
        const UINT32 pending = PendingOn(node, queue);
        // Only the wait on queue 0 runs the callback, and only while nothing is pending, so waits
        // on other queues do not run it as well and a frame already there is not held up.
        if (pending == 0 && queue == 0) _DiaxDetermineAndRunTxRxCallback(node);
        return pending;
      },
      [](UINT32 pending) { return pending != 0; }, &count);
  return count;
}

// Waits up to 200 ms for queue to hold something, then takes frames until one is the node's own.
// On entry *length is the size of buffer, on success the length of the frame. The stop flag is not
// consulted, so a stop takes effect only after this call returns.
HWX_STATUS _DiaxPollForAndReceivePacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                        UINT32 queue, UINT8* buffer, UINT32* length,
                                        DIAX_STOP_FLAG*, UINT32* receiveFlags) {
  if (node == nullptr || parameters == nullptr || buffer == nullptr || length == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  // The one answer for a timeout, for a failed receive, and for a queue that was empty again
  // before a frame could be taken.
  const HWX_STATUS missing = _DiaxMakeCode(DIAX_EXPECTED_PACKET_NOT_RECEIVED);
  if (_DiaxPollForPendingRxResource(node, queue, kReceiveWaitMilliseconds) == 0) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "_DiaxPollForAndReceivePacket on Queue %X: RxResources = 0, receive "
                        "timed out\n",
                        queue);
    return missing;
  }
  // Every attempt is offered the caller's whole buffer: a short foreign
  // frame must not cut the frame behind it.
  const UINT32 capacity = *length;
  bool foreign = false;
  // Drains without waiting again: foreign frames are thrown away one by one, and an emptied queue
  // ends the search.
  while (PendingOn(node, queue) != 0) {
    *length = capacity;
    // Frames differ in length; clearing the full capacity keeps bytes of a rejected frame from
    // showing behind a shorter one.
    std::memset(buffer, 0, capacity);
    UINT32 flags = 0;
    if (HwxReceiveDataOnQueue(node->AdapterHandle, queue, buffer, length, &flags) !=
        HWX_STATUS_SUCCESS)
      return missing;
    // Written before the ownership test, so after a failure the caller may find the flags of a
    // foreign frame here.
    if (receiveFlags != nullptr) *receiveFlags = flags;
    // Only the answer 1 accepts a frame; another nonzero answer of the adapter's address check
    // counts as foreign.
    if (_DiaxIsPacketMyPacketOnQueue(node, buffer, parameters, queue) == 1) {
      CountReceived(node, queue);
      return HWX_STATUS_SUCCESS;
    }
    TraceForeign(node, buffer, queue);
    foreign = true;
  }
  // Tells a queue that held only other nodes' frames from one that gave none.
  return foreign ? _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION) : missing;
}

// ---------------------------------------------------------------------------
// Ownership.

namespace {

// The format must take exactly twelve integers, the six bytes of first and then those of second.
void TraceAddresses(const CHAR* format, const Mac& first, const Mac& second) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, format, first[0], first[1], first[2], first[3],
                      first[4], first[5], second[0], second[1], second[2], second[3], second[4],
                      second[5]);
}

// 1 ours, 0 not, other answers of the adapter's address check.
UINT8 IsAddressedToUs(DIAX_ADAPTER_NODE* node, const UINT8* packet,
                      const DIAX_TXRX_PARAMETERS* parameters, UINT32 queue) {
  Mac destination = MacAt(packet);
  // The exact comparisons come first, and a match with the node's or the thread's address settles
  // the matter without asking the adapter.
  if (destination == MacAt(node->MacAddress)) return 1;
  if (node->ThreadContexts != nullptr &&
      destination == MacAt(node->ThreadContexts[queue].ExpectedDestination))
    return 1;
  // The switch only adds a shortcut. With it off, a broadcast frame still goes to the adapter's
  // check below, which may accept it.
  if (parameters->AcceptBroadcastPackets == 1) {
    if (destination == kBroadcast) return 1;
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                        "Allow broadcast is true, packet is not broadcast.\n");
  }
  // The check gets the local copy because the frame itself is const here.
  const BOOLEAN filtered = HwxCheckMacAdrForQueue(node->AdapterHandle, destination.data(), queue);
  if (filtered == 0) {
    TraceAddresses(
        "Dest Address: 0x%02x-0x%02x-0x%02x-0x%02x-0x%02x-0x%02x Source Address: "
        "0x%02x-0x%02x-0x%02x-0x%02x-0x%02x-0x%02x\n",
        destination, MacAt(packet + kSourceOffset));
    const UINT8* own = node->MacAddress;
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST,
                        "Expected    Packet header: 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x\n",
                        own[0], own[1], own[2], own[3], own[4], own[5]);
  }
  return filtered;
}

// An expected address of six zeros counts as unset and lets each source through, even when the
// restriction is on.
bool FromExpectedSource(const UINT8* packet, const DIAX_TXRX_PARAMETERS* parameters) {
  const Mac expected = MacAt(parameters->ExpectedSourceAddress);
  const Mac source = MacAt(packet + kSourceOffset);
  if (expected == Mac{} || source == expected) return true;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Packet rejected because from an unknown source\n");
  TraceAddresses(
      "Source Address: 0x%02x-0x%02x-0x%02x-0x%02x-0x%02x-0x%02x Expected Address: "
      "0x%02x-0x%02x-0x%02x-0x%02x-0x%02x-0x%02x\n",
      source, expected);
  return false;
}

}  // namespace

// Address first, source second: the source is looked at only for frames addressed to the node.
// Callers must compare the answer with 1, since other values of the adapter's check are handed on
// unchanged. Needs the first twelve bytes of the frame.
UINT8 _DiaxIsPacketMyPacketOnQueue(DIAX_ADAPTER_NODE* node, const UINT8* packet,
                                   DIAX_TXRX_PARAMETERS* parameters, UINT32 queue) {
  if (node == nullptr || packet == nullptr || parameters == nullptr) return 0;
  const UINT8 ours = IsAddressedToUs(node, packet, parameters, queue);
  if (ours != 1) return ours;
  if (parameters->RestrictToExpectedSource == 1 && !FromExpectedSource(packet, parameters))
    return 0;
  return 1;
}

UINT8 _DiaxIsPacketMyPacket(DIAX_ADAPTER_NODE* node, const UINT8* packet,
                            DIAX_TXRX_PARAMETERS* parameters) {
  return _DiaxIsPacketMyPacketOnQueue(node, packet, parameters, 0);
}

// ---------------------------------------------------------------------------
// The plain loops.

namespace {

// One random switch is enough: the frame then changes each time and the one in the buffer cannot
// be sent again.
bool BuildsEveryPacket(const DIAX_TXRX_PARAMETERS* parameters) {
  return parameters->GenerateRandomPacketData || parameters->GenerateRandomPacketSize ||
         parameters->GenerateRandomPayloadData || parameters->GenerateRandomPayloadSize;
}

bool Stopped(const DIAX_STOP_FLAG* stopFlag) { return *stopFlag == 1; }

}  // namespace

// Sends until the node's count reaches PacketsToSend, the flag is set or the watch sees no
// progress. A single failed send is traced and does not end the loop. Reaching the limit and being
// stopped both return success.
HWX_STATUS _DiaxTransmit(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                         UINT8* destination, UINT16 userDataLength, void* userData,
                         DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kDebugMaskTxRx, "Entering _DiaxTransmit. Polling for link\n");
  // A stop during this wait also ends here, and is reported as NO_LINK.
  if (!_DiaxPollForValidLinkState(node, stopFlag, 0, parameters->IgnoreLinkStatus)) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "_DiaxTransmit: Quitting because no link.\n");
    return HWX_STATUS_NO_LINK;
  }
  HwxMaskedDebugPrint(kDebugMaskTxRx, "Adapter has link\n");
  // Has to come before the watch takes its starting count. It also decides what the limit means,
  // since PacketsToSend is compared with the node's running total: with 40 already counted, no
  // clearing and a limit of 100, the loop ends after 60 more.
  if (parameters->ClearStatsCounts == 1) DiaxClearAdapterStatistics(node);
  const DiaxLibraryPtr<UINT8> packet = _DiaxAllocateBuffer();
  _DiaxDetermineAndRunTxRxCallback(node);
  HwxMaskedDebugPrint(kDebugMaskTxRx, "Starting tx loop\n");
  if (Stopped(stopFlag) || packet == nullptr) return HWX_STATUS_SUCCESS;
  UINT32 index = 0;
  UINT16 length = 0;
  bool built = false;
  DiaxTransmitWatch watch(parameters, node->DiagsStats.PacketsSent);
  for (;;) {
    if (!built || BuildsEveryPacket(parameters)) {
      // The index counts frames built, not frames sent: with a fixed frame it is used once, with
      // random contents it grows on each pass.
      _DiaxSetIpSec(node, parameters, index++);
      length =
          _DiaxBuildPacket(node, parameters, destination, userDataLength, userData, packet.get());
      built = true;
    }
    // Must precede reading the current queue, because the round robin takes its step here.
    _DiaxSetTxRxQueue(node, parameters, 1);
    const UINT32 queue = HwxGetCurrentTxQueue(node->AdapterHandle);
    const HWX_STATUS status =
        _DiaxSendOnePacket(node, parameters, queue, packet.get(), length, nullptr);
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                          "HwxTransmitDataAndConfirm on queue %d failed code %08x, %s\n", queue,
                          status, _DiaxDescriptionOf(status));
    // Tested after the send, so even a limit of 0 lets one frame be tried. It also stands before
    // the watch, so a finished run is not reported as a stall.
    if (!IsUnlimited(parameters->PacketsToSend) &&
        node->DiagsStats.PacketsSent >= parameters->PacketsToSend)
      break;
    if (watch.Stalled(node->DiagsStats.PacketsSent, "_DiaxTransmit"))
      return _DiaxMakeCode(DIAX_TRANSMIT_FAILURE);
    _DiaxDetermineAndRunTxRxCallback(node);
    if (Stopped(stopFlag)) break;
  }
  return HWX_STATUS_SUCCESS;
}

// Receives until the stop flag is set; no frame count ends it. The other way out of the loop is a
// frame that fails validation while VerifyReceiveData is 1 and ContinueAfterVerifyError is not.
HWX_STATUS _DiaxReceive(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                        UINT16 userDataLength, void* userData, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || parameters == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  if (!_DiaxPollForValidLinkState(node, stopFlag, 0, parameters->IgnoreLinkStatus)) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "_DiaxReceive: Quitting because no link.\n");
    return HWX_STATUS_NO_LINK;
  }
  const DiaxLibraryPtr<UINT8> packet = _DiaxAllocateBuffer();
  if (packet == nullptr) return HWX_STATUS_SUCCESS;
  DiaxLibraryPtr<UINT8> expected;
  UINT32 expectedLength = 0;
  // The comparison frame is built once, ahead of the loop. With verification off, the validation
  // gets a null pointer and a length of 0.
  if (parameters->VerifyReceiveData == 1) {
    expected = _DiaxAllocateBuffer();
    if (expected != nullptr)
      expectedLength = _DiaxBuildPacket(node, parameters, kReceiveExpectedDestination.data(),
                                        userDataLength, userData, expected.get());
  }
  _DiaxDetermineAndRunTxRxCallback(node);
  while (!Stopped(stopFlag)) {
    // Set anew on each pass because the receive call gets a pointer to it and may leave the length
    // of the last frame there.
    UINT32 length = DIAX_FRAME_BUFFER_BYTES;
    _DiaxSetTxRxQueue(node, parameters, 0);
    // The order of the tests matters: nothing is validated unless a frame was received, and the
    // validation, which also counts, runs whether or not a mismatch may end the loop. A failed
    // receive just leads to the next pass.
    if (HwxReceiveData(node->AdapterHandle, packet.get(), &length, nullptr) == HWX_STATUS_SUCCESS &&
        _DiaxValidatePacketAndIncrementStats(node, parameters, packet.get(), length, expected.get(),
                                             expectedLength) != 1 &&
        parameters->VerifyReceiveData == 1 && parameters->ContinueAfterVerifyError != 1)
      return _DiaxMakeCode(DIAX_PACKET_FAILED_VALIDATION);
    _DiaxDetermineAndRunTxRxCallback(node);
  }
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The parameter dump.

namespace {

enum class FieldKind { kNumber, kFormat, kAddress, kSwitch, kHeading };

// Describes where a field lies in the block so that one routine can print them all. A heading has
// no field, so its offset and size are 0.
struct DumpRow {
  std::string_view Name;  // the heading's text for kHeading
  FieldKind Kind;
  size_t Offset;
  size_t Size;
};

// Takes the printed name, offset and size from the field itself, so a row follows a changed type
// or position without an edit; a renamed field fails to compile until its row is changed.
#define DIAX_DUMP(field, kind)                                      \
  DumpRow {                                                         \
#field, FieldKind::kind, offsetof(DIAX_TXRX_PARAMETERS, field), \
        sizeof(DIAX_TXRX_PARAMETERS::field)                         \
  }
#define DIAX_HEADING(text) \
  DumpRow { text, FieldKind::kHeading, 0, 0 }

// The rows are printed in this order, and a new field of the block appears in the dump only once
// it has a row here.
constexpr std::array kDumpRows{
    DIAX_HEADING("--- Packet tx/rx options ---\n"),
    DIAX_DUMP(PacketCountLimit, kNumber),
    DIAX_DUMP(PacketsToReceive, kNumber),
    DIAX_DUMP(PacketsToSend, kNumber),
    DIAX_DUMP(PacketSize, kNumber),
    DIAX_DUMP(MinRandomPacketSize, kNumber),
    DIAX_DUMP(MaxRandomPacketSize, kNumber),
    DIAX_DUMP(HwStatErrorThreshold, kNumber),
    DIAX_DUMP(PacketPacingMicrosecondValue, kNumber),
    DIAX_DUMP(TxQueueNumber, kNumber),
    DIAX_DUMP(RxQueueNumber, kNumber),
    DIAX_DUMP(TxFifoCfg, kNumber),
    DIAX_DUMP(RxFifoCfg, kNumber),
    DIAX_DUMP(ExpectedSourceAddress, kAddress),
    DIAX_DUMP(NumberOfDestinationAddresses, kNumber),
    DIAX_DUMP(DiagTestMaxMissingPackets, kNumber),
    DIAX_DUMP(EnableOffloads, kNumber),
    DIAX_HEADING("--- Miscellaneous tx/rx options ---\n"),
    DIAX_DUMP(PacketFormat, kFormat),
    DIAX_DUMP(PacketVerifyPercentage, kNumber),
    DIAX_DUMP(BytesPerTransmit, kNumber),
    DIAX_DUMP(Threads, kNumber),
    DIAX_DUMP(TestComplexity, kNumber),
    DIAX_DUMP(ClearStatsCounts, kSwitch),
    DIAX_DUMP(StopOnDescWbError, kSwitch),
    DIAX_DUMP(IgnoreLinkStatus, kSwitch),
    DIAX_DUMP(UseDiaxHardwareStats, kSwitch),
    DIAX_DUMP(ContinueAfterVerifyError, kSwitch),
    DIAX_DUMP(ConfirmEveryTransmit, kSwitch),
    DIAX_DUMP(DontResetAdapter, kSwitch),
    DIAX_DUMP(DontStartAdapter, kSwitch),
    DIAX_DUMP(ContinueOnMissingPacket, kSwitch),
    DIAX_DUMP(AcceptBroadcastPackets, kSwitch),
    DIAX_DUMP(CalculatePacketDataCrc, kSwitch),
    DIAX_DUMP(GenerateRandomPacketData, kSwitch),
    DIAX_DUMP(GenerateRandomPacketSize, kSwitch),
    DIAX_DUMP(GenerateRandomPayloadData, kSwitch),
    DIAX_DUMP(GenerateRandomPayloadSize, kSwitch),
    DIAX_DUMP(SmartEchoDisabled, kSwitch),
    DIAX_DUMP(TxPacketPacingDisabled, kSwitch),
    DIAX_DUMP(StopOnHwStatError, kSwitch),
    DIAX_DUMP(VlanStrippingEnabled, kSwitch),
    DIAX_DUMP(VlanFilteringEnabled, kSwitch),
    DIAX_DUMP(AddFabricTag, kSwitch),
    DIAX_DUMP(EnableCustomProtocolInfo, kSwitch),
    DIAX_HEADING("--- Packet/data verification options ---\n"),
    DIAX_DUMP(VerifyHwGeneratedCrc, kSwitch),
    DIAX_DUMP(VerifyPacketDataCrc, kSwitch),
    DIAX_DUMP(VerifyReceiveData, kSwitch),
    DIAX_DUMP(RestrictToExpectedSource, kSwitch),
    DIAX_DUMP(EnableThreadedTxrx, kSwitch),
    DIAX_DUMP(DropBadPackets, kSwitch),
    DIAX_DUMP(LineLoopback, kSwitch),
    DIAX_DUMP(DisableK1, kSwitch),
};

#undef DIAX_DUMP
#undef DIAX_HEADING

// Width including the prefix, which takes 16 characters: PacketSize makes 26 and gets 21 dots. A
// longer name would be printed whole, without dots.
constexpr size_t kDumpNameWidth = 47;
constexpr std::string_view kDumpRule = "------------------------------------------------------\n";

// The field's value as an unsigned number of its width.
UINT64 FieldValue(const UINT8* block, const DumpRow& row) {
  // Starts at zero because a narrow field fills only the first bytes; on a little-endian machine
  // these are the low ones, so a one-byte 1 reads as 1. The copy is capped at 8 bytes to stay
  // inside value.
  UINT64 value = 0;
  std::memcpy(&value, block + row.Offset, std::min(row.Size, sizeof(value)));
  return value;
}

void DumpField(const UINT8* block, const DumpRow& row) {
  std::string name = "TxrxParameters->";
  name += row.Name;
  if (name.size() < kDumpNameWidth) name.append(kDumpNameWidth - name.size(), '.');
  const CHAR* label = name.c_str();
  const UINT64 value = FieldValue(block, row);
  switch (row.Kind) {
    case FieldKind::kNumber:
      // Printed as the 32-bit signed number the field holds (-1: round
      // robin, no limit).
      HwxMaskedDebugPrint(kDebugMaskTxRx, "%s %d\n", label,
                          static_cast<int>(static_cast<UINT32>(value)));
      break;
    case FieldKind::kFormat:
      // Shows the low 32 bits of the format only.
      HwxMaskedDebugPrint(kDebugMaskTxRx, "%s 0x%x\n", label, static_cast<UINT32>(value));
      break;
    case FieldKind::kAddress: {
      const UINT8* mac = block + row.Offset;
      HwxMaskedDebugPrint(kDebugMaskTxRx, "%s %02x-%02x-%02x-%02x-%02x-%02x\n", label, mac[0],
                          mac[1], mac[2], mac[3], mac[4], mac[5]);
      break;
    }
    case FieldKind::kSwitch:
      // Prints TRUE for exactly 1; a field holding 2 shows as FALSE.
      HwxMaskedDebugPrint(kDebugMaskTxRx, "%s %s\n", label, TrueOrFalse(value == 1));
      break;
    // The caller prints headings itself; the case is here so that the switch names every kind.
    case FieldKind::kHeading:
      break;
  }
}

}  // namespace

// Writes under the transmit and receive setup mask, so nothing appears unless that mask is
// enabled. The block is only read, and a null pointer prints nothing.
void DiaxDebugPrintTxrxParametersStructure(DIAX_TXRX_PARAMETERS* parameters) {
  if (parameters == nullptr) return;
  const auto* block = reinterpret_cast<const UINT8*>(parameters);
  HwxMaskedDebugPrint(kDebugMaskTxRx, "%s", kDumpRule.data());
  HwxMaskedDebugPrint(kDebugMaskTxRx, "           DIAX_TXRX_PARAMETERS\n");
  HwxMaskedDebugPrint(kDebugMaskTxRx, "%s", kDumpRule.data());
  for (const DumpRow& row : kDumpRows) {
    // Passing data() to "%s" needs a terminating zero, which a string_view does not promise; it
    // holds here because every name in the table comes from a string literal.
    if (row.Kind == FieldKind::kHeading)
      HwxMaskedDebugPrint(kDebugMaskTxRx, "%s", row.Name.data());
    else
      DumpField(block, row);
  }
  HwxMaskedDebugPrint(kDebugMaskTxRx, "%s", kDumpRule.data());
}
