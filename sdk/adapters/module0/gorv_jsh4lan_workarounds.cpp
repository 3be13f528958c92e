#include "module0/gorv_jsh4lan_workarounds.h"

#include "module0/gorv_binding.h"
#include "module0/gorv_regs.h"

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

GORV_STATUS gorv_k1_gig_workaround_xj(gorv_hw*, bool) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}

GORV_STATUS gorv_k1_workaround_qz(gorv_hw*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}

GORV_STATUS gorv_k1_workaround_wkr_lp(gorv_hw*, bool) { return GORV_OK; }

GORV_STATUS gorv_lskr_lock_loss_workaround_jsh4lan(gorv_hw*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}

void gorv_phy_timing_recovery_workaround_qz(gorv_hw*) {}

GORV_STATUS gorv_set_eee_vnqlan(gorv_hw*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
