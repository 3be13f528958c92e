// The device API's time synchronisation: the parameters the adapter keeps
// for its family (HWX_TIMESYNC_INFO), the set-up of the pin clock that the
// family drives from its system timer, and the family's timer, time stamps
// and adjustments.
#include "device_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "dispatch_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "timesync_i.h"

namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// HwxCheckValidTimeStamp: 0 for an invalid handle.
constexpr HwxSlotRule<HWX_STATUS> kValidTimeStampRule{
    HWX_STATUS_SUCCESS, HWX_STATUS_INVALID_PARAMETER, HWX_STATUS_NOT_IMPLEMENTED};

// Returning a reference lets one accessor serve both the setter and the getter as their template
// argument; a returned copy would leave the setter nothing to write to. An accessor function is
// needed because a C++ member pointer cannot name a member nested inside TimesyncInfo.
HWX_TIMESYNC_MODE& ModeOf(HWX_ADAPTER_STRUCTURE& adapter) { return adapter.TimesyncInfo.Mode; }
HWX_TIMESYNC_PERIOD& ResolutionOf(HWX_ADAPTER_STRUCTURE& adapter) {
  return adapter.TimesyncInfo.SystemTimerResolution;
}

// The cast makes the argument match %llu on platforms where UINT64 is a different 64-bit type,
// such as unsigned long.
void TraceSdpDelay(UINT64 delay) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_TIMESYNC, "Sdp Delay = %llu\n",
                      static_cast<unsigned long long>(delay));
}

