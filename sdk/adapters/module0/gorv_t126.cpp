/*
 * Gives the T126 family its shadow RAM access, semaphore handling and start-up on top of the T121
 * code. Bulk reads and writes pass through one chunking loop that takes and frees the NVM
 * semaphore around each chunk, while the checksum operations hold it over a whole run of words and
 * so use word access that does not claim it. A new checksum is followed by a flash update, which
 * commits the shadow RAM. Resource claims rest on the SWSM semaphore, whose one forced clear is
 * remembered in dev_spec. On newer parts without a flash, the PLL workaround has to succeed before
 * the T121 start-up runs.
 */
#include "module0/gorv_t126.h"

#include <algorithm>
#include <array>

#include "module0/gorv_T121.h"
#include "module0/gorv_shared_dispatch.h"
#include "module0/gorv_binding.h"
#include "module0/gorv_mac.h"
#include "module0/gorv_nvm.h"
#include "module0/gorv_phy.h"

namespace {

// The shadow RAM is read and written in chunks of this many words, the NVM
// semaphore taken for each.
constexpr UINT32 srrd_chunk_words = 512;

// SRWR's done poll, and FLUDONE's.
constexpr gorv_poll srwr_done = {GORV_SRWR,     GORV_NVM_RW_REG_DONE, GORV_NVM_RW_REG_DONE, 100000,
                                 gorv_usec(5), gorv_poll_order::kReadThenWait};
constexpr gorv_poll flash_update_done = {GORV_EECD,    GORV_EECD_FLUDONE,
                                         GORV_EECD_FLUDONE, 20000,
                                         gorv_usec(5), gorv_poll_order::kReadThenWait};

// The LED defaults of internal-SerDes ports and of the others.
constexpr UINT16 led_default_serdes = 0x0118;
constexpr UINT16 led_default = 0x0819;

// The manageability configuration cycle's wait.
constexpr gorv_poll cfg_done = {GORV_EEMNGCTL, GORV_NVM_CFG_DONE_PORT_0, GORV_NVM_CFG_DONE_PORT_0,
                                100,           gorv_msec(1),             gorv_poll_order::kReadThenWait};

// The PLL workaround: the OTP word that holds the workaround's value and its
// default, the rounds, and the bit the first write adds.
constexpr UINT8 otp_pll_word = 0x0A;
constexpr UINT16 pll_word_default = 0x202F;
constexpr UINT32 pll_rounds = 5;
constexpr UINT16 pll_word_reset = 0x0010;
constexpr UINT32 pll_d3_ms = 1;

// Runs an NVM access in chunks of 512 words, each under its own hold of the
// NVM semaphore; the first failing chunk ends it.
GORV_STATUS in_chunks(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data,
                      GORV_STATUS (*access)(gorv_hw*, UINT16, UINT16, UINT16*)) {
  // The counter is 32 bits wide because a 16-bit one would wrap: with 65535 words it would step
  // from 65024 to 0 and the loop would not end. With no words the semaphore is not touched and the
  // answer is GORV_OK.
  for (UINT32 done = 0; done < words; done += srrd_chunk_words) {
    // The last chunk takes what is left: 1200 words go as 512, 512 and 176.
    const auto count = static_cast<UINT16>(std::min<UINT32>(srrd_chunk_words, words - done));
    if (gorv_acquire_nvm_t126(hw) != GORV_OK) return GORV_NVM_SEMAPHORE_FAILED;
    const GORV_STATUS status = access(hw, static_cast<UINT16>(offset + done), count, data + done);
    // Released before the status is looked at, so a failed access does not leave the semaphore
    // held. Chunks written before the failing one stay written.
    gorv_release_nvm_t126(hw);
    if (status != GORV_OK) return status;
  }
  return GORV_OK;
}

// One round of the PLL workaround: the PHY held in reset, wake-up off, the
// workaround's value written with its reset bit, the function taken to D3
// and back, the value written again, wake-up restored.
void pll_round(gorv_hw* hw, UINT16 nvm_word, UINT32 wuc) {
  gorv_set_bits(hw, GORV_CTRL, GORV_CTRL_PHY_RST);
  gorv_set_bits(hw, GORV_CTRL_EXT, GORV_CTRL_EXT_PHYPDEN | GORV_CTRL_EXT_SDLPE);
  gorv_write_reg(hw, GORV_WUC, 0);
  // The value goes in the upper 16 bits. With the default 0x202F they hold 0x202F | 0x0010 =
  // 0x203F here and plain 0x202F in the second write, which drops the added bit again.
  gorv_write_reg(hw, GORV_PLL_WA_REG,
                 UINT32{static_cast<UINT16>(nvm_word | pll_word_reset)} << 16 | GORV_PLL_WA_COMMAND);
  UINT16 pmcsr = 0;
  gorv_read_pci_cfg(hw, GORV_PCI_PMCSR, &pmcsr);
  // Both power states are built from the one value read, so the other PMCSR bits are written back
  // as they were found.
  UINT16 state = static_cast<UINT16>(pmcsr | GORV_PCI_PMCSR_D3);
  gorv_write_pci_cfg(hw, GORV_PCI_PMCSR, &state);
  gorv_msec_delay(pll_d3_ms);
  state = static_cast<UINT16>(pmcsr & ~GORV_PCI_PMCSR_D3);
  gorv_write_pci_cfg(hw, GORV_PCI_PMCSR, &state);
  gorv_write_reg(hw, GORV_PLL_WA_REG, UINT32{nvm_word} << 16 | GORV_PLL_WA_COMMAND);
  // The wake-up value comes from the caller, read before the first round; WUC itself holds 0 since
  // the write above.
  gorv_write_reg(hw, GORV_WUC, wuc);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shadow RAM.

GORV_STATUS gorv_read_nvm_srrd_t126(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  gorv_trace_entry(__func__);
  return in_chunks(hw, offset, words, data, gorv_read_nvm_eerd);
}

GORV_STATUS gorv_write_nvm_srwr_t126(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  gorv_trace_entry(__func__);
  // This changes the shadow RAM alone; the words are committed by gorv_update_flash_t126, which
  // gorv_update_nvm_checksum_t126 calls as its last step.
  return in_chunks(hw, offset, words, data, gorv_write_nvm_srwr);
}

// The caller holds the NVM semaphore, as in_chunks and the checksum update do. Words go one at a
// time, since each needs the single SRWR register until its done bit shows. A failure leaves the
// words before it written.
GORV_STATUS gorv_write_nvm_srwr(gorv_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  gorv_trace_entry(__func__);
  if (!gorv_nvm_in_bounds(hw, offset, words, __func__)) return GORV_ERR_NVM;
  for (UINT32 i = 0; i < words; ++i) {
    gorv_write_reg(hw, GORV_SRWR,
                   UINT32{data[i]} << GORV_NVM_RW_REG_DATA_SHIFT |
                       (offset + i) << GORV_NVM_RW_ADDR_SHIFT | GORV_NVM_RW_REG_START);
    // Up to 100000 reads 5 us apart, so one stuck word can hold the caller for about half a
    // second.
    if (!gorv_poll_reg(hw, srwr_done)) {
      gorv_debug("%s: Shadow RAM write did not finish\n", __func__);
      return GORV_ERR_NVM;
    }
  }
  return GORV_OK;
}

GORV_STATUS gorv_validate_nvm_checksum_t126(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  if (gorv_acquire_nvm_t126(hw) != GORV_OK) return GORV_NVM_SEMAPHORE_FAILED;
  // The generic check reads through the table; while the semaphore is held
  // here its reads go straight to EERD.
  const auto read = hw->nvm.ops.read;
  // Until the table is restored, every read through it skips the semaphore. It is therefore put
  // back before the release, and on a failed check as well as a good one.
  hw->nvm.ops.read = gorv_read_nvm_eerd;
  const GORV_STATUS status = gorv_validate_nvm_checksum_generic(hw);
  hw->nvm.ops.read = read;
  gorv_release_nvm_t126(hw);
  return status;
}

// Stores the word that brings the 16-bit sum of all words up to and including the checksum to
// GORV_NVM_SUM. One hold of the semaphore covers the summing and the write, so no other holder can
// change a word in between.
GORV_STATUS gorv_update_nvm_checksum_t126(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  UINT16 word = 0;
  // A trial read: its value is not used, and a failure ends the call before the semaphore is
  // taken.
  GORV_STATUS status = gorv_read_nvm_eerd(hw, 0, 1, &word);
  if (status != GORV_OK) {
    gorv_debug("%s: EEPROM read failed\n", __func__);
    return status;
  }
  if (gorv_acquire_nvm_t126(hw) != GORV_OK) return GORV_NVM_SEMAPHORE_FAILED;
  UINT16 sum = 0;
  for (UINT16 i = 0; i < GORV_NVM_CHECKSUM_REG; ++i) {
    status = gorv_read_nvm_eerd(hw, i, 1, &word);
    if (status != GORV_OK) {
      gorv_release_nvm_t126(hw);
      gorv_debug("%s: NVM Read Error while updating checksum.\n", __func__);
      return status;
    }
    sum = static_cast<UINT16>(sum + word);
  }
  // The subtraction wraps at 16 bits: if the words add up to GORV_NVM_SUM + 1, the checksum is
  // 0xFFFF and the total comes back to GORV_NVM_SUM.
  UINT16 checksum = static_cast<UINT16>(GORV_NVM_SUM - sum);
  status = gorv_write_nvm_srwr(hw, GORV_NVM_CHECKSUM_REG, 1, &checksum);
  gorv_release_nvm_t126(hw);
  if (status != GORV_OK) {
    gorv_debug("%s: NVM Write Error while updating checksum.\n", __func__);
    return status;
  }
  return gorv_update_flash_t126(hw);
}

// The first wait lets an earlier update finish; if it times out, FLUPD is not set and no new
// update starts. Each wait lasts up to 20000 * 5 us = 100 ms, so the call can take about 200 ms.
GORV_STATUS gorv_update_flash_t126(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  GORV_STATUS status = gorv_pool_flash_update_done_t126(hw);
  if (status == GORV_OK) {
    gorv_set_bits(hw, GORV_EECD, GORV_EECD_FLUPD);
    status = gorv_pool_flash_update_done_t126(hw);
  }
  gorv_debug(status == GORV_OK ? "%s: Flash update complete\n" : "%s: Flash update time out\n",
             __func__);
  return status;
}

GORV_STATUS gorv_pool_flash_update_done_t126(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return gorv_poll_reg(hw, flash_update_done) ? GORV_OK : GORV_ERR_NVM;
}

// ---------------------------------------------------------------------------
// Semaphores.

GORV_STATUS gorv_acquire_nvm_t126(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  return gorv_acquire_swfw_sync_t126(hw, GORV_SWFW_EEP_SM);
}

void gorv_release_nvm_t126(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  gorv_release_swfw_sync_t126(hw, GORV_SWFW_EEP_SM);
}

GORV_STATUS gorv_acquire_swfw_sync_t126(gorv_hw* hw, UINT16 mask) {
  gorv_trace_entry(__func__);
  return gorv_acquire_swfw_sync_using(hw, mask, gorv_get_hw_semaphore_t126, __func__);
}

void gorv_release_swfw_sync_t126(gorv_hw* hw, UINT16 mask) {
  gorv_trace_entry(__func__);
  // Giving a claim back changes SW_FW_SYNC too, so it goes through the same SWSM semaphore as
  // taking one.
  gorv_release_swfw_sync_using(hw, mask, gorv_get_hw_semaphore_t126, __func__);
}

GORV_STATUS gorv_get_hw_semaphore_t126(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  bool free = gorv_poll_swsm_smbi(hw);
  // A reference, so that setting it to false below lasts beyond this call; a later stuck SMBI then
  // ends in GORV_ERR_NVM.
  bool& clear_once = hw->dev_spec._T121.clear_semaphore_once;
  if (!free && clear_once) {
    // A holder that went away without giving SMBI back: cleared once.
    clear_once = false;
    gorv_put_hw_semaphore_generic(hw);
    free = gorv_poll_swsm_smbi(hw);
  }
  if (!free) {
    gorv_debug("%s: Driver can't access device - SMBI bit is set.\n", __func__);
    return GORV_ERR_NVM;
  }
  return gorv_take_swesmbi(hw, __func__);
}

// ---------------------------------------------------------------------------
// LED default, configuration done.

GORV_STATUS gorv_valid_led_default_t126(gorv_hw* hw, UINT16* data) {
  gorv_trace_entry(__func__);
  const GORV_STATUS status = gorv_read_nvm(hw, GORV_NVM_ID_LED_SETTINGS, 1, data);
  // The status is tested first, so the word is not looked at after a failed read. 0x0000 and
  // 0xFFFF count as unset; the OTP read answers 0xFFFF for a missing LED word, which therefore
  // also ends in the media's default.
  if (status != GORV_OK || *data == 0x0000 || *data == 0xFFFF)
    *data = hw->phy.media_type == gorv_media_type_internal_serdes ? led_default_serdes
                                                                   : led_default;
  return GORV_OK;
}

GORV_STATUS gorv_get_cfg_done_t126(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // A timeout is only told, so a part whose manageability configuration never completes can still
  // be started.
  if (!gorv_poll_reg(hw, cfg_done))
    gorv_debug("%s: MNG configuration cycle has not completed.\n", __func__);
  return GORV_OK;
}

// ---------------------------------------------------------------------------
// Hardware initialisation and the PLL workaround.

GORV_STATUS gorv_init_hw_t126(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  // The comparison relies on the order of the MAC type enumeration: types up to gorv_t125 skip the
  // workaround even without a flash.
  if (hw->mac.type > gorv_t125 && !gorv_get_flash_presence_t126(hw))
    if (const GORV_STATUS status = gorv_pll_workaround_t126(hw); status != GORV_OK) return status;
  // Set before the T121 start-up, so that a configuration wait made through the table from there
  // on is this one.
  hw->phy.ops.get_cfg_done = gorv_get_cfg_done_t126;
  return gorv_init_hw_T121(hw);
}

GORV_STATUS gorv_pll_workaround_t126(gorv_hw* hw) {
  gorv_trace_entry(__func__);
  const UINT32 wuc = gorv_read_reg(hw, GORV_WUC);
  const UINT32 mdicnfg = gorv_read_reg(hw, GORV_MDICNFG);
  gorv_write_reg(hw, GORV_MDICNFG, mdicnfg & ~GORV_MDICNFG_EXT_MDIO);
  UINT16 nvm_word = 0;
  if (gorv_read_invm_word_t126(hw, otp_pll_word, &nvm_word) != GORV_OK)
    nvm_word = pll_word_default;
  GORV_STATUS status = GORV_ERR_PHY;
  // The PHY is read before each round, so one that is already configured goes through no reset or
  // power-state change.
  for (UINT32 round = 0; round < pll_rounds; ++round) {
    // A PHY that cannot be read counts as unconfigured.
    UINT16 phy_word = 0xFFFF;
    gorv_read_phy_reg_t151(hw, GORV_T126_PLL_PHY_REG, &phy_word);
    if ((phy_word & 0xFF) != GORV_T126_PLL_UNCONFIGURED) {
      status = GORV_OK;
      break;
    }
    pll_round(hw, nvm_word, wuc);
  }
  // Reached after success and failure alike, since the loop is left by break and not by return;
  // the external MDIO setting is thus always put back.
  gorv_write_reg(hw, GORV_MDICNFG, mdicnfg);
  return status;
}
