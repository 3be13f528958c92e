// The 40G shared code's self-tests: firmware alive, NVM, registers and
// loopback.
#pragma once

#include <array>

#include "module5/dalv_regs.h"
#include "module5/dalv_type.h"

// Always 0: the tests run only where firmware answers.
dalv_status_code dalv_diag_fw_alive_test(dalv_hw* hw);
// Word 0's valid-NVM signature, then the checksum's status.
dalv_status_code dalv_diag_eeprom_test(dalv_hw* hw);
// Four patterns through every register of the list, each restored; a
// failing register keeps the pattern that failed.
dalv_status_code dalv_diag_reg_test(dalv_hw* hw);
dalv_status_code dalv_diag_set_loopback(dalv_hw* hw, UINT16 mode);
