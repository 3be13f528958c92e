/*
 * Drives the T312 generation: fills the operation tables, identifies the PHY or optical module,
 * and sets up, restarts and resets the link. Operation init installs the table entries; the PHY
 * init, run again by each reset, identifies the PHY and then chooses the link entries anew,
 * because they depend on the media. AUTOC changes go through the protected write, which takes the
 * semaphore shared with LESM firmware when that firmware is enabled, then resets the pipeline. The
 * first reset stores AUTOC and AUTOC2 as the reference that later resets restore and that link
 * set-up and capabilities consult.
 */
#include "module3/merx_T312.h"

#include <array>

#include "hwx/hwxids.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_devices.h"
#include "module3/merx_hostif.h"
#include "module3/merx_i2c.h"
#include "module3/merx_link.h"
#include "module3/merx_mac.h"
#include "module3/merx_mbx.h"
#include "module3/merx_nvm_access.h"
#include "module3/merx_nvm_checksum.h"
#include "module3/merx_nvm_records.h"
#include "module3/merx_phy.h"
#include "module3/merx_rx_addr.h"
#include "module3/merx_sdp_bypass.h"

namespace {

// Firmware patch versions above this pass.
constexpr UINT16 MERX_FW_PATCH_VERSION_MIN = 5;

// Polls.
constexpr UINT32 MERX_PIPELINE_POLLS = 10;   // of 4 ms
// 200 polls of 5 ms let a port wait about one second for the shared bus.
constexpr UINT32 MERX_I2C_BUS_POLLS = 200;   // of 5 ms
// With five checks of 100 ms each, three failed attempts take at least 1.5 s before the downgrade
// is considered.
constexpr UINT32 MERX_GEARLOK_ATTEMPTS = 3;  // each followed by up to 5 link checks
constexpr UINT32 MERX_GEARLOK_CHECKS = 5;    // of 100 ms
// The attempt without 10GBASE-KR gets one check more than the others, 600 ms in all.
constexpr UINT32 MERX_GEARLOK_DOWNGRADE_CHECKS = 6;

// Limits what Gearlok records as advertised; other bits in the requested speed are dropped.
constexpr merx_link_speed kAllBackplaneSpeeds =
    MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_1GB_FULL | MERX_LINK_SPEED_100_FULL;

// A PHY of one of these types makes the port copper whatever its device ID says, so media
// detection asks this first.
bool merx_is_copper_phy(merx_phy_type type) {
  return type == merx_phy_tn || type == merx_phy_aq || type == merx_phy_cu_unknown;
}

// Only these link modes carry the KX, KX4 and KR ability bits that link set-up edits, and only for
// them does a caller's request to wait lead to polling for auto-negotiation.
bool merx_is_backplane_mode(UINT32 autoc) {
  const UINT32 mode = autoc & MERX_AUTOC_LMS_MASK;
  return mode == MERX_AUTOC_LMS_KX4_KX_KR || mode == MERX_AUTOC_LMS_KX4_KX_KR_1G_AN ||
         mode == MERX_AUTOC_LMS_KX4_KX_KR_SGMII;
}

// A range test: it relies on the 1 Gb/s module types standing together in the enumeration, so a
// type inserted between the two ends would count as 1 Gb/s.
bool merx_is_1g_sfp(merx_sfp_type type) {
  return type >= merx_sfp_type_1g_cu_core0 && type <= merx_sfp_type_1g_lx_core1;
}

// The backplane speeds an AUTOC value offers.
merx_link_speed merx_backplane_speeds(UINT32 autoc) {
  merx_link_speed speed = MERX_LINK_SPEED_UNKNOWN;
  // KR and KX4 are both 10 Gb/s, so either bit is enough: KX4 with KX gives 10 Gb/s and 1 Gb/s, KX
  // alone gives 1 Gb/s, and none of them leaves the speed unknown.
  if (autoc & (MERX_AUTOC_KR_SUPP | MERX_AUTOC_KX4_SUPP)) speed |= MERX_LINK_SPEED_10GB_FULL;
  if (autoc & MERX_AUTOC_KX_SUPP) speed |= MERX_LINK_SPEED_1GB_FULL;
  return speed;
}

// Reads an NVM pointer word: false when it cannot be read or points nowhere.
bool merx_read_nvm_pointer(merx_hw* hw, UINT16 offset, UINT16* pointer) {
  // The pointer is judged only after a successful read, so a caller must not use it when the
  // answer is false.
  return merx_read_eeprom(hw, offset, pointer) == MERX_SUCCESS && merx_nvm_pointer_valid(*pointer);
}

// AUTOC through the generation's protected write.
MERX_STATUS merx_write_autoc(merx_hw* hw, UINT32 autoc) {
  // The false says that the caller holds no semaphore, so the protected write takes and releases
  // its own when LESM firmware is enabled.
  return hw->mac.ops.prot_autoc_write(hw, autoc, false);
}

// Polls LINKS for completed backplane auto-negotiation: 0 or -14.
MERX_STATUS merx_wait_backplane_autoneg_T312(merx_hw* hw, const CHAR* function) {
  if (merx_wait_backplane_autoneg(hw)) return MERX_SUCCESS;
  merx_debug("%s: Autoneg did not complete.", function);
  return MERX_ERR_AUTONEG_NOT_COMPLETE;
}

// Sets up the MAC link, then checks it without waiting up to checks times,
// 100 ms apart, until it is up.
MERX_STATUS merx_gearlok_attempt(merx_hw* hw, merx_link_speed speed, bool wait, UINT32 checks,
                                 merx_link_speed* link_speed, bool* link_up) {
  // A set-up error ends the attempt without any link check. The caller passes link_up in as false,
  // or the checks would be skipped.
  MERX_STATUS status = merx_setup_mac_link_T312(hw, speed, wait);
  if (status != MERX_SUCCESS || *link_up) return status;
  // A gone card reads its link up and ends the checks at once.
  merx_poll_until(
      hw, {checks, merx_msec(100), merx_poll_order::kWaitThenRead},
      [&] {
        // The lambda records the status outside itself, so a failing check both ends the polling
        // and becomes the attempt's result. Checks that merely run out leave it at success with
        // link_up false.
        status = merx_check_link(hw, link_speed, link_up, false);
        return status != MERX_SUCCESS || *link_up;
      },
      [](bool ended) { return ended; });
  return status;
}

// The Gearlok attempts: with every ability, then without 10GBASE-KR when
// the link also offers KX or KX4, then with every ability once more.
MERX_STATUS merx_gearlok_run(merx_hw* hw, merx_link_speed speed, bool wait, UINT32 autoc,
                             merx_link_speed* link_speed, bool* link_up) {
  for (UINT32 i = 0; i < MERX_GEARLOK_ATTEMPTS; ++i) {
    const MERX_STATUS status =
        merx_gearlok_attempt(hw, speed, wait, MERX_GEARLOK_CHECKS, link_speed, link_up);
    // Success with the link still down is the only outcome that leads to another attempt.
    if (status != MERX_SUCCESS || *link_up) return status;
  }
  // Dropping KR helps only if another ability remains. With KR alone the run ends here, successful
  // but with the link down, and the caller reads link_up to tell.
  if (!(autoc & MERX_AUTOC_KR_SUPP) || !(autoc & (MERX_AUTOC_KX_SUPP | MERX_AUTOC_KX4_SUPP)))
    return MERX_SUCCESS;

  // The flag makes merx_setup_mac_link_T312 leave out the KR bit. It stays set when the downgraded
  // link comes up, so later plain set-ups keep KR off until the next Gearlok set-up clears it.
  hw->phy.gearlok_active = true;
  const MERX_STATUS status =
      merx_gearlok_attempt(hw, speed, wait, MERX_GEARLOK_DOWNGRADE_CHECKS, link_speed, link_up);
  if (status != MERX_SUCCESS || *link_up) return status;
  // The downgrade did not help either: clearing the flag first lets the last set-up offer KR
  // again. No link check follows it.
  hw->phy.gearlok_active = false;
  return merx_setup_mac_link_T312(hw, speed, wait);
}

// Sets the laser-disable pin unless resets are blocked.
void merx_laser_off(merx_hw* hw) {
  UINT32 esdp = merx_read_reg(hw, MERX_ESDP);
  // A blocked reset leaves the pin as it was, so the laser stays in its present state.
  if (merx_check_reset_blocked(hw)) return;
  esdp |= MERX_ESDP_SDP3;
  merx_write_reg(hw, MERX_ESDP, esdp);
  merx_write_flush(hw);
  merx_usec_delay(100);
}

// Asks for the QSFP bus the ports share: true once it is granted.
bool merx_acquire_qsfp_i2c_bus(merx_hw* hw) {
  // SDP0 is this port's request and SDP1 the grant. The flush pushes the request out before the
  // grant is polled.
  merx_set_bits(hw, MERX_ESDP, MERX_ESDP_SDP0);
  merx_write_flush(hw);
  return merx_poll_reg(hw, {MERX_ESDP, MERX_ESDP_SDP1, MERX_ESDP_SDP1, MERX_I2C_BUS_POLLS,
                            merx_msec(5), merx_poll_order::kReadThenWait});
}

// Dropping SDP0 withdraws a request as well as a grant, so it is also right after a time-out.
void merx_release_qsfp_i2c_bus(merx_hw* hw) {
  merx_clear_bits(hw, MERX_ESDP, MERX_ESDP_SDP0);
  merx_write_flush(hw);
}

// Runs access on the shared QSFP bus when the port has one, else directly.
template <typename Access>
MERX_STATUS merx_on_qsfp_i2c_bus(merx_hw* hw, const CHAR* function, Access access) {
  // Ports without the shared bus skip the handshake entirely.
  if (!hw->phy.qsfp_shared_i2c_bus) return access();
  // This is the answer when the bus is never granted; access does not run in that case.
  MERX_STATUS status = MERX_ERR_I2C;
  if (merx_acquire_qsfp_i2c_bus(hw))
    status = access();
  else
    merx_debug("%s: Driver can't access resource, acquiring I2C bus timeout.", function);
  // Runs after a time-out too, since otherwise the pending request would stay raised on the bus
  // the ports share.
  merx_release_qsfp_i2c_bus(hw);
  return status;
}

// Keeps the first reset's link settings, and makes later resets restore
// them: an AUTOC write failure is returned.
MERX_STATUS merx_restore_link_settings(merx_hw* hw, UINT32 link_mode_before_reset) {
  const UINT32 autoc = merx_read_reg(hw, MERX_AUTOC);
  UINT32 autoc2 = merx_read_reg(hw, MERX_AUTOC2);
  // The link-disable bits are cleared before the values are stored, so the reference copy of
  // AUTOC2 never holds them.
  if (autoc2 & MERX_AUTOC2_LINK_DISABLE_MASK) {
    autoc2 &= ~MERX_AUTOC2_LINK_DISABLE_MASK;
    merx_write_reg(hw, MERX_AUTOC2, autoc2);
    merx_write_flush(hw);
  }
  merx_mac_info& mac = hw->mac;
  // The first reset only records the settings. From then on the stored copy is the reference, and
  // the steps below bring the registers back to it.
  if (!mac.orig_link_settings_stored) {
    mac.orig_autoc = autoc;
    mac.orig_autoc2 = autoc2;
    mac.orig_link_settings_stored = true;
    return MERX_SUCCESS;
  }
  // With management on a multispeed fiber port, or with wake-up enabled, the link mode in use
  // before the reset is kept. Only the mode field of the reference changes; its ability bits stay.
  if ((hw->phy.multispeed_fiber && merx_mng_enabled(hw)) || hw->wol_enabled)
    mac.orig_autoc = (mac.orig_autoc & ~MERX_AUTOC_LMS_MASK) | link_mode_before_reset;
  // An AUTOC write restarts the link pipeline, so it is left out when the register already
  // matches.
  if (autoc != mac.orig_autoc) {
    const MERX_STATUS status = merx_write_autoc(hw, mac.orig_autoc);
    if (status != MERX_SUCCESS) return status;
  }
  // Only the upper part of AUTOC2 is compared and restored; the lower bits keep what the reset
  // left in them.
  if ((autoc2 & MERX_AUTOC2_UPPER_MASK) != (mac.orig_autoc2 & MERX_AUTOC2_UPPER_MASK)) {
    autoc2 = (autoc2 & ~MERX_AUTOC2_UPPER_MASK) | (mac.orig_autoc2 & MERX_AUTOC2_UPPER_MASK);
    merx_write_reg(hw, MERX_AUTOC2, autoc2);
  }
  return MERX_SUCCESS;
}

// The generation's protected NVM blocks.
constexpr std::array<merx_eeprom_protected_block, MERX_T312_PROTECTED_BLOCKS>
    merx_protected_blocks_T312 = {{
        {MERX_NVM_PCIE_CONFIG_SPACE_PTR[0], merx_type_wol_config, true,
         MERX_NVM_CONFIG_SPACE_WAKE_UP, 1, 0x0100, nullptr},
        {MERX_NVM_PCIE_CONFIG_SPACE_PTR[1], merx_type_wol_config, true,
         MERX_NVM_CONFIG_SPACE_WAKE_UP, 1, 0x0100, nullptr},
        {MERX_NVM_LAN_CORE_PTR[0], merx_type_mac_address, true, MERX_NVM_LAN_CORE_MAC, 3, 0xFFFF,
         nullptr},
        {MERX_NVM_LAN_CORE_PTR[1], merx_type_mac_address, true, MERX_NVM_LAN_CORE_MAC, 3, 0xFFFF,
         nullptr},
        {MERX_NVM_LAN_CORE_PTR[0], merx_type_lan_core_module, true, 0, 0, 0xFFFF, nullptr},
        {MERX_NVM_LAN_CORE_PTR[1], merx_type_lan_core_module, true, 0, 0, 0xFFFF, nullptr},
        {MERX_ISCSI_FCOE_BLK_PTR, merx_type_iscsi_boot_cfg, true, 0, 0, 0xFFFF, nullptr},
        {MERX_SAN_MAC_ADDR_PTR, merx_type_alt_san_mac, true, 0, 6, 0xFFFF, nullptr},
        {MERX_ALT_SAN_MAC_ADDR_BLK_PTR, merx_type_san_mac, true, 0, 8, 0xFFFF, nullptr},
        {MERX_NVM_PREBOOT_DATA, merx_type_preboot_data, false, 0, 7, 0xFFFF, nullptr},
        {MERX_ALT_MAC_ADDR_PTR, merx_type_alt_mac_addr, true, 0, 6, 0xFFFF, nullptr},
        {MERX_NVM_CONTROL_WORD_3, merx_type_general_config, false, 0, 1, 0x0003, nullptr},
        {MERX_NVM_PCIE_PTR, merx_type_flash_config, true, MERX_NVM_PCIE_FLASH_CONFIG, 1,
         MERX_NVM_FLASH_WHOLE_WINDOW | MERX_NVM_FLASH_SIZE, nullptr},
        {MERX_NVM_PCIE_PTR, merx_type_general_config, true, MERX_NVM_PCIE_SERIAL_MAC, 3, 0xFFFF,
         nullptr},
        {MERX_PXE_VLAN_CFG_PTR, merx_type_pxe_vlan, true, 0, 0, 0xFFFF, nullptr},
    }};

}  // namespace

