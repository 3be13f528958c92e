// The RDMA control device and its control queue pair (CQP): device
// initialisation with the operation tables (wulk_device.cpp); the CQP's
// ring, doorbell, completion waits and segment-descriptor updates
// (wulk_cqp.cpp); the control completion queue (CCQ), the event queues and
// the asynchronous event queue (wulk_cq_eq.cpp); the QP set-up and commands
// (wulk_qp.cpp); the memory, table and cache commands (wulk_mr.cpp,
// wulk_filters.cpp, wulk_hmc_cmds.cpp); the command dispatcher
// (wulk_cqp_dispatch.cpp) and the protocol-engine statistics
// (wulk_stats.cpp).
#pragma once

#include "module5/wulk_regs.h"
#include "module5/wulk_type.h"
#include "module5/wulk_user_queues.h"

// ---------------------------------------------------------------------------
// Privileged set-up of queue pairs and completion queues.

struct wulk_qp_init_info {
  // The user-level half is held by value, not by pointer, so one structure carries everything
  // wulk_sc_qp_init needs, and the caller has to fill both this member and the privileged fields
  // after it.
  wulk_qp_uk_init_info qp_uk_init_info;
  wulk_sc_pd* pd;
  // host_ctx and q2 are addresses the CPU writes through, while host_ctx_pa and q2_pa below give
  // the device's view of the same memory. Each pair must name one buffer; if they differ, the
  // driver fills one area and the device reads another.
  UINT64* host_ctx;
  UINT32* q2;
  UINT64 sq_pa;
  UINT64 rq_pa;
  UINT64 host_ctx_pa;
  UINT64 q2_pa;
  UINT64 shadow_area_pa;
  // Each TPH value is paired with an enable flag further down, so zero here is an ordinary value
  // and does not mean that the hint is off.
  UINT8 sq_tph_val;
  UINT8 rq_tph_val;
  UINT8 type;
  BOOLEAN sq_tph_en;
  BOOLEAN rq_tph_en;
  BOOLEAN rcv_tph_en;
  BOOLEAN xmit_tph_en;
  BOOLEAN virtual_map;
};

// As for a queue pair, the privileged fields surround a user-level part held by value, and
// wulk_sc_cq_init receives both together.
struct wulk_cq_init_info {
  wulk_sc_dev* dev;
  UINT64 cq_base_pa;
  UINT64 shadow_area_pa;
  // Zero is a possible event queue number, so ceq_id alone cannot say that no event queue is
  // attached. ceq_id_valid carries that answer and must be set along with it.
  UINT32 ceq_id;
  UINT32 shadow_read_threshold;
  BOOLEAN virtual_map;
  BOOLEAN ceqe_mask;
  UINT8 pbl_chunk_size;
  UINT32 first_pm_pbl_idx;
  BOOLEAN ceq_id_valid;
  BOOLEAN tph_en;
  UINT8 tph_val;
  UINT8 type;
  wulk_cq_uk_init_info cq_uk_init_info;
};

// A QP's TCP state for its host context.
struct wulk_tcp_offload_info {
  // Tells how the address words below are to be read. The destination and the local address each
  // have four 32-bit words, 128 bits, which is what IPv6 needs; an IPv4 address fills just one of
  // the four.
  BOOLEAN ipv4;
  BOOLEAN no_nagle;
  BOOLEAN insert_vlan_tag;
  BOOLEAN time_stamp;
  UINT8 cwnd_inc_limit;
  BOOLEAN drop_ooo_seg;
  UINT8 dup_ack_thresh;
  UINT8 ttl;
  UINT8 src_mac_addr_idx;
  BOOLEAN avoid_stretch_ack;
  UINT8 tos;
  UINT16 src_port;
  UINT16 dst_port;
  UINT32 dest_ip_addr0;
  UINT32 dest_ip_addr1;
  UINT32 dest_ip_addr2;
  UINT32 dest_ip_addr3;
  UINT32 snd_mss;
  // An 802.1Q tag is 16 bits of which the low 12 are the VLAN number, and 0 is a legal tag value.
  // Whether a tag goes on the wire is therefore told by insert_vlan_tag, not by this field being
  // nonzero.
  UINT16 vlan_tag;
  UINT16 arp_idx;
  UINT32 flow_label;
  BOOLEAN wscale;
  UINT8 tcp_state;
  // Window scaling shifts the 16-bit window of the TCP header left by this count. TCP allows at
  // most 14, so the largest window is 65535 << 14 = 1073725440 bytes, which still fits the 32-bit
  // window fields below.
  UINT8 snd_wscale;
  UINT8 rcv_wscale;
  // The peer's latest timestamp value, which TCP echoes back and compares with later segments to
  // drop old duplicates. It has to be carried over with the connection, or valid segments could be
  // judged stale.
  UINT32 time_stamp_recent;
  UINT32 time_stamp_age;
  // This and the other sequence fields count modulo 2^32, so plain comparison fails at the wrap:
  // 0x00000010 comes 0x20 bytes after 0xFFFFFFF0 although it is the smaller number. TCP keeps
  // snd_una at or before snd_nxt, and snd_nxt at or before snd_max, in that modular sense.
  UINT32 snd_nxt;
  UINT32 snd_wnd;
  UINT32 rcv_nxt;
  UINT32 rcv_wnd;
  UINT32 snd_max;
  UINT32 snd_una;
  // Smoothed round-trip time and its variation, from which TCP derives the retransmission timeout.
  // The two belong to one estimate and should be handed over together.
  UINT32 srtt;
  UINT32 rtt_var;
  // TCP grows its congestion window by slow start while cwnd is below this threshold and by
  // congestion avoidance above it, so the pair decides how fast the connection sends after the
  // hand-over.
  UINT32 ss_thresh;
  UINT32 cwnd;
  // Sequence and acknowledgement numbers of the segment that last updated the send window. TCP
  // compares new segments with them so that an old, reordered segment cannot replace a newer
  // window.
  UINT32 snd_wl1;
  UINT32 snd_wl2;
  UINT32 max_snd_window;
  UINT8 rexmit_thresh;
  UINT32 local_ipaddr0;
  UINT32 local_ipaddr1;
  UINT32 local_ipaddr2;
  UINT32 local_ipaddr3;
  BOOLEAN ignore_tcp_opt;
  BOOLEAN ignore_tcp_uns_opt;
};

