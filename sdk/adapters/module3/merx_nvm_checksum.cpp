/*
 * Computes, checks and stores the EEPROM checksum, and finds, sizes, reads and merges blocks of
 * EEPROM words that must survive an image change. The checksum covers the words before its own
 * slot plus the sections that a range of pointer words leads to. Block work usually starts from a
 * table that is filtered into a block list; the caller then attaches buffers, reads the blocks and
 * later merges them back. A null image sends block reads and writes to the device, while a given
 * image is used as an array of words. Sizes must be known before a transfer, since a block of size
 * 0 moves nothing.
 */
#include "module3/merx_nvm_checksum.h"

#include <algorithm>
#include <span>

#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"

// ---------------------------------------------------------------------------
// EEPROM checksum and protected blocks.

// An NVM word, with the record's debug line when it cannot be read.
MERX_STATUS merx_read_nvm_word(merx_hw* hw, UINT16 offset, UINT16* data, const CHAR* function) {
  const MERX_STATUS status = merx_read_eeprom(hw, offset, data);
  if (status != MERX_SUCCESS) merx_debug("%s: eeprom read at offset %d failed\n", function, offset);
  return status;
}

// Rejects both 0 and 0xFFFF, the value an erased word reads as. The checksum code applies the same
// test to section lengths.
bool merx_nvm_pointer_valid(UINT16 pointer) { return pointer != 0 && pointer != 0xFFFF; }

namespace {

// Marks an absent section for protected blocks, which treat only this value as absent, whereas the
// checksum walk also skips a pointer of 0.
constexpr UINT16 kNoSection = 0xFFFF;

// A device word by 32-bit address; -1 for an address no 16-bit offset
// reaches.
MERX_STATUS DeviceWord(merx_hw* hw, UINT32 address, UINT16* value) {
  // Checked before the cast, which would otherwise turn address 0x10000 into a read of word 0.
  if (address > 0xFFFF) return MERX_ERR_EEPROM;
  return merx_read_eeprom(hw, static_cast<UINT16>(address), value);
}

// A word of the image when one is given (-32 outside it), else of the device.
MERX_STATUS NvmWord(merx_hw* hw, const UINT16* image, UINT32 image_size, UINT32 address,
                    UINT16* value) {
  if (image == nullptr) return DeviceWord(hw, address, value);
  if (address >= image_size) return MERX_ERR_INVALID_ARGUMENT;
  *value = image[address];
  return MERX_SUCCESS;
}

// Adds the words at first to last (inclusive) to sum.
MERX_STATUS AddWords(merx_hw* hw, UINT32 first, UINT32 last, UINT16* sum) {
  // The 32-bit counter lets a range run past 0xFFFF without wrapping to word 0; the read at
  // 0x10000 then fails and ends the sum. The sum itself wraps modulo 65536 by design of the 16-bit
  // cast.
  for (UINT32 address = first; address <= last; ++address) {
    UINT16 word = 0;
    const MERX_STATUS status = DeviceWord(hw, address, &word);
    if (status != MERX_SUCCESS) return status;
    *sum = static_cast<UINT16>(*sum + word);
  }
  return MERX_SUCCESS;
}

// Adds the section a pointer word names, if any.
MERX_STATUS AddSection(merx_hw* hw, UINT16 pointer_word, UINT16* sum) {
  UINT16 pointer = 0;
  MERX_STATUS status = DeviceWord(hw, pointer_word, &pointer);
  // For an absent section the status is still success here, so the checksum goes on with nothing
  // added.
  if (status != MERX_SUCCESS || !merx_nvm_pointer_valid(pointer)) return status;
  UINT16 length = 0;
  status = DeviceWord(hw, pointer, &length);
  if (status != MERX_SUCCESS || !merx_nvm_pointer_valid(length)) return status;
  // The length word is left out of the sum and counts the words after it: pointer 0x0100 with
  // length 4 adds words 0x0101 to 0x0104. The addition is done in 32 bits, so a section reaching
  // past 0xFFFF becomes an error instead of a wrapped range.
  return AddWords(hw, pointer + 1u, UINT32{pointer} + length, sum);
}

// Word 0 read as a test that the EEPROM answers.
MERX_STATUS CheckReadable(merx_hw* hw, const CHAR* function) {
  UINT16 word = 0;
  const MERX_STATUS status = merx_read_eeprom(hw, MERX_NVM_CONTROL_WORD, &word);
  if (status != MERX_SUCCESS) merx_debug("%s: EEPROM read failed\n", function);
  return status;
}

}  // namespace

