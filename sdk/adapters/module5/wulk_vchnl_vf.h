// The RDMA virtual channel between a VF's control code and its PF: the wire
// records and operations both sides read, and the VF side's requests and
// receive handler.
#pragma once

#include <algorithm>
#include <array>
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

// The VF side's requests: each sends to the PF and returns once the wait
// hook does, with the response's result.
wulk_status_code wulk_vchnl_vf_get_ver(wulk_sc_dev* dev, UINT32* vchnl_ver);
wulk_status_code wulk_vchnl_vf_get_hmc_fcn(wulk_sc_dev* dev, UINT16* hmc_fcn);
wulk_status_code wulk_vchnl_vf_add_hmc_objs(wulk_sc_dev* dev, wulk_hmc_rsrc_type rsrc_type,
                                            UINT32 start_index, UINT32 rsrc_count);
wulk_status_code wulk_vchnl_vf_del_hmc_obj(wulk_sc_dev* dev, wulk_hmc_rsrc_type rsrc_type,
                                           UINT32 start_index, UINT32 rsrc_count);
wulk_status_code wulk_vchnl_vf_get_pe_stats(wulk_sc_dev* dev, wulk_dev_hw_stats* hw_stats);
wulk_status_code wulk_vchnl_recv_vf(wulk_sc_dev* dev, UINT32 vf_id, UINT8* msg, UINT16 len);

namespace wulk_vchnl {

constexpr UINT16 kRangeBytes = sizeof(wulk_virtchnl_hmc_obj_range);

// The whole length of a message or response with n parameter or data bytes.
constexpr UINT16 WireLength(UINT16 bytes) {
  return WULK_VCHNL_HEADER_BYTES + std::max<UINT16>(bytes, 1);
}

// One operation: what the VF sends and what it expects back.
struct Operation {
  UINT16 request_len;
  UINT16 data_len;  // response data; the response is WireLength(data_len) long
  bool range;       // the request carries a wulk_virtchnl_hmc_obj_range
  const CHAR* name;
};

// Indexed by operation code.
constexpr std::array<Operation, 5> kOperations = {{
    {17, 4, false, "WULK_VCHNL_OP_GET_VER"},
    {17, 2, false, "WULK_VCHNL_OP_GET_HMC_FCN"},
    {28, 0, true, "WULK_VCHNL_OP_ADD_HMC_OBJ_RANGE"},
    {28, 0, true, "WULK_VCHNL_OP_DEL_HMC_OBJ_RANGE"},
    {296, sizeof(wulk_dev_hw_stats), false, "WULK_VCHNL_OP_GET_STATS"},
}};
static_assert(WireLength(kOperations[WULK_VCHNL_OP_GET_VER].data_len) == 20);
static_assert(WireLength(kOperations[WULK_VCHNL_OP_GET_HMC_FCN].data_len) == 18);
static_assert(WireLength(kOperations[WULK_VCHNL_OP_ADD_HMC_OBJ_RANGE].data_len) == 17);
static_assert(kOperations[WULK_VCHNL_OP_ADD_HMC_OBJ_RANGE].request_len ==
              WULK_VCHNL_HEADER_BYTES + kRangeBytes);
static_assert(kOperations[WULK_VCHNL_OP_GET_STATS].request_len ==
              WULK_VCHNL_HEADER_BYTES + sizeof(wulk_dev_hw_stats));
static_assert(WireLength(kOperations[WULK_VCHNL_OP_GET_STATS].data_len) == 296);

inline const Operation* OperationOf(UINT16 code) {
  return code < kOperations.size() ? &kOperations[code] : nullptr;
}

}  // namespace wulk_vchnl
