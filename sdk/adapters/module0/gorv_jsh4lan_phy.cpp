/*
 * Prepares the network chip's PHY for use: fills the table of PHY routines in hw->phy.ops, gets a
 * silent PHY to answer, resets and configures it, and takes it into and out of sleep. The two
 * parameter functions run first, since later steps call through the table they fill and branch on
 * the PHY type they store. On the platform hub the PHY is made reachable before its identifier
 * chooses a model. After a reset, settings are copied from the NVM and the OEM bits rebuilt from
 * PHY_CTRL. The PHY semaphore is taken in short scopes, because several helpers take it themselves
 * and the _locked accessors expect it held.
 */
#include "module0/gorv_jsh4lan_phy.h"

#include <algorithm>
#include <array>

#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_devices.h"
#include "module0/gorv_jsh4lan_regs.h"
#include "module0/gorv_jsh4lan_workarounds.h"
#include "module0/gorv_phy.h"

namespace {

// The identifier polls of the I/O hub's PHY set-up.
constexpr UINT32 phy_id_tries = 100;
constexpr UINT32 phy_reset_delay_us = 100;
// Used twice around a reset: before the PHY is first touched again, and before the hardware's own
// PHY configuration is let through.
constexpr UINT32 post_reset_quiet_msec = 10;
constexpr UINT32 smbus_settle_msec = 50;
constexpr UINT32 lanphypc_pulse_msec = 1;
constexpr UINT32 lanphypc_settle_msec = 50;
constexpr UINT32 lanphypc_poll_msec = 5;
// With 5 ms before each read, 21 polls wait about 105 ms at most.
constexpr UINT32 lanphypc_polls = 21;
constexpr UINT32 lanphypc_after_msec = 30;
// Two halves of 0xFFFF with the low four bits cleared: the read reported success, yet no PHY drove
// the data.
constexpr UINT32 phy_id_unreadable = 0xFFFFFFF0;
constexpr UINT32 accessible_tries = 2;
// The start-up's name in its messages.
constexpr const CHAR* init_workarounds_name = "gorv_init_phy_workarounds_vnqlan";
// Differs from the full mask in bit 5 alone (0x2F - 0x0F = 0x20); chosen for the pqr PHYs.
constexpr UINT16 autoneg_mask_10_100 = 0x0F;
constexpr UINT16 autoneg_mask_all = 0x2F;

// What a PHY model brings to the table: its identifiers' type, its status
// routines and its reset commit.
struct phy_model {
  gorv_phy_type type;
  GORV_STATUS (*get_info)(gorv_hw*);
  GORV_STATUS (*check_polarity)(gorv_hw*);
  GORV_STATUS (*force_speed_duplex)(gorv_hw*);
  GORV_STATUS (*get_cable_length)(gorv_hw*);
  // Null leaves ops.commit as it was before the model is installed; it does not clear it.
  GORV_STATUS (*commit)(gorv_hw*);
};

// The I/O hub's PHYs (their cable length is the PHQ-2's reading).
constexpr std::array io_hub_phys = {
    phy_model{gorv_phy_pqr, gorv_get_phy_info_pqr, gorv_check_polarity_pqr,
              gorv_phy_force_speed_duplex_pqr, gorv_get_cable_length_phq_2, nullptr},
    phy_model{gorv_phy_zq, gorv_get_phy_info_m88, gorv_check_polarity_m88,
              gorv_phy_force_speed_duplex_m88, gorv_get_cable_length_phq_2,
              gorv_phy_sw_reset_generic},
    phy_model{gorv_phy_phq_3, gorv_get_phy_info_phq, gorv_check_polarity_phq,
              gorv_phy_force_speed_duplex_phq, gorv_get_cable_length_phq_2, nullptr},
};
// The platform hub's PHYs.
constexpr std::array platform_hub_phys = {
    phy_model{gorv_phy_T146, gorv_get_phy_info_m88, gorv_check_polarity_m88,
              gorv_phy_force_speed_duplex_m88, gorv_get_cable_length_m88, nullptr},
    phy_model{gorv_phy_T145, gorv_get_phy_info_T145, gorv_check_polarity_T145,
              gorv_phy_force_speed_duplex_T145, gorv_get_cable_length_T145,
              gorv_phy_sw_reset_generic},
    phy_model{gorv_phy_T147, gorv_get_phy_info_T145, gorv_check_polarity_T145,
              gorv_phy_force_speed_duplex_T145, gorv_get_cable_length_T145,
              gorv_phy_sw_reset_generic},
    phy_model{gorv_phy_t148, gorv_get_phy_info_T145, gorv_check_polarity_T145,
              gorv_phy_force_speed_duplex_T145, gorv_get_cable_length_T145,
              gorv_phy_sw_reset_generic},
};

// The I/O hub's six identifiers.
struct io_hub_id {
  UINT32 id;
  gorv_phy_type type;
};
// Searched by the full identifier, so a value that differs in one bit counts as unknown.
constexpr std::array io_hub_ids = {
    io_hub_id{PHY_ID_PQR_1, gorv_phy_pqr}, io_hub_id{PHY_ID_PQR_2, gorv_phy_pqr},
    io_hub_id{PHY_ID_PQR_3, gorv_phy_pqr}, io_hub_id{PHY_ID_PQR_4, gorv_phy_pqr},
    io_hub_id{PHY_ID_ZQ, gorv_phy_zq},     io_hub_id{PHY_ID_PHQ_3, gorv_phy_phq_3},
};

// Installs the model's routines; -2 for a type that has none here.
template <size_t N>
GORV_STATUS install_model(gorv_hw* hw, const std::array<phy_model, N>& models, gorv_phy_type type) {
  const auto* model = std::find_if(models.begin(), models.end(),
                                   [type](const phy_model& m) { return m.type == type; });
  // Checked before the first store, so an unknown type leaves hw->phy.type and the routines
  // untouched.
  if (model == models.end()) return GORV_ERR_PHY;
  gorv_phy_operations& ops = hw->phy.ops;
  hw->phy.type = type;
  ops.get_info = model->get_info;
  ops.check_polarity = model->check_polarity;
  ops.force_speed_duplex = model->force_speed_duplex;
  ops.get_cable_length = model->get_cable_length;
  if (model->commit != nullptr) ops.commit = model->commit;
  return GORV_OK;
}

// The operations both hub kinds share.
void install_common(gorv_hw* hw) {
  // Runs first in both parameter functions, so the address is set before they read an identifier,
  // and whatever they or install_model store afterwards takes precedence.
  gorv_phy_operations& ops = hw->phy.ops;
  hw->phy.addr = 1;
  hw->phy.reset_delay_us = phy_reset_delay_us;
  ops.reset = gorv_phy_hw_reset_jsh4lan;
  ops.power_up = gorv_power_up_phy_copper;
  ops.power_down = gorv_power_down_phy_copper_jsh4lan;
}

// The OEM bits and the PHY_CTRL bits that set them in D0 and in the other
// states.
struct oem_bit {
  // The bit in the PHY's OEM register; d0 and other are masks for PHY_CTRL, and one matching bit
  // in the mask is enough to set it.
  UINT16 bit;
  UINT32 d0;
  UINT32 other;
};
// The masks for the other states include the D0 bit, so a limit that holds in D0 also holds in
// sleep. With just the NOND0A_LPLU bit set in PHY_CTRL, GORV_OEM_LPLU is set for sleep and stays
// clear for D0.
constexpr std::array oem_bits = {
    oem_bit{GORV_OEM_GBE_DISABLE, GORV_PHY_CTRL_GBE_DISABLE,
            GORV_PHY_CTRL_GBE_DISABLE | GORV_PHY_CTRL_NOND0A_GBE_DISABLE},
    oem_bit{GORV_OEM_LPLU, GORV_PHY_CTRL_D0A_LPLU,
            GORV_PHY_CTRL_D0A_LPLU | GORV_PHY_CTRL_NOND0A_LPLU},
};

// Any status other than GORV_OK counts as blocked, so a check that fails also holds back the
// reset.
bool reset_blocked(gorv_hw* hw) { return hw->phy.ops.check_reset_block(hw) != GORV_OK; }

// Read from the register on each call. The answer decides whether this code or the firmware does
// parts of the PHY's configuration.
bool firmware_valid(const gorv_hw* hw) {
  return (gorv_read_reg(hw, GORV_FWSM) & GORV_FWSM_FW_VALID) != 0;
}

}  // namespace