// A QP's iWARP state for its host context.
struct wulkarp_offload_info {
  // MPA markers recur every 512 bytes of the TCP stream, counted from where MPA framing began and
  // not from the start of a frame. Each direction has its own position, and a wrong one would make
  // marker bytes pass for payload.
  UINT16 rcv_mark_offset;
  UINT16 snd_mark_offset;
  UINT16 pd_id;
  UINT8 ddp_ver;
  UINT8 rdmap_ver;
  // Depths of outbound and inbound RDMA Reads. Both are 8 bits wide, so a larger negotiated number
  // must be reduced before it is stored; 256 would be cut to 0.
  UINT8 ord_size;
  UINT8 ird_size;
  BOOLEAN wr_rdresp_en;
  BOOLEAN rd_enable;
  // Markers are switched separately for the two directions because MPA lets each side state
  // whether it wants to receive them.
  BOOLEAN snd_mark_en;
  BOOLEAN rcv_mark_en;
  BOOLEAN bind_en;
  BOOLEAN fast_reg_en;
  BOOLEAN priv_mode_en;
  BOOLEAN lsmm_present;
  UINT8 iwarp_mode;
  BOOLEAN align_hdrs;
  // The sense is inverted compared with the enable flags above: TRUE turns the receive CRC check
  // off, and a zeroed structure leaves it on.
  BOOLEAN rcv_no_mpa_crc;
  UINT8 last_byte_sent;
};

// Input to wulk_sc_qp_setctx. The TCP and iWARP parts are separate structures reached by pointer,
// so a context can be described without either of them.
struct wulk_qp_host_ctx_info {
  UINT64 qp_compl_ctx;
  wulk_tcp_offload_info* tcp_info;
  wulkarp_offload_info* iwarp_info;
  UINT32 send_cq_num;
  UINT32 rcv_cq_num;
  UINT16 push_idx;
  BOOLEAN push_mode_en;
  // Validity is stated by these flags and not by the pointers above being non-null. A caller that
  // sets a flag must also supply the matching structure.
  BOOLEAN tcp_info_valid;
  BOOLEAN iwarp_info_valid;
};

// A fast registration posted on a QP's own send queue.
struct wulk_fast_reg_stag_info {
  UINT64 wr_id;
  UINT64 reg_addr_pa;
  UINT64 fbo;
  // The region's virtual address is carried here as a pointer, while reg_addr_pa above is a plain
  // 64-bit device address; the two must not be exchanged.
  void* va;
  // 64 bits wide, so a region may be larger than 4 GB, while the page and chunk sizes below stay
  // within 32 bits.
  UINT64 total_len;
  UINT32 page_size;
  UINT32 chunk_size;
  UINT32 first_pm_pbl_index;
  wulk_addressing_type addr_type;
  // An STag has 32 bits: a 24-bit index and, in the low byte, the 8-bit key held in stag_key.
  // Index 0x001234 with key 0x56 gives STag 0x00123456. Changing the key on reuse of an index
  // makes STags handed out earlier stop matching.
  UINT32 stag_idx;
  UINT16 access_rights;
  UINT8 stag_key;
  // An unsignaled request gives no completion of its own when it succeeds, so the poster learns
  // that it finished from a later signaled request on the same queue.
  BOOLEAN signaled;
  // A read fence holds the request back until earlier RDMA Reads on the queue have finished; a
  // local fence does so for earlier local operations. Use them when this registration depends on
  // such work.
  BOOLEAN read_fence;
  BOOLEAN local_fence;
};

// The QP host context's size.
constexpr UINT32 WULK_QP_CTX_SIZE = 248;

// ---------------------------------------------------------------------------
// The operation tables, slots in order.

