// The switch-host family's shared-code set-up: the record of a physical or
// a virtual function made ready for use.
#pragma once

#include "module6/brask_type.h"

// FPGA detection, MAC type, operation tables and mailbox set-up.
BRASK_STATUS brask_init_shared_code(brask_hw* hw);
