// The 10G family's time synchronisation; see merx_timesync.h.
#include "module3/merx_timesync.h"

#include "adapters_i.h"
#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "module3/merx_i.h"
#include "module3/merx_regs.h"
#include "module3/module3.h"
#include "timesync_i.h"

namespace {

// The system time advances by the increment every 16 ns.
constexpr HWX_TIMESYNC_PERIOD kHardwarePeriod = {16, HWX_TIMESYNC_NANO_SECONDS};
// Increments written: the smallest and the largest the field holds.
constexpr UINT32 kSmallestIncrement = MERX_TIMINCA_PERIOD | 1;
constexpr UINT32 kLargestIncrement = MERX_TIMINCA_PERIOD | MERX_TIMINCA_INCVALUE;
// T315 group: steps larger than this go through the time itself.
constexpr UINT64 kLargestRegisterStep = 0x7FFFFFF;
// Splits 64-bit times and steps over pairs of 32-bit registers; the upper half comes from a shift
// by 32.
constexpr UINT64 kLowWord = 0xFFFFFFFF;
constexpr UINT32 kHighStepBits = 0x7FFFFFFF;  // bits 62..32 of a step

// One direction's stamp registers.
using StampRegisters = HWX_TIMESYNC_STAMP_REGISTERS;
constexpr StampRegisters kRxStamp = {MERX_TSYNCRXCTL, MERX_RXSTMPL, MERX_RXSTMPH};
constexpr StampRegisters kTxStamp = {MERX_TSYNCTXCTL, MERX_TXSTMPL, MERX_TXSTMPH};

HWX_MAC_TYPE MacType(HWX_ADAPTER_HANDLE handle) {
  return _HwxHandleToStructurePtr(handle)->HwxMacType;
}
// The group differs here in three ways: its system time is stopped and restarted with stamping,
// its steps fit one adjustment register or go through the time itself, and its default resolution
// is 1 ns instead of 1 fs.
bool IsT315Group(HWX_ADAPTER_HANDLE handle) { return MerxIsT315Family(MacType(handle)); }

UINT32 Read(HWX_ADAPTER_HANDLE handle, UINT32 offset) { return _HwxReadMacReg(handle, offset); }
HWX_STATUS Write(HWX_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value) {
  // Only the rate trim hands this status to its caller; the other users drop it.
  return hwxdev::HwxWriteMacRegister32(handle, offset, value);
}

// The increment that trims increment by adjustment nanoseconds over lapsed
// nanoseconds, bounded to what the field holds.
UINT32 TrimmedIncrement(UINT32 increment, UINT64 lapsed, INT64 adjustment) {
  using Wide = unsigned __int128;
  // The product of a 64-bit adjustment and a 24-bit increment can pass 64 bits, hence the wide
  // type. An increment of 16,000,000 trimmed by 1,000 ns over 1,000,000 ns changes by 16,000. The
  // division truncates, so with an increment of 16 the same trim gives 0 and changes nothing.
  const Wide change = Wide{_HwxTimesyncMagnitude(adjustment)} * increment / lapsed;
  // The change is compared with the room left in the field before it is narrowed to 32 bits. The
  // subtraction can't wrap, because the caller masks the increment to the field.
  if (adjustment > 0)
    return change > MERX_TIMINCA_INCVALUE - increment
               ? kLargestIncrement
               : MERX_TIMINCA_PERIOD | (increment + static_cast<UINT32>(change));
  // Covers slowing down and an adjustment of 0. A change as large as the increment would leave 0
  // or wrap below it, so the increment stops at 1 and the clock keeps advancing.
  if (change >= increment) return kSmallestIncrement;
  return MERX_TIMINCA_PERIOD | (increment - static_cast<UINT32>(change));
}

// A failed validity check: traced, HWX_STATUS_REGISTER_TEST_FAILED.
HWX_STATUS InvalidStamp(const CHAR* format, UINT32 first, UINT32 second = 0) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_TIMESYNC, format, first, second);
  return HWX_STATUS_REGISTER_TEST_FAILED;
}

// The stamp's high then low word: whether either is not 0.
bool StampNotZero(HWX_ADAPTER_HANDLE handle, const StampRegisters& stamp) {
  const UINT32 high = Read(handle, stamp.High);
  const UINT32 low = Read(handle, stamp.Low);
  return high != 0 || low != 0;
}

void EnableStamping(HWX_ADAPTER_HANDLE handle) {
  const HWX_TIMESYNC_INFO& info = _HwxHandleToStructurePtr(handle)->TimesyncInfo;
  Write(handle, MERX_TSYNCTXCTL, MERX_TSYNCCTL_ENABLED);
  Write(handle, MERX_TSYNCRXCTL, MERX_TSYNCCTL_ENABLED);
  // May overwrite the resolution that info refers to, when the stored one is 0 or coarser than 16
  // ns.
  _HwxMerxTimesyncSetupSystemTimer(handle, info.SystemTimerResolution);
  if (IsT315Group(handle)) _HwxMerxClearRegBits(handle, MERX_TSAUXC, MERX_TSAUXC_DISABLE_SYSTIME);
  // DisableStamping leaves this filter, the message match below and the timer increment as they
  // are.
  Write(handle, MERX_ETQF(0), MERX_ETQF_1588);
  Write(handle, MERX_RXMTRL, info.Mode == HWX_TIMESYNC_MASTER ? MERX_RXMTRL_MASTER : 0);
  // No stale stamp stays latched.
  for (const UINT32 offset :
       {MERX_RXSTMPH, MERX_TXSTMPH, MERX_TSYNCTXCTL, MERX_TSYNCRXCTL, MERX_TSYNCRXCTL})
    Read(handle, offset);
}

