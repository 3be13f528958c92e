// The RDMA virtual channel between a VF's control code and its PF: the wire
// records, the VF's requests, the PF's dispatcher with its per-VF records,
// and the deferred PF work the OS hooks run.
#pragma once

#include <cstddef>

#include "module5/wulk_type.h"

enum wulk_vchnl_ops : UINT16 {
  WULK_VCHNL_OP_GET_VER = 0,
  WULK_VCHNL_OP_GET_HMC_FCN = 1,
  WULK_VCHNL_OP_ADD_HMC_OBJ_RANGE = 2,
  WULK_VCHNL_OP_DEL_HMC_OBJ_RANGE = 3,
  WULK_VCHNL_OP_GET_STATS = 4,
};

// The response: the requester's context, the whole length, the signed
// result, then the data.
#pragma pack(push, 1)
struct wulk_virtchnl_resp_buf {
  UINT64 iw_chnl_op_ctx;
  UINT16 iw_chnl_buf_len;
  INT16 iw_op_ret_code;
  UINT16 rsvd[2];
  UINT8 iw_chnl_buf[1];
};

// The add and delete requests' parameters.
struct wulk_virtchnl_hmc_obj_range {
  UINT16 obj_type;
  UINT16 rsvd;
  UINT32 start_index;
  UINT32 obj_count;
};
#pragma pack(pop)

// Header bytes ahead of a message's parameters or a response's data; a
// message without parameters (or a response without data) carries one zero
// byte more.
constexpr UINT16 WULK_VCHNL_HEADER_BYTES = 16;
// The longest message: the header and the 511-byte parameter area.
constexpr UINT16 WULK_VCHNL_MAX_MSG_BYTES = WULK_VCHNL_HEADER_BYTES + 511;

static_assert(offsetof(wulk_virtchnl_op_buf, iw_chnl_buf_len) == 4);
static_assert(offsetof(wulk_virtchnl_op_buf, iw_chnl_op_ctx) == 8);
static_assert(offsetof(wulk_virtchnl_op_buf, iw_chnl_buf) == WULK_VCHNL_HEADER_BYTES);
static_assert(sizeof(wulk_virtchnl_op_buf) == 17);
static_assert(offsetof(wulk_virtchnl_resp_buf, iw_chnl_buf_len) == 8);
static_assert(offsetof(wulk_virtchnl_resp_buf, iw_op_ret_code) == 10);
static_assert(offsetof(wulk_virtchnl_resp_buf, iw_chnl_buf) == WULK_VCHNL_HEADER_BYTES);
static_assert(sizeof(wulk_virtchnl_resp_buf) == 17);
static_assert(offsetof(wulk_virtchnl_hmc_obj_range, start_index) == 4);
static_assert(offsetof(wulk_virtchnl_hmc_obj_range, obj_count) == 8);
static_assert(sizeof(wulk_virtchnl_hmc_obj_range) == 12);
static_assert(sizeof(wulk_dev_hw_stats) == 280);
static_assert(sizeof(wulk_vchnl_vf_msg_buffer) >= WULK_VCHNL_MAX_MSG_BYTES);

// One request of a VF, alive for the request function's call; its address
// travels as the message's context.
struct wulk_virtchnl_req {
  wulk_sc_dev* dev;
  wulk_virtchnl_op_buf* vchnl_msg;
  void* parm;
  UINT32 vf_id;
  UINT16 parm_len;
  INT16 ret_code;
};

// Deferred PF work on a VF's add or delete request.
struct wulk_virtchnl_work_info {
  void (*callback_fcn)(wulk_vfdev* vf_dev);
  wulk_vfdev* worker_vf_dev;
};

// The VF side's requests: each sends to the PF and returns once the wait
// hook does, with the response's result.
wulk_status_code wulk_vchnl_vf_get_ver(wulk_sc_dev* dev, UINT32* vchnl_ver);
wulk_status_code wulk_vchnl_vf_get_hmc_fcn(wulk_sc_dev* dev, UINT16* hmc_fcn);
wulk_status_code wulk_vchnl_vf_add_hmc_objs(wulk_sc_dev* dev, wulk_hmc_rsrc_type rsrc_type,
                                            UINT32 start_index, UINT32 rsrc_count);
wulk_status_code wulk_vchnl_vf_del_hmc_obj(wulk_sc_dev* dev, wulk_hmc_rsrc_type rsrc_type,
                                           UINT32 start_index, UINT32 rsrc_count);
wulk_status_code wulk_vchnl_vf_get_pe_stats(wulk_sc_dev* dev, wulk_dev_hw_stats* hw_stats);

// Receive handlers of the two sides.
wulk_status_code wulk_vchnl_recv_pf(wulk_sc_dev* dev, UINT32 vf_id, UINT8* msg, UINT16 len);
wulk_status_code wulk_vchnl_recv_vf(wulk_sc_dev* dev, UINT32 vf_id, UINT8* msg, UINT16 len);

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
