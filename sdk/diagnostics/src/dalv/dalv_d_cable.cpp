// The 40G family's cable quality on the first chip's 10GBASE-T devices.
#include "dalv/dalv_d.h"
#include "diax/diaxcodes.h"

HWX_STATUS _DiaxDalvGetCableQualityAq(DIAX_ADAPTER_NODE*, UINT32*, DIAX_CABLE_RESULT*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
