// The host-memory cache's segment and page entries: adding them with their
// DMA memory, counting their users and removing them when the last one goes,
// with the device's segment table and page invalidation kept in step.
#pragma once

#include "module5/dalv_type.h"

// A segment covers 2 MB: a direct one with one backing area, a paged one
// with 512 pages of 4 KB whose descriptors sit in one 4 KB page.
constexpr UINT64 DALV_HMC_DIRECT_BP_SIZE = 0x200000;
constexpr UINT64 DALV_HMC_PAGED_BP_SIZE = 4096;
constexpr UINT32 DALV_HMC_PD_CNT_IN_SD = 512;
constexpr UINT32 DALV_HMC_PD_BP_BUF_ALIGNMENT = 4096;
constexpr UINT32 DALV_HMC_INFO_SIGNATURE = 0x484D5347;

// Adds the entry (its memory when it is new) and counts a direct entry's
// user; -19 without an entry array, -45 for an index beyond it.
dalv_status_code dalv_add_sd_table_entry(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT32 sd_index,
                                         dalv_sd_entry_type type, UINT64 direct_mode_sz);
// Adds a page of a paged segment (the caller's, or a new one) and counts
// its user; nothing in a segment of another type; -46 beyond the table.
dalv_status_code dalv_add_pd_table_entry(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT32 pd_index,
                                         dalv_dma_mem* rsrc_pg);
// Drops a page's user; the last one takes the page from the device and
// frees it (-46 beyond the table, -47 outside a paged segment).
dalv_status_code dalv_remove_pd_bp(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT32 idx);

// Removing segments in two halves: the preparation drops the user and
// marks the entry invalid when it was the last (-63 while others remain);
// the second half, for a PF only (-64 otherwise), clears the device's entry
// and frees the memory. The whole forms answer 0 while users remain.
dalv_status_code dalv_prep_remove_sd_bp(dalv_hmc_info* hmc_info, UINT32 idx);
dalv_status_code dalv_remove_sd_bp_new(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT32 idx,
                                       BOOLEAN is_pf);
dalv_status_code dalv_remove_sd_bp(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT32 idx);
dalv_status_code dalv_prep_remove_pd_page(dalv_hmc_info* hmc_info, UINT32 idx);
dalv_status_code dalv_remove_pd_page_new(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT32 idx,
                                         BOOLEAN is_pf);
dalv_status_code dalv_remove_pd_page(dalv_hw* hw, dalv_hmc_info* hmc_info, UINT32 idx);
