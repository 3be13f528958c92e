/*
 * Implements the generic hardware layer that the MAC generations share: a function fills the MAC
 * and EEPROM operation slots, and the rest supplies the routines that go into them or are called
 * by name. EEPROM access runs either through the EERD/EEWR registers or by toggling the EEC lines
 * bit by bit; the line route first takes the software/firmware resource, then the grant, then
 * selects the part, and gives them back in reverse. The checksum, protected blocks and NVM records
 * are built on those word reads and writes. Start-up, stop, LEDs, packet buffers and flow control
 * work on the state in hw: start-up stores the media type that flow-control set-up reads, and a
 * failed bus-master disable leaves a flag that the transmit clean-up consumes. Many readers treat
 * a missing NVM record as a default value and not as an error, so callers must look at the values
 * as well as the status.
 */
#include "module3/merx_common.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <span>

#include "module3/merx_api.h"
#include "module3/merx_binding.h"
#include "module3/merx_devices.h"

// Fills hw->mac.ops and hw->eeprom.ops with the generic routines. It reads a register whose offset
// comes from hw->mvals, so the offset table must be in place before the call. A generation that
// wants its own routines has to store them afterwards, because this function overwrites the slots
// it names, setting several of them to null.
MERX_STATUS merx_init_ops_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Whether the controller reports an EEPROM decides the readers for good.
  const bool eeprom_present = merx_read_reg(hw, merx_mval(hw, MERX_MVALS_EEC)) & MERX_EEC_PRES;

  merx_mac_operations& mac = hw->mac.ops;
  mac.init_hw = merx_init_hw_generic;
  mac.start_hw = merx_start_hw_generic;
  mac.clear_hw_cntrs = merx_clear_hw_cntrs_generic;
  mac.get_mac_addr = merx_get_mac_addr_generic;
  mac.stop_adapter = merx_stop_adapter_generic;
  mac.get_bus_info = merx_get_bus_info_generic;
  mac.set_lan_id = merx_set_lan_id_multi_port_pcie;
  mac.enable_rx_dma = merx_enable_rx_dma_generic;
  mac.acquire_swfw_sync = merx_acquire_swfw_sync;
  mac.release_swfw_sync = merx_release_swfw_sync;
  mac.prot_autoc_read = prot_autoc_read_generic;
  mac.prot_autoc_write = prot_autoc_write_generic;
  mac.led_on = merx_led_on_generic;
  mac.led_off = merx_led_off_generic;
  mac.blink_led_start = merx_blink_led_start_generic;
  mac.blink_led_stop = merx_blink_led_stop_generic;
  mac.init_led_link_act = merx_init_led_link_act_generic;
  mac.disable_rx = merx_disable_rx_generic;
  mac.enable_rx = merx_enable_rx_generic;
  mac.fc_enable = merx_fc_enable_generic;
  mac.setup_fc = merx_setup_fc_generic;
  mac.fc_autoneg = merx_fc_autoneg;

  // The slots every generation fills itself start empty.
  mac.reset_hw = nullptr;
  mac.get_media_type = nullptr;
  mac.get_supported_physical_layer = nullptr;
  mac.insert_mac_addr = nullptr;
  mac.set_qpart = nullptr;
  mac.clear_qpart = nullptr;
  mac.clear_vfta = nullptr;
  mac.set_vfta = nullptr;
  mac.set_vlvf = nullptr;
  mac.init_uta_tables = nullptr;
  mac.setup_link = nullptr;
  mac.check_link = nullptr;
  mac.get_link_capabilities = nullptr;
  mac.dmac_update_tcs = nullptr;
  mac.dmac_config_tcs = nullptr;
  mac.dmac_config = nullptr;

  // Just the two read slots depend on the presence bit: the EERD register route when the bit is
  // set, the bit-by-bit route otherwise. Both write slots take the bit-by-bit route in either
  // case; the EEWR writers further down are not installed here.
  merx_eeprom_operations& eeprom = hw->eeprom.ops;
  eeprom.init_params = merx_init_eeprom_params_generic;
  eeprom.read = eeprom_present ? merx_read_eerd_generic : merx_read_eeprom_bit_bang_generic;
  eeprom.read_buffer =
      eeprom_present ? merx_read_eerd_buffer_generic : merx_read_eeprom_buffer_bit_bang_generic;
  eeprom.write = merx_write_eeprom_generic;
  eeprom.write_buffer = merx_write_eeprom_buffer_bit_bang_generic;
  eeprom.validate_checksum = merx_validate_eeprom_checksum_generic;
  eeprom.update_checksum = merx_update_eeprom_checksum_generic;
  eeprom.calc_checksum = merx_calc_eeprom_checksum_generic;
  eeprom.get_protected_block_size = merx_get_protected_block_size_generic;
  // The table walk merx_get_protected_blocks_from_table needs a table of blocks as an argument,
  // and there is no generic table to give it, so this slot stays empty here.
  eeprom.get_protected_blocks = nullptr;
  eeprom.read_protected_blocks = merx_read_protected_blocks_generic;
  eeprom.write_protected_blocks = merx_write_protected_blocks_generic;
  return MERX_SUCCESS;
}

// ---------------------------------------------------------------------------
// EEPROM access.

namespace {

// Each limit is a number of attempts, and the time it allows depends on the wait used with it.
// 100000 attempts at 5 µs give about half a second for an EERD or EEWR operation.
constexpr UINT32 kNvmPollAttempts = 100000;
// At 50 µs an attempt this allows about 100 ms, and it applies to each of the two semaphore bits
// separately.
constexpr UINT32 kSemaphoreAttempts = 2000;
// With a 5 ms pause after each busy attempt this comes to about one second, plus the time spent
// taking the register semaphore on each attempt.
constexpr UINT32 kSwFwSyncAttempts = 200;
constexpr UINT32 kGrantAttempts = 1000;
constexpr UINT32 kReadyAttempts = 1000;
// Each chunk is a transfer of its own that takes and gives back the EEPROM lines, so a long run
// leaves gaps in which another owner can get them.
constexpr UINT32 kMaxChunkWords = 256;
constexpr UINT32 kWriteCycleMs = 10;
constexpr UINT32 kSwFwSyncRetryMs = 5;
constexpr UINT32 kDefaultSemaphoreDelayMs = 10;
// Offsets from 128 on carry the A8 bit on a part with 8-bit addresses.
constexpr UINT32 kA8Words = 128;
// Page-size detection writes this many trial words, and a write of more
// words starts it while the page size is unknown.
constexpr UINT32 kTrialWords = 128;

// Words are kept low byte first; on the wire a word goes high bit first.
UINT16 SwapBytes(UINT16 word) { return static_cast<UINT16>(word << 8 | word >> 8); }

// 0 when the run of words starting at offset fits the EEPROM up to
// last_checked (the first word or the whole run), -32 for no words, -1 past
// the end.
MERX_STATUS CheckRun(const merx_hw* hw, UINT16 words, UINT32 last_checked, const CHAR* function) {
  // The empty run has to be rejected before the range test. Callers pass offset + words - 1u,
  // which for offset 0 and no words wraps to 0xFFFFFFFF and would be reported as a bad offset
  // instead of a bad argument.
  if (words == 0) {
    merx_debug("%s: Invalid EEPROM words\n", function);
    return MERX_ERR_INVALID_ARGUMENT;
  }
  // last_checked is a word index, so equality is already past the end: with word_size 4096 the
  // word 4095 passes and 4096 fails.
  if (last_checked >= hw->eeprom.word_size) {
    merx_debug("%s: Invalid EEPROM offset\n", function);
    return MERX_ERR_EEPROM;
  }
  return MERX_SUCCESS;
}

UINT32 EecRegister(const merx_hw* hw) { return merx_mval(hw, MERX_MVALS_EEC); }

// Writes EEC, flushes and lets the line settle.
void SetLines(merx_hw* hw, UINT32 eec) {
  // The flush pushes the posted write out to the device before the delay starts. Without it the
  // microsecond could pass while the line still has its old level, and the part would see pulses
  // that are too short.
  merx_write_reg(hw, EecRegister(hw), eec);
  merx_write_flush(hw);
  merx_usec_delay(1);
}

// The opcode with the A8 bit where an 8-bit-address part needs it.
UINT8 Opcode(const merx_hw* hw, UINT8 opcode, UINT32 word) {
  // One address byte reaches bytes 0-255, which are words 0-127. Word 130 is byte 260: its low
  // eight bits, 4, go out as the address, and the ninth bit has to travel in the opcode.
  if (hw->eeprom.address_bits == 8 && word >= kA8Words) opcode |= MERX_EEPROM_A8_OPCODE_SPI;
  return opcode;
}

// Opcode and byte address of word, after a standby that ends the last
// command.
void StartCommand(merx_hw* hw, UINT8 opcode, UINT32 word) {
  // The standby also leaves the part selected, so the opcode that follows is taken as the start of
  // a new command and not as more data of the last one.
  merx_standby_eeprom(hw);
  merx_shift_out_eeprom_bits(hw, Opcode(hw, opcode, word), 8);
  // The part is addressed by byte, hence the doubling: word 0x20 is sent as address 0x40. Just the
  // low address_bits bits go out, so on an 8-bit part the bit that falls off is the one that
  // Opcode has already supplied.
  merx_shift_out_eeprom_bits(hw, static_cast<UINT16>(word * 2), hw->eeprom.address_bits);
}

// Whether word ends a page of the part; with the page size unknown every
// word ends its command.
bool EndsPage(const merx_hw* hw, UINT32 word) {
  // The mask works because a page size is a power of two. With 32-word pages, words 31, 63 and 95
  // end a page, since their low five bits are all ones.
  const UINT32 page = hw->eeprom.word_page_size;
  return page == 0 || (word & (page - 1)) == page - 1;
}

// Runs transfer over the run in chunks of at most 256 words, stopping at the
// first failure.
template <typename Transfer>
MERX_STATUS InChunks(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data, Transfer transfer) {
  // A run of 600 words becomes chunks of 256, 256 and 88. When a chunk fails the earlier ones stay
  // transferred, so after an error the data, or the EEPROM, may hold part of the run.
  for (UINT32 done = 0; done < words; done += kMaxChunkWords) {
    const UINT16 chunk = static_cast<UINT16>(std::min<UINT32>(kMaxChunkWords, words - done));
    const MERX_STATUS status = transfer(hw, static_cast<UINT16>(offset + done), chunk, data + done);
    if (status != MERX_SUCCESS) return status;
  }
  return MERX_SUCCESS;
}

}  // namespace

// Finds the EEPROM's size and address width once. Later calls return at once because the type is
// no longer uninitialized, which lets the access routines call it first every time and keeps a
// page size detected since then. Without an EEPROM the type becomes none and word_size is left as
// it was.
MERX_STATUS merx_init_eeprom_params_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_eeprom_info& eeprom = hw->eeprom;
  if (eeprom.type != merx_eeprom_uninitialized) return MERX_SUCCESS;
  eeprom.type = merx_eeprom_none;
  eeprom.semaphore_delay = kDefaultSemaphoreDelayMs;
  // Zero means that the page size is unknown: EndsPage then ends the command after every word,
  // which is slow but right for a part with pages of any size, until detection finds a larger one.
  eeprom.word_page_size = 0;
  const UINT32 eec = merx_read_reg(hw, EecRegister(hw));
  if (eec & MERX_EEC_PRES) {
    eeprom.type = merx_eeprom_spi;
    // The field holds a power of two counted from 64 words: a value of 2 gives 1 << 8, or 256
    // words, and a value of 8 gives 16384.
    const UINT32 exponent = merx_get_field(eec, MERX_EEC_SIZE);
    eeprom.word_size = static_cast<UINT16>(1u << (exponent + 6));
  }
  eeprom.address_bits = (eec & MERX_EEC_ADDR_SIZE) ? 16 : 8;
  merx_debug("%s: Eeprom params: type = %d, size = %d, address bits: %d\n", __func__, eeprom.type,
             eeprom.word_size, eeprom.address_bits);
  return MERX_SUCCESS;
}

// Waits for the done bit of the register that which selects; the read and write registers use the
// same bit. It gives up after roughly half a second, with a debug line and MERX_ERR_EEPROM.
MERX_STATUS merx_poll_eerd_eewr_done(merx_hw* hw, merx_nvm_poll which) {
  const UINT32 reg = which == MERX_NVM_POLL_READ ? MERX_EERD : MERX_EEWR;
  if (merx_poll_reg(hw, {reg, MERX_EEPROM_RW_REG_DONE, MERX_EEPROM_RW_REG_DONE, kNvmPollAttempts,
                         merx_usec(5), merx_poll_order::read_then_wait}))
    return MERX_SUCCESS;
  merx_debug("%s: EEPROM read/write done polling timed out\n", __func__);
  return MERX_ERR_EEPROM;
}

// Reads one word per EERD command, waiting for each before starting the next. The range check
// covers just the first word, so the caller has to keep offset + words within the part. On a
// timeout the words read so far are already in data.
MERX_STATUS merx_read_eerd_buffer_generic(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  merx_trace_entry(__func__);
  merx_init_eeprom_params(hw);
  const MERX_STATUS status = CheckRun(hw, words, offset, __func__);
  if (status != MERX_SUCCESS) return status;
  for (UINT32 i = 0; i < words; ++i) {
    const UINT32 eerd =
        (offset + i) << merx_field_shift(MERX_EEPROM_RW_ADDR) | MERX_EEPROM_RW_REG_START;
    merx_write_reg(hw, MERX_EERD, eerd);
    if (merx_poll_eerd_eewr_done(hw, MERX_NVM_POLL_READ) != MERX_SUCCESS) {
      merx_debug("%s: Eeprom read timed out\n", __func__);
      return MERX_ERR_EEPROM;
    }
    // The register carries the start bit, the address, the done bit and the data together, so the
    // word is taken out of its field, and only after the done bit has been seen.
    data[i] =
        static_cast<UINT16>(merx_get_field(merx_read_reg(hw, MERX_EERD), MERX_EEPROM_RW_REG_DATA));
  }
  return MERX_SUCCESS;
}

MERX_STATUS merx_read_eerd_generic(merx_hw* hw, UINT16 offset, UINT16* data) {
  return merx_read_eerd_buffer_generic(hw, offset, 1, data);
}

// Writes one word per EEWR command. The range check covers the first word, as in the EERD reader,
// and words written before a timeout stay written.
MERX_STATUS merx_write_eewr_buffer_generic(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  merx_trace_entry(__func__);
  merx_init_eeprom_params(hw);
  const MERX_STATUS status = CheckRun(hw, words, offset, __func__);
  if (status != MERX_SUCCESS) return status;
  for (UINT32 i = 0; i < words; ++i) {
    const UINT32 eewr = (offset + i) << merx_field_shift(MERX_EEPROM_RW_ADDR) |
                        merx_prep_field(data[i], MERX_EEPROM_RW_REG_DATA) |
                        MERX_EEPROM_RW_REG_START;
    // The poll before the write makes sure that an earlier write has finished, since a new command
    // would otherwise land on a register still in use. The poll after it confirms this word, so
    // the function does not return with a write under way.
    MERX_STATUS done = merx_poll_eerd_eewr_done(hw, MERX_NVM_POLL_WRITE);
    if (done == MERX_SUCCESS) {
      merx_write_reg(hw, MERX_EEWR, eewr);
      done = merx_poll_eerd_eewr_done(hw, MERX_NVM_POLL_WRITE);
    }
    if (done != MERX_SUCCESS) {
      merx_debug("%s: Eeprom write EEWR timed out\n", __func__);
      return MERX_ERR_EEPROM;
    }
  }
  return MERX_SUCCESS;
}

MERX_STATUS merx_write_eewr_generic(merx_hw* hw, UINT16 offset, UINT16 data) {
  return merx_write_eewr_buffer_generic(hw, offset, 1, &data);
}

// The SMBI/SWESMBI semaphore.
namespace {

UINT32 SwsmRegister(const merx_hw* hw) { return merx_mval(hw, MERX_MVALS_SWSM); }

// Polls SMBI until it reads clear, which takes it.
bool TakeSmbi(merx_hw* hw) {
  // The count has one read more than the waits between them: 2001 reads with 50 µs between, about
  // 100 ms. Because the read that finds the bit clear also takes it, nothing may read this
  // register just to look at it without then owning the bit.
  return merx_poll_reg(hw, {SwsmRegister(hw), MERX_SWSM_SMBI, 0, kSemaphoreAttempts + 1,
                            merx_usec(50), merx_poll_order::wait_between});
}

// Sets SWESMBI; it is ours when it reads back set.
bool TakeSwesmbi(merx_hw* hw) {
  // Called with SMBI already held. The bit is written and read back because the write alone proves
  // nothing: it stays set only when the device grants it, so each round writes again before
  // looking.
  const UINT32 reg = SwsmRegister(hw);
  for (UINT32 attempt = 0; attempt < kSemaphoreAttempts; ++attempt) {
    merx_set_bits(hw, reg, MERX_SWSM_SWESMBI);
    if (merx_read_reg(hw, reg) & MERX_SWSM_SWESMBI) return true;
    merx_usec_delay(50);
  }
  return false;
}

}  // namespace

