/*
 * Sets up flow control and brings up a port's link, choosing the path by media type.
 * merx_setup_fc_generic advertises the requested pause mode; merx_fc_enable_generic later runs the
 * negotiation through the fc_autoneg hook and programs the MAC's enables, thresholds and timers
 * from the result. requested_mode holds the wish and current_mode the outcome, and where
 * merx_fc_autoneg_when_up gets no negotiated result it copies the wish into the outcome. The
 * remaining code reads link state and speed, and tries a multispeed fibre port at 10 Gb/s and then
 * at 1 Gb/s.
 */
#include "module3/merx_link.h"

#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"
#include "module3/merx_devices.h"
#include "module3/merx_i2c.h"

// ---------------------------------------------------------------------------
// Flow control and link.

namespace {

bool merx_is_fiber(merx_media_type media) {
  return media == merx_media_type_fiber || media == merx_media_type_fiber_fixed ||
         media == merx_media_type_fiber_qsfp;
}

// A copper PHY auto-negotiation register; 0 when it cannot be read.
UINT16 merx_read_an_reg(merx_hw* hw, UINT32 reg) {
  // The 0 is also what merx_negotiate_fc refuses, so in merx_fc_autoneg_copper a failed read ends
  // as not negotiated and not as a negotiated mode of none.
  UINT16 value = 0;
  if (merx_read_phy_reg(hw, reg, MERX_MDIO_AUTO_NEG_DEV_TYPE, &value) != MERX_SUCCESS) return 0;
  return value;
}

// The pause bits each requested mode advertises, by media register; every
// other pause bit is cleared.
struct merx_fc_advertisement {
  UINT32 pcs1g;
  UINT32 autoc;
  UINT16 copper;
};
constexpr merx_fc_advertisement merx_fc_no_pause = {0, 0, 0};
// Asymmetric pause alone stands for a port that sends pause frames but does not obey them.
constexpr merx_fc_advertisement merx_fc_tx_pause_only = {MERX_PCS1GANA_ASM_PAUSE,
                                                         MERX_AUTOC_ASM_PAUSE, MERX_TAF_ASM_PAUSE};
constexpr merx_fc_advertisement merx_fc_all_pause = {
    MERX_PCS1GANA_SYM_PAUSE | MERX_PCS1GANA_ASM_PAUSE, MERX_AUTOC_SYM_PAUSE | MERX_AUTOC_ASM_PAUSE,
    MERX_TAF_SYM_PAUSE | MERX_TAF_ASM_PAUSE};
// By merx_fc_mode: receive pause cannot be advertised alone.
constexpr merx_fc_advertisement merx_fc_advertisements[] = {
    merx_fc_no_pause, merx_fc_all_pause, merx_fc_tx_pause_only, merx_fc_all_pause};

// The MAC's pause enables, by merx_fc_mode.
struct merx_fc_enables {
  UINT32 mflcn;
  UINT32 fccfg;
};
constexpr merx_fc_enables merx_fc_enables_of_mode[] = {
    {0, 0},                                     // none
    {MERX_MFLCN_RFCE, 0},                       // rx
    {0, MERX_FCCFG_TFCE_802_3X},                // tx
    {MERX_MFLCN_RFCE, MERX_FCCFG_TFCE_802_3X},  // full
};

// Guards the two tables above, which have four entries indexed by the mode: a value outside none
// to full must be refused before it is used as an index.
bool merx_fc_mode_known(merx_fc_mode mode) { return mode >= merx_fc_none && mode <= merx_fc_full; }

bool merx_has_tx_pause(merx_fc_mode mode) { return (mode & merx_fc_tx_pause) != 0; }

// The module-present pin that the crosstalk fix consults, by MAC type; 0
// where the MAC type has none.
UINT32 merx_crosstalk_module_pin(merx_mac_type type) {
  switch (type) {
    case merx_mac_T312EB:
      return MERX_ESDP_SDP2;
    case merx_mac_T315EM_x:
    case merx_mac_T315EM_a:
      return MERX_ESDP_SDP0;
    default:
      return 0;
  }
}

// With the crosstalk fix, a fibre link counts only while a module is in the
// cage.
bool merx_crosstalk_link_down(merx_hw* hw) {
  if (!hw->need_crosstalk_fix) return false;
  const merx_media_type media = merx_get_media_type(hw);
  if (media != merx_media_type_fiber && media != merx_media_type_fiber_qsfp) return false;
  const UINT32 pin = merx_crosstalk_module_pin(hw->mac.type);
  // A MAC type with no pin counts as having no module, so with the fix switched on its fibre link
  // reads as down.
  return pin == 0 || (merx_read_reg(hw, MERX_ESDP) & pin) == 0;
}

merx_link_speed merx_links_speed(const merx_hw* hw, UINT32 links) {
  // This bit gives two speed codes a second meaning: 10G reads as 2.5 Gb/s on the T315 group, and
  // 100M as 5 Gb/s on merx_mac_T315 alone. On other MAC types it changes nothing.
  const bool non_std = (links & MERX_LINKS_SPEED_NON_STD) != 0;
  switch (links & MERX_LINKS_SPEED_MASK) {
    case MERX_LINKS_SPEED_10G:
      return merx_is_t315_group(hw->mac.type) && non_std ? MERX_LINK_SPEED_2_5GB_FULL
                                                         : MERX_LINK_SPEED_10GB_FULL;
    case MERX_LINKS_SPEED_1G:
      return MERX_LINK_SPEED_1GB_FULL;
    case MERX_LINKS_SPEED_100M:
      return hw->mac.type == merx_mac_T315 && non_std ? MERX_LINK_SPEED_5GB_FULL
                                                      : MERX_LINK_SPEED_100_FULL;
    default:
      // A code that matches no case means 10 Mb/s on devices flagged for it and an unknown speed
      // elsewhere.
      return merx_device_has_flag(hw->device_id, MERX_DEVICE_LINK_DOWN_SPEED_10M)
                 ? MERX_LINK_SPEED_10_FULL
                 : MERX_LINK_SPEED_UNKNOWN;
  }
}

// The negotiation that the port's media and link speed allow; -27 where
// none applies.
MERX_STATUS merx_fc_autoneg_by_media(merx_hw* hw, merx_link_speed speed) {
  // Fibre depends on the speed because its pause bits are read from the 1 Gb/s PCS registers; at
  // 10 Gb/s the error makes merx_fc_autoneg_when_up fall back to the requested mode.
  const merx_media_type media = hw->phy.media_type;
  if (merx_is_fiber(media))
    return speed == MERX_LINK_SPEED_1GB_FULL ? merx_fc_autoneg_fiber(hw)
                                             : MERX_ERR_FC_NOT_NEGOTIATED;
  if (media == merx_media_type_copper)
    return merx_device_supports_autoneg_fc(hw) ? merx_fc_autoneg_copper(hw)
                                               : MERX_ERR_FC_NOT_NEGOTIATED;
  if (media == merx_media_type_backplane) return merx_fc_autoneg_backplane(hw);
  return MERX_ERR_FC_NOT_NEGOTIATED;
}

// The module's rate select for one attempt of the multispeed set-up.
void merx_multispeed_rate_select(merx_hw* hw, merx_link_speed speed, const CHAR* caller) {
  switch (hw->phy.media_type) {
    case merx_media_type_fiber:
    case merx_media_type_fiber_fixed:
      merx_set_rate_select_speed(hw, speed);
      break;
    case merx_media_type_fiber_qsfp:
      break;
    default:
      merx_debug("%s: Unexpected media type.\n", caller);
      break;
  }
}

// One attempt of the multispeed set-up at speed: rate select, link set-up and
// a laser flap, leaving the link to come up.
MERX_STATUS merx_multispeed_attempt(merx_hw* hw, merx_link_speed speed, bool wait,
                                    const CHAR* caller) {
  merx_multispeed_rate_select(hw, speed, caller);
  // Leaves 40 ms between the module's rate select and the MAC set-up. The laser is flapped after
  // that, and not at all if the set-up failed.
  merx_msec_delay(40);
  const MERX_STATUS status = merx_setup_mac_link(hw, speed, wait);
  if (status != MERX_SUCCESS) return status;
  merx_flap_tx_laser(hw);
  return MERX_SUCCESS;
}

// Waits 100 ms and checks the link without waiting.
MERX_STATUS merx_multispeed_poll(merx_hw* hw, bool* link_up) {
  merx_link_speed speed = MERX_LINK_SPEED_UNKNOWN;
  merx_msec_delay(100);
  return merx_check_link(hw, &speed, link_up, false);
}

}  // namespace

