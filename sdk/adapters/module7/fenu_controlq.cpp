// The 100G family's control queues: their rings, bring-up and take-down,
// commands sent and events received, and the two commands the admin
// queue's own bring-up and take-down send.
#include "module7/fenu_controlq.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "module7/fenu_binding.h"
#include "module7/fenu_common.h"
#include "module7/fenu_le_fields.h"
#include "module7/fenu_regs.h"

using fenu_le_fields::Param;
using fenu_le_fields::SetParam;

namespace {

// Bring-up asks for the firmware's versions this often, resuming the queue
// after each time-out.
constexpr UINT32 kVersionTries = 10;
constexpr UINT32 kVersionRetryMs = 100;
// The doorbell of an FPGA device waits this long for the descriptor to land.
constexpr UINT32 kFpgaDoorbellMs = 10;
constexpr UINT32 kIdleDelayMs = 2;

// A queue's register set and masks.
struct queue_layout {
  fenu_ctl_q type;
  const fenu_ctlq_regs* regs;
  UINT32 pf_stride;  // added per PF number to every register
  UINT32 len_ena_mask;
  UINT32 sq_head_mask;
};
// One row for each queue type that can be brought up. A type without a row is turned away with
// FENU_ERR_PARAM by bring-up and shutdown alike.
constexpr queue_layout kLayouts[] = {
    {FENU_CTL_Q_ADMIN, &FENU_ADMINQ_REGS, 0, FENU_CTLQ_LEN_ENABLE, 0},
    {FENU_CTL_Q_MAILBOX, &FENU_MAILBOXQ_REGS, FENU_MAILBOXQ_PF_STRIDE, 0, 0},
};

// Answers null for a type with no row in kLayouts. Bring-up and shutdown test for this before they
// call QueueOf, which cannot tell an unknown type.
const queue_layout* FindLayout(fenu_ctl_q type) {
  const auto* found = std::find_if(std::begin(kLayouts), std::end(kLayouts),
                                   [type](const queue_layout& l) { return l.type == type; });
  return found != std::end(kLayouts) ? found : nullptr;
}

// Takes every type other than the admin queue for the mailbox queue, so the type has to pass
// FindLayout first; a wrong one would act on the mailbox queue's rings.
fenu_ctl_q_info* QueueOf(fenu_hw* hw, fenu_ctl_q type) {
  return type == FENU_CTL_Q_ADMIN ? &hw->adminq : &hw->mailboxq;
}

// Stores the register numbers with the PF offset already added, so the code that programs and
// polls the ring needs no PF number. No device register is touched here.
void LoadRing(fenu_ctl_q_ring& ring, const fenu_ctlq_ring_regs& regs, UINT32 offset,
              UINT32 len_ena_mask, UINT32 head_mask) {
  ring.bal = regs.bal + offset;
  ring.bah = regs.bah + offset;
  ring.len = regs.len + offset;
  ring.head = regs.head + offset;
  ring.tail = regs.tail + offset;
  ring.len_mask = FENU_CTLQ_LEN_MASK;
  ring.len_ena_mask = len_ena_mask;
  ring.head_mask = head_mask;
}

// The admin queue's debug set when dbg_ena is set.
void LoadRegisters(fenu_hw* hw, fenu_ctl_q_info* cq, const queue_layout& layout) {
  const fenu_ctlq_regs& regs =
      layout.type == FENU_CTL_Q_ADMIN && hw->dbg_ena ? FENU_ADMINQ_DEBUG_REGS : *layout.regs;
  // A stride of 0 gives every PF the same register numbers, as for the admin queue; otherwise PF 3
  // lands three strides above PF 0.
  const UINT32 offset = layout.pf_stride * hw->pf_id;
  LoadRing(cq->sq, regs.sq, offset, layout.len_ena_mask, layout.sq_head_mask);
  LoadRing(cq->rq, regs.rq, offset, layout.len_ena_mask, FENU_CTLQ_HEAD_MASK);
}

fenu_aq_desc* RingDescriptor(const fenu_ctl_q_ring& ring, UINT16 index) {
  return static_cast<fenu_aq_desc*>(ring.desc_buf.va) + index;
}

// Takes a snapshot, so that the tests and copies that follow work on one set of values and not on
// memory the firmware may be writing.
fenu_aq_desc ReadRing(const fenu_ctl_q_ring& ring, UINT16 index) {
  fenu_aq_desc desc{};
  fenu_memcpy_jx(&desc, RingDescriptor(ring, index), sizeof desc, FENU_DMA_TO_NONDMA);
  return desc;
}

void WriteRing(const fenu_ctl_q_ring& ring, UINT16 index, const fenu_aq_desc& desc) {
  fenu_memcpy_jx(RingDescriptor(ring, index), &desc, sizeof desc, FENU_NONDMA_TO_DMA);
}

// Steps a ring index: in a ring of 64 entries 62 gives 63 and 63 gives 0. An index already at or
// above count is not brought back.
UINT16 Next(UINT16 index, UINT16 count) {
  return static_cast<UINT16>(index + 1 == count ? 0 : index + 1);
}

// Example: physical 0x123456000 is stored as addr_high 0x1 and addr_low 0x23456000.
void SetAddress(fenu_aq_desc& desc, UINT64 physical) {
  desc.params.addr_high = static_cast<UINT32>(physical >> 32);
  desc.params.addr_low = static_cast<UINT32>(physical);
}

// The flags of a descriptor that carries a buffer of size bytes.
UINT16 BufferFlags(UINT32 size) {
  return static_cast<UINT16>(FENU_AQ_FLAG_BUF | (size > FENU_AQ_LARGE_BUF ? FENU_AQ_FLAG_LB : 0));
}

// Gives a receive entry's buffer to the firmware.
void ArmReceiveEntry(fenu_ctl_q_info* cq, UINT16 index) {
  // The descriptor is rebuilt from zero, so nothing of the last event lingers, and the whole
  // buffer is offered again however short that event was.
  const fenu_dma_mem& buffer = cq->rq.r.rq_bi[index];
  fenu_aq_desc desc{};
  desc.flags = BufferFlags(cq->rq_buf_size);
  desc.datalen = cq->rq_buf_size;
  SetAddress(desc, buffer.pa);
  WriteRing(cq->rq, index, desc);
}

// Frees the first count entry buffers and their array.
void FreeBuffers(fenu_hw* hw, fenu_ctl_q_ring& ring, UINT16 count) {
  // Also undoes a half-done AllocBuffers: if the buffer of entry 5 fails, count is 5 and entries 0
  // to 4 are freed. The array goes last because it holds the records needed to free the buffers.
  for (UINT16 i = 0; i < count; ++i) fenu_free_dma_mem_jx(hw, &ring.r.sq_bi[i]);
  fenu_free(ring.dma_head);
  ring.dma_head = nullptr;
  ring.r.sq_bi = nullptr;
}

// One DMA buffer of size bytes per entry; on a failure nothing stays.
fenu_status_code AllocBuffers(fenu_hw* hw, fenu_ctl_q_ring& ring, UINT16 entries, UINT16 size) {
  ring.dma_head = static_cast<fenu_dma_mem*>(fenu_calloc(entries * UINT32{sizeof(fenu_dma_mem)}));
  if (ring.dma_head == nullptr) return FENU_ERR_NO_MEMORY;
  // The receive code reads these same entries as r.rq_bi, so the two members of r have to name the
  // same storage.
  ring.r.sq_bi = ring.dma_head;
  for (UINT16 i = 0; i < entries; ++i) {
    if (fenu_alloc_dma_mem_jx(hw, &ring.r.sq_bi[i], size) != nullptr) continue;
    FreeBuffers(hw, ring, i);
    return FENU_ERR_NO_MEMORY;
  }
  return FENU_SUCCESS;
}

void FreeRing(fenu_hw* hw, fenu_ctl_q_ring& ring, UINT16 entries) {
  FreeBuffers(hw, ring, entries);
  fenu_free(ring.cmd_buf);
  ring.cmd_buf = nullptr;
  fenu_free_dma_mem_jx(hw, &ring.desc_buf);
}

// Programs a ring's registers (the receive ring gives every entry to the
// firmware); a base that does not read back means the device is not
// listening.
fenu_status_code ProgramRing(fenu_hw* hw, const fenu_ctl_q_ring& ring, UINT16 entries,
                             bool receive) {
  // Both sides start at entry 0, matching next_to_use and next_to_clean, which InitRing and
  // fenu_resume_aq set to 0 before they come here.
  fenu_wr32(hw, ring.head, 0);
  fenu_wr32(hw, ring.tail, 0);
  fenu_wr32(hw, ring.len, entries | ring.len_ena_mask);
  const auto low = static_cast<UINT32>(ring.desc_buf.pa);
  fenu_wr32(hw, ring.bal, low);
  fenu_wr32(hw, ring.bah, static_cast<UINT32>(ring.desc_buf.pa >> 32));
  // For 64 entries the tail becomes 63. One step more would wrap to 0 and equal the head, which is
  // how an empty ring looks.
  if (receive) fenu_wr32(hw, ring.tail, entries - 1u);
  return fenu_rd32(hw, ring.bal) == low ? FENU_SUCCESS : FENU_ERR_AQ_ERROR;
}

// The bring-up both rings share; the send ring also has its details array.
fenu_status_code InitRing(fenu_hw* hw, fenu_ctl_q_info* cq, fenu_ctl_q_ring& ring, UINT16 entries,
                          UINT16 buf_size, bool receive) {
  // A count other than 0 marks a running ring. It is set only after every step below has
  // succeeded, and a second bring-up is refused here before it can overwrite pointers to memory in
  // use.
  if (ring.count != 0) return FENU_ERR_NOT_READY;
  if (entries == 0 || buf_size == 0) return FENU_ERR_CONFIG;
  ring.next_to_use = 0;
  ring.next_to_clean = 0;
  if (fenu_alloc_dma_mem_jx(hw, &ring.desc_buf, entries * UINT64{sizeof(fenu_aq_desc)}) == nullptr)
    return FENU_ERR_NO_MEMORY;
  if (!receive) {
    ring.cmd_buf = static_cast<fenu_sq_cmd_details*>(
        fenu_calloc(entries * UINT32{sizeof(fenu_sq_cmd_details)}));
    if (ring.cmd_buf == nullptr) {
      fenu_free_dma_mem_jx(hw, &ring.desc_buf);
      return FENU_ERR_NO_MEMORY;
    }
  }
  fenu_status_code status = AllocBuffers(hw, ring, entries, buf_size);
  if (status == FENU_SUCCESS) {
    // The entries must hold their buffers before ProgramRing moves the receive tail, because from
    // then on the firmware may fill them.
    if (receive)
      for (UINT16 i = 0; i < entries; ++i) ArmReceiveEntry(cq, i);
    status = ProgramRing(hw, ring, entries, receive);
    if (status == FENU_SUCCESS) {
      ring.count = entries;
      return FENU_SUCCESS;
    }
    // AllocBuffers cleans up after its own failure, so the buffers are freed here only when
    // ProgramRing failed. The details array and the descriptor memory below go back in both cases.
    FreeBuffers(hw, ring, entries);
  }
  fenu_free(ring.cmd_buf);
  ring.cmd_buf = nullptr;
  fenu_free_dma_mem_jx(hw, &ring.desc_buf);
  return status;
}

// Taking the ring's lock keeps a send or receive from being halfway through the ring when its
// memory goes. One that gets the lock afterwards finds count 0 and returns FENU_ERR_AQ_EMPTY.
fenu_status_code ShutdownRing(fenu_hw* hw, fenu_ctl_q_ring& ring, fenu_lock* lock) {
  fenu_acquire_lock_jx(lock);
  fenu_status_code status = FENU_ERR_NOT_READY;
  if (ring.count != 0) {
    // The registers are cleared before the memory is freed, so the device no longer holds the
    // ring's address by then. With dbg_ena set they are left as they are.
    if (!hw->dbg_ena)
      for (UINT32 reg : {ring.head, ring.tail, ring.len, ring.bal, ring.bah}) fenu_wr32(hw, reg, 0);
    const UINT16 entries = ring.count;
    ring.count = 0;
    FreeRing(hw, ring, entries);
    status = FENU_SUCCESS;
  }
  fenu_release_lock_jx(lock);
  return status;
}

void DestroyLocks(fenu_ctl_q_info* cq) {
  fenu_destroy_lock_jx(&cq->sq_lock);
  fenu_destroy_lock_jx(&cq->rq_lock);
}

// The send under its lock.
fenu_status_code Send(fenu_hw* hw, fenu_ctl_q_info* cq, fenu_aq_desc* desc, void* buf,
                      UINT16 buf_size, const fenu_sq_cmd_details* cmd_details) {
  // The lock is held from here until the answer or the time-out: the command goes into the next
  // entry, the tail is moved, and the head is polled until the firmware has passed that entry.
  fenu_ctl_q_ring& sq = cq->sq;
  if (sq.count == 0) {
    fenu_debug(hw, FENU_DBG_AQ_MESSAGE, "Control Send queue not initialized.\n");
    return FENU_ERR_AQ_EMPTY;
  }
  const UINT32 head = fenu_rd32(hw, sq.head);
  // An index outside the ring cannot be worked with. A read of all ones, typical of a device gone
  // from the bus, ends here too.
  if (head >= cq->num_sq_entries) {
    fenu_debug(hw, FENU_DBG_AQ_MESSAGE, "head overrun at %d in the Control Send Queue ring\n",
               head);
    return FENU_ERR_AQ_EMPTY;
  }
  // Written before the remaining checks. If one of them refuses the send, next_to_use has not
  // moved and the next send overwrites this entry.
  fenu_sq_cmd_details* details = &sq.cmd_buf[sq.next_to_use];
  *details = cmd_details != nullptr ? *cmd_details : fenu_sq_cmd_details{};
  if (buf_size > cq->sq_buf_size) {
    fenu_debug(hw, FENU_DBG_AQ_MESSAGE, "Invalid buffer size for Control Send queue: %d.\n",
               buf_size);
    return FENU_ERR_INVALID_SIZE;
  }
  // Finished entries are reclaimed before the free ones are counted, so completed commands do not
  // make the ring look full. Completion routines of earlier commands may run inside this call.
  if (fenu_clean_sq(hw, cq) == 0) {
    fenu_debug(hw, FENU_DBG_AQ_MESSAGE, "Error: Control Send Queue is full.\n");
    return FENU_ERR_AQ_FULL;
  }

  const UINT16 index = sq.next_to_use;
  // The ring gets a copy carrying the DMA buffer's address and length. The caller's descriptor is
  // replaced only once the command is done, so after a time-out it still holds the request.
  fenu_aq_desc on_ring = *desc;
  const fenu_dma_mem& dma_buf = sq.r.sq_bi[index];
  if (buf != nullptr) {
    fenu_memcpy_jx(dma_buf.va, buf, buf_size, FENU_NONDMA_TO_DMA);
    on_ring.datalen = buf_size;
    SetAddress(on_ring, dma_buf.pa);
  }
  WriteRing(sq, index, on_ring);
  fenu_debug(hw, FENU_DBG_AQ_MESSAGE, "Control Send queue desc and buffer:\n");
  fenu_debug_cq(hw, FENU_DBG_AQ_COMMAND, &on_ring, buf, buf_size);
  if (hw->is_fpga) fenu_msec_delay(kFpgaDoorbellMs);
  sq.next_to_use = Next(sq.next_to_use, sq.count);
  // The descriptor and the buffer must be in DMA memory before this write, which offers the
  // firmware the entries up to, but not including, next_to_use.
  fenu_wr32(hw, sq.tail, sq.next_to_use);

  // Done means the head has caught up: a command in entry 7 moves next_to_use to 8, and the poll
  // waits until the head register reads exactly 8. With sq_cmd_timeout at 250 the wait is about
  // 250 ms.
  const bool done = fenu_poll_reg(hw, sq.head, ~UINT32{0}, sq.next_to_use,
                                  {cq->sq_cmd_timeout, _HwxMilliseconds(1),
                                   HwxPollOrder::kReadThenWait});

  fenu_status_code status = FENU_SUCCESS;
  const fenu_aq_desc written_back = ReadRing(sq, index);
  if (done) {
    *desc = written_back;
    if (buf != nullptr) fenu_memcpy_jx(buf, dma_buf.va, buf_size, FENU_DMA_TO_NONDMA);
    // The high byte is the firmware's own detail; only the low byte is an
    // error.
    const auto code = static_cast<fenu_admin_queue_err>(desc->retval & 0xFF);
    // Example: retval 0x0205 gives code 0x05, while 0x0300 and 0x0000 both give code 0.
    if (code != FENU_AQ_RC_OK) {
      fenu_debug(hw, FENU_DBG_AQ_MESSAGE,
                 "Control Send Queue command completed with error 0x%X.\n", code);
      status = FENU_ERR_AQ_ERROR;
    }
    cq->sq_last_status = code;
  } else {
    fenu_debug(hw, FENU_DBG_AQ_MESSAGE, "Control Send Queue Writeback timeout.\n");
    // The entry stays used, since next_to_use has already moved past it. fenu_init_check_adminq
    // answers this status with fenu_resume_aq, which starts both rings from entry 0 again.
    status = FENU_ERR_AQ_TIMEOUT;
  }
  fenu_debug(hw, FENU_DBG_AQ_MESSAGE, "AQTX: desc and buffer writeback:\n");
  fenu_debug_cq(hw, FENU_DBG_AQ_COMMAND, &written_back, buf, buf_size);
  // Filled in after a time-out too, so the copy is a completed descriptor only if the send did not
  // return FENU_ERR_AQ_TIMEOUT.
  if (details->wb_desc != nullptr) *details->wb_desc = written_back;
  return status;
}

// One event under the receive lock.
fenu_status_code Receive(fenu_hw* hw, fenu_ctl_q_info* cq, fenu_rq_event_info* e,
                         UINT16* pending) {
  fenu_ctl_q_ring& rq = cq->rq;
  if (rq.count == 0) {
    fenu_debug(hw, FENU_DBG_AQ_MESSAGE, "Control Receive queue not initialized.\n");
    return FENU_ERR_AQ_EMPTY;
  }
  // Entries from next_to_clean up to the head hold events not yet read; when the two are equal
  // there is none.
  const auto head = static_cast<UINT16>(fenu_rd32(hw, rq.head) & rq.head_mask);
  UINT16 ntc = rq.next_to_clean;
  fenu_status_code status = FENU_ERR_AQ_NO_WORK;
  if (ntc != head) {
    status = FENU_SUCCESS;
    const fenu_aq_desc desc = ReadRing(rq, ntc);
    // An event with the error flag is still handed over with its data, and its entry is recycled
    // like any other; the returned status and rq_last_status carry the error.
    if ((desc.flags & FENU_AQ_FLAG_ERR) != 0) {
      cq->rq_last_status = static_cast<fenu_admin_queue_err>(desc.retval);
      fenu_debug(hw, FENU_DBG_AQ_MESSAGE,
                 "Control Receieve Queue Event received with error 0x%X.\n", desc.retval);
      status = FENU_ERR_AQ_ERROR;
    }
    e->desc = desc;
    // Never more than the entry's own buffer holds, whatever the firmware
    // says.
    e->msg_len = std::min({desc.datalen, e->buf_len, cq->rq_buf_size});
    if (e->msg_buf != nullptr && e->msg_len != 0)
      fenu_memcpy_jx(e->msg_buf, rq.r.rq_bi[ntc].va, e->msg_len, FENU_DMA_TO_NONDMA);
    fenu_debug(hw, FENU_DBG_AQ_MESSAGE, "AQRX: desc and buffer:\n");
    fenu_debug_cq(hw, FENU_DBG_AQ_COMMAND, &e->desc, e->msg_buf, e->buf_len);
    // The event has been copied out by now, so its entry may be overwritten. Arming comes before
    // the tail write, which hands the entry to the firmware.
    ArmReceiveEntry(cq, ntc);
    // The tail names the entry just given back. In a ring of 64 it starts at 63 and becomes 0
    // after the event in entry 0, staying one behind next_to_clean.
    fenu_wr32(hw, rq.tail, ntc);
    ntc = Next(ntc, cq->num_rq_entries);
    rq.next_to_clean = ntc;
    rq.next_to_use = head;
  }
  // Counted after stepping past this event. Example with 64 entries: head 2 and next_to_clean 62
  // give 2 - 62 + 64 = 4 events waiting.
  if (pending != nullptr)
    *pending = static_cast<UINT16>(head - ntc + (head < ntc ? rq.count : 0));
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Bring-up and shutdown.

fenu_status_code fenu_init_sq(fenu_hw* hw, fenu_ctl_q_info* cq) {
  return InitRing(hw, cq, cq->sq, cq->num_sq_entries, cq->sq_buf_size, false);
}

fenu_status_code fenu_init_rq(fenu_hw* hw, fenu_ctl_q_info* cq) {
  return InitRing(hw, cq, cq->rq, cq->num_rq_entries, cq->rq_buf_size, true);
}

fenu_status_code fenu_shutdown_sq(fenu_hw* hw, fenu_ctl_q_info* cq) {
  return ShutdownRing(hw, cq->sq, &cq->sq_lock);
}

fenu_status_code fenu_shutdown_rq(fenu_hw* hw, fenu_ctl_q_info* cq) {
  return ShutdownRing(hw, cq->rq, &cq->rq_lock);
}

fenu_status_code fenu_init_controlq(fenu_hw* hw, fenu_ctl_q q_type) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  const queue_layout* layout = FindLayout(q_type);
  if (layout == nullptr) return FENU_ERR_PARAM;
  fenu_ctl_q_info* cq = QueueOf(hw, q_type);
  LoadRegisters(hw, cq, *layout);
  cq->qtype = q_type;
  // The caller sets the entry counts and buffer sizes beforehand. They are checked before the
  // locks are made, so this return has nothing to undo.
  if (cq->num_rq_entries == 0 || cq->num_sq_entries == 0 || cq->rq_buf_size == 0 ||
      cq->sq_buf_size == 0)
    return FENU_ERR_CONFIG;
  fenu_init_lock_jx(&cq->sq_lock);
  fenu_init_lock_jx(&cq->rq_lock);
  cq->sq_cmd_timeout = FENU_SQ_CMD_TIMEOUT;
  fenu_status_code status = fenu_init_sq(hw, cq);
  if (status == FENU_SUCCESS) {
    status = fenu_init_rq(hw, cq);
    if (status == FENU_SUCCESS) return FENU_SUCCESS;
    // Only the send ring needs undoing: a receive ring that failed has already freed its memory in
    // InitRing.
    fenu_shutdown_sq(hw, cq);
  }
  DestroyLocks(cq);
  return status;
}

fenu_status_code fenu_init_check_adminq(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_ctl_q_info* cq = &hw->adminq;
  fenu_status_code status = FENU_ERR_AQ_TIMEOUT;
  // A queue that timed out is resumed after the pause, before the next try
  // (and after the last); a card gone from the bus gets no further try.
  UINT32 tries = 0;
  // Each try may wait about 250 ms for its answer, so firmware that stays silent holds bring-up
  // for about 3.5 s, counting the 100 ms pauses. Any status but a time-out ends the loop at once.
  _HwxPollFor({kVersionTries, _HwxMilliseconds(kVersionRetryMs), HwxPollOrder::kReadThenWait},
              [&] {
                if (tries++ != 0) fenu_resume_aq(hw, cq);
                status = fenu_aq_get_fw_version(hw, nullptr);
                return status != FENU_ERR_AQ_TIMEOUT || fenu_adapter_gone(hw);
              });
  if (status == FENU_ERR_AQ_TIMEOUT) fenu_resume_aq(hw, cq);
  if (status == FENU_SUCCESS && hw->api_maj_ver != 0 && !hw->jx_force_init)
    status = FENU_ERR_FW_API_VERSION;
  if (status == FENU_SUCCESS) return FENU_SUCCESS;
  fenu_shutdown_sq(hw, cq);
  fenu_shutdown_rq(hw, cq);
  DestroyLocks(cq);
  return status;
}

fenu_status_code fenu_init_all_controlq(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // Returned unchanged only for a VF on an FPGA, where neither queue is brought up.
  fenu_status_code status = FENU_ERR_PARAM;
  if (!fenu_is_vf(hw)) {
    status = fenu_init_controlq(hw, FENU_CTL_Q_ADMIN);
    if (status != FENU_SUCCESS) return status;
    status = fenu_init_check_adminq(hw);
    if (status != FENU_SUCCESS) return status;
  }
  if (hw->is_fpga) return status;
  return fenu_init_controlq(hw, FENU_CTL_Q_MAILBOX);
}

fenu_status_code fenu_shutdown_controlq(fenu_hw* hw, fenu_ctl_q q_type) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (FindLayout(q_type) == nullptr) return FENU_ERR_PARAM;
  fenu_ctl_q_info* cq = QueueOf(hw, q_type);
  // The command travels over the send ring, so it has to go before the rings are shut down. Its
  // result is dropped: the rings are taken down whether or not the firmware answered.
  if (q_type == FENU_CTL_Q_ADMIN && fenu_check_sq_alive(hw, cq)) fenu_aq_queue_shutdown(hw, true);
  const fenu_status_code send = fenu_shutdown_sq(hw, cq);
  const fenu_status_code receive = fenu_shutdown_rq(hw, cq);
  DestroyLocks(cq);
  // Both rings are shut down even when the first reports an error; if both fail, the send ring's
  // status is returned.
  return send != FENU_SUCCESS ? send : receive;
}

