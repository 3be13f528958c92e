// Copper link set-up through the PHY: advertisement and auto-negotiation,
// forced speed and duplex in the PHY and the MAC, the link poll, each PHY
// kind's preparation and master/slave resolution.
#include <algorithm>
#include <array>

#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_phy.h"

namespace {

// The generic set-up's look for link: 10 rounds 10 us apart.
constexpr UINT32 setup_link_rounds = 10;
constexpr UINT32 setup_link_interval_us = 10;
// Auto-negotiation: 45 rounds 100 ms apart.
constexpr UINT32 autoneg_rounds = 45;
constexpr UINT32 autoneg_interval_ms = 100;
// A forced link: 20 rounds 100 ms apart, twice.
constexpr UINT32 forced_link_rounds = 20;
// Above 1,000 us, so the link poll waits in whole milliseconds; one batch of 20 rounds takes about
// 2 s, and the two batches about 4 s when no link appears.
constexpr UINT32 forced_link_interval_us = 100000;
// The copper set-up's wait after the PHQ's reset.
constexpr UINT32 phq_reset_delay_ms = 100;

// The speeds of autoneg_advertised and forced_speed_duplex.
constexpr UINT16 ADVERTISE_10_HALF = 1u << 0;
constexpr UINT16 ADVERTISE_10_FULL = 1u << 1;
constexpr UINT16 ADVERTISE_100_HALF = 1u << 2;
constexpr UINT16 ADVERTISE_100_FULL = 1u << 3;
constexpr UINT16 ADVERTISE_1000_HALF = 1u << 4;
constexpr UINT16 ADVERTISE_1000_FULL = 1u << 5;

// Where each advertised speed goes (register 9 when gigabit), and what is
// said about it; 1000 half is never advertised.
struct advertised_speed {
  // A single speed flag, tested against autoneg_advertised; a row whose flag is absent there
  // changes nothing.
  UINT16 speed;
  bool gigabit;
  // The bit ORed into the register image; 0 makes the row a message only, which is how 1000 half
  // is refused without failing the whole set-up.
  UINT16 bit;
  const CHAR* message;
};
// With autoneg_advertised at 0x2F, five rows match: the four 10 and 100 Mb/s rows add their bits
// to register 4's image and the 1000 full row adds its bit to register 9's. With 0x10 only the
// refusal is logged and no bit is added.
constexpr std::array<advertised_speed, 6> advertised_speeds = {{
    {ADVERTISE_10_HALF, false, GORV_NWAY_AR_10T_HD_CAPS, "Advertise 10mb Half duplex"},
    {ADVERTISE_10_FULL, false, GORV_NWAY_AR_10T_FD_CAPS, "Advertise 10mb Full duplex"},
    {ADVERTISE_100_HALF, false, GORV_NWAY_AR_100TX_HD_CAPS, "Advertise 100mb Half duplex"},
    {ADVERTISE_100_FULL, false, GORV_NWAY_AR_100TX_FD_CAPS, "Advertise 100mb Full duplex"},
    {ADVERTISE_1000_HALF, false, 0, "Advertise 1000mb Half duplex request denied!"},
    {ADVERTISE_1000_FULL, true, GORV_CR_1000T_FD_CAPS, "Advertise 1000mb Full duplex"},
}};
// Every speed bit the table can put into register 4. They are cleared before the table is applied,
// so a speed advertised earlier but no longer wanted does not survive.
constexpr UINT16 advertisement_speeds = GORV_NWAY_AR_10T_HD_CAPS | GORV_NWAY_AR_10T_FD_CAPS |
                                        GORV_NWAY_AR_100TX_HD_CAPS | GORV_NWAY_AR_100TX_FD_CAPS;
constexpr UINT16 pause_bits = GORV_PHY_NWAY_PAUSE | GORV_PHY_NWAY_ASM_DIR;

// The pause bits each flow-control mode advertises.
struct pause_advertisement {
  gorv_fc_mode mode;
  UINT16 bits;
};
// Receive-only pause has no advertisement of its own, so it offers the same two bits as full;
// which of the two applies can be settled only after the link partner's answer is known. A mode
// without a row is a configuration error.
constexpr std::array<pause_advertisement, 4> pause_advertisements = {{
    {gorv_fc_none, 0},
    {gorv_fc_rx_pause, pause_bits},
    {gorv_fc_tx_pause, GORV_PHY_NWAY_ASM_DIR},
    {gorv_fc_full, pause_bits},
}};

// The newer M88 PHYs (and the T126 PHY), which need neither the DSP reset
// of a slow forced link nor the clock restore after forcing.
constexpr std::array<UINT32, 6> newer_m88_ids = {PHY_ID_T126,      PHY_ID_M88_C90,
                                                 PHY_ID_M88_DC0,   PHY_ID_M88E1512,
                                                 PHY_ID_M88_DF0,   PHY_ID_M88E1543};
// Goes by phy.id, not phy.type, and compares the whole value: the listed identifiers have bits 3:0
// clear, so an id that still carried a revision there would count as an older PHY.
bool newer_m88(const gorv_hw* hw) {
  return std::find(newer_m88_ids.begin(), newer_m88_ids.end(), hw->phy.id) != newer_m88_ids.end();
}

// The M88 crossover bits of an MDI/MDI-X setting; 3 gives full automatic
// crossover on the PHY named.
UINT16 m88_crossover(UINT8 mdix, UINT32 auto_for_3) {
  switch (mdix) {
    case 1:
      return GORV_M88_PSCR_MDI_MANUAL_MODE;
    case 2:
      return GORV_M88_PSCR_MDIX_MANUAL_MODE;
    case 3:
      return auto_for_3 ? GORV_M88_PSCR_AUTO_X_MODE : GORV_M88_PSCR_AUTO_X_1000T;
    default:
      return GORV_M88_PSCR_AUTO_X_MODE;
  }
}

// Sets bits of a PHY register: read, change, write; the first failure is
// the answer.
GORV_STATUS phy_update(gorv_hw* hw, UINT32 reg, UINT16 clear, UINT16 set, UINT16* written = nullptr) {
  UINT16 value = 0;
  GORV_STATUS status = gorv_read_phy_reg(hw, reg, &value);
  if (status != GORV_OK) return status;
  value = static_cast<UINT16>((value & ~clear) | set);
  // Filled before the write, so it shows the value meant for the register even when that write
  // fails; a failed read leaves it untouched.
  if (written != nullptr) *written = value;
  return gorv_write_phy_reg(hw, reg, value);
}

// The commit slot, with its message when it fails.
GORV_STATUS commit(gorv_hw* hw, const CHAR* caller) {
  const GORV_STATUS status = gorv_phy_commit(hw);
  if (status != GORV_OK) gorv_debug("%s: Error committing the PHY changes\n", caller);
  return status;
}

// A forced link's wait: 20 rounds 100 ms apart, and as many again.
GORV_STATUS forced_link_poll(gorv_hw* hw, bool* link) {
  return gorv_phy_has_link_generic(hw, forced_link_rounds, forced_link_interval_us, link);
}

// The wait for a forced link of the PHQ, PQR and T145 kinds.
GORV_STATUS forced_link_wait(gorv_hw* hw, const CHAR* waiting, const CHAR* caller) {
  // Without the wait flag the answer is 0 straight after forcing, which says nothing about link.
  if (!hw->phy.autoneg_wait_to_complete) return GORV_OK;
  gorv_debug("%s: %s\n", caller, waiting);
  bool link = false;
  const GORV_STATUS status = forced_link_poll(hw, &link);
  // The status has to be looked at before link, because the poll also reports success when a read
  // failed.
  if (status != GORV_OK) return status;
  if (!link) gorv_debug("%s: Link taking longer than expected.\n", caller);
  // Only the status of this second batch is returned. A link that stays down for both batches is
  // therefore still 0, and callers must not take 0 as proof of link.
  return forced_link_poll(hw, &link);
}

// The M88 wait: a slow link on an older M88 gets its DSP reset.
GORV_STATUS m88_link_wait(gorv_hw* hw, const CHAR* caller) {
  if (!hw->phy.autoneg_wait_to_complete) return GORV_OK;
  gorv_debug("%s: Waiting for forced speed/duplex link on M88 phy.\n", caller);
  bool link = false;
  GORV_STATUS status = forced_link_poll(hw, &link);
  if (status != GORV_OK) return status;
  if (!link) {
    // Both tests are needed: other PHY kinds can use this wait too, and among those of type m88
    // the newer identifiers do without the DSP reset. Those cases only get the message and the
    // second batch.
    if (hw->phy.type == gorv_phy_m88 && !newer_m88(hw)) {
      // The DSP page must be selected first, since gorv_phy_reset_dsp_generic writes only the
      // general control register and selects no page itself.
      status = gorv_write_phy_reg(hw, GORV_M88_PHY_PAGE_SELECT, GORV_M88_PHY_PAGE_DSP);
      if (status == GORV_OK) status = gorv_phy_reset_dsp_generic(hw);
      if (status != GORV_OK) return status;
    } else {
      gorv_debug("%s: Link taking longer than expected.\n", caller);
    }
  }
  // Gives the link a fresh batch of rounds after a DSP reset; as in the other wait, its outcome is
  // not reported, only a failed read.
  return forced_link_poll(hw, &link);
}

// The older M88s' transmit clock back to 25 MHz and carrier sense on
// transmit, after forcing.
GORV_STATUS m88_clock_restore(gorv_hw* hw) {
  if (hw->phy.type != gorv_phy_m88 || newer_m88(hw)) return GORV_OK;
  const GORV_STATUS status = phy_update(hw, GORV_M88_EXT_PHY_SPEC_CTRL, 0, GORV_M88_EPSCR_TX_CLK_25);
  if (status != GORV_OK) return status;
  return phy_update(hw, GORV_M88_PHY_SPEC_CTRL, 0, GORV_M88_PSCR_ASSERT_CRS_ON_TX);
}

// Register 0 forced as forced_speed_duplex says, with CTRL.
GORV_STATUS force_control(gorv_hw* hw) {
  UINT16 control = 0;
  // The read comes first so that a PHY that cannot be read leaves CTRL and fc.current_mode alone.
  // Once it succeeds, the MAC is forced before the PHY, and a failing register 0 write leaves CTRL
  // already changed.
  const GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHY_CONTROL, &control);
  if (status != GORV_OK) return status;
  gorv_phy_force_speed_duplex_setup(hw, &control);
  return gorv_write_phy_reg(hw, GORV_PHY_CONTROL, control);
}

