/*
 * Forwards calls on a port's record to the function pointers in its MAC, PHY, NVM and mailbox
 * tables, so callers need not know the MAC type. The tables in gorv_hw are the shared state:
 * set-up code fills them with generic or null operations, a family's parameter steps replace
 * these, and the wrappers then run whatever a slot holds. A null slot is tolerated and gives a
 * fixed answer, which is an error where a silent success would mislead. The parameter steps are
 * slots too, with a debug message on failure. A software flag pair that never reports failure
 * closes the code.
 */
#include "module0/gorv_shared_dispatch.h"

#include <array>
#include <type_traits>

#include "module0/gorv_binding.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_mbx.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_phy.h"

namespace {

// Calls a slot that returns a value, or answers empty when it is null.
template <typename R, typename... A>
R slot_or(R (*slot)(gorv_hw*, A...), R empty, gorv_hw* hw, std::type_identity_t<A>... args) {
  // R is deduced from both slot and empty, so the fallback must have exactly the slot's return
  // type, as with false for check_mng_mode. type_identity_t keeps args out of deduction: their
  // types come from the slot's signature and the caller's values convert to them.
  return slot != nullptr ? slot(hw, args...) : empty;
}

// Calls a slot that returns nothing, when it is set.
template <typename... A>
void slot_if_set(void (*slot)(gorv_hw*, A...), gorv_hw* hw, std::type_identity_t<A>... args) {
  // With no result to return, the caller cannot tell a skipped slot from one that ran.
  if (slot != nullptr) slot(hw, args...);
}

// One parameter step: its table's init_params slot and the messages of an
// empty or failing slot.
struct params_step {
  // Both texts are format strings with one %s, which run_params_step fills with the caller's name.
  const CHAR* empty;
  const CHAR* failed;
};

// The caller passes its own __func__, so the message names the public step and not this helper. A
// null slot gives GORV_ERR_CONFIG; a slot that ran and failed has its own status handed on
// unchanged.
GORV_STATUS run_params_step(gorv_hw* hw, GORV_STATUS (*slot)(gorv_hw*), const CHAR* caller,
                            const params_step& step) {
  if (slot == nullptr) {
    gorv_debug(step.empty, caller);
    return GORV_ERR_CONFIG;
  }
  const GORV_STATUS status = slot(hw);
  if (status != GORV_OK) gorv_debug(step.failed, caller);
  return status;
}

// The NVM page-write wait a family's NVM set-up starts from.
constexpr UINT32 default_semaphore_delay_ms = 10;

// The lenient software flag: tries while another holder keeps it, and the
// wait for the flag to read back set once written.
constexpr UINT32 swflag_tries = 100;
// The flag bit is given both as mask and as expected value, so the register's other bits do not
// affect the outcome.
constexpr gorv_poll swflag_taken = {
    GORV_EXTCNF_CTRL, GORV_EXTCNF_CTRL_SWFLAG,      GORV_EXTCNF_CTRL_SWFLAG, 200,
    gorv_msec(1),     gorv_poll_order::kWaitBetween};

}  // namespace

// ---------------------------------------------------------------------------
// Set-up.

GORV_STATUS gorv_set_mac_type(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // device_id must be filled in before this call. The type found here later indexes family_setups
  // in gorv_setup_init_funcs, so it decides which family's code the port gets.
  const gorv_device* device = gorv_find_device(hw->device_id);
  if (device == nullptr) return GORV_ERR_MAC;
  hw->mac.type = device->mac_type;
  return GORV_OK;
}

GORV_STATUS gorv_init_mac_params(gorv_hw* hw) {
  // gorv_init_mac_ops_generic stores a null operation in this slot, so the empty case arises only
  // for a record whose table was not filled or was cleared since.
  return run_params_step(hw, hw->mac.ops.init_params, __func__,
                         {"%s: mac.init_mac_params was NULL\n", "%s: MAC Initialization Error\n"});
}

