// The set-up of a port's record: the generic MAC and NVM tables and the
// selection of each MAC type's family set-up, above every MAC type's code;
// the generic routines those call stay in gorv_shared_dispatch.cpp.
#include <array>

#include "module0/gorv_T102.h"
#include "module0/gorv_T103.h"
#include "module0/gorv_T104.h"
#include "module0/gorv_T111.h"
#include "module0/gorv_T121.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_jsh4lan.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_mbx.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_phy.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_t126.h"
#include "module0/gorv_t130lan.h"
#include "module0/gorv_vf.h"

namespace {

// The family set-up of each MAC type; none for gorv_undefined.
using family_setup = void (*)(gorv_hw*);
// Indexed directly by mac.type, so the entries must stay in the enumeration's order; the trailing
// names are comments and are not checked. Surplus entries fail to compile, but missing ones at the
// end become nullptr, which gorv_setup_init_funcs reports as unsupported hardware.
constexpr std::array<family_setup, gorv_num_macs> family_setups = {
    nullptr,                              // gorv_undefined
    gorv_init_function_pointers_T103,     // gorv_T103
    gorv_init_function_pointers_T104,     // gorv_T104
    gorv_init_function_pointers_T104,     // gorv_T105
    gorv_init_function_pointers_T101,     // gorv_T101
    gorv_init_function_pointers_T101,     // gorv_T106
    gorv_init_function_pointers_T101,     // gorv_T106_rev_3
    gorv_init_function_pointers_T101,     // gorv_T107
    gorv_init_function_pointers_T101,     // gorv_T107_rev_3
    gorv_init_function_pointers_T102,     // gorv_T102
    gorv_init_function_pointers_T102,     // gorv_T102_rev_2
    gorv_init_function_pointers_T102,     // gorv_T108
    gorv_init_function_pointers_T102,     // gorv_T108_rev_2
    gorv_init_function_pointers_T111,     // gorv_T111
    gorv_init_function_pointers_T111,     // gorv_T112
    gorv_init_function_pointers_T111,     // gorv_T113
    gorv_init_function_pointers_T111,     // gorv_T114
    gorv_init_function_pointers_T111,     // gorv_T115
    gorv_init_function_pointers_t130lan,  // gorv_t130lan
    gorv_init_function_pointers_jsh4lan,  // gorv_jsh4lan
    gorv_init_function_pointers_jsh4lan,  // gorv_jsh5lan
    gorv_init_function_pointers_jsh4lan,  // gorv_jsh6lan
    gorv_init_function_pointers_jsh4lan,  // gorv_vnqlan
    gorv_init_function_pointers_jsh4lan,  // gorv_vnq7lan
    gorv_init_function_pointers_jsh4lan,  // gorv_vnq_wkr
    gorv_init_function_pointers_jsh4lan,  // gorv_vnq_wks
    gorv_init_function_pointers_T121,     // gorv_T121
    gorv_init_function_pointers_T121,     // gorv_T122
    gorv_init_function_pointers_T121,     // gorv_T123
    gorv_init_function_pointers_T121,     // gorv_t124
    gorv_init_function_pointers_T121,     // gorv_t125
    gorv_init_function_pointers_t126,     // gorv_t126
    gorv_init_function_pointers_t126,     // gorv_t127
    gorv_init_function_pointers_vf,       // gorv_vfadapt
    gorv_init_function_pointers_vf,       // gorv_vfadapt_t124
};

}  // namespace

