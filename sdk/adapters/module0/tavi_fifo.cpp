// The 1G family's packet FIFO as the life cycle needs it so far.
#include "module0/tavi_fifo.h"

UINT32 _HwxTaviGetFifoSize(HWX_ADAPTER_HANDLE) { return 0; }