// Finds the PHY's address with the phq accessors and, if that fails, once more with the zq ones.
// The identifier then settles which accessors stay, whichever pair found the address.
GORV_STATUS gorv_init_phy_params_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  install_common(hw);
  gorv_phy_operations& ops = hw->phy.ops;
  ops.read_reg = gorv_read_phy_reg_phq;
  ops.write_reg = gorv_write_phy_reg_phq;
  ops.set_d0_lplu_state = gorv_set_d0_lplu_state_jsh4lan;
  ops.set_d3_lplu_state = gorv_set_d3_lplu_state_jsh4lan;
  GORV_STATUS status = gorv_determine_phy_address(hw);
  if (status != GORV_OK) {
    ops.read_reg = gorv_read_phy_reg_zq;
    ops.write_reg = gorv_write_phy_reg_zq;
    status = gorv_determine_phy_address(hw);
    if (status != GORV_OK) {
      gorv_debug("%s: Cannot determine PHY addr. Erroring out\n", __func__);
      return status;
    }
  }
  // known() compares this field, so an identifier left from earlier would pass for a fresh one and
  // skip the poll.
  hw->phy.id = 0;
  // Reads hw->phy.id anew on each call, which lets the same lookup serve before, during and after
  // the poll.
  const auto known = [hw] {
    return std::find_if(io_hub_ids.begin(), io_hub_ids.end(),
                        [hw](const io_hub_id& id) { return id.id == hw->phy.id; });
  };
  if (known() == io_hub_ids.end())
    _HwxPollFor({phy_id_tries, gorv_msec(1), gorv_poll_order::kWaitThenRead}, [&] {
      // A failed read ends the poll at once, while a successful read of an unlisted identifier
      // keeps it going, for about 100 ms in total. The two checks after the poll tell these
      // endings apart.
      status = gorv_get_phy_id(hw);
      return status != GORV_OK || known() != io_hub_ids.end();
    });
  if (status != GORV_OK) return status;
  const auto* id = known();
  if (id == io_hub_ids.end()) return GORV_ERR_PHY;
  hw->phy.autoneg_mask = id->type == gorv_phy_pqr ? autoneg_mask_10_100 : autoneg_mask_all;
  // The address search may have succeeded with the phq accessors, so the zq pair is put back for
  // this PHY.
  if (id->type == gorv_phy_zq) {
    ops.read_reg = gorv_read_phy_reg_zq;
    ops.write_reg = gorv_write_phy_reg_zq;
  }
  // On jsh4lan the configuration from the NVM goes ahead for this PHY type alone, and it writes
  // through write_reg_locked.
  if (id->type == gorv_phy_phq_3) {
    ops.read_reg_locked = gorv_read_phy_reg_phq_locked;
    ops.write_reg_locked = gorv_write_phy_reg_phq_locked;
  }
  return install_model(hw, io_hub_phys, id->type);
}

