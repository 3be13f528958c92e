// The generic layer's default rows: the slots most families fill with the
// same generic routine. A family's filler applies them first, then its own
// rows, so a family row replaces a default; a family without that routine
// empties the slot with a row of its own.
#pragma once

#include <span>

#include "hwx/hwxadapter.h"
#include "slotfill_i.h"

// The default rows, in the order they are applied; each holds for every
// adapter.
std::span<const HwxFillRow> _HwxDefaultFillRows();

// Writes the default rows, then, in order, every one of the family's rows
// that applies to an adapter of the MAC type with the facts.
void _HwxApplyFillRowsOverDefaults(HWX_NDI_FUNCTION_TABLE& table, std::span<const HwxFillRow> rows,
                                   HWX_MAC_TYPE type, UINT32 facts);
