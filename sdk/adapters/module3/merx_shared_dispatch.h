// The 10G family's shared-code entry: MAC-type mapping, the set-up of the
// operation tables, and the public wrappers that call a table slot or answer
// a fixed value when the slot is empty. The register-offset tables are the
// register map's (merx_regs.h).
#pragma once

#include "module3/merx_regs.h"
#include "module3/merx_type.h"

// ---------------------------------------------------------------------------
// Set-up.

// Sets mac.type and mvals from vendor_id and device_id: 0, or -11 for
// another vendor (nothing changed) or an unknown device ID (mvals = base).
MERX_STATUS merx_set_mac_type(merx_hw* hw);
// Sets the MAC type and fills the operation tables through the generation's
// initialiser; -11 for an unknown or unsupported type. mac.max_link_up_time
// is 90 afterwards whatever the result.
MERX_STATUS merx_init_shared_code(merx_hw* hw);

// The generic fillers (MAC and EEPROM tables; PHY table), called first by the
// physical-function initialisers. Both answer 0.
MERX_STATUS merx_init_ops_generic(merx_hw* hw);
MERX_STATUS merx_init_phy_ops_generic(merx_hw* hw);

// The generation initialisers.
MERX_STATUS merx_init_ops_T311(merx_hw* hw);
MERX_STATUS merx_init_ops_T312(merx_hw* hw);
MERX_STATUS merx_init_ops_T314(merx_hw* hw);
MERX_STATUS merx_init_ops_T315(merx_hw* hw);
MERX_STATUS merx_init_ops_T315EM_x(merx_hw* hw);
MERX_STATUS merx_init_ops_T315EM_a(merx_hw* hw);
// Virtual functions of every generation.
MERX_STATUS merx_init_ops_vf(merx_hw* hw);

// ---------------------------------------------------------------------------
// Counts read from the record.
UINT32 merx_get_num_of_tx_queues(const merx_hw* hw);
UINT32 merx_get_num_of_rx_queues(const merx_hw* hw);
UINT32 merx_get_num_rx_addrs(const merx_hw* hw);

// ---------------------------------------------------------------------------
// Wrappers of the MAC operation table. An empty slot answers
// MERX_OP_NOT_AVAILABLE unless said otherwise; the void ones do nothing.
MERX_STATUS merx_init_hw(merx_hw* hw);
MERX_STATUS merx_reset_hw(merx_hw* hw);
MERX_STATUS merx_start_hw(merx_hw* hw);
MERX_STATUS merx_clear_hw_cntrs(merx_hw* hw);
void merx_enable_relaxed_ordering(merx_hw* hw);
// merx_media_type_unknown when empty.
merx_media_type merx_get_media_type(merx_hw* hw);
// 0 when empty.
UINT32 merx_get_supported_physical_layer(merx_hw* hw);
MERX_STATUS merx_get_mac_addr(merx_hw* hw, UINT8* addr);
MERX_STATUS merx_get_san_mac_addr(merx_hw* hw, UINT8* addr);
MERX_STATUS merx_set_san_mac_addr(merx_hw* hw, UINT8* addr);
MERX_STATUS merx_get_device_caps(merx_hw* hw, UINT16* device_caps);
MERX_STATUS merx_get_wwn_prefix(merx_hw* hw, UINT16* wwnn_prefix, UINT16* wwpn_prefix);
MERX_STATUS merx_get_fcoe_boot_status(merx_hw* hw, UINT16* bs);
MERX_STATUS merx_stop_adapter(merx_hw* hw);
MERX_STATUS merx_get_bus_info(merx_hw* hw);
MERX_STATUS merx_read_analog_reg8(merx_hw* hw, UINT32 reg, UINT8* value);
MERX_STATUS merx_write_analog_reg8(merx_hw* hw, UINT32 reg, UINT8 value);
MERX_STATUS merx_enable_rx_dma(merx_hw* hw, UINT32 rxctrl);
MERX_STATUS merx_disable_sec_rx_path(merx_hw* hw);
MERX_STATUS merx_enable_sec_rx_path(merx_hw* hw);
MERX_STATUS merx_acquire_swfw_semaphore(merx_hw* hw, UINT32 mask);
void merx_release_swfw_semaphore(merx_hw* hw, UINT32 mask);
void merx_init_swfw_semaphore(merx_hw* hw);
void merx_disable_tx_laser(merx_hw* hw);
void merx_enable_tx_laser(merx_hw* hw);
void merx_flap_tx_laser(merx_hw* hw);
MERX_STATUS merx_setup_link(merx_hw* hw, merx_link_speed speed, bool autoneg_wait_to_complete);
MERX_STATUS merx_setup_mac_link(merx_hw* hw, merx_link_speed speed, bool autoneg_wait_to_complete);
MERX_STATUS merx_check_link(merx_hw* hw, merx_link_speed* speed, bool* link_up,
                            bool link_up_wait_to_complete);
