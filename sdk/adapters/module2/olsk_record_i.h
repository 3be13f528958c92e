// The first 10G family's adapter records, from a handle.
#pragma once

#include "hwx/hwxadapter.h"
#include "module2/sedn_type.h"

// The adapter's private record and its shared-code record.
HWX_OLSK_INTERFACE* _HwxOlskInterface(HWX_ADAPTER_HANDLE Handle);
sedn_hw* _HwxOlskHw(HWX_ADAPTER_HANDLE Handle);