fenu_status_code fenu_shutdown_all_controlq(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  if (!fenu_is_vf(hw)) {
    const fenu_status_code status = fenu_shutdown_controlq(hw, FENU_CTL_Q_ADMIN);
    if (status != FENU_SUCCESS) return status;
  }
  if (hw->is_fpga) return FENU_SUCCESS;
  return fenu_shutdown_controlq(hw, FENU_CTL_Q_MAILBOX);
}

// Reuses the memory InitRing allocated, so the rings must have been brought up. It takes neither
// ring's lock: no other thread may be sending or receiving meanwhile.
fenu_status_code fenu_resume_aq(fenu_hw* hw, fenu_ctl_q_info* cq) {
  cq->sq.next_to_use = 0;
  cq->sq.next_to_clean = 0;
  ProgramRing(hw, cq->sq, cq->num_sq_entries, false);
  cq->rq.next_to_use = 0;
  cq->rq.next_to_clean = 0;
  return ProgramRing(hw, cq->rq, cq->num_rq_entries, true);
}

// A length of 0 makes fenu_check_sq_alive answer false, but the rings' memory stays allocated, so
// fenu_resume_aq can start them again.
void fenu_idle_aq(fenu_hw* hw, fenu_ctl_q_info* cq) {
  fenu_wr32(hw, cq->sq.len, 0);
  fenu_wr32(hw, cq->rq.len, 0);
  fenu_msec_delay(kIdleDelayMs);
}