// Takes SMBI, which arbitrates between drivers, and then SWESMBI, which guards against the
// firmware; success means that both are held. In debug mode neither bit is touched, here or in the
// release. A caller pairs each success with merx_release_eeprom_semaphore.
MERX_STATUS merx_get_eeprom_semaphore(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (hw->mac.debug_mode) return MERX_SUCCESS;
  if (!TakeSmbi(hw)) {
    // Another driver may have died holding it: clear it and look once more.
    merx_debug("%s: Driver can't access the Eeprom - SMBI Semaphore not granted.\n", __func__);
    merx_release_eeprom_semaphore(hw);
    merx_usec_delay(50);
    // A clear reading here takes SMBI, just as it does in TakeSmbi, so the code goes on to SWESMBI
    // without another attempt. If the bit reads set, the semaphore is in use by someone else and
    // the call fails.
    if (merx_read_reg(hw, SwsmRegister(hw)) & MERX_SWSM_SMBI) {
      merx_debug("%s: Software semaphore SMBI between device drivers not granted.\n\n", __func__);
      return MERX_ERR_EEPROM;
    }
  }
  if (TakeSwesmbi(hw)) return MERX_SUCCESS;
  merx_debug("%s: SWESMBI Software EEPROM semaphore not granted.\n\n", __func__);
  // SMBI is already held at this point; returning without giving it back would lock out the other
  // drivers.
  merx_release_eeprom_semaphore(hw);
  return MERX_ERR_EEPROM;
}

// Drops both bits in a single register update and flushes, so that the next owner does not wait on
// a write still on its way. Clearing both also suits the failure paths, where just one of them may
// be held.
void merx_release_eeprom_semaphore(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (hw->mac.debug_mode) return;
  const UINT32 reg = SwsmRegister(hw);
  merx_clear_bits(hw, reg, MERX_SWSM_SMBI | MERX_SWSM_SWESMBI);
  merx_write_flush(hw);
}

// Takes the resources of mask in the software/firmware register. Each resource has a software bit
// and a firmware bit higher up; both must be clear, and only the software bits are then set. The
// register semaphore is held just for the look and the update, and not while waiting, so the owner
// can get in to release its bits.
MERX_STATUS merx_acquire_swfw_sync(merx_hw* hw, UINT32 mask) {
  merx_trace_entry(__func__);
  const UINT32 owners = mask | mask << MERX_GSSR_FW_SHIFT;
  // Keeps the owner bits seen by the latest attempt, because the clean-up after the loop must
  // clear exactly those and no others.
  UINT32 busy = 0;
  for (UINT32 attempt = 0; attempt < kSwFwSyncAttempts; ++attempt) {
    if (merx_get_eeprom_semaphore(hw) != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
    const UINT32 sync = merx_read_reg(hw, MERX_SW_FW_SYNC);
    busy = sync & owners;
    if (busy == 0) {
      // The value read above is written back with the new bits added. That is sound only because
      // the semaphore is still held; after a release another owner could change the register in
      // between and its change would be lost.
      merx_write_reg(hw, MERX_SW_FW_SYNC, sync | mask);
      merx_release_eeprom_semaphore(hw);
      return MERX_SUCCESS;
    }
    merx_release_eeprom_semaphore(hw);
    merx_msec_delay(kSwFwSyncRetryMs);
  }
  // The owner seems stuck: clear its bits so that the next caller gets the
  // resource, but do not take it now.
  merx_release_swfw_sync(hw, busy);
  merx_msec_delay(kSwFwSyncRetryMs);
  return MERX_ERR_SWFW_SYNC;
}

// Clears the given bits and leaves those of other resources alone. The semaphore goes around the
// change because the register is shared: the clear reads it, alters it and writes it back. The
// mask may also hold firmware bits, which is how merx_acquire_swfw_sync frees a stuck resource.
void merx_release_swfw_sync(merx_hw* hw, UINT32 mask) {
  merx_trace_entry(__func__);
  merx_get_eeprom_semaphore(hw);
  merx_clear_bits(hw, MERX_SW_FW_SYNC, mask);
  merx_release_eeprom_semaphore(hw);
}

// The EEPROM lines.

MERX_STATUS merx_acquire_eeprom(merx_hw* hw) {
  // Gets the EEPROM lines in a fixed order: the shared resource, then the request bit, then the
  // device's grant, and last the part selected with its clock low. On success the caller owns all
  // of it and must end with merx_release_eeprom; on failure nothing stays held, as the guard
  // returns the resource.
  merx_trace_entry(__func__);
  merx_swfw_guard eep(hw, MERX_GSSR_EEP_SM);
  if (eep.status() != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
  UINT32 eec = merx_read_reg(hw, EecRegister(hw)) | MERX_EEC_REQ;
  merx_write_reg(hw, EecRegister(hw), eec);
  merx_write_flush(hw);
  if (merx_poll_reg(hw,
                    {EecRegister(hw), MERX_EEC_GNT, MERX_EEC_GNT, kGrantAttempts, merx_usec(5),
                     merx_poll_order::read_then_wait},
                    &eec)) {
    // Chip select is active low, so clearing it selects the part. The clock is lowered with it
    // because a transfer starts from a low clock and the first rising edge must belong to the
    // first bit. eec is the value that the poll read last, so the granted request bit is kept.
    SetLines(hw, eec & ~(MERX_EEC_CS | MERX_EEC_SK));
    // merx_release_eeprom gives the semaphore back with the lines.
    eep.keep();
    return MERX_SUCCESS;
  }
  // The request is withdrawn before the guard leaves the scope, so the device does not grant the
  // lines later to a driver that no longer holds the resource.
  merx_write_reg(hw, EecRegister(hw), eec & ~MERX_EEC_REQ);
  merx_write_flush(hw);
  merx_debug("%s: Could not acquire EEPROM grant\n", __func__);
  return MERX_ERR_EEPROM;
}

// Undoes merx_acquire_eeprom in reverse: deselects the part while the lines are still owned, drops
// the request, then gives the resource back. The closing delay, 10 ms by default, gives other
// owners a chance before this driver can ask again, so every transfer costs at least that time.
void merx_release_eeprom(merx_hw* hw) {
  merx_trace_entry(__func__);
  const UINT32 eec = (merx_read_reg(hw, EecRegister(hw)) | MERX_EEC_CS) & ~MERX_EEC_SK;
  SetLines(hw, eec);
  merx_write_reg(hw, EecRegister(hw), eec & ~MERX_EEC_REQ);
  merx_write_flush(hw);
  merx_release_swfw_semaphore(hw, MERX_GSSR_EEP_SM);
  merx_msec_delay(hw->eeprom.semaphore_delay);
}

// Raises and then lowers chip select. The rising edge ends the command in progress and the falling
// edge selects the part for the next one, so the function both finishes and prepares; the lines
// must be held.
void merx_standby_eeprom(merx_hw* hw) {
  const UINT32 eec = merx_read_reg(hw, EecRegister(hw));
  SetLines(hw, eec | MERX_EEC_CS);
  SetLines(hw, eec & ~MERX_EEC_CS);
}

// Works on the caller's copy of EEC and updates it, so a run of bits needs no register read
// between edges and the next edge starts from the level set here.
void merx_raise_eeprom_clk(merx_hw* hw, UINT32* eec) {
  *eec |= MERX_EEC_SK;
  SetLines(hw, *eec);
}

void merx_lower_eeprom_clk(merx_hw* hw, UINT32* eec) {
  *eec &= ~MERX_EEC_SK;
  SetLines(hw, *eec);
}

// Sends the low count bits of data, highest first: with a count of 8, 0x03 goes out as
// 0,0,0,0,0,0,1,1. The clock must be low on entry, and it is low again on return.
void merx_shift_out_eeprom_bits(merx_hw* hw, UINT16 data, UINT16 count) {
  UINT32 eec = merx_read_reg(hw, EecRegister(hw));
  for (UINT32 bit = count; bit-- > 0;) {
    // The data line is set and has settled before the clock rises, because the part samples it on
    // that edge.
    eec = (data >> bit & 1) ? eec | MERX_EEC_DI : eec & ~MERX_EEC_DI;
    SetLines(hw, eec);
    merx_raise_eeprom_clk(hw, &eec);
    merx_lower_eeprom_clk(hw, &eec);
  }
  // Leaves the data line low, so that the next transfer begins from a known level whatever the
  // last bit was.
  merx_write_reg(hw, EecRegister(hw), eec & ~MERX_EEC_DI);
  merx_write_flush(hw);
}

// Collects count bits, highest first, into the low end of the result: the bits 1,0,1 give 5. The
// opcode and address must have gone out before, or the part has nothing to send.
UINT16 merx_shift_in_eeprom_bits(merx_hw* hw, UINT16 count) {
  UINT32 eec = merx_read_reg(hw, EecRegister(hw)) & ~(MERX_EEC_DO | MERX_EEC_DI);
  UINT16 data = 0;
  for (UINT32 bit = 0; bit < count; ++bit) {
    merx_raise_eeprom_clk(hw, &eec);
    // The line is read afresh while the clock is high; the copy in eec still shows the level from
    // before. The data-in bit is masked out so that the write which lowers the clock does not
    // drive that line.
    eec = merx_read_reg(hw, EecRegister(hw)) & ~MERX_EEC_DI;
    data = static_cast<UINT16>(data << 1 | ((eec & MERX_EEC_DO) ? 1 : 0));
    merx_lower_eeprom_clk(hw, &eec);
  }
  return data;
}

// Sends the read-status command until the busy bit is clear, up to 1000 times. The part must be
// freshly selected on entry. On success it is left in the middle of the status command, so
// whatever follows has to begin with a standby, as StartCommand does.
MERX_STATUS merx_ready_eeprom(merx_hw* hw) {
  for (UINT32 attempt = 0; attempt < kReadyAttempts; ++attempt) {
    merx_shift_out_eeprom_bits(hw, MERX_EEPROM_RDSR_OPCODE_SPI, 8);
    if (!(merx_shift_in_eeprom_bits(hw, 8) & MERX_EEPROM_STATUS_RDY_SPI)) return MERX_SUCCESS;
    merx_usec_delay(5);
    // The part takes a new opcode only after chip select has gone up and down; without this the
    // next opcode would be swallowed as clocks of the running status command.
    merx_standby_eeprom(hw);
  }
  merx_debug("%s: SPI EEPROM Status error\n", __func__);
  return MERX_ERR_EEPROM;
}

namespace {

// The lines and a ready part for a transfer: 0, the acquisition's failure,
// or -1 (lines given back) when the part stays busy.
MERX_STATUS PrepareTransfer(merx_hw* hw) {
  // After a success the caller holds the lines and has to call merx_release_eeprom on each of its
  // ways out; after any failure it must not, because they have already been given back.
  const MERX_STATUS status = merx_acquire_eeprom(hw);
  if (status != MERX_SUCCESS) return status;
  if (merx_ready_eeprom(hw) == MERX_SUCCESS) return MERX_SUCCESS;
  merx_release_eeprom(hw);
  return MERX_ERR_EEPROM;
}

}  // namespace

// Reads a run that the caller has checked and for which the EEPROM parameters are known; it tests
// neither. The lines are held for the whole run, and each word gets a READ command with its own
// address, so no word depends on the part advancing its address.
MERX_STATUS merx_read_eeprom_buffer_bit_bang(merx_hw* hw, UINT16 offset, UINT16 words,
                                             UINT16* data) {
  merx_trace_entry(__func__);
  const MERX_STATUS status = PrepareTransfer(hw);
  if (status != MERX_SUCCESS) return status;
  for (UINT32 i = 0; i < words; ++i) {
    StartCommand(hw, MERX_EEPROM_READ_OPCODE_SPI, offset + i);
    // The part sends the byte at the lower address first and the shift puts the first bits
    // highest. The bytes 0x34 and 0x12 arrive as 0x3412, and the swap gives the word 0x1234.
    data[i] = SwapBytes(merx_shift_in_eeprom_bits(hw, 16));
  }
  merx_release_eeprom(hw);
  return MERX_SUCCESS;
}

// Writes a checked run in bursts that stop at page ends. With 32-word pages, five words from
// offset 30 go out as the burst 30-31 and the burst 32-34. Earlier bursts stay programmed when the
// part fails to become ready at the end.
MERX_STATUS merx_write_eeprom_buffer_bit_bang(merx_hw* hw, UINT16 offset, UINT16 words,
                                              UINT16* data) {
  merx_trace_entry(__func__);
  const MERX_STATUS status = PrepareTransfer(hw);
  if (status != MERX_SUCCESS) return status;
  // One WRITE command per page: the part wraps a burst inside its page.
  for (UINT32 i = 0; i < words;) {
    // The write-enable command has to precede every burst, because the part drops the enable after
    // each write cycle. The standby inside StartCommand then raises chip select, which makes the
    // enable take effect before the WRITE opcode.
    merx_standby_eeprom(hw);
    merx_shift_out_eeprom_bits(hw, MERX_EEPROM_WREN_OPCODE_SPI, 8);
    StartCommand(hw, MERX_EEPROM_WRITE_OPCODE_SPI, offset + i);
    // The step to the next word runs before the condition is tested, so the word that ends a page
    // is counted as sent and the outer loop begins its next burst with the word after it.
    for (bool page_ended = false; i < words && !page_ended; ++i) {
      merx_shift_out_eeprom_bits(hw, SwapBytes(data[i]), 16);
      page_ended = EndsPage(hw, offset + i);
    }
    // Raising chip select is what makes the part start programming the burst. The wait covers the
    // write cycle, in which the part would ignore the write-enable command of the next burst.
    merx_standby_eeprom(hw);
    merx_msec_delay(kWriteCycleMs);
  }
  // The last page is programmed only when the part is ready again: a part
  // that stays busy has not taken the words.
  const MERX_STATUS ready = merx_ready_eeprom(hw);
  merx_release_eeprom(hw);
  return ready == MERX_SUCCESS ? MERX_SUCCESS : MERX_ERR_EEPROM;
}

MERX_STATUS merx_read_eeprom_bit_bang_generic(merx_hw* hw, UINT16 offset, UINT16* data) {
  merx_trace_entry(__func__);
  merx_init_eeprom_params(hw);
  const MERX_STATUS status = CheckRun(hw, 1, offset, __func__);
  if (status != MERX_SUCCESS) return status;
  return merx_read_eeprom_buffer_bit_bang(hw, offset, 1, data);
}

// Checks the whole run, not just its first word, and then reads it in chunks of up to 256 words. A
// run that would cross the end of the part is refused before anything is read.
MERX_STATUS merx_read_eeprom_buffer_bit_bang_generic(merx_hw* hw, UINT16 offset, UINT16 words,
                                                     UINT16* data) {
  merx_trace_entry(__func__);
  merx_init_eeprom_params(hw);
  const MERX_STATUS status = CheckRun(hw, words, offset + words - 1u, __func__);
  if (status != MERX_SUCCESS) return status;
  return InChunks(hw, offset, words, data, merx_read_eeprom_buffer_bit_bang);
}

// A single word cannot cross a page, so this path never needs the page size and does not start its
// detection.
MERX_STATUS merx_write_eeprom_generic(merx_hw* hw, UINT16 offset, UINT16 data) {
  merx_trace_entry(__func__);
  merx_init_eeprom_params(hw);
  const MERX_STATUS status = CheckRun(hw, 1, offset, __func__);
  if (status != MERX_SUCCESS) return status;
  return merx_write_eeprom_buffer_bit_bang(hw, offset, 1, &data);
}

// Writes a run of any length inside the part. With the page size unknown, a run of up to 128 words
// goes out one word per command; a longer one first pays for the detection, which lets the rest go
// in page-long bursts.
MERX_STATUS merx_write_eeprom_buffer_bit_bang_generic(merx_hw* hw, UINT16 offset, UINT16 words,
                                                      UINT16* data) {
  merx_trace_entry(__func__);
  merx_init_eeprom_params(hw);
  MERX_STATUS status = CheckRun(hw, words, offset + words - 1u, __func__);
  if (status != MERX_SUCCESS) return status;
  if (hw->eeprom.word_page_size == 0 && words > kTrialWords) {
    // The run has been checked and is longer than the trial, so the 128 trial words from offset on
    // lie inside it and will be overwritten by the caller's data. A detection that cannot settle
    // on a size still returns success with the size left at 0, and the write goes ahead word by
    // word.
    status = merx_detect_eeprom_page_size_generic(hw, offset);
    if (status != MERX_SUCCESS) return status;
  }
  return InChunks(hw, offset, words, data, merx_write_eeprom_buffer_bit_bang);
}

// Page-size detection.
namespace {

// The trial writes the words 0-127 in bursts that end at 128-word
// boundaries. A part wraps each burst inside the page where it started, so
// the trial can change words from the 128-word boundary at or below the
// offset on: that window is saved, compared and restored.
using TrialWindow = std::array<UINT16, 2 * kTrialWords - 1>;

// For offset 200 the window begins at word 128 and holds 200 words, up to word 327. The longest
// window comes from an offset just below a boundary: 127 words before it plus the 128 of the
// trial, the 255 that TrialWindow holds.
struct Trial {
  UINT16 offset;
  UINT16 first;  // the window's first word
  UINT16 words;  // the window's length
};

Trial TrialAt(UINT16 offset) {
  // The rounding relies on the trial length being a power of two. No burst can wrap to a word
  // below this boundary, since the page sizes considered are at most 128 words.
  const UINT16 first = static_cast<UINT16>(offset & ~(kTrialWords - 1));
  return {offset, first, static_cast<UINT16>(offset + kTrialWords - first)};
}

// What the window holds after the trial on a part with pages of page words.
TrialWindow ExpectedAfterTrial(const Trial& trial, const TrialWindow& before, UINT32 page) {
  TrialWindow after = before;
  // This replays the trial on paper. A burst begins at the offset and again at each 128-word
  // boundary, which is where EndsPage cuts it while the page size is set to 128.
  UINT32 burst_start = trial.offset;
  for (UINT32 i = 0; i < kTrialWords; ++i) {
    const UINT32 word = trial.offset + i;
    if (word % kTrialWords == 0) burst_start = word;
    // The page comes from the burst's start and the position inside it from the word. For offset 0
    // and 32-word pages, word 33 lands on word 1, so in the end words 0-31 hold 96-127 and words
    // 32-127 keep their old contents.
    const UINT32 landed = (burst_start & ~(page - 1)) | (word & (page - 1));
    after[landed - trial.first] = static_cast<UINT16>(i);
  }
  return after;
}

// The smallest page size from 1 to 128 words that explains the window read
// back; 0 when none does. A smaller size is the safe choice when several do:
// bursts that never cross a small page never cross a larger one.
UINT16 ConfirmedPageSize(const Trial& trial, const TrialWindow& before, const TrialWindow& after) {
  // The candidates are 1, 2, 4 and so on up to 128, and the whole window must match, including the
  // words that should not have changed. A part that lost or misplaced a single word therefore
  // confirms no size.
  for (UINT32 page = 1; page <= kTrialWords; page <<= 1)
    if (ExpectedAfterTrial(trial, before, page) == after) return static_cast<UINT16>(page);
  return 0;
}

// Writes back, one word per command, the window's words below end that the
// trial changed from before to after; stops at the first failure.
void RestoreTrialWords(merx_hw* hw, const Trial& trial, const TrialWindow& before,
                       const TrialWindow& after, UINT32 end) {
  // end is an address in the EEPROM, not an index into the window. With the offset on a 128-word
  // boundary the window starts at the offset itself, and a restore that ends there has nothing to
  // do. Unchanged words are skipped, since each write costs a full write cycle.
  for (UINT32 i = 0; trial.first + i < end; ++i) {
    if (after[i] == before[i]) continue;
    UINT16 word = before[i];
    if (merx_write_eeprom_buffer_bit_bang(hw, static_cast<UINT16>(trial.first + i), 1, &word) !=
        MERX_SUCCESS)
      return;
  }
}

}  // namespace

// Finds the page size by writing a known pattern as if pages had 128 words and seeing where the
// words landed. It saves the window first and restores what the caller will not overwrite. The
// caller must have checked that 128 words from offset fit. On success word_page_size holds the
// size found, or 0 when none was confirmed.
MERX_STATUS merx_detect_eeprom_page_size_generic(merx_hw* hw, UINT16 offset) {
  merx_trace_entry(__func__);
  const Trial trial = TrialAt(offset);
  TrialWindow before{};
  MERX_STATUS status = merx_read_eeprom_buffer(hw, trial.first, trial.words, before.data());
  if (status != MERX_SUCCESS) return status;

  std::array<UINT16, kTrialWords> pattern;
  // The values 0 to 127 are all different, so the place where each one turns up tells how far its
  // burst had wrapped.
  std::iota(pattern.begin(), pattern.end(), UINT16{0});
  // Set just for the trial, to make the writer send bursts that run up to a 128-word boundary. It
  // goes back to 0 straight after, so that no later step or error path takes the trial's value for
  // a detected size.
  hw->eeprom.word_page_size = kTrialWords;
  status = merx_write_eeprom_buffer_bit_bang(hw, offset, kTrialWords, pattern.data());
  hw->eeprom.word_page_size = 0;

  // A part that no longer answers a read cannot be checked or restored.
  TrialWindow after{};
  // The window is read back even when the write reported a failure, because part of the pattern
  // may have reached the part and has to be found before it can be undone.
  const MERX_STATUS read_back = merx_read_eeprom_buffer(hw, trial.first, trial.words, after.data());
  if (read_back != MERX_SUCCESS) {
    merx_debug("%s: EEPROM page size detection failed\n", __func__);
    // The write's own error comes first when there is one; otherwise the failed read is what the
    // caller learns of.
    return status != MERX_SUCCESS ? status : read_back;
  }
  const UINT16 page = status == MERX_SUCCESS ? ConfirmedPageSize(trial, before, after) : 0;
  if (page != 0) {
    hw->eeprom.word_page_size = page;
    merx_debug("%s: Detected EEPROM page size = %d words.", __func__, page);
    // The caller's write covers the trial's words from offset on.
    RestoreTrialWords(hw, trial, before, after, offset);
    return MERX_SUCCESS;
  }
  if (status == MERX_SUCCESS)
    merx_debug("%s: EEPROM page size not confirmed; writing one word per command\n", __func__);
  else
    merx_debug("%s: EEPROM page size detection failed\n", __func__);
  // Without a confirmed size the caller may not go on to write over the trial, so the whole window
  // is put back and not just the words before offset.
  RestoreTrialWords(hw, trial, before, after, trial.first + trial.words);
  return status;
}

// ---------------------------------------------------------------------------
// EEPROM checksum and protected blocks.

namespace {

constexpr UINT16 kNoSection = 0xFFFF;

// A device word by 32-bit address; -1 for an address no 16-bit offset
// reaches.
MERX_STATUS DeviceWord(merx_hw* hw, UINT32 address, UINT16* value) {
  // Addresses are built in 32 bits, so a section that starts near the top fails here instead of
  // wrapping round: pointer 0xFFFF plus 1 is 0x10000, which is refused and not read as word 0.
  if (address > 0xFFFF) return MERX_ERR_EEPROM;
  return merx_read_eeprom(hw, static_cast<UINT16>(address), value);
}

// A word of the image when one is given (-32 outside it), else of the device.
MERX_STATUS NvmWord(merx_hw* hw, const UINT16* image, UINT32 image_size, UINT32 address,
                    UINT16* value) {
  // Lets the block functions work on the device or on a copy in memory with the same code: a null
  // image means the device, and image_size counts words.
  if (image == nullptr) return DeviceWord(hw, address, value);
  if (address >= image_size) return MERX_ERR_INVALID_ARGUMENT;
  *value = image[address];
  return MERX_SUCCESS;
}

// Adds the words at first to last (inclusive) to sum.
MERX_STATUS AddWords(merx_hw* hw, UINT32 first, UINT32 last, UINT16* sum) {
  // The sum wraps modulo 65536, as the checksum requires. The address is 32 bits wide, so a last
  // address above 0xFFFF ends the loop with the error from DeviceWord and not in an endless run.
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
  // A pointer of 0 or 0xFFFF means that there is no such section. status is success then, so
  // nothing is added and the checksum goes on with the next pointer.
  if (status != MERX_SUCCESS || !merx_nvm_pointer_valid(pointer)) return status;
  UINT16 length = 0;
  status = DeviceWord(hw, pointer, &length);
  if (status != MERX_SUCCESS || !merx_nvm_pointer_valid(length)) return status;
  // The length word itself is not counted: pointer 0x100 with length 3 adds the words 0x101 to
  // 0x103.
  return AddWords(hw, pointer + 1u, UINT32{pointer} + length, sum);
}

// Word 0 read as a test that the EEPROM answers.
MERX_STATUS CheckReadable(merx_hw* hw, const CHAR* function) {
  UINT16 word = 0;
  const MERX_STATUS status = merx_read_eeprom(hw, 0, &word);
  if (status != MERX_SUCCESS) merx_debug("%s: EEPROM read failed\n", function);
  return status;
}

}  // namespace

// Adds the words before the checksum word and the sections that the pointer words name, then
// returns what is missing up to the base constant. The result is wider than 16 bits so that one
// value can carry both outcomes: 0 to 0xFFFF is a checksum and a negative number is an error, and
// callers test the sign first.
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
  // Cutting the difference to 16 bits makes it wrap like the sum, so sum plus checksum gives the
  // base constant modulo 65536, also when the sum is the larger of the two.
  return static_cast<UINT16>(MERX_NVM_CHECKSUM_BASE - sum);
}

// Compares the computed checksum with the stored one. checksum_val may be null; otherwise it
// receives the computed value, on a mismatch too, so a caller can show or store it.
MERX_STATUS merx_validate_eeprom_checksum_generic(merx_hw* hw, UINT16* checksum_val) {
  merx_trace_entry(__func__);
  MERX_STATUS status = CheckReadable(hw, __func__);
  if (status != MERX_SUCCESS) return status;
  // Called through the slot and not by name, so a generation with its own coverage rules is
  // checked by those; the update below does the same, and the two therefore agree.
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

// Computes the checksum and stores it in its word. It has to be the last step after changes to
// covered words, since the writers in this file do not refresh the checksum themselves.
MERX_STATUS merx_update_eeprom_checksum_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  const MERX_STATUS status = CheckReadable(hw, __func__);
  if (status != MERX_SUCCESS) return status;
  const INT32 checksum = hw->eeprom.ops.calc_checksum(hw);
  if (checksum < 0) return checksum;
  return merx_write_eeprom(hw, MERX_NVM_CHECKSUM_WORD, static_cast<UINT16>(checksum));
}

// Collects the table's blocks that match the type mask and exist on the device. With blocks null
// it only counts them into *count. With blocks given, *count is the room in that array and is not
// changed, so callers count first, allocate, then call again with the same mask.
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
      if (found == *count) return MERX_ERR_NO_SPACE;
      // The size is worked out on the table's own entry and then copied, so the table remembers it
      // and a second call finds it already set.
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
  UINT32 (*size)(UINT16 word);
};