// ---------------------------------------------------------------------------
// Set-up.

MERX_STATUS merx_init_ops_T312(merx_hw* hw) {
  // The order matters: the generic tables go in first and the T312 entries then replace some of
  // them. Run the other way round, the generic entries would win.
  merx_trace_entry(__func__);
  merx_init_phy_ops_generic(hw);
  // The status is kept for the return at the end; the T312 entries and sizes are filled in
  // whatever it is.
  const MERX_STATUS status = merx_init_ops_generic(hw);

  merx_phy_operations& phy = hw->phy.ops;
  phy.identify = merx_identify_phy_T312;
  phy.init = merx_init_phy_ops_T312;

  merx_init_later_pf_ops(hw);
  merx_mac_operations& mac = hw->mac.ops;
  mac.reset_hw = merx_reset_hw_T312;
  // Revision 0 has a start routine of its own, which does not go through the generic start.
  mac.start_hw = hw->revision_id == 0 ? merx_start_hw_rev_0_T312 : merx_start_hw_T312;
  mac.get_media_type = merx_get_media_type_T312;
  mac.get_supported_physical_layer = merx_get_supported_physical_layer_T312;
  mac.enable_rx_dma = merx_enable_rx_dma_T312;
  mac.read_analog_reg8 = merx_read_analog_reg8_T312;
  mac.write_analog_reg8 = merx_write_analog_reg8_T312;
  mac.prot_autoc_read = prot_autoc_read_T312;
  mac.prot_autoc_write = prot_autoc_write_T312;
  mac.setup_sfp = merx_setup_sfp_modules_T312;
  mac.get_link_capabilities = merx_get_link_capabilities_T312;
  // A first choice of link entries, made before this generation's PHY identification has run.
  // merx_init_phy_ops_T312 repeats it once the PHY is known.
  merx_init_mac_link_ops_T312(hw);

  merx_mac_info& info = hw->mac;
  info.mcft_size = 128;
  info.vft_size = 128;
  info.num_rar_entries = 128;
  info.rar_highwater = 1;
  info.rx_pb_size = 512;
  info.max_rx_queues = 128;
  info.max_tx_queues = 128;
  info.max_msix_vectors = merx_get_pcie_msix_count_generic(hw);
  info.is_fpga = hw->device_id == HWX_T312_FPGA_DEVICE_ID;
  // The firmware counts as present when its mode field holds anything but 0.
  info.arc_subsystem_valid =
      (merx_read_reg(hw, merx_mval(hw, MERX_MVALS_FWSM)) & MERX_FWSM_MODE_MASK) != 0;

  hw->mbx.ops.init_params = merx_init_mbx_params_pf;
  merx_eeprom_operations& eeprom = hw->eeprom.ops;
  eeprom.read = merx_read_eeprom_T312;
  eeprom.read_buffer = merx_read_eeprom_buffer_T312;
  eeprom.get_protected_blocks = merx_get_protected_blocks_T312;

  mac.get_thermal_sensor_data = merx_get_thermal_sensor_data_generic;
  mac.init_thermal_sensor_thresh = merx_init_thermal_sensor_thresh_generic;
  return status;
}

