// The 100G family's shadow RAM in the shared code: everything goes through
// the firmware's NVM commands on module pointer 0, whose offsets and lengths
// are bytes.
#include "module7/fenu_nvm.h"

#include <algorithm>

#include "module7/fenu_binding.h"
#include "module7/fenu_common.h"
#include "module7/fenu_regs.h"

namespace {

// Reads, writes and sums the shadow RAM by words. The word and buffer calls end in fenu_read_sr_aq
// or fenu_write_sr_aq, which check the range before the admin queue sees it. fenu_init_nvm has to
// come first, because the range check uses its sr_size and the lock its blank_nvm_mode. Functions
// with a leading double underscore or an _aq ending claim no lock, nor do the checksum calculation
// and update, so their callers must hold it; the plain reads, the validation and the part-number
// read claim it themselves.
constexpr UINT32 kSmallestShadowRam = 512;
constexpr UINT32 kWriteTimeout = 18000;
constexpr UINT32 kReadTimeout = 3000;
// How long the lock is waited for, in the firmware timer's microseconds.
constexpr UINT32 kReadLockWait = 3000000;
constexpr UINT32 kWriteLockWait = 18000000;
// With 10 ms between tries, a read claim gets at most about 300 retries and a write claim about
// 1,800.
constexpr UINT32 kLockRetryMs = 10;
constexpr UINT32 kMicrosecondsPerMillisecond = 1000;
constexpr UINT16 kPbaBlockPresent = 0xFAFA;

UINT32 Timer(const fenu_hw* hw) { return fenu_rd32(hw, FENU_NVM_TIMER); }

// The lock taken: when it runs out.
fenu_status_code Taken(fenu_hw* hw, UINT32 timer, UINT32 time_left) {
  // The firmware's time is in milliseconds and the timer in microseconds: timer 5,000,000 with
  // 3,000 ms left gives 8,000,000. Both are widened first, since the product passes 32 bits above
  // 4,294,967 ms.
  hw->nvm.hw_semaphore_timeout = UINT64{timer} + UINT64{time_left} * kMicrosecondsPerMillisecond;
  return FENU_SUCCESS;
}

// time_left is zeroed first, so a request that fails without filling it in reads as no time left,
// and fenu_acquire_nvm does not wait on a stale value.
fenu_status_code RequestNvm(fenu_hw* hw, fenu_aq_resource_access_type access, UINT32* time_left) {
  *time_left = 0;
  return fenu_aq_request_resource(hw, FENU_NVM_RESOURCE_ID, access, 0, time_left, nullptr);
}

// Whether index lies in the block of 512 words from first.
bool InHole(UINT32 index, UINT16 first) {
  // The first test keeps the unsigned subtraction from wrapping. A block from word 4,096 takes in
  // words 4,096 to 4,607; a pointer at or past the shadow RAM's end takes in no word that is
  // summed.
  return index >= first && index - first < FENU_SR_POINTED_BLOCK_WORDS;
}

}  // namespace

fenu_status_code fenu_init_nvm(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // The field is a power-of-two code: 0 means 512 words, 6 means 512 << 6 = 32,768. Codes up to 6
  // fit the 16-bit sr_size.
  const UINT32 code = (fenu_rd32(hw, FENU_NVM_GENERAL) & FENU_NVM_GENERAL_SR_SIZE_MASK) >>
                      FENU_NVM_GENERAL_SR_SIZE_SHIFT;
  hw->nvm.sr_size = static_cast<UINT16>(kSmallestShadowRam << code);
  if ((fenu_rd32(hw, FENU_NVM_STATUS) & FENU_NVM_STATUS_VALID_IMAGE) != 0) {
    hw->nvm.write_timeout = kWriteTimeout;
    hw->nvm.read_timeout = kReadTimeout;
    hw->nvm.blank_nvm_mode = FALSE;
    return FENU_SUCCESS;
  }
  // The flag stays set after the error return, and from then on acquire and release succeed
  // without a firmware command. sr_size is already set at this point, in blank mode too.
  hw->nvm.blank_nvm_mode = TRUE;
  fenu_debug(hw, FENU_DBG_NVM, "NVM init error: unsupported blank mode.\n");
  return FENU_ERR_NVM_BLANK_MODE;
}

