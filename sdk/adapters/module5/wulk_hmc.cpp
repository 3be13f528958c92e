// The RDMA host-memory cache's backing tables. The segment-descriptor
// update is not built yet and answers not implemented.
#include "module5/wulk_hmc.h"

wulk_status_code wulk_update_sds_noccq(wulk_sc_dev*, wulk_update_sds_info*) {
  return WULK_ERR_NOT_IMPLEMENTED;
}