// The three rules in numbers: a core-module length word of 5 gives 6 words, counting the length
// word; a VLAN word of 0x1000 gives its high byte 0x10 halved, 8 words; an iSCSI word of 0x0040 is
// halved to 32 words.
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
  // start is written even when the pointer cannot be read, so the status has to be checked before
  // it is used. The sum is kept in 32 bits and cannot wrap.
  UINT16 pointer = 0;
  const MERX_STATUS status = BlockPointer(hw, block, image, image_size, &pointer);
  *start = UINT32{pointer} + block.pointed_word_offset;
  return status;
}

}  // namespace

// Fills in block_size when it is still 0 and leaves a known size alone, so fixed sizes in a table
// are never recomputed. A pointer block whose section is absent keeps size 0 and still counts as
// success.
MERX_STATUS merx_get_protected_block_size_generic(merx_hw* hw, merx_eeprom_protected_block* block,
                                                  UINT16* image, UINT32 image_size) {
  merx_trace_entry(__func__);
  if (block == nullptr) return MERX_ERR_INVALID_ARGUMENT;
  if (block->block_size != 0) return MERX_SUCCESS;
  UINT16 pointer = 0;
  if (block->pointer) {
    const MERX_STATUS status = BlockPointer(hw, *block, image, image_size, &pointer);
    if (status != MERX_SUCCESS) return status;
    if (pointer == kNoSection) return MERX_SUCCESS;
  }
  for (const BlockSizeRule& rule : kBlockSizeRules) {
    if (rule.type != block->block_type) continue;
    UINT16 word = 0;
    const MERX_STATUS status = NvmWord(hw, image, image_size, pointer + rule.word_offset, &word);
    if (status == MERX_SUCCESS) block->block_size = rule.size(word);
    return status;
  }
  // A type without a rule has to arrive with its size already set; with size 0 there is no way to
  // work it out, and the block is refused.
  return MERX_ERR_INVALID_ARGUMENT;
}

// Copies a block into its buffer, from the image or the device. block_size must have been settled
// before, and the buffer must hold that many words.
MERX_STATUS merx_read_eeprom_protected_block_generic(merx_hw* hw,
                                                     merx_eeprom_protected_block* block,
                                                     UINT16* image, UINT32 image_size) {
  merx_trace_entry(__func__);
  if (block == nullptr || block->buffer == nullptr) return MERX_ERR_INVALID_ARGUMENT;
  UINT32 start = 0;
  const MERX_STATUS status = BlockStart(hw, *block, image, image_size, &start);
  if (status != MERX_SUCCESS) return status;
  // The end is computed in 64 bits because start and block_size are both 32 bits wide: a huge size
  // would otherwise wrap to a small end and pass the range test.
  const UINT64 end = UINT64{start} + block->block_size;
  if (image != nullptr) {
    if (end > image_size) return MERX_ERR_INVALID_ARGUMENT;
    std::copy(image + start, image + end, block->buffer);
    return MERX_SUCCESS;
  }
  // The reader takes 16-bit arguments, so larger values are refused here; the casts below would
  // silently cut them and read some other place.
  if (start > 0xFFFF || block->block_size > 0xFFFF) return MERX_ERR_INVALID_ARGUMENT;
  return merx_read_eeprom_buffer(hw, static_cast<UINT16>(start),
                                 static_cast<UINT16>(block->block_size), block->buffer);
}

// Merges a block into the image or the device, changing just the bits in word_mask. A missing
// section is an error here, unlike in the size lookup, because there is nowhere to put the data.
// The checksum is not refreshed; the caller does that after its last block.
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
  // The whole range is tested before the loop, so an image is either changed completely or not at
  // all. The device path has no such guarantee: a failure halfway leaves the earlier words
  // written.
  if (image != nullptr && UINT64{start} + block->block_size > image_size)
    return MERX_ERR_INVALID_ARGUMENT;
  const UINT16 mask = block->word_mask;
  for (UINT32 i = 0; i < block->block_size; ++i) {
    const UINT32 address = start + i;
    UINT16 base = 0;
    MERX_STATUS status = NvmWord(hw, image, image_size, address, &base);
    if (status != MERX_SUCCESS) return status;
    // Bits set in the mask come from the buffer and the others stay: with mask 0x00FF, an old word
    // 0x1234 and a new word 0xABCD give 0x12CD.
    const UINT16 merged = static_cast<UINT16>((base & ~mask) | (block->buffer[i] & mask));
    if (image != nullptr) {
      image[address] = merged;
      continue;
    }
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
  // All the buffers are checked in a pass of their own, so a block without one is found before any
  // other block has been read or written. A count of 0 is a success that does nothing.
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

// ---------------------------------------------------------------------------
// Generic MAC control.

namespace {

// At 100 µs a poll this is about 80 ms for the bus master to stop.
constexpr UINT32 kMasterDisablePolls = 800;
constexpr UINT32 kSecurityPathPolls = 40;

bool IsT311(const merx_hw* hw) { return hw->mac.type == merx_mac_T311EB; }

// Polls PCI word 0xAA, 100 µs before each read, until no transaction is
// pending; whether that happened.
bool WaitForPcieTransactions(merx_hw* hw) {
  // The number of polls follows the device's completion time-out setting, since a pending
  // transaction may rightly last that long. With the fallback of 880 polls the wait is 88 ms.
  const UINT32 polls = merx_pcie_timeout_poll(hw);
  for (UINT32 poll = 0; poll < polls; ++poll) {
    merx_usec_delay(100);
    if (!(merx_read_pci_cfg_word(hw, MERX_PCI_DEVICE_STATUS) &
          MERX_PCI_DEVICE_STATUS_TRANSACTION_PENDING))
      return true;
  }
  return false;
}

}  // namespace

// Resets the device and starts it only when the reset worked. The LED set-up runs in either case,
// and the status returned is that of the reset or the start, whichever failed.
MERX_STATUS merx_init_hw_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  MERX_STATUS status = merx_reset_hw(hw);
  if (status == MERX_SUCCESS) status = merx_start_hw(hw);
  if (hw->mac.ops.init_led_link_act != nullptr) hw->mac.ops.init_led_link_act(hw);
  return status;
}

MERX_STATUS merx_start_hw_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  // The media type is stored before merx_setup_fc below, because the flow-control code picks the
  // advertisement registers by it. Moving this line after that call would make it work from a
  // stale type.
  hw->phy.media_type = merx_get_media_type(hw);
  merx_clear_vfta(hw);
  merx_clear_hw_cntrs(hw);
  merx_set_bits(hw, MERX_CTRL_EXT, MERX_CTRL_EXT_NS_DIS);
  merx_write_flush(hw);
  const MERX_STATUS status = merx_setup_fc(hw);
  // A port that has no flow control to set up answers MERX_OP_NOT_AVAILABLE, which is no reason to
  // fail the start. On any other error the function returns early and adapter_stopped keeps its
  // value.
  if (status != MERX_SUCCESS && status != MERX_OP_NOT_AVAILABLE) return status;
  switch (hw->mac.type) {
    case merx_mac_T312EB:
    case merx_mac_T315EM_x:
    case merx_mac_T315EM_a: {
      // Starting from 0 matters: merx_get_device_caps_generic reports success even when the word
      // cannot be read, and with the bit clear the crosstalk fix is then switched on.
      UINT16 caps = 0;
      merx_get_device_caps(hw, &caps);
      hw->need_crosstalk_fix = !(caps & MERX_DEVICE_CAPS_NO_CROSSTALK_WR);
      break;
    }
    default:
      hw->need_crosstalk_fix = false;
  }
  hw->adapter_stopped = false;
  return MERX_SUCCESS;
}

