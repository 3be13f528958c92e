// The 1G family's time synchronisation: the system time, packet stamps, the
// clock's resolution, rate and offset, the target time driving the clock
// pin, the stamp check and the switch that turns stamping on and off. Two
// generations: the older (T114, JSH6, T122) counts by a period/increment
// pair, the newer (T123 on) in 1 ns steps with a signed adjustment.
#pragma once

#include "hwx/hwxadapter.h"

HWX_STATUS _HwxTaviTimesyncGetSystemTime(HWX_ADAPTER_HANDLE Handle, UINT64* SystemTime);
// Written with the auxiliary control's bit 31 held set, then put back.
HWX_STATUS _HwxTaviTimesyncSetSystemTime(HWX_ADAPTER_HANDLE Handle, UINT64 SystemTime);

// A latched stamp and its release; HWX_STATUS_NO_TIMESTAMP (and 0 stored)
// when none is latched.
HWX_STATUS _HwxTaviTimesyncGetTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle, UINT64* Timestamp);
HWX_STATUS _HwxTaviTimesyncGetRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle, UINT64* Timestamp);
HWX_STATUS _HwxTaviTimesyncClearTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviTimesyncClearRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviTimesyncGetRxSequenceId(HWX_ADAPTER_HANDLE Handle, UINT16* SequenceId);

// The increment for a resolution: the older generation's 16 ns period
// divided by it, or the coarsest (16 ns, then stored as the resolution);
// the newer generation counts 1 ns whatever is asked (stored when it
// differs).
HWX_STATUS _HwxTaviTimesyncSetupSystemTimer(HWX_ADAPTER_HANDLE Handle,
                                            HWX_TIMESYNC_PERIOD Resolution);
HWX_STATUS _HwxT123TimesyncSetupSystemTimer(HWX_ADAPTER_HANDLE Handle,
                                            HWX_TIMESYNC_PERIOD Resolution);

// The increment trimmed by Adjustment over TimeLapsed (same unit). The older
// generation ignores a lapse of 0 (0); the newer refuses it (1).
HWX_STATUS _HwxTaviTimesyncAdjustForClockRateError(HWX_ADAPTER_HANDLE Handle, UINT64 TimeLapsed,
                                                   INT64 Adjustment);
HWX_STATUS _HwxT123TimesyncAdjustForClockRateError(HWX_ADAPTER_HANDLE Handle, UINT64 TimeLapsed,
                                                   INT64 Adjustment);

// A step of the system time: through the adjustment registers (types up to
// T125); the single-port parts step by the time itself beyond 999,999,900.
HWX_STATUS _HwxTaviTimesyncWriteTimeAdjustment(HWX_ADAPTER_HANDLE Handle, INT64 TimeAdjustment);
HWX_STATUS _HwxT126TimesyncWriteTimeAdjustment(HWX_ADAPTER_HANDLE Handle, INT64 TimeAdjustment);

// Re-arms target time 0 at the next multiple of SdpDelay when the pending
// one has passed, keeping the pin's level in step; 1 for an SdpDelay of 0.
HWX_STATUS _HwxTaviUpdateTargetTimeClock(HWX_ADAPTER_HANDLE Handle);
// The clock pin's output on or off.
HWX_STATUS _HwxTaviTimesyncSetupTargetTimeClock(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);

// Both stamps latched and not 0: 0, else HWX_STATUS_REGISTER_TEST_FAILED.
// On T122 over internal SerDes a missing transmit stamp is forgiven for 99
// checks in a row.
HWX_STATUS _HwxTaviCheckValidTimeStamp(HWX_ADAPTER_HANDLE Handle);

// Stamping on or off (the defaults stored first when asked);
// HWX_STATUS_FEATURE_NOT_SUPPORTED on types without timesync.
HWX_STATUS _HwxTaviSetupTimesyncOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN UseDefaults,
                                        BOOLEAN Enable);
// Master mode, the generation's finest resolution, no clock output.
HWX_STATUS _HwxTaviSetupTimesyncDefaults(HWX_ADAPTER_HANDLE Handle);
