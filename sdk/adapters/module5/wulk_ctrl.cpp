// The RDMA control device, the control queue pair and its completion
// waits, the control completion queue, the event queues, the asynchronous
// event queue and the protocol-engine statistics.
#include "module5/wulk_ctrl.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <span>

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
// At 10 microseconds a poll this comes to about one second (100001 x 10 = 1,000,010 microseconds).
// It bounds the wait for the control queue pair to start or stop and the wait for a completion on
// the CCQ.
constexpr UINT32 kCqpPolls = 100001;
constexpr UINT32 kPollMicroseconds = 10;
// Destroying the CCQ is given 1000 polls of 10 microseconds, about 10 milliseconds.
constexpr UINT32 kCcqDestroyPolls = 1000;

// WQE and entry layout.
constexpr UINT32 kWqeQwords = 8;
// Qword 3 carries the opcode and the valid bit, so every builder here writes it after the other
// qwords of its WQE.
constexpr UINT32 kHeader = 3;
constexpr unsigned kOpcodeShift = 32;
constexpr UINT64 kOpcodeMask = 0x3F;
constexpr unsigned kValidShift = 63;
// The bit does not mean "valid when set". Its meaning flips each time a ring wraps, so it is
// compared with the ring's current polarity and never tested alone.
constexpr UINT64 kValid = UINT64{1} << kValidShift;
constexpr unsigned kCcqErrorShift = 55;
// The field can name slots up to 16383 while the largest control ring has 2048, so a slot taken
// from it must still be compared with the ring size.
constexpr UINT64 kCcqWqeIndexMask = 0x3FFF;
constexpr UINT32 kCcqEntryBytes = 32;
constexpr UINT32 kCcqWideEntryBytes = 64;

// Opcodes of the commands built or waited for here.
constexpr UINT8 kOpCreateQp = 0x00;
constexpr UINT8 kOpModifyQp = 0x01;
constexpr UINT8 kOpDestroyQp = 0x02;
constexpr UINT8 kOpCreateCq = 0x03;
constexpr UINT8 kOpModifyCq = 0x04;
constexpr UINT8 kOpDestroyCq = 0x05;
// Serves both wulk_sc_alloc_stag and wulk_sc_mw_alloc; header bit 43 tells a memory region from a
// memory window.
constexpr UINT8 kOpAllocStag = 0x09;
constexpr UINT8 kOpRegisterMr = 0x0A;
constexpr UINT8 kOpQueryStag = 0x0B;
constexpr UINT8 kOpRegisterSharedMr = 0x0C;
constexpr UINT8 kOpDeallocStag = 0x0D;
// Adding and deleting share this opcode, and header bit 62 marks the delete. The ARP opcode below
// works the same way: bit 42 adds, bit 44 queries and neither deletes.
constexpr UINT8 kOpManageLocalMacTable = 0x0E;
constexpr UINT8 kOpManageArp = 0x0F;
constexpr UINT8 kOpManagePushPage = 0x11;
constexpr UINT8 kOpUploadContext = 0x13;
constexpr UINT8 kOpAllocLocalMacEntry = 0x14;
constexpr UINT8 kOpManageHmcPmFuncTable = 0x15;
constexpr UINT8 kOpCreateCeq = 0x16;
constexpr UINT8 kOpDestroyCeq = 0x18;
constexpr UINT8 kOpCreateAeq = 0x19;
constexpr UINT8 kOpDestroyAeq = 0x1B;
constexpr UINT8 kOpUpdatePeSds = 0x1F;
constexpr UINT8 kOpQueryFpmValues = 0x20;
constexpr UINT8 kOpCommitFpmValues = 0x21;
constexpr UINT8 kOpFlushWqes = 0x22;
constexpr UINT8 kOpManageApbvt = 0x23;
constexpr UINT8 kOpNop = 0x24;
constexpr UINT8 kOpManageQhash = 0x25;
constexpr UINT8 kOpSuspendQp = 0x29;
constexpr UINT8 kOpResumeQp = 0x2A;
constexpr UINT8 kOpStaticHmcPages = 0x2B;
constexpr UINT8 kOpSetHmcResourceProfile = 0x2D;

// Queue limits.
constexpr UINT32 kMaxCqId = 0x1FFFF;
// CQ commands carry the event-queue id in 7 bits (24-30).
constexpr UINT32 kMaxCqCeqId = 127;
// The CEQ commands carry the id in 8 bits, one more than the CQ commands, so the two limits differ
// and are not interchangeable.
constexpr UINT32 kMaxCeqId = 255;
constexpr UINT32 kMaxCcqElements = 0xFFFFF;
constexpr UINT32 kMaxCeqElements = 0x1FFFF;
constexpr UINT32 kMaxAeqElements = 0x7FFFF;
constexpr UINT32 kMaxAeqRepost = 255;
constexpr UINT32 kArmWord = 4;

// The value is masked before it is shifted, so an oversized one loses its high bits instead of
// spilling into the next field: Field(0x12, 0xF, 8) gives 0x200.
UINT64 Field(UINT64 value, UINT64 mask, unsigned shift) { return (value & mask) << shift; }
UINT64 Bit(bool set, unsigned shift) { return set ? UINT64{1} << shift : 0; }

// The control queue pair is looked up through the device on each use, so a CQ works only after
// wulk_sc_cqp_init has stored its CQP in the device.
wulk_sc_cqp* CqpOf(const wulk_sc_cq* cq) { return cq->dev->cqp; }

// One field of a WQE: its qword (3 is the header), first bit and width; the
// value is written masked to the width.
struct WqeField {
  UINT8 qword;
  UINT8 first;
  UINT8 width;
  UINT64 value;
};
using WqeLayout = std::initializer_list<WqeField>;
using WqeQwords = std::array<UINT64, kWqeQwords>;

// A one-bit field set from a flag (any non-zero value is set).
constexpr WqeField Flag(UINT8 qword, UINT8 bit, bool set) { return {qword, bit, 1, set}; }
// A whole qword.
constexpr WqeField Whole(UINT8 qword, UINT64 value) { return {qword, 0, 64, value}; }

void Put(WqeQwords& qwords, const WqeField& field) {
  // A 64-bit shift of a 64-bit value is undefined in C++, so a whole qword gets its mask
  // separately. For a narrower field the mask does the cutting: 200 in a 7-bit field becomes 72.
  const UINT64 mask = field.width >= 64 ? ~UINT64{0} : (UINT64{1} << field.width) - 1;
  // Fields are ORed in, so the array must start at zero and two fields may share a qword as long
  // as their bits do not overlap.
  qwords[field.qword] |= (field.value & mask) << field.first;
}

// Takes a WQE, writes the body and then the header with the opcode and the
// pass's valid bit, and shows it to the dump hook.
wulk_status_code Build(wulk_sc_cqp* cqp, UINT64 scratch, UINT8 opcode, const CHAR* label,
                       WqeLayout layout, std::span<const WqeField> shared = {}) {
  // This call consumes the slot: it advances the ring head and may flip the polarity. A caller
  // should therefore finish its argument checks before reaching Build, since nothing here gives a
  // slot back.
  UINT64* wqe = wulk_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return WULK_ERR_RING_FULL;
  WqeQwords qwords{};
  for (const WqeField& field : layout) Put(qwords, field);
  // A command may bring fields computed at run time, such as those of CqFields, next to its
  // literal list. Both end up in the same qwords, and their order does not matter.
  for (const WqeField& field : shared) Put(qwords, field);
  Put(qwords, {kHeader, kOpcodeShift, 6, opcode});
  // The polarity is read after the slot was taken, because taking slot 0 flips it. The first lap
  // thus carries 1, the second 0 and so on, which lets the engine tell new WQEs from those of the
  // lap before.
  Put(qwords, Flag(kHeader, kValidShift, cqp->polarity != 0));
  // The header is kept back because its valid bit hands the WQE to the engine. Written earlier, it
  // could expose a WQE whose body is still half zero.
  for (UINT32 index = 0; index < kWqeQwords; ++index)
    if (index != kHeader) wulk_set_qword(wqe, index, qwords[index]);
  wulk_set_qword(wqe, kHeader, qwords[kHeader]);
  wulk_debug_buf(cqp->dev, WULK_DEBUG_WQE, label, wqe, kWqeQwords * sizeof(UINT64));
  return WULK_SUCCESS;
}

// Builds the WQE and posts it when asked.
wulk_status_code Issue(wulk_sc_cqp* cqp, UINT64 scratch, UINT8 opcode, BOOLEAN post_sq,
                       const CHAR* label, WqeLayout layout, std::span<const WqeField> shared = {}) {
  const wulk_status_code status = Build(cqp, scratch, opcode, label, layout, shared);
  if (status != WULK_SUCCESS) return status;
  // Without post_sq the WQE stays in the ring with the head already moved past it. The next
  // doorbell writes the current head, so it submits this WQE together with its own.
  return post_sq ? wulk_sc_cqp_post_sq(cqp) : WULK_SUCCESS;
}

// The PBLE count of the device's host-memory cache (0 without one).
UINT32 PbleCount(const wulk_sc_dev* dev) {
  // Returning 0 makes every index check of the form "index >= count" fail, so a device without a
  // host-memory cache refuses all PBLE-mapped memory without a special case.
  if (dev == nullptr || dev->hmc_info == nullptr || dev->hmc_info->hmc_obj == nullptr) return 0;
  return dev->hmc_info->hmc_obj[WULK_HMC_IW_PBLE].cnt;
}

bool DeviceValid(const wulk_sc_dev* dev) {
  return dev != nullptr && dev->dev_uk.signature == WULK_DEV_SIGNATURE;
}

bool CqpValid(const wulk_sc_cqp* cqp) {
  // Used on pointers that were found through a queue entry, so the tags and the ring base are
  // tested before the CQP's arrays are touched. The null test has to stay first.
  return cqp != nullptr && cqp->signature == WULK_CQP_SIGNATURE && cqp->sq_base != nullptr &&
         DeviceValid(cqp->dev);
}

}  // namespace

// ---------------------------------------------------------------------------
// The operation tables.

const wulk_cqp_ops iw_cqp_ops = {wulk_sc_cqp_init,         wulk_sc_cqp_create,
                                 wulk_sc_cqp_post_sq,      wulk_sc_cqp_get_next_send_wqe,
                                 wulk_sc_cqp_destroy,      wulk_sc_poll_for_cqp_op_done};
// The initialisers are positional: they must follow the member order of the structure. Two
// functions with the same signature, such as the create and destroy entries of this table, could
// be swapped without a compile error.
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
const wulk_priv_qp_ops iw_priv_qp_ops = {wulk_sc_qp_init,
                                         wulk_sc_qp_create,
                                         wulk_sc_qp_modify,
                                         wulk_sc_qp_destroy,
                                         wulk_sc_qp_flush_wqes,
                                         wulk_sc_qp_upload_context,
                                         wulk_sc_qp_setctx,
                                         wulk_sc_send_lsmm,
                                         wulk_sc_send_lsmm_nostag,
                                         wulk_sc_send_rtt,
                                         wulk_sc_mr_fast_register};
const wulk_priv_cq_ops iw_priv_cq_ops = {wulk_sc_cq_init, wulk_sc_cq_create, wulk_sc_cq_destroy,
                                         wulk_sc_cq_modify};
const wulk_mr_ops iw_mr_ops = {wulk_sc_alloc_stag,   wulk_sc_mr_reg_non_shared,
                               wulk_sc_mr_reg_shared, wulk_sc_dealloc_stag,
                               wulk_sc_query_stag,   wulk_sc_mw_alloc};
// The dispatcher below reaches these through dev->cqp_misc_ops. Suspend and resume share a
// signature, so the order of the last two entries is the only thing that keeps them apart.
const wulk_cqp_misc_ops iw_cqp_misc_ops = {wulk_sc_manage_push_page,
                                           wulk_sc_manage_hmc_pm_func_table,
                                           wulk_sc_set_hmc_resource_profile,
                                           wulk_sc_commit_fpm_values,
                                           wulk_sc_query_fpm_values,
                                           wulk_sc_STATIC_hmc_pages_allocated,
                                           wulk_sc_add_arp_cache_entry,
                                           wulk_sc_del_arp_cache_entry,
                                           wulk_sc_query_arp_cache_entry,
                                           wulk_sc_manage_apbvt_entry,
                                           wulk_sc_manage_qhash_table_entry,
                                           wulk_sc_alloc_local_mac_ipaddr_entry,
                                           wulk_sc_add_local_mac_ipaddr_entry,
                                           wulk_sc_del_local_mac_ipaddr_entry,
                                           wulk_sc_cqp_nop,
                                           wulk_sc_commit_fpm_values_done,
                                           wulk_sc_query_fpm_values_done,
                                           wulk_sc_manage_hmc_pm_func_table_done,
                                           wulk_sc_suspend_qp,
                                           wulk_sc_resume_qp};
const wulk_device_pestat_ops iw_device_pestat_ops = {
    wulk_hw_stat_init, wulk_hw_stat_read_32, wulk_hw_stat_read_64, wulk_hw_stat_read_all,
    wulk_hw_stat_refresh_all};

// ---------------------------------------------------------------------------
// The device.

