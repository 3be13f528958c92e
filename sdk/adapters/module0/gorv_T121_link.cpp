#include "module0/gorv_T121_link.h"

#include "module0/gorv_binding.h"

// Each operation traces its entry and does nothing yet; the status ones
// answer 0.
GORV_STATUS gorv_setup_copper_link_T121(gorv_hw*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
GORV_STATUS gorv_setup_serdes_link_T121(gorv_hw*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
void gorv_shutdown_serdes_link_T121(gorv_hw*) { gorv_trace_entry(__func__); }
void gorv_power_up_serdes_link_T121(gorv_hw*) { gorv_trace_entry(__func__); }
GORV_STATUS gorv_check_for_link_T121(gorv_hw*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
void gorv_config_collision_dist_T121(gorv_hw*) { gorv_trace_entry(__func__); }
void gorv_write_vfta_t124(gorv_hw*, UINT32, UINT32) { gorv_trace_entry(__func__); }
void gorv_clear_vfta_t124(gorv_hw*) { gorv_trace_entry(__func__); }
void gorv_clear_hw_cntrs_T121(gorv_hw*) { gorv_trace_entry(__func__); }
GORV_STATUS gorv_get_link_up_info_T121(gorv_hw*, UINT16*, UINT16*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
