// The RDMA completion and event queues: the control CQ and every other CQ's
// create, modify and destroy commands and arming, the completion event
// queues (CEQs) and the asynchronous event queue (AEQ) with their entries.
#include "module5/wulk_ctrl.h"

#include <array>

#include "module5/wulk_osdep.h"
#include "module5/wulk_regs.h"
#include "module5/wulk_wqe_i.h"

using namespace wulk_wqe;

namespace {

// Queue limits.
constexpr UINT32 kMaxCqId = 0x1FFFF;
// CQ commands carry the event-queue id in 7 bits (24-30).
constexpr UINT32 kMaxCqCeqId = 127;
// The CEQ commands give the id 8 bits, so an event queue may be numbered up to 255, yet a CQ can
// only name the first 128 of them. The id also indexes the device's table of CEQs.
constexpr UINT32 kMaxCeqId = 255;
// These three limits are all-ones values of 20, 17 and 19 bits. The init functions compare against
// them before they change the queue's record.
constexpr UINT32 kMaxCcqElements = 0xFFFFF;
constexpr UINT32 kMaxCeqElements = 0x1FFFF;
constexpr UINT32 kMaxAeqElements = 0x7FFFF;
constexpr UINT32 kMaxAeqRepost = 255;
constexpr UINT32 kArmWord = 4;

// wulk_cqp_poll_registers waits 10 microseconds between reads, so this allows roughly 10 ms.
constexpr UINT32 kCcqDestroyPolls = 1000;
constexpr UINT64 kValid = UINT64{1} << kValidShift;

}  // namespace

// ---------------------------------------------------------------------------
// Completion queues.

namespace {

// The fields every CQ command carries: size, context, shadow area and the
// event-queue header bits.
std::array<WqeField, 9> CqFields(const wulk_sc_cq* cq, UINT64 cookie) {
  // Each entry is qword, first bit, width and value. The cookie goes out without its lowest bit,
  // which leaves the top bit of an event entry free for the valid flag; wulk_sc_process_ceq shifts
  // it back, so 0x1234 travels as 0x91A and returns as 0x1234. This needs even cookies. Without a
  // valid event queue the id field is sent as 0, whatever the record holds.
  const bool ceq_valid = cq->ceq_id_valid != 0;
  return {{Whole(0, cq->cq_uk.cq_size), Whole(1, cookie >> 1), Whole(5, cq->shadow_area_pa),
           {3, 0, 17, cq->cq_uk.cq_id}, {3, 24, 7, ceq_valid ? cq->ceq_id : 0},
           Flag(3, 48, cq->ceqe_mask != 0), Flag(3, 49, ceq_valid), Flag(3, 60, cq->tph_en != 0),
           Flag(3, 61, cq->cq_uk.avoid_mem_cflct != 0)}};
}

// The CQ create command's WQE (the CCQ's and every other CQ's); a modify
// writes the same fields with its resize bit and its own threshold.
wulk_status_code WriteCq(wulk_sc_cq* cq, UINT64 scratch, UINT8 opcode, BOOLEAN post_sq,
                         const CHAR* label, UINT32 threshold, BOOLEAN check_overflow,
                         bool resize) {
  // A cookie of 0 means the CQ has no entry in the context table. It is refused before Issue is
  // called, so no ring slot is used up.
  const UINT64 cookie = wulk_ctx_cookie(cq);
  if (cookie == 0) return WULK_ERR_BAD_PTR;
  const bool virtual_map = cq->virtual_map != 0;
  // The queue's memory is named in one of two ways, by bus address in qword 4 or by the index of
  // its first PBL entry in qword 6. The one not in use is sent as 0, and bit 47 tells which
  // applies.
  return Issue(CqpOf(cq), scratch, opcode, post_sq, label,
               {{2, 0, 18, threshold}, Whole(4, virtual_map ? 0 : cq->cq_pa),
                Whole(6, virtual_map ? cq->first_pm_pbl_idx : 0), Whole(7, cq->tph_val),
                Flag(3, 43, resize), {3, 44, 2, cq->pbl_chunk_size},
                Flag(3, 46, check_overflow != 0), Flag(3, 47, virtual_map)},
               CqFields(cq, cookie));
}

wulk_status_code CreateCq(wulk_sc_cq* cq, UINT64 scratch, BOOLEAN check_overflow,
                          BOOLEAN post_sq) {
  return WriteCq(cq, scratch, kOpCreateCq, post_sq, "CQ_CREATE WQE", cq->shadow_read_threshold,
                 check_overflow, false);
}

// The CQ destroy command's WQE. The CQ keeps its context entry until its
// owner has seen the destroy complete: the engine may still name the CQ by
// it, and a refused destroy leaves the CQ in place under the same cookie.
wulk_status_code DestroyCq(wulk_sc_cq* cq, UINT64 scratch, BOOLEAN post_sq, bool ccq) {
  const UINT64 cookie = wulk_ctx_cookie(cq);
  if (cookie == 0) return WULK_ERR_BAD_PTR;
  // The control CQ's destroy leaves out the virtual mapping and the chunk size even when the
  // record has them; only the common fields describe it.
  const bool virtual_map = !ccq && cq->virtual_map != 0;
  const wulk_status_code status =
      Build(CqpOf(cq), scratch, kOpDestroyCq, ccq ? "CCQ_DESTROY WQE" : "CQ_DESTROY WQE",
            {Whole(6, virtual_map ? cq->first_pm_pbl_idx : 0),
             {3, 44, 2, ccq ? 0u : cq->pbl_chunk_size}, Flag(3, 47, virtual_map)},
            CqFields(cq, cookie));
  if (status != WULK_SUCCESS) return status;
  // The control CQ's destroy is only built here, even if the caller wants it posted. Its
  // completion cannot be awaited through the queue that is going away, so wulk_sc_ccq_destroy
  // rings the doorbell itself and watches the tail register.
  return post_sq && !ccq ? wulk_sc_cqp_post_sq(CqpOf(cq)) : WULK_SUCCESS;
}

}  // namespace

