// The IEEE PHY conformance and serial-link test modes. The test modes
// themselves are still to come: until then every run and lane request
// answers as a feature the adapter does not have (0xC86A0003).
#include "ieee.h"

HWX_STATUS IeeeHssGetLanes(DIAX_ADAPTER_NODE*, UINT8*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS IeeeHssSetLanes(DIAX_ADAPTER_NODE*, UINT32) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS IeeeHssRunTest(DIAX_ADAPTER_NODE*, UINT32, UINT32, UINT32, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS IeeeRunTest(DIAX_ADAPTER_NODE*, UINT32, DIAX_STOP_FLAG*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
