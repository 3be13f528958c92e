/*
 * Drives the T102 and T108 network chips with their PHQ PHY: it fills the operation tables of
 * gorv_hw and supplies the chip-specific steps behind them. gorv_init_function_pointers_T102 hands
 * over the three set-up functions, and the MAC, NVM and PHY entries these install do the resets,
 * link checks and LED changes. State that must outlast a call sits in dev_spec._T102: the DSP and
 * FFE states that follow the link, the TTL counter, the saved port control word and the software
 * copy of the T108's transmit FIFO position. Many steps depend on the chip's revision, taken from
 * the MAC type.
 */
#include "module0/gorv_T102.h"

#include <algorithm>
#include <array>

#include "module0/gorv_T103.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_phy.h"

namespace {

constexpr UINT32 phq_phy_address = 1;
constexpr UINT16 copper_autoneg_mask = 0x2F;
constexpr UINT32 phq_reset_delay_us = 10000;

// SPI geometry and timing; the size before word 0x12 is read.
constexpr UINT16 spi_large_address_bits = 16;
constexpr UINT16 spi_large_page_bytes = 32;
constexpr UINT16 spi_small_address_bits = 8;
constexpr UINT16 spi_small_page_bytes = 8;
constexpr UINT16 spi_delay_usec = 1;
constexpr UINT16 spi_opcode_bits = 8;
constexpr UINT16 spi_initial_words = 64;

// The script's writes of each revision.
struct phy_write {
  UINT32 reg;
  UINT16 value;
};
constexpr std::array<phy_write, 9> script_rev_1 = {{{GORV_PHQ_1F95, 0x0001},
                                                    {GORV_PHQ_1F71, 0xBD21},
                                                    {GORV_PHQ_1F79, 0x0018},
                                                    {GORV_PHQ_1F30, 0x1600},
                                                    {GORV_PHQ_1F31, 0x0014},
                                                    {GORV_PHQ_1F32, 0x161C},
                                                    {GORV_PHQ_1F94, 0x0003},
                                                    {GORV_PHQ_1F96, 0x003F},
                                                    {GORV_PHQ_2010, 0x0008}}};
constexpr std::array<phy_write, 1> script_rev_2 = {{{GORV_PHQ_1F73, 0x0099}}};

constexpr UINT32 script_settle_ms = 20;
constexpr UINT32 script_control_ms = 5;
constexpr UINT32 dsp_change_settle_ms = 20;

// Cable length: the AGC value's shift, its valid range, the averaging.
constexpr UINT16 agc_shift = 7;
constexpr UINT16 agc_max = 127;
constexpr UINT32 agc_low_sum = 200;
constexpr UINT16 cable_margin = 10;
constexpr UINT16 long_cable_metres = 50;

// The FFE idle-error watch.
constexpr UINT32 idle_error_wait_us = 1000;
constexpr UINT32 idle_error_limit = 5;
constexpr UINT32 idle_error_rounds = 20;
constexpr UINT32 idle_error_rounds_seen = 100;

// TTL workaround: the counter runs 1 to 10, then starts again.
constexpr UINT16 ttl_counter_max = 10;

// D3 low-power link-up only with these advertisements.
constexpr std::array<UINT16, 3> lplu_advertisements = {0x2F, 0x0F, 0x03};

// LEDCTL of revision 1: LED 1 shows the link at 10/1000, LED 3 activity.
constexpr UINT32 ledctl_rev_1_clear = 0x00000F00;
constexpr UINT32 ledctl_rev_1_set = 0x07000300;

// Reset timing and the T108 transmit FIFO's arithmetic.
constexpr UINT32 reset_quiesce_ms = 10;
constexpr UINT32 reset_phy_ms = 5;
constexpr UINT32 reset_settle_ms = 20;
constexpr UINT32 fifo_header_round = 31;
constexpr UINT32 fifo_safe_length = 1008;
constexpr UINT32 fifo_wrap_slack = 992;
constexpr UINT16 gigabit = 1000;
constexpr UINT16 speed_100 = 100;
constexpr UINT16 speed_10 = 10;

// The revision tests group chips across both MAC families, so a T102 and a T108 of the same
// revision pass the same test. Code that must tell the families apart compares mac.type itself.
bool is_rev_1(const gorv_hw* hw) { return hw->mac.type == gorv_T102 || hw->mac.type == gorv_T108; }
bool is_rev_2(const gorv_hw* hw) {
  return hw->mac.type == gorv_T102_rev_2 || hw->mac.type == gorv_T108_rev_2;
}
gorv_dev_spec_T102& spec(gorv_hw* hw) { return hw->dev_spec._T102; }

// The configuration entry points' answer on another PHY.
bool phq_only(const gorv_hw* hw, const CHAR* caller) {
  if (hw->phy.type == gorv_phy_phq) return true;
  gorv_debug("%s: Supported only on PHQ (Rev 1) PHY.\n", caller);
  return false;
}

// Only bits 8 to 11 are cleared before the new bits are set; the rest of LEDCTL is kept. For
// example, 0x00001F04 becomes 0x00001004 and then 0x07001304.
void set_rev_1_leds(gorv_hw* hw) {
  const UINT32 ledctl = gorv_read_reg(hw, GORV_LEDCTL);
  gorv_write_reg(hw, GORV_LEDCTL, (ledctl & ~ledctl_rev_1_clear) | ledctl_rev_1_set);
}

// Runs change with the PHY's power saving off and the link held at 1000
// full, then restarts auto-negotiation and restores the power saving.
template <typename Change>
GORV_STATUS with_dsp_quiet(gorv_hw* hw, Change change) {
  // The power-save word is read before anything is written, because the last step puts it back. If
  // this read fails, the PHY has not been touched.
  UINT16 saved = 0;
  GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHQ_POWER_SAVE, &saved);
  if (status != GORV_OK) return status;
  status = gorv_write_phy_reg(hw, GORV_PHQ_POWER_SAVE, GORV_PHQ_POWER_SAVE_OFF);
  if (status != GORV_OK) return status;
  gorv_msec_delay(dsp_change_settle_ms);
  status = gorv_write_phy_reg(hw, GORV_PHY_CONTROL, GORV_PHQ_CONTROL_1000_FULL);
  if (status != GORV_OK) return status;
  // The change must come after the forced 1000 full write and before the auto-negotiation restart,
  // so that the DSP and equaliser registers are not rewritten while the PHY negotiates.
  status = change();
  if (status != GORV_OK) return status;
  status = gorv_write_phy_reg(hw, GORV_PHY_CONTROL, GORV_PHQ_CONTROL_AUTONEG_RESTART);
  if (status != GORV_OK) return status;
  gorv_msec_delay(dsp_change_settle_ms);
  return gorv_write_phy_reg(hw, GORV_PHQ_POWER_SAVE, saved);
}