wulk_status_code wulk_sc_cq_create(wulk_sc_cq* cq, UINT64 scratch, BOOLEAN check_overflow,
                                   BOOLEAN post_sq) {
  // The header has 17 bits for the CQ id and 7 for the event queue's, so larger values would reach
  // the device cut short. The event-queue id is checked even when ceq_id_valid is 0, so an unused
  // id must still be in range.
  if (cq->cq_uk.cq_id > kMaxCqId) return WULK_ERR_INVALID_CQ_ID;
  if (cq->ceq_id > kMaxCqCeqId) return WULK_ERR_INVALID_CEQ_ID;
  return CreateCq(cq, scratch, check_overflow, post_sq);
}

wulk_status_code wulk_sc_cq_destroy(wulk_sc_cq* cq, UINT64 scratch, BOOLEAN post_sq) {
  return DestroyCq(cq, scratch, post_sq, false);
}

wulk_status_code wulk_sc_ccq_init(wulk_sc_cq* cq, wulk_ccq_init_info* info) {
  if (info->num_elem < 1 || info->num_elem > kMaxCcqElements) return WULK_ERR_INVALID_SIZE;
  if (info->ceq_id > kMaxCqCeqId) return WULK_ERR_INVALID_CEQ_ID;
  // The index counts only for a virtually mapped queue; for a contiguous one it is stored
  // unchecked, and WriteCq sends 0 in its place.
  if (info->virtual_map && info->first_pm_pbl_idx >= PbleCount(info->dev))
    return WULK_ERR_INVALID_PBLE_INDEX;
  // Registration is the last step that can fail, so a refused init leaves neither a context entry
  // nor a half-filled record. The entry must exist before wulk_sc_ccq_create, which needs the
  // cookie.
  if (wulk_ctx_register(WULK_CTX_CQ, cq) == 0) return WULK_ERR_NO_MEMORY;
  cq->cq_pa = info->cq_pa;
  cq->cq_uk.cq_base = info->cq_base;
  cq->shadow_area_pa = info->shadow_area_pa;
  cq->cq_uk.shadow_area = info->shadow_area;
  cq->shadow_read_threshold = info->shadow_read_threshold;
  cq->dev = info->dev;
  cq->ceq_id = info->ceq_id;
  cq->cq_uk.signature = WULK_CQ_SIGNATURE;
  cq->ceqe_mask = info->ceqe_mask;
  cq->cq_type = 4;
  cq->ceq_id_valid = info->ceq_id_valid;
  cq->tph_en = info->tph_en;
  cq->tph_val = info->tph_val;
  cq->cq_uk.avoid_mem_cflct = info->avoid_mem_cflct;
  cq->pbl_list = info->pbl_list;
  cq->virtual_map = info->virtual_map;
  cq->pbl_chunk_size = info->pbl_chunk_size;
  cq->first_pm_pbl_idx = info->first_pm_pbl_idx;
  cq->cq_uk.cq_size = info->num_elem;
  // The control CQ is CQ 0; wulk_sc_ccq_arm writes this id to the arm register.
  cq->cq_uk.cq_id = 0;
  cq->cq_uk.cq_ring = {0, 0, info->num_elem};
  // An entry counts as new when its valid bit equals the polarity. Starting at 1 means the ring's
  // memory must begin with clear valid bits, or stale contents would be read as completions.
  cq->cq_uk.polarity = 1;
  cq->cq_uk.cqe_alloc_reg = nullptr;
  // The completion waits in wulk_cqp.cpp reach the queue through this pointer; while it is null
  // they find nothing and time out.
  info->dev->ccq = cq;
  return WULK_SUCCESS;
}

