// The 1G family's loopback tests. Until their bodies are written they
// answer HWX_STATUS_NOT_IMPLEMENTED.
#include "tavi/tavi_d_loopback.h"

HWX_STATUS _DiaxTaviLoopback(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS*, UINT16,
                             void*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxTaviSetupExternalLoopback(DIAX_ADAPTER_NODE*, HWX_LINK_SETTINGS*,
                                          DIAX_TXRX_PARAMETERS*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxTaviTestLoopback(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS*,
                                 UINT16, void*, DIAX_STOP_FLAG*, HWX_LOOPBACK_MODE) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxTaviTestPhyLoopback(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS*,
                                    UINT16, void*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxTaviTestMacLoopback(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*, HWX_LINK_SETTINGS*,
                                    UINT16, void*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxTaviTestTransceiverLoopback(DIAX_ADAPTER_NODE*, DIAX_TXRX_PARAMETERS*,
                                            HWX_LINK_SETTINGS*, UINT16, void*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxTaviPreconfiguredLoopbackTest(DIAX_ADAPTER_NODE*, UINT32, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxTaviPreconfiguredExtendedLoopbackTest(DIAX_ADAPTER_NODE*, UINT32,
                                                      DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxTaviExternalLoopbackTest(DIAX_ADAPTER_NODE*, DIAX_EXTERNAL_LOOPBACK_REQUEST*, CHAR*,
                                         DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