MERX_STATUS merx_start_hw_gen2(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Clear every transmit queue's rate limiter.
  for (UINT32 queue = 0; queue < hw->mac.max_tx_queues; ++queue) {
    // The first register selects the queue and the second acts on the selected one, so the two
    // writes must stay together and in this order.
    merx_write_reg(hw, MERX_RTTDQSEL, queue);
    merx_write_reg(hw, MERX_RTTBCNRC, 0);
  }
  merx_write_flush(hw);
  // Strict ordering of descriptor and data write-backs.
  for (UINT32 queue = 0; queue < hw->mac.max_tx_queues; ++queue)
    merx_clear_bits(hw, MERX_DCA_TXCTRL(queue), MERX_DCA_TXCTRL_DESC_WRO_EN);
  for (UINT32 queue = 0; queue < hw->mac.max_rx_queues; ++queue)
    merx_clear_bits(hw, MERX_DCA_RXCTRL(queue),
                    MERX_DCA_RXCTRL_DATA_WRO_EN | MERX_DCA_RXCTRL_HEAD_WRO_EN);
  return MERX_SUCCESS;
}

// The mirror image of the last two loops of merx_start_hw_gen2: it sets again the bits that they
// clear, so it has an effect only when it is called after them.
void merx_enable_relaxed_ordering_gen2(merx_hw* hw) {
  merx_trace_entry(__func__);
  for (UINT32 queue = 0; queue < hw->mac.max_tx_queues; ++queue)
    merx_set_bits(hw, MERX_DCA_TXCTRL(queue), MERX_DCA_TXCTRL_DESC_WRO_EN);
  for (UINT32 queue = 0; queue < hw->mac.max_rx_queues; ++queue)
    merx_set_bits(hw, MERX_DCA_RXCTRL(queue),
                  MERX_DCA_RXCTRL_DATA_WRO_EN | MERX_DCA_RXCTRL_HEAD_WRO_EN);
}

// Quiets the adapter step by step: reception off, interrupts masked and cleared, queues flushed,
// and last the bus master disabled. The master goes last so that the queues can finish the
// transfers they have begun. The result is that of the master disable.
MERX_STATUS merx_stop_adapter_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  hw->adapter_stopped = true;
  merx_disable_rx(hw);
  // Mask and clear every interrupt.
  merx_write_reg(hw, MERX_EIMC, 0xFFFFFFFF);
  merx_read_reg(hw, MERX_EICR);
  for (UINT32 queue = 0; queue < hw->mac.max_tx_queues; ++queue)
    merx_write_reg(hw, MERX_TXDCTL(queue), MERX_TXDCTL_SWFLSH);
  for (UINT32 queue = 0; queue < hw->mac.max_rx_queues; ++queue) {
    const UINT32 reg = MERX_RXDCTL(queue);
    // The receive control word is read and changed so that its other settings survive; the
    // transmit queues above get a plain write, which clears their enable bit along with everything
    // else.
    merx_write_reg(hw, reg, (merx_read_reg(hw, reg) & ~MERX_RXDCTL_ENABLE) | MERX_RXDCTL_SWFLSH);
  }
  merx_write_flush(hw);
  // The flush above makes sure that the queues have received their commands; the 2 ms then let
  // them settle before the bus master is turned off.
  merx_msec_delay(2);
  return merx_disable_pcie_master(hw);
}

// Asks the device to stop issuing bus requests and waits about 80 ms for it. A timeout is not yet
// a failure: the double-reset flag is set for the reset code, and the call fails only when
// transactions are still pending after a further wait, which the T315 group skips.
MERX_STATUS merx_disable_pcie_master(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_write_reg(hw, MERX_CTRL, MERX_CTRL_GIO_DIS);
  if (merx_poll_reg(hw, {MERX_STATUS_REG, MERX_STATUS_GIO, 0, kMasterDisablePolls + 1,
                         merx_usec(100), merx_poll_order::wait_between}))
    return MERX_SUCCESS;
  merx_debug("%s: GIO Master Disable bit didn't clear - requesting resets\n", __func__);
  // merx_clear_tx_pending tests this flag and does its work only when it is set.
  hw->mac.flags |= MERX_FLAGS_DOUBLE_RESET_REQUIRED;
  if (merx_is_t315_group(hw->mac.type)) return MERX_SUCCESS;
  if (WaitForPcieTransactions(hw)) return MERX_SUCCESS;
  merx_debug("%s: PCIe transaction pending bit also did not clear.\n\n", __func__);
  return MERX_ERR_MASTER_REQUESTS_PENDING;
}

// Turns the completion time-out code in PCI configuration space into a number of polls.
// WaitForPcieTransactions spaces them 100 µs apart, so 1430 polls are 143 ms and 88000 are 8.8 s.
// Codes outside the table get 880 polls, 88 ms.
UINT32 merx_pcie_timeout_poll(merx_hw* hw) {
  struct TimeoutPolls {
    UINT16 code;
    UINT32 polls;
  };
  static constexpr TimeoutPolls kPolls[] = {
      {6, 1430}, {9, 5720}, {10, 22000}, {13, 88000}, {14, 37400}};
  const UINT16 code =
      merx_read_pci_cfg_word(hw, MERX_PCI_DEVICE_CONTROL2) & MERX_PCI_COMPLETION_TIMEOUT;
  for (const TimeoutPolls& row : kPolls)
    if (row.code == code) return row.polls;
  return 880;
}

// Clears transmit data that was left behind when the bus master did not stop; without the
// double-reset flag it returns at once. Both control registers are saved and written back, so
// loopback and the clear bit are on only for the duration.
void merx_clear_tx_pending(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (!(hw->mac.flags & MERX_FLAGS_DOUBLE_RESET_REQUIRED)) return;
  // Drain what is pending through loopback, then clear the buffers.
  const UINT32 hlreg0 = merx_read_reg(hw, MERX_HLREG0);
  merx_write_reg(hw, MERX_HLREG0, hlreg0 | MERX_HLREG0_LPBK);
  merx_write_flush(hw);
  merx_msec_delay(3);
  // The outcome is not looked at: the buffers are cleared either way, and the wait only gives
  // transactions the chance to end first.
  WaitForPcieTransactions(hw);
  const UINT32 gcr_ext = merx_read_reg(hw, MERX_GCR_EXT);
  merx_write_reg(hw, MERX_GCR_EXT, gcr_ext | MERX_GCR_EXT_BUFFERS_CLEAR);
  merx_write_flush(hw);
  merx_usec_delay(20);
  // The clear bit has been held for 20 µs after its flush. Restoring this register before HLREG0
  // keeps the port in loopback until the clearing has ended.
  merx_write_reg(hw, MERX_GCR_EXT, gcr_ext);
  merx_write_reg(hw, MERX_HLREG0, hlreg0);
}

MERX_STATUS merx_get_bus_info_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_set_pci_config_data_generic(hw, merx_read_pci_cfg_word(hw, MERX_PCI_LINK_STATUS));
  return MERX_SUCCESS;
}

// Decodes the PCI link status word into bus type, width and speed. It takes the word as an
// argument, so a generation can pass one that it got in another way. A bus type that is already
// known is kept.
void merx_set_pci_config_data_generic(merx_hw* hw, UINT16 link_status) {
  merx_trace_entry(__func__);
  struct Width {
    UINT16 field;
    merx_bus_width width;
  };
  static constexpr Width kWidths[] = {{1, merx_bus_width_pcie_x1},
                                      {2, merx_bus_width_pcie_x2},
                                      {4, merx_bus_width_pcie_x4},
                                      {8, merx_bus_width_pcie_x8}};
  static constexpr merx_bus_speed kSpeeds[] = {merx_bus_speed_unknown, merx_bus_speed_2500,
                                               merx_bus_speed_5000, merx_bus_speed_8000};
  merx_bus_info& bus = hw->bus;
  if (bus.type == merx_bus_type_unknown) bus.type = merx_bus_type_pci_express;
  const UINT16 width = merx_get_field(link_status, MERX_PCI_LINK_WIDTH);
  // Set first, so that a width missing from the table ends as unknown and does not keep the value
  // of an earlier call.
  bus.width = merx_bus_width_unknown;
  for (const Width& row : kWidths)
    if (row.field == width) bus.width = row.width;
  const UINT16 speed = link_status & MERX_PCI_LINK_SPEED;
  // The speed code is the index into the table: 1, 2 and 3 give 2500, 5000 and 8000. The size test
  // keeps larger codes from reading past its end.
  bus.speed = speed < std::size(kSpeeds) ? kSpeeds[speed] : merx_bus_speed_unknown;
  if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
}

// Derives the port's numbers from the device. lan_id is the physical port; func is the PCI
// function, which differs when the two functions are swapped. instance_id is set only on devices
// flagged for it, and keeps its old value when the word cannot be read.
void merx_set_lan_id_multi_port_pcie(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_bus_info& bus = hw->bus;
  const UINT32 status = merx_read_reg(hw, MERX_STATUS_REG);
  bus.lan_id = static_cast<UINT8>(merx_get_field(status, MERX_STATUS_LAN_ID));
  bus.func = bus.lan_id;
  // With the swap bit set, port 0 answers as function 1 and port 1 as function 0. lan_id stays
  // unswapped.
  if (merx_read_reg(hw, merx_mval(hw, MERX_MVALS_FACTPS)) & MERX_FACTPS_LFS) bus.func ^= 1;
  if (merx_device_has_flag(hw->device_id, MERX_DEVICE_INSTANCE_FROM_NVM)) {
    UINT16 word = 0;
    if (merx_read_eeprom(hw, MERX_NVM_INSTANCE_WORD, &word) == MERX_SUCCESS)
      bus.instance_id = (word & MERX_NVM_INSTANCE_BIT) ? 1 : 0;
  }
}

// Gives the number of MSI-X vectors the device offers, limited per MAC type. A type without a row
// gets 1.
UINT16 merx_get_pcie_msix_count_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  struct MsixControl {
    merx_mac_type type;
    UINT32 word;  // MSI-X message control
    UINT16 max_vectors;
  };
  static constexpr MsixControl kMsixControls[] = {{merx_mac_T311EB, MERX_PCI_MSIX_CONTROL_T311, 19},
                                                  {merx_mac_T312EB, MERX_PCI_MSIX_CONTROL, 64},
                                                  {merx_mac_T314, MERX_PCI_MSIX_CONTROL, 64},
                                                  {merx_mac_T315, MERX_PCI_MSIX_CONTROL, 64},
                                                  {merx_mac_T315EM_x, MERX_PCI_MSIX_CONTROL, 64},
                                                  {merx_mac_T315EM_a, MERX_PCI_MSIX_CONTROL, 64}};
  for (const MsixControl& row : kMsixControls) {
    if (row.type != hw->mac.type) continue;
    // The table-size field holds the count minus one: 63 means 64 vectors, and 18 means the 19
    // that the T311 row allows.
    const UINT16 count = (merx_read_pci_cfg_word(hw, row.word) & MERX_PCI_MSIX_TABLE_SIZE) + 1;
    return std::min(count, row.max_vectors);
  }
  return 1;
}

namespace {

bool Reads(const merx_hw* hw, merx_stats_generations generations) {
  switch (generations) {
    case merx_stats_generations::kT311:
      return IsT311(hw);
    case merx_stats_generations::kNotT311:
      return !IsT311(hw);
    default:
      return true;
  }
}

}  // namespace

// Resets the statistics by reading each register once and dropping the value. The runs describe
// which registers exist on which generation, so a register missing on this MAC is not touched.
MERX_STATUS merx_clear_hw_cntrs_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  // The statistics registers clear when read.
  for (const merx_stats_run& run : MERX_STATS_RUNS) {
    if (!Reads(hw, run.generations)) continue;
    for (UINT32 instance = 0; instance < run.instances; ++instance)
      for (const merx_stats_register& counter : run.counters)
        if (counter.offset != 0) merx_read_reg(hw, counter.offset + counter.stride * instance);
  }
  const bool phy_counters = hw->mac.type == merx_mac_T314 || hw->mac.type == merx_mac_T315;
  if (phy_counters && !hw->mac.is_fpga) {
    // A PHY id of 0 means that the PHY has not been identified yet, which has to happen before its
    // registers are read. The values are dropped here too, because the reads alone do the work.
    if (hw->phy.id == 0) merx_identify_phy(hw);
    for (const UINT32 reg : MERX_PHY_COUNTERS) {
      UINT16 value = 0;
      merx_read_phy_reg(hw, reg, MERX_MDIO_PCS_DEV_TYPE, &value);
    }
  }
  return MERX_SUCCESS;
}

// Reads the address from the first receive-address pair, lowest byte first: a low register of
// 0x44332211 gives 11 22 33 44, and bits 0-15 of the high one give the last two bytes. The upper
// half of the high register is not part of the address. mac_addr must hold six bytes.
MERX_STATUS merx_get_mac_addr_generic(merx_hw* hw, UINT8* mac_addr) {
  merx_trace_entry(__func__);
  const UINT32 low = merx_read_reg(hw, MERX_RAL0);
  const UINT32 high = merx_read_reg(hw, MERX_RAH0);
  for (UINT32 i = 0; i < 4; ++i) mac_addr[i] = static_cast<UINT8>(low >> (8 * i));
  for (UINT32 i = 0; i < 2; ++i) mac_addr[4 + i] = static_cast<UINT8>(high >> (8 * i));
  return MERX_SUCCESS;
}

namespace {

// Replaces the bits of cleared in LED index's field of the LED control
// register with value; -5 for an index above 3.
MERX_STATUS SetLedField(merx_hw* hw, UINT32 index, UINT32 cleared, UINT32 value) {
  if (index >= MERX_LED_COUNT) return MERX_ERR_PARAM;
  // Each LED has its own byte in the register, so LED 2 is at bit 16. cleared has to cover every
  // bit that value may set, because the new value is only ORed in and a leftover bit would mix
  // with it.
  const UINT32 shift = 8 * index;
  const UINT32 led = merx_read_reg(hw, MERX_LEDCTL) & ~(cleared << shift);
  merx_write_reg(hw, MERX_LEDCTL, led | value << shift);
  merx_write_flush(hw);
  return MERX_SUCCESS;
}

// Rewrites AUTOC through the protected accessors with set and clear applied.
MERX_STATUS ChangeAutoc(merx_hw* hw, UINT32 set, UINT32 clear) {
  bool locked = false;
  UINT32 autoc = 0;
  // The accessors come from the slots, so a generation that must take a lock around AUTOC can put
  // in its own. locked carries what the read found to the write, and the pair must therefore not
  // be split.
  const MERX_STATUS status = hw->mac.ops.prot_autoc_read(hw, &locked, &autoc);
  if (status != MERX_SUCCESS) return status;
  // The bits are cleared first and then set, so a bit that appears in both arguments ends up set.
  return hw->mac.ops.prot_autoc_write(hw, (autoc & ~clear) | set, locked);
}

}  // namespace

MERX_STATUS merx_led_on_generic(merx_hw* hw, UINT32 index) {
  merx_trace_entry(__func__);
  return SetLedField(hw, index, MERX_LED_MODE_MASK, MERX_LED_ON);
}

MERX_STATUS merx_led_off_generic(merx_hw* hw, UINT32 index) {
  merx_trace_entry(__func__);
  return SetLedField(hw, index, MERX_LED_MODE_MASK, MERX_LED_OFF);
}

MERX_STATUS merx_blink_led_start_generic(merx_hw* hw, UINT32 index) {
  merx_trace_entry(__func__);
  // Tested here although SetLedField tests it again: a bad index must be refused before the link
  // is forced up, not after.
  if (index >= MERX_LED_COUNT) return MERX_ERR_PARAM;
  merx_link_speed speed = 0;
  bool link_up = false;
  // link_up starts as false, so when the check does not fill it in, the port is treated as having
  // no link and one is forced.
  merx_check_link(hw, &speed, &link_up, false);
  if (!link_up) {
    // Blinking needs a link: force one up.
    const MERX_STATUS status = ChangeAutoc(hw, MERX_AUTOC_FLU | MERX_AUTOC_AN_RESTART, 0);
    if (status != MERX_SUCCESS) return status;
    merx_write_flush(hw);
    merx_msec_delay(10);
  }
  return SetLedField(hw, index, MERX_LED_MODE_MASK | MERX_LED_BLINK, MERX_LED_BLINK);
}

// Takes back the forced link and restarts auto-negotiation, whether or not the start had to force
// it. The LED goes to link-active mode and not to the mode it had before the blinking.
MERX_STATUS merx_blink_led_stop_generic(merx_hw* hw, UINT32 index) {
  merx_trace_entry(__func__);
  if (index >= MERX_LED_COUNT) return MERX_ERR_PARAM;
  const MERX_STATUS status = ChangeAutoc(hw, MERX_AUTOC_AN_RESTART, MERX_AUTOC_FLU);
  if (status != MERX_SUCCESS) return status;
  return SetLedField(hw, index, MERX_LED_MODE_MASK | MERX_LED_BLINK, MERX_LED_LINK_ACTIVE);
}

