// Physical memory: mappings of physical ranges into the process, register
// access through them, DMA (non-paged) memory and copies to and from it.
//
// Normally physical ranges are mapped with mmap on the mapping descriptor
// (/dev/mem, or the kernel support driver's node) and a register access is
// one volatile load or store. Once user-space mapping is disabled, every
// mapping, register access and kernel-memory copy is a request to the kernel
// support driver instead. DMA memory always comes from that driver: without
// it there is none (see _HwxAllocateMemoryNonPaged).
#pragma once

#include "hwx/hwxtypes.h"

// ---------------------------------------------------------------------------
// Mappings. Each one is recorded (50,000 at most) until it is unmapped.

// Maps *length bytes from physical (which need not be page-aligned) and
// stores the address of physical in *virtualOut. 1 for a NULL pointer,
// physical address 0, or a length that with physical's in-page offset does
// not fit in 32 bits; HWX_STATUS_MAP_ADDRESS_NOT_MAPPED when every record is in use;
// HWX_STATUS_MAPPING_FAILED when the system refuses the mapping; HWX_STATUS_JX_DRIVER_NOT_CONNECTED
// when mapping is disabled and no kernel driver is connected.
HWX_STATUS HwxMmapAddress(void** virtualOut, UINT64 physical, UINT32* length);
// Unmaps what HwxMmapAddress returned at virtualAddress (1 when nothing was;
// HWX_STATUS_JX_DRIVER_NOT_LOADED when mapping is disabled and no kernel driver is connected).
// physical and length are used only on the kernel driver's path.
HWX_STATUS HwxUnmapAddress(void* virtualAddress, UINT64 physical, UINT32 length);
// The page-aligned physical address mapped at virtualAddress, 0 when there is
// no such mapping.
UINT64 HwxGetPhysicalMemoryAddress(void* virtualAddress);
// TRUE when mapping is not disabled and a mapping descriptor is open: device
// memory (descriptor rings) can then be touched directly.
BOOLEAN HwxCanMapMemoryToUserSpace();
// From now on mappings, register accesses and kernel-memory copies are
// requests to the kernel driver. Nothing switches back.
void HwxDisableMapMemoryToUserSpace();

// ---------------------------------------------------------------------------
// Registers at a mapped address (or, with mapping disabled, an address the
// kernel driver understands). Reads of a NULL address give 0; writes to it
// give FALSE and store nothing.

UINT32 HwxReadRegister32(const volatile void* address);
UINT16 HwxReadRegister16(const volatile void* address);
UINT8 HwxReadRegister8(const volatile void* address);
BOOLEAN HwxWriteRegister32(volatile void* address, UINT32 value);
BOOLEAN HwxWriteRegister16(volatile void* address, UINT16 value);
BOOLEAN HwxWriteRegister8(volatile void* address, UINT8 value);

// ---------------------------------------------------------------------------
// Copies to, from and inside DMA memory (kernel memory). Each returns its
// destination, or NULL when nothing was done.

void* HwxKtoUMemcpy(void* userDestination, const void* kernelSource, UINT32 length);
void* HwxKtoKMemcpy(void* kernelDestination, const void* kernelSource, UINT32 length);
// Always a request to the kernel driver.
void* HwxUtoKMemcpy(void* kernelDestination, const void* userSource, UINT32 length);
void* HwxKMemset(void* kernelDestination, UINT32 value, UINT32 length);