MERX_STATUS merx_negotiate_fc(merx_hw* hw, UINT32 adv_reg, UINT32 lp_reg, UINT32 adv_sym,
                              UINT32 adv_asm, UINT32 lp_sym, UINT32 lp_asm) {
  merx_trace_entry(__func__);
  // A register of zero gives nothing to compare, so current_mode is left alone and the caller
  // decides what to use.
  if (adv_reg == 0 || lp_reg == 0) {
    merx_debug(
        "%s: Local or link partner's advertised flow control settings are NULL. Local: %x, link "
        "partner: %x\n\n",
        __func__, adv_reg, lp_reg);
    return MERX_ERR_FC_NOT_NEGOTIATED;
  }
  const bool local_sym = (adv_reg & adv_sym) != 0;
  const bool local_asm = (adv_reg & adv_asm) != 0;
  const bool partner_sym = (lp_reg & lp_sym) != 0;
  const bool partner_asm = (lp_reg & lp_asm) != 0;
  merx_fc_mode& mode = hw->fc.current_mode;
  if (local_sym && partner_sym) {
    // Receive-only mode advertises both bits as well, so a symmetric match does not show what was
    // asked for and requested_mode has to decide. A port that asked for rx and meets a symmetric
    // partner ends with rx, not full.
    if (hw->fc.requested_mode == merx_fc_full) {
      mode = merx_fc_full;
      merx_debug("%s: Flow Control = FULL.\n", __func__);
    } else {
      mode = merx_fc_rx_pause;
      merx_debug("%s: Flow Control=RX PAUSE frames only\n", __func__);
    }
  } else if (local_sym && local_asm && partner_asm) {
    // The partner has no symmetric bit here, or the first test would have matched: it sends pause
    // frames but does not obey them, so receiving is what remains.
    mode = merx_fc_rx_pause;
    merx_debug("%s: Flow Control = RX PAUSE frames only.\n", __func__);
  } else if (!local_sym && local_asm && partner_sym && partner_asm) {
    // The mirror case: this side advertised that it only sends, and the partner is able to
    // receive.
    mode = merx_fc_tx_pause;
    merx_debug("%s: Flow Control = TX PAUSE frames only.\n", __func__);
  } else {
    // Finding no common mode is a valid outcome: success is returned, so merx_fc_autoneg_when_up
    // does not fall back to requested_mode.
    mode = merx_fc_none;
    merx_debug("%s: Flow Control = NONE.\n", __func__);
  }
  return MERX_SUCCESS;
}

