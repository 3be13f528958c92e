// The 40G family's feature tests: queue partitioning through MAC/VLAN
// filters, the port-VLAN test, the tunnelled-packet filters, the receive
// validators the generic offload tests call back and the wake-up filters.
#include "dalv/dalv_d.h"
#include "diax/diaxcodes.h"

HWX_STATUS _DiaxDalvSetupQpartForTest(DIAX_ADAPTER_NODE*, UINT32*, UINT32*, UINT32*, BOOLEAN*,
                                      BOOLEAN) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvTestPortVlan(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS*,
                                 DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvConfigureFiltersForTunneledPackets(DIAX_ADAPTER_NODE*, UINT32,
                                                       DIAX_TXRX_PARAMETERS*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvCleeanUpFiltersForTunneledPackets(DIAX_ADAPTER_NODE*, UINT32,
                                                      DIAX_TXRX_PARAMETERS*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvReceiveAndCheckIpv4Checksum(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*,
                                                DIAX_STOP_FLAG*, UINT8*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvCheckSctpInRxDesc(DIAX_ADAPTER_NODE*, UINT64, UINT64, UINT32, UINT8*, UINT8) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

// ---------------------------------------------------------------------------
// Wake-up filters.

HWX_STATUS _DiaxDalvTestWakeUpFilters(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*,
                                      HWX_LINK_SETTINGS*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
