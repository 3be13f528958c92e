/*
 * Converts clock periods and frequencies between units that are powers of 1000 apart, and reads
 * time stamps held in MAC registers. The two period conversions and the delay work on 64-bit
 * integers: a value goes to a finer unit through ScaleUp, which gives nothing rather than wrap,
 * and to a coarser one through ScaleDown, which truncates. Callers see a refused scaling as an
 * error status or as a delay of 0. The arithmetic keeps no state; just the stamp reader touches
 * the adapter.
 */
#include "timesync_i.h"

#include <limits>
#include <optional>

#include "devicegen_i.h"
#include "hwx/hwxcodes.h"

namespace {

constexpr UINT64 kUnitStep = 1000;
constexpr UINT64 kLargestScalable = std::numeric_limits<UINT64>::max() / kUnitStep;

// value × 1000^steps, or nothing when that passes 64 bits.
std::optional<UINT64> ScaleUp(UINT64 value, UINT32 steps) {
  // A value of 0 ends the loop at once, so zero scales by any number of steps and is never
  // refused.
  for (UINT32 step = 0; step < steps && value != 0; ++step) {
    if (value > kLargestScalable) return std::nullopt;
    value *= kUnitStep;
  }
  return value;
}

// value ÷ 1000^steps, truncated.
UINT64 ScaleDown(UINT64 value, UINT32 steps) {
  for (UINT32 step = 0; step < steps && value != 0; ++step) value /= kUnitStep;
  return value;
}

}  // namespace

HWX_STATUS _HwxTimesyncConvertPeriod(HWX_TIMESYNC_PERIOD* A, HWX_TIMESYNC_PERIOD* B) {
  if (A == nullptr || B == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_TIMESYNC_PERIOD& coarser = A->Unit > B->Unit ? *A : *B;
  const HWX_TIMESYNC_PERIOD& finer = A->Unit > B->Unit ? *B : *A;
  // The finer unit is at most the coarser one, so the unsigned difference cannot wrap; equal units
  // give 0 steps and change nothing.
  const std::optional<UINT64> value = ScaleUp(coarser.Value, coarser.Unit - finer.Unit);
  if (!value) return HWX_STATUS_INVALID_PARAMETER;
  coarser = {*value, finer.Unit};
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxTimesyncConvertFrequency(UINT64 Frequency, UINT32 FrequencyUnit,
                                        HWX_TIMESYNC_PERIOD* Out) {
  if (Out == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (Frequency == 0) {
    Out->Value = 0;
    return HWX_STATUS_INVALID_PARAMETER;
  }
  if (FrequencyUnit == HWX_TIMESYNC_FREQUENCY_IN_FEMTO_SECONDS) {
    *Out = {kUnitStep / Frequency, HWX_TIMESYNC_FEMTO_SECONDS};
    return HWX_STATUS_SUCCESS;
  }
  if (FrequencyUnit > HWX_TIMESYNC_SECONDS) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 unit = FrequencyUnit + 1;
  UINT64 numerator = kUnitStep;
  // With a Frequency of 16 and a FrequencyUnit of 3, the start is 1000 in unit 4. 16 leaves a
  // remainder of 8, so the numerator becomes 1000000 in unit 3, which divides exactly to 62500.
  while (numerator % Frequency != 0 && unit > HWX_TIMESYNC_FEMTO_SECONDS &&
         numerator <= kLargestScalable) {
    numerator *= kUnitStep;
    --unit;
  }
  *Out = {numerator / Frequency, static_cast<HWX_TIMESYNC_PERIOD_UNIT>(unit)};
  return HWX_STATUS_SUCCESS;
}

UINT64 _HwxTimesyncCalculateDelay(UINT64 Divisor, UINT32 DivisorUnit, UINT64 Value,
                                  UINT32 ValueUnit) {
  if (Divisor == 0) return 0;
  if (DivisorUnit < ValueUnit) {
    const std::optional<UINT64> scaled = ScaleUp(Value, ValueUnit - DivisorUnit);
    return scaled ? *scaled / Divisor : 0;
  }
  return ScaleDown(Value, DivisorUnit - ValueUnit) / Divisor;
}

UINT64 _HwxTimesyncMagnitude(INT64 Value) {
  // Subtracting in unsigned arithmetic is defined for each input: -5 gives 5 and the most negative
  // value gives 2^63, which INT64 cannot hold.
  return Value < 0 ? UINT64{0} - static_cast<UINT64>(Value) : static_cast<UINT64>(Value);
}

HWX_STATUS _HwxTimesyncReadLatchedStamp(HWX_ADAPTER_HANDLE Handle,
                                        const HWX_TIMESYNC_STAMP_REGISTERS& Stamp, UINT64* Value) {
  if ((_HwxReadMacReg(Handle, Stamp.Control) & Stamp.Latched) == 0) {
    if (Value != nullptr) *Value = 0;
    return HWX_STATUS_NO_TIMESTAMP;
  }
  // The low word comes first, while the latch still holds the pair; after the high read a new
  // stamp could replace it.
  const UINT32 low = _HwxReadMacReg(Handle, Stamp.Low);
  const UINT32 high = _HwxReadMacReg(Handle, Stamp.High);
  if (Value != nullptr) *Value = UINT64{high} << 32 | low;
  return HWX_STATUS_SUCCESS;
}
