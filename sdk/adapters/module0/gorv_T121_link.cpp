/*
 * Sets up a port's link, reports it, and switches the MAC features that go with it. A copper
 * set-up passes through the SerDes set-up, which does nothing on a plain copper port, before the
 * PHY's own routine is picked by type and identifier. The link check and the speed read-out part
 * on the media type: copper goes to the generic routines, other media to the PCS status register.
 * The media type, sgmii_active and the PHY's type and identifier must be known before the link
 * routines run.
 */
#include "module0/gorv_T121_link.h"

#include <algorithm>
#include <array>

#include "module0/gorv_T121_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_manage.h"
#include "module0/gorv_phy.h"

namespace {

// SGMII counts even when the media type is copper, as its frames still cross the PCS. That is why
// the copper set-up can call the SerDes set-up without a test of its own.
bool serdes_like(const gorv_hw* hw) {
  return hw->phy.media_type == gorv_media_type_internal_serdes || hw->dev_spec._T121.sgmii_active;
}

bool early_type(const gorv_hw* hw) { return hw->mac.type == gorv_T121 || hw->mac.type == gorv_T122; }

constexpr UINT32 ctrl_forced_1000_full =
    GORV_CTRL_FD | GORV_CTRL_SPD_1000 | GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX;

// Whether the PCS negotiates on this port; the CTRL and PCS_LCTL bits a
// forced link adds on the way. A failed NVM read is answered.
GORV_STATUS pcs_autoneg(gorv_hw* hw, UINT32 mode, UINT32* ctrl, UINT32* pcs_lctl, bool* autoneg) {
  *autoneg = hw->mac.autoneg;
  if (mode == GORV_LINK_MODE_SGMII) {
    *autoneg = true;
    *pcs_lctl &= ~GORV_PCS_LCTL_AN_TIMEOUT;
    return GORV_OK;
  }
  if (mode == GORV_LINK_MODE_1000BASE_KX) *autoneg = false;
  if (early_type(hw)) {
    UINT16 word = 0;
    if (const GORV_STATUS status = gorv_read_nvm(hw, GORV_NVM_COMPAT, 1, &word);
        status != GORV_OK) {
      gorv_debug("%s: NVM Read Error\n", __func__);
      return status;
    }
    // The NVM word can only take negotiation away. The forced speed and duplex bits after this are
    // added whatever the answer, so a port that negotiates outside SGMII mode carries them too.
    if ((word & GORV_NVM_COMPAT_PCS_FORCED) != 0) *autoneg = false;
  }
  *ctrl |= ctrl_forced_1000_full;
  *pcs_lctl |= GORV_PCS_LCTL_FSV_1000 | GORV_PCS_LCTL_FDV_FULL;
  return GORV_OK;
}

// The pause bits the PCS advertises for the requested flow control.
UINT32 pcs_pause(gorv_fc_mode mode) {
  // The two bits have no code for receive-only pause, so it is advertised as full. Transmit-only
  // is the direction bit alone, and a mode not listed advertises no pause at all.
  switch (mode) {
    case gorv_fc_full:
    case gorv_fc_rx_pause:
      return GORV_PCS_ANADV_PAUSE | GORV_PCS_ANADV_ASM_DIR;
    case gorv_fc_tx_pause:
      return GORV_PCS_ANADV_ASM_DIR;
    default:
      return 0;
  }
}

// The M88 identifiers that take the second generation's copper set-up.
constexpr std::array<UINT32, 6> m88_gen2_ids = {PHY_ID_T126,     PHY_ID_M88_C90, PHY_ID_M88_DC0,
                                                PHY_ID_M88E1512, PHY_ID_M88_DF0, PHY_ID_M88E1543};

// The identifier matters only within the M88 kinds, so one missing from m88_gen2_ids gets the
// first generation's set-up rather than an error. A PHY type without a case ends the set-up with
// GORV_ERR_PHY.
GORV_STATUS copper_setup_by_phy(gorv_hw* hw) {
  switch (hw->phy.type) {
    case gorv_phy_m88:
    case gorv_phy_t126:
      return std::find(m88_gen2_ids.begin(), m88_gen2_ids.end(), hw->phy.id) != m88_gen2_ids.end()
                 ? gorv_copper_link_setup_m88_gen2(hw)
                 : gorv_copper_link_setup_m88(hw);
    case gorv_phy_phq_3:
      return gorv_copper_link_setup_phq(hw);
    case gorv_phy_T123:
      return gorv_copper_link_setup_T145(hw);
    default:
      return GORV_ERR_PHY;
  }
}

constexpr UINT32 sgmii_phy_reset_wait_ms = 300;
constexpr UINT32 serdes_power_wait_ms = 1;
constexpr UINT32 collision_distance = 63;
constexpr UINT32 vfta_writes = 10;
constexpr UINT32 rx_queues = 4;
constexpr UINT32 queue_stop_waits_ms = 10;
constexpr UINT32 fifo_flush_wait_ms = 2;

void write_vfta_entry(gorv_hw* hw, UINT32 offset, UINT32 value) {
  for (UINT32 i = 0; i < vfta_writes; ++i) gorv_write_reg_array(hw, GORV_VFTA, offset, value);
  gorv_write_flush(hw);
}

void set_or_clear(gorv_hw* hw, UINT32 reg, UINT32 bits, bool set) {
  if (set) {
    gorv_set_bits(hw, reg, bits);
  } else {
    gorv_clear_bits(hw, reg, bits);
  }
}

// The transmit switch control of the types that have one; 0 for the others.
UINT32 tx_switch_register(const gorv_hw* hw) {
  switch (hw->mac.type) {
    case gorv_T122:
      return GORV_DTXSWC_T122;
    case gorv_t124:
    case gorv_t125:
      return GORV_DTXSWC;
    default:
      return 0;
  }
}

UINT32 rxdctl(UINT32 queue) { return GORV_RXDCTL_BASE + GORV_RXDCTL_STRIDE * queue; }

bool queues_stopped(gorv_hw* hw) {
  for (UINT32 queue = 0; queue < rx_queues; ++queue)
    if ((gorv_read_reg(hw, rxdctl(queue)) & GORV_RXDCTL_QUEUE_ENABLE) != 0) return false;
  return true;
}

}  // namespace

