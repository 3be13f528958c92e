/*
 * Finds out which PHY a port has, fits hw->phy.ops with the routines for it, and supplies the
 * family's own ones: register access over I2C, reset, power-down, EEE and the link check of a PHY
 * with two media. gorv_init_phy_params_T121 leads: it fills the slots common to copper ports,
 * installs the register pair, then reads the identifier and looks it up in phy_table. The media
 * type and sgmii_active must be settled by then, since both steer it. Some registers sit on pages,
 * so the page select is state that the routines share.
 */
#include "module0/gorv_T121_phy.h"

#include <algorithm>
#include <array>
#include <span>

#include "module0/gorv_T121.h"
#include "module0/gorv_T121_i2c.h"
#include "module0/gorv_T121_link.h"
#include "module0/gorv_T121_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_manage.h"
#include "module0/gorv_phy.h"

namespace {

// The PHY claim of each LAN function; another function number takes 0's.
constexpr std::array<UINT16, 4> phy_claims = {GORV_SWFW_PHY0_SM, GORV_SWFW_PHY1_SM,
                                              GORV_SWFW_PHY2_SM, GORV_SWFW_PHY3_SM};
UINT16 phy_claim(const gorv_hw* hw) {
  return hw->bus.func < phy_claims.size() ? phy_claims[hw->bus.func] : phy_claims[0];
}

constexpr UINT32 sgmii_last_register = 255;
constexpr UINT32 m88_init_wait_ms = 1000;

// One step of a set-up sequence. A page select is a step like the others, so what a register entry
// reaches depends on the last page entry above it, and the steps cannot be reordered.
struct phy_write {
  UINT32 reg;
  UINT16 value;
};
// The page select, and the registers on the pages the sequences select.
constexpr UINT32 page = GORV_M88_PAGE_ADDR;
constexpr UINT32 ff_16 = GORV_M88E15_FF_16;
constexpr UINT32 ff_17 = GORV_M88E15_FF_17;
constexpr std::array<phy_write, 16> m88e1543_init = {{{page, GORV_M88E15_PAGE_FF},
                                                      {ff_17, 0x214B},
                                                      {ff_16, 0x2144},
                                                      {ff_17, 0x0C28},
                                                      {ff_16, 0x2146},
                                                      {ff_17, 0xB233},
                                                      {ff_16, 0x214D},
                                                      {ff_17, 0xDC0C},
                                                      {ff_16, 0x2159},
                                                      {page, GORV_M88E15_PAGE_FB},
                                                      {GORV_M88E15_FB_7, 0xC00D},
                                                      {page, GORV_M88_EEE_PAGE},
                                                      {GORV_M88E15_18_20, 0x8001},
                                                      {page, GORV_M88_PAGE_1},
                                                      {GORV_PHY_CONTROL, 0x9140},
                                                      {page, GORV_M88_PAGE_0}}};
// Differs from the M88E1543's sequence in the last ff_17 value, in the value for page FB, and in
// having no write to the control register on page 1.
constexpr std::array<phy_write, 14> m88e1512_init = {{{page, GORV_M88E15_PAGE_FF},
                                                      {ff_17, 0x214B},
                                                      {ff_16, 0x2144},
                                                      {ff_17, 0x0C28},
                                                      {ff_16, 0x2146},
                                                      {ff_17, 0xB233},
                                                      {ff_16, 0x214D},
                                                      {ff_17, 0xCC0C},
                                                      {ff_16, 0x2159},
                                                      {page, GORV_M88E15_PAGE_FB},
                                                      {GORV_M88E15_FB_7, 0x000D},
                                                      {page, GORV_M88_EEE_PAGE},
                                                      {GORV_M88E15_18_20, 0x8001},
                                                      {page, GORV_M88_PAGE_0}}};

// Writes the sequence through the write_reg slot, commits and waits a second.
GORV_STATUS run_init_sequence(gorv_hw* hw, UINT32 id, std::span<const phy_write> sequence,
                              const CHAR* caller) {
  // Another PHY counts as success with nothing written, so a caller need not test the identifier.
  // A failed write ends the run where it stands, with the page of the last select still in force.
  if (hw->phy.id != id) return GORV_OK;
  for (const phy_write& write : sequence)
    if (const GORV_STATUS status = hw->phy.ops.write_reg(hw, write.reg, write.value);
        status != GORV_OK)
      return status;
  if (const GORV_STATUS status = hw->phy.ops.commit(hw); status != GORV_OK) {
    gorv_debug("%s: Error committing the PHY changes\n", caller);
    return status;
  }
  gorv_msec_delay(m88_init_wait_ms);
  return GORV_OK;
}

// The I2C transaction under the PHY claim.
template <typename Transaction>
GORV_STATUS sgmii_access(gorv_hw* hw, UINT32 offset, const CHAR* refusal, Transaction transaction) {
  if (offset > sgmii_last_register) {
    gorv_debug(refusal, offset);
    return GORV_ERR_PARAM;
  }
  if (const GORV_STATUS status = gorv_acquire_phy_T121(hw); status != GORV_OK) return status;
  // The status is held so that the claim is given back after a failed transaction as well. One
  // claim spans one register access, not a page select together with the access after it.
  const GORV_STATUS status = transaction();
  gorv_release_phy_T121(hw);
  return status;
}

}  // namespace

