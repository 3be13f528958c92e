#include "module0/gorv_jsh4lan_phy.h"

#include <algorithm>
#include <array>

#include "module0/gorv_api.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_jsh4lan.h"
#include "module0/gorv_jsh4lan_regs.h"
#include "module0/gorv_phy.h"

namespace {

// The identifier polls of the I/O hub's PHY set-up.
constexpr UINT32 phy_id_tries = 100;
constexpr UINT32 phy_reset_delay_us = 100;
constexpr UINT32 post_reset_quiet_msec = 10;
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
  gorv_phy_operations& ops = hw->phy.ops;
  hw->phy.addr = 1;
  hw->phy.reset_delay_us = phy_reset_delay_us;
  ops.acquire = gorv_acquire_swflag_jsh4lan;
  ops.release = gorv_release_swflag_jsh4lan;
  ops.check_reset_block = gorv_check_reset_block_jsh4lan;
  ops.get_cfg_done = gorv_get_cfg_done_jsh4lan;
  ops.reset = gorv_phy_hw_reset_jsh4lan;
  ops.power_up = gorv_power_up_phy_copper;
}

bool firmware_valid(const gorv_hw* hw) {
  return (gorv_read_reg(hw, GORV_FWSM) & GORV_FWSM_FW_VALID) != 0;
}

}  // namespace

GORV_STATUS gorv_init_phy_params_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  install_common(hw);
  gorv_phy_operations& ops = hw->phy.ops;
  ops.read_reg = gorv_read_phy_reg_phq;
  ops.write_reg = gorv_write_phy_reg_phq;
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
  hw->phy.id = 0;
  const auto known = [hw] {
    return std::find_if(io_hub_ids.begin(), io_hub_ids.end(),
                        [hw](const io_hub_id& id) { return id.id == hw->phy.id; });
  };
  for (UINT32 attempt = 0; attempt < phy_id_tries && known() == io_hub_ids.end(); ++attempt) {
    gorv_msec_delay(1);
    status = gorv_get_phy_id(hw);
    if (status != GORV_OK) return status;
  }
  const auto* id = known();
  if (id == io_hub_ids.end()) return GORV_ERR_PHY;
  hw->phy.autoneg_mask = id->type == gorv_phy_pqr ? autoneg_mask_10_100 : autoneg_mask_all;
  if (id->type == gorv_phy_zq) {
    ops.read_reg = gorv_read_phy_reg_zq;
    ops.write_reg = gorv_write_phy_reg_zq;
  }
  if (id->type == gorv_phy_phq_3) {
    ops.read_reg_locked = gorv_read_phy_reg_phq_locked;
    ops.write_reg_locked = gorv_write_phy_reg_phq_locked;
  }
  return install_model(hw, io_hub_phys, id->type);
}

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
  const GORV_STATUS status = gorv_get_phy_id(hw);
  if (status != GORV_OK) return status;
  const gorv_phy_type type = gorv_get_phy_type_from_id(hw->phy.id);
  if (type != gorv_phy_T146) {
    hw->dev_spec.jsh4lan.disable_pll_stop_in_k1 = false;
    hw->dev_spec.jsh4lan.disable_pll_stop_in_k1_giga = false;
  }
  return install_model(hw, platform_hub_phys, type);
}

void gorv_gate_hw_phy_config_jsh4lan(gorv_hw* hw, bool gate) {
  gorv_trace_entry(__func__);
  if (hw->mac.type < gorv_vnq7lan) return;
  if (gate)
    gorv_set_bits(hw, GORV_EXTCNF_CTRL, GORV_EXTCNF_CTRL_GATE_PHY_CONFIG);
  else
    gorv_clear_bits(hw, GORV_EXTCNF_CTRL, GORV_EXTCNF_CTRL_GATE_PHY_CONFIG);
}

GORV_STATUS gorv_phy_hw_reset_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (hw->mac.type == gorv_vnq7lan && !firmware_valid(hw)) gorv_gate_hw_phy_config_jsh4lan(hw, true);
  const GORV_STATUS status = gorv_phy_hw_reset_generic(hw);
  if (status != GORV_OK) return status;
  return gorv_post_phy_reset_jsh4lan(hw);
}

GORV_STATUS gorv_post_phy_reset_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (gorv_check_reset_block(hw) != GORV_OK) return GORV_OK;
  gorv_msec_delay(post_reset_quiet_msec);
  if (hw->mac.type == gorv_vnq7lan && !firmware_valid(hw)) {
    gorv_msec_delay(post_reset_quiet_msec);
    gorv_gate_hw_phy_config_jsh4lan(hw, false);
  }
  return GORV_OK;
}
