/*
 * Works around hardware behaviour of the chipset-integrated LAN's MAC and PHY by changing register
 * fields, with each routine first checking the controller or PHY type it applies to and otherwise
 * returning without touching anything. Tables near the top hold register values and per-PHY
 * differences, and the routines walk or search them. Routines built on the locked accessors, such
 * as the EMI helpers, gorv_configure_k1_jsh4lan and the timing recovery, rely on a PHY semaphore
 * already held, while others take it through a scoped guard. What outlives a call is the state in
 * hw, chiefly the NVM's K1 setting, the lock-loss flag and the EEE partner ability in dev_spec.
 */
#include "module0/gorv_jsh4lan_workarounds.h"

#include <algorithm>
#include <array>
#include <span>

#include "module0/gorv_devices.h"
#include "module0/gorv_jsh4lan_addrs.h"
#include "module0/gorv_jsh4lan_regs.h"
#include "module0/gorv_phy.h"
#include "module0/gorv_regs.h"

namespace {

constexpr UINT32 k1_settle_usec = 20;
constexpr UINT32 k1_lp_settle_usec = 10;
constexpr UINT32 lock_loss_resets = 10;
constexpr UINT32 lock_loss_reset_msec = 5;
constexpr UINT32 regulator_tries = 2;
constexpr UINT16 inband_timeout_100 = 5;
constexpr UINT16 inband_timeout_other = 50;
constexpr UINT32 lp_phy_revision_max = 5;
// Both bits have to be compared together: 100 Mb/s at half duplex shares the speed bit but is
// handled differently from full duplex in gorv_k1_workaround_wkr_lp.
constexpr UINT32 status_100_full = GORV_STATUS_SPEED_100 | GORV_STATUS_FD;

// A PHY register and the value written to it.
struct phy_write {
  UINT32 reg;
  UINT16 value;
};

// Writes the list in order with write_reg; the first failure ends it.
GORV_STATUS write_list(gorv_hw* hw, std::span<const phy_write> list) {
  for (const phy_write& w : list) {
    const GORV_STATUS status = hw->phy.ops.write_reg(hw, w.reg, w.value);
    if (status != GORV_OK) return status;
  }
  return GORV_OK;
}

// The early T145s' and T146's receive tuning, and the T146's register 105/94.
constexpr std::array rx_tuning = {phy_write{GORV_PHY_769_25, 0x4431},
                                  phy_write{GORV_PHY_PREAMBLE_CTRL, 0xA204}};
constexpr std::array t146_tuning = {phy_write{GORV_PHY_T146_105, 0x66C0},
                                    phy_write{GORV_PHY_T146_94, 0xFFFF}};

// The EMI address/value pairs of a revision-2 controller with a T145 of
// revision 2 or 3, in the order they are written.
struct emi_write {
  UINT16 address;
  UINT16 value;
};
constexpr std::array revision2_emi = {
    emi_write{GORV_EMI_T145_8823, 0x0018}, emi_write{GORV_EMI_T145_8824, 0x0016},
    emi_write{GORV_EMI_T145_8825, 0x001A}, emi_write{GORV_EMI_T145_888C, 0x0007},
    emi_write{GORV_EMI_T145_888D, 0x0007}, emi_write{GORV_EMI_T145_888E, 0x0007},
    emi_write{GORV_EMI_T145_8827, 0x0001}, emi_write{GORV_EMI_T145_8835, 0x0001},
    emi_write{GORV_EMI_T145_8834, 0x0001}, emi_write{GORV_EMI_T145_8833, 0x0002}};

// Asked twice by gorv_xj_phy_workarounds_jsh4lan, for the EMI pairs and later for the OEM-bits
// restart. Both the controller's revision and the PHY's revision have to match.
bool revision2_t145(const gorv_hw* hw) {
  return hw->revision_id == 2 && hw->phy.type == gorv_phy_T145 &&
         (hw->phy.revision == 2 || hw->phy.revision == 3);
}

// The register a PHY shows its link mode in and the mode that rules K1 out.
struct k1_link_check {
  gorv_phy_type type;
  UINT32 reg;
  UINT16 mask;
  UINT16 value;
};
constexpr std::array k1_link_checks = {
    k1_link_check{gorv_phy_T146, GORV_PHY_T146_STATUS, GORV_XJ_STATUS_MASK,
                  GORV_XJ_STATUS_1000_LINK},
    k1_link_check{gorv_phy_T145, GORV_T145_STATUS,
                  GORV_T145_STATUS_BIT12 | GORV_T145_STATUS_SPEED_MASK | GORV_T145_STATUS_BIT6,
                  GORV_T145_STATUS_BIT12 | GORV_T145_STATUS_1000 | GORV_T145_STATUS_BIT6}};

// One field the jumbo-frame workaround changes: a PHY register (read results
// ignored) or a Leskar register (failures returned).
struct jumbo_field {
  bool lskr;
  UINT32 reg;
  UINT16 mask;
  UINT16 value;
};
// Fields are applied from top to bottom. Each entry replaces only the bits in its mask, except the
// threshold, whose mask 0xFFFF replaces the whole register.
constexpr std::array jumbo_on = {
    jumbo_field{true, GORV_LSKR_JUMBO_CTRL, GORV_LSKR_JUMBO_CTRL_BIT0, GORV_LSKR_JUMBO_CTRL_BIT0},
    jumbo_field{true, GORV_LSKR_JUMBO_FIELD, GORV_LSKR_JUMBO_FIELD_MASK,
                GORV_LSKR_JUMBO_FIELD_VALUE},
    jumbo_field{false, GORV_PHY_SMBUS_CTRL, GORV_PHY_SMBUS_CTRL_JUMBO_MASK,
                GORV_PHY_SMBUS_CTRL_JUMBO},
    jumbo_field{false, GORV_PHY_SLOW_MODE, GORV_PHY_SLOW_MODE_BIT13, 0},
    jumbo_field{false, GORV_PHY_JUMBO_GAP, GORV_PHY_JUMBO_GAP_MASK,
                0x1F << GORV_PHY_JUMBO_GAP_SHIFT},
    jumbo_field{false, GORV_PHY_JUMBO_THRESHOLD, 0xFFFF, 0xF100},
    jumbo_field{false, GORV_PHY_PM_CTRL, GORV_PHY_PM_CTRL_JUMBO, GORV_PHY_PM_CTRL_JUMBO}};
// Has the same registers in the same order as jumbo_on, so each field that list changes gets a
// definite value again. The values are fixed settings, not ones saved when jumbo frames were
// turned on; the Leskar field at register 16 has the same value in both lists.
constexpr std::array jumbo_off = {
    jumbo_field{true, GORV_LSKR_JUMBO_CTRL, GORV_LSKR_JUMBO_CTRL_BIT0, 0},
    jumbo_field{true, GORV_LSKR_JUMBO_FIELD, GORV_LSKR_JUMBO_FIELD_MASK,
                GORV_LSKR_JUMBO_FIELD_VALUE},
    jumbo_field{false, GORV_PHY_SMBUS_CTRL, GORV_PHY_SMBUS_CTRL_JUMBO_MASK, 0},
    jumbo_field{false, GORV_PHY_SLOW_MODE, GORV_PHY_SLOW_MODE_BIT13, GORV_PHY_SLOW_MODE_BIT13},
    jumbo_field{false, GORV_PHY_JUMBO_GAP, GORV_PHY_JUMBO_GAP_MASK,
                0x08 << GORV_PHY_JUMBO_GAP_SHIFT},
    jumbo_field{false, GORV_PHY_JUMBO_THRESHOLD, 0xFFFF, 0x7E00},
    jumbo_field{false, GORV_PHY_PM_CTRL, GORV_PHY_PM_CTRL_JUMBO, 0}};

// Replaces the masked bits and keeps the rest. With the gap register at 0xC023, turning jumbo
// frames on keeps 0xC003 and adds 0x1F << 2 = 0x7C, giving 0xC07F; turning them off adds 0x08 << 2
// = 0x20 and gives 0xC023 again.
GORV_STATUS change_field(gorv_hw* hw, const jumbo_field& field) {
  UINT16 value = 0;
  if (field.lskr) {
    const GORV_STATUS status = gorv_read_lskr_reg_generic(hw, field.reg, &value);
    if (status != GORV_OK) return status;
    return gorv_write_lskr_reg_generic(hw, field.reg,
                                       static_cast<UINT16>((value & ~field.mask) | field.value));
  }
  hw->phy.ops.read_reg(hw, field.reg, &value);
  return hw->phy.ops.write_reg(hw, field.reg, static_cast<UINT16>((value & ~field.mask) | field.value));
}

// The EEE registers of a PHY: the partner's ability (the local
// advertisement just below it) and the PCS status.
struct eee_registers {
  gorv_phy_type type;
  UINT16 partner;
  UINT16 pcs_status;
};
constexpr std::array eee_phys = {
    eee_registers{gorv_phy_T147, GORV_EMI_EEE_LP_T147, GORV_EMI_PCS_STATUS_T147},
    eee_registers{gorv_phy_t148, GORV_EMI_EEE_LP_T148, GORV_EMI_PCS_STATUS_T148}};

// The advertisements with which the D3 low-power link-up may be turned on.
constexpr std::array d3_lplu_advertisements = {UINT16{0x2F}, UINT16{0x0F}, UINT16{0x03}};

// The phq_3's part of both low-power link-up settings: gigabit downshift
// and Gearlok off when active, Gearlok as configured otherwise.
GORV_STATUS set_gearlok_phq3(gorv_hw* hw, bool active) {
  if (hw->phy.type != gorv_phy_phq_3) return GORV_OK;
  bool on = false;
  if (active) {
    // The downshift's result is dropped, so a failure there does not keep the port configuration
    // below from being written.
    if (hw->mac.type == gorv_jsh4lan) gorv_gig_downshift_workaround_jsh4lan(hw);
  } else if (hw->phy.gearlok == gorv_gearlok_on) {
    on = true;
  } else if (hw->phy.gearlok != gorv_gearlok_off) {
    return GORV_OK;
  }
  UINT16 value = 0;
  const GORV_STATUS status = hw->phy.ops.read_reg(hw, GORV_PHQ_PORT_CONFIG, &value);
  if (status != GORV_OK) return status;
  value = static_cast<UINT16>(on ? value | GORV_PHQ_PSCFR_SMART_SPEED
                                 : value & ~GORV_PHQ_PSCFR_SMART_SPEED);
  return hw->phy.ops.write_reg(hw, GORV_PHQ_PORT_CONFIG, value);
}

}  // namespace

