// The multi-port server family's PHY set-up, SGMII and external PHYs.
#pragma once

#include "module0/gorv_type.h"

GORV_STATUS gorv_init_phy_params_T121(gorv_hw* hw);

// Whether the port's PHY is an SGMII PHY, and whether it is reached over MDIO
// (the MDI control register's bit 31 on T121/T122, MDICNFG's on T123-t127)
// rather than over I2C.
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
