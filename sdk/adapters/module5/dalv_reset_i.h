// The 40G adapter layer's hardware resets and the wait after a
// management-firmware reset.
#pragma once

#include "module5/dalv_record.h"

HWX_STATUS _HwxDalvResetAdapterHw(HWX_ADAPTER_HANDLE Handle, HWX_DALV_RESET_TYPE Type);
// Waits out a management-firmware reset and the firmware's start after it.
HWX_STATUS _HwxDalvWaitForResetCompletion(HWX_ADAPTER_HANDLE Handle);
