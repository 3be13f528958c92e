// The PCI family of the PHQ PHY (T102, T108 and their second revisions):
// the family's set-up and operations, the PHY's workarounds (initialisation
// script with the fuse fix, DSP tuning after link changes, the TTL
// workaround, low-power link-up in D3), cable length from the AGC channels,
// and the T108's transmit FIFO tracking and wrap workaround.
#pragma once

#include <array>

#include "module0/gorv_type.h"

namespace gorv_phq_cable_data {

// A run of averaged AGC values that give one cable length in metres.
struct length_run {
  UINT16 last;
  UINT16 metres;
};

inline constexpr std::array runs = {
    length_run{16, 5},    length_run{23, 10},   length_run{28, 20}, length_run{35, 25},
    length_run{39, 30},   length_run{48, 40},   length_run{55, 50}, length_run{64, 60},
    length_run{70, 70},   length_run{76, 80},   length_run{85, 90}, length_run{99, 100},
    length_run{117, 110}, length_run{127, 120},
};

}  // namespace gorv_phq_cable_data

// The cable length in metres of each averaged AGC value 0-127.
inline constexpr std::array<UINT16, 128> gorv_phq_cable_length_table = [] {
  std::array<UINT16, 128> table{};
  UINT32 index = 0;
  for (const auto& run : gorv_phq_cable_data::runs)
    while (index <= run.last) table.at(index++) = run.metres;
  if (index != table.size()) throw "the runs cover every value";
  return table;
}();

void gorv_init_function_pointers_T102(gorv_hw* hw);
GORV_STATUS gorv_init_mac_params_T102(gorv_hw* hw);
// SPI (its size from NVM word 0x12) or Microwire, by override or EECD.
GORV_STATUS gorv_init_nvm_params_T102(gorv_hw* hw);
GORV_STATUS gorv_init_phy_params_T102(gorv_hw* hw);

// The cable length in metres from the four AGC channels; -2 for a channel
// reading 0 or 127 and above.
GORV_STATUS gorv_get_cable_length_phq_T102(gorv_hw* hw);
GORV_STATUS gorv_phy_init_script_T102(gorv_hw* hw);
GORV_STATUS gorv_phy_hw_reset_T102(gorv_hw* hw);
GORV_STATUS gorv_setup_copper_link_T102(gorv_hw* hw);
GORV_STATUS gorv_check_for_link_T102(gorv_hw* hw);
GORV_STATUS gorv_config_dsp_after_link_change_T102(gorv_hw* hw, bool link_up);
GORV_STATUS gorv_phq_ttl_workaround_T108(gorv_hw* hw);
GORV_STATUS gorv_set_d3_lplu_state_T102(gorv_hw* hw, bool active);
GORV_STATUS gorv_get_link_up_info_T102(gorv_hw* hw, UINT16* speed, UINT16* duplex);
GORV_STATUS gorv_setup_led_T102(gorv_hw* hw);
GORV_STATUS gorv_cleanup_led_T102(gorv_hw* hw);
GORV_STATUS gorv_init_hw_T102(gorv_hw* hw);
GORV_STATUS gorv_reset_hw_T102(gorv_hw* hw);
void gorv_clear_hw_cntrs_T102(gorv_hw* hw);
void gorv_power_down_phy_copper_T102(gorv_hw* hw);

// The transmit FIFO's use (T108): a packet of length bytes handed to the
// hardware, and the check before one is queued (-8 while the FIFO would
// wrap and the transmit path is busy).
void gorv_update_tx_fifo_head_T108(gorv_hw* hw, UINT32 length);
GORV_STATUS gorv_fifo_workaround_T108(gorv_hw* hw, UINT16 length);

// Configuration of the workarounds.
bool gorv_ttl_workaround_enabled_T102(gorv_hw* hw);
void gorv_set_ttl_workaround_state_T102(gorv_hw* hw, bool state);
void gorv_set_dsp_config_T102(gorv_hw* hw, gorv_dsp_config value);
void gorv_get_dsp_config_T102(gorv_hw* hw, UINT32* value);
void gorv_set_ffe_config_T102(gorv_hw* hw, gorv_ffe_config value);
void gorv_get_ffe_config_T102(gorv_hw* hw, UINT32* value);
void gorv_init_script_state_T102(gorv_hw* hw, bool state);
