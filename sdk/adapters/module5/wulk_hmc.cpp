// The RDMA host-memory cache: sizing from the firmware's FPM query and
// commit, the segment and page descriptors that back the FPM space, and
// object creation and deletion.
#include "module5/wulk_hmc.h"

#include <algorithm>
#include <bit>

#include "module5/dalv_osdep.h"
#include "module5/dalv_regs.h"
#include "module5/wulk_ctrl.h"
#include "module5/wulk_osdep.h"
#include "module5/wulk_vchnl_vf.h"

namespace {

// Room for 16 qwords; the query parser reads up to qword 15, the last of them.
constexpr UINT32 kFpmBufferBytes = 128;
// Functions from here up to kLastFunction are treated as VFs, lower ones as PFs.
constexpr UINT32 kFirstVfFunction = 16;
constexpr UINT32 kLastFunction = 46;
// How an FPM query or commit is waited for: on the tail register, or on
// the control CQ.
constexpr UINT8 kWaitRegisters = 1;
constexpr UINT8 kWaitCcq = 2;
// SDs the sizing keeps free beyond the objects' bytes.
constexpr UINT64 kSparedSds = 11;
// Starting points for the sizing loop, which lowers them step by step until the cache fits the SDs
// on offer.
constexpr UINT32 kFirstMrCount = 512;
constexpr UINT32 kFirstPbleCount = 0x80000;
// Every segment-descriptor command names its SD with these bits.
constexpr UINT64 kSdCommandBits = 0x80008000;
// The paged and direct forms differ in bit 1 alone. The valid bit is added separately, because a
// command that clears an SD carries the type without it.
constexpr UINT64 kSdDataPaged = 0x800;
constexpr UINT64 kSdDataDirect = 0x802;
constexpr UINT64 kSdDataValid = 0x1;
constexpr UINT64 kPdValid = 0x1;
// A request is sent as soon as it holds this many SDs, so the entry array of wulk_update_sds_info
// must have at least this many places.
constexpr UINT32 kSdsPerRequest = 11;
// The most SDs one creation or deletion may span, since each of them may need a place in
// sd_indexes.
constexpr UINT32 kSdIndexesCapacity = 4096;

// Takes width bits starting at bit first: Bits(0x0000000500000200, 32, 6) is 5. Width 64 is
// handled apart because shifting a 64-bit one by 64 is undefined.
UINT64 Bits(UINT64 value, unsigned first, unsigned width) {
  return value >> first & (width >= 64 ? ~UINT64{0} : (UINT64{1} << width) - 1);
}

// Where the query answer puts each kind's maximum count (bits 0 up) and
// log2 of its size (bits 32-37): the APBVT kind has no qword.
struct QueryRow {
  wulk_hmc_rsrc_type kind;
  UINT8 qword;
  UINT8 count_width;
};
// Qwords 8 and 10 carry the block sizes in their upper halves, so the sizes decoded from them for
// the XFFL and Q1FL kinds mean nothing until kFixedSizes replaces them.
constexpr QueryRow kQueryRows[] = {
    {WULK_HMC_IW_QP, 1, 19},    {WULK_HMC_IW_CQ, 2, 18},     {WULK_HMC_IW_SRQ, 3, 32},
    {WULK_HMC_IW_HTE, 4, 32},   {WULK_HMC_IW_ARP, 5, 32},    {WULK_HMC_IW_MR, 6, 32},
    {WULK_HMC_IW_XF, 7, 32},    {WULK_HMC_IW_XFFL, 8, 32},   {WULK_HMC_IW_Q1, 9, 32},
    {WULK_HMC_IW_Q1FL, 10, 32}, {WULK_HMC_IW_TIMER, 11, 32}, {WULK_HMC_IW_FSIMC, 12, 32},
    {WULK_HMC_IW_FSIAV, 13, 32}, {WULK_HMC_IW_PBLE, 14, 32}};

// Sizes the cache's own rules fix, whatever the query said.
struct FixedSize {
  wulk_hmc_rsrc_type kind;
  UINT64 size;
};
// Applied after the query is parsed and before any count is multiplied by a size. The APBVT kind
// has no query row, so this is where its size comes from.
constexpr FixedSize kFixedSizes[] = {{WULK_HMC_IW_XFFL, 4},
                                     {WULK_HMC_IW_Q1FL, 4},
                                     {WULK_HMC_IW_PBLE, 8},
                                     {WULK_HMC_IW_APBVT_ENTRY, 8192}};

// Describes memory that belongs to someone else; the result is passed along for a command and must
// not be freed.
dalv_dma_mem Buffer(UINT64* va, UINT64 pa) {
  dalv_dma_mem mem{};
  mem.va = va;
  mem.pa = pa;
  mem.size = kFpmBufferBytes;
  return mem;
}

// A function initialised again gets a new SD array in place of the one it
// held, which goes.
wulk_status_code AllocateSdArray(wulk_sc_dev* dev, wulk_hmc_info* hmc_info, UINT32 entries) {
  // The pointer is cleared along with the memory, so that if the allocation below fails, SdEntries
  // reports no entries and does not lead callers into freed memory.
  if (hmc_info->sd_table.addr.va != nullptr) {
    wulk_free_virt_mem(dev->hw, &hmc_info->sd_table.addr);
    hmc_info->sd_table.sd_entry = nullptr;
  }
  if (wulk_allocate_virt_mem(dev->hw, &hmc_info->sd_table.addr,
                             entries * static_cast<UINT32>(sizeof(wulk_hmc_sd_entry))) !=
      DALV_SUCCESS)
    return WULK_ERR_NO_MEMORY;
  hmc_info->sd_table.sd_entry = static_cast<wulk_hmc_sd_entry*>(hmc_info->sd_table.addr.va);
  return WULK_SUCCESS;
}

// The bytes the object table needs, traced kind by kind with the running
// sum (the committed table's trace has its own text).
UINT64 BytesNeeded(wulk_sc_dev* dev, const wulk_hmc_obj_info* objs, bool committed) {
  // The size is 64 bits wide, so the product is too: 0x80000 PBLEs of 8 bytes add 4194304.
  UINT64 bytes = 0;
  for (UINT32 kind = 0; kind < WULK_HMC_IW_MAX; ++kind) {
    bytes += objs[kind].cnt * objs[kind].size;
    // The function name is written out because __func__ would give the helper's name and not that
    // of the sizing.
    wulk_debug(dev, WULK_DEBUG_HMC,
               committed ? "%s i[%04d] bytes_needed[x%08llX] cnt[x%04X] size[x%08llX]\n"
                         : "%s: i[%04d] bytes_needed[x%08llX] cnt[x%04X] size[x%08llX]\n",
               "wulk_config_fpm_values", kind, static_cast<unsigned long long>(bytes),
               objs[kind].cnt, static_cast<unsigned long long>(objs[kind].size));
  }
  return bytes;
}

// The values the sizing wants; every count follows from them.
struct Wanted {
  // Stays fixed throughout the sizing loop; the MR and PBLE counts are what shrink.
  UINT32 qps;
  UINT32 mrs;
  UINT32 pbles;
};

// Gives 128 for 100 as well as for 128, and 1 for 0. The QP count passed in comes from a 19-bit
// field, so the result always fits.
UINT32 PowerOfTwoAtLeast(UINT32 value) { return value <= 1 ? 1 : std::bit_ceil(value); }

// Each kind's count for the wanted values, in kind order (the free-list
// kinds read the count their list kind got just before).
using CountRule = UINT32 (*)(wulk_sc_dev* dev, const Wanted& wanted, const wulk_hmc_obj_info* objs);
// Indexed by kind, so the rules must stand in the order of the kind enumeration and number
// WULK_HMC_IW_MAX. The two free-list rules rely on this order too, since they read the count their
// list kind received earlier in the same pass.
constexpr CountRule kCountRules[WULK_HMC_IW_MAX] = {
    [](wulk_sc_dev*, const Wanted& w, const wulk_hmc_obj_info*) { return w.qps; },
    [](wulk_sc_dev*, const Wanted& w, const wulk_hmc_obj_info* objs) {
      // Two CQs per QP, capped by the count already in the table. The sizing loads the maximum
      // there beforehand; since the QP count does not change between passes, later passes give the
      // same answer.
      return std::min(objs[WULK_HMC_IW_CQ].cnt, 2 * w.qps);
    },
    [](wulk_sc_dev*, const Wanted&, const wulk_hmc_obj_info*) { return UINT32{0}; },
    [](wulk_sc_dev* dev, const Wanted& w, const wulk_hmc_obj_info*) {
      // The hash table is sized from the rounded QP count, while the trace also shows the
      // unrounded product. With 100 QPs and a multiplier of 2 the count is 256 and the trace shows
      // 200 in hexadecimal as the actual need.
      const UINT32 rounded = PowerOfTwoAtLeast(w.qps);
      wulk_debug(dev, WULK_DEBUG_HMC, "%s: zqmarker  powerof2round[x%04X] hteactual[x%04X]\n",
                 "wulk_config_fpm_values", rounded, w.qps * dev->hmc_fpm_misc.ht_multiplier);
      return rounded * dev->hmc_fpm_misc.ht_multiplier;
    },
    [](wulk_sc_dev*, const Wanted&, const wulk_hmc_obj_info* objs) {
      return objs[WULK_HMC_IW_ARP].max_cnt;
    },
    [](wulk_sc_dev*, const Wanted&, const wulk_hmc_obj_info*) { return UINT32{1}; },
    [](wulk_sc_dev*, const Wanted& w, const wulk_hmc_obj_info*) { return w.mrs; },
    [](wulk_sc_dev*, const Wanted& w, const wulk_hmc_obj_info*) { return 2 * w.qps; },
    [](wulk_sc_dev* dev, const Wanted&, const wulk_hmc_obj_info* objs) {
      // One free-list entry per whole block: 2048 XF objects in blocks of 64 need 32. The caller
      // has ruled out a block size of 0.
      return objs[WULK_HMC_IW_XF].cnt / dev->hmc_fpm_misc.xf_block_size;
    },
    [](wulk_sc_dev*, const Wanted& w, const wulk_hmc_obj_info*) { return 32 * w.qps; },
    [](wulk_sc_dev* dev, const Wanted&, const wulk_hmc_obj_info* objs) {
      // As for the XF free list, but from the Q1 count, which the rule before set to 32 per QP.
      return objs[WULK_HMC_IW_Q1].cnt / dev->hmc_fpm_misc.q1_block_size;
    },
    [](wulk_sc_dev* dev, const Wanted& w, const wulk_hmc_obj_info*) {
      // One helping of buckets to begin with and another at each full 512 QPs: 511 QPs get one,
      // 512 get two.
      return dev->hmc_fpm_misc.timer_bucket * (w.qps / 512 + 1);
    },
    [](wulk_sc_dev*, const Wanted&, const wulk_hmc_obj_info*) { return UINT32{0}; },
    [](wulk_sc_dev*, const Wanted&, const wulk_hmc_obj_info*) { return UINT32{0}; },
    [](wulk_sc_dev*, const Wanted& w, const wulk_hmc_obj_info*) { return w.pbles; },
};

// The wanted count less step, when it is above step; else unchanged.
UINT32 Shrunk(UINT32 wanted, UINT64 step) {
  // A count never reaches 0 this way. Starting at 512 with a step of 160 it goes 352, 192, 32 and
  // then stays at 32.
  return wanted > step ? static_cast<UINT32>(wanted - step) : wanted;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sizing.

wulk_status_code wulk_sc_parse_fpm_query_buf(UINT64* buf, wulk_hmc_info* hmc_info,
                                             wulk_hmc_fpm_misc* hmc_fpm_misc) {
  // The first qword holds the function's first SD in bits 0-13 and the number of SDs it may use in
  // bits 32-45.
  const UINT64 first = wulk_get_qword(buf, 0);
  hmc_info->first_sd_index = static_cast<UINT16>(Bits(first, 0, 14));
  hmc_fpm_misc->max_sds = static_cast<UINT32>(Bits(first, 32, 14));
  // A limit on SD indexes, not a number of SDs: first index 10 with 100 SDs gives 110. For the
  // device's own function the sizing later puts its computed count here.
  hmc_info->sd_table.sd_cnt = hmc_fpm_misc->max_sds + hmc_info->first_sd_index;
  for (const QueryRow& row : kQueryRows) {
    const UINT64 qword = wulk_get_qword(buf, row.qword);
    wulk_hmc_obj_info& obj = hmc_info->hmc_obj[row.kind];
    obj.max_cnt = static_cast<UINT32>(Bits(qword, 0, row.count_width));
    // The exponent has 6 bits and so is at most 63, which keeps the shift within the 64-bit value.
    obj.size = UINT64{1} << Bits(qword, 32, 6);
  }
  const UINT64 last = wulk_get_qword(buf, 15);
  hmc_fpm_misc->max_ceqs = static_cast<UINT32>(Bits(last, 0, 8));
  hmc_fpm_misc->ht_multiplier = static_cast<UINT32>(Bits(last, 16, 4));
  hmc_fpm_misc->timer_bucket = static_cast<UINT32>(Bits(last, 32, 16));
  // These share their qwords with the XFFL and Q1FL counts, which fill the lower halves. The
  // sizing divides by both block sizes.
  hmc_fpm_misc->xf_block_size = static_cast<UINT32>(Bits(wulk_get_qword(buf, 8), 32, 32));
  hmc_fpm_misc->q1_block_size = static_cast<UINT32>(Bits(wulk_get_qword(buf, 10), 32, 32));
  return WULK_SUCCESS;
}

wulk_status_code wulk_sc_parse_fpm_commit_buf(UINT64* buf, wulk_hmc_obj_info* info) {
  // The commit layout differs from the query's: each kind's qword is found by the kind's own
  // number, the APBVT kind included.
  for (UINT32 kind = 0; kind < WULK_HMC_IW_MAX; ++kind) {
    const UINT64 qword = wulk_get_qword(buf, kind);
    // Bases are counted in units of 512 bytes, so a field of 3 means byte 1536 of the FPM space.
    info[kind].base = Bits(qword, 32, 32) * 512;
    // A count of 0 in the answer leaves the table's count as it was. That matters for the APBVT
    // kind, whose count is sent as 0.
    if (Bits(qword, 0, 32) != 0) info[kind].cnt = static_cast<UINT32>(Bits(qword, 0, 32));
  }
  return WULK_SUCCESS;
}

// A device works on its own function or on one in the VF range. For a device with function 0, 0
// and 20 pass, while 5 and 47 are refused.
bool wulk_hmc_fn_allowed(const wulk_sc_dev* dev, UINT8 hmc_fn_id) {
  return hmc_fn_id <= kLastFunction &&
         (hmc_fn_id == dev->hmc_fn_id || hmc_fn_id >= kFirstVfFunction);
}

// Compares the low 8 bits of pmf_index, skips empty slots and answers with the first match, or
// null when no VF has that function.
wulk_vfdev* wulk_vfdev_from_fpm(wulk_sc_dev* dev, UINT8 hmc_fn_id) {
  for (wulk_vfdev* vf_dev : dev->vf_dev)
    if (vf_dev != nullptr && (vf_dev->pmf_index & 0xFF) == hmc_fn_id) return vf_dev;
  return nullptr;
}

wulk_hmc_info* wulk_vf_hmcinfo_from_fpm(wulk_sc_dev* dev, UINT8 hmc_fn_id) {
  wulk_vfdev* vf_dev = wulk_vfdev_from_fpm(dev, hmc_fn_id);
  // Points into the VF's record, so it must not be kept longer than that record lives.
  return vf_dev == nullptr ? nullptr : &vf_dev->hmc_info;
}

// Asks the firmware for the function's limits and fills its cache record from the answer. It must
// run before wulk_sc_configure_iw_fpm, which looks for the signature set here. For a VF it also
// commits and creates the SD array; for the device's own function wulk_config_fpm_values does both
// later.
wulk_status_code wulk_sc_init_iw_hmc(wulk_sc_dev* dev, UINT8 hmc_fn_id) {
  wulk_debug(dev, WULK_DEBUG_HMC, "hmc_fn_id %u, dev->hmc_fn_id %u\n", hmc_fn_id,
             dev->hmc_fn_id);
  if (!wulk_hmc_fn_allowed(dev, hmc_fn_id)) return WULK_ERR_INVALID_HMCFN_ID;
  const bool own = hmc_fn_id == dev->hmc_fn_id;
  wulk_hmc_info* hmc_info = dev->hmc_info;
  dalv_dma_mem query = Buffer(dev->fpm_query_buf, dev->fpm_query_buf_pa);
  wulk_vfdev* vf_dev = nullptr;
  if (!own) {
    // Another function's cache record lives in its VF record, so without one there is nowhere to
    // put the answer.
    vf_dev = wulk_vfdev_from_fpm(dev, hmc_fn_id);
    if (vf_dev == nullptr) {
      wulk_debug(dev, WULK_DEBUG_HMC, "wulk_sc_init_iw_hmc: incorrect vf_dev\n");
      return WULK_ERR_BAD_PTR;
    }
    hmc_info = &vf_dev->hmc_info;
    wulk_debug(dev, WULK_DEBUG_HMC, "vf_dev %p, hmc_info %p, hmc_obj %p\n",
               static_cast<void*>(vf_dev), static_cast<void*>(hmc_info),
               static_cast<void*>(hmc_info->hmc_obj));
    // The buffer is made on first use and kept per VF index, so initialising the VF again reuses
    // it.
    if (vf_dev->fpm_query_buf == nullptr) {
      dalv_dma_mem& shared = dev->vf_fpm_query_buf[vf_dev->iw_vf_idx];
      if (shared.va == nullptr) {
        const wulk_status_code status = wulk_alloc_query_fpm_buf(dev, &shared);
        if (status != WULK_SUCCESS) return status;
      }
      // The request hook may leave the buffer absent: nothing to parse.
      if (shared.va == nullptr) return WULK_ERR_NO_MEMORY;
      // The VF record borrows the buffer's addresses; the descriptor in dev->vf_fpm_query_buf is
      // still the one that owns the memory.
      vf_dev->fpm_query_buf = static_cast<UINT64*>(shared.va);
      vf_dev->fpm_query_buf_pa = shared.pa;
    }
    query = Buffer(vf_dev->fpm_query_buf, vf_dev->fpm_query_buf_pa);
  }
  // This can be true only for the device's own function, whose record is a pointer set elsewhere;
  // a VF's record is embedded.
  if (hmc_info == nullptr) return WULK_ERR_BAD_PTR;
  hmc_info->hmc_fn_id = hmc_fn_id;
  hmc_info->signature = WULK_HMC_SIGNATURE;
  // The device's own query goes straight to the control queue pair and waits on registers. A VF's
  // goes through the command helper.
  const wulk_status_code status =
      own ? dev->cqp_misc_ops->query_fpm_values(dev->cqp, 0, hmc_fn_id, &query, TRUE,
                                                kWaitRegisters)
          : wulk_cqp_query_fpm_values_cmd(dev, &query, hmc_fn_id);
  if (status != WULK_SUCCESS) return status;
  UINT64* buf = static_cast<UINT64*>(query.va);
  // The object limits go to the function's own record, but the block sizes and multipliers go to
  // the device's single hmc_fpm_misc, so a VF's query replaces what was there.
  wulk_sc_parse_fpm_query_buf(buf, hmc_info, &dev->hmc_fpm_misc);
  wulk_debug_buf(dev, WULK_DEBUG_HMC, "QUERY FPM BUFFER", buf, kFpmBufferBytes);
  if (!own) {
    // The query buffer serves again for the commit, and the second parse takes the object bases
    // from it. The query therefore has to be parsed before this point.
    wulk_cqp_commit_fpm_values_cmd(dev, &query, hmc_fn_id);
    wulk_sc_parse_fpm_commit_buf(buf, hmc_info->hmc_obj);
    // sd_cnt already includes first_sd_index, so the array has room for each index below sd_cnt,
    // and the bounds checks against either limit hold.
    const wulk_status_code allocated =
        AllocateSdArray(dev, hmc_info, hmc_info->first_sd_index + hmc_info->sd_table.sd_cnt);
    if (allocated != WULK_SUCCESS) return allocated;
    wulk_debug(dev, WULK_DEBUG_HMC,
               "TBD: Free SD table on VF reset once implemented in the client interface!!!!");
  }
  // Has to follow the parsing, which would otherwise overwrite these sizes with decoded ones.
  for (const FixedSize& fixed : kFixedSizes) hmc_info->hmc_obj[fixed.kind].size = fixed.size;
  hmc_info->hmc_obj[WULK_HMC_IW_APBVT_ENTRY].max_cnt = 1;
  return WULK_SUCCESS;
}

// Sends the function's object counts to the firmware and takes back the base of each kind. Object
// creation computes addresses from these bases, so it must wait until this has succeeded.
wulk_status_code wulk_sc_configure_iw_fpm(wulk_sc_dev* dev, UINT8 hmc_fn_id) {
  if (!wulk_hmc_fn_allowed(dev, hmc_fn_id)) return WULK_ERR_INVALID_HMCFN_ID;
  const bool own = hmc_fn_id == dev->hmc_fn_id;
  wulk_hmc_info* hmc_info = own ? dev->hmc_info : wulk_vf_hmcinfo_from_fpm(dev, hmc_fn_id);
  // The signature proves that wulk_sc_init_iw_hmc has run for this function; without it the counts
  // below would be meaningless.
  if (hmc_info == nullptr || hmc_info->signature != WULK_HMC_SIGNATURE) return WULK_ERR_BAD_PTR;
  wulk_hmc_obj_info* objs = hmc_info->hmc_obj;
  for (UINT32 kind = 0; kind < WULK_HMC_IW_MAX; ++kind)
    wulk_set_qword(dev->fpm_commit_buf, kind, objs[kind].cnt);
  // Overwrites what the loop wrote for the APBVT kind. The answer's zero-count rule then keeps the
  // table's own count for it.
  wulk_set_qword(dev->fpm_commit_buf, WULK_HMC_IW_APBVT_ENTRY, 0);
  // PF and VF commits both use the device's one commit buffer, so two commits must not overlap.
  dalv_dma_mem commit = Buffer(dev->fpm_commit_buf, dev->fpm_commit_buf_pa);
  const wulk_status_code status = dev->cqp_misc_ops->commit_fpm_values(
      dev->cqp, 0, hmc_info->hmc_fn_id, &commit, TRUE, own ? kWaitRegisters : kWaitCcq);
  if (status != WULK_SUCCESS) return status;
  // The answer comes back in the buffer the counts were sent in.
  wulk_sc_parse_fpm_commit_buf(dev->fpm_commit_buf, objs);
  wulk_debug_buf(dev, WULK_DEBUG_HMC, "COMMIT FPM BUFFER", dev->fpm_commit_buf,
                 kFpmBufferBytes);
  return WULK_SUCCESS;
}

// Sizes the cache of the device's own function for qp_count QPs: query, fit the counts to the SDs
// on offer, commit, then create the SD array. It creates no objects; that is left to
// wulk_sc_create_hmc_obj.
wulk_status_code wulk_config_fpm_values(wulk_sc_dev* dev, UINT32 qp_count) {
  dev->hmc_fpm_misc.signature = WULK_HMC_SIGNATURE;
  wulk_status_code status = wulk_sc_init_iw_hmc(dev, dev->hmc_fn_id);
  if (status != WULK_SUCCESS) {
    wulk_debug(dev, WULK_DEBUG_HMC, "wulk_sc_init_iw_hmc returned error_code = %d\n", status);
    return status;
  }
  wulk_hmc_fpm_misc& misc = dev->hmc_fpm_misc;
  // The free-list counts divide by the block sizes.
  if (misc.xf_block_size == 0 || misc.q1_block_size == 0) {
    wulk_debug(dev, WULK_DEBUG_HMC, "%s: block size of 0 (xf %u, q1 %u)\n", __func__,
               misc.xf_block_size, misc.q1_block_size);
    return WULK_ERR_INVALID_SIZE;
  }
  wulk_hmc_info* hmc = dev->hmc_info;
  wulk_hmc_obj_info* objs = hmc->hmc_obj;
  UINT64 total = 0;
  for (UINT32 kind = 0; kind < WULK_HMC_IW_MAX; ++kind) total += objs[kind].cnt * objs[kind].size;
  wulk_debug(dev, WULK_DEBUG_HMC, "%s: FW initial max sd_count[%08lld] first_sd_index[%04d]\n",
             __func__, static_cast<long long>(total / WULK_HMC_SD_BYTES + 1),
             hmc->first_sd_index);
  // The counts start at their maxima because the CQ rule caps itself by the count it finds in the
  // table.
  for (UINT32 kind = 0; kind < WULK_HMC_IW_MAX; ++kind) objs[kind].cnt = objs[kind].max_cnt;
  wulk_debug(dev, WULK_DEBUG_HMC, "%s: zqmarker var sd count %d where max sd is %d\n", __func__,
             hmc->sd_table.sd_cnt, misc.max_sds);

  // More QPs than the firmware allows are cut to its maximum without an error, so a caller must
  // read the granted number from the object table.
  Wanted wanted = {std::min(qp_count, objs[WULK_HMC_IW_QP].max_cnt), kFirstMrCount,
                   kFirstPbleCount};
  // Each pass recomputes all counts, and another follows only if the MR or PBLE count went down,
  // so the loop ends. The counts of the last pass are left in the object table for the commit.
  for (;;) {
    for (UINT32 kind = 0; kind < WULK_HMC_IW_MAX; ++kind)
      objs[kind].cnt = kCountRules[kind](dev, wanted, objs);
    const UINT64 bytes = BytesNeeded(dev, objs, false);
    // The division drops a partly filled SD, which the spare ones also have to cover.
    const UINT64 sds = bytes / WULK_HMC_SD_BYTES + kSparedSds;
    wulk_debug(dev, WULK_DEBUG_HMC, "%s: calculated sd_count[%08lld] first_sd_index[%04d]\n",
               __func__, static_cast<long long>(sds), hmc->first_sd_index);
    // The steps grow with the requested QP count, not the capped one. For 64 QPs the MR step of
    // 640 exceeds 512, so that count stays, while the PBLEs go from 524288 to 460288. For 0 QPs
    // both steps are 0, and a cache that does not fit is refused at once.
    const Wanted next = {wanted.qps, Shrunk(wanted.mrs, UINT64{10} * qp_count),
                         Shrunk(wanted.pbles, UINT64{1000} * qp_count)};
    if (sds <= misc.max_sds) break;
    // Nothing left to shrink: another pass would need the same SDs.
    if (next.mrs == wanted.mrs && next.pbles == wanted.pbles) {
      wulk_debug(dev, WULK_DEBUG_HMC, "%s: %llu SDs needed, at most %u\n", __func__,
                 static_cast<unsigned long long>(sds), misc.max_sds);
      return WULK_ERR_INVALID_HMC_OBJ_COUNT;
    }
    wanted = next;
  }

  // Must follow the loop, since it sends the counts found there.
  status = wulk_sc_configure_iw_fpm(dev, dev->hmc_fn_id);
  if (status != WULK_SUCCESS) {
    wulk_debug(dev, WULK_DEBUG_HMC, "configure_iw_fpm returned error_cde[x%08X]\n",
               wulk_rd32(dev->hw, WULK_PF_REGS.cqp_error));
    return status;
  }
  // Summed again because the commit's answer may have changed the counts.
  const UINT64 bytes = BytesNeeded(dev, objs, true);
  // Replaces the limit from the query with the number of SDs the committed objects need; the added
  // one covers a partly filled last SD.
  hmc->sd_table.sd_cnt = static_cast<UINT32>(bytes / WULK_HMC_SD_BYTES + 1);
  // The array is longer than sd_cnt, which is why the descriptor functions test an index against
  // the array's real length as well.
  status = AllocateSdArray(dev, hmc, hmc->first_sd_index + hmc->sd_table.sd_cnt + 1);
  if (status != WULK_SUCCESS)
    wulk_debug(dev, WULK_DEBUG_HMC, "%s: failed to allocate memory for sd_entry buffer\n",
               __func__);
  return status;
}

// The PF's side of giving a VF its cache: it reads the limits and then sets the counts of the VF's
// record. Nothing is backed with memory for the objects here.
wulk_status_code wulk_pf_init_vfhmc(wulk_sc_dev* dev, UINT8 vf_hmc_fn_id, UINT32* vf_cnt_array) {
  // Narrower than the check in wulk_sc_init_iw_hmc, which would also let the device's own function
  // through.
  if (vf_hmc_fn_id < kFirstVfFunction || vf_hmc_fn_id > kLastFunction) {
    wulk_debug(dev, WULK_DEBUG_HMC, "wulk_pf_init_vfhmc: invalid vf_hmc_fn_id  0x%x\n",
               vf_hmc_fn_id);
    return WULK_ERR_INVALID_HMCFN_ID;
  }
  // Has to come first, since it fills the maxima that serve as counts when no array is given.
  const wulk_status_code status = wulk_sc_init_iw_hmc(dev, vf_hmc_fn_id);
  if (status != WULK_SUCCESS) return status;
  wulk_hmc_info* hmc_info = wulk_vf_hmcinfo_from_fpm(dev, vf_hmc_fn_id);
  if (hmc_info == nullptr) return WULK_ERR_BAD_PTR;
  // A given array must have WULK_HMC_IW_MAX entries in kind order. Its values are taken as they
  // are, without comparing them with the maxima.
  for (UINT32 kind = 0; kind < WULK_HMC_IW_MAX; ++kind)
    hmc_info->hmc_obj[kind].cnt =
        vf_cnt_array != nullptr ? vf_cnt_array[kind] : hmc_info->hmc_obj[kind].max_cnt;
  return WULK_SUCCESS;
}

// ---------------------------------------------------------------------------
// Backing tables.

namespace {

// The SDs and PDs an object range covers: SDs [first_sd, sd_limit), PDs
// [first_pd, last_pd]; empty for no objects.
struct Range {
  UINT32 first_sd = 0;
  UINT32 sd_limit = 0;
  UINT64 first_pd = 0;
  // Inclusive, unlike sd_limit. A default Range therefore still names PD 0, and code that walks
  // PDs directly has to test the object count first.
  UINT64 last_pd = 0;
};

Range RangeOf(const wulk_hmc_obj_info& obj, UINT32 start_idx, UINT32 count) {
  // Without this, a count of 0 would put the last byte before the first.
  if (count == 0) return {};
  // Works on byte offsets in the FPM space: base 1024, size 64, start 2 and count 3 cover bytes
  // 1152 to 1343. Dividing the two ends gives the first and last descriptor, so an object crossing
  // a boundary takes in both sides.
  const UINT64 first = obj.base + obj.size * start_idx;
  const UINT64 last = first + obj.size * count - 1;
  return {static_cast<UINT32>(first / WULK_HMC_SD_BYTES),
          static_cast<UINT32>(last / WULK_HMC_SD_BYTES + 1), first / WULK_HMC_PD_BYTES,
          last / WULK_HMC_PD_BYTES};
}

// A range beyond the SD table, or one with more SDs than the collected list
// holds.
bool RangeRefused(const wulk_hmc_info* hmc_info, const Range& range) {
  // sd_limit is one past the last SD, so it may equal sd_cnt.
  return range.first_sd >= hmc_info->sd_table.sd_cnt ||
         range.sd_limit > hmc_info->sd_table.sd_cnt ||
         range.sd_limit - range.first_sd > kSdIndexesCapacity;
}

// The first and last PD of the range inside SD sd.
UINT64 FirstPdIn(const Range& range, UINT32 sd) {
  // Cuts the range to one SD. If an SD held 512 PDs, the range 500-1100 would give 500-511 in SD
  // 0, 512-1023 in SD 1 and 1024-1100 in SD 2.
  return std::max<UINT64>(range.first_pd, UINT64{sd} * WULK_HMC_PDS_PER_SD);
}
UINT64 LastPdIn(const Range& range, UINT32 sd) {
  return std::min<UINT64>(range.last_pd, UINT64{sd} * WULK_HMC_PDS_PER_SD + WULK_HMC_PDS_PER_SD - 1);
}

// Derived from the size of the allocation and not from sd_cnt, so it tells how many records can
// really be read; 0 before the array exists.
UINT32 SdEntries(const wulk_hmc_info* hmc_info) {
  return hmc_info->sd_table.sd_entry == nullptr
             ? 0
             : static_cast<UINT32>(hmc_info->sd_table.addr.size / sizeof(wulk_hmc_sd_entry));
}

// Aligned to the PD page size, because the descriptors keep flag bits in the low part of the
// address. Any allocation failure is reported as lack of memory.
wulk_status_code AllocateDma(wulk_hw* hw, dalv_dma_mem* mem, UINT64 size) {
  return wulk_allocate_dma_mem(hw, mem, size, static_cast<UINT32>(WULK_HMC_PD_BYTES)) ==
                 DALV_SUCCESS
             ? WULK_SUCCESS
             : WULK_ERR_NO_MEMORY;
}

wulk_status_code FreeDma(wulk_hw* hw, dalv_dma_mem* mem) {
  return wulk_free_dma_mem(hw, mem) == DALV_SUCCESS ? WULK_SUCCESS : WULK_ERR_PARAM;
}

void FreePdEntries(wulk_hw* hw, wulk_hmc_pd_table* pd_table) {
  // The pointer doubles as the sign that the array exists, so it is tested here and cleared after
  // the release; calling this again does nothing.
  if (pd_table->pd_entry == nullptr) return;
  wulk_free_virt_mem(hw, &pd_table->pd_entry_virt_mem);
  pd_table->pd_entry = nullptr;
}

// The PD page slot of a PD, written through the device-memory copy.
void WritePdSlot(wulk_hmc_pd_table* pd_table, UINT32 slot, UINT64 value) {
  // Slots are 8 bytes wide, so slot 3 starts at byte 24 of the page.
  UINT8* page = static_cast<UINT8*>(pd_table->pd_page_addr.va);
  if (value == 0)
    dalv_memset_jx(page + 8 * slot, 0, sizeof value, DALV_DMA_MEM);
  else
    dalv_memcpy_jx(page + 8 * slot, &value, sizeof value, DALV_NONDMA_TO_DMA);
}

// Tells the engine to drop its copy of a PD entry: through the PF's
// register (with its partition bit) or the VF function's.
void InvalidatePd(wulk_hw* hw, bool pf, UINT8 hmc_fn_id, UINT32 sd_idx, UINT64 pd_index) {
  // The engine is told the SD and the position inside it, not the global PD index.
  const UINT32 within = static_cast<UINT32>(pd_index % WULK_HMC_PDS_PER_SD)
                       << DALV_PFHMC_PDINV_PMPDIDX_SHIFT;
  // The VF registers lie 4 bytes apart and are indexed by the full function number: function 16
  // uses base + 64.
  if (pf)
    wulk_wr32(hw, DALV_PFHMC_PDINV, sd_idx | DALV_PFHMC_PDINV_PMSDPARTSEL | within);
  else
    wulk_wr32(hw, DALV_GLHMC_VFPDINV_BASE + 4 * UINT32{hmc_fn_id}, sd_idx | within);
}

update_sd_entry SdEntry(UINT32 sd_idx, UINT64 pa, wulk_sd_entry_type type, bool setsd) {
  // For SD 5 at address 0x200000 the command is 0x80008005, and the data is 0x200801 when paged or
  // 0x200803 when direct. Clearing drops the address and the valid bit, leaving 0x800 or 0x802.
  const UINT64 data = type == WULK_SD_TYPE_DIRECT ? kSdDataDirect : kSdDataPaged;
  return {sd_idx | kSdCommandBits, setsd ? pa | data | kSdDataValid : data};
}

// The two kinds share a union, so entry_type decides which member may be read: the PD page for a
// paged SD, the backing memory itself for a direct one.
UINT64 SdAddress(const wulk_hmc_sd_entry& entry) {
  return entry.entry_type == WULK_SD_TYPE_PAGED ? entry.u.pd_table.pd_page_addr.pa
                                                : entry.u.bp.addr.pa;
}

// Removes the PDs of the range inside SD sd that this creation added,
// newest first.
void RemoveRangePds(wulk_sc_dev* dev, wulk_hmc_create_obj_info* info, const Range& range,
                    UINT32 sd, UINT64 last) {
  // The test comes before the decrement, so the walk also stops correctly when the first PD is 0,
  // where a plain unsigned countdown would wrap.
  for (UINT64 pd = last + 1; pd-- > FirstPdIn(range, sd);)
    wulk_remove_pd_bp(dev->hw, info->hmc_info, static_cast<UINT32>(pd), info->is_pf);
}

// Adds the PDs of the range inside SD sd; when one fails, takes back the
// ones added before it and answers false.
bool AddRangePds(wulk_sc_dev* dev, wulk_hmc_create_obj_info* info, const Range& range,
                 UINT32 sd) {
  for (UINT64 pd = FirstPdIn(range, sd); pd <= LastPdIn(range, sd); ++pd) {
    // Passing null makes each PD allocate its own page, which wulk_remove_pd_bp frees again.
    if (wulk_add_pd_table_entry(dev->hw, info->hmc_info, static_cast<UINT32>(pd), nullptr) ==
        WULK_SUCCESS)
      continue;
    // The PD that failed was not counted, so the removal starts one below it; if it was the first,
    // there is nothing to take back.
    if (pd > FirstPdIn(range, sd)) RemoveRangePds(dev, info, range, sd, pd - 1);
    return false;
  }
  return true;
}

// Gives back what a creation did to SDs [range.first_sd, failed): the PDs
// it added (in SDs before pds_kept_until), the SDs it added, and the
// users it counted on direct SDs that were there before; newest first.
void UndoCreation(wulk_sc_dev* dev, wulk_hmc_create_obj_info* info, const Range& range,
                  UINT32 failed, UINT32 pds_kept_until, bool with_pds) {
  wulk_hmc_info* hmc_info = info->hmc_info;
  // SD failed is left out, since wulk_add_sd_table_entry leaves no trace of an SD it could not
  // add.
  for (UINT32 sd = failed; sd-- > range.first_sd;) {
    wulk_hmc_sd_entry& entry = hmc_info->sd_table.sd_entry[sd];
    if (with_pds && sd < pds_kept_until && entry.entry_type == WULK_SD_TYPE_PAGED)
      RemoveRangePds(dev, info, range, sd, LastPdIn(range, sd));
    // sd_indexes works as a stack here. It was filled in ascending order and the walk goes down,
    // so an added SD is always on top when its turn comes. For SDs 3 to 5 with 4 already there,
    // the list is 3, 5: 5 is popped, 4 does not match, then 3 is popped.
    const bool added = info->add_sd_cnt != 0 && hmc_info->sd_indexes[info->add_sd_cnt - 1] == sd;
    if (added) {
      --info->add_sd_cnt;
      wulk_hmc_free_sd_memory(dev->hw, &entry);
      // Wipes the type, the pointers and the valid mark, so the next creation sees an unused
      // entry.
      entry = {};
      --hmc_info->sd_table.ref_cnt;
    } else if (entry.entry_type == WULK_SD_TYPE_DIRECT) {
      // Takes back the one user the creation counted. An added direct SD needs no such step,
      // because its whole record has just been wiped.
      --entry.u.bp.ref_cnt;
    }
  }
}

wulk_status_code CheckRange(const wulk_hmc_obj_info& obj, UINT32 start_idx, UINT32 count) {
  // The start must name an existing object even when the count is 0.
  if (start_idx >= obj.cnt) return WULK_ERR_INVALID_HMC_OBJ_INDEX;
  // Summed in 64 bits, because start 10 with count 0xFFFFFFFF would wrap to 9 in 32 bits and pass.
  if (UINT64{start_idx} + count > obj.cnt) return WULK_ERR_INVALID_HMC_OBJ_COUNT;
  return WULK_SUCCESS;
}

}  // namespace

// Called when an SD is added and again for each PD, because wulk_remove_pd_bp releases the array
// once the last PD is gone while the SD itself may stay.
wulk_status_code wulk_hmc_ensure_pd_entries(wulk_hw* hw, wulk_hmc_pd_table* pd_table) {
  if (pd_table->pd_entry != nullptr) return WULK_SUCCESS;
  if (wulk_allocate_virt_mem(hw, &pd_table->pd_entry_virt_mem,
                             WULK_HMC_PDS_PER_SD * sizeof(wulk_hmc_pd_entry)) != DALV_SUCCESS)
    return WULK_ERR_NO_MEMORY;
  pd_table->pd_entry = static_cast<wulk_hmc_pd_entry*>(pd_table->pd_entry_virt_mem.va);
  return WULK_SUCCESS;
}

// Frees the SD's own memory and nothing below it: a paged SD must have lost its PDs first, since
// their pages are reached through the array released here. The valid mark and type are left for
// the caller.
wulk_status_code wulk_hmc_free_sd_memory(wulk_hw* hw, wulk_hmc_sd_entry* entry) {
  if (entry->entry_type == WULK_SD_TYPE_PAGED) {
    FreePdEntries(hw, &entry->u.pd_table);
    return FreeDma(hw, &entry->u.pd_table.pd_page_addr);
  }
  return FreeDma(hw, &entry->u.bp.addr);
}

// The type is read from the record, so this has to be called before the entry is wiped.
wulk_status_code wulk_hmc_clear_sd(wulk_sc_dev* dev, const wulk_hmc_info* hmc_info,
                                   UINT32 sd_idx) {
  return wulk_hmc_sd_one(dev, hmc_info->hmc_fn_id, 0, sd_idx,
                         hmc_info->sd_table.sd_entry[sd_idx].entry_type, false);
}

wulk_status_code wulk_add_sd_table_entry(wulk_hw* hw, wulk_hmc_info* hmc_info, UINT32 sd_index,
                                         wulk_sd_entry_type type, UINT64 direct_mode_sz) {
  if (sd_index >= SdEntries(hmc_info)) return WULK_ERR_INVALID_SD_INDEX;
  wulk_hmc_sd_entry& entry = hmc_info->sd_table.sd_entry[sd_index];
  // An SD already in use is shared; neither the requested type nor the size is looked at then.
  if (!entry.valid) {
    const bool paged = type == WULK_SD_TYPE_PAGED;
    dalv_dma_mem memory{};
    wulk_status_code status = AllocateDma(hw, &memory, paged ? WULK_HMC_PD_BYTES : direct_mode_sz);
    if (status != WULK_SUCCESS) return status;
    if (paged) {
      // The union may hold anything from earlier use, so the member about to be used is zeroed
      // first. The PD array pointer in particular must be null for the next call to allocate.
      entry.u.pd_table = {};
      status = wulk_hmc_ensure_pd_entries(hw, &entry.u.pd_table);
      if (status != WULK_SUCCESS) {
        // The page is not yet recorded in the entry, so it has to be released here or it would be
        // lost.
        FreeDma(hw, &memory);
        return status;
      }
      entry.u.pd_table.pd_page_addr = memory;
      entry.u.pd_table.sd_index = sd_index;
    } else {
      entry.u.bp = {};
      entry.u.bp.addr = memory;
      entry.u.bp.sd_pd_index = sd_index;
    }
    // The valid mark is not set here on purpose of order: wulk_sc_create_hmc_obj reads it
    // afterwards to tell new SDs from existing ones, and sets it itself.
    entry.entry_type = type;
    // The table's count is of SDs in use, one for each, however many creations share them.
    ++hmc_info->sd_table.ref_cnt;
  }
  // Counts one user per creation that touches a direct SD, new or not. Paged SDs are counted
  // through their PDs instead.
  if (entry.entry_type == WULK_SD_TYPE_DIRECT) ++entry.u.bp.ref_cnt;
  return WULK_SUCCESS;
}

wulk_status_code wulk_add_pd_table_entry(wulk_hw* hw, wulk_hmc_info* hmc_info, UINT32 pd_index,
                                         dalv_dma_mem* rsrc_pg) {
  const UINT32 sd_idx = pd_index / WULK_HMC_PDS_PER_SD;
  // Both limits are tested, since sd_cnt says what may be used and the array's length what can be
  // read.
  if (sd_idx >= hmc_info->sd_table.sd_cnt || sd_idx >= SdEntries(hmc_info))
    return WULK_ERR_INVALID_PAGE_DESC_INDEX;
  wulk_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[sd_idx];
  // A direct SD has no PDs, so there is nothing to add and this is not an error.
  if (sd.entry_type != WULK_SD_TYPE_PAGED) return WULK_SUCCESS;
  wulk_hmc_pd_table& pd_table = sd.u.pd_table;
  wulk_status_code status = wulk_hmc_ensure_pd_entries(hw, &pd_table);
  if (status != WULK_SUCCESS) return status;
  const UINT32 slot = pd_index % WULK_HMC_PDS_PER_SD;
  wulk_hmc_pd_entry& pd = pd_table.pd_entry[slot];
  if (!pd.valid) {
    dalv_dma_mem page{};
    // A page from the caller is recorded but stays the caller's: rsrc_pg is noted below, and
    // removal then leaves the page alone. For a PD that is already valid the given page is not
    // used.
    if (rsrc_pg != nullptr) {
      page = *rsrc_pg;
    } else {
      status = AllocateDma(hw, &page, WULK_HMC_PD_BYTES);
      if (status != WULK_SUCCESS) return status;
    }
    pd.rsrc_pg = rsrc_pg != nullptr;
    pd.bp.addr = page;
    pd.bp.sd_pd_index = pd_index;
    pd.bp.entry_type = WULK_SD_TYPE_PAGED;
    // The slot is written before the engine is told to drop its copy, so what it reads next is the
    // new entry.
    WritePdSlot(&pd_table, slot, page.pa | kPdValid);
    pd.sd_index = sd_idx;
    pd.valid = TRUE;
    // Counts valid PDs in this SD, whereas bp.ref_cnt below counts the users of one PD.
    ++pd_table.ref_cnt;
    // A PF function's PD goes through the PF's register; a VF function's
    // through its own, unless it is the function the register record is.
    if (hmc_info->hmc_fn_id < kFirstVfFunction)
      InvalidatePd(hw, true, hmc_info->hmc_fn_id, sd_idx, pd_index);
    else if (hmc_info->hmc_fn_id != hw->hmc.hmc_fn_id)
      InvalidatePd(hw, false, hmc_info->hmc_fn_id, sd_idx, pd_index);
  }
  // Reached for a new PD and for one already there, so each successful call on a paged SD needs
  // one matching wulk_remove_pd_bp.
  ++pd.bp.ref_cnt;
  return WULK_SUCCESS;
}

// Takes one user off a PD. The last one clears the slot, tells the engine and frees the page if
// the cache allocated it.
wulk_status_code wulk_remove_pd_bp(wulk_hw* hw, wulk_hmc_info* hmc_info, UINT32 idx,
                                   BOOLEAN is_pf) {
  const UINT32 sd_idx = idx / WULK_HMC_PDS_PER_SD;
  if (sd_idx >= hmc_info->sd_table.sd_cnt || sd_idx >= SdEntries(hmc_info))
    return WULK_ERR_INVALID_PAGE_DESC_INDEX;
  wulk_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[sd_idx];
  if (sd.entry_type != WULK_SD_TYPE_PAGED) return WULK_ERR_INVALID_SD_TYPE;
  wulk_hmc_pd_table& pd_table = sd.u.pd_table;
  const UINT32 slot = idx % WULK_HMC_PDS_PER_SD;
  // A PD that holds no page has no user to take away.
  if (pd_table.pd_entry == nullptr || !pd_table.pd_entry[slot].valid)
    return WULK_ERR_INVALID_PAGE_DESC_INDEX;
  wulk_hmc_pd_entry& pd = pd_table.pd_entry[slot];
  // With two users the first call ends here and changes nothing but the count.
  if (--pd.bp.ref_cnt != 0) return WULK_SUCCESS;
  // The order matters: the slot is cleared and the engine told to drop its copy before the page is
  // freed, so the engine is not left pointing at memory that has been given back.
  pd.valid = FALSE;
  --pd_table.ref_cnt;
  WritePdSlot(&pd_table, slot, 0);
  InvalidatePd(hw, is_pf != 0, hmc_info->hmc_fn_id, sd_idx, idx);
  if (!pd.rsrc_pg) {
    const wulk_status_code status = FreeDma(hw, &pd.bp.addr);
    if (status != WULK_SUCCESS) return status;
  }
  // Frees the bookkeeping array only; the PD page that the SD points to stays until the SD is
  // removed. pd refers into this array and must not be used afterwards.
  if (pd_table.ref_cnt == 0) FreePdEntries(hw, &pd_table);
  return WULK_SUCCESS;
}

// Takes one user off a direct SD and answers WULK_ERR_NOT_READY while others remain. The test for
// 0 comes first so that the count cannot wrap.
wulk_status_code wulk_prep_remove_sd_bp(wulk_hmc_info* hmc_info, UINT32 idx) {
  wulk_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[idx];
  if (sd.u.bp.ref_cnt == 0 || --sd.u.bp.ref_cnt != 0) return WULK_ERR_NOT_READY;
  --hmc_info->sd_table.ref_cnt;
  // Marks the SD for clearing: wulk_hmc_sd_grp, when it clears, passes over entries that are still
  // valid. The memory is freed later, by wulk_finish_del_sd_reg.
  sd.valid = FALSE;
  return WULK_SUCCESS;
}

// The paged counterpart: the SD may go only when none of its PDs is in use. Like the direct form
// it changes the record and frees nothing.
wulk_status_code wulk_prep_remove_pd_page(wulk_hmc_info* hmc_info, UINT32 idx) {
  wulk_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[idx];
  if (sd.u.pd_table.ref_cnt != 0) return WULK_ERR_NOT_READY;
  sd.valid = FALSE;
  --hmc_info->sd_table.ref_cnt;
  return WULK_SUCCESS;
}

// Sends a single SD at once, without going through sd_indexes or looking at the valid mark, so the
// caller is responsible for the record matching.
wulk_status_code wulk_hmc_sd_one(wulk_sc_dev* dev, UINT8 hmc_fn_id, UINT64 pa, UINT32 sd_idx,
                                 wulk_sd_entry_type type, bool setsd) {
  wulk_update_sds_info info{};
  info.cnt = 1;
  info.hmc_fn_id = hmc_fn_id;
  info.entry[0] = SdEntry(sd_idx, pa, type, setsd);
  return dev->cqp->process_cqp_sds(dev, &info);
}

wulk_status_code wulk_hmc_sd_grp(wulk_sc_dev* dev, wulk_hmc_info* hmc_info, UINT32 sd_cnt,
                                 bool setsd) {
  wulk_update_sds_info info{};
  info.hmc_fn_id = hmc_info->hmc_fn_id;
  // Walks the first sd_cnt places of sd_indexes, which the creation or deletion before must have
  // filled.
  for (UINT32 position = 0; position < sd_cnt; ++position) {
    const UINT32 sd_idx = hmc_info->sd_indexes[position];
    const wulk_hmc_sd_entry& entry = hmc_info->sd_table.sd_entry[sd_idx];
    // Setting takes valid entries and clearing takes invalid ones, so the valid mark has to be
    // changed before this is called.
    if ((entry.valid != 0) != setsd) continue;
    info.entry[info.cnt++] = SdEntry(sd_idx, SdAddress(entry), entry.entry_type, setsd);
    // Sends full requests as they fill: 25 SDs go out as 11, 11 and 3. When a request fails, those
    // sent before it stay in effect.
    if (info.cnt < kSdsPerRequest) continue;
    const wulk_status_code status = dev->cqp->process_cqp_sds(dev, &info);
    if (status != WULK_SUCCESS) {
      wulk_debug(dev, WULK_DEBUG_HMC, "wulk_hmc_sd_grp: sd_programming failed\n");
      return status;
    }
    info.cnt = 0;
  }
  // Sends the rest; with exactly 22 SDs nothing is left and no empty request is made.
  return info.cnt == 0 ? WULK_SUCCESS : dev->cqp->process_cqp_sds(dev, &info);
}

wulk_status_code wulk_hmc_finish_add_sd_reg(wulk_sc_dev* dev, wulk_hmc_create_obj_info* info) {
  const wulk_status_code status =
      CheckRange(info->hmc_info->hmc_obj[info->rsrc_type], info->start_idx, info->count);
  if (status != WULK_SUCCESS) return status;
  // When all SDs of the range existed already, the engine knows them and no command is needed.
  return info->add_sd_cnt == 0 ? WULK_SUCCESS
                               : wulk_hmc_sd_grp(dev, info->hmc_info, info->add_sd_cnt, true);
}

// Backs a range of objects with memory. The PF adds the missing SDs, fills PDs where needed and
// programs the new SDs in one go at the end. On failure to add an SD, what this call added is
// taken back. Calls on one hmc_info must not overlap, since they share its sd_indexes.
wulk_status_code wulk_sc_create_hmc_obj(wulk_sc_dev* dev, wulk_hmc_create_obj_info* info) {
  wulk_hmc_info* hmc_info = info->hmc_info;
  if (info->rsrc_type >= WULK_HMC_IW_MAX) return WULK_ERR_INVALID_HMC_OBJ_INDEX;
  const wulk_hmc_obj_info& obj = hmc_info->hmc_obj[info->rsrc_type];
  const wulk_status_code checked = CheckRange(obj, info->start_idx, info->count);
  if (checked == WULK_ERR_INVALID_HMC_OBJ_COUNT)
    wulk_debug(dev, WULK_DEBUG_HMC, "%s: error type %u, start = %u, req cnt %u, cnt = %u\n",
               __func__, info->rsrc_type, info->start_idx, info->count, obj.cnt);
  if (checked != WULK_SUCCESS) return checked;
  // A VF asks the PF over the channel and keeps no SD or PD records of its own for these objects.
  if (!dev->is_pf) return wulk_vchnl_vf_add_hmc_objs(dev, info->rsrc_type, 0, info->count);

  info->add_sd_cnt = 0;
  const Range range = RangeOf(obj, info->start_idx, info->count);
  // Checked before the first SD is touched, so a refused range leaves nothing to undo.
  if (info->count != 0 && RangeRefused(hmc_info, range)) return WULK_ERR_INVALID_SD_INDEX;
  // PDs are filled here for the device's own cache alone, and not for PBLEs. In the other cases a
  // paged SD gets its PD page but its slots stay empty.
  const bool with_pds = hmc_info == dev->hmc_info && info->rsrc_type != WULK_HMC_IW_PBLE;
  // SDs from here on get their PDs added and taken back again.
  UINT32 pds_kept_until = range.sd_limit;
  for (UINT32 sd = range.first_sd; sd < range.sd_limit; ++sd) {
    const wulk_status_code status =
        wulk_add_sd_table_entry(dev->hw, hmc_info, sd, info->entry_type, WULK_HMC_SD_BYTES);
    if (status != WULK_SUCCESS) {
      UndoCreation(dev, info, range, sd, pds_kept_until, with_pds);
      return status;
    }
    wulk_hmc_sd_entry& entry = hmc_info->sd_table.sd_entry[sd];
    // Looks at the type the entry really has, which for an SD that was already there may differ
    // from the one asked for.
    if (with_pds && entry.entry_type == WULK_SD_TYPE_PAGED) {
      const bool added = AddRangePds(dev, info, range, sd);
      if (added && sd >= pds_kept_until) RemoveRangePds(dev, info, range, sd, LastPdIn(range, sd));
      // AddRangePds has already taken back this SD's PDs, so UndoCreation must stop short of it:
      // if SD 4 of 3 to 5 fails, only SD 3 still has PDs to remove.
      if (!added && sd < pds_kept_until) pds_kept_until = sd;
    }
    // Still unset means this call added the SD. It is listed for programming and marked valid,
    // which wulk_hmc_sd_grp requires when it sets SDs.
    if (!entry.valid) {
      hmc_info->sd_indexes[info->add_sd_cnt++] = static_cast<UINT16>(sd);
      entry.valid = TRUE;
    }
  }
  return wulk_hmc_finish_add_sd_reg(dev, info);
}

// Second half of a deletion: it clears the listed SDs in the engine and then frees their memory.
// The entries must already have been marked invalid by one of the prepare functions.
wulk_status_code wulk_finish_del_sd_reg(wulk_sc_dev* dev, wulk_hmc_del_obj_info* info) {
  wulk_hmc_info* hmc_info = info->hmc_info;
  wulk_status_code status = WULK_SUCCESS;
  if (dev->is_pf) {
    // Goes before the freeing, so the engine is told to let go of the memory first. A VF skips
    // this step and just frees.
    status = wulk_hmc_sd_grp(dev, hmc_info, info->del_sd_cnt, false);
    if (status != WULK_SUCCESS) wulk_debug(dev, WULK_DEBUG_HMC, "%s: error cqp sd sd_grp\n", __func__);
  }
  // One failure does not stop the loop, so the remaining SDs are still released; the last freeing
  // error replaces any earlier status.
  for (UINT32 position = 0; position < info->del_sd_cnt; ++position) {
    wulk_hmc_sd_entry& entry = hmc_info->sd_table.sd_entry[hmc_info->sd_indexes[position]];
    const wulk_status_code freed = wulk_hmc_free_sd_memory(dev->hw, &entry);
    if (freed != WULK_SUCCESS) {
      wulk_debug(dev, WULK_DEBUG_HMC, "%s: error cqp sd mem\n", __func__);
      status = freed;
    }
  }
  return status;
}

// Undoes a creation: PDs lose a user first, then SDs left without users are collected, and finally
// these are cleared and freed together. The order is fixed, because a paged SD counts as unused
// only once its PDs are gone.
wulk_status_code wulk_sc_del_hmc_obj(wulk_sc_dev* dev, wulk_hmc_del_obj_info* info) {
  wulk_hmc_info* hmc_info = info->hmc_info;
  if (info->rsrc_type >= WULK_HMC_IW_MAX) return WULK_ERR_INVALID_HMC_OBJ_INDEX;
  const wulk_hmc_obj_info& obj = hmc_info->hmc_obj[info->rsrc_type];
  const wulk_status_code checked = CheckRange(obj, info->start_idx, info->count);
  if (checked == WULK_ERR_INVALID_HMC_OBJ_INDEX)
    wulk_debug(dev, WULK_DEBUG_HMC, "%s: error start_idx[%04d]  >= [type %04d].cnt[%04d]\n",
               __func__, info->start_idx, info->rsrc_type, obj.cnt);
  if (checked == WULK_ERR_INVALID_HMC_OBJ_COUNT)
    wulk_debug(dev, WULK_DEBUG_HMC,
               "%s: error start_idx[%04d] + count %04d  >= [type %04d].cnt[%04d]\n", __func__,
               info->start_idx, info->count, info->rsrc_type, obj.cnt);
  if (checked != WULK_SUCCESS) return checked;
  wulk_status_code channel = WULK_SUCCESS;
  // A VF has the PF delete the objects. Only for PBLEs does it go on to its own records, and it
  // then keeps the PF's answer for the end.
  if (!dev->is_pf) {
    channel = wulk_vchnl_vf_del_hmc_obj(dev, info->rsrc_type, 0, info->count);
    if (info->rsrc_type != WULK_HMC_IW_PBLE) return channel;
  }
  // The range is checked before any PD is looked at: a PD beyond the SD
  // table has no record to read.
  const Range range = RangeOf(obj, info->start_idx, info->count);
  if (info->count != 0 && RangeRefused(hmc_info, range)) {
    wulk_debug(dev, WULK_DEBUG_HMC, "%s: error invalid sd_idx\n", __func__);
    return WULK_ERR_INVALID_SD_INDEX;
  }
  // The count is tested because an empty range still names PD 0.
  for (UINT64 pd = range.first_pd; info->count != 0 && pd <= range.last_pd; ++pd) {
    const wulk_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[pd / WULK_HMC_PDS_PER_SD];
    // PDs that were never filled, or are already gone, are passed over; wulk_remove_pd_bp would
    // report them as an error and end the deletion.
    if (sd.entry_type != WULK_SD_TYPE_PAGED || sd.u.pd_table.pd_entry == nullptr ||
        !sd.u.pd_table.pd_entry[pd % WULK_HMC_PDS_PER_SD].valid)
      continue;
    const wulk_status_code status =
        wulk_remove_pd_bp(dev->hw, hmc_info, static_cast<UINT32>(pd), info->is_pf);
    if (status != WULK_SUCCESS) {
      wulk_debug(dev, WULK_DEBUG_HMC, "%s: error\n", __func__);
      return status;
    }
  }
  info->del_sd_cnt = 0;
  // sd_indexes is filled anew from the start, so a list left by an earlier creation is
  // overwritten.
  for (UINT32 sd = range.first_sd; sd < range.sd_limit; ++sd) {
    wulk_hmc_sd_entry& entry = hmc_info->sd_table.sd_entry[sd];
    if (!entry.valid) continue;
    // An SD still used by other objects answers WULK_ERR_NOT_READY. That is not a failure: it is
    // simply not listed and stays in place.
    const wulk_status_code prepared = entry.entry_type == WULK_SD_TYPE_PAGED
                                          ? wulk_prep_remove_pd_page(hmc_info, sd)
                                          : wulk_prep_remove_sd_bp(hmc_info, sd);
    if (prepared == WULK_SUCCESS) hmc_info->sd_indexes[info->del_sd_cnt++] = static_cast<UINT16>(sd);
    if (channel != WULK_SUCCESS) return channel;
  }
  // The PF's refusal stands even when no SD was left to prepare.
  const wulk_status_code finished = wulk_finish_del_sd_reg(dev, info);
  // The PF's refusal takes precedence over whatever the local clean-up returned.
  return channel != WULK_SUCCESS ? channel : finished;
}
