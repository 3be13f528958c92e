// The 10G family's on-chip packet buffers (FIFOs) and descriptor caches as
// the diagnostics see them: the receive part from dword 0, the transmit part
// after it.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtxrx.h"
#include "hwx/hwxtypes.h"

// The FIFOs' total size in bytes, and the dword range of one FIFO type:
// HWX_STATUS_NOT_IMPLEMENTED for the manageability FIFOs.
UINT32 _HwxMerxGetFifoSize(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxGetFifoRange(HWX_ADAPTER_HANDLE Handle, HWX_FIFO_TYPE FifoType,
                                UINT32* StartDword, UINT32* EndDword);
// One dword of the FIFOs through their line windows: 0; 1 for an invalid
// handle, a NULL value or an offset beyond the FIFOs (nothing touched).
HWX_STATUS _HwxMerxReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value);
HWX_STATUS _HwxMerxWriteFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value);
// The same per generation: T311's lines are 16 bytes both ways; later
// generations have 32-byte receive lines and a doubled transmit line address.
HWX_STATUS _HwxMerxT311ReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value);
HWX_STATUS _HwxMerxT311WriteFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value);
HWX_STATUS _HwxMerxT312ReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value);
HWX_STATUS _HwxMerxT312WriteFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value);

// The descriptor caches' total size in bytes and the dword range of one part.
UINT32 _HwxMerxGetDescriptorCacheSize(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxMerxGetDescriptorCacheRange(HWX_ADAPTER_HANDLE Handle,
                                           HWX_DESCRIPTOR_CACHE_TYPE Type, UINT32* StartDword,
                                           UINT32* EndDword);
// One dword of the descriptor caches: 0; 1 for an index beyond them (and on
// T311 for an invalid handle or a NULL value).
HWX_STATUS _HwxT311ReadDescriptorCache32(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT32* Value);
HWX_STATUS _HwxT312ReadDescriptorCache32(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT32* Value);

// The receive side's on-chip memories of T312 and later: the size in dwords
// of a memory type (0 for an unknown one), and one dword of it (0 beyond it).
UINT32 _HwxT312GetReceiveDmaMemorySize(HWX_ADAPTER_HANDLE Handle, UINT32 MemoryType);
UINT32 _HwxT312ReadReceiveDmaMemory(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex,
                                    UINT32 MemoryType);
