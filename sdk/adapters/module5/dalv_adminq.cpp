// The 40G admin-queue transport.
#include "module5/dalv_adminq.h"

#include <algorithm>

#include "module5/dalv_binding.h"
#include "module5/dalv_common.h"

namespace {

// Moves commands to firmware over a send ring and takes its events from a receive ring, both kept
// in hw->aq. Register offsets are recorded first, then each ring is allocated, given one DMA
// buffer per entry and programmed. A ring's count turns non-zero only once all that has succeeded,
// and both the send and receive paths refuse a ring whose count is zero. Commands enter at
// next_to_use and are reclaimed from next_to_clean up to the hardware head; events are taken at
// next_to_clean and their buffers posted again. The public send and receive calls hold their
// ring's spinlock throughout.
constexpr UINT32 kRingAlignment = 4096;
// Lets the firmware's rings settle after they are switched off.
constexpr UINT32 kIdleDelayMs = 2;

// The index is not range-checked, so callers must keep it below the number of entries allocated.
dalv_aq_desc* RingDescriptor(const dalv_adminq_ring& ring, UINT16 index) {
  return static_cast<dalv_aq_desc*>(ring.desc_buf.va) + index;
}

// Shares its index with the descriptor ring: the record at index 5 belongs to the command in
// descriptor 5.
dalv_asq_cmd_details* CommandDetails(const dalv_adminq_ring& ring, UINT16 index) {
  return static_cast<dalv_asq_cmd_details*>(ring.cmd_buf.va) + index;
}

// The descriptor as it stands on the ring.
dalv_aq_desc ReadRing(const dalv_adminq_ring& ring, UINT16 index) {
  dalv_aq_desc desc{};
  dalv_memcpy_jx(&desc, RingDescriptor(ring, index), sizeof desc, DALV_DMA_TO_NONDMA);
  return desc;
}

void WriteRing(const dalv_adminq_ring& ring, UINT16 index, const dalv_aq_desc& desc) {
  dalv_memcpy_jx(RingDescriptor(ring, index), &desc, sizeof desc, DALV_NONDMA_TO_DMA);
}

// Wraps by ring.count, so it needs a ring that is up. With 32 entries, 30 gives 31 and 31 gives 0.
UINT16 Next(const dalv_adminq_ring& ring, UINT16 index) {
  return static_cast<UINT16>(index + 1 == ring.count ? 0 : index + 1);
}

// A bus address of 0x123456000 is stored as high 0x1 and low 0x23456000.
void SetAddress(dalv_aq_desc& desc, UINT64 bus_address) {
  desc.params.external.addr_high = static_cast<UINT32>(bus_address >> 32);
  desc.params.external.addr_low = static_cast<UINT32>(bus_address);
}

// Hands a receive entry's buffer to firmware: the descriptor is replaced
// by an empty one that points at the buffer.
void PostReceiveBuffer(dalv_hw* hw, UINT16 index) {
  // Needs both the descriptor ring and the buffer records. It leaves the tail register alone, so
  // the caller must move the tail afterwards.
  const dalv_dma_mem& buffer = hw->aq.arq.r.arq_bi[index];
  dalv_aq_desc desc{};
  desc.flags = DALV_AQ_FLAG_BUF;
  if (hw->aq.arq_buf_size > DALV_AQ_LARGE_BUF) desc.flags |= DALV_AQ_FLAG_LB;
  desc.datalen = static_cast<UINT16>(buffer.size);
  SetAddress(desc, buffer.pa);
  WriteRing(hw->aq.arq, index, desc);
}

// Programs a ring's registers; the receive ring also hands every posted
// descriptor to firmware. A base that does not read back means the device
// is not listening.
dalv_status_code ConfigRegs(dalv_hw* hw, const dalv_adminq_ring& ring, UINT16 entries,
                            bool receive) {
  // Head and tail both restart at 0, so the software indices must also be 0 when this runs;
  // InitRing and dalv_resume_aq reset them.
  dalv_wr32(hw, ring.head, 0);
  dalv_wr32(hw, ring.tail, 0);
  dalv_wr32(hw, ring.len, entries | DALV_AQ_LEN_ENABLE);
  const auto low = static_cast<UINT32>(ring.desc_buf.pa);
  dalv_wr32(hw, ring.bal, low);
  dalv_wr32(hw, ring.bah, static_cast<UINT32>(ring.desc_buf.pa >> 32));
  // The tail stops one short of a full lap: with 32 entries it becomes 31 while head is 0, as
  // equal values would read as an empty ring. The descriptors must already be filled in.
  if (receive) dalv_wr32(hw, ring.tail, entries - 1u);
  return dalv_rd32(hw, ring.bal) == low ? DALV_SUCCESS : DALV_ERR_ADMIN_QUEUE_ERROR;
}

// Allocates one DMA buffer per entry into the ring's buffer records; on a
// failure the buffers made so far are freed, last first, and the records.
dalv_status_code AllocBuffers(dalv_hw* hw, dalv_adminq_ring& ring, UINT16 entries,
                              UINT16 size, dalv_memory_type type) {
  dalv_status_code status =
      dalv_allocate_virt_mem(hw, &ring.dma_head, entries * UINT32{sizeof(dalv_dma_mem)});
  if (status != DALV_SUCCESS) return status;
  // The records are set through asq_bi for either ring, while the receive path reads them as
  // arq_bi, so both names must denote the same storage.
  ring.r.asq_bi = static_cast<dalv_dma_mem*>(ring.dma_head.va);
  for (UINT16 i = 0; i < entries; ++i) {
    status = dalv_allocate_dma_mem(hw, &ring.r.asq_bi[i], type, size, kRingAlignment);
    // A failure at entry 3 falls through to the unwinding loop, which frees entries 2, 1 and 0; a
    // failure at entry 0 frees none.
    if (status == DALV_SUCCESS) continue;
    while (i-- > 0) dalv_free_dma_mem(hw, &ring.r.asq_bi[i]);
    dalv_free_virt_mem(hw, &ring.dma_head);
    ring.r.asq_bi = nullptr;
    return status;
  }
  return DALV_SUCCESS;
}

// The entry count must equal the one used for allocation. Callers pass the configured
// num_*_entries, so those must not change while the buffers exist.
void FreeBuffers(dalv_hw* hw, dalv_adminq_ring& ring, UINT16 entries) {
  for (UINT16 i = 0; i < entries; ++i)
    if (ring.r.asq_bi[i].pa != 0) dalv_free_dma_mem(hw, &ring.r.asq_bi[i]);
  dalv_free_virt_mem(hw, &ring.dma_head);
  ring.r.asq_bi = nullptr;
}

// Clears a ring's registers unless the tools queue is in use (its owner
// clears them), and frees what bring-up made.
dalv_status_code ShutdownRing(dalv_hw* hw, dalv_adminq_ring& ring, dalv_spinlock* lock,
                              void (*free_ring)(dalv_hw*)) {
  dalv_acquire_spinlock_jx(lock);
  dalv_status_code status = DALV_ERR_NOT_READY;
  // A count of zero means the ring never came up or is already down, so a second shutdown frees
  // nothing and returns DALV_ERR_NOT_READY.
  if (ring.count != 0) {
    if (!hw->aq_dbg_ena)
      for (UINT32 reg : {ring.head, ring.tail, ring.len, ring.bal, ring.bah}) dalv_wr32(hw, reg, 0);
    // Send and Receive test the count under this same lock, so once it is released they refuse the
    // ring and do not touch the freed memory.
    ring.count = 0;
    free_ring(hw);
    status = DALV_SUCCESS;
  }
  dalv_release_spinlock_jx(lock);
  return status;
}

// The send engine's work under its lock.
dalv_status_code Send(dalv_hw* hw, dalv_aq_desc* desc, void* buff, UINT16 buff_size,
                      const dalv_asq_cmd_details* cmd_details) {
  dalv_adminq_ring& asq = hw->aq.asq;
  if (asq.count == 0) {
    dalv_debug(hw, DALV_DEBUG_AQ_MESSAGE, "AQTX: Admin queue not initialized.\n");
    return DALV_ERR_QUEUE_EMPTY;
  }
  // Catches a register value that cannot be an index, such as 0xFFFFFFFF, before anything is
  // placed on the ring.
  const UINT32 head = dalv_rd32(hw, asq.head);
  if (head >= hw->aq.num_asq_entries) {
    dalv_debug(hw, DALV_DEBUG_AQ_MESSAGE, "AQTX: head overrun at %d\n", head);
    return DALV_ERR_QUEUE_EMPTY;
  }
  // The slot at next_to_use is free because one entry is always kept unused. Reclaiming stops at
  // the head, so the record filled here outlives the dalv_clean_asq call below.
  dalv_asq_cmd_details* details = CommandDetails(asq, asq.next_to_use);
  if (cmd_details != nullptr)
    *details = *cmd_details;
  else
    *details = {};
  // A zero cookie leaves whatever cookie the caller put in the descriptor.
  if (details->cookie != 0) {
    desc->cookie_high = static_cast<UINT32>(details->cookie >> 32);
    desc->cookie_low = static_cast<UINT32>(details->cookie);
  }
  // Bits are cleared before others are set, so a bit in both masks ends up set: flags 0110 with
  // disable 0010 and enable 0001 give 0101. The caller's descriptor is changed even if a later
  // check rejects the command.
  desc->flags = static_cast<UINT16>((desc->flags & ~details->flags_dis) | details->flags_ena);
  // Each DMA buffer holds asq_buf_size bytes, so this check bounds both the copy out and the copy
  // back.
  if (buff_size > hw->aq.asq_buf_size) {
    dalv_debug(hw, DALV_DEBUG_AQ_MESSAGE, "AQTX: Invalid buffer size: %d.\n", buff_size);
    return DALV_ERR_INVALID_SIZE;
  }
  if (details->postpone && !details->async) {
    dalv_debug(hw, DALV_DEBUG_AQ_MESSAGE, "AQTX: Async flag not set along with postpone flag");
    return DALV_ERR_PARAM;
  }
  // Reclaims completed entries first; only when that leaves no free slot is the command refused.
  if (dalv_clean_asq(hw) == 0) {
    dalv_debug(hw, DALV_DEBUG_AQ_MESSAGE, "AQTX: Error queue is full.\n");
    return DALV_ERR_ADMIN_QUEUE_FULL;
  }

  const UINT16 index = asq.next_to_use;
  // The buffer's length and bus address go into this copy, so the caller's descriptor does not
  // carry them unless firmware's answer is copied back.
  dalv_aq_desc on_ring = *desc;
  const dalv_dma_mem& dma_buff = asq.r.asq_bi[index];
  if (buff != nullptr) {
    dalv_memcpy_jx(dma_buff.va, buff, buff_size, DALV_NONDMA_TO_DMA);
    on_ring.datalen = buff_size;
    SetAddress(on_ring, dma_buff.pa);
  }
  WriteRing(asq, index, on_ring);
  dalv_debug(hw, DALV_DEBUG_AQ_MESSAGE, "AQTX: desc and buffer:\n");
  dalv_debug_aq(hw, DALV_DEBUG_AQ_MESSAGE, &on_ring, buff, buff_size);
  if (hw->mac.is_fpga) dalv_msec_delay(10);
  asq.next_to_use = Next(asq, asq.next_to_use);
  // The tail write hands the command over, so the descriptor and buffer must be complete before
  // it. A postponed command waits for a later one: postponed at 5, then a normal command at 6
  // writes tail 7 and releases both.
  if (!details->postpone) dalv_wr32(hw, asq.tail, asq.next_to_use);

  // Waits for the head to pass the command, unless the caller does not.
  const bool waits = !details->async && !details->postpone;
  if (waits)
    dalv_poll_until(
        hw, {hw->aq.asq_cmd_timeout, _HwxMilliseconds(1), HwxPollOrder::kReadThenWait},
        [hw] { return dalv_rd32(hw, hw->aq.asq.head); },
        [hw](UINT32 head) { return head == hw->aq.asq.next_to_use; });
  // Gives wb_desc something to report even when the command has not finished.
  dalv_aq_desc seen = ReadRing(asq, index);

  dalv_status_code status = DALV_SUCCESS;
  const bool done = dalv_asq_done(hw);
  if (done) {
    // Read again because the copy above may have been taken before firmware wrote its answer.
    seen = ReadRing(asq, index);
    *desc = seen;
    // Copies back buff_size bytes whatever the command was, so the caller's buffer must be
    // writable even when it only carries data to firmware.
    if (buff != nullptr) dalv_memcpy_jx(buff, dma_buff.va, buff_size, DALV_DMA_TO_NONDMA);
    if (desc->retval != 0)
      dalv_debug(hw, DALV_DEBUG_AQ_MESSAGE, "AQTX: Command completed with error 0x%X.\n",
                 desc->retval);
    // The high byte is firmware's own detail; only the low byte is an error.
    const auto code = static_cast<dalv_admin_queue_err>(desc->retval & 0xFF);
    // A return value of 0x0105 gives error 5, while 0x0100 is logged above but still counts as
    // success.
    if (code != DALV_AQ_RC_OK) {
      status = DALV_ERR_ADMIN_QUEUE_ERROR;
      hw->aq.asq_last_status = code;
    }
  }
  dalv_debug(hw, DALV_DEBUG_AQ_MESSAGE, "AQTX: desc and buffer writeback:\n");
  dalv_debug_aq(hw, DALV_DEBUG_AQ_MESSAGE, desc, buff, buff_size);
  if (details->wb_desc != nullptr) *details->wb_desc = seen;
  // Only a waiting command can time out; an unfinished asynchronous one returns success with the
  // caller's descriptor not yet answered. A timed-out entry stays on the ring until the head
  // passes it and dalv_clean_asq reclaims it.
  if (!done && waits) {
    dalv_debug(hw, DALV_DEBUG_AQ_MESSAGE, "AQTX: Writeback timeout.\n");
    status = DALV_ERR_ADMIN_QUEUE_TIMEOUT;
  }
  return status;
}

// Takes the event at next_to_clean when firmware has filled it.
dalv_status_code Receive(dalv_hw* hw, dalv_arq_event_info* e, UINT16* pending) {
  dalv_adminq_ring& arq = hw->aq.arq;
  if (arq.count == 0) {
    dalv_debug(hw, DALV_DEBUG_AQ_MESSAGE, "AQRX: Admin queue not initialized.\n");
    return DALV_ERR_QUEUE_EMPTY;
  }
  const auto head = static_cast<UINT16>(dalv_rd32(hw, arq.head) & DALV_ARQ_HEAD_MASK);
  UINT16 ntc = arq.next_to_clean;
  // Head is where firmware will write next, so meeting next_to_clean means that no event is
  // waiting.
  if (head == ntc) return DALV_ERR_ADMIN_QUEUE_NO_WORK;

  dalv_status_code status = DALV_SUCCESS;
  const dalv_aq_desc desc = ReadRing(arq, ntc);
  hw->aq.arq_last_status = static_cast<dalv_admin_queue_err>(desc.retval);
  // An event flagged as an error is still delivered and its buffer posted again; only the returned
  // status differs.
  if ((desc.flags & DALV_AQ_FLAG_ERR) != 0) {
    dalv_debug(hw, DALV_DEBUG_AQ_MESSAGE, "AQRX: Event received with error 0x%X.\n",
               desc.retval);
    status = DALV_ERR_ADMIN_QUEUE_ERROR;
  }
  e->desc = desc;
  // Never more than the entry's own buffer holds, whatever the device says.
  const dalv_dma_mem& buffer = arq.r.arq_bi[ntc];
  // With datalen 600, buf_len 512 and a 4096-byte buffer, 512 bytes are delivered. The caller must
  // set buf_len beforehand.
  e->msg_len = std::min({desc.datalen, e->buf_len, static_cast<UINT16>(buffer.size)});
  if (e->msg_buf != nullptr && e->msg_len != 0)
    dalv_memcpy_jx(e->msg_buf, buffer.va, e->msg_len, DALV_DMA_TO_NONDMA);
  dalv_debug(hw, DALV_DEBUG_AQ_MESSAGE, "AQRX: desc and buffer:\n");
  dalv_debug_aq(hw, DALV_DEBUG_AQ_MESSAGE, &e->desc, e->msg_buf, e->buf_len);

  // Must follow the copies above, since it overwrites the descriptor and the tail write then lets
  // firmware reuse the buffer.
  PostReceiveBuffer(hw, ntc);
  // The tail becomes the entry just emptied, one behind the new next_to_clean, which keeps the gap
  // set at bring-up.
  dalv_wr32(hw, arq.tail, ntc);
  ntc = Next(arq, ntc);
  arq.next_to_clean = ntc;
  arq.next_to_use = head;
  // Counts the events still waiting after this one: with 32 entries, next_to_clean 30 and head 2,
  // that is 32 + 2 - 30 = 4.
  if (pending != nullptr)
    *pending = static_cast<UINT16>((ntc > head ? arq.count : 0) + head - ntc);
  return status;
}

}  // namespace

