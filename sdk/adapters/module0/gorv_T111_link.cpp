/*
 * Sets up, checks and powers down the links of the T111 family. For copper,
 * gorv_init_phy_params_T111 has to run first: it picks a table row by MAC type, copies its
 * functions into hw->phy.ops and verifies the identifier, and the copper link set-up later
 * branches on the phy.type it stored. SerDes links are driven by repeated calls of
 * gorv_check_for_serdes_link_T111, which samples the registers and passes a synchronised receiver
 * without invalid symbols to serdes_step. The machine's state and link flag stay in hw->mac
 * between those calls.
 */
#include <algorithm>
#include <array>

#include "module0/gorv_T111.h"
#include "module0/gorv_T111_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_manage.h"
#include "module0/gorv_phy.h"
#include "module0/gorv_regs.h"

namespace {

// A copper port's PHY by the kind of part: its type, the identifiers it may
// answer with and its operations.
struct phy_kind {
  gorv_phy_type type;
  // A part with one identifier lists it twice, so the search in the init has no filler value that
  // could match by accident.
  std::array<UINT32, 2> ids;
  GORV_STATUS (*read_reg)(gorv_hw*, UINT32, UINT16*);
  GORV_STATUS (*write_reg)(gorv_hw*, UINT32, UINT16);
  GORV_STATUS (*get_info)(gorv_hw*);
  GORV_STATUS (*check_polarity)(gorv_hw*);
  GORV_STATUS (*force_speed_duplex)(gorv_hw*);
  GORV_STATUS (*get_cable_length)(gorv_hw*);
  // May be null. The init then leaves ops.commit as it was instead of clearing it.
  GORV_STATUS (*commit)(gorv_hw*);
  GORV_STATUS (*get_cfg_done)(gorv_hw*);
  GORV_STATUS (*set_d0_lplu_state)(gorv_hw*, bool);
  GORV_STATUS (*set_d3_lplu_state)(gorv_hw*, bool);
  // Acquire and release must come from the same set: the T114 pair holds a software lock from one
  // call to the other, while the T111 pair works on register bits alone.
  GORV_STATUS (*acquire)(gorv_hw*);
  void (*release)(gorv_hw*);
};
// The server parts' PHQ-2 (its identifier is fixed, never read); the
// T113's M88; the T114 and T115's zq in either revision, read whole.
constexpr phy_kind phq_2 = {
    gorv_phy_phq_2,          {PHY_ID_PHQ_2, PHY_ID_PHQ_2},
    gorv_read_phy_reg_phq,   gorv_write_phy_reg_phq,
    gorv_get_phy_info_phq,   gorv_check_polarity_phq,
    gorv_phy_force_speed_duplex_phq, gorv_get_cable_length_phq_2,
    nullptr,                 gorv_get_cfg_done_T111,
    gorv_set_d0_lplu_state_T111, gorv_set_d3_lplu_state_generic,
    gorv_get_hw_semaphore_T111, gorv_put_hw_semaphore_T111};
constexpr phy_kind m88 = {
    gorv_phy_m88,            {PHY_ID_M88_T113, PHY_ID_M88_T113},
    gorv_read_phy_reg_m88,   gorv_write_phy_reg_m88,
    gorv_get_phy_info_m88,   gorv_check_polarity_m88,
    gorv_phy_force_speed_duplex_m88, gorv_get_cable_length_m88,
    gorv_phy_sw_reset_generic, gorv_get_cfg_done_generic,
    gorv_set_d0_lplu_state_T111, gorv_set_d3_lplu_state_generic,
    gorv_get_hw_semaphore_T111, gorv_put_hw_semaphore_T111};
// Differs from m88 in type, identifiers, register access, both low-power functions and the
// semaphore pair; the remaining operations are the M88 ones.
constexpr phy_kind zq = {
    gorv_phy_zq,             {PHY_ID_ZQ, PHY_ID_ZQ_R2},
    gorv_read_phy_reg_zq2,   gorv_write_phy_reg_zq2,
    gorv_get_phy_info_m88,   gorv_check_polarity_m88,
    gorv_phy_force_speed_duplex_m88, gorv_get_cable_length_m88,
    gorv_phy_sw_reset_generic, gorv_get_cfg_done_generic,
    gorv_set_d0_lplu_state_T114, gorv_set_d3_lplu_state_T114,
    gorv_get_hw_semaphore_T114, gorv_put_hw_semaphore_T114};

// Returns the address of one of the constants above, which the init relies on when it compares
// with &zq. A type outside the family gives null, and the init turns that into GORV_ERR_PHY.
const phy_kind* phy_kind_of(gorv_mac_type type) {
  if (gorv_is_server_T111(type)) return &phq_2;
  if (type == gorv_T113) return &m88;
  if (type == gorv_T114 || type == gorv_T115) return &zq;
  return nullptr;
}

constexpr UINT32 phy_address = 1;
constexpr UINT16 phy_autoneg_mask = 0x2F;
constexpr UINT32 phy_reset_delay_us = 100;
constexpr UINT32 zq_id_read_delay_us = 20;

// The advertisements low-power link-up in D3 is allowed with.
constexpr std::array<UINT16, 3> lplu_advertisements = {0x2F, 0x0F, 0x03};

// The configuration cycle: bit 18 within 100 reads, 1 ms after each that
// does not show it.
constexpr gorv_poll cfg_done_poll = {GORV_EEMNGCTL, GORV_NVM_CFG_DONE_PORT_0,
                                     GORV_NVM_CFG_DONE_PORT_0, 100,
                                     gorv_msec(1), gorv_poll_order::kReadThenWait};

// Serves both the pause between the paired RXCW reads and the gap in the invalid-symbol check,
// whose waits therefore add up to about 5 x 10 = 50 us.
constexpr UINT32 rxcw_settle_us = 10;
constexpr UINT32 invalid_symbol_reads = 5;

// The SerDes state machine's moves: the state entered and its trace.
void enter(gorv_hw* hw, gorv_serdes_link_state state, bool has_link, const CHAR* caller,
           const CHAR* move) {
  hw->mac.serdes_link_state = state;
  hw->mac.serdes_has_link = has_link;
  gorv_debug("%s: %s\n", caller, move);
}

// Back to auto-negotiation: the wanted configuration word, the link no
// longer forced up.
void restart_autoneg(gorv_hw* hw, UINT32 ctrl, const CHAR* caller, const CHAR* move) {
  // Forcing the link up changes only the register and not mac.txcw, so writing the stored word
  // back undoes the cleared ANE bit wherever the wanted word has it.
  gorv_write_reg(hw, GORV_TXCW, hw->mac.txcw);
  gorv_write_reg(hw, GORV_CTRL, ctrl & ~GORV_CTRL_SLU);
  enter(hw, gorv_serdes_link_autoneg_progress, false, caller, move);
}

// A synchronised receiver without invalid symbols: one step of the machine.
GORV_STATUS serdes_step(gorv_hw* hw, UINT32 ctrl, UINT32 status, UINT32 rxcw,
                        const CHAR* caller) {
  gorv_mac_info& mac = hw->mac;
  const bool link_up = (status & GORV_STATUS_LU) != 0;
  const bool config_words = (rxcw & GORV_RXCW_C) != 0;
  // One call makes at most one move. A link lost in AN_UP first falls back to AN_PROG, and only
  // the next call decides from fresh register values between AN_UP, DOWN and FORCED_UP.
  switch (mac.serdes_link_state) {
    case gorv_serdes_link_autoneg_progress:
      if (config_words && link_up) {
        enter(hw, gorv_serdes_link_autoneg_complete, true, caller, "AN_PROG   -> AN_UP");
      } else if (config_words) {
        // The link flag is not touched here because the moves into AN_PROG in this file have
        // already cleared it. The next call lands in the default case and starts negotiation
        // again.
        mac.serdes_link_state = gorv_serdes_link_down;
        gorv_debug("%s: AN_PROG   -> DOWN\n", caller);
      } else {
        // The partner does not negotiate: force the link up.
        gorv_write_reg(hw, GORV_TXCW, mac.txcw & ~GORV_TXCW_ANE);
        // Full duplex is set along with link-up because no negotiation will settle the duplex
        // mode.
        gorv_write_reg(hw, GORV_CTRL, ctrl | GORV_CTRL_FD | GORV_CTRL_SLU);
        const GORV_STATUS fc = gorv_config_fc_after_link_up_generic(hw);
        // On failure the state stays AN_PROG and the link flag is unchanged, so the next call
        // judges this case again.
        if (fc != GORV_OK) {
          gorv_debug("%s: Error config flow control\n", caller);
          return fc;
        }
        enter(hw, gorv_serdes_link_forced_up, true, caller, "AN_PROG   -> FORCED_UP");
      }
      return GORV_OK;
    case gorv_serdes_link_autoneg_complete:
      if (link_up)
        mac.serdes_has_link = true;
      else
        enter(hw, gorv_serdes_link_autoneg_progress, false, caller, "AN_UP     -> AN_PROG");
      return GORV_OK;
    case gorv_serdes_link_forced_up:
      // Configuration words on a forced link mean that the partner has started to negotiate, so
      // the forced link is given up.
      if (!config_words)
        mac.serdes_has_link = true;
      else
        restart_autoneg(hw, ctrl, caller, "FORCED_UP -> AN_PROG");
      return GORV_OK;
    // Takes DOWN and also a state without a case of its own, so an unexpected value leads back
    // into negotiation.
    default:
      restart_autoneg(hw, ctrl, caller, "DOWN      -> AN_PROG");
      return GORV_OK;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// PHY set-up and identifier.

GORV_STATUS gorv_init_phy_params_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_phy_info& phy = hw->phy;
  const gorv_mac_type type = hw->mac.type;
  // Fiber and SerDes ports succeed with gorv_phy_none and leave the operations table untouched.
  if (phy.media_type != gorv_media_type_copper) {
    phy.type = gorv_phy_none;
    return GORV_OK;
  }
  const phy_kind* kind = phy_kind_of(type);
  if (kind == nullptr) return GORV_ERR_PHY;
  phy.addr = phy_address;
  phy.autoneg_mask = phy_autoneg_mask;
  phy.reset_delay_us = phy_reset_delay_us;
  gorv_phy_operations& ops = phy.ops;
  ops.check_reset_block = gorv_check_reset_block_generic;
  ops.reset = gorv_phy_hw_reset_generic;
  ops.power_up = gorv_power_up_phy_copper;
  ops.power_down = gorv_power_down_phy_copper_T111;
  ops.set_d0_lplu_state = kind->set_d0_lplu_state;
  ops.set_d3_lplu_state = kind->set_d3_lplu_state;
  ops.get_cfg_done = kind->get_cfg_done;
  ops.get_info = kind->get_info;
  ops.check_polarity = kind->check_polarity;
  ops.force_speed_duplex = kind->force_speed_duplex;
  ops.get_cable_length = kind->get_cable_length;
  if (kind->commit != nullptr) ops.commit = kind->commit;
  ops.acquire = kind->acquire;
  ops.release = kind->release;
  phy.type = kind->type;
  ops.read_reg = kind->read_reg;
  ops.write_reg = kind->write_reg;
  if (kind == &zq) {
    // The acquire function just installed for this row takes this mutex, so it has to exist before
    // the identifier read below, the first PHY access of the init.
    gorv_init_lock(&hw->dev_spec._T111.swflag_mutex);
    // The FPGA board carries an M88 in place of the zq.
    if (hw->mac.is_fpga) {
      // This replaces values copied from the row above, so it must follow those assignments and
      // precede the identifier read, which needs the right register access.
      phy.type = gorv_phy_m88;
      ops.read_reg = gorv_read_phy_reg_m88;
      ops.write_reg = gorv_write_phy_reg_m88;
    }
  }
  const GORV_STATUS status = gorv_get_phy_id_T111(hw);
  if (status != GORV_OK) {
    gorv_debug("%s: Error getting PHY ID\n", __func__);
    return status;
  }
  // For the phq_2 row the match is certain, since the call above stored the constant that the row
  // lists. For the T114 and T115 it tests what the PHY really answered.
  if (std::find(kind->ids.begin(), kind->ids.end(), phy.id) != kind->ids.end()) return GORV_OK;
  gorv_debug("%s: PHY ID unknown: type = 0x%08x\n", __func__, phy.id);
  return GORV_ERR_PHY;
}

GORV_STATUS gorv_get_phy_id_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_phy_info& phy = hw->phy;
  switch (hw->mac.type) {
    case gorv_T111:
    case gorv_T112:
      phy.id = PHY_ID_PHQ_2;
      return GORV_OK;
    case gorv_T113:
      return gorv_get_phy_id(hw);
    case gorv_T114:
    case gorv_T115: {
      UINT16 half = 0;
      GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHY_ID1, &half);
      if (status != GORV_OK) return status;
      // The first register supplies the upper half: reads of 0x1234 and 0x5678 give 0x12345678. If
      // the second read fails, phy.id holds the upper half alone and the error status tells the
      // caller not to use it.
      phy.id = UINT32{half} << 16;
      gorv_usec_delay(zq_id_read_delay_us);
      status = gorv_read_phy_reg(hw, GORV_PHY_ID2, &half);
      if (status != GORV_OK) return status;
      phy.id |= half;
      // The revision is a copy of the low bits; they also stay in phy.id, which is why the zq row
      // needs one identifier for each revision.
      phy.revision = half & GORV_PHY_REVISION_MASK;
      return GORV_OK;
    }
    default:
      return GORV_ERR_PHY;
  }
}

