/*
 * Reads and writes words of an adapter's NVM, through the EERD register or by driving the pins of
 * a Microwire or SPI EEPROM in EECD, and builds the checksum, part number, version and
 * protected-block operations on top. The upper operations reach a device through gorv_read_nvm and
 * gorv_write_nvm; some also work on an image held in memory. A bit-banged access checks its
 * bounds, acquires the grant, readies the part, shifts out a command and its data, and releases
 * the grant. These steps share the EECD pin state and the opcode, address and timing values in
 * hw->nvm, which must be set before the first access.
 */
#include "module0/gorv_nvm.h"

#include <algorithm>

#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_t126.h"

namespace {

// The wait before a reload is asked for.
constexpr UINT32 reload_delay_usec = 10;

// The last checksummed word, the checksum itself.
constexpr UINT16 checksum_words = GORV_NVM_CHECKSUM_REG + 1;

// The EERD/EEWR done poll, and the grant's.
constexpr UINT32 rw_done_reads = 100000;
// With 100000 reads this bounds one word's transfer at about half a second.
constexpr gorv_wait rw_done_wait = gorv_usec(5);
// 1000 reads 5 microseconds apart wait about 5 ms for the grant.
constexpr gorv_poll grant_poll = {GORV_EECD, GORV_EECD_GNT, GORV_EECD_GNT,
                                  1000,      gorv_usec(5),  gorv_poll_order::kReadThenWait};

// Microwire: a write cycle's end shows as DO high.
constexpr gorv_poll microwire_write_done = {
    GORV_EECD, GORV_EECD_DO, GORV_EECD_DO, 200, gorv_usec(50), gorv_poll_order::kReadThenWait};

// Opcodes. Microwire's read and write travel in opcode_bits bits, its write
// enable and disable in two bits more (with the address bits' first two).
constexpr UINT16 microwire_read = 0x6;
constexpr UINT16 microwire_write = 0x5;
// Binary 10011: the start bit, opcode 00, then 11 as the first two address bits. Write disable
// differs only in those two, 10000.
constexpr UINT16 microwire_ewen = 0x13;
constexpr UINT16 microwire_ewds = 0x10;
constexpr UINT16 spi_read = 0x03;
constexpr UINT16 spi_write = 0x02;
constexpr UINT16 spi_wren = 0x06;
constexpr UINT16 spi_rdsr = 0x05;
// On a part with 8 address bits the ninth travels in the opcode.
constexpr UINT16 spi_a8 = 0x08;
// Word 128 is byte 256, the first byte that 8 address bits cannot reach.
constexpr UINT16 spi_a8_first_word = 128;
constexpr UINT16 spi_status_busy = 0x01;
// At 5 microseconds between tries this is at least 25 ms of waiting, plus the time to shift each
// status read.
constexpr UINT32 spi_ready_tries = 5000;

// The part number's string format and its numeric form's length.
constexpr UINT32 pba_numeric_length = 11;
// An image must hold the part-number words.
constexpr UINT32 pba_image_words = 10;

// Version words.
constexpr UINT16 option_rom_major_build = 0x83;
constexpr UINT16 option_rom_build_patch = 0x84;

// One NVM word through the table; a failure is named for the caller.
GORV_STATUS read_word(gorv_hw* hw, UINT32 offset, UINT16* word, const CHAR* caller) {
  // The cast keeps 16 bits, so a caller's sum of pointer and index wraps to word 0 past 0xFFFF.
  const GORV_STATUS status = gorv_read_nvm(hw, static_cast<UINT16>(offset), 1, word);
  if (status != GORV_OK) gorv_debug("%s: NVM Read Error\n", caller);
  return status;
}

// The 16-bit sum of words 0 to count - 1.
GORV_STATUS sum_words(gorv_hw* hw, UINT16 count, UINT16* sum) {
  *sum = 0;
  for (UINT16 i = 0; i < count; ++i) {
    UINT16 word = 0;
    // A failed read leaves a partial sum behind, so callers must test the status before they use
    // it.
    const GORV_STATUS status = gorv_read_nvm(hw, i, 1, &word);
    if (status != GORV_OK) return status;
    *sum = static_cast<UINT16>(*sum + word);
  }
  return GORV_OK;
}

void write_eecd(gorv_hw* hw, UINT32 eecd) { gorv_write_reg(hw, GORV_EECD, eecd); }

// Writes the copy, flushes and waits the half clock period.
void write_eecd_and_wait(gorv_hw* hw, UINT32 eecd) {
  write_eecd(hw, eecd);
  // The flush pushes the posted write out to the device first; without it the delay could run out
  // before the pin has changed.
  gorv_write_flush(hw);
  gorv_usec_delay(hw->nvm.delay_usec);
}

// A part of neither type fails both tests, and the standby, stop and ready steps then leave its
// pins alone.
bool is_spi(const gorv_hw* hw) { return hw->nvm.type == gorv_nvm_eeprom_spi; }
bool is_microwire(const gorv_hw* hw) { return hw->nvm.type == gorv_nvm_eeprom_microwire; }

// 0x1234 becomes 0x3412. The shift is done in int, and the cast drops the bits above 16.
UINT16 swap_bytes(UINT16 word) { return static_cast<UINT16>(word >> 8 | word << 8); }

// Microwire's write enable or disable: the opcode in two bits more than the
// others, then zeros for the rest of the address.
void microwire_enable_command(gorv_hw* hw, UINT16 opcode) {
  // The two extra opcode bits are taken off the address below, so the command is as long as a
  // read's opcode and address together.
  gorv_shift_out_eec_bits(hw, opcode, static_cast<UINT16>(hw->nvm.opcode_bits + 2));
  gorv_shift_out_eec_bits(hw, 0, static_cast<UINT16>(hw->nvm.address_bits - 2));
}

// The SPI opcode for a word address: the ninth address bit of a part with
// 8 address bits travels in it.
UINT16 spi_opcode(const gorv_hw* hw, UINT16 opcode, UINT32 word) {
  // Word 130 is byte 260, 0x104: the address bits carry 0x04 and the read opcode 0x03 becomes
  // 0x0B. A part with 16 address bits sends the whole address and keeps the plain opcode.
  return hw->nvm.address_bits == 8 && word >= spi_a8_first_word ? opcode | spi_a8 : opcode;
}

// The two part-number words, from the image or the device.
GORV_STATUS read_pba_words(gorv_hw* hw, const UINT16* image, UINT16 words[2], const CHAR* caller) {
  // The image is indexed without a check here, so a caller that passes one must first have
  // compared its size with pba_image_words.
  if (image != nullptr) {
    words[0] = image[GORV_NVM_PBA_OFFSET_0];
    words[1] = image[GORV_NVM_PBA_OFFSET_1];
    return GORV_OK;
  }
  GORV_STATUS status = read_word(hw, GORV_NVM_PBA_OFFSET_0, &words[0], caller);
  if (status == GORV_OK) status = read_word(hw, GORV_NVM_PBA_OFFSET_1, &words[1], caller);
  return status;
}

// The string block's length word, 0 and 0xFFFF refused.
GORV_STATUS read_pba_block_length(gorv_hw* hw, UINT16 pointer, UINT16* length, const CHAR* caller) {
  const GORV_STATUS status = read_word(hw, pointer, length, caller);
  if (status != GORV_OK) return status;
  // An erased part reads as 0xFFFF. A length of 0 has to stop here too, because the callers
  // compute 2 * length - 1 in unsigned arithmetic, which would wrap to a huge size.
  if (*length == 0 || *length == 0xFFFF) {
    gorv_debug("%s: NVM PBA number section invalid length\n", caller);
    return GORV_ERR_PBA_SECTION;
  }
  return GORV_OK;
}

// The argument must lie in 0 to 15; both callers mask it with 0xF.
CHAR hex_digit(UINT32 nibble) {
  return static_cast<CHAR>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
}

// The numeric part number as text: its first six digits, "-0", its last
// two (123456-078 for words 0x1234, 0x5678).
void write_numeric_pba(const UINT16 words[2], UINT8* text) {
  // Widening before the shift keeps the top bit out of a signed int. The text takes
  // pba_numeric_length bytes, ten characters and the terminator, and the caller must have checked
  // that they fit.
  const UINT32 number = UINT32{words[0]} << 16 | words[1];
  size_t at = 0;
  // Shifts 28, 24, 20, 16, 12 and 8 give the six leading digits; the last two digits come from
  // shifts 4 and 0.
  for (int shift = 28; shift >= 8; shift -= 4)
    text[at++] = static_cast<UINT8>(hex_digit(number >> shift & 0xF));
  text[at++] = '-';
  text[at++] = '0';
  for (int shift = 4; shift >= 0; shift -= 4)
    text[at++] = static_cast<UINT8>(hex_digit(number >> shift & 0xF));
  text[at] = 0;
}

// Word 0x05's image version with its minor number in decimal: the two
// hexadecimal digits read as decimal ones.
void read_decimal_image_version(gorv_hw* hw, gorv_fw_version* fw) {
  // The status is not passed on; starting from 0 means a read that stores nothing decodes as
  // version 0.0.
  UINT16 version = 0;
  gorv_read_nvm(hw, GORV_NVM_IMAGE_VERSION, 1, &version);
  fw->eep_major = version >> 12;
  // The minor number sits in bits 11 to 4 when bits 11 to 8 are not all zero, otherwise in the low
  // byte. 0x1630 gives 0x63, and 0x1005 gives 0x05.
  const UINT16 byte = (version & 0x0F00) != 0 ? (version >> 4 & 0xFF) : (version & 0xFF);
  // 0x63 becomes 6 * 10 + 3 = 63.
  fw->eep_minor = static_cast<UINT16>(((byte >> 4) * 10 + (byte & 0xF)) & 0xFF);
}

void read_option_rom_version(gorv_hw* hw, gorv_fw_version* fw) {
  UINT16 pointer = 0;
  gorv_read_nvm(hw, GORV_NVM_COMB_VER_PTR, 1, &pointer);
  // Either value means there is no block to follow. The early return leaves or_valid as the caller
  // cleared it, so the or_ fields count only when it is set.
  if (pointer == 0 || pointer == 0xFFFF) return;
  UINT16 major_build = 0;
  UINT16 build_patch = 0;
  gorv_read_nvm(hw, static_cast<UINT16>(pointer + option_rom_major_build), 1, &major_build);
  gorv_read_nvm(hw, static_cast<UINT16>(pointer + option_rom_build_patch), 1, &build_patch);
  // One blank word discards both, so a half-filled version is not reported.
  for (const UINT16 word : {major_build, build_patch})
    if (word == 0 || word == 0xFFFF) return;
  fw->or_valid = true;
  fw->or_major = major_build >> 8;
  // The build number straddles the two words: 0x0102 and 0x0304 give major 1, build 0x0203 and
  // patch 4.
  fw->or_build = static_cast<UINT16>((major_build & 0xFF) << 8 | build_patch >> 8);
  fw->or_patch = build_patch & 0xFF;
}

// A bit-banged access: the bounds, the NVM table's acquire, the EEPROM
// readied, then the access itself; the release follows on every path that
// acquired.
template <typename Access>
GORV_STATUS with_ready_eeprom(gorv_hw* hw, UINT16 offset, UINT16 words, const CHAR* caller,
                              Access access) {
  // Bounds come before the grant, so a bad request touches no pin.
  if (!gorv_nvm_in_bounds(hw, offset, words, caller)) return GORV_ERR_NVM;
  // The guard lives until the function returns, so the access runs with the grant held and needs
  // no release of its own on its error paths.
  const gorv_semaphore_guard grant(hw, hw->nvm.ops.acquire, hw->nvm.ops.release);
  if (grant.status() != GORV_OK) return grant.status();
  const GORV_STATUS status = gorv_ready_nvm_eeprom(hw);
  return status != GORV_OK ? status : access();
}

// ---------------------------------------------------------------------------
// Protected blocks: words of the image, or of the device through the table.

// A word at address of the image (GORV_ERR_BAD_ARGUMENT outside it) or of
// the device.
GORV_STATUS read_image_or_device(gorv_hw* hw, const UINT16* image, UINT32 image_words,
                                 UINT32 address, UINT16* word) {
  // On the device the address is cut to 16 bits, while in an image the full 32-bit address is
  // compared with its size.
  if (image == nullptr) return gorv_read_nvm(hw, static_cast<UINT16>(address), 1, word);
  if (address >= image_words) return GORV_ERR_BAD_ARGUMENT;
  *word = image[address];
  return GORV_OK;
}

// Where a block starts: its word address, or for a pointer block the
// pointer's value plus the block's offset (a 16-bit sum); *pointer receives
// the pointer's value.
GORV_STATUS block_start(gorv_hw* hw, const gorv_nvm_protected_block* block, const UINT16* image,
                        UINT32 image_words, UINT16* pointer, UINT32* start) {
  *start = block->word_address;
  // A block without a pointer leaves *pointer untouched, so callers set it beforehand.
  if (!block->pointer) return GORV_OK;
  const GORV_STATUS status =
      read_image_or_device(hw, image, image_words, block->word_address, pointer);
  // Pointer 0x0100 with offset 2 starts at 0x0102. An unset pointer of 0xFFFF would wrap to
  // 0x0001, so a caller that writes has to look at *pointer as well as *start.
  if (status == GORV_OK) *start = static_cast<UINT16>(*pointer + block->pointed_word_offset);
  return status;
}

// The end may equal the image size: start 60 and size 4 fit an image of 64 words.
bool fits_image(UINT32 start, UINT32 size, UINT32 image_words) {
  return start + size <= image_words;
}

using block_operation = GORV_STATUS (*)(gorv_hw*, gorv_nvm_protected_block*, UINT16*, UINT32);

// Runs the operation on every block in order; every block must have its
// buffer before any is touched.
GORV_STATUS for_each_block(gorv_hw* hw, gorv_nvm_protected_block* blocks, UINT16 count,
                           UINT16* image, UINT32 image_words, block_operation operation) {
  // A null array is refused even when count is 0, whereas a valid array with count 0 succeeds
  // without doing anything.
  if (blocks == nullptr) return GORV_ERR_BAD_ARGUMENT;
  if (std::any_of(blocks, blocks + count,
                  [](const gorv_nvm_protected_block& block) { return block.buffer == nullptr; }))
    return GORV_ERR_BAD_ARGUMENT;
  for (UINT16 i = 0; i < count; ++i) {
    // The first failure ends the run; blocks handled before it stay read or written.
    const GORV_STATUS status = operation(hw, &blocks[i], image, image_words);
    if (status != GORV_OK) return status;
  }
  return GORV_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Checksum.

GORV_STATUS gorv_validate_nvm_checksum_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 sum = 0;
  // The sum includes the checksum word, which the update chooses so that the 16-bit total comes to
  // GORV_NVM_SUM.
  const GORV_STATUS status = sum_words(hw, checksum_words, &sum);
  if (status != GORV_OK) {
    gorv_debug("%s: NVM Read Error\n", __func__);
    return status;
  }
  if (sum != GORV_NVM_SUM) {
    gorv_debug("%s: NVM Checksum Invalid\n", __func__);
    return GORV_ERR_NVM;
  }
  return GORV_OK;
}

GORV_STATUS gorv_update_nvm_checksum_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 sum = 0;
  // The count stops just before the checksum word, so its old value does not enter the new one.
  GORV_STATUS status = sum_words(hw, GORV_NVM_CHECKSUM_REG, &sum);
  if (status != GORV_OK) {
    gorv_debug("%s: NVM Read Error while updating checksum.\n", __func__);
    return status;
  }
  // The subtraction may go below zero; the cast wraps it modulo 65536, just as the validating sum
  // wraps, so the two still agree.
  UINT16 checksum = static_cast<UINT16>(GORV_NVM_SUM - sum);
  status = gorv_write_nvm(hw, GORV_NVM_CHECKSUM_REG, 1, &checksum);
  if (status != GORV_OK) gorv_debug("%s: NVM Write Error while updating checksum.\n", __func__);
  return status;
}