// Only records register offsets and touches no hardware, but every later register access uses
// them, so it must run before a ring is programmed. A virtual function gets its own set even when
// aq_dbg_ena is set.
void dalv_adminq_init_regs(dalv_hw* hw) {
  const bool vf = hw->mac.type == DALV_MAC_VF || hw->mac.type == DALV_MAC_T404_VF;
  const dalv_aq_register_set& set =
      vf ? DALV_VF_AQ_REGS : hw->aq_dbg_ena ? DALV_TOOLS_AQ_REGS : DALV_PF_AQ_REGS;
  dalv_adminq_ring& asq = hw->aq.asq;
  dalv_adminq_ring& arq = hw->aq.arq;
  asq.bal = set.asq_bal;
  asq.bah = set.asq_bah;
  asq.len = set.asq_len;
  asq.head = set.asq_head;
  asq.tail = set.asq_tail;
  arq.bal = set.arq_bal;
  arq.bah = set.arq_bah;
  arq.len = set.arq_len;
  arq.head = set.arq_head;
  arq.tail = set.arq_tail;
}

dalv_status_code dalv_alloc_adminq_asq_ring(dalv_hw* hw) {
  const UINT16 entries = hw->aq.num_asq_entries;
  dalv_status_code status = dalv_allocate_dma_mem(
      hw, &hw->aq.asq.desc_buf, dalv_mem_asq_ring, entries * UINT64{sizeof(dalv_aq_desc)},
      kRingAlignment);
  if (status != DALV_SUCCESS) return status;
  status = dalv_allocate_virt_mem(hw, &hw->aq.asq.cmd_buf,
                                  entries * UINT32{sizeof(dalv_asq_cmd_details)});
  // Undoes the first allocation, so a failure leaves the caller nothing to free.
  if (status != DALV_SUCCESS) dalv_free_dma_mem(hw, &hw->aq.asq.desc_buf);
  return status;
}