struct wulk_cqp_ops {
  // Tables of this kind are filled by position, and several slots share a type: cqp_post_sq and
  // cqp_destroy both take just the CQP. Exchanging two such slots compiles without complaint and
  // calls the wrong function, so a change of order here has to be matched in the table's
  // definition.
  wulk_status_code (*cqp_init)(wulk_sc_cqp* cqp, wulk_cqp_init_info* info);
  wulk_status_code (*cqp_create)(wulk_sc_cqp* cqp, BOOLEAN disable_pfpdus, UINT16* maj_err,
                                 UINT16* min_err);
  wulk_status_code (*cqp_post_sq)(wulk_sc_cqp* cqp);
  UINT64* (*cqp_get_next_send_wqe)(wulk_sc_cqp* cqp, UINT64 scratch);
  wulk_status_code (*cqp_destroy)(wulk_sc_cqp* cqp);
  wulk_status_code (*poll_for_cqp_op_done)(wulk_sc_cqp* cqp, UINT8 op_code,
                                           wulk_ccq_cqe_info* info);
};

// The control completion queue uses the same wulk_sc_cq record as ordinary completion queues, but
// it is set up through this table and its own init structure, not through wulk_priv_cq_ops.
struct wulk_ccq_ops {
  wulk_status_code (*ccq_init)(wulk_sc_cq* cq, wulk_ccq_init_info* info);
  wulk_status_code (*ccq_create)(wulk_sc_cq* cq, UINT64 scratch, BOOLEAN check_overflow,
                                 BOOLEAN post_sq);
  wulk_status_code (*ccq_destroy)(wulk_sc_cq* cq, UINT64 scratch, BOOLEAN post_sq);
  wulk_status_code (*ccq_create_done)(wulk_sc_cq* cq);
  wulk_status_code (*ccq_get_cqe_info)(wulk_sc_cq* cq, wulk_ccq_cqe_info* info);
  void (*ccq_arm)(wulk_sc_cq* cq);
};

struct wulk_ceq_ops {
  wulk_status_code (*ceq_init)(wulk_sc_ceq* ceq, wulk_ceq_init_info* info);
  wulk_status_code (*ceq_create)(wulk_sc_ceq* ceq, UINT64 scratch, BOOLEAN post_sq);
  // The done slots take no scratch value and post nothing; they wait for a create or destroy that
  // was issued earlier. Create with posting must therefore come first.
  wulk_status_code (*cceq_create_done)(wulk_sc_ceq* ceq);
  wulk_status_code (*cceq_destroy_done)(wulk_sc_ceq* ceq);
  // Unlike ceq_create this has no post_sq argument, so the caller cannot ask for the WQE to be
  // written and left unposted.
  wulk_status_code (*cceq_create)(wulk_sc_ceq* ceq, UINT64 scratch);
  wulk_status_code (*ceq_destroy)(wulk_sc_ceq* ceq, UINT64 scratch, BOOLEAN post_sq);
  // The result is an untyped pointer, so the compiler cannot check the caller's cast; a change of
  // what is returned must be followed by hand at the callers.
  void* (*process_ceq)(wulk_sc_dev* dev, wulk_sc_ceq* ceq);
};

struct wulk_aeq_ops {
  wulk_status_code (*aeq_init)(wulk_sc_aeq* aeq, wulk_aeq_init_info* info);
  wulk_status_code (*aeq_create)(wulk_sc_aeq* aeq, UINT64 scratch, BOOLEAN post_sq);
  wulk_status_code (*aeq_destroy)(wulk_sc_aeq* aeq, UINT64 scratch, BOOLEAN post_sq);
  wulk_status_code (*get_next_aeqe)(wulk_sc_aeq* aeq, wulk_aeqe_info* info);
  // Takes the device and a count instead of the event queue, so a caller can handle several events
  // and give their entries back in one call.
  wulk_status_code (*repost_aeq_entries)(wulk_sc_dev* dev, UINT32 count);
  wulk_status_code (*aeq_create_done)(wulk_sc_aeq* aeq);
  wulk_status_code (*aeq_destroy_done)(wulk_sc_aeq* aeq);
};

struct wulk_pd_ops {
  // Returns no status: setting up a protection domain record has no failure to report, and callers
  // have nothing to test.
  void (*pd_init)(wulk_sc_dev* dev, wulk_sc_pd* pd, UINT16 pd_id);
};

