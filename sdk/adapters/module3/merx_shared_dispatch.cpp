/*
 * Lets callers run the operations in a merx_hw record's MAC, PHY, link and EEPROM tables without
 * testing first whether the MAC type at hand has them. A wrapper reads its slot from the record
 * and passes it on with the arguments to slot_status, slot_or or slot_if_set, which call it or,
 * when it is null, give a fixed answer or do nothing. The tables must be filled beforehand, which
 * merx_init_shared_code does. Some PHY wrappers also identify the PHY first, judging by phy.type
 * and phy.id. Arguments are passed on unchecked, and the wrappers keep no state of their own.
 */
#include "module3/merx_shared_dispatch.h"

#include <type_traits>

namespace {

// Calls a slot that returns a value, or answers empty when it is null.
template <typename R, typename... A>
R slot_or(R (*slot)(merx_hw*, A...), R empty, merx_hw* hw, std::type_identity_t<A>... args) {
  // A is deduced from the slot's type alone, because std::type_identity_t keeps args out of
  // deduction; the arguments then convert to the slot's parameter types. R is deduced from both
  // slot and empty, so the two must agree exactly, which is why a UINT32 slot is given UINT32{0}
  // and not a plain 0. hw is not tested: the wrappers have already read the slot through it, so it
  // must point to a record.
  return slot != nullptr ? slot(hw, args...) : empty;
}

// Calls a slot that returns nothing, when it is set.
template <typename... A>
void slot_if_set(void (*slot)(merx_hw*, A...), merx_hw* hw, std::type_identity_t<A>... args) {
  // With an empty slot the caller gets no sign that nothing happened, and output arguments keep
  // the values they had before the call.
  if (slot != nullptr) slot(hw, args...);
}

// Status-returning slots answer MERX_OP_NOT_AVAILABLE when empty.
template <typename... A>
MERX_STATUS slot_status(MERX_STATUS (*slot)(merx_hw*, A...), merx_hw* hw,
                        std::type_identity_t<A>... args) {
  // A filled slot's status is passed up unchanged. With an empty slot the output arguments are not
  // written, so a caller must look at the status before it reads them.
  return slot_or(slot, MERX_OP_NOT_AVAILABLE, hw, args...);
}

}  // namespace

// ---------------------------------------------------------------------------
// Counts.

UINT32 merx_get_num_of_tx_queues(const merx_hw* hw) { return hw->mac.max_tx_queues; }
// The field as it stands in the record; the device is not read.
UINT32 merx_get_num_of_rx_queues(const merx_hw* hw) { return hw->mac.max_rx_queues; }
// The wrappers that take a receive address index, such as merx_set_rar and merx_clear_rar, do not
// compare it with this count; keeping the index in range is left to the caller or the slot.
UINT32 merx_get_num_rx_addrs(const merx_hw* hw) { return hw->mac.num_rar_entries; }

// ---------------------------------------------------------------------------
// MAC operation table.

