/*
 * Programs the MAC of a network port through its registers: flow control, link checks, receive
 * addresses and filters, LEDs, bus details, the SWSM semaphore and the adaptive transmit throttle.
 * State lives in gorv_hw, where one step leaves what a later one needs: a commit stores mac.txcw,
 * which the link checks write back, and LED initialisation stores the patterns that the LED
 * functions write. Link setup turns the requested flow-control mode into the current one, and once
 * the link is up the advertisements of both ends may replace it before it is forced into CTRL. The
 * small tables at the top are indexed directly by mode, code or register field, so their order
 * must match those values. Failures come back as a GORV_STATUS, mostly with a debug line naming
 * the function.
 */
#include "module0/gorv_mac.h"

#include <algorithm>
#include <array>
#include <bit>

#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_phy.h"

namespace {

// The SWSM semaphore's polls: one try more than the NVM has words, so a port
// without an NVM size tries once.
UINT32 swsm_tries(const gorv_hw* hw) { return static_cast<UINT32>(hw->nvm.word_size) + 1; }

// Runs a status slot of a table; an empty one answers the empty-slot status.
template <typename... A>
GORV_STATUS run_slot(GORV_STATUS (*slot)(gorv_hw*, A...), gorv_hw* hw, A... args) {
  // An operation that a device left empty thus surfaces as a configuration error instead of a call
  // through null.
  return slot != nullptr ? slot(hw, args...) : GORV_ERR_CONFIG;
}

// ---------------------------------------------------------------------------
// Flow control.

// The mode that bits 13:12 of the NVM's flow-control word give.
constexpr std::array<gorv_fc_mode, 4> nvm_fc_modes = {gorv_fc_none, gorv_fc_full,
                                                       gorv_fc_tx_pause, gorv_fc_full};

// What each mode writes: the auto-negotiation word of a fibre or SerDes link
// and the flow-control enables of CTRL.
struct fc_mode_bits {
  // Written whole to TXCW and kept in mac.txcw for the later link checks.
  UINT32 txcw;
  // Only the two pause enables; gorv_force_mac_fc_generic merges them into the rest of CTRL.
  UINT32 ctrl;
};
// Indexed by gorv_fc_mode, so the rows must stay in the order none, rx, tx, full. Rx and full
// advertise the same two pause bits, because the pair has no coding for receive only; the CTRL
// column is what tells them apart.
constexpr std::array<fc_mode_bits, 4> fc_modes = {{
    {GORV_TXCW_ANE | GORV_TXCW_FD, 0},                                            // none
    {GORV_TXCW_ANE | GORV_TXCW_FD | GORV_TXCW_PAUSE | GORV_TXCW_ASM_DIR, GORV_CTRL_RFCE},  // rx
    {GORV_TXCW_ANE | GORV_TXCW_FD | GORV_TXCW_ASM_DIR, GORV_CTRL_TFCE},           // tx
    {GORV_TXCW_ANE | GORV_TXCW_FD | GORV_TXCW_PAUSE | GORV_TXCW_ASM_DIR,
     GORV_CTRL_RFCE | GORV_CTRL_TFCE},  // full
}};

// The row of a mode; null (with the message) for one that is not a mode.
const fc_mode_bits* fc_mode_row(gorv_fc_mode mode, const CHAR* function) {
  // A value past the table, such as a mode not yet resolved to one of the four, gets no row, and
  // callers must test for null before they touch a register.
  if (mode < fc_modes.size()) return &fc_modes[mode];
  gorv_debug("%s: Flow control param set incorrectly\n", function);
  return nullptr;
}

// Same order as fc_modes. Each string takes the calling function's name as its one argument.
constexpr std::array<const CHAR*, 4> fc_resolved_messages = {
    "%s: Flow Control = NONE.\n", "%s: Flow Control = Rx PAUSE frames only.\n",
    "%s: Flow Control = Tx PAUSE frames only.\n", "%s: Flow Control = FULL.\n"};

// The mode both ends' advertisements agree on, given where each word has its
// pause and asymmetric-pause bits.
gorv_fc_mode resolve_fc(const gorv_hw* hw, UINT32 local, UINT32 partner, UINT32 pause,
                        UINT32 asm_dir, const CHAR* function) {
  // Asks for all the given bits, not just one of them; that matters where pause and asm_dir are
  // passed together.
  const auto has = [](UINT32 word, UINT32 bits) { return (word & bits) == bits; };
  gorv_fc_mode mode = gorv_fc_none;
  // Local pause is advertised for both rx and full, so when both ends offer it the requested mode
  // decides. Example for the next branch: a local word with asm_dir alone against a partner with
  // both bits gives tx pause. The mirror image, both bits here and asm_dir alone there, gives rx
  // pause. Every other pairing stays at none.
  if (has(local, pause) && has(partner, pause))
    mode = hw->fc.requested_mode == gorv_fc_full ? gorv_fc_full : gorv_fc_rx_pause;
  else if (!has(local, pause) && has(local, asm_dir) && has(partner, pause | asm_dir))
    mode = gorv_fc_tx_pause;
  else if (has(local, pause | asm_dir) && !has(partner, pause) && has(partner, asm_dir))
    mode = gorv_fc_rx_pause;
  // The index is in range because only the four real modes are assigned above.
  gorv_debug(fc_resolved_messages[mode], function);
  return mode;
}

// Forces the current mode into CTRL, saying so when that fails.
GORV_STATUS force_fc_or_say(gorv_hw* hw, const CHAR* function) {
  const GORV_STATUS status = gorv_force_mac_fc_generic(hw);
  if (status != GORV_OK) gorv_debug("%s: Error forcing flow control settings\n", function);
  return status;
}

// Copper: the PHY's advertisement and its partner's, once auto-negotiation
// has completed, and half duplex allows no pause.
GORV_STATUS fc_after_copper_autoneg(gorv_hw* hw, const CHAR* function) {
  UINT16 status = 0;
  // The first read clears the latched bits.
  for (int read = 0; read < 2; ++read)
    if (const GORV_STATUS result = gorv_read_phy_reg(hw, GORV_PHY_STATUS, &status);
        result != GORV_OK)
      return result;
  // Not an error: the function returns GORV_OK and leaves current_mode and CTRL as the caller had
  // them.
  if ((status & GORV_PHY_STATUS_AUTONEG_COMPLETE) == 0) {
    gorv_debug("%s: Copper PHY and Auto Neg has not completed.\n", function);
    return GORV_OK;
  }
  UINT16 local = 0;
  UINT16 partner = 0;
  if (const GORV_STATUS result = gorv_read_phy_reg(hw, GORV_PHY_AUTONEG_ADV, &local);
      result != GORV_OK)
    return result;
  if (const GORV_STATUS result = gorv_read_phy_reg(hw, GORV_PHY_LP_ABILITY, &partner);
      result != GORV_OK)
    return result;
  // One pair of masks serves both words, since the advertisement and the partner's ability carry
  // the pause bits in the same positions.
  hw->fc.current_mode = resolve_fc(hw, local, partner, GORV_PHY_NWAY_PAUSE,
                                   GORV_PHY_NWAY_ASM_DIR, function);
  UINT16 speed = 0;
  UINT16 duplex = 0;
  if (const GORV_STATUS result = gorv_get_speed_and_duplex(hw, &speed, &duplex);
      result != GORV_OK) {
    gorv_debug("%s: Error getting link speed and duplex\n", function);
    return result;
  }
  // Must follow resolve_fc, whose answer it overrides, and precede the write to CTRL. Pause frames
  // are defined for full duplex only.
  if (duplex == GORV_HALF_DUPLEX) hw->fc.current_mode = gorv_fc_none;
  return force_fc_or_say(hw, function);
}

// Internal SerDes: the PCS's advertisement and its partner's.
GORV_STATUS fc_after_pcs_autoneg(gorv_hw* hw, const CHAR* function) {
  // As with copper, an unfinished negotiation counts as success and changes nothing.
  if ((gorv_read_reg(hw, GORV_PCS_LSTAT) & GORV_PCS_LSTS_AN_COMPLETE) == 0) {
    gorv_debug("%s: PCS Auto Neg has not completed.\n", function);
    return GORV_OK;
  }
  const UINT32 local = gorv_read_reg(hw, GORV_PCS_ANADV);
  const UINT32 partner = gorv_read_reg(hw, GORV_PCS_LPAB);
  hw->fc.current_mode = resolve_fc(hw, local, partner, GORV_PCS_ANADV_PAUSE,
                                   GORV_PCS_ANADV_ASM_DIR, function);
  // The resolved mode is applied by software, so the PCS is set to forced flow control before the
  // enables go into CTRL.
  gorv_set_bits(hw, GORV_PCS_LCTL, GORV_PCS_LCTL_FORCE_FCTRL);
  return force_fc_or_say(hw, function);
}

// Flow control once a link is up, saying so when that fails.
GORV_STATUS fc_after_link_or_say(gorv_hw* hw, const CHAR* function) {
  const GORV_STATUS status = gorv_config_fc_after_link_up_generic(hw);
  if (status != GORV_OK) gorv_debug("%s: Error configuring flow control\n", function);
  return status;
}

// ---------------------------------------------------------------------------
// Fibre and SerDes links.

// What a fibre or SerDes link check starts from.
struct serdes_state {
  // The transitions write this snapshot back with bits changed, so CTRL must not be altered
  // between reading it and calling serdes_transitions.
  UINT32 ctrl;
  UINT32 status;
  UINT32 rxcw;
};

// Both transitions and the caller's force test judge this one set of values, so they cannot
// disagree about the link within a check.
serdes_state read_serdes_state(const gorv_hw* hw) {
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  const UINT32 status = gorv_read_reg(hw, GORV_STATUS_REG);
  return {ctrl, status, gorv_read_reg(hw, GORV_RXCW)};
}

// The link check's two transitions: after one check of grace, a link that
// the caller's test says must be forced has auto-negotiation switched off
// and the link forced up; a forced link whose partner sends configuration
// words (/C/) again goes back to auto-negotiation. True in *applied when
// either transition ran.
GORV_STATUS serdes_transitions(gorv_hw* hw, const serdes_state& state, bool force, bool* applied,
                               const CHAR* function) {
  *applied = false;
  if (force) {
    // The first check that wants forcing only records the failure; the second one acts.
    // gorv_poll_fiber_serdes_link_generic sets the flag itself beforehand, so a check that it
    // starts skips this grace.
    if (!hw->mac.autoneg_failed) {
      hw->mac.autoneg_failed = true;
      return GORV_OK;
    }
    *applied = true;
    gorv_debug("%s: NOT Rx'ing /C/, disable AutoNeg and force link.\n", function);
    // mac.txcw itself keeps its ANE bit, which is what lets the other transition restore
    // auto-negotiation later.
    gorv_write_reg(hw, GORV_TXCW, hw->mac.txcw & ~GORV_TXCW_ANE);
    gorv_write_reg(hw, GORV_CTRL, state.ctrl | GORV_CTRL_SLU | GORV_CTRL_FD);
    // With autoneg_failed set, a fibre or SerDes port has its current mode forced into CTRL there,
    // as no negotiation supplied one.
    return fc_after_link_or_say(hw, function);
  }
  // SLU in CTRL marks a link that was forced up; a set C bit in RXCW means the partner is
  // negotiating again.
  if ((state.ctrl & GORV_CTRL_SLU) != 0 && (state.rxcw & GORV_RXCW_C) != 0) {
    *applied = true;
    gorv_debug("%s: Rx'ing /C/, enable AutoNeg and stop forcing link.\n", function);
    // Auto-negotiation is put back into TXCW before the forced link is let go in CTRL.
    gorv_write_reg(hw, GORV_TXCW, hw->mac.txcw);
    gorv_write_reg(hw, GORV_CTRL, state.ctrl & ~GORV_CTRL_SLU);
    // Final for the fibre check. The SerDes check judges the link again straight afterwards when
    // TXCW has ANE set, and may turn this back to false.
    hw->mac.serdes_has_link = true;
  }
  return GORV_OK;
}

// A SerDes link's state, read from RXCW after the receiver settles.
UINT32 settled_rxcw(const gorv_hw* hw) {
  // The wait lets the synchronisation and invalid-word bits reflect the present signal before they
  // are read.
  gorv_usec_delay(10);
  return gorv_read_reg(hw, GORV_RXCW);
}

// A forced SerDes link: up while the receiver is synchronised without
// invalid code words.
void check_forced_serdes(gorv_hw* hw, const CHAR* function) {
  // There are three outcomes. No synchronisation means down and a synchronised receiver without
  // invalid words means up, but synchronisation with the IV bit set decides nothing and
  // serdes_has_link keeps its earlier value.
  const UINT32 rxcw = settled_rxcw(hw);
  if ((rxcw & GORV_RXCW_SYNCH) == 0) {
    hw->mac.serdes_has_link = false;
    gorv_debug("%s: SERDES: Link down - force failed.\n", function);
  } else if ((rxcw & GORV_RXCW_IV) == 0) {
    hw->mac.serdes_has_link = true;
    gorv_debug("%s: SERDES: Link up - forced.\n", function);
  }
}

// An auto-negotiating SerDes link: up when STATUS says so and the receiver
// is synchronised without invalid code words.
void check_autoneg_serdes(gorv_hw* hw, const CHAR* function) {
  // Stays null while nothing speaks against the link, so it serves as both the verdict and the
  // message.
  const CHAR* down = nullptr;
  // STATUS is read afresh rather than taken from serdes_state, because a transition may just have
  // rewritten TXCW and CTRL.
  if ((gorv_read_reg(hw, GORV_STATUS_REG) & GORV_STATUS_LU) == 0) {
    down = "%s: SERDES: Link down - autoneg failed\n";
  } else {
    const UINT32 rxcw = settled_rxcw(hw);
    if ((rxcw & GORV_RXCW_SYNCH) == 0)
      down = "%s: SERDES: Link down - no sync.\n";
    else if ((rxcw & GORV_RXCW_IV) != 0)
      down = "%s: SERDES: Link down - invalid codewords detected in autoneg.\n";
  }
  hw->mac.serdes_has_link = down == nullptr;
  gorv_debug(down != nullptr ? down : "%s: SERDES: Link up - autoneg completed successfully.\n",
             function);
}

// The MDI settings that need no auto-negotiation: MDI and MDI-X forced.
constexpr UINT8 mdi_forced = 1;
constexpr UINT8 mdix_forced = 2;

// ---------------------------------------------------------------------------
// Receive addresses.

// A receive address's registers: 16 pairs from RAL, the rest in a second
// bank; each a register array of pairs, low then high.
struct rar_registers {
  UINT32 low;
  UINT32 high;
  // Counts registers, not pairs: low and high alternate, so each entry advances it by two.
  UINT32 index;
};
rar_registers rar_of(UINT32 entry) {
  // Entry 3 gives index 6 in the first bank. With 16 pairs there, entry 16 gives index 0 and entry
  // 17 index 2 in the second bank. The same index serves low and high, as each array starts at its
  // own base.
  if (entry < GORV_RAR_FIRST_BANK) return {GORV_RAL, GORV_RAH, 2 * entry};
  return {GORV_RAL_EXT, GORV_RAH_EXT, 2 * (entry - GORV_RAR_FIRST_BANK)};
}

// ---------------------------------------------------------------------------
// LEDs.

// The LED word where the NVM has none.
constexpr UINT16 id_led_default = 0x8911;

// What an identification LED code does to its LED in the identify-off
// pattern (ledctl_mode1) and the identify-on pattern (ledctl_mode2).
enum class led_action : UINT8 { keep, on, off };
// Both actions are applied to the same starting LEDCTL value, so keep means the LED behaves as it
// did before identification.
struct led_code {
  led_action mode1;
  led_action mode2;
};
// Indexed by a four-bit code from the LED word; all 16 values have a row, so a masked code needs
// no range check.
constexpr std::array<led_code, 16> led_codes = {{
    {led_action::keep, led_action::keep},  // 0
    {led_action::keep, led_action::keep},  // 1
    {led_action::keep, led_action::on},    // 2
    {led_action::keep, led_action::off},   // 3
    {led_action::on, led_action::keep},    // 4
    {led_action::on, led_action::on},      // 5
    {led_action::on, led_action::off},     // 6
    {led_action::off, led_action::keep},   // 7
    {led_action::off, led_action::on},     // 8
    {led_action::off, led_action::off},    // 9
    {led_action::keep, led_action::keep},  // 10-15
    {led_action::keep, led_action::keep},
    {led_action::keep, led_action::keep},
    {led_action::keep, led_action::keep},
    {led_action::keep, led_action::keep},
    {led_action::keep, led_action::keep},
}};

// Bit position of an LED's field; the fields are of equal width, with LED 0 lowest.
constexpr UINT32 led_field_shift(UINT32 led) { return GORV_LEDCTL_FIELD_BITS * led; }

// The LED word with LED led's whole field set for the action.
UINT32 apply_led(UINT32 ledctl, UINT32 led, led_action action) {
  if (action == led_action::keep) return ledctl;
  const UINT32 mode = action == led_action::on ? GORV_LEDCTL_MODE_LED_ON : GORV_LEDCTL_MODE_LED_OFF;
  const UINT32 shift = led_field_shift(led);
  // The old field is cleared first so that no bits of its former mode mix with the new one. The
  // shift binds tighter than the OR.
  return (ledctl & ~(GORV_LEDCTL_FIELD_MASK << shift)) | mode << shift;
}

// ---------------------------------------------------------------------------
// Bus.

// PCI-X bus speed by STATUS bits 15:14.
constexpr std::array<gorv_bus_speed, 4> pcix_speeds = {gorv_bus_speed_66, gorv_bus_speed_100,
                                                       gorv_bus_speed_133,
                                                       gorv_bus_speed_reserved};

// Without the operation, bus.func keeps whatever value it had.
void run_set_lan_id(gorv_hw* hw) {
  if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
}

// The result becomes bus.func, which selects the port's own NVM words for flow control and the
// alternate address.
UINT16 status_function(const gorv_hw* hw) {
  return static_cast<UINT16>((gorv_read_reg(hw, GORV_STATUS_REG) & GORV_STATUS_FUNC_MASK) >>
                             GORV_STATUS_FUNC_SHIFT);
}

// ---------------------------------------------------------------------------
// Adaptive IFS: the throttle's range and step, the packets to collisions
// ratio above which it throttles, and the packets an interval needs before
// it changes anything.
constexpr UINT16 ifs_min = 40;
// With the start and step given here the throttle climbs 40, 50, 60, 70, 80 and then stays at 80.
constexpr UINT16 ifs_max = 80;
constexpr UINT16 ifs_step = 10;
// Throttling needs fewer than four packets sent per collision.
constexpr UINT16 ifs_ratio = 4;
// The interval must exceed this: exactly 1000 packets still counts as too few to raise the
// throttle.
constexpr UINT32 ifs_min_packets = 1000;

// Whether the port throttles adaptively; says so when it does not.
bool adaptive_ifs_on(const gorv_hw* hw, const CHAR* function) {
  if (!hw->mac.adaptive_ifs) gorv_debug("%s: Not in Adaptive IFS mode!\n", function);
  return hw->mac.adaptive_ifs;
}

}  // namespace