// Sets each DSP parameter register's mode bits.
GORV_STATUS set_dsp_mode(gorv_hw* hw, UINT16 mode) {
  // gorv_modify_phy_reg_pci takes the bits to clear and then the bits to set, so a mode of 0 just
  // clears the mode field. The loop stops at the first failure, with the earlier registers already
  // changed.
  for (const UINT32 reg : GORV_PHQ_DSP_REGISTERS)
    if (const GORV_STATUS status = gorv_modify_phy_reg_pci(hw, reg, GORV_PHQ_DSP_MODE_MASK, mode);
        status != GORV_OK)
      return status;
  return GORV_OK;
}

// The T108's analog fuses, corrected when they were not programmed over.
// Nothing is written unless both fuse reads succeed.
void fix_fuses(gorv_hw* hw) {
  UINT16 fuse_status = 0;
  if (gorv_read_phy_reg(hw, GORV_PHQ_FUSE_STATUS, &fuse_status) != GORV_OK) return;
  if ((fuse_status & GORV_PHQ_FUSE_UNPROGRAMMED) != 0) return;
  UINT16 fused = 0;
  if (gorv_read_phy_reg(hw, GORV_PHQ_FUSE, &fused) != GORV_OK) return;
  UINT16 coarse = fused & GORV_PHQ_FUSE_COARSE;
  UINT16 fine = fused & GORV_PHQ_FUSE_FINE;
  // Above the threshold both fields step down; exactly at it only the fine field does, by its own
  // step; below it the fused values are written back as they were read.
  if (coarse > GORV_PHQ_FUSE_COARSE_THRESHOLD) {
    coarse = static_cast<UINT16>(coarse - GORV_PHQ_FUSE_COARSE_STEP);
    fine = static_cast<UINT16>(fine - GORV_PHQ_FUSE_FINE_STEP);
  } else if (coarse == GORV_PHQ_FUSE_COARSE_THRESHOLD) {
    fine = static_cast<UINT16>(fine - GORV_PHQ_FUSE_FINE_STEP_AT_THRESHOLD);
  }
  // A small fine value can borrow past its field when the step is subtracted, so both fields are
  // masked again before they join the kept bits. The override value is written before the control
  // register that turns it on.
  gorv_write_phy_reg(
      hw, GORV_PHQ_FUSE_OVERRIDE,
      static_cast<UINT16>((fused & GORV_PHQ_FUSE_KEEP) | (fine & GORV_PHQ_FUSE_FINE) | (coarse & GORV_PHQ_FUSE_COARSE)));
  gorv_write_phy_reg(hw, GORV_PHQ_FUSE_CONTROL, GORV_PHQ_FUSE_CONTROL_OVERRIDE);
}

// Watches the idle errors of a short cable at 1000 Mb/s; more than a few
// switch the feed-forward equaliser to its setting for them.
GORV_STATUS watch_idle_errors(gorv_hw* hw) {
  UINT16 value = 0;
  // The value of this first read is dropped. The idle-error count of the 1000BASE-T status
  // register clears when read, so errors from before the window do not count.
  if (const GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHY_1000T_STATUS, &value);
      status != GORV_OK)
    return status;
  // The loop's bound is worked out again on each round: a link without errors is watched for 20
  // rounds of 1 ms, and the first error extends the watch to 100 rounds. A total of 5 is still
  // accepted; two rounds with 3 errors each make 6 and switch the equaliser.
  UINT32 idle_errors = 0;
  // A count over a window, not a poll: the idle errors of every round add up.
  for (UINT32 round = 0; round < (idle_errors != 0 ? idle_error_rounds_seen : idle_error_rounds);
       ++round) {
    gorv_usec_delay(idle_error_wait_us);
    if (const GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHY_1000T_STATUS, &value);
        status != GORV_OK)
      return status;
    idle_errors += value & GORV_PHQ_IDLE_ERRORS_MASK;
    if (idle_errors > idle_error_limit) {
      // The state changes before the write, so the next link-down puts the default equaliser
      // setting back even if this write reports an error.
      spec(hw).ffe_config = gorv_ffe_config_active;
      return gorv_write_phy_reg(hw, GORV_PHQ_FFE, GORV_PHQ_FFE_IDLE_ERRORS);
    }
  }
  return GORV_OK;
}

