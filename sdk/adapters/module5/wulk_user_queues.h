// The RDMA code's user-level queue operations: a queue pair's send and
// receive rings and a completion queue's ring in memory the engine shares,
// the work requests written into them, the doorbells, and the reading of
// completions.
#pragma once

#include <bit>
#include <cstddef>

#include "module5/wulk_type.h"

static_assert(std::endian::native == std::endian::little,
              "queue memory is little-endian and is read in place");

// The byte sizes of a send WQE (1 to 4 slots of 32 bytes).
enum wulk_qp_wqe_size : UINT32 {
  WULK_WQE_SIZE_32 = 32,
  WULK_WQE_SIZE_64 = 64,
  WULK_WQE_SIZE_96 = 96,
  WULK_WQE_SIZE_128 = 128,
};

enum wulk_completion_status : UINT32 {
  WULK_COMPL_STATUS_SUCCESS = 0,
  WULK_COMPL_STATUS_FLUSHED,
  WULK_COMPL_STATUS_INVALID_WQE,
  WULK_COMPL_STATUS_QP_CATASTROPHIC,
  WULK_COMPL_STATUS_REMOTE_TERMINATION,
  WULK_COMPL_STATUS_INVALID_STAG,
  WULK_COMPL_STATUS_BASE_BOUND_VIOLATION,
  WULK_COMPL_STATUS_ACCESS_VIOLATION,
  WULK_COMPL_STATUS_INVALID_PD_ID,
  WULK_COMPL_STATUS_WRAP_ERROR,
  WULK_COMPL_STATUS_STAG_INVALID_PDID,
  WULK_COMPL_STATUS_RDMA_READ_ZERO_ORD,
  WULK_COMPL_STATUS_QP_NOT_PRIVLEDGED,
  WULK_COMPL_STATUS_STAG_NOT_INVALID,
  WULK_COMPL_STATUS_INVALID_PHYS_BUFFER_SIZE,
  WULK_COMPL_STATUS_INVALID_PHYS_BUFFER_ENTRY,
  WULK_COMPL_STATUS_INVALID_FBO,
  WULK_COMPL_STATUS_INVALID_LENGTH,
  WULK_COMPL_STATUS_INVALID_ACCESS,
  WULK_COMPL_STATUS_PHYS_BUFFER_LIST_TOO_LONG,
  WULK_COMPL_STATUS_INVALID_VIRT_ADDRESS,
  WULK_COMPL_STATUS_INVALID_REGION,
  WULK_COMPL_STATUS_INVALID_WINDOW,
  WULK_COMPL_STATUS_INVALID_TOTAL_LENGTH,
};

// One fragment: tagged offset, length, STag (16 bytes in a WQE).
struct wulk_sge {
  UINT64 tag_off;
  UINT32 len;
  UINT32 stag;
};

// The work requests. Every member that carries fragments has the list first
// and its count in the byte after it; the operations read the count there.
struct wulk_post_send {
  wulk_sge* sg_list;
  UINT8 num_sges;
};

struct wulk_post_send_w_inv {
  wulk_sge* sg_list;
  UINT32 num_sges;
  UINT32 remote_stag_to_inv;
};

struct wulk_post_rdma_write {
  wulk_sge* lo_sg_list;
  UINT8 num_lo_sges;
  wulk_sge rem_addr;
};

struct wulk_post_rdma_read {
  wulk_sge lo_addr;
  wulk_sge rem_addr;
};

struct wulk_bind_window {
  UINT32 mr_stag;
  UINT64 bind_length;
  void* va;
  wulk_addressing_type addressing_type;
  BOOLEAN enable_reads;
  BOOLEAN enable_writes;
  UINT32 mw_stag;
};

struct wulk_inv_local_stag {
  UINT32 target_stag;
};

struct wulk_post_inline_rdma_write {
  void* data;
  UINT32 len;
  wulk_sge rem_addr;
};

struct wulk_post_inline_send {
  void* data;
  UINT32 len;
};

struct wulk_post_inline_send_w_inv {
  void* data;
  UINT32 len;
  UINT32 remote_stag_to_inv;
};