bool gorv_sgmii_active_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return hw->dev_spec._T121.sgmii_active;
}

// A type without a SW_FW_SYNC pair in its MAC table (the older families,
// whose PHY set-up without reset installs these too) has no claim to take:
// an empty slot counts as the claim held.
GORV_STATUS gorv_acquire_phy_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const auto acquire = hw->mac.ops.acquire_swfw_sync;
  return acquire != nullptr ? acquire(hw, phy_claim(hw)) : GORV_OK;
}

void gorv_release_phy_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (const auto release = hw->mac.ops.release_swfw_sync; release != nullptr)
    release(hw, phy_claim(hw));
}

GORV_STATUS gorv_read_phy_reg_sgmii_T121(gorv_hw* hw, UINT32 offset, UINT16* data) {
  gorv_trace_entry(__func__);
  return sgmii_access(hw, offset, "PHY Address %u is out of range\n",
                      [&] { return gorv_read_phy_reg_i2c(hw, offset, data); });
}

GORV_STATUS gorv_write_phy_reg_sgmii_T121(gorv_hw* hw, UINT32 offset, UINT16 data) {
  gorv_trace_entry(__func__);
  return sgmii_access(hw, offset, "PHY Address %d is out of range\n",
                      [&] { return gorv_write_phy_reg_i2c(hw, offset, data); });
}

GORV_STATUS gorv_phy_hw_reset_sgmii_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_debug("Soft resetting SGMII attached PHY...\n");
  if (hw->phy.ops.write_reg == nullptr) return GORV_OK;
  if (const GORV_STATUS status = hw->phy.ops.write_reg(hw, GORV_SGMII_PHY_RESET_REG, GORV_SGMII_PHY_RESET_VALUE);
      status != GORV_OK)
    return status;
  // The commit makes the register write take effect. An M88E1512 then gets its sequence again, as
  // the reset may have dropped what an earlier run set.
  const GORV_STATUS status = hw->phy.ops.commit(hw);
  if (status == GORV_OK && hw->phy.id == PHY_ID_M88E1512) return gorv_initialize_M88E1512_phy(hw);
  return status;
}

GORV_STATUS gorv_initialize_M88E1543_phy(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return run_init_sequence(hw, PHY_ID_M88E1543, m88e1543_init, __func__);
}

GORV_STATUS gorv_initialize_M88E1512_phy(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return run_init_sequence(hw, PHY_ID_M88E1512, m88e1512_init, __func__);
}

// ---------------------------------------------------------------------------
// The PHY set-up.

