// The RDMA control device: its operation tables, its initialisation (the
// PF's or the VF's register set and doorbell area, and the VF's channel
// handshake), its protection domains and its flow-control preset.
#include "module5/wulk_ctrl.h"

#include <array>

#include "module5/dalv_osdep.h"
#include "module5/dalv_regs.h"
#include "module5/wulk_hmc.h"
#include "module5/wulk_osdep.h"
#include "module5/wulk_regs.h"
#include "module5/wulk_sc_pble.h"
#include "module5/wulk_user_queues.h"
#include "module5/wulk_vf.h"
#include "module5/wulk_virtchnl.h"

// ---------------------------------------------------------------------------
// The operation tables.

const wulk_cqp_ops iw_cqp_ops = {wulk_sc_cqp_init,         wulk_sc_cqp_create,
                                 wulk_sc_cqp_post_sq,      wulk_sc_cqp_get_next_send_wqe,
                                 wulk_sc_cqp_destroy,      wulk_sc_poll_for_cqp_op_done};
// Filled by position, as are the other tables here, so the entries must stand in the order in
// which the table's type declares its members. Two functions of the same signature could change
// places without the compiler objecting.
const wulk_ccq_ops iw_ccq_ops = {wulk_sc_ccq_init,        wulk_sc_ccq_create,
                                 wulk_sc_ccq_destroy,     wulk_sc_ccq_create_done,
                                 wulk_sc_ccq_get_cqe_info, wulk_sc_ccq_arm};
// Also carries the cceq functions, so the control CQ's event queue is driven through the same
// table as the ordinary ones.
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
// The cache sizing calls the FPM query and commit through this table by way of dev->cqp_misc_ops,
// so a device has to pass wulk_device_init before its cache can be sized.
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
// The last two slots hold null; a caller must not call through them without testing them first.
const wulk_hmc_ops iw_hmc_ops = {wulk_sc_init_iw_hmc,
                                 wulk_sc_parse_fpm_query_buf,
                                 wulk_sc_configure_iw_fpm,
                                 wulk_sc_parse_fpm_commit_buf,
                                 wulk_sc_pf_hmc_init_pble,
                                 wulk_sc_pf_hmc_alloc_pble,
                                 wulk_sc_pfvf_hmc_free_pble,
                                 wulk_sc_pf_hmc_del_pble_objects,
                                 wulk_sc_pf_hmc_pble_get_va,
                                 wulk_sc_pf_hmc_pble_get_first_fpm_idx,
                                 wulk_sc_create_hmc_obj,
                                 wulk_sc_del_hmc_obj,
                                 nullptr,
                                 nullptr};

// ---------------------------------------------------------------------------
// The device.