// An EMI access takes two steps, the address and then the data through a second register, so the
// semaphore must stay held across both or another user could move the address in between. For a
// write, data is only read from.
GORV_STATUS __gorv_access_emi_reg_locked(gorv_hw* hw, UINT16 address, UINT16* data, bool read) {
  gorv_trace_entry(__func__);
  const GORV_STATUS status = hw->phy.ops.write_reg_locked(hw, GORV_EMI_ADDR, address);
  if (status != GORV_OK) return status;
  return read ? hw->phy.ops.read_reg_locked(hw, GORV_EMI_DATA, data)
              : hw->phy.ops.write_reg_locked(hw, GORV_EMI_DATA, *data);
}

GORV_STATUS gorv_read_emi_reg_locked(gorv_hw* hw, UINT16 address, UINT16* data) {
  gorv_trace_entry(__func__);
  return __gorv_access_emi_reg_locked(hw, address, data, true);
}

GORV_STATUS gorv_write_emi_reg_locked(gorv_hw* hw, UINT16 address, UINT16 data) {
  gorv_trace_entry(__func__);
  return __gorv_access_emi_reg_locked(hw, address, &data, false);
}

// Bits in clear are dropped before bits in set are added, so a bit named in both ends up set. For
// example 0x00F0 with clear 0x0030 and set 0x0010 becomes 0x00D0. The semaphore must span the read
// and the write to keep the update whole.
GORV_STATUS gorv_modify_phy_reg_locked(gorv_hw* hw, UINT32 offset, UINT16 clear, UINT16 set) {
  UINT16 value = 0;
  const GORV_STATUS status = hw->phy.ops.read_reg_locked(hw, offset, &value);
  if (status != GORV_OK) return status;
  return hw->phy.ops.write_reg_locked(hw, offset, static_cast<UINT16>((value & ~clear) | set));
}

