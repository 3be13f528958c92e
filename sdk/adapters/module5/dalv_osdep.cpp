// The 40G shared code's binding to the adapter access library.
#include "module5/dalv_osdep.h"

#include <algorithm>

#include "devicegen_i.h"
#include "hwx/hwxadapter.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwxbindingdma_i.h"
#include "hwxdiax_i.h"

// The shared code runs on one thread and rests on hardware semaphores for
// exclusion, so its locks do nothing.
void dalv_init_spinlock_jx(dalv_spinlock*) {}
void dalv_acquire_spinlock_jx(dalv_spinlock*) {}
void dalv_release_spinlock_jx(dalv_spinlock*) {}
void dalv_destroy_spinlock_jx(dalv_spinlock*) {}

// A zero size, a record without its back pointer or a null mem is refused before anything is
// allocated. The record is written only once the allocation has succeeded, so after
// DALV_ERR_NO_MEMORY mem still holds what it held before.
dalv_status_code dalv_allocate_virt_mem(dalv_hw* hw, dalv_virt_mem* mem, UINT32 size) {
  if (size == 0 || hw->back == nullptr || mem == nullptr) return DALV_ERR_PARAM;
  void* memory = _HwxAllocateMemory(size, __FILE__, __LINE__);
  if (memory == nullptr) return DALV_ERR_NO_MEMORY;
  mem->va = memory;
  mem->size = size;
  return DALV_SUCCESS;
}

// The record's pointer and size are cleared after the release, so the record no longer points at
// freed memory.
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
  // Only the parameter error keeps its own meaning. Any other failure is answered as
  // DALV_ERR_NO_MEMORY, so that answer alone does not tell a caller the exact cause.
  if (status == HWX_STATUS_INVALID_PARAMETER) return DALV_ERR_PARAM;
  return status == HWX_STATUS_SUCCESS ? DALV_SUCCESS : DALV_ERR_NO_MEMORY;
}

}  // namespace

// The memory type only labels the allocation.
dalv_status_code dalv_allocate_dma_mem(dalv_hw* hw, dalv_dma_mem* mem, dalv_memory_type,
                                       UINT64 size, UINT32 alignment) {
  // The file and line handed on are those of this wrapper, not of the shared code that asked for
  // the memory.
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
  // A null buffer or a datalen of 0 ends the dump after the four descriptor lines.
  if (buffer == nullptr || desc->datalen == 0) return;
  dalv_debug(hw, mask, "AQ CMD Buffer:\n");
  const auto* bytes = static_cast<const UINT8*>(buffer);
  // The smaller of the two lengths bounds the dump, so it neither reads past the caller's buffer
  // nor shows bytes the descriptor does not count. With datalen 40 and buf_len 4096 the rows start
  // at offsets 0, 16 and 32, and the last one holds 8 real bytes.
  const UINT32 length = std::min(desc->datalen, buf_len);
  for (UINT32 offset = 0; offset < length; offset += 16) {
    // The last row is padded with zeros.
    UINT8 row[16] = {};
    std::copy_n(bytes + offset, std::min<UINT32>(16, length - offset), row);
    // The format takes sixteen byte values for each row, which is why a short last row still goes
    // through the full-sized array.
    dalv_debug(hw, mask,
               "\t0x%04X  %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X "
               "%02X %02X\n",
               offset, row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7], row[8],
               row[9], row[10], row[11], row[12], row[13], row[14], row[15]);
  }
}
