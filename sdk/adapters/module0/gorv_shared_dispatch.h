// The 1G family's shared-code entry points: the set-up of a port's record
// (MAC type, generic tables, the family's set-up, the parameter steps), the
// generic table fillers and null operations, the wrappers that run one slot
// of a table, and the lenient chipset software-flag pair.
#pragma once

#include "module0/gorv_type.h"

// ---------------------------------------------------------------------------
// Set-up.

// Sets mac.type from device_id; -5 for an ID of no 1G controller, the type
// unchanged.
GORV_STATUS gorv_set_mac_type(gorv_hw* hw);
// The whole set-up of a record whose identity, back pointer and mappings are
// set: MAC type, generic tables, the family's set-up and, with init_device,
// the four parameter steps.
GORV_STATUS gorv_setup_init_funcs(gorv_hw* hw, bool init_device);
// A family's set-up: its MAC, NVM and PHY parameter steps.
inline void gorv_set_init_params(gorv_hw* hw, GORV_STATUS (*mac)(gorv_hw*),
                                 GORV_STATUS (*nvm)(gorv_hw*), GORV_STATUS (*phy)(gorv_hw*)) {
  hw->mac.ops.init_params = mac;
  hw->nvm.ops.init_params = nvm;
  hw->phy.ops.init_params = phy;
}
// Run the init_params slot of the MAC, NVM, PHY and mailbox tables; -3 when
// the slot is empty.
GORV_STATUS gorv_init_mac_params(gorv_hw* hw);
GORV_STATUS gorv_init_nvm_params(gorv_hw* hw);
GORV_STATUS gorv_init_phy_params(gorv_hw* hw);
GORV_STATUS gorv_init_mbx_params(gorv_hw* hw);

// The generic MAC and NVM table fillers.
void gorv_init_mac_ops_generic(gorv_hw* hw);
void gorv_init_nvm_ops_generic(gorv_hw* hw);

// ---------------------------------------------------------------------------
// Null operations: the entry trace and nothing else; out-parameters are
// never touched.

