// The 10/100 PHY's cable tests, shared by the families whose adapters carry
// that PHY.
#include "diaxdiag.h"

HWX_STATUS _DiaxFEGetCableQuality(DIAX_ADAPTER_NODE*, UINT32*, DIAX_CABLE_RESULT*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxFETdrTest(DIAX_ADAPTER_NODE*, CHAR*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
