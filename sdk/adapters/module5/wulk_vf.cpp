// The VF control operation table. The PBLE backing-page command is not
// built yet and answers not implemented.
#include "module5/wulk_vf.h"

const wulk_vf_cqp_ops iw_vf_cqp_ops = {wulk_manage_vf_pble_bp};

wulk_status_code wulk_manage_vf_pble_bp(wulk_sc_cqp*, wulk_manage_vf_pble_info*, UINT64,
                                        BOOLEAN) {
  return WULK_ERR_NOT_IMPLEMENTED;
}