bool gorv_nvm_in_bounds(const gorv_hw* hw, UINT16 offset, UINT16 words, const CHAR* caller) {
  // Testing the offset first keeps the subtraction positive, and subtracting avoids a sum of
  // offset and words that could pass the end. With 64 words, offset 60 takes 4 words but not 5. A
  // request for no words is refused.
  if (offset < hw->nvm.word_size && words != 0 && words <= hw->nvm.word_size - offset) return true;
  gorv_debug("%s: nvm parameter(s) out of bounds\n", caller);
  return false;
}

// ---------------------------------------------------------------------------
// Register access.

GORV_STATUS gorv_read_nvm_eerd(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  gorv_trace_entry(__func__);
  // This path takes no grant itself. Each word is a transaction of its own, and words read before
  // a failure stay in data.
  if (!gorv_nvm_in_bounds(hw, offset, words, __func__)) return GORV_ERR_NVM;
  for (UINT32 i = 0; i < words; ++i) {
    // Writing the address together with the start bit launches the read; the same register then
    // reports done and holds the data.
    gorv_write_reg(hw, GORV_EERD, (offset + i) << GORV_NVM_RW_ADDR_SHIFT | GORV_NVM_RW_REG_START);
    const GORV_STATUS status = gorv_poll_eerd_eewr_done(hw, 0);
    if (status != GORV_OK) {
      gorv_debug("%s: NVM read error: %d\n", __func__, status);
      return status;
    }
    data[i] = static_cast<UINT16>(gorv_read_reg(hw, GORV_EERD) >> GORV_NVM_RW_REG_DATA_SHIFT);
  }
  return GORV_OK;
}

