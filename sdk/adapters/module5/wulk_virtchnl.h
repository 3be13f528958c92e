// The RDMA virtual channel between a VF's control code and its PF.
#pragma once

#include "module5/wulk_type.h"

// The VF's requests: the channel version and its HMC function.
wulk_status_code wulk_vchnl_vf_get_ver(wulk_sc_dev* dev, UINT32* version);
wulk_status_code wulk_vchnl_vf_get_hmc_fcn(wulk_sc_dev* dev, UINT16* hmc_fcn);
// Receive handlers of the two sides.
wulk_status_code wulk_vchnl_recv_pf(wulk_sc_dev* dev, UINT32 vf_id, UINT8* msg, UINT16 len);
wulk_status_code wulk_vchnl_recv_vf(wulk_sc_dev* dev, UINT32 vf_id, UINT8* msg, UINT16 len);
