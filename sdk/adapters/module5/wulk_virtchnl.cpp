// The RDMA virtual channel's PF side. The PF checks what a VF sends, keeps
// one record per VF (one request in progress each) and answers at once or
// from the deferred work the OS hooks run.
#include "module5/wulk_virtchnl.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "module5/dalv_osdep.h"
#include "module5/wulk_ctrl.h"
#include "module5/wulk_hmc.h"
#include "module5/wulk_osdep.h"

using namespace wulk_vchnl;

namespace {

constexpr UINT32 kVfSlots = 32;

}  // namespace

// ---------------------------------------------------------------------------
// PF side: the responses.

namespace {

// Sends a response with the request's context, the result and the data;
// a failed send is only printed.
void Respond(wulk_sc_dev* dev, UINT32 vf_id, const wulk_virtchnl_op_buf* request, INT16 result,
             const void* data, UINT16 data_len, const CHAR* caller, const CHAR* label) {
  std::array<UINT8, WULK_VCHNL_HEADER_BYTES + sizeof(wulk_dev_hw_stats)> bytes{};
  const UINT16 len = WireLength(data_len);
  wulk_virtchnl_resp_buf header{};
  header.iw_chnl_op_ctx = request->iw_chnl_op_ctx;
  header.iw_chnl_buf_len = len;
  header.iw_op_ret_code = result;
  std::memcpy(bytes.data(), &header, WULK_VCHNL_HEADER_BYTES);
  if (data_len != 0) std::memcpy(bytes.data() + WULK_VCHNL_HEADER_BYTES, data, data_len);
  const wulk_status_code status = dev->vchnl_if.vchnl_send(dev, vf_id, bytes.data(), len);
  if (status != WULK_SUCCESS)
    wulk_debug(dev, WULK_DEBUG_VIRT, "%s: %s: virt channel send failed 0x%x\n", caller, label,
               static_cast<UINT32>(status));
}

}  // namespace

void vchnl_pf_send_error_resp(wulk_sc_dev* dev, UINT32 vf_id, const wulk_virtchnl_op_buf* vchnl_msg,
                              UINT16 op_ret_code) {
  Respond(dev, vf_id, vchnl_msg, static_cast<INT16>(op_ret_code), nullptr, 0, __func__,
          "vchnl_send_unsupported_resp");
}

void vchnl_pf_send_get_hmc_fcn_resp(wulk_sc_dev* dev, UINT32 vf_id,
                                    const wulk_virtchnl_op_buf* vchnl_msg, UINT16 hmc_fcn) {
  Respond(dev, vf_id, vchnl_msg, 0, &hmc_fcn, sizeof hmc_fcn, __func__,
          "vchnl_send_get_hmc_fcn_resp");
}

void vchnl_pf_send_get_ver_resp(wulk_sc_dev* dev, UINT32 vf_id,
                                const wulk_virtchnl_op_buf* vchnl_msg) {
  const UINT32 version = 0;
  Respond(dev, vf_id, vchnl_msg, 0, &version, sizeof version, __func__,
          "vchnl_pf_send_get_ver_resp");
}

// ---------------------------------------------------------------------------
// PF side: the dispatcher.