GORV_STATUS gorv_init_nvm_params(gorv_hw* hw) {
  // Set before the slot runs, so that a family's step can replace the default; setting it
  // afterwards would overwrite the family's value.
  hw->nvm.semaphore_delay = default_semaphore_delay_ms;
  return run_params_step(hw, hw->nvm.ops.init_params, __func__,
                         {"%s: nvm.init_nvm_params was NULL\n", "%s: NVM Initialization Error\n"});
}

GORV_STATUS gorv_init_phy_params(gorv_hw* hw) {
  return run_params_step(hw, hw->phy.ops.init_params, __func__,
                         {"%s: phy.init_phy_params was NULL\n", "%s: PHY Initialization Error\n"});
}

GORV_STATUS gorv_init_mbx_params(gorv_hw* hw) {
  // Last of the four steps in gorv_setup_init_funcs. The slot is not covered by
  // gorv_set_init_params, so a family that needs its own mailbox step assigns it directly.
  return run_params_step(
      hw, hw->mbx.ops.init_params, __func__,
      {"%s: mbx.init_mbx_params was NULL\n", "%s: Mailbox Initialization Error\n"});
}

// ---------------------------------------------------------------------------
// Null operations.

GORV_STATUS gorv_null_ops_generic(gorv_hw*) {
  // Fits the slots that take just the record and return a status. A slot holding this differs from
  // a null one: gorv_reset_hw answers GORV_OK through it, but GORV_ERR_CONFIG when the pointer is
  // null.
  gorv_trace_entry(__func__);
  return GORV_OK;
}
GORV_STATUS gorv_null_set_obff_timer(gorv_hw*, UINT32) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
GORV_STATUS gorv_null_rar_set(gorv_hw*, UINT8*, UINT32) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
GORV_STATUS gorv_null_read_nvm(gorv_hw*, UINT16, UINT16, UINT16*) {
  // An error and not GORV_OK, because the data buffer stays unfilled and a caller would otherwise
  // use its old contents as NVM words.
  gorv_trace_entry(__func__);
  return GORV_ERR_NVM_NOT_SUPPORTED;
}
GORV_STATUS gorv_null_write_nvm(gorv_hw*, UINT16, UINT16, UINT16*) {
  // Also installed by gorv_init_nvm_params_t126 when no flash is present.
  gorv_trace_entry(__func__);
  return GORV_ERR_NVM_NOT_SUPPORTED;
}
GORV_STATUS gorv_null_led_default(gorv_hw*, UINT16*) {
  // Success with *data untouched: the caller must set it beforehand if it reads it afterwards.
  gorv_trace_entry(__func__);
  return GORV_OK;
}
GORV_STATUS gorv_null_link_info(gorv_hw*, UINT16*, UINT16*) {
  // As with the LED default, speed and duplex keep the caller's values although the status is
  // GORV_OK.
  gorv_trace_entry(__func__);
  return GORV_OK;
}
bool gorv_null_mng_mode(gorv_hw*) {
  gorv_trace_entry(__func__);
  return false;
}
// The void operations below differ in signature only, since each must match the type of the slot
// it is stored in.
void gorv_null_mac_generic(gorv_hw*) { gorv_trace_entry(__func__); }
void gorv_null_update_mc(gorv_hw*, UINT8*, UINT32) { gorv_trace_entry(__func__); }
void gorv_null_write_vfta(gorv_hw*, UINT32, UINT32) { gorv_trace_entry(__func__); }
void gorv_null_mac_addr(gorv_hw*, UINT8*) { gorv_trace_entry(__func__); }
void gorv_null_nvm_generic(gorv_hw*) { gorv_trace_entry(__func__); }

// ---------------------------------------------------------------------------
// MAC wrappers.

