/*
 * Runs the copper side of a port: it identifies the PHY, fills its operation table, and carries
 * out link set-up, link-up reconfiguration, forced speed, cable length and power-down. Once the
 * table is installed, the higher routines reach PHY registers through it and arrive at
 * t142_access, which selects a page and then touches the register under one claim. Interconnect
 * registers take a separate path with their own claim. Set-up configures the interconnect first,
 * then the PHY, then starts the generic link set-up; when link is reported, the interconnect is
 * adjusted again for the speed found.
 */
#include <algorithm>

#include "module0/gorv_T121_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_phy.h"
#include "module0/gorv_t130lan.h"
#include "module0/gorv_t130lan_regs.h"

namespace {

constexpr UINT32 phy_address = 1;
constexpr UINT16 autoneg_mask = 0x2F;
constexpr UINT32 reset_delay_us = 100;
// With mdic_wa_enable each step of a paged access gets this long.
constexpr UINT32 page_settle_us = 200;
constexpr UINT16 speed_1000 = 1000;
constexpr UINT8 forced_10_mbps = 0x3;  // either duplex at 10 Mb/s
// Twenty tries 100,000 microseconds apart make one wait for link about 2 seconds long.
constexpr UINT32 link_tries = 20;
constexpr UINT32 link_interval_us = 100000;

// One T142 access under the port's PHY claim: the page selected, then the
// register read or written through MDIC.
GORV_STATUS t142_access(gorv_hw* hw, UINT32 offset, UINT16* data, bool read) {
  // The claim spans both the page selection and the register access. Were it given back in
  // between, another holder could select a different page and the access would land on the wrong
  // register. The guard's scope covers the early returns too.
  const gorv_semaphore_guard claim(hw, gorv_acquire_phy_t130lan, gorv_release_phy_t130lan);
  if (claim.status() != GORV_OK) return claim.status();
  const UINT16 page = static_cast<UINT16>(offset >> GORV_PHY_PAGE_SHIFT);
  const UINT32 reg = offset & GORV_PHY_REG_MASK;
  // GORV_T142_CABLE is 5 << 5 | 26 = 186, which splits into page 5 and register 26, so the page
  // goes to register 22. Registers 30 and 31 have their page written to register 29 instead.
  const UINT32 select =
      reg < GORV_T142_FIRST_HIGH_REGISTER ? GORV_T142_PAGE_SELECT : GORV_T142_PAGE_SELECT_HIGH;
  GORV_STATUS status = gorv_write_phy_reg_mdic(hw, select, page);
  if (status != GORV_OK) return status;
  const auto access = [&] {
    return read ? gorv_read_phy_reg_mdic(hw, reg, data) : gorv_write_phy_reg_mdic(hw, reg, *data);
  };
  // Without the workaround flag, success of the select write is enough and the register is
  // accessed at once, with no delays.
  if (!hw->dev_spec._t130lan.mdic_wa_enable) return access();
  // The selection may not take: it is read back before the register is
  // touched.
  gorv_usec_delay(page_settle_us);
  UINT16 selected = 0;
  status = gorv_read_phy_reg_mdic(hw, select, &selected);
  if (status != GORV_OK) return status;
  // Stopping here keeps a write from reaching the same register number on another page.
  if (selected != page) return GORV_ERR_PHY;
  gorv_usec_delay(page_settle_us);
  // The result is held until after the final delay, so the settling time passes on failure as
  // well, while the claim is still held.
  status = access();
  gorv_usec_delay(page_settle_us);
  return status;
}

// Read-modify-write of a PHY register (through the table) and of a Leskar
// register.
GORV_STATUS update_phy(gorv_hw* hw, UINT32 reg, UINT16 clear, UINT16 set) {
  UINT16 value = 0;
  const GORV_STATUS status = gorv_read_phy_reg(hw, reg, &value);
  if (status != GORV_OK) return status;
  // Clearing comes before setting, so a bit named in both masks ends up set. Callers use this to
  // replace a whole field: clear its mask, set its new value.
  return gorv_write_phy_reg(hw, reg, static_cast<UINT16>((value & ~clear) | set));
}

// Bits already set in the register stay set, and a failed read ends the update before anything is
// written.
GORV_STATUS set_lskr_bits(gorv_hw* hw, UINT32 reg, UINT16 set) {
  UINT16 value = 0;
  const GORV_STATUS status = gorv_read_lskr_reg_t130lan(hw, reg, &value);
  if (status != GORV_OK) return status;
  return gorv_write_lskr_reg_t130lan(hw, reg, static_cast<UINT16>(value | set));
}

// The crossover field of PHY 16 for phy.mdix: 1 MDI, 2 MDI-X, otherwise
// automatic.
UINT16 crossover(UINT8 mdix) {
  // The MDI value is 0, so it takes effect only if the caller clears the crossover field before
  // merging the result. Settings 0 and 3 both fall to the default, automatic crossover.
  switch (mdix) {
    case 1:
      return GORV_T142_PSCR_MDI;
    case 2:
      return GORV_T142_PSCR_MDIX;
    default:
      return GORV_T142_PSCR_AUTO;
  }
}

// Runs before gorv_get_phy_id, so that the claim and the paged register access are in place when
// the identifier is read. Slots not named here are left as they are.
void install_phy_operations(gorv_hw* hw) {
  gorv_phy_operations& ops = hw->phy.ops;
  ops.acquire = gorv_acquire_phy_t130lan;
  ops.release = gorv_release_phy_t130lan;
  ops.read_reg = gorv_read_phy_reg_t142_t130lan;
  ops.write_reg = gorv_write_phy_reg_t142_t130lan;
  ops.check_polarity = gorv_check_polarity_m88;
  ops.get_info = gorv_get_phy_info_m88;
  ops.check_reset_block = gorv_check_reset_block_generic;
  ops.commit = gorv_phy_sw_reset_generic;
  ops.reset = gorv_phy_hw_reset_generic;
  ops.get_cfg_done = gorv_get_cfg_done_t130lan;
  ops.force_speed_duplex = gorv_phy_force_speed_duplex_t130lan;
  ops.get_cable_length = gorv_get_cable_length_t130lan;
  ops.cfg_on_link_up = gorv_cfg_on_link_up_t130lan;
  ops.set_d3_lplu_state = gorv_set_d3_lplu_state_generic;
  ops.power_up = gorv_power_up_phy_copper;
  ops.power_down = gorv_power_down_phy_copper_t130lan;
}

}  // namespace

