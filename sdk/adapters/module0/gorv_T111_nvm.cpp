/*
 * Writes the family's NVM, keeps its checksum valid, and claims the hardware that software shares
 * with the firmware. gorv_write_nvm_T111 corrects certain words first and then writes through SPI
 * on server parts or EEWR on client parts. On flash parts the written words reach the flash only
 * when gorv_update_nvm_checksum_T111 commits them. The semaphore functions come in pairs, and a
 * successful claim must be given back by its own partner; gorv_acquire_nvm_T111 builds on one of
 * them.
 */
#include <array>

#include "module0/gorv_T111.h"
#include "module0/gorv_T111_regs.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_regs.h"

namespace {

// The corrections of this port's type and NVM; a row that does not apply
// clears no bit.
std::array<gorv_nvm_word_fix, 3> word_fixes(const gorv_hw* hw) {
  const gorv_mac_type type = hw->mac.type;
  const bool client_flash = gorv_is_client_T111(type) && hw->nvm.type == gorv_nvm_flash_hw;
  // The T114 has its own mask for word 0x1B, while the other types share the common one. Word 0x4A
  // is corrected only on client parts that keep their NVM in flash.
  const UINT16 keep_1b = type == gorv_T114 ? GORV_NVM_WORD1B_MASK_T114 : GORV_NVM_WORD1B_MASK;
  const UINT16 keep_4a = client_flash ? GORV_NVM_WORD4A_MASK : UINT16{0xFFFF};
  // Each row gives a word, the bits to set and the bits to clear. The masks name the bits to keep,
  // so they are inverted and cut back to 16 bits: 0xFFBF clears 0x0040, 0xFFDF clears 0x0020 and
  // 0xFFFF clears nothing.
  return {{
      {GORV_NVM_WORD19, GORV_NVM_WORD19_BIT12, 0},
      {GORV_NVM_WORD1B, 0, static_cast<UINT16>(~keep_1b)},
      {GORV_NVM_WORD4A, 0, static_cast<UINT16>(~keep_4a)},
  }};
}

// The flash commit: EECD bit 19 clear within 2,000 reads, each after 1 ms.
constexpr gorv_poll flash_idle = {GORV_EECD,       GORV_EECD_FLUPD_T111,
                                  0,               2000,
                                  gorv_msec(1),    gorv_poll_order::kWaitThenRead};

// The SMBI wait once SMBI has been found stuck this often.
constexpr UINT32 smbi_stuck_limit = 2;

// The software flag: ten claims 2 ms apart.
constexpr UINT32 swflag_tries = 10;
constexpr UINT32 swflag_wait_ms = 2;

// The LED defaults: the client parts' word replaced, and the server parts'
// word for an unset one.
constexpr UINT16 led_client_replaced = 0xF746;
constexpr UINT16 led_client_default = 0x1811;
constexpr UINT16 led_server_default = 0x8911;

bool on_flash(const gorv_hw* hw) { return hw->nvm.type == gorv_nvm_flash_hw; }

}  // namespace

// ---------------------------------------------------------------------------
// Writes.

void gorv_validate_nvm_bits_T111(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  gorv_trace_entry(__func__);
  gorv_apply_nvm_word_fixes(word_fixes(hw), offset, words, data);
}

GORV_STATUS gorv_write_nvm_T111(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  gorv_trace_entry(__func__);
  // Has to be built before the next line, which corrects the caller's words in place.
  const gorv_nvm_fixed_words before(word_fixes(hw), offset, words, data);
  gorv_validate_nvm_bits_T111(hw, offset, words, data);
  // A type that is neither server nor client keeps this error and nothing is written.
  GORV_STATUS status = GORV_ERR_NVM;
  if (gorv_is_server_T111(hw->mac.type))
    status = gorv_write_nvm_spi(hw, offset, words, data);
  else if (gorv_is_client_T111(hw->mac.type))
    status = gorv_write_nvm_eewr_T111(hw, offset, words, data);
  return before.settle(status);
}