// Works out CTRL and PCS_LCTL in local copies, with pcs_autoneg deciding between negotiation and a
// forced link, and writes them once the decision is made. An NVM failure thus leaves both
// registers as they were, though the SCTL and CTRL_EXT writes have already happened.
GORV_STATUS gorv_setup_serdes_link_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (!serdes_like(hw)) return GORV_OK;
  gorv_write_reg(hw, GORV_SCTL, GORV_SCTL_DISABLE_SERDES_LOOPBACK);
  const UINT32 ctrl_ext = gorv_read_reg(hw, GORV_CTRL_EXT) & ~GORV_CTRL_EXT_SDP3_DATA;
  gorv_write_reg(hw, GORV_CTRL_EXT, ctrl_ext);
  UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL) | GORV_CTRL_SLU;
  if (early_type(hw)) ctrl |= GORV_CTRL_SWDPIN0 | GORV_CTRL_SWDPIN1;
  UINT32 pcs_lctl = gorv_read_reg(hw, GORV_PCS_LCTL);
  const UINT32 mode = (ctrl_ext & GORV_CTRL_EXT_LINK_MODE_MASK) >> GORV_CTRL_EXT_LINK_MODE_SHIFT;
  bool autoneg = false;
  if (const GORV_STATUS status = pcs_autoneg(hw, mode, &ctrl, &pcs_lctl, &autoneg);
      status != GORV_OK)
    return status;
  gorv_write_reg(hw, GORV_CTRL, ctrl);
  // Drops what an earlier set-up left, so that a port going from forced to negotiated, or back,
  // does not keep both kinds of bit.
  pcs_lctl &= ~(GORV_PCS_LCTL_AN_ENABLE | GORV_PCS_LCTL_FLV_LINK_UP | GORV_PCS_LCTL_FSD |
                GORV_PCS_LCTL_FORCE_LINK);
  if (autoneg) {
    pcs_lctl = (pcs_lctl | GORV_PCS_LCTL_AN_ENABLE | GORV_PCS_LCTL_AN_RESTART) &
               ~GORV_PCS_LCTL_FORCE_FCTRL;
    const UINT32 anadv = gorv_read_reg(hw, GORV_PCS_ANADV) &
                         ~(GORV_PCS_ANADV_PAUSE | GORV_PCS_ANADV_ASM_DIR);
    // The advertisement has to be in place before PCS_LCTL is written, because the restart bit
    // there begins the exchange that carries it.
    gorv_write_reg(hw, GORV_PCS_ANADV, anadv | pcs_pause(hw->fc.requested_mode));
    gorv_debug("%s: Configuring Autoneg:PCS_LCTL=0x%08X\n", __func__, pcs_lctl);
  } else {
    pcs_lctl |= GORV_PCS_LCTL_FSD | GORV_PCS_LCTL_FORCE_FCTRL;
    gorv_debug("%s: Configuring Forced Link:PCS_LCTL=0x%08X\n", __func__, pcs_lctl);
  }
  gorv_write_reg(hw, GORV_PCS_LCTL, pcs_lctl);
  if (!autoneg && !hw->dev_spec._T121.sgmii_active) gorv_force_mac_fc_generic(hw);
  return GORV_OK;
}

