#include "module0/gorv_T121_phy.h"

#include "module0/gorv_binding.h"

// Traces its entry and answers 0: the PHY table keeps the generic set-up.
GORV_STATUS gorv_init_phy_params_T121(gorv_hw*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
