// The time-synchronisation tests: a minimal IEEE 1588 version 2 exchange
// with hardware time stamps. The master sends Sync and Follow_Up every
// interval and answers Delay_Req with Delay_Resp; the slave times the
// exchange, computes the path delay and its offset, corrects its clock and,
// over a window of exchanges, its clock rate.
#include <cstring>

#include "diax/diaxapi.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "diaxpacket_locate.h"
#include "diaxpacket_order.h"
#include "hwxpoll_i.h"

namespace {

constexpr UINT32 kDebugMaskTimesync = 0x1000000;

// PTPv2 message types.
constexpr UINT8 kSync = 0;
constexpr UINT8 kDelayRequest = 1;
constexpr UINT8 kFollowUp = 8;
constexpr UINT8 kDelayResponse = 9;

// A message's layers, innermost first: TCP, IPv4, PTPv2, Ethernet II.
constexpr UINT32 kInnerLayers[] = {DIAX_PACKET_TYPE_TCP, DIAX_PACKET_TYPE_IPV4};
constexpr UINT32 kPtpHeaderBytes = 34;
constexpr UINT32 kPtpMessageTypeMask = 0x0F;
constexpr UINT32 kPtpSequenceIdOffset = 30;

// A message's payload: its 8-byte time, as the payload pattern that
// repeats the caller's data.
constexpr UINT64 kPayloadPatternMask = 0xFFFF;
constexpr UINT64 kUserDataPattern = 3;

constexpr UINT32 kStampReads = 6;
constexpr UINT32 kStampWaitMicroseconds = 100;
constexpr UINT32 kSendTries = 11;
constexpr UINT64 kRateLimitNanoseconds = 64000;  // 64 us

void Progress(const CHAR* line) { HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", line); }

// The body's introduction lines; FALSE, with the reason, when it cannot run.
bool Introduce(const CHAR* const (&lines)[4], const DIAX_ADAPTER_NODE* node,
               const DIAX_TIMESYNC_PARAMETERS* timesync, const DIAX_STOP_FLAG* stopFlag) {
  for (const CHAR* line : lines) Progress(line);
  if (node != nullptr && timesync != nullptr && stopFlag != nullptr) return true;
  Progress("Invalid adapter node so test cannot be run\n");
  return false;
}

UINT32 High(UINT64 value) { return static_cast<UINT32>(value >> 32); }
UINT32 Low(UINT64 value) { return static_cast<UINT32>(value); }

// Runs the periodic callback and advances the target time clock when the
// record asks for it.
void Tick(DIAX_ADAPTER_NODE* node, const DIAX_TIMESYNC_PARAMETERS* timesync) {
  _DiaxDetermineAndRunTxRxCallback(node);
  if (timesync->UseTargetTimeClock) HwxTimesyncIncrementTargetTimeClock(node->AdapterHandle);
}
void AdvanceClock(DIAX_ADAPTER_NODE* node, const DIAX_TIMESYNC_PARAMETERS* timesync) {
  if (timesync->UseTargetTimeClock) HwxTimesyncIncrementTargetTimeClock(node->AdapterHandle);
}

// A received PTPv2 message: its type, sequence id, the id the receive
// stamp latched and the first eight payload bytes.
struct Message {
  UINT8 Type = 0;
  UINT16 SequenceId = 0;
  UINT16 StampedSequenceId = 0;
  UINT64 Payload = 0;
};

// Receives one frame into buffer; a frame that validates is a message when
// its layer-2 kind is PTPv2. Reads the stamped sequence id (the header's
// when the family has none) and the receive stamp into RxTimestamp.
bool ReceiveMessage(DIAX_ADAPTER_NODE* node, DIAX_TIMESYNC_PARAMETERS* timesync, UINT8* buffer,
                    bool withDescriptor, HWX_STATUS& status, Message& message) {
  // Only a frame taken counts as a receive: an empty queue leaves the
  // status of the last exchange.
  UINT32 pending = 0;
  if (HwxGetReceiveResourceCount(node->AdapterHandle, &pending) == HWX_STATUS_SUCCESS &&
      pending == 0)
    return false;
  UINT32 length = DIAX_FRAME_BUFFER_BYTES;
  UINT8 descriptor[16] = {};
  status = withDescriptor ? HwxReceiveDataAndDescriptor(node->AdapterHandle, buffer, &length,
                                                        nullptr, descriptor)
                          : HwxReceiveData(node->AdapterHandle, buffer, &length, nullptr);
  if (status != HWX_STATUS_SUCCESS ||
      !_DiaxValidatePacketAndIncrementStats(node, &timesync->TxrxParameters, buffer, length,
                                            nullptr, 0))
    return false;
  UINT32 kind = 0;
  const UINT16 header = _DiaxGetL2HeaderOffsetInNwByteOrderedPacket(buffer, &kind);
  UINT8 ptp[kPtpHeaderBytes];
  std::memcpy(ptp, buffer + header, sizeof(ptp));
  _DiaxArrangePtpV2MessageHeaderInHostByteOrder(ptp);
  std::memcpy(&message.SequenceId, ptp + kPtpSequenceIdOffset, sizeof(message.SequenceId));
  message.Type = ptp[0] & kPtpMessageTypeMask;
  if (HwxTimesyncGetRxSequenceId(node->AdapterHandle, &message.StampedSequenceId) ==
      HWX_STATUS_NOT_IMPLEMENTED)
    message.StampedSequenceId = message.SequenceId;
  HwxTimesyncGetRxPacketTimestamp(node->AdapterHandle, &timesync->RxTimestamp);
  const UINT16 payload = _DiaxFindDataOffsetInNwByteOrderedPacket(buffer, length, nullptr);
  if (payload + sizeof(message.Payload) <= length)
    std::memcpy(&message.Payload, buffer + payload, sizeof(message.Payload));
  return kind == DIAX_PACKET_TYPE_PTPV2 || kind == DIAX_PACKET_TYPE_PTPV2_FORMATTED;
}

// Sends the message up to 11 times until one carries a transmit stamp:
// TRUE then, with the stamp in TxTimestamp.
bool SendStamped(DIAX_ADAPTER_NODE* node, DIAX_TIMESYNC_PARAMETERS* timesync, UINT8 type,
                 HWX_STATUS& status) {
  for (UINT32 attempt = 0; attempt < kSendTries; ++attempt) {
    AdvanceClock(node, timesync);
    status = _DiaxSendOneTimesyncPacket(node, timesync, type, timesync->SequenceId, 0);
    if (timesync->TxTimestamp != 0) return true;
  }
  return false;
}

// Master: a Sync and, once one was stamped, its Follow_Up with the stamp.
void SendSync(DIAX_ADAPTER_NODE* node, DIAX_TIMESYNC_PARAMETERS* timesync, HWX_STATUS& status) {
  for (UINT32 attempt = 0; attempt < kSendTries; ++attempt) {
    AdvanceClock(node, timesync);
    ++timesync->SequenceId;
    status = _DiaxSendOneTimesyncPacket(node, timesync, kSync, timesync->SequenceId, 0);
    if (timesync->TxTimestamp == 0) continue;
    ++timesync->SyncsSent;
    status = _DiaxSendOneTimesyncPacket(node, timesync, kFollowUp, timesync->SequenceId,
                                        timesync->TxTimestamp);
    ++timesync->FollowUpsSent;
    return;
  }
}

// Slave: the path delay and offset of a complete exchange; the offset
// written to the clock unless adjustments are off, and kept in the window.
void CompleteExchange(DIAX_ADAPTER_NODE* node, DIAX_TIMESYNC_PARAMETERS* timesync) {
  timesync->PathDelay =
      static_cast<INT64>(timesync->T4 + timesync->T2 - timesync->T1 - timesync->T3) / 2;
  HwxTimesyncGetSystemTime(node->AdapterHandle, &timesync->SystemTime);
  const INT64 adjustment = timesync->PathDelay + static_cast<INT64>(timesync->T1 - timesync->T2);
  if (!timesync->NoClockAdjustment) HwxTimesyncWriteTimeAdjustment(node->AdapterHandle, adjustment);
  if (timesync->AdjustmentCount < timesync->AdjustmentBufferSize)
    timesync->AdjustmentBuffer[timesync->AdjustmentCount++] = {adjustment, timesync->T1};
  HwxMaskedDebugPrint(kDebugMaskTimesync, "Timesync, %d,%u,%d,%u,%d,%u,%d,%u,%d\n",
                      High(timesync->T1), Low(timesync->T1), High(timesync->T2), Low(timesync->T2),
                      High(timesync->T3), Low(timesync->T3), High(timesync->T4), Low(timesync->T4),
                      static_cast<INT32>(timesync->PathDelay));
}

// Slave: once the window is full, the rate correction from its mean
// offset over the mean time between its entries; the window starts again.
void CorrectRate(DIAX_ADAPTER_NODE* node, DIAX_TIMESYNC_PARAMETERS* timesync) {
  const UINT32 count = timesync->AdjustmentCount;
  if (count == 0 || count < timesync->AdjustmentBufferSize) return;
  AdvanceClock(node, timesync);
  const HWX_TIMESYNC_PERIOD& resolution = timesync->TimerResolution;
  const INT64 limit = static_cast<INT64>(_HwxTimesyncCalculateDelay(
      resolution.Value, resolution.Unit, kRateLimitNanoseconds, HWX_TIMESYNC_NANO_SECONDS));
  INT64 sum = 0;
  for (UINT32 entry = 0; entry < count; ++entry)
    sum += timesync->AdjustmentBuffer[entry].OffsetAdjustment;
  const INT64 mean = sum / static_cast<INT64>(count);
  const UINT64 span = timesync->AdjustmentBuffer[count - 1].T1 - timesync->AdjustmentBuffer[0].T1;
  if ((mean < 0 ? -mean : mean) < limit && !timesync->NoClockAdjustment)
    HwxTimesyncAdjustForClockRateError(node->AdapterHandle, span / count, mean);
  HwxMaskedDebugPrint(kDebugMaskTimesync, "Adjustment Buffer, %d,%u,%d,%u\n", High(span), Low(span),
                      High(static_cast<UINT64>(sum)), Low(static_cast<UINT64>(sum)));
  timesync->AdjustmentCount = 0;
}

// Slave: one received message by its type.
void HandleAtSlave(DIAX_ADAPTER_NODE* node, DIAX_TIMESYNC_PARAMETERS* timesync,
                   const Message& message, HWX_STATUS& status) {
  switch (message.Type) {
    case kSync:
      if (message.SequenceId != message.StampedSequenceId) return;
      ++timesync->SyncsReceived;
      timesync->SequenceId = message.SequenceId;
      timesync->T1 = 0;
      timesync->T2 = timesync->RxTimestamp;
      return;
    case kFollowUp:
      if (message.SequenceId != timesync->SequenceId) return;
      timesync->T1 = message.Payload;
      ++timesync->FollowUpsReceived;
      timesync->T4 = 0;
      if (SendStamped(node, timesync, kDelayRequest, status)) {
        ++timesync->DelayRequestsSent;
        timesync->T3 = timesync->TxTimestamp;
      }
      return;
    case kDelayResponse:
      if (message.SequenceId != timesync->SequenceId ||
          message.SequenceId != message.StampedSequenceId)
        return;
      timesync->T4 = message.Payload;
      ++timesync->DelayResponsesReceived;
      if (timesync->T1 != 0 && timesync->T2 != 0 && timesync->T3 != 0 && timesync->T4 != 0)
        CompleteExchange(node, timesync);
      return;
    default:
      return;
  }
}

}  // namespace

HWX_STATUS _DiaxSendOneTimesyncPacket(DIAX_ADAPTER_NODE* node, DIAX_TIMESYNC_PARAMETERS* timesync,
                                      UINT8 messageType, UINT16 sequenceId, UINT64 payload) {
  if (node == nullptr || timesync == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const DiaxLibraryPtr<UINT8> buffer = _DiaxAllocateBuffer();
  if (buffer == nullptr) return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  HwxTimesyncClearTxPacketTimestamp(handle);
  DiaxClearProtocolInfo(node);
  for (const UINT32 kind : kInnerLayers) DiaxAddProtocol(node, kind);
  DiaxAddFormattedPtpHeader(node, messageType, sequenceId);
  DiaxAddProtocol(node, DIAX_PACKET_TYPE_ETH_II);
  DIAX_TXRX_PARAMETERS* parameters = &timesync->TxrxParameters;
  // The message is the headers and the payload's eight bytes, whatever size
  // and pattern the caller's block names for its test frames.
  DIAX_TXRX_PARAMETERS message = *parameters;
  message.PacketFormat = (message.PacketFormat & ~kPayloadPatternMask) | kUserDataPattern;
  message.PacketSize = DiaxGetHeaderSize(node, 0) + sizeof(payload);
  message.GenerateRandomPacketSize = 0;
  const UINT16 length =
      DiaxBuildProtocolPacket(node, &message, &payload, sizeof(payload), buffer.get());
  _DiaxSetTxRxQueue(node, parameters, 1);
  UINT32 flags = 1;
  const HWX_STATUS status = _DiaxSendOnePacket(node, parameters, HwxGetCurrentTxQueue(handle),
                                               buffer.get(), length, &flags);
  _HwxPollFor({kStampReads, _HwxMicroseconds(kStampWaitMicroseconds), HwxPollOrder::kWaitBetween},
              [&] {
                return HwxTimesyncGetTxPacketTimestamp(handle, &timesync->TxTimestamp) !=
                       HWX_STATUS_NO_TIMESTAMP;
              });
  return status;
}

HWX_STATUS _DiaxGenericTestTimesyncMasterMode(DIAX_ADAPTER_NODE* node,
                                              DIAX_TIMESYNC_PARAMETERS* timesync,
                                              DIAX_STOP_FLAG* stopFlag) {
  constexpr const CHAR* kIntroduction[] = {
      "Entering _DiaxGenericTestTimesyncMasterMode\n",
      "This routine performs timesync in master mode.  This means\n",
      "that we transmit sync and follow_up packets at a specified\n",
      "interval.  We also respond to delay request packets\n",
  };
  if (!Introduce(kIntroduction, node, timesync, stopFlag)) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_TIMESYNC_PERIOD& resolution = timesync->TimerResolution;
  const UINT64 interval = _HwxTimesyncCalculateDelay(
      resolution.Value, resolution.Unit, timesync->SyncInterval.Value, timesync->SyncInterval.Unit);
  Tick(node, timesync);
  node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
  const DiaxLibraryPtr<UINT8> buffer = _DiaxAllocateBuffer();
  Tick(node, timesync);
  _DiaxPollForValidLinkState(node, stopFlag, 0, timesync->TxrxParameters.IgnoreLinkStatus);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  UINT64 lastSync = 0;
  while (*stopFlag != 1 && buffer != nullptr) {
    Tick(node, timesync);
    Message message;
    if (ReceiveMessage(node, timesync, buffer.get(), true, status, message) &&
        message.Type == kDelayRequest && message.SequenceId == message.StampedSequenceId) {
      ++timesync->DelayRequestsReceived;
      if (timesync->RxTimestamp != 0) {
        status = _DiaxSendOneTimesyncPacket(node, timesync, kDelayResponse, timesync->SequenceId,
                                            timesync->RxTimestamp);
        ++timesync->DelayResponsesSent;
      }
    }
    HwxTimesyncGetSystemTime(node->AdapterHandle, &timesync->SystemTime);
    if (timesync->SystemTime - lastSync > interval) {
      SendSync(node, timesync, status);
      HwxTimesyncGetSystemTime(node->AdapterHandle, &lastSync);
    }
  }
  return status;
}

HWX_STATUS _DiaxGenericTestTimesyncSlaveMode(DIAX_ADAPTER_NODE* node,
                                             DIAX_TIMESYNC_PARAMETERS* timesync,
                                             DIAX_STOP_FLAG* stopFlag) {
  constexpr const CHAR* kIntroduction[] = {
      "Entering _DiaxGenericTestTimesyncSlaveMode\n",
      "This routine performs timesync in slave mode.  This means\n",
      "that we transmit delay request packets periodically, and \n",
      "respond to sync events.\n",
  };
  if (!Introduce(kIntroduction, node, timesync, stopFlag)) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kDebugMaskTimesync,
                      "Timesync, T1 Hi, T1 Lo, T2 Hi, T2 Lo, T3 Hi, T3 Lo, T4 Hi, T4 Lo, Delay\n");
  HwxMaskedDebugPrint(kDebugMaskTimesync, "Adjustment Buffer, Hi Time, Lo Time, Hi Adj, Lo Adj\n");
  _DiaxDetermineAndRunTxRxCallback(node);
  node->TestStatus = DIAX_TEST_STATUS_TRANSMITTING_AND_RECEIVING;
  const DiaxLibraryPtr<UINT8> buffer = _DiaxAllocateBuffer();
  // The window of offset adjustments, freed when the test ends (an empty
  // window takes no memory and never averages).
  DiaxLibraryPtr<DIAX_TIMESYNC_ADJUSTMENT> window;
  if (timesync->AdjustmentBufferSize != 0)
    window.reset(static_cast<DIAX_TIMESYNC_ADJUSTMENT*>(_HwxAllocateMemory(
        timesync->AdjustmentBufferSize * sizeof(DIAX_TIMESYNC_ADJUSTMENT), __FILE__, __LINE__)));
  timesync->AdjustmentBuffer = window.get();
  timesync->AdjustmentCount = 0;
  const bool windowReady = timesync->AdjustmentBufferSize == 0 || window != nullptr;
  _DiaxPollForValidLinkState(node, stopFlag, 0, timesync->TxrxParameters.IgnoreLinkStatus);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  while (*stopFlag != 1 && buffer != nullptr && windowReady) {
    Tick(node, timesync);
    Message message;
    if (ReceiveMessage(node, timesync, buffer.get(), false, status, message))
      HandleAtSlave(node, timesync, message, status);
    CorrectRate(node, timesync);
  }
  timesync->AdjustmentBuffer = nullptr;
  return status;
}