// Tunes the PHY for the cable once the link is up, at 1000 Mb/s only. The cable length is measured
// first because both decisions below read min_cable_length: from 50 m on, the DSP mode bits are
// cleared, and under 50 m the idle errors are watched. Each step needs its state to be "enabled",
// so it is not repeated until a link-down or a new set-up has put the state back.
GORV_STATUS dsp_after_link_up(gorv_hw* hw, const CHAR* caller) {
  UINT16 speed = 0;
  UINT16 duplex = 0;
  if (const GORV_STATUS status = gorv_get_speed_and_duplex(hw, &speed, &duplex);
      status != GORV_OK) {
    gorv_debug("%s: Error getting link speed and duplex\n", caller);
    return status;
  }
  if (speed != gigabit) return GORV_OK;
  if (const GORV_STATUS status = gorv_get_cable_length(hw); status != GORV_OK) return status;
  gorv_dev_spec_T102& dev = spec(hw);
  // min_cable_length is already 10 m below the table's length, so a table entry of 60 is the
  // shortest that counts as long here.
  if (dev.dsp_config == gorv_dsp_config_enabled && hw->phy.min_cable_length >= long_cable_metres) {
    if (const GORV_STATUS status = set_dsp_mode(hw, 0); status != GORV_OK) return status;
    dev.dsp_config = gorv_dsp_config_activated;
  }
  if (dev.ffe_config == gorv_ffe_config_enabled && hw->phy.min_cable_length < long_cable_metres)
    return watch_idle_errors(hw);
  return GORV_OK;
}

