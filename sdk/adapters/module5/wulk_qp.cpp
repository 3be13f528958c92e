// RDMA queue pairs: the privileged set-up of a QP (its record, user-level
// part and host context, the requests written into its send ring) and of a
// CQ's record, and the QP commands of the control queue pair.
#include "module5/wulk_ctrl.h"

#include <array>

#include "module5/wulk_osdep.h"
#include "module5/wulk_regs.h"
#include "module5/wulk_user_queues.h"
#include "module5/wulk_wqe_i.h"

using namespace wulk_wqe;

// ---------------------------------------------------------------------------
// Queue-pair and completion-queue set-up.

namespace {

// The field rows and the write order below reach qword 24, so this must be at least 25.
constexpr UINT32 kCtxQwords = WULK_QP_CTX_SIZE / sizeof(UINT64);
constexpr UINT64 kAllOnes = ~UINT64{0};

// A register of the engine's doorbell area for the user-level code: none
// without a register base.
UINT32* UserDoorbell(const wulk_sc_dev* dev, UINT32 pf_offset, UINT32 vf_offset) {
  // Only computes the address that the user-level code will later write to; no register is touched
  // here. A PF and a VF find the same doorbell at different offsets.
  if (dev->hw == nullptr || dev->hw->hw_addr == nullptr) return nullptr;
  return reinterpret_cast<UINT32*>(dev->hw->hw_addr + (dev->is_pf ? pf_offset : vf_offset));
}

// When a host-context field is written: always, or with the TCP or the
// iWARP part.
enum class CtxPart : UINT8 { kAlways, kTcp, kIwarp };

// One run of bits in the host context: the qword's index, the lowest bit, the width, and the value
// to place there. A row {3, 12, 4, ...} covers bits 12 to 15 of qword 3. Values may be wider than
// the field, because wulk_sc_qp_setctx masks them.
struct CtxField {
  UINT8 qword;
  UINT8 first;
  UINT8 width;
  CtxPart part;
  UINT64 value;
};

// Every field of the host context at its bits. Without a part the values
// come from a zeroed record and the rows are skipped.
std::array<CtxField, 84> ContextFields(const wulk_sc_qp* qp, const wulk_qp_host_ctx_info* info,
                                       const wulk_tcp_offload_info& tcp,
                                       const wulkarp_offload_info& iw, UINT64 compl_ctx) {
  using enum CtxPart;
  // Rows that share a qword are combined with OR, so their bits must not overlap, while their
  // order is free. The array size must follow the number of rows: too many do not compile, and
  // missing ones become zero-width rows that add nothing. No row names qword 8.
  return {{
      {0, 0, 2, kIwarp, iw.ddp_ver}, {0, 3, 1, kTcp, tcp.ipv4}, {0, 4, 1, kTcp, tcp.no_nagle},
      {0, 5, 1, kTcp, tcp.insert_vlan_tag}, {0, 7, 1, kTcp, tcp.time_stamp},
      {0, 8, 2, kAlways, qp->qp_uk.rq_wqe_size}, {0, 12, 2, kTcp, tcp.cwnd_inc_limit},
      {0, 15, 1, kTcp, tcp.drop_ooo_seg}, {0, 16, 3, kTcp, tcp.dup_ack_thresh},
      {0, 28, 1, kAlways, qp->rcv_tph_en}, {0, 29, 1, kAlways, qp->xmit_tph_en},
      {0, 30, 1, kAlways, qp->rq_tph_en}, {0, 31, 1, kAlways, qp->sq_tph_en},
      {0, 32, 10, kAlways, info->push_idx}, {0, 47, 1, kAlways, info->push_mode_en},
      {0, 62, 2, kIwarp, iw.rdmap_ver},
      {1, 0, 64, kAlways, qp->sq_pa}, {2, 0, 64, kAlways, qp->rq_pa},
      {3, 0, 8, kTcp, tcp.ttl}, {3, 8, 4, kAlways, qp->hw_rq_size},
      {3, 12, 4, kAlways, qp->hw_sq_size}, {3, 16, 7, kTcp, tcp.src_mac_addr_idx},
      {3, 23, 1, kTcp, tcp.avoid_stretch_ack}, {3, 24, 8, kTcp, tcp.tos},
      {3, 32, 16, kTcp, tcp.src_port}, {3, 48, 16, kTcp, tcp.dst_port},
      {4, 0, 32, kTcp, tcp.dest_ip_addr3}, {4, 32, 32, kTcp, tcp.dest_ip_addr2},
      {5, 0, 32, kTcp, tcp.dest_ip_addr1}, {5, 32, 32, kTcp, tcp.dest_ip_addr0},
      {6, 16, 14, kTcp, tcp.snd_mss}, {6, 32, 16, kTcp, tcp.vlan_tag},
      {6, 48, 12, kTcp, tcp.arp_idx},
      {7, 0, 20, kTcp, tcp.flow_label}, {7, 20, 1, kTcp, tcp.wscale},
      {7, 22, 1, kTcp, tcp.ignore_tcp_opt}, {7, 23, 1, kTcp, tcp.ignore_tcp_uns_opt},
      {7, 28, 4, kTcp, tcp.tcp_state}, {7, 32, 4, kTcp, tcp.rcv_wscale},
      {7, 40, 4, kTcp, tcp.snd_wscale}, {7, 48, 15, kIwarp, iw.pd_id},
      {9, 0, 32, kTcp, tcp.time_stamp_recent}, {9, 32, 32, kTcp, tcp.time_stamp_age},
      {10, 0, 32, kTcp, tcp.snd_nxt}, {10, 32, 32, kTcp, tcp.snd_wnd},
      {11, 0, 32, kTcp, tcp.rcv_nxt}, {11, 32, 32, kTcp, tcp.rcv_wnd},
      {12, 0, 32, kTcp, tcp.snd_max}, {12, 32, 32, kTcp, tcp.snd_una},
      {13, 0, 32, kTcp, tcp.srtt}, {13, 32, 32, kTcp, tcp.rtt_var},
      {14, 0, 32, kTcp, tcp.ss_thresh}, {14, 32, 32, kTcp, tcp.cwnd},
      {15, 0, 32, kTcp, tcp.snd_wl1}, {15, 32, 32, kTcp, tcp.snd_wl2},
      {16, 0, 32, kTcp, tcp.max_snd_window}, {16, 48, 6, kTcp, tcp.rexmit_thresh},
      {17, 0, 17, kAlways, info->send_cq_num}, {17, 32, 17, kAlways, info->rcv_cq_num},
      {18, 0, 64, kIwarp, qp->q2_pa}, {19, 0, 8, kIwarp, iw.last_byte_sent},
      {20, 0, 7, kIwarp, iw.ord_size}, {20, 16, 2, kIwarp, iw.ird_size},
      {20, 20, 1, kIwarp, iw.wr_rdresp_en}, {20, 21, 1, kIwarp, iw.rd_enable},
      {20, 22, 1, kIwarp, iw.snd_mark_en}, {20, 23, 1, kIwarp, iw.bind_en},
      {20, 24, 1, kIwarp, iw.fast_reg_en}, {20, 25, 1, kIwarp, iw.priv_mode_en},
      {20, 28, 1, kIwarp, iw.iwarp_mode}, {20, 29, 1, kIwarp, iw.rcv_mark_en},
      {20, 30, 1, kIwarp, iw.align_hdrs}, {20, 31, 1, kIwarp, iw.rcv_no_mpa_crc},
      {20, 33, 9, kIwarp, iw.rcv_mark_offset}, {20, 48, 9, kIwarp, iw.snd_mark_offset},
      {21, 0, 64, kAlways, compl_ctx},
      {22, 0, 8, kAlways, qp->sq_tph_val}, {22, 8, 8, kAlways, qp->rq_tph_val},
      {22, 16, 10, kAlways, qp->qs_handle}, {22, 32, 12, kAlways, qp->exception_lan_queue},
      {23, 0, 32, kTcp, tcp.local_ipaddr3}, {23, 32, 32, kTcp, tcp.local_ipaddr2},
      {24, 0, 32, kTcp, tcp.local_ipaddr1}, {24, 32, 32, kTcp, tcp.local_ipaddr0},
  }};
}

// The order the qwords reach memory: the composed qwords 0, 3 and 7 last.
constexpr UINT8 kCtxWriteOrder[] = {1,  2,  17, 21, 22, 18, 19, 20, 4, 5, 6, 9,
                                    10, 11, 12, 13, 14, 15, 16, 23, 24, 0, 3, 7};

// A WQE the privileged side writes into slot 0 of the QP's send ring.
wulk_status_code WriteSlotZero(wulk_sc_qp* qp, UINT64 qword0, UINT64 qword1, UINT64 header,
                               const CHAR* label) {
  // Slot 0 is addressed directly instead of being taken from the ring, so the ring's position does
  // not move, whatever the slot held is overwritten, and no doorbell is rung here.
  UINT64* wqe = qp->qp_uk.sq_base[0].elem;
  wulk_set_qword(wqe, 0, qword0);
  wulk_set_qword(wqe, 1, qword1);
  wulk_set_qword(wqe, 2, 0);
  // The header goes last because it carries the valid bit; written earlier, it could present the
  // WQE as ready before its other qwords are in place. The bit takes the ring's current polarity
  // rather than a fixed 1.
  wulk_set_qword(wqe, kHeader, header | Bit(qp->qp_uk.swqe_polarity != 0, kValidShift));
  wulk_debug_buf(qp->dev, WULK_DEBUG_QP, label, wqe, 32);
  return WULK_SUCCESS;
}

constexpr UINT8 kOpRdmaWrite = 0x00;
constexpr UINT8 kOpRdmaRead = 0x01;
constexpr UINT8 kOpSend = 0x03;
constexpr UINT8 kOpFastRegister = 0x09;
// Sets header bits 58 and 59, well clear of the low half.
constexpr UINT64 kLsmmFlags = UINT64{3} << 58;

UINT64 Opcode(UINT8 opcode) { return UINT64{opcode} << kOpcodeShift; }

}  // namespace

