// The dual-port LOM family's set-up: the parameters, the EEPROM geometry
// and the selection of the MAC operations, above the routines they name
// (gorv_t130lan.cpp, gorv_t130lan_phy.cpp).
#include <algorithm>

#include "module0/gorv_T121_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_manage.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_t130lan.h"
#include "module0/gorv_t130lan_regs.h"

namespace {

// The EEPROM's size: 2^(EECD bits 14:11 + 6) words, at most 2^14.
constexpr UINT32 nvm_size_base = 6;

// A device identifier that the table does not know counts as not SerDes, so
// gorv_init_mac_params_t130lan treats such a port as copper.
bool is_serdes_device(const gorv_hw* hw) {
  const gorv_device* device = gorv_find_device(hw->device_id);
  return device != nullptr && device->media == gorv_media_type_internal_serdes;
}

// Reads phy.media_type to choose the link check and the physical set-up, so the media type must be
// settled before this runs. Slots not assigned here, set_lan_id among them, keep whatever they
// held before.
void install_mac_operations(gorv_hw* hw) {
  gorv_mac_operations& mac = hw->mac.ops;
  mac.get_bus_info = gorv_get_bus_info_pcie_generic;
  mac.reset_hw = gorv_reset_hw_t130lan;
  mac.init_hw = gorv_init_hw_t130lan;
  mac.setup_link = gorv_setup_link_generic;
  const bool copper = gorv_is_copper_t130lan(hw);
  mac.check_for_link =
      copper ? gorv_check_for_copper_link_generic : gorv_check_for_serdes_link_generic;
  mac.setup_physical_interface =
      copper ? gorv_setup_copper_link_t130lan : gorv_setup_fiber_serdes_link_generic;
  mac.check_mng_mode = gorv_check_mng_mode_generic;
  mac.update_mc_addr_list = gorv_update_mc_addr_list_generic;
  mac.write_vfta = gorv_write_vfta_generic;
  mac.clear_vfta = gorv_clear_vfta_generic;
  mac.read_mac_addr = gorv_read_mac_addr_t130lan;
  gorv_set_led_ops_generic(mac);
  mac.blink_led = gorv_blink_led_generic;
  mac.clear_hw_cntrs = gorv_clear_hw_cntrs_t130lan;
  mac.get_link_up_info = gorv_get_link_up_info_t130lan;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up.

void gorv_init_function_pointers_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The MAC step has to run before the PHY step: it stores the media type that
  // gorv_init_phy_params_t130lan branches on.
  gorv_set_init_params(hw, gorv_init_mac_params_t130lan, gorv_init_nvm_params_t130lan,
                       gorv_init_phy_params_t130lan);
}

GORV_STATUS gorv_init_mac_params_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  hw->phy.media_type =
      is_serdes_device(hw) ? gorv_media_type_internal_serdes : gorv_media_type_copper;
  gorv_mac_info& mac = hw->mac;
  mac.mta_reg_count = GORV_MTA_ENTRIES_T130;
  mac.rar_entry_count = GORV_RAR_ENTRIES_T130;
  mac.asf_firmware_present = true;
  mac.has_fwsm = true;
  // True when at least one bit of the FWSM mode field is set; a field of zero means no firmware
  // mode is active.
  mac.arc_subsystem_valid = (gorv_read_reg(hw, GORV_FWSM) & GORV_FWSM_MODE_MASK) != 0;
  mac.adaptive_ifs = false;
  install_mac_operations(hw);
  // This family installs no set_lan_id of its own, hence the null check: the call happens only if
  // the slot was filled earlier.
  if (mac.ops.set_lan_id != nullptr) mac.ops.set_lan_id(hw);
  return GORV_OK;
}

GORV_STATUS gorv_init_nvm_params_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_nvm_info& nvm = hw->nvm;
  // One EECD read serves both the page and address geometry and the size below, so the two come
  // from the same register value.
  const UINT32 eecd = gorv_read_reg(hw, GORV_EECD);
  nvm.opcode_bits = 8;
  nvm.delay_usec = 1;
  const gorv_spi_geometry geometry = gorv_spi_geometry_of(nvm.override, eecd);
  nvm.page_size = geometry.page_size;
  nvm.address_bits = geometry.address_bits;
  nvm.type = gorv_nvm_eeprom_spi;
  const UINT32 exponent =
      ((eecd & GORV_EECD_SIZE_EX_MASK) >> GORV_EECD_SIZE_EX_SHIFT) + nvm_size_base;
  // A size field of 2 gives exponent 8 and 256 words; a field of 15 gives 21, which is capped to
  // 14, or 16384 words. The cap also keeps the result within UINT16, since a shift by 16 or more
  // would be cut to 0 and the bounds checks rely on word_size.
  nvm.word_size = static_cast<UINT16>(1u << std::min<UINT32>(exponent, GORV_NVM_SIZE_EXP_MAX_T130));
  gorv_nvm_operations& ops = nvm.ops;
  ops.acquire = gorv_acquire_nvm_t130lan;
  ops.release = gorv_release_nvm_t130lan;
  ops.read = gorv_read_nvm_eerd;
  ops.write = gorv_write_nvm_t130lan;
  ops.update = gorv_update_nvm_checksum_generic;
  ops.validate = gorv_validate_nvm_checksum_generic;
  ops.valid_led_default = gorv_valid_led_default_generic;
  return GORV_OK;
}
