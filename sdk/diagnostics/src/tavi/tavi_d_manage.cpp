// The 1G family's manageability and Tripgate filter tests. Until their
// bodies are written they answer HWX_STATUS_NOT_IMPLEMENTED.
#include "tavi/tavi_d_manage.h"

HWX_STATUS _DiaxTaviTestFirmwareInterface(DIAX_ADAPTER_NODE*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _DiaxTaviTestMrx(DIAX_ADAPTER_NODE*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _DiaxTaviGetMrxStatus(DIAX_ADAPTER_NODE*, UINT32*, UINT32*, UINT32*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxT121TestTripgateFilter(DIAX_ADAPTER_NODE*, void*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
