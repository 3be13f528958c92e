// The 100G family's binding to the adapter access library: register access
// through the owning adapter, delays, lists, locks (which do nothing),
// device-visible (DMA) memory, copies and fills that know which side is
// device memory, and the debug print (every area of the shared code prints
// under the library's area 0x40).
// Binds the family's names to the generic binding, hwxbinding_i.h.
#pragma once

#include "hwx/hwxos.h"
#include "hwx/hwxtypes.h"
#include "hwxbindingregs_i.h"
#include "module7/fenu_type.h"

// The library's debug area of everything the shared code prints.
constexpr UINT32 FENU_LIBRARY_DEBUG_AREA = 0x40;
// The shared code's own areas.
constexpr UINT64 FENU_DBG_INIT = 0x1;
constexpr UINT64 FENU_DBG_CAPS = 0x2;
constexpr UINT64 FENU_DBG_NVM = 0x80;
constexpr UINT64 FENU_DBG_LAN = 0x100;
constexpr UINT64 FENU_DBG_AQ_MESSAGE = 0x1000000;
constexpr UINT64 FENU_DBG_AQ_COMMAND = 0x4000000;

// DMA alignment of every device-visible allocation.
constexpr UINT32 FENU_DMA_ALIGNMENT = 4096;

// ---------------------------------------------------------------------------
// Registers and time.

using fenu_registers = HwxHeldRegisters<fenu_hw>;
inline constexpr auto& fenu_rd32 = fenu_registers::Read;
inline constexpr auto& fenu_wr32 = fenu_registers::Write;
inline constexpr auto& fenu_msec_delay = HwxDelayMilliseconds;

inline constexpr HwxPollUntil<fenu_registers> fenu_poll{};
inline constexpr HwxPollRegister<fenu_registers> fenu_poll_reg{};
// Whether the record's adapter has left the bus (its vendor ID reads all
// ones): what ends the waits that do not read a register.
inline bool fenu_adapter_gone(const fenu_hw* hw) { return _HwxIsAdapterGone(hw->back); }

// ---------------------------------------------------------------------------
// Lists.

// A circular doubly linked list: the head links to itself when empty.
void fenu_list_init_head(fenu_list_entry* head);
bool fenu_list_empty(const fenu_list_entry* head);
// Inserts entry before head (at the list's end).
void fenu_list_add(fenu_list_entry* entry, fenu_list_entry* head);
// Unlinks entry and clears both its links.
void fenu_list_del(fenu_list_entry* entry);

// A singly linked list whose nodes point back at what points at them.
void fenu_hlist_init_head(fenu_hlist_head* head);
bool fenu_hlist_empty(const fenu_hlist_head* head);
void fenu_hlist_add_head(fenu_hlist_node* node, fenu_hlist_head* head);
void fenu_hlist_del(fenu_hlist_node* node);

// ---------------------------------------------------------------------------
// Locks: one caller per adapter at a time, so they exclude nothing.

void fenu_init_lock_jx(fenu_lock* lock);
void fenu_acquire_lock_jx(fenu_lock* lock);
void fenu_release_lock_jx(fenu_lock* lock);
void fenu_destroy_lock_jx(fenu_lock* lock);

// ---------------------------------------------------------------------------
// Memory.

// Zero-filled ordinary memory; NULL when none is left.
void* fenu_calloc(UINT32 size);
void fenu_free(void* memory);

// Device-visible memory aligned to 4,096 bytes through the record's adapter,
// recorded in mem; NULL (and mem untouched) for a size of 0, a record
// without an adapter, no mem, or no memory left.
void* fenu_alloc_dma_mem_jx(fenu_hw* hw, fenu_dma_mem* mem, UINT64 size);
// Frees it and clears the record.
void fenu_free_dma_mem_jx(fenu_hw* hw, fenu_dma_mem* mem);

// Which side of a copy or fill is device memory.
enum fenu_memset_type : UINT32 {
  FENU_NONDMA_MEM = 0,
  FENU_DMA_MEM = 1,
};
enum fenu_memcpy_type : UINT32 {
  FENU_NONDMA_TO_NONDMA = 0,
  FENU_NONDMA_TO_DMA = 1,
  FENU_DMA_TO_DMA = 2,
  FENU_DMA_TO_NONDMA = 3,
};
// Null pointers and unknown kinds do nothing.
void fenu_memset_jx(void* memory, UINT8 value, UINT64 bytes, fenu_memset_type kind);
void fenu_memcpy_jx(void* destination, const void* source, UINT64 bytes, fenu_memcpy_type kind);

// ---------------------------------------------------------------------------
// Debug print.

// Formats into 500 characters and prints them under the library's area,
// whatever the shared-code area.
inline constexpr HwxRecordDebugLineFn<const fenu_hw*, UINT64>& fenu_debug =
    _HwxRecordDebugLine<FENU_LIBRARY_DEBUG_AREA, const fenu_hw*, UINT64>;
// The buffer as rows of 16 bytes, each prefixed with its offset and grouped
// by group_size bytes (1, 2, 4 or 8; anything else is 1), each group printed
// as its little-endian value; a length that is not a multiple of 16 is
// padded with zeros.
void fenu_debug_array(const fenu_hw* hw, UINT64 mask, UINT32 group_size, const void* buffer,
                      UINT32 length);
