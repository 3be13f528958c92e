// The RDMA control device, the control queue pair and its completion
// waits, the control completion queue, the event queues, the asynchronous
// event queue and the protocol-engine statistics.
#include "module5/wulk_ctrl.h"

#include <array>
#include <bit>

#include "hwx/hwxmemory.h"
#include "module5/dalv_osdep.h"
#include "module5/dalv_regs.h"
#include "module5/wulk_hmc.h"
#include "module5/wulk_osdep.h"
#include "module5/wulk_uk.h"
#include "module5/wulk_vf.h"
#include "module5/wulk_virtchnl.h"

namespace {

// CQP sizes: powers of two 4-2048.
constexpr UINT32 kMinCqpSize = 4;
constexpr UINT32 kMaxCqpSize = 2048;
constexpr UINT32 kSdBufBytes = 128;
constexpr UINT32 kSdBufAlignment = 256;
constexpr UINT32 kCqpPolls = 100001;
constexpr UINT32 kPollMicroseconds = 10;
constexpr UINT32 kCcqDestroyPolls = 1000;

// WQE and entry layout.
constexpr UINT32 kWqeQwords = 8;
constexpr UINT32 kHeader = 3;
constexpr unsigned kOpcodeShift = 32;
constexpr UINT64 kOpcodeMask = 0x3F;
constexpr unsigned kValidShift = 63;
constexpr UINT64 kValid = UINT64{1} << kValidShift;
constexpr unsigned kCcqErrorShift = 55;
constexpr UINT64 kCcqWqeIndexMask = 0x3FFF;
constexpr UINT32 kCcqEntryBytes = 32;
constexpr UINT32 kCcqWideEntryBytes = 64;

// Opcodes of the commands built or waited for here.
constexpr UINT8 kOpCreateCq = 0x03;
constexpr UINT8 kOpDestroyCq = 0x05;
constexpr UINT8 kOpManageHmcPmFuncTable = 0x15;
constexpr UINT8 kOpCreateCeq = 0x16;
constexpr UINT8 kOpDestroyCeq = 0x18;
constexpr UINT8 kOpCreateAeq = 0x19;
constexpr UINT8 kOpDestroyAeq = 0x1B;
constexpr UINT8 kOpQueryFpmValues = 0x20;
constexpr UINT8 kOpCommitFpmValues = 0x21;

// Queue limits.
constexpr UINT32 kMaxCqId = 0x1FFFF;
// CQ commands carry the event-queue id in 7 bits (24-30).
constexpr UINT32 kMaxCqCeqId = 127;
constexpr UINT32 kMaxCeqId = 255;
constexpr UINT32 kMaxCcqElements = 0xFFFFF;
constexpr UINT32 kMaxCeqElements = 0x1FFFF;
constexpr UINT32 kMaxAeqElements = 0x7FFFF;
constexpr UINT32 kMaxAeqRepost = 255;
constexpr UINT32 kArmWord = 4;

UINT64 Field(UINT64 value, UINT64 mask, unsigned shift) { return (value & mask) << shift; }
UINT64 Bit(bool set, unsigned shift) { return set ? UINT64{1} << shift : 0; }
UINT64 Header(UINT8 opcode, BOOLEAN polarity) {
  return Field(opcode, kOpcodeMask, kOpcodeShift) | Bit(polarity != 0, kValidShift);
}

wulk_sc_cqp* CqpOf(const wulk_sc_cq* cq) { return cq->dev->cqp; }

// Writes a taken WQE's body and then its header, and shows it to the dump
// hook.
void WriteWqe(wulk_sc_dev* dev, UINT64* wqe, const std::array<UINT64, kWqeQwords>& qwords,
              const CHAR* label) {
  for (UINT32 index = 0; index < kWqeQwords; ++index)
    if (index != kHeader) wulk_set_qword(wqe, index, qwords[index]);
  wulk_set_qword(wqe, kHeader, qwords[kHeader]);
  wulk_debug_buf(dev, WULK_DEBUG_WQE, label, wqe, kWqeQwords * sizeof(UINT64));
}

// Takes a WQE, writes it, and posts when asked.
wulk_status_code Issue(wulk_sc_cqp* cqp, UINT64 scratch, std::array<UINT64, kWqeQwords> qwords,
                       UINT8 opcode, BOOLEAN post_sq, const CHAR* label) {
  UINT64* wqe = wulk_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return WULK_ERR_RING_FULL;
  qwords[kHeader] |= Header(opcode, cqp->polarity);
  WriteWqe(cqp->dev, wqe, qwords, label);
  return post_sq ? wulk_sc_cqp_post_sq(cqp) : WULK_SUCCESS;
}

// The PBLE count of the device's host-memory cache (0 without one).
UINT32 PbleCount(const wulk_sc_dev* dev) {
  if (dev == nullptr || dev->hmc_info == nullptr || dev->hmc_info->hmc_obj == nullptr) return 0;
  return dev->hmc_info->hmc_obj[WULK_HMC_IW_PBLE].cnt;
}

bool DeviceValid(const wulk_sc_dev* dev) {
  return dev != nullptr && dev->dev_uk.signature == WULK_DEV_SIGNATURE;
}

bool CqpValid(const wulk_sc_cqp* cqp) {
  return cqp != nullptr && cqp->signature == WULK_CQP_SIGNATURE && cqp->sq_base != nullptr &&
         DeviceValid(cqp->dev);
}

}  // namespace