// Gives the MAC slots working or harmless defaults, which the family's steps then override. Some
// slots are not assigned here, among them id_led_init, the serdes power pair, the thermal pair and
// the swfw_sync pair; these keep their earlier value, and the wrappers cope with null.
void gorv_init_mac_ops_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_mac_operations& mac = hw->mac.ops;
  mac.set_lan_id = gorv_set_lan_id_multi_port_pcie;
  mac.read_mac_addr = gorv_read_mac_addr_generic;
  mac.config_collision_dist = gorv_config_collision_dist_generic;
  mac.get_mac_addr = gorv_get_mac_addr_generic;
  mac.rar_set = gorv_rar_set_generic;
  mac.validate_mdi_setting = gorv_validate_mdi_setting_generic;
  // A family that stores no MAC step of its own thus passes gorv_init_mac_params with GORV_OK.
  mac.init_params = gorv_null_ops_generic;
  mac.init_hw = gorv_null_ops_generic;
  mac.reset_hw = gorv_null_ops_generic;
  mac.setup_physical_interface = gorv_null_ops_generic;
  mac.get_bus_info = gorv_null_ops_generic;
  mac.cleanup_led = gorv_null_ops_generic;
  mac.setup_led = gorv_null_ops_generic;
  mac.blink_led = gorv_null_ops_generic;
  mac.led_on = gorv_null_ops_generic;
  mac.led_off = gorv_null_ops_generic;
  mac.setup_link = gorv_null_ops_generic;
  mac.check_for_link = gorv_null_ops_generic;
  // From here on the slots have other signatures, so each needs the null operation of its own
  // type.
  mac.clear_hw_cntrs = gorv_null_mac_generic;
  mac.clear_vfta = gorv_null_mac_generic;
  mac.get_link_up_info = gorv_null_link_info;
  mac.set_obff_timer = gorv_null_set_obff_timer;
  mac.check_mng_mode = gorv_null_mng_mode;
  mac.update_mc_addr_list = gorv_null_update_mc;
  mac.write_vfta = gorv_null_write_vfta;
}

// Reading and writing fail by default, while acquire, validate and update succeed without doing
// anything. get_protected_blocks is not set here, as its routine depends on the MAC type.
void gorv_init_nvm_ops_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_nvm_operations& nvm = hw->nvm.ops;
  nvm.init_params = gorv_null_ops_generic;
  nvm.acquire = gorv_null_ops_generic;
  nvm.read = gorv_null_read_nvm;
  nvm.release = gorv_null_nvm_generic;
  nvm.reload = gorv_reload_nvm_generic;
  nvm.update = gorv_null_ops_generic;
  nvm.valid_led_default = gorv_null_led_default;
  nvm.validate = gorv_null_ops_generic;
  nvm.write = gorv_null_write_nvm;
  // These three generic routines are real ones, and the T121 family's NVM step leaves them in
  // place.
  nvm.get_protected_block_size = gorv_get_protected_block_size_generic;
  nvm.read_protected_blocks = gorv_read_protected_blocks_generic;
  nvm.write_protected_blocks = gorv_write_protected_blocks_generic;
}

GORV_STATUS gorv_setup_init_funcs(gorv_hw* hw, bool init_device) {
  gorv_trace_entry(__func__);
  // Comes first because the family is chosen by mac.type; on failure no table has been touched.
  GORV_STATUS status = gorv_set_mac_type(hw);
  if (status != GORV_OK) {
    gorv_debug("%s: ERROR: MAC type could not be set properly.\n", __func__);
    return status;
  }
  // Checked even when init_device is false. Parameter steps read registers, as the T121 family
  // does with FWSM and EECD, and so need the mapping.
  if (hw->hw_addr == nullptr) {
    gorv_debug("%s: ERROR: Registers not mapped\n", __func__);
    return GORV_ERR_CONFIG;
  }
  // The generic fillers must run before the family's set-up, which stores its init_params in the
  // same tables; in the reverse order they would wipe these out.
  gorv_init_mac_ops_generic(hw);
  gorv_init_phy_ops_generic(hw);
  gorv_init_nvm_ops_generic(hw);
  gorv_init_mbx_ops_generic(hw);
  // The bound is tested before indexing, so an out-of-range type and a type without a family both
  // end as nullptr and take the same error path.
  const family_setup setup = hw->mac.type < gorv_num_macs ? family_setups[hw->mac.type] : nullptr;
  // By now the generic tables are filled, so a refused record still has usable null operations.
  if (setup == nullptr) {
    gorv_debug("%s: Hardware not supported\n", __func__);
    return GORV_ERR_CONFIG;
  }
  setup(hw);
  // For the T121 family just the init_params slots are the family's own at this point.
  // gorv_reset_hw, for example, would still run gorv_null_ops_generic and answer GORV_OK without
  // resetting anything.
  if (!init_device) return GORV_OK;
  // Runs the wrappers and not the slots, which brings the null check, the debug messages and the
  // semaphore default. MAC goes first: in the T121 family it determines the media type.
  for (GORV_STATUS (*step)(gorv_hw*) :
       {gorv_init_mac_params, gorv_init_nvm_params, gorv_init_phy_params, gorv_init_mbx_params}) {
    status = step(hw);
    // The first failure ends the set-up with that step's status. Later steps do not run, and what
    // earlier ones stored stays in the record.
    if (status != GORV_OK) return status;
  }
  return GORV_OK;
}
