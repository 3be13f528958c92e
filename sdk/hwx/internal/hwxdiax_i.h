// What the diagnostics library takes from the adapter access library beyond
// its public headers: the library's allocator and its DMA memory. Nothing
// else of the library's inside is visible to the diagnostics library.
#pragma once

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
