// The adapter's transmit-buffer pool (its TxControl) and the generic
// descriptors that every family moves between a ring and a host copy.
//
// The pool is DMA memory that a family's transmit-resource allocation takes
// once per adapter. Transmit queues claim its buffers circularly, descriptors
// that point at a buffer hold a use of it, and the family drops the uses as
// the hardware finishes. Claims and use changes hold the pool's lock; the free
// count and the reset do not (a reset follows a reset of the transmit unit,
// when no buffer can be in flight).
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxtypes.h"

// The buffer index that names no buffer: a claim on a pool without a free
// buffer, and a caller's index once its use was dropped.
constexpr UINT32 HWX_NO_TX_BUFFER = 0xFFFFFFFF;
// A pool that got fewer buffers than this is freed again.
constexpr UINT32 HWX_MIN_TX_BUFFERS = 8;

// ---------------------------------------------------------------------------
// The pool.

// Gives the adapter a pool of Count zero-filled DMA buffers of BufferSize
// bytes. A pool the adapter already has is freed first (its blast record
// stays). 0 with the whole pool; HWX_STATUS_ALLOCATED_LESS_THAN_REQUESTED when a DMA allocation
// failed after at least 8 buffers (the pool keeps those: size the work by Count);
// HWX_STATUS_RESOURCE_ALLOCATION_FAILED when fewer could be had or the array could not (the pool is
// then empty and every buffer it got is freed again).
HWX_STATUS _HwxAllocateTransmitBuffers(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Count,
                                       UINT32 BufferSize, UINT32 Alignment);
// Frees every buffer, the array and the blast record; the pool is empty
// afterwards. 1 for a NULL adapter, otherwise 0.
HWX_STATUS _HwxFreeTransmitBuffers(HWX_ADAPTER_STRUCTURE* Adapter);
// Makes every buffer free and unowned and restarts the search at 0; the
// buffers stay allocated. HWX_STATUS_ADAPTER_START_REQUIRED when the pool is empty.
HWX_STATUS _HwxResetAllTransmitBuffers(HWX_ADAPTER_STRUCTURE* Adapter);
// The number of free buffers (no use).
UINT32 _HwxGetTransmitBufferCount(const HWX_ADAPTER_STRUCTURE* Adapter);
// Claims the first free buffer from the search position on, circularly, for
// Queue (one use), and moves the search position on by one. The buffer's
// index, or HWX_NO_TX_BUFFER when none is free.
UINT32 _HwxGetNextAvailableTransmitBuffer(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Queue);
// Claims a buffer for each of Packets packets of PacketSize bytes that lie
// one after the other at Data, and copies each packet into its buffer;
// Buffers receives their indexes. The number claimed: fewer than Packets
// when the pool runs out (traced under DebugMask, like none at all).
UINT32 _HwxLoadPacketsIntoTransmitBuffers(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Queue,
                                          const void* Data, UINT32 Packets, UINT32 PacketSize,
                                          UINT32* Buffers, UINT32 DebugMask);
// Adds a use to buffer Index of Queue: 0, or 1 (nothing changed) when Index is
// outside the pool or the buffer is not Queue's.
HWX_STATUS _HwxIncrementTransmitBufferReferenceAt(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Index,
                                                  UINT32 Queue);
// Drops the caller's use of buffer *Index of Queue and sets *Index to
// HWX_NO_TX_BUFFER; the last use makes the buffer free and unowned. 1 (nothing
// changed) when *Index is outside the pool, the buffer is not Queue's or has
// no use.
HWX_STATUS _HwxReleaseTransmitBufferAt(HWX_ADAPTER_STRUCTURE* Adapter, UINT32* Index, UINT32 Queue);

// ---------------------------------------------------------------------------
// Transmit resources of a queue.

// The family's count of free descriptors of the queue (its slot 242):
// HWX_STATUS_NOT_IMPLEMENTED when the slot is empty; 0 and nothing written for an invalid
// handle.
HWX_STATUS _HwxGetTransmitDescriptorCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 UINT32* Count);
// The generic filling of slot 63: the smaller of the queue's free descriptors
// and the pool's free buffers, when the descriptor count could be had; the
// descriptor query's status. 1 for a NULL Count.
HWX_STATUS _HwxGetTransmitResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                               UINT32* Count);
// Sets how the adapter counts free transmit (Transmit) or finished receive
// descriptors, tracing the method's line under DebugMask. Head write-back is
// a transmit method only; another direction or method is
// HWX_STATUS_INVALID_PARAMETER with nothing set.
HWX_STATUS _HwxSetResourceMethod(HWX_ADAPTER_STRUCTURE* Adapter, HWX_RESOURCE_METHOD Method,
                                 BOOLEAN Transmit, UINT32 DebugMask);

// ---------------------------------------------------------------------------
// Generic descriptors, little-endian like the platform.

// One 64-bit part of a descriptor, also seen as its low and high 32-bit
// words.
union HWX_DESCRIPTOR_PART {
  UINT64 QuadPart;
  struct {
    UINT32 LowDword;
    UINT32 HighDword;
  };
};

struct HWX_GENERIC_DESCRIPTOR {
  HWX_DESCRIPTOR_PART LowPart;
  HWX_DESCRIPTOR_PART HighPart;
};
static_assert(sizeof(HWX_GENERIC_DESCRIPTOR) == 16);

struct HWX_GENERIC_32BYTE_DESCRIPTOR {
  HWX_DESCRIPTOR_PART LowPart;
  HWX_DESCRIPTOR_PART HighPart;
  HWX_DESCRIPTOR_PART PartThree;
  HWX_DESCRIPTOR_PART PartFour;
};
static_assert(sizeof(HWX_GENERIC_32BYTE_DESCRIPTOR) == 32);

// Descriptor types from this one on are 32 bytes long; those below, 16.
constexpr UINT32 HWX_FIRST_32BYTE_DESCRIPTOR_TYPE = 4;

// A descriptor of the ring to read: DeviceDescriptor itself when the ring is
// Mapped into the process and the library can map device memory; otherwise
// the descriptor's bytes are copied into HostCopy, which is returned.
void* _HwxFetchGenericDescriptor(void* DeviceDescriptor, void* HostCopy, UINT32 Type,
                                 BOOLEAN Mapped);
// Writes HostCopy back into the ring, unless the ring is Mapped and the
// library can map device memory (the caller then changed the ring itself).
void _HwxReturnGenericDescriptor(void* DeviceDescriptor, void* HostCopy, UINT32 Type,
                                 BOOLEAN Mapped);
// The descriptor in the device's byte order: the platform's own, so the
// descriptor unchanged.
void* _HwxSwapGenericDescriptor(void* Descriptor, UINT32 Type);
// Prints the descriptor's 32-bit words under the descriptor mask (0x20).
void _HwxDebugPrintDescriptor(const void* Descriptor, UINT32 Type);
