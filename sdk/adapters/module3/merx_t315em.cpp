/*
 * Fills the operation tables of the T315EM variants x and a and drives their internal PHY,
 * modules, reset, flow control and energy-efficient Ethernet through them. What differs between
 * boards comes from one role row found by device ID; what differs between the variants comes from
 * hw->mac.type. The common set-up runs first, the variant's set-up then lays its sideband,
 * semaphore and flow-control slots over it, and phy.init later identifies the PHY and picks the
 * link slots that fit. Link code reaches the internal PHY through sb_read and sb_write, which end
 * in indirect registers or in firmware commands. The methods share hw, so bus.lan_id, phy.type and
 * phy.nw_mng_if_sel must be filled in before a link set-up runs.
 */
#include "module3/merx_t315em.h"

#include <algorithm>
#include <bit>

#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_devices.h"
#include "module3/merx_link.h"
#include "module3/merx_mac.h"
#include "module3/merx_phy.h"
#include "module3/merx_t314.h"
#include "module3/merx_t315.h"
#include "module3/merx_t315em_phy.h"

namespace {

using role = merx_t315em_role;

// The row handed out for a device ID that is not in the table. It has static storage, so the
// reference returned by merx_t315em_role_of stays valid, and its zero device_id is how
// merx_get_media_type_T315em recognises an unknown device.
constexpr merx_t315em_role_row kNoRole{};

// The sideband register of the record's port.
UINT32 sb_reg(const merx_hw* hw, UINT32 port0_offset) {
  // Callers pass the port 0 address and must not add the port's offset themselves, or port 1 would
  // be shifted twice. bus.lan_id has to be set by then, which is why the set-up methods call
  // set_lan_id early.
  return port0_offset + (hw->bus.lan_id != 0 ? MERX_KRM_PORT_OFFSET : 0);
}

// The default target is the KR PHY. Accesses to the KX4 PHY must name their target, since the
// register path puts it into the control word; the firmware path ignores it.
MERX_STATUS sb_read(merx_hw* hw, UINT32 port0_offset, UINT32* value,
                    UINT32 device_type = MERX_SB_IOSF_TARGET_KR_PHY) {
  return merx_read_ocfx_sb_reg(hw, sb_reg(hw, port0_offset), device_type, value);
}

MERX_STATUS sb_write(merx_hw* hw, UINT32 port0_offset, UINT32 value,
                     UINT32 device_type = MERX_SB_IOSF_TARGET_KR_PHY) {
  return merx_write_ocfx_sb_reg(hw, sb_reg(hw, port0_offset), device_type, value);
}

// One read-modify-write of a sideband register: the first failure.
MERX_STATUS sb_modify(merx_hw* hw, UINT32 port0_offset, UINT32 clear, UINT32 set) {
  // Bits are cleared before they are set, so a bit in both masks ends up set. With a register
  // value of 0x7, clear 0x6 and set 0x4 the write is (0x7 & ~0x6) | 0x4 = 0x5. The read and the
  // write are two separate sideband commands, each taking its own lock, so the pair is not atomic.
  UINT32 value = 0;
  const MERX_STATUS status = sb_read(hw, port0_offset, &value);
  if (status != MERX_SUCCESS) return status;
  return sb_write(hw, port0_offset, (value & ~clear) | set);
}

// A sequence of sideband read-modify-writes; the first failure ends it.
struct sb_step {
  UINT32 reg;
  UINT32 clear;
  UINT32 set;
};
template <size_t N>
MERX_STATUS sb_steps(merx_hw* hw, const sb_step (&steps)[N]) {
  // Steps run in array order and are not undone: when the third fails, the first two stay in the
  // hardware and the caller gets the third one's status.
  for (const sb_step& s : steps) {
    const MERX_STATUS status = sb_modify(hw, s.reg, s.clear, s.set);
    if (status != MERX_SUCCESS) return status;
  }
  return MERX_SUCCESS;
}

// The auto-negotiation enable and the forced-speed field together. Clearing both before a new mode
// is set keeps an earlier negotiated or forced setting from mixing with the new one.
constexpr UINT32 kLinkForceBits = MERX_KRM_LINK_CTRL_1_AN_ENABLE | MERX_KRM_LINK_CTRL_1_FORCE_SPEED;

bool is_role(const merx_hw* hw, role r) { return merx_t315em_role_of(hw).role == r; }

bool is_x(const merx_hw* hw) { return hw->mac.type == merx_mac_T315EM_x; }

void set_lan_id(merx_hw* hw) {
  // The slot is optional; without it bus.lan_id keeps the value it had.
  if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
}

// The PHY semaphore of the port's own PHY.
UINT32 port_phy_semaphore(const merx_hw* hw) {
  return hw->bus.lan_id != 0 ? MERX_GSSR_PHY1_SM : MERX_GSSR_PHY0_SM;
}

// The fibre module kinds of one speed.
bool is_1g_fiber_module(merx_sfp_type type) {
  return type == merx_sfp_type_1g_sx_core0 || type == merx_sfp_type_1g_sx_core1 ||
         type == merx_sfp_type_1g_lx_core0 || type == merx_sfp_type_1g_lx_core1;
}

// The pause bits a requested flow-control mode advertises, in the order
// none, receive, transmit, full; -4 for another mode.
struct pause_bits {
  bool sym;
  bool asym;
};
// Turns hw->fc.requested_mode into the two advertisement bits. merx_fc_default is not accepted
// here, so callers run default_to_full first. On an error *bits is left as it was.
MERX_STATUS requested_pause(merx_hw* hw, const CHAR* function, pause_bits* bits) {
  switch (hw->fc.requested_mode) {
    case merx_fc_none:
      *bits = {false, false};
      return MERX_SUCCESS;
    case merx_fc_tx_pause:
      *bits = {false, true};
      return MERX_SUCCESS;
    // Receive pause alone cannot be expressed with the two bits, so it advertises the same as
    // full.
    case merx_fc_rx_pause:
    case merx_fc_full:
      *bits = {true, true};
      return MERX_SUCCESS;
    default:
      merx_debug("%s: Flow control param set incorrectly\n", function);
      return MERX_ERR_CONFIG;
  }
}

// The auto-negotiation control register advertising bits.
UINT32 with_pause(UINT32 an_control, pause_bits bits) {
  // Both bits are dropped first so that nothing of an earlier mode survives. Going from full to
  // transmit pause, for example, clears both and then sets the asymmetric bit alone; the rest of
  // the register is kept.
  an_control &= ~(MERX_KRM_AN_CNTL_1_SYM_PAUSE | MERX_KRM_AN_CNTL_1_ASM_PAUSE);
  if (bits.sym) an_control |= MERX_KRM_AN_CNTL_1_SYM_PAUSE;
  if (bits.asym) an_control |= MERX_KRM_AN_CNTL_1_ASM_PAUSE;
  return an_control;
}

// Strict IEEE mode refuses receive pause alone.
MERX_STATUS check_strict_ieee(merx_hw* hw, const CHAR* function) {
  if (hw->fc.strict_ieee && hw->fc.requested_mode == merx_fc_rx_pause) {
    merx_debug("%s: merx_fc_rx_pause not valid in strict IEEE mode\n", function);
    return MERX_ERR_INVALID_LINK_SETTINGS;
  }
  return MERX_SUCCESS;
}

void default_to_full(merx_hw* hw) {
  // The replacement is stored in hw->fc, so later calls see full as the requested mode and no
  // longer the default.
  if (hw->fc.requested_mode == merx_fc_default) hw->fc.requested_mode = merx_fc_full;
}

}  // namespace

// ---------------------------------------------------------------------------
// Device roles.

const merx_t315em_role_row& merx_t315em_role_of(const merx_hw* hw) {
  // A linear search by device ID, done anew on each call. Nothing is cached in hw, so the answer
  // depends on hw->device_id alone and the function can be used before any other set-up.
  const auto row =
      std::find_if(merx_t315em_roles.begin(), merx_t315em_roles.end(),
                   [hw](const merx_t315em_role_row& r) { return r.device_id == hw->device_id; });
  return row == merx_t315em_roles.end() ? kNoRole : *row;
}

// ---------------------------------------------------------------------------
// Set-up.