const wulk_register_set& wulk_regs(const wulk_sc_dev* dev) {
  // The physical and the virtual function see the same registers at different offsets. The choice
  // rests on dev->is_pf, so that field must be set before any code asks for the set.
  return dev->is_pf ? WULK_PF_REGS : WULK_VF_REGS;
}

// Order matters here: the statistics table is filled before its init hook is called, the register
// base is set before any register is read, and the operation tables are attached only after the
// doorbell check. A failure returns at once, leaving the later fields as they were, except for the
// VF channel requests at the end.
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
  // The counter snapshot and the doorbell check just below read through this address, so it has to
  // be in place first.
  dev->hw->hw_addr = static_cast<UINT8*>(info->bar0);
  if (dev->is_pf) {
    // Called through the table that wulk_device_init_pestat has just copied in. It also reads
    // every counter once, so the totals count from this moment on.
    dev->dev_pestat.ops.iw_hw_stat_init(&dev->dev_pestat, dev->hmc_fn_id, dev->hw, TRUE);
    dalv_init_spinlock_jx(&dev->dev_pestat.stats_lock);
    const UINT32 config = wulk_rd32(dev->hw, WULK_PE_DB_CONFIG);
    // The shift binds tighter than the mask, so this is (config >> shift) & mask. Sizes 1 and 2
    // are accepted; any other value ends the initialisation before the doorbell address and the
    // operation tables are set.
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
  dev->iw_priv_qp_ops = &iw_priv_qp_ops;
  dev->iw_priv_cq_ops = &iw_priv_cq_ops;
  dev->mr_ops = &iw_mr_ops;
  dev->cqp_misc_ops = &iw_cqp_misc_ops;
  dev->hmc_ops = &iw_hmc_ops;
  // Stored before the VF branch below, which already makes requests over the channel.
  dev->vchnl_if.vchnl_send = info->vchnl_send;
  status = WULK_SUCCESS;
  if (dev->is_pf) {
    dev->vchnl_if.vchnl_recv = wulk_vchnl_recv_pf;
  } else {
    dev->vchnl_if.vchnl_recv = wulk_vchnl_recv_vf;
    UINT32 version = 0;
    // A VF asks for the channel version first and for its HMC function only if that succeeded.
    status = wulk_vchnl_vf_get_ver(dev, &version);
    wulk_debug(dev, WULK_DEBUG_DEV, "%s: Get Channel version rc = 0x%0x, version is %u\n",
               __func__, static_cast<UINT32>(status), version);
    if (status == WULK_SUCCESS) {
      UINT16 function = 0;
      status = wulk_vchnl_vf_get_hmc_fcn(dev, &function);
      wulk_debug(dev, WULK_DEBUG_DEV, "%s Get HMC function rc = 0x%0x, hmc fcn is %u\n",
                 __func__, static_cast<UINT32>(status), function);
      // On success the function number the channel reported replaces the one from the init record.
      // On failure the old number stays, and the error is returned at the end.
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
  // A group is a run of neighbouring rows with the same group value. With groups 1, 1, 2 the first
  // pass reads rows 0 and 1 and then writes both, and the second pass handles row 2. Rows of one
  // group must be adjacent, or they are treated as separate groups.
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
  // For a power of two from 8 up, bit_width(size / 8) is log2(size) - 2, and the control ring adds
  // one. A CQP of 4 gives 0 + 1 = 1 and one of 2048 gives 9 + 1 = 10, while a QP ring of 128 gives
  // 5. The result has to fit the 4-bit size fields of the contexts.
  return static_cast<UINT8>((is_cqp ? 1 : 0) + std::bit_width(size / 8));
}

bool wulk_ring_full(const wulk_sc_cqp* cqp) {
  const wulk_ring& ring = cqp->sq_ring;
  // One slot is always left free, so that equal head and tail can mean empty. With size 4, head 3
  // and tail 0 the count is 3 and the ring is full; head 1 and tail 2 also give 3. Adding the size
  // first keeps the unsigned subtraction from going below zero.
  return (ring.size + ring.head - ring.tail) % ring.size == ring.size - 1;
}

wulk_status_code wulk_sc_cqp_init(wulk_sc_cqp* cqp, wulk_cqp_init_info* info) {
  const UINT32 size = info->sq_size;
  // The size must be a power of two because only its encoded logarithm reaches the engine. A size
  // of 0 is caught by the lower bound.
  if (size < kMinCqpSize || size > kMaxCqpSize || !std::has_single_bit(size))
    return WULK_ERR_INVALID_SIZE;
  // Registration gives the CQP the cookie by which completions name it. It comes before the fields
  // are filled, so a failure leaves the record and the device untouched.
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
  // Zero is right for a new ring: taking slot 0 flips the polarity first, so the first WQE already
  // carries 1.
  cqp->polarity = 0;
  // From here on the queue and event code finds this CQP through the device.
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

// Hands the engine the host context and waits for it to report a running queue. The two error
// outputs are written only on the timeout path; on success, or when the buffer cannot be
// allocated, they keep their old contents.
wulk_status_code wulk_sc_cqp_create(wulk_sc_cqp* cqp, BOOLEAN disable_pfpdus, UINT16* maj_err,
                                    UINT16* min_err) {
  wulk_hw* hw = cqp->dev->hw;
  const wulk_register_set& regs = wulk_regs(cqp->dev);
  // The buffer takes the SD entries that do not fit into a WQE. Its 256-byte alignment leaves the
  // low address bits clear, and cqp_sds_wqe_fill puts the function number into the low 6 of them.
  if (wulk_allocate_dma_mem(hw, &cqp->sdbuf, kSdBufBytes, kSdBufAlignment) != DALV_SUCCESS)
    return WULK_ERR_NO_MEMORY;
  // The host context: flags, encoded size and structure version, then the ring's bus address, then
  // the profile and VF count, then the cookie that completions carry back. An encoded size of 10
  // appears as 0xA00 in the first qword.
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
  // The context must be complete in memory before its address is written, since the engine reads
  // it through these two registers.
  wulk_wr32(hw, regs.cqp_ctx_high, static_cast<UINT32>(cqp->host_ctx_pa >> 32));
  wulk_wr32(hw, regs.cqp_ctx_low, static_cast<UINT32>(cqp->host_ctx_pa));
  // A non-zero status means the engine has taken the queue. The loop waits before each read, so
  // even an immediate success costs one interval.
  if (wulk_poll_until(
          hw, {kCqpPolls, _HwxMicroseconds(kPollMicroseconds), HwxPollOrder::kWaitThenRead},
          [&] { return wulk_rd32(hw, regs.cqp_status); },
          [](UINT32 status) { return status != 0; })) {
    // There is no CCQ yet, so SD updates start with the variant that does without one.
    // wulk_sc_ccq_create switches to wulk_cqp_sds_cmd once the CCQ exists, and
    // wulk_sc_cceq_destroy_done switches back.
    cqp->process_cqp_sds = wulk_update_sds_noccq;
    return WULK_SUCCESS;
  }
  wulk_free_dma_mem(hw, &cqp->sdbuf);
  // One register holds both codes: the major code above the shift, the minor code in the masked
  // low part.
  const UINT32 codes = wulk_rd32(hw, regs.cqp_error);
  *maj_err = static_cast<UINT16>(codes >> WULK_CQPERRCODES_MAJOR_SHIFT);
  *min_err = static_cast<UINT16>(codes & WULK_CQPERRCODES_MINOR_MASK);
  return WULK_ERR_TIMEOUT;
}

wulk_status_code wulk_sc_cqp_destroy(wulk_sc_cqp* cqp) {
  wulk_hw* hw = cqp->dev->hw;
  const wulk_register_set& regs = wulk_regs(cqp->dev);
  // A zero context address takes the queue away from the engine; status 0 then confirms that it
  // has stopped.
  wulk_wr32(hw, regs.cqp_ctx_high, 0);
  wulk_wr32(hw, regs.cqp_ctx_low, 0);
  wulk_ctx_release(cqp);
  const bool stopped = wulk_poll_until(
      hw, {kCqpPolls, _HwxMicroseconds(kPollMicroseconds), HwxPollOrder::kWaitThenRead},
      [&] { return wulk_rd32(hw, regs.cqp_status); }, [](UINT32 status) { return status == 0; });
  // Freed after the wait, because a posted SD update names this buffer by bus address and the
  // engine may read it until the queue has stopped.
  wulk_free_dma_mem(hw, &cqp->sdbuf);
  return stopped ? WULK_SUCCESS : WULK_ERR_TIMEOUT;
}

// Reserves the slot at the head and remembers the caller's scratch value for its completion. Null
// means a full ring and leaves head, polarity and scratch array as they were. Nothing reaches the
// engine until wulk_sc_cqp_post_sq.
UINT64* wulk_sc_cqp_get_next_send_wqe(wulk_sc_cqp* cqp, UINT64 scratch) {
  wulk_ring& ring = cqp->sq_ring;
  if (wulk_ring_full(cqp)) {
    wulk_debug(cqp->dev, WULK_DEBUG_WQE, "%s: ring is full head %x tail %x size %x\n", __func__,
               ring.head, ring.tail, ring.size);
    return nullptr;
  }
  const UINT32 slot = ring.head;
  ring.head = (ring.head + 1) % ring.size;
  // Slot 0 begins a new lap, so the valid bit changes its meaning here. Skipping this would make
  // the WQEs of the new lap look like leftovers of the old one.
  if (slot == 0) cqp->polarity = !cqp->polarity;
  // The index is the slot number that the completion reports, and wulk_sc_ccq_get_cqe_info uses it
  // to return the scratch value.
  cqp->scratch_array[slot] = scratch;
  UINT64* wqe = cqp->sq_base[slot].buf;
  // The slot still holds the WQE of an earlier lap. Clearing it lets a caller write only the
  // qwords it needs.
  for (UINT32 index = 0; index < kWqeQwords; ++index) wulk_set_qword(wqe, index, 0);
  return wqe;
}

wulk_status_code wulk_sc_cqp_post_sq(wulk_sc_cqp* cqp) {
  // The doorbell takes the head, not a count, so one write submits everything built since the last
  // one.
  wulk_wr32(cqp->dev->hw, wulk_regs(cqp->dev).cqp_doorbell, cqp->sq_ring.head);
  wulk_debug(cqp->dev, WULK_DEBUG_WQE, "%s: HEAD_TAIL[%04d,%04d,%04d]\n", __func__,
             cqp->sq_ring.head, cqp->sq_ring.tail, cqp->sq_ring.size);
  return WULK_SUCCESS;
}

// Waits for one command without using the CCQ. The tail passed in must have been read before the
// doorbell: a value read afterwards might already include the command, and the wait would then see
// no change and time out.
wulk_status_code wulk_cqp_poll_registers(wulk_sc_cqp* cqp, UINT32 tail, UINT32 count) {
  wulk_hw* hw = cqp->dev->hw;
  const wulk_register_set& regs = wulk_regs(cqp->dev);
  UINT32 value = 0;
  const bool moved = wulk_poll_until(
      hw, {count, _HwxMicroseconds(kPollMicroseconds), HwxPollOrder::kReadThenWait},
      [&] { return wulk_rd32(hw, regs.cqp_tail); },
      [tail](UINT32 read) {
        // An error ends the wait as well as a moved tail, since a failed command might never move
        // it.
        return (read & WULK_CQPTAIL_CQP_OP_ERR) != 0 || (read & WULK_CQPTAIL_WQTAIL_MASK) != tail;
      },
      &value);
  if (!moved) return WULK_ERR_TIMEOUT;
  if ((value & WULK_CQPTAIL_CQP_OP_ERR) != 0) {
    wulk_rd32(hw, regs.cqp_error);
    return WULK_ERR_CQP_COMPL_ERROR;
  }
  // No CCQ entry is consumed on this path, so the slot is freed here. On the CCQ path
  // wulk_sc_ccq_get_cqe_info does the same; without either, the ring would slowly fill up.
  cqp->sq_ring.tail = (cqp->sq_ring.tail + 1) % cqp->sq_ring.size;
  return WULK_SUCCESS;
}

namespace {

// How a command with the register-wait protocol waits once it is posted.
enum class CqpWait : UINT8 { None, Registers, Ccq };

// The CQP in error (tail bit 31) answers -29 unposted; without post_sq, 0;
// else the doorbell and the wait: polls of the tail register, or the CCQ's
// completion of the opcode.
wulk_status_code Await(wulk_sc_cqp* cqp, BOOLEAN post_sq, CqpWait wait, UINT32 polls,
                       UINT8 opcode) {
  // Read before the doorbell on purpose, because this value is the starting point the register
  // wait compares with.
  const UINT32 tail = wulk_rd32(cqp->dev->hw, wulk_regs(cqp->dev).cqp_tail);
  if ((tail & WULK_CQPTAIL_CQP_OP_ERR) != 0) return WULK_ERR_CQP_COMPL_ERROR;
  if (!post_sq) return WULK_SUCCESS;
  // From here on the command belongs to the engine, and an error from the wait no longer means
  // that it was not submitted.
  wulk_sc_cqp_post_sq(cqp);
  switch (wait) {
    case CqpWait::Registers:
      return wulk_cqp_poll_registers(cqp, tail & WULK_CQPTAIL_WQTAIL_MASK, polls);
    case CqpWait::Ccq:
      return wulk_sc_poll_for_cqp_op_done(cqp, opcode, nullptr);
    // The completion is left for whoever next reads the CCQ, and the slot stays in use until then.
    case CqpWait::None:
      break;
  }
  return WULK_SUCCESS;
}

}  // namespace

wulk_status_code wulk_cqp_wait_registers(wulk_sc_cqp* cqp, BOOLEAN post_sq, UINT32 count) {
  // The opcode argument is 0 because only the CCQ wait looks at it.
  return Await(cqp, post_sq, CqpWait::Registers, count, 0);
}

// Matches by opcode alone, so it cannot tell two outstanding commands of one kind apart. Entries
// of other opcodes are consumed on the way and only logged, and anyone waiting for them will not
// find them afterwards.
wulk_status_code wulk_sc_poll_for_cqp_op_done(wulk_sc_cqp* cqp, UINT8 op_code,
                                              wulk_ccq_cqe_info* info) {
  wulk_sc_dev* dev = cqp->dev;
  wulk_ccq_cqe_info entry{};
  // The CCQ lives in host memory. Only an empty queue is waited on: a
  // completion of another opcode is taken and the next one read at once.
  const bool completed =
      _HwxPollFor({kCqpPolls, _HwxMicroseconds(0), HwxPollOrder::kBackToBack}, [&] {
        // Cleared each time round because the major error code is filled in only for a failed
        // command, and a value from the entry before must not show through.
        entry = {};
        // Any answer but success counts as "nothing yet", including a missing CCQ, so such a call
        // runs through all its polls and then reports a timeout.
        if (dev->ccq == nullptr ||
            dev->ccq_ops->ccq_get_cqe_info(dev->ccq, &entry) != WULK_SUCCESS) {
          wulk_usec_delay(kPollMicroseconds);
          return false;
        }
        // A failed completion ends the wait whatever its opcode. Otherwise its error would be
        // dropped and the wait would run on to the timeout.
        if (entry.error || entry.op_code == op_code) return true;
        wulk_debug(dev, WULK_DEBUG_WQE,
                   "%s: opcode mismatch for my op code 0x%x, returned opcode %x\n", __func__,
                   op_code, entry.op_code);
        return false;
      });
  if (!completed) return WULK_ERR_TIMEOUT;
  if (info != nullptr) *info = entry;
  return entry.error ? WULK_ERR_CQP_COMPL_ERROR : WULK_SUCCESS;
}

wulk_status_code wulk_sc_ccq_get_cqe_info(wulk_sc_cq* ccq, wulk_ccq_cqe_info* info) {
  wulk_cq_uk& uk = ccq->cq_uk;
  // Entries come in two sizes, chosen when the queue was created. A wrong stride would read from
  // the middle of an entry.
  const UINT32 stride = uk.avoid_mem_cflct ? kCcqWideEntryBytes : kCcqEntryBytes;
  const UINT8* entry = static_cast<const UINT8*>(uk.cq_base) + UINT64{uk.cq_ring.head} * stride;
  const UINT64 status = wulk_get_qword(entry, 3);
  // The engine writes bit 63 with the polarity of its lap. A mismatch means the entry is left over
  // from the last lap and the queue is empty.
  if ((status >> kValidShift) != uk.polarity) return WULK_ERR_QUEUE_EMPTY;
  // The entry carries a cookie, not a pointer, and the context table turns it back into the CQP. A
  // cookie it does not know gives null, which CqpValid refuses.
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
  // The completion does not carry the opcode, so it is read back from the original WQE. That works
  // only while the slot has not been reused, which is why the CQP tail moves at the very end.
  info->op_code = static_cast<UINT8>(wulk_get_qword(cqp->sq_base[slot].buf, kHeader) >>
                                         kOpcodeShift &
                                     kOpcodeMask);
  info->op_ret_val = static_cast<UINT32>(wulk_get_qword(entry, 2));
  info->cqp = cqp;

  wulk_ring& ring = uk.cq_ring;
  wulk_status_code result = WULK_SUCCESS;
  // Head and tail advance together, so by its own count this ring stays empty and each entry goes
  // back to the engine as soon as it is read.
  if ((ring.size + ring.head - ring.tail) % ring.size != ring.size - 1)
    ring.head = (ring.head + 1) % ring.size;
  else
    result = WULK_ERR_RING_FULL;
  // Reaching index 0 starts a new lap. In a queue of 4 entries, reading entry 3 moves the head to
  // 0 and the expected valid bit from 1 to 0.
  if (ring.head == 0) uk.polarity = !uk.polarity;
  ring.tail = (ring.tail + 1) % ring.size;
  // The new head is published in the shadow area, where the engine can see which entries are free
  // again.
  wulk_set_qword(uk.shadow_area, 0, ring.head);
  // Frees the command's slot. Everything taken from the slot, the scratch value and the opcode,
  // has been copied out by now.
  cqp->sq_ring.tail = (cqp->sq_ring.tail + 1) % cqp->sq_ring.size;
  return result;
}

wulk_status_code wulk_sc_ccq_create_done(wulk_sc_cq* ccq) {
  // The CCQ's create shares its opcode with that of every other CQ, so no other CQ create may be
  // outstanding when this wait begins.
  return wulk_sc_poll_for_cqp_op_done(CqpOf(ccq), kOpCreateCq, nullptr);
}

wulk_status_code wulk_sc_cceq_create_done(wulk_sc_ceq* ceq) {
  return wulk_sc_poll_for_cqp_op_done(ceq->dev->cqp, kOpCreateCeq, nullptr);
}

wulk_status_code wulk_sc_cceq_destroy_done(wulk_sc_ceq* ceq) {
  // Switched before the wait, so an SD update made from here on no longer counts on the CCQ.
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

// The fields every CQ command carries: size, context, shadow area and the
// event-queue header bits.
std::array<WqeField, 9> CqFields(const wulk_sc_cq* cq, UINT64 cookie) {
  // The CEQ id is written as 0 unless it is marked valid, so a stale id in the record never
  // reaches the engine. The cookie is stored halved because a CEQ entry needs bit 63 for its valid
  // bit; the readers double it again. A cookie of 0x1000 is sent as 0x800, and bit 0 of a cookie
  // must be clear for this to lose nothing.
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
  const UINT64 cookie = wulk_ctx_cookie(cq);
  // Cookie 0 means the CQ is not in the context table. The engine would then have no name by which
  // to report it, so the command is refused before a slot is taken.
  if (cookie == 0) return WULK_ERR_BAD_PTR;
  // A mapped CQ is described by its first PBLE index in qword 6, a contiguous one by its bus
  // address in qword 4. The unused one is zero.
  const bool virtual_map = cq->virtual_map != 0;
  return Issue(CqpOf(cq), scratch, opcode, post_sq, label,
               {{2, 0, 18, threshold}, Whole(4, virtual_map ? 0 : cq->cq_pa),
                Whole(6, virtual_map ? cq->first_pm_pbl_idx : 0), Whole(7, cq->tph_val),
                Flag(3, 43, resize), {3, 44, 2, cq->pbl_chunk_size},
                Flag(3, 46, check_overflow != 0), Flag(3, 47, virtual_map)},
               CqFields(cq, cookie));
}

wulk_status_code CreateCq(wulk_sc_cq* cq, UINT64 scratch, BOOLEAN check_overflow,
                          BOOLEAN post_sq) {
  // The threshold comes from the record here, while wulk_sc_cq_modify passes the one from its
  // request.
  return WriteCq(cq, scratch, kOpCreateCq, post_sq, "CQ_CREATE WQE", cq->shadow_read_threshold,
                 check_overflow, false);
}

// The CQ destroy command's WQE. The CQ keeps its context entry until its
// owner has seen the destroy complete: the engine may still name the CQ by
// it, and a refused destroy leaves the CQ in place under the same cookie.
wulk_status_code DestroyCq(wulk_sc_cq* cq, UINT64 scratch, BOOLEAN post_sq, bool ccq) {
  const UINT64 cookie = wulk_ctx_cookie(cq);
  if (cookie == 0) return WULK_ERR_BAD_PTR;
  // For the CCQ the mapping fields stay zero whatever the record says.
  const bool virtual_map = !ccq && cq->virtual_map != 0;
  const wulk_status_code status =
      Build(CqpOf(cq), scratch, kOpDestroyCq, ccq ? "CCQ_DESTROY WQE" : "CQ_DESTROY WQE",
            {Whole(6, virtual_map ? cq->first_pm_pbl_idx : 0),
             {3, 44, 2, ccq ? 0u : cq->pbl_chunk_size}, Flag(3, 47, virtual_map)},
            CqFields(cq, cookie));
  if (status != WULK_SUCCESS) return status;
  // The CCQ's destroy is never posted here: wulk_sc_ccq_destroy must read the hardware tail before
  // ringing the doorbell.
  return post_sq && !ccq ? wulk_sc_cqp_post_sq(CqpOf(cq)) : WULK_SUCCESS;
}

}  // namespace

wulk_status_code wulk_sc_cq_create(wulk_sc_cq* cq, UINT64 scratch, BOOLEAN check_overflow,
                                   BOOLEAN post_sq) {
  if (cq->cq_uk.cq_id > kMaxCqId) return WULK_ERR_INVALID_CQ_ID;
  // The id is checked even when it is not marked valid, so it should be set to something in range
  // in any case. The CCQ does not pass this way, as its id was checked in wulk_sc_ccq_init.
  if (cq->ceq_id > kMaxCqCeqId) return WULK_ERR_INVALID_CEQ_ID;
  return CreateCq(cq, scratch, check_overflow, post_sq);
}

wulk_status_code wulk_sc_cq_destroy(wulk_sc_cq* cq, UINT64 scratch, BOOLEAN post_sq) {
  return DestroyCq(cq, scratch, post_sq, false);
}

wulk_status_code wulk_sc_ccq_init(wulk_sc_cq* cq, wulk_ccq_init_info* info) {
  // All checks come before the context registration, so a refused CCQ leaves no entry behind in
  // the table.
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
  // The control completion queue is CQ 0, and this is the id that wulk_sc_ccq_arm writes to the
  // arm register.
  cq->cq_uk.cq_id = 0;
  cq->cq_uk.cq_ring = {0, 0, info->num_elem};
  // The first lap is expected with bit 63 set, so entry memory that is still zero reads as empty.
  cq->cq_uk.polarity = 1;
  // This queue has no user-level arm register. It is armed through its shadow area by
  // wulk_sc_ccq_arm.
  cq->cq_uk.cqe_alloc_reg = nullptr;
  // Makes the queue visible to wulk_sc_poll_for_cqp_op_done, which would otherwise time out.
  info->dev->ccq = cq;
  return WULK_SUCCESS;
}

wulk_status_code wulk_sc_ccq_create(wulk_sc_cq* ccq, UINT64 scratch, BOOLEAN check_overflow,
                                    BOOLEAN post_sq) {
  wulk_status_code status = CreateCq(ccq, scratch, check_overflow, post_sq);
  if (status != WULK_SUCCESS) return status;
  if (post_sq) {
    // The completion of this create arrives in the very queue being created, so a success also
    // shows that the CCQ works.
    status = wulk_sc_ccq_create_done(ccq);
    if (status != WULK_SUCCESS) return status;
  }
  // The CCQ can now report completions, so SD updates change to the variant that posts commands.
  CqpOf(ccq)->process_cqp_sds = wulk_cqp_sds_cmd;
  return WULK_SUCCESS;
}

wulk_status_code wulk_sc_ccq_destroy(wulk_sc_cq* ccq, UINT64 scratch, BOOLEAN post_sq) {
  const wulk_status_code status = DestroyCq(ccq, scratch, FALSE, true);
  if (status != WULK_SUCCESS) return status;
  // A queue that is being destroyed cannot be relied on to report its own end, so the wait uses
  // the tail register. The hardware tail is read inside, before the doorbell.
  return wulk_cqp_wait_registers(CqpOf(ccq), post_sq, kCcqDestroyPolls);
}

// Bits 0-13 and 15 kept, bit 14 set, bits 16-17 a sequence number counted
// on; the CQ's id then goes to the arm register.
void wulk_sc_ccq_arm(wulk_sc_cq* ccq) {
  constexpr UINT64 kKept = 0x3FFF | UINT64{1} << 15;
  constexpr UINT64 kArmed = UINT64{1} << 14;
  const UINT64 word = wulk_get_qword(ccq->cq_uk.shadow_area, kArmWord);
  const UINT64 sequence = ((word >> 16) + 1) & 0x3;
  // For example, 0x38005 has sequence 3 and kept bits 0x8005. The sequence wraps to 0, bit 14 adds
  // 0x4000, and the new word is 0xC005.
  wulk_set_qword(ccq->cq_uk.shadow_area, kArmWord, (word & kKept) | kArmed | sequence << 16);
  // The register write comes last, so the engine finds the new arm word when it looks at the
  // shadow area.
  wulk_wr32(ccq->dev->hw, wulk_regs(ccq->dev).cq_arm, ccq->cq_uk.cq_id);
}

// ---------------------------------------------------------------------------
// Event queues.

wulk_status_code wulk_sc_ceq_init(wulk_sc_ceq* ceq, wulk_ceq_init_info* info) {
  if (info->elem_cnt < 1 || info->elem_cnt > kMaxCeqElements) return WULK_ERR_INVALID_SIZE;
  // Besides fitting the command field, the id indexes dev->ceq further down, so it must be checked
  // before the record is stored there.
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
  // The mapping fields are cleared for contiguous memory, which lets the create and destroy
  // commands send them without asking which kind it is.
  ceq->pbl_chunk_size = info->virtual_map ? info->pbl_chunk_size : 0;
  ceq->first_pm_pbl_idx = info->virtual_map ? info->first_pm_pbl_idx : 0;
  ceq->pbl_list = info->virtual_map ? info->pbl_list : nullptr;
  ceq->tph_en = info->tph_en;
  ceq->tph_val = info->tph_val;
  ceq->ceq_ring = {0, 0, info->elem_cnt};
  // As with the CCQ, the first lap is expected with the valid bit set.
  ceq->polarity = 1;
  info->dev->ceq[info->ceq_id] = ceq;
  return WULK_SUCCESS;
}

namespace {

// The header fields of a CEQ command.
std::array<WqeField, 4> CeqFields(const wulk_sc_ceq* ceq) {
  // Create and destroy must agree on these bits, so both take them from here.
  return {{{3, 0, 8, ceq->ceq_id}, {3, 44, 2, ceq->pbl_chunk_size},
           Flag(3, 47, ceq->virtual_map != 0), Flag(3, 60, ceq->tph_en != 0)}};
}

}  // namespace

wulk_status_code wulk_sc_ceq_create(wulk_sc_ceq* ceq, UINT64 scratch, BOOLEAN post_sq) {
  // Contiguous memory is named by its address and mapped memory by its PBLE index. Only one of the
  // two is ever non-zero.
  const bool virtual_map = ceq->virtual_map != 0;
  return Issue(ceq->dev->cqp, scratch, kOpCreateCeq, post_sq, "CEQ_CREATE WQE",
               {Whole(2, ceq->elem_cnt), Whole(4, virtual_map ? 0 : ceq->ceq_elem_pa),
                Whole(6, virtual_map ? ceq->first_pm_pbl_idx : 0), Whole(7, ceq->tph_val)},
               CeqFields(ceq));
}

wulk_status_code wulk_sc_cceq_create(wulk_sc_ceq* ceq, UINT64 scratch) {
  const wulk_status_code status = wulk_sc_ceq_create(ceq, scratch, TRUE);
  // The wait reads the CCQ, so the CCQ has to exist before this event queue is created. A full
  // ring returns at once without waiting.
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
  const UINT64 entry = wulk_get_qword(ceq->ceqe_base, ring.tail);
  // Entries are single qwords whose top bit carries the lap's polarity. A mismatch means nothing
  // new has arrived.
  if ((entry >> kValidShift) != ceq->polarity) return nullptr;
  // Removing the valid bit and shifting left undoes the halving done in CqFields and yields the
  // full cookie again.
  auto* cq = static_cast<wulk_sc_cq*>(wulk_ctx_lookup(WULK_CTX_CQ, (entry & ~kValid) << 1));
  if (cq == nullptr || cq->cq_uk.signature != WULK_CQ_SIGNATURE || !DeviceValid(cq->dev) ||
      !CqpValid(cq->dev->cqp))
    return nullptr;
  ring.tail = (ring.tail + 1) % ceq->elem_cnt;
  // With 4 entries, handling entry 3 moves the tail to 0, and from then on the opposite valid bit
  // marks a new entry.
  if (ring.tail == 0) ceq->polarity = !ceq->polarity;
  // The engine is told only after the entry has been accepted and the tail moved.
  wulk_wr32(dev->hw, wulk_regs(dev).cq_ack, cq->cq_uk.cq_id);
  return cq;
}

// ---------------------------------------------------------------------------
// The asynchronous event queue.

wulk_status_code wulk_sc_aeq_init(wulk_sc_aeq* aeq, wulk_aeq_init_info* info) {
  if (info->elem_cnt < 1 || info->elem_cnt > kMaxAeqElements) return WULK_ERR_INVALID_SIZE;
  // With virtual_map the queue's memory is described by PBLEs, so the first index must lie inside
  // the device's PBLE area. Contiguous queues skip the test.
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
  // Cleared unless the queue is mapped, so the destroy command can send the mapping fields
  // straight from the record.
  aeq->pbl_list = info->virtual_map ? info->pbl_list : nullptr;
  aeq->pbl_chunk_size = info->virtual_map ? info->pbl_chunk_size : 0;
  aeq->first_pm_pbl_idx = info->virtual_map ? info->first_pm_pbl_idx : 0;
  aeq->aeq_ring = {0, 0, info->elem_cnt};
  info->dev->aeq = aeq;
  return WULK_SUCCESS;
}

wulk_status_code wulk_sc_aeq_create(wulk_sc_aeq* aeq, UINT64 scratch, BOOLEAN post_sq) {
  const bool virtual_map = aeq->virtual_map != 0;
  // The command carries no queue id: the device record has room for a single asynchronous event
  // queue, stored by wulk_sc_aeq_init.
  return Issue(aeq->dev->cqp, scratch, kOpCreateAeq, post_sq, "AEQ_CREATE WQE",
               {Whole(2, aeq->elem_cnt), Whole(4, virtual_map ? 0 : aeq->aeq_elem_pa),
                Whole(6, virtual_map ? aeq->first_pm_pbl_idx : 0),
                {3, 44, 2, aeq->pbl_chunk_size}, Flag(3, 47, virtual_map)});
}

wulk_status_code wulk_sc_aeq_destroy(wulk_sc_aeq* aeq, UINT64 scratch, BOOLEAN post_sq) {
  return Issue(aeq->dev->cqp, scratch, kOpDestroyAeq, post_sq, "AEQ_DESTROY WQE",
               {Whole(2, aeq->elem_cnt), Whole(6, aeq->first_pm_pbl_idx),
                {3, 44, 2, aeq->pbl_chunk_size}, Flag(3, 47, aeq->virtual_map != 0)});
}

namespace {

// What an event's source (bits 50-53) says about it.
enum class AeContext : UINT8 { None, QueuePair, CompletionQueue };
// One row of the decoding table. The context says how to read the entry's first qword, and the
// flags are copied as they are into the caller's event record, except wqe_idx, which only says
// whether the entry holds a WQE index.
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
// Indexed by the 4-bit source, so all 16 values have a row and no bound check is needed. Odd
// sources belong to a queue pair; of the even ones, 2, 6, 10 and 14 belong to a completion queue
// and the rest name nothing. Source 5, for instance, is the send side of a queue pair with a WQE
// index.
constexpr std::array<AeSource, 16> kAeSources = {kNone, kRq,     kCq, kRq,     kNone, kSq,
                                                 kCq,   kSq,     kNone, kInRead, kCq, kInRead,
                                                 kNone, kOutRead, kCq, kOutRead};

}  // namespace

// Takes one event and decodes it into the caller's record. When the queue is empty the record is
// left alone, so its contents mean something only after success.
wulk_status_code wulk_sc_get_next_aeqe(wulk_sc_aeq* aeq, wulk_aeqe_info* info) {
  wulk_ring& ring = aeq->aeq_ring;
  const UINT64* entry = aeq->aeqe_base[ring.tail].buf;
  const UINT64 context = wulk_get_qword(entry, 0);
  const UINT64 word = wulk_get_qword(entry, 1);
  // Tested before anything is decoded, as the fields of an entry from the last lap would look
  // perfectly plausible.
  if ((word >> kValidShift) != aeq->polarity) return WULK_ERR_QUEUE_EMPTY;
  wulk_debug_buf(aeq->dev, WULK_DEBUG_WQE, "AEQ_ENTRY", entry, sizeof(wulk_sc_aeqe));
  info->qp_cq_id = static_cast<UINT32>(word & 0x3FFFF);
  // The cast keeps 16 bits, so the event id is bits 34-49, directly below the source.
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
  // For a completion-queue event wqe_idx is not written at all, so the caller must not read it.
  // Queue-pair events without an index get 0.
  if (source.context != AeContext::CompletionQueue)
    info->wqe_idx = source.wqe_idx ? static_cast<UINT16>(word >> 18 & 0x3FFF) : 0;
  // A CQ context was sent halved by CqFields and is doubled here. A QP context went out whole
  // through wulk_sc_qp_setctx, so it is returned unchanged.
  info->compl_ctx = source.context == AeContext::QueuePair         ? context
                    : source.context == AeContext::CompletionQueue ? context << 1
                                                                   : 0;
  ring.tail = (ring.tail + 1) % aeq->elem_cnt;
  // The expected valid bit flips when the tail wraps, after the last entry of the lap was
  // consumed.
  if (ring.tail == 0) aeq->polarity = !aeq->polarity;
  return WULK_SUCCESS;
}

// Gives consumed entries back to the engine. wulk_sc_get_next_aeqe does not do so itself, so the
// caller has to count what it takes and report it in portions of at most 255.
wulk_status_code wulk_sc_repost_aeq_entries(wulk_sc_dev* dev, UINT32 count) {
  if (count > kMaxAeqRepost) return WULK_ERR_INVALID_SIZE;
  wulk_wr32(dev->hw, wulk_regs(dev).aeq_alloc, count);
  return WULK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Queue-pair and completion-queue set-up.

namespace {

constexpr UINT32 kCtxQwords = WULK_QP_CTX_SIZE / sizeof(UINT64);
constexpr UINT64 kAllOnes = ~UINT64{0};

// A register of the engine's doorbell area for the user-level code: none
// without a register base.
UINT32* UserDoorbell(const wulk_sc_dev* dev, UINT32 pf_offset, UINT32 vf_offset) {
  // A null result is passed on to the user-level init records, so these set-up functions also
  // accept a device whose registers are not mapped.
  if (dev->hw == nullptr || dev->hw->hw_addr == nullptr) return nullptr;
  return reinterpret_cast<UINT32*>(dev->hw->hw_addr + (dev->is_pf ? pf_offset : vf_offset));
}

// When a host-context field is written: always, or with the TCP or the
// iWARP part.
enum class CtxPart : UINT8 { kAlways, kTcp, kIwarp };

// Works like WqeField, with the condition under which the field applies added.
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
  // Qword 8 has no row and is missing from kCtxWriteOrder as well, so the context memory keeps
  // what it held there. A new row in a new qword needs an entry in that order too, or it is never
  // written. If the array were longer than the list, the extra rows would have width 0 and change
  // nothing.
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
  // Bypasses the ring: the head does not move, no room is checked and no doorbell is rung. Slot 0
  // must therefore be free, since whatever it holds is overwritten.
  UINT64* wqe = qp->qp_uk.sq_base[0].elem;
  wulk_set_qword(wqe, 0, qword0);
  wulk_set_qword(wqe, 1, qword1);
  wulk_set_qword(wqe, 2, 0);
  // Written last, as the valid bit makes the other three qwords count.
  wulk_set_qword(wqe, kHeader, header | Bit(qp->qp_uk.swqe_polarity != 0, kValidShift));
  wulk_debug_buf(qp->dev, WULK_DEBUG_QP, label, wqe, 32);
  return WULK_SUCCESS;
}

constexpr UINT8 kOpRdmaWrite = 0x00;
constexpr UINT8 kOpRdmaRead = 0x01;
constexpr UINT8 kOpSend = 0x03;
constexpr UINT8 kOpFastRegister = 0x09;
constexpr UINT64 kLsmmFlags = UINT64{3} << 58;

UINT64 Opcode(UINT8 opcode) { return UINT64{opcode} << kOpcodeShift; }

}  // namespace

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
  // Filled in before wulk_qp_uk_init, which receives this record as its argument.
  info->qp_uk_init_info.wqe_alloc_reg =
      UserDoorbell(dev, WULK_PF_WQE_ALLOC, WULK_VF_WQE_ALLOC);
  wulk_status_code status = wulk_qp_uk_init(&qp->qp_uk, &info->qp_uk_init_info);
  if (status != WULK_SUCCESS) return status;
  qp->virtual_map = info->virtual_map;
  qp->llp_stream_handle = reinterpret_cast<void*>(kAllOnes);
  // A type left at 0 becomes 1, so the 2-bit type field of the QP commands is not sent as 0 by a
  // caller that did not choose.
  qp->qp_type = info->type != 0 ? info->type : 1;
  // Uses the ring size that wulk_qp_uk_init has set up, so it cannot move above that call.
  qp->hw_sq_size = wulk_get_encoded_wqe_size(qp->qp_uk.sq_ring.size, false);
  wulk_debug(dev, WULK_DEBUG_WQE, "%s: hw_sq_size[%04d] sq_ring.size[%04d]\n", __func__,
             qp->hw_sq_size, qp->qp_uk.sq_ring.size);
  UINT8 wqe_size = 0;
  // Gives the receive WQE size in bytes for the largest fragment count. A count it cannot serve
  // ends the set-up here, after the user-level part has already been entered.
  status = wulk_fragcnt_to_wqesize_rq(info->qp_uk_init_info.max_rq_frag_cnt, &wqe_size);
  if (status != WULK_SUCCESS) return status;
  // The receive ring is counted in units of 32 bytes. With 64-byte WQEs and 128 entries that is 2
  // x 128 = 256 units, encoded as bit_width(32) = 6.
  qp->hw_rq_size = wulk_get_encoded_wqe_size(wqe_size / 32 * qp->qp_uk.rq_size, false);
  wulk_debug(dev, WULK_DEBUG_WQE, "%s: hw_rq_size[%04d] qp_uk.rq_size[%04d] wqe_size[%04d]\n",
             __func__, qp->hw_rq_size, qp->qp_uk.rq_size, wqe_size);
  qp->sq_tph_val = info->sq_tph_val;
  qp->rq_tph_val = info->rq_tph_val;
  qp->sq_tph_en = info->sq_tph_en;
  qp->rq_tph_en = info->rq_tph_en;
  qp->rcv_tph_en = info->rcv_tph_en;
  qp->xmit_tph_en = info->xmit_tph_en;
  // The device's values are copied, so a later change in the device does not reach queue pairs
  // that already exist.
  qp->qs_handle = dev->qs_handle;
  qp->exception_lan_queue = dev->exception_lan_queue;
  return WULK_SUCCESS;
}

// A completion context of 0 means "name this QP": its context cookie goes
// in, so the engine's completions lead back to it.
wulk_status_code wulk_sc_qp_setctx(wulk_sc_qp* qp, UINT64* qp_ctx, wulk_qp_host_ctx_info* info) {
  // The flag and the pointer must both be set. With either missing, that part of the context is
  // skipped.
  const bool tcp_valid = info->tcp_info_valid && info->tcp_info != nullptr;
  const bool iwarp_valid = info->iwarp_info_valid && info->iwarp_info != nullptr;
  const wulk_tcp_offload_info tcp = tcp_valid ? *info->tcp_info : wulk_tcp_offload_info{};
  const wulkarp_offload_info iwarp = iwarp_valid ? *info->iwarp_info : wulkarp_offload_info{};
  const UINT64 compl_ctx =
      info->qp_compl_ctx != 0 ? info->qp_compl_ctx : wulk_ctx_cookie(&qp->qp_uk);
  std::array<UINT64, kCtxQwords> qwords{};
  std::array<bool, kCtxQwords> written{};
  // These three combine fields of several parts and are always written. It matters for qword 7,
  // whose rows all belong to the TCP or iWARP part: without either it is written as zero.
  written[0] = written[3] = written[7] = true;
  for (const CtxField& field : ContextFields(qp, info, tcp, iwarp, compl_ctx)) {
    if ((field.part == CtxPart::kTcp && !tcp_valid) ||
        (field.part == CtxPart::kIwarp && !iwarp_valid))
      continue;
    // Same masking as in Put, with whole qwords handled apart because a shift by 64 is undefined.
    const UINT64 mask = field.width >= 64 ? kAllOnes : (UINT64{1} << field.width) - 1;
    qwords[field.qword] |= (field.value & mask) << field.first;
    written[field.qword] = true;
  }
  // Only qwords with at least one active field are stored. Without the TCP part, for example,
  // qwords 4 to 6 keep what the memory held, so a caller that updates only one part does not wipe
  // out the other.
  for (const UINT8 qword : kCtxWriteOrder)
    if (written[qword]) wulk_set_qword(qp_ctx, qword, qwords[qword]);
  wulk_debug_buf(qp->dev, WULK_DEBUG_WQE, "QP_HOST_CTX", qp_ctx, WULK_QP_CTX_SIZE);
  return WULK_SUCCESS;
}

wulk_status_code wulk_sc_send_rtt(wulk_sc_qp* qp, BOOLEAN read) {
  // The argument picks the operation: a read with fixed marker values in qword 1 and the header,
  // or a write whose other qwords are all zero. Either way the WQE is only placed in slot 0.
  return read ? WriteSlotZero(qp, 0, UINT64{0xABCD} << 32, Opcode(kOpRdmaRead) | 0x1234,
                              "RTR WQE")
              : WriteSlotZero(qp, 0, 0, Opcode(kOpRdmaWrite), "RTR WQE");
}

wulk_status_code wulk_sc_send_lsmm(wulk_sc_qp* qp, void* lsmm_buf, UINT32 size, UINT32 stag) {
  // Qword 1 holds the length in its low half and the STag in its high half. The variant below
  // leaves the high half zero.
  return WriteSlotZero(qp, reinterpret_cast<UINT64>(lsmm_buf), size | UINT64{stag} << 32,
                       Opcode(kOpSend) | kLsmmFlags, "SEND_LSMM WQE");
}

wulk_status_code wulk_sc_send_lsmm_nostag(wulk_sc_qp* qp, void* lsmm_buf, UINT32 size) {
  return WriteSlotZero(qp, reinterpret_cast<UINT64>(lsmm_buf), size,
                       Opcode(kOpSend) | kLsmmFlags, "SEND_LSMM_NOSTAG WQE");
}

wulk_status_code wulk_sc_mr_fast_register(wulk_sc_qp* qp, wulk_fast_reg_stag_info* info,
                                          BOOLEAN post_sq) {
  UINT32 index = 0;
  // Unlike the slot-0 helpers this uses the QP's own ring, and it returns the slot number through
  // index.
  UINT64* wqe = wulk_qp_get_next_send_wqe(&qp->qp_uk, &index, WULK_WQE_SIZE_32);
  if (wqe == nullptr) return WULK_ERR_QP_TOOMANY_WRS_POSTED;
  // Kept per slot, so that the completion can be matched with the caller's request.
  qp->qp_uk.sq_wrid_array[index] = info->wr_id;
  wulk_debug(qp->dev, WULK_DEBUG_MR, "%s: wr_id[%llxh] wqe_idx[%04d] location[%p]\n", __func__,
             static_cast<unsigned long long>(info->wr_id), index, static_cast<void*>(wqe));
  const bool va_based = info->addr_type == WULK_ADDR_TYPE_VA_BASED;
  WqeQwords qwords{};
  // The PBLE index is split: its low 16 bits go to the top of qword 2 and the bits above to the
  // bottom of qword 1. Index 0x12345 becomes 0x2345 and 0x1. The address is stored from bit 12 up,
  // so it must be aligned to 4096 bytes or its low bits are lost.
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
  // Four qwords make up this 32-byte WQE, and counting upwards writes the header last.
  for (UINT32 qword = 0; qword <= kHeader; ++qword) wulk_set_qword(wqe, qword, qwords[qword]);
  wulk_debug_buf(qp->dev, WULK_DEBUG_WQE, "FAST_REG WQE", wqe, 32);
  if (post_sq) wulk_qp_post_wr(&qp->qp_uk);
  return WULK_SUCCESS;
}

// The CQ is entered in the context table: its create command and its CEQ
// entries name it by cookie.
wulk_status_code wulk_sc_cq_init(wulk_sc_cq* cq, wulk_cq_init_info* info) {
  // An index equal to the count is refused too, since indexes start at 0. A contiguous CQ may
  // carry any value here.
  if (info->virtual_map && info->first_pm_pbl_idx >= PbleCount(info->dev))
    return WULK_ERR_INVALID_PBLE_INDEX;
  cq->cq_pa = info->cq_base_pa;
  cq->dev = info->dev;
  cq->ceq_id = info->ceq_id;
  // Has to be in the init record before wulk_cq_uk_init receives it.
  info->cq_uk_init_info.cqe_alloc_reg =
      UserDoorbell(info->dev, WULK_PF_CQ_ARM_DB, WULK_VF_CQ_ARM_DB);
  const wulk_status_code status = wulk_cq_uk_init(&cq->cq_uk, &info->cq_uk_init_info);
  if (status != WULK_SUCCESS) return status;
  // Registered only after the user-level set-up succeeded, so a CQ refused there holds no context
  // entry.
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
  cq->cq_type = info->type != 0 ? info->type : 1;
  // Filled later by wulk_sc_cq_modify, if the caller supplies a list.
  cq->pbl_list = nullptr;
  return WULK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Queue-pair commands.

namespace {

constexpr UINT32 kMaxQpId = 0x3FFFF;
constexpr UINT8 kIwarpStateClosing = 5;

// Goes through the protection domain, so qp->pd must stay valid for as long as commands are issued
// for this queue pair.
wulk_sc_cqp* CqpOf(const wulk_sc_qp* qp) { return qp->pd->dev->cqp; }

// The QP's id in the header's low bits.
constexpr WqeField QpId(const wulk_sc_qp* qp) { return {3, 0, 18, qp->qp_uk.qp_id}; }

}  // namespace

wulk_status_code wulk_sc_qp_create(wulk_sc_qp* qp, wulk_create_qp_info* info, UINT64 scratch,
                                   BOOLEAN post_sq) {
  // Id 0 is refused along with anything beyond 18 bits, which would be cut by the QpId field and
  // name another queue pair.
  if (qp->qp_uk.qp_id < 1 || qp->qp_uk.qp_id > kMaxQpId) return WULK_ERR_INVALID_QP_ID;
  // The command carries the address of the host context, not its contents, so wulk_sc_qp_setctx
  // must have filled that memory before the command is posted.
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
  // Most flags tell the engine which parts of the host context to take over. The MSS is the
  // exception: it travels in the command itself, together with its change flag.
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
  // Build is used instead of Issue because the context entry must be released between writing and
  // posting. If the ring is full, the entry survives and the destroy can be tried again.
  const wulk_status_code status =
      Build(CqpOf(qp), scratch, kOpDestroyQp, "QP_DESTROY WQE",
            {Whole(2, qp->hw_host_ctx_pa), Whole(5, qp->shadow_area_pa), QpId(qp),
             {3, 48, 2, qp->qp_type}, Flag(3, 54, ignore_mw_bnd != 0),
             Flag(3, 55, remove_hash_idx != 0)});
  if (status != WULK_SUCCESS) return status;
  // Released before the doorbell, so an event that still carries the old cookie no longer resolves
  // to a queue pair that is going away.
  wulk_ctx_release(&qp->qp_uk);
  return post_sq ? wulk_sc_cqp_post_sq(CqpOf(qp)) : WULK_SUCCESS;
}

wulk_status_code wulk_sc_qp_upload_context(wulk_sc_dev* dev, wulk_upload_context_info* info,
                                           UINT64 scratch, BOOLEAN post_sq) {
  // Names the queue pair by id instead of by record, so it also works when the caller has only the
  // number. The buffer must stay mapped until the command completes, since the engine writes the
  // context there.
  return Issue(dev->cqp, scratch, kOpUploadContext, post_sq, "QP_UPLOAD_CTX WQE",
               {Whole(2, info->buf_pa), {3, 0, 18, info->qp_id}, {3, 48, 4, info->qp_type},
                Flag(3, 61, info->raw_format != 0), Flag(3, 62, info->freeze_qp != 0)});
}

// A side is flushed once: a side asked for again takes no part, and a request
// that flushes neither side takes no WQE. The QP records a side only once its
// WQE is written, so a full ring leaves the request to be made again.
wulk_status_code wulk_sc_qp_flush_wqes(wulk_sc_qp* qp, wulk_qp_flush_info* info, UINT64 scratch,
                                       BOOLEAN post_sq) {
  // If both sides are asked for and the receive side was flushed before, only the send side is
  // left to do. Its bit alone goes into the header.
  const bool flush_rq = info->rq != 0 && qp->flush_rq == 0;
  const bool flush_sq = info->sq != 0 && qp->flush_sq == 0;
  if (!flush_rq && !flush_sq) {
    wulk_debug(CqpOf(qp)->dev, WULK_DEBUG_CQP, "%s: Additional flush request ignored\n", __func__);
    return WULK_SUCCESS;
  }
  const bool ae = info->generate_ae != 0;
  const bool codes = info->userflushcode != 0;
  // A code is sent only when it applies: the event fields need generate_ae, and each side's pair
  // of codes needs userflushcode and that side to be flushed now. All others are zero.
  const wulk_status_code status = Build(
      CqpOf(qp), scratch, kOpFlushWqes, "QP_FLUSH WQE",
      {{1, 0, 16, ae ? info->ae_code : 0u}, {1, 16, 4, ae ? info->ae_source : 0u},
       {2, 0, 16, codes && flush_rq ? info->rq_minor_code : 0u},
       {2, 16, 16, codes && flush_rq ? info->rq_major_code : 0u},
       {2, 32, 16, codes && flush_sq ? info->sq_minor_code : 0u},
       {2, 48, 16, codes && flush_sq ? info->sq_major_code : 0u}, QpId(qp), Flag(3, 59, ae),
       Flag(3, 60, codes), Flag(3, 61, flush_sq), Flag(3, 62, flush_rq)});
  if (status != WULK_SUCCESS) return status;
  // The marks are never cleared in this function, so a side stays flushed for the rest of this
  // record's use unless other code resets it.
  if (flush_rq) qp->flush_rq = TRUE;
  if (flush_sq) qp->flush_sq = TRUE;
  return post_sq ? wulk_sc_cqp_post_sq(CqpOf(qp)) : WULK_SUCCESS;
}

wulk_status_code wulk_sc_suspend_qp(wulk_sc_cqp* cqp, wulk_sc_qp* qp, UINT64 scratch) {
  // Suspend and resume have no post_sq argument and always ring the doorbell.
  return Issue(cqp, scratch, kOpSuspendQp, TRUE, "SUSPEND QP WQE", {QpId(qp)});
}

wulk_status_code wulk_sc_resume_qp(wulk_sc_cqp* cqp, wulk_sc_qp* qp, UINT64 scratch) {
  // Resuming also passes the queue-set handle, which the suspend command does not need.
  return Issue(cqp, scratch, kOpResumeQp, TRUE, "RESUME QP WQE",
               {{2, 0, 16, qp->qs_handle}, QpId(qp)});
}

// ---------------------------------------------------------------------------
// Completion-queue modify.

// The record takes the request's values first; the WQE then carries them.
wulk_status_code wulk_sc_cq_modify(wulk_sc_cq* cq, wulk_modify_cq_info* info, UINT64 scratch,
                                   BOOLEAN post_sq) {
  // An id above 7 bits would reach the header cut to another event queue.
  if ((info->ceq_valid || info->ceq_change) && info->ceq_id > kMaxCqCeqId)
    return WULK_ERR_INVALID_CEQ_ID;
  // Both refusals come before the first assignment, so a rejected request leaves the CQ record
  // unchanged.
  if (info->cq_resize && info->virtual_map && info->first_pm_pbl_idx >= PbleCount(cq->dev))
    return WULK_ERR_INVALID_PBLE_INDEX;
  // These two are taken from the request even when the queue is not being resized. A caller that
  // only moves the CQ to another event queue must therefore fill in the current address and list.
  cq->pbl_list = info->pbl_list;
  cq->cq_pa = info->cq_pa;
  // From here on each value comes from the request if its change flag is set and from the record
  // otherwise. That way the full field set can be sent every time without losing a setting the
  // caller did not mention.
  const UINT32 size = info->cq_resize ? info->cq_size : cq->cq_uk.cq_size;
  const BOOLEAN ceq_id_valid = info->ceq_change ? TRUE : cq->ceq_id_valid;
  // Asking for a change also makes the id valid. With no change and no valid id the record's id
  // becomes 0.
  const UINT32 ceq_id = info->ceq_change ? info->ceq_id : (ceq_id_valid ? cq->ceq_id : 0);
  const BOOLEAN virtual_map = info->cq_resize ? info->virtual_map : cq->virtual_map;
  // Without a mapping the chunk size is 0. A mapped CQ takes the new size when resizing and
  // otherwise keeps its own, so a plain threshold change does not disturb the mapping.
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
  // WriteCq reads the record, so the new values must have been stored before this call. Only the
  // threshold, the overflow check and the resize bit go in as arguments.
  return WriteCq(cq, scratch, kOpModifyCq, post_sq, "CQ_MODIFY WQE", info->shadow_read_threshold,
                 check_overflow, info->cq_resize != 0);
}

// ---------------------------------------------------------------------------
// Memory-registration commands.

namespace {

// The length has 46 bits. Longer values are cut without an error, so the caller has to keep within
// them.
constexpr WqeField Length(UINT64 total_len) { return {1, 0, 46, total_len}; }
constexpr WqeField ProtectionDomain(UINT16 pd_id) { return {1, 48, 15, pd_id}; }
// An STag index sits above the key's 8 bits.
constexpr WqeField StagIndex(UINT32 index) { return {2, 8, 24, index}; }
constexpr WqeField AccessRights(UINT32 rights) { return {3, 48, 5, rights}; }
// Remote read or write access (rights bit 2 or 3).
constexpr WqeField RemoteAccess(UINT32 rights) { return Flag(3, 53, (rights & 0xC) != 0); }
// Set for a memory region, clear for a memory window. The allocate and deallocate commands rely on
// it to tell the two apart.
constexpr WqeField MemoryRegion(bool mr) { return Flag(3, 43, mr); }

UINT64 Address(const void* va) { return reinterpret_cast<uintptr_t>(va); }

}  // namespace

wulk_status_code wulk_sc_alloc_stag(wulk_sc_dev* dev, wulk_allocate_stag_info* info,
                                    UINT64 scratch, BOOLEAN post_sq) {
  // The remote-access bit comes from the request's own flag here, while the two register commands
  // work it out from the access rights.
  return Issue(dev->cqp, scratch, kOpAllocStag, post_sq, "ALLOC_STAG WQE",
               {Length(info->total_len), ProtectionDomain(info->pd_id), StagIndex(info->stag_idx),
                {5, 0, 6, info->hmc_fcn_index}, MemoryRegion(true), {3, 44, 2, info->chunk_size},
                {3, 46, 1, info->page_size}, AccessRights(info->access_rights),
                Flag(3, 53, info->remote_access != 0), Flag(3, 60, info->use_hmc_fcn_index != 0),
                Flag(3, 61, info->use_pf_rid != 0)});
}

wulk_status_code wulk_sc_mw_alloc(wulk_sc_dev* dev, UINT64 scratch, UINT32 mw_stag_index,
                                  UINT16 pd_id, BOOLEAN post_sq) {
  // The same opcode as wulk_sc_alloc_stag with bit 43 clear. A window has no length or rights of
  // its own at this point, so those fields stay zero.
  return Issue(dev->cqp, scratch, kOpAllocStag, post_sq, "MW_ALLOC WQE",
               {ProtectionDomain(pd_id), StagIndex(mw_stag_index), MemoryRegion(false)});
}

// Memory described by PBLEs (a non-zero chunk size) names its first index,
// which must lie inside the cache's PBLE area; otherwise its bus address.
wulk_status_code wulk_sc_mr_reg_non_shared(wulk_sc_dev* dev, wulk_reg_ns_stag_info* info,
                                           UINT64 scratch, BOOLEAN post_sq) {
  const bool paged = info->chunk_size != 0;
  // With a count of 100, index 99 is the last one accepted. Without a host-memory cache the count
  // is 0 and all paged memory is refused.
  if (paged && info->first_pm_pbl_index >= PbleCount(dev)) return WULK_ERR_INVALID_PBLE_INDEX;
  const bool va_based = info->addr_type == WULK_ADDR_TYPE_VA_BASED;
  // Qword 0 holds the virtual address, or the offset of the first byte when the region is not
  // addressed by VA, and bit 59 says which. In the same way qwords 4 and 6 are alternatives,
  // chosen by the chunk size.
  return Issue(dev->cqp, scratch, kOpRegisterMr, post_sq, "MR_REG_NS WQE",
               {Whole(0, va_based ? Address(info->va) : info->fbo), Length(info->total_len),
                ProtectionDomain(info->pd_id), {2, 0, 8, info->stag_key},
                StagIndex(info->stag_idx), Whole(4, paged ? 0 : info->reg_addr_pa),
                {5, 0, 6, info->hmc_fcn_index}, Whole(6, paged ? info->first_pm_pbl_index : 0),
                MemoryRegion(true), {3, 44, 2, info->chunk_size}, {3, 46, 1, info->page_size},
                AccessRights(info->access_rights), RemoteAccess(info->access_rights),
                Flag(3, 59, va_based), Flag(3, 60, info->use_hmc_fcn_index != 0),
                Flag(3, 61, info->use_pf_rid != 0)});
}

wulk_status_code wulk_sc_mr_reg_shared(wulk_sc_dev* dev, wulk_register_shared_stag* info,
                                       UINT64 scratch, BOOLEAN post_sq) {
  const bool va_based = info->addr_type == WULK_ADDR_TYPE_VA_BASED;
  // The field width itself depends on the addressing: all 64 bits of a virtual address, or only
  // the low 12, the offset inside a 4096-byte page. Address 0x7F001234 then leaves 0x234.
  return Issue(dev->cqp, scratch, kOpRegisterSharedMr, post_sq, "MR_REG_SHARED WQE",
               {{0, 0, static_cast<UINT8>(va_based ? 64 : 12), Address(info->va)},
                ProtectionDomain(info->pd_id), {2, 0, 8, info->new_stag_key},
                StagIndex(info->new_stag_idx), {2, 32, 24, info->parent_stag_idx},
                MemoryRegion(true), AccessRights(info->access_rights),
                RemoteAccess(info->access_rights), Flag(3, 59, va_based)});
}

wulk_status_code wulk_sc_dealloc_stag(wulk_sc_dev* dev, wulk_dealloc_stag_info* info,
                                      UINT64 scratch, BOOLEAN post_sq) {
  // The mr flag must match how the STag was allocated, region or window.
  return Issue(dev->cqp, scratch, kOpDeallocStag, post_sq, "DEALLOC_STAG WQE",
               {ProtectionDomain(info->pd_id), StagIndex(info->stag_idx),
                MemoryRegion(info->mr != 0)});
}

wulk_status_code wulk_sc_query_stag(wulk_sc_dev* dev, UINT64 scratch, UINT32 stag_index,
                                    BOOLEAN post_sq) {
  return Issue(dev->cqp, scratch, kOpQueryStag, post_sq, "QUERY_STAG WQE",
               {StagIndex(stag_index)});
}

// ---------------------------------------------------------------------------
// Address tables and filters.

namespace {

// The limit matches the 12-bit index field, so an accepted index is never cut.
constexpr UINT32 kMaxArpIndex = 4095;
// The push-page index field holds 10 bits.
constexpr UINT32 kMaxPushPageIndex = 1023;

// Byte 0 of the address in bits 40-47 down to byte 5 in bits 0-7.
UINT64 MacAddress(const UINT8 (&mac)[6]) {
  UINT64 value = 0;
  // Shifting before adding puts the first byte highest: the bytes 02 00 00 00 00 01 give
  // 0x020000000001.
  for (const UINT8 byte : mac) value = value << 8 | byte;
  return value;
}

// An IPv6 address's four elements in two qwords (the high one holds
// elements 0 and 1, element 0 in its high half); IPv4 uses element 0 alone.
std::array<WqeField, 2> IpAddress(const UINT32 (&ip)[4], UINT8 high, UINT8 low, bool ipv4,
                                  bool present) {
  // The default fields have width 0. Put turns that into an empty mask, so they change nothing and
  // the caller need not leave them out.
  if (!present) return {};
  if (ipv4) return {{Whole(low, ip[0]), Whole(high, 0)}};
  // For IPv6, elements 1, 2, 3, 4 give 0x0000000100000002 in the high qword and 0x0000000300000004
  // in the low one.
  return {{Whole(high, UINT64{ip[0]} << 32 | ip[1]), Whole(low, UINT64{ip[2]} << 32 | ip[3])}};
}

wulk_status_code ManageArp(wulk_sc_cqp* cqp, UINT64 scratch, UINT16 arp_index, BOOLEAN post_sq,
                           const CHAR* label, WqeLayout layout) {
  if (arp_index > kMaxArpIndex) return WULK_ERR_INVALID_ARP_INDEX;
  // The index goes in as the shared part so that each caller's literal list can be passed through
  // unchanged. The array outlives the call that reads it.
  const std::array<WqeField, 1> index = {{{3, 0, 12, arp_index}}};
  return Issue(cqp, scratch, kOpManageArp, post_sq, label, layout, index);
}

}  // namespace

wulk_status_code wulk_sc_add_arp_cache_entry(wulk_sc_cqp* cqp,
                                             wulk_add_arp_cache_entry_info* info, UINT64 scratch,
                                             BOOLEAN post_sq) {
  // Bit 42 marks the entry as valid, and this is what makes the command an add.
  return ManageArp(cqp, scratch, info->arp_index, post_sq, "ARP_CACHE_ENTRY WQE",
                   {Whole(1, info->reach_max), Whole(2, MacAddress(info->mac_addr)),
                    Flag(3, 42, true), Flag(3, 43, info->permanent != 0)});
}

wulk_status_code wulk_sc_del_arp_cache_entry(wulk_sc_cqp* cqp, UINT64 scratch, UINT16 arp_index,
                                             BOOLEAN post_sq) {
  // An empty list means that only the index is sent. With neither the add nor the query bit the
  // command deletes.
  return ManageArp(cqp, scratch, arp_index, post_sq, "ARP_CACHE_DEL_ENTRY WQE", {});
}

wulk_status_code wulk_sc_query_arp_cache_entry(wulk_sc_cqp* cqp, UINT64 scratch,
                                               UINT16 arp_index, BOOLEAN post_sq) {
  return ManageArp(cqp, scratch, arp_index, post_sq, "QUERY_ARP_CACHE_ENTRY WQE",
                   {Flag(3, 44, true)});
}

wulk_status_code wulk_sc_alloc_local_mac_ipaddr_entry(wulk_sc_cqp* cqp, UINT64 scratch,
                                                      BOOLEAN post_sq) {
  // The command takes no input. The index the engine picks comes back with the completion, so the
  // caller must collect that before adding an address.
  return Issue(cqp, scratch, kOpAllocLocalMacEntry, post_sq, "ALLOCATE_LOCAL_MAC_IPADDR WQE", {});
}

wulk_status_code wulk_sc_add_local_mac_ipaddr_entry(wulk_sc_cqp* cqp,
                                                    wulk_local_mac_ipaddr_entry_info* info,
                                                    UINT64 scratch, BOOLEAN post_sq) {
  // The index comes from an earlier allocation and must fit 6 bits, as larger values are cut and
  // not refused.
  return Issue(cqp, scratch, kOpManageLocalMacTable, post_sq, "ADD_LOCAL_MAC_IPADDR WQE",
               {Whole(4, MacAddress(info->mac_addr)), {3, 0, 6, info->entry_idx}});
}

wulk_status_code wulk_sc_del_local_mac_ipaddr_entry(wulk_sc_cqp* cqp, UINT64 scratch,
                                                    UINT8 entry_idx, UINT8 ignore_ref_count,
                                                    BOOLEAN post_sq) {
  // Bit 62 turns the shared opcode into a delete, and bit 61 asks for it even while the entry is
  // still referenced.
  return Issue(cqp, scratch, kOpManageLocalMacTable, post_sq, "DEL_LOCAL_MAC_IPADDR WQE",
               {{3, 0, 6, entry_idx}, Flag(3, 61, ignore_ref_count != 0), Flag(3, 62, true)});
}

wulk_status_code wulk_sc_manage_apbvt_entry(wulk_sc_cqp* cqp, wulk_apbvt_info* info,
                                            UINT64 scratch, BOOLEAN post_sq) {
  // One command both adds and removes a port. Bit 62 set means add, which is the opposite sense to
  // the MAC table command above.
  return Issue(cqp, scratch, kOpManageApbvt, post_sq, "MANAGE_APBVT WQE",
               {Whole(2, info->port), Flag(3, 62, info->add != 0)});
}

// Source ports and addresses belong to established connections only.
wulk_status_code wulk_sc_manage_qhash_table_entry(wulk_sc_cqp* cqp, wulk_qhash_table_info* info,
                                                  UINT64 scratch, BOOLEAN post_sq) {
  const bool established = info->entry_type == WULK_QHASH_TYPE_TCP_ESTABLISHED;
  const bool ipv4 = info->ipv4_valid != 0;
  const bool vlan = info->vlan_valid != 0;
  std::array<WqeField, 4> addresses{};
  // The destination takes qwords 6 and 7, the source 4 and 5, and in each pair the higher number
  // holds the high half. For IPv4 the address goes into the lower qword alone.
  const std::array<WqeField, 2> dest = IpAddress(info->dest_ip, 7, 6, ipv4, true);
  // For any other entry type these are empty fields, so qwords 4 and 5 stay zero.
  const std::array<WqeField, 2> src = IpAddress(info->src_ip, 5, 4, ipv4, established);
  std::copy(dest.begin(), dest.end(), addresses.begin());
  std::copy(src.begin(), src.end(), addresses.begin() + dest.size());
  // The VLAN id and the source port are zeroed when they do not apply, so old contents of the
  // request cannot change the entry that is matched.
  return Issue(cqp, scratch, kOpManageQhash, post_sq, "MANAGE_QHASH WQE",
               {Whole(0, MacAddress(info->mac_addr)), {1, 0, 16, info->dest_port},
                {1, 16, 16, established ? info->src_port : 0u}, {1, 32, 18, info->qp_num},
                {2, 0, 10, cqp->dev->qs_handle}, {2, 32, 12, vlan ? info->vlan_id : 0u},
                {3, 42, 3, info->entry_type}, Flag(3, 59, vlan), Flag(3, 60, ipv4),
                {3, 61, 2, info->manage}},
               addresses);
}

wulk_status_code wulk_sc_manage_push_page(wulk_sc_cqp* cqp, wulk_cqp_manage_push_page_info* info,
                                          UINT64 scratch, BOOLEAN post_sq) {
  // Index 1024 would be cut to 0 in the 10-bit field and act on another page, so it is refused
  // first.
  if (info->push_idx > kMaxPushPageIndex) return WULK_ERR_INVALID_PUSH_PAGE_INDEX;
  // The same command allocates and frees a page, with bit 62 meaning free.
  return Issue(cqp, scratch, kOpManagePushPage, post_sq, "MANAGE_PUSH_PAGES WQE",
               {{2, 0, 16, info->qs_handle}, {3, 0, 10, info->push_idx},
                Flag(3, 62, info->free_page != 0)});
}

// ---------------------------------------------------------------------------
// Host-memory-cache and function commands.

namespace {

// The three limits count polls of 10 microseconds, so they allow about 1 second, 10 milliseconds
// and 10 seconds. They apply to the register wait only; a wait on the CCQ uses its own limit.
constexpr UINT32 kFpmPolls = 100000;
constexpr UINT32 kStaticPagesPolls = 1000;
constexpr UINT32 kResourceProfilePolls = 1000000;
// Lies within the 7-bit field of the function-table command.
constexpr UINT8 kMaxPmFunctionIndex = 126;

// An FPM query or commit: wait type 1 polls the registers, 2 waits on the
// CCQ, any other waits for nothing.
wulk_status_code FpmCommand(wulk_sc_cqp* cqp, UINT64 scratch, UINT8 hmc_fn_id,
                            const dalv_dma_mem* buffer, BOOLEAN post_sq, UINT8 wait_type,
                            UINT8 opcode, const CHAR* label) {
  const wulk_status_code status =
      Build(cqp, scratch, opcode, label, {{2, 0, 8, hmc_fn_id}, Whole(4, buffer->pa)});
  if (status != WULK_SUCCESS) return status;
  // The dispatcher passes 0 here and so does not wait. Types 1 and 2 suit a caller that needs the
  // values at once and holds no spinlock.
  const CqpWait wait = wait_type == 1   ? CqpWait::Registers
                       : wait_type == 2 ? CqpWait::Ccq
                                        : CqpWait::None;
  // Only the buffer's bus address went into the command, so the memory must stay in place until
  // the completion, which with no wait comes after this function has returned.
  return Await(cqp, post_sq, wait, kFpmPolls, opcode);
}

}  // namespace

wulk_status_code wulk_sc_query_fpm_values(wulk_sc_cqp* cqp, UINT64 scratch, UINT8 hmc_fn_id,
                                          dalv_dma_mem* query_fpm_mem, BOOLEAN post_sq,
                                          UINT8 wait_type) {
  return FpmCommand(cqp, scratch, hmc_fn_id, query_fpm_mem, post_sq, wait_type,
                    kOpQueryFpmValues, "QUERY_FPM WQE");
}

wulk_status_code wulk_sc_commit_fpm_values(wulk_sc_cqp* cqp, UINT64 scratch, UINT8 hmc_fn_id,
                                           dalv_dma_mem* commit_fpm_mem, BOOLEAN post_sq,
                                           UINT8 wait_type) {
  return FpmCommand(cqp, scratch, hmc_fn_id, commit_fpm_mem, post_sq, wait_type,
                    kOpCommitFpmValues, "COMMIT_FPM WQE");
}

wulk_status_code wulk_sc_STATIC_hmc_pages_allocated(wulk_sc_cqp* cqp, UINT64 scratch,
                                                    UINT8 hmc_fn_id, BOOLEAN post_sq,
                                                    BOOLEAN poll_registers) {
  const wulk_status_code status = Build(cqp, scratch, kOpStaticHmcPages,
                                        "SHMC_PAGES_ALLOCATED WQE", {{2, 0, 6, hmc_fn_id}});
  if (status != WULK_SUCCESS) return status;
  // There is no choice without a wait here: once posted, the command is followed through one
  // channel or the other. The register wait is the one that works before the CCQ exists.
  return Await(cqp, post_sq, poll_registers ? CqpWait::Registers : CqpWait::Ccq,
               kStaticPagesPolls, kOpStaticHmcPages);
}

wulk_status_code wulk_sc_set_hmc_resource_profile(wulk_sc_cqp* cqp, UINT64 scratch,
                                                  UINT8 hmc_profile_type, UINT8 vf_num,
                                                  BOOLEAN post_sq, BOOLEAN poll_registers) {
  const wulk_status_code status =
      Build(cqp, scratch, kOpSetHmcResourceProfile, "SET_HMC_RESOURCE_PROFILE WQE",
            {{2, 0, 3, hmc_profile_type}, {2, 32, 6, vf_num}});
  if (status != WULK_SUCCESS) return status;
  // Gets the longest register limit of the commands here, about 10 seconds.
  return Await(cqp, post_sq, poll_registers ? CqpWait::Registers : CqpWait::Ccq,
               kResourceProfilePolls, kOpSetHmcResourceProfile);
}

wulk_status_code wulk_sc_manage_hmc_pm_func_table(wulk_sc_cqp* cqp, UINT64 scratch,
                                                  UINT8 vf_index, BOOLEAN free_pm_fcn,
                                                  BOOLEAN post_sq) {
  // The field holds 7 bits, so a larger index would be cut to another function's number. The
  // dispatcher makes the same test earlier, on the wider value.
  if (vf_index > kMaxPmFunctionIndex) return WULK_ERR_INVALID_VF_ID;
  return Issue(cqp, scratch, kOpManageHmcPmFuncTable, post_sq, "MANAGE_HMC_PM_FUNC_TABLE WQE",
               {{3, 0, 7, vf_index}, Flag(3, 62, free_pm_fcn != 0)});
}

wulk_status_code wulk_sc_cqp_nop(wulk_sc_cqp* cqp, UINT64 scratch, BOOLEAN post_sq) {
  // Does nothing but use a slot and produce a completion, which is enough to check that the queue
  // is alive.
  return Issue(cqp, scratch, kOpNop, post_sq, "NOP WQE", {});
}

// Three entries go in the WQE itself (the first command in qword 0, the
// next two with bit 63 in qwords 4 and 6, each followed by its data); the
// rest go to the CQP's SD buffer, whose bus address qword 2 carries with the
// function in its low 6 bits.
wulk_status_code cqp_sds_wqe_fill(wulk_sc_cqp* cqp, wulk_update_sds_info* info,
                                       UINT64 scratch) {
  constexpr UINT32 kInWqe = 3;
  // An entry is written to the buffer as two qwords, 16 bytes, so the 128-byte buffer has room for
  // 8 of them.
  const UINT32 buffered_max = static_cast<UINT32>(cqp->sdbuf.size / sizeof(update_sd_entry));
  if (info->cnt > kInWqe + buffered_max || info->cnt > std::size(info->entry))
    return WULK_ERR_INVALID_SIZE;
  // With 5 entries, 0 to 2 go into the WQE and 3 and 4 into the buffer, at qwords 0-1 and 2-3. The
  // explicit test keeps the unsigned subtraction from wrapping for small counts.
  const UINT32 buffered = info->cnt > kInWqe ? info->cnt - kInWqe : 0;
  // There is one buffer for each CQP, so a second update with more than three entries must not be
  // prepared before the first has completed.
  for (UINT32 index = 0; index < buffered; ++index) {
    wulk_set_qword(cqp->sdbuf.va, 2 * index, info->entry[kInWqe + index].cmd);
    wulk_set_qword(cqp->sdbuf.va, 2 * index + 1, info->entry[kInWqe + index].data);
  }
  // Slots past the count give zero fields without the bit-63 mark, so the WQE always has the same
  // shape. The index test comes before any access to the entry array.
  const auto entry = [info](UINT32 index, UINT8 qword, bool marked) {
    const bool used = index < info->cnt;
    return std::array<WqeField, 3>{{{qword, 0, 32, used ? info->entry[index].cmd : 0},
                                    Flag(qword, 63, used && marked),
                                    Whole(qword + 1, used ? info->entry[index].data : 0)}};
  };
  std::array<WqeField, 9> entries{};
  for (UINT32 index = 0; index < kInWqe; ++index) {
    // Indexes 0, 1 and 2 map to qwords 0, 4 and 6. The step leaves out qword 2, which holds the
    // buffer address, and qword 3, the header.
    const std::array<WqeField, 3> fields =
        entry(index, static_cast<UINT8>(index == 0 ? 0 : 2 + 2 * index), index != 0);
    std::copy(fields.begin(), fields.end(), entries.begin() + 3 * index);
  }
  // The two fields for qword 2 are ORed together, which works because the buffer's alignment keeps
  // the low address bits clear. The header's low 4 bits tell the engine how many entries to fetch
  // from the buffer. Nothing is posted here; the caller rings the doorbell.
  return Build(cqp, scratch, kOpUpdatePeSds, "UPDATE_PE_SDS WQE",
               {Whole(2, buffered != 0 ? cqp->sdbuf.pa : 0), {2, 0, 6, info->hmc_fn_id},
                {3, 0, 4, buffered}},
               entries);
}

// ---------------------------------------------------------------------------
// The command dispatcher.

namespace {

// Bounds the table and the check in wulk_exec_cqp_cmd, so both change together when a command is
// added.
constexpr UINT8 kCqpCommands = 31;
// The FPM wait type that waits for nothing.
constexpr UINT8 kFpmNoWait = 0;

using CqpCommand = wulk_status_code (*)(wulk_sc_dev* dev, cqp_commands_info* cmd);
// Row position is what selects a command, and the stored number only lets the compiler confirm
// that position.
struct CqpCommandRow {
  UINT8 number;
  CqpCommand run;
};

// Commands 29 and 30: the FPM query or commit, posted without a wait.
wulk_status_code PostFpm(const cqp_fpm_values_info& in,
                         decltype(wulk_cqp_misc_ops::query_fpm_values) operation) {
  // FpmCommand reads just the bus address from this descriptor and does so before returning, so a
  // local copy with a size of 0 is enough.
  dalv_dma_mem buffer = {in.fpm_values_va, in.fpm_values_pa, 0};
  return operation(in.cqp, in.scratch, in.hmc_fn_id, &buffer, TRUE, kFpmNoWait);
}

// Commands 1-23 pass the record's post_sq; the SD update (24) and 25-30
// always post. The HMC
// function of command 25 is refused past the table's last VF before it is
// cut to the builder's 8 bits.
constexpr std::array<CqpCommandRow, kCqpCommands> kCqpCommandTable = {{
    {0, [](wulk_sc_dev*, cqp_commands_info*) { return WULK_NOT_SUPPORTED; }},
    {1,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       // The handlers go through the device's operation tables, filled in by wulk_device_init, so
       // no command can run before that has succeeded.
       auto& in = cmd->in.del_local_mac_ipaddr_entry;
       return dev->cqp_misc_ops->del_local_mac_ipaddr_entry(
           in.cqp, in.scratch, in.entry_idx, in.ignore_ref_count, cmd->post_sq);
     }},
    {2,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.ceq_destroy;
       return dev->ceq_ops->ceq_destroy(in.ceq, in.scratch, cmd->post_sq);
     }},
    {3,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.aeq_destroy;
       return dev->aeq_ops->aeq_destroy(in.aeq, in.scratch, cmd->post_sq);
     }},
    {4,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.del_arp_cache_entry;
       return dev->cqp_misc_ops->del_arp_cache_entry(in.cqp, in.scratch, in.arp_index,
                                                     cmd->post_sq);
     }},
    {5,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.manage_apbvt_entry;
       return dev->cqp_misc_ops->manage_apbvt_entry(in.cqp, &in.info, in.scratch, cmd->post_sq);
     }},
    {6,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.ceq_create;
       return dev->ceq_ops->ceq_create(in.ceq, in.scratch, cmd->post_sq);
     }},
    {7,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.aeq_create;
       return dev->aeq_ops->aeq_create(in.aeq, in.scratch, cmd->post_sq);
     }},
    {8,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.alloc_local_mac_ipaddr_entry;
       return dev->cqp_misc_ops->alloc_local_mac_ipaddr_table_entry(in.cqp, in.scratch,
                                                                    cmd->post_sq);
     }},
    {9,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.add_local_mac_ipaddr_entry;
       return dev->cqp_misc_ops->add_local_mac_ipaddr_entry(in.cqp, &in.info, in.scratch,
                                                            cmd->post_sq);
     }},
    {10,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.manage_qhash_table_entry;
       return dev->cqp_misc_ops->manage_qhash_table_entry(in.cqp, &in.info, in.scratch,
                                                          cmd->post_sq);
     }},
    {11,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.qp_modify;
       // Whether the command reaches the engine now is the record's choice. With post_sq clear it
       // is only built, and a later doorbell submits it.
       return dev->iw_priv_qp_ops->qp_modify(in.qp, &in.info, in.scratch, cmd->post_sq);
     }},
    {12,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.qp_upload_context;
       return dev->iw_priv_qp_ops->qp_upload_context(in.dev, &in.info, in.scratch,
                                                     cmd->post_sq);
     }},
    {13,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.cq_create;
       return dev->iw_priv_cq_ops->cq_create(in.cq, in.scratch, in.check_overflow,
                                             cmd->post_sq);
     }},
    {14,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.cq_destroy;
       return dev->iw_priv_cq_ops->cq_destroy(in.cq, in.scratch, cmd->post_sq);
     }},
    {15,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.qp_create;
       return dev->iw_priv_qp_ops->qp_create(in.qp, &in.info, in.scratch, cmd->post_sq);
     }},
    {16,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.qp_destroy;
       return dev->iw_priv_qp_ops->qp_destroy(in.qp, in.scratch, in.remove_hash_idx,
                                              in.ignore_mw_bnd, cmd->post_sq);
     }},
    {17,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.alloc_stag;
       return dev->mr_ops->alloc_stag(in.dev, &in.info, in.scratch, cmd->post_sq);
     }},
    {18,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.mr_reg_non_shared;
       return dev->mr_ops->mr_reg_non_shared(in.dev, &in.info, in.scratch, cmd->post_sq);
     }},
    {19,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.dealloc_stag;
       return dev->mr_ops->dealloc_stag(in.dev, &in.info, in.scratch, cmd->post_sq);
     }},
    {20,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.mw_alloc;
       return dev->mr_ops->mw_alloc(in.dev, in.scratch, in.mw_stag_index, in.pd_id,
                                    cmd->post_sq);
     }},
    {21,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.qp_flush_wqes;
       return dev->iw_priv_qp_ops->qp_flush_wqes(in.qp, &in.info, in.scratch, cmd->post_sq);
     }},
    {22,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.add_arp_cache_entry;
       return dev->cqp_misc_ops->add_arp_cache_entry(in.cqp, &in.info, in.scratch,
                                                     cmd->post_sq);
     }},
    {23,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.manage_push_page;
       return dev->cqp_misc_ops->manage_push_page(in.cqp, &in.info, in.scratch, cmd->post_sq);
     }},
    {24,
     [](wulk_sc_dev*, cqp_commands_info* cmd) {
       // The SD update has no post_sq to pass on: the function called decides how it is submitted,
       // using the device named in the record.
       auto& in = cmd->in.update_pe_sds;
       return wulk_update_pe_sds(in.dev, &in.info, in.scratch);
     }},
    {25,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.manage_hmc_pm;
       // Compares the full-width id. wulk_sc_manage_hmc_pm_func_table tests again, but by then 256
       // would already have become 0 and passed.
       if (in.info.vf_id > kMaxPmFunctionIndex) return WULK_ERR_INVALID_VF_ID;
       return dev->cqp_misc_ops->manage_hmc_pm_func_table(
           in.dev->cqp, in.scratch, static_cast<UINT8>(in.info.vf_id), in.info.free_fcn, TRUE);
     }},
    {26,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.suspend_resume;
       return dev->cqp_misc_ops->update_suspend_qp(in.cqp, in.qp, in.scratch);
     }},
    {27,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.suspend_resume;
       return dev->cqp_misc_ops->update_resume_qp(in.cqp, in.qp, in.scratch);
     }},
    {28,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       auto& in = cmd->in.manage_vf_pble_bp;
       // Served by the VF table, which wulk_device_init attaches for physical and virtual
       // functions alike.
       return dev->iw_vf_cqp_ops->manage_vf_pble_bp(in.cqp, &in.info, in.scratch, TRUE);
     }},
    {29,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       return PostFpm(cmd->in.query_fpm_values, dev->cqp_misc_ops->query_fpm_values);
     }},
    {30,
     [](wulk_sc_dev* dev, cqp_commands_info* cmd) {
       return PostFpm(cmd->in.commit_fpm_values, dev->cqp_misc_ops->commit_fpm_values);
     }},
}};

