// The multi-port server family's media detection, bit-banged I2C, SFP
// modules and thermal sensor.
#pragma once

#include "module0/gorv_type.h"

// The bit-banged I2C master on I2CPARAMS. Every primitive carries the
// register's image in *i2cctl, writes it, flushes and waits; failures are
// GORV_ERR_I2C (19).
bool gorv_get_i2c_data(UINT32* i2cctl);
// Drives the data line and checks that the line follows.
GORV_STATUS gorv_set_i2c_data(gorv_hw* hw, UINT32* i2cctl, bool data);
void gorv_raise_i2c_clk(gorv_hw* hw, UINT32* i2cctl);
void gorv_lower_i2c_clk(gorv_hw* hw, UINT32* i2cctl);
GORV_STATUS gorv_clock_out_i2c_bit(gorv_hw* hw, bool data);
GORV_STATUS gorv_clock_in_i2c_bit(gorv_hw* hw, bool* data);
// Sends a byte, most significant bit first, then leaves the data line to
// the receiver.
GORV_STATUS gorv_clock_out_i2c_byte(gorv_hw* hw, UINT8 data);
GORV_STATUS gorv_clock_in_i2c_byte(gorv_hw* hw, UINT8* data);
// The receiver's acknowledge; a clock held low for 10 us fails with the
// clock left high.
GORV_STATUS gorv_get_i2c_ack(gorv_hw* hw);
void gorv_i2c_start(gorv_hw* hw);
void gorv_i2c_stop(gorv_hw* hw);
// Nine clocks with the data line released, between two starts, then a
// stop: frees a device stuck in a transfer.
void gorv_i2c_bus_clear(gorv_hw* hw);
// Puts the port's I2C interface in bit-bang mode with both lines released.
GORV_STATUS gorv_set_i2c_bb(gorv_hw* hw);

// One byte of a device's register under SW_FW_SYNC claim 0x0002: 13 when
// the claim is not obtained. A read makes up to nine attempts 100 ms apart
// with a bus clear after each failure; a write clears the bus once and
// fails.
GORV_STATUS gorv_read_i2c_byte_generic(gorv_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8* data);
GORV_STATUS gorv_write_i2c_byte_generic(gorv_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8 data);

// One byte of the port's SFP module through I2CCMD: offsets 0-255 in its
// identification page, 256-511 in its diagnostics page.
GORV_STATUS gorv_read_sfp_data_byte(gorv_hw* hw, UINT16 offset, UINT8* data);
GORV_STATUS gorv_write_sfp_data_byte(gorv_hw* hw, UINT16 offset, UINT8 data);

// The SFP module's kind from its identifier and compliance bytes: the
// media, sgmii_active, module_plugged and eth_flags.
GORV_STATUS gorv_set_sfp_media_type_T121(gorv_hw* hw);
// Finds the port's media (copper, SerDes, SGMII) from its link mode and SFP
// module; a module found may rewrite the link mode.
GORV_STATUS gorv_get_media_type_T121(gorv_hw* hw);

// The t124's thermal sensors (LAN function 0 only, else 14): the set-up
// programs the external sensors' limits from the NVM's list and records
// sensors 0-2; the read-out reads their temperatures.
GORV_STATUS gorv_init_thermal_sensor_thresh_generic(gorv_hw* hw);
GORV_STATUS gorv_get_thermal_sensor_data_generic(gorv_hw* hw);