// The deadline is kept as time elapsed since the first timer reading, so
// that the timer's wrap-around does not end the wait early.
fenu_status_code fenu_acquire_nvm(fenu_hw* hw, fenu_aq_resource_access_type access) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (hw->nvm.blank_nvm_mode) return FENU_SUCCESS;
  UINT32 time_left = 0;
  fenu_status_code status = RequestNvm(hw, access, &time_left);
  // Read after the first request, this is both the base of the deadline when the lock was granted
  // and the moment the wait is counted from when it was not.
  const UINT32 start = Timer(hw);
  if (status == FENU_SUCCESS) return Taken(hw, start, time_left);
  fenu_debug(hw, FENU_DBG_NVM, "NVM acquire type %d failed.\n", access);
  // Only a refusal that reports time remaining is worth waiting for; any other failure goes
  // straight back to the caller.
  if (time_left == 0) return status;
  const UINT32 wait = access == FENU_RESOURCE_WRITE ? kWriteLockWait : kReadLockWait;
  // A semaphore claim: each try asks the firmware for the resource, so it
  // stays a retry loop of its own; a card gone from the bus (its timer reads
  // all ones and stands still) ends it at once.
  for (UINT32 timer = start; timer - start < wait && time_left != 0;) {
    fenu_msec_delay(kLockRetryMs);
    timer = Timer(hw);
    status = RequestNvm(hw, access, &time_left);
    if (status == FENU_SUCCESS) return Taken(hw, timer, time_left);
    // All ones can also be a genuine timer reading, so fenu_adapter_gone has to confirm it before
    // the loop gives up.
    if (_HwxIsAllOnes(timer) && fenu_adapter_gone(hw)) break;
  }
  // No lock is held here, so no deadline may remain. The caller gets the status of the last
  // request, not a timeout code of its own.
  hw->nvm.hw_semaphore_timeout = 0;
  fenu_debug(hw, FENU_DBG_NVM, "NVM acquire timed out.\n");
  return status;
}

fenu_status_code fenu_release_nvm(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (hw->nvm.blank_nvm_mode) return FENU_SUCCESS;
  fenu_status_code status = fenu_aq_release_resource(hw, FENU_NVM_RESOURCE_ID, 0, nullptr);
  // Only an admin-queue timeout is retried, after a 1 ms wait each time; another result, good or
  // bad, ends the polling. The lambda stores into status, so the last try's result is what is
  // returned.
  if (status == FENU_ERR_AQ_TIMEOUT)
    _HwxPollFor({hw->adminq.sq_cmd_timeout, _HwxMilliseconds(1), HwxPollOrder::kWaitThenRead}, [&] {
      status = fenu_aq_release_resource(hw, FENU_NVM_RESOURCE_ID, 0, nullptr);
      return status != FENU_ERR_AQ_TIMEOUT || fenu_adapter_gone(hw);
    });
  return status;
}

fenu_status_code fenu_check_sr_access_params(fenu_hw* hw, UINT32 offset, UINT16 words) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // The end may touch the limit: with 32,768 words, one word at offset 32,767 is accepted and one
  // at 32,768 is refused.
  if (offset + words > hw->nvm.sr_size) {
    fenu_debug(hw, FENU_DBG_NVM, "NVM error: offset beyond SR limit.\n");
    return FENU_ERR_PARAM;
  }
  if (words > FENU_SR_SECTOR_SIZE_IN_WORDS) {
    fenu_debug(hw, FENU_DBG_NVM, "NVM error: tried to access %d words, limit is %d.\n", words,
               FENU_SR_SECTOR_SIZE_IN_WORDS);
    return FENU_ERR_PARAM;
  }
  // The sector of the first word is compared with that of the last, so a run may end exactly on a
  // boundary, but two words starting at a sector's last word are refused. Without the test for 0,
  // an empty run at offset 0 would wrap to a huge last word and fail.
  if (words != 0 && offset / FENU_SR_SECTOR_SIZE_IN_WORDS !=
                        (offset + words - 1) / FENU_SR_SECTOR_SIZE_IN_WORDS) {
    fenu_debug(hw, FENU_DBG_NVM, "NVM error: cannot spread over two sectors.\n");
    return FENU_ERR_PARAM;
  }
  return FENU_SUCCESS;
}

fenu_status_code fenu_read_sr_aq(fenu_hw* hw, UINT32 offset, UINT16 words, UINT16* data,
                                 bool last_command) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  const fenu_status_code status = fenu_check_sr_access_params(hw, offset, words);
  if (status != FENU_SUCCESS) return status;
  // Word units become bytes here: word 0x3F is byte offset 0x7E, and one word is 2 bytes.
  return fenu_aq_read_nvm(hw, 0, 2 * offset, static_cast<UINT16>(2 * words), data, last_command,
                          nullptr);
}

fenu_status_code fenu_write_sr_aq(fenu_hw* hw, UINT32 offset, UINT16 words, const void* data,
                                  bool last_command) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  const fenu_status_code status = fenu_check_sr_access_params(hw, offset, words);
  if (status != FENU_SUCCESS) return status;
  return fenu_aq_update_nvm(hw, 0, 2 * offset, static_cast<UINT16>(2 * words),
                            const_cast<void*>(data), last_command, nullptr);
}

fenu_status_code fenu_read_sr_word_aq(fenu_hw* hw, UINT16 offset, UINT16* data) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  return fenu_read_sr_aq(hw, offset, 1, data, true);
}