// The internal PHY is told to leave its power-saving link state first (not
// on the t125, whose PHY is outside).
GORV_STATUS gorv_setup_copper_link_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL) | GORV_CTRL_SLU;
  // With the force bits off the MAC follows the PHY's speed and duplex. The SerDes set-up below
  // reads CTRL again and may put them back, so this write has to come first.
  gorv_write_reg(hw, GORV_CTRL, ctrl & ~(GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX));
  switch (hw->mac.type) {
    case gorv_T123:
    case gorv_t124:
    case gorv_t126:
    case gorv_t127:
      gorv_clear_bits(hw, GORV_PHPM, GORV_PHPM_GO_LINK_D);
      break;
    default:
      break;
  }
  if (const GORV_STATUS status = gorv_setup_serdes_link_T121(hw); status != GORV_OK) return status;
  if (hw->dev_spec._T121.sgmii_active && !hw->phy.reset_disable) {
    gorv_msec_delay(sgmii_phy_reset_wait_ms);
    if (const GORV_STATUS status = gorv_phy_hw_reset(hw); status != GORV_OK) {
      gorv_debug("%s: Error resetting the PHY.\n", __func__);
      return status;
    }
  }
  if (const GORV_STATUS status = copper_setup_by_phy(hw); status != GORV_OK) return status;
  return gorv_setup_copper_link_generic(hw);
}

GORV_STATUS gorv_check_for_link_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->phy.media_type == gorv_media_type_copper) return gorv_check_for_copper_link_generic(hw);
  UINT16 speed = 0;
  UINT16 duplex = 0;
  // Called for what it records in mac.serdes_has_link; the speed and duplex are dropped. The next
  // line reads that record, so the order matters: without link, get_link_status is true and the
  // link is still to be found.
  gorv_get_pcs_speed_and_duplex_T121(hw, &speed, &duplex);
  hw->mac.get_link_status = !hw->mac.serdes_has_link;
  const GORV_STATUS status = gorv_config_fc_after_link_up_generic(hw);
  if (status != GORV_OK) gorv_debug("%s: Error configuring flow control\n", __func__);
  return status;
}

GORV_STATUS gorv_get_link_up_info_T121(gorv_hw* hw, UINT16* speed, UINT16* duplex) {
  gorv_trace_entry(__func__);
  if (hw->phy.media_type == gorv_media_type_copper)
    return gorv_get_speed_and_duplex_copper_generic(hw, speed, duplex);
  return gorv_get_pcs_speed_and_duplex_T121(hw, speed, duplex);
}

GORV_STATUS gorv_get_pcs_speed_and_duplex_T121(gorv_hw* hw, UINT16* speed, UINT16* duplex) {
  gorv_trace_entry(__func__);
  const UINT32 lsts = gorv_read_reg(hw, GORV_PCS_LSTAT);
  hw->mac.serdes_has_link = (lsts & GORV_PCS_LSTS_LINK_OK) != 0;
  // A port without link answers GORV_OK with zeros: callers tell it by the speed or by
  // serdes_has_link, not by the status.
  if (!hw->mac.serdes_has_link) {
    *speed = 0;
    *duplex = 0;
    return GORV_OK;
  }
  *speed = (lsts & GORV_PCS_LSTS_SPEED_1000) != 0  ? 1000
           : (lsts & GORV_PCS_LSTS_SPEED_100) != 0 ? 100
                                                   : 10;
  *duplex = (lsts & GORV_PCS_LSTS_DUPLEX_FULL) != 0 ? GORV_FULL_DUPLEX : GORV_HALF_DUPLEX;
  // The PCS bits reach no higher than 1000, so the 2.5 Gb/s kind is told by the device's status
  // register and overrides them: a t125 showing 1000 there with that SKU reports 2500 and full
  // duplex.
  if (hw->mac.type == gorv_t125 &&
      (gorv_read_reg(hw, GORV_STATUS_REG) & GORV_STATUS_2P5_SKU_MASK) == GORV_STATUS_2P5_SKU) {
    *speed = 2500;
    *duplex = GORV_FULL_DUPLEX;
    gorv_debug("%s: 2500 Mbs, ", __func__);
    gorv_debug("%s: Full Duplex\n", __func__);
  }
  return GORV_OK;
}

