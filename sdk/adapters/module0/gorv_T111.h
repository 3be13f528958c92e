// The first PCI Express server and client family (T111-T115): the family's set-up, which installs
// its parameter operations in the record's tables.
#pragma once

#include "module0/gorv_type.h"

void gorv_init_function_pointers_T111(gorv_hw* hw);