wulk_status_code wulk_sc_ccq_create(wulk_sc_cq* ccq, UINT64 scratch, BOOLEAN check_overflow,
                                    BOOLEAN post_sq) {
  wulk_status_code status = CreateCq(ccq, scratch, check_overflow, post_sq);
  if (status != WULK_SUCCESS) return status;
  // The create is confirmed by an entry in the very queue it creates, so success also shows that
  // the queue delivers. Without post_sq nothing is awaited, and the caller has to post and call
  // wulk_sc_ccq_create_done.
  if (post_sq) {
    status = wulk_sc_ccq_create_done(ccq);
    if (status != WULK_SUCCESS) return status;
  }
  // From here on segment-descriptor updates go through wulk_cqp_sds_cmd instead of the handler
  // that polls registers. An error above returns first and leaves the earlier handler in place.
  CqpOf(ccq)->process_cqp_sds = wulk_cqp_sds_cmd;
  return WULK_SUCCESS;
}

wulk_status_code wulk_sc_ccq_destroy(wulk_sc_cq* ccq, UINT64 scratch, BOOLEAN post_sq) {
  // FALSE and true together make DestroyCq build the command without ringing the doorbell; the
  // wait below posts it if asked. With post_sq false, that call only checks the CQP's error bit.
  const wulk_status_code status = DestroyCq(ccq, scratch, FALSE, true);
  if (status != WULK_SUCCESS) return status;
  return wulk_cqp_wait_registers(CqpOf(ccq), post_sq, kCcqDestroyPolls);
}

// Bits 0-13 and 15 kept, bit 14 set, bits 16-17 a sequence number counted
// on; the CQ's id then goes to the arm register.
void wulk_sc_ccq_arm(wulk_sc_cq* ccq) {
  constexpr UINT64 kKept = 0x3FFF | UINT64{1} << 15;
  constexpr UINT64 kArmed = UINT64{1} << 14;
  const UINT64 word = wulk_get_qword(ccq->cq_uk.shadow_area, kArmWord);
  // The sequence runs 0 to 3 and wraps. A word of 0x18005 has sequence 1 and becomes 0x2C005:
  // sequence 2, the arm bit, and the kept bits 0x8005. Everything above bit 17 is cleared.
  const UINT64 sequence = ((word >> 16) + 1) & 0x3;
  wulk_set_qword(ccq->cq_uk.shadow_area, kArmWord, (word & kKept) | kArmed | sequence << 16);
  // The shadow word has to be complete before this write, since the device may act on it as soon
  // as the id arrives.
  wulk_wr32(ccq->dev->hw, wulk_regs(ccq->dev).cq_arm, ccq->cq_uk.cq_id);
}