// For callers that already hold the lock; fenu_read_sr_word wraps this with the claim and the
// release.
fenu_status_code __fenu_read_sr_word(fenu_hw* hw, UINT16 offset, UINT16* data) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  return fenu_read_sr_word_aq(hw, offset, data);
}

fenu_status_code fenu_read_sr_word(fenu_hw* hw, UINT16 offset, UINT16* data) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_status_code status = fenu_acquire_nvm(hw, FENU_RESOURCE_READ);
  if (status != FENU_SUCCESS) return status;
  status = __fenu_read_sr_word(hw, offset, data);
  // The release result is dropped, so a word that was read counts as read even if giving back the
  // lock failed.
  fenu_release_nvm(hw);
  return status;
}

fenu_status_code __fenu_write_sr_word(fenu_hw* hw, UINT32 offset, const void* data) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // The false leaves the command sequence open. In this code it is fenu_update_sr_checksum that
  // sends the closing write, so changed words have to be followed by it.
  return fenu_write_sr_aq(hw, offset, 1, data, false);
}

fenu_status_code __fenu_write_sr_buffer(fenu_hw* hw, UINT32 offset, UINT16 words,
                                        const void* data) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  return fenu_write_sr_aq(hw, offset, words, data, false);
}

fenu_status_code fenu_read_sr_buffer_aq(fenu_hw* hw, UINT16 offset, UINT16* words, UINT16* data) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  const UINT32 wanted = *words;
  UINT32 read = 0;
  fenu_status_code status = FENU_SUCCESS;
  while (read < wanted) {
    const UINT32 at = offset + read;
    // The piece is cut at the next sector boundary: 30 words starting 10 before a boundary go as
    // 10 and then 20. After the first piece each one starts on a boundary, which keeps
    // fenu_check_sr_access_params satisfied.
    const UINT32 piece =
        std::min(FENU_SR_SECTOR_SIZE_IN_WORDS - at % FENU_SR_SECTOR_SIZE_IN_WORDS, wanted - read);
    status =
        fenu_read_sr_aq(hw, at, static_cast<UINT16>(piece), data + read, read + piece == wanted);
    if (status != FENU_SUCCESS) break;
    // Counted only after success, so on a failure *words covers just the whole pieces read before
    // it. A count of 0 sends no command and succeeds.
    read += piece;
  }
  *words = static_cast<UINT16>(read);
  return status;
}

fenu_status_code __fenu_read_sr_buffer(fenu_hw* hw, UINT16 offset, UINT16* words, UINT16* data) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  return fenu_read_sr_buffer_aq(hw, offset, words, data);
}

fenu_status_code fenu_read_sr_buffer(fenu_hw* hw, UINT16 offset, UINT16* words, UINT16* data) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_status_code status = fenu_acquire_nvm(hw, FENU_RESOURCE_READ);
  if (status != FENU_SUCCESS) return status;
  status = __fenu_read_sr_buffer(hw, offset, words, data);
  fenu_release_nvm(hw);
  return status;
}

// Each sector is read as a whole, or the words left of a shadow RAM smaller
// than one, so that shadow RAMs of 512 and 1,024 words are summed too.
fenu_status_code fenu_calc_sr_checksum(fenu_hw* hw, UINT16* checksum) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  auto* sector =
      static_cast<UINT16*>(fenu_calloc(FENU_SR_SECTOR_SIZE_IN_WORDS * UINT32{sizeof(UINT16)}));
  if (sector == nullptr) return FENU_ERR_NO_MEMORY;
  fenu_status_code status = FENU_SUCCESS;
  UINT16 sum = 0;
  const UINT32 size = hw->nvm.sr_size;
  UINT16 vpd = 0;
  UINT16 pcie_alt = 0;
  // With a size of 0 the range check would refuse the pointer words, so they are not read and the
  // result is the bare base value.
  if (size != 0) {
    status = fenu_read_sr_word_aq(hw, FENU_SR_VPD_PTR, &vpd);
    if (status == FENU_SUCCESS)
      status = fenu_read_sr_word_aq(hw, FENU_SR_PCIE_ALT_AUTO_LOAD_PTR, &pcie_alt);
  }
  for (UINT32 index = 0; index < size && status == FENU_SUCCESS; ++index) {
    // The sector is loaded before the exclusion test below, because an excluded block may cover a
    // sector's first word while later words of that sector still count.
    if (index % FENU_SR_SECTOR_SIZE_IN_WORDS == 0) {
      auto words = static_cast<UINT16>(std::min(FENU_SR_SECTOR_SIZE_IN_WORDS, size - index));
      status = fenu_read_sr_buffer_aq(hw, static_cast<UINT16>(index), &words, sector);
      if (status != FENU_SUCCESS) break;
    }
    // The checksum word is left out because it holds the result; counting it would make the sum
    // depend on the old value.
    if (index == FENU_SR_SW_CHECKSUM_WORD || InHole(index, vpd) || InHole(index, pcie_alt))
      continue;
    sum = static_cast<UINT16>(sum + sector[index % FENU_SR_SECTOR_SIZE_IN_WORDS]);
  }
  fenu_free(sector);
  // The summed words and the checksum together make 0xBABA modulo 65,536: a sum of 0xC000 gives
  // 0xFABA. On a failure *checksum is left untouched.
  if (status == FENU_SUCCESS) *checksum = static_cast<UINT16>(FENU_SR_SW_CHECKSUM_BASE - sum);
  return status;
}

