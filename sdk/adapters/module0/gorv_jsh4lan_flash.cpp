/*
 * Runs the NVM on a flash region split into two banks, one of them valid at a time. Writes change
 * only the shadow RAM, reads lay its modified words over the valid bank, and the checksum update
 * commits the result to the other bank and moves the signature there. Flash accesses pass through
 * gorv_flash_cycle_init_jsh4lan and then gorv_flash_cycle_jsh4lan, in dwords on vnq_wks and in
 * bytes or words elsewhere. gorv_init_nvm_params_jsh4lan has to run first, as it sets the bank
 * size, the shadow RAM and the locks. nvm_mutex covers the shadow RAM and the choice of bank.
 */
#include "module0/gorv_jsh4lan_flash.h"

#include <array>

#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_jsh4lan_regs.h"
#include "module0/gorv_nvm.h"

namespace {

// Attempts of one read or write cycle, failed erase cycles of one bank,
// retries of a retrying writer and its pause.
constexpr UINT32 flash_cycle_attempts = 11;
constexpr UINT32 erase_attempts = 10;
constexpr UINT32 write_retries = 100;
constexpr UINT32 write_retry_usec = 100;
// The pause before each byte or dword the commit writes, and after it.
constexpr UINT32 commit_write_usec = 100;
constexpr UINT32 commit_reload_msec = 10;

// The erase block by HSFSTS's berasesz.
constexpr std::array<UINT32, 4> erase_block_bytes = {256, 4 * 1024, 8 * 1024, 64 * 1024};

// The dword holding the signature word on vnq_wks: words 0x12 and 0x13.
constexpr UINT32 signature_dword = GORV_NVM_SIGNATURE_WORD - 1;
// Bits 15:14 of word 0x13 set (a bank being written), and bit 14 alone
// (cleared: the bank becomes valid).
constexpr UINT16 signature_writing = 0xC000;
constexpr UINT16 signature_bit14 = 0x4000;

bool is_wks(const gorv_hw* hw) { return hw->mac.type == gorv_vnq_wks; }

// Indexed by NVM word offset, not by byte; modified marks a word that has been written but not yet
// committed to flash.
gorv_shadow_ram* shadow(gorv_hw* hw) { return hw->dev_spec.jsh4lan.shadow_ram; }

// The flash register block. HSFSTS is always read 16 bits wide; vnq_wks
// writes it, and reads and writes HSFCTL, as the halves of the dword at
// HSFSTS's offset.
UINT16 read_hsfsts(gorv_hw* hw) {
  return _HwxGorvReadJsh4Reg16(hw->back, hw->flash_address, GORV_FLASH_HSFSTS);
}
void write_hsfsts(gorv_hw* hw, UINT16 value) {
  // The value is widened to 32 bits, so on vnq_wks the HSFCTL half is written as 0. HSFCTL
  // therefore has to be set up after the status write, as the cycle code does.
  if (is_wks(hw))
    _HwxGorvWriteJsh4Reg(hw->back, hw->flash_address, GORV_FLASH_HSFSTS, value);
  else
    _HwxGorvWriteJsh4Reg16(hw->back, hw->flash_address, GORV_FLASH_HSFSTS, value);
}
UINT16 read_hsfctl(gorv_hw* hw, bool dword) {
  if (dword)
    return static_cast<UINT16>(_HwxGorvReadJsh4Reg(hw->back, hw->flash_address,
                                                   GORV_FLASH_HSFSTS) >> 16);
  return _HwxGorvReadJsh4Reg16(hw->back, hw->flash_address, GORV_FLASH_HSFCTL);
}
void write_hsfctl(gorv_hw* hw, UINT16 value, bool dword) {
  // The zeros in the low half land on HSFSTS, whose flags are cleared by writing ones, so they
  // stay as they are.
  if (dword)
    _HwxGorvWriteJsh4Reg(hw->back, hw->flash_address, GORV_FLASH_HSFSTS, UINT32{value} << 16);
  else
    _HwxGorvWriteJsh4Reg16(hw->back, hw->flash_address, GORV_FLASH_HSFCTL, value);
}
void write_faddr(gorv_hw* hw, UINT32 address) {
  _HwxGorvWriteJsh4Reg(hw->back, hw->flash_address, GORV_FLASH_FADDR, address);
}

// One read or write cycle of size bytes at a flash byte offset, attempted
// up to 11 times while a cycle ends with its error or done bit; dword_ctrl
// gives HSFCTL's access width.
struct data_cycle {
  // In bytes from nvm.flash_base_addr, which run_data_cycle adds.
  UINT32 offset;
  // 1, 2 or 4 bytes.
  UINT8 size;
  bool write;
  // Used by writes only.
  UINT32 data;
  bool dword_ctrl;
};

// Four bytes need their own case, because shifting a 32-bit value by 32 is undefined. Size 1 gives
// 0xFF and size 2 gives 0xFFFF.
UINT32 size_mask(UINT8 size) { return size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1; }

// Each attempt clears the old status, programs HSFCTL, the address and the data, and then starts
// the cycle. read_back is stored only after a successful read, so writers may pass null and a
// failed read leaves the caller's value alone.
GORV_STATUS run_data_cycle(gorv_hw* hw, const CHAR* caller, const data_cycle& cycle,
                           UINT32* read_back) {
  // A whole-operation retry: each attempt runs the flash cycle again.
  for (UINT32 attempt = 0; attempt < flash_cycle_attempts; ++attempt) {
    gorv_usec_delay(1);
    const GORV_STATUS status = gorv_flash_cycle_init_jsh4lan(hw);
    if (status != GORV_OK) return status;
    jsh4_hws_flash_ctrl ctrl;
    ctrl.regval = read_hsfctl(hw, cycle.dword_ctrl);
    // The field holds the byte count less one: 1 byte gives 0, 2 give 1 and 4 give 3.
    ctrl.hsf_ctrl.fldbcount = static_cast<UINT16>(cycle.size - 1) & 0x3;
    ctrl.hsf_ctrl.flcycle = cycle.write ? GORV_FLASH_CYCLE_WRITE : GORV_FLASH_CYCLE_READ;
    write_hsfctl(hw, ctrl.regval, cycle.dword_ctrl);
    // The address, and the data of a write, must be in place before gorv_flash_cycle_jsh4lan sets
    // the go bit.
    write_faddr(hw, (cycle.offset & GORV_FLASH_LINEAR_ADDR_MASK) + hw->nvm.flash_base_addr);
    if (cycle.write) _HwxGorvWriteJsh4Reg(hw->back, hw->flash_address, GORV_FLASH_FDATA0, cycle.data);
    if (gorv_flash_cycle_jsh4lan(hw, GORV_FLASH_CYCLE_TIMEOUT) == GORV_OK) {
      if (!cycle.write)
        *read_back =
            _HwxGorvReadJsh4Reg(hw->back, hw->flash_address, GORV_FLASH_FDATA0) & size_mask(cycle.size);
      return GORV_OK;
    }
    // With neither flag set the cycle ran out of time rather than ending in an error, so it is not
    // tried again. Otherwise the next attempt's init clears the flags first.
    if ((read_hsfsts(hw) & (GORV_FLASH_HSFSTS_FLCERR | GORV_FLASH_HSFSTS_FLCDONE)) == 0) {
      gorv_debug("%s: Timeout error - flash cycle did not complete.\n", caller);
      return GORV_ERR_NVM;
    }
  }
  return GORV_ERR_NVM;
}

// A write tried once and then up to 100 more times, 100 us apart, saying
// so before each retry; -1 when none succeeded.
template <typename Write, typename Say>
GORV_STATUS write_with_retries(Write&& write, Say&& say) {
  // If each cycle ends in an error, a flash write makes 101 calls of 11 cycles, 1111 cycles in
  // all, before it gives up.
  GORV_STATUS status = write();
  // A whole-operation retry: each retry runs the write again.
  for (UINT32 retry = 0; status != GORV_OK && retry < write_retries; ++retry) {
    say();
    gorv_usec_delay(write_retry_usec);
    status = write();
  }
  return status == GORV_OK ? GORV_OK : GORV_ERR_NVM;
}

// The bank's signature byte (the high byte of its word 0x13).
GORV_STATUS read_signature(gorv_hw* hw, UINT32 bank, UINT8* signature) {
  // flash_bank_size counts words, so bank 1 starts flash_bank_size words after bank 0.
  const UINT32 bank_words = bank * hw->nvm.flash_bank_size;
  if (is_wks(hw)) {
    UINT32 dword = 0;
    // This dword starts at word 0x13 itself, not at the even word before it, so the signature byte
    // is in bits 15:8 and not in 31:24.
    const GORV_STATUS status =
        gorv_read_flash_dword_jsh4lan(hw, bank_words + GORV_NVM_SIGNATURE_WORD, &dword);
    *signature = static_cast<UINT8>(dword >> 8);
    return status;
  }
  // Byte address of the high half: in bank 0, 2 * 0x13 + 1 = 0x27.
  return gorv_read_flash_byte_jsh4lan(hw, 2 * (bank_words + GORV_NVM_SIGNATURE_WORD) + 1,
                                      signature);
}

bool nvm_in_bounds(const gorv_hw* hw, UINT16 offset, UINT16 words, const CHAR* caller) {
  // Testing offset first keeps word_size - offset above zero. With a word_size of 2048, offset
  // 2046 admits 2 words but not 3.
  if (offset < hw->nvm.word_size && words != 0 && words <= hw->nvm.word_size - offset) return true;
  gorv_debug("%s: nvm parameter(s) out of bounds\n", caller);
  return false;
}

// The valid bank, bank 0 when none is found.
UINT32 valid_bank_or_zero(gorv_hw* hw, const CHAR* caller) {
  UINT32 bank = 0;
  if (gorv_valid_nvm_bank_detect_jsh4lan(hw, &bank) != GORV_OK) {
    gorv_debug("%s: Could not detect valid bank, assuming bank 0\n", caller);
    bank = 0;
  }
  return bank;
}

// The words of an NVM read from the bank at word base: word by word, or
// in dwords (vnq_wks); a failed flash read ends the walk.
using nvm_walk = GORV_STATUS (*)(gorv_hw* hw, UINT32 base, UINT16 offset, UINT16 words,
                                 UINT16* data);

// Modified words come from the shadow RAM, so a caller reads back what it wrote before any commit.
// Unmodified words are fetched from flash on each read and are not kept in the shadow RAM.
GORV_STATUS read_words(gorv_hw* hw, UINT32 base, UINT16 offset, UINT16 words, UINT16* data) {
  GORV_STATUS status = GORV_OK;
  for (UINT32 i = 0; i < words && status == GORV_OK; ++i) {
    const gorv_shadow_ram& word = shadow(hw)[offset + i];
    if (word.modified)
      data[i] = word.value;
    else
      status = gorv_read_flash_word_jsh4lan(hw, base + offset + i, &data[i]);
  }
  return status;
}

// Takes two words per step and a last single word on its own. Three words from offset 0x10 read
// the dword at 0x10 for the first two, then the dword at 0x12, whose low half is the third.
GORV_STATUS read_dwords(gorv_hw* hw, UINT32 base, UINT16 offset, UINT16 words, UINT16* data) {
  const gorv_shadow_ram* ram = shadow(hw);
  GORV_STATUS status = GORV_OK;
  for (UINT32 i = 0; i < words && status == GORV_OK; i += 2) {
    const UINT32 word = offset + i;
    const UINT32 flash = base + word;
    UINT32 dword = 0;
    // Handled apart because data has no room for a second word and the shadow RAM may end here.
    if (words - i == 1) {
      if (ram[word].modified) {
        data[i] = ram[word].value;
        continue;
      }
      // The dword from the even word before or at it; an odd word is its
      // high half.
      status = gorv_read_flash_dword_jsh4lan(hw, flash & ~1u, &dword);
      data[i] = static_cast<UINT16>((flash & 1) != 0 ? dword >> 16 : dword);
      continue;
    }
    // The flash is left out only when both words are modified; otherwise one dword serves
    // whichever half is not.
    if (!ram[word].modified || !ram[word + 1].modified)
      status = gorv_read_flash_dword_jsh4lan(hw, flash, &dword);
    // Leaves before the pair is stored, so a failed read does not put zeros into data.
    if (status != GORV_OK) break;
    data[i] = ram[word].modified ? ram[word].value : static_cast<UINT16>(dword);
    data[i + 1] = ram[word + 1].modified ? ram[word + 1].value : static_cast<UINT16>(dword >> 16);
  }
  return status;
}

// An NVM read: bounds, then the walk over the valid bank (bank 0 when none
// is found).
GORV_STATUS read_nvm(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data, nvm_walk walk,
                     const CHAR* caller) {
  if (!nvm_in_bounds(hw, offset, words, caller)) {
    gorv_debug("%s: NVM read error: %d\n", caller, GORV_ERR_NVM);
    return GORV_ERR_NVM;
  }
  // The lock spans both the bank detection and the walk: a commit in between would change the
  // valid bank and leave base pointing at the old one.
  gorv_acquire_nvm_jsh4lan(hw);
  const UINT32 base = valid_bank_or_zero(hw, caller) * hw->nvm.flash_bank_size;
  const GORV_STATUS status = walk(hw, base, offset, words, data);
  gorv_release_nvm_jsh4lan(hw);
  if (status != GORV_OK) gorv_debug("%s: NVM read error: %d\n", caller, status);
  return status;
}

// The word offsets of the two banks of a commit: the valid one it copies
// from and the other one it writes.
struct commit_banks {
  UINT32 old_base;
  UINT32 new_base;
  // The number of the bank at new_base, 0 or 1, as the erase takes it.
  UINT32 new_bank;
};

// The copy of a commit, its signature moves included: 0 or the first
// failure (a failed copy says so itself).
using commit_copy = GORV_STATUS (*)(gorv_hw* hw, const commit_banks& banks, const CHAR* caller);

// Writes the whole image, low byte before high byte, then makes the new bank valid, and only then
// clears the old bank's signature. The old bank is not written before that last step, so a failure
// during the copy leaves it as it was.
GORV_STATUS copy_bytes(gorv_hw* hw, const commit_banks& banks, const CHAR* caller) {
  gorv_shadow_ram* ram = shadow(hw);
  for (UINT32 i = 0; i < GORV_SHADOW_RAM_WORDS; ++i) {
    UINT16 word = ram[i].value;
    GORV_STATUS status = GORV_OK;
    if (!ram[i].modified) status = gorv_read_flash_word_jsh4lan(hw, banks.old_base + i, &word);
    // Keeps the half-written bank from passing as valid. A high byte of 0x80 is stored as 0xC0 and
    // returns to 0x80 once bit 14 is cleared after the copy.
    if (i == GORV_NVM_SIGNATURE_WORD) word |= signature_writing;
    // Word offset turned into a byte address, as the byte writer expects.
    const UINT32 at = 2 * (banks.new_base + i);
    if (status == GORV_OK) {
      gorv_usec_delay(commit_write_usec);
      status = gorv_retry_write_flash_byte_jsh4lan(hw, at, static_cast<UINT8>(word));
    }
    if (status == GORV_OK) {
      gorv_usec_delay(commit_write_usec);
      status = gorv_retry_write_flash_byte_jsh4lan(hw, at + 1, static_cast<UINT8>(word >> 8));
    }
    if (status != GORV_OK) {
      gorv_debug("%s: Flash commit failed.\n", caller);
      return status;
    }
  }
  UINT16 signature = 0;
  GORV_STATUS status =
      gorv_read_flash_word_jsh4lan(hw, banks.new_base + GORV_NVM_SIGNATURE_WORD, &signature);
  if (status != GORV_OK) return status;
  // Flash bits can be changed from 1 to 0 without an erase, so the bank can be made valid by
  // rewriting a single byte.
  signature &= static_cast<UINT16>(~signature_bit14);
  status = gorv_retry_write_flash_byte_jsh4lan(
      hw, 2 * (banks.new_base + GORV_NVM_SIGNATURE_WORD) + 1, static_cast<UINT8>(signature >> 8));
  if (status != GORV_OK) return status;
  // Zero only clears bits, so the old bank loses its signature without being erased.
  return gorv_retry_write_flash_byte_jsh4lan(hw, 2 * (banks.old_base + GORV_NVM_SIGNATURE_WORD) + 1,
                                             0);
}

// Keeps the order of copy_bytes, with the image first, the new signature next and the old one
// last, but moves two words at a time because vnq_wks writes whole dwords.
GORV_STATUS copy_dwords(gorv_hw* hw, const commit_banks& banks, const CHAR* caller) {
  gorv_shadow_ram* ram = shadow(hw);
  for (UINT32 i = 0; i < GORV_SHADOW_RAM_WORDS; i += 2) {
    UINT32 dword = 0;
    GORV_STATUS status = gorv_read_flash_dword_jsh4lan(hw, banks.old_base + i, &dword);
    // Word i is the low half and word i + 1 the high half. A flash dword of 0x11112222 with word i
    // changed to 0xABCD becomes 0x1111ABCD.
    if (ram[i].modified) dword = (dword & 0xFFFF0000u) | ram[i].value;
    if (ram[i + 1].modified) dword = (dword & 0x0000FFFFu) | UINT32{ram[i + 1].value} << 16;
    // The step at word 0x12 carries word 0x13 in its high half, hence the shift.
    if (i == signature_dword) dword |= UINT32{signature_writing} << 16;
    if (status == GORV_OK) {
      gorv_usec_delay(commit_write_usec);
      status = gorv_retry_write_flash_dword_jsh4lan(hw, banks.new_base + i, dword);
    }
    if (status != GORV_OK) {
      gorv_debug("%s: Flash commit failed.\n", caller);
      return status;
    }
  }
  UINT32 dword = 0;
  GORV_STATUS status = gorv_read_flash_dword_jsh4lan(hw, banks.new_base + signature_dword, &dword);
  if (status != GORV_OK) return status;
  // 0x4000 shifted by 16 is bit 30 of the dword; its other bits are written back as read.
  dword &= ~(UINT32{signature_bit14} << 16);
  status = gorv_retry_write_flash_dword_jsh4lan(hw, banks.new_base + signature_dword, dword);
  if (status != GORV_OK) return status;
  // Read first because the dword also holds word 0x12 and the low byte of word 0x13, which have to
  // survive.
  status = gorv_read_flash_dword_jsh4lan(hw, banks.old_base + signature_dword, &dword);
  if (status != GORV_OK) return status;
  // The mask drops the top byte alone, the same signature byte that copy_bytes sets to 0.
  return gorv_retry_write_flash_dword_jsh4lan(hw, banks.old_base + signature_dword,
                                              dword & 0x00FFFFFFu);
}

// The checksum, then (for a flash NVM) the other bank erased, the image
// copied there with the shadow RAM's words and the signature moved; the
// shadow RAM is cleaned and the NVM reloaded only when all of it worked.
GORV_STATUS commit_nvm(gorv_hw* hw, commit_copy copy, const CHAR* caller) {
  // The checksum covers word 0x13 as the new bank will hold it: with the
  // valid signature, also when the image was read from a bank without one.
  UINT16 signature_word = 0;
  if (hw->nvm.type == gorv_nvm_flash_sw &&
      gorv_read_nvm(hw, GORV_NVM_SIGNATURE_WORD, 1, &signature_word) == GORV_OK &&
      (signature_word >> 8 & GORV_NVM_SIGNATURE_MASK) != GORV_NVM_SIGNATURE_VALID) {
    // Both top bits are cleared before the valid signature is put in, so no stale bit 14 is left
    // in the checksummed word.
    signature_word = static_cast<UINT16>((signature_word & ~signature_writing) |
                                         GORV_NVM_SIGNATURE_VALID << 8);
    gorv_write_nvm(hw, GORV_NVM_SIGNATURE_WORD, 1, &signature_word);
  }
  GORV_STATUS status = gorv_update_nvm_checksum_generic(hw);
  if (status != GORV_OK) {
    gorv_debug("%s: NVM update error: %d\n", caller, status);
    return status;
  }
  if (hw->nvm.type != gorv_nvm_flash_sw) return GORV_OK;
  // Taken only now, because the NVM read and write operations used above take nvm_mutex
  // themselves.
  gorv_acquire_nvm_jsh4lan(hw);
  const UINT32 valid = valid_bank_or_zero(hw, caller);
  // The target is the bank not in use: with bank 0 valid, or none found, bank 1 is written from
  // word flash_bank_size on.
  const commit_banks banks = valid == 0
                                 ? commit_banks{0, hw->nvm.flash_bank_size, 1}
                                 : commit_banks{hw->nvm.flash_bank_size, 0, 0};
  // Programming can only clear bits, so the target has to be all ones before the copy.
  status = gorv_erase_flash_bank_jsh4lan(hw, banks.new_bank);
  if (status == GORV_OK) status = copy(hw, banks, caller);
  // The shadow RAM keeps its modified words on this path, so a later commit can write the same
  // changes again.
  if (status != GORV_OK) {
    gorv_release_nvm_jsh4lan(hw);
    gorv_debug("%s: NVM update error: %d\n", caller, status);
    return status;
  }
  // The flash now holds these words; clearing modified sends later reads there. Done under the
  // lock so that no write slips in and is lost.
  for (UINT32 i = 0; i < GORV_SHADOW_RAM_WORDS; ++i) shadow(hw)[i] = {0xFFFF, false};
  gorv_release_nvm_jsh4lan(hw);
  gorv_reload_nvm(hw);
  gorv_msec_delay(commit_reload_msec);
  return GORV_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// The NVM table's operations.

GORV_STATUS gorv_init_nvm_params_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_nvm_info& nvm = hw->nvm;
  nvm.type = gorv_nvm_flash_sw;
  if (is_wks(hw)) {
    nvm.flash_base_addr = 0;
    // The strap field counts from zero, so 0 stands for one sector.
    const UINT32 sectors =
        ((gorv_read_reg(hw, GORV_STRAP) & GORV_STRAP_NVM_SIZE_MASK) >> GORV_STRAP_NVM_SIZE_SHIFT) + 1;
    // Divided by 2 for the two banks and by 2 again for bytes to words: two sectors give one
    // sector per bank, or GORV_FLASH_SECTOR_BYTES / 2 words.
    nvm.flash_bank_size = sectors * GORV_FLASH_SECTOR_BYTES / 4;
    // On vnq_wks the flash registers lie inside the MAC's own register block, so no separate
    // mapping is needed.
    hw->flash_address = hw->hw_addr + GORV_FLASH_WKS_BLOCK;
  } else {
    // The other types need flash_address set before this call, since the region's bounds are read
    // through it.
    if (hw->flash_address == nullptr) {
      gorv_debug("%s: ERROR: Flash registers not mapped\n", __func__);
      return GORV_ERR_CONFIG;
    }
    const UINT32 gfpreg = _HwxGorvReadJsh4Reg(hw->back, hw->flash_address, GORV_FLASH_GFPREG);
    const UINT32 base = gfpreg & GORV_GFPREG_BASE_MASK;
    const UINT32 limit = (gfpreg >> GORV_GFPREG_LIMIT_SHIFT) & GORV_GFPREG_BASE_MASK;
    nvm.flash_base_addr = base * GORV_FLASH_SECTOR_BYTES;
    // Both base and limit are sector numbers and limit is included: base 1 and limit 2 make two
    // sectors, one for each bank.
    nvm.flash_bank_size = (limit - base + 1) * GORV_FLASH_SECTOR_BYTES / 4;
  }
  nvm.word_size = GORV_SHADOW_RAM_WORDS;
  // With modified false the value is not used and reads go to the flash.
  for (UINT32 i = 0; i < GORV_SHADOW_RAM_WORDS; ++i) shadow(hw)[i] = {0xFFFF, false};
  gorv_init_lock(&hw->dev_spec.jsh4lan.nvm_mutex);
  gorv_init_lock(&hw->dev_spec.jsh4lan.swflag_mutex);
  gorv_nvm_operations& ops = nvm.ops;
  ops.acquire = gorv_acquire_nvm_jsh4lan;
  ops.release = gorv_release_nvm_jsh4lan;
  // Reading and committing are what differ on vnq_wks. Writing touches only the shadow RAM and is
  // shared.
  ops.read = is_wks(hw) ? gorv_read_nvm_wks : gorv_read_nvm_jsh4lan;
  ops.update = is_wks(hw) ? gorv_update_nvm_checksum_wks : gorv_update_nvm_checksum_jsh4lan;
  ops.write = gorv_write_nvm_jsh4lan;
  ops.validate = gorv_validate_nvm_checksum_jsh4lan;
  ops.valid_led_default = gorv_valid_led_default_jsh4lan;
  return GORV_OK;
}

GORV_STATUS gorv_acquire_nvm_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return gorv_acquire_lock(&hw->dev_spec.jsh4lan.nvm_mutex);
}

