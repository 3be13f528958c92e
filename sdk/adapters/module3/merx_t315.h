// The T315 generation: its shared code (the operation-table set-up over the
// T314's; the shadow RAM that only the firmware touches, read, written and
// committed by host-interface commands; its checksum over a wider header and
// more sections; the protected blocks; driver version and receive disable
// by command; malicious-driver detection, anti-spoofing, pruning, DMA
// coalescing and the copper boards' LEDs).
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxfunctions.h"
#include "module3/merx_hostif.h"
#include "module3/merx_type.h"

// ---------------------------------------------------------------------------
// Host-interface records (shared code).

// The header of the commands with a 16-bit length.
struct merx_hic_hdr2_req {
  UINT8 cmd;
  UINT8 buf_lenh;
  UINT8 buf_lenl;
  UINT8 checksum;  // 0xFF
};
struct merx_hic_hdr2_rsp {
  UINT8 cmd;
  UINT8 buf_lenl;
  UINT8 buf_lenh_status;
  UINT8 checksum;
};
union merx_hic_hdr2 {
  merx_hic_hdr2_req req;
  merx_hic_hdr2_rsp rsp;
};
static_assert(sizeof(merx_hic_hdr2) == 4);

// Shadow-RAM read and write (commands 0x31, 0x33): the byte address and the
// byte count big-endian; the written word in host order.
struct merx_hic_read_shadow_ram {
  merx_hic_hdr2 hdr;
  UINT32 address;
  UINT16 length;
  UINT16 pad2;
  UINT16 data;
  UINT16 pad3;
};
static_assert(sizeof(merx_hic_read_shadow_ram) == 16);

struct merx_hic_write_shadow_ram {
  merx_hic_hdr2 hdr;
  UINT32 address;
  UINT16 length;
  UINT16 pad2;
  UINT16 data;
  UINT16 pad3;
};
static_assert(sizeof(merx_hic_write_shadow_ram) == 16);

// The commit of the shadow RAM to flash (command 0x36): a bare header.
struct merx_hic_shadow_ram_commit {
  merx_hic_hdr2 hdr;
};
static_assert(sizeof(merx_hic_shadow_ram_commit) == 4);

// The driver version with the driver's string (command 0xDD, long form).
constexpr UINT32 MERX_DRIVER_STRING_BYTES = 39;
struct merx_hic_drv_info2 {
  merx_hic_hdr hdr;
  UINT8 port_num;
  UINT8 ver_sub;
  UINT8 ver_build;
  UINT8 ver_min;
  UINT8 ver_maj;
  CHAR driver_string[MERX_DRIVER_STRING_BYTES];
};
static_assert(sizeof(merx_hic_drv_info2) == 48);

// Receive disable (command 0xDE) for the port.
struct merx_hic_disable_rxen {
  merx_hic_hdr hdr;
  UINT8 port_number;
  UINT8 pad2;
  UINT16 pad3;
};
static_assert(sizeof(merx_hic_disable_rxen) == 8);

// Words one shadow-RAM read command carries at most.
constexpr UINT16 MERX_HI_MAX_BLOCK_WORDS = 512;

// ---------------------------------------------------------------------------
// Shared code.

// merx_init_ops_T315 (merx_shared_dispatch.h) lays the generation's slots over the
// T314 tables.

// Once: a flash NVM of EEC's size, 10 ms semaphore delay; 0.
MERX_STATUS merx_init_eeprom_params_T315(merx_hw* hw);
// Shadow-RAM reads under resources 0x401 (their failure is returned), at
// most 512 words a command; a failed command ends a buffer read there. The
// command's status is the result.
MERX_STATUS merx_read_ee_hostif_T315(merx_hw* hw, UINT16 offset, UINT16* data);
MERX_STATUS merx_read_ee_hostif_buffer_T315(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// One word; the caller holds resource 0x1.
MERX_STATUS merx_write_ee_hostif_data_T315(merx_hw* hw, UINT16 offset, UINT16 data);
// Under resource 0x1 (-16 without it for a word, its failure for a buffer);
// a buffer stops at the first word that fails.
MERX_STATUS merx_write_ee_hostif_T315(merx_hw* hw, UINT16 offset, UINT16 data);
MERX_STATUS merx_write_ee_hostif_buffer_T315(merx_hw* hw, UINT16 offset, UINT16 words,
                                             UINT16* data);
// Asks the firmware to copy the shadow RAM to flash.
MERX_STATUS merx_update_flash_T315(merx_hw* hw);
// Adds one section to *csum: size words from ptr, or (size 0) the words its
// length word names. From the image when one is given (-5 for a section not
// wholly inside it), else read from the shadow RAM, never past its end. 0,
// -5 or a read status.
MERX_STATUS merx_checksum_ptr_t315(merx_hw* hw, UINT16 ptr, UINT16 size, UINT16* csum,
                                   const UINT16* buffer, UINT32 buffer_size);
// 0xBABA less the sum of words 0x00-0x41 (without 0x3F) and of the sections
// of pointer words 0x02-0x0E (without 0x04 and 0x05); from the image when
// one is given (-5 below 66 words). A negative status on failure.
INT32 merx_calc_checksum_T315(merx_hw* hw, const UINT16* buffer, UINT32 buffer_size);
INT32 merx_calc_eeprom_checksum_T315(merx_hw* hw);
MERX_STATUS merx_validate_eeprom_checksum_T315(merx_hw* hw, UINT16* checksum_val);
// Writes the checksum and commits the shadow RAM to flash.
MERX_STATUS merx_update_eeprom_checksum_T315(merx_hw* hw);
// A fresh copy of the generation's table for each call: -32 without count.
MERX_STATUS merx_get_protected_blocks_T315(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                           UINT16* count, UINT32 block_type_mask, UINT16* image,
                                           UINT32 image_size);
// The driver's version and string (1-39 bytes, else -32): -33 when the
// firmware does not answer success.
MERX_STATUS merx_set_fw_drv_ver_t315(merx_hw* hw, UINT8 maj, UINT8 min, UINT8 build, UINT8 sub,
                                     UINT16 len, const CHAR* driver_ver);
// Receive off by firmware command; directly when the command fails.
void merx_disable_rx_t315(merx_hw* hw);
// Malicious-driver detection: on, off, the pools whose queues were caught
// into *vf_bitmap (ORed in), and a pool's queues set free again.
void merx_enable_mdd_T315(merx_hw* hw);
void merx_disable_mdd_T315(merx_hw* hw);
void merx_mdd_event_T315(merx_hw* hw, UINT32* vf_bitmap);
void merx_restore_mdd_vf_T315(merx_hw* hw, UINT32 vf);
void merx_set_ethertype_anti_spoofing_T315(merx_hw* hw, bool enable, INT32 vf);
// Pools 0-63; others are ignored.
void merx_set_source_address_pruning_T315(merx_hw* hw, bool enable, UINT32 pool);
// DMA coalescing by mac.dmac_config; all 0.
MERX_STATUS merx_dmac_config_T315(merx_hw* hw);
MERX_STATUS merx_dmac_config_tcs_T315(merx_hw* hw);
MERX_STATUS merx_dmac_update_tcs_T315(merx_hw* hw);
// The copper boards' LEDs 0-2 in the PHY (-5 for another index).
MERX_STATUS merx_led_on_t_T315em(merx_hw* hw, UINT32 led_idx);
MERX_STATUS merx_led_off_t_T315em(merx_hw* hw, UINT32 led_idx);