// Forces register 0, clears the kind's crossover bits (a forced link has
// none to negotiate) and waits for the link.
GORV_STATUS force_without_crossover(gorv_hw* hw, UINT32 reg, UINT16 crossover, const CHAR* shown,
                                    const CHAR* waiting, const CHAR* caller) {
  GORV_STATUS status = force_control(hw);
  if (status != GORV_OK) return status;
  UINT16 value = 0;
  status = phy_update(hw, reg, crossover, 0, &value);
  if (status != GORV_OK) return status;
  gorv_debug("%s: %s: %X\n", caller, shown, value);
  gorv_usec_delay(1);
  return forced_link_wait(hw, waiting, caller);
}

}  // namespace

GORV_STATUS gorv_setup_copper_link_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  GORV_STATUS status = GORV_OK;
  if (hw->mac.autoneg) {
    status = gorv_copper_link_autoneg(hw);
    if (status != GORV_OK) return status;
  } else {
    gorv_debug("%s: Forcing Speed and Duplex\n", __func__);
    // An empty slot is a configuration error here, not a silent success: with auto-negotiation off
    // nothing else would set the speed.
    status = hw->phy.ops.force_speed_duplex != nullptr ? hw->phy.ops.force_speed_duplex(hw)
                                                       : GORV_ERR_CONFIG;
    if (status != GORV_OK) {
      gorv_debug("%s: Error Forcing Speed and Duplex\n", __func__);
      return status;
    }
  }
  // Has to start as false: without a read slot the poll answers 0 and leaves it alone, and the
  // set-up then ends as if there were no link.
  bool link = false;
  // A quick look of about 100 us in total, far shorter than the seconds auto-negotiation may take.
  // Unless autoneg_wait_to_complete made an earlier step wait, finding no link here is ordinary.
  status = gorv_phy_has_link_generic(hw, setup_link_rounds, setup_link_interval_us, &link);
  if (status != GORV_OK) return status;
  if (!link) {
    gorv_debug("%s: Unable to establish link!!!\n", __func__);
    return GORV_OK;
  }
  gorv_debug("%s: Valid link established!!!\n", __func__);
  // Reached only with link up. A failure while resolving flow control becomes the answer of the
  // whole set-up, although the link itself is there.
  gorv_config_collision_dist(hw);
  return gorv_config_fc_after_link_up_generic(hw);
}