MERX_STATUS merx_init_ops_T315EM(merx_hw* hw) {
  merx_trace_entry(__func__);
  // A failure here does not stop the set-up: the slots below are filled in either way and the
  // status is handed back at the end.
  const MERX_STATUS status = merx_init_ops_T315(hw);
  const merx_t315em_role_row& row = merx_t315em_role_of(hw);

  merx_mac_operations& mac = hw->mac.ops;
  // These slots are cleared because the shared set-up before may have filled them. Callers that
  // test a slot for null then treat the feature as absent on these devices, so a new caller of one
  // of them needs that test.
  mac.get_thermal_sensor_data = nullptr;
  mac.init_thermal_sensor_thresh = nullptr;
  hw->mac.thermal_sensor_enabled = false;
  mac.bypass_rw = nullptr;
  mac.bypass_valid_rd = nullptr;
  mac.bypass_set = nullptr;
  mac.bypass_rd_eep = nullptr;
  mac.get_san_mac_addr = nullptr;
  mac.set_san_mac_addr = nullptr;
  mac.get_wwn_prefix = nullptr;
  mac.get_fcoe_boot_status = nullptr;
  mac.disable_sec_rx_path = nullptr;
  mac.enable_sec_rx_path = nullptr;
  mac.prot_autoc_read = nullptr;
  mac.prot_autoc_write = nullptr;
  hw->bus.type = merx_bus_type_internal;
  mac.get_bus_info = merx_get_bus_info_T315em;
  mac.setup_sfp = merx_setup_sfp_modules_T315em;
  mac.get_media_type = merx_get_media_type_T315em;
  mac.get_link_capabilities = merx_get_link_capabilities_T315em;
  mac.reset_hw = merx_reset_hw_T315em;
  mac.get_supported_physical_layer = merx_get_supported_physical_layer_T315em;

  // Besides giving the media, merx_get_media_type_T315em sets phy.type to SGMII on boards with the
  // a_sgmii role, so asking for the media can change hw.
  const merx_media_type media = merx_get_media_type(hw);
  // The null slot for firmware-run PHYs holds for the common set-up only; variant a's set-up puts
  // its own method there afterwards.
  if (row.firmware_phy)
    mac.setup_fc = nullptr;
  else
    mac.setup_fc = media == merx_media_type_copper ? merx_setup_fc_generic : merx_setup_fc_T315em;

  merx_phy_operations& phy = hw->phy.ops;
  phy.init = merx_init_phy_ops_T315em;
  phy.identify = row.firmware_phy ? merx_identify_phy_fw : merx_identify_phy_t315em;
  // The power slot survives only on copper boards whose PHY the driver runs itself.
  if (row.firmware_phy || media != merx_media_type_copper) phy.set_phy_power = nullptr;

  merx_eeprom_operations& eeprom = hw->eeprom.ops;
  // Parameter set-up stays with the T314 method, while reads, writes and checksums go through the
  // T315 host-interface methods, because the shadow RAM is reached through firmware commands.
  eeprom.init_params = merx_init_eeprom_params_T314;
  eeprom.read = merx_read_ee_hostif_T315;
  eeprom.read_buffer = merx_read_ee_hostif_buffer_T315;
  eeprom.write = merx_write_ee_hostif_T315;
  eeprom.write_buffer = merx_write_ee_hostif_buffer_T315;
  eeprom.update_checksum = merx_update_eeprom_checksum_T315;
  eeprom.validate_checksum = merx_validate_eeprom_checksum_T315;
  eeprom.calc_checksum = merx_calc_eeprom_checksum_T315;
  return status;
}

// Lays variant x's slots over the common ones, so it has to call merx_init_ops_T315EM first; in
// the other order the common set-up could overwrite them. Variant x uses the register path to the
// sideband and, for its retimer, the combined I2C accesses in hw->link.
MERX_STATUS merx_init_ops_T315EM_x(merx_hw* hw) {
  merx_trace_entry(__func__);
  const MERX_STATUS status = merx_init_ops_T315EM(hw);
  merx_mac_operations& mac = hw->mac.ops;
  mac.read_ocfx_sb_reg = merx_read_ocfx_sb_reg_t315;
  mac.write_ocfx_sb_reg = merx_write_ocfx_sb_reg_t315;
  mac.acquire_swfw_sync = merx_acquire_swfw_sync_T315em;
  mac.release_swfw_sync = merx_release_swfw_sync_T315em;
  hw->link.addr = MERX_CS4227_ADDR;
  merx_link_operations& link = hw->link.ops;
  link.read_link = merx_read_i2c_combined_generic;
  link.read_link_unlocked = merx_read_i2c_combined_generic_unlocked;
  link.write_link = merx_write_i2c_combined_generic;
  link.write_link_unlocked = merx_write_i2c_combined_generic_unlocked;
  mac.setup_eee = merx_t315em_role_of(hw).setup_eee_slot ? merx_setup_eee_T315 : nullptr;
  return status;
}

// Lays variant a's slots over the common ones. The order inside matters too: the media picks the
// flow-control methods first, and a firmware-run PHY then replaces that choice.
MERX_STATUS merx_init_ops_T315EM_a(merx_hw* hw) {
  merx_trace_entry(__func__);
  const MERX_STATUS status = merx_init_ops_T315EM(hw);
  const merx_t315em_role_row& row = merx_t315em_role_of(hw);
  merx_mac_operations& mac = hw->mac.ops;
  // The role decides how the internal PHY is reached. Both pairs share one signature, so sb_read
  // and sb_write work the same way over registers or firmware commands; reading and writing must
  // be switched together.
  mac.read_ocfx_sb_reg =
      row.register_sideband ? merx_read_ocfx_sb_reg_t315 : merx_read_ocfx_sb_reg_t315a;
  mac.write_ocfx_sb_reg =
      row.register_sideband ? merx_write_ocfx_sb_reg_t315 : merx_write_ocfx_sb_reg_t315a;
  mac.acquire_swfw_sync = merx_acquire_swfw_sync_T315a;
  mac.release_swfw_sync = merx_release_swfw_sync_T315a;

  switch (merx_get_media_type(hw)) {
    case merx_media_type_fiber:
      mac.setup_fc = nullptr;
      mac.fc_autoneg = merx_fc_autoneg_fiber_t315em_a;
      break;
    case merx_media_type_backplane:
      mac.fc_autoneg = merx_fc_autoneg_backplane_t315em_a;
      mac.setup_fc = merx_setup_fc_backplane_t315em_a;
      break;
    default:
      break;
  }
  // Comes after the media switch on purpose: a firmware-run PHY takes these two methods whatever
  // its media, and setup_fc, left null by the common set-up, gets a value again.
  if (row.firmware_phy) {
    mac.fc_autoneg = merx_fc_autoneg_sgmii_t315em_a;
    mac.setup_fc = merx_fc_autoneg_fw;
  }
  mac.setup_eee = row.setup_eee_slot ? merx_setup_eee_T315 : nullptr;
  return status;
}

// Runs as phy.init in a fixed order: port number, interface selection, semaphore mask and access
// slots, identification, then the slots that depend on what was found. Identification may already
// read PHY registers, so the access slots and the mask must be ready before it. The identification
// status is returned, but the slots are filled in even when it failed.
MERX_STATUS merx_init_phy_ops_T315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_phy_info& phy = hw->phy;
  const merx_t315em_role_row& row = merx_t315em_role_of(hw);
  set_lan_id(hw);
  merx_read_mng_if_sel_t315em(hw);

  // On fibre the module is read over the shared I2C bus, so the mask names that semaphore and the
  // mux is set before identification.
  if (merx_get_media_type(hw) == merx_media_type_fiber) {
    phy.phy_semaphore_mask = MERX_GSSR_SHARED_I2C_SM;
    merx_setup_mux_ctl(hw);
    phy.ops.identify_sfp = merx_identify_sfp_module_T315em;
  }
  if (row.role == role::x_sfp) phy.phy_semaphore_mask = MERX_GSSR_SHARED_I2C_SM;
  if (row.phy_token) {
    phy.ops.read_reg = merx_read_phy_reg_t315a;
    phy.ops.write_reg = merx_write_phy_reg_t315a;
    // ORed in so that the I2C semaphore of a fibre port stays in the mask: port 1 of a fibre board
    // with phy_token ends up with the shared I2C and the PHY 1 semaphore. Doing it again on a
    // repeated init changes nothing.
    phy.phy_semaphore_mask |= port_phy_semaphore(hw);
  }
  if (row.firmware_phy) {
    phy.ops.read_reg_mdi = merx_read_phy_reg_mdi_22;
    phy.ops.write_reg_mdi = merx_write_phy_reg_mdi_22;
    phy.ops.check_overtemp = merx_check_overtemp_fw;
  }

  const MERX_STATUS status = phy.ops.identify(hw);
  // Must follow the identification, and the reset slot is cleared next only when a module type is
  // known. The switch below may fill that slot again for the external copper and the firmware PHY.
  merx_init_mac_link_ops_T315em(hw);
  if (phy.sfp_type != merx_sfp_type_unknown) phy.ops.reset = nullptr;

  switch (phy.type) {
    case merx_phy_t315em_kr:
      phy.ops.setup_link = merx_setup_kr_t315em;
      phy.ops.read_reg = merx_read_phy_reg_t315em;
      phy.ops.write_reg = merx_write_phy_reg_t315em;
      break;
    case merx_phy_t315em_kx4:
      phy.ops.setup_link = merx_setup_kx4_t315em;
      phy.ops.read_reg = merx_read_phy_reg_t315em;
      phy.ops.write_reg = merx_write_phy_reg_t315em;
      break;
    case merx_phy_t315em_ext_t:
      phy.ops.setup_internal_link = merx_setup_internal_phy_t_t315em;
      // Low-power link-up is offered on variant x only, and only while the register's disable bit
      // reads 0; otherwise the slot keeps what it held.
      if (is_x(hw) && (merx_read_reg(hw, MERX_T315EM_LPLU_REG) & MERX_T315EM_LPLU_DISABLED) == 0)
        phy.ops.enter_lplu = merx_enter_lplu_t_t315em;
      phy.ops.handle_lasi = merx_handle_lasi_ext_t_t315em;
      phy.ops.reset = merx_reset_phy_t_T315em;
      break;
    case merx_phy_sgmii:
      phy.ops.setup_link = nullptr;
      break;
    case merx_phy_fw:
      phy.ops.setup_link = merx_setup_fw_link;
      phy.ops.reset = merx_reset_phy_fw;
      break;
    default:
      break;
  }
  return status;
}

