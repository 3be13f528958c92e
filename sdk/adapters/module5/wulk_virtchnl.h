// The RDMA virtual channel's PF side: its dispatcher with its per-VF
// records, its responses, and the deferred PF work the OS hooks run.
#pragma once

#include "module5/wulk_type.h"
#include "module5/wulk_vchnl_vf.h"

// Deferred PF work on a VF's add or delete request.
struct wulk_virtchnl_work_info {
  void (*callback_fcn)(wulk_vfdev* vf_dev);
  wulk_vfdev* worker_vf_dev;
};

// The PF's receive handler.
wulk_status_code wulk_vchnl_recv_pf(wulk_sc_dev* dev, UINT32 vf_id, UINT8* msg, UINT16 len);

// The PF's responses to a request (send failures are only printed).
void vchnl_pf_send_error_resp(wulk_sc_dev* dev, UINT32 vf_id, const wulk_virtchnl_op_buf* vchnl_msg,
                              UINT16 op_ret_code);
void vchnl_pf_send_get_hmc_fcn_resp(wulk_sc_dev* dev, UINT32 vf_id,
                                    const wulk_virtchnl_op_buf* vchnl_msg, UINT16 hmc_fcn);
void vchnl_pf_send_get_ver_resp(wulk_sc_dev* dev, UINT32 vf_id,
                                const wulk_virtchnl_op_buf* vchnl_msg);

// The deferred PF work: the HMC-function command's completion (the
// parameter is the VF's record, as handed in wulk_hmc_fcn_info), and the
// add and delete of a VF's object range.
void pf_cqp_get_hmc_fcn_callback(wulk_sc_dev* dev, void* callback_param,
                                 wulk_ccq_cqe_info* cqe_info);
void pf_add_hmc_obj_callback(wulk_vfdev* vf_dev);
void pf_del_hmc_obj_callback(wulk_vfdev* vf_dev);
