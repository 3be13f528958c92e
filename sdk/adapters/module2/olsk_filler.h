// The first 10G family's dispatch-table filler.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// Writes the family's operations but the life cycle's into the dispatch
// table, over the generic layer's defaults, the register pair by mode bit 0x4
// (port access when set).
void _HwxOlskFillAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode);