MERX_STATUS merx_fc_autoneg_fiber(merx_hw* hw) {
  merx_trace_entry(__func__);
  const UINT32 pcs_status = merx_read_reg(hw, MERX_PCS1GLSTA);
  // The complete bit alone is not enough: the timeout bit must be clear too before the partner's
  // register is compared.
  if ((pcs_status & MERX_PCS1GLSTA_AN_COMPLETE) == 0 ||
      (pcs_status & MERX_PCS1GLSTA_AN_TIMED_OUT) != 0) {
    merx_debug("%s: Auto-Negotiation did not complete or timed out\n", __func__);
    return MERX_ERR_FC_NOT_NEGOTIATED;
  }
  return merx_negotiate_fc(hw, merx_read_reg(hw, MERX_PCS1GANA), merx_read_reg(hw, MERX_PCS1GANLP),
                           MERX_PCS1GANA_SYM_PAUSE, MERX_PCS1GANA_ASM_PAUSE,
                           MERX_PCS1GANA_SYM_PAUSE, MERX_PCS1GANA_ASM_PAUSE);
}

MERX_STATUS merx_fc_autoneg_backplane(merx_hw* hw) {
  merx_trace_entry(__func__);
  if ((merx_read_reg(hw, MERX_LINKS) & MERX_LINKS_KX_AN_COMP) == 0) {
    merx_debug("%s: Auto-Negotiation did not complete\n", __func__);
    return MERX_ERR_FC_NOT_NEGOTIATED;
  }
  if (hw->mac.type == merx_mac_T312EB &&
      (merx_read_reg(hw, MERX_ANLP2) & MERX_ANLP2_LP_AN_ABLE) == 0) {
    merx_debug("%s: Link partner is not AN enabled\n", __func__);
    return MERX_ERR_FC_NOT_NEGOTIATED;
  }
  // Own and partner registers have their own masks for the pause bits, so the two pairs must stay
  // in this order.
  return merx_negotiate_fc(hw, merx_read_reg(hw, MERX_AUTOC), merx_read_reg(hw, MERX_ANLP1),
                           MERX_AUTOC_SYM_PAUSE, MERX_AUTOC_ASM_PAUSE, MERX_ANLP1_SYM_PAUSE,
                           MERX_ANLP1_ASM_PAUSE);
}

