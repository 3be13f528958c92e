#include "module0/gorv_nvm.h"

#include "module0/gorv_binding.h"

namespace {

// The wait before a reload is asked for.
constexpr UINT32 reload_delay_usec = 10;

}  // namespace

void gorv_reload_nvm_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_usec_delay(reload_delay_usec);
  gorv_set_bits(hw, GORV_CTRL_EXT, GORV_CTRL_EXT_EE_RST);
  gorv_write_flush(hw);
}

GORV_STATUS gorv_read_mac_addr_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 low = gorv_read_reg(hw, GORV_RAL);
  const UINT32 high = gorv_read_reg(hw, GORV_RAH);
  for (UINT32 i = 0; i < 4; ++i) hw->mac.perm_addr[i] = static_cast<UINT8>(low >> (8 * i));
  for (UINT32 i = 0; i < 2; ++i) hw->mac.perm_addr[4 + i] = static_cast<UINT8>(high >> (8 * i));
  for (UINT32 i = 0; i < 6; ++i) hw->mac.addr[i] = hw->mac.perm_addr[i];
  return GORV_OK;
}
