// The control command that gives a VF's PBLE backing pages to the engine,
// and the VF control operation table.
#pragma once

#include "module5/wulk_type.h"

struct wulk_vf_cqp_ops {
  wulk_status_code (*manage_vf_pble_bp)(wulk_sc_cqp* cqp, wulk_manage_vf_pble_info* info,
                                        UINT64 scratch, BOOLEAN post_sq);
};

extern const wulk_vf_cqp_ops iw_vf_cqp_ops;

wulk_status_code wulk_manage_vf_pble_bp(wulk_sc_cqp* cqp, wulk_manage_vf_pble_info* info,
                                        UINT64 scratch, BOOLEAN post_sq);