GORV_STATUS gorv_copper_link_autoneg(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The stored request is itself narrowed, so the change outlasts this call. With a mask of 0x2F,
  // a request of 0x3F becomes 0x2F, while 0x10 becomes 0 and is then replaced by the whole mask,
  // so that some speed is offered.
  hw->phy.autoneg_advertised &= hw->phy.autoneg_mask;
  if (hw->phy.autoneg_advertised == 0) hw->phy.autoneg_advertised = hw->phy.autoneg_mask;
  gorv_debug("%s: Reconfiguring auto-neg advertisement params\n", __func__);
  GORV_STATUS status = gorv_phy_setup_autoneg(hw);
  if (status != GORV_OK) {
    gorv_debug("%s: Error Setting up Auto-Negotiation\n", __func__);
    return status;
  }
  gorv_debug("%s: Restarting Auto-Neg\n", __func__);
  // Comes after the advertisement is written, so that the restarted negotiation uses the new
  // abilities. The other bits of register 0 are kept.
  status = phy_update(hw, GORV_PHY_CONTROL, 0, GORV_MII_CR_AUTO_NEG_EN | GORV_MII_CR_RESTART_AUTO_NEG);
  if (status != GORV_OK) return status;
  if (hw->phy.autoneg_wait_to_complete) {
    status = gorv_wait_autoneg(hw);
    if (status != GORV_OK) {
      gorv_debug("%s: Error while waiting for autoneg to complete\n", __func__);
      return status;
    }
  }
  // Set only when every step succeeded; an earlier return leaves the flag as it was.
  hw->mac.get_link_status = true;
  return GORV_OK;
}

