// The RDMA virtual channel. The requests and the PF's dispatcher are not
// built yet: a device without a send handler is not ready, and any other
// request or message is refused as not implemented.
#include "module5/wulk_virtchnl.h"

namespace {

wulk_status_code Request(const wulk_sc_dev* dev) {
  if (dev == nullptr) return WULK_ERR_PARAM;
  return dev->vchnl_if.vchnl_send == nullptr ? WULK_ERR_NOT_READY : WULK_ERR_NOT_IMPLEMENTED;
}

}  // namespace

wulk_status_code wulk_vchnl_vf_get_ver(wulk_sc_dev* dev, UINT32*) { return Request(dev); }

wulk_status_code wulk_vchnl_vf_get_hmc_fcn(wulk_sc_dev* dev, UINT16*) { return Request(dev); }

wulk_status_code wulk_vchnl_vf_add_hmc_objs(wulk_sc_dev* dev, wulk_hmc_rsrc_type, UINT32, UINT32) {
  return Request(dev);
}

wulk_status_code wulk_vchnl_vf_del_hmc_obj(wulk_sc_dev* dev, wulk_hmc_rsrc_type, UINT32, UINT32) {
  return Request(dev);
}

wulk_status_code wulk_vchnl_recv_pf(wulk_sc_dev*, UINT32, UINT8*, UINT16) {
  return WULK_ERR_NOT_IMPLEMENTED;
}

wulk_status_code wulk_vchnl_recv_vf(wulk_sc_dev*, UINT32, UINT8*, UINT16) {
  return WULK_ERR_NOT_IMPLEMENTED;
}