GORV_STATUS gorv_set_mdio_slow_mode_xj(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 value = 0;
  const GORV_STATUS status = hw->phy.ops.read_reg(hw, GORV_PHY_SLOW_MODE, &value);
  if (status != GORV_OK) return status;
  return hw->phy.ops.write_reg(hw, GORV_PHY_SLOW_MODE, value | GORV_PHY_SLOW_MODE_ON);
}

// Runs its steps in a fixed order: slow MDIO mode for the T145, tuning by revision, page 0
// selected, K1 set as for a link that is up, then two last register writes. Each guard lives in
// its own scope because steps in between, such as gorv_k1_gig_workaround_xj, take the semaphore
// themselves; do not widen those scopes. An error ends the sequence with the earlier steps already
// applied.
GORV_STATUS gorv_xj_phy_workarounds_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->mac.type != gorv_vnqlan) return GORV_OK;
  gorv_phy_info& phy = hw->phy;
  GORV_STATUS status = GORV_OK;
  if (phy.type == gorv_phy_T145) {
    status = gorv_set_mdio_slow_mode_xj(hw);
    if (status != GORV_OK) return status;
  }
  // The pairs go out under one hold so the firmware cannot move the EMI
  // address between an address and its data; their results are ignored.
  if (revision2_t145(hw)) {
    const gorv_semaphore_guard lock = gorv_phy_semaphore(hw);
    if (lock.status() == GORV_OK)
      for (const emi_write& w : revision2_emi) gorv_write_emi_reg_locked(hw, w.address, w.value);
  }
  if ((phy.type == gorv_phy_T145 && (phy.revision == 1 || phy.revision == 2)) ||
      (phy.type == gorv_phy_T146 && phy.revision == 1)) {
    status = write_list(hw, rx_tuning);
    if (status != GORV_OK) return status;
  }
  // The two conditions are independent: the controller's revision decides on the extra tuning, the
  // PHY's revision on the software reset. A T146 of revision 1 behind a controller of revision 2
  // therefore gets both.
  if (phy.type == gorv_phy_T146) {
    if (hw->revision_id <= 2) {
      status = write_list(hw, t146_tuning);
      if (status != GORV_OK) return status;
    }
    if (phy.revision <= 1) {
      status = gorv_phy_sw_reset_generic(hw);
      if (status != GORV_OK) return status;
      phy.ops.write_reg(hw, GORV_PHY_CONTROL, 0x3140);
    }
  }
  if (revision2_t145(hw)) {
    for (int i = 0; i < 2; ++i) {
      // The whole OEM register is written without reading it first, so the low-power link-up and
      // gigabit-disable bits go out as zero along with each restart of auto-negotiation.
      status = phy.ops.write_reg(hw, GORV_PHY_OEM_BITS, GORV_OEM_RESTART_AN);
      if (status != GORV_OK) return status;
    }
  }
  {
    const gorv_semaphore_guard lock = gorv_phy_semaphore(hw);
    if (lock.status() != GORV_OK) return lock.status();
    // The address is stored in hw before the direct MDIC write and stays at 1 for later accesses.
    // The write's status is checked only after the guard's scope has ended.
    phy.addr = 1;
    status = gorv_write_phy_reg_mdic(hw, GORV_PHQ_PAGE_SELECT, 0);
  }
  if (status != GORV_OK) return status;
  status = gorv_k1_gig_workaround_xj(hw, true);
  if (status != GORV_OK) return status;
  const gorv_semaphore_guard lock = gorv_phy_semaphore(hw);
  if (lock.status() != GORV_OK) return lock.status();
  UINT16 value = 0;
  status = phy.ops.read_reg_locked(hw, GORV_PHY_PORT_GEN_CFG, &value);
  // Keeps the low byte and clears the high one. The EMI write below is attempted even if this step
  // fails, and the earlier of the two errors is the one returned.
  if (status == GORV_OK) status = phy.ops.write_reg_locked(hw, GORV_PHY_PORT_GEN_CFG, value & 0xFF);
  const GORV_STATUS emi = gorv_write_emi_reg_locked(hw, GORV_EMI_XJ_0887, 0x0034);
  return status != GORV_OK ? status : emi;
}