dalv_status_code dalv_alloc_adminq_arq_ring(dalv_hw* hw) {
  return dalv_allocate_dma_mem(hw, &hw->aq.arq.desc_buf, dalv_mem_arq_ring,
                               hw->aq.num_arq_entries * UINT64{sizeof(dalv_aq_desc)},
                               kRingAlignment);
}

void dalv_free_adminq_asq(dalv_hw* hw) {
  dalv_free_virt_mem(hw, &hw->aq.asq.cmd_buf);
  dalv_free_dma_mem(hw, &hw->aq.asq.desc_buf);
}

void dalv_free_adminq_arq(dalv_hw* hw) { dalv_free_dma_mem(hw, &hw->aq.arq.desc_buf); }

dalv_status_code dalv_alloc_asq_bufs(dalv_hw* hw) {
  return AllocBuffers(hw, hw->aq.asq, hw->aq.num_asq_entries, hw->aq.asq_buf_size,
                      dalv_mem_asq_buf);
}

dalv_status_code dalv_alloc_arq_bufs(dalv_hw* hw) {
  const dalv_status_code status = AllocBuffers(hw, hw->aq.arq, hw->aq.num_arq_entries,
                                               hw->aq.arq_buf_size, dalv_mem_arq_buf);
  if (status != DALV_SUCCESS) return status;
  // Every entry gets its buffer here, before dalv_config_arq_regs moves the tail and gives the
  // descriptors to firmware.
  for (UINT16 i = 0; i < hw->aq.num_arq_entries; ++i) PostReceiveBuffer(hw, i);
  return DALV_SUCCESS;
}

