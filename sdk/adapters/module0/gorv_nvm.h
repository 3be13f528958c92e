// The NVM services the 1G families share.
#pragma once

#include "module0/gorv_type.h"

// Asks the device to reload its settings from the NVM.
void gorv_reload_nvm_generic(gorv_hw* hw);

// The permanent address from receive address 0 (bytes 0-3 the low register
// from its lowest byte, 4-5 the high one's low half); the current address
// becomes the same. Answers 0.
GORV_STATUS gorv_read_mac_addr_generic(gorv_hw* hw);
