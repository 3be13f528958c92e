// The PCI-X family with TBI compatibility and software MDIO (T104, T105): the family's set-up,
// which installs its parameter operations in the record's tables.
#pragma once

#include "module0/gorv_type.h"

void gorv_init_function_pointers_T104(gorv_hw* hw);