namespace {

void Error(wulk_sc_dev* dev, UINT32 vf_id, const wulk_virtchnl_op_buf* request,
           wulk_status_code status) {
  vchnl_pf_send_error_resp(dev, vf_id, request, static_cast<UINT16>(status));
}

// Ends a VF's request once it has been answered.
void Finish(wulk_vfdev* vf_dev) {
  if (vf_dev != nullptr) vf_dev->msg_count = 0;
}

// The request under dispatch; the header is a copy, so a short message
// still has one to answer with.
struct Dispatch {
  wulk_sc_dev* dev;
  UINT32 vf_id;
  const UINT8* msg;
  UINT16 len;
  wulk_virtchnl_op_buf header;
  wulk_vfdev* vf_dev;     // the VF's record, or none
  UINT32 free_slot;       // the first empty slot, or kVfSlots
};

// A message the PF may work on: its length lies within the header with its
// operation's parameters and the message buffer, agrees with its own
// length field, and a range names an object kind.
bool WellFormed(const Dispatch& call) {
  if (call.len < WULK_VCHNL_HEADER_BYTES || call.len > WULK_VCHNL_MAX_MSG_BYTES) return false;
  if (call.header.iw_chnl_buf_len != call.len) return false;
  const Operation* operation = OperationOf(call.header.iw_op_code);
  if (operation == nullptr || !operation->range) return true;
  if (call.len < WULK_VCHNL_HEADER_BYTES + kRangeBytes) return false;
  wulk_virtchnl_hmc_obj_range range{};
  std::memcpy(&range, call.msg + WULK_VCHNL_HEADER_BYTES, sizeof range);
  return range.obj_type < WULK_HMC_IW_MAX;
}

void KeepRequest(wulk_vfdev* vf_dev, const Dispatch& call) {
  std::memcpy(&vf_dev->vf_msg_buffer, call.msg, call.len);
}

// A new record for the VF in the first free slot; its HMC function comes
// from the command the hook runs.
void CreateVf(Dispatch& call) {
  wulk_sc_dev* dev = call.dev;
  dalv_virt_mem mem{};
  const UINT32 bytes = sizeof(wulk_vfdev) + WULK_HMC_IW_MAX * sizeof(wulk_hmc_obj_info);
  if (wulk_allocate_virt_mem(dev->hw, &mem, bytes) != DALV_SUCCESS) {
    wulk_debug(dev, WULK_DEBUG_VIRT, "VF%u Unable to allocate a VF device structure.\n",
               call.vf_id);
    Error(dev, call.vf_id, &call.header, WULK_ERR_NO_MEMORY);
    return;
  }
  std::memset(mem.va, 0, bytes);
  auto* vf_dev = static_cast<wulk_vfdev*>(mem.va);
  vf_dev->hmc_info_mem = mem;
  vf_dev->pf_dev = dev;
  vf_dev->vf_id = call.vf_id;
  vf_dev->msg_count = 1;
  vf_dev->iw_vf_idx = static_cast<UINT16>(call.free_slot);
  vf_dev->hmc_info.hmc_obj = reinterpret_cast<wulk_hmc_obj_info*>(vf_dev + 1);
  vf_dev->pf_hmc_initialized = FALSE;
  vf_dev->stats_initialized = FALSE;
  wulk_debug(dev, WULK_DEBUG_VIRT, "vf_dev %p, hmc_info %p, hmc_obj %p\n",
             static_cast<void*>(vf_dev), static_cast<void*>(&vf_dev->hmc_info),
             static_cast<void*>(vf_dev->hmc_info.hmc_obj));
  dev->vf_dev[call.free_slot] = vf_dev;
  KeepRequest(vf_dev, call);
  wulk_hmc_fcn_info info{pf_cqp_get_hmc_fcn_callback, vf_dev, call.vf_id, vf_dev->iw_vf_idx,
                         FALSE};
  if (wulk_cqp_manage_hmc_fcn_cmd(dev, &info) != WULK_SUCCESS)
    wulk_debug(dev, WULK_DEBUG_VIRT, "VF%u error CQP HMC Function operation.\n", call.vf_id);
  if (wulk_device_init_pestat(&vf_dev->dev_pestat) != WULK_SUCCESS) {
    wulk_debug(dev, WULK_DEBUG_VIRT, "VF%u - wulk_device_init_pestat failed\n", call.vf_id);
    return;
  }
  vf_dev->dev_pestat.ops.iw_hw_stat_init(&vf_dev->dev_pestat,
                                         static_cast<UINT8>(vf_dev->pmf_index & 0xFF), dev->hw,
                                         FALSE);
  vf_dev->stats_initialized = TRUE;
}

void GetHmcFcn(Dispatch& call) {
  if (call.vf_dev != nullptr) {
    vchnl_pf_send_get_hmc_fcn_resp(call.dev, call.vf_id, &call.header, call.vf_dev->pmf_index);
    Finish(call.vf_dev);
  } else if (call.free_slot == kVfSlots) {
    Error(call.dev, call.vf_id, &call.header, WULK_ERR_NO_MEMORY);
  } else {
    CreateVf(call);
  }
}

// Hands an add or delete to the worker hook; its callback answers.
void Defer(Dispatch& call, void (*callback)(wulk_vfdev*)) {
  if (call.vf_dev == nullptr) return;
  KeepRequest(call.vf_dev, call);
  wulk_virtchnl_work_info work{callback, call.vf_dev};
  wulk_cqp_spawn_worker(call.dev, &work, call.vf_dev->iw_vf_idx);
}

void AddRange(Dispatch& call) { Defer(call, pf_add_hmc_obj_callback); }

void DelRange(Dispatch& call) { Defer(call, pf_del_hmc_obj_callback); }

void GetStats(Dispatch& call) {
  if (call.vf_dev == nullptr) return;
  wulk_dev_pestat& pf_stats = call.dev->dev_pestat;
  wulk_dev_pestat& vf_stats = call.vf_dev->dev_pestat;
  wulk_dev_hw_stats stats{};
  dalv_acquire_spinlock_jx(&pf_stats.stats_lock);
  vf_stats.ops.iw_hw_stat_read_all(&vf_stats, &stats);
  dalv_release_spinlock_jx(&pf_stats.stats_lock);
  Respond(call.dev, call.vf_id, &call.header, 0, &stats, sizeof stats, "wulk_vchnl_recv_pf",
          "vchnl_pf_send_get_pe_stats_resp");
  Finish(call.vf_dev);
}

// The PF's work by operation code (the version is answered before any
// record is looked at).
constexpr std::array<void (*)(Dispatch&), kOperations.size()> kHandlers = {
    nullptr, GetHmcFcn, AddRange, DelRange, GetStats};

// Finds the VF's record and the first empty slot.
void FindVf(Dispatch& call) {
  call.vf_dev = nullptr;
  call.free_slot = kVfSlots;
  for (UINT32 slot = 0; slot < kVfSlots; ++slot) {
    wulk_vfdev* vf_dev = call.dev->vf_dev[slot];
    if (vf_dev == nullptr) {
      call.free_slot = std::min(call.free_slot, slot);
    } else if (vf_dev->vf_id == call.vf_id) {
      call.vf_dev = vf_dev;
      return;
    }
  }
}

}  // namespace

