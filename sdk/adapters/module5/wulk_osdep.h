// The RDMA control code's binding to the adapter access library: debug
// output, memory through the 40G shared code's allocators, register and
// device-memory access, list helpers, the request hooks this system leaves
// empty, and the context table through which the engine names records.
#pragma once

#include "hwx/hwxos.h"
#include "hwxbindingregs_i.h"
#include "module5/wulk_type.h"

// One line (at most 500 characters) at the shared code's detail mask;
// dev and mask are not used.
inline constexpr HwxRecordDebugLineFn<wulk_sc_dev*, UINT32>& wulk_debug =
    _HwxRecordDebugLine<HWX_DEBUG_MASK_DETAIL, wulk_sc_dev*, UINT32>;
// The dump hook for WQEs and buffers: does nothing.
void wulk_debug_buf(wulk_sc_dev* dev, UINT32 mask, const CHAR* label, const void* buffer,
                    UINT32 length);

dalv_status_code wulk_allocate_dma_mem(wulk_hw* hw, dalv_dma_mem* mem, UINT64 size,
                                       UINT32 alignment);
dalv_status_code wulk_free_dma_mem(wulk_hw* hw, dalv_dma_mem* mem);
dalv_status_code wulk_allocate_virt_mem(wulk_hw* hw, dalv_virt_mem* mem, UINT32 size);
dalv_status_code wulk_free_virt_mem(wulk_hw* hw, dalv_virt_mem* mem);

// Registers on the adapter handle, through its register slots (a read that
// fails reads 0); statuses are not examined.
using wulk_registers = HwxSlotRegisters<wulk_hw>;
inline constexpr auto& wulk_rd32 = wulk_registers::Read;
inline constexpr auto& wulk_wr32 = wulk_registers::Write;
inline constexpr auto& wulk_usec_delay = HwxDelayMicroseconds;

// Every register poll of the control code, on the record's adapter, so that
// a read of all ones from an adapter that has left the bus ends it at once,
// as a time-out.
inline constexpr HwxPollUntil<wulk_registers> wulk_poll_until{};

// Memory the engine reads or writes, one qword at a time through the
// kernel-memory copies.
void wulk_set_qword(void* base, UINT32 index, UINT64 value);
UINT64 wulk_get_qword(const void* base, UINT32 index);

void wulk_list_init_head(dalv_list_item* head);
bool wulk_list_is_empty(const dalv_list_item* head);
void wulk_list_add_tail(dalv_list_item* head, dalv_list_item* entry);
void wulk_list_delete_entry(dalv_list_item* entry);
dalv_list_item* wulk_remove_head(dalv_list_item* head);

// Requests this system carries out as nothing, answering success.
wulk_status_code wulk_cqp_sds_cmd(wulk_sc_dev* dev, wulk_update_sds_info* info);
wulk_status_code wulk_cqp_query_fpm_values_cmd(wulk_sc_dev* dev, dalv_dma_mem* values_mem,
                                               UINT8 hmc_fn_id);
wulk_status_code wulk_cqp_commit_fpm_values_cmd(wulk_sc_dev* dev, dalv_dma_mem* values_mem,
                                                UINT8 hmc_fn_id);
wulk_status_code wulk_alloc_query_fpm_buf(wulk_sc_dev* dev, dalv_dma_mem* mem);
wulk_status_code wulk_cqp_manage_vf_pble_bp(wulk_sc_dev* dev, void* info);
wulk_status_code wulk_vf_wait_vchnl_resp(wulk_sc_dev* dev);
wulk_status_code wulk_cqp_manage_hmc_fcn_cmd(wulk_sc_dev* dev, void* info);
void wulk_cqp_spawn_worker(wulk_sc_dev* dev, void* work_info, UINT32 iw_vf_idx);

// ---------------------------------------------------------------------------
// The context table. The engine never gets a record's address: a record it
// names back (the CQP, a CQ) gets an entry here, and the engine gets the
// entry's cookie (non-zero and even, so a context shifted right by one bit
// loses nothing; its generation makes a released cookie never match again).
// A value the device wrote is looked up by kind and never dereferenced.
enum wulk_ctx_kind : UINT8 {
  WULK_CTX_CQP = 1,
  WULK_CTX_CQ = 2,
  WULK_CTX_QP = 3,
};

// The record's cookie (a new entry, or its live one); 0 when the table is
// full.
UINT64 wulk_ctx_register(wulk_ctx_kind kind, void* record);
// The record's live cookie, or 0.
UINT64 wulk_ctx_cookie(const void* record);
// The record a cookie names with that kind, or none.
void* wulk_ctx_lookup(wulk_ctx_kind kind, UINT64 cookie);
// Ends the record's entry (nothing when it has none); owners call this when
// they free a record without its destroy command.
void wulk_ctx_release(const void* record);
