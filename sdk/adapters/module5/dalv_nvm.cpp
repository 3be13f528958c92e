// The 40G NVM services.
#include "module5/dalv_nvm.h"

#include <algorithm>

#include "module5/dalv_aq_general.h"
#include "module5/dalv_aq_nvm.h"
#include "module5/dalv_binding.h"

namespace {

// How long firmware may keep the NVM busy before the acquire gives up, in
// the device timer's microseconds, and the wait between requests.
constexpr UINT32 kAcquireDeviceTimeUs = 18'000'000;
constexpr UINT32 kAcquireRetryMs = 10;
constexpr UINT32 kMicrosecondsPerMs = 1000;
constexpr UINT32 kNvmTimeoutMs = 18000;

// The shadow-RAM control register's done bit: polled this often, this far
// apart.
constexpr UINT32 kSrctlPolls = 100000;
constexpr UINT32 kSrctlPollUs = 5;

// The checksum leaves out the 512 words at each of these two pointers.
constexpr UINT16 kVpdPointerWord = 0x2F;
constexpr UINT16 kPcieAltPointerWord = 0x3E;
constexpr UINT32 kChecksumSkippedWords = 512;

bool AqPath(const dalv_hw* hw) { return (hw->flags & DALV_HW_FLAG_AQ_SRCTL_ACCESS_ENABLE) != 0; }

UINT32 Sector(UINT32 word) { return word / DALV_SR_SECTOR_SIZE_IN_WORDS; }

// The range checks of one admin-queue read or update; their texts.
struct nvm_range_texts {
  const CHAR* beyond;
  const CHAR* too_large;
  const CHAR* two_sectors;
};
constexpr nvm_range_texts kReadTexts = {
    "%s: NVM read error: offset beyond Shadow RAM limit.\n",
    "%s: NVM read fail error: cannot read more than 4KB in a single read.\n",
    "%s: NVM read error: cannot spread over two sectors in a single read.\n"};
constexpr nvm_range_texts kWriteTexts = {
    "%s: NVM write error: offset beyond Shadow RAM limit.\n",
    "%s: NVM write fail error: cannot write more than 4KB in a single write.\n",
    "%s: NVM write error: cannot spread over two sectors in a single write.\n"};

// Sends one NVM read or update command when its range is allowed (-1 when
// not); its written-back descriptor goes to the record.
using nvm_command = dalv_status_code (*)(dalv_hw*, UINT8, UINT32, UINT16, void*, BOOLEAN,
                                         dalv_asq_cmd_details*);
dalv_status_code SendNvmCommand(dalv_hw* hw, nvm_command command, const nvm_range_texts& texts,
                                const CHAR* function, UINT8 module_pointer, UINT32 offset,
                                UINT16 words, void* data, BOOLEAN last_command) {
  const CHAR* failure = nullptr;
  if (offset + words > hw->nvm.sr_size)
    failure = texts.beyond;
  else if (words > DALV_SR_SECTOR_SIZE_IN_WORDS)
    failure = texts.too_large;
  else if (Sector(offset) != Sector(offset + words - 1))
    failure = texts.two_sectors;
  if (failure != nullptr) {
    dalv_debug(hw, DALV_DEBUG_NVM, failure, function);
    return DALV_ERR_NVM;
  }
  dalv_asq_cmd_details details{};
  details.wb_desc = &hw->nvm_wb_desc;
  return command(hw, module_pointer, 2 * offset, static_cast<UINT16>(2 * words), data,
                 last_command, &details);
}

}  // namespace

dalv_status_code dalv_init_nvm(dalv_hw* hw) {
  const UINT32 size_field =
      (dalv_rd32(hw, DALV_GLNVM_GENS) & DALV_GLNVM_GENS_SR_SIZE_MASK) >> DALV_GLNVM_GENS_SR_SIZE_SHIFT;
  hw->nvm.sr_size = static_cast<UINT16>(DALV_SR_SIZE_UNIT_WORDS << size_field);
  if ((dalv_rd32(hw, DALV_GLNVM_FLA) & DALV_GLNVM_FLA_LOCKED) != 0) {
    hw->nvm.timeout = kNvmTimeoutMs;
    hw->nvm.blank_nvm_mode = FALSE;
    return DALV_SUCCESS;
  }
  hw->nvm.blank_nvm_mode = TRUE;
  dalv_debug(hw, DALV_DEBUG_NVM, "NVM init error: unsupported blank mode.\n");
  return DALV_ERR_NVM_BLANK_MODE;
}