MERX_STATUS merx_get_link_capabilities(merx_hw* hw, merx_link_speed* speed, bool* autoneg);
void merx_set_rate_select_speed(merx_hw* hw, merx_link_speed speed);
MERX_STATUS merx_led_on(merx_hw* hw, UINT32 index);
MERX_STATUS merx_led_off(merx_hw* hw, UINT32 index);
MERX_STATUS merx_blink_led_start(merx_hw* hw, UINT32 index);
MERX_STATUS merx_blink_led_stop(merx_hw* hw, UINT32 index);
MERX_STATUS merx_set_rar(merx_hw* hw, UINT32 index, UINT8* addr, UINT32 pool, UINT32 enable_addr);
MERX_STATUS merx_clear_rar(merx_hw* hw, UINT32 index);
MERX_STATUS merx_insert_mac_addr(merx_hw* hw, UINT8* addr, UINT32 pool);
MERX_STATUS merx_set_qpart(merx_hw* hw, UINT32 index, UINT32 pool);
MERX_STATUS merx_set_qpart_san_mac(merx_hw* hw, UINT32 pool);
MERX_STATUS merx_clear_qpart(merx_hw* hw, UINT32 index, UINT32 pool);
MERX_STATUS merx_init_rx_addrs(merx_hw* hw);
MERX_STATUS merx_update_uc_addr_list(merx_hw* hw, UINT8* list, UINT32 count, merx_mc_addr_itr next);
MERX_STATUS merx_update_mc_addr_list(merx_hw* hw, UINT8* list, UINT32 count, merx_mc_addr_itr next,
                                     bool clear);
MERX_STATUS merx_enable_mc(merx_hw* hw);
MERX_STATUS merx_disable_mc(merx_hw* hw);
MERX_STATUS merx_clear_vfta(merx_hw* hw);
MERX_STATUS merx_set_vfta(merx_hw* hw, UINT32 vlan, UINT32 pool, bool vlan_on, bool vlvf_bypass);
MERX_STATUS merx_set_vlvf(merx_hw* hw, UINT32 vlan, UINT32 pool, bool vlan_on, UINT32* vfta_delta,
                          UINT32 vfta, bool vlvf_bypass);
MERX_STATUS merx_init_uta_tables(merx_hw* hw);
MERX_STATUS merx_fc_enable(merx_hw* hw);
MERX_STATUS merx_setup_fc(merx_hw* hw);
MERX_STATUS merx_set_fw_drv_ver(merx_hw* hw, UINT8 major, UINT8 minor, UINT8 build, UINT8 sub,
                                UINT16 length, const CHAR* version);
MERX_STATUS merx_get_thermal_sensor_data(merx_hw* hw);
MERX_STATUS merx_init_thermal_sensor_thresh(merx_hw* hw);
MERX_STATUS merx_bypass_rw(merx_hw* hw, UINT32 cmd, UINT32* status);
// The slot's answer as 0 or 1; 0xFF when empty.
UINT8 merx_bypass_valid_rd(merx_hw* hw, UINT32 in_reg, UINT32 out_reg);
MERX_STATUS merx_bypass_set(merx_hw* hw, UINT32 cmd, UINT32 event, UINT32 action);
MERX_STATUS merx_bypass_rd_eep(merx_hw* hw, UINT32 addr, UINT8* value);
void merx_dcb_get_rtrup2tc(merx_hw* hw, UINT8* map);
void merx_disable_rx(merx_hw* hw);
void merx_enable_rx(merx_hw* hw);
void merx_set_source_address_pruning(merx_hw* hw, bool enable, UINT32 pool);
void merx_set_ethertype_anti_spoofing(merx_hw* hw, bool enable, INT32 vf);
MERX_STATUS merx_dmac_update_tcs(merx_hw* hw);
MERX_STATUS merx_dmac_config_tcs(merx_hw* hw);
MERX_STATUS merx_dmac_config(merx_hw* hw);
MERX_STATUS merx_setup_eee(merx_hw* hw, bool enable);
MERX_STATUS merx_read_ocfx_sb_reg(merx_hw* hw, UINT32 reg_addr, UINT32 target, UINT32* value);
MERX_STATUS merx_write_ocfx_sb_reg(merx_hw* hw, UINT32 reg_addr, UINT32 target, UINT32 value);
void merx_disable_mdd(merx_hw* hw);
void merx_enable_mdd(merx_hw* hw);
void merx_mdd_event(merx_hw* hw, UINT32* vf_bitmap);
void merx_restore_mdd_vf(merx_hw* hw, UINT32 vf);