GORV_STATUS gorv_init_phy_params_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_phy_info& phy = hw->phy;
  // A SerDes port leaves with its PHY table untouched, which is why the routines below that could
  // be called without a PHY test read_reg for null.
  if (!gorv_is_copper_t130lan(hw)) {
    phy.type = gorv_phy_none;
    return GORV_OK;
  }
  phy.addr = phy_address;
  phy.autoneg_mask = autoneg_mask;
  phy.reset_delay_us = reset_delay_us;
  phy.type = gorv_phy_t142;
  install_phy_operations(hw);
  const GORV_STATUS status = gorv_get_phy_id(hw);
  if (status != GORV_OK) return status;
  // The type and the operations are already stored when a foreign identifier is found, so the
  // caller must go by the status and not by phy.type.
  return phy.id == PHY_ID_T142 ? GORV_OK : GORV_ERR_PHY;
}

GORV_STATUS gorv_read_phy_reg_t142_t130lan(gorv_hw* hw, UINT32 offset, UINT16* data) {
  gorv_trace_entry(__func__);
  return t142_access(hw, offset, data, true);
}

GORV_STATUS gorv_write_phy_reg_t142_t130lan(gorv_hw* hw, UINT32 offset, UINT16 data) {
  gorv_trace_entry(__func__);
  // Passing the address of the local copy is enough, because t142_access only reads through the
  // pointer when writing a register.
  return t142_access(hw, offset, &data, false);
}

// ---------------------------------------------------------------------------
// Copper set-up.

GORV_STATUS gorv_setup_copper_link_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  // One write sets the link-up bit and drops both force bits, so the MAC no longer imposes a speed
  // or duplex left from before.
  gorv_write_reg(hw, GORV_CTRL,
                 (ctrl | GORV_CTRL_SLU) & ~(GORV_CTRL_FRCSPD | GORV_CTRL_FRCDPX));
  GORV_STATUS status =
      gorv_write_lskr_reg_t130lan(hw, GORV_LSKR_T130_REG4, GORV_LSKR_T130_REG4_COPPER);
  // Each step runs only while status is still GORV_OK, so the first failure is the one returned
  // and the later steps are skipped.
  if (status == GORV_OK) status = set_lskr_bits(hw, GORV_LSKR_T130_REG9, GORV_LSKR_T130_REG9_BITS);
  if (status == GORV_OK) status = set_lskr_bits(hw, GORV_LSKR_T130_REG2, GORV_LSKR_T130_REG2_BIT4);
  if (status == GORV_OK) status = gorv_copper_link_setup_t142_t130lan(hw);
  if (status != GORV_OK) return status;
  return gorv_setup_copper_link_generic(hw);
}