void merx_init_mac_link_ops_T312(merx_hw* hw) {
  // Chooses the link entries from the media, the multispeed flag and the Gearlok setting. It can
  // be called again whenever these change, as PHY init and module set-up do, because it overwrites
  // the laser entries and setup_link on every call.
  merx_trace_entry(__func__);
  merx_mac_operations& mac = hw->mac.ops;
  const merx_media_type media = merx_get_media_type(hw);
  // The driver controls the laser only on plain fiber without active management; elsewhere the
  // entries are null, so a caller has to test them before use.
  const bool laser = media == merx_media_type_fiber && !merx_mng_enabled(hw);
  mac.disable_tx_laser = laser ? merx_disable_tx_laser_multispeed_fiber : nullptr;
  mac.enable_tx_laser = laser ? merx_enable_tx_laser_multispeed_fiber : nullptr;
  mac.flap_tx_laser = laser ? merx_flap_tx_laser_multispeed_fiber : nullptr;

  // Here the multispeed routine becomes the public set-up, and the plain T312 set-up goes into the
  // separate setup_mac_link slot. Fixed fiber selects its rate by software, other multispeed media
  // by the rate-select pin.
  if (hw->phy.multispeed_fiber) {
    mac.setup_link = merx_setup_mac_link_multispeed_fiber;
    mac.setup_mac_link = merx_setup_mac_link_T312;
    mac.set_rate_select_speed = media == merx_media_type_fiber_fixed
                                    ? merx_set_soft_rate_select_speed
                                    : merx_set_hard_rate_select_speed;
    return;
  }
  // Gearlok runs only on backplane ports where it is on or automatic, and not beside LESM
  // firmware. The firmware test stands last because it reads the NVM, and the earlier conditions
  // can make it unnecessary.
  const bool gearlok =
      media == merx_media_type_backplane &&
      (hw->phy.gearlok == merx_smart_speed_auto || hw->phy.gearlok == merx_smart_speed_on) &&
      !merx_verify_lesm_fw_enabled_T312(hw);
  mac.setup_link = gearlok ? merx_setup_mac_link_gearlok : merx_setup_mac_link_T312;
}