struct wulk_priv_qp_ops {
  wulk_status_code (*qp_init)(wulk_sc_qp* qp, wulk_qp_init_info* info);
  wulk_status_code (*qp_create)(wulk_sc_qp* qp, wulk_create_qp_info* info, UINT64 scratch,
                                BOOLEAN post_sq);
  wulk_status_code (*qp_modify)(wulk_sc_qp* qp, wulk_modify_qp_info* info, UINT64 scratch,
                                BOOLEAN post_sq);
  // Three BOOLEAN arguments follow the scratch value. The compiler does not notice if they are
  // exchanged, so check their order at every call.
  wulk_status_code (*qp_destroy)(wulk_sc_qp* qp, UINT64 scratch, BOOLEAN remove_hash_idx,
                                 BOOLEAN ignore_mw_bnd, BOOLEAN post_sq);
  wulk_status_code (*qp_flush_wqes)(wulk_sc_qp* qp, wulk_qp_flush_info* info, UINT64 scratch,
                                    BOOLEAN post_sq);
  // Takes the device where its neighbours take the queue pair, so which context to upload has to
  // be described by info.
  wulk_status_code (*qp_upload_context)(wulk_sc_dev* dev, wulk_upload_context_info* info,
                                        UINT64 scratch, BOOLEAN post_sq);
  // Has neither a scratch value nor post_sq, as it is no control command: it fills the context
  // memory at qp_ctx, WULK_QP_CTX_SIZE = 248 bytes or 31 words of 64 bits. Fill it before issuing
  // a command that makes the device read it.
  wulk_status_code (*qp_setctx)(wulk_sc_qp* qp, UINT64* qp_ctx, wulk_qp_host_ctx_info* info);
  wulk_status_code (*qp_send_lsmm)(wulk_sc_qp* qp, void* lsmm_buf, UINT32 size, UINT32 stag);
  wulk_status_code (*qp_send_lsmm_nostag)(wulk_sc_qp* qp, void* lsmm_buf, UINT32 size);
  wulk_status_code (*qp_send_rtt)(wulk_sc_qp* qp, BOOLEAN read);
  // Here post_sq refers to the queue pair's own send queue, not to the CQP's ring as in the
  // create, modify and destroy slots above.
  wulk_status_code (*iw_mr_fast_register)(wulk_sc_qp* qp, wulk_fast_reg_stag_info* info,
                                          BOOLEAN post_sq);
};

struct wulk_priv_cq_ops {
  wulk_status_code (*cq_init)(wulk_sc_cq* cq, wulk_cq_init_info* info);
  wulk_status_code (*cq_create)(wulk_sc_cq* cq, UINT64 scratch, BOOLEAN check_overflow,
                                BOOLEAN post_sq);
  wulk_status_code (*cq_destroy)(wulk_sc_cq* cq, UINT64 scratch, BOOLEAN post_sq);
  wulk_status_code (*cq_modify)(wulk_sc_cq* cq, wulk_modify_cq_info* info, UINT64 scratch,
                                BOOLEAN post_sq);
};

struct wulk_mr_ops {
  wulk_status_code (*alloc_stag)(wulk_sc_dev* dev, wulk_allocate_stag_info* info, UINT64 scratch,
                                 BOOLEAN post_sq);
  wulk_status_code (*mr_reg_non_shared)(wulk_sc_dev* dev, wulk_reg_ns_stag_info* info,
                                        UINT64 scratch, BOOLEAN post_sq);
  wulk_status_code (*mr_reg_shared)(wulk_sc_dev* dev, wulk_register_shared_stag* info,
                                    UINT64 scratch, BOOLEAN post_sq);
  wulk_status_code (*dealloc_stag)(wulk_sc_dev* dev, wulk_dealloc_stag_info* info,
                                   UINT64 scratch, BOOLEAN post_sq);
  // The scratch value comes before the STag index here and in mw_alloc, while the other slots of
  // this table have it after info. Both are integers, so exchanged arguments would convert
  // silently and lose the upper half of the scratch value.
  wulk_status_code (*query_stag)(wulk_sc_dev* dev, UINT64 scratch, UINT32 stag_index,
                                 BOOLEAN post_sq);
  wulk_status_code (*mw_alloc)(wulk_sc_dev* dev, UINT64 scratch, UINT32 mw_stag_index,
                               UINT16 pd_id, BOOLEAN post_sq);
};

