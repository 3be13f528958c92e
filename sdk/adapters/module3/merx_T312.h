// The T312 generation's shared hardware code: the operation-table set-up,
// media and physical-layer detection, link capabilities and MAC link set-up
// with its protected writes of the link-control register (AUTOC), the
// Gearlok speed fallback, the multispeed-fibre laser and rate select, SFP+
// set-up from the NVM, the shared QSFP I2C bus, reset and start, analog
// registers and the EEPROM read slots.
#pragma once

#include "module3/merx_regs.h"
#include "module3/merx_type.h"

// Entries of the generation's protected-block table.
constexpr UINT16 MERX_T312_PROTECTED_BLOCKS = 15;

// ---------------------------------------------------------------------------
// Set-up.

// The generic tables with the generation's slots over them; the generic MAC
// filler's status.
MERX_STATUS merx_init_ops_T312(merx_hw* hw);
// The PHY operation init: identifies the PHY or module and chooses the link
// slots for it; identification's status.
MERX_STATUS merx_init_phy_ops_T312(merx_hw* hw);
// Chooses the laser, link set-up and rate-select slots for the media and
// the module present.
void merx_init_mac_link_ops_T312(merx_hw* hw);

// ---------------------------------------------------------------------------
// Media and physical layer.

// Finds a PHY on MDIO, else an optical module: -19 for an unsupported one,
// 0 when there is neither.
MERX_STATUS merx_identify_phy_T312(merx_hw* hw);
// Copper for a copper PHY, else the device ID's media; the fixed-speed fibre
// ID also sets phy.multispeed_fiber.
merx_media_type merx_get_media_type_T312(merx_hw* hw);
// The MERX_PHYSICAL_LAYER_* bits of the port's link mode or PHY.
UINT32 merx_get_supported_physical_layer_T312(merx_hw* hw);
MERX_STATUS merx_get_link_capabilities_T312(merx_hw* hw, merx_link_speed* speed, bool* autoneg);

// ---------------------------------------------------------------------------
// Link set-up.

// Rewrites AUTOC for the requested speeds: -8 when none of them is
// possible; with wait, -14 when backplane auto-negotiation does not complete.
MERX_STATUS merx_setup_mac_link_T312(merx_hw* hw, merx_link_speed speed,
                                     bool autoneg_wait_to_complete);
// Backplane set-up that falls back from 10GBASE-KR when no link comes up.
MERX_STATUS merx_setup_mac_link_gearlok(merx_hw* hw, merx_link_speed speed,
                                        bool autoneg_wait_to_complete);
// The copper PHY's set-up followed by the MAC link start; the PHY's status.
MERX_STATUS merx_setup_copper_link_T312(merx_hw* hw, merx_link_speed speed,
                                        bool autoneg_wait_to_complete);
// Restarts the link pipeline; with wait, -14 when backplane
// auto-negotiation does not complete.
MERX_STATUS merx_start_mac_link_T312(merx_hw* hw, bool autoneg_wait_to_complete);
// Restarts auto-negotiation: 0, or -15 when it does not start.
MERX_STATUS merx_reset_pipeline_T312(merx_hw* hw);

// AUTOC under the MAC semaphore while LESM firmware runs: -16 when the
// semaphore is not granted. The write writes nothing while resets are
// blocked; it releases a semaphore passed in as locked.
MERX_STATUS prot_autoc_read_T312(merx_hw* hw, bool* locked, UINT32* reg_val);
MERX_STATUS prot_autoc_write_T312(merx_hw* hw, UINT32 reg_val, bool locked);
// Whether the NVM's firmware module says LESM firmware is enabled.
bool merx_verify_lesm_fw_enabled_T312(merx_hw* hw);
// 0 for fibre media with a firmware patch version above 5 (or another
// media), else -24.
MERX_STATUS merx_verify_fw_version_T312(merx_hw* hw);
// Turns the link off for D3 when nothing needs it there.
void merx_stop_mac_link_on_d3_T312(merx_hw* hw);

// ---------------------------------------------------------------------------
// Optical modules.

// Writes the module's analog set-up sequence from the NVM and switches the
// link to SFI: -3 when the NVM cannot be read, -16 without the semaphore,
// -30 when AUTOC cannot be written.
MERX_STATUS merx_setup_sfp_modules_T312(merx_hw* hw);
// The rate-select pin for 10 Gb/s or 1 Gb/s.
void merx_set_hard_rate_select_speed(merx_hw* hw, merx_link_speed speed);
void merx_disable_tx_laser_multispeed_fiber(merx_hw* hw);
void merx_enable_tx_laser_multispeed_fiber(merx_hw* hw);
// Turns the laser off and on again once after a start.
void merx_flap_tx_laser_multispeed_fiber(merx_hw* hw);
// I2C bytes, over the QSFP bus that the ports share when the port has it:
// -18 when the bus is never granted.
MERX_STATUS merx_read_i2c_byte_T312(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8* data);
MERX_STATUS merx_write_i2c_byte_T312(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8 data);

// ---------------------------------------------------------------------------
// Reset, start, receive DMA and analog registers.

// Resets the MAC (a device reset when the link is up, else a link reset),
// restores the saved link settings and reloads the addresses: -15 when the
// reset does not complete.
MERX_STATUS merx_reset_hw_T312(merx_hw* hw);
MERX_STATUS merx_start_hw_T312(merx_hw* hw);
MERX_STATUS merx_start_hw_rev_0_T312(merx_hw* hw);
MERX_STATUS merx_enable_rx_dma_T312(merx_hw* hw, UINT32 regval);
MERX_STATUS merx_read_analog_reg8_T312(merx_hw* hw, UINT32 reg, UINT8* val);
MERX_STATUS merx_write_analog_reg8_T312(merx_hw* hw, UINT32 reg, UINT8 val);

// ---------------------------------------------------------------------------
// EEPROM.

// Through the EEPROM read register for words below 0x4000 of an SPI
// EEPROM, else by bit-banging.
MERX_STATUS merx_read_eeprom_T312(merx_hw* hw, UINT16 offset, UINT16* data);
MERX_STATUS merx_read_eeprom_buffer_T312(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// The generation's protected blocks of the mask's types: -32 without count.
MERX_STATUS merx_get_protected_blocks_T312(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                           UINT16* count, UINT32 block_type_mask, UINT16* image,
                                           UINT32 image_size);
