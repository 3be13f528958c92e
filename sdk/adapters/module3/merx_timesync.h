// The 10G family's time synchronisation (T312 and later): the latched
// receive and transmit stamps of PTP event frames, the system time, its rate
// and its steps, the system timer's increment, and switching stamping on and
// off. Times are nanosecond counts as the hardware keeps them.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// The latched stamp: 0; HWX_STATUS_NO_TIMESTAMP with *Timestamp 0 when none is latched.
HWX_STATUS _HwxMerxTimesyncGetTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle, UINT64* Timestamp);
HWX_STATUS _HwxMerxTimesyncGetRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle, UINT64* Timestamp);
// Releases the latched stamp by reading it: 0; HWX_STATUS_NO_TIMESTAMP when none is
// latched.
HWX_STATUS _HwxMerxTimesyncClearTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxTimesyncClearRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle);
// The sequence identifier of the stamped received frame: 0.
HWX_STATUS _HwxMerxTimesyncGetRxTimestampSequenceId(HWX_ADAPTER_HANDLE Handle, UINT16* SequenceId);
// Both stamps latched and not 0: 0; otherwise HWX_STATUS_REGISTER_TEST_FAILED (traced). Reading
// them releases both latches.
HWX_STATUS _HwxMerxCheckValidTimeStamp(HWX_ADAPTER_HANDLE Handle);

HWX_STATUS _HwxMerxTimesyncGetSystemTime(HWX_ADAPTER_HANDLE Handle, UINT64* SystemTime);
// Loads the system time: 0.
HWX_STATUS _HwxMerxTimesyncSetSystemTime(HWX_ADAPTER_HANDLE Handle, UINT64 SystemTime);
// Trims the increment by Adjustment nanoseconds over TimeLapsed: the new
// increment written, bounded to 1 .. 0xFFFFFF; the write's status, 1 for a
// TimeLapsed of 0.
HWX_STATUS _HwxMerxTimesyncAdjustForClockRateError(HWX_ADAPTER_HANDLE Handle, UINT64 TimeLapsed,
                                                   INT64 Adjustment);
// Steps the system time by TimeAdjustment nanoseconds: through the
// adjustment registers, or on the T315 group for a step above 0x7FFFFFF by
// reading, adding and loading the time. 0, or the time read's failure.
HWX_STATUS _HwxMerxTimesyncWriteTimeAdjustment(HWX_ADAPTER_HANDLE Handle, INT64 TimeAdjustment);
// The increment for one tick of Resolution per 16 ns period; a resolution
// of 0 or coarser than the period gives the period itself, recorded in the
// adapter's parameters, and an increment of 1. 0.
HWX_STATUS _HwxMerxTimesyncSetupSystemTimer(HWX_ADAPTER_HANDLE Handle,
                                            HWX_TIMESYNC_PERIOD Resolution);
// The adapter's time-sync parameters set to their defaults (master, no pin
// clock, a resolution of 1 fs, or 1 ns on the T315 group): the device API's
// status.
HWX_STATUS _HwxMerxSetupTimeSyncDefaults(HWX_ADAPTER_HANDLE Handle);
// Stamping on (timer, PTP EtherType filter, mode, stale stamps released) or
// off, with the defaults first when UseDefault: 0; HWX_STATUS_FEATURE_NOT_SUPPORTED on T311.
HWX_STATUS _HwxMerxSetupTimeSyncOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN UseDefault,
                                        BOOLEAN Enable);