void gorv_release_nvm_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_release_lock(&hw->dev_spec.jsh4lan.nvm_mutex);
}

GORV_STATUS gorv_read_nvm_jsh4lan(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  gorv_trace_entry(__func__);
  return read_nvm(hw, offset, words, data, read_words, __func__);
}

GORV_STATUS gorv_read_nvm_wks(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  gorv_trace_entry(__func__);
  return read_nvm(hw, offset, words, data, read_dwords, __func__);
}

// Puts the words in the shadow RAM and marks them modified. The flash does not change until a
// checksum update commits them, and out-of-range requests change nothing.
GORV_STATUS gorv_write_nvm_jsh4lan(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  gorv_trace_entry(__func__);
  if (!nvm_in_bounds(hw, offset, words, __func__)) return GORV_ERR_NVM;
  gorv_acquire_nvm_jsh4lan(hw);
  for (UINT32 i = 0; i < words; ++i) shadow(hw)[offset + i] = {data[i], true};
  gorv_release_nvm_jsh4lan(hw);
  return GORV_OK;
}

GORV_STATUS gorv_update_nvm_checksum_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return commit_nvm(hw, copy_bytes, __func__);
}

GORV_STATUS gorv_update_nvm_checksum_wks(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return commit_nvm(hw, copy_dwords, __func__);
}

