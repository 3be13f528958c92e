// The 40G family's loopback tests: the loopback body, the any-mode test and
// its wrappers, the preconfigured tests and external loopback by speed.
#include "dalv/dalv_d.h"
#include "diax/diaxcodes.h"

HWX_STATUS _DiaxDalvLoopback(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS*, UINT16,
                             void*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvTestLoopback(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS*,
                                 UINT16, void*, DIAX_STOP_FLAG*, HWX_LOOPBACK_MODE) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvTestPhyLoopback(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS*,
                                    UINT16, void*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvTestPcsPhyLoopback(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*,
                                       HWX_LINK_SETTINGS*, UINT16, void*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvTestMacLoopback(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS*,
                                    UINT16, void*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvTestVsiLoopback(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS*,
                                    UINT16, void*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvTestTransceiverLoopback(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*,
                                            HWX_LINK_SETTINGS*, UINT16, void*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE*, UINT32, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvPreconfiguredExtendedLoopbackTest(DIAX_ADAPTER_NODE*, UINT32,
                                                      DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvExternalLoopbackTest(DIAX_ADAPTER_NODE*, DIAX_EXTERNAL_LOOPBACK_REQUEST*,
                                         CHAR*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