// The accessors must be in the table before the workarounds run, as these already read the PHY
// through them. The workarounds may also store the identifier; it is read here only when they left
// it at 0.
GORV_STATUS gorv_init_phy_params_vnqlan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  install_common(hw);
  gorv_phy_operations& ops = hw->phy.ops;
  hw->phy.autoneg_mask = autoneg_mask_all;
  hw->phy.id = 0;
  ops.read_reg = gorv_read_phy_reg_xj;
  ops.write_reg = gorv_write_phy_reg_xj;
  ops.read_reg_locked = gorv_read_phy_reg_xj_locked;
  ops.write_reg_locked = gorv_write_phy_reg_xj_locked;
  ops.read_reg_page = gorv_read_phy_reg_xj_page;
  ops.write_reg_page = gorv_write_phy_reg_xj_page;
  ops.set_page = gorv_set_page_phq;
  ops.set_d0_lplu_state = gorv_set_lplu_state_vnqlan;
  ops.set_d3_lplu_state = gorv_set_lplu_state_vnqlan;
  GORV_STATUS status = gorv_init_phy_workarounds_vnqlan(hw);
  if (status != GORV_OK) return status;
  if (hw->phy.id == 0) {
    bool identified = false;
    // vnqlan gets one read at the current MDIO speed. A failed read, 0 or the all-ones pattern
    // sends it to slow mode, where the other types start.
    if (hw->mac.type == gorv_vnqlan) {
      status = gorv_get_phy_id(hw);
      identified = status == GORV_OK && hw->phy.id != 0 && hw->phy.id != phy_id_unreadable;
    }
    if (!identified) {
      status = gorv_set_mdio_slow_mode_xj(hw);
      if (status != GORV_OK) return status;
      status = gorv_get_phy_id(hw);
      if (status != GORV_OK) return status;
    }
  }
  const gorv_phy_type type = gorv_get_phy_type_from_id(hw->phy.id);
  // The T146 keeps the two flags as they were set before; for the other PHYs they are cleared.
  if (type != gorv_phy_T146) {
    hw->dev_spec.jsh4lan.disable_pll_stop_in_k1 = false;
    hw->dev_spec.jsh4lan.disable_pll_stop_in_k1_giga = false;
  }
  return install_model(hw, platform_hub_phys, type);
}

// Call with the semaphore held. The slow-mode path gives it up for a while and takes it back, so
// PHY state read earlier by the caller may be stale afterwards. A true result from vnq_wkr on
// without valid firmware also means that forced SMBus mode has been switched off.
bool gorv_phy_is_accessible_vnqlan(gorv_hw* hw) {
  gorv_phy_info& phy = hw->phy;
  UINT16 high = 0;
  UINT16 low = 0;
  bool read = false;
  for (UINT32 attempt = 0; attempt < accessible_tries && !read; ++attempt) {
    // 0xFFFF in either half counts as no answer, and the second half is read only after a good
    // first one. A retry reads both again, so the halves come from the same attempt.
    read = phy.ops.read_reg_locked(hw, GORV_PHY_ID1, &high) == GORV_OK && high != 0xFFFF &&
           phy.ops.read_reg_locked(hw, GORV_PHY_ID2, &low) == GORV_OK && low != 0xFFFF;
  }
  // The high half moves up 16 bits, so 0x0123 gives 0x01230000, and the low half joins it without
  // its revision bits. After a failed read the value is not used.
  const UINT32 id = UINT32{high} << 16 | (low & ~GORV_PHY_REVISION_MASK);
  // The first good read stores the identifier. Later calls compare against it, and the parameter
  // function then has no need to read it again.
  if (read && phy.id == 0) {
    phy.id = id;
    phy.revision = low & GORV_PHY_REVISION_MASK;
  } else if (!read || phy.id != id) {
    // From vnq_wkr on an unreadable or foreign identifier is unreachable;
    // the older ones retry in slow mode.
    if (hw->mac.type >= gorv_vnq_wkr) return false;
    // The next two calls are made without the semaphore, as in the parameter function.
    phy.ops.release(hw);
    GORV_STATUS status = gorv_set_mdio_slow_mode_xj(hw);
    if (status == GORV_OK) status = gorv_get_phy_id(hw);
    const GORV_STATUS acquired = phy.ops.acquire(hw);
    // Both results are judged only after the semaphore has been requested again, so a failure in
    // slow mode does not by itself return to the caller's guard without it.
    if (status != GORV_OK || acquired != GORV_OK) return false;
  }
  // Older types need nothing more, and with valid firmware the SMBus setting is left alone.
  // Otherwise the force bit is cleared in the PHY first and then in the MAC.
  if (hw->mac.type < gorv_vnq_wkr || firmware_valid(hw)) return true;
  gorv_modify_phy_reg_locked(hw, GORV_PHY_SMBUS_CTRL, GORV_PHY_SMBUS_CTRL_FORCE, 0);
  gorv_clear_bits(hw, GORV_CTRL_EXT, GORV_CTRL_EXT_FORCE_SMBUS);
  return true;
}