bool fenu_check_sq_alive(fenu_hw* hw, const fenu_ctl_q_info* cq) {
  if (cq->sq.len == 0 || cq->sq.len_mask == 0) return false;
  return (fenu_rd32(hw, cq->sq.len) & cq->sq.len_mask) != 0;
}

bool fenu_check_asq_alive(fenu_hw* hw) {
  if (hw->adminq.sq.len == 0) return false;
  // Looks at the enable bit, where fenu_check_sq_alive looks at the length field; for the admin
  // queue ProgramRing sets both in one write.
  return (fenu_rd32(hw, hw->adminq.sq.len) & FENU_CTLQ_LEN_ENABLE) != 0;
}

// ---------------------------------------------------------------------------
// Commands and events.

void fenu_fill_default_direct_cmd_desc(fenu_aq_desc* desc, UINT16 opcode) {
  *desc = {};
  desc->opcode = opcode;
  desc->flags = FENU_AQ_FLAG_SI;
}

fenu_status_code fenu_sq_send_command(fenu_hw* hw, fenu_ctl_q_info* cq, fenu_aq_desc* desc,
                                      void* buf, UINT16 buf_size,
                                      fenu_sq_cmd_details* cmd_details) {
  fenu_acquire_lock_jx(&cq->sq_lock);
  // Reset for each send and set again only by a command that completes, so after a time-out it
  // still reads FENU_AQ_RC_OK. Go by the returned status first.
  cq->sq_last_status = FENU_AQ_RC_OK;
  const fenu_status_code status = Send(hw, cq, desc, buf, buf_size, cmd_details);
  fenu_release_lock_jx(&cq->sq_lock);
  return status;
}