dalv_status_code dalv_acquire_nvm(dalv_hw* hw, dalv_aq_resource_access_type access) {
  if (hw->nvm.blank_nvm_mode) return DALV_SUCCESS;
  UINT64 time_left = 0;
  dalv_status_code status =
      dalv_aq_request_resource(hw, DALV_NVM_RESOURCE_ID, access, 0, &time_left, nullptr);
  const UINT32 start = dalv_rd32(hw, DALV_GLVFGEN_TIMER);
  hw->nvm.hw_semaphore_timeout = time_left * kMicrosecondsPerMs + start;
  if (status == DALV_SUCCESS) return status;
  dalv_debug(hw, DALV_DEBUG_NVM, "NVM acquire type %d failed time_left=%llu ret=%d aq_err=%d\n",
             access, static_cast<unsigned long long>(time_left), status,
             hw->aq.asq_last_status);
  if (time_left == 0) return status;

  // The holder said how long it keeps the NVM: ask again until it is free
  // or 18 s of device time have gone by. The timer wraps, so the time gone
  // is the difference modulo 2^32. A semaphore claim bounded by the device's
  // timer, not by a count: it stays a loop of its own.
  UINT32 elapsed = 0;
  do {
    dalv_msec_delay(kAcquireRetryMs);
    const UINT32 now = dalv_rd32(hw, DALV_GLVFGEN_TIMER);
    elapsed = now - start;
    status = dalv_aq_request_resource(hw, DALV_NVM_RESOURCE_ID, access, 0, &time_left, nullptr);
    if (status == DALV_SUCCESS) {
      hw->nvm.hw_semaphore_timeout = time_left * kMicrosecondsPerMs + now;
      return status;
    }
  } while (elapsed < kAcquireDeviceTimeUs && time_left != 0);
  hw->nvm.hw_semaphore_timeout = 0;
  dalv_debug(hw, DALV_DEBUG_NVM,
             "NVM acquire timed out, wait %llu ms before trying again. status=%d aq_err=%d\n",
             static_cast<unsigned long long>(time_left), status, hw->aq.asq_last_status);
  return status;
}

// A release that times out is sent again every millisecond, as often as a
// command may take milliseconds; one that never got through (no retries
// allowed) stays a time-out.
dalv_status_code dalv_release_nvm(dalv_hw* hw) {
  if (hw->nvm.blank_nvm_mode) return DALV_SUCCESS;
  dalv_status_code status = dalv_aq_release_resource(hw, DALV_NVM_RESOURCE_ID, 0, nullptr);
  if (status != DALV_ERR_ADMIN_QUEUE_TIMEOUT) return status;
  _HwxPollFor({hw->aq.asq_cmd_timeout, _HwxMilliseconds(1), HwxPollOrder::kWaitThenRead}, [&] {
    status = dalv_aq_release_resource(hw, DALV_NVM_RESOURCE_ID, 0, nullptr);
    return status != DALV_ERR_ADMIN_QUEUE_TIMEOUT;
  });
  return status;
}

dalv_status_code dalv_poll_sr_srctl_done_bit(dalv_hw* hw) {
  const dalv_poll done = {DALV_GLNVM_SRCTL, DALV_GLNVM_SRCTL_DONE, DALV_GLNVM_SRCTL_DONE,
                          kSrctlPolls, _HwxMicroseconds(kSrctlPollUs),
                          HwxPollOrder::kReadThenWait};
  if (dalv_poll_reg(hw, done)) return DALV_SUCCESS;
  dalv_debug(hw, DALV_DEBUG_NVM, "Done bit in GLNVM_SRCTL not set");
  return DALV_ERR_TIMEOUT;
}