void dalv_free_asq_bufs(dalv_hw* hw) { FreeBuffers(hw, hw->aq.asq, hw->aq.num_asq_entries); }

void dalv_free_arq_bufs(dalv_hw* hw) { FreeBuffers(hw, hw->aq.arq, hw->aq.num_arq_entries); }

dalv_status_code dalv_config_asq_regs(dalv_hw* hw) {
  return ConfigRegs(hw, hw->aq.asq, hw->aq.num_asq_entries, false);
}

dalv_status_code dalv_config_arq_regs(dalv_hw* hw) {
  return ConfigRegs(hw, hw->aq.arq, hw->aq.num_arq_entries, true);
}

namespace {

// One queue's allocation and programming steps.
struct ring_steps {
  // The allocation steps clean up after their own failure; the two free steps undo only those that
  // succeeded.
  dalv_status_code (*alloc_ring)(dalv_hw*);
  dalv_status_code (*alloc_bufs)(dalv_hw*);
  dalv_status_code (*config_regs)(dalv_hw*);
  void (*free_bufs)(dalv_hw*);
  void (*free_ring)(dalv_hw*);
};
constexpr ring_steps kSendSteps = {dalv_alloc_adminq_asq_ring, dalv_alloc_asq_bufs,
                                   dalv_config_asq_regs, dalv_free_asq_bufs, dalv_free_adminq_asq};
constexpr ring_steps kReceiveSteps = {dalv_alloc_adminq_arq_ring, dalv_alloc_arq_bufs,
                                      dalv_config_arq_regs, dalv_free_arq_bufs,
                                      dalv_free_adminq_arq};

// Ring, options and buffers, then the registers; a queue whose registers do
// not take the ring gives everything back.
dalv_status_code InitRing(dalv_hw* hw, dalv_adminq_ring& ring, UINT16 entries, UINT16 buf_size,
                          const ring_steps& steps) {
  // A running ring is refused, since allocating over it would lose its memory. No lock is taken
  // here.
  if (ring.count != 0) return DALV_ERR_NOT_READY;
  if (entries == 0 || buf_size == 0) return DALV_ERR_CONFIG;
  ring.next_to_use = 0;
  ring.next_to_clean = 0;
  dalv_status_code status = steps.alloc_ring(hw);
  if (status != DALV_SUCCESS) return status;
  status = steps.alloc_bufs(hw);
  if (status == DALV_SUCCESS) {
    status = steps.config_regs(hw);
    if (status == DALV_SUCCESS) {
      // Set last, because a non-zero count is what opens the ring to Send and Receive.
      ring.count = entries;
      return DALV_SUCCESS;
    }
    steps.free_bufs(hw);
  }
  // Reached when either the buffers or the registers failed. A failed alloc_bufs has already freed
  // its own buffers, so only the ring is left.
  steps.free_ring(hw);
  return status;
}

}  // namespace