// ---------------------------------------------------------------------------
// Link set-up.

GORV_STATUS gorv_setup_link_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Done before the generic set-up so that it sees full flow control in place of the default. A
  // mode that was chosen explicitly passes through unchanged.
  if (gorv_is_client_T111(hw->mac.type) && hw->fc.requested_mode == gorv_fc_default)
    hw->fc.requested_mode = gorv_fc_full;
  return gorv_setup_link_generic(hw);
}

GORV_STATUS gorv_setup_copper_link_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  // The forced speed and duplex bits are dropped so that the MAC follows what the PHY negotiates.
  gorv_write_reg(hw, GORV_CTRL, (ctrl | GORV_CTRL_SLU) & ~(GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX));
  // Preset to an error so that a PHY type without a case below, gorv_phy_none included, is refused
  // rather than sent to the generic set-up.
  GORV_STATUS status = GORV_ERR_PHY;
  switch (hw->phy.type) {
    case gorv_phy_m88:
    case gorv_phy_zq:
      status = gorv_copper_link_setup_m88(hw);
      break;
    case gorv_phy_phq_2:
      status = gorv_copper_link_setup_phq(hw);
      break;
    default:
      break;
  }
  if (status != GORV_OK) return status;
  return gorv_setup_copper_link_generic(hw);
}