// Writes both tuning lists without checking the PHY type or revision, unlike
// gorv_xj_phy_workarounds_jsh4lan, so the caller has to decide whether they apply.
GORV_STATUS gorv_xj_phy_tuning_workaround_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const GORV_STATUS status = write_list(hw, rx_tuning);
  if (status != GORV_OK) return status;
  return write_list(hw, t146_tuning);
}

GORV_STATUS gorv_xj_phy_powerdown_workaround_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->phy.type != gorv_phy_T145 || hw->revision_id > 2) return GORV_OK;
  // 0x0444 is the restart bit 0x0400, gigabit disable 0x0040 and low-power link-up 0x0004
  // together. The PHY thus renegotiates straight away with the restricted speeds in force.
  return hw->phy.ops.write_reg(hw, GORV_PHY_OEM_BITS, 0x0444);
}

// Slow MDIO mode is set before the semaphore is taken, since that helper uses the ordinary
// register operations; the two EMI writes then share one hold.
GORV_STATUS gorv_qz_phy_workarounds_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->mac.type != gorv_vnq7lan) return GORV_OK;
  GORV_STATUS status = gorv_set_mdio_slow_mode_xj(hw);
  if (status != GORV_OK) return status;
  const gorv_semaphore_guard lock = gorv_phy_semaphore(hw);
  if (lock.status() != GORV_OK) return lock.status();
  status = gorv_write_emi_reg_locked(hw, GORV_EMI_VNQ7_084F, 0x0034);
  if (status != GORV_OK) return status;
  return gorv_write_emi_reg_locked(hw, GORV_EMI_VNQ7_2411, 0x0005);
}

// The PHY semaphore must be held, as the Leskar register is reached through the locked accessors.
// The K1 bit is changed first and given time to settle, then CTRL and CTRL_EXT are changed for a
// moment and put back to exactly what was read. The three waits add up to at least 60
// microseconds.
GORV_STATUS gorv_configure_k1_jsh4lan(gorv_hw* hw, bool k1_enable) {
  gorv_trace_entry(__func__);
  UINT16 value = 0;
  GORV_STATUS status = gorv_read_lskr_reg_locked(hw, GORV_LSKR_K1_CONFIG, &value);
  if (status != GORV_OK) return status;
  value = static_cast<UINT16>(k1_enable ? value | GORV_LSKR_K1_ENABLE : value & ~GORV_LSKR_K1_ENABLE);
  status = gorv_write_lskr_reg_locked(hw, GORV_LSKR_K1_CONFIG, value);
  if (status != GORV_OK) return status;
  gorv_usec_delay(k1_settle_usec);
  // A forced speed for a moment makes the MAC take the new setting.
  const UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  const UINT32 ctrl_ext = gorv_read_reg(hw, GORV_CTRL_EXT);
  gorv_write_reg(hw, GORV_CTRL, (ctrl & ~GORV_CTRL_SPD_SEL) | GORV_CTRL_FRCSPD);
  gorv_write_reg(hw, GORV_CTRL_EXT, ctrl_ext | GORV_CTRL_EXT_BIT15);
  // Pushes the posted register writes out to the device, so that the delay counts from when the
  // forced speed has really taken effect.
  gorv_write_flush(hw);
  gorv_usec_delay(k1_settle_usec);
  gorv_write_reg(hw, GORV_CTRL, ctrl);
  gorv_write_reg(hw, GORV_CTRL_EXT, ctrl_ext);
  gorv_write_flush(hw);
  gorv_usec_delay(k1_settle_usec);
  return GORV_OK;
}

