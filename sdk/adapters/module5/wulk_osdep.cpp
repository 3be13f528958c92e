// The RDMA control code's binding to the adapter access library.
#include "module5/wulk_osdep.h"

#include <array>

#include "device_ops_i.h"
#include "devicegen_i.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "hwxlist_i.h"
#include "module5/dalv_osdep.h"

// Adapts the names the RDMA control code calls to the adapter library: memory requests pass
// through a temporary owner record to the 40G allocators, and qword and list helpers wrap the
// library's own. Several control-queue hooks do nothing and report success. The rest is a
// process-wide table that stands between records and the engine: registering a record yields a
// cookie, lookup turns a cookie back into the record if slot, kind and generation still agree, and
// release frees the slot. The table functions share one array and one generation counter.
void wulk_debug_buf(wulk_sc_dev*, UINT32, const CHAR*, const void*, UINT32) {}

namespace {

// The shared code's allocators take its record; they use only the adapter
// handle.
dalv_hw Owner(const wulk_hw* hw) {
  // Lives on the caller's stack for one call, so nothing an allocator might store in it outlasts
  // that call.
  dalv_hw owner{};
  owner.back = hw->back;
  return owner;
}

}  // namespace

dalv_status_code wulk_allocate_dma_mem(wulk_hw* hw, dalv_dma_mem* mem, UINT64 size,
                                       UINT32 alignment) {
  dalv_hw owner = Owner(hw);
  return dalv_allocate_dma_mem(&owner, mem, dalv_mem_arq_buf, size, alignment);
}

dalv_status_code wulk_free_dma_mem(wulk_hw* hw, dalv_dma_mem* mem) {
  dalv_hw owner = Owner(hw);
  return dalv_free_dma_mem(&owner, mem);
}

dalv_status_code wulk_allocate_virt_mem(wulk_hw* hw, dalv_virt_mem* mem, UINT32 size) {
  dalv_hw owner = Owner(hw);
  return dalv_allocate_virt_mem(&owner, mem, size);
}

dalv_status_code wulk_free_virt_mem(wulk_hw* hw, dalv_virt_mem* mem) {
  dalv_hw owner = Owner(hw);
  return dalv_free_virt_mem(&owner, mem);
}

// The index counts qwords, not bytes: index 3 writes at byte offset 24.
void wulk_set_qword(void* base, UINT32 index, UINT64 value) {
  HwxUtoKMemcpy(static_cast<UINT64*>(base) + index, &value, sizeof value);
}

UINT64 wulk_get_qword(const void* base, UINT32 index) {
  UINT64 value = 0;
  HwxKtoUMemcpy(&value, static_cast<const UINT64*>(base) + index, sizeof value);
  return value;
}

void wulk_list_init_head(dalv_list_item* head) { _HwxListInitHead(head); }

bool wulk_list_is_empty(const dalv_list_item* head) { return _HwxListEmpty(head); }

void wulk_list_add_tail(dalv_list_item* head, dalv_list_item* entry) {
  _HwxListAddTail(entry, head);
}

void wulk_list_delete_entry(dalv_list_item* entry) { _HwxListDelete(entry); }

dalv_list_item* wulk_remove_head(dalv_list_item* head) {
  if (wulk_list_is_empty(head)) return nullptr;
  dalv_list_item* first = head->next;
  wulk_list_delete_entry(first);
  return first;
}

wulk_status_code wulk_cqp_sds_cmd(wulk_sc_dev*, wulk_update_sds_info*) { return WULK_SUCCESS; }
wulk_status_code wulk_cqp_query_fpm_values_cmd(wulk_sc_dev*, dalv_dma_mem*, UINT8) {
  return WULK_SUCCESS;
}
wulk_status_code wulk_cqp_commit_fpm_values_cmd(wulk_sc_dev*, dalv_dma_mem*, UINT8) {
  return WULK_SUCCESS;
}
wulk_status_code wulk_alloc_query_fpm_buf(wulk_sc_dev*, dalv_dma_mem*) { return WULK_SUCCESS; }
wulk_status_code wulk_cqp_manage_vf_pble_bp(wulk_sc_dev*, void*) { return WULK_SUCCESS; }
wulk_status_code wulk_vf_wait_vchnl_resp(wulk_sc_dev*) { return WULK_SUCCESS; }
wulk_status_code wulk_cqp_manage_hmc_fcn_cmd(wulk_sc_dev*, void*) { return WULK_SUCCESS; }
void wulk_cqp_spawn_worker(wulk_sc_dev*, void*, UINT32) {}

// ---------------------------------------------------------------------------
// The context table: slot s's cookie is generation << 16 | (s + 1) << 1.

namespace {

// Slot plus one runs from 1 to 0x7FFF, which fills bits 1 to 15 of a cookie and stays clear of the
// generation at bit 16.
constexpr UINT32 kContextSlots = 0x7FFF;
constexpr unsigned kGenerationShift = 16;

struct ContextEntry {
  const void* record;
  wulk_ctx_kind kind;
  UINT64 generation;
};

// A null record marks a free slot, so the zeroed array starts out empty.
std::array<ContextEntry, kContextSlots> contexts{};
UINT64 nextGeneration = 1;

// Slot 4 with generation 3 gives 3 << 16 | 5 << 1, which is 0x3000A.
UINT64 CookieOf(UINT32 slot) {
  return contexts[slot].generation << kGenerationShift | UINT64{slot + 1} << 1;
}

ContextEntry* EntryOf(const void* record) {
  // Free slots hold null, so without this test a null record would match the first free one.
  if (record == nullptr) return nullptr;
  for (ContextEntry& entry : contexts)
    if (entry.record == record) return &entry;
  return nullptr;
}

}  // namespace

UINT64 wulk_ctx_register(wulk_ctx_kind kind, void* record) {
  if (ContextEntry* live = EntryOf(record)) {
    // A live record keeps its slot and generation, so cookies already handed out still work; only
    // its kind is replaced.
    live->kind = kind;
    return CookieOf(static_cast<UINT32>(live - contexts.data()));
  }
  for (UINT32 slot = 0; slot < kContextSlots; ++slot) {
    if (contexts[slot].record != nullptr) continue;
    contexts[slot] = {record, kind, nextGeneration++};
    return CookieOf(slot);
  }
  return 0;
}

UINT64 wulk_ctx_cookie(const void* record) {
  const ContextEntry* entry = EntryOf(record);
  return entry == nullptr ? 0 : CookieOf(static_cast<UINT32>(entry - contexts.data()));
}

void* wulk_ctx_lookup(wulk_ctx_kind kind, UINT64 cookie) {
  // Undoes the packing: 0x3000A >> 1 is 0x18005, and the 15-bit mask leaves 5, meaning slot 4.
  const UINT64 slotPlusOne = (cookie >> 1) & ((UINT64{1} << (kGenerationShift - 1)) - 1);
  if ((cookie & 1) != 0 || slotPlusOne == 0 || slotPlusOne > kContextSlots) return nullptr;
  const auto slot = static_cast<UINT32>(slotPlusOne - 1);
  const ContextEntry& entry = contexts[slot];
  // Comparing the whole cookie also compares the generation, which rejects a cookie from an
  // earlier use of the slot.
  if (entry.record == nullptr || entry.kind != kind || CookieOf(slot) != cookie) return nullptr;
  return const_cast<void*>(entry.record);
}

void wulk_ctx_release(const void* record) {
  if (ContextEntry* entry = EntryOf(record)) *entry = {};
}