GORV_STATUS gorv_get_bus_info(gorv_hw* hw) { return slot_or(hw->mac.ops.get_bus_info, 0, hw); }
void gorv_clear_vfta(gorv_hw* hw) { slot_if_set(hw->mac.ops.clear_vfta, hw); }
void gorv_write_vfta(gorv_hw* hw, UINT32 offset, UINT32 value) {
  slot_if_set(hw->mac.ops.write_vfta, hw, offset, value);
}
void gorv_update_mc_addr_list(gorv_hw* hw, UINT8* list, UINT32 count) {
  slot_if_set(hw->mac.ops.update_mc_addr_list, hw, list, count);
}
// A null slot is an error here, because 0 would claim that the link had been checked.
GORV_STATUS gorv_check_for_link(gorv_hw* hw) {
  return slot_or(hw->mac.ops.check_for_link, GORV_ERR_CONFIG, hw);
}
bool gorv_check_mng_mode(gorv_hw* hw) { return slot_or(hw->mac.ops.check_mng_mode, false, hw); }
GORV_STATUS gorv_reset_hw(gorv_hw* hw) {
  return slot_or(hw->mac.ops.reset_hw, GORV_ERR_CONFIG, hw);
}
GORV_STATUS gorv_init_hw(gorv_hw* hw) { return slot_or(hw->mac.ops.init_hw, GORV_ERR_CONFIG, hw); }
GORV_STATUS gorv_setup_link(gorv_hw* hw) {
  return slot_or(hw->mac.ops.setup_link, GORV_ERR_CONFIG, hw);
}
// On GORV_ERR_CONFIG from a null slot neither output is written, so check the status before using
// them.
GORV_STATUS gorv_get_speed_and_duplex(gorv_hw* hw, UINT16* speed, UINT16* duplex) {
  return slot_or(hw->mac.ops.get_link_up_info, GORV_ERR_CONFIG, hw, speed, duplex);
}
// The LED operations are optional: a table without them answers 0, and callers carry on as if the
// LED had been handled.
GORV_STATUS gorv_setup_led(gorv_hw* hw) { return slot_or(hw->mac.ops.setup_led, 0, hw); }
GORV_STATUS gorv_cleanup_led(gorv_hw* hw) { return slot_or(hw->mac.ops.cleanup_led, 0, hw); }
GORV_STATUS gorv_blink_led(gorv_hw* hw) { return slot_or(hw->mac.ops.blink_led, 0, hw); }
GORV_STATUS gorv_id_led_init(gorv_hw* hw) { return slot_or(hw->mac.ops.id_led_init, 0, hw); }
GORV_STATUS gorv_led_on(gorv_hw* hw) { return slot_or(hw->mac.ops.led_on, 0, hw); }
GORV_STATUS gorv_led_off(gorv_hw* hw) { return slot_or(hw->mac.ops.led_off, 0, hw); }
void gorv_config_collision_dist(gorv_hw* hw) { slot_if_set(hw->mac.ops.config_collision_dist, hw); }
GORV_STATUS gorv_rar_set(gorv_hw* hw, UINT8* addr, UINT32 index) {
  return slot_or(hw->mac.ops.rar_set, 0, hw, addr, index);
}
GORV_STATUS gorv_validate_mdi_setting(gorv_hw* hw) {
  return slot_or(hw->mac.ops.validate_mdi_setting, 0, hw);
}
// With a null slot addr keeps its old contents, and no status says so.
void gorv_get_mac_addr(gorv_hw* hw, UINT8* addr) {
  slot_if_set(hw->mac.ops.get_mac_addr, hw, addr);
}
void gorv_clear_hw_cntrs(gorv_hw* hw) { slot_if_set(hw->mac.ops.clear_hw_cntrs, hw); }
GORV_STATUS gorv_set_obff_timer(gorv_hw* hw, UINT32 itr) {
  return slot_or(hw->mac.ops.set_obff_timer, 0, hw, itr);
}
// The generic table does not fill the two thermal slots; the T121 family does.
GORV_STATUS gorv_get_thermal_sensor_data(gorv_hw* hw) {
  return slot_or(hw->mac.ops.get_thermal_sensor_data, 0, hw);
}
GORV_STATUS gorv_init_thermal_sensor_thresh(gorv_hw* hw) {
  return slot_or(hw->mac.ops.init_thermal_sensor_thresh, 0, hw);
}
void gorv_power_up_fiber_serdes_link(gorv_hw* hw) { slot_if_set(hw->mac.ops.power_up_serdes, hw); }
void gorv_shutdown_fiber_serdes_link(gorv_hw* hw) { slot_if_set(hw->mac.ops.shutdown_serdes, hw); }