// ---------------------------------------------------------------------------
// Event queues.

wulk_status_code wulk_sc_ceq_init(wulk_sc_ceq* ceq, wulk_ceq_init_info* info) {
  if (info->elem_cnt < 1 || info->elem_cnt > kMaxCeqElements) return WULK_ERR_INVALID_SIZE;
  if (info->ceq_id > kMaxCeqId) return WULK_ERR_INVALID_CEQ_ID;
  if (info->virtual_map && info->first_pm_pbl_idx >= PbleCount(info->dev))
    return WULK_ERR_INVALID_PBLE_INDEX;
  ceq->signature = WULK_CEQ_SIGNATURE;
  ceq->size = sizeof(*ceq);
  ceq->ceqe_base = info->ceqe_base;
  ceq->ceq_id = info->ceq_id;
  ceq->dev = info->dev;
  ceq->elem_cnt = info->elem_cnt;
  ceq->ceq_elem_pa = info->ceqe_pa;
  ceq->virtual_map = info->virtual_map;
  // For a contiguous queue the PBL values are cleared here, because wulk_sc_ceq_destroy and
  // CeqFields send them without testing virtual_map again.
  ceq->pbl_chunk_size = info->virtual_map ? info->pbl_chunk_size : 0;
  ceq->first_pm_pbl_idx = info->virtual_map ? info->first_pm_pbl_idx : 0;
  ceq->pbl_list = info->virtual_map ? info->pbl_list : nullptr;
  ceq->tph_en = info->tph_en;
  ceq->tph_val = info->tph_val;
  ceq->ceq_ring = {0, 0, info->elem_cnt};
  // As with the control CQ, the first pass expects valid bits of 1, so the entries must start out
  // with the bit clear.
  ceq->polarity = 1;
  // The device keeps one queue per id: a second init with the same id replaces the pointer. The
  // CEQ itself gets no context cookie, as its commands name it by id.
  info->dev->ceq[info->ceq_id] = ceq;
  return WULK_SUCCESS;
}

namespace {

// The header fields of a CEQ command.
std::array<WqeField, 4> CeqFields(const wulk_sc_ceq* ceq) {
  return {{{3, 0, 8, ceq->ceq_id}, {3, 44, 2, ceq->pbl_chunk_size},
           Flag(3, 47, ceq->virtual_map != 0), Flag(3, 60, ceq->tph_en != 0)}};
}

}  // namespace

wulk_status_code wulk_sc_ceq_create(wulk_sc_ceq* ceq, UINT64 scratch, BOOLEAN post_sq) {
  const bool virtual_map = ceq->virtual_map != 0;
  return Issue(ceq->dev->cqp, scratch, kOpCreateCeq, post_sq, "CEQ_CREATE WQE",
               {Whole(2, ceq->elem_cnt), Whole(4, virtual_map ? 0 : ceq->ceq_elem_pa),
                Whole(6, virtual_map ? ceq->first_pm_pbl_idx : 0), Whole(7, ceq->tph_val)},
               CeqFields(ceq));
}

wulk_status_code wulk_sc_cceq_create(wulk_sc_ceq* ceq, UINT64 scratch) {
  // The command is always posted, and its completion is then read from the control CQ, so that
  // queue must be working first.
  const wulk_status_code status = wulk_sc_ceq_create(ceq, scratch, TRUE);
  return status != WULK_SUCCESS ? status : wulk_sc_cceq_create_done(ceq);
}

wulk_status_code wulk_sc_ceq_destroy(wulk_sc_ceq* ceq, UINT64 scratch, BOOLEAN post_sq) {
  return Issue(ceq->dev->cqp, scratch, kOpDestroyCeq, post_sq, "CEQ_DESTROY WQE",
               {Whole(2, ceq->elem_cnt), Whole(6, ceq->first_pm_pbl_idx)}, CeqFields(ceq));
}