GORV_STATUS gorv_write_nvm_eewr_T111(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  gorv_trace_entry(__func__);
  // The whole range is checked before the first word, so a request that does not fit writes
  // nothing.
  if (!gorv_nvm_in_bounds(hw, offset, words, __func__)) return GORV_ERR_NVM;
  for (UINT32 i = 0; i < words; ++i) {
    // The engine must be idle before it is given a word, and the second poll makes sure that the
    // word is finished. A failure in the loop leaves the earlier words written.
    GORV_STATUS status = gorv_poll_eerd_eewr_done(hw, 1);
    if (status != GORV_OK) return status;
    // Data, address and start bit share one register and must go out in a single write. With
    // offset 0x10, the third word goes to address 0x12.
    gorv_write_reg(hw, GORV_EEWR,
                   UINT32{data[i]} << GORV_NVM_RW_REG_DATA_SHIFT |
                       (offset + i) << GORV_NVM_RW_ADDR_SHIFT | GORV_NVM_RW_REG_START);
    status = gorv_poll_eerd_eewr_done(hw, 1);
    if (status != GORV_OK) return status;
  }
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Checksum.

GORV_STATUS gorv_validate_nvm_checksum_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (on_flash(hw)) gorv_fix_nvm_checksum_T111(hw);
  return gorv_validate_nvm_checksum_generic(hw);
}

GORV_STATUS gorv_fix_nvm_checksum_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (!on_flash(hw)) return GORV_OK;
  UINT16 word = 0;
  GORV_STATUS status = gorv_read_nvm(hw, GORV_NVM_FUTURE_INIT_WORD1, 1, &word);
  // Returns GORV_OK when the bit is already set, as there is nothing to fix, and the error when
  // the read failed.
  if (status != GORV_OK || (word & GORV_NVM_FUTURE_INIT_WORD1_CHECKSUM) != 0) return status;
  status = gorv_read_nvm(hw, GORV_NVM_COMPAT_T113, 1, &word);
  if (status != GORV_OK || (word & GORV_NVM_COMPAT_CHECKSUM_FIXED) != 0) return status;
  // The mark is written before the checksum is recomputed, so that the new checksum takes in the
  // changed word. It also makes later calls stop at the test above.
  word = static_cast<UINT16>(word | GORV_NVM_COMPAT_CHECKSUM_FIXED);
  status = gorv_write_nvm(hw, GORV_NVM_COMPAT_T113, 1, &word);
  if (status != GORV_OK) return status;
  return gorv_update_nvm_checksum(hw);
}

GORV_STATUS gorv_update_nvm_checksum_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const GORV_STATUS status = gorv_update_nvm_checksum_generic(hw);
  if (status != GORV_OK || !on_flash(hw)) return status;
  // An earlier commit must be over before a new one is requested. Each of the two waits can last
  // about 2000 x 1 ms = 2 s.
  if (!gorv_poll_reg(hw, flash_idle)) return GORV_ERR_NVM;
  const UINT32 opcode = (gorv_read_reg(hw, GORV_FLOP) & GORV_FLOP_OPCODE_MASK) >>
                        GORV_FLOP_OPCODE_SHIFT;
  // This erase opcode needs the firmware told before the flash is written.
  if (opcode == GORV_FLOP_OPCODE_HICR) {
    gorv_write_reg(hw, GORV_HICR, GORV_HICR_FW_RESET_ENABLE);
    // Pushes the enable out to the device before the reset request that depends on it.
    gorv_write_flush(hw);
    gorv_write_reg(hw, GORV_HICR, GORV_HICR_FW_RESET);
  }
  gorv_set_bits(hw, GORV_EECD, GORV_EECD_FLUPD_T111);
  // Without this wait, success would be reported before the flash holds the new words.
  return gorv_poll_reg(hw, flash_idle) ? GORV_OK : GORV_ERR_NVM;
}

// ---------------------------------------------------------------------------
// Semaphores.

GORV_STATUS gorv_acquire_nvm_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  GORV_STATUS status = gorv_get_hw_semaphore_T111(hw);
  // The T113 needs only the semaphore. The other types also request the NVM itself, and if that
  // fails the semaphore is given back, so the caller holds both or neither.
  if (status != GORV_OK || hw->mac.type == gorv_T113) return status;
  status = gorv_acquire_nvm_generic(hw);
  if (status != GORV_OK) gorv_put_hw_semaphore_T111(hw);
  return status;
}

