// The T314 generation's shared hardware code: the operation-table set-up;
// the SMBI/REGSMP register semaphore and the SW_FW_SYNC resources it guards
// (used again by the T315 generation); the shadow RAM in front of the flash,
// read and written through the EEPROM registers, its checksum and its
// commit to flash; the protected blocks; reset and start; link operations
// that the internal copper PHY serves; LED blinking and the thermal sensor.
#pragma once

#include "module3/merx_regs.h"
#include "module3/merx_type.h"

// Entries of the generation's protected-block table.
constexpr UINT16 MERX_T314_PROTECTED_BLOCKS = 20;

// ---------------------------------------------------------------------------
// Set-up.

// The generic tables with the generation's slots over them; the generic MAC
// filler's status.
MERX_STATUS merx_init_ops_T314(merx_hw* hw);

// ---------------------------------------------------------------------------
// Semaphores.

// SMBI (skipped in debug mode), then REGSMP: 0, or -1 when either is never
// granted (REGSMP's failure gives SMBI back).
MERX_STATUS merx_get_swfw_sync_semaphore(merx_hw* hw);
void merx_release_swfw_sync_semaphore(merx_hw* hw);
// The SW_FW_SYNC resources of mask (0x1 NVM, 0x2/0x4 PHYs, 0x8 MAC
// registers, 0x400 software only, 0x800/0x1000 I2C buses): 0, or -16. A
// resource that firmware or the hardware held through every attempt is taken
// anyway; bits another software agent left set are cleared for the next
// caller, this one still failing.
MERX_STATUS merx_acquire_swfw_sync_T314(merx_hw* hw, UINT32 mask);
void merx_release_swfw_sync_T314(merx_hw* hw, UINT32 mask);
// Takes and gives back the register semaphore once, clearing stale holds.
void merx_init_swfw_sync_T314(merx_hw* hw);

// ---------------------------------------------------------------------------
// Shadow RAM.

// Once: a flash NVM of EEC's size, 10 ms semaphore delay; 0.
MERX_STATUS merx_init_eeprom_params_T314(merx_hw* hw);
// The same for the EEC register at eec, reported under function's name (the
// T315's parameters differ only there).
MERX_STATUS merx_init_flash_eeprom_params(merx_hw* hw, UINT32 eec, const CHAR* function);
// The EEPROM registers under resource 0x1: -16 without it, else the generic
// register operation's status.
MERX_STATUS merx_read_eerd_T314(merx_hw* hw, UINT16 offset, UINT16* data);
MERX_STATUS merx_read_eerd_buffer_T314(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
MERX_STATUS merx_write_eewr_T314(merx_hw* hw, UINT16 offset, UINT16 data);
MERX_STATUS merx_write_eewr_buffer_T314(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// 0xBABA less the sum of words 0x00-0x3E and of the sections of pointer
// words 0x03 and 0x06-0x0E (0x04 and 0x05 never count), or -1 when a word
// cannot be read. The caller holds resource 0x1.
INT32 merx_calc_eeprom_checksum_T314(merx_hw* hw);
// 0, -2 on a mismatch (the computed value still goes to checksum_val), -16,
// or a read status.
MERX_STATUS merx_validate_eeprom_checksum_T314(merx_hw* hw, UINT16* checksum_val);
// Writes the checksum and commits the shadow RAM to flash.
MERX_STATUS merx_update_eeprom_checksum_T314(merx_hw* hw);
// Waits for EEC's commit-done bit: 0, or -1 after 20,000 polls.
MERX_STATUS merx_poll_flash_update_done_T314(merx_hw* hw);
// Commits the shadow RAM to flash (twice on revision 0 while bank 1 is
// active): 0, or -1 when a poll times out.
MERX_STATUS merx_update_flash_T314(merx_hw* hw);
// The generation's protected blocks of the mask's types: -32 without count.
MERX_STATUS merx_get_protected_blocks_T314(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                           UINT16* count, UINT32 block_type_mask, UINT16* image,
                                           UINT32 image_size);

// ---------------------------------------------------------------------------
// Reset, start and link.

// A device reset (-15 when it does not complete), then the addresses and
// the thermal sensor's presence.
MERX_STATUS merx_reset_hw_T314(merx_hw* hw);
MERX_STATUS merx_start_hw_T314(merx_hw* hw);
merx_media_type merx_get_media_type_T314(merx_hw* hw);
UINT32 merx_get_supported_physical_layer_T314(merx_hw* hw);
MERX_STATUS merx_get_link_capabilities_T314(merx_hw* hw, merx_link_speed* speed, bool* autoneg);
// The PHY's speed set-up.
MERX_STATUS merx_setup_mac_link_T314(merx_hw* hw, merx_link_speed speed,
                                     bool autoneg_wait_to_complete);

// ---------------------------------------------------------------------------
// LEDs and thermal sensor.

// LEDs 0-3 (-5 for another index); blinking without link forces it up.
MERX_STATUS merx_blink_led_start_T314(merx_hw* hw, UINT32 index);
MERX_STATUS merx_blink_led_stop_T314(merx_hw* hw, UINT32 index);
// Sensor 0 from the PHY: 0x7FFFFFFF before the T314 or on port 1, -36
// without a sensor, else a PHY read's status.
MERX_STATUS merx_get_thermal_sensor_data_T314(merx_hw* hw);
MERX_STATUS merx_init_thermal_sensor_thresh_T314(merx_hw* hw);
