// The 10G family's receive steering: receive-side scaling (hash key and
// redirection table), the five-tuple filters, the Pathmark flow filters, the
// EtherType filters, FCoE redirection, receive-address writes and the check
// whether an address reaches a queue. The set-ups program the hardware from
// the parameter records the device API keeps in the adapter record
// (RssInfo, FiveTupleInfo, PMInfo).
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxtypes.h"
#include "module3/merx_T312_pathmark.h"

// The RSS queue count (0 first; T311: 0 and nothing more) and redirection
// entries (128): 16 queues without pools, with pools the RSS queues per
// pool (0 counts as 16; 2 and 4 as they are; any other count leaves 0 and
// answers 1). 0.
HWX_STATUS _HwxMerxGetRssHwSpecs(HWX_ADAPTER_HANDLE Handle, UINT32* QueueCount,
                                 UINT32* RdTableEntries);
// Entry e of the redirection table points at queue e mod the RSS queue
// count (queue 0 when the count is 0); 32 registers up to T314, 128 from the
// T315 group on. 0.
HWX_STATUS _HwxMerxSetupRssRedirectionTable(HWX_ADAPTER_HANDLE Handle);
// Enable 1: the redirection table, the hash-field enables (and RSS itself
// unless pools keep RSS queues), the key HwxRssRandomKey and the hash in the
// descriptors; otherwise RSS and the descriptors' hash off. 0.
HWX_STATUS _HwxMerxSetupRss(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The queue of redirection entry Index (of the first 128).
UINT32 _HwxMerxGetQueueFromRDTable(HWX_ADAPTER_HANDLE Handle, UINT32 Index);

// The filters of a kind: none on T311; 8 EtherType, 128 five-tuple and 8191
// Pathmark filters; 0 for another kind.
UINT32 _HwxMerxGetFilterCount(HWX_ADAPTER_HANDLE Handle, HWX_HW_FILTER_TYPE Type);

// Enable 0: every five-tuple filter off. Enable 1: the adapter's filters
// programmed (DeleteAll first turns all off): Disable 1 turns filter n off,
// Disable 0 with a source address programs it, anything else leaves it.
// 0; HWX_STATUS_INITIALIZATION_FAILED for another Enable or without the adapter's filter array.
HWX_STATUS _HwxMerxSetupTupleFilters(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Five-tuple filter FilterNumber off: its queue, control, addresses and
// ports cleared.
void _HwxMerxDisable5TupleFilter(HWX_ADAPTER_HANDLE Handle, UINT32 FilterNumber);
// The adapter's five-tuple record set to its defaults (every filter zero,
// the first a disabled example): the device API's status, 0 when the
// temporary array cannot be allocated.
HWX_STATUS _HwxMerxSetupTupleDefaults(HWX_ADAPTER_HANDLE Handle);

// Enable 0: the Pathmark tables reinitialised. Enable 1: the table set up in
// the adapter's mode (perfect or signature; cloud mode by the first filter)
// and the adapter's filters added (Disable 0) or removed (Disable 1). 0;
// HWX_STATUS_INITIALIZATION_FAILED for another Enable or without the adapter's filter array.
HWX_STATUS _HwxMerxSetupPMFilters(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Removes the filter that the add of Input (with InputMask, in perfect
// mode under soft index SoftId) placed: its hash is computed as the add
// computed it. Input and InputMask are not changed.
void _HwxMerxDisablePMFilter(HWX_ADAPTER_HANDLE Handle, const merx_psf_input* Input,
                             const merx_psf_input* InputMask, UINT16 SoftId, BOOLEAN PerfectMatch);

// EtherType filter FilterNumber mod 8 steering Ethertype to RxQueue mod the
// receive queue count (0x8886 also programs congestion notification), or
// off with its queue select cleared. 0; HWX_STATUS_NOT_IMPLEMENTED on T311 or without filters or receive queues.
HWX_STATUS _HwxMerxEnableEth2FilterRx(HWX_ADAPTER_HANDLE Handle, UINT8 RxQueue, UINT8 FilterNumber,
                                      UINT16 Ethertype, BOOLEAN Enable);
// FCoE frames spread over queues 0-7 by the redirection table (8 entries, 64
// from the T315 group on, of which the last four, which would be the
// Pathmark unit's registers, are left alone), or off: the table writes'
// status; 1 for an invalid handle.
HWX_STATUS _HwxMerxEnableRxFcoeFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// FCoE redirection by RX_ID (legacy) or OX_ID: 0.
HWX_STATUS _HwxMerxSetLegacyRxFcoeFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN SetLegacy);

// Receive address Index set to Address, valid, in pool 0: 0; 1 for an index
// at or past the entry count (nothing written).
HWX_STATUS _HwxMerxSetMacAddress(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT8* Address);
// TRUE when a valid receive address entry holding MacAdr belongs to the
// pool of Queue or follows the first entry that does.
BOOLEAN _HwxMerxCheckMacAdrForQueue(HWX_ADAPTER_HANDLE Handle, UINT8* MacAdr, UINT32 Queue);
