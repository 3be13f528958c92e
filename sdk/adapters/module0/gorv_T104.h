// The PCI-X family with TBI compatibility and software MDIO (T104, T105):
// the family's set-up and operations, the T104's PHY access by driving the
// MDIO lines through CTRL, and the TBI compatibility controls with their
// statistics correction.
#pragma once

#include "module0/gorv_type.h"

void gorv_init_function_pointers_T104(gorv_hw* hw);
GORV_STATUS gorv_init_mac_params_T104(gorv_hw* hw);
GORV_STATUS gorv_init_nvm_params_T104(gorv_hw* hw);
// The M88 PHY of a copper port (reset first unless PHY init is disabled);
// -2 for another identifier than the type's.
GORV_STATUS gorv_init_phy_params_T104(gorv_hw* hw);

// Software MDIO of the T104. The clock edges write the caller's CTRL value
// with the clock bit set or cleared.
void gorv_raise_mdi_clk_T104(gorv_hw* hw, UINT32* ctrl);
void gorv_lower_mdi_clk_T104(gorv_hw* hw, UINT32* ctrl);
// Sends the low count bits of data, the most significant of them first.
void gorv_shift_out_mdi_bits_T104(gorv_hw* hw, UINT32 data, UINT16 count);
// Receives 16 bits, the most significant first.
UINT16 gorv_shift_in_mdi_bits_T104(gorv_hw* hw);
// One clause-22 frame at phy.addr; a register of 32 or above answers -4.
GORV_STATUS gorv_read_phy_reg_T104(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_phy_reg_T104(gorv_hw* hw, UINT32 offset, UINT16 data);
// The PHY reset line through CTRL_EXT, then the configuration wait.
GORV_STATUS gorv_phy_hw_reset_T104(gorv_hw* hw);

// Link.
GORV_STATUS gorv_config_mac_to_phy_T104(gorv_hw* hw);
GORV_STATUS gorv_setup_copper_link_T104(gorv_hw* hw);
GORV_STATUS gorv_phy_force_speed_duplex_T104(gorv_hw* hw);
GORV_STATUS gorv_polarity_reversal_workaround_T104(gorv_hw* hw);
GORV_STATUS gorv_check_for_copper_link_T104(gorv_hw* hw);
GORV_STATUS gorv_setup_fiber_link_T104(gorv_hw* hw);
GORV_STATUS gorv_check_for_fiber_link_T104(gorv_hw* hw);
GORV_STATUS gorv_setup_link_T104(gorv_hw* hw);

// Filters, LEDs, initialisation, reset, statistics.
void gorv_write_vfta_T104(gorv_hw* hw, UINT32 offset, UINT32 value);
GORV_STATUS gorv_led_on_T104(gorv_hw* hw);
GORV_STATUS gorv_led_off_T104(gorv_hw* hw);
GORV_STATUS gorv_init_hw_T104(gorv_hw* hw);
GORV_STATUS gorv_reset_hw_T104(gorv_hw* hw);
void gorv_clear_hw_cntrs_T104(gorv_hw* hw);

// TBI compatibility (T104 only; the other type traces and changes
// nothing) and the PHY-init control.
void gorv_set_tbi_compatibility_T104(gorv_hw* hw, bool state);
bool gorv_tbi_compatibility_enabled_T104(gorv_hw* hw);
// Store-bad-packets on only while compatibility is enabled; off on any type.
void gorv_set_tbi_sbp_T104(gorv_hw* hw, bool state);
bool gorv_tbi_sbp_enabled_T104(gorv_hw* hw);
// Counts a frame of a TBI partner with its one extra byte as the good frame
// it is, while store-bad-packets is on.
void gorv_tbi_adjust_stats_T104(gorv_hw* hw, gorv_hw_stats* stats, UINT32 frame_len,
                                const UINT8* mac_addr, UINT32 max_frame_size);
void gorv_disable_init_phy_T104(gorv_hw* hw, bool state);
bool gorv_init_phy_disabled_T104(gorv_hw* hw);