MERX_STATUS merx_init_phy_ops_T312(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_phy_info& phy = hw->phy;
  // The bus pins are set up before identification, which may need to read the module over I2C.
  // SDP0 becomes an output held low, meaning no request, and SDP1 an input for the grant.
  if (hw->device_id == HWX_T312_QSFP_DEVICE_ID) {
    phy.qsfp_shared_i2c_bus = true;
    UINT32 esdp = merx_read_reg(hw, MERX_ESDP);
    esdp |= MERX_ESDP_SDP0_DIR;
    esdp &= ~(MERX_ESDP_SDP0 | MERX_ESDP_SDP1_DIR | MERX_ESDP_SDP0_NATIVE | MERX_ESDP_SDP1_NATIVE);
    merx_write_reg(hw, MERX_ESDP, esdp);
    merx_write_flush(hw);
    phy.ops.read_i2c_byte = merx_read_i2c_byte_T312;
    phy.ops.write_i2c_byte = merx_write_i2c_byte_T312;
  }

  // Identification comes first because the link entries depend on its findings. An error is
  // returned only at the end, so the tables are complete even for an unsupported module.
  const MERX_STATUS status = phy.ops.identify(hw);
  merx_init_mac_link_ops_T312(hw);
  // With a known module type there is no PHY reset to run; merx_reset_hw_T312 tests the entry for
  // null.
  if (phy.sfp_type != merx_sfp_type_unknown) phy.ops.reset = nullptr;

  // Must follow the link entries chosen above, since it replaces their setup_link with the copper
  // one.
  if (merx_get_media_type(hw) == merx_media_type_copper) {
    hw->mac.ops.setup_link = merx_setup_copper_link_T312;
    hw->mac.ops.get_link_capabilities = merx_get_copper_link_capabilities_generic;
  }
  if (phy.type == merx_phy_tn) {
    phy.ops.setup_link = merx_setup_phy_link_tnx;
    phy.ops.check_link = merx_check_phy_link_tnx;
    phy.ops.get_firmware_version = merx_get_phy_firmware_version_tnx;
  } else if (phy.type == merx_phy_aq) {
    phy.ops.get_firmware_version = merx_get_phy_firmware_version_generic;
  }
  return status;
}

// ---------------------------------------------------------------------------
// Media and physical layer.

MERX_STATUS merx_identify_phy_T312(merx_hw* hw) {
  merx_trace_entry(__func__);
  // An ordinary PHY is looked for first. Only when that fails on a port that is not copper is an
  // optical module tried, whose status then replaces the first one.
  MERX_STATUS status = merx_identify_phy_generic(hw);
  if (status != MERX_SUCCESS && merx_get_media_type(hw) != merx_media_type_copper)
    status = merx_identify_module_generic(hw);

  // Finding nothing is not an error: the type becomes none and any earlier failure is dropped. An
  // unsupported module, by contrast, is reported below.
  if (hw->phy.type == merx_phy_unknown) {
    hw->phy.type = merx_phy_none;
    return MERX_SUCCESS;
  }
  if (hw->phy.type == merx_phy_sfp_unsupported) return MERX_ERR_SFP_NOT_SUPPORTED;
  return status;
}

merx_media_type merx_get_media_type_T312(merx_hw* hw) {
  // Besides answering, this marks fixed-fiber ports as multispeed, so link set-up depends on it
  // having run. The PHY type outranks the device ID.
  merx_trace_entry(__func__);
  if (merx_is_copper_phy(hw->phy.type)) return merx_media_type_copper;
  if (merx_device_mac_type(hw->device_id) != merx_mac_T312EB) return merx_media_type_unknown;
  const merx_media_type media = merx_device_media(hw->device_id);
  if (media == merx_media_type_fiber_fixed) hw->phy.multispeed_fiber = true;
  return media;
}

UINT32 merx_get_supported_physical_layer_T312(merx_hw* hw) {
  merx_trace_entry(__func__);
  const UINT32 autoc = merx_read_reg(hw, MERX_AUTOC);
  const UINT32 autoc2 = merx_read_reg(hw, MERX_AUTOC2);
  // Identifies the PHY afresh, since the copper and module answers below depend on it.
  if (hw->phy.ops.identify != nullptr) hw->phy.ops.identify(hw);

  if (merx_is_copper_phy(hw->phy.type)) return merx_get_copper_physical_layer(hw);

  switch (autoc & MERX_AUTOC_LMS_MASK) {
    case MERX_AUTOC_LMS_10G_LINK_NO_AN:
      switch (autoc & MERX_AUTOC_10G_PMA_PMD_MASK) {
        case MERX_AUTOC_10G_CX4:
          return MERX_PHYSICAL_LAYER_10GBASE_CX4;
        case MERX_AUTOC_10G_KX4:
          return MERX_PHYSICAL_LAYER_10GBASE_KX4;
        case MERX_AUTOC_10G_XAUI:
          return MERX_PHYSICAL_LAYER_10GBASE_XAUI;
        default:
          return MERX_PHYSICAL_LAYER_UNKNOWN;
      }
    case MERX_AUTOC_LMS_SGMII_1G_100M:
    case MERX_AUTOC_LMS_KX4_KX_KR_SGMII:
      return MERX_PHYSICAL_LAYER_UNKNOWN;
    case MERX_AUTOC_LMS_10G_SERIAL:
      // A serial 10 Gb/s link with a non-zero PMA/PMD field leads to a module, whose own layer is
      // reported; a zero field means backplane KR.
      if (autoc2 & MERX_AUTOC2_10G_SERIAL_PMA_PMD_MASK)
        return merx_get_supported_phy_sfp_layer_generic(hw);
      return MERX_PHYSICAL_LAYER_10GBASE_KR;
    case MERX_AUTOC_LMS_KX4_KX_KR:
    case MERX_AUTOC_LMS_KX4_KX_KR_1G_AN: {
      // The abilities add up: AUTOC with KX and KR set gives 1000BASE-KX and 10GBASE-KR together,
      // and none set gives 0.
      UINT32 layer = 0;
      if (autoc & MERX_AUTOC_KX_SUPP) layer |= MERX_PHYSICAL_LAYER_1000BASE_KX;
      if (autoc & MERX_AUTOC_KX4_SUPP) layer |= MERX_PHYSICAL_LAYER_10GBASE_KX4;
      if (autoc & MERX_AUTOC_KR_SUPP) layer |= MERX_PHYSICAL_LAYER_10GBASE_KR;
      return layer;
    }
    default:  // 1 Gb/s with or without auto-negotiation
      if (autoc & MERX_AUTOC_1G_PMA_PMD)
        return MERX_PHYSICAL_LAYER_1000BASE_KX | MERX_PHYSICAL_LAYER_1000BASE_BX;
      return merx_get_supported_phy_sfp_layer_generic(hw);
  }
}