// ---------------------------------------------------------------------------
// Flow control.

GORV_STATUS gorv_set_default_fc_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 offset = GORV_NVM_INIT_CONTROL2_REG;
  // Function 0 uses the base word. The others have their own sections further on: function 1 lies
  // two section lengths after the base word, function 2 three.
  if (hw->mac.type == gorv_t124 && hw->bus.func != 0)
    offset = static_cast<UINT16>(offset + GORV_NVM_PORT_SECTION_WORDS * (1 + hw->bus.func));
  UINT16 word = 0;
  const GORV_STATUS status = gorv_read_nvm(hw, offset, 1, &word);
  if (status != GORV_OK) {
    // The error is still returned, so the current link setup stops. The mode is no longer the
    // default marker, though, so a later gorv_setup_link_generic skips the NVM and goes on with
    // full.
    hw->fc.requested_mode = gorv_fc_full;
    return status;
  }
  // The mask leaves two bits, so the index stays within the four entries. A word of 0x2000 gives
  // index 2, tx pause; 1 and 3 both mean full.
  hw->fc.requested_mode =
      nvm_fc_modes[(word & GORV_NVM_WORD0F_PAUSE_MASK) >> GORV_NVM_WORD0F_PAUSE_SHIFT];
  return GORV_OK;
}

