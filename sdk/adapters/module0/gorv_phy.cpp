#include "module0/gorv_phy.h"

#include "module0/gorv_binding.h"

// Installs nothing yet: the generic PHY operations are still to come.
void gorv_init_phy_ops_generic(gorv_hw*) { gorv_trace_entry(__func__); }
