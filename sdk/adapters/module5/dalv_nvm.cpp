// The 40G NVM services.
#include "module5/dalv_nvm.h"

#include <algorithm>
#include <array>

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
  if (__dalv_read_nvm_word(hw, DALV_SR_VPD_PTR, &vpd) == DALV_SUCCESS &&
      __dalv_read_nvm_word(hw, DALV_SR_PCIE_ALT_AUTO_LOAD_PTR, &pcie_alt) == DALV_SUCCESS) {
    auto skipped = [](UINT32 word, UINT32 pointer) {
      return word >= pointer && word < pointer + DALV_SR_POINTED_BLOCK_WORDS;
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

// ---------------------------------------------------------------------------
// Protected blocks.

namespace {

constexpr UINT16 kNoPointer = 0xFFFF;
constexpr UINT16 kUnsetPointer = 0x7FFF;

// The blocks an image write keeps; every call works on a fresh copy.
constexpr std::array<dalv_eeprom_protected_block, 5> dalv_protected_blocks_table = {{
    {0x17, dalv_type_iscsi_boot_cfg, TRUE, 0, 0, 0xFFFF, nullptr},
    {0x30, dalv_type_preboot_data, TRUE, 0, 0, 0xFFFF, nullptr},
    {0x31, dalv_type_preboot_data, TRUE, 0, 0, 0xFFFF, nullptr},
    {0x33, dalv_type_preboot_data, FALSE, 0, 1, 0xFFFF, nullptr},
    {0x37, dalv_type_pxe_vlan, TRUE, 0, 0, 0xFFFF, nullptr},
}};

// A word from the image when one is given (it must hold the address), else
// from the NVM.
dalv_status_code ReadWord(dalv_hw* hw, UINT32 address, const UINT16* image, UINT32 image_size,
                          UINT16* word) {
  if (image == nullptr) return dalv_read_nvm_word(hw, static_cast<UINT16>(address), word);
  if (address >= image_size) return DALV_ERR_PARAM;
  *word = image[address];
  return DALV_SUCCESS;
}

// Where a block's words start: its address, or its pointer plus the offset.
// *pointer receives the pointer word read (0 for a plain block).
dalv_status_code BlockStart(dalv_hw* hw, const dalv_eeprom_protected_block& block,
                            const UINT16* image, UINT32 image_size, UINT32* start,
                            UINT16* pointer) {
  *pointer = 0;
  if (!block.pointer) {
    *start = block.word_address;
    return DALV_SUCCESS;
  }
  const dalv_status_code status = ReadWord(hw, block.word_address, image, image_size, pointer);
  *start = UINT32{*pointer} + block.pointed_word_offset;
  return status;
}

bool HasBuffers(const dalv_eeprom_protected_block* blocks, UINT16 count) {
  return std::all_of(blocks, blocks + count,
                     [](const dalv_eeprom_protected_block& b) { return b.buffer != nullptr; });
}

// Whether the block's words from start lie in the image (always without one).
bool FitsImage(const dalv_eeprom_protected_block& block, UINT32 start, const UINT16* image,
               UINT32 image_size) {
  return image == nullptr || start + block.block_size <= image_size;
}

// Every block has a buffer, then each block in turn with where its words
// start and the pointer word read: visit(block, start, pointer), up to the
// first failure.
template <typename Visit>
dalv_status_code ForEachBlock(dalv_hw* hw, const dalv_eeprom_protected_block* blocks,
                              UINT16 count, const UINT16* image, UINT32 image_size,
                              Visit&& visit) {
  if (!HasBuffers(blocks, count)) return DALV_ERR_PARAM;
  for (UINT16 i = 0; i < count; ++i) {
    UINT32 start = 0;
    UINT16 pointer = 0;
    dalv_status_code status = BlockStart(hw, blocks[i], image, image_size, &start, &pointer);
    if (status == DALV_SUCCESS) status = visit(blocks[i], start, pointer);
    if (status != DALV_SUCCESS) return status;
  }
  return DALV_SUCCESS;
}

// Each of the block's words from start keeps the NVM's bits outside the
// block's mask and takes the saved bits inside it; the result goes into the
// image, or without one into the NVM (whose resource the caller holds for
// writing).
dalv_status_code MergeBlock(dalv_hw* hw, const dalv_eeprom_protected_block& block, UINT32 start,
                            UINT16* image) {
  for (UINT32 w = 0; w < block.block_size; ++w) {
    const UINT32 address = start + w;
    UINT16 current = 0;
    dalv_status_code status = dalv_read_nvm_word(hw, static_cast<UINT16>(address), &current);
    if (status != DALV_SUCCESS) return status;
    UINT16 merged = static_cast<UINT16>((current & ~block.word_mask) |
                                        (block.buffer[w] & block.word_mask));
    if (image != nullptr)
      image[address] = merged;
    else if ((status = __dalv_write_nvm_word(hw, address, &merged)) != DALV_SUCCESS)
      return status;
  }
  return DALV_SUCCESS;
}

}  // namespace

dalv_status_code dalv_get_protected_block_size(dalv_hw* hw, dalv_eeprom_protected_block* block,
                                               UINT16* image, UINT32 image_size) {
  if (block->block_size != 0) return DALV_SUCCESS;
  UINT16 pointer = 0;
  if (block->pointer) {
    const dalv_status_code status = ReadWord(hw, block->word_address, image, image_size, &pointer);
    if (status != DALV_SUCCESS) return status;
    if (pointer == kNoPointer || pointer == kUnsetPointer) return DALV_SUCCESS;
  }
  // The block's size word: its first word counts the words after it; an
  // iSCSI block's second word holds its length in bytes.
  UINT32 size_word = 0;
  bool bytes = false;
  if (block->block_type == dalv_type_preboot_data || block->block_type == dalv_type_pxe_vlan) {
    size_word = pointer;
  } else if (block->block_type == dalv_type_iscsi_boot_cfg) {
    size_word = UINT32{pointer} + 1;
    bytes = true;
  } else {
    return DALV_ERR_PARAM;
  }
  UINT16 size = 0;
  const dalv_status_code status = ReadWord(hw, size_word, image, image_size, &size);
  if (status != DALV_SUCCESS) return status;
  block->block_size = bytes ? size / 2u : size + 1u;
  return DALV_SUCCESS;
}

dalv_status_code dalv_get_protected_blocks(dalv_hw* hw, dalv_eeprom_protected_block* blocks,
                                           UINT16* count, UINT32 mask, UINT16* image,
                                           UINT32 image_size) {
  if (count == nullptr) return DALV_ERR_PARAM;
  std::array table = dalv_protected_blocks_table;
  UINT16 found = 0;
  for (dalv_eeprom_protected_block& row : table) {
    if ((row.block_type & mask) == 0) continue;
    if (row.pointer) {
      // Whether a block is there is always the NVM's say.
      UINT16 pointer = 0;
      const dalv_status_code status =
          dalv_read_nvm_word(hw, static_cast<UINT16>(row.word_address), &pointer);
      if (status != DALV_SUCCESS) return status;
      if (pointer == kNoPointer) continue;
    }
    if (blocks == nullptr) {
      ++found;
      continue;
    }
    if (found == *count) return DALV_ERR_BUF_TOO_SHORT;
    const dalv_status_code status = dalv_get_protected_block_size(hw, &row, image, image_size);
    blocks[found++] = row;
    if (status != DALV_SUCCESS) return status;
  }
  *count = found;
  return DALV_SUCCESS;
}

dalv_status_code dalv_read_protected_blocks(dalv_hw* hw, dalv_eeprom_protected_block* blocks,
                                            UINT16 count, UINT16* image, UINT32 image_size) {
  return ForEachBlock(
      hw, blocks, count, image, image_size,
      [&](const dalv_eeprom_protected_block& block, UINT32 start, UINT16) {
        if (!FitsImage(block, start, image, image_size)) return DALV_ERR_PARAM;
        if (image != nullptr) {
          std::copy_n(image + start, block.block_size, block.buffer);
          return DALV_SUCCESS;
        }
        auto words = static_cast<UINT16>(block.block_size);
        return dalv_read_nvm_buffer(hw, static_cast<UINT16>(start), &words, block.buffer);
      });
}

dalv_status_code dalv_write_protected_blocks(dalv_hw* hw, dalv_eeprom_protected_block* blocks,
                                             UINT16 count, UINT16* image, UINT32 image_size) {
  return ForEachBlock(hw, blocks, count, image, image_size,
                      [&, function = __func__](const dalv_eeprom_protected_block& block,
                                               UINT32 start, UINT16 pointer) {
                        if (block.pointer && pointer == kNoPointer) {
                          dalv_debug(hw, DALV_DEBUG_NVM, "%s: Error. Cannot merge record %d",
                                     function, block.word_address);
                          return DALV_ERR_CONFIG;
                        }
                        if (!FitsImage(block, start, image, image_size)) return DALV_ERR_PARAM;
                        return MergeBlock(hw, block, start, image);
                      });
}