// Settles the flow-control mode first, then brings up the physical interface, then loads the pause
// registers and watermarks. Any failure on the way returns at once and leaves the later registers
// unwritten.
GORV_STATUS gorv_setup_link_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // A blocked PHY reset counts as success: the link is left as it stands and nothing below runs.
  if (hw->phy.ops.check_reset_block != nullptr && hw->phy.ops.check_reset_block(hw) != GORV_OK)
    return GORV_OK;
  if (hw->fc.requested_mode == gorv_fc_default)
    if (const GORV_STATUS status = gorv_set_default_fc_generic(hw); status != GORV_OK)
      return status;
  // requested_mode is kept apart because negotiation may narrow current_mode; the next setup
  // starts again from the request. This must precede the interface setup, since
  // gorv_commit_fc_settings_generic reads current_mode.
  hw->fc.current_mode = hw->fc.requested_mode;
  gorv_debug("%s: After fix-ups FlowControl is now = %x\n", __func__, hw->fc.current_mode);
  if (const GORV_STATUS status = run_slot(hw->mac.ops.setup_physical_interface, hw);
      status != GORV_OK)
    return status;
  gorv_debug("%s: Initializing the Flow Control address, type and timer regs\n", __func__);
  // Written whatever the mode is, even none, so the address, type and pause time are in place if
  // pause frames are enabled later.
  gorv_write_reg(hw, GORV_FCT, GORV_FLOW_CONTROL_TYPE);
  gorv_write_reg(hw, GORV_FCAH, GORV_FLOW_CONTROL_ADDRESS_HIGH);
  gorv_write_reg(hw, GORV_FCAL, GORV_FLOW_CONTROL_ADDRESS_LOW);
  gorv_write_reg(hw, GORV_FCTTV, hw->fc.pause_time);
  return gorv_set_fc_watermarks_generic(hw);
}

