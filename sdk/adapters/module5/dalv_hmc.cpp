// The host-memory cache's segment and page entries.
#include "module5/dalv_hmc.h"

#include "module5/dalv_binding.h"

namespace {

// Segment descriptor data low: bit 0 valid, bit 1 direct, 512 pages in the
// count field from bit 2.
constexpr UINT32 kSdPagedInvalid = 0x800;
// 512 pages shifted to bit 2 make 0x800, and bit 1 for a direct segment gives 0x802. Bit 0 is
// clear in both values, which is what makes the written entry invalid.
constexpr UINT32 kSdDirectInvalid = 0x802;

// The page-entry array of a paged segment.
dalv_status_code AllocatePdEntries(dalv_hw* hw, dalv_hmc_pd_table* pd_table) {
  // This array is the host's bookkeeping for the pages, apart from the DMA page at pd_page_addr
  // that holds the descriptors.
  const UINT32 bytes = sizeof(dalv_hmc_pd_entry) * DALV_HMC_PD_CNT_IN_SD;
  const dalv_status_code status = dalv_allocate_virt_mem(hw, &pd_table->pd_entry_virt_mem, bytes);
  if (status != DALV_SUCCESS) return status;
  // The zeros matter: dalv_add_pd_table_entry and dalv_remove_pd_bp read valid before anything
  // else has set it.
  dalv_memset_jx(pd_table->pd_entry_virt_mem.va, 0, bytes, DALV_NONDMA_MEM);
  pd_table->pd_entry = static_cast<dalv_hmc_pd_entry*>(pd_table->pd_entry_virt_mem.va);
  return DALV_SUCCESS;
}

// A null pd_entry means that there is no array. Resetting it here makes a repeated call do nothing
// and tells dalv_add_pd_table_entry to allocate anew.
void FreePdEntries(dalv_hw* hw, dalv_hmc_pd_table* pd_table) {
  if (pd_table->pd_entry == nullptr) return;
  dalv_free_virt_mem(hw, &pd_table->pd_entry_virt_mem);
  pd_table->pd_entry = nullptr;
}

// Writes the device's segment entry idx.
void WriteSd(dalv_hw* hw, UINT32 idx, UINT64 address, UINT32 low_bits) {
  dalv_wr32(hw, DALV_PFHMC_SDDATAHIGH, static_cast<UINT32>(address >> 32));
  dalv_wr32(hw, DALV_PFHMC_SDDATALOW, static_cast<UINT32>(address) | low_bits);
  // Written last, since the command makes the device take the two data registers into entry idx.
  dalv_wr32(hw, DALV_PFHMC_SDCMD, idx | DALV_PFHMC_SDCMD_WR);
}

// Allocates the backing memory and fills in the host's entry. It neither writes the device's entry
// nor sets valid, and dalv_add_sd_table_entry does not either: valid must be set elsewhere before
// the same index is added again, or the segment is allocated anew.
dalv_status_code NewSd(dalv_hw* hw, dalv_hmc_sd_entry* entry, UINT32 sd_index,
                       dalv_sd_entry_type type, UINT64 direct_mode_sz) {
  if (type == DALV_SD_TYPE_PAGED) {
    dalv_hmc_pd_table& pd_table = entry->u.pd_table;
    dalv_status_code status =
        dalv_allocate_dma_mem(hw, &pd_table.pd_page_addr, dalv_mem_pd,
                              DALV_HMC_PAGED_BP_SIZE, DALV_HMC_PD_BP_BUF_ALIGNMENT);
    if (status != DALV_SUCCESS) return status;
    // A zeroed page holds only descriptors with a clear valid bit, so no page of the segment
    // counts as present yet.
    dalv_memset_jx(pd_table.pd_page_addr.va, 0, DALV_HMC_PAGED_BP_SIZE, DALV_DMA_MEM);
    if ((status = AllocatePdEntries(hw, &pd_table)) != DALV_SUCCESS) {
      // Gives the descriptor page back, so that a failed add leaves no memory behind.
      dalv_free_dma_mem(hw, &pd_table.pd_page_addr);
      return status;
    }
    pd_table.ref_cnt = 0;
    pd_table.sd_index = sd_index;
  } else {
    dalv_hmc_bp& bp = entry->u.bp;
    const dalv_status_code status = dalv_allocate_dma_mem(hw, &bp.addr, dalv_mem_bp,
                                                          direct_mode_sz,
                                                          DALV_HMC_PD_BP_BUF_ALIGNMENT);
    if (status != DALV_SUCCESS) return status;
    dalv_memset_jx(bp.addr.va, 0, direct_mode_sz, DALV_DMA_MEM);
    bp.entry_type = DALV_SD_TYPE_DIRECT;
    bp.sd_pd_index = sd_index;
    bp.ref_cnt = 0;
  }
  // Reached only when every allocation succeeded; a failed call leaves the old type in place.
  entry->entry_type = type;
  return DALV_SUCCESS;
}

// A removal's preparation, then its second half as a PF when the entry is
// to go; an entry others still use stays and the answer is 0.
dalv_status_code RemoveBothHalves(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT32 idx,
                                  dalv_status_code (*prep)(dalv_hmc_info*, UINT32),
                                  dalv_status_code (*remove)(dalv_hw*, dalv_hmc_info*, UINT32,
                                                             BOOLEAN)) {
  // The preparation checks the index and lowers the counts; the second half relies on that and
  // does not check the index itself.
  const dalv_status_code status = prep(hmc_info, idx);
  // Covers an entry still in use as well as one with nothing to remove; neither is an error to the
  // caller.
  if (status == DALV_ERR_NOT_READY) return DALV_SUCCESS;
  if (status != DALV_SUCCESS) return status;
  return remove(hw, hmc_info, idx, TRUE);
}

}  // namespace

