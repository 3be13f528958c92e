// The 100G family's shadow RAM in the shared code: its size and blank mode,
// the firmware's NVM lock, the access limits, word and buffer access over the
// admin queue, the 0xBABA checksum and the part-number string.
#pragma once

#include "module7/fenu_type.h"

// The size from the device and whether the flash holds a valid image; a
// blank flash is FENU_ERR_NVM_BLANK_MODE (and blank mode on).
fenu_status_code fenu_init_nvm(fenu_hw* hw);
// The firmware's NVM lock, for reading or writing; waits while someone else
// holds it (3 s to read, 18 s to write). Nothing to do in blank mode.
fenu_status_code fenu_acquire_nvm(fenu_hw* hw, fenu_aq_resource_access_type access);
// Gives the lock back, again while the command times out (250 tries).
fenu_status_code fenu_release_nvm(fenu_hw* hw);

// FENU_ERR_PARAM for words beyond the shadow RAM, more than a sector's, or
// across two sectors.
fenu_status_code fenu_check_sr_access_params(fenu_hw* hw, UINT32 offset, UINT16 words);
// Words in one command on module pointer 0.
fenu_status_code fenu_read_sr_aq(fenu_hw* hw, UINT32 offset, UINT16 words, UINT16* data,
                                 bool last_command);
fenu_status_code fenu_write_sr_aq(fenu_hw* hw, UINT32 offset, UINT16 words, const void* data,
                                  bool last_command);

// One word, as the last command; fenu_read_sr_word under the read lock.
fenu_status_code fenu_read_sr_word_aq(fenu_hw* hw, UINT16 offset, UINT16* data);
fenu_status_code __fenu_read_sr_word(fenu_hw* hw, UINT16 offset, UINT16* data);
fenu_status_code fenu_read_sr_word(fenu_hw* hw, UINT16 offset, UINT16* data);
// One word, or words in one command, not the last command.
fenu_status_code __fenu_write_sr_word(fenu_hw* hw, UINT32 offset, const void* data);
fenu_status_code __fenu_write_sr_buffer(fenu_hw* hw, UINT32 offset, UINT16 words, const void* data);

// Words in commands that keep to the sectors, the one reaching the count the
// last command; *words becomes the words read. fenu_read_sr_buffer under
// the read lock.
fenu_status_code fenu_read_sr_buffer_aq(fenu_hw* hw, UINT16 offset, UINT16* words, UINT16* data);
fenu_status_code __fenu_read_sr_buffer(fenu_hw* hw, UINT16 offset, UINT16* words, UINT16* data);
fenu_status_code fenu_read_sr_buffer(fenu_hw* hw, UINT16 offset, UINT16* words, UINT16* data);

// 0xBABA less the sum of the words but the checksum word, the VPD block and
// the PCIe alternate block (512 words each from their pointers).
fenu_status_code fenu_calc_sr_checksum(fenu_hw* hw, UINT16* checksum);
// The checksum word written anew.
fenu_status_code fenu_update_sr_checksum(fenu_hw* hw);
// FENU_ERR_NVM_CHECKSUM when the checksum word differs from the sum;
// checksum (may be null) receives the calculated value.
fenu_status_code fenu_validate_sr_checksum(fenu_hw* hw, UINT16* checksum);

// The part number from its block, two characters a word and a NUL.
fenu_status_code fenu_read_pba_string(fenu_hw* hw, UINT8* pba_num, UINT32 pba_num_size);
