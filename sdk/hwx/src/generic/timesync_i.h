// The period arithmetic of time synchronisation: periods are a value and a
// unit (HWX_TIMESYNC_PERIOD_UNIT), each unit 1000 times the one before. No
// result wraps: a conversion that would pass 64 bits is refused.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// A FrequencyUnit that makes the period's unit femtoseconds outright.
constexpr UINT32 HWX_TIMESYNC_FREQUENCY_IN_FEMTO_SECONDS = 0xFFFFFFFF;

// Brings both periods to the finer of their two units, scaling the value of
// the coarser one. 1 for a NULL pointer, or when the scaled value would pass
// 64 bits (both periods unchanged); else 0.
HWX_STATUS _HwxTimesyncConvertPeriod(HWX_TIMESYNC_PERIOD* A, HWX_TIMESYNC_PERIOD* B);
// The period of a clock of Frequency cycles per FrequencyUnit (0-5): the
// period's unit starts one above FrequencyUnit with 1000 over Frequency, and
// goes down a unit (the numerator up by 1000) while Frequency does not divide
// the numerator, down to femtoseconds at most and as far as 64 bits allow;
// the division truncates. HWX_TIMESYNC_FREQUENCY_IN_FEMTO_SECONDS gives 1000
// over Frequency femtoseconds. 1 for a NULL Out, another unit (Out
// unchanged) or a Frequency of 0 (Value 0).
HWX_STATUS _HwxTimesyncConvertFrequency(UINT64 Frequency, UINT32 FrequencyUnit,
                                        HWX_TIMESYNC_PERIOD* Out);
// Value (in ValueUnit) converted to DivisorUnit, truncating, then divided by
// Divisor: how many periods of Divisor fit in it. 0 for a Divisor of 0 or
// when the conversion would pass 64 bits.
UINT64 _HwxTimesyncCalculateDelay(UINT64 Divisor, UINT32 DivisorUnit, UINT64 Value,
                                  UINT32 ValueUnit);

// |Value| without overflow, the most negative value included.
UINT64 _HwxTimesyncMagnitude(INT64 Value);

// A packet stamp the MAC latches: a bit of its control register (bit 0
// unless named) set while one is held, its low then high word (reading the
// high word releases the latch).
struct HWX_TIMESYNC_STAMP_REGISTERS {
  UINT32 Control;
  UINT32 Low;
  UINT32 High;
  UINT32 Latched = 1u << 0;
};
// The latched stamp into Value (when not NULL; a NULL Value only releases
// it); HWX_STATUS_NO_TIMESTAMP and Value 0 when none is latched.
HWX_STATUS _HwxTimesyncReadLatchedStamp(HWX_ADAPTER_HANDLE Handle,
                                        const HWX_TIMESYNC_STAMP_REGISTERS& Stamp, UINT64* Value);