// An explicit override wins over the hardware; with other override values the address-bits flag in
// EECD decides.
gorv_spi_geometry gorv_spi_geometry_of(gorv_nvm_override nvm_override, UINT32 eecd) {
  constexpr gorv_spi_geometry small = {8, 8};
  constexpr gorv_spi_geometry large = {32, 16};
  if (nvm_override == gorv_nvm_override_spi_small) return small;
  if (nvm_override == gorv_nvm_override_spi_large) return large;
  return (eecd & GORV_EECD_ADDR_BITS) != 0 ? large : small;
}

void gorv_apply_nvm_word_fixes(std::span<const gorv_nvm_word_fix> fixes, UINT16 offset,
                               UINT16 words, UINT16* data) {
  for (const gorv_nvm_word_fix& fix : fixes) {
    // The first test keeps the difference from going negative, and the second drops fixes past the
    // end. data[0] stands for word offset, not for word 0.
    if (fix.word < offset || fix.word - offset >= words) continue;
    UINT16& word = data[fix.word - offset];
    // Clear is applied last and wins over set: 0x00F0 with set 0x000F and clear 0x00C0 becomes
    // 0x003F.
    word = static_cast<UINT16>((word | fix.set) & ~fix.clear);
  }
}

// Saves the current values of the words that the fixes would touch, so it must be built before
// they are changed. It keeps pointers into data, which has to outlive it. A null data keeps
// nothing.
gorv_nvm_fixed_words::gorv_nvm_fixed_words(std::span<const gorv_nvm_word_fix> fixes,
                                           UINT16 offset, UINT16 words, UINT16* data) {
  if (data == nullptr) return;
  for (const gorv_nvm_word_fix& fix : fixes) {
    if (fix.word < offset || fix.word - offset >= words || count_ == capacity) continue;
    UINT16* word = &data[fix.word - offset];
    // Two fixes for one word save the same value twice, since nothing changes in between;
    // restoring both is harmless.
    kept_[count_++] = {word, *word};
  }
}

// On failure puts the saved values back, on success leaves the changed ones. It hands the status
// through, so a caller can return the result directly.
GORV_STATUS gorv_nvm_fixed_words::settle(GORV_STATUS status) const {
  if (status != GORV_OK)
    for (size_t i = 0; i < count_; ++i) *kept_[i].word = kept_[i].value;
  return status;
}