struct wulk_cqp_misc_ops {
  wulk_status_code (*manage_push_page)(wulk_sc_cqp* cqp, wulk_cqp_manage_push_page_info* info,
                                       UINT64 scratch, BOOLEAN post_sq);
  wulk_status_code (*manage_hmc_pm_func_table)(wulk_sc_cqp* cqp, UINT64 scratch, UINT8 vf_index,
                                               BOOLEAN free_pm_fcn, BOOLEAN post_sq);
  wulk_status_code (*set_hmc_resource_profile)(wulk_sc_cqp* cqp, UINT64 scratch,
                                               UINT8 hmc_profile_type, UINT8 vf_num,
                                               BOOLEAN post_sq, BOOLEAN poll_registers);
  // The commit buffer is DMA memory that the device works on while the command runs. If the call
  // does not wait, the memory must stay allocated until completion is seen, for instance through
  // commit_fpm_values_done.
  wulk_status_code (*commit_fpm_values)(wulk_sc_cqp* cqp, UINT64 scratch, UINT8 hmc_fn_id,
                                        dalv_dma_mem* commit_fpm_mem, BOOLEAN post_sq,
                                        UINT8 wait_type);
  wulk_status_code (*query_fpm_values)(wulk_sc_cqp* cqp, UINT64 scratch, UINT8 hmc_fn_id,
                                       dalv_dma_mem* query_fpm_mem, BOOLEAN post_sq,
                                       UINT8 wait_type);
  wulk_status_code (*static_hmc_pages_allocated)(wulk_sc_cqp* cqp, UINT64 scratch,
                                                 UINT8 hmc_fn_id, BOOLEAN post_sq,
                                                 BOOLEAN poll_registers);
  wulk_status_code (*add_arp_cache_entry)(wulk_sc_cqp* cqp, wulk_add_arp_cache_entry_info* info,
                                          UINT64 scratch, BOOLEAN post_sq);
  wulk_status_code (*del_arp_cache_entry)(wulk_sc_cqp* cqp, UINT64 scratch, UINT16 arp_index,
                                          BOOLEAN post_sq);
  wulk_status_code (*query_arp_cache_entry)(wulk_sc_cqp* cqp, UINT64 scratch, UINT16 arp_index,
                                            BOOLEAN post_sq);
  wulk_status_code (*manage_apbvt_entry)(wulk_sc_cqp* cqp, wulk_apbvt_info* info, UINT64 scratch,
                                         BOOLEAN post_sq);
  wulk_status_code (*manage_qhash_table_entry)(wulk_sc_cqp* cqp, wulk_qhash_table_info* info,
                                               UINT64 scratch, BOOLEAN post_sq);
  // There is no output argument for the allocated entry, so the status says how the call went and
  // the index has to be learnt from the command's completion.
  wulk_status_code (*alloc_local_mac_ipaddr_table_entry)(wulk_sc_cqp* cqp, UINT64 scratch,
                                                         BOOLEAN post_sq);
  wulk_status_code (*add_local_mac_ipaddr_entry)(wulk_sc_cqp* cqp,
                                                 wulk_local_mac_ipaddr_entry_info* info,
                                                 UINT64 scratch, BOOLEAN post_sq);
  wulk_status_code (*del_local_mac_ipaddr_entry)(wulk_sc_cqp* cqp, UINT64 scratch,
                                                 UINT8 entry_idx, UINT8 ignore_ref_count,
                                                 BOOLEAN post_sq);
  wulk_status_code (*cqp_nop)(wulk_sc_cqp* cqp, UINT64 scratch, BOOLEAN post_sq);
  wulk_status_code (*commit_fpm_values_done)(wulk_sc_cqp* cqp);
  wulk_status_code (*query_fpm_values_done)(wulk_sc_cqp* cqp);
  wulk_status_code (*manage_hmc_pm_func_table_done)(wulk_sc_cqp* cqp);
  // Suspend and resume have the same type and stand next to each other, so exchanging them in the
  // table would go unnoticed by the compiler.
  wulk_status_code (*update_suspend_qp)(wulk_sc_cqp* cqp, wulk_sc_qp* qp, UINT64 scratch);
  wulk_status_code (*update_resume_qp)(wulk_sc_cqp* cqp, wulk_sc_qp* qp, UINT64 scratch);
};

// In C++ a const object at namespace scope has internal linkage unless it was declared extern
// before. The files defining these tables must therefore include this header, or the tables stay
// private to them and linking fails.
extern const wulk_cqp_ops iw_cqp_ops;
extern const wulk_ccq_ops iw_ccq_ops;
extern const wulk_ceq_ops iw_ceq_ops;
extern const wulk_aeq_ops iw_aeq_ops;
extern const wulk_pd_ops iw_pd_ops;
extern const wulk_priv_qp_ops iw_priv_qp_ops;
extern const wulk_priv_cq_ops iw_priv_cq_ops;
extern const wulk_mr_ops iw_mr_ops;
extern const wulk_cqp_misc_ops iw_cqp_misc_ops;
extern const wulk_device_pestat_ops iw_device_pestat_ops;

// ---------------------------------------------------------------------------
// The device.

wulk_status_code wulk_device_init(wulk_sc_dev* dev, wulk_device_init_info* info);
void wulk_sc_pd_init(wulk_sc_dev* dev, wulk_sc_pd* pd, UINT16 pd_id);
void wulk_set_fc(wulk_sc_dev* dev);

// ---------------------------------------------------------------------------
// The control queue pair.

// The device's engine registers: the PF's or the VF's set.
const wulk_register_set& wulk_regs(const wulk_sc_dev* dev);
// The control queue pair comes first in bring-up: init prepares the record, create starts it, and
// from then on commands can be posted, among them those that create the other queues.
wulk_status_code wulk_sc_cqp_init(wulk_sc_cqp* cqp, wulk_cqp_init_info* info);
wulk_status_code wulk_sc_cqp_create(wulk_sc_cqp* cqp, BOOLEAN disable_pfpdus, UINT16* maj_err,
                                    UINT16* min_err);
// Takes no WQE argument, so the command must be completely written into the ring before this rings
// the doorbell; the device may read it immediately afterwards.
wulk_status_code wulk_sc_cqp_post_sq(wulk_sc_cqp* cqp);
// Returns the slot as 64-bit words, so an index into it counts 8-byte steps: word 3 lies at byte
// 24. The result carries no status code, which leaves the pointer itself as the answer to test
// before writing.
UINT64* wulk_sc_cqp_get_next_send_wqe(wulk_sc_cqp* cqp, UINT64 scratch);
wulk_status_code wulk_sc_cqp_destroy(wulk_sc_cqp* cqp);
wulk_status_code wulk_sc_poll_for_cqp_op_done(wulk_sc_cqp* cqp, UINT8 op_code,
                                              wulk_ccq_cqe_info* info);
