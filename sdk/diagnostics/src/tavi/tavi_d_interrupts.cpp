// The 1G family's interrupt tests. Until their bodies are written they
// answer HWX_STATUS_NOT_IMPLEMENTED.
#include "tavi/tavi_d_interrupts.h"

HWX_STATUS _DiaxTaviTestAdapterInterrupt(DIAX_ADAPTER_NODE*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _DiaxTaviTestAdapterMsiXInterrupts(DIAX_ADAPTER_NODE*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