// ---------------------------------------------------------------------------
// The operation tables.

const wulk_cqp_ops iw_cqp_ops = {wulk_sc_cqp_init,         wulk_sc_cqp_create,
                                 wulk_sc_cqp_post_sq,      wulk_sc_cqp_get_next_send_wqe,
                                 wulk_sc_cqp_destroy,      wulk_sc_poll_for_cqp_op_done};
const wulk_ccq_ops iw_ccq_ops = {wulk_sc_ccq_init,        wulk_sc_ccq_create,
                                 wulk_sc_ccq_destroy,     wulk_sc_ccq_create_done,
                                 wulk_sc_ccq_get_cqe_info, wulk_sc_ccq_arm};
const wulk_ceq_ops iw_ceq_ops = {wulk_sc_ceq_init,          wulk_sc_ceq_create,
                                 wulk_sc_cceq_create_done,  wulk_sc_cceq_destroy_done,
                                 wulk_sc_cceq_create,       wulk_sc_ceq_destroy,
                                 wulk_sc_process_ceq};
const wulk_aeq_ops iw_aeq_ops = {wulk_sc_aeq_init,           wulk_sc_aeq_create,
                                 wulk_sc_aeq_destroy,        wulk_sc_get_next_aeqe,
                                 wulk_sc_repost_aeq_entries, wulk_sc_aeq_create_done,
                                 wulk_sc_aeq_destroy_done};
const wulk_pd_ops iw_pd_ops = {wulk_sc_pd_init};
// The slots of commands not built yet stay empty until they are.
const wulk_priv_cq_ops iw_priv_cq_ops = {nullptr, wulk_sc_cq_create, wulk_sc_cq_destroy, nullptr};
const wulk_cqp_misc_ops iw_cqp_misc_ops = {nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           wulk_sc_commit_fpm_values_done,
                                           wulk_sc_query_fpm_values_done,
                                           wulk_sc_manage_hmc_pm_func_table_done,
                                           nullptr,
                                           nullptr};
const wulk_device_pestat_ops iw_device_pestat_ops = {
    wulk_hw_stat_init, wulk_hw_stat_read_32, wulk_hw_stat_read_64, wulk_hw_stat_read_all,
    wulk_hw_stat_refresh_all};

// ---------------------------------------------------------------------------
// The device.

const wulk_register_set& wulk_regs(const wulk_sc_dev* dev) {
  return dev->is_pf ? WULK_PF_REGS : WULK_VF_REGS;
}