MERX_STATUS merx_get_link_capabilities_T312(merx_hw* hw, merx_link_speed* speed, bool* autoneg) {
  merx_trace_entry(__func__);
  // The early answers for FPGA devices and 1 Gb/s modules ignore AUTOC and the multispeed flag.
  if (hw->mac.is_fpga) {
    *speed = MERX_LINK_SPEED_1GB_FULL;
    *autoneg = false;
    return MERX_SUCCESS;
  }
  if (merx_is_1g_sfp(hw->phy.sfp_type)) {
    *speed = MERX_LINK_SPEED_1GB_FULL;
    *autoneg = true;
    return MERX_SUCCESS;
  }

  // Prefers the stored AUTOC because link set-up clears ability bits for speeds not asked for.
  // Judging by the live register, a port once limited to 1 Gb/s could never return to 10 Gb/s.
  const UINT32 autoc =
      hw->mac.orig_link_settings_stored ? hw->mac.orig_autoc : merx_read_reg(hw, MERX_AUTOC);
  switch (autoc & MERX_AUTOC_LMS_MASK) {
    case MERX_AUTOC_LMS_1G_LINK_NO_AN:
      *speed = MERX_LINK_SPEED_1GB_FULL;
      *autoneg = false;
      break;
    case MERX_AUTOC_LMS_10G_LINK_NO_AN:
    case MERX_AUTOC_LMS_10G_SERIAL:
      *speed = MERX_LINK_SPEED_10GB_FULL;
      *autoneg = false;
      break;
    case MERX_AUTOC_LMS_1G_AN:
      *speed = MERX_LINK_SPEED_1GB_FULL;
      *autoneg = true;
      break;
    case MERX_AUTOC_LMS_KX4_KX_KR:
    case MERX_AUTOC_LMS_KX4_KX_KR_1G_AN:
      *speed = merx_backplane_speeds(autoc);
      *autoneg = true;
      break;
    case MERX_AUTOC_LMS_SGMII_1G_100M:
      *speed = MERX_LINK_SPEED_1GB_FULL | MERX_LINK_SPEED_100_FULL;
      *autoneg = false;
      break;
    default:  // backplane auto-negotiation with SGMII
      *speed = MERX_LINK_SPEED_100_FULL | merx_backplane_speeds(autoc);
      *autoneg = true;
      break;
  }

  // Multispeed fiber widens the result: a 10 Gb/s serial mode, read above as 10 Gb/s without
  // auto-negotiation, becomes 10 and 1 Gb/s with it. QSFP gets both speeds but no
  // auto-negotiation.
  if (hw->phy.multispeed_fiber) {
    *speed |= MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_1GB_FULL;
    *autoneg = merx_get_media_type(hw) != merx_media_type_fiber_qsfp;
  }
  return MERX_SUCCESS;
}

// ---------------------------------------------------------------------------
// Link set-up.

MERX_STATUS merx_setup_mac_link_T312(merx_hw* hw, merx_link_speed speed,
                                     bool autoneg_wait_to_complete) {
  merx_trace_entry(__func__);
  // The current registers are the base for the new value, so bits this routine does not manage are
  // carried over.
  const UINT32 autoc = merx_read_reg(hw, MERX_AUTOC);
  const UINT32 autoc2 = merx_read_reg(hw, MERX_AUTOC2);
  merx_link_speed capabilities = MERX_LINK_SPEED_UNKNOWN;
  bool autoneg = false;
  MERX_STATUS status = merx_get_link_capabilities(hw, &capabilities, &autoneg);
  if (status != MERX_SUCCESS) return status;
  // Speeds the port cannot do are dropped silently: asking for 10 and 1 Gb/s on a 1 Gb/s port sets
  // up 1 Gb/s. It fails only when nothing is left.
  speed &= capabilities;
  if (speed == MERX_LINK_SPEED_UNKNOWN) return MERX_ERR_LINK_SETUP;

  // Ability bits come from the stored settings, since an earlier set-up may have cleared them in
  // the live register.
  const UINT32 reference = hw->mac.orig_link_settings_stored ? hw->mac.orig_autoc : autoc;
  const UINT32 link_mode = autoc & MERX_AUTOC_LMS_MASK;
  const bool backplane = merx_is_backplane_mode(autoc);
  UINT32 new_autoc = autoc;
  if (backplane) {
    // Clears all the abilities and adds back the wanted ones. For 10 and 1 Gb/s with KX4 and KR in
    // the reference, this gives KX4, KR and KX, or KX4 and KX while the Gearlok downgrade is
    // active.
    new_autoc &= ~MERX_AUTOC_BACKPLANE_SUPP;
    if (speed & MERX_LINK_SPEED_10GB_FULL) {
      new_autoc |= reference & MERX_AUTOC_KX4_SUPP;
      if (!hw->phy.gearlok_active) new_autoc |= reference & MERX_AUTOC_KR_SUPP;
    }
    if (speed & MERX_LINK_SPEED_1GB_FULL) new_autoc |= MERX_AUTOC_KX_SUPP;
  } else {
    // Off the backplane, the mode changes only between 1 Gb/s and serial 10 Gb/s over SFI. The
    // speed must equal exactly one of them; a request for both keeps the present mode.
    const bool sfi = (autoc2 & MERX_AUTOC2_10G_SERIAL_PMA_PMD_MASK) == MERX_AUTOC2_10G_SFI;
    const bool pma_1g = (autoc & MERX_AUTOC_1G_PMA_PMD) != 0;
    const UINT32 other_bits = autoc & ~MERX_AUTOC_LMS_MASK;
    if (!pma_1g &&
        (link_mode == MERX_AUTOC_LMS_1G_LINK_NO_AN || link_mode == MERX_AUTOC_LMS_1G_AN)) {
      if (speed == MERX_LINK_SPEED_10GB_FULL && sfi)
        new_autoc = other_bits | MERX_AUTOC_LMS_10G_SERIAL;
    } else if (speed == MERX_LINK_SPEED_1GB_FULL && link_mode == MERX_AUTOC_LMS_10G_SERIAL && sfi &&
               !pma_1g) {
      // This PHY type gets the auto-negotiating 1 Gb/s mode even though its capabilities may say
      // no auto-negotiation.
      const bool an = autoneg || hw->phy.type == merx_phy_qsfp_varek;
      new_autoc = other_bits | (an ? MERX_AUTOC_LMS_1G_AN : MERX_AUTOC_LMS_1G_LINK_NO_AN);
    }
  }
  // Writing AUTOC would restart a working link, so an unchanged value ends here with success and
  // no delay.
  if (new_autoc == autoc) return MERX_SUCCESS;

  status = merx_write_autoc(hw, new_autoc);
  if (status != MERX_SUCCESS) return status;
  if (autoneg_wait_to_complete && backplane)
    status = merx_wait_backplane_autoneg_T312(hw, __func__);
  // The 50 ms pause follows a failed wait as well, and that wait's -14 is still returned.
  merx_msec_delay(50);
  return status;
}

