// The chipset-integrated LAN's NVM (jsh4 to vnq_wks): a region of the
// platform's flash holding the image twice, in two banks, reached through
// the chipset's hardware-sequenced flash registers. Writes land in the
// record's 2,048-word shadow RAM; the NVM update commits them by writing
// the checksum, erasing the other bank, copying the image there and moving
// the valid signature to it.
//
// Offsets: a flash byte offset or word offset counts from flash_base_addr
// (bank 0's start); NVM word w of bank b is at flash word offset
// b * flash_bank_size + w. Up to vnq_wkr the flash is read and written in
// bytes and words, on vnq_wks in dwords.
#pragma once

#include "module0/gorv_type.h"

// HSFSTS, the flash status, from bit 0 up.
struct jsh4_hsfsts {
  UINT16 flcdone : 1;    // cycle done
  UINT16 flcerr : 1;     // cycle error
  UINT16 dael : 1;       // access error
  UINT16 berasesz : 2;   // erase block: 256 bytes, 4 KB, 8 KB, 64 KB
  UINT16 flcinprog : 1;  // cycle in progress
  UINT16 reserved1 : 2;
  UINT16 reserved2 : 6;
  UINT16 fldesvalid : 1;  // flash descriptor valid
  UINT16 flockdn : 1;
};
union jsh4_hws_flash_status {
  jsh4_hsfsts hsf_status;
  UINT16 regval;
};
static_assert(sizeof(jsh4_hws_flash_status) == 2);

// HSFCTL, the flash cycle control, from bit 0 up.
struct jsh4_hsflctl {
  UINT16 flcgo : 1;       // start the cycle
  UINT16 flcycle : 2;     // 00b read, 10b write, 11b erase
  UINT16 reserved : 5;
  UINT16 fldbcount : 2;   // data bytes - 1
  UINT16 flockdn : 6;     // left as read
};
union jsh4_hws_flash_ctrl {
  jsh4_hsflctl hsf_ctrl;
  UINT16 regval;
};
static_assert(sizeof(jsh4_hws_flash_ctrl) == 2);

// The polls of one flash cycle, as every caller passes them.
constexpr UINT32 GORV_FLASH_CYCLE_TIMEOUT = 10000000;

// ---------------------------------------------------------------------------
// The NVM table's operations.

// Flash geometry, the shadow RAM cleaned and the operations installed; -3
// when the flash registers are not mapped (up to vnq_wkr).
GORV_STATUS gorv_init_nvm_params_jsh4lan(gorv_hw* hw);
// Lock nothing: they only say that the request is ignored.
GORV_STATUS gorv_acquire_nvm_jsh4lan(gorv_hw* hw);
void gorv_release_nvm_jsh4lan(gorv_hw* hw);
// Words from the shadow RAM where modified, else from the valid bank; -1
// outside the 2,048 words or for 0 words, before any flash access.
GORV_STATUS gorv_read_nvm_jsh4lan(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
GORV_STATUS gorv_read_nvm_wks(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// Into the shadow RAM only.
GORV_STATUS gorv_write_nvm_jsh4lan(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// The checksum word, then the commit into the other bank.
GORV_STATUS gorv_update_nvm_checksum_jsh4lan(gorv_hw* hw);
GORV_STATUS gorv_update_nvm_checksum_wks(gorv_hw* hw);
// Sets and commits the checksum-valid bit when it is clear, then checks the
// checksum. It changes the NVM: callers that must leave it as it is (the
// update tool's enumeration) do not validate.
GORV_STATUS gorv_validate_nvm_checksum_jsh4lan(gorv_hw* hw);
// The LED settings word; 0x1981 when the NVM has none or cannot be read.
GORV_STATUS gorv_valid_led_default_jsh4lan(gorv_hw* hw, UINT16* data);

// ---------------------------------------------------------------------------
// Banks and flash cycles.

// The bank (0 or 1) whose signature is valid; -1 when neither is.
GORV_STATUS gorv_valid_nvm_bank_detect_jsh4lan(gorv_hw* hw, UINT32* bank);
// Readies the controller for a cycle: -1 with an invalid descriptor or a
// cycle that stays in progress.
GORV_STATUS gorv_flash_cycle_init_jsh4lan(gorv_hw* hw);
// Starts the programmed cycle and polls HSFSTS at most timeout + 1 times.
GORV_STATUS gorv_flash_cycle_jsh4lan(gorv_hw* hw, UINT32 timeout);
// One read cycle of 1 or 2 bytes at a flash byte offset.
GORV_STATUS gorv_read_flash_data_jsh4lan(gorv_hw* hw, UINT32 offset, UINT8 size, UINT16* data);
// -1 on vnq_wks.
GORV_STATUS gorv_read_flash_byte_jsh4lan(gorv_hw* hw, UINT32 offset, UINT8* data);
// At a flash word offset.
GORV_STATUS gorv_read_flash_word_jsh4lan(gorv_hw* hw, UINT32 offset, UINT16* data);
// One 4-byte read cycle at a flash byte offset; vnq_wks only.
GORV_STATUS gorv_read_flash_data32_jsh4lan(gorv_hw* hw, UINT32 offset, UINT32* data);
// At a flash word offset.
GORV_STATUS gorv_read_flash_dword_jsh4lan(gorv_hw* hw, UINT32 offset, UINT32* data);
// One write cycle of 1 or 2 bytes at a flash byte offset; -1 on vnq_wks.
GORV_STATUS gorv_write_flash_data_jsh4lan(gorv_hw* hw, UINT32 offset, UINT8 size, UINT16 data);
GORV_STATUS gorv_write_flash_byte_jsh4lan(gorv_hw* hw, UINT32 offset, UINT8 data);
// At a flash word offset.
GORV_STATUS gorv_write_flash_word_jsh4lan(gorv_hw* hw, UINT32 offset, UINT16 word);
// One try, then up to 100 more 100 us apart; -1 when all failed.
GORV_STATUS gorv_retry_write_flash_byte_jsh4lan(gorv_hw* hw, UINT32 offset, UINT8 byte);
// One 4-byte write cycle at a flash byte offset.
GORV_STATUS gorv_write_flash_data32_jsh4lan(gorv_hw* hw, UINT32 offset, UINT32 data);
// At a flash word offset, retried as the byte writer.
GORV_STATUS gorv_retry_write_flash_dword_jsh4lan(gorv_hw* hw, UINT32 offset, UINT32 dword);
// Erases a bank (0, or bank 1 for any other value) whole, in cycles of the
// flash's erase block; -1 before anything is erased when the block is
// larger than the bank or does not divide its start and size.
GORV_STATUS gorv_erase_flash_bank_jsh4lan(gorv_hw* hw, UINT32 bank);
