// The control command that gives a VF's PBLE backing pages to the engine,
// and the VF control operation table.
#include "module5/wulk_vf.h"

#include "module5/wulk_ctrl.h"
#include "module5/wulk_osdep.h"

namespace {

constexpr UINT64 kOpManageVfPbleBp = 0x10;
constexpr UINT32 kWqeBytes = 64;

UINT64 Field(UINT64 value, UINT64 mask, unsigned shift) { return (value & mask) << shift; }

}  // namespace

const wulk_vf_cqp_ops iw_vf_cqp_ops = {wulk_manage_vf_pble_bp};

wulk_status_code wulk_manage_vf_pble_bp(wulk_sc_cqp* cqp, wulk_manage_vf_pble_info* info,
                                        UINT64 scratch, BOOLEAN post_sq) {
  if (cqp == nullptr || info == nullptr) return WULK_ERR_PARAM;
  UINT64* wqe = wulk_sc_cqp_get_next_send_wqe(cqp, scratch);
  if (wqe == nullptr) return WULK_ERR_RING_FULL;
  wulk_set_qword(wqe, 2,
                 Field(info->pd_entry_cnt, 0x3FF, 0) | Field(info->first_pd_index, 0x1FF, 16) |
                     Field(info->sd_index, 0xFFF, 32));
  // The page-list address is 8-byte aligned.
  wulk_set_qword(wqe, 4, info->pd_pl_pba & ~UINT64{7});
  // The header goes last: its valid bit hands the WQE to the engine.
  wulk_set_qword(wqe, 3,
                 Field(kOpManageVfPbleBp, 0x3F, 32) | Field(info->inv_pd_ent != 0, 1, 62) |
                     Field(cqp->polarity != 0, 1, 63));
  wulk_debug_buf(cqp->dev, WULK_DEBUG_WQE, "MANAGE VF_PBLE_BP WQE", wqe, kWqeBytes);
  return post_sq ? wulk_sc_cqp_post_sq(cqp) : WULK_SUCCESS;
}
