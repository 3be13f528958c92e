// The multi-port server family's PHY set-up, SGMII and external PHYs.
#pragma once

#include "module0/gorv_type.h"

// The PHY table of a copper port by its access path and identifier; -2 for
// an identifier the family does not know. A dual-media PHY running a
// second medium gets the media-swap link check.
GORV_STATUS gorv_init_phy_params_T121(gorv_hw* hw);
// The PHY's address and identifier: address 1 for the internal PHY, the MDIO
// configuration's address for an SGMII PHY on MDIO, and for one on I2C the
// first of addresses 1-7 answering with the outside vendor's word (-2 and
// address 0 when none does).
GORV_STATUS gorv_get_phy_id_T121(gorv_hw* hw);
// Waits up to 100 ms for the LAN function's configuration-done bit; a PHQ-3
// without an NVM gets its init script. Always 0.
GORV_STATUS gorv_get_cfg_done_T121(gorv_hw* hw);
// Powers the copper PHY down unless manageability passes traffic through or
// PHY resets are blocked.
void gorv_power_down_phy_copper_T121(gorv_hw* hw);
// The dual-media PHY's link check: the page whose medium has link becomes
// media_port (1 copper, 2 the other), media_changed set when it moves.
GORV_STATUS gorv_check_for_link_media_swap(gorv_hw* hw);
// EEE of a t125 copper port with an M88E1543 or M88E1512; 0 and nothing
// touched on other ports.
GORV_STATUS gorv_get_eee_status_t125(gorv_hw* hw, bool* status);
GORV_STATUS gorv_set_eee_t125(gorv_hw* hw, bool adv1G, bool adv100M);

// Whether the port's PHY is an SGMII PHY, and whether it is reached over MDIO
// (the MDI control register's bit 31 on T121/T122, MDICNFG's on T123-t127)
// rather than over I2C (gorv_T121_i2c.cpp).
bool gorv_sgmii_active_T121(gorv_hw* hw);
bool gorv_sgmii_uses_mdio_T121(gorv_hw* hw);
// The LAN function's PHY claim, through the MAC table's SW_FW_SYNC pair.
GORV_STATUS gorv_acquire_phy_T121(gorv_hw* hw);
void gorv_release_phy_T121(gorv_hw* hw);
// An SGMII PHY's registers over I2C (0-255), under the PHY claim.
GORV_STATUS gorv_read_phy_reg_sgmii_T121(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_phy_reg_sgmii_T121(gorv_hw* hw, UINT32 offset, UINT16 data);
// The SGMII PHY's soft reset, with the M88E1512's init sequence after it.
GORV_STATUS gorv_phy_hw_reset_sgmii_T121(gorv_hw* hw);
// The outside vendor's init sequences; 0 without writes for another PHY.
GORV_STATUS gorv_initialize_M88E1543_phy(gorv_hw* hw);
GORV_STATUS gorv_initialize_M88E1512_phy(gorv_hw* hw);
