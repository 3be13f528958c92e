// The RDMA host-memory cache's backing tables.
#pragma once

#include "module5/wulk_type.h"

// Updates segment descriptors while no control CQ exists, waiting on the
// CQP's tail register.
wulk_status_code wulk_update_sds_noccq(wulk_sc_dev* dev, wulk_update_sds_info* info);
// Builds the segment-descriptor update with the scratch value and posts it,
// without waiting.
wulk_status_code wulk_update_pe_sds(wulk_sc_dev* dev, wulk_update_sds_info* info, UINT64 scratch);
