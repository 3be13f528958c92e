// The RDMA host-memory cache's backing tables.
#pragma once

#include "module5/wulk_type.h"

// Updates segment descriptors while no control CQ exists, waiting on the
// CQP's tail register.
wulk_status_code wulk_update_sds_noccq(wulk_sc_dev* dev, wulk_update_sds_info* info);