// Fills the QP record from the caller's description in dependency order: addresses first, then the
// user-level part, then the encoded ring sizes that need the user-level results. With virtual_map
// set, sq_pa and rq_pa are PBLE indexes, not addresses, hence the bounds check against the
// device's count. The caller's info is changed too, as it receives the doorbell address.
wulk_status_code wulk_sc_qp_init(wulk_sc_qp* qp, wulk_qp_init_info* info) {
  wulk_sc_dev* dev = info->pd->dev;
  // The PBLE indexes are checked before the user-level part is entered, so
  // a refused QP holds no context entry.
  if (info->virtual_map &&
      (info->sq_pa >= PbleCount(dev) || info->rq_pa >= PbleCount(dev)))
    return WULK_ERR_INVALID_PBLE_INDEX;
  qp->dev = dev;
  qp->sq_pa = info->sq_pa;
  qp->rq_pa = info->rq_pa;
  qp->hw_host_ctx_pa = info->host_ctx_pa;
  qp->q2_pa = info->q2_pa;
  qp->shadow_area_pa = info->shadow_area_pa;
  qp->q2_buf = info->q2;
  qp->pd = info->pd;
  qp->hw_host_ctx = info->host_ctx;
  // Must be set before the next call, which takes its doorbell address from this same structure.
  info->qp_uk_init_info.wqe_alloc_reg =
      UserDoorbell(dev, WULK_PF_WQE_ALLOC, WULK_VF_WQE_ALLOC);
  wulk_status_code status = wulk_qp_uk_init(&qp->qp_uk, &info->qp_uk_init_info);
  if (status != WULK_SUCCESS) return status;
  qp->virtual_map = info->virtual_map;
  qp->llp_stream_handle = reinterpret_cast<void*>(kAllOnes);
  // A type of 0 means unspecified and becomes 1.
  qp->qp_type = info->type != 0 ? info->type : 1;
  // Relies on sq_ring.size, which is meaningful only after wulk_qp_uk_init has succeeded.
  qp->hw_sq_size = wulk_get_encoded_wqe_size(qp->qp_uk.sq_ring.size, false);
  wulk_debug(dev, WULK_DEBUG_WQE, "%s: hw_sq_size[%04d] sq_ring.size[%04d]\n", __func__,
             qp->hw_sq_size, qp->qp_uk.sq_ring.size);
  UINT8 wqe_size = 0;
  status = wulk_fragcnt_to_wqesize_rq(info->qp_uk_init_info.max_rq_frag_cnt, &wqe_size);
  if (status != WULK_SUCCESS) return status;
  // The encoder is given the ring in 32-byte units, not in WQEs: with 128-byte WQEs and an rq_size
  // of 64, it receives 128 / 32 * 64 = 256.
  qp->hw_rq_size = wulk_get_encoded_wqe_size(wqe_size / 32 * qp->qp_uk.rq_size, false);
  wulk_debug(dev, WULK_DEBUG_WQE, "%s: hw_rq_size[%04d] qp_uk.rq_size[%04d] wqe_size[%04d]\n",
             __func__, qp->hw_rq_size, qp->qp_uk.rq_size, wqe_size);
  qp->sq_tph_val = info->sq_tph_val;
  qp->rq_tph_val = info->rq_tph_val;
  qp->sq_tph_en = info->sq_tph_en;
  qp->rq_tph_en = info->rq_tph_en;
  qp->rcv_tph_en = info->rcv_tph_en;
  qp->xmit_tph_en = info->xmit_tph_en;
  // Copied from the device at this moment. The host context and the resume command use the QP's
  // copy, so a later change to the device's value does not reach this QP by itself.
  qp->qs_handle = dev->qs_handle;
  qp->exception_lan_queue = dev->exception_lan_queue;
  return WULK_SUCCESS;
}