// Zero for which selects the read register; other values select the write register. Running out of
// reads is the only failure it reports.
GORV_STATUS gorv_poll_eerd_eewr_done(gorv_hw* hw, int which) {
  gorv_trace_entry(__func__);
  const gorv_poll done = {which == 0 ? GORV_EERD : GORV_EEWR,
                          GORV_NVM_RW_REG_DONE,
                          GORV_NVM_RW_REG_DONE,
                          rw_done_reads,
                          rw_done_wait,
                          gorv_poll_order::kReadThenWait};
  return gorv_poll_reg(hw, done) ? GORV_OK : GORV_ERR_NVM;
}

void gorv_reload_nvm_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_usec_delay(reload_delay_usec);
  // Setting the bit asks for the reload and the flush sends the request out; the function does not
  // wait for the reload to end.
  gorv_set_bits(hw, GORV_CTRL_EXT, GORV_CTRL_EXT_EE_RST);
  gorv_write_flush(hw);
}

// ---------------------------------------------------------------------------
// The bit-banged EEPROM interface.

GORV_STATUS gorv_acquire_nvm_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The request bit must be up before polling, because the grant is the answer to it.
  gorv_set_bits(hw, GORV_EECD, GORV_EECD_REQ);
  UINT32 eecd = 0;
  if (gorv_poll_reg(hw, grant_poll, &eecd)) return GORV_OK;
  // Withdraws the request so that it does not stay pending after the caller has given up. It is
  // built from the value the poll left in eecd.
  write_eecd(hw, eecd & ~GORV_EECD_REQ);
  gorv_debug("%s: Could not acquire NVM grant\n", __func__);
  return GORV_ERR_NVM;
}

void gorv_release_nvm_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The part is deselected while the grant is still held; once the request is dropped the pins are
  // no longer ours to drive.
  gorv_stop_nvm(hw);
  gorv_clear_bits(hw, GORV_EECD, GORV_EECD_REQ);
}

// Changes the caller's copy as well as the register, so the next edge or data bit builds on the
// current pin state. Lowering the clock works the same way.
void gorv_raise_eec_clk(gorv_hw* hw, UINT32* eecd) {
  *eecd |= GORV_EECD_SK;
  write_eecd_and_wait(hw, *eecd);
}

void gorv_lower_eec_clk(gorv_hw* hw, UINT32* eecd) {
  *eecd &= ~GORV_EECD_SK;
  write_eecd_and_wait(hw, *eecd);
}

// Sends the low count bits of data, the highest first: 0x6 with count 3 goes out as 1, 1, 0. The
// clock is left low. A count of 0 clocks nothing.
void gorv_shift_out_eec_bits(gorv_hw* hw, UINT16 data, UINT16 count) {
  UINT32 eecd = gorv_read_reg(hw, GORV_EECD);
  eecd = is_spi(hw) ? eecd | GORV_EECD_DO : eecd & ~GORV_EECD_DO;
  for (UINT32 bit = count; bit-- > 0;) {
    eecd = (data >> bit & 1) != 0 ? eecd | GORV_EECD_DI : eecd & ~GORV_EECD_DI;
    // The data bit is out for half a clock period before the rising edge, on which the part
    // samples it.
    write_eecd_and_wait(hw, eecd);
    gorv_raise_eec_clk(hw, &eecd);
    gorv_lower_eec_clk(hw, &eecd);
  }
  // Leaves the data line low after the last bit; the next pin write that waits also flushes this
  // one.
  write_eecd(hw, eecd & ~GORV_EECD_DI);
}

// Reads count bits, the first one received ending up highest. With a count of 8 the upper half of
// the result is zero; past 16 the earliest bits would be shifted out.
UINT16 gorv_shift_in_eec_bits(gorv_hw* hw, UINT16 count) {
  UINT32 eecd = gorv_read_reg(hw, GORV_EECD) & ~(GORV_EECD_DO | GORV_EECD_DI);
  UINT16 data = 0;
  for (UINT32 i = 0; i < count; ++i) {
    data = static_cast<UINT16>(data << 1);
    gorv_raise_eec_clk(hw, &eecd);
    // The register is read again while the clock is high to sample the part's output. The copy
    // then already holds the raised clock bit, which the next call clears.
    eecd = gorv_read_reg(hw, GORV_EECD) & ~GORV_EECD_DI;
    if ((eecd & GORV_EECD_DO) != 0) data |= 1;
    gorv_lower_eec_clk(hw, &eecd);
  }
  return data;
}

// Ends the current command by deselecting the part and then selects it again, so the next bits
// shifted out are taken as a new opcode.
void gorv_standby_nvm(gorv_hw* hw) {
  UINT32 eecd = gorv_read_reg(hw, GORV_EECD);
  if (is_microwire(hw)) {
    // Microwire's select is active high: it drops here, the clock goes up, select returns, and the
    // clock ends low, ready for the next command.
    eecd &= ~(GORV_EECD_CS | GORV_EECD_SK);
    write_eecd_and_wait(hw, eecd);
    gorv_raise_eec_clk(hw, &eecd);
    eecd |= GORV_EECD_CS;
    write_eecd_and_wait(hw, eecd);
    gorv_lower_eec_clk(hw, &eecd);
  } else if (is_spi(hw)) {
    // SPI's select is active low, so setting the bit deselects the part and clearing it selects
    // the part again.
    write_eecd_and_wait(hw, eecd | GORV_EECD_CS);
    write_eecd_and_wait(hw, eecd & ~GORV_EECD_CS);
  }
}

void gorv_stop_nvm(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT32 eecd = gorv_read_reg(hw, GORV_EECD);
  if (is_spi(hw)) {
    // Raising select ends the command; on a write this is also what starts the part's internal
    // write cycle. The clock helper below writes both pins at once.
    eecd |= GORV_EECD_CS;
    gorv_lower_eec_clk(hw, &eecd);
  } else if (is_microwire(hw)) {
    // Microwire is deselected by a low select, followed by one full clock with the part no longer
    // listening.
    eecd &= ~(GORV_EECD_CS | GORV_EECD_DI);
    write_eecd(hw, eecd);
    gorv_raise_eec_clk(hw, &eecd);
    gorv_lower_eec_clk(hw, &eecd);
  }
}