// The entry names a CQ by its context cookie; a cookie the table does not
// hold, or a CQ whose device or CQP fails its tag, leaves the entry there.
void* wulk_sc_process_ceq(wulk_sc_dev* dev, wulk_sc_ceq* ceq) {
  wulk_ring& ring = ceq->ceq_ring;
  // A call takes at most one entry, so a caller drains the queue by repeating until it gets null.
  // Null covers both an empty queue and an entry that was refused.
  const UINT64 entry = wulk_get_qword(ceq->ceqe_base, ring.tail);
  if ((entry >> kValidShift) != ceq->polarity) return nullptr;
  // The valid bit is masked off and the shift from CqFields undone before the lookup. The tag
  // checks that follow come before any use of the CQ's id or the move of the tail.
  auto* cq = static_cast<wulk_sc_cq*>(wulk_ctx_lookup(WULK_CTX_CQ, (entry & ~kValid) << 1));
  if (cq == nullptr || cq->cq_uk.signature != WULK_CQ_SIGNATURE || !DeviceValid(cq->dev) ||
      !CqpValid(cq->dev->cqp))
    return nullptr;
  ring.tail = (ring.tail + 1) % ceq->elem_cnt;
  // The polarity flips on each wrap. With 4 entries, taking entry 3 brings the tail to 0 and turns
  // 1 into 0, so entries left from the first pass look old until the device rewrites them with a
  // valid bit of 0.
  if (ring.tail == 0) ceq->polarity = !ceq->polarity;
  wulk_wr32(dev->hw, wulk_regs(dev).cq_ack, cq->cq_uk.cq_id);
  return cq;
}

// ---------------------------------------------------------------------------
// The asynchronous event queue.

wulk_status_code wulk_sc_aeq_init(wulk_sc_aeq* aeq, wulk_aeq_init_info* info) {
  if (info->elem_cnt < 1 || info->elem_cnt > kMaxAeqElements) return WULK_ERR_INVALID_SIZE;
  if (info->virtual_map && info->first_pm_pbl_idx >= PbleCount(info->dev))
    return WULK_ERR_INVALID_PBLE_INDEX;
  aeq->signature = WULK_AEQ_SIGNATURE;
  aeq->size = sizeof(*aeq);
  aeq->polarity = 1;
  aeq->aeqe_base = reinterpret_cast<wulk_sc_aeqe*>(info->aeqe_base);
  aeq->dev = info->dev;
  aeq->elem_cnt = info->elem_cnt;
  aeq->aeq_elem_pa = info->aeq_elem_pa;
  aeq->virtual_map = info->virtual_map;
  aeq->pbl_list = info->virtual_map ? info->pbl_list : nullptr;
  aeq->pbl_chunk_size = info->virtual_map ? info->pbl_chunk_size : 0;
  // Cleared for a contiguous queue, as wulk_sc_aeq_destroy sends the index without looking at
  // virtual_map.
  aeq->first_pm_pbl_idx = info->virtual_map ? info->first_pm_pbl_idx : 0;
  aeq->aeq_ring = {0, 0, info->elem_cnt};
  info->dev->aeq = aeq;
  return WULK_SUCCESS;
}

wulk_status_code wulk_sc_aeq_create(wulk_sc_aeq* aeq, UINT64 scratch, BOOLEAN post_sq) {
  const bool virtual_map = aeq->virtual_map != 0;
  return Issue(aeq->dev->cqp, scratch, kOpCreateAeq, post_sq, "AEQ_CREATE WQE",
               {Whole(2, aeq->elem_cnt), Whole(4, virtual_map ? 0 : aeq->aeq_elem_pa),
                Whole(6, virtual_map ? aeq->first_pm_pbl_idx : 0),
                {3, 44, 2, aeq->pbl_chunk_size}, Flag(3, 47, virtual_map)});
}