dalv_status_code dalv_init_asq(dalv_hw* hw) {
  return InitRing(hw, hw->aq.asq, hw->aq.num_asq_entries, hw->aq.asq_buf_size, kSendSteps);
}

dalv_status_code dalv_init_arq(dalv_hw* hw) {
  return InitRing(hw, hw->aq.arq, hw->aq.num_arq_entries, hw->aq.arq_buf_size, kReceiveSteps);
}

dalv_status_code dalv_shutdown_asq(dalv_hw* hw) {
  // The lambda captures nothing, so it can be passed as a plain function pointer; the device
  // arrives as its argument.
  return ShutdownRing(hw, hw->aq.asq, &hw->aq.asq_spinlock, [](dalv_hw* owner) {
    dalv_free_asq_bufs(owner);
    dalv_free_adminq_asq(owner);
  });
}

dalv_status_code dalv_shutdown_arq(dalv_hw* hw) {
  return ShutdownRing(hw, hw->aq.arq, &hw->aq.arq_spinlock, [](dalv_hw* owner) {
    dalv_free_arq_bufs(owner);
    dalv_free_adminq_arq(owner);
  });
}

// Reprograms rings whose memory still exists, as after dalv_idle_aq; it allocates nothing. The
// indices return to 0 to match the head and tail registers that ConfigRegs clears.
dalv_status_code dalv_resume_aq(dalv_hw* hw) {
  hw->aq.asq.next_to_use = 0;
  hw->aq.asq.next_to_clean = 0;
  dalv_config_asq_regs(hw);
  hw->aq.arq.next_to_use = 0;
  hw->aq.arq.next_to_clean = 0;
  return dalv_config_arq_regs(hw);
}

