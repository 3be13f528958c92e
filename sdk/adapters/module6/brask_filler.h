// The switch-host family's dispatch-table filler.
#pragma once

#include "hwx/hwxadapter.h"

// Writes the family's operations but the life cycle's into the dispatch
// table, over the generic layer's defaults, and the family's private slot.
void _HwxBraskFillAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter);