MERX_STATUS merx_fc_autoneg_copper(merx_hw* hw) {
  merx_trace_entry(__func__);
  const UINT16 advertised = merx_read_an_reg(hw, MERX_MDIO_AUTO_NEG_ADVT);
  const UINT16 partner = merx_read_an_reg(hw, MERX_MDIO_AUTO_NEG_LP);
  return merx_negotiate_fc(hw, advertised, partner, MERX_TAF_SYM_PAUSE, MERX_TAF_ASM_PAUSE,
                           MERX_TAF_SYM_PAUSE, MERX_TAF_ASM_PAUSE);
}

bool merx_device_supports_autoneg_fc(merx_hw* hw) {
  merx_trace_entry(__func__);
  bool supported = false;
  const merx_media_type media = hw->phy.media_type;
  if (merx_is_fiber(media)) {
    if (!merx_device_has_flag(hw->device_id, MERX_DEVICE_FIXED_FIBER_NO_FC_AUTONEG)) {
      merx_link_speed speed = MERX_LINK_SPEED_UNKNOWN;
      bool link_up = false;
      merx_check_link(hw, &speed, &link_up, false);
      // With no link there is no speed to rule negotiation out, so the port counts as supported; a
      // link that is up counts at 1 Gb/s alone.
      supported = !link_up || speed == MERX_LINK_SPEED_1GB_FULL;
    }
  } else if (media == merx_media_type_copper) {
    supported = merx_device_has_flag(hw->device_id, MERX_DEVICE_COPPER_FC_AUTONEG);
  } else {
    supported = media == merx_media_type_backplane;
  }
  if (!supported)
    merx_debug("%s: Device %x does not support flow control autoneg\n", __func__, hw->device_id);
  return supported;
}

// Runs the negotiation passed in if it is not disabled and the link is up, then records the
// outcome. function is the name shown in the log.
void merx_fc_autoneg_when_up(merx_hw* hw, const CHAR* function,
                             MERX_STATUS (*negotiate)(merx_hw* hw, merx_link_speed speed)) {
  // Starts as a failure, so a disabled negotiation and a link that is down take the same fallback
  // as a failed one.
  MERX_STATUS status = MERX_ERR_FC_NOT_NEGOTIATED;
  if (hw->fc.disable_fc_autoneg) {
    merx_debug("%s: Flow control autoneg is disabled\n", function);
  } else {
    merx_link_speed speed = MERX_LINK_SPEED_UNKNOWN;
    bool link_up = false;
    merx_check_link(hw, &speed, &link_up, false);
    if (link_up)
      status = negotiate(hw, speed);
    else
      merx_debug("%s: The link is down\n", function);
  }
  hw->fc.fc_was_autonegged = status == MERX_SUCCESS;
  // On success the negotiation has already stored current_mode, so it is overwritten on failure
  // alone.
  if (status != MERX_SUCCESS) hw->fc.current_mode = hw->fc.requested_mode;
}

