// The 1G family's packet buffers (FIFOs) and descriptor caches, read and
// written dword by dword for memory tests. The FIFO kinds share one linear
// space of dword indices; ranges are [start, end) dwords. Four
// implementations: a direct register window (types below T123 except
// T122), the T122 access block, the per-port access block (T123-T125) and
// the single-port block (T126, T127). Out-of-range indices answer 1.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtxrx.h"

// Direct window.
UINT32 _HwxTaviGetFifoSize(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviGetFifoRange(HWX_ADAPTER_HANDLE Handle, HWX_FIFO_TYPE Type, UINT32* StartDword,
                                UINT32* EndDword);
HWX_STATUS _HwxTaviReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value);
HWX_STATUS _HwxTaviWriteFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value);

// T122's access block (receive, transmit and switch FIFOs).
UINT32 _HwxVeliskGetFifoSize(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxVeliskGetFifoRange(HWX_ADAPTER_HANDLE Handle, HWX_FIFO_TYPE Type,
                                  UINT32* StartDword, UINT32* EndDword);
HWX_STATUS _HwxVeliskReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value);
HWX_STATUS _HwxVeliskWriteFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value);

// The per-port block of T123-T125: sizes by code.
UINT32 _HwxT123GetRxFifoSize(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxT123GetTxFifoSize(HWX_ADAPTER_HANDLE Handle);
// A receive size code of the NVM word's bits 11:8 in bytes (0: unknown code).
UINT32 _HwxT123DecodeRxFifoSizeFromEeprom(UINT16 Word);
// The receive sizes of every enabled port, from the NVM.
UINT32 _HwxT123GetCombinedRxFifoSize(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxT123GetFifoSize(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxT123GetFifoRange(HWX_ADAPTER_HANDLE Handle, HWX_FIFO_TYPE Type, UINT32* StartDword,
                                UINT32* EndDword);
HWX_STATUS _HwxT123ReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value);
HWX_STATUS _HwxT123WriteFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value);
HWX_STATUS _HwxT123ReadSelectedFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset,
                                      HWX_FIFO_TYPE Type, UINT32* Value);

// The single-port block of T126 and T127: four slices in a row.
UINT32 _HwxT126GetRxFifoSize(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxT126GetMngRxFifoSize(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxT126GetTxFifoSize(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxT126GetMngTxFifoSize(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxT126GetFifoSize(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxT126GetFifoRange(HWX_ADAPTER_HANDLE Handle, HWX_FIFO_TYPE Type, UINT32* StartDword,
                                UINT32* EndDword);
// Reads (Write FALSE) or writes the dword at the byte offset through the
// slice that holds it; 1 when none does.
HWX_STATUS _HwxT126FifoAccess32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Value,
                                BOOLEAN Write);
HWX_STATUS _HwxT126ReadFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value);
HWX_STATUS _HwxT126WriteFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Value);
HWX_STATUS _HwxT126ReadSelectedFifo32(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset,
                                      HWX_FIFO_TYPE Type, UINT32* Value);

// Descriptor caches (T121 on): receive queues' then transmit queues'.
UINT32 _HwxTaviGetDescriptorCacheSize(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviGetDescriptorCacheRange(HWX_ADAPTER_HANDLE Handle,
                                           HWX_DESCRIPTOR_CACHE_TYPE Type, UINT32* StartDword,
                                           UINT32* EndDword);
HWX_STATUS _HwxTaviReadDescriptorCache32(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT32* Value);