GORV_STATUS gorv_phy_setup_autoneg(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Repeats the masking for callers that come here directly. There is no fallback to the whole
  // mask here, so an empty result offers no speed at all.
  hw->phy.autoneg_advertised &= hw->phy.autoneg_mask;
  // Decided by the mask, not by the request. A PHY that can do gigabit but is asked for 0x0F still
  // has register 9 rewritten, which removes an earlier 1000 Mb/s offer; without the mask bit
  // register 9 is neither read nor written.
  const bool gigabit = (hw->phy.autoneg_mask & ADVERTISE_1000_FULL) != 0;
  UINT16 advertisement = 0;
  UINT16 gigabit_control = 0;
  GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHY_AUTONEG_ADV, &advertisement);
  if (status != GORV_OK) return status;
  if (gigabit) {
    status = gorv_read_phy_reg(hw, GORV_PHY_1000T_CTRL, &gigabit_control);
    if (status != GORV_OK) return status;
  }
  // Only the speed bits are dropped, so the remaining bits of both registers pass through
  // unchanged. The pause bits are replaced further down.
  advertisement &= static_cast<UINT16>(~advertisement_speeds);
  gigabit_control &= static_cast<UINT16>(~(GORV_CR_1000T_HD_CAPS | GORV_CR_1000T_FD_CAPS));
  gorv_debug("%s: autoneg_advertised %x\n", __func__, hw->phy.autoneg_advertised);
  for (const advertised_speed& speed : advertised_speeds) {
    if ((hw->phy.autoneg_advertised & speed.speed) == 0) continue;
    gorv_debug("%s: %s\n", __func__, speed.message);
    (speed.gigabit ? gigabit_control : advertisement) |= speed.bit;
  }
  const auto pause = std::find_if(
      pause_advertisements.begin(), pause_advertisements.end(),
      [&](const pause_advertisement& row) { return row.mode == hw->fc.current_mode; });
  // This check sits before the first write, so an unknown mode leaves both PHY registers as they
  // were.
  if (pause == pause_advertisements.end()) {
    gorv_debug("%s: Flow control param set incorrectly\n", __func__);
    return GORV_ERR_CONFIG;
  }
  advertisement = static_cast<UINT16>((advertisement & ~pause_bits) | pause->bits);
  status = gorv_write_phy_reg(hw, GORV_PHY_AUTONEG_ADV, advertisement);
  if (status != GORV_OK) return status;
  gorv_debug("%s: Auto-Neg Advertising %x\n", __func__, advertisement);
  return gigabit ? gorv_write_phy_reg(hw, GORV_PHY_1000T_CTRL, gigabit_control) : GORV_OK;
}

GORV_STATUS gorv_wait_autoneg(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // An empty read slot counts as finished, since there is nothing to poll.
  if (hw->phy.ops.read_reg == nullptr) return GORV_OK;
  // The status bit latches: the second read shows it as it is now.
  GORV_STATUS status = GORV_OK;
  _HwxPollFor({autoneg_rounds, gorv_msec(autoneg_interval_ms), gorv_poll_order::kReadThenWait},
              [&] {
                UINT16 value = 0;
                status = hw->phy.ops.read_reg(hw, GORV_PHY_STATUS, &value);
                if (status == GORV_OK) status = hw->phy.ops.read_reg(hw, GORV_PHY_STATUS, &value);
                // A failed read also ends the poll, and its status, kept outside the lambda,
                // becomes the answer. When the rounds run out the last status is 0, which is why a
                // time-out looks like success.
                return status != GORV_OK || (value & GORV_PHY_STATUS_AUTONEG_COMPLETE) != 0;
              });
  return status;
}