// Follows current_mode as it is at the time of the call, so a later change of mode needs another
// call to take effect here.
GORV_STATUS gorv_set_fc_watermarks_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT32 low = 0;
  UINT32 high = 0;
  // The thresholds matter only where the port itself sends pause frames. For none and rx both
  // registers are written as zero.
  if (hw->fc.current_mode == gorv_fc_tx_pause || hw->fc.current_mode == gorv_fc_full) {
    // The XON enable shares a register with the low threshold, so it is merged in before the
    // single write.
    low = hw->fc.low_water | (hw->fc.send_xon ? GORV_FCRTL_XONE : 0);
    high = hw->fc.high_water;
  }
  gorv_write_reg(hw, GORV_FCRTL, low);
  gorv_write_reg(hw, GORV_FCRTH, high);
  return GORV_OK;
}

GORV_STATUS gorv_commit_fc_settings_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const fc_mode_bits* row = fc_mode_row(hw->fc.current_mode, __func__);
  // An invalid mode is refused before anything is written, so TXCW and mac.txcw stay in step.
  if (row == nullptr) return GORV_ERR_CONFIG;
  gorv_write_reg(hw, GORV_TXCW, row->txcw);
  // serdes_transitions derives both of its TXCW values from this copy, so a link check relies on a
  // commit having run before it.
  hw->mac.txcw = row->txcw;
  return GORV_OK;
}

GORV_STATUS gorv_force_mac_fc_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_debug("%s: hw->fc.current_mode = %u\n", __func__, hw->fc.current_mode);
  const fc_mode_bits* row = fc_mode_row(hw->fc.current_mode, __func__);
  if (row == nullptr) return GORV_ERR_CONFIG;
  // Both enables are cleared first; otherwise going from full to rx would leave the transmit
  // enable set.
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL) & ~(GORV_CTRL_RFCE | GORV_CTRL_TFCE);
  gorv_write_reg(hw, GORV_CTRL, ctrl | row->ctrl);
  return GORV_OK;
}

// Works in two stages: the present mode is forced where no negotiation result is needed first,
// then, with auto-negotiation on, copper and internal SerDes replace it by what both ends agreed
// on.
GORV_STATUS gorv_config_fc_after_link_up_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const gorv_media_type media = hw->phy.media_type;
  const bool serdes =
      media == gorv_media_type_fiber || media == gorv_media_type_internal_serdes;
  // A fibre or SerDes link whose negotiation failed has no partner word to go by, so the present
  // mode is forced. Copper is forced too, and the resolved mode may overwrite that below.
  if ((hw->mac.autoneg_failed && serdes) ||
      (!hw->mac.autoneg_failed && media == gorv_media_type_copper))
    if (const GORV_STATUS status = force_fc_or_say(hw, __func__); status != GORV_OK)
      return status;
  // With speed and duplex forced there are no advertisements to compare, so the mode forced above
  // stands.
  if (!hw->mac.autoneg) return GORV_OK;
  if (media == gorv_media_type_copper) return fc_after_copper_autoneg(hw, __func__);
  if (media == gorv_media_type_internal_serdes) return fc_after_pcs_autoneg(hw, __func__);
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Link.

GORV_STATUS gorv_check_for_copper_link_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The flag means the link still has to be looked at. It stays set while there is no link, so
  // each call asks the PHY again, and is cleared once a link is seen.
  if (!hw->mac.get_link_status) return GORV_OK;
  bool link = false;
  // One try with no delay, so a periodic caller does not wait here for a link.
  if (const GORV_STATUS status = gorv_phy_has_link_generic(hw, 1, 0, &link); status != GORV_OK)
    return status;
  if (!link) return GORV_OK;
  hw->mac.get_link_status = false;
  // Done right after the link is found; its status is not passed on, so a failed check does not
  // stop the setup.
  gorv_check_downshift_generic(hw);
  // A forced speed ends here with an error status although the link is up and get_link_status is
  // already cleared; collision distance and flow control are left alone.
  if (!hw->mac.autoneg) return GORV_ERR_CONFIG;
  // The negotiated speed and duplex may differ from the earlier ones, so the distance is set again
  // before flow control.
  gorv_config_collision_dist(hw);
  return fc_after_link_or_say(hw, __func__);
}

GORV_STATUS gorv_check_for_fiber_link_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const serdes_state state = read_serdes_state(hw);
  // All three must hold: a signal on software pin 1, no link in STATUS and no configuration words
  // from the partner. Without a signal, forcing the link up would be pointless.
  const bool force = (state.ctrl & GORV_CTRL_SWDPIN1) != 0 &&
                     (state.status & GORV_STATUS_LU) == 0 && (state.rxcw & GORV_RXCW_C) == 0;
  bool applied = false;
  return serdes_transitions(hw, state, force, &applied, __func__);
}

GORV_STATUS gorv_check_for_serdes_link_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const serdes_state state = read_serdes_state(hw);
  // Unlike the fibre check, this one does not look at the signal pin.
  const bool force = (state.status & GORV_STATUS_LU) == 0 && (state.rxcw & GORV_RXCW_C) == 0;
  bool applied = false;
  if (const GORV_STATUS status = serdes_transitions(hw, state, force, &applied, __func__);
      status != GORV_OK)
    return status;
  // TXCW is read again because a transition may have switched ANE. A link forced in this very call
  // is judged by neither test; the next call sees whether it holds synchronisation.
  if ((gorv_read_reg(hw, GORV_TXCW) & GORV_TXCW_ANE) != 0)
    check_autoneg_serdes(hw, __func__);
  else if (!applied)
    check_forced_serdes(hw, __func__);
  return GORV_OK;
}

// Commits the advertisement before it takes the link out of reset, so that negotiation starts with
// the right pause bits.
GORV_STATUS gorv_setup_fiber_serdes_link_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  gorv_config_collision_dist(hw);
  if (const GORV_STATUS status = gorv_commit_fc_settings_generic(hw); status != GORV_OK)
    return status;
  gorv_debug("%s: Auto-negotiation enabled\n", __func__);
  // Clearing LRST releases the link; the flush and the millisecond make sure the device has seen
  // it before its signal pin is read.
  gorv_write_reg(hw, GORV_CTRL, ctrl & ~GORV_CTRL_LRST);
  gorv_write_flush(hw);
  gorv_msec_delay(1);
  // Internal SerDes goes straight to polling. Other media without a signal return success without
  // polling, so that an unplugged fibre does not cost the full wait.
  if (hw->phy.media_type != gorv_media_type_internal_serdes &&
      (gorv_read_reg(hw, GORV_CTRL) & GORV_CTRL_SWDPIN1) == 0) {
    gorv_debug("%s: No signal detected\n", __func__);
    return GORV_OK;
  }
  return gorv_poll_fiber_serdes_link_generic(hw);
}

// Waits for a negotiated link and falls back to one link check, which may force it. No link at the
// end is not an error; only a failing check is.
GORV_STATUS gorv_poll_fiber_serdes_link_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Fifty reads with 10 ms before each, so about half a second at most.
  const gorv_poll link_up = {GORV_STATUS_REG, GORV_STATUS_LU, GORV_STATUS_LU, 50, gorv_msec(10),
                             gorv_poll_order::kWaitThenRead};
  if (gorv_poll_reg(hw, link_up)) {
    hw->mac.autoneg_failed = false;
    gorv_debug("%s: Valid Link Found\n", __func__);
    return GORV_OK;
  }
  gorv_debug("%s: Never got a valid link from auto-neg!!!\n", __func__);
  // Set before the check so that serdes_transitions can force the link at once instead of using
  // its call of grace.
  hw->mac.autoneg_failed = true;
  if (const GORV_STATUS status = gorv_check_for_link(hw); status != GORV_OK) {
    gorv_debug("%s: Error while checking for link\n", __func__);
    return status;
  }
  // Cleared again so that later checks start with their grace intact.
  hw->mac.autoneg_failed = false;
  return GORV_OK;
}