// Chooses the MAC link methods by media and, within it, by variant and role. It is called from
// phy.init and again when a module is set up, so it has to give the same result when repeated.
// Cases not named here leave the slots as the earlier set-up made them.
void merx_init_mac_link_ops_T315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_mac_operations& mac = hw->mac.ops;
  const merx_t315em_role_row& row = merx_t315em_role_of(hw);
  switch (merx_get_media_type(hw)) {
    case merx_media_type_copper:
      if (is_x(hw)) {
        mac.setup_link = merx_setup_mac_link_t_T315em;
        mac.check_link = merx_check_link_t_T315em;
      } else if (row.firmware_phy) {
        mac.setup_link = merx_setup_sgmii_fw;
        mac.check_link = merx_check_mac_link_generic;
      } else {
        mac.setup_link = merx_setup_mac_link_t_T315em;
      }
      break;
    case merx_media_type_backplane:
      if (row.role == role::a_sgmii) mac.setup_link = merx_setup_sgmii;
      break;
    case merx_media_type_fiber:
      // The laser slots are cleared for these ports, so callers must test them before use.
      mac.disable_tx_laser = nullptr;
      mac.enable_tx_laser = nullptr;
      mac.flap_tx_laser = nullptr;
      // Fibre links are set up in two layers: the multispeed method in setup_link tries speeds and
      // uses setup_mac_link for a single one. The single-speed method depends on the role, since
      // two of variant a's roles program their hardware differently from the rest.
      mac.setup_link = merx_setup_mac_link_multispeed_fiber;
      mac.set_rate_select_speed = merx_set_soft_rate_select_speed;
      mac.setup_mac_link = row.role == role::a_sfp || row.role == role::a_sfp_2
                               ? merx_setup_mac_link_sfp_t315a
                               : merx_setup_mac_link_sfp_t315em;
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Identification, media and capabilities.

MERX_STATUS merx_identify_phy_t315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  // The port number and the interface selection are refreshed here as well, because identification
  // can be called on its own, as merx_get_supported_physical_layer_T315em does.
  set_lan_id(hw);
  merx_read_mng_if_sel_t315em(hw);
  const merx_t315em_role_row& row = merx_t315em_role_of(hw);
  switch (row.identify) {
    case merx_t315em_identify::fixed:
      hw->phy.type = row.phy_type;
      return MERX_SUCCESS;
    case merx_t315em_identify::module_retimer:
      // The mux must be set and the retimer checked before the module is read.
      merx_setup_mux_ctl(hw);
      merx_check_cs4227(hw);
      return merx_identify_module_generic(hw);
    case merx_t315em_identify::module:
      return merx_identify_module_generic(hw);
    case merx_t315em_identify::module_or_cs4227: {
      const MERX_STATUS status = merx_identify_module_generic(hw);
      // Without an identified module the PHY type still names the retimer, while the failure goes
      // back to the caller.
      if (status != MERX_SUCCESS) hw->phy.type = merx_phy_cs4227;
      return status;
    }
    case merx_t315em_identify::generic_phy:
      return merx_identify_phy_generic(hw);
    // Succeeds without touching phy.type, which keeps its earlier value.
    case merx_t315em_identify::nothing:
      break;
  }
  return MERX_SUCCESS;
}

// A module that can be identified may still be one these ports do not support, so the type is
// checked as well. The linear flag is needed only when a link is set up and is dropped here.
MERX_STATUS merx_identify_sfp_module_T315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  const MERX_STATUS status = merx_identify_module_generic(hw);
  if (status != MERX_SUCCESS) return status;
  bool linear = false;
  return merx_supported_sfp_modules_T315em(hw, &linear);
}

// Sorts modules into linear (passive copper) and limiting (optical and active copper), which later
// selects the equalisation mode. *linear is written on success only. A missing module has its own
// status because the link set-ups treat an empty cage as nothing to do, whereas an unsupported
// module is an error.
MERX_STATUS merx_supported_sfp_modules_T315em(merx_hw* hw, bool* linear) {
  merx_trace_entry(__func__);
  switch (hw->phy.sfp_type) {
    case merx_sfp_type_da_cu_core0:
    case merx_sfp_type_da_cu_core1:
      *linear = true;
      return MERX_SUCCESS;
    case merx_sfp_type_srlr_core0:
    case merx_sfp_type_srlr_core1:
    case merx_sfp_type_da_act_lmt_core0:
    case merx_sfp_type_da_act_lmt_core1:
    case merx_sfp_type_1g_sx_core0:
    case merx_sfp_type_1g_sx_core1:
    case merx_sfp_type_1g_lx_core0:
    case merx_sfp_type_1g_lx_core1:
      *linear = false;
      return MERX_SUCCESS;
    case merx_sfp_type_not_present:
      return MERX_ERR_SFP_NOT_PRESENT;
    default:
      return MERX_ERR_SFP_NOT_SUPPORTED;
  }
}

// Runs when a module needs set-up. The link slots are chosen anew for it, and the PHY reset slot
// is cleared so that a later reset does not go through a method meant for another PHY.
MERX_STATUS merx_setup_sfp_modules_T315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  bool linear = false;
  const MERX_STATUS status = merx_supported_sfp_modules_T315em(hw, &linear);
  if (status != MERX_SUCCESS) return status;
  merx_init_mac_link_ops_T315em(hw);
  hw->phy.ops.reset = nullptr;
  return status;
}

// The media comes from the device table, not from the hardware, so it is available before the PHY
// is identified. An unknown device is caught first by the zero device_id of the empty row.
merx_media_type merx_get_media_type_T315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  const merx_t315em_role_row& row = merx_t315em_role_of(hw);
  if (row.device_id == 0) return merx_media_type_unknown;
  if (row.role == role::a_sgmii) hw->phy.type = merx_phy_sgmii;
  return merx_device_media(hw->device_id);
}

// The checks run from the most specific to the general one: FPGA, firmware PHY, fibre, then the
// PHY type. Fibre has to come before the PHY type switch, whose default would report
// auto-negotiation for it. phy.type and phy.sfp_type must already be identified.
MERX_STATUS merx_get_link_capabilities_T315em(merx_hw* hw, merx_link_speed* speed, bool* autoneg) {
  merx_trace_entry(__func__);
  if (hw->mac.is_fpga) {
    *speed = MERX_LINK_SPEED_1GB_FULL;
    *autoneg = false;
    return MERX_SUCCESS;
  }
  if (hw->phy.type == merx_phy_fw) {
    *speed = hw->phy.speeds_supported;
    *autoneg = true;
    return MERX_SUCCESS;
  }
  if (merx_get_media_type(hw) == merx_media_type_fiber) {
    *autoneg = false;
    // The inserted module limits the speed: a 1 Gb/s module gives that speed alone even when
    // multispeed_fiber is set, and other modules get both speeds only with that flag.
    if (is_1g_fiber_module(hw->phy.sfp_type))
      *speed = MERX_LINK_SPEED_1GB_FULL;
    else if (hw->phy.multispeed_fiber)
      *speed = MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_1GB_FULL;
    else
      *speed = MERX_LINK_SPEED_10GB_FULL;
    return MERX_SUCCESS;
  }
  *autoneg = true;
  switch (hw->phy.type) {
    case merx_phy_t315em_kx4:
      *speed = MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_2_5GB_FULL | MERX_LINK_SPEED_1GB_FULL;
      return MERX_SUCCESS;
    case merx_phy_sgmii:
      *speed = MERX_LINK_SPEED_1GB_FULL;
      return MERX_SUCCESS;
    case merx_phy_t315em_kr:
      if (!is_x(hw)) {
        // On variant a the interface selection decides first, then the role. A board strapped for
        // 2.5 Gb/s reports that speed alone, even if its role is the 1 Gb/s backplane.
        if (hw->phy.nw_mng_if_sel & MERX_NW_MNG_IF_SEL_PHY_SPEED_2_5G)
          *speed = MERX_LINK_SPEED_2_5GB_FULL;
        else if (is_role(hw, role::a_backplane_kr_1g))
          *speed = MERX_LINK_SPEED_1GB_FULL;
        else
          *speed = MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_1GB_FULL;
        return MERX_SUCCESS;
      }
      [[fallthrough]];
    default:
      *speed = MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_1GB_FULL;
      return MERX_SUCCESS;
  }
}

