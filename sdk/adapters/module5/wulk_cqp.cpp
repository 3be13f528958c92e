// The RDMA control queue pair (CQP): the device's register set, its ring,
// create and destroy, the doorbell, the register and control-CQ completion
// waits, the control CQ's completion entries, and the segment-descriptor
// updates the host-memory cache sends through it.
#include "module5/wulk_ctrl.h"

#include <algorithm>
#include <array>
#include <bit>

#include "module5/dalv_osdep.h"
#include "module5/wulk_osdep.h"
#include "module5/wulk_regs.h"
#include "module5/wulk_wqe_i.h"

using namespace wulk_wqe;

namespace {

// CQP sizes: powers of two 4-2048.
constexpr UINT32 kMinCqpSize = 4;
constexpr UINT32 kMaxCqpSize = 2048;
// An entry takes two qwords, so 128 bytes hold eight. The alignment keeps the low bits of the bus
// address at 0, which lets cqp_sds_wqe_fill put the function id into the low 6 bits of the same
// qword.
constexpr UINT32 kSdBufBytes = 128;
constexpr UINT32 kSdBufAlignment = 256;
// With 10 microseconds between polls this comes to about one second.
constexpr UINT32 kCqpPolls = 100001;
constexpr UINT32 kPollMicroseconds = 10;

// The control CQ's entries.
constexpr UINT64 kOpcodeMask = 0x3F;
constexpr unsigned kCcqErrorShift = 55;
constexpr UINT64 kCcqWqeIndexMask = 0x3FFF;
constexpr UINT32 kCcqEntryBytes = 32;
constexpr UINT32 kCcqWideEntryBytes = 64;

// The mask is applied before the shift, so an oversized value loses its upper bits instead of
// spilling into the neighbouring field.
UINT64 Field(UINT64 value, UINT64 mask, unsigned shift) { return (value & mask) << shift; }

}  // namespace

// ---------------------------------------------------------------------------
// The control queue pair.

const wulk_register_set& wulk_regs(const wulk_sc_dev* dev) {
  return dev->is_pf ? WULK_PF_REGS : WULK_VF_REGS;
}

UINT8 wulk_get_encoded_wqe_size(UINT32 size, bool is_cqp) {
  // For powers of two from 4 up and is_cqp set, the result is log2(size) - 1: 4 gives 1 + 0 = 1, 8
  // gives 1 + 1 = 2 and 2048 gives 1 + 9 = 10. The largest CQP size thus still fits the 4-bit
  // field of the host context.
  return static_cast<UINT8>((is_cqp ? 1 : 0) + std::bit_width(size / 8));
}

bool wulk_ring_full(const wulk_sc_cqp* cqp) {
  const wulk_ring& ring = cqp->sq_ring;
  // One slot always stays unused, because equal head and tail must mean an empty ring. Adding the
  // size first keeps the difference positive: with size 4, head 0 and tail 1, it is 3, which is
  // full.
  return (ring.size + ring.head - ring.tail) % ring.size == ring.size - 1;
}

