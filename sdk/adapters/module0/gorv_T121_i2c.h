// The multi-port server family's media detection, bit-banged I2C, SFP
// modules and thermal sensor.
#pragma once

#include "module0/gorv_type.h"

// Finds the port's media (copper, SerDes, SGMII) and SFP module.
GORV_STATUS gorv_get_media_type_T121(gorv_hw* hw);
GORV_STATUS gorv_get_thermal_sensor_data_generic(gorv_hw* hw);
GORV_STATUS gorv_init_thermal_sensor_thresh_generic(gorv_hw* hw);
// One byte of the port's SFP module through I2CCMD: offsets 0-255 in its
// identification page, 256-511 in its diagnostics page.
GORV_STATUS gorv_read_sfp_data_byte(gorv_hw* hw, UINT16 offset, UINT8* data);
GORV_STATUS gorv_write_sfp_data_byte(gorv_hw* hw, UINT16 offset, UINT8 data);
