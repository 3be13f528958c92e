// The 1G family's EEPROM set-up as the life cycle needs it so far.
#include "module0/tavi_eeprom.h"

#include "module0/gorv_api.h"

GORV_STATUS _HwxTaviInitNvmParams(gorv_hw* Hw) {
  const GORV_STATUS status = gorv_init_nvm_params(Hw);
  Hw->nvm.semaphore_delay = 0;
  return status;
}

void _HwxTaviUpdateEepromRegister(HWX_ADAPTER_STRUCTURE*) {}