wulk_status_code wulk_sc_cqp_init(wulk_sc_cqp* cqp, wulk_cqp_init_info* info) {
  const UINT32 size = info->sq_size;
  if (size < kMinCqpSize || size > kMaxCqpSize || !std::has_single_bit(size))
    return WULK_ERR_INVALID_SIZE;
  // This comes after the size check, so a refused size leaves no context entry.
  // wulk_sc_cqp_destroy releases the entry again.
  if (wulk_ctx_register(WULK_CTX_CQP, cqp) == 0) return WULK_ERR_NO_MEMORY;
  cqp->hw_sq_size = wulk_get_encoded_wqe_size(size, true);
  cqp->signature = WULK_CQP_SIGNATURE;
  cqp->size = sizeof(*cqp);
  cqp->sq_size = size;
  cqp->sq_base = info->sq;
  cqp->sq_pa = info->sq_pa;
  cqp->host_ctx = info->host_ctx;
  cqp->host_ctx_pa = info->host_ctx_pa;
  cqp->dev = info->dev;
  cqp->struct_ver = info->struct_ver;
  // The array is the caller's and is indexed by ring slot, so it needs sq_size elements and has to
  // outlive the CQP.
  cqp->scratch_array = info->scratch_array;
  cqp->en_datacenter_tcp = info->en_datacenter_tcp;
  cqp->enabled_vf_count = info->enabled_vf_count;
  cqp->hmc_profile = info->hmc_profile;
  // Handing out slot 0 flips this before the first command is built, so the first pass around the
  // ring runs with polarity 1.
  cqp->polarity = 0;
  info->dev->cqp = cqp;
  cqp->sq_ring = {0, 0, size};
  wulk_debug(cqp->dev, WULK_DEBUG_WQE,
             "%s: sq_size[%04d] hw_sq_size[%04d] sq_base[%p] sq_pa[%llxh] cqp[%p] "
             "polarity[x%04X]\n",
             __func__, cqp->sq_size, cqp->hw_sq_size, static_cast<void*>(cqp->sq_base),
             static_cast<unsigned long long>(cqp->sq_pa), static_cast<void*>(cqp),
             cqp->polarity);
  return WULK_SUCCESS;
}

wulk_status_code wulk_sc_cqp_create(wulk_sc_cqp* cqp, BOOLEAN disable_pfpdus, UINT16* maj_err,
                                    UINT16* min_err) {
  wulk_hw* hw = cqp->dev->hw;
  const wulk_register_set& regs = wulk_regs(cqp->dev);
  if (wulk_allocate_dma_mem(hw, &cqp->sdbuf, kSdBufBytes, kSdBufAlignment) != DALV_SUCCESS)
    return WULK_ERR_NO_MEMORY;
  // Qword 3 holds the CQP's cookie, by which wulk_sc_ccq_get_cqe_info finds the CQP again from a
  // completion entry.
  const std::array<UINT64, kWqeQwords> context = {
      Bit(disable_pfpdus != 0, 1) | Field(cqp->hw_sq_size, 0xF, 8) |
          Field(cqp->struct_ver, 0xFF, 24),
      cqp->sq_pa,
      Field(cqp->hmc_profile, 0x7, 0) | Field(cqp->enabled_vf_count, 0x3F, 32),
      wulk_ctx_cookie(cqp),
      0,
      0,
      0,
      0};
  for (UINT32 index = 0; index < kWqeQwords; ++index)
    wulk_set_qword(cqp->host_ctx, index, context[index]);
  // The context in host memory must be complete before its address is written, because the device
  // may fetch it once it has both halves.
  wulk_wr32(hw, regs.cqp_ctx_high, static_cast<UINT32>(cqp->host_ctx_pa >> 32));
  wulk_wr32(hw, regs.cqp_ctx_low, static_cast<UINT32>(cqp->host_ctx_pa));
  if (wulk_poll_until(
          hw, {kCqpPolls, _HwxMicroseconds(kPollMicroseconds), HwxPollOrder::kWaitThenRead},
          [&] { return wulk_rd32(hw, regs.cqp_status); },
          [](UINT32 status) { return status != 0; })) {
    // There is no control CQ yet, so descriptor updates have to wait on the tail register until
    // wulk_sc_ccq_create changes the handler.
    cqp->process_cqp_sds = wulk_update_sds_noccq;
    return WULK_SUCCESS;
  }
  // A create that timed out gives its buffer back. The two error codes are written only on this
  // path, not on success or a failed allocation, so callers should read them only after a timeout.
  wulk_free_dma_mem(hw, &cqp->sdbuf);
  const UINT32 codes = wulk_rd32(hw, regs.cqp_error);
  *maj_err = static_cast<UINT16>(codes >> WULK_CQPERRCODES_MAJOR_SHIFT);
  *min_err = static_cast<UINT16>(codes & WULK_CQPERRCODES_MINOR_MASK);
  return WULK_ERR_TIMEOUT;
}