void merx_fc_autoneg(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_fc_autoneg_when_up(hw, __func__, merx_fc_autoneg_by_media);
}

MERX_STATUS merx_setup_fc_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_fc_info& fc = hw->fc;
  // Receive-only pause can only be advertised as both directions, which strict mode does not
  // accept.
  if (fc.strict_ieee && fc.requested_mode == merx_fc_rx_pause) {
    merx_debug("%s: merx_fc_rx_pause not valid in strict IEEE mode\n\n", __func__);
    return MERX_ERR_INVALID_LINK_SETTINGS;
  }
  // Replaced in hw itself, so later readers of requested_mode see full. It has to happen before
  // the mode is checked and used as a table index.
  if (fc.requested_mode == merx_fc_default) fc.requested_mode = merx_fc_full;

  // The advertisements to edit, as the media keeps them.
  const merx_media_type media = hw->phy.media_type;
  UINT32 pcs1g = 0;
  UINT32 autoc = 0;
  UINT16 copper = 0;
  bool locked = false;
  if (media == merx_media_type_copper) {
    copper = merx_read_an_reg(hw, MERX_MDIO_AUTO_NEG_ADVT);
  } else if (media == merx_media_type_backplane) {
    // locked is filled by this read and passed on to prot_autoc_write below, so the two calls
    // belong together.
    const MERX_STATUS status = hw->mac.ops.prot_autoc_read(hw, &locked, &autoc);
    if (status != MERX_SUCCESS) return status;
    pcs1g = merx_read_reg(hw, MERX_PCS1GANA);
  } else if (merx_is_fiber(media)) {
    pcs1g = merx_read_reg(hw, MERX_PCS1GANA);
  }

  if (!merx_fc_mode_known(fc.requested_mode)) {
    merx_debug("%s: Flow control param set incorrectly\n\n", __func__);
    return MERX_ERR_CONFIG;
  }
  const merx_fc_advertisement& pause = merx_fc_advertisements[fc.requested_mode];
  // Old pause bits are cleared before the new ones are set, so a change from full to none takes
  // them away while the register's other bits stay.
  pcs1g = (pcs1g & ~(MERX_PCS1GANA_SYM_PAUSE | MERX_PCS1GANA_ASM_PAUSE)) | pause.pcs1g;
  autoc = (autoc & ~(MERX_AUTOC_SYM_PAUSE | MERX_AUTOC_ASM_PAUSE)) | pause.autoc;
  copper =
      static_cast<UINT16>((copper & ~(MERX_TAF_SYM_PAUSE | MERX_TAF_ASM_PAUSE)) | pause.copper);

  // The 1 Gb/s PCS of the older generations takes the advertisement itself;
  // strict IEEE mode lets its auto-negotiation run without a timeout.
  UINT32 reported = pcs1g;
  // Relies on the order of the MAC type enumeration: types listed before merx_mac_T314 count as
  // older.
  if (hw->mac.type < merx_mac_T314) {
    merx_write_reg(hw, MERX_PCS1GANA, pcs1g);
    UINT32 link_control = merx_read_reg(hw, MERX_PCS1GLCTL);
    if (fc.strict_ieee) link_control &= ~MERX_PCS1GLCTL_AN_1G_TIMEOUT_EN;
    merx_write_reg(hw, MERX_PCS1GLCTL, link_control);
    merx_debug("%s: Set up FC; PCS1GLCTL = 0x%08X\n", __func__, link_control);
    reported = link_control;
  }

  if (media == merx_media_type_backplane) {
    // The restart bit makes the port negotiate again, so that the partner learns of the new pause
    // bits.
    const MERX_STATUS status =
        hw->mac.ops.prot_autoc_write(hw, autoc | MERX_AUTOC_AN_RESTART, locked);
    if (status != MERX_SUCCESS) return status;
  } else if (media == merx_media_type_copper && merx_device_supports_autoneg_fc(hw)) {
    // Written only if the device can negotiate flow control; otherwise the PHY's advertisement
    // stays untouched and success is still returned.
    merx_write_phy_reg(hw, MERX_MDIO_AUTO_NEG_ADVT, MERX_MDIO_AUTO_NEG_DEV_TYPE, copper);
  }
  merx_debug("%s: Set up FC; PCS1GLCTL = 0x%08X\n", __func__, reported);
  return MERX_SUCCESS;
}