MERX_STATUS merx_init_hw(merx_hw* hw) { return slot_status(hw->mac.ops.init_hw, hw); }
// The init, reset and start wrappers run one slot apiece and do not call one another; whether one
// operation includes another is up to the slots.
MERX_STATUS merx_reset_hw(merx_hw* hw) { return slot_status(hw->mac.ops.reset_hw, hw); }
MERX_STATUS merx_start_hw(merx_hw* hw) { return slot_status(hw->mac.ops.start_hw, hw); }
MERX_STATUS merx_clear_hw_cntrs(merx_hw* hw) { return slot_status(hw->mac.ops.clear_hw_cntrs, hw); }
void merx_enable_relaxed_ordering(merx_hw* hw) {
  slot_if_set(hw->mac.ops.enable_relaxed_ordering, hw);
}
// A caller cannot tell an empty slot from one that itself answers merx_media_type_unknown.
merx_media_type merx_get_media_type(merx_hw* hw) {
  return slot_or(hw->mac.ops.get_media_type, merx_media_type_unknown, hw);
}
// 0 means no physical layer reported, whether the slot is empty or found none.
UINT32 merx_get_supported_physical_layer(merx_hw* hw) {
  return slot_or(hw->mac.ops.get_supported_physical_layer, UINT32{0}, hw);
}
MERX_STATUS merx_get_mac_addr(merx_hw* hw, UINT8* addr) {
  return slot_status(hw->mac.ops.get_mac_addr, hw, addr);
}
MERX_STATUS merx_get_san_mac_addr(merx_hw* hw, UINT8* addr) {
  return slot_status(hw->mac.ops.get_san_mac_addr, hw, addr);
}
MERX_STATUS merx_set_san_mac_addr(merx_hw* hw, UINT8* addr) {
  return slot_status(hw->mac.ops.set_san_mac_addr, hw, addr);
}
MERX_STATUS merx_get_device_caps(merx_hw* hw, UINT16* device_caps) {
  return slot_status(hw->mac.ops.get_device_caps, hw, device_caps);
}
MERX_STATUS merx_get_wwn_prefix(merx_hw* hw, UINT16* wwnn_prefix, UINT16* wwpn_prefix) {
  return slot_status(hw->mac.ops.get_wwn_prefix, hw, wwnn_prefix, wwpn_prefix);
}
MERX_STATUS merx_get_fcoe_boot_status(merx_hw* hw, UINT16* bs) {
  return slot_status(hw->mac.ops.get_fcoe_boot_status, hw, bs);
}
MERX_STATUS merx_stop_adapter(merx_hw* hw) { return slot_status(hw->mac.ops.stop_adapter, hw); }
// The slot gets nothing but the record, so what it learns about the bus reaches the caller through
// hw and not through an argument.
MERX_STATUS merx_get_bus_info(merx_hw* hw) { return slot_status(hw->mac.ops.get_bus_info, hw); }
MERX_STATUS merx_read_analog_reg8(merx_hw* hw, UINT32 reg, UINT8* value) {
  return slot_status(hw->mac.ops.read_analog_reg8, hw, reg, value);
}
MERX_STATUS merx_write_analog_reg8(merx_hw* hw, UINT32 reg, UINT8 value) {
  return slot_status(hw->mac.ops.write_analog_reg8, hw, reg, value);
}
MERX_STATUS merx_enable_rx_dma(merx_hw* hw, UINT32 rxctrl) {
  return slot_status(hw->mac.ops.enable_rx_dma, hw, rxctrl);
}
MERX_STATUS merx_disable_sec_rx_path(merx_hw* hw) {
  return slot_status(hw->mac.ops.disable_sec_rx_path, hw);
}
MERX_STATUS merx_enable_sec_rx_path(merx_hw* hw) {
  return slot_status(hw->mac.ops.enable_sec_rx_path, hw);
}
// The slot is named acquire_swfw_sync, not semaphore. The status must be checked: an empty slot
// answers MERX_OP_NOT_AVAILABLE, and then nothing has been acquired.
MERX_STATUS merx_acquire_swfw_semaphore(merx_hw* hw, UINT32 mask) {
  return slot_status(hw->mac.ops.acquire_swfw_sync, hw, mask);
}
// No record is kept here of which mask was acquired, so the caller has to pass it again. Unlike
// the acquire, this gives no status.
void merx_release_swfw_semaphore(merx_hw* hw, UINT32 mask) {
  slot_if_set(hw->mac.ops.release_swfw_sync, hw, mask);
}
void merx_init_swfw_semaphore(merx_hw* hw) { slot_if_set(hw->mac.ops.init_swfw_sync, hw); }
// The three laser wrappers may be called on a part whose table has no laser slots; they then do
// nothing.
void merx_disable_tx_laser(merx_hw* hw) { slot_if_set(hw->mac.ops.disable_tx_laser, hw); }
void merx_enable_tx_laser(merx_hw* hw) { slot_if_set(hw->mac.ops.enable_tx_laser, hw); }
void merx_flap_tx_laser(merx_hw* hw) { slot_if_set(hw->mac.ops.flap_tx_laser, hw); }
MERX_STATUS merx_setup_link(merx_hw* hw, merx_link_speed speed, bool autoneg_wait_to_complete) {
  return slot_status(hw->mac.ops.setup_link, hw, speed, autoneg_wait_to_complete);
}
// Takes the same arguments as merx_setup_link but runs a separate slot, setup_mac_link; filling
// one slot does not make the other wrapper work.
MERX_STATUS merx_setup_mac_link(merx_hw* hw, merx_link_speed speed, bool autoneg_wait_to_complete) {
  return slot_status(hw->mac.ops.setup_mac_link, hw, speed, autoneg_wait_to_complete);
}
// With an empty slot neither *speed nor *link_up is written, so a caller that ignores the status
// would read its own old values as the link state.
MERX_STATUS merx_check_link(merx_hw* hw, merx_link_speed* speed, bool* link_up,
                            bool link_up_wait_to_complete) {
  return slot_status(hw->mac.ops.check_link, hw, speed, link_up, link_up_wait_to_complete);
}
MERX_STATUS merx_get_link_capabilities(merx_hw* hw, merx_link_speed* speed, bool* autoneg) {
  return slot_status(hw->mac.ops.get_link_capabilities, hw, speed, autoneg);
}
void merx_set_rate_select_speed(merx_hw* hw, merx_link_speed speed) {
  slot_if_set(hw->mac.ops.set_rate_select_speed, hw, speed);
}
MERX_STATUS merx_led_on(merx_hw* hw, UINT32 index) {
  return slot_status(hw->mac.ops.led_on, hw, index);
}
MERX_STATUS merx_led_off(merx_hw* hw, UINT32 index) {
  return slot_status(hw->mac.ops.led_off, hw, index);
}
MERX_STATUS merx_blink_led_start(merx_hw* hw, UINT32 index) {
  return slot_status(hw->mac.ops.blink_led_start, hw, index);
}
MERX_STATUS merx_blink_led_stop(merx_hw* hw, UINT32 index) {
  return slot_status(hw->mac.ops.blink_led_stop, hw, index);
}
// index, pool and enable_addr are all UINT32, so swapping two of them still compiles; the order is
// index, address, pool, enable.
MERX_STATUS merx_set_rar(merx_hw* hw, UINT32 index, UINT8* addr, UINT32 pool, UINT32 enable_addr) {
  return slot_status(hw->mac.ops.set_rar, hw, index, addr, pool, enable_addr);
}
MERX_STATUS merx_clear_rar(merx_hw* hw, UINT32 index) {
  return slot_status(hw->mac.ops.clear_rar, hw, index);
}
// Unlike merx_set_rar this takes no index, so the choice of entry is left to the slot.
MERX_STATUS merx_insert_mac_addr(merx_hw* hw, UINT8* addr, UINT32 pool) {
  return slot_status(hw->mac.ops.insert_mac_addr, hw, addr, pool);
}
MERX_STATUS merx_set_qpart(merx_hw* hw, UINT32 index, UINT32 pool) {
  return slot_status(hw->mac.ops.set_qpart, hw, index, pool);
}
// Takes a pool but no index, unlike merx_set_qpart.
MERX_STATUS merx_set_qpart_san_mac(merx_hw* hw, UINT32 pool) {
  return slot_status(hw->mac.ops.set_qpart_san_mac, hw, pool);
}
MERX_STATUS merx_clear_qpart(merx_hw* hw, UINT32 index, UINT32 pool) {
  return slot_status(hw->mac.ops.clear_qpart, hw, index, pool);
}
MERX_STATUS merx_init_rx_addrs(merx_hw* hw) { return slot_status(hw->mac.ops.init_rx_addrs, hw); }
// list is handed over together with next, the iterator callback for stepping through it, so the
// layout of the list is a matter between the caller's callback and the slot.
MERX_STATUS merx_update_uc_addr_list(merx_hw* hw, UINT8* list, UINT32 count,
                                     merx_mc_addr_itr next) {
  return slot_status(hw->mac.ops.update_uc_addr_list, hw, list, count, next);
}
MERX_STATUS merx_update_mc_addr_list(merx_hw* hw, UINT8* list, UINT32 count, merx_mc_addr_itr next,
                                     bool clear) {
  return slot_status(hw->mac.ops.update_mc_addr_list, hw, list, count, next, clear);
}
MERX_STATUS merx_enable_mc(merx_hw* hw) { return slot_status(hw->mac.ops.enable_mc, hw); }
MERX_STATUS merx_disable_mc(merx_hw* hw) { return slot_status(hw->mac.ops.disable_mc, hw); }
MERX_STATUS merx_clear_vfta(merx_hw* hw) { return slot_status(hw->mac.ops.clear_vfta, hw); }
MERX_STATUS merx_set_vfta(merx_hw* hw, UINT32 vlan, UINT32 pool, bool vlan_on, bool vlvf_bypass) {
  return slot_status(hw->mac.ops.set_vfta, hw, vlan, pool, vlan_on, vlvf_bypass);
}
// vfta_delta is a pointer the slot can write through, while the vfta that follows it is passed by
// value, so a changed table word can come back only through vfta_delta.
MERX_STATUS merx_set_vlvf(merx_hw* hw, UINT32 vlan, UINT32 pool, bool vlan_on, UINT32* vfta_delta,
                          UINT32 vfta, bool vlvf_bypass) {
  return slot_status(hw->mac.ops.set_vlvf, hw, vlan, pool, vlan_on, vfta_delta, vfta, vlvf_bypass);
}
MERX_STATUS merx_init_uta_tables(merx_hw* hw) {
  return slot_status(hw->mac.ops.init_uta_tables, hw);
}
MERX_STATUS merx_fc_enable(merx_hw* hw) { return slot_status(hw->mac.ops.fc_enable, hw); }
MERX_STATUS merx_setup_fc(merx_hw* hw) { return slot_status(hw->mac.ops.setup_fc, hw); }
// length is not compared with the text at version; the two must be kept in step by the caller.
MERX_STATUS merx_set_fw_drv_ver(merx_hw* hw, UINT8 major, UINT8 minor, UINT8 build, UINT8 sub,
                                UINT16 length, const CHAR* version) {
  return slot_status(hw->mac.ops.set_fw_drv_ver, hw, major, minor, build, sub, length, version);
}
// There is no output argument, so readings can reach the caller only through the record.
MERX_STATUS merx_get_thermal_sensor_data(merx_hw* hw) {
  return slot_status(hw->mac.ops.get_thermal_sensor_data, hw);
}
MERX_STATUS merx_init_thermal_sensor_thresh(merx_hw* hw) {
  return slot_status(hw->mac.ops.init_thermal_sensor_thresh, hw);
}
// *status is the bypass operation's own output and is separate from the returned MERX_STATUS,
// which tells whether the call worked.
MERX_STATUS merx_bypass_rw(merx_hw* hw, UINT32 cmd, UINT32* status) {
  return slot_status(hw->mac.ops.bypass_rw, hw, cmd, status);
}
UINT8 merx_bypass_valid_rd(merx_hw* hw, UINT32 in_reg, UINT32 out_reg) {
  // The only slot without the record as its first argument.
  if (hw->mac.ops.bypass_valid_rd == nullptr) return 0xFF;
  // The answer has three values: 0, 1, and 0xFF for an empty slot. As 0xFF is also non-zero, a
  // caller must compare with 1 and not merely test for non-zero. slot_or does not fit here, since
  // it requires merx_hw* as the slot's first parameter.
  return hw->mac.ops.bypass_valid_rd(in_reg, out_reg) ? 1 : 0;
}
MERX_STATUS merx_bypass_set(merx_hw* hw, UINT32 cmd, UINT32 event, UINT32 action) {
  return slot_status(hw->mac.ops.bypass_set, hw, cmd, event, action);
}
MERX_STATUS merx_bypass_rd_eep(merx_hw* hw, UINT32 addr, UINT8* value) {
  return slot_status(hw->mac.ops.bypass_rd_eep, hw, addr, value);
}
// map is left as it was when the slot is empty, so the caller should fill it with usable values
// first.
void merx_dcb_get_rtrup2tc(merx_hw* hw, UINT8* map) {
  slot_if_set(hw->mac.ops.get_rtrup2tc, hw, map);
}
void merx_disable_rx(merx_hw* hw) { slot_if_set(hw->mac.ops.disable_rx, hw); }
void merx_enable_rx(merx_hw* hw) { slot_if_set(hw->mac.ops.enable_rx, hw); }
void merx_set_source_address_pruning(merx_hw* hw, bool enable, UINT32 pool) {
  slot_if_set(hw->mac.ops.set_source_address_pruning, hw, enable, pool);
}
void merx_set_ethertype_anti_spoofing(merx_hw* hw, bool enable, INT32 vf) {
  slot_if_set(hw->mac.ops.set_ethertype_anti_spoofing, hw, enable, vf);
}
MERX_STATUS merx_dmac_update_tcs(merx_hw* hw) {
  return slot_status(hw->mac.ops.dmac_update_tcs, hw);
}
MERX_STATUS merx_dmac_config_tcs(merx_hw* hw) {
  return slot_status(hw->mac.ops.dmac_config_tcs, hw);
}
MERX_STATUS merx_dmac_config(merx_hw* hw) { return slot_status(hw->mac.ops.dmac_config, hw); }
MERX_STATUS merx_setup_eee(merx_hw* hw, bool enable) {
  return slot_status(hw->mac.ops.setup_eee, hw, enable);
}
MERX_STATUS merx_read_ocfx_sb_reg(merx_hw* hw, UINT32 reg_addr, UINT32 target, UINT32* value) {
  return slot_status(hw->mac.ops.read_ocfx_sb_reg, hw, reg_addr, target, value);
}
MERX_STATUS merx_write_ocfx_sb_reg(merx_hw* hw, UINT32 reg_addr, UINT32 target, UINT32 value) {
  return slot_status(hw->mac.ops.write_ocfx_sb_reg, hw, reg_addr, target, value);
}
void merx_disable_mdd(merx_hw* hw) { slot_if_set(hw->mac.ops.disable_mdd, hw); }
void merx_enable_mdd(merx_hw* hw) { slot_if_set(hw->mac.ops.enable_mdd, hw); }
// *vf_bitmap is not cleared here; with an empty slot it keeps its old content, so start it at 0 if
// it is to be read as a list of events.
void merx_mdd_event(merx_hw* hw, UINT32* vf_bitmap) {
  slot_if_set(hw->mac.ops.mdd_event, hw, vf_bitmap);
}
void merx_restore_mdd_vf(merx_hw* hw, UINT32 vf) {
  slot_if_set(hw->mac.ops.restore_mdd_vf, hw, vf);
}

