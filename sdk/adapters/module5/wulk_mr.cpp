// The RDMA memory-registration commands of the control queue pair: STag
// allocation, registration (own or shared memory), deallocation and query,
// and memory-window allocation.
#include "module5/wulk_ctrl.h"

#include <cstdint>

#include "module5/wulk_wqe_i.h"

using namespace wulk_wqe;

// ---------------------------------------------------------------------------
// Memory-registration commands.

namespace {

// Small helpers place the values that several commands share, and each command combines them with
// its own fields and passes the list to Issue on the device's control queue pair. Allocation names
// an STag without giving it any memory, while registration supplies an address, a PBLE index or a
// parent STag. Issue is given no wait mode, so these calls offer the caller no choice of how to
// wait.
constexpr WqeField Length(UINT64 total_len) { return {1, 0, 46, total_len}; }
// Starts at bit 48, clear of the length, which ends at bit 45. Its 15 bits hold ids up to 32767.
constexpr WqeField ProtectionDomain(UINT16 pd_id) { return {1, 48, 15, pd_id}; }
// An STag index sits above the key's 8 bits.
constexpr WqeField StagIndex(UINT32 index) { return {2, 8, 24, index}; }
// Fills bits 48-52, just below the remote access flag. Rights of 0x5 set bits 48 and 50, and since
// 0x5 & 0xC is 4, RemoteAccess sets bit 53 too.
constexpr WqeField AccessRights(UINT32 rights) { return {3, 48, 5, rights}; }
// Remote read or write access (rights bit 2 or 3).
constexpr WqeField RemoteAccess(UINT32 rights) { return Flag(3, 53, (rights & 0xC) != 0); }
constexpr WqeField MemoryRegion(bool mr) { return Flag(3, 43, mr); }

// Going through uintptr_t zero-extends a pointer narrower than 64 bits.
UINT64 Address(const void* va) { return reinterpret_cast<uintptr_t>(va); }

}  // namespace

wulk_status_code wulk_sc_alloc_stag(wulk_sc_dev* dev, wulk_allocate_stag_info* info,
                                    UINT64 scratch, BOOLEAN post_sq) {
  // Remote access comes from the caller's own field here, whereas the registration commands derive
  // it from the rights.
  return Issue(dev->cqp, scratch, kOpAllocStag, post_sq, "ALLOC_STAG WQE",
               {Length(info->total_len), ProtectionDomain(info->pd_id), StagIndex(info->stag_idx),
                {5, 0, 6, info->hmc_fcn_index}, MemoryRegion(true), {3, 44, 2, info->chunk_size},
                {3, 46, 1, info->page_size}, AccessRights(info->access_rights),
                Flag(3, 53, info->remote_access != 0), Flag(3, 60, info->use_hmc_fcn_index != 0),
                Flag(3, 61, info->use_pf_rid != 0)});
}

// Shares its opcode with STag allocation, so the cleared memory region bit is what marks the
// request as a window.
wulk_status_code wulk_sc_mw_alloc(wulk_sc_dev* dev, UINT64 scratch, UINT32 mw_stag_index,
                                  UINT16 pd_id, BOOLEAN post_sq) {
  return Issue(dev->cqp, scratch, kOpAllocStag, post_sq, "MW_ALLOC WQE",
               {ProtectionDomain(pd_id), StagIndex(mw_stag_index), MemoryRegion(false)});
}

// Memory described by PBLEs (a non-zero chunk size) names its first index,
// which must lie inside the cache's PBLE area; otherwise its bus address.
wulk_status_code wulk_sc_mr_reg_non_shared(wulk_sc_dev* dev, wulk_reg_ns_stag_info* info,
                                           UINT64 scratch, BOOLEAN post_sq) {
  const bool paged = info->chunk_size != 0;
  // With 1024 PBLEs, index 1023 passes and 1024 is refused before an entry is built.
  if (paged && info->first_pm_pbl_index >= PbleCount(dev)) return WULK_ERR_INVALID_PBLE_INDEX;
  const bool va_based = info->addr_type == WULK_ADDR_TYPE_VA_BASED;
  // Word 0 holds the virtual address, or the first byte offset when addressing is not VA based.
  // Words 4 and 6 are alternatives: the one not in use is sent as zero.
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
  // Word 0 is 64 bits wide for a virtual address but 12 otherwise, enough for offsets up to 0xFFF;
  // both come from va. Word 2 packs the new key, the new index and, from bit 32, the parent index,
  // which alone identifies the memory.
  return Issue(dev->cqp, scratch, kOpRegisterSharedMr, post_sq, "MR_REG_SHARED WQE",
               {{0, 0, static_cast<UINT8>(va_based ? 64 : 12), Address(info->va)},
                ProtectionDomain(info->pd_id), {2, 0, 8, info->new_stag_key},
                StagIndex(info->new_stag_idx), {2, 32, 24, info->parent_stag_idx},
                MemoryRegion(true), AccessRights(info->access_rights),
                RemoteAccess(info->access_rights), Flag(3, 59, va_based)});
}

wulk_status_code wulk_sc_dealloc_stag(wulk_sc_dev* dev, wulk_dealloc_stag_info* info,
                                      UINT64 scratch, BOOLEAN post_sq) {
  // The mr flag separates a region from a window, so it has to match how the STag was allocated.
  return Issue(dev->cqp, scratch, kOpDeallocStag, post_sq, "DEALLOC_STAG WQE",
               {ProtectionDomain(info->pd_id), StagIndex(info->stag_idx),
                MemoryRegion(info->mr != 0)});
}

wulk_status_code wulk_sc_query_stag(wulk_sc_dev* dev, UINT64 scratch, UINT32 stag_index,
                                    BOOLEAN post_sq) {
  // Only the index is sent, without the key: index 0x12 becomes 0x1200 in word 2.
  return Issue(dev->cqp, scratch, kOpQueryStag, post_sq, "QUERY_STAG WQE",
               {StagIndex(stag_index)});
}
