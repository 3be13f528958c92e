// The T126's traffic-shaping and DMA-coalescing tests. Until their bodies
// are written they answer HWX_STATUS_NOT_IMPLEMENTED.
#include "tavi/tavi_d_shaping.h"

HWX_STATUS _DiaxT126TestDmac(DIAX_ADAPTER_NODE*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _DiaxT126QavTestsEngine(DIAX_ADAPTER_NODE*, UINT32, void*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