namespace {

constexpr UINT16 copper_autoneg_mask = 0x2F;
constexpr UINT32 copper_reset_delay_us = 100;

// The PHY-type services each identifier the family knows gets; an empty
// low-power slot is left as it was.
struct phy_services {
  UINT32 id;
  gorv_phy_type type;
  GORV_STATUS (*check_polarity)(gorv_hw*);
  GORV_STATUS (*get_info)(gorv_hw*);
  GORV_STATUS (*get_cable_length)(gorv_hw*);
  GORV_STATUS (*force_speed_duplex)(gorv_hw*);
  GORV_STATUS (*set_d0_lplu_state)(gorv_hw*, bool);
  GORV_STATUS (*set_d3_lplu_state)(gorv_hw*, bool);
};
// Second and first generation M88 rows differ in the cable-length routine alone. Neither brings
// low-power routines, so those two slots keep what they held.
constexpr phy_services m88_gen2(UINT32 id) {
  return {id,
          gorv_phy_m88,
          gorv_check_polarity_m88,
          gorv_get_phy_info_m88,
          gorv_get_cable_length_m88_gen2,
          gorv_phy_force_speed_duplex_m88,
          nullptr,
          nullptr};
}
constexpr phy_services m88_gen1(UINT32 id) {
  return {id,
          gorv_phy_m88,
          gorv_check_polarity_m88,
          gorv_get_phy_info_m88,
          gorv_get_cable_length_m88,
          gorv_phy_force_speed_duplex_m88,
          nullptr,
          nullptr};
}
constexpr phy_services t123(UINT32 id) {
  return {id,
          gorv_phy_T123,
          gorv_check_polarity_T145,
          gorv_get_phy_info_T145,
          gorv_get_cable_length_T145,
          gorv_phy_force_speed_duplex_T145,
          gorv_set_d0_lplu_state_T123,
          gorv_set_d3_lplu_state_T123};
}
constexpr phy_services phq_3(UINT32 id) {
  return {id,
          gorv_phy_phq_3,
          gorv_check_polarity_phq,
          gorv_get_phy_info_phq,
          gorv_get_cable_length_phq_2,
          gorv_phy_force_speed_duplex_phq,
          gorv_set_d0_lplu_state_T121,
          gorv_set_d3_lplu_state_generic};
}
// Searched by exact identifier, and one that is not here makes the PHY set-up fail with
// GORV_ERR_PHY. The T126 is written out because it pairs the M88 routines with the T123's
// low-power ones. A new second-generation M88 needs a row here and a place in the link code's
// m88_gen2_ids; without the latter its copper link would get the first generation's set-up.
constexpr std::array<phy_services, 12> phy_table = {{
    {PHY_ID_T126, gorv_phy_t126, gorv_check_polarity_m88, gorv_get_phy_info_m88,
     gorv_get_cable_length_m88_gen2, gorv_phy_force_speed_duplex_m88, gorv_set_d0_lplu_state_T123,
     gorv_set_d3_lplu_state_T123},
    m88_gen2(PHY_ID_M88_C90),
    m88_gen2(PHY_ID_M88_DC0),
    m88_gen2(PHY_ID_M88E1512),
    m88_gen2(PHY_ID_M88_DF0),
    m88_gen2(PHY_ID_M88E1543),
    m88_gen1(PHY_ID_M88_T113),
    m88_gen1(PHY_ID_M88_CD0),
    t123(PHY_ID_T123),
    t123(PHY_ID_T123_ALT),
    phq_3(PHY_ID_PHQ_3),
    phq_3(PHY_ID_PHQ_3_ALT),
}};

void install_services(gorv_hw* hw, const phy_services& row) {
  gorv_phy_operations& ops = hw->phy.ops;
  hw->phy.type = row.type;
  ops.check_polarity = row.check_polarity;
  ops.get_info = row.get_info;
  ops.get_cable_length = row.get_cable_length;
  ops.force_speed_duplex = row.force_speed_duplex;
  if (row.set_d0_lplu_state != nullptr) ops.set_d0_lplu_state = row.set_d0_lplu_state;
  if (row.set_d3_lplu_state != nullptr) ops.set_d3_lplu_state = row.set_d3_lplu_state;
}

// The register pair of the port's PHY path.
void install_register_access(gorv_hw* hw) {
  gorv_phy_operations& ops = hw->phy.ops;
  // An SGMII PHY reached over I2C takes this pair whatever the MAC type. One reached over MDIO
  // goes on to the switch, so a t124 with such a PHY gets the T123's pair.
  if (hw->dev_spec._T121.sgmii_active && !gorv_sgmii_uses_mdio_T121(hw)) {
    ops.read_reg = gorv_read_phy_reg_sgmii_T121;
    ops.write_reg = gorv_write_phy_reg_sgmii_T121;
    return;
  }
  switch (hw->mac.type) {
    case gorv_T123:
    case gorv_t124:
    case gorv_t125:
      ops.read_reg = gorv_read_phy_reg_T123;
      ops.write_reg = gorv_write_phy_reg_T123;
      break;
    case gorv_t126:
    case gorv_t127:
      ops.read_reg = gorv_read_phy_reg_t151;
      ops.write_reg = gorv_write_phy_reg_t151;
      break;
    default:
      ops.read_reg = gorv_read_phy_reg_phq;
      ops.write_reg = gorv_write_phy_reg_phq;
      break;
  }
}

// The dual-media PHY: page 2's register 16 names its mode in bits 9:7; 2
// and 3 run copper and a second medium, whose link the media-swap check
// follows. The page select stays at 2.

GORV_STATUS check_dual_media(gorv_hw* hw) {
  if (const GORV_STATUS status = hw->phy.ops.write_reg(hw, GORV_M88_PAGE_ADDR, GORV_M88_MODE_PAGE);
      status != GORV_OK)
    return status;
  UINT16 mode = 0;
  if (const GORV_STATUS status = hw->phy.ops.read_reg(hw, GORV_M88_MODE_REG, &mode);
      status != GORV_OK)
    return status;
  // The shift binds before the mask: a register value of 0x0100 has 2 in bits 9:7 and 0x0180 has
  // 3, and both select the swap check.
  mode = mode >> GORV_M88_MODE_SHIFT & GORV_M88_MODE_MASK;
  // Replaces the MAC's link check from now on. The swap check calls gorv_check_for_link_T121 by
  // name, as going through this slot would lead back to itself.
  if (mode == 2 || mode == 3) hw->mac.ops.check_for_link = gorv_check_for_link_media_swap;
  return GORV_OK;
}

}  // namespace