struct wulk_post_sq_info {
  UINT64 wr_id;
  UINT8 op_type;
  BOOLEAN signaled;
  BOOLEAN read_fence;
  BOOLEAN local_fence;
  BOOLEAN inline_data;
  BOOLEAN defer_flag;
  union {
    wulk_post_send send;
    wulk_post_send send_w_sol;
    wulk_post_send_w_inv send_w_inv;
    wulk_post_send_w_inv send_w_sol_inv;
    wulk_post_rdma_write rdma_write;
    wulk_post_rdma_read rdma_read;
    wulk_post_rdma_read rdma_read_inv;
    wulk_bind_window bind_window;
    wulk_inv_local_stag inv_local_stag;
    wulk_post_inline_rdma_write inline_rdma_write;
    wulk_post_inline_send inline_send;
    wulk_post_inline_send inline_send_w_sol;
    wulk_post_inline_send_w_inv inline_send_w_inv;
    wulk_post_inline_send_w_inv inline_send_w_sol_inv;
  } op;
};

// Where the operations find a request's fragments, whichever member holds
// them.
constexpr size_t WULK_FRAG_LIST_OFFSET = 0;
constexpr size_t WULK_FRAG_COUNT_OFFSET = sizeof(wulk_sge*);
static_assert(offsetof(wulk_post_send, sg_list) == WULK_FRAG_LIST_OFFSET);
static_assert(offsetof(wulk_post_send_w_inv, sg_list) == WULK_FRAG_LIST_OFFSET);
static_assert(offsetof(wulk_post_rdma_write, lo_sg_list) == WULK_FRAG_LIST_OFFSET);
static_assert(offsetof(wulk_post_send, num_sges) == WULK_FRAG_COUNT_OFFSET);
static_assert(offsetof(wulk_post_send_w_inv, num_sges) == WULK_FRAG_COUNT_OFFSET);
static_assert(offsetof(wulk_post_rdma_write, num_lo_sges) == WULK_FRAG_COUNT_OFFSET);

struct wulk_post_rq_info {
  UINT64 wr_id;
  wulk_sge* sg_list;
  UINT32 num_sges;
};

// One completion as the poll reports it; fields a completion does not
// concern keep what the caller left in them.
struct wulk_cq_poll_info {
  UINT64 wr_id;
  wulk_qp_uk* qp_handle;
  UINT32 bytes_xfered;
  UINT32 tcp_seq_num;
  UINT32 qp_id;
  UINT32 inv_stag;
  wulk_completion_status comp_status;
  UINT16 major_err;
  UINT16 minor_err;
  UINT8 op_type;
  BOOLEAN stag_invalid_set;
  BOOLEAN push_dropped;
  BOOLEAN error;
  BOOLEAN is_srq;
  BOOLEAN solicited_event;
};

struct wulk_qp_uk_init_info {
  wulk_qp_quanta* sq;
  wulk_qp_quanta* rq;
  UINT32* wqe_alloc_reg;
  UINT64* shadow_area;
  UINT64* sq_wrid_array;
  UINT64* rq_wrid_array;
  UINT32* push_db;
  UINT64* push_wqe;
  UINT32 qp_id;
  UINT32 sq_size;
  UINT32 rq_size;
  UINT8 max_sq_frag_cnt;
  UINT8 max_rq_frag_cnt;
};

struct wulk_cq_uk_init_info {
  UINT32* cqe_alloc_reg;
  void* cq_base;
  UINT64* shadow_area;
  UINT32 cq_size;
  UINT32 cq_id;
  BOOLEAN avoid_mem_cflct;
};

// A shared receive queue as the completion poll would see it. Nothing in
// this system creates one, so the poll refuses its completions.
struct wulk_srq_uk {
  UINT32 signature;
  wulk_qp_quanta* rq;
  UINT32* wqe_alloc_reg;
  UINT64* rq_wrid_array;
  UINT64* sw_wqe;
  BOOLEAN* sw_wqe_inuse;
  UINT64* shadow_area;
  wulk_ring rq_ring;
  UINT32 rq_size;
  UINT8 rq_wqe_size;
  UINT8 max_rq_frag_cnt;
  UINT8 rq_wqe_size_multiplier;
  UINT8 next_avail_sw_wqe;
  UINT8 polarity;
};