void DisableStamping(HWX_ADAPTER_HANDLE handle) {
  _HwxMerxClearRegBits(handle, MERX_TSYNCTXCTL, MERX_TSYNCCTL_ENABLED);
  _HwxMerxClearRegBits(handle, MERX_TSYNCRXCTL, MERX_TSYNCCTL_ENABLED);
  // Reading the high words releases stamps latched before stamping was switched off.
  Read(handle, MERX_RXSTMPH);
  Read(handle, MERX_TXSTMPH);
  if (IsT315Group(handle)) _HwxMerxSetRegBits(handle, MERX_TSAUXC, MERX_TSAUXC_DISABLE_SYSTIME);
}

}  // namespace

// ---------------------------------------------------------------------------
// Stamps.

HWX_STATUS _HwxMerxTimesyncGetTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle, UINT64* Timestamp) {
  return _HwxTimesyncReadLatchedStamp(Handle, kTxStamp, Timestamp);
}
HWX_STATUS _HwxMerxTimesyncGetRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle, UINT64* Timestamp) {
  return _HwxTimesyncReadLatchedStamp(Handle, kRxStamp, Timestamp);
}
HWX_STATUS _HwxMerxTimesyncClearTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle) {
  // With no place to store it the stamp is read and dropped; the status still tells whether one
  // was latched.
  return _HwxTimesyncReadLatchedStamp(Handle, kTxStamp, nullptr);
}
HWX_STATUS _HwxMerxTimesyncClearRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle) {
  return _HwxTimesyncReadLatchedStamp(Handle, kRxStamp, nullptr);
}

// The valid bit is not tested, so success does not mean that a stamp is latched.
HWX_STATUS _HwxMerxTimesyncGetRxTimestampSequenceId(HWX_ADAPTER_HANDLE Handle, UINT16* SequenceId) {
  *SequenceId = static_cast<UINT16>(merx_get_field(Read(Handle, MERX_RXSATRH), MERX_RXSATRH_SEQID));
  return HWX_STATUS_SUCCESS;
}

