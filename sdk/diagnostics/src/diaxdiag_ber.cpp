// The bit-error-rate tests: a transmitter sends a known number of broadcast
// test frames and a receiver counts what arrives; in the smart form the
// receiver tells the transmitter the count with a command frame and the
// transmitter ends the run with a stop command. The caller's stop flag
// doubles as the progress word: 3 while waiting for link, 4 while the run
// goes, 1 once it has ended (every body sets it when it is done; the caller
// may write 1 to end a run early).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "hwxdiax_i.h"
#include "hwxpoll_i.h"

namespace {

constexpr UINT32 kProgressEnded = 1;
constexpr UINT32 kProgressWaitingForLink = 3;
constexpr UINT32 kProgressRunning = 4;

constexpr UINT32 kNoLinkPauseMilliseconds = 5000;
constexpr UINT32 kStartPauseMilliseconds = 5000;
constexpr UINT32 kEndPauseMilliseconds = 1000;
constexpr UINT32 kSmartEndPauseMilliseconds = 3000;
constexpr UINT32 kTransmitConfirmMilliseconds = 1000;
constexpr UINT32 kSmartReceiveMilliseconds = 200;
// The transmitter waits for free transmit resources while it has this many
// or fewer, 2 ms at a time, ten times at most.
constexpr UINT32 kLowTransmitResources = 2;
constexpr UINT32 kResourceWaits = 10;
constexpr UINT32 kResourceWaitMilliseconds = 2;
// How long the receivers wait for frames before they look at the progress
// word again.
constexpr UINT32 kReceiveWaitMilliseconds = 1;
constexpr std::array<UINT8, 6> kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

using LibraryBuffer = DiaxLibraryPtr<UINT8>;

bool Ended(const DIAX_STOP_FLAG* progress) { return *progress == kProgressEnded; }

// The plain bodies' start: the adapter started, statistics cleared, the
// link reset with the settings.
void StartPlain(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings) {
  HwxStartAdapter(node->AdapterHandle);
  DiaxClearAdapterStatistics(node);
  HwxResetLink(node->AdapterHandle, settings, nullptr);
}

// The smart bodies' start; FALSE without link (the progress word then 1).
bool StartSmart(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                DIAX_TXRX_PARAMETERS* parameters, DIAX_STOP_FLAG* progress) {
  _DiaxStartAdapterForTest(node, parameters, settings, TRUE);
  DiaxClearAdapterStatistics(node);
  *progress = kProgressWaitingForLink;
  if (DiaxPollForValidLinkState(node, progress, 0)) return true;
  *progress = kProgressEnded;
  return false;
}

// The frames waiting on receive queue 0, after a short wait for the first.
UINT32 PendingFrames(DIAX_ADAPTER_NODE* node) {
  return _DiaxPollForPendingRxResource(node, 0, kReceiveWaitMilliseconds);
}

void LogTransmitFailure(HWX_STATUS status) {
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                      "HwxTransmitDataAndConfirm Failed code %x - %s\n", status,
                      _DiaxDescriptionOf(status));
}

// Waits while the adapter has few free transmit resources.
void WaitForTransmitResources(HWX_ADAPTER_HANDLE handle) {
  _HwxPollAdapter(
      handle,
      {kResourceWaits, _HwxMilliseconds(kResourceWaitMilliseconds), HwxPollOrder::kReadThenWait},
      [handle] {
        UINT32 free = 0;
        HwxGetTransmitResourceCount(handle, &free);
        return free;
      },
      [](UINT32 free) { return free > kLowTransmitResources; });
}

}  // namespace

