#include "module3/merx_nvm_access.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

#include "module3/merx_shared_dispatch.h"
#include "module3/merx_binding.h"

// ---------------------------------------------------------------------------
// EEPROM access.

namespace {

constexpr UINT32 kNvmPollAttempts = 100000;
constexpr UINT32 kSemaphoreAttempts = 2000;
constexpr UINT32 kSwFwSyncAttempts = 200;
constexpr UINT32 kGrantAttempts = 1000;
constexpr UINT32 kReadyAttempts = 1000;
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
  if (words == 0) {
    merx_debug("%s: Invalid EEPROM words\n", function);
    return MERX_ERR_INVALID_ARGUMENT;
  }
  if (last_checked >= hw->eeprom.word_size) {
    merx_debug("%s: Invalid EEPROM offset\n", function);
    return MERX_ERR_EEPROM;
  }
  return MERX_SUCCESS;
}

UINT32 EecRegister(const merx_hw* hw) { return merx_mval(hw, MERX_MVALS_EEC); }

// Writes EEC, flushes and lets the line settle.
void SetLines(merx_hw* hw, UINT32 eec) {
  merx_write_reg(hw, EecRegister(hw), eec);
  merx_write_flush(hw);
  merx_usec_delay(1);
}

// The opcode with the A8 bit where an 8-bit-address part needs it.
UINT8 Opcode(const merx_hw* hw, UINT8 opcode, UINT32 word) {
  if (hw->eeprom.address_bits == 8 && word >= kA8Words) opcode |= MERX_EEPROM_A8_OPCODE_SPI;
  return opcode;
}

// Opcode and byte address of word, after a standby that ends the last
// command.
void StartCommand(merx_hw* hw, UINT8 opcode, UINT32 word) {
  merx_standby_eeprom(hw);
  merx_shift_out_eeprom_bits(hw, Opcode(hw, opcode, word), 8);
  merx_shift_out_eeprom_bits(hw, static_cast<UINT16>(word * 2), hw->eeprom.address_bits);
}

// Whether word ends a page of the part; with the page size unknown every
// word ends its command.
bool EndsPage(const merx_hw* hw, UINT32 word) {
  const UINT32 page = hw->eeprom.word_page_size;
  return page == 0 || (word & (page - 1)) == page - 1;
}

// Runs transfer over the run in chunks of at most 256 words, stopping at the
// first failure.
template <typename Transfer>
MERX_STATUS InChunks(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data, Transfer transfer) {
  for (UINT32 done = 0; done < words; done += kMaxChunkWords) {
    const UINT16 chunk = static_cast<UINT16>(std::min<UINT32>(kMaxChunkWords, words - done));
    const MERX_STATUS status = transfer(hw, static_cast<UINT16>(offset + done), chunk, data + done);
    if (status != MERX_SUCCESS) return status;
  }
  return MERX_SUCCESS;
}

}  // namespace

MERX_STATUS merx_init_eeprom_params_generic(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_eeprom_info& eeprom = hw->eeprom;
  if (eeprom.type != merx_eeprom_uninitialized) return MERX_SUCCESS;
  eeprom.type = merx_eeprom_none;
  eeprom.semaphore_delay = kDefaultSemaphoreDelayMs;
  eeprom.word_page_size = 0;
  const UINT32 eec = merx_read_reg(hw, EecRegister(hw));
  if (eec & MERX_EEC_PRES) {
    eeprom.type = merx_eeprom_spi;
    const UINT32 exponent = merx_get_field(eec, MERX_EEC_SIZE);
    eeprom.word_size = static_cast<UINT16>(1u << (exponent + 6));
  }
  eeprom.address_bits = (eec & MERX_EEC_ADDR_SIZE) ? 16 : 8;
  merx_debug("%s: Eeprom params: type = %d, size = %d, address bits: %d\n", __func__, eeprom.type,
             eeprom.word_size, eeprom.address_bits);
  return MERX_SUCCESS;
}

MERX_STATUS merx_poll_eerd_eewr_done(merx_hw* hw, merx_nvm_poll which) {
  const UINT32 reg = which == MERX_NVM_POLL_READ ? MERX_EERD : MERX_EEWR;
  if (merx_poll_reg(hw, {reg, MERX_EEPROM_RW_REG_DONE, MERX_EEPROM_RW_REG_DONE, kNvmPollAttempts,
                         merx_usec(5), merx_poll_order::kReadThenWait}))
    return MERX_SUCCESS;
  merx_debug("%s: EEPROM read/write done polling timed out\n", __func__);
  return MERX_ERR_EEPROM;
}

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
    data[i] =
        static_cast<UINT16>(merx_get_field(merx_read_reg(hw, MERX_EERD), MERX_EEPROM_RW_REG_DATA));
  }
  return MERX_SUCCESS;
}

