// The per-frame helpers of the traffic loops: the security association of
// the next frame, its VLAN tag and the judgement of what came back, and the
// choice of the transmit-offload path.
#include "diaxengine.h"

HWX_STATUS _DiaxSetIpSec(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, UINT32) {
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxSetVlanTxFlag(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, UINT32*, UINT32*) {
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _DiaxGetVlanResult(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, UINT32, UINT32, UINT32,
                              HWX_STATUS status) {
  return status;
}

BOOLEAN _DiaxCheckIfTxOffloadIsRequired(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*) {
  return FALSE;
}