wulk_status_code wulk_vchnl_recv_pf(wulk_sc_dev* dev, UINT32 vf_id, UINT8* msg, UINT16 len) {
  if (dev == nullptr || msg == nullptr || len == 0) return WULK_ERR_PARAM;
  if (dev->vchnl_if.vchnl_send == nullptr) return WULK_ERR_NOT_READY;
  Dispatch call{dev, vf_id, msg, len, {}, nullptr, kVfSlots};
  std::memcpy(&call.header, msg, std::min<UINT16>(len, WULK_VCHNL_HEADER_BYTES));
  if (!WellFormed(call)) {
    wulk_debug(dev, WULK_DEBUG_VIRT, "VF%u malformed channel message of %u bytes\n", vf_id, len);
    Error(dev, vf_id, &call.header, WULK_ERR_PARAM);
    return WULK_SUCCESS;
  }
  const UINT16 code = call.header.iw_op_code;
  if (code == WULK_VCHNL_OP_GET_VER) {
    vchnl_pf_send_get_ver_resp(dev, vf_id, &call.header);
    return WULK_SUCCESS;
  }
  FindVf(call);
  if (call.vf_dev != nullptr) {
    if (call.vf_dev->msg_count != 0) {
      wulk_debug(dev, WULK_DEBUG_VIRT, "VF%u already has a channel message in progress.\n", vf_id);
      return WULK_SUCCESS;
    }
    call.vf_dev->msg_count = 1;
  }
  if (OperationOf(code) == nullptr) {
    wulk_debug(dev, WULK_DEBUG_VIRT, "%s: wulk_vchnl_recv_pf: Invalid OpCode 0x%x\n", __func__,
               code);
    Error(dev, vf_id, &call.header, WULK_ERR_NOT_IMPLEMENTED);
    Finish(call.vf_dev);
    return WULK_SUCCESS;
  }
  kHandlers[code](call);
  return WULK_SUCCESS;
}

// ---------------------------------------------------------------------------
// The deferred PF work.