// The NVM's setting is the upper bound: K1 may be turned off for a link mode that rules it out,
// but is never turned on when the NVM disallows it. With the link down no mode is read and the
// NVM's setting applies as it stands. The semaphore is taken here and held through
// gorv_configure_k1_jsh4lan, so the caller must not hold it.
GORV_STATUS gorv_k1_gig_workaround_xj(gorv_hw* hw, bool link) {
  gorv_trace_entry(__func__);
  if (hw->mac.type != gorv_vnqlan) return GORV_OK;
  bool k1 = hw->dev_spec.jsh4lan.nvm_k1_enabled;
  const gorv_semaphore_guard lock = gorv_phy_semaphore(hw);
  if (lock.status() != GORV_OK) return lock.status();
  UINT16 value = GORV_PHY_K1_LINK_DOWN;
  if (link) {
    value = GORV_PHY_K1_LINK_UP;
    const auto* check = std::find_if(k1_link_checks.begin(), k1_link_checks.end(),
                                     [hw](const k1_link_check& c) { return c.type == hw->phy.type; });
    if (check != k1_link_checks.end()) {
      UINT16 mode = 0;
      const GORV_STATUS status = hw->phy.ops.read_reg_locked(hw, check->reg, &mode);
      if (status != GORV_OK) return status;
      if ((mode & check->mask) == check->value) k1 = false;
    }
  }
  GORV_STATUS status = hw->phy.ops.write_reg_locked(hw, GORV_PHY_PCS_STATUS, value);
  if (status == GORV_OK) status = gorv_configure_k1_jsh4lan(hw, k1);
  return status;
}

GORV_STATUS gorv_k1_workaround_qz(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->mac.type != gorv_vnq7lan) return GORV_OK;
  UINT16 status_reg = 0;
  GORV_STATUS status = hw->phy.ops.read_reg(hw, GORV_T145_STATUS, &status_reg);
  if (status != GORV_OK) return status;
  // Without both bits there is no settled link to act on, and neither register is touched.
  if ((status_reg & GORV_T145_STATUS_BIT12) == 0 || (status_reg & GORV_T145_STATUS_BIT6) == 0)
    return GORV_OK;
  // A nonzero speed field means 100 or 1000 Mb/s, where K1 is switched off in the PHY. At 10 Mb/s
  // the field is zero and K1 stays allowed, with only the beacon duration changed to 16
  // microseconds.
  if ((status_reg & GORV_T145_STATUS_SPEED_MASK) != 0) {
    UINT16 value = 0;
    status = hw->phy.ops.read_reg(hw, GORV_PHY_PM_CTRL, &value);
    if (status != GORV_OK) return status;
    return hw->phy.ops.write_reg(hw, GORV_PHY_PM_CTRL, value & ~GORV_PHY_PM_CTRL_K1_ENABLE);
  }
  const UINT32 beacon = gorv_read_reg(hw, GORV_K1_BEACON);
  gorv_write_reg(hw, GORV_K1_BEACON, (beacon & ~GORV_K1_BEACON_MASK) | GORV_K1_BEACON_16US);
  return GORV_OK;
}

// At 1000 Mb/s the PLL clock request is set; in other cases it is cleared. The link's speed comes
// from the MAC's status register, so call this after that register reflects the new link.
GORV_STATUS gorv_k1_workaround_wkr_lp(gorv_hw* hw, bool link) {
  UINT32 k1_ctrl = gorv_read_reg(hw, GORV_K1_CTRL);
  const UINT32 link_status = gorv_read_reg(hw, GORV_STATUS_REG);
  if (link && (link_status & GORV_STATUS_SPEED_1000) != 0) {
    const gorv_semaphore_guard lock = gorv_phy_semaphore(hw);
    if (lock.status() != GORV_OK) return lock.status();
    UINT16 config = 0;
    GORV_STATUS status = gorv_read_lskr_reg_locked(hw, GORV_LSKR_K1_CONFIG, &config);
    if (status != GORV_OK) return status;
    // K1 is off while the clock request changes. The last write puts back the whole configuration
    // read above, so K1 returns to whichever state it had and is not forced on.
    status = gorv_write_lskr_reg_locked(hw, GORV_LSKR_K1_CONFIG, config & ~GORV_LSKR_K1_ENABLE);
    if (status != GORV_OK) return status;
    gorv_usec_delay(k1_lp_settle_usec);
    gorv_write_reg(hw, GORV_K1_CTRL, k1_ctrl | GORV_K1_CTRL_PLL_CLOCK_REQ);
    return gorv_write_lskr_reg_locked(hw, GORV_LSKR_K1_CONFIG, config);
  }
  k1_ctrl &= ~GORV_K1_CTRL_PLL_CLOCK_REQ;
  // Only links at 10 Mb/s or at 100 half duplex on PHYs up to revision 5 need new timing. The
  // timeout goes into bits 13:8: 100 half duplex gets 5 << 8 = 0x0500 with the entry latency bit
  // cleared, 10 Mb/s gets 50 << 8 = 0x3200 with it set. A failure here returns before the K1
  // control register is written.
  if (link && hw->phy.revision <= lp_phy_revision_max &&
      (link_status & status_100_full) != status_100_full) {
    UINT16 inband = 0;
    GORV_STATUS status = hw->phy.ops.read_reg(hw, GORV_PHY_INBAND_CTRL, &inband);
    if (status != GORV_OK) return status;
    const bool at_100 = (link_status & GORV_STATUS_SPEED_100) != 0;
    const UINT16 timeout = at_100 ? inband_timeout_100 : inband_timeout_other;
    if (at_100)
      k1_ctrl &= ~GORV_K1_CTRL_ENTRY_LATENCY;
    else
      k1_ctrl |= GORV_K1_CTRL_ENTRY_LATENCY;
    inband = static_cast<UINT16>((inband & ~GORV_PHY_INBAND_TIMEOUT_MASK) |
                                 timeout << GORV_PHY_INBAND_TIMEOUT_SHIFT);
    status = hw->phy.ops.write_reg(hw, GORV_PHY_INBAND_CTRL, inband);
    if (status != GORV_OK) return status;
  }
  gorv_write_reg(hw, GORV_K1_CTRL, k1_ctrl);
  return GORV_OK;
}