// Undoes what dsp_after_link_up did, and only if it did it: an activated DSP goes back to the
// adapt mode and an active FFE to its default. Each state returns to "enabled" only after its
// writes succeed, so a failed attempt is made again at the next link-down call, and a disabled
// state stays disabled.
GORV_STATUS dsp_after_link_down(gorv_hw* hw) {
  gorv_dev_spec_T102& dev = spec(hw);
  if (dev.dsp_config == gorv_dsp_config_activated) {
    const GORV_STATUS status =
        with_dsp_quiet(hw, [&] { return set_dsp_mode(hw, GORV_PHQ_DSP_MODE_ADAPT); });
    if (status != GORV_OK) return status;
    dev.dsp_config = gorv_dsp_config_enabled;
  }
  if (dev.ffe_config == gorv_ffe_config_active) {
    const GORV_STATUS status =
        with_dsp_quiet(hw, [&] { return gorv_write_phy_reg(hw, GORV_PHQ_FFE, GORV_PHQ_FFE_DEFAULT); });
    if (status != GORV_OK) return status;
    dev.ffe_config = gorv_ffe_config_enabled;
  }
  return GORV_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-ups.

void gorv_init_function_pointers_T102(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_set_init_params(hw, gorv_init_mac_params_T102, gorv_init_nvm_params_T102,
                       gorv_init_phy_params_T102);
}

GORV_STATUS gorv_init_mac_params_T102(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  hw->phy.media_type = gorv_media_type_copper;
  hw->mac.asf_firmware_present = true;
  // The shared PCI entries go in first, so that the T102's own entries assigned below replace
  // them; after those assignments this call could overwrite them.
  gorv_init_mac_ops_pci(hw);
  gorv_mac_operations& mac = hw->mac.ops;
  mac.get_bus_info = gorv_get_bus_info_pci_generic;
  mac.set_lan_id = gorv_set_lan_id_single_port;
  mac.reset_hw = gorv_reset_hw_T102;
  mac.init_hw = gorv_init_hw_T102;
  mac.setup_link = gorv_setup_link_generic;
  mac.setup_physical_interface = gorv_setup_copper_link_T102;
  mac.check_for_link = gorv_check_for_link_T102;
  mac.get_link_up_info = gorv_get_link_up_info_T102;
  mac.id_led_init = gorv_id_led_init_generic;
  mac.led_on = gorv_led_on_generic;
  mac.led_off = gorv_led_off_generic;
  mac.setup_led = gorv_setup_led_T102;
  mac.cleanup_led = gorv_cleanup_led_T102;
  mac.clear_hw_cntrs = gorv_clear_hw_cntrs_T102;
  return GORV_OK;
}

GORV_STATUS gorv_init_nvm_params_T102(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT32 eecd = gorv_read_reg(hw, GORV_EECD);
  bool spi = (eecd & GORV_EECD_TYPE_SPI) != 0;
  // An override beats what EECD says about the part's type. The SPI overrides also set or clear
  // the address-size bit, but just in the local copy; the register is not written.
  switch (hw->nvm.override) {
    case gorv_nvm_override_spi_small:
    case gorv_nvm_override_spi_large:
      spi = true;
      eecd = hw->nvm.override == gorv_nvm_override_spi_large ? eecd | GORV_EECD_ADDR_BITS
                                                             : eecd & ~GORV_EECD_ADDR_BITS;
      break;
    case gorv_nvm_override_microwire_small:
    case gorv_nvm_override_microwire_large:
      spi = false;
      break;
    default:
      break;
  }
  gorv_nvm_info& nvm = hw->nvm;
  nvm.ops.acquire = gorv_acquire_nvm_generic;
  nvm.ops.release = gorv_release_nvm_generic;
  nvm.ops.update = gorv_update_nvm_checksum_generic;
  nvm.ops.valid_led_default = gorv_valid_led_default_generic;
  nvm.ops.validate = gorv_validate_nvm_checksum_generic;
  if (!spi) {
    // The overrides choose the size as the T101 family's do; without one
    // EECD's bit 10 tells.
    gorv_init_nvm_microwire(hw, gorv_microwire_is_large(hw, eecd, GORV_EECD_ADDR_BITS));
    return GORV_OK;
  }
  const bool large = (eecd & GORV_EECD_ADDR_BITS) != 0;
  nvm.type = gorv_nvm_eeprom_spi;
  nvm.address_bits = large ? spi_large_address_bits : spi_small_address_bits;
  nvm.page_size = large ? spi_large_page_bytes : spi_small_page_bytes;
  nvm.delay_usec = spi_delay_usec;
  nvm.opcode_bits = spi_opcode_bits;
  nvm.ops.read = gorv_read_nvm_spi;
  nvm.ops.write = gorv_write_nvm_spi;
  // A provisional size that covers word 0x12, which holds the real one. The type, geometry and
  // functions are all in place before that word is read through them.
  nvm.word_size = spi_initial_words;
  UINT16 word = 0;
  const GORV_STATUS status = gorv_read_nvm_spi(hw, GORV_NVM_CFG, 1, &word);
  const UINT16 size = (word & GORV_NVM_SIZE_MASK) >> GORV_NVM_SIZE_SHIFT;
  // A failed read or a size field of 0 keeps the provisional 64 words. Otherwise each step of the
  // field doubles the word count. A failed read also fails the whole set-up through the returned
  // status.
  if (status == GORV_OK && size != 0)
    nvm.word_size = static_cast<UINT16>(1u << (size + GORV_NVM_WORD_SIZE_BASE_SHIFT));
  return status;
}

GORV_STATUS gorv_init_phy_params_T102(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_phy_info& phy = hw->phy;
  phy.addr = phq_phy_address;
  phy.autoneg_mask = copper_autoneg_mask;
  phy.reset_delay_us = phq_reset_delay_us;
  phy.type = gorv_phy_phq;
  phy.ops.check_polarity = gorv_check_polarity_phq;
  phy.ops.force_speed_duplex = gorv_phy_force_speed_duplex_phq;
  phy.ops.get_info = gorv_get_phy_info_phq;
  phy.ops.read_reg = gorv_read_phy_reg_phq;
  phy.ops.write_reg = gorv_write_phy_reg_phq;
  phy.ops.get_cable_length = gorv_get_cable_length_phq_T102;
  phy.ops.get_cfg_done = gorv_get_cfg_done_generic;
  phy.ops.reset = gorv_phy_hw_reset_T102;
  phy.ops.set_d3_lplu_state = gorv_set_d3_lplu_state_T102;
  phy.ops.power_up = gorv_power_up_phy_copper;
  phy.ops.power_down = gorv_power_down_phy_copper_T102;
  // The read and write functions are installed before the PHY is asked for its ID. Any ID other
  // than PHY_ID_PHQ ends in GORV_ERR_PHY, with the table left filled in.
  if (const GORV_STATUS status = gorv_get_phy_id(hw); status != GORV_OK) return status;
  return phy.id == PHY_ID_PHQ ? GORV_OK : GORV_ERR_PHY;
}

// ---------------------------------------------------------------------------
// PHY.

GORV_STATUS gorv_get_cable_length_phq_T102(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT32 sum = 0;
  // Starts above every accepted value, so the first channel always replaces it.
  UINT16 smallest = agc_max + 1;
  for (const UINT32 reg : GORV_PHQ_AGC_REGISTERS) {
    UINT16 value = 0;
    if (const GORV_STATUS status = gorv_read_phy_reg(hw, reg, &value); status != GORV_OK)
      return status;
    const UINT16 agc = value >> agc_shift;
    // 0 and 127 or more are not usable readings. One such channel fails the measurement before any
    // cable length field is changed, so the previous figures stay.
    if (agc == 0 || agc >= agc_max) return GORV_ERR_PHY;
    sum += agc;
    smallest = std::min(smallest, agc);
  }
  // A short cable's channels differ the most: leave out the smallest.
  const UINT32 index = sum < agc_low_sum ? (sum - smallest) / 3 : sum / 4;
  // The divisors 3 and 4 rely on there being four AGC registers. Readings of 30, 32, 34 and 36 add
  // up to 132, below 200, so the index is (132 - 30) / 3 = 34; four readings of 50 add up to 200
  // and give 200 / 4 = 50. With readings of at most 126, the index cannot pass 126.
  const UINT16 length = gorv_phq_cable_length_table.at(index);
  // The range is the table's length with 10 m on either side, and the lower end stops at 0 so that
  // the unsigned value cannot wrap. A length of 50 gives 40 to 60 and a middle of 50; a length of
  // 5 gives 0 to 15 and a middle of 7.
  hw->phy.min_cable_length = length > cable_margin ? static_cast<UINT16>(length - cable_margin) : 0;
  hw->phy.max_cable_length = static_cast<UINT16>(length + cable_margin);
  hw->phy.cable_length =
      static_cast<UINT16>((hw->phy.min_cable_length + hw->phy.max_cable_length) / 2);
  return GORV_OK;
}

GORV_STATUS gorv_phy_init_script_T102(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The script is optional: without the flag that gorv_init_script_state_T102 sets, no register is
  // touched and the fuses are not corrected either.
  if (!spec(hw).phy_init_script) return GORV_OK;
  gorv_msec_delay(script_settle_ms);
  UINT16 saved = 0;
  const GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHQ_POWER_SAVE, &saved);
  gorv_write_phy_reg(hw, GORV_PHQ_POWER_SAVE, GORV_PHQ_POWER_SAVE_OFF);
  gorv_msec_delay(script_settle_ms);
  gorv_write_phy_reg(hw, GORV_PHY_CONTROL, GORV_PHQ_CONTROL_1000_FULL);
  gorv_msec_delay(script_control_ms);
  // The revision's writes are made with power saving off and the link forced to 1000 full, the
  // same frame that with_dsp_quiet uses. A chip of neither group gets the frame without any writes
  // inside it.
  if (is_rev_1(hw))
    for (const phy_write& w : script_rev_1) gorv_write_phy_reg(hw, w.reg, w.value);
  else if (is_rev_2(hw))
    for (const phy_write& w : script_rev_2) gorv_write_phy_reg(hw, w.reg, w.value);
  gorv_write_phy_reg(hw, GORV_PHY_CONTROL, GORV_PHQ_CONTROL_AUTONEG_RESTART);
  gorv_msec_delay(script_settle_ms);
  gorv_write_phy_reg(hw, GORV_PHQ_POWER_SAVE, saved);
  // Just the first-revision T108 has its fuses corrected, once the saved power-save word is back.
  if (hw->mac.type == gorv_T108) fix_fuses(hw);
  return status;
}

