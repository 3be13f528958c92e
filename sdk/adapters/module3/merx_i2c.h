// The 10G family's bit-banged I2C bus: the line steps on the generation's I2C
// control register (its bits from the register-offset table), bits and bytes
// with their acknowledges, and the byte and combined (16-bit with a checksum
// byte) accesses of the pluggable modules and the board's sensor, with
// retries and the port's PHY semaphore.
#pragma once

#include "module3/merx_regs.h"
#include "module3/merx_sff_regs.h"
#include "module3/merx_type.h"

// ---------------------------------------------------------------------------
// I2C byte access. The locked forms hold the port's PHY semaphore for each
// transfer (-16 when it is not granted); -18 when the bus does not
// acknowledge or the data line does not follow.
MERX_STATUS merx_read_i2c_byte_generic(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8* data);
MERX_STATUS merx_read_i2c_byte_generic_unlocked(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                                                UINT8* data);
MERX_STATUS merx_read_i2c_byte_generic_int(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                                           UINT8* data, bool lock);
MERX_STATUS merx_write_i2c_byte_generic(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8 data);
MERX_STATUS merx_write_i2c_byte_generic_unlocked(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                                                 UINT8 data);
MERX_STATUS merx_write_i2c_byte_generic_int(merx_hw* hw, UINT8 byte_offset, UINT8 dev_addr,
                                            UINT8 data, bool lock);
MERX_STATUS merx_read_i2c_eeprom_generic(merx_hw* hw, UINT8 byte_offset, UINT8* eeprom_data);
MERX_STATUS merx_write_i2c_eeprom_generic(merx_hw* hw, UINT8 byte_offset, UINT8 eeprom_data);
MERX_STATUS merx_read_i2c_sff8472_generic(merx_hw* hw, UINT8 byte_offset, UINT8* sff8472_data);

// 16-bit registers behind a one's-complement checksum byte.
MERX_STATUS merx_read_i2c_combined_generic_int(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16* val,
                                               bool lock);
MERX_STATUS merx_write_i2c_combined_generic_int(merx_hw* hw, UINT8 addr, UINT16 reg, UINT16 val,
                                                bool lock);
UINT8 merx_ones_comp_byte_add(UINT8 add1, UINT8 add2);

// The bus steps, on the generation's I2C control register.
void merx_i2c_start(merx_hw* hw);
void merx_i2c_stop(merx_hw* hw);
// Frees a bus that a device holds in the middle of a transfer.
void merx_i2c_bus_clear(merx_hw* hw);
MERX_STATUS merx_clock_out_i2c_byte(merx_hw* hw, UINT8 data);
MERX_STATUS merx_clock_in_i2c_byte(merx_hw* hw, UINT8* data);
MERX_STATUS merx_clock_out_i2c_bit(merx_hw* hw, bool data);
MERX_STATUS merx_clock_in_i2c_bit(merx_hw* hw, bool* data);
MERX_STATUS merx_get_i2c_ack(merx_hw* hw);
MERX_STATUS merx_out_i2c_byte_ack(merx_hw* hw, UINT8 byte);
MERX_STATUS merx_in_i2c_byte_ack(merx_hw* hw, UINT8* byte);
// Line steps on a working copy of the control register.
MERX_STATUS merx_set_i2c_data(merx_hw* hw, UINT32* i2cctl, bool data);
bool merx_get_i2c_data(merx_hw* hw, UINT32* i2cctl);
void merx_raise_i2c_clk(merx_hw* hw, UINT32* i2cctl);
void merx_lower_i2c_clk(merx_hw* hw, UINT32* i2cctl);
// True for the read that tells whether a module is present at all.
bool merx_is_sfp_probe(merx_hw* hw, UINT8 offset, UINT8 addr);