// ---------------------------------------------------------------------------
// PHY wrappers.

GORV_STATUS gorv_check_polarity(gorv_hw* hw) { return slot_or(hw->phy.ops.check_polarity, 0, hw); }
GORV_STATUS gorv_check_reset_block(gorv_hw* hw) {
  return slot_or(hw->phy.ops.check_reset_block, 0, hw);
}
GORV_STATUS gorv_read_phy_reg(gorv_hw* hw, UINT32 offset, UINT16* data) {
  return slot_or(hw->phy.ops.read_reg, 0, hw, offset, data);
}
// A null slot answers 0 although nothing was written, unlike gorv_write_nvm, which answers
// GORV_ERR_CONFIG.
GORV_STATUS gorv_write_phy_reg(gorv_hw* hw, UINT32 offset, UINT16 data) {
  return slot_or(hw->phy.ops.write_reg, 0, hw, offset, data);
}
// With no acquire slot this answers 0 and gorv_release_phy does nothing, so callers can bracket
// PHY access the same way on parts without a lock.
GORV_STATUS gorv_acquire_phy(gorv_hw* hw) { return slot_or(hw->phy.ops.acquire, 0, hw); }
void gorv_release_phy(gorv_hw* hw) { slot_if_set(hw->phy.ops.release, hw); }
GORV_STATUS gorv_cfg_on_link_up(gorv_hw* hw) { return slot_or(hw->phy.ops.cfg_on_link_up, 0, hw); }
GORV_STATUS gorv_get_cable_length(gorv_hw* hw) {
  return slot_or(hw->phy.ops.get_cable_length, 0, hw);
}
GORV_STATUS gorv_get_phy_info(gorv_hw* hw) { return slot_or(hw->phy.ops.get_info, 0, hw); }
GORV_STATUS gorv_phy_hw_reset(gorv_hw* hw) { return slot_or(hw->phy.ops.reset, 0, hw); }
GORV_STATUS gorv_phy_commit(gorv_hw* hw) { return slot_or(hw->phy.ops.commit, 0, hw); }
GORV_STATUS gorv_set_d0_lplu_state(gorv_hw* hw, bool active) {
  return slot_or(hw->phy.ops.set_d0_lplu_state, 0, hw, active);
}
GORV_STATUS gorv_set_d3_lplu_state(gorv_hw* hw, bool active) {
  return slot_or(hw->phy.ops.set_d3_lplu_state, 0, hw, active);
}
void gorv_power_down_phy(gorv_hw* hw) { slot_if_set(hw->phy.ops.power_down, hw); }

// ---------------------------------------------------------------------------
// NVM wrappers.