MERX_STATUS merx_read_eerd_generic(merx_hw* hw, UINT16 offset, UINT16* data) {
  return merx_read_eerd_buffer_generic(hw, offset, 1, data);
}

MERX_STATUS merx_write_eewr_buffer_generic(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
  merx_trace_entry(__func__);
  merx_init_eeprom_params(hw);
  const MERX_STATUS status = CheckRun(hw, words, offset, __func__);
  if (status != MERX_SUCCESS) return status;
  for (UINT32 i = 0; i < words; ++i) {
    const UINT32 eewr = (offset + i) << merx_field_shift(MERX_EEPROM_RW_ADDR) |
                        merx_prep_field(data[i], MERX_EEPROM_RW_REG_DATA) |
                        MERX_EEPROM_RW_REG_START;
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
  return merx_poll_reg(hw, {SwsmRegister(hw), MERX_SWSM_SMBI, 0, kSemaphoreAttempts + 1,
                            merx_usec(50), merx_poll_order::kWaitBetween});
}

// Sets SWESMBI; it is ours when it reads back set.
bool TakeSwesmbi(merx_hw* hw) {
  const UINT32 reg = SwsmRegister(hw);
  return merx_poll_until(
      hw, {kSemaphoreAttempts, merx_usec(50), merx_poll_order::kReadThenWait},
      [&] {
        merx_set_bits(hw, reg, MERX_SWSM_SWESMBI);
        return merx_read_reg(hw, reg);
      },
      [](UINT32 swsm) { return (swsm & MERX_SWSM_SWESMBI) != 0; });
}

}  // namespace

MERX_STATUS merx_get_eeprom_semaphore(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (hw->mac.debug_mode) return MERX_SUCCESS;
  if (!TakeSmbi(hw)) {
    // Another driver may have died holding it: clear it and look once more.
    merx_debug("%s: Driver can't access the Eeprom - SMBI Semaphore not granted.\n", __func__);
    merx_release_eeprom_semaphore(hw);
    merx_usec_delay(50);
    if (merx_read_reg(hw, SwsmRegister(hw)) & MERX_SWSM_SMBI) {
      merx_debug("%s: Software semaphore SMBI between device drivers not granted.\n\n", __func__);
      return MERX_ERR_EEPROM;
    }
  }
  if (TakeSwesmbi(hw)) return MERX_SUCCESS;
  merx_debug("%s: SWESMBI Software EEPROM semaphore not granted.\n\n", __func__);
  merx_release_eeprom_semaphore(hw);
  return MERX_ERR_EEPROM;
}

void merx_release_eeprom_semaphore(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (hw->mac.debug_mode) return;
  const UINT32 reg = SwsmRegister(hw);
  merx_clear_bits(hw, reg, MERX_SWSM_SMBI | MERX_SWSM_SWESMBI);
  merx_write_flush(hw);
}

