// The 1G family's EEPROM and NVM tests (slots 34 and 99).
#pragma once

#include "diax/diaxtypes.h"

// Slot 34: the NVM's checksum, size word and signature, then the check of
// the MAC generation.
HWX_STATUS _DiaxTaviTestEeprom(DIAX_ADAPTER_NODE* node);
// Slot 99: the T126's shadow-RAM test.
HWX_STATUS _DiaxT126TestShadowRam(DIAX_ADAPTER_NODE* node);