MERX_STATUS merx_fc_check_settings(merx_hw* hw, const CHAR* function) {
  const merx_fc_info& fc = hw->fc;
  if (fc.pause_time == 0) return MERX_ERR_INVALID_LINK_SETTINGS;

  // Transmitted pause needs each class's thresholds in order.
  if (merx_has_tx_pause(fc.current_mode)) {
    for (UINT32 i = 0; i < MERX_DCB_MAX_TRAFFIC_CLASS; ++i) {
      // With a high mark of 0 the class is skipped and its low mark is not looked at. Otherwise
      // low must lie between 0 and high: 60 with 80 passes, 80 with 80 does not.
      if (fc.high_water[i] != 0 && (fc.low_water[i] == 0 || fc.low_water[i] >= fc.high_water[i])) {
        merx_debug("%s: Invalid water mark configuration\n", function);
        return MERX_ERR_INVALID_LINK_SETTINGS;
      }
    }
  }
  return MERX_SUCCESS;
}

void merx_fc_write_pause_timers(merx_hw* hw) {
  // Both 16-bit timers of each register carry the pause time.
  const UINT16 pause_time = hw->fc.pause_time;
  // Widened before the shift so that the upper copy is kept: a pause_time of 0x0680 gives
  // 0x06800680 here and 0x0340, its half, for MERX_FCRTV below.
  const UINT32 timers = UINT32{pause_time} << MERX_FCTTV_TIMER_SHIFT(1) | pause_time;
  for (UINT32 i = 0; i < MERX_FCTTV_COUNT; ++i) merx_write_reg(hw, MERX_FCTTV(i), timers);
  merx_write_reg(hw, MERX_FCRTV, pause_time / 2u);
}

MERX_STATUS merx_fc_enable_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  const MERX_STATUS status = merx_fc_check_settings(hw, __func__);
  if (status != MERX_SUCCESS) return status;

  merx_fc_info& fc = hw->fc;
  // Must come before the register values are built, as it settles current_mode, on which the table
  // lookups and thresholds below depend.
  hw->mac.ops.fc_autoneg(hw);

  UINT32 mflcn = merx_read_reg(hw, MERX_MFLCN) & ~MERX_MFLCN_SETUP_MASK;
  UINT32 fccfg = merx_read_reg(hw, MERX_FCCFG) & ~MERX_FCCFG_TFCE_MASK;
  // Both registers have been read but not yet written, so an unknown mode leaves them unchanged.
  if (!merx_fc_mode_known(fc.current_mode)) {
    merx_debug("%s: Flow control param set incorrectly\n\n", __func__);
    return MERX_ERR_CONFIG;
  }
  mflcn |= merx_fc_enables_of_mode[fc.current_mode].mflcn;
  fccfg |= merx_fc_enables_of_mode[fc.current_mode].fccfg;
  merx_write_reg(hw, MERX_MFLCN, mflcn | MERX_MFLCN_DPF);
  merx_write_reg(hw, MERX_FCCFG, fccfg);

  // Classes without transmitted pause keep only a reserve of their buffer
  // as their high threshold.
  for (UINT32 i = 0; i < MERX_DCB_MAX_TRAFFIC_CLASS; ++i) {
    if (merx_has_tx_pause(fc.current_mode) && fc.high_water[i] != 0) {
      // The XONE and FCEN bits go in together with the thresholds; the other branch writes its
      // values without adding them.
      merx_write_reg(hw, MERX_FCRTL(i), fc.low_water[i] << MERX_FCRT_KB_SHIFT | MERX_FCRTL_XONE);
      merx_write_reg(hw, MERX_FCRTH(i), fc.high_water[i] << MERX_FCRT_KB_SHIFT | MERX_FCRTH_FCEN);
    } else {
      merx_write_reg(hw, MERX_FCRTL(i), 0);
      merx_write_reg(hw, MERX_FCRTH(i),
                     merx_read_reg(hw, MERX_RXPBSIZE(i)) - MERX_RXPBSIZE_RESERVE);
    }
  }
  merx_fc_write_pause_timers(hw);
  return MERX_SUCCESS;
}