GORV_STATUS gorv_setup_fiber_serdes_link_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (gorv_is_server_T111(hw->mac.type)) gorv_write_reg(hw, GORV_SCTL, GORV_SCTL_FIBER_T111);
  return gorv_setup_fiber_serdes_link_generic(hw);
}

// GORV_OK does not mean that the link is up; the result is in mac.serdes_has_link. The one error
// it can return is a flow control failure passed on from serdes_step.
GORV_STATUS gorv_check_for_serdes_link_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  const UINT32 status = gorv_read_reg(hw, GORV_STATUS_REG);
  // The first value is thrown away, so the decision rests on a read taken 10 us later and not on
  // bits the register still held from before the call.
  gorv_read_reg(hw, GORV_RXCW);
  gorv_usec_delay(rxcw_settle_us);
  UINT32 rxcw = gorv_read_reg(hw, GORV_RXCW);
  if ((rxcw & GORV_RXCW_SYNCH) == 0) {
    enter(hw, gorv_serdes_link_down, false, __func__, "ANYSTATE  -> DOWN");
    return GORV_OK;
  }
  if ((rxcw & GORV_RXCW_IV) == 0) return serdes_step(hw, ctrl, status, rxcw, __func__);
  // Invalid symbols: they must clear within five reads, else the link is
  // down; once clear, auto-negotiation starts again.
  constexpr UINT32 negotiating = GORV_RXCW_SYNCH | GORV_RXCW_C;
  // The poll searches for a failure, so a true result takes the link down and the first bad read
  // ends it. Only when none of the five reads is bad does the code below restart negotiation.
  if (gorv_poll_until(
          hw, {invalid_symbol_reads, gorv_usec(rxcw_settle_us), gorv_poll_order::kWaitThenRead},
          [&] { return gorv_read_reg(hw, GORV_RXCW); },
          [](UINT32 value) {
            // A read with SYNCH, C and IV all set is not bad, since negotiation is visibly under
            // way. SYNCH and IV without C is bad, and a read without IV never is.
            return (value & negotiating) != negotiating && (value & GORV_RXCW_IV) != 0;
          })) {
    enter(hw, gorv_serdes_link_down, false, __func__, "ANYSTATE  -> DOWN");
    return GORV_OK;
  }
  // Unlike restart_autoneg, this keeps the other bits now in TXCW and does not write CTRL.
  gorv_set_bits(hw, GORV_TXCW, GORV_TXCW_ANE);
  enter(hw, gorv_serdes_link_autoneg_progress, false, __func__, "ANYSTATE  -> AN_PROG");
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Low-power link-up and power-down.