GORV_STATUS gorv_phy_hw_reset_T102(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (const GORV_STATUS status = gorv_phy_hw_reset_generic(hw); status != GORV_OK) return status;
  // The PHY reset drops the script's settings, so they are written again after each one; the LED
  // set-up of first-revision chips follows for the same reason.
  gorv_phy_init_script_T102(hw);
  if (is_rev_1(hw)) set_rev_1_leds(hw);
  return GORV_OK;
}

GORV_STATUS gorv_setup_copper_link_T102(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  // Sets the link up and clears both force bits, so that speed and duplex are not forced in the
  // MAC.
  gorv_write_reg(hw, GORV_CTRL, (ctrl | GORV_CTRL_SLU) & ~(GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX));
  hw->phy.reset_disable = false;
  gorv_dev_spec_T102& dev = spec(hw);
  // On first-revision chips the disabled state keeps both link-change functions away from the DSP
  // registers, since they act on "enabled" and "activated" alone. Other chips start at "enabled"
  // and may be tuned at the next link-up.
  if (is_rev_1(hw)) {
    dev.dsp_config = gorv_dsp_config_disabled;
    hw->phy.mdix = 1;
  } else {
    dev.dsp_config = gorv_dsp_config_enabled;
  }
  if (const GORV_STATUS status = gorv_copper_link_setup_phq(hw); status != GORV_OK) return status;
  // An equaliser switched for an earlier link goes back to "enabled", so that the idle errors of
  // the new link are watched again.
  if (hw->mac.autoneg && dev.ffe_config == gorv_ffe_config_active)
    dev.ffe_config = gorv_ffe_config_enabled;
  set_rev_1_leds(hw);
  return gorv_setup_copper_link_generic(hw);
}

GORV_STATUS gorv_check_for_link_T102(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // get_link_status says that the link still has to be examined. It stays set while the link is
  // down or the PHY read fails, so each call looks again; once the link is found up it is cleared
  // and later calls return here.
  if (!hw->mac.get_link_status) return GORV_OK;
  bool link = false;
  if (const GORV_STATUS status = gorv_phy_has_link_generic(hw, 1, 0, &link); status != GORV_OK)
    return status;
  if (!link) return gorv_config_dsp_after_link_change_T102(hw, false);
  hw->mac.get_link_status = false;
  gorv_check_downshift_generic(hw);
  // With forced speed there is no negotiation result to act on, so the DSP tuning, collision
  // distance and flow control steps are skipped and GORV_ERR_CONFIG is returned.
  if (!hw->mac.autoneg) return GORV_ERR_CONFIG;
  gorv_config_dsp_after_link_change_T102(hw, true);
  gorv_config_collision_dist(hw);
  const GORV_STATUS status = gorv_config_fc_after_link_up_generic(hw);
  if (status != GORV_OK) gorv_debug("%s: Error configuring flow control\n", __func__);
  return status;
}

GORV_STATUS gorv_config_dsp_after_link_change_T102(gorv_hw* hw, bool link_up) {
  gorv_trace_entry(__func__);
  return link_up ? dsp_after_link_up(hw, __func__) : dsp_after_link_down(hw);
}

