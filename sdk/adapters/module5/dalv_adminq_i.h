// The 40G adapter layer's admin-queue services that the shared code calls.
#pragma once

#include "hwx/hwxadapter.h"
#include "module5/dalv_type.h"

// Runs one admin-queue command through the OS network driver that owns the
// device: the descriptor (its datalen set to the data length) and the data
// go as one command write, and the written-back descriptor, then descriptor
// and data, are read back over the caller's. length (may be NULL: no data)
// is the data length in and the written-back datalen out.
// HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED when firmware answered an error
// code; 1 for a data length without data.
HWX_STATUS _HwxDalvBaseDriverExecuteAqCommand(HWX_ADAPTER_HANDLE handle, dalv_aq_desc* desc,
                                              void* data, UINT16* length, BOOLEAN wait);
