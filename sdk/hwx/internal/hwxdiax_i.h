// What the diagnostics library takes from the adapter access library beyond
// its public headers: the library's allocator, its DMA memory, the RSS and
// tunnel queries of the steering and tunnel tests, the choice of the IPsec
// security association the next frame uses, the MAC addresses derived
// from a base address, the ECC switch of the FIFO test, the flash-part
// lookup of the chipset flash check and the transmit-buffer pool the shaping
// tests size themselves. Beside hwxvf_i.h (virtual functions), nothing else
// of the library's inside is visible to the diagnostics library.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// Allocates size zero-filled bytes from the C heap (NULL on failure). file and
// line name the caller's source position; they are not used further.
void* _HwxAllocateMemory(UINT32 size, const CHAR* file, UINT32 line);
// Frees what _HwxAllocateMemory returned; NULL is ignored.
void _HwxFreeMemory(void* memory, const CHAR* file, UINT32 line);

// DMA memory: blocks of at most HwxGetMaximumContiguousAllocationSize()
// bytes from the kernel driver, mapped into the process while mapping is
// allowed. NULL when the block is too large, a table is full or there is no
// driver.
void* _HwxAllocateMemoryNonPaged(UINT32 size, UINT32 alignment, UINT64* physicalOut,
                                 const CHAR* file, UINT32 line);
void _HwxFreeMemoryNonPaged(void* address, const CHAR* file, UINT32 line);

// Gives the adapter a pool of Count zero-filled DMA buffers of BufferSize
// bytes, freeing the pool it has; 0 with the whole pool,
// HWX_STATUS_ALLOCATED_LESS_THAN_REQUESTED with at least 8 buffers, else
// HWX_STATUS_RESOURCE_ALLOCATION_FAILED (the pool empty).
HWX_STATUS _HwxAllocateTransmitBuffers(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Count,
                                       UINT32 BufferSize, UINT32 Alignment);

// Receive-side scaling and tunnels, for the steering and tunnel tests.
// The family's RSS queue count and redirection-table size: HWX_STATUS_INVALID_ADAPTER_HANDLE for
// an invalid handle, 1 for a NULL output, HWX_STATUS_NOT_IMPLEMENTED for an empty slot.
HWX_STATUS _HwxGetRssHwSpecs(HWX_ADAPTER_HANDLE Handle, UINT32* QueueCount, UINT32* RdTableEntries);
// The queue of redirection-table entry Index; 0 for an invalid handle or an
// empty slot.
UINT32 _HwxGetQueueFromRDTable(HWX_ADAPTER_HANDLE Handle, UINT32 Index);
// Makes Port the adapter's VXLAN UDP port; HWX_STATUS_NOT_IMPLEMENTED for an empty slot.
HWX_STATUS _HwxConfigureVxlanUdpPort(HWX_ADAPTER_HANDLE Handle, UINT16 Port);

// Value (in ValueUnit, a HWX_TIMESYNC_PERIOD_UNIT) converted to DivisorUnit,
// truncating, then divided by Divisor: how many periods of Divisor fit in it.
// 0 for a Divisor of 0 or when the conversion would pass 64 bits.
UINT64 _HwxTimesyncCalculateDelay(UINT64 Divisor, UINT32 DivisorUnit, UINT64 Value,
                                  UINT32 ValueUnit);

// IPsec security associations of the adapter's SA array.
// The family's count of SAs in use; 0 for an invalid handle or an empty slot.
UINT32 _HwxGetUsedIpSecSaCount(HWX_ADAPTER_HANDLE Handle);
// Makes entry Index the current one and copies it to *Out. Index must lie
// inside the adapter's SA array. Does nothing for a NULL handle or Out.
// Answers 0.
HWX_STATUS _HwxSetCurrentIpSecSa(HWX_ADAPTER_HANDLE Handle, UINT8 Index, HWX_IPSEC_SA_INFO* Out);
// Copies the current entry to *Out (when given and the adapter has an SA
// array) and returns its index.
UINT8 _HwxGetCurrentIpSecSa(HWX_ADAPTER_HANDLE Handle, HWX_IPSEC_SA_INFO* Out);

// Out = Base with byte 2 raised by Increment modulo 256 (no carry). 1 when
// Increment exceeds 254 or Out is NULL, otherwise 0.
HWX_STATUS _HwxComputeMacAddress(const UINT8* Base, UINT32 Increment, UINT8* Out);

// FCoE receive filtering by RX_ID for the exchange originator's frames
// (legacy) or by OX_ID for all (default).
HWX_STATUS _HwxSetLegacyRxFcoeFiltering(HWX_ADAPTER_HANDLE Handle, BOOLEAN SetLegacy);

// Switches the packet buffers' ECC on or off, for the FIFO test of the parts
// whose ECC would hide its patterns: HWX_STATUS_INVALID_ADAPTER_HANDLE for an
// invalid handle, HWX_STATUS_NOT_IMPLEMENTED for an empty slot.
HWX_STATUS _HwxConfigureEcc(HWX_ADAPTER_HANDLE Handle, BOOLEAN EnableEcc);

// HWX_STATUS_NO_FLASH for the identifiers that mean no flash is fitted (*name
// NULL); else 0 and the part's name (the generic row's for an unknown
// identifier). name may be NULL.
HWX_STATUS _HwxLookupFlashChipIdAndStatus(UINT16 flashId, const CHAR** name);