namespace {

// Step by step out of SMBus mode, the semaphore held: 0 when the PHY answers
// (or the type needs nothing), -2 when it stays unreachable or its toggle
// is blocked; *to_reset when the reset follows without the steps of eee.
GORV_STATUS reach_phy(gorv_hw* hw, bool fw_valid, bool* to_reset) {
  const gorv_mac_type type = hw->mac.type;
  // From vnq_wkr on the PHY is probed up to four times: as it stands, with the MAC forced to
  // SMBus, after the LANPHYPC toggle, and last with the force bit cleared again. The first answer
  // ends the sequence.
  if (type >= gorv_vnq_wkr) {
    if (gorv_phy_is_accessible_vnqlan(hw)) return GORV_OK;
    gorv_set_bits(hw, GORV_CTRL_EXT, GORV_CTRL_EXT_FORCE_SMBUS);
    gorv_msec_delay(smbus_settle_msec);
  }
  // The first probe for vnq7lan, and the second for the types that have just set the force bit.
  if (type >= gorv_vnq7lan && gorv_phy_is_accessible_vnqlan(hw)) return GORV_OK;
  // Running firmware spares vnqlan the toggle; the reset alone follows.
  if (type == gorv_vnqlan && fw_valid) {
    *to_reset = true;
    return GORV_OK;
  }
  if (reset_blocked(hw)) {
    gorv_debug("%s: Required LANPHYPC toggle blocked by Qj\n", init_workarounds_name);
    return GORV_ERR_PHY;
  }
  gorv_toggle_lanphypc_vnq_wkr(hw);
  // These types are not probed after the toggle. Success here means just that the toggle was done,
  // and the reset comes next.
  if (type < gorv_vnq_wkr) {
    *to_reset = true;
    return GORV_OK;
  }
  // The force bit is still set for this probe. It is cleared only if the PHY stays silent.
  if (gorv_phy_is_accessible_vnqlan(hw)) return GORV_OK;
  gorv_clear_bits(hw, GORV_CTRL_EXT, GORV_CTRL_EXT_FORCE_SMBUS);
  return gorv_phy_is_accessible_vnqlan(hw) ? GORV_OK : GORV_ERR_PHY;
}

// The reset at the end of the start-up: 12 while the firmware blocks it.
GORV_STATUS reset_after_reaching(gorv_hw* hw) {
  if (reset_blocked(hw)) return GORV_PHY_RESET_BLOCKED;
  const GORV_STATUS status = gorv_phy_hw_reset_generic(hw);
  if (status != GORV_OK) return status;
  // The block is checked again after the reset, and that result is the function's own, so a
  // completed reset can still end in an error status.
  return hw->phy.ops.check_reset_block(hw);
}

GORV_STATUS reach_and_reset(gorv_hw* hw, bool fw_valid) {
  bool to_reset = false;
  {
    // The inner scope ends the guard before reset_after_reaching, because
    // gorv_phy_hw_reset_generic is called without the semaphore throughout.
    const gorv_semaphore_guard lock = gorv_phy_semaphore(hw);
    if (lock.status() != GORV_OK) {
      gorv_debug("%s: Failed to initialize PHY flow\n", init_workarounds_name);
      return lock.status();
    }
    // The status is kept until the step below has run, so that step is also tried when the PHY was
    // not reached. Its own errors are ignored: if the register cannot be read, nothing is written.
    GORV_STATUS status = reach_phy(hw, fw_valid, &to_reset);
    if (!to_reset && hw->mac.type >= gorv_vnq_wkr && !hw->dev_spec.jsh4lan.eee_disable &&
        !fw_valid) {
      // Energy-efficient Ethernet is set up after link-up, not by the PHY
      // on its own.
      gorv_msec_delay(1);
      UINT16 lpi = 0;
      if (hw->phy.ops.read_reg_locked(hw, GORV_PHY_LPI_CTRL, &lpi) == GORV_OK &&
          (lpi & GORV_PHY_LPI_BIT12) != 0)
        hw->phy.ops.write_reg_locked(hw, GORV_PHY_LPI_CTRL, lpi & ~GORV_PHY_LPI_BIT12);
    }
    if (status != GORV_OK) return status;
  }
  return reset_after_reaching(hw);
}

}  // namespace

