// The 10G family's NVM word helpers, the 0xBABA EEPROM checksum over the
// words and the pointed sections, and the protected NVM blocks that an image
// write keeps.
#pragma once

#include "module3/merx_regs.h"
#include "module3/merx_type.h"

// ---------------------------------------------------------------------------
// EEPROM checksum and protected blocks.
// An NVM word; a failed read is reported as "%s: eeprom read at offset %d
// failed" under function's name.
MERX_STATUS merx_read_nvm_word(merx_hw* hw, UINT16 offset, UINT16* data, const CHAR* function);
// An NVM pointer word that points somewhere: neither 0 nor 0xFFFF.
bool merx_nvm_pointer_valid(UINT16 pointer);

constexpr UINT16 MERX_NVM_CHECKSUM_BASE = 0xBABA;

// 0xBABA less the sum of words 0x00-0x3E and of the pointed sections, or -1
// when a word cannot be read.
INT32 merx_calc_eeprom_checksum_generic(merx_hw* hw);
// 0 when word 0x3F holds the computed checksum, -2 when not, else a read
// status; the computed value goes to checksum_val when given.
MERX_STATUS merx_validate_eeprom_checksum_generic(merx_hw* hw, UINT16* checksum_val);
MERX_STATUS merx_update_eeprom_checksum_generic(merx_hw* hw);

// Lists the table's entries of the mask's types whose pointer (if any) is not
// 0xFFFF on the device. Without an array the count is stored in *count;
// with one, the entries are sized and copied into it (-25 when *count is
// reached first).
MERX_STATUS merx_get_protected_blocks_from_table(merx_hw* hw, merx_eeprom_protected_block* table,
                                                 UINT16 table_size,
                                                 merx_eeprom_protected_block* blocks, UINT16* count,
                                                 UINT32 block_type_mask, UINT16* image,
                                                 UINT32 image_size);
// An image (image_size words), when given, stands in for the device.
MERX_STATUS merx_get_protected_block_size_generic(merx_hw* hw, merx_eeprom_protected_block* block,
                                                  UINT16* image, UINT32 image_size);
MERX_STATUS merx_read_eeprom_protected_block_generic(merx_hw* hw,
                                                     merx_eeprom_protected_block* block,
                                                     UINT16* image, UINT32 image_size);
MERX_STATUS merx_read_protected_blocks_generic(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                               UINT16 count, UINT16* image, UINT32 image_size);
// Merges the block's buffer (the bits of word_mask) into the device, or into
// the image, whose own words are then the base.
MERX_STATUS merx_write_eeprom_protected_block_generic(merx_hw* hw,
                                                      merx_eeprom_protected_block* block,
                                                      UINT16* image, UINT32 image_size);
MERX_STATUS merx_write_protected_blocks_generic(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                                UINT16 count, UINT16* image, UINT32 image_size);