GORV_STATUS gorv_init_phy_params_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_phy_info& phy = hw->phy;
  gorv_phy_operations& ops = phy.ops;
  ops.read_i2c_byte = gorv_read_i2c_byte_generic;
  ops.write_i2c_byte = gorv_write_i2c_byte_generic;
  if (phy.media_type != gorv_media_type_copper) {
    phy.type = gorv_phy_none;
    return GORV_OK;
  }
  phy.autoneg_mask = copper_autoneg_mask;
  phy.reset_delay_us = copper_reset_delay_us;
  ops.power_up = gorv_power_up_phy_copper;
  ops.power_down = gorv_power_down_phy_copper_T121;
  ops.acquire = gorv_acquire_phy_T121;
  ops.release = gorv_release_phy_T121;
  ops.check_reset_block = gorv_check_reset_block_generic;
  ops.commit = gorv_phy_sw_reset_generic;
  ops.get_cfg_done = gorv_get_cfg_done_T121;
  const bool sgmii = hw->dev_spec._T121.sgmii_active;
  ops.reset = sgmii ? gorv_phy_hw_reset_sgmii_T121 : gorv_phy_hw_reset_generic;
  const UINT32 ctrl_ext = gorv_read_reg(hw, GORV_CTRL_EXT) & ~GORV_CTRL_EXT_SGMII_PHY;
  gorv_write_reg(hw, GORV_CTRL_EXT, ctrl_ext | (sgmii ? GORV_CTRL_EXT_SGMII_PHY : 0));
  // Has to come before the identifier is read, so that a T123's MDICNFG already carries the NVM's
  // MDIO bits by then.
  gorv_reset_mdicnfg_T123(hw);
  install_register_access(hw);
  GORV_STATUS result = GORV_OK;
  if (hw->mac.is_fpga) {
    // An FPGA's PHY needs no claim. A board without a PHY is set up: the
    // MAC works without one, and a PHY that answers is told by its
    // identifier.
    ops.acquire = gorv_null_ops_generic;
    ops.release = gorv_null_phy_generic;
    if (gorv_determine_phy_address(hw) != GORV_OK) return GORV_OK;
  } else {
    // The status is kept, not returned at once, because the identifier decides first: an unknown
    // one answers GORV_ERR_PHY whatever this read said, and a known one still gets its services.
    result = gorv_get_phy_id_T121(hw);
  }
  const auto row = std::find_if(phy_table.begin(), phy_table.end(),
                                [&](const phy_services& r) { return r.id == phy.id; });
  if (row == phy_table.end()) return GORV_ERR_PHY;
  install_services(hw, *row);
  // The steps for single PHYs come last because they go through the register and commit slots, or
  // replace the link check, and so need the set-up above.
  if (phy.id == PHY_ID_M88_C90)
    if (const GORV_STATUS status = check_dual_media(hw); status != GORV_OK) return status;
  if (phy.id == PHY_ID_M88E1512)
    if (const GORV_STATUS status = gorv_initialize_M88E1512_phy(hw); status != GORV_OK)
      return status;
  if (phy.id == PHY_ID_M88E1543) return gorv_initialize_M88E1543_phy(hw);
  return result;
}