// Remembers which LED shows link and activity: the first one whose mode already says so. When none
// does, the choice is LED 1 on the two T315EM types and LED 2 elsewhere.
MERX_STATUS merx_init_led_link_act_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  const UINT32 led = merx_read_reg(hw, MERX_LEDCTL);
  for (UINT32 index = 0; index < MERX_LED_COUNT; ++index) {
    if ((led >> (8 * index) & MERX_LED_MODE_MASK) == MERX_LED_LINK_ACTIVE) {
      hw->mac.led_link_act = static_cast<UINT8>(index);
      return MERX_SUCCESS;
    }
  }
  const bool soc = hw->mac.type == merx_mac_T315EM_x || hw->mac.type == merx_mac_T315EM_a;
  hw->mac.led_link_act = soc ? 1 : 2;
  return MERX_SUCCESS;
}

void merx_disable_rx_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  const UINT32 rxctrl = merx_read_reg(hw, MERX_RXCTRL);
  // Returning here when reception is already off also protects set_lben: a second disable would
  // find the loopback bit cleared by the first and record that it had never been on.
  if (!(rxctrl & MERX_RXCTRL_RXEN)) return;
  if (!IsT311(hw)) {
    // Local loopback goes off with reception; remember it for the enable.
    const UINT32 pfdtxgswc = merx_read_reg(hw, MERX_PFDTXGSWC);
    hw->mac.set_lben = pfdtxgswc & MERX_PFDTXGSWC_VT_LBEN;
    if (hw->mac.set_lben) merx_write_reg(hw, MERX_PFDTXGSWC, pfdtxgswc & ~MERX_PFDTXGSWC_VT_LBEN);
  }
  merx_write_reg(hw, MERX_RXCTRL, rxctrl & ~MERX_RXCTRL_RXEN);
}

void merx_enable_rx_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  // Reception goes on first, and then the loopback that merx_disable_rx_generic switched off. The
  // mark is cleared after use, so a later enable does not turn loopback on without a matching
  // disable.
  merx_set_bits(hw, MERX_RXCTRL, MERX_RXCTRL_RXEN);
  if (!IsT311(hw) && hw->mac.set_lben) {
    merx_set_bits(hw, MERX_PFDTXGSWC, MERX_PFDTXGSWC_VT_LBEN);
    hw->mac.set_lben = false;
  }
}

// Only the enable bit of regval counts; its other bits are ignored, and the rest of the receive
// control register keeps its setting.
MERX_STATUS merx_enable_rx_dma_generic(merx_hw* hw, UINT32 regval) {
  merx_trace_entry(__func__);
  if (regval & MERX_RXCTRL_RXEN)
    merx_enable_rx(hw);
  else
    merx_disable_rx(hw);
  return MERX_SUCCESS;
}

// Stops the receive security path and waits up to about 40 ms for it to empty. A timeout gives a
// debug line but still returns success, so a caller cannot tell from the status that the path had
// drained.
MERX_STATUS merx_disable_sec_rx_path_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_set_bits(hw, MERX_SECRXCTRL, MERX_SECRXCTRL_RX_DIS);
  if (merx_poll_reg(hw, {MERX_SECRXSTAT, MERX_SECRXSTAT_SECRX_RDY, MERX_SECRXSTAT_SECRX_RDY,
                         kSecurityPathPolls, merx_msec(1), merx_poll_order::read_then_wait}))
    return MERX_SUCCESS;
  merx_debug(
      "%s: Rx unit being enabled before security path fully disabled.  Continuing with init.\n",
      __func__);
  return MERX_SUCCESS;
}

MERX_STATUS merx_enable_sec_rx_path_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_clear_bits(hw, MERX_SECRXCTRL, MERX_SECRXCTRL_RX_DIS);
  // Flushed so that the path is on its way to being open again before the caller goes on.
  merx_write_flush(hw);
  return MERX_SUCCESS;
}

// Shares the packet buffer memory among num_pb buffers. Take 512 KB, no headroom and 8 buffers:
// the equal strategy gives 64 KB each; the weighted one gives the first four 512 * 5 / 32 = 80 KB
// and splits the remaining 192 KB into 48 KB for each of the others. headroom must not exceed
// rx_pb_size, as the subtraction is unsigned.
void merx_set_rxpba_generic(merx_hw* hw, INT32 num_pb, UINT32 headroom, INT32 strategy) {
  merx_trace_entry(__func__);
  const INT32 buffers = num_pb == 0 ? 1 : num_pb;
  UINT32 size = hw->mac.rx_pb_size - headroom;  // KB
  INT32 buffer = 0;
  if (buffers > 0 &&
      (strategy == MERX_PBA_STRATEGY_EQUAL || strategy == MERX_PBA_STRATEGY_WEIGHTED)) {
    if (strategy == MERX_PBA_STRATEGY_WEIGHTED) {
      // The first half of the buffers get a quarter more than an equal share.
      const UINT32 first = size * 5 / (buffers * 4);
      for (; buffer < buffers / 2; ++buffer) merx_write_reg(hw, MERX_RXPBSIZE(buffer), first << 10);
      size -= first * (buffers / 2);
    }
    // Divides what is left by the buffers left, so the same two lines serve both strategies. The
    // shift turns KB into the bytes that the register takes, and a remainder of the division stays
    // unused.
    const UINT32 share = size / (buffers - buffer);
    for (; buffer < buffers; ++buffer) merx_write_reg(hw, MERX_RXPBSIZE(buffer), share << 10);
  }
  if (num_pb > 0) {
    const UINT32 tx_size = MERX_TX_PB_TOTAL / num_pb;
    // The size is in bytes and the threshold in KB, hence the shift. The threshold stays below the
    // size by the fixed headroom.
    const UINT32 threshold = (tx_size >> 10) - MERX_TX_PB_THRESH_HEADROOM_KB;
    for (INT32 i = 0; i < num_pb; ++i) {
      merx_write_reg(hw, MERX_TXPBSIZE(i), tx_size);
      merx_write_reg(hw, MERX_TXPBTHRESH(i), threshold);
    }
  }
  // Buffers beyond those in use get size 0, so that memory given to them by an earlier, larger
  // configuration is not claimed twice. With num_pb 4 this starts at buffer 4.
  for (INT32 i = std::max(num_pb, 0); i < static_cast<INT32>(MERX_MAX_PACKET_BUFFERS); ++i) {
    merx_write_reg(hw, MERX_RXPBSIZE(i), 0);
    merx_write_reg(hw, MERX_TXPBSIZE(i), 0);
    merx_write_reg(hw, MERX_TXPBTHRESH(i), 0);
  }
}

void merx_dcb_get_rtrup2tc_generic(merx_hw* hw, UINT8* map) {
  merx_trace_entry(__func__);
  // The register packs one 3-bit traffic class per priority: priority 2 is in bits 6-8. map needs
  // MERX_DCB_MAX_TRAFFIC_CLASS entries.
  const UINT32 reg = merx_read_reg(hw, MERX_RTRUP2TC);
  for (UINT32 priority = 0; priority < MERX_DCB_MAX_TRAFFIC_CLASS; ++priority)
    map[priority] = static_cast<UINT8>(reg >> (3 * priority) & 0x7);
}

namespace {

bool FirmwareInPassThrough(merx_hw* hw) {
  return (merx_read_reg(hw, merx_mval(hw, MERX_MVALS_FWSM)) & MERX_FWSM_MODE_MASK) ==
         MERX_FWSM_FW_MODE_PT;
}

}  // namespace

// Tells only whether pass-through firmware is there, on T312EB and types later in the enumeration;
// merx_mng_enabled asks in addition whether it receives traffic.
bool merx_mng_present(merx_hw* hw) {
  merx_trace_entry(__func__);
  return hw->mac.type >= merx_mac_T312EB && FirmwareInPassThrough(hw);
}

// Three conditions must hold: the firmware is in pass-through mode, it is set to receive
// management traffic, and its clock is not gated. The last one is not asked on the T315 group.
bool merx_mng_enabled(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (!FirmwareInPassThrough(hw)) return false;
  if (!(merx_read_reg(hw, MERX_MANC) & MERX_MANC_RCV_TCO_EN)) return false;
  return merx_is_t315_group(hw->mac.type) ||
         !(merx_read_reg(hw, merx_mval(hw, MERX_MVALS_FACTPS)) & MERX_FACTPS_MNGCG);
}

// The plain accessor takes no lock, so it reports locked as false. The parameter is there for
// generations whose read has to take one, and the write below ignores it for the same reason.
MERX_STATUS prot_autoc_read_generic(merx_hw* hw, bool* locked, UINT32* reg_val) {
  merx_trace_entry(__func__);
  *locked = false;
  *reg_val = merx_read_reg(hw, MERX_AUTOC);
  return MERX_SUCCESS;
}

MERX_STATUS prot_autoc_write_generic(merx_hw* hw, UINT32 reg_val, bool) {
  merx_trace_entry(__func__);
  merx_write_reg(hw, MERX_AUTOC, reg_val);
  return MERX_SUCCESS;
}

// ---------------------------------------------------------------------------
// Flow control and link.

namespace {

bool merx_is_fiber(merx_media_type media) {
  return media == merx_media_type_fiber || media == merx_media_type_fiber_fixed ||
         media == merx_media_type_fiber_qsfp;
}

// A copper PHY auto-negotiation register; 0 when it cannot be read.
UINT16 merx_read_an_reg(merx_hw* hw, UINT32 reg) {
  // A failed read gives 0 on purpose: merx_negotiate_fc takes a zero advertisement as not
  // negotiated, so an unreadable PHY ends in the requested mode and not in a made-up result.
  UINT16 value = 0;
  if (merx_read_phy_reg(hw, reg, MERX_MDIO_AUTO_NEG_DEV_TYPE, &value) != MERX_SUCCESS) return 0;
  return value;
}

// The pause bits each requested mode advertises, by media register; every
// other pause bit is cleared.
struct merx_fc_advertisement {
  // One row of pause bits, kept in three encodings because the 1 Gb/s PCS, AUTOC and the copper
  // PHY each place the two bits differently.
  UINT32 pcs1g;
  UINT32 autoc;
  UINT16 copper;
};
constexpr merx_fc_advertisement merx_fc_no_pause = {0, 0, 0};
constexpr merx_fc_advertisement merx_fc_tx_pause_only = {MERX_PCS1GANA_ASM_PAUSE,
                                                         MERX_AUTOC_ASM_PAUSE, MERX_TAF_ASM_PAUSE};
constexpr merx_fc_advertisement merx_fc_all_pause = {
    MERX_PCS1GANA_SYM_PAUSE | MERX_PCS1GANA_ASM_PAUSE, MERX_AUTOC_SYM_PAUSE | MERX_AUTOC_ASM_PAUSE,
    MERX_TAF_SYM_PAUSE | MERX_TAF_ASM_PAUSE};
// By merx_fc_mode: receive pause cannot be advertised alone.
constexpr merx_fc_advertisement merx_fc_advertisements[] = {
    merx_fc_no_pause, merx_fc_all_pause, merx_fc_tx_pause_only, merx_fc_all_pause};

// The MAC's pause enables, by merx_fc_mode.
struct merx_fc_enables {
  // One row of enables: mflcn holds the bit for obeying received pause frames and fccfg the one
  // for sending them, so each mode is simply the pair of the two directions.
  UINT32 mflcn;
  UINT32 fccfg;
};
constexpr merx_fc_enables merx_fc_enables_of_mode[] = {
    {0, 0},                                     // none
    {MERX_MFLCN_RFCE, 0},                       // rx
    {0, MERX_FCCFG_TFCE_802_3X},                // tx
    {MERX_MFLCN_RFCE, MERX_FCCFG_TFCE_802_3X},  // full
};

// Guards the two tables above, which are indexed by mode; a value outside none to full would read
// past their ends.
bool merx_fc_mode_known(merx_fc_mode mode) { return mode >= merx_fc_none && mode <= merx_fc_full; }

bool merx_has_tx_pause(merx_fc_mode mode) { return (mode & merx_fc_tx_pause) != 0; }

// The module-present pin that the crosstalk fix consults, by MAC type; 0
// where the MAC type has none.
UINT32 merx_crosstalk_module_pin(merx_mac_type type) {
  switch (type) {
    case merx_mac_T312EB:
      return MERX_ESDP_SDP2;
    case merx_mac_T315EM_x:
    case merx_mac_T315EM_a:
      return MERX_ESDP_SDP0;
    default:
      return 0;
  }
}

// With the crosstalk fix, a fibre link counts only while a module is in the
// cage.
bool merx_crosstalk_link_down(merx_hw* hw) {
  // A link is reported down when the module pin reads 0, and also when the MAC type has no such
  // pin. Fixed fibre is not in the test and never counts as down here.
  if (!hw->need_crosstalk_fix) return false;
  const merx_media_type media = merx_get_media_type(hw);
  if (media != merx_media_type_fiber && media != merx_media_type_fiber_qsfp) return false;
  const UINT32 pin = merx_crosstalk_module_pin(hw->mac.type);
  return pin == 0 || (merx_read_reg(hw, MERX_ESDP) & pin) == 0;
}

merx_link_speed merx_links_speed(const merx_hw* hw, UINT32 links) {
  // The speed field has only a few codes, so newer speeds reuse them with an extra bit: the 10G
  // code with it means 2.5 Gb/s on the T315 group, and the 100M code with it means 5 Gb/s on T315.
  // On other types the bit is ignored.
  const bool non_std = (links & MERX_LINKS_SPEED_NON_STD) != 0;
  switch (links & MERX_LINKS_SPEED_MASK) {
    case MERX_LINKS_SPEED_10G:
      return merx_is_t315_group(hw->mac.type) && non_std ? MERX_LINK_SPEED_2_5GB_FULL
                                                         : MERX_LINK_SPEED_10GB_FULL;
    case MERX_LINKS_SPEED_1G:
      return MERX_LINK_SPEED_1GB_FULL;
    case MERX_LINKS_SPEED_100M:
      return hw->mac.type == merx_mac_T315 && non_std ? MERX_LINK_SPEED_5GB_FULL
                                                      : MERX_LINK_SPEED_100_FULL;
    default:
      return merx_device_has_flag(hw->device_id, MERX_DEVICE_LINK_DOWN_SPEED_10M)
                 ? MERX_LINK_SPEED_10_FULL
                 : MERX_LINK_SPEED_UNKNOWN;
  }
}

// The negotiation that the port's media and link speed allow; -27 where
// none applies.
MERX_STATUS merx_fc_autoneg_by_media(merx_hw* hw, merx_link_speed speed) {
  // Uses the media type stored at start-up. Fibre negotiates only at 1 Gb/s, since its result is
  // read from the 1 Gb/s PCS registers, which say nothing about a 10 Gb/s link.
  const merx_media_type media = hw->phy.media_type;
  if (merx_is_fiber(media))
    return speed == MERX_LINK_SPEED_1GB_FULL ? merx_fc_autoneg_fiber(hw)
                                             : MERX_ERR_FC_NOT_NEGOTIATED;
  if (media == merx_media_type_copper)
    return merx_device_supports_autoneg_fc(hw) ? merx_fc_autoneg_copper(hw)
                                               : MERX_ERR_FC_NOT_NEGOTIATED;
  if (media == merx_media_type_backplane) return merx_fc_autoneg_backplane(hw);
  return MERX_ERR_FC_NOT_NEGOTIATED;
}

// The module's rate select for one attempt of the multispeed set-up.
void merx_multispeed_rate_select(merx_hw* hw, merx_link_speed speed, const CHAR* caller) {
  // A QSFP module gets no rate select, and an unexpected media type only a debug line; in both
  // cases the attempt goes on with the link set-up.
  switch (hw->phy.media_type) {
    case merx_media_type_fiber:
    case merx_media_type_fiber_fixed:
      merx_set_rate_select_speed(hw, speed);
      break;
    case merx_media_type_fiber_qsfp:
      break;
    default:
      merx_debug("%s: Unexpected media type.\n", caller);
      break;
  }
}

// One attempt of the multispeed set-up at speed: rate select, link set-up and
// a laser flap, leaving the link to come up.
MERX_STATUS merx_multispeed_attempt(merx_hw* hw, merx_link_speed speed, bool wait,
                                    const CHAR* caller) {
  // The module is told its rate first and gets 40 ms to adapt, because the MAC set-up that follows
  // already runs at the new speed. The laser flap comes last, so the partner sees the light return
  // with the new set-up in place. It is skipped when the set-up fails.
  merx_multispeed_rate_select(hw, speed, caller);
  merx_msec_delay(40);
  const MERX_STATUS status = merx_setup_mac_link(hw, speed, wait);
  if (status != MERX_SUCCESS) return status;
  merx_flap_tx_laser(hw);
  return MERX_SUCCESS;
}

// Waits 100 ms and checks the link without waiting.
MERX_STATUS merx_multispeed_poll(merx_hw* hw, bool* link_up) {
  merx_link_speed speed = MERX_LINK_SPEED_UNKNOWN;
  merx_msec_delay(100);
  return merx_check_link(hw, &speed, link_up, false);
}

}  // namespace