wulk_status_code wulk_device_init(wulk_sc_dev* dev, wulk_device_init_info* info) {
  // The command lock and list are set up before any step that can fail, so a device whose
  // initialisation stops early still has both in a defined state.
  dalv_init_spinlock_jx(&dev->cqp_lock);
  wulk_list_init_head(&dev->cqp_cmd_head);
  wulk_status_code status = wulk_device_init_uk(&dev->dev_uk);
  if (status != WULK_SUCCESS) return status;
  // Set before the first wulk_debug call below, which is given this device.
  dev->debug_mask = info->debug_mask;
  // Must come before the PF branch, which calls through dev_pestat.ops.
  status = wulk_device_init_pestat(&dev->dev_pestat);
  if (status != WULK_SUCCESS) {
    wulk_debug(dev, WULK_DEBUG_DEV, "%s: wulk_device_init_pestat failed\n", __func__);
    return status;
  }
  // For a VF this is a starting value; the function number the PF reports in the handshake below
  // replaces it.
  dev->hmc_fn_id = info->hmc_fn_id;
  dev->qs_handle = info->qs_handle;
  dev->exception_lan_queue = info->exception_lan_queue;
  dev->is_pf = info->is_pf;
  // The two FPM buffers stay the caller's: the device keeps their virtual and physical addresses,
  // and the cache sizing later reads and writes through them.
  dev->fpm_query_buf_pa = info->fpm_query_buf_pa;
  dev->fpm_query_buf = info->fpm_query_buf;
  dev->fpm_commit_buf_pa = info->fpm_commit_buf_pa;
  dev->fpm_commit_buf = info->fpm_commit_buf;
  dev->hw = info->hw;
  // dev->hw is the caller's own record, not a copy, so this changes the caller's object. It has to
  // happen before the register read and the doorbell address below, which both start from hw_addr.
  // info->hw must not be null.
  dev->hw->hw_addr = static_cast<UINT8*>(info->bar0);
  if (dev->is_pf) {
    dev->dev_pestat.ops.iw_hw_stat_init(&dev->dev_pestat, dev->hmc_fn_id, dev->hw, TRUE);
    dalv_init_spinlock_jx(&dev->dev_pestat.stats_lock);
    const UINT32 config = wulk_rd32(dev->hw, DALV_GLPCI_BARCTL);
    // The shift binds tighter than the mask, so the field is first moved down to bit 0 and then
    // cut to its width.
    const UINT32 size =
        config >> DALV_GLPCI_BARCTL_DOORBELL_SHIFT & DALV_GLPCI_BARCTL_DOORBELL_MASK;
    // A doorbell size of 1 or 2 passes; any other value, 0 included, ends the initialisation
    // before the doorbell address and the operation tables are set, so such a device must not be
    // used.
    if (size != 1 && size != 2) {
      wulk_debug(dev, WULK_DEBUG_DEV, "%s: PE doorbell is not enabled in CSR val 0x%x\n",
                 __func__, config);
      return WULK_ERR_PE_DOORBELL_NOT_ENABLED;
    }
  }
  // PF and VF find their doorbells at different offsets from the same mapped base, so is_pf must
  // be right by now.
  dev->db_addr = dev->hw->hw_addr + (dev->is_pf ? WULK_PF_DB_OFFSET : WULK_VF_DB_OFFSET);
  // The tables are constants shared by all devices; each device holds pointers to them and must
  // not write through these.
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
  // Must be set before the VF handshake below, whose requests to the PF need the caller's send
  // function.
  dev->vchnl_if.vchnl_send = info->vchnl_send;
  status = WULK_SUCCESS;
  if (dev->is_pf) {
    dev->vchnl_if.vchnl_recv = wulk_vchnl_recv_pf;
  } else {
    // The receive handler is in place before the first request goes out, so that an answer has
    // somewhere to arrive.
    dev->vchnl_if.vchnl_recv = wulk_vchnl_recv_vf;
    UINT32 version = 0;
    // First half of the handshake. The function number is asked for only when the version request
    // succeeded, and the status of the last request made becomes the result of the whole
    // initialisation.
    status = wulk_vchnl_vf_get_ver(dev, &version);
    wulk_debug(dev, WULK_DEBUG_DEV, "%s: Get Channel version rc = 0x%0x, version is %u\n",
               __func__, static_cast<UINT32>(status), version);
    if (status == WULK_SUCCESS) {
      UINT16 function = 0;
      status = wulk_vchnl_vf_get_hmc_fcn(dev, &function);
      wulk_debug(dev, WULK_DEBUG_DEV, "%s Get HMC function rc = 0x%0x, hmc fcn is %u\n",
                 __func__, static_cast<UINT32>(status), function);
      // The answer is 16 bits wide but the device keeps the low 8: 0x0012 is stored as 0x12. When
      // the request fails, the number taken from info stays.
      if (status == WULK_SUCCESS) dev->hmc_fn_id = static_cast<UINT8>(function);
    }
  }
  // Set for PF and VF alike, and even when the handshake failed; the returned status alone tells
  // the caller whether the device is usable.
  dev->iw_vf_cqp_ops = &iw_vf_cqp_ops;
  return status;
}

// Fills the caller's record and posts no command, so it cannot fail. The caller chooses pd_id and
// must keep it unique; dev has to outlive the record, which points to it.
void wulk_sc_pd_init(wulk_sc_dev* dev, wulk_sc_pd* pd, UINT16 pd_id) {
  pd->signature = WULK_PD_SIGNATURE;
  pd->size = sizeof(*pd);
  pd->pd_id = pd_id;
  pd->dev = dev;
}

// Each group of the preset is read whole before it is written back.
void wulk_set_fc(wulk_sc_dev* dev) {
  // One slot for each preset row, so a row's register value is found under the row's own index.
  std::array<UINT32, std::size(WULK_FC_PRESET)> values{};
  // A group is a run of neighbouring rows with the same group value. For groups 7, 7, 9 the first
  // pass covers rows 0 and 1 and the second covers row 2. Rows of one group must therefore stay
  // adjacent in the table, or they are handled as separate runs.
  size_t first = 0;
  while (first < std::size(WULK_FC_PRESET)) {
    size_t end = first;
    // The bound is tested before the row is read, which keeps the last run from reading past the
    // table.
    while (end < std::size(WULK_FC_PRESET) &&
           WULK_FC_PRESET[end].group == WULK_FC_PRESET[first].group)
      values[end] = wulk_rd32(dev->hw, WULK_FC_PRESET[end].reg), ++end;
    // Bits are cleared before others are set: a value of 0xF0 with clear 0x30 and set 0x10 is
    // written back as 0xD0. Two rows of one group naming the same register would both start from
    // the old value, and the later write would win.
    for (size_t row = first; row < end; ++row)
      wulk_wr32(dev->hw, WULK_FC_PRESET[row].reg,
                (values[row] & ~WULK_FC_PRESET[row].clear) | WULK_FC_PRESET[row].set);
    // The run holds at least its first row, so end is past first and the loop always advances.
    first = end;
  }
}