wulk_status_code wulk_sc_ccq_get_cqe_info(wulk_sc_cq* ccq, wulk_ccq_cqe_info* info);
// tail is the value the register had before the doorbell was rung. Read it too late and a fast
// command may already have moved it: if it went from 5 to 6 before the read, the wait would look
// for a move away from 6 and run out of polls.
wulk_status_code wulk_cqp_poll_registers(wulk_sc_cqp* cqp, UINT32 tail, UINT32 count);
// The register-wait protocol of a command whose WQE is written: the CQP in
// error (tail bit 31) answers -29 unposted; without post_sq, 0; else the
// doorbell and a wait of at most count polls for the tail to move.
wulk_status_code wulk_cqp_wait_registers(wulk_sc_cqp* cqp, BOOLEAN post_sq, UINT32 count);
// The dispatcher's choice between running a command and keeping it pending depends on whether the
// ring has room.
bool wulk_ring_full(const wulk_sc_cqp* cqp);
// The same size can have a different code for the CQP and for other rings, hence the flag; passing
// the wrong one gives a valid-looking but wrong encoding.
UINT8 wulk_get_encoded_wqe_size(UINT32 size, bool is_cqp);

// Second halves of commands issued without waiting for their end. Call them after the matching
// command has been posted, as with nothing outstanding there is no completion to wait for.
wulk_status_code wulk_sc_ccq_create_done(wulk_sc_cq* ccq);
wulk_status_code wulk_sc_cceq_create_done(wulk_sc_ceq* ceq);
wulk_status_code wulk_sc_cceq_destroy_done(wulk_sc_ceq* ceq);
wulk_status_code wulk_sc_aeq_create_done(wulk_sc_aeq* aeq);
wulk_status_code wulk_sc_aeq_destroy_done(wulk_sc_aeq* aeq);
wulk_status_code wulk_sc_manage_hmc_pm_func_table_done(wulk_sc_cqp* cqp);
wulk_status_code wulk_sc_query_fpm_values_done(wulk_sc_cqp* cqp);
wulk_status_code wulk_sc_commit_fpm_values_done(wulk_sc_cqp* cqp);

// ---------------------------------------------------------------------------
// Completion queue, event queues, asynchronous event queue.

wulk_status_code wulk_sc_ccq_init(wulk_sc_cq* cq, wulk_ccq_init_info* info);
// The create request for this queue travels through the CQP, so the CQP must be running already,
// and completion cannot be taken for granted until wulk_sc_ccq_create_done has answered.
wulk_status_code wulk_sc_ccq_create(wulk_sc_cq* ccq, UINT64 scratch, BOOLEAN check_overflow,
                                    BOOLEAN post_sq);
wulk_status_code wulk_sc_ccq_destroy(wulk_sc_cq* ccq, UINT64 scratch, BOOLEAN post_sq);
void wulk_sc_ccq_arm(wulk_sc_cq* ccq);
wulk_status_code wulk_sc_cq_create(wulk_sc_cq* cq, UINT64 scratch, BOOLEAN check_overflow,
                                   BOOLEAN post_sq);
wulk_status_code wulk_sc_cq_destroy(wulk_sc_cq* cq, UINT64 scratch, BOOLEAN post_sq);

wulk_status_code wulk_sc_ceq_init(wulk_sc_ceq* ceq, wulk_ceq_init_info* info);
wulk_status_code wulk_sc_ceq_create(wulk_sc_ceq* ceq, UINT64 scratch, BOOLEAN post_sq);
wulk_status_code wulk_sc_cceq_create(wulk_sc_ceq* ceq, UINT64 scratch);
wulk_status_code wulk_sc_ceq_destroy(wulk_sc_ceq* ceq, UINT64 scratch, BOOLEAN post_sq);
void* wulk_sc_process_ceq(wulk_sc_dev* dev, wulk_sc_ceq* ceq);

wulk_status_code wulk_sc_aeq_init(wulk_sc_aeq* aeq, wulk_aeq_init_info* info);
wulk_status_code wulk_sc_aeq_create(wulk_sc_aeq* aeq, UINT64 scratch, BOOLEAN post_sq);
wulk_status_code wulk_sc_aeq_destroy(wulk_sc_aeq* aeq, UINT64 scratch, BOOLEAN post_sq);
// Delivers one event per call through info, so draining the queue means calling it until the
// status no longer reports an event. The entries are given back with wulk_sc_repost_aeq_entries.
wulk_status_code wulk_sc_get_next_aeqe(wulk_sc_aeq* aeq, wulk_aeqe_info* info);
wulk_status_code wulk_sc_repost_aeq_entries(wulk_sc_dev* dev, UINT32 count);

// ---------------------------------------------------------------------------
// Commands: queue pairs, completion queues, memory registration, address
// tables and filters, the host-memory cache and functions.