// Resolves the pause mode from both sides' advertisements and stores it in hw->fc.current_mode.
// Each side has its own masks because the two registers may place the bits differently, as on a
// backplane. A register that reads 0 means that there is nothing to compare, and current_mode is
// then left to the caller.
MERX_STATUS merx_negotiate_fc(merx_hw* hw, UINT32 adv_reg, UINT32 lp_reg, UINT32 adv_sym,
                              UINT32 adv_asm, UINT32 lp_sym, UINT32 lp_asm) {
  merx_trace_entry(__func__);
  if (adv_reg == 0 || lp_reg == 0) {
    merx_debug(
        "%s: Local or link partner's advertised flow control settings are NULL. Local: %x, link "
        "partner: %x\n\n",
        __func__, adv_reg, lp_reg);
    return MERX_ERR_FC_NOT_NEGOTIATED;
  }
  const bool local_sym = (adv_reg & adv_sym) != 0;
  const bool local_asm = (adv_reg & adv_asm) != 0;
  const bool partner_sym = (lp_reg & lp_sym) != 0;
  const bool partner_asm = (lp_reg & lp_asm) != 0;
  merx_fc_mode& mode = hw->fc.current_mode;
  if (local_sym && partner_sym) {
    // Full and receive-only requests advertise the same bits, so the outcome on the wire is the
    // same for both; the requested mode decides whether this side also sends pause frames.
    if (hw->fc.requested_mode == merx_fc_full) {
      mode = merx_fc_full;
      merx_debug("%s: Flow Control = FULL.\n", __func__);
    } else {
      mode = merx_fc_rx_pause;
      merx_debug("%s: Flow Control=RX PAUSE frames only\n", __func__);
    }
  } else if (local_sym && local_asm && partner_asm) {
    // The partner offers only the asymmetric bit, so it will send pause frames but not obey them;
    // this side, which advertised both, can only receive.
    mode = merx_fc_rx_pause;
    merx_debug("%s: Flow Control = RX PAUSE frames only.\n", __func__);
  } else if (!local_sym && local_asm && partner_sym && partner_asm) {
    // The reverse case: this side offered only the asymmetric bit and the partner offered both, so
    // the partner obeys pause frames and this side sends them.
    mode = merx_fc_tx_pause;
    merx_debug("%s: Flow Control = TX PAUSE frames only.\n", __func__);
  } else {
    mode = merx_fc_none;
    merx_debug("%s: Flow Control = NONE.\n", __func__);
  }
  return MERX_SUCCESS;
}

// Negotiates from the 1 Gb/s PCS registers. The completion bit alone is not enough: a negotiation
// that timed out leaves no valid partner word, so the time-out bit must be clear as well.
MERX_STATUS merx_fc_autoneg_fiber(merx_hw* hw) {
  merx_trace_entry(__func__);
  const UINT32 pcs_status = merx_read_reg(hw, MERX_PCS1GLSTA);
  if ((pcs_status & MERX_PCS1GLSTA_AN_COMPLETE) == 0 ||
      (pcs_status & MERX_PCS1GLSTA_AN_TIMED_OUT) != 0) {
    merx_debug("%s: Auto-Negotiation did not complete or timed out\n", __func__);
    return MERX_ERR_FC_NOT_NEGOTIATED;
  }
  return merx_negotiate_fc(hw, merx_read_reg(hw, MERX_PCS1GANA), merx_read_reg(hw, MERX_PCS1GANLP),
                           MERX_PCS1GANA_SYM_PAUSE, MERX_PCS1GANA_ASM_PAUSE,
                           MERX_PCS1GANA_SYM_PAUSE, MERX_PCS1GANA_ASM_PAUSE);
}

// Negotiates from AUTOC and the partner's page. On T312EB the partner must also have shown that it
// can auto-negotiate, as its page would otherwise mean nothing.
MERX_STATUS merx_fc_autoneg_backplane(merx_hw* hw) {
  merx_trace_entry(__func__);
  if ((merx_read_reg(hw, MERX_LINKS) & MERX_LINKS_KX_AN_COMP) == 0) {
    merx_debug("%s: Auto-Negotiation did not complete\n", __func__);
    return MERX_ERR_FC_NOT_NEGOTIATED;
  }
  if (hw->mac.type == merx_mac_T312EB &&
      (merx_read_reg(hw, MERX_ANLP2) & MERX_ANLP2_LP_AN_ABLE) == 0) {
    merx_debug("%s: Link partner is not AN enabled\n", __func__);
    return MERX_ERR_FC_NOT_NEGOTIATED;
  }
  return merx_negotiate_fc(hw, merx_read_reg(hw, MERX_AUTOC), merx_read_reg(hw, MERX_ANLP1),
                           MERX_AUTOC_SYM_PAUSE, MERX_AUTOC_ASM_PAUSE, MERX_ANLP1_SYM_PAUSE,
                           MERX_ANLP1_ASM_PAUSE);
}

MERX_STATUS merx_fc_autoneg_copper(merx_hw* hw) {
  merx_trace_entry(__func__);
  const UINT16 advertised = merx_read_an_reg(hw, MERX_MDIO_AUTO_NEG_ADVT);
  const UINT16 partner = merx_read_an_reg(hw, MERX_MDIO_AUTO_NEG_LP);
  return merx_negotiate_fc(hw, advertised, partner, MERX_TAF_SYM_PAUSE, MERX_TAF_ASM_PAUSE,
                           MERX_TAF_SYM_PAUSE, MERX_TAF_ASM_PAUSE);
}

// Tells whether pause can be negotiated on this port. Fibre depends on the device and the speed,
// copper on a flag of the device, and backplane always can.
bool merx_device_supports_autoneg_fc(merx_hw* hw) {
  merx_trace_entry(__func__);
  bool supported = false;
  const merx_media_type media = hw->phy.media_type;
  if (merx_is_fiber(media)) {
    if (!merx_device_has_flag(hw->device_id, MERX_DEVICE_FIXED_FIBER_NO_FC_AUTONEG)) {
      merx_link_speed speed = MERX_LINK_SPEED_UNKNOWN;
      bool link_up = false;
      merx_check_link(hw, &speed, &link_up, false);
      // While the link is down its speed is not known, so fibre counts as able; only a link that
      // is up at a speed other than 1 Gb/s rules it out.
      supported = !link_up || speed == MERX_LINK_SPEED_1GB_FULL;
    }
  } else if (media == merx_media_type_copper) {
    supported = merx_device_has_flag(hw->device_id, MERX_DEVICE_COPPER_FC_AUTONEG);
  } else {
    supported = media == merx_media_type_backplane;
  }
  if (!supported)
    merx_debug("%s: Device %x does not support flow control autoneg\n", __func__, hw->device_id);
  return supported;
}

// Settles hw->fc.current_mode for the present link. It returns nothing because every way out
// leaves a usable mode: the negotiated one, or the requested one when negotiation is disabled,
// impossible or incomplete. fc_was_autonegged tells the two apart.
void merx_fc_autoneg(merx_hw* hw) {
  merx_trace_entry(__func__);
  MERX_STATUS status = MERX_ERR_FC_NOT_NEGOTIATED;
  if (hw->fc.disable_fc_autoneg) {
    merx_debug("%s: Flow control autoneg is disabled\n", __func__);
  } else {
    merx_link_speed speed = MERX_LINK_SPEED_UNKNOWN;
    bool link_up = false;
    merx_check_link(hw, &speed, &link_up, false);
    if (link_up)
      status = merx_fc_autoneg_by_media(hw, speed);
    else
      merx_debug("%s: The link is down\n", __func__);
  }
  hw->fc.fc_was_autonegged = status == MERX_SUCCESS;
  if (status != MERX_SUCCESS) hw->fc.current_mode = hw->fc.requested_mode;
}

// Prepares the pause advertisement for the requested mode and writes it where the media keeps it.
// It only advertises; the MAC's own enables are set later by merx_fc_enable_generic, once the
// result is known.
MERX_STATUS merx_setup_fc_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_fc_info& fc = hw->fc;
  // Receive-only pause cannot be advertised as such: the table below sends the bits of full pause
  // instead. Strict IEEE mode does not allow that, so the request is refused.
  if (fc.strict_ieee && fc.requested_mode == merx_fc_rx_pause) {
    merx_debug("%s: merx_fc_rx_pause not valid in strict IEEE mode\n\n", __func__);
    return MERX_ERR_INVALID_LINK_SETTINGS;
  }
  // The replacement is stored in the record, so later steps, such as the negotiation's test for a
  // full request, see full and not default.
  if (fc.requested_mode == merx_fc_default) fc.requested_mode = merx_fc_full;

  // The advertisements to edit, as the media keeps them.
  const merx_media_type media = hw->phy.media_type;
  UINT32 pcs1g = 0;
  UINT32 autoc = 0;
  UINT16 copper = 0;
  bool locked = false;
  if (media == merx_media_type_copper) {
    copper = merx_read_an_reg(hw, MERX_MDIO_AUTO_NEG_ADVT);
  } else if (media == merx_media_type_backplane) {
    const MERX_STATUS status = hw->mac.ops.prot_autoc_read(hw, &locked, &autoc);
    if (status != MERX_SUCCESS) return status;
    pcs1g = merx_read_reg(hw, MERX_PCS1GANA);
  } else if (merx_is_fiber(media)) {
    pcs1g = merx_read_reg(hw, MERX_PCS1GANA);
  }

  if (!merx_fc_mode_known(fc.requested_mode)) {
    merx_debug("%s: Flow control param set incorrectly\n\n", __func__);
    return MERX_ERR_CONFIG;
  }
  // Each of the three copies is edited, although only those that belong to the media were read;
  // the writes below choose which of them reach the hardware.
  const merx_fc_advertisement& pause = merx_fc_advertisements[fc.requested_mode];
  pcs1g = (pcs1g & ~(MERX_PCS1GANA_SYM_PAUSE | MERX_PCS1GANA_ASM_PAUSE)) | pause.pcs1g;
  autoc = (autoc & ~(MERX_AUTOC_SYM_PAUSE | MERX_AUTOC_ASM_PAUSE)) | pause.autoc;
  copper =
      static_cast<UINT16>((copper & ~(MERX_TAF_SYM_PAUSE | MERX_TAF_ASM_PAUSE)) | pause.copper);

  // The 1 Gb/s PCS of the older generations takes the advertisement itself;
  // strict IEEE mode lets its auto-negotiation run without a timeout.
  UINT32 reported = pcs1g;
  if (hw->mac.type < merx_mac_T314) {
    merx_write_reg(hw, MERX_PCS1GANA, pcs1g);
    UINT32 link_control = merx_read_reg(hw, MERX_PCS1GLCTL);
    if (fc.strict_ieee) link_control &= ~MERX_PCS1GLCTL_AN_1G_TIMEOUT_EN;
    merx_write_reg(hw, MERX_PCS1GLCTL, link_control);
    merx_debug("%s: Set up FC; PCS1GLCTL = 0x%08X\n", __func__, link_control);
    reported = link_control;
  }

  // A backplane partner learns the new pause bits only from a new negotiation, so the restart bit
  // goes out together with them. The write gets the locked value of the read above.
  if (media == merx_media_type_backplane) {
    const MERX_STATUS status =
        hw->mac.ops.prot_autoc_write(hw, autoc | MERX_AUTOC_AN_RESTART, locked);
    if (status != MERX_SUCCESS) return status;
  } else if (media == merx_media_type_copper && merx_device_supports_autoneg_fc(hw)) {
    merx_write_phy_reg(hw, MERX_MDIO_AUTO_NEG_ADVT, MERX_MDIO_AUTO_NEG_DEV_TYPE, copper);
  }
  merx_debug("%s: Set up FC; PCS1GLCTL = 0x%08X\n", __func__, reported);
  return MERX_SUCCESS;
}

// Applies flow control to the MAC for the current link: negotiates, switches pause on per
// direction, then sets thresholds and timers. It reads the receive buffer sizes, so the packet
// buffers must have been laid out before.
MERX_STATUS merx_fc_enable_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_fc_info& fc = hw->fc;
  // A pause frame with time 0 tells the partner to resume sending, so a zero time could never hold
  // it back.
  if (fc.pause_time == 0) return MERX_ERR_INVALID_LINK_SETTINGS;

  // Transmitted pause needs each class's thresholds in order.
  if (merx_has_tx_pause(fc.current_mode)) {
    for (UINT32 i = 0; i < MERX_DCB_MAX_TRAFFIC_CLASS; ++i) {
      // A high mark of 0 means that the class sends no pause and is skipped. Otherwise the low
      // mark has to lie above 0 and below the high one: 80 and 40 pass, 80 and 80 do not, since
      // there would be no gap between stopping and resuming the partner.
      if (fc.high_water[i] != 0 && (fc.low_water[i] == 0 || fc.low_water[i] >= fc.high_water[i])) {
        merx_debug("%s: Invalid water mark configuration\n", __func__);
        return MERX_ERR_INVALID_LINK_SETTINGS;
      }
    }
  }

  // Called through the slot, as a generation may negotiate in its own way. It rewrites
  // fc.current_mode, which everything below depends on.
  hw->mac.ops.fc_autoneg(hw);

  // The old enables are removed before the new ones are added, so a direction that was on for the
  // previous link does not stay on.
  UINT32 mflcn = merx_read_reg(hw, MERX_MFLCN) & ~MERX_MFLCN_SETUP_MASK;
  UINT32 fccfg = merx_read_reg(hw, MERX_FCCFG) & ~MERX_FCCFG_TFCE_MASK;
  if (!merx_fc_mode_known(fc.current_mode)) {
    merx_debug("%s: Flow control param set incorrectly\n\n", __func__);
    return MERX_ERR_CONFIG;
  }
  mflcn |= merx_fc_enables_of_mode[fc.current_mode].mflcn;
  fccfg |= merx_fc_enables_of_mode[fc.current_mode].fccfg;
  merx_write_reg(hw, MERX_MFLCN, mflcn | MERX_MFLCN_DPF);
  merx_write_reg(hw, MERX_FCCFG, fccfg);

  // Classes without transmitted pause keep only a reserve of their buffer
  // as their high threshold.
  for (UINT32 i = 0; i < MERX_DCB_MAX_TRAFFIC_CLASS; ++i) {
    if (merx_has_tx_pause(fc.current_mode) && fc.high_water[i] != 0) {
      // The marks are in KB and the registers take bytes: a low mark of 40 is written as 40960.
      // The flag bits share the register with the threshold and are ORed in.
      merx_write_reg(hw, MERX_FCRTL(i), fc.low_water[i] << 10 | MERX_FCRTL_XONE);
      merx_write_reg(hw, MERX_FCRTH(i), fc.high_water[i] << 10 | MERX_FCRTH_FCEN);
    } else {
      merx_write_reg(hw, MERX_FCRTL(i), 0);
      merx_write_reg(hw, MERX_FCRTH(i),
                     merx_read_reg(hw, MERX_RXPBSIZE(i)) - MERX_RXPBSIZE_RESERVE);
    }
  }

  // Both 16-bit timers of each register carry the pause time.
  const UINT32 timers = UINT32{fc.pause_time} * 0x10001;
  // Multiplying by 0x10001 copies the 16-bit time into both halves: 0x0680 becomes 0x06800680.
  for (UINT32 i = 0; i < MERX_FCTTV_COUNT; ++i) merx_write_reg(hw, MERX_FCTTV(i), timers);
  // The refresh comes at half the pause time, 0x0340 for 0x0680, so a new pause frame goes out
  // before the partner's timer runs down while the buffer is still full.
  merx_write_reg(hw, MERX_FCRTV, fc.pause_time / 2u);
  return MERX_SUCCESS;
}

// Reports the link state and speed, optionally waiting for the link. The speed is decoded from the
// register even when the link is down, so callers must test link_up before they rely on it.
MERX_STATUS merx_check_mac_link_generic(merx_hw* hw, merx_link_speed* speed, bool* link_up,
                                        bool link_up_wait_to_complete) {
  merx_trace_entry(__func__);
  if (merx_crosstalk_link_down(hw)) {
    *link_up = false;
    *speed = MERX_LINK_SPEED_UNKNOWN;
    return MERX_SUCCESS;
  }

  // The register is read twice and the second value is the one used; the first only shows in the
  // debug line whether the state has just changed.
  const UINT32 links_orig = merx_read_reg(hw, MERX_LINKS);
  UINT32 links = merx_read_reg(hw, MERX_LINKS);
  if (links_orig != links)
    merx_debug("%s: LINKS changed from %08X to %08X\n", __func__, links_orig, links);

  // Without the wait a single look decides. With it the loop looks every 100 ms for at most
  // max_link_up_time rounds, so a value of 90 would allow 9 seconds, and a link that does not come
  // up is still reported with success.
  if (!link_up_wait_to_complete) {
    *link_up = (links & MERX_LINKS_UP) != 0;
  } else {
    // The read after the last wait gives only the speed.
    for (UINT32 poll = 0; poll < hw->mac.max_link_up_time; ++poll) {
      *link_up = (links & MERX_LINKS_UP) != 0;
      if (*link_up) break;
      merx_msec_delay(100);
      links = merx_read_reg(hw, MERX_LINKS);
    }
  }
  *speed = merx_links_speed(hw, links);
  return MERX_SUCCESS;
}