void gorv_power_up_serdes_link_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (!serdes_like(hw)) return;
  gorv_set_bits(hw, GORV_PCS_CFG0, GORV_PCS_CFG_PCS_EN);
  gorv_clear_bits(hw, GORV_CTRL_EXT, GORV_CTRL_EXT_SDP3_DATA);
  gorv_write_flush(hw);
  gorv_msec_delay(serdes_power_wait_ms);
}

void gorv_shutdown_serdes_link_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Management traffic needs the link even when the driver shuts it down, so pass-through keeps
  // the SerDes powered.
  if (!serdes_like(hw) || gorv_enable_mng_pass_thru(hw)) return;
  gorv_clear_bits(hw, GORV_PCS_CFG0, GORV_PCS_CFG_PCS_EN);
  gorv_set_bits(hw, GORV_CTRL_EXT, GORV_CTRL_EXT_SDP3_DATA);
  gorv_write_flush(hw);
  gorv_msec_delay(serdes_power_wait_ms);
}

void gorv_config_collision_dist_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 tctl_ext = gorv_read_reg(hw, GORV_TCTL_EXT) & ~GORV_TCTL_EXT_COLD_MASK;
  gorv_write_reg(hw, GORV_TCTL_EXT, tctl_ext | collision_distance << GORV_TCTL_EXT_COLD_SHIFT);
  gorv_write_flush(hw);
}

void gorv_clear_hw_cntrs_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_clear_hw_cntrs_base_generic(hw);
  for (const UINT32 counter : GORV_T121_STATISTICS) gorv_read_reg(hw, counter);
  if (serdes_like(hw)) gorv_read_reg(hw, GORV_SCVPC);
}

GORV_STATUS gorv_set_eee_t124(gorv_hw* hw, bool adv1G, bool adv100M) {
  gorv_trace_entry(__func__);
  // The comparison leans on the order of the MAC type enumeration: a type inserted before
  // gorv_T123 would be left out here.
  if (hw->mac.type <= gorv_T123 || hw->phy.media_type != gorv_media_type_copper) return GORV_OK;
  constexpr UINT32 advertised = GORV_IPCNFG_EEE_100M_AN | GORV_IPCNFG_EEE_1G_AN;
  // Both speeds are cleared first, so a false flag withdraws an earlier advertisement: adv1G true
  // with adv100M false leaves just the 1G bit set.
  UINT32 ipcnfg = gorv_read_reg(hw, GORV_IPCNFG) & ~advertised;
  UINT32 eeer = gorv_read_reg(hw, GORV_EEER);
  if (!hw->dev_spec._T121.eee_disable) {
    ipcnfg |= (adv100M ? GORV_IPCNFG_EEE_100M_AN : 0) | (adv1G ? GORV_IPCNFG_EEE_1G_AN : 0);
    eeer |= GORV_EEER_LPI_ALL;
    if ((gorv_read_reg(hw, GORV_EEE_SU) & GORV_EEE_SU_LPI_CLK_STP) != 0)
      gorv_debug("%s: LPI Clock Stop Bit should not be set!\n", __func__);
  } else {
    eeer &= ~GORV_EEER_LPI_ALL;
  }
  gorv_write_reg(hw, GORV_IPCNFG, ipcnfg);
  gorv_write_reg(hw, GORV_EEER, eeer);
  gorv_read_reg(hw, GORV_IPCNFG);
  gorv_read_reg(hw, GORV_EEER);
  return GORV_OK;
}

void gorv_write_vfta_t124(gorv_hw* hw, UINT32 offset, UINT32 value) {
  gorv_trace_entry(__func__);
  write_vfta_entry(hw, offset, value);
}

void gorv_clear_vfta_t124(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  for (UINT32 offset = 0; offset < GORV_VLAN_FILTER_TBL_SIZE; ++offset)
    write_vfta_entry(hw, offset, 0);
}

void gorv_qpart_set_replication_pf(gorv_hw* hw, bool enable) {
  gorv_trace_entry(__func__);
  set_or_clear(hw, GORV_VT_CTL, GORV_VT_CTL_VM_REPL_EN, enable);
}

void gorv_qpart_set_loopback_pf(gorv_hw* hw, bool enable) {
  gorv_trace_entry(__func__);
  if (const UINT32 reg = tx_switch_register(hw); reg != 0)
    set_or_clear(hw, reg, GORV_DTXSWC_VMDQ_LOOPBACK_EN, enable);
}

