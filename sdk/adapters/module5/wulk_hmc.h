// The RDMA host-memory cache (HMC): sizing a function's objects from the
// firmware's FPM query and commit, the segment and page descriptors that
// back them, object creation and deletion, and the PBLE pool.
#pragma once

#include "module5/wulk_type.h"

// The HMC operation table, slots in order.
struct wulk_hmc_ops {
  wulk_status_code (*init_iw_hmc)(wulk_sc_dev* dev, UINT8 hmc_fn_id);
  wulk_status_code (*parse_fpm_query_buf)(UINT64* buf, wulk_hmc_info* hmc_info,
                                          wulk_hmc_fpm_misc* hmc_fpm_misc);
  wulk_status_code (*configure_iw_fpm)(wulk_sc_dev* dev, UINT8 hmc_fn_id);
  wulk_status_code (*parse_fpm_commit_buf)(UINT64* buf, wulk_hmc_obj_info* info);
  wulk_status_code (*pf_hmc_init_pble)(wulk_sc_dev* dev);
  wulk_status_code (*pf_hmc_allocate_pble)(wulk_sc_dev* dev, wulk_chunk_size size, UINT32* index);
  wulk_status_code (*pfvf_hmc_free_pble)(wulk_sc_dev* dev, wulk_chunk_size size, UINT32 index);
  wulk_status_code (*pf_hmc_del_pble_objects)(wulk_sc_dev* dev, UINT8 hmc_fn_id);
  wulk_status_code (*pf_hmc_pble_get_va)(wulk_sc_dev* dev, wulk_chunk_size size, UINT32 index,
                                         UINT64* va);
  wulk_status_code (*pf_hmc_pble_get_first_fpm_index)(wulk_sc_dev* dev, wulk_chunk_size size,
                                                      UINT32 index, UINT32* fpm_index);
  wulk_status_code (*create_hmc_object)(wulk_sc_dev* dev, wulk_hmc_create_obj_info* info);
  wulk_status_code (*del_hmc_object)(wulk_sc_dev* dev, wulk_hmc_del_obj_info* info);
  // Not provided; nothing calls these two.
  wulk_status_code (*pf_init_vfhmc)(wulk_sc_dev* dev, UINT8 vf_hmc_fn_id, UINT32* vf_cnt_array);
  wulk_status_code (*vf_configure_vffpm)(wulk_sc_dev* dev, UINT32* vf_cnt_array);
};

extern const wulk_hmc_ops iw_hmc_ops;

// Bytes an SD and a PD cover.
constexpr UINT64 WULK_HMC_SD_BYTES = 0x200000;
constexpr UINT64 WULK_HMC_PD_BYTES = 0x1000;
constexpr UINT32 WULK_HMC_PDS_PER_SD = 512;

// ---------------------------------------------------------------------------
// Sizing.

// Whether the device may work on an HMC function: its own, or a VF
// function (16-46).
bool wulk_hmc_fn_allowed(const wulk_sc_dev* dev, UINT8 hmc_fn_id);
wulk_status_code wulk_sc_init_iw_hmc(wulk_sc_dev* dev, UINT8 hmc_fn_id);
wulk_status_code wulk_sc_parse_fpm_query_buf(UINT64* buf, wulk_hmc_info* hmc_info,
                                             wulk_hmc_fpm_misc* hmc_fpm_misc);
wulk_status_code wulk_sc_parse_fpm_commit_buf(UINT64* buf, wulk_hmc_obj_info* info);
wulk_status_code wulk_sc_configure_iw_fpm(wulk_sc_dev* dev, UINT8 hmc_fn_id);
// Sizes the device's own HMC for qp_count queue pairs within its SD limit,
// commits it and allocates its SD entry array.
wulk_status_code wulk_config_fpm_values(wulk_sc_dev* dev, UINT32 qp_count);
// Initialises a VF function's HMC with the counts given (or its maxima).
wulk_status_code wulk_pf_init_vfhmc(wulk_sc_dev* dev, UINT8 vf_hmc_fn_id, UINT32* vf_cnt_array);
// The first VF record holding the HMC function, or its cache; none when
// there is no such record.
wulk_vfdev* wulk_vfdev_from_fpm(wulk_sc_dev* dev, UINT8 hmc_fn_id);
wulk_hmc_info* wulk_vf_hmcinfo_from_fpm(wulk_sc_dev* dev, UINT8 hmc_fn_id);

// ---------------------------------------------------------------------------
// Backing tables.

wulk_status_code wulk_add_sd_table_entry(wulk_hw* hw, wulk_hmc_info* hmc_info, UINT32 sd_index,
                                         wulk_sd_entry_type type, UINT64 direct_mode_sz);
wulk_status_code wulk_add_pd_table_entry(wulk_hw* hw, wulk_hmc_info* hmc_info, UINT32 pd_index,
                                         dalv_dma_mem* rsrc_pg);
wulk_status_code wulk_remove_pd_bp(wulk_hw* hw, wulk_hmc_info* hmc_info, UINT32 idx,
                                   BOOLEAN is_pf);
wulk_status_code wulk_prep_remove_sd_bp(wulk_hmc_info* hmc_info, UINT32 idx);
wulk_status_code wulk_prep_remove_pd_page(wulk_hmc_info* hmc_info, UINT32 idx);
wulk_status_code wulk_hmc_finish_add_sd_reg(wulk_sc_dev* dev, wulk_hmc_create_obj_info* info);
wulk_status_code wulk_finish_del_sd_reg(wulk_sc_dev* dev, wulk_hmc_del_obj_info* info);
wulk_status_code wulk_hmc_sd_one(wulk_sc_dev* dev, UINT8 hmc_fn_id, UINT64 pa, UINT32 sd_idx,
                                 wulk_sd_entry_type type, bool setsd);
// Programs (setsd) the valid ones, or clears the invalid ones, of the first
// sd_cnt SDs collected in hmc_info->sd_indexes, 11 to a request.
wulk_status_code wulk_hmc_sd_grp(wulk_sc_dev* dev, wulk_hmc_info* hmc_info, UINT32 sd_cnt,
                                 bool setsd);
// A paged SD's 512 PD records, made when it has none.
wulk_status_code wulk_hmc_ensure_pd_entries(wulk_hw* hw, wulk_hmc_pd_table* pd_table);
// Frees what an SD holds: its PD page and PD records, or its direct area.
wulk_status_code wulk_hmc_free_sd_memory(wulk_hw* hw, wulk_hmc_sd_entry* entry);
// Clears the SD in the engine (its type chooses the data).
wulk_status_code wulk_hmc_clear_sd(wulk_sc_dev* dev, const wulk_hmc_info* hmc_info,
                                   UINT32 sd_idx);
wulk_status_code wulk_sc_create_hmc_obj(wulk_sc_dev* dev, wulk_hmc_create_obj_info* info);
wulk_status_code wulk_sc_del_hmc_obj(wulk_sc_dev* dev, wulk_hmc_del_obj_info* info);