// Precondition: *phy_ctrl holds register 0 as just read, because only the negotiation, duplex and
// speed bits are changed in it. MAC and PHY get the same speed and duplex, since with negotiation
// off neither can learn them from the other.
void gorv_phy_force_speed_duplex_setup(gorv_hw* hw, UINT16* phy_ctrl) {
  gorv_trace_entry(__func__);
  // Pause is agreed through auto-negotiation, which is being switched off.
  hw->fc.current_mode = gorv_fc_none;
  UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  ctrl |= GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX;
  // Both speed bits are cleared here, so the 100 Mb/s branch can simply OR its bit in; automatic
  // speed detection would compete with the forced speed.
  ctrl &= ~(GORV_CTRL_SPD_SEL | GORV_CTRL_ASDE);
  *phy_ctrl &= static_cast<UINT16>(~GORV_MII_CR_AUTO_NEG_EN);
  const UINT8 forced = hw->mac.forced_speed_duplex;
  // Duplex and speed are tested separately on the same flags. 0x04 (100 half) matches both tests
  // and gives half duplex at 100; 0x02 (10 full) matches neither and gives full duplex at 10. Any
  // value without one of the four lower flags also ends as 10 full.
  if ((forced & (ADVERTISE_10_HALF | ADVERTISE_100_HALF)) != 0) {
    ctrl &= ~GORV_CTRL_FD;
    *phy_ctrl &= static_cast<UINT16>(~GORV_MII_CR_FULL_DUPLEX);
    gorv_debug("%s: Half Duplex\n", __func__);
  } else {
    ctrl |= GORV_CTRL_FD;
    *phy_ctrl |= GORV_MII_CR_FULL_DUPLEX;
    gorv_debug("%s: Full Duplex\n", __func__);
  }
  if ((forced & (ADVERTISE_100_HALF | ADVERTISE_100_FULL)) != 0) {
    // The PHY's speed is spread over two bits, so the 1000 bit must go when the 100 bit is set;
    // leaving both would not mean 100 Mb/s.
    ctrl |= GORV_CTRL_SPD_100;
    *phy_ctrl = static_cast<UINT16>((*phy_ctrl | GORV_MII_CR_SPEED_100) & ~GORV_MII_CR_SPEED_1000);
    gorv_debug("%s: Forcing 100mb\n", __func__);
  } else {
    ctrl &= ~GORV_CTRL_SPD_SEL;
    *phy_ctrl &= static_cast<UINT16>(~(GORV_MII_CR_SPEED_100 | GORV_MII_CR_SPEED_1000));
    gorv_debug("%s: Forcing 10mb\n", __func__);
  }
  gorv_config_collision_dist(hw);
  // CTRL is written once, with force bits, speed and duplex together, so the MAC never runs with
  // only part of the forced setting.
  gorv_write_reg(hw, GORV_CTRL, ctrl);
}

GORV_STATUS gorv_phy_force_speed_duplex_m88(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  GORV_STATUS status = GORV_OK;
  // The T126 skips the crossover change but shares all the later steps.
  if (hw->phy.type != gorv_phy_t126) {
    UINT16 pscr = 0;
    status = phy_update(hw, GORV_M88_PHY_SPEC_CTRL, GORV_M88_PSCR_AUTO_X_MODE, 0, &pscr);
    if (status != GORV_OK) return status;
    gorv_debug("%s: M88GORV PSCR: %X\n", __func__, pscr);
  }
  status = force_control(hw);
  // Commits the crossover and register 0 changes before the wait, so that the wait watches the
  // forced link. Each step runs only if the one before it succeeded.
  if (status == GORV_OK) status = gorv_phy_commit(hw);
  if (status == GORV_OK) status = m88_link_wait(hw, __func__);
  if (status != GORV_OK) return status;
  return m88_clock_restore(hw);
}

GORV_STATUS gorv_phy_force_speed_duplex_phq(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return force_without_crossover(hw, GORV_PHQ_PORT_CTRL,
                                 GORV_PHQ_PSCR_AUTO_MDIX | GORV_PHQ_PSCR_FORCE_MDI_MDIX, "PHQ PSCR",
                                 "Waiting for forced speed/duplex link on PHQ phy.", __func__);
}

