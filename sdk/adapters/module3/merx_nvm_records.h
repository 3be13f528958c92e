// The 10G family's NVM data records: part number, storage-area MAC address,
// world-wide name prefixes, FCoE boot status, device capabilities, NVM
// version and the board's thermal sensor.
#pragma once

#include "module3/merx_regs.h"
#include "module3/merx_type.h"

// ---------------------------------------------------------------------------
// NVM data records: part number, storage-area MAC address, world-wide name
// prefixes, FCoE boot status, device capabilities, NVM version and the
// board's thermal sensor.

// The marker in word 0x15 of a part number kept as a section of text.
constexpr UINT16 MERX_PBANUM_PTR_GUARD = 0xFAFA;
// An image holds the part-number words when it has at least this many words.
constexpr UINT32 MERX_PBANUM_LENGTH = MERX_PBANUM1_PTR + 1;

// The board's thermal sensor on the I2C bus, and its registers by sensor
// index: temperature and limit.
constexpr UINT8 MERX_I2C_THERMAL_SENSOR_ADDR = 0xF8;
inline constexpr UINT8 merx_emc_temp_data[4] = {0x00, 0x01, 0x23, 0x2A};
inline constexpr UINT8 merx_emc_therm_limit[4] = {0x20, 0x19, 0x1A, 0x30};

// The part number: words 0x15 and 0x16 and, when word 0x15 is the marker,
// the section word 0x16 points to (its length word first).
struct merx_pba {
  UINT16 word[2];
  UINT16* pba_block;
};

struct merx_nvm_version {
  UINT32 etk_id;
  UINT8 nvm_major;
  UINT16 nvm_minor;
  UINT8 nvm_id;
  UINT8 phy_fw_maj;
  UINT16 phy_fw_min;
  UINT8 phy_fw_id;
  UINT8 devstart_major;
  UINT8 devstart_minor;
  UINT16 oem_specific;
  UINT8 phy_vend_maj;
  UINT8 phy_vend_min;
  bool or_valid;
  UINT8 or_major;
  UINT16 or_build;
  UINT8 or_patch;
};

// The part number as a 32-bit number (word 0x15 high); MERX_OP_NOT_AVAILABLE
// when it is kept as text.
MERX_STATUS merx_read_pba_num_generic(merx_hw* hw, UINT32* pba_num);
// The part number as text with a terminating zero: "XXXXXX-0XX" from the two
// words, or the section's text. -32 without a buffer, -25 when it is too
// small, -31 for a section of length 0 or 0xFFFF.
MERX_STATUS merx_read_pba_string_generic(merx_hw* hw, UINT8* pba_num, UINT32 pba_num_size);
// The public names of the two readers.
MERX_STATUS merx_read_pba_num(merx_hw* hw, UINT32* pba_num);
MERX_STATUS merx_read_pba_string(merx_hw* hw, UINT8* pba_num, UINT32 pba_num_size);
// An image (eeprom_buf_size words), when given, stands in for the device in
// the three functions below: -5 when it is shorter than the part-number
// words or the section does not lie inside it.
// The section's length in words (0 for a part number kept as a number).
MERX_STATUS merx_get_pba_block_size(merx_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size,
                                    UINT16* pba_block_size);
// Reads the part-number words and, when kept as text, the section (at most
// max_pba_block_size words, else -5) into pba.
MERX_STATUS merx_read_pba_raw(merx_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size,
                              UINT16 max_pba_block_size, merx_pba* pba);
MERX_STATUS merx_write_pba_raw(merx_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size,
                               merx_pba* pba);

// The NVM word that points to the storage-area MAC block.
MERX_STATUS merx_get_san_mac_addr_offset(merx_hw* hw, UINT16* san_mac_offset);
// The port's storage-area MAC address; FF:FF:FF:FF:FF:FF when the NVM has
// none. Always 0.
MERX_STATUS merx_get_san_mac_addr_generic(merx_hw* hw, UINT8* san_mac_addr);
// -22 when the NVM has no storage-area MAC block.
MERX_STATUS merx_set_san_mac_addr_generic(merx_hw* hw, UINT8* san_mac_addr);
// The world-wide node and port name prefixes; 0xFFFF each when the NVM has
// none. Always 0.
MERX_STATUS merx_get_wwn_prefix_generic(merx_hw* hw, UINT16* wwnn_prefix, UINT16* wwpn_prefix);
// 1 enabled, 0 disabled, 0xFFFF when FCoE boot is not available.
MERX_STATUS merx_get_fcoe_boot_status_generic(merx_hw* hw, UINT16* bs);
// NVM word 0x2C; always 0.
MERX_STATUS merx_get_device_caps_generic(merx_hw* hw, UINT16* device_caps);
void merx_get_nvm_version(merx_hw* hw, merx_nvm_version* nvm_ver);
// The external thermal sensor of T312's port 0: MERX_OP_NOT_AVAILABLE on
// other ports and types and when the NVM describes no supported sensor.
MERX_STATUS merx_get_thermal_sensor_data_generic(merx_hw* hw);
MERX_STATUS merx_init_thermal_sensor_thresh_generic(merx_hw* hw);