bool merx_wait_backplane_autoneg(merx_hw* hw) {
  // Waits before its first read, so this takes at least 100 ms even if negotiation is already
  // done. False means that it did not complete within MERX_AUTO_NEG_TIME looks.
  return merx_poll_reg(hw, {MERX_LINKS, MERX_LINKS_KX_AN_COMP, MERX_LINKS_KX_AN_COMP,
                            MERX_AUTO_NEG_TIME, merx_msec(100), merx_poll_order::kWaitThenRead});
}

MERX_STATUS merx_check_mac_link_generic(merx_hw* hw, merx_link_speed* speed, bool* link_up,
                                        bool link_up_wait_to_complete) {
  merx_trace_entry(__func__);
  // Reported as a successful check with the link down, so callers must look at link_up and not
  // just at the status.
  if (merx_crosstalk_link_down(hw)) {
    *link_up = false;
    *speed = MERX_LINK_SPEED_UNKNOWN;
    return MERX_SUCCESS;
  }

  const UINT32 links_orig = merx_read_reg(hw, MERX_LINKS);
  // The second reading is the one used below; the first serves to log a change between the two.
  UINT32 links = merx_read_reg(hw, MERX_LINKS);
  if (links_orig != links)
    merx_debug("%s: LINKS changed from %08X to %08X\n", __func__, links_orig, links);

  if (!link_up_wait_to_complete) {
    *link_up = (links & MERX_LINKS_UP) != 0;
  } else if (hw->mac.max_link_up_time > 0) {
    // Up to max_link_up_time reads in all, 100 ms apart; the read after the
    // last wait gives only the speed.
    *link_up =
        (links & MERX_LINKS_UP) != 0 ||
        merx_poll_reg(hw,
                      {MERX_LINKS, MERX_LINKS_UP, MERX_LINKS_UP, hw->mac.max_link_up_time - 1,
                       merx_msec(100), merx_poll_order::kWaitThenRead},
                      &links);
    // link_up stays false even if this last read shows the link up.
    if (!*link_up) {
      merx_msec_delay(100);
      links = merx_read_reg(hw, MERX_LINKS);
    }
  }
  *speed = merx_links_speed(hw, links);
  return MERX_SUCCESS;
}