wulk_status_code wulk_device_init(wulk_sc_dev* dev, wulk_device_init_info* info) {
  dalv_init_spinlock_jx(&dev->cqp_lock);
  wulk_list_init_head(&dev->cqp_cmd_head);
  wulk_status_code status = wulk_device_init_uk(&dev->dev_uk);
  if (status != WULK_SUCCESS) return status;
  dev->debug_mask = info->debug_mask;
  status = wulk_device_init_pestat(&dev->dev_pestat);
  if (status != WULK_SUCCESS) {
    wulk_debug(dev, WULK_DEBUG_DEV, "%s: wulk_device_init_pestat failed\n", __func__);
    return status;
  }
  dev->hmc_fn_id = info->hmc_fn_id;
  dev->qs_handle = info->qs_handle;
  dev->exception_lan_queue = info->exception_lan_queue;
  dev->is_pf = info->is_pf;
  dev->fpm_query_buf_pa = info->fpm_query_buf_pa;
  dev->fpm_query_buf = info->fpm_query_buf;
  dev->fpm_commit_buf_pa = info->fpm_commit_buf_pa;
  dev->fpm_commit_buf = info->fpm_commit_buf;
  dev->hw = info->hw;
  dev->hw->hw_addr = static_cast<UINT8*>(info->bar0);
  if (dev->is_pf) {
    dev->dev_pestat.ops.iw_hw_stat_init(&dev->dev_pestat, dev->hmc_fn_id, dev->hw, TRUE);
    dalv_init_spinlock_jx(&dev->dev_pestat.stats_lock);
    const UINT32 config = wulk_rd32(dev->hw, WULK_PE_DB_CONFIG);
    const UINT32 size = config >> WULK_PE_DB_SIZE_SHIFT & WULK_PE_DB_SIZE_MASK;
    if (size != 1 && size != 2) {
      wulk_debug(dev, WULK_DEBUG_DEV, "%s: PE doorbell is not enabled in CSR val 0x%x\n",
                 __func__, config);
      return WULK_ERR_PE_DOORBELL_NOT_ENABLED;
    }
  }
  dev->db_addr = dev->hw->hw_addr + (dev->is_pf ? WULK_PF_DB_OFFSET : WULK_VF_DB_OFFSET);
  dev->cqp_ops = &iw_cqp_ops;
  dev->ccq_ops = &iw_ccq_ops;
  dev->ceq_ops = &iw_ceq_ops;
  dev->aeq_ops = &iw_aeq_ops;
  dev->iw_pd_ops = &iw_pd_ops;
  dev->iw_priv_cq_ops = &iw_priv_cq_ops;
  dev->cqp_misc_ops = &iw_cqp_misc_ops;
  dev->vchnl_if.vchnl_send = info->vchnl_send;
  status = WULK_SUCCESS;
  if (dev->is_pf) {
    dev->vchnl_if.vchnl_recv = wulk_vchnl_recv_pf;
  } else {
    dev->vchnl_if.vchnl_recv = wulk_vchnl_recv_vf;
    UINT32 version = 0;
    status = wulk_vchnl_vf_get_ver(dev, &version);
    wulk_debug(dev, WULK_DEBUG_DEV, "%s: Get Channel version rc = 0x%0x, version is %u\n",
               __func__, static_cast<UINT32>(status), version);
    if (status == WULK_SUCCESS) {
      UINT16 function = 0;
      status = wulk_vchnl_vf_get_hmc_fcn(dev, &function);
      wulk_debug(dev, WULK_DEBUG_DEV, "%s Get HMC function rc = 0x%0x, hmc fcn is %u\n",
                 __func__, static_cast<UINT32>(status), function);
      if (status == WULK_SUCCESS) dev->hmc_fn_id = static_cast<UINT8>(function);
    }
  }
  dev->iw_vf_cqp_ops = &iw_vf_cqp_ops;
  return status;
}

void wulk_sc_pd_init(wulk_sc_dev* dev, wulk_sc_pd* pd, UINT16 pd_id) {
  pd->signature = WULK_PD_SIGNATURE;
  pd->size = sizeof(*pd);
  pd->pd_id = pd_id;
  pd->dev = dev;
}

// Each group of the preset is read whole before it is written back.
void wulk_set_fc(wulk_sc_dev* dev) {
  std::array<UINT32, std::size(WULK_FC_PRESET)> values{};
  size_t first = 0;
  while (first < std::size(WULK_FC_PRESET)) {
    size_t end = first;
    while (end < std::size(WULK_FC_PRESET) &&
           WULK_FC_PRESET[end].group == WULK_FC_PRESET[first].group)
      values[end] = wulk_rd32(dev->hw, WULK_FC_PRESET[end].reg), ++end;
    for (size_t row = first; row < end; ++row)
      wulk_wr32(dev->hw, WULK_FC_PRESET[row].reg,
                (values[row] & ~WULK_FC_PRESET[row].clear) | WULK_FC_PRESET[row].set);
    first = end;
  }
}

// ---------------------------------------------------------------------------
// The control queue pair.

UINT8 wulk_get_encoded_wqe_size(UINT32 size, bool is_cqp) {
  return static_cast<UINT8>((is_cqp ? 1 : 0) + std::bit_width(size / 8));
}

bool wulk_ring_full(const wulk_sc_cqp* cqp) {
  const wulk_ring& ring = cqp->sq_ring;
  return (ring.size + ring.head - ring.tail) % ring.size == ring.size - 1;
}