// Only stores the flag. gorv_lskr_lock_loss_workaround_jsh4lan looks at this flag and not at the
// MAC type, so refusing other types here is what keeps the workaround from being enabled on them
// by this route.
void gorv_set_lskr_lock_loss_workaround_jsh4lan(gorv_hw* hw, bool state) {
  gorv_trace_entry(__func__);
  if (hw->mac.type != gorv_jsh4lan) {
    gorv_debug("%s: Workaround applies to Jsh4 only.\n", __func__);
    return;
  }
  hw->dev_spec.jsh4lan.lskr_lock_loss_workaround_enabled = state;
}

bool gorv_get_lskr_lock_loss_workaround_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->mac.type != gorv_jsh4lan) {
    gorv_debug("%s: Workaround applies to Jsh4 only.\n", __func__);
    return false;
  }
  return hw->dev_spec.jsh4lan.lskr_lock_loss_workaround_enabled;
}

// Without a link there is nothing to check, so it returns success. A link with its lock intact
// also returns at once; otherwise the PHY is reset up to ten times, with 5 ms after each reset.
GORV_STATUS gorv_lskr_lock_loss_workaround_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (!hw->dev_spec.jsh4lan.lskr_lock_loss_workaround_enabled) return GORV_OK;
  bool link = false;
  GORV_STATUS status = gorv_phy_has_link_generic(hw, 1, 0, &link);
  if (status != GORV_OK) return status;
  if (!link) return GORV_OK;
  // A whole-operation retry: each attempt resets the PHY and looks again.
  for (UINT32 attempt = 0; attempt < lock_loss_resets; ++attempt) {
    // The bit latches: the second read shows the lock as it is now.
    UINT16 value = 0;
    for (int read = 0; read < 2; ++read) {
      status = hw->phy.ops.read_reg(hw, GORV_PHY_PCS_STATUS, &value);
      if (status != GORV_OK) return status;
    }
    if ((value & GORV_PHY_PCS_LOCK_LOSS) == 0) return GORV_OK;
    hw->phy.ops.reset(hw);
    gorv_msec_delay(lock_loss_reset_msec);
  }
  // Ten attempts have all found the lock lost, so gigabit is disabled in every power state and the
  // downshift is pulsed. The error is returned even if the downshift itself succeeds.
  gorv_set_bits(hw, GORV_PHY_CTRL, GORV_PHY_CTRL_GBE_DISABLE | GORV_PHY_CTRL_NOND0A_GBE_DISABLE);
  gorv_gig_downshift_workaround_jsh4lan(hw);
  return GORV_ERR_PHY;
}

// Pulses the downshift bit. Both writes derive from the one value read, so the other bits are kept
// and the bit ends up clear even if it was set before.
GORV_STATUS gorv_gig_downshift_workaround_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->mac.type != gorv_jsh4lan || hw->phy.type == gorv_phy_pqr) return GORV_OK;
  UINT16 value = 0;
  GORV_STATUS status = gorv_read_lskr_reg_generic(hw, GORV_LSKR_DOWNSHIFT, &value);
  if (status != GORV_OK) return status;
  status = gorv_write_lskr_reg_generic(hw, GORV_LSKR_DOWNSHIFT, value | GORV_LSKR_DOWNSHIFT_BIT);
  if (status != GORV_OK) return status;
  return gorv_write_lskr_reg_generic(hw, GORV_LSKR_DOWNSHIFT, value & ~GORV_LSKR_DOWNSHIFT_BIT);
}

// Tries at most twice to put the regulator into shutdown mode, confirming it by reading back, with
// a PHY reset between the tries. After the second try it stops whatever was read back and reports
// nothing to the caller.
void gorv_phq3_phy_powerdown_workaround_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->phy.type != gorv_phy_phq_3) return;
  for (UINT32 attempt = 0; attempt < regulator_tries; ++attempt) {
    gorv_set_bits(hw, GORV_PHY_CTRL, GORV_PHY_CTRL_GBE_DISABLE | GORV_PHY_CTRL_NOND0A_GBE_DISABLE);
    if (hw->mac.type == gorv_jsh4lan) gorv_gig_downshift_workaround_jsh4lan(hw);
    UINT16 value = 0;
    hw->phy.ops.read_reg(hw, GORV_PHY_REGULATOR, &value);
    hw->phy.ops.write_reg(hw, GORV_PHY_REGULATOR,
                          (value & ~GORV_PHY_REGULATOR_MASK) | GORV_PHY_REGULATOR_SHUTDOWN);
    // Cleared so that a read which stores nothing cannot pass for success with the earlier
    // contents: zero does not match the shutdown mode 0x0200.
    value = 0;
    hw->phy.ops.read_reg(hw, GORV_PHY_REGULATOR, &value);
    if ((value & GORV_PHY_REGULATOR_MASK) == GORV_PHY_REGULATOR_SHUTDOWN ||
        attempt + 1 == regulator_tries)
      break;
    gorv_set_bits(hw, GORV_CTRL, GORV_CTRL_PHY_RST);
  }
}

