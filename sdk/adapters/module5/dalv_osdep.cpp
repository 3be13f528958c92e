// The 40G shared code's binding to the adapter access library.
#include "module5/dalv_osdep.h"

#include <algorithm>
#include <array>

#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxadapter.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwxbindingdma_i.h"
#include "hwxdiax_i.h"
#include "module5/dalv_adminq.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_nvm.h"

// The shared code runs on one thread and rests on hardware semaphores for
// exclusion, so its locks do nothing.
void dalv_init_spinlock_jx(dalv_spinlock*) {}
void dalv_acquire_spinlock_jx(dalv_spinlock*) {}
void dalv_release_spinlock_jx(dalv_spinlock*) {}
void dalv_destroy_spinlock_jx(dalv_spinlock*) {}

dalv_status_code dalv_allocate_virt_mem(dalv_hw* hw, dalv_virt_mem* mem, UINT32 size) {
  if (size == 0 || hw->back == nullptr || mem == nullptr) return DALV_ERR_PARAM;
  void* memory = _HwxAllocateMemory(size, __FILE__, __LINE__);
  if (memory == nullptr) return DALV_ERR_NO_MEMORY;
  mem->va = memory;
  mem->size = size;
  return DALV_SUCCESS;
}

dalv_status_code dalv_free_virt_mem(dalv_hw* hw, dalv_virt_mem* mem) {
  if (mem == nullptr || hw->back == nullptr) return DALV_ERR_PARAM;
  _HwxFreeMemory(mem->va, __FILE__, __LINE__);
  mem->va = nullptr;
  mem->size = 0;
  return DALV_SUCCESS;
}

namespace {

// The shared code's answer for the binding's status of a memory request.
dalv_status_code MemoryStatus(HWX_STATUS status) {
  if (status == HWX_STATUS_INVALID_PARAMETER) return DALV_ERR_PARAM;
  return status == HWX_STATUS_SUCCESS ? DALV_SUCCESS : DALV_ERR_NO_MEMORY;
}

}  // namespace

// The memory type only labels the allocation.
dalv_status_code dalv_allocate_dma_mem(dalv_hw* hw, dalv_dma_mem* mem, dalv_memory_type,
                                       UINT64 size, UINT32 alignment) {
  return MemoryStatus(_HwxAllocateRecordDma(hw, mem, size, alignment, __FILE__, __LINE__));
}

dalv_status_code dalv_free_dma_mem(dalv_hw* hw, dalv_dma_mem* mem) {
  return MemoryStatus(_HwxFreeRecordDma(hw, mem, __FILE__, __LINE__));
}

void dalv_memcpy_jx(void* destination, const void* source, UINT64 bytes,
                    dalv_memcpy_type direction) {
  _HwxCopyByMemoryKind(destination, source, static_cast<UINT32>(bytes), direction);
}

void dalv_memset_jx(void* memory, UINT8 value, UINT64 bytes, dalv_memset_type kind) {
  _HwxFillByMemoryKind(memory, value, static_cast<UINT32>(bytes), kind);
}

void dalv_debug_aq(dalv_hw* hw, UINT32 mask, const dalv_aq_desc* desc, const void* buffer,
                   UINT16 buf_len) {
  if ((mask & hw->debug_mask) == 0 || desc == nullptr) return;
  dalv_debug(hw, mask, "AQ CMD: opcode 0x%04X, flags 0x%04X, datalen 0x%04X, retval 0x%04X\n",
             desc->opcode, desc->flags, desc->datalen, desc->retval);
  dalv_debug(hw, mask, "\tcookie (h,l) 0x%08X 0x%08X\n", desc->cookie_high, desc->cookie_low);
  dalv_debug(hw, mask, "\tparam (0,1)  0x%08X 0x%08X\n", desc->params.internal.param0,
             desc->params.internal.param1);
  dalv_debug(hw, mask, "\taddr (h,l)   0x%08X 0x%08X\n", desc->params.external.addr_high,
             desc->params.external.addr_low);
  if (buffer == nullptr || desc->datalen == 0) return;
  dalv_debug(hw, mask, "AQ CMD Buffer:\n");
  const auto* bytes = static_cast<const UINT8*>(buffer);
  const UINT32 length = std::min(desc->datalen, buf_len);
  for (UINT32 offset = 0; offset < length; offset += 16) {
    // The last row is padded with zeros.
    UINT8 row[16] = {};
    std::copy_n(bytes + offset, std::min<UINT32>(16, length - offset), row);
    dalv_debug(hw, mask,
               "\t0x%04X  %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X "
               "%02X %02X\n",
               offset, row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7], row[8],
               row[9], row[10], row[11], row[12], row[13], row[14], row[15]);
  }
}

dalv_status_code dalv_asq_send_command(dalv_hw* hw, dalv_aq_desc* desc, void* buff,
                                       UINT16 buff_size, dalv_asq_cmd_details* cmd_details) {
  if (!hwxdev::HwxIsDriverlessMode())
    return dalv_asq_send_command_sc(hw, desc, buff, buff_size, cmd_details);
  // The OS network driver's route takes no send options.
  UINT16 length = buff_size;
  return _HwxDalvBaseDriverExecuteAqCommand(hw->back, desc, buff, &length, TRUE) ==
                 HWX_STATUS_SUCCESS
             ? DALV_SUCCESS
             : DALV_ERR_ADMIN_QUEUE_ERROR;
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