UINT32 merx_get_supported_physical_layer_T315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Identification is repeated so that the answer fits the PHY or module present now; the switch
  // below relies on the phy.type it leaves.
  if (hw->phy.ops.identify != nullptr) hw->phy.ops.identify(hw);
  if (merx_get_media_type(hw) == merx_media_type_fiber)
    return merx_get_supported_phy_sfp_layer_generic(hw);
  switch (hw->phy.type) {
    case merx_phy_t315em_kr:
      return MERX_PHYSICAL_LAYER_10GBASE_KR | MERX_PHYSICAL_LAYER_1000BASE_KX;
    case merx_phy_t315em_kx4:
      return MERX_PHYSICAL_LAYER_1000BASE_KX | MERX_PHYSICAL_LAYER_10GBASE_KX4;
    case merx_phy_t315em_ext_t: {
      // Starts at 0, so if the read fails without filling it in, no layer bit is reported.
      UINT16 ability = 0;
      merx_read_phy_reg(hw, MERX_MDIO_PHY_EXT_ABILITY, MERX_MDIO_PMA_PMD_DEV_TYPE, &ability);
      UINT32 layer = 0;
      if (ability & MERX_MDIO_PHY_10GBASET_ABILITY) layer |= MERX_PHYSICAL_LAYER_10GBASE_T;
      if (ability & MERX_MDIO_PHY_1000BASET_ABILITY) layer |= MERX_PHYSICAL_LAYER_1000BASE_T;
      if (ability & MERX_MDIO_PHY_100BASETX_ABILITY) layer |= MERX_PHYSICAL_LAYER_100BASE_TX;
      return layer;
    }
    case merx_phy_fw: {
      UINT32 layer = 0;
      if (hw->phy.speeds_supported & MERX_LINK_SPEED_1GB_FULL)
        layer |= MERX_PHYSICAL_LAYER_1000BASE_T;
      if (hw->phy.speeds_supported & MERX_LINK_SPEED_100_FULL)
        layer |= MERX_PHYSICAL_LAYER_100BASE_TX;
      if (hw->phy.speeds_supported & MERX_LINK_SPEED_10_FULL) layer |= MERX_PHYSICAL_LAYER_10BASE_T;
      return layer;
    }
    default:
      return MERX_PHYSICAL_LAYER_UNKNOWN;
  }
}

// The device sits on an internal bus with no width or speed to report, so both are marked unknown.
// The port number is still set, because other methods depend on bus.lan_id.
MERX_STATUS merx_get_bus_info_T315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  hw->bus.width = merx_bus_width_unknown;
  hw->bus.speed = merx_bus_speed_unknown;
  set_lan_id(hw);
  return MERX_SUCCESS;
}

// Keeps the selection register in phy.nw_mng_if_sel, where later methods test its bits without
// reading it again. A value other than the role's expected one is logged and not treated as an
// error; an expected value of 0 means there is nothing to compare.
MERX_STATUS merx_read_mng_if_sel_t315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_phy_info& phy = hw->phy;
  phy.nw_mng_if_sel = merx_read_reg(hw, MERX_NW_MNG_IF_SEL);
  // On variant a with MDIO active, the PHY address comes from this register.
  // merx_setup_mac_link_sfp_t315a uses it and refuses 0 and 0xFFFF.
  if (!is_x(hw) && (phy.nw_mng_if_sel & MERX_NW_MNG_IF_SEL_MDIO_ACT))
    phy.addr = merx_get_field(phy.nw_mng_if_sel, MERX_NW_MNG_IF_SEL_PHY_ADDR);
  const UINT32 expected = merx_t315em_role_of(hw).expected_mng_if_sel;
  if (expected != 0 && phy.nw_mng_if_sel != expected)
    merx_debug("%s: Invalid NW_MNG_IF_SEL: 0x%08X for device: 0x%04X\n", __func__,
               phy.nw_mng_if_sel, hw->device_id);
  else
    merx_debug("%s: NW_MNG_IF_SEL value: 0x%08X for device: 0x%04X\n", __func__, phy.nw_mng_if_sel,
               hw->device_id);
  return MERX_SUCCESS;
}

void merx_set_mdio_speed(merx_hw* hw) {
  switch (merx_t315em_role_of(hw).mdio_speed) {
    case merx_mdio_speed::clear:
      merx_clear_bits(hw, MERX_HLREG0, MERX_HLREG0_MDCSPD);
      break;
    case merx_mdio_speed::set:
      merx_set_bits(hw, MERX_HLREG0, MERX_HLREG0_MDCSPD);
      break;
    case merx_mdio_speed::keep:
      break;
  }
}

// ---------------------------------------------------------------------------
// The mux and variant x's semaphores.

void merx_set_mux(merx_hw* hw, bool state) {
  // Port 0 leaves the mux alone: its resting position, with the select bit clear, already serves
  // that port. Port 1 sets the bit for its turn and clears it afterwards.
  if (hw->bus.lan_id == 0) return;
  UINT32 esdp = merx_read_reg(hw, MERX_ESDP);
  esdp = state ? esdp | MERX_T315EM_MUX_SELECT : esdp & ~MERX_T315EM_MUX_SELECT;
  merx_write_reg(hw, MERX_ESDP, esdp);
  // Pushes the posted write out, so the mux has been switched before the next access goes over the
  // bus.
  merx_write_flush(hw);
}

// Sets the pins' starting state for each port. Port 1 clears its field before setting its bits;
// port 0 only clears. Other ESDP bits are kept.
void merx_setup_mux_ctl(merx_hw* hw) {
  UINT32 esdp = merx_read_reg(hw, MERX_ESDP);
  if (hw->bus.lan_id != 0)
    esdp = (esdp & ~MERX_T315EM_MUX_PORT1_CLEAR) | MERX_T315EM_MUX_PORT1_SET;
  else
    esdp &= ~MERX_T315EM_MUX_PORT0_CLEAR;
  merx_write_reg(hw, MERX_ESDP, esdp);
  merx_write_flush(hw);
}

// The mux may be switched only by the holder of the semaphore, so it moves after a successful
// acquire and stays put after a failed one. Masks without an I2C bit do not touch it.
MERX_STATUS merx_acquire_swfw_sync_T315em(merx_hw* hw, UINT32 mask) {
  merx_trace_entry(__func__);
  const MERX_STATUS status = merx_acquire_swfw_sync_T314(hw, mask);
  if (status == MERX_SUCCESS && (mask & MERX_GSSR_I2C_MASK)) merx_set_mux(hw, true);
  return status;
}

void merx_release_swfw_sync_T315em(merx_hw* hw, UINT32 mask) {
  merx_trace_entry(__func__);
  // The mirror of the acquire: the mux goes back while the semaphore is still held. Releasing
  // first would let the other port start on a mux that is still turned away from it.
  if (mask & MERX_GSSR_I2C_MASK) merx_set_mux(hw, false);
  merx_release_swfw_sync_T314(hw, mask);
}

// ---------------------------------------------------------------------------
// Reset.

MERX_STATUS merx_reset_hw_T315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Traffic is stopped before anything is reset; if that fails, the method returns with the device
  // not reset.
  MERX_STATUS status = merx_stop_adapter(hw);
  if (status != MERX_SUCCESS) return status;
  merx_clear_tx_pending(hw);
  merx_set_mdio_speed(hw);

  status = hw->phy.ops.init != nullptr ? hw->phy.ops.init(hw) : MERX_OP_NOT_AVAILABLE;
  // phy.type is known only after phy.init, so the external PHY's own set-up has to wait until
  // here. Its failure ends the reset, while a failure of phy.init is carried on in status.
  if (hw->phy.type == merx_phy_t315em_ext_t) {
    const MERX_STATUS ext = merx_init_ext_t_t315em(hw);
    if (ext != MERX_SUCCESS) return ext;
  }
  if (hw->phy.sfp_setup_needed) {
    // The module's status replaces the one from phy.init, and the flag is cleared even when the
    // set-up fails, so it is not retried until something sets the flag again.
    status = hw->mac.ops.setup_sfp != nullptr ? hw->mac.ops.setup_sfp(hw) : MERX_OP_NOT_AVAILABLE;
    hw->phy.sfp_setup_needed = false;
  }
  // Overheating is the one PHY reset result that stops the device reset; other results are not
  // looked at.
  if (!hw->phy.reset_disable && hw->phy.ops.reset != nullptr &&
      hw->phy.ops.reset(hw) == MERX_ERR_OVERTEMP)
    return MERX_ERR_OVERTEMP;

  // A failed reset is remembered and the steps below still run, so the address and receive-address
  // state are set up in either case.
  if (merx_reset_device(hw, __func__) != MERX_SUCCESS) status = MERX_ERR_RESET_FAILED;

  merx_get_mac_addr(hw, hw->mac.perm_addr);
  // The entry count has to be in place before merx_init_rx_addrs sets up the receive addresses,
  // and the permanent address is read before that too.
  hw->mac.num_rar_entries = 128;
  merx_init_rx_addrs(hw);
  // Applied a second time so that the MDIO clock setting holds after the device reset, whatever
  // the reset did to HLREG0. The mux pins of the x_sfp role are set again for the same reason.
  merx_set_mdio_speed(hw);
  if (is_role(hw, role::x_sfp)) merx_setup_mux_ctl(hw);
  return status;
}

