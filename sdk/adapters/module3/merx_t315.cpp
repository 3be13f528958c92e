#include "module3/merx_api.h"
#include "module3/merx_binding.h"

namespace {

// The part both system-on-chip variants share.
MERX_STATUS merx_init_ops_T315EM(merx_hw* hw) {
  merx_trace_entry(__func__);
  return merx_init_ops_T315(hw);
}

}  // namespace

MERX_STATUS merx_init_ops_T315(merx_hw* hw) {
  merx_trace_entry(__func__);
  return merx_init_ops_T314(hw);
}

MERX_STATUS merx_init_ops_T315EM_x(merx_hw* hw) {
  merx_trace_entry(__func__);
  return merx_init_ops_T315EM(hw);
}

MERX_STATUS merx_init_ops_T315EM_a(merx_hw* hw) {
  merx_trace_entry(__func__);
  return merx_init_ops_T315EM(hw);
}