fenu_status_code fenu_aq_send_command(fenu_hw* hw, fenu_aq_desc* desc, void* buf,
                                      UINT16 buf_size, fenu_sq_cmd_details* cmd_details) {
  // Both or neither: a buffer with size 0 is refused, and so is a size without a buffer.
  if ((buf != nullptr) != (buf_size != 0) || buf_size > FENU_AQ_MAX_BUF) return FENU_ERR_PARAM;
  // The flags go into the caller's own descriptor, and a completed command replaces that
  // descriptor whole, so fill it anew before sending again.
  if (buf != nullptr) desc->flags |= BufferFlags(buf_size);
  return fenu_sq_send_command(hw, &hw->adminq, desc, buf, buf_size, cmd_details);
}

// A head the firmware left outside the ring would never meet the index: the
// walk stops there rather than run forever.
UINT16 fenu_clean_sq(fenu_hw* hw, fenu_ctl_q_info* cq) {
  fenu_ctl_q_ring& sq = cq->sq;
  if (sq.count == 0) return 0;
  UINT16 ntc = sq.next_to_clean;
  // The head is read again after each entry, so commands that finish during the walk are reclaimed
  // in the same call.
  for (UINT32 head = fenu_rd32(hw, sq.head); head < sq.count && head != ntc;
       head = fenu_rd32(hw, sq.head)) {
    fenu_debug(hw, FENU_DBG_AQ_MESSAGE, "ntc %d head %d.\n", ntc, head);
    fenu_sq_cmd_details* details = &sq.cmd_buf[ntc];
    if (details->callback != nullptr) {
      fenu_aq_desc completed = ReadRing(sq, ntc);
      // The routine gets a copy because the entry is wiped just below. When the walk was started
      // by Send, sq_lock is held, so the routine must not wait for another send on this queue.
      details->callback(hw, &completed);
    }
    fenu_memset_jx(RingDescriptor(sq, ntc), 0, sizeof(fenu_aq_desc), FENU_DMA_MEM);
    *details = {};
    ntc = Next(ntc, sq.count);
  }
  sq.next_to_clean = ntc;
  // One entry stays unused so that a full ring differs from an empty one. Example with 64 entries:
  // both indices at 5 give 5 - 5 - 1 + 64 = 63 free; next_to_clean 9 and next_to_use 8 give 0.
  const int free = ntc - sq.next_to_use - 1 + (ntc <= sq.next_to_use ? sq.count : 0);
  return static_cast<UINT16>(free);
}

