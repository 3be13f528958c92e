// The RDMA host-memory cache's backing tables. The segment-descriptor
// update without a control CQ is not built yet and answers not implemented.
#include "module5/wulk_hmc.h"

#include "module5/wulk_ctrl.h"

wulk_status_code wulk_update_sds_noccq(wulk_sc_dev*, wulk_update_sds_info*) {
  return WULK_ERR_NOT_IMPLEMENTED;
}

wulk_status_code wulk_update_pe_sds(wulk_sc_dev* dev, wulk_update_sds_info* info, UINT64 scratch) {
  const wulk_status_code status = cqp_sds_wqe_fill(dev->cqp, info, scratch);
  return status != WULK_SUCCESS ? status : wulk_sc_cqp_post_sq(dev->cqp);
}
