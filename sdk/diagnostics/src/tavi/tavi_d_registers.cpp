// The 1G family's register tests.
#include "tavi/tavi_d_registers.h"

#include "hwx/hwxcodes.h"

HWX_STATUS _DiaxTaviTestAdapterRegisters(DIAX_ADAPTER_NODE*, UINT32*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxT121TestAdapterRegisters(DIAX_ADAPTER_NODE*, UINT32*, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxTaviTestPhyRegisters(DIAX_ADAPTER_NODE*) { return HWX_STATUS_NOT_IMPLEMENTED; }