GORV_STATUS gorv_get_speed_and_duplex_copper_generic(gorv_hw* hw, UINT16* speed, UINT16* duplex) {
  gorv_trace_entry(__func__);
  const UINT32 status = gorv_read_reg(hw, GORV_STATUS_REG);
  // The faster bit is tested first, so it wins if both are set; with neither set the speed is
  // taken as 10.
  if ((status & GORV_STATUS_SPEED_1000) != 0) {
    *speed = 1000;
    gorv_debug("%s: 1000 Mbs, ", __func__);
  } else if ((status & GORV_STATUS_SPEED_100) != 0) {
    *speed = 100;
    gorv_debug("%s: 100 Mbs, ", __func__);
  } else {
    *speed = 10;
    gorv_debug("%s: 10 Mbs, ", __func__);
  }
  const bool full = (status & GORV_STATUS_FD) != 0;
  *duplex = full ? GORV_FULL_DUPLEX : GORV_HALF_DUPLEX;
  gorv_debug(full ? "%s: Full Duplex\n" : "%s: Half Duplex\n", __func__);
  return GORV_OK;
}

// These links run at one speed and duplex, so no register is read and the answer says nothing
// about whether the link is up.
GORV_STATUS gorv_get_speed_and_duplex_fiber_serdes_generic(gorv_hw*, UINT16* speed,
                                                           UINT16* duplex) {
  gorv_trace_entry(__func__);
  *speed = 1000;
  *duplex = GORV_FULL_DUPLEX;
  return GORV_OK;
}

void gorv_config_collision_dist_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Only the collision-distance field is replaced; the transmitter's other settings in TCTL must
  // survive.
  const UINT32 tctl = gorv_read_reg(hw, GORV_TCTL) & ~GORV_TCTL_COLD_MASK;
  gorv_write_reg(hw, GORV_TCTL, tctl | GORV_COLLISION_DISTANCE << GORV_TCTL_COLD_SHIFT);
  gorv_write_flush(hw);
}

GORV_STATUS gorv_validate_mdi_setting_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Automatic crossover depends on auto-negotiation, so with that off only the two forced settings
  // pass.
  if (hw->mac.autoneg || hw->phy.mdix == mdi_forced || hw->phy.mdix == mdix_forced)
    return GORV_OK;
  gorv_debug("%s: Invalid MDI setting detected\n", __func__);
  // The setting is corrected even though this call fails, so a repeated call succeeds with MDI
  // forced.
  hw->phy.mdix = mdi_forced;
  return GORV_ERR_CONFIG;
}

// For devices that take any crossover setting, even with auto-negotiation off.
GORV_STATUS gorv_validate_mdi_setting_crossover_generic(gorv_hw*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Addresses and filters.

GORV_STATUS gorv_rar_set_generic(gorv_hw* hw, UINT8* addr, UINT32 index) {
  gorv_trace_entry(__func__);
  // The address is packed with its first byte lowest. 02:00:00:00:00:01 gives low 0x00000002 and
  // high 0x0100 before the valid bit is added.
  const UINT32 low = static_cast<UINT32>(addr[0]) | static_cast<UINT32>(addr[1]) << 8 |
                     static_cast<UINT32>(addr[2]) << 16 | static_cast<UINT32>(addr[3]) << 24;
  UINT32 high = static_cast<UINT32>(addr[4]) | static_cast<UINT32>(addr[5]) << 8;
  // An all-zero address leaves the entry without its valid bit, which is how
  // gorv_init_rx_addrs_generic empties entries.
  if (low != 0 || high != 0) high |= GORV_RAH_AV;
  const rar_registers rar = rar_of(index);
  // The low half is flushed out before the high half follows, so the valid bit reaches the device
  // last.
  gorv_write_reg_array(hw, rar.low, rar.index, low);
  gorv_write_flush(hw);
  gorv_write_reg_array(hw, rar.high, rar.index, high);
  gorv_write_flush(hw);
  return GORV_OK;
}

void gorv_init_rx_addrs_generic(gorv_hw* hw, UINT16 count) {
  gorv_trace_entry(__func__);
  gorv_debug("%s: Programming MAC Address into RAR[0]\n", __func__);
  gorv_rar_set(hw, hw->mac.addr, 0);
  gorv_debug("%s: Clearing RAR[1-%u]\n", __func__, count - 1u);
  UINT8 zero[6] = {};
  // count includes entry 0, so a port with 16 entries clears 1 to 15.
  for (UINT32 index = 1; index < count; ++index) gorv_rar_set(hw, zero, index);
}

GORV_STATUS gorv_check_alt_mac_addr_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 word = 0;
  if (const GORV_STATUS status = gorv_read_nvm(hw, GORV_NVM_COMPAT, 1, &word); status != GORV_OK)
    return status;
  const gorv_mac_type type = hw->mac.type;
  // The range test depends on the order of the gorv_mac_type values; a type inserted between these
  // two would be included.
  if (type < gorv_T111 || type > gorv_T122 || type == gorv_T113) return GORV_OK;
  UINT16 pointer = 0;
  if (const GORV_STATUS status = gorv_read_nvm(hw, GORV_NVM_ALT_MAC_ADDR_PTR, 1, &pointer);
      status != GORV_OK) {
    gorv_debug("%s: NVM Read Error\n", __func__);
    return status;
  }
  // Both values mean that the NVM holds no alternate address, which is not an error.
  if (pointer == 0 || pointer == GORV_NVM_NO_POINTER) return GORV_OK;
  UINT16 words[3] = {};
  // Each function has three words in a row, so function 1 starts at pointer + 3.
  const auto offset = static_cast<UINT16>(pointer + 3 * hw->bus.func);
  if (const GORV_STATUS status = gorv_read_nvm(hw, offset, 3, words); status != GORV_OK) {
    gorv_debug("%s: NVM Read Error\n", __func__);
    return status;
  }
  UINT8 addr[6];
  for (UINT32 i = 0; i < 3; ++i) {
    // The NVM stores the address low byte first: a word 0x3412 gives the bytes 0x12, 0x34.
    addr[2 * i] = static_cast<UINT8>(words[i]);
    addr[2 * i + 1] = static_cast<UINT8>(words[i] >> 8);
  }
  // A station's own address cannot be a multicast one, so such an entry is ignored and the present
  // address stays.
  if ((addr[0] & GORV_MAC_ADDR_MULTICAST) != 0) {
    gorv_debug("%s: Ignoring Alternate Mac Address with MC bit set\n", __func__);
    return GORV_OK;
  }
  // Only receive address 0 changes, not mac.addr. gorv_get_mac_addr_generic must read it back
  // before gorv_init_rx_addrs_generic runs, or that call writes the old address over it.
  gorv_rar_set(hw, addr, 0);
  return GORV_OK;
}

// Reads receive address 0, so it returns whatever the device or an earlier call last put there.
void gorv_get_mac_addr_generic(gorv_hw* hw, UINT8* addr) {
  gorv_trace_entry(__func__);
  const UINT32 low = gorv_read_reg(hw, GORV_RAL);
  const UINT32 high = gorv_read_reg(hw, GORV_RAH);
  for (UINT32 i = 0; i < 4; ++i) addr[i] = static_cast<UINT8>(low >> (8 * i));
  // Only the low 16 bits belong to the address; the valid bit and the rest of the high register
  // are dropped.
  for (UINT32 i = 0; i < 2; ++i) addr[4 + i] = static_cast<UINT8>(high >> (8 * i));
}