// Advances the workaround by one step per call, so it depends on being called repeatedly while the
// link is down. dsp_reset_counter holds the position: 0 means idle, and 1 to 10 are the steps
// still to be written. Odd steps write the reset pulse and even steps write 0, which makes five
// pulses in ten calls. The eleventh call writes 0 and goes back to idle, and the call after that
// looks for a partner again.
GORV_STATUS gorv_phq_ttl_workaround_T108(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_dev_spec_T102& dev = spec(hw);
  if (!is_rev_1(hw) || !dev.ttl_workaround) return GORV_OK;
  bool link = false;
  if (const GORV_STATUS status = gorv_phy_has_link_generic(hw, 1, 0, &link); status != GORV_OK)
    return status;
  if (link) {
    // A link that comes up in the middle of a sequence ends it, and the 0 written here makes sure
    // that the DSP is not left in the pulse. With no sequence running there is nothing to write.
    if (dev.dsp_reset_counter == 0) return GORV_OK;
    dev.dsp_reset_counter = 0;
    return gorv_write_phy_reg(hw, GORV_PHQ_DSP_RESET, 0);
  }
  if (dev.dsp_reset_counter == 0) {
    // Pulse the DSP's reset only while a negotiating partner is seen.
    UINT16 expansion = 0;
    if (const GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHY_AUTONEG_EXP, &expansion);
        status != GORV_OK)
      return status;
    if ((expansion & GORV_PHQ_ANEXP_TTL_TRIGGER) == 0) return GORV_OK;
    dev.dsp_reset_counter = 1;
  }
  if (dev.dsp_reset_counter > ttl_counter_max) {
    dev.dsp_reset_counter = 0;
    return gorv_write_phy_reg(hw, GORV_PHQ_DSP_RESET, 0);
  }
  // The counter moves on before the write, so a failed write still uses up its step.
  const UINT16 value = dev.dsp_reset_counter % 2 != 0 ? GORV_PHQ_DSP_RESET_PULSE : 0;
  ++dev.dsp_reset_counter;
  return gorv_write_phy_reg(hw, GORV_PHQ_DSP_RESET, value);
}

GORV_STATUS gorv_set_d3_lplu_state_T102(gorv_hw* hw, bool active) {
  gorv_trace_entry(__func__);
  // The low-power bit in GORV_PHQ_PORT_EXT_CTRL is handled here for second-revision chips; all
  // others use the generic routine.
  if (!is_rev_2(hw)) return gorv_set_d3_lplu_state_generic(hw, active);
  UINT16 value = 0;
  if (const GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHQ_PORT_EXT_CTRL, &value);
      status != GORV_OK)
    return status;
  if (active) {
    // The advertisement must equal one of the listed values exactly. With any other, the request
    // is ignored and still reported as GORV_OK, and no register is written.
    if (std::find(lplu_advertisements.begin(), lplu_advertisements.end(),
                  hw->phy.autoneg_advertised) == lplu_advertisements.end())
      return GORV_OK;
    if (const GORV_STATUS status = gorv_write_phy_reg(hw, GORV_PHQ_PORT_EXT_CTRL, value | GORV_PHQ_D3_LPLU);
        status != GORV_OK)
      return status;
    // Smart speed is switched off whenever the low-power bit has been set; the way back below
    // restores it from the gearlok setting.
    return gorv_modify_phy_reg_pci(hw, GORV_PHQ_PORT_CONFIG, GORV_PHQ_PSCFR_SMART_SPEED, 0);
  }
  if (const GORV_STATUS status =
          gorv_write_phy_reg(hw, GORV_PHQ_PORT_EXT_CTRL, static_cast<UINT16>(value & ~GORV_PHQ_D3_LPLU));
      status != GORV_OK)
    return status;
  // A gearlok setting that is neither on nor off leaves the smart speed bit as it stands.
  if (hw->phy.gearlok == gorv_gearlok_on)
    return gorv_modify_phy_reg_pci(hw, GORV_PHQ_PORT_CONFIG, 0, GORV_PHQ_PSCFR_SMART_SPEED);
  if (hw->phy.gearlok == gorv_gearlok_off)
    return gorv_modify_phy_reg_pci(hw, GORV_PHQ_PORT_CONFIG, GORV_PHQ_PSCFR_SMART_SPEED, 0);
  return GORV_OK;
}

GORV_STATUS gorv_get_link_up_info_T102(gorv_hw* hw, UINT16* speed, UINT16* duplex) {
  gorv_trace_entry(__func__);
  if (const GORV_STATUS status = gorv_get_speed_and_duplex_copper_generic(hw, speed, duplex);
      status != GORV_OK)
    return status;
  // Without a downshift the generic result stands, and the partner registers are not read.
  if (!hw->phy.speed_downgraded) return GORV_OK;
  // After a downshift the MAC's duplex may be wrong: take the partner's.
  UINT16 expansion = 0;
  if (const GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHY_AUTONEG_EXP, &expansion);
      status != GORV_OK)
    return status;
  // A partner that does not negotiate cannot have agreed to full duplex, so half duplex is
  // reported.
  if ((expansion & GORV_PHQ_ANEXP_LP_NWAY_CAPABLE) == 0) {
    *duplex = GORV_HALF_DUPLEX;
    return GORV_OK;
  }
  UINT16 partner = 0;
  if (const GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHY_LP_ABILITY, &partner);
      status != GORV_OK)
    return status;
  // The duplex is lowered only if the partner lacks full duplex at the speed in use: at 100 Mb/s,
  // a partner offering 100 half and 10 full gives half. At 1000 Mb/s the reported duplex is not
  // changed.
  if ((*speed == speed_100 && (partner & GORV_NWAY_AR_100TX_FD_CAPS) == 0) ||
      (*speed == speed_10 && (partner & GORV_NWAY_AR_10T_FD_CAPS) == 0))
    *duplex = GORV_HALF_DUPLEX;
  return GORV_OK;
}

