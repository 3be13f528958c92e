// The RDMA code's user-level queue operations. Every qword written to queue
// memory, a shadow area or a doorbell goes through the kernel-memory copy
// (a WQE's header last, so the engine never sees a valid header over a
// half-written WQE); every qword read from them comes back the same way.
#include "module5/wulk_user_queues.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "hwx/hwxmemory.h"
#include "hwx/hwxos.h"
#include "module5/wulk_osdep.h"

UINT32 nop_signature = 0;

namespace {

// Send rings are arrays of 32-byte slots; a WQE stays within one 128-byte
// line.
constexpr UINT32 kSlotBytes = 32;
constexpr UINT32 kLineBytes = 128;
constexpr UINT32 kSlotsPerLine = kLineBytes / kSlotBytes;
constexpr UINT32 kHeader = 3;

constexpr UINT32 kMinDepth = 4;
constexpr UINT32 kMaxShiftedDepth = 0x4000;
constexpr UINT8 kMaxFragCount = 7;
constexpr UINT32 kInlineFirstBytes = 16;
constexpr UINT64 kMaxWriteLength = 0x7FC00000;
constexpr UINT32 kMaxCqSize = 0xFFFFF;
constexpr UINT64 kHwTailMask = 0x3FFF;
constexpr UINT32 kArmWord = 4;
constexpr UINT32 kRqMultiplierBase = 4;

// Header bits of a send or receive WQE.
constexpr unsigned kOpcodeShift = 32;
constexpr UINT64 kOpcodeMask = 0x3F;
constexpr unsigned kFragShift = 38;
constexpr UINT64 kFragMask = 0x7;
constexpr unsigned kInlineLengthShift = 48;
constexpr UINT64 kInlineLengthMask = 0x7F;
constexpr unsigned kPushBit = 56;
constexpr unsigned kInlineBit = 57;
constexpr unsigned kReadFenceBit = 60;
constexpr unsigned kLocalFenceBit = 61;
constexpr unsigned kSignaledBit = 62;
constexpr unsigned kValidBit = 63;
constexpr unsigned kBindReadsBit = 50;
constexpr unsigned kBindWritesBit = 51;
constexpr unsigned kBindVaBasedBit = 53;

constexpr UINT8 kOpRdmaWrite = 0x00;
constexpr UINT8 kOpRdmaRead = 0x01;
constexpr UINT8 kOpBindWindow = 0x08;
constexpr UINT8 kOpLocalInvalidate = 0x0A;
constexpr UINT8 kOpRdmaReadInvalidate = 0x0B;
constexpr UINT8 kOpNop = 0x0C;
// The operation type a receive completion reports.
constexpr UINT8 kOpReceive = 7;

// CQE fields.
constexpr UINT64 kLow32 = 0xFFFFFFFF;
constexpr unsigned kTcpSeqShift = 32;
constexpr UINT64 kTcpSeqMask = 0xFF;
constexpr unsigned kQpIdShift = 32;
constexpr UINT64 kQpIdMask = 0x3FFFF;
constexpr UINT64 kMinorMask = 0xFF;
constexpr unsigned kMajorShift = 16;
constexpr UINT64 kMajorMask = 0xFF;
constexpr unsigned kCqeIndexShift = 32;
constexpr UINT64 kCqeIndexMask = 0x3FFF;
constexpr unsigned kPushDroppedBit = 51;
constexpr unsigned kSrqBit = 52;
constexpr unsigned kStagInvalidatedBit = 53;
constexpr unsigned kSolicitedBit = 54;
constexpr unsigned kErrorBit = 55;
constexpr unsigned kCqeOpTypeShift = 56;
constexpr unsigned kSendQueueBit = 62;
constexpr UINT32 kCqeBytes = 32;
constexpr UINT32 kWideCqeBytes = 64;

// Arm word bits.
constexpr UINT64 kArmSelectMask = 0x3FFF;
constexpr UINT64 kArmNext = UINT64{1} << 14;
constexpr UINT64 kArmSolicited = UINT64{1} << 15;
constexpr unsigned kArmSequenceShift = 16;
constexpr UINT64 kArmSequenceMask = 0x3;

UINT64 Bit(bool set, unsigned bit) { return set ? UINT64{1} << bit : 0; }
bool BitOf(UINT64 word, unsigned bit) { return (word >> bit & 1) != 0; }

// Sizes by steps: the first step whose bound holds the value.
struct SizeStep {
  UINT32 upTo;
  UINT8 size;
};
constexpr SizeStep kShiftSteps[] = {{1, 0}, {3, 1}, {0xFF, 2}};
constexpr SizeStep kSendSizes[] = {{1, 32}, {3, 64}, {5, 96}, {7, 128}};
constexpr SizeStep kReceiveSizes[] = {{1, 32}, {3, 64}, {7, 128}};
constexpr SizeStep kInlineSizes[] = {{16, 32}, {48, 64}, {80, 96}, {112, 128}};

wulk_status_code SizeFrom(std::span<const SizeStep> steps, UINT32 value, UINT8* size,
                          wulk_status_code refusal) {
  const auto step = std::find_if(steps.begin(), steps.end(),
                                 [value](const SizeStep& each) { return value <= each.upTo; });
  if (step == steps.end()) return refusal;
  *size = step->size;
  return WULK_SUCCESS;
}

// The ring rules: one slot always stays free.
UINT32 Used(const wulk_ring& ring) { return (ring.head + ring.size - ring.tail) % ring.size; }
bool Full(const wulk_ring& ring) { return Used(ring) == ring.size - 1; }
bool Empty(const wulk_ring& ring) { return Used(ring) == 0; }

wulk_status_code MoveHead(wulk_ring& ring) {
  if (Full(ring)) return WULK_ERR_RING_FULL;
  ring.head = (ring.head + 1) % ring.size;
  return WULK_SUCCESS;
}

void MoveTail(wulk_ring& ring) { ring.tail = (ring.tail + 1) % ring.size; }

UINT64* SendSlot(const wulk_qp_uk* qp, UINT32 index) { return qp->sq_base[index].elem; }

void RingDoorbell(UINT32* reg, UINT32 value) {
  if (reg != nullptr) HwxUtoKMemcpy(reg, &value, sizeof value);
}

// A slot's header qword saying "not valid" to the pass that expects the
// valid bit polarity.
UINT64 NotValid(UINT8 polarity) { return Bit(polarity == 0, kValidBit); }

void WriteFiller(wulk_qp_uk* qp) {
  const UINT32 head = qp->sq_ring.head;
  const UINT32 next = (head + 1) % qp->sq_ring.size;
  // The slot after the filler is marked for the pass that will reach it:
  // slot 0 belongs to the next pass, whose valid value is the opposite.
  wulk_set_qword(SendSlot(qp, next), kHeader,
                 next == 0 ? Bit(qp->swqe_polarity != 0, kValidBit)
                           : NotValid(qp->swqe_polarity));
  UINT64* slot = SendSlot(qp, head);
  for (UINT32 index = 0; index < kHeader; ++index) wulk_set_qword(slot, index, 0);
  wulk_set_qword(slot, kHeader,
                 UINT64{nop_signature++} | UINT64{kOpNop} << kOpcodeShift |
                     Bit(qp->swqe_polarity != 0, kValidBit));
}

// The slots the WQE at a send slot takes, from its header: an inline WQE
// by its data length, any other by its fragment count.
UINT32 SlotsOf(const wulk_qp_uk* qp, UINT32 index) {
  const UINT64 header = wulk_get_qword(SendSlot(qp, index), kHeader);
  UINT8 bytes = kLineBytes;
  if (BitOf(header, kInlineBit))
    SizeFrom(kInlineSizes, static_cast<UINT32>(header >> kInlineLengthShift & kInlineLengthMask),
             &bytes, WULK_ERR_INVALID_IMM_DATA_SIZE);
  else
    SizeFrom(kSendSizes, static_cast<UINT32>((header >> kFragShift & kFragMask) + 1), &bytes,
             WULK_ERR_INVALID_FRAG_COUNT);
  return bytes / kSlotBytes;
}

// A request's fragment list and count, read where every member that has
// them keeps them.
struct Fragments {
  const wulk_sge* list;
  UINT8 count;
};

Fragments FragmentsOf(const wulk_post_sq_info* info) {
  const auto* bytes = reinterpret_cast<const UINT8*>(&info->op);
  Fragments fragments{};
  std::memcpy(&fragments.list, bytes + WULK_FRAG_LIST_OFFSET, sizeof fragments.list);
  fragments.count = bytes[WULK_FRAG_COUNT_OFFSET];
  return fragments;
}

// Fragment 0 at byte 0, the others from byte 32 on.
void WriteFragments(UINT64* wqe, const wulk_sge* list, UINT32 count) {
  for (UINT32 index = 0; index < count; ++index)
    wulk_set_fragment(wqe, index == 0 ? 0 : kSlotBytes + 16 * (index - 1), &list[index]);
}

UINT64 FragField(UINT32 count) { return UINT64{count > 1 ? count - 1 : 0} << kFragShift; }

// The header bits every send WQE of a request carries; the valid bit is
// added when the header is written, after taking the slot has settled the
// pass.
UINT64 RequestHeader(const wulk_post_sq_info* info, UINT8 opcode) {
  return UINT64{opcode & kOpcodeMask} << kOpcodeShift | Bit(info->read_fence != 0, kReadFenceBit) |
         Bit(info->local_fence != 0, kLocalFenceBit) | Bit(info->signaled != 0, kSignaledBit);
}

UINT64 ValidBit(const wulk_qp_uk* qp) { return Bit(qp->swqe_polarity != 0, kValidBit); }

// Takes a send WQE and records the request's ID at its first slot.
UINT64* TakeSendWqe(wulk_qp_uk* qp, UINT64 wr_id, UINT8 bytes, UINT32* index) {
  UINT64* wqe = wulk_qp_get_next_send_wqe(qp, index, static_cast<wulk_qp_wqe_size>(bytes));
  if (wqe != nullptr) qp->sq_wrid_array[*index] = wr_id;
  return wqe;
}

// Writes the header last and rings the doorbell when asked.
wulk_status_code Finish(wulk_qp_uk* qp, UINT64* wqe, UINT64 header, BOOLEAN post_sq) {
  wulk_set_qword(wqe, kHeader, header | ValidBit(qp));
  if (post_sq) wulk_qp_post_wr(qp);
  return WULK_SUCCESS;
}

// A 32-byte WQE of three body qwords.
wulk_status_code PostSmall(wulk_qp_uk* qp, UINT64 wr_id, const std::array<UINT64, kHeader>& body,
                           UINT64 header, BOOLEAN post_sq) {
  UINT32 index = 0;
  UINT64* wqe = TakeSendWqe(qp, wr_id, kSlotBytes, &index);
  if (wqe == nullptr) return WULK_ERR_QP_TOOMANY_WRS_POSTED;
  for (UINT32 qword = 0; qword < kHeader; ++qword) wulk_set_qword(wqe, qword, body[qword]);
  return Finish(qp, wqe, header, post_sq);
}

// A send or RDMA write carrying fragments.
wulk_status_code PostFragments(wulk_qp_uk* qp, const wulk_post_sq_info* info,
                               const Fragments& fragments, UINT64 word2, UINT64 header,
                               BOOLEAN post_sq) {
  UINT8 bytes = 0;
  const wulk_status_code status =
      wulk_fragcnt_to_wqesize_sq(fragments.count, &bytes);
  if (status != WULK_SUCCESS) return status;
  UINT32 index = 0;
  UINT64* wqe = TakeSendWqe(qp, info->wr_id, bytes, &index);
  if (wqe == nullptr) return WULK_ERR_QP_TOOMANY_WRS_POSTED;
  wulk_set_qword(wqe, 2, word2);
  WriteFragments(wqe, fragments.list, fragments.count);
  return Finish(qp, wqe, header | FragField(fragments.count), post_sq);
}

// An inline WQE: the data's first 16 bytes at byte 0, the rest from byte 32;
// with a push page the finished WQE is copied there and the push doorbell
// rung.
wulk_status_code PostInline(wulk_qp_uk* qp, const wulk_post_sq_info* info, const void* data,
                            UINT32 length, const UINT64* word2, UINT64 header,
                            BOOLEAN post_sq) {
  UINT8 bytes = 0;
  const wulk_status_code status = wulk_inline_data_size_to_wqesize(length, &bytes);
  if (status != WULK_SUCCESS) return status;
  UINT32 index = 0;
  UINT64* wqe = TakeSendWqe(qp, info->wr_id, bytes, &index);
  if (wqe == nullptr) return WULK_ERR_QP_TOOMANY_WRS_POSTED;
  if (word2 != nullptr) wulk_set_qword(wqe, 2, *word2);
  auto* target = reinterpret_cast<UINT8*>(wqe);
  const auto* source = static_cast<const UINT8*>(data);
  for (UINT32 at = 0; at < length; ++at)
    target[at < kInlineFirstBytes ? at : at + kInlineFirstBytes] = source[at];
  const bool push = qp->push_db != nullptr;
  wulk_set_qword(wqe, kHeader,
                 header | UINT64{length} << kInlineLengthShift | Bit(push, kPushBit) |
                     Bit(true, kInlineBit) | ValidBit(qp));
  if (push) {
    const UINT32 copied = length > kInlineFirstBytes ? length + kInlineFirstBytes : kSlotBytes;
    HwxMemoryCopy(reinterpret_cast<UINT8*>(qp->push_wqe) + (index * kSlotBytes) % kLineBytes,
                  wqe, copied);
    wulk_qp_ring_push_db(qp, index);
  } else if (post_sq) {
    wulk_qp_post_wr(qp);
  }
  return WULK_SUCCESS;
}

bool CqValid(const wulk_cq_uk* cq) {
  return cq != nullptr && cq->signature == WULK_CQ_SIGNATURE && cq->cq_base != nullptr;
}

UINT64* CqeAt(const wulk_cq_uk* cq, UINT32 index) {
  const UINT32 stride = cq->avoid_mem_cflct ? kWideCqeBytes : kCqeBytes;
  return reinterpret_cast<UINT64*>(static_cast<UINT8*>(cq->cq_base) + UINT64{index} * stride);
}

// What reading a CQE gave: its status, and whether it stays in place for
// the next poll (an error completion while its queue still holds work).
struct Reading {
  wulk_status_code status;
  bool keep;
};

constexpr Reading kBadCqe = {WULK_ERR_BAD_IWARP_CQE, false};

// A send completion: without an error the WQE it names; with one the next
// WQE from the tail (filler NOPs skipped), never walking past the head.
Reading ReadSend(wulk_qp_uk* qp, UINT64 word3, wulk_cq_poll_info* info) {
  wulk_ring& ring = qp->sq_ring;
  if (!info->error) {
    const auto index = static_cast<UINT32>(word3 >> kCqeIndexShift & kCqeIndexMask);
    if (index >= ring.size) return kBadCqe;
    info->wr_id = qp->sq_wrid_array[index];
    info->op_type = static_cast<UINT8>(word3 >> kCqeOpTypeShift & kOpcodeMask);
    ring.tail = (index + SlotsOf(qp, index)) % ring.size;
    return {WULK_SUCCESS, false};
  }
  bool found = false;
  UINT32 last = 0;
  UINT8 opcode = kOpNop;
  while (ring.tail != ring.head && (!found || opcode == kOpNop)) {
    last = ring.tail;
    opcode = static_cast<UINT8>(wulk_get_qword(SendSlot(qp, last), kHeader) >> kOpcodeShift &
                                kOpcodeMask);
    const UINT32 toHead = (ring.head + ring.size - last) % ring.size;
    ring.tail = (last + std::min(SlotsOf(qp, last), toHead)) % ring.size;
    found = true;
  }
  if (!found) return kBadCqe;
  info->op_type = opcode;
  info->wr_id = qp->sq_wrid_array[last];
  return {WULK_SUCCESS, !Empty(ring)};
}

Reading ReadReceive(wulk_qp_uk* qp, UINT64 word0, UINT64 word2, UINT64 word3,
                    wulk_cq_poll_info* info) {
  wulk_ring& ring = qp->rq_ring;
  if (qp->rq_wqe_size_multiplier == 0) return kBadCqe;
  const auto cqeIndex = static_cast<UINT32>(word3 >> kCqeIndexShift & kCqeIndexMask);
  const UINT32 index =
      info->error ? ring.tail : cqeIndex * kRqMultiplierBase / qp->rq_wqe_size_multiplier;
  if (index >= ring.size) return kBadCqe;
  info->wr_id = qp->rq_wrid_array[index];
  info->op_type = kOpReceive;
  info->stag_invalid_set = BitOf(word3, kStagInvalidatedBit);
  if (info->stag_invalid_set) info->inv_stag = static_cast<UINT32>(word2 & kLow32);
  info->bytes_xfered = static_cast<UINT32>(word0 & kLow32);
  ring.tail = (index + 1) % ring.size;
  return {WULK_SUCCESS, info->error && !Empty(ring)};
}

// The queue pair a CQE names by its context cookie (never dereferenced
// unless the context table holds it as a queue pair).
Reading ReadQueuePair(UINT64* cqe, UINT64 word0, UINT64 word2, UINT64 word3,
                      wulk_cq_poll_info* info) {
  auto* qp = static_cast<wulk_qp_uk*>(wulk_ctx_lookup(WULK_CTX_QP, wulk_get_qword(cqe, 1)));
  if (qp == nullptr || qp->signature != WULK_QP_SIGNATURE) return kBadCqe;
  info->qp_handle = qp;
  const bool send = BitOf(word3, kSendQueueBit);
  const Reading reading = send ? ReadSend(qp, word3, info) : ReadReceive(qp, word0, word2, word3, info);
  if (reading.keep) {
    const UINT32 tail = send ? qp->sq_ring.tail : qp->rq_ring.tail;
    wulk_set_qword(cqe, kHeader,
                   (word3 & ~(kCqeIndexMask << kCqeIndexShift)) |
                       (UINT64{tail} & kCqeIndexMask) << kCqeIndexShift);
  }
  return reading;
}

}  // namespace

