// The 10G family's PF/VF mailbox.
#pragma once

#include "module3/merx_type.h"

// The physical function's mailbox parameters, for the generations that have
// a mailbox (T312, T314, T315, T315EM_x, T315EM_a); other types are left as
// they are.
void merx_init_mbx_params_pf(merx_hw* hw);