GORV_STATUS gorv_ready_nvm_eeprom(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT32 eecd = gorv_read_reg(hw, GORV_EECD);
  if (is_microwire(hw)) {
    // Clock and data go low before select rises in a separate write, so the part does not see a
    // stray edge as it becomes selected.
    eecd &= ~(GORV_EECD_SK | GORV_EECD_DI);
    write_eecd(hw, eecd);
    write_eecd(hw, eecd | GORV_EECD_CS);
    return GORV_OK;
  }
  // A part of another type needs no preparation and counts as ready.
  if (!is_spi(hw)) return GORV_OK;
  // Selects the part with the clock low; the flush and the 1 microsecond wait let that settle
  // before the first opcode.
  write_eecd(hw, eecd & ~(GORV_EECD_CS | GORV_EECD_SK));
  gorv_write_flush(hw);
  gorv_usec_delay(1);
  // The status register read through RDSR, the part put on standby between
  // two reads; a card that is gone shifts in all ones.
  UINT32 reads = 0;
  const auto status = [&] {
    // The first read follows the selection above directly; later ones need a standby to end the
    // previous status command.
    if (reads++ > 0) gorv_standby_nvm(hw);
    gorv_shift_out_eec_bits(hw, spi_rdsr, hw->nvm.opcode_bits);
    return static_cast<UINT8>(gorv_shift_in_eec_bits(hw, 8));
  };
  // The busy bit stays set while an earlier write is in progress, so this also waits for that
  // write. All ones has it set too, so a card that is gone runs through the tries and fails.
  if (gorv_poll_until(hw, {spi_ready_tries, gorv_usec(5), gorv_poll_order::kReadThenWait}, status,
                      [](UINT8 value) { return (value & spi_status_busy) == 0; }))
    return GORV_OK;
  gorv_standby_nvm(hw);
  gorv_debug("%s: SPI NVM Status error\n", __func__);
  return GORV_ERR_NVM;
}

GORV_STATUS gorv_read_nvm_microwire(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  gorv_trace_entry(__func__);
  return with_ready_eeprom(hw, offset, words, __func__, [&] {
    // Each word takes a whole command of opcode, address and 16 data bits; the standby closes it
    // before the next opcode.
    for (UINT32 i = 0; i < words; ++i) {
      gorv_shift_out_eec_bits(hw, microwire_read, hw->nvm.opcode_bits);
      gorv_shift_out_eec_bits(hw, static_cast<UINT16>(offset + i), hw->nvm.address_bits);
      data[i] = gorv_shift_in_eec_bits(hw, 16);
      gorv_standby_nvm(hw);
    }
    return GORV_OK;
  });
}

GORV_STATUS gorv_write_nvm_microwire(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  gorv_trace_entry(__func__);
  // Inside the lambda __func__ would name its call operator, so the outer name is kept for the
  // messages.
  const CHAR* function = __func__;
  return with_ready_eeprom(hw, offset, words, function, [&] {
    // The part ignores writes until this command has enabled them; the standby completes it.
    microwire_enable_command(hw, microwire_ewen);
    gorv_standby_nvm(hw);
    for (UINT32 i = 0; i < words; ++i) {
      gorv_shift_out_eec_bits(hw, microwire_write, hw->nvm.opcode_bits);
      gorv_shift_out_eec_bits(hw, static_cast<UINT16>(offset + i), hw->nvm.address_bits);
      gorv_shift_out_eec_bits(hw, data[i], 16);
      // Dropping select starts the part's own write cycle, and with select back up its output line
      // shows whether the cycle is over.
      gorv_standby_nvm(hw);
      // 200 reads 50 microseconds apart allow about 10 ms for one word. Words written before a
      // timeout remain in the part.
      if (!gorv_poll_reg(hw, microwire_write_done)) {
        gorv_debug("%s: NVM Write did not complete\n", function);
        return GORV_ERR_NVM;
      }
      gorv_standby_nvm(hw);
    }
    // Disabling writes again keeps later stray pin activity from changing the contents.
    microwire_enable_command(hw, microwire_ewds);
    return GORV_OK;
  });
}

GORV_STATUS gorv_read_nvm_spi(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  gorv_trace_entry(__func__);
  return with_ready_eeprom(hw, offset, words, __func__, [&] {
    // Ends the status read left open by the ready step; otherwise the read opcode would fall into
    // that command.
    gorv_standby_nvm(hw);
    gorv_shift_out_eec_bits(hw, spi_opcode(hw, spi_read, offset), hw->nvm.opcode_bits);
    // The part is addressed in bytes, so word 5 is byte 10. An address bit beyond address_bits is
    // not shifted out here; the opcode carries it.
    gorv_shift_out_eec_bits(hw, static_cast<UINT16>(offset * 2), hw->nvm.address_bits);
    // One command streams all the words, as the part advances its address by itself. The low byte
    // comes first: bytes 0x34 and 0x12 shift in as 0x3412 and are swapped to 0x1234.
    for (UINT32 i = 0; i < words; ++i) data[i] = swap_bytes(gorv_shift_in_eec_bits(hw, 16));
    return GORV_OK;
  });
}

