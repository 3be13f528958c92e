// The averaged copper TDR. Until its body is written it answers
// HWX_STATUS_NOT_IMPLEMENTED.
#include "tavi/tavi_d_tdr.h"

HWX_STATUS _DiaxTaviCumbroGetCableQuality(DIAX_ADAPTER_NODE*, UINT32*, DIAX_CABLE_RESULT*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