MERX_STATUS merx_acquire_swfw_sync(merx_hw* hw, UINT32 mask) {
  merx_trace_entry(__func__);
  const UINT32 owners = mask | mask << MERX_GSSR_FW_SHIFT;
  UINT32 busy = 0;
  // A semaphore-claiming retry: each attempt takes and gives back the EEPROM
  // semaphore around its look, which no poll of one value can do (a gone
  // card fails the semaphore's own poll at once).
  for (UINT32 attempt = 0; attempt < kSwFwSyncAttempts; ++attempt) {
    if (merx_get_eeprom_semaphore(hw) != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
    const UINT32 sync = merx_read_reg(hw, MERX_SW_FW_SYNC);
    busy = sync & owners;
    if (busy == 0) {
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

void merx_release_swfw_sync(merx_hw* hw, UINT32 mask) {
  merx_trace_entry(__func__);
  merx_get_eeprom_semaphore(hw);
  merx_clear_bits(hw, MERX_SW_FW_SYNC, mask);
  merx_release_eeprom_semaphore(hw);
}

// The EEPROM lines.

MERX_STATUS merx_acquire_eeprom(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_swfw_guard eep(hw, MERX_GSSR_EEP_SM);
  if (eep.status() != MERX_SUCCESS) return MERX_ERR_SWFW_SYNC;
  UINT32 eec = merx_read_reg(hw, EecRegister(hw)) | MERX_EEC_REQ;
  merx_write_reg(hw, EecRegister(hw), eec);
  merx_write_flush(hw);
  if (merx_poll_reg(hw,
                    {EecRegister(hw), MERX_EEC_GNT, MERX_EEC_GNT, kGrantAttempts, merx_usec(5),
                     merx_poll_order::kReadThenWait},
                    &eec)) {
    SetLines(hw, eec & ~(MERX_EEC_CS | MERX_EEC_SK));
    // merx_release_eeprom gives the semaphore back with the lines.
    eep.keep();
    return MERX_SUCCESS;
  }
  merx_write_reg(hw, EecRegister(hw), eec & ~MERX_EEC_REQ);
  merx_write_flush(hw);
  merx_debug("%s: Could not acquire EEPROM grant\n", __func__);
  return MERX_ERR_EEPROM;
}

void merx_release_eeprom(merx_hw* hw) {
  merx_trace_entry(__func__);
  const UINT32 eec = (merx_read_reg(hw, EecRegister(hw)) | MERX_EEC_CS) & ~MERX_EEC_SK;
  SetLines(hw, eec);
  merx_write_reg(hw, EecRegister(hw), eec & ~MERX_EEC_REQ);
  merx_write_flush(hw);
  merx_release_swfw_semaphore(hw, MERX_GSSR_EEP_SM);
  merx_msec_delay(hw->eeprom.semaphore_delay);
}

void merx_standby_eeprom(merx_hw* hw) {
  const UINT32 eec = merx_read_reg(hw, EecRegister(hw));
  SetLines(hw, eec | MERX_EEC_CS);
  SetLines(hw, eec & ~MERX_EEC_CS);
}

void merx_raise_eeprom_clk(merx_hw* hw, UINT32* eec) {
  *eec |= MERX_EEC_SK;
  SetLines(hw, *eec);
}

void merx_lower_eeprom_clk(merx_hw* hw, UINT32* eec) {
  *eec &= ~MERX_EEC_SK;
  SetLines(hw, *eec);
}

void merx_shift_out_eeprom_bits(merx_hw* hw, UINT16 data, UINT16 count) {
  UINT32 eec = merx_read_reg(hw, EecRegister(hw));
  for (UINT32 bit = count; bit-- > 0;) {
    eec = (data >> bit & 1) ? eec | MERX_EEC_DI : eec & ~MERX_EEC_DI;
    SetLines(hw, eec);
    merx_raise_eeprom_clk(hw, &eec);
    merx_lower_eeprom_clk(hw, &eec);
  }
  merx_write_reg(hw, EecRegister(hw), eec & ~MERX_EEC_DI);
  merx_write_flush(hw);
}

UINT16 merx_shift_in_eeprom_bits(merx_hw* hw, UINT16 count) {
  UINT32 eec = merx_read_reg(hw, EecRegister(hw)) & ~(MERX_EEC_DO | MERX_EEC_DI);
  UINT16 data = 0;
  for (UINT32 bit = 0; bit < count; ++bit) {
    merx_raise_eeprom_clk(hw, &eec);
    eec = merx_read_reg(hw, EecRegister(hw)) & ~MERX_EEC_DI;
    data = static_cast<UINT16>(data << 1 | ((eec & MERX_EEC_DO) ? 1 : 0));
    merx_lower_eeprom_clk(hw, &eec);
  }
  return data;
}

namespace {

// Waits for the part to be ready; spi_status receives the status register
// that found it ready. Each busy answer is followed by 5 us and a standby.
MERX_STATUS ReadyStatus(merx_hw* hw, UINT8* spi_status) {
  bool first = true;
  const bool ready = merx_poll_until(
      hw, {kReadyAttempts, merx_usec(5), merx_poll_order::kReadThenWait},
      [&] {
        if (!std::exchange(first, false)) merx_standby_eeprom(hw);
        merx_shift_out_eeprom_bits(hw, MERX_EEPROM_RDSR_OPCODE_SPI, 8);
        return static_cast<UINT8>(merx_shift_in_eeprom_bits(hw, 8));
      },
      [](UINT8 status) { return (status & MERX_EEPROM_STATUS_RDY_SPI) == 0; }, spi_status);
  if (ready) return MERX_SUCCESS;
  merx_standby_eeprom(hw);
  merx_debug("%s: SPI EEPROM Status error\n", "merx_ready_eeprom");
  return MERX_ERR_EEPROM;
}

// The lines and a ready part for a transfer: 0, the acquisition's failure,
// or -1 (lines given back) when the part stays busy.
MERX_STATUS PrepareTransfer(merx_hw* hw, UINT8* spi_status) {
  const MERX_STATUS status = merx_acquire_eeprom(hw);
  if (status != MERX_SUCCESS) return status;
  if (ReadyStatus(hw, spi_status) == MERX_SUCCESS) return MERX_SUCCESS;
  merx_release_eeprom(hw);
  return MERX_ERR_EEPROM;
}

// The words a write call covers, checked against the part's protection
// before its first word goes out.
struct WriteRange {
  UINT32 first;
  UINT32 words;
  const CHAR* function;  // the call's name, for the trace
};

// Whether the part's status register forbids writing a word of the range:
// the block-protect bits cover one of them, or the write-protect enable is
// set. The level of the protect pin that gives the enable its effect cannot
// be read from here, so a part with the enable set is taken as protected.
bool Protects(const merx_hw* hw, UINT8 spi_status, const WriteRange& range) {
  if (spi_status & MERX_EEPROM_STATUS_WPEN_SPI) return true;
  const UINT32 blocks = merx_get_field(spi_status, MERX_EEPROM_STATUS_BP_SPI);
  if (blocks == 0) return false;
  const UINT32 size = hw->eeprom.word_size;
  const UINT32 protected_from = size - (size >> (3 - blocks));
  return range.first + range.words > protected_from;
}

}  // namespace

MERX_STATUS merx_ready_eeprom(merx_hw* hw) {
  UINT8 spi_status = 0;
  return ReadyStatus(hw, &spi_status);
}

MERX_STATUS merx_read_eeprom_buffer_bit_bang(merx_hw* hw, UINT16 offset, UINT16 words,
                                             UINT16* data) {
  merx_trace_entry(__func__);
  UINT8 spi_status = 0;
  const MERX_STATUS status = PrepareTransfer(hw, &spi_status);
  if (status != MERX_SUCCESS) return status;
  for (UINT32 i = 0; i < words; ++i) {
    StartCommand(hw, MERX_EEPROM_READ_OPCODE_SPI, offset + i);
    data[i] = SwapBytes(merx_shift_in_eeprom_bits(hw, 16));
  }
  merx_release_eeprom(hw);
  return MERX_SUCCESS;
}

namespace {

// Whether the part, once its write cycle has ended, holds the count words
// from first as written: one READ command streams the page back. A part can
// end a cycle without programming every word of it (a failing cell, a page
// that lands only partly, a write it refused), and a part that stays busy
// has taken nothing.
bool PageHolds(merx_hw* hw, UINT32 first, const UINT16* data, UINT32 count) {
  if (merx_ready_eeprom(hw) != MERX_SUCCESS) return false;
  StartCommand(hw, MERX_EEPROM_READ_OPCODE_SPI, first);
  bool holds = true;
  for (UINT32 i = 0; i < count; ++i)
    holds = SwapBytes(merx_shift_in_eeprom_bits(hw, 16)) == data[i] && holds;
  if (!holds)
    merx_debug("%s: EEPROM page at word %u did not take the write\n",
               "merx_write_eeprom_buffer_bit_bang", first);
  return holds;
}

// One acquisition's writes; with a range, the status register read while
// waiting for the part decides first whether the range may be written at
// all: a protected word refuses the whole range before anything is sent.
// With taken, each page is read back after its write cycle and a page that
// did not take clears it; the run's other pages are still written, so that
// one bad page leaves no other requested word stale.
MERX_STATUS WriteBursts(merx_hw* hw, UINT16 offset, UINT16 words, UINT16* data,
                        const WriteRange* range, bool* taken) {
  UINT8 spi_status = 0;
  const MERX_STATUS status = PrepareTransfer(hw, &spi_status);
  if (status != MERX_SUCCESS) return status;
  if (range != nullptr && Protects(hw, spi_status, *range)) {
    merx_debug("%s: EEPROM is write protected, status 0x%02X\n", range->function, spi_status);
    merx_release_eeprom(hw);
    return MERX_ERR_EEPROM;
  }
  // One WRITE command per page: the part wraps a burst inside its page.
  for (UINT32 i = 0; i < words;) {
    const UINT32 page_first = i;
    merx_standby_eeprom(hw);
    merx_shift_out_eeprom_bits(hw, MERX_EEPROM_WREN_OPCODE_SPI, 8);
    StartCommand(hw, MERX_EEPROM_WRITE_OPCODE_SPI, offset + i);
    for (bool page_ended = false; i < words && !page_ended; ++i) {
      merx_shift_out_eeprom_bits(hw, SwapBytes(data[i]), 16);
      page_ended = EndsPage(hw, offset + i);
    }
    merx_standby_eeprom(hw);
    merx_msec_delay(kWriteCycleMs);
    if (taken != nullptr && !PageHolds(hw, offset + page_first, data + page_first, i - page_first))
      *taken = false;
  }
  // The last page is programmed only when the part is ready again: a part
  // that stays busy has not taken the words.
  const MERX_STATUS ready = merx_ready_eeprom(hw);
  merx_release_eeprom(hw);
  return ready == MERX_SUCCESS ? MERX_SUCCESS : MERX_ERR_EEPROM;
}

// Runs a checked write (given where to note a page that did not take): the
// write's own failure, else -1 when a page did not take.
template <typename Write>
MERX_STATUS CheckedWrite(Write write) {
  bool taken = true;
  const MERX_STATUS status = write(&taken);
  if (status != MERX_SUCCESS) return status;
  return taken ? MERX_SUCCESS : MERX_ERR_EEPROM;
}

MERX_STATUS DetectPageSize(merx_hw* hw, UINT16 offset, const WriteRange* range);

}  // namespace

MERX_STATUS merx_write_eeprom_buffer_bit_bang(merx_hw* hw, UINT16 offset, UINT16 words,
                                              UINT16* data) {
  merx_trace_entry(__func__);
  return CheckedWrite(
      [&](bool* taken) { return WriteBursts(hw, offset, words, data, nullptr, taken); });
}

MERX_STATUS merx_read_eeprom_bit_bang_generic(merx_hw* hw, UINT16 offset, UINT16* data) {
  merx_trace_entry(__func__);
  merx_init_eeprom_params(hw);
  const MERX_STATUS status = CheckRun(hw, 1, offset, __func__);
  if (status != MERX_SUCCESS) return status;
  return merx_read_eeprom_buffer_bit_bang(hw, offset, 1, data);
}

MERX_STATUS merx_read_eeprom_buffer_bit_bang_generic(merx_hw* hw, UINT16 offset, UINT16 words,
                                                     UINT16* data) {
  merx_trace_entry(__func__);
  merx_init_eeprom_params(hw);
  const MERX_STATUS status = CheckRun(hw, words, offset + words - 1u, __func__);
  if (status != MERX_SUCCESS) return status;
  return InChunks(hw, offset, words, data, merx_read_eeprom_buffer_bit_bang);
}

MERX_STATUS merx_write_eeprom_generic(merx_hw* hw, UINT16 offset, UINT16 data) {
  merx_trace_entry(__func__);
  merx_init_eeprom_params(hw);
  const MERX_STATUS status = CheckRun(hw, 1, offset, __func__);
  if (status != MERX_SUCCESS) return status;
  const WriteRange range{offset, 1, __func__};
  return CheckedWrite([&](bool* taken) { return WriteBursts(hw, offset, 1, &data, &range, taken); });
}

MERX_STATUS merx_write_eeprom_buffer_bit_bang_generic(merx_hw* hw, UINT16 offset, UINT16 words,
                                                      UINT16* data) {
  merx_trace_entry(__func__);
  merx_init_eeprom_params(hw);
  MERX_STATUS status = CheckRun(hw, words, offset + words - 1u, __func__);
  if (status != MERX_SUCCESS) return status;
  // The first transfer of the call, the page-size trial or the first chunk,
  // checks the part's protection for the whole range.
  const WriteRange range{offset, words, __func__};
  const WriteRange* unchecked = &range;
  if (hw->eeprom.word_page_size == 0 && words > kTrialWords) {
    status = DetectPageSize(hw, offset, std::exchange(unchecked, nullptr));
    if (status != MERX_SUCCESS) return status;
  }
  return CheckedWrite([&](bool* taken) {
    return InChunks(hw, offset, words, data,
                    [&](merx_hw* h, UINT16 first, UINT16 count, UINT16* words_out) {
                      return WriteBursts(h, first, count, words_out,
                                         std::exchange(unchecked, nullptr), taken);
                    });
  });
}

// Page-size detection.
namespace {

// The trial writes the words 0-127 in bursts that end at 128-word
// boundaries. A part wraps each burst inside the page where it started, so
// the trial can change words from the 128-word boundary at or below the
// offset on: that window is saved, compared and restored.
using TrialWindow = std::array<UINT16, 2 * kTrialWords - 1>;

struct Trial {
  UINT16 offset;
  UINT16 first;  // the window's first word
  UINT16 words;  // the window's length
};

Trial TrialAt(UINT16 offset) {
  const UINT16 first = static_cast<UINT16>(offset & ~(kTrialWords - 1));
  return {offset, first, static_cast<UINT16>(offset + kTrialWords - first)};
}

// What the window holds after the trial on a part with pages of page words.
TrialWindow ExpectedAfterTrial(const Trial& trial, const TrialWindow& before, UINT32 page) {
  TrialWindow after = before;
  UINT32 burst_start = trial.offset;
  for (UINT32 i = 0; i < kTrialWords; ++i) {
    const UINT32 word = trial.offset + i;
    if (word % kTrialWords == 0) burst_start = word;
    const UINT32 landed = (burst_start & ~(page - 1)) | (word & (page - 1));
    after[landed - trial.first] = static_cast<UINT16>(i);
  }
  return after;
}

// The smallest page size from 1 to 128 words that explains the window read
// back; 0 when none does. A smaller size is the safe choice when several do:
// bursts that never cross a small page never cross a larger one.
UINT16 ConfirmedPageSize(const Trial& trial, const TrialWindow& before, const TrialWindow& after) {
  for (UINT32 page = 1; page <= kTrialWords; page <<= 1)
    if (ExpectedAfterTrial(trial, before, page) == after) return static_cast<UINT16>(page);
  return 0;
}

// Writes back, one word per command, the window's words below end that the
// trial changed from before to after; stops at the first failure.
void RestoreTrialWords(merx_hw* hw, const Trial& trial, const TrialWindow& before,
                       const TrialWindow& after, UINT32 end) {
  for (UINT32 i = 0; trial.first + i < end; ++i) {
    if (after[i] == before[i]) continue;
    UINT16 word = before[i];
    if (merx_write_eeprom_buffer_bit_bang(hw, static_cast<UINT16>(trial.first + i), 1, &word) !=
        MERX_SUCCESS)
      return;
  }
}

}  // namespace

MERX_STATUS merx_detect_eeprom_page_size_generic(merx_hw* hw, UINT16 offset) {
  merx_trace_entry(__func__);
  return DetectPageSize(hw, offset, nullptr);
}

namespace {

// The trial's write checks the range's protection first when given one.
MERX_STATUS DetectPageSize(merx_hw* hw, UINT16 offset, const WriteRange* range) {
  constexpr const CHAR* kFunction = "merx_detect_eeprom_page_size_generic";
  const Trial trial = TrialAt(offset);
  TrialWindow before{};
  MERX_STATUS status = merx_read_eeprom_buffer(hw, trial.first, trial.words, before.data());
  if (status != MERX_SUCCESS) return status;

  std::array<UINT16, kTrialWords> pattern;
  std::iota(pattern.begin(), pattern.end(), UINT16{0});
  hw->eeprom.word_page_size = kTrialWords;
  // The trial's bursts wrap inside smaller pages by design: nothing to check.
  status = WriteBursts(hw, offset, kTrialWords, pattern.data(), range, nullptr);
  hw->eeprom.word_page_size = 0;

  // A part that no longer answers a read cannot be checked or restored.
  TrialWindow after{};
  const MERX_STATUS read_back = merx_read_eeprom_buffer(hw, trial.first, trial.words, after.data());
  if (read_back != MERX_SUCCESS) {
    merx_debug("%s: EEPROM page size detection failed\n", kFunction);
    return status != MERX_SUCCESS ? status : read_back;
  }
  const UINT16 page = status == MERX_SUCCESS ? ConfirmedPageSize(trial, before, after) : 0;
  if (page != 0) {
    hw->eeprom.word_page_size = page;
    merx_debug("%s: Detected EEPROM page size = %d words.", kFunction, page);
    // The caller's write covers the trial's words from offset on.
    RestoreTrialWords(hw, trial, before, after, offset);
    return MERX_SUCCESS;
  }
  if (status == MERX_SUCCESS)
    merx_debug("%s: EEPROM page size not confirmed; writing one word per command\n", kFunction);
  else
    merx_debug("%s: EEPROM page size detection failed\n", kFunction);
  RestoreTrialWords(hw, trial, before, after, trial.first + trial.words);
  return status;
}

}  // namespace