// ---------------------------------------------------------------------------
// Sideband access, register path.

MERX_STATUS merx_ocfx_wait(merx_hw* hw, UINT32* ctrl) {
  // Polls the control register every 10 microseconds, up to MERX_SB_IOSF_WAIT_POLLS times, until
  // the busy bit is clear. ctrl may be null; it is filled in on success with the last value read,
  // from which the caller takes the response status.
  UINT32 value = 0;
  if (!merx_poll_reg(hw,
                     {MERX_SB_IOSF_INDIRECT_CTRL, MERX_SB_IOSF_CTRL_BUSY, 0,
                      MERX_SB_IOSF_WAIT_POLLS, merx_usec(10), merx_poll_order::kReadThenWait},
                     &value)) {
    merx_debug("%s: Wait timed out\n", __func__);
    return MERX_ERR_PHY;
  }
  if (ctrl != nullptr) *ctrl = value;
  return MERX_SUCCESS;
}

namespace {

// One sideband command under PHY semaphores 0x6: a write of *write_value,
// or a read into *read_value.
MERX_STATUS sb_command(merx_hw* hw, UINT32 reg_addr, UINT32 device_type, const UINT32* write_value,
                       UINT32* read_value, const CHAR* function) {
  // The guard holds both PHY semaphores until the function returns by any path. The address,
  // control and data registers serve one command at a time, so the whole exchange has to stay
  // under the lock.
  const merx_swfw_guard phys(hw, MERX_GSSR_PHY0_SM | MERX_GSSR_PHY1_SM);
  if (phys.status() != MERX_SUCCESS) return phys.status();
  // A command still running must finish before the registers are loaded again.
  MERX_STATUS status = merx_ocfx_wait(hw, nullptr);
  if (status != MERX_SUCCESS) return status;
  // The data goes in before the control word, because writing the control word starts the command.
  if (write_value != nullptr) merx_write_reg(hw, MERX_SB_IOSF_INDIRECT_DATA, *write_value);
  merx_write_reg(hw, MERX_SB_IOSF_INDIRECT_CTRL,
                 reg_addr | merx_prep_field(device_type, MERX_SB_IOSF_CTRL_TARGET_SELECT));
  UINT32 ctrl = 0;
  status = merx_ocfx_wait(hw, &ctrl);
  if (status != MERX_SUCCESS) return status;
  // The end of busy says only that the command finished; this field says whether it succeeded. The
  // data register is therefore read only after this check, and a failed read leaves *read_value
  // unchanged.
  if (ctrl & MERX_SB_IOSF_CTRL_RESP_STAT) {
    merx_debug(write_value != nullptr ? "%s: Failed to write, error %x\n"
                                      : "%s: Failed to read, error %x\n",
               function, merx_get_field(ctrl, MERX_SB_IOSF_CTRL_CMPL_ERR));
    return MERX_ERR_PHY;
  }
  if (read_value != nullptr) *read_value = merx_read_reg(hw, MERX_SB_IOSF_INDIRECT_DATA);
  return MERX_SUCCESS;
}

}  // namespace

MERX_STATUS merx_read_ocfx_sb_reg_t315(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                       UINT32* data) {
  merx_trace_entry(__func__);
  return sb_command(hw, reg_addr, device_type, nullptr, data, __func__);
}

MERX_STATUS merx_write_ocfx_sb_reg_t315(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                        UINT32 data) {
  merx_trace_entry(__func__);
  return sb_command(hw, reg_addr, device_type, &data, nullptr, __func__);
}

// ---------------------------------------------------------------------------
// Sideband access, firmware path.

namespace {

// Builds the request shared by the read and the write. Address and data travel big-endian, so
// address 0x4200 is sent as the bytes 0x42, 0x00. Only the low 16 bits of the address are sent.
// The read passes 0 as data.
merx_hic_internal_phy_req internal_phy_request(merx_hw* hw, UINT8 type, UINT32 reg_addr,
                                               UINT32 data) {
  merx_hic_internal_phy_req request{};
  request.hdr.cmd = MERX_FW_INT_PHY_REQ_CMD;
  request.hdr.buf_len = MERX_FW_INT_PHY_REQ_LEN;
  request.hdr.checksum = 0xFF;
  request.port_number = hw->bus.lan_id;
  request.command_type = type;
  request.address = merx_cpu_to_be16(static_cast<UINT16>(reg_addr));
  request.write_data = merx_cpu_to_be32(data);
  return request;
}

}  // namespace

// Reads through the firmware. Request and reply share one buffer through the union: the command
// overwrites the request with the reply, so no request field may be used after it. The true
// argument asks for the reply to be copied back. *data is written on success only.
MERX_STATUS merx_read_ocfx_sb_reg_t315a(merx_hw* hw, UINT32 reg_addr, UINT32 /*device_type*/,
                                        UINT32* data) {
  merx_trace_entry(__func__);
  union {
    merx_hic_internal_phy_req request;
    merx_hic_internal_phy_resp response;
    UINT32 words[sizeof(merx_hic_internal_phy_req) / 4];
  } buffer{};
  buffer.request = internal_phy_request(hw, MERX_FW_INT_PHY_REQ_READ, reg_addr, 0);
  const MERX_STATUS status = merx_host_interface_command(hw, buffer.words, sizeof(buffer.request),
                                                         MERX_HI_COMMAND_TIMEOUT, true);
  if (status != MERX_SUCCESS) return status;
  // A refused read carries no value: the caller must not take its bytes.
  if (buffer.response.hdr.cmd_or_resp.ret_status != MERX_FW_CEM_RESP_STATUS_SUCCESS)
    return MERX_ERR_HOST_INTERFACE_COMMAND;
  *data = merx_be32_to_cpu(buffer.response.read_data);
  return MERX_SUCCESS;
}

// Unlike the read, this one passes false, so the buffer still holds the request after the command
// and must not be examined for a result.
MERX_STATUS merx_write_ocfx_sb_reg_t315a(merx_hw* hw, UINT32 reg_addr, UINT32 /*device_type*/,
                                         UINT32 data) {
  merx_trace_entry(__func__);
  union {
    merx_hic_internal_phy_req request;
    UINT32 words[sizeof(merx_hic_internal_phy_req) / 4];
  } buffer{};
  buffer.request = internal_phy_request(hw, MERX_FW_INT_PHY_REQ_WRITE, reg_addr, data);
  const MERX_STATUS status = merx_host_interface_command(hw, buffer.words, sizeof(buffer.request),
                                                         MERX_HI_COMMAND_TIMEOUT, false);
  if (status != MERX_SUCCESS) return status;
  // The reply stays in the interface's buffer: its status byte decides.
  return merx_get_hi_status(hw, nullptr);
}

// ---------------------------------------------------------------------------
// Internal PHY link set-ups.

MERX_STATUS merx_restart_an_internal_phy_t315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  UINT32 value = 0;
  // The restart bit is ORed into the current value, so the mode bits the caller has just written
  // stay in force; callers therefore write their mode first and restart last.
  MERX_STATUS status = sb_read(hw, MERX_KRM_LINK_CTRL_1, &value);
  if (status != MERX_SUCCESS) {
    merx_debug("%s: Auto-negotiation did not complete\n", __func__);
    return status;
  }
  status = sb_write(hw, MERX_KRM_LINK_CTRL_1, value | MERX_KRM_LINK_CTRL_1_AN_RESTART);
  // Variant x is done after the link control bit. Variant a needs a second restart bit in the PMD
  // register.
  if (is_x(hw)) return status;
  status = sb_read(hw, MERX_KRM_PMD_FLX_MASK, &value);
  if (status != MERX_SUCCESS) {
    merx_debug("%s: Auto-negotiation did not complete\n", __func__);
    return status;
  }
  return sb_write(hw, MERX_KRM_PMD_FLX_MASK, value | MERX_KRM_PMD_FLX_AN_RESTART);
}