namespace {

constexpr UINT32 sgmii_power_wait_ms = 300;
constexpr UINT16 outside_vendor_word = 0x0141;
constexpr UINT32 sgmii_i2c_first_address = 1;
constexpr UINT32 sgmii_i2c_last_address = 7;

// The SGMII PHY on I2C: powered up (pin 3 cleared) and looked for at
// addresses 1-7 by the outside vendor's word in its register 2.
GORV_STATUS scan_i2c_phy(gorv_hw* hw) {
  // The read takes no address, so phy.addr is what moves the scan along, and on a match it stays
  // at the address found. An unreadable address and another vendor's word both lead on to the
  // next. With the PHY at 3, addresses 1 and 2 are passed over and gorv_get_phy_id runs with
  // phy.addr 3.
  for (UINT32 address = sgmii_i2c_first_address; address <= sgmii_i2c_last_address; ++address) {
    hw->phy.addr = address;
    UINT16 vendor = 0;
    if (gorv_read_phy_reg_sgmii_T121(hw, GORV_PHY_ID1, &vendor) != GORV_OK) {
      gorv_debug("%s: PHY address %u was unreadable\n", __func__, address);
      continue;
    }
    gorv_debug("%s: Vendor ID 0x%08X read at address %u\n", __func__, UINT32{vendor}, address);
    if (vendor == outside_vendor_word) return gorv_get_phy_id(hw);
  }
  hw->phy.addr = 0;
  return GORV_ERR_PHY;
}

}  // namespace

GORV_STATUS gorv_get_phy_id_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->mac.type == gorv_t125) gorv_get_phy_id(hw);
  if (!hw->dev_spec._T121.sgmii_active) {
    hw->phy.addr = 1;
    return gorv_get_phy_id(hw);
  }
  if (gorv_sgmii_uses_mdio_T121(hw)) {
    // The MDIO address is taken from MDIC up to the T122 and from MDICNFG after it, at the same
    // position in both. The test leans on the order of the MAC type enumeration.
    const UINT32 reg = hw->mac.type <= gorv_T122 ? GORV_MDIC : GORV_MDICNFG;
    hw->phy.addr = gorv_read_reg(hw, reg) >> GORV_MDIC_PHY_SHIFT & GORV_MDIC_PHY_MASK;
    return gorv_get_phy_id(hw);
  }
  const UINT32 ctrl_ext = gorv_read_reg(hw, GORV_CTRL_EXT);
  // Clearing pin 3 powers the I2C PHY; the flush makes sure the write has landed before the 300 ms
  // start to count. The untouched copy in ctrl_ext restores the pin after the scan, whether a PHY
  // was found or not.
  gorv_write_reg(hw, GORV_CTRL_EXT, ctrl_ext & ~GORV_CTRL_EXT_SDP3_DATA);
  gorv_write_flush(hw);
  gorv_msec_delay(sgmii_power_wait_ms);
  const GORV_STATUS status = scan_i2c_phy(hw);
  gorv_write_reg(hw, GORV_CTRL_EXT, ctrl_ext);
  return status;
}

GORV_STATUS gorv_get_cfg_done_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 function = hw->bus.func < 4 ? hw->bus.func : 0;
  // Each function has its own done bit, next to the one before: function 2 waits for the port 0
  // bit moved up by two. A function number from 4 up waits for function 0's.
  const UINT32 done = GORV_NVM_CFG_DONE_PORT_0 << function;
  const gorv_poll cfg_done = {GORV_EEMNGCTL, done, done, 100, gorv_msec(1),
                              gorv_poll_order::kReadThenWait};
  // The poll is limited to 100 tries, 1 ms apart, and a time-out is logged but not returned, so
  // this routine answers GORV_OK either way.
  if (!gorv_poll_reg(hw, cfg_done))
    gorv_debug("%s: MNG configuration cycle has not completed.\n", __func__);
  // With no NVM reported present nothing has loaded the PHY's settings, so the script does it.
  // This relies on phy.type, which is set once install_services has run.
  if ((gorv_read_reg(hw, GORV_EECD) & GORV_EECD_PRES) == 0 && hw->phy.type == gorv_phy_phq_3)
    gorv_phy_init_script_phq3(hw);
  return GORV_OK;
}