GORV_STATUS gorv_setup_led_T102(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 value = 0;
  if (const GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHQ_PORT_EXT_CTRL, &value);
      status != GORV_OK)
    return status;
  // The whole port control word is saved for gorv_cleanup_led_T102 to write back. Calls must
  // alternate with the clean-up: a second set-up in a row would save the word with the bit already
  // cleared.
  spec(hw).spd_default = value;
  if (const GORV_STATUS status = gorv_write_phy_reg(
          hw, GORV_PHQ_PORT_EXT_CTRL, static_cast<UINT16>(value & ~GORV_PHQ_SPEED_POWER_DOWN));
      status != GORV_OK)
    return status;
  gorv_write_reg(hw, GORV_LEDCTL, hw->mac.ledctl_mode1);
  return GORV_OK;
}

GORV_STATUS gorv_cleanup_led_T102(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Writes the word saved by the last LED set-up or, if there was none, the one that
  // gorv_init_hw_T102 read.
  if (const GORV_STATUS status = gorv_write_phy_reg(hw, GORV_PHQ_PORT_EXT_CTRL, spec(hw).spd_default);
      status != GORV_OK)
    return status;
  gorv_write_reg(hw, GORV_LEDCTL, hw->mac.ledctl_default);
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// MAC.

GORV_STATUS gorv_init_hw_T102(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The identification LED is not needed for traffic, so a failure here is logged and the
  // initialisation goes on.
  if (gorv_id_led_init(hw) != GORV_OK)
    gorv_debug("%s: Error initializing identification LED\n", __func__);
  gorv_dev_spec_T102& dev = spec(hw);
  if (const GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHQ_PORT_EXT_CTRL, &dev.spd_default);
      status != GORV_OK)
    return status;
  const UINT32 pba = gorv_read_reg(hw, GORV_PBA);
  // PBA counts in kilobytes, so the upper part times 1024 is the transmit FIFO's size in bytes.
  // The start comes from the low 16 bits and is kept in the form that the FIFO pointer registers
  // take. The T108 workaround relies on both values, so it must not run before this function.
  dev.tx_fifo_size = (pba >> GORV_PBA_TX_SHIFT) * 1024;
  dev.tx_fifo_start = (pba & 0xFFFF) << GORV_PBA_TX_START_SHIFT;
  gorv_debug("%s: Initializing the IEEE VLAN\n", __func__);
  gorv_clear_vfta(hw);
  gorv_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);
  gorv_zero_mta_pci(hw, __func__, true);
  // A link failure does not end the initialisation: the status is kept, the descriptor control and
  // counters are still set up, and the caller gets the status last. Clearing the counters after
  // the link set-up also removes what it made them count.
  const GORV_STATUS status = gorv_setup_link(hw);
  gorv_set_txdctl_pci(hw);
  gorv_clear_hw_cntrs_T102(hw);
  return status;
}

GORV_STATUS gorv_reset_hw_T102(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_quiesce_pci(hw, __func__);
  // The reset empties the transmit FIFO, so the software position has to start again from 0 with
  // it.
  spec(hw).tx_fifo_head = 0;
  gorv_msec_delay(reset_quiesce_ms);
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  if (is_rev_1(hw)) {
    // First-revision chips have their PHY reset before the MAC. The flush pushes the write out to
    // the device before the delay starts, as PCI writes may be posted. The local ctrl does not get
    // the PHY reset bit, so the global reset below does not repeat it.
    gorv_write_reg(hw, GORV_CTRL, ctrl | GORV_CTRL_PHY_RST);
    gorv_write_flush(hw);
    gorv_msec_delay(reset_phy_ms);
  }
  gorv_debug("%s: Issuing a global reset to T102/T108 MAC\n", __func__);
  // The T102 types receive the global reset through I/O ports and the T108 types through the
  // normal register write.
  if (hw->mac.type == gorv_T102 || hw->mac.type == gorv_T102_rev_2)
    _HwxGorvWriteMacRegPortIo(hw->back, GORV_CTRL, ctrl | GORV_CTRL_RST);
  else
    gorv_write_reg(hw, GORV_CTRL, ctrl | GORV_CTRL_RST);
  gorv_msec_delay(reset_settle_ms);
  gorv_clear_bits(hw, GORV_MANC, GORV_MANC_ARP_EN);
  // Only these chips had their PHY reset above, so only they need the script and the LED bits
  // written again.
  if (is_rev_1(hw)) {
    gorv_phy_init_script_T102(hw);
    set_rev_1_leds(hw);
  }
  gorv_debug("%s: Masking off all interrupts\n", __func__);
  gorv_write_reg(hw, GORV_IMC, 0xFFFFFFFF);
  // The value is not used; reading ICR clears the interrupt causes still pending after the mask.
  gorv_read_reg(hw, GORV_ICR);
  return GORV_OK;
}

void gorv_clear_hw_cntrs_T102(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_clear_hw_cntrs_T101(hw);
}

void gorv_power_down_phy_copper_T102(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_power_down_phy_copper_T101(hw);
}

// ---------------------------------------------------------------------------
// The T108's transmit FIFO.