// A completion context of 0 means "name this QP": its context cookie goes
// in, so the engine's completions lead back to it.
wulk_status_code wulk_sc_qp_setctx(wulk_sc_qp* qp, UINT64* qp_ctx, wulk_qp_host_ctx_info* info) {
  // A part counts only when both its flag and its pointer are set, so a flag with a null pointer
  // is treated as an absent part instead of being dereferenced.
  const bool tcp_valid = info->tcp_info_valid && info->tcp_info != nullptr;
  const bool iwarp_valid = info->iwarp_info_valid && info->iwarp_info != nullptr;
  const wulk_tcp_offload_info tcp = tcp_valid ? *info->tcp_info : wulk_tcp_offload_info{};
  const wulkarp_offload_info iwarp = iwarp_valid ? *info->iwarp_info : wulkarp_offload_info{};
  // The cookie is looked up under the address of the user-level part, not of the QP record;
  // wulk_sc_qp_destroy releases it under that same address. If no entry is live, the context
  // carries 0.
  const UINT64 compl_ctx =
      info->qp_compl_ctx != 0 ? info->qp_compl_ctx : wulk_ctx_cookie(&qp->qp_uk);
  // Composed in local memory first, so a qword shared by several fields reaches the caller's
  // buffer in a single store rather than in partial steps.
  std::array<UINT64, kCtxQwords> qwords{};
  std::array<bool, kCtxQwords> written{};
  // Qwords 0 and 3 have unconditional rows anyway, but qword 7 has TCP and iWARP rows only.
  // Marking it here makes it go out as zero when both parts are absent, instead of keeping old
  // contents.
  written[0] = written[3] = written[7] = true;
  for (const CtxField& field : ContextFields(qp, info, tcp, iwarp, compl_ctx)) {
    if ((field.part == CtxPart::kTcp && !tcp_valid) ||
        (field.part == CtxPart::kIwarp && !iwarp_valid))
      continue;
    // A 64-bit field needs its own case because shifting a 64-bit value by 64 is undefined. For a
    // 4-bit field at bit 12, the mask is 0xF and a value of 5 lands as 0x5000.
    const UINT64 mask = field.width >= 64 ? kAllOnes : (UINT64{1} << field.width) - 1;
    qwords[field.qword] |= (field.value & mask) << field.first;
    written[field.qword] = true;
  }
  // Qwords without an active row are left as the buffer had them, which lets a caller update one
  // part and keep the other's separate qwords. A qword that is written is replaced whole, so bits
  // belonging to an absent part become 0.
  for (const UINT8 qword : kCtxWriteOrder)
    if (written[qword]) wulk_set_qword(qp_ctx, qword, qwords[qword]);
  wulk_debug_buf(qp->dev, WULK_DEBUG_WQE, "QP_HOST_CTX", qp_ctx, WULK_QP_CTX_SIZE);
  return WULK_SUCCESS;
}