// Bits 7:0 are the pools' MAC checks and 15:8 their VLAN checks; switching
// checking on leaves the PF's own pool (0-7) unchecked on both.
void gorv_qpart_set_anti_spoofing_pf(gorv_hw* hw, bool enable, int pf) {
  gorv_trace_entry(__func__);
  const UINT32 reg = tx_switch_register(hw);
  if (reg == 0) return;
  // Both fields are emptied first, so switching off needs nothing more and switching on does not
  // inherit an older pool's exemption. With pf 3 the checks are all set, then bits 3 and 11 are
  // cleared.
  UINT32 dtxswc = gorv_read_reg(hw, reg) & ~GORV_DTXSWC_ANTI_SPOOF_MASK;
  if (enable) {
    dtxswc |= GORV_DTXSWC_ANTI_SPOOF_MASK;
    if (pf >= 0 && pf < 8)
      dtxswc &= ~(1u << pf | 1u << (pf + GORV_DTXSWC_VLAN_SPOOF_SHIFT));
  }
  gorv_write_reg(hw, reg, dtxswc);
}

void gorv_rx_fifo_flush_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The IPv6 bit is set on every type, before the test that limits the flush itself, and it stays
  // set: rfctl, with the bit in it, is what the end writes back.
  const UINT32 rfctl = gorv_read_reg(hw, GORV_RFCTL) | GORV_RFCTL_IPV6_EX_DIS;
  gorv_write_reg(hw, GORV_RFCTL, rfctl);
  if (hw->mac.type != gorv_T121 || (gorv_read_reg(hw, GORV_MANC) & GORV_MANC_RCV_TCO_EN) == 0)
    return;
  std::array<UINT32, rx_queues> saved{};
  for (UINT32 queue = 0; queue < rx_queues; ++queue) {
    saved[queue] = gorv_read_reg(hw, rxdctl(queue));
    gorv_write_reg(hw, rxdctl(queue), saved[queue] & ~GORV_RXDCTL_QUEUE_ENABLE);
  }
  const bool stopped =
      _HwxPollFor({queue_stop_waits_ms, gorv_msec(1), gorv_poll_order::kWaitThenRead},
                  [&] { return queues_stopped(hw); });
  if (!stopped) gorv_debug("%s: Queue disable timed out after 10ms\n", __func__);
  // The length limit goes to 0 with LEF and SBP off and LPE on, so whatever arrives is over length
  // and is discarded instead of being stored.
  gorv_write_reg(hw, GORV_RFCTL, rfctl & ~GORV_RFCTL_LEF);
  const UINT32 rlpml = gorv_read_reg(hw, GORV_RLPML);
  gorv_write_reg(hw, GORV_RLPML, 0);
  const UINT32 rctl = gorv_read_reg(hw, GORV_RCTL);
  const UINT32 flushing = (rctl & ~(GORV_RCTL_EN | GORV_RCTL_SBP)) | GORV_RCTL_LPE;
  // Written once with receive off and again with it on, so the new settings already hold when the
  // receiver starts. The 2 ms then let a packet in flight run out.
  gorv_write_reg(hw, GORV_RCTL, flushing);
  gorv_write_reg(hw, GORV_RCTL, flushing | GORV_RCTL_EN);
  gorv_write_flush(hw);
  gorv_msec_delay(fifo_flush_wait_ms);
  for (UINT32 queue = 0; queue < rx_queues; ++queue)
    gorv_write_reg(hw, rxdctl(queue), saved[queue]);
  gorv_write_reg(hw, GORV_RCTL, rctl);
  gorv_write_flush(hw);
  gorv_write_reg(hw, GORV_RLPML, rlpml);
  gorv_write_reg(hw, GORV_RFCTL, rfctl);
  for (const UINT32 counter : GORV_FIFO_FLUSH_STATISTICS) gorv_read_reg(hw, counter);
}

// The sizes are not in rising order: index 2 gives 144, index 3 gives 1 and index 10 gives 140. An
// index from 11 up gives 0, which is no size in the table.
UINT16 gorv_rxpbs_adjust_T123(UINT32 data) {
  gorv_trace_entry(__func__);
  constexpr std::array<UINT16, 11> gorv_T123_rxpbs_table = {36, 72, 144, 1,  2,  4,
                                                            8,  16, 35,  70, 140};
  return data < gorv_T123_rxpbs_table.size() ? gorv_T123_rxpbs_table[data] : 0;
}