// Returns the checksum as 0 to 0xFFFF or a negative status in the same INT32, so callers must test
// for a negative value before narrowing it to 16 bits.
INT32 merx_calc_eeprom_checksum_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  UINT16 sum = 0;
  MERX_STATUS status = AddWords(hw, 0, MERX_NVM_CHECKSUM_WORD - 1u, &sum);
  for (UINT16 word = MERX_NVM_FIRST_POINTER;
       status == MERX_SUCCESS && word <= MERX_NVM_LAST_POINTER; ++word)
    status = AddSection(hw, word, &sum);
  if (status != MERX_SUCCESS) {
    merx_debug("%s: EEPROM read failed\n", __func__);
    return MERX_ERR_EEPROM;
  }
  // Chosen so that the covered words plus the checksum word add up to the base modulo 65536. The
  // cast keeps a sum larger than the base from giving a negative result, which callers would take
  // for an error.
  return static_cast<UINT16>(MERX_NVM_CHECKSUM_BASE - sum);
}

// Tests one word first, so a device that does not answer fails before the long walk. The computed
// value is handed out on a mismatch too, but not when a read fails.
MERX_STATUS merx_validate_eeprom_checksum_generic(merx_hw* hw, UINT16* checksum_val) {
  merx_trace_entry(__func__);
  MERX_STATUS status = CheckReadable(hw, __func__);
  if (status != MERX_SUCCESS) return status;
  // Goes through the ops table, so the calculation installed for this hardware is used, not
  // necessarily the generic one.
  const INT32 checksum = hw->eeprom.ops.calc_checksum(hw);
  if (checksum < 0) return checksum;
  UINT16 stored = 0;
  status = merx_read_eeprom(hw, MERX_NVM_CHECKSUM_WORD, &stored);
  if (status != MERX_SUCCESS) {
    merx_debug("%s: EEPROM read failed\n", __func__);
    return status;
  }
  if (checksum_val != nullptr) *checksum_val = static_cast<UINT16>(checksum);
  return stored == checksum ? MERX_SUCCESS : MERX_ERR_EEPROM_CHECKSUM;
}

// Writes the checksum word alone. Changes to covered words must already be on the device, because
// the generic calculation reads them back from there.
MERX_STATUS merx_update_eeprom_checksum_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  const MERX_STATUS status = CheckReadable(hw, __func__);
  if (status != MERX_SUCCESS) return status;
  const INT32 checksum = hw->eeprom.ops.calc_checksum(hw);
  if (checksum < 0) return checksum;
  return merx_write_eeprom(hw, MERX_NVM_CHECKSUM_WORD, static_cast<UINT16>(checksum));
}

// Meant to be called twice: with null blocks it stores the number of matching entries in count,
// and with an array it takes count as the capacity and leaves it unchanged. Entries whose pointer
// on the device reads 0xFFFF are skipped in both passes, so the two agree as long as the device
// does not change between them.
MERX_STATUS merx_get_protected_blocks_from_table(merx_hw* hw, merx_eeprom_protected_block* table,
                                                 UINT16 table_size,
                                                 merx_eeprom_protected_block* blocks, UINT16* count,
                                                 UINT32 block_type_mask, UINT16* image,
                                                 UINT32 image_size) {
  merx_trace_entry(__func__);
  if (table == nullptr || count == nullptr) return MERX_ERR_INVALID_ARGUMENT;
  UINT16 found = 0;
  for (merx_eeprom_protected_block& entry : std::span(table, table_size)) {
    if (!(block_type_mask & entry.block_type)) continue;
    if (entry.pointer) {
      // Whether the block exists is the device's say, even for an image.
      UINT16 pointer = 0;
      const MERX_STATUS status = DeviceWord(hw, entry.word_address, &pointer);
      if (status != MERX_SUCCESS) return status;
      if (pointer == kNoSection) continue;
    }
    if (blocks != nullptr) {
      // Tested before the copy, so an entry beyond the capacity is never written to the array.
      if (found == *count) return MERX_ERR_NO_SPACE;
      // Receives the table's own entry and not a copy, so a size set here stays in the table for
      // later calls. The copy follows the call in order to carry that size.
      const MERX_STATUS status = merx_get_protected_block_size(hw, &entry, image, image_size);
      blocks[found] = entry;
      if (status != MERX_SUCCESS) return status;
    }
    ++found;
  }
  if (blocks == nullptr) *count = found;
  return MERX_SUCCESS;
}