// Chooses between an RDMA read and an RDMA write for the same purpose. The read form carries fixed
// values in qword 1 and in the header's low bits; the write form leaves both zero. Either way the
// WQE lands in slot 0 and the valid bit is added by WriteSlotZero.
wulk_status_code wulk_sc_send_rtt(wulk_sc_qp* qp, BOOLEAN read) {
  return read ? WriteSlotZero(qp, 0, UINT64{0xABCD} << 32, Opcode(kOpRdmaRead) | 0x1234,
                              "RTR WQE")
              : WriteSlotZero(qp, 0, 0, Opcode(kOpRdmaWrite), "RTR WQE");
}

// Qword 1 holds the size in its low half and the stag in its high half: size 0x40 with stag 0x100
// gives 0x10000000040. Qword 0 is the buffer pointer's own value, with no translation to a
// physical address here.
wulk_status_code wulk_sc_send_lsmm(wulk_sc_qp* qp, void* lsmm_buf, UINT32 size, UINT32 stag) {
  return WriteSlotZero(qp, reinterpret_cast<UINT64>(lsmm_buf), size | UINT64{stag} << 32,
                       Opcode(kOpSend) | kLsmmFlags, "SEND_LSMM WQE");
}

// Same request as wulk_sc_send_lsmm, with the stag half of qword 1 left at zero.
wulk_status_code wulk_sc_send_lsmm_nostag(wulk_sc_qp* qp, void* lsmm_buf, UINT32 size) {
  return WriteSlotZero(qp, reinterpret_cast<UINT64>(lsmm_buf), size,
                       Opcode(kOpSend) | kLsmmFlags, "SEND_LSMM_NOSTAG WQE");
}

