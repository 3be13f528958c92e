// The 10G family's transmit and receive queues.
#include "module3/merx_txrx.h"

#include "hwx/hwxcodes.h"

// No queue is given a ring or buffers until the transmit and receive set-up
// exists, so releasing the queues has nothing to free yet.
HWX_STATUS _HwxMerxFreeTransmitResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }

HWX_STATUS _HwxMerxFreeReceiveResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_SUCCESS; }