// Clearing the length registers also clears their enable bits. The memory and counts stay, which
// is what lets dalv_resume_aq restart the rings.
void dalv_idle_aq(dalv_hw* hw) {
  dalv_wr32(hw, hw->aq.asq.len, 0);
  dalv_wr32(hw, hw->aq.arq.len, 0);
  dalv_msec_delay(kIdleDelayMs);
}

BOOLEAN dalv_check_asq_alive(dalv_hw* hw) {
  // A zero offset means dalv_adminq_init_regs has not run, so reading it would query an unrelated
  // register.
  if (hw->aq.asq.len == 0) return FALSE;
  return (dalv_rd32(hw, hw->aq.asq.len) & DALV_AQ_LEN_ENABLE) != 0;
}

void dalv_fill_default_direct_cmd_desc(dalv_aq_desc* desc, UINT16 opcode) {
  *desc = {};
  desc->opcode = opcode;
  desc->flags = DALV_AQ_FLAG_SI;
}

// Tells whether firmware has caught up with the whole ring, not with one particular command.
BOOLEAN dalv_asq_done(dalv_hw* hw) {
  return dalv_rd32(hw, hw->aq.asq.head) == hw->aq.asq.next_to_use;
}

// Returns the number of free entries. Send calls it with the send lock held, so completion
// callbacks run under that lock then and must not send through dalv_asq_send_command_sc.
UINT16 dalv_clean_asq(dalv_hw* hw) {
  dalv_adminq_ring& asq = hw->aq.asq;
  // The head is read again on each pass, so commands that finish during the cleaning are reclaimed
  // too.
  UINT16 ntc = asq.next_to_clean;
  // A head at or beyond the ring's end would never meet the index.
  for (UINT32 head = dalv_rd32(hw, asq.head); head < asq.count && head != ntc;
       head = dalv_rd32(hw, asq.head)) {
    dalv_debug(hw, DALV_DEBUG_AQ_MESSAGE, "ntc %d head %d.\n", ntc, head);
    dalv_asq_cmd_details* details = CommandDetails(asq, ntc);
    if (details->callback != nullptr) {
      // The callback gets a copy, and gets it before the ring entry and its details are cleared.
      dalv_aq_desc completed = ReadRing(asq, ntc);
      details->callback(hw, &completed);
    }
    dalv_memset_jx(RingDescriptor(asq, ntc), 0, sizeof(dalv_aq_desc), DALV_DMA_MEM);
    *details = {};
    ntc = Next(asq, ntc);
  }
  asq.next_to_clean = ntc;
  // One entry stays unused so that a full ring differs from an empty one. With 32 entries, both
  // indices at 5 give 31 free; next_to_clean 4 and next_to_use 30 give 5; next_to_clean 6 and
  // next_to_use 5 give 0, which is full.
  const int free = (ntc > asq.next_to_use ? 0 : asq.count) + ntc - asq.next_to_use - 1;
  return static_cast<UINT16>(free);
}

dalv_status_code dalv_asq_send_command_sc(dalv_hw* hw, dalv_aq_desc* desc, void* buff,
                                          UINT16 buff_size, dalv_asq_cmd_details* cmd_details) {
  dalv_acquire_spinlock_jx(&hw->aq.asq_spinlock);
  // Reset under the lock so that an earlier command's error is not taken for this one's. It stays
  // OK when the command is rejected or times out.
  hw->aq.asq_last_status = DALV_AQ_RC_OK;
  const dalv_status_code status = Send(hw, desc, buff, buff_size, cmd_details);
  dalv_release_spinlock_jx(&hw->aq.asq_spinlock);
  return status;
}

dalv_status_code dalv_clean_arq_element(dalv_hw* hw, dalv_arq_event_info* e, UINT16* pending) {
  // The descriptor and pending count read as zero if no event is taken; msg_len is left as it was.
  e->desc = {};
  if (pending != nullptr) *pending = 0;
  dalv_acquire_spinlock_jx(&hw->aq.arq_spinlock);
  const dalv_status_code status = Receive(hw, e, pending);
  dalv_release_spinlock_jx(&hw->aq.arq_spinlock);
  return status;
}
