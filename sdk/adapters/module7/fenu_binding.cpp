// The 100G family's binding to the adapter access library.
#include "module7/fenu_binding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "devicegen_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxos.h"
#include "hwxbindingdma_i.h"
#include "hwxlist_i.h"

// ---------------------------------------------------------------------------
// Lists.

void fenu_list_init_head(fenu_list_entry* head) { _HwxListInitHead(head); }

bool fenu_list_empty(const fenu_list_entry* head) { return _HwxListEmpty(head); }

void fenu_list_add(fenu_list_entry* entry, fenu_list_entry* head) { _HwxListAddTail(entry, head); }

void fenu_list_del(fenu_list_entry* entry) { _HwxListDelete(entry); }

void fenu_hlist_init_head(fenu_hlist_head* head) { head->first = nullptr; }

bool fenu_hlist_empty(const fenu_hlist_head* head) { return head->first == nullptr; }

// The new node goes in front, so a walk meets nodes in the reverse of the order they were added.
// Both of its links are overwritten unread, so a node still on a list must be deleted from it
// first.
void fenu_hlist_add_head(fenu_hlist_node* node, fenu_hlist_head* head) {
  node->next = head->first;
  // The old first node is now reached through the new node's next, so its back pointer must move
  // there from the head.
  if (head->first != nullptr) head->first->pprev = &node->next;
  head->first = node;
  node->pprev = &head->first;
}

// pprev is the address of whichever pointer leads to this node, the head's first or the previous
// node's next, so unlinking needs neither the head nor a special case for the first node. The node
// must be on a list, since pprev is written through and is null after a delete.
void fenu_hlist_del(fenu_hlist_node* node) {
  *node->pprev = node->next;
  if (node->next != nullptr) node->next->pprev = node->pprev;
  node->next = nullptr;
  node->pprev = nullptr;
}

// ---------------------------------------------------------------------------
// Locks.

void fenu_init_lock_jx(fenu_lock*) {}
void fenu_acquire_lock_jx(fenu_lock*) {}
void fenu_release_lock_jx(fenu_lock*) {}
void fenu_destroy_lock_jx(fenu_lock*) {}

// ---------------------------------------------------------------------------
// Memory.

void* fenu_calloc(UINT32 size) { return _HwxAllocateMemory(size, __FILE__, __LINE__); }

void fenu_free(void* memory) { _HwxFreeMemory(memory, __FILE__, __LINE__); }

void* fenu_alloc_dma_mem_jx(fenu_hw* hw, fenu_dma_mem* mem, UINT64 size) {
  if (_HwxAllocateRecordDma(hw, mem, size, FENU_DMA_ALIGNMENT, __FILE__, __LINE__) !=
      HWX_STATUS_SUCCESS)
    return nullptr;
  // The caller must keep mem as well as this address, because fenu_free_dma_mem_jx frees by the
  // record.
  return mem->va;
}

void fenu_free_dma_mem_jx(fenu_hw* hw, fenu_dma_mem* mem) {
  _HwxFreeRecordDma(hw, mem, __FILE__, __LINE__);
}

// The byte count is narrowed to 32 bits here and in fenu_memcpy_jx, so it must stay below 4 GiB.
void fenu_memset_jx(void* memory, UINT8 value, UINT64 bytes, fenu_memset_type kind) {
  _HwxFillByMemoryKind(memory, value, static_cast<UINT32>(bytes), kind);
}

void fenu_memcpy_jx(void* destination, const void* source, UINT64 bytes, fenu_memcpy_type kind) {
  _HwxCopyByMemoryKind(destination, source, static_cast<UINT32>(bytes), kind);
}

// ---------------------------------------------------------------------------
// Debug print.

namespace {

constexpr UINT32 kRowBytes = 16;

// A group's value and the format it prints with, by group size.
struct group_format {
  UINT32 size;
  const CHAR* format;
};
constexpr group_format kGroupFormats[] = {
    {1, "%2.2llX "}, {2, "%4.4llX "}, {4, "%8.8llX "}, {8, "%16.16llX "}};

// An unlisted size falls back to the one-byte row, so the size returned divides a 16-byte row
// evenly, which the indexing in fenu_debug_array relies on.
const group_format& FormatOf(UINT32 size) {
  const auto* found = std::find_if(std::begin(kGroupFormats), std::end(kGroupFormats),
                                   [size](const group_format& f) { return f.size == size; });
  return found != std::end(kGroupFormats) ? *found : kGroupFormats[0];
}

}  // namespace

void fenu_debug_array(const fenu_hw* hw, UINT64 mask, UINT32 group_size, const void* buffer,
                      UINT32 length) {
  if (buffer == nullptr) return;
  const group_format& group = FormatOf(group_size);
  const auto* bytes = static_cast<const UINT8*>(buffer);
  for (UINT32 offset = 0; offset < length; offset += kRowBytes) {
    // The last row is padded with zeros.
    UINT8 row[kRowBytes] = {};
    // With a length of 20 the second row copies min(16, 4) = 4 bytes and keeps 12 zeros, and
    // nothing is read past the buffer.
    std::memcpy(row, bytes + offset, std::min(kRowBytes, length - offset));
    // The longest line is a 12-character prefix plus 16 one-byte groups of 3, or 60 characters, so
    // used stays below the array's size.
    CHAR line[128];
    int used = snprintf(line, sizeof(line), "0x%3.3X  ", offset);
    for (UINT32 at = 0; at < kRowBytes; at += group.size) {
      unsigned long long value = 0;
      // The lowest address gives the lowest bits: bytes 34 12 in a group of 2 print as 1234. The
      // cast widens each byte before the shift, which reaches 56 bits in a group of 8.
      for (UINT32 byte = 0; byte < group.size; ++byte)
        value |= static_cast<unsigned long long>(row[at + byte]) << (8 * byte);
      used += snprintf(line + used, sizeof(line) - used, group.format, value);
    }
    fenu_debug(hw, mask, "%s\n", line);
  }
}