// ---------------------------------------------------------------------------
// PHY operation table.

MERX_STATUS merx_identify_phy(merx_hw* hw) {
  // A known type ends the call here, so identification is not repeated. To force a new one,
  // phy.type must first be set back to merx_phy_unknown.
  if (hw->phy.type != merx_phy_unknown) return MERX_SUCCESS;
  return slot_status(hw->phy.ops.identify, hw);
}
MERX_STATUS merx_reset_phy(merx_hw* hw) {
  // The identify status is replaced by MERX_ERR_PHY. That covers an empty identify slot too: its
  // MERX_OP_NOT_AVAILABLE is not MERX_SUCCESS, so the reset is not tried.
  if (hw->phy.type == merx_phy_unknown && merx_identify_phy(hw) != MERX_SUCCESS)
    return MERX_ERR_PHY;
  // The reset slot is read after identification, so one that identify has just put in the table is
  // the one called.
  return slot_status(hw->phy.ops.reset, hw);
}
MERX_STATUS merx_read_phy_reg(merx_hw* hw, UINT32 reg_addr, UINT32 device_type, UINT16* phy_data) {
  // The test is on phy.id, but merx_identify_phy tests phy.type: with a known type and an id of 0
  // it returns at once and the id stays 0. Its status is dropped, and the read goes ahead either
  // way. An identify slot that read registers through this wrapper while both were unset would end
  // up back in itself.
  if (hw->phy.id == 0) merx_identify_phy(hw);
  return slot_status(hw->phy.ops.read_reg, hw, reg_addr, device_type, phy_data);
}
MERX_STATUS merx_write_phy_reg(merx_hw* hw, UINT32 reg_addr, UINT32 device_type, UINT16 phy_data) {
  // Same rule as in merx_read_phy_reg: a failed identification does not stop the write.
  if (hw->phy.id == 0) merx_identify_phy(hw);
  return slot_status(hw->phy.ops.write_reg, hw, reg_addr, device_type, phy_data);
}
MERX_STATUS merx_setup_phy_link(merx_hw* hw) { return slot_status(hw->phy.ops.setup_link, hw); }
MERX_STATUS merx_setup_internal_phy(merx_hw* hw) {
  // An empty slot counts as success here, so set-up code can call this for a PHY without an
  // internal link step and not take the answer for a failure.
  return slot_or(hw->phy.ops.setup_internal_link, MERX_SUCCESS, hw);
}
MERX_STATUS merx_setup_phy_link_speed(merx_hw* hw, merx_link_speed speed,
                                      bool autoneg_wait_to_complete) {
  return slot_status(hw->phy.ops.setup_link_speed, hw, speed, autoneg_wait_to_complete);
}
// Asks the PHY table's check_link; merx_check_link asks the MAC table's and also takes a wait
// flag.
MERX_STATUS merx_check_phy_link(merx_hw* hw, merx_link_speed* speed, bool* link_up) {
  return slot_status(hw->phy.ops.check_link, hw, speed, link_up);
}
MERX_STATUS merx_get_phy_firmware_version(merx_hw* hw, UINT16* firmware_version) {
  return slot_status(hw->phy.ops.get_firmware_version, hw, firmware_version);
}
// The offset comes before the device address and both are UINT8, so a swap compiles. A module's
// identifier byte is offset 0x00 at address 0xA0; swapped, the call would ask for offset 0xA0 at
// address 0x00.
MERX_STATUS merx_read_i2c_byte(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8* data) {
  return slot_status(hw->phy.ops.read_i2c_byte, hw, byte_offset, dev_addr, data);
}
MERX_STATUS merx_write_i2c_byte(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8 data) {
  return slot_status(hw->phy.ops.write_i2c_byte, hw, byte_offset, dev_addr, data);
}
// No device address is passed, so the slot settles which one is read.
MERX_STATUS merx_read_i2c_eeprom(merx_hw* hw, UINT8 byte_offset, UINT8* data) {
  return slot_status(hw->phy.ops.read_i2c_eeprom, hw, byte_offset, data);
}
MERX_STATUS merx_write_i2c_eeprom(merx_hw* hw, UINT8 byte_offset, UINT8 data) {
  return slot_status(hw->phy.ops.write_i2c_eeprom, hw, byte_offset, data);
}
MERX_STATUS merx_set_phy_power(merx_hw* hw, bool on) {
  return slot_status(hw->phy.ops.set_phy_power, hw, on);
}
MERX_STATUS merx_enter_lplu(merx_hw* hw) { return slot_status(hw->phy.ops.enter_lplu, hw); }
MERX_STATUS merx_handle_lasi(merx_hw* hw) { return slot_status(hw->phy.ops.handle_lasi, hw); }
// A slot of its own, not merx_read_i2c_byte with a flag. Neither wrapper takes the semaphore
// itself, so any locking, or the need to hold the lock already, lies with the slot and its caller.
MERX_STATUS merx_read_i2c_byte_unlocked(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                                        UINT8* data) {
  return slot_status(hw->phy.ops.read_i2c_byte_unlocked, hw, byte_offset, dev_addr, data);
}
MERX_STATUS merx_write_i2c_byte_unlocked(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                                         UINT8 data) {
  return slot_status(hw->phy.ops.write_i2c_byte_unlocked, hw, byte_offset, dev_addr, data);
}