// Creates the segment on first use and counts its users. Each add of a direct segment raises its
// count, so a valid one added twice needs two calls of dalv_remove_sd_bp before it goes. A paged
// segment is not counted here: its count is that of its pages.
dalv_status_code dalv_add_sd_table_entry(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT32 sd_index,
                                         dalv_sd_entry_type type, UINT64 direct_mode_sz) {
  if (hmc_info->sd_table.sd_entry == nullptr) {
    dalv_debug(hw, DALV_DEBUG_INIT, "%s: dalv_add_sd_table_entry: bad sd_entry\n", __func__);
    return DALV_ERR_BAD_PTR;
  }
  if (sd_index >= hmc_info->sd_table.sd_cnt) {
    dalv_debug(hw, DALV_DEBUG_INIT, "%s: dalv_add_sd_table_entry: bad sd_index\n", __func__);
    return DALV_ERR_INVALID_SD_INDEX;
  }
  dalv_hmc_sd_entry* entry = &hmc_info->sd_table.sd_entry[sd_index];
  if (!entry->valid) {
    const dalv_status_code status = NewSd(hw, entry, sd_index, type, direct_mode_sz);
    if (status != DALV_SUCCESS) return status;
    // Counts segments, not users, so it rises only when a new one is made.
    ++hmc_info->sd_table.ref_cnt;
  }
  if (entry->entry_type == DALV_SD_TYPE_DIRECT) ++entry->u.bp.ref_cnt;
  return DALV_SUCCESS;
}

