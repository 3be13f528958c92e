// The RDMA virtual channel's VF side. A VF builds each request in its
// device's message buffer, sends it to the PF and takes the response through
// its receive handler before the request returns.
#include "module5/wulk_vchnl_vf.h"

#include <cstdint>
#include <cstring>

#include "module5/wulk_osdep.h"

using namespace wulk_vchnl;

namespace {

// A request record's address as the message context carries it; the VF
// only compares contexts, it never follows one.
UINT64 ContextOf(const wulk_virtchnl_req* req) {
  // Going through uintptr_t keeps the cast valid where pointers are narrower than the 64-bit
  // context field.
  return static_cast<UINT64>(reinterpret_cast<std::uintptr_t>(req));
}

UINT8* BytesOf(wulk_vchnl_vf_msg_buffer* buffer) { return reinterpret_cast<UINT8*>(buffer); }

// ---------------------------------------------------------------------------
// VF side.

// Sends one request built in the device's message buffer and returns the
// wait hook's failure or the response's result.
wulk_status_code Request(wulk_sc_dev* dev, wulk_vchnl_ops code, void* parm,
                         const wulk_virtchnl_hmc_obj_range* range, const CHAR* caller) {
  if (dev == nullptr) return WULK_ERR_PARAM;
  // Without a transport nothing could ever answer.
  if (dev->vchnl_if.vchnl_send == nullptr) return WULK_ERR_NOT_READY;
  // The table is indexed without a bounds check, so code must be one of the enum's values, 0 to 4.
  const Operation& operation = kOperations[code];
  // The response size comes from the table, not from the caller, so a non-null parm must have room
  // for data_len bytes: 4 for the version, 2 for the HMC function, 280 for the statistics.
  wulk_virtchnl_req req{dev, &dev->vchnl_vf_msg_buf.vchnl_msg, parm, 0, operation.data_len, 0};
  UINT8* bytes = BytesOf(&dev->vchnl_vf_msg_buf);
  // The buffer is reused by each request on this device, so the whole length to be sent is cleared
  // first; otherwise bytes of an earlier request would go out in the fields and parameters not set
  // below.
  std::memset(bytes, 0, operation.request_len);
  wulk_virtchnl_op_buf* msg = req.vchnl_msg;
  msg->iw_op_code = code;
  msg->iw_op_ver = 0;
  // The PF rejects a message whose length field differs from the length it received. A range
  // request has 16 header bytes and 12 range bytes, 28 in both places.
  msg->iw_chnl_buf_len = operation.request_len;
  msg->iw_chnl_op_ctx = ContextOf(&req);
  if (range != nullptr) std::memcpy(bytes + WULK_VCHNL_HEADER_BYTES, range, sizeof *range);
  // This must be set before the send, because wulk_vchnl_recv_vf drops a response when it finds no
  // request here. There is one such pointer and one buffer per device, so requests on a device
  // must not overlap.
  dev->vchnl_req = &req;
  wulk_status_code status = dev->vchnl_if.vchnl_send(dev, 0, bytes, operation.request_len);
  if (status != WULK_SUCCESS) {
    wulk_debug(dev, WULK_DEBUG_VIRT, "%s: virt channel send failed 0x%x\n", operation.name,
               static_cast<UINT32>(status));
    wulk_debug(dev, WULK_DEBUG_VIRT, "%s Send message failed 0x%0x\n", caller,
               static_cast<UINT32>(status));
  } else {
    status = wulk_vf_wait_vchnl_resp(dev);
    // The receive handler stored ret_code through dev->vchnl_req; being signed, it keeps its sign
    // when widened to the status type.
    if (status == WULK_SUCCESS) status = static_cast<wulk_status_code>(req.ret_code);
  }
  // req lives on this stack frame, so the pointer is cleared after failures too; a late response
  // then finds null and is dropped instead of writing into a dead frame.
  dev->vchnl_req = nullptr;
  return status;
}

wulk_status_code RangeRequest(wulk_sc_dev* dev, wulk_vchnl_ops code, wulk_hmc_rsrc_type rsrc_type,
                              UINT32 start_index, UINT32 rsrc_count, const CHAR* caller) {
  // The type travels as 16 bits, and the PF refuses values from WULK_HMC_IW_MAX up.
  const wulk_virtchnl_hmc_obj_range range{static_cast<UINT16>(rsrc_type), 0, start_index,
                                          rsrc_count};
  return Request(dev, code, nullptr, &range, caller);
}

}  // namespace