// Brings up a fibre link that can run at 10 or 1 Gb/s by trying the faster speed first. The
// request is cut down to what the port supports. A link that stays down is not an error; the
// status tells only whether the steps themselves worked.
MERX_STATUS merx_setup_mac_link_multispeed_fiber(merx_hw* hw, merx_link_speed speed,
                                                 bool autoneg_wait_to_complete) {
  merx_trace_entry(__func__);
  merx_link_speed supported = MERX_LINK_SPEED_UNKNOWN;
  bool autoneg = false;
  MERX_STATUS status = merx_get_link_capabilities(hw, &supported, &autoneg);
  if (status != MERX_SUCCESS) return status;
  speed &= supported;

  merx_link_speed highest_tried = MERX_LINK_SPEED_UNKNOWN;
  UINT32 tries = 0;
  bool link_up = false;
  if ((speed & MERX_LINK_SPEED_10GB_FULL) != 0) {
    status =
        merx_multispeed_attempt(hw, MERX_LINK_SPEED_10GB_FULL, autoneg_wait_to_complete, __func__);
    if (status != MERX_SUCCESS) return status;
    // The 10 Gb/s link may take a while to come up.
    for (int poll = 0; poll < 5 && !link_up; ++poll) {
      // Up to five looks 100 ms apart give the 10 Gb/s link half a second; the 1 Gb/s attempt
      // below gets a single look.
      status = merx_multispeed_poll(hw, &link_up);
      if (status != MERX_SUCCESS) return status;
    }
    if (!link_up) {
      highest_tried = MERX_LINK_SPEED_10GB_FULL;
      ++tries;
    }
  }
  if (!link_up && (speed & MERX_LINK_SPEED_1GB_FULL) != 0) {
    if (highest_tried == MERX_LINK_SPEED_UNKNOWN) highest_tried = MERX_LINK_SPEED_1GB_FULL;
    status =
        merx_multispeed_attempt(hw, MERX_LINK_SPEED_1GB_FULL, autoneg_wait_to_complete, __func__);
    if (status != MERX_SUCCESS) return status;
    status = merx_multispeed_poll(hw, &link_up);
    if (status != MERX_SUCCESS) return status;
    // tries reaches 2 only when both speeds were requested and neither linked. The call below then
    // passes one speed, so its own count stops at 1 and it cannot call itself again.
    if (!link_up) ++tries;
  }
  // Neither speed linked: settle on the fastest one tried.
  if (tries > 1)
    status = merx_setup_mac_link_multispeed_fiber(hw, highest_tried, autoneg_wait_to_complete);

  // Written after the nested call, which has stored just its single speed here; the outer call
  // puts back the full set that the caller asked for.
  hw->phy.autoneg_advertised = speed & (MERX_LINK_SPEED_10GB_FULL | MERX_LINK_SPEED_1GB_FULL);
  return status;
}

