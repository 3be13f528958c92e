// The 40G family's dispatch-table filler.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// Writes the family's operations but the life cycle's into the dispatch
// table, over the generic layer's defaults, by the access flags, the init
// flags and the adapter's modes; then the private table's slots and the 25G
// external PHY's rows.
void _HwxDalvFillAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 AccessFlags);