// Set-up: a QP's record and user-level part, its host context, the
// requests written into its send ring's slot 0 (taking no slot and ringing
// nothing), fast registration on its next slot; a CQ's record.
wulk_status_code wulk_sc_qp_init(wulk_sc_qp* qp, wulk_qp_init_info* info);
wulk_status_code wulk_sc_qp_setctx(wulk_sc_qp* qp, UINT64* qp_ctx, wulk_qp_host_ctx_info* info);
// This and the two LSMM functions write the same slot 0, so a second call on a queue pair replaces
// what the first one wrote. They must also come before ordinary use of the ring, or they would
// overwrite a posted request.
wulk_status_code wulk_sc_send_rtt(wulk_sc_qp* qp, BOOLEAN read);
wulk_status_code wulk_sc_send_lsmm(wulk_sc_qp* qp, void* lsmm_buf, UINT32 size, UINT32 stag);
wulk_status_code wulk_sc_send_lsmm_nostag(wulk_sc_qp* qp, void* lsmm_buf, UINT32 size);
wulk_status_code wulk_sc_mr_fast_register(wulk_sc_qp* qp, wulk_fast_reg_stag_info* info,
                                          BOOLEAN post_sq);
wulk_status_code wulk_sc_cq_init(wulk_sc_cq* cq, wulk_cq_init_info* info);

// In the commands from here on, a false post_sq leaves the WQE in the ring without ringing the
// doorbell. A caller can write several that way and start them together with wulk_sc_cqp_post_sq;
// an answer of 0 then means written, not carried out.
wulk_status_code wulk_sc_qp_create(wulk_sc_qp* qp, wulk_create_qp_info* info, UINT64 scratch,
                                   BOOLEAN post_sq);
wulk_status_code wulk_sc_qp_modify(wulk_sc_qp* qp, wulk_modify_qp_info* info, UINT64 scratch,
                                   BOOLEAN post_sq);
wulk_status_code wulk_sc_qp_destroy(wulk_sc_qp* qp, UINT64 scratch, BOOLEAN remove_hash_idx,
                                    BOOLEAN ignore_mw_bnd, BOOLEAN post_sq);
wulk_status_code wulk_sc_qp_upload_context(wulk_sc_dev* dev, wulk_upload_context_info* info,
                                           UINT64 scratch, BOOLEAN post_sq);
wulk_status_code wulk_sc_qp_flush_wqes(wulk_sc_qp* qp, wulk_qp_flush_info* info, UINT64 scratch,
                                       BOOLEAN post_sq);
wulk_status_code wulk_sc_suspend_qp(wulk_sc_cqp* cqp, wulk_sc_qp* qp, UINT64 scratch);
wulk_status_code wulk_sc_resume_qp(wulk_sc_cqp* cqp, wulk_sc_qp* qp, UINT64 scratch);

wulk_status_code wulk_sc_cq_modify(wulk_sc_cq* cq, wulk_modify_cq_info* info, UINT64 scratch,
                                   BOOLEAN post_sq);

wulk_status_code wulk_sc_alloc_stag(wulk_sc_dev* dev, wulk_allocate_stag_info* info,
                                    UINT64 scratch, BOOLEAN post_sq);
wulk_status_code wulk_sc_mw_alloc(wulk_sc_dev* dev, UINT64 scratch, UINT32 mw_stag_index,
                                  UINT16 pd_id, BOOLEAN post_sq);
wulk_status_code wulk_sc_mr_reg_non_shared(wulk_sc_dev* dev, wulk_reg_ns_stag_info* info,
                                           UINT64 scratch, BOOLEAN post_sq);
// A shared registration builds on a region that is registered already, so that one has to exist
// before this command is issued.
wulk_status_code wulk_sc_mr_reg_shared(wulk_sc_dev* dev, wulk_register_shared_stag* info,
                                       UINT64 scratch, BOOLEAN post_sq);
wulk_status_code wulk_sc_dealloc_stag(wulk_sc_dev* dev, wulk_dealloc_stag_info* info,
                                      UINT64 scratch, BOOLEAN post_sq);
wulk_status_code wulk_sc_query_stag(wulk_sc_dev* dev, UINT64 scratch, UINT32 stag_index,
                                    BOOLEAN post_sq);

wulk_status_code wulk_sc_add_arp_cache_entry(wulk_sc_cqp* cqp,
                                             wulk_add_arp_cache_entry_info* info, UINT64 scratch,
                                             BOOLEAN post_sq);
wulk_status_code wulk_sc_del_arp_cache_entry(wulk_sc_cqp* cqp, UINT64 scratch, UINT16 arp_index,
                                             BOOLEAN post_sq);
wulk_status_code wulk_sc_query_arp_cache_entry(wulk_sc_cqp* cqp, UINT64 scratch,
                                               UINT16 arp_index, BOOLEAN post_sq);
// An entry is allocated first, then filled with the add command and finally removed with the
// delete command, the last one naming it by an 8-bit index.
wulk_status_code wulk_sc_alloc_local_mac_ipaddr_entry(wulk_sc_cqp* cqp, UINT64 scratch,
                                                      BOOLEAN post_sq);
wulk_status_code wulk_sc_add_local_mac_ipaddr_entry(wulk_sc_cqp* cqp,
                                                    wulk_local_mac_ipaddr_entry_info* info,
                                                    UINT64 scratch, BOOLEAN post_sq);
wulk_status_code wulk_sc_del_local_mac_ipaddr_entry(wulk_sc_cqp* cqp, UINT64 scratch,
                                                    UINT8 entry_idx, UINT8 ignore_ref_count,
                                                    BOOLEAN post_sq);
