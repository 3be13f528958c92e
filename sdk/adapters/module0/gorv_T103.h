// The oldest PCI MACs: the T103 with its own register map, and the T101
// family (T101, T106, T107 and their third revisions).
#pragma once

#include "hwx/hwxtypes.h"
#include "module0/gorv_type.h"

// The T103's offset of a register named by its offset in the later map;
// offsets the T103 keeps in place come back unchanged. A register array is
// translated by its base.
UINT32 gorv_translate_register_T103(UINT32 offset);

// The families' set-ups, which install their parameter operations in the
// record's tables.
void gorv_init_function_pointers_T103(gorv_hw* hw);
void gorv_init_function_pointers_T101(gorv_hw* hw);
