// The chipset-integrated LAN's PHY side (jsh4 to vnq_wks): the PHY set-up
// of both hub kinds, the gate of the automatic PHY configuration, the PHY
// reset and the steps after it. The set-ups install the PHY operations and
// identify the PHY; the start-up workarounds, the NVM-driven PHY
// configuration and the sleep-state routines are not here yet.
#pragma once

#include "module0/gorv_type.h"

// The PHY set-up of jsh4 to jsh6 and of vnq to vnq_wks; -2 for a PHY they
// do not drive.
GORV_STATUS gorv_init_phy_params_jsh4lan(gorv_hw* hw);
GORV_STATUS gorv_init_phy_params_vnqlan(gorv_hw* hw);
// Gates (or lets go) the hardware's automatic PHY configuration, from vnq7 on.
void gorv_gate_hw_phy_config_jsh4lan(gorv_hw* hw, bool gate);
// The PHY reset operation: the reset pulse, then the post-reset steps.
GORV_STATUS gorv_phy_hw_reset_jsh4lan(gorv_hw* hw);
// After every PHY reset; nothing while the firmware blocks PHY resets.
GORV_STATUS gorv_post_phy_reset_jsh4lan(gorv_hw* hw);
