// The traffic engine's counting: the transmit count (the family's own when
// the block asks for the hardware's), the threads' counts summed, the
// periodic callback, and the wire speed.
#include "diax/diaxapi.h"
#include "diaxengine.h"
#include "diaxhlpr.h"

// The family's count replaces the one kept here. Only HWX_STATUS_NOT_IMPLEMENTED falls through to
// the software count, which adds one packet to the total and to thread 0; any other status,
// failures included, returns without it.
HWX_STATUS _DiaxUpdateTxStats(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const DIAX_FUNCTION familyCount = node->FunctionTable.DiaxFuncUpdateTxStats;
  if (parameters != nullptr && parameters->UseDiaxHardwareStats == 1 && familyCount != nullptr) {
    const HWX_STATUS status = familyCount(node);
    if (status != HWX_STATUS_NOT_IMPLEMENTED) return status;
  }
  if (node->ThreadContexts != nullptr) ++node->ThreadContexts[0].PacketsSent;
  ++node->DiagsStats.PacketsSent;
  return HWX_STATUS_SUCCESS;
}

// The totals are rebuilt from zero on each call, so repeated calls do not add up twice.
// ThreadContexts must hold at least count entries; without contexts both totals stay 0.
void _DiaxUpdateThreadTxrxStats(DIAX_ADAPTER_NODE* node, UINT32 count) {
  if (node == nullptr) return;
  DIAX_DIAGS_STATS& stats = node->DiagsStats;
  stats.PacketsSent = 0;
  stats.PacketsReceived = 0;
  if (node->ThreadContexts == nullptr) return;
  for (UINT32 index = 0; index < count; ++index) {
    stats.PacketsSent += node->ThreadContexts[index].PacketsSent;
    stats.PacketsReceived += node->ThreadContexts[index].PacketsReceived;
  }
}

void _DiaxDetermineAndRunTxRxCallback(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return;
  if (HwxGetTimeStampsPerMicrosecond() == 0) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "_DiaxDetermineAndRunTxRxCallback: Hwx returned 0 "
                        "TimestampsPerMicrosecond\n");
    return;
  }
  DIAX_TXRX_CALLBACK& callback = node->TxRxCallback;
  if (callback.IntervalMilliseconds == 0 || callback.Callback == nullptr) return;
  // The interval is measured from the end of the last callback, because the stamp is taken again
  // after it returns. The callback's own running time thus does not shorten the next wait.
  const UINT64 elapsed = HwxGetTimeStamp() - callback.LastCallTimeStamp;
  if (static_cast<UINT32>(elapsed / HwxGetTimeStampsPerMillisecond()) <
      callback.IntervalMilliseconds)
    return;
  callback.Callback(callback.Context);
  callback.LastCallTimeStamp = HwxGetTimeStamp();
}

namespace {

struct WireRate {
  UINT64 BitsPerSecond;
  UINT64 MegabitsPerSecond;
};

// For 125,000,000 new bytes over 1,000,000 stamps at 1,000 stamps per millisecond, one second has
// passed: about 1,000,000,000 bits per second. The shift divides by 1,048,576, giving 953
// megabits. elapsedStamps must not be 0.
WireRate RateOf(UINT64 bytes, UINT64 previousBytes, UINT64 elapsedStamps) {
  const float perSecond = static_cast<float>(bytes - previousBytes) *
                          static_cast<float>(HwxGetTimeStampsPerMillisecond()) * 1000.0f /
                          static_cast<float>(elapsedStamps);
  const UINT64 bits = static_cast<UINT64>(perSecond) * 8;
  return {bits, bits >> 20};
}

}  // namespace

// Fits the wire speed calculation to a slot signature with a second argument, which is ignored.
HWX_STATUS _DiaxWireSpeedSlot(DIAX_ADAPTER_NODE* node, void*) {
  return _DiaxCalculateCurrentWireSpeed(node);
}

// A successful query is not enough: a flash address of 0 also counts as no flash.
bool _DiaxAdapterHasFlash(HWX_ADAPTER_HANDLE handle) {
  HWX_FLASH_INFORMATION flash{};
  return HwxGetFlashInfoStructure(handle, &flash) == HWX_STATUS_SUCCESS && flash.FlashAddress != 0;
}

HWX_STATUS _DiaxCalculateCurrentWireSpeed(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  DIAX_DIAGS_STATS& stats = node->DiagsStats;
  stats.CurrentTimeStamp = HwxGetTimeStamp();
  DiaxGetTotalBytesTransmitted(node, &stats.TotalBytesTransmitted);
  DiaxGetTotalBytesReceived(node, &stats.TotalBytesReceived);
  // Cleared before the early return, so a call with an unchanged time stamp reports a total of 0
  // while the separate transmit and receive rates keep their last values. That return also keeps
  // RateOf from dividing by zero.
  stats.TotalMegabitsPerSecond = 0;
  if (stats.CurrentTimeStamp == stats.PreviousTimeStamp) return HWX_STATUS_SUCCESS;
  const UINT64 elapsed = stats.CurrentTimeStamp - stats.PreviousTimeStamp;
  const WireRate transmit =
      RateOf(stats.TotalBytesTransmitted, stats.PreviousBytesTransmitted, elapsed);
  const WireRate receive = RateOf(stats.TotalBytesReceived, stats.PreviousBytesReceived, elapsed);
  stats.TransmitBitsPerSecond = transmit.BitsPerSecond;
  stats.TransmitMegabitsPerSecond = transmit.MegabitsPerSecond;
  stats.ReceiveBitsPerSecond = receive.BitsPerSecond;
  stats.ReceiveMegabitsPerSecond = receive.MegabitsPerSecond;
  stats.TotalMegabitsPerSecond = transmit.MegabitsPerSecond + receive.MegabitsPerSecond;
  // The present values become the base of the next call only after both rates are worked out from
  // the old ones.
  stats.PreviousBytesTransmitted = stats.TotalBytesTransmitted;
  stats.PreviousBytesReceived = stats.TotalBytesReceived;
  stats.PreviousTimeStamp = stats.CurrentTimeStamp;
  return HWX_STATUS_SUCCESS;
}