MERX_STATUS merx_setup_mac_link_multispeed_fiber(merx_hw* hw, merx_link_speed speed,
                                                 bool autoneg_wait_to_complete) {
  merx_trace_entry(__func__);
  merx_link_speed supported = MERX_LINK_SPEED_UNKNOWN;
  bool autoneg = false;
  MERX_STATUS status = merx_get_link_capabilities(hw, &supported, &autoneg);
  if (status != MERX_SUCCESS) return status;
  // Drops speeds the port cannot run. If nothing is left, neither attempt below runs and the
  // advertised speeds are stored as 0.
  speed &= supported;

  merx_link_speed highest_tried = MERX_LINK_SPEED_UNKNOWN;
  UINT32 tries = 0;
  bool link_up = false;
  if ((speed & MERX_LINK_SPEED_10GB_FULL) != 0) {
    status =
        merx_multispeed_attempt(hw, MERX_LINK_SPEED_10GB_FULL, autoneg_wait_to_complete, __func__);
    if (status != MERX_SUCCESS) return status;
    // The 10 Gb/s link may take a while to come up.
    _HwxPollFor({5, merx_msec(0), merx_poll_order::kBackToBack}, [&] {
      // The 100 ms wait sits inside merx_multispeed_poll, so the poll itself adds none; 5 rounds
      // give about 500 ms. An error ends the rounds as well and is told apart by status
      // afterwards.
      status = merx_multispeed_poll(hw, &link_up);
      return status != MERX_SUCCESS || link_up;
    });
    if (status != MERX_SUCCESS) return status;
    if (!link_up) {
      highest_tried = MERX_LINK_SPEED_10GB_FULL;
      ++tries;
    }
  }
  if (!link_up && (speed & MERX_LINK_SPEED_1GB_FULL) != 0) {
    // Stays at 10 Gb/s if that was tried first, so the retry below uses the faster of the two.
    if (highest_tried == MERX_LINK_SPEED_UNKNOWN) highest_tried = MERX_LINK_SPEED_1GB_FULL;
    status =
        merx_multispeed_attempt(hw, MERX_LINK_SPEED_1GB_FULL, autoneg_wait_to_complete, __func__);
    if (status != MERX_SUCCESS) return status;
    status = merx_multispeed_poll(hw, &link_up);
    if (status != MERX_SUCCESS) return status;
    if (!link_up) ++tries;
  }
  // Neither speed linked: settle on the fastest one tried.
  if (tries > 1)
    status = merx_setup_mac_link_multispeed_fiber(hw, highest_tried, autoneg_wait_to_complete);

  // Set after the nested call so that the full set of speeds replaces the single one stored there.
  // The nested call asks for one speed, so its tries reach 1 at most and it does not recurse
  // further.
  hw->phy.autoneg_advertised = speed & (MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_1GB_FULL);
  return status;
}

void merx_set_soft_rate_select_speed(merx_hw* hw, merx_link_speed speed) {
  merx_trace_entry(__func__);
  UINT8 rate_select = 0;
  switch (speed) {
    case MERX_LINK_SPEED_10GB_FULL:
      rate_select = MERX_SFF_SOFT_RS_SELECT_10G;
      break;
    case MERX_LINK_SPEED_1GB_FULL:
      rate_select = MERX_SFF_SOFT_RS_SELECT_1G;
      break;
    default:
      merx_debug("%s: Invalid fixed module speed\n", __func__);
      return;
  }
  // RS0 in the receive control byte, RS1 in the extended one.
  struct rate_select_byte {
    UINT8 offset;
    const CHAR* name;
  };
  constexpr rate_select_byte bytes[] = {{MERX_SFF_SFF_8472_OSCB, "RS0"},
                                        {MERX_SFF_SFF_8472_ESCB, "RS1"}};
  // RS0 is handled before RS1 and the first failure ends the loop: a failed RS0 leaves RS1
  // untouched, while a failed RS1 comes after RS0 was changed. The caller gets no status, just the
  // log.
  for (const rate_select_byte& byte : bytes) {
    UINT8 value = 0;
    if (merx_read_i2c_byte(hw, byte.offset, MERX_I2C_EEPROM_DEV_ADDR2, &value) != MERX_SUCCESS) {
      merx_debug("%s: Failed to read Rx Rate Select %s\n", __func__, byte.name);
      return;
    }
    // Bits outside the select mask keep the module's value, which is why each byte is read before
    // it is written.
    value = static_cast<UINT8>((value & ~MERX_SFF_SOFT_RS_SELECT_MASK) | rate_select);
    if (merx_write_i2c_byte(hw, byte.offset, MERX_I2C_EEPROM_DEV_ADDR2, value) != MERX_SUCCESS) {
      merx_debug("%s: Failed to write Rx Rate Select %s\n", __func__, byte.name);
      return;
    }
  }
}
