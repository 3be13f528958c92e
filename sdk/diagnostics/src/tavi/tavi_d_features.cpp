// The 1G family's feature tests and hooks. Until their bodies are written
// they answer HWX_STATUS_NOT_IMPLEMENTED.
#include "tavi/tavi_d_features.h"

HWX_STATUS _DiaxTaviReceiveAndCheckIpv4Checksum(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*,
                                                DIAX_STOP_FLAG*, UINT8*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxTaviTestIovMailbox(DIAX_ADAPTER_NODE*, DIAX_ADAPTER_NODE*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxTaviValidateSctpTxRxOffload(DIAX_ADAPTER_NODE*, UINT64, UINT64, UINT32, UINT8*,
                                            UINT8) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxTaviConfigureTupleFiltersForTest(DIAX_ADAPTER_NODE*, HWX_5TUPLE_INFO*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxTaviTestPhyPowerDown(DIAX_ADAPTER_NODE*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _DiaxTaviTestLinkDisconnect(DIAX_ADAPTER_NODE*, BOOLEAN, void*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxTaviTestOverheatingAlarms(DIAX_ADAPTER_NODE*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
