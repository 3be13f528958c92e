// The chipset-integrated LAN's PHY side (jsh4 to vnq_wks): the PHY set-up
// of both hub kinds, making the PHY reachable after power-up (forced SMBus,
// the LANPHYPC toggle), the gate of the automatic PHY configuration, the
// PHY reset and the steps after it (workarounds, the NVM's extended
// configuration region, the SMBus address, the LED configuration, the OEM
// bits), power-down and the sleep-state entry and resume routines.
#pragma once

#include "module0/gorv_type.h"

// The PHY set-up of jsh4 to jsh6 and of vnq to vnq_wks; -2 for a PHY they
// do not drive. The caller has installed the PHY's acquire, release,
// check_reset_block and get_cfg_done (the MAC side's, gorv_jsh4lan.h).
GORV_STATUS gorv_init_phy_params_jsh4lan(gorv_hw* hw);
GORV_STATUS gorv_init_phy_params_vnqlan(gorv_hw* hw);
// Whether the PHY answers with its identifier; the PHY semaphore held (given
// up and taken again around the slow-mode retry before vnq_wkr).
bool gorv_phy_is_accessible_vnqlan(gorv_hw* hw);
// Brings the PHY out of SMBus mode and resets it: 0, -2 when it stays
// unreachable, 12 while its reset is blocked.
GORV_STATUS gorv_init_phy_workarounds_vnqlan(gorv_hw* hw);
void gorv_toggle_lanphypc_vnq_wkr(gorv_hw* hw);
// Gates (or lets go) the hardware's automatic PHY configuration, from vnq7 on.
void gorv_gate_hw_phy_config_jsh4lan(gorv_hw* hw, bool gate);
// The PHY reset operation: the reset pulse, then the post-reset steps.
GORV_STATUS gorv_phy_hw_reset_jsh4lan(gorv_hw* hw);
// After every PHY reset; nothing while the firmware blocks PHY resets.
GORV_STATUS gorv_post_phy_reset_jsh4lan(gorv_hw* hw);
// The PHY configured from the NVM's extended configuration region.
GORV_STATUS gorv_sw_lcd_config_jsh4lan(gorv_hw* hw);
GORV_STATUS gorv_oem_bits_config_jsh4lan(gorv_hw* hw, bool d0_state);
// The PHY semaphore held.
GORV_STATUS gorv_write_smbus_addr(gorv_hw* hw);
void gorv_power_down_phy_copper_jsh4lan(gorv_hw* hw);
void gorv_suspend_workarounds_jsh4lan(gorv_hw* hw);
GORV_STATUS gorv_resume_workarounds_vnqlan(gorv_hw* hw);