wulk_status_code wulk_sc_cqp_destroy(wulk_sc_cqp* cqp) {
  wulk_hw* hw = cqp->dev->hw;
  const wulk_register_set& regs = wulk_regs(cqp->dev);
  wulk_wr32(hw, regs.cqp_ctx_high, 0);
  wulk_wr32(hw, regs.cqp_ctx_low, 0);
  // Once the entry is gone, a late completion that names this CQP no longer resolves to it.
  wulk_ctx_release(cqp);
  const bool stopped = wulk_poll_until(
      hw, {kCqpPolls, _HwxMicroseconds(kPollMicroseconds), HwxPollOrder::kWaitThenRead},
      [&] { return wulk_rd32(hw, regs.cqp_status); }, [](UINT32 status) { return status == 0; });
  // The buffer is kept until the wait is over, since commands may have given the device its
  // address.
  wulk_free_dma_mem(hw, &cqp->sdbuf);
  return stopped ? WULK_SUCCESS : WULK_ERR_TIMEOUT;
}

UINT64* wulk_sc_cqp_get_next_send_wqe(wulk_sc_cqp* cqp, UINT64 scratch) {
  wulk_ring& ring = cqp->sq_ring;
  if (wulk_ring_full(cqp)) {
    wulk_debug(cqp->dev, WULK_DEBUG_WQE, "%s: ring is full head %x tail %x size %x\n", __func__,
               ring.head, ring.tail, ring.size);
    return nullptr;
  }
  const UINT32 slot = ring.head;
  ring.head = (ring.head + 1) % ring.size;
  // The flip happens as slot 0 is handed out, so all commands of one pass share a polarity.
  if (slot == 0) cqp->polarity = !cqp->polarity;
  // The value comes back to the caller in the completion's info, looked up by this same slot.
  cqp->scratch_array[slot] = scratch;
  UINT64* wqe = cqp->sq_base[slot].buf;
  // Slots are reused, and a command writes only the fields it needs. Without the clearing, the
  // rest would carry over from the command that used the slot before.
  for (UINT32 index = 0; index < kWqeQwords; ++index) wulk_set_qword(wqe, index, 0);
  return wqe;
}

wulk_status_code wulk_sc_cqp_post_sq(wulk_sc_cqp* cqp) {
  // The doorbell carries the new head, not a count, so one write can post several commands built
  // beforehand.
  wulk_wr32(cqp->dev->hw, wulk_regs(cqp->dev).cqp_doorbell, cqp->sq_ring.head);
  wulk_debug(cqp->dev, WULK_DEBUG_WQE, "%s: HEAD_TAIL[%04d,%04d,%04d]\n", __func__,
             cqp->sq_ring.head, cqp->sq_ring.tail, cqp->sq_ring.size);
  return WULK_SUCCESS;
}

wulk_status_code wulk_cqp_poll_registers(wulk_sc_cqp* cqp, UINT32 tail, UINT32 count) {
  wulk_hw* hw = cqp->dev->hw;
  const wulk_register_set& regs = wulk_regs(cqp->dev);
  UINT32 value = 0;
  const bool moved = wulk_poll_until(
      hw, {count, _HwxMicroseconds(kPollMicroseconds), HwxPollOrder::kReadThenWait},
      [&] { return wulk_rd32(hw, regs.cqp_tail); },
      [tail](UINT32 read) {
        // The error bit ends the wait as well, since the tail may not move for a command that
        // failed. It is tested again below to tell the two outcomes apart.
        return (read & WULK_CQPTAIL_CQP_OP_ERR) != 0 || (read & WULK_CQPTAIL_WQTAIL_MASK) != tail;
      },
      &value);
  if (!moved) return WULK_ERR_TIMEOUT;
  if ((value & WULK_CQPTAIL_CQP_OP_ERR) != 0) {
    wulk_rd32(hw, regs.cqp_error);
    return WULK_ERR_CQP_COMPL_ERROR;
  }
  // The software tail moves by exactly one slot, which fits one command in flight. Reading a
  // completion from the control CQ also moves it, so each command should be awaited by one of the
  // two ways only.
  cqp->sq_ring.tail = (cqp->sq_ring.tail + 1) % cqp->sq_ring.size;
  return WULK_SUCCESS;
}