MERX_STATUS merx_setup_mac_link_gearlok(merx_hw* hw, merx_link_speed speed,
                                        bool autoneg_wait_to_complete) {
  merx_trace_entry(__func__);
  // Read before the attempts, which change the ability bits; the downgrade decision needs the
  // abilities offered at the start.
  const UINT32 autoc = merx_read_reg(hw, MERX_AUTOC);
  hw->phy.autoneg_advertised = speed & kAllBackplaneSpeeds;
  // Clears a downgrade left by an earlier call, so the first attempts offer KR again.
  hw->phy.gearlok_active = false;

  merx_link_speed link_speed = MERX_LINK_SPEED_UNKNOWN;
  bool link_up = false;
  const MERX_STATUS status =
      merx_gearlok_run(hw, speed, autoneg_wait_to_complete, autoc, &link_speed, &link_up);
  // The message appears only when the link settled at 1 Gb/s; the status is not affected.
  if (link_up && link_speed == MERX_LINK_SPEED_1GB_FULL)
    merx_debug("%s: Gearlok has downgraded the link speed from the maximum advertised", __func__);
  return status;
}

MERX_STATUS merx_setup_copper_link_T312(merx_hw* hw, merx_link_speed speed,
                                        bool autoneg_wait_to_complete) {
  merx_trace_entry(__func__);
  // The MAC link is started even if the PHY set-up failed, and the caller gets the PHY's status
  // only.
  const MERX_STATUS status = merx_setup_phy_link_speed(hw, speed, autoneg_wait_to_complete);
  merx_start_mac_link_T312(hw, autoneg_wait_to_complete);
  return status;
}

MERX_STATUS merx_start_mac_link_T312(merx_hw* hw, bool autoneg_wait_to_complete) {
  merx_trace_entry(__func__);
  {
    // LESM firmware shares the link registers: the restart holds their
    // semaphore.
    const merx_swfw_guard csr(hw, MERX_GSSR_MAC_CSR_SM, merx_verify_lesm_fw_enabled_T312(hw));
    if (csr.status() != MERX_SUCCESS) return csr.status();
    // The guard's scope ends right after the restart, so the semaphore is free again during the
    // waits below.
    merx_reset_pipeline_T312(hw);
  }

  MERX_STATUS status = MERX_SUCCESS;
  if (autoneg_wait_to_complete && merx_is_backplane_mode(merx_read_reg(hw, MERX_AUTOC)))
    status = merx_wait_backplane_autoneg_T312(hw, __func__);
  merx_msec_delay(50);
  return status;
}

MERX_STATUS merx_reset_pipeline_T312(merx_hw* hw) {
  merx_trace_entry(__func__);
  // A disabled link is enabled first, since the restart below has to see auto-negotiation begin.
  const UINT32 autoc2 = merx_read_reg(hw, MERX_AUTOC2);
  if (autoc2 & MERX_AUTOC2_LINK_DISABLE_MASK) {
    merx_write_reg(hw, MERX_AUTOC2, autoc2 & ~MERX_AUTOC2_LINK_DISABLE_MASK);
    merx_write_flush(hw);
  }
  // Holds the value to end with, including the restart bit. The exclusive-or below flips only
  // link-mode bits of it.
  const UINT32 autoc = merx_read_reg(hw, MERX_AUTOC) | MERX_AUTOC_AN_RESTART;
  // A passing change of the link mode makes the restart take hold.
  merx_write_reg(hw, MERX_AUTOC, autoc ^ MERX_AUTOC_LMS_KX4_KX_KR);

  // Auto-negotiation has started once its state leaves 0.
  const bool started =
      merx_poll_reg(hw, {MERX_ANLP1, MERX_ANLP1_AN_STATE_MASK, 0, MERX_PIPELINE_POLLS, merx_msec(4),
                         merx_poll_order::kWaitThenRead, true});
  if (!started) merx_debug("%s: auto negotiation not completed", __func__);
  // The intended mode is written back whether or not auto-negotiation started, or the port would
  // stay in the passing mode.
  merx_write_reg(hw, MERX_AUTOC, autoc);
  merx_write_flush(hw);
  return started ? MERX_SUCCESS : MERX_ERR_RESET_FAILED;
}

bool merx_verify_lesm_fw_enabled_T312(merx_hw* hw) {
  merx_trace_entry(__func__);
  UINT16 fw_offset = 0;
  UINT16 lesm_offset = 0;
  UINT16 lesm_state = 0;
  // Follows a chain of NVM words: the firmware pointer, then the LESM pointer within that block,
  // then the state word. A failure at any step counts as no LESM firmware, and the callers then
  // skip the semaphore.
  if (!merx_read_nvm_pointer(hw, MERX_FW_PTR, &fw_offset)) return false;
  if (!merx_read_nvm_pointer(hw, fw_offset + MERX_FW_LESM_PARAMETER_PTR, &lesm_offset))
    return false;
  if (merx_read_eeprom(hw, lesm_offset + MERX_FW_LESM_STATE_1, &lesm_state) != MERX_SUCCESS)
    return false;
  return (lesm_state & MERX_FW_LESM_STATE_ENABLED) != 0;
}