GORV_STATUS gorv_phy_force_speed_duplex_pqr(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return force_without_crossover(hw, GORV_PQR_MDIX_CTRL, GORV_PQR_MDIX_AUTO | GORV_PQR_MDIX_FORCED,
                                 "Pqr PMC", "Waiting for forced speed/duplex link on Pqr phy.",
                                 __func__);
}

GORV_STATUS gorv_phy_force_speed_duplex_T145(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Unlike the PHQ and PQR kinds, no crossover register is touched here; only register 0 and CTRL
  // are forced.
  const GORV_STATUS status = force_control(hw);
  if (status != GORV_OK) return status;
  gorv_usec_delay(1);
  return forced_link_wait(hw, "Waiting for forced speed/duplex link on T145 phy", __func__);
}

GORV_STATUS gorv_phy_reset_dsp_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->phy.ops.write_reg == nullptr) return GORV_OK;
  const GORV_STATUS status =
      hw->phy.ops.write_reg(hw, GORV_M88_PHY_GEN_CONTROL, GORV_M88_DSP_RESET);
  // The second write ends the reset. It is skipped when the first one failed, and a failure of its
  // own is returned.
  return status != GORV_OK ? status : hw->phy.ops.write_reg(hw, GORV_M88_PHY_GEN_CONTROL, 0);
}

GORV_STATUS gorv_copper_link_setup_m88(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->phy.reset_disable) return GORV_OK;
  UINT16 pscr = 0;
  GORV_STATUS status = gorv_read_phy_reg(hw, GORV_M88_PHY_SPEC_CTRL, &pscr);
  if (status != GORV_OK) return status;
  const bool zq = hw->phy.type == gorv_phy_zq;
  // For the zq this bit is held back until further down, because there it takes part in the
  // downshift sequence.
  if (!zq) pscr |= GORV_M88_PSCR_ASSERT_CRS_ON_TX;
  // The automatic mode's mask covers the whole crossover field, so the old setting is removed
  // before the new one goes in. The 0 makes setting 3 mean the 1000T automatic mode on every PHY
  // prepared here.
  pscr = static_cast<UINT16>((pscr & ~GORV_M88_PSCR_AUTO_X_MODE) | m88_crossover(hw->phy.mdix, 0));
  pscr &= static_cast<UINT16>(~GORV_M88_PSCR_POLARITY_REVERSAL);
  // The bit is cleared first and set only on request, so a value left by an earlier set-up cannot
  // decide it.
  if (hw->phy.disable_polarity_correction) pscr |= GORV_M88_PSCR_POLARITY_REVERSAL;
  if (zq) {
    // On the second revision the downshift is set after a commit without it.
    if (hw->phy.id == PHY_ID_ZQ_R2) {
      // Two commits are needed on this revision: this one with the bit off, then the common one at
      // the end with it on. Merging them would lose the intermediate state.
      status = gorv_write_phy_reg(hw, GORV_M88_PHY_SPEC_CTRL,
                                  static_cast<UINT16>(pscr & ~GORV_M88_PSCR_ASSERT_CRS_ON_TX));
      if (status != GORV_OK) return status;
      status = commit(hw, __func__);
      if (status != GORV_OK) return status;
    }
    pscr |= GORV_M88_PSCR_ASSERT_CRS_ON_TX;
  }
  status = gorv_write_phy_reg(hw, GORV_M88_PHY_SPEC_CTRL, pscr);
  if (status != GORV_OK) return status;
  // Only revisions 0 to 3 of type m88 get the clock and downshift written here. Revision 2 of the
  // T113 keeps its downshift count in a different field, hence its own mask and its 5X value in
  // place of 1X.
  if (hw->phy.type == gorv_phy_m88 && hw->phy.revision < 4 && hw->phy.id != PHY_ID_ZQ_R2) {
    const bool t113_rev2 = hw->phy.id == PHY_ID_M88_T113 && hw->phy.revision == 2;
    status = t113_rev2 ? phy_update(hw, GORV_M88_EXT_PHY_SPEC_CTRL, GORV_M88_EC_DOWNSHIFT_MASK,
                                    GORV_M88_EPSCR_TX_CLK_25 | GORV_M88_EC_DOWNSHIFT_5X)
                       : phy_update(hw, GORV_M88_EXT_PHY_SPEC_CTRL,
                                    GORV_M88_EPSCR_MASTER_DOWNSHIFT_MASK,
                                    GORV_M88_EPSCR_TX_CLK_25 | GORV_M88_EPSCR_MASTER_DOWNSHIFT_1X);
    if (status != GORV_OK) return status;
  }
  if (hw->phy.id == PHY_ID_ZQ_R2) {
    status = gorv_write_phy_reg(hw, GORV_M88_PHY_PAGE_SELECT, GORV_ZQ_R2_PAGE);
    if (status == GORV_OK) status = gorv_write_phy_reg(hw, GORV_M88_PHY_GEN_CONTROL, 0);
    if (status != GORV_OK) return status;
  }
  status = commit(hw, __func__);
  // The T146 downshift is written after the commit, and only when that commit succeeded.
  if (status != GORV_OK || hw->phy.type != gorv_phy_T146) return status;
  return phy_update(hw, GORV_M88_EXT_PHY_SPEC_CTRL, GORV_T146_EPSCR_DOWNSHIFT_MASK,
                    GORV_T146_EPSCR_DOWNSHIFT);
}