GORV_STATUS gorv_set_d0_lplu_state_T111(gorv_hw* hw, bool active) {
  gorv_trace_entry(__func__);
  // The PHQ-2 takes the same steps as the server family's PHY.
  return gorv_set_d0_lplu_state_T121(hw, active);
}

GORV_STATUS gorv_set_d0_lplu_state_T114(gorv_hw* hw, bool active) {
  gorv_trace_entry(__func__);
  // Only the D0 bit changes; the same register holds the bit for the other power states, which has
  // to survive.
  if (active)
    gorv_set_bits(hw, GORV_LPLU_CTRL_T114, GORV_LPLU_CTRL_D0);
  else
    gorv_clear_bits(hw, GORV_LPLU_CTRL_T114, GORV_LPLU_CTRL_D0);
  return GORV_OK;
}

GORV_STATUS gorv_set_d3_lplu_state_T114(gorv_hw* hw, bool active) {
  gorv_trace_entry(__func__);
  // Switching off needs no condition. Switching on with an advertisement outside the list is
  // skipped without an error: 0x0F sets the bit, 0x20 leaves the register as it was, and both
  // return GORV_OK.
  if (!active) {
    gorv_clear_bits(hw, GORV_LPLU_CTRL_T114, GORV_LPLU_CTRL_NOND0);
  } else if (std::find(lplu_advertisements.begin(), lplu_advertisements.end(),
                       hw->phy.autoneg_advertised) != lplu_advertisements.end()) {
    gorv_set_bits(hw, GORV_LPLU_CTRL_T114, GORV_LPLU_CTRL_NOND0);
  }
  return GORV_OK;
}