GORV_STATUS gorv_init_phy_workarounds_vnqlan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Sampled once, before the reset, so that the way to the PHY and the decision on the gate below
  // rest on the same answer.
  const bool fw_valid = firmware_valid(hw);
  gorv_gate_hw_phy_config_jsh4lan(hw, true);
  const GORV_STATUS status = reach_and_reset(hw, fw_valid);
  // Runs whatever the status, since returning early would leave the gate closed. For the other
  // types from vnq7lan on, and for vnq7lan with valid firmware, this function leaves it closed.
  if (hw->mac.type == gorv_vnq7lan && !fw_valid) {
    gorv_msec_delay(post_reset_quiet_msec);
    gorv_gate_hw_phy_config_jsh4lan(hw, false);
  }
  return status;
}

void gorv_toggle_lanphypc_vnq_wkr(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Only the counter's own field is replaced; the other bits go back as read.
  const UINT32 counter = gorv_read_reg(hw, GORV_PHY_CFG_COUNTER);
  gorv_write_reg(hw, GORV_PHY_CFG_COUNTER,
                 (counter & ~GORV_PHY_CFG_COUNTER_MASK) | GORV_PHY_CFG_COUNTER_50MS);
  UINT32 ctrl = gorv_read_reg(hw, GORV_CTRL);
  // Override on with the value bit clear lets software hold the line low. The later write drops
  // the override and keeps the value bit clear, which ends the pulse after 1 ms.
  ctrl = (ctrl | GORV_CTRL_LANPHYPC_OVERRIDE) & ~GORV_CTRL_LANPHYPC_VALUE;
  gorv_write_reg(hw, GORV_CTRL, ctrl);
  gorv_write_flush(hw);
  gorv_msec_delay(lanphypc_pulse_msec);
  gorv_write_reg(hw, GORV_CTRL, ctrl & ~GORV_CTRL_LANPHYPC_OVERRIDE);
  gorv_write_flush(hw);
  // Older types have no completion bit polled and simply wait 50 ms.
  if (hw->mac.type < gorv_vnq_wkr) {
    gorv_msec_delay(lanphypc_settle_msec);
    return;
  }
  // The result of the poll is not used: after about 105 ms without the bit the code goes on just
  // the same, and reach_phy learns from its next probe whether the PHY came back.
  gorv_poll_reg(hw, {GORV_CTRL_EXT, GORV_CTRL_EXT_LPCD, GORV_CTRL_EXT_LPCD, lanphypc_polls,
                     gorv_msec(lanphypc_poll_msec), gorv_poll_order::kWaitThenRead});
  gorv_msec_delay(lanphypc_after_msec);
}

void gorv_gate_hw_phy_config_jsh4lan(gorv_hw* hw, bool gate) {
  gorv_trace_entry(__func__);
  // Does nothing on older types, so callers need not check the type themselves.
  if (hw->mac.type < gorv_vnq7lan) return;
  if (gate)
    gorv_set_bits(hw, GORV_EXTCNF_CTRL, GORV_EXTCNF_CTRL_GATE_PHY_CONFIG);
  else
    gorv_clear_bits(hw, GORV_EXTCNF_CTRL, GORV_EXTCNF_CTRL_GATE_PHY_CONFIG);
}

GORV_STATUS gorv_phy_hw_reset_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The gate has to close before the reset, or the hardware could start its own configuration as
  // soon as the PHY returns. gorv_post_phy_reset_jsh4lan opens it after the software's settings
  // are written.
  if (hw->mac.type == gorv_vnq7lan && !firmware_valid(hw)) gorv_gate_hw_phy_config_jsh4lan(hw, true);
  const GORV_STATUS status = gorv_phy_hw_reset_generic(hw);
  if (status != GORV_OK) return status;
  return gorv_post_phy_reset_jsh4lan(hw);
}

// Call without the semaphore: the configuration steps below take it themselves. The order is the
// workarounds for the type, the tuning for flagged devices, the settings from the NVM, then the
// OEM bits.
GORV_STATUS gorv_post_phy_reset_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // A blocked reset is not an error here; the PHY is left as it is and the caller sees success.
  if (reset_blocked(hw)) return GORV_OK;
  gorv_msec_delay(post_reset_quiet_msec);
  GORV_STATUS status = GORV_OK;
  if (hw->mac.type == gorv_vnqlan) status = gorv_xj_phy_workarounds_jsh4lan(hw);
  if (hw->mac.type == gorv_vnq7lan) status = gorv_qz_phy_workarounds_jsh4lan(hw);
  if (status != GORV_OK) return status;
  if (gorv_device_has(hw->device_id, GORV_DEVICE_PHY_TUNING)) {
    status = gorv_xj_phy_tuning_workaround_jsh4lan(hw);
    if (status != GORV_OK) return status;
  }
  if (hw->mac.type >= gorv_vnqlan) {
    UINT16 value = 0;
    // Done if possible: a failed read skips the write, and neither result reaches the caller.
    if (hw->phy.ops.read_reg(hw, GORV_PHY_PORT_GEN_CFG, &value) == GORV_OK)
      hw->phy.ops.write_reg(hw, GORV_PHY_PORT_GEN_CFG, value & ~GORV_PHY_PORT_GEN_CFG_BIT4);
  }
  status = gorv_sw_lcd_config_jsh4lan(hw);
  if (status != GORV_OK) return status;
  status = gorv_oem_bits_config_jsh4lan(hw, true);
  if (hw->mac.type != gorv_vnq7lan) return status;
  // The counterpart of the gate closed in gorv_phy_hw_reset_jsh4lan, opened once the software's
  // own writes are over.
  if (!firmware_valid(hw)) {
    gorv_msec_delay(post_reset_quiet_msec);
    gorv_gate_hw_phy_config_jsh4lan(hw, false);
  }
  // Taken only now, because the two configuration functions above each took and released it.
  const gorv_semaphore_guard lock = gorv_phy_semaphore(hw);
  if (lock.status() != GORV_OK) return lock.status();
  return gorv_write_emi_reg_locked(hw, GORV_EMI_VNQ7_4805, GORV_EMI_VNQ7_4805_VALUE);
}

