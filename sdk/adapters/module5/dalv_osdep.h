// The 40G shared code's binding to the adapter access library: locks (which
// do nothing), heap and device-visible (DMA) memory, copies and fills that
// know which side is device memory, debug output, and the routing of
// admin-queue commands.
#pragma once

#include "hwxbinding_i.h"
#include "module5/dalv_type.h"

// The shared code's own debug areas; dalv_debug prints every one of them
// under the library's detail mask, and only the descriptor dumps test them
// against the record's debug_mask.
constexpr UINT32 DALV_DEBUG_INIT = 0x1;
constexpr UINT32 DALV_DEBUG_LINK = 0x10;
constexpr UINT32 DALV_DEBUG_PHY = 0x20;
constexpr UINT32 DALV_DEBUG_NVM = 0x80;
constexpr UINT32 DALV_DEBUG_AQ_MESSAGE = 0x1000000;

void dalv_init_spinlock_jx(dalv_spinlock* lock);
void dalv_acquire_spinlock_jx(dalv_spinlock* lock);
void dalv_release_spinlock_jx(dalv_spinlock* lock);
void dalv_destroy_spinlock_jx(dalv_spinlock* lock);

dalv_status_code dalv_allocate_virt_mem(dalv_hw* hw, dalv_virt_mem* mem, UINT32 size);
dalv_status_code dalv_free_virt_mem(dalv_hw* hw, dalv_virt_mem* mem);
dalv_status_code dalv_allocate_dma_mem(dalv_hw* hw, dalv_dma_mem* mem, dalv_memory_type type,
                                       UINT64 size, UINT32 alignment);
dalv_status_code dalv_free_dma_mem(dalv_hw* hw, dalv_dma_mem* mem);

// Copies bytes (cut to 32 bits) in the direction given; another direction
// copies nothing.
void dalv_memcpy_jx(void* destination, const void* source, UINT64 bytes,
                    dalv_memcpy_type direction);
// Fills ordinary or device-visible memory; another kind fills nothing.
void dalv_memset_jx(void* memory, UINT8 value, UINT64 bytes, dalv_memset_type kind);

// One debug line at the library's detail mask, whatever mask is given.
inline constexpr HwxRecordDebugLineFn<dalv_hw*, UINT32>& dalv_debug =
    _HwxRecordDebugLine<HWX_DEBUG_MASK_DETAIL, dalv_hw*, UINT32>;
// A descriptor and the first bytes of its buffer, when mask shares a bit
// with the record's debug_mask.
void dalv_debug_aq(dalv_hw* hw, UINT32 mask, const dalv_aq_desc* desc, const void* buffer,
                   UINT16 buf_len);

// Sends a command: through the OS network driver in driverless mode, else
// through the shared code's own send engine.
dalv_status_code dalv_asq_send_command(dalv_hw* hw, dalv_aq_desc* desc, void* buff,
                                       UINT16 buff_size, dalv_asq_cmd_details* cmd_details);
