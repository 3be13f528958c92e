// The T311 generation's shared hardware code: what its initialisers change
// in the operation tables, media and physical-layer detection, link
// capabilities, MAC link set-up, start and check (with the nl PHY's path and
// the copper link's validation), flow control with per-class water marks,
// packet buffers, the older VLAN and pool tables, relaxed ordering, the PCI
// Express completion time-out, the analog front end, the module EEPROM read
// through the nl PHY, the LAN identifier fix-up, and the resets.
#pragma once

#include "module3/merx_regs.h"
#include "module3/merx_type.h"

// PHY operation init: identifies the PHY and fills the slots that follow
// from it; for an nl PHY, -19 unless the module is known and the NVM holds
// its initialisation sequence.
MERX_STATUS merx_init_phy_ops_T311(merx_hw* hw);

// Media and physical layer.
merx_media_type merx_get_media_type_T311(merx_hw* hw);
UINT32 merx_get_supported_physical_layer_T311(merx_hw* hw);
// -8 for a link mode the generation does not negotiate.
MERX_STATUS merx_get_link_capabilities_T311(merx_hw* hw, merx_link_speed* speed, bool* autoneg);

// Link set-up, start and check.

// -8 when none of the requested speeds is possible; otherwise the start's
// status.
MERX_STATUS merx_setup_mac_link_T311(merx_hw* hw, merx_link_speed speed,
                                     bool autoneg_wait_to_complete);
// The copper PHY's set-up, then the MAC link start; the PHY's status.
MERX_STATUS merx_setup_copper_link_T311(merx_hw* hw, merx_link_speed speed,
                                        bool autoneg_wait_to_complete);
// Restarts auto-negotiation; with wait, -14 when backplane
// auto-negotiation does not complete.
MERX_STATUS merx_start_mac_link_T311(merx_hw* hw, bool autoneg_wait_to_complete);
// Link state and speed, through the nl PHY first when the port has one.
// Always 0.
MERX_STATUS merx_check_mac_link_T311(merx_hw* hw, merx_link_speed* speed, bool* link_up,
                                     bool link_up_wait_to_complete);
// Waits for the copper PHY's link and auto-negotiation: 0, or -8.
MERX_STATUS merx_validate_link_ready(merx_hw* hw);

// Flow control and packet buffers.

// -13 for bad pause settings, -4 for an unknown mode.
MERX_STATUS merx_fc_enable_T311(merx_hw* hw);
void merx_set_rxpba_T311(merx_hw* hw, INT32 num_pb, UINT32 headroom, INT32 strategy);

// VLAN table and pools of receive addresses.
MERX_STATUS merx_clear_vfta_T311(merx_hw* hw);
// -5 for a VLAN above 4095 or a pool above 15.
MERX_STATUS merx_set_vfta_T311(merx_hw* hw, UINT32 vlan, UINT32 vind, bool vlan_on,
                               bool vlvf_bypass);
// -32 for an entry beyond the table.
MERX_STATUS merx_set_qpart_T311(merx_hw* hw, UINT32 rar, UINT32 vmdq);
MERX_STATUS merx_clear_qpart_T311(merx_hw* hw, UINT32 rar, UINT32 vmdq);

// Bus, DMA and analog front end.
void merx_enable_relaxed_ordering_T311(merx_hw* hw);
void merx_set_pcie_completion_timeout(merx_hw* hw);
MERX_STATUS merx_enable_rx_dma_T311(merx_hw* hw, UINT32 regval);
MERX_STATUS merx_read_analog_reg8_T311(merx_hw* hw, UINT32 reg, UINT8* val);
MERX_STATUS merx_write_analog_reg8_T311(merx_hw* hw, UINT32 reg, UINT8 val);
// Ports whose NVM disables port 0 answer as function 0.
void merx_set_lan_id_multi_port_pcie_T311(merx_hw* hw);

// The module's EEPROM through the nl PHY's I2C engine, under the port's PHY
// semaphore: -16 without it, -3 without an nl PHY, -20 when the read does
// not pass.
MERX_STATUS merx_read_i2c_phy_T311(merx_hw* hw, UINT8 dev_addr, UINT8 byte_offset,
                                   UINT8* eeprom_data);
MERX_STATUS merx_read_i2c_eeprom_T311(merx_hw* hw, UINT8 byte_offset, UINT8* eeprom_data);
MERX_STATUS merx_read_i2c_sff8472_T311(merx_hw* hw, UINT8 byte_offset, UINT8* sff8472_data);

// Reset and start: -15 when a device reset does not complete.
MERX_STATUS merx_reset_hw_T311(merx_hw* hw);
MERX_STATUS merx_reset_hw_rev_0_T311(merx_hw* hw);
MERX_STATUS merx_start_hw_T311(merx_hw* hw);