namespace wulk_wqe {

// The CQP in error (tail bit 31) answers -29 unposted; without post_sq, 0;
// else the doorbell and the wait: polls of the tail register, or the CCQ's
// completion of the opcode.
wulk_status_code Await(wulk_sc_cqp* cqp, BOOLEAN post_sq, CqpWait wait, UINT32 polls,
                       UINT8 opcode) {
  // The tail is read before the doorbell. Read afterwards, it might already include the finished
  // command, and the wait for it to move would run into the timeout.
  const UINT32 tail = wulk_rd32(cqp->dev->hw, wulk_regs(cqp->dev).cqp_tail);
  if ((tail & WULK_CQPTAIL_CQP_OP_ERR) != 0) return WULK_ERR_CQP_COMPL_ERROR;
  if (!post_sq) return WULK_SUCCESS;
  wulk_sc_cqp_post_sq(cqp);
  switch (wait) {
    case CqpWait::Registers:
      return wulk_cqp_poll_registers(cqp, tail & WULK_CQPTAIL_WQTAIL_MASK, polls);
    case CqpWait::Ccq:
      return wulk_sc_poll_for_cqp_op_done(cqp, opcode, nullptr);
    case CqpWait::None:
      break;
  }
  return WULK_SUCCESS;
}

}  // namespace wulk_wqe

wulk_status_code wulk_cqp_wait_registers(wulk_sc_cqp* cqp, BOOLEAN post_sq, UINT32 count) {
  return Await(cqp, post_sq, CqpWait::Registers, count, 0);
}

wulk_status_code wulk_sc_poll_for_cqp_op_done(wulk_sc_cqp* cqp, UINT8 op_code,
                                              wulk_ccq_cqe_info* info) {
  wulk_sc_dev* dev = cqp->dev;
  wulk_ccq_cqe_info entry{};
  // The CCQ lives in host memory. Only an empty queue is waited on: a
  // completion of another opcode is taken and the next one read at once.
  const bool completed =
      _HwxPollFor({kCqpPolls, _HwxMicroseconds(0), HwxPollOrder::kBackToBack}, [&] {
        // Clearing matters after a mismatch: the major error code is written only for failed
        // completions, and an older value would otherwise remain.
        entry = {};
        // Any failure to read counts as an empty queue and costs 10 microseconds, so an idle queue
        // is given about a second. A null queue ends in the same timeout.
        if (dev->ccq == nullptr ||
            dev->ccq_ops->ccq_get_cqe_info(dev->ccq, &entry) != WULK_SUCCESS) {
          wulk_usec_delay(kPollMicroseconds);
          return false;
        }
        // An error ends the wait whatever its opcode. Successful completions of other commands are
        // consumed and their scratch values dropped, so waits should follow the order in which the
        // commands were posted.
        if (entry.error || entry.op_code == op_code) return true;
        wulk_debug(dev, WULK_DEBUG_WQE,
                   "%s: opcode mismatch for my op code 0x%x, returned opcode %x\n", __func__,
                   op_code, entry.op_code);
        return false;
      });
  if (!completed) return WULK_ERR_TIMEOUT;
  // The entry is handed over for a failed command too, so its error codes can be read; after a
  // timeout info is unchanged.
  if (info != nullptr) *info = entry;
  return entry.error ? WULK_ERR_CQP_COMPL_ERROR : WULK_SUCCESS;
}

