#include "module0/gorv_jsh4lan.h"

#include "module0/gorv_binding.h"

// Installs nothing yet: the family's operations are still to come.
void gorv_init_function_pointers_jsh4lan(gorv_hw*) { gorv_trace_entry(__func__); }