GORV_STATUS gorv_copper_link_setup_m88_gen2(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->phy.reset_disable) return GORV_OK;
  UINT16 pscr = 0;
  GORV_STATUS status = gorv_read_phy_reg(hw, GORV_M88_PHY_SPEC_CTRL, &pscr);
  if (status != GORV_OK) return status;
  pscr = static_cast<UINT16>((pscr & ~GORV_M88_PSCR_AUTO_X_MODE) |
                             m88_crossover(hw->phy.mdix, hw->phy.id == PHY_ID_M88_C90));
  pscr &= static_cast<UINT16>(~GORV_M88_PSCR_POLARITY_REVERSAL);
  if (hw->phy.disable_polarity_correction) pscr |= GORV_M88_PSCR_POLARITY_REVERSAL;
  if (hw->phy.id == PHY_ID_M88E1543) {
    // As with the zq's second revision, this PHY is first committed with the bit off; the common
    // write below turns it on together with the downshift count.
    status = gorv_write_phy_reg(hw, GORV_M88_PHY_SPEC_CTRL,
                                static_cast<UINT16>(pscr & ~GORV_M88_PSCR_ASSERT_CRS_ON_TX));
    if (status == GORV_OK) status = commit(hw, __func__);
    if (status != GORV_OK) return status;
  }
  pscr = static_cast<UINT16>((pscr & ~GORV_M88_PSCR_DOWNSHIFT_MASK) | GORV_M88_PSCR_DOWNSHIFT_6X |
                             GORV_M88_PSCR_ASSERT_CRS_ON_TX);
  status = gorv_write_phy_reg(hw, GORV_M88_PHY_SPEC_CTRL, pscr);
  if (status == GORV_OK) status = commit(hw, __func__);
  if (status != GORV_OK) return status;
  // Runs after the last commit, and its answer is the answer of the set-up.
  return gorv_set_master_slave_mode(hw);
}