// Negotiates at the speeds given as a bit mask. Both capability bits are cleared first, so a mask
// of 1 Gb/s alone leaves KX set and KR clear even if both were advertised before.
MERX_STATUS merx_setup_kr_speed_t315em(merx_hw* hw, merx_link_speed speed) {
  merx_trace_entry(__func__);
  UINT32 value = 0;
  MERX_STATUS status = sb_read(hw, MERX_KRM_LINK_CTRL_1, &value);
  if (status != MERX_SUCCESS) return status;
  value &= ~(MERX_KRM_LINK_CTRL_1_CAP_KX | MERX_KRM_LINK_CTRL_1_CAP_KR);
  value |= MERX_KRM_LINK_CTRL_1_AN_ENABLE;
  if (speed & MERX_LINK_SPEED_10GB_FULL) value |= MERX_KRM_LINK_CTRL_1_CAP_KR;
  if (speed & MERX_LINK_SPEED_1GB_FULL) value |= MERX_KRM_LINK_CTRL_1_CAP_KX;
  sb_write(hw, MERX_KRM_LINK_CTRL_1, value);

  // Variant a also selects negotiation in its PMD register; without it a mode left by
  // merx_setup_sfi_t315a or merx_setup_sgmii would stay selected there.
  if (!is_x(hw)) {
    status = sb_read(hw, MERX_KRM_PMD_FLX_MASK, &value);
    if (status != MERX_SUCCESS) return status;
    value &= ~MERX_KRM_PMD_FLX_AN_CLEARED;
    value |= MERX_KRM_PMD_FLX_AN;
    sb_write(hw, MERX_KRM_PMD_FLX_MASK, value);
  }
  return merx_restart_an_internal_phy_t315em(hw);
}

// On variant a this reports success without touching the PHY; variant x advertises
// phy.autoneg_advertised.
MERX_STATUS merx_setup_kr_t315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (!is_x(hw)) return MERX_SUCCESS;
  return merx_setup_kr_speed_t315em(hw, hw->phy.autoneg_advertised);
}

// Sets up the KX4 PHY, whose registers need their own sideband target.
MERX_STATUS merx_setup_kx4_t315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  UINT32 value = 0;
  const MERX_STATUS status = sb_read(hw, MERX_KX4_LINK_CNTL_1, &value, MERX_SB_IOSF_TARGET_KX4_PHY);
  if (status != MERX_SUCCESS) return status;
  constexpr merx_link_speed kSpeeds =
      MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_2_5GB_FULL | MERX_LINK_SPEED_1GB_FULL;
  const merx_link_speed advertised = hw->phy.autoneg_advertised;
  // The speed is forced only when 2.5 Gb/s is the single one of the three advertised. With 2.5 and
  // 1 Gb/s together the other branch runs and negotiates KX alone, since 2.5 Gb/s has no
  // capability bit there.
  if ((advertised & kSpeeds) == MERX_LINK_SPEED_2_5GB_FULL) {
    value &= ~MERX_KX4_LINK_CNTL_1_AN_ENABLE;
    value |= MERX_KX4_LINK_CNTL_1_FORCE_2_5G | MERX_KX4_LINK_CNTL_1_FORCE_SPEED;
  } else {
    value &= ~(MERX_KX4_LINK_CNTL_1_CAP_KX | MERX_KX4_LINK_CNTL_1_CAP_KX4 |
               MERX_KX4_LINK_CNTL_1_FORCE_2_5G);
    value |= MERX_KX4_LINK_CNTL_1_AN_ENABLE;
    if (advertised & MERX_LINK_SPEED_10GB_FULL) value |= MERX_KX4_LINK_CNTL_1_CAP_KX4;
    if (advertised & MERX_LINK_SPEED_1GB_FULL) value |= MERX_KX4_LINK_CNTL_1_CAP_KX;
    value |= MERX_KX4_LINK_CNTL_1_AN_RESTART;
  }
  return sb_write(hw, MERX_KX4_LINK_CNTL_1, value, MERX_SB_IOSF_TARGET_KX4_PHY);
}

// Forces the internal link of variant x to one speed. speed must be exactly one flag: 10 and 1
// Gb/s combined match neither test and give MERX_ERR_LINK_SETUP before any register is touched.
// The restart comes last so that the new settings take effect.
MERX_STATUS merx_setup_ixfi_t315em(merx_hw* hw, merx_link_speed speed) {
  merx_trace_entry(__func__);
  if (!is_x(hw)) return MERX_ERR_LINK_SETUP;
  UINT32 force = 0;
  if (speed == MERX_LINK_SPEED_1GB_FULL)
    force = MERX_KRM_LINK_CTRL_1_FORCE_SPEED_1G;
  else if (speed == MERX_LINK_SPEED_10GB_FULL)
    force = MERX_KRM_LINK_CTRL_1_FORCE_SPEED_10G;
  else
    return MERX_ERR_LINK_SETUP;
  UINT32 value = 0;
  MERX_STATUS status = sb_read(hw, MERX_KRM_LINK_CTRL_1, &value);
  if (status != MERX_SUCCESS) return status;
  value &= ~(MERX_KRM_LINK_CTRL_1_AN_ENABLE | MERX_KRM_LINK_CTRL_1_FORCE_SPEED);
  status = sb_write(hw, MERX_KRM_LINK_CTRL_1, value | force);
  if (status != MERX_SUCCESS) return status;
  status = merx_setup_ixfi_t315em_x(hw);
  if (status != MERX_SUCCESS) return status;
  return merx_restart_an_internal_phy_t315em(hw);
}

// Adjusts four registers for a forced link, each by its own read-modify-write so that unrelated
// bits stay. It is a part of merx_setup_ixfi_t315em and does not restart the PHY itself.
MERX_STATUS merx_setup_ixfi_t315em_x(merx_hw* hw) {
  merx_trace_entry(__func__);
  constexpr sb_step kSteps[] = {
      {MERX_KRM_RX_TRN_LINKUP_CTRL, 0, MERX_KRM_RX_TRN_LINKUP_CTRL_IXFI},
      {MERX_KRM_TX_COEFF_CTRL_1, MERX_KRM_TX_COEFF_CTRL_1_IXFI_CLEARED, 0},
      {MERX_KRM_RX_ANA_CTL, MERX_KRM_RX_ANA_CTL_IXFI_CLEARED, 0},
      {MERX_KRM_DSP_TXFFE_STATE_4, 0, MERX_KRM_DSP_TXFFE_STATE_4_IXFI},
  };
  return sb_steps(hw, kSteps);
}

// Forces variant a's SFI link to one speed, again exactly one flag. All mode bits are cleared
// before the new one is set, since two modes at once would contradict each other.
MERX_STATUS merx_setup_sfi_t315a(merx_hw* hw, merx_link_speed speed) {
  merx_trace_entry(__func__);
  UINT32 mode = 0;
  if (speed == MERX_LINK_SPEED_1GB_FULL)
    mode = MERX_KRM_PMD_FLX_SFI_1G;
  else if (speed == MERX_LINK_SPEED_10GB_FULL)
    mode = MERX_KRM_PMD_FLX_SFI_10G;
  else
    return MERX_ERR_LINK_SETUP;
  UINT32 value = 0;
  const MERX_STATUS status = sb_read(hw, MERX_KRM_PMD_FLX_MASK, &value);
  if (status != MERX_SUCCESS) return status;
  value &= ~MERX_KRM_PMD_FLX_MODES;
  sb_write(hw, MERX_KRM_PMD_FLX_MASK, value | mode);
  return merx_restart_an_internal_phy_t315em(hw);
}

// The internal side is fixed at 1 Gb/s SGMII with negotiation off, whatever speed says; speed and
// the wait flag go on to the external PHY's set-up at the end.
MERX_STATUS merx_setup_sgmii(merx_hw* hw, merx_link_speed speed, bool autoneg_wait_to_complete) {
  merx_trace_entry(__func__);
  constexpr sb_step kSteps[] = {
      {MERX_KRM_LINK_CTRL_1, kLinkForceBits,
       MERX_KRM_LINK_CTRL_1_FORCE_SPEED_1G | MERX_KRM_LINK_CTRL_1_SGMII},
      {MERX_KRM_SGMII_CTRL, 0, MERX_KRM_SGMII_CTRL_BITS},
      {MERX_KRM_PMD_FLX_MASK, MERX_KRM_PMD_FLX_SPEED_MODE, MERX_KRM_PMD_FLX_SGMII},
  };
  MERX_STATUS status = sb_steps(hw, kSteps);
  if (status != MERX_SUCCESS) return status;
  status = merx_restart_an_internal_phy_t315em(hw);
  if (status != MERX_SUCCESS) return status;
  return merx_setup_phy_link_speed(hw, speed, autoneg_wait_to_complete);
}

// The variant for a firmware-run PHY: no speed is forced in the link control register, and the
// SGMII control bits are cleared where merx_setup_sgmii sets them.
MERX_STATUS merx_setup_sgmii_fw(merx_hw* hw, merx_link_speed speed, bool autoneg_wait_to_complete) {
  merx_trace_entry(__func__);
  UINT32 link = 0;
  MERX_STATUS status = sb_read(hw, MERX_KRM_LINK_CTRL_1, &link);
  if (status != MERX_SUCCESS) return status;
  link = (link & ~kLinkForceBits) | MERX_KRM_LINK_CTRL_1_SGMII;
  status = sb_write(hw, MERX_KRM_LINK_CTRL_1, link);
  if (status != MERX_SUCCESS) return status;
  status = sb_modify(hw, MERX_KRM_SGMII_CTRL, MERX_KRM_SGMII_CTRL_BITS, 0);
  if (status != MERX_SUCCESS) return status;
  // Writes the same value as before, now with the SGMII control bits cleared; link still holds it,
  // so no new read is needed.
  status = sb_write(hw, MERX_KRM_LINK_CTRL_1, link);
  if (status != MERX_SUCCESS) return status;
  status =
      sb_modify(hw, MERX_KRM_PMD_FLX_MASK, MERX_KRM_PMD_FLX_SPEED_MODE, MERX_KRM_PMD_FLX_SGMII_FW);
  if (status != MERX_SUCCESS) return status;
  merx_restart_an_internal_phy_t315em(hw);
  return merx_setup_phy_link_speed(hw, speed, autoneg_wait_to_complete);
}