namespace {

// The LAN enable bit that lets software configure the PHY from the NVM; 0
// when this type and PHY are never configured that way.
UINT32 sw_config_bit(const gorv_hw* hw) {
  // The answer depends on the PHY type, so install_model must have stored it before. jsh4lan
  // devices use one of two bits, according to their device flag.
  switch (hw->mac.type) {
    case gorv_jsh4lan:
      if (hw->phy.type != gorv_phy_phq_3) return 0;
      return gorv_device_has(hw->device_id, GORV_DEVICE_LAN_ENABLE_0028) ? GORV_LAN_ENABLE_SW_CONFIG_0
                                                                         : GORV_LAN_ENABLE_SW_CONFIG;
    case gorv_jsh5lan:
    case gorv_jsh6lan:
      return 0;
    default:
      return GORV_LAN_ENABLE_SW_CONFIG;
  }
}

// The region's entries, each a data word and a register number; a register
// number of 0x1F sets the page the following entries go to.
GORV_STATUS write_extended_config(gorv_hw* hw, UINT32 pointer, UINT32 entries) {
  // The page starts at 0 and holds until the next page entry. Such an entry writes nothing to the
  // PHY; its data is ORed into the register numbers that follow.
  UINT16 page = 0;
  for (UINT32 i = 0; i < entries; ++i) {
    UINT16 words[2] = {};
    for (UINT32 w = 0; w < 2; ++w) {
      // With pointer 0x100, entry 3 has its data at word 0x106 and its register number at 0x107.
      const GORV_STATUS status =
          hw->nvm.ops.read(hw, static_cast<UINT16>(pointer + 2 * i + w), 1, &words[w]);
      if (status != GORV_OK) return status;
    }
    const UINT16 data = words[0];
    const UINT16 reg = words[1];
    if (reg == GORV_EXTCNF_PAGE_SELECT) {
      page = data;
      continue;
    }
    const GORV_STATUS status = hw->phy.ops.write_reg_locked(hw, (reg & GORV_PHY_REG_MASK) | page, data);
    // The first failure stops the copy, and entries already written stay in the PHY.
    if (status != GORV_OK) return status;
  }
  return GORV_OK;
}

}  // namespace

GORV_STATUS gorv_sw_lcd_config_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 enable = sw_config_bit(hw);
  // Left before the semaphore is requested, so types that are never configured this way do not
  // wait for it.
  if (enable == 0) return GORV_OK;
  const gorv_semaphore_guard lock = gorv_phy_semaphore(hw);
  if (lock.status() != GORV_OK) return lock.status();
  if ((gorv_read_reg(hw, GORV_LAN_ENABLE) & enable) == 0) return GORV_OK;
  const UINT32 extcnf = gorv_read_reg(hw, GORV_EXTCNF_CTRL);
  // Up to vnqlan this bit means that the PHY is not to be written from here, so the region is
  // skipped.
  if (hw->mac.type <= gorv_vnqlan && (extcnf & GORV_EXTCNF_CTRL_LCD_WRITE_ENABLE) != 0) return GORV_OK;
  const UINT32 entries =
      (gorv_read_reg(hw, GORV_EXTCNF_SIZE) & GORV_EXTCNF_SIZE_LENGTH_MASK) >> GORV_EXTCNF_SIZE_LENGTH_SHIFT;
  if (entries == 0) return GORV_OK;
  // The SMBus address and the LED setting go in ahead of the region's entries, so an entry for the
  // same register has the last word. On vnqlan this happens only while the OEM write bit is clear.
  if ((hw->mac.type == gorv_vnqlan && (extcnf & GORV_EXTCNF_CTRL_OEM_WRITE_ENABLE) == 0) ||
      hw->mac.type > gorv_vnqlan) {
    GORV_STATUS status = gorv_write_smbus_addr(hw);
    if (status != GORV_OK) return status;
    status = hw->phy.ops.write_reg_locked(hw, GORV_PHY_LED_CONFIG,
                                          static_cast<UINT16>(gorv_read_reg(hw, GORV_LEDCTL)));
    if (status != GORV_OK) return status;
  }
  // The field counts in units of two words, while the NVM is read by word: a field of 0x80 starts
  // at word 0x100.
  const UINT32 pointer =
      2 * ((extcnf & GORV_EXTCNF_CTRL_POINTER_MASK) >> GORV_EXTCNF_CTRL_POINTER_SHIFT);
  return write_extended_config(hw, pointer, entries);
}