GORV_STATUS gorv_copper_link_setup_t142_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const gorv_phy_info& phy = hw->phy;
  GORV_STATUS status = GORV_OK;
  // With reset_disable set, the MAC control, crossover and polarity changes are skipped together
  // with the commit that follows them; the interconnect and page 193 and 194 steps below still
  // run.
  if (!phy.reset_disable) {
    status = update_phy(hw, GORV_T142_MAC_CTRL, 0, GORV_T142_MAC_COPPER);
    if (status != GORV_OK) return status;
    const UINT16 pscr = static_cast<UINT16>(
        crossover(phy.mdix) | (phy.disable_polarity_correction ? GORV_T142_PSCR_POLARITY_OFF : 0));
    // With mdix 2 and polarity correction disabled, pscr is 0x20 | 0x02 = 0x22. The mask 0x62 is
    // cleared first, so an old value of 0x0060 becomes 0x0022 and no earlier crossover choice
    // survives.
    status = update_phy(hw, GORV_T142_PSCR,
                        GORV_T142_PSCR_MDIX_MASK | GORV_T142_PSCR_POLARITY_OFF, pscr);
    if (status != GORV_OK) return status;
    status = gorv_phy_commit(hw);
    if (status != GORV_OK) {
      gorv_debug("%s: Error Resetting the PHY\n", __func__);
      return status;
    }
  }
  status = gorv_write_lskr_reg_t130lan(hw, GORV_LSKR_T130_REG0, GORV_LSKR_T130_REG0_COPPER);
  if (status == GORV_OK)
    status = set_lskr_bits(hw, GORV_LSKR_T130_REG31, GORV_LSKR_T130_REG31_BIT13);
  if (status == GORV_OK) status = update_phy(hw, GORV_T142_REG26, GORV_T142_REG26_BIT13, 0);
  if (status != GORV_OK) return status;
  gorv_clear_bits(hw, GORV_CTRL_EXT, GORV_CTRL_EXT_LINK_MODE_MASK);
  UINT16 reg6196 = 0;
  // Read before the firmware check, so a failed read ends the set-up even on a managed port, where
  // the value is not used.
  status = gorv_read_phy_reg(hw, GORV_T142_REG6196, &reg6196);
  if (status != GORV_OK) return status;
  // While the firmware manages the port these two stay as it set them.
  if (!gorv_check_mng_mode(hw)) {
    status = gorv_write_phy_reg(hw, GORV_T142_REG6196,
                                static_cast<UINT16>(reg6196 | GORV_T142_REG6196_BIT0));
    // Clears bit 11 as the starting state; the link-up configuration sets it again if the link
    // turns out to be half duplex.
    if (status == GORV_OK) status = update_phy(hw, GORV_T142_REG6192, GORV_T142_REG6192_BIT11, 0);
    if (status != GORV_OK) return status;
  }
  return update_phy(hw, GORV_T142_REG6226, 0, GORV_T142_REG6226_BIT4);
}

// ---------------------------------------------------------------------------
// Link-up.

GORV_STATUS gorv_cfg_on_link_up_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (!gorv_is_copper_t130lan(hw)) return GORV_OK;
  UINT16 speed = 0;
  UINT16 duplex = 0;
  // Speed and duplex are read afresh here because the table slot passes none in.
  const GORV_STATUS status = gorv_get_speed_and_duplex_copper_generic(hw, &speed, &duplex);
  if (status != GORV_OK) return status;
  // A speed other than 1000 takes the 10/100 path, the one that needs the duplex.
  return speed == speed_1000 ? gorv_cfg_lskr_1000_t130lan(hw)
                             : gorv_cfg_lskr_10_100_t130lan(hw, duplex);
}

// On copper this is more than a query: it also reconfigures the interconnect and the gap through
// the cfg_on_link_up slot, which reads speed and duplex a second time.
GORV_STATUS gorv_get_link_up_info_t130lan(gorv_hw* hw, UINT16* speed, UINT16* duplex) {
  gorv_trace_entry(__func__);
  if (!gorv_is_copper_t130lan(hw))
    return gorv_get_speed_and_duplex_fiber_serdes_generic(hw, speed, duplex);
  const GORV_STATUS status = gorv_get_speed_and_duplex_copper_generic(hw, speed, duplex);
  // The reconfiguration's own failure does not change what the link is.
  gorv_cfg_on_link_up(hw);
  return status;
}

// ---------------------------------------------------------------------------
// Forced speed and duplex.