wulk_status_code wulk_sc_cqp_init(wulk_sc_cqp* cqp, wulk_cqp_init_info* info) {
  const UINT32 size = info->sq_size;
  if (size < kMinCqpSize || size > kMaxCqpSize || !std::has_single_bit(size))
    return WULK_ERR_INVALID_SIZE;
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
  cqp->scratch_array = info->scratch_array;
  cqp->en_datacenter_tcp = info->en_datacenter_tcp;
  cqp->enabled_vf_count = info->enabled_vf_count;
  cqp->hmc_profile = info->hmc_profile;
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
  wulk_wr32(hw, regs.cqp_ctx_high, static_cast<UINT32>(cqp->host_ctx_pa >> 32));
  wulk_wr32(hw, regs.cqp_ctx_low, static_cast<UINT32>(cqp->host_ctx_pa));
  for (UINT32 poll = 0; poll < kCqpPolls; ++poll) {
    wulk_usec_delay(kPollMicroseconds);
    if (wulk_rd32(hw, regs.cqp_status) != 0) {
      cqp->process_cqp_sds = wulk_update_sds_noccq;
      return WULK_SUCCESS;
    }
  }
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
  wulk_ctx_release(cqp);
  wulk_status_code status = WULK_ERR_TIMEOUT;
  for (UINT32 poll = 0; poll < kCqpPolls && status != WULK_SUCCESS; ++poll) {
    wulk_usec_delay(kPollMicroseconds);
    if (wulk_rd32(hw, regs.cqp_status) == 0) status = WULK_SUCCESS;
  }
  wulk_free_dma_mem(hw, &cqp->sdbuf);
  return status;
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
  if (slot == 0) cqp->polarity = !cqp->polarity;
  cqp->scratch_array[slot] = scratch;
  UINT64* wqe = cqp->sq_base[slot].buf;
  for (UINT32 index = 0; index < kWqeQwords; ++index) wulk_set_qword(wqe, index, 0);
  return wqe;
}

wulk_status_code wulk_sc_cqp_post_sq(wulk_sc_cqp* cqp) {
  wulk_wr32(cqp->dev->hw, wulk_regs(cqp->dev).cqp_doorbell, cqp->sq_ring.head);
  wulk_debug(cqp->dev, WULK_DEBUG_WQE, "%s: HEAD_TAIL[%04d,%04d,%04d]\n", __func__,
             cqp->sq_ring.head, cqp->sq_ring.tail, cqp->sq_ring.size);
  return WULK_SUCCESS;
}

wulk_status_code wulk_cqp_poll_registers(wulk_sc_cqp* cqp, UINT32 tail, UINT32 count) {
  wulk_hw* hw = cqp->dev->hw;
  const wulk_register_set& regs = wulk_regs(cqp->dev);
  for (UINT32 poll = 0; poll < count; ++poll) {
    const UINT32 value = wulk_rd32(hw, regs.cqp_tail);
    if ((value & WULK_CQPTAIL_CQP_OP_ERR) != 0) {
      wulk_rd32(hw, regs.cqp_error);
      return WULK_ERR_CQP_COMPL_ERROR;
    }
    if ((value & WULK_CQPTAIL_WQTAIL_MASK) != tail) {
      cqp->sq_ring.tail = (cqp->sq_ring.tail + 1) % cqp->sq_ring.size;
      return WULK_SUCCESS;
    }
    wulk_usec_delay(kPollMicroseconds);
  }
  return WULK_ERR_TIMEOUT;
}

wulk_status_code wulk_cqp_wait_registers(wulk_sc_cqp* cqp, BOOLEAN post_sq, UINT32 count) {
  const UINT32 tail = wulk_rd32(cqp->dev->hw, wulk_regs(cqp->dev).cqp_tail);
  if ((tail & WULK_CQPTAIL_CQP_OP_ERR) != 0) return WULK_ERR_CQP_COMPL_ERROR;
  if (!post_sq) return WULK_SUCCESS;
  wulk_sc_cqp_post_sq(cqp);
  return wulk_cqp_poll_registers(cqp, tail & WULK_CQPTAIL_WQTAIL_MASK, count);
}

wulk_status_code wulk_sc_poll_for_cqp_op_done(wulk_sc_cqp* cqp, UINT8 op_code,
                                              wulk_ccq_cqe_info* info) {
  wulk_sc_dev* dev = cqp->dev;
  for (UINT32 attempt = 0; attempt < kCqpPolls; ++attempt) {
    wulk_ccq_cqe_info entry{};
    if (dev->ccq == nullptr || dev->ccq_ops->ccq_get_cqe_info(dev->ccq, &entry) != WULK_SUCCESS) {
      wulk_usec_delay(kPollMicroseconds);
      continue;
    }
    if (!entry.error && entry.op_code != op_code) {
      wulk_debug(dev, WULK_DEBUG_WQE,
                 "%s: opcode mismatch for my op code 0x%x, returned opcode %x\n", __func__,
                 op_code, entry.op_code);
      continue;
    }
    if (info != nullptr) *info = entry;
    return entry.error ? WULK_ERR_CQP_COMPL_ERROR : WULK_SUCCESS;
  }
  return WULK_ERR_TIMEOUT;
}