// Writes one page per pass, because an SPI part wraps within a page instead of going on to the
// next. With 32-byte pages, offset 14 and 4 words, the first pass writes words 14 and 15 and the
// second 16 and 17. A failure leaves the earlier pages written.
GORV_STATUS gorv_write_nvm_spi(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  gorv_trace_entry(__func__);
  if (!gorv_nvm_in_bounds(hw, offset, words, __func__)) return GORV_ERR_NVM;
  UINT32 written = 0;
  while (written < words) {
    // The guard belongs to the pass, so the grant is given back between pages and must be won
    // again.
    const gorv_semaphore_guard grant(hw, hw->nvm.ops.acquire, hw->nvm.ops.release);
    if (grant.status() != GORV_OK) return grant.status();
    // Also waits until the part has finished the page written by the previous pass.
    const GORV_STATUS status = gorv_ready_nvm_eeprom(hw);
    if (status != GORV_OK) return status;
    gorv_standby_nvm(hw);
    // The part drops its write enable after each write cycle, so this is sent on every pass. It
    // takes effect only when select rises, hence the standby after it.
    gorv_shift_out_eec_bits(hw, spi_wren, hw->nvm.opcode_bits);
    gorv_standby_nvm(hw);
    const UINT32 word = offset + written;
    gorv_shift_out_eec_bits(hw, spi_opcode(hw, spi_write, word), hw->nvm.opcode_bits);
    gorv_shift_out_eec_bits(hw, static_cast<UINT16>(word * 2), hw->nvm.address_bits);
    // Words until all are written or the next one starts a page. A page
    // size of 0 would never end a page: the run then goes as one command.
    bool page_end = false;
    while (written < words && !page_end) {
      gorv_shift_out_eec_bits(hw, swap_bytes(data[written]), 16);
      ++written;
      // Counts from the start of the part, not of the request: words 14 and 15 bring the byte
      // position to 32, a multiple of the page size.
      page_end = hw->nvm.page_size != 0 && (offset + written) * 2 % hw->nvm.page_size == 0;
    }
    // Deselecting starts the write of a full page. A run that ends inside a page is closed by the
    // stop in the release.
    if (page_end) gorv_standby_nvm(hw);
    // The delay runs with the grant still held, as the guard is destroyed only at the end of the
    // pass.
    gorv_msec_delay(hw->nvm.semaphore_delay);
  }
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Part number.

GORV_STATUS gorv_read_pba_num_generic(gorv_hw* hw, UINT32* pba_num) {
  gorv_trace_entry(__func__);
  UINT16 words[2] = {};
  GORV_STATUS status = read_word(hw, GORV_NVM_PBA_OFFSET_0, &words[0], __func__);
  if (status != GORV_OK) return status;
  // The guard value marks a part number stored as a string, for which the second word is a
  // pointer; the two words then do not form a number.
  if (words[0] == GORV_NVM_PBA_PTR_GUARD) {
    gorv_debug("%s: NVM Not Supported\n", __func__);
    return GORV_ERR_NVM_NOT_SUPPORTED;
  }
  status = read_word(hw, GORV_NVM_PBA_OFFSET_1, &words[1], __func__);
  if (status != GORV_OK) return status;
  *pba_num = UINT32{words[0]} << 16 | words[1];
  return GORV_OK;
}

GORV_STATUS gorv_read_pba_length_generic(gorv_hw* hw, UINT32* pba_num_size) {
  gorv_trace_entry(__func__);
  if (pba_num_size == nullptr) {
    gorv_debug("%s: PBA buffer size was null\n", __func__);
    return GORV_ERR_BAD_ARGUMENT;
  }
  UINT16 words[2] = {};
  GORV_STATUS status = read_pba_words(hw, nullptr, words, __func__);
  if (status != GORV_OK) return status;
  // The numeric form has a fixed length, which includes its terminator.
  if (words[0] != GORV_NVM_PBA_PTR_GUARD) {
    *pba_num_size = pba_numeric_length;
    return GORV_OK;
  }
  UINT16 length = 0;
  status = read_pba_block_length(hw, words[1], &length, __func__);
  // The length word counts itself, so length - 1 words of two characters follow, plus a
  // terminator. A length of 6 gives 5 words and 11 bytes.
  if (status == GORV_OK) *pba_num_size = 2u * length - 1;
  return status;
}

GORV_STATUS gorv_read_pba_string_generic(gorv_hw* hw, UINT8* pba_num, UINT32 pba_num_size) {
  gorv_trace_entry(__func__);
  // For the types after gorv_t125 this requires flash, before anything is read or the buffer is
  // looked at.
  if (hw->mac.type > gorv_t125 && !gorv_get_flash_presence_t126(hw)) {
    gorv_debug("%s: Flashless no PBA string\n", __func__);
    return GORV_ERR_PBA_SECTION;
  }
  if (pba_num == nullptr) {
    gorv_debug("%s: PBA string buffer was null\n", __func__);
    return GORV_ERR_BAD_ARGUMENT;
  }
  UINT16 words[2] = {};
  GORV_STATUS status = read_pba_words(hw, nullptr, words, __func__);
  if (status != GORV_OK) return status;
  if (words[0] != GORV_NVM_PBA_PTR_GUARD) {
    gorv_debug("%s: NVM PBA number is not stored as string\n", __func__);
    if (pba_num_size < pba_numeric_length) {
      gorv_debug("%s: PBA string buffer too small\n", __func__);
      return GORV_ERR_NO_SPACE;
    }
    write_numeric_pba(words, pba_num);
    return GORV_OK;
  }
  UINT16 length = 0;
  status = read_pba_block_length(hw, words[1], &length, __func__);
  if (status != GORV_OK) return status;
  // The same size that gorv_read_pba_length_generic reports, so a buffer allocated from its answer
  // is large enough.
  if (pba_num_size < 2u * length - 1) {
    gorv_debug("%s: PBA string buffer too small\n", __func__);
    return GORV_ERR_NO_SPACE;
  }
  // A length of 1 means a block with no characters; the loop is skipped and only the terminator is
  // written.
  for (UINT32 k = 0; k + 1 < length; ++k) {
    UINT16 word = 0;
    // The added 1 steps over the length word.
    status = read_word(hw, words[1] + 1 + k, &word, __func__);
    if (status != GORV_OK) return status;
    // The earlier character is in the high byte of each word.
    pba_num[2 * k] = static_cast<UINT8>(word >> 8);
    pba_num[2 * k + 1] = static_cast<UINT8>(word);
  }
  // With a length of 6 the terminator goes to index 10, the last of the 11 bytes checked for
  // above.
  pba_num[2 * (length - 1)] = 0;
  return GORV_OK;
}

// Gives the size in words with the length word included. A numeric part number has no block and
// yields 0 with success, so callers must accept 0.
GORV_STATUS gorv_get_pba_block_size(gorv_hw* hw, UINT16* image, UINT32 image_words, UINT16* size) {
  gorv_trace_entry(__func__);
  if (size == nullptr || (image != nullptr && image_words < pba_image_words)) return GORV_ERR_PARAM;
  UINT16 words[2] = {};
  GORV_STATUS status = read_pba_words(hw, image, words, __func__);
  if (status != GORV_OK) return status;
  if (words[0] != GORV_NVM_PBA_PTR_GUARD) {
    *size = 0;
    return GORV_OK;
  }
  UINT16 length = 0;
  if (image == nullptr) {
    status = gorv_read_nvm(hw, words[1], 1, &length);
    if (status != GORV_OK) return status;
  } else {
    // The pointer comes from the image itself, so it is checked before it is used as an index.
    if (words[1] >= image_words) return GORV_ERR_PARAM;
    length = image[words[1]];
  }
  if (length == 0 || length == 0xFFFF) return GORV_ERR_PBA_SECTION;
  *size = length;
  return GORV_OK;
}

GORV_STATUS gorv_read_pba_raw(gorv_hw* hw, UINT16* image, UINT32 image_words,
                              UINT16 max_pba_block_size, gorv_pba* pba) {
  gorv_trace_entry(__func__);
  if (pba == nullptr || (image != nullptr && image_words < pba_image_words)) return GORV_ERR_PARAM;
  GORV_STATUS status = read_pba_words(hw, image, pba->word, __func__);
  // A numeric part number is complete with the two words; the block buffer is then not needed and
  // may be null.
  if (status != GORV_OK || pba->word[0] != GORV_NVM_PBA_PTR_GUARD) return status;
  if (pba->pba_block == nullptr) return GORV_ERR_PARAM;
  UINT16 size = 0;
  status = gorv_get_pba_block_size(hw, image, image_words, &size);
  if (status != GORV_OK) return status;
  // The size is taken from the NVM, so it is held against the caller's buffer before anything is
  // copied.
  if (size > max_pba_block_size) return GORV_ERR_PARAM;
  const UINT16 pointer = pba->word[1];
  if (image == nullptr) return gorv_read_nvm(hw, pointer, size, pba->pba_block);
  if (UINT32{pointer} + size >= image_words) return GORV_ERR_PARAM;
  std::copy(image + pointer, image + pointer + size, pba->pba_block);
  return GORV_OK;
}

GORV_STATUS gorv_write_pba_raw(gorv_hw* hw, UINT16* image, UINT32 image_words, gorv_pba* pba) {
  gorv_trace_entry(__func__);
  if (pba == nullptr || (image != nullptr && image_words < pba_image_words)) return GORV_ERR_PARAM;
  if (image == nullptr) {
    // Both words go in one write, which relies on the second lying directly after the first.
    const GORV_STATUS status = gorv_write_nvm(hw, GORV_NVM_PBA_OFFSET_0, 2, pba->word);
    if (status != GORV_OK) return status;
  } else {
    image[GORV_NVM_PBA_OFFSET_0] = pba->word[0];
    image[GORV_NVM_PBA_OFFSET_1] = pba->word[1];
  }
  if (pba->word[0] != GORV_NVM_PBA_PTR_GUARD) return GORV_OK;
  if (pba->pba_block == nullptr) return GORV_ERR_PARAM;
  const UINT16 pointer = pba->word[1];
  // The block's own first word is its length and counts itself, so this many words from the start
  // of pba_block are written. The buffer must hold them all.
  const UINT16 count = pba->pba_block[0];
  if (image == nullptr) return gorv_write_nvm(hw, pointer, count, pba->pba_block);
  if (UINT32{pointer} + count >= image_words) return GORV_ERR_PARAM;
  std::copy(pba->pba_block, pba->pba_block + count, image + pointer);
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Versions and the permanent address.

void gorv_get_fw_version(gorv_hw* hw, gorv_fw_version* fw_vers) {
  gorv_trace_entry(__func__);
  *fw_vers = {};
  const gorv_mac_type type = hw->mac.type;
  UINT16 etrack_high = 0;
  // Types outside this range leave the structure cleared; a caller sees zeros throughout and
  // or_valid unset.
  if (type < gorv_T121 || type > gorv_t127) {
    gorv_read_nvm(hw, GORV_NVM_ETRACK_HIGH, 1, &etrack_high);
    return;
  }
  const bool flash = type == gorv_t126 && gorv_get_flash_presence_t126(hw);
  // These parts take their version from gorv_read_invm_version, which fills the structure in place
  // of the words read below. Flash presence is asked only for gorv_t126.
  if (type == gorv_t127 || (type == gorv_t126 && !flash)) {
    gorv_read_invm_version(hw, fw_vers);
    return;
  }
  gorv_read_nvm(hw, GORV_NVM_ETRACK_HIGH, 1, &etrack_high);
  const bool decimal =
      etrack_high >> GORV_NVM_ETRACK_FORMAT_SHIFT == GORV_NVM_ETRACK_FORMAT_DECIMAL;
  // These two types use the decimal form of the image version whatever the format bits say; the
  // bits still decide the word order further down.
  if (type == gorv_t124 || type == gorv_t126) {
    read_option_rom_version(hw, fw_vers);
    read_decimal_image_version(hw, fw_vers);
  } else if (decimal) {
    read_decimal_image_version(hw, fw_vers);
  } else {
    UINT16 version = 0;
    gorv_read_nvm(hw, GORV_NVM_IMAGE_VERSION, 1, &version);
    // The digits are plain fields here: 0x1A23 gives major 1, minor 0xA2 and build 3.
    fw_vers->eep_major = version >> 12;
    fw_vers->eep_minor = version >> 4 & 0xFF;
    fw_vers->eep_build = version & 0xF;
  }
  UINT16 etrack_low = 0;
  gorv_read_nvm(hw, GORV_NVM_ETRACK_LOW, 1, &etrack_low);
  // The format decides which word is the upper half: the high word in the decimal format, the low
  // word otherwise. In the other format a set bit 15 leaves reltag_id at 0.
  if (decimal)
    fw_vers->reltag_id = UINT32{etrack_high} << 16 | etrack_low;
  else if ((etrack_high & GORV_NVM_ETRACK_HIGH_BIT15) == 0)
    fw_vers->reltag_id = UINT32{etrack_low} << 16 | etrack_high;
}

// Takes the address from the receive address registers, not from the NVM. The lowest byte comes
// first: low 0x33221100 and high 0x5544 give 00 11 22 33 44 55. Bits of high above 15 are left
// out.
GORV_STATUS gorv_read_mac_addr_generic(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 low = gorv_read_reg(hw, GORV_RAL);
  const UINT32 high = gorv_read_reg(hw, GORV_RAH);
  for (UINT32 i = 0; i < 4; ++i) hw->mac.perm_addr[i] = static_cast<UINT8>(low >> (8 * i));
  for (UINT32 i = 0; i < 2; ++i) hw->mac.perm_addr[4 + i] = static_cast<UINT8>(high >> (8 * i));
  // The current address is overwritten as well, so an address set by hand must be applied after
  // this call.
  std::copy(hw->mac.perm_addr, hw->mac.perm_addr + 6, hw->mac.addr);
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Protected blocks.

GORV_STATUS gorv_get_protected_block_size_generic(gorv_hw* hw, gorv_nvm_protected_block* block,
                                                  UINT16* image, UINT32 image_words) {
  gorv_trace_entry(__func__);
  if (block == nullptr) return GORV_ERR_BAD_ARGUMENT;
  // A size already known is kept, so repeated calls do no further reads.
  if (block->block_size != 0) return GORV_OK;
  // A block without a pointer starts at its own address, so both kinds continue alike below.
  UINT16 pointer = static_cast<UINT16>(block->word_address);
  if (block->pointer) {
    const GORV_STATUS status =
        read_image_or_device(hw, image, image_words, block->word_address, &pointer);
    if (status != GORV_OK) return status;
    // A blank pointer means the block is absent, which counts as success with size 0.
    if (pointer == 0xFFFF) {
      block->block_size = 0;
      return GORV_OK;
    }
  }
  // Only these two types carry their length in the block; others must come with a size already
  // set.
  if (block->block_type != gorv_block_iscsi_boot_config && block->block_type != gorv_type_pxe_vlan)
    return GORV_ERR_BAD_ARGUMENT;
  UINT16 length = 0;
  const GORV_STATUS status = read_image_or_device(hw, image, image_words, pointer + 1u, &length);
  if (status != GORV_OK) return status;
  // The length is in bytes and is halved to words. The second type keeps it in the high byte:
  // 0x1000 is 16 bytes, so 8 words.
  block->block_size =
      block->block_type == gorv_block_iscsi_boot_config ? length >> 1 : (length >> 8) >> 1;
  return GORV_OK;
}

// Works in two ways: with blocks null it counts the matching rows into *count; otherwise *count is
// the capacity of blocks and is left unchanged. Calling it first to count and then to fill gives
// an array of the right size.
GORV_STATUS gorv_get_protected_blocks_from_table(gorv_hw* hw, gorv_nvm_protected_block* table,
                                                 UINT16 table_rows,
                                                 gorv_nvm_protected_block* blocks, UINT16* count,
                                                 UINT32 block_type_mask, UINT16* image,
                                                 UINT32 image_words) {
  gorv_trace_entry(__func__);
  if (table == nullptr || count == nullptr) return GORV_ERR_BAD_ARGUMENT;
  UINT16 kept = 0;
  for (UINT16 row = 0; row < table_rows; ++row) {
    gorv_nvm_protected_block& entry = table[row];
    if ((entry.block_type & block_type_mask) == 0) continue;
    if (entry.pointer) {
      UINT16 pointer = 0;
      const GORV_STATUS status =
          gorv_read_nvm(hw, static_cast<UINT16>(entry.word_address), 1, &pointer);
      if (status != GORV_OK) return status;
      // A blank pointer means that this device lacks the block, so the row is neither counted nor
      // copied.
      if (pointer == 0xFFFF) continue;
    }
    if (blocks == nullptr) {
      ++kept;
      continue;
    }
    // Tested only when a further row matches, so an array that is exactly full succeeds.
    if (kept == *count) return GORV_ERR_NO_SPACE;
    // The size is worked out on the table's own row, so it stays there for later calls; the row is
    // copied only afterwards to carry it along.
    const GORV_STATUS status = gorv_get_protected_block_size(hw, &entry, image, image_words);
    blocks[kept++] = entry;
    if (status != GORV_OK) return status;
  }
  if (blocks == nullptr) *count = kept;
  return GORV_OK;
}

GORV_STATUS gorv_read_protected_block_generic(gorv_hw* hw, gorv_nvm_protected_block* block,
                                              UINT16* image, UINT32 image_words) {
  gorv_trace_entry(__func__);
  if (block == nullptr || block->buffer == nullptr) return GORV_ERR_BAD_ARGUMENT;
  UINT16 pointer = 0;
  UINT32 start = 0;
  const GORV_STATUS status = block_start(hw, block, image, image_words, &pointer, &start);
  if (status != GORV_OK) return status;
  // A block whose size has not been worked out counts as empty, so the sizing call has to come
  // before this one if the buffer is to be filled.
  if (block->block_size == 0) return GORV_OK;
  if (image == nullptr)
    return gorv_read_nvm(hw, static_cast<UINT16>(start), static_cast<UINT16>(block->block_size),
                         block->buffer);
  if (!fits_image(start, block->block_size, image_words)) return GORV_ERR_BAD_ARGUMENT;
  std::copy(image + start, image + start + block->block_size, block->buffer);
  return GORV_OK;
}

// Merges the buffer into the block: only bits set in word_mask change. It does not itself
// recompute the checksum word, so that is left to be done afterwards.
GORV_STATUS gorv_write_protected_block_generic(gorv_hw* hw, gorv_nvm_protected_block* block,
                                               UINT16* image, UINT32 image_words) {
  gorv_trace_entry(__func__);
  if (block == nullptr || block->buffer == nullptr) return GORV_ERR_BAD_ARGUMENT;
  UINT16 pointer = 0;
  UINT32 start = 0;
  GORV_STATUS status = block_start(hw, block, image, image_words, &pointer, &start);
  if (status != GORV_OK) return status;
  // With a blank pointer the start has wrapped to a low address, and writing there would overwrite
  // unrelated words.
  if (block->pointer && pointer == 0xFFFF) {
    gorv_debug("%s: Error. Cannot merge record %d", __func__, block->word_address);
    return GORV_ERR_NVM;
  }
  // The whole range is checked before the loop, so an image that is too short is not changed in
  // part.
  if (image != nullptr && !fits_image(start, block->block_size, image_words))
    return GORV_ERR_BAD_ARGUMENT;
  for (UINT32 i = 0; i < block->block_size; ++i) {
    UINT16 word = 0;
    status = read_image_or_device(hw, image, image_words, start + i, &word);
    if (status != GORV_OK) return status;
    // Old 0xABCD, mask 0x00FF and buffer 0x1234 give 0xAB34.
    word = static_cast<UINT16>((word & ~block->word_mask) | (block->buffer[i] & block->word_mask));
    if (image != nullptr) {
      image[start + i] = word;
    } else {
      // The device is written word by word, so a failure leaves the earlier words of the block
      // changed.
      status = gorv_write_nvm(hw, static_cast<UINT16>(start + i), 1, &word);
      if (status != GORV_OK) return status;
    }
  }
  return GORV_OK;
}

GORV_STATUS gorv_read_protected_blocks_generic(gorv_hw* hw, gorv_nvm_protected_block* blocks,
                                               UINT16 count, UINT16* image, UINT32 image_words) {
  gorv_trace_entry(__func__);
  return for_each_block(hw, blocks, count, image, image_words, gorv_read_protected_block_generic);
}

GORV_STATUS gorv_write_protected_blocks_generic(gorv_hw* hw, gorv_nvm_protected_block* blocks,
                                                UINT16 count, UINT16* image, UINT32 image_words) {
  gorv_trace_entry(__func__);
  return for_each_block(hw, blocks, count, image, image_words, gorv_write_protected_block_generic);
}

// ---------------------------------------------------------------------------
// The MAC address read and the part-number forwarders.

GORV_STATUS gorv_read_mac_addr(gorv_hw* hw) {
  // A device's own function takes precedence; without one the receive address registers are read.
  return hw->mac.ops.read_mac_addr != nullptr ? hw->mac.ops.read_mac_addr(hw)
                                              : gorv_read_mac_addr_generic(hw);
}

// This and the two functions below call the generic versions directly and consult no table.
GORV_STATUS gorv_read_pba_num(gorv_hw* hw, UINT32* pba_num) {
  return gorv_read_pba_num_generic(hw, pba_num);
}
GORV_STATUS gorv_read_pba_length(gorv_hw* hw, UINT32* pba_num_size) {
  return gorv_read_pba_length_generic(hw, pba_num_size);
}
GORV_STATUS gorv_read_pba_string(gorv_hw* hw, UINT8* pba_num, UINT32 pba_num_size) {
  return gorv_read_pba_string_generic(hw, pba_num, pba_num_size);
}
