#include "module0/gorv_mbx.h"

#include "module0/gorv_binding.h"

// Installs nothing yet: the mailbox operations are still to come.
void gorv_init_mbx_ops_generic(gorv_hw*) { gorv_trace_entry(__func__); }

// Traces its entry and answers 0: the mailbox's parameters are still to come.
GORV_STATUS gorv_init_mbx_params_pf(gorv_hw*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