// Adds one user to a page, backing the page first if it is new. The index runs over all segments:
// with 512 pages in each, page 1,300 is page 276 of segment 2. The segment must have been added
// before.
dalv_status_code dalv_add_pd_table_entry(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT32 pd_index,
                                         dalv_dma_mem* rsrc_pg) {
  const UINT32 sd_idx = pd_index / DALV_HMC_PD_CNT_IN_SD;
  if (sd_idx >= hmc_info->sd_table.sd_cnt) {
    dalv_debug(hw, DALV_DEBUG_INIT, "%s: dalv_add_pd_table_entry: bad pd_index\n", __func__);
    return DALV_ERR_INVALID_PAGE_DESC_INDEX;
  }
  dalv_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[sd_idx];
  // A direct segment is backed as a whole and has no page entries, so there is nothing to add.
  if (sd.entry_type != DALV_SD_TYPE_PAGED) return DALV_SUCCESS;
  dalv_hmc_pd_table& pd_table = sd.u.pd_table;
  // The array goes when the segment's last page does; a later page brings
  // it back.
  if (pd_table.pd_entry == nullptr) {
    const dalv_status_code status = AllocatePdEntries(hw, &pd_table);
    if (status != DALV_SUCCESS) return status;
  }
  const UINT32 rel_pd_idx = pd_index % DALV_HMC_PD_CNT_IN_SD;
  dalv_hmc_pd_entry& pd_entry = pd_table.pd_entry[rel_pd_idx];
  if (!pd_entry.valid) {
    // A page supplied by the caller stays the caller's: rsrc_pg records this, and
    // dalv_remove_pd_bp then does not free it.
    if (rsrc_pg != nullptr) {
      pd_entry.rsrc_pg = TRUE;
      pd_entry.bp.addr = *rsrc_pg;
    } else {
      const dalv_status_code status =
          dalv_allocate_dma_mem(hw, &pd_entry.bp.addr, dalv_mem_bp, DALV_HMC_PAGED_BP_SIZE,
                                DALV_HMC_PD_BP_BUF_ALIGNMENT);
      // Nothing has been counted or marked valid yet, so the entry can simply be tried again.
      if (status != DALV_SUCCESS) return status;
      dalv_memset_jx(pd_entry.bp.addr.va, 0, DALV_HMC_PAGED_BP_SIZE, DALV_DMA_MEM);
      pd_entry.rsrc_pg = FALSE;
    }
    pd_entry.bp.sd_pd_index = pd_index;
    pd_entry.bp.entry_type = DALV_SD_TYPE_PAGED;
    pd_entry.bp.ref_cnt = 0;
    // Bit 0 marks the descriptor valid: a page at 0x12345000 is written as 0x12345001.
    const UINT64 descriptor = pd_entry.bp.addr.pa | 1;
    // Descriptors are 8 bytes each, so page 276 of a segment lies at byte 2,208 of the descriptor
    // page.
    dalv_memcpy_jx(static_cast<UINT64*>(pd_table.pd_page_addr.va) + rel_pd_idx, &descriptor,
                   sizeof descriptor, DALV_NONDMA_TO_DMA);
    pd_entry.sd_index = sd_idx;
    pd_entry.valid = TRUE;
    // Counts the segment's valid pages. dalv_prep_remove_pd_page lets the segment go only when
    // this is back at 0.
    ++pd_table.ref_cnt;
  }
  // Counts users of this one page and rises on every call, for a new page as for an existing one.
  ++pd_entry.bp.ref_cnt;
  return DALV_SUCCESS;
}

// Takes one user off a page. The last one clears the descriptor, has the device drop its cached
// copy and releases the memory, in that order, so that the device does not keep a descriptor of
// freed memory.
dalv_status_code dalv_remove_pd_bp(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT32 idx) {
  const UINT32 sd_idx = idx / DALV_HMC_PD_CNT_IN_SD;
  if (sd_idx >= hmc_info->sd_table.sd_cnt) {
    dalv_debug(hw, DALV_DEBUG_INIT, "%s: dalv_remove_pd_bp: bad idx\n", __func__);
    return DALV_ERR_INVALID_PAGE_DESC_INDEX;
  }
  dalv_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[sd_idx];
  if (sd.entry_type != DALV_SD_TYPE_PAGED) {
    dalv_debug(hw, DALV_DEBUG_INIT, "%s: dalv_remove_pd_bp: wrong sd_entry type\n", __func__);
    return DALV_ERR_INVALID_SD_TYPE;
  }
  dalv_hmc_pd_table& pd_table = sd.u.pd_table;
  const UINT32 rel_pd_idx = idx % DALV_HMC_PD_CNT_IN_SD;
  // A page nobody uses has no count to lower.
  if (pd_table.pd_entry == nullptr || !pd_table.pd_entry[rel_pd_idx].valid) return DALV_SUCCESS;
  dalv_hmc_pd_entry& pd_entry = pd_table.pd_entry[rel_pd_idx];
  if (--pd_entry.bp.ref_cnt != 0) return DALV_SUCCESS;
  pd_entry.valid = FALSE;
  --pd_table.ref_cnt;
  dalv_memset_jx(static_cast<UINT64*>(pd_table.pd_page_addr.va) + rel_pd_idx, 0,
                 sizeof(UINT64), DALV_DMA_MEM);
  dalv_wr32(hw, DALV_PFHMC_PDINV, sd_idx | idx << DALV_PFHMC_PDINV_PMPDIDX_SHIFT);
  dalv_status_code status = DALV_SUCCESS;
  // A failure to free is answered at the end, but the page has already been taken out of the
  // counts by then.
  if (!pd_entry.rsrc_pg) status = dalv_free_dma_mem(hw, &pd_entry.bp.addr);
  // Has to follow the last use of pd_entry, which points into this array. The descriptor page
  // itself stays until dalv_remove_pd_page_new.
  if (pd_table.ref_cnt == 0) FreePdEntries(hw, &pd_table);
  return status;
}

