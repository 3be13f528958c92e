// The multi-port server family's PHY set-up, SGMII and external PHYs.
#pragma once

#include "module0/gorv_type.h"

GORV_STATUS gorv_init_phy_params_T121(gorv_hw* hw);