// Needs the PHY semaphore held, and relies on the order of the PHY type enumeration to leave out
// the T145 and those before it. The results of the writes are ignored.
void gorv_phy_timing_recovery_workaround_qz(gorv_hw* hw) {
  if (hw->phy.type <= gorv_phy_T145) return;
  const UINT16 base =
      hw->phy.type == gorv_phy_T147 ? GORV_EMI_TIMING_RECOVERY_T147 : GORV_EMI_TIMING_RECOVERY;
  const auto write = [hw, base](int offset, UINT16 value) {
    gorv_write_emi_reg_locked(hw, static_cast<UINT16>(base + offset), value);
  };
  // Offsets reach below the base as well as above it: with the T147's 0x2C0F the first three
  // writes go to 0x2C09, 0x2C0F and 0x2C15. The loop then writes 1 at offsets 32, 36, 40 and 44,
  // and 7 at 34, 38, 42 and 46.
  for (const int offset : {-6, 0, 6}) write(offset, 1);
  for (int k = 0; k < 4; ++k) {
    write(32 + 4 * k, 1);
    write(34 + 4 * k, 7);
  }
  write(90, 0);
}

// The PHY's receive path is shut off first and reopened by the last write, so no frame arrives
// while the MAC and the PHY disagree about jumbo settings. The MAC side changes before the PHY's
// field list. Types up to gorv_vnqlan in the enumeration are left alone.
GORV_STATUS gorv_qz_jumbo_workaround_jsh4lan(gorv_hw* hw, bool enable) {
  gorv_trace_entry(__func__);
  if (hw->mac.type <= gorv_vnqlan) return GORV_OK;
  UINT16 saved = 0;
  hw->phy.ops.read_reg(hw, GORV_PHY_RX_PATH, &saved);
  GORV_STATUS status = hw->phy.ops.write_reg(hw, GORV_PHY_RX_PATH, saved | GORV_PHY_RX_PATH_DISABLE);
  if (status != GORV_OK) return status;
  if (enable) {
    for (UINT32 i = 0; i < hw->mac.rar_entry_count; ++i) {
      const UINT32 low_reg = gorv_rar_low_jsh4lan(i);
      const UINT32 high = gorv_read_reg(hw, low_reg + 4);
      // An unused receive address entry gets no CRC, and its CRC register keeps its old contents.
      if ((high & GORV_RAH_AV) == 0) continue;
      const UINT32 low = gorv_read_reg(hw, low_reg);
      // The address lies in the registers with its first byte lowest: a low word of 0x44332211 and
      // a high word ending in 0x6655 give 11:22:33:44:55:66.
      const UINT8 address[6] = {static_cast<UINT8>(low),        static_cast<UINT8>(low >> 8),
                                static_cast<UINT8>(low >> 16),  static_cast<UINT8>(low >> 24),
                                static_cast<UINT8>(high),       static_cast<UINT8>(high >> 8)};
      gorv_write_reg(hw, GORV_RAICC + 4 * i, gorv_calc_rx_da_crc(address));
    }
    gorv_copy_rx_addrs_to_phy_jsh4lan(hw);
    const UINT32 filter = gorv_read_reg(hw, GORV_JUMBO_FILTER);
    gorv_write_reg(hw, GORV_JUMBO_FILTER, (filter & ~GORV_JUMBO_FILTER_BIT14) | GORV_JUMBO_FILTER_ON);
    gorv_set_bits(hw, GORV_RCTL, GORV_RCTL_SECRC);
  } else {
    gorv_clear_bits(hw, GORV_JUMBO_FILTER, GORV_JUMBO_FILTER_ALL);
    gorv_clear_bits(hw, GORV_RCTL, GORV_RCTL_SECRC);
  }
  for (const jumbo_field& field : enable ? std::span<const jumbo_field>(jumbo_on)
                                         : std::span<const jumbo_field>(jumbo_off)) {
    status = change_field(hw, field);
    if (status != GORV_OK) return status;
  }
  return hw->phy.ops.write_reg(hw, GORV_PHY_RX_PATH, saved & ~GORV_PHY_RX_PATH_DISABLE);
}

// The reflected CRC-32 that Ethernet uses, taken bit by bit, lowest bit first, over exactly six
// bytes. For a first byte of zero the first step shifts 0xFFFFFFFF to 0x7FFFFFFF and, as the bit
// shifted out was 1, combines it with the polynomial to 0x92477CDF.
UINT32 gorv_calc_rx_da_crc(const UINT8 address[6]) {
  constexpr UINT32 polynomial = 0xEDB88320;
  UINT32 crc = 0xFFFFFFFF;
  for (int i = 0; i < 6; ++i) {
    crc ^= address[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? polynomial : 0);
  }
  return ~crc;
}

