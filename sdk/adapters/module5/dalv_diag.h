// The 40G shared code's self-tests: firmware alive, NVM, registers and
// loopback.
#pragma once

#include <array>

#include "module5/dalv_type.h"

// A run of registers the register test writes: elements registers stride
// bytes apart from offset, mask the bits tested.
struct dalv_diag_reg_test_info {
  UINT32 offset;
  UINT32 mask;
  UINT32 elements;
  UINT32 stride;
};

// The registers tested, ending in a zero row. The queue and interrupt rows'
// counts follow the function's capabilities at each run.
inline constexpr std::array<dalv_diag_reg_test_info, 12> dalv_reg_list = {{
    {0x104000, 0x0000FFBF, 1, 4},
    {0x38000, 0x00000FFF, 3, 0x80},
    {0x30000, 0x00000FFF, 1, 4},
    {0x30800, 0x00000FFF, 1, 4},
    {0x31000, 0x00000FFF, 1, 4},
    {0x38400, 0x0000000C, 1, 0},
    {0x38500, 0x00001FFF, 1, 0},
    {0x35000, 0x000007FF, 1, 4},
    {0x3C000, 0x000000FF, 1, 4},
    {0x3A000, 0x000000FF, 1, 4},
    {0x38800, 0xF7F20000, 1, 0},
    {0, 0, 0, 0},
}};

// Always 0: the tests run only where firmware answers.
dalv_status_code dalv_diag_fw_alive_test(dalv_hw* hw);
// Word 0's valid-NVM signature, then the checksum's status.
dalv_status_code dalv_diag_eeprom_test(dalv_hw* hw);
// Four patterns through every register of the list, each restored; a
// failing register keeps the pattern that failed.
dalv_status_code dalv_diag_reg_test(dalv_hw* hw);
dalv_status_code dalv_diag_set_loopback(dalv_hw* hw, UINT16 mode);
