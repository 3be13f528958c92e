#include "module0/gorv_T121_phy.h"

#include <array>
#include <span>

#include "module0/gorv_T121.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_phy.h"

// Traces its entry and answers 0: the PHY table keeps the generic set-up.
GORV_STATUS gorv_init_phy_params_T121(gorv_hw*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}

namespace {

// The PHY claim of each LAN function; another function number takes 0's.
constexpr std::array<UINT16, 4> phy_claims = {GORV_SWFW_PHY0_SM, GORV_SWFW_PHY1_SM,
                                              GORV_SWFW_PHY2_SM, GORV_SWFW_PHY3_SM};
UINT16 phy_claim(const gorv_hw* hw) {
  return hw->bus.func < phy_claims.size() ? phy_claims[hw->bus.func] : phy_claims[0];
}

constexpr UINT32 sgmii_last_register = 255;
constexpr UINT32 sgmii_reset_register = 27;
constexpr UINT16 sgmii_reset_value = 0x8084;
constexpr UINT32 m88_init_wait_ms = 1000;

struct phy_write {
  UINT32 reg;
  UINT16 value;
};
constexpr std::array<phy_write, 16> m88e1543_init = {{{22, 0x00FF}, {17, 0x214B}, {16, 0x2144},
                                                      {17, 0x0C28}, {16, 0x2146}, {17, 0xB233},
                                                      {16, 0x214D}, {17, 0xDC0C}, {16, 0x2159},
                                                      {22, 0x00FB}, {7, 0xC00D},  {22, 0x0012},
                                                      {20, 0x8001}, {22, 0x0001}, {0, 0x9140},
                                                      {22, 0x0000}}};
constexpr std::array<phy_write, 14> m88e1512_init = {{{22, 0x00FF}, {17, 0x214B}, {16, 0x2144},
                                                      {17, 0x0C28}, {16, 0x2146}, {17, 0xB233},
                                                      {16, 0x214D}, {17, 0xCC0C}, {16, 0x2159},
                                                      {22, 0x00FB}, {7, 0x000D},  {22, 0x0012},
                                                      {20, 0x8001}, {22, 0x0000}}};

// Writes the sequence through the write_reg slot, commits and waits a second.
GORV_STATUS run_init_sequence(gorv_hw* hw, UINT32 id, std::span<const phy_write> sequence,
                              const CHAR* caller) {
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
  const GORV_STATUS status = transaction();
  gorv_release_phy_T121(hw);
  return status;
}

}  // namespace

bool gorv_sgmii_active_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return hw->dev_spec._T121.sgmii_active;
}

bool gorv_sgmii_uses_mdio_T121(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  switch (hw->mac.type) {
    case gorv_T121:
    case gorv_T122:
      return (gorv_read_reg(hw, GORV_MDIC) & GORV_MDIC_EXT_MDIO) != 0;
    case gorv_T123:
    case gorv_t124:
    case gorv_t125:
    case gorv_t126:
    case gorv_t127:
      return (gorv_read_reg(hw, GORV_MDICNFG) & GORV_MDICNFG_EXT_MDIO) != 0;
    default:
      return false;
  }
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
  if (const GORV_STATUS status = hw->phy.ops.write_reg(hw, sgmii_reset_register, sgmii_reset_value);
      status != GORV_OK)
    return status;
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