HWX_STATUS _DiaxGenericPerformBerTransmit(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                          DIAX_TXRX_PARAMETERS* parameters,
                                          DIAX_STOP_FLAG* progress) {
  if (node == nullptr || parameters == nullptr || progress == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  StartPlain(node, settings);
  HwxSetTransmitUnit(handle, TRUE);
  *progress = kProgressWaitingForLink;
  if (!DiaxPollForValidLinkState(node, progress, 0)) {
    *progress = kProgressEnded;
    HwxDelayMilliseconds(kNoLinkPauseMilliseconds);
    return HWX_STATUS_NO_LINK;
  }
  *progress = kProgressRunning;
  const LibraryBuffer buffer = _DiaxAllocateBuffer();
  HwxDelayMilliseconds(kStartPauseMilliseconds);
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  // The frame never goes out longer than the buffer it is built in.
  const UINT32 size = std::min(parameters->PacketSize, DIAX_FRAME_BUFFER_BYTES);
  for (UINT64 sent = 0; buffer != nullptr && sent < parameters->PacketsToSend && !Ended(progress);
       ++sent) {
    DiaxBuildPacket(node, parameters, kBroadcast.data(), 0, nullptr, buffer.get());
    WaitForTransmitResources(handle);
    status = HwxTransmitDataAndConfirm(handle, buffer.get(), size, kTransmitConfirmMilliseconds,
                                       nullptr);
    if (status != HWX_STATUS_SUCCESS) {
      LogTransmitFailure(status);
      break;
    }
    _DiaxUpdateTxStats(node, parameters);
    HwxDelayMicroseconds(parameters->PacketPacingMicrosecondValue);
  }
  *progress = kProgressEnded;
  HwxDelayMilliseconds(kEndPauseMilliseconds);
  HwxStopAdapter(handle);
  return status;
}

HWX_STATUS _DiaxGenericPerformBerReceive(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                         DIAX_TXRX_PARAMETERS* parameters,
                                         DIAX_STOP_FLAG* progress) {
  if (node == nullptr || parameters == nullptr || progress == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  StartPlain(node, settings);
  HwxSetReceiveUnit(handle, TRUE);
  *progress = kProgressRunning;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  while (!Ended(progress)) {
    const UINT32 pending = PendingFrames(node);
    for (UINT32 frame = 0; frame < pending; ++frame) {
      UINT32 length = 0;
      status = HwxReceiveData(handle, nullptr, &length, nullptr);
      if (status != HWX_STATUS_SUCCESS) continue;
      if (++node->DiagsStats.PacketsReceived >= parameters->PacketsToReceive) {
        *progress = kProgressEnded;
        HwxDelayMilliseconds(kEndPauseMilliseconds);
        HwxStopAdapter(handle);
        return HWX_STATUS_SUCCESS;
      }
    }
  }
  HwxDelayMilliseconds(kEndPauseMilliseconds);
  HwxStopAdapter(handle);
  return status;
}

namespace {

// Waits for the receiver's packet count (command 5 with its 8 data bytes);
// ended from outside, nothing more happens.
void WaitForPacketCount(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                        DIAX_STOP_FLAG* progress, UINT8* buffer) {
  constexpr UINT32 kCountOffset = offsetof(DIAX_COMMAND_PACKET, Data);
  while (!Ended(progress)) {
    UINT32 length = DIAX_FRAME_BUFFER_BYTES;
    if (_DiaxPollForAndReceivePacket(node, parameters, 0, buffer, &length, progress, nullptr) !=
            HWX_STATUS_SUCCESS ||
        length < kCountOffset + sizeof(UINT64) ||
        _DiaxCommandOfFrame(buffer, length) != DIAX_COMMAND_PACKETS_TO_SEND)
      continue;
    std::memcpy(&parameters->PacketsToSend, buffer + kCountOffset, sizeof(UINT64));
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "Packets To Send = (UINT32)%d\n",
                        static_cast<UINT32>(parameters->PacketsToSend));
    return;
  }
}

// Sends PacketsToSend - 1 test frames (no limit for 0) while the run goes;
// the status of the last send.
HWX_STATUS SendTestFrames(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                          DIAX_STOP_FLAG* progress, UINT8* buffer) {
  const UINT64 total = parameters->PacketsToSend;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  for (UINT64 sent = 0; (total == 0 || sent < total - 1) && !Ended(progress); ++sent) {
    const UINT16 length = DiaxBuildPacket(node, parameters, kBroadcast.data(), 0, nullptr, buffer);
    status = _DiaxSendOnePacket(node, parameters, 0, buffer, length, nullptr);
    if (status != HWX_STATUS_SUCCESS) {
      LogTransmitFailure(status);
      break;
    }
  }
  return status;
}

}  // namespace

HWX_STATUS _DiaxGenericPerformSmartBerTransmit(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                               DIAX_TXRX_PARAMETERS* parameters,
                                               DIAX_STOP_FLAG* progress) {
  if (node == nullptr || parameters == nullptr || progress == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  if (!StartSmart(node, settings, parameters, progress)) return HWX_STATUS_NO_LINK;
  *progress = kProgressRunning;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  LibraryBuffer buffer = _DiaxAllocateBuffer();
  if (buffer != nullptr) {
    WaitForPacketCount(node, parameters, progress, buffer.get());
    DiaxClearAdapterStatistics(node);
    if (!Ended(progress) && parameters->PacketsToSend != 1)
      status = SendTestFrames(node, parameters, progress, buffer.get());
    buffer.reset();
    _DiaxSendCommandPacket(node, kBroadcast.data(), DIAX_COMMAND_STOP, nullptr, 0);
  }
  *progress = kProgressEnded;
  HwxDelayMilliseconds(kSmartEndPauseMilliseconds);
  HwxStopAdapter(node->AdapterHandle);
  return status;
}

HWX_STATUS _DiaxGenericPerformSmartBerReceive(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                              DIAX_TXRX_PARAMETERS* parameters,
                                              DIAX_STOP_FLAG* progress, DIAX_IEEE_STATS* stats) {
  if (node == nullptr || parameters == nullptr || progress == nullptr || stats == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const LibraryBuffer buffer = _DiaxAllocateBuffer();
  if (buffer == nullptr) return HWX_STATUS_SUCCESS;
  const HWX_ADAPTER_HANDLE handle = node->AdapterHandle;
  if (!StartSmart(node, settings, parameters, progress)) return HWX_STATUS_NO_LINK;
  *progress = kProgressRunning;
  const UINT64 expected = parameters->PacketsToReceive;
  _DiaxSendCommandPacket(node, kBroadcast.data(), DIAX_COMMAND_PACKETS_TO_SEND, &expected,
                         sizeof(expected));
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  while (!Ended(progress)) {
    const UINT32 pending = PendingFrames(node);
    for (UINT32 frame = 0; frame < pending && !Ended(progress); ++frame) {
      UINT32 length = DIAX_FRAME_BUFFER_BYTES;
      status = HwxReceiveData(handle, buffer.get(), &length, nullptr);
      if (status != HWX_STATUS_SUCCESS) continue;
      const UINT64 received = ++node->DiagsStats.PacketsReceived;
      if (_DiaxCommandOfFrame(buffer.get(), length) == DIAX_COMMAND_STOP || received >= expected)
        *progress = kProgressEnded;
    }
  }
  DiaxGetIeeeStats(node, stats);
  HwxDelayMilliseconds(kEndPauseMilliseconds);
  DiaxGetIeeeStats(node, stats);
  stats->ExpectedPackets = expected;
  HwxStopAdapter(handle);
  return status;
}
