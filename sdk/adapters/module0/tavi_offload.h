// The 1G family's offload set-ups as the life cycle calls them.
#pragma once

#include "hwx/hwxadapter.h"
#include "txpool_i.h"

// The offload capabilities of the port; none yet, 0.
HWX_STATUS _HwxTaviInitializeOffloadCapabilities(HWX_ADAPTER_HANDLE Handle);
// The adapter's MAC address into the shared code's permanent address.
HWX_STATUS _HwxTaviReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviSetupMacSecDefaults(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxTaviSetupTupleDefaults(HWX_ADAPTER_HANDLE Handle);
// The offloads of one transmit: the data descriptor's offload fields and,
// when one is needed, a context descriptor to send ahead of it
// (*ContextDescUsed). No transmit offload is switched on yet: nothing to
// add, 0.
HWX_STATUS _HwxTaviSetupHwOffloadInDesc(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                        HWX_GENERIC_DESCRIPTOR* DataDescriptor,
                                        HWX_GENERIC_DESCRIPTOR* ContextDescriptor,
                                        BOOLEAN* ContextDescUsed);