void pf_cqp_get_hmc_fcn_callback(wulk_sc_dev* dev, void* callback_param,
                                 wulk_ccq_cqe_info* cqe_info) {
  auto* vf_dev = static_cast<wulk_vfdev*>(callback_param);
  const wulk_virtchnl_op_buf* request = &vf_dev->vf_msg_buffer.vchnl_msg;
  if (cqe_info->error) {
    wulk_debug(dev, WULK_DEBUG_VIRT,
               "CQP Completion Error on Get HMC Function.  Maj = 0x%04x, Minor = 0x%04x\n",
               cqe_info->maj_err_code, cqe_info->min_err_code);
    dev->vf_dev[vf_dev->iw_vf_idx] = nullptr;
    Error(dev, vf_dev->vf_id, request, WULK_ERR_CQP_COMPL_ERROR);
    // The record holds its own allocation's descriptor.
    dalv_virt_mem mem = vf_dev->hmc_info_mem;
    wulk_free_virt_mem(dev->hw, &mem);
    return;
  }
  wulk_debug(dev, WULK_DEBUG_VIRT, "CQP Completion Operation Return information = 0x%08x\n",
             cqe_info->op_ret_val);
  vf_dev->pmf_index = static_cast<UINT16>(cqe_info->op_ret_val);
  vchnl_pf_send_get_hmc_fcn_resp(dev, vf_dev->vf_id, request, vf_dev->pmf_index);
  Finish(vf_dev);
}

namespace {

wulk_virtchnl_hmc_obj_range RangeOf(const wulk_vfdev* vf_dev) {
  wulk_virtchnl_hmc_obj_range range{};
  std::memcpy(&range, reinterpret_cast<const UINT8*>(&vf_dev->vf_msg_buffer) +
                          WULK_VCHNL_HEADER_BYTES,
              sizeof range);
  return range;
}

// The create or delete arguments for the VF's range in its own cache.
template <typename Info>
Info ObjectsOf(wulk_vfdev* vf_dev, const wulk_virtchnl_hmc_obj_range& range) {
  Info info{};
  info.hmc_info = &vf_dev->hmc_info;
  info.rsrc_type = static_cast<wulk_hmc_rsrc_type>(range.obj_type);
  info.start_idx = range.start_index;
  info.count = range.obj_count;
  info.is_pf = FALSE;
  return info;
}

// Answers the VF's add or delete with the result and ends its request.
void Conclude(wulk_vfdev* vf_dev, wulk_status_code status) {
  Error(vf_dev->pf_dev, vf_dev->vf_id, &vf_dev->vf_msg_buffer.vchnl_msg, status);
  Finish(vf_dev);
}

}  // namespace

void pf_add_hmc_obj_callback(wulk_vfdev* vf_dev) {
  wulk_sc_dev* dev = vf_dev->pf_dev;
  if (!vf_dev->pf_hmc_initialized) {
    const wulk_status_code status =
        wulk_pf_init_vfhmc(dev, static_cast<UINT8>(vf_dev->pmf_index & 0xFF), nullptr);
    if (status != WULK_SUCCESS) {
      Conclude(vf_dev, status);
      return;
    }
    vf_dev->pf_hmc_initialized = TRUE;
  }
  const wulk_virtchnl_hmc_obj_range range = RangeOf(vf_dev);
  wulk_debug(dev, WULK_DEBUG_VIRT, "WULK_VCHNL_OP_ADD_HMC_OBJ_RANGE.  Add %u type %u objects\n",
             range.obj_count, range.obj_type);
  auto info = ObjectsOf<wulk_hmc_create_obj_info>(vf_dev, range);
  info.entry_type = range.obj_type == WULK_HMC_IW_PBLE ? WULK_SD_TYPE_PAGED : WULK_SD_TYPE_DIRECT;
  const wulk_status_code status = wulk_sc_create_hmc_obj(dev, &info);
  if (status == WULK_SUCCESS) vf_dev->hmc_info.hmc_obj[range.obj_type].cnt = range.obj_count;
  Conclude(vf_dev, status);
}

void pf_del_hmc_obj_callback(wulk_vfdev* vf_dev) {
  wulk_status_code status = WULK_SUCCESS;
  if (vf_dev->pf_hmc_initialized) {
    const wulk_virtchnl_hmc_obj_range range = RangeOf(vf_dev);
    wulk_debug(vf_dev->pf_dev, WULK_DEBUG_VIRT,
               "WULK_VCHNL_OP_DEL_HMC_OBJ_RANGE.  Delete %u type %u objects\n", range.obj_count,
               range.obj_type);
    auto info = ObjectsOf<wulk_hmc_del_obj_info>(vf_dev, range);
    status = wulk_sc_del_hmc_obj(vf_dev->pf_dev, &info);
  }
  Conclude(vf_dev, status);
}