constexpr bool NumberedInOrder() {
  for (UINT8 index = 0; index < kCqpCommands; ++index)
    if (kCqpCommandTable[index].number != index) return false;
  return true;
}
// With this check in place a lookup needs no search and no run-time comparison of numbers.
static_assert(NumberedInOrder());

cqp_commands_info* CommandOf(dalv_list_item* entry) {
  // A valid result needs an entry that was queued by wulk_process_cqp_cmd and a record whose list
  // link is its first member.
  return reinterpret_cast<cqp_commands_info*>(entry);
}

}  // namespace

wulk_status_code wulk_exec_cqp_cmd(wulk_sc_dev* dev, cqp_commands_info* cmd) {
  // Must stay ahead of the counter, which is indexed by the same number. Command 0 passes this
  // test and is then refused by its own row.
  if (cmd->cqp_cmd >= kCqpCommands) return WULK_NOT_SUPPORTED;
  ++dev->cqp_cmd_stats[cmd->cqp_cmd];
  return kCqpCommandTable[cmd->cqp_cmd].run(dev, cmd);
}

// A full ring or a command already waiting puts this one behind the others.
wulk_status_code wulk_process_cqp_cmd(wulk_sc_dev* dev, cqp_commands_info* cmd) {
  // Holding the lock through the run also protects the builders, since taking a slot changes the
  // head, the polarity and the scratch array without a lock of their own.
  dalv_acquire_spinlock_jx(&dev->cqp_lock);
  wulk_status_code status = WULK_SUCCESS;
  // Either condition is enough to queue. A ring of 4 slots counts as full with 3 commands
  // outstanding, and the fourth then waits in the list.
  if (wulk_ring_full(dev->cqp) || !wulk_list_is_empty(&dev->cqp_cmd_head))
    wulk_list_add_tail(&dev->cqp_cmd_head, &cmd->cqp_cmd_entry);
  else
    status = wulk_exec_cqp_cmd(dev, cmd);
  dalv_release_spinlock_jx(&dev->cqp_lock);
  return status;
}

