// The virtual functions: the family's set-up, which installs its
// parameter operations in the record's tables.
#pragma once

#include "module0/gorv_type.h"

void gorv_init_function_pointers_vf(gorv_hw* hw);