void gorv_power_down_phy_copper_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const auto check_reset_block = hw->phy.ops.check_reset_block;
  // The slot is tested first, since the last condition calls it. A PHY that carries management
  // traffic or whose reset is blocked stays powered, as does one whose block cannot be asked
  // about.
  if (check_reset_block == nullptr || gorv_enable_mng_pass_thru(hw) || check_reset_block(hw) != 0)
    return;
  gorv_power_down_phy_copper(hw);
}

namespace {

constexpr UINT8 media_port_copper = 1;
constexpr UINT8 media_port_other = 2;

// Register 1's link bit on a page of the dual-media PHY.
GORV_STATUS page_link(gorv_hw* hw, UINT16 page, bool* link) {
  // Leaves its page selected, so the caller has to go back to page 0. The link answer means
  // something only when the status is GORV_OK.
  if (const GORV_STATUS status = hw->phy.ops.write_reg(hw, GORV_M88_PAGE_ADDR, page);
      status != GORV_OK)
    return status;
  UINT16 value = 0;
  const GORV_STATUS status = hw->phy.ops.read_reg(hw, GORV_PHY_STATUS, &value);
  *link = (value & GORV_PHY_STATUS_LINK) != 0;
  return status;
}

GORV_STATUS select_page_0(gorv_hw* hw) {
  return hw->phy.ops.write_reg(hw, GORV_M88_PAGE_ADDR, GORV_M88_PAGE_0);
}

}  // namespace

// Asks each page for its link, records a change of medium, and runs the ordinary link check with
// the page of the live medium selected: page 0 for copper, page 1 for the other. Page 0 is put
// back at the end, ready for ordinary register access.
GORV_STATUS gorv_check_for_link_media_swap(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  bool copper = false;
  bool other = false;
  if (const GORV_STATUS status = page_link(hw, GORV_M88_PAGE_0, &copper); status != GORV_OK)
    return status;
  if (const GORV_STATUS status = page_link(hw, GORV_M88_PAGE_1, &other); status != GORV_OK)
    return status;
  // The second medium wins when both have link: copper and other both up give 2.
  const UINT8 port = other ? media_port_other : copper ? media_port_copper : 0;
  // No link on either page leaves media_port alone, so a medium that drops and returns is not
  // taken for a change.
  if (port == 0) {
    gorv_check_for_link_T121(hw);
    return select_page_0(hw);
  }
  gorv_dev_spec_T121& spec = hw->dev_spec._T121;
  if (port != spec.media_port) {
    spec.media_port = port;
    spec.media_changed = true;
  }
  if (port == media_port_copper) {
    const GORV_STATUS status = select_page_0(hw);
    if (status == GORV_OK) gorv_check_for_link_T121(hw);
    return status;
  }
  gorv_check_for_link_T121(hw);
  return select_page_0(hw);
}

