// The single-port family (t126, t127), built on the multi-port server
// family's set-up: an NVM that is either a shadow RAM in front of a flash
// (read through EERD, written through SRWR, committed with FLUPD) or, on a
// flash-less part, a one-time-programmable memory (OTP) of word records;
// the family's SWSM semaphore with its one forced clear, the SW_FW_SYNC
// pair, the LED default, the configuration-done wait and the flash-less
// parts' PLL workaround.
#pragma once

#include "module0/gorv_type.h"

// A semaphore failure of the chunked reads and writes and of the checksum
// operations: a positive answer, which callers treat as a failure as any
// other that is not 0.
constexpr GORV_STATUS GORV_NVM_SEMAPHORE_FAILED = 13;

// The set-up (these two) is in gorv_server_init.cpp, beside the server
// family's.
void gorv_init_function_pointers_t126(gorv_hw* hw);
// The server family's NVM set-up (its status the answer), then the
// shadow-RAM or the OTP operations by EECD bit 19.
GORV_STATUS gorv_init_nvm_params_t126(gorv_hw* hw);

// EECD bit 19: the part has a flash behind its shadow RAM.
bool gorv_get_flash_presence_t126(gorv_hw* hw);

// The shadow RAM in chunks of 512 words, each under its own hold of the NVM
// semaphore.
GORV_STATUS gorv_read_nvm_srrd_t126(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
GORV_STATUS gorv_write_nvm_srwr_t126(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// Words written through SRWR without the semaphore; -1 out of bounds or when
// a word's write never finishes.
GORV_STATUS gorv_write_nvm_srwr(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
GORV_STATUS gorv_validate_nvm_checksum_t126(gorv_hw* hw);
// Writes word 0x3F and commits the shadow RAM to flash.
GORV_STATUS gorv_update_nvm_checksum_t126(gorv_hw* hw);
GORV_STATUS gorv_update_flash_t126(gorv_hw* hw);
// -1 when FLUDONE does not show within 20,000 reads 5 us apart.
GORV_STATUS gorv_pool_flash_update_done_t126(gorv_hw* hw);

// The OTP as NVM words: the station address, the LED word, the PCI
// identity and four settings with their defaults.
GORV_STATUS gorv_read_invm_t126(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// One OTP word record; GORV_ERR_OTP_WORD_MISSING when the OTP has none.
GORV_STATUS gorv_read_invm_word_t126(gorv_hw* hw, UINT8 address, UINT16* data);
// The OTP's version and image type, found from the OTP's end;
// GORV_ERR_OTP_WORD_MISSING when neither is found.
GORV_STATUS gorv_read_invm_version(gorv_hw* hw, gorv_fw_version* ver);

// The NVM resource (SW_FW_SYNC bit 0).
GORV_STATUS gorv_acquire_nvm_t126(gorv_hw* hw);
void gorv_release_nvm_t126(gorv_hw* hw);
GORV_STATUS gorv_acquire_swfw_sync_t126(gorv_hw* hw, UINT16 mask);
void gorv_release_swfw_sync_t126(gorv_hw* hw, UINT16 mask);
// SWSM; a stuck SMBI is cleared once after set-up (clear_semaphore_once).
GORV_STATUS gorv_get_hw_semaphore_t126(gorv_hw* hw);

// NVM word 4, or the media's default; answers 0.
GORV_STATUS gorv_valid_led_default_t126(gorv_hw* hw, UINT16* data);

// Waits up to 100 ms for the port's manageability configuration; answers 0.
GORV_STATUS gorv_get_cfg_done_t126(gorv_hw* hw);
GORV_STATUS gorv_init_hw_t126(gorv_hw* hw);
// A flash-less part's PLL: up to five rounds of PHY reset and a power-state
// cycle until the PHY shows it configured; -2 when it never does.
GORV_STATUS gorv_pll_workaround_t126(gorv_hw* hw);
