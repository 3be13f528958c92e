// The 1G family's EEPROM and NVM tests. Until their bodies are written they
// answer HWX_STATUS_NOT_IMPLEMENTED.
#include "tavi/tavi_d_eeprom.h"

HWX_STATUS _DiaxTaviTestEeprom(DIAX_ADAPTER_NODE*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _DiaxT126TestShadowRam(DIAX_ADAPTER_NODE*) { return HWX_STATUS_NOT_IMPLEMENTED; }