MERX_STATUS prot_autoc_read_T312(merx_hw* hw, bool* locked, UINT32* reg_val) {
  merx_trace_entry(__func__);
  *locked = false;
  // The guard takes the semaphore only when LESM firmware is enabled, so locked may come back
  // false on success. The caller must pass it on to prot_autoc_write_T312.
  merx_swfw_guard csr(hw, MERX_GSSR_MAC_CSR_SM, merx_verify_lesm_fw_enabled_T312(hw));
  if (csr.status() != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
  *locked = csr.held();
  *reg_val = merx_read_reg(hw, MERX_AUTOC);
  // The write that follows gives the semaphore back.
  csr.keep();
  return MERX_SUCCESS;
}

MERX_STATUS prot_autoc_write_T312(merx_hw* hw, UINT32 reg_val, bool locked) {
  merx_trace_entry(__func__);
  // The semaphore the read took is given back whatever happens.
  const merx_swfw_guard read = merx_swfw_guard::adopt(hw, MERX_GSSR_MAC_CSR_SM, locked);
  // While resets are blocked nothing is written, yet the answer is success; callers cannot tell
  // the two apart by the status.
  if (merx_check_reset_blocked(hw)) return MERX_SUCCESS;
  // Takes the semaphore only if the caller did not bring it along, since it is already held in
  // that case.
  const merx_swfw_guard csr(hw, MERX_GSSR_MAC_CSR_SM,
                            !locked && merx_verify_lesm_fw_enabled_T312(hw));
  if (csr.status() != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
  merx_write_reg(hw, MERX_AUTOC, reg_val);
  return merx_reset_pipeline_T312(hw);
}

MERX_STATUS merx_verify_fw_version_T312(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Only plain fiber ports are checked; other media pass without an NVM read.
  if (merx_get_media_type(hw) != merx_media_type_fiber) return MERX_SUCCESS;

  // Reads a word, reporting a failure; false also for a pointer to nowhere.
  const CHAR* function = __func__;
  // With pointer false the word is a plain value, so only a failed read counts against it. A
  // pointer to nowhere gives false without a message.
  auto read_word = [hw, function](UINT16 offset, UINT16* word, bool pointer) {
    if (merx_read_eeprom(hw, offset, word) != MERX_SUCCESS) {
      merx_debug("%s: eeprom read at offset %d failed", function, offset);
      return false;
    }
    return !pointer || merx_nvm_pointer_valid(*word);
  };
  UINT16 fw_offset = 0;
  UINT16 patch_offset = 0;
  UINT16 version = 0;
  if (!read_word(MERX_FW_PTR, &fw_offset, true) ||
      !read_word(fw_offset + MERX_FW_PATCH_VERSION_4, &patch_offset, true) ||
      !read_word(patch_offset + MERX_FW_PATCH_VERSION, &version, false))
    return MERX_ERR_FW_VERSION;
  // The limit itself does not pass: patch version 5 gives the error, 6 is accepted.
  return version > MERX_FW_PATCH_VERSION_MIN ? MERX_SUCCESS : MERX_ERR_FW_VERSION;
}

void merx_stop_mac_link_on_d3_T312(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Starts at 0, so the link-off bit counts as clear if the read leaves the word untouched.
  UINT16 word = 0;
  merx_read_eeprom(hw, MERX_NVM_CONTROL_WORD_1, &word);
  // The link may go down in D3 only if nobody needs it there: no management, no wake-up, and an
  // NVM that allows it.
  if (!merx_mng_present(hw) && !hw->wol_enabled && (word & MERX_NVM_LINK_OFF_ON_D3)) {
    const UINT32 autoc2 = merx_read_reg(hw, MERX_AUTOC2);
    merx_write_reg(hw, MERX_AUTOC2, autoc2 | MERX_AUTOC2_LINK_DISABLE_ON_D3);
  }
}

// ---------------------------------------------------------------------------
// Optical modules.

namespace {

// Writes the module's analog set-up sequence, the NVM words after its data
// offset up to the end marker 0xFFFF, into the analog core: 0, or -1 with
// the offset of the first word that cannot be read.
MERX_STATUS merx_write_sfp_setup_sequence(merx_hw* hw, UINT16 data_offset, UINT16* failed_offset) {
  // The word at data_offset itself is skipped. With data_offset 0x100 and the end marker at 0x103,
  // the words at 0x101 and 0x102 are written. Only the marker or a failed read ends the loop.
  for (UINT16 offset = data_offset + 1;; ++offset) {
    UINT16 word = 0;
    if (merx_read_eeprom(hw, offset, &word) != MERX_SUCCESS) {
      *failed_offset = offset;
      return MERX_ERR_EEPROM;
    }
    if (word == 0xFFFF) return MERX_SUCCESS;
    merx_write_reg(hw, MERX_CORECTL, word);
    // Pushes each word out before the next one is written to the same register.
    merx_write_flush(hw);
  }
}

}  // namespace

MERX_STATUS merx_setup_sfp_modules_T312(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Without a module there is nothing to set up. For a known one the link entries are chosen
  // again, as they depend on what was identified.
  if (hw->phy.sfp_type == merx_sfp_type_unknown) return MERX_SUCCESS;
  merx_init_mac_link_ops_T312(hw);
  hw->phy.ops.reset = nullptr;

  UINT16 list_offset = 0;
  UINT16 data_offset = 0;
  MERX_STATUS status = merx_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset);
  // A module without a sequence needs no analog set-up: this is success, and AUTOC stays as it is.
  if (status == MERX_ERR_SFP_NO_INIT_SEQ_PRESENT) return MERX_SUCCESS;
  if (status != MERX_SUCCESS) return status;

  UINT16 failed_offset = 0;
  {
    const merx_swfw_guard csr(hw, MERX_GSSR_MAC_CSR_SM);
    if (csr.status() != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
    // The guard's scope closes after the sequence and before the AUTOC write, which takes the same
    // semaphore itself when LESM firmware is enabled.
    status = merx_write_sfp_setup_sequence(hw, data_offset, &failed_offset);
  }
  // Leaves a gap after the release, also after a failed sequence, in which another user can take
  // the semaphore.
  merx_msec_delay(hw->eeprom.semaphore_delay);
  if (status != MERX_SUCCESS) {
    merx_debug("%s: eeprom read at offset %d failed", __func__, failed_offset);
    return MERX_ERR_PHY;
  }

  // Starts from the stored settings and replaces just the link mode with serial 10 Gb/s, the mode
  // link set-up can later switch to 1 Gb/s.
  const UINT32 autoc = (hw->mac.orig_autoc & ~MERX_AUTOC_LMS_MASK) | MERX_AUTOC_LMS_10G_SERIAL;
  if (merx_write_autoc(hw, autoc) != MERX_SUCCESS) {
    merx_debug("%s: sfp module setup not complete", __func__);
    return MERX_ERR_SFP_SETUP_NOT_COMPLETE;
  }
  return MERX_SUCCESS;
}

void merx_set_hard_rate_select_speed(merx_hw* hw, merx_link_speed speed) {
  merx_trace_entry(__func__);
  UINT32 esdp = merx_read_reg(hw, MERX_ESDP);
  switch (speed) {
    case MERX_LINK_SPEED_10GB_FULL:
      // SDP5 high selects 10 Gb/s and low 1 Gb/s; both cases also make the pin an output.
      esdp |= MERX_ESDP_SDP5_DIR | MERX_ESDP_SDP5;
      break;
    case MERX_LINK_SPEED_1GB_FULL:
      esdp = (esdp & ~MERX_ESDP_SDP5) | MERX_ESDP_SDP5_DIR;
      break;
    // A combination such as 10 and 1 Gb/s matches neither case, so the pin keeps its state.
    default:
      merx_debug("%s: Invalid fixed module speed", __func__);
      return;
  }
  merx_write_reg(hw, MERX_ESDP, esdp);
  merx_write_flush(hw);
}

void merx_disable_tx_laser_multispeed_fiber(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_laser_off(hw);
}

void merx_enable_tx_laser_multispeed_fiber(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Unlike switching off, this does not ask whether resets are blocked. The laser then gets 100 ms
  // before the caller goes on.
  merx_clear_bits(hw, MERX_ESDP, MERX_ESDP_SDP3);
  merx_write_flush(hw);
  merx_msec_delay(100);
}

void merx_flap_tx_laser_multispeed_fiber(merx_hw* hw) {
  merx_trace_entry(__func__);
  // One flap per request: the flag is set by merx_start_hw_T312 and cleared below, so repeated
  // link set-ups do not interrupt the light again.
  if (merx_check_reset_blocked(hw) || !hw->mac.autotry_restart) return;
  merx_disable_tx_laser_multispeed_fiber(hw);
  merx_enable_tx_laser_multispeed_fiber(hw);
  hw->mac.autotry_restart = false;
}

MERX_STATUS merx_read_i2c_byte_T312(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8* data) {
  merx_trace_entry(__func__);
  return merx_on_qsfp_i2c_bus(
      hw, __func__, [&] { return merx_read_i2c_byte_generic(hw, byte_offset, dev_addr, data); });
}

MERX_STATUS merx_write_i2c_byte_T312(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8 data) {
  merx_trace_entry(__func__);
  return merx_on_qsfp_i2c_bus(
      hw, __func__, [&] { return merx_write_i2c_byte_generic(hw, byte_offset, dev_addr, data); });
}

// ---------------------------------------------------------------------------
// Reset, start, receive DMA and analog registers.

MERX_STATUS merx_reset_hw_T312(merx_hw* hw) {
  merx_trace_entry(__func__);
  // The adapter must be stopped before anything is reset; if it cannot be, nothing further is
  // touched.
  MERX_STATUS status = merx_stop_adapter(hw);
  if (status != MERX_SUCCESS) return status;
  merx_clear_tx_pending(hw);

  // PHY init identifies the PHY again and may set the entries used just below, including clearing
  // the PHY reset for a known module.
  status = hw->phy.ops.init != nullptr ? hw->phy.ops.init(hw) : MERX_OP_NOT_AVAILABLE;
  if (hw->phy.sfp_setup_needed) {
    status = hw->mac.ops.setup_sfp != nullptr ? hw->mac.ops.setup_sfp(hw) : MERX_OP_NOT_AVAILABLE;
    // Cleared whatever the set-up returned, so a failure is not retried by itself at the next
    // reset.
    hw->phy.sfp_setup_needed = false;
  }
  if (!hw->phy.reset_disable && hw->phy.ops.reset != nullptr) hw->phy.ops.reset(hw);

  // Must be read before the device reset, which can change AUTOC; the restore may need the mode
  // that was in use.
  const UINT32 link_mode_before_reset = merx_read_reg(hw, MERX_AUTOC) & MERX_AUTOC_LMS_MASK;
  // A reset that does not complete is noted but does not stop the work: link settings and
  // addresses are still brought back. A failed restore returns its own status instead.
  if (merx_reset_device(hw, __func__) != MERX_SUCCESS) status = MERX_ERR_RESET_FAILED;

  const MERX_STATUS restored = merx_restore_link_settings(hw, link_mode_before_reset);
  if (restored != MERX_SUCCESS) return restored;
  merx_reload_addresses(hw);
  return status;
}

MERX_STATUS merx_start_hw_T312(merx_hw* hw) {
  merx_trace_entry(__func__);
  MERX_STATUS status = merx_start_hw_generic(hw);
  // Each stage runs only if the one before it succeeded, and the laser flap is armed only after
  // both.
  if (status == MERX_SUCCESS) status = merx_start_hw_gen2(hw);
  if (status == MERX_SUCCESS) hw->mac.autotry_restart = true;
  return status;
}

MERX_STATUS merx_start_hw_rev_0_T312(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Revision 0 repeats here the steps it needs itself: media, PHY, receive addresses, VLAN table
  // and counters.
  hw->phy.media_type = merx_get_media_type(hw);
  if (hw->phy.ops.identify != nullptr) hw->phy.ops.identify(hw);
  merx_init_rx_addrs(hw);
  merx_clear_vfta(hw);
  merx_clear_hw_cntrs(hw);

  merx_set_bits(hw, MERX_CTRL_EXT, MERX_CTRL_EXT_NS_DIS);
  merx_write_flush(hw);
  merx_write_reg(hw, MERX_RDRXCTL, 0);
  merx_write_flush(hw);
  for (UINT32 i = 0; i < hw->mac.max_tx_queues; ++i) {
    // The select register decides which queue the next rate write reaches, so the two writes must
    // stay paired in this order. Each queue's rate is set to 0.
    merx_write_reg(hw, MERX_RTTDQSEL, i);
    merx_write_reg(hw, MERX_RTTBCNRC, 0);
  }
  merx_write_flush(hw);

  const UINT16 control = merx_read_pci_cfg_word(hw, MERX_PCI_DEVICE_CONTROL2);
  // Adds its bits to the value just read, so the other settings in the control word survive.
  merx_write_pci_cfg_word(hw, MERX_PCI_DEVICE_CONTROL2, control | MERX_PCI_DEVICE_CONTROL2_REV0);
  hw->adapter_stopped = false;
  return MERX_SUCCESS;
}

MERX_STATUS merx_enable_rx_dma_T312(merx_hw* hw, UINT32 regval) {
  merx_trace_entry(__func__);
  // The security receive path is closed while the receiver is switched and opened again in both
  // cases. Of regval only the enable bit is looked at.
  merx_disable_sec_rx_path(hw);
  if (regval & MERX_RXCTRL_RXEN)
    merx_enable_rx(hw);
  else
    merx_disable_rx(hw);
  merx_enable_sec_rx_path(hw);
  return MERX_SUCCESS;
}

MERX_STATUS merx_read_analog_reg8_T312(merx_hw* hw, UINT32 reg, UINT8* val) {
  *val = merx_read_analog_at(hw, MERX_CORECTL, reg);
  return MERX_SUCCESS;
}

MERX_STATUS merx_write_analog_reg8_T312(merx_hw* hw, UINT32 reg, UINT8 val) {
  merx_write_analog_at(hw, MERX_CORECTL, reg, val);
  return MERX_SUCCESS;
}

// ---------------------------------------------------------------------------
// EEPROM.

MERX_STATUS merx_read_eeprom_T312(merx_hw* hw, UINT16 offset, UINT16* data) {
  merx_trace_entry(__func__);
  // The register-driven read covers only offsets below its limit; other offsets, and other EEPROM
  // types, use the slower bit-banged access.
  if (hw->eeprom.type == merx_eeprom_spi && offset < MERX_EERD_MAX_ADDR)
    return merx_read_eerd_generic(hw, offset, data);
  return merx_read_eeprom_bit_bang_generic(hw, offset, data);
}

MERX_STATUS merx_read_eeprom_buffer_T312(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  merx_trace_entry(__func__);
  // The whole range must fit: one word past the limit sends all of it to bit-banging. The sum is
  // made in 32 bits, so offset 0xFFFF with 2 words gives 0x10001 instead of wrapping to 1.
  if (hw->eeprom.type == merx_eeprom_spi && UINT32{offset} + words <= MERX_EERD_MAX_ADDR)
    return merx_read_eerd_buffer_generic(hw, offset, words, data);
  return merx_read_eeprom_buffer_bit_bang_generic(hw, offset, words, data);
}

MERX_STATUS merx_get_protected_blocks_T312(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                           UINT16* count, UINT32 block_type_mask, UINT16* image,
                                           UINT32 image_size) {
  merx_trace_entry(__func__);
  // Count is the one argument checked here; the others go on to the shared helper as they are.
  if (count == nullptr) return MERX_ERR_INVALID_ARGUMENT;
  // The helper gets a local copy because the shared table is constant, so whatever it fills in
  // lasts only for this call.
  std::array<merx_eeprom_protected_block, MERX_T312_PROTECTED_BLOCKS> table =
      merx_protected_blocks_T312;
  return merx_get_protected_blocks_from_table(hw, table.data(), MERX_T312_PROTECTED_BLOCKS, blocks,
                                              count, block_type_mask, image, image_size);
}