dalv_status_code dalv_read_nvm_word_srctl(dalv_hw* hw, UINT16 offset, UINT16* data) {
  if (offset >= hw->nvm.sr_size) {
    dalv_debug(hw, DALV_DEBUG_NVM, "NVM read error: Offset %d beyond Shadow RAM limit %d\n",
               offset, hw->nvm.sr_size);
    return DALV_ERR_PARAM;
  }
  dalv_status_code status = dalv_poll_sr_srctl_done_bit(hw);
  if (status == DALV_SUCCESS) {
    dalv_wr32(hw, DALV_GLNVM_SRCTL,
              UINT32{offset} << DALV_GLNVM_SRCTL_ADDR_SHIFT | DALV_GLNVM_SRCTL_START);
    status = dalv_poll_sr_srctl_done_bit(hw);
    if (status == DALV_SUCCESS)
      *data = static_cast<UINT16>(dalv_rd32(hw, DALV_GLNVM_SRDATA) >>
                                  DALV_GLNVM_SRDATA_RDDATA_SHIFT);
  }
  if (status != DALV_SUCCESS)
    dalv_debug(hw, DALV_DEBUG_NVM, "NVM read error: Couldn't access Shadow RAM address: 0x%x\n",
               offset);
  return status;
}

dalv_status_code dalv_read_nvm_buffer_srctl(dalv_hw* hw, UINT16 offset, UINT16* words,
                                            UINT16* data) {
  dalv_status_code status = DALV_SUCCESS;
  UINT16 read = 0;
  for (; read < *words; ++read) {
    status = dalv_read_nvm_word_srctl(hw, static_cast<UINT16>(offset + read), data + read);
    if (status != DALV_SUCCESS) break;
  }
  *words = read;
  return status;
}

dalv_status_code dalv_read_nvm_aq(dalv_hw* hw, UINT8 module_pointer, UINT32 offset, UINT16 words,
                                  void* data, BOOLEAN last_command) {
  return SendNvmCommand(hw, dalv_aq_read_nvm, kReadTexts, __func__, module_pointer, offset, words,
                        data, last_command);
}

dalv_status_code dalv_read_nvm_word_aq(dalv_hw* hw, UINT16 offset, UINT16* data) {
  return dalv_read_nvm_aq(hw, 0, offset, 1, data, TRUE);
}

// Reads in the largest pieces a command carries: to the end of the first
// sector, then whole sectors; the piece that completes the request is the
// last command.
dalv_status_code dalv_read_nvm_buffer_aq(dalv_hw* hw, UINT16 offset, UINT16* words,
                                         UINT16* data) {
  dalv_status_code status = DALV_SUCCESS;
  UINT32 read = 0;
  while (read < *words) {
    const UINT32 at = UINT32{offset} + read;
    const UINT32 missing = *words - read;
    const UINT32 piece =
        std::min(missing, DALV_SR_SECTOR_SIZE_IN_WORDS - at % DALV_SR_SECTOR_SIZE_IN_WORDS);
    status = dalv_read_nvm_aq(hw, 0, at, static_cast<UINT16>(piece), data + read,
                              piece == missing);
    if (status != DALV_SUCCESS) break;
    read += piece;
  }
  *words = static_cast<UINT16>(read);
  return status;
}

dalv_status_code __dalv_read_nvm_word(dalv_hw* hw, UINT16 offset, UINT16* data) {
  return AqPath(hw) ? dalv_read_nvm_word_aq(hw, offset, data)
                    : dalv_read_nvm_word_srctl(hw, offset, data);
}

dalv_status_code dalv_read_nvm_word(dalv_hw* hw, UINT16 offset, UINT16* data) {
  return __dalv_read_nvm_word(hw, offset, data);
}

dalv_status_code __dalv_read_nvm_buffer(dalv_hw* hw, UINT16 offset, UINT16* words, UINT16* data) {
  return AqPath(hw) ? dalv_read_nvm_buffer_aq(hw, offset, words, data)
                    : dalv_read_nvm_buffer_srctl(hw, offset, words, data);
}

dalv_status_code dalv_read_nvm_buffer(dalv_hw* hw, UINT16 offset, UINT16* words, UINT16* data) {
  if (!AqPath(hw)) return dalv_read_nvm_buffer_srctl(hw, offset, words, data);
  const dalv_status_code status = dalv_acquire_nvm(hw, DALV_RESOURCE_READ);
  if (status != DALV_SUCCESS) return status;
  const dalv_status_code read = dalv_read_nvm_buffer_aq(hw, offset, words, data);
  dalv_release_nvm(hw);
  return read;
}