GORV_STATUS gorv_copper_link_setup_phq(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->phy.reset_disable) return GORV_OK;
  // The reset comes before all the register writes below, since a PHY reset can undo them. It
  // answers 0 without resetting while the firmware blocks resets, and the set-up then carries on
  // with the PHY as it is.
  GORV_STATUS status = gorv_phy_hw_reset(hw);
  if (status != GORV_OK) {
    gorv_debug("%s: Error resetting the PHY.\n", __func__);
    return status;
  }
  gorv_msec_delay(phq_reset_delay_ms);
  // Low-power link-up in D3 is switched off only for this type, whereas in D0 it depends on
  // whether the slot is filled.
  if (hw->phy.type == gorv_phy_phq) {
    status = gorv_set_d3_lplu_state(hw, false);
    if (status != GORV_OK) {
      gorv_debug("%s: Error Disabling LPLU D3\n", __func__);
      return status;
    }
  }
  if (hw->phy.ops.set_d0_lplu_state != nullptr) {
    status = hw->phy.ops.set_d0_lplu_state(hw, false);
    if (status != GORV_OK) {
      gorv_debug("%s: Error Disabling LPLU D0\n", __func__);
      return status;
    }
  }
  UINT16 set = 0;
  // Automatic crossover is cleared in every case and set again by the default. Setting 1 ends with
  // both bits clear, setting 2 with only the force bit, and the default sets automatic while
  // leaving the force bit as it was.
  UINT16 clear = GORV_PHQ_PSCR_AUTO_MDIX;
  switch (hw->phy.mdix) {
    case 1:
      clear |= GORV_PHQ_PSCR_FORCE_MDI_MDIX;
      break;
    case 2:
      set = GORV_PHQ_PSCR_FORCE_MDI_MDIX;
      break;
    default:
      set = GORV_PHQ_PSCR_AUTO_MDIX;
      break;
  }
  status = phy_update(hw, GORV_PHQ_PORT_CTRL, clear, set);
  // Without auto-negotiation the work ends here: downshift and master/slave are matters of a
  // negotiated link.
  if (status != GORV_OK || !hw->mac.autoneg) return status;
  // Exactly 0x20, so 0x2F does not qualify. With gigabit as the only offer there is no lower speed
  // to fall back to, so SmartSpeed is turned off.
  if (hw->phy.autoneg_advertised == ADVERTISE_1000_FULL) {
    status = phy_update(hw, GORV_PHQ_PORT_CONFIG, GORV_PHQ_PSCFR_SMART_SPEED, 0);
    if (status == GORV_OK)
      status = phy_update(hw, GORV_PHY_1000T_CTRL, GORV_CR_1000T_MS_ENABLE, 0);
    if (status != GORV_OK) return status;
  }
  // Reads register 9 again, so after the gigabit-only branch original_ms_type records automatic,
  // the manual enable having just been cleared.
  return gorv_set_master_slave_mode(hw);
}

GORV_STATUS gorv_copper_link_setup_T145(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->phy.reset_disable) return GORV_OK;
  GORV_STATUS status = GORV_OK;
  if (hw->phy.type == gorv_phy_T123) {
    status = gorv_phy_hw_reset(hw);
    if (status != GORV_OK) {
      gorv_debug("%s: Error resetting the PHY.\n", __func__);
      return status;
    }
  }
  // On these two types the carrier-sense bit is merely not set; the update clears nothing, so a
  // bit already there stays.
  const bool crs = hw->phy.type != gorv_phy_T147 && hw->phy.type != gorv_phy_t148;
  status = phy_update(hw, GORV_T145_CFG, 0,
                      GORV_T145_CFG_DOWNSHIFT | (crs ? GORV_T145_CFG_ASSERT_CRS_ON_TX : 0));
  if (status != GORV_OK) return status;
  const UINT16 crossover = hw->phy.mdix == 1   ? GORV_T145_CTRL2_MDI
                           : hw->phy.mdix == 2 ? GORV_T145_CTRL2_MDIX
                                               : GORV_T145_CTRL2_AUTO;
  // The mask is cleared first, so switching between forced and automatic crossover leaves no bit
  // of the old choice. Any setting other than 1 or 2 means automatic.
  status = phy_update(hw, GORV_T145_CTRL2, GORV_T145_CTRL2_MDIX_MASK, crossover);
  if (status != GORV_OK) return status;
  return gorv_set_master_slave_mode(hw);
}

GORV_STATUS gorv_set_master_slave_mode(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 control = 0;
  const GORV_STATUS status = gorv_read_phy_reg(hw, GORV_PHY_1000T_CTRL, &control);
  if (status != GORV_OK) return status;
  // The value bit counts only while manual mode is enabled, so with the enable bit clear the mode
  // is recorded as automatic whatever the value bit says. This must happen before the switch
  // changes control.
  hw->phy.original_ms_type = (control & GORV_CR_1000T_MS_ENABLE) == 0 ? gorv_ms_auto
                             : (control & GORV_CR_1000T_MS_VALUE) != 0 ? gorv_ms_force_master
                                                                        : gorv_ms_force_slave;
  switch (hw->phy.ms_type) {
    case gorv_ms_force_master:
      control |= GORV_CR_1000T_MS_ENABLE | GORV_CR_1000T_MS_VALUE;
      break;
    case gorv_ms_force_slave:
      control = static_cast<UINT16>((control | GORV_CR_1000T_MS_ENABLE) & ~GORV_CR_1000T_MS_VALUE);
      break;
    case gorv_ms_auto:
      // The value bit is left as found; it has no effect while the enable bit is clear.
      control &= static_cast<UINT16>(~GORV_CR_1000T_MS_ENABLE);
      break;
    // Any other ms_type keeps the PHY's own setting, which is written back unchanged.
    default:
      break;
  }
  return gorv_write_phy_reg(hw, GORV_PHY_1000T_CTRL, control);
}
