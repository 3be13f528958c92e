#include "module3/merx_api.h"
#include "module3/merx_binding.h"

MERX_STATUS merx_init_ops_vf([[maybe_unused]] merx_hw* hw) {
  merx_trace_entry(__func__);
  return MERX_SUCCESS;
}