// Unlike the slot 0 requests above, this one takes the next free slot of the send ring, so it can
// fail when the ring is full and it queues behind earlier work.
wulk_status_code wulk_sc_mr_fast_register(wulk_sc_qp* qp, wulk_fast_reg_stag_info* info,
                                          BOOLEAN post_sq) {
  UINT32 index = 0;
  UINT64* wqe = wulk_qp_get_next_send_wqe(&qp->qp_uk, &index, WULK_WQE_SIZE_32);
  // Nothing has been recorded yet at this point, so the caller can simply try again once
  // completions free a slot.
  if (wqe == nullptr) return WULK_ERR_QP_TOOMANY_WRS_POSTED;
  // Kept at the same index as the WQE, so that the caller's id can be found again from the ring
  // position.
  qp->qp_uk.sq_wrid_array[index] = info->wr_id;
  wulk_debug(qp->dev, WULK_DEBUG_MR, "%s: wr_id[%llxh] wqe_idx[%04d] location[%p]\n", __func__,
             static_cast<unsigned long long>(info->wr_id), index, static_cast<void*>(wqe));
  // Selects both what qword 0 means, a virtual address or an offset, and header bit 53, which
  // tells the engine which of the two it got.
  const bool va_based = info->addr_type == WULK_ADDR_TYPE_VA_BASED;
  WqeQwords qwords{};
  // The PBL index is split: its low 16 bits go to the top of qword 2 and the bits above them to
  // the bottom of qword 1, so 0x12345 becomes 0x2345 and 1. The physical address loses its low 12
  // bits and returns to its own position at bit 12, which frees the space the upper index bits
  // use.
  for (const WqeField& field :
       {Whole(0, va_based ? reinterpret_cast<UINT64>(info->va) : info->fbo),
        {1, 0, 12, info->first_pm_pbl_index >> 16}, {1, 12, 52, info->reg_addr_pa >> 12},
        {2, 0, 48, info->total_len}, {2, 48, 16, info->first_pm_pbl_index},
        {kHeader, 0, 8, info->stag_key}, {kHeader, 8, 24, info->stag_idx},
        {kHeader, kOpcodeShift, 6, kOpFastRegister}, {kHeader, 44, 2, info->chunk_size},
        {kHeader, 46, 2, info->page_size}, {kHeader, 48, 5, info->access_rights},
        Flag(kHeader, 53, va_based), Flag(kHeader, 60, info->read_fence != 0),
        Flag(kHeader, 61, info->local_fence != 0), Flag(kHeader, 62, info->signaled != 0),
        Flag(kHeader, kValidShift, qp->qp_uk.swqe_polarity != 0)})
    Put(qwords, field);
  // Ascending order puts the header, and with it the valid bit, into memory after the other
  // qwords.
  for (UINT32 qword = 0; qword <= kHeader; ++qword) wulk_set_qword(wqe, qword, qwords[qword]);
  wulk_debug_buf(qp->dev, WULK_DEBUG_WQE, "FAST_REG WQE", wqe, 32);
  // Without post_sq the WQE is complete in the ring but not announced, so several can be prepared
  // and posted together.
  if (post_sq) wulk_qp_post_wr(&qp->qp_uk);
  return WULK_SUCCESS;
}