fenu_status_code fenu_update_sr_checksum(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  UINT16 checksum = 0;
  const fenu_status_code status = fenu_calc_sr_checksum(hw, &checksum);
  if (status != FENU_SUCCESS) return status;
  // Sent as the last command, which closes the writes made before it. The caller must hold the
  // lock for writing, as neither the calculation nor this write claims it.
  return fenu_write_sr_aq(hw, FENU_SR_SW_CHECKSUM_WORD, 1, &checksum, true);
}

fenu_status_code fenu_validate_sr_checksum(fenu_hw* hw, UINT16* checksum) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  UINT16 calculated = 0;
  fenu_status_code status = fenu_acquire_nvm(hw, FENU_RESOURCE_READ);
  if (status != FENU_SUCCESS) return status;
  status = fenu_calc_sr_checksum(hw, &calculated);
  // Released before the stored word is read, because fenu_read_sr_word makes its own claim.
  fenu_release_nvm(hw);
  if (status != FENU_SUCCESS) return status;
  UINT16 stored = 0;
  status = fenu_read_sr_word(hw, FENU_SR_SW_CHECKSUM_WORD, &stored);
  if (status != FENU_SUCCESS) return status;
  // Set before the comparison, so the caller gets the calculated value on a mismatch too.
  if (checksum != nullptr) *checksum = calculated;
  return calculated == stored ? FENU_SUCCESS : FENU_ERR_NVM_CHECKSUM;
}

// A block whose length word is 0, or that reaches past the shadow RAM, has
// no string: the count of its words could not be trusted.
fenu_status_code fenu_read_pba_string(fenu_hw* hw, UINT8* pba_num, UINT32 pba_num_size) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  UINT16 flags = 0;
  fenu_status_code status = fenu_read_sr_word(hw, FENU_SR_PBA_FLAGS, &flags);
  if (status != FENU_SUCCESS || flags != kPbaBlockPresent) {
    fenu_debug(hw, FENU_DBG_NVM, "Failed to read PBA flags or flag is invalid.\n");
    return status != FENU_SUCCESS ? status : FENU_ERR_NVM;
  }
  UINT16 pointer = 0;
  status = fenu_read_sr_word(hw, FENU_SR_PBA_BLOCK_PTR, &pointer);
  if (status != FENU_SUCCESS) {
    fenu_debug(hw, FENU_DBG_NVM, "Failed to read PBA Block pointer.\n");
    return status;
  }
  UINT16 length = 0;
  status = fenu_read_sr_word(hw, pointer, &length);
  // The length counts its own word, so a block may end exactly at the shadow RAM's end. This test
  // also keeps length - 1 below from wrapping.
  if (status == FENU_SUCCESS && (length == 0 || UINT32{pointer} + length > hw->nvm.sr_size))
    status = FENU_ERR_NVM;
  if (status != FENU_SUCCESS) {
    fenu_debug(hw, FENU_DBG_NVM, "Failed to read PBA Block size.\n");
    return status;
  }
  // A length of 6 means 5 words of text, 10 characters, and needs a buffer of 11 bytes with the
  // NUL.
  const UINT32 characters = 2 * (length - 1u);
  if (pba_num == nullptr || pba_num_size < characters + 1) {
    fenu_debug(hw, FENU_DBG_NVM, "Buffer to small for PBA data.\n");
    return FENU_ERR_PARAM;
  }
  for (UINT16 word = 1; word < length; ++word) {
    UINT16 value = 0;
    status = fenu_read_sr_word(hw, static_cast<UINT16>(pointer + word), &value);
    if (status != FENU_SUCCESS) {
      fenu_debug(hw, FENU_DBG_NVM, "Failed to read PBA Block word %d.\n", word);
      return status;
    }
    // The high byte comes first: 0x4142 becomes "AB". If a later word fails, the buffer holds the
    // characters so far without a NUL, so it is usable only after success.
    pba_num[2 * (word - 1)] = static_cast<UINT8>(value >> 8);
    pba_num[2 * (word - 1) + 1] = static_cast<UINT8>(value);
  }
  pba_num[characters] = 0;
  return FENU_SUCCESS;
}