// Runs waiting commands in order while the ring has room; a failing one is
// off the list and ends the drain.
wulk_status_code wulk_process_bh(wulk_sc_dev* dev) {
  dalv_acquire_spinlock_jx(&dev->cqp_lock);
  wulk_status_code status = WULK_SUCCESS;
  // The ring test is repeated for each command, because every WQE taken may have used up the last
  // slot. Completions are what free slots, so this is to be called after the CCQ has been read;
  // without a later call, queued commands stay where they are.
  while (status == WULK_SUCCESS && !wulk_list_is_empty(&dev->cqp_cmd_head) &&
         !wulk_ring_full(dev->cqp))
    status = wulk_exec_cqp_cmd(dev, CommandOf(wulk_remove_head(&dev->cqp_cmd_head)));
  dalv_release_spinlock_jx(&dev->cqp_lock);
  return status;
}

// ---------------------------------------------------------------------------
// Statistics.

wulk_status_code wulk_device_init_pestat(wulk_dev_pestat* devstat) {
  devstat->signature = WULK_DEV_SIGNATURE;
  // The table is copied into the record, so the hooks can be called as soon as this returns, as
  // wulk_device_init does.
  devstat->ops = iw_device_pestat_ops;
  return WULK_SUCCESS;
}

namespace {

// A counter as the engine holds it now, read from the mapped registers.
UINT64 ReadCounter(const wulk_hw* hw, UINT32 offset, UINT32 bytes) {
  // Zeroed first, so a 4-byte read leaves the upper half 0.
  UINT64 value = 0;
  // The offset is rounded down to a multiple of the size, which must be a power of two: 0x1007
  // with 8 bytes reads at 0x1000.
  HwxKtoUMemcpy(&value, hw->hw_addr + (offset & ~(bytes - 1)), bytes);
  return value;
}

// The total grows by what the counter moved; a counter read lower than
// before wrapped or was reset, and everything it shows is new.
UINT64 Update(UINT64 fresh, UINT64& last, UINT64& total) {
  // With a last reading of 100, a fresh 150 adds 50, while a fresh 20 adds 20. What was counted
  // between the last reading and the wrap is not seen.
  total += fresh < last ? fresh : fresh - last;
  last = fresh;
  return total;
}

}  // namespace