namespace {

// How a block's size follows from its section: the word at
// pointer + word_offset, turned into words.
struct BlockSizeRule {
  merx_eeprom_block_type type;
  UINT32 word_offset;
  // A plain function pointer, which the captureless lambdas below convert to, so the table can be
  // constexpr.
  UINT32 (*size)(UINT16 word);
};

// Worked sizes: a LAN core length word of 5 gives 6 words, a PXE VLAN word of 0x2200 gives 0x22
// halved, or 17 words, and an iSCSI word of 0x0040 gives 32 words.
constexpr BlockSizeRule kBlockSizeRules[] = {
    // The section's length word and the section.
    {merx_type_lan_core_module, 0, [](UINT16 word) -> UINT32 { return word + 1u; }},
    {merx_type_pxe_vlan, 1, [](UINT16 word) -> UINT32 { return (word >> 8) >> 1; }},
    {merx_type_iscsi_boot_cfg, 1, [](UINT16 word) -> UINT32 { return word >> 1; }},
};

// Where a pointer block's pointer leads, from the image or the device:
// 0xFFFF when it names no section.
MERX_STATUS BlockPointer(merx_hw* hw, const merx_eeprom_protected_block& block, const UINT16* image,
                         UINT32 image_size, UINT16* pointer) {
  return NvmWord(hw, image, image_size, block.word_address, pointer);
}

// The block's first word: its own address, or where its pointer leads.
MERX_STATUS BlockStart(merx_hw* hw, const merx_eeprom_protected_block& block, const UINT16* image,
                       UINT32 image_size, UINT32* start) {
  if (!block.pointer) {
    *start = block.word_address;
    return MERX_SUCCESS;
  }
  UINT16 pointer = 0;
  const MERX_STATUS status = BlockPointer(hw, block, image, image_size, &pointer);
  *start = UINT32{pointer} + block.pointed_word_offset;
  return status;
}

}  // namespace

MERX_STATUS merx_get_protected_block_size_generic(merx_hw* hw, merx_eeprom_protected_block* block,
                                                  UINT16* image, UINT32 image_size) {
  merx_trace_entry(__func__);
  if (block == nullptr) return MERX_ERR_INVALID_ARGUMENT;
  // A size already set is kept, whether fixed in a table or found earlier, so clear it to 0 to
  // have it derived again.
  if (block->block_size != 0) return MERX_SUCCESS;
  UINT16 pointer = 0;
  if (block->pointer) {
    const MERX_STATUS status = BlockPointer(hw, *block, image, image_size, &pointer);
    if (status != MERX_SUCCESS) return status;
    // An absent section is not an error; the size stays 0.
    if (pointer == kNoSection) return MERX_SUCCESS;
  }
  for (const BlockSizeRule& rule : kBlockSizeRules) {
    if (rule.type != block->block_type) continue;
    UINT16 word = 0;
    const MERX_STATUS status = NvmWord(hw, image, image_size, pointer + rule.word_offset, &word);
    if (status == MERX_SUCCESS) block->block_size = rule.size(word);
    return status;
  }
  // Reached when the size is 0 and no rule fits the type, so block types outside the rule table
  // must come with their size filled in.
  return MERX_ERR_INVALID_ARGUMENT;
}

MERX_STATUS merx_read_eeprom_protected_block_generic(merx_hw* hw,
                                                     merx_eeprom_protected_block* block,
                                                     UINT16* image, UINT32 image_size) {
  merx_trace_entry(__func__);
  if (block == nullptr || block->buffer == nullptr) return MERX_ERR_INVALID_ARGUMENT;
  UINT32 start = 0;
  const MERX_STATUS status = BlockStart(hw, *block, image, image_size, &start);
  if (status != MERX_SUCCESS) return status;
  // Summed in 64 bits because a 32-bit sum could wrap: 0xFFFFFFF0 plus 0x20 would give 0x10 and
  // pass the range check.
  const UINT64 end = UINT64{start} + block->block_size;
  if (image != nullptr) {
    if (end > image_size) return MERX_ERR_INVALID_ARGUMENT;
    std::copy(image + start, image + end, block->buffer);
    return MERX_SUCCESS;
  }
  // Both values are narrowed to 16 bits for the device call, where a size of 0x10001 would
  // otherwise become 1.
  if (start > 0xFFFF || block->block_size > 0xFFFF) return MERX_ERR_INVALID_ARGUMENT;
  return merx_read_eeprom_buffer(hw, static_cast<UINT16>(start),
                                 static_cast<UINT16>(block->block_size), block->buffer);
}