// Sets the module's rate through two control bytes on its I2C bus, for modules that have no pins
// for it. There is no status to return: an unknown speed or a failed access gives a debug line,
// and a failure on the first byte leaves the second untouched.
void merx_set_soft_rate_select_speed(merx_hw* hw, merx_link_speed speed) {
  merx_trace_entry(__func__);
  UINT8 rate_select = 0;
  switch (speed) {
    case MERX_LINK_SPEED_10GB_FULL:
      rate_select = MERX_SFF_SOFT_RS_SELECT_10G;
      break;
    case MERX_LINK_SPEED_1GB_FULL:
      rate_select = MERX_SFF_SOFT_RS_SELECT_1G;
      break;
    default:
      merx_debug("%s: Invalid fixed module speed\n", __func__);
      return;
  }
  // RS0 in the receive control byte, RS1 in the extended one.
  struct rate_select_byte {
    UINT8 offset;
    const CHAR* name;
  };
  constexpr rate_select_byte bytes[] = {{MERX_SFF_SFF_8472_OSCB, "RS0"},
                                        {MERX_SFF_SFF_8472_ESCB, "RS1"}};
  for (const rate_select_byte& byte : bytes) {
    UINT8 value = 0;
    if (merx_read_i2c_byte(hw, byte.offset, MERX_I2C_EEPROM_DEV_ADDR2, &value) != MERX_SUCCESS) {
      merx_debug("%s: Failed to read Rx Rate Select %s\n", __func__, byte.name);
      return;
    }
    // The byte holds other controls of the module as well, so only the rate-select bits are
    // replaced.
    value = static_cast<UINT8>((value & ~MERX_SFF_SOFT_RS_SELECT_MASK) | rate_select);
    if (merx_write_i2c_byte(hw, byte.offset, MERX_I2C_EEPROM_DEV_ADDR2, value) != MERX_SUCCESS) {
      merx_debug("%s: Failed to write Rx Rate Select %s\n", __func__, byte.name);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// NVM data records.

// An NVM word, with the record's debug line when it cannot be read.
MERX_STATUS merx_read_nvm_word(merx_hw* hw, UINT16 offset, UINT16* data, const CHAR* function) {
  const MERX_STATUS status = merx_read_eeprom(hw, offset, data);
  if (status != MERX_SUCCESS) merx_debug("%s: eeprom read at offset %d failed\n", function, offset);
  return status;
}

// An erased NVM word reads as 0xFFFF and an unused one as 0, so both mean that there is no
// section. The checksum code applies the same test to section lengths.
bool merx_nvm_pointer_valid(UINT16 pointer) { return pointer != 0 && pointer != 0xFFFF; }

namespace {

constexpr UINT16 MERX_PBA_LENGTH_INVALID = 0xFFFF;
// "XXXXXX-0XX" and its zero byte.
constexpr UINT32 MERX_PBANUM_STRING_SIZE = 11;
// Each port has three words, two bytes to a word: port 0's address is in words 0-2 of the block
// and port 1's in words 3-5.
constexpr UINT16 MERX_SAN_MAC_ADDR_PORT1_OFFSET = 0x3;
constexpr UINT16 MERX_ALT_SAN_MAC_ADDR_CAPS_OFFSET = 0x0;
constexpr UINT16 MERX_ALT_SAN_MAC_ADDR_CAPS_ALTWWN = 0x1;
constexpr UINT16 MERX_ALT_SAN_MAC_ADDR_WWNN_OFFSET = 0x7;
constexpr UINT16 MERX_ALT_SAN_MAC_ADDR_WWPN_OFFSET = 0x8;
constexpr UINT16 MERX_FCOE_IBA_CAPS_FCOE = 0x20;
constexpr UINT16 MERX_ISCSI_FCOE_FLAGS_ENABLE = 0x1;
constexpr UINT16 MERX_ETK_ID_HIGH_SWAPPED = 0x8000;
constexpr UINT16 MERX_OPTION_ROM_BUILD_WORD = 0x84;  // after the iSCSI/FCoE pointer
constexpr UINT16 MERX_OPTION_ROM_MAJOR_WORD = 0x83;

// The thermal-sensor configuration word and the per-sensor words.
constexpr UINT16 MERX_ETS_NUM_SENSORS_MASK = 0x0007;
constexpr UINT16 MERX_ETS_TYPE_MASK = 0x0038;
constexpr UINT16 MERX_ETS_LTHRES_DELTA_MASK = 0x07C0;
constexpr UINT16 MERX_ETS_LTHRES_DELTA_SHIFT = 6;
constexpr UINT16 MERX_ETS_DATA_HTHRESH_MASK = 0x00FF;
constexpr UINT16 MERX_ETS_DATA_INDEX_MASK = 0x0300;
constexpr UINT16 MERX_ETS_DATA_INDEX_SHIFT = 8;
constexpr UINT16 MERX_ETS_DATA_LOC_MASK = 0x3C00;
constexpr UINT16 MERX_ETS_DATA_LOC_SHIFT = 10;

// A word, 0xFFFF when it cannot be read.
UINT16 merx_nvm_word_or_ones(merx_hw* hw, UINT16 offset) {
  UINT16 word = 0;
  if (merx_read_eeprom(hw, offset, &word) != MERX_SUCCESS) return 0xFFFF;
  return word;
}

// Words 0x15 and 0x16 from the image or the device.
MERX_STATUS merx_read_pba_words(merx_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size,
                                UINT16* words) {
  if (eeprom_buf == nullptr) return merx_read_eeprom_buffer(hw, MERX_PBANUM0_PTR, 2, words);
  // The size test covers both words at once, so the two accesses below need no check of their own.
  if (eeprom_buf_size < MERX_PBANUM_LENGTH) return MERX_ERR_PARAM;
  words[0] = eeprom_buf[MERX_PBANUM0_PTR];
  words[1] = eeprom_buf[MERX_PBANUM1_PTR];
  return MERX_SUCCESS;
}

// Whether length words from pointer lie inside an image of size words.
bool merx_inside_image(UINT32 pointer, UINT32 length, UINT32 size) {
  // Written as a subtraction because pointer + length could wrap round for a large length. The
  // first test makes sure that size - pointer does not go below zero.
  return pointer < size && length <= size - pointer;
}

// The hex digit of a value's low nibble.
CHAR merx_hex_digit(UINT32 value) {
  const UINT32 nibble = value & 0xF;
  return static_cast<CHAR>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
}

// Writes "XXXXXX-0XX" and its zero byte: the eight hex digits of the two
// part-number words, with "-0" before the last two.
void merx_format_pba_number(UINT16 high, UINT16 low, UINT8* text) {
  // The words 0xE123 and 0x4501 become "E12345-001": six digits, the dash with a fixed 0, and the
  // last two digits. text needs room for 11 bytes.
  const UINT32 number = UINT32{high} << 16 | low;
  UINT32 position = 0;
  for (INT32 digit = 7; digit >= 0; --digit) {
    if (digit == 1) {
      text[position++] = '-';
      text[position++] = '0';
    }
    text[position++] = static_cast<UINT8>(merx_hex_digit(number >> (4 * digit)));
  }
  text[position] = '\0';
}

// The port's storage-area MAC words: the block pointer, moved to port 1's
// part when the port is function 1. false when the NVM has no block.
bool merx_san_mac_port_offset(merx_hw* hw, UINT16* offset) {
  if (merx_get_san_mac_addr_offset(hw, offset) != MERX_SUCCESS || !merx_nvm_pointer_valid(*offset))
    return false;
  // The function number is refreshed before it is used, so the choice of port does not depend on
  // whether the bus information was read earlier.
  if (hw->mac.ops.set_lan_id != nullptr) hw->mac.ops.set_lan_id(hw);
  if (hw->bus.func != 0) *offset += MERX_SAN_MAC_ADDR_PORT1_OFFSET;
  return true;
}

// The thermal sensor's configuration: the block pointer and its first word,
// for T312's port 0 with a supported sensor; else MERX_OP_NOT_AVAILABLE.
MERX_STATUS merx_ets_config(merx_hw* hw, UINT16* pointer, UINT16* config, const CHAR* function) {
  if (hw->mac.type != merx_mac_T312EB ||
      (merx_read_reg(hw, MERX_STATUS_REG) & MERX_STATUS_LAN_ID_1) != 0)
    return MERX_OP_NOT_AVAILABLE;
  // A sensor block that cannot be read counts the same as one that is absent: callers get
  // MERX_OP_NOT_AVAILABLE and need no separate path for NVM errors.
  if (merx_read_nvm_word(hw, MERX_ETS_CFG_PTR, pointer, function) != MERX_SUCCESS ||
      !merx_nvm_pointer_valid(*pointer))
    return MERX_OP_NOT_AVAILABLE;
  if (merx_read_nvm_word(hw, *pointer, config, function) != MERX_SUCCESS ||
      (*config & MERX_ETS_TYPE_MASK) != 0)
    return MERX_OP_NOT_AVAILABLE;
  return MERX_SUCCESS;
}

struct merx_ets_sensor {
  UINT8 threshold;
  UINT8 index;
  UINT8 location;
};

// The word 0x0564 decodes to threshold 0x64, or 100, index 1 and location 1. The index is two bits
// wide, so it ranges from 0 to 3.
merx_ets_sensor merx_decode_ets_sensor(UINT16 word) {
  return {static_cast<UINT8>(word & MERX_ETS_DATA_HTHRESH_MASK),
          static_cast<UINT8>((word & MERX_ETS_DATA_INDEX_MASK) >> MERX_ETS_DATA_INDEX_SHIFT),
          static_cast<UINT8>((word & MERX_ETS_DATA_LOC_MASK) >> MERX_ETS_DATA_LOC_SHIFT)};
}

// Splits a version word: bits 12-15, 4-11 and 0-3.
void merx_split_version(UINT16 word, UINT8* major, UINT16* minor, UINT8* id) {
  *major = static_cast<UINT8>(word >> 12);
  *minor = (word >> 4) & 0xFF;
  *id = word & 0xF;
}

}  // namespace

// Gives the part number as one 32-bit value, the first word in the high half. It works only for
// the numeric form; when the first word is the guard value, the number is stored as a string and
// merx_read_pba_string_generic has to be used.
MERX_STATUS merx_read_pba_num_generic(merx_hw* hw, UINT32* pba_num) {
  merx_trace_entry(__func__);
  UINT16 data = 0;
  MERX_STATUS status = merx_read_eeprom(hw, MERX_PBANUM0_PTR, &data);
  if (status != MERX_SUCCESS) {
    merx_debug("%s: NVM Read Error\n", __func__);
    return status;
  }
  if (data == MERX_PBANUM_PTR_GUARD) {
    merx_debug("%s: NVM Not supported\n", __func__);
    return MERX_OP_NOT_AVAILABLE;
  }
  *pba_num = UINT32{data} << 16;
  status = merx_read_eeprom(hw, MERX_PBANUM1_PTR, &data);
  if (status != MERX_SUCCESS) {
    merx_debug("%s: NVM Read Error\n", __func__);
    return status;
  }
  *pba_num |= data;
  return MERX_SUCCESS;
}

MERX_STATUS merx_read_pba_num(merx_hw* hw, UINT32* pba_num) {
  return merx_read_pba_num_generic(hw, pba_num);
}

// Gives the part number as text whichever way it is stored. Without the guard value the two words
// are the number itself and are formatted as hex digits; with it the second word points to a
// section of characters. pba_num_size counts the zero byte.
MERX_STATUS merx_read_pba_string_generic(merx_hw* hw, UINT8* pba_num, UINT32 pba_num_size) {
  merx_trace_entry(__func__);
  if (pba_num == nullptr) {
    merx_debug("%s: PBA string buffer was null\n", __func__);
    return MERX_ERR_INVALID_ARGUMENT;
  }
  UINT16 words[2] = {};
  for (UINT16 i = 0; i < 2; ++i) {
    const MERX_STATUS status = merx_read_eeprom(hw, MERX_PBANUM0_PTR + i, &words[i]);
    if (status != MERX_SUCCESS) {
      merx_debug("%s: NVM Read Error\n", __func__);
      return status;
    }
  }

  if (words[0] != MERX_PBANUM_PTR_GUARD) {
    merx_debug("%s: NVM PBA number is not stored as string\n", __func__);
    if (pba_num_size < MERX_PBANUM_STRING_SIZE) {
      merx_debug("%s: PBA string buffer too small\n", __func__);
      return MERX_ERR_NO_SPACE;
    }
    merx_format_pba_number(words[0], words[1], pba_num);
    return MERX_SUCCESS;
  }

  const UINT16 pointer = words[1];
  UINT16 length = 0;
  MERX_STATUS status = merx_read_eeprom(hw, pointer, &length);
  if (status != MERX_SUCCESS) {
    merx_debug("%s: NVM Read Error\n", __func__);
    return status;
  }
  // The length counts its own word, so 0 cannot occur in a valid section, and 0xFFFF is what
  // erased memory gives.
  if (length == 0 || length == MERX_PBA_LENGTH_INVALID) {
    merx_debug("%s: NVM PBA number section invalid length\n", __func__);
    return MERX_ERR_PBA_SECTION;
  }
  // Two characters per word after the length word, and the zero byte.
  if (pba_num_size < UINT32{length} * 2 - 1) {
    merx_debug("%s: PBA string buffer too small\n", __func__);
    return MERX_ERR_NO_SPACE;
  }
  // Starts at 1 to skip the length word. A length of 6 means five words, so ten characters and the
  // zero byte at index 10: the 11 bytes that the size test asked for. The high byte of each word
  // is the earlier character.
  for (UINT16 i = 1; i < length; ++i) {
    UINT16 word = 0;
    status = merx_read_eeprom(hw, pointer + i, &word);
    if (status != MERX_SUCCESS) {
      merx_debug("%s: NVM Read Error\n", __func__);
      return status;
    }
    pba_num[2 * (i - 1)] = static_cast<UINT8>(word >> 8);
    pba_num[2 * (i - 1) + 1] = static_cast<UINT8>(word & 0xFF);
  }
  pba_num[2 * (length - 1)] = '\0';
  return MERX_SUCCESS;
}

MERX_STATUS merx_read_pba_string(merx_hw* hw, UINT8* pba_num, UINT32 pba_num_size) {
  return merx_read_pba_string_generic(hw, pba_num, pba_num_size);
}

// Gives the size in words of the part-number section, its length word included, or 0 for the
// numeric form, which has no section. pba_block_size may be null when the caller only wants to
// know whether the record is valid.
MERX_STATUS merx_get_pba_block_size(merx_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size,
                                    UINT16* pba_block_size) {
  merx_trace_entry(__func__);
  UINT16 words[2] = {};
  MERX_STATUS status = merx_read_pba_words(hw, eeprom_buf, eeprom_buf_size, words);
  if (status != MERX_SUCCESS) return status;

  UINT16 length = 0;
  if (words[0] == MERX_PBANUM_PTR_GUARD) {
    const UINT16 pointer = words[1];
    if (eeprom_buf == nullptr) {
      status = merx_read_eeprom(hw, pointer, &length);
      if (status != MERX_SUCCESS) return status;
    } else {
      if (pointer >= eeprom_buf_size) return MERX_ERR_PARAM;
      length = eeprom_buf[pointer];
    }
    if (length == 0 || length == MERX_PBA_LENGTH_INVALID) return MERX_ERR_PBA_SECTION;
  }
  if (pba_block_size != nullptr) *pba_block_size = length;
  return MERX_SUCCESS;
}

// Copies the part-number record as it is stored, from the image or the device. The two words are
// always filled in; pba_block is needed only when they name a section, and it must hold
// max_pba_block_size words. Its first word is then the length, which merx_write_pba_raw relies on.
MERX_STATUS merx_read_pba_raw(merx_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size,
                              UINT16 max_pba_block_size, merx_pba* pba) {
  merx_trace_entry(__func__);
  if (pba == nullptr) return MERX_ERR_PARAM;
  MERX_STATUS status = merx_read_pba_words(hw, eeprom_buf, eeprom_buf_size, pba->word);
  if (status != MERX_SUCCESS || pba->word[0] != MERX_PBANUM_PTR_GUARD) return status;
  if (pba->pba_block == nullptr) return MERX_ERR_PARAM;

  UINT16 length = 0;
  status = merx_get_pba_block_size(hw, eeprom_buf, eeprom_buf_size, &length);
  if (status != MERX_SUCCESS) return status;
  if (length > max_pba_block_size) return MERX_ERR_PARAM;

  const UINT16 pointer = pba->word[1];
  if (eeprom_buf == nullptr) return merx_read_eeprom_buffer(hw, pointer, length, pba->pba_block);
  if (!merx_inside_image(pointer, length, eeprom_buf_size)) return MERX_ERR_PARAM;
  std::copy_n(eeprom_buf + pointer, length, pba->pba_block);
  return MERX_SUCCESS;
}

// Writes back a record in the form that merx_read_pba_raw gives. For an image all the checks come
// before the first change, so a refused record leaves it as it was; on the device the two words
// are written first, and a failure in the section leaves them in place.
MERX_STATUS merx_write_pba_raw(merx_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size,
                               merx_pba* pba) {
  merx_trace_entry(__func__);
  if (pba == nullptr) return MERX_ERR_PARAM;
  const bool section = pba->word[0] == MERX_PBANUM_PTR_GUARD;
  if (section && pba->pba_block == nullptr) return MERX_ERR_PARAM;
  const UINT16 pointer = pba->word[1];
  // The section's own first word says how long it is, so the caller passes no length; the block
  // must really hold that many words.
  const UINT16 length = section ? pba->pba_block[0] : 0;

  if (eeprom_buf == nullptr) {
    MERX_STATUS status = merx_write_eeprom_buffer(hw, MERX_PBANUM0_PTR, 2, pba->word);
    if (status != MERX_SUCCESS || !section) return status;
    return merx_write_eeprom_buffer(hw, pointer, length, pba->pba_block);
  }
  if (eeprom_buf_size < MERX_PBANUM_LENGTH) return MERX_ERR_PARAM;
  if (section && !merx_inside_image(pointer, length, eeprom_buf_size)) return MERX_ERR_PARAM;
  eeprom_buf[MERX_PBANUM0_PTR] = pba->word[0];
  eeprom_buf[MERX_PBANUM1_PTR] = pba->word[1];
  if (section) std::copy_n(pba->pba_block, length, eeprom_buf + pointer);
  return MERX_SUCCESS;
}

MERX_STATUS merx_get_san_mac_addr_offset(merx_hw* hw, UINT16* san_mac_offset) {
  merx_trace_entry(__func__);
  const MERX_STATUS status = merx_read_eeprom(hw, MERX_SAN_MAC_ADDR_PTR, san_mac_offset);
  if (status != MERX_SUCCESS)
    merx_debug("%s: eeprom at offset %d failed\n", __func__, MERX_SAN_MAC_ADDR_PTR);
  return status;
}

// Gives the port's storage-area address, or six bytes of 0xFF when the NVM has none or cannot be
// read. The status is success in both cases, so a caller recognises a missing address by its
// bytes.
MERX_STATUS merx_get_san_mac_addr_generic(merx_hw* hw, UINT8* san_mac_addr) {
  merx_trace_entry(__func__);
  UINT16 offset = 0;
  if (merx_san_mac_port_offset(hw, &offset)) {
    UINT16 words[3] = {};
    bool read = true;
    // All three words are read before any is copied, so a failure halfway gives the all-ones
    // answer and never a mix of the two.
    for (UINT16 i = 0; i < 3 && read; ++i)
      read = merx_read_nvm_word(hw, offset + i, &words[i], __func__) == MERX_SUCCESS;
    if (read) {
      for (UINT16 i = 0; i < 3; ++i) {
        san_mac_addr[2 * i] = static_cast<UINT8>(words[i] & 0xFF);
        san_mac_addr[2 * i + 1] = static_cast<UINT8>(words[i] >> 8);
      }
      return MERX_SUCCESS;
    }
  }
  // No address in the NVM reads as all ones.
  std::fill_n(san_mac_addr, MERX_ETH_LENGTH_OF_ADDRESS, 0xFF);
  return MERX_SUCCESS;
}

MERX_STATUS merx_set_san_mac_addr_generic(merx_hw* hw, UINT8* san_mac_addr) {
  merx_trace_entry(__func__);
  UINT16 offset = 0;
  if (!merx_san_mac_port_offset(hw, &offset)) return MERX_ERR_NO_SAN_ADDR_PTR;
  for (UINT16 i = 0; i < 3; ++i) {
    // The earlier byte goes into the low half, the reverse of the split in the getter: the bytes
    // 11 22 are stored as 0x2211.
    const UINT16 word = static_cast<UINT16>(san_mac_addr[2 * i + 1] << 8 | san_mac_addr[2 * i]);
    merx_write_eeprom(hw, offset + i, word);
  }
  return MERX_SUCCESS;
}

// Reads the two name prefixes from the alternative address block. They start as 0xFFFF and keep
// that value when the block, its capability bit or a word is missing; the status is success either
// way, so 0xFFFF is the caller's only sign.
MERX_STATUS merx_get_wwn_prefix_generic(merx_hw* hw, UINT16* wwnn_prefix, UINT16* wwpn_prefix) {
  merx_trace_entry(__func__);
  *wwnn_prefix = 0xFFFF;
  *wwpn_prefix = 0xFFFF;
  UINT16 pointer = 0;
  if (merx_read_nvm_word(hw, MERX_ALT_SAN_MAC_ADDR_BLK_PTR, &pointer, __func__) != MERX_SUCCESS ||
      !merx_nvm_pointer_valid(pointer))
    return MERX_SUCCESS;
  UINT16 caps = 0;
  if (merx_read_nvm_word(hw, pointer + MERX_ALT_SAN_MAC_ADDR_CAPS_OFFSET, &caps, __func__) !=
          MERX_SUCCESS ||
      (caps & MERX_ALT_SAN_MAC_ADDR_CAPS_ALTWWN) == 0)
    return MERX_SUCCESS;
  merx_read_nvm_word(hw, pointer + MERX_ALT_SAN_MAC_ADDR_WWNN_OFFSET, wwnn_prefix, __func__);
  merx_read_nvm_word(hw, pointer + MERX_ALT_SAN_MAC_ADDR_WWPN_OFFSET, wwpn_prefix, __func__);
  return MERX_SUCCESS;
}

// Leaves *bs at 0xFFFF until the flags have really been read; after that it is 0 or 1. A device
// without the capability, or without the block, returns success with 0xFFFF, so the status alone
// does not say that boot is configured.
MERX_STATUS merx_get_fcoe_boot_status_generic(merx_hw* hw, UINT16* bs) {
  merx_trace_entry(__func__);
  *bs = 0xFFFF;
  UINT16 caps = 0;
  MERX_STATUS status = merx_read_eeprom(hw, MERX_FCOE_IBA_CAPS_BLK_PTR, &caps);
  if (status != MERX_SUCCESS || (caps & MERX_FCOE_IBA_CAPS_FCOE) == 0) return status;
  UINT16 pointer = 0;
  status = merx_read_eeprom(hw, MERX_ISCSI_FCOE_BLK_PTR, &pointer);
  if (status != MERX_SUCCESS || !merx_nvm_pointer_valid(pointer)) return status;
  UINT16 flags = 0;
  status = merx_read_eeprom(hw, pointer, &flags);
  if (status != MERX_SUCCESS) return status;
  *bs = flags & MERX_ISCSI_FCOE_FLAGS_ENABLE;
  return MERX_SUCCESS;
}

// The read's status is not passed on, so callers should give device_caps a starting value that
// suits a failed read, as merx_start_hw_generic does with 0.
MERX_STATUS merx_get_device_caps_generic(merx_hw* hw, UINT16* device_caps) {
  merx_trace_entry(__func__);
  merx_read_eeprom(hw, MERX_DEVICE_CAPS, device_caps);
  return MERX_SUCCESS;
}

// Gathers the version numbers from the NVM and the PHY into a cleared record. There is no status:
// a word that cannot be read counts as 0xFFFF, so its fields show all ones. A version word of
// 0x4123 splits into major 4, minor 0x12 and id 3.
void merx_get_nvm_version(merx_hw* hw, merx_nvm_version* nvm_ver) {
  merx_trace_entry(__func__);
  *nvm_ver = {};
  switch (hw->mac.type) {
    case merx_mac_T311EB:
      merx_split_version(merx_nvm_word_or_ones(hw, MERX_OEM_NVM_VERSION_WORD), &nvm_ver->nvm_major,
                         &nvm_ver->nvm_minor, &nvm_ver->nvm_id);
      break;
    case merx_mac_T314:
    case merx_mac_T315:
    case merx_mac_T315EM_x:
    case merx_mac_T315EM_a:
      merx_split_version(merx_nvm_word_or_ones(hw, MERX_NVM_VERSION_WORD), &nvm_ver->nvm_major,
                         &nvm_ver->nvm_minor, &nvm_ver->nvm_id);
      merx_split_version(merx_nvm_word_or_ones(hw, MERX_PHY_FW_VERSION_WORD), &nvm_ver->phy_fw_maj,
                         &nvm_ver->phy_fw_min, &nvm_ver->phy_fw_id);
      break;
    default:
      break;
  }

  // The release tag's halves are stored either way round; bit 15 of the
  // second word tells which.
  const UINT32 etk_low = merx_nvm_word_or_ones(hw, MERX_ETK_ID_LOW);
  const UINT32 etk_high = merx_nvm_word_or_ones(hw, MERX_ETK_ID_HIGH);
  // Both layouts give the same tag: low 0x8000 with high 0x0ABC has bit 15 of the second word
  // clear, and low 0x0ABC with high 0x8000 has it set; each ends as 0x80000ABC.
  nvm_ver->etk_id = (etk_high & MERX_ETK_ID_HIGH_SWAPPED) == 0 ? etk_low << 16 | etk_high
                                                               : etk_high << 16 | etk_low;

  const UINT16 devstart = merx_nvm_word_or_ones(hw, MERX_DEVSTART_VERSION_WORD);
  nvm_ver->devstart_major = static_cast<UINT8>(devstart >> 12);
  nvm_ver->devstart_minor = devstart & 0xF;
  nvm_ver->oem_specific = merx_nvm_word_or_ones(hw, MERX_OEM_NVM_VERSION_WORD);

  UINT16 phy_version = 0;
  if (merx_get_phy_firmware_version(hw, &phy_version) != MERX_SUCCESS) phy_version = 0xFFFF;
  nvm_ver->phy_vend_maj = static_cast<UINT8>(phy_version >> 8);
  nvm_ver->phy_vend_min = phy_version & 0xFF;

  const UINT16 pointer = merx_nvm_word_or_ones(hw, MERX_ISCSI_FCOE_BLK_PTR);
  if (!merx_nvm_pointer_valid(pointer)) return;
  // The option ROM's version is spread over two words: 0x0102 in the major word and 0x0304 in the
  // build word give major 1, build 0x0203 and patch 4. or_valid stays false on the early returns,
  // so readers must test it before the other three.
  const UINT16 build = merx_nvm_word_or_ones(hw, pointer + MERX_OPTION_ROM_BUILD_WORD);
  const UINT16 major = merx_nvm_word_or_ones(hw, pointer + MERX_OPTION_ROM_MAJOR_WORD);
  if (build == 0 || major == 0) return;
  nvm_ver->or_valid = true;
  nvm_ver->or_major = static_cast<UINT8>(major >> 8);
  nvm_ver->or_build = static_cast<UINT16>((major & 0xFF) << 8 | build >> 8);
  nvm_ver->or_patch = build & 0xFF;
}

// Programs the sensors' limits from the NVM and records them in hw. The old data is cleared first,
// so nothing stale remains when the port has no sensor block. One sensor that cannot be read is
// skipped and does not stop the others.
MERX_STATUS merx_init_thermal_sensor_thresh_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  hw->mac.thermal_sensor_data = {};
  UINT16 pointer = 0;
  UINT16 config = 0;
  const MERX_STATUS status = merx_ets_config(hw, &pointer, &config, __func__);
  if (status != MERX_SUCCESS) return status;

  const UINT16 sensors = config & MERX_ETS_NUM_SENSORS_MASK;
  const UINT8 hysteresis =
      static_cast<UINT8>((config & MERX_ETS_LTHRES_DELTA_MASK) >> MERX_ETS_LTHRES_DELTA_SHIFT);
  for (UINT16 i = 0; i < sensors; ++i) {
    UINT16 word = 0;
    if (merx_read_nvm_word(hw, pointer + 1 + i, &word, __func__) != MERX_SUCCESS) continue;
    const merx_ets_sensor sensor = merx_decode_ets_sensor(word);
    merx_write_i2c_byte(hw, merx_emc_therm_limit[sensor.index], MERX_I2C_THERMAL_SENSOR_ADDR,
                        sensor.threshold);
    // The NVM can describe up to 7 sensors. Each readable one gets its limit programmed above, but
    // only those that fit the array and have a location are recorded.
    if (i < MERX_MAX_SENSORS && sensor.location != 0) {
      merx_thermal_diode_data& data = hw->mac.thermal_sensor_data.sensor[i];
      data.location = sensor.location;
      data.caution_thresh = sensor.threshold;
      // The operating limit lies below the caution threshold by the hysteresis: a configuration
      // word of 0x0142 gives two sensors and a hysteresis of 5, so a threshold of 100 yields 95.
      data.max_op_thresh = static_cast<UINT8>(sensor.threshold - hysteresis);
    }
  }
  return MERX_SUCCESS;
}

// Reads the present temperatures into the entries that merx_init_thermal_sensor_thresh_generic has
// set up, so that one runs first. The index i must mean the same sensor in both, which is why a
// sensor without a location is skipped and not closed up. Unlike there, the first failure ends the
// loop.
MERX_STATUS merx_get_thermal_sensor_data_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  UINT16 pointer = 0;
  UINT16 config = 0;
  MERX_STATUS status = merx_ets_config(hw, &pointer, &config, __func__);
  if (status != MERX_SUCCESS) return status;

  const UINT16 sensors = std::min<UINT16>(config & MERX_ETS_NUM_SENSORS_MASK, MERX_MAX_SENSORS);
  for (UINT16 i = 0; i < sensors; ++i) {
    UINT16 word = 0;
    status = merx_read_eeprom(hw, pointer + 1 + i, &word);
    if (status != MERX_SUCCESS) return status;
    const merx_ets_sensor sensor = merx_decode_ets_sensor(word);
    if (sensor.location == 0) continue;
    status = merx_read_i2c_byte(hw, merx_emc_temp_data[sensor.index], MERX_I2C_THERMAL_SENSOR_ADDR,
                                &hw->mac.thermal_sensor_data.sensor[i].temp);
    if (status != MERX_SUCCESS) return status;
  }
  return status;
}

// ---------------------------------------------------------------------------
// Receive addresses.

MERX_STATUS merx_validate_mac_addr(const UINT8* mac_addr) {
  merx_trace_entry(__func__);
  // The lowest bit of the first byte marks a group address. The broadcast address has it set too,
  // so it is refused here without a test of its own.
  if (mac_addr[0] & 0x1) {
    merx_debug("%s: MAC address is multicast\n", __func__);
    return MERX_ERR_INVALID_MAC_ADDR;
  }
  for (UINT32 i = 0; i < MERX_ETH_LENGTH_OF_ADDRESS; ++i)
    if (mac_addr[i] != 0) return MERX_SUCCESS;
  // Reached only when the loop has found no byte other than zero, since any such byte returns
  // success at once.
  merx_debug("%s: MAC address is all zeros\n", __func__);
  return MERX_ERR_INVALID_MAC_ADDR;
}