// ---------------------------------------------------------------------------
// Link operation table.

MERX_STATUS merx_read_link(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16* value) {
  // Reads register reg at address addr into *value; despite the name it does not report link
  // state, which is what merx_check_link is for.
  return slot_status(hw->link.ops.read_link, hw, addr, reg, value);
}
MERX_STATUS merx_read_link_unlocked(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16* value) {
  return slot_status(hw->link.ops.read_link_unlocked, hw, addr, reg, value);
}
MERX_STATUS merx_write_link(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16 value) {
  return slot_status(hw->link.ops.write_link, hw, addr, reg, value);
}
MERX_STATUS merx_write_link_unlocked(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16 value) {
  return slot_status(hw->link.ops.write_link_unlocked, hw, addr, reg, value);
}

// ---------------------------------------------------------------------------
// EEPROM operation table.

MERX_STATUS merx_init_eeprom_params(merx_hw* hw) {
  return slot_status(hw->eeprom.ops.init_params, hw);
}
MERX_STATUS merx_read_eeprom(merx_hw* hw, UINT16 offset, UINT16* data) {
  return slot_status(hw->eeprom.ops.read, hw, offset, data);
}
// words is a UINT16, so one call covers at most 65,535 words; a larger count is cut to 16 bits on
// the way in, and 65,536 would arrive as 0.
MERX_STATUS merx_read_eeprom_buffer(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  return slot_status(hw->eeprom.ops.read_buffer, hw, offset, words, data);
}
MERX_STATUS merx_write_eeprom(merx_hw* hw, UINT16 offset, UINT16 data) {
  return slot_status(hw->eeprom.ops.write, hw, offset, data);
}
MERX_STATUS merx_write_eeprom_buffer(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  return slot_status(hw->eeprom.ops.write_buffer, hw, offset, words, data);
}
MERX_STATUS merx_validate_eeprom_checksum(merx_hw* hw, UINT16* checksum_val) {
  return slot_status(hw->eeprom.ops.validate_checksum, hw, checksum_val);
}
// The write wrappers above do not call this, so unless the write slot sees to it, a caller that
// changes checksummed words has to call it afterwards.
MERX_STATUS merx_update_eeprom_checksum(merx_hw* hw) {
  return slot_status(hw->eeprom.ops.update_checksum, hw);
}
MERX_STATUS merx_get_protected_block_size(merx_hw* hw, merx_eeprom_protected_block* block,
                                          UINT16* image, UINT32 image_size) {
  return slot_status(hw->eeprom.ops.get_protected_block_size, hw, block, image, image_size);
}
// count is a pointer here, which lets the slot hand a number back, while
// merx_read_protected_blocks and merx_write_protected_blocks take it by value. The size of the
// blocks array is not passed separately.
MERX_STATUS merx_get_protected_blocks(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                      UINT16* count, UINT32 block_type_mask, UINT16* image,
                                      UINT32 image_size) {
  return slot_status(hw->eeprom.ops.get_protected_blocks, hw, blocks, count, block_type_mask, image,
                     image_size);
}
MERX_STATUS merx_read_protected_blocks(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                       UINT16 count, UINT16* image, UINT32 image_size) {
  return slot_status(hw->eeprom.ops.read_protected_blocks, hw, blocks, count, image, image_size);
}
// blocks must hold at least count entries and image_size must match image; neither is checked
// before the slot runs.
MERX_STATUS merx_write_protected_blocks(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                        UINT16 count, UINT16* image, UINT32 image_size) {
  return slot_status(hw->eeprom.ops.write_protected_blocks, hw, blocks, count, image, image_size);
}