void gorv_update_tx_fifo_head_T108(gorv_hw* hw, UINT32 length) {
  gorv_trace_entry(__func__);
  // Does nothing on a second-revision T108 or a T102; gorv_fifo_workaround_T108 makes the same
  // test, so the position is kept just where it is used.
  if (hw->mac.type != gorv_T108) return;
  gorv_dev_spec_T102& dev = spec(hw);
  // The packet and its 16-byte FIFO header, in 16-byte units.
  dev.tx_fifo_head += (length + fifo_header_round) & ~15u;
  // The position wraps with the FIFO. A 60-byte packet adds (60 + 31) & ~15 = 80 bytes: 64 for the
  // padded data and 16 for the header.
  if (dev.tx_fifo_head > dev.tx_fifo_size) dev.tx_fifo_head -= dev.tx_fifo_size;
}

// To be asked before a packet is queued, with gorv_update_tx_fifo_head_T108 called for each packet
// that is sent; otherwise the position tested here no longer matches the hardware. GORV_OK means
// that the packet may go. GORV_ERR_FIFO_BUSY means that it must wait and the question be asked
// again.
GORV_STATUS gorv_fifo_workaround_T108(gorv_hw* hw, UINT16 length) {
  gorv_trace_entry(__func__);
  if (hw->mac.type != gorv_T108) return GORV_OK;
  gorv_dev_spec_T102& dev = spec(hw);
  const UINT32 fifo_length = (static_cast<UINT32>(length) + fifo_header_round) & 0xFFF0;
  // Packets of up to 992 bytes pass wherever the position is, since (992 + 31) rounds down to
  // 1008.
  if (fifo_length <= fifo_safe_length) return GORV_OK;
  // A 1514-byte packet takes 1536 bytes. In a FIFO of 10240 bytes the limit is 10240 + 992 =
  // 11232: from position 9680 the sum is 11216 and the packet goes, while from 9696 it is exactly
  // 11232 and the pointers must be reset first.
  if (dev.tx_fifo_head + fifo_length < dev.tx_fifo_size + fifo_wrap_slack) return GORV_OK;
  // The packet would wrap the FIFO: reset its pointers, which only an idle
  // transmit path allows.
  struct pointer_pair {
    UINT32 tail;
    UINT32 head;
  };
  // The transmit path is idle when the descriptor ring and both FIFO pointer pairs have equal tail
  // and head. One unequal pair returns before any register is written, so a refused call changes
  // nothing.
  for (const pointer_pair pair :
       {pointer_pair{GORV_TDT, GORV_TDH}, pointer_pair{GORV_TDFT, GORV_TDFH},
        pointer_pair{GORV_TDFTS, GORV_TDFHS}})
    if (gorv_read_reg(hw, pair.tail) != gorv_read_reg(hw, pair.head)) return GORV_ERR_FIFO_BUSY;
  const UINT32 tctl = gorv_read_reg(hw, GORV_TCTL);
  // The transmitter is stopped while its four FIFO pointers move to the start, and then gets its
  // previous TCTL value back. The software position follows last, so that it agrees with the
  // hardware again.
  gorv_write_reg(hw, GORV_TCTL, tctl & ~GORV_TCTL_EN);
  for (const UINT32 reg : {GORV_TDFT, GORV_TDFH, GORV_TDFTS, GORV_TDFHS})
    gorv_write_reg(hw, reg, dev.tx_fifo_start);
  gorv_write_reg(hw, GORV_TCTL, tctl);
  gorv_write_flush(hw);
  dev.tx_fifo_head = 0;
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Configuration of the workarounds.

bool gorv_ttl_workaround_enabled_T102(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return is_rev_1(hw) && spec(hw).ttl_workaround;
}

void gorv_set_ttl_workaround_state_T102(gorv_hw* hw, bool state) {
  gorv_trace_entry(__func__);
  // The request is dropped without a message on chips that are not of the first revision, and
  // gorv_ttl_workaround_enabled_T102 then reports false.
  if (is_rev_1(hw)) spec(hw).ttl_workaround = state;
}

void gorv_set_dsp_config_T102(gorv_hw* hw, gorv_dsp_config value) {
  gorv_trace_entry(__func__);
  if (phq_only(hw, __func__)) spec(hw).dsp_config = value;
}

void gorv_get_dsp_config_T102(gorv_hw* hw, UINT32* value) {
  gorv_trace_entry(__func__);
  // On another PHY *value is not written, so the caller must set it beforehand if it is going to
  // read it regardless.
  if (phq_only(hw, __func__)) *value = spec(hw).dsp_config;
}

void gorv_set_ffe_config_T102(gorv_hw* hw, gorv_ffe_config value) {
  gorv_trace_entry(__func__);
  if (phq_only(hw, __func__)) spec(hw).ffe_config = value;
}

void gorv_get_ffe_config_T102(gorv_hw* hw, UINT32* value) {
  gorv_trace_entry(__func__);
  if (phq_only(hw, __func__)) *value = spec(hw).ffe_config;
}

void gorv_init_script_state_T102(gorv_hw* hw, bool state) {
  gorv_trace_entry(__func__);
  // Stores the choice only; the script itself runs at the next PHY reset, or at the next
  // gorv_reset_hw_T102 on first-revision chips.
  if (hw->phy.type == gorv_phy_phq)
    spec(hw).phy_init_script = state;
  else
    gorv_debug("%s: Initialization script not necessary.\n", __func__);
}