void gorv_release_nvm_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_release_nvm_generic(hw);
  gorv_put_hw_semaphore_T111(hw);
}

GORV_STATUS gorv_get_hw_semaphore_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // Kept in dev_spec so that it counts timeouts across calls. Once it has passed 2, a claim reads
  // SMBI once instead of waiting; before that, a word_size of 64 means 65 reads 50 us apart, about
  // 3 ms.
  UINT32& stuck = hw->dev_spec._T111.smb_counter;
  // A stale SMBI left by the other port does not stop the claim: SWESMBI
  // still keeps the firmware out and EECD's request/grant the other port.
  const UINT32 reads = stuck > smbi_stuck_limit ? 1 : UINT32{hw->nvm.word_size} + 1;
  const gorv_poll smbi = {GORV_SWSM, GORV_SWSM_SMBI, 0, reads, gorv_usec(50),
                          gorv_poll_order::kReadThenWait};
  if (!gorv_poll_reg(hw, smbi)) {
    gorv_debug("%s: Driver can't access device - SMBI bit is set.\n", __func__);
    ++stuck;
  }
  return gorv_take_swesmbi(hw, __func__);
}

void gorv_put_hw_semaphore_T111(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_clear_bits(hw, GORV_SWSM, GORV_SWSM_SMBI | GORV_SWSM_SWESMBI);
}

GORV_STATUS gorv_get_hw_semaphore_T113(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT32 extcnf = gorv_read_reg(hw, GORV_EXTCNF_CTRL);
  const bool taken = _HwxPollFor(
      {swflag_tries, gorv_msec(swflag_wait_ms), gorv_poll_order::kReadThenWait}, [&] {
        // The flag counts as taken only if it reads back set. Each retry starts from the value
        // just read, so changes to the other bits are not overwritten with old ones.
        gorv_write_reg(hw, GORV_EXTCNF_CTRL, extcnf | GORV_EXTCNF_CTRL_SWFLAG);
        extcnf = gorv_read_reg(hw, GORV_EXTCNF_CTRL);
        return (extcnf & GORV_EXTCNF_CTRL_SWFLAG) != 0;
      });
  if (taken) return GORV_OK;
  // The last try has still asked for the flag, so the request is withdrawn before the failure is
  // reported.
  gorv_put_hw_semaphore_T113(hw);
  gorv_debug("%s: Driver can't access the PHY\n", __func__);
  return GORV_ERR_PHY;
}

void gorv_put_hw_semaphore_T113(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_clear_bits(hw, GORV_EXTCNF_CTRL, GORV_EXTCNF_CTRL_SWFLAG);
}

GORV_STATUS gorv_get_hw_semaphore_T114(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_lock* mutex = &hw->dev_spec._T111.swflag_mutex;
  // Taken before the flag so that threads of this driver queue here. On success it stays locked
  // until gorv_put_hw_semaphore_T114; on failure it is unlocked below, and the caller must not
  // release.
  gorv_acquire_lock(mutex);
  const GORV_STATUS status = gorv_get_hw_semaphore_T113(hw);
  if (status != GORV_OK) gorv_release_lock(mutex);
  return status;
}

void gorv_put_hw_semaphore_T114(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The flag goes first. If the lock were released before it, another thread could claim the flag
  // and then have it cleared by this call.
  gorv_put_hw_semaphore_T113(hw);
  gorv_release_lock(&hw->dev_spec._T111.swflag_mutex);
}

// ---------------------------------------------------------------------------
// LED default.

GORV_STATUS gorv_valid_led_default_T111(gorv_hw* hw, UINT16* data) {
  gorv_trace_entry(__func__);
  // A failed read is treated as an unset word, and the function still returns GORV_OK. Server
  // parts then get their default, while client parts replace only 0xF746 and pass other values
  // through.
  if (gorv_read_nvm(hw, GORV_NVM_ID_LED_SETTINGS, 1, data) != GORV_OK) *data = 0xFFFF;
  if (gorv_is_client_T111(hw->mac.type)) {
    if (*data == led_client_replaced) *data = led_client_default;
  } else if (*data == 0x0000 || *data == 0xFFFF) {
    *data = led_server_default;
  }
  return GORV_OK;
}