wulk_status_code wulk_vchnl_vf_get_ver(wulk_sc_dev* dev, UINT32* vchnl_ver) {
  return Request(dev, WULK_VCHNL_OP_GET_VER, vchnl_ver, nullptr, __func__);
}

wulk_status_code wulk_vchnl_vf_get_hmc_fcn(wulk_sc_dev* dev, UINT16* hmc_fcn) {
  return Request(dev, WULK_VCHNL_OP_GET_HMC_FCN, hmc_fcn, nullptr, __func__);
}

wulk_status_code wulk_vchnl_vf_add_hmc_objs(wulk_sc_dev* dev, wulk_hmc_rsrc_type rsrc_type,
                                            UINT32 start_index, UINT32 rsrc_count) {
  return RangeRequest(dev, WULK_VCHNL_OP_ADD_HMC_OBJ_RANGE, rsrc_type, start_index, rsrc_count,
                      __func__);
}

wulk_status_code wulk_vchnl_vf_del_hmc_obj(wulk_sc_dev* dev, wulk_hmc_rsrc_type rsrc_type,
                                           UINT32 start_index, UINT32 rsrc_count) {
  return RangeRequest(dev, WULK_VCHNL_OP_DEL_HMC_OBJ_RANGE, rsrc_type, start_index, rsrc_count,
                      __func__);
}

wulk_status_code wulk_vchnl_vf_get_pe_stats(wulk_sc_dev* dev, wulk_dev_hw_stats* hw_stats) {
  return Request(dev, WULK_VCHNL_OP_GET_STATS, hw_stats, nullptr, __func__);
}

wulk_status_code wulk_vchnl_recv_vf(wulk_sc_dev* dev, UINT32, UINT8* msg, UINT16 len) {
  if (dev == nullptr || msg == nullptr) return WULK_ERR_PARAM;
  wulk_virtchnl_resp_buf header{};
  if (len < WULK_VCHNL_HEADER_BYTES) {
    wulk_debug(dev, WULK_DEBUG_VIRT, "%s: response of %u bytes dropped\n", __func__, len);
    return WULK_SUCCESS;
  }
  std::memcpy(&header, msg, WULK_VCHNL_HEADER_BYTES);
  wulk_virtchnl_req* req = dev->vchnl_req;
  // The PF echoes the context unchanged, so a mismatch marks an answer to some other request,
  // which must not touch this one's parm.
  if (req == nullptr || header.iw_chnl_op_ctx != ContextOf(req)) {
    wulk_debug(dev, WULK_DEBUG_VIRT, "%s: response for no request in flight dropped\n", __func__);
    return WULK_SUCCESS;
  }
  req->ret_code = header.iw_op_ret_code;
  // For a version request this is 4 + 16 = 20 bytes. On any other length parm is left unwritten.
  const UINT32 expected = req->parm_len + UINT32{WULK_VCHNL_HEADER_BYTES};
  if (len == expected) {
    if (req->parm != nullptr && req->parm_len != 0)
      std::memcpy(req->parm, msg + WULK_VCHNL_HEADER_BYTES, req->parm_len);
    wulk_debug(dev, WULK_DEBUG_VIRT, "%s: Got response, data size %u\n", __func__, req->parm_len);
  } else {
    wulk_debug(dev, WULK_DEBUG_VIRT, "%s: error length on response, Got %u, expected %u\n",
               __func__, len, expected);
  }
  return WULK_SUCCESS;
}