// The CQ is entered in the context table: its create command and its CEQ
// entries name it by cookie.
wulk_status_code wulk_sc_cq_init(wulk_sc_cq* cq, wulk_cq_init_info* info) {
  // With virtual_map set the CQ is described through PBLEs, so its first index must lie below the
  // device's count. The check comes before any field of the record changes.
  if (info->virtual_map && info->first_pm_pbl_idx >= PbleCount(info->dev))
    return WULK_ERR_INVALID_PBLE_INDEX;
  cq->cq_pa = info->cq_base_pa;
  cq->dev = info->dev;
  cq->ceq_id = info->ceq_id;
  // Must precede wulk_cq_uk_init, which receives the arm doorbell through this structure.
  info->cq_uk_init_info.cqe_alloc_reg =
      UserDoorbell(info->dev, WULK_PF_CQ_ARM_DB, WULK_VF_CQ_ARM_DB);
  const wulk_status_code status = wulk_cq_uk_init(&cq->cq_uk, &info->cq_uk_init_info);
  if (status != WULK_SUCCESS) return status;
  // Entered only after the user-level part has succeeded, so a failure there leaves no table entry
  // behind. A cookie of 0 means the table is full. The key is the CQ record itself, whereas a QP
  // is keyed by its user-level part.
  if (wulk_ctx_register(WULK_CTX_CQ, cq) == 0) return WULK_ERR_NO_MEMORY;
  cq->virtual_map = info->virtual_map;
  cq->pbl_chunk_size = info->pbl_chunk_size;
  cq->ceqe_mask = info->ceqe_mask;
  cq->shadow_area_pa = info->shadow_area_pa;
  cq->shadow_read_threshold = info->shadow_read_threshold;
  cq->ceq_id_valid = info->ceq_id_valid;
  cq->tph_en = info->tph_en;
  cq->tph_val = info->tph_val;
  cq->first_pm_pbl_idx = info->first_pm_pbl_idx;
  // As with a QP, a type of 0 becomes 1.
  cq->cq_type = info->type != 0 ? info->type : 1;
  cq->pbl_list = nullptr;
  return WULK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Queue-pair commands.

namespace {

// The largest value of 18 bits, matching the width of the id field in QpId.
constexpr UINT32 kMaxQpId = 0x3FFFF;
constexpr UINT8 kIwarpStateClosing = 5;

// Reaches the control queue through the protection domain, so wulk_sc_qp_init must have set pd
// before a command that uses this helper.
wulk_sc_cqp* CqpOf(const wulk_sc_qp* qp) { return qp->pd->dev->cqp; }

// The QP's id in the header's low bits.
constexpr WqeField QpId(const wulk_sc_qp* qp) { return {3, 0, 18, qp->qp_uk.qp_id}; }

}  // namespace

// Asks the engine to create the QP. The WQE carries the addresses of the host context and the
// shadow area, not their contents, so the context should be filled by wulk_sc_qp_setctx before the
// command is posted.
wulk_status_code wulk_sc_qp_create(wulk_sc_qp* qp, wulk_create_qp_info* info, UINT64 scratch,
                                   BOOLEAN post_sq) {
  // Id 0 is refused, and an id above 18 bits would not fit the header field and could name another
  // QP.
  if (qp->qp_uk.qp_id < 1 || qp->qp_uk.qp_id > kMaxQpId) return WULK_ERR_INVALID_QP_ID;
  return Issue(CqpOf(qp), scratch, kOpCreateQp, post_sq, "QP_CREATE WQE",
               {Whole(2, qp->hw_host_ctx_pa), Whole(5, qp->shadow_area_pa), QpId(qp),
                Flag(3, 42, info->ord_valid != 0), Flag(3, 43, info->tcp_ctx_valid != 0),
                Flag(3, 45, qp->virtual_map != 0), Flag(3, 47, info->cq_num_valid != 0),
                {3, 48, 2, qp->qp_type}, Flag(3, 53, info->static_rsrc != 0),
                Flag(3, 59, info->arp_cache_idx_valid != 0), {3, 60, 3, info->next_iwarp_state}});
}

// The two "don't send" bits only go with a move to the closing state.
wulk_status_code wulk_sc_qp_modify(wulk_sc_qp* qp, wulk_modify_qp_info* info, UINT64 scratch,
                                   BOOLEAN post_sq) {
  const bool closing = info->next_iwarp_state == kIwarpStateClosing;
  // The header keeps the positions used by create and adds bits of its own. The new MSS and
  // termlen travel in qword 1 of the WQE itself, with bit 52 saying whether the MSS changes, while
  // other new values come from the host context that qword 2 points to.
  return Issue(CqpOf(qp), scratch, kOpModifyQp, post_sq, "QP_MODIFY WQE",
               {{1, 32, 14, info->new_mss}, {1, 48, 4, info->termlen},
                Whole(2, qp->hw_host_ctx_pa), Whole(5, qp->shadow_area_pa), QpId(qp),
                Flag(3, 42, info->ord_valid != 0), Flag(3, 43, info->tcp_ctx_valid != 0),
                Flag(3, 44, info->cached_var_valid != 0), Flag(3, 45, qp->virtual_map != 0),
                Flag(3, 46, info->force_loopback != 0), Flag(3, 47, info->cq_num_valid != 0),
                {3, 48, 2, qp->qp_type}, Flag(3, 52, info->mss_change != 0),
                Flag(3, 53, info->static_rsrc != 0), Flag(3, 55, info->remove_hash_idx != 0),
                Flag(3, 56, closing && info->dont_send_fin != 0),
                Flag(3, 57, closing && info->dont_send_term != 0),
                Flag(3, 58, info->reset_tcp_conn != 0),
                Flag(3, 59, info->arp_cache_idx_valid != 0), {3, 60, 3, info->next_iwarp_state}});
}

// The QP's context entry ends with its destroy command.
wulk_status_code wulk_sc_qp_destroy(wulk_sc_qp* qp, UINT64 scratch, BOOLEAN remove_hash_idx,
                                    BOOLEAN ignore_mw_bnd, BOOLEAN post_sq) {
  // Build and post are separate steps here so that the release can sit between them. If no WQE can
  // be written, the QP keeps its entry and the destroy can be repeated.
  const wulk_status_code status =
      Build(CqpOf(qp), scratch, kOpDestroyQp, "QP_DESTROY WQE",
            {Whole(2, qp->hw_host_ctx_pa), Whole(5, qp->shadow_area_pa), QpId(qp),
             {3, 48, 2, qp->qp_type}, Flag(3, 54, ignore_mw_bnd != 0),
             Flag(3, 55, remove_hash_idx != 0)});
  if (status != WULK_SUCCESS) return status;
  // Done before the post, so by the time the engine is told of the command, the QP's cookie no
  // longer resolves. It also happens when post_sq is false and the caller posts later.
  wulk_ctx_release(&qp->qp_uk);
  return post_sq ? wulk_sc_cqp_post_sq(CqpOf(qp)) : WULK_SUCCESS;
}

// Works from a device and a bare QP id, so no QP record is needed. The type field is 4 bits wide
// here, against 2 in the create, modify and destroy commands.
wulk_status_code wulk_sc_qp_upload_context(wulk_sc_dev* dev, wulk_upload_context_info* info,
                                           UINT64 scratch, BOOLEAN post_sq) {
  return Issue(dev->cqp, scratch, kOpUploadContext, post_sq, "QP_UPLOAD_CTX WQE",
               {Whole(2, info->buf_pa), {3, 0, 18, info->qp_id}, {3, 48, 4, info->qp_type},
                Flag(3, 61, info->raw_format != 0), Flag(3, 62, info->freeze_qp != 0)});
}

// A side is flushed once: a side asked for again takes no part, and a request
// that flushes neither side takes no WQE. The QP records a side only once its
// WQE is written, so a full ring leaves the request to be made again.
wulk_status_code wulk_sc_qp_flush_wqes(wulk_sc_qp* qp, wulk_qp_flush_info* info, UINT64 scratch,
                                       BOOLEAN post_sq) {
  // If both sides are requested but the receive side was flushed before, flush_rq is false and
  // flush_sq is true: the WQE then has bit 61 set, bit 62 clear and zero receive codes.
  const bool flush_rq = info->rq != 0 && qp->flush_rq == 0;
  const bool flush_sq = info->sq != 0 && qp->flush_sq == 0;
  if (!flush_rq && !flush_sq) {
    wulk_debug(CqpOf(qp)->dev, WULK_DEBUG_CQP, "%s: Additional flush request ignored\n", __func__);
    return WULK_SUCCESS;
  }
  const bool ae = info->generate_ae != 0;
  const bool codes = info->userflushcode != 0;
  // Optional values are zeroed unless their own condition holds: the event code and source need
  // generate_ae, and a side's major and minor codes need both userflushcode and that side taking
  // part. Stale values in the caller's info therefore do not reach the engine.
  const wulk_status_code status = Build(
      CqpOf(qp), scratch, kOpFlushWqes, "QP_FLUSH WQE",
      {{1, 0, 16, ae ? info->ae_code : 0u}, {1, 16, 4, ae ? info->ae_source : 0u},
       {2, 0, 16, codes && flush_rq ? info->rq_minor_code : 0u},
       {2, 16, 16, codes && flush_rq ? info->rq_major_code : 0u},
       {2, 32, 16, codes && flush_sq ? info->sq_minor_code : 0u},
       {2, 48, 16, codes && flush_sq ? info->sq_major_code : 0u}, QpId(qp), Flag(3, 59, ae),
       Flag(3, 60, codes), Flag(3, 61, flush_sq), Flag(3, 62, flush_rq)});
  if (status != WULK_SUCCESS) return status;
  // Recorded before posting, because the WQE is already in the control ring whether it is
  // announced now or by a later post.
  if (flush_rq) qp->flush_rq = TRUE;
  if (flush_sq) qp->flush_sq = TRUE;
  return post_sq ? wulk_sc_cqp_post_sq(CqpOf(qp)) : WULK_SUCCESS;
}

// Uses the control queue the caller passes rather than the one reached through the QP, and
// requests posting at once, with no option to defer.
wulk_status_code wulk_sc_suspend_qp(wulk_sc_cqp* cqp, wulk_sc_qp* qp, UINT64 scratch) {
  return Issue(cqp, scratch, kOpSuspendQp, TRUE, "SUSPEND QP WQE", {QpId(qp)});
}

// Unlike suspend, it also sends the QP's qs_handle, in the low 16 bits of qword 2, so that value
// must be current in the record before the call.
wulk_status_code wulk_sc_resume_qp(wulk_sc_cqp* cqp, wulk_sc_qp* qp, UINT64 scratch) {
  return Issue(cqp, scratch, kOpResumeQp, TRUE, "RESUME QP WQE",
               {{2, 0, 16, qp->qs_handle}, QpId(qp)});
}