wulk_status_code wulk_sc_aeq_destroy(wulk_sc_aeq* aeq, UINT64 scratch, BOOLEAN post_sq) {
  // Nothing waits for the completion here; wulk_sc_aeq_destroy_done does that for a posted
  // command. The queue's memory has to stay until then.
  return Issue(aeq->dev->cqp, scratch, kOpDestroyAeq, post_sq, "AEQ_DESTROY WQE",
               {Whole(2, aeq->elem_cnt), Whole(6, aeq->first_pm_pbl_idx),
                {3, 44, 2, aeq->pbl_chunk_size}, Flag(3, 47, aeq->virtual_map != 0)});
}

namespace {

// What an event's source (bits 50-53) says about it.
enum class AeContext : UINT8 { None, QueuePair, CompletionQueue };
struct AeSource {
  // The context decides how wulk_sc_get_next_aeqe reads the entry's first qword: as a queue pair's
  // context, as a CQ's shifted cookie, or not at all.
  AeContext context;
  bool sq;
  bool in_rdrsp_wr;
  bool out_rdrsp;
  // Tells whether bits 18-31 of the event hold a WQE index.
  bool wqe_idx;
};
constexpr AeSource kNone{AeContext::None, false, false, false, false};
constexpr AeSource kCq{AeContext::CompletionQueue, false, false, false, false};
constexpr AeSource kRq{AeContext::QueuePair, false, false, false, true};
constexpr AeSource kSq{AeContext::QueuePair, true, false, false, true};
constexpr AeSource kInRead{AeContext::QueuePair, false, true, false, false};
constexpr AeSource kOutRead{AeContext::QueuePair, false, false, true, false};
// The position is the source code. Multiples of 4 have no context, 2, 6, 10 and 14 name a CQ, and
// odd codes name a queue pair, in pairs: 1 and 3 receive, 5 and 7 send, 9 and 11 kInRead, 13 and
// 15 kOutRead. All 16 values of the four bits have an entry, so the lookup needs no range check.
constexpr std::array<AeSource, 16> kAeSources = {kNone, kRq,     kCq, kRq,     kNone, kSq,
                                                 kCq,   kSq,     kNone, kInRead, kCq, kInRead,
                                                 kNone, kOutRead, kCq, kOutRead};

}  // namespace

wulk_status_code wulk_sc_get_next_aeqe(wulk_sc_aeq* aeq, wulk_aeqe_info* info) {
  wulk_ring& ring = aeq->aeq_ring;
  const UINT64* entry = aeq->aeqe_base[ring.tail].buf;
  const UINT64 context = wulk_get_qword(entry, 0);
  const UINT64 word = wulk_get_qword(entry, 1);
  // On an empty queue the caller's record is left untouched.
  if ((word >> kValidShift) != aeq->polarity) return WULK_ERR_QUEUE_EMPTY;
  wulk_debug_buf(aeq->dev, WULK_DEBUG_WQE, "AEQ_ENTRY", entry, sizeof(wulk_sc_aeqe));
  info->qp_cq_id = static_cast<UINT32>(word & 0x3FFFF);
  // The cast to 16 bits does the masking, so this is bits 34-49, just below the source in bits
  // 50-53.
  info->ae_id = static_cast<UINT16>(word >> 34);
  info->tcp_state = static_cast<UINT8>(word >> 57 & 0xF);
  info->iwarp_state = static_cast<UINT8>(word >> 54 & 0x7);
  info->q2_data_written = static_cast<UINT8>(word >> 61 & 0x3);
  info->aeqe_overflow = (word >> 33 & 1) != 0;
  const AeSource& source = kAeSources[word >> 50 & 0xF];
  info->qp = source.context == AeContext::QueuePair;
  info->cq = source.context == AeContext::CompletionQueue;
  info->sq = source.sq;
  info->in_rdrsp_wr = source.in_rdrsp_wr;
  info->out_rdrsp = source.out_rdrsp;
  // For a CQ event wqe_idx keeps whatever the caller had in it, so it must not be read when
  // info->cq is set.
  if (source.context != AeContext::CompletionQueue)
    info->wqe_idx = source.wqe_idx ? static_cast<UINT16>(word >> 18 & 0x3FFF) : 0;
  // A CQ is named by its cookie without the lowest bit, as in a CEQ entry, so the shift restores
  // it. A queue pair's context is passed on as it stands.
  info->compl_ctx = source.context == AeContext::QueuePair         ? context
                    : source.context == AeContext::CompletionQueue ? context << 1
                                                                   : 0;
  // Only the software's place in the ring moves; the device is told about consumed entries
  // separately, through wulk_sc_repost_aeq_entries.
  ring.tail = (ring.tail + 1) % aeq->elem_cnt;
  if (ring.tail == 0) aeq->polarity = !aeq->polarity;
  return WULK_SUCCESS;
}