// Both valid bits are tested before either stamp is read, so a failure there leaves both latches
// untouched. A zero receive stamp returns before the transmit stamp is read, which then stays
// latched.
HWX_STATUS _HwxMerxCheckValidTimeStamp(HWX_ADAPTER_HANDLE Handle) {
  const UINT32 rx = Read(Handle, MERX_TSYNCRXCTL);
  if ((rx & MERX_TSYNCCTL_VALID) == 0) return InvalidStamp("Valid Bit not set for Rx: %08X\n", rx);
  const UINT32 tx = Read(Handle, MERX_TSYNCTXCTL);
  if ((tx & MERX_TSYNCCTL_VALID) == 0) return InvalidStamp("Valid Bit not set for Tx: %08X\n", tx);
  // Both words are known to be 0 here, so zeros are passed for the trace instead of reading the
  // registers again.
  if (!StampNotZero(Handle, kRxStamp)) return InvalidStamp("Timestamp is 0 for Rx: %08X'%08X\n", 0);
  if (!StampNotZero(Handle, kTxStamp)) return InvalidStamp("Timestamp is 0 for Tx: %08X'%08X\n", 0);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// System time.

HWX_STATUS _HwxMerxTimesyncGetSystemTime(HWX_ADAPTER_HANDLE Handle, UINT64* SystemTime) {
  const UINT32 low = Read(Handle, MERX_SYSTIML);
  const UINT32 high = Read(Handle, MERX_SYSTIMH);
  *SystemTime = UINT64{high} << 32 | low;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxTimesyncSetSystemTime(HWX_ADAPTER_HANDLE Handle, UINT64 SystemTime) {
  const UINT32 auxiliary = Read(Handle, MERX_TSAUXC);
  // The clock is held while its halves are loaded; otherwise the low word could carry into the
  // high word between the two writes. Restoring the saved value afterwards leaves a clock that was
  // already stopped still stopped.
  Write(Handle, MERX_TSAUXC, auxiliary | MERX_TSAUXC_DISABLE_SYSTIME);
  Write(Handle, MERX_SYSTIML, static_cast<UINT32>(SystemTime & kLowWord));
  Write(Handle, MERX_SYSTIMH, static_cast<UINT32>(SystemTime >> 32));
  Write(Handle, MERX_TSAUXC, auxiliary);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxTimesyncAdjustForClockRateError(HWX_ADAPTER_HANDLE Handle, UINT64 TimeLapsed,
                                                   INT64 Adjustment) {
  // The lapsed time is the divisor in TrimmedIncrement.
  if (TimeLapsed == 0) return HWX_STATUS_INVALID_PARAMETER;
  // The trim is relative to the increment now in the register, so repeated calls build on each
  // other.
  const UINT32 increment = Read(Handle, MERX_TIMINCA) & MERX_TIMINCA_INCVALUE;
  return Write(Handle, MERX_TIMINCA, TrimmedIncrement(increment, TimeLapsed, Adjustment));
}

HWX_STATUS _HwxMerxTimesyncWriteTimeAdjustment(HWX_ADAPTER_HANDLE Handle, INT64 TimeAdjustment) {
  const UINT64 step = _HwxTimesyncMagnitude(TimeAdjustment);
  const bool negative = TimeAdjustment < 0;
  if (!IsT315Group(Handle)) {
    Write(Handle, MERX_TIMADJL, static_cast<UINT32>(step & kLowWord));
    // The registers take magnitude and sign, not two's complement: a step of -5 writes 5 to the
    // low register and only the sign to the high one.
    const UINT32 high = static_cast<UINT32>(step >> 32) & kHighStepBits;
    Write(Handle, MERX_TIMADJH, high | (negative ? MERX_TIMADJ_SIGN : 0));
    return HWX_STATUS_SUCCESS;
  }
  if (step > kLargestRegisterStep) {
    UINT64 time = 0;
    const HWX_STATUS status = hwxdev::HwxTimesyncGetSystemTime(Handle, &time);
    if (status != HWX_STATUS_SUCCESS) return status;
    // The unsigned sum wraps, which makes a negative adjustment subtract: 500,000,000 with
    // -200,000,000 gives 300,000,000.
    return _HwxMerxTimesyncSetSystemTime(Handle, time + static_cast<UINT64>(TimeAdjustment));
  }
  // Steps up to 134,217,727 ns arrive here and need one write, with the sign beside the value. A
  // step of 0 writes nothing.
  const auto value = static_cast<UINT32>(step) & MERX_TIMADJL_T315_VALUE;
  if (negative)
    Write(Handle, MERX_TIMADJL, value | MERX_TIMADJ_SIGN);
  else if (value != 0)
    Write(Handle, MERX_TIMADJL, value);
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Set-up.

HWX_STATUS _HwxMerxTimesyncSetupSystemTimer(HWX_ADAPTER_HANDLE Handle,
                                            HWX_TIMESYNC_PERIOD Resolution) {
  HWX_TIMESYNC_PERIOD period = kHardwarePeriod;
  // A resolution too coarse to share a unit with the period is coarser than
  // the period: both stay as they were and the period is taken.
  const bool shared = _HwxTimesyncConvertPeriod(&Resolution, &period) == HWX_STATUS_SUCCESS;
  // With both in one unit the quotient is the increment: 1 fs gives 16,000,000, 1 ns gives 16, and
  // 3 ns gives 5, rounded down. The test for 0 guards the division.
  if (shared && Resolution.Value != 0 && period.Value >= Resolution.Value) {
    Write(Handle, MERX_TIMINCA,
          static_cast<UINT32>(period.Value / Resolution.Value) | MERX_TIMINCA_PERIOD);
    return HWX_STATUS_SUCCESS;
  }
  // Records the resolution really in use, so that the stored parameters agree with a timer that
  // counts one per 16 ns.
  _HwxHandleToStructurePtr(Handle)->TimesyncInfo.SystemTimerResolution = period;
  Write(Handle, MERX_TIMINCA, kSmallestIncrement);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxMerxSetupTimeSyncDefaults(HWX_ADAPTER_HANDLE Handle) {
  HWX_TIMESYNC_INFO info{};
  info.Mode = HWX_TIMESYNC_MASTER;
  info.EnableSdpClock = FALSE;
  info.SystemTimerResolution = {
      1, IsT315Group(Handle) ? HWX_TIMESYNC_NANO_SECONDS : HWX_TIMESYNC_FEMTO_SECONDS};
  // Replaces the whole parameter set, so fields not set above become zero.
  return hwxdev::HwxSetTimesyncParams(Handle, &info);
}

HWX_STATUS _HwxMerxSetupTimeSyncOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN UseDefault,
                                        BOOLEAN Enable) {
  // Relies on the MAC types being numbered in order of generation.
  if (MacType(Handle) < HWX_MAC_TYPE_MERX_T312) return HWX_STATUS_FEATURE_NOT_SUPPORTED;
  // Must come before EnableStamping, which takes the mode and resolution from the adapter's
  // parameters. The defaults are also set when stamping is being switched off.
  if (UseDefault == TRUE) _HwxMerxSetupTimeSyncDefaults(Handle);
  if (Enable != FALSE)
    EnableStamping(Handle);
  else
    DisableStamping(Handle);
  return HWX_STATUS_SUCCESS;
}
