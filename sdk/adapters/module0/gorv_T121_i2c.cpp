#include "module0/gorv_T121_i2c.h"

#include "module0/gorv_binding.h"

// Each operation traces its entry and answers 0; the media stays as it is.
GORV_STATUS gorv_get_media_type_T121(gorv_hw*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
GORV_STATUS gorv_get_thermal_sensor_data_generic(gorv_hw*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
GORV_STATUS gorv_init_thermal_sensor_thresh_generic(gorv_hw*) {
  gorv_trace_entry(__func__);
  return GORV_OK;
}
