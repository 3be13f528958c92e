// The NVM services the 1G families share: the checksum rule, the word read
// through EERD, the request/grant handshake and the bit-level Microwire and
// SPI protocols, the reload, the part number (PBA), the versions, the
// permanent address and the protected-block engine that carries a device's
// own configuration blocks into a new image.
//
// An image argument is a caller's buffer of NVM words with its length in
// words; a null image stands for the device itself (reads and writes then go
// through the NVM table).
#pragma once

#include <array>
#include <span>

#include "module0/gorv_type.h"

// ---------------------------------------------------------------------------
// Checksum: words 0x00-0x3F sum to 0xBABA, word 0x3F chosen to make it so.

GORV_STATUS gorv_validate_nvm_checksum_generic(gorv_hw* hw);
// Writes word 0x3F (nothing is committed).
GORV_STATUS gorv_update_nvm_checksum_generic(gorv_hw* hw);

// ---------------------------------------------------------------------------
// Register access.

// An SPI EEPROM's page (bytes) and address width as an SPI override names
// them, else as EECD bit 10 (16-bit addresses) gives them: 32 and 16, or 8
// and 8.
struct gorv_spi_geometry {
  UINT16 page_size;
  UINT16 address_bits;
};
gorv_spi_geometry gorv_spi_geometry_of(gorv_nvm_override nvm_override, UINT32 eecd);

// A word an EEPROM write corrects in the caller's buffer: the bits it sets,
// then the bits it clears.
struct gorv_nvm_word_fix {
  UINT16 word;
  UINT16 set;
  UINT16 clear;
};
// Corrects, in place, each listed word that falls in the words written
// from offset.
void gorv_apply_nvm_word_fixes(std::span<const gorv_nvm_word_fix> fixes, UINT16 offset,
                               UINT16 words, UINT16* data);
// The caller's words that fixes are about to correct, as they were: a write
// that fails puts them back, so that the caller's buffer shows corrected
// words only where the write went through.
class gorv_nvm_fixed_words {
 public:
  gorv_nvm_fixed_words(std::span<const gorv_nvm_word_fix> fixes, UINT16 offset, UINT16 words,
                       UINT16* data);
  // The write's status, the words put back first when it is not GORV_OK.
  GORV_STATUS settle(GORV_STATUS status) const;

 private:
  struct kept_word {
    UINT16* word;
    UINT16 value;
  };
  static constexpr size_t capacity = 4;
  std::array<kept_word, capacity> kept_{};
  size_t count_ = 0;
};

// The bounds every word access keeps: at least one word, all of them inside
// the NVM; else "nvm parameter(s) out of bounds" under the caller's name.
bool gorv_nvm_in_bounds(const gorv_hw* hw, UINT16 offset, UINT16 words, const CHAR* caller);