// Picks the table bit from the last two address bytes. With 128 registers the mask is 0xFFF and
// filter type 0 shifts by 4, so an address ending in 00:FB gives 0xFB00 >> 4 = 0xFB0. Filter type
// 1 looks one bit lower and gives 0xF60.
UINT32 gorv_hash_mc_addr_generic(gorv_hw* hw, UINT8* addr) {
  gorv_trace_entry(__func__);
  // The register count must be a power of two for this to be a mask. A count of zero would wrap to
  // all ones, but gorv_update_mc_addr_list_generic returns before hashing in that case.
  const UINT32 mask = static_cast<UINT32>(hw->mac.mta_reg_count) * 32 - 1;
  // The table's bits above the lowest eight, and what the filter type adds.
  constexpr std::array<UINT32, 4> filter_shifts = {0, 1, 2, 4};
  // Number of hash bits beyond eight: 4095 is 12 bits wide, which gives 4. The lower bound of 8
  // keeps the subtraction from wrapping for small tables.
  const UINT32 above = static_cast<UINT32>(std::max<UINT32>(std::bit_width(mask), 8) - 8);
  const UINT32 shift =
      above + (hw->mac.mc_filter_type < filter_shifts.size() ? filter_shifts[hw->mac.mc_filter_type]
                                                             : 0);
  // Bytes 5 and 4 as one value shifted left, less the eight bits below byte 4.
  const UINT64 value = static_cast<UINT64>(addr[5]) << 8 | addr[4];
  // The 64-bit value keeps its high bits through the left shift before they are shifted down and
  // masked.
  return static_cast<UINT32>((value << shift) >> 8) & mask;
}

void gorv_update_mc_addr_list_generic(gorv_hw* hw, UINT8* list, UINT32 count) {
  gorv_trace_entry(__func__);
  // The shadow is rebuilt from nothing, so the list replaces the former one and a count of zero
  // empties the filter.
  std::fill(std::begin(hw->mac.mta_shadow), std::end(hw->mac.mta_shadow), 0);
  // A table larger than the shadow is written only as far as the shadow goes.
  const UINT32 registers =
      std::min<UINT32>(hw->mac.mta_reg_count, GORV_MTA_SHADOW_REGISTERS);
  if (registers == 0) return;
  for (UINT32 i = 0; i < count; ++i) {
    const UINT32 hash = gorv_hash_mc_addr(hw, list + 6 * i);
    // The upper part of the hash picks the register and the lowest five bits its bit: 0xFB0 gives
    // register 125, bit 16. Duplicates or colliding addresses just set the same bit again. The
    // mask keeps the index inside the shadow.
    hw->mac.mta_shadow[(hash >> 5) & (registers - 1)] |= 1u << (hash & 31);
  }
  // The whole table is written from the shadow, last register first, with one flush at the end.
  for (UINT32 i = registers; i-- > 0;) gorv_write_reg_array(hw, GORV_MTA, i, hw->mac.mta_shadow[i]);
  gorv_write_flush(hw);
}

void gorv_write_vfta_generic(gorv_hw* hw, UINT32 index, UINT32 value) {
  gorv_trace_entry(__func__);
  gorv_write_reg_array(hw, GORV_VFTA, index, value);
  gorv_write_flush(hw);
}

void gorv_clear_vfta_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  for (UINT32 index = 0; index < GORV_VLAN_FILTER_TBL_SIZE; ++index) {
    gorv_write_reg_array(hw, GORV_VFTA, index, 0);
    gorv_write_flush(hw);
  }
}

// ---------------------------------------------------------------------------
// LEDs.

GORV_STATUS gorv_valid_led_default_generic(gorv_hw* hw, UINT16* data) {
  gorv_trace_entry(__func__);
  // The data is looked at only after a successful read. A failed read also yields the default
  // word, so this function does not report errors.
  if (gorv_read_nvm(hw, GORV_NVM_ID_LED_SETTINGS, 1, data) != GORV_OK || *data == 0 ||
      *data == GORV_NVM_NO_POINTER)
    *data = id_led_default;
  return GORV_OK;
}

GORV_STATUS gorv_id_led_init_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 word = 0;
  if (const GORV_STATUS status = run_slot(hw->nvm.ops.valid_led_default, hw, &word);
      status != GORV_OK)
    return status;
  const UINT32 ledctl = gorv_read_reg(hw, GORV_LEDCTL);
  // Saved before any pattern is derived, because gorv_cleanup_led_generic writes it back. Starting
  // both patterns from the same value leaves LEDs with a keep code untouched.
  hw->mac.ledctl_default = ledctl;
  hw->mac.ledctl_mode1 = ledctl;
  hw->mac.ledctl_mode2 = ledctl;
  for (UINT32 led = 0; led < GORV_LEDCTL_LEDS; ++led) {
    // The lowest four bits belong to LED 0. The default word 0x8911 gives LEDs 0 and 1 code 1,
    // which keeps them; LED 2 code 9, off in both patterns; and LED 3 code 8, off in mode1 and on
    // in mode2.
    const led_code& code = led_codes[(word >> (4 * led)) & 0xF];
    hw->mac.ledctl_mode1 = apply_led(hw->mac.ledctl_mode1, led, code.mode1);
    hw->mac.ledctl_mode2 = apply_led(hw->mac.ledctl_mode2, led, code.mode2);
  }
  return GORV_OK;
}

GORV_STATUS gorv_setup_led_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // A device with its own setup operation is turned away, so that the generic patterns are not
  // written over it.
  if (hw->mac.ops.setup_led != gorv_setup_led_generic) return GORV_ERR_CONFIG;
  if (hw->phy.media_type == gorv_media_type_fiber) {
    const UINT32 ledctl = gorv_read_reg(hw, GORV_LEDCTL);
    hw->mac.ledctl_default = ledctl;
    const UINT32 led0 = GORV_LEDCTL_LED0_MODE_MASK | GORV_LEDCTL_LED0_IVRT | GORV_LEDCTL_LED0_BLINK;
    // A fibre port shows identification through software pin 0 in CTRL, so LED 0 is switched off
    // in LEDCTL, without inversion or blinking.
    gorv_write_reg(hw, GORV_LEDCTL, (ledctl & ~led0) | GORV_LEDCTL_MODE_LED_OFF);
  } else if (hw->phy.media_type == gorv_media_type_copper) {
    // Identification starts from the off pattern; led_on and led_off then switch between mode2 and
    // mode1.
    gorv_write_reg(hw, GORV_LEDCTL, hw->mac.ledctl_mode1);
  }
  return GORV_OK;
}

GORV_STATUS gorv_cleanup_led_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Needs gorv_id_led_init_generic or the fibre setup to have stored the value beforehand.
  gorv_write_reg(hw, GORV_LEDCTL, hw->mac.ledctl_default);
  return GORV_OK;
}

GORV_STATUS gorv_led_on_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->phy.media_type == gorv_media_type_copper) {
    gorv_write_reg(hw, GORV_LEDCTL, hw->mac.ledctl_mode2);
  } else if (hw->phy.media_type == gorv_media_type_fiber) {
    // The pin is active low: clearing it lights the LED and led_off sets it. The direction bit
    // makes it an output in both cases.
    const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL) & ~GORV_CTRL_SWDPIN0;
    gorv_write_reg(hw, GORV_CTRL, ctrl | GORV_CTRL_SWDPIO0);
  }
  return GORV_OK;
}

// Installs the matching set. gorv_setup_led_generic compares its own slot, so it works only where
// this or an equal assignment was made.
void gorv_set_led_ops_generic(gorv_mac_operations& mac) {
  mac.id_led_init = gorv_id_led_init_generic;
  mac.setup_led = gorv_setup_led_generic;
  mac.cleanup_led = gorv_cleanup_led_generic;
  mac.led_on = gorv_led_on_generic;
  mac.led_off = gorv_led_off_generic;
}

