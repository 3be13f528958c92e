// The PBLE pool: chunks of consecutive PBLEs of the HMC's PBLE object,
// backed by host memory on demand and handed out by index.
#pragma once

#include "module5/wulk_type.h"

wulk_status_code wulk_sc_pf_hmc_init_pble(wulk_sc_dev* dev);
wulk_status_code wulk_sc_pf_hmc_alloc_pble(wulk_sc_dev* dev, wulk_chunk_size size,
                                           UINT32* index);
wulk_status_code wulk_sc_pfvf_hmc_free_pble(wulk_sc_dev* dev, wulk_chunk_size size,
                                            UINT32 index);
wulk_status_code wulk_sc_pf_hmc_pble_get_va(wulk_sc_dev* dev, wulk_chunk_size size,
                                            UINT32 index, UINT64* va);
wulk_status_code wulk_sc_pf_hmc_pble_get_first_fpm_idx(wulk_sc_dev* dev, wulk_chunk_size size,
                                                       UINT32 index, UINT32* fpm_index);
// Releases the backing of the function's whole PBLE area.
wulk_status_code wulk_sc_pf_hmc_del_pble_objects(wulk_sc_dev* dev, UINT8 hmc_fn_id);
// Adds backing for the chunks after the last backed one of the size.
wulk_status_code wulk_pf_hmc_add_bp_for_pble(wulk_sc_dev* dev, UINT8 hmc_fn_id,
                                             wulk_chunk_size size);

// The VF side: a VF's pool over pages it supplies, and the PF's record of
// them.
wulk_status_code wulk_vf_hmc_alloc_pble(wulk_sc_dev* dev, wulk_chunk_size size,
                                        UINT32* first_index, UINT64* va, UINT32* index);
wulk_status_code wulk_vf_hmc_add_bp(wulk_sc_dev* dev, wulk_hmc_bp* bp,
                                    wulk_sd_entry_type entry_type, wulk_chunk_size size,
                                    UINT32* index);
wulk_status_code wulk_vf_free_pbl_chunk_bp(wulk_sc_dev* dev);
wulk_status_code wulk_pf_configure_vf_bp_for_pbles(wulk_sc_dev* dev, UINT8 hmc_fn_id,
                                                   wulk_sd_entry_type entry_type,
                                                   UINT32 sd_pd_index, UINT64 page_pa);
wulk_status_code wulk_pf_unconfigure_vf_pble_bp(wulk_sc_dev* dev, UINT8 hmc_fn_id);
