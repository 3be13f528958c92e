// The RDMA code's user-level queue operations.
#include "module5/wulk_uk.h"

wulk_status_code wulk_device_init_uk(wulk_dev_uk* dev) {
  dev->signature = WULK_DEV_SIGNATURE;
  return WULK_SUCCESS;
}