// The pin clock's period in the unit it shares with one timer tick, or
// nothing when the frequency gives no period or the two cannot share a unit.
bool PinClockPeriod(UINT64 frequency, UINT32 frequencyUnit, HWX_TIMESYNC_PERIOD& period,
                    HWX_TIMESYNC_PERIOD& tick) {
  // The order matters: the first call fills period, which the second then takes together with
  // tick. The && skips the second call when the first fails, so an unset period is not converted.
  // Both are passed by address and may be changed, so after a false result the caller must not
  // rely on either.
  return _HwxTimesyncConvertFrequency(frequency, frequencyUnit, &period) == HWX_STATUS_SUCCESS &&
         _HwxTimesyncConvertPeriod(&period, &tick) == HWX_STATUS_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parameters.

HWX_STATUS HwxSetTimesyncMode(HWX_ADAPTER_HANDLE Handle, HWX_TIMESYNC_MODE Mode) {
  // Mode is this function's own by-value parameter, so the address passed on is good only until
  // the call returns.
  return _HwxCopyAdapterRecordIn<ModeOf>(Handle, &Mode);
}
HWX_STATUS HwxGetTimesyncMode(HWX_ADAPTER_HANDLE Handle, HWX_TIMESYNC_MODE* Mode) {
  return _HwxCopyAdapterRecordOut<ModeOf>(Handle, Mode);
}
HWX_STATUS HwxSetTimesyncSystemTimerResolution(HWX_ADAPTER_HANDLE Handle,
                                               HWX_TIMESYNC_PERIOD Resolution) {
  return _HwxCopyAdapterRecordIn<ResolutionOf>(Handle, &Resolution);
}
HWX_STATUS HwxGetTimesyncSystemTimerResolution(HWX_ADAPTER_HANDLE Handle,
                                               HWX_TIMESYNC_PERIOD* Resolution) {
  return _HwxCopyAdapterRecordOut<ResolutionOf>(Handle, Resolution);
}
HWX_STATUS HwxGetTimesyncParams(HWX_ADAPTER_HANDLE Handle, HWX_TIMESYNC_INFO* Info) {
  // The whole record is one direct member of the adapter, so a member pointer is enough here and
  // no accessor is needed. The caller gets the pin clock fields (SdpPeriod, EnableSdpClock,
  // SdpDelay) together with the mode and the resolution.
  return _HwxCopyAdapterRecordOut<&HWX_ADAPTER_STRUCTURE::TimesyncInfo>(Handle, Info);
}
HWX_STATUS HwxSetTimesyncParams(HWX_ADAPTER_HANDLE Handle, const HWX_TIMESYNC_INFO* Info) {
  return hwxdev::HwxSetTimesyncParams(Handle, Info);
}

// Works out the pin clock's period and half-period delay and stores them in the adapter's
// TimesyncInfo; it dispatches nothing to the family itself. SystemTimerResolution is an input, so
// it has to be set before this call, and a later change of it does not recompute SdpDelay here.
HWX_STATUS HwxTimesyncSetupTargetTimeClock(HWX_ADAPTER_HANDLE Handle, UINT64 Frequency,
                                           UINT32 FrequencyUnit, BOOLEAN EnableSdpClock) {
  if (!_HwxIsHandleValidFunc(Handle, __FILE__, __LINE__)) {
    // The zero delay is traced here too, so the debug output has a delay line for this exit as
    // well. With no valid handle there is no record to reset.
    TraceSdpDelay(0);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  HWX_TIMESYNC_INFO& info = _HwxHandleToStructurePtr(Handle)->TimesyncInfo;
  HWX_TIMESYNC_PERIOD period{};
  // A copy is taken because the conversion may rewrite tick to reach the shared unit. Working on
  // the stored resolution directly could alter the adapter's setting.
  HWX_TIMESYNC_PERIOD tick = info.SystemTimerResolution;
  const bool converted = PinClockPeriod(Frequency, FrequencyUnit, period, tick);
  // Half the pin clock's period, in timer ticks.
  const UINT64 delay =
      converted ? _HwxTimesyncCalculateDelay(tick.Value, tick.Unit, period.Value, period.Unit) >> 1
                : 0;
  // Tracing comes before the range check, so a delay that is about to be refused still shows in
  // the debug output. The shift has already rounded it down: 125 ticks in a full period give 62.
  TraceSdpDelay(delay);
  // The bare Value fields can be compared only because the conversion left both periods in one
  // unit, which is why converted is tested first. A pin clock cannot run faster than the timer
  // ticks: with a tick of 8, a period of 8 passes and 7 is refused. EnableSdpClock may be FALSE on
  // success, and the period and delay are stored all the same.
  if (converted && period.Value >= tick.Value) {
    info.SdpPeriod = period;
    info.EnableSdpClock = EnableSdpClock;
    info.SdpDelay = delay;
    return HWX_STATUS_SUCCESS;
  }
  // A refused frequency also switches off a pin clock set up earlier in the record. SdpPeriod
  // keeps its former value, so it means something only while EnableSdpClock is set.
  info.EnableSdpClock = FALSE;
  info.SdpDelay = 0;
  return HWX_STATUS_INVALID_PARAMETER;
}

// ---------------------------------------------------------------------------
// The family's timer, time stamps and adjustments.

HWX_STATUS HwxTimesyncSetupSystemTimer(HWX_ADAPTER_HANDLE Handle, HWX_TIMESYNC_PERIOD Resolution) {
  // Resolution goes to the family's slot, and this function does not store it in TimesyncInfo.
  // HwxTimesyncSetupTargetTimeClock reads the stored value, which
  // HwxSetTimesyncSystemTimerResolution sets.
  return _HwxDispatch<&Table::HwxFuncTimesyncSetupSystemTimer, kHwxParameterRule>(Handle,
                                                                                  Resolution);
}
HWX_STATUS HwxTimesyncGetSystemTime(HWX_ADAPTER_HANDLE Handle, UINT64* SystemTime) {
  return hwxdev::HwxTimesyncGetSystemTime(Handle, SystemTime);
}
HWX_STATUS HwxTimesyncGetTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle, UINT64* Timestamp) {
  return _HwxDispatch<&Table::HwxFuncTimesyncGetTxPacketTimestamp, kHwxParameterRule>(Handle,
                                                                                      Timestamp);
}
HWX_STATUS HwxTimesyncGetRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle, UINT64* Timestamp) {
  return _HwxDispatch<&Table::HwxFuncTimesyncGetRxPacketTimestamp, kHwxParameterRule>(Handle,
                                                                                      Timestamp);
}
HWX_STATUS HwxTimesyncClearTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxTimesyncClearTxPacketTimestamp(Handle);
}
HWX_STATUS HwxTimesyncClearRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle) {
  return hwxdev::HwxTimesyncClearRxPacketTimestamp(Handle);
}
HWX_STATUS HwxTimesyncGetRxSequenceId(HWX_ADAPTER_HANDLE Handle, UINT16* SequenceId) {
  return _HwxDispatch<&Table::HwxFuncTimesyncGetRxSequenceId, kHwxParameterRule>(Handle,
                                                                                 SequenceId);
}
HWX_STATUS HwxTimesyncAdjustForClockRateError(HWX_ADAPTER_HANDLE Handle, UINT64 TimeLapsed,
                                              INT64 Adjustment) {
  return _HwxDispatch<&Table::HwxFuncTimesyncAdjustForClockRateError, kHwxParameterRule>(
      Handle, TimeLapsed, Adjustment);
}
HWX_STATUS HwxTimesyncIncrementTargetTimeClock(HWX_ADAPTER_HANDLE Handle) {
  // The slot goes by another name, Update and not Increment, which matters when searching for the
  // family's implementation.
  return _HwxDispatch<&Table::HwxFuncTimesyncUpdateTargetTimeClock, kHwxParameterRule>(Handle);
}
HWX_STATUS HwxTimesyncWriteTimeAdjustment(HWX_ADAPTER_HANDLE Handle, INT64 TimeAdjustment) {
  return _HwxDispatch<&Table::HwxFuncTimesyncWriteTimeAdjustment, kHwxParameterRule>(
      Handle, TimeAdjustment);
}
HWX_STATUS HwxCheckValidTimeStamp(HWX_ADAPTER_HANDLE Handle) {
  // The rule's three answers are for an invalid handle, a missing pointer and an empty slot, in
  // that order. Handle is the sole argument, so the middle one has nothing to apply to. Because an
  // invalid handle answers success, a caller that must tell the two apart has to check the handle
  // first.
  return _HwxDispatch<&Table::HwxFuncCheckValidTimeStamp, kValidTimeStampRule>(Handle);
}
