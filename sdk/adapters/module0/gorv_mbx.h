// The PF/VF mailbox.
#pragma once

#include "module0/gorv_type.h"

// Fills the mailbox table with the generic operations.
void gorv_init_mbx_ops_generic(gorv_hw* hw);
// The physical function's mailbox parameters.
GORV_STATUS gorv_init_mbx_params_pf(gorv_hw* hw);