const wulk_qp_uk_ops iw_qp_uk_ops = {wulk_qp_post_wr,        wulk_qp_ring_push_db,
                                     wulk_rdma_write,        wulk_rdma_read,
                                     wulk_send,              wulk_inline_rdma_write,
                                     wulk_inline_send,       wulk_stag_local_invalidate,
                                     wulk_mw_bind,           wulk_post_receive,
                                     wulk_nop};
const wulk_cq_ops iw_cq_ops = {wulk_cq_request_notification, wulk_cq_poll_completion,
                               wulk_cq_post_entries, wulk_clean_cq};
const wulk_device_uk_ops iw_device_uk_ops = {wulk_cq_uk_init, wulk_qp_uk_init};

// ---------------------------------------------------------------------------
// Sizes.

wulk_status_code wulk_get_wqe_shift(UINT32 depth, UINT8 frag_cnt, UINT8* shift) {
  SizeFrom(kShiftSteps, frag_cnt, shift, WULK_ERR_INVALID_SIZE);
  if (depth < kMinDepth || !std::has_single_bit(depth) || (depth << *shift) > kMaxShiftedDepth)
    return WULK_ERR_INVALID_SIZE;
  return WULK_SUCCESS;
}

wulk_status_code wulk_fragcnt_to_wqesize_sq(UINT8 frag_cnt, UINT8* wqe_size) {
  return SizeFrom(kSendSizes, frag_cnt, wqe_size, WULK_ERR_INVALID_FRAG_COUNT);
}