GORV_STATUS gorv_null_ops_generic(gorv_hw* hw);
GORV_STATUS gorv_null_set_obff_timer(gorv_hw* hw, UINT32 itr);
GORV_STATUS gorv_null_rar_set(gorv_hw* hw, UINT8* addr, UINT32 index);
// An NVM that is not there is neither read nor written: both answer
// GORV_ERR_NVM_NOT_SUPPORTED.
GORV_STATUS gorv_null_read_nvm(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
GORV_STATUS gorv_null_write_nvm(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
GORV_STATUS gorv_null_led_default(gorv_hw* hw, UINT16* data);
GORV_STATUS gorv_null_link_info(gorv_hw* hw, UINT16* speed, UINT16* duplex);
bool gorv_null_mng_mode(gorv_hw* hw);
void gorv_null_mac_generic(gorv_hw* hw);
void gorv_null_update_mc(gorv_hw* hw, UINT8* list, UINT32 count);
void gorv_null_write_vfta(gorv_hw* hw, UINT32 offset, UINT32 value);
void gorv_null_mac_addr(gorv_hw* hw, UINT8* addr);
void gorv_null_nvm_generic(gorv_hw* hw);

// ---------------------------------------------------------------------------
// Wrappers: each runs one slot with its arguments and answers its result;
// an empty slot answers as noted (operations without a result do nothing).

// MAC table; empty: 0 unless noted.
GORV_STATUS gorv_get_bus_info(gorv_hw* hw);
void gorv_clear_vfta(gorv_hw* hw);
void gorv_write_vfta(gorv_hw* hw, UINT32 offset, UINT32 value);
void gorv_update_mc_addr_list(gorv_hw* hw, UINT8* list, UINT32 count);
GORV_STATUS gorv_check_for_link(gorv_hw* hw);                                       // empty: -3
bool gorv_check_mng_mode(gorv_hw* hw);                                              // empty: false
GORV_STATUS gorv_reset_hw(gorv_hw* hw);                                             // empty: -3
GORV_STATUS gorv_init_hw(gorv_hw* hw);                                              // empty: -3
GORV_STATUS gorv_setup_link(gorv_hw* hw);                                           // empty: -3
GORV_STATUS gorv_get_speed_and_duplex(gorv_hw* hw, UINT16* speed, UINT16* duplex);  // empty: -3
GORV_STATUS gorv_setup_led(gorv_hw* hw);
GORV_STATUS gorv_cleanup_led(gorv_hw* hw);
GORV_STATUS gorv_blink_led(gorv_hw* hw);
GORV_STATUS gorv_id_led_init(gorv_hw* hw);
GORV_STATUS gorv_led_on(gorv_hw* hw);
GORV_STATUS gorv_led_off(gorv_hw* hw);
void gorv_config_collision_dist(gorv_hw* hw);
GORV_STATUS gorv_rar_set(gorv_hw* hw, UINT8* addr, UINT32 index);
GORV_STATUS gorv_validate_mdi_setting(gorv_hw* hw);
void gorv_get_mac_addr(gorv_hw* hw, UINT8* addr);
void gorv_clear_hw_cntrs(gorv_hw* hw);
GORV_STATUS gorv_set_obff_timer(gorv_hw* hw, UINT32 itr);
GORV_STATUS gorv_get_thermal_sensor_data(gorv_hw* hw);
GORV_STATUS gorv_init_thermal_sensor_thresh(gorv_hw* hw);
void gorv_power_up_fiber_serdes_link(gorv_hw* hw);
void gorv_shutdown_fiber_serdes_link(gorv_hw* hw);

// PHY table; empty: 0 (a read leaves *data untouched).
GORV_STATUS gorv_check_polarity(gorv_hw* hw);
GORV_STATUS gorv_check_reset_block(gorv_hw* hw);
GORV_STATUS gorv_read_phy_reg(gorv_hw* hw, UINT32 offset, UINT16* data);
GORV_STATUS gorv_write_phy_reg(gorv_hw* hw, UINT32 offset, UINT16 data);
GORV_STATUS gorv_acquire_phy(gorv_hw* hw);
void gorv_release_phy(gorv_hw* hw);
GORV_STATUS gorv_cfg_on_link_up(gorv_hw* hw);
GORV_STATUS gorv_get_cable_length(gorv_hw* hw);
GORV_STATUS gorv_get_phy_info(gorv_hw* hw);
GORV_STATUS gorv_phy_hw_reset(gorv_hw* hw);
GORV_STATUS gorv_phy_commit(gorv_hw* hw);
GORV_STATUS gorv_set_d0_lplu_state(gorv_hw* hw, bool active);
GORV_STATUS gorv_set_d3_lplu_state(gorv_hw* hw, bool active);
void gorv_power_down_phy(gorv_hw* hw);

// NVM table; empty: -3 (a write that wrote nothing is no success either).
GORV_STATUS gorv_validate_nvm_checksum(gorv_hw* hw);
GORV_STATUS gorv_update_nvm_checksum(gorv_hw* hw);
void gorv_reload_nvm(gorv_hw* hw);
GORV_STATUS gorv_read_nvm(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
GORV_STATUS gorv_write_nvm(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
GORV_STATUS gorv_get_protected_block_size(gorv_hw* hw, gorv_nvm_protected_block* block,
                                          UINT16* image, UINT32 image_words);
GORV_STATUS gorv_get_protected_blocks(gorv_hw* hw, gorv_nvm_protected_block* blocks, UINT16* count,
                                      UINT32 block_type_mask, UINT16* image, UINT32 image_words);
GORV_STATUS gorv_read_protected_blocks(gorv_hw* hw, gorv_nvm_protected_block* blocks, UINT16 count,
                                       UINT16* image, UINT32 image_words);
GORV_STATUS gorv_write_protected_blocks(gorv_hw* hw, gorv_nvm_protected_block* blocks, UINT16 count,
                                        UINT16* image, UINT32 image_words);

// The PHY's power_up slot when set, then always the link set-up.
void gorv_power_up_phy(gorv_hw* hw);
// The read_mac_addr slot when set, else the permanent address from receive
// address 0.
GORV_STATUS gorv_read_mac_addr(gorv_hw* hw);

// The part number, by the generic operations.
GORV_STATUS gorv_read_pba_num(gorv_hw* hw, UINT32* pba_num);
GORV_STATUS gorv_read_pba_length(gorv_hw* hw, UINT32* pba_num_size);
GORV_STATUS gorv_read_pba_string(gorv_hw* hw, UINT8* pba_num, UINT32 pba_num_size);

// ---------------------------------------------------------------------------
// The lenient chipset software flag (EXTCNF_CTRL bit 5), which the adapter
// layer installs as the PHY table's acquire and release on chipset parts:
// the acquire takes the flag when it can and answers 0 in every case.
GORV_STATUS gorv_acquire_swflag_jsh4lan_jx(gorv_hw* hw);
void gorv_release_swflag_jsh4lan_jx(gorv_hw* hw);