void gorv_power_down_phy_copper_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Not while manageability uses the PHY, nor while the firmware blocks it.
  if (hw->phy.ops.check_reset_block == nullptr || gorv_check_mng_mode(hw) ||
      hw->phy.ops.check_reset_block(hw) != GORV_OK)
    return;
  gorv_power_down_phy_copper(hw);
}

GORV_STATUS gorv_get_cfg_done_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The wait is bounded at about 100 x 1 ms = 100 ms.
  if (gorv_poll_reg(hw, cfg_done_poll)) return GORV_OK;
  gorv_debug("%s: MNG configuration cycle has not completed.\n", __func__);
  return GORV_ERR_NOT_COMPLETE;
}

bool gorv_check_phy_T114(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 value = 0;
  // The second register is read only if the first is all ones. A failed read of either gives
  // false, so a PHY that cannot be read is not reported as hung. A second value of 0x01FF counts
  // as a hang, 0x017F does not.
  if (gorv_read_phy_reg(hw, GORV_PHY_HANG_REG_T114, &value) != GORV_OK ||
      value != GORV_PHY_HANG_VALUE)
    return false;
  return gorv_read_phy_reg(hw, GORV_PHY_1000T_STATUS, &value) == GORV_OK &&
         (value & GORV_PHY_HANG_LOW_BYTE) == GORV_PHY_HANG_LOW_BYTE;
}

// ---------------------------------------------------------------------------
// Manageability and LEDs of the T114 and T115.

bool gorv_check_mng_mode_T114(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 word = 0;
  // Either mode bit is enough, so 0x2000 and 0x4000 both give true. A failed read counts as no
  // manageability.
  return gorv_read_nvm(hw, GORV_NVM_INIT_CONTROL2_REG, 1, &word) == GORV_OK &&
         (word & GORV_NVM_WORD0F_MNG_T114) != 0;
}

GORV_STATUS gorv_led_on_T114(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 mode2 = hw->mac.ledctl_mode2;
  // Built from the stored mode word and not from LEDCTL, so repeated calls do not pile up
  // inversions from an earlier link state.
  UINT32 ledctl = mode2;
  // With the link down an LED that is on is inverted.
  if ((gorv_read_reg(hw, GORV_STATUS_REG) & GORV_STATUS_LU) == 0)
    for (UINT32 led = 0; led < GORV_LEDCTL_LEDS; ++led) {
      const UINT32 shift = led * GORV_LEDCTL_FIELD_BITS;
      // The test reads mode2 while the inversions collect in ledctl, and the invert bit moves by
      // the same shift as the field, so LEDs in another mode keep their setting.
      if ((mode2 >> shift & GORV_LEDCTL_FIELD_MASK) == GORV_LEDCTL_MODE_LED_ON)
        ledctl |= GORV_LEDCTL_LED0_IVRT << shift;
    }
  gorv_write_reg(hw, GORV_LEDCTL, ledctl);
  return GORV_OK;
}
