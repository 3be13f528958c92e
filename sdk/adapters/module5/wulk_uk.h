// The RDMA code's user-level queue operations.
#pragma once

#include "module5/wulk_type.h"

// Tags the device's user-level part.
wulk_status_code wulk_device_init_uk(wulk_dev_uk* dev);
