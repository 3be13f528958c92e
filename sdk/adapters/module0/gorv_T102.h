// The PCI family of the PHQ PHY (T102, T108 and their second revisions): the family's set-up, which
// installs its parameter operations in the record's tables.
#pragma once

#include "module0/gorv_type.h"

void gorv_init_function_pointers_T102(gorv_hw* hw);
