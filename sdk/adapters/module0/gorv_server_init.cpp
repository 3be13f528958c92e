// The set-up of the multi-port server family (T121 to t125) and of the
// single-port family built on it (t126, t127): the parameters, the NVM
// geometry and the selection of each MAC type's operations, above the
// routines they name (gorv_T121.cpp, gorv_T121_phy.cpp, gorv_t126.cpp).
#include <algorithm>
#include <array>

#include "module0/gorv_T121.h"
#include "module0/gorv_T121_i2c.h"
#include "module0/gorv_T121_link.h"
#include "module0/gorv_T121_phy.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_mbx.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_t126.h"

namespace {

// Receive addresses by MAC type from the T121 on; the later types that come
// here have 16.
constexpr std::array<UINT16, 5> rar_entries = {16, 24, 24, 32, 32};  // T121 ... t125
constexpr UINT16 rar_entries_later = 16;
constexpr UINT16 mta_entries = 128;
constexpr UINT16 uta_entries = 128;  // none on the T121

// The NVM's size: EECD's exponent plus 6, at most 2^15 words.
constexpr UINT16 nvm_size_base = 6;
constexpr UINT16 nvm_size_max = 15;
// 2^15 is 32768 words. The NVM set-up tests word_size for equality with this value, which works
// because the cap on the exponent makes it the largest size that can occur. The match decides both
// the page size and the read routine.
constexpr UINT16 nvm_words_large = 1u << nvm_size_max;
constexpr UINT16 nvm_page_large = 128;

// Replaces generic MAC slots with this family's routines. Slots not named here, such as set_lan_id
// and rar_set, keep what gorv_init_mac_ops_generic stored. mac.type and phy.media_type must be
// settled before the call, since the choices below read both.
void install_mac_operations(gorv_hw* hw) {
  const gorv_mac_type type = hw->mac.type;
  const bool single_port = type == gorv_t126 || type == gorv_t127;
  const bool t124_kind = type == gorv_t124 || type == gorv_t125;
  gorv_mac_operations& mac = hw->mac.ops;
  mac.get_bus_info = gorv_get_bus_info_pcie_generic;
  // The comparison relies on the order of the MAC types: T121 and T122 take the first routine,
  // T123 to t127 the second. A type inserted into the enumeration is sorted by its position.
  mac.reset_hw = type <= gorv_T122 ? gorv_reset_hw_T121 : gorv_reset_hw_T123;
  mac.init_hw = single_port ? gorv_init_hw_t126 : gorv_init_hw_T121;
  mac.setup_link = gorv_setup_link_generic;
  mac.setup_physical_interface = hw->phy.media_type == gorv_media_type_copper
                                     ? gorv_setup_copper_link_T121
                                     : gorv_setup_serdes_link_T121;
  mac.shutdown_serdes = gorv_shutdown_serdes_link_T121;
  mac.power_up_serdes = gorv_power_up_serdes_link_T121;
  mac.check_for_link = gorv_check_for_link_T121;
  mac.read_mac_addr = gorv_read_mac_addr_T121;
  mac.config_collision_dist = gorv_config_collision_dist_T121;
  mac.update_mc_addr_list = gorv_update_mc_addr_list_generic;
  // Write and clear are chosen by the same flag, so a type cannot end up with one routine from
  // each pair.
  mac.write_vfta = t124_kind ? gorv_write_vfta_t124 : gorv_write_vfta_generic;
  mac.clear_vfta = t124_kind ? gorv_clear_vfta_t124 : gorv_clear_vfta_generic;
  // T121 and T122 keep gorv_validate_mdi_setting_generic from the generic table.
  if (type >= gorv_T123) mac.validate_mdi_setting = gorv_validate_mdi_setting_crossover_generic;
  gorv_set_led_ops_generic(mac);
  mac.blink_led = gorv_blink_led_generic;
  mac.clear_hw_cntrs = gorv_clear_hw_cntrs_T121;
  mac.get_link_up_info = gorv_get_link_up_info_T121;
  mac.get_thermal_sensor_data = gorv_get_thermal_sensor_data_generic;
  mac.init_thermal_sensor_thresh = gorv_init_thermal_sensor_thresh_generic;
  // Acquire and release switch together on single_port, so a lock taken by one family's routine is
  // given back by its counterpart.
  mac.acquire_swfw_sync = single_port ? gorv_acquire_swfw_sync_t126 : gorv_acquire_swfw_sync_T121;
  mac.release_swfw_sync = single_port ? gorv_release_swfw_sync_t126 : gorv_release_swfw_sync_T121;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up.

void gorv_init_function_pointers_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // This stores the steps without running them. Until gorv_init_mac_params runs the MAC step, the
  // operation slots still hold their generic entries.
  gorv_set_init_params(hw, gorv_init_mac_params_T121, gorv_init_nvm_params_T121,
                       gorv_init_phy_params_T121);
  // gorv_set_init_params covers MAC, NVM and PHY only, so the mailbox step is stored separately.
  hw->mbx.ops.init_params = gorv_init_mbx_params_pf;
}

GORV_STATUS gorv_init_mac_params_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Comes first because install_mac_operations picks the copper or the serdes set-up from
  // phy.media_type.
  gorv_get_media_type_T121(hw);
  gorv_mac_info& mac = hw->mac;
  const gorv_mac_type type = mac.type;
  mac.mta_reg_count = mta_entries;
  mac.uta_reg_count = type == gorv_T121 ? 0 : uta_entries;
  // The range test keeps at() inside the five entries. t124 lies 3 past T121 and gets 32; t126 and
  // t127 fall outside the range and get 16.
  mac.rar_entry_count =
      type >= gorv_T121 && type <= gorv_t125 ? rar_entries.at(type - gorv_T121) : rar_entries_later;
  if (type >= gorv_t124) hw->dev_spec._T121.eee_disable = false;
  if (type >= gorv_t126) hw->dev_spec._T121.clear_semaphore_once = true;
  mac.asf_firmware_present = true;
  mac.has_fwsm = true;
  // Any nonzero mode field in FWSM counts as valid. The register is read once here, so the flag
  // shows the state at set-up time.
  mac.arc_subsystem_valid = (gorv_read_reg(hw, GORV_FWSM) & GORV_FWSM_MODE_MASK) != 0;
  install_mac_operations(hw);
  mac.is_fpga = gorv_device_has(hw->device_id, GORV_DEVICE_FPGA);
  // The slot comes from the generic table, as install_mac_operations does not touch it; a null
  // slot just skips the step.
  if (mac.ops.set_lan_id != nullptr) mac.ops.set_lan_id(hw);
  return GORV_OK;
}

