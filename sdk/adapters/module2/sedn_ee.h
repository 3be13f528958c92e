// The first 10G family's EEPROM: a 64-word Microwire part bit-banged through
// the EEPROM register, the checksum at word 63, the cached image with its
// signature in word 10, and the getters of the image's fields.
#pragma once

#include "hwx/hwxcodes.h"
#include "module2/sedn_type.h"

// Bit-level helpers: select the part, return it to standby, move the clock
// (each register write is followed by the 50 us step), shift bits out most
// significant first.
void sedn_setup_eeprom(sedn_hw* hw);
void sedn_standby_eeprom(sedn_hw* hw);
void sedn_raise_clock(sedn_hw* hw, UINT32* eecd);
void sedn_lower_clock(sedn_hw* hw, UINT32* eecd);
void sedn_shift_out_bits(sedn_hw* hw, UINT16 data, UINT16 count);

// One word of the device (offset below 64).
UINT16 sedn_read_eeprom(sedn_hw* hw, UINT16 offset);
// Writes one word of the device and invalidates the cache: 0 when the
// write cycle ended and the word reads back as written, 0xC86A0004 when the
// cycle never ended, 0xC86A200C when the word did not take.
HWX_STATUS sedn_write_eeprom(sedn_hw* hw, UINT16 offset, UINT16 data);
// Word 63 = 0xBABA minus the sum of words 0-62 as the device holds them;
// the write's status.
HWX_STATUS sedn_update_eeprom_checksum(sedn_hw* hw);
// TRUE when the device's 64 words sum to 0xBABA.
BOOLEAN sedn_validate_eeprom_checksum(sedn_hw* hw);
// The image's checksum word as words 0-62 of the device make it.
UINT16 sedn_calculate_eeprom_checksum(sedn_hw* hw);

// Fills the cache from the device: TRUE when the words sum to 0xBABA and
// word 10 carries the signature.
BOOLEAN sedn_get_eeprom_data(sedn_hw* hw);
// TRUE when the cache is valid or could be filled with a valid image.
BOOLEAN sedn_check_and_get_eeprom_data(sedn_hw* hw);

// The image's fields from the cache; 0 (and nothing copied) while no valid
// image can be had.
UINT16 sedn_get_eeprom_word(sedn_hw* hw, UINT16 index);
BOOLEAN sedn_get_ee_mac_addr(sedn_hw* hw, UINT8* mac_addr);
UINT16 sedn_get_ee_compatibility(sedn_hw* hw);
UINT32 sedn_get_ee_pba_number(sedn_hw* hw);
UINT16 sedn_get_ee_init_ctrl_reg_1(sedn_hw* hw);
UINT16 sedn_get_ee_subsystem_id(sedn_hw* hw);
UINT16 sedn_get_ee_subvendor_id(sedn_hw* hw);
UINT16 sedn_get_ee_device_id(sedn_hw* hw);
UINT16 sedn_get_ee_vendor_id(sedn_hw* hw);
UINT16 sedn_get_ee_init_ctrl_reg_2(sedn_hw* hw);
UINT16 sedn_get_ee_swdpins_reg(sedn_hw* hw);
UINT8 sedn_get_ee_d3_power(sedn_hw* hw);
UINT8 sedn_get_ee_d0_power(sedn_hw* hw);
