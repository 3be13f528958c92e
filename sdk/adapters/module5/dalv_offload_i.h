// The 40G adapter layer's offloads: the supported set and its defaults,
// switching offloads on and off, receive-side scaling (key, redirection
// table and the VSI's queue mapping), the time-synchronisation clock and
// its time stamps, and the stored packet context.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"

// The family's offloads: checksums both ways (IPv4, TCP, UDP, SCTP), TSO,
// full time synchronisation, FCoE transmit CRC and RSS.
constexpr UINT32 DALV_SUPPORTED_OFFLOADS = 0x09E120DD;

// SupportedOffload becomes the family's set; 0.
HWX_STATUS _HwxDalvInitOffloadCapabilities(HWX_ADAPTER_HANDLE Handle);
// The TSO defaults, then the time-sync defaults (their status) when the
// adapter supports them.
HWX_STATUS _HwxDalvInitOffloadDefaults(HWX_ADAPTER_HANDLE Handle);
// Turns on what Wanted adds to the enabled set and off what it drops. The
// answer is that of the last step that has one: HWX_STATUS_FEATURE_NOT_SUPPORTED when none
// has (turning off only transmit offloads, turning on only FCoE CRC).
HWX_STATUS _HwxDalvSetOffloadMode(HWX_ADAPTER_HANDLE Handle, HWX_OFFLOAD_CAPABILITIES Wanted);
BOOLEAN _HwxDalvIsRscCapable(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Receive-side scaling.

// 8 queues and the device's table size; HWX_STATUS_NOT_IMPLEMENTED without RSS.
HWX_STATUS _HwxDalvGetRssHwSpecs(HWX_ADAPTER_HANDLE Handle, UINT32* QueueCount,
                                 UINT32* RdTableEntries);
// Enable: the table size, the key and table (registers on the first chip,
// firmware on the second), the enable words; receive queue 0 stopped and
// released; the VSI maps 8 queues. Disable: the enable words cleared.
// HWX_STATUS_NOT_IMPLEMENTED without RSS, HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED for a refused firmware command.
HWX_STATUS _HwxDalvSetupRss(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The queue in redirection-table entry Index (below 512).
UINT32 _HwxDalvGetQueueFromRDTable(HWX_ADAPTER_HANDLE Handle, UINT32 Index);
// The key and the table (entry e: queue e mod 8) through the registers.
HWX_STATUS _HwxDalvFillLookUpTableForRss(HWX_ADAPTER_HANDLE Handle);
// The same through the firmware, for the PF's VSI.
HWX_STATUS _HwxGrzFillLookUpTableForRss(HWX_ADAPTER_HANDLE Handle);

// ---------------------------------------------------------------------------
// Time synchronisation.

HWX_STATUS _HwxDalvTimesyncGetSystemTime(HWX_ADAPTER_HANDLE Handle, UINT64* SystemTime);
// The held time stamp (releasing it); 0 and HWX_STATUS_NO_TIMESTAMP when none is held.
// Of the receive slots the highest flagged one is answered, and every
// flagged one released.
HWX_STATUS _HwxDalvTimesyncGetTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle, UINT64* Timestamp);
HWX_STATUS _HwxDalvTimesyncGetRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle, UINT64* Timestamp);
HWX_STATUS _HwxDalvTimesyncClearTxPacketTimestamp(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxDalvTimesyncClearRxPacketTimestamp(HWX_ADAPTER_HANDLE Handle);
// Adds Adjustment / TimeLapsed to the increment, at most the increment of
// one and a half times the stored resolution and at least 0; 0.
HWX_STATUS _HwxDalvTimesyncAdjustForClockRateError(HWX_ADAPTER_HANDLE Handle, UINT64 TimeLapsed,
                                                   INT64 Adjustment);
// The increment for Resolution; 1 (nothing written) for a resolution in a
// finer unit than the stored one or outside half to one and a half times it.
HWX_STATUS _HwxDalvTimesyncSetupSystemTimer(HWX_ADAPTER_HANDLE Handle,
                                            HWX_TIMESYNC_PERIOD Resolution);
// Steps the system time; 0.
HWX_STATUS _HwxDalvTimesyncWriteTimeAdjustment(HWX_ADAPTER_HANDLE Handle, INT64 TimeAdjustment);
// Master mode with a 1,600 ps timer: HwxSetTimesyncParams's status.
HWX_STATUS _HwxDalvSetupTimeSyncDefaults(HWX_ADAPTER_HANDLE Handle);
// Time stamping on or off (off also releases held stamps); with UseDefault
// the defaults first. 0.
HWX_STATUS _HwxDalvSetupTimesyncOffload(HWX_ADAPTER_HANDLE Handle, BOOLEAN UseDefault,
                                        BOOLEAN Enable);

// ---------------------------------------------------------------------------
// The packet context.

// Stores the context; UpdatedContext becomes TRUE when more than the packet
// type, payload length and UpdatedContext changed. 0.
HWX_STATUS _HwxDalvUpdatePacketContextInfo(HWX_ADAPTER_HANDLE Handle,
                                           HWX_PACKET_CONTEXT_INFO* PacketContextInfo);