namespace {

// Waits for link after forcing; once without it, the DSP is reset and the
// wait runs again.
GORV_STATUS wait_forced_link(gorv_hw* hw, const CHAR* caller) {
  gorv_debug("%s: Waiting for forced speed/duplex link on T142 phy.\n", caller);
  bool link = false;
  // The wait runs twice whether or not link appears the first time; only the DSP reset between
  // them depends on it. The status reports failed PHY accesses, and the second link answer is not
  // examined, so GORV_OK does not prove that link is up.
  GORV_STATUS status = gorv_phy_has_link_generic(hw, link_tries, link_interval_us, &link);
  if (status != GORV_OK) return status;
  if (!link) {
    status = gorv_phy_reset_dsp_generic(hw);
    if (status != GORV_OK) return status;
  }
  return gorv_phy_has_link_generic(hw, link_tries, link_interval_us, &link);
}

}  // namespace

GORV_STATUS gorv_phy_force_speed_duplex_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->phy.ops.read_reg == nullptr) return GORV_OK;
  UINT16 data = 0;
  GORV_STATUS status = gorv_read_phy_reg(hw, GORV_T142_PSCR, &data);
  if (status != GORV_OK) return status;
  // Leaves the crossover field at 0, which is MDI, since automatic crossover depends on the
  // auto-negotiation that forcing turns off.
  data = static_cast<UINT16>(data & ~GORV_T142_PSCR_MDIX_MASK);
  status = gorv_write_phy_reg(hw, GORV_T142_PSCR, data);
  if (status != GORV_OK) return status;
  gorv_debug("%s: T142 PSCR: %X\n", __func__, UINT32{data});
  status = gorv_read_phy_reg(hw, GORV_PHY_CONTROL, &data);
  if (status != GORV_OK) return status;
  gorv_phy_force_speed_duplex_setup(hw, &data);
  // The forced settings and the reset bit go out in a single write, so the PHY resets with the new
  // speed and duplex already given.
  status = gorv_write_phy_reg(hw, GORV_PHY_CONTROL, static_cast<UINT16>(data | GORV_MII_CR_RESET));
  if (status != GORV_OK) return status;
  gorv_usec_delay(1);
  if (hw->phy.autoneg_wait_to_complete) {
    status = wait_forced_link(hw, __func__);
    if (status != GORV_OK) return status;
  }
  // Written after the reset so that the reset cannot undo it. Coming from the copper value 0x17,
  // the speed field is cleared to leave 0x10, and the result is 0x14 for 10 Mb/s or 0x15 for 100
  // Mb/s.
  const UINT16 speed = (hw->mac.forced_speed_duplex & forced_10_mbps) != 0
                           ? GORV_T142_MAC_SPEED_10
                           : GORV_T142_MAC_SPEED_100;
  return update_phy(hw, GORV_T142_MAC_CTRL, GORV_T142_MAC_SPEED_MASK,
                    static_cast<UINT16>(speed | GORV_T142_MAC_BIT4));
}

// ---------------------------------------------------------------------------
// Cable length and power-down.

GORV_STATUS gorv_get_cable_length_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->phy.ops.read_reg == nullptr) return GORV_OK;
  UINT16 data = 0;
  const GORV_STATUS status = gorv_read_phy_reg(hw, GORV_T142_CABLE, &data);
  if (status != GORV_OK) return status;
  // Eleven entries halve to 5, which is both the highest class and the offset from a class's least
  // to its most. Entry 5 therefore serves twice, as the most of class 0 and the least of class 5.
  constexpr UINT16 classes = gorv_t142_cable_length_table.size() / 2;  // 0-5
  const UINT16 length_class = data & GORV_T142_CABLE_CLASS_MASK;
  // The mask lets 6 and 7 through, and these would index past the table's last entry, 10. The
  // stored lengths keep their earlier values in that case.
  if (length_class > classes) return GORV_ERR_PHY;
  gorv_phy_info& phy = hw->phy;
  phy.min_cable_length = gorv_t142_cable_length_table.at(length_class);
  phy.max_cable_length = gorv_t142_cable_length_table.at(length_class + classes);
  // Class 2 runs from 115 to 150, and 265 / 2 is cut to 132.
  phy.cable_length = static_cast<UINT16>((phy.min_cable_length + phy.max_cable_length) / 2);
  return GORV_OK;
}

void gorv_power_down_phy_copper_t130lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Comparing with GORV_OK matters because a blocked reset is reported as the positive value 12,
  // which a test for negative failures would miss.
  if (!gorv_check_mng_mode(hw) && gorv_check_reset_block(hw) == GORV_OK)
    gorv_power_down_phy_copper(hw);
}