// Reads words through EERD; a time-out keeps the words read before it and
// answers -1.
GORV_STATUS gorv_read_nvm_eerd(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// Waits for DONE in EERD (which 0) or EEWR (any other value).
GORV_STATUS gorv_poll_eerd_eewr_done(gorv_hw* hw, int which);
// Asks the device to reload its settings from the NVM.
void gorv_reload_nvm_generic(gorv_hw* hw);

// ---------------------------------------------------------------------------
// The bit-banged EEPROM interface.

// The request/grant handshake: -1 when the interface is never granted.
GORV_STATUS gorv_acquire_nvm_generic(gorv_hw* hw);
void gorv_release_nvm_generic(gorv_hw* hw);
// One clock edge on the caller's copy of EECD.
void gorv_raise_eec_clk(gorv_hw* hw, UINT32* eecd);
void gorv_lower_eec_clk(gorv_hw* hw, UINT32* eecd);
// Sends the low count bits of data, the most significant of them leading.
void gorv_shift_out_eec_bits(gorv_hw* hw, UINT16 data, UINT16 count);
// Receives count bits.
UINT16 gorv_shift_in_eec_bits(gorv_hw* hw, UINT16 count);
// The end of a command, the end of an access.
void gorv_standby_nvm(gorv_hw* hw);
void gorv_stop_nvm(gorv_hw* hw);
// Readies the EEPROM for a command; -1 when an SPI part stays busy.
GORV_STATUS gorv_ready_nvm_eeprom(gorv_hw* hw);
GORV_STATUS gorv_read_nvm_microwire(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
GORV_STATUS gorv_write_nvm_microwire(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
GORV_STATUS gorv_read_nvm_spi(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
GORV_STATUS gorv_write_nvm_spi(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);

// ---------------------------------------------------------------------------
// Part number: words 0x08 and 0x09, or (word 0x08 0xFAFA) the block that
// word 0x09 points to: its length in words (itself counted), then the text
// two characters a word, the earlier in the high byte.

GORV_STATUS gorv_read_pba_num_generic(gorv_hw* hw, UINT32* pba_num);
// The buffer size the string needs, its terminating zero counted.
GORV_STATUS gorv_read_pba_length_generic(gorv_hw* hw, UINT32* pba_num_size);
GORV_STATUS gorv_read_pba_string_generic(gorv_hw* hw, UINT8* pba_num, UINT32 pba_num_size);
// The string block's length in words (0 for the numeric format).
GORV_STATUS gorv_get_pba_block_size(gorv_hw* hw, UINT16* image, UINT32 image_words, UINT16* size);
GORV_STATUS gorv_read_pba_raw(gorv_hw* hw, UINT16* image, UINT32 image_words,
                              UINT16 max_pba_block_size, gorv_pba* pba);
GORV_STATUS gorv_write_pba_raw(gorv_hw* hw, UINT16* image, UINT32 image_words, gorv_pba* pba);

// ---------------------------------------------------------------------------
// Versions and the permanent address.

// The image, option-ROM and OTP versions and the image tracking id by MAC
// type; the record cleared first.
void gorv_get_fw_version(gorv_hw* hw, gorv_fw_version* fw_vers);
// The permanent address from receive address 0 (bytes 0-3 the low register
// from its lowest byte, 4-5 the high one's low half); the current address
// becomes the same. Answers 0.
GORV_STATUS gorv_read_mac_addr_generic(gorv_hw* hw);

// ---------------------------------------------------------------------------
// Protected blocks.

// Derives the size of a block whose size is 0 (an iSCSI or PXE block behind
// its pointer).
GORV_STATUS gorv_get_protected_block_size_generic(gorv_hw* hw, gorv_nvm_protected_block* block,
                                                  UINT16* image, UINT32 image_words);
// Lists the rows of a family table whose kind is in the mask and whose
// pointer is set: with a null array only counts them into *count; with an
// array of *count elements copies them there, their sizes derived.
GORV_STATUS gorv_get_protected_blocks_from_table(gorv_hw* hw, gorv_nvm_protected_block* table,
                                                 UINT16 table_rows,
                                                 gorv_nvm_protected_block* blocks, UINT16* count,
                                                 UINT32 block_type_mask, UINT16* image,
                                                 UINT32 image_words);
// One block into its buffer; the buffer merged into the image or the device
// under the block's mask.
GORV_STATUS gorv_read_protected_block_generic(gorv_hw* hw, gorv_nvm_protected_block* block,
                                              UINT16* image, UINT32 image_words);
GORV_STATUS gorv_write_protected_block_generic(gorv_hw* hw, gorv_nvm_protected_block* block,
                                               UINT16* image, UINT32 image_words);
// Every block of the array, in order, the earliest failure ending the call.
GORV_STATUS gorv_read_protected_blocks_generic(gorv_hw* hw, gorv_nvm_protected_block* blocks,
                                               UINT16 count, UINT16* image, UINT32 image_words);
GORV_STATUS gorv_write_protected_blocks_generic(gorv_hw* hw, gorv_nvm_protected_block* blocks,
                                                UINT16 count, UINT16* image, UINT32 image_words);