fenu_status_code fenu_clean_rq_element(fenu_hw* hw, fenu_ctl_q_info* cq, fenu_rq_event_info* e,
                                       UINT16* pending) {
  // Cleared first, so a caller that gets no event sees a zero descriptor and not the one from its
  // last call.
  e->desc = {};
  fenu_acquire_lock_jx(&cq->rq_lock);
  const fenu_status_code status = Receive(hw, cq, e, pending);
  fenu_release_lock_jx(&cq->rq_lock);
  return status;
}

void fenu_debug_cq(const fenu_hw* hw, UINT64 mask, const fenu_aq_desc* desc, const void* buf,
                   UINT16 buf_len) {
  if ((mask & hw->debug_mask) == 0 || desc == nullptr) return;
  fenu_debug(hw, mask, "CQ CMD: opcode 0x%04X, flags 0x%04X, datalen 0x%04X, retval 0x%04X\n",
             desc->opcode, desc->flags, desc->datalen, desc->retval);
  fenu_debug(hw, mask, "\tcookie (h,l) 0x%08X 0x%08X\n", desc->cookie_high, desc->cookie_low);
  fenu_debug(hw, mask, "\tparam (0,1)  0x%08X 0x%08X\n", desc->params.param0,
             desc->params.param1);
  fenu_debug(hw, mask, "\taddr (h,l)   0x%08X 0x%08X\n", desc->params.addr_high,
             desc->params.addr_low);
  if (buf == nullptr || desc->datalen == 0) return;
  fenu_debug(hw, mask, "CQ CMD Buffer:\n");
  // datalen may have been rewritten by the firmware; taking the smaller value keeps the dump
  // inside buf.
  fenu_debug_array(hw, mask, 1, buf, std::min(desc->datalen, buf_len));
}

