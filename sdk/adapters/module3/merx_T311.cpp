#include "module3/merx_api.h"
#include "module3/merx_binding.h"

MERX_STATUS merx_init_ops_T311(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_init_phy_ops_generic(hw);
  return merx_init_ops_generic(hw);
}
