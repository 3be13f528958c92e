// PHY register access and the generic PHY operations.
#pragma once

#include "module0/gorv_type.h"

// Fills the PHY table with the generic operations.
void gorv_init_phy_ops_generic(gorv_hw* hw);