// ---------------------------------------------------------------------------
// Wrappers of the PHY operation table.

// 0 without calling the slot when the PHY type is already known.
MERX_STATUS merx_identify_phy(merx_hw* hw);
// Identifies an unknown PHY first (-3 when that fails), then resets it.
MERX_STATUS merx_reset_phy(merx_hw* hw);
// Both identify the PHY first while phy.id is 0, whatever that answers.
MERX_STATUS merx_read_phy_reg(merx_hw* hw, UINT32 reg_addr, UINT32 device_type, UINT16* phy_data);
MERX_STATUS merx_write_phy_reg(merx_hw* hw, UINT32 reg_addr, UINT32 device_type, UINT16 phy_data);
MERX_STATUS merx_setup_phy_link(merx_hw* hw);
// 0 when empty.
MERX_STATUS merx_setup_internal_phy(merx_hw* hw);
MERX_STATUS merx_setup_phy_link_speed(merx_hw* hw, merx_link_speed speed,
                                      bool autoneg_wait_to_complete);
MERX_STATUS merx_check_phy_link(merx_hw* hw, merx_link_speed* speed, bool* link_up);
MERX_STATUS merx_get_phy_firmware_version(merx_hw* hw, UINT16* firmware_version);
MERX_STATUS merx_read_i2c_byte(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8* data);
MERX_STATUS merx_write_i2c_byte(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8 data);
MERX_STATUS merx_read_i2c_eeprom(merx_hw* hw, UINT8 byte_offset, UINT8* data);
MERX_STATUS merx_write_i2c_eeprom(merx_hw* hw, UINT8 byte_offset, UINT8 data);
MERX_STATUS merx_set_phy_power(merx_hw* hw, bool on);
MERX_STATUS merx_enter_lplu(merx_hw* hw);
MERX_STATUS merx_handle_lasi(merx_hw* hw);
MERX_STATUS merx_read_i2c_byte_unlocked(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                                        UINT8* data);
MERX_STATUS merx_write_i2c_byte_unlocked(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                                         UINT8 data);

// ---------------------------------------------------------------------------
// Wrappers of the link operation table.
MERX_STATUS merx_read_link(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16* value);
MERX_STATUS merx_read_link_unlocked(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16* value);
MERX_STATUS merx_write_link(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16 value);
MERX_STATUS merx_write_link_unlocked(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16 value);

// ---------------------------------------------------------------------------
// Wrappers of the EEPROM operation table.
MERX_STATUS merx_init_eeprom_params(merx_hw* hw);
MERX_STATUS merx_read_eeprom(merx_hw* hw, UINT16 offset, UINT16* data);
MERX_STATUS merx_read_eeprom_buffer(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
MERX_STATUS merx_write_eeprom(merx_hw* hw, UINT16 offset, UINT16 data);
MERX_STATUS merx_write_eeprom_buffer(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
MERX_STATUS merx_validate_eeprom_checksum(merx_hw* hw, UINT16* checksum_val);
MERX_STATUS merx_update_eeprom_checksum(merx_hw* hw);
MERX_STATUS merx_get_protected_block_size(merx_hw* hw, merx_eeprom_protected_block* block,
                                          UINT16* image, UINT32 image_size);
MERX_STATUS merx_get_protected_blocks(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                      UINT16* count, UINT32 block_type_mask, UINT16* image,
                                      UINT32 image_size);
MERX_STATUS merx_read_protected_blocks(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                       UINT16 count, UINT16* image, UINT32 image_size);
MERX_STATUS merx_write_protected_blocks(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                        UINT16 count, UINT16* image, UINT32 image_size);