wulk_status_code wulk_sc_ccq_get_cqe_info(wulk_sc_cq* ccq, wulk_ccq_cqe_info* info) {
  wulk_cq_uk& uk = ccq->cq_uk;
  const UINT32 stride = uk.avoid_mem_cflct ? kCcqWideEntryBytes : kCcqEntryBytes;
  // On this ring the head is the read position, and the stride is 64 bytes when the CQ was set up
  // with avoid_mem_cflct.
  const UINT8* entry = static_cast<const UINT8*>(uk.cq_base) + UINT64{uk.cq_ring.head} * stride;
  const UINT64 status = wulk_get_qword(entry, 3);
  if ((status >> kValidShift) != uk.polarity) return WULK_ERR_QUEUE_EMPTY;
  auto* cqp = static_cast<wulk_sc_cqp*>(wulk_ctx_lookup(WULK_CTX_CQP, wulk_get_qword(entry, 1)));
  // This refusal and the next one return before any ring moves, so the same entry is met again on
  // the next call.
  if (!CqpValid(cqp)) return WULK_ERR_BAD_PTR;
  const auto slot = static_cast<UINT32>(status >> kOpcodeShift & kCcqWqeIndexMask);
  // An index past the ring names no WQE: the entry is refused like a bad
  // context rather than read past the ring and the scratch array.
  if (slot >= cqp->sq_size) return WULK_ERR_BAD_PTR;
  info->min_err_code = static_cast<UINT16>(status);
  info->error = (status >> kCcqErrorShift & 1) != 0;
  if (info->error) info->maj_err_code = static_cast<UINT16>(status >> 16);
  info->scratch = cqp->scratch_array[slot];
  // The completion does not supply the opcode; it is read back from the command in its ring slot.
  // The slot must therefore not be reused before this point, which the late move of the CQP's tail
  // ensures.
  info->op_code = static_cast<UINT8>(wulk_get_qword(cqp->sq_base[slot].buf, kHeader) >>
                                         kOpcodeShift &
                                     kOpcodeMask);
  info->op_ret_val = static_cast<UINT32>(wulk_get_qword(entry, 2));
  info->cqp = cqp;

  wulk_ring& ring = uk.cq_ring;
  wulk_status_code result = WULK_SUCCESS;
  // Head and tail start equal and advance together, so the distance stays 0 and the full case is
  // not met in normal running.
  if ((ring.size + ring.head - ring.tail) % ring.size != ring.size - 1)
    ring.head = (ring.head + 1) % ring.size;
  else
    result = WULK_ERR_RING_FULL;
  if (ring.head == 0) uk.polarity = !uk.polarity;
  ring.tail = (ring.tail + 1) % ring.size;
  // The shadow area's first qword shows the device how far the queue has been read.
  wulk_set_qword(uk.shadow_area, 0, ring.head);
  // This frees the command's slot, now that its opcode and scratch value have been copied out.
  cqp->sq_ring.tail = (cqp->sq_ring.tail + 1) % cqp->sq_ring.size;
  return result;
}

wulk_status_code wulk_sc_ccq_create_done(wulk_sc_cq* ccq) {
  return wulk_sc_poll_for_cqp_op_done(CqpOf(ccq), kOpCreateCq, nullptr);
}

wulk_status_code wulk_sc_cceq_create_done(wulk_sc_ceq* ceq) {
  return wulk_sc_poll_for_cqp_op_done(ceq->dev->cqp, kOpCreateCeq, nullptr);
}

wulk_status_code wulk_sc_cceq_destroy_done(wulk_sc_ceq* ceq) {
  // Updates return to register polling before the wait, so the switch holds even if the wait
  // fails. The wait itself still reads the control CQ, which therefore has to be destroyed after
  // this call.
  ceq->dev->cqp->process_cqp_sds = wulk_update_sds_noccq;
  return wulk_sc_poll_for_cqp_op_done(ceq->dev->cqp, kOpDestroyCeq, nullptr);
}

wulk_status_code wulk_sc_aeq_create_done(wulk_sc_aeq* aeq) {
  return wulk_sc_poll_for_cqp_op_done(aeq->dev->cqp, kOpCreateAeq, nullptr);
}

wulk_status_code wulk_sc_aeq_destroy_done(wulk_sc_aeq* aeq) {
  return wulk_sc_poll_for_cqp_op_done(aeq->dev->cqp, kOpDestroyAeq, nullptr);
}

wulk_status_code wulk_sc_manage_hmc_pm_func_table_done(wulk_sc_cqp* cqp) {
  return wulk_sc_poll_for_cqp_op_done(cqp, kOpManageHmcPmFuncTable, nullptr);
}

