// The 1G family's packet FIFO.
#pragma once

#include "hwx/hwxadapter.h"

// The FIFO's size in bytes; 0 (not known) until the FIFO access is built.
UINT32 _HwxTaviGetFifoSize(HWX_ADAPTER_HANDLE Handle);
