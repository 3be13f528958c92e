// The 40G family's protocol-engine tests: the engine's basic start-and-stop
// test and the iWARP loopback between two queue pairs of one port.
#include "dalv/dalv_d.h"
#include "diax/diaxcodes.h"

HWX_STATUS _DiaxDalvPreconfiguredPeBasicTest(DIAX_ADAPTER_NODE*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS _DiaxDalvPreconfiguredIwarpLoopbackTest(DIAX_ADAPTER_NODE*, void*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