MERX_STATUS merx_setup_mac_link_t_T315em(merx_hw* hw, merx_link_speed speed,
                                         bool autoneg_wait_to_complete) {
  merx_trace_entry(__func__);
  // The forced set-up takes a single speed, so a mask is reduced to one. Any flag at or above the
  // 10 Gb/s flag selects 10 Gb/s, and a mask with lower flags only selects 1 Gb/s. A request for
  // 10 and 1 Gb/s thus forces 10 Gb/s inside, while the external PHY below still gets the whole
  // mask.
  const merx_link_speed forced = (speed & ~(MERX_LINK_SPEED_10GB_FULL - 1)) != 0
                                     ? MERX_LINK_SPEED_10GB_FULL
                                     : MERX_LINK_SPEED_1GB_FULL;
  if (is_x(hw) && !(hw->phy.nw_mng_if_sel & MERX_NW_MNG_IF_SEL_INT_PHY_MODE)) {
    const MERX_STATUS status = merx_setup_ixfi_t315em(hw, forced);
    if (status != MERX_SUCCESS) return status;
  }
  return merx_setup_phy_link_speed(hw, speed, autoneg_wait_to_complete);
}

// Matches the internal link to the external copper PHY. Boards that negotiate internally advertise
// both speeds and are done. The others must be forced to the rate the external PHY has reached, so
// a link that is down returns success and changes nothing; the method has to run again once the
// link is up.
MERX_STATUS merx_setup_internal_phy_t_t315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (merx_get_media_type(hw) != merx_media_type_copper) return MERX_ERR_CONFIG;
  if (!is_x(hw) || (hw->phy.nw_mng_if_sel & MERX_NW_MNG_IF_SEL_INT_PHY_MODE))
    return merx_setup_kr_speed_t315em(hw, MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_1GB_FULL);

  bool link_up = false;
  MERX_STATUS status = merx_ext_phy_t_t315em_get_link(hw, &link_up);
  if (status != MERX_SUCCESS || !link_up) return status;
  UINT16 rate = 0;
  status =
      merx_read_phy_reg(hw, MERX_T315EM_AN_VENDOR_STATUS_1, MERX_MDIO_AUTO_NEG_DEV_TYPE, &rate);
  if (status != MERX_SUCCESS) return status;
  // The link may have gone meanwhile.
  status = merx_ext_phy_t_t315em_get_link(hw, &link_up);
  if (status != MERX_SUCCESS || !link_up) return status;
  // The rate field is compared as a whole; any rate other than 1 or 10 Gb/s is refused, because
  // the internal link cannot be forced to match it.
  switch (rate & MERX_T315EM_VENDOR_STATUS_1_RATE) {
    case MERX_T315EM_VENDOR_STATUS_1_1G:
      return merx_setup_ixfi_t315em(hw, MERX_LINK_SPEED_1GB_FULL);
    case MERX_T315EM_VENDOR_STATUS_1_10G:
      return merx_setup_ixfi_t315em(hw, MERX_LINK_SPEED_10GB_FULL);
    default:
      return MERX_ERR_INVALID_LINK_SETTINGS;
  }
}

// Sets up a module behind variant x's retimer. An empty cage is a success with nothing written, so
// a link set-up without a module does not fail.
MERX_STATUS merx_setup_mac_link_sfp_t315em(merx_hw* hw, merx_link_speed speed,
                                           bool /*autoneg_wait_to_complete*/) {
  merx_trace_entry(__func__);
  bool linear = false;
  MERX_STATUS status = merx_supported_sfp_modules_T315em(hw, &linear);
  if (status == MERX_ERR_SFP_NOT_PRESENT) return MERX_SUCCESS;
  if (status != MERX_SUCCESS) return status;
  // Each port uses its own lane of the retimer: port 0 adds nothing to the register numbers, port
  // 1 adds one stride.
  const UINT16 lane = static_cast<UINT16>(MERX_CS4227_LANE_STRIDE * hw->bus.lan_id);
  const UINT16 edc = linear ? MERX_CS4227_EDC_MODE_CX1 : MERX_CS4227_EDC_MODE_SR;
  const auto write_link = [hw](UINT16 reg, UINT16 value) {
    return hw->link.ops.write_link != nullptr
               ? hw->link.ops.write_link(hw, hw->link.addr, reg, value)
               : MERX_OP_NOT_AVAILABLE;
  };
  // When the internal PHY negotiates, only the line side gets the module's equalisation mode.
  // Otherwise the line and host sides are both programmed and the internal link is forced, which
  // needs speed to be a single flag.
  if (hw->phy.nw_mng_if_sel & MERX_NW_MNG_IF_SEL_INT_PHY_MODE) {
    merx_setup_kr_speed_t315em(hw, speed);
    return write_link(MERX_CS4227_LINE_SPARE24_LSB + lane, edc);
  }
  write_link(MERX_CS4227_LINE_SPARE22_MSB + lane, 0);
  write_link(MERX_CS4227_LINE_SPARE24_LSB + lane, MERX_CS4227_EDC_MODE_SR);
  write_link(MERX_CS4227_HOST_SPARE22_MSB + lane,
             speed == MERX_LINK_SPEED_10GB_FULL ? 0 : MERX_CS4227_EDC_MODE_DIAG);
  write_link(MERX_CS4227_HOST_SPARE24_LSB + lane, edc);
  return merx_setup_ixfi_t315em(hw, speed);
}

// Variant a has two ways here: the a_sfp role drives the module straight from the internal PHY,
// while other roles go through an external PHY reached over MDIO.
MERX_STATUS merx_setup_mac_link_sfp_t315a(merx_hw* hw, merx_link_speed speed,
                                          bool /*autoneg_wait_to_complete*/) {
  merx_trace_entry(__func__);
  bool linear = false;
  MERX_STATUS status = merx_supported_sfp_modules_T315em(hw, &linear);
  if (status == MERX_ERR_SFP_NOT_PRESENT) return MERX_SUCCESS;
  if (status != MERX_SUCCESS) return status;

  if (is_role(hw, role::a_sfp)) {
    // The field is cleared in both cases and filled only for a limiting module; the speed is set
    // and the PHY restarted after that.
    status = sb_modify(hw, MERX_KRM_PMD_FLX_MASK, MERX_KRM_PMD_FLX_LINEAR,
                       linear ? 0 : MERX_KRM_PMD_FLX_LIMITING);
    if (status != MERX_SUCCESS) return status;
    return merx_setup_sfi_t315a(hw, speed);
  }

  merx_setup_kr_speed_t315em(hw, speed);
  // The address comes from the interface selection register. 0 or 0xFFFF means it gave no usable
  // address, so the method stops before any MDIO access.
  if (hw->phy.addr == 0 || hw->phy.addr == 0xFFFF) {
    merx_debug("%s: Invalid NW_MNG_IF_SEL.MDIO_PHY_ADD value\n", __func__);
    return MERX_ERR_PHY_ADDR_INVALID;
  }
  UINT16 global_id = 0;
  status = merx_read_phy_reg(hw, MERX_CS4227_GLOBAL_ID_MSB, 0, &global_id);
  if (status != MERX_SUCCESS) return status;
  // A chip with several slices serves two ports per instance: port 1 of instance 1 uses slice 1 +
  // 2 * 1 = 3, so its registers lie three strides up. Any other chip is indexed by the port alone,
  // giving slice 1 for that port.
  const UINT32 slice =
      global_id == MERX_CS4227_MULTI_SLICE
          ? static_cast<UINT32>(hw->bus.lan_id + 2 * hw->bus.instance_id) * MERX_CS4227_LANE_STRIDE
          : static_cast<UINT32>(hw->bus.lan_id) * MERX_CS4227_LANE_STRIDE;
  return merx_write_phy_reg(hw, MERX_CS4227_LINE_SPARE24_LSB + slice, 0,
                            linear ? MERX_CS4227_EDC_MODE_CX1 : MERX_CS4227_EDC_MODE_SR);
}

