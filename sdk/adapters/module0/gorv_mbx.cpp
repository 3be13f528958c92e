#include "module0/gorv_mbx.h"

#include "module0/gorv_binding.h"

// Installs nothing yet: the mailbox operations are still to come.
void gorv_init_mbx_ops_generic(gorv_hw*) { gorv_trace_entry(__func__); }