// Works out where this function's counters lie and takes a first reading. The totals themselves
// are not cleared here, so the record should come in zeroed.
void wulk_hw_stat_init(wulk_dev_pestat* devstat, UINT8 index, wulk_hw* hw, BOOLEAN is_pf) {
  devstat->hw = hw;
  const UINT32 shift = is_pf ? 0 : WULK_VF_STAT_SHIFT;
  wulk_dev_hw_stat_offsets& offsets = devstat->hw_stat_offsets;
  // Each counter is an array with one element for each function, 4 bytes apart here and 8 in the
  // loop below. Function 3 thus reads 12 or 24 bytes past the base. A VF adds a fixed shift on
  // top.
  for (UINT32 counter = 0; counter < WULK_HW_STAT_INDEX_MAX_32; ++counter)
    offsets.stat_offset_32[counter] = WULK_HW_STAT_OFFSETS_32[counter] + 4 * index + shift;
  for (UINT32 counter = 0; counter < WULK_HW_STAT_INDEX_MAX_64; ++counter)
    offsets.stat_offset_64[counter] = WULK_HW_STAT_OFFSETS_64[counter] + 8 * index + shift;
  // The starting values must be in place before the first update, or everything counted before
  // initialisation would be added to the totals.
  wulk_dev_hw_stats& last = devstat->last_read_hw_stats;
  for (UINT32 counter = 0; counter < WULK_HW_STAT_INDEX_MAX_64; ++counter)
    last.stat_value_64[counter] = ReadCounter(hw, offsets.stat_offset_64[counter], 8);
  for (UINT32 counter = 0; counter < WULK_HW_STAT_INDEX_MAX_32; ++counter)
    last.stat_value_32[counter] = ReadCounter(hw, offsets.stat_offset_32[counter], 4);
}

// Returns the running total, not the raw register. The last value and the total are updated
// without a lock, so callers have to keep reads of one record from overlapping.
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

// Each read also advances the stored totals, so this changes the record as well as filling the
// caller's copy.
void wulk_hw_stat_read_all(wulk_dev_pestat* devstat, wulk_dev_hw_stats* stats) {
  for (UINT32 index = 0; index < WULK_HW_STAT_INDEX_MAX_32; ++index)
    wulk_hw_stat_read_32(devstat, static_cast<wulk_hw_stat_index_32b>(index),
                         &stats->stat_value_32[index]);
  for (UINT32 index = 0; index < WULK_HW_STAT_INDEX_MAX_64; ++index)
    wulk_hw_stat_read_64(devstat, static_cast<wulk_hw_stat_index_64b>(index),
                         &stats->stat_value_64[index]);
}

void wulk_hw_stat_refresh_all(wulk_dev_pestat* devstat) {
  // The copy is thrown away, since the point is to bring the totals up to date. Called often
  // enough that no counter wraps twice between two calls, it keeps them growing correctly even
  // when nobody reads them.
  wulk_dev_hw_stats ignored{};
  wulk_hw_stat_read_all(devstat, &ignored);
}