wulk_status_code wulk_sc_repost_aeq_entries(wulk_sc_dev* dev, UINT32 count) {
  // A larger total is refused without a register write and has to be split by the caller: 600
  // entries go as 255, 255 and 90.
  if (count > kMaxAeqRepost) return WULK_ERR_INVALID_SIZE;
  wulk_wr32(dev->hw, wulk_regs(dev).aeq_alloc, count);
  return WULK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Completion-queue modify.

// The record takes the request's values first; the WQE then carries them.
wulk_status_code wulk_sc_cq_modify(wulk_sc_cq* cq, wulk_modify_cq_info* info, UINT64 scratch,
                                   BOOLEAN post_sq) {
  // An id above 7 bits would reach the header cut to another event queue.
  if ((info->ceq_valid || info->ceq_change) && info->ceq_id > kMaxCqCeqId)
    return WULK_ERR_INVALID_CEQ_ID;
  if (info->cq_resize && info->virtual_map && info->first_pm_pbl_idx >= PbleCount(cq->dev))
    return WULK_ERR_INVALID_PBLE_INDEX;
  // The address, the PBL list and, for a virtually mapped CQ, the first PBL index come from the
  // request even without a resize. A caller that changes only the event queue must still pass the
  // current ones.
  cq->pbl_list = info->pbl_list;
  cq->cq_pa = info->cq_pa;
  const UINT32 size = info->cq_resize ? info->cq_size : cq->cq_uk.cq_size;
  const BOOLEAN ceq_id_valid = info->ceq_change ? TRUE : cq->ceq_id_valid;
  // A change to event queue 5 gives a valid flag and id 5. Without a change the record's own
  // binding stays, with id 0 if there was none. A modify can therefore move a CQ to another event
  // queue but not detach it.
  const UINT32 ceq_id = info->ceq_change ? info->ceq_id : (ceq_id_valid ? cq->ceq_id : 0);
  const BOOLEAN virtual_map = info->cq_resize ? info->virtual_map : cq->virtual_map;
  // The chunk size has a meaning only for a virtually mapped queue, so a resize to contiguous
  // memory resets it to 0.
  const UINT8 chunk_size =
      !virtual_map ? 0 : info->cq_resize ? info->pbl_chunk_size : cq->pbl_chunk_size;
  const UINT32 first_pm_pbl_idx = virtual_map ? info->first_pm_pbl_idx : 0;
  const BOOLEAN check_overflow =
      info->check_overflow_change ? info->check_overflow : cq->check_overflow;
  cq->cq_uk.cq_size = size;
  cq->pbl_chunk_size = chunk_size;
  cq->ceq_id = ceq_id;
  cq->ceq_id_valid = ceq_id_valid;
  cq->virtual_map = virtual_map;
  cq->check_overflow = check_overflow;
  cq->first_pm_pbl_idx = first_pm_pbl_idx;
  // The threshold goes from the request straight into the command; the record keeps the one it was
  // created with.
  return WriteCq(cq, scratch, kOpModifyCq, post_sq, "CQ_MODIFY WQE", info->shadow_read_threshold,
                 check_overflow, info->cq_resize != 0);
}