// Takes the semaphore itself, so it must not be held on entry. Success is also returned when the
// type or the enable bits leave nothing to write.
GORV_STATUS gorv_oem_bits_config_jsh4lan(gorv_hw* hw, bool d0_state) {
  gorv_trace_entry(__func__);
  if (hw->mac.type <= gorv_jsh6lan) return GORV_OK;
  const gorv_semaphore_guard lock = gorv_phy_semaphore(hw);
  if (lock.status() != GORV_OK) return lock.status();
  if (hw->mac.type == gorv_vnqlan &&
      (gorv_read_reg(hw, GORV_EXTCNF_CTRL) & GORV_EXTCNF_CTRL_OEM_WRITE_ENABLE) != 0)
    return GORV_OK;
  if ((gorv_read_reg(hw, GORV_LAN_ENABLE) & GORV_LAN_ENABLE_SW_CONFIG) == 0) return GORV_OK;
  const UINT32 phy_ctrl = gorv_read_reg(hw, GORV_PHY_CTRL);
  UINT16 oem = 0;
  const GORV_STATUS status = hw->phy.ops.read_reg_locked(hw, GORV_PHY_OEM_BITS, &oem);
  if (status != GORV_OK) return status;
  // Both bits are cleared first, so a limit no longer present in PHY_CTRL also leaves the PHY.
  oem &= ~(GORV_OEM_LPLU | GORV_OEM_GBE_DISABLE);
  for (const oem_bit& row : oem_bits)
    if ((phy_ctrl & (d0_state ? row.d0 : row.other)) != 0) oem |= row.bit;
  // vnq's PHY restarts auto-negotiation by itself on the way to sleep.
  if ((d0_state || hw->mac.type != gorv_vnqlan) && !reset_blocked(hw)) oem |= GORV_OEM_RESTART_AN;
  return hw->phy.ops.write_reg_locked(hw, GORV_PHY_OEM_BITS, oem);
}

// Needs the semaphore held, as it uses the locked accessors. It changes the register in place: the
// address comes from the strap register and bits not named here keep their value.
GORV_STATUS gorv_write_smbus_addr(gorv_hw* hw) {
  const UINT32 strap = gorv_read_reg(hw, GORV_STRAP);
  UINT16 value = 0;
  const GORV_STATUS status = gorv_read_phy_reg_xj_locked(hw, GORV_PHY_SMBUS_ADDR, &value);
  if (status != GORV_OK) return status;
  value &= ~GORV_SMBUS_ADDR_MASK;
  value |= static_cast<UINT16>((strap & GORV_STRAP_SMBUS_ADDR_MASK) >> GORV_STRAP_SMBUS_ADDR_SHIFT);
  value |= GORV_SMBUS_ADDR_VALID | GORV_SMBUS_ADDR_PEC;
  if (hw->phy.type == gorv_phy_t148) {
    const UINT32 frequency = (strap & GORV_STRAP_SMBUS_FREQ_MASK) >> GORV_STRAP_SMBUS_FREQ_SHIFT;
    // 0 stands for no usable frequency. The frequency bits then stay as read, and the address is
    // written all the same.
    if (frequency == 0) {
      gorv_debug("%s: Unsupported SMB frequency in PHY\n", __func__);
    } else {
      // Strap value 1 gives code 0 with both bits clear, 2 gives the low bit, and 3 gives the high
      // bit.
      const UINT32 code = frequency - 1;
      value &= ~(GORV_SMBUS_FREQ_LOW | GORV_SMBUS_FREQ_HIGH);
      if ((code & 1) != 0) value |= GORV_SMBUS_FREQ_LOW;
      if ((code & 2) != 0) value |= GORV_SMBUS_FREQ_HIGH;
    }
  }
  return gorv_write_phy_reg_xj_locked(hw, GORV_PHY_SMBUS_ADDR, value);
}

void gorv_power_down_phy_copper_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // A type without the check routine counts as unmanaged. The PHY stays powered under management,
  // and also while its reset is blocked.
  const bool managed = hw->mac.ops.check_mng_mode != nullptr && hw->mac.ops.check_mng_mode(hw);
  if (!managed && !reset_blocked(hw)) gorv_power_down_phy_copper(hw);
}