GORV_STATUS gorv_led_off_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->phy.media_type == gorv_media_type_copper)
    gorv_write_reg(hw, GORV_LEDCTL, hw->mac.ledctl_mode1);
  else if (hw->phy.media_type == gorv_media_type_fiber)
    gorv_set_bits(hw, GORV_CTRL, GORV_CTRL_SWDPIN0 | GORV_CTRL_SWDPIO0);
  return GORV_OK;
}

GORV_STATUS gorv_blink_led_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->phy.media_type == gorv_media_type_fiber) {
    // Writes the whole register, so the other LEDs' fields are zeroed until cleanup restores them.
    gorv_write_reg(hw, GORV_LEDCTL, GORV_LEDCTL_MODE_LED_ON | GORV_LEDCTL_LED0_BLINK);
    return GORV_OK;
  }
  // Works on a copy of the identify-on pattern, so the LEDs lit there are the ones that blink and
  // the stored pattern stays as it is.
  UINT32 ledctl = hw->mac.ledctl_mode2;
  for (UINT32 led = 0; led < GORV_LEDCTL_LEDS; ++led) {
    const UINT32 shift = led_field_shift(led);
    // An inverted output is lit by the off mode, so the mode to look for depends on the polarity
    // in the default word.
    const bool inverted = ((hw->mac.ledctl_default >> shift) & GORV_LEDCTL_LED0_IVRT) != 0;
    const UINT32 on = inverted ? GORV_LEDCTL_MODE_LED_OFF : GORV_LEDCTL_MODE_LED_ON;
    // An LED that is not lit in the pattern keeps its field and does not blink.
    if (((ledctl >> shift) & GORV_LEDCTL_LED0_MODE_MASK) != on) continue;
    ledctl &= ~(GORV_LEDCTL_LED0_MODE_MASK << shift);
    ledctl |= (GORV_LEDCTL_MODE_LED_ON | GORV_LEDCTL_LED0_BLINK) << shift;
  }
  gorv_write_reg(hw, GORV_LEDCTL, ledctl);
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Bus.

GORV_STATUS gorv_get_bus_info_pci_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 status = gorv_read_reg(hw, GORV_STATUS_REG);
  if ((status & GORV_STATUS_PCIX_MODE) != 0) {
    hw->bus.type = gorv_bus_type_pcix;
    // The two-bit field covers all four table entries, the last being the reserved speed.
    hw->bus.speed = pcix_speeds[(status & GORV_STATUS_PCIX_SPEED_MASK) >> GORV_STATUS_PCIX_SPEED_SHIFT];
  } else {
    hw->bus.type = gorv_bus_type_pci;
    hw->bus.speed = (status & GORV_STATUS_PCI66) != 0 ? gorv_bus_speed_66 : gorv_bus_speed_33;
  }
  hw->bus.width = (status & GORV_STATUS_BUS64) != 0 ? gorv_bus_width_64 : gorv_bus_width_32;
  run_set_lan_id(hw);
  return GORV_OK;
}

GORV_STATUS gorv_get_bus_info_pcie_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  hw->bus.type = gorv_bus_type_pci_express;
  // The binding never reads the PCI Express capability, so the link's speed
  // and width stay unknown.
  UINT16 link_status = 0;
  gorv_read_pcie_cap_reg(hw, GORV_PCIE_LINK_STATUS, &link_status);
  hw->bus.speed = gorv_bus_speed_unknown;
  hw->bus.width = gorv_bus_width_unknown;
  run_set_lan_id(hw);
  return GORV_OK;
}

void gorv_set_lan_id_single_port(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  hw->bus.func = 0;
}

void gorv_set_lan_id_multi_port_pci(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 header = 0;
  gorv_read_pci_cfg(hw, GORV_PCI_HEADER_TYPE_REGISTER, &header);
  // The port bits of STATUS are used only if the PCI header says the device has several functions;
  // otherwise the port is 0.
  hw->bus.func = (header & GORV_PCI_HEADER_TYPE_MULTIFUNC) != 0 ? status_function(hw) : 0;
}

void gorv_set_lan_id_multi_port_pcie(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  hw->bus.func = status_function(hw);
}

void gorv_pcix_mmrbc_workaround_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Relies on bus.type, so the bus information must have been gathered first.
  if (hw->bus.type != gorv_bus_type_pcix) return;
  UINT16 command = 0;
  UINT16 status = 0;
  gorv_read_pci_cfg(hw, GORV_PCIX_COMMAND_REGISTER, &command);
  gorv_read_pci_cfg(hw, GORV_PCIX_STATUS_REGISTER_HI, &status);
  // The largest read size the device says it can handle, in the same coding as the command's
  // field, so the two can be compared directly.
  UINT16 most = (status & GORV_PCIX_STATUS_HI_MMRBC_MASK) >> GORV_PCIX_STATUS_HI_MMRBC_SHIFT;
  // A device that says 4 KB reads is given 2 KB.
  if (most == GORV_PCIX_MMRBC_4K) most = GORV_PCIX_MMRBC_2K;
  const UINT16 asked = (command & GORV_PCIX_COMMAND_MMRBC_MASK) >> GORV_PCIX_COMMAND_MMRBC_SHIFT;
  // The size is only ever lowered. If the command asks for 4 KB and the limit is 2 KB, the field
  // becomes 2 KB; a smaller request is left alone.
  if (asked <= most) return;
  command = static_cast<UINT16>((command & ~GORV_PCIX_COMMAND_MMRBC_MASK) |
                                most << GORV_PCIX_COMMAND_MMRBC_SHIFT);
  gorv_write_pci_cfg(hw, GORV_PCIX_COMMAND_REGISTER, &command);
}

GORV_STATUS gorv_disable_pcie_master_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->bus.type != gorv_bus_type_pci_express) return GORV_OK;
  // This only asks the device to stop; requests already under way still have to finish, which the
  // poll waits for.
  gorv_set_bits(hw, GORV_CTRL, GORV_CTRL_GIO_MASTER_DISABLE);
  // Up to 800 reads 100 microseconds apart, about 80 ms in all.
  const gorv_poll idle = {GORV_STATUS_REG, GORV_STATUS_GIO_MASTER_ENABLE, 0, 800, gorv_usec(100),
                          gorv_poll_order::kWaitBetween};
  if (gorv_poll_reg(hw, idle)) return GORV_OK;
  gorv_debug("%s: Master requests are pending.\n", __func__);
  // The disable bit stays set on this path, so bus mastering is still being shut down when the
  // caller gets the error.
  return GORV_ERR_MASTER_PENDING;
}

GORV_STATUS gorv_enable_pcie_master_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->bus.type == gorv_bus_type_pci_express)
    gorv_clear_bits(hw, GORV_CTRL, GORV_CTRL_GIO_MASTER_DISABLE);
  return GORV_OK;
}

void gorv_set_pcie_no_snoop_generic(gorv_hw* hw, UINT32 no_snoop) {
  gorv_trace_entry(__func__);
  // Zero means nothing was asked for and leaves GCR as it is; it does not clear the bits.
  if (hw->bus.type != gorv_bus_type_pci_express || no_snoop == 0) return;
  const UINT32 gcr = gorv_read_reg(hw, GORV_GCR) & ~GORV_GCR_NO_SNOOP_ALL;
  // The mask keeps stray bits of the argument out of the other GCR settings.
  gorv_write_reg(hw, GORV_GCR, gcr | (no_snoop & GORV_GCR_NO_SNOOP_ALL));
}

// ---------------------------------------------------------------------------
// The SWSM semaphore.

