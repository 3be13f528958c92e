#include "module0/gorv_T102.h"

#include "module0/gorv_binding.h"

// Installs nothing yet: the family's operations are still to come.
void gorv_init_function_pointers_T102(gorv_hw*) { gorv_trace_entry(__func__); }
