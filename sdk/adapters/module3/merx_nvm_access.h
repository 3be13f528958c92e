// The 10G family's EEPROM access: by the EEPROM read and write registers and
// by bit-banged SPI, with the hardware semaphores that guard the lines (the
// software/firmware semaphore and SMBI/SWESMBI), and the detection of the SPI
// part's page size.
#pragma once

#include "module3/merx_regs.h"
#include "module3/merx_type.h"

// ---------------------------------------------------------------------------
// SPI EEPROM opcodes.
constexpr UINT8 MERX_EEPROM_READ_OPCODE_SPI = 0x03;
constexpr UINT8 MERX_EEPROM_WRITE_OPCODE_SPI = 0x02;
constexpr UINT8 MERX_EEPROM_WREN_OPCODE_SPI = 0x06;
constexpr UINT8 MERX_EEPROM_RDSR_OPCODE_SPI = 0x05;
// The ninth address bit of an 8-bit-address part, carried in the opcode.
constexpr UINT8 MERX_EEPROM_A8_OPCODE_SPI = 0x08;
constexpr UINT8 MERX_EEPROM_STATUS_RDY_SPI = 0x01;  // set: a write is in progress
// Block protect: 1 the upper quarter of the part, 2 the upper half, 3 all.
constexpr UINT8 MERX_EEPROM_STATUS_BP_SPI = 0x0C;
// Write-protect enable: with the part's protect pin asserted, writes are refused.
constexpr UINT8 MERX_EEPROM_STATUS_WPEN_SPI = 0x80;

// Which register merx_poll_eerd_eewr_done watches.
enum merx_nvm_poll : UINT32 { MERX_NVM_POLL_READ = 0, MERX_NVM_POLL_WRITE = 1 };

// ---------------------------------------------------------------------------
// EEPROM access.

// Learns the EEPROM's type, size and address width from EEC once; 0.
MERX_STATUS merx_init_eeprom_params_generic(merx_hw* hw);

// Through the EEPROM read and write registers. Only the first offset is
// checked against the size: -32 for no words, -1 past the end or on a
// register timeout.
MERX_STATUS merx_read_eerd_generic(merx_hw* hw, UINT16 offset, UINT16* data);
MERX_STATUS merx_read_eerd_buffer_generic(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
MERX_STATUS merx_write_eewr_generic(merx_hw* hw, UINT16 offset, UINT16 data);
MERX_STATUS merx_write_eewr_buffer_generic(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// Polls EERD or EEWR for its done bit: 0, or -1 after 100,000 reads.
MERX_STATUS merx_poll_eerd_eewr_done(merx_hw* hw, merx_nvm_poll which);

// By bit-banged SPI under the semaphores, in chunks of at most 256 words, each
// with its own acquisition: -32 for no words, -1 when the run does not fit the
// EEPROM (before any line is touched), else the transfer's status.
MERX_STATUS merx_read_eeprom_bit_bang_generic(merx_hw* hw, UINT16 offset, UINT16* data);
MERX_STATUS merx_read_eeprom_buffer_bit_bang_generic(merx_hw* hw, UINT16 offset, UINT16 words,
                                                     UINT16* data);
MERX_STATUS merx_write_eeprom_generic(merx_hw* hw, UINT16 offset, UINT16 data);
// A write of more than 128 words while the page size is unknown first detects
// it at offset; a detection failure ends the write with its status.
MERX_STATUS merx_write_eeprom_buffer_bit_bang_generic(merx_hw* hw, UINT16 offset, UINT16 words,
                                                      UINT16* data);

// Learns the SPI page size by writing 128 trial words at offset in bursts
// that end at 128-word boundaries and reading back what the part kept. Only a
// power of two from 1 to 128 that explains every word read back is taken;
// anything else leaves the page size 0 (one word per WRITE command). Words
// the trial changed are restored when the part still answers: all of them
// unless a size was taken, else those below offset, which the caller's write
// does not cover. 0, or the status of a failed read or trial write.
MERX_STATUS merx_detect_eeprom_page_size_generic(merx_hw* hw, UINT16 offset);

// The software/firmware semaphore: 0, or -16 when the resource stays busy (a
// stuck owner is then cleared for the next caller) or SMBI/SWESMBI cannot be
// taken.
MERX_STATUS merx_acquire_swfw_sync(merx_hw* hw, UINT32 mask);
void merx_release_swfw_sync(merx_hw* hw, UINT32 mask);

// The steps of a bit-banged transfer, also used by the generation code.
MERX_STATUS merx_get_eeprom_semaphore(merx_hw* hw);
void merx_release_eeprom_semaphore(merx_hw* hw);
MERX_STATUS merx_acquire_eeprom(merx_hw* hw);
void merx_release_eeprom(merx_hw* hw);
MERX_STATUS merx_ready_eeprom(merx_hw* hw);
void merx_standby_eeprom(merx_hw* hw);
void merx_shift_out_eeprom_bits(merx_hw* hw, UINT16 data, UINT16 count);
UINT16 merx_shift_in_eeprom_bits(merx_hw* hw, UINT16 count);
void merx_raise_eeprom_clk(merx_hw* hw, UINT32* eec);
void merx_lower_eeprom_clk(merx_hw* hw, UINT32* eec);
// One acquisition for the whole run, which the caller has checked.
MERX_STATUS merx_read_eeprom_buffer_bit_bang(merx_hw* hw, UINT16 offset, UINT16 words,
                                             UINT16* data);
MERX_STATUS merx_write_eeprom_buffer_bit_bang(merx_hw* hw, UINT16 offset, UINT16 words,
                                              UINT16* data);