wulk_status_code wulk_sc_query_fpm_values_done(wulk_sc_cqp* cqp) {
  return wulk_sc_poll_for_cqp_op_done(cqp, kOpQueryFpmValues, nullptr);
}

wulk_status_code wulk_sc_commit_fpm_values_done(wulk_sc_cqp* cqp) {
  return wulk_sc_poll_for_cqp_op_done(cqp, kOpCommitFpmValues, nullptr);
}

// ---------------------------------------------------------------------------
// Segment-descriptor updates.

// Three entries go in the WQE itself (the first command in qword 0, the
// next two with bit 63 in qwords 4 and 6, each followed by its data); the
// rest go to the CQP's SD buffer, whose bus address qword 2 carries with the
// function in its low 6 bits.
wulk_status_code cqp_sds_wqe_fill(wulk_sc_cqp* cqp, wulk_update_sds_info* info,
                                       UINT64 scratch) {
  constexpr UINT32 kInWqe = 3;
  const UINT32 buffered_max = static_cast<UINT32>(cqp->sdbuf.size / sizeof(update_sd_entry));
  // Two limits apply: the room in the WQE plus the buffer, and the length of the request's own
  // array, which the loops below index.
  if (info->cnt > kInWqe + buffered_max || info->cnt > std::size(info->entry))
    return WULK_ERR_INVALID_SIZE;
  const UINT32 buffered = info->cnt > kInWqe ? info->cnt - kInWqe : 0;
  for (UINT32 index = 0; index < buffered; ++index) {
    // With five entries, numbers 3 and 4 go to buffer qwords 0-1 and 2-3. There is one buffer per
    // CQP, so an earlier update that used it has to be complete before this overwrites it.
    wulk_set_qword(cqp->sdbuf.va, 2 * index, info->entry[kInWqe + index].cmd);
    wulk_set_qword(cqp->sdbuf.va, 2 * index + 1, info->entry[kInWqe + index].data);
  }
  const auto entry = [info](UINT32 index, UINT8 qword, bool marked) {
    // Places without an entry are written as zeros, with the marker bit clear.
    const bool used = index < info->cnt;
    return std::array<WqeField, 3>{{{qword, 0, 32, used ? info->entry[index].cmd : 0},
                                    Flag(qword, 63, used && marked),
                                    Whole(qword + 1, used ? info->entry[index].data : 0)}};
  };
  std::array<WqeField, 9> entries{};
  for (UINT32 index = 0; index < kInWqe; ++index) {
    const std::array<WqeField, 3> fields =
        entry(index, static_cast<UINT8>(index == 0 ? 0 : 2 + 2 * index), index != 0);
    std::copy(fields.begin(), fields.end(), entries.begin() + 3 * index);
  }
  return Build(cqp, scratch, kOpUpdatePeSds, "UPDATE_PE_SDS WQE",
               {Whole(2, buffered != 0 ? cqp->sdbuf.pa : 0), {2, 0, 6, info->hmc_fn_id},
                {3, 0, 4, buffered}},
               entries);
}

wulk_status_code wulk_update_sds_noccq(wulk_sc_dev* dev, wulk_update_sds_info* info) {
  // The scratch value is 0 because this path waits on the tail register and no completion entry is
  // read for it. 100000 polls of 10 microseconds allow about a second.
  const wulk_status_code status = cqp_sds_wqe_fill(dev->cqp, info, 0);
  return status != WULK_SUCCESS ? status : wulk_cqp_wait_registers(dev->cqp, TRUE, 100000);
}

wulk_status_code wulk_update_pe_sds(wulk_sc_dev* dev, wulk_update_sds_info* info, UINT64 scratch) {
  const wulk_status_code status = cqp_sds_wqe_fill(dev->cqp, info, scratch);
  // This only posts. The caller takes the completion from the control CQ, recognises it by
  // scratch, and must not assume the descriptors are in place before then.
  return status != WULK_SUCCESS ? status : wulk_sc_cqp_post_sq(dev->cqp);
}