wulk_status_code wulk_sc_manage_apbvt_entry(wulk_sc_cqp* cqp, wulk_apbvt_info* info,
                                            UINT64 scratch, BOOLEAN post_sq);
wulk_status_code wulk_sc_manage_qhash_table_entry(wulk_sc_cqp* cqp, wulk_qhash_table_info* info,
                                                  UINT64 scratch, BOOLEAN post_sq);
wulk_status_code wulk_sc_manage_push_page(wulk_sc_cqp* cqp, wulk_cqp_manage_push_page_info* info,
                                          UINT64 scratch, BOOLEAN post_sq);

// Wait types 1 (registers) and 2 (CCQ); any other posts without waiting.
wulk_status_code wulk_sc_query_fpm_values(wulk_sc_cqp* cqp, UINT64 scratch, UINT8 hmc_fn_id,
                                          dalv_dma_mem* query_fpm_mem, BOOLEAN post_sq,
                                          UINT8 wait_type);
// Has the same argument list as the query above, though one hands values to the device and the
// other fetches them. Mixing them up compiles, so check the name as well as the arguments.
wulk_status_code wulk_sc_commit_fpm_values(wulk_sc_cqp* cqp, UINT64 scratch, UINT8 hmc_fn_id,
                                           dalv_dma_mem* commit_fpm_mem, BOOLEAN post_sq,
                                           UINT8 wait_type);
wulk_status_code wulk_sc_STATIC_hmc_pages_allocated(wulk_sc_cqp* cqp, UINT64 scratch,
                                                    UINT8 hmc_fn_id, BOOLEAN post_sq,
                                                    BOOLEAN poll_registers);
wulk_status_code wulk_sc_set_hmc_resource_profile(wulk_sc_cqp* cqp, UINT64 scratch,
                                                  UINT8 hmc_profile_type, UINT8 vf_num,
                                                  BOOLEAN post_sq, BOOLEAN poll_registers);
wulk_status_code wulk_sc_manage_hmc_pm_func_table(wulk_sc_cqp* cqp, UINT64 scratch,
                                                  UINT8 vf_index, BOOLEAN free_pm_fcn,
                                                  BOOLEAN post_sq);
// Occupies a ring slot like other commands although it asks for no work, which makes it useful for
// checking that the CQP still completes commands.
wulk_status_code wulk_sc_cqp_nop(wulk_sc_cqp* cqp, UINT64 scratch, BOOLEAN post_sq);
// Writes (does not post) a segment-descriptor update of at most 11 entries.
wulk_status_code cqp_sds_wqe_fill(wulk_sc_cqp* cqp, wulk_update_sds_info* info, UINT64 scratch);
// Updates segment descriptors while no control CQ exists, waiting on the
// CQP's tail register.
wulk_status_code wulk_update_sds_noccq(wulk_sc_dev* dev, wulk_update_sds_info* info);
// Builds the segment-descriptor update with the scratch value and posts it,
// without waiting.
wulk_status_code wulk_update_pe_sds(wulk_sc_dev* dev, wulk_update_sds_info* info, UINT64 scratch);

// ---------------------------------------------------------------------------
// The command dispatcher: commands by number, run at once or kept in order
// on the device's pending list until the ring has room.

wulk_status_code wulk_exec_cqp_cmd(wulk_sc_dev* dev, cqp_commands_info* cmd);
// A command may not overtake those already pending, so room in the ring is not enough to run it at
// once: the list must be empty too. For a command that is kept, the returned status cannot tell
// the outcome, as it has not run yet.
wulk_status_code wulk_process_cqp_cmd(wulk_sc_dev* dev, cqp_commands_info* cmd);
// Takes no command of its own: it works through the pending list. It has to be called again after
// completions have freed ring slots, or kept commands would stay where they are.
wulk_status_code wulk_process_bh(wulk_sc_dev* dev);

// ---------------------------------------------------------------------------
// Statistics.

wulk_status_code wulk_device_init_pestat(wulk_dev_pestat* devstat);
// index picks the function's own copy of the counter registers and is_pf the PF or VF register
// set, so both must fit the device or another function's numbers are read.
void wulk_hw_stat_init(wulk_dev_pestat* devstat, UINT8 index, wulk_hw* hw, BOOLEAN is_pf);
// The 32-bit and 64-bit counters have separate index types, so an index belongs to just one of the
// two read functions. Both deliver through a 64-bit value, whatever the register's width.
UINT64 wulk_hw_stat_read_32(wulk_dev_pestat* devstat, wulk_hw_stat_index_32b index,
                            UINT64* value);
UINT64 wulk_hw_stat_read_64(wulk_dev_pestat* devstat, wulk_hw_stat_index_64b index,
                            UINT64* value);
void wulk_hw_stat_read_all(wulk_dev_pestat* devstat, wulk_dev_hw_stats* stats);
// Has no output argument, so what it reads stays in devstat; wulk_hw_stat_read_all is the one that
// also hands the numbers to the caller.
void wulk_hw_stat_refresh_all(wulk_dev_pestat* devstat);
