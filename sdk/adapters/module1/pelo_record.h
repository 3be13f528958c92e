// The 10/100 family's private record, reached from a handle.
#pragma once

#include "hwx/hwxadapter.h"
#include "module1/pelo_type.h"

// The family's private record of an adapter this module initialised.
HWX_PELO_INTERFACE* _HwxPeloInterface(HWX_ADAPTER_HANDLE Handle);