wulk_status_code wulk_sc_ccq_get_cqe_info(wulk_sc_cq* ccq, wulk_ccq_cqe_info* info) {
  wulk_cq_uk& uk = ccq->cq_uk;
  const UINT32 stride = uk.avoid_mem_cflct ? kCcqWideEntryBytes : kCcqEntryBytes;
  const UINT8* entry = static_cast<const UINT8*>(uk.cq_base) + UINT64{uk.cq_ring.head} * stride;
  const UINT64 status = wulk_get_qword(entry, 3);
  if ((status >> kValidShift) != uk.polarity) return WULK_ERR_QUEUE_EMPTY;
  auto* cqp = static_cast<wulk_sc_cqp*>(wulk_ctx_lookup(WULK_CTX_CQP, wulk_get_qword(entry, 1)));
  if (!CqpValid(cqp)) return WULK_ERR_BAD_PTR;
  const auto slot = static_cast<UINT32>(status >> kOpcodeShift & kCcqWqeIndexMask);
  // An index past the ring names no WQE: the entry is refused like a bad
  // context rather than read past the ring and the scratch array.
  if (slot >= cqp->sq_size) return WULK_ERR_BAD_PTR;
  info->min_err_code = static_cast<UINT16>(status);
  info->error = (status >> kCcqErrorShift & 1) != 0;
  if (info->error) info->maj_err_code = static_cast<UINT16>(status >> 16);
  info->scratch = cqp->scratch_array[slot];
  info->op_code = static_cast<UINT8>(wulk_get_qword(cqp->sq_base[slot].buf, kHeader) >>
                                         kOpcodeShift &
                                     kOpcodeMask);
  info->op_ret_val = static_cast<UINT32>(wulk_get_qword(entry, 2));
  info->cqp = cqp;

  wulk_ring& ring = uk.cq_ring;
  wulk_status_code result = WULK_SUCCESS;
  if ((ring.size + ring.head - ring.tail) % ring.size != ring.size - 1)
    ring.head = (ring.head + 1) % ring.size;
  else
    result = WULK_ERR_RING_FULL;
  if (ring.head == 0) uk.polarity = !uk.polarity;
  ring.tail = (ring.tail + 1) % ring.size;
  wulk_set_qword(uk.shadow_area, 0, ring.head);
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
// Completion queues.

namespace {

// The header fields every CQ command carries.
UINT64 CqHeader(const wulk_sc_cq* cq) {
  return Field(cq->cq_uk.cq_id, kMaxCqId, 0) |
         (cq->ceq_id_valid ? Field(cq->ceq_id, kMaxCqCeqId, 24) : 0) |
         Bit(cq->ceqe_mask != 0, 48) | Bit(cq->ceq_id_valid != 0, 49) | Bit(cq->tph_en != 0, 60) |
         Bit(cq->cq_uk.avoid_mem_cflct != 0, 61);
}

// The CQ create command's WQE (the CCQ's and every other CQ's).
wulk_status_code CreateCq(wulk_sc_cq* cq, UINT64 scratch, BOOLEAN check_overflow,
                          BOOLEAN post_sq) {
  const UINT64 cookie = wulk_ctx_cookie(cq);
  if (cookie == 0) return WULK_ERR_BAD_PTR;
  const bool virtual_map = cq->virtual_map != 0;
  return Issue(CqpOf(cq), scratch,
               {cq->cq_uk.cq_size, cookie >> 1, Field(cq->shadow_read_threshold, 0x3FFFF, 0),
                CqHeader(cq) | Field(cq->pbl_chunk_size, 0x3, 44) |
                    Bit(check_overflow != 0, 46) | Bit(virtual_map, 47),
                virtual_map ? 0 : cq->cq_pa, cq->shadow_area_pa,
                virtual_map ? cq->first_pm_pbl_idx : 0, cq->tph_val},
               kOpCreateCq, post_sq, "CQ_CREATE WQE");
}

// The CQ destroy command's WQE; the CQ's context entry ends with it.
wulk_status_code DestroyCq(wulk_sc_cq* cq, UINT64 scratch, BOOLEAN post_sq, bool ccq) {
  const UINT64 cookie = wulk_ctx_cookie(cq);
  if (cookie == 0) return WULK_ERR_BAD_PTR;
  const bool virtual_map = !ccq && cq->virtual_map != 0;
  const UINT64 header = CqHeader(cq) | (ccq ? 0
                                            : Field(cq->pbl_chunk_size, 0x3, 44) |
                                                  Bit(virtual_map, 47));
  const wulk_status_code status =
      Issue(CqpOf(cq), scratch,
            {cq->cq_uk.cq_size, cookie >> 1, 0, header, 0, cq->shadow_area_pa,
             virtual_map ? cq->first_pm_pbl_idx : 0, 0},
            kOpDestroyCq, FALSE, ccq ? "CCQ_DESTROY WQE" : "CQ_DESTROY WQE");
  if (status != WULK_SUCCESS) return status;
  wulk_ctx_release(cq);
  return post_sq && !ccq ? wulk_sc_cqp_post_sq(CqpOf(cq)) : WULK_SUCCESS;
}

}  // namespace

wulk_status_code wulk_sc_cq_create(wulk_sc_cq* cq, UINT64 scratch, BOOLEAN check_overflow,
                                   BOOLEAN post_sq) {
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
  if (info->virtual_map && info->first_pm_pbl_idx >= PbleCount(info->dev))
    return WULK_ERR_INVALID_PBLE_INDEX;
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
  cq->cq_uk.cq_id = 0;
  cq->cq_uk.cq_ring = {0, 0, info->num_elem};
  cq->cq_uk.polarity = 1;
  cq->cq_uk.cqe_alloc_reg = nullptr;
  info->dev->ccq = cq;
  return WULK_SUCCESS;
}

wulk_status_code wulk_sc_ccq_create(wulk_sc_cq* ccq, UINT64 scratch, BOOLEAN check_overflow,
                                    BOOLEAN post_sq) {
  wulk_status_code status = CreateCq(ccq, scratch, check_overflow, post_sq);
  if (status != WULK_SUCCESS) return status;
  if (post_sq) {
    status = wulk_sc_ccq_create_done(ccq);
    if (status != WULK_SUCCESS) return status;
  }
  CqpOf(ccq)->process_cqp_sds = wulk_cqp_sds_cmd;
  return WULK_SUCCESS;
}

wulk_status_code wulk_sc_ccq_destroy(wulk_sc_cq* ccq, UINT64 scratch, BOOLEAN post_sq) {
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
  const UINT64 sequence = ((word >> 16) + 1) & 0x3;
  wulk_set_qword(ccq->cq_uk.shadow_area, kArmWord, (word & kKept) | kArmed | sequence << 16);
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
  ceq->pbl_chunk_size = info->virtual_map ? info->pbl_chunk_size : 0;
  ceq->first_pm_pbl_idx = info->virtual_map ? info->first_pm_pbl_idx : 0;
  ceq->pbl_list = info->virtual_map ? info->pbl_list : nullptr;
  ceq->tph_en = info->tph_en;
  ceq->tph_val = info->tph_val;
  ceq->ceq_ring = {0, 0, info->elem_cnt};
  ceq->polarity = 1;
  info->dev->ceq[info->ceq_id] = ceq;
  return WULK_SUCCESS;
}

namespace {

UINT64 EventQueueHeader(UINT8 chunk_size, BOOLEAN virtual_map) {
  return Field(chunk_size, 0x3, 44) | Bit(virtual_map != 0, 47);
}

UINT64 CeqHeader(const wulk_sc_ceq* ceq) {
  return Field(ceq->ceq_id, 0xFF, 0) | EventQueueHeader(ceq->pbl_chunk_size, ceq->virtual_map) |
         Bit(ceq->tph_en != 0, 60);
}

}  // namespace

wulk_status_code wulk_sc_ceq_create(wulk_sc_ceq* ceq, UINT64 scratch, BOOLEAN post_sq) {
  const bool virtual_map = ceq->virtual_map != 0;
  return Issue(ceq->dev->cqp, scratch,
               {0, 0, ceq->elem_cnt, CeqHeader(ceq), virtual_map ? 0 : ceq->ceq_elem_pa, 0,
                virtual_map ? ceq->first_pm_pbl_idx : 0, ceq->tph_val},
               kOpCreateCeq, post_sq, "CEQ_CREATE WQE");
}

wulk_status_code wulk_sc_cceq_create(wulk_sc_ceq* ceq, UINT64 scratch) {
  const wulk_status_code status = wulk_sc_ceq_create(ceq, scratch, TRUE);
  return status != WULK_SUCCESS ? status : wulk_sc_cceq_create_done(ceq);
}

wulk_status_code wulk_sc_ceq_destroy(wulk_sc_ceq* ceq, UINT64 scratch, BOOLEAN post_sq) {
  return Issue(ceq->dev->cqp, scratch,
               {0, 0, ceq->elem_cnt, CeqHeader(ceq), 0, 0, ceq->first_pm_pbl_idx, 0},
               kOpDestroyCeq, post_sq, "CEQ_DESTROY WQE");
}

// The entry names a CQ by its context cookie; a cookie the table does not
// hold, or a CQ whose device or CQP fails its tag, leaves the entry there.
void* wulk_sc_process_ceq(wulk_sc_dev* dev, wulk_sc_ceq* ceq) {
  wulk_ring& ring = ceq->ceq_ring;
  const UINT64 entry = wulk_get_qword(ceq->ceqe_base, ring.tail);
  if ((entry >> kValidShift) != ceq->polarity) return nullptr;
  auto* cq = static_cast<wulk_sc_cq*>(wulk_ctx_lookup(WULK_CTX_CQ, (entry & ~kValid) << 1));
  if (cq == nullptr || cq->cq_uk.signature != WULK_CQ_SIGNATURE || !DeviceValid(cq->dev) ||
      !CqpValid(cq->dev->cqp))
    return nullptr;
  ring.tail = (ring.tail + 1) % ceq->elem_cnt;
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
  aeq->first_pm_pbl_idx = info->virtual_map ? info->first_pm_pbl_idx : 0;
  aeq->aeq_ring = {0, 0, info->elem_cnt};
  info->dev->aeq = aeq;
  return WULK_SUCCESS;
}

wulk_status_code wulk_sc_aeq_create(wulk_sc_aeq* aeq, UINT64 scratch, BOOLEAN post_sq) {
  const bool virtual_map = aeq->virtual_map != 0;
  return Issue(aeq->dev->cqp, scratch,
               {0, 0, aeq->elem_cnt, EventQueueHeader(aeq->pbl_chunk_size, aeq->virtual_map),
                virtual_map ? 0 : aeq->aeq_elem_pa, 0, virtual_map ? aeq->first_pm_pbl_idx : 0,
                0},
               kOpCreateAeq, post_sq, "AEQ_CREATE WQE");
}

wulk_status_code wulk_sc_aeq_destroy(wulk_sc_aeq* aeq, UINT64 scratch, BOOLEAN post_sq) {
  return Issue(aeq->dev->cqp, scratch,
               {0, 0, aeq->elem_cnt, EventQueueHeader(aeq->pbl_chunk_size, aeq->virtual_map), 0,
                0, aeq->first_pm_pbl_idx, 0},
               kOpDestroyAeq, post_sq, "AEQ_DESTROY WQE");
}

namespace {

// What an event's source (bits 50-53) says about it.
enum class AeContext : UINT8 { None, QueuePair, CompletionQueue };
struct AeSource {
  AeContext context;
  bool sq;
  bool in_rdrsp_wr;
  bool out_rdrsp;
  bool wqe_idx;
};
constexpr AeSource kNone{AeContext::None, false, false, false, false};
constexpr AeSource kCq{AeContext::CompletionQueue, false, false, false, false};
constexpr AeSource kRq{AeContext::QueuePair, false, false, false, true};
constexpr AeSource kSq{AeContext::QueuePair, true, false, false, true};
constexpr AeSource kInRead{AeContext::QueuePair, false, true, false, false};
constexpr AeSource kOutRead{AeContext::QueuePair, false, false, true, false};
constexpr std::array<AeSource, 16> kAeSources = {kNone, kRq,     kCq, kRq,     kNone, kSq,
                                                 kCq,   kSq,     kNone, kInRead, kCq, kInRead,
                                                 kNone, kOutRead, kCq, kOutRead};

}  // namespace

wulk_status_code wulk_sc_get_next_aeqe(wulk_sc_aeq* aeq, wulk_aeqe_info* info) {
  wulk_ring& ring = aeq->aeq_ring;
  const UINT64* entry = aeq->aeqe_base[ring.tail].buf;
  const UINT64 context = wulk_get_qword(entry, 0);
  const UINT64 word = wulk_get_qword(entry, 1);
  if ((word >> kValidShift) != aeq->polarity) return WULK_ERR_QUEUE_EMPTY;
  wulk_debug_buf(aeq->dev, WULK_DEBUG_WQE, "AEQ_ENTRY", entry, sizeof(wulk_sc_aeqe));
  info->qp_cq_id = static_cast<UINT32>(word & 0x3FFFF);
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
  if (source.context != AeContext::CompletionQueue)
    info->wqe_idx = source.wqe_idx ? static_cast<UINT16>(word >> 18 & 0x3FFF) : 0;
  info->compl_ctx = source.context == AeContext::QueuePair         ? context
                    : source.context == AeContext::CompletionQueue ? context << 1
                                                                   : 0;
  ring.tail = (ring.tail + 1) % aeq->elem_cnt;
  if (ring.tail == 0) aeq->polarity = !aeq->polarity;
  return WULK_SUCCESS;
}

wulk_status_code wulk_sc_repost_aeq_entries(wulk_sc_dev* dev, UINT32 count) {
  if (count > kMaxAeqRepost) return WULK_ERR_INVALID_SIZE;
  wulk_wr32(dev->hw, wulk_regs(dev).aeq_alloc, count);
  return WULK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Statistics.

wulk_status_code wulk_device_init_pestat(wulk_dev_pestat* devstat) {
  devstat->signature = WULK_DEV_SIGNATURE;
  devstat->ops = iw_device_pestat_ops;
  return WULK_SUCCESS;
}

namespace {

// A counter as the engine holds it now, read from the mapped registers.
UINT64 ReadCounter(const wulk_hw* hw, UINT32 offset, UINT32 bytes) {
  UINT64 value = 0;
  HwxKtoUMemcpy(&value, hw->hw_addr + (offset & ~(bytes - 1)), bytes);
  return value;
}

// The total grows by what the counter moved; a counter read lower than
// before wrapped or was reset, and everything it shows is new.
UINT64 Update(UINT64 fresh, UINT64& last, UINT64& total) {
  total += fresh < last ? fresh : fresh - last;
  last = fresh;
  return total;
}

}  // namespace

void wulk_hw_stat_init(wulk_dev_pestat* devstat, UINT8 index, wulk_hw* hw, BOOLEAN is_pf) {
  devstat->hw = hw;
  const UINT32 shift = is_pf ? 0 : WULK_VF_STAT_SHIFT;
  wulk_dev_hw_stat_offsets& offsets = devstat->hw_stat_offsets;
  for (UINT32 counter = 0; counter < WULK_HW_STAT_INDEX_MAX_32; ++counter)
    offsets.stat_offset_32[counter] = WULK_HW_STAT_OFFSETS_32[counter] + 4 * index + shift;
  for (UINT32 counter = 0; counter < WULK_HW_STAT_INDEX_MAX_64; ++counter)
    offsets.stat_offset_64[counter] = WULK_HW_STAT_OFFSETS_64[counter] + 8 * index + shift;
  wulk_dev_hw_stats& last = devstat->last_read_hw_stats;
  for (UINT32 counter = 0; counter < WULK_HW_STAT_INDEX_MAX_64; ++counter)
    last.stat_value_64[counter] = ReadCounter(hw, offsets.stat_offset_64[counter], 8);
  for (UINT32 counter = 0; counter < WULK_HW_STAT_INDEX_MAX_32; ++counter)
    last.stat_value_32[counter] = ReadCounter(hw, offsets.stat_offset_32[counter], 4);
}

UINT64 wulk_hw_stat_read_32(wulk_dev_pestat* devstat, wulk_hw_stat_index_32b index,
                            UINT64* value) {
  *value = Update(ReadCounter(devstat->hw, devstat->hw_stat_offsets.stat_offset_32[index], 4),
                  devstat->last_read_hw_stats.stat_value_32[index],
                  devstat->hw_stats.stat_value_32[index]);
  return *value;
}

UINT64 wulk_hw_stat_read_64(wulk_dev_pestat* devstat, wulk_hw_stat_index_64b index,
                            UINT64* value) {
  *value = Update(ReadCounter(devstat->hw, devstat->hw_stat_offsets.stat_offset_64[index], 8),
                  devstat->last_read_hw_stats.stat_value_64[index],
                  devstat->hw_stats.stat_value_64[index]);
  return *value;
}

void wulk_hw_stat_read_all(wulk_dev_pestat* devstat, wulk_dev_hw_stats* stats) {
  for (UINT32 index = 0; index < WULK_HW_STAT_INDEX_MAX_32; ++index)
    wulk_hw_stat_read_32(devstat, static_cast<wulk_hw_stat_index_32b>(index),
                         &stats->stat_value_32[index]);
  for (UINT32 index = 0; index < WULK_HW_STAT_INDEX_MAX_64; ++index)
    wulk_hw_stat_read_64(devstat, static_cast<wulk_hw_stat_index_64b>(index),
                         &stats->stat_value_64[index]);
}

void wulk_hw_stat_refresh_all(wulk_dev_pestat* devstat) {
  wulk_dev_hw_stats ignored{};
  wulk_hw_stat_read_all(devstat, &ignored);
}