namespace {

// The t148's part of the sleep-state entry, the semaphore held: EEE kept
// through sleep when both sides use it at 1000 Mb/s (the low-power link-up
// bits then leave *phy_ctrl), the wake-up bits when no firmware runs.
void suspend_t148(gorv_hw* hw, UINT32* phy_ctrl) {
  if (!hw->dev_spec.jsh4lan.eee_disable) {
    UINT16 eee = 0;
    // A failed read returns from the whole function, so the wake-up bits below are not touched and
    // *phy_ctrl stays as passed in.
    if (gorv_read_emi_reg_locked(hw, GORV_EMI_EEE_RESOLUTION, &eee) != GORV_OK) return;
    // Three bits must agree: the resolution read from the PHY, the link partner's ability stored
    // earlier, and our own advertisement. If one is missing, the low-power link-up bits stay in
    // *phy_ctrl.
    if ((eee & 0x2) != 0 && (hw->dev_spec.jsh4lan.eee_lp_ability & 0x2) != 0 &&
        (hw->phy.autoneg_advertised & 0x8) != 0) {
      gorv_modify_phy_reg_locked(hw, GORV_PHY_772_18, 0, GORV_PHY_772_18_BIT11);
      *phy_ctrl &= ~(GORV_PHY_CTRL_D0A_LPLU | GORV_PHY_CTRL_NOND0A_LPLU);
    }
  }
  // gorv_resume_workarounds_vnqlan sets the 772_26 bit again and zeroes the whole WUC_70 register.
  if (!firmware_valid(hw)) {
    gorv_modify_phy_reg_locked(hw, GORV_PHY_WUC_70, 0, GORV_PHY_WUC_70_BIT7);
    gorv_modify_phy_reg_locked(hw, GORV_PHY_769_28, 0, GORV_PHY_769_28_BIT12);
    gorv_modify_phy_reg_locked(hw, GORV_PHY_772_26, GORV_PHY_772_26_BIT4, 0);
  }
  gorv_modify_phy_reg_locked(hw, GORV_PHY_772_29, 0, GORV_PHY_772_29_BIT1);
}

}  // namespace

// PHY_CTRL is read once, changed in a local copy and written once, after suspend_t148 has had its
// say. The write must precede gorv_oem_bits_config_jsh4lan, which reads the register again to
// derive the PHY's bits.
void gorv_suspend_workarounds_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT32 phy_ctrl = gorv_read_reg(hw, GORV_PHY_CTRL) | GORV_PHY_CTRL_GBE_DISABLE;
  if (hw->phy.type == gorv_phy_t148) {
    if (gorv_device_has(hw->device_id, GORV_DEVICE_LOW_POWER) || hw->mac.type == gorv_vnq_wks)
      gorv_clear_bits(hw, GORV_K1_CTRL, GORV_K1_CTRL_PLL_CLOCK_REQ);
    // Ends with this block, since the OEM step below takes the semaphore itself. If it cannot be
    // had, PHY_CTRL is still written with gigabit disabled.
    const gorv_semaphore_guard lock = gorv_phy_semaphore(hw);
    if (lock.status() == GORV_OK) suspend_t148(hw, &phy_ctrl);
  }
  gorv_write_reg(hw, GORV_PHY_CTRL, phy_ctrl);
  if (hw->mac.type == gorv_jsh4lan) gorv_gig_downshift_workaround_jsh4lan(hw);
  if (hw->mac.type <= gorv_jsh6lan) return;
  gorv_oem_bits_config_jsh4lan(hw, false);
  if (hw->mac.type == gorv_vnqlan) gorv_phy_hw_reset_generic(hw);
  // The SMBus address is written last, after vnqlan's reset.
  const gorv_semaphore_guard lock = gorv_phy_semaphore(hw);
  if (lock.status() == GORV_OK) gorv_write_smbus_addr(hw);
}

GORV_STATUS gorv_resume_workarounds_vnqlan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->mac.type <= gorv_vnqlan) return GORV_OK;
  // Sleep may have left the PHY unreachable, so the whole start-up sequence runs again before any
  // register is touched. It takes the semaphore itself, hence the guard comes only afterwards.
  GORV_STATUS status = gorv_init_phy_workarounds_vnqlan(hw);
  if (status != GORV_OK) {
    gorv_debug("%s: Failed to init PHY flow ret_val=%d\n", __func__, status);
    return status;
  }
  if (hw->phy.type != gorv_phy_t148) return GORV_OK;
  const gorv_semaphore_guard lock = gorv_phy_semaphore(hw);
  if (lock.status() != GORV_OK) {
    gorv_debug("%s: Failed to setup Rsx\n", __func__);
    return lock.status();
  }
  // Takes back the bit that suspend_t148 sets when EEE is kept through sleep; clearing it does no
  // harm if it was never set.
  gorv_modify_phy_reg_locked(hw, GORV_PHY_772_18, GORV_PHY_772_18_BIT11, 0);
  UINT16 value = 0;
  if (!firmware_valid(hw)) {
    // Read separately from the write so that a failure is reported and returned before either
    // wake-up register is changed.
    status = hw->phy.ops.read_reg_locked(hw, GORV_PHY_772_26, &value);
    if (status != GORV_OK) {
      gorv_debug("%s: Error %d in resume workarounds\n", __func__, status);
      return status;
    }
    hw->phy.ops.write_reg_locked(hw, GORV_PHY_772_26, value | GORV_PHY_772_26_BIT4);
    hw->phy.ops.write_reg_locked(hw, GORV_PHY_WUC_70, 0);
  }
  status = hw->phy.ops.read_reg_locked(hw, GORV_PHY_772_29, &value);
  if (status != GORV_OK)
    gorv_debug("%s: Error %d in resume workarounds\n", __func__, status);
  else
    hw->phy.ops.write_reg_locked(hw, GORV_PHY_772_29, value & ~GORV_PHY_772_29_BIT1);
  // Reports the last read only; a failed write does not show in the result.
  return status;
}