// Low-power idle is enabled only for speeds that both link partners advertise. Both enable bits
// are cleared first, so with EEE disabled or no common speed they stay off. The control register
// is written last, after every other access has succeeded, and the whole sequence runs under one
// semaphore hold.
GORV_STATUS gorv_set_eee_vnqlan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const auto* regs = std::find_if(eee_phys.begin(), eee_phys.end(),
                                  [hw](const eee_registers& r) { return r.type == hw->phy.type; });
  if (regs == eee_phys.end()) return GORV_OK;
  gorv_dev_spec_jsh4lan& spec = hw->dev_spec.jsh4lan;
  const gorv_semaphore_guard lock = gorv_phy_semaphore(hw);
  if (lock.status() != GORV_OK) return lock.status();
  UINT16 lpi = 0;
  GORV_STATUS status = hw->phy.ops.read_reg_locked(hw, GORV_PHY_LPI_CTRL, &lpi);
  if (status != GORV_OK) return status;
  lpi &= ~(GORV_PHY_LPI_100_ENABLE | GORV_PHY_LPI_1000_ENABLE);
  if (!spec.eee_disable) {
    status = gorv_read_emi_reg_locked(hw, regs->partner, &spec.eee_lp_ability);
    if (status != GORV_OK) return status;
    UINT16 advertised = 0;
    status = gorv_read_emi_reg_locked(hw, static_cast<UINT16>(regs->partner - 1), &advertised);
    if (status != GORV_OK) return status;
    const UINT16 both = spec.eee_lp_ability & advertised;
    if ((both & GORV_EEE_ADV_1000) != 0) lpi |= GORV_PHY_LPI_1000_ENABLE;
    if ((both & GORV_EEE_ADV_100) != 0) {
      UINT16 partner = 0;
      status = hw->phy.ops.read_reg_locked(hw, GORV_PHY_LP_ABILITY, &partner);
      if (status != GORV_OK) return status;
      // EEE at 100 Mb/s also needs a partner that advertises 100 full duplex. If it does not, the
      // bit is removed from the stored ability too, so that later readers of eee_lp_ability do not
      // count on it.
      if ((partner & GORV_NWAY_AR_100TX_FD_CAPS) != 0)
        lpi |= GORV_PHY_LPI_100_ENABLE;
      else
        spec.eee_lp_ability &= ~GORV_EEE_ADV_100;
    }
  }
  if (hw->phy.type == gorv_phy_T147) {
    UINT16 value = 0;
    status = gorv_read_emi_reg_locked(hw, GORV_EMI_T147_4412, &value);
    if (status != GORV_OK) return status;
    status = gorv_write_emi_reg_locked(hw, GORV_EMI_T147_4412, value & ~GORV_EMI_T147_4412_BIT2);
    if (status != GORV_OK) return status;
  }
  UINT16 pcs = 0;
  // The value read is not used, but a failed read returns before the low-power idle control is
  // updated.
  status = gorv_read_emi_reg_locked(hw, regs->pcs_status, &pcs);
  if (status != GORV_OK) return status;
  return hw->phy.ops.write_reg_locked(hw, GORV_PHY_LPI_CTRL, lpi);
}

GORV_STATUS gorv_set_lplu_state_vnqlan(gorv_hw* hw, bool active) {
  gorv_trace_entry(__func__);
  UINT16 oem = 0;
  const GORV_STATUS status = hw->phy.ops.read_reg(hw, GORV_PHY_OEM_BITS, &oem);
  if (status != GORV_OK) return status;
  oem = static_cast<UINT16>(active ? oem | GORV_OEM_LPLU : oem & ~GORV_OEM_LPLU);
  // The new setting takes effect through a renegotiation, which is requested only while PHY resets
  // are not blocked. When they are, the low-power bit is still written, without a restart being
  // added.
  if (hw->phy.ops.check_reset_block(hw) == GORV_OK) oem |= GORV_OEM_RESTART_AN;
  return hw->phy.ops.write_reg(hw, GORV_PHY_OEM_BITS, oem);
}

GORV_STATUS gorv_set_d0_lplu_state_jsh4lan(gorv_hw* hw, bool active) {
  gorv_trace_entry(__func__);
  if (hw->phy.type == gorv_phy_pqr) return GORV_OK;
  if (active)
    gorv_set_bits(hw, GORV_PHY_CTRL, GORV_PHY_CTRL_D0A_LPLU);
  else
    gorv_clear_bits(hw, GORV_PHY_CTRL, GORV_PHY_CTRL_D0A_LPLU);
  return set_gearlok_phq3(hw, active);
}

GORV_STATUS gorv_set_d3_lplu_state_jsh4lan(gorv_hw* hw, bool active) {
  gorv_trace_entry(__func__);
  if (active) {
    const auto* allowed = std::find(d3_lplu_advertisements.begin(), d3_lplu_advertisements.end(),
                                    hw->phy.autoneg_advertised);
    // With any other advertisement a request to turn it on succeeds without changing anything, the
    // phq_3's Gearlok included. Turning it off has no such condition.
    if (allowed == d3_lplu_advertisements.end()) return GORV_OK;
    gorv_set_bits(hw, GORV_PHY_CTRL, GORV_PHY_CTRL_NOND0A_LPLU);
  } else {
    gorv_clear_bits(hw, GORV_PHY_CTRL, GORV_PHY_CTRL_NOND0A_LPLU);
  }
  return set_gearlok_phq3(hw, active);
}
