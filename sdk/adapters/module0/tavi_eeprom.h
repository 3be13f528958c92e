// The 1G family's EEPROM set-up as the life cycle calls it.
#pragma once

#include "hwx/hwxadapter.h"
#include "module0/gorv_type.h"

// The shared code's NVM parameters, then no wait after its semaphore.
GORV_STATUS _HwxTaviInitNvmParams(gorv_hw* Hw);
// Restores the EEPROM's address width in EECD after a reset; nothing yet.
void _HwxTaviUpdateEepromRegister(HWX_ADAPTER_STRUCTURE* Adapter);