// More than a check: when the word's checksum-valid bit is clear, it is set and the NVM update
// runs, which erases and rewrites a bank. The checksum itself is verified afterwards.
GORV_STATUS gorv_validate_nvm_checksum_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Relies on the order of the MAC type values, with vnq_wkr and those after it counted as
  // platform hubs.
  const bool platform_hub = hw->mac.type >= gorv_vnq_wkr;
  const UINT16 word = platform_hub ? GORV_NVM_COMPAT : GORV_NVM_CHECKSUM_VALID_WORD;
  const UINT16 valid = platform_hub ? GORV_NVM_CHECKSUM_VALID_BIT_WKR : GORV_NVM_CHECKSUM_VALID_BIT;
  UINT16 data = 0;
  GORV_STATUS status = gorv_read_nvm(hw, word, 1, &data);
  if (status != GORV_OK) return status;
  if ((data & valid) == 0) {
    data |= valid;
    status = gorv_write_nvm(hw, word, 1, &data);
    if (status != GORV_OK) return status;
    status = gorv_update_nvm_checksum(hw);
    if (status != GORV_OK) return status;
  }
  return gorv_validate_nvm_checksum_generic(hw);
}

// Returns GORV_OK even when the read fails: a failed read and the blank values 0x0000 and 0xFFFF
// are all replaced by the default.
GORV_STATUS gorv_valid_led_default_jsh4lan(gorv_hw* hw, UINT16* data) {
  gorv_trace_entry(__func__);
  const GORV_STATUS status = gorv_read_nvm(hw, GORV_NVM_ID_LED_SETTINGS, 1, data);
  if (status != GORV_OK || *data == 0x0000 || *data == 0xFFFF) *data = GORV_ID_LED_DEFAULT_JSH4LAN;
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Banks and flash cycles.

GORV_STATUS gorv_valid_nvm_bank_detect_jsh4lan(gorv_hw* hw, UINT32* bank) {
  gorv_trace_entry(__func__);
  // These two types can report the valid bank in EECD. Unless all the GORV_EECD_BANK_KNOWN bits
  // are set, they fall back to the signatures like the rest.
  if (hw->mac.type == gorv_jsh4lan || hw->mac.type == gorv_jsh5lan) {
    const UINT32 eecd = gorv_read_reg(hw, GORV_EECD);
    if ((eecd & GORV_EECD_BANK_KNOWN) == GORV_EECD_BANK_KNOWN) {
      *bank = (eecd & GORV_EECD_VALID_BANK) != 0 ? 1 : 0;
      return GORV_OK;
    }
    gorv_debug("%s: Unable to determine valid NVM bank via EEC - reading flash signature\n",
               __func__);
  }
  *bank = 0;
  if (hw->flash_address == nullptr) {
    gorv_debug("%s: ERROR: the flash registers are not mapped\n", __func__);
    return GORV_ERR_NVM;
  }
  // Bank 0 is looked at first and wins if both carry a valid signature. A failed read ends the
  // search at once with bank left at 0.
  for (UINT32 candidate = 0; candidate < 2; ++candidate) {
    UINT8 signature = 0;
    const GORV_STATUS status = read_signature(hw, candidate, &signature);
    if (status != GORV_OK) return status;
    if ((signature & GORV_NVM_SIGNATURE_MASK) == GORV_NVM_SIGNATURE_VALID) {
      *bank = candidate;
      return GORV_OK;
    }
  }
  gorv_debug("%s: ERROR: No valid NVM bank present\n", __func__);
  return GORV_ERR_NVM;
}

// Has to run before each cycle: it clears the flags of the previous one, so that the done and
// error bits seen later belong to the new cycle, and waits for a cycle still in progress.
GORV_STATUS gorv_flash_cycle_init_jsh4lan(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  jsh4_hws_flash_status hsfsts;
  hsfsts.regval = read_hsfsts(hw);
  if (hsfsts.hsf_status.fldesvalid == 0) {
    gorv_debug("%s: Flash descriptor invalid.  SW Sequencing must be used.\n", __func__);
    return GORV_ERR_NVM;
  }
  // These flags are cleared by writing ones to them.
  hsfsts.hsf_status.flcerr = 1;
  hsfsts.hsf_status.dael = 1;
  write_hsfsts(hw, hsfsts.regval);
  // Still the value from the first read; setting the flags above does not touch flcinprog.
  if (hsfsts.hsf_status.flcinprog == 0) {
    hsfsts.hsf_status.flcdone = 1;
    write_hsfsts(hw, hsfsts.regval);
    return GORV_OK;
  }
  UINT16 last = 0;
  if (!_HwxPollUntil(
          {GORV_FLASH_CYCLE_TIMEOUT, gorv_usec(1), gorv_poll_order::kReadThenWait},
          [hw] { return read_hsfsts(hw); },
          [](UINT16 value) { return (value & GORV_FLASH_HSFSTS_FLCINPROG) == 0; }, &last)) {
    gorv_debug("%s: Flash controller busy, cannot get access\n", __func__);
    return GORV_ERR_NVM;
  }
  // Uses the last polled value, since the done flag has to be cleared after the running cycle has
  // ended.
  write_hsfsts(hw, static_cast<UINT16>(last | GORV_FLASH_HSFSTS_FLCDONE));
  return GORV_OK;
}

// Starts the cycle the caller has programmed and polls once per microsecond, timeout + 1 reads at
// most. Callers that need to tell an error from a timeout read HSFSTS again after a failure.
GORV_STATUS gorv_flash_cycle_jsh4lan(gorv_hw* hw, UINT32 timeout) {
  gorv_trace_entry(__func__);
  const bool dword = is_wks(hw);
  jsh4_hws_flash_ctrl ctrl;
  ctrl.regval = read_hsfctl(hw, dword);
  ctrl.hsf_ctrl.flcgo = 1;
  write_hsfctl(hw, ctrl.regval, dword);
  UINT16 last = 0;
  _HwxPollUntil(
      {timeout + 1, gorv_usec(1), gorv_poll_order::kReadThenWait}, [hw] { return read_hsfsts(hw); },
      [](UINT16 value) { return (value & GORV_FLASH_HSFSTS_FLCDONE) != 0; }, &last);
  // Only done without error counts as success; done with error and neither flag both fail.
  const UINT16 outcome = last & (GORV_FLASH_HSFSTS_FLCDONE | GORV_FLASH_HSFSTS_FLCERR);
  return outcome == GORV_FLASH_HSFSTS_FLCDONE ? GORV_OK : GORV_ERR_NVM;
}

// offset is in bytes and size is 1 or 2. data is left untouched on failure.
GORV_STATUS gorv_read_flash_data_jsh4lan(gorv_hw* hw, UINT32 offset, UINT8 size, UINT16* data) {
  gorv_trace_entry(__func__);
  if (size < 1 || size > 2 || offset > GORV_FLASH_LINEAR_ADDR_MASK) return GORV_ERR_NVM;
  UINT32 value = 0;
  const GORV_STATUS status = run_data_cycle(hw, __func__, {offset, size, false, 0, false}, &value);
  if (status == GORV_OK) *data = static_cast<UINT16>(value);
  return status;
}

// Refused on vnq_wks, where read_signature takes the byte out of a dword instead.
GORV_STATUS gorv_read_flash_byte_jsh4lan(gorv_hw* hw, UINT32 offset, UINT8* data) {
  if (is_wks(hw)) return GORV_ERR_NVM;
  UINT16 word = 0;
  const GORV_STATUS status = gorv_read_flash_data_jsh4lan(hw, offset, 1, &word);
  if (status == GORV_OK) *data = static_cast<UINT8>(word);
  return status;
}

// offset is in words: word 0x13 is read from byte 0x26.
GORV_STATUS gorv_read_flash_word_jsh4lan(gorv_hw* hw, UINT32 offset, UINT16* data) {
  gorv_trace_entry(__func__);
  if (data == nullptr) return GORV_ERR_NVM;
  return gorv_read_flash_data_jsh4lan(hw, 2 * offset, 2, data);
}

// offset is in bytes here, and types other than vnq_wks are refused.
GORV_STATUS gorv_read_flash_data32_jsh4lan(gorv_hw* hw, UINT32 offset, UINT32* data) {
  gorv_trace_entry(__func__);
  if (offset > GORV_FLASH_LINEAR_ADDR_MASK || !is_wks(hw)) return GORV_ERR_NVM;
  return run_data_cycle(hw, __func__, {offset, 4, false, 0, true}, data);
}

// offset is in words although a dword is read: 0x12 gives byte 0x24 and returns words 0x12 and
// 0x13.
GORV_STATUS gorv_read_flash_dword_jsh4lan(gorv_hw* hw, UINT32 offset, UINT32* data) {
  gorv_trace_entry(__func__);
  if (data == nullptr) return GORV_ERR_NVM;
  return gorv_read_flash_data32_jsh4lan(hw, 2 * offset, data);
}

GORV_STATUS gorv_write_flash_data_jsh4lan(gorv_hw* hw, UINT32 offset, UINT8 size, UINT16 data) {
  gorv_trace_entry(__func__);
  // vnq_wks writes dwords only.
  if (is_wks(hw) || size < 1 || size > 2 || offset > GORV_FLASH_LINEAR_ADDR_MASK)
    return GORV_ERR_NVM;
  return run_data_cycle(hw, __func__, {offset, size, true, data, false}, nullptr);
}

GORV_STATUS gorv_write_flash_byte_jsh4lan(gorv_hw* hw, UINT32 offset, UINT8 data) {
  gorv_trace_entry(__func__);
  return gorv_write_flash_data_jsh4lan(hw, offset, 1, data);
}

GORV_STATUS gorv_write_flash_word_jsh4lan(gorv_hw* hw, UINT32 offset, UINT16 word) {
  gorv_trace_entry(__func__);
  return gorv_write_flash_data_jsh4lan(hw, 2 * offset, 2, word);
}

// offset is in bytes, unlike the dword version below, which takes words.
GORV_STATUS gorv_retry_write_flash_byte_jsh4lan(gorv_hw* hw, UINT32 offset, UINT8 byte) {
  gorv_trace_entry(__func__);
  return write_with_retries([&] { return gorv_write_flash_byte_jsh4lan(hw, offset, byte); },
                            [&] {
                              gorv_debug("%s: Retrying Byte %2.2X at offset %u\n", __func__, byte,
                                         offset);
                            });
}

GORV_STATUS gorv_write_flash_data32_jsh4lan(gorv_hw* hw, UINT32 offset, UINT32 data) {
  gorv_trace_entry(__func__);
  if (is_wks(hw) && offset > GORV_FLASH_LINEAR_ADDR_MASK) return GORV_ERR_NVM;
  return run_data_cycle(hw, __func__, {offset, 4, true, data, is_wks(hw)}, nullptr);
}

// Takes a word offset like gorv_read_flash_dword_jsh4lan, so the copy can use the same index for
// both; it is doubled once here for the byte-addressed writer.
GORV_STATUS gorv_retry_write_flash_dword_jsh4lan(gorv_hw* hw, UINT32 offset, UINT32 dword) {
  gorv_trace_entry(__func__);
  const UINT32 byte_offset = 2 * offset;
  return write_with_retries(
      [&] { return gorv_write_flash_data32_jsh4lan(hw, byte_offset, dword); },
      [&] {
        gorv_debug("%s: Retrying Byte %8.8X at offset %u\n", __func__, dword, byte_offset);
      });
}

// Erases the bank block by block, with the block size the controller reports. A failure part way
// through leaves the blocks already done erased, so callers must only pass the bank that is not
// valid.
GORV_STATUS gorv_erase_flash_bank_jsh4lan(gorv_hw* hw, UINT32 bank) {
  gorv_trace_entry(__func__);
  jsh4_hws_flash_status hsfsts;
  hsfsts.regval = read_hsfsts(hw);
  const UINT32 block = erase_block_bytes[hsfsts.hsf_status.berasesz];
  const UINT32 bank_bytes = 2 * hw->nvm.flash_bank_size;
  // bank_bytes doubles the size in words, so bank 1 starts right after bank 0 within the region.
  const UINT32 start = hw->nvm.flash_base_addr + (bank == 0 ? 0 : bank_bytes);
  // Only whole blocks of this bank: a larger or misaligned block would
  // leave part of the bank unerased or erase part of the other.
  if (block > bank_bytes || bank_bytes % block != 0 || start % block != 0) {
    gorv_debug("%s: Erase block of %u bytes does not fit the bank of %u bytes at 0x%x\n",
               __func__, block, bank_bytes, start);
    return GORV_ERR_NVM;
  }
  const bool dword = is_wks(hw);
  UINT32 failures = 0;
  // cycle moves on only after success, so a failed block is erased again. A 4 KB bank with
  // 256-byte blocks takes 16 successful cycles.
  for (UINT32 cycle = 0; cycle < bank_bytes / block;) {
    const GORV_STATUS status = gorv_flash_cycle_init_jsh4lan(hw);
    if (status != GORV_OK) return status;
    jsh4_hws_flash_ctrl ctrl;
    ctrl.regval = read_hsfctl(hw, dword);
    ctrl.hsf_ctrl.flcycle = GORV_FLASH_CYCLE_ERASE;
    write_hsfctl(hw, ctrl.regval, dword);
    write_faddr(hw, start + cycle * block);
    if (gorv_flash_cycle_jsh4lan(hw, GORV_FLASH_CYCLE_TIMEOUT) == GORV_OK) {
      ++cycle;
      continue;
    }
    // The cycle timed out without ending, so the erase is given up at once.
    if ((read_hsfsts(hw) & (GORV_FLASH_HSFSTS_FLCERR | GORV_FLASH_HSFSTS_FLCDONE)) == 0)
      return GORV_ERR_NVM;
    // Failures add up over the whole bank, not per block; the tenth ends the erase.
    if (++failures == erase_attempts) return GORV_ERR_NVM;
  }
  return GORV_OK;
}
