// The RDMA virtual channel between a VF's control code and its PF.
#pragma once

#include "module5/wulk_type.h"

// The VF's requests: the channel version and its HMC function.
wulk_status_code wulk_vchnl_vf_get_ver(wulk_sc_dev* dev, UINT32* version);
wulk_status_code wulk_vchnl_vf_get_hmc_fcn(wulk_sc_dev* dev, UINT16* hmc_fcn);
// The VF's requests to back or give back a range of its HMC objects.
wulk_status_code wulk_vchnl_vf_add_hmc_objs(wulk_sc_dev* dev, wulk_hmc_rsrc_type rsrc_type,
                                            UINT32 start_index, UINT32 rsrc_count);
wulk_status_code wulk_vchnl_vf_del_hmc_obj(wulk_sc_dev* dev, wulk_hmc_rsrc_type rsrc_type,
                                           UINT32 start_index, UINT32 rsrc_count);
// Receive handlers of the two sides.
wulk_status_code wulk_vchnl_recv_pf(wulk_sc_dev* dev, UINT32 vf_id, UINT8* msg, UINT16 len);
wulk_status_code wulk_vchnl_recv_vf(wulk_sc_dev* dev, UINT32 vf_id, UINT8* msg, UINT16 len);