// Turns negotiation off and forces 10 Gb/s before the loopback bits are set, so the loop does not
// wait for a partner. Nothing here restores the earlier settings; a normal link set-up or a reset
// has to follow.
MERX_STATUS merx_setup_phy_loopback_t315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  constexpr sb_step kSteps[] = {
      {MERX_KRM_LINK_CTRL_1, kLinkForceBits, MERX_KRM_LINK_CTRL_1_FORCE_SPEED_10G},
      {MERX_KRM_PORT_CAR_GEN_CTRL, 0, MERX_KRM_PORT_CAR_GEN_CTRL_PHY_LOOPBACK},
      {MERX_KRM_PMD_DFX_BURNIN, 0, MERX_KRM_PMD_DFX_BURNIN_LOOPBACK},
      {MERX_KRM_RX_TRN_LINKUP_CTRL, 0, MERX_KRM_RX_TRN_LINKUP_CTRL_LOOPBACK},
  };
  return sb_steps(hw, kSteps);
}

// ---------------------------------------------------------------------------
// Flow control and energy-efficient Ethernet.

MERX_STATUS merx_setup_fc_T315em(merx_hw* hw) {
  merx_trace_entry(__func__);
  MERX_STATUS status = check_strict_ieee(hw, __func__);
  if (status != MERX_SUCCESS) return status;
  default_to_full(hw);
  pause_bits bits{};
  // The mode is validated before the role is looked at, so a bad mode is reported even on boards
  // whose PHY holds no flow-control bits.
  status = requested_pause(hw, __func__, &bits);
  if (status != MERX_SUCCESS) return status;
  if (!merx_t315em_role_of(hw).fc_in_phy) return MERX_SUCCESS;

  UINT32 value = 0;
  status = sb_read(hw, MERX_KRM_AN_CNTL_1, &value);
  if (status != MERX_SUCCESS) return status;
  status = sb_write(hw, MERX_KRM_AN_CNTL_1, with_pause(value, bits));
  // The advertisement is written without a restart, and the flag tells the later flow-control step
  // not to rely on negotiation.
  hw->fc.disable_fc_autoneg = true;
  return status;
}

// Differs from merx_setup_fc_T315em in its ending: negotiation is restarted, because the partner
// sees the new pause bits only in a fresh exchange, and negotiation of flow control is not
// disabled.
MERX_STATUS merx_setup_fc_backplane_t315em_a(merx_hw* hw) {
  merx_trace_entry(__func__);
  MERX_STATUS status = check_strict_ieee(hw, __func__);
  if (status != MERX_SUCCESS) return status;
  default_to_full(hw);
  UINT32 value = 0;
  status = sb_read(hw, MERX_KRM_AN_CNTL_1, &value);
  if (status != MERX_SUCCESS) {
    merx_debug("%s: Auto-Negotiation did not complete\n", __func__);
    return status;
  }
  pause_bits bits{};
  status = requested_pause(hw, __func__, &bits);
  if (status != MERX_SUCCESS) return status;
  sb_write(hw, MERX_KRM_AN_CNTL_1, with_pause(value, bits));
  return merx_restart_an_internal_phy_t315em(hw);
}

namespace {

// The pause bits of both ends from the internal PHY, once its
// auto-negotiation is complete.
MERX_STATUS negotiate_backplane(merx_hw* hw, merx_link_speed /*speed*/) {
  UINT32 link_status = 0;
  UINT32 local = 0;
  UINT32 partner = 0;
  // The tests run left to right and stop at the first failure, so the two pause registers are read
  // only once negotiation has completed; before that the partner's page would not be meaningful.
  // merx_negotiate_fc receives separate masks for each end because the bits sit in different
  // registers.
  if (sb_read(hw, MERX_KRM_LINK_S1, &link_status) != MERX_SUCCESS ||
      (link_status & MERX_KRM_LINK_S1_AN_COMPLETE) == 0 ||
      sb_read(hw, MERX_KRM_AN_CNTL_1, &local) != MERX_SUCCESS ||
      sb_read(hw, MERX_KRM_LP_BASE_PAGE_HIGH, &partner) != MERX_SUCCESS) {
    merx_debug("merx_fc_autoneg_backplane_t315em_a: Auto-Negotiation did not complete\n");
    return MERX_ERR_FC_NOT_NEGOTIATED;
  }
  return merx_negotiate_fc(hw, local, partner, MERX_KRM_AN_CNTL_1_SYM_PAUSE,
                           MERX_KRM_AN_CNTL_1_ASM_PAUSE, MERX_KRM_LP_BASE_PAGE_SYM_PAUSE,
                           MERX_KRM_LP_BASE_PAGE_ASM_PAUSE);
}

}  // namespace

// negotiate_backplane is passed as a callback, so its sideband reads are made when
// merx_fc_autoneg_when_up decides to call it.
void merx_fc_autoneg_backplane_t315em_a(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_fc_autoneg_when_up(hw, __func__, negotiate_backplane);
}

// Nothing is negotiated on fibre here: the requested mode simply becomes the current one, and the
// flag tells callers that it was not agreed with the partner.
void merx_fc_autoneg_fiber_t315em_a(merx_hw* hw) {
  hw->fc.fc_was_autonegged = false;
  hw->fc.current_mode = hw->fc.requested_mode;
}

// Changes the PHY only on roles that can switch in both directions; elsewhere it is a success
// without effect.
MERX_STATUS merx_enable_eee_t315(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (merx_t315em_role_of(hw).eee != merx_t315em_eee::enable_disable) return MERX_SUCCESS;
  return sb_modify(hw, MERX_KRM_LINK_CTRL_1, MERX_KRM_LINK_CTRL_1_EEE_CAP,
                   MERX_KRM_LINK_CTRL_1_EEE_ON);
}

// Swaps the clear and set masks of the enable. It acts on more roles than the enable does: a role
// that supports switching off only is handled here, too.
MERX_STATUS merx_disable_eee_t315(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (merx_t315em_role_of(hw).eee == merx_t315em_eee::none) return MERX_SUCCESS;
  return sb_modify(hw, MERX_KRM_LINK_CTRL_1, MERX_KRM_LINK_CTRL_1_EEE_ON,
                   MERX_KRM_LINK_CTRL_1_EEE_CAP);
}

// The PHY comes first. If its access fails, the control register is left alone, so the MAC setting
// does not change without the PHY's.
MERX_STATUS merx_setup_eee_T315(merx_hw* hw, bool enable_eee) {
  merx_trace_entry(__func__);
  const MERX_STATUS status = enable_eee ? merx_enable_eee_t315(hw) : merx_disable_eee_t315(hw);
  if (status != MERX_SUCCESS) return status;
  if (enable_eee)
    merx_set_bits(hw, MERX_T315EM_EEE_CTRL, MERX_T315EM_EEE_ENABLE);
  else
    merx_clear_bits(hw, MERX_T315EM_EEE_CTRL, MERX_T315EM_EEE_ENABLE);
  return MERX_SUCCESS;
}

// ---------------------------------------------------------------------------
// PHY registers.

namespace {

// phy.phy_semaphore_mask with the PHY token for one MDIO access.
template <typename Access>
MERX_STATUS under_phy_token(merx_hw* hw, Access access) {
  // The token is taken together with the port's own semaphores in one request, and the guard gives
  // them all back when access returns. Whatever the reason for a failure, callers see
  // MERX_ERR_SWFW_SYNC.
  const merx_swfw_guard token(hw, hw->phy.phy_semaphore_mask | MERX_GSSR_TOKEN_SM);
  if (token.status() != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
  return access();
}

}  // namespace

// Wraps the raw MDIO slot in the semaphores. read_reg_mdi must be the unlocked method: one that
// took the same semaphores again would wait for its own caller.
MERX_STATUS merx_read_phy_reg_t315a(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                    UINT16* phy_data) {
  merx_trace_entry(__func__);
  return under_phy_token(hw, [&] {
    return hw->phy.ops.read_reg_mdi != nullptr
               ? hw->phy.ops.read_reg_mdi(hw, reg_addr, device_type, phy_data)
               : MERX_OP_NOT_AVAILABLE;
  });
}

MERX_STATUS merx_write_phy_reg_t315a(merx_hw* hw, UINT32 reg_addr, UINT32 device_type,
                                     UINT16 phy_data) {
  merx_trace_entry(__func__);
  return under_phy_token(hw, [&] {
    return hw->phy.ops.write_reg_mdi != nullptr
               ? hw->phy.ops.write_reg_mdi(hw, reg_addr, device_type, phy_data)
               : MERX_OP_NOT_AVAILABLE;
  });
}

// The KR and KX4 PHYs are inside the device and reached over the sideband, not MDIO. These stubs
// keep the slots filled, so generic code gets a status instead of a null call; phy_data is not
// written.
MERX_STATUS merx_read_phy_reg_t315em(merx_hw* /*hw*/, UINT32 /*reg_addr*/, UINT32 /*device_type*/,
                                     UINT16* /*phy_data*/) {
  return MERX_OP_NOT_AVAILABLE;
}

MERX_STATUS merx_write_phy_reg_t315em(merx_hw* /*hw*/, UINT32 /*reg_addr*/, UINT32 /*device_type*/,
                                      UINT16 /*phy_data*/) {
  return MERX_OP_NOT_AVAILABLE;
}