// ---------------------------------------------------------------------------
// The commands the admin queue's own bring-up and take-down send.

fenu_status_code fenu_aq_get_fw_version(fenu_hw* hw, fenu_sq_cmd_details* cmd_details) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_get_version);
  const fenu_status_code status = fenu_aq_send_command(hw, &desc, nullptr, 0, cmd_details);
  if (status != FENU_SUCCESS) return status;
  // desc now holds the firmware's answer, which Send copied over the request. After a failed send
  // the version fields keep their earlier values.
  hw->fw_build = static_cast<UINT32>(Param(desc, 4, 4));
  hw->fw_maj_ver = static_cast<UINT8>(Param(desc, 9, 1));
  hw->fw_min_ver = static_cast<UINT8>(Param(desc, 10, 1));
  hw->api_maj_ver = static_cast<UINT8>(Param(desc, 13, 1));
  hw->api_min_ver = static_cast<UINT8>(Param(desc, 14, 1));
  return FENU_SUCCESS;
}

fenu_status_code fenu_aq_queue_shutdown(fenu_hw* hw, bool unloading) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  // With dbg_ena no command goes out and the caller is told it succeeded; ShutdownRing leaves the
  // registers alone in that case too.
  if (hw->dbg_ena) return FENU_SUCCESS;
  fenu_aq_desc desc;
  fenu_fill_default_direct_cmd_desc(&desc, fenu_aqc_opc_queue_shutdown);
  SetParam(desc, 0, 4, unloading ? 1 : 0);
  return fenu_aq_send_command(hw, &desc, nullptr, 0, nullptr);
}