wulk_status_code wulk_fragcnt_to_wqesize_rq(UINT8 frag_cnt, UINT8* wqe_size) {
  return SizeFrom(kReceiveSizes, frag_cnt, wqe_size, WULK_ERR_INVALID_FRAG_COUNT);
}

wulk_status_code wulk_inline_data_size_to_wqesize(UINT32 data_size, UINT8* wqe_size) {
  return SizeFrom(kInlineSizes, data_size, wqe_size, WULK_ERR_INVALID_IMM_DATA_SIZE);
}

// ---------------------------------------------------------------------------
// Initialisation.

wulk_status_code wulk_qp_uk_init(wulk_qp_uk* qp, wulk_qp_uk_init_info* info) {
  if (info->max_sq_frag_cnt > kMaxFragCount || info->max_rq_frag_cnt > kMaxFragCount)
    return WULK_ERR_INVALID_FRAG_COUNT;
  UINT8 sqShift = 0;
  wulk_status_code status = wulk_get_wqe_shift(info->sq_size, info->max_sq_frag_cnt, &sqShift);
  if (status != WULK_SUCCESS) return status;
  UINT8 rqShift = 0;
  status = wulk_get_wqe_shift(info->rq_size, info->max_rq_frag_cnt, &rqShift);
  if (status != WULK_SUCCESS) return status;
  // Completions name the queue pair by its context cookie.
  if (wulk_ctx_register(WULK_CTX_QP, qp) == 0) return WULK_ERR_NO_MEMORY;
  qp->signature = WULK_QP_SIGNATURE;
  qp->sq_base = info->sq;
  qp->rq_base = info->rq;
  qp->shadow_area = info->shadow_area;
  qp->sq_wrid_array = info->sq_wrid_array;
  qp->rq_wrid_array = info->rq_wrid_array;
  qp->wqe_alloc_reg = info->wqe_alloc_reg;
  qp->qp_id = info->qp_id;
  qp->sq_size = info->sq_size;
  qp->push_db = info->push_db;
  qp->push_wqe = info->push_wqe;
  qp->max_sq_frag_cnt = info->max_sq_frag_cnt;
  // Slot 0 is left out of the first pass: the first WQE goes to slot 1.
  // Slot 0 gets a NOP header with the first pass's valid bit, as if that
  // pass had filled it: left as it was, the engine entering the second pass
  // (valid value 0) would take zeroed memory for a valid WQE.
  wulk_set_qword(SendSlot(qp, 0), kHeader, UINT64{kOpNop} << kOpcodeShift | Bit(true, kValidBit));
  const UINT32 slots = info->sq_size << sqShift;
  qp->sq_ring = {0, 0, slots};
  qp->initial_ring = {0, 0, slots};
  status = MoveHead(qp->sq_ring);
  MoveTail(qp->sq_ring);
  if (status == WULK_SUCCESS) status = MoveHead(qp->initial_ring);
  qp->swqe_polarity = 1;
  qp->swqe_polarity_deferred = 1;
  qp->rwqe_polarity = 0;
  if (qp->use_srq) {
    qp->rq_size = 0;
    qp->rq_wqe_size = 0;
    qp->rq_wqe_size_multiplier = 0;
  } else {
    qp->rq_size = info->rq_size;
    qp->max_rq_frag_cnt = info->max_rq_frag_cnt;
    qp->rq_ring = {0, 0, info->rq_size};
    qp->rq_wqe_size = rqShift;
    qp->rq_wqe_size_multiplier = static_cast<UINT8>(kRqMultiplierBase << rqShift);
  }
  qp->ops = iw_qp_uk_ops;
  return status;
}

