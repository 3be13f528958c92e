// The 40G NVM services: the shadow RAM read through its control register or
// the admin queue, written through the admin queue under firmware's NVM
// resource, its checksum, and the protected blocks kept across an image
// write.
#pragma once

#include "module5/dalv_regs.h"
#include "module5/dalv_type.h"

// The shadow RAM is handled in sectors of this many words; one admin-queue
// read or update stays inside one.
constexpr UINT32 DALV_SR_SECTOR_SIZE_IN_WORDS = 2048;
// The checksum rule's constant.
constexpr UINT16 DALV_SR_SW_CHECKSUM_BASE = 0xBABA;

dalv_status_code dalv_init_nvm(dalv_hw* hw);
dalv_status_code dalv_acquire_nvm(dalv_hw* hw, dalv_aq_resource_access_type access);
dalv_status_code dalv_release_nvm(dalv_hw* hw);

dalv_status_code dalv_read_nvm_word(dalv_hw* hw, UINT16 offset, UINT16* data);
dalv_status_code __dalv_read_nvm_word(dalv_hw* hw, UINT16 offset, UINT16* data);
// *words: the count asked for in, the count read out.
dalv_status_code __dalv_read_nvm_buffer(dalv_hw* hw, UINT16 offset, UINT16* words, UINT16* data);
dalv_status_code dalv_read_nvm_buffer(dalv_hw* hw, UINT16 offset, UINT16* words, UINT16* data);

dalv_status_code dalv_poll_sr_srctl_done_bit(dalv_hw* hw);
dalv_status_code dalv_read_nvm_word_srctl(dalv_hw* hw, UINT16 offset, UINT16* data);
dalv_status_code dalv_read_nvm_buffer_srctl(dalv_hw* hw, UINT16 offset, UINT16* words,
                                            UINT16* data);
dalv_status_code dalv_read_nvm_word_aq(dalv_hw* hw, UINT16 offset, UINT16* data);
dalv_status_code dalv_read_nvm_buffer_aq(dalv_hw* hw, UINT16 offset, UINT16* words,
                                         UINT16* data);
dalv_status_code dalv_read_nvm_aq(dalv_hw* hw, UINT8 module_pointer, UINT32 offset, UINT16 words,
                                  void* data, BOOLEAN last_command);

// Writes need the NVM resource held for writing.
dalv_status_code dalv_write_nvm_aq(dalv_hw* hw, UINT8 module_pointer, UINT32 offset,
                                   UINT16 words, void* data, BOOLEAN last_command);
dalv_status_code __dalv_write_nvm_word(dalv_hw* hw, UINT32 offset, void* data);
dalv_status_code __dalv_write_nvm_buffer(dalv_hw* hw, UINT8 module_pointer, UINT32 offset,
                                         UINT16 words, void* data);

dalv_status_code dalv_calc_nvm_checksum(dalv_hw* hw, UINT16* checksum);
dalv_status_code dalv_update_nvm_checksum(dalv_hw* hw);
dalv_status_code dalv_validate_nvm_checksum(dalv_hw* hw, UINT16* checksum);

// Protected blocks. dalv_get_protected_blocks fills blocks (at most *count
// of them; NULL: only counts) with the table's rows of the type mask whose
// pointers are set, sized from the image (NULL: the NVM) of image_size
// words; the read and write merge the blocks' words from or into the image
// or the NVM.
dalv_status_code dalv_get_protected_blocks(dalv_hw* hw, dalv_eeprom_protected_block* blocks,
                                           UINT16* count, UINT32 mask, UINT16* image,
                                           UINT32 image_size);
dalv_status_code dalv_get_protected_block_size(dalv_hw* hw, dalv_eeprom_protected_block* block,
                                               UINT16* image, UINT32 image_size);
dalv_status_code dalv_read_protected_blocks(dalv_hw* hw, dalv_eeprom_protected_block* blocks,
                                            UINT16 count, UINT16* image, UINT32 image_size);
dalv_status_code dalv_write_protected_blocks(dalv_hw* hw, dalv_eeprom_protected_block* blocks,
                                             UINT16 count, UINT16* image, UINT32 image_size);