extern const wulk_qp_uk_ops iw_qp_uk_ops;
extern const wulk_cq_ops iw_cq_ops;
extern const wulk_device_uk_ops iw_device_uk_ops;

// The numbers of the filler NOPs written so far (program-wide).
extern UINT32 nop_signature;

wulk_status_code wulk_qp_uk_init(wulk_qp_uk* qp, wulk_qp_uk_init_info* info);
wulk_status_code wulk_cq_uk_init(wulk_cq_uk* cq, wulk_cq_uk_init_info* info);
// Tags the device's user-level part and gives it the two initialisers.
wulk_status_code wulk_device_init_uk(wulk_dev_uk* dev);

// The sizes: the WQE shift of a ring (the shift is stored even when the
// depth is refused), and WQE bytes by fragment count or inline length.
wulk_status_code wulk_get_wqe_shift(UINT32 depth, UINT8 frag_cnt, UINT8* shift);
wulk_status_code wulk_fragcnt_to_wqesize_sq(UINT8 frag_cnt, UINT8* wqe_size);
wulk_status_code wulk_fragcnt_to_wqesize_rq(UINT8 frag_cnt, UINT8* wqe_size);
wulk_status_code wulk_inline_data_size_to_wqesize(UINT32 data_size, UINT8* wqe_size);

// Takes the slots of a send WQE of wqe_size bytes (with the filler NOPs in
// front of it that keep it inside one 128-byte line) and answers its first
// qword; NULL, with nothing taken, when the whole request does not fit.
UINT64* wulk_qp_get_next_send_wqe(wulk_qp_uk* qp, UINT32* wqe_idx, wulk_qp_wqe_size wqe_size);
UINT64* wulk_qp_get_next_recv_wqe(wulk_qp_uk* qp, UINT32* wqe_idx);
// Rings the send doorbell when the engine may have stopped short of the
// work posted since the last doorbell.
void wulk_qp_post_wr(wulk_qp_uk* qp);
void wulk_qp_ring_push_db(wulk_qp_uk* qp, UINT32 wqe_idx);
void wulk_set_fragment(UINT64* wqe, UINT32 offset, const wulk_sge* sge);

wulk_status_code wulk_rdma_write(wulk_qp_uk* qp, wulk_post_sq_info* info, BOOLEAN post_sq);
wulk_status_code wulk_rdma_read(wulk_qp_uk* qp, wulk_post_sq_info* info, BOOLEAN inv_stag,
                                BOOLEAN post_sq);
wulk_status_code wulk_send(wulk_qp_uk* qp, wulk_post_sq_info* info, UINT32 stag_to_inv,
                           BOOLEAN post_sq);
wulk_status_code wulk_inline_rdma_write(wulk_qp_uk* qp, wulk_post_sq_info* info, BOOLEAN post_sq);
wulk_status_code wulk_inline_send(wulk_qp_uk* qp, wulk_post_sq_info* info, UINT32 stag_to_inv,
                                  BOOLEAN post_sq);
wulk_status_code wulk_stag_local_invalidate(wulk_qp_uk* qp, wulk_post_sq_info* info,
                                            BOOLEAN post_sq);
wulk_status_code wulk_mw_bind(wulk_qp_uk* qp, wulk_post_sq_info* info, BOOLEAN post_sq);
wulk_status_code wulk_nop(wulk_qp_uk* qp, UINT64 wr_id, BOOLEAN signaled, BOOLEAN post_sq);
wulk_status_code wulk_post_receive(wulk_qp_uk* qp, wulk_post_rq_info* info);

wulk_status_code wulk_cq_poll_completion(wulk_cq_uk* cq, wulk_cq_poll_info* info,
                                         BOOLEAN post_cq);
wulk_status_code wulk_cq_post_entries(wulk_cq_uk* cq, UINT8 count);
wulk_status_code wulk_cq_request_notification(wulk_cq_uk* cq, wulk_completion_notify cq_notify);
// Clears the context word of every pending CQE that names the queue
// (a queue pair's record) so that no later poll reports it.
wulk_status_code wulk_clean_cq(void* queue, wulk_cq_uk* cq);