GORV_STATUS gorv_init_nvm_params_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_nvm_info& nvm = hw->nvm;
  const gorv_mac_type type = hw->mac.type;
  const UINT32 eecd = gorv_read_reg(hw, GORV_EECD);
  // A size field of 2 gives exponent 2 + 6 = 8, and so 1 << 8 = 256 words.
  const UINT32 exponent = ((eecd & GORV_EECD_SIZE_EX_MASK) >> GORV_EECD_SIZE_EX_SHIFT) + nvm_size_base;
  // The cap also protects the 16-bit field: a size field of 10 gives exponent 16, and 1 << 16
  // would be cut to 0 by the cast. Capped at 15, it yields 32768.
  nvm.word_size = static_cast<UINT16>(1u << std::min<UINT32>(exponent, nvm_size_max));
  // On t126 and t127 the SPI geometry fields (opcode, delay, page, address bits) are left as they
  // were.
  if (type >= gorv_t126) {
    nvm.type = gorv_nvm_flash_hw;
  } else {
    nvm.opcode_bits = 8;
    nvm.delay_usec = 1;
    const gorv_spi_geometry geometry = gorv_spi_geometry_of(nvm.override, eecd);
    nvm.page_size = nvm.word_size == nvm_words_large ? nvm_page_large : geometry.page_size;
    nvm.address_bits = geometry.address_bits;
    nvm.type = gorv_nvm_eeprom_spi;
  }
  gorv_nvm_operations& ops = nvm.ops;
  ops.acquire = gorv_acquire_nvm_T121;
  ops.release = gorv_release_nvm_T121;
  // Exactly 32768 words selects the SPI routine; each smaller size reads through
  // gorv_read_nvm_eerd.
  ops.read = nvm.word_size == nvm_words_large ? gorv_read_nvm_spi : gorv_read_nvm_eerd;
  ops.write = gorv_write_nvm_spi;
  ops.validate = gorv_validate_nvm_checksum_generic;
  ops.update = gorv_update_nvm_checksum_generic;
  ops.valid_led_default = gorv_valid_led_default_T121;
  // T121 matches neither this test nor the next, and the generic table does not fill this slot
  // either, so its value is left alone.
  if (type == gorv_T122) ops.get_protected_blocks = gorv_get_protected_blocks_T122;
  if (type >= gorv_T123 && type <= gorv_t125)
    ops.get_protected_blocks = gorv_get_protected_blocks_T123;
  // Checksum routines come in pairs: T123, and t124 with t125, replace both validate and update,
  // so that what one writes the other checks by the same scheme.
  if (type == gorv_T123) {
    ops.validate = gorv_validate_nvm_checksum_T123;
    ops.update = gorv_update_nvm_checksum_T123;
  }
  if (type == gorv_t124 || type == gorv_t125) {
    ops.validate = gorv_validate_nvm_checksum_t124;
    ops.update = gorv_update_nvm_checksum_t124;
  }
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// The single-port family's set-up.

void gorv_init_function_pointers_t126(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The whole T121 set-up runs first and then just the NVM step is swapped. The MAC step therefore
  // stays gorv_init_mac_params_T121, which is why that function tests for t126 and t127.
  gorv_init_function_pointers_T121(hw);
  hw->nvm.ops.init_params = gorv_init_nvm_params_t126;
}

GORV_STATUS gorv_init_nvm_params_t126(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Must run before the assignments below: it writes the same slots and would undo them. The word
  // size it derives from EECD is kept.
  const GORV_STATUS status = gorv_init_nvm_params_T121(hw);
  gorv_nvm_operations& ops = hw->nvm.ops;
  ops.acquire = gorv_acquire_nvm_t126;
  ops.release = gorv_release_nvm_t126;
  ops.valid_led_default = gorv_valid_led_default_t126;
  // Chooses the storage behind the NVM slots. The lock pair and the LED default set above apply to
  // both cases.
  if (gorv_get_flash_presence_t126(hw)) {
    hw->nvm.type = gorv_nvm_flash_hw;
    ops.read = gorv_read_nvm_srrd_t126;
    ops.write = gorv_write_nvm_srwr_t126;
    ops.validate = gorv_validate_nvm_checksum_t126;
    ops.update = gorv_update_nvm_checksum_t126;
  } else {
    hw->nvm.type = gorv_nvm_invm;
    ops.read = gorv_read_invm_t126;
    // Without flash, a write answers GORV_ERR_NVM_NOT_SUPPORTED, while validate and update answer
    // GORV_OK without doing any work.
    ops.write = gorv_null_write_nvm;
    ops.validate = gorv_null_ops_generic;
    ops.update = gorv_null_ops_generic;
  }
  return status;
}