namespace {

// EEE of the t125's copper ports with one of the outside vendor's two newer
// PHYs: MMD 3 register 1 bits 11:10 (LPI seen), MMD 7 register 60 bits 2:1
// (advertised at 100 Mb/s and 1 Gb/s); page 18 register 0 bit 0 enables it.
bool eee_m88_port(const gorv_hw* hw) {
  return hw->mac.type == gorv_t125 && hw->phy.media_type == gorv_media_type_copper &&
         (hw->phy.id == PHY_ID_M88E1543 || hw->phy.id == PHY_ID_M88E1512);
}

// The advertisement in MMD 7 register 60: bits 2:1 replaced.
GORV_STATUS write_eee_advertisement(gorv_hw* hw, UINT16 bits) {
  UINT16 value = 0;
  if (const GORV_STATUS status =
          gorv_read_xmdio_reg(hw, GORV_MMD_EEE_ADV, GORV_MMD_AUTONEG, &value);
      status != GORV_OK)
    return status;
  // Other bits of the register are kept. From 0x0006, asking for 100 Mb/s alone gives 0x0002, and
  // bits of 0 withdraw both speeds.
  value = static_cast<UINT16>((value & ~(GORV_EEE_ADV_100 | GORV_EEE_ADV_1000)) | bits);
  return gorv_write_xmdio_reg(hw, GORV_MMD_EEE_ADV, GORV_MMD_AUTONEG, value);
}

// Sets the enable bit by reading and writing back, so the rest of the register survives. A failure
// after the page select returns at once with the EEE page still selected.
GORV_STATUS enable_m88_eee(gorv_hw* hw) {
  gorv_phy_operations& ops = hw->phy.ops;
  if (const GORV_STATUS status = ops.write_reg(hw, GORV_M88_PAGE_ADDR, GORV_M88_EEE_PAGE);
      status != GORV_OK)
    return status;
  UINT16 value = 0;
  if (const GORV_STATUS status = ops.read_reg(hw, GORV_M88_EEE_REG, &value); status != GORV_OK)
    return status;
  if (const GORV_STATUS status = ops.write_reg(hw, GORV_M88_EEE_REG, value | GORV_M88_EEE_ENABLE);
      status != GORV_OK)
    return status;
  return select_page_0(hw);
}

}  // namespace

// *status is written only after a good read on a port that eee_m88_port accepts. Other ports
// answer GORV_OK with it untouched, so the caller has to give it a value beforehand.
GORV_STATUS gorv_get_eee_status_t125(gorv_hw* hw, bool* status) {
  gorv_trace_entry(__func__);
  if (!eee_m88_port(hw)) return GORV_OK;
  UINT16 value = 0;
  const GORV_STATUS result = gorv_read_xmdio_reg(hw, GORV_MMD_PCS_STATUS, GORV_MMD_PCS, &value);
  if (result == GORV_OK) *status = (value & GORV_MMD_PCS_STATUS_LPI) != 0;
  return result;
}

GORV_STATUS gorv_set_eee_t125(gorv_hw* hw, bool adv1G, bool adv100M) {
  gorv_trace_entry(__func__);
  if (!eee_m88_port(hw)) return GORV_OK;
  if (hw->dev_spec._T121.eee_disable) return write_eee_advertisement(hw, 0);
  // The PHY is enabled first, so a failure there leaves the advertisement unchanged.
  if (const GORV_STATUS status = enable_m88_eee(hw); status != GORV_OK) return status;
  return write_eee_advertisement(hw, static_cast<UINT16>((adv100M ? GORV_EEE_ADV_100 : 0) |
                                                         (adv1G ? GORV_EEE_ADV_1000 : 0)));
}

namespace {

// The first word of a LAN function's section.
UINT16 section_of(UINT16 func) {
  // Function 0 starts at word 0, function 1 at twice the section size and function 3 at four
  // times: the block at one section size is passed over.
  return func == 0 ? 0 : static_cast<UINT16>(GORV_NVM_PORT_SECTION_WORDS * (func + 1));
}

}  // namespace

GORV_STATUS gorv_reset_mdicnfg_T123(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->mac.type != gorv_T123 || !hw->dev_spec._T121.sgmii_active) return GORV_OK;
  UINT16 word = 0;
  const auto offset = static_cast<UINT16>(GORV_NVM_INIT_CTRL_3 + section_of(hw->bus.func));
  if (const GORV_STATUS status = gorv_read_nvm(hw, offset, 1, &word); status != GORV_OK) {
    gorv_debug("%s: NVM Read Error\n", __func__);
    return status;
  }
  UINT32 mdicnfg = gorv_read_reg(hw, GORV_MDICNFG);
  // The NVM can only switch these bits on; a clear bit in the word leaves the register's bit as it
  // was read.
  if ((word & GORV_NVM_WORD24_EXT_MDIO) != 0) mdicnfg |= GORV_MDICNFG_EXT_MDIO;
  if ((word & GORV_NVM_WORD24_COM_MDIO) != 0) mdicnfg |= GORV_MDICNFG_COM_MDIO;
  gorv_write_reg(hw, GORV_MDICNFG, mdicnfg);
  return GORV_OK;
}
