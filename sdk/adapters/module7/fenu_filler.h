// The 100G family's dispatch-table filler.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// Writes the family's operations but the life cycle's into the dispatch
// table, over the generic layer's defaults, by the init flags in Mode and the
// adapter's flash programming mode.
void _HwxFenuFillAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode);