// Merges the buffer into the target under the block's mask. Unlike the read, it refuses a block
// whose pointer is 0xFFFF, as there is no section to merge into.
MERX_STATUS merx_write_eeprom_protected_block_generic(merx_hw* hw,
                                                      merx_eeprom_protected_block* block,
                                                      UINT16* image, UINT32 image_size) {
  merx_trace_entry(__func__);
  if (block == nullptr || block->buffer == nullptr) return MERX_ERR_INVALID_ARGUMENT;
  UINT32 start = block->word_address;
  if (block->pointer) {
    UINT16 pointer = 0;
    const MERX_STATUS status = BlockPointer(hw, *block, image, image_size, &pointer);
    if (status != MERX_SUCCESS) return status;
    if (pointer == kNoSection) {
      merx_debug("%s: Error. Cannot merge record %d", __func__,
                 static_cast<int>(block->word_address));
      return MERX_ERR_EEPROM;
    }
    start = UINT32{pointer} + block->pointed_word_offset;
  }
  // Checks the whole range before the first store, so a block that does not fit leaves the image
  // unchanged.
  if (image != nullptr && UINT64{start} + block->block_size > image_size)
    return MERX_ERR_INVALID_ARGUMENT;
  const UINT16 mask = block->word_mask;
  for (UINT32 i = 0; i < block->block_size; ++i) {
    const UINT32 address = start + i;
    UINT16 base = 0;
    MERX_STATUS status = NvmWord(hw, image, image_size, address, &base);
    if (status != MERX_SUCCESS) return status;
    // Mask bits that are set come from the buffer and the others keep the target's value: base
    // 0x1234, buffer 0xABCD and mask 0x00FF give 0x12CD.
    const UINT16 merged = static_cast<UINT16>((base & ~mask) | (block->buffer[i] & mask));
    if (image != nullptr) {
      image[address] = merged;
      continue;
    }
    // The cast loses nothing, since the read of the same address above fails for anything over
    // 0xFFFF.
    status = merx_write_eeprom(hw, static_cast<UINT16>(address), merged);
    if (status != MERX_SUCCESS) return status;
  }
  return MERX_SUCCESS;
}

namespace {

// Runs one block operation over every block, after checking that each has a
// buffer; stops at the first failure.
MERX_STATUS ForEachBlock(merx_hw* hw, merx_eeprom_protected_block* blocks, UINT16 count,
                         UINT16* image, UINT32 image_size,
                         MERX_STATUS (*operation)(merx_hw*, merx_eeprom_protected_block*, UINT16*,
                                                  UINT32)) {
  if (blocks == nullptr) return MERX_ERR_INVALID_ARGUMENT;
  const std::span<merx_eeprom_protected_block> all(blocks, count);
  // A separate pass, so a missing buffer in a later block is found before an earlier one is
  // transferred. A failure in the second pass leaves the blocks already handled as they are.
  for (const merx_eeprom_protected_block& block : all)
    if (block.buffer == nullptr) return MERX_ERR_INVALID_ARGUMENT;
  for (merx_eeprom_protected_block& block : all) {
    const MERX_STATUS status = operation(hw, &block, image, image_size);
    if (status != MERX_SUCCESS) return status;
  }
  return MERX_SUCCESS;
}

}  // namespace

MERX_STATUS merx_read_protected_blocks_generic(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                               UINT16 count, UINT16* image, UINT32 image_size) {
  merx_trace_entry(__func__);
  return ForEachBlock(hw, blocks, count, image, image_size,
                      merx_read_eeprom_protected_block_generic);
}

MERX_STATUS merx_write_protected_blocks_generic(merx_hw* hw, merx_eeprom_protected_block* blocks,
                                                UINT16 count, UINT16* image, UINT32 image_size) {
  merx_trace_entry(__func__);
  return ForEachBlock(hw, blocks, count, image, image_size,
                      merx_write_eeprom_protected_block_generic);
}