dalv_status_code dalv_write_nvm_aq(dalv_hw* hw, UINT8 module_pointer, UINT32 offset,
                                   UINT16 words, void* data, BOOLEAN last_command) {
  return SendNvmCommand(hw, dalv_aq_update_nvm, kWriteTexts, __func__, module_pointer, offset,
                        words, data, last_command);
}

dalv_status_code __dalv_write_nvm_word(dalv_hw* hw, UINT32 offset, void* data) {
  return dalv_write_nvm_aq(hw, 0, offset, 1, data, FALSE);
}

dalv_status_code __dalv_write_nvm_buffer(dalv_hw* hw, UINT8 module_pointer, UINT32 offset,
                                         UINT16 words, void* data) {
  return dalv_write_nvm_aq(hw, module_pointer, offset, words, data, FALSE);
}

// Sums the shadow RAM a sector at a time, leaving out the checksum word and
// the two pointed-to 512-word windows.
dalv_status_code dalv_calc_nvm_checksum(dalv_hw* hw, UINT16* checksum) {
  dalv_virt_mem memory{};
  dalv_status_code status =
      dalv_allocate_virt_mem(hw, &memory, DALV_SR_SECTOR_SIZE_IN_WORDS * sizeof(UINT16));
  if (status != DALV_SUCCESS) return status;
  auto* data = static_cast<UINT16*>(memory.va);
  UINT16 vpd = 0;
  UINT16 pcie_alt = 0;
  status = DALV_ERR_NVM_CHECKSUM;
  if (__dalv_read_nvm_word(hw, kVpdPointerWord, &vpd) == DALV_SUCCESS &&
      __dalv_read_nvm_word(hw, kPcieAltPointerWord, &pcie_alt) == DALV_SUCCESS) {
    auto skipped = [](UINT32 word, UINT32 pointer) {
      return word >= pointer && word < pointer + kChecksumSkippedWords;
    };
    UINT16 sum = 0;
    bool read = true;
    for (UINT32 i = 0; i < hw->nvm.sr_size && read; ++i) {
      if (i % DALV_SR_SECTOR_SIZE_IN_WORDS == 0) {
        // A shadow RAM smaller than a sector is read whole.
        auto words = static_cast<UINT16>(std::min(DALV_SR_SECTOR_SIZE_IN_WORDS, hw->nvm.sr_size - i));
        read = __dalv_read_nvm_buffer(hw, static_cast<UINT16>(i), &words, data) == DALV_SUCCESS;
        if (!read) break;
      }
      if (i == DALV_SR_SW_CHECKSUM_WORD || skipped(i, vpd) || skipped(i, pcie_alt)) continue;
      sum = static_cast<UINT16>(sum + data[i % DALV_SR_SECTOR_SIZE_IN_WORDS]);
    }
    if (read) {
      *checksum = static_cast<UINT16>(DALV_SR_SW_CHECKSUM_BASE - sum);
      status = DALV_SUCCESS;
    }
  }
  dalv_free_virt_mem(hw, &memory);
  return status;
}

dalv_status_code dalv_update_nvm_checksum(dalv_hw* hw) {
  UINT16 checksum = 0;
  const dalv_status_code status = dalv_calc_nvm_checksum(hw, &checksum);
  if (status != DALV_SUCCESS) return status;
  return dalv_write_nvm_aq(hw, 0, DALV_SR_SW_CHECKSUM_WORD, 1, &checksum, TRUE);
}

dalv_status_code dalv_validate_nvm_checksum(dalv_hw* hw, UINT16* checksum) {
  UINT16 computed = 0;
  const dalv_status_code status = dalv_calc_nvm_checksum(hw, &computed);
  if (status != DALV_SUCCESS) return status;
  UINT16 stored = 0;
  dalv_read_nvm_word(hw, DALV_SR_SW_CHECKSUM_WORD, &stored);
  if (checksum != nullptr) *checksum = computed;
  return computed != stored ? DALV_ERR_NVM_CHECKSUM : DALV_SUCCESS;
}