GORV_STATUS gorv_get_hw_semaphore_generic(gorv_hw* hw) {
  // Takes the semaphore in two steps, SMBI and then SWESMBI. If the first fails, nothing is
  // released, since another holder has it; if the second fails, gorv_take_swesmbi gives both back.
  gorv_trace_entry(__func__);
  if (!gorv_poll_swsm_smbi(hw)) {
    gorv_debug("%s: Driver can't access device - SMBI bit is set.\n", __func__);
    return GORV_ERR_NVM;
  }
  return gorv_take_swesmbi(hw, __func__);
}

bool gorv_poll_swsm_smbi(gorv_hw* hw) {
  // The number of tries grows with the NVM: 64 words allow 65 reads, 50 microseconds apart.
  const gorv_poll smbi = {GORV_SWSM, GORV_SWSM_SMBI, 0, swsm_tries(hw), gorv_usec(50),
                          gorv_poll_order::kWaitBetween};
  return gorv_poll_reg(hw, smbi);
}

GORV_STATUS gorv_take_swesmbi(gorv_hw* hw, const CHAR* caller) {
  // Setting the bit is only a request. It counts as taken when it reads back set, so each try
  // writes and then checks.
  const bool taken = _HwxPollFor({swsm_tries(hw), gorv_usec(50), gorv_poll_order::kWaitBetween}, [&] {
    gorv_set_bits(hw, GORV_SWSM, GORV_SWSM_SWESMBI);
    return (gorv_read_reg(hw, GORV_SWSM) & GORV_SWSM_SWESMBI) != 0;
  });
  if (taken) return GORV_OK;
  // The caller already holds SMBI, and leaving it set would lock out the next user.
  gorv_put_hw_semaphore_generic(hw);
  gorv_debug("%s: Driver can't access the NVM\n", caller);
  return GORV_ERR_NVM;
}

void gorv_put_hw_semaphore_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Clears both bits in one write, so it also fits the case where only SMBI was obtained.
  gorv_clear_bits(hw, GORV_SWSM, GORV_SWSM_SMBI | GORV_SWSM_SWESMBI);
}

// ---------------------------------------------------------------------------
// Other helpers.

void gorv_clear_hw_cntrs_base_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The statistics registers clear when they are read, so the values are thrown away.
  for (const UINT32 counter : GORV_BASE_STATISTICS) gorv_read_reg(hw, counter);
}

// Raises the gap between transmissions while an interval sees many collisions and drops it to zero
// in one go once traffic falls off. A busy interval with few collisions leaves it unchanged.
void gorv_update_adaptive_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (!adaptive_ifs_on(hw, __func__)) return;
  gorv_mac_info& mac = hw->mac;
  // With 500 collisions the bound is 2000: 1500 packets are below it and above 1000, so the
  // throttle goes from 0 to 40. The product is formed in 64 bits so it cannot overflow.
  const UINT64 collisions = static_cast<UINT64>(mac.ifs_ratio) * mac.collision_delta;
  if (mac.tx_packet_delta < collisions) {
    if (mac.tx_packet_delta <= ifs_min_packets) return;
    mac.in_ifs_mode = true;
    // At the maximum nothing is written, which also holds while the limits are still zero before
    // gorv_reset_adaptive_generic has run.
    if (mac.current_ifs_val >= mac.ifs_max_val) return;
    mac.current_ifs_val = mac.current_ifs_val == 0
                              ? mac.ifs_min_val
                              : static_cast<UINT16>(mac.current_ifs_val + mac.ifs_step_size);
    gorv_write_reg(hw, GORV_AIT, mac.current_ifs_val);
  } else if (mac.in_ifs_mode && mac.tx_packet_delta <= ifs_min_packets) {
    // Reached only in a quiet interval, at most 1000 packets, with the ratio back in order.
    mac.current_ifs_val = 0;
    mac.in_ifs_mode = false;
    gorv_write_reg(hw, GORV_AIT, 0);
  }
}

// Loads the limits that gorv_update_adaptive_generic works with, so it has to run before the first
// update.
void gorv_reset_adaptive_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (!adaptive_ifs_on(hw, __func__)) return;
  gorv_mac_info& mac = hw->mac;
  mac.current_ifs_val = 0;
  mac.ifs_min_val = ifs_min;
  mac.ifs_max_val = ifs_max;
  mac.ifs_step_size = ifs_step;
  mac.ifs_ratio = ifs_ratio;
  mac.in_ifs_mode = false;
  gorv_write_reg(hw, GORV_AIT, 0);
}

GORV_STATUS gorv_write_8bit_ctrl_reg_generic(gorv_hw* hw, UINT32 reg, UINT32 offset, UINT8 data) {
  gorv_trace_entry(__func__);
  // Address and data go out in one write, so the register needs no separate address step.
  gorv_write_reg(hw, reg, data | offset << GORV_8BIT_CTRL_ADDRESS_SHIFT);
  // Waits 5 microseconds before each of up to 640 reads, about 3.2 ms in all, so that the first
  // read does not come right behind the write.
  const gorv_poll ready = {reg, GORV_8BIT_CTRL_READY, GORV_8BIT_CTRL_READY, 640, gorv_usec(5),
                           gorv_poll_order::kWaitThenRead};
  if (gorv_poll_reg(hw, ready)) return GORV_OK;
  gorv_debug("%s: Reg %08x did not indicate ready\n", __func__, reg);
  return GORV_ERR_PHY;
}

void gorv_stop_adapter(gorv_hw* hw, bool* adapter_stopped) {
  gorv_trace_entry(__func__);
  if (*adapter_stopped) {
    gorv_debug("%s: Exiting because the adapter is already stopped!!!\n", __func__);
    return;
  }
  gorv_debug("%s: Masking off all interrupts\n", __func__);
  // Interrupts are masked before the reset so that none arrives while the device is going down.
  gorv_write_reg(hw, GORV_IMC, 0xFFFFFFFF);
  *adapter_stopped = true;
  // The flag is set before this call and the reset's result is not passed on, so a second stop
  // does nothing even if the reset failed.
  gorv_reset_hw(hw);
}

GORV_STATUS gorv_get_auto_rd_done_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Ten reads a millisecond apart. Until the bit is set, settings that the device loads from its
  // NVM may not be in place.
  const gorv_poll done = {GORV_EECD, GORV_EECD_AUTO_RD, GORV_EECD_AUTO_RD, 10, gorv_msec(1),
                          gorv_poll_order::kWaitBetween};
  if (gorv_poll_reg(hw, done)) return GORV_OK;
  gorv_debug("%s: Auto read by HW from NVM has not completed.\n", __func__);
  return GORV_ERR_NOT_COMPLETE;
}

// ---------------------------------------------------------------------------
// Forwarders.

GORV_STATUS gorv_write_8bit_ctrl_reg(gorv_hw* hw, UINT32 reg, UINT32 offset, UINT8 data) {
  // The forwarders here call the generic versions directly, without consulting the operations
  // table, so a device's own variant would not be reached through them.
  return gorv_write_8bit_ctrl_reg_generic(hw, reg, offset, data);
}
UINT32 gorv_hash_mc_addr(gorv_hw* hw, UINT8* addr) { return gorv_hash_mc_addr_generic(hw, addr); }
GORV_STATUS gorv_disable_pcie_master(gorv_hw* hw) { return gorv_disable_pcie_master_generic(hw); }
void gorv_update_adaptive(gorv_hw* hw) { gorv_update_adaptive_generic(hw); }
void gorv_reset_adaptive(gorv_hw* hw) { gorv_reset_adaptive_generic(hw); }
GORV_STATUS gorv_force_mac_fc(gorv_hw* hw) { return gorv_force_mac_fc_generic(hw); }