GORV_STATUS gorv_validate_nvm_checksum(gorv_hw* hw) {
  return slot_or(hw->nvm.ops.validate, GORV_ERR_CONFIG, hw);
}
GORV_STATUS gorv_update_nvm_checksum(gorv_hw* hw) {
  return slot_or(hw->nvm.ops.update, GORV_ERR_CONFIG, hw);
}
void gorv_reload_nvm(gorv_hw* hw) { slot_if_set(hw->nvm.ops.reload, hw); }
// An error for a null slot keeps the caller from taking an unfilled buffer for NVM contents.
GORV_STATUS gorv_read_nvm(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  return slot_or(hw->nvm.ops.read, GORV_ERR_CONFIG, hw, offset, words, data);
}
GORV_STATUS gorv_write_nvm(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  return slot_or(hw->nvm.ops.write, GORV_ERR_CONFIG, hw, offset, words, data);
}
GORV_STATUS gorv_get_protected_block_size(gorv_hw* hw, gorv_nvm_protected_block* block,
                                          UINT16* image, UINT32 image_words) {
  return slot_or(hw->nvm.ops.get_protected_block_size, GORV_ERR_CONFIG, hw, block, image,
                 image_words);
}
// gorv_init_nvm_ops_generic leaves this slot out. In the T121 family T122 to t125 set it, so a
// type that leaves it null gets GORV_ERR_CONFIG.
GORV_STATUS gorv_get_protected_blocks(gorv_hw* hw, gorv_nvm_protected_block* blocks, UINT16* count,
                                      UINT32 block_type_mask, UINT16* image, UINT32 image_words) {
  return slot_or(hw->nvm.ops.get_protected_blocks, GORV_ERR_CONFIG, hw, blocks, count,
                 block_type_mask, image, image_words);
}
GORV_STATUS gorv_read_protected_blocks(gorv_hw* hw, gorv_nvm_protected_block* blocks, UINT16 count,
                                       UINT16* image, UINT32 image_words) {
  return slot_or(hw->nvm.ops.read_protected_blocks, GORV_ERR_CONFIG, hw, blocks, count, image,
                 image_words);
}
GORV_STATUS gorv_write_protected_blocks(gorv_hw* hw, gorv_nvm_protected_block* blocks, UINT16 count,
                                        UINT16* image, UINT32 image_words) {
  return slot_or(hw->nvm.ops.write_protected_blocks, GORV_ERR_CONFIG, hw, blocks, count, image,
                 image_words);
}

// ---------------------------------------------------------------------------
// Wrappers with a rule.

void gorv_power_up_phy(gorv_hw* hw) {
  // Power comes first, as the link cannot be set up through a PHY that is still powered down.
  slot_if_set(hw->phy.ops.power_up, hw);
  // The status is dropped because this function returns nothing; a caller that needs the outcome
  // has to check the link itself.
  gorv_setup_link(hw);
}

// ---------------------------------------------------------------------------
// The lenient software flag.

GORV_STATUS gorv_acquire_swflag_jsh4lan_jx(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The value is discarded; each pass of the loop reads the register again and decides on that
  // fresh value.
  gorv_read_reg(hw, GORV_EXTCNF_CTRL);
  // A semaphore-claiming retry: a free flag is claimed inside the loop.
  for (UINT32 attempt = 0; attempt < swflag_tries; ++attempt) {
    // Read anew on each pass, so the write below starts from the current register contents.
    const UINT32 extcnf_ctrl = gorv_read_reg(hw, GORV_EXTCNF_CTRL);
    if ((extcnf_ctrl & GORV_EXTCNF_CTRL_SWFLAG) == 0) {
      // The whole word just read is written back with one bit added, which keeps the other control
      // bits.
      gorv_write_reg(hw, GORV_EXTCNF_CTRL, extcnf_ctrl | GORV_EXTCNF_CTRL_SWFLAG);
      // A flag that does not read back as set is just logged; the function still answers GORV_OK,
      // so that status is no proof of ownership.
      if (!gorv_poll_reg(hw, swflag_taken))
        gorv_debug("%s: Failed to acquire the semaphore. Ignoring anyway\n", __func__);
      return GORV_OK;
    }
    // Reached only while the flag is held elsewhere. 100 tries with 1 ms each bound the wait at
    // about 100 ms before the function gives up.
    gorv_msec_delay(1);
  }
  gorv_debug(
      "%s: SW/FW/HW has locked the resource for too long, ignoring. Flag is set, leaving it "
      "set.\n",
      __func__);
  // Giving up is also GORV_OK: callers go on with their PHY access instead of failing it. In this
  // case the register was never written.
  return GORV_OK;
}

void gorv_release_swflag_jsh4lan_jx(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Clears this one bit and leaves the rest of the register as it is.
  gorv_clear_bits(hw, GORV_EXTCNF_CTRL, GORV_EXTCNF_CTRL_SWFLAG);
}