wulk_status_code wulk_cq_uk_init(wulk_cq_uk* cq, wulk_cq_uk_init_info* info) {
  if (info->cq_size < 1 || info->cq_size > kMaxCqSize) return WULK_ERR_INVALID_SIZE;
  cq->signature = WULK_CQ_SIGNATURE;
  cq->cq_base = info->cq_base;
  cq->cq_id = info->cq_id;
  cq->cq_size = info->cq_size;
  cq->cqe_alloc_reg = info->cqe_alloc_reg;
  cq->shadow_area = info->shadow_area;
  cq->avoid_mem_cflct = info->avoid_mem_cflct;
  cq->cq_ring = {0, 0, info->cq_size};
  cq->polarity = 1;
  cq->ops = iw_cq_ops;
  return WULK_SUCCESS;
}

wulk_status_code wulk_device_init_uk(wulk_dev_uk* dev) {
  dev->signature = WULK_DEV_SIGNATURE;
  dev->ops_uk = iw_device_uk_ops;
  return WULK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Taking WQEs and ringing doorbells.

UINT64* wulk_qp_get_next_send_wqe(wulk_qp_uk* qp, UINT32* wqe_idx, wulk_qp_wqe_size wqe_size) {
  wulk_ring& ring = qp->sq_ring;
  const UINT32 offset = ring.head % kSlotsPerLine * kSlotBytes;
  const UINT32 fillers = offset + wqe_size > kLineBytes ? (kLineBytes - offset) / kSlotBytes : 0;
  const UINT32 slots = wqe_size / kSlotBytes;
  // The whole request (its fillers and its slots) must fit, or nothing is
  // taken: slots left half-taken would stop the engine.
  if (fillers + slots > ring.size - 1 - Used(ring)) return nullptr;
  for (UINT32 filler = 0; filler < fillers; ++filler) {
    WriteFiller(qp);
    MoveHead(ring);
  }
  *wqe_idx = ring.head;
  if (*wqe_idx == 0) qp->swqe_polarity = !qp->swqe_polarity;
  for (UINT32 slot = 0; slot < slots; ++slot) MoveHead(ring);
  if (ring.head % kSlotsPerLine != 0)
    wulk_set_qword(SendSlot(qp, ring.head), kHeader, NotValid(qp->swqe_polarity));
  return SendSlot(qp, *wqe_idx);
}

UINT64* wulk_qp_get_next_recv_wqe(wulk_qp_uk* qp, UINT32* wqe_idx) {
  wulk_ring& ring = qp->rq_ring;
  if (ring.size == 0 || Full(ring)) return nullptr;
  *wqe_idx = ring.head;
  MoveHead(ring);
  if (*wqe_idx == 0) qp->rwqe_polarity = !qp->rwqe_polarity;
  return reinterpret_cast<UINT64*>(qp->rq_base) + UINT64{*wqe_idx} * qp->rq_wqe_size_multiplier;
}

void wulk_qp_post_wr(wulk_qp_uk* qp) {
  const auto tail = static_cast<UINT32>(wulk_get_qword(qp->shadow_area, 0) & kHwTailMask);
  const UINT32 head = qp->sq_ring.head;
  const UINT32 last = qp->initial_ring.head;
  if (tail != head) {
    const bool ring = head > last ? tail >= last && tail < head : tail >= last || tail < head;
    if (ring) RingDoorbell(qp->wqe_alloc_reg, qp->qp_id);
  }
  qp->initial_ring.head = head;
}

void wulk_qp_ring_push_db(wulk_qp_uk* qp, UINT32 wqe_idx) {
  RingDoorbell(qp->push_db, (wqe_idx >> 2) << 20 | qp->qp_id);
}

void wulk_set_fragment(UINT64* wqe, UINT32 offset, const wulk_sge* sge) {
  const UINT32 qword = offset / sizeof(UINT64);
  wulk_set_qword(wqe, qword, sge->tag_off);
  wulk_set_qword(wqe, qword + 1, sge->len | UINT64{sge->stag} << 32);
}

// ---------------------------------------------------------------------------
// Posting work.

wulk_status_code wulk_rdma_write(wulk_qp_uk* qp, wulk_post_sq_info* info, BOOLEAN post_sq) {
  const Fragments fragments = FragmentsOf(info);
  if (fragments.count > qp->max_sq_frag_cnt) return WULK_ERR_INVALID_FRAG_COUNT;
  // Summed wide, so lengths that wrap 32 bits are not taken for a short
  // message.
  UINT64 total = 0;
  for (UINT32 index = 0; index < fragments.count; ++index) total += fragments.list[index].len;
  if (total > kMaxWriteLength) return WULK_ERR_QP_INVALID_MSG_SIZE;
  const wulk_sge& remote = info->op.rdma_write.rem_addr;
  if (remote.stag == 0) return WULK_ERR_BAD_STAG;
  return PostFragments(qp, info, fragments, remote.tag_off,
                       RequestHeader(info, kOpRdmaWrite) | remote.stag, post_sq);
}

wulk_status_code wulk_rdma_read(wulk_qp_uk* qp, wulk_post_sq_info* info, BOOLEAN inv_stag,
                                BOOLEAN post_sq) {
  const wulk_post_rdma_read& read = info->op.rdma_read;
  UINT32 index = 0;
  UINT64* wqe = TakeSendWqe(qp, info->wr_id, kSlotBytes, &index);
  if (wqe == nullptr) return WULK_ERR_QP_TOOMANY_WRS_POSTED;
  wulk_set_qword(wqe, 2, read.rem_addr.tag_off);
  wulk_set_fragment(wqe, 0, &read.lo_addr);
  return Finish(qp, wqe,
                RequestHeader(info, inv_stag ? kOpRdmaReadInvalidate : kOpRdmaRead) |
                    read.rem_addr.stag,
                post_sq);
}

wulk_status_code wulk_send(wulk_qp_uk* qp, wulk_post_sq_info* info, UINT32 stag_to_inv,
                           BOOLEAN post_sq) {
  const Fragments fragments = FragmentsOf(info);
  if (fragments.count > qp->max_sq_frag_cnt) return WULK_ERR_INVALID_FRAG_COUNT;
  return PostFragments(qp, info, fragments, 0, RequestHeader(info, info->op_type) | stag_to_inv,
                       post_sq);
}

wulk_status_code wulk_inline_rdma_write(wulk_qp_uk* qp, wulk_post_sq_info* info,
                                        BOOLEAN post_sq) {
  const wulk_post_inline_rdma_write& write = info->op.inline_rdma_write;
  return PostInline(qp, info, write.data, write.len, &write.rem_addr.tag_off,
                    RequestHeader(info, kOpRdmaWrite) | write.rem_addr.stag, post_sq);
}

wulk_status_code wulk_inline_send(wulk_qp_uk* qp, wulk_post_sq_info* info, UINT32 stag_to_inv,
                                  BOOLEAN post_sq) {
  const wulk_post_inline_send& send = info->op.inline_send;
  return PostInline(qp, info, send.data, send.len, nullptr,
                    RequestHeader(info, info->op_type) | stag_to_inv, post_sq);
}

wulk_status_code wulk_stag_local_invalidate(wulk_qp_uk* qp, wulk_post_sq_info* info,
                                            BOOLEAN post_sq) {
  return PostSmall(qp, info->wr_id,
                   {0, UINT64{info->op.inv_local_stag.target_stag} << 32, 0},
                   RequestHeader(info, kOpLocalInvalidate), post_sq);
}

wulk_status_code wulk_mw_bind(wulk_qp_uk* qp, wulk_post_sq_info* info, BOOLEAN post_sq) {
  const wulk_bind_window& bind = info->op.bind_window;
  return PostSmall(
      qp, info->wr_id,
      {reinterpret_cast<UINT64>(bind.va), bind.mr_stag | UINT64{bind.mw_stag} << 32,
       bind.bind_length},
      RequestHeader(info, kOpBindWindow) | Bit(bind.enable_reads != 0, kBindReadsBit) |
          Bit(bind.enable_writes != 0, kBindWritesBit) |
          Bit(bind.addressing_type == WULK_ADDR_TYPE_VA_BASED, kBindVaBasedBit),
      post_sq);
}

wulk_status_code wulk_nop(wulk_qp_uk* qp, UINT64 wr_id, BOOLEAN signaled, BOOLEAN post_sq) {
  return PostSmall(qp, wr_id, {0, 0, 0},
                   UINT64{kOpNop} << kOpcodeShift | Bit(signaled != 0, kSignaledBit),
                   post_sq);
}

wulk_status_code wulk_post_receive(wulk_qp_uk* qp, wulk_post_rq_info* info) {
  if (info->num_sges > qp->max_rq_frag_cnt) return WULK_ERR_INVALID_FRAG_COUNT;
  UINT32 index = 0;
  UINT64* wqe = wulk_qp_get_next_recv_wqe(qp, &index);
  if (wqe == nullptr) return WULK_ERR_QP_TOOMANY_WRS_POSTED;
  qp->rq_wrid_array[index] = info->wr_id;
  wulk_set_qword(wqe, 2, 0);
  WriteFragments(wqe, info->sg_list, info->num_sges);
  wulk_set_qword(wqe, kHeader,
                 FragField(info->num_sges) | Bit(qp->rwqe_polarity != 0, kValidBit));
  return WULK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Completions.

// A shared-receive-queue completion is consumed as malformed: nothing in
// this system creates a shared receive queue, so its word 1 names nothing
// that could be followed.
wulk_status_code wulk_cq_poll_completion(wulk_cq_uk* cq, wulk_cq_poll_info* info,
                                         BOOLEAN post_cq) {
  wulk_ring& ring = cq->cq_ring;
  UINT64* cqe = CqeAt(cq, ring.head);
  const UINT64 word3 = wulk_get_qword(cqe, kHeader);
  if ((word3 >> kValidBit) != cq->polarity) return WULK_ERR_QUEUE_EMPTY;
  const UINT64 word0 = wulk_get_qword(cqe, 0);
  const UINT64 word2 = wulk_get_qword(cqe, 2);
  info->error = BitOf(word3, kErrorBit);
  info->push_dropped = BitOf(word3, kPushDroppedBit);
  if (info->error) {
    info->comp_status = WULK_COMPL_STATUS_FLUSHED;
    info->major_err = static_cast<UINT16>(word3 >> kMajorShift & kMajorMask);
    info->minor_err = static_cast<UINT16>(word3 & kMinorMask);
  } else {
    info->comp_status = WULK_COMPL_STATUS_SUCCESS;
  }
  info->tcp_seq_num = static_cast<UINT32>(word0 >> kTcpSeqShift & kTcpSeqMask);
  info->qp_id = static_cast<UINT32>(word2 >> kQpIdShift & kQpIdMask);
  info->solicited_event = BitOf(word3, kSolicitedBit);
  info->is_srq = BitOf(word3, kSrqBit);
  const Reading reading =
      info->is_srq ? kBadCqe : ReadQueuePair(cqe, word0, word2, word3, info);
  if (reading.keep) return WULK_SUCCESS;
  wulk_status_code status = reading.status;
  // The polarity turns only when the head really moves onto entry 0.
  if (Full(ring)) {
    if (status == WULK_SUCCESS) status = WULK_ERR_RING_FULL;
  } else if (MoveHead(ring) == WULK_SUCCESS && ring.head == 0) {
    cq->polarity = !cq->polarity;
  }
  if (post_cq) {
    MoveTail(ring);
    wulk_set_qword(cq->shadow_area, 0, ring.head);
  }
  return status;
}

wulk_status_code wulk_cq_post_entries(wulk_cq_uk* cq, UINT8 count) {
  if (!CqValid(cq)) return WULK_ERR_BAD_PTR;
  cq->cq_ring.tail = (cq->cq_ring.tail + count) % cq->cq_ring.size;
  wulk_set_qword(cq->shadow_area, 0, cq->cq_ring.head);
  return WULK_SUCCESS;
}

wulk_status_code wulk_cq_request_notification(wulk_cq_uk* cq, wulk_completion_notify cq_notify) {
  if (!CqValid(cq)) return WULK_ERR_BAD_PTR;
  const UINT64 word = wulk_get_qword(cq->shadow_area, kArmWord);
  const UINT64 sequence = ((word >> kArmSequenceShift) + 1) & kArmSequenceMask;
  wulk_set_qword(cq->shadow_area, kArmWord,
                 (word & kArmSelectMask) | kArmSolicited |
                     (cq_notify == IW_CQ_COMPL_EVENT ? kArmNext : 0) |
                     sequence << kArmSequenceShift);
  RingDoorbell(cq->cqe_alloc_reg, cq->cq_id);
  return WULK_SUCCESS;
}

// CQEs name a queue pair by its context cookie, so the queue's cookie is
// what is cleared; a queue without a live cookie has nothing to clean.
wulk_status_code wulk_clean_cq(void* queue, wulk_cq_uk* cq) {
  if (!CqValid(cq)) return WULK_ERR_BAD_PTR;
  const UINT64 cookie = wulk_ctx_cookie(queue);
  UINT8 polarity = cq->polarity;
  UINT32 index = cq->cq_ring.head;
  do {
    UINT64* cqe = CqeAt(cq, index);
    if ((wulk_get_qword(cqe, kHeader) >> kValidBit) != polarity) break;
    if (cookie != 0 && wulk_get_qword(cqe, 1) == cookie) wulk_set_qword(cqe, 1, 0);
    index = (index + 1) % cq->cq_ring.size;
    if (index == 0) polarity = !polarity;
  } while (index != cq->cq_ring.head);
  return WULK_SUCCESS;
}