// Takes one user off a direct segment, in the host's records only. Success means that the last
// user is gone and dalv_remove_sd_bp_new must follow; until then the answer is DALV_ERR_NOT_READY.
dalv_status_code dalv_prep_remove_sd_bp(dalv_hmc_info* hmc_info, UINT32 idx) {
  if (idx >= hmc_info->sd_table.sd_cnt) return DALV_ERR_INVALID_SD_INDEX;
  dalv_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[idx];
  // Tested before the decrement, so that a count of 0 is not lowered further.
  if (sd.u.bp.ref_cnt == 0) return DALV_ERR_NOT_READY;
  if (--sd.u.bp.ref_cnt != 0) return DALV_ERR_NOT_READY;
  sd.valid = FALSE;
  --hmc_info->sd_table.ref_cnt;
  return DALV_SUCCESS;
}

// Expects an index that dalv_prep_remove_sd_bp has accepted, as it uses it unchecked.
dalv_status_code dalv_remove_sd_bp_new(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT32 idx,
                                       BOOLEAN is_pf) {
  if (!is_pf) return DALV_NOT_SUPPORTED;
  // The device's entry is made invalid before the memory behind it is freed; the other way round
  // it would still point at released memory.
  WriteSd(hw, idx, 0, kSdDirectInvalid);
  return dalv_free_dma_mem(hw, &hmc_info->sd_table.sd_entry[idx].u.bp.addr);
}

dalv_status_code dalv_remove_sd_bp(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT32 idx) {
  return RemoveBothHalves(hw, hmc_info, idx, dalv_prep_remove_sd_bp, dalv_remove_sd_bp_new);
}

// Unlike the direct case this lowers no user count: the pages must first have gone one by one
// through dalv_remove_pd_bp.
dalv_status_code dalv_prep_remove_pd_page(dalv_hmc_info* hmc_info, UINT32 idx) {
  if (idx >= hmc_info->sd_table.sd_cnt) return DALV_ERR_INVALID_SD_INDEX;
  dalv_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[idx];
  // A null address means that the segment has no descriptor page to free.
  if (sd.u.pd_table.ref_cnt != 0 || sd.u.pd_table.pd_page_addr.va == nullptr)
    return DALV_ERR_NOT_READY;
  sd.valid = FALSE;
  --hmc_info->sd_table.ref_cnt;
  return DALV_SUCCESS;
}

// Invalidates the device's entry first, then frees the array and the descriptor page that the
// entry referred to. The index must have passed dalv_prep_remove_pd_page.
dalv_status_code dalv_remove_pd_page_new(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT32 idx,
                                         BOOLEAN is_pf) {
  if (!is_pf) return DALV_NOT_SUPPORTED;
  WriteSd(hw, idx, 0, kSdPagedInvalid);
  dalv_hmc_pd_table& pd_table = hmc_info->sd_table.sd_entry[idx].u.pd_table;
  // A segment whose pages never came still holds its page-entry array.
  FreePdEntries(hw, &pd_table);
  return dalv_free_dma_mem(hw, &pd_table.pd_page_addr);
}

// Answers success without freeing anything while pages of the segment are still valid, so success
// alone does not prove that the segment is gone.
dalv_status_code dalv_remove_pd_page(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT32 idx) {
  return RemoveBothHalves(hw, hmc_info, idx, dalv_prep_remove_pd_page, dalv_remove_pd_page_new);
}
